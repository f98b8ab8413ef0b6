// Account bookmarks: each stored password form saved and read back, by the
// right reader only; the portable form under the disk key and its fallback
// number; the refusals; a save that fails on a full file system keeps the
// old bookmark; the local server account's id from a login name.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "portable/crypto/tav-crypt-protect.h"
#include "portable/crypto/tav-digest.h"
#include "portable/sys/tav-os-info.h"
#include "qztp/qz-account-bookmark.h"
#include "qztp/qz-local-acct-id.h"
#include "qztp/qz-local-credentials.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
// A file that cannot be opened reads as an empty text.
std::string ReadAll(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

QztpProduct Product() {
  QztpProduct p;
  p.m_sProductWordA = "zemo";
  return p;
}

QzAccountInfo Account(const char* pszPassword) {
  QzAccountInfo a;
  a.UserId = "ann";
  a.CompId = "laptop";
  a.UserEmail = "  Ann@Example.ORG ";
  a.SetPwd(pszPassword);
  return a;
}

class Bookmark : public ::testing::Test {
 protected:
  // Key files in the temporary folder keep the tests off the machine's own keys, and a test can
  // play another computer or user by naming another file.
  void SetUp() override {
    TavSetCryptProtectKeyFile(true, CStr(m_dir.File("computer.key").c_str()));
    TavSetCryptProtectKeyFile(false, CStr(m_dir.File("user.key").c_str()));
  }
  // The portable flag, the disk id hook and the fallback number are process-wide, so what one test
  // sets would otherwise reach the next.
  void TearDown() override {
    TavSetCryptProtectKeyFile(true, CStr());
    TavSetCryptProtectKeyFile(false, CStr());
    g_bPortableApp = false;
    QzSetExeDiskIdHook(nullptr);
    QzSetPortableDiskIdFallback(kQzPortableDiskIdFallbackDefault);
  }
  // Nothing in the fixture creates the folder acct, so a save to the default path also covers
  // making a missing folder.
  CStr Path(const char* pszName = "acct/ZemoAcct.tic") { return m_dir.File(pszName).c_str(); }
  CTempDir m_dir;
  TavTermErr m_err;
  CStr m_sErr;
};

int32_t g_nTestDiskId = 0;
bool TestDiskId(int32_t& nId) {
  nId = g_nTestDiskId;
  return true;
}

TEST_F(Bookmark, PerComputerRoundTripAndTheStoredForm) {
  QzAccountInfo a = Account("s3cret pass");
  ASSERT_TRUE(QzConnectAcctSave(Product(), Path(), true, a, "test", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(a.Url), "qztps://ann.zemo");
  EXPECT_TRUE(a.PasswordPerUser.IsEmpty());
  EXPECT_TRUE(a.PwdFromPerComp);
  struct stat st {};
  ASSERT_EQ(stat(S(Path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the protected password is the owner's only";
  const std::string sFile = ReadAll(S(Path()));
  EXPECT_EQ(sFile.find("s3cret"), std::string::npos);
  EXPECT_NE(sFile.find(kTavProtectPerComputerPrefix), std::string::npos);
  // An empty PasswordEnc would be found at position 0 and fail here, so this line also shows that
  // the record holds a garbled form.
  EXPECT_EQ(sFile.find(S(a.PasswordEnc)), std::string::npos) << "the garbled form never stored";

  QzAccountInfo b;
  b.DisplayName = "left over";
  ASSERT_TRUE(QzConnectAccountLoad(Path(), b, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(b.GetPwd()), "s3cret pass");
  EXPECT_TRUE(b.PwdFromPerComp);
  EXPECT_FALSE(b.PwdFromPerUser);
  EXPECT_TRUE(b.PasswordPerComp.IsEmpty());
  EXPECT_TRUE(b.DisplayName.IsEmpty()) << "the record is reset first";
  EXPECT_EQ(S(b.UserEmail), "ann@example.org");
  EXPECT_EQ(S(b.CompId), "laptop");

  // Another computer (another key) cannot open it.
  TavSetCryptProtectKeyFile(true, CStr(m_dir.File("other.key").c_str()));
  QzAccountInfo c;
  EXPECT_FALSE(QzConnectAccountLoad(Path(), c, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr),
            "QzConnectAccountLoad cannot decrypt-1 PerComp-Encr password for: qztps://ann.zemo");
  // A failed load must not leave a password behind in the record.
  EXPECT_TRUE(c.PasswordEnc.IsEmpty());
}

// Saving per user needs a user other than root: a child process of an
// unprivileged user saves, reads back and tries the refusals of the others.
TEST_F(Bookmark, PerUserBelongsToItsUser) {
  QzAccountInfo a = Account("pw");
  EXPECT_FALSE(QzConnectAcctSave(Product(), Path(), false, a, "root", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "Saving Per User from System Account");
  EXPECT_EQ(access(S(Path()).c_str(), F_OK), -1) << "nothing written";
  EXPECT_TRUE(a.PasswordPerUser.IsEmpty()) << "the record as it was";

  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  // The child works in this folder after giving up root, so it has to own it.
  ASSERT_EQ(chown(m_dir.Path().c_str(), 65534, 65534), 0);
  const CStr sOwnKey = m_dir.File("nobody.key").c_str();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // Failed expectations in the child would stay in its own copy of the process, so each step
  // reports by exit code: 10 set-up, 11 save, 12 record after the save, 13 load, 14 password and
  // flags, 15 opened under the wrong key, 16 different error text. _exit skips destructors and
  // exit handlers, which are left to the parent.
  if (pid == 0) {
    // The group goes first: once setuid has dropped root, setgid to another group is no longer
    // permitted.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    TavSetCryptProtectKeyFile(false, sOwnKey);
    QzAccountInfo mine = Account("user pw");
    TavTermErr err;
    CStr sErr;
    if (!QzConnectAcctSave(Product(), Path(), false, mine, "user", err, sErr)) _exit(11);
    if (!mine.PasswordPerComp.IsEmpty() || !mine.PwdFromPerUser) _exit(12);
    QzAccountInfo back;
    if (!QzConnectAccountLoad(Path(), back, err, sErr)) _exit(13);
    if (S(back.GetPwd()) != "user pw" || !back.PwdFromPerUser || back.PwdFromPerComp) _exit(14);
    // The same file under another user's key does not open.
    TavSetCryptProtectKeyFile(false, CStr(m_dir.File("stranger.key").c_str()));
    if (QzConnectAccountLoad(Path(), back, err, sErr)) _exit(15);
    if (S(sErr) !=
        "QzConnectAccountLoad cannot decrypt PerUser-Encr password for: "
        "qztps://ann.zemo")
      _exit(16);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // WEXITSTATUS has a meaning only after a normal exit; a child killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "child step that failed (10 set-up, 11 save, ...)";
}

TEST_F(Bookmark, PortableFormOpensUnderTheSameDiskKeyOnly) {
  g_bPortableApp = true;
  struct Case {
    const char* pszLabel;
    bool bHook;
    int32_t nSaveId, nLoadId;
    int32_t nSaveFallback, nLoadFallback;
    bool bOpens;
  } cases[] = {
      {"same disk id", true, 77, 77, 1, 2, true},
      {"another disk", true, 77, -78, 1, 1, false},
      {"no id, default fallback", false, 0, 0, kQzPortableDiskIdFallbackDefault,
       kQzPortableDiskIdFallbackDefault, true},
      {"no id, fallback setting changed", false, 0, 0, 5, 6, false},
  };
  // The rows separate the two key sources. With id 77 on both sides the file opens although the
  // fallbacks 1 and 2 differ, so a known disk id wins over the fallback. With 77 against -78,
  // equal fallbacks do not help. Without a hook the row's ids play no part: equal fallbacks open
  // the file, 5 against 6 does not.
  for (const Case& c : cases) {
    QzSetExeDiskIdHook(c.bHook ? TestDiskId : nullptr);
    g_nTestDiskId = c.nSaveId;
    QzSetPortableDiskIdFallback(c.nSaveFallback);
    QzAccountInfo a = Account("portable pw");
    // Asks for the per-user form, yet the password ends up in PasswordPerComp: the portable flag
    // decides over the argument.
    ASSERT_TRUE(QzConnectAcctSave(Product(), Path(), false, a, "usb", m_err, m_sErr))
        << c.pszLabel << ": " << S(m_sErr);
    EXPECT_TRUE(a.PasswordPerUser.IsEmpty()) << c.pszLabel;
    EXPECT_NE(ReadAll(S(Path())).find(S(a.PasswordPerComp)), std::string::npos) << c.pszLabel;
    g_nTestDiskId = c.nLoadId;
    QzSetPortableDiskIdFallback(c.nLoadFallback);
    QzAccountInfo b;
    EXPECT_EQ(QzConnectAccountLoad(Path(), b, m_err, m_sErr), c.bOpens) << c.pszLabel;
    if (c.bOpens) {
      EXPECT_EQ(S(b.GetPwd()), "portable pw") << c.pszLabel;
      EXPECT_TRUE(b.PwdFromPerComp) << c.pszLabel;
      EXPECT_TRUE(b.PasswordPerComp.IsEmpty()) << c.pszLabel;
    } else {
      // rfind with position 0 looks only at the start, so this checks a prefix and leaves the rest
      // of the message open.
      EXPECT_EQ(S(m_sErr).rfind("Cannot decrypt portable account password: ", 0), 0u)
          << c.pszLabel << ": " << S(m_sErr);
    }
  }
}

TEST_F(Bookmark, ReadingRules) {
  struct Case {
    const char* pszLabel;
    std::string sFile;  // empty: no file
    bool bOk;
    const char* pszUrl;
  } cases[] = {
      {"qztp becomes qztps", "[R:15:QZTP://ann.zemo|1:3:ann|]", true, "qztps://ann.zemo"},
      {"other schemes kept", "[R:16:sftp://ann.zemo/|]", true, "sftp://ann.zemo/"},
      {"no password at all", "[1:3:ann|]", true, ""},
      {"cut record", "[R:15:qztps://ann", false, nullptr},
      {"missing file", "", false, nullptr},
  };
  for (const Case& c : cases) {
    // Without this the missing-file row would read the previous row's file.
    std::remove(m_dir.File("b.tic").c_str());
    if (!c.sFile.empty()) m_dir.Write("b.tic", c.sFile);
    QzAccountInfo b;
    EXPECT_EQ(QzConnectAccountLoad(Path("b.tic"), b, m_err, m_sErr), c.bOk)
        << c.pszLabel << ": " << S(m_sErr);
    if (c.bOk) {
      EXPECT_EQ(S(b.Url), c.pszUrl) << c.pszLabel;
    }
  }
  // m_err comes from the last row of the table, so the missing-file row has to stay last.
  EXPECT_EQ(m_err, TavTerr_NotFound);

  QzAccountInfo a = Account("pw");
  EXPECT_FALSE(QzConnectAcctSave(Product(), "nofolder.tic", true, a, "x", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "QzConnectAcctSave: folder cannot be empty");
  // A regular file where a folder is needed makes the creation fail even for root, whom
  // permissions would not stop.
  m_dir.Write("file", "x");
  EXPECT_FALSE(QzConnectAcctSave(Product(), Path("file/sub/a.tic"), true, a, "x", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("QzConnectAcctSave: Cannot create folder: ", 0), 0u) << S(m_sErr);

  ASSERT_TRUE(QzConnectAcctSave(Product(), Path(), true, a, "x", m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(QzDeleteBookmark(Path(), m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(access(S(Path()).c_str(), F_OK), -1);
}

TEST_F(Bookmark, ASaveOnAFullFileSystemKeepsTheOldBookmark) {
  CTempDir mountDir;
  if (mount("tmpfs", mountDir.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  }
  // Declared after mountDir and so destroyed before it: the file system is detached before the
  // folder object goes. MNT_DETACH works even while the mount is busy.
  struct Unmount {
    std::string sPath;
    ~Unmount() { umount2(sPath.c_str(), MNT_DETACH); }
  } unmount{mountDir.Path()};
  const CStr sPath = mountDir.File("ZemoAcct.tic").c_str();
  QzAccountInfo a = Account("pw");
  ASSERT_TRUE(QzConnectAcctSave(Product(), sPath, true, a, "first", m_err, m_sErr)) << S(m_sErr);
  const std::string sBefore = ReadAll(S(sPath));
  {
    std::ofstream filler(mountDir.File("filler"), std::ios::binary);
    const std::string sBlock(4096, 'f');
    while (filler.write(sBlock.data(), sBlock.size())) {
    }
  }
  // 20000 characters need five pages of 4096 bytes, which the filled file system cannot supply; a
  // small change might still fit into space already allocated.
  a.DisplayName = CStr(std::string(20000, 'n').c_str());
  EXPECT_FALSE(QzConnectAcctSave(Product(), sPath, true, a, "second", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("QzConnectAcctSave: Cannot write: ", 0), 0u) << S(m_sErr);
  EXPECT_EQ(ReadAll(S(sPath)), sBefore);
  // The exact list shows that the failed save left no partial file beside the old bookmark.
  EXPECT_EQ(mountDir.Names(), (std::vector<std::string>{"ZemoAcct.tic", "filler"}));
}

TEST(LocalServerAccount, CredentialsAndIdFromTheLoginName) {
  // The local account is process-wide: emptying it gives the first check a known start, and the
  // second reset keeps it from later tests.
  g_LocalAcct_conn = QzAccountInfo();
  QztpConnInfo conn;
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(TavGetLocalCredentials(conn, err, sErr));
  QzAccountInfo a = Account("local pw");
  EXPECT_TRUE(TavSetLocalCredentials(a, err, sErr));
  ASSERT_TRUE(TavGetLocalCredentials(conn, err, sErr)) << S(sErr);
  EXPECT_EQ(S(conn.m_sUserIdA), "ann");
  g_LocalAcct_conn = QzAccountInfo();

  // Capitals are lowered and a blank becomes a hyphen. The second login is four characters of two
  // bytes each and is hashed as four hyphens, one per character. With two hyphens among four
  // characters the name is kept, with three it is replaced by its hash. An empty login gives an
  // empty id, without the prefix.
  struct Case {
    const char* pszLogin;
    std::string sId;
  } cases[] = {
      {"Ann Lee", "-local-ann-lee"},
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "-local-" + S(QzMd5HashAsHexStr("----"))},
      {"a-b-", "-local-a-b-"},
      {"a---", "-local-" + S(QzMd5HashAsHexStr("a---"))},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S(QzLocalAcctIdFromLogin(c.pszLogin)), c.sId) << c.pszLogin;
  }
}

}  // namespace
}  // namespace zemo::test
