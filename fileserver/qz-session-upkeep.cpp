// qz-session-upkeep.cpp: the cleanup pass over the registry's sessions,
// stopping all sessions and emptying the registry (rules and lock order:
// qz-session-upkeep.h).
#include "fileserver/qz-session-upkeep.h"

#include <vector>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-server-sessions.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;
using CUserPtr = CRefCountingPtr<QmDirectOrReceiverUser>;
using CSessionPtr = CRefCountingPtr<QmDirectOrReceiverSession>;

std::atomic<int32_t> g_nDirRecvUsers{0};
std::atomic<int32_t> g_nDirRecvSessions{0};
std::atomic<int32_t> g_nDirRecvClients{0};

namespace {

struct Pass {
  bool bListSessions;
  bool bListDevices;
  ICopyCallbacks* pCallbacks;
  CStr& sHtml;
  int64_t tNow;
  // What the pass did, for its one log line.
  int nSeen = 0;
  int nDeleted = 0;
  int nLocked = 0;
};

void AppendCell(CStr& sHtml, const CStr& sText) {
  sHtml.AppendFormat("<td>%s</td>", TavHtmlEscapeA(sText).GetRawString());
}

void AppendCell(CStr& sHtml, int nValue) { sHtml.AppendFormat("<td>%d</td>", nValue); }

// The device table of one user. REQUIRES: `UserLock` held.
void AppendDeviceTable(QmDirectOrReceiverUser& user, Pass& pass) {
  pass.sHtml += "<h2>Client Devices</h2><p><table border=1>";
  pass.sHtml += "<tr><td>User</td><td>Client DeviceId</td><td>SessCnt</td></tr>\n";
  for (__POSITION* pos = user.Devices.GetStartPosition(); pos != nullptr;) {
    const QmDirectOrReceiverUser::CDeviceMap::CPair* pPair = user.Devices.GetNext(pos);
    pass.sHtml += "<tr>";
    AppendCell(pass.sHtml, user.UserId);
    AppendCell(pass.sHtml, pPair->m_key);
    AppendCell(pass.sHtml, pPair->m_value);
    pass.sHtml += "</tr>\n";
    g_nDirRecvClients.fetch_add(1, std::memory_order_relaxed);
  }
  pass.sHtml += "</table><p>";
}

void AppendSessionHeader(CStr& sHtml) {
  sHtml += "<h2>Main Sessions</h2><p><table border=1>";
  sHtml +=
      "<tr><td>User</td><td>Clt User</td><td>Session</td><td>IP addr</td><td>Computer</td>"
      "<td>Verb</td><td>URI</td><td>SqCur</td><td>SqFre</td><td>Busy</td><td>Rcvr</td>"
      "<td>Idle</td></tr>\n";
}

void AppendSessionRow(const CStr& sUserId, QmDirectOrReceiverSession& sess, int nIdle,
                      CStr& sHtml) {
  sHtml += "<tr>";
  AppendCell(sHtml, sUserId);
  AppendCell(sHtml, sess.ClientUser);
  AppendCell(sHtml, sess.SessionId);
  AppendCell(sHtml, sess.PeerAddress);
  AppendCell(sHtml, sess.ClientComputer);
  AppendCell(sHtml, sess.LastVerb);
  AppendCell(sHtml, sess.LastUri.Left(128));
  AppendCell(sHtml, sess.SeqCur);
  AppendCell(sHtml, sess.SeqFree);
  AppendCell(sHtml, sess.BusyCount.load(std::memory_order_relaxed));
  AppendCell(sHtml, sess.ReceiverRunning ? 1 : 0);
  AppendCell(sHtml, nIdle);
  sHtml += "</tr>\n";
}

// Judges one session under its `SessionLock`: true when it may be deleted,
// with its `BusyCount` at that moment.
bool JudgeSession(const CStr& sUserId, QmDirectOrReceiverSession& sess, Pass& pass,
                  int32_t& nBusy) {
  QzCritSecLock lock(sess.SessionLock, "QzCleanupDirectOrReceiverSessions-Judge");
  int nIdle = sess.LastActivity == 0 ? -1 : static_cast<int>(pass.tNow - sess.LastActivity);
  if (pass.bListSessions) AppendSessionRow(sUserId, sess, nIdle, pass.sHtml);
  QzFileServerSession* pFiles = sess.FileSession();
  QzFileSys* pFS = pFiles != nullptr ? pFiles->m_pFS : nullptr;
  int nWait = sess.SecondsToWait;
  if (sess.IsBrowserSession)
    nWait = 30;
  else if (pFS != nullptr && pFS->IsMonitoring())
    nWait = 180;
  bool bReady = nIdle >= 0 && nWait <= nIdle;
  nBusy = sess.BusyCount.load(std::memory_order_acquire);
  int nWorking = pFiles != nullptr ? pFiles->m_nWorking.load(std::memory_order_acquire) : 0;
  bool bSnapshot = pFiles != nullptr && pFiles->m_bSnapshotVerb;
  return nBusy < 2 && nWorking == 0 && !bSnapshot && bReady;
}

// Takes the session out of its user when nothing found it since it was
// judged, and updates its device. False when it stays.
bool TakeOutOfUser(QmDirectOrReceiverUser& user, const CStr& sSessionId,
                   QmDirectOrReceiverSession& sess, int32_t nBusy, Pass& pass) {
  QzCritSecLock lock(user.UserLock, "QzCleanupDirectOrReceiverSessions-Del");
  if (sess.BusyCount.load(std::memory_order_acquire) > nBusy) return false;
  CSessionPtr spInMap;
  if (!user.Sessions.Lookup(sSessionId, spInMap) ||
      static_cast<QmDirectOrReceiverSession*>(spInMap) != &sess)
    return false;
  user.Sessions.RemoveKey(sSessionId);
  user.SessionRoots.RemoveKey(sSessionId);
  // Only this pass reads `DeviceKey` now: the session is out of every map.
  const CStr sDeviceKey = sess.DeviceKey;
  QmDirectOrReceiverUser::CDeviceMap::CPair* pDevice = user.Devices.Lookup(sDeviceKey);
  if (pDevice == nullptr)
    TavWriteFsLogFmtA(pass.pCallbacks, 2, "Cannot Delete Device: %s", sDeviceKey.GetRawString());
  else if (pDevice->m_value < 2)
    user.Devices.RemoveKey(sDeviceKey);
  else
    pDevice->m_value--;
  return true;
}

void DeleteSession(QmDirectOrReceiverUser& user, const CStr& sSessionId,
                   QmDirectOrReceiverSession& sess, int32_t nBusy, Pass& pass) {
  TavWriteFsLogFmtA(pass.pCallbacks, 2, "Deleting Session: Inactive: %s",
                    sSessionId.GetRawString());
  QzServAccount acct;
  CStr sErr;
  if (!g_server.GetUser(user.UserId, acct, sErr))
    TavWriteFsLogFmtA(pass.pCallbacks, 2, "Cannot GetUser: %s", sErr.GetRawString());
  if (!TakeOutOfUser(user, sSessionId, sess, nBusy, pass)) return;
  pass.nDeleted++;
  // Frees the stored transactions now, whoever still holds the record.
  // A relay receiver that still holds it lowers its own unit of
  // `BusyCount` later, so the count survives the reset.
  QzCritSecLock lock(sess.SessionLock, "QzCleanupDirectOrReceiverSessions-Empty");
  int32_t nBusyNow = sess.BusyCount.load(std::memory_order_acquire);
  sess.Empty();
  sess.BusyCount.fetch_add(nBusyNow, std::memory_order_acq_rel);
}

void CleanupOneSession(QmDirectOrReceiverUser& user, const CStr& sSessionId, Pass& pass) {
  CSessionPtr sp = QzFindServerSession(user, sSessionId);
  if (!sp) return;
  pass.nSeen++;
  if (sp->SessionLock.IsLocked()) {
    pass.nLocked++;  // left for a later pass
    return;
  }
  int32_t nBusy = 0;
  if (JudgeSession(user.UserId, *sp, pass, nBusy))
    DeleteSession(user, sSessionId, *sp, nBusy, pass);
}

void CleanupOneUser(const CStr& sUserId, Pass& pass) {
  CUserPtr spUser = QzFindServerUser(sUserId);
  if (!spUser) return;
  std::vector<CStr> sessionIds;
  {
    QzCritSecLock lock(spUser->UserLock, "QzCleanupDirectOrReceiverSessions-2");
    for (__POSITION* pos = spUser->Sessions.GetStartPosition(); pos != nullptr;)
      sessionIds.push_back(spUser->Sessions.GetNextKey(pos));
    g_nDirRecvSessions.fetch_add(static_cast<int32_t>(sessionIds.size()),
                                 std::memory_order_relaxed);
    if (pass.bListDevices) AppendDeviceTable(*spUser, pass);
  }
  if (pass.bListSessions) AppendSessionHeader(pass.sHtml);
  for (const CStr& sSessionId : sessionIds) CleanupOneSession(*spUser, sSessionId, pass);
  if (pass.bListSessions) pass.sHtml += "</table><p>";
}

}  // namespace

bool QzCleanupDirectOrReceiverSessions(bool bListSessions, bool bListDevices,
                                       QzServerProgress* pProgress, CStr& sHtml) {
  Pass pass{bListSessions, bListDevices, pProgress, sHtml, CTime::GetCurrentTime().GetTime()};
  g_nDirRecvUsers = 0;
  g_nDirRecvSessions = 0;
  g_nDirRecvClients = 0;
  TAV::CTavArray<CStr> userIds;
  QzServerUserIds(userIds);
  g_nDirRecvUsers = static_cast<int32_t>(userIds.GetCount());
  for (size_t i = 0; i < userIds.GetCount(); i++) CleanupOneUser(userIds[i], pass);
  TavWriteFsLogFmtA(pProgress, 3, "Cleanup Sessions: users=%d sessions=%d deleted=%d locked=%d",
                    static_cast<int>(userIds.GetCount()), pass.nSeen, pass.nDeleted, pass.nLocked);
  return true;
}

void QzStopAllSessions(const CStr& sReason) {
  TAV::CTavArray<CStr> userIds;
  QzServerUserIds(userIds);
  for (size_t i = 0; i < userIds.GetCount(); i++) {
    CUserPtr spUser = QzFindServerUser(userIds[i]);
    if (!spUser) continue;
    TavWriteFsLogFmtA(&g_callback, 2, "Stop Sessions of User %s", userIds[i].GetRawString());
    QzCritSecLock lock(spUser->UserLock, "QzStopAllSessions");
    for (__POSITION* pos = spUser->Sessions.GetStartPosition(); pos != nullptr;) {
      CSessionPtr sp = spUser->Sessions.GetNextValue(pos);
      sp->StopAll(sReason);
    }
  }
}

void QzRemoveDirectServerSessions() {
  g_lf.WriteLogA("QzRemoveDirectServerSessions:\n");
  std::vector<CUserPtr> users;
  {
    QzCritSecLock lock(g_file_server_users_lock, "QzRemoveDirectServerSessions");
    for (__POSITION* pos = g_file_server_users.GetStartPosition(); pos != nullptr;)
      users.push_back(g_file_server_users.GetNextValue(pos));
    g_file_server_users.RemoveAll();
  }
  for (const CUserPtr& spUser : users) {
    std::vector<CSessionPtr> sessions;
    {
      QzCritSecLock lock(spUser->UserLock, "QzRemoveDirectServerSessions-User");
      for (__POSITION* pos = spUser->Sessions.GetStartPosition(); pos != nullptr;)
        sessions.push_back(spUser->Sessions.GetNextValue(pos));
      spUser->Sessions.RemoveAll();
    }
    for (const CSessionPtr& sp : sessions) {
      QzCritSecLock lock(sp->SessionLock, "QzRemoveDirectServerSessions-Session");
      sp->OwnerUser = nullptr;
    }
  }
}
