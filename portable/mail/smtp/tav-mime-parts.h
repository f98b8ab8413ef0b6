// tav-mime-parts.h: the parts of a multipart mail (RFC 2046) written into
// the data phase of an SMTP exchange: a boundary, a text part, and a file
// part in quoted-printable or Base64.
//
// A part is the line "--" + boundary, "Content-Disposition: " + the
// disposition (only when it is not empty), "Content-Type: " + the type,
// the transfer-encoding line of the sender, an empty line, the content.
// Every line ends with CR LF. What these senders write is dot-stuffed (a
// line that begins with "." gets one more in front), so no content line
// ends the data early.
//
// Thread-safety: no state; each call works on the caller's socket.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-socket.h"

// 16 random bytes as 32 upper-case hex digits; `sUnused` stays as it is.
bool TavMIMEgenBoundary(TAV::CStringT<char>& sBoundary, TAV::CStringT<char>& sUnused);

// The part header, `sText` and CR LF (no transfer-encoding line).
bool TavSendMIMEpartString(vSocket& sock, const TAV::CStringT<char>& sBoundary,
                           const TAV::CStringT<char>& sContentType,
                           const TAV::CStringT<char>& sDisposition,
                           const TAV::CStringT<char>& sText, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
// The file at `sPath` in quoted-printable: blanks and 0x21..0x7E but "="
// as they are, line ends as CR LF (a bare LF becomes CR LF, a bare CR
// "=0D"), every other byte "=XX"; no soft line breaks; CR LF after the
// last byte. An unreadable file fails before anything after the
// part header is sent, with the file layer's kind and text; a read failure
// of kind 4 is reported as kind 6.
bool TavSendMIMEpartFileQuotedPrintable(vSocket& sock, const TAV::CStringT<char>& sBoundary,
                                        const TAV::CStringT<char>& sContentType,
                                        const TAV::CStringT<char>& sDisposition,
                                        const TAV::CStringT<char>& sPath, TavTermErr& err,
                                        TAV::CStringT<char>& sErr);
// The file at `sPath` in Base64, 60 bytes (80 characters) a line.
bool TavSendMIMEpartFileBase64(vSocket& sock, const TAV::CStringT<char>& sBoundary,
                               const TAV::CStringT<char>& sContentType,
                               const TAV::CStringT<char>& sDisposition,
                               const TAV::CStringT<char>& sPath, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

// `sText` as SMTP data: a "." at the start of a line doubled. `bLineStart`
// says whether the text begins a line, and afterwards whether the next
// text does.
TAV::CStringT<char> TavSmtpDotStuff(const TAV::CStringT<char>& sText, bool& bLineStart);
