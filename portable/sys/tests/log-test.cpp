// Tests of log files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>
#include <string>

#include "portable/sys/tav-log.h"
#include "testsupport/temp-dir.h"

namespace {

// Every file of the folder, concatenated.
std::string ReadAll(const zemo::test::CTempDir& dir) {
  std::string all;
  for (const std::string& name : dir.Names()) all += dir.Read(name);
  return all;
}

TEST(Log, DatedFileAndLinePrefix) {
  setenv("TZ", "UTC", 1);
  tzset();
  zemo::test::CTempDir dir;
  CLogFile log;
  log.SetLogPrefix("zemo-test");
  log.SetLogFolder(dir.Path().c_str(), true);
  log.WriteDateLogFmtA("hello %d\n", 42);
  log.WriteLogA("raw\n");
  log.CloseLog(false);
  log.WriteLogA("dropped\n");
  ASSERT_EQ(dir.Names().size(), 1u);
  EXPECT_TRUE(std::regex_match(dir.Names()[0], std::regex(R"(zemo-test-\d{6}-\d{4}\.log)")))
      << dir.Names()[0];
  EXPECT_TRUE(std::regex_match(ReadAll(dir), std::regex(R"(\d{6}-\d{6} #\d+ hello 42\nraw\n)")))
      << ReadAll(dir);
}

TEST(Log, LevelNineSwitchesLoggingOff) {
  zemo::test::CTempDir dir;
  CLogFile log;
  log.SetLogPrefix("off");
  log.SetLogFolder(dir.Path().c_str(), false);
  int nOld = g_nLogLevel;
  g_nLogLevel = 9;
  log.WriteDateLogFmtA("nothing\n");
  g_nLogLevel = nOld;
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
