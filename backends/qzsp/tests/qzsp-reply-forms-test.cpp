// qzsp-reply-forms-test.cpp: how the streams and the change monitor read
// the forms a server's reply may take, with the replies of the file
// server's verbs changed on their way out (qzsp-test-server.h): a download
// described in headers, malformed numbers, a snapshot notice; the monitor
// flag's exact form; change lists with unknown fields or a bad record;
// closes that have nothing to close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/local/local-fs-registry.h"
#include "backends/local/unix-file-sys.h"
#include "filesys/qz-account-info.h"
#include "filesys/qz-fs-item-change.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "backends/qzsp/tests/qzsp-test-server.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-core-hooks.h"
#include "testsupport/env-scope.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CQzspTestServer;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

void NoSleep(int) {}

class CLogLines : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel nLevel, const CStr& sText, void*) override {
    if (nLevel == 2) m_lines.push_back(S(sText));
  }
  int Count(const std::string& sStart) const {
    int n = 0;
    for (const std::string& s : m_lines) n += s.rfind(sStart, 0) == 0 ? 1 : 0;
    return n;
  }
  std::vector<std::string> m_lines;
};

class QzspReplyForms : public ::testing::Test {
 protected:
  void SetUp() override {
    TAV::CTavCoreHooks hooks = m_savedHooks;
    hooks.pfnSleepMilliSec = &NoSleep;
    TAV::TavInstallCoreHooks(hooks);
    g_bIsServer = true;
    g_QzAcct_conn.CompId = "laptop1";
    ASSERT_TRUE(QzLocalFileSysInit(C(m_server.m_dir.File("profile")), nullptr, m_err, m_sErr))
        << S(m_sErr);
    std::string sWhy;
    ASSERT_TRUE(m_server.Start(sWhy)) << sWhy;
    m_server.m_dir.Write("root/a.txt", "alpha");
    QzFolderCoords coords;
    coords.conn.m_sUrlA = C("qztps://127.0.0.1:" + std::to_string(m_server.Port()) + "/docs");
    coords.conn.m_sUserIdA = "u1";
    coords.conn.SetPwd("pw1");
    coords.conn.m_nonper.m_nReconnectSeconds = 20;
    ASSERT_TRUE(m_fs.ConnectFS(coords, &m_log, m_err, m_sErr)) << S(m_sErr);
  }
  void TearDown() override {
    m_server.m_onReply = nullptr;
    TAV::TavInstallCoreHooks(m_savedHooks);
  }
  // The reply of `pszVerb` changed by `fn` on its way out.
  void OnReply(const char* pszVerb, std::function<void(TavHttpServerTxn&)> fn) {
    const std::string sVerb = pszVerb;
    m_server.m_onReply = [sVerb, fn](const std::string& s, TavHttpServerTxn& txn) {
      if (s == sVerb) fn(txn);
    };
  }

  TAV::CTavCoreHooks m_savedHooks = TAV::TavGetCoreHooks();
  zemo::test::CEnvVarScope m_proxyEnv{
      {"https_proxy", "http_proxy", "all_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}, true};
  CQzspTestServer m_server;
  CLogLines m_log;
  QzspFileSys m_fs;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(QzspReplyForms, DownloadDescribedInHeadersOrInTheBody) {
  const struct {
    const char* pszLabel;
    bool bEmptyBody;
    const char *pszLength, *pszModTime, *pszSnapshot;
    bool bOk;
    int64_t nSize;  // expected size (the caller passes 99)
    uint32_t tMod;  // expected modification time (the caller passes 7)
    std::string sErrStart;
  } cases[] = {
      {"the body's record", false, nullptr, nullptr, nullptr, true, 5, 0, ""},
      {"headers", true, "12345678901", "1700000000", nullptr, true, 12345678901, 1700000000, ""},
      {"no headers keep the caller's", true, nullptr, nullptr, nullptr, true, 99, 7, ""},
      {"empty headers keep them too", true, "", "", nullptr, true, 99, 7, ""},
      {"bad length", true, "12x", nullptr, nullptr, false, 0, 0, "bad Int64(A) number"},
      {"modtime beyond 32 bits", true, nullptr, "4294967296", nullptr, false, 0, 0,
       "uinteger overflow 32-bit"},
      {"snapshot notice", false, nullptr, nullptr, "1", true, 5, 0, ""},
  };
  for (const auto& c : cases) {
    OnReply("OpenLockedFile", [&c](TavHttpServerTxn& txn) {
      if (c.bEmptyBody) txn.m_sSendBodyStrA.Empty();
      if (c.pszLength != nullptr) txn.m_outHeaders.SetOutHeader("locked-length", c.pszLength);
      if (c.pszModTime != nullptr) txn.m_outHeaders.SetOutHeader("locked-modtime", c.pszModTime);
      if (c.pszSnapshot != nullptr) txn.m_outHeaders.SetOutHeader("locked-snapshot", c.pszSnapshot);
    });
    m_log.m_lines.clear();
    CFileInfo info;
    info.size = 99;
    info.tMod_s = 7;
    info.bIsFolder = true;
    const bool bOk = m_fs.OpenDownload("/a.txt", info, m_err, m_sErr);
    EXPECT_EQ(bOk, c.bOk) << c.pszLabel << ": " << S(m_sErr);
    if (bOk) {
      EXPECT_EQ(info.size, c.nSize) << c.pszLabel;
      if (c.bEmptyBody) {
        EXPECT_EQ(info.tMod_s, c.tMod) << c.pszLabel;
      }
      EXPECT_TRUE(info.bIsFile) << c.pszLabel;
      EXPECT_FALSE(info.bIsFolder) << c.pszLabel;
      EXPECT_EQ(m_fs.m_BlockIo[0].m_nMode, 8) << c.pszLabel;
    } else {
      EXPECT_NE(S(m_sErr).find(c.sErrStart), std::string::npos) << c.pszLabel << ": " << S(m_sErr);
    }
    EXPECT_EQ(m_log.Count("Created snapshot of a locked file: "), c.pszSnapshot ? 1 : 0)
        << c.pszLabel;
    EXPECT_TRUE(m_fs.CloseDownload(true, m_err, m_sErr)) << c.pszLabel << ": " << S(m_sErr);
  }
}

TEST_F(QzspReplyForms, ClosesWithNothingOpenSendNothing) {
  EXPECT_TRUE(m_fs.CloseUpload(true, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m_fs.CloseDownload(true, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_server.Count("/CloseFile"), 0);
  // A failed upload open still holds the path: its close is sent.
  CFileInfo info;
  EXPECT_FALSE(m_fs.OpenUpload("/no/such/folder/x.bin", info, m_err, m_sErr));
  (void)m_fs.CloseUpload(false, m_err, m_sErr);  // the server knows no such descriptor
  EXPECT_EQ(m_server.Count("/CloseFile"), 1);
}

TEST_F(QzspReplyForms, MonitorFlagMustBeExactlyOne) {
  const struct {
    const char* pszValue;
    bool bRunning;
  } cases[] = {{"1", true}, {"0", false}, {"true", false}, {"01", false}, {"", false}};
  for (const auto& c : cases) {
    OnReply("CheckMonitoring", [&c](TavHttpServerTxn& txn) {
      txn.m_outHeaders.RemoveHeader("is-monitoring");
      txn.m_outHeaders.SetOutHeader("is-monitoring", c.pszValue);
    });
    bool bRunning = !c.bRunning;
    ASSERT_TRUE(m_fs.CheckMonitoring(bRunning, m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(bRunning, c.bRunning) << "\"" << c.pszValue << "\"";
  }
}

TEST_F(QzspReplyForms, ChangeListsAsTheyCome) {
  const struct {
    const char* pszLabel;
    std::string sBody;
    bool bOk;
    std::vector<std::string> paths;
  } cases[] = {
      {"empty", "", true, {}},
      {"two", "[n:2:/a|t=0|][n:2:/b|t=2|]", true, {"/a", "/b"}},
      {"unknown field", "[n:2:/a|z:3:new|t=1|]", true, {"/a"}},
      {"bad second record", "[n:2:/a|t=0|][n:9:/b|", false, {"/a"}},
  };
  ASSERT_TRUE(m_fs.StartMonitoring("/", m_err, m_sErr)) << S(m_sErr);
  for (const auto& c : cases) {
    OnReply("GetChangedItems", [&c](TavHttpServerTxn& txn) { txn.m_sSendBodyStrA = C(c.sBody); });
    TAV::CTavList<CFsItemChange> changes;
    EXPECT_EQ(m_fs.GetChangedItems(changes, m_err, m_sErr), c.bOk)
        << c.pszLabel << ": " << S(m_sErr);
    std::vector<std::string> paths;
    for (__POSITION* pos = changes.GetHeadPosition(); pos != nullptr;)
      paths.push_back(S(changes.GetNext(pos).m_sPath));
    EXPECT_EQ(paths, c.paths) << c.pszLabel;
  }
}

TEST_F(QzspReplyForms, AFailedStopStillEndsTheMonitorHere) {
  ASSERT_TRUE(m_fs.StartMonitoring("/", m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m_fs.IsMonitoring());
  m_server.LoseSessions();
  m_server.m_onReply = [this](const std::string& s, TavHttpServerTxn&) {
    if (s == "SetRootDir") m_server.LoseSessions();  // every restore is lost again
  };
  EXPECT_FALSE(m_fs.StopMonitoring(m_err, m_sErr));
  EXPECT_FALSE(m_fs.IsMonitoring());
  EXPECT_TRUE(S(m_fs.m_sMonitorPathA).empty());
}

}  // namespace
