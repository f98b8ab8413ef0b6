// Tests that the core's assertions reach the process log through this layer.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "portable/core/tav-base.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-thread.h"
#include "testsupport/temp-dir.h"

namespace {

// Every file of the folder, concatenated.
std::string ReadAll(const zemo::test::CTempDir& dir) {
  std::string all;
  // Files are joined in whatever order Names() gives them, so callers search for a record anywhere
  // in the text and don't compare it as a whole.
  for (const std::string& name : dir.Names()) all += dir.Read(name);
  return all;
}

// Points the process log at a fresh folder and detaches it at the end.
class AssertionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lf.m_pLogFile->SetLogPrefix("asserts");
    g_lf.m_pLogFile->SetLogFolder(m_dir.Path().c_str(), false);
  }
  void TearDown() override { g_lf.m_pLogFile->Init(); }

  zemo::test::CTempDir m_dir;
};

TEST_F(AssertionsTest, SoftAssertionReachesTheProcessLogWithItsPrefix) {
  // The function is called directly so that line, code and expression are fixed. The null file
  // name becomes "-no-file-", 12 follows the colon and 3 appears as c=3, which lets the pattern
  // below match the whole record.
  TavAssertFailedLine(nullptr, 12, 3, "n > 0", 0);
  TAV_SOFTASSERT(1 == 2);
  // The log is closed before its files are read back.
  g_lf.CloseLog(false);
  std::string all = ReadAll(m_dir);
  // The record carries the id of the logging thread, which is this one.
  std::string sTid = std::to_string(static_cast<long long>(TavGetCurrThreadId()));
  EXPECT_TRUE(std::regex_search(
      all,
      std::regex("^\\d{6}-\\d{6} #" + sTid + " \n!!!SOFTASSERT: c=3 s=n > 0 Src: -no-file-:12\n")))
      << all;
  // The macro supplies its own source position, so the check stops at "Src: ".
  EXPECT_NE(all.find("!!!SOFTASSERT: c=0 s=1 == 2 Src: "), std::string::npos) << all;
}

TEST_F(AssertionsTest, LevelNineKeepsAssertionsOutOfTheLog) {
  // The level is global and would silence later tests, so it is put back before the check.
  int nOld = g_nLogLevel;
  g_nLogLevel = 9;
  TAV_SOFTASSERT(3 == 4);
  g_nLogLevel = nOld;
  EXPECT_TRUE(m_dir.Names().empty());
}

TEST(AssertionsDeathTest, FatalAssertionIsLoggedAndEndsTheProcess) {
  zemo::test::CTempDir dir;
  // The statement runs in a child process, so the log settings made there don't reach this one.
  // The child's file remains in dir for the check below, and the empty pattern accepts whatever
  // the child prints on standard error.
  EXPECT_DEATH(
      {
        g_lf.m_pLogFile->SetLogPrefix("fatal");
        g_lf.m_pLogFile->SetLogFolder(dir.Path().c_str(), false);
        TAV_ASSERT(2 + 2 == 5);
      },
      "");
  EXPECT_NE(ReadAll(dir).find("!!!ASSERT: c=0 s=2 + 2 == 5 Src: "), std::string::npos)
      << ReadAll(dir);
}

}  // namespace
