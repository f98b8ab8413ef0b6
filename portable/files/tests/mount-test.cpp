// Covers the mount table (escaped blanks, the "/" boundary), folder
// contents, configuration values and the low-space rule.
#include "portable/files/tav-mount.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

CMTabEntry Entry(const char* pszFs, const char* pszDir) {
  CMTabEntry e;
  e.m_sFsName = pszFs;
  e.m_sDir = pszDir;
  return e;
}

TEST(MountTable, DecodesEscapedNamesAndOptionalFields) {
  CMTabEntry e;
  ASSERT_TRUE(
      TavParseMountInfoLine("36 35 98:0 / /mnt/My\\040Disk\\011x rw,noatime master:1 shared:2 - "
                            "ext3 /dev/root rw,errors=continue",
                            e));
  EXPECT_EQ(CStr("/mnt/My Disk\tx"), e.m_sDir);
  EXPECT_EQ(CStr("ext3"), e.m_sType);
  EXPECT_EQ(CStr("/dev/root"), e.m_sFsName);
  EXPECT_EQ(CStr("rw,noatime"), e.m_sOpts);
  EXPECT_FALSE(TavParseMountInfoLine("garbage", e));
  TAV::CTavList<CMTabEntry> live;
  CStr sErr;
  ASSERT_TRUE(TavGetMTab(live, sErr)) << sErr.GetRawString();
  CStr sFs, sDir, sType, sOpts;
  ASSERT_TRUE(TavGetMountPoint("/", sFs, sDir, sType, sOpts, sErr)) << sErr.GetRawString();
  EXPECT_EQ(CStr("/"), sDir);
  EXPECT_FALSE(TavGetMountPoint("rel/x", sFs, sDir, sType, sOpts, sErr));
  EXPECT_EQ(CStr("GetMountPoint: Path is not absolute"), sErr);
}

TEST(MountTable, MountFolderMatchesOnlyAtASlash) {
  TAV::CTavList<CMTabEntry> list;
  list.AddTail(Entry("ROOTFS", "/"));
  list.AddTail(Entry("/dev/sda1", "/"));
  list.AddTail(Entry("/dev/sdb1", "/mnt/data"));
  list.AddTail(Entry("/dev/sdc1", "/mnt/data/deep"));
  struct {
    const char* pszPath;
    const char* pszFs;
  } cases[] = {
      {"/mnt/data/x", "/dev/sdb1"},      {"/mnt/data", "/dev/sdb1"},
      {"/mnt/database/y", "/dev/sda1"},  {"/mnt/data/deeper", "/dev/sdb1"},
      {"/mnt/data/deep/z", "/dev/sdc1"}, {"/home", "/dev/sda1"},
  };
  for (const auto& c : cases) {
    CMTabEntry found;
    CStr sErr;
    ASSERT_TRUE(TavFindMountPoint(list, c.pszPath, found, sErr)) << c.pszPath;
    EXPECT_EQ(CStr(c.pszFs), found.m_sFsName) << c.pszPath;
  }
}

TEST(FolderContents, EmptyAndSorted) {
  zemo::test::CTempDir dir;
  EXPECT_TRUE(TavIsFolderEmpty(dir.Path().c_str()));
  EXPECT_TRUE(TavIsFolderEmpty(dir.File("missing").c_str()));
  dir.Write(".hidden", "");
  EXPECT_FALSE(TavIsFolderEmpty(dir.Path().c_str()));
  dir.Write("b", "");
  dir.Write("a", "");
  TAV::CRBMap<CStr, CFileInfo> items;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzListDirSorted(dir.Path().c_str(), items, err, sErr));
  std::string sOrder;
  for (__POSITION* pos = items.GetHeadPosition(); pos != nullptr;) {
    sOrder += items.GetNext(pos)->m_key.GetRawString();
    sOrder += ",";
  }
  EXPECT_EQ(".hidden,a,b,", sOrder);
}

TEST(ConfigValues, SectionsQuotesAndLaterKeys) {
  zemo::test::CTempDir dir;
  dir.Write("c.conf",
            "top = 1\n[global\n  Name = \" a b \"  \nNAME=c\nnoequals\n# x = 9\n[other]\nName=z\n");
  CTavConfigValues values;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavGetValuesFromConfigFile(dir.File("c.conf").c_str(), "GLOBAL", values, err, sErr));
  EXPECT_EQ(1u, values.GetCount());
  CStr sValue;
  ASSERT_TRUE(values.Lookup("name", sValue));
  EXPECT_EQ(CStr("c"), sValue);
  ASSERT_TRUE(TavGetValuesFromConfigFile(dir.File("c.conf").c_str(), "", values, err, sErr));
  ASSERT_TRUE(values.Lookup("top", sValue));
  EXPECT_EQ(CStr("1"), sValue);
  EXPECT_FALSE(TavGetValuesFromConfigFile(dir.File("none").c_str(), "", values, err, sErr));
}

TEST(SystemDisk, LowSpaceRule) {
  const int64_t GiB = 1LL << 30, MiB = 1LL << 20;
  EXPECT_TRUE(TavIsDiskSpaceTooLow(4 * GiB, 2048 * GiB));
  EXPECT_FALSE(TavIsDiskSpaceTooLow(6 * GiB, 2048 * GiB));
  EXPECT_FALSE(TavIsDiskSpaceTooLow(4 * GiB, 20 * GiB));
  EXPECT_TRUE(TavIsDiskSpaceTooLow(50 * MiB, 60 * MiB));
}

}  // namespace
