// file-server-session-fixture.cpp: the test server, the session's file
// system and the curl client of file-server-session-fixture.h.
#include "fileserver/tests/file-server-session-fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "backends/local/home-file-sys.h"
#include "backends/local/local-fs-registry.h"
#include "backends/local/unix-file-sys.h"
#include "portable/formats/tav-url.h"
#include "testsupport/peer-process.h"

namespace zemo::test {

namespace {

// Serves one accepted connection. The session, settings and mutex are the fixture's, held by raw
// pointer and shared by all connections, so they must outlive the server threads.
class CSessionConn : public TavHttpConnectServer {
 public:
  CSessionConn(const CStr& sName, FileServerSessionTest* pTest, QzFileServerSession* pSession,
               QzServerSettingsAndUsers* pServer, std::mutex* pMutex)
      : TavHttpConnectServer(sName), m_pSession(pSession), m_pServer(pServer), m_pMutex(pMutex) {
    (void)pTest;
  }

  // Two error pairs are kept apart: e and s carry what went wrong with the verb and go into the
  // reply, while err and sErr report a failed read or send to the caller.
  bool ProcessRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession&, TavTermErr& err,
                      CStr& sErr) override {
    QzGetNormalizeUrlVerb(txn);
    TavTermErr e;
    CStr s;
    // Checked before the body is read, so a refused request gets its 400 without its body being
    // taken into memory.
    if (!QzFileServerSession::RequestBodyAllowed(txn, e, s)) {
      txn.SetRespError(400, e, s);
      return txn.SendStoredResponse(sock, err, sErr);
    }
    if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
    {
      // Connections may run at the same time but share one session, so the mutex admits one verb
      // at a time. The block ends before the reply is sent, so a slow client does not hold up the
      // others.
      std::lock_guard<std::mutex> lock(*m_pMutex);
      m_pSession->m_nWorking++;
      const bool bReply = m_pSession->ServeQZTPrequest(txn, m_pServer, nullptr, e, s);
      m_pSession->m_nWorking--;
      // A false return means that the verb produced no reply of its own; the client still gets an
      // answer, a 500 with the error text.
      if (!bReply) txn.SetRespError(500, e, "no reply: " + s);
    }
    return txn.SendStoredResponse(sock, err, sErr);
  }

 private:
  QzFileServerSession* m_pSession;
  QzServerSettingsAndUsers* m_pServer;
  std::mutex* m_pMutex;
};

class CSessionServer : public TavHttpAcceptServer {
 public:
  CSessionServer(FileServerSessionTest* pTest, QzFileServerSession* pSession,
                 QzServerSettingsAndUsers* pServer, std::mutex* pMutex)
      : TavHttpAcceptServer("QztpTest"),
        m_pTest(pTest),
        m_pSession(pSession),
        m_pServer(pServer),
        m_pMutex(pMutex) {
    m_bLocalOnly = true;
    // The system picks the port, so StartServer has to ask for it after the bind.
    m_bSysAssignedPort = true;
  }
  bool AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) override {
    return AcceptFork_AddServer(
        new CSessionConn(GetName(), m_pTest, m_pSession, m_pServer, m_pMutex), accepted, err, sErr);
  }

 private:
  FileServerSessionTest* m_pTest;
  QzFileServerSession* m_pSession;
  QzServerSettingsAndUsers* m_pServer;
  std::mutex* m_pMutex;
};

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
  for (char& ch : s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  return s;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Slurp(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The last response head of a curl header dump (after any "100 Continue").
void ParseHead(const std::string& sDump, CQztpReply& reply) {
  size_t iStart = sDump.rfind("HTTP/1.");
  if (iStart == std::string::npos) return;
  std::istringstream in(sDump.substr(iStart));
  std::string sLine;
  std::getline(in, sLine);
  // In "HTTP/1.1 200 OK" the three digits start at index 9. A shorter line leaves the status as it
  // was.
  if (sLine.size() > 12) reply.nStatus = std::stoi(sLine.substr(9, 3));
  while (std::getline(in, sLine)) {
    if (!sLine.empty() && sLine.back() == '\r') sLine.pop_back();
    // Splits at the first colon, so a value may hold colons itself. "Dix: 5" is stored as "dix"
    // with value "5": look names up in lower case. A repeated name keeps its last value, and the
    // blank end line is skipped.
    const size_t iColon = sLine.find(':');
    if (iColon == std::string::npos) continue;
    std::string sValue = sLine.substr(iColon + 1);
    while (!sValue.empty() && sValue[0] == ' ') sValue.erase(0, 1);
    reply.headers[Lower(sLine.substr(0, iColon))] = sValue;
  }
}

}  // namespace

void FileServerSessionTest::SetUp() {
  TavTermErr err;
  CStr sErr;
  g_bIsServer = true;  // the file server never elevates through itself
  ASSERT_TRUE(QzLocalFileSysInit(C(m_dir.File("profile")), nullptr, err, sErr)) << S(sErr);
  for (const char* pszName : {"root", "root/sub", "outside"})
    ASSERT_EQ(mkdir(m_dir.File(pszName).c_str(), 0755), 0);
  m_dir.Write("root/a.txt", "alpha");
  m_dir.Write("root/sub/b.txt", "bravo");
  m_dir.Write("outside/secret.txt", "SECRET");
  // The link's target is relative to the folder root, so root/out leads to the sibling folder
  // outside, beyond the folder that is served.
  ASSERT_EQ(symlink("../outside", m_dir.File("root/out").c_str()), 0);
  auto* pFS = new HomeFileSys;
  QzHomeConnTarget target;
  target.FolderName = "docs";
  target.TargetUrl = C("file://" + m_dir.File("root"));
  pFS->AddTarget(target);
  m_session.m_pFS = pFS;
  ASSERT_TRUE(pFS->ConnectFS(m_session.m_coords, nullptr, err, sErr)) << S(sErr);
  m_account.UserID = "alice";
  m_account.ProtectSystem = false;  // the temporary folder may lie below /var
  m_session.m_pAccount = &m_account;
  // Comes last, because server threads may use the session and account once started. The wrapper
  // is needed since a failed ASSERT in StartServer returns only from that function.
  ASSERT_NO_FATAL_FAILURE(StartServer());
}

void FileServerSessionTest::StartServer() {
  // Without the openssl program the tests run over plain HTTP, and m_bTls selects the matching URL
  // scheme in Post.
  if (HaveProgram("/usr/bin/openssl")) {
    const std::string sCert = m_dir.File("cert.pem"), sKey = m_dir.File("key.pem");
    ASSERT_TRUE(RunToEnd({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                          sKey, "-out", sCert, "-days", "2", "-subj", "/CN=localhost", "-addext",
                          "subjectAltName=IP:127.0.0.1"}));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(
        OpenSSL_SecureServerInit(m_tls, false, C(sCert), C(sKey), "", "", nullptr, err, sErr))
        << S(sErr);
    m_bTls = true;
  }
  auto* pServer = new CSessionServer(this, &m_session, &m_server, &m_mutex);
  if (m_bTls) pServer->m_pSSLParams = &m_tls;
  m_root.AddServer(pServer);
  TavTermErr err;
  CStr sErr;
  // The order counts: binding fixes the port, which is then read under the name given in
  // CSessionServer's constructor, and only then do the servers start.
  ASSERT_TRUE(m_root.BindAll(err, sErr)) << S(sErr);
  uint16_t nPort = 0;
  ASSERT_TRUE(m_root.GetAssignedPort("QztpTest", nPort, err, sErr));
  m_nPort = nPort;
  ASSERT_TRUE(m_root.StartAll(err, sErr)) << S(sErr);
}

void FileServerSessionTest::TearDown() {
  // The servers point at m_tls, so they are stopped and waited for before its context is released.
  m_root.StopWaitAll("test end", 0);
  if (m_bTls) m_tls.ReleaseSSLContext();
}

CQztpReply FileServerSessionTest::Post(const std::string& sVerb, const std::string& sPath,
                                       const CHeaderList& headers, const std::string& sBody) {
  // Each call gets its own file names, req-1, head-1 and body-1 for the first, so a failed call
  // cannot pick up an earlier reply.
  const std::string sTag = std::to_string(++m_nCall);
  const std::string sIn = m_dir.File("req-" + sTag), sHead = m_dir.File("head-" + sTag),
                    sOut = m_dir.File("body-" + sTag);
  m_dir.Write("req-" + sTag, sBody);
  // The -k option accepts the self-signed certificate, --data-binary sends the body file
  // unchanged, and the empty "Expect:" stops curl from asking for a 100 Continue.
  std::vector<std::string> args = {
      "curl", "-sS",           "-k",      "--max-time", "60",
      "-X",   "POST",          "-D",      sHead,        "-o",
      sOut,   "--data-binary", "@" + sIn, "-H",         "Content-Type: application/octet-stream",
      "-H",   "Expect:"};
  if (!sPath.empty()) args.insert(args.end(), {"-H", "uri: " + S(QzEscapeUrlPC(C(sPath)))});
  for (const auto& [sName, sValue] : headers)
    args.insert(args.end(), {"-H", sName + ": " + sValue});
  args.push_back(std::string(m_bTls ? "https" : "http") +
                 "://127.0.0.1:" + std::to_string(m_nPort) + "/" + sVerb);
  CQztpReply reply;
  // An HTTP error status does not make curl fail, as -f is not given; tests check nStatus for
  // that. EXPECT is used because ASSERT cannot return from a function that yields a value.
  EXPECT_TRUE(RunToEnd(args)) << "curl failed for " << sVerb;
  ParseHead(Slurp(sHead), reply);
  reply.sBody = Slurp(sOut);
  return reply;
}

std::string FileServerSessionTest::ReadFile(const std::string& sName) const {
  return Slurp(m_dir.File(sName));
}

}  // namespace zemo::test
