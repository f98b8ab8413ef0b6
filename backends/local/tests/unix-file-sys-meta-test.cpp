// unix-file-sys-meta-test.cpp: times, attributes, owners, access control
// lists, extended attributes, links and monitoring of `UnixFileSys`.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "backends/local/unix-file-sys-options.h"
#include "backends/local/unix-file-sys.h"
#include "portable/files/tav-ext-attr-map.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Names and error texts pass through here so that comparisons work on the contents over the full
// length and failures print readable text.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Fixture with `m_fs` connected to `root` and a sibling folder `outside` as the place links try to
// reach. `Root` and `LStat` go to the disk directly, so what `m_fs` reports or changes is checked
// by a second path that does not use it.
class UnixFsMetaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(m_dir.File("root").c_str(), 0755);
    mkdir(m_dir.File("outside").c_str(), 0755);
    m_sRoot = m_dir.File("root");
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + m_sRoot).c_str();
    ASSERT_TRUE(m_fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }
  // The setting is process-wide. Clearing it here keeps a test that allowed owner changes, or
  // failed after allowing them, from affecting the next.
  void TearDown() override { g_bLocalFsAllowOwnerChange = false; }

  std::string Root(const std::string& sName) const { return m_sRoot + "/" + sName; }
  void Write(const std::string& sName, const std::string& sData) {
    m_dir.Write("root/" + sName, sData);
  }
  // Describes a link itself, not its target. A failure is recorded but not fatal, since ASSERT
  // cannot be used in a function that returns a value; the caller then gets a zeroed struct.
  struct stat LStat(const std::string& sName) const {
    struct stat st = {};
    EXPECT_EQ(lstat(Root(sName).c_str(), &st), 0) << sName;
    return st;
  }

  zemo::test::CTempDir m_dir;
  std::string m_sRoot;
  UnixFileSys m_fs;
  TavTermErr m_err;
  CStr m_sErr;
};

// ---------------------------------------------------------------------------
// Times

TEST_F(UnixFsMetaTest, ModificationTimes) {
  Write("f", "x");
  mkdir(Root("d").c_str(), 0755);
  // The file was just written, so its time is close to now and far from the fixed times used
  // below. A call that must leave the file alone is checked against this value.
  const time_t tBefore = LStat("f").st_mtime;
  EXPECT_TRUE(m_fs.SetFileModTime("/f", 0, 0, m_err, m_sErr)) << "nothing to set";
  EXPECT_EQ(LStat("f").st_mtime, tBefore);
  // Linux keeps no settable creation time: alone it is refused, with a
  // modification time it is accepted and left.
  EXPECT_FALSE(m_fs.SetFileModTime("/f", 0, 1700000000, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(LStat("f").st_mtime, tBefore);
  // The modification time comes first, the creation time second. Success with both given means
  // that the first was stored.
  ASSERT_TRUE(m_fs.SetFileModTime("/f", 1600000000, 1500000000, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(LStat("f").st_mtime, 1600000000);
  // Folders differ from files here: the same pair of zero and a creation time that was refused for
  // the file is accepted, and the zero is stored as a real time, the start of 1970.
  ASSERT_TRUE(m_fs.SetFolderModTime("/d", 0, 1700000000, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(LStat("d").st_mtime, 0);
  EXPECT_FALSE(m_fs.SetFileModTime("/none", 1600000000, 0, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound);
  EXPECT_EQ(S(m_sErr).rfind("cannot set file mod time: " + Root("none"), 0), 0u) << S(m_sErr);
}

TEST_F(UnixFsMetaTest, ModificationTimeOfALinkIsTheLinks) {
  Write("target", "x");
  symlink("target", Root("link").c_str());
  // Taken before the call, so that a change that went through the link to its target would show.
  const time_t tTarget = LStat("target").st_mtime;
  ASSERT_TRUE(m_fs.SetFileModTime("/link", 1600000000, 0, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(LStat("link").st_mtime, 1600000000);
  EXPECT_EQ(LStat("target").st_mtime, tTarget);
}

// ---------------------------------------------------------------------------
// Attributes

TEST_F(UnixFsMetaTest, AttributesNeverSetSpecialModeBits) {
  Write("f", "x");
  mkdir(Root("d").c_str(), 0755);
  struct Case {
    const char* pszLabel;
    const char* pszPath;
    uint32_t dwAttrs;
    mode_t nExpected;
  } cases[] = {
      {"plain mode", "f", QzAttr_UnixBits | 0640, 0640},
      {"set-user-id dropped", "f", QzAttr_UnixBits | 04755, 0755},
      {"set-group-id dropped", "f", QzAttr_UnixBits | 02755, 0755},
      {"sticky dropped from a folder", "d", QzAttr_UnixBits | 01777, 0777},
      {"hidden is no mode", "f", QzAttr_UnixBits | QzAttr_Hidden | 0644, 0644},
      {"no mode bits: a file", "f", 0, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    ASSERT_TRUE(m_fs.SetAttributes(CStr("/") + c.pszPath, c.dwAttrs, m_err, m_sErr)) << S(m_sErr);
    // The mask 07777 covers the set-user-id, set-group-id and sticky bits as well, so one that was
    // let through fails the comparison.
    EXPECT_EQ(LStat(c.pszPath).st_mode & 07777, c.nExpected);
  }
}

TEST_F(UnixFsMetaTest, ReadOnlyIsTheImmutableFlag) {
  Write("f", "x");
  // The first call doubles as a probe: setting the flag needs a privilege and a file system that
  // supports it, and the test is skipped where either is missing.
  if (!m_fs.SetAttributes("/f", QzAttr_UnixBits | QzAttr_ReadOnly | 0644, m_err, m_sErr)) {
    GTEST_SKIP() << "cannot set the immutable flag here: " << S(m_sErr);
  }
  CFileInfo info;
  ASSERT_TRUE(m_fs.GetInfo("/f", info, m_err, m_sErr));
  EXPECT_NE(info.dwBitAttrs & QzAttr_ReadOnly, 0u);
  // Attributes without the read-only bit clear the flag. The same call also changes the mode,
  // which Linux refuses on an immutable file, so the flag has to be cleared before the mode is
  // set.
  ASSERT_TRUE(m_fs.SetAttributes("/f", QzAttr_UnixBits | 0600, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.GetInfo("/f", info, m_err, m_sErr));
  EXPECT_EQ(info.dwBitAttrs & QzAttr_ReadOnly, 0u);
  EXPECT_EQ(LStat("f").st_mode & 07777, 0600u);
}

// ---------------------------------------------------------------------------
// Owners

TEST_F(UnixFsMetaTest, OwnerTexts) {
  // A user number alone leaves the group at -1, which chown takes as "do not change", while a user
  // name brings its own group along. 4294967296 is 2^32, one more than 32 bits can hold; cut to 32
  // bits it would become 0, which is root.
  struct Case {
    const char* pszLabel;
    const char* pszOwner;
    bool bOk;
    uid_t uid;
    gid_t gid;
    const char* pszErr;
  } cases[] = {
      {"number", "501", true, 501, static_cast<gid_t>(-1), ""},
      {"numbers", "501:20", true, 501, 20, ""},
      {"name gives its group", "root", true, 0, 0, ""},
      {"name and group number", "root:7", true, 0, 7, ""},
      {"empty", "", false, 0, 0, "empty sOwnerUserID"},
      {"empty user part", ":20", false, 0, 0, "empty sOwnerUserID"},
      {"unknown user", "no-such-user-zq", false, 0, 0, "invalid user: no-such-user-zq"},
      {"too big", "4294967296", false, 0, 0, "invalid user: 4294967296"},
      {"unknown group", "0:no-such-group-zq", false, 0, 0, "invalid group: no-such-group-zq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // 12345 matches none of the expected ids, so an output that the call did not set fails the
    // comparison.
    uid_t uid = 12345;
    gid_t gid = 12345;
    TavTermErr err;
    CStr sErr;
    ASSERT_EQ(UnixFileSys::GetUidGidByString(c.pszOwner, uid, gid, err, sErr), c.bOk) << S(sErr);
    if (c.bOk) {
      EXPECT_EQ(uid, c.uid);
      EXPECT_EQ(gid, c.gid);
    } else {
      EXPECT_EQ(S(sErr), c.pszErr);
      EXPECT_EQ(err, TavTErr_Failure);
    }
  }
}

TEST_F(UnixFsMetaTest, OwnerChangesNeedTheSetting) {
  Write("f", "x");
  CStr sOwner;
  ASSERT_TRUE(m_fs.GetFileOwner("/f", sOwner, m_err, m_sErr)) << S(m_sErr);
  EXPECT_NE(S(sOwner).find(':'), std::string::npos) << S(sOwner);
  const struct stat stBefore = LStat("f");
  // The refusal comes from the setting, which is off at this point. It holds for root too, who
  // could otherwise change the owner.
  EXPECT_FALSE(m_fs.SetFileOwner("/f", "54321:54321", m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_AccessDenied);
  EXPECT_EQ(LStat("f").st_uid, stBefore.st_uid);
  // The skip comes this late so that the refusal above is tested for ordinary users as well.
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  g_bLocalFsAllowOwnerChange = true;
  ASSERT_TRUE(m_fs.SetFileOwner("/f", "54321:54321", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(LStat("f").st_uid, 54321u);
  // An id without a name reads as its number.
  ASSERT_TRUE(m_fs.GetFileOwner("/f", sOwner, m_err, m_sErr));
  EXPECT_EQ(S(sOwner), "54321:54321");
}

// An extended listing with owners gives each entry the owner that
// `GetFileOwner` of its path gives on its own (the text of the entry's own
// lstat, a link's own and not its target's), whatever form the listed
// path takes; "." and ".." included.
TEST_F(UnixFsMetaTest, ListingOwnersAreThoseOfEachEntry) {
  // Giving files to other users needs root. Without it the comparisons still run, but the entries
  // made here all belong to the same user.
  const bool bRoot = geteuid() == 0;
  mkdir(Root("d").c_str(), 0755);
  mkdir(Root("d/sub").c_str(), 0755);
  m_dir.Write("root/d/f", "x");
  m_dir.Write("root/d/other", "x");
  m_dir.Write("root/d/nameless", "x");
  m_dir.Write("root/d/sub/g", "x");
  m_dir.Write("outside/t", "x");
  ASSERT_EQ(symlink("f", Root("d/link").c_str()), 0);
  // The target lies outside the root. Reporting the owner of the link itself does not require
  // following it, so the entry is expected to have an owner like the others.
  ASSERT_EQ(symlink((m_sRoot + "/../outside/t").c_str(), Root("d/out").c_str()), 0);
  ASSERT_EQ(symlink("none", Root("d/dangling").c_str()), 0);
  if (bRoot) {
    // Other users': one with names, one without, a link of its own owner.
    ASSERT_EQ(lchown(Root("d/other").c_str(), 1, 1), 0);
    ASSERT_EQ(lchown(Root("d/nameless").c_str(), 54321, 54322), 0);
    ASSERT_EQ(lchown(Root("d/sub").c_str(), 65534, 65534), 0);
    ASSERT_EQ(lchown(Root("d/sub/g").c_str(), 65534, 0), 0);
    // lchown changes the link and not its target, so the two have different owners and a listing
    // that followed the link would give the wrong one.
    ASSERT_EQ(lchown(Root("d/out").c_str(), 54323, 1), 0);
  }
  // Builds the expected text without `m_fs`. User and group are looked up separately, and each
  // falls back to its number when it has no name, so mixed texts such as "name:54322" are
  // possible.
  auto lstatOwner = [&](const std::string& sName) {
    const struct stat st = LStat(sName);
    const struct passwd* pw = getpwuid(st.st_uid);
    const struct group* gr = getgrgid(st.st_gid);
    return (pw != nullptr ? std::string(pw->pw_name) : std::to_string(st.st_uid)) + ":" +
           (gr != nullptr ? std::string(gr->gr_name) : std::to_string(st.st_gid));
  };
  // The same folders under different spellings: with a trailing slash, as the empty path, and
  // nested. "/d" holds seven items, nine entries with "." and "..", so a page size of 3 cannot
  // return them in one page.
  struct Case {
    const char* pszPath;    // as listed
    const char* pszFolder;  // the listed folder below the root ("" the root)
    int nPageSize;
  } cases[] = {
      {"/d", "d", 0}, {"/d/", "d", 0}, {"/d", "d", 3},
      {"/", "", 0},   {"", "", 0},     {"/d/sub", "d/sub", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pszPath) + " page " + std::to_string(c.nPageSize));
    TAV::CTavList<CFileInfo> entries;
    ASSERT_TRUE(m_fs.ListDirEx(c.pszPath, QzFsList_Owners | QzFsList_Dots, c.nPageSize,
                               TAV::CTavList<CStr>(), entries, m_err, m_sErr))
        << S(m_sErr);
    int nNamed = 0;
    for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
      const CFileInfo& info = entries.GetNext(pos);
      const std::string sName = S(info.sNameA);
      SCOPED_TRACE(sName);
      CStr sAlone;
      TavTermErr err;
      CStr sErr;
      // Where the owner of a path cannot be read on its own, the listing has to leave the owner
      // empty as well.
      if (!m_fs.GetFileOwner(CStr(c.pszPath) + "/" + info.sNameA, sAlone, err, sErr)) {
        sAlone.Empty();
      }
      EXPECT_EQ(S(info.sOwner), S(sAlone));
      // The dot entries are compared with GetFileOwner only. For the ".." of the root, lstat would
      // describe the folder above it, which `m_fs` does not show.
      if (sName == "." || sName == "..") continue;
      // Builds the path that `LStat` expects, relative to the root and without a leading slash:
      // "d/sub" and "g" give "d/sub/g", while an item of the root is just its name.
      const std::string sBelow =
          (*c.pszFolder != 0 ? std::string(c.pszFolder) + "/" : std::string()) + sName;
      EXPECT_EQ(S(info.sOwner), lstatOwner(sBelow));
      nNamed++;
    }
    // An empty listing would pass the loop without a single comparison.
    EXPECT_GT(nNamed, 0);
  }
  if (bRoot) {
    TAV::CTavList<CFileInfo> entries;
    ASSERT_TRUE(
        m_fs.ListDirEx("/d", QzFsList_Owners, 0, TAV::CTavList<CStr>(), entries, m_err, m_sErr));
    std::map<std::string, std::string> owners;
    for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
      const CFileInfo& info = entries.GetNext(pos);
      owners[S(info.sNameA)] = S(info.sOwner);
    }
    EXPECT_EQ(owners["nameless"], "54321:54322");
    // Only the user half is compared, since the name of group 1 depends on the machine.
    EXPECT_EQ(owners["out"].rfind("54323:", 0), 0u) << owners["out"];
    EXPECT_EQ(owners["sub"], lstatOwner("d/sub"));
    // These two files have different owners in one folder, so an owner carried over from one entry
    // to another would show.
    EXPECT_NE(owners["other"], owners["f"]);
  }
}

// Owner names are looked up once per id while the user and group
// databases stay as they are; a name added to either is seen at once. The
// databases are replaced, in a child process with a mount namespace of its
// own, by copies bind-mounted over /etc/passwd and /etc/group.
TEST_F(UnixFsMetaTest, OwnerNamesFollowTheUserDatabase) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners and mounting need root";
  Write("f", "x");
  // Done before the fork, so that the child has only the lookups and the changes to the databases
  // left to do.
  ASSERT_EQ(chown(Root("f").c_str(), 54321, 54322), 0);
  // The child appends to these copies, which keeps the machine's own databases unchanged.
  for (const char* pszDb : {"passwd", "group"})
    ASSERT_EQ(system(("cp /etc/" + std::string(pszDb) + " " + m_dir.File(pszDb)).c_str()), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Only plain calls here: the child of a threaded test program.
    auto step = [&](int nStep, const char* pszWant) {
      // Fresh objects for each step. A mismatch ends the child with 10 plus the step number, for
      // example 13 for step 3, which stays apart from the codes 2 to 5 used when the preparation
      // fails.
      CStr sOwner;
      TavTermErr err;
      CStr sErr;
      if (!m_fs.GetFileOwner("/f", sOwner, err, sErr) || S(sOwner) != pszWant) {
        fprintf(stderr, "step %d: \"%s\" (%s), wanted \"%s\"\n", nStep, sOwner.GetRawString(),
                sErr.GetRawString(), pszWant);
        // `_exit` ends the child at once without running destructors or exit handlers. A normal
        // exit could run cleanup that belongs to the parent.
        _exit(10 + nStep);
      }
    };
    // The new namespace is a copy, but mounts marked as shared would still pass changes back.
    // Making them private, recursively from "/", keeps the bind mounts below from appearing in the
    // rest of the system.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(2);
    for (const char* pszDb : {"passwd", "group"})
      if (mount(m_dir.File(pszDb).c_str(), ("/etc/" + std::string(pszDb)).c_str(), nullptr, MS_BIND,
                nullptr) != 0)
        _exit(3);
    // The first call looks up two ids that have no names, the second repeats the question with the
    // databases unchanged. Both must give the numbers.
    step(1, "54321:54322");
    step(2, "54321:54322");
    FILE* pf = fopen("/etc/passwd", "a");
    if (pf == nullptr || fputs("zq-owner:x:54321:54322::/:/bin/false\n", pf) < 0) _exit(4);
    // fputs may leave the line in the buffer; fclose writes it to the file. Step 3 has to come
    // after this to find the new name.
    fclose(pf);
    // Only the user half changes, because the group database has not been touched yet.
    step(3, "zq-owner:54322");
    pf = fopen("/etc/group", "a");
    if (pf == nullptr || fputs("zq-group:x:54322:\n", pf) < 0) _exit(5);
    fclose(pf);
    step(4, "zq-owner:zq-group");
    // Asks again with no change in between, this time for ids that have names.
    step(5, "zq-owner:zq-group");
    _exit(0);
  }
  int nStatus = 0;
  ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
  // The exit code has a meaning only if the child ended by itself. A child killed by a signal
  // fails here instead.
  ASSERT_TRUE(WIFEXITED(nStatus));
  EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "see the step above";
}

TEST_F(UnixFsMetaTest, NewItemsGetTheConfiguredOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
  // `g_bLocalFsAllowOwnerChange` is still off in this test, yet the owner is applied: that setting
  // governs SetFileOwner and does not hold back the configured owner of new items.
  m_fs.m_sNewItemOwnerA = "54321:54322";
  ASSERT_TRUE(m_fs.MakeFolder("/d", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(LStat("d").st_uid, 54321u);
  EXPECT_EQ(LStat("d").st_gid, 54322u);
  ASSERT_TRUE(m_fs.CreateLink("/d/l", "../d", m_err, m_sErr)) << S(m_sErr);
  // `LStat` does not follow the link, so this is the owner of the link itself.
  EXPECT_EQ(LStat("d/l").st_uid, 54321u);
  // If the configured owner cannot be resolved, the creating call itself fails, and the text names
  // the step that did.
  m_fs.m_sNewItemOwnerA = "no-such-user-zq";
  EXPECT_FALSE(m_fs.MakeFolder("/e", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("UnixFileSys::SetFileOwnerIfYouCan: ", 0), 0u) << S(m_sErr);
}

// ---------------------------------------------------------------------------
// Access control lists

TEST_F(UnixFsMetaTest, AccessControlLists) {
  Write("f", "x");
  mkdir(Root("d").c_str(), 0755);
  symlink("f", Root("link").c_str());
  CStr sAcl;
  ASSERT_TRUE(m_fs.GetFileACL("/f", sAcl, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(sAcl), "") << "permission bits only";
  // The list needs the mask entry because it names a user beyond the owner. The mask limits what
  // named users and the group get.
  const CStr sSet = "user::rw-\nuser:1234:r--\ngroup::r--\nmask::r--\nother::---";
  // Not every file system keeps access control lists, so a failed first attempt skips the rest.
  if (!m_fs.SetFileACL("/f", sSet, m_err, m_sErr)) {
    GTEST_SKIP() << "no access control lists here: " << S(m_sErr);
  }
  ASSERT_TRUE(m_fs.GetFileACL("/f", sAcl, m_err, m_sErr)) << S(m_sErr);
  EXPECT_NE(S(sAcl).find("user:1234:r--"), std::string::npos) << S(sAcl);
  // An empty text removes the list, and what is read back is empty again, as for a file that never
  // had one.
  ASSERT_TRUE(m_fs.SetFileACL("/f", "", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.GetFileACL("/f", sAcl, m_err, m_sErr));
  EXPECT_EQ(S(sAcl), "");

  // Default entries are what new items in a folder inherit. They are valid for folders only, which
  // the same text on the file "/f" shows below.
  const CStr sFolder =
      "default:user::rwx\ndefault:user:1234:r-x\ndefault:group::r-x\n"
      "default:mask::r-x\ndefault:other::---";
  ASSERT_TRUE(m_fs.SetFileACL("/d", sFolder, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.GetFileACL("/d", sAcl, m_err, m_sErr));
  EXPECT_NE(S(sAcl).find("default:user:1234:r-x"), std::string::npos) << S(sAcl);
  EXPECT_FALSE(m_fs.SetFileACL("/f", sFolder, m_err, m_sErr)) << "files have no default list";
  EXPECT_FALSE(m_fs.SetFileACL("/f", "nonsense", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("SetFileACL cannot acl_from_text: ", 0), 0u) << S(m_sErr);

  // A link would hand the call to its target: links have no list.
  ASSERT_TRUE(m_fs.GetFileACL("/link", sAcl, m_err, m_sErr));
  EXPECT_EQ(S(sAcl), "");
  // Reading the list of a link succeeds and gives an empty text, but setting one is refused, so
  // the caller learns that nothing was stored.
  EXPECT_FALSE(m_fs.SetFileACL("/link", sSet, m_err, m_sErr));
  EXPECT_FALSE(m_fs.GetFileACL("/none", sAcl, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound);
}

// ---------------------------------------------------------------------------
// Extended attributes

TEST_F(UnixFsMetaTest, ExtendedAttributesMatchTheMap) {
  Write("f", "x");
  // Serves as a probe for support and also leaves an attribute that is missing from the map set
  // below.
  if (lsetxattr(Root("f").c_str(), "user.old", "1", 1, 0) != 0) {
    GTEST_SKIP() << "no extended attributes here";
  }
  // Writing to the `trusted` namespace needs privilege. The result is kept so that the check at
  // the end runs only where the attribute exists.
  const bool bTrusted = lsetxattr(Root("f").c_str(), "trusted.keep", "k", 1, 0) == 0;
  CMapCStringAtoCTavBlob attrs;
  // The zero in the middle shows that values are handled by length: treated as C text, the three
  // bytes would end after the first.
  const char bin[] = {'a', 0, 'b'};
  attrs.SetAt("com.apple.FinderInfo", CTavBlob(bin, sizeof bin));
  // An empty value is not the same as a missing attribute; it has to come back as an entry of
  // length 0.
  attrs.SetAt("empty", CTavBlob());
  // The map replaces the whole set of user attributes: what it does not name is removed, so
  // `user.old` goes and two entries remain.
  ASSERT_TRUE(m_fs.SetExtendedAttrs("/f", attrs, m_err, m_sErr)) << S(m_sErr);
  CMapCStringAtoCTavBlob got;
  ASSERT_TRUE(m_fs.GetExtendedAttrs("/f", got, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(got.GetCount(), 2u) << "user.old was removed";
  ASSERT_NE(got.Lookup("com.apple.FinderInfo"), nullptr);
  EXPECT_TRUE(*got.Lookup("com.apple.FinderInfo") == CTavBlob(bin, sizeof bin));
  ASSERT_NE(got.Lookup("empty"), nullptr);
  EXPECT_EQ(got.Lookup("empty")->GetLength(), 0u);

  CMapCStringAtoCTavBlob none;
  ASSERT_TRUE(m_fs.SetExtendedAttrs("/f", none, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.GetExtendedAttrs("/f", got, m_err, m_sErr));
  // `got` still held two entries from the read before. A count of 0 therefore also shows that
  // GetExtendedAttrs drops the earlier content of the map.
  EXPECT_EQ(got.GetCount(), 0u);
  if (bTrusted) {
    char ch = 0;
    // lgetxattr returns the length of the value, so 1 means that the attribute is still there in
    // full.
    EXPECT_EQ(lgetxattr(Root("f").c_str(), "trusted.keep", &ch, 1), 1)
        << "other namespaces are left alone";
  }
  EXPECT_FALSE(m_fs.GetExtendedAttrs("/none", got, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound);
  EXPECT_EQ(S(m_sErr).rfind("cannot list attribute: ", 0), 0u) << S(m_sErr);
}

// ---------------------------------------------------------------------------
// Links

TEST_F(UnixFsMetaTest, LinksStayInsideTheRoot) {
  mkdir(Root("sub").c_str(), 0755);
  Write("x", "12345");
  // `sTarget` is a `std::string` because one target is built from the root's path at run time. A
  // null `pszStored` means that the target is expected back unchanged; otherwise it is the text
  // without its prefix.
  struct Case {
    const char* pszLabel;
    const char* pszLink;
    std::string sTarget;
    bool bOk;
    const char* pszStored;
  } cases[] = {
      {"relative, prefix stripped", "/sub/l1", "dirlink:../x", true, "../x"},
      {"junction prefix in any case", "/sub/l2", "JUNCTION:../x", true, "../x"},
      {"absolute inside", "/l3", Root("x"), true, nullptr},
      {"absolute outside", "/l4", "/etc/passwd", false, nullptr},
      {"relative climbing out", "/sub/l5", "../../outside", false, nullptr},
      {"climbing out and back is still out", "/l6", "../root/../outside/x", false, nullptr},
      {"empty", "/l7", "", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err;
    CStr sErr;
    ASSERT_EQ(m_fs.CreateLink(c.pszLink, c.sTarget.c_str(), err, sErr), c.bOk) << S(sErr);
    CStr sTarget;
    // Starts as true, so that the false expected below must have been written by the call.
    bool bDrill = true;
    if (!c.bOk) {
      EXPECT_EQ(err, TavTErr_AccessDenied);
      // `err` is checked first because this call overwrites it. Its failure shows that the refused
      // link was not made and then merely reported as an error.
      EXPECT_FALSE(m_fs.GetLinkInfo(c.pszLink, sTarget, bDrill, err, sErr)) << "not created";
      continue;
    }
    ASSERT_TRUE(m_fs.GetLinkInfo(c.pszLink, sTarget, bDrill, err, sErr)) << S(sErr);
    EXPECT_FALSE(bDrill);
    EXPECT_EQ(S(sTarget), c.pszStored != nullptr ? c.pszStored : c.sTarget);
    CFileInfo info;
    ASSERT_TRUE(m_fs.GetLinkTargetInfo(c.pszLink, info, err, sErr)) << S(sErr);
    EXPECT_TRUE(info.bIsFile);
    // Each accepted target leads to x with its 5 bytes, so the stored text resolves from the
    // folder the link is in.
    EXPECT_EQ(info.size, 5);
  }
}

// A target is checked as the kernel resolves it: a ".." after a link in
// the target climbs from where that link leads, so the text alone cannot
// tell whether it stays inside.
TEST_F(UnixFsMetaTest, LinkTargetsAreResolvedThroughTheTree) {
  for (const char* psz : {"a", "a/b", "a/b/c"}) mkdir(Root(psz).c_str(), 0755);
  m_dir.Write("outside/secret", "secret");
  Write("x", "x");
  // Three steps up from a/b/c arrive exactly at the root, which still counts as inside. One more
  // step leaves it, and the cases below use that.
  ASSERT_TRUE(m_fs.CreateLink("/a/b/c/up3", "../../..", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.CreateLink("/abs", Root("a/b").c_str(), m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.CreateLink("/in_rel", "a/b", m_err, m_sErr)) << S(m_sErr);
  // Made behind the file system's back: a link that leads out.
  ASSERT_EQ(symlink("../outside", Root("out").c_str()), 0);
  // A loop of links leads nowhere, like a missing item.
  ASSERT_TRUE(m_fs.CreateLink("/loop", "loop", m_err, m_sErr)) << S(m_sErr);
  // Read as text, "a/b/c/up3/.." would be a/b/c and harmless, but up3 leads to the root, so ".."
  // goes above it and l1 and l2 are refused. The reverse is l4: "abs/../../x" looks as if it
  // climbed out, but abs leads to a/b, two steps up reach the root, and x is found inside. l5
  // climbs one step further and is refused.
  struct Case {
    const char* pszLink;
    const char* pszTarget;
    bool bOk;
  } cases[] = {
      {"/l1", "a/b/c/up3/../outside/secret", false},
      {"/l2", "a/b/c/up3/..", false},
      {"/l3", "a/b/c/up3/x", true},
      {"/l4", "abs/../../x", true},
      {"/l5", "abs/../../../x", false},
      {"/l6", "out", false},
      {"/l7", "out/..", false},
      {"/l8", "missing/../x", false},  // the name may become a link later
      {"/l9", "missing/../../x", false},
      {"/a/b/l10", "../../x", true},
      {"/a/b/l11", "../../../x", false},
      {"/in_rel/l12", "../../x", true},
      {"/in_rel/l13", "../../../outside", false},
      {"/l14", "x/../../outside", false},
      {"/l15", "loop", true},
      {"/l16", "loop/../x", false},  // a loop is as good as missing
      {"/l17", "loop/../../outside", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pszLink) + " -> " + c.pszTarget);
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(m_fs.CreateLink(c.pszLink, c.pszTarget, err, sErr), c.bOk) << S(sErr);
    struct stat st;
    // The result is checked on the disk with lstat, which finds the link even when its target is a
    // loop. `pszLink` starts with "/", so no separator is added.
    const bool bMade = lstat((m_sRoot + c.pszLink).c_str(), &st) == 0;
    EXPECT_EQ(bMade, c.bOk);
    if (!c.bOk) {
      EXPECT_EQ(err, TavTErr_AccessDenied) << S(sErr);
    }
  }
  // Opening the links makes the kernel resolve them, which confirms that the accepted targets lead
  // to x.
  EXPECT_EQ(m_dir.Read("root/a/b/l10"), "x");
  EXPECT_EQ(m_dir.Read("root/a/b/l12"), "x") << "made in the folder the link leads to";

  // The real path of an item never lies outside the root either.
  CStr sReal;
  ASSERT_TRUE(m_fs.GetRealPath("/a/b/c/up3", sReal, m_err, m_sErr)) << S(m_sErr);
  // The temporary folder's own path may run through links, so the expected text is resolved too.
  // realpath allocates the result, which has to be freed.
  char* pszRoot = realpath(m_sRoot.c_str(), nullptr);
  EXPECT_EQ(S(sReal), pszRoot);
  free(pszRoot);
  for (const char* psz : {"/out", "/out/secret", "/a/b/c/up3/../outside"}) {
    SCOPED_TRACE(psz);
    EXPECT_FALSE(m_fs.GetRealPath(psz, sReal, m_err, m_sErr));
    EXPECT_EQ(m_err, TavTErr_AccessDenied) << S(m_sErr);
  }
}

TEST_F(UnixFsMetaTest, LinkTargetsOutsideTheRootAreNotDescribed) {
  m_dir.Write("outside/secret", "secret");
  symlink(m_dir.File("outside/secret").c_str(), Root("out").c_str());
  mkdir(Root("d").c_str(), 0755);
  symlink("d", Root("dl").c_str());
  CFileInfo info;
  EXPECT_FALSE(m_fs.GetLinkTargetInfo("/out", info, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_AccessDenied) << S(m_sErr);
  // After the refusal `info` must not carry the target's size: the secret has 6 bytes, and -1
  // shows that nothing was filled in.
  EXPECT_EQ(info.size, -1);
  ASSERT_TRUE(m_fs.GetLinkTargetInfo("/dl", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(info.bIsFolder);
  // The folder was made with 0755, yet the attributes are 0: for a target, the kind is reported
  // but not its mode.
  EXPECT_EQ(info.dwBitAttrs, 0u);
}

// ---------------------------------------------------------------------------
// Monitoring

TEST_F(UnixFsMetaTest, MonitoringReportsFileSystemPaths) {
  mkdir(Root("watch").c_str(), 0755);
  // Given with a trailing slash, while the change below is expected as "/watch/new.txt" with a
  // single one.
  ASSERT_TRUE(m_fs.StartMonitoring("/watch/", m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m_fs.IsMonitoring());
  // One object monitors one folder at a time. The refused second start leaves the first running,
  // since the change made afterwards is still reported.
  EXPECT_FALSE(m_fs.StartMonitoring("/watch", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "UnixFileSys::StartMonitoring: Already Monitoring");
  Write("watch/new.txt", "x");
  // The monitor reports on its own thread: wait for the change, bounded.
  bool bSeen = false;
  // The steady clock does not jump when the system time is set, so the wait stays at 10 seconds at
  // most.
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!bSeen && std::chrono::steady_clock::now() < tEnd) {
    TAV::CTavList<CFsItemChange> changes;
    // The call succeeds also when nothing has arrived yet, so an empty list means ask again and a
    // false return is a real error.
    ASSERT_TRUE(m_fs.GetChangedItems(changes, m_err, m_sErr)) << S(m_sErr);
    for (__POSITION* pos = changes.GetHeadPosition(); pos != nullptr;) {
      // One new file can cause several changes, so the loop looks for the path and does not count
      // entries.
      if (S(changes.GetNext(pos).m_sPath) == "/watch/new.txt") bSeen = true;
    }
    std::this_thread::yield();
  }
  EXPECT_TRUE(bSeen);
  ASSERT_TRUE(m_fs.StopMonitoring(m_err, m_sErr));
  EXPECT_FALSE(m_fs.IsMonitoring());
  ASSERT_TRUE(m_fs.StartMonitoring("/watch", m_err, m_sErr)) << "restarts after a stop";
  ASSERT_TRUE(m_fs.StopMonitoring(m_err, m_sErr));

  symlink(m_dir.File("outside").c_str(), Root("out").c_str());
  // The link itself is inside the root, but the folder it leads to is not, and watching it would
  // report what happens outside.
  EXPECT_FALSE(m_fs.StartMonitoring("/out", m_err, m_sErr)) << "a link out of the root";
  EXPECT_EQ(m_err, TavTErr_AccessDenied) << S(m_sErr);
}

// No item "/x" exists in the root, so the successes below show that these calls do not depend on
// the item they are given.
TEST_F(UnixFsMetaTest, TrivialOperations) {
  CStr sOut;
  EXPECT_TRUE(m_fs.PostCopyFolderOperations("/", 0, sOut, m_err, m_sErr));
  EXPECT_TRUE(m_fs.PostCopyFileOperations("/x", 0, sOut, m_err, m_sErr));
  // Starts at 7, so that the 0 expected below must have been written by the call.
  uint64_t nId = 7;
  EXPECT_TRUE(m_fs.GetFileIdentifier("/x", nId, m_err, m_sErr));
  EXPECT_EQ(nId, 0u);
  CFileInfo info;
  EXPECT_FALSE(QzCopyFileLocalToLocal(&m_fs, "/a", &m_fs, "/b", info, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(S(m_sErr), "QzCopyFileLocalToLocal not implemented in MacOS/UNIX");
}

}  // namespace
