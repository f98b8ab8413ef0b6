// qz-support-ticket.cpp: sending a support ticket: the upload of the
// diagnostic file in blocks, the sign-in for the ticket form and the
// submission (the protocol is in qz-support-ticket.h).
//
// Retries. The whole upload may repeat one block once after an error worth
// repeating (a network failure); the submission is tried at most twice.
// Everything else ends the step with its error, which `QzSendTicket`
// prefixes with the step's name.
#include "portable/services/qz-support-ticket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "portable/core/tav-string-util-display.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-ids.h"
#include "portable/sys/tav-os-info.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int64_t kBlock = 1048576;

std::mutex g_settingsLock;
QzSupportTicketSettings g_settings;

void Log(TavFileOp& op, const CStr& sText) {
  if (op.m_pCallbacks != nullptr) op.m_pCallbacks->cbLog(0, sText, nullptr);
}

bool Fail(TavErrType e, const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = e;
  sErr = sText;
  return false;
}

// A step that failed because the operation was stopped: kind 13, so that
// it is not tried again.
bool StoppedStep(TavHttpFileOp& op, TavTermErr& err) {
  if (!op.Stopped()) return false;
  err = TavTErr_UserStop;
  return true;
}

CStr Trimmed(const CStr& s) {
  CStr t = s;
  t.Trim();
  return t;
}

bool ReadAt(int fd, int64_t nPos, std::vector<unsigned char>& buf, size_t nWant, TavTermErr& err,
            CStr& sErr) {
  buf.resize(nWant);
  size_t nGot = 0;
  while (nGot < nWant) {
    const ssize_t n = pread(fd, buf.data() + nGot, nWant - nGot, nPos + static_cast<int64_t>(nGot));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      return Fail(TavTErr_Failure,
                  "QzUploadFileToSupportBlock: QzReadLocalFile: " +
                      CStr(n < 0 ? strerror(errno) : "the file became shorter"),
                  err, sErr);
    nGot += static_cast<size_t>(n);
  }
  return true;
}

// The name request; `sPrefix` = the path of the server URL, for the blocks.
bool GetServerFileName(const CStr& sServerUrl, const CStr& sBaseName, CStr& sName, CStr& sPrefix,
                       TavHttpFileOp& op, TavTermErr& err, CStr& sErr) {
  const CStr sTail = "/upload-get-filename/" + sBaseName + "-__ip_addr__-__date_time__.zip";
  TavHttpConnectoid target;
  target.m_sUrlA = sServerUrl + sTail;
  TavHttpTxn txn;
  if (!TavHttpOpenConn(target, op.Conn(), txn, op.m_pCallbacks, err, sErr)) return false;
  sPrefix = txn.m_sUriA.Left(std::max(0, txn.m_sUriA.GetLength() - sTail.GetLength()));
  txn.m_sMethodA = "PUT";
  txn.m_bFollowRedirects = false;
  txn.m_nSendBodyLen = 0;
  if (!TavHttpSendReceiveTxn(txn, op.Conn(), err, sErr)) {
    sErr = "QzUploadFileToSupportBlock: GetFileName: " + sErr;
    return false;
  }
  CStr sRest;
  if (!StrLeftEqNoCaseRem(txn.m_sRecvBodyStrA, "filename=", sRest))
    return Fail(
        err, "QzUploadFileToSupportBlock: GetFileName: Bad Body: " + txn.m_sRecvBodyStrA.Left(512),
        err, sErr);
  sName = sRest;
  return true;
}

bool SendBlock(TavHttpFileOp& op, const CStr& sUri, const std::vector<unsigned char>& buf,
               int64_t nPos, int64_t nSize, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  txn.m_sMethodA = "PUT";
  txn.m_sUriA = sUri;
  txn.m_bFollowRedirects = false;
  txn.m_bRetryAfterNetErr = false;
  CStr sRange;
  sRange.Format("bytes=%lld-%lld/%lld", static_cast<long long>(nPos),
                static_cast<long long>(std::min(nPos + kBlock, nSize) - 1),
                static_cast<long long>(nSize));
  txn.m_reqHeaders.SetOutHeader("Range", sRange);
  txn.m_nReqBodyMode = TavBody_Buf;
  txn.m_pSendBody = buf.data();
  txn.m_nSendBodyLen = static_cast<int64_t>(buf.size());
  if (op.m_pCallbacks != nullptr) {
    CStr sLine;
    sLine.Format("%02d%%: Uploading %s/%s", static_cast<int>(nPos * 100 / nSize),
                 Count64ToStringThou3A(nPos).GetRawString(),
                 Count64ToStringThou3A(nSize).GetRawString());
    Log(op, sLine);
  }
  if (TavHttpSendReceiveTxn(txn, op.Conn(), err, sErr)) return true;
  CStr sAt;
  sAt.Format("QzUploadFileToSupportBlock: WriteDst: @%lld: ", static_cast<long long>(nPos));
  sErr = sAt + sErr;
  return false;
}

}  // namespace

TavHttpFileOp::TavHttpFileOp() : m_pConn(new TavHttpConnection) {}
TavHttpFileOp::~TavHttpFileOp() = default;

void TavHttpFileOp::CollectProgress(int64_t& nDone) { m_pConn->CollectProgress(nDone); }

void TavHttpFileOp::ForceStop(const CStr& sReason) {
  m_bStopped.store(true);
  m_pConn->DisconnectAbort(sReason.GetRawString());
}

QzSupportTicketSettings QzGetSupportTicketSettings() {
  std::lock_guard<std::mutex> hold(g_settingsLock);
  return g_settings;
}

void QzSetSupportTicketSettings(const QzSupportTicketSettings& settings) {
  std::lock_guard<std::mutex> hold(g_settingsLock);
  g_settings = settings;
}

bool QzUploadFileToSupportBlock(const CStr& sServerUrl, const CStr& sFile, const CStr& sBaseName,
                                CStr& sResult, TavHttpFileOp& op, TavTermErr& err, CStr& sErr) {
  sResult.Empty();
  const int fd = open(sFile.GetRawString(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    const int nErrno = errno;
    if (fd >= 0) close(fd);
    return Fail(TavTErr_Failure, "Cannot open " + sFile + ": " + CStr(strerror(nErrno)), err, sErr);
  }
  const int64_t nSize = st.st_size;
  CStr sName, sPrefix;
  bool bOk = GetServerFileName(sServerUrl, sBaseName, sName, sPrefix, op, err, sErr);
  const CStr sUri = sPrefix + "/upload-file-block/" + QzEscapeUrlPC(sName);
  std::vector<unsigned char> buf;
  buf.reserve(kBlock);
  int nAttempts = 0;
  for (int64_t nPos = 0; bOk && nPos < nSize;) {
    if (++nAttempts == 3) {
      sErr += "; QzUploadFileToSupportBlock: too many attempts";
      bOk = false;
      break;
    }
    bOk = ReadAt(fd, nPos, buf, static_cast<size_t>(std::min(kBlock, nSize - nPos)), err, sErr);
    if (!bOk) break;
    if (SendBlock(op, sUri, buf, nPos, nSize, err, sErr)) {
      nPos += kBlock;
      --nAttempts;  // only repetitions count
      op.m_nDone = std::min(nPos, nSize);
      continue;
    }
    bOk = TavErrNetwork(err) && !StoppedStep(op, err);
  }
  close(fd);
  if (bOk) sResult = "filename=" + sName;
  return bOk;
}

bool QzGetCreateTicketUri(CStr& sUri, TavTermErr& err, CStr& sErr) {
  const QzSupportTicketSettings s = QzGetSupportTicketSettings();
  QzSupportAccount acct;
  if (s.pAccount != nullptr) s.pAccount(acct);
  bool bOk = false;
  if (acct.sUserId.IsEmpty()) {
    Fail(TavTErr_Failure, "No User Account UserId is specified", err, sErr);
  } else if (acct.sPassword.IsEmpty()) {
    Fail(TavTErr_Failure, "No User Account password is specified", err, sErr);
  } else {
    TavHttpConnectoid target;
    target.m_sUrlA = s.sProductServerUrl + "/manage/manage-login";
    TavHttpTxn txn;
    txn.m_sMethodA = "POST";
    txn.m_reqHeaders.SetOutHeader("Content-Type", "application/x-www-form-urlencoded");
    txn.m_sSendBodyStrA = "userid=" + QzEncodeFormValue(acct.sUserId) +
                          "&password=" + QzEncodeFormValue(acct.sPassword) +
                          "&qzcompid=" + QzEncodeFormValue(acct.sCompId) + "&supporturl=1" +
                          "&platform=" + QzEncodeFormValue(s.sPlatformText) +
                          "&oscompid=" + QzEncodeFormValue(g_sOsCompIdA) +
                          "&oscompname=" + QzEncodeFormValue(g_sOsCompNameA) +
                          "&osnamever=" + QzEncodeFormValue(g_sOSversionA) +
                          "&oscompserial=" + QzEncodeFormValue(g_sOsCompSerialA);
    txn.m_nSendBodyLen = txn.m_sSendBodyStrA.GetLength();
    if (!DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr)) {
      QzAddTavErrCodeReason(txn, err, sErr);
    } else {
      const CStr sBody = Trimmed(txn.m_sRecvBodyStrA);
      CStr sToken;
      if (StrLeftEqNoCaseRem(sBody, "support_url=", sToken)) {
        sUri = s.sSupportPageUri + "?auth=" + QzEscapeUrlPC(sToken);
        bOk = true;
      } else {
        sErr = "Server Says: \n" + sBody;
      }
    }
  }
  if (!bOk) {
    g_lf.WriteDateLogFmtA("QzGetCreateTicketUrl: ERROR: %s\n", sErr.GetRawString());
    sUri = s.sSupportPageUri;
  }
  return bOk;
}

bool QzSubmitSupportTicket(const CStr& sServerUrl, const CStr& sUri, const CStr& sServerFile,
                           const CStr& sSubject, const CStr& sMessage, int nReport, CStr& sReply,
                           TavHttpFileOp& op, TavTermErr& err, CStr& sErr) {
  sReply.Empty();
  const QzSupportTicketSettings s = QzGetSupportTicketSettings();
  CStr sForm =
      "devicetype=Linux&oscompid=" + QzEncodeFormValue(g_sOsCompIdA) +
      "&oscompname=" + QzEncodeFormValue(g_sOsCompNameA) +
      "&oscompserial=" + QzEncodeFormValue(g_sOsCompSerialA) +
      "&qzver=" + QzEncodeFormValue(s.sProductVersion) + "&subject=" + QzEncodeFormValue(sSubject) +
      "&message=" + QzEncodeFormValue(sMessage) + "&filename=" + QzEncodeFormValue(sServerFile);
  if (nReport != 0) sForm.AppendFormat("&report=%d", nReport);
  for (int nAttempt = 0; nAttempt < 2; ++nAttempt) {
    TavHttpConnectoid target;
    target.m_sUrlA = sServerUrl + sUri;
    TavHttpTxn txn;
    if (!TavHttpOpenConn(target, op.Conn(), txn, op.m_pCallbacks, err, sErr)) return false;
    txn.m_sMethodA = "POST";
    txn.m_bFollowRedirects = false;
    txn.m_bCheckStatus = false;
    txn.m_reqHeaders.SetOutHeader("Content-Type", "application/x-www-form-urlencoded");
    txn.m_sSendBodyStrA = sForm;
    txn.m_nSendBodyLen = sForm.GetLength();
    bool bOk = TavHttpSendReceive(op.Conn(), txn, err, sErr);
    if (bOk && txn.m_nStatus >= 400) {
      err = QzErrCodeFromHttpStatus(txn.m_nStatus);
      sErr.Format("HTTP %d %s: %s", txn.m_nStatus, txn.m_sReasonA.GetRawString(),
                  Trimmed(txn.m_sRecvBodyStrA).Left(512).GetRawString());
      bOk = false;
    }
    if (bOk) {
      sReply = txn.m_sRecvBodyStrA;
      if (sReply.IsEmpty() && txn.m_nStatus == 302) {
        const CStr sLoc = Trimmed(txn.GetRecvHeader("location"));
        if (!sLoc.IsEmpty()) sReply = "url=" + sLoc;
      }
      op.Conn().Disconnect(false);
      return true;
    }
    g_lf.WriteDateLogFmtA("QzSubmitSupportTicket: error on submit: %s\n", sErr.GetRawString());
    if (StoppedStep(op, err) || TavErrFullStop(err) || !TavErrNetwork(err)) return false;
  }
  sErr += "; QzSubmitSupportTicket: too many attempts";
  return false;
}

bool QzSendTicket(CStr sZip, const CStr& sServerUrl, const CStr& sSubject, const CStr& sMessage,
                  const CStr& sPrefix, TavHttpFileOp& op, QzTicketUrlFn pOpener, TavTermErr& err,
                  CStr& sErr) {
  if (!QzCreateDiagnosticFile(sZip, op, sErr)) {
    err = TavTErr_Failure;
    sErr = "Cannot create ZIP file with logs: " + sErr;
    return false;
  }
  struct stat st;
  if (stat(sZip.GetRawString(), &st) != 0)
    return Fail(TavTErr_Failure, "Cannot get file size: " + CStr(strerror(errno)), err, sErr);
  op.m_nTotal = st.st_size;
  const QzSupportTicketSettings s = QzGetSupportTicketSettings();
  CStr sBase = sPrefix.IsEmpty() ? CStr("att-") : sPrefix;
  sBase.AppendFormat("%d-%s", g_osver[3] % 10, s.sProductVersion.GetRawString());
  bool bPlainName = true;
  for (int i = 0; i < g_sOsCompNameA.GetLength(); ++i)
    if (static_cast<unsigned char>(g_sOsCompNameA[i]) < 32) bPlainName = false;
  if (bPlainName) sBase += "-" + g_sOsCompNameA;

  Log(op, "Sending Diagnostic file to Support Server");
  CStr sResult;
  if (!QzUploadFileToSupportBlock(sServerUrl, sZip, QzEscapeUrlPC(sBase), sResult, op, err, sErr)) {
    sErr = "Cannot send ZIP file with logs: " + sErr;
    return false;
  }
  CStr sServerFile;
  if (!StrLeftEqNoCaseRem(Trimmed(sResult), "filename=", sServerFile)) {
    sErr =
        "Support Server did not accept the ZIP file with logs: Server Said:\n" + Trimmed(sResult);
    return false;
  }
  CStr sUri;
  if (!QzGetCreateTicketUri(sUri, err, sErr)) {
    sErr = "Cannot Create Ticket: " + sErr;
    return false;
  }
  CStr sReply;
  if (!QzSubmitSupportTicket(sServerUrl, sUri, sServerFile, sSubject, sMessage, 0, sReply, op, err,
                             sErr)) {
    sErr = "Cannot Submit Ticket: " + sErr;
    return false;
  }
  CStr sTicketUrl;
  if (!StrLeftEqNoCaseRem(Trimmed(sReply), "url=", sTicketUrl)) {
    sErr = "Support Server says when opening ticket:\n" + Trimmed(sReply);
    return false;
  }
  Log(op, "Creating a ticket in Support System");
  CStr sWhy;
  if (pOpener != nullptr && !pOpener(sTicketUrl, "open", sWhy)) {
    sErr = "Cannot open support URL to send ZIP file with logs: " + sWhy;
    return false;
  }
  return true;
}
