// zm-mount-point.h: `ZemoMountPoint`, the mount point of one remote
// computer or shared folder, mounted through the remote-computer mounter.
//
// The base (zm-mount-point-base.h) owns the thread, states, pool and
// timeouts; this class ties them to one volume: the embedded mounter
// `m_cbfs` (`CQzspMounterFileSystem`, qzsp-mounter-fs.h), the two steps the
// base's mount process calls to mount and unmount it, the mount folder's
// name and synchronous unmounting.
//
//   ZemoMountPoint mp;
//   mp.m_conn = conn;                      // URL, user, password
//   mp.m_sName = "studio.zemo";
//   if (!mp.SetMountPointName(err, sErr)) ...;
//   if (!mp.MountDrive(false, err, sErr)) ...;   // the thread mounts
//   mp.WaitMounted(120);                          // Mounted, or back to Online
//   ...
//   mp.StartUnmountDrive(true, err, sErr);        // data sent, volume gone
//   mp.WaitUnmountDrive(err, sErr);
//
// `DoMountDrive` waits for the volume's answer: a mount that failed
// returns its reason, and the mount point goes back to Online with it.
// Mount folder names come from what the mediator lists; an empty name,
// ".", ".." or a name holding "/" names no folder and fails the mount.
//
// On Linux a volume is a folder under "~/Zemo"; the drive letters, the
// unmount link left in place of an unmounted folder, process names of
// Windows and security descriptors have no form here.
//
// Thread-safety: as the base. `DoMountDrive` runs on the mount point's
// thread, `DoUnmountDrive` on the thread that unmounts and stops.
#pragma once

#include <vector>

#include "backends/cache/cache-connect.h"
#include "mounter/qzsp-mounter-fs.h"
#include "mounter/zm-mount-point-base.h"
#include "mounter/zm-mount-progress.h"

using CallbackFileSystem = CQzspMounterFileSystem;

class ZemoMountedServer;

class ZemoMountPoint : public ZemoMountPointBase, public CNotifyChanges {
 public:
  using CStr = TAV::CStringT<char>;

  ZemoMountPoint();
  ~ZemoMountPoint() override;

  // Mounts when the status is Online; otherwise only logs.
  void SetToMount(bool bUnused);
  // Unmounts a mounted point.
  void SetToUnmount();
  bool MountDrive(bool bThisComputer, TavTermErr& err, CStr& sErr) override;
  bool DoMountDrive(TavTermErr& err, CStr& sErr) override;
  // Synchronous: the volume's open files are sent, the volume unmounted,
  // the status Online. Kind 6 "NOT mounted, so skip UnMount: <name>" when
  // it was not mounted.
  bool StartUnmountDrive(bool bForce, TavTermErr& err, CStr& sErr) override;
  // Unmounts the volume (when it is still there) and removes its empty
  // mount folder; always true.
  bool DoUnmountDrive(TavTermErr& err, CStr& sErr) override;
  bool DeleteLink(TavTermErr& err, CStr& sErr) override;
  // Connects the reference and reads the root: its entries, the read-only
  // prefixes (ability 0x800), the volume figures.
  bool ConnectMountPoint(TavTermErr& err, CStr& sErr);
  // The mount folder name from the mount point's name (none for this
  // computer); kind 4 when the owning server was not listed in the latest
  // review, kind 6 for a name that names no folder. On failure
  // `m_sMountFolderName` keeps its value.
  bool SetMountPointName(TavTermErr& err, CStr& sErr);
  CNotifyChanges* GetNotifyChanges() override { return this; }
  void changed(const CStr& sPath, int nChange) override;
  bool CheckVolume(TavTermErr& err, CStr& sErr) override;
  // The volume's own work counts as the mount point's activity.
  void noActivity() override;
  void SleepVolume() override;
  CStr GetSecurityDescriptor(const CStr& sPath);
  // Questions of the diagnostic self-tests about the volume's cache, for a
  // mounted path ("/share/a.txt", translated with `ZmTransPathA`).
  bool isFileCachedCompletly(const CStr& sPath);
  int64_t numberOfCachedBlocks(const CStr& sPath);
  bool isFileCachePresent(const CStr& sPath);
  bool isFolderCachePresent(const CStr& sPath);
  bool isFolderTreeCacheValid(const CStr& sPath);
  void resetFolderTreeCacheValid(const CStr& sPath);
  void setDiskCacheMode(int32_t nMode);
  void disableReadAhead(bool b) { DisableReadAhead(b); }
  void disableWriteBehind(bool b) { DisableWriteBehind(b); }
  // Reads the mounted file `sPath` (up to 100 times 10 MiB, at most 60
  // seconds) through one worker connection: MiB per second, 0 when it
  // cannot be read.
  uint64_t SpeedMeasure(const CStr& sPath);

  // Waits (at most `nSeconds`) until the status is no longer Mounting.
  // True when Mounted.
  bool WaitMounted(int nSeconds);
  // The folder the volume is mounted on (once mounted).
  CStr MountFolder() const { return m_cbfs.mountFolder(); }
  // Mounts on this folder in place of one under the mount root.
  void SetMountFolder(const CStr& sPath) { m_sFixedFolder = sPath; }
  void SetAllowOther(bool b) { m_cbfs.setAllowOther(b); }
  CallbackFileSystem& Volume() { return m_cbfs; }

  // The folder name of a server: `sName` without its last two
  // dot-separated parts' dots ("a.b.c.zemo" gives "a.b"), "-" + the host
  // of a "//" address, " (<postfix>)".
  static bool ZmGetMountFolderNameForMountPoint(const CStr& sName, bool bDecorate, const CStr& sText,
                                                const CStr& sComment, const CStr& sPostfix,
                                                CStr& sOut);
  static bool ZmGetMountFolderForMountPoint(const CStr& sName, bool bDecorate, const CStr& sText,
                                            const CStr& sComment, const CStr& sPostfix, CStr& sOut,
                                            TavTermErr& err, CStr& sErr);
  // Whether a listed name can be a folder of the mount root.
  static bool ValidMountFolderName(const CStr& sName);

  ZemoMountedServer* m_pServer = nullptr;  // the owner; not owned
  bool m_bReadOnly = false;                // the server is shared read-only
  CStr m_sMountFolderName;
  int32_t m_eServerKind = 0;  // 0 computer, 1 storage, 2 shared folder, 3 sibling's computer
  CStr m_sSecDescReadOnly, m_sSecDescFull;  // empty here
  CStr m_sNamePostfix;
  CStr m_sCachePath;      // empty: the option's, else the default
  uint64_t m_nCacheQuotaMiB = 0;

 private:
  CallbackFileSystem m_cbfs;
  ZemoMountProgress m_progress;
  CStr m_sFixedFolder;
};
