// The file server on loopback for end-to-end tests: server users "alice"
// and "bob" with home folders of their own in a temporary folder, the
// router behind a TLS accept server on a kernel-chosen port, our QZTP
// client on it, and curl for the wire form.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "fileserver/qz-main-server.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-session-upkeep.h"
#include "backends/local/local-fs-registry.h"
#include "backends/local/server-quota.h"
#include "backends/local/unix-file-sys.h"
#include "filesys/qz-account-info.h"
#include "portable/net/tav-server-tree.h"
#include "portable/net/tav-tls-server-params.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-ids.h"
#include "qztp/qztp-transport.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {

using CStr = TAV::CStringT<char>;

inline std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
inline CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

inline std::string ReadFile(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
inline void WriteFile(const std::string& sPath, const std::string& sData) {
  std::ofstream(sPath, std::ios::binary) << sData;
}
inline bool Exists(const std::string& sPath) {
  struct stat st;
  return lstat(sPath.c_str(), &st) == 0;
}

// What one QZTP transaction brought back.
struct CQztpResult {
  bool bOk = false;
  int nStatus = 0;
  std::string sErr, sBody;
  CTavHttpHeaders headers;
  std::string Header(const char* pszName) const { return S(headers.GetInHeader(pszName)); }
};

// Our client: one QZTP session to the server.
class CQztpClient {
 public:
  bool Open(int nPort, const std::string& sUser, const std::string& sPwd) {
    QztpConnInfo ci;
    ci.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(nPort) + "/");
    ci.m_sUserIdA = C(sUser);
    ci.SetPwd(C(sPwd));
    ci.m_bSSL = true;
    ci.m_bUseProxy = false;
    TavTermErr err;
    CStr sErr;
    return m_t.PrepareTransport(ci, nullptr, err, sErr);
  }
  CQztpResult Call(const std::string& sVerb, const std::string& sPath,
                   const std::map<std::string, std::string>& headers = {},
                   const std::string& sBody = "") {
    TavHttpTxn txn;
    for (const auto& [k, v] : headers) txn.m_reqHeaders.SetOutHeader(C(k), C(v));
    txn.m_sSendBodyStrA = C(sBody);
    TavTermErr err;
    CStr sErr;
    CQztpResult r;
    r.bOk = m_t.QztpSendRecv(txn, C(sVerb), C(sPath), err, sErr);
    r.nStatus = txn.m_nStatus;
    r.sErr = S(sErr);
    r.sBody = S(txn.m_sRecvBodyStrA);
    r.headers = txn.m_respHeaders;
    return r;
  }
  QztpTransport m_t;
};

// What curl brought back: status, head and body.
struct CCurlResult {
  int nStatus = 0;
  std::string sHead, sBody;
  bool HasHeaderLine(const std::string& sLine) const {
    return sHead.find(sLine) != std::string::npos;
  }
};

// curl over TLS trusting `sCert`, with `extra` arguments; the head, the
// body and the status go through files in `dir`.
inline CCurlResult RunCurl(const std::string& sCert, const CTempDir& dir,
                           const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"curl", "-sS",         "--max-time",     "30", "--cacert",
                                   sCert,  "-D",          dir.File("head"), "-o", dir.File("body"),
                                   "-w",   "%{http_code}"};
  args.insert(args.end(), extra.begin(), extra.end());
  CCurlResult r;
  RunToEnd(args, dir.File("code"));
  r.nStatus = std::atoi(ReadFile(dir.File("code")).c_str());
  r.sHead = ReadFile(dir.File("head"));
  r.sBody = ReadFile(dir.File("body"));
  return r;
}

// The server tree's log lines, shown when a test fails.
class CServerLog {
 public:
  static void Func(eLogLevel nLevel, int, const CStr& sText, void*) {
    std::lock_guard<std::mutex> hold(Mutex());
    Lines().push_back(std::to_string(nLevel) + " " + S(sText));
  }
  static std::string Text() {
    std::lock_guard<std::mutex> hold(Mutex());
    std::string s;
    for (const std::string& sLine : Lines()) s += sLine + "\n";
    return s;
  }
  static void Clear() {
    std::lock_guard<std::mutex> hold(Mutex());
    Lines().clear();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> v;
    return v;
  }
};

class FileServerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    CServerLog::Clear();
    m_root.m_progress.m_pfnLog = &CServerLog::Func;
    g_nLogLevel = 5;
    g_QzAcct_conn.CompId = "laptop1";
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(g_server.InitFolders(C(m_dir.File("profile")), err, sErr)) << S(sErr);
    ASSERT_TRUE(QzLocalFileSysInit(C(m_dir.File("profile")), nullptr, err, sErr)) << S(sErr);
    chmod(m_dir.Path().c_str(), 0755);
    for (const char* psz : {"alice", "bob"}) {
      ASSERT_EQ(mkdir(m_dir.File(psz).c_str(), 0755), 0);
      AddUser(psz, std::string(psz) + "-pw", m_dir.File(psz));
    }
    WriteFile(m_dir.File("bob/secret.txt"), "bob's secret");
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    ASSERT_TRUE(OpenSSL_SecureServerInit(m_tls, false, C(m_certs.m_sCert), C(m_certs.m_sKey), "",
                                         "", nullptr, err, sErr))
        << S(sErr);
    auto* pServer = new QzMainHttpAcceptServer("SecServer");
    pServer->m_nPort = 0;
    pServer->m_bSysAssignedPort = true;
    pServer->m_pSSLParams = &m_tls;
    m_root.AddServer(pServer);
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << S(sErr);
    uint16_t nPort = 0;
    ASSERT_TRUE(m_root.GetAssignedPort("SecServer", nPort, err, sErr)) << S(sErr);
    m_nPort = nPort;
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << S(sErr);
  }
  void TearDown() override {
    m_root.StopWaitAll("test end", 30);
    if (HasFailure()) std::cout << "server log:\n" << CServerLog::Text();
    m_tls.ReleaseSSLContext();
    for (const std::string& s : m_users) {
      CStr sErr;
      g_server.DeleteUser(C(s), sErr);
    }
    QzRemoveDirectServerSessions();
    TavHttpSetTrustedRevProxies(TAV::CTavArray<CStr>());
  }
  QzServAccount& AddUser(const std::string& sUser, const std::string& sPwd,
                         const std::string& sHome) {
    QzServAccount a;
    a.UserID = C(sUser);
    a.ComputerId = "server1";
    a.HomeFolder = C(sHome);
    a.SetPwd(C(sPwd));
    CStr sErr;
    EXPECT_TRUE(g_server.AddUser(a, sErr)) << S(sErr);
    m_users.push_back(sUser);
    m_accounts[sUser] = a;
    return m_accounts[sUser];
  }
  void UpdateUser(const QzServAccount& a) {
    CStr sErr;
    ASSERT_TRUE(g_server.SetUser(a.UserID, a, sErr)) << S(sErr);
  }
  // A client of `sUser` that has connected to the root "/".
  void OpenConnected(CQztpClient& client, const std::string& sUser) {
    ASSERT_TRUE(client.Open(m_nPort, sUser, sUser + "-pw"));
    CQztpResult r = client.Call("Connect", "/");
    ASSERT_TRUE(r.bOk) << r.sErr;
  }
  // curl posting one raw transaction: `sVerb` to the path, `headers` as
  // given, the body from a file when not empty.
  CCurlResult Curl(const std::vector<std::string>& extra) {
    return RunCurl(m_certs.m_sCert, m_dir, extra);
  }
  std::string Url(const std::string& sPath) const {
    return "https://127.0.0.1:" + std::to_string(m_nPort) + sPath;
  }

  CTempDir m_dir;
  CStandinCerts m_certs;
  TavSSLserverParams m_tls;
  TavServerTreeRoot m_root;
  int m_nPort = 0;
  std::vector<std::string> m_users;
  std::map<std::string, QzServAccount> m_accounts;
};

// The file server with a quota on alice's home folder: her account's 1 MiB
// (which turns the quota on for her folder), under a usage key of the
// test's own (`m_sKey`: the usage database outlives tests); bob's folder
// has none. The local disk works locally only, as in the daemon.
class FileServerQuotaE2E : public FileServerE2E {
 protected:
  explicit FileServerQuotaE2E(const char* pszComputerPrefix) : m_pszPrefix(pszComputerPrefix) {}
  void SetUp() override {
    g_bIsServer = true;
    FileServerE2E::SetUp();
    static std::atomic<int> nNext{0};
    QzServAccount a = m_accounts["alice"];
    a.ComputerId = (std::string(m_pszPrefix) + std::to_string(nNext++)).c_str();
    a.DiskQuota = 1 << 20;
    m_accounts["alice"] = a;
    UpdateUser(a);
    m_sKey = a.UserID + "/" + a.ComputerId + "/alice";
  }
  void TearDown() override {
    FileServerE2E::TearDown();
    g_bIsServer = m_bServer;
  }
  // The bytes the usage database counts under the key.
  int64_t Used() {
    int64_t nUsed = -1, nFree = -1;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(g_Server_QuotaUsage_DB.GetQuotaDiskUsage(m_sKey, nUsed, nFree, err, sErr))
        << S(sErr);
    return nUsed;
  }
  // Leaves `nFree` bytes free under the key.
  void LeaveFree(int64_t nFree) {
    g_Server_QuotaUsage_DB.SetDiskQuota(m_sKey, Used() + nFree, nullptr);
  }

  const char* m_pszPrefix;
  const bool m_bServer = g_bIsServer;
  CStr m_sKey;
};

// The router's settings in `g_server` for one test: the diagnostic
// paths' token and whether plain requests from other computers are
// served; both back to their defaults (none, off) at the end.
class CRouterSettingsScope {
 public:
  CRouterSettingsScope(const std::string& sToken, bool bPlainRemote) {
    Set(C(sToken), bPlainRemote);
  }
  ~CRouterSettingsScope() { Set(CStr(), false); }
  CRouterSettingsScope(const CRouterSettingsScope&) = delete;
  CRouterSettingsScope& operator=(const CRouterSettingsScope&) = delete;
  static void Set(const CStr& sToken, bool bPlainRemote) {
    QzCritSecLock hold(g_server.Lock(), "CRouterSettingsScope");
    g_server.Settings.m_sDiagnosticPathToken = sToken;
    g_server.Settings.m_bQztpAllowPlainRemote = bPlainRemote;
  }
};

#define REQUIRE_PROGRAM(path)                      \
  do {                                             \
    if (!HaveProgram(path)) {                      \
      GTEST_SKIP() << path << " is not installed"; \
    }                                              \
  } while (false)

}  // namespace zemo::test
