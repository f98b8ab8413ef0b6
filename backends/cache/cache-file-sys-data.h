// cache-file-sys-data.h: `CCacheFileSysData`, everything the cache fronts
// of one mounted computer share.
//
// The mounter makes one per mounted computer and hands it to every front
// (`CCacheFileSys::InitCacheFileSys`). It holds the cached folder tree
// (`m_root`, cache-folder.h), the registry of cached files (path to
// `CCacheFileData`), the read-ahead and write-behind workers, the space
// accounting of the disk cache and its ".quota" file, the errors of
// background work, and the settings the mounter gives (cache folder,
// quota, disk speed, switches). It is itself the cleanup thread: the first
// front to connect starts it, the last to disconnect stops it; the thread
// wakes on its event or every 60 seconds (its passes: cache-cleanup.h).
//
// Keys. The tree's maps and the registry hold their names and paths under
// `cacheNameKey` of the remote's case rule (property 28 of the remote file
// system, read at the first connect): a case-sensitive remote has one entry
// per spelling, a case-insensitive one an entry per name compared with
// `CStringElementTraitsCacheI`.
//
// Unsent data at the last disconnect. Every cached file still holding
// dirty blocks keeps them in the cache folder (its table lists them) for
// the next mount; `disconnectFileSystem` then fails with the list of those
// files ("unsent changes kept in the cache for: ..."), and each is also in
// the error list (`getErrors`).
//
// Lock order: the read-ahead and write-behind holds, `m_tree_cs`,
// `m_cacheFileData_cs`, one cached file's `m_file_cs`; the root-record,
// disk-information, error, network-speed, cleanup-block and space locks
// are leaves. No remote call is made while `m_tree_cs` is held.
#pragma once

#include <cstdint>
#include <deque>
#include <type_traits>

#include "backends/cache/cache-connect.h"
#include "backends/cache/cache-defs.h"
#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-folder.h"
#include "backends/cache/cache-read-ahead.h"
#include "backends/cache/cache-write-behind.h"
#include "filesys/qz-connect-info.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-map.h"
#include "portable/files/tav-file-info.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-thread.h"

class CCacheFileSysDiagnose;

// One error of background work.
struct SCacheError {
  using tav_relocatable = std::true_type;
  TAV::CStringT<char> text;
  TavTermErr err;
};

// Free disk space of one path, as a front last asked the remote.
struct SDiskInfo {
  uint32_t tick = 0xFFFFFFFF;  // unset
  int64_t available = -1, free = -1, total = -1;
};

class CCacheFileSysData : public TavThread {
 public:
  enum cache_mode : int32_t {
    diskcache_enabled = 0,
    diskcache_disabled = 1,
    diskcache_enabled_no_over = 2,
    diskcache_no_storage = 3,
  };
  static constexpr uint64_t kQuotaMax = 21474836480ULL;  // 20 GiB
  static constexpr uint64_t kQuotaMin = 5368709120ULL;   // 5 GiB
  static constexpr uint32_t kFreshMs = 60000;            // listings are served this long

  CCacheFileSysData();
  ~CCacheFileSysData() override;
  CCacheFileSysData(const CCacheFileSysData&) = delete;
  CCacheFileSysData& operator=(const CCacheFileSysData&) = delete;

  // --- connection count (cache-file-sys-data.cpp) -------------------------
  // Counts a front in; the first one empties the in-memory cache, reads the
  // ".quota" file, makes the cache folder (mode 0700), checks the free
  // space, starts the cleanup thread and, with `connect`, the workers.
  // `caseSensitive` is the remote's name rule (taken by the first one).
  bool connectFileSystem(const QzConnectInfo& info, CCacheFileSysConnect* connect,
                         CNotifyChanges* notify, const TAV::CStringT<char>& localCachePath,
                         ICopyCallbacks* callbacks, CCacheFileSysDiagnose* diagnose,
                         bool caseSensitive, TavTermErr& err, TAV::CStringT<char>& text);
  // Counts a front out; the last one stops everything: the cleanup thread,
  // the ".quota" record's save, the workers, the cached files. Each of
  // these steps runs even when one before it failed, so no thread outlives
  // the unmount; false then with the first failure's kind and every
  // failure's text ("cannot save the quota record: ...", the unsent files
  // of the file comment), joined by "; ".
  bool disconnectFileSystem(TavTermErr& err, TAV::CStringT<char>& text);
  void initCacheFiles();
  // Closes and drops every cached file and the folder tree; the texts of
  // files whose unsent blocks stay in the cache folder go to `unsent` (may
  // be null). While the top is kept (`keepTopWhileIdle`), the top's own
  // record and listing stay, each within its own validity.
  void destroyCacheFiles(TAV::CStringT<char>* unsent = nullptr);
  // Whether the top's record and listing outlive the last front (the
  // mounter's volume is served by fronts that come and go: its probe at
  // the mount, its workers after every idle spell); what was kept is
  // dropped either way, so a mount starts and ends asking the server.
  void keepTopWhileIdle(bool keep);

  // --- registry (cache-file-sys-data.cpp) ---------------------------------
  CCacheFileData* cacheFileDataWithPath(const TAV::CStringT<char>& path,
                                        CCacheFileDataAutoRelease& holder, int& useCount,
                                        bool create);
  void removeCacheFileDataWithPath(const TAV::CStringT<char>& path, bool trim, bool discard,
                                   const char* reason);
  bool moveCacheFolder(const TAV::CStringT<char>& src, const TAV::CStringT<char>& dst,
                       TavTermErr& err, TAV::CStringT<char>& text);
  bool removeCacheFolder(const TAV::CStringT<char>& path, TavTermErr& err,
                         TAV::CStringT<char>& text);
  bool removeCacheDstItem(const TAV::CStringT<char>& name, TavTermErr& err,
                          TAV::CStringT<char>& text);
  void getErrors(TAV::CTavArray<SCacheError>& out);
  void reportError(const TavTermErr& err, const TAV::CStringT<char>& text);
  // The key of a name or path under the remote's case rule.
  TAV::CStringT<char> Key(const TAV::CStringT<char>& s) const {
    return cacheNameKey(s, m_caseSensitive);
  }
  // Paths of the registry whose cached file holds dirty blocks.
  void filesWithDirtyBlocks(TAV::CTavList<TAV::CStringT<char>>& out);

  // Queries of the diagnostic self-tests.
  bool isFileCachedCompletly(const TAV::CStringT<char>& path);
  int64_t numberOfCachedBlocks(const TAV::CStringT<char>& path);
  bool isFileCachePresent(const TAV::CStringT<char>& path);
  bool isFolderCachePresent(const TAV::CStringT<char>& path);
  bool isFolderTreeCacheValid(const TAV::CStringT<char>& path);
  void resetFolderTreeCacheValid(const TAV::CStringT<char>& path);

  // --- layout of the cache folder (cache-layout.cpp) ----------------------
  // Gives the items that a version of the cache before the escaping of its
  // own suffixes named alike its own files (cache-defs.h) their present
  // names; an item whose old name was also a file of another item, or
  // whose new name is taken, is kept aside for the user and reported
  // (`reportError` and the log), never read as another item's. Failures
  // are reported the same way; they leave the item under its old name.
  // The first connect runs it before any thread uses the cache folder.
  void upgradeCacheLayout();

  // --- folder tree (cache-tree-data.cpp) -----------------------------------
  void cacheItemForFolderIfExist(const TAV::CStringT<char>& path, CCacheFolder** folder,
                                 CCacheFolder** parent, TAV::CStringT<char>& parentPath);
  void cacheItemForFolder(const TAV::CStringT<char>& path, CCacheFolder** folder,
                          CCacheFolder** parent, bool& created, TAV::CStringT<char>& parentPath);
  // Waits (tree lock released) while the node is being listed; false when
  // the wait was stopped or timed out (err, text tell which).
  bool waitFolderReady(const TAV::CStringT<char>& path, CCacheFolder** folder,
                       CCacheFolder** parent, bool ifExist, ICopyCallbacks* callbacks,
                       TavTermErr& err, TAV::CStringT<char>& text);
  CCacheFolder* cacheForFolderIfExist(bool waitReady, bool touch, const TAV::CStringT<char>& path,
                                      TavTermErr& err, TAV::CStringT<char>& text);
  CCacheFolder* cacheForFolder(const TAV::CStringT<char>& path, TavTermErr& err,
                               TAV::CStringT<char>& text);
  void cacheCreateItem(const TAV::CStringT<char>& path, const CFileInfo* itemInfo,
                       const CFileInfo* folderInfo);
  void cacheUpdateItem(const TAV::CStringT<char>& path, const CFileInfo* itemInfo);
  // Before the tree drops the record of `from`, which was moved: what the
  // move's own record `item` lacks (the owner, ACL, link target, display
  // name, comment) is taken from it, so the item keeps them at its new name.
  void keepMovedRecord(const TAV::CStringT<char>& from, CFileInfo& item);
  void invalidateCacheFolder(const TAV::CStringT<char>& path);
  void updateCacheFileDataMetadata(const TAV::CStringT<char>& folderPath,
                                   const TAV::CTavList<CFileInfo>& listing);
  void updateDiskCacheInformation(const TAV::CStringT<char>& path, int64_t delta);
  void fillRootItem(bool missing, uint32_t tick, const CFileInfo& info);
  // Empty files this cache made on the remote computer a moment ago: a
  // descriptor that opens one for writing within `kMadeHereMs` of its
  // creation (the file still empty in the tree) may leave the remote open
  // to its first write, as a read-only descriptor does after a recent
  // confirmation; a close with nothing written then sends nothing. The
  // creation is that confirmation (`pMadeTick`: its ms tick): writes within
  // the same 5 seconds go to the write-behind without opening the file on
  // the remote first.
  static constexpr uint32_t kMadeHereMs = 5000;
  void noteMadeHere(const TAV::CStringT<char>& path);
  bool madeHereJustNow(const TAV::CStringT<char>& path, const CFileInfo& item,
                       uint32_t* pMadeTick = nullptr);
  // Seconds a wait for another thread's remote call may last.
  int waitLimitSeconds() const;

  // --- space and switches (cache-space.cpp) -------------------------------
  bool allocateSpace(uint64_t bytes, const char* tag, TavTermErr& err, TAV::CStringT<char>& text);
  bool adjustSpace(int64_t delta, const char* tag, TavTermErr& err, TAV::CStringT<char>& text);
  bool freeSpace(uint64_t bytes, const char* tag, TavTermErr& err, TAV::CStringT<char>& text);
  bool saveTicOnFly(TavTermErr& err, TAV::CStringT<char>& text);
  bool saveTic(TavTermErr& err, TAV::CStringT<char>& text);
  bool loadTic(TavTermErr& err, TAV::CStringT<char>& text);
  bool PutTic(TavStream& s, TavTermErr& err, TAV::CStringT<char>& text);
  bool GetTic(TavStream& s, TavTermErr& err, TAV::CStringT<char>& text);
  TAV::CStringT<char> quotaPath() const { return m_localCachePath + ".quota"; }
  bool manageQuota(bool& spaceShort, bool& critical, const char* tag, TavTermErr& err,
                   TAV::CStringT<char>& text);
  // The available bytes of the cache folder's volume for `manageQuota`.
  // The volume is asked at most once per `kSpaceRecheckMs` while its last
  // answer, less what the cache has taken since, stays above the short
  // mark and the cache has taken less than `kSpaceRecheckBytes` since;
  // otherwise at every call (so a short or full disk is always seen at
  // once, and seen again as soon as it has room).
  bool availableSpace(int64_t& nAvail, TavTermErr& err, TAV::CStringT<char>& text);
  static constexpr uint32_t kSpaceRecheckMs = 1000;
  static constexpr uint64_t kSpaceRecheckBytes = 16ULL << 20;
  // The volume's query (`TavGetFreeDiskSpace` when null); tests put a
  // disk of their own here.
  bool (*m_pfnFreeDiskSpace)(const TAV::CStringT<char>& sPath, int64_t& nAvail, int64_t& nFree,
                             int64_t& nTotal, TavTermErr& err, TAV::CStringT<char>& text) = nullptr;
  // The cache folder's volume through that query: every space rule asks
  // here, so all of them see the same disk.
  bool freeDiskSpace(int64_t& nAvail, int64_t& nFree, int64_t& nTotal, TavTermErr& err,
                     TAV::CStringT<char>& text) const;
  void cleanInMemoryAfterDelay();
  void networkSpeedTransfered(uint32_t bytes);
  uint64_t calculateNetworkSpeed();
  void disableDiskCache(uint32_t bytes);
  bool SetQuota(uint64_t bytes, TavTermErr& err, TAV::CStringT<char>& text);
  bool DisableDiskCache(bool disable, TavTermErr& err, TAV::CStringT<char>& text);
  bool DisableCache(bool disable, TavTermErr& err, TAV::CStringT<char>& text);
  bool CleanupCache(uint64_t ignored, TavTermErr& err, TAV::CStringT<char>& text);
  void RequestDiskSpace() { m_diskSpaceRequested = true; }
  bool DisableReadAhead(bool disable, CCacheFileSysConnect* connect, TavTermErr& err,
                        TAV::CStringT<char>& text);
  bool DisableWriteBehind(bool disable, CCacheFileSysConnect* connect, TavTermErr& err,
                          TAV::CStringT<char>& text);
  void ForceStop(const TAV::CStringT<char>& tag);
  // The quota the mounter gives, mapped: 0 stays, all ones is 20 GiB, up to
  // 5 GiB becomes 5 GiB.
  static uint64_t mapQuota(uint64_t bytes);

  // --- location and disk checks (cache-location.cpp) ----------------------
  bool detectFreeDiskSpace(bool& low, TavTermErr& err, TAV::CStringT<char>& text);
  // Removes the caches of computers unused for more than 30 days (of all
  // with `all`) under `root` (without its leading "/"). `callbacks` log the
  // deletions and stop them: a stop due before the cleanup or before the
  // next computer's cache ends it with `TavTErr_UserStop`.
  static bool cleanOldComputers(const TAV::CStringT<char>& root, bool all,
                                ICopyCallbacks* callbacks, TavTermErr& err,
                                TAV::CStringT<char>& text);
  static bool CalcUsedSpace(const TAV::CStringT<char>& root, uint32_t& files, uint64_t& bytes,
                            TavTermErr& err, TAV::CStringT<char>& text);
  // The bytes the disk caches of every computer under the cache root
  // occupy, as their ".quota" records count them: the 'b' values of the
  // root's entries whose names end in ".quota" (any case), summed into
  // `total` (from 0). `root` is given without its leading "/". A record that
  // cannot be read is skipped; one that cannot be opened fails with the
  // open's error (`total` then holds the sum so far). A root that cannot be
  // listed: "cacheGetBusySpace: could not get list of drives: %s\n".
  static bool cacheGetBusySpace(const TAV::CStringT<char>& root, uint64_t& total, TavTermErr& err,
                                TAV::CStringT<char>& text);
  TAV::CStringT<char> traceCacheFile(const CCacheFileData* file) const;
  TAV::CStringT<char> traceCacheFiles();

  // --- fields -----------------------------------------------------------
  QzConnectInfo m_connectInfo;
  CCacheFolder m_root;
  bool m_rootItemMissing = true;
  CFileInfo m_rootItem;
  uint32_t m_rootItemTick = 0xFFFFFFFF;
  TavEvent m_cleanupEvent;
  int32_t m_stopThreadIndex = 0;
  bool m_layoutUpgraded = false;  // the folder was brought to the present layout
  bool m_fullCleanupPending = true;
  bool m_diskCleanupForced = false;
  bool m_cleanupAgain = false;
  bool m_cleanInMemoryRequested = false;
  uint64_t m_sizeBusy = 0;
  uint64_t m_lastQuotaSave = ~0ULL;
  uint32_t m_quotaTime = 0;
  QzAutoCriticalSection m_space_cs{"CCriticalSectionChecked"};
  ICopyCallbacks* m_callbacks = nullptr;
  CCacheFileSysDiagnose* m_diagnose = nullptr;
  TAV::CTavArray<SCacheError*> m_errors;
  QzAutoCriticalSection m_errors_cs{"CCriticalSectionChecked"};
  QzAutoCriticalSection m_networkSpeed_cs{"CCriticalSectionChecked"};
  TAV::CTavArray<uint64_t> m_networkSpeed;  // (tick << 32) | bytes
  uint32_t m_networkSpeedBytes = 0;
  int32_t m_networkSpeedNext = 0;
  int32_t m_cache_mode = diskcache_enabled;
  CReadAhead m_readAhead;
  CWriteBehind m_writeBehind;
  CCachePing m_ping;
  bool m_cacheEnabled = true;
  uint64_t m_diskSpeed = ~0ULL;
  bool m_diskSpaceRequested = false;
  // The volume's last answer to `availableSpace`, under `m_space_cs`.
  bool m_spaceSeen = false;
  int64_t m_spaceAvailSeen = 0;
  uint32_t m_spaceSeenTick = 0;
  uint64_t m_spaceBusyAtSeen = 0;       // `m_sizeBusy` then
  TAV::CStringT<char> m_spacePathSeen;  // the cache folder asked
  bool m_workersDisabled = false;
  bool m_keepTop = false;       // under `m_tree_cs`: see `keepTopWhileIdle`
  bool m_caseSensitive = true;  // the remote tells names apart by case
  TAV::CTavMap<TAV::CStringT<char>, CCacheFileData*> m_cacheFileData;  // key -> owned file
  QzAutoCriticalSection m_cacheFileData_cs{"CCriticalSectionChecked"};
  QzAutoCriticalSection m_tree_cs{"CCriticalSectionChecked"};
  QzAutoCriticalSection m_rootItem_cs{"CCriticalSectionChecked"};
  struct SMadeHere {
    TAV::CStringT<char> key;
    uint32_t tick;
  };
  // Oldest first, at most 64; `m_madeHere_cs` is a leaf lock.
  std::deque<SMadeHere> m_madeHere;
  QzAutoCriticalSection m_madeHere_cs{"CCriticalSectionChecked"};
  TAV::CTavMap<TAV::CStringT<char>, SDiskInfo> m_diskInfo;
  QzAutoCriticalSection m_diskInfo_cs{"CCriticalSectionChecked"};
  TAV::CTavArray<TAV::CStringT<char>> m_cleanupBlocked;
  QzAutoCriticalSection m_cleanupBlocked_cs{"CCriticalSectionChecked"};
  CNotifyChanges* m_notifyChanges = nullptr;
  TAV::CStringT<char> m_localCachePath;
  uint64_t m_quota = 0;

 protected:
  bool ThreadFuncBase(TavTermErr& err, TAV::CStringT<char>& text) override;

 private:
  void deleteRegistryEntry(__POSITION* pos);
  // Drops the top's record and the whole folder tree (under the tree lock).
  void forgetTop();
};

// True when the volume type may hold a cache: a local disk file system that
// keeps Unix modes (see cache-location.cpp for the list).
bool cacheVolumeTypeAllowed(const TAV::CStringT<char>& type);
