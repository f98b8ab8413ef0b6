// tav-smtp-server.cpp: the mail server settings record's log line and Tix
// form, and the settings password key.
#include "portable/mail/tav-smtp-server.h"

#include <mutex>

#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-password.h"
#include "portable/formats/tav-json-record.h"
#include "portable/formats/tav-tic.h"
#include "portable/formats/tav-tix.h"

using CStr = TAV::CStringT<char>;

CTavSmtpServer g_AlertSmtpServer;
CStr g_sAlertEmailA;

namespace {

const char kObjName[] = "SmtpServer";
const char kObjEnd[] = "</SmtpServer>";

std::mutex g_mxKey;
TAV::CStringT<char16_t> g_sKey(u"QmailSettingsKeyRw");  // guarded by g_mxKey

bool PutStr(TavStream& s, const char* pszName, int nLevel, const CStr& v, bool bAll,
            TavTermErr& err, CStr& sErr) {
  return (!bAll && v.IsEmpty()) || PutTixCStringA(s, pszName, nLevel, v, err, sErr);
}

bool PutInt(TavStream& s, const char* pszName, int nLevel, int32_t v, bool bAll, TavTermErr& err,
            CStr& sErr) {
  return (!bAll && v == 0) || PutTixInt32No(s, pszName, nLevel, v, err, sErr);
}

bool PutBool(TavStream& s, const char* pszName, int nLevel, bool v, bool bWrite, TavTermErr& err,
             CStr& sErr) {
  return !bWrite || (PutTixBool(s, pszName, nLevel, v, err, sErr) && s.PutStr("\n", err, sErr));
}

}  // namespace

TAV::CStringT<char16_t> TavGetSmtpSettingsKey() {
  std::lock_guard<std::mutex> lock(g_mxKey);
  return g_sKey;
}

bool TavSetSmtpSettingsKey(const TAV::CStringT<char16_t>& sKey, TavTermErr& err, CStr& sErr) {
  if (sKey.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "the mail settings key must not be empty";
    return false;
  }
  std::lock_guard<std::mutex> lock(g_mxKey);
  g_sKey = sKey;
  return true;
}

CStr CTavSmtpServer::StrA() const {
  CStr s;
  s.Format("server=%s:%d StartTls=%d SSL=%d UserId=%s Sender=%s MailFrom=%s ClientHost=%s Proxy=%s",
           m_sHostA.GetRawString(), m_nPort, m_bStartTls ? 1 : 0, m_bSSL ? 1 : 0,
           m_sUserIdA.GetRawString(), m_sSenderStrA.GetRawString(), m_sMailFromA.GetRawString(),
           m_sClientHostA.GetRawString(), m_sProxyA.GetRawString());
  s.AppendFormat("m_bUseOAuth2=%d m_eOAuthProv=%d m_sOAuthUserIdA=%s m_sOAuthEmail=%s",
                 m_bUseOAuth2 ? 1 : 0, static_cast<int>(m_eOAuthProv),
                 m_sOAuthUserIdA.GetRawString(), m_sOAuthEmail.GetRawString());
  if (!m_sRefreshTokenA.IsEmpty()) {
    s.AppendFormat(" hash(RefreshToken)=%s", QzMd5HashAsHexStr(m_sRefreshTokenA).GetRawString());
  }
  return s;
}

bool CTavSmtpServer::PutTix(TavStream& s, bool bAll, int n, TavTermErr& err, CStr& sErr) const {
  CStr sPwdEnc;
  if (!QzEncryptStringA(m_sPasswordClearA, TavGetSmtpSettingsKey(), sPwdEnc, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  return s.PutStr("<SmtpServer>\n", err, sErr) && PutStr(s, "Host", n, m_sHostA, bAll, err, sErr) &&
         PutInt(s, "Port", n, m_nPort, bAll, err, sErr) &&
         PutStr(s, "UserID", n, m_sUserIdA, bAll, err, sErr) &&
         PutStr(s, "PasswordEncrd", n, sPwdEnc, bAll, err, sErr) &&
         PutStr(s, "RefreshTokenEncrd", n, m_sRefreshTokenEncMasterA, bAll, err, sErr) &&
         PutBool(s, "UseOAuth2", n, m_bUseOAuth2, bAll || m_bUseOAuth2, err, sErr) &&
         PutInt(s, "OAuth2Provider", n, m_eOAuthProv, bAll, err, sErr) &&
         PutStr(s, "OAuthUserID", n, m_sOAuthUserIdA, bAll, err, sErr) &&
         PutStr(s, "OAuthEmail", n, m_sOAuthEmail, bAll, err, sErr) &&
         PutBool(s, "SecureSSL", n, m_bSSL, bAll || m_bSSL, err, sErr) &&
         PutBool(s, "StartTls", n, m_bStartTls, bAll || !m_bStartTls, err, sErr) &&
         PutStr(s, "SenderEmail", n, m_sSenderStrA, bAll, err, sErr) &&
         PutStr(s, "ClientHost", n, m_sClientHostA, bAll, err, sErr) &&
         PutStr(s, "ReturnPath", n, m_sMailFromA, bAll, err, sErr) &&
         s.PutStr("</SmtpServer>\n", err, sErr);
}

bool CTavSmtpServer::GetTix(TavStream& s, TavTermErr& err, CStr& sErr) {
  if (!GetTixObjPrefix(s, kObjName, err, sErr)) return false;
  CStr sClear, sEnc;
  int32_t nProv = 0;
  for (;;) {
    CStr t;
    if (!GetTixKey(s, t, err, sErr)) return false;
    bool bOk = true;
    if (t == kObjEnd) {
      break;
    } else if (t == "Host") {
      bOk = GetTixCStringA(s, m_sHostA, err, sErr);
    } else if (t == "Port") {
      bOk = GetTixInt32No(s, m_nPort, err, sErr);
    } else if (t == "UserID") {
      bOk = GetTixCStringA(s, m_sUserIdA, err, sErr);
    } else if (t == "Password") {
      bOk = GetTixCStringA(s, sClear, err, sErr);
    } else if (t == "PasswordEncrd") {
      bOk = GetTixCStringA(s, sEnc, err, sErr);
    } else if (t == "RefreshTokenEncrd") {
      bOk = GetTixCStringA(s, m_sRefreshTokenEncMasterA, err, sErr);
    } else if (t == "UseOAuth2") {
      bOk = GetTixBool(s, "UseOAuth2", m_bUseOAuth2, err, sErr);
    } else if (t == "OAuth2Provider") {
      bOk = GetTixInt32No(s, nProv, err, sErr);
    } else if (t == "OAuthUserID") {
      bOk = GetTixCStringA(s, m_sOAuthUserIdA, err, sErr);
    } else if (t == "OAuthEmail") {
      bOk = GetTixCStringA(s, m_sOAuthEmail, err, sErr);
    } else if (t == "SecureSSL") {
      bOk = GetTixBool(s, "SecureSSL", m_bSSL, err, sErr);
    } else if (t == "StartTls") {
      bOk = GetTixBool(s, "StartTls", m_bStartTls, err, sErr);
    } else if (t == "SenderEmail") {
      bOk = GetTixCStringA(s, m_sSenderStrA, err, sErr);
    } else if (t == "ClientHost") {
      bOk = GetTixCStringA(s, m_sClientHostA, err, sErr);
    } else if (t == "ReturnPath") {
      bOk = GetTixCStringA(s, m_sMailFromA, err, sErr);
    } else {
      bOk = GetTixSkip(s, t.GetRawString(), err, sErr);
    }
    if (!bOk) return false;
  }
  if (!sClear.IsEmpty()) {
    m_sPasswordClearA = sClear;
  } else if (!sEnc.IsEmpty() &&
             !QzDecryptStringA(sEnc, TavGetSmtpSettingsKey(), m_sPasswordClearA, err, sErr)) {
    return false;
  }
  m_eOAuthProv = static_cast<SmtpOAuthProvider>(nProv);
  return true;
}

namespace {

bool JStr(CTavJsonObjectWriter& w, TavStream& s, const char* pszName, const CStr& v,
          TavTermErr& err, CStr& sErr) {
  return w.Member(pszName) &&
         PutJsonQuotedStringValue(s, v.GetRawString(), v.GetLength(), '"', w.Flags(), err, sErr);
}

bool JInt(CTavJsonObjectWriter& w, TavStream& s, const char* pszName, int32_t v, TavTermErr& err,
          CStr& sErr) {
  return w.Member(pszName) && PutJsonInt32Value(s, v, err, sErr);
}

bool JBool(CTavJsonObjectWriter& w, TavStream& s, const char* pszName, bool v, TavTermErr& err,
           CStr& sErr) {
  return w.Member(pszName) && PutJsonBoolValue(s, v, err, sErr);
}

bool TStr(TavStream& s, char chTag, const CStr& v, TavTermErr& err, CStr& sErr) {
  return s.PutChar(static_cast<unsigned char>(chTag), err, sErr) && PutTicCStringA(s, v, err, sErr);
}

}  // namespace

bool CTavSmtpServer::PutJson(TavStream& s, int nLevel, bool bAll, unsigned nFlags, TavTermErr& err,
                             CStr& sErr) const {
  CTavJsonObjectWriter w(s, nLevel, nFlags, err, sErr);
  return w.Begin() && JStr(w, s, "m_sHostA", m_sHostA, err, sErr) &&
         JInt(w, s, "m_nPort", m_nPort, err, sErr) && JBool(w, s, "m_bSSL", m_bSSL, err, sErr) &&
         JStr(w, s, "m_sUserIdA", m_sUserIdA, err, sErr) &&
         JStr(w, s, "m_sPasswordClearA", m_sPasswordClearA, err, sErr) &&
         JStr(w, s, "m_sPasswordEncLocA", m_sPasswordEncLocA, err, sErr) &&
         JStr(w, s, "m_sPasswordEncMasterA", m_sPasswordEncMasterA, err, sErr) &&
         JStr(w, s, "m_sSenderStrA", m_sSenderStrA, err, sErr) &&
         JBool(w, s, "m_bStartTls", m_bStartTls, err, sErr) &&
         JStr(w, s, "m_sMailFromA", m_sMailFromA, err, sErr) &&
         JStr(w, s, "m_sRefreshTokenEncMasterA", m_sRefreshTokenEncMasterA, err, sErr) &&
         JBool(w, s, "m_bUseOAuth2", m_bUseOAuth2, err, sErr) &&
         (!(bAll || m_eOAuthProv != OAuthNone) ||
          JInt(w, s, "m_OAuthProvider", m_eOAuthProv, err, sErr)) &&
         JStr(w, s, "m_sOAuthUserIdA", m_sOAuthUserIdA, err, sErr) &&
         JStr(w, s, "m_sOAuthEmail", m_sOAuthEmail, err, sErr) && w.End();
}

bool CTavSmtpServer::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sErr) {
  int32_t nProv = 0;
  const struct {
    const char* pszName;
    CStr* pStr;
  } strs[] = {{"m_sHostA", &m_sHostA},
              {"m_sUserIdA", &m_sUserIdA},
              {"m_sPasswordClearA", &m_sPasswordClearA},
              {"m_sPasswordEncLocA", &m_sPasswordEncLocA},
              {"m_sPasswordEncMasterA", &m_sPasswordEncMasterA},
              {"m_sSenderStrA", &m_sSenderStrA},
              {"m_sMailFromA", &m_sMailFromA},
              {"m_sRefreshTokenEncMasterA", &m_sRefreshTokenEncMasterA},
              {"m_sOAuthUserIdA", &m_sOAuthUserIdA},
              {"m_sOAuthEmail", &m_sOAuthEmail}};
  const struct {
    const char* pszName;
    bool* pBool;
  } bools[] = {{"m_bSSL", &m_bSSL}, {"m_bStartTls", &m_bStartTls}, {"m_bUseOAuth2", &m_bUseOAuth2}};
  const bool bOk = TavJsonReadObjectMembers(
      s, nLevel, bSkip,
      [&](const CStr& sName, unsigned char chFirst, bool& bRead) {
        if (TavJsonStartsString(chFirst)) {
          for (const auto& m : strs) {
            if (sName == m.pszName) {
              bRead = true;
              return GetJsonQuotedStringValue(s, false, *m.pStr, err, sErr);
            }
          }
        } else if (TavJsonStartsBool(chFirst)) {
          for (const auto& m : bools) {
            if (sName == m.pszName) {
              bRead = true;
              return GetJsonBoolValue(s, false, *m.pBool, err, sErr);
            }
          }
        } else if (TavJsonStartsNumber(chFirst)) {
          if (sName == "m_nPort") {
            bRead = true;
            return GetJsonInt32Value(s, false, m_nPort, err, sErr);
          }
          if (sName == "m_OAuthProvider") {
            bRead = true;
            return GetJsonInt32Value(s, false, nProv, err, sErr);
          }
        }
        return true;
      },
      err, sErr);
  m_eOAuthProv = static_cast<SmtpOAuthProvider>(nProv);
  return bOk;
}

bool CTavSmtpServer::PutTic(TavStream& s, TavTermErr& err, CStr& sErr) const {
  return s.PutChar('[', err, sErr) && TStr(s, 'a', m_sHostA, err, sErr) &&
         PutTicInt32No(s, 'b', m_nPort, err, sErr) && PutTicBool(s, 'c', m_bSSL, err, sErr) &&
         TStr(s, 'd', m_sUserIdA, err, sErr) && TStr(s, 'p', m_sPasswordEncLocA, err, sErr) &&
         TStr(s, 'P', m_sPasswordEncMasterA, err, sErr) &&
         TStr(s, 'r', m_sRefreshTokenA, err, sErr) && PutTicBool(s, 'o', m_bUseOAuth2, err, sErr) &&
         PutTicInt32No(s, 'x', m_eOAuthProv, err, sErr) &&
         TStr(s, 'u', m_sOAuthUserIdA, err, sErr) && TStr(s, 'v', m_sOAuthEmail, err, sErr) &&
         TStr(s, 'f', m_sSenderStrA, err, sErr) && PutTicBool(s, 'g', m_bStartTls, err, sErr) &&
         TStr(s, 'h', m_sMailFromA, err, sErr) && s.PutChar(']', err, sErr);
}

bool CTavSmtpServer::GetTic(TavStream& s, TavTermErr& err, CStr& sErr) {
  int32_t nProv = 0;
  const bool bOk = GetTicRecord(s, err, sErr, [&](char chTag) {
    CStr* pStr = nullptr;
    switch (chTag) {
      case 'a':
        pStr = &m_sHostA;
        break;
      case 'd':
        pStr = &m_sUserIdA;
        break;
      case 'e':
        pStr = &m_sPasswordClearA;
        break;
      case 'p':
        pStr = &m_sPasswordEncLocA;
        break;
      case 'P':
        pStr = &m_sPasswordEncMasterA;
        break;
      case 'r':
        pStr = &m_sRefreshTokenA;
        break;
      case 'u':
        pStr = &m_sOAuthUserIdA;
        break;
      case 'v':
        pStr = &m_sOAuthEmail;
        break;
      case 'f':
        pStr = &m_sSenderStrA;
        break;
      case 'h':
        pStr = &m_sMailFromA;
        break;
      default:
        break;
    }
    bool bRead = true;
    if (pStr != nullptr) {
      bRead = GetTicCStringA(s, chTag, *pStr, err, sErr);
    } else if (chTag == 'b') {
      bRead = GetTicInt32No(s, chTag, '=', '|', m_nPort, err, sErr);
    } else if (chTag == 'x') {
      bRead = GetTicInt32No(s, chTag, '=', '|', nProv, err, sErr);
    } else if (chTag == 'c' || chTag == 'o' || chTag == 'g') {
      bool& b = chTag == 'c' ? m_bSSL : chTag == 'o' ? m_bUseOAuth2 : m_bStartTls;
      bRead = GetTicBool(s, chTag, b, err, sErr);
    } else {
      return ETicField::kUnknown;
    }
    return bRead ? ETicField::kRead : ETicField::kFailed;
  });
  if (bOk) m_eOAuthProv = static_cast<SmtpOAuthProvider>(nProv);
  return bOk;
}
