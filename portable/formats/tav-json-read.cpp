// tav-json-read.cpp: the JSON token and value readers and the skipper.
//
// Every grammar decision is taken on one byte with the stream's single
// look-ahead byte; a token whose end is known only from the byte after it
// (a number, a bare word) pushes that byte back.
//
// Numbers: digit runs of any length are read without overflow. The
// integer magnitude saturates (and the 32-bit readers then report it out
// of range); for the floating value the first 19 significant digits are
// kept, which is beyond a double's precision, and exponents are applied at
// most 400 steps, beyond which every double is already infinite or zero.

#include "portable/formats/tav-json-read.h"

#include <algorithm>

#include "portable/core/tav-utf.h"

namespace {

using TAV::CStringT;

bool IsJsonSpace(unsigned char ch) { return ch == ' ' || ch == '\r' || ch == '\n' || ch == '\t'; }
bool IsAsciiLetter(unsigned char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}
bool IsDigit(unsigned char ch) { return ch >= '0' && ch <= '9'; }
bool IsQuote(unsigned char ch) { return ch == '"' || ch == '\''; }
bool IsNumberStart(unsigned char ch) { return ch == '+' || ch == '-' || ch == '.' || IsDigit(ch); }

int HexValue(unsigned char ch) {
  if (IsDigit(ch)) return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The escape letters after a backslash and the characters they stand for.
constexpr struct {
  char chLetter;
  char chValue;
} kEscapes[] = {{'"', '"'},  {'/', '/'},  {'\\', '\\'}, {'b', '\b'},
                {'f', '\f'}, {'n', '\n'}, {'r', '\r'},  {'t', '\t'}};

// One escape after its backslash: a table letter gives a narrow byte;
// "u"/"U" and one to four hexadecimal digits give a value that is wide
// (a UTF-16 unit) above 126.
bool ReadEscapedCharAfterSlash(TavStream& stream, unsigned int& nValue, bool& bWide,
                               TavTermErr& err, CStringT<char>& sErr) {
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  for (const auto& e : kEscapes) {
    if (ch == static_cast<unsigned char>(e.chLetter)) {
      nValue = static_cast<unsigned char>(e.chValue);
      bWide = false;
      return true;
    }
  }
  if (ch != 'u' && ch != 'U') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  nValue = 0;
  for (int n = 0; n < 4; n++) {
    if (!stream.GetChar(ch, err, sErr)) return false;
    int nHex = HexValue(ch);
    if (nHex < 0) {
      if (n == 0) return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
      if (!stream.UnGetChar(ch, err, sErr)) return false;
      break;
    }
    nValue = nValue * 16 + static_cast<unsigned int>(nHex);
  }
  bWide = nValue > 126;
  return true;
}

// Appends the UTF-8 form of a wide escape; a high surrogate must be
// followed at once by an escaped low surrogate.
bool AppendWideEscape(TavStream& stream, unsigned int nUnit, bool bCheckOnly, CStringT<char>& str,
                      TavTermErr& err, CStringT<char>& sErr) {
  char16_t aUnits[2] = {static_cast<char16_t>(nUnit), 0};
  int nUnits = 1;
  if (nUnit >= 0xD800 && nUnit <= 0xDBFF) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch != '\\') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    unsigned int nLow;
    bool bWide;
    if (!ReadEscapedCharAfterSlash(stream, nLow, bWide, err, sErr)) return false;
    if (!bWide || nLow < 0xDC00 || nLow > 0xDFFF) {
      return _RetJsonReadError(
          stream, "wrong format: expecting second part of UTF16 surrogate pair", err, sErr);
    }
    aUnits[1] = static_cast<char16_t>(nLow);
    nUnits = 2;
  }
  if (bCheckOnly) return true;
  char achUtf8[32];
  int nBytes = TavWCharToUtf8(aUnits, nUnits, achUtf8, sizeof(achUtf8), nullptr, nullptr, 0);
  str.Append(achUtf8, nBytes);
  return true;
}

// One run of decimal digits, with an optional sign before it.
struct CJsonDigitRun {
  unsigned char chSign = 0;  // '-', '+' or 0
  int64_t nDigits = 0;       // every digit of the run
  uint64_t nMag = 0;         // the magnitude, saturated
  bool bOverflow = false;    // the magnitude did not fit
  double dSig = 0;           // the leading digits (at most 19 significant)
  int64_t nUsed = 0;         // digits that went into dSig, leading zeros included
  int64_t nDropped = 0;      // digits after those, below dSig's precision
  int nSignificant = 0;
};

void AddDigit(CJsonDigitRun& run, unsigned int nDigit) {
  if (run.bOverflow || run.nMag > (UINT64_MAX - nDigit) / 10) {
    run.bOverflow = true;
  } else {
    run.nMag = run.nMag * 10 + nDigit;
  }
  if (run.nSignificant < 19) {
    run.dSig = run.dSig * 10 + nDigit;
    run.nUsed++;
    if (run.dSig != 0) run.nSignificant++;
  } else {
    run.nDropped++;
  }
}

bool ReadJsonDecNumber(TavStream& stream, bool bAllowSign, bool bCheckOnly, CJsonDigitRun& run,
                       TavTermErr& err, CStringT<char>& sErr) {
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  if (ch == '-' || ch == '+') {
    if (!bAllowSign) return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    run.chSign = ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == '-' || ch == '+') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  }
  while (IsDigit(ch)) {
    run.nDigits++;
    if (!bCheckOnly) AddDigit(run, ch - '0');
    if (!stream.GetChar(ch, err, sErr)) return false;
  }
  return stream.UnGetChar(ch, err, sErr);
}

// Multiplies (or with `bDivide` divides) by ten `nTimes` times, one step
// at a time; bounded, since 400 steps take any double to infinity or zero.
double Pow10(double d, int64_t nTimes, bool bDivide) {
  int64_t n = std::min<int64_t>(nTimes, 400);
  for (int64_t i = 0; i < n && d != 0; i++) d = bDivide ? d / 10 : d * 10;
  return d;
}

// The signed integer of a run, saturated at the 64-bit limits.
int64_t SaturatedInt(const CJsonDigitRun& run) {
  bool bNeg = run.chSign == '-';
  if (bNeg) {
    if (run.bOverflow || run.nMag > uint64_t{INT64_MAX} + 1) return INT64_MIN;
    return static_cast<int64_t>(~run.nMag + 1);
  }
  if (run.bOverflow || run.nMag > uint64_t{INT64_MAX}) return INT64_MAX;
  return static_cast<int64_t>(run.nMag);
}

double FloatValue(const CJsonDigitRun& intPart, const CJsonDigitRun& frac,
                  const CJsonDigitRun& expo) {
  double d = Pow10(frac.dSig, frac.nUsed, true) + Pow10(intPart.dSig, intPart.nDropped, false);
  uint64_t nExp = expo.bOverflow ? UINT64_MAX : expo.nMag;
  d = Pow10(d, static_cast<int64_t>(std::min<uint64_t>(nExp, 400)), expo.chSign == '-');
  return intPart.chSign == '-' ? -d : d;
}

}  // namespace

// ---------------------------------------------------------------------------
// Error reporting

bool _RetJsonReadError(TavStream& stream, const char* pszText, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  sErr.Format("JSON read error: %s, at position %u, line %u", pszText, stream.m_nPos,
              stream.m_nLine);
  err = TavTErr_Failure;
  return false;
}

bool _RetUnexpectedCharReadErr(TavStream& stream, unsigned char ch, TavTermErr& err,
                               TAV::CStringT<char>& sErr) {
  if (!stream.UnGetChar(ch, err, sErr)) {
    TAV_ASSERT_EX(false, 0, "stream.UnGetChar(ch)", 0);
    return false;
  }
  return _RetUnexpectedCharReadErr_NoUnget(stream, ch, err, sErr);
}

bool _RetUnexpectedCharReadErr_NoUnget(TavStream& stream, unsigned char ch, TavTermErr& err,
                                       TAV::CStringT<char>& sErr) {
  sErr.Format("JSON syntax error: unexpected char '%c'(%02x) at position %u, line %u", ch, ch,
              stream.m_nPos, stream.m_nLine);
  err = TavTErr_Failure;
  return false;
}

// ---------------------------------------------------------------------------
// Token readers

bool GetJsonNextNonSpaceChar(TavStream& stream, unsigned char& ch, bool bPushBack, TavTermErr& err,
                             TAV::CStringT<char>& sErr) {
  for (;;) {
    do {
      if (!stream.GetChar(ch, err, sErr)) return false;
    } while (IsJsonSpace(ch));
    if (ch != '/') return bPushBack ? stream.UnGetChar(ch, err, sErr) : true;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch != '/') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    do {
      if (!stream.GetChar(ch, err, sErr)) return false;
    } while (ch != '\r' && ch != '\n');
  }
}

bool GetJsonNextExpectedControlChar(TavStream& stream, unsigned char chExpected,
                                    unsigned char& chNext, TavTermErr& err,
                                    TAV::CStringT<char>& sErr) {
  unsigned char ch;
  if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
  if (ch != chExpected) return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  return GetJsonNextNonSpaceChar(stream, chNext, true, err, sErr);
}

bool GetJsonValueType(TavStream& stream, unsigned char ch, EnJsonValueType& eType, TavTermErr& err,
                      TAV::CStringT<char>& sErr) {
  if (ch == '{') {
    eType = enJsonObject;
  } else if (ch == '[') {
    eType = enJsonArray;
  } else if (IsQuote(ch)) {
    eType = enJsonString;
  } else if (IsNumberStart(ch)) {
    eType = enJsonNumber;
  } else if (IsAsciiLetter(ch)) {
    eType = enJsonLiteral;
  } else {
    return _RetUnexpectedCharReadErr_NoUnget(stream, ch, err, sErr);
  }
  return true;
}

bool GetJsonObjPropName(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sName,
                        TavTermErr& err, TAV::CStringT<char>& sErr) {
  unsigned char ch;
  if (!stream.Peek(ch, err, sErr)) return false;
  if (IsQuote(ch)) return GetJsonQuotedStringValue(stream, bCheckOnly, sName, err, sErr);
  return GetJsonIdentifier(stream, bCheckOnly, sName, err, sErr);
}

bool GetJsonIdentifier(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sName,
                       TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!bCheckOnly) sName.Empty();
  for (int nTaken = 0;; nTaken++) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    bool bTake = IsAsciiLetter(ch) || ch == '_' || (IsDigit(ch) && nTaken > 0);
    if (!bTake) {
      if (nTaken == 0) return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
      return stream.UnGetChar(ch, err, sErr);
    }
    if (!bCheckOnly) sName.AppendChar(static_cast<char>(ch));
  }
}

bool GetJsonLiteral(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sWord, TavTermErr& err,
                    TAV::CStringT<char>& sErr) {
  if (!bCheckOnly) sWord.Empty();
  for (int nTaken = 0;; nTaken++) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (!IsAsciiLetter(ch)) {
      if (nTaken == 0) return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
      return stream.UnGetChar(ch, err, sErr);
    }
    if (!bCheckOnly) sWord.AppendChar(static_cast<char>(ch));
  }
}

// ---------------------------------------------------------------------------
// Value readers

bool GetJsonQuotedStringValue(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& str,
                              TavTermErr& err, TAV::CStringT<char>& sErr) {
  unsigned char chQuote;
  if (!stream.GetChar(chQuote, err, sErr)) return false;
  if (!IsQuote(chQuote)) return _RetUnexpectedCharReadErr(stream, chQuote, err, sErr);
  if (!bCheckOnly) str.Empty();
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == chQuote) return true;
    if (ch != '\\') {
      if (!bCheckOnly) str.AppendChar(static_cast<char>(ch));
      continue;
    }
    unsigned int nValue;
    bool bWide;
    if (!ReadEscapedCharAfterSlash(stream, nValue, bWide, err, sErr)) return false;
    if (!bWide) {
      if (!bCheckOnly) str.AppendChar(static_cast<char>(nValue));
    } else if (!AppendWideEscape(stream, nValue, bCheckOnly, str, err, sErr)) {
      return false;
    }
  }
}

bool GetJsonBoolValue(TavStream& stream, bool bCheckOnly, bool& bValue, TavTermErr& err,
                      TAV::CStringT<char>& sErr) {
  // The word is needed to check it, with check only as well.
  CStringT<char> sWord;
  if (!GetJsonLiteral(stream, false, sWord, err, sErr)) return false;
  bool bTrue = sWord == "true";
  if (!bTrue && sWord != "false") {
    CStringT<char> sText;
    sText.Format("Expecting 'true' or 'false', got '%s'", sWord.GetRawString());
    return _RetJsonReadError(stream, sText, err, sErr);
  }
  if (!bCheckOnly) bValue = bTrue;
  return true;
}

bool GetJsonNumericValue(TavStream& stream, bool bCheckOnly, int64_t& nInt, double& dValue,
                         bool& bIsFloat, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nInt = 0;
  dValue = 0;
  bIsFloat = false;
  CJsonDigitRun intPart, frac, expo;
  if (!ReadJsonDecNumber(stream, true, bCheckOnly, intPart, err, sErr)) return false;
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  bool bPoint = ch == '.';
  if (bPoint) {
    if (!ReadJsonDecNumber(stream, false, bCheckOnly, frac, err, sErr)) return false;
    if (!stream.GetChar(ch, err, sErr)) return false;
  }
  if (ch == 'e' || ch == 'E') {
    if (!ReadJsonDecNumber(stream, true, bCheckOnly, expo, err, sErr)) return false;
  } else if (!stream.UnGetChar(ch, err, sErr)) {
    return false;
  }
  nInt = SaturatedInt(intPart);
  if (frac.nDigits != 0 || expo.nDigits != 0) {
    bIsFloat = true;
    dValue = FloatValue(intPart, frac, expo);
  } else if (intPart.nDigits == 0) {
    return _RetJsonReadError(stream, "Wrong format: expected decimal number", err, sErr);
  } else if (bPoint) {
    bIsFloat = true;
    dValue = static_cast<double>(nInt);
  }
  return true;
}

bool GetJsonInt32Value(TavStream& stream, bool bCheckOnly, int32_t& nValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  int64_t nInt;
  double d;
  bool bFloat;
  if (!GetJsonNumericValue(stream, bCheckOnly, nInt, d, bFloat, err, sErr)) return false;
  if (nInt < INT32_MIN || nInt > INT32_MAX) {
    return _RetJsonReadError(stream, "Integer value out of range", err, sErr);
  }
  if (!bCheckOnly) nValue = static_cast<int32_t>(nInt);
  return true;
}

bool GetJsonUInt32Value(TavStream& stream, bool bCheckOnly, uint32_t& nValue, TavTermErr& err,
                        TAV::CStringT<char>& sErr) {
  int64_t nInt;
  double d;
  bool bFloat;
  if (!GetJsonNumericValue(stream, bCheckOnly, nInt, d, bFloat, err, sErr)) return false;
  if (nInt < 0 || nInt > int64_t{UINT32_MAX}) {
    return _RetJsonReadError(stream, "Integer value out of range", err, sErr);
  }
  if (!bCheckOnly) nValue = static_cast<uint32_t>(nInt);
  return true;
}

// ---------------------------------------------------------------------------
// Skipping

namespace {

// After "[": empty slots (runs of commas) produce nothing, so [1,], [,] and
// [,,1] are accepted while [,1] and [1,,2] are not.
bool SkipJsonArray(TavStream& stream, int nLevel, TavTermErr& err, CStringT<char>& sErr) {
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  for (;;) {
    if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch != ',') {
      if (!stream.UnGetChar(ch, err, sErr)) return false;
      if (!GetJsonSkipValue(stream, nLevel + 1, err, sErr)) return false;
    }
    if (!GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) return false;
    if (ch == ']') return true;
    if (ch != ',') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  }
}

bool SkipJsonObject(TavStream& stream, int nLevel, TavTermErr& err, CStringT<char>& sErr) {
  unsigned char ch;
  if (!GetJsonNextExpectedControlChar(stream, '{', ch, err, sErr)) return false;
  if (ch == '}') return stream.GetChar(ch, err, sErr);
  CStringT<char> sIgnored;
  for (;;) {
    if (!GetJsonObjPropName(stream, true, sIgnored, err, sErr) ||
        !GetJsonNextExpectedControlChar(stream, ':', ch, err, sErr) ||
        !GetJsonSkipValue(stream, nLevel + 1, err, sErr) ||
        !GetJsonNextNonSpaceChar(stream, ch, false, err, sErr)) {
      return false;
    }
    if (ch == '}') return true;
    if (ch != ',') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    if (!GetJsonNextNonSpaceChar(stream, ch, true, err, sErr)) return false;
    if (ch == '}') return stream.GetChar(ch, err, sErr);
  }
}

// A number's text up to the first blank, ",", "}" or "]", unchecked.
bool SkipJsonNumber(TavStream& stream, TavTermErr& err, CStringT<char>& sErr) {
  for (;;) {
    unsigned char ch;
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == ' ' || ch == ',' || ch == '}' || ch == ']') return stream.UnGetChar(ch, err, sErr);
  }
}

}  // namespace

bool GetJsonSkipValue(TavStream& stream, int nLevel, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (nLevel > kJsonMaxNestingLevel) {
    return _RetJsonReadError(stream, "nesting too deep", err, sErr);
  }
  unsigned char ch;
  if (!stream.Peek(ch, err, sErr)) return false;
  CStringT<char> sIgnored;
  if (IsQuote(ch)) return GetJsonQuotedStringValue(stream, true, sIgnored, err, sErr);
  if (ch == '[') return SkipJsonArray(stream, nLevel, err, sErr);
  if (ch == '{') return SkipJsonObject(stream, nLevel, err, sErr);
  if (IsAsciiLetter(ch)) return GetJsonLiteral(stream, true, sIgnored, err, sErr);
  if (IsNumberStart(ch)) return SkipJsonNumber(stream, err, sErr);
  return _RetUnexpectedCharReadErr_NoUnget(stream, ch, err, sErr);
}
