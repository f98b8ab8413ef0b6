// tav-autoupdate.cpp: the update query, its scrambling, and the walk over
// the product version file's lines.
#include "portable/services/tav-autoupdate.h"

#include <cstdio>

#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/sys/tav-os-info.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kAuLogLevel = 2;

void AuLog(ICopyCallbacks* pCallbacks, const CStr& sLine) {
  if (pCallbacks != nullptr) pCallbacks->cbLog(kAuLogLevel, sLine, nullptr);
}

// One version line as the two patterns read it.
struct CVersionLine {
  char szProduct[21] = {};
  int aFrom[3] = {0, 0, 0};
  int aTo[3] = {0, 0, 0};
  char szText[31] = {};
  int nInterval = 0;
  int nLevel = 0;
  char szUrl1[181] = {};
  char szInstaller[181] = {};
};

// Reads `sLine` into `line`, the new version straight into `aNew`; false
// when neither the long (15 items) nor the short form (14 items) reads it.
bool ReadVersionLine(const CStr& sLine, CVersionLine& line, int32_t aNew[3]) {
  const char* psz = sLine.GetStringWithTrailingZero();
  int n = std::sscanf(psz, "ver12n %20s %d-%d-%d %d-%d-%d %d-%d-%d %30s %d %d %180s %180s",
                      line.szProduct, &line.aFrom[0], &line.aFrom[1], &line.aFrom[2], &line.aTo[0],
                      &line.aTo[1], &line.aTo[2], &aNew[0], &aNew[1], &aNew[2], line.szText,
                      &line.nInterval, &line.nLevel, line.szUrl1, line.szInstaller);
  if (n == 15) return true;
  line.szInstaller[0] = 0;
  n = std::sscanf(psz, "ver12n %20s %d-%d-%d %d-%d-%d %d-%d-%d %30s %d %d %120s", line.szProduct,
                  &line.aFrom[0], &line.aFrom[1], &line.aFrom[2], &line.aTo[0], &line.aTo[1],
                  &line.aTo[2], &aNew[0], &aNew[1], &aNew[2], line.szText, &line.nInterval,
                  &line.nLevel, line.szUrl1);
  return n == 14;
}

// The next line of `sBody` from `nPos` (moved past its terminator), or
// false at the end of the body with nothing collected.
bool NextLine(const CStr& sBody, int& nPos, CStr& sLine) {
  const int nLen = sBody.GetLength();
  int nEnd = nPos;
  while (nEnd < nLen && sBody[nEnd] != 0 && sBody[nEnd] != '\r' && sBody[nEnd] != '\n') ++nEnd;
  if (nEnd >= nLen && nEnd == nPos) return false;
  sLine = sBody.Mid(nPos, nEnd - nPos);
  nPos = nEnd < nLen ? nEnd + 1 : nEnd;
  return true;
}

}  // namespace

void TavFillArgsFromProductInfo(const TavProductInfo& info, CStr& sOut) {
  auto s = [](const CStr& str) { return str.GetStringWithTrailingZero(); };
  sOut.Format(
      "u=%s&w=%d-%d-%d-%d&h=%d-%d-%d-%d&x=%s&o=%s&k=%s&j=%s&n=%s&e=%s&l=%s&c=%s&z=%s&f=%d&g=%d"
      "&q=%d&m=%s&1=%s&2=%s&3=%s&4=%s&5=%d&6=%d",
      s(info.m_sFieldUA), info.m_aVersion[0], info.m_aVersion[1], info.m_aVersion[2],
      info.m_aVersion[3], g_osver[3], g_osver[0], g_osver[1], g_osver[2], s(info.m_sFieldXA),
      s(info.m_sAcctUserIdA), s(info.m_sAcctDisplayNameA), s(info.m_sAcctEmailA),
      s(info.m_sFieldNA), s(info.m_sFieldEA), s(info.m_sLanguageA), s(info.m_sFieldCA),
      s(info.m_sExeNameA), info.m_bFieldF ? 1 : 0, info.m_bFieldG ? 1 : 0, info.m_nFieldQ,
      s(info.m_sFieldMA), s(info.m_sField1A), s(info.m_sField2A), s(info.m_sField3A),
      s(info.m_sField4A), info.m_bField5 ? 1 : 0, info.m_bField6 ? 1 : 0);
}

void TavGarbleUrlArgs(const CStr& sUrl, const CStr& sArgs, CStr& sOut) {
  CStr sLetters;
  for (int i = 0; i < sArgs.GetLength(); ++i) {
    const unsigned x = (static_cast<unsigned char>(sArgs[i]) ^ (0x5A + 7 * i)) & 0xFF;
    sLetters.AppendChar(static_cast<char>('A' + (x >> 4)));
    sLetters.AppendChar(static_cast<char>('A' + (x & 15)));
  }
  sOut.Format("%s?aaa=%s", sUrl.GetStringWithTrailingZero(), sLetters.GetStringWithTrailingZero());
}

void CAutoUpdate::Init(bool bFirst) {
  m_bDoUpdate = false;
  m_aNewVersion[0] = m_aNewVersion[1] = m_aNewVersion[2] = 0;
  m_nInsistLevel = 0;
  m_sVerTextA.Empty();
  m_sUrl1A.Empty();
  m_sInstallerUrlA.Empty();
  m_sCheckVersionUrlA.Empty();
  m_prod_info = TavProductInfo();
  if (!bFirst) m_Connection.DisconnectSilent();
}

bool CAutoUpdate::GetVersionFromSite(bool bVerbose, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                     CStr& sErr) {
  TAV_ASSERT_EX(!m_sCheckVersionUrlA.IsEmpty() && !m_prod_info.m_sProductNameAU.IsEmpty(), 0,
                "!m_sCheckVersionUrlA.IsEmpty() && !m_prod_info.m_sProductNameAU.IsEmpty()", 0);
  m_bDoUpdate = false;
  CStr sArgs, sUrl;
  TavFillArgsFromProductInfo(m_prod_info, sArgs);
  TavGarbleUrlArgs(m_sCheckVersionUrlA, sArgs, sUrl);
  TavHttpConnectoid target;
  target.m_sUrlA = sUrl;
  target.SetTimeoutRetries(30, 1);
  CStr sLog;
  sLog.Format("GetVersionFromSite: ProductNameAU=%s CheckVersionUrl=%s",
              m_prod_info.m_sProductNameAU.GetStringWithTrailingZero(),
              m_sCheckVersionUrlA.GetStringWithTrailingZero());
  AuLog(pCallbacks, sLog);

  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  if (!DoTavHttpConnTxnAndClose(txn, target, m_Connection, pCallbacks, err, sErr)) {
    sErr = "GetVersion failed: " + sErr;
    return false;
  }

  int nInterval = 30, nLevel = 0;
  bool bSeen = false, bNewer = false;
  const CStr& sBody = txn.m_sRecvBodyStrA;
  const TavVerVector running(m_prod_info.m_aVersion[0], m_prod_info.m_aVersion[1],
                             m_prod_info.m_aVersion[2], 0);
  int nPos = 0;
  CStr sLine;
  while (!bNewer && NextLine(sBody, nPos, sLine)) {
    sLine.Trim();
    const int iGap = sLine.FindOneOf(" \t");
    if (sLine.IsEmpty() || iGap < 0) continue;
    CStr sWord = sLine.Left(iGap);
    sWord.MakeLower();
    if (sWord == "client-info") {
      AuLog(pCallbacks, "client-info: " + sLine);
      continue;
    }
    if (sWord != "ver12n") continue;
    bSeen = true;
    CVersionLine line;
    if (!ReadVersionLine(sLine, line, m_aNewVersion)) continue;
    if (m_prod_info.m_sProductNameAU != line.szProduct) continue;
    m_sVerTextA = line.szText;
    m_sInstallerUrlA = line.szInstaller;
    if (m_sUrl1A.IsEmpty()) m_sUrl1A = line.szUrl1;
    const TavVerVector from(line.aFrom[0], line.aFrom[1], line.aFrom[2], 0);
    const TavVerVector to(line.aTo[0], line.aTo[1], line.aTo[2], 0);
    if (running >= from && running < to) {
      if (line.nInterval < nInterval) nInterval = line.nInterval;
      if (line.nLevel > nLevel) nLevel = line.nLevel;
      bNewer = true;
      sLog.Format("AUcheck: product and ver match: nInsistInterval=%d nInsistLevel=%d %s",
                  nInterval, nLevel, sLine.GetStringWithTrailingZero());
    } else {
      sLog.Format("AUcheck: product match but not ver: %s", sLine.GetStringWithTrailingZero());
    }
    AuLog(pCallbacks, sLog);
  }

  if (!bSeen) {
    err = TavTErr_Closing;
    sErr = "AutoUpdate URL file did not parse: " + m_sCheckVersionUrlA;
    return false;
  }
  if (bNewer && (bVerbose || nLevel >= 1)) {
    m_bDoUpdate = true;
    m_nInsistLevel = nLevel;
  }
  sLog.Format("GetVersionFromSite: bDiffVersion=%d bVerbose=%d nInsistLevel=%d bDoUpdate=%d",
              bNewer ? 1 : 0, bVerbose ? 1 : 0, nLevel, m_bDoUpdate ? 1 : 0);
  AuLog(pCallbacks, sLog);
  return true;
}

bool TavAutoUpdateAskSite(CAutoUpdate& au, bool bVerbose, ICopyCallbacks* pCallbacks,
                          TavTermErr& err, CStr& sErr) {
  return au.GetVersionFromSite(bVerbose, pCallbacks, err, sErr);
}
