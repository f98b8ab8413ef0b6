// Covers making a path of folders.
#include "portable/files/tav-folder-make.h"

#include <gtest/gtest.h>

#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-query.h"
#include "testsupport/temp-dir.h"

TEST(FolderMake, CreatesMissingParentsAndRefusesAFileInTheWay) {
  zemo::test::CTempDir dir;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  std::string sDeep = dir.File("a/b/c");
  ASSERT_TRUE(QzCreateFolderPath(sDeep.c_str(), QzAttr_UnixBits | 0755, err, sErr))
      << sErr.GetRawString();
  EXPECT_TRUE(TavIsFolder(sDeep.c_str()));
  EXPECT_TRUE(QzCreateFolderPath(sDeep.c_str(), QzAttr_UnixBits | 0755, err, sErr));
  dir.Write("file", "x");
  EXPECT_FALSE(QzCreateFolderPath(dir.File("file/sub").c_str(), QzAttr_UnixBits | 0755, err, sErr));
  EXPECT_EQ(0, sErr.Find("Cannot create folder because its place is taken by a file with the same "
                         "name: "))
      << sErr.GetRawString();
}
