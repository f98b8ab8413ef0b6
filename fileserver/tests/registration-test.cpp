// Covers the registration node's steps in-process against the mediator and
// forwarder stand-ins: the forwarder election and test (the test bytes, the
// internal address, a failing forwarder skipped), the registration of
// every user ("/disco" headers, "(Local Only)", one UDP receiver however
// often a user registers, the forwarder's "register-server"), a reply
// without the mediator's tag refused, the users lock left free during the
// forwarder request, and the offline reports of a stop with and without a
// forwarder (which is reached at its own port).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fileserver/qz-registration.h"
#include "fileserver/qz-server-sessions.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-session-upkeep.h"
#include "fileserver/tests/main-server-test-util.h"
#include "fileserver/tests/registration-test-util.h"
#include "portable/net/tav-server-tree.h"
#include "qztp/qztp-product.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using namespace zemo::test;

namespace {

class RegistrationTest : public ForwarderFixture {
 protected:
  void SetUp() override {
    ForwarderFixture::SetUp();
    m_med.AddAccount("alice", "alice-pw");
    ASSERT_TRUE(m_med.Start(&m_certs));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr));
    ASSERT_TRUE(g_server.InitFolders(m_dir.File("profile").c_str(), err, sErr)) << S(sErr);
    AddUser("alice", "alice-pw", true);
    AddUser("homebody", "hb-pw", false);
    g_server.Settings.m_bDirectOnlyServer = false;
    g_server.Settings.m_bQztpFileServer = true;
    // The node joins the tree but its thread is not started, so a test calls its steps directly
    // and decides when a pass runs.
    m_pNode = new QzMediatorRegisterServer("MediatorRegister+UPNP");
    m_root.AddServer(m_pNode);
    QzSetMyIpAddrs("", "127.0.0.1");
  }
  void TearDown() override {
    m_pNode->RemoveServer();  // never started: the test's own
    m_root.StopWaitAll("test end", 30);
    delete m_pNode;
    for (const char* psz : {"alice", "homebody"}) {
      CStr sErr;
      g_server.DeleteUser(psz, sErr);
    }
    QzRemoveDirectServerSessions();
    QzResetProductMediators();
    QzSetMyIpAddrs("", "");
    m_med.Stop();
    ForwarderFixture::TearDown();
  }
  void AddUser(const char* pszUser, const char* pszPwd, bool bRegister) {
    QzServAccount a;
    a.UserID = pszUser;
    a.ComputerId = "server1";
    a.HomeFolder = m_dir.Path().c_str();
    a.RegisterWithMediator = bRegister;
    a.SetPwd(pszPwd);
    CStr sErr;
    ASSERT_TRUE(g_server.AddUser(a, sErr)) << S(sErr);
  }
  // Makes one registration pass with m_rec as the forwarder and returns how many users it
  // registered: 1 when alice succeeds, 0 when she is refused. The start value -1 keeps a pass that
  // never set the count apart from one that registered nobody.
  int32_t Register() {
    int32_t n = -1;
    m_pNode->RegisterWithMediator("127.0.0.1", 0, m_rec, "", "", m_pNode->m_conn, n);
    return n;
  }
  CTempDir m_dir;
  CMediatorStandin m_med;
  // Built from m_med, so m_med has to stay declared above it: members are constructed in that
  // order.
  CDiscoStandin m_disco{m_med};
  TavServerTreeRoot m_root;
  QzMediatorRegisterServer* m_pNode = nullptr;
};

TEST_F(RegistrationTest, ElectionSkipsAFailingForwarderAndLearnsTheInternalAddress) {
  QmCompToTest dead = m_rec;
  dead.m_sCompIdA = "dead";
  dead.m_nPublicPort = dead.m_nLocalPort = 1;  // nothing listens there
  m_disco.AddForwarder(dead);
  m_disco.AddForwarder(m_rec);
  QmCompToTest elected;
  CStr sExt = "127.0.0.1", sInt;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(m_pNode->GetAndTestForwarders(QzServAccount(), "", elected, sExt, sInt,
                                            m_pNode->m_conn, err, sErr))
      << S(sErr);
  EXPECT_EQ(S(elected.m_sCompIdA), "forw1");
  EXPECT_EQ(S(sInt), "127.0.0.1");
  EXPECT_EQ(m_pNode->m_nElectionCount, 1);
  EXPECT_EQ(m_reg.m_nTests.load(), 1);
  EXPECT_EQ(m_reg.m_nBadTestBodies.load(), 0);
}

// The record starts out filled, so the empty user id at the end shows that the call cleared it.
// The call returns true even when no forwarder passes: a caller has to look at the record to know
// whether one was elected.
TEST_F(RegistrationTest, AListWhoseOnlyForwarderFailsElectsNobody) {
  QmCompToTest dead = m_rec;
  dead.m_nPublicPort = dead.m_nLocalPort = 1;
  m_disco.AddForwarder(dead);
  QmCompToTest elected = m_rec;
  CStr sExt = "127.0.0.1", sInt;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(m_pNode->GetAndTestForwarders(QzServAccount(), "", elected, sExt, sInt,
                                            m_pNode->m_conn, err, sErr));
  EXPECT_TRUE(elected.m_sUserIdA.IsEmpty());
}

TEST_F(RegistrationTest, UsersRegisterAndGetOneReceiverEach) {
  ASSERT_EQ(Register(), 1);
  EXPECT_EQ(m_disco.Registrations("alice"), 1);
  EXPECT_EQ(m_disco.Registrations("homebody"), 0);
  auto h = m_disco.LastDisco("alice");
  EXPECT_EQ(h["computer"], "server1");
  EXPECT_EQ(h["ipaddr-int"], "127.0.0.1");
  EXPECT_EQ(h["direct-only"], "0");
  EXPECT_EQ(h["can-pipe"], "1");
  EXPECT_EQ(h["assigned-forw-id"], "forw1");
  EXPECT_EQ(h.count("user-forw"), 0u);
  EXPECT_EQ(m_reg.m_nRegisters.load(), 1);
  TavErrType e;
  CStr sText;
  QzConnectStage stage;
  ASSERT_TRUE(g_server.GetUserStatus("homebody", e, sText, stage));
  EXPECT_EQ(S(sText), "(Local Only)");
  EXPECT_EQ(stage, QzStage_LocalOnly);
  ASSERT_TRUE(g_server.GetUserStatus("alice", e, sText, stage));
  EXPECT_EQ(stage, QzStage_Registered);
  auto spUser = QzFindServerUser("alice");
  ASSERT_TRUE(spUser);
  QzUdpReceiverMainServer* pReceiver = spUser->UdpReceiver;
  ASSERT_NE(pReceiver, nullptr);
  // The receiver talks to the forwarder on its own.
  ASSERT_TRUE(Eventually([&] { return m_reg.m_nPings.load() >= 1; }));
  // A second pass has to find the receiver and keep it: the same pointer, and a tree of 2 servers
  // where another receiver would make 3.
  ASSERT_EQ(Register(), 1);
  EXPECT_EQ(spUser->UdpReceiver, pReceiver);
  EXPECT_EQ(m_root.GetServerCount(), 2u) << "the node and one receiver";
}

// The empty record means that no forwarder is elected. The pass still reports to the mediator and
// creates the receiver, but without the forwarder step alice does not count as registered, so the
// count is 0 and her status names that step.
TEST_F(RegistrationTest, WithoutAForwarderTheUserFailsButGetsItsReceiver) {
  int32_t n = -1;
  m_pNode->RegisterWithMediator("127.0.0.1", 0, QmCompToTest(), "", "", m_pNode->m_conn, n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(m_disco.Registrations("alice"), 1) << "the mediator was told";
  TavErrType e;
  CStr sText;
  QzConnectStage stage;
  ASSERT_TRUE(g_server.GetUserStatus("alice", e, sText, stage));
  EXPECT_EQ(stage, QzStage_Failed);
  EXPECT_NE(S(sText).find("Register with Forwarder: "), std::string::npos) << S(sText);
  auto spUser = QzFindServerUser("alice");
  ASSERT_TRUE(spUser);
  EXPECT_NE(spUser->UdpReceiver, nullptr);
}

TEST_F(RegistrationTest, AReplyWithoutTheMediatorTagIsRefused) {
  m_disco.m_bNoTag = true;
  ASSERT_EQ(Register(), 0);
  TavErrType e;
  CStr sText;
  QzConnectStage stage;
  ASSERT_TRUE(g_server.GetUserStatus("alice", e, sText, stage));
  EXPECT_EQ(stage, QzStage_Failed);
  EXPECT_NE(S(sText).find("server1.alice.zemoNot Mediator Response: "), std::string::npos)
      << S(sText);
  // A refused reply leaves no registry entry for the user, and so no receiver, unlike a failed
  // forwarder step.
  EXPECT_FALSE(QzFindServerUser("alice"));
}

TEST_F(RegistrationTest, TheUsersLockIsFreeWhileTheForwarderAnswers) {
  // The value -1 means the route was never reached, so the 0 expected below proves both that the
  // request came and that the lock was free while the node waited for the reply.
  std::atomic<int> nHeld{-1};
  m_forw.SetRoute("/register-server", [&](CStandinRequest& r) {
    nHeld = g_file_server_users_lock.IsLocked() ? 1 : 0;
    return r.Reply(200, "OK", "");
  });
  ASSERT_EQ(Register(), 1);
  EXPECT_EQ(nHeld.load(), 0);
}

TEST_F(RegistrationTest, GoingOfflineReachesTheMediatorWithAndWithoutAForwarder) {
  m_pNode->QzGoOffline(m_pNode->m_conn, QmCompToTest());
  EXPECT_EQ(m_disco.Offline("alice"), 1);
  EXPECT_EQ(m_disco.Offline("homebody"), 0);
  EXPECT_EQ(m_reg.m_nUnregisters.load(), 0);
  // A forwarder that answers nothing: the mediator hears of it all the same.
  QmCompToTest dead = m_rec;
  dead.m_nPublicPort = dead.m_nLocalPort = 1;
  m_pNode->QzGoOffline(m_pNode->m_conn, dead);
  EXPECT_EQ(m_disco.Offline("alice"), 2);
  EXPECT_EQ(m_reg.m_nUnregisters.load(), 0);
}

// The forwarder is left at the address and port it was registered at (it
// used to be asked at port 443 whatever its port, so it never heard).
TEST_F(RegistrationTest, GoingOfflineUnregistersAtTheForwardersOwnPort) {
  QmCompToTest behindUs = m_rec;  // behind our own router: its local address
  behindUs.m_sPublicAddrA = "203.0.113.5";
  behindUs.m_nPublicPort = 1;
  QmCompToTest elsewhere = m_rec;  // its public address; the local one is not ours
  elsewhere.m_sLocalAddrA = "192.0.2.1";
  elsewhere.m_nLocalPort = 1;
  const struct {
    const char* pszLabel;
    QmCompToTest forw;
    const char* pszMyExt;
  } rows[] = {
      {"public address and port", elsewhere, ""},
      {"behind our own router", behindUs, "203.0.113.5"},
  };
  int nExpected = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    // The choice hangs on our external address: if it equals the forwarder's public one, both are
    // behind the same router and the local address and port are used, otherwise the public ones.
    QzSetMyIpAddrs(row.pszMyExt, "127.0.0.1");
    const int nOffline = m_disco.Offline("alice");
    const size_t nSeen = m_forw.Seen().size();
    m_pNode->QzGoOffline(m_pNode->m_conn, row.forw);
    EXPECT_EQ(m_reg.m_nUnregisters.load(), ++nExpected) << "only alice registers";
    EXPECT_EQ(m_disco.Offline("alice"), nOffline + 1);
    const std::vector<CStandinSeen> seen = m_forw.Seen();
    ASSERT_EQ(seen.size(), nSeen + 1);
    const CStandinSeen& unreg = seen.back();
    EXPECT_EQ(unreg.sPath, "/unregister-server");
    EXPECT_EQ(unreg.sMethod, "unregister-server");
    EXPECT_EQ(unreg.headers.at("computer"), "server1");
    EXPECT_EQ(unreg.headers.at("user"), "alice");
  }
}

// Each row runs a node on its own thread in direct-only mode and reads the port it reports. The
// configured 5555 goes out when UPnP mapping is off. With mapping wanted but UpnpExtPort 0, or
// with no port configured, the file port 43333 is reported.
TEST_F(RegistrationTest, ADirectOnlyThreadReportsItsExternalPort) {
  const struct {
    const char* pszLabel;
    int32_t nExtSetting;
    bool bMapViaUpnp;
    const char* pszExpected;
  } rows[] = {
      {"configured port", 5555, false, "5555"},
      {"UPnP wanted: the file port", 5555, true, "43333"},
      {"none configured: the file port", 0, false, "43333"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszLabel);
    g_server.Settings.m_bDirectOnlyServer = true;
    g_server.Settings.m_nQztpFilePort = 43333;
    g_server.Settings.m_nQztpExtPort = row.nExtSetting;
    g_server.Settings.m_bQztpMapExtPortViaUpnp = row.bMapViaUpnp;
    g_server.UpnpExtPort = 0;
    const int nBefore = m_disco.Registrations("alice");
    // A tree for each row: its destructor stops the thread even when an ASSERT leaves early, and
    // before the next row changes the settings the thread reads.
    struct CStoppedRoot : TavServerTreeRoot {
      ~CStoppedRoot() override { StopWaitAll("row end", 30); }
    } root;
    auto* pNode = new QzMediatorRegisterServer("MediatorRegister+UPNP");
    root.AddServer(pNode);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(pNode->StartThread(err, sErr)) << S(sErr);
    ASSERT_TRUE(Eventually([&] { return m_disco.Registrations("alice") > nBefore; }));
    EXPECT_EQ(m_disco.LastDisco("alice")["port-ext"], row.pszExpected);
    EXPECT_EQ(m_disco.LastDisco("alice")["direct-only"], "1");
    const int nOffline = m_disco.Offline("alice");
    // Stopped by hand here so that the offline report has been made before it is checked.
    root.StopWaitAll("row end", 30);
    EXPECT_EQ(m_disco.Offline("alice"), nOffline + 1) << "the stop reports offline";
  }
  EXPECT_EQ(m_reg.m_nTests.load(), 0) << "a direct-only server tests no forwarder";
  EXPECT_EQ(m_reg.m_nPings.load(), 0);
  // SetUp puts back the direct-only flag but not the external port or the mapping flag, so later
  // tests would inherit them.
  g_server.Settings.m_bDirectOnlyServer = false;
  g_server.Settings.m_nQztpExtPort = 0;
  g_server.Settings.m_bQztpMapExtPortViaUpnp = false;
}

TEST_F(RegistrationTest, TheThreadElectsOnceAndReTestsOnAnAcceleratedPass) {
  m_disco.AddForwarder(m_rec);
  CServerLog::Clear();
  g_nLogLevel = 3;
  // The tree stops whatever the test's outcome: its threads use it.
  struct CStoppedRoot : TavServerTreeRoot {
    ~CStoppedRoot() override { StopWaitAll("test end", 30); }
  } root;
  root.m_progress.m_pfnLog = &CServerLog::Func;
  auto* pNode = new QzMediatorRegisterServer("MediatorRegister+UPNP");
  root.AddServer(pNode);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(pNode->StartThread(err, sErr)) << S(sErr);
  ASSERT_TRUE(Eventually([&] { return m_disco.Registrations("alice") >= 1; }))
      << CServerLog::Text();
  EXPECT_EQ(m_disco.LastDisco("alice")["assigned-forw-id"], "forw1");
  // The mediator and the forwarder are told in separate requests, so the forwarder's is waited for
  // too before the test count is taken.
  ASSERT_TRUE(Eventually([&] { return m_reg.m_nRegisters.load() >= 1; }));
  const int nTests = m_reg.m_nTests.load();
  // Asked again until a pass takes it up (a pass that registers clears it).
  ASSERT_TRUE(Eventually([&] {
    g_server.RegisterNow = true;
    return m_disco.Registrations("alice") >= 2;
  })) << CServerLog::Text();
  g_server.RegisterNow = false;
  EXPECT_GE(m_reg.m_nTests.load(), nTests + 1) << "the assigned forwarder is tested again";
  // The stop comes before the log is read: it ends the node's thread and brings out the offline
  // report checked last.
  root.StopWaitAll("test end", 30);
  std::string sLog = CServerLog::Text();
  size_t n = sLog.find("=== Assigned Forwarder set: comp=forw1");
  EXPECT_NE(n, std::string::npos) << sLog;
  // A second such line would mean a new election; testing the assigned forwarder again must not
  // cause one.
  EXPECT_EQ(sLog.find("=== Assigned Forwarder set", n + 1), std::string::npos) << sLog;
  EXPECT_NE(sLog.find("=== Accelerate Registration"), std::string::npos) << sLog;
  EXPECT_EQ(m_disco.Offline("alice"), 1) << sLog;
}

// The writer flips between two address pairs while the reader takes 20000 copies; the external and
// internal address of a copy must belong together.
TEST(MyAddresses, ReadersAlwaysSeeOnePairWhileTheyChange) {
  std::atomic<bool> bStop{false};
  std::thread writer([&] {
    for (int i = 0; !bStop; i++)
      QzSetMyIpAddrs(i % 2 ? "198.51.100.1" : "203.0.113.200",
                     i % 2 ? "10.0.0.1" : "192.168.77.20");
  });
  int nMixed = 0;
  for (int i = 0; i < 20000; i++) {
    CStr sExt, sInt;
    QzGetMyIpAddrs(sExt, sInt);
    // A copy is mixed when one half belongs to the odd pair and the other does not. An empty pair,
    // as before the first write, gives false on both sides and is not counted.
    if ((sExt == "198.51.100.1") != (sInt == "10.0.0.1")) nMixed++;
  }
  bStop = true;
  writer.join();
  EXPECT_EQ(nMixed, 0);
  QzSetMyIpAddrs("", "");
}

TEST(ForwarderRecords, EqualByUserComputerAndOfficialFlag) {
  QmCompToTest a, b;
  a.m_sUserIdA = b.m_sUserIdA = "u";
  a.m_sCompIdA = b.m_sCompIdA = "c";
  a.m_sPublicAddrA = "1.2.3.4";
  b.m_nPublicPort = 9;
  EXPECT_TRUE(a == b);
  b.m_bOfficialForwarder = true;
  EXPECT_FALSE(a == b);
  // The body counts up from 0x61 and starts over after 55 bytes: index 54 holds 0x61 + 54 = 0x97
  // and index 55 is 0x61 again. The casts are needed since 0x97 is negative where char is signed.
  CStr s = QzForwarderTestBody(60);
  EXPECT_EQ(static_cast<unsigned char>(s[0]), 0x61);
  EXPECT_EQ(static_cast<unsigned char>(s[54]), 0x61 + 54);
  EXPECT_EQ(static_cast<unsigned char>(s[55]), 0x61);
}

}  // namespace
