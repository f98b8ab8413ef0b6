// Tests of the file stack factories: the three shapes both ways (gzip's
// zcat as the reader of the compressed form), the wrong-password hint, and
// the replacement of a file: an interrupted or failed write keeps the old
// file, permissions and links are kept.

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "portable/files/tav-file-stream.h"
#include "testsupport/child-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CChild;
using zemo::test::CTempDir;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.data(), static_cast<int>(s.size())); }

bool WriteFile(const std::string& sPath, bool bZip, const char* pszPw, const std::string& sData,
               std::string& sErrOut) {
  TAV::CTavAutoPtr<TavStream> p;
  TavTermErr err;
  CStr sErr;
  bool bOk = TavOpenFileWrite(C(sPath), bZip, pszPw, p, err, sErr) &&
             p->PutStr(C(sData), err, sErr) && p->Close(err, sErr);
  sErrOut = S(sErr);
  return bOk;
}

std::string ReadFile(const std::string& sPath, bool bZip, const char* pszPw, TavErrType& eKind,
                     std::string& sMsg) {
  TAV::CTavAutoPtr<TavStream> p;
  TavTermErr err;
  CStr sErr;
  std::string s;
  if (TavOpenFileRead(C(sPath), bZip, pszPw, p, err, sErr)) {
    unsigned char ch;
    while (p->GetChar(ch, err, sErr)) s += static_cast<char>(ch);
  } else {
    EXPECT_TRUE(p == nullptr);
  }
  eKind = err.m_eErr;
  sMsg = S(sErr);
  return s;
}

TEST(FileStreamOpen, ShapesRoundTrip) {
  CTempDir dir;
  std::string sData;
  for (int i = 0; i < 50000; i++) sData += "line " + std::to_string(i % 977) + "\n";
  struct {
    const char* pszLabel;
    bool bZip;
    const char* pszPw;
  } const cases[] = {{"plain", false, ""}, {"gzip", true, ""}, {"gzip, encrypted", true, "pw"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    std::string sPath = dir.File("f"), sErr;
    ASSERT_TRUE(WriteFile(sPath, c.bZip, c.pszPw, sData, sErr)) << sErr;
    TavErrType eKind;
    std::string sMsg;
    EXPECT_TRUE(ReadFile(sPath, c.bZip, c.pszPw, eKind, sMsg) == sData);
    EXPECT_EQ(TavTErr_EndOfData, eKind) << sMsg;
    if (c.bZip && *c.pszPw == '\0') {
      CChild zcat;
      ASSERT_TRUE(zcat.Start({"/bin/gzip", "-dc", sPath}));
      EXPECT_EQ(0, zcat.Wait(60));
      EXPECT_TRUE(zcat.Out() == sData);
    }
    EXPECT_EQ(std::vector<std::string>{"f"}, dir.Names()) << "no replacement left behind";
  }
}

TEST(FileStreamOpen, OpeningFailures) {
  CTempDir dir;
  std::string sErr;
  ASSERT_TRUE(WriteFile(dir.File("secret"), true, "right", "the text", sErr));
  TavErrType eKind;
  std::string sMsg;
  ReadFile(dir.File("secret"), true, "wrong", eKind, sMsg);
  EXPECT_EQ("Likely a wrong decryption password: ", sMsg.substr(0, 36)) << sMsg;
  for (bool bZip : {false, true}) {
    SCOPED_TRACE(bZip);
    ReadFile(dir.File("missing"), bZip, "", eKind, sMsg);
    EXPECT_EQ(TavTerr_NotFound, eKind);
    EXPECT_NE(std::string::npos, sMsg.find("missing")) << sMsg;
  }
}

// A writer that dies half-way, and one whose writes fail (the file size
// limit stands for a full disk), leave the old file as it was.
TEST(FileStreamOpen, InterruptedWriteKeepsTheOldFile) {
  CTempDir dir;
  const std::string sPath = dir.File("settings"), sOld = "the old settings\n";
  std::string sNew;  // incompressible, so the gzip form also passes the size limit
  for (uint32_t n = 1; sNew.size() < 200000;) {
    n = n * 1103515245u + 12345u;
    sNew += static_cast<char>(n >> 24);
  }
  for (bool bZip : {false, true}) {
    for (bool bCrash : {true, false}) {
      SCOPED_TRACE(std::string(bZip ? "gzip, " : "plain, ") + (bCrash ? "killed" : "writes fail"));
      std::string sErr;
      ASSERT_TRUE(WriteFile(sPath, bZip, "", sOld, sErr)) << sErr;
      pid_t pid = fork();
      if (pid == 0) {
        if (!bCrash) {
          signal(SIGXFSZ, SIG_IGN);
          rlimit lim{4096, 4096};
          setrlimit(RLIMIT_FSIZE, &lim);
        }
        TAV::CTavAutoPtr<TavStream> p;
        TavTermErr err;
        CStr sMsg;
        if (!TavOpenFileWrite(C(sPath), bZip, "", p, err, sMsg)) _exit(2);
        for (size_t i = 0; i < sNew.size(); i++) {
          if (bCrash && i == sNew.size() / 2) _exit(3);  // no close, no destructors
          if (!p->PutChar(static_cast<unsigned char>(sNew[i]), err, sMsg)) break;
        }
        bool bClosed = p->Close(err, sMsg);
        p.Free();
        _exit(bClosed ? 0 : 4);
      }
      int nStatus = 0;
      ASSERT_EQ(pid, waitpid(pid, &nStatus, 0));
      EXPECT_EQ(bCrash ? 3 : 4, WEXITSTATUS(nStatus));
      TavErrType eKind;
      std::string sMsg;
      EXPECT_EQ(sOld, ReadFile(sPath, bZip, "", eKind, sMsg));
      if (!bCrash) {
        EXPECT_EQ(std::vector<std::string>{"settings"}, dir.Names()) << "replacement removed";
      }
      for (const std::string& sName : dir.Names()) {
        if (sName != "settings") unlink(dir.File(sName).c_str());
      }
    }
  }
}

TEST(FileStreamOpen, ReplacementKeepsModesAndLinks) {
  CTempDir dir;
  std::string sErr;
  const std::string sPath = dir.File("f");
  struct {
    mode_t nBefore, nAfter;
  } const cases[] = {{0600, 0600}, {0640, 0640}, {0444, 0644}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nBefore);
    dir.Write("f", "old");
    chmod(sPath.c_str(), c.nBefore);
    ASSERT_TRUE(WriteFile(sPath, false, "", "new", sErr)) << sErr;
    struct stat st;
    ASSERT_EQ(0, stat(sPath.c_str(), &st));
    EXPECT_EQ(c.nAfter, st.st_mode & 07777);
    EXPECT_EQ("new", dir.Read("f"));
  }
  // Writing through a link replaces its target; the link stays a link.
  ASSERT_EQ(0, mkdir(dir.File("sub").c_str(), 0700));
  dir.Write("sub/target", "old");
  ASSERT_EQ(0, symlink("sub/target", dir.File("link").c_str()));
  ASSERT_TRUE(WriteFile(dir.File("link"), false, "", "through the link", sErr)) << sErr;
  struct stat st;
  ASSERT_EQ(0, lstat(dir.File("link").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("through the link", dir.Read("sub/target"));
}

// Only a good close replaces the file: a writer let go without one (an
// error path of its caller) leaves the old file, or no file, and no
// replacement beside it. Regression: the destructor closed the stream and
// so renamed the part written over the file.
TEST(FileStreamOpen, WriterLetGoWithoutCloseIsDiscarded) {
  const std::string sPart(100000, 'p');  // more than the buffer: some reaches the disk
  for (bool bOld : {true, false}) {
    for (bool bFactory : {false, true}) {
      SCOPED_TRACE(std::string(bOld ? "old file, " : "no file, ") +
                   (bFactory ? "TavOpenFileWrite" : "TavFileStream"));
      CTempDir dir;
      const std::string sPath = dir.File("settings");
      if (bOld) dir.Write("settings", "the old settings\n");
      TavTermErr err;
      CStr sErr;
      if (bFactory) {
        TAV::CTavAutoPtr<TavStream> p;
        ASSERT_TRUE(TavOpenFileWrite(C(sPath), false, "", p, err, sErr)) << S(sErr);
        ASSERT_TRUE(p->PutStr(C(sPart), err, sErr)) << S(sErr);
      } else {
        TavFileStream stream(C(sPath), true);
        ASSERT_TRUE(stream.Open(false, err, sErr)) << S(sErr);
        ASSERT_TRUE(stream.PutStr(C(sPart), err, sErr)) << S(sErr);
      }
      EXPECT_EQ(bOld ? std::vector<std::string>{"settings"} : std::vector<std::string>{},
                dir.Names());
      if (bOld) {
        EXPECT_EQ("the old settings\n", dir.Read("settings"));
      }
    }
  }
}

// A file we may write in a folder we may not add to cannot be replaced
// through a new file beside it; it is rewritten in place (the same file,
// the new content), as a writer without replacement does, not refused.
// Run as the
// unprivileged user 65534 in a child process.
TEST(FileStreamOpen, FileInUnwritableFolderIsRewrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  CTempDir dir;
  ASSERT_EQ(0, chmod(dir.Path().c_str(), 0755));
  const std::string sFolder = dir.File("locked"), sPath = sFolder + "/settings";
  ASSERT_EQ(0, mkdir(sFolder.c_str(), 0755));  // root's: user 65534 may not add to it
  dir.Write("locked/settings", "the old settings, longer than the new ones\n");
  ASSERT_EQ(0, chown(sPath.c_str(), 65534, 65534));
  struct stat stBefore;
  ASSERT_EQ(0, stat(sPath.c_str(), &stBefore));
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0) {
      _exit(2);
    }
    TavFileStream stream(C(sPath), true);
    TavTermErr err;
    CStr sErr;
    bool bOk = stream.Open(false, err, sErr) && stream.PutStr(CStr("new\n"), err, sErr) &&
               stream.Close(err, sErr);
    if (!bOk && write(fds[1], sErr.GetRawString(), sErr.GetLength()) < 0) _exit(4);
    _exit(bOk ? 0 : 3);
  }
  close(fds[1]);
  std::string sChildErr;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;) sChildErr.append(buf, n);
  close(fds[0]);
  int nStatus = 0;
  ASSERT_EQ(pid, waitpid(pid, &nStatus, 0));
  ASSERT_TRUE(WIFEXITED(nStatus));
  ASSERT_NE(2, WEXITSTATUS(nStatus)) << "could not become user 65534";
  EXPECT_EQ(0, WEXITSTATUS(nStatus)) << sChildErr;
  EXPECT_EQ("new\n", dir.Read("locked/settings"));
  struct stat stAfter;
  ASSERT_EQ(0, stat(sPath.c_str(), &stAfter));
  EXPECT_EQ(stBefore.st_ino, stAfter.st_ino) << "the same file, rewritten";
}

// Reads in pieces (the bulk paths of the file and gzip streams) give the
// same bytes, position and line count as reads byte by byte, a look-ahead
// byte included, and the short last piece keeps what was read.
TEST(FileStreamOpen, PieceReadsMatchByteReads) {
  CTempDir dir;
  std::string sData;
  for (int i = 0; i < 100000; i++) sData += (i % 17 == 0) ? '\n' : static_cast<char>('a' + i % 26);
  const uint32_t nLines = static_cast<uint32_t>(std::count(sData.begin(), sData.end(), '\n'));
  for (bool bZip : {false, true}) {
    SCOPED_TRACE(bZip ? "gzip" : "plain");
    std::string sErrText;
    ASSERT_TRUE(WriteFile(dir.File("f"), bZip, "", sData, sErrText)) << sErrText;
    TAV::CTavAutoPtr<TavStream> p;
    TavTermErr err;
    CStr sErr, sPiece;
    ASSERT_TRUE(TavOpenFileRead(C(dir.File("f")), bZip, "", p, err, sErr)) << S(sErr);
    unsigned char ch;
    ASSERT_TRUE(p->Peek(ch, err, sErr));
    std::string sRead;
    while (p->GetStr(sPiece, 40000, err, sErr)) sRead += S(sPiece);
    EXPECT_EQ(TavTErr_EndOfData, err.m_eErr) << S(sErr);
    sRead += S(sPiece);
    EXPECT_TRUE(sRead == sData) << sRead.size();
    EXPECT_EQ(sData.size(), p->m_nPos);
    if (!bZip) {
      EXPECT_EQ(nLines, p->m_nLine);
    }
  }
}

}  // namespace
