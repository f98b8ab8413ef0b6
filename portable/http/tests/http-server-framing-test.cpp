// http-server-framing-test.cpp: the HTTP server against hostile request
// framing and bodies, over real loopback connections to a server running
// in-process under its own server tree: ambiguous Transfer-Encoding and
// Content-Length, bare line feeds, broken chunk lines (each must give one
// response and leave no request smuggled in the body), gigabyte chunked
// bodies that the handler leaves unread or streams (the process's peak
// memory must stay bounded), the server-wide bound on bodies held in
// memory, and joined headers that grow too long.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "portable/http/tav-http-connect-server.h"
#include "testsupport/peer-process.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

constexpr const char kHello[] = "hello world\n";
// What a client smuggles inside a body it frames ambiguously: if the server
// ever reads it as a request, a second response with this body appears.
constexpr const char kSmuggled[] = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";

class CFramingConn : public TavHttpConnectServer {
 public:
  explicit CFramingConn(const CStr& sName) : TavHttpConnectServer(sName) {}

  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession&, TavTermErr& err,
                      CStr& sErr) override {
    const std::string sPath = S(txn.m_sUriA);
    if (sPath == "/echo") {
      if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
      return Reply(txn, sock, "echo:" + S(txn.m_sRecvBodyStrA), err, sErr);
    }
    if (sPath == "/stream") {
      // The same piece string every time, as a streaming handler would.
      CStr sPiece;
      int64_t nTotal = 0;
      int nLargest = 0;
      do {
        if (!txn.RecvBodyOneStr(sock, sPiece, err, sErr)) return false;
        nTotal += sPiece.GetLength();
        nLargest = std::max(nLargest, sPiece.GetLength());
      } while (!txn.m_bRecvBodyDone);
      return Reply(txn, sock,
                   "bytes=" + std::to_string(nTotal) + " largest=" + std::to_string(nLargest), err,
                   sErr);
    }
    return Reply(txn, sock, kHello, err, sErr);  // the body is left to SkipBody
  }

 private:
  static bool Reply(TavHttpServerTxn& txn, vSocket& sock, const std::string& sBody, TavTermErr& err,
                    CStr& sErr) {
    txn.m_sSendBodyStrA = C(sBody);
    txn.m_outHeaders.SetOutHeader("Content-Type", "text/plain");
    return txn.SendResponseA(200, "OK", sock, err, sErr);
  }
};

class CFramingServer : public TavHttpAcceptServer {
 public:
  CFramingServer() : TavHttpAcceptServer("Framing") {
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(new CFramingConn(GetName()), accepted, err, sErr);
  }
};

void DropLog(eLogLevel, int, const CStr&, void*) {}

// A loopback connection that speaks raw bytes.
class CRawClient {
 public:
  explicit CRawClient(int nPort) : m_fd(zemo::test::ConnectLoopback(nPort)) {}
  ~CRawClient() {
    if (m_fd >= 0) close(m_fd);
  }
  bool IsOk() const { return m_fd >= 0; }
  bool Send(const void* p, size_t n) {
    const char* pc = static_cast<const char*>(p);
    while (n > 0) {
      const ssize_t nSent = send(m_fd, pc, n, MSG_NOSIGNAL);
      if (nSent <= 0) return false;
      pc += nSent;
      n -= static_cast<size_t>(nSent);
    }
    return true;
  }
  bool Send(const std::string& s) { return Send(s.data(), s.size()); }
  void EndSending() { shutdown(m_fd, SHUT_WR); }
  // Everything until the server closes (the server's receive time-out is
  // the guard against a hang).
  std::string ReadToEof() {
    std::string s;
    char buf[65536];
    for (;;) {
      const ssize_t n = recv(m_fd, buf, sizeof(buf), 0);
      if (n <= 0) return s;
      s.append(buf, static_cast<size_t>(n));
    }
  }
  // One response (head and Content-Length body); empty when the
  // connection ended first.
  std::string ReadResponse() {
    for (;;) {
      const size_t iEnd = m_sBuf.find("\r\n\r\n");
      if (iEnd != std::string::npos) {
        const size_t nWhole = iEnd + 4 + BodyLength(m_sBuf.substr(0, iEnd));
        if (m_sBuf.size() >= nWhole) {
          std::string sResp = m_sBuf.substr(0, nWhole);
          m_sBuf.erase(0, nWhole);
          return sResp;
        }
      }
      char buf[65536];
      const ssize_t n = recv(m_fd, buf, sizeof(buf), 0);
      if (n <= 0) return "";
      m_sBuf.append(buf, static_cast<size_t>(n));
    }
  }
  static size_t BodyLength(const std::string& sHead) {
    std::string sLower = sHead;
    for (char& ch : sLower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    const size_t i = sLower.find("content-length:");
    return i == std::string::npos ? 0 : std::stoul(sLower.substr(i + 15));
  }

 private:
  int m_fd = -1;
  std::string m_sBuf;
};

// The responses in a byte stream, each head with its Content-Length body.
std::vector<std::string> SplitResponses(const std::string& sAll) {
  std::vector<std::string> out;
  size_t iPos = 0;
  while (iPos < sAll.size()) {
    const size_t iEnd = sAll.find("\r\n\r\n", iPos);
    if (iEnd == std::string::npos) {
      out.push_back(sAll.substr(iPos));  // a torn head shows as its own entry
      break;
    }
    const size_t nWhole = iEnd + 4 - iPos + CRawClient::BodyLength(sAll.substr(iPos, iEnd - iPos));
    out.push_back(sAll.substr(iPos, nWhole));
    iPos += nWhole;
  }
  return out;
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
int64_t StatusKib(const std::string& sField) {
  std::ifstream in("/proc/self/status");
  std::string sLine;
  while (std::getline(in, sLine))
    if (sLine.rfind(sField, 0) == 0) return std::stoll(sLine.substr(sField.size()));
  return -1;
}

class HttpServerFraming : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root.m_progress.m_pfnLog = &DropLog;
    m_root.AddServer(new CFramingServer);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << S(sErr);
    uint16_t nPort = 0;
    ASSERT_TRUE(m_root.GetAssignedPort("Framing", nPort, err, sErr));
    m_nPort = nPort;
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << S(sErr);
  }
  void TearDown() override { Stop(); }
  void Stop() {
    if (m_bStopped) return;
    m_bStopped = true;
    m_root.StopWaitAll("test end", 0);
  }

  TavServerTreeRoot m_root;
  int m_nPort = 0;
  bool m_bStopped = false;
};

struct CFramingCase {
  const char* pszLabel;
  std::string sRequest;  // sent, then the smuggled request, then our end
  const char* pszStatus;
};

// Each case is one request whose framing a front end could read otherwise
// than we do. Whatever the route, the client gets exactly one response,
// that refusal, and the connection ends: nothing of the body, the smuggled
// request least of all, is taken for a request of its own.
TEST_F(HttpServerFraming, AmbiguousFramingGetsOneRefusalAndTheConnectionEnds) {
  const std::string sBig(30000, 'j');
  const CFramingCase cases[] = {
      {"gzip before chunked", "Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "501"},
      {"chunked twice", "Transfer-Encoding: chunked, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "400"},
      {"chunked then gzip lines",
       "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "400"},
      {"look-alike coding", "Transfer-Encoding: xchunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "400"},
      {"identity", "Transfer-Encoding: identity\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "400"},
      {"length and chunked",
       "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "400"},
      {"empty length", "Content-Length:\r\n\r\n", "400"},
      {"differing lengths", "Content-Length: 5\r\nContent-Length: 33\r\n\r\nhello", "400"},
      {"bare LF in the head", "Content-Length: 5\n\r\nhello", "400"},
      {"bare LF after a chunk size", "Transfer-Encoding: chunked\r\n\r\n5\nhello\r\n0\r\n\r\n",
       "400"},
      {"bare LF after chunk data", "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\n0\r\n\r\n",
       "400"},
      {"bare LF ends the trailer", "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\n",
       "400"},
      {"empty chunk size", "Transfer-Encoding: chunked\r\n\r\n\r\n", "400"},
      {"junk after a chunk size", "Transfer-Encoding: chunked\r\n\r\n5 x\r\nhello\r\n0\r\n\r\n",
       "400"},
      {"data longer than its chunk", "Transfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n",
       "400"},
      {"joined header too long",
       "X-Dup: " + sBig + "\r\nX-Dup: " + sBig + "\r\nX-Dup: " + sBig + "\r\n\r\n", "431"},
  };
  for (const char* pszPath : {"/hello", "/echo", "/stream"}) {
    for (const CFramingCase& c : cases) {
      SCOPED_TRACE(std::string(pszPath) + ": " + c.pszLabel);
      CRawClient client(m_nPort);
      ASSERT_TRUE(client.IsOk());
      client.Send(std::string("POST ") + pszPath + " HTTP/1.1\r\nHost: x\r\n" + c.sRequest +
                  kSmuggled);
      client.EndSending();
      const std::vector<std::string> responses = SplitResponses(client.ReadToEof());
      ASSERT_EQ(1u, responses.size()) << (responses.empty() ? "" : responses.back());
      EXPECT_EQ(0u, responses[0].rfind(std::string("HTTP/1.1 ") + c.pszStatus + " ", 0))
          << responses[0];
      EXPECT_NE(std::string::npos, responses[0].find("Connection: close\r\n")) << responses[0];
    }
  }
  // An HTTP/1.0 request cannot mean chunked framing.
  CRawClient client(m_nPort);
  client.Send(std::string("POST /echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "5\r\nhello\r\n0\r\n\r\n") +
              kSmuggled);
  client.EndSending();
  const std::vector<std::string> responses = SplitResponses(client.ReadToEof());
  ASSERT_EQ(1u, responses.size());
  EXPECT_EQ(0u, responses[0].rfind("HTTP/1.1 400 ", 0)) << responses[0];
}

// Well-framed chunked requests keep the connection: the request after the
// body is served as the next one, on every route.
TEST_F(HttpServerFraming, WellFramedChunkedBodiesKeepTheConnection) {
  const struct {
    const char* pszPath;
    const char* pszBody;  // what the route answers for the body "hello"
  } routes[] = {{"/hello", kHello}, {"/echo", "echo:hello"}, {"/stream", "bytes=5 largest=3"}};
  for (const auto& r : routes) {
    SCOPED_TRACE(r.pszPath);
    CRawClient client(m_nPort);
    client.Send(std::string("POST ") + r.pszPath +
                " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n"
                "3;ext=1\r\nhel\r\n2 ; x\r\nlo\r\n0\r\nTrailer-Field: t\r\n\r\n" +
                kSmuggled);
    client.EndSending();
    const std::vector<std::string> responses = SplitResponses(client.ReadToEof());
    ASSERT_EQ(2u, responses.size());
    EXPECT_EQ(0u, responses[0].rfind("HTTP/1.1 200 ", 0)) << responses[0];
    EXPECT_EQ(r.pszBody, responses[0].substr(responses[0].find("\r\n\r\n") + 4));
    EXPECT_EQ(kHello, responses[1].substr(responses[1].find("\r\n\r\n") + 4));
  }
}

// Three connections send chunked bodies of 1 GiB (one chunk of 1 GiB less
// one byte and one of a byte), streamed from one 1 MiB block: two to a
// route that never reads its body, one to a route that streams it. The
// process's peak resident memory may grow by at most 256 MiB over what it
// held before; holding any of those bodies, or allocating a chunk at its
// announced size, would take gigabytes. The route that leaves its body
// answers once it sees a chunk too long to skip, and ends the connection
// (so its client reads the answer instead of sending the rest).
TEST_F(HttpServerFraming, GigabyteChunkedBodiesKeepMemoryBounded) {
  constexpr int64_t kBoundKib = 256 * 1024;
  constexpr size_t kBlock = 1 << 20;
  constexpr int64_t kChunk = 0x3fffffff;
  const std::string sBlock(kBlock, 'z');
  // The peak is this test's own: the earlier tests of the same process may
  // have raised it above what is resident now.
  std::ofstream("/proc/self/clear_refs") << "5";
  const int64_t nRssBefore = StatusKib("VmRSS:");
  ASSERT_GT(nRssBefore, 0);
  const char* const paths[] = {"/hello", "/hello", "/stream"};
  std::string answers[3];
  std::vector<std::thread> clients;
  for (int i = 0; i < 3; ++i) {
    clients.emplace_back([&, i] {
      CRawClient client(m_nPort);
      bool bOk =
          client.Send(std::string("POST ") + paths[i] +
                      " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3fffffff\r\n");
      if (bOk && i < 2) {
        answers[i] = client.ReadResponse();
        return;
      }
      for (int64_t nLeft = kChunk; bOk && nLeft > 0; nLeft -= kBlock)
        bOk = client.Send(sBlock.data(), static_cast<size_t>(std::min<int64_t>(nLeft, kBlock)));
      if (bOk) bOk = client.Send("\r\n1\r\nz\r\n0\r\n\r\n");
      if (bOk) answers[i] = client.ReadResponse();
    });
  }
  for (std::thread& t : clients) t.join();
  const int64_t nPeak = StatusKib("VmHWM:");
  EXPECT_LT(nPeak - nRssBefore, kBoundKib) << "peak " << nPeak << " KiB, before " << nRssBefore;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(0u, answers[i].rfind("HTTP/1.1 200 ", 0)) << answers[i];
    const std::string sBody = answers[i].substr(answers[i].find("\r\n\r\n") + 4);
    EXPECT_EQ(i < 2 ? std::string(kHello) : "bytes=1073741824 largest=262144", sBody);
  }
}

// With the server-wide bound set low, a body that would pass it is refused
// with 503 before it is held, whether it comes with the head, by length or
// chunked; bodies within it pass, and every claim is given back.
TEST_F(HttpServerFraming, BodiesInMemoryStayWithinTheServerBound) {
  TavHttpSetServerBodyMemoryLimit(64 * 1024);
  const std::string sLarge(100000, 'b');
  char szSize[16];
  std::snprintf(szSize, sizeof(szSize), "%zx", sLarge.size());
  const struct {
    const char* pszLabel;
    std::string sRequest;
    const char* pszStatus;
  } cases[] = {
      {"small body by length", "Content-Length: 5\r\n\r\nhello", "200"},
      {"small chunked body", "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "200"},
      {"large body by length",
       "Content-Length: " + std::to_string(sLarge.size()) + "\r\n\r\n" + sLarge, "503"},
      {"large chunked body",
       "Transfer-Encoding: chunked\r\n\r\n" + std::string(szSize) + "\r\n" + sLarge +
           "\r\n0\r\n\r\n",
       "503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CRawClient client(m_nPort);
    client.Send("POST /echo HTTP/1.1\r\nHost: x\r\n" + c.sRequest);
    client.EndSending();
    const std::vector<std::string> responses = SplitResponses(client.ReadToEof());
    ASSERT_EQ(1u, responses.size());
    EXPECT_EQ(0u, responses[0].rfind(std::string("HTTP/1.1 ") + c.pszStatus + " ", 0))
        << responses[0];
  }
  Stop();
  EXPECT_EQ(0, TavHttpServerBodyMemoryInUse());
  TavHttpSetServerBodyMemoryLimit(kTavSrvBodyMemoryDefault);
}

}  // namespace
