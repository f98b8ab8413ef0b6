// json-rpc-e2e-test.cpp: a service group behind our HTTP server on a
// kernel-chosen loopback port, called by real clients: curl with its
// answers read by jq, and Python's urllib, whose answers go back through
// the client helpers so that the server's errors arrive with their kind,
// code and message. A missing program skips the test.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "portable/http/tav-http-connect-server.h"
#include "portable/http/tav-json-rpc.h"
#include "portable/http/tests/json-rpc-test-services.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tests/server-test-log.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CServerLogSink;
using zemo::test::CTempDir;
using zemo::test::CRpcItem;
using zemo::test::HaveProgram;

// Runs the HTTP server inside the test process and lets curl and Python call its JSON-RPC services
// over loopback. CRpcServer gives each accepted socket to a new CRpcConn, which reads the body,
// passes it to the shared group and wraps the answer in HTTP. The fixture binds, asks for the
// port, then starts the server, and stops it after the test. What the clients print goes to a file
// in the fixture's temporary directory and is read back for the checks. S and C convert between
// library and standard strings.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// Built on first use and never deleted, so tests and connections share one group and no destructor
// at process exit can take it from a running connection. The language guarantees a single
// initialization even if first calls coincide.
TavJsonRpcServiceGroup& Group() {
  static TavJsonRpcServiceGroup* s_pGroup = [] {
    auto* p = new TavJsonRpcServiceGroup;
    zemo::test::MakeTestGroup(*p);
    return p;
  }();
  return *s_pGroup;
}

// POST /rpc: the body goes to the group; an unreadable envelope is a 400.
class CRpcConn : public TavHttpConnectServer {
 public:
  explicit CRpcConn(const CStr& sName) : TavHttpConnectServer(sName) {}
  // A request the group could answer goes out as status 200 even when the answer is a JSON-RPC
  // error. Status 400 is left for an envelope that could not be read, and its body is plain text.
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession&, TavTermErr& err,
                      CStr& sErr) override {
    if (txn.m_sUriA != "/rpc" || txn.m_sMethodA != "POST") {
      txn.m_sSendBodyStrA = "no such page\n";
      return txn.SendResponseA(404, "Not Found", sock, err, sErr);
    }
    if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
    CStr sResp, sCallErr;
    // The call has its own error variables because a refused envelope is still answered over HTTP;
    // `err` and `sErr` stay for failures of reading or sending on the socket.
    TavTermErr errCall;
    int32_t nCode = 0;
    if (!Group().Call(txn.m_sRecvBodyStrA, sResp, nCode, errCall, sCallErr)) {
      txn.m_outHeaders.SetOutHeader("Content-Type", "text/plain");
      txn.m_sSendBodyStrA = sCallErr;
      return txn.SendResponseA(400, "Bad Request", sock, err, sErr);
    }
    txn.m_outHeaders.SetOutHeader("Content-Type", "application/json");
    txn.m_sSendBodyStrA = sResp;
    return txn.SendResponseA(200, "OK", sock, err, sErr);
  }
};

class CRpcServer : public TavHttpAcceptServer {
 public:
  CRpcServer() : TavHttpAcceptServer("RPC") {
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(new CRpcConn(GetName()), accepted, err, sErr);
  }
};

class JsonRpcE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    CServerLogSink::Get().Clear();
    m_root.m_progress.m_pfnLog = &CServerLogSink::LogFunc;
    Group();
    m_root.AddServer(new CRpcServer);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << S(sErr);
    uint16_t nPort = 0;
    // The kernel chooses the port during the bind, so it can be asked for only now. The name must
    // equal the one CRpcServer passes to its base.
    ASSERT_TRUE(m_root.GetAssignedPort("RPC", nPort, err, sErr));
    m_nPort = nPort;
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << S(sErr);
  }
  // googletest runs this after a failed assertion in SetUp or the test body too, so the server is
  // stopped before the fixture's members go away.
  void TearDown() override { m_root.StopWaitAll("test end", 0); }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_nPort) + "/rpc"; }

  // Runs a shell command line; its standard output.
  std::string Shell(const std::string& sCmd, bool& bOk) {
    const std::string sOut = m_dir.File("out.txt");
    bOk = zemo::test::RunToEnd({"/bin/sh", "-c", sCmd}, sOut);
    std::ifstream in(sOut);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // curl posting `sBody`, its answer piped through jq with `sFilter`.
  std::string CurlJq(const std::string& sBody, const std::string& sFilter) {
    const std::string sBodyFile = m_dir.File("body.json");
    // The temporary stream closes at the end of this statement, so the body is on disk before curl
    // starts. Passing it by file also spares shell quoting: a body may hold apostrophes, as in
    // "$['name']".
    std::ofstream(sBodyFile) << sBody;
    bool bOk = false;
    // The filter stands in single quotes, so it must not contain one. A pipeline's exit status is
    // that of its last command, here jq; a failure of curl shows up in the compared output
    // instead.
    std::string sOut = Shell("curl -sS --fail --max-time 60 -H 'Content-Type: application/json' "
                             "--data-binary @" + sBodyFile + " " + Url() + " | jq -r '" +
                                 sFilter + "'",
                             bOk);
    EXPECT_TRUE(bOk) << sOut;
    return sOut;
  }

  TavServerTreeRoot m_root;
  CTempDir m_dir;
  int m_nPort = 0;
};

// GTEST_SKIP returns from the function it stands in, so this macro belongs directly in a test
// body, not in a helper.
#define REQUIRE_PROGRAM(path)                                            \
  do {                                                                   \
    if (!HaveProgram(path)) GTEST_SKIP() << path << " is not installed"; \
  } while (false)

TEST_F(JsonRpcE2E, CurlAndJqReadResultsAndErrors) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  REQUIRE_PROGRAM("/usr/bin/jq");
  EXPECT_EQ(CurlJq(R"({"jsonrpc":"2.0","method":"echo","id":9,"params":{"name":"grüße","count":2}})",
                   R"([.jsonrpc, .id, .result.name, .result.count] | @tsv)"),
            "2.0\t9\tgrüße\t2\n");
  EXPECT_EQ(CurlJq(R"({"jsonrpc":"2.0","method":"echo","id":1,"params":{"name":"n","count":2,
                      "select":["$['name']"]}})",
                   ".result | keys | join(\",\")"),
            "name\n");
  EXPECT_EQ(CurlJq(R"({"jsonrpc":"2.0","method":"nope","id":3})",
                   R"([.id, .error.code, .error.message, .error.data.error_num,
                       .error.data.error_str] | @tsv)"),
            "3\t-32601\tMethod Not Found: no service to handle method 'nope'\t6\tlocal_err\n");
  // The "fail" service sets no code, so the caller sees -32603, while its own error kind survives
  // in the data member.
  EXPECT_EQ(CurlJq(R"({"jsonrpc":"2.0","method":"fail","id":4})",
                   "[.error.code, .error.message, .error.data.error_str] | @tsv"),
            "-32603\tgone ä\tnot_found\n");
}

TEST_F(JsonRpcE2E, PythonUrllibErrorsComeBackThroughTheClient) {
  REQUIRE_PROGRAM("/usr/bin/python3");
  const std::string sScript = m_dir.File("client.py");
  // Prints one line per request body. Line feeds in a successful answer become a backslash and an
  // "n", because the test splits the output by lines.
  std::ofstream(sScript) << R"(import sys, urllib.request, urllib.error
url = sys.argv[1]
for body in sys.argv[2:]:
    req = urllib.request.Request(url, data=body.encode(), headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=60) as resp:
            text = resp.read().decode()
            print(resp.status, text.replace("\n", "\\n"))
    except urllib.error.HTTPError as e:
        print(e.code, e.read().decode())
)";
  CRpcItem params;
  params.m_sName = "py";
  params.m_nCount = -1;  // refused by the service
  CStr sRefused, sUnknown, sGood, sErr;
  TavTermErr err;
  ASSERT_TRUE(TavJsonRpcPrepareRequest("echo", &params, 21, sRefused, err, sErr));
  ASSERT_TRUE(TavJsonRpcPrepareRequest("nope", nullptr, 22, sUnknown, err, sErr));
  params.m_nCount = 5;
  ASSERT_TRUE(TavJsonRpcPrepareRequest("echo", &params, 23, sGood, err, sErr));
  // Single quotes make each request one shell word, which works because none of these texts holds
  // an apostrophe. The last is written by hand, since the helper writes version 2.0.
  const std::string sArgs = "'" + S(sRefused) + "' '" + S(sUnknown) + "' '" + S(sGood) +
                            "' '{\"jsonrpc\":\"1.0\",\"method\":\"echo\"}'";
  bool bOk = false;
  const std::string sOut = Shell("/usr/bin/python3 " + sScript + " " + Url() + " " + sArgs, bOk);
  ASSERT_TRUE(bOk) << sOut;
  std::istringstream lines(sOut);
  std::string sLine[4];
  for (std::string& s : sLine) std::getline(lines, s);
  // Drops the status and the blank after it, then undoes the script's line feed replacement.
  auto Body = [](const std::string& s) {
    std::string sBody = s.substr(s.find(' ') + 1);
    for (size_t i; (i = sBody.find("\\n")) != std::string::npos;) sBody.replace(i, 2, "\n");
    return C(sBody);
  };
  int32_t nCode = 0;
  CRpcItem result;
  ASSERT_EQ(sLine[0].substr(0, 4), "200 ");
  EXPECT_FALSE(TavJsonRpcProcessResponse(Body(sLine[0]), 21, &result, nCode, err, sErr));
  EXPECT_EQ(nCode, -32602);
  EXPECT_EQ(err.m_eErr, TavTErr_Failure);
  // Three places build this text: the service gives "count below zero", the server puts the name
  // of the code before it, and the client adds "server: ".
  EXPECT_EQ(S(sErr), "server: Invalid Parameters: count below zero");

  ASSERT_EQ(sLine[1].substr(0, 4), "200 ");
  EXPECT_FALSE(TavJsonRpcProcessResponse(Body(sLine[1]), 22, &result, nCode, err, sErr));
  EXPECT_EQ(nCode, -32601);
  EXPECT_EQ(S(sErr), "server: Method Not Found: no service to handle method 'nope'");

  ASSERT_EQ(sLine[2].substr(0, 4), "200 ");
  ASSERT_TRUE(TavJsonRpcProcessResponse(Body(sLine[2]), 23, &result, nCode, err, sErr)) << S(sErr);
  EXPECT_EQ(S(result.m_sName), "py");
  EXPECT_EQ(result.m_nCount, 5);

  EXPECT_EQ(sLine[3], "400 bad jsonrpc version '1.0'");
}

}  // namespace
