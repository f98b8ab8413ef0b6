// file-ops-test.cpp: deleting, moving and listing local items and the mount
// table lookup.
#include "portable/files/tav-file-ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
CStr C(const std::string& s) { return CStr(s.c_str()); }

TEST(FileOps, TreeDeleteMoveAndList) {
  zemo::test::CTempDir dir;
  ASSERT_EQ(mkdir(dir.File("t").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir.File("t/sub").c_str(), 0700), 0);
  std::ofstream(dir.File("t/sub/f")) << "x";
  std::ofstream(dir.File("outside")) << "keep";
  ASSERT_EQ(symlink(dir.File("outside").c_str(), dir.File("t/link").c_str()), 0);
  TavTermErr err;
  CStr sErr;
  TAV::CTavList<CFileInfo> list;
  ASSERT_TRUE(QzListDir(C(dir.File("t")), list, err, sErr));
  EXPECT_EQ(list.GetCount(), 2u);
  ASSERT_TRUE(QzMoveFolder(C(dir.File("t")), C(dir.File("u")), nullptr, err, sErr));
  ASSERT_TRUE(QzRecursiveDeleteFolderX(C(dir.File("u")), true, -1, nullptr, err, sErr));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"outside"}) << "the link's target stays";
  EXPECT_FALSE(QzDeleteFile(C(dir.File("missing")), err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound);
}

TEST(FileOps, MountPointOfAPath) {
  CStr sDevice, sMount, sType, sOptions, sErr;
  ASSERT_TRUE(TavGetMountPoint("/proc/self", sDevice, sMount, sType, sOptions, sErr));
  EXPECT_STREQ(sType.GetRawString(), "proc");
  EXPECT_STREQ(sMount.GetRawString(), "/proc");
  EXPECT_FALSE(TavGetMountPoint("relative", sDevice, sMount, sType, sOptions, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "GetMountPoint: Path is not absolute");
}

}  // namespace
