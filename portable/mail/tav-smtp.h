// tav-smtp.h: what the SMTP senders share: the settings of the two OAuth2
// mail providers, the enhanced status code (RFC 3463) of a reply, and the
// judgement whether a failed delivery is worth another attempt later.
//
//   int nExt = 0;
//   TAV::CStringT<char> s = "5.1.1 <bob@x.example> User unknown";
//   TavGetRemDupExtSmtpCode(s, nExt);  // nExt 511, s "User unknown"
//
// An enhanced code is packed as class*100 + subject*10 + detail (5.1.1 is
// 511); only codes of three single digits are recognised; 0 is none.
//
// Thread-safety: no shared state.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/mail/tav-smtp-server.h"

// The fixed description of one OAuth2 mail provider.
struct TavSMTPOAuthProviderSettings {
  TAV::CStringT<char> m_sClientIdA;      // the application's client id there
  TAV::CStringT<char> m_sClientSecretA;  // its client secret
  TAV::CStringT<char> m_sAuthUrlA;       // authorization endpoint
  TAV::CStringT<char> m_sTokenUrlA;      // token endpoint base ("/token" follows)
  TAV::CStringT<char> m_sRedirectUriA;   // the registered redirect URI
  TAV::CStringT<char> m_sScopesA;        // sign-in scopes, single blanks between
  TAV::CStringT<char> m_sSendScopeA;     // the scope that allows sending
  TAV::CStringT<char> m_sSmtpHostA;      // SMTP submission host
  int32_t m_nSmtpPort = 0;               // submission port
  bool m_bStartTls = false;              // STARTTLS on that port
};

// Fills `settings` for provider 1 (Google) or 2 (Microsoft 365): port 587,
// STARTTLS. Any other value: false, "unsupported provider %d" in `sErr`,
// `settings` untouched.
bool GetSMTPProviderSettings(const CTavSmtpServer::SmtpOAuthProvider& eProv,
                             TavSMTPOAuthProviderSettings& settings, TAV::CStringT<char>& sErr);
// Replaces a provider's settings (the application's registration there and
// its endpoints are settings of the program); null restores the built-in
// ones.
void TavSetSMTPProviderSettings(CTavSmtpServer::SmtpOAuthProvider eProv,
                                const TavSMTPOAuthProviderSettings* pSettings);

// When `sReply` begins with "d.d.d " (digit, dot, digit, dot, digit,
// blank) and is longer than 5 characters: `nRespCodeExt` gets the packed
// code, and the text becomes the rest with every repeat of the code, every
// LF and one pass of double blanks removed, then cut of its first "<...>",
// "[...]" and "(...)" stretch. Otherwise both stay as they are. Logs the
// result.
void TavGetRemDupExtSmtpCode(TAV::CStringT<char>& sReply, int& nRespCodeExt);

// True when the failure (error kind and text, the reply codes, the mail
// exchanger, the seconds since the delivery began) is temporary, so that
// the message should be queued for another attempt. Without a reply
// (`nRespCodeMain` 0): only network failures, not fast delivery, within
// two hours, not the one exchanger never retried and not a name that does
// not exist. With a reply: only 4xx other than 422, and not when the text
// names a lasting cause (unknown user, full mailbox, quota, spam ...);
// "greylist" and "try again" are temporary. Logs the question and answer.
bool TavIsSmtpErrMsgRetriable(TavTermErr eErr, const TAV::CStringT<char>& sErr, int bFastDelivery,
                              int nRespCodeMain, int nRespCodeExt, TAV::CStringT<char> sMxServer,
                              int nSecFromStart);

// The one mail exchanger whose network failures are never retried (a
// setting; empty by default: none).
extern TAV::CStringT<char> g_sSmtpNeverRetryMxHost;
