// cache-location.cpp: the cache root and the disk checks around it: the
// choice and test of the root, the disk speed, little free space at
// connect, the space the root holds, and the removal of computers' caches
// unused for 30 days (cache-file-sys.h, cache-file-sys-data.h).
//
// Where a cache may live. A root the user chooses must be on a local disk
// file system that keeps Unix modes, so that the cache's 0700 folders and
// 0600 files keep other users out: ext2/3/4, xfs, btrfs, f2fs, jfs,
// reiserfs, zfs, bcachefs, tmpfs and overlay (the upper layer is one of
// these). Everything else is refused, among them FAT, exFAT, vfat and
// NTFS volumes (no Unix modes) and network or FUSE file systems (nfs,
// cifs, smb3, sshfs, fuse.*), whose data the cache would only duplicate
// over the network.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "backends/cache/cache-file-sys-data.h"
#include "backends/cache/cache-file-sys.h"
#include "backends/cache/cache-local-fs.h"
#include "platform/zm-host-folders.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-file-stream.h"
#include "portable/files/tav-mount.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

bool cacheVolumeTypeAllowed(const CStr& type) {
  static const char* const kAllowed[] = {"ext2",     "ext3",     "ext4",  "xfs",
                                         "btrfs",    "f2fs",     "jfs",   "zfs",
                                         "reiserfs", "bcachefs", "tmpfs", "overlay"};
  for (const char* psz : kAllowed) {
    if (tav_stricmp(type.GetRawString(), psz) == 0) return true;
  }
  return false;
}

bool CCacheFileSys::selectCachePath(const CStr& wanted, const CStr& current, CStr& chosen,
                                    TavTermErr& err, CStr& text) {
  const bool bWanted = !wanted.IsEmpty();
  if (bWanted) {
    CStr sDevice, sMount, sType, sOptions, sErr;
    if (!TavGetMountPoint(wanted, sDevice, sMount, sType, sOptions, sErr)) {
      err = TavTErr_Failure;
      text.Format("CCacheFileSys: Cannot use %s for cache. Cannot find mount point %s",
                  wanted.GetRawString(), sErr.GetRawString());
      return false;
    }
    if (!cacheVolumeTypeAllowed(sType)) {
      err = TavTErr_Failure;
      text.Format("CCacheFileSys: Cannot use %s for cache. Wrong file system type %s",
                  wanted.GetRawString(), sType.GetRawString());
      return false;
    }
    int64_t nAvail = 0, nFree = 0, nTotal = 0;
    if (!TavGetFreeDiskSpace(sMount, nAvail, nFree, nTotal, err, sErr)) {
      text.Format("CCacheFileSys: cannot get information about disk '%s': %s\n",
                  sMount.GetRawString(), sErr.GetRawString());
      return false;
    }
    if (static_cast<uint64_t>(nAvail) < CCacheFileSysData::kQuotaMin) {
      err = TavTErr_Failure;
      text.Format("CCacheFileSys: Cannot use %s for cache. Not enough free disk space: %lld",
                  wanted.GetRawString(), static_cast<long long>(nAvail));
      return false;
    }
    chosen = wanted;
  } else {
    chosen = current.IsEmpty() ? ZmUserCacheFolder() : current;
  }
  const CStr sTest = chosen + "/Test";
  CStr sErr;
  if (!ZmCreateFolderPath(sTest, kCacheFolderMode, err, sErr)) {
    text.Format(bWanted ? "CCacheFileSys: cannot create /Test in cache path %s: %s\n"
                        : "CCacheFileSys: cannot create /Test  in cache %s: %s\n",
                chosen.GetRawString(), sErr.GetRawString());
    return false;
  }
  if (!QzDeleteFolder(sTest, err, sErr)) {
    text.Format(bWanted ? "CCacheFileSys:: cannot delete /Test in cache path %s: %s\n"
                        : "CCacheFileSys: cannot delete /Test in cache %s: %s\n",
                chosen.GetRawString(), sErr.GetRawString());
    return false;
  }
  chmod(chosen.GetRawString(), 0700);
  return true;
}

bool CCacheFileSys::measureDiskSpeed(const CStr& folder, uint64_t& bytesPerSecond, TavTermErr& err,
                                     CStr& text) {
  const CStr sFile = folder + "/disk_speed";
  CTavHandle h;
  CStr sErr;
  if (!QzOpenLocalFileForReadWriteLockMode(sFile, 7, kCacheFileMode, h, err, sErr)) {
    text.Format("CCacheFileSys::measureDiskSpeed: %s\n", sErr.GetRawString());
    return false;
  }
  static constexpr uint32_t kBuf = 4194304;
  TAV::CTavArray<uint32_t> buf;
  buf.SetCount(kBuf / 4);
  for (uint32_t i = 0; i < kBuf / 4; i++) buf[i] = i;
  const uint32_t t0 = getTickCountInMilliSec();
  uint64_t nWritten = 0;
  for (;;) {
    const uint32_t nElapsed = getTickCountInMilliSec() - t0;
    if (nElapsed > 1000) {
      h.Close();
      bytesPerSecond = nWritten * 1000 / nElapsed;
      return QzDeleteFile(sFile, err, text);
    }
    if (!QzWriteLocalFilePosn(h, nWritten, buf.GetData(), kBuf, err, sErr)) {
      text.Format("CCacheFileSys::measureDiskSpeed: %s\n", sErr.GetRawString());
      return false;
    }
    nWritten += kBuf;
  }
}

bool CCacheFileSysData::detectFreeDiskSpace(bool& low, TavTermErr& err, CStr& text) {
  low = false;
  int64_t nAvail = 0, nFree = 0, nTotal = 0;
  CStr sErr;
  if (!freeDiskSpace(nAvail, nFree, nTotal, err, sErr)) {
    err = TavTErr_Failure;
    text = "cannot detect free disk space";
    return true;
  }
  low = nFree < 4294967296LL;
  return true;
}

namespace {

// The 'c' time of a ".quota" file; false when it cannot be opened, with
// `parsed` false when it opened but could not be read.
bool QuotaTime(const CStr& sPath, uint32_t& t, bool& parsed, TavTermErr& err, CStr& text) {
  CCacheFileSysData tmp;
  TavFileStream stream(sPath);
  parsed = false;
  if (!stream.Open(true, err, text)) return false;
  parsed = tmp.GetTic(stream, err, text);
  t = tmp.m_quotaTime;
  return true;
}

// The 'b' count of a ".quota" file, with `parsed` as above.
bool QuotaBusy(const CStr& sPath, uint64_t& busy, bool& parsed, TavTermErr& err, CStr& text) {
  CCacheFileSysData tmp;
  TavFileStream stream(sPath);
  parsed = false;
  if (!stream.Open(true, err, text)) return false;
  tmp.m_sizeBusy = 0;
  parsed = tmp.GetTic(stream, err, text);
  busy = tmp.m_sizeBusy;
  return true;
}

bool EndsWithQuota(const CStr& s) {
  return s.GetLength() > 6 && tav_stricmp(s.Mid(s.GetLength() - 6).GetRawString(), ".quota") == 0;
}

}  // namespace

bool CCacheFileSysData::CalcUsedSpace(const CStr& root, uint32_t& files, uint64_t& bytes,
                                      TavTermErr& err, CStr& text) {
  std::unique_ptr<QzFileSys> fs;
  if (!ZmConnectLocalFS("file:///", fs, err, text)) {
    text = "CCacheFileSysData::CalcUsedSpace: " + text;
    return false;
  }
  files = 0;
  bytes = 0;
  return QzCountFilesAndSpaceInFolderFS(fs.get(), "/" + root, files, bytes, err, text);
}

bool CCacheFileSysData::cacheGetBusySpace(const CStr& root, uint64_t& total, TavTermErr& err,
                                          CStr& text) {
  const CStr sRoot = "/" + root;
  total = 0;
  TAV::CTavList<CFileInfo> list;
  CStr sErr;
  if (!QzListDir(sRoot, list, err, sErr)) {
    text.Format("cacheGetBusySpace: could not get list of drives: %s\n", sErr.GetRawString());
    return false;
  }
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    if (!EndsWithQuota(fi.sNameA)) continue;
    uint64_t nBusy = 0;
    bool bParsed = false;
    if (!QuotaBusy(sRoot + "/" + fi.sNameA, nBusy, bParsed, err, text)) return false;
    if (bParsed) total += nBusy;
  }
  err = TavTErr_None;
  text.Empty();
  return true;
}

bool CCacheFileSysData::cleanOldComputers(const CStr& root, bool all, ICopyCallbacks* callbacks,
                                          TavTermErr& err, CStr& text) {
  const CStr sRoot = "/" + root;
  // The callbacks stop the deletions: a stop already requested ends the
  // cleanup before it removes anything, and one that comes while old
  // computers are removed ends it before the next one.
  if (callbacks != nullptr && callbacks->cbShouldStop(err, text)) return false;
  if (all) return QzRecursiveDeleteFolderX(sRoot, false, -1, callbacks, err, text);
  TAV::CTavList<CFileInfo> list;
  if (!QzListDir(sRoot, list, err, text)) {
    if (err == TavTerr_NotFound) {
      err = TavTErr_None;
      text.Empty();
      return true;
    }
    text = "CCacheFileSysData::cleanOldComputers: " + text;
    return false;
  }
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& fi = list.GetNext(pos);
    if (!EndsWithQuota(fi.sNameA)) continue;
    if (callbacks != nullptr && callbacks->cbShouldStop(err, text)) return false;
    const CStr sQuota = sRoot + "/" + fi.sNameA;
    uint32_t t = 0;
    bool bParsed = false;
    if (!QuotaTime(sQuota, t, bParsed, err, text)) return false;
    if (!bParsed || now - t < 2592001U) continue;
    const CStr sFolder = sQuota.Left(sQuota.GetLength() - 6);
    TavTermErr e2;
    CStr s2;
    if (TavDoesItemExist(sFolder) &&
        !QzRecursiveDeleteFolderX(sFolder, true, -1, callbacks, e2, s2)) {
      cacheLog(callbacks, kCacheLogError, "cannot remove old cache %s: %s", sFolder.GetRawString(),
               s2.GetRawString());
      continue;
    }
    QzDeleteFile(sQuota, e2, s2);
  }
  return true;
}

CStr CCacheFileSysData::traceCacheFile(const CCacheFileData* file) const {
  CStr s;
  s.Format("cache file %s open_counter = %i mode = %i", file->m_fileName.GetRawString(),
           file->m_openCounter, static_cast<int>(file->m_mode));
  return s;
}

CStr CCacheFileSysData::traceCacheFiles() {
  QzCritSecLock lock(m_cacheFileData_cs, "traceCacheFiles");
  CStr s;
  for (__POSITION* pos = m_cacheFileData.GetStartPosition(); pos != nullptr;) {
    if (!s.IsEmpty()) s += "\r\n";
    s += traceCacheFile(m_cacheFileData.GetNext(pos)->m_value);
  }
  return s;
}
