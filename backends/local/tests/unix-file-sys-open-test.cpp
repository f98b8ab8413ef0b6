// unix-file-sys-open-test.cpp: files of the local file system opened by
// descriptor: open modes, positioned data, lengths, closing, unknown
// descriptors, the read-only and not-connected failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "backends/local/unix-file-sys.h"
#include "backends/qzsp/qzsp-local-user.h"
#include "filesys/qz-account-info.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Takes the length from the string itself rather than stopping at the first zero byte, so a
// comparison covers the whole text, and the result can be streamed into a gtest message.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

const uint8_t* Bytes(const char* psz) { return reinterpret_cast<const uint8_t*>(psz); }

// Gives each test a fresh temporary folder connected as the root of the file system, so "/f.bin"
// in a call is `m_dir.File("f.bin")` on disk. Tests act through `m_fs` and check the outcome
// directly on disk through `m_dir`.
class UnixFileSysOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Elevation cannot succeed in tests; as the server the file system
    // works locally only.
    g_bIsServer = true;
    QzFolderCoords coords;
    coords.conn.m_sUrlA = ("file://" + m_dir.Path()).c_str();
    ASSERT_TRUE(m_fs.ConnectFS(coords, nullptr, m_err, m_sErr)) << S(m_sErr);
  }
  // Runs even when a test stops at a failed ASSERT, so the process-wide flag does not leak into
  // the next test. Tests that clear the flag themselves rely on this.
  void TearDown() override { g_bIsServer = m_bServer; }

  // Drops the file information. On failure the reason stays in `m_err` and `m_sErr`, where the
  // caller checks or prints it.
  bool Open(uint64_t nHandle, const char* pszPath, int nMode) {
    CFileInfo info;
    return m_fs.OpenFile(nHandle, pszPath, nMode, info, m_err, m_sErr);
  }
  // Cuts the buffer to the bytes really delivered, so a read past the end compares equal to just
  // what was there. It uses EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  std::string ReadAt(uint64_t nHandle, uint64_t nPosn, uint32_t nSize) {
    std::string s(nSize, '\0');
    uint32_t nRead = 0;
    EXPECT_TRUE(m_fs.ReadBufPosn(nHandle, nPosn, reinterpret_cast<uint8_t*>(&s[0]), nSize, nRead,
                                 m_err, m_sErr))
        << S(m_sErr);
    s.resize(nRead);
    return s;
  }

  // Initialised when the fixture is constructed, before SetUp overwrites the global, so it holds
  // the value to restore.
  bool m_bServer = g_bIsServer;
  zemo::test::CTempDir m_dir;
  // Declared after `m_dir` and therefore destroyed before it: the file system goes while its
  // folder still exists.
  UnixFileSys m_fs;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(UnixFileSysOpenTest, WriteAndReadAtPositions) {
  CFileInfo info;
  // The mode is a sum of how to open (64 creates or empties the file) and the access wanted (2
  // allows both reading and writing here). GetFileModePath must later give back the same sum, 66.
  ASSERT_TRUE(m_fs.OpenFile(3, "/f.bin", 64 | 2, info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(info.bIsFile);
  EXPECT_EQ(info.size, 0);
  ASSERT_TRUE(m_fs.WriteBufPosn(3, 0, Bytes("hello world"), 11, m_err, m_sErr)) << S(m_sErr);
  // Overlaps and extends: the six bytes cover offsets 6 to 11 of an 11-byte file, so it grows to
  // 12 and the position becomes 6 + 6 = 12.
  ASSERT_TRUE(m_fs.WriteBufPosn(3, 6, Bytes("WORLD!"), 6, m_err, m_sErr));
  uint64_t nPosn = 0;
  ASSERT_TRUE(m_fs.GetFilePosn(3, nPosn, m_err, m_sErr));
  EXPECT_EQ(nPosn, 12u);
  EXPECT_EQ(ReadAt(3, 0, 100), "hello WORLD!");
  EXPECT_EQ(ReadAt(3, 6, 3), "WOR");
  // A positioned read moves the position too: 6 plus the 3 bytes read gives 9.
  ASSERT_TRUE(m_fs.GetFilePosn(3, nPosn, m_err, m_sErr));
  EXPECT_EQ(nPosn, 9u);
  // At the end: nothing read, the position stays.
  EXPECT_EQ(ReadAt(3, 12, 10), "");
  ASSERT_TRUE(m_fs.GetFilePosn(3, nPosn, m_err, m_sErr));
  EXPECT_EQ(nPosn, 12u);
  int nMode = 0;
  CStr sPath;
  ASSERT_TRUE(m_fs.GetFileModePath(3, nMode, sPath, m_err, m_sErr));
  EXPECT_EQ(nMode, 66);
  EXPECT_EQ(S(sPath), "/f.bin");
  ASSERT_TRUE(m_fs.CloseFile(3, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("f.bin"), "hello WORLD!");
}

// Reads and writes without a position continue where the last one ended,
// whatever positioning came before; a position no file can have is
// refused as the positioning itself.
TEST_F(UnixFileSysOpenTest, UnpositionedDataContinuesFromTheLastPosition) {
  m_dir.Write("s.bin", "0123456789");
  ASSERT_TRUE(Open(4, "/s.bin", 2)) << S(m_sErr);
  // Traced from "0123456789": reading 3 leaves position 3; from 7, "78" is read and "AB" replaces
  // the 9 at offset 9 and adds one byte, for a length of 11. From 1, "xy" replaces "12" and the
  // next read gives "34". At 11, the old end, "!" makes 12 bytes, and the last read takes them
  // all.
  struct Step {
    char cOp;             // 'p' position, 'r' read, 'w' write
    uint64_t nPosn;       // for 'p'
    const char* pszData;  // written, or wanted from a read
  } steps[] = {
      {'r', 0, "012"}, {'p', 7, ""},   {'r', 0, "78"},           {'w', 0, "AB"},
      {'p', 1, ""},    {'w', 0, "xy"}, {'r', 0, "34"},           {'p', 11, ""},
      {'w', 0, "!"},   {'p', 0, ""},   {'r', 0, "0xy345678AB!"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(std::string(1, st.cOp) + std::to_string(st.nPosn) + st.pszData);
    if (st.cOp == 'p') {
      ASSERT_TRUE(m_fs.SetFilePosn(4, st.nPosn, m_err, m_sErr)) << S(m_sErr);
    } else if (st.cOp == 'w') {
      ASSERT_TRUE(m_fs.WriteBuf(4, Bytes(st.pszData), static_cast<uint32_t>(strlen(st.pszData)),
                                m_err, m_sErr))
          << S(m_sErr);
    } else {
      // Asks for exactly as many bytes as the step expects; a short read shrinks the string and so
      // fails the comparison.
      std::string s(strlen(st.pszData), '\0');
      uint32_t nRead = 0;
      ASSERT_TRUE(m_fs.ReadBuf(4, reinterpret_cast<uint8_t*>(&s[0]),
                               static_cast<uint32_t>(s.size()), nRead, m_err, m_sErr))
          << S(m_sErr);
      s.resize(nRead);
      EXPECT_EQ(s, st.pszData);
    }
  }
  // 2^63 is one more than the largest signed 64-bit file offset.
  EXPECT_FALSE(m_fs.SetFilePosn(4, uint64_t(1) << 63, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  // `rfind(text, 0) == 0` tests for a prefix. The rest of the message is left open, as in the
  // other tests that use this form.
  EXPECT_EQ(S(m_sErr).rfind("Cannot set file position: ", 0), 0u) << S(m_sErr);
  uint64_t nPosn = 0;
  ASSERT_TRUE(m_fs.GetFilePosn(4, nPosn, m_err, m_sErr));
  // 12 is where the last step's read of the whole file ended.
  EXPECT_EQ(nPosn, 12u) << "a refused position changes nothing";
  ASSERT_TRUE(m_fs.CloseFile(4, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("s.bin"), "0xy345678AB!");
}

TEST_F(UnixFileSysOpenTest, OpenModesCreateTruncateOrRefuse) {
  // One row per open mode and starting state. `eErr` is compared only for rows that expect a
  // refusal; `sAfter` is checked for every row, so a refused open must also leave the old content
  // alone.
  struct Case {
    const char* pszLabel;
    bool bExists;
    int nMode;
    bool bOk;
    TavErrType eErr;
    std::string sAfter;  // content afterwards; "-" = no file
  } cases[] = {
      {"read missing", false, 0, false, TavTerr_NotFound, "-"},
      {"read existing", true, 0, true, TavTErr_None, "old"},
      {"create new, missing", false, 4 | 1, true, TavTErr_None, ""},
      {"create new, existing", true, 4 | 1, false, TavTErr_AlreadyExists, "old"},
      {"open always, missing", false, 16 | 1, true, TavTErr_None, ""},
      {"open always, existing", true, 16 | 1, true, TavTErr_None, "old"},
      {"truncate existing", true, 32 | 1, true, TavTErr_None, ""},
      {"truncate missing", false, 32 | 1, false, TavTerr_NotFound, "-"},
      {"create always, missing", false, 64 | 1, true, TavTErr_None, ""},
      {"create always, existing", true, 64 | 2, true, TavTErr_None, ""},
      {"open existing (8), missing", false, 8 | 2, false, TavTerr_NotFound, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Removes what the previous row left. The result is ignored because there may be no file.
    unlink(m_dir.File("m").c_str());
    if (c.bExists) m_dir.Write("m", "old");
    TavTermErr err;
    CStr sErr;
    CFileInfo info;
    bool bOk = m_fs.OpenFile(1, "/m", c.nMode, info, err, sErr);
    EXPECT_EQ(bOk, c.bOk) << S(sErr);
    if (!bOk) {
      EXPECT_EQ(err, c.eErr);
      EXPECT_EQ(S(sErr).rfind("cannot open file " + m_dir.File("m") + ": ", 0), 0u) << S(sErr);
    }
    // Frees descriptor 1 for the next row, which opens under the same number.
    m_fs.CloseFile(1, err, sErr);
    struct stat st;
    // Tells a missing file from an empty one, which the content alone could not: "truncate
    // missing" must end with no file, "truncate existing" with an empty one.
    bool bFile = lstat(m_dir.File("m").c_str(), &st) == 0;
    EXPECT_EQ(bFile ? m_dir.Read("m") : "-", c.sAfter);
  }
}

TEST_F(UnixFileSysOpenTest, NewFilesTakeTheOptionPermissionsWithoutSetId) {
  // The umask belongs to the whole process, so it is fixed just for the open. Of 06777 the set-id
  // bits 06000 are dropped and 022 is masked out of 0777, leaving 0755.
  mode_t nMask = umask(022);
  m_fs.m_Coords.opts.nFilePerms = QzAttr_UnixBits | 06777;
  ASSERT_TRUE(Open(1, "/p", 64 | 1)) << S(m_sErr);
  umask(nMask);
  struct stat st;
  ASSERT_EQ(stat(m_dir.File("p").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(UnixFileSysOpenTest, NewFilesGetTheNewItemOwnerExistingOnesKeepTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files away";
  m_dir.Write("old", "x");
  m_fs.m_sNewItemOwnerA = "65534:65534";
  ASSERT_TRUE(Open(1, "/new", 64 | 1)) << S(m_sErr);
  // The mode empties the existing file but does not make a new one, so the size drops to 0 while
  // the owner stays root.
  ASSERT_TRUE(Open(2, "/old", 64 | 1)) << S(m_sErr);
  struct stat st;
  ASSERT_EQ(stat(m_dir.File("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  ASSERT_EQ(stat(m_dir.File("old").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(UnixFileSysOpenTest, LengthsByHandleAndByName) {
  ASSERT_TRUE(Open(2, "/len", 64 | 2));
  ASSERT_TRUE(m_fs.WriteBuf(2, Bytes("0123456789"), 10, m_err, m_sErr));
  ASSERT_TRUE(m_fs.SetFileLength(2, 4, m_err, m_sErr)) << S(m_sErr);
  CFileInfo info;
  // GetInfoByHandle fills in the status but must leave a name set by the caller as it is.
  info.sNameA = "kept";
  ASSERT_TRUE(m_fs.GetInfoByHandle(2, info, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(info.size, 4);
  EXPECT_EQ(S(info.sNameA), "kept");
  EXPECT_EQ(info.dwBitAttrs & QzAttr_UnixBits, QzAttr_UnixBits);
  // The open file is described like a listed one: its birth time (where the
  // file system keeps one) is the creation time.
  struct statx stx;
  ASSERT_EQ(statx(AT_FDCWD, m_dir.File("len").c_str(), 0, STATX_BTIME, &stx), 0);
  // The mask says whether the file system supplied a birth time; without one there is nothing to
  // compare.
  if ((stx.stx_mask & STATX_BTIME) != 0 && stx.stx_btime.tv_sec > 0) {
    EXPECT_EQ(info.tCre_s, static_cast<uint32_t>(stx.stx_btime.tv_sec));
  }
  ASSERT_TRUE(m_fs.SetFileLength(2, 6, m_err, m_sErr));
  // Growing from 4 to 6 bytes fills the gap with zeros. The explicit length 6 is needed because a
  // plain literal would end at the first zero.
  EXPECT_EQ(ReadAt(2, 0, 10), std::string("0123\0\0", 6));
  ASSERT_TRUE(m_fs.CloseFile(2, m_err, m_sErr));

  mode_t nMask = umask(022);
  // The file does not exist yet, so this call creates it. The result is kept until the umask is
  // restored, because a failing ASSERT would leave the test first.
  bool bByName = m_fs.SetFileLengthByName("/byname", 1000, 0, m_err, m_sErr);
  umask(nMask);
  ASSERT_TRUE(bByName) << S(m_sErr);
  struct stat st;
  ASSERT_EQ(stat(m_dir.File("byname").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1000);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_TRUE(m_fs.SetFileLengthByName("/byname", 10, 1, m_err, m_sErr));
  ASSERT_EQ(stat(m_dir.File("byname").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10);
}

// With elevation possible but no account to connect with, the call must fail rather than fall back
// to cutting the file locally: length 0 is asked for, yet "abc" remains.
TEST_F(UnixFileSysOpenTest, LengthByNameGoesToTheLocalServerWhenItCan) {
  m_dir.Write("x", "abc");
  g_bIsServer = false;
  g_bElevated = false;
  ASSERT_TRUE(m_fs.QzCanElevate());
  const bool bAdmin = g_bIsUserInAdminGroup;
  g_bIsUserInAdminGroup = true;
  const QzAccountInfo localAcct = g_LocalAcct_conn;
  g_LocalAcct_conn = QzAccountInfo();  // no local server account: no connection
  EXPECT_FALSE(m_fs.SetFileLengthByName("/x", 0, 0, m_err, m_sErr));
  // The whole message is compared: nothing stands before "; ", so no error of a local attempt was
  // recorded ahead of the elevation.
  EXPECT_EQ(S(m_sErr), "; Elevating SetFileLengthByName: no local server account");
  EXPECT_EQ(m_dir.Read("x"), "abc");
  g_LocalAcct_conn = localAcct;
  g_bIsUserInAdminGroup = bAdmin;
}

TEST_F(UnixFileSysOpenTest, CloseTwiceThenReadFails) {
  m_dir.Write("c", "data");
  ASSERT_TRUE(Open(5, "/c", 0));
  ASSERT_TRUE(m_fs.CloseFile(5, m_err, m_sErr));
  // A second close succeeds, and the descriptor stays known: the read below fails with "Error
  // reading file", not with the "No such descriptor" of a number never opened.
  ASSERT_TRUE(m_fs.CloseFile(5, m_err, m_sErr));
  uint8_t buf[8];
  uint32_t nRead = 99;
  EXPECT_FALSE(m_fs.ReadBuf(5, buf, sizeof(buf), nRead, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("Error reading file ", 0), 0u) << S(m_sErr);
}

TEST_F(UnixFileSysOpenTest, UnknownDescriptors) {
  // Collects the assertion reports that the four calls below raise, one each, so they can be
  // counted at the end.
  zemo::test::CAssertCapture capture;
  uint8_t buf[4];
  uint32_t nRead = 0;
  EXPECT_FALSE(m_fs.ReadBuf(7, buf, 4, nRead, m_err, m_sErr));
  EXPECT_EQ(m_err, static_cast<TavErrType>(10));
  EXPECT_EQ(S(m_sErr), "ReadBuf: No such descriptor: 7");
  EXPECT_FALSE(m_fs.WriteBuf(8, buf, 4, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "WriteBuf: No such descriptor: 8");
  EXPECT_FALSE(m_fs.SetFilePosn(9, 0, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "SetFilePosn: No such descriptor: 9");
  // Reset so that the failure code checked next must come from CloseFile, which sets an error yet
  // still returns true.
  m_err = TavTErr_None;
  EXPECT_TRUE(m_fs.CloseFile(7, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(S(m_sErr), "CloseFile: No such descriptor: 7");
  EXPECT_EQ(capture.Reports().size(), 4u);
}

TEST_F(UnixFileSysOpenTest, ReadBufCrcDigestsOnlyTheBytesRead) {
  m_dir.Write("abc", "abc");
  ASSERT_TRUE(Open(1, "/abc", 0));
  CStr sCrc;
  uint32_t nRead = 0;
  ASSERT_TRUE(m_fs.ReadBufCrc(1, sCrc, 100, nRead, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(nRead, 3u);
  EXPECT_EQ(S(sCrc), "900150983cd24fb0d6963f7d28e17f72");
  // At the end of the file the digest is that of no bytes at all, and must replace the one left in
  // `sCrc` by the first call.
  ASSERT_TRUE(m_fs.ReadBufCrc(1, sCrc, 100, nRead, m_err, m_sErr));
  EXPECT_EQ(nRead, 0u);
  EXPECT_EQ(S(sCrc), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(UnixFileSysOpenTest, UberUnlockedReadsReopenAtThePosition) {
  m_dir.Write("u", "0123456789");
  ASSERT_TRUE(Open(1, "/u", 0));
  m_fs.m_bUberUnlockedRead = true;
  EXPECT_EQ(ReadAt(1, 4, 3), "456");
  // Only offsets 8 and 9 are left, so 2 of the 5 bytes come back.
  EXPECT_EQ(ReadAt(1, 8, 5), "89");
  m_fs.m_bUberUnlockedRead = false;
}

// In that mode a file open for writing is written where it is positioned,
// not where its descriptor last stood.
TEST_F(UnixFileSysOpenTest, UberUnlockedWritesLandAtThePosition) {
  m_dir.Write("w", "0123456789");
  ASSERT_TRUE(Open(2, "/w", 2)) << S(m_sErr);
  m_fs.m_bUberUnlockedRead = true;
  ASSERT_TRUE(m_fs.WriteBufPosn(2, 6, Bytes("ab"), 2, m_err, m_sErr)) << S(m_sErr);
  // Goes backwards on purpose. The first write ends at 8, so writing on from there would give
  // "012345abXY" instead of "01XY45ab89".
  ASSERT_TRUE(m_fs.WriteBufPosn(2, 2, Bytes("XY"), 2, m_err, m_sErr)) << S(m_sErr);
  m_fs.m_bUberUnlockedRead = false;
  ASSERT_TRUE(m_fs.CloseFile(2, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(m_dir.Read("w"), "01XY45ab89");
}

TEST_F(UnixFileSysOpenTest, MissingAndReadOnlyItems) {
  EXPECT_FALSE(Open(1, "/nope/x", 0));
  EXPECT_EQ(m_err, TavTerr_NotFound);
  if (geteuid() == 0) GTEST_SKIP() << "root is never denied access";
  m_dir.Write("ro", "x");
  ASSERT_EQ(chmod(m_dir.File("ro").c_str(), 0444), 0);
  // Takes write permission from the folder as well as the file. It is given back at the end, since
  // entries cannot be removed from a folder without it.
  ASSERT_EQ(chmod(m_dir.Path().c_str(), 0555), 0);
  EXPECT_FALSE(Open(1, "/ro", 1));
  EXPECT_EQ(m_err, TavTErr_AccessDenied);
  // Outside the server the local server would be asked, but a user who is
  // no administrator is refused the elevation.
  g_bIsServer = false;
  const bool bAdmin = g_bIsUserInAdminGroup;
  g_bIsUserInAdminGroup = false;
  // The refused elevation adds its text to the message, while the code remains the access error.
  EXPECT_FALSE(Open(1, "/ro", 2));
  g_bIsUserInAdminGroup = bAdmin;
  EXPECT_EQ(m_err, TavTErr_AccessDenied);
  EXPECT_NE(S(m_sErr).find("; Elevating OpenFile: Access Denied to Limited User "),
            std::string::npos)
      << S(m_sErr);
  chmod(m_dir.Path().c_str(), 0700);
}

TEST_F(UnixFileSysOpenTest, NotConnectedTouchesNothing) {
  UnixFileSys fs;
  CFileInfo info;
  // Uses the full system path of the temporary folder: if an unconnected file system worked from
  // the system root, the file would appear there and the last check would see it.
  EXPECT_FALSE(fs.OpenFile(1, ("/" + m_dir.File("n")).c_str(), 64 | 1, info, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(S(m_sErr), "file system not connected");
  EXPECT_FALSE(fs.SetFileLengthByName(m_dir.File("n").c_str(), 5, 0, m_err, m_sErr));
  EXPECT_TRUE(m_dir.Names().empty());
}

// A write that the system completes only in part goes on with the rest; the
// file-size limit cuts the first write short and refuses the second.
TEST_F(UnixFileSysOpenTest, ShortWritesAreContinued) {
  ASSERT_TRUE(Open(1, "/big", 64 | 1));
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct sigaction sa = {}, saOld = {};
  // By default this signal ends the process. Ignored, the write over the limit returns an error
  // instead.
  sa.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &sa, &saOld);
  struct rlimit lim = old;
  // Lowers just the soft limit; the hard one is kept, so the old value can be restored without
  // privileges.
  lim.rlim_cur = 50;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  std::string sData(100, 'x');
  bool bOk = m_fs.WriteBuf(1, Bytes(sData.c_str()), 100, m_err, m_sErr);
  // Restored before any check, so that the limit cannot affect files written by the test's own
  // reporting.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &saOld, nullptr);
  EXPECT_FALSE(bOk);
  EXPECT_EQ(S(m_sErr).rfind("Cannot write local file '" + m_dir.File("big") + "': ", 0), 0u)
      << S(m_sErr);
  EXPECT_EQ(m_dir.Read("big").size(), 50u);
  uint64_t nPosn = 1;
  ASSERT_TRUE(m_fs.GetFilePosn(1, nPosn, m_err, m_sErr));
  // The position moves only when the whole write succeeds, although 50 bytes reached the disk.
  // Starting `nPosn` at 1 shows that the 0 was really delivered.
  EXPECT_EQ(nPosn, 0u);
}

// Stops the transfer at the first question.
class StopAtOnce : public ICopyCallbacks {
 public:
  // The code and text set here must reach the caller of the read or write unchanged; the test
  // checks the code after the read and the text after the write.
  bool cbShouldStop(TavTermErr& err, CStr& sErr) override {
    err = TavTErr_UserStop;
    sErr = "stopped";
    return true;
  }
};

TEST_F(UnixFileSysOpenTest, StopRequestFailsWithoutAdvancing) {
  m_dir.Write("s", "abcdef");
  ASSERT_TRUE(Open(1, "/s", 2));
  StopAtOnce stop;
  m_fs.SetCallbacks(&stop);
  uint8_t buf[4];
  uint32_t nRead = 0;
  EXPECT_FALSE(m_fs.ReadBuf(1, buf, 4, nRead, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_UserStop);
  EXPECT_FALSE(m_fs.WriteBuf(1, buf, 4, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "stopped");
  // Detached before the local `stop` goes out of scope, because `m_fs` outlives it.
  m_fs.SetCallbacks(nullptr);
  uint64_t nPosn = 1;
  ASSERT_TRUE(m_fs.GetFilePosn(1, nPosn, m_err, m_sErr));
  EXPECT_EQ(nPosn, 0u);
}

}  // namespace

namespace {

TEST_F(UnixFileSysOpenTest, FlushFileSyncsAnOpenFileAndRefusesAnUnknownOne) {
  ASSERT_TRUE(Open(7, "/flushed.txt", 64 | 2)) << S(m_sErr);
  ASSERT_TRUE(m_fs.WriteBufPosn(7, 0, Bytes("abc"), 3, m_err, m_sErr)) << S(m_sErr);
  EXPECT_TRUE(m_fs.FlushFile(7, m_err, m_sErr)) << S(m_sErr);
  // Read while the descriptor is still open, so the content does not depend on the close.
  EXPECT_EQ(m_dir.Read("flushed.txt"), "abc");
  ASSERT_TRUE(m_fs.CloseFile(7, m_err, m_sErr)) << S(m_sErr);
  // Created only for the last call, where an unknown descriptor may raise an assertion report.
  zemo::test::CAssertCapture capture;
  EXPECT_FALSE(m_fs.FlushFile(99, m_err, m_sErr));
}

}  // namespace
