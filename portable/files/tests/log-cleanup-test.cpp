// Covers the log and temporary-file clean-up, with a tree that holds links
// out of it and a cycle of links.
#include "portable/files/tav-log-cleanup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "portable/files/tav-file-query.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

CStr S(const std::string& s) { return CStr(s.c_str()); }

void Age(const std::string& sPath, int nSecondsAgo) {
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavSetFileModTime(S(sPath), CTime(time(nullptr) - nSecondsAgo), err, sErr));
}

TEST(LogCleanup, OldLogsGoLinksAreNeverFollowed) {
  CTempDir logs, outside;
  ASSERT_EQ(0, mkdir(logs.File("sub").c_str(), 0755));
  for (const char* p : {"old.log", "sub/OLD.LOG", "new.log", "old.txt"}) logs.Write(p, "x");
  Age(logs.File("old.log"), 3 * 86400);
  Age(logs.File("sub/OLD.LOG"), 3 * 86400);
  Age(logs.File("old.txt"), 3 * 86400);
  outside.Write("victim.log", "keep");
  Age(outside.File("victim.log"), 3 * 86400);
  ASSERT_EQ(0, symlink(outside.Path().c_str(), logs.File("out").c_str()));
  ASSERT_EQ(0, symlink(outside.File("victim.log").c_str(), logs.File("link.log").c_str()));
  ASSERT_EQ(0, symlink("..", logs.File("sub/cycle").c_str()));
  CLogFile log;
  TAV::CTavList<CStr> deleted;
  CleanupLogs(log, S(logs.Path()), 0, 24, CFileInfo(), deleted);
  EXPECT_EQ(2u, deleted.GetCount());
  EXPECT_FALSE(TavDoesItemExist(S(logs.File("old.log"))));
  EXPECT_FALSE(TavDoesItemExist(S(logs.File("sub/OLD.LOG"))));
  EXPECT_TRUE(TavIsFile(S(logs.File("new.log"))));
  EXPECT_TRUE(TavIsFile(S(logs.File("old.txt"))));
  EXPECT_TRUE(TavIsLink(S(logs.File("link.log"))));
  EXPECT_EQ("keep", outside.Read("victim.log"));
}

TEST(LogCleanup, KeepLatestAndRemoveWhenSpaceIsShort) {
  CTempDir dir;
  for (int i = 0; i < 5; ++i) {
    std::string sName = "f" + std::to_string(i) + ".bak";
    dir.Write(sName, "x");
    Age(dir.File(sName), (5 - i) * 100);
  }
  QzCleanupAllExceptLatestFiles(S(dir.Path()), "*.bak", 3);
  EXPECT_EQ((std::vector<std::string>{"f2.bak", "f3.bak", "f4.bak"}), dir.Names());
  dir.Write("a.log", "x");
  int nPercent = -2;
  TAV::CTavList<CStr> deleted;
  TavRemoveOldLogs(S(dir.Path()), 0, nPercent, deleted);  // any share is enough
  EXPECT_TRUE(deleted.IsEmpty());
  EXPECT_GE(nPercent, 0);
  TavRemoveOldLogs(S(dir.Path()), 101, nPercent, deleted);  // never enough
  EXPECT_EQ(1u, deleted.GetCount());
}

TEST(LogCleanup, OldTemporaryFiles) {
  CTempDir dir;
  for (const char* p : {"qz1.tmp", "qz2.tmp", "other.tmp"}) dir.Write(p, "x");
  Age(dir.File("qz1.tmp"), 86400);
  Age(dir.File("qz2.tmp"), 7 * 86400);
  Age(dir.File("other.tmp"), 7 * 86400);
  TAV::CTavList<CStr> deleted;
  QzCleanUpTempFiles(S(dir.Path()), 2, deleted);
  EXPECT_EQ((std::vector<std::string>{"other.tmp", "qz1.tmp"}), dir.Names());
}

}  // namespace
