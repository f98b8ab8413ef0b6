// zm-mount-test-hook.cpp: the self-tests' hooks over a mount point and over
// a local folder.
#include "selftest/zm-mount-test-hook.h"

#include <sys/stat.h>

bool CZemoMountTest::VolumePath(const CStr& path, CStr& sInside) const {
  const CStr sRoot = m_mp.MountFolder();
  if (sRoot.IsEmpty() || path.Left(sRoot.GetLength()) != sRoot) return false;
  sInside = path.Mid(sRoot.GetLength());
  if (!sInside.IsEmpty() && sInside[0] != '/') return false;
  if (sInside.IsEmpty()) sInside = "/";
  return true;
}

bool CZemoMountTest::isFileCachedCompletly(const CStr& path) {
  CStr s;
  return VolumePath(path, s) && m_mp.isFileCachedCompletly(s);
}
int64_t CZemoMountTest::numberOfCachedBlocks(const CStr& path) {
  CStr s;
  return VolumePath(path, s) ? m_mp.numberOfCachedBlocks(s) : 0;
}
bool CZemoMountTest::isFileCachePresent(const CStr& path) {
  CStr s;
  return VolumePath(path, s) && m_mp.isFileCachePresent(s);
}
bool CZemoMountTest::isFolderCachePresent(const CStr& path) {
  CStr s;
  return VolumePath(path, s) && m_mp.isFolderCachePresent(s);
}
bool CZemoMountTest::isFolderTreeCacheValid(const CStr& path) {
  CStr s;
  return VolumePath(path, s) && m_mp.isFolderTreeCacheValid(s);
}
void CZemoMountTest::resetFolderTreeCacheValid(const CStr& path) {
  CStr s;
  if (VolumePath(path, s)) m_mp.resetFolderTreeCacheValid(s);
}
void CZemoMountTest::setDiskCacheMode(const CCacheFileSysData::cache_mode& mode) {
  m_mp.setDiskCacheMode(mode);
}

int64_t CZemoLocalTest::numberOfCachedBlocks(const CStr& path) {
  struct stat st;
  if (stat(path.GetRawString(), &st) != 0) return 0;
  return (st.st_size + 32767) / 32768;
}

bool CZemoLocalTest::Exists(const CStr& path) {
  struct stat st;
  return lstat(path.GetRawString(), &st) == 0;
}
