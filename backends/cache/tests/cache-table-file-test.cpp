// cache-table-file-test.cpp: saving the ".table" record through a spare
// file and a swap of names: the name always holds the last record saved,
// whole and without old bytes behind it, also when other code removed or
// replaced the table or its spare between two saves; the spare goes with
// the close.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "backends/cache/cache-table-file.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

ino_t Inode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(CacheTableFiles, EverySaveLeavesExactlyTheLastRecordUnderTheName) {
  CTempDir dir;
  const std::string sTable = dir.File("f.table");
  CCacheTableFiles files;
  TavTermErr err;
  CStr text;
  // Records that grow, shrink and grow again, past one page.
  const std::vector<std::string> records = {"[a=1|]", "[a=22|h!1<\\02>]", std::string(9000, 'x'),
                                            "[a=3|]", std::string(5000, 'y')};
  for (const std::string& r : records) {
    ASSERT_TRUE(files.save(C(sTable), C(r), err, text)) << text.GetRawString();
    EXPECT_EQ(dir.Read("f.table"), r);
    EXPECT_TRUE(files.holds(C(sTable)));
  }
  // In the steady state the two files take turns: no file is made anew.
  const ino_t a = Inode(sTable), b = Inode(sTable + ".tmp");
  ASSERT_TRUE(files.save(C(sTable), C("[a=4|]"), err, text));
  ASSERT_TRUE(files.save(C(sTable), C("[a=5|]"), err, text));
  EXPECT_EQ(Inode(sTable), a);
  EXPECT_EQ(Inode(sTable + ".tmp"), b);
  struct stat st;
  ASSERT_EQ(stat(sTable.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  files.close(true);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"f.table"});
  EXPECT_EQ(dir.Read("f.table"), "[a=5|]");
}

// Between two saves the cache's other code (a reset, the cleanup, a move)
// may remove or replace either name; the next save still puts its record
// in place and never swaps in a file it did not write.
TEST(CacheTableFiles, NamesChangedByOthersBetweenSavesNeverServeAStaleRecord) {
  struct {
    const char* label;
    void (*change)(const std::string& table);
  } rows[] = {
      {"table removed", [](const std::string& t) { unlink(t.c_str()); }},
      {"spare removed", [](const std::string& t) { unlink((t + ".tmp").c_str()); }},
      {"both removed",
       [](const std::string& t) {
         unlink(t.c_str());
         unlink((t + ".tmp").c_str());
       }},
      {"spare replaced by another file",
       [](const std::string& t) {
         unlink((t + ".tmp").c_str());
         FILE* f = fopen((t + ".tmp").c_str(), "w");
         fputs("[a=999|]", f);
         fclose(f);
       }},
  };
  for (const auto& row : rows) {
    CTempDir dir;
    const std::string sTable = dir.File("f.table");
    CCacheTableFiles files;
    TavTermErr err;
    CStr text;
    for (int i = 0; i < 3; i++) ASSERT_TRUE(files.save(C(sTable), C("[a=1|]"), err, text));
    row.change(sTable);
    ASSERT_TRUE(files.save(C(sTable), C("[a=2|b=7|]"), err, text))
        << row.label << ": " << text.GetRawString();
    EXPECT_EQ(dir.Read("f.table"), "[a=2|b=7|]") << row.label;
    ASSERT_TRUE(files.save(C(sTable), C("[a=3|]"), err, text)) << row.label;
    EXPECT_EQ(dir.Read("f.table"), "[a=3|]") << row.label;
    files.close(true);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"f.table"}) << row.label;
  }
}

TEST(CacheTableFiles, AFailedSaveKeepsTheOldRecordAndReportsWhy) {
  CTempDir dir;
  const std::string sTable = dir.File("f.table");
  CCacheTableFiles files;
  TavTermErr err;
  CStr text;
  ASSERT_TRUE(files.save(C(sTable), C("[a=1|]"), err, text));
  files.close(false);
  // A folder in the spare's place: nothing can be written there.
  ASSERT_EQ(mkdir((sTable + ".tmp").c_str(), 0700), 0);
  EXPECT_FALSE(files.save(C(sTable), C("[a=2|]"), err, text));
  EXPECT_NE(std::string(text.GetRawString()).find("f.table.tmp"), std::string::npos)
      << text.GetRawString();
  EXPECT_EQ(dir.Read("f.table"), "[a=1|]");
}

}  // namespace
