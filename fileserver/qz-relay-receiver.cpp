// qz-relay-receiver.cpp: the start of a relayed session and its receiver
// thread; see qz-relay-receiver.h.
#include "fileserver/qz-relay-receiver.h"

#include "fileserver/qz-registration.h"
#include "fileserver/qz-udp-receiver.h"

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-browser-tunnel.h"
#include "fileserver/qz-public-links.h"
#include "fileserver/qz-server-sessions.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-txn-entry.h"
#include "filesys/qz-file-sys.h"
#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-server-stats.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

std::atomic<bool> g_bDisconnectFileSystemOnConnectionLoss{true};

namespace {


// The bound of a relayed request body that no handler bounds itself.
constexpr int64_t kOtherBodyBound = 64 * 1024;

void LogTo(ICopyCallbacks* p, int nLevel, const CStr& s) {
  if (p) p->cbLog(eLogLevel(nLevel), s, nullptr);
}

void NoteThread(bool bStart) {
  QzCritSecLock hold(g_server_thread_stats_lock, "QzReceiverSessionServer::ThreadFunc");
  if (bStart) {
    TavServerThreadStats& st = g_server_thread_stats[TavGetCurrThreadId()];
    st.m_sState = "+Forw/Recv+";
    st.m_nRequests++;
  } else {
    g_server_thread_stats.RemoveKey(TavGetCurrThreadId());
  }
}

}  // namespace


QzReceiverSessionServer::QzReceiverSessionServer() : TavServerTreeNode("ReceiverU") {}

QzReceiverSessionServer::~QzReceiverSessionServer() = default;

void QzReceiverSessionServer::StopAll(const CStr& sReason) {
  TavServerTreeNode::StopAll(sReason);
  m_pipe.DisconnectAbort("ReceiverU stop");
}

bool QzReceiverSessionServer::ThreadFunc(TavTermErr& err, CStr& sErr) {
  NoteThread(true);
  bool bContinue = true;
  const bool bOk = FetchAndServe(bContinue, err, sErr);
  if (!bOk) {
    Log(2, "ReceiverSessionServer: EXIT session: " + m_sSessionId + " Err=" + sErr);
    if (err == TavTErr_UserStop && m_pSess->FileSession() != nullptr)
      m_pSess->FileSession()->Empty();
  }
  AfterRelay();
  m_pipe.DisconnectAbort("ReceiverU end");
  NoteThread(false);
  QmDirectOrReceiverSession* pSess = m_pSess;
  m_pSess = nullptr;
  pSess->BusyCount.fetch_sub(1, std::memory_order_acq_rel);  // the thread's count
  return bOk;
}

// What the end of the relay does to the session's file system.
void QzReceiverSessionServer::AfterRelay() {
  QmDirectOrReceiverSession& sess = *m_pSess;
  QzCritSecLock hold(sess.SessionLock, "QzReceiverSessionServer::ThreadFunc");
  QzFileServerSession* pFile = sess.FileSession();
  const char* pszLine = "Receiver: Disconnect On Exit";
  if (pFile == nullptr || pFile->m_pFS == nullptr)
    pszLine = "Receiver: Nothing to Disconnect: no FS";
  else if (!g_bDisconnectFileSystemOnConnectionLoss.load())
    pszLine = "Receiver: No Disconnect On Exit: !g_bDisconnectFileSystemOnConnectionLoss";
  else if (pFile->m_nWorking.load() != 0)
    pszLine = "Receiver: Cannot Disconnect Session: it is still ComputingResponse";
  else if (pFile->m_bSnapshotVerb)
    pszLine = "Receiver: Cannot Disconnect Session: it holds Snapshot";
  else if (sess.BusyCount.load() >= 2)
    pszLine = "Receiver: No Disconnect On Exit: Session Busy";
  else if (pFile->m_pFS->IsMonitoring())
    pszLine = "Cannot Disconnect Session: it is File Monitoring";
  Log(2, pszLine);
  if (std::string(pszLine) == "Receiver: Disconnect On Exit") pFile->FreeFS();
  sess.ReceiverRunning = false;
}

bool QzReceiverSessionServer::FetchAndServe(bool& bContinue, TavTermErr& err, CStr& sErr) {
  bContinue = true;
  bool bSsl = false;
  {
    QzCritSecLock hold(m_pSess->SessionLock, "FetchAndServe");
    bSsl = m_pSess->RelaySsl;
  }
  Log(2, CStr().Format("FetchAndServe %s forw=%s:%d(%s:%d)", m_sSessionId.GetRawString(),
                       m_sForwAddr.GetRawString(), static_cast<int>(m_nForwPort),
                       m_sForwLocalAddr.GetRawString(), static_cast<int>(m_nForwLocalPort)));
  TavHttpConnectoid target;
  const bool bBehindOurRouter = !m_sForwAddr.IsEmpty() && m_sForwAddr == QzGetMyExtIpAddr();
  target.m_sHostA = bBehindOurRouter ? m_sForwLocalAddr : m_sForwAddr;
  target.m_nPort = bBehindOurRouter ? m_nForwLocalPort : m_nForwPort;
  target.m_bSSL = bSsl;
  target.m_sUserIdA = m_sUserId;
  target.m_bUseProxy = false;
  if (!m_pipe.ConnectHttp(target, GetCallbacks(), err, sErr)) {
    sErr = "Receiver Connect: " + sErr;
    m_pipe.DisconnectAbort("connect failed");
    return false;
  }
  TavHttpTxn start;
  start.m_sMethodA = "POST";
  start.m_sUriA = "/PipeServerStart";
  start.m_reqHeaders.SetOutHeader("user", m_sUserId);
  start.m_reqHeaders.SetOutHeader("computer", m_sCompId);
  start.m_reqHeaders.SetOutHeader("ticket", "x");
  start.m_reqHeaders.SetOutHeader("x-tav-session", m_sSessionId);
  if (!TavHttpSendReceiveTxn(start, m_pipe, err, sErr)) {
    sErr = "Receiver Send PipeServerStart: " + sErr;
    return false;
  }
  QzServAuthSession auth;
  while (bContinue) {
    TavHttpServerTxn txn;
    bool bEnd = false;
    if (!txn.ReceiveRequest(m_pipe.m_sock, nullptr, bEnd, err, sErr)) {
      sErr = "Initial ReceiveRequest: " + sErr;
      return false;
    }
    if (bEnd) {
      err = TavTErr_Network;
      sErr = "Initial ReceiveRequest: EOF before Disconnect";
      return false;
    }
    bool bGoOn = true;
    const bool bOk = ServeOne(txn, auth, bGoOn, err, sErr);
    if (!bGoOn) return bOk;
  }
  return true;
}

// One relayed request; `bGoOn` false ends the relay with the result.
bool QzReceiverSessionServer::ServeOne(TavHttpServerTxn& txn, QzServAuthSession& auth,
                                       bool& bGoOn, TavTermErr& err, CStr& sErr) {
  vSocket& sock = m_pipe.m_sock;
  QzServerProgress* pProgress = GetRoot() ? &GetRoot()->m_progress : nullptr;
  const bool bPost = txn.m_sMethodA.CompareNoCase("POST") == 0;
  if (!bPost) {
    // No handler below bounds these bodies: no length, or past the bound,
    // and the relay ends after the refusal.
    const char* pszWhy = nullptr;
    int nStatus = 0;
    if (txn.m_nRecvContentLength == -2) {
      nStatus = 411;
      pszWhy = "relayed request bodies need a Content-Length";
    } else if (txn.m_nRecvContentLength > kOtherBodyBound) {
      nStatus = 413;
      pszWhy = "relayed request body too large";
    }
    if (pszWhy != nullptr) {
      txn.m_bCloseAfterResponse = true;
      txn.m_bRecvBodyDone = true;
      bGoOn = false;
      err = TavTErr_Closing;
      txn.SendRespError(nStatus, pszWhy, sock, err, sErr);
      sErr = pszWhy;
      return false;
    }
    if (!txn.ReadBodyToMemory(sock, err, sErr)) {
      sErr = "Receiving: Reading Body: " + sErr;
      bGoOn = false;
      return false;
    }
  }
  // The browser tunnel reads the target as the browser sent it, POST too.
  if (QzIsWebUiPath(txn.m_sUriA)) {
    CRefCountingPtr<QmDirectOrReceiverSession> spBrowser;
    if (QzProcessWebUiTunnel(txn, m_sSessionId, spBrowser, sock, auth, pProgress, err, sErr)) {
      // A body left unread in the pipe would be taken for the next request.
      if (!txn.m_bRecvBodyDone && txn.m_nRecvContentLength != 0) {
        bGoOn = false;
        sErr = "Receiver: browser request answered with its body unread";
        return false;
      }
      return true;
    }
    if (!sock.IsSockConnected()) {
      bGoOn = false;
      return false;
    }
    Log(1, "=== WebUI ERROR Html: " + sErr + "\n");
    bGoOn = false;
    const CStr sShown = sErr;
    return txn.SendRespErrorWithHtmlA(200, sShown, sock, err, sErr);
  }
  QzGetNormalizeUrlVerb(txn);
  if (bPost && !txn.m_sVerbA.IsEmpty()) {
    CRefCountingPtr<QmDirectOrReceiverSession> spSession = m_pSess;
    if (QzProcessOneQztpTxn(txn, sock, spSession, auth, pProgress, err, sErr)) {
      // A refusal that leaves the body unread in the pipe ends the relay,
      // as it ends a direct connection.
      if (txn.m_bCloseAfterResponse) {
        bGoOn = false;
        sErr = "Receiver: request refused with its body unread";
        return false;
      }
      return true;
    }
    sErr = "Receiver Session Start Error: " + sErr;
    bGoOn = false;
    return false;
  }
  if (StrLeftEqNoCase(txn.m_sUriA, "/link")) {
    if (QzProcessLinksTxn(txn, sock, pProgress, err, sErr)) return true;
    if (!sock.IsSockConnected()) {
      Log(1, "=== PubLink ERROR NoRet: " + sErr + "\n");
      return true;
    }
    Log(1, "=== PubLink ERROR Html: " + sErr + "\n");
    bGoOn = false;
    const CStr sShown = sErr;
    return txn.SendRespErrorWithHtmlA(200, sShown, sock, err, sErr);
  }
  sErr = "FetchAndServe: Bad Verb: " + txn.m_sUriA;
  bGoOn = false;
  return false;
}

bool QzStartReceiverThread(const QmArrangeConnectComputer& arr, TavServerTreeNode* pParent,
                           const CStr& sServerUserId, const CStr& sCompId, bool& bStarted,
                           TavTermErr& err, CStr& sErr) {
  bStarted = false;
  ICopyCallbacks* pLog = pParent ? pParent->GetCallbacks() : nullptr;
  LogTo(pLog, 2, "QzStartReceiverThread: SessionId=" + arr.m_sSessionIdA);
  CRefCountingPtr<QmDirectOrReceiverUser> spUser = QzFindServerUser(sServerUserId);
  if (!spUser) {
    err = TavTErr_Failure;
    sErr = "User not here: " + sServerUserId;
    return false;
  }
  bool bCreated = false;
  QzSessionUse use(QzFindOrCreateServerSession(*spUser, arr.m_sSessionIdA, bCreated, pLog));
  QmDirectOrReceiverSession& sess = *use;
  QzCritSecLock hold(sess.SessionLock, "QzStartReceiverThread");
  sess.PeerAddress = arr.m_sRequesterExtIpA.IsEmpty() ? CStr("unknown") : arr.m_sRequesterExtIpA;
  sess.ClientUser = arr.m_sRequesterUserIdA;
  if (bCreated) {
    sess.Fresh = true;
  } else {
    sess.Fresh = false;
    if (sess.ReceiverRunning && sess.RelayAttempt >= arr.m_nAttempt) return true;
  }
  if (sess.ReceiverRunning) {
    LogTo(pLog, 2, CStr().Format("Session %s ReStarting on Receiver: %s:%d(%s:%d) ssl=%d->%d att=%d->%d",
                                 arr.m_sSessionIdA.GetRawString(), arr.m_sForwExtIpA.GetRawString(),
                                 arr.m_nForwExtPort, arr.m_sForwLocalIpA.GetRawString(),
                                 arr.m_nForwLocalPort, sess.RelaySsl ? 1 : 0, arr.m_bSSL ? 1 : 0,
                                 sess.RelayAttempt, arr.m_nAttempt));
  } else {
    LogTo(pLog, 2, CStr().Format("Session %s:%d Starting on Receiver: forw=%s:%d(%s:%d) att=%d",
                                 arr.m_sSessionIdA.GetRawString(), arr.m_bSSL ? 1 : 0,
                                 arr.m_sForwExtIpA.GetRawString(), arr.m_nForwExtPort,
                                 arr.m_sForwLocalIpA.GetRawString(), arr.m_nForwLocalPort,
                                 arr.m_nAttempt));
  }
  QzServAccount acct;
  CStr sWhy;
  if (!g_server.GetUser(sServerUserId, acct, sWhy)) {
    err = TavTErr_Failure;
    sErr = sWhy;
    return false;
  }
  sess.LastActivity = CTime::GetCurrentTime().GetTime();
  sess.ReceiverRunning = true;
  sess.RelayAttempt = arr.m_nAttempt;
  sess.RelaySsl = arr.m_bSSL;
  auto* pNode = new QzReceiverSessionServer();
  pNode->m_account = acct;
  pNode->m_sUserId = sServerUserId;
  pNode->m_sCompId = sCompId;
  pNode->m_sSessionId = arr.m_sSessionIdA;
  pNode->m_sForwUserId = arr.m_sForwUserIdA;
  pNode->m_sForwCompId = arr.m_sForwCompIdA;
  pNode->m_sForwAddr = arr.m_sForwExtIpA;
  pNode->m_nForwPort = arr.m_nForwExtPort;
  pNode->m_sForwLocalAddr = arr.m_sForwLocalIpA;
  pNode->m_nForwLocalPort = arr.m_nForwLocalPort;
  pNode->m_pSess = use.Get();
  LogTo(pLog, 2, CStr().Format("Start new session thread %s forw_addr=%s:%d(%s:%d) forw_comp=%s.%s",
                               arr.m_sSessionIdA.GetRawString(), arr.m_sForwExtIpA.GetRawString(),
                               arr.m_nForwExtPort, arr.m_sForwLocalIpA.GetRawString(),
                               arr.m_nForwLocalPort, arr.m_sForwUserIdA.GetRawString(),
                               arr.m_sForwCompIdA.GetRawString()));
  sess.BusyCount.fetch_add(1, std::memory_order_acq_rel);  // the thread's, lowered at its end
  pParent->AddServer(pNode);
  if (!pNode->StartThread(err, sErr)) {
    sess.BusyCount.fetch_sub(1, std::memory_order_acq_rel);
    sess.ReceiverRunning = false;
    pNode->RemoveServer();
    delete pNode;
    sErr = "Cannot Start Receiver worker thread: " + sErr;
    return false;
  }
  bStarted = true;
  return true;
}

// A pick-up announced to a user's UDP receiver starts the relay under that
// receiver, for its user and computer.
namespace {

bool StartForUdpReceiver(QmArrangeConnectComputer& arranged, QzUdpReceiverMainServer* pReceiver,
                         bool& bStarted, TavTermErr& err, CStr& sErr) {
  return QzStartReceiverThread(arranged, pReceiver, pReceiver->GetUserId(),
                               pReceiver->GetComputerId(), bStarted, err, sErr);
}

// Installed when the file server is linked, before any receiver runs.
struct CInstallUdpStart {
  CInstallUdpStart() { g_pQzStartReceiverThread = &StartForUdpReceiver; }
} g_installUdpStart;

}  // namespace
