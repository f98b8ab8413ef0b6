// http-server-e2e-test.cpp: the HTTP server end to end. A test server
// (fixed bodies, echo, Digest and Basic guarded paths, a statistics probe,
// a failing handler) runs in-process on a kernel-chosen loopback port under
// its own server tree; real clients talk to it: curl (HTTP/1.0 and 1.1,
// keep-alive, chunked uploads, gzip, Digest, Basic, large bodies with
// "Expect: 100-continue", HTTPS on a TLS-sensing port), openssl s_client,
// wrk, and raw sockets for malformed requests and the loop's own rules.
// Every test stops its tree and waits for its threads; a missing program
// skips the test.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-connect-server.h"
#include "portable/http/tav-http-server-stats.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tests/server-test-log.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CServerLogSink;
using zemo::test::CTempDir;
using zemo::test::HaveProgram;

constexpr const char* kRealm = "E2E Test";
constexpr const char* kHello = "hello world\n";

// Both conversions pass the length along, so bodies with zero bytes, such as those made by Bytes,
// come through whole.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// A text that compresses well and is larger than the smallest zipped body.
std::string LongText() {
  std::string s;
  for (int i = 0; i < 2000; i++) s += "line " + std::to_string(i) + " of a compressible text\n";
  return s;
}

std::string Bytes(size_t nSize) {
  std::string s(nSize, '\0');
  // The bytes repeat every 256 places within a block of 977, and each new block is shifted by one.
  // A piece that is lost, doubled or moved therefore shows up in a comparison, and the content is
  // the same on every call.
  for (size_t i = 0; i < nSize; i++) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return s;
}

bool GetAuth(const CStr& sUserId, CStr&, enTavAuthMethod eMethod, CStr& sSecret, void*,
             TavTermErr& err, CStr& sErr) {
  // A false return with an error stands for an unknown user. The server turns it into a 401, as
  // the case with user bob expects.
  if (sUserId != "alice") {
    err = TavTerr_NotFound;
    sErr = "no such user";
    return false;
  }
  // The hash for Digest contains the realm, so kRealm has to be the same string that the guarded
  // paths pass to ServerPrepAuthResp.
  sSecret = eMethod == TavAuth_Digest ? QzMd5HashAsHexStr(CStr("alice:") + kRealm + ":secret")
                                      : QzMd5HashAsHexStr(CStr("secret"));
  return true;
}

// The statistics record of the calling thread as "state|request|count".
std::string OwnStats() {
  // The table is shared by the threads of all servers, so the lock is held until the text has been
  // built from the record. The lookup works because a handler runs on the thread of its own
  // connection.
  QzCritSecLock lock(g_server_thread_stats_lock, "E2E");
  const TavServerThreadStats& st = g_server_thread_stats[TavGetCurrThreadId()];
  return S(st.m_sState) + "|" + S(st.m_sRequest) + "|" + std::to_string(st.m_nRequests);
}

// Chooses the answer by the path of the request. Returning true keeps the connection for a next
// request where the protocol allows it; returning false ends it, and the text in sErr goes to the
// log.
class CTestConn : public TavHttpConnectServer {
 public:
  explicit CTestConn(const CStr& sName) : TavHttpConnectServer(sName) {}

  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& session,
                      TavTermErr& err, CStr& sErr) override {
    std::string sPath = S(txn.m_sUriA);
    std::string sQuery;
    if (size_t i = sPath.find('?'); i != std::string::npos) {
      // The query is copied before the path is cut, since cutting drops it: "/wait?5" becomes the
      // path "/wait" and the query "5".
      sQuery = sPath.substr(i + 1);
      sPath.resize(i);
    }
    txn.m_outHeaders.SetOutHeader("Content-Type", "text/plain");
    if (sPath == "/hello") return Reply(txn, sock, kHello, err, sErr);
    if (sPath == "/text") {
      txn.m_sSendBodyStrA = C(LongText());
      // Works on the body already stored in the transaction, so it has to come after the body is
      // set and before the response is sent.
      if (!txn.ZipStoredResponse(err, sErr)) return false;
      return txn.SendResponseA(200, "OK", sock, err, sErr);
    }
    if (sPath == "/echo") {
      // The receiver may have read just the beginning of a body along with the head. This call
      // fetches the rest, and for a client that waits for "100 Continue" the body does not come
      // before it.
      if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
      txn.m_sSendBodyStrA = txn.m_sRecvBodyStrA;
      return txn.SendResponseA(200, "OK", sock, err, sErr);
    }
    if (sPath == "/client") {
      const std::string sBody = S(txn.m_sClientIpA) + " " + std::to_string(txn.m_nReqOrdinal) +
                                " xff=" + S(txn.GetInHeader("x-forwarded-for"));
      return Reply(txn, sock, sBody, err, sErr);
    }
    if (sPath == "/stats") return Reply(txn, sock, OwnStats(), err, sErr);
    if (sPath == "/tls") {
      // The brackets set the mode apart from the request number, so that a test can cut off the
      // number without knowing which protocol and cipher were agreed.
      return Reply(txn, sock, "[" + S(txn.m_sSSLModeA) + "]" + std::to_string(txn.m_nReqOrdinal),
                   err, sErr);
    }
    if (sPath == "/wait") {
      txn.m_nWaitForNextSec = std::stoi(sQuery);
      return Reply(txn, sock, "ok", err, sErr);
    }
    if (sPath == "/fail") {
      // Fails without having sent anything, so the client sees the connection end with no response
      // at all.
      err = TavTerr_NotFound;
      sErr = "no file";
      return false;
    }
    if (sPath == "/digest" || sPath == "/basic") {
      // Both flags are set on each request because a session offers Digest by default: without
      // this the "/basic" path would offer both methods.
      session.m_bOfferDigest = sPath == "/digest";
      session.m_bOfferBasic = sPath == "/basic";
      bool bRespond = false;
      if (!session.ServerPrepAuthResp(txn, kRealm, &GetAuth, nullptr, bRespond, nullptr, sock, err,
                                      sErr))
        return false;
      // The refusal with its challenge is already in the transaction and just has to be sent. The
      // connection stays usable, so the client can answer the challenge on it.
      if (bRespond) return txn.SendStoredResponse(sock, err, sErr);
      return Reply(txn, sock, "user=" + S(txn.m_sUserIdA), err, sErr);
    }
    txn.m_sSendBodyStrA = "no such page\n";
    return txn.SendResponseA(404, "Not Found", sock, err, sErr);
  }

 private:
  static bool Reply(TavHttpServerTxn& txn, vSocket& sock, const std::string& sBody, TavTermErr& err,
                    CStr& sErr) {
    txn.m_sSendBodyStrA = C(sBody);
    return txn.SendResponseA(200, "OK", sock, err, sErr);
  }
};

class CTestServer : public TavHttpAcceptServer {
 public:
  CTestServer() : TavHttpAcceptServer("E2E") {
    // Loopback keeps the server out of reach of other machines, and a port chosen by the system
    // lets several test runs go on side by side without a clash.
    m_bLocalOnly = true;
    m_bSysAssignedPort = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(new CTestConn(GetName()), accepted, err, sErr);
  }
};

struct CProcResult {
  // Stays at -1 when a pipe could not be made or the program was ended by a signal; 127 means that
  // the program could not be started.
  int nExit = -1;
  std::string sOut, sErr;
};

// Runs `args` (argv[0] looked up in PATH) to its end, feeding `sStdin`
// (when `bStdin`) and collecting both outputs.
CProcResult RunProgram(const std::vector<std::string>& args, const std::string& sStdin = "",
                       bool bStdin = false) {
  // The input is written by a thread while this one reads both outputs. A program that writes
  // before it has read all its input would otherwise fill its output pipe and wait for this
  // process, which would be waiting for it.
  CProcResult res;
  int in[2], out[2], errp[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(errp) != 0) return res;
  // The argument vector is made before the fork: the server's threads may
  // hold the allocator's lock, so the child must not allocate.
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which stay unchanged until the program has been
  // started.
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(errp[1], 2);
    // The child has to drop its copy of the write end of its own input as well; while that is
    // open, it would not see the end of its standard input.
    for (int fd : {in[0], in[1], out[0], out[1], errp[0], errp[1]}) close(fd);
    execvp(argv[0], argv.data());
    // Ends the child at once. A normal exit would run the exit handlers and flush the buffers
    // copied from the test process.
    _exit(127);
  }
  // The parent gives up the ends that belong to the child. If it kept the write ends of the
  // outputs, the reads below would not report an end after the program is done.
  close(in[0]);
  close(out[1]);
  close(errp[1]);
  std::thread writer([&] {
    if (bStdin) {
      size_t nDone = 0;
      while (nDone < sStdin.size()) {
        const ssize_t n = write(in[1], sStdin.data() + nDone, sStdin.size() - nDone);
        if (n <= 0) break;
        nDone += static_cast<size_t>(n);
      }
    }
    // Closed also when there is nothing to send, so a program that reads its standard input finds
    // it empty and does not wait.
    close(in[1]);
  });
  pollfd fds[2] = {{out[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
  std::string* outs[2] = {&res.sOut, &res.sErr};
  int nOpen = 2;
  while (nOpen > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; i++) {
      // A finished pipe is marked with descriptor -1, which poll skips. Any event leads to a read,
      // including a hang-up without data, since the read is what tells data from the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof(buf));
      if (n > 0) {
        outs[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        nOpen--;
      }
    }
  }
  writer.join();
  int nStatus = 0;
  // Waits only after both outputs have ended and the writer is done, so the child is not held up
  // by a full pipe and leaves no zombie behind.
  waitpid(pid, &nStatus, 0);
  res.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  return res;
}

// A blocking loopback connection speaking raw bytes.
class CRawClient {
 public:
  explicit CRawClient(int nPort) {
    m_fd = zemo::test::ConnectLoopback(nPort);
    m_bOk = m_fd >= 0;
  }
  ~CRawClient() { close(m_fd); }
  bool Send(const std::string& s) {
    // MSG_NOSIGNAL turns a write to a connection the server has already closed into a false return
    // instead of a signal that ends the test program.
    return send(m_fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  // One response: head and a Content-Length body; empty when the
  // connection ended first.
  std::string ReadResponse() {
    size_t iEnd;
    // The head may come in pieces, so it is read until the blank line is in the buffer. A response
    // left over from the call before is used without reading from the socket.
    while ((iEnd = m_sBuf.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return "";
    std::string sHead = m_sBuf.substr(0, iEnd + 4);
    size_t nBody = 0;
    std::string sLower = sHead;
    for (char& ch : sLower) ch = static_cast<char>(tolower(ch));
    // The search runs on a lower-case copy, which has the same positions as the head. The 15 is
    // the length of "content-length:"; a response without that header counts as having no body.
    if (size_t i = sLower.find("content-length:"); i != std::string::npos)
      nBody = std::stoul(sLower.substr(i + 15));
    while (m_sBuf.size() < iEnd + 4 + nBody)
      if (!Fill()) return "";
    std::string sResp = m_sBuf.substr(0, iEnd + 4 + nBody);
    // Removes just this response. With two requests sent at once, the second response may already
    // be in the buffer and is kept for the next call.
    m_sBuf.erase(0, sResp.size());
    return sResp;
  }
  // True when the server closed the connection (after any bytes left).
  bool ReadsEof() {
    // Bytes that still arrive are added to the buffer and not dropped; the loop stops when recv
    // reports the end of the connection or an error.
    while (Fill()) {
    }
    return true;
  }

  bool m_bOk = false;

 private:
  bool Fill() {
    char buf[65536];
    const ssize_t n = recv(m_fd, buf, sizeof(buf), 0);
    if (n <= 0) return false;
    m_sBuf.append(buf, static_cast<size_t>(n));
    return true;
  }
  int m_fd = -1;
  std::string m_sBuf;
};

std::string Body(const std::string& sResp) {
  const size_t i = sResp.find("\r\n\r\n");
  return i == std::string::npos ? "" : sResp.substr(i + 4);
}

class HttpServerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log sink is one object for the whole program. Lines from an earlier test would otherwise
    // satisfy a WaitFor of this one.
    CServerLogSink::Get().Clear();
    m_root.m_progress.m_pfnLog = &CServerLogSink::LogFunc;
  }
  void TearDown() override {
    // The threads have to be gone before the TLS context is released, since a connection could
    // still be using it. The live count of 0 then shows that no connection thread was left behind.
    m_root.StopWaitAll("test end", 0);
    EXPECT_EQ(g_nTavServerThreadCountLive.load(), 0);
    if (m_bTls) m_tls.ReleaseSSLContext();
  }
  void Start(bool bTls = false) {
    auto* pServer = new CTestServer;
    if (bTls) {
      ASSERT_NO_FATAL_FAILURE(MakeTls());
      pServer->m_pSSLParams = &m_tls;
    }
    // The order matters: a server is added before the tree is bound, the port is known only after
    // binding, and the threads start last. m_nPort is therefore set before any client can connect.
    m_root.AddServer(pServer);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << sErr.GetRawString();
    uint16_t nPort = 0;
    ASSERT_TRUE(m_root.GetAssignedPort("E2E", nPort, err, sErr));
    m_nPort = nPort;
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << sErr.GetRawString();
  }
  void MakeTls() {
    const std::string sCert = m_dir.File("cert.pem"), sKey = m_dir.File("key.pem");
    // Makes a throwaway certificate signed by itself, with an unencrypted key, in the test's own
    // directory. No client trusts it, which is why the HTTPS calls of curl pass -k.
    CProcResult res = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                  "-keyout", sKey, "-out", sCert, "-days", "2", "-subj",
                                  "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_EQ(res.nExit, 0) << res.sErr;
    TavTermErr err;
    CStr sErr;
    // Set before the context is made, so that TearDown releases it also when the call below fails
    // half way.
    m_bTls = true;
    ASSERT_TRUE(
        OpenSSL_SecureServerInit(m_tls, false, C(sCert), C(sKey), "", "", nullptr, err, sErr))
        << sErr.GetRawString();
  }
  std::string Url(const std::string& sPath, const char* pszScheme = "http") const {
    return std::string(pszScheme) + "://127.0.0.1:" + std::to_string(m_nPort) + sPath;
  }
  // curl with the usual quiet flags before `args`.
  CProcResult Curl(std::vector<std::string> args, const std::string& sStdin = "",
                   bool bStdin = false) {
    // The time limit turns a server that hangs into a failed test. Progress output is off but
    // error messages stay on, so a failed call explains itself in sErr.
    args.insert(args.begin(), {"curl", "-sS", "--max-time", "60"});
    return RunProgram(args, sStdin, bStdin);
  }

  TavServerTreeRoot m_root;
  CTempDir m_dir;
  TavSSLserverParams m_tls;
  bool m_bTls = false;
  int m_nPort = 0;
};

// The skip returns from the function it stands in, so this has to be used in the test body itself
// and not in a helper. Put it before Start, so that a skipped test starts no server.
#define REQUIRE_PROGRAM(path)                      \
  do {                                             \
    if (!HaveProgram(path)) {                      \
      GTEST_SKIP() << path << " is not installed"; \
    }                                              \
  } while (false)

TEST_F(HttpServerE2E, CurlGetsFixedBodyOverHttp10And11) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const char* pszVersion : {"--http1.0", "--http1.1"}) {
    SCOPED_TRACE(pszVersion);
    CProcResult res = Curl({pszVersion, "-w", "|%{http_code}|%{http_version}", Url("/hello")});
    ASSERT_EQ(res.nExit, 0) << res.sErr;
    EXPECT_EQ(res.sOut, std::string(kHello) + "|200|" + (pszVersion[7] == '0' ? "1.0" : "1.1"));
  }
  CProcResult res = Curl({"-w", "|%{http_code}", Url("/nothing")});
  EXPECT_EQ(res.sOut, "no such page\n|404");
}

TEST_F(HttpServerE2E, KeepAliveServesTwoUrlsOnOneConnection) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  ASSERT_NO_FATAL_FAILURE(Start());
  CProcResult res = Curl({"-o", "/dev/null", "-o", "/dev/null", "-w", "%{num_connects} ",
                          Url("/hello"), Url("/client")});
  ASSERT_EQ(res.nExit, 0) << res.sErr;
  // curl prints how many new connections each transfer needed: 1 for the first address and 0 for
  // the second, which proves that the connection was used again.
  EXPECT_EQ(res.sOut, "1 0 ");
}

TEST_F(HttpServerE2E, CurlUploadsAreEchoed) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  ASSERT_NO_FATAL_FAILURE(Start());
  // Chunked from standard input, more than one chunk and more than the
  // body the receiver reads with the head.
  const std::string sChunked = Bytes(700000);
  // The size of standard input is not known beforehand, so curl has to send the body chunked.
  CProcResult res = Curl({"-T", "-", Url("/echo")}, sChunked, true);
  ASSERT_EQ(res.nExit, 0) << res.sErr;
  // Compared as a plain condition so that a failure prints the size received and not 700000 binary
  // bytes.
  EXPECT_TRUE(res.sOut == sChunked) << res.sOut.size();

  // A large POST: curl asks with "Expect: 100-continue" and waits for it.
  const std::string sBig = Bytes(3 * 1024 * 1024 + 17);
  m_dir.Write("big.bin", sBig);
  res = Curl({"-v", "--data-binary", "@" + m_dir.File("big.bin"), "-o", m_dir.File("out.bin"),
              Url("/echo")});
  ASSERT_EQ(res.nExit, 0) << res.sErr;
  // With -v curl writes the exchanged heads to its error output, so both sides of the
  // "100-continue" exchange can be looked for there, while the body goes to a file.
  EXPECT_NE(res.sErr.find("Expect: 100-continue"), std::string::npos);
  EXPECT_NE(res.sErr.find("HTTP/1.1 100 Continue"), std::string::npos);
  EXPECT_TRUE(m_dir.Read("out.bin") == sBig);
}

TEST_F(HttpServerE2E, CompressedResponseDecodesToTheText) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  ASSERT_NO_FATAL_FAILURE(Start());
  CProcResult res = Curl({"--compressed", "-D", "-", "-o", m_dir.File("text.txt"), "-w",
                          "%{size_download}", Url("/text")});
  ASSERT_EQ(res.nExit, 0) << res.sErr;
  std::string sLower = res.sOut;
  for (char& ch : sLower) ch = static_cast<char>(tolower(ch));
  EXPECT_NE(sLower.find("content-encoding: gzip"), std::string::npos) << res.sOut;
  EXPECT_EQ(m_dir.Read("text.txt"), LongText());
  // Standard output holds the response head followed by the number from -w, so the number is what
  // comes after the last line break. It counts the bytes that travelled, before decoding, and has
  // to be below a quarter of the text.
  const std::string sSize = res.sOut.substr(res.sOut.rfind('\n') + 1);
  EXPECT_LT(std::stoul(sSize), LongText().size() / 4);
}

TEST_F(HttpServerE2E, DigestAndBasicGuardedPaths) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* pszLabel;
    const char* pszScheme;
    const char* pszPath;
    const char* pszUser;
    const char* pszCode;
  };
  const Case cases[] = {
      {"digest right", "--digest", "/digest", "alice:secret", "200"},
      {"digest wrong password", "--digest", "/digest", "alice:wrong", "401"},
      {"digest unknown user", "--digest", "/digest", "bob:secret", "401"},
      {"basic right", "--basic", "/basic", "alice:secret", "200"},
      {"basic wrong password", "--basic", "/basic", "alice:wrong", "401"},
      {"basic offered only basic", "--digest", "/basic", "alice:secret", "401"},
  };
  // The code is that of curl's last response, after any challenge was answered. In the last row
  // the client insists on Digest while Basic alone is offered, so it has nothing to answer with
  // and stays at 401. The failures count for one address and user; many more failing rows for
  // alice could lock her out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CProcResult res = Curl({c.pszScheme, "-u", c.pszUser, "-o", m_dir.File("body"), "-w",
                            "%{http_code}", Url(c.pszPath)});
    ASSERT_EQ(res.nExit, 0) << res.sErr;
    EXPECT_EQ(res.sOut, c.pszCode);
    // The name comes from the credentials the server accepted, so the body shows that the handler
    // got the right user and not just a 200.
    if (std::string(c.pszCode) == "200") {
      EXPECT_EQ(m_dir.Read("body"), "user=alice");
    }
  }
}

TEST_F(HttpServerE2E, HttpsAndPlainOnOneTlsSensingPort) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  REQUIRE_PROGRAM("/usr/bin/openssl");
  ASSERT_NO_FATAL_FAILURE(Start(true));
  CProcResult res = Curl({"-k", "-w", "|%{http_code}", Url("/hello", "https")});
  ASSERT_EQ(res.nExit, 0) << res.sErr;
  EXPECT_EQ(res.sOut, std::string(kHello) + "|200");
  res = Curl({"-k", "-T", "-", Url("/echo", "https")}, Bytes(300000), true);
  EXPECT_TRUE(res.sOut == Bytes(300000));
  // Plain HTTP on the very port that has just served HTTPS: the server decides for each connection
  // by what the client sends first.
  res = Curl({"-w", "|%{http_code}", Url("/hello")});
  EXPECT_EQ(res.sOut, std::string(kHello) + "|200");

  // A hand-written request through openssl's client; "close" makes the
  // server end the connection, which ends s_client.
  res = RunProgram(
      {"openssl", "s_client", "-quiet", "-connect", "127.0.0.1:" + std::to_string(m_nPort)},
      "GET /client HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", true);
  EXPECT_NE(res.sOut.find("HTTP/1.1 200"), std::string::npos) << res.sOut << res.sErr;
  EXPECT_NE(res.sOut.find("127.0.0.1 1"), std::string::npos) << res.sOut;
}

// The TLS protocol and cipher that every request reports: the same for
// each request of a TLS connection (the socket is asked once per
// connection), "plaintext" for a plain connection after TLS ones.
TEST_F(HttpServerE2E, EveryRequestReportsItsConnectionsTlsMode) {
  REQUIRE_PROGRAM("/usr/bin/curl");
  ASSERT_NO_FATAL_FAILURE(Start(true));
  CProcResult res = Curl({"-k", "-w", "|", Url("/tls", "https"), Url("/tls", "https")});
  ASSERT_EQ(res.nExit, 0) << res.sErr;
  const size_t iBar = res.sOut.find('|');
  ASSERT_NE(iBar, std::string::npos) << res.sOut;
  const std::string sFirst = res.sOut.substr(0, iBar);
  ASSERT_EQ(sFirst.rfind("[TLS", 0), 0u) << res.sOut;
  ASSERT_GT(sFirst.size(), 2u);
  // Cuts off the request number 1 at the end and leaves the bracketed mode. The whole output must
  // then be that mode with 1 and the same mode with 2, each followed by the bar that -w adds.
  const std::string sMode = sFirst.substr(0, sFirst.size() - 1);
  EXPECT_EQ(res.sOut, sMode + "1|" + sMode + "2|");
  res = Curl({Url("/tls")});
  ASSERT_EQ(res.nExit, 0) << res.sErr;
  EXPECT_EQ(res.sOut, "[plaintext]1");
}

TEST_F(HttpServerE2E, MalformedRequestsAreRefusedAndServingGoesOn) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::string sFlood = "GET /hello HTTP/1.1\r\n";
  // 600 short headers come to less than 10 KB, so it is their number that is refused. The other
  // 431 case is the reverse: one header with a value of 40000 bytes.
  for (int i = 0; i < 600; i++) sFlood += "X-H" + std::to_string(i) + ": v\r\n";
  sFlood += "\r\n";
  struct Case {
    const char* pszLabel;
    std::string sRequest;
    const char* pszStatus;
  };
  const Case cases[] = {
      {"no version", "GET /hello\r\n\r\n", "400"},
      {"unknown version", "GET /hello HTTP/2.0\r\n\r\n", "400"},
      {"only a version", "HTTP/1.1\r\n\r\n", "400"},
      {"binary method", "\x01\x02\xff\xfe junk HTTP/1.1\r\n\r\n", "400"},
      {"blank inside the target", "GET /hello there HTTP/1.1\r\n\r\n", "400"},
      {"control byte in the target", "GET /hel\x1blo HTTP/1.1\r\n\r\n", "400"},
      {"overflowing length",
       "POST /echo HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "413"},
      {"negative length", "POST /echo HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "400"},
      {"length and chunked",
       "POST /echo HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\n",
       "400"},
      {"header flood", sFlood, "431"},
      {"header line too long",
       "GET /hello HTTP/1.1\r\nX-Big: " + std::string(40000, 'a') + "\r\n\r\n", "431"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    {
      CRawClient client(m_nPort);
      ASSERT_TRUE(client.m_bOk);
      // The result is not checked, because the server may refuse and close before it has taken in
      // the whole request.
      client.Send(c.sRequest);
      const std::string sResp = client.ReadResponse();
      // 13 characters cover "HTTP/1.1 ", the three digits of the status and the blank after them,
      // so the reason text may change without breaking the test.
      EXPECT_EQ(sResp.substr(0, 13), std::string("HTTP/1.1 ") + c.pszStatus + " ") << sResp;
      EXPECT_TRUE(client.ReadsEof());
    }
    // A new connection after each bad one shows that the refusal ended that connection alone and
    // the server still answers.
    CRawClient next(m_nPort);
    next.Send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(Body(next.ReadResponse()), kHello);
  }
}

TEST_F(HttpServerE2E, WrkLoadWithoutSocketErrors) {
  REQUIRE_PROGRAM("/usr/bin/wrk");
  ASSERT_NO_FATAL_FAILURE(Start());
  CProcResult res = RunProgram({"wrk", "-t2", "-c16", "-d1s", Url("/hello")});
  ASSERT_EQ(res.nExit, 0) << res.sErr;
  // wrk prints these two lines only when there were such errors, so their absence is the good
  // result. The rate line is required as well, to show that the run came to its end.
  EXPECT_EQ(res.sOut.find("Socket errors"), std::string::npos) << res.sOut;
  EXPECT_EQ(res.sOut.find("Non-2xx"), std::string::npos) << res.sOut;
  EXPECT_NE(res.sOut.find("Requests/sec:"), std::string::npos) << res.sOut;
}

TEST_F(HttpServerE2E, RequestsOfOneConnectionAreCountedAndTheLoopEndsCleanly) {
  ASSERT_NO_FATAL_FAILURE(Start());
  {
    CRawClient client(m_nPort);
    client.Send("GET /client HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(Body(client.ReadResponse()), "127.0.0.1 1 xff=");
    client.Send("GET /stats HTTP/1.1\r\nHost: x\r\n\r\n");
    // The first request is counted once it ended; the second is in work.
    EXPECT_EQ(Body(client.ReadResponse()), "Processing|GET /stats|1");
    // Checked while the client is still connected: the number per address covers open connections
    // and would drop after the block closes this one.
    EXPECT_EQ(g_http_server_threads_stats.GetThreadsForIP("127.0.0.1"), 1);
  }
  // Leaving the block above closed the client, which is a clean end for a connection between two
  // requests. The lines are waited for because the server's thread notices the close on its own
  // time.
  EXPECT_TRUE(CServerLogSink::Get().WaitFor("Direct get-out OK"));
  EXPECT_TRUE(CServerLogSink::Get().WaitFor("thread-C stopped OK"));
}

TEST_F(HttpServerE2E, ForwardedForIsBelievedOnlyFromTrustedProxies) {
  ASSERT_NO_FATAL_FAILURE(Start());
  {
    // A private peer that is not a configured proxy: the header goes.
    CRawClient client(m_nPort);
    client.Send("GET /client HTTP/1.1\r\nX-Forwarded-For: 198.51.100.7\r\n\r\n");
    EXPECT_EQ(Body(client.ReadResponse()), "127.0.0.1 1 xff=");
  }
  TAV::CTavArray<CStr> trusted;
  trusted.Add("127.0.0.1");
  TavHttpSetTrustedRevProxies(trusted);
  {
    // The first request settles the client for the whole connection.
    CRawClient client(m_nPort);
    client.Send("GET /client HTTP/1.1\r\nX-Forwarded-For: 198.51.100.7\r\n\r\n");
    EXPECT_EQ(Body(client.ReadResponse()), "198.51.100.7 1 xff=198.51.100.7");
    client.Send("GET /client HTTP/1.1\r\nX-Forwarded-For: 203.0.113.9\r\n\r\n");
    // The second request shows its own header but keeps the address from the first, so a later
    // header on the same connection cannot change who the client is taken to be.
    EXPECT_EQ(Body(client.ReadResponse()), "198.51.100.7 2 xff=203.0.113.9");
  }
  TavHttpSetTrustedRevProxies(TAV::CTavArray<CStr>());
}

TEST_F(HttpServerE2E, HandlerFailureEndsTheConnectionWithItsMessage) {
  ASSERT_NO_FATAL_FAILURE(Start());
  CRawClient client(m_nPort);
  client.Send("GET /fail HTTP/1.1\r\n\r\n");
  EXPECT_EQ(client.ReadResponse(), "");
  EXPECT_TRUE(CServerLogSink::Get().WaitFor("Direct get-out err=no file"));
  // The handler's text has to turn up in at least two log entries, so the line waited for above is
  // not the sole trace of the failure.
  EXPECT_GE(CServerLogSink::Get().Count("no file"), 2);
}

TEST_F(HttpServerE2E, ConnectionCloseIsHonouredAfterTheResponse) {
  ASSERT_NO_FATAL_FAILURE(Start());
  {
    CRawClient client(m_nPort);
    client.Send("GET /hello HTTP/1.1\r\nConnection: close\r\n\r\n");
    const std::string sResp = client.ReadResponse();
    EXPECT_EQ(Body(sResp), kHello);
    EXPECT_NE(sResp.find("Connection: close"), std::string::npos) << sResp;
    EXPECT_TRUE(client.ReadsEof());
  }
  // A close asked for by the client is a normal end, so the connection has to finish with OK and
  // not with an error.
  EXPECT_TRUE(CServerLogSink::Get().WaitFor("Direct get-out OK"));
}

TEST_F(HttpServerE2E, Http10ClosesAfterTheResponseAndHttp11Persists) {
  ASSERT_NO_FATAL_FAILURE(Start());
  {
    // The request after a 1.0 one is never read: the connection ends.
    CRawClient client(m_nPort);
    // Both requests go out in one send, so the second is already there when the first is answered.
    // The empty second response shows that it was left alone.
    client.Send("GET /hello HTTP/1.0\r\n\r\nGET /client HTTP/1.1\r\n\r\n");
    const std::string sResp = client.ReadResponse();
    EXPECT_EQ(Body(sResp), kHello);
    EXPECT_NE(sResp.find("Connection: close\r\n"), std::string::npos) << sResp;
    EXPECT_EQ(client.ReadResponse(), "");
  }
  EXPECT_TRUE(CServerLogSink::Get().WaitFor("Direct get-out OK"));
  CRawClient client(m_nPort);
  client.Send("GET /client HTTP/1.1\r\n\r\nGET /client HTTP/1.1\r\n\r\n");
  const std::string sFirst = client.ReadResponse();
  EXPECT_EQ(Body(sFirst), "127.0.0.1 1 xff=");
  // HTTP/1.1 keeps a connection open by default, so the response carries no Connection header, and
  // the second request of the same send is answered as number 2.
  EXPECT_EQ(sFirst.find("Connection:"), std::string::npos) << sFirst;
  EXPECT_EQ(Body(client.ReadResponse()), "127.0.0.1 2 xff=");
}

TEST_F(HttpServerE2E, HandlerWaitForNextIsCutUnderLoad) {
  ASSERT_NO_FATAL_FAILURE(Start());
  CRawClient client(m_nPort);
  client.Send("GET /wait?5 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(Body(client.ReadResponse()), "ok");
  // The wait the handler asked for is used unchanged while the server is not busy; with the flag
  // for too many connections set, the same 5 seconds are cut to 1.
  EXPECT_TRUE(CServerLogSink::Get().WaitFor("SET-SHORT m_nWaitForNextSec=5"));
  g_bTooManyConnections = true;
  client.Send("GET /wait?5 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(Body(client.ReadResponse()), "ok");
  // The wait is chosen after the response went out: the flag stays set
  // until the line shows that it was read.
  EXPECT_TRUE(CServerLogSink::Get().WaitFor("SET-SHORT m_nWaitForNextSec=1"));
  // The flag is global and has to be cleared, or the servers of the following tests would act as
  // if they were overloaded.
  g_bTooManyConnections = false;
}

TEST_F(HttpServerE2E, StopEndsIdleKeepAliveConnections) {
  ASSERT_NO_FATAL_FAILURE(Start());
  CRawClient client(m_nPort);
  client.Send("GET /hello HTTP/1.1\r\n\r\n");
  // Reading the full response first makes sure that the connection has been served and is idle
  // when the stop comes.
  EXPECT_EQ(Body(client.ReadResponse()), kHello);
  // The connection thread now waits for a next request that never comes.
  m_root.StopWaitAll("stop test", 0);
  EXPECT_TRUE(client.ReadsEof());
  EXPECT_EQ(g_nTavServerThreadCountLive.load(), 0);
}

}  // namespace
