// zm-mount-test-hook.h: the test hooks the self-tests are given: the one
// of a mounted computer, over its mount point's cache, and the one of a
// plain local folder, which answers as a cache that holds every file whole.
//
// Thread-safety: as the mount point's cache queries (any thread).
#pragma once

#include "mounter/zm-mount-point.h"
#include "selftest/fsoptests.h"

// The hook of a mount point: a path of the volume ("<mount folder>/share/
// a.txt") is asked of the cache as "/share/a.txt"; a path outside the
// mount folder is held by no cache.
class CZemoMountTest final : public CZemoTest {
 public:
  explicit CZemoMountTest(ZemoMountPoint& mp) : m_mp(mp) {}
  bool isFileCachedCompletly(const CStr& path) override;
  int64_t numberOfCachedBlocks(const CStr& path) override;
  bool isFileCachePresent(const CStr& path) override;
  bool isFolderCachePresent(const CStr& path) override;
  bool isFolderTreeCacheValid(const CStr& path) override;
  void resetFolderTreeCacheValid(const CStr& path) override;
  void setDiskCacheMode(const CCacheFileSysData::cache_mode& mode) override;
  void disableReadAhead(bool bDisable) override { m_mp.disableReadAhead(bDisable); }
  void disableWriteBehind(bool bDisable) override { m_mp.disableWriteBehind(bDisable); }

 private:
  // False for a path outside the mount folder.
  bool VolumePath(const CStr& path, CStr& sInside) const;
  ZemoMountPoint& m_mp;  // not owned
};

// The hook of a local folder: what exists is held whole, listings are
// cached and valid while the folder exists; the switches do nothing.
class CZemoLocalTest final : public CZemoTest {
 public:
  bool isFileCachedCompletly(const CStr& path) override { return Exists(path); }
  int64_t numberOfCachedBlocks(const CStr& path) override;
  bool isFileCachePresent(const CStr& path) override { return Exists(path); }
  bool isFolderCachePresent(const CStr& path) override { return Exists(path); }
  bool isFolderTreeCacheValid(const CStr& path) override { return Exists(path); }
  void resetFolderTreeCacheValid(const CStr&) override {}
  void setDiskCacheMode(const CCacheFileSysData::cache_mode&) override {}
  void disableReadAhead(bool) override {}
  void disableWriteBehind(bool) override {}

 private:
  static bool Exists(const CStr& path);
};
