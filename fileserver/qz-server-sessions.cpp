// qz-server-sessions.cpp: the registry's tables and the rules by which
// users, sessions, devices, session roots and grant cache entries are found
// and created (lock order: qz-server-sessions.h).
#include "fileserver/qz-server-sessions.h"

#include "fileserver/qz-file-server-session.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

QzServerUserRegistry g_file_server_users;
QzAutoCriticalSection g_file_server_users_lock("g_file_server_users_lock");

namespace {

void DeleteFileSession(QzFileServerSession* p) { delete p; }
void EmptyFileSession(QzFileServerSession* p) { p->Empty(); }
void StopFileSession(QzFileServerSession* p, const CStr& sReason) { p->StopAll(sReason); }

const QmFileSessionOps kFileSessionOps = {DeleteFileSession, EmptyFileSession, StopFileSession};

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
  return sp;
}

CRefCountingPtr<QmDirectOrReceiverSession> QzFindOrCreateServerSession(QmDirectOrReceiverUser& user,
                                                                       const CStr& sSessionId,
                                                                       bool& bCreated,
                                                                       ICopyCallbacks* pCallbacks) {
  CRefCountingPtr<QmDirectOrReceiverSession> sp;
  bCreated = false;
  {
    QzCritSecLock lock(user.UserLock, "QzFindOrCreateServerSession");
    if (!user.Sessions.Lookup(sSessionId, sp)) {
      // Made under the lock, so that two connections bringing the same new
      // id end with one record.
      sp = QzNewServerSessionRecord();
      sp->SessionId = sSessionId;
      user.Sessions.SetAt(sSessionId, sp);
      bCreated = true;
    }
    sp->BusyCount.fetch_add(1, std::memory_order_acq_rel);
  }
  if (bCreated) TavWriteFsLogFmtA(pCallbacks, 2, "New Session: %s", sSessionId.GetRawString());
  return sp;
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
