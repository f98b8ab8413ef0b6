// qz-main-server-maintainer.cpp: the maintenance thread's cycle and its
// stop; see qz-main-server-maintainer.h.
#include "fileserver/qz-main-server-maintainer.h"

#include <errno.h>
#include <sys/stat.h>

#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-session-upkeep.h"
#include "portable/sys/tav-time.h"

QzMainServerMaintainer::QzMainServerMaintainer() : TavServerTreeNode("Maintenance") {
  m_evStop.CreateEvent("Maintenance-stop", true, false);
}

QzMainServerMaintainer::~QzMainServerMaintainer() { m_evStop.Close(); }

void QzMainServerMaintainer::StopAll(const TAV::CStringT<char>& sReason) {
  TavServerTreeNode::StopAll(sReason);
  TavTermErr err;
  TAV::CStringT<char> sErr;
  m_evStop.SetEvent(err, sErr);
}

bool QzMainServerMaintainer::CheckHolder(int64_t nNow, const TAV::CStringT<char>& sHolderPath) {
  if (nNow - m_nLastHolderCheck < m_nHolderCheckSec) return false;
  m_nLastHolderCheck = nNow;
  if (sHolderPath.IsEmpty() || m_bHolderMissingLogged) return false;
  struct stat st;
  if (stat(sHolderPath.GetRawString(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
    return false;
  }
  m_bHolderMissingLogged = true;
  QzServerAppendToLog(eLogLevel(0), 0, "Holder application not found: " + sHolderPath, nullptr);
  return true;
}

bool QzMainServerMaintainer::RunCycle(int64_t nNow) {
  CheckHolder(nNow, g_server.Settings.m_sHolderAppPath);
  TavTermErr errMail;
  TAV::CStringT<char> sMailErr;
  QzSendDueAlertMail(m_nAlertMailMinutes, errMail, sMailErr);  // a failure is in the log
  if (nNow - m_nLastSessionCleanup < m_nSessionCleanupSec) return false;
  m_nLastSessionCleanup = nNow;
  TAV::CStringT<char> sHtml;
  QzCleanupDirectOrReceiverSessions(false, false, m_pRoot ? &m_pRoot->m_progress : nullptr, sHtml);
  return true;
}

bool QzMainServerMaintainer::ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) {
  m_nLastSessionCleanup = CTime::GetCurrentTime().GetTime();
  const uint32_t nWaitMs = m_nCycleSec > 0 ? static_cast<uint32_t>(m_nCycleSec) * 1000 : 0;
  for (;;) {
    if (m_pCallbacks && m_pCallbacks->cbShouldStop(err, sErr)) return true;
    RunCycle(CTime::GetCurrentTime().GetTime());
    if (m_pCycleDone) {
      TavTermErr e;
      TAV::CStringT<char> s;
      m_pCycleDone->SetEvent(e, s);
    }
    TavTermErr e;
    TAV::CStringT<char> s;
    // Set: a stop; a time-out: the next cycle.
    if (m_evStop.WaitForEvent(nWaitMs, e, s)) return true;
    if (e != TavTErr_Timeout) {
      err = e;
      sErr = "Maintenance: " + s;
      return false;
    }
  }
}
