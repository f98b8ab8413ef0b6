// server-quota.cpp: the quota usage database (server-quota.h): entries,
// checks and commits, transactions, and the load of an entry from its
// cache file or a measurement of its folder.
//
// Every member that works on an entry takes the database lock only to find
// or insert it, then the entry's own lock for the work; no member holds the
// database lock while it waits for an entry.
#include "backends/local/server-quota.h"

#include <strings.h>

#include <ctime>

#include "filesys/qz-file-sys-ops.h"
#include "filesys/qz-file-sys.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-core-hooks.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-file-stream.h"
#include "portable/formats/tav-tic.h"

using CStr = TAV::CStringT<char>;

// The QuotaHomeFileSys objects of the process share this one database, so sessions with the same
// storage key work on the same running total.
QzServerQuotaUsageDB g_Server_QuotaUsage_DB;

namespace {

// Fills both error outputs and returns false, so a caller can refuse in one statement with `return
// Fail(...)`.
bool Fail(TavTermErr& err, CStr& sErr, TavErrType eKind, const CStr& sText) {
  err = eKind;
  sErr = sText;
  return false;
}

// Gives local time as text for the log. A null time, or one that cannot be converted, becomes
// "(null-time)" instead of reaching strftime with an unfilled struct.
CStr TimeText(const CTime& t) {
  if (t.IsNull()) return CStr("(null-time)");
  struct tm tmLocal;
  if (t.GetLocalTm(&tmLocal) == nullptr) return CStr("(null-time)");
  char sz[32];
  strftime(sz, sizeof(sz), "%Y-%m-%d %H:%M:%S", &tmLocal);
  return CStr(sz);
}

// Passes the line on unchanged; callers end it with "\n" themselves.
void WriteLog(const CStr& sLine) { TAV::TavCoreWriteLog(sLine.GetRawString()); }

// One day: a measurement this old or older is made again.
constexpr int64_t kRefreshSeconds = 86400;

}  // namespace

// --- The entry -----------------------------------------------------------------

QzServerQuotaUsageEntry::QzServerQuotaUsageEntry(const QzServerQuotaUsageEntry& other)
    : Lock("ServerQuotaUserEntry"),
      QuotaBytes(other.QuotaBytes),
      UsedBytes(other.UsedBytes),
      TxnCount(other.TxnCount),
      XferBytes(other.XferBytes),
      LastUsed(other.LastUsed),
      LastRefreshed(other.LastRefreshed) {}

// Writes one record: '[', five fields each led by a one-letter tag, then ']'. The && chain stops
// at the first write that fails and leaves its error in `err` and `sErr`. The quota is not part of
// the record, since it comes from SetDiskQuota; the two times are stored as unsigned 32-bit
// seconds.
bool QzServerQuotaUsageEntry::PutTic(TavStream& stream, TavTermErr& err, CStr& sErr) const {
  return stream.PutChar('[', err, sErr) && PutTicInt64No(stream, 'b', UsedBytes, err, sErr) &&
         PutTicInt64No(stream, 't', TxnCount, err, sErr) &&
         PutTicInt64No(stream, 'x', XferBytes, err, sErr) &&
         PutTicUInt32No(stream, 'u', static_cast<uint32_t>(LastUsed.GetTime()), err, sErr) &&
         PutTicUInt32No(stream, 'z', static_cast<uint32_t>(LastRefreshed.GetTime()), err, sErr) &&
         stream.PutChar(']', err, sErr);
}

// Reads what PutTic wrote, in whatever order the tags come. A field missing from the record keeps
// the value the entry had, and fields read before a failure stay assigned, which is why
// ReadCacheFile resets the used bytes after a failed read.
bool QzServerQuotaUsageEntry::GetTic(TavStream& stream, TavTermErr& err, CStr& sErr) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char chTag = 0;
    if (!stream.GetChar(chTag, err, sErr)) return false;
    const char c = static_cast<char>(chTag);
    if (c == ']') return true;
    bool bOk = true;
    uint32_t n32 = 0;
    if (c == 'b') {
      bOk = GetTicInt64No(stream, c, UsedBytes, err, sErr);
    } else if (c == 't') {
      bOk = GetTicInt64No(stream, c, TxnCount, err, sErr);
    } else if (c == 'x') {
      bOk = GetTicInt64No(stream, c, XferBytes, err, sErr);
    } else if (c == 'u') {
      // The file holds 32 bits, so the value goes through `n32` and is widened before it becomes a
      // time.
      bOk = GetTicUInt32No(stream, c, n32, err, sErr);
      LastUsed = static_cast<int64_t>(n32);
    } else if (c == 'z') {
      bOk = GetTicUInt32No(stream, c, n32, err, sErr);
      LastRefreshed = static_cast<int64_t>(n32);
    } else {
      // An unknown tag is skipped together with its value, so a record with additional fields
      // still loads.
      bOk = GetTicSkip(stream, c, 0, err, sErr);
    }
    if (!bOk) return false;
  }
}

// Takes no lock itself: its callers hold the entry's lock, so the figures in one line belong
// together.
CStr QzServerQuotaUsageEntry::StrA() const {
  CStr s;
  // The temporary strings made in the argument list live until the whole statement ends, so the
  // raw pointers stay valid while Format reads them.
  s.Format(
      "key=%s folder=%s UsedBytes=%s QuotaBytes=%s TxnCount=%s XferBytes=%s LastUsed=%s "
      "LastRefreshed=%s",
      Key.GetRawString(), Folder.GetRawString(), Count64ToStringThou3A(UsedBytes).GetRawString(),
      Count64ToStringThou3A(QuotaBytes).GetRawString(),
      Count64ToStringThou3A(TxnCount).GetRawString(),
      Count64ToStringThou3A(XferBytes).GetRawString(), TimeText(LastUsed).GetRawString(),
      TimeText(LastRefreshed).GetRawString());
  return s;
}

// --- The database --------------------------------------------------------------

QzServerQuotaUsageEntry& QzServerQuotaUsageDB::Entry(const CStr& sKey, const char* pszTag) {
  QzCritSecLock hold(m_lock, pszTag);
  std::unique_ptr<QzServerQuotaUsageEntry>& pSlot =
      m_entries[std::string(sKey.GetRawString(), sKey.GetLength())];
  // The map holds pointers, so an entry keeps its address when the map grows. Callers depend on
  // this: they use the returned reference after `m_lock` has been released.
  if (pSlot == nullptr) pSlot = std::make_unique<QzServerQuotaUsageEntry>();
  return *pSlot;
}

// May be called before the entry is loaded: it makes the entry if needed and changes the quota
// alone, leaving the used bytes and `CacheRead` as they are.
void QzServerQuotaUsageDB::SetDiskQuota(const CStr& sKey, int64_t nQuotaBytes,
                                        ICopyCallbacks* pCallbacks) {
  static const char kTag[] = "QzServerQuotaUsageDB::SetDiskQuota";
  QzServerQuotaUsageEntry& entry = Entry(sKey, kTag);
  {
    // Held for the assignment only, so the log callback below runs without the entry's lock.
    QzCritSecLock hold(entry.Lock, kTag);
    entry.QuotaBytes = nQuotaBytes;
  }
  if (pCallbacks != nullptr) {
    CStr sLog;
    sLog.Format("QzServerQuotaUsageDB::SetDiskQuota: sStorageKey=%s n64QuotaBytes=%lld",
                sKey.GetRawString(), static_cast<long long>(nQuotaBytes));
    pCallbacks->cbLog(5, sLog, nullptr);
  }
}

bool QzServerQuotaUsageDB::GetQuotaDiskUsage(const CStr& sKey, int64_t& nUsed, int64_t& nFree,
                                             TavTermErr& err, CStr& sErr) {
  static const char kTag[] = "QzServerQuotaUsageDB::GetQuotaDiskUsage";
  // Both figures are set before the first check, so a caller that gets false reads zeros.
  nUsed = nFree = 0;
  if (sKey.IsEmpty()) return Fail(err, sErr, TavTErr_Failure, CStr(kTag) + ": Empty sStorageKey");
  QzServerQuotaUsageEntry& entry = Entry(sKey, kTag);
  QzCritSecLock hold(entry.Lock, kTag);
  // Entry() makes a record for an unknown key, so a key that was not loaded ends here rather than
  // reporting zero bytes used.
  if (!entry.CacheRead) {
    TAV_ASSERT_EX(false, 0, "QzServerQuotaUsageDB::GetQuotaDiskUsage: Cache Not Read", 0);
    return Fail(err, sErr, TavTErr_Failure, CStr(kTag) + ": Cache Not Read");
  }
  nUsed = entry.UsedBytes;
  // Usage may exceed the quota, for instance after the quota was lowered. With a quota of 10000
  // and 12288 used, the free space is 0, not -2288.
  nFree = entry.UsedBytes < entry.QuotaBytes ? entry.QuotaBytes - entry.UsedBytes : 0;
  return true;
}

namespace {

// Adds the delta to the entry's used bytes, never below 0, and logs it at
// level 5.
// REQUIRES: the entry's lock is held.
void AddUsed(QzServerQuotaUsageEntry& entry, const CStr& sKey, int64_t nDelta) {
  // A running total can be smaller than what is given back: with 4096 used and a delta of -8192
  // the result is 0. A negative total would show up as extra free space.
  if (nDelta < 0 && -nDelta > entry.UsedBytes) {
    entry.UsedBytes = 0;
  } else {
    entry.UsedBytes += nDelta;
  }
  // One line per growing write would fill the log: only at level 5.
  if (TAV::TavCoreGetLogLevel() < 5) return;
  CStr sLog;
  sLog.Format("CommitQuotaDiskUsage: sStorageKey=%s m_nBytesUsed=%lld nDeltaBytes=%lld\n",
              sKey.GetRawString(), static_cast<long long>(entry.UsedBytes),
              static_cast<long long>(nDelta));
  WriteLog(sLog);
}

}  // namespace

// Applies the delta without testing the quota. Charged uses it to commit a shrink after the
// operation and to give back a reservation when the operation failed; growth that must fit goes
// through ReserveQuotaDiskUsage.
bool QzServerQuotaUsageDB::CommitQuotaDiskUsage(const CStr& sKey, int64_t nDelta, TavTermErr& err,
                                                CStr& sErr) {
  static const char kTag[] = "QzServerQuotaUsageDB::CommitQuotaDiskUsage";
  if (sKey.IsEmpty()) return Fail(err, sErr, TavTErr_Failure, CStr(kTag) + ": Empty sStorageKey");
  QzServerQuotaUsageEntry& entry = Entry(sKey, kTag);
  QzCritSecLock hold(entry.Lock, kTag);
  if (!entry.CacheRead) return Fail(err, sErr, TavTErr_Failure, CStr(kTag) + ": Cache Not Read");
  AddUsed(entry, sKey, nDelta);
  return true;
}

// Tests `nNeed` and adds `nDelta` under a single hold of the entry's lock, so two sessions cannot
// both take the same free bytes. With a quota of 20480 and 12288 used, MakeFolder's 8192 fits
// exactly and brings the total to 20480; a second folder is then refused.
bool QzServerQuotaUsageDB::ReserveQuotaDiskUsage(const CStr& sKey, int64_t nNeed, int64_t nDelta,
                                                 const char* pszOp, TavTermErr& err, CStr& sErr) {
  static const char kTag[] = "QzServerQuotaUsageDB::ReserveQuotaDiskUsage";
  if (sKey.IsEmpty()) {
    return Fail(err, sErr, TavTErr_Failure,
                "QzServerQuotaUsageDB::GetQuotaDiskUsage: Empty sStorageKey");
  }
  QzServerQuotaUsageEntry& entry = Entry(sKey, kTag);
  QzCritSecLock hold(entry.Lock, kTag);
  if (!entry.CacheRead) {
    return Fail(err, sErr, TavTErr_Failure,
                "QzServerQuotaUsageDB::GetQuotaDiskUsage: Cache Not Read");
  }
  const int64_t nFree = entry.UsedBytes < entry.QuotaBytes ? entry.QuotaBytes - entry.UsedBytes : 0;
  // A need of 0 or less passes even when the key is already over its quota.
  if (nNeed > 0 && nFree < nNeed) {
    return Fail(err, sErr, TavTErr_DiskFull, CStr("Not enough free space (") + pszOp + ")");
  }
  if (nDelta != 0) AddUsed(entry, sKey, nDelta);
  return true;
}

// Does not look at `CacheRead`, so transactions are counted for keys that were not loaded,
// including those of targets without a quota.
void QzServerQuotaUsageDB::AddTransaction(const CStr& sKey, int64_t nBytes, CStr* pDescription) {
  QzServerQuotaUsageEntry& entry = Entry(sKey, "QuotaHomeFileSys::UpdateStats");
  QzCritSecLock hold(entry.Lock, "QuotaHomeFileSys::UpdateStats-2");
  entry.XferBytes += nBytes;
  entry.LastUsed = CTime::GetCurrentTime();
  entry.TxnCount += 1;
  // Built under the same lock, so the text shows the totals with this transaction included.
  if (pDescription != nullptr) *pDescription = entry.StrA();
}

// --- Cache file and measurement --------------------------------------------------

CStr QzServerQuotaUsageDB::CacheFilePathOf(const CStr& sFolder) {
  static const char kStore[] = "/_store";
  // sizeof counts the terminating zero as well, hence the minus 1: the suffix is 7 characters
  // long.
  const int nStore = static_cast<int>(sizeof(kStore) - 1);
  CStr sBase = sFolder;
  // The length test comes first so that the pointer arithmetic stays inside the string.
  // "/srv/u1/_store" gives "/srv/u1/.stats.tic", beside the store, while "/srv/u1" gives the same
  // path, inside the folder. A trailing slash would hide the suffix, so RefuseCacheFile strips it
  // before calling.
  if (sBase.GetLength() >= nStore &&
      strcasecmp(sBase.GetRawString() + sBase.GetLength() - nStore, kStore) == 0) {
    sBase.Truncate(sBase.GetLength() - nStore);
  }
  return sBase + "/" + kQzQuotaCacheName;
}

// The caller holds the entry's lock, as InitFS and LoadQuotaEntryFromCache do, and
// `m_sCacheFilePath` must already be set.
bool QzServerQuotaUsageDB::SaveQuotaEntryToCache(QzServerQuotaUsageEntry& entry, TavTermErr& err,
                                                 CStr& sErr) {
  const CStr& sPath = entry.m_sCacheFilePath;
  WriteLog("SaveQuotaEntryToCache: path=" + sPath + " stat=" + entry.StrA() + "\n");
  TAV::CTavAutoPtr<TavStream> pStream;
  CStr sText;
  if (!TavOpenFileWrite(sPath, false, CStr(), pStream, err, sText)) {
    sErr = "Cannot write-open cache file " + sPath + ": " + sText;
    return false;
  }
  // A failing Close counts as a failed write, because buffered data may not reach the file until
  // then.
  if (!entry.PutTic(*pStream, err, sText) || !pStream->Close(err, sText)) {
    sErr = "Cannot write cache file " + sPath + ": " + sText;
    return false;
  }
  return true;
}

namespace {

// Step 5 of the load: the cache file's record into the entry. A file that
// cannot be opened keeps the entry's values; one that cannot be read
// resets the used bytes (unknown).
void ReadCacheFile(QzServerQuotaUsageEntry& entry) {
  const CStr& sPath = entry.m_sCacheFilePath;
  TAV::CTavAutoPtr<TavStream> pStream;
  TavTermErr err;
  CStr sText;
  if (!TavOpenFileRead(sPath, false, CStr(), pStream, err, sText)) {
    WriteLog("Cannot read-open cache file " + sPath + ": " + sText + "\n");
    return;
  }
  if (!entry.GetTic(*pStream, err, sText)) {
    WriteLog("Cannot read cache file " + sPath + ": " + sText + "\n");
    // GetTic may have stored a figure before it failed. Zero makes the load measure the folder
    // instead of using it.
    entry.UsedBytes = 0;
  }
  // Closing has its own error variables and its result is ignored: the record has been read by
  // then.
  TavTermErr errClose;
  CStr sClose;
  pStream->Close(errClose, sClose);
}

}  // namespace

// Brings an entry to the state that checks and commits need, from the cache file if its figure is
// recent, otherwise by measuring the folder. The entry's lock is held throughout, so other
// sessions on the key wait for a measurement and then find `CacheRead` set. Each failure returns
// with `CacheRead` false, so a later call tries again.
bool QzServerQuotaUsageDB::LoadQuotaEntryFromCache(const CStr& sKey, const CStr& sFolder,
                                                   bool bForce, QzServerQuotaUsageEntry*& pEntry,
                                                   ICopyCallbacks* pCallbacks, TavTermErr& err,
                                                   CStr& sErr) {
  static const char kTag[] = "QzServerQuotaUsageDB::LoadQuotaEntryFromCache";
  pEntry = &Entry(sKey, kTag);
  QzServerQuotaUsageEntry& entry = *pEntry;
  QzCritSecLock hold(entry.Lock, kTag);
  if (bForce) entry.CacheRead = false;
  if (entry.CacheRead) return true;
  // The first folder given for a key stays. Charged relies on this: it retries a load with an
  // empty folder and gets the one remembered here.
  if (entry.Folder.IsEmpty() && !sFolder.IsEmpty()) {
    entry.Key = sKey;
    entry.Folder = sFolder;
  }
  // Without a folder there is nothing to read or measure (the cache path
  // would be "/.stats.tic", at the top of the disk).
  if (entry.Folder.IsEmpty()) {
    return Fail(err, sErr, TavTErr_Failure,
                "LoadQuotaEntryFromCache: no storage folder for key " + sKey);
  }
  entry.m_sCacheFilePath = CacheFilePathOf(entry.Folder);
  WriteLog("LoadQuotaEntryFromCache: StorageKey=" + sKey +
           " m_sCacheFilePath=" + entry.m_sCacheFilePath + "\n");
  ReadCacheFile(entry);
  // A stop requested here leaves the entry unloaded, though it keeps the values just read.
  if (pCallbacks != nullptr && pCallbacks->cbShouldStop(err, sErr)) return false;
  WriteLog("LoadQuotaEntryFromCache: " + entry.StrA() + "\n");
  const CTime now = CTime::GetCurrentTime();
  // A figure measured 86399 seconds ago is still used; at 86400 it is dropped. Setting the used
  // bytes to 0 marks them as unknown and leads on to the measurement, as does a 0 that came from
  // the file.
  if ((now - entry.LastRefreshed).GetTimeSpan() >= kRefreshSeconds) {
    entry.UsedBytes = 0;
  } else if (entry.UsedBytes != 0) {
    entry.CacheRead = true;
    return true;
  }
  WriteLog("=== LoadQuotaEntryFromCache: QzComputeFolderDiskUsage at " + entry.Folder + "\n");
  // A cache file that the save below creates inside the folder is counted
  // now, as the next measurement will count it.
  const bool bCacheInside =
      entry.m_sCacheFilePath.Left(entry.Folder.GetLength() + 1) == entry.Folder + "/";
  // Has to be found out before the save, which creates the file. A first measurement of 40960 is
  // then recorded as 45056. When the folder ends in "/_store" the cache file lies in the parent
  // and nothing is added.
  const bool bCacheMade = bCacheInside && !TavIsFile(entry.m_sCacheFilePath);
  int64_t nTotal = 0;
  if (!QzComputeFolderDiskUsage(entry.Folder, static_cast<int32_t>(kQzQuotaBlock), nTotal,
                                pCallbacks, err, sErr)) {
    sErr = "CaclulateBytesUsed: " + sErr;
    return false;
  }
  if (bCacheMade) nTotal += kQzQuotaBlock;
  // `now` was taken before the measurement, so the figure's age runs from its start.
  entry.LastRefreshed = now;
  entry.UsedBytes = nTotal;
  CStr sLog;
  sLog.Format("=== LoadQuotaEntryFromCache: QzComputeFolderDiskUsage: TOTAL=%lld bytes\n",
              static_cast<long long>(nTotal));
  WriteLog(sLog);
  // Without a saved file the load fails even though the total is known. The total and its time
  // stay in the entry, so the next load can accept them if the cache file cannot be opened for
  // reading.
  if (!SaveQuotaEntryToCache(entry, err, sErr)) return false;
  entry.CacheRead = true;
  return true;
}

// Measures through a file system object instead of a local folder, by pointing its root at the
// key's folder for the duration of the walk. It only returns the figure; no entry is changed.
bool QzServerQuotaUsageDB::CaclulateBytesUsed(QzFileSys& fs, const CStr& sKey, int64_t& nUsed,
                                              TavTermErr& err, CStr& sErr) {
  nUsed = 0;
  const CStr sPrefix = fs.GetPrefix();
  if (sPrefix != "qhome://") {
    TAV_SOFTASSERT(false);
    CStr sText;
    sText.Format("quota: compute bytes used: bad FS type (%s)", sPrefix.GetRawString());
    return Fail(err, sErr, TavTErr_Failure, sText);
  }
  // SetRootDir changes the caller's object, so the old root is kept to be put back after the walk.
  const CStr sOldRoot = fs.m_sRootDirA;
  const int iSlash = sKey.Find('/');
  if (iSlash < 0) {
    TAV_SOFTASSERT(false);
    return Fail(err, sErr, TavTErr_Failure, "quota: bad StorageKey: " + sKey);
  }
  // What follows the first slash becomes the root: the key "storage/u1" gives "/u1".
  if (!fs.SetRootDir("/" + sKey.Mid(iSlash + 1), err, sErr)) {
    sErr = "quota: compute bytes used: SetRootDir(): " + sErr;
    return false;
  }
  const bool bOk = QzComputeFsDiskUsage(&fs, static_cast<int>(kQzQuotaBlock), nUsed, err, sErr);
  // Separate variables, so that putting the root back cannot overwrite the error of the
  // measurement.
  TavTermErr errRoot;
  CStr sRootErr;
  fs.SetRootDir(sOldRoot, errRoot, sRootErr);
  if (!bOk) sErr = "quota: QzComputeFsDiskUsage: " + sErr;
  return bOk;
}

// Holds the database lock for the whole walk, because Entry() could otherwise insert into the map
// during the iteration. The rows are copies and stay usable after the lock is released.
std::vector<QzServerQuotaUsageDB::Row> QzServerQuotaUsageDB::Rows() {
  std::vector<Row> rows;
  QzCritSecLock hold(m_lock, "QzServerQuotaUsageDB::Rows");
  for (const auto& [sKey, p] : m_entries) {
    Row r;
    r.sKey = sKey.c_str();
    r.nUsed = p->UsedBytes;
    r.nTxns = p->TxnCount;
    r.nXfer = p->XferBytes;
    r.tLastUsed = p->LastUsed;
    rows.push_back(r);
  }
  return rows;
}
