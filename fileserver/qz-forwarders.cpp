// qz-forwarders.cpp: the forwarder election and test of the registration
// node (qz-registration.h).
//
// Election: the mediator lists its official forwarders as a run of Tic
// records; each is sent 32 KiB and timed, and the lowest score wins
// (milliseconds, halved for a forwarder that is not official, so a user's
// own forwarder is preferred unless it is twice as slow). With the test
// switch "ForwFlipTest" successive elections alternate instead. A
// forwarder that fails its test is only logged; the election fails only
// when the list cannot be fetched or read.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "fileserver/qz-registration.h"
#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-client.h"
#include "portable/net/tav-net-interfaces.h"
#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-socket.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-tick.h"
#include "qztp/qz-mediator-conn.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kForwTimeoutSec = 30;
constexpr int kForwRetries = 3;
constexpr int kElectionBodyBytes = 32768;

// The bare address text of a socket address ("" when not IPv4).
CStr AddrText(const QzSockAddr& a) {
  char buf[INET_ADDRSTRLEN] = {0};
  if (a.sa.sa_family != AF_INET || !inet_ntop(AF_INET, &a.in4.sin_addr, buf, sizeof buf))
    return CStr();
  return CStr(buf);
}

}  // namespace

bool operator==(const QmCompToTest& a, const QmCompToTest& b) {
  return a.m_sUserIdA == b.m_sUserIdA && a.m_sCompIdA == b.m_sCompIdA &&
         a.m_bOfficialForwarder == b.m_bOfficialForwarder;
}

CStr QzForwarderTestBody(int nBytes) {
  CStr s;
  for (int i = 0; i < nBytes; ++i) s += static_cast<char>(0x61 + (i % 55));
  return s;
}

bool QzMediatorRegisterServer::GetAndTestForwarders(const QzServAccount& acct,
                                                    const CStr& sCurrentComp, QmCompToTest& elected,
                                                    CStr& sExtAddr, CStr& sIntAddr,
                                                    TavHttpConnection& conn, TavTermErr& err,
                                                    CStr& sErr) {
  elected = QmCompToTest();
  if (ShouldStop()) return false;
  SetStatus(2, QzStage_Upnp, "Testing Official Forwarders...", acct.UserID, "");
  TavHttpConnectoid target;
  QzMediatorConn(target, "official-forwarders", acct.UserID, acct.GetPwd(), true);
  target.SetTimeoutRetries(kForwTimeoutSec, kForwRetries);
  TavHttpTxn txn;
  txn.m_sMethodA = "POST";
  txn.m_reqHeaders.SetOutHeader("verb", "GET");
  txn.m_reqHeaders.SetOutHeader("user", acct.UserID);
  if (!DoTavHttpConnTxnAndClose(txn, target, conn, m_pCallbacks, err, sErr)) {
    sErr = "Getting list of Forwarders: " + sErr;
    return false;
  }
  QztpProduct product;
  QzSetupDefaultProduct(product);
  if (!QzCheckMediatorTag(product, txn, sErr)) {
    err = TavTErr_Failure;
    sErr = "Getting list of Forwarders: " + sErr;
    return false;
  }
  CStr sBody = txn.m_sRecvBodyStrA;
  TavStrStream stream(sBody);
  if (!stream.Open(true, err, sErr)) return false;
  uint32_t nBest = 999000000;
  for (;;) {
    unsigned char ch = 0;
    TavTermErr errPeek;
    CStr sPeek;
    // Blanks and line breaks between records are skipped; the end of the
    // body ends the list.
    bool bEnd = true;
    while (stream.Peek(ch, errPeek, sPeek)) {
      if (ch != ' ' && ch != '\r' && ch != '\n' && ch != '\t') {
        bEnd = false;
        break;
      }
      stream.GetChar(ch, errPeek, sPeek);
    }
    if (bEnd) {
      ++m_nElectionCount;
      return true;
    }
    if (ShouldStop()) return false;
    QmCompToTest rec;
    if (!rec.GetTic(stream, err, sErr)) return false;
    uint32_t t0 = getTickCountInMilliSec();
    TavTermErr errTest;
    CStr sErrTest;
    bool bOk =
        TestAssignedForwarder(rec, kElectionBodyBytes, sExtAddr, sIntAddr, conn, errTest, sErrTest);
    if (ShouldStop()) return false;
    if (!bOk) {
      Log(2, "Tested Forw " + rec.m_sCompIdA + ": ERR: " + sErrTest);
      continue;
    }
    uint32_t nMs = getTickCountInMilliSec() - t0;
    Log(2, CStr().Format("Tested Forw %s at %u msec", rec.m_sCompIdA.GetRawString(), nMs));
    uint32_t nScore = rec.m_bOfficialForwarder ? nMs : (nMs >> 1);
    bool bTake;
    if (g_bForwFlipTest.load() == 1)
      bTake = m_nElectionCount == 0 ? elected.m_sUserIdA.IsEmpty() : rec.m_sCompIdA != sCurrentComp;
    else
      bTake = nScore < nBest;
    if (bTake) {
      elected = rec;
      nBest = nScore;
    }
  }
}

bool QzMediatorRegisterServer::TestAssignedForwarder(const QmCompToTest& forw, int nBytes,
                                                     CStr& sExtAddr, CStr& sIntAddr,
                                                     TavHttpConnection& conn, TavTermErr& err,
                                                     CStr& sErr) {
  TAV_ASSERT_EX(forw.m_bOfficialForwarder || !sExtAddr.IsEmpty(), 0,
                "test_comp.m_bOfficialForwarder || !sMyExtIpAddrA.IsEmpty()", 0);
  bool bSameRouter = !sExtAddr.IsEmpty() && forw.m_sPublicAddrA == sExtAddr;
  TavHttpConnectoid target;
  target.m_sHostA = bSameRouter ? forw.m_sLocalAddrA : forw.m_sPublicAddrA;
  target.m_nPort = bSameRouter ? forw.m_nLocalPort : forw.m_nPublicPort;
  if (target.m_sHostA.IsEmpty() || target.m_nPort == 0) {
    err = TavTErr_Failure;
    sErr = "Connecting to Null Forwarder";
    return false;
  }
  target.m_bSSL = true;
  target.m_sUserIdA = forw.m_sUserIdA;
  target.m_nConnectTimeoutSec = target.m_nSendTimeoutSec = target.m_nRecvTimeoutSec =
      kForwTimeoutSec;
  target.m_bUseProxy = false;
  target.m_sUrlA.Format("https://%s:%d/TestUploadDownload", target.m_sHostA.GetRawString(),
                        target.m_nPort);
  TavHttpTxn txn;
  txn.m_sMethodA = "POST";
  txn.m_sUriA = "/TestUploadDownload";
  txn.m_reqHeaders.SetOutHeader("user", forw.m_sUserIdA);
  txn.m_reqHeaders.SetOutHeader("computer", forw.m_sCompIdA);
  txn.m_sSendBodyStrA = QzForwarderTestBody(nBytes);
  if (ShouldStop()) return false;
  conn.Init();
  if (!TavHttpOpenConn(target, conn, txn, m_pCallbacks, err, sErr)) {
    sErr = "Connecting to Forwarder: " + sErr;
    return false;
  }
  // The local end of the connection is this computer's internal address.
  QzSockAddr local{};
  TavTermErr errName;
  CStr sErrName;
  bool bFailed = false;
  sIntAddr.Empty();
  if (!conn.m_sock.GetSockName(local, errName, sErrName)) {
    Log(1, "Cannot get local IP addr: " + sErrName);
    bFailed = true;
  } else {
    sIntAddr = AddrText(local);
    if (sIntAddr == "127.0.0.1" || sIntAddr == "0.0.0.0") {
      CStr sRoute;
      QzSockAddr peer{};
      peer.in4.sin_family = AF_INET;
      inet_pton(AF_INET, target.m_sHostA.GetRawString(), &peer.in4.sin_addr);
      if (!TavSocketGetBestRoute(&peer.sa, false, sRoute, errName, sErrName)) {
        Log(1, "Cannot get relevant Local IP addr even from routing table: " + sErrName);
        bFailed = true;
      } else if (sRoute.Find(',') >= 0) {
        Log(1,
            "QzGlobalDiscovery: multiple internal IP addresses will use the first one: " + sRoute);
        sRoute = sRoute.Left(sRoute.Find(','));
      }
      Log(1, "Bad internal IP addr " + sIntAddr + " changed to " + sRoute);
      sIntAddr = sRoute;
    }
  }
  if (bFailed || sIntAddr.IsEmpty()) {
    sIntAddr = "-unknown-";
    SetStatus(1, QzStage_Failed, "Cannot get Local IP address, see log for details");
  }
  bool bOk = TavHttpSendReceiveTxn(txn, conn, err, sErr);
  if (bOk && forw.m_bOfficialForwarder) sExtAddr = txn.GetRecvHeader("ipaddr-ext");
  conn.Disconnect(!bOk);
  return bOk;
}
