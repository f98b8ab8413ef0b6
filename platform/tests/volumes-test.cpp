// The volume of a path on this machine: devices and mount points, the
// system volume and memory file systems as fixed internal volumes, the
// volume id, and paths that cannot be examined.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/zm-computer-ids.h"
#include "platform/zm-volumes.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

TEST(Volumes, DevicesMountPointsAndFixedVolumes) {
  CTempDir dir;
  mkdir(dir.File("a").c_str(), 0700);
  mkdir(dir.File("a/b").c_str(), 0700);
  struct Case {
    std::string sPath, sMountPoint;
  } cases[] = {{"/", "/"}, {"/proc/self", "/proc"}, {"/dev/shm", "/dev/shm"}};
  for (const Case& c : cases) {
    CStr sDev, sMp, sErr;
    TavTermErr err;
    ASSERT_TRUE(getMountPointFromPath(c.sPath.c_str(), sDev, sMp, sErr, err)) << c.sPath;
    EXPECT_EQ(S(sMp), c.sMountPoint) << c.sPath;
    EXPECT_FALSE(sDev.IsEmpty()) << c.sPath;
    EXPECT_FALSE(isRemovable(c.sPath.c_str())) << c.sPath;
    EXPECT_FALSE(isUSB(c.sPath.c_str())) << c.sPath;
    EXPECT_TRUE(isInternal(c.sPath.c_str())) << c.sPath;
    EXPECT_FALSE(isDiskImage(c.sPath.c_str())) << c.sPath;
  }
  CStr sErr;
  TavTermErr err;
  EXPECT_TRUE(ZmIsSameMP(dir.File("a").c_str(), dir.File("a/b").c_str(), sErr, err));
  EXPECT_FALSE(ZmIsSameMP("/", "/proc", sErr = "", err));
  EXPECT_TRUE(sErr.IsEmpty()) << "two volumes is no failure";
  EXPECT_TRUE(isCaseSensitive(dir.Path().c_str()));
}

TEST(Volumes, MissingPathsAndTheVolumeId) {
  const CStr sMissing = "/no/such/path/zm";
  CStr sDev, sMp, sErr;
  TavTermErr err;
  EXPECT_FALSE(getMountPointFromPath(sMissing, sDev, sMp, sErr, err));
  EXPECT_EQ(S(sErr), "Cannot get mount point: No such file or directory");
  EXPECT_EQ(err, TavTerr_NotFound);
  EXPECT_FALSE(ZmIsSameMP("/", sMissing, sErr, err));
  EXPECT_FALSE(sErr.IsEmpty());
  EXPECT_FALSE(isRemovable(sMissing));
  EXPECT_TRUE(isInternal(sMissing));

  const CStr sRootUuid = ZmRootFsUuid();
  CStr sId = getVolumeID("/", sErr, err);
  EXPECT_EQ(S(sId), S(sRootUuid));
  if (sRootUuid.IsEmpty()) {
    EXPECT_EQ(S(sErr), "Volume uuid not found for path: /\n");
  }
  EXPECT_EQ(S(ZmGetFlashDriveSerialNumber("/", sErr, err)), S(sRootUuid))
      << "a volume not on USB gives its volume id";
  EXPECT_TRUE(getVolumeID("/proc", sErr, err).IsEmpty());
}

}  // namespace
}  // namespace zemo::test

namespace zemo::test {
namespace {

TEST(Volumes, NetworkFileSystemTypes) {
  for (const char* psz : {"nfs", "nfs4", "cifs", "SMB3", "fuse.sshfs", "ceph"})
    EXPECT_TRUE(ZmIsNetworkFsType(psz)) << psz;
  for (const char* psz : {"ext4", "vfat", "tmpfs", "fuse", "fuseblk", "nfsd", "", "proc"})
    EXPECT_FALSE(ZmIsNetworkFsType(psz)) << psz;
}

}  // namespace
}  // namespace zemo::test
