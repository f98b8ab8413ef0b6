// fsoptests.h: the file-system self-tests that the client's diagnostics
// console runs on a mounted computer.
//
// A run opens, writes, reads, moves, deletes and re-times files under the
// paths of a mounted volume through the local file system ("file://"), so
// every request travels the whole chain (the kernel, the mounter, the cache
// file system, the transfer protocol) and comes back to the test, which
// compares what it reads with what it wrote. Through the test hook
// `CZemoTest` a test also asks the mount's cache what it holds, and through
// a second local file system it reaches the same file directly on the disk
// of the computer that serves it, when that computer is this one.
//
//   zemo_test_thread(conn, zemo_test_all, sName, "", file, store, folder, direct,
//                    &mountPoint.m_diagnose, &hook);   // returns at once
//   ... the results appear in the diagnostics' info text ...
//
// Failed data checks never end the process nor change a test's result: each
// is reported through the assertion report with the source name "fsoptests"
// and the condition text, at the soft level (a fatal level would end the
// client on a developer's check), and the test goes on. A failed
// file-system call ends its test with false and the call's error.
//
// The tests wait where the cache's write-behind, change detection and
// modification times must settle, and use sizes up to 100 MiB; both go
// through `CSelfTestTuning`, which a test program sets so that a whole run
// fits in a test (the console runs them with the defaults).
//
// Thread-safety: one run uses its own file systems and handles; the tuning
// is read by every run and set once before runs start. `rand()` is shared.
#pragma once

#include <cstdint>
#include <type_traits>

#include "backends/cache/cache-diagnose.h"
#include "backends/cache/cache-file-data.h"
#include "backends/cache/cache-file-sys-data.h"
#include "filesys/qz-connect-info.h"
#include "filesys/qz-file-sys.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-string.h"

// What one run does; the console word of each value is in the comment.
enum zemo_test_set : int32_t {
  zemo_test_eof = 0,             // "test_eof"
  zemo_test_random_rw = 1,       // "test_random_rw"
  zemo_test_file_parallel = 2,   // "test_file_parallel": its labels only
  zemo_test_file_change = 3,     // "test_file_change"
  zemo_test_fs_commands = 4,     // "test_fs_commands"
  zemo_test_disk_fail = 5,       // "test_disk_fail": no step
  zemo_test_fs_move = 6,         // "test_fs_move"
  zemo_test_fs_delete = 7,       // "test_fs_delete"
  zemo_test_fs_attr = 8,         // "test_fs_attr"
  zemo_test_net_fail = 9,        // "test_net_fail"
  zemo_test_fs_dir_mod_time = 10,  // "test_fs_dir_mod_time"
  zemo_test_linux = 11,          // "test_linux"
  zemo_test_broken_cache = 12,   // "test_broken_cache"
  zemo_test_failed_disk = 13,    // "test_failed_disk"
  zemo_test_opened_files = 14,   // no word
  zemo_test_all = 15,            // "test_all"
};

// The test hook of a mount: questions about the mount's cache and its
// switches. Every path is a path of the mounted volume as this computer
// sees it; the implementer translates it into the path inside the mounted
// computer. Not owned by the tests; must outlive a run.
class CZemoTest {
 public:
  using CStr = TAV::CStringT<char>;
  virtual ~CZemoTest() = default;
  virtual bool isFileCachedCompletly(const CStr& path) = 0;   // every block cached
  virtual int64_t numberOfCachedBlocks(const CStr& path) = 0;
  virtual bool isFileCachePresent(const CStr& path) = 0;      // any data cached
  virtual bool isFolderCachePresent(const CStr& path) = 0;    // listing cached
  virtual bool isFolderTreeCacheValid(const CStr& path) = 0;
  virtual void resetFolderTreeCacheValid(const CStr& path) = 0;
  virtual void setDiskCacheMode(const CCacheFileSysData::cache_mode& mode) = 0;
  virtual void disableReadAhead(bool bDisable) = 0;
  virtual void disableWriteBehind(bool bDisable) = 0;
};

// Waits and sizes of the tests. `nSizeDivisor` divides every file size and
// change count of the tests above one cache block (never below 32,768 bytes
// or 1 change); `pfnSleepMilliSec` replaces the waits (null: real sleeps,
// through `QzSleepSec` and `QzSleepMilliSec`).
struct CSelfTestTuning {
  uint32_t nSizeDivisor = 1;
  void (*pfnSleepMilliSec)(int nMilliSec) = nullptr;
};
void SelfTestSetTuning(const CSelfTestTuning& tuning);
const CSelfTestTuning& SelfTestGetTuning();
// A size of the tests after the tuning's divisor.
uint32_t SelfTestSize(uint32_t nSize);
// A count of changes after the divisor.
int SelfTestCount(int nCount);
// The tests' waits: seconds as `QzSleepSec` without its long flag (more than
// 4 s lasts 5 s, reported at the soft level), milliseconds exactly.
void SelfTestSleepSec(int nSec);
void SelfTestSleepMilliSec(int nMilliSec);
// Reports a failed check: source "fsoptests", the caller's line and text.
void SelfTestCheckFailed(int nLine, const char* pszText);

#define FSOP_CHECK(cond)                                      \
  do {                                                        \
    if (!(cond)) SelfTestCheckFailed(__LINE__, #cond);        \
  } while (0)
#define FSOP_CHECK_TEXT(cond, text)                           \
  do {                                                        \
    if (!(cond)) SelfTestCheckFailed(__LINE__, (text));       \
  } while (0)
#define FSOP_FALSE() SelfTestCheckFailed(__LINE__, "FALSE")

// --- the driver --------------------------------------------------------------

// Starts one detached run of `set` on its own thread, which frees itself
// when done; returns at once. The results appear only in `pDiagnose`.
void zemo_test_thread(const QzConnectInfo& conn, zemo_test_set set, const TAV::CStringT<char>& sName,
                      const TAV::CStringT<char>& sDriveRoot, const TAV::CStringT<char>& sPath1,
                      const TAV::CStringT<char>& sPath2, const TAV::CStringT<char>& sPath3,
                      const TAV::CStringT<char>& sPath4, CQztpDiagnose* pDiagnose,
                      CZemoTest* pTest);
// The run itself, on the calling thread: false (with the local file
// system's error) when it cannot connect, true otherwise whatever the tests
// found. What `zemo_test_thread`'s thread runs.
bool zemo_run_test_set(const QzConnectInfo& conn, zemo_test_set set,
                       const TAV::CStringT<char>& sDriveRoot, const TAV::CStringT<char>& sPath1,
                       const TAV::CStringT<char>& sPath2, const TAV::CStringT<char>& sPath3,
                       const TAV::CStringT<char>& sPath4, CCacheFileSysDiagnose* pDiagnose,
                       CZemoTest* pTest, TavTermErr& err, TAV::CStringT<char>& msg);
// The console's part: `sCommand` is a word and, after its first blank, the
// argument text; the paths are split from it at ";" as each word needs.
// False (nothing started) for a word that is not a test word or that needs
// a ";" and finds none.
bool zemo_test_command(const TAV::CStringT<char>& sCommand, zemo_test_set& set,
                       TAV::CStringT<char> (&paths)[4]);

// Sets `data` to `count` bytes, each the low byte of one `rand()` call.
void GenerateRandomData(TAV::CTavArray<unsigned char>& data, int count);

// --- data read and write tests -------------------------------------------------

struct SWriteTests {
  using tav_relocatable = std::true_type;
  uint32_t offset = 0;  // from the end of the file's starting part
  uint32_t length = 0;
  TAV::CTavArray<unsigned char> data;
};

// Files up to this size are expected to be held whole by the cache.
inline constexpr uint64_t kSelfTestFullCacheLimit = 26214399;

// `g_wasReset` (backends/cache/cache-file-data.h): set by the cache whenever
// it resets a file's cached data; the file change test clears it.

bool test_eof(QzFileSys* fs, const TAV::CStringT<char>& path, uint32_t size, uint32_t offset,
              CZemoTest* ptest, TAV::CStringT<char>& msg);
bool test_eof_file_command_offset(QzFileSys* fs, const TAV::CStringT<char>& path,
                                  uint32_t startEof, uint32_t size, CZemoTest* ptest,
                                  TAV::CStringT<char>& msg);
bool test_eof_file_command(QzFileSys* fs, const TAV::CStringT<char>& path, uint32_t startEof,
                           TAV::CTavArray<SWriteTests>& writes, CZemoTest* ptest,
                           TAV::CStringT<char>& msg);
bool test_random_readwrite(QzFileSys* fs, const TAV::CStringT<char>& path, uint32_t size,
                           int count, CZemoTest* ptest, TAV::CStringT<char>& msg);
bool test_parallel_readwrite(QzFileSys* fs, const TAV::CStringT<char>& path, uint32_t size,
                             int count, CZemoTest* ptest, TAV::CStringT<char>& msg);
bool test_file_changes(QzFileSys* fs, const TAV::CStringT<char>& mountPath,
                       const TAV::CStringT<char>& directPath, uint32_t size, CZemoTest* ptest,
                       TAV::CStringT<char>& msg);
void test_incremental_write_behind();

// --- file-system command tests -------------------------------------------------

bool test_fs_info_same(QzFileSys* fsA, QzFileSys* fsB, const TAV::CStringT<char>& pathA,
                       const TAV::CStringT<char>& pathB, bool mustExist,
                       TAV::CStringT<char>& msg);
bool test_fs_test_object(bool link, bool create, bool del, QzFileSys* fs, QzFileSys* direct,
                         const TAV::CStringT<char>& mountPath, const TAV::CStringT<char>& directPath,
                         TAV::CStringT<char>& msg);
bool test_fs_commands(QzFileSys* fs, const TAV::CStringT<char>& mountFolder,
                      const TAV::CStringT<char>& directFolder, uint32_t unused, CZemoTest* ptest,
                      TAV::CStringT<char>& msg);
bool test_opened_file(QzFileSys* fs, const TAV::CStringT<char>& mountFolder,
                      const TAV::CStringT<char>& directFolder, uint32_t unused, CZemoTest* ptest,
                      TAV::CStringT<char>& msg);
bool test_fs_dir_mod_time(QzFileSys* fs, const TAV::CStringT<char>& folder,
                          CCacheFileSysDiagnose& diagnose, TAV::CStringT<char>& msg);
bool test_fs_linux(const QzConnectInfo& conn, QzFileSys* fs, const TAV::CStringT<char>& folder,
                   CZemoTest* ptest, TAV::CStringT<char>& msg);

// --- item tree tests -------------------------------------------------------------

inline constexpr uint32_t kSelfTestFolder = 0xFFFFFFFF;  // `m_size` of a folder
inline constexpr uint32_t kSelfTestNoTime = 0xFFFFFFFF;

// One item of a test tree.
struct SCreateTests {
  using tav_relocatable = std::true_type;
  TAV::CStringT<char> m_path;             // root + relative path
  uint32_t m_size = kSelfTestFolder;      // file size; all ones: a folder
  TAV::CTavArray<unsigned char> m_data;   // the file's content
  uint32_t m_dwModTime = kSelfTestNoTime;  // time the next check must find
  uint32_t m_dwCreTime = kSelfTestNoTime;

  SCreateTests() = default;
  // Random data of `size` bytes (none for a folder).
  SCreateTests(const TAV::CStringT<char>& path, uint32_t size);
  // The size is the array's.
  SCreateTests(const TAV::CStringT<char>& path, const TAV::CTavArray<unsigned char>& data);
  SCreateTests(const SCreateTests& other);
  SCreateTests& operator=(const SCreateTests& other);
  bool IsFolder() const { return m_size == kSelfTestFolder; }
};
using CSelfTestTree = TAV::CTavArray<SCreateTests>;

void test_fs_fill(const TAV::CStringT<char>& root, CSelfTestTree& tree);
bool test_fs_create(QzFileSys* fs, CSelfTestTree& tree, CZemoTest* ptest, TAV::CStringT<char>& msg);
bool test_fs_check(QzFileSys* fs, CSelfTestTree& tree, CZemoTest* ptest, TAV::CStringT<char>& msg);
bool test_fs_delete(QzFileSys* fs, CSelfTestTree& tree, CZemoTest* ptest, TAV::CStringT<char>& msg);
bool test_fs_move(QzFileSys* fs, const TAV::CStringT<char>& mountFolder,
                  const TAV::CStringT<char>& directFolder, CZemoTest* ptest,
                  TAV::CStringT<char>& msg);
bool test_fs_move_opened(QzFileSys* fs, const TAV::CStringT<char>& from,
                         const TAV::CStringT<char>& to, CZemoTest* ptest, TAV::CStringT<char>& msg);
bool test_fs_move_folder(bool opened, CSelfTestTree& tree, QzFileSys* fs,
                         const TAV::CStringT<char>& root, const TAV::CStringT<char>& unused,
                         CZemoTest* ptest, TAV::CStringT<char>& msg);
bool test_fs_delete(QzFileSys* fs, const TAV::CStringT<char>& mountFolder,
                    const TAV::CStringT<char>& directFolder, CZemoTest* ptest,
                    TAV::CStringT<char>& msg);
bool test_fs_delete_remove(bool opened, QzFileSys* fs, const TAV::CStringT<char>& path,
                           CZemoTest* ptest, TAV::CStringT<char>& msg);
bool test_fs_delete_remove_folder(QzFileSys* fs, const TAV::CStringT<char>& path, CZemoTest* ptest,
                                  TAV::CStringT<char>& msg);
bool test_fs_attr(QzFileSys* fs, const TAV::CStringT<char>& mountFolder,
                  const TAV::CStringT<char>& directFolder, CZemoTest* ptest,
                  TAV::CStringT<char>& msg);
bool test_fs_attr_opened(bool opened, bool wait, bool times, QzFileSys* fs, QzFileSys* unusedFs,
                         const TAV::CStringT<char>& root, const TAV::CStringT<char>& unused,
                         CZemoTest* ptest, TAV::CStringT<char>& msg);
bool check_item_attr(bool opened, bool times, QzFileSys* fs, const TAV::CStringT<char>& path,
                     uint32_t newModTime, uint32_t newCreTime, uint32_t unused, SCreateTests& item,
                     CZemoTest* ptest, TAV::CStringT<char>& msg);

// --- cache and failure tests -----------------------------------------------------

using CSelfTestFlags = TAV::CTavArray<char>;
// One disk operation of the failed disk test: `failPoint` -1 for none.
using SelfTestDiskOp = bool (*)(int failPoint, CSelfTestFlags& flags, QzFileSys* fs,
                                const TAV::CStringT<char>& path, int size);

bool test_fs_net_fail(QzFileSys* fs, const TAV::CStringT<char>& mountFolder,
                      const TAV::CStringT<char>& directFolder, CZemoTest* ptest,
                      TAV::CStringT<char>& msg);
bool test_fs_net_fail_flags(bool writeBehind, bool readAhead, bool mode2, QzFileSys* fs,
                            const TAV::CStringT<char>& mountFolder,
                            const TAV::CStringT<char>& directFolder, CZemoTest* ptest,
                            TAV::CStringT<char>& msg);
bool test_fs_net_fail_create(QzFileSys* fs, const TAV::CStringT<char>& path,
                             TAV::CStringT<char>& msg);
bool test_broken_cache(const QzConnectInfo& conn, QzFileSys* fs, const TAV::CStringT<char>& path,
                       const TAV::CStringT<char>& storePath, CZemoTest* ptest,
                       TAV::CStringT<char>& msg);
bool test_failed_disk(const QzConnectInfo& conn, QzFileSys* fs, const TAV::CStringT<char>& path,
                      const TAV::CStringT<char>& unused, CZemoTest* ptest,
                      TAV::CStringT<char>& msg);
bool test_failed_disk(SelfTestDiskOp op, const QzConnectInfo& conn, QzFileSys* fs,
                      const TAV::CStringT<char>& path, int size, const TAV::CStringT<char>& unused,
                      CZemoTest* ptest, TAV::CStringT<char>& msg, CSelfTestFlags& result);
bool test_failed_disk_write(int failPoint, CSelfTestFlags& flags, QzFileSys* fs,
                            const TAV::CStringT<char>& path, int size);
bool test_failed_disk_read(int failPoint, CSelfTestFlags& flags, QzFileSys* fs,
                           const TAV::CStringT<char>& path, int size);
// Each zero element of `a` takes the truth of `b`'s (an empty `a` is first
// given `b`'s count); an index beyond `b` raises the invalid-argument
// exception.
void fail_merge(CSelfTestFlags& a, CSelfTestFlags& b);
