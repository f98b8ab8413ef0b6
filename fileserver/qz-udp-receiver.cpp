// qz-udp-receiver.cpp: the UDP receiver's loop, datagrams and pick-ups;
// see qz-udp-receiver.h.
#include "fileserver/qz-udp-receiver.h"

#include <ctime>

#include "fileserver/qz-registration.h"
#include "fileserver/qz-server-sessions.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "portable/http/tav-http-client.h"
#include "portable/http/tav-http-recv-headers.h"
#include "portable/net/tav-resolve.h"
#include "portable/sys/tav-time.h"
#include "qztp/qz-mediator-account.h"

using CStr = TAV::CStringT<char>;

// Runs one user's talk with its forwarder on a single thread. ThreadFunc restarts the UdpReceiver
// loop after a failure. Each pass copies the user data, switches targets if the forwarder differs,
// pings when due, waits for one datagram and, once replies are overdue, turns to TcpPickup. Both
// pick-up paths meet in StartSession, which checks the arranged record before it calls the
// installed hook. The loop keeps its targets on its own stack, while the reply time, the socket
// and the HTTP connection are members and outlive a restart of the loop.
std::atomic<QzStartReceiverThreadFn> g_pQzStartReceiverThread{nullptr};

namespace {

// TcpPickup runs on the receiver's own thread, so pings and datagrams wait while a request is in
// progress.
constexpr int kPickupTimeoutSec = 40;

}  // namespace

bool QzIsPickupForForwarder(const QmArrangeConnectComputer& a, const QmCompToTest& forw,
                            const CStr& sMyExtAddr) {
  // The empty test comes first: with no forwarder assigned, a record that also names none would
  // otherwise compare equal.
  if (forw.m_sCompIdA.IsEmpty() || a.m_sForwCompIdA != forw.m_sCompIdA) return false;
  if (a.m_sForwExtIpA != forw.m_sPublicAddrA) return false;
  // The relay receiver goes to the local pair behind one router, else to
  // the public one: whichever it uses must be the forwarder's.
  if (!sMyExtAddr.IsEmpty() && a.m_sForwExtIpA == sMyExtAddr)
    return a.m_sForwLocalIpA == forw.m_sLocalAddrA && a.m_nForwLocalPort == forw.m_nLocalPort;
  // Also decides when our external address is unknown: an empty sMyExtAddr skips the local branch
  // above.
  return a.m_nForwExtPort == forw.m_nPublicPort;
}

QzUdpReceiverMainServer::QzUdpReceiverMainServer(const CStr& sUserId)
    : TavServerTreeNode("UDP Receiver " + sUserId), m_sUserId(sUserId) {}

QzUdpReceiverMainServer::~QzUdpReceiverMainServer() {
  // The user record must never point at a receiver that went.
  QzCritSecLock lock(g_file_server_users_lock, "QzUdpReceiverMainServer::~");
  // The reference keeps the user record alive while its pointer is examined.
  CRefCountingPtr<QmDirectOrReceiverUser> spUser;
  // The comparison with this leaves the pointer alone when the record already holds another
  // receiver. GetUserId takes m_lock inside the users lock, so code that holds m_lock must not go
  // on to take the users lock.
  if (g_file_server_users.Lookup(GetUserId(), spUser) && spUser && spUser->UdpReceiver == this)
    spUser->UdpReceiver = nullptr;
}

void QzUdpReceiverMainServer::SetUserData(const CStr& sUserId, const CStr& sPassword,
                                          const CStr& sCompId, const QmCompToTest& forw) {
  // One lock covers all four fields, so the loop never copies a new user together with the old
  // forwarder.
  std::lock_guard<std::mutex> hold(m_lock);
  m_sUserId = sUserId;
  m_sPassword = sPassword;
  m_sCompId = sCompId;
  m_forw = forw;
}

void QzUdpReceiverMainServer::GetUserData(CStr& sUserId, CStr& sPassword, CStr& sCompId,
                                          QmCompToTest& forw) const {
  std::lock_guard<std::mutex> hold(m_lock);
  sUserId = m_sUserId;
  sPassword = m_sPassword;
  sCompId = m_sCompId;
  forw = m_forw;
}

CStr QzUdpReceiverMainServer::GetUserId() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_sUserId;
}

CStr QzUdpReceiverMainServer::GetComputerId() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_sCompId;
}

// Without callbacks the answer is false. The error details are dropped, because callers only need
// to know whether to leave.
bool QzUdpReceiverMainServer::StopAsked() {
  TavTermErr err;
  CStr sErr;
  return m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr);
}

void QzUdpReceiverMainServer::StopAll(const CStr& sReason) {
  m_udp.Disconnect();
  m_conn.DisconnectAbort(sReason.GetRawString());
  TavServerTreeNode::StopAll(sReason);
}

bool QzUdpReceiverMainServer::ThreadFunc(TavTermErr& err, CStr& sErr) {
  for (;;) {
    // True means a stop was asked; only false, a failure, leads on to the wait and another run.
    if (UdpReceiver(err, sErr)) break;
    // A stop can arrive while the loop is failing, so it is tested before the failure is logged
    // and waited on.
    if (StopAsked()) break;
    Log(1, "UDP Receiver Err: " + sErr);
    m_udp.Close();
    if (!WaitCheckStop(m_nRestartWaitSec, err, sErr)) break;
  }
  m_udp.Close();
  return true;
}

// Leaves the old forwarder, then rebuilds the targets from nothing. It runs on the receiver
// thread, which is why it may use m_conn and m_udp directly.
void QzUdpReceiverMainServer::ChangeForwarder(CTargets& t, const QmCompToTest& newForw) {
  Log(2, "Changing Assigned Forwarder from " + t.forw.m_sCompIdA + " to " + newForw.m_sCompIdA);
  CStr sUser, sPwd, sComp;
  QmCompToTest ignored;
  // The copy's forwarder is ignored: it may already be newer than the one this call was given, and
  // the next pass will compare again.
  GetUserData(sUser, sPwd, sComp, ignored);
  if (!t.forw.m_sCompIdA.IsEmpty()) {
    TavTermErr err;
    CStr sErr;
    CStr sHost;
    int32_t nPort = 0;
    QzForwarderTcpAddr(t.forw, sHost, nPort);
    // A failure here is only logged; an old forwarder that cannot be reached must not hold up the
    // change.
    if (!TavUnregisterServerFrForw(sUser, sComp, sHost, nPort, m_conn, m_pCallbacks, err, sErr))
      Log(2, "Cannot UnRegister from Forwarder: " + sErr);
  }
  t = CTargets();
  t.forw = newForw;
  // The loop sees the closed socket and creates a new one before it pings the new forwarder.
  m_udp.Close();
  QzForwarderTcpAddr(newForw, t.sTcpHost, t.nTcpPort);
  if (newForw.m_bOfficialForwarder) {
    TavTextList addrs;
    TavTermErr err;
    CStr sErr;
    if (!TavResolveIpName(newForw.m_sPublicAddrA, kQzOfficialForwUdpPort, false, false, 0, addrs,
                          m_pCallbacks, err, sErr))
      Log(1, "Cannot get IP addr of Assigned Forwarder: " + sErr);
    // The resolved address is stored, not the name, because HandleDatagram compares it as text
    // with the sender's address.
    if (!addrs.IsEmpty()) t.sUdpHost = addrs[0];
    t.nUdpPort = kQzOfficialForwUdpPort;
    return;
  }
  // Datagrams go to the host that TCP reaches it at (its local address
  // when it sits behind our own router).
  t.sUdpHost = t.sTcpHost;
  // A port of 0 means no UDP: the loop then sends no pings and relies on TCP pick-ups.
  t.nUdpPort = newForw.m_nCarriedU;
}

bool QzUdpReceiverMainServer::UdpReceiver(TavTermErr& err, CStr& sErr) {
  Log(0, "UDP Receiver Started");
  CTargets t;
  time_t tLastTcpPickup = 0;
  bool bPingNow = false;
  for (;;) {
    if (StopAsked()) return true;
    CStr sUser, sPwd, sComp;
    QmCompToTest forw;
    GetUserData(sUser, sPwd, sComp, forw);
    if (!(forw == t.forw)) ChangeForwarder(t, forw);
    if (!m_udp.IsOpen() && !m_udp.Create(m_pCallbacks, err, sErr)) return false;
    time_t nNow = time(nullptr);
    // With the default timers, a reply 50 s ago gives an interval of 40 s; a reply 130 s ago, or
    // none yet, gives 20 s.
    int nInterval =
        m_tLastReply != 0 && nNow - m_tLastReply < m_nSilentSec ? m_nPingSec : m_nPingSilentSec;
    if (bPingNow || nNow - m_tLastPing >= nInterval) {
      // Stamped before the send, so a failed ping is tried again after the interval and not on
      // each pass.
      m_tLastPing = nNow;
      if (t.nUdpPort != 0) {
        ++m_nSeq;
        CStr sPing;
        // The slmb value is the age of the last reply in seconds: 35 if it came 35 s ago, -1 if
        // there was none.
        sPing.Format("MEDPING\r\nuser: %s\r\ncomp: %s\r\nseq: %d\r\nslmb: %d", sUser.GetRawString(),
                     sComp.GetRawString(), m_nSeq,
                     m_tLastReply == 0 ? -1 : static_cast<int>(nNow - m_tLastReply));
        TavTermErr errSend;
        CStr sErrSend;
        if (!m_udp.SendTo(t.sUdpHost, t.nUdpPort, sPing, errSend, sErrSend))
          Log(1, "UDP err: send: " + sErrSend);
        else
          ++m_nPingsSent;
        m_nLocalUdpPort = m_udp.GetLocalPort();
      }
    }
    CStr sData, sFrom;
    int nFromPort = 0;
    if (t.nUdpPort == 0) {
      // Takes the place of the receive wait, so that a pass without a UDP port does not spin.
      QzSleepSec(1, false);
    } else {
      TavTermErr errRecv;
      CStr sErrRecv;
      if (!m_udp.RecvFrom(m_nRecvWaitSec, kQzUdpMaxDatagram, sData, sFrom, nFromPort, errRecv,
                          sErrRecv)) {
        // Kind 12 keeps the socket and counts as an empty receive. Any other kind closes it, so
        // the next pass makes a new one, and the sleep further down paces these attempts.
        if (errRecv != static_cast<TavErrType>(12)) {
          m_udp.Close();
          Log(1, "UDP err: recv: err=" + sErrRecv);
        }
        if (StopAsked()) return true;
        if (errRecv != static_cast<TavErrType>(12)) QzSleepSec(2, false);
        sData.Empty();
      }
    }
    if (StopAsked()) return true;
    // A ping asked for by the previous pass was handled above, so the request is cleared here or
    // it would repeat on every pass.
    if (sData.IsEmpty())
      bPingNow = false;
    else
      HandleDatagram(t, sData, sFrom, nFromPort, bPingNow, time(nullptr));
    if (StopAsked()) return true;
    nNow = time(nullptr);
    // With the default 120 s, a reply 119 s ago still counts as recent and one 120 s ago as
    // silence. Before the first reply the receiver is silent by definition, so pick-ups by TCP
    // begin in the first pass that gets here.
    bool bSilent = m_tLastReply == 0 || nNow - m_tLastReply >= m_nSilentSec;
    if (bSilent && nNow - tLastTcpPickup >= m_nTcpPickupSec) {
      // Taken before the request, so the time a slow pick-up needs counts towards the gap.
      tLastTcpPickup = nNow;
      TcpPickup(t);
    }
  }
}

void QzUdpReceiverMainServer::HandleDatagram(const CTargets& t, const CStr& sData,
                                             const CStr& sFrom, int nFromPort, bool& bPingNow,
                                             time_t nNow) {
  // Only the assigned forwarder speaks to this receiver.
  if (t.sUdpHost.IsEmpty() || sFrom != t.sUdpHost) {
    ++m_nIgnored;
    Log(1, CStr().Format("UDP err: datagram from %s:%d ignored: not the assigned forwarder",
                         sFrom.GetRawString(), nFromPort));
    bPingNow = false;
    return;
  }
  CStr sFirst;
  CTavHttpHeaders headers;
  int64_t nLen = 0;
  TavTermErr err;
  CStr sErr;
  if (!vHttpParseStringHeaders(sData, sFirst, headers, nLen, err, sErr)) {
    Log(1, "UDP err: parse: " + sErr);
    bPingNow = false;
    return;
  }
  Log(3, CStr().Format("UDP recd from %s:%d", sFrom.GetRawString(), nFromPort));
  if (sFirst == "MEDBACK") {
    // Must be read before m_tLastReply is set on the next line; afterwards the first reply could
    // not be told from later ones.
    bPingNow = m_tLastReply == 0;
    m_tLastReply = nNow;
    ++m_nMedBacks;
    return;
  }
  bPingNow = false;
  if (sFirst == "PICKUPSESSION") {
    UdpPickup(t, headers.GetInHeader("to"), sFrom, nFromPort);
    return;
  }
  Log(1, "UDP err: Bad first line: " + sFirst);
}

bool QzUdpReceiverMainServer::StartSession(const CTargets& t, QmArrangeConnectComputer& arranged,
                                           bool& bStarted, TavTermErr& err, CStr& sErr) {
  bStarted = false;
  // Checked ahead of the hook for UDP and TCP alike, so a refused record never reaches the relay
  // receiver.
  if (!QzIsPickupForForwarder(arranged, t.forw, QzGetMyExtIpAddr())) {
    ++m_nIgnored;
    err = TavTErr_Failure;
    sErr =
        "pick-up names another forwarder than the assigned one (" + arranged.m_sForwCompIdA + ")";
    return false;
  }
  // Loaded once, so the pointer tested is the pointer called even if the hook is replaced
  // meanwhile.
  QzStartReceiverThreadFn pfn = g_pQzStartReceiverThread.load();
  ++m_nPickups;
  if (!pfn) {
    err = TavTErr_Failure;
    sErr = "relay receiver not available";
    return false;
  }
  return pfn(arranged, this, bStarted, err, sErr);
}

void QzUdpReceiverMainServer::UdpPickup(const CTargets& t, const CStr& sTo, const CStr& sFrom,
                                        int nFromPort) {
  QmArrangeConnectComputer arranged;
  TavTermErr err;
  CStr sErr;
  // A record that cannot be parsed gets a log line but no answer.
  if (!arranged.FromTic(sTo, err, sErr)) {
    Log(1, "UDP err: parse to-comp: " + sTo);
    return;
  }
  bool bStarted = false;
  // The record goes back exactly as received. The answer is sent whether the session was started,
  // was already running or failed; only a failure adds an error line.
  CStr sAnswer = "PICKUPSESSACK\r\nto: " + sTo;
  if (!StartSession(t, arranged, bStarted, err, sErr)) {
    sErr = "Cannot Start Session after UDP Pickup: " + sErr;
    Log(1, sErr);
    CStr sLine = sErr;
    // CR LF separates the lines of the answer, so a break inside the reason would begin a new
    // line: "a", CR, LF, "b" becomes "a__b".
    sLine.Replace("\r", "_");
    sLine.Replace("\n", "_");
    sAnswer += "\r\nerror: " + sLine;
  }
  if (!m_udp.SendTo(sFrom, nFromPort, sAnswer, err, sErr))
    Log(1, "UDP err: send PICKUPSESSACK: " + sErr);
}

void QzUdpReceiverMainServer::TcpPickup(const CTargets& t) {
  Log(2, "Performing PickupSessions from Assigned Forwarder " + t.sTcpHost);
  ++m_nTcpPickups;
  CStr sUser, sPwd, sComp;
  QmCompToTest ignored;
  GetUserData(sUser, sPwd, sComp, ignored);
  TavHttpConnectoid target;
  target.m_sHostA = t.sTcpHost;
  target.m_nPort = t.nTcpPort;
  target.m_bSSL = true;
  target.m_sUserIdA = sUser;
  target.m_sPasswordA = sPwd;
  target.m_bUseProxy = false;
  target.SetTimeoutRetries(kPickupTimeoutSec, 1);
  target.m_sUrlA.Format("https://%s:%d/PickupSessions", t.sTcpHost.GetRawString(), t.nTcpPort);
  TavTermErr err;
  CStr sErr;
  TavHttpTxn txn;
  txn.m_sMethodA = "POST";
  txn.m_reqHeaders.SetOutHeader("user", sUser);
  txn.m_reqHeaders.SetOutHeader("computer", sComp);
  txn.m_reqHeaders.SetOutHeader("ticket", "x");
  m_conn.Init();
  // Without an address there is nothing to ask; RegisterNow is set just as for a forwarder that
  // cannot be reached.
  if (t.sTcpHost.IsEmpty() || t.nTcpPort == 0) {
    Log(1, "Cannot Connect to Assigned Forwarder, Accelerate: no forwarder assigned");
    g_server.RegisterNow = true;
    return;
  }
  if (!TavHttpOpenConn(target, m_conn, txn, m_pCallbacks, err, sErr)) {
    Log(1, "Cannot Connect to Assigned Forwarder, Accelerate: " + sErr);
    g_server.RegisterNow = true;
    return;
  }
  if (!TavHttpSendReceiveTxn(txn, m_conn, err, sErr)) {
    Log(1, "Cannot PickupSessions from Assigned Forwarder, Accelerate: " + sErr);
    g_server.RegisterNow = true;
    m_conn.Disconnect(true);
    return;
  }
  CTavHttpHeaders replies = txn.m_respHeaders;
  // Sessions are numbered from 1 and the first missing number ends the list, whereas a session
  // without its "to" value is merely skipped.
  for (int i = 1;; ++i) {
    CStr sSession = replies.GetInHeader(CStr().Format("session-%d", i));
    if (sSession.IsEmpty()) break;
    CStr sTo = replies.GetInHeader(CStr().Format("to-%d", i));
    if (sTo.IsEmpty()) continue;
    QmArrangeConnectComputer arranged;
    if (!arranged.FromTic(sTo, err, sErr)) Log(1, "UDP err: parse to-comp: " + sTo);
    bool bStarted = false;
    CStr sStartErr;
    bool bOk = StartSession(t, arranged, bStarted, err, sStartErr);
    if (!bOk) Log(1, "Cannot Start Session after TCP pickup: " + sStartErr);
    // A session that was already running is not acknowledged. A new start is, and so is a failed
    // one, with the reason in the "error" header.
    if (bOk && !bStarted) continue;
    TavHttpTxn ack;
    ack.m_sMethodA = "POST";
    ack.m_sUriA = "/PickupSessAck";
    ack.m_reqHeaders.SetOutHeader("user", sUser);
    ack.m_reqHeaders.SetOutHeader("computer", sComp);
    ack.m_reqHeaders.SetOutHeader("ticket", "x");
    ack.m_reqHeaders.SetOutHeader("x-tav-session", sSession);
    if (!bOk) ack.m_reqHeaders.SetOutHeader("error", sStartErr);
    ack.m_sSendBodyStrA = sTo;
    if (!TavHttpSendReceiveTxn(ack, m_conn, err, sErr)) {
      Log(1, "Cannot PickupSessions from Assigned Forwarder, Accelerate: " + sErr);
      g_server.RegisterNow = true;
      // The connection has failed, so the remaining sessions are neither started nor acknowledged
      // in this round.
      break;
    }
  }
  m_conn.Disconnect(false);
}
