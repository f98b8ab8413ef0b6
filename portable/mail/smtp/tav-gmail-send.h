// tav-gmail-send.h: mail through Google's mail API for an account that
// signs in with OAuth2 at Google: the whole RFC 2822 message uploaded to
// the API's "send" method with the account's access token, refreshed with
// its refresh token when it is missing or refused.
//
// The message is HTML (a plain-text body is escaped and wrapped), quoted-
// printable, with the attachments as Base64 parts streamed from their
// files in chunks: a message is never held whole in memory.
//
// Thread-safety: one thread sends with one settings record at a time (the
// tokens in it change in place).
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/mail/tav-email-message.h"
#include "portable/mail/tav-smtp-server.h"

// The send: up to 5 uploads, a token refresh before an upload without a
// token, a refused token (kind 2) emptied and refreshed, network failures
// waited out with an exponential back-off ("Gmail send", 90 s overall).
// Failures: "unsupported provider %d" (6); "OAuth2: " + the token
// request's text (kind 2 for "invalid_grant"); "number of send attempts
// exceeded after: " + the last text; the upload's and back-off's errors.
bool TavSendConMailViaGmailAPI(CTavSmtpServer& server, TavConstructedEmailMessage& msg,
                               ICopyCallbacks* pCallbacks, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
// One upload with the current access token. A refusal with the API's
// error object: "code=%d status=%s: %s"; kind 2 for code or status 401.
bool GmailAPISend(const CTavSmtpServer& server, TavConstructedEmailMessage& msg,
                  ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);
// The message header (ending with its empty line) and the multipart
// boundary; sets the message's Message-ID.
bool MakeEMailRFC2822Headers(const CTavSmtpServer& server, TavConstructedEmailMessage& msg,
                             TAV::CStringT<char>& sHeaders, TAV::CStringT<char>& sBoundary,
                             TavTermErr& err, TAV::CStringT<char>& sErr);
// The API's error reply {"error":{"code":..,"message":..,"status":..}}:
// true when the body is a JSON object.
bool DecodeGmailError(const TAV::CStringT<char>& sBody, int& nCode, TAV::CStringT<char>& sMessage,
                      TAV::CStringT<char>& sStatus, TavTermErr& err, TAV::CStringT<char>& sErr);
// The HTML part's text and its quoted-printable lines (each ending in CR
// LF, soft breaks at 75 characters, never inside an escape).
TAV::CStringT<char> TavGmailHtmlText(const TAV::CStringT<char>& sBody);
TAV::CStringT<char> TavGmailQuotedPrintableLines(const TAV::CStringT<char>& sText);

// The API's base URL, a setting (default "https://gmail.googleapis.com");
// the path "/upload/gmail/v1/users/me/messages/send" follows it.
void TavSetGmailApiUrl(const TAV::CStringT<char>& sUrl);
TAV::CStringT<char> TavGetGmailApiUrl();
