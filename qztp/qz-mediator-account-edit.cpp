// qz-mediator-account-edit.cpp: the operations that change an account at
// the mediator: creation (with the bootstrap credentials), update of its
// password, name and e-mail, and deletion.
#include <cstdint>

#include "portable/core/tav-string-util.h"
#include "portable/http/tav-http-client.h"
#include "portable/sys/tav-log.h"
#include "qztp/qz-ids.h"
#include "qztp/qz-mediator-account-internal.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qz-mediator-conn.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

constexpr char kShortPassword[] = "Password cannot be shorter than 6 characters";

const char* Z(const CStr& s) { return static_cast<const char*>(s); }

bool Refuse(const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// The checks of creation that need no request, in their order.
bool CheckNewAccount(const QzAccountInfo& acct, const CStr& sUserId, TavTermErr& err, CStr& sErr) {
  if (acct.UserEmail.GetLength() >= kQzMaxEmailLen)
    return Refuse("Email is too long: " + acct.UserEmail, err, sErr);
  if (acct.DisplayName.GetLength() >= kQzMaxNameLen)
    return Refuse("Name is too long: " + acct.DisplayName, err, sErr);
  if (sUserId.GetLength() >= kQzMaxUserIdLen)
    return Refuse("UserId is too long: " + sUserId, err, sErr);
  return true;
}

}  // namespace

bool TavQzAccountCreate(const QztpProduct& product, QzAccountInfo& acct, const CStr& sLang,
                        const CStr& sAffId, TavTermErr& err, CStr& sErr) {
  const CStr sPassword = acct.GetPwd();
  if (sPassword.GetLength() < kQzMinPasswordLen) {
    sErr = kShortPassword;  // the kind is left as it was
    return false;
  }
  CStr sUserId = acct.UserEmail;
  QzNormalizeUserIdA(sUserId);
  if (!CheckNewAccount(acct, sUserId, err, sErr)) return false;
  TavHttpTxn txn;
  CTavHttpHeaders& h = txn.m_reqHeaders;
  h.SetOutHeader("pass-hash", QzMediatorPassHash(product, sUserId, sPassword));
  h.SetOutHeader("name", acct.DisplayName);
  h.SetOutHeader("email", acct.UserEmail);
  h.SetOutHeader("lang", sLang);
  h.SetOutHeader("affid", sAffId);
  if (acct.CompId.IsEmpty())
    return Refuse("QzCompId of creating Device cannot be empty", err, sErr);
  QzAddQztpHeaders(txn, "CREATE", sUserId, acct.CompId);
  g_lf.WriteDateLogFmtA(
      "TavQzAccountCreate: UserId=%s UserEmail=%s QzCompid=%s UserName=%s UserEmail=%s Lang=%s "
      "Affid=%s\n",
      Z(sUserId), Z(acct.UserEmail), Z(acct.CompId), Z(acct.DisplayName), Z(acct.UserEmail),
      Z(sLang), Z(sAffId));
  CStr sBootUser, sBootPassword;
  QzGetBootstrapCredentials(sBootUser, sBootPassword);
  if (!QzMedAcctSend(product, "new-acct", sBootUser, sBootPassword, txn, err, sErr)) {
    g_lf.WriteDateLogFmtA("TavQzAccountCreate: sErr=%s\n", Z(sErr));
    return false;
  }
  if (!QzMedAcctCheckTag(product, txn, err, sErr)) return false;
  acct.UserId = txn.GetRecvHeader("userid");
  uint32_t nCreated = 0;
  if (!QzParseUInt32(txn, "acctcreated", true, nCreated, err, sErr)) return false;
  acct.AcctCreated = CTime(static_cast<int64_t>(nCreated));
  g_lf.WriteDateLogFmtA("TavQzAccountCreate: ret OK: UserId=%s\n", Z(acct.UserId));
  return true;
}

bool TavQzAccountUpdate(const QztpProduct& product, const QzAccountInfo& acct,
                        const CStrW& sNewPassword, const CStrW& sNewName, const CStrW& sNewEmail,
                        TavTermErr& err, CStr& sErr) {
  if (sNewPassword.GetLength() < kQzMinPasswordLen) {
    sErr = kShortPassword;  // the kind is left as it was
    return false;
  }
  const CStr sName = GfUnicodeToUtf8(sNewName);
  const CStr sEmail = GfUnicodeToUtf8(sNewEmail);
  g_lf.WriteDateLogFmtA("TavQzAccountUpdate: user-id-key=%s new-name=%s new-email=%s\n",
                        Z(acct.UserId), Z(sName), Z(sEmail));
  TavHttpTxn txn;
  CTavHttpHeaders& h = txn.m_reqHeaders;
  h.SetOutHeader("pass-hash",
                 QzMediatorPassHash(product, acct.UserId, GfUnicodeToUtf8(sNewPassword)));
  h.SetOutHeader("name", sName);
  h.SetOutHeader("email", sEmail);
  QzAddQztpHeaders(txn, "UPDATE", acct.UserId, acct.CompId);
  if (!QzMedAcctSend(product, "update-acct", acct.UserId, acct.GetPwd(), txn, err, sErr)) {
    g_lf.WriteDateLogFmtA("TavQzAccountUpdate: sErr=%s\n", Z(sErr));
    return false;
  }
  g_lf.WriteDateLogA("TavQzAccountUpdate: ret OK\n");
  return true;
}

bool TavQzAccountDelete(const QztpProduct& product, const QzAccountInfo& acct, TavTermErr& err,
                        CStr& sErr) {
  g_lf.WriteDateLogFmtA("TavQzAccountDelete: sUser=%s\n", Z(acct.UserId));
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "DELETE", acct.UserId, acct.CompId);
  if (!QzMedAcctSend(product, "delete-acct", acct.UserId, acct.GetPwd(), txn, err, sErr)) {
    g_lf.WriteDateLogFmtA("TavQzAccountDelete: sErr=%s\n", Z(sErr));
    return false;
  }
  g_lf.WriteDateLogA("TavQzAccountDelete: ret OK\n");
  return true;
}
