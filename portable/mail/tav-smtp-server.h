// tav-smtp-server.h: `CTavSmtpServer`, the settings of the mail server
// through which the system sends its own mail, with its Tix, JSON and Tic
// forms, and the
// process-wide alert mail settings.
//
// The Tix form is the object "SmtpServer":
//   <SmtpServer>
//     Host = "smtp.example.com"
//     Port = 587
//     UserID = "alerts"
//     PasswordEncrd = "<the password string encryption of the password>"
//     SenderEmail = "Server <alerts@example.com>"
//   </SmtpServer>
// Members in writer order: Host, Port, UserID, PasswordEncrd,
// RefreshTokenEncrd, UseOAuth2, OAuth2Provider, OAuthUserID, OAuthEmail,
// SecureSSL, StartTls, SenderEmail, ClientHost, ReturnPath. Without the
// write-all flag a member is written only when it differs from its default
// (strings when not empty, numbers when not 0, SecureSSL and UseOAuth2
// when Yes, StartTls when No). The password is never written in clear:
// "PasswordEncrd" holds it in the password string encryption
// (portable/crypto/tav-password.h) under the settings password key. A
// reader also takes the legacy member "Password" (the password in clear,
// as people write it by hand), which wins over "PasswordEncrd".
//
// The settings password key is a setting with a built-in default; every
// program of an installation must use the same value. It is never logged.
//
// Thread-safety: a record has no lock; its owner keeps threads apart. The
// key setting is guarded by a lock.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

class CTavSmtpServer {
 public:
  // OAuth2 mail providers.
  enum SmtpOAuthProvider : int32_t { OAuthNone = 0, OAuthGoogle = 1, OAuthMicrosoft365 = 2 };

  CTavSmtpServer() = default;
  ~CTavSmtpServer() = default;

  // One log line: host, port, TLS modes, user, sender, return path, client
  // host, proxy, the OAuth2 members and, when there is a refresh token, the
  // MD5 hex of it. Never a password or a token.
  TAV::CStringT<char> StrA() const;

  // Writes the "SmtpServer" object (tags not indented, members at
  // `nLevel`). Fails before writing anything when the password cannot be
  // encrypted; otherwise false only with the stream's error.
  bool PutTix(TavStream& stream, bool bWriteAll, int nLevel, TavTermErr& err,
              TAV::CStringT<char>& sErr) const;
  // Reads one "SmtpServer" object (an optional "=" before it). Unknown
  // members are skipped. Failures: the Tix reader's errors, "string where
  // token expected: " + token, "Unexpected EOF", or the decryption error
  // of "PasswordEncrd" (the other members are stored by then). Members the
  // object lacks keep their values, except the provider, which becomes 0.
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  // The JSON object: the members under their own names ("m_sHostA" ...,
  // the provider as "m_OAuthProvider", written only when not 0 or when
  // `bWriteAll`), the password in clear as "m_sPasswordClearA" beside the
  // two stored forms; no refresh token in clear, no client host, proxy or
  // access token. `nFlags` 0x20 writes one member per line.
  bool PutJson(TavStream& stream, int nLevel, bool bWriteAll, unsigned nFlags, TavTermErr& err,
               TAV::CStringT<char>& sErr) const;
  // Reads one JSON object from its "{" (`bSkip`: reads over it, storing
  // nothing). Keys with a value of another type, and unknown keys, are read
  // over. Members the object lacks keep their values, except the provider,
  // which becomes 0.
  bool GetJson(TavStream& stream, int nLevel, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sErr);
  // The Tic record: tags "a" host, "b" port, "c" implicit TLS, "d" user,
  // "p" and "P" the stored password forms, "r" the refresh token in clear,
  // "o" OAuth2, "x" provider, "u" OAuth2 user, "v" OAuth2 mailbox, "f"
  // sender, "g" STARTTLS, "h" return path. A reader also takes "e", the
  // password in clear, which is never written. A record without "x" reads
  // as provider 0.
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  TAV::CStringT<char> m_sHostA;                   // SMTP server host
  int32_t m_nPort = 587;                          // SMTP server port
  bool m_bSSL = false;                            // TLS from the first byte
  bool m_bStartTls = true;                        // STARTTLS allowed on a plain connection
  TAV::CStringT<char> m_sUserIdA;                 // password login user
  bool m_bUseOAuth2 = false;                      // log in with OAuth2
  SmtpOAuthProvider m_eOAuthProv = OAuthNone;     // OAuth2 provider
  TAV::CStringT<char> m_sPasswordClearA;          // the password in clear; never logged
  TAV::CStringT<char> m_sPasswordEncLocA;         // carried unchanged; not in the Tix form
  TAV::CStringT<char> m_sPasswordEncMasterA;      // carried unchanged; not in the Tix form
  TAV::CStringT<char> m_sRefreshTokenA;           // OAuth2 refresh token in clear; not in Tix
  TAV::CStringT<char> m_sRefreshTokenEncMasterA;  // "RefreshTokenEncrd", carried unchanged
  TAV::CStringT<char> m_sOAuthUserIdA;            // OAuth2 login user
  TAV::CStringT<char> m_sOAuthEmail;              // OAuth2 mailbox
  TAV::CStringT<char> m_sSenderStrA;              // sender shown to the recipient
  TAV::CStringT<char> m_sMailFromA;               // envelope sender
  TAV::CStringT<char> m_sClientHostA;             // host name announced to the server
  TAV::CStringT<char> m_sProxyA;                  // shown in the log line only
  TAV::CStringT<char> m_sAccessTokenA;            // OAuth2 access token; memory only
};

// The settings password key: "QmailSettingsKeyRw" unless a program set
// another (18 letters).
TAV::CStringT<char16_t> TavGetSmtpSettingsKey();
// Sets the key; an empty text is refused (false, kind 6, "the mail settings
// key must not be empty", the setting unchanged).
bool TavSetSmtpSettingsKey(const TAV::CStringT<char16_t>& sKey, TavTermErr& err,
                           TAV::CStringT<char>& sErr);

// The mail server of the file server's alert mails and their recipient;
// filled when the server settings are read.
extern CTavSmtpServer g_AlertSmtpServer;
extern TAV::CStringT<char> g_sAlertEmailA;
