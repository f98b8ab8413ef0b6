// http-forward-test.cpp: curl asks our server, which forwards to nginx
// with `TavHttpForward` and relays the answer: a chunked upload arrives
// whole, a 302 comes back unchanged, X-Forwarded-For is the server's own
// record of the client, hop-by-hop headers never reach nginx, and a chunked
// answer longer than the bound fails instead of growing without end.
#include "portable/http/tav-http-forward.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include "portable/http/tav-http-connect-server.h"
#include "portable/http/tests/http-fixture-server.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tests/server-test-log.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
// Passes the length along, so the conversion doesn't depend on a terminating NUL.
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// Read on each request. SetUp fills it before the server starts, and a test may point it elsewhere
// as long as no request is running.
std::string g_sUpstream;  // nginx's base URL
// Atomic because a test changes it while the server is already running. SetUp puts the default
// back, so a lowered bound doesn't reach the next test.
std::atomic<int64_t> g_nMaxChunked{kTavHttpMaxChunkedBody};

// Forwards every request upstream; relays status, reason, location and
// body. A failed forward is answered 502 with the error text as body.
class CForwardConn : public TavHttpConnectServer {
 public:
  explicit CForwardConn(const CStr& sName) : TavHttpConnectServer(sName) {}
  // A failed forward still gives the client a complete 502, so the result depends only on whether
  // that response could be sent.
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession&, TavTermErr& err,
                      CStr& sErr) override {
    TavHttpConnection conn;
    TavHttpConnectoid target;
    target.m_sUrlA = C(g_sUpstream) + txn.m_sUriA;
    TavHttpTxn up;
    TavTermErr errFw;
    CStr sFwErr;
    // The forward reports into its own error variables, which leaves err and sErr to the client's
    // side of the connection.
    if (!TavHttpForward(sock, txn, conn, target, up, false, errFw, sFwErr, g_nMaxChunked.load())) {
      txn.m_sSendBodyStrA.Format("forward failed: kind %d: %s", static_cast<int>(errFw),
                                 sFwErr.GetRawString());
      return txn.SendResponseA(502, "Bad Gateway", sock, err, sErr);
    }
    // The redirect target is handed on for the client to follow. Without this line the relayed 302
    // would lack its destination.
    txn.m_outHeaders.SetOutHeader("Location", up.GetRecvHeader("location"));
    CStr sHeld;
    // Reports how many body bytes the forward has read and whether that was all, for example
    // "524287 whole" or "0 left". The size tests read this header, since the status alone wouldn't
    // show the difference.
    sHeld.Format("%d %s", up.m_sRecvBodyStrA.GetLength(),
                 up.m_bRespBodyComplete ? "whole" : "left");
    txn.m_outHeaders.SetOutHeader("X-Held", sHeld);
    // Only the bytes already held are relayed. For an answer marked "left" the client gets an
    // empty body, which is enough for the test of that case.
    txn.m_sSendBodyStrA = up.m_sRecvBodyStrA;
    return txn.SendResponseA(up.m_nStatus, up.m_sReasonA, sock, err, sErr);
  }
};

class CForwardServer : public TavHttpAcceptServer {
 public:
  // SetUp looks up the assigned port under the name "FWD", so both places must use the same text.
  CForwardServer() : TavHttpAcceptServer("FWD") {
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(new CForwardConn(GetName()), accepted, err, sErr);
  }
};

class HttpForward : public ::testing::Test {
 protected:
  // Builds the files and the nginx configuration, starts nginx, and only then starts the
  // forwarding server, because g_sUpstream has to be set before the first request.
  void SetUp() override {
    if (!zemo::test::CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
    if (!zemo::test::HaveProgram("/usr/bin/curl")) GTEST_SKIP() << "curl is not installed";
    g_nMaxChunked = kTavHttpMaxChunkedBody;
    // The www/up folder must exist before the upload test, which has nginx store a file there.
    ASSERT_TRUE(zemo::test::RunToEnd({"mkdir", "-p", m_dir.File("www/up")}));
    std::ofstream(m_dir.File("www/big.txt")) << std::string(300000, 'a');
    // The two files lie on either side of the 524288-byte limit, one byte below it and exactly on
    // it.
    std::ofstream(m_dir.File("www/edge1.bin")) << std::string(524287, 'e');
    std::ofstream(m_dir.File("www/edge2.bin")) << std::string(524288, 'e');
    zemo::test::CNginxConfig config;
    // The "/hdr" location echoes the headers nginx received. A header that didn't arrive leaves
    // its variable empty, so a dropped one shows as "te=" with nothing behind it. The filter for
    // big.txt looks for "zzz" in a file of "a" only, so it changes the framing but not the
    // content.
    config.sServer = "root " + m_dir.Path() +
                     "/www;\n"
                     "location /up/ { dav_methods PUT; client_max_body_size 10m; }\n"
                     "location /moved { return 302 /elsewhere; }\n"
                     // sub_filter drops the length: the answer comes chunked.
                     "location /big.txt { sub_filter 'zzz' 'y'; sub_filter_types *; }\n"
                     "location /hdr { default_type text/plain; return 200 "
                     "\"xff=$http_x_forwarded_for|ka=$http_keep_alive|te=$http_te|up=$http_upgrade|"
                     "pa=$http_proxy_authorization|pc=$http_proxy_connection|named=$http_x_named|"
                     "keep=$http_x_keep|expect=$http_expect|host=$http_host\"; }\n";
    ASSERT_TRUE(m_nginx.Start(config));
    g_sUpstream = m_nginx.Url("");
    m_root.m_progress.m_pfnLog = &zemo::test::CServerLogSink::LogFunc;
    m_root.AddServer(new CForwardServer);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << S(sErr);
    uint16_t nPort = 0;
    ASSERT_TRUE(m_root.GetAssignedPort("FWD", nPort, err, sErr));
    m_nPort = nPort;
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << S(sErr);
  }
  void TearDown() override { m_root.StopWaitAll("test end", 0); }

  std::string Url(const std::string& sPath) const {
    return "http://127.0.0.1:" + std::to_string(m_nPort) + sPath;
  }
  // curl with `sArgs`; its standard output (with -i the head too).
  std::string Curl(const std::string& sArgs) {
    const std::string sOut = m_dir.File("curl.out");
    // The arguments pass through a shell, so header values with blanks need the single quotes the
    // tests put around them. Without "-f" curl also exits normally on a 502, and the error text
    // can be compared like any other body.
    EXPECT_TRUE(zemo::test::RunToEnd({"/bin/sh", "-c", "curl -sS --max-time 60 " + sArgs}, sOut))
        << sArgs;
    std::ifstream in(sOut);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // m_dir has to stay ahead of m_nginx, whose initializer uses its path. Members are destroyed in
  // reverse order, so the folder also outlives nginx.
  CTempDir m_dir;
  zemo::test::CNginxPeer m_nginx{m_dir.Path()};
  TavServerTreeRoot m_root;
  int m_nPort = 0;
};

// Calls the header filter directly, without a server, curl or nginx.
TEST(HttpForwardHeaders, HopByHopHeadersAreDropped) {
  // The first row leaves just the fixed list to be dropped. The others add names from a Connection
  // value, which are matched without regard to case or surrounding blanks. Host stays even when it
  // is named.
  struct Row {
    const char* pszLabel;
    const char* pszConnection;
    const char* pszWant;  // GetShortStrA of what is left
  } rows[] = {
      {"fixed list", "", "Accept=*/*|Host=h|X-A=1|X-B=2|"},
      {"named ones too", "keep-alive, X-A", "Accept=*/*|Host=h|X-B=2|"},
      {"blanks and case", " x-b ,X-A", "Accept=*/*|Host=h|"},
      {"host is kept", "Host, x-a", "Accept=*/*|Host=h|X-B=2|"},
  };
  for (const Row& r : rows) {
    CTavHttpHeaders h;
    // Headers that must go get the value "v", so a survivor would show up in the result. The
    // Connection header set here has that value too; the names to drop come from the second
    // argument of the call below.
    for (const char* psz : {"Accept", "Host", "X-A", "X-B", "Keep-Alive", "TE", "Upgrade",
                            "Proxy-Authorization", "Proxy-Connection", "Connection"})
      h.SetOutHeaderNU(psz, std::string(psz) == "Accept" ? "*/*"
                            : std::string(psz) == "Host" ? "h"
                            : std::string(psz) == "X-A"  ? "1"
                            : std::string(psz) == "X-B"  ? "2"
                                                         : "v");
    TavHttpDropHopByHopHeaders(h, CStr(r.pszConnection));
    EXPECT_EQ(S(h.GetShortStrA()), r.pszWant) << r.pszLabel;
  }
}

// The numbers from 0 to 39999, each with a comma, make 228890 bytes. Since every position has its
// own text, a lost, repeated or swapped chunk would change the stored file.
TEST_F(HttpForward, ChunkedUploadArrivesWhole) {
  std::string sBody;
  for (int i = 0; i < 40000; ++i) sBody += std::to_string(i) + ",";
  std::ofstream(m_dir.File("upload.txt")) << sBody;
  // The header makes curl send the file in chunks, without a Content-Length. nginx answers 201
  // because the file is new.
  std::string sOut = Curl("-o /dev/null -w '%{http_code}' -T " + m_dir.File("upload.txt") +
                          " -H 'Transfer-Encoding: chunked' " + Url("/up/file.txt"));
  EXPECT_EQ(sOut, "201");
  std::ifstream in(m_dir.File("www/up/file.txt"));
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str().size(), sBody.size());
  // EXPECT_TRUE keeps a mismatch from printing both bodies. The size check before it gives the
  // short hint.
  EXPECT_TRUE(ss.str() == sBody);
}

TEST_F(HttpForward, RedirectIsPassedUnchanged) {
  std::string sOut = Curl("-i " + Url("/moved"));
  EXPECT_EQ(sOut.rfind("HTTP/1.1 302", 0), 0u) << sOut;
  // Only the end of the Location value is checked, since nginx may turn the path into an absolute
  // URL. curl isn't told to follow redirects, so this is the head of our server's own answer.
  EXPECT_NE(sOut.find("/elsewhere\r\n"), std::string::npos) << sOut;
}

// X-Named must vanish only because the Connection header names it, and X-Keep shows that an
// ordinary header gets through. The empty "Expect:" keeps curl from adding that header by itself.
TEST_F(HttpForward, ForwardedForIsReplacedAndHopByHopHeadersDropped) {
  std::string sOut = Curl(
      "-H 'X-Forwarded-For: 6.6.6.6' -H 'Connection: keep-alive, X-Named' -H 'X-Named: secret' "
      "-H 'Keep-Alive: timeout=5' -H 'TE: trailers' -H 'Upgrade: websocket' "
      "-H 'Proxy-Authorization: Basic Zm9vOmJhcg==' -H 'Proxy-Connection: keep-alive' "
      "-H 'X-Keep: kept' -H 'Expect:' " +
      Url("/hdr"));
  const std::string sHost = "127.0.0.1:" + std::to_string(m_nPort);
  EXPECT_EQ(sOut, "xff=127.0.0.1|ka=|te=|up=|pa=|pc=|named=|keep=kept|expect=|host=" + sHost);
}

TEST_F(HttpForward, ChunkedAnswerIsReadWhole) {
  std::string sOut = Curl(Url("/big.txt"));
  EXPECT_EQ(sOut.size(), 300000u);
}

// Answers below 524288 bytes are read here; longer ones stay on the
// connection for the caller.
TEST_F(HttpForward, SmallAnswersAreReadLongOnesLeft) {
  // "-D -" prints the response head while the body is discarded, so the search for X-Held sees
  // headers only.
  std::string sOut = Curl("-sS -D - -o /dev/null " + Url("/edge1.bin"));
  EXPECT_NE(sOut.find("X-Held: 524287 whole"), std::string::npos) << sOut;
  sOut = Curl("-sS -D - -o /dev/null " + Url("/edge2.bin"));
  EXPECT_NE(sOut.find("X-Held: 0 left"), std::string::npos) << sOut;
}

TEST_F(HttpForward, AnAnswerWithoutLengthOrChunksFails) {
  // This reply has neither Content-Length nor chunked encoding, so its end could be told only by
  // the closing of the connection. The forward refuses such an answer.
  zemo::test::CHttpFixtureServer upstream([](int, const std::string&) {
    return zemo::test::HttpFixtureReply{
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nto the close", true};
  });
  ASSERT_TRUE(upstream.IsOk());
  g_sUpstream = "http://127.0.0.1:" + std::to_string(upstream.Port());
  std::string sOut = Curl(Url("/x"));
  EXPECT_EQ(sOut, "forward failed: kind 9: Cannot do QZ_HTTP_LENGTH_UNKNOWN");
}

TEST_F(HttpForward, ChunkedAnswerStopsAtTheBound) {
  // 100000 lies below the 300000 bytes of big.txt, so the same request that succeeds in
  // ChunkedAnswerIsReadWhole now has to fail partway.
  g_nMaxChunked = 100000;
  std::string sOut = Curl(Url("/big.txt"));
  // Only the start of the text is compared, which leaves the rest of the message free to change.
  EXPECT_EQ(sOut.rfind("forward failed: kind 9: chunked body too long", 0), 0u) << sOut;
}

}  // namespace
