// tav-string-util-mail.h: the text codecs of mail (encoded words of header
// values, RFC 2047, and the quoted-printable transfer encoding, RFC 2045)
// and the display form of phone numbers. Included by tav-string-util.h;
// built in tav-string-util-mail.cpp.
//
// Thread-safety: no shared state.
#pragma once

#include "portable/core/tav-string.h"

// Decodes the "B" and "Q" encoded words ("=?charset?b?...?=") of a header
// value whose charset is ISO-8859-1, Windows-1252, UTF-8 or names ASCII;
// the decoded bytes are appended as they are (no charset conversion).
// Other words, and words that cannot be decoded, stay as they are.
// White space between two adjacent encoded words is dropped, so folded
// header values decode whole.
TAV::CStringT<char> TavDecodeMessageHeaderStr_RFC2047_BQ(const TAV::CStringT<char>& sValue);
// Decodes quoted-printable text into `sOut` (emptied first): "=" and two
// upper-case hex digits give a byte, "=" before CR LF or LF is a soft line
// break; any other "=" stays as it is.
void TavDecodeQuotedPrintable(const TAV::CStringT<char>& sEncoded, TAV::CStringT<char>& sOut);
// A header value as it may be sent: unchanged when every byte is printable
// ASCII (0x20 to 0x7E); otherwise RFC 2047 "Q" encoded words in UTF-8
// ("=?utf-8?q?...?="), each at most 75 characters and never splitting a
// character, joined by CR LF and a space (folded lines). Control bytes,
// bytes from 0x7F up, "=", "?" and "_" are written "=XX", the space "_".
TAV::CStringT<char> TavEncodeQuotedPrintable(const TAV::CStringT<char>& sText);
// A mail body in quoted-printable (RFC 2045): bytes outside 0x20 to 0x7E
// but CR LF line ends, and "=", written "=XX"; a space or tab before a line
// end written "=20"/"=09"; lines of at most 76 characters with soft breaks.
TAV::CStringT<char> TavEncodeQuotedPrintableBody(const TAV::CStringT<char>& sText);
// The display form of a phone number as typed: only "+" and digits kept;
// "+1"/"+7" numbers as "+1 (234) 567-8901"; other numbers with a two-digit
// country code of the table or else a three-digit one, a space, the rest.
TAV::CStringT<char> TavGetFormattedPhoneNumber(const TAV::CStringT<char>& sNumber);
