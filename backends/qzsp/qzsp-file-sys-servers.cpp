// qzsp-file-sys-servers.cpp: the account's computers as the mediator lists
// them ("disco"), their one-line description, and the one-time-password
// step of signing in (with the code asked through the UI layer's hook, or
// handed over by the caller in two steps).
#include "filesys/qz-account-info.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-client.h"
#include "portable/mail/tav-email-addr.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"
#include "qztp/qm-comp-records.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qz-mediator-conn.h"

using CStr = QzspFileSys::CStr;

// Asks the mediator for an account's computers and signs the account in with a one-time password.
// ListServers resets the object, fetches the list and turns its records into ready connections.
// Signing in goes through TavQzAccountGetOTP, either in a loop that asks the user through the hook
// below or in a start and a complete step driven by the caller. The hook is null until other code
// sets it, and without it GetCredentialsFromUser gives up with an error as soon as a code is
// needed.
QzAskOtpCodeFn g_pQzAskOtpCode = nullptr;

// Builds state, origin and status in that order. The sharer's e-mail address wins over the user
// ID, and the address pairs are shown only if both are empty. A checked-in computer shared by user
// "u7" with status "busy" gives "[LIVE] shared by u7: busy".
CStr QzComputerEntryDescr(const QmCompServerEntry& entry) {
  CStr sMain;
  if (!entry.m_sFrEmailA.IsEmpty()) {
    sMain = "shared by " + entry.m_sFrEmailA;
  } else if (!entry.m_sFrUserIdA.IsEmpty()) {
    sMain = "shared by " + entry.m_sFrUserIdA;
  } else {
    sMain.Format("%s:%d[%s:%d] %s", entry.m_sAddr1A.GetRawString(), entry.m_nPort1,
                 entry.m_sAddr2A.GetRawString(), entry.m_nPort2, entry.m_sAddrNoteA.GetRawString());
  }
  CStr s = entry.m_bHasCheckedIn
               ? CStr("[LIVE] ")
               : "[dead since " + CTimeToStrGeneralA(entry.m_tLastSeen, "%Y-%m-%d %H:%M:%S", true) +
                     "] ";
  s += sMain;
  if (!entry.m_sStatusA.IsEmpty()) s += ": " + entry.m_sStatusA;
  return s;
}

// --- the computer list -------------------------------------------------------

namespace {

// The connection of one listed computer: a copy of the listing's own with
// the record's name and facts.
QzConnectInfo ListedComputer(const QzConnectInfo& conn, const QmCompServerEntry& entry,
                             const CStr& sProductWord) {
  // Starting from a full copy keeps the listing's credentials and options, so the entry can be
  // connected to without asking again.
  QzConnectInfo c = conn;
  // For computer "pc1", user "u7" and product word "zemo" the prefix is followed by "pc1.u7.zemo".
  // ReadTargetHost relies on that last part to tell such a name from a direct host.
  c.m_sUrlA = QzGetPrefixOfUrlA(conn.m_sUrlA) + entry.m_sCompIdA + "." + entry.m_sUserIdA + "." +
              sProductWord;
  c.m_sCommentA = QzComputerEntryDescr(entry);
  c.m_sDisplayNameA = entry.m_sCompIdA;
  QzConnectInfo::QzFsNonPersistent& np = c.m_nonper;
  np.m_bHasCheckedIn = entry.m_bHasCheckedIn;
  np.m_bDirectOnlyServer = entry.m_bDirectOnlyServer;
  np.m_bReadOnly = entry.m_bReadOnly;
  np.m_sFrUserIdA = entry.m_sFrUserIdA;
  np.m_sFrEmailA = entry.m_sFrEmailA;
  np.m_tLastSeen = entry.m_tLastSeen;
  np.m_nRdcPort = entry.m_nRdcPort;
  np.m_nVncPort = entry.m_nVncPort;
  np.m_nWebPort = entry.m_nWebPort;
  return c;
}

}  // namespace

// Returns true for an ID that is no e-mail address and leaves it untouched; the findings of that
// test go to throwaway variables so that err and sErr stay as they were. The ID is overwritten
// only after a successful translation.
bool QzspFileSys::TranslateIfEmail(CStr& sUserId, TavTermErr& err, CStr& sErr) {
  int nPos = -1;
  TavTermErr errMail;
  CStr sMail;
  if (!TavIsGoodEmailAddr(sUserId, false, nPos, errMail, sMail)) return true;
  CStr sTranslated;
  if (!TavQzAccountTranslateEmail(m_product, sUserId, sTranslated, err, sErr)) {
    sErr = "Translating EMail: " + sErr;
    return false;
  }
  sUserId = sTranslated;
  return true;
}

bool QzspFileSys::ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                              ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  // Ends any earlier connection first, while m_Coords still describes it.
  InitFS(false);
  m_Coords = coords;
  SetCallbacks(pCallbacks);
  // A reference into m_Coords, so the translated user ID and the names from the reply are kept in
  // this object and not in the caller's coords.
  QzConnectInfo& conn = m_Coords.conn;
  if (!TranslateIfEmail(conn.m_sUserIdA, err, sErr)) return false;
  TavHttpConnectoid target;
  m_product.GetClientMediatorConn(target, "disco", conn.m_sUserIdA, conn.GetPwd(),
                                  conn.m_bUseProxy);
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "GET", conn.m_sUserIdA, g_QzAcct_conn.CompId);
  if (conn.m_nonper.m_bListAll) txn.m_reqHeaders.SetOutHeader("list-all", "1");
  if (!DoTavHttpTxnAndCloseWithRetry(txn, target, 5, 3, pCallbacks, err, sErr)) {
    QzAddTavErrCodeReason(txn, err, sErr);
    CStr sReason = txn.GetRecvHeader("reason");
    sReason.MakeLower();
    // The reason was lowered to match this lower-case text. Such a refusal gets its own code, so
    // the caller can start the one-time-password step instead of reporting a plain refusal.
    if (err == TavTErr_Refused && sReason.Find("but client cannot request it") >= 0)
      err = kQzErrNeedsCustomGuiAuth;
    return false;
  }
  // Checked before any header or body of the reply is used.
  if (!QzCheckMediatorTag(m_product, txn, sErr)) return false;
  conn.m_sUserEmailA = txn.GetRecvHeader("user-email");
  conn.m_sDisplayNameA = txn.GetRecvHeader("user-name");
  CStr sBody = txn.m_sRecvBodyStrA;
  TavStrStream stream(sBody);
  if (!stream.Open(true, err, sErr)) return false;
  while (!stream.IsEof()) {
    QmCompServerEntry entry;
    if (!entry.GetTic(stream, err, sErr)) return false;
    // Computers that are not checked in are left out unless the caller asked for all. Entries are
    // built from the caller's coords.conn, and those added before a bad record stay in the list.
    if (entry.m_bHasCheckedIn || conn.m_nonper.m_bListAll)
      servers.AddTail(ListedComputer(coords.conn, entry, m_product.m_sProductWordA));
  }
  return true;
}

// --- the one-time password ---------------------------------------------------

namespace {

QzAccountInfo AccountOf(const QzConnectInfo& conn) {
  QzAccountInfo acct;
  acct.UserId = conn.m_sUserIdA;
  acct.SetPwd(conn.GetPwd());
  acct.CompId = g_QzAcct_conn.CompId;
  return acct;
}

}  // namespace

bool QzspFileSys::GetCredentialsFromUser(QzConnectInfo& conn, long nParentWindow, ICopyCallbacks*,
                                         TavTermErr& err, CStr& sErr) {
  CStr sCode;
  // The first round sends an empty code. Only the error that asks for a code, together with a
  // prompt, leads to the dialog and another round; success, any other error, a missing hook or a
  // cancel ends the loop. The account is rebuilt from conn each time, so a failed round leaves
  // nothing behind in it.
  for (;;) {
    QzAccountInfo acct = AccountOf(conn);
    CStr sDetails, sPrompt;
    if (TavQzAccountGetOTP(m_product, acct, sCode, true, sDetails, sPrompt, err, sErr)) {
      conn.m_sUserIdA = acct.UserId;
      conn.m_sUserEmailA = acct.UserEmail;
      conn.m_sDisplayNameA = acct.DisplayName;
      g_lf.WriteDateLogFmtA(
          "QzspFileSys::GetCredentialsFromUser: UserID=%s UserEmail=%s "
          "UserName=%s\n",
          acct.UserId.GetRawString(), acct.UserEmail.GetRawString(),
          acct.DisplayName.GetRawString());
      return true;
    }
    if (err != kQzErrNeedsCustomGuiAuth || sPrompt.IsEmpty()) return false;
    if (g_pQzAskOtpCode == nullptr) {
      sErr = "the mediator asks for a one-time password (" + sPrompt +
             ") and there is no dialog to ask for it: " + sErr;
      return false;
    }
    // Clears the refused code so that the dialog does not start with it.
    sCode.Empty();
    if (!g_pQzAskOtpCode(nParentWindow, sPrompt, m_product.m_bOwnLook, sCode)) {
      sErr = "Canceled by User: " + sErr;
      return false;
    }
  }
}

// Success and failure are turned round here: the call with an empty code is meant to be refused
// with a prompt, and that refusal returns true with err still set to kQzErrNeedsCustomGuiAuth.
bool QzspFileSys::StartTwoFactorAuth(const QzConnectInfo& conn, const CStr&, CStr& sPrompt,
                                     CStr& sDetails, ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  sPrompt.Empty();
  sDetails.Empty();
  QzAccountInfo acct = AccountOf(conn);
  if (TavQzAccountGetOTP(m_product, acct, CStr(), true, sDetails, sPrompt, err, sErr)) {
    // A false result needs an error code, and a sign-in that went through may have left none.
    if (err == TavTErr_None) err = kQzErrLocal;
    sErr = "2FA code not sent: already authenticated";
    return false;
  }
  return err == kQzErrNeedsCustomGuiAuth;
}

bool QzspFileSys::CompleteTwoFactorAuth(const QzConnectInfo& conn, const CStr&, const CStr& sCode,
                                        ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  // An empty code is what StartTwoFactorAuth sends to get a prompt, so letting it through would
  // begin the exchange anew instead of finishing it.
  if (sCode.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "empty authorization code";
    return false;
  }
  QzAccountInfo acct = AccountOf(conn);
  CStr sDetails, sPrompt;
  return TavQzAccountGetOTP(m_product, acct, sCode, true, sDetails, sPrompt, err, sErr);
}
