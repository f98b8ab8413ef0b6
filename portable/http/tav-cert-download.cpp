// tav-cert-download.cpp: fetch, check, compare, write when changed.

#include "portable/http/tav-cert-download.h"

#include <strings.h>

#include "portable/files/tav-file-io.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-txn.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr const char kCertBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr const char kKeyBegin[] = "-----BEGIN PRIVATE KEY-----";

bool StartsNoCase(const CStr& s, const char* pszPrefix) {
  const size_t n = strlen(pszPrefix);
  return static_cast<size_t>(s.GetLength()) >= n && strncasecmp(s.GetRawString(), pszPrefix, n) == 0;
}

void Log(ICopyCallbacks* pCallbacks, int nLevel, const CStr& sText) {
  if (pCallbacks != nullptr) pCallbacks->cbLog(nLevel, sText, nullptr);
}

// Steps shared by both forms; `pszWho` begins the log lines and
// `sLogName` is the name they give the file.
bool DownloadAndCheck(const CStr& sUrl, const CStr& sLocalPath, const char* pszWho,
                      const CStr& sLogName, ICopyCallbacks* pCallbacks, TavTermErr& err,
                      CStr& sErr) {
  TavHttpConnectoid target;
  target.m_sUrlA = sUrl;
  target.SetTimeoutRetries(30, 1);
  TavHttpTxn txn;
  txn.m_sMethodA = "GET";
  if (!DoTavHttpTxnAndClose(txn, target, pCallbacks, err, sErr)) {
    QzAddTavErrCodeReason(txn, err, sErr);
    sErr = CStr("Download: ") + sErr;
    return false;
  }
  const CStr& sBody = txn.m_sRecvBodyStrA;
  const bool bKey = StartsNoCase(sBody, kKeyBegin);
  if (!bKey && !StartsNoCase(sBody, kCertBegin)) {
    err = static_cast<TavErrType>(9);
    sErr = CStr("Bad Cert File: ") + sBody.Left(128);
    return false;
  }
  CStr sLocal, sReadErr;
  TavTermErr errRead;
  if (!TavReadFileIntoString(sLocalPath, 48000, sLocal, errRead, sReadErr)) {
    sErr = CStr("ReadLocal: ") + sReadErr;
    sLocal.Empty();
  }
  CStr sLine;
  if (sBody == sLocal) {
    Log(pCallbacks, 2, sLine.Format("%sFile %s did NOT change", pszWho, sLogName.GetRawString()));
    return true;
  }
  // Only the name: the body may be a private key.
  Log(pCallbacks, 2, sLine.Format("%sFile %s CHANGED", pszWho, sLocalPath.GetRawString()));
  const bool bOk = bKey ? QzWriteOwnerOnlyFileFromString(sLocalPath, sBody, err, sErr)
                        : QzWriteFileFromString(sLocalPath, sBody, err, sErr);
  if (!bOk) sErr = CStr("WriteLocal: ") + sErr;
  return bOk;
}

}  // namespace

bool TavDownloadCertFileAndCheckDiff(const CStr& sBaseUrl, const CStr& sLocalFolder,
                                     const CStr& sFileName, CStr& sLocalPath,
                                     ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  sLocalPath = sLocalFolder + "/" + sFileName;
  if (sBaseUrl.IsEmpty()) return true;
  const CStr sRemote = sBaseUrl + "/" + sFileName;
  CStr sLine;
  Log(pCallbacks, 2,
      sLine.Format("TavDownloadCertFileAndCheckDiff: GetCertificate: sRemoteFilePath=%s "
                   "sLocalFilePath=%s",
                   sRemote.GetRawString(), sLocalPath.GetRawString()));
  return DownloadAndCheck(sRemote, sLocalPath, "TavDownloadCertFileAndCheckDiff: ", sFileName,
                          pCallbacks, err, sErr);
}

bool TavDownloadCertFileAndCheckDiff2(const CStr& sUrl, const CStr& sLocalPath,
                                      ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  CStr sLine;
  Log(pCallbacks, 1,
      sLine.Format("TavDownloadCertFileAndCheckDiff2: GetCertificates URL=%s Local=%s",
                   sUrl.GetRawString(), sLocalPath.GetRawString()));
  return DownloadAndCheck(sUrl, sLocalPath, "TavDownloadCertFileAndCheckDiff2: ", sLocalPath,
                          pCallbacks, err, sErr);
}
