// Covers child-process handles, running a program into a file, relative
// and absolute paths, links and the process lookup.
#include "portable/files/tav-process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-query.h"
#include "portable/sys/tav-spawn.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

pid_t StartSleeper(int& fdOut) {
  TAV::CTavArray<CStr> args;
  // It runs until it is killed: the test's own standard input may be closed
  // or /dev/null, so the child must not wait on it.
  args.Add("/bin/sleep");
  args.Add("600");
  pid_t pid = 0;
  TavTermErr err;
  CStr sErr;
  fdOut = -1;
  EXPECT_TRUE(TavSpawnProgram(args, TavSpawnOutput::kPipe, pid, fdOut, err, sErr));
  return pid;
}

TEST(ProcessHandle, CloseRefusesARunningChildThenReaps) {
  int fd = -1;
  CTavProcessHandle h(StartSleeper(fd));
  ASSERT_TRUE(h.IsValid());
  EXPECT_TRUE(h.IsProcessAlive());
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(h.Close(err, sErr));
  EXPECT_EQ(CStr("Child process is still alive"), sErr);
  // Never kill(0): that would be the whole process group of the test run.
  ASSERT_TRUE(h.IsValid());
  ASSERT_GT(h.GetHandle(), 0);
  ASSERT_EQ(0, kill(h.GetHandle(), SIGKILL));
  int nCode = 0;
  EXPECT_FALSE(h.GetExitCode(nCode));  // ended by a signal
  close(fd);
  EXPECT_FALSE(h.IsProcessAlive());
  EXPECT_FALSE(h.Close(err, sErr));  // already reaped by the wait
  EXPECT_FALSE(h.IsValid());
}

TEST(RunProgram, OutputAndErrorGoToTheFile) {
  zemo::test::CTempDir dir;
  CTavFileBufIO out;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzOpenLocalFileForWrite(dir.File("out").c_str(), false, 0x800001a4, out, err, sErr));
  int nExit = 0;
  int64_t nBytes = 0;
  ASSERT_TRUE(TavRunProgramOutputToFile(u"/bin/sh", u"-c 'echo to-err >&2; exit 3'", out, nExit,
                                        nBytes, err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(3, nExit);
  EXPECT_EQ(7, nBytes);
  ASSERT_TRUE(QzCloseLocalFile(out, err, sErr));
  EXPECT_EQ("to-err\n", dir.Read("out"));
}

TEST(ProgramPaths, RelativeToAbsoluteAndLinks) {
  zemo::test::CTempDir dir;
  CStr sOld, sMsg;
  ASSERT_TRUE(TavGetCurrFolder(sOld, sMsg));
  ASSERT_TRUE(TavSetCurrFolder(dir.Path().c_str(), sMsg));
  CStr sAbs;
  ASSERT_TRUE(TavConvRelPathToAbsPath("a\\b/../c", sAbs, sMsg));
  CStr sCwd;
  ASSERT_TRUE(TavGetCurrFolder(sCwd, sMsg));
  EXPECT_EQ(sCwd + "/a/c", sAbs);
  EXPECT_EQ(sCwd + "/x", TavGetFullFilePath("x"));
  EXPECT_EQ(sCwd + "/y", TavCmdLineArgFilePath(u"y"));
  ASSERT_TRUE(TavSetCurrFolder(sOld, sMsg));
  EXPECT_FALSE(TavSetCurrFolder("/nonexistent-folder", sMsg));

  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavCreateLink(dir.File("l").c_str(), false, true, "target", err, sErr));
  EXPECT_TRUE(TavIsLink(dir.File("l").c_str()));
  EXPECT_FALSE(TavCreateLink(dir.File("l").c_str(), false, true, "target", err, sErr));
  EXPECT_EQ(TavTErr_AlreadyExists, err.m_eErr);
  EXPECT_FALSE(TavDeleteLink(dir.File("l").c_str(), false, err, sErr));
}

TEST(ProgramPaths, FindsOurOwnProcessByExecutableName) {
  TavTermErr err;
  CStr sErr, sPid;
  ASSERT_TRUE(TavFindProcessByExeName("TAV_FILES_TESTS", sPid, err, sErr)) << sErr.GetRawString();
  EXPECT_FALSE(sPid.IsEmpty());
  EXPECT_FALSE(TavFindProcessByExeName("no-such-program-zemo", sPid, err, sErr));
  EXPECT_EQ(TavTerr_NotFound, err.m_eErr);
}

}  // namespace
