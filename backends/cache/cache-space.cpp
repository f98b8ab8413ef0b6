// cache-space.cpp: the space accounting of the disk cache, its ".quota"
// file, the quota check, the network-speed samples and the switches of the
// mounter (cache-file-sys-data.h).
//
// The count `m_sizeBusy` follows every change of a cached file's disk size
// (`allocateSpace`, `adjustSpace`, `freeSpace`); the ".quota" file beside
// the computer's cache folder follows it lazily, whenever it moved by 100
// MiB since the last write, and exactly at every disconnect. The file is
// written through a temporary file and a rename, so a crash leaves the
// old or the new record, never a torn one.
#include <sys/stat.h>

#include <ctime>

#include "backends/cache/cache-diagnose-hook.h"
#include "backends/cache/cache-file-sys-data.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-file-stream.h"
#include "portable/formats/tav-tic.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

// Zero stays zero, and with a quota of 0 `manageQuota` counts any known use above 0 as over quota.
// All ones becomes `kQuotaMax`, and other values up to `kQuotaMin` are raised to it.
uint64_t CCacheFileSysData::mapQuota(uint64_t bytes) {
  if (bytes == 0) return 0;
  if (bytes == ~0ULL) return kQuotaMax;
  if (bytes <= kQuotaMin) return kQuotaMin;
  return bytes;
}

bool CCacheFileSysData::allocateSpace(uint64_t bytes, const char*, TavTermErr& err, CStr& text) {
  QzCritSecLock lock(m_space_cs, "allocateSpace");
  // All ones stands for a count not yet known. It has to become 0 before the addition, or the sum
  // would wrap: all ones plus 4096 gives 4095.
  if (m_sizeBusy == ~0ULL) m_sizeBusy = 0;
  m_sizeBusy += bytes;
  if (!saveTicOnFly(err, text)) {
    text = "cannot allocate space, " + text;
    return false;
  }
  cachediag::setSizeBusy(m_diagnose, m_sizeBusy);
  return true;
}

bool CCacheFileSysData::adjustSpace(int64_t delta, const char*, TavTermErr& err, CStr& text) {
  if (delta == 0) return true;
  QzCritSecLock lock(m_space_cs, "adjustSpace");
  if (m_sizeBusy == ~0ULL) m_sizeBusy = 0;
  if (delta < 0) {
    const uint64_t d = static_cast<uint64_t>(-delta);
    // The count stops at 0 instead of wrapping: with 1000 bytes counted, a delta of -4096 leaves
    // 0, not a huge number that would look like a full cache.
    m_sizeBusy = d > m_sizeBusy ? 0 : m_sizeBusy - d;
  } else {
    m_sizeBusy += static_cast<uint64_t>(delta);
  }
  cachediag::setSizeBusy(m_diagnose, m_sizeBusy);
  return saveTicOnFly(err, text);
}

bool CCacheFileSysData::freeSpace(uint64_t bytes, const char*, TavTermErr& err, CStr& text) {
  // All ones as the size means there is nothing to give back, so neither the count nor the file is
  // touched.
  if (bytes == ~0ULL) return true;
  QzCritSecLock lock(m_space_cs, "freeSpace");
  if (m_sizeBusy == ~0ULL) m_sizeBusy = 0;
  m_sizeBusy = bytes > m_sizeBusy ? 0 : m_sizeBusy - bytes;
  cachediag::setSizeBusy(m_diagnose, m_sizeBusy);
  return saveTicOnFly(err, text);
}

bool CCacheFileSysData::saveTicOnFly(TavTermErr& err, CStr& text) {
  // The callers above already hold `m_space_cs`, and `saveTic` takes it once more, so this lock
  // must allow re-entry by the same thread.
  QzCritSecLock lock(m_space_cs, "saveTicOnFly");
  const uint64_t d =
      m_lastQuotaSave > m_sizeBusy ? m_lastQuotaSave - m_sizeBusy : m_sizeBusy - m_lastQuotaSave;
  // All ones in `m_lastQuotaSave` forces a write. Otherwise, with the last write at 500 MiB, a
  // count of 560 MiB is skipped and one of 600 MiB is written; a drop to 400 MiB is written too.
  if (m_lastQuotaSave != ~0ULL && d < 104857600ULL) return true;
  if (!saveTic(err, text)) return false;
  // The mark moves only after a successful write, so after a failure the next change beyond the
  // limit tries again.
  m_lastQuotaSave = m_sizeBusy;
  return true;
}

bool CCacheFileSysData::PutTic(TavStream& s, TavTermErr& err, CStr& text) {
  return PutTicChar(s, '[', err, text) && PutTicUInt64No(s, 'b', m_sizeBusy, err, text) &&
         PutTicUInt32No(s, 'c', m_quotaTime, err, text) && PutTicChar(s, ']', err, text);
}

bool CCacheFileSysData::GetTic(TavStream& s, TavTermErr& err, CStr& text) {
  // A record without a 'c' field leaves the time at 0 instead of keeping an older one.
  m_quotaTime = 0;
  if (!GetTicObjPrefix(s, '[', err, text)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!s.GetChar(ch, err, text)) return false;
    if (ch == ']') return true;
    bool bOk;
    if (ch == 'b') {
      bOk = GetTicUInt64No(s, 'b', m_sizeBusy, err, text);
    } else if (ch == 'c') {
      bOk = GetTicUInt32No(s, 'c', m_quotaTime, err, text);
    } else {
      // Fields with other tags are skipped, so a record carrying additional fields still loads.
      bOk = GetTicSkip(s, static_cast<char>(ch), 0, err, text);
    }
    if (!bOk) return false;
  }
}

bool CCacheFileSysData::saveTic(TavTermErr& err, CStr& text) {
  QzCritSecLock lock(m_space_cs, "saveTic");
  if (m_sizeBusy == ~0ULL) m_sizeBusy = 0;
  m_quotaTime = static_cast<uint32_t>(time(nullptr));
  const CStr sTmp = quotaPath() + ".tmp";
  TavFileStream stream(sTmp);
  if (!stream.Open(false, err, text)) return false;
  // The rename below is reached only when both the write and the close succeeded; on an error the
  // previous ".quota" stays in place.
  if (!PutTic(stream, err, text) || !stream.Close(err, text)) return false;
  // The mode is set on the temporary name, so the record is already limited to its owner when it
  // appears under its final name.
  chmod(sTmp.GetRawString(), 0600);
  return QzMoveFile(sTmp, quotaPath(), err, text);
}

bool CCacheFileSysData::loadTic(TavTermErr& err, CStr& text) {
  QzCritSecLock lock(m_space_cs, "loadTic");
  if (!TavDoesItemExist(quotaPath())) {
    m_sizeBusy = 0;
    cachediag::setSizeBusy(m_diagnose, 0);
    return saveTic(err, text);
  }
  TavFileStream stream(quotaPath());
  if (!stream.Open(true, err, text)) return false;
  if (GetTic(stream, err, text)) return true;
  // `saveTic` below reuses `text`, so the parse error is kept aside to be reported along with a
  // second failure.
  const CStr sParse = text;
  TavTermErr e2;
  CStr s2;
  stream.Close(e2, s2);
  // `GetTic` may have stored a count before it failed, so the count restarts at 0 and a fresh
  // record replaces the unreadable one.
  m_sizeBusy = 0;
  cachediag::setSizeBusy(m_diagnose, 0);
  if (saveTic(err, text)) return true;
  text = sParse + ", " + text;
  return false;
}

namespace {

// Available bytes at or below this mark make `manageQuota` report space
// as short (5220 MiB in whole 4 MiB units).
bool BelowShortMark(int64_t nAvail) { return nAvail / 4194304 <= 1304; }

}  // namespace

bool CCacheFileSysData::freeDiskSpace(int64_t& nAvail, int64_t& nFree, int64_t& nTotal,
                                      TavTermErr& err, CStr& text) const {
  const CStr sFolder = m_localCachePath + "/";
  return m_pfnFreeDiskSpace != nullptr
             ? m_pfnFreeDiskSpace(sFolder, nAvail, nFree, nTotal, err, text)
             : TavGetFreeDiskSpace(sFolder, nAvail, nFree, nTotal, err, text);
}

// Answers from the last disk query where possible, lowering it by what the cache has taken since.
// The disk is asked again when the path changed, the answer is too old, too much was taken, or the
// estimate falls near the short mark.
bool CCacheFileSysData::availableSpace(int64_t& nAvail, TavTermErr& err, CStr& text) {
  const uint32_t nNow = getTickCountInMilliSec();
  {
    QzCritSecLock lock(m_space_cs, "availableSpace");
    const uint64_t nBusy = m_sizeBusy == ~0ULL ? 0 : m_sizeBusy;
    // Only growth is counted. If the cache shrank since the query, the estimate stays at the old
    // figure, which errs on the low side.
    const uint64_t nTaken = nBusy > m_spaceBusyAtSeen ? nBusy - m_spaceBusyAtSeen : 0;
    if (m_spaceSeen && m_spacePathSeen == m_localCachePath &&
        TavTickDiff(m_spaceSeenTick, nNow) < kSpaceRecheckMs && nTaken < kSpaceRecheckBytes) {
      const int64_t nLeft = m_spaceAvailSeen - static_cast<int64_t>(nTaken);
      // An estimate that would report shortage is not used; a real query has to confirm it first.
      if (!BelowShortMark(nLeft)) {
        nAvail = nLeft;
        return true;
      }
    }
  }
  // The lock is released here, so a slow disk query does not hold up threads that are changing the
  // count.
  int64_t nFree = 0, nTotal = 0;
  const bool bOk = freeDiskSpace(nAvail, nFree, nTotal, err, text);
  QzCritSecLock lock(m_space_cs, "availableSpace");
  // A failed query also discards the remembered answer, so the next call asks the disk again.
  m_spaceSeen = bOk;
  if (!bOk) return false;
  m_spaceAvailSeen = nAvail;
  m_spacePathSeen = m_localCachePath;
  m_spaceSeenTick = nNow;
  m_spaceBusyAtSeen = m_sizeBusy == ~0ULL ? 0 : m_sizeBusy;
  return true;
}

bool CCacheFileSysData::manageQuota(bool& spaceShort, bool& critical, const char*, TavTermErr& err,
                                    CStr& text) {
  spaceShort = critical = false;
  int64_t nAvail = 0;
  if (!availableSpace(nAvail, err, text)) return false;
  QzCritSecLock lock(m_space_cs, "manageQuota");
  // A pending request for disk space reports both flags at once, without setting the cleanup
  // event.
  if (m_diskSpaceRequested) {
    spaceShort = critical = true;
    return true;
  }
  bool bSignal = false;
  if (m_sizeBusy != ~0ULL && m_sizeBusy > m_quota) {
    spaceShort = m_cleanupAgain = bSignal = true;
  }
  if (BelowShortMark(nAvail)) {
    spaceShort = m_cleanupAgain = bSignal = true;
    // Critical needs both less than 100 MiB available and a cache below 4 GiB. Being over quota
    // alone is only short, and an unknown count, all ones, never passes this test.
    if (m_sizeBusy < 4294967296ULL && nAvail < 104857600) critical = true;
  }
  if (bSignal && m_cleanupEvent.IsOpen() && !m_cleanupEvent.SetEvent(err, text)) {
    text = "can not allocate space: " + text;
    return false;
  }
  return true;
}

void CCacheFileSysData::cleanInMemoryAfterDelay() {
  QzCritSecLock lock(m_space_cs, "cleanInMemoryAfterDelay");
  // The flag is set before the event, so whoever wakes up finds it. An error from the event is
  // dropped, as this method has no way to report it.
  m_cleanInMemoryRequested = true;
  TavTermErr err;
  CStr text;
  if (m_cleanupEvent.IsOpen()) m_cleanupEvent.SetEvent(err, text);
}

void CCacheFileSysData::networkSpeedTransfered(uint32_t bytes) {
  QzCritSecLock lock(m_networkSpeed_cs, "networkSpeedTransfered");
  // Each sample packs the tick into the upper 32 bits and the byte count into the lower 32.
  const uint64_t v = (static_cast<uint64_t>(getTickCountInMilliSec()) << 32) | bytes;
  if (m_networkSpeed.GetCount() < 100) {
    m_networkSpeed.Add(v);
    m_networkSpeedBytes += bytes;
    m_networkSpeedNext = 0;
    return;
  }
  // The ring is full, so `m_networkSpeedNext` points at the oldest sample. Its bytes leave the
  // running total before the new sample overwrites it, which keeps the total equal to the sum of
  // the 100 samples.
  m_networkSpeedBytes -= static_cast<uint32_t>(m_networkSpeed[m_networkSpeedNext] & 0xFFFFFFFF);
  m_networkSpeedBytes += bytes;
  m_networkSpeed[m_networkSpeedNext] = v;
  m_networkSpeedNext = (m_networkSpeedNext + 1) % 100;
}

uint64_t CCacheFileSysData::calculateNetworkSpeed() {
  QzCritSecLock lock(m_networkSpeed_cs, "calculateNetworkSpeed");
  // All ones means no speed is known yet, which holds until 100 samples are in.
  if (m_networkSpeed.GetCount() < 100) return ~0ULL;
  const uint32_t t0 = static_cast<uint32_t>(m_networkSpeed[m_networkSpeedNext] >> 32);
  const uint32_t now = getTickCountInMilliSec();
  if (now == t0) return ~0ULL;
  // Bytes per second since the oldest sample: 5,000,000 bytes over 2000 ms give 2,500,000. The
  // unsigned tick difference stays right when the tick counter wraps once.
  return static_cast<uint64_t>(m_networkSpeedBytes) * 1000 / (now - t0);
}

// Records a transfer and turns the disk cache off only when the network proves fast enough against
// the disk. Nothing here turns it back on; `DisableDiskCache` does that.
void CCacheFileSysData::disableDiskCache(uint32_t bytes) {
  networkSpeedTransfered(bytes);
  const uint64_t nSpeed = calculateNetworkSpeed();
  if (m_cache_mode == diskcache_enabled_no_over || m_cache_mode == diskcache_no_storage) {
    cachediag::updateDiskNetworkSpeed(m_diagnose, m_diskSpeed, nSpeed, m_cache_mode == 1);
    return;
  }
  if (nSpeed == ~0ULL) return;
  cachediag::updateDiskNetworkSpeed(m_diagnose, m_diskSpeed, nSpeed,
                                    m_cache_mode == diskcache_disabled);
  // With `m_diskSpeed` at 800 the limit is 100, so a network speed of 101 switches the mode and
  // 100 does not.
  if (m_diskSpeed / 8 < nSpeed && m_cache_mode != diskcache_disabled) {
    m_cache_mode = diskcache_disabled;
  }
}

bool CCacheFileSysData::SetQuota(uint64_t bytes, TavTermErr& err, CStr& text) {
  QzCritSecLock lock(m_space_cs, "SetQuota");
  m_quota = mapQuota(bytes);
  // Setting the event lets a lower quota take effect without waiting for the next `manageQuota`
  // call.
  if (m_cleanupEvent.IsOpen()) return m_cleanupEvent.SetEvent(err, text);
  return true;
}

bool CCacheFileSysData::DisableDiskCache(bool disable, TavTermErr& err, CStr& text) {
  // The mode is set before the loop, because the loop derives each file's new mode from it.
  m_cache_mode = disable ? diskcache_disabled : diskcache_enabled;
  cachediag::disableDiskCache(m_diagnose, disable);
  QzCritSecLock lock(m_cacheFileData_cs, "DisableDiskCache");
  for (__POSITION* pos = m_cacheFileData.GetStartPosition(); pos != nullptr;) {
    CCacheFileData* p = m_cacheFileData.GetNext(pos)->m_value;
    // Locks are taken in the order file table, then file; taking them the other way round
    // elsewhere could deadlock.
    QzCritSecLock fl(p->m_file_cs, "DisableDiskCache");
    // Unsent blocks stay where they are; the file follows the switch when
    // they are sent.
    if (p->countDirtyBlocks() > 0) {
      p->m_moveToMemory = disable;
      continue;
    }
    // Size and time are carried across the reset, since only the cached content is to go, not what
    // is known about the file.
    const int64_t nSize = p->m_fileSize;
    const uint32_t tMod = p->m_modTime;
    if (!p->resetCache("disable", err, text)) return false;
    p->m_fileSize = nSize;
    p->m_modTime = tMod;
    p->m_mode = m_cache_mode != diskcache_enabled ? CCacheFileData::mode_in_memory_permanently
                                                  : CCacheFileData::mode_in_memory;
  }
  return true;
}

bool CCacheFileSysData::DisableCache(bool disable, TavTermErr&, CStr&) {
  m_cacheEnabled = !disable;
  cachediag::disableCache(m_diagnose, disable);
  return true;
}

bool CCacheFileSysData::CleanupCache(uint64_t, TavTermErr& err, CStr& text) {
  QzCritSecLock lock(m_space_cs, "CleanupCache");
  // All three flags are set under the lock before the event, so a woken cleanup sees them
  // together.
  m_cleanupAgain = m_fullCleanupPending = m_diskCleanupForced = true;
  if (m_cleanupEvent.IsOpen()) return m_cleanupEvent.SetEvent(err, text);
  return true;
}

bool CCacheFileSysData::DisableReadAhead(bool disable, CCacheFileSysConnect* connect,
                                         TavTermErr& err, CStr& text) {
  return m_readAhead.disableReadAhead(disable, this, connect, m_callbacks, m_diagnose, err, text);
}

bool CCacheFileSysData::DisableWriteBehind(bool disable, CCacheFileSysConnect* connect,
                                           TavTermErr& err, CStr& text) {
  return m_writeBehind.disableWriteBehind(disable, this, connect, m_callbacks, m_diagnose, err,
                                          text);
}

void CCacheFileSysData::ForceStop(const CStr& tag) {
  m_readAhead.ForceStop(tag);
  m_writeBehind.ForceStop(tag);
}
