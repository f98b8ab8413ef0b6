// The remote-file-access home targets of a server user, in the test
// process: unique folder names, known addresses skipped, quotas, the
// failures of the candidate listers, and the drives and shares chosen
// from a mount table (a made-up one and this machine's).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/zm-volumes.h"
#include "programs/zemo-server/zm-server-hooks.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

QzHomeConnTarget Target(const char* pszName, const char* pszUrl, const char* pszDisplay = "") {
  QzHomeConnTarget t;
  t.FolderName = pszName;
  t.DisplayName = pszDisplay;
  t.TargetUrl = pszUrl;
  return t;
}

// The candidates the listers of a case give.
std::vector<QzHomeConnTarget> g_drives, g_shares;
// Read by Drives alone. Like the two lists it outlives a test, and the test that turns it on does
// not turn it off again, so each test that passes Drives to the code sets it first.
bool g_bListerFails = false;

// Passed by address as a plain function, which cannot capture anything, so its candidates come
// from the globals. On failure it adds nothing and fills both error outputs; its text must come
// back at the end of the caller's message.
bool Drives(const QzServAccount&, QzHomeConnTargets& list, TavTermErr& err, CStr& sErr) {
  if (g_bListerFails) {
    err = TavTErr_Failure;
    sErr = "no table";
    return false;
  }
  for (const QzHomeConnTarget& t : g_drives) list.Add(t);
  return true;
}

// Does not look at g_bListerFails and always succeeds, so a failure of the whole call can be put
// down to the drive lister.
bool Shares(const QzServAccount&, QzHomeConnTargets& list, TavTermErr&, CStr&) {
  for (const QzHomeConnTarget& t : g_shares) list.Add(t);
  return true;
}

// Both flags are on, so both listers get asked unless a test clears one. UserID and ComputerId
// become the first two parts of an added target's storage key, and DiskQuota its quota.
QzServAccount User() {
  QzServAccount acct;
  acct.UserID = "john";
  acct.ComputerId = "mac1";
  acct.DiskQuota = 5000;
  acct.ShowNonSystemDrives = true;
  acct.ShowNetworkShares = true;
  return acct;
}

std::vector<std::string> Names(const QzHomeConnTargets& targets) {
  std::vector<std::string> v;
  for (size_t i = 0; i < targets.GetCount(); ++i) v.push_back(S(targets[i].FolderName));
  return v;
}

// Each expected list is the existing names followed by the added ones. In the case with a taken
// suffix, "Disk" is in use, "Disk (2)" meets "disk (2)" since case does not count, and so "Disk
// (3)" is chosen. In the address case "share" is dropped because /mnt/nas is already a target,
// although its name is free.
TEST(RemoteFileAccessTargets, NamesAreMadeUniqueAndKnownAddressesSkipped) {
  struct Case {
    const char* pszLabel;
    std::vector<QzHomeConnTarget> existing, drives, shares;
    std::vector<std::string> names;
  } cases[] = {
      {"same drive name three times",
       {},
       {Target("Disk", "file:///media/a"), Target("Disk", "file:///media/b"),
        Target("Disk", "file:///media/c")},
       {},
       {"Disk", "Disk (2)", "Disk (3)"}},
      {"name differs from a target only in case",
       {Target("photos", "file:///home/john/photos")},
       {Target("PHOTOS", "file:///media/usb")},
       {},
       {"photos", "PHOTOS (2)"}},
      {"suffixed name taken too",
       {Target("Disk", "file:///x"), Target("disk (2)", "file:///y")},
       {Target("Disk", "file:///media/a")},
       {},
       {"Disk", "disk (2)", "Disk (3)"}},
      {"share at a known address",
       {Target("nas", "file:///mnt/nas")},
       {},
       {Target("share", "file:///mnt/nas"), Target("other", "file:///mnt/other")},
       {"nas", "other"}},
      {"empty folder name takes the display name",
       {},
       {Target("", "file:///media/k", "Kingston")},
       {},
       {"Kingston"}},
  };
  for (const Case& c : cases) {
    g_drives = c.drives;
    g_shares = c.shares;
    g_bListerFails = false;
    QzHomeConnTargets targets;
    // The existing targets go into the same list the call appends to, as names and addresses are
    // checked against it.
    for (const QzHomeConnTarget& t : c.existing) targets.Add(t);
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(ZmAppendRemoteFileAccessHomeTargetsFrom(User(), targets, nullptr, &Drives, &Shares,
                                                        err, sErr))
        << c.pszLabel << ": " << S(sErr);
    EXPECT_EQ(Names(targets), c.names) << c.pszLabel;
  }
}

TEST(RemoteFileAccessTargets, AddedTargetsCarryQuotaAndKey) {
  g_drives = {Target("Disk", "file:///media/a")};
  g_shares = {};
  g_bListerFails = false;
  QzHomeConnTargets targets;
  targets.Add(Target("home", "file:///home/john"));
  // Differs from the user's quota of 5000, so overwriting it would show.
  targets[0].QuotaBytes = 7;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmAppendRemoteFileAccessHomeTargetsFrom(User(), targets, nullptr, &Drives, &Shares,
                                                      err, sErr));
  ASSERT_EQ(targets.GetCount(), 2u);
  EXPECT_EQ(targets[0].QuotaBytes, 7) << "existing targets are left alone";
  EXPECT_EQ(targets[1].QuotaBytes, 5000);
  EXPECT_EQ(S(targets[1].QuotaStorageKey), "john/mac1/Disk");
}

TEST(RemoteFileAccessTargets, FlagsOffListersFailingAndTheBuiltInListers) {
  g_drives = {Target("Disk", "file:///media/a")};
  g_shares = {Target("Share", "file:///mnt/s")};
  QzServAccount acct = User();
  acct.ShowNonSystemDrives = false;
  acct.ShowNetworkShares = false;
  QzHomeConnTargets targets;
  TavTermErr err;
  CStr sErr;
  // The failure is armed while both flags are off: success with no target shows that a cleared
  // flag keeps the lister out of the result.
  g_bListerFails = true;
  EXPECT_TRUE(
      ZmAppendRemoteFileAccessHomeTargetsFrom(acct, targets, nullptr, &Drives, &Shares, err, sErr));
  EXPECT_EQ(targets.GetCount(), 0u);

  acct.ShowNetworkShares = true;  // only shares asked: the failing drive lister is not called
  EXPECT_TRUE(
      ZmAppendRemoteFileAccessHomeTargetsFrom(acct, targets, nullptr, &Drives, &Shares, err, sErr));
  EXPECT_EQ(Names(targets), std::vector<std::string>{"Share"});

  // The list still holds "Share" from the call before; it starts again with one known target so
  // that a change by the failing call shows.
  targets.RemoveAll();
  targets.Add(Target("home", "file:///home/john"));
  EXPECT_FALSE(ZmAppendRemoteFileAccessHomeTargetsFrom(User(), targets, nullptr, &Drives, &Shares,
                                                       err, sErr));
  EXPECT_EQ(S(sErr), "Cannot list non-system drives: no table");
  EXPECT_EQ(Names(targets), std::vector<std::string>{"home"}) << "unchanged on failure";

  // The built-in listers read this machine's mount table: the user's own
  // targets stay first and every added one is a volume of the table.
  ASSERT_TRUE(ZmAppendRemoteFileAccessHomeTargets(User(), targets, nullptr, err, sErr)) << S(sErr);
  ASSERT_GE(targets.GetCount(), 1u);
  EXPECT_EQ(S(targets[0].FolderName), "home");
}

CMTabEntry Mount(const char* pszFs, const char* pszDir, const char* pszType, const char* pszOpts) {
  CMTabEntry e;
  e.m_sFsName = pszFs;
  e.m_sDir = pszDir;
  e.m_sType = pszType;
  e.m_sOpts = pszOpts;
  return e;
}

std::vector<std::string> Urls(const QzHomeConnTargets& targets) {
  std::vector<std::string> v;
  for (size_t i = 0; i < targets.GetCount(); ++i) v.push_back(S(targets[i].TargetUrl));
  return v;
}

TEST(MountedVolumes, SharesAreTheNetworkMountsOutsideOurOwnFolders) {
  // An unset HOME becomes empty text rather than a null pointer. The mount put at this path below
  // has a network type, so its folder alone is what keeps it out of the shares.
  CStr sOwn = CStr(getenv("HOME") ? getenv("HOME") : "") + "/Zemo/Office";
  TAV::CTavList<CMTabEntry> mtab;
  mtab.AddTail(Mount("/dev/sda1", "/", "ext4", "rw,relatime"));
  mtab.AddTail(Mount("nas:/export", "/mnt/nas", "nfs4", "rw,relatime"));
  mtab.AddTail(Mount("//srv/docs", "/mnt/docs", "cifs", "ro,nosuid"));
  mtab.AddTail(Mount("//srv/docs", "/mnt/docs", "CIFS", "rw"));  // the same folder again
  mtab.AddTail(Mount("me@host:", "/home/me/remote", "fuse.sshfs", "rw"));
  mtab.AddTail(Mount("tmpfs", "/run/user/1000", "tmpfs", "rw"));
  mtab.AddTail(Mount("zemo", sOwn.GetRawString(), "fuse.sshfs", "rw"));  // our own mount
  mtab.AddTail(Mount("nas:/", "/", "nfs", "rw"));                        // no folder name
  QzHomeConnTargets shares;
  // Shows that the function appends and leaves what the list held.
  shares.Add(Target("kept", "file:///kept"));
  ZmNetworkSharesFromMTab(mtab, shares);
  // Of eight mounts three remain: the ext4 and tmpfs ones are local, the second /mnt/docs repeats
  // a folder, and the last two are our own and the root. With the kept target that makes four.
  EXPECT_EQ(Urls(shares), (std::vector<std::string>{"file:///kept", "file:///mnt/nas",
                                                    "file:///mnt/docs", "file:///home/me/remote"}));
  ASSERT_EQ(shares.GetCount(), 4u);
  EXPECT_EQ(S(shares[2].FolderName), "docs");
  EXPECT_EQ(S(shares[2].DisplayName), "docs");
  EXPECT_TRUE(shares[2].ReadOnly) << "the first mount of a folder decides";
  EXPECT_FALSE(shares[1].ReadOnly);

  // Nothing of that table is a removable local drive: the system volume
  // is never one, and the other folders do not exist on this machine.
  QzHomeConnTargets drives;
  ZmNonSystemDrivesFromMTab(mtab, drives);
  EXPECT_EQ(drives.GetCount(), 0u);
}

TEST(MountedVolumes, ThisMachinesTableGivesOnlyRemovableDrivesAndNetworkShares) {
  QzServAccount acct = User();
  QzHomeConnTargets drives, shares;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmListNonSystemDrives(acct, drives, err, sErr)) << S(sErr);
  ASSERT_TRUE(ZmListNetworkShares(acct, shares, err, sErr)) << S(sErr);
  for (size_t i = 0; i < drives.GetCount(); ++i) {
    CStr sPath = drives[i].TargetUrl.Mid(7);
    EXPECT_TRUE(isRemovable(sPath)) << S(sPath);
    EXPECT_FALSE(isDiskImage(sPath)) << S(sPath);
  }
  for (const char* pszSystem : {"file:///", "file:///proc", "file:///dev/shm", "file:///sys"}) {
    for (const std::string& s : Urls(drives)) EXPECT_NE(s, pszSystem);
    for (const std::string& s : Urls(shares)) EXPECT_NE(s, pszSystem);
  }
  TAV::CTavList<CMTabEntry> mtab;
  ASSERT_TRUE(TavGetMTab(mtab, sErr)) << S(sErr);
  size_t nNetwork = 0;
  // GetNext returns the current entry and moves pos on; pos is null after the last one, which ends
  // the loop.
  for (__POSITION* pos = mtab.GetHeadPosition(); pos;)
    nNetwork += ZmIsNetworkFsType(mtab.GetNext(pos).m_sType) ? 1 : 0;
  // An upper bound rather than an equality: repeated folders, our own mounts and a mount at the
  // root count in nNetwork but give no share.
  EXPECT_LE(shares.GetCount(), nNetwork);
}

}  // namespace
}  // namespace zemo::test
