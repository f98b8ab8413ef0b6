// account-tree-progress.h: the progress record of an account tree task and
// the copy callbacks that an action hands to a file system.
//
// `CAccountTreeOpProgress` is what a long file operation of the account
// tree (download, upload, delete, new folder, rename, paste) reports into
// and asks its questions of; the window that shows the operation (the
// file operation progress dialog, the item properties dialog) derives from
// it and implements `StopAndCloseGUI`. The task's worker ends with
// `Finalize`, which hands a failure's message to the window and waits
// until the window has taken it (the finalize counter), so that the
// message is shown before the task is released.
//
// `CopyProgressToActionCallbackAdapter` turns a task's cancel state into
// the stop answer of `ICopyCallbacks` for the file system that an action
// drives.
//
// Thread-safety: the worker calls `foShouldStop` and `Finalize`; the
// window reads and writes the fields under the progress lock
// (`m_csProgress`). `ReleaseWaits` may be called from any thread.
#pragma once

#include <atomic>
#include <functional>

#include "filesys/qz-async-task.h"
#include "portable/sys/tav-tasks.h"

class CAccountTreeOpProgress : public CFileOpProgress {
 public:
  CAccountTreeOpProgress() = default;
  ~CAccountTreeOpProgress() override = default;

  // Error kind 13 "Stop requested by user" while the user-stop flag is
  // set; otherwise the base's answer.
  bool foShouldStop(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The worker's last step. On success, or after a user stop, the task is
  // detached at once. Otherwise the message is stored under the lock, the
  // finalize counter is incremented and the worker waits in 200 ms steps
  // until the window has brought it back to 0 (or the window has gone,
  // `ReleaseWaits`); then the task is detached.
  void Finalize(bool bOk, TavTermErr err, const TAV::CStringT<char>& sMsg);
  // Stops the operation and closes its window; the account tree model
  // calls it with "StopTasks".
  virtual void StopAndCloseGUI(const TAV::CStringT<char>& sReason) = 0;

  // The window has closed: nothing will answer the finalize counter or a
  // pending question any more, so none of them waits from now on.
  // The owner learns of it through `m_onGuiGone` (called on the thread
  // that closes the window).
  void ReleaseWaits() {
    if (!m_bGuiGone.exchange(true) && m_onGuiGone) m_onGuiGone();
  }
  bool IsGuiGone() const { return m_bGuiGone.load(); }

  // --- Fields (under m_csProgress unless atomic)
  bool m_bUserStop = false;                // set by Stop, the cancel command, StopAndCloseGUI
  CAsyncTask* m_pTask = nullptr;           // the attached task, not owned; null once detached
  TAV::CStringT<char> m_sFinalErrMsg;      // a failed task's message, taken by the window
  std::atomic<int> m_nFinalizeCounter{0};  // the worker waits while above 0
  std::function<void()> m_onGuiGone;       // set by the owner before the window shows

 protected:
  std::atomic<bool> m_bGuiGone{false};
};

// `ICopyCallbacks` of a file system driven by an action: `cbShouldStop`
// answers `TavTErr_UserStop` with "stopped by user" once the action's task
// is cancelled, else as `ICopyCallbacks`; `cbLog` writes every line to the
// process log.
class CopyProgressToActionCallbackAdapter : public ICopyCallbacks {
 public:
  explicit CopyProgressToActionCallbackAdapter(
      const CRefCountingPtr<ITavActionCallback>& spCallback)
      : m_spCallback(spCallback) {}
  bool cbShouldStop(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  void cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void* pContext) override;

 protected:
  CRefCountingPtr<ITavActionCallback> m_spCallback;
};
