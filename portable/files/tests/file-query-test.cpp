// file-query-test.cpp: item queries over real files, folders, links and
// special items, attributes and times round-trips, and the writability
// repair.
#include "portable/files/tav-file-query.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "portable/core/tav-string-util.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

// Real items of each kind are built in a temporary folder, and what the query functions say about
// them is compared with known values or with the kernel's own answer from stat and the inode
// flags. The read-only attribute is the kernel's immutable flag, so the tests that need it first
// probe whether it can be set and skip otherwise. Since an immutable item cannot be deleted, the
// fixture clears that flag after each test, before its folder goes away. One test also installs a
// process-wide query for the temporary folder and takes it out again at its end.
CStr S(const std::string& s) { return CStr(s.c_str()); }

// The lambda that reads this captures nothing, so the path has to live outside the test function.
std::string g_sRememberedTemp;  // what the installed temporary-folder query answers

// The item's FS_* flags straight from the kernel; -1 when it has none.
int KernelFlags(const std::string& sPath) {
  // Without O_NONBLOCK, opening a FIFO for reading would wait until some writer opens it.
  int fd = open(sPath.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return -1;
  int nFlags = 0;
  int rc = ioctl(fd, FS_IOC_GETFLAGS, &nFlags);
  close(fd);
  return rc == 0 ? nFlags : -1;
}

bool SetKernelFlags(const std::string& sPath, int nFlags) {
  // Read access is enough to change flags, and an immutable file could not be opened for writing
  // at all.
  int fd = open(sPath.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  // The call replaces the whole set of flags, so callers read the old value first and change a
  // single bit in it.
  int rc = ioctl(fd, FS_IOC_SETFLAGS, &nFlags);
  close(fd);
  return rc == 0;
}

// Whether this process may set the immutable flag in `dir` (root on a file
// system with flags).
bool CanUseImmutable(const CTempDir& dir) {
  // Only a real attempt gives the answer, since it depends on both the rights of the process and
  // the file system.
  std::string sProbe = dir.File("probe");
  dir.Write("probe", "");
  int nFlags = KernelFlags(sProbe);
  bool bOk = nFlags >= 0 && SetKernelFlags(sProbe, nFlags | FS_IMMUTABLE_FL);
  // The flag must be off again before the unlink, because not even root can delete an immutable
  // file.
  if (bOk) SetKernelFlags(sProbe, nFlags);
  unlink(sProbe.c_str());
  return bOk;
}

bool IsImmutable(const std::string& sPath) {
  int nFlags = KernelFlags(sPath);
  // The test for -1 comes first because -1 has all bits set, and a missing item would otherwise
  // count as immutable.
  return nFlags >= 0 && (nFlags & FS_IMMUTABLE_FL) != 0;
}

// A failed ASSERT only leaves this function, so the caller wraps the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void MakeSocket(const std::string& sPath) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The size must be strictly smaller, since the copy below includes the terminating zero: with
  // room for 108 bytes, a path may have 107.
  ASSERT_LT(sPath.size(), sizeof addr.sun_path);
  memcpy(addr.sun_path, sPath.c_str(), sPath.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The name made by bind stays in the file system after the close, and that item is what the
  // tests look at.
  close(fd);
}

class FileQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The five bytes are the size expected later for the file itself and for the target of
    // link-file.
    dir.Write("file", "12345");
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
    // The link texts are relative, so they resolve inside the temporary folder, and LinkTargetText
    // can compare the text without knowing that folder's path.
    ASSERT_EQ(symlink("file", dir.File("link-file").c_str()), 0);
    ASSERT_EQ(symlink("folder", dir.File("link-folder").c_str()), 0);
    ASSERT_EQ(symlink("missing", dir.File("link-dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
    ASSERT_NO_FATAL_FAILURE(MakeSocket(dir.File("socket")));
  }
  // A test that stops half-way may leave an item immutable, which the
  // temporary folder could not remove.
  void TearDown() override {
    // Items a test never made give -1 and are passed over. Only the immutable bit is cleared; the
    // other flags stay as they were.
    for (const char* psz : {"file", "folder", "folder/inner"}) {
      int nFlags = KernelFlags(dir.File(psz));
      if (nFlags >= 0 && (nFlags & FS_IMMUTABLE_FL)) {
        SetKernelFlags(dir.File(psz), nFlags & ~FS_IMMUTABLE_FL);
      }
    }
  }

  // Members are destroyed after TearDown has run, so the flags are cleared before the folder is
  // removed.
  CTempDir dir;
};

// ---------------------------------------------------------------------------
// Kinds

struct KindCase {
  const char* pszName;  // in the temporary folder, or an absolute path
  // These are independent answers, not one choice: a FIFO, a socket or a device is reported as a
  // link and as special at once.
  bool bFile, bFileOrLink, bFolder, bLink, bSpecial;
  int64_t nSize;
};

TEST_F(FileQueryTest, KindsOfEveryItemType) {
  const KindCase kCases[] = {
      {"file", true, true, false, false, false, 5},
      {"folder", false, false, true, false, false, 0},
      // A link is never a file or a folder here, whatever its target.
      {"link-file", false, true, false, true, false, 0},
      {"link-folder", false, true, false, true, false, 0},
      {"link-dangling", false, true, false, true, false, 0},
      {"fifo", false, true, false, true, true, 0},
      {"socket", false, true, false, true, true, 0},
      {"/dev/null", false, true, false, true, true, 0},
  };
  for (const KindCase& c : kCases) {
    SCOPED_TRACE(c.pszName);
    // A leading slash marks a path to be used as it stands, which is how the table reaches a
    // device without creating one.
    CStr sPath = c.pszName[0] == '/' ? CStr(c.pszName) : S(dir.File(c.pszName));
    EXPECT_TRUE(TavDoesItemExist(sPath));
    EXPECT_EQ(TavIsFile(sPath), c.bFile);
    EXPECT_EQ(TavIsFileOrLink(sPath), c.bFileOrLink);
    EXPECT_EQ(TavIsFolder(sPath), c.bFolder);
    EXPECT_EQ(TavIsLink(sPath), c.bLink);
    CFileInfo fi;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavGetFileInfo(sPath, fi, err, sErr)) << sErr.GetRawString();
    // Only regular files report a size. lstat would give 4 for link-file, the length of its text
    // "file", but 0 is expected.
    EXPECT_EQ(fi.size, c.nSize);
    EXPECT_EQ((fi.dwBitAttrs & QzAttr_Special) != 0, c.bSpecial);
    EXPECT_NE(fi.dwBitAttrs & QzAttr_UnixBits, 0u);
    // The query by path leaves the name empty; the caller already knows it.
    EXPECT_TRUE(fi.sNameA.IsEmpty());
  }
}

TEST_F(FileQueryTest, EmptyPathIsTheRootFolder) {
  EXPECT_TRUE(TavDoesItemExist(CStr()));
  EXPECT_TRUE(TavIsFolder(CStr()));
}

TEST_F(FileQueryTest, MissingItemsAreNotFound) {
  // The second path goes through a regular file, for which the system reports "not a directory"
  // rather than "no such file"; both must end up as NotFound.
  const std::string kPaths[] = {dir.File("missing"), dir.File("file") + "/below"};
  for (const std::string& s : kPaths) {
    SCOPED_TRACE(s);
    CFileInfo fi;
    // The old name shows whether a failed query empties the record instead of leaving stale data
    // in it.
    fi.sNameA = "stale";
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(TavGetFileInfo(S(s), fi, err, sErr));
    EXPECT_EQ(err, TavTerr_NotFound);
    EXPECT_TRUE(StrLeftEq(sErr, "cannot get file info: ")) << sErr.GetRawString();
    EXPECT_TRUE(fi.IsEmpty());
    EXPECT_FALSE(TavDoesItemExist(S(s)));
    EXPECT_FALSE(TavIsFolder(S(s)));
  }
}

TEST_F(FileQueryTest, ModeOwnerAndTimesAreRecorded) {
  std::string sFile = dir.File("file");
  ASSERT_EQ(chmod(sFile.c_str(), 0640), 0);
  CFileInfo fi;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavGetFileInfo(S(sFile), fi, err, sErr));
  // The low twelve bits hold the Unix mode, the set-id and sticky bits included: 0xFFF is 07777.
  EXPECT_EQ(fi.dwBitAttrs & 0xFFF, 0640u);
  // The system mark needs both owner and group to be root, and a new file takes both from the
  // process.
  bool bRootOwned = geteuid() == 0 && getegid() == 0;
  EXPECT_EQ((fi.dwBitAttrs & QzAttr_System) != 0, bRootOwned);
  if (geteuid() == 0) {
    // Only root may give a file away, so this half runs only as root; with user and group 1 the
    // mark has to disappear.
    ASSERT_EQ(chown(sFile.c_str(), 1, 1), 0);
    ASSERT_TRUE(TavGetFileInfo(S(sFile), fi, err, sErr));
    EXPECT_EQ(fi.dwBitAttrs & QzAttr_System, 0u);
  }
}

TEST_F(FileQueryTest, TempFoldersThemselvesAreMarked) {
  // The query reads this variable when it is called, so the path is set before any item is asked
  // about.
  g_sRememberedTemp = dir.Path();
  TavSetCurrentTempFolderQuery([]() { return S(g_sRememberedTemp); });
  struct Case {
    // The first two paths are marked without help from the query, the third because the query
    // names it. The last two lie directly inside a marked folder and stay unmarked: the mark is
    // not inherited.
    std::string sPath;
    bool bTemp;
  } kCases[] = {
      {"/tmp", true},
      {"/var/tmp", true},
      {dir.Path(), true},
      {dir.File("folder"), false},
      {dir.File("file"), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sPath);
    CFileInfo fi;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavGetFileInfo(S(c.sPath), fi, err, sErr));
    EXPECT_EQ((fi.dwBitAttrs & QzAttr_Temp) != 0, c.bTemp);
  }
  // Without this, later tests would be answered with the path of a folder that has been deleted.
  TavSetCurrentTempFolderQuery(nullptr);
}

TEST(FileQueryName, DisregardedNames) {
  // Some names must match exactly, such as RECYCLER, lost+found and @eaDir, while others are also
  // accepted in lower case. Only the part after the last slash counts, so "/a/RECYCLER/" has an
  // empty name and is not disregarded.
  struct Case {
    const char* pszPath;
    bool bDisregard;
  } kCases[] = {
      {"/a/RECYCLER", true},    {"/a/recycler", false},  {"/a/$RECYCLE.BIN", true},
      {"/a/.trashes", true},    {"lost+found", true},    {"/a/Lost+Found", false},
      {"/a/@eaDir", true},      {"/a/@EADIR", false},    {"/a/system volume information", true},
      {"/a/RECYCLER/x", false}, {"/a/RECYCLER/", false}, {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszPath);
    CFileInfo fi;
    // The decision uses the path's text alone; none of these items has to exist.
    TavProcessFileInfoBasedOnName(CStr(c.pszPath), fi);
    EXPECT_EQ((fi.dwBitAttrs & QzAttr_Disregard) != 0, c.bDisregard);
  }
}

// ---------------------------------------------------------------------------
// Attributes

TEST_F(FileQueryTest, PermissionsRoundTrip) {
  // The rows run on the same file one after another. The third starts from mode 04755, so its 0644
  // also shows that the set-user-id bit is dropped.
  struct Case {
    uint32_t dwAttrs;
    uint32_t nMode;
  } kCases[] = {
      {QzAttr_UnixBits | 0600, 0600},
      {QzAttr_UnixBits | 04755, 04755},
      {0, 0644},               // no Unix bits: the default for files
      {QzAttr_Exec755, 0755},  // no Unix bits, executable
  };
  std::string sFile = dir.File("file");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.nMode);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(TavSetFileAttributes(S(sFile), c.dwAttrs, err, sErr)) << sErr.GetRawString();
    CFileInfo fi;
    ASSERT_TRUE(TavGetFileInfo(S(sFile), fi, err, sErr));
    EXPECT_EQ(fi.dwBitAttrs & 0xFFF, c.nMode);
  }
}

TEST_F(FileQueryTest, SettingAttributesOnALinkLeavesItsTargetAlone) {
  std::string sFile = dir.File("file");
  // The starting mode differs from the 0777 asked for below, so a change that went through the
  // link would show.
  ASSERT_EQ(chmod(sFile.c_str(), 0640), 0);
  TavTermErr err;
  CStr sErr;
  // chmod follows links on Linux, so the call has to notice the link itself; it reports success
  // without touching the target.
  EXPECT_TRUE(TavSetFileAttributes(S(dir.File("link-file")),
                                   QzAttr_UnixBits | QzAttr_ReadOnly | 0777, err, sErr));
  struct stat st;
  ASSERT_EQ(stat(sFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(IsImmutable(sFile));
}

TEST_F(FileQueryTest, SettingAttributesOnAMissingItemFails) {
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(TavSetFileAttributes(S(dir.File("missing")), QzAttr_UnixBits | 0644, err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound);
}

TEST_F(FileQueryTest, ReadOnlyIsTheImmutableFlagAndOtherFlagsStay) {
  if (!CanUseImmutable(dir)) GTEST_SKIP() << "no immutable flag here (needs root and flags)";
  std::string sFile = dir.File("file");
  int nBefore = KernelFlags(sFile);
  // A second, unrelated flag is set beforehand, to catch a setter that writes the whole set of
  // flags instead of one bit.
  ASSERT_TRUE(SetKernelFlags(sFile, nBefore | FS_NODUMP_FL));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavSetFileAttributes(S(sFile), QzAttr_UnixBits | QzAttr_ReadOnly | 0644, err, sErr))
      << sErr.GetRawString();
  EXPECT_TRUE(IsImmutable(sFile));
  CFileInfo fi;
  ASSERT_TRUE(TavGetFileInfo(S(sFile), fi, err, sErr));
  EXPECT_NE(fi.dwBitAttrs & QzAttr_ReadOnly, 0u);

  // New permissions for an item that stays read-only.
  ASSERT_TRUE(TavSetFileAttributes(S(sFile), QzAttr_UnixBits | QzAttr_ReadOnly | 0600, err, sErr))
      << sErr.GetRawString();
  // The kernel refuses a mode change on an immutable file, so the flag must be lifted for the
  // change and put back afterwards.
  EXPECT_TRUE(IsImmutable(sFile));
  ASSERT_TRUE(TavGetFileInfo(S(sFile), fi, err, sErr));
  EXPECT_EQ(fi.dwBitAttrs & 0xFFF, 0600u);

  ASSERT_TRUE(TavSetFileAttributes(S(sFile), QzAttr_UnixBits | 0644, err, sErr))
      << sErr.GetRawString();
  EXPECT_FALSE(IsImmutable(sFile));
  EXPECT_NE(KernelFlags(sFile) & FS_NODUMP_FL, 0);
  ASSERT_TRUE(TavGetFileInfo(S(sFile), fi, err, sErr));
  EXPECT_EQ(fi.dwBitAttrs & QzAttr_ReadOnly, 0u);
}

TEST_F(FileQueryTest, RemoveReadonlyAndMakeWritable) {
  // The same missing path is a success or a failure depending only on bMustExist.
  struct Case {
    const char* pszLabel;
    std::string sPath;
    bool bMustExist;
    bool bOk;
  } kCases[] = {
      {"missing, may be missing", dir.File("missing"), false, true},
      {"missing, must exist", dir.File("missing"), true, false},
      {"existing", dir.File("file"), true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    TavTermErr err;
    CStr sErr;
    EXPECT_EQ(QzRemoveReadonly(S(c.sPath), c.bMustExist, err, sErr), c.bOk);
    if (!c.bOk) {
      EXPECT_EQ(err, TavTerr_NotFound);
    }
  }

  TavTermErr err;
  CStr sErr;
  // A file that does not exist yet is fine as long as its folder does; the next call fails because
  // the folder is missing too.
  EXPECT_TRUE(QzMakeWritable(S(dir.File("missing")), err, sErr));
  EXPECT_FALSE(QzMakeWritable(S(dir.File("no-folder/missing")), err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound);
  // The text is built from the outside in: the outer step, the inner step, then the system's
  // message with its number, 2 for ENOENT.
  EXPECT_STREQ(sErr,
               "making file writable: cannot get file info: No such file or directory "
               "(error 2)");
}

TEST_F(FileQueryTest, MakeWritableClearsTheItemAndItsFolder) {
  if (!CanUseImmutable(dir)) GTEST_SKIP() << "no immutable flag here (needs root and flags)";
  std::string sFolder = dir.File("folder");
  std::string sFile = sFolder + "/inner";
  // The inner file has to be written before its folder becomes immutable, since no entry can be
  // added afterwards.
  dir.Write("folder/inner", "x");
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavSetFileAttributes(S(sFile), QzAttr_UnixBits | QzAttr_ReadOnly | 0644, err, sErr));
  ASSERT_TRUE(
      TavSetFileAttributes(S(sFolder), QzAttr_UnixBits | QzAttr_ReadOnly | 0755, err, sErr));
  // Both flags must really be on here, or the checks after the repair would pass without any
  // repair.
  ASSERT_TRUE(IsImmutable(sFile) && IsImmutable(sFolder));
  // The folder has to be cleared too: creating, renaming or deleting a file changes its folder,
  // which the kernel refuses while that folder is immutable.
  EXPECT_TRUE(QzMakeWritable(S(sFile), err, sErr)) << sErr.GetRawString();
  EXPECT_FALSE(IsImmutable(sFile));
  EXPECT_FALSE(IsImmutable(sFolder));
}

// ---------------------------------------------------------------------------
// Times

TEST_F(FileQueryTest, ModificationTimeRoundTrip) {
  CStr sFile = S(dir.File("file"));
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavSetFileModTime(sFile, CTime(1000000000), err, sErr)) << sErr.GetRawString();
  // The odd starting value shows that the call really stores a time.
  uint32_t tMod = 7;
  ASSERT_TRUE(TavGetFileModTime(sFile, tMod, err, sErr));
  EXPECT_EQ(tMod, 1000000000u);

  // Only the third time counts; a null one changes nothing.
  ASSERT_TRUE(TavSetFileTimes(sFile, CTime(5), CTime(6), CTime(), err, sErr));
  ASSERT_TRUE(TavGetFileModTime(sFile, tMod, err, sErr));
  EXPECT_EQ(tMod, 1000000000u);
  ASSERT_TRUE(TavSetFileTimes(sFile, CTime(5), CTime(6), CTime(1234567890), err, sErr));
  ASSERT_TRUE(TavGetFileModTime(sFile, tMod, err, sErr));
  EXPECT_EQ(tMod, 1234567890u);
}

TEST_F(FileQueryTest, CreationTimeIsNotTheModificationTime) {
  time_t tStart = time(nullptr);
  dir.Write("new", "x");
  CStr sFile = S(dir.File("new"));
  TavTermErr err;
  CStr sErr;
  // The modification time goes far into the past, so a creation time merely copied from it would
  // fall well below tStart.
  ASSERT_TRUE(TavSetFileModTime(sFile, CTime(1000000000), err, sErr));
  CFileInfo fi;
  ASSERT_TRUE(TavGetFileInfo(sFile, fi, err, sErr));
  EXPECT_EQ(fi.tMod_s, 1000000000u);
  // Birth time, or the status change of the time change: both are now.
  EXPECT_GE(static_cast<time_t>(fi.tCre_s), tStart - 2);
}

TEST_F(FileQueryTest, TimeFailuresAreGeneralFailures) {
  CStr sMissing = S(dir.File("missing"));
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(TavSetFileModTime(sMissing, CTime(1000), err, sErr));
  // Setting the time of a missing file gives the general failure, while reading it below gives
  // NotFound, so callers cannot tell a missing file from the kind of error when setting.
  EXPECT_EQ(err, TavTErr_Failure);
  CStr sWant;
  sWant.Format("cannot set mod time of file %s: No such file or directory (error 2)",
               sMissing.GetRawString());
  EXPECT_STREQ(sErr, sWant);
  uint32_t tMod = 7;
  EXPECT_FALSE(TavGetFileModTime(sMissing, tMod, err, sErr));
  // tMod was 7 before the call, so a failed read stores 0 and does not keep the caller's value.
  EXPECT_EQ(tMod, 0u);
  EXPECT_EQ(err, TavTerr_NotFound);
}

// ---------------------------------------------------------------------------
// Following links on purpose

TEST_F(FileQueryTest, LinkTargets) {
  // eErr is compared only in rows that fail, and the kinds and the size only in rows that succeed;
  // the -1 sizes are never looked at. The FIFO exists but is neither file nor folder, hence a
  // general failure and not NotFound.
  struct Case {
    const char* pszName;
    bool bOk;
    TavErrType eErr;
    bool bFile, bFolder;
    int64_t nSize;
  } kCases[] = {
      {"link-file", true, TavTErr_None, true, false, 5},
      {"link-folder", true, TavTErr_None, false, true, 0},
      {"file", true, TavTErr_None, true, false, 5},
      {"link-dangling", false, TavTerr_NotFound, false, false, -1},
      {"fifo", false, TavTErr_Failure, false, false, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszName);
    CFileInfo fi;
    TavTermErr err;
    CStr sErr;
    ASSERT_EQ(TavGetLinkTargetInfo(S(dir.File(c.pszName)), fi, err, sErr), c.bOk);
    if (!c.bOk) {
      EXPECT_EQ(err, c.eErr);
      continue;
    }
    EXPECT_EQ(fi.IsFileOrLinkToFile(), c.bFile);
    EXPECT_EQ(fi.IsFolderOrLinkToFolder(), c.bFolder);
    EXPECT_EQ(fi.size, c.nSize);
    EXPECT_EQ(fi.tCre_s, fi.tMod_s);
  }
}

TEST_F(FileQueryTest, LinkTargetText) {
  // All three start as true, so the check below shows that the call writes each of them.
  bool b1 = true, b2 = true, b3 = true;
  CStr sTarget;
  TavTermErr err;
  CStr sErr;
  // Reading a link's text does not need its target, so a dangling link succeeds here, while
  // TavGetLinkTargetInfo fails for it.
  ASSERT_TRUE(TavGetLinkTarget(S(dir.File("link-dangling")), b1, sTarget, b2, b3, err, sErr));
  EXPECT_STREQ(sTarget, "missing");
  EXPECT_FALSE(b1 || b2 || b3);

  EXPECT_FALSE(TavGetLinkTarget(S(dir.File("file")), b1, sTarget, b2, b3, err, sErr));
  // sTarget still held "missing" from the call before, so this shows that a failure clears it.
  EXPECT_TRUE(sTarget.IsEmpty());
  EXPECT_EQ(err, TavTErr_Failure);  // EINVAL: not a link
  EXPECT_FALSE(TavGetLinkTarget(S(dir.File("missing")), b1, sTarget, b2, b3, err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound);
}

}  // namespace
