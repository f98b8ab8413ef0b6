// tav-json-read.h: the JSON text reader, one token at a time.
//
// The system's JSON dialect is read by these free functions from a
// `TavStream`; a caller composes them into a grammar (an object reader is a
// loop of name, ":", value and separator calls). The dialect is lenient:
// beyond RFC 8259 it accepts "//" comments to the end of the line, strings
// and names in single quotes, bare property names, any bare word as a
// literal, "+" and a leading "." in numbers, "\U" and short "\u" escapes,
// trailing commas and runs of commas before a closing bracket. White space
// is exactly space, CR, LF and TAB.
//
// Object grammar (after "{" was read by `GetJsonNextExpectedControlChar`,
// which also peeks the next significant byte): a peeked "}" is read and
// ends the object; otherwise a name (`GetJsonObjPropName`), ":" (the same
// call with ":"), the value, then the next significant byte: "}" ends the
// object, "," is followed by a peek, where "}" also ends it; any other byte
// is an unexpected character.
//
// Calling convention: the stream first, a `TavTermErr` and a message last,
// true on success. Syntax and value errors set kind 6; a failure of the
// stream (end of data is kind 19) passes through unchanged. Readers that
// produce a value take a check-only flag: the same text is read and
// checked, and nothing is stored. Nothing is rolled back after a failure:
// an output may hold part of a value, and an unexpected byte is left as the
// stream's look-ahead byte. Messages quote the stream's position (bytes
// consumed, a pushed-back byte not counted) and line (LF bytes read).
//
// Robustness against hostile input: numbers of any length are read
// without overflow and in time linear in their text (see the number
// readers), and `GetJsonSkipValue` refuses nesting deeper than
// `kJsonMaxNestingLevel`, so the stack stays bounded. Record readers that
// recurse on their own pass their level down to it.
//
// Thread-safety: free functions without state (the one exception is the
// Base64 decoder installed at start-up); a stream is used by one thread at
// a time.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

// What a value's first significant byte announces.
enum EnJsonValueType : int32_t {
  enJsonObject = 0,   // "{"
  enJsonArray = 1,    // "["
  enJsonString = 2,   // a quotation mark or an apostrophe
  enJsonNumber = 3,   // "+", "-", "." or a digit
  enJsonBool = 4,     // never chosen from a byte; asked for by a caller
  enJsonLiteral = 5,  // an ASCII letter
};

// The deepest nesting level `GetJsonSkipValue` accepts; a deeper value
// fails with the read error "nesting too deep". The outermost value is at
// level 0, so 256 nested arrays or objects may hold a value.
inline constexpr int kJsonMaxNestingLevel = 256;

// ---------------------------------------------------------------------------
// Error reporting (also used by the record readers of the system)

// Kind 6 and "JSON read error: %s, at position %u, line %u"; false.
bool _RetJsonReadError(TavStream& stream, const char* pszText, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// Pushes `ch` back, then reports it as `_RetUnexpectedCharReadErr_NoUnget`
// does; false. When the push-back fails, its "cannot unget char" stands and
// a soft assertion is logged.
bool _RetUnexpectedCharReadErr(TavStream& stream, unsigned char ch, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
// Kind 6 and "JSON syntax error: unexpected char '%c'(%02x) at position %u,
// line %u", for a byte that is still the stream's look-ahead byte; false.
bool _RetUnexpectedCharReadErr_NoUnget(TavStream& stream, unsigned char ch, TavTermErr& err,
                                       TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Token readers

// Skips white space and comments and gives the next significant byte; with
// `bPushBack` the byte stays in the stream as its look-ahead byte. A "/"
// not followed by "/" is an unexpected character (the byte after it).
bool GetJsonNextNonSpaceChar(TavStream& stream, unsigned char& ch, bool bPushBack, TavTermErr& err,
                             TAV::CStringT<char>& sErr);
// The next significant byte must be `chExpected` (else an unexpected
// character, pushed back); then the next significant byte after it is
// given in `chNext` and stays in the stream.
bool GetJsonNextExpectedControlChar(TavStream& stream, unsigned char chExpected,
                                    unsigned char& chNext, TavTermErr& err,
                                    TAV::CStringT<char>& sErr);
// As `GetJsonNextExpectedControlChar` for any byte of the NUL-terminated
// set `pszSet`: the matched byte is given in `ch`, then white space and
// comments after it are consumed and the next significant byte stays in
// the stream (fails when that peek fails). A NUL byte in the data matches
// no set. A null set is a program error: a soft assertion, and false with
// kind 6.
bool GetJsonNextExpectedControlCharOneOf(TavStream& stream, const char* pszSet, unsigned char& ch,
                                         TavTermErr& err, TAV::CStringT<char>& sErr);
// Maps a value's first byte to its kind; any other byte is reported by
// `_RetUnexpectedCharReadErr_NoUnget`.
bool GetJsonValueType(TavStream& stream, unsigned char ch, EnJsonValueType& eType, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// A property name: quoted (double or single quotes, read as a string
// value) or a bare identifier.
bool GetJsonObjPropName(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sName,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
// A bare name: ASCII letters, "_" and digits (not first); the first other
// byte ends it and is pushed back. No byte taken, or a digit first, is an
// unexpected character.
bool GetJsonIdentifier(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sName,
                       TavTermErr& err, TAV::CStringT<char>& sErr);
// One or more ASCII letters; the first other byte ends the word and is
// pushed back; a first byte that is no letter is an unexpected character.
bool GetJsonLiteral(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sWord, TavTermErr& err,
                    TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Value readers

// A string value in double or single quotes, as UTF-8: bytes are taken
// unchanged up to the same quote byte (the other quote, raw control bytes
// and bytes from 0x80 up included, with no UTF-8 check); escapes are a
// backslash and one of the table letters (quotation mark, solidus,
// backslash, b, f, n, r, t), or "u" or "U" with one to four hexadecimal
// digits (a first non-digit ends the run early; "\u41" is "A", "\u0000"
// a NUL byte). An escape above 126 is a UTF-16 unit written as UTF-8. A
// high surrogate escape must be followed at once by a backslash (else an
// unexpected character) and a low surrogate escape (else "wrong format:
// expecting second part of UTF16 surrogate pair"); a lone low surrogate
// becomes U+FFFD. Unless `bCheckOnly`, `str` is emptied first and holds
// the value; after a failure it holds the part read so far.
bool GetJsonQuotedStringValue(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& str,
                              TavTermErr& err, TAV::CStringT<char>& sErr);
// The same, reserving `nPreallocLength` bytes in `str` first when it is
// positive (a hint: when the room cannot be had the string grows as it
// goes).
bool GetJsonQuotedStringValue(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& str,
                              int nPreallocLength, TavTermErr& err, TAV::CStringT<char>& sErr);
// A string value as UTF-16. As the 8-bit form, except: a byte below 0x80
// is one unit; a byte from 0x80 to 0xC1 or from 0xF5 up is an unexpected
// character; a lead byte 0xC2-0xDF, 0xE0-0xEF or 0xF0-0xF4 takes the next
// 1, 2 or 3 bytes, whatever they are, and the sequence must decode as
// strict UTF-8, else kind 6 "Bad UTF8 encoding in input value" (not in the
// read-error frame) and a soft assertion. A surrogate pair of escapes is
// two units; a lone low surrogate escape is kept as it is.
bool GetJsonQuotedStringValue(TavStream& stream, bool bCheckOnly, TAV::CStringT<char16_t>& str,
                              TavTermErr& err, TAV::CStringT<char>& sErr);
// A quoted string (read as the 8-bit form) whose text is decoded as Base64
// into `sBytes` by the installed decoder. With `bCheckOnly` the string is
// checked and not decoded. Without a decoder installed: the read error "no
// Base64 decoder installed".
bool GetJsonBase64Value(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sBytes,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
// The decoder of `GetJsonBase64Value`: the bytes of the Base64 text
// `sText` into `sBytes` (which may be `sText`); false when it cannot.
// This layer does not decode Base64 itself; the encodings layer
// (portable/crypto) installs its tolerant decoder, `TavBase64Decode8`, at
// start-up. Install before other threads read; the pointer is read
// atomically. Null uninstalls.
using PfnTavJsonBase64Decode = bool (*)(const TAV::CStringT<char>& sText,
                                        TAV::CStringT<char>& sBytes);
void TavJsonSetBase64Decoder(PfnTavJsonBase64Decode pfnDecode);
// The installed decoder; null when none is.
PfnTavJsonBase64Decode TavJsonGetBase64Decoder();

// The literal true or false (compared exactly, with `bCheckOnly` too);
// another word fails with the read error "Expecting 'true' or 'false', got
// '%s'". The byte after the word stays in the stream.
bool GetJsonBoolValue(TavStream& stream, bool bCheckOnly, bool& bValue, TavTermErr& err,
                      TAV::CStringT<char>& sErr);

// Numbers: a run of decimal digits with an optional sign ("-" or "+"),
// optionally "." and digits without a sign, optionally "e" or "E" and a
// run with an optional sign. Any run may be empty, but one must have a
// digit, else the read error "Wrong format: expected decimal number". A
// second sign, or a sign after ".", is an unexpected character. The
// number's end is known from the byte after it, which stays in the stream;
// so a number that ends the data fails with the stream's end-of-data error.
// With `bCheckOnly` the same text is read and checked (the range checks of
// the integer readers included) and every value given is zero.
//
// Runs of any length are read without overflow and in time linear in the
// text: the integer part saturates at the 64-bit limits, the value of a
// float is the correctly rounded double of its first 19 significant digits
// and its exponent, beyond the range of doubles it is infinite or zero.

// `nInt` is the integer part with the number's sign. `bIsFloat` is set and
// `dValue` holds the value when the fraction or the exponent has a digit,
// when a "." was read (5. is the float 5.0), or when the integer part does
// not fit a signed 64-bit integer (`nInt` then holds the nearer limit).
// Otherwise `dValue` is 0.
bool GetJsonNumericValue(TavStream& stream, bool bCheckOnly, int64_t& nInt, double& dValue,
                         bool& bIsFloat, TavTermErr& err, TAV::CStringT<char>& sErr);
// The integer part of a number (a fraction and an exponent are read and
// ignored: 1.9 gives 1, 1e3 gives 1); outside the type's range the read
// error "Integer value out of range". `nValue` is set only on success (to
// zero with `bCheckOnly`).
bool GetJsonInt32Value(TavStream& stream, bool bCheckOnly, int32_t& nValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
bool GetJsonUInt32Value(TavStream& stream, bool bCheckOnly, uint32_t& nValue, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
bool GetJsonInt64Value(TavStream& stream, bool bCheckOnly, int64_t& nValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// The value of a number as a double, integers included.
bool GetJsonFloatValue(TavStream& stream, bool bCheckOnly, double& dValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// The text of a number as written: its sign, digits, ".", "e" or "E", the
// exponent's sign and digits. Unless `bCheckOnly`, `sText` is emptied first.
bool GetJsonNumericStr(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sText,
                       TavTermErr& err, TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Skipping

// Reads and checks one value of any kind and stores nothing. The stream
// must stand at the value's first byte (white space already skipped); it
// then stands after the value. Objects and arrays follow the grammar
// above (arrays: a run of commas is an empty slot, so [1,], [,] and [,,1]
// are accepted and [,1] and [1,,2] are not); names and strings are read
// with check only. Nested values are skipped at `nLevel` + 1 (REQUIRES:
// `nLevel` >= 0); at a level above `kJsonMaxNestingLevel` the read error
// "nesting too deep". A number is read up to the first white space byte
// (space, CR, LF, TAB), ",", "}" or
// "]", which stays in the stream, without checking its text; a bare word
// is read as a literal.
bool GetJsonSkipValue(TavStream& stream, int nLevel, TavTermErr& err, TAV::CStringT<char>& sErr);
