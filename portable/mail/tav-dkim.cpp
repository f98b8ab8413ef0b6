// tav-dkim.cpp: DKIM signing and verification (tav-dkim-spf.h).
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-rsa.h"
#include "portable/mail/tav-dkim-spf.h"
#include "portable/net/tav-resolve.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kFoldAt = 78;

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

void Log(ICopyCallbacks* pCallbacks, const CStr& sText) {
  if (pCallbacks) pCallbacks->cbLog(static_cast<eLogLevel>(3), sText, nullptr);
}

CStr Fmt(const char* pszFormat, const CStr& a, const CStr& b = CStr()) {
  CStr s;
  s.Format(pszFormat, a.GetRawString(), b.GetRawString());
  return s;
}

bool IsWsp(char ch) { return ch == ' ' || ch == '\t'; }

CStr NoSpaces(const CStr& sText) {
  CStr s = sText;
  s.Replace(" ", "");
  return s;
}

// A header value made one line of single spaces.
CStr Squeezed(const CStr& sValue) {
  CStr s = sValue;
  s.Trim();
  s.Replace('\t', ' ');
  while (s.Replace("  ", " ") > 0) {
  }
  return s;
}

// Splits "name=value; name=value" into pairs (each piece trimmed, split at
// its first "="), calling `take` for each.
template <typename F>
void ForEachTag(const CStr& sText, F take) {
  int nFrom = 0;
  while (nFrom <= sText.GetLength()) {
    int nSemi = sText.Find(';', nFrom);
    if (nSemi < 0) nSemi = sText.GetLength();
    CStr sPiece = sText.Mid(nFrom, nSemi - nFrom);
    sPiece.Trim();
    if (!sPiece.IsEmpty()) {
      const int nEq = sPiece.Find('=');
      take(nEq < 0 ? sPiece : sPiece.Left(nEq), nEq < 0 ? CStr() : sPiece.Mid(nEq + 1));
    }
    nFrom = nSemi + 1;
  }
}

CStr Lookup(const TAV::CTavMap<CStr, CStr>& map, const char* pszName) {
  CStr s;
  map.Lookup(CStr(pszName), s);
  return s;
}

CStr DigestB64(const CStr& sText, bool bSha256) {
  unsigned char digest[32];
  const auto nLen = static_cast<unsigned int>(sText.GetLength());
  if (bSha256) {
    QzSha256HashAsBin(sText.GetRawString(), nLen, digest);
    return TavBase64EncodeBinary(digest, 32, false);
  }
  TavSha1HashAsBin(sText.GetRawString(), nLen, digest);
  return TavBase64EncodeBinary(digest, 20, false);
}

}  // namespace

void TavDKIMCanonBody(const CStr& sAlgo, const CStr& sMessage, CStr& sBody) {
  sBody.Empty();
  const int nStart = sMessage.Find("\r\n\r\n");
  CStr sRaw;
  if (nStart < 0)
    g_lf.WriteDateLogFmtA("DKIM CanonBody: cannot find where body starts\n");
  else
    sRaw = sMessage.Mid(nStart + 4);
  const bool bSimple = sAlgo == "simple";
  TAV::CTavArray<CStr> lines;
  for (int nFrom = 0; nFrom < sRaw.GetLength();) {
    int nEnd = sRaw.Find("\r\n", nFrom);
    if (nEnd < 0) nEnd = sRaw.GetLength();
    CStr sLine = sRaw.Mid(nFrom, nEnd - nFrom);
    if (!bSimple) {
      CStr sOut;
      bool bSpace = false;
      for (int i = 0; i < sLine.GetLength(); ++i) {
        if (IsWsp(sLine[i])) {
          bSpace = true;
          continue;
        }
        if (bSpace) sOut += ' ';
        bSpace = false;
        sOut += sLine[i];
      }
      sLine = sOut;  // spaces at the end dropped
    }
    lines.Add(sLine);
    nFrom = nEnd + 2;
  }
  while (!lines.IsEmpty() && lines[lines.GetCount() - 1].IsEmpty()) lines.RemoveAt(lines.GetCount() - 1);
  for (size_t i = 0; i < lines.GetCount(); ++i) sBody += lines[i] + "\r\n";
  if (bSimple && sBody.IsEmpty()) sBody = "\r\n";
}

bool TavDKIMCanonHeadersSimple(const CStr& sHeaderList, const CStr& sMessage, CStr& sBlock,
                               TavTermErr& err, CStr& sErr) {
  sBlock.Empty();
  CStr sList = sHeaderList;
  sList.MakeLower();
  TAV::CTavArray<CStr> names;
  for (int nFrom = 0; nFrom <= sList.GetLength();) {
    int nColon = sList.Find(':', nFrom);
    if (nColon < 0) nColon = sList.GetLength();
    CStr sName = sList.Mid(nFrom, nColon - nFrom);
    sName.Trim();
    names.Add(sName);
    nFrom = nColon + 1;
  }
  auto listed = [&](const CStr& sName) {
    CStr sLower = sName;
    sLower.MakeLower();
    sLower.Trim();
    for (size_t i = 0; i < names.GetCount(); ++i)
      if (names[i] == sLower) return true;
    return false;
  };
  TAV::CTavArray<CStr> kept;
  CStr sField, sFieldName, sSignature;
  bool bHaveSignature = false;
  auto complete = [&]() {
    if (sField.IsEmpty()) return;
    if (listed(sFieldName)) kept.Add(sField);
    if (!bHaveSignature && sFieldName.CompareNoCase("DKIM-Signature") == 0) {
      sSignature = sField;
      bHaveSignature = true;
    }
    sField.Empty();
  };
  for (int nFrom = 0; nFrom < sMessage.GetLength();) {
    const int nEnd = sMessage.Find("\r\n", nFrom);
    if (nEnd < 0) break;  // the last field without its line end is left out
    const CStr sLine = sMessage.Mid(nFrom, nEnd + 2 - nFrom);
    nFrom = nEnd + 2;
    if (sLine == "\r\n") break;
    if (IsWsp(sLine[0])) {
      sField += sLine;
      continue;
    }
    complete();
    const int nColon = sLine.Find(':');
    if (nColon < 1) return Fail(err, sErr, "bad header (no name and/or :) in original headers");
    sFieldName = sLine.Left(nColon);
    sField = sLine;
  }
  if (sMessage.Find("\r\n\r\n") >= 0) complete();
  for (size_t n = 0; n < names.GetCount(); ++n) {
    for (size_t i = kept.GetCount(); i-- > 0;) {
      if (StrLeftEqNoCase(kept[i], names[n] + ":")) {
        sBlock += kept[i];
        kept.RemoveAt(i);
        break;
      }
    }
  }
  if (bHaveSignature) {
    const int nB = sSignature.Find("b=");
    if (nB >= 0) {
      const int nSemi = sSignature.Find(';', nB);
      sSignature = sSignature.Left(nB + 2) + (nSemi < 0 ? CStr() : sSignature.Mid(nSemi));
    }
    if (sSignature.GetLength() >= 2 && sSignature.Right(2) == "\r\n")
      sSignature = sSignature.Left(sSignature.GetLength() - 2);
    sBlock += sSignature;
  }
  return true;
}

bool TavDkimSign(const CStr& sDomain, const CStr& sSelector, const CStr& sPrivateKeyPem,
                 TavMailHeaderMap& headers, CStr& sMessage, TavTermErr& err, CStr& sErr) {
  if (sDomain.IsEmpty()) return Fail(err, sErr, "empty domain");
  if (sSelector.IsEmpty()) return Fail(err, sErr, "empty DKIM domain selector");
  CStr sFrom;
  if (!headers.Lookup(CStr("from"), sFrom)) return Fail(err, sErr, "missing from header");
  const int nLt = sFrom.Find('<');
  if (nLt < 0) return Fail(err, sErr, Fmt("missing < in from header '%s'", sFrom));
  const int nGt = sFrom.Find('>', nLt);
  if (nGt < 0) return Fail(err, sErr, Fmt("missing > in from header '%s'", sFrom));
  CStr sAfter = sFrom.Mid(nGt + 1);
  sAfter.Trim();
  if (!sAfter.IsEmpty()) return Fail(err, sErr, "multiple from addresses not allowed in signing");
  const CStr sAddr = sFrom.Mid(nLt + 1, nGt - nLt - 1);
  const CStr sAt = "@" + sDomain, sDot = "." + sDomain;
  auto endsWith = [&](const CStr& sTail) {
    return sAddr.GetLength() >= sTail.GetLength() && sAddr.Right(sTail.GetLength()) == sTail;
  };
  if (!endsWith(sAt) && !endsWith(sDot))
    return Fail(err, sErr, Fmt("from address '%s' not in domain '%s'", sAddr, sDomain));
  CStr sIgnored;
  if (!headers.Lookup(CStr("to"), sIgnored)) return Fail(err, sErr, "missing to header");
  if (headers.Lookup(CStr("dkim-signature"), sIgnored))
    return Fail(err, sErr, "DKIM-Signature header already present");

  CStr sBody;
  TavDKIMCanonBody("relaxed", sMessage, sBody);
  const CStr sBh = DigestB64(sBody, true);
  CStr sList, sBlock;
  for (const char* pszName : {"from", "to", "subject", "date", "message-id", "mime-version"}) {
    CStr sValue;
    if (!headers.Lookup(CStr(pszName), sValue)) continue;
    sValue = Squeezed(sValue);
    if (sValue.IsEmpty()) continue;
    sList += CStr(pszName) + ":";
    sBlock += CStr(pszName) + ":" + sValue + "\r\n";
  }
  if (!sList.IsEmpty()) sList = sList.Left(sList.GetLength() - 1);
  CStr sTags;
  sTags.Format("v=1; a=rsa-sha256; c=relaxed/relaxed; d=%s; s=%s; h=%s; bh=%s; b=",
               sDomain.GetRawString(), sSelector.GetRawString(), sList.GetRawString(),
               sBh.GetRawString());
  sBlock += "dkim-signature:" + sTags;
  g_lf.WriteDateLogFmtA("DKIM-sign: canonic headers:\n%s\n", GfPrintableA(sBlock).GetRawString());
  CStr sSignature, sSignErr;
  if (!TavRSASign(reinterpret_cast<const unsigned char*>(sBlock.GetRawString()),
                  static_cast<unsigned int>(sBlock.GetLength()), sPrivateKeyPem,
                  enTavRSASignHash_SHA256, sSignature, err, sSignErr))
    return Fail(err, sErr, "signing failed: " + sSignErr);
  const CStr sB = TavBase64EncodeBinary(sSignature.GetRawString(), sSignature.GetLength(), false);
  CStr sField = "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed;\r\n";
  sField += "        d=" + sDomain + "; s=" + sSelector + ";\r\n";
  sField += "        h=" + sList + ";\r\n";
  sField += "        bh=" + sBh + ";\r\n";
  CStr sLine = "        b=" + sB;
  while (sLine.GetLength() >= kFoldAt) {
    sField += sLine.Left(kFoldAt) + "\r\n";
    sLine = "        " + sLine.Mid(kFoldAt);
  }
  sField += sLine + "\r\n";
  g_lf.WriteDateLogFmtA("DKIM-sign: final header:\n%s\n", GfPrintableA(sField).GetRawString());
  sMessage = sField + sMessage;
  return true;
}

bool TavVerifyDkimSignature(const CStr& sSignature, CStr& sDomain, TavMailHeaderMap& headers,
                            const CStr& sMessage, bool& bHeaderOk, bool& bBodyOk,
                            ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  CStr sValue = sSignature;
  sValue.Trim();
  const bool bEndsInSemi = sValue.GetLength() > 0 && sValue[sValue.GetLength() - 1] == ';';
  TAV::CTavMap<CStr, CStr> tags;
  CStr sCanonTags;
  ForEachTag(sValue, [&](const CStr& sName, const CStr& sTag) {
    Log(pCallbacks, Fmt("  DKIM-msg: name=%s value=%s\n", sName, sTag));
    tags[sName] = sTag;
    if (!sCanonTags.IsEmpty()) sCanonTags += "; ";
    sCanonTags += sName == "b" ? CStr("b=") : sName + "=" + sTag;
  });
  if (bEndsInSemi) sCanonTags += ";";
  const CStr sV = Lookup(tags, "v"), sA = Lookup(tags, "a");
  if (sV != "1") return Fail(err, sErr, "DKIM does not accept ver " + sV);
  if (sA != "rsa-sha256" && sA != "rsa-sha1") return Fail(err, sErr, "DKIM does not accept msg alg " + sA);
  CStr sHeadAlgo("simple"), sBodyAlgo("simple");
  CStr sC;
  if (tags.Lookup(CStr("c"), sC)) {
    const int nSlash = sC.Find('/');
    sHeadAlgo = nSlash < 0 ? sC : sC.Left(nSlash);
    sBodyAlgo = nSlash < 0 ? CStr("simple") : sC.Mid(nSlash + 1);
  }
  if (sHeadAlgo != "simple" && sHeadAlgo != "relaxed")
    return Fail(err, sErr, Fmt("unknown header canonicalization algorithm '%s'", sHeadAlgo));
  Log(pCallbacks, Fmt("  DKIM-head-list: sCanHeadAlgoA=%s sCanBodyAlgoA=%s\n", sHeadAlgo, sBodyAlgo));

  CStr sBody;
  TavDKIMCanonBody(sBodyAlgo, sMessage, sBody);
  const CStr sHash = DigestB64(sBody, sA == "rsa-sha256");
  const CStr sBh = NoSpaces(Lookup(tags, "bh"));
  bBodyOk = sHash == sBh;
  Log(pCallbacks, bBodyOk ? CStr("DKIM-body: signature VERIFIED\n")
                          : "DKIM-body: signature NOT verified: hash " + sBh + " != " + sHash);

  CStr sBlock;
  const CStr sList = NoSpaces(Lookup(tags, "h"));
  if (sHeadAlgo == "relaxed") {
    TAV::CTavMap<CStr, int> used;
    for (int nFrom = 0; nFrom <= sList.GetLength();) {
      int nColon = sList.Find(':', nFrom);
      if (nColon < 0) nColon = sList.GetLength();
      CStr sName = sList.Mid(nFrom, nColon - nFrom);
      nFrom = nColon + 1;
      sName.MakeLower();
      int nInstances = 0;
      for (CStr s;; ++nInstances) {
        CStr sKey = sName;
        if (nInstances > 0) sKey.Format("%s|%d", sName.GetRawString(), nInstances);
        if (!headers.Lookup(sKey, s)) break;
      }
      const int nUse = used[sName]++;
      CStr sField;
      if (nUse < nInstances) {
        const int nIndex = nInstances - 1 - nUse;
        CStr sKey = sName;
        if (nIndex > 0) sKey.Format("%s|%d", sName.GetRawString(), nIndex);
        headers.Lookup(sKey, sField);
        sField = Squeezed(sField);
      }
      if (sField.IsEmpty()) {
        Log(pCallbacks, Fmt("  DKIM-head-list: SKIP EMPTY: name=%s\n", sName));
        continue;
      }
      Log(pCallbacks, Fmt("  DKIM-head-list: name=%s value=%s\n", sName, sField));
      sBlock += sName + ":" + sField + "\r\n";
    }
    sBlock += "dkim-signature:" + sCanonTags;
  } else {
    CStr sSimpleErr;
    if (!TavDKIMCanonHeadersSimple(sList, sMessage, sBlock, err, sSimpleErr))
      return Fail(err, sErr, "DKIM: simple header canonicalization: " + sSimpleErr);
  }
  Log(pCallbacks, "  CanonHeaders: [[" + GfPrintableA(sBlock) + "]]\n");

  sDomain = Lookup(tags, "d");
  sDomain.Trim();
  CStr sSelector = Lookup(tags, "s");
  sSelector.Trim();
  const CStr sHost = sSelector + "._domainkey." + sDomain;
  CStr sRecord;
  if (!TavGetDkimRecordCached(sHost, g_sOurNameServer, sRecord, pCallbacks, err, sErr)) return false;
  Log(pCallbacks, Fmt("  DKIM: host=%s dkim-rec=%s\n", sHost, sRecord));
  TAV::CTavMap<CStr, CStr> key;
  ForEachTag(sRecord, [&](const CStr& sName, const CStr& sTag) {
    Log(pCallbacks, Fmt("  DKIM-dns: name=%s value=%s\n", sName, sTag));
    key[sName] = sTag;
  });
  const CStr sK = Lookup(key, "k"), sN = Lookup(key, "n"), sP = NoSpaces(Lookup(key, "p"));
  CStr sFolded;
  for (int i = 0; i < sP.GetLength(); i += 64) {
    if (i > 0) sFolded += "\n";
    sFolded += sP.Mid(i, 64);
  }
  CStr sKeyLine;
  sKeyLine.Format("  DKIM-dns: alg=%s strength=%s pub-key=[[%s]]\n", sK.GetRawString(),
                  sN.GetRawString(), sFolded.GetRawString());
  Log(pCallbacks, sKeyLine);
  if (!sK.IsEmpty() && sK != "rsa") return Fail(err, sErr, "DKIM does not accept alg " + sK);
  const CStr sB = NoSpaces(Lookup(tags, "b"));
  CStr sSig;
  TavBase64DecodeBinary(sB.GetRawString(), sB.GetLength(), sSig);
  const CStr sPem = "-----BEGIN PUBLIC KEY-----\n" + sFolded + "\n-----END PUBLIC KEY-----\n";
  const EnTavRSASignHash eHash =
      sA == "rsa-sha1" ? enTavRSASignHash_SHA1 : enTavRSASignHash_SHA256;
  CStr sVerifyErr;
  if (!TavRSAVerify(reinterpret_cast<const unsigned char*>(sBlock.GetRawString()),
                    static_cast<unsigned int>(sBlock.GetLength()), eHash, sSig, sPem, bHeaderOk,
                    err, sVerifyErr))
    return Fail(err, sErr, "DKIM verify signature: " + sVerifyErr);
  CStr sDone;
  sDone.Format(
      "DKIM-header-VERIFY: ok=%d sig_alg=%d DnsPubKeyLen=%d SigEncLen=%d SigDecLen=%d DnsHost=%s\n",
      bHeaderOk ? 1 : 0, static_cast<int>(eHash), sFolded.GetLength(), sB.GetLength(),
      sSig.GetLength(), sHost.GetRawString());
  Log(pCallbacks, sDone);
  return true;
}
