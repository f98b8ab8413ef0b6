// tav-resolve-mail.cpp: MX, TXT, SPF and DKIM lookups over libresolv and
// the DNS answer cache.
//
// SPF. A record's terms are taken left to right; includes and redirects
// evaluate another domain into the same result. Two bounds keep a hostile
// record from making us send an unbounded number of queries: the nesting
// depth (30) and, as RFC 7208 section 4.6.4 asks, the count of terms that
// query DNS (include, redirect, a, mx, ptr, exists) over the whole
// evaluation: past 10 the evaluation fails with kind 11, like a record
// that nests too deep. A result is cached under the domain only when no
// macro of the caller's table was used: a macro makes the result depend
// on the message, so one message's answer must not serve another.
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

#include <memory>

#include "portable/core/tav-string-util.h"
#include "portable/net/tav-resolv.h"
#include "portable/net/tav-resolve-cache.h"
#include "portable/net/tav-resolve.h"

namespace {

using CStr = TAV::CStringT<char>;
using namespace tav_resolve_internal;

// EvalSpf evaluates depths 0 to 29 and refuses depth 30. Every nested evaluation also costs one
// counted lookup, so a run that begins at depth 0 with a zero count meets the lookup limit first.
// This bound can end a run only when the caller of TavGetSpfRecsOfHostRaw passes a depth of 20 or
// more.
constexpr int kSpfMaxDepth = 30;
constexpr int kSpfMaxLookups = 10;
// Both bounds report this one kind. EvalTerm passes it up through every enclosing include, whereas
// other kinds from a nested domain are dropped there.
constexpr TavErrType kTooDeep = static_cast<TavErrType>(11);

bool StartsNoCase(const CStr& s, const char* pszPrefix) {
  int n = static_cast<int>(strlen(pszPrefix));
  return s.GetLength() >= n && s.Left(n).CompareNoCase(pszPrefix) == 0;
}

CStr Trimmed(const CStr& s) {
  CStr t(s);
  t.Trim();
  return t;
}

// Runs one query; the answer length, or -1 with the state's h_errno.
int Query(const CStr& sName, const CStr& sNS, int nType, unsigned char* pBuf, int nSize,
          int& nHErrno, TavTermErr& err, CStr& sErr) {
  // Each query sets up and closes a resolver state of its own, so concurrent lookups share no
  // sockets or ids.
  struct __tav_res_state state;
  if (!TavNameServerSet(sNS, 20, state, err, sErr)) {
    // The value -2 marks a failure before any query was sent. Callers then return with err and
    // sErr as TavNameServerSet left them, instead of translating a resolver code.
    nHErrno = -2;
    return -1;
  }
  int nLen = tav_res_nquery(&state, sName, ns_c_in, nType, pBuf, nSize, nullptr, 0, nullptr,
                            nullptr);
  // The code is copied out on success too, but callers look at it only when the length is
  // negative.
  nHErrno = state.res.res_h_errno;
  tav__res_iclose(&state, true);
  return nLen;
}

// Joins the character-strings of one TXT record's data.
CStr JoinTxtStrings(const unsigned char* p, int nLen, int nRec, ICopyCallbacks* pCallbacks) {
  CStr sText;
  // Each string is a length byte followed by that many bytes, and the parts are joined with
  // nothing between them. For the data 3 "abc" 2 "de" (7 bytes), ix goes 0, 1, 4, 5, 7 and the
  // text is "abcde".
  for (int ix = 0; ix < nLen;) {
    int n = p[ix];
    if (n == 0 || (n == 0xC0 && ix + 1 < nLen && p[ix + 1] == 0x0C)) break;
    ix++;
    if (n > nLen - ix) n = nLen - ix;  // a length past the data ends the record
    CStr sPart(reinterpret_cast<const char*>(p + ix), n);
    if (pCallbacks) {
      CStr sLog;
      sLog.Format("Txt Rec segment rec=%d rdlen=%d ix=%d len=%d str=%s\n", nRec, nLen, ix, n,
                  sPart.GetRawString());
      Log(pCallbacks, 5, sLog);
    }
    sText += sPart;
    ix += n;
  }
  sText.Trim();
  return sText;
}

}  // namespace

// Appends to the list without clearing it. Only a message that cannot be parsed at all is an
// error; a single record that is malformed or of another type, such as a CNAME ahead of the MX
// records, is passed over.
bool TavParseMxAnswer(const unsigned char* pAnswer, int nLen, const CStr& sName, TavMxList& list,
                      ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  ns_msg msg;
  if (ns_initparse(pAnswer, nLen, &msg) < 0) {
    err = TavTErr_Network;
    sErr = "TavGetMxRecordsOfHostRaw: cannot tav_ns_initparse for " + sName;
    return false;
  }
  for (int i = 0; i < ns_msg_count(msg, ns_s_an); i++) {
    ns_rr rr;
    // MX data is a 2-byte preference and then a name of at least one byte, so anything under 3
    // bytes cannot be read as one.
    if (ns_parserr(&msg, ns_s_an, i, &rr) < 0 || ns_rr_type(rr) != ns_t_mx ||
        ns_rr_rdlen(rr) < 3)
      continue;
    char achName[1025];
    // The name may be compressed with pointers to earlier parts of the message, so the call needs
    // the bounds of the whole message and not just the record's data.
    if (ns_name_uncompress(ns_msg_base(msg), ns_msg_end(msg), ns_rr_rdata(rr) + 2, achName,
                           sizeof(achName)) < 0)
      continue;
    NamePriority np;
    // The preference is stored high byte first: the bytes 0x00 0x0A give 10.
    np.priority = ns_get16(ns_rr_rdata(rr));
    np.name = achName;
    CStr sPri;
    sPri.Format("%u", np.priority);
    Log(pCallbacks, 3, "    Add resolved MX to pri=" + sPri + " " + np.name);
    list.Add(np);
  }
  return true;
}


// Makes one query with no retry; the retries are in TavGetMxRecordsOfHostCached. The list is
// emptied first, so a failed refresh of a cache entry also drops the hosts it held.
bool TavGetMxRecordsOfHostRaw(const CStr& sHost, const CStr& sNS, TavMxList& list,
                              ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  Log(pCallbacks, 3, "  TavGetMxRecordsOfHost for " + sHost);
  CStr sName = TavMakeAbsoluteName(sHost);
  list.RemoveAll();
  // A DNS message has a 16-bit length, at most 65535 bytes, so any answer fits.
  std::unique_ptr<unsigned char[]> pBuf(new unsigned char[65536]);
  int nHErrno = 0;
  int nLen = Query(sName, sNS, ns_t_mx, pBuf.get(), 65536, nHErrno, err, sErr);
  if (nLen < 0) {
    if (nHErrno == -2) return false;
    // TavDnsErrCodeToStr decides whether a resolver code counts as a failure. When it returns
    // true, the caller gets success with an empty list, and sErr still carries the text.
    bool bOk = TavDnsErrCodeToStr(nHErrno, sName, "MX", err, sErr);
    sErr = "MX lookup: " + sErr;
    return bOk;
  }
  return TavParseMxAnswer(pBuf.get(), nLen, sName, list, pCallbacks, err, sErr);
}

bool TavGetMxRecordsOfHostCached(const CStr& sHost, const CStr& sNS, TavMxList& list,
                                 ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  static const char kTag[] = "TavGetMxRecordsOfHostCached";
  list.RemoveAll();
  std::shared_ptr<NsResolveCacheElt> pElt = FindOrCreateEntry(sHost + ":MX", kTag);
  // The entry stays locked through the query and the sleeps. Other threads that want the same host
  // wait here and then find the fresh answer instead of asking again.
  QzCritSecLock lock(pElt->m_nsr_lock, kTag);
  for (int nTry = 0;; nTry++) {
    // Only age matters on the first pass, so a failure is also served from the cache for 10
    // minutes. Later passes always ask, because the previous pass has just set timeMx to now.
    bool bAsk = nTry > 0 || AgeMinutes(pElt->timeMx) >= 10;
    if (bAsk) {
      pElt->err = TavTErr_None;
      pElt->errText.Empty();
      pElt->ok = TavGetMxRecordsOfHostRaw(sHost, sNS, pElt->mxHosts, pCallbacks, pElt->err,
                                          pElt->errText);
      pElt->timeMx = CTime::GetCurrentTime();
    }
    // Only network errors from a query made in this call are retried: at most three queries, with
    // sleeps of 1 and 2 seconds between them. A cached failure has bAsk false and leaves at once.
    if (pElt->ok || pElt->err != TavTErr_Network || nTry >= 2 || !bAsk) break;
    Log(pCallbacks, 2, "MX Retry res_query after: " + pElt->errText);
    RetrySleep(nTry + 1);
  }
  err = pElt->err;
  sErr = pElt->errText;
  for (size_t i = 0; i < pElt->mxHosts.GetCount(); i++) list.Add(pElt->mxHosts[i]);
  return pElt->ok;
}

bool TavParseTxtAnswer(const unsigned char* pAnswer, int nLen, const CStr& sName,
                       TavTextList& list, ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  ns_msg msg;
  if (ns_initparse(pAnswer, nLen, &msg) < 0) {
    err = TavTErr_Network;
    sErr = "TavGetTxtRecorsdOfHost: cannot tav_ns_initparse for " + sName;
    Log(pCallbacks, 3, "  GetTxt " + sErr);
    return false;
  }
  for (int i = 0; i < ns_msg_count(msg, ns_s_an); i++) {
    ns_rr rr;
    // Unlike the MX parser, one unreadable record fails the whole answer. Records read before it
    // stay in the list.
    if (ns_parserr(&msg, ns_s_an, i, &rr) < 0) {
      err = TavTErr_Network;
      sErr.Format("Cannot parse resource record for %s: error %d", sName.GetRawString(), errno);
      Log(pCallbacks, 3, "  GetTxt " + sErr);
      return false;
    }
    if (ns_rr_type(rr) != ns_t_txt) continue;
    CStr sText = JoinTxtStrings(ns_rr_rdata(rr), ns_rr_rdlen(rr), i, pCallbacks);
    Log(pCallbacks, 5, "TXT record: " + GfPrintableA(sText));
    list.Add(sText);
  }
  return true;
}


// Retries network failures itself, up to three queries with sleeps of 1 and 2 seconds. It appends
// to the list, so the caller must clear it. A parse failure is returned without another try.
bool TavGetTxtRecorsdOfHostRaw(const CStr& sNameIn, const CStr& sNS, TavTextList& list,
                               ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  CStr sName = TavMakeAbsoluteName(sNameIn);
  std::unique_ptr<unsigned char[]> pBuf(new unsigned char[131072]);
  int nLen = -1;
  for (int nTry = 0;; nTry++) {
    int nHErrno = 0;
    nLen = Query(sName, sNS, ns_t_txt, pBuf.get(), 131072, nHErrno, err, sErr);
    if (nLen >= 0) break;
    if (nHErrno == -2) return false;
    bool bOk = TavDnsErrCodeToStr(nHErrno, sName, "TXT", err, sErr);
    sErr = "TXT lookup: " + sErr;
    if (bOk) return true;
    if (err != TavTErr_Network || nTry >= 2) {
      Log(pCallbacks, 2, "  GetTXTrec ERR final: " + sErr);
      return false;
    }
    Log(pCallbacks, 2, "TXT Retry res_query after: " + sErr);
    RetrySleep(nTry + 1);
  }
  return TavParseTxtAnswer(pBuf.get(), nLen, sName, list, pCallbacks, err, sErr);
}

bool TavGetTxtRecordsOfHostCached(const CStr& sName, const CStr& sNS, TavTextList& list,
                                  ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  static const char kTag[] = "TavGetTxtRecordsOfIpNameCached";
  list.RemoveAll();
  std::shared_ptr<NsResolveCacheElt> pElt = FindOrCreateEntry(sName + ":TXT", kTag);
  QzCritSecLock lock(pElt->m_nsr_lock, kTag);
  for (int nTry = 0;; nTry++) {
    bool bAsk = nTry > 0 || AgeMinutes(pElt->timeTxt) >= 10;
    if (bAsk) {
      pElt->txtRecords.RemoveAll();
      pElt->err = TavTErr_None;
      pElt->errText.Empty();
      pElt->ok = TavGetTxtRecorsdOfHostRaw(sName, sNS, pElt->txtRecords, pCallbacks, pElt->err,
                                           pElt->errText);
      pElt->timeTxt = CTime::GetCurrentTime();
    }
    if (pElt->ok) break;
    // The raw call has already retried and slept, so this loop repeats it without a further sleep.
    // With three passes of three queries each, a dead server can be asked nine times. An
    // unparsable answer is also of the network kind and is repeated only here.
    if (pElt->err != TavTErr_Network || nTry >= 2 || !bAsk) {
      Log(pCallbacks, 2, "TXT final error: " + pElt->errText);
      break;
    }
    Log(pCallbacks, 2, "TXT Retry res_query after: " + pElt->errText);
  }
  err = pElt->err;
  sErr = pElt->errText;
  CopyList(pElt->txtRecords, list);
  return pElt->ok;
}

// The caller must pass an empty sRecord, because text is appended to it. The version prefix is cut
// off and the rest of each matching TXT record is joined with a space, so EvalSpf sees a single
// list of terms.
bool TavGetOneSpfRecordOfHost(const CStr& sDomain, const CStr& sNS, CStr& sRecord,
                              ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  TavTextList txt;
  if (!TavGetTxtRecordsOfHostCached(sDomain, sNS, txt, pCallbacks, err, sErr)) return false;
  for (size_t i = 0; i < txt.GetCount(); i++) {
    CStr sRest;
    if (StartsNoCase(txt[i], "v=spf1 "))
      sRest = txt[i].Mid(7);
    else if (StartsNoCase(txt[i], "spf2.0/pra "))
      sRest = txt[i].Mid(11);
    else {
      Log(pCallbacks, 5, "not SPF record: " + GfPrintableA(txt[i]));
      continue;
    }
    if (!sRecord.IsEmpty()) sRecord += " ";
    sRecord += sRest;
  }
  if (sRecord.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "no SPF records for " + sDomain;
    Log(pCallbacks, 3, "  " + sErr);
    return false;
  }
  Log(pCallbacks, 3, "SPF record: " + sRecord);
  return true;
}

namespace {

// One evaluation, with the count of DNS-querying terms and whether a macro
// was replaced anywhere in it.
struct CSpfRun {
  // The references are not owned; the name server text and the macro table must outlive the run.
  const CStr& sNS;
  const TavSpfMacros& macros;
  ICopyCallbacks* pCallbacks;
  // Nested evaluations share this run, so the count covers the whole tree of includes and not one
  // domain.
  int nLookups = 0;
  bool bUsedMacro = false;
};

// Declared ahead because EvalTerm and EvalSpf call each other.
bool EvalSpf(CSpfRun& run, const CStr& sDomain, int nDepth, TavTextList& result, TavTermErr& err,
             CStr& sErr);

// Counts one DNS-querying term; false (kind 11) past the limit.
bool CountLookup(CSpfRun& run, const CStr& sDomain, TavTermErr& err, CStr& sErr) {
  // Terms are counted, not queries sent, so answers from the cache count as well. The tenth term
  // passes and the eleventh fails.
  if (++run.nLookups <= kSpfMaxLookups) return true;
  err = kTooDeep;
  sErr = "too many DNS lookups";
  Log(run.pCallbacks, 2, "  TavGetSpfIpAddrsRaw: TOO MANY DNS LOOKUPS for domain=" + sDomain);
  return false;
}

CStr ExpandMacros(CSpfRun& run, const CStr& sTerm) {
  CStr s(sTerm);
  for (__POSITION* pos = run.macros.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = run.macros.GetNext(pos);
    if (s.Find(pPair->m_key) >= 0) {
      // Set only when a key really occurs in a term. An unused macro table therefore does not keep
      // the result out of the cache.
      run.bUsedMacro = true;
      s.Replace(pPair->m_key, pPair->m_value);
    }
  }
  return s;
}

// One term; false ends the evaluation.
bool EvalTerm(CSpfRun& run, const CStr& sDomain, int nDepth, CStr sTerm, TavTermErr& err,
              CStr& sErr, TavTextList& result) {
  // Only the "+" qualifier is removed. A term such as "-all" matches no branch below and is
  // skipped without an error.
  if (StartsNoCase(sTerm, "+")) sTerm = sTerm.Mid(1);
  Log(run.pCallbacks, 3, "  Consider " + sTerm);
  sTerm = ExpandMacros(run, sTerm);
  Log(run.pCallbacks, 3, "    Repl s1=" + sTerm);
  // The result list mixes forms that its reader must tell apart: addresses or ranges from ip4 and
  // a, host names from mx, the whole term for exists, and "@" plus a domain for ptr.
  if (StartsNoCase(sTerm, "ip4:")) {
    result.Add(sTerm.Mid(4));
    Log(run.pCallbacks, 3, "    Added " + sTerm.Mid(4));
  } else if (StartsNoCase(sTerm, "include:") || StartsNoCase(sTerm, "redirect=")) {
    bool bInclude = StartsNoCase(sTerm, "include:");
    CStr sOther = bInclude ? Trimmed(sTerm.Mid(8)) : sTerm.Mid(9);
    // Catches only a domain that includes itself directly. Longer loops, such as two domains
    // including each other, and a redirect to the same domain end at the lookup limit.
    if (bInclude && sOther.CompareNoCase(sDomain) == 0) {
      err = TavTErr_Failure;
      sErr = "Recursivity on " + sDomain;
      return false;
    }
    if (!CountLookup(run, sDomain, err, sErr)) return false;
    TavTermErr errSub;
    CStr sErrSub;
    // The nested domain adds its terms straight to the same list. If it fails for another reason,
    // for example no SPF record, the error is dropped, the terms it already added stay, and
    // evaluation goes on.
    if (!EvalSpf(run, sOther, nDepth + 1, result, errSub, sErrSub) && errSub == kTooDeep) {
      err = errSub;
      sErr = sErrSub;
      return false;
    }
  } else if (StartsNoCase(sTerm, "exists:")) {
    if (!CountLookup(run, sDomain, err, sErr)) return false;
    result.Add(Trimmed(sTerm));
  } else if (StartsNoCase(sTerm, "a:")) {
    CStr sHost = Trimmed(sTerm.Mid(2));
    // Leaves before CountLookup, since an empty host causes no query.
    if (sHost.IsEmpty()) return true;
    if (!CountLookup(run, sDomain, err, sErr)) return false;
    TavTextList addrs;
    TavTermErr errA;
    CStr sErrA;
    // A host that does not resolve adds nothing and does not end the evaluation.
    if (TavResolveHostNameCached(sHost, run.sNS, false, addrs, run.pCallbacks, errA, sErrA))
      for (size_t i = 0; i < addrs.GetCount(); i++) result.Add(addrs[i]);
  } else if (sTerm.CompareNoCase("mx") == 0 || StartsNoCase(sTerm, "mx:")) {
    CStr sMxDomain = sTerm.GetLength() > 3 ? Trimmed(sTerm.Mid(3)) : CStr();
    // Both "mx" and "mx:" without a name mean the domain whose record is being evaluated.
    if (sMxDomain.IsEmpty()) sMxDomain = sDomain;
    if (!CountLookup(run, sDomain, err, sErr)) return false;
    TavMxList mx;
    TavTermErr errMx;
    CStr sErrMx;
    TavGetMxRecordsOfHostCached(sMxDomain, run.sNS, mx, run.pCallbacks, errMx, sErrMx);
    for (size_t i = 0; i < mx.GetCount(); i++) result.Add(mx[i].name);
  } else if (StartsNoCase(sTerm, "ptr:") && !Trimmed(sTerm.Mid(4)).IsEmpty()) {
    if (!CountLookup(run, sDomain, err, sErr)) return false;
    result.Add("@" + Trimmed(sTerm.Mid(4)));
    Log(run.pCallbacks, 3, "  Added ptr @" + Trimmed(sTerm.Mid(4)));
  } else {
    Log(run.pCallbacks, 3, "    Skip " + sTerm);
  }
  return true;
}

bool EvalSpf(CSpfRun& run, const CStr& sDomain, int nDepth, TavTextList& result, TavTermErr& err,
             CStr& sErr) {
  CStr sDepth;
  sDepth.Format("%d", nDepth);
  Log(run.pCallbacks, 3, "  TavGetSpfRecsOfHostRaw for " + sDomain + " depth=" + sDepth);
  CStr sRecord;
  if (!TavGetOneSpfRecordOfHost(sDomain, run.sNS, sRecord, run.pCallbacks, err, sErr))
    return false;
  // Checked after the record was fetched, so the domain at the refused depth still costs its TXT
  // lookup.
  if (nDepth >= kSpfMaxDepth) {
    Log(run.pCallbacks, 2, "  TavGetSpfIpAddrsRaw: RECURSIVITY TOO DEEP for domain=" + sDomain);
    err = kTooDeep;
    sErr = "recursivity too deep";
    Log(run.pCallbacks, 1, sErr);
    return false;
  }
  // Doubled spaces give empty terms, which are skipped. For "a:x  mx" (7 characters), nStart goes
  // 0, 4, 5, 8 and the terms are "a:x", an empty one and "mx". Moving past nEnd each time
  // guarantees that the loop ends.
  for (int nStart = 0; nStart <= sRecord.GetLength();) {
    int nEnd = sRecord.Find(' ', nStart);
    if (nEnd < 0) nEnd = sRecord.GetLength();
    CStr sTerm = sRecord.Mid(nStart, nEnd - nStart);
    nStart = nEnd + 1;
    if (sTerm.IsEmpty()) continue;
    if (!EvalTerm(run, sDomain, nDepth, sTerm, err, sErr, result)) return false;
  }
  return true;
}

}  // namespace

// Bypasses the SPF cache, though the TXT, MX and address lookups beneath it still use theirs. With
// pnLookups the count is carried in and out, so several calls can share one budget of lookups.
bool TavGetSpfRecsOfHostRaw(const CStr& sDomain, const CStr& sNS, const TavSpfMacros& macros,
                            int nDepth, TavTextList& result, ICopyCallbacks* pCallbacks,
                            TavTermErr& err, CStr& sErr, int* pnLookups) {
  CSpfRun run{sNS, macros, pCallbacks};
  if (pnLookups) run.nLookups = *pnLookups;
  bool bOk = EvalSpf(run, sDomain, nDepth, result, err, sErr);
  if (pnLookups) *pnLookups = run.nLookups;
  return bOk;
}

bool TavGetSpfRecordsOfHostCached(const CStr& sDomain, const CStr& sNS, const TavSpfMacros& macros,
                                  TavTextList& result, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                  CStr& sErr) {
  static const char kTag[] = "TavGetSpfIpAddrsCached";
  result.RemoveAll();
  std::shared_ptr<NsResolveCacheElt> pElt = FindOrCreateEntry(sDomain + ":SPF", kTag);
  // Held during the whole evaluation, which takes the locks of other entries (":TXT", ":MX") in
  // turn. Nested domains go through EvalSpf and not through this function; otherwise an include
  // loop would come back to an entry already locked by this thread.
  QzCritSecLock lock(pElt->m_nsr_lock, kTag);
  // Only successes are reused; after a failure the record is evaluated again on the next call.
  if (pElt->ok && AgeMinutes(pElt->timeSpf) < 10) {
    err = pElt->err;
    sErr = pElt->errText;
    CopyList(pElt->spfTerms, result);
    return true;
  }
  CSpfRun run{sNS, macros, pCallbacks};
  // Terms are gathered apart from the entry, so a run that used a macro leaves the cached terms
  // untouched.
  TavTextList terms;
  TavTermErr errRun;
  CStr sErrRun;
  bool bOk = EvalSpf(run, sDomain, 0, terms, errRun, sErrRun);
  if (!run.bUsedMacro) {
    pElt->ok = bOk;
    pElt->err = errRun;
    pElt->errText = sErrRun;
    CopyList(terms, pElt->spfTerms);
    pElt->timeSpf = CTime::GetCurrentTime();
  }
  err = errRun;
  sErr = sErrRun;
  // On failure the caller still receives the terms gathered before the evaluation stopped, so the
  // return value must be checked first.
  CopyList(terms, result);
  return bOk;
}

bool TavGetDkimRecordRaw(const CStr& sName, const CStr& sNS, CStr& sRecord,
                         ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  Log(pCallbacks, 3, "  TavGetDkimRec for " + sName);
  TavTextList txt;
  if (!TavGetTxtRecordsOfHostCached(sName, sNS, txt, pCallbacks, err, sErr)) return false;
  // Every TXT record of the name is appended in answer order with no separator. sRecord is not
  // cleared here.
  for (size_t i = 0; i < txt.GetCount(); i++) sRecord += txt[i];
  return true;
}

bool TavGetDkimRecordCached(const CStr& sName, const CStr& sNS, CStr& sRecord,
                            ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  static const char kTag[] = "TavGetDkimRecordCached";
  sRecord.Empty();
  std::shared_ptr<NsResolveCacheElt> pElt = FindOrCreateEntry(sName + ":DKIM", kTag);
  QzCritSecLock lock(pElt->m_nsr_lock, kTag);
  // A failed entry is asked again on every call, but the request goes through the TXT cache, which
  // holds failures for 10 minutes, so this does not mean a new DNS query each time. That cache
  // uses another key and thus another lock. Since both ages add up, a record can be nearly 20
  // minutes old.
  if (!pElt->ok || AgeMinutes(pElt->timeDkim) >= 10) {
    pElt->dkimRecord.Empty();
    pElt->err = TavTErr_None;
    pElt->errText.Empty();
    pElt->ok = TavGetDkimRecordRaw(sName, sNS, pElt->dkimRecord, pCallbacks, pElt->err,
                                   pElt->errText);
    pElt->timeDkim = CTime::GetCurrentTime();
  }
  err = pElt->err;
  sErr = pElt->errText;
  sRecord = pElt->dkimRecord;
  return pElt->ok;
}
