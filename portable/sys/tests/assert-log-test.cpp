// Tests that the core's assertions reach the process log through this layer.

#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-base.h"
#include "portable/sys/tav-log.h"
#include "testsupport/temp-dir.h"

namespace {

// Every file of the folder, concatenated.
std::string ReadAll(const zemo::test::CTempDir& dir) {
  std::string all;
  for (const std::string& name : dir.Names()) all += dir.Read(name);
  return all;
}

TEST(Assertions, SoftAssertionReachesTheProcessLog) {
  zemo::test::CTempDir dir;
  g_lf.m_pLogFile->SetLogPrefix("asserts");
  g_lf.m_pLogFile->SetLogFolder(dir.Path().c_str(), false);
  TavAssertFailedLine(nullptr, 12, 3, "n > 0", 0);
  TAV_SOFTASSERT(1 == 2);
  g_lf.CloseLog(false);
  std::string all = ReadAll(dir);
  EXPECT_NE(all.find("\n!!!SOFTASSERT: c=3 s=n > 0 Src: -no-file-:12\n"), std::string::npos)
      << all;
  EXPECT_NE(all.find("!!!SOFTASSERT: c=0 s=1 == 2 Src: "), std::string::npos) << all;
}

TEST(AssertionsDeathTest, FatalAssertionIsLoggedAndEndsTheProcess) {
  zemo::test::CTempDir dir;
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
