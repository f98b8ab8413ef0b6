// Covers the relayed road end to end: the daemon as a process on a
// temporary profile registers with the mediator and forwarder stand-ins;
// its direct port is refused (a fault proxy that stops listening is what
// the mediator lists), so our file-system client resolves the computer,
// arranges a relay and starts its pipe at the forwarder; the forwarder
// tells the daemon (a UDP "PICKUPSESSION", or a "/PickupSessions" entry
// when the daemon hears no "MEDBACK"), the daemon's relay receiver connects
// back with "/PipeServerStart", and the forwarder splices the two. The
// client then lists the share and reads a file through the relay. A
// "NewCloneSession" whose relay receiver cannot start (the daemon's threads
// capped) is answered 500 with the reason.
#include <gtest/gtest.h>

#include <string>

#include "backends/qzsp/qzsp-file-sys.h"
#include "filesys/qz-account-info.h"
#include "programs/zemo-server/tests/zm-registration-test-util.h"
#include "qztp/qztp-cache.h"
#include "qztp/qztp-transport.h"
#include "testsupport/fault-proxy.h"
#include "testsupport/thread-cap.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

class ZemoRelay : public ZemoRegisteredServer {
 protected:
  void SetUp() override {
    ZemoRegisteredServer::SetUp();
    // The client of this process: its own computer id and an empty
    // connection cache, resolving through the mediator stand-in.
    g_QzAcct_conn.CompId = "laptop1";
    {
      QzCritSecLock lock(g_QztpCache_cs, "test");
      g_QztpCache.Empty();
      g_QztpCache.m_sPathA.Empty();
      g_QztpCache.m_bNoSave = true;
    }
    mkdir(m_dir.File("client").c_str(), 0700);
    QztpTransport::m_sProfileFolder = C(m_dir.File("client"));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr))
        << S(sErr);
  }
  void TearDown() override {
    QztpTransport::Cleanup();
    QzResetProductMediators();
    m_proxy.Stop();
    ZemoRegisteredServer::TearDown();
  }
  static CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

  // Starts the daemon, waits for its registration with the forwarder, then
  // lists it to clients at a refused direct port (the mediator's record of
  // it replaced: a later registration would list the real port again, and
  // the next one is minutes away).
  void StartRegistered(CDaemon& d) {
    StartServer(d);
    ASSERT_TRUE(Eventually([&] { return m_disco.Registrations("alice") >= 1; })) << d.Out();
    ASSERT_TRUE(Eventually([&] { return m_reg.m_nRegisters.load() >= 1; })) << d.Out();
    ASSERT_TRUE(m_proxy.Start(m_nPort));
    m_proxy.Refuse(EFaultRefuse::kStopListening);
    CStandinComputer c;
    c.sUser = "alice";
    c.sComp = "server1";
    c.sExtIp = m_med.m_sRequesterExtIp;
    c.nExtPort = m_proxy.Port();
    c.sIntlIp = "127.0.0.1";
    c.nIntlPort = m_proxy.Port();
    c.sForwUser = S(m_rec.m_sUserIdA);
    c.sForwComp = S(m_rec.m_sCompIdA);
    c.sForwExtIp = m_med.m_sRequesterExtIp;
    c.nForwExtPort = 1;
    c.sForwLocalIp = "127.0.0.1";
    c.nForwLocalPort = m_forw.Port();
    m_med.AddComputer(c);
  }
  // Lists the share and reads its file through "server1.alice.zemo".
  void ListAndRead(CDaemon& d) {
    QzFolderCoords coords;
    coords.conn.m_sUrlA = "qztps://server1.alice.zemo/";
    coords.conn.m_sUserIdA = "alice";
    coords.conn.SetPwd("alice-pw");
    coords.conn.m_nonper.m_nReconnectSeconds = 60;
    QzspFileSys fs;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(fs.ConnectFS(coords, nullptr, err, sErr)) << S(sErr) << "\n" << d.Out();
    TAV::CTavList<CFileInfo> entries;
    ASSERT_TRUE(fs.ListDir("/share", false, entries, err, sErr)) << S(sErr);
    bool bFound = false;
    for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;)
      if (S(entries.GetNext(pos).sNameA) == "hello.txt") bFound = true;
    EXPECT_TRUE(bFound);
    CFileInfo info;
    ASSERT_TRUE(fs.OpenFile(7, "/share/hello.txt", 8, info, err, sErr)) << S(sErr);
    uint8_t buf[256] = {0};
    uint32_t nRead = 0;
    ASSERT_TRUE(fs.ReadBufPosn(7, 0, buf, sizeof buf, nRead, err, sErr)) << S(sErr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), nRead), "hello from the share");
    EXPECT_TRUE(fs.CloseFile(7, err, sErr)) << S(sErr);
    EXPECT_EQ(m_proxy.Counts().nUpstream, 0) << "nothing came through the direct port";
  }

  CFaultProxy m_proxy;
};

TEST_F(ZemoRelay, ListsAndReadsThroughTheForwarderPickedUpByUdp) {
  Configure(false);
  CDaemon d;
  StartRegistered(d);
  ASSERT_TRUE(Eventually([&] { return m_reg.m_nPings.load() >= 1; })) << d.Out();
  m_forw.PairWithServer(
      [this](const std::string& sSession) { return m_reg.SendPickup(Arranged(sSession, m_rec)); });
  ListAndRead(d);
  EXPECT_EQ(m_forw.m_nPaired.load(), 1) << d.Out();
  EXPECT_EQ(m_forw.m_nServerStarts.load(), 1);
  EXPECT_EQ(m_reg.m_nTcpPickups.load(), 0);
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
}

TEST_F(ZemoRelay, ListsAndReadsThroughTheForwarderPickedUpByTcp) {
  m_reg.m_bAnswerPings = false;  // no "MEDBACK": the daemon asks by TCP
  Configure(false);
  CDaemon d;
  StartRegistered(d);
  m_forw.PairWithServer(
      [this](const std::string& sSession) {
        m_reg.QueueTcpPickup(sSession, Arranged(sSession, m_rec));
        return true;
      },
      60);
  ListAndRead(d);
  EXPECT_EQ(m_forw.m_nPaired.load(), 1) << d.Out();
  EXPECT_TRUE(m_reg.Acks().empty());
  ASSERT_TRUE(Eventually([&] { return !m_reg.TcpAcks().empty(); })) << d.Out();
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
}

// The receiver of a "NewCloneSession" cannot start while the daemon can
// start no thread: the client hears why (500 with the reason) rather than
// waiting at the forwarder for nothing; once threads start again, the
// same arrangement reaches the forwarder.
TEST_F(ZemoRelay, NewCloneSessionAnswers500WhenTheReceiverCannotStart) {
  Configure(false);
  CDaemon d;
  StartServer(d);
  CQztpClient client;
  ASSERT_TRUE(client.Open(m_nPort, "alice", "alice-pw"));
  ASSERT_TRUE(client.Call("Connect", "/").bOk) << d.Out();
  const std::string sArranged = S(Arranged("S-capped", m_rec).ToTic());
  CQztpResult r;
  {
    CThreadCap cap;
    if (!cap.Cap(d.Pid())) GTEST_SKIP() << "no pids cgroup to cap the daemon's threads with";
    r = client.Call("NewCloneSession", "/", {}, sArranged);
  }
  EXPECT_EQ(r.nStatus, 500) << r.sErr << d.Out();
  EXPECT_EQ(r.Header("reason"),
            "ProcessQztpRequestOne::NewCloneSession: UDP err: Cannot Start Session: Cannot Start "
            "Receiver worker thread: cannot create thread")
      << r.sErr;
  EXPECT_EQ(m_forw.m_nServerStarts.load(), 0);
  r = client.Call("NewCloneSession", "/", {}, sArranged);
  EXPECT_EQ(r.nStatus, 200) << r.sErr << d.Out();
  EXPECT_TRUE(Eventually([&] { return m_forw.m_nServerStarts.load() == 1; })) << d.Out();
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
}

}  // namespace
}  // namespace zemo::test
