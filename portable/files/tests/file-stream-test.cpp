// file-stream-test.cpp: the stream over a local file: bytes and lines
// through real files, the end of the file, counters, and the file layer's
// errors carried through the stream.
#include "portable/files/tav-file-stream.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "portable/files/tav-umask.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;
using namespace std::string_literals;

CStr S(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }
std::string Str(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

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

// Lowers the file-size limit while alive, with SIGXFSZ ignored: a write
// past the limit comes back short, the next one fails.
class CFileSizeLimit {
 public:
  explicit CFileSizeLimit(rlim_t nBytes) {
    getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldSig = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = m_old;
    lim.rlim_cur = nBytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~CFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &m_old);
    signal(SIGXFSZ, m_oldSig);
  }

 private:
  rlimit m_old{};
  sighandler_t m_oldSig = SIG_DFL;
};

// Bytes of every kind a record file may hold, line ends and NUL included,
// longer than the file buffer so that writing and reading refill it.
std::string Payload() {
  std::string s;
  for (int i = 0; s.size() < 70000; i++) {
    s += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : "\n");
    s += std::string(1, static_cast<char>(i % 256));
  }
  return s;
}

class FileStreamTest : public ::testing::Test {
 protected:
  CStr P(const char* pszName) const { return S(dir.File(pszName)); }
  // Reads until the first failure; the failure stays in err and sErr.
  std::string ReadAll(TavStream& stream) {
    std::string s;
    unsigned char ch;
    while (stream.GetChar(ch, err, sErr)) s += static_cast<char>(ch);
    m_chLast = ch;
    return s;
  }

  CTempDir dir;
  TavTermErr err;
  CStr sErr;
  unsigned char m_chLast = 0;
};

TEST_F(FileStreamTest, WritesThenReadsBackEveryByteWithCounters) {
  const std::string sData = Payload();
  TavFileStream stream(P("f"));
  ASSERT_TRUE(stream.Open(false, err, sErr)) << sErr.GetRawString();
  size_t nHalf = sData.size() / 2;
  ASSERT_TRUE(stream.PutStr(S(sData.substr(0, nHalf)), err, sErr));
  ASSERT_TRUE(
      stream.PutBytes(reinterpret_cast<const unsigned char*>(sData.data()) + nHalf, 10, err, sErr));
  for (size_t i = nHalf + 10; i < sData.size(); i++) {
    ASSERT_TRUE(stream.PutChar(static_cast<unsigned char>(sData[i]), err, sErr));
  }
  ASSERT_TRUE(TavStreamWriteByte(stream, 'z', 3, err, sErr));
  const std::string sAll = sData + "zzz";
  EXPECT_EQ(stream.m_nPos, sAll.size());
  EXPECT_EQ(stream.m_nLine, 0u);  // writes count no lines
  ASSERT_TRUE(stream.Close(err, sErr)) << sErr.GetRawString();
  EXPECT_FALSE(stream.IsOpen());
  EXPECT_EQ(dir.Read("f"), sAll);
  EXPECT_EQ(Mode(dir.File("f")), 0644 & ~TavGetProcessUmask());

  // The same object opens again, for reading.
  ASSERT_TRUE(stream.Open(true, err, sErr));
  EXPECT_EQ(ReadAll(stream), sAll);
  EXPECT_EQ(err, TavTErr_EndOfData);
  EXPECT_EQ(Str(sErr), "End of file at pos " + std::to_string(sAll.size()));
  EXPECT_EQ(m_chLast, 255);
  EXPECT_TRUE(stream.IsEof());
  EXPECT_EQ(stream.m_nPos, sAll.size());
  EXPECT_EQ(stream.m_nLine, static_cast<uint32_t>(std::count(sAll.begin(), sAll.end(), '\n')));
  EXPECT_TRUE(stream.Close(err, sErr));
}

TEST_F(FileStreamTest, EndOfFileThenUnexpectedEof) {
  struct {
    const char* pszLabel;
    std::string sContent;
  } cases[] = {{"empty file", ""}, {"two bytes", "ab"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    dir.Write("f", c.sContent);
    TavFileStream stream(P("f"));
    ASSERT_TRUE(stream.Open(true, err, sErr));
    EXPECT_FALSE(stream.IsEof());
    EXPECT_EQ(ReadAll(stream), c.sContent);
    EXPECT_EQ(err, TavTErr_EndOfData);
    EXPECT_EQ(Str(sErr), "End of file at pos " + std::to_string(c.sContent.size()));
    unsigned char ch;
    EXPECT_FALSE(stream.GetChar(ch, err, sErr));
    EXPECT_EQ(err, TavTErr_EndOfData);
    EXPECT_STREQ(sErr, "Unexpected EOF in GetChar");
  }
}

TEST_F(FileStreamTest, LinesWithPushBackCountEachLineFeedOnce) {
  dir.Write("f", "a\r\nb\rc\n\nd");
  TavFileStream stream(P("f"));
  ASSERT_TRUE(stream.Open(true, err, sErr));
  // A line feed seen through Peek and read again counts once.
  unsigned char ch;
  CStr sLine;
  ASSERT_TRUE(TavStreamReadToOneOf(stream, "\r", sLine, ch, err, sErr));
  ASSERT_TRUE(stream.Peek(ch, err, sErr));
  EXPECT_EQ(ch, '\n');
  ASSERT_TRUE(stream.GetChar(ch, err, sErr));
  EXPECT_EQ(stream.m_nLine, 1u);
  std::vector<std::string> lines;
  while (TavStreamReadLine(stream, sLine, err, sErr)) lines.push_back(Str(sLine));
  EXPECT_EQ(lines, (std::vector<std::string>{"b", "c", "", "d"}));
  EXPECT_EQ(err, TavTErr_EndOfData);
  EXPECT_EQ(stream.m_nLine, 3u);
  EXPECT_EQ(stream.m_nPos, 9u);
}

TEST_F(FileStreamTest, OverwritesAnExistingFileFromTheStart) {
  bool bRoot = geteuid() == 0;
  struct {
    const char* pszLabel;
    mode_t mode;
    bool bImmutable;
    bool bRun;
  } cases[] = {
      {"plain file", 0644, false, true},
      {"no write permission", 0444, false, bRoot},
      {"immutable file", 0644, true, bRoot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    if (!c.bRun) continue;
    dir.Write("f", "old content, longer");
    ASSERT_EQ(chmod(dir.File("f").c_str(), c.mode), 0);
    if (c.bImmutable && !SetImmutableFlag(dir.File("f"), true)) continue;  // no flags here
    {
      TavFileStream stream(P("f"));
      EXPECT_TRUE(stream.Open(false, err, sErr)) << sErr.GetRawString();
      EXPECT_TRUE(stream.PutStr(CStr("new"), err, sErr));
      EXPECT_TRUE(stream.Close(err, sErr));
    }
    SetImmutableFlag(dir.File("f"), false);
    EXPECT_EQ(dir.Read("f"), "new");
  }
}

TEST_F(FileStreamTest, DestroyingAnOpenWriterWritesItsBytes) {
  {
    TavFileStream stream(P("f"));
    ASSERT_TRUE(stream.Open(false, err, sErr));
    ASSERT_TRUE(stream.PutStr(CStr("abc"), err, sErr));
  }
  EXPECT_EQ(dir.Read("f"), "abc");
}

TEST_F(FileStreamTest, FileErrorsComeThroughUnchanged) {
  dir.Write("file", "x");
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
  dir.Write("locked", "x");
  ASSERT_EQ(chmod(dir.File("locked").c_str(), 0444), 0);
  enum EStep { OpenRead, OpenWrite, Get, Put };
  struct {
    const char* pszLabel;
    const char* pszName;
    EStep eStep;
    TavErrType eKind;
    std::string sPrefix;  // of the message; "<path>" stands for the file
    bool bRun;
  } cases[] = {
      {"missing file", "none", OpenRead, TavTerr_NotFound,
       "Cannot open file '<path>' for read: ", true},
      {"missing folder", "none/f", OpenWrite, TavTerr_NotFound,
       "Cannot open file '<path>' for write: ", true},
      {"reading a folder", "folder", Get, TavTErr_Failure, "Error reading file <path>: ", true},
      {"writing a reader", "file", Put, TavTErr_Failure, "not in write mode", true},
      {"no write permission", "locked", OpenWrite, TavTErr_AccessDenied,
       "Cannot open file '<path>' for write: ", geteuid() != 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    if (!c.bRun) continue;
    TavFileStream stream(P(c.pszName));
    bool bOk = false;
    unsigned char ch;
    switch (c.eStep) {
      case OpenRead:
        bOk = stream.Open(true, err, sErr);
        break;
      case OpenWrite:
        bOk = stream.Open(false, err, sErr);
        break;
      case Get:
        ASSERT_TRUE(stream.Open(true, err, sErr));
        bOk = stream.GetChar(ch, err, sErr);
        break;
      case Put:
        ASSERT_TRUE(stream.Open(true, err, sErr));
        bOk = stream.PutChar('x', err, sErr);
        break;
    }
    EXPECT_FALSE(bOk);
    EXPECT_EQ(err, c.eKind);
    std::string sPrefix = c.sPrefix;
    size_t i = sPrefix.find("<path>");
    if (i != std::string::npos) sPrefix.replace(i, 6, dir.File(c.pszName));
    EXPECT_EQ(Str(sErr).substr(0, sPrefix.size()), sPrefix) << sErr.GetRawString();
    EXPECT_EQ(stream.IsOpen(), c.eStep != OpenRead && c.eStep != OpenWrite);
  }
}

TEST_F(FileStreamTest, OpenTwiceFailsAndKeepsTheReader) {
  dir.Write("f", "xy");
  TavFileStream stream(P("f"));
  ASSERT_TRUE(stream.Open(true, err, sErr));
  unsigned char ch;
  ASSERT_TRUE(stream.GetChar(ch, err, sErr));
  EXPECT_FALSE(stream.Open(false, err, sErr));
  EXPECT_STREQ(sErr, "Stream already open");
  EXPECT_EQ(ReadAll(stream), "y");
  EXPECT_EQ(dir.Read("f"), "xy");  // not truncated by a second open
}

// A failed flush on Close is reported once: the stream is closed, its
// descriptor released and the unwritten bytes are not tried (and reported
// lost) again when the stream goes.
TEST_F(FileStreamTest, FailedFlushFailsCloseAndReleasesTheFile) {
  zemo::test::CAssertCapture capture;
  {
    CFileSizeLimit limit(100);
    TavFileStream stream(P("f"));
    ASSERT_TRUE(stream.Open(false, err, sErr));
    ASSERT_TRUE(TavStreamWriteByte(stream, 'a', 200, err, sErr));
    EXPECT_FALSE(stream.Close(err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(Str(sErr).substr(0, 27), "written less than requested") << sErr.GetRawString();
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_TRUE(stream.Close(err, sErr));  // closed already
  }
  EXPECT_TRUE(capture.Reports().empty());
  EXPECT_EQ(dir.Read("f"), std::string(100, 'a'));
}

TEST_F(FileStreamTest, FailedFlushOfAFullBufferFailsTheWrite) {
  CFileSizeLimit limit(100);
  TavFileStream stream(P("f"));
  ASSERT_TRUE(stream.Open(false, err, sErr));
  uint32_t nWritten = 0;
  while (stream.PutChar('b', err, sErr)) {
    nWritten++;
    ASSERT_LT(nWritten, 1000000u);
  }
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(Str(sErr).substr(0, 27), "written less than requested") << sErr.GetRawString();
  EXPECT_EQ(stream.m_nPos, nWritten);  // the failed byte is not counted
  EXPECT_FALSE(stream.Close(err, sErr));
}

}  // namespace
