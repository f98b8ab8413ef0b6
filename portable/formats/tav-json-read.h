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
// Robustness: numbers of any length are read without overflow (integers
// saturate and then fail the 32-bit range checks; exponents are bounded),
// and `GetJsonSkipValue` refuses nesting deeper than
// `kJsonMaxNestingLevel`, so hostile input cannot exhaust the stack.
//
// Thread-safety: free functions without state; a stream is used by one
// thread at a time.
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
// fails with the read error "nesting too deep".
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
// and bytes from 0x80 up included); escapes are a backslash and one of the
// table letters (quotation mark, solidus, backslash, b, f, n, r, t), or "u"
// or "U" with one to four hexadecimal digits. A high
// surrogate escape must be followed at once by a low surrogate escape
// (else "wrong format: expecting second part of UTF16 surrogate pair"); a
// lone low surrogate becomes U+FFFD.
bool GetJsonQuotedStringValue(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& str,
                              TavTermErr& err, TAV::CStringT<char>& sErr);
// The literal true or false (compared exactly); another word fails with
// the read error "Expecting 'true' or 'false', got '%s'".
bool GetJsonBoolValue(TavStream& stream, bool bCheckOnly, bool& bValue, TavTermErr& err,
                      TAV::CStringT<char>& sErr);
// A number: an optional sign, digits, optionally "." and digits, optionally
// "e" or "E", a sign and digits. `nInt` is the integer part with its sign
// (saturated at the 64-bit limits); when a fraction or an exponent has
// digits, or a "." was read, `bIsFloat` is set and `dValue` holds the value.
// No digits at all fails with the read error "Wrong format: expected
// decimal number". The number's end is known from the byte after it, which
// stays in the stream.
bool GetJsonNumericValue(TavStream& stream, bool bCheckOnly, int64_t& nInt, double& dValue,
                         bool& bIsFloat, TavTermErr& err, TAV::CStringT<char>& sErr);
// The integer part of a number (a fraction and an exponent are read and
// ignored); outside the type's range the read error "Integer value out of
// range".
bool GetJsonInt32Value(TavStream& stream, bool bCheckOnly, int32_t& nValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
bool GetJsonUInt32Value(TavStream& stream, bool bCheckOnly, uint32_t& nValue, TavTermErr& err,
                        TAV::CStringT<char>& sErr);

// Reads and checks one value of any kind and stores nothing. The stream
// must stand at the value's first byte (white space already skipped).
// Nested values are skipped at `nLevel` + 1; at a level above
// `kJsonMaxNestingLevel` the read error "nesting too deep". A number is
// read up to the first space, ",", "}" or "]" without checking its text.
bool GetJsonSkipValue(TavStream& stream, int nLevel, TavTermErr& err, TAV::CStringT<char>& sErr);
