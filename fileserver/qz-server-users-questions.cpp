// qz-server-users-questions.cpp: what the server asks about its users
// (administrators, the main and the direct-address user, one-time
// passwords, the official roles), the new-version notice, the local
// server account and the start-up normalisation of stored passwords.
#include <unistd.h>

#include "fileserver/qz-server-settings-and-users.h"
#include "portable/crypto/tav-password-gen.h"
#include "portable/files/tav-path.h"
#include "qztp/qz-account-bookmark.h"
#include "qztp/qz-local-acct-id.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

namespace {

// Joins the text `fnPick` gives of every non-local user it picks.
template <typename TPick>
CStr JoinNonLocal(const QzServAccountMap& users, TPick fnPick) {
  CStr sOut;
  int nItems = 0;
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    const QzServAccount& a = users.GetNext(pos)->m_value;
    const CStr* pText = a.IsLocalAcct() ? nullptr : fnPick(a);
    if (pText == nullptr) continue;
    if (nItems++ > 0) sOut += ",";
    sOut += *pText;
  }
  return sOut;
}

bool Fail(const char* pszText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

}  // namespace

CStr QzServerSettingsAndUsers::GetAdminListStr() {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::GetAdminListStr");
  return JoinNonLocal(m_users,
                      [](const QzServAccount& a) { return a.IsAdmin ? &a.UserID : nullptr; });
}

CStr QzServerSettingsAndUsers::GetUserListStr() {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::GetUserListStr");
  return JoinNonLocal(m_users, [](const QzServAccount& a) { return &a.UserID; });
}

CStr QzServerSettingsAndUsers::GetCompIdListStr() {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::GetCompIdListStr");
  return JoinNonLocal(m_users, [](const QzServAccount& a) { return &a.ComputerId; });
}

int QzServerSettingsAndUsers::GetNonLocalCount() const {
  int nCount = 0;
  for (__POSITION* pos = m_users.GetStartPosition(); pos != nullptr;) {
    if (!m_users.GetNext(pos)->m_value.IsLocalAcct()) ++nCount;
  }
  return nCount;
}

bool QzServerSettingsAndUsers::GetMainUser(QzServAccount& acct, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::GetMainUser");
  bool bFound = false;
  for (__POSITION* pos = m_users.GetStartPosition(); pos != nullptr;) {
    const QzServAccount& a = m_users.GetNext(pos)->m_value;
    if (a.IsLocalAcct()) continue;
    if (bFound) return Fail("GetMainUser: more than one user", err, sErr);
    acct = a;
    bFound = true;
  }
  return bFound || Fail("GetMainUser: no main user", err, sErr);
}

bool QzServerSettingsAndUsers::GetDirectAddrUser(QzServAccount& acct, TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::GetDirectAddrUser");
  for (__POSITION* pos = m_users.GetStartPosition(); pos != nullptr;) {
    const QzServAccount& a = m_users.GetNext(pos)->m_value;
    if (!a.IsLocalAcct() && !a.RegisterWithMediator) {
      acct = a;
      return true;
    }
  }
  return Fail("direct user not found", err, sErr);
}

bool QzServerSettingsAndUsers::GetUsersThatNeedOTP(TAV::CTavList<CStr>& ids) {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::GetUsersThatNeedOTP");
  ids.RemoveAll();
  for (__POSITION* pos = m_users.GetStartPosition(); pos != nullptr;) {
    const QzServAccount& a = m_users.GetNext(pos)->m_value;
    if (a.RegStatusErr == static_cast<TavErrType>(3)) ids.AddTail(a.UserID);
  }
  return !ids.IsEmpty();
}

void QzServerSettingsAndUsers::ComputeOfficial() {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::ComputeOfficial");
  OfficialComputed = true;
  bool bForwarder = false, bStorage = false;
  for (__POSITION* pos = m_users.GetStartPosition(); pos != nullptr;) {
    const QzServAccount& a = m_users.GetNext(pos)->m_value;
    if (a.UserID == "forwarders") {
      g_lf.WriteDateLogFmtA("ComputeOfficial: FORWARDER User: %s\n", a.UserID.GetRawString());
      bForwarder = true;
    } else if (a.UserID == "storage") {
      g_lf.WriteDateLogFmtA("ComputeOfficial: STORAGE User: %s\n", a.UserID.GetRawString());
      bStorage = true;
    }
  }
  OfficialForwarder = bForwarder;
  OfficialStorage = bStorage;
}

bool QzServerSettingsAndUsers::GetNewVersionInfo(TavVerVector& ver, CStr& sText, CStr& sUrl) {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::GetNewVersionInfo");
  if (NewVersion.IsZero()) return false;
  ver = NewVersion;
  sText = NewVersionText;
  sUrl = NewVersionUrl;
  return true;
}

void QzServerSettingsAndUsers::SetNewVersionInfo(const TavVerVector& ver, const CStr& sText,
                                                 const CStr& sUrl) {
  QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::SetNewVersionInfo");
  NewVersion = ver;
  NewVersionText = sText;
  NewVersionUrl = sUrl;
}

void QzServerSettingsAndUsers::NormalizeQzServerAccounts() {
  g_lf.WriteDateLogFmtA("=== QzNormalizeQzServerAccounts+++\n");
  CStr sReason;
  if (geteuid() == 0) {
    QzCritSecLock lock(m_cs, "QzServerSettingsAndUsers::NormalizeQzServerAccounts");
    for (__POSITION* pos = m_users.GetStartPosition(); pos != nullptr;) {
      QzServAccount& a = m_users.GetNext(pos)->m_value;
      if (a.UserID == kQzLocalAcctLegacyId) continue;
      if (!a.PasswordProt.IsEmpty() && !a.PwdBuiltinEnc.IsEmpty()) {
        a.PasswordProt.Empty();
        g_lf.WriteDateLogFmtA("QzNormalizeQzServerAccounts: ToPerUser AcctPwd: %s\n",
                              a.UserID.GetRawString());
        sReason = "Encryption PerComp to PerUser";
      }
      if (!a.SysUserPwdProt.IsEmpty() && !a.SysUserPwdBuiltinEnc.IsEmpty()) {
        a.SysUserPwdProt.Empty();
        g_lf.WriteDateLogFmtA("QzNormalizeQzServerAccounts: ToPerUser SysPwd: %s\n",
                              a.UserID.GetRawString());
        sReason = "Encryption PerComp to PerUser";
      }
    }
  }
  TavTermErr err;
  CStr sErr;
  if (!sReason.IsEmpty() &&
      !SaveSettingsAndUsers(true, sReason, false, QzAccountInfo(), err, sErr)) {
    g_lf.WriteDateLogFmtA("=== QzNormalizeQzServerAccounts: cannot save: err=%s ===\n",
                          sErr.GetRawString());
    return;
  }
  g_lf.WriteDateLogFmtA("=== QzNormalizeQzServerAccounts: ret OK ===\n");
}

bool QzServerSettingsAndUsers::CreateLocalServerAccount(const CStr& sUserId, QzServAccount& acct,
                                                        TavTermErr& err, CStr& sErr) {
  CStr sIgnored;
  DeleteUser(sUserId, sIgnored);
  TavPasswordGeneratorOptions opts;
  opts.useUpper = opts.useLower = opts.useDigits = true;
  CStr sPassword;
  TavGeneratePassword(opts, 16, sPassword);
  acct.UserID = sUserId;
  acct.EMail.Empty();
  acct.SetPwd(sPassword);
  acct.SysUserID.Empty();
  acct.SysUserPwdBuiltinEnc.Empty();
  acct.RegisterWithMediator = false;
  acct.IsAdmin = true;
  acct.Impersonate = false;
  if (!AddUser(acct, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  g_lf.WriteDateLogFmtA("CreateLocalServerAccount: Added Local Account: %s\n",
                        sUserId.GetRawString());
  return true;
}

void QzConvertServerAcctToClientAcct(const QzServAccount& acct, QzAccountInfo& info) {
  info.UserId = acct.UserID;
  info.SetPwd(acct.GetPwd());
  info.CompId = acct.ComputerId;
}

namespace {

bool Fail6(const CStr& sPrefix, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = sPrefix + sErr;
  return false;
}

// The client account's bookmark "LocalAcct.tic", saved as every account
// bookmark is, in the form the local server keeps it: the password
// protected for this computer, the file written owner-only through a
// temporary file.
bool SaveLocalBookmark(const QzServAccount& acct, const CStr& sUserFolder, TavTermErr& err,
                       CStr& sErr) {
  QzAccountInfo info;
  QzConvertServerAcctToClientAcct(acct, info);
  QztpProduct product;
  QzSetupDefaultProduct(product);
  return QzConnectAcctSave(product, sUserFolder + "/LocalAcct.tic", true, info,
                           "QzCreateLocalServerAccount", err, sErr);
}

}  // namespace

bool QzCreateLocalServerAccount(const CStr& sMachineProfile, const CStr& sUserFolder,
                                TavTermErr& err, CStr& sErr) {
  CStr sMachine = sMachineProfile, sUser = sUserFolder;
  sMachine.Replace('\\', '/');
  sUser.Replace('\\', '/');
  if (!QzIsAbsPath(sMachine)) {
    err = TavTErr_Failure;
    sErr.Format("bad per-machine profile path '%s'", sMachine.GetRawString());
    return false;
  }
  QzServerSettingsAndUsers store;
  if (!store.InitFolders(sMachine, err, sErr)) {
    return Fail6("failed to initialize server profile: ", err, sErr);
  }
  // A missing users file starts an empty list; one that does not read
  // stops here rather than being replaced by the local account alone.
  if (!store.LoadUserAccounts(err, sErr) && err != TavTerr_NotFound) return Fail6("", err, sErr);
  CStr sId;
  QzGetLocalAcctUserId(sId);
  if (sId.IsEmpty()) {
    sErr.Empty();
    return Fail6("could not detect current username", err, sErr);
  }
  QzServAccount acct;
  if (!store.CreateLocalServerAccount(sId, acct, err, sErr)) {
    return Fail6("CreateLocalServerAccount() failed: ", err, sErr);
  }
  if (!store.SaveUserAccounts(true, "QzCreateLocalServerAccount", err, sErr)) {
    return Fail6("failed to save users.tix: ", err, sErr);
  }
  sUser.TrimRight('/');
  if (!sUser.IsEmpty() && !SaveLocalBookmark(acct, sUser, err, sErr)) {
    return Fail6("failed to save per-user bookmark: ", err, sErr);
  }
  return true;
}
