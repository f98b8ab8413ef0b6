// http-server-slow-clients-test.cpp: the HTTP server against slow clients
// (slowloris): many connections from one host that send a request head a
// few bytes at a time and stall, at the connection limit; the deadline of
// a request head, of the first request and after keep-alive; the wait for
// the first byte of the next request; request bodies that trickle in (at
// the connection limit, against the body's progress deadline, and the body
// memory that connections sending nothing must not hold), and large bodies
// at a normal rate that must pass. Clients are raw loopback sockets, from
// 127.0.0.1 and from 127.0.0.2 acting as another host. Waits are on the
// server's log lines; the trickling clients pace themselves (that is the
// attack), and the only bound on time is a failure guard.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "portable/http/tav-http-connect-server.h"
#include "portable/net/tests/server-test-log.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CServerLogSink;

constexpr const char kGoodRequest[] = "GET /hello HTTP/1.1\r\nHost: test\r\n\r\n";
constexpr const char kSlowStart[] = "GET /hello HTTP/1.1\r\nHost: test\r\nX-Slow: ";
constexpr int64_t kMiB = 1024 * 1024;

// A head announcing a body of `nLength` bytes to `pszPath`.
std::string PostHead(const char* pszPath, int64_t nLength) {
  return std::string("POST ") + pszPath + " HTTP/1.1\r\nHost: test\r\nContent-Length: " +
         std::to_string(nLength) + "\r\n\r\n";
}
// The pace of a trickling client (the attack itself, not a synchronisation).
void TricklePause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// "/upload" reads the body into memory, "/upload-auth" the same after
// saying that the request authenticated, "/stream" reads it in pieces;
// anything else leaves it to the response's skip. Body readers log
// "body read begins" first and answer "got=<bytes>" before "hello".
class CHelloConn : public TavHttpConnectServer {
 public:
  explicit CHelloConn(const CStr& sName) : TavHttpConnectServer(sName) {}
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession&, TavTermErr& err,
                      CStr& sErr) override {
    const std::string sPath = txn.m_sUriA.GetRawString();
    CStr sAnswer = "hello\n";
    if (sPath == "/upload" || sPath == "/upload-auth" || sPath == "/stream") {
      Log(2, "body read begins");
      int64_t nGot = 0;
      if (sPath == "/stream") {
        CStr sPiece;
        while (!txn.m_bRecvBodyDone) {
          if (!txn.RecvBodyOneStr(sock, sPiece, err, sErr)) return false;
          nGot += sPiece.GetLength();
        }
      } else {
        txn.m_bBodyAuthenticated = sPath == "/upload-auth";
        if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
        nGot = txn.m_sRecvBodyStrA.GetLength();
      }
      sAnswer.Format("got=%lld\nhello\n", static_cast<long long>(nGot));
    }
    txn.m_sSendBodyStrA = sAnswer;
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
    size_t nDone = 0;
    while (nDone < s.size()) {
      const ssize_t n = send(m_fd, s.data() + nDone, s.size() - nDone, MSG_NOSIGNAL);
      if (n <= 0) return false;
      nDone += static_cast<size_t>(n);
    }
    return true;
  }
  // Waits up to `nMs` for the server to answer or close: true when it
  // closed (a reset counts); what it sent before is dropped.
  bool ClosedWithin(int nMs) {
    pollfd pfd{m_fd, POLLIN, 0};
    char buf[4096];
    while (poll(&pfd, 1, nMs) > 0) {
      if (recv(m_fd, buf, sizeof(buf), MSG_DONTWAIT) <= 0) return true;
    }
    return false;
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
  void TearDown() override {
    m_root.StopWaitAll("test end", 0);
    TavHttpSetServerBodyMemoryLimit(kTavSrvBodyMemoryDefault);
  }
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

// The fault: heads announcing 60 MB bodies, then a byte every few seconds,
// held every place of the server: a connection counted as working from the
// end of its head, so the guard never closed it, and a well-formed client
// was kept out for as long as the trickle lasted.
TEST_F(HttpSlowClientsTest, TricklingBodiesAtTheLimitDoNotKeepOutAWellFormedRequest) {
  constexpr int kSlow = 20;
  m_pServer->m_nMaxConnections = kSlow;
  m_pServer->m_nMaxConnectionsPerAddr = kSlow;
  m_pServer->m_nRequestBodySec = 600;  // no deadline comes to the rescue here
  Start();
  std::vector<std::unique_ptr<CRawClient>> slow;
  for (int i = 0; i < kSlow; i++) {
    slow.push_back(Connect());
    ASSERT_TRUE(slow.back()->IsOk());
    ASSERT_TRUE(slow.back()->Send(PostHead("/upload", 60 * kMiB) + "x"));
  }
  // Every place is taken by a body that is being read.
  ASSERT_TRUE(CServerLogSink::Get().WaitFor("body read begins", kSlow));
  // The trickle goes on, a byte to every connection each round (a closed
  // one's send fails, which is no matter), while a well-formed client
  // tries once a round, as a client that retries would.
  bool bServed = false;
  for (int nRound = 0; nRound < 600 && !bServed; nRound++) {
    for (auto& pSlow : slow) pSlow->Send("x");
    std::unique_ptr<CRawClient> good = Connect();
    bServed = good->Send(kGoodRequest) && good->ReadResponse().find("200 OK") != std::string::npos;
    if (!bServed) TricklePause();
  }
  EXPECT_TRUE(bServed);
  EXPECT_GE(CServerLogSink::Get().Count("closing a connection: TooManyConnections"), 1);
  EXPECT_TRUE(CServerLogSink::Get().WaitFor(
      "request body stalled: connection closed to make room for another"));
}

// Each way a body is read (with the head, into memory by length or
// chunked, in pieces, skipped by the response) is cut once it brings less
// than its minimum in a window, and the connection closed with the
// deadline's error; a whole head alone never saves it.
TEST_F(HttpSlowClientsTest, TricklingBodiesAreCutByTheProgressDeadline) {
  m_pServer->m_nRequestBodySec = 1;
  m_pServer->m_nRequestBodyMinBytes = 1024;
  Start();
  const struct {
    const char* pszLabel;
    std::string sHead;
  } cases[] = {
      {"read with the head", PostHead("/hello", 100000)},
      {"into memory by length", PostHead("/upload", 60 * kMiB)},
      {"into memory chunked",
       "POST /upload HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n3c00000\r\n"},
      {"in pieces", PostHead("/stream", 60 * kMiB)},
      // (within what the response drains; a longer body is not waited for)
      {"skipped by the response", PostHead("/hello", kTavSrvMaxDrainBody)},
  };
  const char* pszError = "request body too slow: fewer than 1024 bytes in 1 seconds";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const int nCut = CServerLogSink::Get().Count("closing a connection: RequestBodyTimeout");
    const int nErrors = CServerLogSink::Get().Count(pszError);
    std::unique_ptr<CRawClient> client = Connect();
    ASSERT_TRUE(client->Send(c.sHead + "x"));
    bool bClosed = false;
    for (int nRound = 0; nRound < 600 && !bClosed; nRound++) {
      bClosed = !client->Send("x") || client->ClosedWithin(100);
    }
    EXPECT_TRUE(bClosed);
    EXPECT_TRUE(CServerLogSink::Get().WaitFor("closing a connection: RequestBodyTimeout", nCut + 1));
    EXPECT_TRUE(CServerLogSink::Get().WaitFor(pszError, nErrors + 1));
  }
}

// The fault: every body read into memory claimed 1 MiB of the server-wide
// body memory before a byte of it came, so connections that sent a head
// and nothing more held the whole bound and every other POST got 503.
TEST_F(HttpSlowClientsTest, ConnectionsThatSendNoBodyHoldNoBodyMemory) {
  TavHttpSetServerBodyMemoryLimit(4 * kMiB);  // 512 KiB for unauthenticated bodies
  Start();
  constexpr int kSilent = 16;
  std::vector<std::unique_ptr<CRawClient>> silent;
  for (int i = 0; i < kSilent; i++) {
    silent.push_back(Connect());
    ASSERT_TRUE(silent.back()->Send(PostHead(i % 2 == 0 ? "/upload" : "/upload-auth", 60 * kMiB)));
  }
  ASSERT_TRUE(CServerLogSink::Get().WaitFor("body read begins", kSilent));
  EXPECT_EQ(TavHttpServerBodyMemoryInUse(), 0);
  std::unique_ptr<CRawClient> good = Connect();
  ASSERT_TRUE(good->Send(PostHead("/upload", 300000) + std::string(300000, 'b')));
  EXPECT_NE(good->ReadResponse().find("got=300000"), std::string::npos);
}

// Large bodies at a normal rate pass a short deadline however long they
// take; one that has not authenticated is held to its share of the body
// memory, the same body authenticated is not.
TEST_F(HttpSlowClientsTest, LargeBodiesAtANormalRatePass) {
  m_pServer->m_nRequestBodySec = 2;
  m_pServer->m_nRequestBodyMinBytes = 1024;
  TavHttpSetServerBodyMemoryLimit(128 * kMiB);  // 16 MiB for unauthenticated bodies
  Start();
  const struct {
    const char* pszLabel;
    const char* pszPath;
    int64_t nLength;
    bool bPaced;         // 16 KiB every 50 ms, across several windows
    const char* pszLog;  // the server's error when it refuses; null: served
  } cases[] = {
      {"authenticated, into memory", "/upload-auth", 64 * kMiB, false, nullptr},
      {"in pieces", "/stream", 64 * kMiB, false, nullptr},
      {"paced, unauthenticated within the share", "/upload", kMiB, true, nullptr},
      {"unauthenticated past the share", "/upload", 64 * kMiB, false,
       "unauthenticated request bodies in memory would pass the server's share of 16777216 "
       "bytes for them"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    std::unique_ptr<CRawClient> client = Connect();
    ASSERT_TRUE(client->Send(PostHead(c.pszPath, c.nLength)));
    const std::string sPiece(c.bPaced ? 16384 : 4 * kMiB, 'b');
    bool bSent = true;
    for (int64_t nDone = 0; nDone < c.nLength && bSent; nDone += sPiece.size()) {
      bSent = client->Send(sPiece);
      if (c.bPaced) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (c.pszLog != nullptr) {
      EXPECT_TRUE(CServerLogSink::Get().WaitFor(c.pszLog));
      continue;
    }
    ASSERT_TRUE(bSent);
    EXPECT_NE(client->ReadResponse().find("got=" + std::to_string(c.nLength)), std::string::npos);
  }
}

// At the limit a body that flows is never taken for a waiting connection:
// between two pieces of an upload, well-formed requests keep needing
// room, and each time an idle connection gives it, even one that became
// idle after the upload's last piece came.
TEST_F(HttpSlowClientsTest, AFlowingBodyIsNotClosedToMakeRoom) {
  m_pServer->m_nMaxConnections = 2;
  m_pServer->m_nMaxConnectionsPerAddr = 2;
  Start();
  constexpr int kPieces = 32;
  const std::string sPiece(16384, 'b');
  std::unique_ptr<CRawClient> upload = Connect();
  ASSERT_TRUE(upload->Send(PostHead("/upload", kPieces * sPiece.size())));
  ASSERT_TRUE(CServerLogSink::Get().WaitFor("body read begins"));
  std::unique_ptr<CRawClient> idle;
  for (int i = 0; i < kPieces; i++) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(upload->Send(sPiece));
    // Two requests: the second finds the first one's connection idle for
    // less time than the upload has waited for its next piece.
    // A connection just served becomes idle (and may be taken for room)
    // only once its thread waits for its next request: under load a
    // request may come before that and be turned away; it tries again, as
    // a client would, within a generous bound.
    for (int j = 0; j < 2; j++) {
      std::unique_ptr<CRawClient> good;
      bool bServed = false;
      for (int nTry = 0; nTry < 200 && !bServed; nTry++) {
        good = Connect();
        bServed = good->Send(kGoodRequest) &&
                  good->ReadResponse().find("200 OK") != std::string::npos;
        if (!bServed) TricklePause();
      }
      ASSERT_TRUE(bServed);
      idle = std::move(good);
    }
  }
  EXPECT_NE(upload->ReadResponse().find("got=" + std::to_string(kPieces * sPiece.size())),
            std::string::npos);
  EXPECT_GE(CServerLogSink::Get().Count("closing a connection: TooManyConnections"), kPieces);
}

// The fault: bodies that a response only drains (a refused request's, so
// that the connection carries the next one) held every place at the limit
// for as long as they flowed, however slowly, so the limit belonged to
// whoever opened connections first. Nothing needs such a body: at the
// limit its connection makes room at once, flowing or not.
TEST_F(HttpSlowClientsTest, ADrainedBodyMakesRoomAtTheLimit) {
  constexpr int kDrains = 4;
  m_pServer->m_nMaxConnections = kDrains;
  m_pServer->m_nMaxConnectionsPerAddr = kDrains;
  m_pServer->m_nRequestBodySec = 600;  // no deadline comes to the rescue here
  Start();
  std::vector<std::unique_ptr<CRawClient>> drains;
  for (int i = 0; i < kDrains; i++) {
    drains.push_back(Connect());
    ASSERT_TRUE(drains.back()->Send(PostHead("/hello", kMiB) + std::string(1000, 'x')));
  }
  // Every place is taken by a drain that has just begun.
  const auto tGuard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (TavHttpServerDrainsForAddr("127.0.0.1") < kDrains) {
    ASSERT_LT(std::chrono::steady_clock::now(), tGuard) << TavHttpServerDrainsForAddr("127.0.0.1");
    std::this_thread::yield();
  }
  std::unique_ptr<CRawClient> good = Connect();
  ASSERT_TRUE(good->Send(kGoodRequest));
  EXPECT_NE(good->ReadResponse().find("200 OK"), std::string::npos);
  EXPECT_TRUE(CServerLogSink::Get().WaitFor("closing a connection: TooManyConnections"));
}

}  // namespace
