// qz-main-server-maintainer.cpp: the maintenance thread's cycle and its
// stop; see qz-main-server-maintainer.h.
#include "fileserver/qz-main-server-maintainer.h"

#include <errno.h>
#include <sys/stat.h>

#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-session-upkeep.h"
#include "portable/files/tav-log-cleanup.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-udp-socket.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"

std::atomic<int64_t> g_nServerRunningSec{0};
std::atomic<int64_t> g_nTcpSessSpeed{0};
std::atomic<int64_t> g_nTcpSentSpeed{0};
std::atomic<int64_t> g_nTcpRecdSpeed{0};

void QzUpdateServerSpeeds(int64_t nNow) {
  CTime tStarted = g_tServerStarted.load();
  int64_t nRun = tStarted.GetTime() == 0 ? 0 : nNow - tStarted.GetTime();
  if (nRun < 0) nRun = 0;
  g_nServerRunningSec = nRun;
  g_nTcpSessSpeed = nRun == 0 ? 0 : g_nTavServerThreadCountTotal.load() / nRun;
  g_nTcpSentSpeed = nRun == 0 ? 0 : g_nTotalBytesSent.load() / nRun;
  g_nTcpRecdSpeed = nRun == 0 ? 0 : g_nTotalBytesRecd.load() / nRun;
}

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

bool QzMainServerMaintainer::CleanupOldLogs(int64_t nNow, const TAV::CStringT<char>& sLogFolder) {
  if (m_nLastLogCleanup != 0 && nNow - m_nLastLogCleanup <= m_nLogCleanupSec) return false;
  m_nLastLogCleanup = nNow;
  if (sLogFolder.IsEmpty()) return true;
  TAV::CTavList<TAV::CStringT<char>> deleted;
  CLogFile scratch;
  CleanupLogs(scratch, sLogFolder, m_nRetainLogDays, 24, CFileInfo(), deleted);
  TAV::CStringT<char> sLower = sLogFolder;
  sLower.MakeLower();
  const char kSuffix[] = "/quorvane/server";
  int nLen = static_cast<int>(sizeof kSuffix) - 1;
  if (sLower.GetLength() > nLen && sLower.Right(nLen) == kSuffix)
    CleanupLogs(scratch, sLogFolder.Left(sLogFolder.GetLength() - 7), m_nRetainLogDays, 24,
                CFileInfo(), deleted);
  QzCleanUpTempFiles(sLogFolder, 2, deleted);
  for (__POSITION* pos = deleted.GetHeadPosition(); pos != nullptr;)
    Log(2, "Delete old log " + deleted.GetNext(pos));
  return true;
}

std::atomic<QzOfficialServerCheckFn> g_pQzOfficialServerCheck{nullptr};

bool QzMainServerMaintainer::CheckOfficial(int64_t nNow) {
  if (!g_server.OfficialComputed) {
    g_server.ComputeOfficial();
    g_server.OfficialComputed = true;
  }
  if (!g_server.OfficialForwarder && !g_server.OfficialStorage) return false;
  if (m_nLastOfficialCheck != 0 && nNow - m_nLastOfficialCheck < m_nOfficialCheckSec) return false;
  QzOfficialServerCheckFn pfn = g_pQzOfficialServerCheck.load();
  if (!pfn) return false;
  m_nLastOfficialCheck = nNow;
  int nPct;
  {
    QzCritSecLock lock(g_server.Lock(), "QzMainServerMaintainer-Official");
    nPct = g_server.Settings.m_nReportFreeSpaceBelowPct;
  }
  TavTermErr err;
  TAV::CStringT<char> sErr;
  if (!pfn(nPct, m_pCallbacks, err, sErr)) Log(0, "=== QzOfficialServerCheck: " + sErr);
  return true;
}

bool QzMainServerMaintainer::WarnNoUdp(bool bDirectOnly) {
  if (g_nUdpReqsRecd.load() != 0 || bDirectOnly) return false;
  Log(0,
      "===== UDP packets from Mediator not received, so connecting to this Server will be slow "
      "=====");
  return true;
}

bool QzMainServerMaintainer::RunCycle(int64_t nNow) {
  QzUpdateServerSpeeds(nNow);
  CleanupOldLogs(nNow, g_lf.GetFolder());
  CheckHolder(nNow, g_server.Settings.m_sHolderAppPath);
  CheckOfficial(nNow);
  if (g_pQzServCleanUpWebUIAuthData != nullptr) g_pQzServCleanUpWebUIAuthData();
  TavTermErr errMail;
  TAV::CStringT<char> sMailErr;
  QzSendDueAlertMail(m_nAlertMailMinutes, errMail, sMailErr);  // a failure is in the log
  if (nNow - m_nLastSessionCleanup < m_nSessionCleanupSec) return false;
  m_nLastSessionCleanup = nNow;
  bool bDirectOnly, bDiscovery;
  {
    QzCritSecLock lock(g_server.Lock(), "QzMainServerMaintainer-UdpWarn");
    bDirectOnly = g_server.Settings.m_bDirectOnlyServer;
    bDiscovery = g_server.Settings.m_bGlobalDiscovery;
  }
  // A server that registers nowhere expects no datagram.
  if (bDiscovery) WarnNoUdp(bDirectOnly);
  TAV::CStringT<char> sHtml;
  QzCleanupDirectOrReceiverSessions(false, false, m_pRoot ? &m_pRoot->m_progress : nullptr, sHtml);
  return true;
}

void (*g_pQzServCleanUpWebUIAuthData)() = nullptr;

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
