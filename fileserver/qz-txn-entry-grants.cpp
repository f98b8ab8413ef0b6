// qz-txn-entry-grants.cpp: the folder grants of a transaction's ticket key,
// the shared-secret login of a client of another user, and the home view a
// session of the server user sees (rules: qz-txn-entry.h).
//
// The grants of other users come from the mediator; until the server can
// fetch them, a client of another user is refused here, and a session sees
// the home view of the server user's own account: its home folder, or the
// whole server for an administrator without one.
#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-txn-entry-internal.h"
#include "fileserver/qz-txn-entry.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

bool QzTxnFetchGrants(QzTxnCall& c) {
  {
    QzCritSecLock lock(c.spUser->UserLock, "QzProcessOneQztpTxn-GrantsLookup");
    c.pGrants = &QzFindOrCreateFolderGrants(*c.spUser, c.sTicketKey);
  }
  if (c.bSameUser) return true;
  c.err = TavTErr_Refused;
  return c.ErrorReply(
      500, "Folder grants of other users are not available on this server: " + c.sClientUser);
}

bool QzTxnAuthenticateSharedSecret(QzTxnCall& c) {
  c.err = TavTErr_Refused;
  return c.ErrorReply(500, "No shared secret for user " + c.sClientUser, "SendRespError-5");
}

bool QzTxnGetHomeView(QzTxnCall& c, QzTxnHomeView& view) {
  const QzServAccount& acct = c.account;
  if (acct.HomeFolder.IsEmpty()) {
    if (acct.IsAdmin) {
      view.bServerTop = true;
      return true;
    }
    c.err = TavTErr_Failure;
    return c.ErrorReply(
        500,
        "Cannot Stuff Home FS for Server Top Listing: Limited (Home) user cannot connect "
        "to Server Root Folder: " +
            acct.UserID,
        "SendRespError-11");
  }
  QzHomeConnTarget target;
  target.FolderName = QzGetFileNameOfIntFilePathA(acct.HomeFolder);
  target.DisplayName = target.FolderName;
  target.TargetUrl = acct.HomeFolder;
  QzNormalizeConnTargetUrl(target.TargetUrl);
  target.ReadOnly = acct.ReadOnly ? 1 : 0;
  target.QuotaStorageKey = acct.UserID + "/" + acct.ComputerId + "/" + target.FolderName;
  target.QuotaBytes = acct.DiskQuota > 0 ? acct.DiskQuota : 0;
  view.targets.Add(target);
  return true;
}
