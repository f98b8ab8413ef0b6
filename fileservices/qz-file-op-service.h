// qz-file-op-service.h: long file operations (copy, move, rename, delete,
// download to a local copy) started and followed through JSON-RPC.
//
// Methods: ListFileOps, CopyFiles, MoveFiles, RenameFile, DeleteFiles,
// DownloadToLink, GetFileOpStatus, PostFileOpAnswer, CancelFileOp
// (records in qz-file-op-records.h). A start answers the new operation's
// status; its handle (32 hex digits) names it in later calls. Each
// operation runs its file task on a thread of its own; at most 40 are
// kept, a finished one until 30 seconds after it was last asked about and
// another operation starts.
//
// Questions. When the task meets an existing item ("overwrite") or a
// failed one ("continue"), the question shows in the status and the task
// waits for PostFileOpAnswer or a cancel. An unanswered question times out
// after `SetQuestionTimeout` seconds (600 by default) with the answer a
// question starts with, 1: the operation stops (state 3), so forgotten
// operations do not hold the service's 40 places for ever. The service's
// end (its session's end) cancels every running operation and waits for
// its thread.
//
// Limits: every folder URL passes the limiter (qz-fs-limiter.h) before
// anything runs; read-only limiters refuse every operation but a download.
//
// Thread-safety: calls on any thread; the table lock comes before an
// operation's progress lock, never the other way round.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "fileservices/qz-file-op-records.h"
#include "fileservices/qz-fs-limiter.h"
#include "filesys/qz-async-task.h"
#include "portable/http/tav-json-rpc.h"

class QzFileOpService : public TavJsonRpcService {
 public:
  using CStr = TAV::CStringT<char>;
  static constexpr int kMaxOps = 40;
  static constexpr int kKeepSeconds = 30;

  // The callbacks of one operation's task: log, stop, counters, questions.
  class Progress : public CFileOpProgress {
   public:
    explicit Progress(QzFileOpService* pOwner) : m_pOwner(pOwner) {}
    void cbLog(eLogLevel nLevel, const CStr& sText, void* pContext) override;
    bool cbShouldStop(TavTermErr& err, CStr& sErr) override;
    bool foShouldStop(TavTermErr& err, CStr& sErr) override { return cbShouldStop(err, sErr); }
    uint32_t foItemAskOverwrite(const CStr& sSrcUrl, const CFileInfo& src, const CStr& sDstUrl,
                                const CFileInfo& dst, CStr& sNewName) override;
    int foItemAskContinue(const CStr& sPath, const CStr& sErr) override;
    // Stores an answer and wakes the waiting question.
    void Answer(uint32_t nAnswer, const CStr& sName);
    // Wakes a waiting question to look at the stop state and the clock.
    void Wake();

    int64_t m_nPrevBytes = 0, m_nPrevItems = 0;
    double m_dPrevItemsPerSec = 0;
    CStr m_sLastLog;
    FileOpUserQuestion m_question;
    uint32_t m_nAnswer = 1;
    CStr m_sAnswerName;

   private:
    uint32_t Wait(CStr* psNewName);
    QzFileOpService* m_pOwner;
    std::mutex m_m;
    std::condition_variable m_cv;
  };

  struct FileOperation {
    std::atomic<int32_t> nRefs{0};
    time_t tExpiry = 0;
    std::atomic<bool> bStarted{false};
    FileOpDescription desc;
    std::unique_ptr<Progress> progress;
    std::unique_ptr<CAsyncTask> task;
    CStr sResultPath;
    std::thread worker;
  };

  explicit QzFileOpService(const CStr& sMasterPassword);
  // Stops every running operation and waits for their threads.
  ~QzFileOpService() override;

  bool CallMethod(const CStr& sMethod, const CStr& sRequest,
                  TAV::CTavAutoPtr<IJsonSerializable>& pResult, int32_t& nCode, TavTermErr& err,
                  CStr& sErr) override;

  FileSystemLimiter& Limiter() { return m_limiter; }
  // Seconds, on the service's clock, a question waits for its answer.
  void SetQuestionTimeout(int64_t nSeconds) { m_nQuestionTimeout = nSeconds; }
  // The clock in seconds (tests set their own; null: time()). After the
  // test clock moved, `WakeAll` makes waiting questions look at it.
  void SetClock(std::function<time_t()> clock) { m_clock = std::move(clock); }
  time_t Now() const { return m_clock ? m_clock() : time(nullptr); }
  void WakeAll();
  // Called (on the task's thread) whenever a question starts to wait. Set
  // the hooks while no operation runs.
  void SetQuestionHook(std::function<void()> hook) { m_questionHook = std::move(hook); }
  // Called (on the task's thread) when an operation's task has ended.
  void SetEndHook(std::function<void()> hook) { m_endHook = std::move(hook); }

  bool ListFileOps(ListFileOpsResult& r, int32_t& nCode, TavTermErr& err, CStr& sErr);
  bool StartCopyMoveOp(CopyMoveParams& p, bool bMove, FileOpStatus& r, int32_t& nCode,
                       TavTermErr& err, CStr& sErr);
  bool StartRenameOp(RenameFileParams& p, FileOpStatus& r, int32_t& nCode, TavTermErr& err,
                     CStr& sErr);
  bool StartDeleteOp(DeleteFilesParams& p, FileOpStatus& r, int32_t& nCode, TavTermErr& err,
                     CStr& sErr);
  bool StartDownloadToLinkOp(DownloadToTempParams& p, FileOpStatus& r, int32_t& nCode,
                             TavTermErr& err, CStr& sErr);
  bool GetFileOpStatus(FileOpHandleParams& p, FileOpStatus& r, int32_t& nCode, TavTermErr& err,
                       CStr& sErr);
  bool PostFileOpAnswer(FileOpUserAnswerParams& p, FileOpStatus& r, int32_t& nCode, TavTermErr& err,
                        CStr& sErr);
  bool CancelFileOp(FileOpHandleParams& p, FileOpStatus& r, int32_t& nCode, TavTermErr& err,
                    CStr& sErr);
  bool GetOpResultPath(const CStr& sHandle, CStr& sPath, TavTermErr& err, CStr& sErr);

 private:
  friend class Progress;
  bool ValidatePathList(const CStrList& paths, int32_t& nCode, TavTermErr& err, CStr& sErr);
  bool CheckUrl(const CStr& sUrl, TavTermErr& err, CStr& sErr) const;
  bool Decrypt(QzFolderCoords& fc, const char* pszName, int32_t& nCode, TavTermErr& err,
               CStr& sErr);
  bool _StartOp(const FileOpDescription& desc, CAsyncTask* pTask, CStr& sHandle, TavTermErr& err,
                CStr& sErr);
  bool _GetOpStatus(const CStr& sHandle, FileOpStatus& r, int32_t& nCode, TavTermErr& err,
                    CStr& sErr);
  void _CleanUpIdleFileOps();
  void _ComputeProgress(FileOperation& op, FileOpStatus& r);
  FileOperation* FindRef(const CStr& sHandle);

  QzMasterEncryptionHandler m_enc;
  FileSystemLimiter m_limiter;
  std::map<std::string, std::unique_ptr<FileOperation>> m_ops;
  std::mutex m_tableLock;
  int64_t m_nQuestionTimeout = 600;
  std::function<time_t()> m_clock;
  std::function<void()> m_questionHook;
  std::function<void()> m_endHook;
};
