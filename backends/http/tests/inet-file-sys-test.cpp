// inet-file-sys-test.cpp: the HTTP file-system base: its URL parsers and
// capability gate on a table of URLs, and its streamed downloads against a
// real nginx (a body read to its end keeps the connection, a part does not);
// the OAuth2 access token refresh against the provider stand-in.
#include "backends/http/qz-inet-file-sys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "filesys/qz-file-sys-lib.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/http/tav-http-client.h"
#include "qztp/zemo-account-manager.h"
#include "testsupport/assert-capture.h"
#include "testsupport/oauth-standin.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// The least subclass: plain GET downloads over the base's connection, and
// a switch for the proxy option (boolean property 126).
class CTestInetFs : public QzInetFileSys {
 public:
  bool m_bProxyChoice = true;

  QzFileSys* Clone() override { return new CTestInetFs(); }
  bool GetBool(eFsProps nProp) override {
    const int n = static_cast<int>(nProp);
    return n == 124 || n == 127 || (n == 126 && m_bProxyChoice);
  }
  CStr GetStr(eFsProps nProp) override {
    return static_cast<int>(nProp) == 1 ? CStr("test://") : CStr();
  }
  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override {
    InitFS(false);
    m_Coords = coords;
    CStr sRoot;
    if (!ParseUrlEtc(m_Coords.conn, "http", 80, "https", 443, false, sRoot, err, sErr))
      return false;
    m_sRootDirA = sRoot;
    if (!m_conn.ConnectHttp(m_target, pCallbacks, err, sErr)) return false;
    SetAllowReconnect(true);
    m_bConnected = true;
    return true;
  }
  bool ListDir(const CStr&, bool, TAV::CTavList<CFileInfo>&, TavTermErr& err, CStr& sErr) override {
    return NotImplemented("ListDir", err, sErr);
  }
  bool GetInfo(const CStr&, CFileInfo&, TavTermErr& err, CStr& sErr) override {
    return NotImplemented("GetInfo", err, sErr);
  }
  bool DeleteFile(const CStr&, TavTermErr& err, CStr& sErr) override {
    return NotImplemented("DeleteFile", err, sErr);
  }
  bool OpenUpload(const CStr&, const CFileInfo&, TavTermErr& err, CStr& sErr) override {
    return NotImplemented("OpenUpload", err, sErr);
  }
  bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override {
    m_txn.Empty();
    m_txn.m_sMethodA = "GET";
    m_txn.m_sUriA = GetServerPath(sPath);
    m_txn.m_nRespBodyMode = TavBody_CallSeq;
    OpenRequest();
    if (!TavHttpSendReceive(m_conn, m_txn, err, sErr)) return false;
    info.size = m_txn.m_nRespBodyLen;
    m_BlockIo[QzBlockIo_WholeFile].Init(sPath, static_cast<uint64_t>(info.size));
    return true;
  }
};

TEST(InetFileSys, ParseUrlSimple) {
  const struct {
    const char* pszUrl;
    const char* pszScheme;
    bool bOk;
    const char* pszResult;  // the target URL, or the error text
    const char* pszPath;
  } cases[] = {
      {"PCloud://api.example/a/", "pcloud", true, "https://api.example/a", "/a"},
      {"pcloud://api.example/a?x=1", "pcloud", true, "https://api.example/a?x=1", "/a?x=1"},
      {"pcloud://api.example:8080/", "pcloud", true, "https://api.example", ""},
      {"pcloud://api.example/", "", false, "URL must have :// prefix", ""},
      {"other://api.example/", "pcloud", false, "URL must have pcloud:// prefix", ""},
      {"pcloud:///a", "pcloud", false, "Empty Host Name: pcloud:///a", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszUrl);
    CTestInetFs fs;
    QzConnectInfo conn;
    conn.m_sUrlA = c.pszUrl;
    CStr sPath, sErr;
    EXPECT_EQ(fs.ParseUrlSimple(conn, c.pszScheme, sPath, sErr), c.bOk);
    if (!c.bOk) {
      EXPECT_EQ(S(sErr), c.pszResult);
      continue;
    }
    EXPECT_EQ(S(fs.m_target.m_sUrlA), c.pszResult);
    EXPECT_EQ(S(sPath), c.pszPath);
    EXPECT_EQ(fs.m_target.m_nPort, 443);
    EXPECT_TRUE(fs.m_target.m_bSSL);
    EXPECT_TRUE(conn.m_bSSL);
  }
}

TEST(InetFileSys, ParseUrlEtcAndTheCapabilityGate) {
  const struct {
    const char* pszUrl;
    bool bProxyChoice;
    bool bOk;
    const char* pszResult;
    int nPort;
  } cases[] = {
      {"http://h.example:8080/d/", true, true, "http://h.example:8080/d/", 8080},
      {"HTTPS://h.example/d", true, true, "https://h.example/d", 443},
      {"http://h.example", false, true, "http://h.example", 80},
      {"ftp://h.example/", true, false, "URL must have http:// or https:// prefix", 0},
      {"http:///d", true, false, "Host Name cannot be empty", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszUrl);
    CTestInetFs fs;
    fs.m_bProxyChoice = c.bProxyChoice;
    QzConnectInfo conn;
    conn.m_sUrlA = c.pszUrl;
    conn.m_sUserIdA = "u";
    conn.SetPwd("secret");
    conn.m_bUseProxy = false;
    CStr sPath, sErr;
    TavTermErr err;
    EXPECT_EQ(fs.ParseUrlEtc(conn, "http", 80, "https", 443, false, sPath, err, sErr), c.bOk);
    if (!c.bOk) {
      EXPECT_EQ(S(sErr), c.pszResult);
      continue;
    }
    EXPECT_EQ(S(fs.m_target.m_sUrlA), c.pszResult);
    EXPECT_EQ(fs.m_target.m_nPort, c.nPort);
    EXPECT_EQ(S(fs.m_target.m_sUserIdA), "u");
    EXPECT_EQ(S(fs.m_target.m_sPasswordA), "secret");
    // Without the proxy choice the file system always uses the proxy
    // settings, and says so in its own description.
    EXPECT_EQ(fs.m_target.m_bUseProxy, !c.bProxyChoice);
    if (!c.bProxyChoice) {
      EXPECT_TRUE(fs.m_Coords.conn.m_bUseProxy);
    }
  }
}

TEST(InetFileSys, CloseWithoutTransferTouchesNothing) {
  CTestInetFs fs;
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(fs.CloseUpload(true, err, sErr));
  EXPECT_TRUE(fs.CloseDownload(true, err, sErr));
  EXPECT_EQ(err, TavTErr_None);
  int64_t n = -1;
  fs.CollectProgress(n);
  EXPECT_EQ(n, 0);
}

TEST(InetFileSys, DownloadsKeepTheConnectionOnlyWhenReadToTheEnd) {
  if (!zemo::test::CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
  zemo::test::CTempDir dir;
  std::ofstream(dir.File("body")) << std::string(50000, 'z');
  zemo::test::CNginxPeer nginx(dir.Path());
  zemo::test::CNginxConfig config;
  config.sServer = "root " + dir.Path() + ";";
  ASSERT_TRUE(nginx.Start(config));
  for (bool bWhole : {true, false}) {
    SCOPED_TRACE(bWhole ? "whole body" : "part of the body");
    CTestInetFs fs;
    QzFolderCoords coords;
    coords.conn.m_sUrlA = nginx.Url("/").c_str();
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(fs.ConnectFS(coords, nullptr, err, sErr)) << S(sErr);
    CFileInfo info;
    ASSERT_TRUE(fs.OpenDownload("/body", info, err, sErr)) << S(sErr);
    uint8_t ach[8192];
    int64_t nTotal = 0;
    for (;;) {
      uint32_t nRead = 0;
      ASSERT_TRUE(fs.DownloadBuf(ach, sizeof(ach), nRead, err, sErr)) << S(sErr);
      nTotal += nRead;
      if (nRead == 0 || !bWhole) break;
    }
    int64_t nProgress = 0;
    fs.CollectProgress(nProgress);
    EXPECT_EQ(nProgress, nTotal);
    EXPECT_TRUE(fs.CloseDownload(true, err, sErr));
    EXPECT_EQ(fs.m_conn.IsConnected() && fs.m_conn.m_sock.m_connected, bWhole);
    fs.CollectProgress(nProgress);
    EXPECT_EQ(nProgress, 0);
  }
}

// ---------------------------------------------------------------------------
// The OAuth2 access token refresh, against the provider stand-in, written
// back to the client's real account store.


// A file system whose service issues expiring tokens: its OAuth2 settings
// name the stand-in's token endpoint and a refresh-token prefix.
class CTokenFs : public CTestInetFs {
 public:
  std::string m_sTokenUrl;
  QzFileSys* Clone() override { return new CTokenFs(); }
  bool GetOAuth2Params(QzConnectInfo&, TavHttpConnectoid& target, CStr& sClientId,
                       CStr& sClientSecret, CStr& sRedirectUri, CStr& sPrefix, TavTermErr&,
                       CStr&) override {
    target.m_sUrlA = m_sTokenUrl.c_str();
    sClientId = "client-1";
    sClientSecret = "secret-1";
    sRedirectUri = "http://127.0.0.1/cb";
    sPrefix = "r:";
    return true;
  }
  QzFolderCoords& Coords() { return m_Coords; }
};

ZemoAccountManager* g_pManager = nullptr;
IAccountManager* GetManager() { return g_pManager; }

class AccessToken : public ::testing::Test {
 protected:
  void SetUp() override {
    TavSetCryptProtectKeyFile(true, CStr(m_dir.File("computer.key").c_str()));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(m_am.LoadServerAccounts(CStr(m_dir.File("zemo-things.tic").c_str()), err, sErr))
        << S(sErr);
    QzConnectInfo conn;
    // The client's store updates accounts of the kind it keeps updatable.
    conn.m_sUrlA = "smbd://files.example/";
    conn.m_sUserIdA = "bob";
    conn.m_sRefreshTokenA = "r:refresh-1";
    conn.m_sAccessTokenA = "expired";
    ASSERT_TRUE(m_am.AddNewStaticServer("acct1", conn, "", err, sErr)) << S(sErr);
    g_pManager = &m_am;
    g_pGetAccountManager = &GetManager;
    ASSERT_TRUE(m_idp.Start());
    m_fs.m_sTokenUrl = m_idp.Url("/token");
    m_fs.Coords().sAcctKeyA = "acct1";
    m_fs.Coords().conn = conn;
  }
  void TearDown() override {
    g_pGetAccountManager = nullptr;
    g_pManager = nullptr;
    TavSetCryptProtectKeyFile(true, CStr());
  }
  zemo::test::CTempDir m_dir;
  ZemoAccountManager m_am;
  zemo::test::COAuthStandin m_idp;
  CTokenFs m_fs;
};

TEST_F(AccessToken, ARefreshIsWrittenBackToTheAccountStore) {
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(m_fs.GetNewAccessTokenCommon(err, sErr)) << S(sErr);
  const QzConnectInfo& conn = m_fs.Coords().conn;
  EXPECT_EQ(S(conn.m_sAccessTokenA), "access-2");
  EXPECT_EQ(S(conn.m_sRefreshTokenA), "r:refresh-2") << "the prefix is put back";
  EXPECT_EQ(m_idp.LastForm()["refresh_token"], "refresh-1") << "sent without the prefix";
  ZemoStaticServer stored;
  ASSERT_TRUE(m_am.GetStaticServerByKey("acct1", stored, err, sErr)) << S(sErr);
  EXPECT_EQ(S(stored.Conn.m_sRefreshTokenA), "r:refresh-2");

  // A reloaded store that knows the same tokens: a new refresh again.
  m_idp.m_sRefreshToken = "refresh-2";
  m_idp.m_sNewRefreshToken = "";
  m_idp.m_sAccessToken = "access-3";
  ASSERT_TRUE(m_fs.GetNewAccessTokenCommon(err, sErr)) << S(sErr);
  EXPECT_EQ(S(m_fs.Coords().conn.m_sAccessTokenA), "access-3");
  EXPECT_EQ(S(m_fs.Coords().conn.m_sRefreshTokenA), "r:refresh-2") << "kept when none is issued";
}

TEST_F(AccessToken, LostOrRejectedTokensAskForANewConsent) {
  TavTermErr err;
  CStr sErr;
  m_fs.Coords().conn.m_sRefreshTokenA = "r:";
  EXPECT_FALSE(m_fs.GetNewAccessTokenCommon(err, sErr));
  EXPECT_EQ(static_cast<int>(err), 3);
  EXPECT_EQ(S(sErr), "Tokens have been lost, re-Browse with new OAuth");

  m_fs.Coords().conn.m_sRefreshTokenA = "r:revoked";
  EXPECT_FALSE(m_fs.GetNewAccessTokenCommon(err, sErr));
  EXPECT_EQ(static_cast<int>(err), 3);
  EXPECT_EQ(S(sErr).rfind("Saved Tokens rejected, re-Browse with new OAuth: ", 0), 0u) << S(sErr);

  g_pGetAccountManager = nullptr;
  zemo::test::CAssertCapture asserts;
  EXPECT_FALSE(m_fs.GetNewAccessTokenCommon(err, sErr));
  EXPECT_EQ(S(sErr), "NULL GetAccountManager");
  EXPECT_EQ(static_cast<int>(err), 6);
}

}  // namespace
