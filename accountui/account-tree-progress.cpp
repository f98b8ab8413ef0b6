// account-tree-progress.cpp: the progress record of account tree tasks.
#include "accountui/account-tree-progress.h"

#include <chrono>
#include <thread>

#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

// Lets a worker learn of a user stop and hand over its final error. The stop flag and the message
// are exchanged under the progress lock, while the finalize counter and the window-gone flag are
// atomics polled without it.
bool CAccountTreeOpProgress::foShouldStop(TavTermErr& err, CStr& sErr) {
  bool bStop;
  {
    QzCritSecLock lock(m_csProgress, "CAccountTreeOpProgress::foShouldStop");
    bStop = m_bUserStop;
  }
  if (bStop) {
    err = TavTErr_UserStop;
    sErr = "Stop requested by user";
    return true;
  }
  return CFileOpProgress::foShouldStop(err, sErr);
}

void CAccountTreeOpProgress::Finalize(bool bOk, TavTermErr err, const CStr& sMsg) {
  bool bUserStop;
  {
    QzCritSecLock lock(m_csProgress, "CAccountTreeOpProgress::Finalize");
    // An error code of user stop counts even when the flag was not set, so neither route stores a
    // message or waits.
    bUserStop = m_bUserStop || err == TavTErr_UserStop;
    if (!bOk && !bUserStop) m_sFinalErrMsg = sMsg;
  }
  if (!bOk && !bUserStop) {
    // Raised only after the message is stored, and with the lock released, so the window can take
    // the lock and read the message while the worker sleeps.
    m_nFinalizeCounter.fetch_add(1);
    // The window takes the message on its next tick; a window that has
    // closed answers nothing, so it releases the wait instead.
    while (m_nFinalizeCounter.load() > 0 && !IsGuiGone())
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  QzCritSecLock lock(m_csProgress, "CAccountTreeOpProgress::Finalize-2");
  m_pTask = nullptr;
}

bool CopyProgressToActionCallbackAdapter::cbShouldStop(TavTermErr& err, CStr& sErr) {
  if (m_spCallback && m_spCallback->IsCanceled()) {
    err = TavTErr_UserStop;
    sErr = "stopped by user";
    return true;
  }
  return ICopyCallbacks::cbShouldStop(err, sErr);
}

void CopyProgressToActionCallbackAdapter::cbLog(eLogLevel, const CStr& sText, void*) {
  g_lf.WriteDateLogFmtA("%s\n", sText.GetRawString());
}
