// tav-tic.h: the Tic record encoding, value by value.
//
// Tic is the system's compact byte encoding of records: a record is "[",
// then fields (a one-byte tag directly followed by a value), then "]". It
// has no header, no version and no padding; readers skip the fields whose
// tag they do not know, so record types may gain fields without breaking
// older readers. Value forms (portable/formats/FORMAT.md has examples):
//   number   "=" ["-"] digits "|"          booleans are "=1|" and "=0|"
//   string   ":" length ":" bytes "|"      the bytes are raw data
//   record   "[" (tag value)* "]"
//   lists    "<" values ">"  and  "(" values ")", one LF allowed before each
//   array    "{" number-form count, then count times (value "|"), then "}"
//
// A record's `PutTic` writes "[", each field as its tag byte and value in a
// fixed order, and "]"; its `GetTic` calls `GetTicObjPrefix` with "[", then
// reads one byte at a time: "]" ends the record, a known tag calls the
// reader of its value form, any other tag calls `GetTicSkip` with level 0.
//
// Calling convention: every function but `TavUIntToStringA` takes the
// stream first and a `TavTermErr` and a message last, and returns true on
// success. Format errors set kind 6 with a message that names the stream
// position ("Posn %d", the bytes consumed so far including the failing
// one) and the tag ("@%c"); a failure of the stream (end of data is kind
// 19) is passed on unchanged. The tag arguments of the readers serve the
// messages only: the record reader has already consumed the tag byte.
// After a failure an out-value may hold a partial result.
//
// Readers are strict about what they accept from outside: a number that
// does not fit its type fails ("number too large") instead of wrapping, a
// negative number for an unsigned type fails (except the markers "-1" to
// "-3" of the 32-bit and "-1" of the 16-bit form), and a string length must
// be 0 or more and backed by the data that follows (kind 6 otherwise); a
// string's bytes are only reserved as they arrive, so a declared length
// costs no memory the input does not hold.
//
// Thread-safety: free functions without state; a stream is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

// The deepest nesting `GetTicSkip` accepts: levels 0 to 49.
inline constexpr int kTicSkipMaxLevel = 50;

// ---------------------------------------------------------------------------
// Writers. Each stops at the first byte the stream fails to take and
// returns false with the stream's error.

// The decimal text of `nValue` (no sign).
TAV::CStringT<char> TavUIntToStringA(uint32_t nValue);

// The bytes of the NUL-terminated `psz` up to its NUL, with no framing (a
// null pointer writes nothing).
bool PutTicStr(TavStream& stream, const char* psz, TavTermErr& err, TAV::CStringT<char>& sErr);
// Every byte of `str` (NULs included) through the stream's `PutStr`, with
// no framing.
bool PutTicStrA(TavStream& stream, const TAV::CStringT<char>& str, TavTermErr& err,
                TAV::CStringT<char>& sErr);

// The tag, "=", the "%d" text, "|". The form without a tag writes no tag.
bool PutTicInt32No(TavStream& stream, char chTag, int32_t nValue, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
bool PutTicInt32No(TavStream& stream, int32_t nValue, TavTermErr& err, TAV::CStringT<char>& sErr);
// The tag, "=", "-1", "-2" or "-3" for 0xFFFFFFFF, 0xFFFFFFFE and
// 0xFFFFFFFD and otherwise the decimal text, "|".
bool PutTicUInt32No(TavStream& stream, char chTag, uint32_t nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// The tag, "=", "-1" for 65535 and otherwise the unsigned decimal text of
// `nValue`, "|". REQUIRES: 0 <= nValue <= 65535; another value is a soft
// assertion, and its low 16 bits are written, so that what is written can
// always be read back.
bool PutTicUInt16No(TavStream& stream, char chTag, int nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// The tag, "=", the "%lld" text, "|".
bool PutTicInt64No(TavStream& stream, char chTag, int64_t nValue, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
// The tag, "=", the "%llu" text, "|".
bool PutTicUInt64No(TavStream& stream, char chTag, uint64_t nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// The tag, then "=1|" or "=0|".
bool PutTicBool(TavStream& stream, char chTag, bool bValue, TavTermErr& err,
                TAV::CStringT<char>& sErr);
// ":", the byte length, ":", every byte (NULs included), "|". Writes no
// tag: the record writes its tag byte first.
bool PutTicCStringA(TavStream& stream, const TAV::CStringT<char>& str, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// The UTF-8 form of `str` (an unpaired surrogate becomes U+FFFD), written
// as by `PutTicCStringA`: the length counts UTF-8 bytes.
bool PutTicCString(TavStream& stream, const TAV::CStringT<char16_t>& str, TavTermErr& err,
                   TAV::CStringT<char>& sErr);

// ---------------------------------------------------------------------------
// Readers. Each reads exactly the bytes of one value (after the tag).

// `chPrefix`, an optional "-", digits (none gives 0), `chTerminator`; the
// value must lie in the signed 32-bit range. Records pass "=" and "|"; the
// string reader passes ":" and ":". Failures: "Posn %d: @%c: Int prefix
// wrong '%c', expected '%c'"; "GetTicInt32No: posn %d: bad char %X after
// Int number, '|' expected"; "Posn %d: @%c: number too large for Int32".
bool GetTicInt32No(TavStream& stream, char chTag, char chPrefix, char chTerminator, int32_t& nValue,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
// "=", an optional "-", digits, "|". "-1", "-2" and "-3" give 0xFFFFFFFF,
// 0xFFFFFFFE and 0xFFFFFFFD; "-0" gives 0. Any other negative number is
// tolerated, since other writers put them into unsigned fields: the value
// is its magnitude, the call succeeds, and `sErr` holds "Posn %d: @%c:
// negative number %u where unsigned expected", which is also written to
// the process log after "GetTicUInt32No: " (`err` is left alone).
// Failures: "Posn %d: @%c: UInt prefix wrong: %c"; "Posn %d: @%c: bad char
// %c after Int number. '|' expected."; "Posn %d: @%c: number too large for
// UInt32" (a magnitude above 4294967295 fails instead of wrapping).
bool GetTicUInt32No(TavStream& stream, char chTag, uint32_t& nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// As `GetTicUInt32No` for 16 bits: only "-1" is accepted after a "-"
// (giving 65535); other negative numbers fail with "Posn %d: @%c: negative
// number %d where unsigned expected."; above 65535 "Posn %d: @%c: number
// too large for UInt16".
bool GetTicUInt16No(TavStream& stream, char chTag, uint16_t& nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// "=", an optional "-", digits, "|", in the signed 64-bit range. Failures:
// "Posn %d: @%c: UInt prefix wrong: %c"; "Posn %d: @%c: bad char %X after
// UInt64 number. '|' expected"; "Posn %d: @%c: number too large for
// Int64".
bool GetTicInt64No(TavStream& stream, char chTag, int64_t& nValue, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
// "=", digits, "|" (no sign: a "-" fails as the wrong end byte). Failures
// as for `GetTicInt64No` ("... too large for UInt64").
bool GetTicUInt64No(TavStream& stream, char chTag, uint64_t& nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// "=", one of "0", "1", "2" (only "1" is true; the value is set at once),
// "|". Failures: "Posn %d: @%c: Bool prefix wrong: %c"; "Posn %d: @%c: bad
// char %c, '0/1' expected"; "Posn %d: @%c: bad char %c after Int number,
// '|' expected".
bool GetTicBool(TavStream& stream, char chTag, bool& bValue, TavTermErr& err,
                TAV::CStringT<char>& sErr);
// Exactly `nCount` bytes through the stream's `GetStr`; at the end of the
// data the stream's error (kind 19) comes back.
bool GetTicStrA(TavStream& stream, unsigned int nCount, TAV::CStringT<char>& str, TavTermErr& err,
                TAV::CStringT<char>& sErr);
// ":", the length (the 32-bit reader between ":" and ":"), that many
// bytes, "|". Failures (kind 6 unless the stream failed otherwise): those
// of the length reader; "Posn %d: @%c: bad string length %d" for a
// negative length; "Posn %d: @%c: string length %d beyond the end of the
// data" when the data ends before that many bytes; "Posn %d: @%c: string
// delimiter wrong: %c"; the stream's end of data (kind 19) when it ends
// right before the "|".
bool GetTicCStringA(TavStream& stream, char chTag, TAV::CStringT<char>& str, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
// `GetTicCStringA`, then the strict conversion from UTF-8; malformed UTF-8
// fails with kind 6 and the conversion's message.
bool GetTicCString(TavStream& stream, char chTag, TAV::CStringT<char16_t>& str, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
// One byte, which must be `chExpected` ("[" for records; "<", "(" or "{"
// for collections); otherwise "GetTicPrefix: Posn %d: bad type '%c' (%X),
// '%c' expected".
bool GetTicObjPrefix(TavStream& stream, char chExpected, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
// Skips one whole value of any form, chosen by its first byte (peeked, not
// taken); nested values are skipped at `nLevel` + 1 with their first byte
// (list elements) or their tag (record fields) as `chName`. A number of
// any size is skipped. Failures: "GetTicSkip level too deep, corrupt file:
// line <n>" at level 50 (the stream's line counter); "Cannot skip: Posn %d:
// type='%X' name='%X'" for a byte that starts no value; "bad char after
// array element: %c", "bad char after array: %c"; the errors of the value
// readers (a string must be valid UTF-8).
bool GetTicSkip(TavStream& stream, char chName, int nLevel, TavTermErr& err,
                TAV::CStringT<char>& sErr);

// What a record's field reader did with one tag.
enum class ETicField { kRead, kFailed, kUnknown };
// Reads one record: "[", then every field's tag and value up to "]".
// `readField(chTag)` reads the value of a tag it knows (kRead or kFailed)
// and answers kUnknown for any other, whose value is skipped, so records
// of newer writers read. False at the first failed value or when the data
// ends before "]".
template <typename ReadField>
bool GetTicRecord(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr,
                  ReadField readField) {
  if (!GetTicObjPrefix(stream, '[', err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ']') return true;
    const char chTag = static_cast<char>(ch);
    switch (readField(chTag)) {
      case ETicField::kRead:
        break;
      case ETicField::kFailed:
        return false;
      case ETicField::kUnknown:
        if (!GetTicSkip(stream, chTag, 0, err, sErr)) return false;
        break;
    }
  }
}
