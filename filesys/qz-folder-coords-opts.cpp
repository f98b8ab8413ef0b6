// qz-folder-coords-opts.cpp: the folder options' log text, comparison,
// overlay choice and the forms of their encryption password
// (qz-folder-coords.h).
//
// The password moves between three forms: garbled in memory (repeatable,
// so one password always gives one text and comparisons work on the
// garbled texts), protected for this user, and encrypted under the
// signed-in account's password or a caller's key. The converters towards
// a stored form keep the garbled text; the converters back empty the
// stored form they consumed, and act only while the garbled text is empty.
#include "filesys/qz-folder-coords.h"

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-data-blob.h"
#include "portable/crypto/tav-password.h"
#include "portable/sys/tav-log.h"

namespace {

using CStr = TAV::CStringT<char>;

// The key of the garbled form: the master password, the product setting
// every program that reads stored folder options shares.
CStr GarbleKey() { return GfUnicodeToUtf8(QzGetMasterPassword()); }

// The garbled form: the data encryption's text form under that key, with
// the fixed salt (so one password always gives one text, and comparisons
// work on the garbled texts), 10 iterations, block padding and URL-safe
// Base64. No password stays no text.
bool Garble(const CStr& sClear, CStr& sGarbled, CStr& sErr) {
  sGarbled.Empty();
  if (sClear.IsEmpty()) return true;
  TavEncryptString(sClear, GarbleKey(), true, 10, 64, true, sGarbled);
  if (sGarbled.IsEmpty()) sErr = "cannot garble the folder password";
  return !sGarbled.IsEmpty();
}

// The signed-in account's clear password; false with kind 6 when there is
// none, so that a secret is never "encrypted" under an empty password.
bool AccountPassword(TAV::CStringT<char16_t>& sPassword, TavTermErr& err, CStr& sErr) {
  CStr sClear;
  if (!g_QzAcct_conn.GetPassword(sClear, err, sErr)) return false;
  if (sClear.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "no signed-in account password to encrypt the folder password under";
    return false;
  }
  sPassword = GfUtf8ToUnicode(sClear);
  return true;
}

void AppendIf(CStr& s, bool bCond, const char* pszText) {
  if (bCond) s += pszText;
}

}  // namespace

TAV::CStringT<char> QzFolderOptionsFS::StrA() const {
  CStr s;
  AppendIf(s, bEncryptBodies, "encrypt-bodies; ");
  AppendIf(s, bEncryptPaths, "encrypt-paths; ");
  AppendIf(s, !sEncryptionPasswd.IsEmpty(), "EncPwd; ");
  if (nCompressType != 0) s.AppendFormat("compress-type=%d; ", nCompressType);
  if (nCipherType != 0) s.AppendFormat("cipher-type=%d; ", nCipherType);
  AppendIf(s, bFatLike, "fat-like; ");
  AppendIf(s, bPreferCompressed, "prefer-compressed; ");
  AppendIf(s, bPreferEncrypted, "prefer-encrypted; ");
  AppendIf(s, nFilePerms != kQzDefaultNewFilePerms, "file-perms; ");
  AppendIf(s, nFolderPerms != kQzDefaultNewFolderPerms, "folder-perms; ");
  AppendIf(s, bNoQzData, "no-qz-data; ");
  return s;
}

TAV::CStringT<char> QzFolderOptionsFS::GetPwd() const {
  CStr sClear;
  if (sEncryptionPasswd.IsEmpty()) return sClear;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  const bool bDec = TavDecryptString(sEncryptionPasswd, GarbleKey(), sClear, err, sErr);
  TAV_SOFTASSERT(bDec);
  if (!bDec) sClear.Empty();
  return sClear;
}

void QzFolderOptionsFS::SetPwd(const TAV::CStringT<char>& sPassword) {
  CStr sGarbled;
  CStr sErr;
  const bool bEnc = Garble(sPassword, sGarbled, sErr);
  TAV_ASSERT(bEnc);
  if (bEnc) sEncryptionPasswd = sGarbled;
}

bool QzFolderOptionsFS::ConvGarbledToEncLocal(TavTermErr& err, TAV::CStringT<char>& sErr) {
  CStr sProtected;
  if (!QzProtectLocalSecret(GetPwd(), sProtected, err, sErr)) return false;
  sEncryptionPasswdEncLocA = sProtected;
  return true;
}

bool QzFolderOptionsFS::ConvGarbledToEncMaster(TavTermErr& err, TAV::CStringT<char>& sErr) {
  TAV::CStringT<char16_t> sAcctPassword;
  if (!AccountPassword(sAcctPassword, err, sErr)) return false;
  CStr sEncrypted;
  const bool bEnc = QzEncryptStringA(GetPwd(), sAcctPassword, sEncrypted, sErr);
  TAV_ASSERT(bEnc);
  if (!bEnc) {
    err = TavTErr_Failure;
    return false;
  }
  sEncryptionPasswdEncMasterA = sEncrypted;
  return true;
}

bool QzFolderOptionsFS::ConvGarbledToEncExternal(const TAV::CTavArray<unsigned char>& arrKey,
                                                 const TAV::CTavArray<unsigned char>& arrIV,
                                                 TavTermErr& err, TAV::CStringT<char>& sErr) {
  CStr sEncrypted;
  const bool bEnc = QzEncryptStringKeyA(GetPwd(), arrKey, arrIV, sEncrypted, sErr);
  TAV_ASSERT(bEnc);
  if (!bEnc) {
    err = TavTErr_Failure;
    return false;
  }
  sEncryptionPasswdEncMasterA = sEncrypted;
  return true;
}

namespace {

// Step (2) of both converters back: the local form, when the garbled text
// is still empty.
bool LocalToGarbled(QzFolderOptionsFS& opts, const char* pszLogLine, TavTermErr& err, CStr& sErr) {
  if (opts.sEncryptionPasswdEncLocA.IsEmpty() || !opts.sEncryptionPasswd.IsEmpty()) return true;
  CStr sClear;
  CStr sGarbled;
  if (!QzUnprotectLocalSecret(opts.sEncryptionPasswdEncLocA, sClear, err, sErr) ||
      !Garble(sClear, sGarbled, sErr)) {
    if (err == TavTErr_None) err = TavTErr_Failure;
    g_lf.WriteDateLogFmtA("%s", pszLogLine);
    return false;
  }
  opts.sEncryptionPasswd = sGarbled;
  opts.sEncryptionPasswdEncLocA.Empty();
  return true;
}

// Step (1) with a decryption chosen by the caller; the garbled text stays
// empty on failure.
template <typename Decrypt>
bool MasterToGarbled(QzFolderOptionsFS& opts, const Decrypt& decrypt, const char* pszLogLine,
                     TavTermErr& err, CStr& sErr) {
  if (opts.sEncryptionPasswdEncMasterA.IsEmpty() || !opts.sEncryptionPasswd.IsEmpty()) return true;
  CStr sClear;
  CStr sGarbled;
  if (!decrypt(opts.sEncryptionPasswdEncMasterA, sClear) || !Garble(sClear, sGarbled, sErr)) {
    if (err == TavTErr_None) err = TavTErr_Failure;
    g_lf.WriteDateLogFmtA("%s", pszLogLine);
    return false;
  }
  opts.sEncryptionPasswd = sGarbled;
  opts.sEncryptionPasswdEncMasterA.Empty();
  return true;
}

}  // namespace

bool QzFolderOptionsFS::ConvEncMasterOrLocalToGarbled(TavTermErr& err, TAV::CStringT<char>& sErr) {
  err = TavTErr_None;
  auto decrypt = [&](const CStr& sEncrypted, CStr& sClear) {
    TAV::CStringT<char16_t> sAcctPassword;
    return AccountPassword(sAcctPassword, err, sErr) &&
           QzDecryptStringA(sEncrypted, sAcctPassword, sClear, err, sErr);
  };
  return MasterToGarbled(
             *this, decrypt,
             "QzFolderOptions::ConvEncMasterOrLocalToGarbled: cannot decrypt Master-Saved password",
             err, sErr) &&
         LocalToGarbled(
             *this,
             "QzFolderOptions::ConvEncMasterOrLocalToGarbled: cannot decrypt Local-Saved password",
             err, sErr);
}

bool QzFolderOptionsFS::ConvEncExternalOrLocalToGarbled(const TAV::CTavArray<unsigned char>& arrKey,
                                                        const TAV::CTavArray<unsigned char>& arrIV,
                                                        TavTermErr& err,
                                                        TAV::CStringT<char>& sErr) {
  err = TavTErr_None;
  auto decrypt = [&](const CStr& sEncrypted, CStr& sClear) {
    return QzDecryptStringKeyA(sEncrypted, arrKey, arrIV, sClear, err, sErr);
  };
  return MasterToGarbled(
             *this, decrypt,
             "QzFolderOptionsFS::ConvEncExternalToGarbled: cannot decrypt Master-Saved password",
             err, sErr) &&
         LocalToGarbled(
             *this,
             "QzFolderOptionsFS::ConvEncExternalToGarbled: cannot decrypt Local-Saved password",
             err, sErr);
}

bool QzCompare_FolderOptsFs(const QzFolderOptionsFS& a, const QzFolderOptionsFS& b,
                            TAV::CStringT<char>& sDiff) {
  AppendIf(sDiff, a.bEncryptBodies != b.bEncryptBodies, "bEncryptBodies; ");
  AppendIf(sDiff, a.bEncryptPaths != b.bEncryptPaths, "bEncryptPaths; ");
  AppendIf(sDiff, !a.sEncryptionPasswd.IsEqual(b.sEncryptionPasswd), "sEncryptionPasswd; ");
  AppendIf(sDiff, a.nCompressType != b.nCompressType, "nCompressType; ");
  AppendIf(sDiff, a.nCipherType != b.nCipherType, "nCipherType; ");
  AppendIf(sDiff, a.bPreferCompressed != b.bPreferCompressed, "bPreferCompressed; ");
  AppendIf(sDiff, a.bPreferEncrypted != b.bPreferEncrypted, "bPreferEncrypted; ");
  AppendIf(sDiff, a.bFatLike != b.bFatLike, "bFatLike; ");
  AppendIf(sDiff, a.bUnMountOnDisconnect != b.bUnMountOnDisconnect, "bUnMountOnDisconnect; ");
  AppendIf(sDiff, a.nFilePerms != b.nFilePerms, "nFilePerms; ");
  AppendIf(sDiff, a.nFolderPerms != b.nFolderPerms, "nFolderPerms; ");
  AppendIf(sDiff, a.bNoQzData != b.bNoQzData, "bNoQzData; ");
  return sDiff.IsEmpty();
}

int QzGetAdapterFSType(const QzFolderOptionsFS& opts) {
  if (opts.nCompressType != 0) return 2;
  if (opts.bEncryptBodies || opts.bEncryptPaths) return 1;
  return 0;
}
