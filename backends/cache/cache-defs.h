// cache-defs.h: the small pieces that the whole cache file system shares.
//
//  - `FILE_CACHE_BLOCK_SIZE`, the 32 KiB block every bitmap, fetch, store
//    and write counts in;
//  - `CZemoSharedPtr<T>`, a shared pointer with an atomic count: the events
//    a worker hands to a waiting thread;
//  - `CFileDescrsMap`, the descriptor numbers of one owner;
//  - `CCachePing`, the smoothed, shortest and longest durations of remote
//    calls (kind 0 metadata, kind 1 data);
//  - tree paths ("/a/b", the root is ""): `itemAndFolderFromPath`,
//    `itemPathFromName`;
//  - names in the cache folder: `cacheEscapePath` / `cacheMakePath`, the
//    keys of names too long for the local disk (`cacheKeyOfName`, read
//    back with the path a table keeps: `cacheMakePathWithRecord`), the
//    cache's own names beside them (`cacheOwnNameKind`), the unique names
//    of kept copies (`cacheCreateUniqueFile`), and `cacheCheckRemotePath`,
//    which refuses remote paths that would leave the cache folder or name
//    nothing (".", "..", empty components, NUL);
//  - name keys: `CStringElementTraitsCacheI` and `cacheNameKey` (names
//    compared after canonical composition, ignoring case, for a remote that
//    ignores case; byte for byte for one that does not);
//  - the names of system files whose errors are not reported;
//  - `waitEventWithProgress`, a wait in one-second steps that honours stop
//    requests, logs a long wait once and gives up after a limit;
//  - `printSize`, `numberOfSetBits`, `localFileSystemError`,
//    `ZmCreateFolderPath` (folder creation serialised across threads).
//
// Thread-safety: `CFileDescrsMap` relies on its owner's lock;
// `CCachePing` has its own lock; the rest keeps no state (the name tables
// and the folder-creation lock are made once, thread-safely).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-io.h"
#include "portable/sys/tav-event.h"
#include "portable/sys/tav-lock.h"

inline constexpr uint32_t FILE_CACHE_BLOCK_SIZE = 32768;
inline constexpr int kCacheBlockShift = 15;

// Log levels the cache passes to `cbLog`.
inline constexpr int kCacheLogError = 1;  // errors on single items
inline constexpr int kCacheLogWait = 2;   // waits and stops
inline constexpr int kCacheLogInfo = 3;   // resets and recoveries

// A shared pointer with an atomic count. Copies share the object;
// `Release` drops one reference and deletes the object with the last one.
template <class T>
class CZemoSharedPtr {
 public:
  CZemoSharedPtr() = default;
  // Takes ownership of `p` (may be null) with a count of one.
  explicit CZemoSharedPtr(T* p) : m_p(p), m_pCount(p ? new std::atomic<int>(1) : nullptr) {}
  CZemoSharedPtr(const CZemoSharedPtr& o) : m_p(o.m_p), m_pCount(o.m_pCount) {
    if (m_pCount) m_pCount->fetch_add(1);
  }
  CZemoSharedPtr& operator=(const CZemoSharedPtr& o) {
    if (this != &o) {
      Release();
      m_p = o.m_p;
      m_pCount = o.m_pCount;
      if (m_pCount) m_pCount->fetch_add(1);
    }
    return *this;
  }
  ~CZemoSharedPtr() { Release(); }
  void Release() {
    if (m_pCount == nullptr) return;
    const int n = m_pCount->fetch_sub(1);
    TAV_SOFTASSERT(n > 0);
    if (n == 1) {
      delete m_p;
      delete m_pCount;
    }
    m_p = nullptr;
    m_pCount = nullptr;
  }
  T* operator->() const { return m_p; }
  T* Get() const { return m_p; }
  bool IsNull() const { return m_p == nullptr; }

 private:
  T* m_p = nullptr;
  std::atomic<int>* m_pCount = nullptr;
};

// A new automatic-reset event that is not set.
CZemoSharedPtr<TavEvent> cacheNewEvent();

// Descriptor numbers of one owner. Not copyable.
class CFileDescrsMap {
 public:
  CFileDescrsMap() = default;
  CFileDescrsMap(const CFileDescrsMap&) = delete;
  CFileDescrsMap& operator=(const CFileDescrsMap&) = delete;
  // The first number from the counter on that is not in use, marked used.
  uint64_t GetNewDescr();
  // Frees a number (one not in use is a soft assertion).
  void ReleaseDescr(uint64_t nDescr) {
    TAV_SOFTASSERT(m_descrs_present.Lookup(nDescr) != nullptr);
    m_descrs_present.RemoveKey(nDescr);
  }

  TAV::CTavMap<uint64_t, bool> m_descrs_present;  // numbers in use
  uint64_t m_nextDescr = 0;                       // next number to try
};

// Durations of a computer's remote calls, per kind (0 metadata, 1 data).
class CCachePing {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  CCachePing() { init(); }
  // Back to no samples.
  void init();
  // Adds the sample endTick - startTick (unsigned 32-bit) of `kind`.
  void calculatePing(uint32_t startTick, uint32_t endTick, int kind);
  uint32_t Average(int kind);
  uint32_t Max(int kind);
  uint32_t Min(int kind);

 private:
  QzAutoCriticalSection m_cs{"CCriticalSectionChecked"};
  uint32_t m_average[2];
  uint32_t m_max[2];
  uint32_t m_min[2];
};

// Splits a tree path: "/a/b" gives "/a" and "b"; "/a" gives "" and "a";
// "a/b" gives "/a" and "b"; "" and "/" give "" and leave `item` alone.
void itemAndFolderFromPath(const TAV::CStringT<char>& path, TAV::CStringT<char>& folder,
                           TAV::CStringT<char>& item);
// Joins a folder and a name: "" and "a" give "/a"; a name with a leading
// "/" is appended as it is. `folder` must not be "/" (soft assertion).
TAV::CStringT<char> itemPathFromName(const TAV::CStringT<char>& folder,
                                     const TAV::CStringT<char>& name);
// On this platform a copy of `path`.
TAV::CStringT<char> platformPath(const TAV::CStringT<char>& path);

// The names the cache gives its own files beside the cache of a remote
// item whose name in the cache folder is N (FORMAT.md): the table
// N".table"; the temporary files N".tmp" and N".table.tmp"; the copies kept
// for the user N".conflict-<seconds>", N".conflict-<seconds>-<n>" and
// N".unreadable-<seconds>"; a folder moved aside N"<n>.todel".
enum class ECacheOwnName {
  kNone,        // none of these: the name of a remote item
  kTable,       // ends in ".table"
  kTemp,        // ends in ".tmp"
  kKeptCopy,    // ends in ".conflict-" or ".unreadable-", then digits and '-'
  kMovedAside,  // ends in a digit and ".todel"
};
// The kind of the one name `name` (a single component). With `start` not
// null and a kind other than kNone, `*start` is the index of the "." that
// begins the suffix.
ECacheOwnName cacheOwnNameKind(const TAV::CStringT<char>& name, int* start = nullptr);
// Whether the folder `full` holds slice files ("slice_<digits>.dat") and
// nothing else, the data of a sliced cache; an empty one counts with
// `emptyCounts`, one that cannot be listed always (cache-layout.cpp).
bool cacheIsSliceFolder(const TAV::CStringT<char>& full, bool emptyCounts);
// Removes the slice files of the folder `full` and then the folder, when
// nothing else is in it; anything else (the caches of a remote folder of
// that name) stays, and the folder with it. `freed` is the slices' size.
bool cacheRemoveSliceFolder(const TAV::CStringT<char>& full, uint64_t& freed, TavTermErr& err,
                            TAV::CStringT<char>& text);

// The longest name the local disk takes for one component (NAME_MAX), and
// the room the cache's longest suffix after the name of a remote file's
// cache takes (".table.tmp").
inline constexpr int kCacheNameMax = 255;
inline constexpr int kCacheSuffixRoom = 10;

// The cache folder's name for a remote path: control bytes, '"', '%', '*',
// ':', '<', '>', '?', '|', '~' (and '/' with `escapeSlash`) become "%XX".
// Without `escapeSlash` (a remote file's path, kept as folders) every
// component that would end in one of the cache's own suffixes above has
// the "." of that suffix written as "%2E" too, so that no remote name is
// ever one of the cache's own files ("x.bin.table" becomes "x.bin%2Etable",
// never the table of "x.bin"); and a component whose name would not fit
// the local disk (the file's own name: with `kCacheSuffixRoom` to spare;
// a folder's: at all) is its key instead (`cacheKeyOfName`), whose remote
// name the file's table keeps. With `escapeSlash` (a computer's folder
// name, which ends in ".zemo.cache") no such rule applies.
TAV::CStringT<char> cacheEscapePath(const TAV::CStringT<char>& path, bool escapeSlash);
// The same for a remote folder's path: its last component too is a key
// only where the name would not fit at all, as it is inside a file's path.
TAV::CStringT<char> cacheEscapeFolderPath(const TAV::CStringT<char>& path);
// The key of a remote name that does not fit: "%-" and the 64 lower-case
// hex digits of the name's SHA-256 (a "%" that no escaped name has).
TAV::CStringT<char> cacheKeyOfName(const TAV::CStringT<char>& name);
// Whether one component is a key, and whether any of a path's is.
bool cacheIsKeyName(const TAV::CStringT<char>& name);
bool cacheHasKeyName(const TAV::CStringT<char>& escaped);
// `local` (a path in the cache folder), or, when its last component with
// `room` more bytes would not fit the local disk, that component's key:
// the base of a copy kept beside it or of a folder moved aside.
TAV::CStringT<char> cacheAsideBase(const TAV::CStringT<char>& local, int room);
// The room of the longest suffix of a kept copy (".unreadable-<seconds>-<n>"
// and ".table") and of a folder moved aside ("<n>.todel").
inline constexpr int kKeptCopyRoom = 34;
inline constexpr int kMovedAsideRoom = 10;
// The suffix rule of `cacheEscapePath` alone, on one name escaped
// otherwise: the name unchanged when it ends in none of the cache's own
// suffixes, else with the suffix's "." written as "%2E".
TAV::CStringT<char> cacheEscapeOwnSuffix(const TAV::CStringT<char>& name);
// The inverse for a path of the cache folder; false on a "%" not followed
// by two upper-case hex digits (so on a key), and on a component that ends
// in one of the cache's own suffixes (a name `cacheEscapePath` never makes:
// a file of the cache itself, or one a version before this rule left
// unescaped).
bool cacheMakePath(const TAV::CStringT<char>& escaped, TAV::CStringT<char>& path);
// `cacheMakePath`, where a key stands for a component the remote path
// `recorded` (the one the file's table keeps) gives, matched from the end;
// false when a key is not of that path's name, or the result is not named
// `escaped` in the cache folder.
bool cacheMakePathWithRecord(const TAV::CStringT<char>& escaped,
                             const TAV::CStringT<char>& recorded, TAV::CStringT<char>& path);
// Creates the file `base` exclusively (never an existing file or link),
// mode 0600, or, when that name is taken, `base` + "-1", "-2", ... up to
// "-9999". True with the name it made in `path` and the open file in `h`;
// false with the system's reason ("cannot create file %s: ...").
bool cacheCreateUniqueFile(const TAV::CStringT<char>& base, TAV::CStringT<char>& path,
                           CTavHandle& h, TavTermErr& err, TAV::CStringT<char>& errText);
// True when a remote tree path may name an item of the cache folder: no NUL
// byte, and no component that is empty (but for the one leading "/"), "."
// or "..". False with kind 6 and "bad remote path for the cache: %s".
bool cacheCheckRemotePath(const TAV::CStringT<char>& path, TavTermErr& err,
                          TAV::CStringT<char>& errText);
// True when a name a remote listing gave can be an item of a folder: not
// empty, no "/", no NUL; "." and ".." only as the listing's own entries.
bool cacheIsAcceptableName(const TAV::CStringT<char>& name);

// Name keys ignoring case after canonical composition: hash and equality
// as the cache's name maps of a case-insensitive remote need them.
template <typename S, typename C>
class CStringElementTraitsCacheI : public TAV::CElementTraitsBase<S> {
 public:
  static uint32_t Hash(const S& str);
  static bool CompareElements(const S& a, const S& b);
};
uint32_t cacheNameHashI(const TAV::CStringT<char>& name);
bool cacheNameEqualI(const TAV::CStringT<char>& a, const TAV::CStringT<char>& b);
template <typename S, typename C>
uint32_t CStringElementTraitsCacheI<S, C>::Hash(const S& str) {
  return cacheNameHashI(str);
}
template <typename S, typename C>
bool CStringElementTraitsCacheI<S, C>::CompareElements(const S& a, const S& b) {
  return cacheNameEqualI(a, b);
}
// The key under which the cache's maps hold a name or a path: the text
// itself when the remote computer tells names apart by case, otherwise its
// folded form (composed, each unit in lower case), so that two names equal
// under `CStringElementTraitsCacheI` have one key.
TAV::CStringT<char> cacheNameKey(const TAV::CStringT<char>& name, bool caseSensitive);

// System files and folders whose listing errors are not reported.
bool isKnownLockedFile(const TAV::CStringT<char>& path);
bool isKnownLockedPath(const TAV::CStringT<char>& path);

// Waits for `event` in one-second steps. Before each step `callbacks` (may
// be null) is asked whether to stop: then "stop during event wait %s" is
// logged at level 2 and the result is false with kind 13. After `seconds`
// steps `waitText` is logged once. After `limitSeconds` steps (0: none) the
// wait gives up: false with kind 15 and "%s: no answer within %d seconds".
// True when the event was set.
bool waitEventWithProgress(CZemoSharedPtr<TavEvent> event, const TAV::CStringT<char>& waitText,
                           int seconds, ICopyCallbacks* callbacks, int limitSeconds,
                           TavTermErr& err, TAV::CStringT<char>& errText);

// "%llu" up to 1 KiB, then "%llu KB", "%llu MB", "%llu GB" (truncated).
TAV::CStringT<char> printSize(uint64_t bytes);
// Set bits of a byte.
uint8_t numberOfSetBits(uint8_t value);

// True while the kernel holds at least as many dirty and write-back pages
// as its background write-back threshold (dirty_background_bytes, or
// dirty_background_ratio of the available memory): it is writing back
// anyway, and more dirty pages bring writers nearer to being throttled.
// `cacheSetDirtyPressureSource` replaces the source (tests; null: the
// kernel's figures again).
bool cacheDirtyPressure();
void cacheSetDirtyPressureSource(bool (*source)());
// Logs the formatted text at level 1 through `callbacks` (nothing when null).
void localFileSystemError(ICopyCallbacks* callbacks, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void localFileSystemErrorArgs(ICopyCallbacks* callbacks, const char* format, va_list args);
// Logs a line at `level` through `callbacks` (nothing when null).
void cacheLog(ICopyCallbacks* callbacks, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// `QzCreateFolderPath` under one process-wide lock; a folder that already
// exists is a success.
bool ZmCreateFolderPath(const TAV::CStringT<char>& path, uint32_t mode, TavTermErr& err,
                        TAV::CStringT<char>& errText);

// Attribute words of the cache's own folders (0700) and files (0600).
inline constexpr uint32_t kCacheFolderMode = 0x800001C0;
inline constexpr uint32_t kCacheFileMode = 0x80000180;
