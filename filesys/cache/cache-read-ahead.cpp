// cache-read-ahead.cpp: the read-ahead worker while it has no thread
// (cache-read-ahead.h): always disabled, nothing queued or awaited.
#include "filesys/cache/cache-read-ahead.h"

#include "filesys/cache/cache-file-data.h"

using CStr = TAV::CStringT<char>;

bool CReadAhead::init(CCacheFileSysData*, CCacheFileSysConnect*, const CStr&, ICopyCallbacks*,
                      CCacheFileSysDiagnose*, TavTermErr&, CStr&) {
  m_disabled = true;
  return true;
}

bool CReadAhead::release(TavTermErr&, CStr&) { return true; }

bool CReadAhead::disableReadAhead(bool, CCacheFileSysData*, CCacheFileSysConnect*, ICopyCallbacks*,
                                  CCacheFileSysDiagnose*, TavTermErr&, CStr&) {
  m_disabled = true;
  return true;
}

void CReadAhead::ForceStop(const CStr&) {}

void CReadAhead::readAheadCloseAndLock(const CStr& path, bool, CReadAheadLock& hold) {
  hold.m_path = path;
}

bool CReadAhead::isBlockReadAhead(CCacheFileData*, uint64_t) { return false; }

bool CReadAhead::expectReadAheadInNearFuture(CCacheFileData*, uint64_t, CZemoSharedPtr<TavEvent>&) {
  return false;
}

bool CReadAhead::expectFolderReadAheadInNearFuture(const CStr&, CZemoSharedPtr<TavEvent>&) {
  return false;
}

bool CReadAhead::invalidRangeWithinRage(CCacheFileData* file, uint64_t a, uint64_t n,
                                        int64_t& start, int64_t& count) {
  return file->invalidRangeWithinRage(a, n, start, count);
}

void CReadAhead::scheduleReadAhead(CCacheFileData*, uint64_t, uint64_t, int) {}
void CReadAhead::cancelPartOfFileReadahead(CCacheFileData*, uint64_t, uint64_t) {}
void CReadAhead::allowReadAhead(const CStr&) {}
void CReadAhead::scheduleSoftClose(CCacheFileData*) {}
