// Covers the settings-and-users store: the profile folder, loading and
// saving both files (defaults, round trips, the hand-written users file of
// FORMAT.md, corrupt and unreadable files left untouched, mode 0600 and
// atomic replacement), and the user lookups and changes under the lock.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "backends/local/unix-file-sys-options.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/tests/fileserver-test-util.h"
#include "qztp/qz-account-bookmark.h"
#include "qztp/qztp-product.h"
#include "testsupport/env-scope.h"

using CStr = TAV::CStringT<char>;

namespace {

// Runs a QzServerSettingsAndUsers store against real files in a temporary profile folder that each
// test gets afresh. SetUp calls InitFolders, so m_store knows its folder before a test loads or
// saves. Tests then write "settings.tix" or "users.tix" by hand, or change accounts in memory and
// save them, and check the result in the file's text and mode or through a second store set up on
// the same folder. One piece of state lies outside the fixture: loading settings also sets the
// global g_bLocalFsAllowOwnerChange.
class Store : public ::testing::Test {
 protected:
  void SetUp() override { Init(m_store); }
  // Also used for a second store on the same folder: that one starts with nothing in memory, so
  // what it returns after a load must have come from the files.
  void Init(QzServerSettingsAndUsers& store) {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(store.InitFolders(m_dir.Path().c_str(), err, sErr)) << sErr.GetRawString();
  }
  bool Load(QzServerSettingsAndUsers& store, CStr& sErr) {
    TavTermErr err;
    return store.LoadSettingsAndUsers("zemo-server", err, sErr);
  }
  bool SaveAll(QzServerSettingsAndUsers& store, CStr& sErr) {
    TavTermErr err;
    return store.SaveSettingsAndUsers(true, "test", false, QzAccountInfo(), err, sErr);
  }
  // The mask drops the file type bits that stat puts in the same field. If stat fails, the zeroed
  // struct gives mode 0, which does not match the 0600 the tests expect.
  unsigned Mode(const char* pszName) {
    struct stat st = {};
    EXPECT_EQ(0, stat(m_dir.File(pszName).c_str(), &st)) << pszName;
    return st.st_mode & 0777;
  }
  static QzServAccount User(const char* pszId, const char* pszPwd) {
    QzServAccount a;
    a.UserID = pszId;
    a.SetPwd(pszPwd);
    return a;
  }

  // Members are destroyed in reverse order, so the store goes first, then its folder, and the key
  // files scope outlives both.
  zemo::test::CKeyFilesScope m_keys;
  zemo::test::CTempDir m_dir;
  QzServerSettingsAndUsers m_store;
};

// The folder is empty here, so the load succeeds with built-in values and writes "settings.tix"
// itself, with its version line and private mode.
TEST_F(Store, MissingFilesGiveDefaultsAndAFreshSettingsFile) {
  CStr sErr;
  ASSERT_TRUE(Load(m_store, sErr)) << sErr.GetRawString();
  EXPECT_EQ(43333, m_store.Settings.m_nQztpFilePort);
  EXPECT_EQ(512, m_store.Settings.m_nMaxConnections);
  EXPECT_STREQ("zemo-server", m_store.Settings.m_sLogPrefix);
  EXPECT_STREQ(m_dir.Path().c_str(), m_store.Settings.m_sEffectiveLogFolder);
  EXPECT_NE(std::string::npos, m_dir.Read("settings.tix").find("Version = 1\n"));
  EXPECT_EQ(0600u, Mode("settings.tix"));
  EXPECT_EQ(0, m_store.GetNonLocalCount());
}

// A file without a version line counts as old: its port 1 is dropped for the default 43333 and the
// file is written again with a version. The second file has the current version, so its values are
// read, but levels out of range are corrected one by one: 9 becomes 4 for the log, 7 becomes 0 for
// the console.
TEST_F(Store, OldVersionIsResetAndLevelsCorrected) {
  m_dir.Write("settings.tix", "<ServerSettings>\nQztpFilePort = 1\n</ServerSettings>\n");
  CStr sErr;
  ASSERT_TRUE(Load(m_store, sErr)) << sErr.GetRawString();
  EXPECT_EQ(43333, m_store.Settings.m_nQztpFilePort);
  EXPECT_NE(std::string::npos, m_dir.Read("settings.tix").find("Version = 1\n"));
  m_dir.Write("settings.tix",
              "<ServerSettings>\nLogLevel = 9\nConsoleLevel = 7\nVersion = 1\n</ServerSettings>\n");
  ASSERT_TRUE(Load(m_store, sErr)) << sErr.GetRawString();
  EXPECT_EQ(4, m_store.Settings.m_eLogLevel);
  EXPECT_EQ(0, m_store.Settings.m_nConsoleLevel);
}

// Owner changes of clients are off until the settings turn them on; the
// setting reaches the local file systems when the settings load.
TEST_F(Store, OwnerChangesFollowTheSetting) {
  CStr sErr;
  ASSERT_TRUE(Load(m_store, sErr)) << sErr.GetRawString();
  EXPECT_FALSE(m_store.Settings.m_bAllowOwnerChange);
  EXPECT_NE(std::string::npos, m_dir.Read("settings.tix").find("AllowOwnerChange = No\n"));
  EXPECT_FALSE(g_bLocalFsAllowOwnerChange);
  m_dir.Write("settings.tix",
              "<ServerSettings>\nAllowOwnerChange = Yes\nVersion = 1\n</ServerSettings>\n");
  ASSERT_TRUE(Load(m_store, sErr)) << sErr.GetRawString();
  EXPECT_TRUE(m_store.Settings.m_bAllowOwnerChange);
  EXPECT_TRUE(g_bLocalFsAllowOwnerChange);
  // The flag is global and still true from the load before, so the load has to assign it even when
  // the key is absent. This also leaves it off for tests that run later in the same process.
  m_dir.Write("settings.tix", "<ServerSettings>\nVersion = 1\n</ServerSettings>\n");
  ASSERT_TRUE(Load(m_store, sErr)) << sErr.GetRawString();
  EXPECT_FALSE(g_bLocalFsAllowOwnerChange) << "a file without the key turns it off again";
}

TEST_F(Store, SettingsAndUsersRoundTrip) {
  m_store.Settings.m_nQztpFilePort = 45000;
  m_store.Settings.m_bOfferBasicAuth = true;
  QzServAccount a = User("frank", "frank-pw");
  a.EMail = "frank@example.com";
  a.HomeMapping.Map().SetAt("Docs", "/srv/docs");
  CStr sErr;
  ASSERT_TRUE(m_store.AddUser(a, sErr));
  // An id that starts with "-local-" is stored and read like the others but left out of
  // GetNonLocalCount, which is why two accounts give a count of 1 below.
  QzServAccount b = User("-local-frank", "local-pw");
  ASSERT_TRUE(m_store.AddUser(b, sErr));
  ASSERT_TRUE(SaveAll(m_store, sErr)) << sErr.GetRawString();
  EXPECT_EQ(0600u, Mode("users.tix"));
  EXPECT_EQ(std::string::npos, m_dir.Read("users.tix").find("frank-pw"));

  QzServerSettingsAndUsers fresh;
  Init(fresh);
  ASSERT_TRUE(Load(fresh, sErr)) << sErr.GetRawString();
  EXPECT_EQ(45000, fresh.Settings.m_nQztpFilePort);
  EXPECT_TRUE(fresh.Settings.m_bOfferBasicAuth);
  QzServAccount got;
  ASSERT_TRUE(fresh.GetUser("frank", got, sErr)) << sErr.GetRawString();
  EXPECT_STREQ("frank-pw", got.GetPwd());
  CStr sDir;
  EXPECT_TRUE(got.HomeMapping.Map().Lookup("Docs", sDir));
  ASSERT_TRUE(fresh.GetUser("-local-frank", got, sErr));
  EXPECT_STREQ("local-pw", got.GetPwd());
  EXPECT_EQ(1, fresh.GetNonLocalCount());
}

TEST_F(Store, HandWrittenUsersFileReadsAndIsSavedProtected) {
  // The text comes from the format document, so the values expected below have to change together
  // with the example there.
  m_dir.Write("users.tix", zemo::test::FormatExample("## users.tix"));
  CStr sErr;
  ASSERT_TRUE(Load(m_store, sErr)) << sErr.GetRawString();
  QzServAccount a;
  // The e-mail address matches in any case, while the id "Alice" further down does not find
  // "alice".
  ASSERT_TRUE(m_store.FindUser("ALICE@EXAMPLE.COM", a, sErr)) << sErr.GetRawString();
  EXPECT_STREQ("alice", a.UserID);
  EXPECT_STREQ("alice-pw", a.GetPwd());
  EXPECT_STREQ("/srv/alice", a.HomeFolder);
  EXPECT_TRUE(a.IsAdmin);
  EXPECT_EQ(1073741824, a.DiskQuota);
  CStr sDir;
  EXPECT_TRUE(a.HomeMapping.Map().Lookup("Photos", sDir));
  EXPECT_FALSE(m_store.FindUser("Alice", a, sErr));  // ids are case-sensitive
  TavTermErr err;
  // The file also holds "-local-bob", yet there is one main user and the list reads just "alice":
  // local accounts are passed over in both answers.
  ASSERT_TRUE(m_store.GetMainUser(a, err, sErr)) << sErr.GetRawString();
  EXPECT_STREQ("alice", a.UserID);
  EXPECT_STREQ("alice", m_store.GetUserListStr());

  // Saving replaces the clear passwords of the hand-written file with a protected form. The fresh
  // store then shows that this form still yields "bob-pw".
  ASSERT_TRUE(SaveAll(m_store, sErr)) << sErr.GetRawString();
  std::string sSaved = m_dir.Read("users.tix");
  EXPECT_EQ(std::string::npos, sSaved.find("PasswordClear")) << sSaved;
  EXPECT_EQ(std::string::npos, sSaved.find("alice-pw")) << sSaved;
  EXPECT_EQ(std::string::npos, sSaved.find("bob-pw")) << sSaved;
  QzServerSettingsAndUsers fresh;
  Init(fresh);
  ASSERT_TRUE(Load(fresh, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(fresh.GetUser("-local-bob", a, sErr));
  EXPECT_STREQ("bob-pw", a.GetPwd());
}

// Each case has its own folder and store, so one damaged file cannot affect the next. After the
// failed load the store must refuse to save as well; otherwise the values in memory would replace
// a file that its owner could still repair by hand.
TEST_F(Store, CorruptFilesFailTheLoadAndAreNeverWrittenOver) {
  struct {
    const char* pszLabel;
    const char* pszFile;
    const char* pszText;
  } cases[] = {
      {"settings cut short", "settings.tix", "<ServerSettings>\nLogLevel = 3\n"},
      {"settings bad value", "settings.tix",
       "<ServerSettings>\nPreventSleep = Maybe\nVersion = 1\n</ServerSettings>\n"},
      {"users bad account", "users.tix",
       "<AccountList>\nnAccounts = 1\n<Account>\nIsAdmin = 7\n</Account>\n</AccountList>\n"},
      {"users too few accounts", "users.tix", "<AccountList>\nnAccounts = 2\n</AccountList>\n"},
  };
  for (const auto& c : cases) {
    zemo::test::CTempDir dir;
    dir.Write(c.pszFile, c.pszText);
    QzServerSettingsAndUsers store;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(store.InitFolders(dir.Path().c_str(), err, sErr));
    EXPECT_FALSE(store.LoadSettingsAndUsers("", err, sErr)) << c.pszLabel;
    EXPECT_NE(-1, sErr.Find(c.pszFile)) << c.pszLabel << ": " << sErr.GetRawString();
    EXPECT_FALSE(store.SaveSettingsAndUsers(true, "test", false, QzAccountInfo(), err, sErr))
        << c.pszLabel;
    EXPECT_EQ(c.pszText, dir.Read(c.pszFile)) << c.pszLabel;
  }
}

TEST_F(Store, UnreadableFileFailsAndStaysUntouched) {
  // Root ignores the permission bits, so mode 0 would not make the load fail.
  if (geteuid() == 0) GTEST_SKIP() << "the system user reads every file";
  m_dir.Write("users.tix", "<AccountList>\nnAccounts = 0\n</AccountList>\n");
  ASSERT_EQ(0, chmod(m_dir.File("users.tix").c_str(), 0));
  CStr sErr;
  EXPECT_FALSE(Load(m_store, sErr));
  EXPECT_NE(-1, sErr.Find("Cannot load Server Users: ")) << sErr.GetRawString();
  TavTermErr err;
  // Replacing a file by rename needs write permission on the folder only, so mode 0 alone would
  // not protect it. The save has to be refused because the load failed.
  EXPECT_FALSE(m_store.SaveUserAccounts(true, "test", err, sErr));
  ASSERT_EQ(0, chmod(m_dir.File("users.tix").c_str(), 0600));
  EXPECT_EQ("<AccountList>\nnAccounts = 0\n</AccountList>\n", m_dir.Read("users.tix"));
}

TEST_F(Store, FailedSaveLeavesTheOldFileWhole) {
  QzServAccount a = User("gina", "gina-pw");
  CStr sErr;
  ASSERT_TRUE(m_store.AddUser(a, sErr));
  ASSERT_TRUE(SaveAll(m_store, sErr)) << sErr.GetRawString();
  std::string sBefore = m_dir.Read("users.tix");
  // The protection cannot get its key: the save fails before writing.
  m_dir.Write("blocker", "x");
  // "blocker" is a plain file, so no path below it can be opened or created, and the key file is
  // out of reach.
  TavSetCryptProtectKeyFile(true, (m_dir.File("blocker") + "/key").c_str());
  TavTermErr err;
  EXPECT_FALSE(m_store.SaveUserAccounts(true, "test", err, sErr));
  EXPECT_NE(-1, sErr.Find("Cannot store accounts details: ")) << sErr.GetRawString();
  EXPECT_EQ(sBefore, m_dir.Read("users.tix"));
  if (geteuid() != 0) {
    // A folder that refuses the temporary file.
    m_keys.SwitchKeys("again");
    // Mode 0500 allows listing and reading but no new entries. The keys are switched before this,
    // so that the failure comes from the folder and not from the missing key.
    ASSERT_EQ(0, chmod(m_dir.Path().c_str(), 0500));
    EXPECT_FALSE(m_store.SaveUserAccounts(true, "test", err, sErr));
    // Write permission must return before the test ends, or the temporary folder could not be
    // emptied.
    ASSERT_EQ(0, chmod(m_dir.Path().c_str(), 0700));
    EXPECT_EQ(sBefore, m_dir.Read("users.tix"));
  }
  std::vector<std::string> names = m_dir.Names();
  for (const std::string& s : names) EXPECT_EQ(std::string::npos, s.find(".tmp")) << s;
}

// A file readable by others is loaded and not refused; the next save is what brings it to 0600.
TEST_F(Store, ExistingOpenFileBecomesPrivate) {
  m_dir.Write("settings.tix", "<ServerSettings>\nVersion = 1\n</ServerSettings>\n");
  ASSERT_EQ(0, chmod(m_dir.File("settings.tix").c_str(), 0644));
  CStr sErr;
  ASSERT_TRUE(Load(m_store, sErr)) << sErr.GetRawString();
  TavTermErr err;
  ASSERT_TRUE(m_store.SaveSettings("test", err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(0600u, Mode("settings.tix"));
}

// An empty folder argument makes InitFolders take the environment variable. Neither "from-env" nor
// "server" exists yet, so the parent has to be created too.
TEST_F(Store, ProfileFolderFromTheEnvironment) {
  zemo::test::CEnvVarScope env;
  std::string sWanted = m_dir.File("from-env/server");
  env.Set("QZ_SERVER_PROFILE", sWanted.c_str());
  QzServerSettingsAndUsers store;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(store.InitFolders("", err, sErr)) << sErr.GetRawString();
  EXPECT_STREQ(sWanted.c_str(), store.ProfileFolder);
  struct stat st = {};
  EXPECT_EQ(0, stat(sWanted.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(Store, AddReplaceRemoveAndQuestions) {
  CStr sErr;
  QzServAccount a = User("henry", "pw1");
  a.IsAdmin = true;
  ASSERT_TRUE(m_store.AddUser(a, sErr));
  QzServAccount dup = User("henry", "other");
  EXPECT_FALSE(m_store.AddUser(dup, sErr));
  EXPECT_STREQ("User exists already: henry", sErr);
  EXPECT_STREQ("pw1", dup.GetPwd());  // the argument now holds the stored record
  QzServAccount repl = User("henry", "pw2");
  repl.RegisterWithMediator = false;
  // SetUser replaces the whole record and merges nothing: the administrator flag set on the first
  // "henry" is gone afterwards, because the replacement did not set it.
  ASSERT_TRUE(m_store.SetUser("henry", repl, sErr));
  EXPECT_FALSE(m_store.SetUser("nobody", repl, sErr));
  EXPECT_STREQ("Cannot set User nobody that is not found", sErr);
  QzServAccount got;
  TavTermErr err;
  ASSERT_TRUE(m_store.GetDirectAddrUser(got, err, sErr));
  EXPECT_STREQ("pw2", got.GetPwd());
  EXPECT_STREQ("", m_store.GetAdminListStr());  // the replacement is no administrator

  QzServAccount s = User("storage", "pw");
  ASSERT_TRUE(m_store.AddUser(s, sErr));
  EXPECT_FALSE(m_store.GetMainUser(got, err, sErr));
  EXPECT_STREQ("GetMainUser: more than one user", sErr);
  // OfficialStorage follows from the presence of the "storage" account, and the test computes it
  // again after each change to the accounts.
  m_store.ComputeOfficial();
  EXPECT_TRUE(m_store.OfficialStorage);
  ASSERT_TRUE(m_store.DeleteUser("storage", sErr));
  EXPECT_FALSE(m_store.DeleteUser("storage", sErr));
  EXPECT_STREQ("User not found: storage", sErr);
  m_store.ComputeOfficial();
  EXPECT_FALSE(m_store.OfficialStorage);

  m_store.SetUserStatus("henry", static_cast<TavErrType>(3), "otp please", QzStage_Failed);
  bool bOtp = false;
  CStr sText;
  // The start values of the flag and the stage differ from the expected ones, so the checks fail
  // if GetUserStatus leaves them unset.
  QzConnectStage eStage = QzStage_LocalOnly;
  ASSERT_TRUE(m_store.GetUserStatus("henry", bOtp, sText, eStage));
  EXPECT_TRUE(bOtp);
  EXPECT_EQ(QzStage_Failed, eStage);
  TAV::CTavList<CStr> ids;
  EXPECT_TRUE(m_store.GetUsersThatNeedOTP(ids));
  EXPECT_EQ(1u, ids.GetCount());
}

// Ids carry the thread number, so no two threads touch the same account and every call must
// succeed; what they share is the map. Each thread adds 50 accounts and deletes those with odd i,
// 25 of them, so 4 x 25 = 100 remain.
TEST_F(Store, ConcurrentChangesUnderTheLock) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        CStr sId, sErr;
        sId.Format("user-%d-%d", t, i);
        QzServAccount a = User(sId, "pw");
        EXPECT_TRUE(m_store.AddUser(a, sErr));
        a.ComputerId = sId;
        EXPECT_TRUE(m_store.SetUser(sId, a, sErr));
        QzServAccount got;
        EXPECT_TRUE(m_store.GetUser(sId, got, sErr));
        EXPECT_STREQ(sId, got.ComputerId);
        if (i % 2) {
          EXPECT_TRUE(m_store.DeleteUser(sId, sErr));
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  QzServAccountMap users;
  m_store.GetUserListCopy(users);
  EXPECT_EQ(100u, users.GetCount());
}

TEST_F(Store, LocalServerAccountIsCreatedAndSaved) {
  zemo::test::CTempDir userDir;
  TavTermErr err;
  CStr sErr;
  // The account goes into the server's profile folder and the bookmark into the user's folder. The
  // store loads only after this call, so it sees the account from the saved file.
  ASSERT_TRUE(QzCreateLocalServerAccount(m_dir.Path().c_str(), userDir.Path().c_str(), err, sErr))
      << sErr.GetRawString();
  ASSERT_TRUE(Load(m_store, sErr)) << sErr.GetRawString();
  EXPECT_EQ(0, m_store.GetNonLocalCount());
  QzServAccountMap users;
  m_store.GetUserListCopy(users);
  ASSERT_EQ(1u, users.GetCount());
  __POSITION* pos = users.GetStartPosition();
  // The reference points into the copied map, so "users" has to stay alive and unchanged for the
  // rest of the test.
  const QzServAccount& a = users.GetNext(pos)->m_value;
  EXPECT_TRUE(a.IsLocalAcct()) << a.UserID.GetRawString();
  EXPECT_TRUE(a.IsAdmin);
  EXPECT_FALSE(a.RegisterWithMediator);
  EXPECT_EQ(16, a.GetPwd().GetLength());
  // The bookmark is an account bookmark like any other: it reads back with
  // the account's id and password (protected for this computer), names the
  // local server's account URL, is the owner's alone and left no
  // temporary file behind.
  const std::string sBookmark = userDir.Path() + "/LocalAcct.tic";
  QzAccountInfo info;
  ASSERT_TRUE(QzConnectAccountLoad(sBookmark.c_str(), info, err, sErr)) << sErr.GetRawString();
  EXPECT_STREQ(a.UserID, info.UserId);
  EXPECT_STREQ(a.GetPwd(), info.GetPwd());
  EXPECT_TRUE(info.PwdFromPerComp);
  EXPECT_TRUE(info.PasswordPerUser.IsEmpty());
  QztpProduct product;
  QzSetupDefaultProduct(product);
  EXPECT_STREQ("qztps://" + a.UserID + "." + product.m_sProductWordA, info.Url);
  struct stat st = {};
  ASSERT_EQ(0, stat(sBookmark.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // Counts every entry in the user's folder; a total of 1 means the bookmark is alone there.
  int nFiles = 0;
  for (const auto& e : std::filesystem::directory_iterator(userDir.Path())) nFiles += e.exists();
  EXPECT_EQ(1, nFiles);
}

}  // namespace
