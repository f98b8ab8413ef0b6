// pcloud-file-sys-test.cpp: the pCloud file system against the service's
// stand-in (testsupport/pcloud-standin.h) over TLS on loopback: the
// browser sign-in with state and PKCE, listing, uploads and downloads by
// digest, the cache store across a restart, changes made on the service
// seen by the synchronisation and the monitor, an expired token, and the
// service's faults (5xx, rate limits, a slow reply).
#include "backends/pcloud/pcloud-file-sys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "backends/http/qz-oauth2-consent.h"
#include "backends/pcloud/pcloud-registry.h"
#include "filesys/qz-file-sys-lib.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-random.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/sys/tav-time.h"
#include "testsupport/pcloud-standin.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CPCloudStandin;
using zemo::test::CStandinCerts;

// Copies by length and not up to the first zero byte, so the random binary data of the upload test
// comes through whole.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

// Gathers the log lines of a test in one string, so that a test can look for an expected message
// and also check that the refresh token was not written there. The cancel test uses the same
// object to carry the stop request from the browser to the sign-in.
class CLogCallbacks : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel, const CStr& sText, void*) override { m_sLog += S(sText) + "\n"; }
  std::string m_sLog;
};

// The browser: follows the consent page's redirect to the loopback
// callback, as a person who clicks "Allow" would.
std::atomic<int> g_nStandinPort{0};
// Makes Browse alter the state value in the redirect. The sign-in test leaves it set, so SetUp
// puts it back for the test that follows.
std::atomic<bool> g_bTamperState{false};
// When set, the person closes the consent with Cancel instead.
ICopyCallbacks* g_pCancel = nullptr;

// Stands for the browser and the person in front of it; SetUp installs it as the function that
// shows a URL. It makes two requests: one to the consent page, to learn where that redirects, and
// one to the loopback address found there, which hands the answer to the waiting sign-in. If
// either request fails, it returns false with err and sErr filled.
bool Browse(const CStr& sUrl, TavTermErr& err, CStr& sErr) {
  if (g_pCancel != nullptr) {
    // The stop goes through the callbacks while Browse itself reports success: the page counts as
    // shown, and it is the waiting sign-in that has to notice the cancel.
    g_pCancel->cbSetStop(false, "Cancel");
    return true;
  }
  const std::string sAll = S(sUrl);
  const size_t nPath = sAll.find('/', sAll.find("://") + 3);
  TavHttpConnectoid target;
  target.m_sHostA = C(sAll.substr(8, sAll.find(':', 8) - 8));
  // The host name stays the one the certificate was made for, while the connection goes to
  // loopback; names under .test are reserved and have no public address.
  target.m_sConnectAddrA = "127.0.0.1";
  target.m_nPort = g_nStandinPort;
  target.m_bSSL = true;
  target.m_sUrlA = sUrl;
  TavHttpTxn page;
  page.m_sMethodA = "GET";
  page.m_sUriA = C(sAll.substr(nPath));
  // The redirect is the result wanted here, so it must not be followed. The status check is off
  // too, and a missing Location header is what counts as failure below.
  page.m_bFollowRedirects = false;
  page.m_bCheckStatus = false;
  if (!DoTavHttpTxnAndCloseWithRetry(page, target, 1, 2, nullptr, err, sErr)) return false;
  std::string sLocation = S(page.GetRecvHeader("location"));
  if (sLocation.empty()) {
    err = TavTErr_Failure;
    // The page's body goes into the error, so that a failed sign-in shows what the service
    // answered.
    sErr = "no redirect: " + page.m_sRecvBodyStrA;
    return false;
  }
  // Overwrites the first character of the value and keeps its length: state=abc becomes state=Zbc.
  // The rest of the redirect, the code included, stays as issued.
  if (g_bTamperState) sLocation.replace(sLocation.find("state=") + 6, 1, "Z");
  const size_t nCbPath = sLocation.find('/', sLocation.find("://") + 3);
  const size_t nColon = sLocation.find(':', 7);
  TavHttpConnectoid cb;
  cb.m_sHostA = "127.0.0.1";
  cb.m_nPort = std::stoi(sLocation.substr(nColon + 1, nCbPath - nColon - 1));
  cb.m_sUrlA.Format("http://127.0.0.1:%d", cb.m_nPort);
  cb.m_sUrlA += C(sLocation.substr(nCbPath));
  TavHttpTxn back;
  back.m_sMethodA = "GET";
  back.m_sUriA = C(sLocation.substr(nCbPath));
  return DoTavHttpTxnAndCloseWithRetry(back, cb, 1, 2, nullptr, err, sErr);
}

// Comparing digests keeps a failure readable: the test prints two strings of 64 hex characters and
// not two buffers of megabytes.
std::string Digest(const std::string& s) {
  return S(QzSha256HashAsHexStr(s.data(), static_cast<unsigned>(s.size())));
}

// Each test gets its own service, profile folder and coordinates, since the test library builds a
// new fixture object for each one. Shared by them all are the certificates, the process-wide
// settings, the cache stores and the globals above, which SetUp and TearDown therefore put in
// order.
class PCloudFileSys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pCerts = new CStandinCerts();
    // The certificate has to list the host names used in the tests: the API hosts of both regions,
    // the sign-in host and the dl hosts. A TLS client checks the name it asked for, even though
    // the connections go to 127.0.0.1.
    ASSERT_TRUE(s_pCerts->Make(
        "DNS:api.pcloud.test,DNS:eapi.pcloud.test,DNS:my.pcloud.test,DNS:dl1.pcloud.test,"
        "DNS:dl2.pcloud.test,DNS:localhost,IP:127.0.0.1"));
    ASSERT_TRUE(s_pCerts->TrustForClients());
  }
  static void TearDownTestSuite() {
    delete s_pCerts;
    s_pCerts = nullptr;
  }

  // The service is started first because its port goes into the settings and into Browse. A failed
  // ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(m_cloud.Start(s_pCerts));
    g_nStandinPort = m_cloud.Port();
    g_bTamperState = false;
    g_QzFs_sProfileFolder = m_dir.Path().c_str();
    // The stores outlive a single file system object, so one left from an earlier test has to go
    // before this test's empty profile folder is used.
    pCloudForgetCacheStores();
    // The settings are changed through a reference and stay in force after the test; the next
    // SetUp overwrites them with its own ports.
    pCloudSettings& set = pCloudGetSettings();
    set.m_sDomain = "pcloud.test";
    set.m_sAuthorizeUrl.Format("https://my.pcloud.test:%d/oauth2/authorize", m_cloud.Port());
    set.m_sClientId = C(m_cloud.m_sClientId);
    set.m_sClientSecret = C(m_cloud.m_sClientSecret);
    set.m_nCallbackPort = zemo::test::FreeLoopbackPort();
    set.m_nPort = m_cloud.Port();
    set.m_sConnectAddr = "127.0.0.1";
    QzSetShowUrlFunc(&Browse);
  }
  void TearDown() override {
    // The browser hook is removed first, then the stores are dropped while the profile folder is
    // still set, and only then is the service stopped.
    QzSetShowUrlFunc(nullptr);
    pCloudForgetCacheStores();
    m_cloud.Stop();
    g_QzFs_sProfileFolder.Empty();
  }

  // Signs in through the browser and connects `fs` with the result.
  void SignInAndConnect(pCloudFileSys& fs, bool bCacheLess = false) {
    // The sign-in runs on a separate object, so fs has nothing but what the sign-in left in
    // m_coords.conn, as when saved credentials are used. An ASSERT that fails here ends this
    // helper and not the calling test.
    m_coords.conn.m_sUrlA = "pcloud://pcloud.test";
    pCloudFileSys signer;
    ASSERT_TRUE(signer.GetCredentialsFromUser(m_coords.conn, 0, &m_cb, m_err, m_sErr)) << S(m_sErr);
    // Set on every call, also to false, because m_coords may come from an earlier sign-in in the
    // same test. True selects the mode without a cache store.
    m_coords.conn.m_nonper.m_bQuickBrowse = bCacheLess;
    ASSERT_TRUE(fs.ConnectFS(m_coords, &m_cb, m_err, m_sErr)) << S(m_sErr);
  }

  // Gives a listing as one string, such as "Docs/ copy.bin ", with a slash behind folders and a
  // space behind each entry. The order is that of ListDir, so comparisons check the order as well.
  // A failure yields "error: " and the message, which keeps it apart from an empty folder's "".
  std::string Names(pCloudFileSys& fs, const char* pszPath) {
    TAV::CTavList<CFileInfo> entries;
    if (!fs.ListDir(pszPath, false, entries, m_err, m_sErr)) return "error: " + S(m_sErr);
    std::string s;
    for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
      const CFileInfo& info = entries.GetNext(pos);
      s += S(info.sNameA) + (info.IsFolderNotLink() ? "/ " : " ");
    }
    return s;
  }

  // Sends the data in parts of at most 65536 bytes between OpenUpload and CloseUpload. Empty data
  // makes no UploadBuf call at all, so an empty file is created by the open and the close alone.
  bool Upload(pCloudFileSys& fs, const char* pszPath, const std::string& sData) {
    CFileInfo info;
    info.SetFile();
    info.size = static_cast<int64_t>(sData.size());
    // A fixed time, so that the listing test can check that the service kept the modification time
    // it was given.
    info.tMod_s = info.tCre_s = 1700000500;
    if (!fs.OpenUpload(pszPath, info, m_err, m_sErr)) return false;
    for (size_t n = 0; n < sData.size(); n += 65536) {
      // For the 3145745 bytes of the big test file this gives 48 full parts and a last one of 17
      // bytes.
      const uint32_t nPart = static_cast<uint32_t>(std::min<size_t>(65536, sData.size() - n));
      if (!fs.UploadBuf(reinterpret_cast<const uint8_t*>(sData.data()) + n, nPart, m_err, m_sErr))
        return false;
    }
    return fs.CloseUpload(true, m_err, m_sErr);
  }

  // Reads until DownloadBuf succeeds with zero bytes, which marks the end of the data. sOut is
  // cleared first, so one string can serve several downloads and an empty file really gives "".
  bool Download(pCloudFileSys& fs, const char* pszPath, std::string& sOut) {
    CFileInfo info;
    sOut.clear();
    if (!fs.OpenDownload(pszPath, info, m_err, m_sErr)) return false;
    uint8_t buf[65536];
    for (;;) {
      uint32_t nRead = 0;
      if (!fs.DownloadBuf(buf, sizeof(buf), nRead, m_err, m_sErr)) return false;
      if (nRead == 0) break;
      sOut.append(reinterpret_cast<char*>(buf), nRead);
    }
    return fs.CloseDownload(true, m_err, m_sErr);
  }

  static CStandinCerts* s_pCerts;
  CPCloudStandin m_cloud;
  zemo::test::CTempDir m_dir;
  QzFolderCoords m_coords;
  CLogCallbacks m_cb;
  TavTermErr m_err;
  CStr m_sErr;
};

CStandinCerts* PCloudFileSys::s_pCerts = nullptr;

TEST_F(PCloudFileSys, SignInWithPkceAndState) {
  QzConnectInfo conn;
  conn.m_sUrlA = "pcloud://pcloud.test";
  // A user other than the one who signs in: the account the service reports must replace it.
  conn.m_sUserIdA = "someone-else";
  pCloudFileSys fs;
  ASSERT_TRUE(fs.GetCredentialsFromUser(conn, 0, &m_cb, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(conn.m_sUserIdA), m_cloud.m_sEmail);
  EXPECT_EQ(S(conn.m_sDisplayNameA), m_cloud.m_sEmail);
  EXPECT_EQ(S(conn.m_sUrlA), "pcloud://pcloud.test");
  EXPECT_EQ(S(conn.m_sGeoLocationA), "api");
  EXPECT_FALSE(conn.m_sRefreshTokenA.IsEmpty());
  EXPECT_TRUE(conn.m_sAccessTokenA.IsEmpty());
  // The code was redeemed with the verifier of the challenge it was issued
  // for (the stand-in checks S256 and refuses a mismatch).
  EXPECT_EQ(m_cloud.LastChallengeMethod(), "S256");
  // PKCE requires a verifier of at least 43 characters, the length of 32 bytes in base64url
  // without padding.
  EXPECT_GE(m_cloud.LastVerifier().size(), 43u);
  EXPECT_EQ(m_cb.m_sLog.find(S(conn.m_sRefreshTokenA)), std::string::npos);

  // A redirect whose state is not ours is refused.
  g_bTamperState = true;
  // A fresh record, so that the empty refresh token checked below shows that the refused sign-in
  // stored nothing.
  QzConnectInfo forged;
  forged.m_sUrlA = "pcloud://pcloud.test";
  EXPECT_FALSE(fs.GetCredentialsFromUser(forged, 0, &m_cb, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "CSRF failed");
  EXPECT_TRUE(forged.m_sRefreshTokenA.IsEmpty());
}

TEST_F(PCloudFileSys, CancelEndsTheConsent) {
  QzConnectInfo conn;
  conn.m_sUrlA = "pcloud://pcloud.test";
  CLogCallbacks cancel;
  g_pCancel = &cancel;
  pCloudFileSys fs;
  const bool bOk = fs.GetCredentialsFromUser(conn, 0, &cancel, m_err, m_sErr);
  // Cleared here because SetUp does not do it, and the second sign-in below needs Browse to follow
  // the redirect again.
  g_pCancel = nullptr;
  EXPECT_FALSE(bOk);
  EXPECT_EQ(m_err, static_cast<TavErrType>(13));
  // Searching backwards from position 0 tests for a prefix, so the rest of the message is left
  // open.
  EXPECT_EQ(S(m_sErr).rfind("QzOAuth2DoConsent: ", 0), 0u) << S(m_sErr);
  EXPECT_TRUE(conn.m_sRefreshTokenA.IsEmpty());
  // The callback port is free again for the next sign-in.
  pCloudFileSys again;
  SignInAndConnect(again);
}

TEST_F(PCloudFileSys, EuropeanRegion) {
  // Must be set before the sign-in, which is where the region is learned: the default gives "api"
  // in the sign-in test, "2" gives "eapi".
  m_cloud.m_sLocationId = "2";
  pCloudFileSys fs;
  SignInAndConnect(fs);
  EXPECT_EQ(S(m_coords.conn.m_sGeoLocationA), "eapi");
  EXPECT_EQ(S(fs.m_sServerDetailsA), "region=EU");
  EXPECT_EQ(Names(fs, "/"), "");
}

// The rows show which credentials are looked at. A missing account ID is refused even with a
// refresh token, a password gets a message of its own, no credentials at all ask for a new
// sign-in, and an access token alone is enough.
TEST_F(PCloudFileSys, ConnectRefusals) {
  struct Case {
    const char* pszUser;
    const char* pszRefresh;
    const char* pszAccess;
    bool bPassword;
    bool bOk;
    const char* pszErr;
  } const kCases[] = {
      {"", "tok", "", false, false, "Empty Account ID"},
      {"bob", "", "", true, false,
       "GetAccessToken: pCloud no longer supports password authentication. You can connect to "
       "pCloud using OAuth on the Properties page"},
      {"bob", "", "", false, false,
       "GetAccessToken: Bearer token no longer valid, re-Browse for new interactive "
       "authentication"},
      {"bob", "", "tok", false, true, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszErr);
    QzFolderCoords coords;
    coords.conn.m_sUrlA = "pcloud://pcloud.test";
    coords.conn.m_sUserIdA = c.pszUser;
    coords.conn.m_sRefreshTokenA = c.pszRefresh;
    coords.conn.m_sAccessTokenA = c.pszAccess;
    if (c.bPassword) coords.conn.SetPwd("secret");
    coords.conn.m_nonper.m_bQuickBrowse = true;
    pCloudFileSys fs;
    EXPECT_EQ(fs.ConnectFS(coords, &m_cb, m_err, m_sErr), c.bOk);
    if (!c.bOk) {
      // Compared for refusals only, as m_sErr is shared by the rows and may still hold the text of
      // an earlier one when a connect succeeds.
      EXPECT_EQ(S(m_sErr), c.pszErr);
    }
  }
}

TEST_F(PCloudFileSys, ListUploadDownloadByDigest) {
  pCloudFileSys fs;
  SignInAndConnect(fs);
  EXPECT_EQ(Names(fs, "/"), "");
  ASSERT_TRUE(fs.MakeFolder("/Docs", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.MakeFolder("/Docs", m_err, m_sErr)) << S(m_sErr);  // exists: fine
  // The odd 17 bytes make the last part a short one, and random content lets the digest reveal
  // parts that are lost, repeated or out of order.
  std::string sData = S(TavGenerateRandomBytes(3 * 1024 * 1024 + 17));
  ASSERT_TRUE(Upload(fs, "/Docs/big.bin", sData)) << S(m_sErr);
  ASSERT_TRUE(Upload(fs, "/Docs/empty.txt", "")) << S(m_sErr);
  EXPECT_EQ(Names(fs, "/"), "Docs/ ");
  EXPECT_EQ(Names(fs, "/Docs"), "big.bin empty.txt ");
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfo("/Docs/big.bin", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, static_cast<int64_t>(sData.size()));
  EXPECT_EQ(info.tMod_s, 1700000500u);
  std::string sBack;
  ASSERT_TRUE(Download(fs, "/Docs/big.bin", sBack)) << S(m_sErr);
  EXPECT_EQ(Digest(sBack), Digest(sData));
  ASSERT_TRUE(Download(fs, "/Docs/empty.txt", sBack)) << S(m_sErr);
  EXPECT_EQ(sBack, "");
  // Namespace operations, each confirmed through the feed.
  ASSERT_TRUE(fs.MoveFile("/Docs/big.bin", "/Docs/renamed.bin", m_err, m_sErr)) << S(m_sErr);
  CFileInfo copy;
  ASSERT_TRUE(fs.CopyFileFs("/Docs/renamed.bin", "/copy.bin", copy, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.DeleteFile("/Docs/empty.txt", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(Names(fs, "/Docs"), "renamed.bin ");
  EXPECT_EQ(Names(fs, "/"), "Docs/ copy.bin ");
  ASSERT_TRUE(Download(fs, "/copy.bin", sBack)) << S(m_sErr);
  EXPECT_EQ(Digest(sBack), Digest(sData));
  int64_t nFree = 0, nTotal = 0, nAvail = 0;
  ASSERT_TRUE(fs.GetFreeDiskSpace("/", nFree, nTotal, nAvail, m_err, m_sErr));
  EXPECT_EQ(nTotal, m_cloud.m_nQuota);
  // Two copies count against the quota, /Docs/renamed.bin and /copy.bin, together 6291490 bytes;
  // the deleted file was empty and the move adds nothing.
  EXPECT_EQ(nFree, m_cloud.m_nQuota - 2 * static_cast<int64_t>(sData.size()));
  // Never a token in a request target.
  EXPECT_EQ(m_cloud.TokensInUrl(), 0);
  // Requests under /dl/ must not carry the token, while the API calls must send it in the header.
  // The two sign-in paths are left out of the check, since they come before there is a token.
  for (const auto& seen : m_cloud.Seen()) {
    if (seen.sPath.rfind("/dl/", 0) == 0) {
      EXPECT_EQ(seen.headers.count("authorization"), 0u) << seen.sPath;
    } else if (seen.sPath != "/oauth2/authorize" && seen.sPath != "/oauth2_token") {
      EXPECT_EQ(seen.headers.count("authorization"), 1u) << seen.sPath;
    }
  }
}

TEST_F(PCloudFileSys, CacheLessMode) {
  const int64_t nDocs = m_cloud.AddFolder(0, "Docs");
  m_cloud.AddFile(nDocs, "a.txt", "alpha");
  pCloudFileSys fs;
  SignInAndConnect(fs, true);
  EXPECT_FALSE(fs.GetBool(static_cast<QzFileSys::eFsProps>(34)));
  EXPECT_EQ(Names(fs, "/Docs"), "a.txt ");
  ASSERT_TRUE(fs.MakeFolder("/Docs/Sub", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(fs.DeleteFile("/Docs/a.txt", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(Names(fs, "/Docs"), "Sub/ ");
  EXPECT_EQ(m_cloud.LastDiffFrom(), -1);  // no feed without a cache
  EXPECT_FALSE(fs.StartMonitoring("/", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "start monitoring: monitoring not available in cache-less mode");
}

TEST_F(PCloudFileSys, CacheStoreAcrossRestarts) {
  const int64_t nDocs = m_cloud.AddFolder(0, "Docs");
  m_cloud.AddFile(nDocs, "a.txt", "alpha");
  {
    // The inner scope ends this file system before the stores are forgotten, so that nothing of
    // the first run is still in use at the restart.
    pCloudFileSys fs;
    SignInAndConnect(fs);
    EXPECT_EQ(Names(fs, "/Docs"), "a.txt ");
    EXPECT_EQ(m_cloud.LastDiffFrom(), 0);  // the initial read
  }
  // Taken before b.txt is added. The second connect has to ask the feed from exactly here; a 0
  // would mean that it read everything again.
  const int64_t nPosition = m_cloud.DiffId();
  EXPECT_NE(m_cb.m_sLog.find("Reading initial state: complete"), std::string::npos);
  // The program starts again: the store comes from its file and only the
  // events after it are read.
  pCloudForgetCacheStores();
  m_cloud.AddFile(nDocs, "b.txt", "beta");
  pCloudFileSys fs;
  ASSERT_TRUE(fs.ConnectFS(m_coords, &m_cb, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(Names(fs, "/Docs"), "a.txt b.txt ");
  EXPECT_EQ(m_cloud.LastDiffFrom(), nPosition);
  // A damaged primary file falls back to the backup.
  pCloudCacheStore store;
  ASSERT_TRUE(store.Initialize());
  // Writing moves the good file into the backup's place and puts this store, which has only been
  // initialised, in the primary's. The primary is then overwritten with text that is not gzip, so
  // a.txt and b.txt can come from the backup.
  ASSERT_TRUE(store.WriteToFile(m_coords.conn.m_sUserIdA, m_err, m_sErr));  // backup: the good one
  FILE* fp = fopen(pCloudCacheStore::GetCacheFilePath(m_coords.conn.m_sUserIdA, false), "wb");
  ASSERT_NE(fp, nullptr);
  fputs("not gzip", fp);
  fclose(fp);
  // Without this the store in memory would be used and the damaged file never opened. The log
  // check below confirms that the primary was tried.
  pCloudForgetCacheStores();
  pCloudFileSys again;
  ASSERT_TRUE(again.ConnectFS(m_coords, &m_cb, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(Names(again, "/Docs"), "a.txt b.txt ");
  EXPECT_NE(m_cb.m_sLog.find("Cannot load primary cache file: "), std::string::npos);
}

TEST_F(PCloudFileSys, ChangesOnTheServiceReachTheMonitor) {
  const int64_t nDocs = m_cloud.AddFolder(0, "Docs");
  pCloudFileSys fs;
  SignInAndConnect(fs);
  TAV::CTavList<CFsItemChange> changes;
  EXPECT_FALSE(fs.GetChangedItems(changes, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "get changed items: not monitoring");
  const int64_t nFile = m_cloud.AddFile(0, "top.txt", "x");
  ASSERT_FALSE(fs.StartMonitoring("/top.txt", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "start monitoring: monitor path is not a folder");
  ASSERT_TRUE(fs.StartMonitoring("/Docs", m_err, m_sErr)) << S(m_sErr);
  const int64_t nNew = m_cloud.AddFile(nDocs, "new.txt", "fresh");
  // Brings a file into the monitored folder from outside, so the monitor sees an arrival that is
  // not a new file.
  m_cloud.RenameItem(nFile, nDocs, "moved.txt");
  ASSERT_TRUE(fs.GetChangedItems(changes, m_err, m_sErr)) << S(m_sErr);
  std::string s;
  for (__POSITION* pos = changes.GetHeadPosition(); pos != nullptr;) {
    const CFsItemChange& c = changes.GetNext(pos);
    s += std::to_string(c.m_eType) + ":" + S(c.m_sPath) + " ";
  }
  // Paths are relative to the monitored folder, hence /new.txt and not /Docs/new.txt. The file
  // created there has type 0, the one renamed into it type 4.
  EXPECT_EQ(s, "0:/new.txt 4:/moved.txt ");
  // Children are listed in id order.
  EXPECT_EQ(Names(fs, "/Docs"), "moved.txt new.txt ");
  m_cloud.DeleteItem(nNew);
  // Emptied so that the count of 1 covers the deletion alone.
  changes.RemoveAll();
  ASSERT_TRUE(fs.GetChangedItems(changes, m_err, m_sErr));
  ASSERT_EQ(changes.GetCount(), 1u);
  EXPECT_EQ(changes.GetHead().m_eType, CFsItemChange::fsDeleted);
  EXPECT_EQ(S(changes.GetHead().m_sPath), "/new.txt");
  ASSERT_TRUE(fs.StopMonitoring(m_err, m_sErr));
  EXPECT_FALSE(fs.IsMonitoring());
}

TEST_F(PCloudFileSys, ExpiredTokenAsksForNewSignIn) {
  pCloudFileSys fs;
  // Without a cache the listing has to ask the service, and so meets the expired token.
  SignInAndConnect(fs, true);
  EXPECT_EQ(Names(fs, "/"), "");
  m_cloud.ExpireToken();
  TAV::CTavList<CFileInfo> entries;
  EXPECT_FALSE(fs.ListDir("/", false, entries, m_err, m_sErr));
  EXPECT_EQ(m_err, static_cast<TavErrType>(3));
  EXPECT_EQ(S(m_sErr),
            "Bearer token no longer valid, re-Browse for new interactive authentication");
  // The refused token is dropped from the file system's own coordinates, so it is not offered
  // again.
  EXPECT_TRUE(fs.m_Coords.conn.m_sRefreshTokenA.IsEmpty());
  EXPECT_NE(m_cb.m_sLog.find("Token has expired"), std::string::npos);
  // The sign-in renews it.
  pCloudFileSys renewed;
  SignInAndConnect(renewed, true);
  EXPECT_EQ(Names(renewed, "/"), "");
}

TEST_F(PCloudFileSys, ServiceFaults) {
  pCloudFileSys fs;
  SignInAndConnect(fs, true);
  m_cloud.AddFile(0, "a.txt", "alpha");
  // Rate limits are tried again at once.
  m_cloud.RateLimitNext(5);
  EXPECT_EQ(Names(fs, "/"), "a.txt ");
  // A service that keeps limiting is given up after 389 attempts.
  m_cloud.RateLimitNext(400);
  TAV::CTavList<CFileInfo> limited;
  EXPECT_FALSE(fs.ListDir("/", false, limited, m_err, m_sErr));
  EXPECT_NE(S(m_sErr).find("; pCloudRequest: too many retries"), std::string::npos) << S(m_sErr);
  // Attempts 390 to 400 were never made, so the limits still waiting are cleared before the next
  // fault is tried.
  m_cloud.RateLimitNext(0);
  // A 5xx answer fails the request with the server's status; the next
  // request works.
  m_cloud.FailNext(1, 502);
  TAV::CTavList<CFileInfo> entries;
  EXPECT_FALSE(fs.ListDir("/", false, entries, m_err, m_sErr));
  EXPECT_EQ(Names(fs, "/"), "a.txt ");
  // A slow reply: the request waits for it, however long the service
  // takes; the test decides when it comes.
  m_cloud.Hold("/listfolder");
  std::string sListed;
  // The thread has its own file system and error variables and passes no callbacks, since the
  // fixture's are not guarded. The coordinates were filled before it started.
  std::thread t([&] {
    pCloudFileSys other;
    TavTermErr err;
    CStr sErr;
    if (!other.ConnectFS(m_coords, nullptr, err, sErr)) return;
    TAV::CTavList<CFileInfo> list;
    if (other.ListDir("/", false, list, err, sErr) && list.GetCount() == 1)
      sListed = S(list.GetHead().sNameA);
  });
  // An EXPECT and not an ASSERT: leaving the test here would destroy a thread that has not been
  // joined, which ends the whole program. Release and join must run in either case, and the join
  // also makes sListed ready to read.
  EXPECT_TRUE(m_cloud.WaitHeld(60));
  m_cloud.Release();
  t.join();
  EXPECT_EQ(sListed, "a.txt");
}

// A clock and a sleep that only move when the code sleeps, so that the
// back-off's minute passes at once.
std::atomic<int64_t> g_nFakeMs{0};
int64_t FakeNow() { return g_nFakeMs / 1000; }
// A negative wait counts as 100 ms, so a loop that sleeps still moves the clock on.
void FakeSleep(int nMs) { g_nFakeMs += nMs < 0 ? 100 : nMs; }

// Replaces the sleep and the time source for the whole process as long as the object lives, and
// restores both in the destructor. The two belong together: a deadline measured by one clock and
// waited for on another would never fit.
class CFakeClock {
 public:
  CFakeClock() {
    // Starts at the real time, so that times noted before the change do not lie in the future or
    // far in the past.
    g_nFakeMs = static_cast<int64_t>(time(nullptr)) * 1000;
    m_saved = TAV::TavGetCoreHooks();
    TAV::CTavCoreHooks hooks = m_saved;
    hooks.pfnSleepMilliSec = &FakeSleep;
    TAV::TavInstallCoreHooks(hooks);
    TavSetCurrentTimeSource(&FakeNow);
  }
  ~CFakeClock() {
    TavSetCurrentTimeSource(nullptr);
    TAV::TavInstallCoreHooks(m_saved);
  }

 private:
  TAV::CTavCoreHooks m_saved{};
};

TEST_F(PCloudFileSys, ChangeTheFeedNeverConfirmsGivesUp) {
  const int64_t nDocs = m_cloud.AddFolder(0, "Docs");
  m_cloud.AddFile(nDocs, "a.txt", "alpha");
  pCloudFileSys fs;
  SignInAndConnect(fs);
  EXPECT_EQ(Names(fs, "/Docs"), "a.txt ");
  // Frozen before the move: the service carries the move out, but the feed never reports it, and
  // the cache is left with an unconfirmed change.
  m_cloud.FreezeFeed(true);
  ASSERT_TRUE(fs.MoveFile("/Docs/a.txt", "/Docs/b.txt", m_err, m_sErr)) << S(m_sErr);
  {
    CFakeClock clock;
    const int64_t tStart = FakeNow();
    TAV::CTavList<CFileInfo> entries;
    EXPECT_FALSE(fs.ListDir("/Docs", false, entries, m_err, m_sErr));
    EXPECT_NE(S(m_sErr).find(": Cache changes are not approved on the server: /Docs"),
              std::string::npos)
        << S(m_sErr);
    // The limits are in seconds of the fake clock, which advances only through the waits: at least
    // the full minute, and less than two.
    EXPECT_GE(FakeNow() - tStart, 60);
    EXPECT_LT(FakeNow() - tStart, 120);
  }
  EXPECT_TRUE(fs.m_bBroken);
  // Once the service reports it, the folder lists as the service has it.
  m_cloud.FreezeFeed(false);
  // Renaming b.txt to the name it already has gives the feed a new event for it and leaves the
  // tree as it was. The clock's scope has ended, so this listing runs in real time.
  m_cloud.RenameItem(m_cloud.IdOfPath("/Docs/b.txt"), nDocs, "b.txt");
  EXPECT_EQ(Names(fs, "/Docs"), "b.txt ");
  EXPECT_FALSE(fs.m_bBroken);
}

TEST_F(PCloudFileSys, NetworkLossIsWaitedOut) {
  pCloudFileSys fs;
  SignInAndConnect(fs, true);
  m_cloud.AddFile(0, "a.txt", "alpha");
  // Created after the sign-in, so only the listings below run on the fake clock.
  CFakeClock clock;
  const int64_t tStart = FakeNow();
  m_cloud.DropNext(3);
  EXPECT_EQ(Names(fs, "/"), "a.txt ");
  EXPECT_GT(FakeNow(), tStart);  // it waited with the back-off
  // A service that stays away past the reconnect window marks the
  // connection broken.
  fs.m_Coords.conn.m_nonper.m_nReconnectSeconds = 30;
  // Far more drops than the retries can use up, so it is the window of 30 seconds that ends the
  // wait.
  m_cloud.DropNext(1000000);
  TAV::CTavList<CFileInfo> entries;
  EXPECT_FALSE(fs.ListDir("/", false, entries, m_err, m_sErr));
  EXPECT_TRUE(fs.m_bBroken);
  m_cloud.DropNext(0);
}

TEST(PCloudRegistry, PCloudUrlsOpenThroughTheRegistry) {
  zemo::test::CTempDir dir;
  TavTermErr err;
  CStr sErr;
  // The library has to be initialised before pCloud registers with it, and both before CreateByUrl
  // can find a file system for the scheme. No service is started, since the object is created but
  // never connected.
  ASSERT_TRUE(FileSysLib::Init("pcloud-test", dir.Path().c_str(), nullptr, nullptr, 0, err, sErr))
      << S(sErr);
  ASSERT_TRUE(QzPCloudFileSysInit(err, sErr)) << S(sErr);
  TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl("pcloud://pcloud.com/Docs"));
  ASSERT_TRUE(pFs != nullptr);
  EXPECT_EQ(S(pFs->GetStr(static_cast<QzFileSys::eFsProps>(1))), "pcloud://");
  EXPECT_EQ(S(pFs->GetStr(static_cast<QzFileSys::eFsProps>(0))), "pCloud");
}

}  // namespace
