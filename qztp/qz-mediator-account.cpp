// qz-mediator-account.cpp: the shared steps of the account operations, and
// the operations that read an account: e-mail translation, retrieval and
// signing in with a one-time password.
#include "qztp/qz-mediator-account.h"

#include <cstdint>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-client.h"
#include "portable/mail/tav-email-addr.h"
#include "portable/mail/tav-mail-addr.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-ids.h"
#include "qztp/qz-mediator-account-internal.h"
#include "qztp/qz-mediator-conn.h"

using CStr = TAV::CStringT<char>;

namespace {

// The range of "otp-resp-code" values that say the mediator wants a
// (different) one-time password.
constexpr int kOtpAskFirst = 400;
constexpr int kOtpAskLast = 499;

const char* Z(const CStr& s) { return static_cast<const char*>(s); }

// After a failed sign-in: the OTP details when the mediator asked for a
// code, and its prompt in any case.
void TakeOtpFailure(const TavHttpTxn& txn, CStr& sOtpDetails, CStr& sOtpPrompt) {
  int nCode = 0;
  TavTermErr errParse;
  CStr sParse;
  const CStr sCode = txn.GetRecvHeader("otp-resp-code");
  if (!sCode.IsEmpty() && QzParseInt32(sCode, "otp-resp-code", nCode, errParse, sParse) &&
      nCode >= kOtpAskFirst && nCode <= kOtpAskLast) {
    sOtpDetails = txn.GetRecvHeader("otp-resp-details");
  }
  sOtpPrompt = txn.GetRecvHeader("otp-prompt");
}

// Step 2 of signing in: an e-mail address in `UserId` becomes the user id
// of its account.
bool TranslateIfEmail(const QztpProduct& product, QzAccountInfo& acct, const CStr& sOtpPrompt,
                      TavTermErr& err, CStr& sErr) {
  int nPos = -1;
  TavTermErr errAddr;
  CStr sAddrErr;  // not an address: the user id is used as it stands
  if (!TavIsGoodEmailAddr(acct.UserId, true, nPos, errAddr, sAddrErr)) return true;
  CStr sEmail = acct.UserId;
  QzNormalizeEmail(sEmail);
  CStr sUserId;
  if (!TavQzAccountTranslateEmail(product, sEmail, sUserId, err, sErr)) {
    g_lf.WriteDateLogFmtA("TavQzAccountGetOTP: err=%s prompt=%s\n", Z(sErr), Z(sOtpPrompt));
    return false;
  }
  acct.UserId = sUserId;
  return true;
}

}  // namespace

CStr QzMediatorPassHash(const QztpProduct& product, const CStr& sUserId, const CStr& sPassword) {
  return QzMd5HashAsHexStr(sUserId + ":" + product.m_sMediatorDisplayNameA + ":" + sPassword);
}

bool QzMedAcctSend(const QztpProduct& product, const CStr& sPath, const CStr& sUser,
                   const CStr& sPassword, TavHttpTxn& txn, TavTermErr& err, CStr& sErr) {
  TavHttpConnectoid target;
  product.GetClientMediatorConn(target, sPath, sUser, sPassword, true);
  if (DoTavHttpTxnAndClose(txn, target, nullptr, err, sErr)) return true;
  QzAddTavErrCodeReason(txn, err, sErr);
  return false;
}

bool QzMedAcctCheckTag(const QztpProduct& product, const TavHttpTxn& txn, TavTermErr& err,
                       CStr& sErr) {
  if (QzCheckMediatorTag(product, txn, sErr)) return true;
  if (err == TavTErr_None) err = kQzErrServer;
  return false;
}

bool QzMedAcctTakeAccount(const QztpProduct& product, const TavHttpTxn& txn, QzAccountInfo& acct,
                          TavTermErr& err, CStr& sErr) {
  if (!QzMedAcctCheckTag(product, txn, err, sErr)) return false;
  acct.UserEmail = txn.GetRecvHeader("email");
  acct.DisplayName = txn.GetRecvHeader("name");
  acct.PrivateKeyEnc = txn.GetRecvHeader("x-tav-acct-privatekey");
  uint32_t nCreated = 0;
  if (!QzParseUInt32(txn, "acctcreated", true, nCreated, err, sErr)) return false;
  acct.AcctCreated = CTime(static_cast<int64_t>(nCreated));
  return true;
}

bool TavQzAccountTranslateEmail(const QztpProduct& product, const CStr& sEmail, CStr& sUserId,
                                TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  txn.m_sMethodA = "POST";
  txn.m_reqHeaders.SetOutHeader("verb", "TRANSLATE");
  txn.m_reqHeaders.SetOutHeader("email", sEmail);
  if (!QzMedAcctSend(product, "translate", CStr(), CStr(), txn, err, sErr)) {
    if (txn.m_nStatus == 404) err = TavTerr_NotFound;
    g_lf.WriteDateLogFmtA("TavQzAccountTranslateEmail: err=%s\n", Z(sErr));
    return false;
  }
  sUserId = txn.GetRecvHeader("userid");
  g_lf.WriteDateLogFmtA("TavQzAccountTranslateEmail: UserId=%s\n", Z(sUserId));
  return true;
}

bool TavQzAccountGet(const QztpProduct& product, QzAccountInfo& acct, TavTermErr& err, CStr& sErr) {
  g_lf.WriteDateLogFmtA(
      "TavQzAccountGet: UserId=%s AppKey=%s QzCompId=%s OsCompId=%s OsCompName=%s "
      "OsCompSerial=%s OsMacAddr=%s\n",
      Z(acct.UserId), Z(acct.AppKey), Z(acct.CompId), Z(g_sOsCompIdA), Z(g_sOsCompNameA),
      Z(g_sOsCompSerialA), Z(g_sOsNetMacAddrA));
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "RETRIEVE", acct.UserId, acct.CompId);
  txn.m_reqHeaders.SetOutHeader("appkey", acct.AppKey);
  if (!QzMedAcctSend(product, "retrieve-acct", acct.UserId, acct.GetPwd(), txn, err, sErr)) {
    g_lf.WriteDateLogFmtA("TavQzAccountGet: err=%s\n", Z(sErr));
    return false;
  }
  if (!QzMedAcctTakeAccount(product, txn, acct, err, sErr)) return false;
  g_lf.WriteDateLogFmtA("TavQzAccountGet: UserIdKey=%s UserEmail=%s UserName=%s\n", Z(acct.UserId),
                        Z(acct.UserEmail), Z(acct.DisplayName));
  return true;
}

bool TavQzAccountGetOTP(const QztpProduct& product, QzAccountInfo& acct, const CStr& sOtp,
                        bool bMayAskOtp, CStr& sOtpDetails, CStr& sOtpPrompt, TavTermErr& err,
                        CStr& sErr) {
  // The typed code never reaches the log.
  g_lf.WriteDateLogFmtA(
      "TavOnlineAccountGet: UserId=%s QzCompId=%s OsCompId=%s OsCompName=%s OsCompSerial=%s "
      "OsMacAddr=%s\n",
      Z(acct.UserId), Z(acct.CompId), Z(g_sOsCompIdA), Z(g_sOsCompNameA), Z(g_sOsCompSerialA),
      Z(g_sOsNetMacAddrA));
  if (!TranslateIfEmail(product, acct, sOtpPrompt, err, sErr)) return false;
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "RETRIEVE", acct.UserId, acct.CompId);
  if (bMayAskOtp) {
    txn.m_reqHeaders.SetOutHeader("otp-cando", "1");
    txn.m_reqHeaders.SetOutHeader("otp-value", sOtp);
  }
  if (!QzMedAcctSend(product, "retrieve-acct", acct.UserId, acct.GetPwd(), txn, err, sErr)) {
    TakeOtpFailure(txn, sOtpDetails, sOtpPrompt);
    g_lf.WriteDateLogFmtA("TavQzAccountGetOTP: err=%s prompt=%s\n", Z(sErr), Z(sOtpPrompt));
    return false;
  }
  if (!QzMedAcctTakeAccount(product, txn, acct, err, sErr)) return false;
  sOtpPrompt = txn.GetRecvHeader("otp-prompt");
  g_lf.WriteDateLogFmtA(
      "TavQzAccountGetOTP: sUserIdKeyA=%s sUserEmail=%s sUserName=%s OTPpromptA=%s\n",
      Z(acct.UserId), Z(acct.UserEmail), Z(acct.DisplayName), Z(sOtpPrompt));
  return true;
}
