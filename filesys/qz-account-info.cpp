// qz-account-info.cpp: the account record's password and key accessors,
// its summaries, the computer identity lines and the process-wide records.
#include "filesys/qz-account-info.h"

#include "portable/core/tav-auto-ptr.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-encrypted-stream.h"
#include "portable/crypto/tav-password.h"
#include "portable/crypto/tav-rsa.h"
#include "portable/sys/tav-os-ids.h"

QzAccountInfo g_QzAcct_conn;
QzAccountInfo g_LocalAcct_conn;

namespace {

using TAV::CStringT;

constexpr uint32_t kKeyIterations = 40000;

bool Fail(TavTermErr& err, CStringT<char>& sErr, const char* pszMsg) {
  err = TavTErr_Failure;
  sErr = pszMsg;
  return false;
}

bool FailWith(TavTermErr& err, CStringT<char>& sErr, const char* pszContext) {
  err = TavTErr_Failure;
  sErr.Insert(0, pszContext);
  return false;
}

}  // namespace

bool QzAccountInfo::GetPassword(CStringT<char>& sClear, TavTermErr& err,
                                CStringT<char>& sErr) const {
  return QzDecryptStringA(PasswordEnc, QzGetMasterPassword(), sClear, err, sErr);
}

CStringT<char> QzAccountInfo::GetPwd() const {
  CStringT<char> sClear, sErr;
  TavTermErr err;
  bool bDec = GetPassword(sClear, err, sErr);
  // The garbled text may come from a stored file: a soft report only.
  TAV_ASSERT_EX(bDec, 0, "bDec", 0);
  return sClear;
}

bool QzAccountInfo::SetPwd(const CStringT<char>& sClear) {
  CStringT<char> sGarbled, sErr;
  bool rc = QzEncryptStringA(sClear, QzGetMasterPassword(), sGarbled, sErr);
  TAV_ASSERT_EX(rc, 0, "rc", 0);
  if (!rc || sGarbled.IsEqual(PasswordEnc)) return false;
  PasswordEnc = sGarbled;
  return true;
}

bool TavAccountDecryptPrivateKey(const CStringT<char>& sEnc, const CStringT<char>& sPassword,
                                 CStringT<char>& sPem, TavTermErr& err, CStringT<char>& sErr) {
  sPem.Empty();
  if (sEnc.IsEmpty()) return Fail(err, sErr, "no private key");
  CStringT<char> sContainer = TavBase64Decode8(sEnc);
  if (sContainer.IsEmpty()) return Fail(err, sErr, "failed to decode private key base64");
  TAV::CTavAutoPtr<TavStream> pInner(new TavStrStream(sContainer)), pDec;
  if (!pInner->Open(true, err, sErr))
    return FailWith(err, sErr, "failed to open encrypted private key stream: ");
  EnTavStreamEncryptionAlgorithm eMethod;
  uint32_t nIterations = 0;
  if (!TavOpenEncryptedStreamRead(pInner, sPassword, pDec, eMethod, nIterations, err, sErr)) {
    return FailWith(err, sErr, "failed to open encrypted private key stream: ");
  }
  CStringT<char> sDer;
  unsigned char ch;
  while (pDec->GetChar(ch, err, sErr)) sDer.AppendChar(static_cast<char>(ch));
  if (err != TavTErr_EndOfData) {
    return FailWith(err, sErr, "failed to read encrypted private key stream: ");
  }
  if (!TavRSAConvertPrivateKeyBetweenPEMandDER(sDer, true, sPem, err, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  return true;
}

bool QzAccountInfo::GetPrivateKey(CStringT<char>& sPem, TavTermErr& err,
                                  CStringT<char>& sErr) const {
  return TavAccountDecryptPrivateKey(PrivateKeyEnc, GetPwd(), sPem, err, sErr);
}

bool QzAccountInfo::GetPublicKey(CStringT<char>& sPem, TavTermErr& err,
                                 CStringT<char>& sErr) const {
  sPem.Empty();
  CStringT<char> sPrivate;
  if (!GetPrivateKey(sPrivate, err, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  if (!TavRSAGetPublicKeyFromPrivateKey(sPrivate, sPem, err, sErr)) {
    return FailWith(err, sErr, "failed to derive public key: ");
  }
  return true;
}

bool QzAccountInfo::SetPrivateKey(const CStringT<char>& sPem, TavTermErr& err,
                                  CStringT<char>& sErr) {
  if (sPem.IsEmpty()) {
    PrivateKeyEnc.Empty();
    return true;
  }
  CStringT<char> sDer;
  if (!TavRSAConvertPrivateKeyBetweenPEMandDER(sPem, false, sDer, err, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  // An empty password would leave the key as good as unprotected.
  CStringT<char> sPassword = GetPwd();
  if (sPassword.IsEmpty()) return Fail(err, sErr, "no account password to protect the private key");
  CStringT<char> sContainer;
  {
    TAV::CTavAutoPtr<TavStream> pInner(new TavStrStream(sContainer)), pEnc;
    pInner->Open(false, err, sErr);
    if (!TavOpenEncryptedStreamWrite(pInner, sPassword, TavStreamEnc_AesGcmSha512, kKeyIterations,
                                     true, pEnc, err, sErr)) {
      return FailWith(err, sErr, "failed to open encrypted stream: ");
    }
    if (!pEnc->PutStr(sDer, err, sErr) || !pEnc->Close(err, sErr)) {
      return FailWith(err, sErr, "failed to write encrypted stream: ");
    }
  }
  PrivateKeyEnc = TavBase64Encode(sContainer, false);
  return true;
}

CStringT<char> QzAccountInfo::StrA(bool bShowPass) const {
  CStringT<char> sPass;
  if (!PasswordEnc.IsEmpty()) {
    if (bShowPass) {
      sPass.Format("(garbled, %d chars)", PasswordEnc.GetLength());
    } else {
      sPass = "...";
    }
  }
  CStringT<char> s;
  s.Format("url=%s userid=%s pass=%s appkey=%s email=%s name=%s affid=%s have_private_key=%d",
           Url.GetRawString(), UserId.GetRawString(), sPass.GetRawString(), AppKey.GetRawString(),
           UserEmail.GetRawString(), DisplayName.GetRawString(), AdffId.GetRawString(),
           PrivateKeyEnc.IsEmpty() ? 0 : 1);
  return s;
}

CStringT<char> QzAccountInfo::StrShortA() const {
  CStringT<char> s;
  s.Format("comp=%s user=%s email=%s name=%s affid=%s have_private_key=%d", CompId.GetRawString(),
           UserId.GetRawString(), UserEmail.GetRawString(), DisplayName.GetRawString(),
           AdffId.GetRawString(), PrivateKeyEnc.IsEmpty() ? 0 : 1);
  return s;
}

CStringT<char> QzGetComputerIdsA() {
  CStringT<char> s;
  s.Format("OsCompName=%s\nOsCompId=%s\nOsDiskSerial=%s\nOsNetMacAddr=%s\nOsCompSerial=%s\n",
           g_sOsCompNameA.GetRawString(), g_sOsCompIdA.GetRawString(),
           g_sOsDiskSerialA.GetRawString(), g_sOsNetMacAddrA.GetRawString(),
           g_sOsCompSerialA.GetRawString());
  return s;
}
