// tav-json-read-number.cpp: the JSON number readers.
//
// A number is up to three digit runs: the integer part (with a sign), the
// fraction after "." and the exponent after "e" (with a sign). Input comes
// from outside, so no run may overflow and no step may cost more than a
// constant per byte:
//  - the integer part's magnitude is accumulated in an unsigned 64-bit
//    value that saturates; a magnitude beyond the signed range makes the
//    number a float (the integer readers report it out of range);
//  - for the float value, the integer and fraction digits feed one decimal
//    significand of at most 19 significant digits (beyond a double's 17)
//    and a power of ten that counts the digits dropped or shifted;
//  - the exponent saturates as well and is added to that power, which is
//    then clamped: far beyond the range of doubles every value is already
//    infinite or zero.
// The double is then made in one step: exactly, when the significand and
// the power of ten are both exact doubles, else by `std::from_chars` on the
// significand and power, which rounds correctly and ignores the locale.

#include <algorithm>
#include <charconv>
#include <cmath>

#include "portable/formats/tav-json-read-internal.h"
#include "portable/formats/tav-json-read.h"

namespace {

using TAV::CStringT;
using namespace tav_json_read;

constexpr int kMaxSigDigits = 19;
// Powers of ten are clamped to this magnitude, far beyond the range where
// every double is infinite or zero.
constexpr int64_t kPow10Clamp = 1000;

// The integer and fraction digits as one significand and a power of ten.
struct CJsonDecimal {
  uint64_t nSig = 0;   // the first significant digits, at most kMaxSigDigits
  int nSigDigits = 0;  // digits in nSig; leading zeros are not counted
  int64_t nPow10 = 0;  // the value is nSig times ten to this power
};

// One run of decimal digits with the sign before it.
struct CJsonDigitRun {
  unsigned char chSign = 0;  // '-', '+' or 0
  int64_t nDigits = 0;       // every digit of the run
  uint64_t nMag = 0;         // the magnitude, saturated
  bool bOverflow = false;    // the magnitude did not fit
};

struct CJsonNumber {
  CJsonDigitRun intPart, frac, expo;
  bool bPoint = false;  // a "." was read
  CJsonDecimal dec;
};

void AddDigit(CJsonDigitRun& run, unsigned int nDigit) {
  if (run.bOverflow || run.nMag > (UINT64_MAX - nDigit) / 10) {
    run.bOverflow = true;
  } else {
    run.nMag = run.nMag * 10 + nDigit;
  }
}

void AddDecimalDigit(CJsonDecimal& dec, unsigned int nDigit, bool bFraction) {
  if (dec.nSigDigits >= kMaxSigDigits) {
    // Below the significand's precision: an integer digit still scales it.
    if (!bFraction) dec.nPow10++;
    return;
  }
  if (bFraction) dec.nPow10--;
  if (dec.nSigDigits == 0 && nDigit == 0) return;
  dec.nSig = dec.nSig * 10 + nDigit;
  dec.nSigDigits++;
}

// One run of decimal digits (`_ReadJsonDecNumber`): an optional sign when
// `bAllowSign`, then digits up to the first other byte, which is pushed
// back. `pDec` receives the digits of the integer part and the fraction;
// `pText`, when given, every byte of the run.
bool ReadJsonDecNumber(TavStream& stream, bool bAllowSign, CJsonDigitRun& run, CJsonDecimal* pDec,
                       bool bFraction, CStringT<char>* pText, TavTermErr& err,
                       CStringT<char>& sErr) {
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  if (ch == '-' || ch == '+') {
    if (!bAllowSign) return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
    run.chSign = ch;
    if (pText != nullptr) pText->AppendChar(static_cast<char>(ch));
    if (!stream.GetChar(ch, err, sErr)) return false;
    if (ch == '-' || ch == '+') return _RetUnexpectedCharReadErr(stream, ch, err, sErr);
  }
  while (IsDigit(ch)) {
    run.nDigits++;
    // Digits are accumulated with check only too: the range checks of the
    // integer readers look at the value; only the results stay zero.
    AddDigit(run, ch - '0');
    if (pDec != nullptr) AddDecimalDigit(*pDec, ch - '0', bFraction);
    if (pText != nullptr) pText->AppendChar(static_cast<char>(ch));
    if (!stream.GetChar(ch, err, sErr)) return false;
  }
  return stream.UnGetChar(ch, err, sErr);
}

// The grammar shared by the number readers; fails when no run has a digit.
bool ReadJsonNumber(TavStream& stream, CJsonNumber& num, CStringT<char>* pText, TavTermErr& err,
                    CStringT<char>& sErr) {
  if (!ReadJsonDecNumber(stream, true, num.intPart, &num.dec, false, pText, err, sErr)) {
    return false;
  }
  unsigned char ch;
  if (!stream.GetChar(ch, err, sErr)) return false;
  num.bPoint = ch == '.';
  if (num.bPoint) {
    if (pText != nullptr) pText->AppendChar('.');
    if (!ReadJsonDecNumber(stream, false, num.frac, &num.dec, true, pText, err, sErr) ||
        !stream.GetChar(ch, err, sErr)) {
      return false;
    }
  }
  if (ch == 'e' || ch == 'E') {
    if (pText != nullptr) pText->AppendChar(static_cast<char>(ch));
    if (!ReadJsonDecNumber(stream, true, num.expo, nullptr, false, pText, err, sErr)) {
      return false;
    }
  } else if (!stream.UnGetChar(ch, err, sErr)) {
    return false;
  }
  if (num.intPart.nDigits == 0 && num.frac.nDigits == 0 && num.expo.nDigits == 0) {
    return _RetJsonReadError(stream, "Wrong format: expected decimal number", err, sErr);
  }
  return true;
}

// Whether the integer part with its sign fits a signed 64-bit integer.
bool IntFits(const CJsonDigitRun& run) {
  if (run.bOverflow) return false;
  return run.nMag <= uint64_t{INT64_MAX} + (run.chSign == '-' ? 1 : 0);
}

// The signed integer part, saturated at the 64-bit limits.
int64_t SaturatedInt(const CJsonDigitRun& run) {
  bool bNeg = run.chSign == '-';
  if (!IntFits(run)) return bNeg ? INT64_MIN : INT64_MAX;
  return bNeg ? static_cast<int64_t>(~run.nMag + 1) : static_cast<int64_t>(run.nMag);
}

// nSig times ten to nPow10, correctly rounded.
double DecimalToDouble(uint64_t nSig, int nSigDigits, int64_t nPow10) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (nSig == 0) return 0;
  if (nSigDigits - 1 + nPow10 > 308) return HUGE_VAL;
  if (nSigDigits + nPow10 < -324) return 0;
  if (nSig <= (uint64_t{1} << 53) && nPow10 >= -22 && nPow10 <= 22) {
    double d = static_cast<double>(nSig);
    return nPow10 >= 0 ? d * kExact[nPow10] : d / kExact[-nPow10];
  }
  char achText[48];
  char* pEnd = std::to_chars(achText, achText + 24, nSig).ptr;
  *pEnd++ = 'e';
  pEnd = std::to_chars(pEnd, achText + sizeof(achText), nPow10).ptr;
  double d = 0;
  std::from_chars_result r = std::from_chars(achText, pEnd, d);
  if (r.ec == std::errc::result_out_of_range) return nPow10 > 0 ? HUGE_VAL : 0.0;
  return d;
}

double FloatValue(const CJsonNumber& num) {
  uint64_t nMag = num.expo.bOverflow ? kPow10Clamp : std::min<uint64_t>(num.expo.nMag, kPow10Clamp);
  int64_t nExp = static_cast<int64_t>(nMag);
  if (num.expo.chSign == '-') nExp = -nExp;
  // nPow10 is bounded by the count of digits read: the sum cannot overflow.
  int64_t nPow10 = std::clamp<int64_t>(num.dec.nPow10 + nExp, -kPow10Clamp, kPow10Clamp);
  double d = DecimalToDouble(num.dec.nSig, num.dec.nSigDigits, nPow10);
  return num.intPart.chSign == '-' ? -d : d;
}

// Reads a number and gives its integer part, its value and its kind. The
// text is read and checked the same way with check only; the integer and
// the value are then zero.
bool ReadNumericValue(TavStream& stream, bool bCheckOnly, CJsonNumber& num, int64_t& nInt,
                      double& dValue, bool& bIsFloat, TavTermErr& err, CStringT<char>& sErr) {
  nInt = 0;
  dValue = 0;
  bIsFloat = false;
  if (!ReadJsonNumber(stream, num, nullptr, err, sErr)) return false;
  bIsFloat = num.frac.nDigits != 0 || num.expo.nDigits != 0 || num.bPoint || !IntFits(num.intPart);
  if (bCheckOnly) return true;
  nInt = SaturatedInt(num.intPart);
  if (bIsFloat) dValue = FloatValue(num);
  return true;
}

// The integer part of a number, which must lie in [nMin, nMax]; the range
// is checked with check only too.
bool ReadIntegerInRange(TavStream& stream, int64_t nMin, int64_t nMax, int64_t& nValue,
                        TavTermErr& err, CStringT<char>& sErr) {
  CJsonNumber num;
  if (!ReadJsonNumber(stream, num, nullptr, err, sErr)) return false;
  if (!IntFits(num.intPart)) {
    return _RetJsonReadError(stream, "Integer value out of range", err, sErr);
  }
  nValue = SaturatedInt(num.intPart);
  if (nValue < nMin || nValue > nMax) {
    return _RetJsonReadError(stream, "Integer value out of range", err, sErr);
  }
  return true;
}

}  // namespace

bool GetJsonNumericValue(TavStream& stream, bool bCheckOnly, int64_t& nInt, double& dValue,
                         bool& bIsFloat, TavTermErr& err, TAV::CStringT<char>& sErr) {
  CJsonNumber num;
  return ReadNumericValue(stream, bCheckOnly, num, nInt, dValue, bIsFloat, err, sErr);
}

bool GetJsonInt32Value(TavStream& stream, bool bCheckOnly, int32_t& nValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  int64_t nInt = 0;
  if (!ReadIntegerInRange(stream, INT32_MIN, INT32_MAX, nInt, err, sErr)) return false;
  nValue = bCheckOnly ? 0 : static_cast<int32_t>(nInt);
  return true;
}

bool GetJsonUInt32Value(TavStream& stream, bool bCheckOnly, uint32_t& nValue, TavTermErr& err,
                        TAV::CStringT<char>& sErr) {
  int64_t nInt = 0;
  if (!ReadIntegerInRange(stream, 0, int64_t{UINT32_MAX}, nInt, err, sErr)) return false;
  nValue = bCheckOnly ? 0 : static_cast<uint32_t>(nInt);
  return true;
}

bool GetJsonInt64Value(TavStream& stream, bool bCheckOnly, int64_t& nValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  int64_t nInt = 0;
  if (!ReadIntegerInRange(stream, INT64_MIN, INT64_MAX, nInt, err, sErr)) return false;
  nValue = bCheckOnly ? 0 : nInt;
  return true;
}

bool GetJsonFloatValue(TavStream& stream, bool bCheckOnly, double& dValue, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  CJsonNumber num;
  int64_t nInt;
  double d;
  bool bIsFloat;
  if (!ReadNumericValue(stream, bCheckOnly, num, nInt, d, bIsFloat, err, sErr)) return false;
  dValue = bIsFloat ? d : static_cast<double>(nInt);
  return true;
}

bool GetJsonNumericStr(TavStream& stream, bool bCheckOnly, TAV::CStringT<char>& sText,
                       TavTermErr& err, TAV::CStringT<char>& sErr) {
  CJsonNumber num;
  if (!bCheckOnly) sText.Empty();
  return ReadJsonNumber(stream, num, bCheckOnly ? nullptr : &sText, err, sErr);
}
