// qz-account-info.cpp: the password accessors of the least account record
// and the signed-in account's process-wide record.
#include "filesys/qz-account-info.h"

#include "portable/crypto/tav-password.h"

QzAccountInfo g_QzAcct_conn;

bool QzAccountInfo::GetPassword(TAV::CStringT<char>& sClear, TavTermErr& err,
                                TAV::CStringT<char>& sErr) const {
  return QzDecryptStringA(PasswordEnc, QzGetMasterPassword(), sClear, err, sErr);
}

TAV::CStringT<char> QzAccountInfo::GetPwd() const {
  TAV::CStringT<char> sClear, sErr;
  TavTermErr err;
  bool bDec = GetPassword(sClear, err, sErr);
  // The garbled text may come from a stored file: a soft report only.
  TAV_ASSERT_EX(bDec, 0, "bDec", 0);
  return sClear;
}

bool QzAccountInfo::SetPwd(const TAV::CStringT<char>& sClear) {
  TAV::CStringT<char> sGarbled, sErr;
  bool rc = QzEncryptStringA(sClear, QzGetMasterPassword(), sGarbled, sErr);
  TAV_ASSERT_EX(rc, 0, "rc", 0);
  if (!rc || sGarbled.IsEqual(PasswordEnc)) return false;
  PasswordEnc = sGarbled;
  return true;
}
