// qz-file-op-service.cpp: the file operation service, its operations'
// threads, questions and progress.
#include "fileservices/qz-file-op-service.h"

#include <cmath>

#include "portable/crypto/tav-random.h"
#include "portable/files/tav-path.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {

// Fills all three error outputs and returns false, so a caller can refuse a request in one
// statement, "return Fail(...)". The number goes back to the client as the JSON-RPC error code:
// -32602 is the standard's code for invalid params.
bool Fail(int32_t& nCode, int32_t nNewCode, TavTermErr& err, TavErrType eKind, CStr& sErr,
          const CStr& sText) {
  nCode = nNewCode;
  err = eKind;
  sErr = sText;
  return false;
}

// sName is only the label put in front of the error text. With sName "path", an empty value gives
// "path cannot be empty" and "a.txt" gives "path: should start with slash". On success the outputs
// stay untouched.
bool CheckFilePath(const CStr& sPath, const CStr& sName, int32_t& nCode, TavTermErr& err,
                   CStr& sErr) {
  CStr s;
  if (sPath.IsEmpty()) {
    s.Format("%s cannot be empty", sName.GetRawString());
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, s);
  }
  // Reading the first character relies on the empty case having returned above.
  if (sPath[0] != '/') {
    s.Format("%s: should start with slash", sName.GetRawString());
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, s);
  }
  return true;
}

// Builds the table key from pointer and length. The operation table is keyed by these strings, and
// lookups must go through this function to match.
std::string Key(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

}  // namespace

// --- Progress -----------------------------------------------------------------

void QzFileOpService::Progress::cbLog(eLogLevel nLevel, const CStr& sText, void*) {
  // Levels above 3 are dropped. Level 3 is passed on but not kept, so m_sLastLog, which clients
  // see as the log message of a status, holds the latest text of a level below 3.
  if (nLevel > 3) return;
  g_callback.cbLog(nLevel, sText, nullptr);
  if (nLevel != 3) {
    QzCritSecLock hold(m_csProgress, "FileOpProgress-Log");
    m_sLastLog = sText;
  }
}

// err and sErr are written only when a stop was requested. TavTErr_UserStop matters later: a task
// that ends with it is reported as stopped instead of failed.
bool QzFileOpService::Progress::cbShouldStop(TavTermErr& err, CStr& sErr) {
  if (GetShouldStop_2() == 0) return false;
  err = TavTErr_UserStop;
  sErr = GetStopReason();
  return true;
}

// Blocks the worker thread until the question is answered, the operation is stopped or the time
// runs out. An emptied m_sKind is the sign that an answer is in. Stop and timeout both return 1,
// and *psNewName is written only for a real answer.
uint32_t QzFileOpService::Progress::Wait(CStr* psNewName) {
  const time_t tAsked = m_pOwner->Now();
  // Runs with no lock held and before the first check, so a hook may call Answer directly; the
  // loop then finds the answer on its first pass.
  if (m_pOwner->m_questionHook) m_pOwner->m_questionHook();
  for (;;) {
    TavTermErr err;
    CStr sErr;
    if (cbShouldStop(err, sErr)) return 1;
    {
      QzCritSecLock hold(m_csProgress, "FileOpProgress-Wait");
      if (m_question.m_sKind.IsEmpty()) {
        if (psNewName != nullptr) *psNewName = m_sAnswerName;
        return m_nAnswer;
      }
      // Nobody answered in time: the answer the question started with.
      if (m_pOwner->Now() - tAsked >= m_pOwner->m_nQuestionTimeout) {
        m_question.m_sKind.Empty();
        // At level 2 cbLog enters m_csProgress again while it is held here, so this lock has to
        // allow re-entry by the same thread.
        cbLog(2, "question not answered in time: stopping", nullptr);
        return 1;
      }
    }
    std::unique_lock<std::mutex> l(m_m);
    // There is no predicate: each wakeup, even a spurious one, just runs the checks above again.
    // The one second limit keeps the timeout moving and bounds the delay if a notify comes between
    // the checks and this wait.
    m_cv.wait_for(l, std::chrono::seconds(1));
  }
}

// Called on the worker thread, which stays blocked until Wait returns. sNewName comes back filled
// only if the answer carried a name.
uint32_t QzFileOpService::Progress::foItemAskOverwrite(const CStr& sSrcUrl, const CFileInfo& src,
                                                       const CStr& sDstUrl, const CFileInfo& dst,
                                                       CStr& sNewName) {
  sNewName.Empty();
  {
    // The whole question is filled under one lock, so a status request cannot copy a half-written
    // one. Init clears what an earlier question left, such as its error text.
    QzCritSecLock hold(m_csProgress, "FileOpProgress-AskOverwrite");
    m_question.Init();
    m_question.m_sKind = "overwrite";
    m_question.m_sSrcPath = sSrcUrl;
    m_question.m_srcInfo = src;
    m_question.m_sDstPath = sDstUrl;
    m_question.m_dstInfo = dst;
    // Resetting the answer here also discards one that was posted while no question was waiting;
    // it cannot leak into this question.
    m_nAnswer = 1;
    m_sAnswerName.Empty();
  }
  return Wait(&sNewName);
}

// Same exchange as foItemAskOverwrite, but an error text takes the place of the file infos, and a
// name sent with the answer is ignored.
int QzFileOpService::Progress::foItemAskContinue(const CStr& sPath, const CStr& sErr) {
  {
    QzCritSecLock hold(m_csProgress, "FileOpProgress-AskContinue");
    m_question.Init();
    m_question.m_sKind = "continue";
    m_question.m_sSrcPath = sPath;
    m_question.m_sError = sErr;
    m_nAnswer = 1;
    m_sAnswerName.Empty();
  }
  return static_cast<int>(Wait(nullptr));
}

// Called on a client's thread. Answer and name are stored before the kind is emptied, all under
// the lock Wait checks with, so the worker never sees an answered question with an old answer.
void QzFileOpService::Progress::Answer(uint32_t nAnswer, const CStr& sName) {
  {
    QzCritSecLock hold(m_csProgress, "FileOpProgress-Answer");
    m_nAnswer = nAnswer;
    m_sAnswerName = sName;
    m_question.m_sKind.Empty();
  }
  Wake();
}

// m_m guards only the condition variable. Wait holds no other lock while it holds m_m, so this may
// be called with m_tableLock held, as CancelFileOp does.
void QzFileOpService::Progress::Wake() {
  std::lock_guard<std::mutex> l(m_m);
  m_cv.notify_all();
}

// --- Service --------------------------------------------------------------------

QzFileOpService::QzFileOpService(const CStr& sMasterPassword) : m_enc(sMasterPassword) {}

// Stops every operation first and joins afterwards, so the workers wind down side by side instead
// of one after another.
QzFileOpService::~QzFileOpService() {
  {
    std::lock_guard<std::mutex> l(m_tableLock);
    for (auto& [k, op] : m_ops) {
      op->progress->cbSetStop(true, "file operation service ends");
      op->progress->Wake();
    }
  }
  // Joined without m_tableLock: each worker takes that lock at its end to renew its expiry, so
  // joining under it would deadlock.
  for (auto& [k, op] : m_ops)
    if (op->worker.joinable()) op->worker.join();
}

// Makes waiting questions look at the stop flag, the answer and the clock at once instead of at
// their next one second pass. It answers nothing by itself.
void QzFileOpService::WakeAll() {
  std::lock_guard<std::mutex> l(m_tableLock);
  for (auto& [k, op] : m_ops) op->progress->Wake();
}

// Picks the handler by exact method name. An earlier result is freed first. After a parse error
// pResult stays empty; if the handler itself fails, it already holds a status object, so callers
// must go by the return value.
bool QzFileOpService::CallMethod(const CStr& sMethod, const CStr& sRequest,
                                 TAV::CTavAutoPtr<IJsonSerializable>& pResult, int32_t& nCode,
                                 TavTermErr& err, CStr& sErr) {
  nCode = 0;
  pResult.Free();
  if (sMethod == "ListFileOps") {
    auto* p = new ListFileOpsResult;
    pResult.Attach(p);
    return ListFileOps(*p, nCode, err, sErr);
  }
  // The type of params selects what the request is parsed into, and the handler gets that object
  // by reference, so it may alter it, as the URL trimming and decryption do.
  auto run = [&](auto params, auto method) {
    if (!ParseMethodParams(sRequest, params, nCode, err, sErr)) return false;
    nCode = 0;
    auto* p = new FileOpStatus;
    pResult.Attach(p);
    return method(params, *p);
  };
  if (sMethod == "CopyFiles" || sMethod == "MoveFiles") {
    const bool bMove = sMethod == "MoveFiles";
    return run(CopyMoveParams(), [&](CopyMoveParams& p, FileOpStatus& r) {
      return StartCopyMoveOp(p, bMove, r, nCode, err, sErr);
    });
  }
  if (sMethod == "RenameFile")
    return run(RenameFileParams(), [&](RenameFileParams& p, FileOpStatus& r) {
      return StartRenameOp(p, r, nCode, err, sErr);
    });
  if (sMethod == "DeleteFiles")
    return run(DeleteFilesParams(), [&](DeleteFilesParams& p, FileOpStatus& r) {
      return StartDeleteOp(p, r, nCode, err, sErr);
    });
  if (sMethod == "DownloadToLink")
    return run(DownloadToTempParams(), [&](DownloadToTempParams& p, FileOpStatus& r) {
      return StartDownloadToLinkOp(p, r, nCode, err, sErr);
    });
  if (sMethod == "GetFileOpStatus")
    return run(FileOpHandleParams(), [&](FileOpHandleParams& p, FileOpStatus& r) {
      return GetFileOpStatus(p, r, nCode, err, sErr);
    });
  if (sMethod == "PostFileOpAnswer")
    return run(FileOpUserAnswerParams(), [&](FileOpUserAnswerParams& p, FileOpStatus& r) {
      return PostFileOpAnswer(p, r, nCode, err, sErr);
    });
  if (sMethod == "CancelFileOp")
    return run(FileOpHandleParams(), [&](FileOpHandleParams& p, FileOpStatus& r) {
      return CancelFileOp(p, r, nCode, err, sErr);
    });
  // The error text is just the unknown method's name.
  return Fail(nCode, kJsonRpcMethodNotFound, err, TavTErr_Failure, sErr, sMethod);
}

// Both limiter checks must pass; the second runs only if the first did, so sErr comes from the
// first refusal. nCode is not set here, so callers return it as 0.
bool QzFileOpService::CheckUrl(const CStr& sUrl, TavTermErr& err, CStr& sErr) const {
  return m_limiter.IsAllowed(sUrl, err, sErr) && m_limiter.IsFolderAllowed(sUrl, err, sErr);
}

// Works on fc itself, so it has to run before the coordinates are copied into a task. Errors are
// prefixed with the parameter and its part, for example "src_folder_coords.conn: ...".
bool QzFileOpService::Decrypt(QzFolderCoords& fc, const char* pszName, int32_t& nCode,
                              TavTermErr& err, CStr& sErr) {
  if (!m_enc.DecryptInConn(fc.conn, nCode, err, sErr)) {
    sErr = CStr(pszName) + ".conn: " + sErr;
    return false;
  }
  if (!m_enc.DecryptInFolderOpts(fc.opts, nCode, err, sErr)) {
    sErr = CStr(pszName) + ".opts: " + sErr;
    return false;
  }
  return true;
}

// Needs at least one path and stops at the first bad one, counting from 1. If the second path is
// "a.txt", the text is "path #2: should start with slash", and StartCopyMoveOp puts "bad
// src_path_list: " in front.
bool QzFileOpService::ValidatePathList(const CStrList& paths, int32_t& nCode, TavTermErr& err,
                                       CStr& sErr) {
  if (paths.IsEmpty()) return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty paths");
  int n = 1;
  for (__POSITION* pos = paths.GetHeadPosition(); pos != nullptr; n++) {
    // GetNext below moves pos on, which is why the loop header advances only n.
    CStr sName;
    sName.Format("path #%d", n);
    if (!CheckFilePath(paths.GetNext(pos), sName, nCode, err, sErr)) return false;
  }
  return true;
}

bool QzFileOpService::StartCopyMoveOp(CopyMoveParams& p, bool bMove, FileOpStatus& r,
                                      int32_t& nCode, TavTermErr& err, CStr& sErr) {
  nCode = 0;
  // Done before the empty check and the limiter, so both judge the URL in the form the task will
  // use.
  QzRemoveTailOfficalUrlSep(p.m_src.conn.m_sUrlA);
  QzRemoveTailOfficalUrlSep(p.m_dst.conn.m_sUrlA);
  if (p.m_src.conn.m_sUrlA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty URL in src_folder_coords");
  if (!CheckUrl(p.m_src.conn.m_sUrlA, err, sErr)) return false;
  if (!ValidatePathList(p.m_srcPaths, nCode, err, sErr)) {
    sErr = "bad src_path_list: " + sErr;
    return false;
  }
  if (p.m_dst.conn.m_sUrlA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty URL in dst_folder_coords");
  if (!CheckUrl(p.m_dst.conn.m_sUrlA, err, sErr)) return false;
  if (!m_limiter.IsWriteAllowed(err, sErr)) return false;
  // Decryption comes after all checks, so a refused request never gets its credentials decrypted.
  if (!Decrypt(p.m_src, "src_folder_coords", nCode, err, sErr) ||
      !Decrypt(p.m_dst, "dst_folder_coords", nCode, err, sErr))
    return false;
  FileOpDescription d;
  d.m_sMethod = bMove ? "MoveFiles" : "CopyFiles";
  d.m_sSrcAcctKey = p.m_src.sAcctKeyA;
  d.m_sSrcUrl = p.m_src.conn.m_sUrlA;
  d.m_sDstAcctKey = p.m_dst.sAcctKeyA;
  d.m_sDstUrl = p.m_dst.conn.m_sUrlA;
  QzFolderConnOptsFileList src;
  src.m_fc = p.m_src;
  src.items.Copy(p.m_srcPaths);
  auto* pTask = new CCopyMoveTask(src, p.m_dst, p.m_sDstFolderPath);
  // Must be set before _StartOp, since the worker may run the task before that call returns.
  pTask->m_bMove = bMove;
  CStr sHandle;
  if (!_StartOp(d, pTask, sHandle, err, sErr)) return false;
  return _GetOpStatus(sHandle, r, nCode, err, sErr);
}

bool QzFileOpService::StartRenameOp(RenameFileParams& p, FileOpStatus& r, int32_t& nCode,
                                    TavTermErr& err, CStr& sErr) {
  nCode = 0;
  QzRemoveTailOfficalUrlSep(p.m_fc.conn.m_sUrlA);
  if (p.m_fc.conn.m_sUrlA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty URL in folder_coords");
  if (!CheckUrl(p.m_fc.conn.m_sUrlA, err, sErr)) return false;
  if (!CheckFilePath(p.m_sPath, "path", nCode, err, sErr) ||
      !CheckFilePath(p.m_sDstPath, "dst_path", nCode, err, sErr))
    return false;
  // An exact comparison: paths that differ only in case count as different and go on to the task.
  if (p.m_sDstPath == p.m_sPath)
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "dst_path is the same as path");
  if (!m_limiter.IsWriteAllowed(err, sErr)) return false;
  if (!Decrypt(p.m_fc, "folder_coords", nCode, err, sErr)) return false;
  FileOpDescription d;
  d.m_sMethod = "RenameFile";
  d.m_sSrcAcctKey = d.m_sDstAcctKey = p.m_fc.sAcctKeyA;
  // Paths were checked to start with a slash, so URL and path are joined without a separator.
  d.m_sSrcUrl = p.m_fc.conn.m_sUrlA + p.m_sPath;
  d.m_sDstUrl = p.m_fc.conn.m_sUrlA + p.m_sDstPath;
  CStr sHandle;
  if (!_StartOp(d, new CRenameTask(p.m_fc, p.m_sPath, p.m_sDstPath), sHandle, err, sErr))
    return false;
  return _GetOpStatus(sHandle, r, nCode, err, sErr);
}

bool QzFileOpService::StartDeleteOp(DeleteFilesParams& p, FileOpStatus& r, int32_t& nCode,
                                    TavTermErr& err, CStr& sErr) {
  nCode = 0;
  QzRemoveTailOfficalUrlSep(p.m_fc.conn.m_sUrlA);
  if (p.m_fc.conn.m_sUrlA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty URL in folder_coords");
  if (!CheckUrl(p.m_fc.conn.m_sUrlA, err, sErr)) return false;
  if (p.m_fc.sAcctKeyA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty account key in folder_coords");
  if (!ValidatePathList(p.m_paths, nCode, err, sErr)) {
    sErr = "bad path_list: " + sErr;
    return false;
  }
  if (!m_limiter.IsWriteAllowed(err, sErr)) return false;
  if (!Decrypt(p.m_fc, "folder_coords", nCode, err, sErr)) return false;
  FileOpDescription d;
  d.m_sMethod = "DeleteFiles";
  d.m_sSrcAcctKey = p.m_fc.sAcctKeyA;
  d.m_sSrcUrl = p.m_fc.conn.m_sUrlA;
  CStr sHandle;
  if (!_StartOp(d, new CDeleteTask(p.m_fc, p.m_paths), sHandle, err, sErr)) return false;
  return _GetOpStatus(sHandle, r, nCode, err, sErr);
}

// The one start method that does not ask for write permission. The client gets no path back: once
// the task succeeds, the status carries a link that GetOpResultPath resolves.
bool QzFileOpService::StartDownloadToLinkOp(DownloadToTempParams& p, FileOpStatus& r,
                                            int32_t& nCode, TavTermErr& err, CStr& sErr) {
  nCode = 0;
  QzRemoveTailOfficalUrlSep(p.m_fc.conn.m_sUrlA);
  if (p.m_fc.conn.m_sUrlA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty URL in folder_coords");
  if (!CheckUrl(p.m_fc.conn.m_sUrlA, err, sErr)) return false;
  if (p.m_fc.sAcctKeyA.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty account key in folder_coords");
  if (!CheckFilePath(p.m_sPath, "path", nCode, err, sErr)) return false;
  if (!Decrypt(p.m_fc, "folder_coords", nCode, err, sErr)) return false;
  FileOpDescription d;
  d.m_sMethod = "DownloadToLink";
  d.m_sSrcAcctKey = p.m_fc.sAcctKeyA;
  d.m_sSrcUrl = p.m_fc.conn.m_sUrlA;
  auto* pTask = new CGetTempFileTask(p.m_fc, p.m_sPath);
  pTask->m_bToDownloads = false;
  pTask->m_bOpenInShell = false;
  CStr sHandle;
  if (!_StartOp(d, pTask, sHandle, err, sErr)) return false;
  return _GetOpStatus(sHandle, r, nCode, err, sErr);
}

// Takes ownership of pTask at once, so it is deleted on every refusal and callers must not touch
// it after the call. On success the operation is in the table and its thread started.
bool QzFileOpService::_StartOp(const FileOpDescription& desc, CAsyncTask* pTask, CStr& sHandle,
                               TavTermErr& err, CStr& sErr) {
  std::unique_ptr<CAsyncTask> task(pTask);
  TavGenerateNonce("QzFileOpService", sHandle);
  // Expired operations go first so that they do not count against kMaxOps. It must stay ahead of
  // the lock below, because the cleanup takes the same non-recursive mutex.
  _CleanUpIdleFileOps();
  std::lock_guard<std::mutex> l(m_tableLock);
  if (m_ops.size() >= static_cast<size_t>(kMaxOps)) {
    err = TavErrType(12);
    sErr = "too many file operations, wait";
    return false;
  }
  if (m_ops.count(Key(sHandle)) != 0) {
    err = TavErrType(12);
    sErr = "file operation handle collision, retry";
    return false;
  }
  auto op = std::make_unique<FileOperation>();
  op->tExpiry = Now() + kKeepSeconds;
  op->progress = std::make_unique<Progress>(this);
  // Gives the first rate sample a start time; later status requests move it on.
  op->progress->m_last_tick = getTickCountInMilliSec();
  op->task = std::move(task);
  op->task->m_bRunning = false;
  op->task->m_bSucceeded = false;
  // The task keeps plain pointers to the progress object; both belong to the same operation.
  op->task->m_pProgress = op->progress.get();
  op->task->SetCallbacks(op->progress.get());
  op->desc = desc;
  FileOperation* p = op.get();
  // Set before the thread exists. While this reference is held, the cleanup cannot remove the
  // operation, however long the task runs without being polled.
  p->nRefs = 1;  // the worker's
  m_ops[Key(sHandle)] = std::move(op);
  // The table lock is still held here, so nobody can find the operation before its worker member
  // is set. The raw p stays valid because the map owns the object through a pointer.
  p->worker = std::thread([this, p] {
    p->bStarted = true;
    p->task->m_bRunning = true;
    TavTermErr e;
    CStr s;
    const bool bOk = p->task->ExecTask(e, s);
    if (p->task->m_pDstLog && !p->task->m_pDstLog->m_changes.IsEmpty())
      p->sResultPath = p->task->m_pDstLog->m_changes.GetHead().m_sPath;
    // The outcome is stored before m_bRunning is cleared, since _GetOpStatus reads it as soon as
    // the task no longer runs.
    p->task->m_sResultMsg = s;
    p->task->m_eResultErr = e.m_eErr;
    p->task->m_bSucceeded = bOk;
    p->task->m_bRunning = false;
    {
      std::lock_guard<std::mutex> l2(m_tableLock);
      // The keeping time restarts at the end of the task, so a client can still fetch the outcome
      // of an operation that ran longer than kKeepSeconds.
      p->tExpiry = Now() + kKeepSeconds;
    }
    // Comes after the new expiry, or the cleanup could find an old expiry with no references and
    // drop a just finished operation. From here on the worker must not use p.
    p->nRefs.fetch_sub(1);
    if (m_endHook) m_endHook();
  });
  return true;
}

void QzFileOpService::_CleanUpIdleFileOps() {
  const time_t tNow = Now();
  std::vector<std::unique_ptr<FileOperation>> gone;
  {
    std::lock_guard<std::mutex> l(m_tableLock);
    for (auto it = m_ops.begin(); it != m_ops.end();) {
      FileOperation& op = *it->second;
      // The comparison is strict: with an expiry of 1000 an operation is kept at 1000 and may go
      // at 1001. A reference held by a worker or a status request keeps it in any case.
      if (op.bStarted && op.tExpiry < tNow && op.nRefs.load() == 0) {
        gone.push_back(std::move(it->second));
        it = m_ops.erase(it);
      } else {
        ++it;
      }
    }
  }
  // A worker that has dropped its reference may still be in m_endHook, so it is joined before its
  // operation is destroyed. Doing this outside the lock keeps the table free meanwhile.
  for (auto& p : gone)
    if (p->worker.joinable()) p->worker.join();
}

// Returns the operation with a reference added under the table lock, or null. The caller must give
// it back with fetch_sub(1) on every path, or the operation is never cleaned up. Each lookup also
// renews the expiry, so polling keeps an operation alive.
QzFileOpService::FileOperation* QzFileOpService::FindRef(const CStr& sHandle) {
  std::lock_guard<std::mutex> l(m_tableLock);
  auto it = m_ops.find(Key(sHandle));
  if (it == m_ops.end()) return nullptr;
  it->second->tExpiry = Now() + kKeepSeconds;
  it->second->nRefs.fetch_add(1);
  return it->second.get();
}

// Builds the reply shared by all methods except ListFileOps' outer record. It is more than a read:
// it renews the expiry and, once the operation has started, takes a new speed sample.
bool QzFileOpService::_GetOpStatus(const CStr& sHandle, FileOpStatus& r, int32_t& nCode,
                                   TavTermErr& err, CStr& sErr) {
  r.Init();
  nCode = 0;
  FileOperation* p = FindRef(sHandle);
  if (p == nullptr)
    return Fail(nCode, -32001, err, TavTerr_NotFound, sErr, "file operation not found");
  r.m_sHandle = sHandle;
  r.m_desc = p->desc;
  if (!p->bStarted) {
    r.m_nState = FileOpStatus::kNotStarted;
    p->nRefs.fetch_sub(1);
    return true;
  }
  _ComputeProgress(*p, r);
  {
    // The worker can add errors while this runs, so the list is copied under its own lock.
    QzCritSecLock hold(p->task->m_csErrList, "FileOpStatus-Errors");
    for (__POSITION* pos = p->task->m_errList.GetHeadPosition(); pos != nullptr;) {
      const CFileErr& e = p->task->m_errList.GetNext(pos);
      r.m_errors.AddTail(e.m_sPath + ": " + e.m_sMsg);
    }
  }
  if (p->task->m_bRunning) {
    r.m_nState = FileOpStatus::kInProgress;
    QzCritSecLock hold(p->progress->m_csProgress, "FileOpStatus-Message");
    r.m_sMessage = GetFileOpNameA(p->progress->m_op) + " " + p->progress->m_item_path;
  } else if (p->task->m_bSucceeded) {
    r.m_nState = FileOpStatus::kSucceeded;
    // The link carries the handle, not the file's path. It is left out when the task recorded no
    // change in its destination log.
    if (!p->sResultPath.IsEmpty()) r.m_sResultLink = "/fop/" + sHandle;
  } else if (p->task->m_eResultErr == TavTErr_UserStop) {
    r.m_nState = FileOpStatus::kStopped;
  } else {
    r.m_nState = FileOpStatus::kError;
    // The task's final message follows the per-item errors, so it is last in the list.
    r.m_errors.AddTail(p->task->m_sResultMsg);
  }
  p->nRefs.fetch_sub(1);
  return true;
}

// Measures speed between two status requests: it copies the counters under the lock, computes
// without it and stores the new base under it again. How often clients poll thus decides how long
// each sample is.
void QzFileOpService::_ComputeProgress(FileOperation& op, FileOpStatus& r) {
  Progress& pr = *op.progress;
  r.m_nPercent = 0;
  r.m_nBytesPerSec = 0;
  r.m_dItemsPerSec = 0;
  r.m_nSecondsRemaining = -1;
  uint32_t t0;
  int64_t b0, i0;
  double r0;
  int kind;
  {
    QzCritSecLock hold(pr.m_csProgress, "FileOpProgress-Compute1");
    t0 = pr.m_last_tick;
    r.m_nPercent = static_cast<int32_t>(pr.m_percent);
    kind = pr.m_op;
    r.m_nItemsTotal = pr.m_items_total;
    r.m_nItemsDone = pr.m_files_done + pr.m_folders_done;
    r.m_nBytesTotal = pr.m_bytes_total;
    int64_t nInFile = 0;
    // Bytes of files still in transfer are added to those of finished items, so progress moves
    // within a large file too.
    op.task->m_engine.CollectProgress(nInFile);
    r.m_nBytesDone = nInFile + pr.m_bytes_items_done;
    r.m_nBytesPerSec = pr.m_speed;
    b0 = pr.m_nPrevBytes;
    i0 = pr.m_nPrevItems;
    r0 = pr.m_dPrevItemsPerSec;
    r.m_dItemsPerSec = r0;
    r.m_sLogMessage = pr.m_sLastLog;
    r.m_question = pr.m_question;
  }
  // Done is held to the total, so percentages stay within 100 and the remaining amount cannot turn
  // negative.
  if (r.m_nItemsDone > r.m_nItemsTotal) r.m_nItemsDone = r.m_nItemsTotal;
  if (r.m_nBytesDone > r.m_nBytesTotal) r.m_nBytesDone = r.m_nBytesTotal;
  const uint32_t t = getTickCountInMilliSec();
  // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 10 gives 16.
  const uint32_t d = t - t0;
  int64_t nSecs = -1;
  // Kinds 3 and 4 are measured in bytes and kind 5 in items; other kinds keep the percentage
  // copied above and get no time estimate.
  if ((kind == 3 || kind == 4) && r.m_nBytesTotal >= 1 && r.m_nBytesDone >= 1) {
    r.m_nPercent = static_cast<int32_t>(static_cast<float>(r.m_nBytesDone) * 100.0f /
                                        static_cast<float>(r.m_nBytesTotal));
    const int64_t s0 = r.m_nBytesPerSec;
    // A request within 10 ms of the last one keeps the old speed; this also rules out dividing by
    // zero. Otherwise the new sample weighs 0.3: 500000 bytes in 1000 ms at an old speed of 400000
    // give 150000 + 280000 = 430000 per second. Without an old speed the sample is taken as it is.
    if (r.m_nBytesDone >= b0 && d >= 11) {
      const float sample = static_cast<float>((r.m_nBytesDone - b0) / d) * 1000.0f;
      r.m_nBytesPerSec =
          static_cast<int64_t>(s0 >= 1 ? 0.3f * sample + 0.7f * static_cast<float>(s0) : sample);
    }
    // Rounded up to whole seconds: 1000000 bytes left at 430000 per second are 2.33, so 3.
    if (r.m_nBytesPerSec >= 1)
      nSecs = (r.m_nBytesTotal - r.m_nBytesDone + r.m_nBytesPerSec - 1) / r.m_nBytesPerSec;
  } else if (kind == 5 && r.m_nItemsTotal >= 1 && r.m_nItemsDone >= 1) {
    r.m_nPercent = static_cast<int32_t>(static_cast<float>(r.m_nItemsDone) * 100.0f /
                                        static_cast<float>(r.m_nItemsTotal));
    if (r.m_nItemsDone >= i0 && d >= 11) {
      const double sample = static_cast<double>((r.m_nItemsDone - i0) / d) * 1000.0;
      r.m_dItemsPerSec = i0 > 0 ? 0.3f * sample + 0.7f * r0 : sample;
    }
    // Rounded to the nearest second: 10 items left at 4 per second are 2.5, so 3. The threshold
    // keeps the divisor away from zero.
    if (r.m_dItemsPerSec > 0.001f)
      nSecs = static_cast<int64_t>((r.m_nItemsTotal - r.m_nItemsDone) / r.m_dItemsPerSec + 0.5);
  }
  if (r.m_nPercent > 100) r.m_nPercent = 100;
  // An estimate of 0, as when all bytes are done, or one too large for the field leaves -1, which
  // keeps the value out of the JSON.
  if (nSecs >= 1 && nSecs <= 2147483646) r.m_nSecondsRemaining = static_cast<int32_t>(nSecs);
  QzCritSecLock hold(pr.m_csProgress, "FileOpProgress-Compute2");
  pr.m_last_tick = t;
  pr.m_percent = static_cast<uint32_t>(r.m_nPercent);
  pr.m_speed = r.m_nBytesPerSec;
  pr.m_dPrevItemsPerSec = r.m_dItemsPerSec;
  pr.m_nPrevBytes = r.m_nBytesDone;
  pr.m_nPrevItems = r.m_nItemsDone;
}

// Only the handles are gathered under the lock, because _GetOpStatus takes it again through
// FindRef. Listing also renews the expiry of each operation it reports.
bool QzFileOpService::ListFileOps(ListFileOpsResult& r, int32_t& nCode, TavTermErr& err,
                                  CStr& sErr) {
  nCode = 0;
  r.m_ops.clear();
  std::vector<std::string> handles;
  {
    std::lock_guard<std::mutex> l(m_tableLock);
    for (auto& [k, v] : m_ops) handles.push_back(k);
  }
  for (const std::string& h : handles) {
    auto p = std::make_unique<FileOpStatus>();
    if (!_GetOpStatus(CStr(h.c_str(), static_cast<int>(h.size())), *p, nCode, err, sErr))
      return false;
    r.m_ops[h] = std::move(p);
  }
  return true;
}

bool QzFileOpService::GetFileOpStatus(FileOpHandleParams& p, FileOpStatus& r, int32_t& nCode,
                                      TavTermErr& err, CStr& sErr) {
  return _GetOpStatus(p.m_sHandle, r, nCode, err, sErr);
}

// Turns the action into the number the waiting worker gets from Wait. All checks come before
// FindRef, so the early returns have no reference to give back.
bool QzFileOpService::PostFileOpAnswer(FileOpUserAnswerParams& p, FileOpStatus& r, int32_t& nCode,
                                       TavTermErr& err, CStr& sErr) {
  r.Init();
  nCode = 0;
  if (p.m_sHandle.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty fop_handle");
  uint32_t nAnswer = 0;
  if (p.m_sAction == "skip") {
    nAnswer = 3;
  } else if (p.m_sAction == "take_newer") {
    nAnswer = 4;
  } else if (p.m_sAction == "overwrite") {
    nAnswer = 5;
  } else if (p.m_sAction == "rename") {
    if (p.m_sNewName.IsEmpty())
      return Fail(nCode, -32602, err, TavTErr_Failure, sErr,
                  "missing/empty new_name for 'rename' answer");
    if (p.m_bDoNotAskAgain)
      return Fail(nCode, -32602, err, TavTErr_Failure, sErr,
                  "do_not_ask_again flag is not compatible with 'rename' answer");
    nAnswer = 6;
  } else {
    CStr s;
    s.Format("bad action '%s'", p.m_sAction.GetRawString());
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, s);
  }
  // The action stays in the low 16 bits and the flag sets the high ones: "skip" with the flag is
  // 0xFFFF0003. A rename was refused above, so 6 never carries them.
  if (p.m_bDoNotAskAgain) nAnswer += 0xFFFF0000u;
  FileOperation* pOp = FindRef(p.m_sHandle);
  if (pOp == nullptr)
    return Fail(nCode, -32001, err, TavTerr_NotFound, sErr, "file operation not found");
  // The reference keeps the progress object alive during this call. The status built next no
  // longer shows the answered question.
  pOp->progress->Answer(nAnswer, p.m_sNewName);
  pOp->nRefs.fetch_sub(1);
  return _GetOpStatus(p.m_sHandle, r, nCode, err, sErr);
}

// Only requests the stop; the reply may still say in progress until the task notices it. A worker
// waiting on a question is woken and gets 1. An operation that has already ended keeps its state.
bool QzFileOpService::CancelFileOp(FileOpHandleParams& p, FileOpStatus& r, int32_t& nCode,
                                   TavTermErr& err, CStr& sErr) {
  nCode = 0;
  if (p.m_sHandle.IsEmpty())
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "empty fop_handle");
  {
    // The scope ends before the status is built, since FindRef locks the same mutex.
    std::lock_guard<std::mutex> l(m_tableLock);
    auto it = m_ops.find(Key(p.m_sHandle));
    if (it == m_ops.end())
      return Fail(nCode, -32001, err, TavTerr_NotFound, sErr, "file operation not found");
    it->second->tExpiry = Now() + kKeepSeconds;
    it->second->progress->cbSetStop(true, "CancelFileOp API");
    it->second->progress->Wake();
  }
  return _GetOpStatus(p.m_sHandle, r, nCode, err, sErr);
}

// Resolves the handle from a result link to the file's path, copied under the table lock. An
// operation that is known but has no path gives an error as well, and its expiry is renewed even
// then.
bool QzFileOpService::GetOpResultPath(const CStr& sHandle, CStr& sPath, TavTermErr& err,
                                      CStr& sErr) {
  sPath.Empty();
  std::lock_guard<std::mutex> l(m_tableLock);
  auto it = m_ops.find(Key(sHandle));
  if (it == m_ops.end()) {
    err = TavTerr_NotFound;
    sErr = "operation instance not found";
    return false;
  }
  it->second->tExpiry = Now() + kKeepSeconds;
  sPath = it->second->sResultPath;
  if (sPath.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "empty result path";
    return false;
  }
  return true;
}
