// http-peek-test.cpp: the response peek against our HTTP server and nginx
// (a small body is peeked whole; a body larger than the kernel's buffers
// takes several calls; a chunked one is refused; nothing is consumed), a
// table of header inputs over a raw loopback pair, a response fed one byte
// per readable event, and the 1 GiB bound.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "portable/http/tav-http-connect-server.h"
#include "portable/http/tav-http-peek.h"
#include "portable/http/tests/http-fixture-server.h"
#include "portable/net/tav-server-tree.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

constexpr size_t kLargeBody = 16 * 1024 * 1024;  // beyond any default socket buffer

struct CPeekOutcome {
  bool bOk = false;
  int nCalls = 0;
  bool bFirstReadableCallDone = false;  // the first call after readiness completed it
  CTavHttpPeek peek;
  TavTermErr err;
  std::string sErr;
};

// Peeks until the response is whole or the peek fails, waiting on the
// descriptor between calls as a multiplexing caller does (each wait is
// bounded only as a guard against a hung test).
CPeekOutcome PeekAll(vSocket& sock) {
  CPeekOutcome r;
  bool bReadable = false;
  for (;;) {
    bool bWantRead = false, bWantWrite = false;
    CStr sErr;
    r.nCalls++;
    r.bOk = TavHttpPeekHeaderSmallBody(sock, bReadable, r.peek, bWantRead, bWantWrite, r.err, sErr);
    r.sErr = S(sErr);
    if (!r.bOk) return r;
    if (!bWantRead && !bWantWrite) {
      r.bFirstReadableCallDone = r.nCalls <= 2;
      return r;
    }
    pollfd p{sock.GetSocketDescriptor(), static_cast<short>(bWantRead ? POLLIN : POLLOUT), 0};
    if (poll(&p, 1, 30000) != 1) {
      r.bOk = false;
      r.sErr = "test: the socket never became ready";
      return r;
    }
    bReadable = true;
  }
}

void WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(1, poll(&p, 1, 30000));
}

// After a peek the whole response is still there for the ordinary reader.
void ExpectNothingConsumed(vSocket& sock, const CPeekOutcome& r, const char* pszStatusLine) {
  EXPECT_GE(sock.BytesReadyToReceive(), r.peek.m_nTotalPeeked);
  CStr sLine;
  bool bEnd = false;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(sock.RecvLine(sLine, 1000, bEnd, err, sErr)) << S(sErr);
  EXPECT_EQ(pszStatusLine, S(sLine));
}

// Sends a GET and peeks its response.
CPeekOutcome Get(vSocket& sock, int nPort, const std::string& sPath,
                 const std::string& sExtra = "") {
  TavTermErr err;
  CStr sErr;
  CPeekOutcome bad;
  if (!sock.ConnectSock("127.0.0.1", "", nPort, "", false, false, 0, 0, 0, 0, nullptr, err, sErr)) {
    bad.sErr = "test: connect: " + S(sErr);
    return bad;
  }
  const std::string sReq = "GET " + sPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + sExtra + "\r\n";
  if (!sock.SendString(C(sReq), err, sErr) || !sock.Flush(err, sErr)) {
    bad.sErr = "test: send: " + S(sErr);
    return bad;
  }
  return PeekAll(sock);
}

// ---------------------------------------------------------------------------
// Our HTTP server

class CPeekConn : public TavHttpConnectServer {
 public:
  explicit CPeekConn(const CStr& sName) : TavHttpConnectServer(sName) {}
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession&, TavTermErr& err,
                      CStr& sErr) override {
    txn.m_outHeaders.SetOutHeader("X-Peek", "yes");
    const bool bLarge = S(txn.m_sUriA) == "/large";
    txn.m_sSendBodyStrA = bLarge ? C(std::string(kLargeBody, 'L')) : CStr("small body");
    return txn.SendResponseA(200, "OK", sock, err, sErr);
  }
};

class CPeekServer : public TavHttpAcceptServer {
 public:
  CPeekServer() : TavHttpAcceptServer("Peek") {
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(new CPeekConn(GetName()), accepted, err, sErr);
  }
};

class PeekOurServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root.AddServer(new CPeekServer);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << S(sErr);
    uint16_t nPort = 0;
    ASSERT_TRUE(m_root.GetAssignedPort("Peek", nPort, err, sErr));
    m_nPort = nPort;
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << S(sErr);
  }
  void TearDown() override { m_root.StopWaitAll("test end", 0); }

  TavServerTreeRoot m_root;
  int m_nPort = 0;
};

TEST_F(PeekOurServerTest, SmallBodyIsPeekedWholeAndStaysForTheReader) {
  vSocket sock;
  const CPeekOutcome r = Get(sock, m_nPort, "/small");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_TRUE(r.bFirstReadableCallDone);
  EXPECT_EQ(200, r.peek.m_nStatus);
  EXPECT_EQ(10, r.peek.m_nContentLength);
  EXPECT_TRUE(r.peek.m_bBodyDone);
  EXPECT_EQ(r.peek.m_nOffset + 10u, r.peek.m_nTotalPeeked);
  EXPECT_EQ(sock.BytesReadyToReceive(), r.peek.m_nTotalPeeked);
  ExpectNothingConsumed(sock, r, "HTTP/1.1 200 OK");
}

TEST_F(PeekOurServerTest, LargeBodyIsNotPeekedWholeAtOnce) {
  vSocket sock;
  const CPeekOutcome r = Get(sock, m_nPort, "/large");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_FALSE(r.bFirstReadableCallDone);
  EXPECT_GT(r.nCalls, 2);
  EXPECT_EQ(static_cast<int64_t>(kLargeBody), r.peek.m_nContentLength);
  EXPECT_EQ(r.peek.m_nOffset + kLargeBody, r.peek.m_nTotalPeeked);
  ExpectNothingConsumed(sock, r, "HTTP/1.1 200 OK");
}

// ---------------------------------------------------------------------------
// nginx

class PeekNginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zemo::test::CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
    const std::string p = m_dir.Path();
    mkdir((p + "/www").c_str(), 0755);
    m_dir.Write("www/small.txt", "hello from nginx\n");
    m_dir.Write("www/large.bin", std::string(kLargeBody, 'N'));
    zemo::test::CNginxConfig config;
    config.sHttp = "gzip on; gzip_types text/plain; gzip_min_length 0;";
    config.sServer = "root " + p + "/www;";
    ASSERT_TRUE(m_nginx.Start(config)) << m_dir.Read("error.log");
  }

  zemo::test::CTempDir m_dir;
  zemo::test::CNginxPeer m_nginx{m_dir.Path()};
};

TEST_F(PeekNginxTest, SmallFileIsPeekedWhole) {
  vSocket sock;
  const CPeekOutcome r = Get(sock, m_nginx.Port(), "/small.txt");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_EQ(200, r.peek.m_nStatus);
  EXPECT_EQ(17, r.peek.m_nContentLength);
  EXPECT_EQ(r.peek.m_nOffset + 17u, r.peek.m_nTotalPeeked);
  ExpectNothingConsumed(sock, r, "HTTP/1.1 200 OK");
}

TEST_F(PeekNginxTest, LargeFileTakesSeveralCallsAndMissingFileIsPeekedToo) {
  vSocket sock;
  const CPeekOutcome r = Get(sock, m_nginx.Port(), "/large.bin");
  ASSERT_TRUE(r.bOk) << r.sErr;
  EXPECT_FALSE(r.bFirstReadableCallDone);
  EXPECT_EQ(r.peek.m_nOffset + kLargeBody, r.peek.m_nTotalPeeked);
  ExpectNothingConsumed(sock, r, "HTTP/1.1 200 OK");
  vSocket sock404;
  const CPeekOutcome r404 = Get(sock404, m_nginx.Port(), "/none.txt");
  ASSERT_TRUE(r404.bOk) << r404.sErr;
  EXPECT_EQ(404, r404.peek.m_nStatus);
  ExpectNothingConsumed(sock404, r404, "HTTP/1.1 404 Not Found");
}

TEST_F(PeekNginxTest, ChunkedResponseIsRefusedAfterItsHeader) {
  vSocket sock;
  const CPeekOutcome r = Get(sock, m_nginx.Port(), "/small.txt", "Accept-Encoding: gzip\r\n");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(TavTErr_Failure, r.err);
  EXPECT_EQ("http peek chunked mode is not implemented", r.sErr);
  EXPECT_TRUE(r.peek.m_bHeaderDone);
  ExpectNothingConsumed(sock, r, "HTTP/1.1 200 OK");
}

// ---------------------------------------------------------------------------
// Header inputs over a raw pair

class PeekRawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_pair.IsOk());
    m_sock.AttachToSocket(m_pair.fdClient, nullptr, 30, 30);
  }
  zemo::test::CTcpPair m_pair;
  vSocket m_sock;
};

std::string Headers(int nCount) {
  std::string s = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < nCount - 1; i++) s += "X-H" + std::to_string(i) + ": v\r\n";
  return s + "Content-Length: 0\r\n\r\n";
}

TEST_F(PeekRawTest, HeaderInputs) {
  const struct {
    const char* pszLabel;
    std::string sBytes;
    bool bClose;
    int nKind;  // 0: success
    std::string sErr;
    int nStatus;
  } cases[] = {
      {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", false, 0, "", 200},
      {"bare LF and blanks", "\r\nHTTP/1.0 204 No\nContent-Length:\t0 \n\n", false, 0, "", 204},
      {"letter after digits", "HTTP/1.1 200x\r\n", false, 9,
       "Bad HTTP Resp Line Peek Spaces: 'HTTP/1.1 200x'", 0},
      {"version 2", "HTTP/2 200\r\n", false, 9, "Bad HTTP Resp Line Peek Prefix: 'HTTP/2 200'", 0},
      {"no colon", "HTTP/1.1 200 OK\r\nJunk\x01\r\n", false, 9,
       "Bad HTTP Resp line Peek Colon: 'Junk", 0},
      {"CR without LF", "HTTP/1.1 200 OK\rX", false, 9,
       "No LF after CR at the end of line of HTTP header", 0},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\ncontent-length: 1\r\n\r\n", false, 9,
       "Duplicate Content-Length line in HTTP header", 0},
      {"length not digits", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n", false, 9,
       "Bad Content-Length HTTP header: 5x", 0},
      {"length beyond 64 bits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
       false, 9, "Bad Content-Length HTTP header: 99999999999999999999", 0},
      {"chunked after length",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", false, 6,
       "http peek chunked mode is not implemented", 200},
      {"no length", "HTTP/1.1 200 OK\r\n\r\n", false, 6, "http peek unknown length not implemented",
       200},
      {"1 GiB body", "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n", false, 6,
       "body too long: 1073741824", 200},
      {"end in header", "HTTP/1.1 200 OK\r\n", true, 4, "socket EOF while receiving HTTP header",
       200},
      {"end in body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, 4,
       "socket closed while receiving message body", 200},
      {"500 header lines", Headers(500), false, 0, "", 200},
      {"501 header lines", Headers(501), false, 9, "More than 500 HTTP headers", 200},
      {"longest line",
       "HTTP/1.1 200 OK\r\nX: " + std::string(32765, 'a') + "\r\nContent-Length: 0\r\n\r\n", false,
       0, "", 200},
      {"line too long", "HTTP/1.1 200 OK\r\nX: " + std::string(32766, 'a') + "\r\n", false, 9,
       "line too long", 200},
  };
  for (const auto& c : cases) {
    zemo::test::CTcpPair pair;
    ASSERT_TRUE(pair.IsOk());
    vSocket sock;
    sock.AttachToSocket(pair.fdClient, nullptr, 30, 30);
    EXPECT_EQ(static_cast<ssize_t>(c.sBytes.size()),
              send(pair.fdPeer, c.sBytes.data(), c.sBytes.size(), MSG_NOSIGNAL));
    if (c.bClose) shutdown(pair.fdPeer, SHUT_WR);
    const CPeekOutcome r = PeekAll(sock);
    EXPECT_EQ(c.nKind == 0, r.bOk) << c.pszLabel << ": " << r.sErr;
    if (c.nKind != 0) {
      EXPECT_EQ(c.nKind, static_cast<int>(static_cast<TavErrType>(r.err))) << c.pszLabel;
      EXPECT_EQ(0u, r.sErr.rfind(c.sErr, 0)) << c.pszLabel << ": " << r.sErr;
    } else {
      EXPECT_EQ(c.sBytes.size(), r.peek.m_nTotalPeeked) << c.pszLabel;
      EXPECT_EQ(r.peek.m_nOffset, r.peek.m_nTotalPeeked) << c.pszLabel;
    }
    if (c.nStatus != 0) {
      EXPECT_EQ(c.nStatus, r.peek.m_nStatus) << c.pszLabel;
    }
  }
}

TEST_F(PeekRawTest, OneBytePerReadableEventGivesTheSameResult) {
  const std::string sResp = "HTTP/1.1 201 Made\r\nContent-Length: 4\r\nX-A: b\r\n\r\nbody";
  CTavHttpPeek peek;
  int nCalls = 0;
  bool bDone = false;
  for (size_t i = 0; i < sResp.size(); i++) {
    ASSERT_EQ(1, send(m_pair.fdPeer, sResp.data() + i, 1, MSG_NOSIGNAL));
    WaitReadable(m_pair.fdClient);
    bool bReadable = true, bWantRead = false, bWantWrite = false;
    TavTermErr err;
    CStr sErr;
    nCalls++;
    ASSERT_TRUE(
        TavHttpPeekHeaderSmallBody(m_sock, bReadable, peek, bWantRead, bWantWrite, err, sErr))
        << S(sErr);
    bDone = !bWantRead && !bWantWrite;
    EXPECT_EQ(i + 1 == sResp.size(), bDone) << "byte " << i;
  }
  EXPECT_TRUE(bDone);
  EXPECT_EQ(static_cast<int>(sResp.size()), nCalls);
  EXPECT_EQ(sResp.size(), peek.m_nTotalPeeked);
  EXPECT_EQ(201, peek.m_nStatus);
  EXPECT_EQ(4, peek.m_nContentLength);
  EXPECT_EQ(sResp.size() - 4, peek.m_nOffset);
  EXPECT_EQ(sResp.size(), m_sock.BytesReadyToReceive());
}

}  // namespace
