// Covers the mediator's storage operations through the router: a plain
// file server asked by curl from the mediator's address 127.0.0.2 (other
// addresses refused), folders emptied below a temporary folder in /mnt
// (paths and links that lead elsewhere refused, a folder a client session
// uses left whole), and a background copy held at a fanotify gate, so that
// its 206 progress (and the items it reported to the server's log), its
// refusals while it runs and the 518 that a storage client gets inside the
// folder being filled can be seen, then its 200.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "fileserver/qz-back-worker.h"
#include "fileserver/tests/main-server-test-util.h"
#include "portable/ipinfo/tav-ip-tree.h"
#include "portable/services/tav-server-client-stats.h"

namespace zemo::test {
namespace {

namespace fs = std::filesystem;

class StorageOps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a folder in /mnt";
    REQUIRE_PROGRAM("/usr/bin/curl");
    char szMnt[] = "/mnt/zemo-storage-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(szMnt));
    m_sMnt = szMnt;
    chmod(m_sMnt.c_str(), 0755);
    CServerLog::Clear();
    m_root.m_progress.m_pfnLog = &CServerLog::Func;
    g_nLogLevel = 5;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(g_server.InitFolders(C(m_dir.File("profile")), err, sErr)) << S(sErr);
    ASSERT_TRUE(QzLocalFileSysInit(C(m_dir.File("profile")), nullptr, err, sErr)) << S(sErr);
    QzServAccount a;
    a.UserID = "storage";
    a.ComputerId = "store1";
    a.HomeFolder = "/";
    a.SetPwd("storage-pw");
    ASSERT_TRUE(g_server.AddUser(a, sErr)) << S(sErr);
    g_server.OfficialComputed.store(false);
    TAV::CTavArray<CStr> med;
    med.Add("127.0.0.2");
    QzSetMediatorIpAddrs(med);
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    ASSERT_TRUE(OpenSSL_SecureServerInit(m_tls, false, C(m_certs.m_sCert), C(m_certs.m_sKey), "",
                                         "", nullptr, err, sErr))
        << S(sErr);
    for (const char* pszName : {"FileServer", "SecServer"}) {
      auto* p = new QzMainHttpAcceptServer(pszName);
      p->m_nPort = 0;
      p->m_bSysAssignedPort = true;
      if (std::string(pszName) == "SecServer") p->m_pSSLParams = &m_tls;
      m_root.AddServer(p);
    }
    ASSERT_TRUE(m_root.BindAll(err, sErr)) << S(sErr);
    uint16_t nPlain = 0, nTls = 0;
    ASSERT_TRUE(m_root.GetAssignedPort("FileServer", nPlain, err, sErr)) << S(sErr);
    ASSERT_TRUE(m_root.GetAssignedPort("SecServer", nTls, err, sErr)) << S(sErr);
    m_nPlain = nPlain;
    m_nTls = nTls;
    ASSERT_TRUE(m_root.StartAll(err, sErr)) << S(sErr);
  }
  void TearDown() override {
    if (m_sMnt.empty()) return;
    QzStopAllBackWorkers("test end");
    m_root.StopWaitAll("test end", 30);
    if (HasFailure()) std::cout << "server log:\n" << CServerLog::Text();
    m_tls.ReleaseSSLContext();
    CStr sErr;
    g_server.DeleteUser("storage", sErr);
    g_server.OfficialComputed.store(false);
    QzSetMediatorIpAddrs(TAV::CTavArray<CStr>());
    QzRemoveDirectServerSessions();
    std::error_code ec;
    fs::remove_all(m_sMnt, ec);
  }
  // curl posting `sPath` to the plain port from `pszFrom`, with headers.
  CCurlResult Post(const std::string& sPath, const std::vector<std::string>& headers = {},
                   const char* pszFrom = "127.0.0.2") {
    std::vector<std::string> args = {"--interface", pszFrom, "-X", "POST"};
    for (const std::string& h : headers) {
      args.push_back("-H");
      args.push_back(h);
    }
    args.push_back("http://127.0.0.1:" + std::to_string(m_nPlain) + sPath);
    return RunCurl(m_certs.m_sCert, m_dir, args);
  }
  std::string Mnt(const std::string& sRest) const { return m_sMnt + "/" + sRest; }
  void MakeTree(const std::string& sFolder) {
    fs::create_directories(sFolder + "/sub");
    WriteFile(sFolder + "/a.txt", "alpha");
    WriteFile(sFolder + "/sub/b.txt", "beta");
  }

  CTempDir m_dir;
  std::string m_sMnt;
  CStandinCerts m_certs;
  TavSSLserverParams m_tls;
  TavServerTreeRoot m_root;
  int m_nPlain = 0, m_nTls = 0;
};

TEST_F(StorageOps, OnlyTheMediatorIsServedAndRoutesIgnoreCase) {
  MakeTree(Mnt("u/c/f"));
  const struct {
    const char* pszLabel;
    std::string sPath;
    const char* pszFrom;
    int nStatus;
    std::string sReasonOrBody;
  } rows[] = {
      {"another address", "/MedCopyProgress", "127.0.0.3", 500,
       "Only Mediator may call MedDiskUsage, not 127.0.0.3"},
      {"unknown route", "/MedSomething", "127.0.0.2", 500, "Wrong Storage Op URI: /MedSomething"},
      {"no question mark", "/MedDiskUsage", "127.0.0.2", 500, "Wrong Storage Op URI: "},
      {"no user", "/MedDiskUsage?frpath=/x", "127.0.0.2", 500, "MedDiskUsage: ToUser is empty"},
      {"no path", "/MedDiskUsage?touser=u", "127.0.0.2", 500, "MedDiskUsage: FrPath is empty"},
      {"capitals", "/MEDDISKUSAGE?touser=u&tocomp=c&tofolder=f&frpath=" + Mnt("u/c/f"),
       "127.0.0.2", 200, "key=u/c/f"},
      {"no copies", "/MedCopyProgress", "127.0.0.2", 200, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszLabel);
    const CCurlResult res = Post(r.sPath, {}, r.pszFrom);
    EXPECT_EQ(r.nStatus, res.nStatus) << res.sHead;
    if (r.nStatus == 200) {
      EXPECT_NE(std::string::npos, res.sBody.find(r.sReasonOrBody)) << "[" << res.sBody << "]";
      if (r.sReasonOrBody.empty()) {
        EXPECT_EQ("", res.sBody);
      }
    } else {
      EXPECT_TRUE(res.HasHeaderLine("reason: " + r.sReasonOrBody)) << res.sHead;
    }
  }
}

// A storage server is an official server: it counts its clients.
TEST_F(StorageOps, AnOfficialServerCountsItsClients) {
  bool bNew = false;
  TavIPaddrAggrNode* pNode =
      TavLookupCreateIpAddrInTree("127.0.0.9", false, false, false, bNew, nullptr, nullptr);
  const int64_t nBefore = pNode ? pNode->m_nTotalSent.load() : 0;
  const int64_t nRequests = pNode ? pNode->m_nRequests.load() : 0;
  EXPECT_EQ(500, Post("/MedCopyProgress", {}, "127.0.0.9").nStatus);  // not the mediator
  pNode = TavLookupCreateIpAddrInTree("127.0.0.9", false, false, false, bNew, nullptr, nullptr);
  ASSERT_NE(nullptr, pNode);  // seen, though storage routes count no bytes
  EXPECT_EQ(nBefore, pNode->m_nTotalSent.load());
  EXPECT_EQ(nRequests + 1, pNode->m_nRequests.load());
  const CCurlResult ping = Post("/PING", {}, "127.0.0.9");
  EXPECT_EQ(200, ping.nStatus);
  EXPECT_EQ(nRequests + 2, pNode->m_nRequests.load());
  // The answered request is accounted after its reply went out: wait for it.
  for (int i = 0; i < 6000 && (pNode->m_nTotalSent.load() <= nBefore || !pNode->m_pStats ||
                               pNode->m_pStats->m_nOK_HR < 1);
       ++i)
    usleep(5000);
  EXPECT_GT(pNode->m_nTotalSent.load(), nBefore);
  ASSERT_NE(nullptr, pNode->m_pStats);
  EXPECT_LE(1, pNode->m_pStats->m_nOK_HR);
  EXPECT_LT(0, TavGetClientStats().clients.size());
}

TEST_F(StorageOps, DeletionOnlyBelowMntAndNeverThroughALink) {
  MakeTree(Mnt("u/c/f/_store"));
  WriteFile(Mnt("u/c/f/.stats.tic"), "[b 1]");
  const std::string sOutside = m_dir.File("outside");
  MakeTree(sOutside);
  fs::create_symlink(sOutside, Mnt("u/c/link"));
  fs::create_directories(Mnt("u/c/real"));
  fs::create_symlink(Mnt("u"), Mnt("u/c/real/up"));  // real path /mnt/<t>/u: 3 slashes
  const std::string sUpper = "/MNT" + m_sMnt.substr(4) + "/u/c/f";
  const struct {
    const char* pszLabel;
    std::string sPath;
    int nStatus;
  } rows[] = {
      {"three slashes", "/mnt/a/b", 500},
      {"upper-case MNT is another folder", sUpper, 500},
      {"a dot-dot component", Mnt("u/c/../c/f"), 500},
      {"a link out of /mnt", Mnt("u/c/link"), 500},
      {"a folder below a link out", Mnt("u/c/link/sub"), 500},
      {"a link to a shallow folder", Mnt("u/c/real/up"), 500},
      {"a folder that does not exist", Mnt("u/c/none"), 200},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszLabel);
    const CCurlResult res = Post("/MedDeleteFolder?path=" + r.sPath);
    EXPECT_EQ(r.nStatus, res.nStatus) << res.sHead;
    if (r.nStatus == 500) {
      EXPECT_TRUE(res.HasHeaderLine("reason: MedDeleteFolder: Wrong Path ERR: ")) << res.sHead;
    }
  }
  EXPECT_TRUE(Exists(sOutside + "/a.txt"));
  EXPECT_TRUE(Exists(sOutside + "/sub/b.txt"));
  EXPECT_TRUE(Exists(Mnt("u/c/f/_store/a.txt")));
  const CCurlResult res = Post("/MedDeleteFolder?path=" + Mnt("u/c/f/_store"));
  EXPECT_EQ(200, res.nStatus) << res.sHead;
  EXPECT_TRUE(fs::is_empty(Mnt("u/c/f/_store")));
  EXPECT_FALSE(Exists(Mnt("u/c/f/.stats.tic")));
}

TEST_F(StorageOps, AFolderASessionUsesIsRefusedWithNothingDeleted) {
  MakeTree(Mnt("u/c/f"));
  CQztpClient client;
  ASSERT_TRUE(client.Open(m_nTls, "storage", "storage-pw"));
  CQztpResult r = client.Call("Connect", Mnt("u/c/f"));
  ASSERT_TRUE(r.bOk) << r.sErr;
  for (const std::string& sPath : {Mnt("u/c/f"), Mnt("u/c")}) {
    SCOPED_TRACE(sPath);
    const CCurlResult res =
        Post("/MedDeleteFolder?path=" + sPath, {"touserid: u", "tocompid: c", "tofolder: f"});
    EXPECT_EQ(500, res.nStatus) << res.sHead;
    EXPECT_TRUE(res.HasHeaderLine("reason: The storage " + sPath + "is used by User Session "))
        << res.sHead;
  }
  EXPECT_EQ("alpha", ReadFile(Mnt("u/c/f/a.txt")));
  EXPECT_EQ("beta", ReadFile(Mnt("u/c/f/sub/b.txt")));
}

TEST_F(StorageOps, CopyRefusals) {
  MakeTree(Mnt("src"));
  fs::create_symlink(m_dir.Path(), Mnt("out"));
  const std::string sSrc = "file://" + Mnt("src");
  const struct {
    const char* pszLabel;
    std::string sSrcUrl, sDest, sUser;
    std::string sReason;
  } rows[] = {
      {"no user", sSrc, Mnt("dst"), "", "MedCopyFolder: touserid not defined"},
      {"upper-case MNT", sSrc, "/MNT/x/y", "u", "ERR: MedCopyFolder Wrong ToFolderPath: /MNT/x/y"},
      {"dot-dot", sSrc, Mnt("../etc"), "u", "ERR: MedCopyFolder Wrong ToFolderPath: "},
      {"into a link out", sSrc, Mnt("out/new"), "u", "ERR: MedCopyFolder Wrong ToFolderPath: "},
      {"source without /mnt/", "qztps://h/x", Mnt("dst"), "u",
       "ERR: MedCopyFolder Wrong FrFolderPath: qztps://h/x"},
      {"source scheme", "http://h/mnt/x", Mnt("dst"), "u",
       "ERR: MedCopyFolder Wrong FrFolderPath: http://h/mnt/x"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.pszLabel);
    const CCurlResult res = Post("/MedCopyFolder?path=" + r.sSrcUrl,
                                 {"touserid: " + r.sUser, "tofolder: " + r.sDest});
    EXPECT_EQ(500, res.nStatus) << res.sHead;
    EXPECT_TRUE(res.HasHeaderLine("reason: " + r.sReason)) << res.sHead;
  }
  EXPECT_FALSE(Exists(m_dir.File("new")));
  const CCurlResult res = Post("/MedCopyFolder?path=x", {"attempt: 1"});
  EXPECT_TRUE(res.HasHeaderLine("reason: Key cannot be empty in Progress request")) << res.sHead;
}

// Holds every open of one file until the test lets it go: a fanotify
// permission mark (root only). The first open's arrival is the sign that
// the copy is under way.
class COpenGate {
 public:
  ~COpenGate() { Release(); }
  bool Arm(const std::string& sPath) {
    m_fd = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    return m_fd >= 0 && fanotify_mark(m_fd, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD,
                                      sPath.c_str()) == 0;
  }
  // True once an open waits at the gate (within `nMs`).
  bool WaitArrived(int nMs) {
    pollfd p = {m_fd, POLLIN, 0};
    if (poll(&p, 1, nMs) != 1) return false;
    fanotify_event_metadata meta;
    if (read(m_fd, &meta, sizeof(meta)) < static_cast<ssize_t>(sizeof(meta))) return false;
    m_nWaiting = meta.fd;
    return (meta.mask & FAN_OPEN_PERM) != 0;
  }
  // Lets the waiting open and every later one through.
  void Release() {
    if (m_nWaiting >= 0) {
      fanotify_response resp = {m_nWaiting, FAN_ALLOW};
      (void)!write(m_fd, &resp, sizeof(resp));
      close(m_nWaiting);
      m_nWaiting = -1;
    }
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
  int m_nWaiting = -1;
};

// The lines of `sLog` that hold `sPart` (and `sAlso`, when given).
int LinesWith(const std::string& sLog, const std::string& sPart, const std::string& sAlso = "") {
  int n = 0;
  std::istringstream in(sLog);
  for (std::string sLine; std::getline(in, sLine);)
    n += sLine.find(sPart) != std::string::npos && sLine.find(sAlso) != std::string::npos ? 1 : 0;
  return n;
}

// The number after `sName` in a progress line ("ItemsCopied=3"), commas
// between groups of three allowed; -1 when absent.
int64_t Figure(const std::string& sLine, const std::string& sName) {
  const size_t i = sLine.find(sName);
  if (i == std::string::npos) return -1;
  std::string sDigits;
  for (size_t j = i + sName.size(); j < sLine.size() && (isdigit(sLine[j]) || sLine[j] == ','); j++)
    if (sLine[j] != ',') sDigits += sLine[j];
  return sDigits.empty() ? -1 : std::stoll(sDigits);
}

TEST_F(StorageOps, ABackgroundCopyReportsProgressAndLocksItsFolder) {
  MakeTree(Mnt("src"));
  COpenGate gate;
  if (!gate.Arm(Mnt("src/a.txt"))) GTEST_SKIP() << "no fanotify permission events here";
  const std::string sDest = Mnt("dst/_store");
  // The source is this server over the transfer protocol, seen by its main
  // user: an administrator, whose view is the whole server.
  QzServAccount main;
  CStr sErr;
  ASSERT_TRUE(g_server.GetUser("storage", main, sErr)) << S(sErr);
  main.IsAdmin = true;
  main.HomeFolder.Empty();
  ASSERT_TRUE(g_server.SetUser("storage", main, sErr)) << S(sErr);
  const std::string sSrcUrl = "qztps://127.0.0.1:" + std::to_string(m_nTls) + Mnt("src");
  const CCurlResult start =
      Post("/MedCopyFolder?path=" + sSrcUrl, {"touserid: u", "tofolder: " + sDest});
  ASSERT_EQ(201, start.nStatus) << start.sHead << CServerLog::Text();
  EXPECT_EQ(sDest, start.sBody);
  ASSERT_TRUE(gate.WaitArrived(30000));  // the copy is held at "a.txt"
  auto progress = [&] { return Post("/MedCopyFolder?path=x", {"attempt: 1", "key: " + sDest}); };
  const CCurlResult running = progress();
  ASSERT_EQ(206, running.nStatus) << running.sHead;
  EXPECT_EQ(0u, running.sBody.find("<p>%=")) << running.sBody;
  EXPECT_NE(std::string::npos, running.sBody.find(" Sec=")) << running.sBody;
  // The copy reports each item it made to the server's progress object, so
  // the server's log agrees with the figures: every item counted but the
  // one held at the gate has its line, and the bytes are those logged.
  const std::string sHeld = CServerLog::Text();
  const int64_t nItems = Figure(running.sBody, "ItemsCopied=");
  EXPECT_EQ(
      LinesWith(sHeld, "CopyFolder copied File: ") + LinesWith(sHeld, "CopyFolder created Folder "),
      nItems - 1)
      << running.sBody << sHeld;
  EXPECT_EQ(0, LinesWith(sHeld, "CopyFolder copied File: ", "/src/a.txt -> "));
  EXPECT_EQ(4 * LinesWith(sHeld, "CopyFolder copied File: ", "/src/sub/b.txt -> "),
            Figure(running.sBody, "BytesCopied="))
      << running.sBody;
  const CCurlResult all = Post("/MedCopyProgress");
  EXPECT_NE(std::string::npos, all.sBody.find("<p> @" + sDest + " = <p>%=")) << all.sBody;
  const CCurlResult again =
      Post("/MedCopyFolder?path=" + sSrcUrl, {"touserid: u", "tofolder: " + sDest});
  EXPECT_TRUE(again.HasHeaderLine("reason: MedCopyFolder: Already RUNNING copy to " + sDest))
      << again.sHead;
  const CCurlResult del = Post("/MedDeleteFolder?path=" + sDest);
  EXPECT_TRUE(del.HasHeaderLine("reason: MedDeleteFolder: Already RUNNING copy to " + sDest))
      << del.sHead;
  // A storage client inside the folder being filled waits for the copy
  // (a raw transaction: our client would wait and retry on 518).
  const CCurlResult locked = RunCurl(
      m_certs.m_sCert, m_dir,
      {"--digest", "-u", "storage:storage-pw", "-H", "user: storage", "-H", "uri: " + sDest + "/sub",
       "-H", "x-tav-session: S-curl", "-H", "x-tav-seqno: 1", "--data-binary", "",
       "https://127.0.0.1:" + std::to_string(m_nTls) + "/Connect"});
  EXPECT_EQ(518, locked.nStatus) << locked.sHead;
  EXPECT_TRUE(locked.HasHeaderLine("reason: The storage " + sDest +
                                   "/subis locked by Move/Copy command run by Admin, please Wait: " +
                                   sDest))
      << locked.sHead;
  gate.Release();
  // The copy's own connection gets its reply once the copy has ended.
  CRefCountingPtr<QzBackWorker> spWorker = QzFindBackWorker(C(sDest), "test");
  ASSERT_TRUE(spWorker);
  spWorker->WaitForEnd();
  const CCurlResult done = progress();
  EXPECT_EQ(200, done.nStatus) << done.sHead;
  EXPECT_EQ("", done.sBody);
  EXPECT_EQ("alpha", ReadFile(sDest + "/a.txt"));
  EXPECT_EQ("beta", ReadFile(sDest + "/sub/b.txt"));
  const std::string sEnd = CServerLog::Text();
  EXPECT_EQ(2, LinesWith(sEnd, "CopyFolder copied File: ")) << sEnd;
  EXPECT_EQ(1, LinesWith(sEnd, "CopyFolder created Folder ")) << sEnd;
  EXPECT_EQ(1, LinesWith(sEnd, "CopyFolder copied File: ", "/src/a.txt -> ")) << sEnd;
  EXPECT_EQ("", Post("/MedCopyProgress").sBody);
  // The entry stays: the same answer again, until a deletion removes it.
  EXPECT_EQ(200, progress().nStatus);
  EXPECT_EQ(200, Post("/MedDeleteFolder?path=" + sDest).nStatus);
  EXPECT_TRUE(fs::is_empty(sDest));
}

TEST_F(StorageOps, AFailedCopyEndsWithItsError) {
  const std::string sDest = Mnt("dst2");
  const CCurlResult start = Post("/MedCopyFolder?path=file://" + Mnt("missing"),
                                 {"touserid: u", "tofolder: " + sDest});
  ASSERT_EQ(201, start.nStatus) << start.sHead;
  CRefCountingPtr<QzBackWorker> spWorker = QzFindBackWorker(C(sDest), "test");
  ASSERT_TRUE(spWorker);
  spWorker->WaitForEnd();
  const CCurlResult res = Post("/MedCopyFolder?path=x", {"attempt: 1", "key: " + sDest});
  EXPECT_EQ(500, res.nStatus);
  EXPECT_TRUE(res.HasHeaderLine("reason: MedCopyFolder Final ERR: " + S(spWorker->GetErrorText())))
      << res.sHead;
  EXPECT_FALSE(spWorker->GetErrorText().IsEmpty());
  // A key no copy started answers with the final error, and no division.
  const CCurlResult never = Post("/MedCopyFolder?path=x", {"attempt: 1", "key: " + Mnt("never")});
  EXPECT_EQ(500, never.nStatus);
  EXPECT_TRUE(never.HasHeaderLine("reason: MedCopyFolder Final ERR: ")) << never.sHead;
}

}  // namespace
}  // namespace zemo::test
