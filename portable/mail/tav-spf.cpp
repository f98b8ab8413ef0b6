// tav-spf.cpp: the SPF sources that authorise a connecting client
// (tav-dkim-spf.h).
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-host-names.h"
#include "portable/mail/tav-dkim-spf.h"
#include "portable/net/tav-ip-text.h"
#include "portable/net/tav-resolve.h"

using CStr = TAV::CStringT<char>;

namespace {

// A null pCallbacks drops the line, so callers may log without testing the pointer. Everything the
// SPF check reports goes out at level 2.
void Log(ICopyCallbacks* pCallbacks, const CStr& sText) {
  if (pCallbacks) pCallbacks->cbLog(static_cast<eLogLevel>(2), sText, nullptr);
}

// Case is ignored, so "host.Trusted.Example" ends with "trusted.example". The length test comes
// first because a tail longer than the text cannot match.
bool EndsWithNoCase(const CStr& sText, const CStr& sTail) {
  return sTail.GetLength() <= sText.GetLength() &&
         sText.Right(sTail.GetLength()).CompareNoCase(sTail.GetRawString()) == 0;
}

}  // namespace

// True means that the policy was fetched, not that the client matched: sMatches tells that. Each
// policy entry has one of three shapes, "@domain" for a client name, "exists:name" for a lookup,
// and otherwise an address or network. The loop tests every entry and does not stop at the first
// match, so sMatches can list several, each followed by a space.
bool TavResolveSpfRecords(const CStr& sMailFrom, const CStr& sHelo, const CStr& sClientIp,
                          const CStr& sClientHost, CStr& sMatches, int& nRecords,
                          ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  sMatches.Empty();
  nRecords = 0;
  // An empty sender has no domain to ask about, so it succeeds with no matches and zero records.
  if (sMailFrom.IsEmpty()) return true;
  const int nAt = sMailFrom.Find('@');
  if (nAt < 0) {
    TAV_SOFTASSERT(false);
    err = TavTErr_Failure;
    sErr = "SPF: bad sMailFromEmailA";
    return false;
  }
  // Find gives the first '@', so everything after it, a second '@' included, goes into the domain.
  const CStr sLocal = sMailFrom.Left(nAt), sDomain = sMailFrom.Mid(nAt + 1);
  TavSpfMacros macros;
  // The values a policy text may refer to. %{o} and %{d} both stand for the sender's domain here.
  macros[CStr("%{i}")] = sClientIp;
  macros[CStr("%{ir}")] = TavReverseHostOrEmail(sClientIp);
  macros[CStr("%{s}")] = sMailFrom;
  macros[CStr("%{l}")] = sLocal;
  macros[CStr("%{o}")] = sDomain;
  macros[CStr("%{d}")] = sDomain;
  macros[CStr("%{p}")] = TavGetDomainFromHostName(sClientHost);
  macros[CStr("%{v}")] = "in-addr";
  macros[CStr("%{h}")] = sHelo;
  CStr sLine;
  sLine.Format("SPF: i=%s h=%s d=%s", sClientIp.GetRawString(), sHelo.GetRawString(),
               sDomain.GetRawString());
  Log(pCallbacks, sLine);
  TavTextList policy;
  if (!TavGetSpfRecordsOfHostCached(sDomain, g_sOurNameServer, macros, policy, pCallbacks, err, sErr))
    return false;
  Log(pCallbacks, "SPF records found for Domain " + sDomain);
  nRecords += static_cast<int>(policy.GetCount());
  for (size_t i = 0; i < policy.GetCount(); ++i) {
    const CStr& sEntry = policy[i];
    if (sEntry.GetLength() > 0 && sEntry[0] == '@') {
      const CStr sPtr = sEntry.Mid(1);
      sLine.Format("    CompPtr %s to %s\n", sClientHost.GetRawString(), sPtr.GetRawString());
      Log(pCallbacks, sLine);
      if (!sClientHost.IsEmpty() && EndsWithNoCase(sClientHost, sPtr)) {
        sMatches += sEntry + " ";
        sLine.Format("    Client %s FOUND in SPF-PTR (total %d recs) of Host %s\n",
                     sClientHost.GetRawString(), nRecords, sEntry.GetRawString());
        Log(pCallbacks, sLine);
      }
    } else if (StrLeftEqNoCase(sEntry, CStr("exists:"))) {
      // 7 is the length of "exists:". Only this copy is changed by the replacement, while sMatches
      // receives the entry as the policy list holds it.
      CStr sName = sEntry.Mid(7);
      sName.Replace("%{i}", sClientIp.GetRawString());
      TavTextList addrs;
      const bool bOk =
          TavResolveHostNameCached(sName, g_sOurNameServer, false, addrs, pCallbacks, err, sErr);
      // A failed lookup counts as no match and the loop goes on, so sErr can hold text although
      // the function returns true.
      if (bOk && !addrs.IsEmpty()) {
        sMatches += sEntry + " ";
        sLine.Format("    Client %s MATCHES SPF-Exists record (total %d recs) as %s\n",
                     sName.GetRawString(), nRecords, addrs[0].GetRawString());
      } else {
        sLine.Format("    Client %s does NOT SPF-exists: %s\n", sName.GetRawString(),
                     sErr.GetRawString());
      }
      Log(pCallbacks, sLine);
    } else if (TavMatchIpAddrToMask(sClientIp.GetRawString(), sEntry.GetRawString())) {
      sMatches += sEntry + " ";
      sLine.Format("    Client %s FOUND in %d SPF recs of Domain %s\n", sClientIp.GetRawString(),
                   nRecords, sDomain.GetRawString());
      Log(pCallbacks, sLine);
    }
  }
  return true;
}
