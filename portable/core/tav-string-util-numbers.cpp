// tav-string-util-numbers.cpp: the strict number and address parsers and
// the line scanners.
//
// The parsers read settings, protocol headers and command lines, so they
// refuse anything but digits before the terminator and check the range
// before every step: a value that does not fit is reported, never wrapped.
#include <climits>

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"

namespace {

enum class EnParse { Ok, BadChar, Overflow };

struct ParseResult {
  EnParse eResult;
  unsigned long long nMagnitude;
  bool bNegative;
  int iBad;  // index of the offending character when eResult is BadChar
};

// Reads an optional "-" (when `bSigned`) and decimal digits up to the end of
// the text, a blank or a line feed. The magnitude may not exceed `nMax`.
template <typename TChar>
ParseResult ParseDecimal(const TChar* p, int nLen, bool bSigned, unsigned long long nMax) {
  ParseResult r{EnParse::Ok, 0, false, -1};
  int i = 0;
  if (bSigned && nLen > 0 && p[0] == '-') {
    r.bNegative = true;
    i = 1;
  }
  for (; i < nLen; ++i) {
    const TChar ch = p[i];
    if (ch >= '0' && ch <= '9') {
      const unsigned int nDigit = static_cast<unsigned int>(ch - '0');
      if (r.nMagnitude > (nMax - nDigit) / 10) {
        r.eResult = EnParse::Overflow;
        return r;
      }
      r.nMagnitude = r.nMagnitude * 10 + nDigit;
    } else if (ch == ' ' || ch == '\n') {
      break;
    } else {
      r.eResult = EnParse::BadChar;
      r.iBad = i;
      return r;
    }
  }
  return r;
}

void SetFailure(TavTermErr& err, TAV::CStringT<char>& sErr, const TAV::CStringT<char>& sMsg) {
  err = TavTErr_Failure;
  sErr = sMsg;
}

// "<prefix><where>: <text><separator><c>" for a bad character.
TAV::CStringT<char> BadCharMessage(const char* pszPrefix, const TAV::CStringT<char>& sWhere,
                                   const TAV::CStringT<char>& sText, const char* pszSep,
                                   const TAV::CStringT<char>& sChar) {
  TAV::CStringT<char> s(pszPrefix);
  s += sWhere;
  s += ": ";
  s += sText;
  s += pszSep;
  s += sChar;
  return s;
}

}  // namespace

bool QzParseInt32(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere, int& nOut,
                  TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  const ParseResult r = ParseDecimal(sText.GetRawString(), sText.GetLength(), true, INT_MAX);
  if (r.eResult == EnParse::BadChar) {
    SetFailure(err, sErr,
               BadCharMessage("bad Int32(A) number in ", sWhere, sText, ": ",
                              TAV::CStringT<char>(sText[r.iBad], 1)));
    return false;
  }
  if (r.eResult == EnParse::Overflow) {
    SetFailure(err, sErr, "integer overflow 32-bit: " + sText);
    return false;
  }
  const int n = static_cast<int>(r.nMagnitude);
  nOut = r.bNegative ? -n : n;
  return true;
}

bool QzParseInt32(const TAV::CStringT<char16_t>& sText, const TAV::CStringT<char>& sWhere,
                  int& nOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  const ParseResult r = ParseDecimal(sText.GetRawString(), sText.GetLength(), true, INT_MAX);
  if (r.eResult == EnParse::BadChar) {
    // The offending unit goes into the 8-bit message as its UTF-8 form, so
    // a non-ASCII unit is shown as the character it is.
    const char16_t chBad = sText[r.iBad];
    SetFailure(err, sErr,
               BadCharMessage("bad Int32(W) number in ", sWhere, GfUnicodeToUtf8(sText), ": ",
                              GfUnicodeToUtf8(&chBad, 1)));
    return false;
  }
  if (r.eResult == EnParse::Overflow) {
    SetFailure(err, sErr, "integer overflow 32-bit: " + GfUnicodeToUtf8(sText));
    return false;
  }
  const int n = static_cast<int>(r.nMagnitude);
  nOut = r.bNegative ? -n : n;
  return true;
}

bool QzParseInt64(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere,
                  long long& nOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  const ParseResult r = ParseDecimal(sText.GetRawString(), sText.GetLength(), true, LLONG_MAX);
  if (r.eResult == EnParse::BadChar) {
    SetFailure(err, sErr,
               BadCharMessage("bad Int64(A) number in ", sWhere, sText,
                              " char=", TAV::CStringT<char>(sText[r.iBad], 1)));
    return false;
  }
  if (r.eResult == EnParse::Overflow) {
    SetFailure(err, sErr, "integer overflow 64-bit: " + sText);
    return false;
  }
  const long long n = static_cast<long long>(r.nMagnitude);
  nOut = r.bNegative ? -n : n;
  return true;
}

bool QzParseUInt64(const TAV::CStringT<char>& sText, const TAV::CStringT<char>& sWhere,
                   unsigned long long& nOut, TavTermErr& err, TAV::CStringT<char>& sErr) {
  nOut = 0;
  const ParseResult r = ParseDecimal(sText.GetRawString(), sText.GetLength(), false, ULLONG_MAX);
  if (r.eResult == EnParse::BadChar) {
    SetFailure(err, sErr,
               BadCharMessage("bad UInt64(A) number in ", sWhere, sText, ": ",
                              TAV::CStringT<char>(sText[r.iBad], 1)));
    return false;
  }
  if (r.eResult == EnParse::Overflow) {
    SetFailure(err, sErr, "uinteger overflow 64-bit: " + sText);
    return false;
  }
  nOut = r.nMagnitude;
  return true;
}
