// qz-txn-entry-grants.cpp: the folder grants of a transaction's ticket key:
// the shared secret that a client of another user logs in with (looked up
// before the login, so that nothing stays behind for a key the mediator
// does not vouch for), the same user's own record, and the home view a
// session sees (rules: qz-txn-entry.h; the grants: qz-folder-grants.h; the
// home targets: qz-home-fs-server.h).
#include "fileserver/qz-folder-grants.h"
#include "fileserver/qz-home-fs-server.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/qz-txn-entry-internal.h"
#include "fileserver/qz-txn-entry.h"
#include "portable/http/tav-http-auth.h"

using CStr = TAV::CStringT<char>;

namespace {

// The user id that the request's login names, read without checking it:
// Digest's "username", or the part of "tavmd5" before its colon (the
// schemes that the entry accepts). Empty when there is no login.
CStr LoginUserId(const QzTxnCall& c) {
  const CStr sAuth = c.txn.GetInHeader("authorization");
  if (sAuth.IsEmpty()) return CStr();
  QzAuthMethodMap methods;
  enTavAuthMethod eChosen = TavAuth_None;
  TavTermErr err;
  CStr sErr;
  if (!TavHttpGetAuthMethod(sAuth, methods, true, eChosen, err, sErr)) return CStr();
  if (eChosen == TavAuth_Digest) return methods["digest"].GetParam("username");
  if (eChosen != TavAuth_TavMd5) return CStr();
  const CStr& sToken = methods["tavmd5"].m_sTokenA;
  const int nColon = sToken.Find(':');
  return nColon < 0 ? CStr() : sToken.Left(nColon);
}

void NoSecret(QzTxnCall& c, const CStr& sWhy) {
  c.secret.Empty();
  c.Log(2, "Folder grants of ticket " + c.sTicketKey + " not at hand, login refused: " + sWhy);
}

// The record of the key in the user's registry record, made now that the
// mediator vouched for the key (`fetched` holds its good answer), and
// filled from `fetched` unless another transaction filled it with a good
// answer meanwhile.
void KeepVouchedGrants(QzTxnCall& c, QmServerFolderGrants& fetched) {
  if (!c.spUser) c.spUser = QzFindOrCreateServerUser(c.sUser, c.pCallbacks);
  {
    QzCritSecLock lock(c.spUser->UserLock, "QzProcessOneQztpTxn-GrantsLookup");
    c.pGrants = &QzFindOrCreateFolderGrants(*c.spUser, c.sTicketKey);
  }
  QmServerFolderGrants& rec = *c.pGrants;
  QzCritSecLock lock(rec.Lock, "QzProcessOneQztpTxn-GrantsLock");
  if (rec.GrantsTime == 0 || !rec.GrantsValid) {
    rec.TicketKey = fetched.TicketKey;
    rec.SharedSecret = fetched.SharedSecret;
    rec.Grants.Copy(fetched.Grants);
    rec.GrantsValid = true;
    rec.HomeStuffed = false;
    rec.GrantsTime = fetched.GrantsTime;
  }
  c.secret = rec.SharedSecret;
}

}  // namespace

void QzTxnSharedSecret(QzTxnCall& c) {
  c.secret.Empty();
  if (LoginUserId(c) != c.sTicketKey) return;  // refused whatever the secret
  const CStr sVirtComp = c.txn.GetInHeader("virt-comp");
  bool bReply = false;
  TavTermErr errWhy;
  CStr sWhy;
  if (!c.spUser) c.spUser = QzFindServerUser(c.sUser);
  QmServerFolderGrants* pRec = nullptr;
  if (c.spUser) {
    QzCritSecLock lock(c.spUser->UserLock, "QzProcessOneQztpTxn-GrantsLookup");
    pRec = QzFindFolderGrants(*c.spUser, c.sTicketKey);
  }
  if (pRec != nullptr) {
    c.pGrants = pRec;
    if (!QzRefreshFolderGrants(*pRec, c.account, false, sVirtComp, c.sClientUser, c.sTicketKey,
                               c.pCallbacks, c.secret, bReply, errWhy, sWhy))
      NoSecret(c, sWhy);
    return;
  }
  if (!QzGrantFetchAllowed(c.txn.m_sClientIpA)) {
    NoSecret(c, "too many new tickets from " + c.txn.m_sClientIpA + ", the mediator is not asked");
    return;
  }
  // Fetched into a record of this transaction only: a key the mediator
  // refuses leaves nothing behind.
  QmServerFolderGrants fetched;
  if (!QzRefreshFolderGrants(fetched, c.account, false, sVirtComp, c.sClientUser, c.sTicketKey,
                             c.pCallbacks, c.secret, bReply, errWhy, sWhy)) {
    NoSecret(c, sWhy);
    return;
  }
  KeepVouchedGrants(c, fetched);
}

bool QzTxnRetryGrantsOnRefusal(QzTxnCall& c) {
  if (c.bGrantsRetried || c.pGrants == nullptr) return false;
  const int nStatus = c.txn.m_nRespStatus;
  if ((nStatus != 401 && nStatus != 403) || c.auth.m_nAuthAttempts != 2) return false;
  if (!QzGrantFetchAllowed(c.txn.m_sClientIpA)) return false;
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

bool QzTxnGrantsRecord(QzTxnCall& c) {
  if (!c.bSameUser) {
    // The login passed with the secret of the key's record, so it found one.
    if (c.pGrants != nullptr) return true;
    c.err = TavTErr_Failure;
    return c.ErrorReply(500, "No folder grants for ticket " + c.sTicketKey);
  }
  {
    QzCritSecLock lock(c.spUser->UserLock, "QzProcessOneQztpTxn-GrantsLookup");
    c.pGrants = &QzFindOrCreateFolderGrants(*c.spUser, c.sTicketKey);
  }
  TavUserIdPasswd none;  // the same user signs in with the account's password
  bool bReply = false;
  if (QzRefreshFolderGrants(*c.pGrants, c.account, true, c.txn.GetInHeader("virt-comp"),
                            c.sClientUser, c.sTicketKey, c.pCallbacks, none, bReply, c.err, c.sErr))
    return true;
  if (bReply) return c.ErrorReply(500, c.sErr);
  c.bResult = false;
  return false;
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
