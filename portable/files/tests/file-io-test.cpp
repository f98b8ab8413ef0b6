// file-io-test.cpp: handles, positional and buffered input and output,
// whole-file reads and writes, free space, and the error kinds they report.
#include "portable/files/tav-file-io.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-umask.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

constexpr uint32_t kAttrs644 = QzAttr_UnixBits | 0644;
const char kNote[] = "\n...file too long for memory, download from link...\n";

CStr S(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }
std::string Str(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Lowers the file-size limit for the life of the object, with SIGXFSZ
// ignored, so that a write past the limit comes back short and the next
// one fails with EFBIG.
class CFileSizeLimit {
 public:
  explicit CFileSizeLimit(rlim_t nBytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldSig = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = m_old;
    lim.rlim_cur = nBytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~CFileSizeLimit() { Lift(); }
  void Lift() {
    if (m_bLifted) return;
    setrlimit(RLIMIT_FSIZE, &m_old);
    signal(SIGXFSZ, m_oldSig);
    m_bLifted = true;
  }

 private:
  rlimit m_old{};
  sighandler_t m_oldSig = SIG_DFL;
  bool m_bLifted = false;
};

ino_t Inode(const std::string& sPath) {
  struct stat st {};
  stat(sPath.c_str(), &st);
  return st.st_ino;
}

mode_t Mode(const std::string& sPath) {
  struct stat st {};
  stat(sPath.c_str(), &st);
  return st.st_mode & 07777;
}

bool SetImmutableFlag(const std::string& sPath, bool bOn) {
  int fd = open(sPath.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int nFlags = 0;
  bool bOk = ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0;
  nFlags = bOn ? (nFlags | FS_IMMUTABLE_FL) : (nFlags & ~FS_IMMUTABLE_FL);
  bOk = bOk && ioctl(fd, FS_IOC_SETFLAGS, &nFlags) == 0;
  close(fd);
  return bOk;
}

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

class FileIoTest : public ::testing::Test {
 protected:
  CStr P(const char* pszName) const { return S(dir.File(pszName)); }

  CTempDir dir;
  TavTermErr err;
  CStr sErr;
};

// ---------------------------------------------------------------------------
// Handles and opening

TEST_F(FileIoTest, HandleCloseAttachAndDetach) {
  dir.Write("f", "x");
  CTavHandle h;
  EXPECT_FALSE(h.IsValid());
  EXPECT_TRUE(h.Close(err, sErr));  // nothing held
  ASSERT_TRUE(QzOpenLocalFileForRead(P("f"), h, err, sErr));
  EXPECT_STREQ(h.m_sPath, P("f"));
  EXPECT_TRUE(h.Close(err, sErr));
  EXPECT_TRUE(h.Close(err, sErr));  // a second close is harmless
  EXPECT_FALSE(h.IsValid());

  int fd1 = open(dir.File("f").c_str(), O_RDONLY);
  int fd2 = open(dir.File("f").c_str(), O_RDONLY);
  h = fd1;
  h.Attach(fd2);  // closes fd1
  EXPECT_EQ(fcntl(fd1, F_GETFD), -1);
  int fd = h.Detach();
  EXPECT_EQ(fd, fd2);
  EXPECT_FALSE(h.IsValid());
  EXPECT_NE(fcntl(fd2, F_GETFD), -1);  // still open
  close(fd2);
}

TEST_F(FileIoTest, OpenFailuresCarryKindAndMessage) {
  dir.Write("file", "x");
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
  enum EOpen { Read, Write, ReadWrite };
  struct Case {
    const char* pszLabel;
    EOpen eOpen;
    const char* pszName;
    TavErrType eKind;
    const char* pszTail;  // the message after "Cannot open file '<path>' "
  } kCases[] = {
      {"read missing", Read, "missing", TavTerr_NotFound,
       "for read: No such file or directory (error 2)"},
      {"write in missing folder", Write, "nofolder/x", TavTerr_NotFound,
       "for write: No such file or directory (error 2)"},
      {"write below a file", Write, "file/x", TavTerr_NotFound,
       "for write: Not a directory (error 20)"},
      {"read-write a folder", ReadWrite, "folder", TavTErr_Failure,
       "for write: Is a directory (error 21)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    CTavHandle h;
    ASSERT_TRUE(QzOpenLocalFileForRead(P("file"), h, err, sErr));
    bool bOk = c.eOpen == Read ? QzOpenLocalFileForRead(P(c.pszName), h, err, sErr)
               : c.eOpen == Write
                   ? QzOpenLocalFileForWrite(P(c.pszName), false, kAttrs644, h, err, sErr)
                   : QzOpenLocalFileForReadWrite(P(c.pszName), kAttrs644, h, err, sErr);
    EXPECT_FALSE(bOk);
    EXPECT_EQ(err, c.eKind);
    EXPECT_EQ(Str(sErr), "Cannot open file '" + dir.File(c.pszName) + "' " + c.pszTail);
    EXPECT_FALSE(h.IsValid());
    EXPECT_STREQ(h.m_sPath, P("file"));  // the former path stays
  }
}

TEST_F(FileIoTest, AccessDeniedIsKind7) {
  if (geteuid() == 0) GTEST_SKIP() << "root passes permission checks";
  dir.Write("locked", "x");
  ASSERT_EQ(chmod(dir.File("locked").c_str(), 0), 0);
  CTavHandle h;
  EXPECT_FALSE(QzOpenLocalFileForRead(P("locked"), h, err, sErr));
  EXPECT_EQ(err, TavTErr_AccessDenied);
  // The repair finds no flag to clear; the second attempt's message stands.
  EXPECT_FALSE(QzOpenLocalFileForWrite(P("locked"), false, kAttrs644, h, err, sErr));
  EXPECT_EQ(err, TavTErr_AccessDenied);
  EXPECT_EQ(Str(sErr), "Cannot open file '" + dir.File("locked") +
                           "' for write: Permission denied (error 13)");
}

TEST_F(FileIoTest, OpeningAnImmutableFileForWriteRepairsIt) {
  dir.Write("frozen", "old");
  if (!SetImmutableFlag(dir.File("frozen"), true)) GTEST_SKIP() << "no immutable flag here";
  CTavHandle h;
  bool bOk = QzOpenLocalFileForWrite(P("frozen"), false, kAttrs644, h, err, sErr);
  SetImmutableFlag(dir.File("frozen"), false);  // whatever happened, let the folder go
  ASSERT_TRUE(bOk) << sErr.GetRawString();
  EXPECT_TRUE(QzWriteLocalFile(h, CStr("new"), err, sErr));
  h.Close();
  EXPECT_EQ(dir.Read("frozen"), "new");
}

TEST_F(FileIoTest, NewFilesGetTheirPermissions) {
  struct Case {
    const char* pszName;
    uint32_t nMode;
  } kCases[] = {{"p600", 0600}, {"p644", 0644}, {"p666", 0666}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    CTavHandle h;
    ASSERT_TRUE(
        QzOpenLocalFileForWrite(P(c.pszName), false, QzAttr_UnixBits | c.nMode, h, err, sErr));
    EXPECT_EQ(Mode(dir.File(c.pszName)), c.nMode & ~TavGetProcessUmask());
  }
}

// ---------------------------------------------------------------------------
// Positional transfers, sizes and times

TEST_F(FileIoTest, ReadsAndWritesAtPositions) {
  CTavHandle h;
  ASSERT_TRUE(QzOpenLocalFileForReadWrite(P("f"), kAttrs644, h, err, sErr));
  ASSERT_TRUE(QzWriteLocalFilePosn(h, 0, "hello", 5, err, sErr));
  ASSERT_TRUE(QzWriteLocalFilePosn(h, 10, "XY", 2, err, sErr));  // leaves a hole
  int64_t nSize = 0;
  ASSERT_TRUE(QzGetFileSizeByHandle(h, nSize, err, sErr));
  EXPECT_EQ(nSize, 12);

  struct Case {
    uint64_t nPosn;
    uint32_t nSize;
    std::string sWant;
  } kCases[] = {
      {0, 100, std::string("hello\0\0\0\0\0XY", 12)},
      {3, 4, std::string("lo\0\0", 4)},
      {11, 5, "Y"},
      {12, 5, ""},  // end of file
      {1000, 5, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.nPosn);
    char buf[100];
    uint32_t nRead = 99;
    ASSERT_TRUE(QzReadLocalFilePosn(h, c.nPosn, buf, c.nSize, nRead, err, sErr));
    EXPECT_EQ(std::string(buf, nRead), c.sWant);
    uint64_t nPosn = 0;
    ASSERT_TRUE(QzGetFilePosn(h, nPosn, err, sErr));
    EXPECT_EQ(nPosn, c.nPosn + nRead);
  }
  ASSERT_TRUE(QzRewindLocalFile(h, err, sErr));
  char ch = 0;
  uint32_t nRead = 0;
  ASSERT_TRUE(QzReadLocalFile(h, &ch, 1, nRead, err, sErr));
  EXPECT_EQ(ch, 'h');
}

TEST_F(FileIoTest, SizesAndModificationTime) {
  CTavHandle h;
  ASSERT_TRUE(QzOpenLocalFileForReadWrite(P("f"), kAttrs644, h, err, sErr));
  ASSERT_TRUE(QzWriteLocalFile(h, CStr("hello world"), err, sErr));
  ASSERT_TRUE(QzSetFileSizeByHandle(h, 4, err, sErr));
  ASSERT_TRUE(QzSetFileSizeByHandle(h, 6, err, sErr));
  EXPECT_EQ(dir.Read("f"), std::string("hell\0\0", 6));
  int64_t nSize = 0;
  ASSERT_TRUE(QzGetFileSize(P("f"), nSize, err, sErr));
  EXPECT_EQ(nSize, 6);

  ASSERT_EQ(symlink("f", dir.File("link").c_str()), 0);
  ASSERT_TRUE(QzGetFileSize(P("link"), nSize, err, sErr));
  EXPECT_EQ(nSize, 1);  // the link itself: its target text "f"

  timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(futimens(h.m_fd, times), 0);
  uint32_t tMod = 0;
  ASSERT_TRUE(QzGetFileModTimeByHandle(h, tMod, err, sErr));
  EXPECT_EQ(tMod, 1000000000u);
}

TEST_F(FileIoTest, FailuresOnBadHandlesAndMissingFiles) {
  CTavHandle h;
  h.m_sPath = "gone";
  char buf[4];
  uint32_t nRead = 7;
  EXPECT_FALSE(QzReadLocalFile(h, buf, 4, nRead, err, sErr));
  EXPECT_EQ(nRead, 0u);
  EXPECT_STREQ(sErr, "Error reading file gone: Bad file descriptor (error 9)");
  EXPECT_FALSE(QzWriteLocalFile(h, "ab", 2, err, sErr));
  EXPECT_STREQ(sErr, "Cannot write local file 'gone': Bad file descriptor (error 9)");
  EXPECT_FALSE(QzSetFilePosn(h, 5, err, sErr));
  EXPECT_STREQ(sErr, "Cannot set position of gone: Bad file descriptor (error 9)");
  uint64_t nPosn;
  EXPECT_FALSE(QzGetFilePosn(h, nPosn, err, sErr));
  EXPECT_STREQ(sErr, "Cannot get position of gone: Bad file descriptor (error 9)");
  int64_t nSize = 5;
  EXPECT_FALSE(QzGetFileSizeByHandle(h, nSize, err, sErr));
  EXPECT_STREQ(sErr, "cannot fstat file by handle: Bad file descriptor (error 9)");
  EXPECT_FALSE(QzSetFileSizeByHandle(h, 5, err, sErr));
  EXPECT_STREQ(sErr, "Cannot set length of: Bad file descriptor (error 9)");
  EXPECT_EQ(err, TavTErr_Failure);

  EXPECT_FALSE(QzGetFileSize(P("missing"), nSize, err, sErr));
  EXPECT_EQ(nSize, 0);
  EXPECT_EQ(err, TavTerr_NotFound);
  EXPECT_EQ(Str(sErr),
            "Cannot lstat file " + dir.File("missing") + ": No such file or directory (error 2)");
}

TEST_F(FileIoTest, ReadBufCrcIsTheMd5OfTheBytesRead) {
  dir.Write("f", "abc");
  CTavHandle h;
  ASSERT_TRUE(QzOpenLocalFileForRead(P("f"), h, err, sErr));
  CStr sCrc;
  uint32_t nRead = 0;
  ASSERT_TRUE(QzFileReadBufCrc(h, sCrc, 100, nRead, err, sErr));
  EXPECT_EQ(nRead, 3u);
  EXPECT_STREQ(sCrc, "900150983cd24fb0d6963f7d28e17f72");
  ASSERT_TRUE(QzFileReadBufCrc(h, sCrc, 100, nRead, err, sErr));
  EXPECT_EQ(nRead, 0u);
  EXPECT_STREQ(sCrc, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(FileIoTest, ShortAndFailedWrites) {
  {
    SCOPED_TRACE("disk full");
    CTavHandle h;
    ASSERT_TRUE(QzOpenLocalFileForWrite(CStr("/dev/full"), false, kAttrs644, h, err, sErr));
    EXPECT_FALSE(QzWriteLocalFile(h, "0123456789", 10, err, sErr));
    EXPECT_EQ(err, TavTErr_DiskFull);
    EXPECT_STREQ(sErr, "Cannot write local file '/dev/full': No space left on device (error 28)");
  }
  {
    SCOPED_TRACE("size limit");
    CTavHandle h;
    ASSERT_TRUE(QzOpenLocalFileForWrite(P("f"), false, kAttrs644, h, err, sErr));
    CFileSizeLimit limit(4);
    EXPECT_FALSE(QzWriteLocalFile(h, "0123456789", 10, err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(Str(sErr), "written less than requested for file " + dir.File("f") + ": 10 != 4");
  }
  EXPECT_EQ(dir.Read("f"), "0123");
}

TEST_F(FileIoTest, FreeSpace) {
  int64_t nAvail = -1, nFree = -1, nTotal = -1;
  ASSERT_TRUE(TavGetFreeDiskSpace(S(dir.Path()), nAvail, nFree, nTotal, err, sErr));
  EXPECT_GT(nTotal, 0);
  EXPECT_LE(nFree, nTotal);
  EXPECT_LE(nAvail, nFree);
  EXPECT_GE(nAvail, 0);

  dir.Write("f", "x");
  CTavHandle h;
  ASSERT_TRUE(QzOpenLocalFileForRead(P("f"), h, err, sErr));
  int64_t nAvail2, nFree2, nTotal2;
  ASSERT_TRUE(TavGetFreeDiskSpaceByHandle(h, nAvail2, nFree2, nTotal2, err, sErr));
  EXPECT_EQ(nTotal2, nTotal);  // the same volume

  nAvail = nFree = nTotal = -1;
  EXPECT_FALSE(TavGetFreeDiskSpace(P("missing"), nAvail, nFree, nTotal, err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound);
  EXPECT_STREQ(sErr, "cannot get free space: No such file or directory (error 2)");
  EXPECT_EQ(nAvail, 0);
  EXPECT_EQ(nFree, 0);
  EXPECT_EQ(nTotal, 0);
}

// ---------------------------------------------------------------------------
// Buffered reading

struct LineCase {
  const char* pszLabel;
  std::string sContent;
  std::vector<std::string> lines;
};

const LineCase kLineCases[] = {
    {"crlf", "ab\r\ncd", {"ab", "cd"}},
    {"carriage return inside", "a\rb\n", {"ab"}},
    {"empty line between", "x\n\ny", {"x", "", "y"}},
    {"line feed at the end", "x\n", {"x"}},
    {"empty file", "", {}},
    {"only line feeds", "\n\n", {"", ""}},
};

TEST_F(FileIoTest, LinesThenEndOfFile) {
  for (uint32_t nBufLen : {3u, 32768u}) {
    for (const LineCase& c : kLineCases) {
      SCOPED_TRACE(std::string(c.pszLabel) + ", buffer " + std::to_string(nBufLen));
      dir.Write("f", c.sContent);
      CTavFileBufIO f;
      f.SetBufLen(nBufLen, 0);
      ASSERT_TRUE(QzOpenLocalFileForRead(P("f"), f, err, sErr));
      EXPECT_EQ(f.GetBufLen(), nBufLen);  // a length set before opening stays
      CStr sLine;
      bool bEOF = true;
      for (const std::string& sWant : c.lines) {
        ASSERT_TRUE(QzReadLineFromLocalFile(f, sLine, 16, bEOF, err, sErr));
        EXPECT_FALSE(bEOF);
        EXPECT_EQ(Str(sLine), sWant);
      }
      for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(QzReadLineFromLocalFile(f, sLine, 16, bEOF, err, sErr));
        EXPECT_TRUE(bEOF);
        EXPECT_TRUE(sLine.IsEmpty());
      }
    }
  }
}

TEST_F(FileIoTest, StringArrayOfLines) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.pszLabel);
    dir.Write("f", c.sContent);
    TAV::CTavArray<CStr> arr;
    arr.Add(CStr("kept"));  // the array is not emptied first
    ASSERT_TRUE(QzReadFileIntoStringArray(P("f"), 16, arr, err, sErr));
    ASSERT_EQ(arr.GetCount(), c.lines.size() + 1);
    EXPECT_STREQ(arr[0], "kept");
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(Str(arr[i + 1]), c.lines[i]);
  }
  TAV::CTavArray<CStr> arr;
  EXPECT_FALSE(QzReadFileIntoStringArray(P("missing"), 16, arr, err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound);
}

TEST_F(FileIoTest, LongLinesGrowOrAreCut) {
  struct Case {
    const char* pszLabel;
    int nCapacity;
    size_t nLine;
    size_t nWant;
  } kCases[] = {
      {"grows from 4", 4, 10, 10},
      {"grows from 1", 1, 70000, 70000},
      {"doubling would pass the limit", 600000, 700000, 600000},
      {"doubling stops below the limit", 4, 600000, 524288},
  };
  // With the default buffer the long lines span several fills; with 2 MiB
  // each lies in one.
  for (uint32_t nBufLen : {32768u, 2u << 20}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.pszLabel) + ", buffer " + std::to_string(nBufLen));
      std::string sLine = Pattern(c.nLine);
      dir.Write("f", sLine + "\nnext\n");
      CTavFileBufIO f;
      f.SetBufLen(nBufLen, 0);
      ASSERT_TRUE(QzOpenLocalFileForRead(P("f"), f, err, sErr));
      CStr s;
      bool bEOF;
      ASSERT_TRUE(QzReadLineFromLocalFile(f, s, c.nCapacity, bEOF, err, sErr));
      EXPECT_EQ(Str(s), sLine.substr(0, c.nWant));
      ASSERT_TRUE(QzReadLineFromLocalFile(f, s, c.nCapacity, bEOF, err, sErr));
      EXPECT_STREQ(s, "next");
    }
  }
}

TEST_F(FileIoTest, CharsWithOnePushBack) {
  dir.Write("f", "ab");
  CTavFileBufIO f;
  ASSERT_TRUE(QzOpenLocalFileForRead(P("f"), f, err, sErr));
  unsigned char ch = 0;
  bool bEOF = true;
  ASSERT_TRUE(QzReadCharFromLocalFile(f, ch, bEOF, err, sErr));
  EXPECT_EQ(ch, 'a');
  EXPECT_FALSE(bEOF);
  ASSERT_TRUE(QzUnReadCharToLocalFile(f, 'x', err, sErr));
  {
    zemo::test::CAssertCapture capture;
    EXPECT_FALSE(QzUnReadCharToLocalFile(f, 'y', err, sErr));
    EXPECT_EQ(capture.Levels(), std::vector<int>{0});
  }
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr, "undo buffer is only 1 char long");
  uint64_t nPosn = 0;
  QzGetFilePosn(f, nPosn, err, sErr);
  EXPECT_EQ(nPosn, 1u);  // a pushed-back byte does not move the position

  std::string sRead;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(QzReadCharFromLocalFile(f, ch, bEOF, err, sErr));
    sRead += static_cast<char>(ch);
  }
  EXPECT_EQ(sRead, "xb");
  ASSERT_TRUE(QzReadCharFromLocalFile(f, ch, bEOF, err, sErr));
  EXPECT_TRUE(bEOF);
  // A byte pushed back at the end is still given back.
  ASSERT_TRUE(QzUnReadCharToLocalFile(f, 'z', err, sErr));
  ASSERT_TRUE(QzReadCharFromLocalFile(f, ch, bEOF, err, sErr));
  EXPECT_FALSE(bEOF);
  EXPECT_EQ(ch, 'z');
  ASSERT_TRUE(QzReadCharFromLocalFile(f, ch, bEOF, err, sErr));
  EXPECT_TRUE(bEOF);
}

TEST_F(FileIoTest, BufferedReaderPositions) {
  dir.Write("f", "0123456789");
  CTavFileBufIO f;
  f.SetBufLen(4, 0);
  ASSERT_TRUE(QzOpenLocalFileForRead(P("f"), f, err, sErr));
  for (uint64_t nPosn : {5u, 0u, 9u, 4u, 3u, 8u}) {
    SCOPED_TRACE(nPosn);
    ASSERT_TRUE(QzSetFilePosn(f, nPosn, err, sErr)) << sErr.GetRawString();
    uint64_t nGot = 99;
    QzGetFilePosn(f, nGot, err, sErr);
    EXPECT_EQ(nGot, nPosn);
    unsigned char ch;
    bool bEOF;
    ASSERT_TRUE(QzReadCharFromLocalFile(f, ch, bEOF, err, sErr));
    EXPECT_EQ(ch, '0' + nPosn);
    QzGetFilePosn(f, nGot, err, sErr);
    EXPECT_EQ(nGot, nPosn + 1);
  }
  EXPECT_FALSE(QzSetFilePosn(f, 12, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr, "EOF when setting position");

  // Once at the end, positioning back reads again.
  CStr sLine;
  bool bEOF = false;
  ASSERT_TRUE(QzSetFilePosn(f, 0, err, sErr));
  ASSERT_TRUE(QzReadLineFromLocalFile(f, sLine, 16, bEOF, err, sErr));
  ASSERT_TRUE(QzReadLineFromLocalFile(f, sLine, 16, bEOF, err, sErr));
  ASSERT_TRUE(bEOF);
  ASSERT_TRUE(QzSetFilePosn(f, 2, err, sErr));
  ASSERT_TRUE(QzReadLineFromLocalFile(f, sLine, 16, bEOF, err, sErr));
  EXPECT_FALSE(bEOF);
  EXPECT_STREQ(sLine, "23456789");
}

// ---------------------------------------------------------------------------
// Buffered writing

TEST_F(FileIoTest, BufferedWriterAcrossBuffers) {
  CTavFileBufIO f;
  f.SetBufLen(5, 0);
  ASSERT_TRUE(QzOpenLocalFileForWrite(P("f"), false, kAttrs644, f, err, sErr));
  ASSERT_TRUE(QzWriteMemToLocalFile(f, "0123456789ab", 12, err, sErr));
  ASSERT_TRUE(QzWriteCharToLocalFile(f, '!', err, sErr));
  ASSERT_TRUE(QzWriteStrToLocalFile(f, CStr("end"), err, sErr));
  uint64_t nPosn = 0;
  QzGetFilePosn(f, nPosn, err, sErr);
  EXPECT_EQ(nPosn, 16u);
  // A writer is not positioned: that would drop what it holds.
  EXPECT_FALSE(QzSetFilePosn(f, 0, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  ASSERT_TRUE(QzCloseLocalFile(f, err, sErr));
  EXPECT_EQ(f.GetBufLen(), 0u);
  EXPECT_EQ(dir.Read("f"), "0123456789ab!end");

  ASSERT_TRUE(QzOpenLocalFileForWrite(P("f"), true, kAttrs644, f, err, sErr));
  EXPECT_EQ(f.GetBufLen(), 32768u);  // the default again after a close
  ASSERT_TRUE(QzWriteStrToLocalFile(f, CStr("+more"), err, sErr));
  ASSERT_TRUE(QzCloseLocalFile(f, err, sErr));
  EXPECT_EQ(dir.Read("f"), "0123456789ab!end+more");
}

TEST_F(FileIoTest, WriterDestroyedWithoutCloseKeepsItsBytes) {
  {
    CTavFileBufIO f;
    ASSERT_TRUE(QzOpenLocalFileForWrite(P("f"), false, kAttrs644, f, err, sErr));
    ASSERT_TRUE(QzWriteStrToLocalFile(f, CStr("pending"), err, sErr));
  }
  EXPECT_EQ(dir.Read("f"), "pending");
  {
    // Reopening the same object does not drop what it still holds.
    CTavFileBufIO f;
    ASSERT_TRUE(QzOpenLocalFileForWrite(P("f"), false, kAttrs644, f, err, sErr));
    ASSERT_TRUE(QzWriteStrToLocalFile(f, CStr("first"), err, sErr));
    ASSERT_TRUE(QzOpenLocalFileForWrite(P("g"), false, kAttrs644, f, err, sErr));
    ASSERT_TRUE(QzCloseLocalFile(f, err, sErr));
  }
  EXPECT_EQ(dir.Read("f"), "first");
}

TEST_F(FileIoTest, UnwritableBytesAreReportedNotDroppedSilently) {
  zemo::test::CAssertCapture capture;
  {
    CTavFileBufIO f;
    ASSERT_TRUE(QzOpenLocalFileForWrite(CStr("/dev/full"), false, kAttrs644, f, err, sErr));
    ASSERT_TRUE(QzWriteStrToLocalFile(f, CStr("lost"), err, sErr));
    EXPECT_FALSE(QzCloseLocalFile(f, err, sErr));
    EXPECT_EQ(err, TavTErr_DiskFull);
    EXPECT_TRUE(capture.Reports().empty());
  }
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

TEST_F(FileIoTest, FlushAfterShortWriteWritesNoByteTwice) {
  CTavFileBufIO f;
  ASSERT_TRUE(QzOpenLocalFileForWrite(P("f"), false, kAttrs644, f, err, sErr));
  ASSERT_TRUE(QzWriteStrToLocalFile(f, CStr("0123456789abcdef"), err, sErr));
  CFileSizeLimit limit(12);
  EXPECT_FALSE(QzCloseLocalFile(f, err, sErr));
  EXPECT_TRUE(f.m_handle.IsValid());  // a failed flush leaves the file open
  limit.Lift();
  ASSERT_TRUE(QzCloseLocalFile(f, err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(dir.Read("f"), "0123456789abcdef");
}

// ---------------------------------------------------------------------------
// Whole-file reads

TEST_F(FileIoTest, ReadFileIntoStringInChunks) {
  struct Case {
    const char* pszLabel;
    size_t nSize;
    uint32_t nMax;
    size_t nKept;
    bool bNote;
  } kCases[] = {
      {"longer than one chunk, maximum 1", 300000, 1, 262144, true},
      {"shorter than the maximum", 100, 1000, 100, false},
      {"exactly one chunk", 262144, 1, 262144, false},
      {"empty", 0, 10, 0, false},
      {"several chunks within the maximum", 600000, 1000000, 600000, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszLabel);
    std::string sContent = Pattern(c.nSize);
    dir.Write("f", sContent);
    CStr str("stale");
    ASSERT_TRUE(TavReadFileIntoString(P("f"), c.nMax, str, err, sErr));
    EXPECT_EQ(Str(str), sContent.substr(0, c.nKept) + (c.bNote ? kNote : ""));
  }
  CStr str("stale");
  EXPECT_FALSE(TavReadFileIntoString(P("missing"), 10, str, err, sErr));
  EXPECT_TRUE(str.IsEmpty());
  EXPECT_EQ(err, TavTerr_NotFound);
  EXPECT_TRUE(StrLeftEq(sErr, "cannot open file to read: Cannot open file '"));
}

TEST_F(FileIoTest, ReadFileIntoStringOneRead) {
  dir.Write("f", "hello world");
  CStr str;
  ASSERT_TRUE(QzReadFileIntoString(P("f"), 5, str, err, sErr));
  EXPECT_STREQ(str, "hello");
  ASSERT_TRUE(QzReadFileIntoString(P("f"), 100, str, err, sErr));
  EXPECT_STREQ(str, "hello world");
  EXPECT_FALSE(QzReadFileIntoString(P("missing"), 100, str, err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound);
}

TEST_F(FileIoTest, ReadFileIntoByteArray) {
  for (size_t nSize : {0u, 1u, 65536u, 65537u, 200000u}) {
    SCOPED_TRACE(nSize);
    std::string sContent = Pattern(nSize);
    dir.Write("f", sContent);
    TAV::CTavArray<unsigned char> arr;
    arr.Add(1);
    ASSERT_TRUE(QzReadFileIntoByteArray(P("f"), arr, err, sErr));
    ASSERT_EQ(arr.GetCount(), nSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(arr.GetData()), nSize), sContent);
  }
  TAV::CTavArray<unsigned char> arr;
  EXPECT_FALSE(QzReadFileIntoByteArray(P("missing"), arr, err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound);
  EXPECT_TRUE(StrLeftEq(sErr, "cannot open file to read: "));
}

// ---------------------------------------------------------------------------
// Whole-file writes

TEST_F(FileIoTest, WholeFileWriteCreatesAndReplaces) {
  ASSERT_TRUE(QzWriteFileFromString(P("f"), CStr("first"), err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(dir.Read("f"), "first");
  EXPECT_EQ(Mode(dir.File("f")), 0644 & ~TavGetProcessUmask());

  ASSERT_EQ(chmod(dir.File("f").c_str(), 0600), 0);
  ino_t nOld = Inode(dir.File("f"));
  const char kBlob[] = {'a', '\0', 'b'};
  ASSERT_TRUE(QzWriteFileFromBlob(P("f"), kBlob, sizeof kBlob, err, sErr));
  EXPECT_EQ(dir.Read("f"), std::string(kBlob, sizeof kBlob));
  EXPECT_NE(Inode(dir.File("f")), nOld);                  // a new file took the old one's place
  EXPECT_EQ(Mode(dir.File("f")), 0600u);                  // with its permissions
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"f"});  // no temporary file left

  ASSERT_TRUE(QzWriteFileFromString(P("f"), CStr(), err, sErr));
  EXPECT_EQ(dir.Read("f"), "");
}

TEST_F(FileIoTest, FailedWholeFileWriteLeavesTheOldContent) {
  dir.Write("f", "old content");
  {
    CFileSizeLimit limit(8);
    EXPECT_FALSE(QzWriteFileFromString(P("f"), S(Pattern(100)), err, sErr));
  }
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(Str(sErr),
            "Cannot write local file '" + dir.File("f") + "': File too large (error 27)");
  EXPECT_EQ(dir.Read("f"), "old content");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"f"});

  EXPECT_FALSE(QzWriteFileFromString(P("nofolder/f"), CStr("x"), err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound);
  EXPECT_TRUE(StrLeftEq(sErr, "Cannot open file '")) << sErr.GetRawString();

  EXPECT_FALSE(QzWriteFileFromString(CStr("/dev/full"), CStr("x"), err, sErr));
  EXPECT_EQ(err, TavTErr_DiskFull);
}

TEST_F(FileIoTest, WholeFileWriteKeepsLinks) {
  dir.Write("target", "old");
  ASSERT_EQ(symlink("target", dir.File("link").c_str()), 0);
  ASSERT_EQ(symlink("created", dir.File("dangling").c_str()), 0);
  dir.Write("hard1", "old");
  ASSERT_EQ(link(dir.File("hard1").c_str(), dir.File("hard2").c_str()), 0);

  ASSERT_TRUE(QzWriteFileFromString(P("link"), CStr("via link"), err, sErr));
  EXPECT_TRUE(TavIsLink(P("link")));
  EXPECT_EQ(dir.Read("target"), "via link");

  ASSERT_TRUE(QzWriteFileFromString(P("dangling"), CStr("new target"), err, sErr));
  EXPECT_TRUE(TavIsLink(P("dangling")));
  EXPECT_EQ(dir.Read("created"), "new target");

  ASSERT_TRUE(QzWriteFileFromString(P("hard1"), CStr("shared"), err, sErr));
  EXPECT_EQ(dir.Read("hard2"), "shared");
  EXPECT_EQ(Inode(dir.File("hard1")), Inode(dir.File("hard2")));
}

TEST_F(FileIoTest, WholeFileWriteRepairsAnImmutableFile) {
  dir.Write("frozen", "old");
  if (!SetImmutableFlag(dir.File("frozen"), true)) GTEST_SKIP() << "no immutable flag here";
  bool bOk = QzWriteFileFromString(P("frozen"), CStr("new"), err, sErr);
  SetImmutableFlag(dir.File("frozen"), false);
  ASSERT_TRUE(bOk) << sErr.GetRawString();
  EXPECT_EQ(dir.Read("frozen"), "new");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"frozen"});
}

TEST_F(FileIoTest, WholeFileWriteInAClosedFolderRewritesInPlace) {
  if (geteuid() == 0) GTEST_SKIP() << "root passes permission checks";
  ASSERT_EQ(mkdir(dir.File("closed").c_str(), 0755), 0);
  dir.Write("closed/f", "old");
  ASSERT_EQ(chmod(dir.File("closed").c_str(), 0555), 0);
  bool bOk = QzWriteFileFromString(P("closed/f"), CStr("new"), err, sErr);
  chmod(dir.File("closed").c_str(), 0755);
  ASSERT_TRUE(bOk) << sErr.GetRawString();
  EXPECT_EQ(dir.Read("closed/f"), "new");
}

TEST_F(FileIoTest, AppendingWrites) {
  ASSERT_TRUE(QzAddToFileFromString(P("f"), CStr("one,"), err, sErr));
  ASSERT_TRUE(QzAddToFileFromString(P("f"), CStr("two"), err, sErr));
  EXPECT_EQ(dir.Read("f"), "one,two");

  std::string sBig = Pattern(300000);
  dir.Write("src", sBig);
  CTavHandle h;
  ASSERT_TRUE(QzOpenLocalFileForWrite(P("f"), true, kAttrs644, h, err, sErr));
  ASSERT_TRUE(QzWriteFileFromFile(h, P("src"), err, sErr));
  EXPECT_TRUE(h.IsValid());
  EXPECT_FALSE(QzWriteFileFromFile(h, P("missing"), err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound);
  EXPECT_TRUE(StrLeftEq(sErr, "cannot open file to read: "));
  h.Close();
  EXPECT_EQ(dir.Read("f"), "one,two" + sBig);
}

}  // namespace
