// tav-smtp-send.h: `TavSendEmailViaSmtp`, one plain-text mail sent over
// SMTP (RFC 5321) with the settings of a `CTavSmtpServer`.
//
// The dialogue: the greeting, EHLO (the settings' client host, else this
// computer's name), STARTTLS when the server offers it and the settings
// allow it (`m_bStartTls`) on a connection that is not TLS from the first
// byte (`m_bSSL`), then EHLO again; AUTH PLAIN when the settings name a
// user; MAIL FROM, RCPT TO, DATA, QUIT.
// The password is never sent over a connection in the clear unless the
// server is this computer (a loopback address); such a send fails before
// MAIL FROM. OAuth2 logins are not offered here (fails with kind 6).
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
#include "portable/mail/tav-smtp-server.h"

// Sends one mail. False with the failing step's text: "SMTP connect: "
// + the socket's error, "SMTP <command>: " + the server's reply line (kind
// 2 for a refused login, 6 for other refusals), a bad address ("bad mail
// address: " + it, kind 6). `pCallbacks` (may be null) gets the dialogue
// at level 4, never the password.
bool TavSendEmailViaSmtp(const CTavSmtpServer& server, const TAV::CStringT<char>& sRecipient,
                         const TAV::CStringT<char>& sSender, const TAV::CStringT<char>& sBody,
                         const TAV::CStringT<char>& sSubject, ICopyCallbacks* pCallbacks,
                         TavTermErr& err, TAV::CStringT<char>& sErr);

// The bare address of "Name <addr>" or of a bare address, trimmed; empty
// when there is none or it holds a character that cannot stand in an SMTP
// path (CR, LF, space, "<", ">").
TAV::CStringT<char> TavSmtpBareAddress(const TAV::CStringT<char>& sAddr);
