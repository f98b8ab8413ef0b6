// tav-smtp-send.h: `TavSendEmailViaSmtp`, one plain-text mail sent over
// SMTP (RFC 5321) with the settings of a `CTavSmtpServer`.
//
// The dialogue: the greeting, EHLO (the settings' client host, else this
// computer's name), STARTTLS and EHLO again on a connection that is not
// TLS from the first byte (`m_bSSL`), AUTH LOGIN when the settings name a
// user; MAIL FROM, RCPT TO, DATA, QUIT.
// TLS rule: unless the settings say "no TLS" for the server (`m_bSSL` and
// `m_bStartTls` both off), the session is TLS before anything follows the
// first EHLO. A server that does not offer STARTTLS (or whose offer an
// attacker stripped), a refused STARTTLS and a failed handshake end the
// session there, before any login or mail (kind 5). With "no TLS" the
// whole session, the login included, runs in the clear, as the settings
// ask. OAuth2 logins are not offered here (fails with kind 6).
//
// The mail: headers From (the sender as given, "Name <addr>" or a bare
// address), To, Subject (RFC 2047 encoded when it is not plain ASCII),
// Date, MIME-Version and a UTF-8 text body; CR and LF in a header value
// become spaces, so no text can add a header; body lines are CR LF
// terminated and dot-stuffed. The envelope sender is the settings'
// `m_sMailFromA`, else the sender's address.
//
// Blocks for the connection (30 s to connect, 60 s per reply). No state;
// any thread.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/mail/tav-email-message.h"
#include "portable/mail/tav-smtp-server.h"

// Sends one mail. False with the failing step's text: "SMTP connect: "
// + the socket's error, "SMTP <command>: " + the server's reply line (kind
// 2 for a refused login, 5 for STARTTLS, 6 for other refusals), "SMTP
// STARTTLS: the server does not offer STARTTLS, and the settings ask for
// TLS" (kind 5), a bad address ("bad mail
// address: " + it, kind 6). `pCallbacks` (may be null) gets the dialogue
// at level 4, never the password.
bool TavSendEmailViaSmtp(const CTavSmtpServer& server, const TAV::CStringT<char>& sRecipient,
                         const TAV::CStringT<char>& sSender, const TAV::CStringT<char>& sBody,
                         const TAV::CStringT<char>& sSubject, ICopyCallbacks* pCallbacks,
                         TavTermErr& err, TAV::CStringT<char>& sErr);

// Sends `msg` (its recipient and name, subject, body and attached files,
// as multipart/mixed when there are files) from the settings' sender, first filling an empty client
// host with this computer's name. `bLogLines` writes every command and reply to the log file, never
// a login. Stores the outcome in the record: the error kind and text, the last reply code and the
// enhanced code of a refused recipient or of the final reply, and whether the failure is temporary
// (`TavIsSmtpErrMsgRetriable`, fast delivery: a failure without a reply is
// never temporary). True when the mail was accepted, and also for a
// temporary failure (a 4xx reply that names no lasting cause), which
// `err` and `sErr` still report; false for a lasting one.
bool TavSendConMailMsgViaSmtp(CTavSmtpServer& server, TavConstructedEmailMessage& msg,
                              bool bLogLines, ICopyCallbacks* pCallbacks, TavTermErr& err,
                              TAV::CStringT<char>& sErr);

// The bare address of "Name <addr>" or of a bare address, trimmed; empty
// when there is none or it holds a character that cannot stand in an SMTP
// path (CR, LF, space, "<", ">").
TAV::CStringT<char> TavSmtpBareAddress(const TAV::CStringT<char>& sAddr);
