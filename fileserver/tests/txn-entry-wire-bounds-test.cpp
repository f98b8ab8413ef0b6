// txn-entry-wire-bounds-test.cpp: what one request can make the file
// server spend, over real connections to the real router and entry: a
// malformed request over TLS is answered at once, as on the plain port
// (our own raw TLS client, so requests can be shaped freely).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fileserver/tests/main-server-test-util.h"

namespace zemo::test {
namespace {

// The guard of every read: far below the server deadlines the tests set, so
// that an answer that only a deadline would bring fails the test.
constexpr int kReadGuardSec = 20;
// The head and body deadlines of the tests' servers.
constexpr int kServerDeadlineSec = 600;

// One connection, plain or TLS (no certificate check: the peer is ours),
// carrying raw bytes.
class CWireConn {
 public:
  CWireConn(int nPort, bool bTls) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{kReadGuardSec, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(nPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_bOk = connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    if (!m_bOk || !bTls) return;
    m_pCtx = SSL_CTX_new(TLS_client_method());
    m_pSsl = SSL_new(m_pCtx);
    SSL_set_fd(m_pSsl, m_fd);
    m_bOk = SSL_connect(m_pSsl) == 1;
  }
  ~CWireConn() {
    if (m_pSsl != nullptr) SSL_free(m_pSsl);
    if (m_pCtx != nullptr) SSL_CTX_free(m_pCtx);
    close(m_fd);
  }
  CWireConn(const CWireConn&) = delete;
  CWireConn& operator=(const CWireConn&) = delete;

  bool Ok() const { return m_bOk; }
  bool Send(const std::string& s) {
    if (m_pSsl != nullptr)
      return SSL_write(m_pSsl, s.data(), static_cast<int>(s.size())) == static_cast<int>(s.size());
    size_t nDone = 0;
    while (nDone < s.size()) {
      const ssize_t n = send(m_fd, s.data() + nDone, s.size() - nDone, MSG_NOSIGNAL);
      if (n <= 0) return false;
      nDone += static_cast<size_t>(n);
    }
    return true;
  }
  // The status of the next reply (its head only); 0 when the connection
  // ended or the guard ran out first.
  int ReadStatus() {
    size_t nEnd;
    while ((nEnd = m_sIn.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return 0;
    const std::string sHead = m_sIn.substr(0, nEnd + 4);
    m_sIn.erase(0, nEnd + 4);
    return sHead.rfind("HTTP/1.", 0) == 0 ? std::atoi(sHead.c_str() + 9) : 0;
  }

 private:
  bool Fill() {
    char buf[65536];
    const int n = m_pSsl != nullptr ? SSL_read(m_pSsl, buf, sizeof(buf))
                                    : static_cast<int>(recv(m_fd, buf, sizeof(buf), 0));
    if (n <= 0) return false;
    m_sIn.append(buf, static_cast<size_t>(n));
    return true;
  }
  int m_fd = -1;
  SSL_CTX* m_pCtx = nullptr;
  SSL* m_pSsl = nullptr;
  bool m_bOk = false;
  std::string m_sIn;
};

// The file server's router on a TLS-sensing port (TLS and plain on one
// port) whose deadlines are far away.
class WireBounds : public FileServerE2E {
 protected:
  void SetUp() override {
    FileServerE2E::SetUp();
    if (HasFatalFailure()) return;
    auto* pServer = new QzMainHttpAcceptServer("BoundsServer");
    pServer->m_nPort = 0;
    pServer->m_bSysAssignedPort = true;
    pServer->m_pSSLParams = &m_tls;
    pServer->m_nRequestHeadSec = kServerDeadlineSec;
    pServer->m_nRequestBodySec = kServerDeadlineSec;
    m_pServer = pServer;
    m_bounds.AddServer(pServer);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_bounds.BindAll(err, sErr)) << S(sErr);
    uint16_t nPort = 0;
    ASSERT_TRUE(m_bounds.GetAssignedPort("BoundsServer", nPort, err, sErr)) << S(sErr);
    m_nBoundsPort = nPort;
    ASSERT_TRUE(m_bounds.StartAll(err, sErr)) << S(sErr);
  }
  void TearDown() override {
    m_bounds.StopWaitAll("test end", 30);
    FileServerE2E::TearDown();
  }

  TavServerTreeRoot m_bounds;
  QzMainHttpAcceptServer* m_pServer = nullptr;  // owned by the tree
  int m_nBoundsPort = 0;
};

// The fault: over TLS these three got no answer until the head deadline
// (20 seconds) closed the connection; on the plain port they were answered
// at once. Both kinds of connection now answer at once, long before the
// server's deadlines (which the read guard is far below).
TEST_F(WireBounds, MalformedRequestsOverTlsAreAnsweredAtOnce) {
  const struct {
    const char* pszLabel;
    std::string sRequest;
    int nStatus;
  } cases[] = {
      {"largest Content-Length, to a transaction",
       "POST /Connect HTTP/1.1\r\nHost: x\r\nuser: alice\r\nx-tav-session: S-1\r\n"
       "Content-Length: 9223372036854775807\r\n\r\n",
       413},
      {"largest Content-Length, to a page that leaves the body",
       "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 9223372036854775807\r\n\r\n", 200},
      {"largest Content-Length, to a refused transaction",
       "POST /Connect HTTP/1.1\r\nHost: x\r\nuser: alice\r\n"
       "Content-Length: 9223372036854775807\r\n\r\n",
       500},
      {"largest chunk size, no data, to a page that leaves the body",
       "GET / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3fffffff\r\n", 200},
      {"largest chunk size, no data, to a transaction",
       "POST /Connect HTTP/1.1\r\nHost: x\r\nuser: alice\r\nx-tav-session: S-1\r\n"
       "Transfer-Encoding: chunked\r\n\r\n3fffffff\r\n",
       411},
      {"HTTP/0.9 request line", "GET /\r\n", 400},
  };
  for (const bool bTls : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.pszLabel) + (bTls ? " over TLS" : " in plain"));
      CWireConn conn(m_nBoundsPort, bTls);
      ASSERT_TRUE(conn.Ok());
      ASSERT_TRUE(conn.Send(c.sRequest));
      const auto tStart = std::chrono::steady_clock::now();
      EXPECT_EQ(conn.ReadStatus(), c.nStatus) << "after "
                                              << std::chrono::duration_cast<std::chrono::seconds>(
                                                     std::chrono::steady_clock::now() - tStart)
                                                     .count()
                                              << " s";
    }
  }
}

}  // namespace
}  // namespace zemo::test
