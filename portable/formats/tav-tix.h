// tav-tix.h: the Tix record encoding: tokenizer, value writers and readers,
// the object prefix check and the skipper of unknown fields.
//
// Tix is the system's human-readable text form of records, the format of
// the settings and option files that people may edit by hand
// ("settings.tix", "users.tix", "proxy.tix", "Zemo.tix", the UPnP cache).
// A record is an opening token "<Type>", one line per field (indentation of
// two spaces per nesting level, the field name, " = ", the value), and a
// closing token "</Type>". "#" starts a comment up to the end of the line.
// portable/formats/FORMAT.md ("The Tix text form") describes the text with examples.
//
//   <Sample>
//   count = -5
//   mode = 0755
//   on = Yes
//   name = "a \"quoted\" caf\195;\169;"
//   child = <Child>
//     x = 1
//   </Child>
//   </Sample>
//
// Tokens (`QzGetTixToken`): blanks (space, tab, CR, LF) and comments are
// skipped; a token is either quoted ("...", with the escapes \n, \\, \",
// backslash-LF and \<decimal>; for one byte) or bare (any run of bytes up to
// a space or LF; CR inside it is dropped, a tab does not end it).
//
// Record pattern. A record type's `PutTix` (stream, write-all flag, level)
// writes "<Type>" and LF, its fields with the writers below at `level`
// (a boolean followed by an LF; a nested record as its name, " = " and the
// nested `PutTix` at level + 1), then "</Type>" and LF; with the write-all
// flag false it writes only the fields that differ from its defaults. Its
// `GetTix` calls `GetTixObjPrefix`, then reads tokens with `QzGetTixToken`:
// a quoted token fails with "string where token expected: " + token; a
// token equal to a field name (exact bytes) calls that field's reader,
// which reads the "=" itself; the closing token ends the record; any other
// token is passed to `GetTixSkip`. Fields may come in any order, a
// repeated field is read again (the later value wins), and fields that do
// not occur keep their former value.
//
// Calling convention: every function takes the stream first and a
// `TavTermErr` and a message last, and returns true on success. Format
// errors set kind 6 and the message given at the function; kind 11 means
// the token room could not be reserved; failures of the stream (end of
// data is kind 19) are passed on unchanged. Messages carry the offending
// token's bytes as read. After a failure an out-value may hold a partial
// result; callers do not use it.
//
// Thread-safety: free functions without state; a stream is used by one
// thread at a time. Nothing blocks beyond the stream's own reads and writes.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

// The most decoded bytes a quoted token holds, and the most bytes of a bare
// token.
inline constexpr int kTixMaxQuotedToken = 65498;
inline constexpr int kTixMaxBareToken = 128;

// ---------------------------------------------------------------------------
// Tokenizer

// Reads the next token into `sToken`; `bQuoted` tells a quoted string from
// a bare token (only a bare token can be a name, "=" or an opening token).
// A bare token that reaches the end of the data ends there. Failures (kind
// 6 unless noted), with `sToken` holding the bytes decoded so far:
//   "string too long: 65499"            quoted token beyond its limit
//   "string terminated by newline: " +  raw LF inside a quoted token
//   "bad seq after backslash: " +       backslash before another byte
//   "bad num seq after backslash: " +   decimal escape not ended by ";"
//   "token too long: " + 128 bytes      bare token beyond its limit
//   "QzGetTixToken: memory full"        kind 11
// and the stream's error when the data ends before a token is complete
// (also inside a comment or before any token).
bool QzGetTixToken(TavStream& stream, TAV::CStringT<char>& sToken, bool& bQuoted, TavTermErr& err,
                   TAV::CStringT<char>& sErr);

// The next key of an object (a field name or its closing tag): a bare
// token, true. A quoted token fails with kind 6 and "string where token
// expected: " + the token, the end of the data with "Unexpected EOF", and
// the token errors above as they are.
bool GetTixKey(TavStream& stream, TAV::CStringT<char>& sKey, TavTermErr& err,
               TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Writers. Each stops at the first byte the stream refuses and returns
// false with the stream's error. Names are the record type's field names
// (ASCII, no blanks); a negative level counts as 0.

// With a name: the indentation, the name, " = ", "%d", LF. Without (null):
// "%d" and one space, not indented (an element of an integer list).
bool PutTixInt32No(TavStream& stream, const char* pszName, int nLevel, int32_t nValue,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
// The same with the unsigned decimal text.
bool PutTixUInt32No(TavStream& stream, const char* pszName, int nLevel, uint32_t nValue,
                    TavTermErr& err, TAV::CStringT<char>& sErr);
// The same with "0%o" (493 is "0755", 0 is "00").
bool PutTixUInt32No_Octal(TavStream& stream, const char* pszName, int nLevel, uint32_t nValue,
                          TavTermErr& err, TAV::CStringT<char>& sErr);
// The indentation, the name, " = ", "%lld", LF. REQUIRES: a name (a null
// name is a fatal assertion, then false with kind 6 and nothing written).
bool PutTixInt64No(TavStream& stream, const char* pszName, int nLevel, int64_t nValue,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
// The indentation, the name, " = Yes" or " = No"; no LF (the record writes
// it). REQUIRES: a name, as for `PutTixInt64No`.
bool PutTixBool(TavStream& stream, const char* pszName, int nLevel, bool bValue, TavTermErr& err,
                TAV::CStringT<char>& sErr);
// The indentation, the name and " = " when a name is given, then the
// quoted, escaped string and LF. Escapes: backslash as "\\", double quote
// as "\"", LF as "\n", every other byte below 32 (NUL, CR and tab
// included) and every byte from 128 up as "\<decimal>;", bytes 32 to 127
// as themselves. Every byte of the string is written, embedded NULs
// included (as "\0;"), so the string reads back unchanged.
bool PutTixCStringA(TavStream& stream, const char* pszName, int nLevel,
                    const TAV::CStringT<char>& str, TavTermErr& err, TAV::CStringT<char>& sErr);
// The string's UTF-8 form, written by `PutTixCStringA`.
bool PutTixCString(TavStream& stream, const char* pszName, int nLevel,
                   const TAV::CStringT<char16_t>& str, TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Value readers. The record has read the field name; each reader reads the
// "=" and the value. Common failures: "expecting '=', getting: " + token
// when the first token is not the bare "=" (not for strings and records,
// whose "=" is optional).

// An optional "-", then decimal digits ("-" alone reads as 0). The value
// must lie in -2147483648 to 4294967295; values from 2147483648 up are
// taken as their 32-bit pattern, so a field written by the unsigned writer
// reads unchanged. Failures: "string where number expected: " + token;
// "bad Tix Int32 number: " + token without its "-"; "Tix Int32 number out
// of range: " + token.
bool GetTixInt32No(TavStream& stream, int32_t& nValue, TavTermErr& err, TAV::CStringT<char>& sErr);
// The same in the signed 64-bit range, with "bad Tix Int64 number: " and
// "Tix Int64 number out of range: ".
bool GetTixInt64No(TavStream& stream, int64_t& nValue, TavTermErr& err, TAV::CStringT<char>& sErr);
// Decimal digits only, 0 to 4294967295. Failures: "string where number
// expected: "; "bad Tix UInt32 decimal number: " + token; "Tix UInt32
// number out of range: " + token.
bool GetTixUInt32No(TavStream& stream, uint32_t& nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// Octal digits "0" to "7" only (the leading "0" is optional), at most
// 037777777777. Failures: "string where number expected: "; "bad Tix
// UInt32 octal number: " + token; "Tix UInt32 number out of range: " +
// token.
bool GetTixUInt32No_Octal(TavStream& stream, uint32_t& nValue, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
// "T" or "Yes" give true, "F" or "No" false, in exactly that letter case.
// Failures: "string where bool expected: " + token; "Name <pszName> =
// Bool: bad value <token>".
bool GetTixBool(TavStream& stream, const char* pszName, bool& bValue, TavTermErr& err,
                TAV::CStringT<char>& sErr);
// An optional bare "=", then a quoted token. Failure: "got non-string
// token where string expected: " + token, with `str` holding that token.
bool GetTixCStringA(TavStream& stream, TAV::CStringT<char>& str, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// `GetTixCStringA`, then the strict conversion from UTF-8; malformed UTF-8
// fails with the conversion's message (kind 6).
bool GetTixCString(TavStream& stream, TAV::CStringT<char16_t>& str, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
// An optional bare "=", then the bare opening token "<" + type name + ">".
// Failure: "Bad object prefix '<token>', '<expected>' expected".
bool GetTixObjPrefix(TavStream& stream, const char* pszTypeName, TavTermErr& err,
                     TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Skipping

// Skips the "=" and the value of a field the record does not know
// (`pszName` names it for the caller; it is not used in messages). The
// value is one token, except:
//  - a bare token "<Type>" opens a record: tokens are passed over up to the
//    matching bare "</Type>", counting records of the same type nested
//    inside it;
//  - a bare "(" opens a list: tokens are passed over up to the bare ")".
// Quoted tokens in between are never taken as openers or closers.
// Failures: "expected '=' when skipping, got " + token when the first
// token is not "=" (quoted or not); the stream's end of data when a record
// or list is not closed; the tokenizer's errors.
bool GetTixSkip(TavStream& stream, const char* pszName, TavTermErr& err, TAV::CStringT<char>& sErr);
