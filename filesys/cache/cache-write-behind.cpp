// cache-write-behind.cpp: the write-behind worker while it has no thread
// (cache-write-behind.h): writes are accepted and stay dirty for the
// foreground to send.
#include "filesys/cache/cache-write-behind.h"

using CStr = TAV::CStringT<char>;

bool CWriteBehind::init(CCacheFileSysData*, CCacheFileSysConnect*, ICopyCallbacks*,
                        CCacheFileSysDiagnose*, TavTermErr&, CStr&) {
  m_disabled = true;
  return true;
}

bool CWriteBehind::release(TavTermErr&, CStr&) { return true; }

bool CWriteBehind::disableWriteBehind(bool, CCacheFileSysData*, CCacheFileSysConnect*,
                                      ICopyCallbacks*, CCacheFileSysDiagnose*, TavTermErr&,
                                      CStr&) {
  m_disabled = true;
  return true;
}

void CWriteBehind::ForceStop(const CStr&) {}

bool CWriteBehind::scheduleWriteBehind(CCacheFileData*, uint64_t, uint64_t, uint32_t) {
  return true;
}

void CWriteBehind::writeBehindCloseAndLock(const CStr& path, bool, CWriteBehindLock& hold,
                                           QzAutoCriticalSection*, const char*) {
  hold.m_path = path;
}

void CWriteBehind::writeBehindIgnoreAndLock(CCacheFileData*, CWriteBehindLock&, const char*) {}

bool CWriteBehind::writeBehindWaitForBlocks(const CStr&, uint64_t, QzAutoCriticalSection*,
                                            ICopyCallbacks*) {
  return false;
}
