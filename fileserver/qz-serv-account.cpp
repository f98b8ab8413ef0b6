// qz-serv-account.cpp: the server user's passwords in memory and in the
// file, its log line and the in-memory password key setting.
#include "fileserver/qz-serv-account.h"

#include <mutex>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/crypto/tav-password.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

std::mutex g_mxMemKey;
TAV::CStringT<char16_t> g_sMemKey(u"Vb7Rn2J%$Wte61");  // guarded by g_mxMemKey

CStr EncryptInMemory(const CStr& sClear) {
  CStr sEnc, sErr;
  bool bOk = QzEncryptStringA(sClear, QzGetServAccountMemKey(), sEnc, sErr);
  TAV_SOFTASSERT(bOk);
  return bOk ? sEnc : CStr();
}

CStr DecryptInMemory(const CStr& sEnc) {
  CStr sClear, sErr;
  TavTermErr err;
  bool bOk = QzDecryptStringA(sEnc, QzGetServAccountMemKey(), sClear, err, sErr);
  TAV_SOFTASSERT(bOk);
  return sClear;
}

}  // namespace

TAV::CStringT<char16_t> QzGetServAccountMemKey() {
  std::lock_guard<std::mutex> lock(g_mxMemKey);
  return g_sMemKey;
}

bool QzSetServAccountMemKey(const TAV::CStringT<char16_t>& sKey, TavTermErr& err, CStr& sErr) {
  if (sKey.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "the account memory key must not be empty";
    return false;
  }
  std::lock_guard<std::mutex> lock(g_mxMemKey);
  g_sMemKey = sKey;
  return true;
}

void QzServAccount::SetPwd(const CStr& sClear) { PwdBuiltinEnc = EncryptInMemory(sClear); }

void QzServAccount::SetSysUserPwd(const CStr& sClear) {
  SysUserPwdBuiltinEnc = EncryptInMemory(sClear);
}

CStr QzServAccount::GetPwd() const { return DecryptInMemory(PwdBuiltinEnc); }

CStr QzServAccount::GetSysUserPwd() const { return DecryptInMemory(SysUserPwdBuiltinEnc); }

bool QzServAccount::GetPassword(CStr& sClear, TavTermErr& err, CStr& sErr) const {
  return QzDecryptStringA(PwdBuiltinEnc, QzGetServAccountMemKey(), sClear, err, sErr);
}

bool QzServAccount::IsLocalAcct() const {
  return UserID == kQzLocalAcctLegacyId || StrLeftEqNoCase(UserID, CStr(kQzLocalAcctPrefix));
}

CStr QzServAccount::StrA() const {
  CStr s;
  s.Format(
      "KeyUserId=%s Email=%s HomeFolder=%s SysUserId=%s SysUser_FullName=%s SysUserAuthId=%s "
      "ReadOnly=%d Impersonate=%d bProtectSystem=%d RegisterWithMediator=%d DiskQuota=%lld",
      UserID.GetRawString(), EMail.GetRawString(), HomeFolder.GetRawString(),
      SysUserID.GetRawString(), SysUserFullName.GetRawString(), SysUserAuthID.GetRawString(),
      ReadOnly ? 1 : 0, Impersonate ? 1 : 0, ProtectSystem ? 1 : 0, RegisterWithMediator ? 1 : 0,
      static_cast<long long>(DiskQuota));
  return s;
}
