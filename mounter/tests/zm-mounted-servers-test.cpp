// zm-mounted-servers-test.cpp: the server review in this process against
// a running server daemon (a new computer mounted because its options say
// "AlwaysMounted", then offline, vanished; shared folders renamed and
// removed), the names table of the listing, the lookups, and the mount
// root's preparation (a stale non-empty folder moved to "UserData", a
// live mount and a link's target left alone).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "backends/local/local-fs-registry.h"
#include "mounter/mounter-driver.h"
#include "mounter/qzsp-mounter-fs.h"
#include "mounter/tests/remote-mount-fixture.h"
#include "mounter/zm-mount-progress.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-hooks.h"
#include "testsupport/tls-trust.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

TEST(ServerNames, NamesOfListedUrls) {
  // The second part of the host is dropped only if it is the given user's id, so another user's
  // computer keeps it. The ending is compared with regard to case, which is why the name in
  // capitals stays whole.
  const struct {
    const char* url;
    const char* user;
    const char* name;
  } rows[] = {
      {"qztps://studio.4711.zemo/", "4711", "studio.zemo"},
      {"qztps://studio.4711.zemo/", "other", "studio.4711.zemo"},
      {"qztps://studio.4711.ZEMO/", "4711", "studio.4711.ZEMO"},
      {"qztps://mac.4711.quorvane/", "4711", "mac.quorvane"},
      {"qztps://nodots/", "4711", "nodots"},
  };
  for (const auto& r : rows) EXPECT_EQ(S(ZemoServerNameOfListing(r.url, r.user)), r.name) << r.url;
  EXPECT_EQ(S(ZemoGetServerNameOfUrl("qztps://docs.bob.zemo/x")), "docs");
  EXPECT_EQ(S(ZemoTrimUrlToServerRoot("qztps://a.b.zemo")), "qztps://a.b.zemo");
  EXPECT_EQ(S(ZemoTrimUrlToServerRoot("qztps://a.b.zemo/share/x")), "qztps://a.b.zemo");
  // The host is built from the first folder, then the user, then the ending. Whatever follows the
  // first folder becomes the URL's path, so "docs/sub" ends in "/sub".
  EXPECT_EQ(S(ZemoComputeFolderGrantMountPointUrl("bob", "docs", "zemo")), "qztps://docs.bob.zemo");
  EXPECT_EQ(S(ZemoComputeFolderGrantMountPointUrl("bob", "docs/sub", "zemo")),
            "qztps://docs.bob.zemo/sub");
}

TEST(ServerNames, OnlySharedFoldersAreRenamedOrRemoved) {
  // A new server object is not a shared folder by default. Kind 2 makes it one, and both calls
  // look at that before they change anything.
  ZemoMountedServer srv;
  srv.m_sUrl = "qztps://studio.4711.zemo/";
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(srv.Rename("x", err, sErr));
  EXPECT_EQ(S(sErr).rfind("The server cannot be renamed because it is not a shared folder.", 0), 0u);
  EXPECT_TRUE(srv.m_sNewName.IsEmpty());
  EXPECT_FALSE(srv.StartDeleting(err, sErr));
  srv.m_eKind = 2;
  EXPECT_TRUE(srv.StartDeleting(err, sErr));
  // Removal has two stages. StartDeleting reaches the first only, and the review test below
  // completes it with FinishDeleting.
  EXPECT_TRUE(srv.IsRemovalStarted());
  EXPECT_FALSE(srv.IsRemovalFinished());
}

// --- the review against a running server ------------------------------------------------

std::set<std::string> g_alwaysMounted;
// This is a plain function because the hook is a function pointer, so the choice has to sit in a
// global set. The URL is looked up exactly as written, including its final slash.
void GetOptions(ZemoMountOptions& o) {
  o.m_bAlwaysMounted = g_alwaysMounted.count(S(o.m_sUrl)) != 0;
}

// The tests share process-wide state: the options hook, the mount root, the account and the list
// of servers. SetUp fills the first three after the base fixture has its server running, and
// TearDown clears them all, so no test sees another's servers.
class ServerReview : public InProcessMount {
 protected:
  void SetUp() override {
    InProcessMount::SetUp();
    // A skip or fatal failure in the base's SetUp only returns from that function, so it has to be
    // asked for here before the port is used.
    if (IsSkipped() || HasFatalFailure()) return;
    g_pZmGetMountOptions = &GetOptions;
    m_sRoot = m_dir.File("zemo-root");
    g_sZmMountFolderRoot = m_sRoot.c_str();
    g_QzAcct_conn.UserId = "alice";
    g_QzAcct_conn.SetPwd("alice-pw");
    m_sUrl = "qztps://127.0.0.1:" + std::to_string(m_nPort) + "/";
  }
  void TearDown() override {
    {
      // The lock is held just for the clearing and released by the inner scope. The list goes
      // first, while the account, the mount root and the base's fixture still stand.
      QzCritSecLock lock(g_ListedServersCS, "test");
      g_ListedServers.clear();
    }
    g_alwaysMounted.clear();
    g_pZmGetMountOptions = nullptr;
    g_sZmMountFolderRoot.Empty();
    g_QzAcct_conn = QzAccountInfo();
    InProcessMount::TearDown();
  }
  // The last argument decides the server's kind in the review: empty means a computer, "storage"
  // gives kind 1 and another user's name kind 2. Being online is expressed by the check-in flag.
  QzConnectInfo Entry(const std::string& sUrl, bool bOnline, const char* pszSharedBy = "") {
    QzConnectInfo c;
    c.m_sUrlA = sUrl.c_str();
    c.m_sUserIdA = "alice";
    c.m_nonper.m_bHasCheckedIn = bOnline;
    c.m_nonper.m_sFrUserIdA = pszSharedBy;
    c.m_nonper.m_nReconnectSeconds = 5;
    return c;
  }
  // The result is null when no such server is listed. The object belongs to the list, so look it
  // up again after a review that may have dropped it.
  ZemoMountedServer* Server(const std::string& sUrl) {
    ZemoMountedServer* p = nullptr;
    ZemoFindMountPointOrServer(sUrl.c_str(), nullptr, &p);
    return p;
  }

  std::string m_sRoot, m_sUrl;
};

TEST_F(ServerReview, NewOnlineAlwaysMountedThenOfflineThenVanished) {
  // This has to come before the review, which asks the options hook whether to mount the server it
  // finds.
  g_alwaysMounted.insert(m_sUrl);
  ASSERT_TRUE(ZemoReviewAllServers({Entry(m_sUrl, true)}));
  ZemoMountedServer* srv = Server(m_sUrl);
  ASSERT_NE(srv, nullptr);
  // The review does not wait for the mount. The server's own state is still unmounted at this
  // point, and the progress has to be followed on its mount point.
  EXPECT_EQ(srv->m_eState, eZmMsOnlineUnMounted);
  ZemoMountPoint* mp = srv->MountPoint();
  ASSERT_NE(mp, nullptr);
  ASSERT_TRUE(mp->WaitMounted(150)) << S(mp->GetState(false).m_sErr);
  const std::string sFolder = m_sRoot + "/" + S(mp->m_sMountFolderName);
  EXPECT_EQ(S(mp->MountFolder()), sFolder);
  EXPECT_EQ(ReadAll(sFolder + "/share/hello.txt"), "hello from the share\n");
  CStr sUrl, sPath;
  // The local path is turned into the server's path here and back again below, so the two lookups
  // have to agree on the same mount folder.
  ASSERT_TRUE(ZemoFindMountPointWithLocalPath((sFolder + "/share/hello.txt").c_str(), sUrl, sPath));
  EXPECT_EQ(S(sPath), "/share/hello.txt");
  CStr sLocal;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmGetLocalPathForServerPath(m_sUrl.c_str(), "/share/hello.txt", sLocal, err, sErr))
      << S(sErr);
  EXPECT_EQ(S(sLocal), sFolder + "/share/hello.txt");
  // Eight megabytes (8 << 20 is 8388608 bytes) give the measurement something to time. A speed of
  // 0 is the answer for a file that could not be read, as the missing one shows.
  WriteAll(Srv("eight.bin"), std::string(8 << 20, 'e'));
  EXPECT_GT(ZemoSpeedMeasure(m_sUrl.c_str(), "/share/eight.bin"), 0u) << "the file was read";
  EXPECT_EQ(ZemoSpeedMeasure(m_sUrl.c_str(), "/share/missing.bin"), 0u);
  EXPECT_TRUE(ZemoIsRemoteMountPointListed(g_zemoProduct, g_QzAcct_conn));
  CStr sDiag;
  EXPECT_TRUE(ZemoMountPointDiagnose(m_sUrl.c_str(), sDiag));
  CZemoMounterState state;
  ASSERT_TRUE(ZemoGenClientState(state, err, sErr));
  ASSERT_EQ(state.m_servers.size(), 1u);
  // The status comes out as mounted, so the generated state follows the mount point's progress and
  // not the state seen right after the review.
  EXPECT_EQ(state.m_servers.begin()->second.m_nStatus, eZmMsMounted);

  // Listed, but no longer online: unmounted, the data of the volume kept.
  ASSERT_TRUE(ZemoReviewAllServers({Entry(m_sUrl, false)}));
  EXPECT_EQ(srv->m_eState, eZmMsOffline);
  EXPECT_EQ(mp->GetStatus(), eZmMsOffline);
  // There is no wait before this check, so the review must have finished the unmount by the time
  // it returns.
  EXPECT_FALSE(FuseMounted(sFolder));

  // Online again, then gone from the listing.
  ASSERT_TRUE(ZemoReviewAllServers({Entry(m_sUrl, true)}));
  // The mount point used is the one from before, so going offline must neither destroy nor replace
  // it.
  ASSERT_TRUE(mp->WaitMounted(150)) << S(mp->GetState(false).m_sErr);
  ASSERT_TRUE(ZemoReviewAllServers({}));
  EXPECT_EQ(srv->m_eState, eZmMsOffline);
  EXPECT_FALSE(FuseMounted(sFolder));
  EXPECT_EQ(Server(m_sUrl), srv) << "a computer stays listed, Offline";
}

TEST_F(ServerReview, SharedFoldersRenamedAndRemoved) {
  const std::string sOld = "qztps://docs.bob.zemo/", sNew = "qztps://papers.bob.zemo/";
  // The entry is offline, so nothing is mounted and the test needs no server for these names.
  ASSERT_TRUE(ZemoReviewAllServers({Entry(sOld, false, "bob")}));
  ZemoMountedServer* old = Server(sOld);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->m_eKind, 2);
  TavTermErr err;
  CStr sErr;
  // Rename only notes the new name. The folder counts as being renamed until a listing brings the
  // new URL, and the new entry then takes over the old name as m_sOldName.
  ASSERT_TRUE(old->Rename("papers", err, sErr));
  EXPECT_TRUE(ZemoIsSharedWithMeFolderBeingRenamed(sOld.c_str()));
  ASSERT_TRUE(ZemoReviewAllServers({Entry(sNew, false, "bob")}));
  EXPECT_EQ(Server(sOld), nullptr) << "the old entry went";
  ZemoMountedServer* now = Server(sNew);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(S(now->m_sOldName), "docs");

  ASSERT_TRUE(now->FinishDeleting(err, sErr));
  // The listing still contains the folder here, so it goes because its removal is finished and not
  // because it vanished.
  ASSERT_TRUE(ZemoReviewAllServers({Entry(sNew, false, "bob")}));
  EXPECT_EQ(Server(sNew), nullptr) << "a removed shared folder goes";

  // The storage keeps only its third service port.
  QzConnectInfo storage = Entry("qztps://store.alice.zemo/", false, "storage");
  storage.m_nonper.m_nRdcPort = 1;
  storage.m_nonper.m_nVncPort = 2;
  storage.m_nonper.m_nWebPort = 3;
  ASSERT_TRUE(ZemoReviewAllServers({storage, Entry("qztps://STORE.alice.zemo/", false, "storage")}));
  ZemoMountedServer* st = Server("qztps://store.alice.zemo/");
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->m_eKind, 1);
  // The count also shows that the folders of the earlier steps, absent from this last listing,
  // have been dropped, unlike a computer, which would stay as Offline.
  EXPECT_EQ(g_ListedServers.size(), 1u) << "URLs differing in case are one server";
}

// --- the mount root -------------------------------------------------------------------------

// At a client's start only the mount folders this system made (marked) are
// tidied: an empty one removed, one with the user's files in it moved into
// "UserData". The user's own files, folders (empty or not) and links stay
// untouched, and a live mount is left alone.
TEST(MountRoot, OnlyItsOwnStaleFoldersAreTidiedTheUsersItemsAndLiveMountsStay) {
  if (geteuid() != 0) GTEST_SKIP() << "a live mount needs root";
  CTempDir dir;
  const std::string sRoot = dir.File("root");
  g_sZmMountFolderRoot = sRoot.c_str();
  mkdir(sRoot.c_str(), 0755);
  // An extended attribute marks a folder as made by the mounter. It is set by hand here to imitate
  // the folders left by an earlier run.
  auto mark = [](const std::string& s) {
    return setxattr(s.c_str(), "user.zemomountpoint", s.c_str(), s.size(), 0);
  };
  ASSERT_EQ(mkdir((sRoot + "/old").c_str(), 0755), 0);
  ASSERT_EQ(mark(sRoot + "/old"), 0);
  ASSERT_EQ(mkdir((sRoot + "/stale").c_str(), 0755), 0);
  ASSERT_EQ(mark(sRoot + "/stale"), 0);
  WriteAll(sRoot + "/stale/notes.txt", "mine");
  ASSERT_EQ(mkdir((sRoot + "/empty").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((sRoot + "/projects").c_str(), 0755), 0);
  WriteAll(sRoot + "/projects/plan.txt", "plan");
  WriteAll(sRoot + "/todo.txt", "todo");
  // The link's target lies outside the mount root, so a tidy-up that followed links would show
  // itself by the loss of keep.txt.
  mkdir(dir.File("target").c_str(), 0755);
  WriteAll(dir.File("target/keep.txt"), "outside");
  ASSERT_EQ(symlink(dir.File("target").c_str(), (sRoot + "/link").c_str()), 0);
  mkdir((sRoot + "/live").c_str(), 0755);
  // A real mount is needed, because a plain folder could not show that live mounts are recognised.
  ASSERT_EQ(mount("tmpfs", (sRoot + "/live").c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
  WriteAll(sRoot + "/live/in-use.txt", "live");
  TavTermErr err;
  CStr sErr;
  // Cleared so that the tidy-up runs here, whatever an earlier test in this process has left in
  // the flag.
  g_kextOldPointsCleaned = false;
  EXPECT_TRUE(ZemoInitMounter(nullptr, err, sErr));
  EXPECT_FALSE(Exists(sRoot + "/old"));
  EXPECT_FALSE(Exists(sRoot + "/stale"));
  std::string sMoved;
  DIR* d = opendir((sRoot + "/UserData").c_str());
  // Only the start of the name is known, so the folder is searched for. If "UserData" does not
  // exist the loop body never runs, sMoved stays empty and the content check below fails.
  while (dirent* e = d != nullptr ? readdir(d) : nullptr)
    if (strncmp(e->d_name, "stale", 5) == 0) sMoved = sRoot + "/UserData/" + e->d_name;
  if (d != nullptr) closedir(d);
  EXPECT_EQ(ReadAll(sMoved + "/notes.txt"), "mine")
      << "moved under a unique name made from its own";
  // The user's items, where they were.
  EXPECT_TRUE(Exists(sRoot + "/empty"));
  EXPECT_EQ(ReadAll(sRoot + "/projects/plan.txt"), "plan");
  EXPECT_EQ(ReadAll(sRoot + "/todo.txt"), "todo");
  EXPECT_EQ(ReadAll(sRoot + "/link/keep.txt"), "outside") << "the link stays and still leads there";
  EXPECT_EQ(ReadAll(sRoot + "/live/in-use.txt"), "live") << "a live mount is left alone";
  // The detaching unmount works even while something still uses the volume, and it has to happen
  // before the temporary folder is removed.
  umount2((sRoot + "/live").c_str(), MNT_DETACH);
  g_sZmMountFolderRoot.Empty();
}

// In the mount root a volume goes only on a folder made for it: a new one
// or a marked one of an earlier mount; a name the user's own item holds is
// refused with the reason, and the item stays as it was. A folder given
// outside the mount root is the caller's choice.
TEST(MountRoot, AVolumeGoesOnlyOnAFolderMadeForIt) {
  CTempDir dir;
  const std::string sRoot = dir.File("root");
  ASSERT_EQ(mkdir(sRoot.c_str(), 0755), 0);
  g_sZmMountFolderRoot = sRoot.c_str();
  ASSERT_EQ(mkdir((sRoot + "/mine").c_str(), 0700), 0);
  WriteAll(sRoot + "/mine/notes.txt", "mine");
  WriteAll(sRoot + "/file", "a file");
  ASSERT_EQ(mkdir((sRoot + "/ours").c_str(), 0755), 0);
  // The value differs from the path stored in the test above, so it is the attribute's presence
  // that counts and not what it holds.
  ASSERT_EQ(setxattr((sRoot + "/ours").c_str(), "user.zemomountpoint", "x", 1, 0), 0);
  ASSERT_EQ(mkdir(dir.File("elsewhere").c_str(), 0755), 0);
  // Taken are the unmarked folder and the plain file, both inside the root. The marked folder, a
  // name not yet used and the unmarked folder outside the root are accepted, and the accepted ones
  // must exist afterwards.
  struct {
    std::string sPath;
    bool bTaken;
  } cases[] = {{sRoot + "/mine", true},
               {sRoot + "/file", true},
               {sRoot + "/ours", false},
               {sRoot + "/new", false},
               {dir.File("elsewhere"), false}};
  CQzspMounterFileSystem fs;
  for (const auto& c : cases) {
    TavTermErr err;
    CStr sErr;
    const bool bOk = fs.makeMountPoint(c.sPath.c_str(), err, sErr);
    EXPECT_EQ(bOk, !c.bTaken) << c.sPath << ": " << sErr.GetRawString();
    if (c.bTaken)
      EXPECT_NE(std::string(sErr.GetRawString()).find("taken by an item Zemo did not make"),
                std::string::npos)
          << sErr.GetRawString();
    else
      EXPECT_TRUE(Exists(c.sPath)) << c.sPath;
  }
  // A refusal must not have emptied, moved or replaced the user's items on the way.
  EXPECT_EQ(ReadAll(sRoot + "/mine/notes.txt"), "mine");
  EXPECT_EQ(ReadAll(sRoot + "/file"), "a file");
  g_sZmMountFolderRoot.Empty();
}

}  // namespace
}  // namespace zemo::test

namespace zemo::test {
namespace {

// --- the cache folder and its cleanup -------------------------------------------------------

ZemoProgramOptions g_stored;
ZemoProgramOptions StoredOptions() { return g_stored; }
// The two hooks replace the stored program options by one global, so a test can set a value
// beforehand and see what the code under test wrote back.
void StoreOptions(const ZemoProgramOptions& o) { g_stored = o; }

class CacheOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    g_stored = ZemoProgramOptions();
    g_pZmGetProgramOptions = &StoredOptions;
    g_pZmPutProgramOptions = &StoreOptions;
  }
  void TearDown() override {
    g_pZmGetProgramOptions = nullptr;
    g_pZmPutProgramOptions = nullptr;
    // Two of the tests expect this flag to be set by their call. Left on from an earlier test, it
    // would let them pass without that.
    g_bAccelerateServerReview = false;
  }
  CTempDir m_dir;
};

TEST_F(CacheOptions, ChangeTheCacheFolder) {
  TavTermErr err;
  CStr sErr;
  // The result has three values in this test: 0 for a failure, 1 when nothing had to change and 2
  // when a new folder was stored.
  EXPECT_EQ(ZemoChangeCache("", err, sErr), 1) << "nothing asked, nothing set";
  const std::string sWanted = m_dir.File("cache");
  mkdir(sWanted.c_str(), 0700);
  // A value other than -1 makes the reset below visible.
  g_stored.m_llCacheSpeed = 12345;
  const int n = ZemoChangeCache(sWanted.c_str(), err, sErr);
  // Only this one reason leads to a skip. Any other failure goes on to the check below and fails
  // the test.
  if (n == 0 && S(sErr).find("Wrong file system type") != std::string::npos)
    GTEST_SKIP() << "the temporary folder's file system cannot hold a cache: " << S(sErr);
  ASSERT_EQ(n, 2) << S(sErr);
  EXPECT_EQ(S(g_stored.m_sCachePath), sWanted) << "stored with its one leading slash";
  EXPECT_EQ(g_stored.m_llCacheSpeed, -1) << "the new disk's speed is measured anew";
  EXPECT_TRUE(g_bAccelerateServerReview);
  EXPECT_EQ(ZemoChangeCache(sWanted.c_str(), err, sErr), 1);
}

TEST_F(CacheOptions, AFullCleanupCountsAndEmptiesTheCache) {
  const std::string sRoot = m_dir.File("cache");
  mkdir(sRoot.c_str(), 0700);
  mkdir((sRoot + "/studio.zemo.cache").c_str(), 0700);
  WriteAll(sRoot + "/studio.zemo.cache/block", std::string(4096, 'x'));
  g_stored.m_sCachePath = sRoot.c_str();
  // With its default values the parameter asks for the periodic cleanup, which spares this cache.
  // It runs first, so the block is still there for the full cleanup to count.
  CleanupZemoCacheParam periodic;
  TavTermErr err;
  CStr sErr;
  // The counting reads through the local file system, as in the client.
  mkdir(m_dir.File("profile").c_str(), 0700);
  ASSERT_TRUE(QzLocalFileSysInit(m_dir.File("profile").c_str(), nullptr, err, sErr)) << S(sErr);
  ASSERT_TRUE(ZemoCleanupCache(periodic, err, sErr)) << S(sErr);
  EXPECT_TRUE(Exists(sRoot + "/studio.zemo.cache/block")) << "a recent computer's cache stays";
  CleanupZemoCacheParam full;
  full.m_bAll = true;
  ASSERT_TRUE(ZemoCleanupCache(full, err, sErr)) << S(sErr);
  // One file of 4096 bytes is counted, so the cache folder around it adds nothing to the number of
  // files.
  EXPECT_EQ(full.m_nFiles, 1u);
  EXPECT_EQ(full.m_llBytes, 4096u);
  EXPECT_FALSE(Exists(sRoot + "/studio.zemo.cache/block"));
  EXPECT_TRUE(g_bAccelerateServerReview);
}

// A stop of the mounter's global callbacks (`g_Zemoprogress`, the cache
// cleanup's callbacks) holds the cleanup; `ZemoResetStop`, which the client
// calls as it prepares for a system sleep, lets the next one run.
TEST_F(CacheOptions, AStopOfTheMountersCallbacksHoldsTheCleanupUntilReset) {
  const std::string sRoot = m_dir.File("cache");
  mkdir(sRoot.c_str(), 0700);
  mkdir((sRoot + "/studio.zemo.cache").c_str(), 0700);
  WriteAll(sRoot + "/studio.zemo.cache/block", "cached");
  g_stored.m_sCachePath = sRoot.c_str();
  TavTermErr err;
  CStr sErr;
  mkdir(m_dir.File("profile").c_str(), 0700);
  ASSERT_TRUE(QzLocalFileSysInit(m_dir.File("profile").c_str(), nullptr, err, sErr)) << S(sErr);
  // The object is global to the process. Only EXPECT checks stand between this stop and the reset,
  // so a failed one cannot leave the stop set for later tests.
  g_Zemoprogress.cbSetStop(true, "going to sleep");
  CleanupZemoCacheParam full;
  full.m_bAll = true;
  EXPECT_FALSE(ZemoCleanupCache(full, err, sErr));
  EXPECT_EQ(err, TavTErr_UserStop) << S(sErr);
  EXPECT_FALSE(g_Zemoprogress.cbCopyProgress(0, true, err, sErr));
  EXPECT_TRUE(Exists(sRoot + "/studio.zemo.cache/block")) << "nothing removed under the stop";
  ZemoResetStop();
  EXPECT_EQ(g_Zemoprogress.GetShouldStop_2(), 0);
  EXPECT_TRUE(g_Zemoprogress.cbCopyProgress(0, true, err, sErr));
  // The parameter is used again after the stopped run, so that run must leave nothing in it that
  // would hinder this one.
  ASSERT_TRUE(ZemoCleanupCache(full, err, sErr)) << S(sErr);
  EXPECT_FALSE(Exists(sRoot + "/studio.zemo.cache/block"));
}

TEST_F(CacheOptions, TheSameQuotaChangesNothing) {
  g_stored.m_nCacheSize = 100;
  TavTermErr err;
  CStr sErr;
  // Asking for the quota already stored is a success and not an error, so the result does not tell
  // whether anything changed.
  EXPECT_TRUE(ZemoChangeQuota(100, err, sErr));
  EXPECT_EQ(g_stored.m_nCacheSize, 100u);
  EXPECT_TRUE(ZemoChangeQuota(200, err, sErr));
  EXPECT_EQ(g_stored.m_nCacheSize, 200u);
}

}  // namespace
}  // namespace zemo::test
