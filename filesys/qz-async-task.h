// qz-async-task.h: background file-system jobs: the task base
// `CAsyncTask` with its error list and change logs, the progress object
// with questions that the jobs report to (`CFileOpProgress`), and the
// concrete tasks: listing servers, connecting to a root, listing a folder,
// reading an item's details, fetching a file into a local folder, copying
// and moving a selection, deleting, making a folder and renaming.
//
// A task is created by its owner with its parameters, given a progress
// object (`m_pProgress`, not owned) and callbacks (`SetCallbacks`), run
// once with `ExecTask` on a worker thread, and read afterwards: the error
// list (items that failed while the job went on, readable under
// `m_csErrList` during the run), the change logs (what appeared and
// disappeared), and each task's own results.
//
//   CDeleteTask task(coords, paths);
//   CFileOpProgress progress;
//   task.m_pProgress = &progress;
//   task.SetCallbacks(&progress);
//   if (!task.ExecTask(err, sErr)) ...          // failed: why in err, sErr
//
// Names taken from a listing become parts of paths: a name that is empty,
// "." or "..", or holds "/" or NUL, could reach outside the folder, so
// such an entry is an item error and is never used.
//
// Thread-safety: `ExecTask` runs on one thread; `Stop` may come from any
// thread; the error list is guarded by `m_csErrList`, the progress
// object's fields by its own lock.
#pragma once

#include <cstdint>
#include <ctime>

#include "filesys/qz-file-sys.h"
#include "filesys/qz-folder-coords.h"
#include "filesys/qz-fs-file-op.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-set.h"
#include "portable/files/tav-copy-progress.h"

// Answers to a conflict with an existing destination item. An answer
// with any of the upper 16 bits set holds for the rest of the run.
enum enQzFileAction : uint32_t {
  enQzFileActionAsk = 0,
  enQzFileActionAbort = 1,
  enQzFileActionSkip = 3,
  enQzFileActionTakeNewer = 4,
  enQzFileActionOverwrite = 5,
  enQzFileActionRename = 6,
  enQzFileActionForAll = 0xFFFF0000u,
};

class CFileOpFileInfo;

// The progress object of a long file job, with the questions the job
// asks its owner. The owners' progress classes derive from it and answer
// the questions; this base stops when a stop was requested, skips every
// conflict (nothing is overwritten without an answer) and goes on after a
// failed item.
class CFileOpProgress : public TavFileCopyProgress {
 public:
  // The job's item count and total bytes from the expanded list; the
  // done counters cleared.
  virtual void StartLongFileOper(const TAV::CTavList<CFileOpFileInfo>& items);
  // True when the job must stop (err kind 13 and the reason).
  virtual bool foShouldStop(TavTermErr& err, TAV::CStringT<char>& sErr);
  virtual uint32_t foItemAskOverwrite(const TAV::CStringT<char>& sSrcUrl, const CFileInfo& src,
                                      const TAV::CStringT<char>& sDstUrl, const CFileInfo& dst,
                                      TAV::CStringT<char>& sNewName);
  // 1 stops the job; anything else goes on.
  virtual int foItemAskContinue(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sErr);

  time_t m_tStart = 0;
  time_t m_tFinish = 0;
  TAV::CStringT<char> m_sSrcText;  // what the job reads from, shown to the user
  TAV::CStringT<char> m_sDstText;  // what it writes to
};

// One item that failed while the job went on.
class CFileErr {
 public:
  using tav_relocatable = std::true_type;
  CFileErr() = default;
  CFileErr(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sMsg, eLogLevel nLevel)
      : m_tTime(time(nullptr)), m_nLevel(nLevel), m_sPath(sPath), m_sMsg(sMsg) {}
  time_t m_tTime = 0;
  eLogLevel m_nLevel = 2;
  TAV::CStringT<char> m_sPath;  // the item's URL or path
  TAV::CStringT<char> m_sMsg;
};

// One change: 1 file created, 2 folder created, 3 item deleted.
class CAsyncTaskChange {
 public:
  using tav_relocatable = std::true_type;
  uint32_t m_nKind = 0;
  TAV::CStringT<char> m_sPath;  // relative to the log's folder
  int64_t m_nSize = -1;
  uint64_t m_tMod = 0;
};

class CAsyncTaskChangeLog {
 public:
  QzFolderCoords m_coords;  // the folder the paths are relative to
  TAV::CTavList<CAsyncTaskChange> m_changes{10};
};

// One entry of an expanded selection.
class CFileOpFileInfo {
 public:
  using tav_relocatable = std::true_type;
  TAV::CStringT<char> m_sSrcPath;  // path in the source file system
  TAV::CStringT<char> m_sDstPath;  // relative to the destination folder, "/..."; empty in delete order
  CFileInfo m_info;
};

class CAsyncTask {
 public:
  explicit CAsyncTask(ICopyCallbacks* pCallbacks = nullptr);
  virtual ~CAsyncTask();
  CAsyncTask(const CAsyncTask&) = delete;
  CAsyncTask& operator=(const CAsyncTask&) = delete;

  // Stores the callbacks in the engine and passes them to the file
  // systems the task holds.
  virtual void SetCallbacks(ICopyCallbacks* pCallbacks);
  virtual TAV::CStringT<char> GetDescA() = 0;
  virtual bool ExecTask(TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  virtual CFileInfo GetServerInfo() const { return CFileInfo(); }
  virtual TAV::CTavList<CFileInfo>* GetResultList() { return nullptr; }
  // Any thread: a soft stop on the progress object and the engine.
  virtual void Stop();
  // Any thread: gives the progress object the job's byte position (its
  // `ProcessByteProgress`): the bytes of the finished items plus what the
  // engine has moved of the file in flight, at most the job's total. The
  // owner's status or display timer calls it while the job runs; the
  // tasks that copy call it after every item. The position, or 0 without
  // a progress object or a byte total.
  int64_t UpdateByteProgress();

  // --- For the concrete tasks
  void SetStartTime();
  void SetFinishTime();
  bool TaskConnectFs(TAV::CTavAutoPtr<QzFileSys>& pFs, QzFolderCoords& coords,
                     CFileOpProgress* pProgress, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The selection as the ordered list of items to process: parents first
  // (copy, move) or children first (delete); unreadable items and
  // unlistable folders are item errors.
  bool ExpandFileList(QzFileSys* pSrc, QzFileSys* pDst, const TAV::CTavList<TAV::CStringT<char>>& sel,
                      bool bRecurse, bool bChildrenFirst, bool bUniqueNameOnSelf,
                      TAV::CTavList<CFileOpFileInfo>& out, CFileOpProgress* pProgress,
                      TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ExpandFileList_AddFolder(QzFileSys* pSrc, const TAV::CStringT<char>& sFolder,
                                const TAV::CStringT<char>& sDstFolder, bool bChildrenFirst,
                                TAV::CTavList<CFileOpFileInfo>& out, CFileOpProgress* pProgress,
                                TavTermErr& err, TAV::CStringT<char>& sErr);
  // "<base> - Copy[ n]<ext>" free in the item's folder and not in `used`.
  static bool GenerateUniquePathName(QzFileSys* pFs, const TAV::CStringT<char>& sPath,
                                     bool bIsFolder, TAV::CStringT<char>& sOut,
                                     CTavSet<TAV::CStringT<char>>& used, TavTermErr& err,
                                     TAV::CStringT<char>& sErr);
  void AddSourceLogCreate(QzFileSys* pFs, const TAV::CStringT<char>& sPath, const CFileInfo& info);
  void AddSourceLogDelete(const TAV::CStringT<char>& sPath);
  void AddDestLogCreate(QzFileSys* pFs, const TAV::CStringT<char>& sPath, const CFileInfo& info);
  void AddDestLogDelete(QzFileSys* pFs, const TAV::CStringT<char>& sPath);
  static void ConvertChangeLogPath(QzFileSys* pFs, TAV::CStringT<char>& sPath);
  // Appends an item error under the list's lock.
  void AddError(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sMsg);
  // Around the transfer of one item: `BeginItem` sets the engine's count
  // of the item in flight to 0 (what it held belonged to the last item)
  // and starts the item on the progress object; `FinishItem` counts it
  // (its size into the done bytes only when `bOk`) and reports the new
  // byte position.
  void BeginItem(enQzFileOp op, const TAV::CStringT<char>& sPath, const CFileInfo& info);
  void FinishItem(bool bOk);

  // --- Fields
  bool m_bRunning = false;
  QzFileSys* m_pFs = nullptr;                // lent by the creator; not owned
  TAV::CTavAutoPtr<QzFileSys> m_pOwnedFs;    // connected by the task itself
  bool m_bSucceeded = false;
  TavErrType m_eResultErr = TavTErr_None;
  TAV::CStringT<char> m_sResultMsg;
  QzAutoCriticalSection m_csErrList{"task_err_list"};
  TAV::CTavList<CFileErr> m_errList{10};
  TAV::CTavAutoPtr<CAsyncTaskChangeLog> m_pSrcLog;
  TAV::CTavAutoPtr<CAsyncTaskChangeLog> m_pDstLog;
  bool m_bConvertSrcPaths = false;
  bool m_bConvertDstPaths = false;
  CFileOpProgress* m_pProgress = nullptr;  // not owned; may be null
  QzFsFileOp m_engine;

 private:
  void AddCreate(CAsyncTaskChangeLog* pLog, bool bConvert, QzFileSys* pFs,
                 const TAV::CStringT<char>& sPath, const CFileInfo& info);
};

// When `sCommon` is not empty: appended to the connection's URL and taken
// from the front of every selected path. Always true.
bool NormalizeSelList(const TAV::CStringT<char>& sCommon, QzConnectInfo& conn,
                      TAV::CTavList<TAV::CStringT<char>>& sel, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// The folder's entry names, lower-cased; the listing's result.
bool GetSetOfFilesInDir(QzFileSys* pFs, const TAV::CStringT<char>& sFolder,
                        CTavSet<TAV::CStringT<char>>& names, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
// True for a listed name that may become part of a path: not empty, not
// "." or "..", no "/" and no NUL.
bool QzIsSafeEntryName(const TAV::CStringT<char>& sName);

// --- Deleting, making a folder, renaming (qz-async-task-change.cpp)

class CDeleteTask : public CAsyncTask {
 public:
  CDeleteTask(const QzFolderCoords& coords, const TAV::CTavList<TAV::CStringT<char>>& paths);
  TAV::CStringT<char> GetDescA() override;
  // Deletes children first; a failed item is recorded and the run goes
  // on; any failed item fails the run (the last message).
  bool ExecTask(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  QzFolderCoords m_fc;
  TAV::CTavList<TAV::CStringT<char>> m_paths{10};
};

class CMakeFolderTask : public CAsyncTask {
 public:
  CMakeFolderTask(const QzFolderCoords& coords, const TAV::CStringT<char>& sPath);
  TAV::CStringT<char> GetDescA() override;
  bool ExecTask(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  QzFolderCoords m_fc;
  TAV::CStringT<char> m_sPath;
};

class CRenameTask : public CAsyncTask {
 public:
  CRenameTask(const QzFolderCoords& coords, const TAV::CStringT<char>& sSrc,
              const TAV::CStringT<char>& sDst);
  TAV::CStringT<char> GetDescA() override;
  bool ExecTask(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  QzFolderCoords m_fc;
  TAV::CStringT<char> m_sSrcPathA;
  TAV::CStringT<char> m_sDstPathA;
};

// --- Copying and moving (qz-async-task-copy.cpp)

class CCopyMoveTask : public CAsyncTask {
 public:
  CCopyMoveTask(const QzFolderConnOptsFileList& src, const QzFolderCoords& dst,
                const TAV::CStringT<char>& sDstDir);
  TAV::CStringT<char> GetDescA() override;
  bool ExecTask(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  bool m_bMove = false;
  QzFolderConnOptsFileList m_fcol_Src;
  QzFolderCoords m_fc_Dst;
  TAV::CStringT<char> m_sDstDir;

 private:
  bool MoveOneItem(QzFileSys* pFs, const TAV::CStringT<char>& sDstDir, const CFileOpFileInfo& item,
                   uint32_t& nAnswer, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool CopyOneItem(QzFileSys* pSrc, QzFileSys* pDst, const TAV::CStringT<char>& sDstDir,
                   const CFileOpFileInfo& item, uint32_t& nAnswer,
                   TAV::CTavList<TAV::CStringT<char>>& foldersToDelete, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
  // Decides a conflict: 0 go on, 1 skip, 2 fail (err set); a rename
  // changes `sDstPath` and is decided again.
  int ResolveConflict(QzFileSys* pDstFs, const TAV::CStringT<char>& sSrcUrl, const CFileInfo& src,
                      TAV::CStringT<char>& sDstPath, bool bSkipExistingFolder, uint32_t& nAnswer,
                      bool& bExisted, const char* pszWho, TavTermErr& err, TAV::CStringT<char>& sErr);
};

// --- Browsing (qz-async-task-browse.cpp)

class CListServersTask : public CAsyncTask {
 public:
  explicit CListServersTask(const QzFolderCoords& coords) : m_fc(coords) {}
  TAV::CStringT<char> GetDescA() override;
  bool ExecTask(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  QzFolderCoords m_fc;
  TAV::CTavList<QzConnectInfo> m_servers{10};
};

class CRootConnectTask : public CAsyncTask {
 public:
  explicit CRootConnectTask(const QzFolderCoords& coords) : m_fc(coords) {}
  TAV::CStringT<char> GetDescA() override;
  bool ExecTask(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  CFileInfo GetServerInfo() const override { return m_rootInfo; }

  QzFolderCoords m_fc;
  TAV::CStringT<char> m_sRootPath;  // the requested folder below the connected root
  CFileInfo m_rootInfo;
  int64_t m_nFreeSpace = -1;
  bool m_bSingleFolder = false;
};

class CListDirTask : public CAsyncTask {
 public:
  CListDirTask(QzFileSys* pFs, const TAV::CStringT<char>& sPath) : m_sPath(sPath) { m_pFs = pFs; }
  TAV::CStringT<char> GetDescA() override;
  bool ExecTask(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Folders first, then names in natural order; equal entries keep their
  // listing order.
  static int _CompareFileInfo(const CFileInfo& a, const CFileInfo& b);

  TAV::CStringT<char> m_sPath;
  TAV::CTavList<CFileInfo> m_result{10};
  bool m_bSort = false;

 private:
  void PostProcessItem(CFileInfo& info, bool bLinks);
};

class CGetItemDetailsTask : public CAsyncTask {
 public:
  CGetItemDetailsTask(QzFileSys* pFs, const TAV::CStringT<char>& sPath) : m_sPathRel(sPath) {
    m_pFs = pFs;
  }
  TAV::CStringT<char> GetDescA() override;
  bool ExecTask(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  TAV::CStringT<char> m_sPathRel;
};

class CGetTempFileTask : public CAsyncTask {
 public:
  CGetTempFileTask(const QzFolderCoords& coords, const TAV::CStringT<char>& sPath)
      : m_fc(coords), m_sFsPath(sPath) {}
  TAV::CStringT<char> GetDescA() override;
  bool ExecTask(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  QzFolderCoords m_fc;
  TAV::CStringT<char> m_sFsPath;
  bool m_bToDownloads = true;
  bool m_bOpenInShell = true;
};
