// tav-string-util.h: the string utilities the rest of the system shares.
//
// Free functions over `TAV::CStringT` (8-bit strings hold UTF-8, 16-bit
// strings UTF-16):
//  - system error texts and the error kinds of errno values;
//  - printable forms of untrusted text for logs and messages;
//  - number text: grouped counts, plain decimal text, and strict parsers
//    that report what was wrong with the text;
//  - string-level UTF-8 / UTF-16 conversions (no change of Unicode
//    composition);
//  - prefix, suffix, equality and split helpers;
//  - splitting into parts, arrays and lists, and joining them back;
//  - hexadecimal text of bytes.
// The UTF-8 case-insensitive comparisons live in tav-utf8-nocase.h and the
// code-page conversions in tav-codepage.h, which this header includes.
//
// Conventions: "ASCII case" folds only A to Z and a to z. Positions are
// `int`, -1 meaning not found. Functions that fill out-parameters write them
// only on success unless said otherwise. Fallible functions return true on
// success and fill a `TavTermErr` and an 8-bit error text on failure.
//
// Thread-safety: no function keeps state; all may run on any thread for
// distinct strings. `GetLastErrorMessage` reads the calling thread's errno.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-codepage.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string-util-case.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/core/tav-string-util-find.h"
#include "portable/core/tav-string-util-hex.h"
#include "portable/core/tav-string-util-hosts.h"
#include "portable/core/tav-string-util-mail.h"
#include "portable/core/tav-string-util-match.h"
#include "portable/core/tav-string-util-scan.h"
#include "portable/core/tav-string-util-secret.h"
#include "portable/core/tav-string.h"
#include "portable/core/tav-utf8-nocase.h"

// ---------------------------------------------------------------------------
// System error texts (tav-string-util-errors.cpp)

// "%s (error %d)": the system's text for `nErr` (an errno value) and the
// number. Sets `err` by the number: `TavTErr_AccessDenied` for EPERM, EACCES
// and EROFS; `TavTerr_NotFound` for ENOENT and ENOTDIR;
// `TavTErr_AlreadyExists` for EEXIST; `TavTErr_DiskFull` for ENOSPC;
// `TavTErr_NotEmpty` for ENOTEMPTY; `TavTErr_Failure` for any other number.
TAV::CStringT<char> GetSysErr(unsigned int nErr, TavTermErr& err);

// The system's text for `nErr`, or "Error" when it has none, followed by
// " (error %d)" with the number.
TAV::CStringT<char> GetSystemErrorMessage(unsigned int nErr);

// `GetSystemErrorMessage` of the calling thread's current errno. Leaves
// errno as it found it.
TAV::CStringT<char> GetLastErrorMessage();

// ---------------------------------------------------------------------------
// Printable forms (tav-string-util-printable.cpp)
//
// Each byte or unit is shown as itself when it is 32 to 127; a carriage
// return as the two characters "\r", a tab as "\t", a line feed as "\n"
// (so that text from outside cannot start a forged line of a log); every
// other value as the decimal character reference "&#%d;" (0 gives "&#0;",
// the byte 0xE9 gives "&#233;"). The 8-bit forms look at the first 65536
// bytes only and append "..." when more follow.

// The printable form of `nCount` bytes at `pData`. A null pointer or a count
// of 0 or below gives the empty string.
TAV::CStringT<char> GfPrintableA(const void* pData, int nCount);
// The printable form of the string's bytes.
TAV::CStringT<char> GfPrintableA(const TAV::CStringT<char>& str);
// The same as `GfPrintableA`, returned as a UTF-16 string.
TAV::CStringT<char16_t> GfPrintableW(const TAV::CStringT<char>& str);
// The printable form of every unit of a UTF-16 string, each judged by its
// value (so U+0416 gives "&#1046;"); no length limit.
TAV::CStringT<char16_t> GfPrintable(const TAV::CStringT<char16_t>& str);

// "@%d:" with the count, then per byte "%c(%02X)" (the character and its
// code) for 0x20 to 0x7F and "[%02X]" for every other byte; after 65536
// bytes "..." and the rest is dropped ("A\n" gives "@2:A(41)[0A]"). A null
// pointer shows as "@0:".
TAV::CStringT<char> QzPrintableMemA(const unsigned char* pData, int nCount);
// The same per 16-bit unit, "[%02X]" with as many digits as the value
// needs for units below 0x20 and from 0x80 up.
TAV::CStringT<char16_t> QzPrintableMemW(const char16_t* pData, int nCount);

// Whether the `nLen` bytes look like text that can be shown: fewer than one
// byte in twenty is "bad". Bad bytes are those below 0x20 or from 0x80 up,
// except tab, line feed, carriage return, and a two-byte UTF-8 lead byte
// (0xC2 to 0xDF), whose next byte is skipped unexamined; so the UTF-8 "e
// acute" (C3 A9) is fine and the euro sign (E2 82 AC) is three bad bytes.
// The walk stops at the first CR LF CR LF (the end of a header block), but
// the verdict is taken against the full length.
bool IsPrintable(const unsigned char* pData, int nLen);

// The reverse of the printable form's character references: "&#" and
// decimal digits, ended by ";" (consumed) or any other unit (kept), become
// the unit of the value's low 16 bits; everything else is copied. The
// result ends at its first NUL unit, so a reference without digits ("x&#y")
// ends it ("x").
TAV::CStringT<char16_t> TavPrintableToStr(const TAV::CStringT<char16_t>& str);

// ---------------------------------------------------------------------------
// Character ranges (tav-string-util-printable.cpp). Each test scans the
// whole string; an empty string passes every test but the last.

// Every unit is below 256.
bool TavIsByteStringW(const TAV::CStringT<char16_t>& str);
// No byte has its high bit set.
bool TavIsAsciiString(const TAV::CStringT<char>& str);
// Every byte is 0x20 to 0x7F (0x7F counts).
bool TavIsAsciiAndPrintableString(const TAV::CStringT<char>& str);
// No byte is below 0x20 (bytes from 0x80 up pass).
bool TavIsPrintableString(const TAV::CStringT<char>& str);
// The same; at the first byte below 0x20, `sErr` = "String contains
// unprintable character 0x%02X" with that byte.
bool TavIsPrintableString(const TAV::CStringT<char>& str, TAV::CStringT<char>& sErr);
// Whether the string may be a form field's value. A string that begins with
// "S", has at least 14 bytes, "_" 7 bytes before its end and "-" 14 bytes
// before its end passes at once. Otherwise the bytes 1 to 5, 9, 10, 13, 25
// and 32 to 255 pass; at the first other byte, `sErr` = "String contains
// bad char 0x%02X" with it, and false.
bool TavIsFormString(const TAV::CStringT<char>& str, TAV::CStringT<char>& sErr);
// Not empty, and every byte an ASCII letter, "_", or a digit that is not
// the first byte.
bool TavIsGoodCppIdentifier(const TAV::CStringT<char>& str);

// ---------------------------------------------------------------------------
// HTML and C text (tav-string-util-html.cpp)

// Strips markup from `sHtml`. `sText` is appended to (not cleared): for each
// tag, the text before it (line feeds made blanks when
// `bLineFeedsToBlanks`), trimmed at both ends, is appended behind one blank
// when anything is left. A tag runs from "<" through the next ">", or to the
// end when there is none. The tag "<script>" (exactly, ignoring case) skips
// everything up to and including the next "</script>", and a tag that
// begins with "<style" (ignoring case) everything up to "</style>"; without
// the closing tag the rest is dropped. `sRest` = what follows the last tag
// removed (the whole input when there is no "<"), not added to `sText`.
// "Hi <b>there</b> you" gives the text " Hi there" and the rest " you".
void TavHtmlToText(const TAV::CStringT<char>& sHtml, TAV::CStringT<char>& sText,
                   TAV::CStringT<char>& sRest, bool bLineFeedsToBlanks);
// All the text of `sHtml` without its markup: `TavHtmlToText` with line
// feeds to blanks, its text (without the first separating blank) followed
// by its rest. "Hi <b>there</b> you" gives "Hi there you", "<p>x" gives "x",
// "a <b" gives "a"; text without "<" comes back unchanged. Never contains
// "<".
TAV::CStringT<char> TavSanitizeHtml(const TAV::CStringT<char>& sHtml);

// The string escaped to stand between the double quotes of a C string
// literal: line feed "\n", tab "\t", double quote "\"", backslash "\\",
// every other byte below 0x20 or from 0x7F up "\x%02X"; a hexadecimal digit
// that directly follows such a "\x" escape is itself written as "\x%02X",
// so that it cannot be read as part of the escape. The bytes 01 47 31 0A
// give \x01G1\n; 01 41 31 give \x01\x41\x31.
TAV::CStringT<char> TavEscapeStrForC(const TAV::CStringT<char>& str);

// ---------------------------------------------------------------------------
// Number text (tav-string-util-numbers.cpp)

// Display numbers and plain number text: tav-string-util-display.h.

// Strict decimal parsers. Each takes the number text, a context text
// (`sWhere`, what is being parsed; used in messages only), the output, the
// error kind and the error text. The signed forms accept one leading "-".
// Digits follow up to the end of the text, a blank or a line feed, and
// whatever follows that terminator is not looked at; an empty text (and "-"
// alone in the signed forms) gives 0. The magnitude must fit the output's
// positive range, so the most negative value of the type is refused.
// On failure: false, `err` = `TavTErr_Failure`, the output not to be used,
// and `sErr` one of, with c the offending character:
//   QzParseInt32:  "bad Int32(A) number in <where>: <text>: <c>"
//                  or "integer overflow 32-bit: <text>"
//   QzParseInt32 (UTF-16 text):
//                  "bad Int32(W) number in <where>: <text>: <c>"
//                  or "integer overflow 32-bit: <text>", the text and the
//                  character in UTF-8
//   QzParseInt64:  "bad Int64(A) number in <where>: <text> char=<c>"
//                  or "integer overflow 64-bit: <text>"
//   QzParseUInt64: "bad UInt64(A) number in <where>: <text>: <c>"
//                  or "uinteger overflow 64-bit: <text>"
bool QzParseInt32(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere, int& nOut,
                  TavTermErr& err, TAV::CStringT<char>& sErr);
bool QzParseInt32(const TAV::CStringT<char16_t>& sText, const TAV::CStringT<char>& sWhere,
                  int& nOut, TavTermErr& err, TAV::CStringT<char>& sErr);
bool QzParseInt64(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere,
                  long long& nOut, TavTermErr& err, TAV::CStringT<char>& sErr);
bool QzParseUInt64(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere,
                   unsigned long long& nOut, TavTermErr& err, TAV::CStringT<char>& sErr);
// The same rules for a 32-bit unsigned value: "bad UInt32(A) number in
// <where>: <text>: <c>" or "uinteger overflow 32-bit: <text>".
bool QzParseUInt32(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere,
                   unsigned int& nOut, TavTermErr& err, TAV::CStringT<char>& sErr);
// Octal digits 0 to 7 with the same terminators and no range check (the
// value wraps modulo 2^32): "bad OctalUInt32(A) number in <where>: <text>".
bool QzParseOctalUInt32(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere,
                        unsigned int& nOut, TavTermErr& err, TAV::CStringT<char>& sErr);

// Strict dotted IPv4: four decimal octets 0 to 255 (leading zeros allowed,
// never octal), digits and dots only. On success `nAddr` holds the address
// in network byte order (first octet first in memory). On failure
// `TavTErr_Failure`, `nAddr` 0 and one of "bad IPv4 address '%s': expected
// digit or dot", "...: unexpected end of octet", "...: extra octet", "...:
// octet out of range", "...: missing last octet(s)", "...: unexpected end
// of last octet".
bool TavParseIPv4(const TAV::CStringT<char>& sText, unsigned int& nAddr, TavTermErr& err,
                  TAV::CStringT<char>& sErr);

// Line scanners: each starts at `nPos`, skips blanks (" " only), reads one
// field and leaves `nPos` after it and the blanks that follow.
// A run of non-blank bytes, at most `nMax` of them kept; always true.
bool TavScanLineStrBySpace(const TAV::CStringT<char>& sLine, int& nPos, TAV::CStringT<char>& sField,
                           int nMax, TAV::CStringT<char>& sErr);
// A field between ASCII delimiters (0: none; without a closing one the
// field runs to the end of the line), at most `nMax` bytes kept; false
// with "no opening delimiter" or "no closing delimiter".
bool TavScanLineStrByDelim(const TAV::CStringT<char>& sLine, int& nPos, char16_t chOpen,
                           char16_t chClose, TAV::CStringT<char>& sField, int nMax,
                           TAV::CStringT<char>& sErr);
// Decimal digits up to a blank, a line feed (the position stays on it) or
// the end (an empty field gives 0); another byte fails with "bad number"
// and the position on it. No range check: the value wraps.
bool TavScanLineUInt32(const TAV::CStringT<char>& sLine, int& nPos, int& nValue,
                       TAV::CStringT<char>& sErr);
bool TavScanLineUInt64(const TAV::CStringT<char>& sLine, int& nPos, long long& nValue,
                       TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// UTF-8 and UTF-16 strings (tav-string-util-utf.cpp)
//
// The lenient forms never fail: malformed input becomes U+FFFD (EF BF BD in
// UTF-8, one unit in UTF-16); a null source or one whose first unit is NUL
// gives the empty string. A form given a count converts that many units, NUL
// units included (each becomes one NUL unit of the result); a negative count
// means the text ends at its first NUL. No form changes the Unicode
// composition.

// UTF-16 to UTF-8; an unpaired surrogate becomes EF BF BD.
TAV::CStringT<char> GfUnicodeToUtf8(const TAV::CStringT<char16_t>& str);
// The same for `nCount` units at `p` (negative: up to the first NUL).
TAV::CStringT<char> GfUnicodeToUtf8(const char16_t* p, int nCount);
// UTF-8 to UTF-16; surrogate halves encoded one by one (CESU-8) are accepted
// and a high and a low half join into one character.
TAV::CStringT<char16_t> GfUtf8ToUnicode(const TAV::CStringT<char>& str);
// The same for a NUL-terminated text.
TAV::CStringT<char16_t> GfUtf8ToUnicode(const char* psz);
// Strict UTF-8 to UTF-16 of `nCount` bytes at `p` (negative: up to the first
// NUL). Encoded surrogates are refused. A count of 0 empties `strOut` and
// succeeds. On malformed or cut-off input: false, `strOut` keeps its former
// value, and `sErr` = "bad UTF-8 sequence at pos %d in string %s" with the
// byte index of the bad character and the printable form of the whole input.
bool GfUtf8ToUnicode(const char* p, int nCount, TAV::CStringT<char16_t>& strOut,
                     TAV::CStringT<char>& sErr);
// The strict form over the string's bytes and length.
bool GfUtf8ToUnicode(const TAV::CStringT<char>& str, TAV::CStringT<char16_t>& strOut,
                     TAV::CStringT<char>& sErr);

// At most `nCount` bytes at `p`, ending early at a NUL (negative: up to the
// first NUL), UTF-8 to UTF-16 without accepting encoded surrogates; bad
// bytes become U+FFFD. The result is assigned to `strOut`.
void QzUtf8ArrayToUnicode(const char* p, int nCount, TAV::CStringT<char16_t>& strOut);
// The strict conversion; when it fails, every byte widened instead
// (`GfExpandCharToUnicode`), so Latin-1 text still arrives. Never fails.
TAV::CStringT<char16_t> QzUtf8ToUnicode(const TAV::CStringT<char>& str);

// ---------------------------------------------------------------------------
// Widening, narrowing, UTF-16 byte orders, UTF-32, byte-order marks and
// command-line arguments (tav-string-util-utf-forms.cpp)

// Each byte (0 to 255) becomes one unit, NUL bytes included; the result has
// the source's length. A negative count means up to the first NUL.
TAV::CStringT<char16_t> GfExpandCharToUnicode(const TAV::CStringT<char>& str);
TAV::CStringT<char16_t> GfExpandCharToUnicode(const char* p, int nCount);
// The low 8 bits of each unit become one byte; the result has the source's
// length. A negative count means up to the first NUL.
TAV::CStringT<char> GfTruncateUnicodeToChar(const TAV::CStringT<char16_t>& str);
TAV::CStringT<char> GfTruncateUnicodeToChar(const char16_t* p, int nCount);
// Appends each of `nCount` bytes as one unit 0 to 255.
void StrAppendAsciiToUnicode(TAV::CStringT<char16_t>& str, const char* p, int nCount);
// Appends the low 8 bits of each of `nCount` units.
void StrAppendUnicodeTruncatedToAscii(TAV::CStringT<char>& str, const char16_t* p, int nCount);

// A copy of the units up to the count or the first NUL unit, whichever
// comes first (negative count: up to the first NUL); no validation.
// Little-endian is the native order, so the LE forms are the same copy.
TAV::CStringT<char16_t> TavUtf16ToUnicode(const char16_t* p, int nCount);
TAV::CStringT<char16_t> TavUtf16ToUnicode(const TAV::CStringT<char16_t>& str);
TAV::CStringT<char16_t> TavUtf16LEToUnicode(const char16_t* p, int nCount);
TAV::CStringT<char16_t> TavUtf16LEToUnicode(const TAV::CStringT<char16_t>& str);
// Big-endian UTF-16 units: bytes swapped, surrogate pairs checked, bad units
// replaced by U+FFFD. A count converts that many units, NULs included.
TAV::CStringT<char16_t> TavUtf16BEToUnicode(const char16_t* p, int nCount);
// Copies (sharing the data).
TAV::CStringT<char16_t> TavUnicodeToUtf16(const TAV::CStringT<char16_t>& str);
TAV::CStringT<char16_t> TavUnicodeToUtf16LE(const TAV::CStringT<char16_t>& str);
// The same as `TavUtf16LEToUnicode`.
TAV::CStringT<char16_t> TavUnicodeToUtf16LE(const char16_t* p, int nCount);
// The whole string as little-endian UTF-16 into `pBuf` of `nCapacity` units
// (the terminating NUL included), lenient and NUL-terminated; returns the
// units written, without the NUL. What does not fit is left out.
int TavUnicodeToUtf16LE(const TAV::CStringT<char16_t>& str, char16_t* pBuf, int nCapacity);
// UTF-32 `wchar_t` text (negative count: up to the first NUL) to UTF-16;
// bad code points become U+FFFD.
TAV::CStringT<char16_t> TavUtfWcharToUnicode(const wchar_t* p, int nCount);

// Raw file bytes to UTF-8 by their byte-order mark: EF BB BF is dropped;
// after FF FE or FE FF the bytes are little- or big-endian UTF-16 (a
// trailing odd byte pairs with a zero byte; a NUL unit ends the text);
// without a mark the bytes are returned unchanged.
TAV::CStringT<char> TavConvertByteArrayWithBOMtoUtf8(const TAV::CStringT<char>& sBytes);

// Command-line arguments; 8-bit arguments are UTF-8. All take a
// NUL-terminated text.
TAV::CStringT<char16_t> TavCmdLineArgToUnicode(const char16_t* psz);
TAV::CStringT<char16_t> TavCmdLineArgToUnicode(const char* psz);
TAV::CStringT<char> TavCmdLineArgToUtf8(const char16_t* psz);
TAV::CStringT<char> TavCmdLineArgToUtf8(const char* psz);

// ---------------------------------------------------------------------------
// Equality, prefixes, suffixes and splits (tav-string-util-prefix.cpp;
// cutting and splitting in tav-string-util-cut.cpp)
//
// A "rest" output receives what follows the prefix or precedes the suffix,
// and is written only when the result is true. A rest or split output may be
// the source string itself.

// Exact equality, the string class's `IsEqual`: equal lengths, and equal
// characters up to the first NUL.
bool StrEq(const TAV::CStringT<char>& str1, const TAV::CStringT<char>& str2);
bool StrEq(const TAV::CStringT<char16_t>& str1, const TAV::CStringT<char16_t>& str2);
// Equality ignoring ASCII case; different lengths are unequal.
bool StrEqNoCase(const TAV::CStringT<char>& str1, const TAV::CStringT<char>& str2);
// Equal lengths and equal bytes over the whole length: embedded zero bytes
// count.
bool StrEqBytes(const TAV::CStringT<char>& str1, const TAV::CStringT<char>& str2);
// Whether `strNeedle` occurs in `str` (`Find` from index 0; an empty needle
// occurs everywhere).
bool StrContains(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strNeedle);
// The same on lower-cased copies of both (ASCII case).
bool StrContainsNoCase(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strNeedle);
// True when every byte is 0 to 9; true for the empty string.
bool StrContainsOnlyDigits(const TAV::CStringT<char>& str);
// True when every byte is A to Z or a to z; true for the empty string.
bool StrContainsOnlyLetters(const TAV::CStringT<char>& str);

// Whether `str` begins with the NUL-terminated `pszPrefix`, exact, within
// the string's length. An empty or null prefix gives true.
bool StrLeftEq(const TAV::CStringT<char>& str, const char* pszPrefix);
// False when `str` is shorter than `strPrefix`; else whether its first bytes
// equal the prefix (compared up to a NUL inside the prefix).
bool StrLeftEq(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strPrefix);
// As the `StrLeftEq` of the same arguments; `strRest` = the part after the
// prefix.
bool StrLeftEqRem(const TAV::CStringT<char>& str, const char* pszPrefix,
                  TAV::CStringT<char>& strRest);
bool StrLeftEqRem(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strPrefix,
                  TAV::CStringT<char>& strRest);
bool StrLeftEqRem(const TAV::CStringT<char16_t>& str, const char16_t* pszPrefix,
                  TAV::CStringT<char16_t>& strRest);

// False when `str` is shorter than the prefix; else whether it begins with
// it ignoring case: ASCII case for 8-bit strings, the Unicode case tables
// (`tav_wcsnicmp`) for 16-bit strings.
bool StrLeftEqNoCase(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strPrefix);
bool StrLeftEqNoCase(const TAV::CStringT<char16_t>& str, const TAV::CStringT<char16_t>& strPrefix);
// As `StrLeftEqNoCase`; `strRest` = the part after the prefix.
bool StrLeftEqNoCaseRem(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strPrefix,
                        TAV::CStringT<char>& strRest);
bool StrLeftEqNoCaseRem(const TAV::CStringT<char16_t>& str,
                        const TAV::CStringT<char16_t>& strPrefix, TAV::CStringT<char16_t>& strRest);

// False when `str` is shorter than the suffix; else whether its last bytes
// (units) equal the suffix, exact.
bool StrRightEq(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strSuffix);
bool StrRightEq(const TAV::CStringT<char16_t>& str, const TAV::CStringT<char16_t>& strSuffix);
// The same ignoring ASCII case (a non-ASCII letter must match exactly).
bool StrRightEqNoCase(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strSuffix);
// As `StrRightEqNoCase`; `strRest` = the part before the suffix.
bool StrRightEqNoCaseRem(const TAV::CStringT<char>& str, const TAV::CStringT<char>& strSuffix,
                         TAV::CStringT<char>& strRest);

// When `str` ends with `strTail` ignoring ASCII case, cuts it off and
// returns true; else leaves `str` unchanged and returns false.
bool StrTrimRightTail(TAV::CStringT<char>& str, const TAV::CStringT<char>& strTail);
// The part of `str` before `strSuffix` when it ends with it (ASCII case),
// else a copy of `str`.
TAV::CStringT<char> StrBeforeSuffixA(const TAV::CStringT<char>& str,
                                     const TAV::CStringT<char>& strSuffix);

// Cutting at a character or substring. Each returns a copy of the whole
// string when the character or substring does not occur.
//
// The part before the first `ch`.
TAV::CStringT<char> StrLeftToCharA(const TAV::CStringT<char>& str, char ch);
// The part after the first `ch`.
TAV::CStringT<char> StrCharToTailA(const TAV::CStringT<char>& str, char ch);
// The part after the last `ch`.
TAV::CStringT<char> StrRightToChar(const TAV::CStringT<char>& str, char ch);
// The part before the last `ch`.
TAV::CStringT<char16_t> StrSepToRightW(const TAV::CStringT<char16_t>& str, char16_t ch);
// The part before the first byte that is in the NUL-terminated `pszSet`.
TAV::CStringT<char> StrLeftToOneOfA(const TAV::CStringT<char>& str, const char* pszSet);
// The part before the first occurrence of `strSub` (an empty one occurs at
// index 0).
TAV::CStringT<char> StrLeftToStrA(const TAV::CStringT<char>& str,
                                  const TAV::CStringT<char>& strSub);
// The part before the `n`-th `ch`, counting from 1 (a count of 1 or less
// acts as 1); the whole string when fewer than `n` occur.
TAV::CStringT<char> StrLeftToNthCharA(const TAV::CStringT<char>& str, int n, char ch);

// Splits `strSource` at the first `ch`, which is dropped: `strLeft` = the
// part before it, `strRight` = the part after it, true. When `ch` does not
// occur: `strLeft` = the source, `strRight` emptied, false.
bool StrSplitByChar(const TAV::CStringT<char>& strSource, TAV::CStringT<char>& strLeft,
                    TAV::CStringT<char>& strRight, char ch);
// The same at the first unit that is in the NUL-terminated `pszSet`.
bool StrSplitByOneOf(const TAV::CStringT<char>& strSource, TAV::CStringT<char>& strLeft,
                     TAV::CStringT<char>& strRight, const char* pszSet);
bool StrSplitByOneOf(const TAV::CStringT<char16_t>& strSource, TAV::CStringT<char16_t>& strLeft,
                     TAV::CStringT<char16_t>& strRight, const char16_t* pszSet);
// The same at the first occurrence of `strSep`, which is dropped.
bool StrSplitByStr(const TAV::CStringT<char>& strSource, TAV::CStringT<char>& strLeft,
                   TAV::CStringT<char>& strRight, const TAV::CStringT<char>& strSep);
bool StrSplitByStr(const TAV::CStringT<char16_t>& strSource, TAV::CStringT<char16_t>& strLeft,
                   TAV::CStringT<char16_t>& strRight, const TAV::CStringT<char16_t>& strSep);
// Splits at the first "," that stands outside parentheses: "(" adds one to
// a depth counter, ")" takes one off (it may go below 0), and only a comma
// at depth exactly 0 splits. "f(a,b),c" gives "f(a,b)" and "c". Without
// such a comma both outputs stay untouched and the result is false.
bool StrSplitByComma(const TAV::CStringT<char>& strSource, TAV::CStringT<char>& strLeft,
                     TAV::CStringT<char>& strRight);
// Removes the first `strOpen`, what follows it and the first `strClose`
// after it, closing delimiter included, and joins the parts before and
// after ("x<y>z" with "<" and ">" gives "xz"). Without the opening
// delimiter, or without a closing one after it, `str` is unchanged.
void StrRemoveDelimitedSubstring(TAV::CStringT<char>& str, const TAV::CStringT<char>& strOpen,
                                 const TAV::CStringT<char>& strClose);

// The index of the first byte, from `iStart` forward or (with `bBackward`)
// backward, that is none of the bytes of the NUL-terminated `pszSet`; -1
// when the walk ends first. A null or empty set, or a start outside the
// string (below 0 or at or beyond its length), gives -1. Built with the
// other set searches in tav-string-util-find.cpp.
int StrFindNotOneOf(const TAV::CStringT<char>& str, const char* pszSet, int iStart, bool bBackward);

// When `str`, trimmed of white space at both ends, has at least two
// characters and begins and ends with a double quote: the trimmed text
// without those two quotes. Otherwise `str` unchanged (not trimmed). Inner
// quotes and backslashes stay as they are.
TAV::CStringT<char> GfUnquote(const TAV::CStringT<char>& str);
TAV::CStringT<char16_t> GfUnquote(const TAV::CStringT<char16_t>& str);

// ---------------------------------------------------------------------------
// Splitting and joining (tav-string-util-split.cpp)
//
// A part is the text between two separators; separators are never part of
// a part. Delimiter searches are case-sensitive. The functions that fill
// arrays and lists append to them and never clear them first.

// Splits `str` at `strDelim1` (the first from index 0) and `strDelim2` (the
// first after it): `str1` = the text before the first, `str2` = between
// them, `str3` = after the second; true. When either is missing, only
// `str1` is written, with the whole text, and the result is false.
bool StrSplitByStr2(const TAV::CStringT<char>& str, TAV::CStringT<char>& str1,
                    TAV::CStringT<char>& str2, TAV::CStringT<char>& str3,
                    TAV::CStringT<char> strDelim1, TAV::CStringT<char> strDelim2);
// The same with three delimiters, each searched after the one before, and
// four parts.
bool StrSplitByStr3(const TAV::CStringT<char>& str, TAV::CStringT<char>& str1,
                    TAV::CStringT<char>& str2, TAV::CStringT<char>& str3, TAV::CStringT<char>& str4,
                    TAV::CStringT<char> strDelim1, TAV::CStringT<char> strDelim2,
                    TAV::CStringT<char> strDelim3);
// Five fields separated by runs of blanks and tabs; the fifth is the rest
// of the text with trailing white space removed (it may hold blanks of its
// own); true. With fewer runs the last field written is the rest of the
// text, the fields after it are untouched, and the result is false.
bool StrSplitBySpace5(const TAV::CStringT<char>& str, TAV::CStringT<char>& str1,
                      TAV::CStringT<char>& str2, TAV::CStringT<char>& str3,
                      TAV::CStringT<char>& str4, TAV::CStringT<char>& str5);
// Stores the parts of `str` between the separators `ch` in the elements 0,
// 1, ... of `arr`, which is not resized and must hold at least `nCount`
// elements (an element beyond its size raises `TAV::CTavInvalidArgException`).
// A text that ends with the separator has no empty last part. True when at
// least one part was stored; false for an empty text. More parts than
// `nCount` store `nCount` of them, report the soft assertion "false" and
// return true.
bool StrSplitByCharIntoArray(const TAV::CStringT<char>& str,
                             TAV::CTavArray<TAV::CStringT<char>>& arr, int nCount, char ch);

// Appends the parts of `str` from index `nStart` on, separated by `ch`, to
// the array or list, trimmed of white space at both ends when `bTrim`;
// returns how many it appended. An empty text gives one empty part, a text
// that ends with the separator an empty last part, and a start beyond the
// length none. Raises `TAV::CTavMemoryException` when a part cannot be
// stored.
int GfSplitString(const TAV::CStringT<char16_t>& str, int nStart,
                  TAV::CTavArray<TAV::CStringT<char16_t>>& arr, char16_t ch, bool bTrim);
int GfSplitString(const TAV::CStringT<char16_t>& str, int nStart,
                  TAV::CTavList<TAV::CStringT<char16_t>>& list, char16_t ch, bool bTrim);
int GfSplitStringA(const TAV::CStringT<char>& str, int nStart,
                   TAV::CTavArray<TAV::CStringT<char>>& arr, char ch, bool bTrim);
int GfSplitStringA(const TAV::CStringT<char>& str, int nStart,
                   TAV::CTavList<TAV::CStringT<char>>& list, char ch, bool bTrim);

// The elements in order (a list from head to tail), each but the first
// preceded by the separator when the text built so far is not empty: so
// leading empty elements add no separator, while an empty element after
// text adds one ("", "a", "", "b" with "," give "a,,b"). Raises
// `TAV::CTavMemoryException` when the result cannot be allocated.
TAV::CStringT<char16_t> GfCombineIntoString(const TAV::CTavList<TAV::CStringT<char16_t>>& list,
                                            char16_t ch);
TAV::CStringT<char16_t> GfCombineIntoString(const TAV::CTavArray<TAV::CStringT<char16_t>>& arr,
                                            char16_t ch);
TAV::CStringT<char> GfCombineIntoStringA(const TAV::CTavList<TAV::CStringT<char>>& list, char ch);
TAV::CStringT<char> GfCombineIntoStringA(const TAV::CTavArray<TAV::CStringT<char>>& arr, char ch);
// The same with a separator text.
TAV::CStringT<char> StringListConcat(const TAV::CTavList<TAV::CStringT<char>>& list,
                                     const TAV::CStringT<char>& strSep);

// Appends `pszAdd` to `str`, with `pszDelim` before it when `str` is not
// empty and the delimiter not null; a null or empty addition changes
// nothing.
void StrAppendWithDelimiter(TAV::CStringT<char>& str, const char* pszDelim, const char* pszAdd);
void StrAppendWithDelimiter(TAV::CStringT<char16_t>& str, const char16_t* pszDelim,
                            const char16_t* pszAdd);

// ---------------------------------------------------------------------------
// Hex text and character tests: tav-string-util-hex.h.
