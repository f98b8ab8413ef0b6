// selftest-units-test.cpp: the self-test driver's console words, the
// shared helpers and the checks that need no file.
#include <gtest/gtest.h>

#include "selftest/fsoptests.h"
#include "testsupport/assert-capture.h"

using CStr = TAV::CStringT<char>;

namespace {

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

TEST(SelfTestWords, SplitsTheArgumentAsEachWordNeeds) {
  struct {
    const char* pszCommand;
    bool bOk;
    zemo_test_set set;
    const char* apszPaths[4];
  } rows[] = {
      {"test_eof /m/a", true, zemo_test_eof, {"/m/a", "", "", ""}},
      {"test_linux /m", true, zemo_test_linux, {"/m", "", "", ""}},
      {"test_file_change /m/a;/d/a", true, zemo_test_file_change, {"/m/a", "/d/a", "", ""}},
      {"test_file_change /m/a", false, zemo_test_eof, {}},
      {"test_fs_move /m;/d", true, zemo_test_fs_move, {"", "", "/m", "/d"}},
      {"test_net_fail /m;", true, zemo_test_net_fail, {"", "", "/m", ""}},
      {"TEST_FS_DIR_MOD_TIME /m", true, zemo_test_fs_dir_mod_time, {"", "", "/m", ""}},
      {"TEST_EOF /m", false, zemo_test_eof, {}},
      {"test_all a;b;c;d", true, zemo_test_all, {"a", "b", "c", "d"}},
      {"test_all a;b;c", false, zemo_test_eof, {}},
      {"test_disk_fail", true, zemo_test_disk_fail, {"", "", "", ""}},
      {"test_nothing x", false, zemo_test_eof, {}},
  };
  for (const auto& row : rows) {
    zemo_test_set set = zemo_test_eof;
    CStr paths[4];
    EXPECT_EQ(zemo_test_command(row.pszCommand, set, paths), row.bOk) << row.pszCommand;
    if (!row.bOk) continue;
    EXPECT_EQ(set, row.set) << row.pszCommand;
    for (int i = 0; i < 4; i++) EXPECT_EQ(S(paths[i]), row.apszPaths[i]) << row.pszCommand << " " << i;
  }
}

TEST(SelfTestHelpers, RandomDataHasTheCountAndFailMergeTakesTheTruth) {
  TAV::CTavArray<unsigned char> data;
  GenerateRandomData(data, 1000);
  EXPECT_EQ(data.GetCount(), 1000u);
  CSelfTestFlags a, b;
  b.SetCount(3);
  b[0] = 0, b[1] = 5, b[2] = 0;
  fail_merge(a, b);
  ASSERT_EQ(a.GetCount(), 3u);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[1], 1);
  CSelfTestFlags zeros;
  zeros.SetCount(4);
  for (int i = 0; i < 4; i++) zeros[i] = 0;
  CSelfTestFlags empty;
  fail_merge(empty, zeros);
  EXPECT_EQ(empty.GetCount(), 4u);
  CSelfTestFlags shortB;
  EXPECT_ANY_THROW(fail_merge(zeros, shortB));  // an index beyond b
}

// The cache's merge rule holds for every row of the write-behind table.
TEST(SelfTestHelpers, IncrementalWriteBehindReportsNothing) {
  zemo::test::CAssertCapture capture;
  test_incremental_write_behind();
  EXPECT_TRUE(capture.Exprs().empty()) << capture.Exprs().front();
}

}  // namespace
