// tav-smtp.cpp: OAuth2 mail provider settings and the SMTP failure
// classification; see tav-smtp.h.
#include "portable/mail/tav-smtp.h"

#include <map>
#include <mutex>

#include "portable/core/tav-string-util.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

CStr g_sSmtpNeverRetryMxHost;

namespace {

// The application's registrations at the providers are settings of the
// build; these are the deployment's own values.
const char kRedirectUri[] = "https://www.zemo.example/oauth2_redir";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HasNoCase(const CStr& sLower, const char* pszPhrase) {
  CStr sPhrase(pszPhrase);
  sPhrase.MakeLower();
  return sLower.Find(sPhrase) >= 0;
}

const char* const kLasting[] = {"too many errors",
                                "relay not permit",
                                "upstream error",
                                "recipient not available",
                                "Recipient address rejected",
                                "user unknown",
                                "unable to verify user",
                                "unverified address",
                                "recipient temporarily unavailable",
                                "mailbox temporarily disabled",
                                "denylisted",
                                "access denied",
                                "spam message",
                                "domain not found",
                                "mailbox disabled",
                                "is not configured",
                                "open relay not",
                                "as unauthenticated",
                                "not in users whitelist",
                                "message deferred due to potential violation of our tos",
                                "answer/188131",
                                "unsolicitedratelimiterror",
                                "reached its limit",
                                "out of storage",
                                "over quota",
                                "user quota",
                                "quota exceeded",
                                "is full",
                                "mailbox inactive",
                                "mailbox is inactive",
                                "mailbox full",
                                "space shortage",
                                "limit exceeded",
                                "failed to store ",
                                "insufficient system"};

bool Judge(TavTermErr eErr, const CStr& sErr, int bFastDelivery, int nMain, int nExt,
           const CStr& sMx, int nSec) {
  CStr s = sErr;
  s.MakeLower();
  if (nMain == 0) {
    return bFastDelivery == 0 && TavErrNetwork(eErr.m_eErr) && nSec < 7200 &&
           (g_sSmtpNeverRetryMxHost.IsEmpty() || !(sMx == g_sSmtpNeverRetryMxHost)) &&
           !HasNoCase(s, "host not found") && !HasNoCase(s, ": no data");
  }
  if (nMain == 422 || nExt == 422 || nMain < 400 || nMain > 499) return false;
  if (HasNoCase(s, "please try again later attr1")) return false;
  if (HasNoCase(s, "greylist") || HasNoCase(s, "try again")) return true;
  for (const char* p : kLasting)
    if (HasNoCase(s, p)) return false;
  return true;
}

}  // namespace

namespace {
std::mutex g_providerLock;
std::map<int, TavSMTPOAuthProviderSettings> g_providerOverrides;
}  // namespace

void TavSetSMTPProviderSettings(CTavSmtpServer::SmtpOAuthProvider eProv,
                                const TavSMTPOAuthProviderSettings* pSettings) {
  std::lock_guard<std::mutex> lock(g_providerLock);
  if (pSettings)
    g_providerOverrides[static_cast<int>(eProv)] = *pSettings;
  else
    g_providerOverrides.erase(static_cast<int>(eProv));
}

bool GetSMTPProviderSettings(const CTavSmtpServer::SmtpOAuthProvider& eProv,
                             TavSMTPOAuthProviderSettings& st, CStr& sErr) {
  {
    std::lock_guard<std::mutex> lock(g_providerLock);
    auto it = g_providerOverrides.find(static_cast<int>(eProv));
    if (it != g_providerOverrides.end()) {
      st = it->second;
      return true;
    }
  }
  if (eProv == CTavSmtpServer::OAuthGoogle) {
    st.m_sClientIdA = "100000000001-zemomail.apps.googleusercontent.com";
    st.m_sClientSecretA = "ZemoMail-Google-Secret#1";
    st.m_sAuthUrlA = "https://accounts.google.com/o/oauth2/auth";
    st.m_sTokenUrlA = "https://oauth2.googleapis.com";
    st.m_sScopesA =
        "https://www.googleapis.com/auth/gmail.send https://www.googleapis.com/auth/userinfo.email";
    st.m_sSendScopeA = "https://www.googleapis.com/auth/gmail.send";
    st.m_sSmtpHostA = "smtp.gmail.com";
  } else if (eProv == CTavSmtpServer::OAuthMicrosoft365) {
    st.m_sClientIdA = "00000000-0000-4000-8000-00000000a11e";
    st.m_sClientSecretA = "ZemoMail~Microsoft.Sec1";
    st.m_sAuthUrlA = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
    st.m_sTokenUrlA = "https://login.microsoftonline.com/common/oauth2/v2.0";
    st.m_sScopesA = "https://outlook.office.com/SMTP.Send openid email offline_access";
    st.m_sSendScopeA = "https://outlook.office.com/SMTP.Send";
    st.m_sSmtpHostA = "smtp.office365.com";
  } else {
    sErr.Format("unsupported provider %d", static_cast<int>(eProv));
    return false;
  }
  st.m_sRedirectUriA = kRedirectUri;
  st.m_nSmtpPort = 587;
  st.m_bStartTls = true;
  return true;
}

void TavGetRemDupExtSmtpCode(CStr& sReply, int& nRespCodeExt) {
  if (sReply.GetLength() <= 5 || !IsDigit(sReply[0]) || sReply[1] != '.' || !IsDigit(sReply[2]) ||
      sReply[3] != '.' || !IsDigit(sReply[4]) || sReply[5] != ' ') {
    return;
  }
  const CStr sCode = sReply.Left(5);
  nRespCodeExt = (sReply[0] - '0') * 100 + (sReply[2] - '0') * 10 + (sReply[4] - '0');
  CStr s = sReply.Mid(6);
  s.Replace(sCode.GetRawString(), "");
  s.Remove('\n');
  s.Replace("  ", " ");
  StrRemoveDelimitedSubstring(s, "<", ">");
  StrRemoveDelimitedSubstring(s, "[", "]");
  StrRemoveDelimitedSubstring(s, "(", ")");
  sReply = s;
  g_lf.WriteDateLogFmtA("  TavRemDupExtSmtpCode: sExtRetCodeA=%s nRespCodeExt=%d RespLine=%s\n",
                        sCode.GetRawString(), nRespCodeExt, sReply.GetRawString());
}

bool TavIsSmtpErrMsgRetriable(TavTermErr eErr, const CStr& sErr, int bFastDelivery,
                              int nRespCodeMain, int nRespCodeExt, CStr sMxServer,
                              int nSecFromStart) {
  g_lf.WriteDateLogFmtA(
      "  TavIsSmtpErrMsgRetriable: eErr=%d bFastDelivery=%d nRespCodeMain=%d nRespCodeExt=%d "
      "sMxServer=%s nSecFromStart=%d sErr='%s'\n",
      static_cast<int>(eErr.m_eErr), bFastDelivery, nRespCodeMain, nRespCodeExt,
      sMxServer.GetRawString(), nSecFromStart, sErr.GetRawString());
  const bool bRet =
      Judge(eErr, sErr, bFastDelivery, nRespCodeMain, nRespCodeExt, sMxServer, nSecFromStart);
  g_lf.WriteDateLogFmtA("  TavIsSmtpErrMsgRetriable: RET %d\n", bRet ? 1 : 0);
  return bRet;
}
