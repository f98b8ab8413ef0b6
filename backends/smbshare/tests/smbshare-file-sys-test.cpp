// smbshare-file-sys-test.cpp: `TavSmbFileSys` against smbd: the refusals
// of the URL and the options, the share list, the path operations, the
// block I/O and its pipelined forms, 64 MiB by digest, signing and
// encryption, change notification, the server list and the registry.
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/local/local-fs-registry.h"
#include "backends/smbshare/smbshare-registry.h"
#include "backends/smbshare/tests/smbshare-fixture.h"
#include "filesys/qz-file-sys-lib.h"
#include "portable/core/tav-auto-ptr.h"
#include "smb/discovery/tav-smb-discovery.h"
#include "testsupport/netns-test-util.h"

namespace zemo::test {
namespace {

// Returns the digest as lowercase hex, two characters per byte with the high four bits first: 0x3f
// gives "3" from the shift and "f" from the mask. EVP_Digest sets nMd to the digest length, 16
// bytes for MD5, so the result has 32 characters.
std::string Md5Hex(const void* p, size_t n) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int nMd = 0;
  EVP_Digest(p, n, md, &nMd, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned int i = 0; i < nMd; i++) {
    s += kHex[md[i] >> 4];
    s += kHex[md[i] & 15];
  }
  return s;
}

// Holds the whole file in memory while digesting it. A file that can't be opened yields an empty
// string, so the result is then the digest of no data: the caller sees a mismatch, not an error.
std::string FileMd5(const std::string& sPath) {
  std::ifstream f(sPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str();
  return Md5Hex(s.data(), s.size());
}

// Returns the raw bytes of a file on the server's disk, which lets a test check a result without
// going through the client it is testing. A missing file reads as "", the same as an empty one.
std::string Slurp(const std::string& sPath) {
  std::ifstream f(sPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Gives each test a connected file system whose root is a folder named after the test. A path such
// as "/d/f" passed to m_fs is therefore m_sDisk + "/d/f" on the server's disk, and tests sharing
// one server don't meet each other's files.
class SmbShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string sWhy;
    // A null peer means that no server can be had and sWhy tells the reason. The skip returns from
    // SetUp, and googletest then leaves out the test body, so the bodies may use m_p and m_fs
    // without checking them.
    m_p = SmbPeer(ESmbdKind::Plain, &sWhy);
    if (m_p == nullptr) GTEST_SKIP() << sWhy;
    // Each test works in a folder of its own below "share".
    m_sSub = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_sDisk = m_p->peer.ShareDir() + "/" + m_sSub;
    // The result is ignored, so a folder that already exists is accepted together with whatever it
    // holds.
    mkdir(m_sDisk.c_str(), 0777);
    // The folder must be on the disk before this, because the URL makes it the root of the
    // connection.
    m_fs.reset(MakeSmb(*m_p, SmbUrl(*m_p, "/share/" + m_sSub)));
    ASSERT_TRUE(m_fs->IsConnected());
  }

  // Uploads sData in a single block. The file is closed even after a failed write, with bOk
  // telling CloseUpload which case it is, and success needs both the write and the close. Errors
  // land in the fixture's m_err and m_sErr whichever file system is passed in, so that is where
  // callers look for the text.
  bool Write(TavSmbFileSys& fs, const char* pszPath, const std::string& sData) {
    CFileInfo info;
    if (!fs.OpenUpload(pszPath, info, m_err, m_sErr)) return false;
    bool bOk = fs.UploadBuf(reinterpret_cast<const uint8_t*>(sData.data()),
                            static_cast<uint32_t>(sData.size()), m_err, m_sErr);
    return fs.CloseUpload(bOk, m_err, m_sErr) && bOk;
  }

  // Borrowed from SmbPeer; the fixture doesn't delete it.
  CSmbSharePeer* m_p = nullptr;
  std::string m_sSub, m_sDisk;
  std::unique_ptr<TavSmbFileSys> m_fs;
  TavTermErr m_err;
  SmbStr m_sErr;
};

// Each case must fail with the exact text, since users read it. The "ntlm" case points at port 1
// yet expects the complaint about the authentication type, so the option has to be judged before a
// connection error can take its place.
TEST(SmbShareConnect, RefusedUrlsAndOptionsNameTheProblem) {
  struct Case {
    const char* pszUrl;
    const char* pszAuth;
    const char* pszMessage;
  } cases[] = {
      {"smb://WSL$/x/y", "",
       "Tavro SMB client cannot connect to special server 'WSL$'. Use smb://WSL$ instead."},
      {"smb://tsclient/c", "",
       "Tavro SMB client cannot connect to special server 'tsclient'. Use smb://tsclient "
       "instead."},
      {"smb://127.0.0.1:1/share", "ntlm", "unknown authentication type 'ntlm'"},
      {"smb:///share", "", "Empty host name in URL: smb:///share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszUrl);
    // A new object for each case, so no state of an earlier refusal can influence the next one.
    TavSmbFileSys fs;
    QzFolderCoords coords;
    coords.conn.m_sUrlA = c.pszUrl;
    coords.conn.m_sClientCertA = c.pszAuth;
    TavTermErr err;
    SmbStr sErr;
    EXPECT_FALSE(fs.ConnectFS(coords, nullptr, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(SmS(sErr), c.pszMessage);
    EXPECT_FALSE(fs.IsConnected());
  }
}

// Every connect here fails, and only the way it fails matters: the type must have been accepted
// and turned into the client's number. An empty string selects the same method as "NTLMv2". The
// mixed-case "Kerberos5-Implicit" here and the lowercase form in the next test show that case is
// ignored.
TEST(SmbShareConnect, AuthenticationTypeNamesTheMethod) {
  struct Case {
    const char* pszAuth;
    int nType;
  } cases[] = {{"", 0}, {"NTLMv2", 0}, {"Kerberos5-Implicit", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszAuth);
    TavSmbFileSys fs;
    // With no retries, and the two-second timeout set below, the failing connects end soon.
    fs.m_client.m_nOperationRetryLimit = 0;
    QzFolderCoords coords;
    coords.conn.m_sUrlA = "smb://127.0.0.1:1/share";  // nothing listens there
    coords.conn.m_sClientCertA = c.pszAuth;
    coords.conn.m_nonper.m_nTimeoutSeconds = 2;
    TavTermErr err;
    SmbStr sErr;
    EXPECT_FALSE(fs.ConnectFS(coords, nullptr, err, sErr));
    // Some other error is expected, as nothing answers; only a complaint about the type itself
    // would be wrong.
    EXPECT_EQ(SmS(sErr).find("unknown authentication type"), std::string::npos) << SmS(sErr);
    // The choice is read from the client after the failed connect, so it has to be stored there
    // before the network is tried.
    EXPECT_EQ(static_cast<int>(fs.m_client.Proxy().m_nAuthType), c.nType);
  }
}

// "kerberos5-implicit" reaches the client's Kerberos method: a standalone
// smbd offers no Kerberos, which the connect names.
TEST(SmbShareConnect, KerberosIsAskedOfTheServer) {
  std::string sWhy;
  CSmbSharePeer* p = SmbPeer(ESmbdKind::Plain, &sWhy);
  if (p == nullptr) GTEST_SKIP() << sWhy;
  TavSmbFileSys fs;
  fs.m_client.m_nOperationRetryLimit = 0;
  QzFolderCoords coords;
  coords.conn.m_sUrlA = SmbUrl(*p, "/share").c_str();
  coords.conn.m_sClientCertA = "kerberos5-implicit";
  TavTermErr err;
  SmbStr sErr;
  EXPECT_FALSE(fs.ConnectFS(coords, nullptr, err, sErr));
  EXPECT_NE(SmS(sErr).find("chosen authentication method 'KRB5' is not available"),
            std::string::npos)
      << SmS(sErr);
}

// The object is never connected, so everything checked here has to be answered without a server.
TEST(SmbShareConnect, PropertiesOfTheKind) {
  TavSmbFileSys fs;
  EXPECT_EQ(SmS(fs.GetStr(QzFsPropId(0))), "Net Shares (Tav-SMB)");
  EXPECT_EQ(SmS(fs.GetStr(QzFsPropId(1))), "smb://");
  EXPECT_EQ(SmS(fs.GetStr(QzFsPropId(4))), "fs_smbd.svg");
  EXPECT_TRUE(fs.CanHandlePath("smb://nas/data"));
  EXPECT_TRUE(fs.CanHandlePath("smbd://nas/data"));
  EXPECT_FALSE(fs.CanHandlePath("sftp://nas/data"));
  EXPECT_EQ(fs.GetInt(QzFsPropId(112)), 445);
  EXPECT_EQ(fs.GetInt(QzFsPropId(119)), 255);
  EXPECT_TRUE(fs.GetBool(QzFsPropId(100)));
  EXPECT_FALSE(fs.GetBool(QzFsPropId(31)));
  TavTermErr err;
  SmbStr sErr;
  // Both methods have the same signature and so share one loop. sOut starts as "x" to show that a
  // failing call clears it instead of leaving the caller's old value.
  for (auto fn : {&TavSmbFileSys::GetFileOwner, &TavSmbFileSys::GetFileACL}) {
    SmbStr sOut = "x";
    EXPECT_FALSE((fs.*fn)("/s/f", sOut, err, sErr));
    EXPECT_TRUE(sOut.IsEmpty());
  }
  // sErr is overwritten on each pass, so it now holds the text of the last method in the list,
  // GetFileACL.
  EXPECT_EQ(SmS(sErr), "GetFileACL: not implemented on Unix");
  EXPECT_FALSE(fs.SetFileOwnerByHandle(1, "u", err, sErr));
  EXPECT_EQ(SmS(sErr), "SetFileOwnerByHandle: not implemented on Unix");
}

TEST_F(SmbShareTest, WrongPasswordIsRefused) {
  TavTermErr err;
  SmbStr sErr;
  // MakeSmb hands back an object even when the connect fails, and the last two arguments receive
  // the reason. The error kind must be the specific TavTErr_Refused, not the general failure kind.
  std::unique_ptr<TavSmbFileSys> fs(
      MakeSmb(*m_p, SmbUrl(*m_p, "/share/x"), "not-the-password", &err, &sErr));
  EXPECT_FALSE(fs->IsConnected());
  EXPECT_EQ(err, TavTErr_Refused) << SmS(sErr);
}

TEST_F(SmbShareTest, ServerRootListsTheSharesAndRefusesChanges) {
  // An empty path in the URL connects to the server instead of a share. In this test the first
  // component of a path is thus the share name: "/root/x" is the item x in the share "root".
  std::unique_ptr<TavSmbFileSys> fs(MakeSmb(*m_p, SmbUrl(*m_p, "")));
  TAV::CTavList<CFileInfo> list;
  ASSERT_TRUE(fs->ListDir("/", false, list, m_err, m_sErr)) << SmS(m_sErr);
  std::set<std::string> names;
  // GetNext returns the current entry and moves pos on, which is why the loop header has no step
  // of its own.
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
    names.insert(SmS(list.GetNext(pos).sNameA));
  // Only asks that these three are present, so a server offering further shares passes too.
  EXPECT_TRUE(names.count("share") && names.count("root") && names.count("rootro")) << names.size();
  EXPECT_FALSE(names.count("IPC$")) << "the share list is filtered";

  SmbStr sNext;
  // Each of the three calls breaks one rule: a page token at the server root, a page size of 0,
  // and a recursive listing. The exact texts tell which check refused the call.
  EXPECT_FALSE(fs->ListDirPaged("/", false, 10, "tok", list, sNext, m_err, m_sErr));
  EXPECT_EQ(SmS(m_sErr), "page tokens cannot be used in list of shares");
  EXPECT_FALSE(fs->ListDirPaged("/share", false, 0, "", list, sNext, m_err, m_sErr));
  EXPECT_EQ(SmS(m_sErr), "TavSmbFileSys::ListDirPaged(): bad page size (0)");
  EXPECT_FALSE(fs->ListDirPaged("/share", true, 10, "", list, sNext, m_err, m_sErr));
  EXPECT_EQ(SmS(m_sErr), "TavSmbFileSys::ListDirPaged(): cannot do Recursive");

  CFileInfo info;
  // The empty path stands for the server root. It is a folder like a share, but with different
  // abilities: 3 for the root and 4 for a share.
  ASSERT_TRUE(fs->GetInfo("", info, m_err, m_sErr));
  EXPECT_TRUE(info.bIsFolder);
  EXPECT_EQ(info.dwAbilities, 3u);
  ASSERT_TRUE(fs->GetInfo("/share", info, m_err, m_sErr));
  EXPECT_EQ(info.dwAbilities, 4u);
  // The root belongs to no share and so has no disk to measure, while a path that names a share
  // does. The first number can't exceed the second; both may be equal on an empty disk.
  int64_t n1, n2, n3;
  EXPECT_FALSE(fs->GetFreeDiskSpace("", n1, n2, n3, m_err, m_sErr));
  EXPECT_EQ(SmS(m_sErr), "disk space unavailable (not connected to a share)");
  ASSERT_TRUE(fs->GetFreeDiskSpace("/share", n1, n2, n3, m_err, m_sErr)) << SmS(m_sErr);
  EXPECT_GT(n2, 0);
  EXPECT_LE(n1, n2);

  // The lambdas capture nothing, so they convert to plain function pointers and calls with
  // different arguments fit one table. All of them must be refused with TavTErr_Failure, and the
  // text shows which rule stopped the call.
  struct Case {
    const char* pszLabel;
    bool (*fn)(TavSmbFileSys& fs, TavTermErr& err, SmbStr& sErr);
    const char* pszMessage;
  } cases[] = {
      {"delete share",
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) { return f.DeleteFile("/share", e, s); },
       "cannot delete share root"},
      {"delete share folder",
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) { return f.DeleteFolder("/share", e, s); },
       "cannot delete share root"},
      {"make share",
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) { return f.MakeFolder("/newshare", e, s); },
       "make folder: cannot create share root"},
      {"move share",
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) {
         return f.MoveFolder("/share", "/share/x", e, s);
       },
       "cannot move share root"},
      {"move onto share",
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) {
         // The target is both a share root and in another share. The message expected is the one
         // about the root, so that check has to come before the comparison of the shares.
         return f.MoveFile("/share/x", "/root", e, s);
       },
       "move: cannot overwrite share root"},
      {"between shares",
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) {
         // Here neither path is a share root, so the refusal can only come from the two share
         // names being different.
         return f.MoveFile("/share/x", "/root/x", e, s);
       },
       "cannot move file/folder between shares"},
      {"onto itself",
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) {
         // The paths differ only in the case of the share name and still count as the same item.
         return f.MoveFile("/share/a/x", "/SHARE/a/x", e, s);
       },
       "cannot move file/folder to itself"},
      {"times of share",
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) {
         return f.SetFileModTime("/share", 1, 0, e, s);
       },
       "cannot set times on share root"},
      {"open share",
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) {
         CFileInfo i;
         return f.OpenFile(3, "/share", 0, i, e, s);
       },
       "open file: refusing to open share root"},
      {"link as share",
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) { return f.CreateLink("/share", "x", e, s); },
       "cannot replace share with link"},
      {"link of root",
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) {
         SmbStr t;
         bool b;
         return f.GetLinkInfo("", t, b, e, s);
       },
       "shares root is not a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err;
    SmbStr sErr;
    EXPECT_FALSE(c.fn(*fs, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(SmS(sErr), c.pszMessage);
  }
}

// The steps build on each other: one file travels from /d/a.txt to /d/A.txt, /d/b.txt and, by the
// rename of its folder, /e/b.txt. The order can't be changed without changing the paths, and most
// steps are fatal on failure because the next ones need their result.
TEST_F(SmbShareTest, ListReadWriteRenameDelete) {
  TavSmbFileSys& fs = *m_fs;
  ASSERT_TRUE(fs.MakeFolder("/d", m_err, m_sErr)) << SmS(m_sErr);
  ASSERT_TRUE(Write(fs, "/d/a.txt", "alpha")) << SmS(m_sErr);
  EXPECT_EQ(Slurp(m_sDisk + "/d/a.txt"), "alpha");
  TAV::CTavList<CFileInfo> list;
  ASSERT_TRUE(fs.ListDir("/d", false, list, m_err, m_sErr)) << SmS(m_sErr);
  ASSERT_EQ(list.GetCount(), 1u) << "no \".\" or \"..\"";
  EXPECT_EQ(SmS(list.GetHead().sNameA), "a.txt");
  EXPECT_EQ(list.GetHead().size, 5);

  ASSERT_TRUE(fs.MoveFile("/d/a.txt", "/d/A.txt", m_err, m_sErr)) << "a change of case only";
  ASSERT_TRUE(fs.MoveFile("/d/A.txt", "/d/b.txt", m_err, m_sErr)) << SmS(m_sErr);
  // The content is read from the server's disk, so this proves that the rename took effect there
  // and kept the five bytes.
  EXPECT_EQ(Slurp(m_sDisk + "/d/b.txt"), "alpha");
  ASSERT_TRUE(fs.MoveFolder("/d", "/e", m_err, m_sErr)) << SmS(m_sErr);
  CFileInfo info;
  uint32_t nRead = 0;
  ASSERT_TRUE(fs.OpenDownload("/e/b.txt", info, m_err, m_sErr)) << SmS(m_sErr);
  EXPECT_EQ(info.size, 5);
  EXPECT_TRUE(info.bIsFile);
  uint8_t buf[16];
  // The buffer holds 16 bytes and the file 5. Reading past the end is no error: the call succeeds
  // and nRead tells how much of buf is valid.
  ASSERT_TRUE(fs.DownloadBuf(buf, sizeof buf, nRead, m_err, m_sErr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), nRead), "alpha") << "a short read at the end";
  ASSERT_TRUE(fs.CloseDownload(true, m_err, m_sErr));

  ASSERT_TRUE(fs.SetFileModTime("/e/b.txt", 1600000000, 0, m_err, m_sErr)) << SmS(m_sErr);
  struct stat st {};
  ASSERT_EQ(stat((m_sDisk + "/e/b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1600000000);

  // Deleting a folder doesn't empty it first. The file inside has to go before the same call
  // succeeds below.
  EXPECT_FALSE(fs.DeleteFolder("/e", m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_NotEmpty) << SmS(m_sErr);
  ASSERT_TRUE(fs.DeleteFile("/e/b.txt", m_err, m_sErr)) << SmS(m_sErr);
  ASSERT_TRUE(fs.DeleteFolder("/e", m_err, m_sErr)) << SmS(m_sErr);
  EXPECT_NE(access((m_sDisk + "/e").c_str(), F_OK), 0);
}

TEST_F(SmbShareTest, ReadOnlyFileIsDeletedThroughTheAttributeReset) {
  if (!HaveProgram("/usr/bin/smbclient")) GTEST_SKIP() << "smbclient not installed";
  // The file system is rooted at the test's folder, but smbclient connects to the share itself.
  // The file is "/ro.txt" here and m_sSub + "/ro.txt" there.
  ASSERT_TRUE(Write(*m_fs, "/ro.txt", "keep?")) << SmS(m_sErr);
  // The read-only attribute is set by smbclient, as a Windows user would.
  ASSERT_TRUE(RunToEnd({"/usr/bin/smbclient", "-p", std::to_string(m_p->peer.Port()),
                        "//127.0.0.1/share", "-U", m_p->peer.User() + "%" + m_p->peer.Password(),
                        "-c", "setmode " + m_sSub + "/ro.txt +r"}));
  CFileInfo info;
  ASSERT_TRUE(m_fs->GetInfo("/ro.txt", info, m_err, m_sErr));
  // Fatal on purpose: if the attribute had not been set, the delete below would succeed without
  // meeting a read-only file and would prove nothing.
  ASSERT_TRUE(info.dwBitAttrs & 1) << "read-only: " << info.dwBitAttrs;
  ASSERT_TRUE(m_fs->DeleteFile("/ro.txt", m_err, m_sErr)) << SmS(m_sErr);
  EXPECT_NE(access((m_sDisk + "/ro.txt").c_str(), F_OK), 0);
}

// Walks one descriptor through its life: calls that must fail while it is closed, then queued
// writes and reads, a digest, a truncation and the close. Expected failures write to the local err
// and sErr, steps that must succeed to m_err and m_sErr.
TEST_F(SmbShareTest, DescriptorRulesAndPipelinedPieces) {
  TavSmbFileSys& fs = *m_fs;
  const uint32_t nUnit = static_cast<uint32_t>(fs.GetInt(QzFsPropId(106)));
  ASSERT_GE(nUnit, 65536u);
  EXPECT_GE(fs.GetInt(QzFsPropId(107)), 1);
  CFileInfo info;
  TavTermErr err;
  SmbStr sErr;
  // Closing is harmless on an unused descriptor, whereas collecting an answer that was never asked
  // for, just below, is an error.
  EXPECT_TRUE(fs.CloseFile(9, err, sErr)) << "closing what was never opened";
  uint32_t nW = 0;
  EXPECT_FALSE(fs.WriteBufResp(9, nW, err, sErr));
  EXPECT_EQ(SmS(sErr), "write queue empty");
  // The third argument combines a read-write mode in the low bits with a disposition. 3 | 16 is 19
  // and is refused for its mode 3; 2 | 12 is 14, whose mode 2 is fine but whose 12 sets the bits 4
  // and 8 together and isn't a valid disposition.
  EXPECT_FALSE(fs.OpenFile(1, "/f", 3 | 16, info, err, sErr));
  EXPECT_EQ(SmS(sErr), "bad open file rw-mode 3");
  EXPECT_FALSE(fs.OpenFile(1, "/f", 2 | 12, info, err, sErr));
  EXPECT_EQ(SmS(sErr), "bad open file disposition 12");
  EXPECT_FALSE(fs.ReadBufReq(1, 10, err, sErr));
  EXPECT_EQ(SmS(sErr), "bad block I/O descriptor 1");

  ASSERT_TRUE(fs.OpenFile(1, "/f", 2 | 16, info, m_err, m_sErr)) << "read-write, open or create";
  // A descriptor in use can't be opened again, even for the same path. The refusal leaves the
  // first open intact, as the writes below depend on it.
  EXPECT_FALSE(fs.OpenFile(1, "/f", 2 | 16, info, err, sErr));
  EXPECT_EQ(SmS(sErr), "file already open at block I/O descriptor 1");

  // Two and a half pieces sent as three requests, collected as three.
  const uint32_t nSize = nUnit * 5 / 2;
  std::vector<uint8_t> data(nSize);
  // The fixed seed gives the same bytes on every run, so a mismatch can be reproduced.
  std::mt19937 rng(62);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  // A request may be larger than one unit and still has a single answer. With a unit of 65536
  // bytes nSize is 163840, and one WriteBufResp reports all of it. The second request is queued
  // before the first answer is fetched, so the answers must come back in the order of the
  // requests: nSize, then 100.
  ASSERT_TRUE(fs.WriteBufReq(1, data.data(), nSize, m_err, m_sErr)) << SmS(m_sErr);
  ASSERT_TRUE(fs.WriteBufReq(1, data.data(), 100, m_err, m_sErr)) << SmS(m_sErr);
  ASSERT_TRUE(fs.WriteBufResp(1, nW, m_err, m_sErr)) << SmS(m_sErr);
  EXPECT_EQ(nW, nSize);
  ASSERT_TRUE(fs.WriteBufResp(1, nW, m_err, m_sErr)) << SmS(m_sErr);
  EXPECT_EQ(nW, 100u);
  // The writes moved the position to nSize + 100. Without going back to 0 the reads would start at
  // the end of the file.
  ASSERT_TRUE(fs.SetFilePosn(1, 0, m_err, m_sErr));
  std::vector<uint8_t> back(nSize + 100);
  uint32_t nRead = 0;
  ASSERT_TRUE(fs.ReadBufReq(1, nSize, m_err, m_sErr)) << SmS(m_sErr);
  // This read continues where the queued one will end, at offset nSize. The 100-byte write put a
  // second copy of the start of data there, which is why these 50 bytes are compared with
  // data.begin() below.
  ASSERT_TRUE(fs.ReadBufReq(1, 50, m_err, m_sErr)) << SmS(m_sErr);
  ASSERT_TRUE(fs.ReadBufResp(1, back.data(), nSize, nRead, m_err, m_sErr)) << SmS(m_sErr);
  EXPECT_EQ(nRead, nSize);
  ASSERT_TRUE(fs.ReadBufResp(1, back.data() + nSize, 50, nRead, m_err, m_sErr)) << SmS(m_sErr);
  EXPECT_EQ(nRead, 50u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 50, back.begin() + nSize));
  // Both reads have been collected, so nothing is pending, yet the complaint is about the size:
  // the buffer is checked first.
  EXPECT_FALSE(fs.ReadBufResp(1, back.data(), 0, nRead, err, sErr));
  EXPECT_EQ(SmS(sErr), "zero buffer size");

  SmbStr sMd5;
  ASSERT_TRUE(fs.SetFilePosn(1, 0, m_err, m_sErr));
  // Reads the next 1000 bytes from the position just set and returns their MD5 digest as hex
  // instead of the data.
  ASSERT_TRUE(fs.ReadBufCrc(1, sMd5, 1000, nRead, m_err, m_sErr)) << SmS(m_sErr);
  EXPECT_EQ(SmS(sMd5), Md5Hex(data.data(), 1000));

  ASSERT_TRUE(fs.SetFileLength(1, 10, m_err, m_sErr)) << SmS(m_sErr);
  EXPECT_EQ(fs.m_BlockIo[1].m_nPosn, 10u) << "the position follows the new length";
  ASSERT_TRUE(fs.GetInfoByHandle(1, info, m_err, m_sErr)) << SmS(m_sErr);
  EXPECT_EQ(info.size, 10);
  ASSERT_TRUE(fs.CloseFile(1, m_err, m_sErr));
  // After the close the number is free again and counts as not open.
  EXPECT_FALSE(fs.IsBlockIODescriptorOpen(1, err, sErr));
  struct stat st {};
  ASSERT_EQ(stat((m_sDisk + "/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10);
}

// 64 MiB through the pipelined forms at the client's conveyor depth, both
// ways, compared by digest with the file on the server's disk.
void RoundTrip64MiB(TavSmbFileSys& fs, const std::string& sDisk) {
  TavTermErr err;
  SmbStr sErr;
  const uint32_t nUnit = static_cast<uint32_t>(fs.GetInt(QzFsPropId(106)));
  // At least 1, because with a depth of 0 the inner loops would send nothing and the code would
  // then wait for an answer to no request.
  const int nDepth = std::max(1, fs.GetInt(QzFsPropId(107)));
  const size_t nTotal = size_t(64) << 20;
  std::vector<uint8_t> data(nTotal);
  std::mt19937_64 rng(64);
  // Fills 8 bytes per step. 64 MiB is 67108864 bytes, a multiple of 8, so no tail is left
  // unfilled.
  for (size_t i = 0; i + 8 <= nTotal; i += 8) {
    uint64_t v = rng();
    memcpy(&data[i], &v, 8);
  }
  const std::string sWant = Md5Hex(data.data(), nTotal);
  CFileInfo info;
  ASSERT_TRUE(fs.OpenUpload("/big.bin", info, err, sErr)) << SmS(sErr);
  // Keeps up to nDepth requests in flight: the inner loop fills the gap, then one answer is taken,
  // which makes room for one more. With a depth of 4, four pieces go out first, and from then on
  // each answer releases one further piece until all are sent.
  size_t nSent = 0, nAcked = 0;
  int nOut = 0;
  while (nAcked < nTotal) {
    while (nSent < nTotal && nOut < nDepth) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(nUnit, nTotal - nSent));
      ASSERT_TRUE(fs.UploadBufReq(data.data() + nSent, n, err, sErr)) << SmS(sErr);
      nSent += n;
      nOut++;
    }
    ASSERT_TRUE(fs.UploadBufResp(err, sErr)) << SmS(sErr);
    // UploadBufResp doesn't report a size, so it is worked out again. Answers belong to the
    // requests in order, and each request was a full unit except perhaps the last, so the same
    // minimum gives the same sequence of sizes.
    nAcked += std::min<size_t>(nUnit, nTotal - nAcked);
    nOut--;
  }
  // Every answer has been taken by now. The file is closed before its digest is computed from the
  // disk.
  ASSERT_TRUE(fs.CloseUpload(true, err, sErr)) << SmS(sErr);
  EXPECT_EQ(FileMd5(sDisk + "/big.bin"), sWant);

  std::vector<uint8_t> back(nTotal);
  ASSERT_TRUE(fs.OpenDownload("/big.bin", info, err, sErr)) << SmS(sErr);
  EXPECT_EQ(info.size, static_cast<int64_t>(nTotal));
  size_t nAsked = 0, nGot = 0;
  // The sizes of the requests still unanswered, oldest first. The front one tells how much the
  // next answer must deliver, and the length of the queue is the number in flight.
  std::deque<uint32_t> sizes;
  while (nGot < nTotal) {
    while (nAsked < nTotal && static_cast<int>(sizes.size()) < nDepth) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(nUnit, nTotal - nAsked));
      ASSERT_TRUE(fs.DownloadBufReq(n, err, sErr)) << SmS(sErr);
      sizes.push_back(n);
      nAsked += n;
    }
    uint32_t nRead = 0;
    ASSERT_TRUE(fs.DownloadBufResp(back.data() + nGot, sizes.front(), nRead, err, sErr))
        << SmS(sErr);
    // The requests never reach past the end of the file, so a short answer is a failure here. It
    // would also shift every later piece to a wrong place in back.
    ASSERT_EQ(nRead, sizes.front());
    sizes.pop_front();
    nGot += nRead;
  }
  ASSERT_TRUE(fs.CloseDownload(true, err, sErr));
  EXPECT_EQ(Md5Hex(back.data(), nTotal), sWant);
}

TEST_F(SmbShareTest, SixtyFourMiBByDigest) { RoundTrip64MiB(*m_fs, m_sDisk); }

// Runs the same transfer against a server that demands signing and one that demands encryption. If
// either server can't be had, the skip ends the whole test, not just that pass of the loop.
TEST(SmbShareSecurity, SigningAndEncryptionCarryTheFiles) {
  for (ESmbdKind eKind : {ESmbdKind::Signed, ESmbdKind::Encrypted}) {
    bool bEncrypted = eKind == ESmbdKind::Encrypted;
    SCOPED_TRACE(bEncrypted ? "encryption required" : "signing required");
    std::string sWhy;
    CSmbSharePeer* p = SmbPeer(eKind, &sWhy);
    if (p == nullptr) GTEST_SKIP() << sWhy;
    std::string sDisk = p->peer.ShareDir() + "/sec";
    mkdir(sDisk.c_str(), 0777);
    std::unique_ptr<TavSmbFileSys> fs(MakeSmb(*p, SmbUrl(*p, "/share/sec")));
    ASSERT_TRUE(fs->IsConnected());
    // A transfer that works doesn't show that it was protected, so the description of the
    // connection is checked first. Signing may not be "None" on either server, encryption not on
    // the second.
    std::string sInfo = SmS(fs->m_sServerDescrA);
    EXPECT_EQ(sInfo.find("Signing None"), std::string::npos) << sInfo;
    if (bEncrypted) {
      EXPECT_EQ(sInfo.find("Encryption None"), std::string::npos) << sInfo;
    }
    RoundTrip64MiB(*fs, sDisk);
  }
}

// A server that speaks only SMB1: the file system works through the SMB1
// service of the client (listing, reads and writes, rename, delete, 64 MiB
// by digest).
TEST(SmbShareSmb1, FilesOverAnSmb1OnlyServer) {
  std::string sWhy;
  CSmbSharePeer* p = SmbPeer(ESmbdKind::Nt1, &sWhy);
  // The peer can exist without its server being up, so both are checked before the test goes on.
  if (p == nullptr || !p->bUp) GTEST_SKIP() << sWhy;
  std::string sDisk = p->peer.ShareDir() + "/one";
  mkdir(sDisk.c_str(), 0777);
  std::unique_ptr<TavSmbFileSys> pFs(MakeSmb(*p, SmbUrl(*p, "/share/one")));
  ASSERT_TRUE(pFs->IsConnected());
  TavSmbFileSys& fs = *pFs;
  std::string sInfo = SmS(fs.m_sServerDescrA);
  // Makes sure that SMB1 was really agreed on, without which the rest would test nothing new.
  EXPECT_NE(sInfo.find("SMB1"), std::string::npos) << sInfo;
  TavTermErr err;
  SmbStr sErr;
  ASSERT_TRUE(fs.MakeFolder("/d", err, sErr)) << SmS(sErr);
  CFileInfo info;
  ASSERT_TRUE(fs.OpenUpload("/d/a.txt", info, err, sErr)) << SmS(sErr);
  const std::string sData = "alpha";
  // The same pattern as the fixture's Write: close in any case, then require both results.
  bool bOk = fs.UploadBuf(reinterpret_cast<const uint8_t*>(sData.data()), 5, err, sErr);
  ASSERT_TRUE(fs.CloseUpload(bOk, err, sErr) && bOk) << SmS(sErr);
  EXPECT_EQ(Slurp(sDisk + "/d/a.txt"), "alpha");
  TAV::CTavList<CFileInfo> list;
  ASSERT_TRUE(fs.ListDir("/d", false, list, err, sErr)) << SmS(sErr);
  ASSERT_EQ(list.GetCount(), 1u);
  EXPECT_EQ(SmS(list.GetHead().sNameA), "a.txt");
  EXPECT_EQ(list.GetHead().size, 5);
  ASSERT_TRUE(fs.MoveFile("/d/a.txt", "/d/b.txt", err, sErr)) << SmS(sErr);
  ASSERT_TRUE(fs.SetFileModTime("/d/b.txt", 1600000000, 0, err, sErr)) << SmS(sErr);
  // Size and time are read back through the file system here, not from the disk, so the SMB1
  // answer to GetInfo is tested as well.
  CFileInfo got;
  ASSERT_TRUE(fs.GetInfo("/d/b.txt", got, err, sErr)) << SmS(sErr);
  EXPECT_EQ(got.size, 5);
  EXPECT_EQ(got.tMod_s, 1600000000u);
  ASSERT_TRUE(fs.GetInfo("/d", got, err, sErr)) << SmS(sErr);
  EXPECT_TRUE(got.IsFolderNotLink());
  ASSERT_TRUE(fs.OpenDownload("/d/b.txt", info, err, sErr)) << SmS(sErr);
  EXPECT_EQ(info.size, 5);
  uint8_t buf[16];
  uint32_t nRead = 0;
  ASSERT_TRUE(fs.DownloadBuf(buf, sizeof buf, nRead, err, sErr)) << SmS(sErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), nRead), "alpha");
  ASSERT_TRUE(fs.CloseDownload(true, err, sErr));
  ASSERT_TRUE(fs.DeleteFile("/d/b.txt", err, sErr)) << SmS(sErr);
  ASSERT_TRUE(fs.DeleteFolder("/d", err, sErr)) << SmS(sErr);
  EXPECT_NE(access((sDisk + "/d").c_str(), F_OK), 0);
  RoundTrip64MiB(fs, sDisk);
}

TEST_F(SmbShareTest, ErrorsHaveTheFileSystemsKinds) {
  TavSmbFileSys& fs = *m_fs;
  ASSERT_TRUE(fs.MakeFolder("/d", m_err, m_sErr));
  ASSERT_TRUE(Write(fs, "/d/f", "x"));
  // The path below "rootro" is the absolute path on the server's disk. This second connection
  // therefore reaches the very folder that m_fs has as its root, but without the right to change
  // it.
  std::unique_ptr<TavSmbFileSys> ro(MakeSmb(*m_p, SmbUrl(*m_p, "/rootro" + m_sDisk)));
  // The table holds the file system along with the call, so the same loop covers both the writable
  // and the read-only connection.
  struct Case {
    const char* pszLabel;
    TavSmbFileSys* pFs;
    bool (*fn)(TavSmbFileSys& fs, TavTermErr& err, SmbStr& sErr);
    TavErrType eKind;
  } cases[] = {
      {"missing file", &fs,
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) {
         CFileInfo i;
         return f.GetInfo("/d/none", i, e, s);
       },
       TavTerr_NotFound},
      {"missing folder listed", &fs,
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) {
         TAV::CTavList<CFileInfo> l;
         return f.ListDir("/none", false, l, e, s);
       },
       TavTerr_NotFound},
      {"folder exists", &fs,
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) { return f.MakeFolder("/d", e, s); },
       TavTErr_AlreadyExists},
      {"create of an existing file", &fs,
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) {
         CFileInfo i;
         // 1 | 4 insists on creating the file, so the one written above is in the way.
         return f.OpenFile(7, "/d/f", 1 | 4, i, e, s);
       },
       TavTErr_AlreadyExists},
      {"folder not empty", &fs,
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) { return f.DeleteFolder("/d", e, s); },
       TavTErr_NotEmpty},
      {"write on a read-only share", ro.get(),
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) {
         CFileInfo i;
         return f.OpenFile(7, "/d/f", 1 | 64, i, e, s);
       },
       TavTErr_AccessDenied},
      {"delete on a read-only share", ro.get(),
       [](TavSmbFileSys& f, TavTermErr& e, SmbStr& s) { return f.DeleteFile("/d/f", e, s); },
       TavTErr_AccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err;
    SmbStr sErr;
    EXPECT_FALSE(c.fn(*c.pFs, err, sErr));
    // Callers act on the kind of an error, so each case needs its own kind; the server's text is
    // only printed when this fails.
    EXPECT_EQ(err, c.eKind) << SmS(sErr);
  }
  // None of the refused calls may have touched the file: it still holds its one byte.
  EXPECT_EQ(Slurp(m_sDisk + "/d/f"), "x");
}

// Polls the monitor until `pred` holds for the changes collected so far.
template <typename Pred>
bool CollectUntil(TavSmbFileSys& fs, std::vector<CFsItemChange>& all, Pred pred) {
  // Changes arrive some time after they were made, so the wait is bounded by 60 seconds on a clock
  // that isn't affected by changes of the system time. Running out of time returns false; a
  // failing GetChangedItems also returns false and records its error text.
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < tEnd) {
    TAV::CTavList<CFsItemChange> got;
    TavTermErr err;
    SmbStr sErr;
    if (!fs.GetChangedItems(got, err, sErr)) {
      ADD_FAILURE() << SmS(sErr);
      return false;
    }
    // Appends to what earlier polls brought, so pred judges the whole history and not only the
    // latest batch.
    for (__POSITION* pos = got.GetHeadPosition(); pos != nullptr;) all.push_back(got.GetNext(pos));
    if (pred(all)) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST_F(SmbShareTest, ChangeNotificationReportsEachChange) {
  TavSmbFileSys& fs = *m_fs;
  TavTermErr err;
  SmbStr sErr;
  TAV::CTavList<CFsItemChange> none;
  // Without a running monitor, asking for changes is an error, while stopping is accepted.
  // Starting twice is refused and leaves the first monitor running.
  EXPECT_FALSE(fs.GetChangedItems(none, err, sErr));
  EXPECT_EQ(SmS(sErr), "monitor not started");
  EXPECT_TRUE(fs.StopMonitoring(err, sErr)) << "nothing runs";
  ASSERT_TRUE(fs.StartMonitoring("/", m_err, m_sErr)) << SmS(m_sErr);
  EXPECT_TRUE(fs.IsMonitoring());
  EXPECT_FALSE(fs.StartMonitoring("/", err, sErr));
  EXPECT_EQ(SmS(sErr), "already monitoring");

  // The changes are made through a second file system, as another user of
  // the share would.
  std::unique_ptr<TavSmbFileSys> other(MakeSmb(*m_p, SmbUrl(*m_p, "/share/" + m_sSub)));
  ASSERT_TRUE(Write(*other, "/a.txt", "a")) << SmS(m_sErr);
  ASSERT_TRUE(other->MoveFile("/a.txt", "/b.txt", m_err, m_sErr)) << SmS(m_sErr);
  ASSERT_TRUE(other->DeleteFile("/b.txt", m_err, m_sErr)) << SmS(m_sErr);
  std::vector<CFsItemChange> all;
  auto seen = [](const std::vector<CFsItemChange>& v, int nType, const char* pszPath) {
    for (const CFsItemChange& c : v)
      if (c.m_eType == nType && SmS(c.m_sPath) == pszPath) return true;
    return false;
  };
  // The delete is the last of the changes made, so the wait is for that one; the creation and the
  // rename are then looked up in the collected list.
  ASSERT_TRUE(CollectUntil(fs, all, [&](const std::vector<CFsItemChange>& v) {
    return seen(v, CFsItemChange::fsDeleted, "/b.txt");
  }));
  EXPECT_TRUE(seen(all, CFsItemChange::fsCreated, "/a.txt"));
  // The rename: the old name, then the new name.
  size_t nFrom = all.size(), nTo = all.size();
  for (size_t i = 0; i < all.size(); i++) {
    if (all[i].m_eType == CFsItemChange::fsMovedFrom && SmS(all[i].m_sPath) == "/a.txt") nFrom = i;
    if (all[i].m_eType == CFsItemChange::fsMovedTo && SmS(all[i].m_sPath) == "/b.txt") nTo = i;
  }
  // Both indexes start at all.size(), which means not found. nTo is checked against it here, and
  // nFrom < nTo then proves the order and also that the old name was found.
  ASSERT_LT(nTo, all.size());
  EXPECT_LT(nFrom, nTo);

  // Many changes at once all arrive, across as many calls as it takes.
  all.clear();
  std::set<std::string> want;
  for (int i = 0; i < 250; i++) {
    std::string s = "/n" + std::to_string(i);
    want.insert(s);
    ASSERT_TRUE(other->MakeFolder(s.c_str(), m_err, m_sErr)) << SmS(m_sErr);
  }
  // Asks for equality, so a missing folder and an unexpected one both fail. The set absorbs
  // duplicates and any difference in order.
  ASSERT_TRUE(CollectUntil(fs, all, [&](const std::vector<CFsItemChange>& v) {
    std::set<std::string> got;
    for (const CFsItemChange& c : v)
      if (c.m_eType == CFsItemChange::fsCreated) got.insert(SmS(c.m_sPath));
    return got == want;
  }));

  EXPECT_TRUE(fs.StopMonitoring(err, sErr));
  EXPECT_FALSE(fs.IsMonitoring());
  EXPECT_FALSE(fs.GetChangedItems(none, err, sErr));
  ASSERT_TRUE(fs.StartMonitoring("/", m_err, m_sErr)) << "again after the stop: " << SmS(m_sErr);
  EXPECT_TRUE(fs.StopMonitoring(err, sErr));
}

// A change made through the same shared connection as soon as monitoring
// has started is reported: the watch is with the server by then, not
// waiting behind the other user's requests in the connection's queue.
void ChangesRightAfterTheStartAreReported(TavSmbFileSys& fs, TavSmbFileSys& other) {
  TavTermErr err;
  SmbStr sErr;
  ASSERT_TRUE(other.MakeFolder("/warm", err, sErr)) << SmS(sErr);
  // Repeated because a late watch would lose the change only when the timing is unlucky. The
  // folders are left behind, so each round needs new names: making an existing folder fails.
  for (int i = 0; i < 25; i++) {
    SCOPED_TRACE(i);
    const std::string sFirst = "/r" + std::to_string(i), sLast = "/s" + std::to_string(i);
    ASSERT_TRUE(fs.StartMonitoring("/", err, sErr)) << SmS(sErr);
    ASSERT_TRUE(other.MakeFolder(sFirst.c_str(), err, sErr)) << SmS(sErr);
    ASSERT_TRUE(other.MakeFolder(sLast.c_str(), err, sErr)) << SmS(sErr);
    std::vector<CFsItemChange> all;
    auto created = [](const std::vector<CFsItemChange>& v, const std::string& sPath) {
      for (const CFsItemChange& c : v)
        if (c.m_eType == CFsItemChange::fsCreated && SmS(c.m_sPath) == sPath) return true;
      return false;
    };
    // Waits for the second folder and then looks for the first. If the first change was missed,
    // that shows as soon as the second arrives, without sitting out the whole time limit.
    ASSERT_TRUE(CollectUntil(fs, all, [&](const std::vector<CFsItemChange>& v) {
      return created(v, sLast);
    }));
    EXPECT_TRUE(created(all, sFirst)) << "the first change after the start";
    // Ends this watch so that the next round goes through a start of its own.
    ASSERT_TRUE(fs.StopMonitoring(err, sErr));
  }
}

TEST_F(SmbShareTest, AChangeRightAfterTheStartIsReported) {
  std::unique_ptr<TavSmbFileSys> other(MakeSmb(*m_p, SmbUrl(*m_p, "/share/" + m_sSub)));
  ChangesRightAfterTheStartAreReported(*m_fs, *other);
}

// The same over SMB1, which has no interim answer to wait for.
TEST(SmbShareSmb1, AChangeRightAfterTheStartIsReported) {
  std::string sWhy;
  CSmbSharePeer* p = SmbPeer(ESmbdKind::Nt1, &sWhy);
  if (p == nullptr || !p->bUp) GTEST_SKIP() << sWhy;
  // There is no fixture here, so the folder that serves as root for both file systems is made by
  // hand.
  const std::string sSub = "notify";
  mkdir((p->peer.ShareDir() + "/" + sSub).c_str(), 0777);
  std::unique_ptr<TavSmbFileSys> fs(MakeSmb(*p, SmbUrl(*p, "/share/" + sSub)));
  std::unique_ptr<TavSmbFileSys> other(MakeSmb(*p, SmbUrl(*p, "/share/" + sSub)));
  ChangesRightAfterTheStartAreReported(*fs, *other);
}

// Puts notifications straight into the queue, so the amounts and the place of the marker are exact
// and don't depend on the server's timing.
TEST_F(SmbShareTest, QueuedNotificationsComeOutInBatchesAndOverflowWins) {
  TavSmbFileSys& fs = *m_fs;
  ASSERT_TRUE(fs.StartMonitoring("/", m_err, m_sErr)) << SmS(m_sErr);
  // Appends nCount notifications named q\N, with N counting up from nFirst: notes(many, 0, 250)
  // makes q\0 to q\249, which come out as "/q/0" to "/q/249".
  auto notes = [](TavSmbNotifyList& list, int nFirst, int nCount) {
    for (int i = nFirst; i < nFirst + nCount; i++) {
      TavSmbFileNotifyInformation n;
      n.m_nAction = 1;
      n.m_sFileName = ("q\\" + std::to_string(i)).c_str();
      list.AddTail(n);
    }
  };
  TavSmbNotifyList many;
  notes(many, 0, 250);
  fs.QueueChanges(many);
  TAV::CTavList<CFsItemChange> got;
  ASSERT_TRUE(fs.GetChangedItems(got, m_err, m_sErr)) << SmS(m_sErr);
  ASSERT_EQ(got.GetCount(), 250u) << "three batches in one call";
  EXPECT_EQ(SmS(got.GetHead().m_sPath), "/q/0");
  EXPECT_EQ(SmS(got.GetTail().m_sPath), "/q/249");

  // Five changes, the marker, then five more. The marker means that changes were lost, so a
  // partial list would mislead: all ten are dropped, those after it included, and one overflow
  // entry without a path takes their place.
  TavSmbNotifyList withMarker;
  notes(withMarker, 0, 5);
  TavSmbFileNotifyInformation marker;
  marker.m_nAction = TavSmbFileSys::kChangeMarker;
  withMarker.AddTail(marker);
  notes(withMarker, 5, 5);
  fs.QueueChanges(withMarker);
  // Clears the 250 entries of the first call, so the count below is about the second call alone.
  got.RemoveAll();
  ASSERT_TRUE(fs.GetChangedItems(got, m_err, m_sErr)) << SmS(m_sErr);
  ASSERT_EQ(got.GetCount(), 1u) << "lost changes replace what was collected";
  EXPECT_EQ(got.GetHead().m_eType, CFsItemChange::fsOverflow);
  EXPECT_TRUE(got.GetHead().m_sPath.IsEmpty());
  EXPECT_TRUE(fs.StopMonitoring(m_err, m_sErr));
}

// Backslashes become slashes and the path gets exactly one leading slash: d\e.txt gives
// "/d/e.txt", and \x gives "/x". The actions 3, 6 and 8 share one type. The unknown actions 0 and
// 9 give type 8 and drop the name, and an empty name stays empty instead of becoming "/".
TEST(SmbShareMonitor, NotificationsBecomeChanges) {
  struct Case {
    uint32_t nAction;
    const char* pszName;
    int nType;
    const char* pszPath;
  } cases[] = {
      {1, "a.txt", 0, "/a.txt"}, {2, "d\\e.txt", 1, "/d/e.txt"},
      {3, "\\x", 2, "/x"},       {4, "old", 3, "/old"},
      {5, "new", 4, "/new"},     {6, "s", 2, "/s"},
      {8, "s", 2, "/s"},         {0, "z", 8, ""},
      {9, "z", 8, ""},           {1, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    TavSmbFileNotifyInformation n;
    n.m_nAction = c.nAction;
    n.m_sFileName = c.pszName;
    CFsItemChange chg;
    TavSmbFileSys::SmbNotificationToFsChange(n, chg);
    EXPECT_EQ(static_cast<int>(chg.m_eType), c.nType);
    EXPECT_EQ(SmS(chg.m_sPath), c.pszPath);
  }
  TavSmbFileSys fs;
  // The flags select a filter, they don't add to it. The default 0x1B is 0x10 + 0x8 + 0x2 + 0x1;
  // m_bMonitorAttrs replaces it with 0x4 alone. With both flags set the result is 0x100, so
  // m_bMonitorOwners takes precedence.
  EXPECT_EQ(fs.ComputeCompletionFilter(), 0x1Bu);
  fs.m_bMonitorAttrs = true;
  EXPECT_EQ(fs.ComputeCompletionFilter(), 0x4u);
  fs.m_bMonitorOwners = true;
  EXPECT_EQ(fs.ComputeCompletionFilter(), 0x100u);
  TavTermErr err;
  SmbStr sErr;
  EXPECT_FALSE(fs.StartMonitoring("/s", err, sErr));
  EXPECT_EQ(SmS(sErr), "cannot start monitoring: file system is not connected");
}

// The monitor probes the networks it sees: the test runs in a network
// namespace of its own with only the loopback, so it finds nothing there
// and lists what the test reports as described.
TEST(SmbShareServers, ServerListComesFromTheDiscoveryMonitor) {
  // Outside the namespace this only starts the same test again inside one and returns; everything
  // below runs in there.
  if (!InNamespace()) return RunThisTestInNamespace();
  TavSmbFileSys fs;
  fs.m_nMonitorWaitMs = 10;
  TavTermErr err;
  SmbStr sErr;
  TAV::CTavList<QzConnectInfo> servers;
  // Called for its side effect: the first listing starts the global monitor, which the test then
  // feeds by hand.
  ASSERT_TRUE(fs.ListServersFromMonitor(SmbStr(), 0, servers, nullptr, err, sErr)) << SmS(sErr);
  RadidaDiscoveryMonitor* pMonitor = g_pStorageMonitor;
  ASSERT_NE(pMonitor, nullptr) << "listing started the monitor";
  RadidaDiscoveryDevice nas;
  nas.m_sName = "nas";
  nas.m_sIpAddr = "192.0.2.7";
  nas.m_sType = "smb";
  nas.m_eServerType = TavSmbServer_Linux;
  nas.m_sComment = u"Büro";
  nas.m_sSmbVersion = "SMB 3.1.1";
  pMonitor->DeviceDescriptionDone(nas);
  // Has only an address and a type, to show what a listing makes of a device without a name or a
  // description.
  RadidaDiscoveryDevice bare;
  bare.m_sIpAddr = "192.0.2.9";
  bare.m_sType = "smb";
  pMonitor->DeviceDescriptionDone(bare);
  {
    // As if the monitor had collected for a while.
    QzCritSecLock lock(pMonitor->m_MonitorDataGuard, "test");
    // Moves the start 10 seconds into the past instead of waiting. The lock covers just this
    // block, so it is released before ListServers is called.
    pMonitor->m_timeStarted = CTime::GetCurrentTime() - CTimeSpan(10);
  }
  QzFolderCoords coords;
  ASSERT_TRUE(fs.ListServers(coords, servers, nullptr, err, sErr)) << SmS(sErr);
  ASSERT_EQ(servers.GetCount(), 2u);
  const QzConnectInfo* pNas = nullptr;
  const QzConnectInfo* pBare = nullptr;
  // The order of the list isn't relied on: the entry called "nas" is one, whatever else is there
  // is the other. The pointers lead into servers, so they must not be used after the "ftp" call
  // below fills that list anew.
  for (__POSITION* pos = servers.GetHeadPosition(); pos != nullptr;) {
    const QzConnectInfo& ci = servers.GetNext(pos);
    (ci.m_sDisplayNameA == "nas" ? pNas : pBare) = &ci;
  }
  ASSERT_TRUE(pNas && pBare);
  EXPECT_EQ(SmS(pNas->m_sUrlA), "smb://nas");
  // The known details are joined with "; ", and those a device lacks are left out, which is why
  // the bare one has an empty comment. The UTF-16 description arrives as UTF-8.
  EXPECT_EQ(SmS(pNas->m_sCommentA), "192.0.2.7; [Linux]; Büro; SMB 3.1.1");
  EXPECT_TRUE(pNas->m_nonper.m_bHasCheckedIn);
  EXPECT_EQ(SmS(pBare->m_sUrlA), "smb://192.0.2.9") << "a nameless device by its address";
  EXPECT_EQ(SmS(pBare->m_sCommentA), "");
  ASSERT_TRUE(fs.ListServersFromMonitor("ftp", 0, servers, nullptr, err, sErr));
  EXPECT_EQ(servers.GetCount(), 0u) << "the type filter";
  // The monitor is global and not owned by fs, so the test has to stop it itself.
  StopRadidaDiscoveryMonitor("test done");
  EXPECT_EQ(g_pStorageMonitor, nullptr);
}

TEST_F(SmbShareTest, SmbUrlsOpenThroughTheRegistry) {
  CTempDir dir;
  TavTermErr err;
  SmbStr sErr;
  ASSERT_TRUE(QzLocalFileSysInit(dir.Path().c_str(), nullptr, err, sErr)) << SmS(sErr);
  // Looked up before the registration, to show that it is QzSmbShareFileSysInit that makes smb
  // URLs known.
  EXPECT_EQ(FileSysLib::GetFsInfoByUrl("smb://h.example/x"), nullptr);
  ASSERT_TRUE(QzSmbShareFileSysInit(err, sErr)) << SmS(sErr);
  ASSERT_TRUE(QzSmbShareFileSysInit(err, sErr)) << "a second call does nothing";
  std::string sUrl = SmbUrl(*m_p, "/share/" + m_sSub);
  // From here on the test uses only the QzFileSys interface, as a program would that knows nothing
  // but the URL. The user and password go in through the coordinates.
  TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl(sUrl.c_str()));
  ASSERT_TRUE(pFs);
  EXPECT_EQ(SmS(pFs->GetStr(QzFsPropId(0))), "Net Shares (Tav-SMB)");
  EXPECT_NE(FileSysLib::GetFsInfoByUrl("smbd://h.example/x"), nullptr);
  QzFolderCoords coords;
  coords.conn.m_sUrlA = sUrl.c_str();
  coords.conn.m_sUserIdA = m_p->peer.User().c_str();
  coords.conn.SetPwd(m_p->peer.Password().c_str());
  ASSERT_TRUE(pFs->ConnectFS(coords, nullptr, err, sErr)) << SmS(sErr);
  ASSERT_TRUE(pFs->MakeFolder("/via-registry", err, sErr)) << SmS(sErr);
  struct stat st {};
  EXPECT_EQ(stat((m_sDisk + "/via-registry").c_str(), &st), 0);
  // The file system object is destroyed first, while the registry that created it still exists.
  pFs.Free();
  FileSysLib::Cleanup();
}

}  // namespace
}  // namespace zemo::test
