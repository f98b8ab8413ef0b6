// http-server-slow-clients-test.cpp: the HTTP server against slow clients
// (slowloris): many connections from one host that send a request head a
// few bytes at a time and stall, at the connection limit; the deadline of
// a request head, of the first request and after keep-alive; the wait for
// the first byte of the next request. Clients are raw loopback sockets,
// from 127.0.0.1 and from 127.0.0.2 acting as another host. Waits are on
// the server's log lines; the only bound on time is a failure guard.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "portable/http/tav-http-connect-server.h"
#include "portable/net/tests/server-test-log.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CServerLogSink;

constexpr const char kGoodRequest[] = "GET /hello HTTP/1.1\r\nHost: test\r\n\r\n";
constexpr const char kSlowStart[] = "GET /hello HTTP/1.1\r\nHost: test\r\nX-Slow: ";

class CHelloConn : public TavHttpConnectServer {
 public:
  explicit CHelloConn(const CStr& sName) : TavHttpConnectServer(sName) {}
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession&, TavTermErr& err,
                      CStr& sErr) override {
    txn.m_sSendBodyStrA = "hello\n";
    return txn.SendResponseA(200, "OK", sock, err, sErr);
  }
};

class CHelloServer : public TavHttpAcceptServer {
 public:
  CHelloServer() : TavHttpAcceptServer("Slow") {
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(new CHelloConn(GetName()), accepted, err, sErr);
  }
};

// A raw loopback client from `pszSource` (null: 127.0.0.1).
class CRawClient {
 public:
  CRawClient(int nPort, const char* pszSource)
      : m_fd(zemo::test::ConnectLoopbackFrom(nPort, pszSource)) {}
  ~CRawClient() {
    if (m_fd >= 0) close(m_fd);
  }
  bool IsOk() const { return m_fd >= 0; }
  bool Send(const std::string& s) {
    return send(m_fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  // What arrives until a whole response ("hello\n" ends the body) or the
  // server's close; the wait is only a guard against a hung test.
  std::string ReadResponse() {
    std::string s;
    char buf[4096];
    pollfd pfd{m_fd, POLLIN, 0};
    while (s.find("hello\n") == std::string::npos && poll(&pfd, 1, 30000) > 0) {
      const ssize_t n = recv(m_fd, buf, sizeof(buf), 0);
      if (n <= 0) break;
      s.append(buf, static_cast<size_t>(n));
    }
    return s;
  }
  // True when the server closed the connection (a reset counts).
  bool SeesClose() {
    char buf[4096];
    pollfd pfd{m_fd, POLLIN, 0};
    while (poll(&pfd, 1, 30000) > 0) {
      if (recv(m_fd, buf, sizeof(buf), 0) <= 0) return true;
    }
    return false;
  }

 private:
  int m_fd;
};

class HttpSlowClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CServerLogSink::Get().Clear();
    m_root.m_progress.m_pfnLog = &CServerLogSink::LogFunc;
  }
  void TearDown() override { m_root.StopWaitAll("test end", 0); }
  void Start() {
    m_root.AddServer(m_pServer);
    TavTermErr err;
    CStr sErr;
    uint16_t nPort = 0;
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(m_root.GetAssignedPort("Slow", nPort, err, sErr));
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << sErr.GetRawString();
    m_nPort = nPort;
  }
  std::unique_ptr<CRawClient> Connect(const char* pszSource = nullptr) {
    return std::make_unique<CRawClient>(m_nPort, pszSource);
  }

  TavServerTreeRoot m_root;
  CHelloServer* m_pServer = new CHelloServer;  // owned by the tree once started
  int m_nPort = 0;
};

// The fault: slow heads from one host held every place for as long as the
// attack lasted, and a well-formed request got nothing.
TEST_F(HttpSlowClientsTest, SlowHeadsAtTheLimitDoNotKeepOutAWellFormedRequest) {
  m_pServer->m_nMaxConnections = 40;
  m_pServer->m_nMaxConnectionsPerAddr = 30;
  m_pServer->m_nRequestHeadSec = 600;  // no deadline comes to the rescue here
  Start();
  constexpr int kSlow = 50;
  std::vector<std::unique_ptr<CRawClient>> slow;
  for (int i = 0; i < kSlow; i++) {
    slow.push_back(Connect());
    ASSERT_TRUE(slow.back()->IsOk());
    ASSERT_TRUE(slow.back()->Send(kSlowStart));
  }
  // Every slow connection has been accepted: past the limit of its host,
  // each one took the place of an older slow one.
  ASSERT_TRUE(CServerLogSink::Get().WaitFor(
      "127.0.0.1: closing a connection: TooManyConnectionsFromAddress", kSlow - 30));
  EXPECT_LE(m_pServer->GetConnectionsForAddr("127.0.0.1"), 30);

  std::unique_ptr<CRawClient> good = Connect();
  ASSERT_TRUE(good->Send(kGoodRequest));
  EXPECT_NE(good->ReadResponse().find("200 OK"), std::string::npos);
  std::unique_ptr<CRawClient> other = Connect("127.0.0.2");
  ASSERT_TRUE(other->IsOk());
  ASSERT_TRUE(other->Send(kGoodRequest));
  EXPECT_NE(other->ReadResponse().find("200 OK"), std::string::npos);
  // The good connections are idle on keep-alive now and serve again.
  ASSERT_TRUE(good->Send(kGoodRequest));
  EXPECT_NE(good->ReadResponse().find("200 OK"), std::string::npos);
  EXPECT_LE(m_pServer->GetConnectionsForAddr("127.0.0.1"), 30);
}

TEST_F(HttpSlowClientsTest, HeadDeadlineAndKeepAliveWaitCloseSlowConnections) {
  m_pServer->m_nRequestHeadSec = 1;
  m_pServer->m_nKeepAliveSec = 1;
  Start();
  struct CCase {
    const char* pszLabel;
    bool bFirstRequest;   // a whole request and its answer come first
    const char* pszThen;  // sent afterwards; stalls
    const char* pszLogLine;
  } aCases[] = {
      {"slow first head", false, kSlowStart, "closing a connection: RequestHeadTimeout"},
      {"slow second head", true, kSlowStart, "closing a connection: RequestHeadTimeout"},
      {"silent after keep-alive", true, "", "no next request within 1 seconds"},
  };
  for (const CCase& c : aCases) {
    SCOPED_TRACE(c.pszLabel);
    const int nBefore = CServerLogSink::Get().Count(c.pszLogLine);
    std::unique_ptr<CRawClient> client = Connect();
    if (c.bFirstRequest) {
      ASSERT_TRUE(client->Send(kGoodRequest));
      ASSERT_NE(client->ReadResponse().find("200 OK"), std::string::npos);
    }
    if (*c.pszThen) {
      ASSERT_TRUE(client->Send(c.pszThen));
    }
    ASSERT_TRUE(CServerLogSink::Get().WaitFor(c.pszLogLine, nBefore + 1));
    EXPECT_TRUE(client->SeesClose());
  }
  // A head that comes whole in time is served as before.
  std::unique_ptr<CRawClient> client = Connect();
  ASSERT_TRUE(client->Send(kGoodRequest));
  EXPECT_NE(client->ReadResponse().find("200 OK"), std::string::npos);
}

}  // namespace
