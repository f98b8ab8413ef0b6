// qz-master-params.cpp: packing, sealing and opening the master encryption
// parameters, the account's key pair at the mediator, and sharing the
// parameters with another account.
#include "qztp/qz-master-params.h"

#include "portable/crypto/tav-data-blob.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-rsa.h"
#include "portable/http/tav-http-txn.h"
#include "portable/mail/tav-email-addr.h"
#include "portable/mail/tav-mail-addr.h"
#include "portable/sys/tav-log.h"
#include "qztp/qz-mediator-account-internal.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qz-mediator-conn.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr char kCipher[] = "aes256-cbc";
constexpr char kSymTagAes = 'a';
constexpr int kKeyBytes = 32;
constexpr int kIvBytes = 16;
constexpr int kPackedBytes = 1 + kKeyBytes + kIvBytes;
constexpr int kKeyBits = 2048;
constexpr unsigned kExponent = 65537;

bool Fail(TavTermErr& err, CStr& sErr, const CStr& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// `sErr` gets `pszPrefix` in front; the kind becomes 6.
bool FailWith(TavTermErr& err, CStr& sErr, const char* pszPrefix) {
  err = TavTErr_Failure;
  sErr.Insert(0, pszPrefix);
  return false;
}

void Append(CStr& s, const QzByteArray& a) {
  if (a.GetCount() > 0)
    s += CStr(reinterpret_cast<const char*>(a.GetData()), static_cast<int>(a.GetCount()));
}

void TakeBytes(const CStr& s, int iFirst, int nCount, QzByteArray& out) {
  out.SetCount(static_cast<size_t>(nCount));
  for (int i = 0; i < nCount; i++) out[i] = static_cast<unsigned char>(s[iFirst + i]);
}

bool IsEmailAddress(const CStr& s) {
  int nPos = -1;
  TavTermErr err;
  CStr sErr;
  return TavIsGoodEmailAddr(s, true, nPos, err, sErr);
}

}  // namespace

bool QzPackMasterEncryptionParameters(const CStr& sCipher, const QzByteArray& key,
                                      const QzByteArray& iv, CStr& sPacked, CStr& sErr) {
  sPacked.Empty();
  if (sCipher.GetLength() != static_cast<int>(sizeof kCipher) - 1 ||
      sCipher.CompareNoCase(kCipher) != 0) {
    sErr.Format("Unsupported Master Encryption algorithm %s", sCipher.GetRawString());
    return false;
  }
  sPacked = CStr(kSymTagAes, 1);
  Append(sPacked, key);
  Append(sPacked, iv);
  return true;
}

bool QzEncryptMasterEncryptionParams(const CStr& sCipher, const QzByteArray& key,
                                     const QzByteArray& iv, const CStr& sPublicKey, CStr& sSealed,
                                     TavTermErr& err, CStr& sErr) {
  sSealed.Empty();
  if (key.GetCount() == 0) return Fail(err, sErr, "empty encryption Key");
  if (iv.GetCount() == 0) return Fail(err, sErr, "empty encryption IV");
  if (g_QzAcct_conn.UserId.IsEmpty()) return Fail(err, sErr, "Quorvane Account not configured");
  CStr sPacked, sCipherText;
  if (!QzPackMasterEncryptionParameters(sCipher, key, iv, sPacked, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  if (!TavRSAEncryptLongStr(sPacked, sPublicKey, false, sCipherText, err, sErr)) {
    return FailWith(err, sErr, "failed to encrypt: ");
  }
  sSealed = "r," + TavBase64EncodeBinary(sCipherText.GetRawString(), sCipherText.GetLength(), true);
  return true;
}

bool QzDecryptMasterEncryptionParams(const CStr& sSealed, const CStr& sPrivateKeyEnc,
                                     const CStr& sPassword, QzByteArray& key, QzByteArray& iv,
                                     TavTermErr& err, CStr& sErr) {
  key.RemoveAll();
  iv.RemoveAll();
  const int iComma = sSealed.Find(',');
  if (iComma < 0) return Fail(err, sErr, "bad tag-payload syntax");
  const CStr sTag = sSealed.Left(iComma);
  const CStr sPayload = sSealed.Mid(iComma + 1);
  if (!sTag.IsEqual("r") && !sTag.IsEqual("o")) {
    CStr s;
    s.Format("unsupported asymmetric encryption tag %s", sTag.GetRawString());
    return Fail(err, sErr, s);
  }
  CStr sPrivatePem;
  if (!TavAccountDecryptPrivateKey(sPrivateKeyEnc, sPassword, sPrivatePem, err, sErr)) {
    return FailWith(err, sErr, "decrypting private key: ");
  }
  CStr sCipherText;
  if (!TavBase64Decode8(sPayload, sCipherText)) {
    CStr s;
    s.Format("bad base64 payload in %s", sPayload.GetRawString());
    return Fail(err, sErr, s);
  }
  CStr sPlain;
  if (sTag.IsEqual("r")) {
    if (!TavRSADecryptLongStr(sCipherText, sPrivatePem, true, sPlain, err, sErr)) {
      return FailWith(err, sErr, "failed to decrypt params (TavRSA, bad key?): ");
    }
  } else if (!TavRSAOAEPDecrypt(sCipherText, sPrivatePem, "sha256", "sha256", sPlain, err, sErr)) {
    return FailWith(err, sErr, "failed to decrypt params (OAEP, bad key?): ");
  }
  if (sPlain.IsEmpty()) return Fail(err, sErr, "empty encryption params (payload)");
  if (sPlain[0] != kSymTagAes) {
    CStr s;
    s.Format("unknown symmetric encryption tag %d (bad key?)",
             static_cast<int>(static_cast<signed char>(sPlain[0])));
    return Fail(err, sErr, s);
  }
  if (sPlain.GetLength() != kPackedBytes) {
    CStr s;
    s.Format("bad symmetric encryption params length (expected %d bytes, got %d bytes)",
             kPackedBytes, sPlain.GetLength());
    return Fail(err, sErr, s);
  }
  TakeBytes(sPlain, 1, kKeyBytes, key);
  TakeBytes(sPlain, 1 + kKeyBytes, kIvBytes, iv);
  return true;
}

bool QzDecryptMasterEncryptionParams(const CStr& sSealed, QzByteArray& key, QzByteArray& iv,
                                     TavTermErr& err, CStr& sErr) {
  key.RemoveAll();
  iv.RemoveAll();
  if (g_QzAcct_conn.UserId.IsEmpty()) return Fail(err, sErr, "Quorvane Account not configured");
  if (QzDecryptMasterEncryptionParams(sSealed, g_QzAcct_conn.PrivateKeyEnc, g_QzAcct_conn.GetPwd(),
                                      key, iv, err, sErr))
    return true;
  err = TavTErr_Failure;
  return false;
}

bool TavQzAccountCheckOrGenerateKeyPair(const QztpProduct& product, QzAccountInfo& acct,
                                        TavTermErr& err, CStr& sErr) {
  if (acct.UserId.IsEmpty()) return Fail(err, sErr, "account not configured");
  QzAccountInfo fetched = acct;
  if (!TavQzAccountGet(product, fetched, err, sErr)) {
    g_lf.WriteDateLogFmtA("TavQzAccountCheckOrGenerateKeyPair: err=%s\n", sErr.GetRawString());
    return false;
  }
  if (!fetched.PrivateKeyEnc.IsEmpty()) {
    CStr sPem;
    if (!fetched.GetPrivateKey(sPem, err, sErr)) {
      return FailWith(err, sErr, "cannot decrypt private key stored on Mediator: ");
    }
    acct.PrivateKeyEnc = fetched.PrivateKeyEnc;
    return true;
  }
  g_lf.WriteDateLogA("TavQzAccountCheckOrGenerateKeyPair: generating new key pair\n");
  CStr sPrivate, sPublic;
  if (!TavRSAGenerateKeyPair(kKeyBits, kExponent, sPrivate, sPublic, err, sErr)) {
    return FailWith(err, sErr, "failed to generate key pair: ");
  }
  g_lf.WriteDateLogA("TavQzAccountCheckOrGenerateKeyPair: new key pair generated\n");
  QzAccountInfo stored = acct;
  if (!stored.SetPrivateKey(sPrivate, err, sErr)) {
    sErr.Insert(0, "failed to encrypt private key: ");
    return false;
  }
  CStr sDerived;
  if (!stored.GetPublicKey(sDerived, err, sErr)) {
    sErr.Insert(0, "failed to extract public key: ");
    return false;
  }
  bool bEqual = false;
  if (!TavRSAEqualPublicKeys(sPublic, sDerived, bEqual, err, sErr)) {
    sErr.Insert(0, "failed to verify public key: ");
    return false;
  }
  if (!bEqual) {
    return Fail(err, sErr, "public key check failed (generated and derived keys are not equal)");
  }
  TavHttpTxn txn;
  QzAddQztpHeaders(txn, "POST", acct.UserId, acct.CompId);
  txn.m_reqHeaders.SetOutHeader("x-tav-acct-privatekey", stored.PrivateKeyEnc);
  txn.m_sSendBodyStrA = sPublic;
  txn.m_nSendBodyLen = sPublic.GetLength();
  if (!QzMedAcctSend(product, "set_keypair", acct.UserId, acct.GetPwd(), txn, err, sErr)) {
    g_lf.WriteDateLogFmtA("TavQzAccountCheckOrGenerateKeyPair: err=%s\n", sErr.GetRawString());
    return false;
  }
  g_lf.WriteDateLogA("TavQzAccountCheckOrGenerateKeyPair: new key pair submitted to Mediator\n");
  acct.PrivateKeyEnc = stored.PrivateKeyEnc;
  return true;
}

bool TavQzAccountShareJobsGroupsAccounts(const QztpProduct& product, const QzAccountInfo& owner,
                                         const CStr& sRecipient, TavTermErr& err, CStr& sErr) {
  if (owner.UserId.IsEmpty()) return Fail(err, sErr, "owner account not configured");
  CStr sTarget = sRecipient;
  if (IsEmailAddress(sRecipient)) {
    CStr sEmail = sRecipient;
    QzNormalizeEmail(sEmail);
    if (!TavQzAccountTranslateEmail(product, sEmail, sTarget, err, sErr)) {
      sErr.Insert(0, "bad recipient: ");
      return false;
    }
  }
  const CStr sPassword = owner.GetPwd();
  TavHttpTxn ask;
  QzAddQztpHeaders(ask, "POST", owner.UserId, owner.CompId);
  ask.m_reqHeaders.SetOutHeader("x-tav-pubkey-userid", sTarget);
  if (!QzMedAcctSend(product, "get_pubkey", owner.UserId, sPassword, ask, err, sErr)) {
    g_lf.WriteDateLogFmtA("TavQzAccountShareJobsGroupsAccounts: err=%s\n", sErr.GetRawString());
    return false;
  }
  const CStr sPublicKey = ask.m_sRecvBodyStrA;
  if (sPublicKey.IsEmpty()) {
    sErr.Format("Recepient (%s) doesn't have a public key", sTarget.GetRawString());
    return false;
  }
  CStr sCipher;
  QzByteArray key, iv;
  if (!QzGetEncryptStringParams(sPassword, sCipher, key, iv, err, sErr)) {
    return FailWith(err, sErr, "failed to get owner encryption params: ");
  }
  CStr sSealed;
  if (!QzEncryptMasterEncryptionParams(sCipher, key, iv, sPublicKey, sSealed, err, sErr)) {
    return FailWith(err, sErr, "failed to encrypt Master Encryption parameters: ");
  }
  TavHttpTxn set;
  QzAddQztpHeaders(set, "POST", owner.UserId, owner.CompId);
  set.m_reqHeaders.SetOutHeader("x-tav-target-user", sTarget);
  set.m_reqHeaders.SetOutHeader("x-tav-acct-encr", sSealed);
  return QzMedAcctSend(product, "share_jga_set", owner.UserId, sPassword, set, err, sErr);
}
