// txn-entry-wire-bounds-test.cpp: what requests can make the file server
// spend, over real connections to the real router and entry: a malformed
// request over TLS is answered at once, as on the plain port; a gzip body
// is decoded only after the login and only up to the verbs' bound and the
// server's body memory; one login holds at most its bound of requests in
// progress, one address at most its bound of bodies drained before a login
// (our own raw client, plain or TLS, so requests can be shaped freely).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-server-bounds.h"
#include "fileserver/tests/main-server-test-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-recv-body.h"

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
  // `pszSource`: the loopback address to connect from (default 127.0.0.1).
  CWireConn(int nPort, bool bTls, const char* pszSource = nullptr) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{kReadGuardSec, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    if (pszSource != nullptr) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, pszSource, &from.sin_addr);
      if (bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0) return;
    }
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
  // The status of the next reply; 0 when the connection ended or the
  // guard ran out first. Its head goes to `*psHead` when given; a body of
  // a given Content-Length is read past.
  int ReadStatus(std::string* psHead = nullptr) {
    size_t nEnd;
    while ((nEnd = m_sIn.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return 0;
    const std::string sHead = m_sIn.substr(0, nEnd + 4);
    m_sIn.erase(0, nEnd + 4);
    std::smatch m;
    if (std::regex_search(sHead, m,
                          std::regex("\r\nContent-Length: *([0-9]+)", std::regex::icase))) {
      const size_t nBody = std::stoul(m[1].str());
      while (m_sIn.size() < nBody)
        if (!Fill()) return 0;
      m_sIn.erase(0, nBody);
    }
    if (psHead != nullptr) *psHead = sHead;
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
    QzSetServerBounds(QzServerBounds());
    TavHttpSetServerDrainsPerAddr(0);
    TavHttpSetServerBodyMemoryLimit(kTavSrvBodyMemoryDefault);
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

// A gzip body that decodes to `nDecoded` bytes, mostly zeros with a few
// varied bytes in every MiB, so that it stays below the decoder's ratio
// guard (about 850 decoded bytes per byte sent, as a bomb made to pass
// that guard would be).
std::string GzipBomb(int64_t nDecoded) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<unsigned char> block(1 << 20, 0);
  uint32_t nSeed = 12345;
  std::string sOut;
  std::vector<unsigned char> out(1 << 16);
  for (int64_t nDone = 0; nDone < nDecoded;) {
    for (int i = 0; i < 250; i++) {
      nSeed = nSeed * 1103515245u + 12345u;
      block[(nSeed >> 8) % block.size()] = static_cast<unsigned char>(nSeed >> 24);
    }
    const int64_t nPiece = std::min<int64_t>(static_cast<int64_t>(block.size()), nDecoded - nDone);
    nDone += nPiece;
    zs.next_in = block.data();
    zs.avail_in = static_cast<uInt>(nPiece);
    const int nFlush = nDone == nDecoded ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      deflate(&zs, nFlush);
      sOut.append(reinterpret_cast<char*>(out.data()), out.size() - zs.avail_out);
    } while (zs.avail_out == 0);
    std::fill(block.begin(), block.end(), 0);
  }
  deflateEnd(&zs);
  return sOut;
}

std::string Md5(const std::string& s) { return S(QzMd5HashAsHexStr(C(s))); }

// The Digest login of `sUser` with `sPwd` for a POST of `sVerb`, answering
// the challenge in `sChallengeHead`.
std::string DigestLogin(const std::string& sChallengeHead, const std::string& sVerb,
                        const std::string& sUser, const std::string& sPwd) {
  std::smatch m;
  const std::string sNonce =
      std::regex_search(sChallengeHead, m, std::regex("nonce=\"([^\"]*)\"")) ? m[1].str() : "";
  const std::string sOpaque =
      std::regex_search(sChallengeHead, m, std::regex("opaque=\"([^\"]*)\"")) ? m[1].str() : "";
  const std::string sUri = "/" + sVerb;
  const std::string sHa1 = Md5(sUser + ":Zemo Server:" + sPwd);
  const std::string sHa2 = Md5("POST:" + sUri);
  const std::string sResp = Md5(sHa1 + ":" + sNonce + ":00000001:c0ffee:auth:" + sHa2);
  return "Digest username=\"" + sUser + "\", realm=\"Zemo Server\", nonce=\"" + sNonce +
         "\", uri=\"" + sUri + "\", qop=auth, nc=00000001, cnonce=\"c0ffee\", response=\"" + sResp +
         "\", opaque=\"" + sOpaque + "\", algorithm=MD5";
}

// A QZTP request of `sVerb` by alice with `sExtra` headers and `sBody`.
std::string Transaction(const std::string& sVerb, const std::string& sExtra,
                        const std::string& sBody) {
  return "POST /" + sVerb +
         " HTTP/1.1\r\nHost: x\r\nuser: alice\r\nuri: /\r\nx-tav-session: S-bomb\r\n"
         "x-tav-seqno: 1\r\n" +
         sExtra + "Content-Length: " + std::to_string(sBody.size()) + "\r\n\r\n" + sBody;
}

// The fault: a gzip body with a CRC header was decoded into memory before
// the login (1 GiB from 1.2 MB, by anyone), and after it up to the decoder's
// own limit, far past what any verb takes. Now a caller without a login
// gets 401 with nothing decoded, and one signed in gets 413 once decoding
// reaches the verbs' bound, where it stops.
TEST_F(WireBounds, AGzipBombIsDecodedOnlyAfterTheLoginAndOnlyToTheVerbsBound) {
  const int64_t nDecoded = 600LL << 20;
  const std::string sBomb = GzipBomb(nDecoded);
  ASSERT_GT(static_cast<int64_t>(sBomb.size()), kTavSrvSmallBody) << "not read with the head";
  ASSERT_LT(nDecoded / static_cast<int64_t>(sBomb.size()), kTavHttpMaxUnzipRatio)
      << "passes the ratio guard";
  char szCrc[16];
  snprintf(szCrc, sizeof(szCrc), "%u",
           static_cast<unsigned>(TavCrc32(sBomb.data(), static_cast<uint64_t>(sBomb.size()))));
  const std::string sCoded =
      std::string("content-encoding: gzip\r\nx-tav-content-crc32: ") + szCrc + "\r\n";

  for (const bool bTls : {false, true}) {
    SCOPED_TRACE(bTls ? "TLS" : "plain");
    CWireConn conn(m_nBoundsPort, bTls);
    ASSERT_TRUE(conn.Ok());
    const int64_t nBefore = TavHttpServerBodyBytesDecoded();
    ASSERT_TRUE(conn.Send(Transaction("Connect", sCoded, sBomb)));
    std::string sChallenge;
    EXPECT_EQ(conn.ReadStatus(&sChallenge), 401);
    EXPECT_EQ(TavHttpServerBodyBytesDecoded(), nBefore) << "nothing decoded before the login";

    const std::string sLogin =
        "authorization: " + DigestLogin(sChallenge, "Connect", "alice", "alice-pw") + "\r\n";
    ASSERT_TRUE(conn.Send(Transaction("Connect", sCoded + sLogin, sBomb)));
    EXPECT_EQ(conn.ReadStatus(), 413);
    const int64_t nSpent = TavHttpServerBodyBytesDecoded() - nBefore;
    EXPECT_GT(nSpent, kQzFsMaxRequestBody);
    EXPECT_LE(nSpent, kQzFsMaxRequestBody + 1) << "decoding stopped at the bound";
  }
  // The decoded text counts against the server's body memory as it grows:
  // with less of it than the verbs' bound, decoding stops there (503).
  {
    TavHttpSetServerBodyMemoryLimit(16 << 20);
    CWireConn conn(m_nBoundsPort, false);
    ASSERT_TRUE(conn.Ok());
    ASSERT_TRUE(conn.Send(Transaction("Connect", "", "")));
    std::string sChallenge;
    ASSERT_EQ(conn.ReadStatus(&sChallenge), 401);
    const std::string sLogin =
        "authorization: " + DigestLogin(sChallenge, "Connect", "alice", "alice-pw") + "\r\n";
    const int64_t nBefore = TavHttpServerBodyBytesDecoded();
    ASSERT_TRUE(conn.Send(Transaction("Connect", sCoded + sLogin, sBomb)));
    EXPECT_EQ(conn.ReadStatus(), 503);
    EXPECT_LE(TavHttpServerBodyBytesDecoded() - nBefore, 16 << 20);
    TavHttpSetServerBodyMemoryLimit(kTavSrvBodyMemoryDefault);
  }
  // A body within the bound is decoded and served.
  CWireConn conn(m_nBoundsPort, false);
  ASSERT_TRUE(conn.Ok());
  ASSERT_TRUE(conn.Send(Transaction("Connect", "", "")));
  std::string sChallenge;
  ASSERT_EQ(conn.ReadStatus(&sChallenge), 401);
  const std::string sSmall = GzipBomb(1 << 20);
  snprintf(szCrc, sizeof(szCrc), "%u",
           static_cast<unsigned>(TavCrc32(sSmall.data(), static_cast<uint64_t>(sSmall.size()))));
  const std::string sLogin =
      "authorization: " + DigestLogin(sChallenge, "Connect", "alice", "alice-pw") + "\r\n";
  ASSERT_TRUE(conn.Send(Transaction(
      "Connect",
      std::string("content-encoding: gzip\r\nx-tav-content-crc32: ") + szCrc + "\r\n" + sLogin,
      sSmall)));
  EXPECT_EQ(conn.ReadStatus(), 200);
}

// Waits until `pred` holds (the server has reached a state the test
// cannot see on the wire); false when the guard ran out first.
template <class Pred>
bool Eventually(Pred pred) {
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(kReadGuardSec);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > tEnd) return false;
    std::this_thread::yield();
  }
  return true;
}

// A connection of `sUser` that has logged in and then sends the first
// bytes of a 1 MiB body and no more: its request is in progress for as
// long as the connection stays.
std::unique_ptr<CWireConn> SignedInSlowBody(int nPort, const std::string& sUser) {
  auto p = std::make_unique<CWireConn>(nPort, false);
  std::string sChallenge;
  if (!p->Ok() || !p->Send(Transaction("Connect", "", "")) || p->ReadStatus(&sChallenge) != 401)
    return nullptr;
  std::string s = Transaction(
      "Connect",
      "authorization: " + DigestLogin(sChallenge, "Connect", sUser, sUser + "-pw") + "\r\n",
      std::string(1 << 20, 'b'));
  s.resize(s.size() - (1 << 20) + 1000);
  if (sUser != "alice") s.replace(s.find("user: alice"), 11, "user: " + sUser);
  return p->Send(s) ? std::move(p) : nullptr;
}

// The fault: connections whose bodies flow just fast enough for the
// progress deadline were never closed, so whoever opened the most held the
// server (600 of one signed-in user held 600 threads). One login now has at
// most its bound of requests in progress, counted from its login, before
// its body is read: the next is refused at once, another user is served.
TEST_F(WireBounds, OneLoginHoldsAtMostItsBoundOfRequests) {
  constexpr int kBound = 3;
  QzServerBounds bounds;
  bounds.nRequestsPerLogin = kBound;
  QzSetServerBounds(bounds);
  std::vector<std::unique_ptr<CWireConn>> held;
  for (int i = 0; i < kBound; i++) {
    held.push_back(SignedInSlowBody(m_nBoundsPort, "alice"));
    ASSERT_TRUE(held.back()) << i;
  }
  ASSERT_TRUE(Eventually([] { return QzRequestsInProgress("alice") == kBound; }))
      << QzRequestsInProgress("alice");

  CWireConn next(m_nBoundsPort, false);
  ASSERT_TRUE(next.Ok());
  std::string sHead;
  ASSERT_TRUE(next.Send(Transaction("Connect", "", "")));
  ASSERT_EQ(next.ReadStatus(&sHead), 401);
  ASSERT_TRUE(next.Send(Transaction(
      "Connect", "authorization: " + DigestLogin(sHead, "Connect", "alice", "alice-pw") + "\r\n",
      std::string(100, 'b'))));
  EXPECT_EQ(next.ReadStatus(&sHead), 503);
  EXPECT_NE(sHead.find("too many requests in progress for this login (bound 3)"), std::string::npos)
      << sHead;
  EXPECT_EQ(next.ReadStatus(), 0) << "the connection ends with the refusal";

  // Another user is served meanwhile; alice again once one of hers ends.
  CQztpClient bob;
  OpenConnected(bob, "bob");
  held.pop_back();
  ASSERT_TRUE(Eventually([] { return QzRequestsInProgress("alice") == kBound - 1; }));
  CQztpClient alice;
  OpenConnected(alice, "alice");
}

// The same for callers without a login: the 401 of a request with a body
// drains the body (so that the connection carries the login that follows)
// for only so many connections of one address at once; past them the
// answer comes at once and the connection ends, and another address is
// drained and kept as before.
TEST_F(WireBounds, OneAddressDrainsAtMostItsBoundOfBodiesBeforeALogin) {
  constexpr int kBound = 2;
  TavHttpSetServerDrainsPerAddr(kBound);
  const std::string sBody(1 << 20, 'b');
  std::string sPartial = Transaction("Connect", "", sBody);
  sPartial.resize(sPartial.size() - sBody.size() + 1000);
  std::vector<std::unique_ptr<CWireConn>> held;
  for (int i = 0; i < kBound; i++) {
    held.push_back(std::make_unique<CWireConn>(m_nBoundsPort, false));
    ASSERT_TRUE(held.back()->Ok());
    ASSERT_TRUE(held.back()->Send(sPartial));
  }
  ASSERT_TRUE(Eventually([] { return TavHttpServerDrainsForAddr("127.0.0.1") == kBound; }))
      << TavHttpServerDrainsForAddr("127.0.0.1");

  CWireConn next(m_nBoundsPort, false);
  ASSERT_TRUE(next.Ok());
  ASSERT_TRUE(next.Send(sPartial));
  std::string sHead;
  EXPECT_EQ(next.ReadStatus(&sHead), 401);
  EXPECT_NE(sHead.find("Connection: close"), std::string::npos) << sHead;
  EXPECT_EQ(next.ReadStatus(), 0) << "the connection ends with the answer";

  CWireConn other(m_nBoundsPort, false, "127.0.0.2");
  ASSERT_TRUE(other.Ok());
  ASSERT_TRUE(other.Send(Transaction("Connect", "", sBody)));
  ASSERT_EQ(other.ReadStatus(&sHead), 401);
  EXPECT_EQ(sHead.find("Connection: close"), std::string::npos) << sHead;
  ASSERT_TRUE(other.Send(Transaction(
      "Connect", "authorization: " + DigestLogin(sHead, "Connect", "alice", "alice-pw") + "\r\n",
      "")));
  EXPECT_EQ(other.ReadStatus(), 200) << "the drained connection carried the login";
}

}  // namespace
}  // namespace zemo::test
