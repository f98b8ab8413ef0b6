// server-quota.h: `QzServerQuotaUsageDB`, the server's quota usage
// database, and its one process-wide instance `g_Server_QuotaUsage_DB`.
//
// For every storage key (a user's folder, "<user>/<computer>/<folder>", or
// the key a grant brings) the database keeps the quota, the bytes in use
// and transfer counters. The quota home file system (quota-home-file-sys.h)
// reserves space here before every growth and gives back what it frees; the
// file server sets the quotas and loads the entries when it builds a user's
// home targets (fileserver/qz-home-fs-server.h).
//
// Bytes in use are counted in blocks of 4096: a file of s bytes counts
// ((s - 1) / 4096 + 1) * 4096 (an empty file one block), as the measure of
// a folder counts it (`QzComputeFolderDiskUsage`). They are not recounted
// on every start: each entry is cached in ".stats.tic" (FORMAT.md) and the
// folder is measured again only when the cached value is missing,
// unreadable, 0 (unknown), or was measured a day or more ago. The cache
// file lies in the storage folder, or for a folder ending in "/_store" in
// its parent. It is written through a replacement file (temporary name,
// then rename), so a crash never leaves half a record.
//
// Usage:
//   g_Server_QuotaUsage_DB.SetDiskQuota(key, 1 << 20, cb);
//   QzServerQuotaUsageEntry* pEntry = nullptr;
//   if (!g_Server_QuotaUsage_DB.LoadQuotaEntryFromCache(key, "/srv/alice", false, pEntry, cb,
//                                                       err, sErr)) ...
//   if (!g_Server_QuotaUsage_DB.ReserveQuotaDiskUsage(key, 4096, 4096, "MakeFolder", err, sErr))
//     ...  // kind 10, "Not enough free space (MakeFolder)"
//
// Locking: the database lock ("QzServerQuotaUsageDB") is held only to find
// or insert an entry; the work on an entry is done under that entry's lock
// ("ServerQuotaUserEntry"), so keys proceed in parallel. A load holds the
// entry's lock while it reads the cache, measures and writes, so checks and
// commits of the same key wait for it. Entries are never moved or freed
// while the process runs: a pointer to one stays valid.
//
// Thread-safety: every member may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

class QzFileSys;

// The block every charge is counted in.
inline constexpr int64_t kQzQuotaBlock = 4096;
// The charge of a file of `nSize` bytes: whole blocks, at least one.
inline int64_t QzQuotaCharge(int64_t nSize) {
  if (nSize <= 0) return kQzQuotaBlock;
  return ((nSize - 1) / kQzQuotaBlock + 1) * kQzQuotaBlock;
}
// The name of the cache file.
inline constexpr char kQzQuotaCacheName[] = ".stats.tic";

// One storage key's usage. The fields below the lock are guarded by it.
class QzServerQuotaUsageEntry {
 public:
  QzServerQuotaUsageEntry() : Lock("ServerQuotaUserEntry") {}
  // Copies the four numbers and the two times only: key, folder and cache
  // path start empty and the cache-read flag false.
  QzServerQuotaUsageEntry(const QzServerQuotaUsageEntry& other);
  QzServerQuotaUsageEntry& operator=(const QzServerQuotaUsageEntry&) = delete;

  // Reads the record of FORMAT.md ("[", tagged values in any order, "]";
  // unknown tags skipped): b, t, x into the numbers, u, z into the times.
  // The end of the stream before "]" fails with the stream's error.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Writes the record in the order b, t, x, u, z (times cut to 32 bits).
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // "key=%s folder=%s UsedBytes=%s QuotaBytes=%s TxnCount=%s XferBytes=%s
  // LastUsed=%s LastRefreshed=%s": numbers grouped by commas, times as
  // "%Y-%m-%d %H:%M:%S" local time, "(null-time)" for 0.
  TAV::CStringT<char> StrA() const;

  TAV::CStringT<char> Key;               // the storage key; set with the folder by the first load
  QzAutoCriticalSection Lock;            // "ServerQuotaUserEntry"
  int64_t QuotaBytes = 0;                // the quota; 0 until `SetDiskQuota`
  int64_t UsedBytes = 0;                 // bytes in use, in blocks; 0 means unknown
  int64_t TxnCount = 0;                  // transactions served under this key
  int64_t XferBytes = 0;                 // bytes transferred under this key
  CTime LastUsed;                        // time of the last transaction
  CTime LastRefreshed;                   // time of the last measurement of the folder
  bool CacheRead = false;                // UsedBytes is valid (loaded or measured)
  TAV::CStringT<char> Folder;            // local path of the storage folder
  TAV::CStringT<char> m_sCacheFilePath;  // path of the entry's ".stats.tic"
};

class QzServerQuotaUsageDB {
 public:
  QzServerQuotaUsageDB() : m_lock("QzServerQuotaUsageDB") {}
  QzServerQuotaUsageDB(const QzServerQuotaUsageDB&) = delete;
  QzServerQuotaUsageDB& operator=(const QzServerQuotaUsageDB&) = delete;

  // The entry of `sKey`, inserted when absent (under the database lock
  // with the tag `pszTag`). Never null; valid for the life of the object.
  QzServerQuotaUsageEntry& Entry(const TAV::CStringT<char>& sKey, const char* pszTag);
  QzServerQuotaUsageEntry& operator[](const TAV::CStringT<char>& sKey) {
    return Entry(sKey, "QzServerQuotaUsageDB::operator[]");
  }

  // Stores the quota in the key's entry (created when absent); logs at
  // level 5 to the callbacks when given.
  void SetDiskQuota(const TAV::CStringT<char>& sKey, int64_t nQuotaBytes,
                    ICopyCallbacks* pCallbacks);
  // The used bytes and the free bytes (quota less used, 0 when used reaches
  // the quota). Failures, kind 6, both outs 0: "QzServerQuotaUsageDB::
  // GetQuotaDiskUsage: Empty sStorageKey" (nothing created), "... Cache
  // Not Read" (the entry was never loaded).
  bool GetQuotaDiskUsage(const TAV::CStringT<char>& sKey, int64_t& nUsed, int64_t& nFree,
                         TavTermErr& err, TAV::CStringT<char>& sErr);
  // Adds `nDelta` to the used bytes (never below 0); at log level 5 the
  // process log gets a line per commit. Failures as above with
  // "QzServerQuotaUsageDB::CommitQuotaDiskUsage: ...".
  bool CommitQuotaDiskUsage(const TAV::CStringT<char>& sKey, int64_t nDelta, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
  // The check and the commit of a growth in one step under the entry's
  // lock, so that two sessions of one key cannot both pass the check: when
  // `nNeed` is above 0 and the free bytes are below it, fails with kind 10
  // and "Not enough free space (" + `pszOp` + ")" and changes nothing;
  // otherwise adds `nDelta` as `CommitQuotaDiskUsage` does. A caller whose
  // operation then fails gives `nDelta` back with `CommitQuotaDiskUsage`.
  // An unloaded entry or an empty key fails as `GetQuotaDiskUsage` does.
  bool ReserveQuotaDiskUsage(const TAV::CStringT<char>& sKey, int64_t nNeed, int64_t nDelta,
                             const char* pszOp, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Counts one transaction of `nBytes` under the key (created when absent,
  // the empty key included): transferred bytes, last-used time, count.
  // With `pDescription`, the entry's description text after the count (for
  // the caller's log; null spares the formatting). The locks' holder tags
  // are "QuotaHomeFileSys::UpdateStats" and "...-2", its only caller's.
  void AddTransaction(const TAV::CStringT<char>& sKey, int64_t nBytes,
                      TAV::CStringT<char>* pDescription = nullptr);

  // Makes the entry's used bytes valid, from the cache file or by measuring
  // the folder, and gives the entry in `pEntry` (never null after the first
  // step). Without `bForce` an entry already read returns at once. The
  // first load that gives a folder sets the entry's key and folder; later
  // loads keep them. The folder is measured when the cache is missing,
  // unreadable, 0, or a day or more old; the measurement is then saved.
  // Failures leave the entry not read: "LoadQuotaEntryFromCache: no storage
  // folder for key " + key (no folder given, none kept), the callbacks'
  // stop request (their error), "CaclulateBytesUsed: " + the measure's
  // text, or the save's text.
  bool LoadQuotaEntryFromCache(const TAV::CStringT<char>& sKey, const TAV::CStringT<char>& sFolder,
                               bool bForce, QzServerQuotaUsageEntry*& pEntry,
                               ICopyCallbacks* pCallbacks, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
  // Writes the entry's cache file through a replacement file. REQUIRES: the
  // caller holds the entry's lock. Failures: "Cannot write-open cache file
  // <path>: <text>", "Cannot write cache file <path>: <text>".
  static bool SaveQuotaEntryToCache(QzServerQuotaUsageEntry& entry, TavTermErr& err,
                                    TAV::CStringT<char>& sErr);
  // Measures a storage key's usage through a connected quota home file
  // system ("qhome://"): the root is set to "/" + the key's part after its
  // first "/" for the walk, then set back. Failures (kind 6): "quota:
  // compute bytes used: bad FS type (<prefix>)", "quota: bad StorageKey: " +
  // key, "quota: compute bytes used: SetRootDir(): " + text, "quota:
  // QzComputeFsDiskUsage: " + text.
  static bool CaclulateBytesUsed(QzFileSys& fs, const TAV::CStringT<char>& sKey, int64_t& nUsed,
                                 TavTermErr& err, TAV::CStringT<char>& sErr);

  // Every entry's key and figures in ascending key order, read under the
  // database lock alone (for the status pages).
  struct Row {
    TAV::CStringT<char> sKey;
    int64_t nUsed = 0, nTxns = 0, nXfer = 0;
    CTime tLastUsed;
  };
  std::vector<Row> Rows();

  // The cache path of a storage folder: the folder without a trailing
  // "/_store" (any letter case), then "/.stats.tic".
  static TAV::CStringT<char> CacheFilePathOf(const TAV::CStringT<char>& sFolder);

 private:
  QzAutoCriticalSection m_lock;  // "QzServerQuotaUsageDB": guards `m_entries`
  std::map<std::string, std::unique_ptr<QzServerQuotaUsageEntry>> m_entries;  // by key, bytewise
};

// The database of this process.
extern QzServerQuotaUsageDB g_Server_QuotaUsage_DB;
