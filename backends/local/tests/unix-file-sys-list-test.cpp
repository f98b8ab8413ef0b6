// unix-file-sys-list-test.cpp: listing, information, free space, the
// namespace operations and the whole-file transfers of `UnixFileSys`, and
// their containment in the root folder.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "backends/local/unix-file-sys.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Building from pointer and length keeps any bytes after an embedded zero, and a `std::string`
// lets the test macros print the text when a comparison fails.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Sets or clears the immutable flag; false where the file system or the
// process cannot.
bool SetImmutable(const std::string& sPath, bool bOn) {
  // The ioctls need a descriptor, not a path. Without O_NONBLOCK, opening a FIFO for reading would
  // wait for a writer.
  int fd = open(sPath.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int nFlags = 0;
  // The current flags are read first so that changing one bit keeps the others. If the read fails,
  // the `&&` below skips the write, which would otherwise store flags that do not come from the
  // file.
  bool bOk = ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0;
  nFlags = bOn ? (nFlags | FS_IMMUTABLE_FL) : (nFlags & ~FS_IMMUTABLE_FL);
  bOk = bOk && ioctl(fd, FS_IOC_SETFLAGS, &nFlags) == 0;
  close(fd);
  return bOk;
}

// Fixture with two sibling folders in one temporary folder: `root`, which `m_fs` is connected to,
// and `outside`, which it must not reach. Being siblings, they are one ".." apart, so a path that
// climbs out of the root would find a real item. Paths given to `m_fs` start at the root ("/a"),
// while `Root("a")` is the same item's path on the machine, used to prepare and check things
// without the class under test.
class UnixFsListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `RefusalsRepairOnceOrElevate` changes this process-wide flag. TearDown puts the saved value
    // back even when a test ends early by a failed ASSERT or a skip.
    m_bServer = g_bIsServer;
    mkdir(m_dir.File("root").c_str(), 0755);
    mkdir(m_dir.File("outside").c_str(), 0755);
    m_dir.Write("outside/secret", "secret");
    m_sRoot = m_dir.File("root");
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on `m_fs`
    // being connected.
    ASSERT_TRUE(Connect(m_fs, "file://" + m_sRoot));
  }
  void TearDown() override { g_bIsServer = m_bServer; }

  // Takes the object as a parameter so that a test can connect a second `UnixFileSys` to another
  // URL. The error goes to the shared `m_err` and `m_sErr`.
  bool Connect(UnixFileSys& fs, const std::string& sUrl) {
    QzFolderCoords coords;
    coords.conn.m_sUrlA = sUrl.c_str();
    return fs.ConnectFS(coords, nullptr, m_err, m_sErr);
  }
  std::string Root(const std::string& sName) const { return m_sRoot + "/" + sName; }
  void Write(const std::string& sName, const std::string& sData) {
    m_dir.Write("root/" + sName, sData);
  }

  zemo::test::CTempDir m_dir;
  std::string m_sRoot;
  UnixFileSys m_fs;
  TavTermErr m_err;
  CStr m_sErr;
  bool m_bServer = false;
};

// Follows the page tokens through a folder larger than two pages. 5000 entries are read at 2048 a
// page, which makes 2048 + 2048 + 904: three pages, of which the first two hand out a token. Of
// the 5000, ".", ".." and the temporary name are left out, so 4997 names remain.
TEST_F(UnixFsListTest, PagesCountSkippedEntriesAndEndWithoutToken) {
  mkdir(Root("big").c_str(), 0755);
  for (int i = 0; i < 4996; i++) Write("big/f" + std::to_string(i), "");
  // "._f0" is an ordinary file (rsync's temporary names look so) and is
  // listed; the system's own temporary name of an operation in progress
  // is not. With "." and "..": 5000 entries read.
  Write("big/._f0", "an ordinary file");
  Write("big/f1._qztmp", "");
  std::set<std::string> names;
  CStr sToken;
  int nPages = 0, nWithToken = 0;
  // The first call passes an empty token, each later one the token of the page before, and an
  // empty token ends the listing. The limit of 10 pages turns a token that never runs out into a
  // failed count instead of an endless loop.
  do {
    // A new list for each call, so that the count below measures this page alone.
    TAV::CTavList<CFileInfo> page;
    CStr sNext;
    ASSERT_TRUE(m_fs.ListDirPaged("/big", false, 2048, sToken, page, sNext, m_err, m_sErr))
        << S(m_sErr);
    EXPECT_LE(page.GetCount(), 2048u);
    for (__POSITION* pos = page.GetHeadPosition(); pos != nullptr;) {
      // The set gathers distinct names over all pages, so an entry lost between two pages shows as
      // a size below 4997.
      names.insert(S(page.GetNext(pos).sNameA));
    }
    nPages++;
    if (!sNext.IsEmpty()) nWithToken++;
    sToken = sNext;
  } while (!sToken.IsEmpty() && nPages < 10);
  EXPECT_EQ(nPages, 3);
  EXPECT_EQ(nWithToken, 2);
  EXPECT_EQ(names.size(), 4997u);
  EXPECT_EQ(names.count("._f0"), 1u);
  EXPECT_EQ(names.count("f1._qztmp") + names.count(".") + names.count(".."), 0u);
}

TEST_F(UnixFsListTest, BadRequestsAndTokens) {
  mkdir(Root("a").c_str(), 0755);
  mkdir(Root("b").c_str(), 0755);
  for (int i = 0; i < 5; i++) Write("a/x" + std::to_string(i), "");
  TAV::CTavList<CFileInfo> page;
  CStr sToken, sNext;
  // The requests refused for their arguments come first, while no listing is open. The texts are
  // compared in full because they are fixed and name no path.
  EXPECT_FALSE(m_fs.ListDirPaged("/a", true, 10, CStr(), page, sNext, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(S(m_sErr), "UnixFileSys::ListDirPaged cannot do Recursive");
  EXPECT_FALSE(m_fs.ListDirPaged("/a", false, 0, CStr(), page, sNext, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "UnixFileSys::ListDirPaged: bad page size (0)");
  TAV::CTavList<CFileInfo> all;
  EXPECT_FALSE(m_fs.ListDir("/a", true, all, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);

  // Two of the five files fit the page, so the listing stays open and a token comes back for the
  // steps below. `rfind(x, 0) == 0` tests for a prefix: the search may match at position 0 and
  // nowhere else.
  ASSERT_TRUE(m_fs.ListDirPaged("/a", false, 2, CStr(), page, sToken, m_err, m_sErr));
  ASSERT_EQ(S(sToken).rfind("|", 0), 0u) << S(sToken);
  // A token belongs to the folder it was issued for. Here the one from "/a" is presented with
  // "/b", which is refused although both folders exist.
  EXPECT_FALSE(m_fs.ListDirPaged("/b", false, 2, sToken, page, sNext, m_err, m_sErr));
  EXPECT_EQ(m_err, static_cast<TavErrType>(23));
  EXPECT_EQ(S(m_sErr).rfind("bad page token: path changed:", 0), 0u) << S(m_sErr);
  // After the failure the listing state is gone: the same token now fails
  // for lack of an open listing, also with kind 23.
  EXPECT_FALSE(m_fs.ListDirPaged("/a", false, 2, sToken, page, sNext, m_err, m_sErr));
  EXPECT_EQ(m_err, static_cast<TavErrType>(23));
}

TEST_F(UnixFsListTest, EntryKindsAndMarks) {
  Write(".profile", "x");
  Write("plain", "12345");
  // The mode is compared exactly below. mkdir applies the umask, and with the usual 022 the result
  // is 0750 & ~022 = 0750; a umask that clears one of these bits would make the comparison fail.
  mkdir(Root("folder").c_str(), 0750);
  symlink("plain", Root("link").c_str());
  ASSERT_EQ(mkfifo(Root("fifo").c_str(), 0644), 0);
  TAV::CTavList<CFileInfo> entries;
  // "/" is the connected root folder here, not the root of the machine.
  ASSERT_TRUE(m_fs.ListDir("/", false, entries, m_err, m_sErr)) << S(m_sErr);
  std::set<std::string> names;
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = entries.GetNext(pos);
    const std::string sName = S(fi.sNameA);
    names.insert(sName);
    SCOPED_TRACE(sName);
    EXPECT_TRUE(fi.rc);
    EXPECT_NE(fi.tMod_s, 0u);
    EXPECT_NE(fi.tCre_s, 0u);
    if (sName == ".profile") {
      EXPECT_NE(fi.dwBitAttrs & QzAttr_Hidden, 0u);
    }
    if (sName == "plain") {
      EXPECT_TRUE(fi.bIsFile);
      EXPECT_EQ(fi.size, 5);
      EXPECT_EQ(fi.dwBitAttrs & QzAttr_Hidden, 0u);
    }
    if (sName == "folder") {
      EXPECT_TRUE(fi.bIsFolder);
      // The system mark depends on who runs the test, so it is masked out here and checked on its
      // own in the next line. What remains must be exactly the marker for Unix bits plus 0750; any
      // further mark fails.
      EXPECT_EQ(fi.dwBitAttrs & ~QzAttr_System, QzAttr_UnixBits | 0750);
      // The folder belongs to whoever runs the test, and the mark is expected exactly when both
      // the effective user and group are 0.
      EXPECT_EQ((fi.dwBitAttrs & QzAttr_System) != 0, geteuid() == 0 && getegid() == 0);
    }
    if (sName == "link") {
      // The link's target is an ordinary file, so `bIsFile` would be set if the listing followed
      // the link.
      EXPECT_TRUE(fi.bIsLink && !fi.bIsFile);
    }
  }
  // Comparing the whole set also shows that "." and ".." are left out by default;
  // `DotEntriesOfTheRootStayInside` switches them on.
  EXPECT_EQ(names, (std::set<std::string>{".profile", "plain", "folder", "link"}))
      << "the FIFO is not listed";
}

TEST_F(UnixFsListTest, GetInfoOfSpecialAndMissingItems) {
  // Zeroed, because the memcpy below copies the path without its terminator; the byte after it is
  // then already zero.
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  const std::string sSock = Root("sock");
  // Strictly less leaves room for that zero byte. A temporary folder with a very long path stops
  // the test here, before memcpy could write past the array.
  ASSERT_LT(sSock.size(), sizeof addr.sun_path);
  memcpy(addr.sun_path, sSock.c_str(), sSock.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Closing the descriptor does not remove the name made by bind, so the socket stays in the
  // folder for GetInfo to find.
  close(fd);
  CFileInfo info;
  ASSERT_TRUE(m_fs.GetInfo("/sock", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(info.bIsLink);
  EXPECT_FALSE(info.bIsFile);
  // The comparison with the whole mask demands each bit of `QzAttr_Special`, where a test against
  // zero would accept part of it.
  EXPECT_EQ(info.dwBitAttrs & QzAttr_Special, QzAttr_Special);

  EXPECT_FALSE(m_fs.GetInfo("/none", info, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound);
  // The text names the item by its path on the machine, not by the "/none" that was asked for. The
  // system's reason follows and is not compared.
  EXPECT_EQ(S(m_sErr).rfind("cannot lstat file " + Root("none") + ": ", 0), 0u) << S(m_sErr);
}

TEST_F(UnixFsListTest, WholeComputerAbilitiesAndMountFolder) {
  UnixFileSys fs;
  // A URL without a path connects to the machine's own root, so "/mnt" below is the real one. A
  // second object is used, and `m_fs` keeps its temporary root.
  ASSERT_TRUE(Connect(fs, "file://"));
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfo("/", info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.dwAbilities, 7u);
  EXPECT_TRUE(info.bIsFolder);
  struct stat st;
  // Not every machine has /mnt, and it may be a link. Its values are checked where lstat shows a
  // real folder.
  if (lstat("/mnt", &st) == 0 && S_ISDIR(st.st_mode)) {
    ASSERT_TRUE(fs.GetInfo("/mnt", info, m_err, m_sErr));
    EXPECT_EQ(info.dwAbilities, 3u);
    EXPECT_EQ(S(info.sComment), "Mount Root");
  }
  const char* pszHome = getenv("HOME");
  // HOME may be unset or relative, and the path built from it has to be absolute.
  if (pszHome != nullptr && *pszHome == '/') {
    const std::string sInMount = std::string(pszHome) + "/Zemo/x";
    EXPECT_FALSE(fs.GetInfo(sInMount.c_str(), info, m_err, m_sErr));
    EXPECT_EQ(m_err, TavTerr_NotFound);
    // A missing item also gives the kind NotFound. The text shows that the path was refused for
    // lying below the mount point, whether or not anything exists there.
    EXPECT_NE(S(m_sErr).find("within zemo mount point"), std::string::npos) << S(m_sErr);
  }
}

TEST_F(UnixFsListTest, ImmutableItemReadsAsReadOnly) {
  Write("frozen", "x");
  if (!SetImmutable(Root("frozen"), true)) GTEST_SKIP() << "no immutable flag here";
  CFileInfo info;
  // EXPECT and not ASSERT: a fatal failure would leave before the flag is cleared, and an
  // immutable file cannot be removed together with the temporary folder.
  EXPECT_TRUE(m_fs.GetInfo("/frozen", info, m_err, m_sErr)) << S(m_sErr);
  SetImmutable(Root("frozen"), false);
  EXPECT_NE(info.dwBitAttrs & QzAttr_ReadOnly, 0u);
}

TEST_F(UnixFsListTest, FreeSpace) {
  // The amounts differ from machine to machine, so the test checks how they relate: available <=
  // free <= total. Available is the smaller one where a file system reserves blocks for root. A
  // total left at -1 fails the first check.
  int64_t nFree = -1, nTotal = -1, nAvail = -1;
  ASSERT_TRUE(m_fs.GetFreeDiskSpace("/", nFree, nTotal, nAvail, m_err, m_sErr)) << S(m_sErr);
  EXPECT_GT(nTotal, 0);
  EXPECT_LE(nFree, nTotal);
  EXPECT_LE(nAvail, nFree);
}

// Links inside the root that lead out, and paths with "..": nothing
// outside the root is described, listed, moved, copied or removed.
TEST_F(UnixFsListTest, NothingOutsideTheRootIsReached) {
  // With this link, "/out/secret" looks like a path inside the root but leads to the file in the
  // sibling folder.
  symlink(m_dir.File("outside").c_str(), Root("out").c_str());
  Write("mine", "mine");
  // Lambdas without captures convert to plain function pointers, so calls with different arguments
  // share one table and one set of checks.
  struct Case {
    const char* pszLabel;
    bool (*fn)(UnixFileSys& fs, TavTermErr& err, CStr& sErr);
  } cases[] = {
      {"GetInfo through a link",
       [](UnixFileSys& f, TavTermErr& e, CStr& s) {
         CFileInfo i;
         return f.GetInfo("/out/secret", i, e, s);
       }},
      {"ListDir of a link",
       [](UnixFileSys& f, TavTermErr& e, CStr& s) {
         TAV::CTavList<CFileInfo> l;
         return f.ListDir("/out", false, l, e, s);
       }},
      {"DeleteFile through a link",
       [](UnixFileSys& f, TavTermErr& e, CStr& s) { return f.DeleteFile("/out/secret", e, s); }},
      {"MoveFile out by ..", [](UnixFileSys& f, TavTermErr& e,
                                CStr& s) { return f.MoveFile("/mine", "/../outside/mine", e, s); }},
      {"MoveFile in through a link",
       [](UnixFileSys& f, TavTermErr& e, CStr& s) {
         return f.MoveFile("/out/secret", "/stolen", e, s);
       }},
      {"CopyFileFs from a link",
       [](UnixFileSys& f, TavTermErr& e, CStr& s) {
         CFileInfo i;
         return f.CopyFileFs("/out/secret", "/copy", i, e, s);
       }},
      {"CopyFileFs into a link",
       [](UnixFileSys& f, TavTermErr& e, CStr& s) {
         CFileInfo i;
         return f.CopyFileFs("/mine", "/out/planted", i, e, s);
       }},
      {"OpenDownload through a link",
       [](UnixFileSys& f, TavTermErr& e, CStr& s) {
         CFileInfo i;
         return f.OpenDownload("/out/secret", i, e, s);
       }},
      {"MakeFolder through a link",
       [](UnixFileSys& f, TavTermErr& e, CStr& s) { return f.MakeFolder("/out/new", e, s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Each case gets its own error objects, so that a kind left by an earlier case cannot satisfy
    // the check.
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(c.fn(m_fs, err, sErr));
    // The kind has to be AccessDenied. NotFound would also mean failure, but would not show that
    // the call was refused for leaving the root.
    EXPECT_EQ(err, TavTErr_AccessDenied) << S(sErr);
  }
  // The return values alone do not prove that nothing happened, so the disk is examined too. The
  // secret is still there with its content, which rules out the delete and the move.
  EXPECT_EQ(m_dir.Read("outside/secret"), "secret");
  EXPECT_EQ(m_dir.Names(), (std::vector<std::string>{"outside", "root"}));
  struct stat st;
  // lstat also finds a dangling link, so any kind of item left under these names would be noticed.
  EXPECT_NE(lstat(m_dir.File("outside/planted").c_str(), &st), 0);
  EXPECT_NE(lstat(m_dir.File("outside/new").c_str(), &st), 0);
  EXPECT_NE(lstat(Root("stolen").c_str(), &st), 0);
}

TEST_F(UnixFsListTest, CopyKeepsSourceAndCreates0666BeforeUmask) {
  Write("src", "content");
  // The umask is cleared to make the requested mode visible: under 022 the copy would come out as
  // 0666 & ~022 = 0644. The source was written before this, under the old umask.
  const mode_t nOld = umask(0);
  CFileInfo info;
  const bool bOk = m_fs.CopyFileFs("/src", "/dst", info, m_err, m_sErr);
  // The umask belongs to the whole process, so it is restored before the ASSERT. Otherwise a
  // failed copy would leave 0 in force for the tests that follow.
  umask(nOld);
  ASSERT_TRUE(bOk) << S(m_sErr);
  struct stat st;
  ASSERT_EQ(stat(Root("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(m_dir.Read("root/dst"), "content");

  // A copy onto itself used to truncate the file before reading it.
  EXPECT_FALSE(m_fs.CopyFileFs("/src", "/src", info, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("CopyFileFs: ", 0), 0u) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("root/src"), "content");
  EXPECT_FALSE(m_fs.CopyFileFs("/none", "/x", info, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound);
}

// A copy reads and writes the data regions only: every layout of holes
// comes out with the same bytes and no more space than its source takes.
TEST_F(UnixFsListTest, CopiesKeepHolesWhereverTheyLie) {
  // Typed as `off_t`, so that the offsets computed from it are 64 bits wide wherever `off_t` is.
  constexpr off_t kMiB = off_t{1} << 20;
  struct Piece {
    off_t nAt;
    const char* pszData;
  };
  // Each case lists the data pieces with their offsets and the final length. In "holes between
  // data" the last byte is at 6 MiB + 5, so the file is 6 MiB + 6 long; the odd offset puts data
  // in the middle of a block.
  struct Case {
    const char* pszLabel;
    std::vector<Piece> pieces;
    off_t nLength;  // set last: beyond the data, a trailing hole
  } cases[] = {
      {"no holes", {{0, "dense"}}, 5},
      {"a leading hole", {{8 * kMiB, "tail"}}, 8 * kMiB + 4},
      {"a trailing hole", {{0, "head"}}, 8 * kMiB},
      {"holes between data", {{0, "a"}, {3 * kMiB, "b"}, {6 * kMiB + 5, "c"}}, 6 * kMiB + 6},
      {"only a hole", {}, 8 * kMiB},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const std::string sSrc = Root("sparse"), sDst = Root("copy");
    // The cases share both file names. O_TRUNC frees the blocks of the previous source, while the
    // copy's target still holds the previous result and has to be cut to size: the "empty" case
    // follows one of 8 MiB.
    const int fd = open(sSrc.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (const Piece& p : c.pieces) {
      const size_t n = strlen(p.pszData);
      // Writing beyond the end of the file leaves a hole in front of the data.
      ASSERT_EQ(pwrite(fd, p.pszData, n, p.nAt), static_cast<ssize_t>(n));
    }
    // Extends the file where a trailing hole is wanted, for example from the 4 bytes of "head" to
    // 8 MiB. Where the data already reaches the length, it changes nothing.
    ASSERT_EQ(ftruncate(fd, c.nLength), 0);
    close(fd);
    CFileInfo info;
    ASSERT_TRUE(m_fs.CopyFileFs("/sparse", "/copy", info, m_err, m_sErr)) << S(m_sErr);
    struct stat stSrc, stDst;
    ASSERT_EQ(stat(sSrc.c_str(), &stSrc), 0);
    ASSERT_EQ(stat(sDst.c_str(), &stDst), 0);
    EXPECT_EQ(stDst.st_size, c.nLength);
    // `st_blocks` counts units of 512 bytes, so the slack is 32 KiB. An 8 MiB hole written out as
    // zeros would add 16384 units and fail clearly.
    EXPECT_LE(stDst.st_blocks, stSrc.st_blocks + 64);  // a few blocks of slack
    // EXPECT_EQ would print both contents on a mismatch, up to 8 MiB each.
    EXPECT_TRUE(m_dir.Read("root/copy") == m_dir.Read("root/sparse"));
  }
}

TEST_F(UnixFsListTest, WholeFileUploadAndDownload) {
  CFileInfo info;
  // The announced size equals the number of bytes uploaded below.
  info.size = 6;
  ASSERT_TRUE(m_fs.OpenUpload("/up", info, m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(m_fs.UploadBuf(reinterpret_cast<const uint8_t*>("abcdef"), 6, m_err, m_sErr));
  ASSERT_TRUE(m_fs.CloseUpload(true, m_err, m_sErr));
  CFileInfo got;
  ASSERT_TRUE(m_fs.OpenDownload("/up", got, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(got.bIsFile);
  EXPECT_EQ(got.size, 6);
  EXPECT_NE(got.tMod_s, 0u);
  uint8_t buf[16];
  uint32_t nRead = 0;
  // The buffer is larger than the file, so one call returns all 6 bytes. The next call shows how
  // the end is reported: it succeeds with `nRead` at 0, so a reading loop must stop on the count
  // and not wait for a failure.
  ASSERT_TRUE(m_fs.DownloadBuf(buf, sizeof buf, nRead, m_err, m_sErr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), nRead), "abcdef");
  ASSERT_TRUE(m_fs.DownloadBuf(buf, sizeof buf, nRead, m_err, m_sErr));
  EXPECT_EQ(nRead, 0u);
  ASSERT_TRUE(m_fs.CloseDownload(true, m_err, m_sErr));

  // Neither a FIFO (whose open would wait for a writer) nor a folder is
  // downloaded.
  ASSERT_EQ(mkfifo(Root("fifo").c_str(), 0644), 0);
  mkdir(Root("dir").c_str(), 0755);
  for (const char* pszPath : {"/fifo", "/dir"}) {
    SCOPED_TRACE(pszPath);
    EXPECT_FALSE(m_fs.OpenDownload(pszPath, got, m_err, m_sErr));
    EXPECT_NE(S(m_sErr).find("not a file"), std::string::npos) << S(m_sErr);
  }
}

TEST_F(UnixFsListTest, RefusalsRepairOnceOrElevate) {
  Write("frozen", "x");
  if (!SetImmutable(Root("frozen"), true)) GTEST_SKIP() << "no immutable flag here";
  // In a client process the refusal goes to the local server, which this
  // build cannot reach; the local text and kind stay.
  g_bIsServer = false;
  // The client half is checked only where the object says that it can elevate; the server half
  // runs in either case.
  if (m_fs.QzCanElevate()) {
    EXPECT_FALSE(m_fs.DeleteFile("/frozen", m_err, m_sErr));
    EXPECT_EQ(m_err, TavTErr_AccessDenied);
    // The elevation error is appended to the local one, so both reasons can be read in one text.
    EXPECT_NE(S(m_sErr).find("; Elevating DeleteFile: "), std::string::npos) << S(m_sErr);
  }
  // The server cannot elevate: it clears the flag and tries once more.
  g_bIsServer = true;
  // The result is kept because cleaning up comes before the check: after a failure the file still
  // exists, perhaps with its flag, and would block the removal of the temporary folder.
  const bool bOk = m_fs.DeleteFile("/frozen", m_err, m_sErr);
  if (!bOk) SetImmutable(Root("frozen"), false);
  EXPECT_TRUE(bOk) << S(m_sErr);
}

TEST_F(UnixFsListTest, MoveRenamesOverAndMovesFolders) {
  Write("a", "A");
  Write("b", "B");
  // "/b" already exists. The move replaces it, and reading "A" from b shows whose content
  // survived.
  ASSERT_TRUE(m_fs.MoveFile("/a", "/b", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("root/b"), "A");
  ASSERT_TRUE(m_fs.MakeFolder("/d", m_err, m_sErr));
  ASSERT_TRUE(m_fs.MoveFile("/b", "/d/b", m_err, m_sErr));
  // The folder moves with what it holds, so b is found below the new name.
  ASSERT_TRUE(m_fs.MoveFolder("/d", "/e", m_err, m_sErr));
  EXPECT_EQ(m_dir.Read("root/e/b"), "A");
  EXPECT_FALSE(m_fs.MoveFile("/none", "/x", m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound);
  ASSERT_TRUE(m_fs.DeleteFile("/e/b", m_err, m_sErr));
  ASSERT_TRUE(m_fs.DeleteFolder("/e", m_err, m_sErr));
  // Deleting a folder that is already gone is a failure of kind NotFound, not a silent success.
  EXPECT_FALSE(m_fs.DeleteFolder("/e", m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound);
}

TEST_F(UnixFsListTest, DotEntriesOfTheRootStayInside) {
  // Makes ListDir return the entries "." and "..", which it otherwise leaves out.
  m_fs.m_bListWithDots = true;
  mkdir(Root("sub").c_str(), 0755);
  const struct timespec tRoot[2] = {{1600000000, 0}, {1600000000, 0}};
  const struct timespec tAbove[2] = {{1000000000, 0}, {1000000000, 0}};
  // Set after the mkdir, since creating an entry changes the modification time of its folder. The
  // two times differ, so the time reported for ".." tells whether the root or the folder above it
  // was described.
  ASSERT_EQ(utimensat(AT_FDCWD, m_sRoot.c_str(), tRoot, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, m_dir.Path().c_str(), tAbove, 0), 0);
  struct Case {
    const char* pszFolder;
    uint32_t tDotDot;
  } cases[] = {{"/", 1600000000}, {"/sub", 1600000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszFolder);
    TAV::CTavList<CFileInfo> entries;
    ASSERT_TRUE(m_fs.ListDir(c.pszFolder, false, entries, m_err, m_sErr)) << S(m_sErr);
    bool bSeen = false;
    for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
      const CFileInfo& fi = entries.GetNext(pos);
      if (S(fi.sNameA) != "..") continue;
      bSeen = true;
      EXPECT_EQ(fi.tMod_s, c.tDotDot) << "the folder above the root is not described";
    }
    // Without this, a listing that has no ".." would pass, because the check in the loop would not
    // run.
    EXPECT_TRUE(bSeen);
    // The next case expects the same times, so they are set again in case the listing changed
    // them.
    ASSERT_EQ(utimensat(AT_FDCWD, m_sRoot.c_str(), tRoot, 0), 0);
  }
}

}  // namespace
