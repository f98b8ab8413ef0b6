// tav-json-write.h: the JSON text writer, one token at a time.
//
// The counterparts of tav-json-read.h: free functions that write property
// names, strings, numbers, booleans and the line breaks of pretty printing
// to a `TavStream`. Record writers compose them: "{", for each property ","
// (not before the first), with `enJsonPutPretty` a new line one level
// deeper, the name, ":" (": " when pretty), the value; then, when pretty
// and something was written, a new line at the object's own level, "}".
//
// The output is RFC 8259 text unless the caller asks for bare names or
// minimal escaping. Without `enJsonPutPretty` no white space is written.
//
// Calling convention: the stream first, a `TavTermErr` and a message last,
// true on success. Writers stop at the first write the stream refuses and
// pass its error on; the bytes before it stay written. Format errors set
// kind 6 and log a soft assertion.
//
// Thread-safety: free functions without state.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

// Writer flags; the bits are independent.
enum : unsigned int {
  enJsonPutRawUtf8 = 0x01,             // non-ASCII text raw instead of "\u" escapes
  enJsonPutNoSlashEscape = 0x02,       // "/" unchanged instead of escaped
  enJsonPutBareNames = 0x04,           // identifier-like names without quotes
  enJsonPutQuoteReservedNames = 0x08,  // with 0x04: reserved words stay quoted
  enJsonPutMinimalEscapes = 0x10,      // 8-bit strings: only the table escapes
  enJsonPutPretty = 0x20,              // one member per line, indented, ": "
};

// A line feed and four spaces per `nLevel`.
bool PutJsonNewLineWithIndent(TavStream& stream, int nLevel, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
// A property name: bare (through `PutJsonIdentifier`) when
// `enJsonPutBareNames` is set and the name needs no quotes, else as a
// quoted string with the caller's flags. A name needs quotes when it is
// empty, holds a byte other than ASCII letters, digits and "_", begins
// with a digit, or, with `enJsonPutQuoteReservedNames`, is a reserved word
// of JavaScript.
bool PutJsonObjPropName(TavStream& stream, const char* pszName, unsigned int nFlags,
                        TavTermErr& err, TAV::CStringT<char>& sErr);
// A bare name, checked byte by byte: "JSON property name or identifier can
// not be empty", "... can not start with a digit", "... can not start with
// char '%c' (%02x)" (any byte other than a letter, a digit or "_").
bool PutJsonIdentifier(TavStream& stream, const char* pszName, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// `nLength` bytes of UTF-8 text (negative: up to the NUL) between two
// `chQuote` bytes. Table characters (" / \ BS FF LF CR TAB) are escaped
// with their letter ("/" raw with `enJsonPutNoSlashEscape`); with
// `enJsonPutMinimalEscapes` every other byte is raw. Otherwise "<", ">" and
// bytes below 0x20 become "\u%04x"; ASCII is raw; with `enJsonPutRawUtf8`
// every byte is raw; else a byte that starts no UTF-8 sequence becomes
// "\u%04x" of its value and a sequence is written as the "\u%04x" escapes of
// its UTF-16 units (bad sequences decode to U+FFFD). A sequence that
// cannot be decoded fails with "Bad UTF8 encoding in input value".
bool PutJsonQuotedStringValue(TavStream& stream, const char* pch, int nLength, char chQuote,
                              unsigned int nFlags, TavTermErr& err, TAV::CStringT<char>& sErr);
// "true" or "false".
bool PutJsonBoolValue(TavStream& stream, bool bValue, TavTermErr& err, TAV::CStringT<char>& sErr);
// The word null.
bool PutJsonNullValue(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
// The decimal text ("%d" and "%u").
bool PutJsonInt32Value(TavStream& stream, int32_t nValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
bool PutJsonUInt32Value(TavStream& stream, uint32_t nValue, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
bool PutJsonInt64Value(TavStream& stream, int64_t nValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// A double with at most 14 fraction digits: "%#.16g", the fraction cut (not
// rounded) to 14 digits, trailing zeros removed ("0" when none remains), so
// 1.5, 100.0, 0.33333333333333, 1.0e+20. Locale-independent. NaN and the
// infinities, which JSON cannot hold, are written as the word null.
bool PutJsonFloatValue(TavStream& stream, double dValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// A prepared number text: "0" for a null or empty text; the text unchanged
// when every byte is one of "0123456789+-.eE", else "Invalid number string".
bool PutJsonNumericStr(TavStream& stream, const char* pszNumber, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
// A bare word of ASCII letters: "JSON literal can not be empty" and "JSON
// literal can not start with char '%c' (%02x)" (any other byte anywhere;
// the bytes before it stay written).
bool PutJsonLiteral(TavStream& stream, const char* pszWord, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// `nLength` UTF-16 units (negative: up to the NUL) between two `chQuote`
// bytes. Table characters are escaped as in the 8-bit form, "<", ">" and
// units below 0x20 become "\u%04x", a unit above 0x7F too unless
// `enJsonPutRawUtf8`, when it is written as UTF-8 (a surrogate pair joined,
// a lone surrogate as EF BF BD). `enJsonPutMinimalEscapes` has no effect.
bool PutJsonQuotedStringValue(TavStream& stream, const char16_t* pch, int nLength, char chQuote,
                              unsigned int nFlags, TavTermErr& err, TAV::CStringT<char>& sErr);

// Base64 values. This layer does not encode Base64 itself: the encodings
// layer (portable/crypto) installs its encoder, `TavBase64EncodeBinary`, at
// start-up (standard alphabet with "=" padding, or with `bUrlSafe` the URL
// alphabet without padding; no line breaks). Install before other threads
// write; the pointer is read atomically. Null uninstalls.
using PfnTavJsonBase64Encode = TAV::CStringT<char> (*)(const void* pData, int nCount,
                                                       bool bUrlSafe);
void TavJsonSetBase64Encoder(PfnTavJsonBase64Encode pfnEncode);
// The installed encoder and decoder (tav-json-read.h), null when none is.
PfnTavJsonBase64Encode TavJsonGetBase64Encoder();

// `nCount` bytes encoded by the installed encoder, written as
// `PutJsonEncodedBase64Value` does; `nFlags` has no effect. Without an
// encoder: kind 6 "no Base64 encoder installed".
bool PutJsonBase64Value(TavStream& stream, const void* pData, int nCount, bool bUrlSafe,
                        char chQuote, unsigned int nFlags, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
// `chQuote`, the Base64 text unchanged, `chQuote`.
bool PutJsonEncodedBase64Value(TavStream& stream, const TAV::CStringT<char>& sBase64, char chQuote,
                               TavTermErr& err, TAV::CStringT<char>& sErr);
// Whether `nLength` bytes (negative: up to the NUL) should rather be stored
// as Base64 than as an escaped string: true as soon as the escaping
// overhead counted so far exceeds half the length (1 per table character,
// 5 per "\u" escape the 8-bit writer would make). Writes nothing.
bool JsonCheckBinaryValueNeedBase64Encoding(const char* pch, int nLength);
