// fsoptests-driver.cpp: the self-test driver: the console's words, the
// detached test thread, the order of the steps and the texts each shows in
// the mount's diagnostics, and the helpers every test shares (random data,
// waits, sizes, the check report).
//
// A run is a list of named steps (the table `kSteps`); each belongs to
// some sets and has one or more labels, each label one call of its test.
// A label is entered and left in the diagnostics around its call. In a
// single set the first failure shows its text and ends the run; in
// "test_all" it skips every later step up to the open-files step, which
// always closes the run.
#include <cstdlib>
#include <ctime>

#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-base.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-time.h"
#include "selftest/fsoptests.h"

using CStr = TAV::CStringT<char>;

// --- shared helpers ------------------------------------------------------------

namespace {

CSelfTestTuning g_tuning;

}  // namespace

void SelfTestSetTuning(const CSelfTestTuning& tuning) { g_tuning = tuning; }
const CSelfTestTuning& SelfTestGetTuning() { return g_tuning; }

uint32_t SelfTestSize(uint32_t nSize) {
  constexpr uint32_t kBlock = 32768;
  if (g_tuning.nSizeDivisor <= 1 || nSize <= kBlock) return nSize;
  const uint32_t n = nSize / g_tuning.nSizeDivisor;
  return n < kBlock ? kBlock : n;
}

int SelfTestCount(int nCount) {
  if (g_tuning.nSizeDivisor <= 1) return nCount;
  const int n = nCount / static_cast<int>(g_tuning.nSizeDivisor);
  return n < 1 ? 1 : n;
}

void SelfTestSleepMilliSec(int nMilliSec) {
  if (g_tuning.pfnSleepMilliSec != nullptr)
    g_tuning.pfnSleepMilliSec(nMilliSec);
  else
    QzSleepMilliSec(nMilliSec);
}

void SelfTestSleepSec(int nSec) {
  if (g_tuning.pfnSleepMilliSec == nullptr) {
    QzSleepSec(nSec, false);
    return;
  }
  // The same cap as `QzSleepSec` without its long flag, and its report.
  if (nSec > 4) {
    TavAssertFailedLine(__FILE__, __LINE__, 0, "nSec <= 4 || bAllowLong", 0);
    nSec = 5;
  }
  g_tuning.pfnSleepMilliSec(nSec * 1000);
}

void SelfTestCheckFailed(int nLine, const char* pszText) {
  // The soft level: a check that fails must never end the client.
  TavAssertFailedLine("fsoptests", nLine, 0, pszText, 0);
}

void GenerateRandomData(TAV::CTavArray<unsigned char>& data, int count) {
  data.SetCount(count < 0 ? 0 : static_cast<size_t>(count));
  for (size_t i = 0; i < data.GetCount(); i++) data[i] = static_cast<unsigned char>(rand());
}

// --- the console's words ----------------------------------------------------------

namespace {

enum EArgs { kOnePath1, kTwoPaths12, kTwoPaths34, kOnePath3, kFourPaths };

struct SWord {
  const char* pszWord;
  zemo_test_set set;
  EArgs args;
};

constexpr SWord kWords[] = {
    {"test_eof", zemo_test_eof, kOnePath1},
    {"test_random_rw", zemo_test_random_rw, kOnePath1},
    {"test_file_parallel", zemo_test_file_parallel, kOnePath1},
    {"test_file_change", zemo_test_file_change, kTwoPaths12},
    {"test_fs_commands", zemo_test_fs_commands, kTwoPaths34},
    {"test_disk_fail", zemo_test_disk_fail, kOnePath1},
    {"test_fs_move", zemo_test_fs_move, kTwoPaths34},
    {"test_fs_delete", zemo_test_fs_delete, kTwoPaths34},
    {"test_fs_attr", zemo_test_fs_attr, kTwoPaths34},
    {"test_net_fail", zemo_test_net_fail, kTwoPaths34},
    {"test_fs_dir_mod_time", zemo_test_fs_dir_mod_time, kOnePath3},
    {"test_linux", zemo_test_linux, kOnePath1},
    {"test_broken_cache", zemo_test_broken_cache, kTwoPaths12},
    {"test_failed_disk", zemo_test_failed_disk, kTwoPaths12},
    {"test_all", zemo_test_all, kFourPaths},
};

// Splits `s` at its first ";": false when there is none.
bool SplitAtSemicolon(const CStr& s, CStr& sBefore, CStr& sAfter) {
  const int n = s.Find(';');
  if (n < 0) return false;
  sBefore = s.Left(n);
  sAfter = s.Mid(n + 1);
  return true;
}

}  // namespace

bool zemo_test_command(const CStr& sCommand, zemo_test_set& set, CStr (&paths)[4]) {
  const int nBlank = sCommand.Find(' ');
  const CStr sWord = nBlank < 0 ? sCommand : sCommand.Left(nBlank);
  const CStr sArg = nBlank < 0 ? CStr() : sCommand.Mid(nBlank + 1);
  for (const SWord& w : kWords) {
    const bool bNoCase = w.set == zemo_test_fs_dir_mod_time;
    if (bNoCase ? sWord.CompareNoCase(w.pszWord) != 0 : sWord != w.pszWord) continue;
    for (CStr& s : paths) s.Empty();
    CStr a, b;
    switch (w.args) {
      case kOnePath1:
        paths[0] = sArg;
        break;
      case kOnePath3:
        paths[2] = sArg;
        break;
      case kTwoPaths12:
      case kTwoPaths34:
        if (!SplitAtSemicolon(sArg, a, b)) return false;
        paths[w.args == kTwoPaths12 ? 0 : 2] = a;
        paths[w.args == kTwoPaths12 ? 1 : 3] = b;
        break;
      case kFourPaths: {
        CStr sRest = sArg;
        for (int i = 0; i < 3; i++) {
          if (!SplitAtSemicolon(sRest, a, b)) return false;
          paths[i] = a;
          sRest = b;
        }
        paths[3] = sRest;
        break;
      }
    }
    set = w.set;
    return true;
  }
  return false;
}

// --- the steps ----------------------------------------------------------------------

namespace {

// What one label's call gets.
struct SStepArgs {
  QzFileSys* fs;
  const QzConnectInfo& conn;
  const CStr (&path)[4];
  CCacheFileSysDiagnose* pDiagnose;
  CZemoTest* ptest;
  CStr& msg;
};

using StepCall = bool (*)(const SStepArgs& a, int nLabel);

struct SStep {
  zemo_test_set set;
  const char* apszLabels[4];
  StepCall pfnCall;  // null: the labels are only entered and left
  const char* pszComplete;
  const char* pszFailPrefix;  // null: the step cannot fail
};

bool StepCommands(const SStepArgs& a, int) {
  return test_fs_commands(a.fs, a.path[2], a.path[3], 0, a.ptest, a.msg);
}
bool StepEof(const SStepArgs& a, int n) {
  static const uint32_t kSizes[] = {1048576, 52428800};
  return test_eof(a.fs, a.path[0], SelfTestSize(kSizes[n]), 200, a.ptest, a.msg);
}
bool StepRandom(const SStepArgs& a, int n) {
  static const uint32_t kSizes[] = {104857600, 1048576, 1025, 190};
  static const int kCounts[] = {10000, 10000, 100000, 1000000};
  return test_random_readwrite(a.fs, a.path[0], SelfTestSize(kSizes[n]),
                               SelfTestCount(kCounts[n]), a.ptest, a.msg);
}
bool StepChanges(const SStepArgs& a, int n) {
  static const uint32_t kSizes[] = {104857600, 1048576, 1021};
  for (int i = 0; i < 10; i++)
    if (!test_file_changes(a.fs, a.path[0], a.path[1], SelfTestSize(kSizes[n]), a.ptest, a.msg))
      return false;
  return true;
}
bool StepMove(const SStepArgs& a, int) {
  return test_fs_move(a.fs, a.path[2], a.path[3], a.ptest, a.msg);
}
bool StepDelete(const SStepArgs& a, int) {
  return test_fs_delete(a.fs, a.path[2], a.path[3], a.ptest, a.msg);
}
bool StepAttr(const SStepArgs& a, int) {
  return test_fs_attr(a.fs, a.path[2], a.path[3], a.ptest, a.msg);
}
bool StepNetFail(const SStepArgs& a, int) {
  test_fs_net_fail(a.fs, a.path[2], a.path[3], a.ptest, a.msg);
  return true;
}
bool StepLinux(const SStepArgs& a, int) { return test_fs_linux(a.conn, a.fs, a.path[0], a.ptest, a.msg); }
bool StepBrokenCache(const SStepArgs& a, int) {
  return test_broken_cache(a.conn, a.fs, a.path[0], a.path[1], a.ptest, a.msg);
}
bool StepFailedDisk(const SStepArgs& a, int) {
  test_failed_disk(a.conn, a.fs, a.path[0], a.path[1], a.ptest, a.msg);
  return true;
}
bool StepDirModTime(const SStepArgs& a, int) {
  return a.pDiagnose != nullptr && test_fs_dir_mod_time(a.fs, a.path[2], *a.pDiagnose, a.msg);
}
bool StepOpenFiles(const SStepArgs& a, int) {
  return test_opened_file(a.fs, a.path[2], a.path[3], 0, a.ptest, a.msg);
}

const SStep kSteps[] = {
    {zemo_test_fs_commands, {"fs_command huge"}, StepCommands, "Fs Commands Complete",
     "fs commands failed: "},
    {zemo_test_eof, {"eof test small", "eof test big"}, StepEof, "Eof Complete", "eof failed: "},
    {zemo_test_random_rw,
     {"random read write huge", "random read write big", "random read write small",
      "random read write tiny"},
     StepRandom, "Random Read Write Complete", "random read write failed: "},
    {zemo_test_file_parallel, {"parallel read write huge", "parallel read write small"}, nullptr,
     "Parallel Read Write Complete", nullptr},
    {zemo_test_file_change, {"file changes huge", "file changes small", "file changes tiny"},
     StepChanges, "File Change Complete", "file changes failed: "},
    {zemo_test_fs_move, {"file move"}, StepMove, "file move complete", "file move failed: "},
    {zemo_test_fs_delete, {"file delete test"}, StepDelete, "file delete test complete",
     "file delete test failed: "},
    {zemo_test_fs_attr, {"file attr test"}, StepAttr, "file attr test complete",
     "file attr test failed: "},
    {zemo_test_net_fail, {"net fail test"}, StepNetFail, "net fail test complete", nullptr},
    {zemo_test_linux, {"linux test"}, StepLinux, "linux test complete", "linux test failed: "},
    {zemo_test_broken_cache, {"broken cache test"}, StepBrokenCache, "broken cache test complete",
     "libroken cache test failed: "},
    {zemo_test_failed_disk, {"failed disk test"}, StepFailedDisk, "failed disk test complete",
     nullptr},
    {zemo_test_fs_dir_mod_time, {"directory mod_time test"}, StepDirModTime,
     "directory mod_time test complete", "directory mod_time test failed: "},
    {zemo_test_opened_files, {"test open files"}, StepOpenFiles, "test open files complete",
     "test open files failed: "},
};

// Runs each label of `step` inside a command of the diagnostics; stops at
// the first failed call.
bool RunStep(const SStep& step, const SStepArgs& a) {
  for (int n = 0; n < 4 && step.apszLabels[n] != nullptr; n++) {
    const int nCmd = a.pDiagnose != nullptr ? a.pDiagnose->commandEnter(step.apszLabels[n], "") : 0;
    const bool bOk = step.pfnCall == nullptr || step.pfnCall(a, n);
    if (a.pDiagnose != nullptr) a.pDiagnose->commandLeave(nCmd);
    if (!bOk) return false;
  }
  return true;
}

void ShowInfo(CCacheFileSysDiagnose* pDiagnose, const CStr& sText) {
  if (pDiagnose != nullptr) pDiagnose->setInfoText(sText);
  TavWriteFsLogFmtA(&g_callback, static_cast<eLogLevel>(2), "fsoptests: %s", sText.GetRawString());
}

// The steps of one run, in table order.
void RunSteps(zemo_test_set set, const SStepArgs& a) {
  const bool bAll = set == zemo_test_all;
  CStr sFailure;  // in "test_all": the text of the step that failed
  for (const SStep& step : kSteps) {
    if (!bAll && step.set != set) continue;
    const bool bOpenFiles = step.set == zemo_test_opened_files;
    if (bAll && !sFailure.IsEmpty() && !bOpenFiles) continue;
    a.msg.Empty();
    if (RunStep(step, a)) {
      if (!bAll) ShowInfo(a.pDiagnose, step.pszComplete);
      if (bAll && bOpenFiles) ShowInfo(a.pDiagnose, sFailure.IsEmpty() ? CStr("All Tests Complete") : sFailure);
      if (!bAll) return;
      continue;
    }
    const CStr sText = CStr(step.pszFailPrefix != nullptr ? step.pszFailPrefix : "") + a.msg;
    if (!bAll || bOpenFiles) {
      ShowInfo(a.pDiagnose, sText);
      return;
    }
    sFailure = sText;
  }
}

// One run on its own thread; frees itself when done.
class TestThread : public TavThread {
 public:
  bool ThreadFuncBase(TavTermErr& err, CStr& msg) override {
    return zemo_run_test_set(m_conn, m_set, m_sDriveRoot, m_path[0], m_path[1], m_path[2],
                             m_path[3], m_pDiagnose, m_pTest, err, msg);
  }

  zemo_test_set m_set = zemo_test_eof;
  CStr m_sMountName;  // kept for the log; not used by the run
  CStr m_sDriveRoot;
  CQztpDiagnose* m_pDiagnose = nullptr;  // not owned
  CStr m_path[4];
  CZemoTest* m_pTest = nullptr;  // not owned
  QzConnectInfo m_conn;
};

}  // namespace

bool zemo_run_test_set(const QzConnectInfo& conn, zemo_test_set set, const CStr& sDriveRoot,
                       const CStr& sPath1, const CStr& sPath2, const CStr& sPath3,
                       const CStr& sPath4, CCacheFileSysDiagnose* pDiagnose, CZemoTest* pTest,
                       TavTermErr& err, CStr& msg) {
  srand(static_cast<unsigned>(time(nullptr)));
  const CStr path[4] = {sPath1, sPath2, sPath3, sPath4};
  const QzConnectInfo connCopy = conn;
  TAV::CTavAutoPtr<QzFileSys> fs(FileSysLib::CreateByUrl("file:///"));
  if (!fs) {
    err = TavTErr_Failure;
    msg = "no file system for file:///";
    return false;
  }
  QzFolderCoords coords;
  coords.conn.m_sUrlA = CStr("file://") + sDriveRoot;
  if (!fs->ConnectFS(coords, nullptr, err, msg)) return false;
  const SStepArgs args{static_cast<QzFileSys*>(fs), connCopy, path, pDiagnose, pTest, msg};
  RunSteps(set, args);
  return true;
}

void zemo_test_thread(const QzConnectInfo& conn, zemo_test_set set, const CStr& sName,
                      const CStr& sDriveRoot, const CStr& sPath1, const CStr& sPath2,
                      const CStr& sPath3, const CStr& sPath4, CQztpDiagnose* pDiagnose,
                      CZemoTest* pTest) {
  auto* pThread = new TestThread;
  pThread->m_set = set;
  pThread->m_sMountName = sName;
  pThread->m_sDriveRoot = sDriveRoot;
  pThread->m_pDiagnose = pDiagnose;
  pThread->m_path[0] = sPath1;
  pThread->m_path[1] = sPath2;
  pThread->m_path[2] = sPath3;
  pThread->m_path[3] = sPath4;
  pThread->m_pTest = pTest;
  pThread->m_conn = conn;
  // Detached and freed when the run ends: the delete flag alone, since the
  // thread base only detaches (and never frees) an object with both flags.
  pThread->m_bSelfDestruct = true;
  TavTermErr err;
  CStr sErr;
  if (!pThread->StartThread(err, sErr)) {
    TavWriteFsLogFmtA(&g_callback, static_cast<eLogLevel>(1), "fsoptests: cannot start the test thread: %s", sErr.GetRawString());
    delete pThread;
  }
}
