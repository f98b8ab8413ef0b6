// tav-tic.cpp: writers, readers and the skipper of the Tic value forms.
//
// All integer readers share one digit scanner that keeps the magnitude in
// 64 bits and flags, rather than wraps, a magnitude that does not fit; each
// reader then checks the range of its own type. The skipper uses the same
// scanner without a range, so a field of an unknown type is skipped
// whatever the size of its number: a newer writer's 64-bit field must not
// make an older reader fail.

#include "portable/formats/tav-tic.h"

#include <cstdarg>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log.h"

namespace {

using TAV::CStringT;

// Sets kind 6 and the formatted message; returns false.
bool TicFail(TavTermErr& err, CStringT<char>& sErr, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  sErr.FormatV(pszFormat, args);
  va_end(args);
  err = TavTErr_Failure;
  return false;
}

int Posn(const TavStream& stream) { return static_cast<int>(stream.m_nPos); }

// The sign and magnitude of a number form's digits.
struct CTicNumber {
  bool bNeg = false;
  uint64_t nMag = 0;
  bool bOverflow = false;  // the magnitude does not fit 64 bits
};

// Reads an optional "-" (when `bSign`) and the decimal digits; the first
// other byte is consumed and returned in `chEnd`.
bool ReadTicDigits(TavStream& stream, bool bSign, CTicNumber& num, unsigned char& chEnd,
                   TavTermErr& err, CStringT<char>& sErr) {
  if (bSign) {
    unsigned char ch;
    if (!stream.Peek(ch, err, sErr)) return false;
    if (ch == '-') {
      if (!stream.GetChar(ch, err, sErr)) return false;
      num.bNeg = true;
    }
  }
  for (;;) {
    if (!stream.GetChar(chEnd, err, sErr)) return false;
    if (chEnd < '0' || chEnd > '9') return true;
    unsigned int nDigit = chEnd - '0';
    if (num.bOverflow || num.nMag > (UINT64_MAX - nDigit) / 10) {
      num.bOverflow = true;
    } else {
      num.nMag = num.nMag * 10 + nDigit;
    }
  }
}

// True when the number fits the range [-nMaxNeg, nMaxPos].
bool FitsRange(const CTicNumber& num, uint64_t nMaxPos, uint64_t nMaxNeg) {
  if (num.bOverflow) return false;
  return num.nMag <= (num.bNeg ? nMaxNeg : nMaxPos);
}

// The 32-bit reader; without `bRange` any magnitude is accepted and the
// value is not stored (the skipper's use).
bool ReadTicInt32(TavStream& stream, char chTag, char chPrefix, char chTerminator, bool bRange,
                  int32_t& nValue, TavTermErr& err, CStringT<char>& sErr) {
  nValue = 0;
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  if (ch != static_cast<unsigned char>(chPrefix)) {
    return TicFail(err, sErr, "Posn %d: @%c: Int prefix wrong '%c', expected '%c'", Posn(stream),
                   chTag, ch, chPrefix);
  }
  CTicNumber num;
  if (!ReadTicDigits(stream, true, num, ch, err, sErr)) return false;
  if (ch != static_cast<unsigned char>(chTerminator)) {
    return TicFail(err, sErr, "GetTicInt32No: posn %d: bad char %X after Int number, '|' expected",
                   Posn(stream), ch);
  }
  if (!bRange) return true;
  if (!FitsRange(num, INT32_MAX, uint64_t{INT32_MAX} + 1)) {
    return TicFail(err, sErr, "Posn %d: @%c: number too large for Int32", Posn(stream), chTag);
  }
  int64_t n = static_cast<int64_t>(num.nMag);
  nValue = static_cast<int32_t>(num.bNeg ? -n : n);
  return true;
}

// "=" and the digits of an unsigned or 64-bit reader, up to and including
// the byte that ends them, which must be "|"; `pszAfter` is the message for
// another byte there (it takes the position, the tag and the byte).
bool ReadTicEqualsNumber(TavStream& stream, char chTag, bool bSign, const char* pszAfter,
                         CTicNumber& num, TavTermErr& err, CStringT<char>& sErr) {
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  if (ch != '=') {
    return TicFail(err, sErr, "Posn %d: @%c: UInt prefix wrong: %c", Posn(stream), chTag, ch);
  }
  if (!ReadTicDigits(stream, bSign, num, ch, err, sErr)) return false;
  if (ch != '|') return TicFail(err, sErr, pszAfter, Posn(stream), chTag, ch);
  return true;
}

constexpr char kAfterUInt[] = "Posn %d: @%c: bad char %c after Int number. '|' expected.";
constexpr char kAfterUInt64[] = "Posn %d: @%c: bad char %X after UInt64 number. '|' expected";

// The room for a number's text: a tag, "=", "-", 20 digits and "|".
constexpr int kTicNumberRoom = 24;

// Writes the decimal digits of `nMag` so that they end right before
// `pEnd`; returns where they begin.
unsigned char* PutDigitsBefore(uint64_t nMag, unsigned char* pEnd) {
  do {
    *--pEnd = static_cast<unsigned char>('0' + nMag % 10);
    nMag /= 10;
  } while (nMag != 0);
  return pEnd;
}

// The tag (unless `pchTag` is null), "=", the number, "|" in one write:
// formatting through the library's printf engine would cost more than all
// the rest of a record.
bool PutTicNumber(TavStream& stream, const char* pchTag, bool bNeg, uint64_t nMag, TavTermErr& err,
                  CStringT<char>& sErr) {
  unsigned char buf[kTicNumberRoom];
  unsigned char* pEnd = buf + kTicNumberRoom;
  *--pEnd = '|';
  unsigned char* p = PutDigitsBefore(nMag, pEnd);
  if (bNeg) *--p = '-';
  *--p = '=';
  if (pchTag != nullptr) *--p = static_cast<unsigned char>(*pchTag);
  return stream.PutBytes(p, static_cast<unsigned int>(buf + kTicNumberRoom - p), err, sErr);
}

// The magnitude of a signed value; exact also for the most negative one.
uint64_t Magnitude(int64_t n) {
  return n < 0 ? ~static_cast<uint64_t>(n) + 1 : static_cast<uint64_t>(n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Writers

TAV::CStringT<char> TavUIntToStringA(uint32_t nValue) {
  unsigned char buf[kTicNumberRoom];
  unsigned char* p = PutDigitsBefore(nValue, buf + kTicNumberRoom);
  return CStringT<char>(reinterpret_cast<const char*>(p),
                        static_cast<int>(buf + kTicNumberRoom - p));
}

bool PutTicStr(TavStream& stream, const char* psz, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (psz == nullptr) return true;
  for (; *psz != '\0'; psz++) {
    if (!stream.PutChar(static_cast<unsigned char>(*psz), err, sErr)) return false;
  }
  return true;
}

bool PutTicStrA(TavStream& stream, const TAV::CStringT<char>& str, TavTermErr& err,
                TAV::CStringT<char>& sErr) {
  return stream.PutStr(str, err, sErr);
}

bool PutTicInt32No(TavStream& stream, char chTag, int32_t nValue, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  return PutTicNumber(stream, &chTag, nValue < 0, Magnitude(nValue), err, sErr);
}

bool PutTicInt32No(TavStream& stream, int32_t nValue, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return PutTicNumber(stream, nullptr, nValue < 0, Magnitude(nValue), err, sErr);
}

bool PutTicUInt32No(TavStream& stream, char chTag, uint32_t nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  // The three largest values travel as the markers "-1" to "-3".
  if (nValue >= 0xFFFFFFFDu) {
    return PutTicNumber(stream, &chTag, true, 0xFFFFFFFFu - nValue + 1, err, sErr);
  }
  return PutTicNumber(stream, &chTag, false, nValue, err, sErr);
}

bool PutTicUInt16No(TavStream& stream, char chTag, int nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  TAV_SOFTASSERT(nValue >= 0 && nValue <= 0xFFFF);
  // Only the low 16 bits: a wider text would be refused by every reader.
  unsigned int n = static_cast<unsigned int>(nValue) & 0xFFFF;
  if (n == 0xFFFF) return PutTicNumber(stream, &chTag, true, 1, err, sErr);
  return PutTicNumber(stream, &chTag, false, n, err, sErr);
}

bool PutTicInt64No(TavStream& stream, char chTag, int64_t nValue, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  return PutTicNumber(stream, &chTag, nValue < 0, Magnitude(nValue), err, sErr);
}

bool PutTicUInt64No(TavStream& stream, char chTag, uint64_t nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  return PutTicNumber(stream, &chTag, false, nValue, err, sErr);
}

bool PutTicBool(TavStream& stream, char chTag, bool bValue, TavTermErr& err,
                TAV::CStringT<char>& sErr) {
  return stream.PutChar(static_cast<unsigned char>(chTag), err, sErr) &&
         stream.PutStr(bValue ? "=1|" : "=0|", err, sErr);
}

bool PutTicCStringA(TavStream& stream, const TAV::CStringT<char>& str, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  unsigned char buf[kTicNumberRoom];
  unsigned char* pEnd = buf + kTicNumberRoom;
  *--pEnd = ':';
  unsigned char* p = PutDigitsBefore(static_cast<uint64_t>(str.GetLength()), pEnd);
  *--p = ':';
  return stream.PutBytes(p, static_cast<unsigned int>(buf + kTicNumberRoom - p), err, sErr) &&
         stream.PutStr(str, err, sErr) && stream.PutChar('|', err, sErr);
}

bool PutTicCString(TavStream& stream, const TAV::CStringT<char16_t>& str, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  return PutTicCStringA(stream, GfUnicodeToUtf8(str), err, sErr);
}

// ---------------------------------------------------------------------------
// Readers

bool GetTicInt32No(TavStream& stream, char chTag, char chPrefix, char chTerminator, int32_t& nValue,
                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  return ReadTicInt32(stream, chTag, chPrefix, chTerminator, true, nValue, err, sErr);
}

bool GetTicUInt32No(TavStream& stream, char chTag, uint32_t& nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  nValue = 0;
  CTicNumber num;
  if (!ReadTicEqualsNumber(stream, chTag, true, kAfterUInt, num, err, sErr)) return false;
  if (num.bOverflow || num.nMag > UINT32_MAX) {
    return TicFail(err, sErr, "Posn %d: @%c: number too large for UInt32", Posn(stream), chTag);
  }
  uint32_t n = static_cast<uint32_t>(num.nMag);
  if (num.bNeg && n > 3) {
    // Other writers put such numbers into unsigned fields, and their
    // records must stay readable: the magnitude is kept, the reader
    // succeeds, and the message tells the caller (and the log) what it met.
    sErr.Format("Posn %d: @%c: negative number %u where unsigned expected", Posn(stream), chTag,
                static_cast<unsigned int>(n));
    g_lf.WriteDateLogFmtA("GetTicUInt32No: %s\n", static_cast<const char*>(sErr));
    nValue = n;
    return true;
  }
  // "-1" to "-3" are the markers for the three largest values.
  nValue = (num.bNeg && n != 0) ? 0xFFFFFFFFu - n + 1 : n;
  return true;
}

bool GetTicUInt16No(TavStream& stream, char chTag, uint16_t& nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  nValue = 0;
  CTicNumber num;
  if (!ReadTicEqualsNumber(stream, chTag, true, kAfterUInt, num, err, sErr)) return false;
  if (num.bOverflow || num.nMag > UINT16_MAX) {
    return TicFail(err, sErr, "Posn %d: @%c: number too large for UInt16", Posn(stream), chTag);
  }
  if (num.bNeg) {
    if (num.nMag != 1) {
      return TicFail(err, sErr, "Posn %d: @%c: negative number %d where unsigned expected.",
                     Posn(stream), chTag, static_cast<int>(num.nMag));
    }
    nValue = 0xFFFF;
    return true;
  }
  nValue = static_cast<uint16_t>(num.nMag);
  return true;
}

bool GetTicInt64No(TavStream& stream, char chTag, int64_t& nValue, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  nValue = 0;
  CTicNumber num;
  if (!ReadTicEqualsNumber(stream, chTag, true, kAfterUInt64, num, err, sErr)) return false;
  if (!FitsRange(num, INT64_MAX, uint64_t{INT64_MAX} + 1)) {
    return TicFail(err, sErr, "Posn %d: @%c: number too large for Int64", Posn(stream), chTag);
  }
  // Negating in unsigned arithmetic keeps INT64_MIN exact.
  nValue = static_cast<int64_t>(num.bNeg ? (~num.nMag + 1) : num.nMag);
  return true;
}

bool GetTicUInt64No(TavStream& stream, char chTag, uint64_t& nValue, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  nValue = 0;
  CTicNumber num;
  if (!ReadTicEqualsNumber(stream, chTag, false, kAfterUInt64, num, err, sErr)) return false;
  if (num.bOverflow) {
    return TicFail(err, sErr, "Posn %d: @%c: number too large for UInt64", Posn(stream), chTag);
  }
  nValue = num.nMag;
  return true;
}

bool GetTicBool(TavStream& stream, char chTag, bool& bValue, TavTermErr& err,
                TAV::CStringT<char>& sErr) {
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  if (ch != '=') {
    return TicFail(err, sErr, "Posn %d: @%c: Bool prefix wrong: %c", Posn(stream), chTag, ch);
  }
  if (!stream.GetChar(ch, err, sErr)) return false;
  if (ch < '0' || ch > '2') {
    return TicFail(err, sErr, "Posn %d: @%c: bad char %c, '0/1' expected", Posn(stream), chTag, ch);
  }
  bValue = ch == '1';
  if (!stream.GetChar(ch, err, sErr)) return false;
  if (ch != '|') {
    return TicFail(err, sErr, "Posn %d: @%c: bad char %c after Int number, '|' expected",
                   Posn(stream), chTag, ch);
  }
  return true;
}

bool GetTicStrA(TavStream& stream, unsigned int nCount, TAV::CStringT<char>& str, TavTermErr& err,
                TAV::CStringT<char>& sErr) {
  return stream.GetStr(str, nCount, err, sErr);
}

bool GetTicCStringA(TavStream& stream, char chTag, TAV::CStringT<char>& str, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  int32_t nLength;
  if (!GetTicInt32No(stream, chTag, ':', ':', nLength, err, sErr)) return false;
  if (nLength < 0) {
    return TicFail(err, sErr, "Posn %d: @%c: bad string length %d", Posn(stream), chTag, nLength);
  }
  if (!GetTicStrA(stream, static_cast<unsigned int>(nLength), str, err, sErr)) {
    // A length the data does not hold is a malformed value, not the regular
    // end of a stream of records.
    if (err == TavTErr_EndOfData) {
      return TicFail(err, sErr, "Posn %d: @%c: string length %d beyond the end of the data",
                     Posn(stream), chTag, nLength);
    }
    return false;
  }
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  if (ch != '|') {
    return TicFail(err, sErr, "Posn %d: @%c: string delimiter wrong: %c", Posn(stream), chTag, ch);
  }
  return true;
}

bool GetTicCString(TavStream& stream, char chTag, TAV::CStringT<char16_t>& str, TavTermErr& err,
                   TAV::CStringT<char>& sErr) {
  CStringT<char> sUtf8;
  if (!GetTicCStringA(stream, chTag, sUtf8, err, sErr)) return false;
  if (!GfUtf8ToUnicode(sUtf8, str, sErr)) {
    err = TavTErr_Failure;
    return false;
  }
  return true;
}

bool GetTicObjPrefix(TavStream& stream, char chExpected, TavTermErr& err,
                     TAV::CStringT<char>& sErr) {
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  if (ch != static_cast<unsigned char>(chExpected)) {
    return TicFail(err, sErr, "GetTicPrefix: Posn %d: bad type '%c' (%X), '%c' expected",
                   Posn(stream), ch, ch, chExpected);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Skipping

namespace {

// The elements of "<...>" or "(...)" after the opener: one LF may stand
// before each, and the byte after an LF always starts a value.
bool SkipTicList(TavStream& stream, unsigned char chCloser, int nLevel, TavTermErr& err,
                 TAV::CStringT<char>& sErr) {
  for (;;) {
    unsigned char ch;
    if (!stream.Peek(ch, err, sErr)) return false;
    if (ch == chCloser) return stream.GetChar(ch, err, sErr);
    if (ch == '\n') {
      if (!stream.GetChar(ch, err, sErr) || !stream.Peek(ch, err, sErr)) return false;
    }
    if (!GetTicSkip(stream, static_cast<char>(ch), nLevel + 1, err, sErr)) return false;
  }
}

// The fields of "[...]" after the opener, up to and including "]".
bool SkipTicRecord(TavStream& stream, int nLevel, TavTermErr& err, TAV::CStringT<char>& sErr) {
  for (;;) {
    unsigned char chTag;
    if (!stream.GetChar(chTag, err, sErr)) return false;
    if (chTag == ']') return true;
    if (!GetTicSkip(stream, static_cast<char>(chTag), nLevel + 1, err, sErr)) return false;
  }
}

// "{" count, count times (value "|"), "}"; the opener is still in the
// stream. Every element consumes at least two bytes, so a count larger
// than the data ends at the end of the stream.
bool SkipTicArray(TavStream& stream, char chName, int nLevel, TavTermErr& err,
                  TAV::CStringT<char>& sErr) {
  unsigned char ch;
  uint32_t nCount;
  if (!stream.GetChar(ch, err, sErr) || !GetTicUInt32No(stream, '{', nCount, err, sErr)) {
    return false;
  }
  for (uint32_t i = 0; i < nCount; i++) {
    if (!GetTicSkip(stream, chName, nLevel + 1, err, sErr)) return false;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch != '|') return TicFail(err, sErr, "bad char after array element: %c", ch);
  }
  if (!stream.GetChar(ch, err, sErr)) return false;
  if (ch != '}') return TicFail(err, sErr, "bad char after array: %c", ch);
  return true;
}

}  // namespace

bool GetTicSkip(TavStream& stream, char chName, int nLevel, TavTermErr& err,
                TAV::CStringT<char>& sErr) {
  unsigned char ch;
  if (!stream.Peek(ch, err, sErr)) return false;
  if (nLevel >= kTicSkipMaxLevel) {
    return TicFail(err, sErr, "GetTicSkip level too deep, corrupt file: line %u", stream.m_nLine);
  }
  switch (ch) {
    case '=': {
      int32_t nIgnored;
      return ReadTicInt32(stream, '?', '=', '|', false, nIgnored, err, sErr);
    }
    case ':': {
      CStringT<char16_t> sIgnored;
      return GetTicCString(stream, '?', sIgnored, err, sErr);
    }
    case '[':
      return stream.GetChar(ch, err, sErr) && SkipTicRecord(stream, nLevel, err, sErr);
    case '<':
      return stream.GetChar(ch, err, sErr) && SkipTicList(stream, '>', nLevel, err, sErr);
    case '(':
      return stream.GetChar(ch, err, sErr) && SkipTicList(stream, ')', nLevel, err, sErr);
    case '{':
      return SkipTicArray(stream, chName, nLevel, err, sErr);
    default:
      return TicFail(err, sErr, "Cannot skip: Posn %d: type='%X' name='%X'", Posn(stream), ch,
                     static_cast<unsigned char>(chName));
  }
}
