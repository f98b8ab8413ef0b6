// qz-account-bookmark.cpp: reading, writing and deleting account bookmarks,
// and the local server account of this process.
#include "qztp/qz-account-bookmark.h"

#include <unistd.h>

#include <atomic>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/crypto/tav-data-blob.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-folder-make.h"
#include "portable/files/tav-path.h"
#include "portable/mail/tav-mail-addr.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-info.h"

using TAV::CStringT;

namespace {

std::atomic<QzExeDiskIdHook> g_pExeDiskIdHook{nullptr};
std::atomic<int32_t> g_nPortableDiskIdFallback{kQzPortableDiskIdFallbackDefault};

// The portable form's parameters: repeatable, so that one password gives
// one stored text on every computer.
constexpr int kPortableRounds = 10;
constexpr int kPortablePadding = 64;

bool Fail(TavTermErr& err, CStringT<char>& sErr, const CStringT<char>& sText) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

bool LogFailure(TavTermErr& err, CStringT<char>& sErr, const char* pszWhat,
                const QzAccountInfo& out) {
  err = TavTErr_Failure;
  sErr = CStringT<char>(pszWhat) + out.Url;
  g_lf.WriteDateLogFmtA("%s\n", sErr.GetRawString());
  return false;
}

// The stored per-computer form back into the clear password.
bool OpenPerComputer(QzAccountInfo& out, TavTermErr& err, CStringT<char>& sErr) {
  CStringT<char> sStored = out.PasswordPerComp;
  out.PasswordPerComp.Empty();
  CStringT<char16_t> sInner;
  CStringT<char> sWhy;
  if (!TavCryptUnProtectStr(sStored, sInner, err, sWhy)) {
    return LogFailure(err, sErr,
                      "QzConnectAccountLoad cannot decrypt-1 PerComp-Encr password for: ", out);
  }
  CStringT<char> sClear;
  if (!TavCryptUnProtectStrA(GfUnicodeToUtf8(sInner), sClear, err, sWhy)) {
    return LogFailure(err, sErr,
                      "QzConnectAccountLoad cannot decrypt-2 Local-Saved password for: ", out);
  }
  out.SetPwd(sClear);
  out.PwdFromPerComp = true;
  return true;
}

bool ProtectPerComputer(const CStringT<char>& sClear, CStringT<char>& sStored, TavTermErr& err,
                        CStringT<char>& sErr) {
  CStringT<char> sInner;
  return TavCryptProtectStrA(sClear, true, sInner, err, sErr) &&
         TavCryptProtectStr(GfUtf8ToUnicode(sInner), true, sStored, err, sErr);
}

}  // namespace

void QzSetExeDiskIdHook(QzExeDiskIdHook pHook) { g_pExeDiskIdHook = pHook; }

bool QzGetDiskIdOfOurExe(int32_t& nId) {
  QzExeDiskIdHook pHook = g_pExeDiskIdHook.load();
  return pHook != nullptr && pHook(nId);
}

int32_t QzGetPortableDiskIdFallback() { return g_nPortableDiskIdFallback.load(); }
void QzSetPortableDiskIdFallback(int32_t nId) { g_nPortableDiskIdFallback = nId; }

CStringT<char> QzPortableDiskKey() {
  int32_t nId = 0;
  if (!QzGetDiskIdOfOurExe(nId)) nId = QzGetPortableDiskIdFallback();
  CStringT<char> sKey;
  sKey.Format("%d", static_cast<int>(nId));
  return sKey;
}

bool QzLoadBookmark(const CStringT<char>& sPath, QzAccountInfo& out, TavTermErr& err,
                    CStringT<char>& sErr) {
  if (!out.LoadTicFile(sPath, err, sErr)) return false;
  g_lf.WriteDateLogFmtA("QzLoadBookmark: sBmkFilePath=%s conn=%s\n", sPath.GetRawString(),
                        out.StrA(false).GetRawString());
  return true;
}

bool QzConnectAccountLoad(const CStringT<char>& sPath, QzAccountInfo& out, TavTermErr& err,
                          CStringT<char>& sErr) {
  out = QzAccountInfo();
  if (!QzLoadBookmark(sPath, out, err, sErr)) return false;
  out.PwdFromPerUser = false;
  out.PwdFromPerComp = false;
  if (QzIsAppPortable()) {
    CStringT<char> sGarbled, sWhy;
    if (!TavDecryptString(out.PasswordPerComp, QzPortableDiskKey(), sGarbled, err, sWhy)) {
      err = TavTErr_Failure;
      sErr = "Cannot decrypt portable account password: " + sWhy;
      return false;
    }
    out.PasswordEnc = sGarbled;
    out.PasswordPerComp.Empty();
    out.PwdFromPerComp = true;
  } else {
    if (!out.PasswordPerUser.IsEmpty() && out.PasswordEnc.IsEmpty()) {
      CStringT<char> sStored = out.PasswordPerUser, sClear, sWhy;
      out.PasswordPerUser.Empty();
      if (!TavCryptUnProtectStrA(sStored, sClear, err, sWhy)) {
        out.PasswordEnc.Empty();
        return LogFailure(err, sErr,
                          "QzConnectAccountLoad cannot decrypt PerUser-Encr password for: ", out);
      }
      out.SetPwd(sClear);
      out.PwdFromPerUser = true;
    }
    if (!out.PasswordPerComp.IsEmpty() && out.PasswordEnc.IsEmpty() &&
        !OpenPerComputer(out, err, sErr)) {
      out.PasswordEnc.Empty();
      return false;
    }
  }
  QzNormalizeEmail(out.UserEmail);
  if (out.Url.Left(7).CompareNoCase("qztp://") == 0) out.Url = "qztps://" + out.Url.Mid(7);
  return true;
}

bool QzConnectAcctSave(const QztpProduct& product, const CStringT<char>& sPath, bool bPerComputer,
                       QzAccountInfo& account, const CStringT<char>& sReason, TavTermErr& err,
                       CStringT<char>& sErr) {
  account.Url.Format("qztps://%s.%s", account.UserId.GetRawString(),
                     product.m_sProductWordA.GetRawString());
  g_lf.WriteDateLogFmtA(
      "QzConnectAcctSave+++: Reason='%s' sBmkFilePath='%s' m_sQzCompIdA=%s conn=[[%s]]\n",
      sReason.GetRawString(), sPath.GetRawString(), account.CompId.GetRawString(),
      account.StrA(false).GetRawString());
  // The stored forms are made on a copy, so a failure leaves the record as
  // the caller gave it.
  QzAccountInfo stored = account;
  CStringT<char> sWhy;
  if (QzIsAppPortable()) {
    TavEncryptString(account.PasswordEnc, QzPortableDiskKey(), true, kPortableRounds,
                     kPortablePadding, true, stored.PasswordPerComp);
  } else if (bPerComputer) {
    if (!ProtectPerComputer(account.GetPwd(), stored.PasswordPerComp, err, sWhy)) {
      return Fail(err, sErr, "Cannot Encrypt Per Comp: " + sWhy);
    }
    stored.PasswordPerUser.Empty();
    stored.PwdFromPerUser = false;
    stored.PwdFromPerComp = true;
  } else {
    if (geteuid() == 0) return Fail(err, sErr, "Saving Per User from System Account");
    if (!TavCryptProtectStrA(account.GetPwd(), false, stored.PasswordPerUser, err, sWhy)) {
      return Fail(err, sErr, "Cannot Encrypt Per User: " + sWhy);
    }
    stored.PasswordPerComp.Empty();
    stored.PwdFromPerUser = true;
    stored.PwdFromPerComp = false;
  }
  account = stored;
  CStringT<char> sFolder = QzGetFolderPathOfIntFilePathA(sPath);
  if (sFolder.IsEmpty()) return Fail(err, sErr, "QzConnectAcctSave: folder cannot be empty");
  if (!QzCreateFolderPath(sFolder, QzAttr_UnixBits | 0755, err, sWhy)) {
    sErr = "QzConnectAcctSave: Cannot create folder: " + sWhy;
    return false;
  }
  if (!account.SaveTicFile(sPath, err, sWhy)) {
    sErr = "QzConnectAcctSave: Cannot write: " + sWhy;
    return false;
  }
  g_lf.WriteDateLogFmtA("QzConnectAcctSave: sBmkFilePath=%s conn=%s\n", sPath.GetRawString(),
                        account.StrA(false).GetRawString());
  return true;
}

bool QzDeleteBookmark(const CStringT<char>& sPath, TavTermErr& err, CStringT<char>& sErr) {
  return QzDeleteFile(sPath, err, sErr);
}

bool TavSetLocalCredentials(const QzAccountInfo& account, TavTermErr& /*err*/,
                            CStringT<char>& /*sErr*/) {
  g_LocalAcct_conn.UserId = account.UserId;
  g_LocalAcct_conn.SetPwd(account.GetPwd());
  return true;
}
