// accept-server-test.cpp: accept and connection servers on kernel-chosen
// loopback ports: echo connections, many at once, statistics records and
// counters that follow the connection threads, stopping a busy tree, the
// connection limit, binding, and TLS configured or sensed from the first
// byte (the project's TLS client and plain bytes on one port).
#include "portable/net/tav-accept-server.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-socket-tls.h"
#include "portable/net/tests/server-test-log.h"
#include "portable/net/tests/tls-test-support.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CServerLogSink;
using zemo::test::CTlsCerts;

// Echoes every line, prefixed with "TLS:" or "PLAIN:", until the peer closes.
class CEchoConn : public TavConnectServer {
 public:
  explicit CEchoConn(const CStr& sName) : TavConnectServer(sName) {}
  bool ThreadFunc(TavTermErr& err, CStr& sErr) override {
    for (;;) {
      CStr sLine;
      bool bEnd = false;
      if (!m_socket.RecvLine(sLine, 1000, bEnd, err, sErr)) return false;
      if (bEnd && sLine.IsEmpty()) return true;
      const CStr sReply = (m_socket.GetSSLflag() ? "TLS:" : "PLAIN:") + sLine;
      if (!m_socket.SendLine(sReply, err, sErr)) return false;
    }
  }
};

class CEchoServer : public TavAcceptServer {
 public:
  CEchoServer() : TavAcceptServer("Echo") {
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  bool ThreadFunc(TavTermErr& err, CStr& sErr) override { return AcceptLoop(err, sErr); }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return StartConnectServer(new CEchoConn(GetName()), accepted, err, sErr);
  }
};

// Answers lines with "OK:" and the line, telling the guard what it waits
// for: a head until the first line, idle from just before each answer.
class CWaitingConn : public TavConnectServer {
 public:
  explicit CWaitingConn(const CStr& sName) : TavConnectServer(sName) {
    m_bReportsClientWaits = true;
  }
  bool ThreadFunc(TavTermErr& err, CStr& sErr) override {
    for (;;) {
      CStr sLine;
      bool bEnd = false;
      if (!m_socket.RecvLine(sLine, 1000, bEnd, err, sErr)) return false;
      if (bEnd && sLine.IsEmpty()) return true;
      if (!SetClientWait(EClientWait::kWorking, 0) || !SetClientWait(EClientWait::kIdle, 0))
        return false;
      if (!m_socket.SendLine("OK:" + sLine, err, sErr)) return false;
    }
  }
};

class CWaitingServer : public TavAcceptServer {
 public:
  CWaitingServer() : TavAcceptServer("Waiting") {
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  bool ThreadFunc(TavTermErr& err, CStr& sErr) override { return AcceptLoop(err, sErr); }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return StartConnectServer(new CWaitingConn(GetName()), accepted, err, sErr);
  }
};

// A blocking loopback client, from `pszSource` when given (another host).
class CClient {
 public:
  explicit CClient(int nPort, const char* pszSource = nullptr) {
    m_fd = zemo::test::ConnectLoopbackFrom(nPort, pszSource);
    m_bOk = m_fd >= 0;
    // Only a guard against a hung test: every read here ends by the
    // server's answer or close long before.
    timeval tv{30, 0};
    if (m_bOk) setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  }
  ~CClient() { Close(); }
  void Close() {
    if (m_fd != -1) close(m_fd);
    m_fd = -1;
  }
  bool Send(const std::string& s) {
    return send(m_fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  // One line without its line end; empty when the connection ended.
  std::string ReadLine() {
    std::string s;
    char ch;
    while (recv(m_fd, &ch, 1, 0) == 1) {
      if (ch == '\n') break;
      if (ch != '\r') s += ch;
    }
    return s;
  }
  bool m_bOk = false;
  int m_fd = -1;
};

class AcceptServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CServerLogSink::Get().Clear();
    m_root.m_progress.m_pfnLog = &CServerLogSink::LogFunc;
  }
  void TearDown() override { m_root.StopWaitAll("test end", 0); }
  // Binds and starts `pServer` (owned by the tree from now on).
  void Start(TavAcceptServer* pServer) {
    m_root.AddServer(pServer);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << sErr.GetRawString();
    uint16_t nPort = 0;
    ASSERT_TRUE(m_root.GetAssignedPort(pServer->GetName(), nPort, err, sErr));
    m_nPort = nPort;
    ASSERT_NE(m_nPort, 0);
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << sErr.GetRawString();
  }
  static size_t StatsCount() {
    QzCritSecLock lock(g_server_thread_stats_lock, "AcceptServerTest");
    return g_server_thread_stats.GetCount();
  }

  TavServerTreeRoot m_root;
  int m_nPort = 0;
};

TEST_F(AcceptServerTest, ManyEchoClientsAndStatisticsFollowTheThreads) {
  Start(new CEchoServer);
  constexpr int kClients = 40;
  std::vector<std::unique_ptr<CClient>> clients;
  for (int i = 0; i < kClients; i++) {
    clients.push_back(std::make_unique<CClient>(m_nPort));
    ASSERT_TRUE(clients.back()->m_bOk);
  }
  std::vector<std::thread> talkers;
  std::vector<std::string> replies(kClients);
  for (int i = 0; i < kClients; i++) {
    talkers.emplace_back([&, i] {
      clients[i]->Send("hello " + std::to_string(i) + "\r\n");
      replies[i] = clients[i]->ReadLine();
    });
  }
  for (std::thread& t : talkers) t.join();
  for (int i = 0; i < kClients; i++) EXPECT_EQ(replies[i], "PLAIN:hello " + std::to_string(i));
  // Every connection thread is inside its work now.
  EXPECT_EQ(g_nTavServerThreadCountLive.load(), kClients);
  EXPECT_EQ(StatsCount(), static_cast<size_t>(kClients));
  {
    QzCritSecLock lock(g_server_thread_stats_lock, "AcceptServerTest");
    for (__POSITION* pos = g_server_thread_stats.GetHeadPosition(); pos != nullptr;) {
      const TavServerThreadStats& r = g_server_thread_stats.GetNext(pos)->m_value;
      EXPECT_STREQ(r.m_sState.GetRawString(), "ProcInit");
      EXPECT_STREQ(r.m_sClientAddr.GetRawString(), "127.0.0.1");
      EXPECT_FALSE(r.m_tThreadStart.IsNull());
    }
  }
  // Half the clients leave; their threads end and take their records along.
  for (int i = 0; i < kClients / 2; i++) clients[i]->Close();
  ASSERT_TRUE(CServerLogSink::Get().WaitFor("RemoveServer, new server-count=20"));
  EXPECT_EQ(g_nTavServerThreadCountLive.load(), kClients / 2);
  EXPECT_EQ(StatsCount(), static_cast<size_t>(kClients / 2));
  // The rest are still connected when the tree stops.
  m_root.StopWaitAll("stop while busy", 0);
  EXPECT_EQ(g_nTavServerThreadCountLive.load(), 0);
  EXPECT_EQ(StatsCount(), 0u);
  EXPECT_EQ(CServerLogSink::Get().Count("=== AcceptSock: should stop, exit: "), 1);
  EXPECT_EQ(m_root.GetServerCount(), 0u);
}

TEST_F(AcceptServerTest, ConnectionLimitAbortsTheExtraConnection) {
  auto* pServer = new CEchoServer;
  pServer->m_nMaxConnections = 1;
  Start(pServer);
  CClient first(m_nPort);
  ASSERT_TRUE(first.Send("one\n"));
  ASSERT_EQ(first.ReadLine(), "PLAIN:one");
  CClient second(m_nPort);
  second.Send("two\n");
  EXPECT_EQ(second.ReadLine(), "");  // aborted without an answer
  EXPECT_TRUE(g_bTooManyConnections.load());
  first.Close();
  ASSERT_TRUE(CServerLogSink::Get().WaitFor("RemoveServer, new server-count=0"));
  CClient third(m_nPort);
  ASSERT_TRUE(third.Send("three\n"));
  EXPECT_EQ(third.ReadLine(), "PLAIN:three");
  EXPECT_FALSE(g_bTooManyConnections.load());
}

TEST_F(AcceptServerTest, LimitPerAddressKeepsRoomForOtherHosts) {
  auto* pServer = new CEchoServer;
  pServer->m_nMaxConnectionsPerAddr = 2;
  Start(pServer);
  CClient first(m_nPort), second(m_nPort);
  ASSERT_TRUE(first.Send("one\n") && second.Send("two\n"));
  ASSERT_EQ(first.ReadLine(), "PLAIN:one");
  ASSERT_EQ(second.ReadLine(), "PLAIN:two");
  // Both are working (echo connections report no waits): nothing can make
  // room for a third from the same host.
  CClient third(m_nPort);
  third.Send("three\n");
  EXPECT_EQ(third.ReadLine(), "");
  CClient other(m_nPort, "127.0.0.2");
  ASSERT_TRUE(other.m_bOk);
  ASSERT_TRUE(other.Send("other\n"));
  EXPECT_EQ(other.ReadLine(), "PLAIN:other");
  EXPECT_EQ(pServer->GetConnectionsForAddr("127.0.0.1"), 2);
  EXPECT_EQ(pServer->GetConnectionsForAddr("127.0.0.2"), 1);
  EXPECT_FALSE(g_bTooManyConnections.load());
}

TEST_F(AcceptServerTest, AtTheLimitTheLongestWaitingConnectionMakesRoom) {
  auto* pServer = new CWaitingServer;
  pServer->m_nMaxConnections = 2;
  Start(pServer);
  CClient oldest(m_nPort), newer(m_nPort);
  ASSERT_TRUE(oldest.Send("a\n"));
  ASSERT_EQ(oldest.ReadLine(), "OK:a");
  ASSERT_TRUE(newer.Send("b\n"));
  ASSERT_EQ(newer.ReadLine(), "OK:b");
  // Both idle now, the first for longer: it gives way, the new one is served.
  CClient late(m_nPort);
  ASSERT_TRUE(late.Send("c\n"));
  EXPECT_EQ(late.ReadLine(), "OK:c");
  EXPECT_TRUE(g_bTooManyConnections.load());
  EXPECT_EQ(oldest.ReadLine(), "");
  ASSERT_TRUE(newer.Send("b2\n"));
  EXPECT_EQ(newer.ReadLine(), "OK:b2");
  EXPECT_EQ(CServerLogSink::Get().Count("127.0.0.1: closing a connection: TooManyConnections"), 1);
  EXPECT_EQ(pServer->GetConnectionsForAddr("127.0.0.1"), 2);
}

TEST_F(AcceptServerTest, HeadDeadlineClosesASilentConnectionButNotAnIdleOne) {
  auto* pServer = new CWaitingServer;
  pServer->m_nRequestHeadSec = 1;
  Start(pServer);
  CClient idle(m_nPort);
  ASSERT_TRUE(idle.Send("first\n"));
  ASSERT_EQ(idle.ReadLine(), "OK:first");
  CClient silent(m_nPort);
  ASSERT_TRUE(CServerLogSink::Get().WaitFor("closing a connection: RequestHeadTimeout"));
  EXPECT_EQ(silent.ReadLine(), "");
  // The idle one has waited longer than the deadline too, and stays.
  ASSERT_TRUE(idle.Send("again\n"));
  EXPECT_EQ(idle.ReadLine(), "OK:again");
  EXPECT_EQ(CServerLogSink::Get().Count("closing a connection: RequestHeadTimeout"), 1);
}

TEST_F(AcceptServerTest, BindingFailuresAndSystemChosenPorts) {
  TavTermErr err;
  CStr sErr;
  {
    CEchoServer server;
    server.m_bSysAssignedPort = false;
    server.m_sListenAddr = "127.0.0.1";
    m_root.AddServer(&server);
    EXPECT_FALSE(server.BindToPort(err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_STREQ(sErr.GetRawString(), "cannot accept on null port at 127.0.0.1");
    server.RemoveServer();
  }
  CEchoServer busy;
  m_root.AddServer(&busy);
  ASSERT_TRUE(busy.BindToPort(err, sErr)) << sErr.GetRawString();
  CEchoServer second;
  second.m_nPort = busy.GetPort();  // taken: the system picks another
  m_root.AddServer(&second);
  ASSERT_TRUE(second.BindToPort(err, sErr)) << sErr.GetRawString();
  EXPECT_NE(second.GetPort(), busy.GetPort());
  EXPECT_NE(second.GetPort(), 0);
  EXPECT_GE(CServerLogSink::Get().Count("Retrying Err: Cannot bind socket to port: "), 1);
  EXPECT_GE(CServerLogSink::Get().Count("Dynamically bound to port "), 2);
  second.RemoveServer();
  busy.RemoveServer();
}

class AcceptServerTlsTest : public AcceptServerTest {
 protected:
  static void SetUpTestSuite() {
    s_pCerts = new CTlsCerts;
    s_bOk = s_pCerts->Ok() && s_pCerts->MakeLeaf("srv", "localhost", "DNS:localhost");
  }
  static void TearDownTestSuite() {
    delete s_pCerts;
    s_pCerts = nullptr;
  }
  void SetUp() override {
    AcceptServerTest::SetUp();
    ASSERT_TRUE(s_bOk);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(OpenSSL_SecureServerInit(m_params, false, s_pCerts->Path("srv.pem").c_str(),
                                         s_pCerts->Path("srv.key").c_str(), "", "", nullptr, err,
                                         sErr))
        << sErr.GetRawString();
    m_pClientCtx = SSL_CTX_new(TLS_method());
    ASSERT_EQ(
        SSL_CTX_load_verify_locations(m_pClientCtx, s_pCerts->Path("ca.pem").c_str(), nullptr), 1);
  }
  void TearDown() override {
    AcceptServerTest::TearDown();
    m_params.ReleaseSSLContext();
    SSL_CTX_free(m_pClientCtx);
  }
  void StartTls(bool bPlainAllowed) {
    m_params.m_bPlainAllowed = bPlainAllowed;
    auto* pServer = new CEchoServer;
    pServer->m_pSSLParams = &m_params;
    Start(pServer);
  }
  // One line through the project's TLS client socket; empty on failure.
  std::string TlsRoundTrip(const char* pszLine) {
    vSocket s;
    TavTermErr err;
    CStr sErr;
    if (!s.ConnectSock("127.0.0.1", "", m_nPort, "", false, false, 0, 5, 5, 5, nullptr, err, sErr))
      return "connect: " + std::string(sErr.GetRawString());
    s.m_pSSL_ctx = m_pClientCtx;
    if (!TavSocketSwitchClientToSecure(s, "localhost", "", err, sErr))
      return "tls: " + std::string(sErr.GetRawString());
    bool bEnd = false;
    CStr sReply;
    if (!s.SendLine(pszLine, err, sErr) || !s.RecvLine(sReply, 1000, bEnd, err, sErr))
      return "io: " + std::string(sErr.GetRawString());
    s.DisconnectSilent();
    return sReply.GetRawString();
  }

  static CTlsCerts* s_pCerts;
  static bool s_bOk;
  TavSSLserverParams m_params;
  SSL_CTX* m_pClientCtx = nullptr;
};
CTlsCerts* AcceptServerTlsTest::s_pCerts = nullptr;
bool AcceptServerTlsTest::s_bOk = false;

TEST_F(AcceptServerTlsTest, SensesTlsAndPlainOnOnePort) {
  StartTls(true);
  EXPECT_EQ(TlsRoundTrip("secret"), "TLS:secret");
  CClient plain(m_nPort);
  ASSERT_TRUE(plain.Send("GET\r\n"));
  EXPECT_EQ(plain.ReadLine(), "PLAIN:GET");
  EXPECT_GE(CServerLogSink::Get().Count("Accepting SSL/TLS peeked"), 1);
  // A client that leaves before its first byte ends the sensing, not the server.
  CClient silent(m_nPort);
  silent.Close();
  ASSERT_TRUE(
      CServerLogSink::Get().WaitFor("Echo thread-C quit: 127.0.0.1: SwitchingToSSL-1: "
                                    "PeekBuf: "));
  EXPECT_EQ(TlsRoundTrip("again"), "TLS:again");
}

TEST_F(AcceptServerTlsTest, TlsOnlyPortRefusesPlainClients) {
  StartTls(false);
  EXPECT_EQ(TlsRoundTrip("secret"), "TLS:secret");
  EXPECT_GE(CServerLogSink::Get().Count("Accepting SSL/TLS only"), 1);
  CClient plain(m_nPort);
  ASSERT_TRUE(plain.Send("GET / HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(plain.ReadLine().find("PLAIN:"), std::string::npos);
  ASSERT_TRUE(CServerLogSink::Get().WaitFor(": 127.0.0.1: SwitchingToSSL-2: "));
}

TEST_F(AcceptServerTlsTest, SilentClientTimesOutInTheSensing) {
  m_params.m_bPlainAllowed = true;
  auto* pServer = new CEchoServer;
  pServer->m_pSSLParams = &m_params;
  pServer->m_nRecvTimeout = 2;
  Start(pServer);
  CClient silent(m_nPort);  // connects and says nothing
  ASSERT_TRUE(CServerLogSink::Get().WaitFor("SwitchingToSSL-1: PeekBuf: "));
  ASSERT_TRUE(CServerLogSink::Get().WaitFor("RemoveServer, new server-count=0"));
  EXPECT_EQ(g_nTavServerThreadCountLive.load(), 0);
}

}  // namespace
