// home-fs-server-test.cpp: the home targets built from a server user's
// account and folder grants, and the home file system made from them
// (through the registry), which lists exactly those folders and refuses
// paths outside them.
#include "fileserver/qz-home-fs-server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "backends/local/home-file-sys.h"
#include "backends/local/local-fs-registry.h"
#include "backends/local/server-quota.h"
#include "filesys/qz-file-sys-lib.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

// The length is passed along with the pointer, so the copy does not depend on where a terminating
// zero stands.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

// One target in a compact form: "name=url ro quota key".
std::string Brief(const QzHomeConnTarget& t) {
  return S(t.FolderName) + "=" + S(t.TargetUrl) + (t.ReadOnly ? " ro" : " rw") + " " +
         std::to_string(t.QuotaBytes) + " " + S(t.QuotaStorageKey);
}

// The result is sorted because targets that come out of a map have no order a test may rely on.
// Expected lists must therefore be written in byte order, "Docs" before "Work" and capitals before
// small letters.
std::vector<std::string> Briefs(const QmServerFolderGrants& g) {
  std::vector<std::string> v;
  for (size_t i = 0; i < g.Targets.GetCount(); ++i) v.push_back(Brief(g.Targets[i]));
  std::sort(v.begin(), v.end());
  return v;
}

QzHomeConnTarget GrantTarget(const std::string& sName, const std::string& sUrl) {
  QzHomeConnTarget t;
  t.FolderName = C(sName);
  t.DisplayName = C(sName);
  t.TargetUrl = C(sUrl);
  t.FrUserId = "anna";
  t.QuotaStorageKey = C("bob/annasmac/" + sName);
  return t;
}

// Each test fills m_acct, and m_rec.Grants where it needs grants, lets Stuff turn them into
// m_rec.Targets and the two mode flags, and where the view itself matters passes m_rec on to
// MakeHomeFs. Grants are input and stay in m_rec between calls, while Targets is built anew by
// each successful call, so one test can call Stuff several times with a changed account.
class HomeFsServerTest : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so the tests can rely on the folders
  // being there. "outside" is a sibling of the other three that no test maps or grants.
  void SetUp() override {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzLocalFileSysInit(C(m_dir.Path()), nullptr, err, sErr)) << S(sErr);
    for (const char* psz : {"home", "docs", "work", "outside"}) {
      ASSERT_EQ(mkdir(m_dir.File(psz).c_str(), 0755), 0);
    }
    m_dir.Write("home/note.txt", "home note");
    m_dir.Write("docs/a.txt", "doc a");
    m_dir.Write("outside/secret.txt", "not yours");
    // The link gives the home folder a way out on the disk itself, with no ".." in the path. It
    // serves both as a path to refuse and as a mapped folder that does not count as one.
    ASSERT_EQ(symlink(m_dir.File("outside").c_str(), m_dir.File("home/out").c_str()), 0);
    // These two ids become the first parts of the quota key of the account's own folders: with the
    // folder name "home" the key is "anna/annamac/home".
    m_acct.UserID = "anna";
    m_acct.ComputerId = "annamac";
  }
  // The hook is a global and outlives the test that set it. Left in place, it would add folders to
  // the views of later tests, or write through a pointer to a local variable that is gone.
  void TearDown() override { g_pAppendServerHomeTargets = nullptr; }

  std::string Url(const char* pszSub) { return "file://" + m_dir.File(pszSub); }

  // Works on the fixture's account and record, so whatever an earlier call left in m_rec is still
  // there at the next one. Tests that need a fresh record call QzStuffHomeFsForServerTop
  // themselves.
  bool Stuff(TavTermErr& err, CStr& sErr, bool bStorage = false, bool bCheckMapped = false) {
    return QzStuffHomeFsForServerTop(m_acct, bStorage, bCheckMapped, &m_rec, nullptr, err, sErr);
  }

  // The home file system a session of the user gets.
  std::unique_ptr<HomeFileSys> MakeHomeFs() {
    // The cast gives null both for a failed creation and for a file system of another type. EXPECT
    // with a return stands here because the ASSERT macros cannot be used in a function that
    // returns a value; callers check the result for null.
    auto* pFs = dynamic_cast<HomeFileSys*>(FileSysLib::CreateByUrl("home://"));
    EXPECT_NE(pFs, nullptr);
    if (pFs == nullptr) return nullptr;
    // The modes and the targets are handed over before ConnectFS, so the file system knows its
    // complete view when it connects.
    pFs->ServerTopMode = m_rec.ServerTopMode ? 1 : 0;
    pFs->DirectTranslation = m_rec.DirectTranslation ? 1 : 0;
    for (size_t i = 0; i < m_rec.Targets.GetCount(); ++i) pFs->AddTarget(m_rec.Targets[i]);
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(pFs->ConnectFS(QzFolderCoords(), nullptr, err, sErr)) << S(sErr);
    // The raw pointer gets its owner only here; from now on the caller's unique_ptr deletes the
    // file system.
    return std::unique_ptr<HomeFileSys>(pFs);
  }

  // The empty path stands for the top of the view. In a normal home view that gives the folder
  // names of the targets, in direct translation the contents of the single grant.
  std::vector<std::string> TopNames(HomeFileSys& fs) {
    TAV::CTavList<CFileInfo> list;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(fs.ListDir("", false, list, err, sErr)) << S(sErr);
    std::vector<std::string> v;
    // The loop has no step of its own: GetNext returns the entry at `pos` and moves `pos` on, so
    // it must be called exactly once per round.
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
      v.push_back(S(list.GetNext(pos).sNameA));
    }
    std::sort(v.begin(), v.end());
    return v;
  }

  CTempDir m_dir;
  QzServAccount m_acct;
  QmServerFolderGrants m_rec;
};

TEST_F(HomeFsServerTest, AccountsGiveTheirTargets) {
  const std::string home = m_dir.File("home"), docs = m_dir.File("docs"), work = m_dir.File("work");
  struct Case {
    const char* pszLabel;
    std::string sHome;
    std::vector<std::pair<std::string, std::string>> mapping;
    bool bReadOnly;
    int64_t nQuota;
    std::vector<std::string> want;
  } cases[] = {
      {"home folder only",
       home,
       {},
       false,
       -1,
       {"home=file://" + home + " rw -1 anna/annamac/home"}},
      {"read-only user", home, {}, true, -1, {"home=file://" + home + " ro -1 anna/annamac/home"}},
      {"quota", home, {}, false, 5000, {"home=file://" + home + " rw 5000 anna/annamac/home"}},
      {"mapping R and W",
       "",
       {{"Docs", "Rfile://" + docs}, {"Work", "W" + work}},
       false,
       -1,
       {"Docs=file://" + docs + " ro -1 anna/annamac/Docs",
        "Work=file://" + work + " rw -1 anna/annamac/Work"}},
      {"mapping replaces the home folder",
       home,
       {{"Work", "W" + work}},
       false,
       7,
       {"Work=file://" + work + " rw 7 anna/annamac/Work"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    m_acct.HomeFolder = C(c.sHome);
    // The account is shared by all cases, and a mapping replaces the home folder, so an entry left
    // from the case before would change the result of this one.
    m_acct.HomeMapping.Map().RemoveAll();
    for (const auto& [sName, sValue] : c.mapping) m_acct.HomeMapping.Map()[C(sName)] = C(sValue);
    m_acct.ReadOnly = c.bReadOnly;
    m_acct.DiskQuota = c.nQuota;
    // Set to true beforehand, so that the check below shows the call clears the flag and does not
    // merely leave it alone.
    m_rec.ServerTopMode = true;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    ASSERT_TRUE(Stuff(err, sErr)) << S(sErr);
    EXPECT_FALSE(m_rec.ServerTopMode);
    EXPECT_EQ(Briefs(m_rec), c.want);
  }
}

// The same account is taken through three states. Without folders or administrator rights it is
// refused, as an administrator without folders it gets the whole server and an empty target list,
// and with a home folder it is back to a view of that folder.
TEST_F(HomeFsServerTest, ServerTopOnlyForAnAdministratorWithoutFolders) {
  TavTermErr err = TavTErr_None;
  CStr sErr;
  EXPECT_FALSE(Stuff(err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "Limited (Home) user cannot connect to Server Root Folder: anna");
  EXPECT_FALSE(m_rec.ServerTopMode);

  m_acct.IsAdmin = true;
  ASSERT_TRUE(Stuff(err, sErr)) << S(sErr);
  EXPECT_TRUE(m_rec.ServerTopMode);
  EXPECT_TRUE(m_rec.Targets.IsEmpty());

  m_acct.HomeFolder = C(m_dir.File("home"));
  ASSERT_TRUE(Stuff(err, sErr)) << S(sErr);
  EXPECT_FALSE(m_rec.ServerTopMode) << "an administrator with a home folder sees that folder";
}

// The account is an administrator and has a home folder, yet neither shows in the result: as soon
// as the record holds a grant, the targets come from the grants alone.
TEST_F(HomeFsServerTest, GrantsAloneFormTheView) {
  m_acct.HomeFolder = C(m_dir.File("home"));
  m_acct.IsAdmin = true;
  bool bHookCalled = false;
  // The lambda captures nothing, so it reaches the local flag through a static pointer.
  static bool* s_pCalled = nullptr;
  // Assigned separately because a static's initializer runs only once. If the test is repeated in
  // one process, the pointer must follow the new local variable.
  s_pCalled = &bHookCalled;
  g_pAppendServerHomeTargets = [](const QzServAccount&, QzHomeConnTargets&, ICopyCallbacks*,
                                  TavTermErr&, CStr&) {
    *s_pCalled = true;
    return true;
  };
  m_rec.Grants[CStr("Shared")] = GrantTarget("Shared", m_dir.File("docs"));
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_TRUE(Stuff(err, sErr, true)) << S(sErr);
  EXPECT_FALSE(bHookCalled) << "the hook is for users without grants";
  EXPECT_EQ(Briefs(m_rec), std::vector<std::string>{"Shared=file://" + m_dir.File("docs") +
                                                    " rw 0 bob/annasmac/Shared"});
  // Looked up in Grants and not in Targets: the setting is written back to the grant itself and
  // not just to the target made from it.
  EXPECT_EQ(m_rec.Grants[CStr("Shared")].CaseInsensitive, 1) << "storage mode, in the grant";
  // Only a grant with an empty name turns direct translation on, and this one is called "Shared".
  EXPECT_FALSE(m_rec.DirectTranslation);
}

// The account has no home folder, no mapping and no administrator rights, so the folder from the
// hook is all that keeps it from being refused. When the hook fails, its error code is passed on
// unchanged and its text gets a prefix.
TEST_F(HomeFsServerTest, HookAddsFoldersOfUsersWithoutGrants) {
  static std::string s_sUrl;
  s_sUrl = "file://" + m_dir.File("work");
  g_pAppendServerHomeTargets = [](const QzServAccount&, QzHomeConnTargets& targets, ICopyCallbacks*,
                                  TavTermErr&, CStr&) {
    // Just the name and the URL are set. The expected text "rw 0 " with nothing after it shows
    // that the hook's targets are taken as they are, with no quota or key filled in from the
    // account.
    QzHomeConnTarget t;
    t.FolderName = "Dyn";
    t.TargetUrl = C(s_sUrl);
    targets.Add(t);
    return true;
  };
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_TRUE(Stuff(err, sErr)) << S(sErr);
  EXPECT_EQ(Briefs(m_rec), std::vector<std::string>{"Dyn=" + s_sUrl + " rw 0 "});

  g_pAppendServerHomeTargets = [](const QzServAccount&, QzHomeConnTargets&, ICopyCallbacks*,
                                  TavTermErr& e, CStr& s) {
    e = TavTErr_Network;
    s = "directory down";
    return false;
  };
  EXPECT_FALSE(Stuff(err, sErr));
  EXPECT_EQ(err, TavTErr_Network);
  EXPECT_EQ(S(sErr), "Cannot load dynamic server home folders: directory down");
}

TEST_F(HomeFsServerTest, BadViewsAreRefused) {
  struct Case {
    const char* pszLabel;
    std::function<void(QzServAccount&, QmServerFolderGrants&)> prepare;
    bool bCheckMapped;
    TavErrType eErr;
    std::string sText;
  };
  const std::string root = m_dir.Path();
  const Case cases[] = {
      {"home folder with ..", [&](auto& a, auto&) { a.HomeFolder = C(root + "/home/../outside"); },
       false, TavTErr_AccessDenied,
       "Home target path leaves its folder: file://" + root + "/home/../outside"},
      {"mapping with ..",
       [&](auto& a, auto&) { a.HomeMapping.Map()[CStr("X")] = C("W" + root + "/docs/.."); }, false,
       TavTErr_AccessDenied, "Home target path leaves its folder: file://" + root + "/docs/.."},
      {"grant with ..",
       [&](auto&, auto& g) { g.Grants[CStr("G")] = GrantTarget("G", "../" + root); }, false,
       TavTErr_AccessDenied, "Home target path leaves its folder: file:///../" + root},
      {"no mapped folder exists",
       [&](auto& a, auto&) {
         // Both entries have to fail the check, since one usable folder would be enough for a
         // view. "L" points at a folder that exists, but through a link.
         a.HomeMapping.Map()[CStr("X")] = C("W" + root + "/missing");
         a.HomeMapping.Map()[CStr("L")] = C("W" + root + "/home/out");  // a link, not a folder
       },
       true, TavTErr_Failure, "mapped home folders unavailable"},
      {"grant without quota key",
       [&](auto&, auto& g) {
         QzHomeConnTarget t = GrantTarget("G", root + "/docs");
         // GrantTarget always fills the key, so it has to be emptied again to reach this refusal.
         t.QuotaStorageKey.Empty();
         g.Grants[CStr("G")] = t;
       },
       false, TavTErr_Failure, "Grant QZTP 2: empty m_sQuotaStorageKey name in grant"},
      {"quota on a remote folder",
       [&](auto&, auto& g) {
         QzHomeConnTarget t = GrantTarget("G", "smb://nas/share");
         t.QuotaBytes = 10;
         g.Grants[CStr("G")] = t;
       },
       false, TavTErr_Failure, "Bad URL for Quota: smb://nas/share"},
      {"storage quota on a remote folder",
       [&](auto&, auto& g) {
         QzHomeConnTarget t = GrantTarget("G", "smb://nas/share");
         t.QuotaBytes = 10;
         t.FrUserId = "storage";
         g.Grants[CStr("G")] = t;
       },
       false, TavTErr_Failure, "Bad Storage URL: smb://nas/share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    QzServAccount acct;
    acct.UserID = "anna";
    acct.ComputerId = "annamac";
    acct.IsAdmin = true;  // refusals must not fall back to the whole server
    QmServerFolderGrants rec;
    c.prepare(acct, rec);
    TavTermErr err = TavTErr_None;
    CStr sErr;
    EXPECT_FALSE(QzStuffHomeFsForServerTop(acct, false, c.bCheckMapped, &rec, nullptr, err, sErr));
    EXPECT_EQ(err, c.eErr);
    EXPECT_EQ(S(sErr), c.sText);
    EXPECT_FALSE(rec.ServerTopMode);
  }
}

// A missing folder is dropped without an error as long as another mapped folder remains.
TEST_F(HomeFsServerTest, MappedFolderCheckDropsMissingOnes) {
  m_acct.HomeMapping.Map()[CStr("Docs")] = C("R" + m_dir.File("docs"));
  m_acct.HomeMapping.Map()[CStr("Gone")] = C("W" + m_dir.File("missing"));
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_TRUE(Stuff(err, sErr, false, true)) << S(sErr);
  EXPECT_EQ(Briefs(m_rec), std::vector<std::string>{"Docs=file://" + m_dir.File("docs") +
                                                    " ro -1 anna/annamac/Docs"});
  // The same account and record are used again. The count is 2 and not 3, so the targets of the
  // first call were replaced, not added to.
  ASSERT_TRUE(Stuff(err, sErr, false, false)) << S(sErr);
  EXPECT_EQ(m_rec.Targets.GetCount(), 2u) << "without the check missing folders stay";
}

// A grant with an empty name has no folder to appear under, so its contents become the root of the
// view. That leaves no place for a second grant.
TEST_F(HomeFsServerTest, DirectTranslationTakesOneGrantOnly) {
  m_rec.Grants[CStr("")] = GrantTarget("", m_dir.File("docs"));
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_TRUE(Stuff(err, sErr)) << S(sErr);
  EXPECT_TRUE(m_rec.DirectTranslation);
  {
    std::unique_ptr<HomeFileSys> fs = MakeHomeFs();
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(TopNames(*fs), std::vector<std::string>{"a.txt"}) << "the grant is the root";
  }
  // Whichever the map lists first, a root grant beside another fails.
  for (const char* pszOther : {"Other", "B", "zz", "Alpha", "x1"}) {
    SCOPED_TRACE(pszOther);
    // A fresh record for each name, because the DirectTranslation flag stays set after the refusal
    // and would hide whether this call set it.
    QmServerFolderGrants rec;
    rec.Grants[CStr("")] = GrantTarget("", m_dir.File("docs"));
    rec.Grants[CStr(pszOther)] = GrantTarget(pszOther, m_dir.File("work"));
    EXPECT_FALSE(QzStuffHomeFsForServerTop(m_acct, false, false, &rec, nullptr, err, sErr));
    EXPECT_EQ(S(sErr), "Grant QZTP: more than one grant in Direct Translation mode");
    EXPECT_TRUE(rec.DirectTranslation) << "stays set";
  }
}

// The mapping replaces the home folder, so "home" in this view is the writable mapping of the same
// folder and not the account's HomeFolder.
TEST_F(HomeFsServerTest, HomeViewListsExactlyItsFoldersAndStaysInside) {
  m_acct.HomeFolder = C(m_dir.File("home"));
  m_acct.HomeMapping.Map()[CStr("Docs")] = C("R" + m_dir.File("docs"));
  m_acct.HomeMapping.Map()[CStr("home")] = C("W" + m_dir.File("home"));
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_TRUE(Stuff(err, sErr)) << S(sErr);
  std::unique_ptr<HomeFileSys> fs = MakeHomeFs();
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(TopNames(*fs), (std::vector<std::string>{"Docs", "home"}));

  CFileInfo info;
  // These two must succeed for the refusals below to mean anything: they show that the targets are
  // connected and that lookups through both of them work.
  EXPECT_TRUE(fs->GetInfo("/home/note.txt", info, err, sErr)) << S(sErr);
  EXPECT_TRUE(fs->GetInfo("/Docs/a.txt", info, err, sErr)) << S(sErr);
  struct {
    const char* pszLabel;
    const char* pszPath;
  } outside[] = {
      {"a folder not in the view", "/outside/secret.txt"},
      {"up from a target", "/home/../outside/secret.txt"},
      {"up and back in", "/Docs/../home/note.txt"},
      {"through a link out of the target", "/home/out/secret.txt"},
  };
  // The lookup and the opening are checked separately, since both take a path from the client.
  // "/Docs/../home/note.txt" would end at a file that was readable a moment ago, so it is the ".."
  // that is refused, wherever it leads.
  for (const auto& c : outside) {
    SCOPED_TRACE(c.pszLabel);
    err = TavTErr_None;
    EXPECT_FALSE(fs->GetInfo(c.pszPath, info, err, sErr)) << c.pszPath;
    EXPECT_FALSE(fs->OpenFile(7, c.pszPath, 0, info, err, sErr)) << c.pszPath;
  }
  err = TavTErr_None;
  // The folder on disk has ordinary write permission for its owner; the refusal comes from the "R"
  // of the mapping. The same call in the "W" folder succeeds below.
  EXPECT_FALSE(fs->MakeFolder("/Docs/new", err, sErr)) << "a read-only mapping";
  EXPECT_EQ(err, TavTErr_AccessDenied);
  EXPECT_TRUE(fs->MakeFolder("/home/new", err, sErr)) << S(sErr);
}

TEST_F(HomeFsServerTest, GrantedViewHidesTheOwnFolders) {
  m_acct.HomeFolder = C(m_dir.File("home"));
  m_rec.Grants[CStr("Shared")] = GrantTarget("Shared", m_dir.File("docs"));
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_TRUE(Stuff(err, sErr)) << S(sErr);
  std::unique_ptr<HomeFileSys> fs = MakeHomeFs();
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(TopNames(*fs), std::vector<std::string>{"Shared"});
  CFileInfo info;
  EXPECT_TRUE(fs->GetInfo("/Shared/a.txt", info, err, sErr)) << S(sErr);
  // The file exists on disk and the account's own home folder holds it, but with a grant present
  // that folder is no part of the view.
  EXPECT_FALSE(fs->GetInfo("/home/note.txt", info, err, sErr));
}

}  // namespace

namespace {

// lstat looks at the entry itself, so a link counts as existing even when its target is gone.
bool Exists(const std::string& sPath) {
  struct stat st;
  return lstat(sPath.c_str(), &st) == 0;
}

// The usage entry of `sKey` as the quota database holds it.
struct EntryView {
  // A plain copy of the values, so that the tests can compare them after the entry's lock has been
  // released.
  int64_t nQuota = 0;
  bool bRead = false;
  std::string sFolder, sCache;
};
// The entry belongs to a global database, so its lock is held while the fields are read. The
// returned copy is complete before `hold` goes out of scope and frees the lock.
EntryView ViewOf(const CStr& sKey) {
  QzServerQuotaUsageEntry& e = g_Server_QuotaUsage_DB[sKey];
  QzCritSecLock hold(e.Lock, "test");
  return {e.QuotaBytes, e.CacheRead, S(e.Folder), S(e.m_sCacheFilePath)};
}

}  // namespace

// Quota targets: the own folders (home folder and each mapped folder) and
// the granted ones get their quota in the database and their usage loaded
// for their local folder; a storage folder below "/_store/" is loaded for
// the folder cut after that "/_store", one ending in "/_STORE" as it is.
TEST_F(HomeFsServerTest, QuotaTargetsGetTheirQuotaAndALoadedEntry) {
  // The usage database lives as long as the process. A new computer id for each run gives new
  // keys, such as "anna/quota-mac-0/home", so a repeated run does not find the entries loaded by
  // an earlier one.
  static int s_nRun = 0;
  m_acct.ComputerId = C("quota-mac-" + std::to_string(s_nRun++));
  const std::string sPrefix = "anna/" + S(m_acct.ComputerId) + "/";
  m_acct.HomeFolder = C(m_dir.File("home"));
  m_acct.DiskQuota = 100000;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  ASSERT_TRUE(Stuff(err, sErr)) << S(sErr);
  EntryView v = ViewOf(C(sPrefix + "home"));
  EXPECT_EQ(v.nQuota, 100000);
  EXPECT_TRUE(v.bRead);
  EXPECT_EQ(v.sFolder, m_dir.File("home"));
  EXPECT_EQ(v.sCache, m_dir.File("home/.stats.tic"));

  // The home folder is still set but the mapping now replaces it. The key ends in the name of the
  // mapping, "papers", and not in the name of the folder on disk, "docs".
  m_acct.HomeMapping.Map()[CStr("papers")] = C("W" + m_dir.File("docs"));
  ASSERT_TRUE(Stuff(err, sErr)) << S(sErr);
  v = ViewOf(C(sPrefix + "papers"));
  EXPECT_EQ(v.nQuota, 100000) << "a mapped folder is limited by the account's quota";
  EXPECT_TRUE(v.bRead);
  EXPECT_EQ(v.sFolder, m_dir.File("docs"));

  ASSERT_EQ(mkdir(m_dir.File("store").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_dir.File("store/_store").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_dir.File("store/_store/bob").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_dir.File("store2").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_dir.File("store2/_STORE").c_str(), 0755), 0);
  QzHomeConnTarget below = GrantTarget("Bob", "file://" + m_dir.File("store/_store/bob"));
  // This user id marks a storage grant. Its usage is measured for the whole storage folder and not
  // for the user's part: "store/_store/bob" is cut to "store/_store".
  below.FrUserId = "storage";
  below.QuotaBytes = 5000;
  below.QuotaStorageKey = C(sPrefix + "store-below");
  QzHomeConnTarget at = GrantTarget("Top", "file://" + m_dir.File("store2/_STORE"));
  at.FrUserId = "storage";
  at.QuotaBytes = 6000;
  at.QuotaStorageKey = C(sPrefix + "store-at");
  m_rec.Grants[CStr("Bob")] = below;
  m_rec.Grants[CStr("Top")] = at;
  // The grants now take the place of the account's own folders, and the quotas come from the
  // grants, 5000 and 6000, not from the account's 100000.
  ASSERT_TRUE(Stuff(err, sErr, true)) << S(sErr);
  v = ViewOf(below.QuotaStorageKey);
  EXPECT_EQ(v.nQuota, 5000);
  EXPECT_TRUE(v.bRead);
  EXPECT_EQ(v.sFolder, m_dir.File("store/_store"));
  EXPECT_EQ(v.sCache, m_dir.File("store/.stats.tic"));
  v = ViewOf(at.QuotaStorageKey);
  EXPECT_EQ(v.nQuota, 6000);
  EXPECT_EQ(v.sFolder, m_dir.File("store2/_STORE"));
  EXPECT_EQ(v.sCache, m_dir.File("store2/.stats.tic"));
  // For storage the cache file lies beside the measured folder, one level up, while for a home
  // folder it lies inside.
  EXPECT_FALSE(Exists(m_dir.File("store/_store/.stats.tic")));
}

// A folder that cannot be measured leaves its entry unloaded but the view
// usable; the quota then refuses growth under that key.
TEST_F(HomeFsServerTest, AFailedLoadKeepsTheViewAndItsError) {
  // A new computer id for each run, because an entry in the global database would otherwise carry
  // over into a repeated run.
  static int s_nRun = 0;
  m_acct.ComputerId = C("quota-missing-" + std::to_string(s_nRun++));
  m_acct.HomeFolder = C(m_dir.File("no-such-folder"));
  m_acct.DiskQuota = 100000;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  // The call returns true and still leaves a text in `sErr`, so callers have to judge by the
  // return value and not by whether the text is empty.
  ASSERT_TRUE(Stuff(err, sErr)) << S(sErr);
  EXPECT_NE(S(sErr).find("CaclulateBytesUsed: "), std::string::npos) << S(sErr);
  EXPECT_FALSE(ViewOf(C("anna/" + S(m_acct.ComputerId) + "/no-such-folder")).bRead);
  // The target stays in the view although its folder does not exist; the home folder is not tested
  // for existence here.
  EXPECT_EQ(m_rec.Targets.GetCount(), 1u);
}
