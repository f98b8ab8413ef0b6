// dav-file-sys-test.cpp: the WebDAV file system against a real Apache
// (mod_dav, mod_dav_fs) on loopback: the namespace operations and
// transfers under Digest over HTTP and Basic over HTTPS, refused logins,
// Basic refused over plain HTTP, redirects, a listing of 10,000 entries,
// short uploads and the operations the server cannot do.
#include "backends/webdav/dav-file-sys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "backends/webdav/tests/dav-apache-peer.h"
#include "portable/crypto/tav-digest.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CApachePeer;
using zemo::test::CTempDir;
using zemo::test::FreeLoopbackPort;
using zemo::test::RunToEnd;

const char kUser[] = "alice";
const char kPassword[] = "wonder land";
// The realm is hashed into the Digest password file and also sent by the server as its AuthName.
// Both must be the same string, or the right password would be refused.
const char kRealm[] = "zemo-dav";

// Passing the length keeps bytes after an embedded NUL, which the pointer alone would cut off.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

class DavFileSys : public ::testing::Test {
 protected:
  // Runs before each test, so each has its own folder tree and its own Apache. A failed ASSERT
  // here, or the skip, keeps the test body from running.
  void SetUp() override {
    if (!CApachePeer::Installed()) GTEST_SKIP() << "apache2 is not installed";
    const std::string p = m_dir.Path();
    std::string sWhy;
    ASSERT_TRUE(zemo::test::MakeDavPeerFiles(p, kUser, kRealm, kPassword, sWhy)) << sWhy;
    ASSERT_EQ(mkdir((p + "/www/plain").c_str(), 0755), 0);
    // The port has to be known before the configuration is built, since its number is written into
    // both the Listen line and the virtual host.
    m_nTlsPort = FreeLoopbackPort();
    // Redirect works on path prefixes: a request for /moved/here.txt is sent on to
    // /plain/here.txt. "/plain" itself lies outside the two locations that ask for a login.
    const std::string sConfig =
        zemo::test::DavPeerConfig(p, kRealm, m_nTlsPort, "Redirect 301 /moved /plain\n");
    ASSERT_TRUE(m_apache.Start(sConfig)) << m_dir.Read("error.log");
  }

  std::string PlainUrl(const std::string& sPath) const {
    return "webdav://127.0.0.1:" + std::to_string(m_apache.Port()) + sPath;
  }
  std::string TlsUrl(const std::string& sPath) const {
    return "webdavs://127.0.0.1:" + std::to_string(m_nTlsPort) + sPath;
  }
  // Takes the plain, unescaped path below the document root, so a name with a space or a percent
  // sign is given here as it stands on disk.
  std::string Disk(const std::string& sPath) const { return m_dir.Path() + "/www" + sPath; }

  // Connects `fs` to `sUrl` with the test's user and `sPassword`.
  bool Connect(DavFileSysTavSock& fs, const std::string& sUrl,
               const char* pszPassword = kPassword) {
    QzFolderCoords coords;
    coords.conn.m_sUrlA = sUrl.c_str();
    coords.conn.m_sUserIdA = kUser;
    coords.conn.SetPwd(pszPassword);
    // The peer's certificate is self-signed, so a normal check would refuse the TLS connections.
    coords.conn.m_bIgnoreBadCerts = true;
    return fs.ConnectFS(coords, nullptr, m_err, m_sErr);
  }

  // The full size is announced before any data is sent, and closing checks the count against it.
  // Data goes in parts of 7000 bytes: 100000 bytes make 14 full parts and one of 2000. Empty data
  // sends no part at all. On failure the reason stays in `m_err` and `m_sErr`.
  bool Upload(DavFileSysTavSock& fs, const CStr& sPath, const std::string& sData) {
    CFileInfo info;
    info.size = static_cast<int64_t>(sData.size());
    if (!fs.OpenUpload(sPath, info, m_err, m_sErr)) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(sData.data());
    for (size_t n = 0; n < sData.size(); n += 7000) {
      const uint32_t nPart = static_cast<uint32_t>(std::min<size_t>(7000, sData.size() - n));
      if (!fs.UploadBuf(p + n, nPart, m_err, m_sErr)) return false;
    }
    return fs.CloseUpload(true, m_err, m_sErr);
  }

  // A successful read of 0 bytes marks the end, and only then is the download closed as complete.
  // The 5000-byte buffer differs from the upload's part size, so the two sides do not split the
  // data at the same places.
  bool Download(DavFileSysTavSock& fs, const CStr& sPath, std::string& sData) {
    sData.clear();
    CFileInfo info;
    if (!fs.OpenDownload(sPath, info, m_err, m_sErr)) return false;
    uint8_t ach[5000];
    for (;;) {
      uint32_t nRead = 0;
      if (!fs.DownloadBuf(ach, sizeof(ach), nRead, m_err, m_sErr)) return false;
      if (nRead == 0) break;
      sData.append(reinterpret_cast<char*>(ach), nRead);
    }
    return fs.CloseDownload(true, m_err, m_sErr);
  }

  // A set makes the order of the server's listing irrelevant. A failed listing comes back as one
  // "<failed: ...>" name, which matches no expected set, so the comparison fails and prints the
  // reason.
  std::set<std::string> Names(DavFileSysTavSock& fs, const CStr& sPath) {
    TAV::CTavList<CFileInfo> list;
    std::set<std::string> names;
    if (!fs.ListDir(sPath, false, list, m_err, m_sErr)) return {"<failed: " + S(m_sErr) + ">"};
    for (__POSITION* pos = list.GetHeadPosition(); pos;) {
      const CFileInfo& info = list.GetNext(pos);
      names.insert(S(info.sNameA) + (info.bIsFolder ? "/" : ""));
    }
    return names;
  }

  // The operations and transfers on one connected file system whose root
  // is the served folder `sFolder`.
  void RunOperations(DavFileSysTavSock& fs, const std::string& sFolder) {
    // The folder must be empty at the start, as the first listing expects "a b/" alone; the steps
    // below clean up after themselves. The pattern holds bytes that text handling would damage: i
    // = 0 gives NUL, and i = 38 gives 266, which is 10, a newline. The i / 251 term keeps it from
    // repeating every 256 bytes, so a shifted block shows.
    std::string sBody(100000, '\0');
    for (size_t i = 0; i < sBody.size(); ++i) sBody[i] = static_cast<char>(i * 7 + i / 251);
    ASSERT_TRUE(fs.MakeFolder("/a b", m_err, m_sErr)) << S(m_sErr);
    // The space and the percent sign both need escaping in a URL. If "%1" went out unescaped, it
    // would be a broken escape.
    ASSERT_TRUE(Upload(fs, "/a b/f%1.bin", sBody)) << S(m_sErr);
    // Reads the file from the server's disk rather than through the client, so a mistake made
    // alike in upload and download cannot cancel itself out.
    std::ifstream in(Disk(sFolder + "/a b/f%1.bin"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), sBody);
    EXPECT_EQ(Names(fs, ""), std::set<std::string>({"a b/"}));
    EXPECT_EQ(Names(fs, "/a b"), std::set<std::string>({"f%1.bin"}));

    CFileInfo info;
    ASSERT_TRUE(fs.GetInfo("/a b/f%1.bin", info, m_err, m_sErr)) << S(m_sErr);
    EXPECT_TRUE(info.bIsFile);
    EXPECT_EQ(info.size, static_cast<int64_t>(sBody.size()));
    EXPECT_NE(info.tMod_s, 0u);
    CFileInfo folder;
    // The flag is set before the call, so the check below shows that the call leaves it set for a
    // folder.
    folder.bIsFolder = true;
    ASSERT_TRUE(fs.GetInfo("/a b", folder, m_err, m_sErr)) << S(m_sErr);
    EXPECT_TRUE(folder.bIsFolder);

    std::string sBack;
    ASSERT_TRUE(Download(fs, "/a b/f%1.bin", sBack)) << S(m_sErr);
    EXPECT_EQ(sBack, sBody);
    // A download read to its end leaves the connection open for the next request.
    EXPECT_TRUE(fs.m_conn.IsConnected());

    CFileInfo copied;
    ASSERT_TRUE(fs.CopyFileFs("/a b/f%1.bin", "/a b/copy", copied, m_err, m_sErr)) << S(m_sErr);
    // The target still exists here, so the move has to replace it. The listing of "/a b" below
    // then shows one file, not two.
    ASSERT_TRUE(fs.MoveFile("/a b/copy", "/a b/f%1.bin", m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(fs.MakeFolder("/a b/sub", m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(fs.MoveFolder("/a b/sub", "/moved sub", m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(Names(fs, ""), std::set<std::string>({"a b/", "moved sub/"}));
    EXPECT_EQ(Names(fs, "/a b"), std::set<std::string>({"f%1.bin"}));
    ASSERT_TRUE(fs.DeleteFile("/a b/f%1.bin", m_err, m_sErr)) << S(m_sErr);
    // Asking for the deleted file must fail as not found, which tells a missing name from other
    // refusals.
    EXPECT_FALSE(fs.GetInfo("/a b/f%1.bin", info, m_err, m_sErr));
    EXPECT_EQ(m_err, TavTerr_NotFound) << S(m_sErr);
    ASSERT_TRUE(fs.DeleteFolder("/a b", m_err, m_sErr)) << S(m_sErr);
    ASSERT_TRUE(fs.DeleteFolder("/moved sub", m_err, m_sErr)) << S(m_sErr);
    EXPECT_EQ(Names(fs, ""), std::set<std::string>());
    EXPECT_EQ(access(Disk(sFolder + "/a b").c_str(), F_OK), -1);
  }

  // Must stay declared before `m_apache`, whose initialiser uses this folder's path. Members are
  // destroyed in reverse order, so the server object also goes before its folder does.
  CTempDir m_dir;
  CApachePeer m_apache{m_dir.Path()};
  int m_nTlsPort = -1;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(DavFileSys, OperationsUnderDigestOverHttp) {
  DavFileSysTavSock fs;
  ASSERT_TRUE(Connect(fs, PlainUrl("/digest"))) << S(m_sErr);
  EXPECT_EQ(S(fs.GetUrl("/x")), PlainUrl("/digest/x"));
  EXPECT_FALSE(fs.m_sDavHeader.IsEmpty());
  RunOperations(fs, "/digest");
}

TEST_F(DavFileSys, OperationsUnderBasicOverHttps) {
  DavFileSysTavSock fs;
  // The root is given with a trailing slash on purpose; the next check expects it to be dropped,
  // so that joining "/x" does not yield a double slash.
  ASSERT_TRUE(Connect(fs, TlsUrl("/basic/"))) << S(m_sErr);
  EXPECT_EQ(S(fs.GetUrl("")), TlsUrl("/basic"));
  RunOperations(fs, "/basic");
}

TEST_F(DavFileSys, RefusedLogins) {
  const struct {
    const char* pszLabel;
    std::string sUrl;
    const char* pszPassword;
    const char* pszText;
  } cases[] = {
      {"wrong Digest password", PlainUrl("/digest"), "wrong", "401"},
      {"wrong Basic password over TLS", TlsUrl("/basic"), "wrong", "401"},
      {"Basic over plain HTTP is never sent", PlainUrl("/basic"), kPassword,
       "Basic authentication over plain HTTP refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    DavFileSysTavSock fs;
    // A connect whose OPTIONS got an answer (the 401) succeeds, and the
    // refusal comes with the first request; a login the client refuses to
    // send fails the connect itself.
    TAV::CTavList<CFileInfo> list;
    // The listing runs only if the connect succeeded, so `m_err` and `m_sErr` belong to whichever
    // step refused. The third case has the right password, which leaves the plain transport as the
    // only ground for refusal.
    EXPECT_FALSE(Connect(fs, c.sUrl, c.pszPassword) && fs.ListDir("", false, list, m_err, m_sErr));
    EXPECT_EQ(m_err, TavTErr_Refused) << S(m_sErr);
    EXPECT_NE(S(m_sErr).find(c.pszText), std::string::npos) << S(m_sErr);
  }
}

TEST_F(DavFileSys, RedirectsAreFollowed) {
  std::ofstream(Disk("/plain/here.txt")) << "hello";
  DavFileSysTavSock fs;
  // No "moved" folder exists on disk, so the download below can only succeed by way of the
  // redirect.
  ASSERT_TRUE(Connect(fs, PlainUrl("/moved"))) << S(m_sErr);
  std::string sBack;
  ASSERT_TRUE(Download(fs, "/here.txt", sBack)) << S(m_sErr);
  EXPECT_EQ(sBack, "hello");
}

TEST_F(DavFileSys, ListsTenThousandEntries) {
  std::set<std::string> want;
  for (int i = 0; i < 10000; ++i) {
    // Every tenth name is a folder, which makes 1000 folders and 9000 files. The trailing slash
    // does no harm to mkdir and gives the name the form that `Names` returns.
    const std::string sName = "entry " + std::to_string(i) + (i % 10 == 0 ? "/" : "");
    if (i % 10 == 0) {
      ASSERT_EQ(mkdir(Disk("/plain/" + sName).c_str(), 0755), 0);
    } else {
      std::ofstream(Disk("/plain/" + sName)) << i;
    }
    want.insert(sName);
  }
  // Only root may change owners. For another user the step is skipped, and the entries stay with
  // the user who runs the test.
  if (geteuid() == 0) {
    ASSERT_TRUE(RunToEnd({"chown", "-R", "nobody:nogroup", Disk("/plain")}));
  }
  DavFileSysTavSock fs;
  ASSERT_TRUE(Connect(fs, PlainUrl("/plain"))) << S(m_sErr);
  EXPECT_EQ(Names(fs, ""), want);
}

TEST_F(DavFileSys, ShortUploadFailsAndDropsTheConnection) {
  DavFileSysTavSock fs;
  ASSERT_TRUE(Connect(fs, PlainUrl("/plain"))) << S(m_sErr);
  CFileInfo info;
  info.size = 10;
  ASSERT_TRUE(fs.OpenUpload("/short", info, m_err, m_sErr)) << S(m_sErr);
  // Sends 3 of the 10 announced bytes. The shortfall is not an error yet; it comes out only when
  // the upload is closed.
  ASSERT_TRUE(fs.UploadBuf(reinterpret_cast<const uint8_t*>("abc"), 3, m_err, m_sErr));
  EXPECT_FALSE(fs.CloseUpload(true, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(S(m_sErr), "DAV upload: actual uploaded=3, expected uploaded=10, wrong upload");
  // The connection cannot be reused: a server still waiting for 7 bytes would take the start of
  // the next request as the rest of this file.
  EXPECT_FALSE(fs.m_conn.IsConnected());
  // The file system goes on working on a new connection.
  EXPECT_TRUE(Upload(fs, "/whole", "abcdefghij")) << S(m_sErr);
  std::string sBack;
  ASSERT_TRUE(Download(fs, "/whole", sBack)) << S(m_sErr);
  EXPECT_EQ(sBack, "abcdefghij");
}

TEST_F(DavFileSys, WhatTheServerCannotDo) {
  DavFileSysTavSock fs;
  ASSERT_TRUE(Connect(fs, PlainUrl("/plain"))) << S(m_sErr);
  std::ofstream(Disk("/plain/f")) << "x";
  EXPECT_FALSE(fs.SetFileModTime("/f", 1000000000, 0, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "SetFileModTime not available in DAV, use File Copy instead");
  EXPECT_FALSE(fs.GetBool(QzFsPropId(35)));
  CFileInfo info;
  EXPECT_FALSE(fs.GetInfo("/missing", info, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound);
  // Starting at -1 shows that the call writes its outputs even when it fails: left untouched, they
  // would add up to -3 rather than 0.
  int64_t nFree = -1, nTotal = -1, nAvail = -1;
  const bool bQuota = fs.GetFreeDiskSpace("", nFree, nTotal, nAvail, m_err, m_sErr);
  // Either answer passes, as quota support depends on the server, but the property has to agree
  // with what the call just found.
  EXPECT_EQ(bQuota, fs.GetBool(QzFsPropId(30)));
  if (!bQuota) {
    EXPECT_EQ(nFree + nTotal + nAvail, 0);
  }
}

// Needs no server, since only the parsing is run. The target keeps its trailing slash and the root
// loses it: "/a/b/" gives the root "/a/b", and a bare host or "/" gives an empty one. Without a
// port in the URL none is added to the target.
TEST(DavFileSysUrl, ParsedUrls) {
  const struct {
    const char* pszUrl;
    bool bOk;
    const char* pszTarget;  // the HTTP target, or the error text
    const char* pszRoot;
  } cases[] = {
      {"webdav://h.example:8080/a/b/", true, "http://h.example:8080/a/b/", "/a/b"},
      {"webdavs://h.example/x", true, "https://h.example/x", "/x"},
      {"WEBDAV://h.example", true, "http://h.example", ""},
      {"webdavs://[::1]:8443/", true, "https://[::1]:8443/", ""},
      {"http://h.example/", false, "URL must have webdav:// or webdavs:// prefix", ""},
      {"webdav:///path", false, "Host Name cannot be empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszUrl);
    DavFileSysTavSock fs;
    QzConnectInfo conn;
    conn.m_sUrlA = c.pszUrl;
    CStr sRoot, sErr;
    TavTermErr err;
    EXPECT_EQ(fs.ParseUrlEtc(conn, "webdav", 80, "webdavs", 443, false, sRoot, err, sErr), c.bOk);
    if (c.bOk) {
      EXPECT_EQ(S(fs.m_target.m_sUrlA), c.pszTarget);
      EXPECT_EQ(S(sRoot), c.pszRoot);
      EXPECT_EQ(fs.m_target.m_bSSL, std::string(c.pszUrl).find("s://") != std::string::npos ||
                                        std::string(c.pszUrl).find("S://") != std::string::npos);
    } else {
      EXPECT_EQ(S(sErr), c.pszTarget);
    }
  }
}

}  // namespace

namespace {

TEST_F(DavFileSys, RefusedMovesAndCopiesSayWhy) {
  DavFileSysTavSock fs;
  ASSERT_TRUE(Connect(fs, PlainUrl("/plain"))) << S(m_sErr);
  std::ofstream(Disk("/plain/f")) << "x";
  if (geteuid() == 0) {
    ASSERT_TRUE(RunToEnd({"chown", "nobody:nogroup", Disk("/plain/f")}));
  }
  // Into a folder that does not exist: Apache answers 409, the target
  // cannot be deleted either, and both reasons are told.
  EXPECT_FALSE(fs.MoveFile("/f", "/no/f", m_err, m_sErr));
  EXPECT_NE(S(m_sErr).find("; And cannot delete: "), std::string::npos) << S(m_sErr);
  CFileInfo info;
  EXPECT_FALSE(fs.CopyFileFs("/f", "/no/f", info, m_err, m_sErr));
  EXPECT_NE(S(m_sErr).find("; And cannot delete: "), std::string::npos) << S(m_sErr);
  // A missing source is not retried: the plain refusal.
  EXPECT_FALSE(fs.MoveFile("/missing", "/g", m_err, m_sErr));
  // Searching backwards from position 0 can match only at the start, so this checks that the text
  // begins with the phrase.
  EXPECT_EQ(S(m_sErr).rfind("Cannot MOVE: ", 0), 0u) << S(m_sErr);
  // After all the refused operations the source file must still be there.
  EXPECT_EQ(access(Disk("/plain/f").c_str(), F_OK), 0);
}

// nginx moves a folder only when the source and the destination both end in a slash, which Apache
// does not insist on. The call below passes "/a" and "/b" without one, so it succeeds only if the
// slashes are added on the way.
TEST(DavFileSysNginx, FolderMoveIsRetriedWithTrailingSlashes) {
  if (!zemo::test::CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
  CTempDir dir;
  ASSERT_EQ(mkdir(dir.File("www").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.File("www/a").c_str(), 0777), 0);
  // A file inside makes the folder non-empty, so the check at the end can tell a real move from a
  // new empty folder.
  std::ofstream(dir.File("www/a/inside")) << "in";
  if (geteuid() == 0) {
    // nginx's worker runs as nobody.
    ASSERT_TRUE(RunToEnd({"chown", "-R", "nobody:nogroup", dir.File("www")}));
    // Mode 0711 lets other users pass through the folder to "www" without being able to list it.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0711), 0);
  }
  zemo::test::CNginxPeer nginx(dir.Path());
  zemo::test::CNginxConfig config;
  // The list names neither OPTIONS nor PROPFIND, so the connect below must also accept a server
  // that offers only part of WebDAV.
  config.sServer = "root " + dir.File("www") +
                   "; dav_methods PUT DELETE MKCOL COPY MOVE; create_full_put_path on;";
  ASSERT_TRUE(nginx.Start(config)) << dir.Read("error.log");
  DavFileSysTavSock fs;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("webdav://127.0.0.1:" + std::to_string(nginx.Port())).c_str();
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(fs.ConnectFS(coords, nullptr, err, sErr)) << S(sErr);
  ASSERT_TRUE(fs.MoveFolder("/a", "/b", err, sErr)) << S(sErr) << dir.Read("error.log");
  EXPECT_EQ(access(dir.File("www/b/inside").c_str(), F_OK), 0);
  EXPECT_EQ(access(dir.File("www/a").c_str(), F_OK), -1);
}

}  // namespace
