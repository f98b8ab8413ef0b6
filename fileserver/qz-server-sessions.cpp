// qz-server-sessions.cpp: the registry's tables and the rules by which
// users, sessions, devices, session roots and grant cache entries are found
// and created (lock order: qz-server-sessions.h).
#include "fileserver/qz-server-sessions.h"

#include <atomic>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-server-bounds.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

QzServerUserRegistry g_file_server_users;
QzAutoCriticalSection g_file_server_users_lock("g_file_server_users_lock");

namespace {

void DeleteFileSession(QzFileServerSession* p) { delete p; }
void EmptyFileSession(QzFileServerSession* p) { p->Empty(); }
void StopFileSession(QzFileServerSession* p, const CStr& sReason) { p->StopAll(sReason); }

const QmFileSessionOps kFileSessionOps = {DeleteFileSession, EmptyFileSession, StopFileSession};

// The order in which transactions find sessions: the oldest idle session
// is the one found longest ago.
std::atomic<int64_t> s_nFindTick{0};

int64_t NextFindTick() { return s_nFindTick.fetch_add(1, std::memory_order_relaxed) + 1; }

// Idle: nothing holds or runs on it and it has no file open, so removing
// it loses the client nothing it could not get back with a new "Connect".
// Read under `UserLock` from counts that are changed atomically.
bool IsIdle(QmDirectOrReceiverSession& sess) {
  if (sess.BusyCount.load(std::memory_order_acquire) != 0) return false;
  QzFileServerSession* pFiles = sess.FileSession();
  return pFiles == nullptr ||
         (pFiles->m_nWorking.load(std::memory_order_acquire) == 0 && pFiles->OpenFiles() == 0);
}

// Takes the user's oldest idle session out of its maps and lowers its
// device's count, as the session upkeep deletes one; null when none is
// idle. REQUIRES: `UserLock` held. The caller empties the record after
// releasing it.
CRefCountingPtr<QmDirectOrReceiverSession> TakeOutOldestIdle(QmDirectOrReceiverUser& user) {
  CRefCountingPtr<QmDirectOrReceiverSession> spOldest;
  for (__POSITION* pos = user.Sessions.GetStartPosition(); pos != nullptr;) {
    CRefCountingPtr<QmDirectOrReceiverSession> sp = user.Sessions.GetNextValue(pos);
    if (!sp) continue;  // the maps hold no null, but the optimiser cannot know
    if (IsIdle(*sp) && (!spOldest || sp->LastFoundTick < spOldest->LastFoundTick)) spOldest = sp;
  }
  if (!spOldest) return spOldest;
  spOldest->ReleaseSessionCharge();
  user.Sessions.RemoveKey(spOldest->SessionId);
  user.SessionRoots.RemoveKey(spOldest->SessionId);
  // Only this thread reads `DeviceKey` now: the session is in no map and
  // nothing holds it.
  QmDirectOrReceiverUser::CDeviceMap::CPair* pDevice = user.Devices.Lookup(spOldest->DeviceKey);
  if (pDevice != nullptr && pDevice->m_value < 2)
    user.Devices.RemoveKey(spOldest->DeviceKey);
  else if (pDevice != nullptr)
    pDevice->m_value--;
  return spOldest;
}

// A new session of `user` under `UserLock`: room made when a bound is
// reached (`spEvicted` receives the session that went), the record made,
// charged and inserted. Null when refused; `bPastBound` when made all the
// same (`bMayRefuse` false). `err` and `sErr` name the bound in both cases.
CRefCountingPtr<QmDirectOrReceiverSession> InsertNewSession(
    QmDirectOrReceiverUser& user, const CStr& sSessionId, bool bMayRefuse,
    CRefCountingPtr<QmDirectOrReceiverSession>& spEvicted, bool& bPastBound, TavTermErr& err,
    CStr& sErr) {
  TavTermErr errBound;
  CStr sBound;
  if (!QzRoomForOne(QzBoundKind::kSessions, user.Usage, errBound, sBound)) {
    spEvicted = TakeOutOldestIdle(user);
    if (!spEvicted) {
      err = errBound;
      sErr = sBound;
      if (bMayRefuse) return nullptr;
      bPastBound = true;
    }
  }
  CRefCountingPtr<QmDirectOrReceiverSession> sp = QzNewServerSessionRecord();
  sp->SessionId = sSessionId;
  sp->UserUsage = user.Usage;
  sp->FileSession()->m_spUserUsage = user.Usage;
  sp->ChargeSession();
  user.Sessions.SetAt(sSessionId, sp);
  return sp;
}

// Empties a session taken out of its user: its file system, stored
// transactions and charges go now.
void EmptyEvicted(QmDirectOrReceiverSession& sess, ICopyCallbacks* pCallbacks) {
  TavWriteFsLogFmtA(pCallbacks, 2, "Session Evicted for a New One: %s",
                    sess.SessionId.GetRawString());
  QzCritSecLock lock(sess.SessionLock, "QzFindOrCreateServerSession-Evict");
  sess.Empty();
}

CRefCountingPtr<QmDirectOrReceiverSession> FindOrCreate(QmDirectOrReceiverUser& user,
                                                        const CStr& sSessionId, bool& bCreated,
                                                        bool bMayRefuse, ICopyCallbacks* pCallbacks,
                                                        TavTermErr& err, CStr& sErr) {
  CRefCountingPtr<QmDirectOrReceiverSession> sp, spEvicted;
  bCreated = false;
  bool bPastBound = false;
  {
    QzCritSecLock lock(user.UserLock, "QzFindOrCreateServerSession");
    if (!user.Sessions.Lookup(sSessionId, sp)) {
      // Made under the lock, so that two connections bringing the same new
      // id end with one record.
      sp = InsertNewSession(user, sSessionId, bMayRefuse, spEvicted, bPastBound, err, sErr);
      if (!sp) return sp;
      bCreated = true;
    }
    sp->LastFoundTick = NextFindTick();
    sp->BusyCount.fetch_add(1, std::memory_order_acq_rel);
  }
  if (spEvicted) EmptyEvicted(*spEvicted, pCallbacks);
  if (bPastBound)
    TavWriteFsLogFmtA(pCallbacks, 1, "Session %s made past a bound: %s", sSessionId.GetRawString(),
                      sErr.GetRawString());
  if (bCreated) TavWriteFsLogFmtA(pCallbacks, 2, "New Session: %s", sSessionId.GetRawString());
  return sp;
}

}  // namespace

CRefCountingPtr<QmDirectOrReceiverUser> QzFindOrCreateServerUser(const CStr& sUserId,
                                                                 ICopyCallbacks* pCallbacks) {
  CRefCountingPtr<QmDirectOrReceiverUser> spUser;
  bool bCreated = false;
  {
    QzCritSecLock lock(g_file_server_users_lock, "QzFindOrCreateServerUser");
    CRefCountingPtr<QmDirectOrReceiverUser>& spEntry = g_file_server_users[sUserId];
    if (!spEntry) {
      spEntry = new QmDirectOrReceiverUser;
      bCreated = true;
    }
    spUser = spEntry;
  }
  if (bCreated) {
    TavWriteFsLogFmtA(pCallbacks, 2, "New User Tuple: %s", sUserId.GetRawString());
    QzCritSecLock lock(spUser->UserLock, "QzFindOrCreateServerUser-SetId");
    spUser->UserId = sUserId;
  }
  return spUser;
}

CRefCountingPtr<QmDirectOrReceiverUser> QzFindServerUser(const CStr& sUserId) {
  CRefCountingPtr<QmDirectOrReceiverUser> spUser;
  QzCritSecLock lock(g_file_server_users_lock, "QzFindServerUser");
  g_file_server_users.Lookup(sUserId, spUser);
  return spUser;
}

void QzServerUserIds(TAV::CTavArray<CStr>& ids) {
  ids.RemoveAll();
  QzCritSecLock lock(g_file_server_users_lock, "QzServerUserIds");
  for (__POSITION* pos = g_file_server_users.GetStartPosition(); pos != nullptr;)
    ids.Add(g_file_server_users.GetNextKey(pos));
}

CRefCountingPtr<QmDirectOrReceiverSession> QzNewServerSessionRecord() {
  CRefCountingPtr<QmDirectOrReceiverSession> sp(new QmDirectOrReceiverSession);
  sp->AttachFileSession(new QzFileServerSession, &kFileSessionOps);
  sp->ServerUsage = &QzServerUsage();
  return sp;
}

CRefCountingPtr<QmDirectOrReceiverSession> QzFindOrCreateServerSession(
    QmDirectOrReceiverUser& user, const CStr& sSessionId, bool& bCreated,
    ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  return FindOrCreate(user, sSessionId, bCreated, true, pCallbacks, err, sErr);
}

CRefCountingPtr<QmDirectOrReceiverSession> QzFindOrCreateServerSession(QmDirectOrReceiverUser& user,
                                                                       const CStr& sSessionId,
                                                                       bool& bCreated,
                                                                       ICopyCallbacks* pCallbacks) {
  TavTermErr err;
  CStr sErr;
  return FindOrCreate(user, sSessionId, bCreated, false, pCallbacks, err, sErr);
}

CRefCountingPtr<QmDirectOrReceiverSession> QzFindServerSession(QmDirectOrReceiverUser& user,
                                                               const CStr& sSessionId) {
  CRefCountingPtr<QmDirectOrReceiverSession> sp;
  QzCritSecLock lock(user.UserLock, "QzFindServerSession");
  user.Sessions.Lookup(sSessionId, sp);
  return sp;
}

void QzCountSessionDevice(QmDirectOrReceiverUser& user, const CStr& sDeviceKey,
                          ICopyCallbacks* pCallbacks) {
  bool bExisting = false;
  {
    QzCritSecLock lock(user.UserLock, "QzCountSessionDevice");
    QmDirectOrReceiverUser::CDeviceMap::CPair* pPair = user.Devices.Lookup(sDeviceKey);
    bExisting = pPair != nullptr;
    if (bExisting)
      pPair->m_value++;
    else
      user.Devices.SetAt(sDeviceKey, 1);
  }
  TavWriteFsLogFmtA(pCallbacks, 2, "%s%s",
                    bExisting ? "Existing Device: " : "New Device: ", sDeviceKey.GetRawString());
}

void QzSetSessionRoot(QmDirectOrReceiverUser& user, const CStr& sSessionId, const CStr& sRootUrl) {
  QzCritSecLock lock(user.UserLock, "QzSetSessionRoot");
  user.SessionRoots.SetAt(sSessionId, sRootUrl);
}

bool QzGetSessionRoot(QmDirectOrReceiverUser& user, const CStr& sSessionId, CStr& sRootUrl) {
  sRootUrl.Empty();
  QzCritSecLock lock(user.UserLock, "QzGetSessionRoot");
  return user.SessionRoots.Lookup(sSessionId, sRootUrl);
}

QmServerFolderGrants& QzFindOrCreateFolderGrants(QmDirectOrReceiverUser& user,
                                                 const CStr& sTicketKey) {
  QzCritSecLock lock(user.UserLock, "QzFindOrCreateFolderGrants");
  QmDirectOrReceiverUser::CGrantsMap::CPair* pPair = user.FolderGrants.Lookup(sTicketKey);
  if (pPair != nullptr) return pPair->m_value;
  QmServerFolderGrants& grants = user.FolderGrants[sTicketKey];
  // Nobody else sees the new entry before the lock is released.
  grants.TicketKey = sTicketKey;
  return grants;
}

QmServerFolderGrants* QzFindFolderGrants(QmDirectOrReceiverUser& user, const CStr& sTicketKey) {
  QzCritSecLock lock(user.UserLock, "QzFindFolderGrants");
  QmDirectOrReceiverUser::CGrantsMap::CPair* pPair = user.FolderGrants.Lookup(sTicketKey);
  return pPair != nullptr ? &pPair->m_value : nullptr;
}
