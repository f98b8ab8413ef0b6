// qz-txn-entry-grants.cpp: the folder grants of a transaction's ticket key,
// the shared-secret login of a client of another user, and the home view a
// session sees (rules: qz-txn-entry.h; the grants: qz-folder-grants.h; the
// home targets: qz-home-fs-server.h).
#include "fileserver/qz-folder-grants.h"
#include "fileserver/qz-home-fs-server.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-txn-entry-internal.h"
#include "fileserver/qz-txn-entry.h"

using CStr = TAV::CStringT<char>;

bool QzTxnFetchGrants(QzTxnCall& c) {
  {
    QzCritSecLock lock(c.spUser->UserLock, "QzProcessOneQztpTxn-GrantsLookup");
    c.pGrants = &QzFindOrCreateFolderGrants(*c.spUser, c.sTicketKey);
  }
  bool bReply = false;
  if (QzRefreshFolderGrants(*c.pGrants, c.account, c.bSameUser, c.txn.GetInHeader("virt-comp"),
                            c.sClientUser, c.sTicketKey, c.pCallbacks, c.secret, bReply, c.err,
                            c.sErr))
    return true;
  if (bReply) return c.ErrorReply(500, c.sErr);
  c.bResult = false;
  return false;
}

bool QzTxnRetryGrantsOnRefusal(QzTxnCall& c) {
  if (c.bGrantsRetried) return false;
  const int nStatus = c.txn.m_nRespStatus;
  if ((nStatus != 401 && nStatus != 403) || c.auth.m_nAuthAttempts != 2) return false;
  CStr sLog;
  sLog.Format(
      "Retry GetServerSharedFolders on Negative reply for User: %s OutStatusCode=%d "
      "AuthAttempts=%d",
      c.secret.UserId.GetRawString(), nStatus, c.auth.m_nAuthAttempts);
  c.Log(2, sLog);
  {
    QzCritSecLock lock(c.pGrants->Lock, "QzProcessOneQztpTxn-GrantsLock");
    c.pGrants->GrantsTime = 0;
  }
  c.bGrantsRetried = true;
  c.bRetryGrants = true;
  return true;
}

bool QzTxnStuffHome(QzTxnCall& c) {
  QmServerFolderGrants& rec = *c.pGrants;
  QzCritSecLock lock(rec.Lock, "QzProcessOneQztpTxn-QzStuffHomeFsForServerTop");
  if (rec.HomeStuffed) return true;
  if (!g_server.OfficialComputed.load()) g_server.ComputeOfficial();
  CStr sWhy;
  if (QzStuffHomeFsForServerTop(c.account, g_server.OfficialStorage.load(), false, &rec,
                                c.pCallbacks, c.err, sWhy)) {
    rec.HomeStuffed = true;
    return true;
  }
  // A failed build leaves a partial list: the next transaction builds again.
  rec.HomeStuffed = false;
  lock.Unlock("SendRespError-11");
  return c.ErrorReply(500, "Cannot Stuff Home FS for Server Top Listing: " + sWhy,
                      "SendRespError-11");
}

bool QzTxnGetHomeView(QzTxnCall& c, QzTxnHomeView& view) {
  QmServerFolderGrants& rec = *c.pGrants;
  QzCritSecLock lock(rec.Lock, "QzProcessOneQztpTxn-CreateHomeFS");
  view.bServerTop = rec.ServerTopMode;
  view.bDirect = rec.DirectTranslation;
  view.targets.Copy(rec.Targets);
  return true;
}
