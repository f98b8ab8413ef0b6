// tav-string-util-display.cpp: grouped, unit and short number texts, the
// size-text parsers and the plain decimal conversions.
//
// The locale's separators are read with newlocale and nl_langinfo_l, so the
// process's own locale (and every other thread) is never touched; they come
// in the locale's code set and are converted to UTF-16 once.
#include <langinfo.h>
#include <locale.h>

#include <climits>

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"

TAV::CStringT<char16_t> g_sThouSep;
TAV::CStringT<char16_t> g_sDecSep;

namespace {

// The locale text `psz`, in the code set `pszCodeSet`, as UTF-16.
TAV::CStringT<char16_t> LocaleText(const char* psz, const char* pszCodeSet) {
  TAV::CStringT<char> sUtf8;
  TAV::CStringT<char> sErr;
  // When the conversion fails, the raw bytes are taken as UTF-8, so a failure is not reported to
  // the caller.
  if (!TavCodePageToUnicode(TAV::CStringT<char>(psz), TAV::CStringT<char>(pszCodeSet), false, sUtf8,
                            sErr)) {
    sUtf8 = psz;
  }
  return GfUtf8ToUnicode(sUtf8);
}

// Steps 3 to 5 of the grouping on either width: the point, then the
// separator from the right, never before the first digit.
template <typename T>
TAV::CStringT<T> Group(TAV::CStringT<T> s, const TAV::CStringT<T>& sSep,
                       const TAV::CStringT<T>& sDec) {
  // `p` stays the end of the integer digits even if the decimal mark put in at `p` is longer than
  // one character, since only text from `p` on moves.
  int p = s.Find(T('.'));
  if (p < 0) {
    p = s.GetLength();
  } else if (!sDec.IsEmpty() && !(sDec.GetLength() == 1 && sDec[0] == T('.'))) {
    s.Replace(p, 1, sDec.GetRawString());
  }
  const int iFirst = (s.GetLength() > 0 && s[0] == T('-')) ? 1 : 0;
  // Going from right to left keeps the smaller positions valid after each insertion. The strict
  // comparison stops a separator at the very front: "-123456.5" has p = 7, gets one at 4, and
  // stops at 1, giving "-123,456.5".
  for (int iPos = p - 3; iPos > iFirst; iPos -= 3) s.Insert(iPos, sSep.GetRawString());
  return s;
}

// A locale without a grouping separator also leaves the global empty, so such a locale groups with
// "," too.
TAV::CStringT<char16_t> ThouSepW() {
  return g_sThouSep.IsEmpty() ? TAV::CStringT<char16_t>(u",") : g_sThouSep;
}

// The number and unit of a byte count in a base (1000 or 1024), chosen by
// `nMagnitude`; the number is computed in single precision.
const char* PickUnit(long long nMagnitude, long long nValue, bool b1024, float& fNumber) {
  // The unit is chosen before the "%.2f" rounding, so 999,999 in base 1000 stays in KB and shows
  // as "1,000.00 KB" with the default separators. In base 1024, 1536 gives 1.5 and " KB".
  const long long nK = b1024 ? 1024 : 1000;
  if (nMagnitude < nK) {
    fNumber = static_cast<float>(nValue);
    return "";
  }
  if (nMagnitude < nK * nK) {
    fNumber =
        b1024 ? static_cast<float>(nValue) * (1.0f / 1024) : static_cast<float>(nValue) / 1e3f;
    return " KB";
  }
  if (nMagnitude < nK * nK * nK) {
    fNumber =
        b1024 ? static_cast<float>(nValue) * (1.0f / 1048576) : static_cast<float>(nValue) / 1e6f;
    return " MB";
  }
  fNumber =
      b1024 ? static_cast<float>(nValue) * (1.0f / 1073741824) : static_cast<float>(nValue) / 1e9f;
  return " GB";
}

TAV::CStringT<char16_t> KMG10(long long nBytes, float& fNumber) {
  // Negating `LLONG_MIN` would overflow, so it is clamped to `LLONG_MAX`; as a float both have the
  // magnitude 2^63. The sign is lost here and the callers put it back.
  const long long nMagnitude = nBytes < 0 ? (nBytes == LLONG_MIN ? LLONG_MAX : -nBytes) : nBytes;
  return GfUtf8ToUnicode(PickUnit(nMagnitude, nMagnitude, false, fNumber));
}

// Division truncates: 1,999,999 becomes "1,999K" and 10,000,000 becomes "10M". Every negative
// value is below 10,000 and so is shown in full, without a unit.
template <typename TValue>
TAV::CStringT<char16_t> ShortForm(TValue v) {
  if (v < 10000) return Count64ToStringThou3(static_cast<long long>(v));
  if (v < 10000000) return Count64ToStringThou3(static_cast<long long>(v / 1000)) + u"K";
  return Count64ToStringThou3(static_cast<long long>(v / 1000000)) + u"M";
}

}  // namespace

void QzGetDecimalDigitsLen() {
  // LC_NUMERIC supplies the two separators and LC_CTYPE the code set they are written in, so both
  // masks are needed.
  locale_t loc = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) {
    // The "C" locale stands in when the environment's cannot be made. Its empty separator and "."
    // make `Group` behave as it does with both globals unset.
    loc = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return;
  }
  const char* pszCodeSet = nl_langinfo_l(CODESET, loc);
  g_sThouSep = LocaleText(nl_langinfo_l(THOUSEP, loc), pszCodeSet);
  g_sDecSep = LocaleText(nl_langinfo_l(RADIXCHAR, loc), pszCodeSet);
  // The texts from `nl_langinfo_l` may not be used after this call, so both conversions have to
  // come first.
  freelocale(loc);
}

TAV::CStringT<char16_t> CountStringToThou3W(TAV::CStringT<char16_t> sNumber) {
  return Group(sNumber, ThouSepW(), g_sDecSep);
}

TAV::CStringT<char> CountStringToThou3A(TAV::CStringT<char> sNumber) {
  // The separators are kept in UTF-16 and converted on each call. One may take several bytes in
  // UTF-8, which is why `Group` inserts strings and not single characters.
  return Group(sNumber, GfUnicodeToUtf8(ThouSepW()), GfUnicodeToUtf8(g_sDecSep));
}

TAV::CStringT<char16_t> Count64ToStringThou3(long long nValue) {
  return CountStringToThou3W(TavInt64ToString(nValue));
}

TAV::CStringT<char16_t> Count32ToStringThou3(unsigned int nValue) {
  return CountStringToThou3W(TavULongToString(nValue));
}

TAV::CStringT<char> Count32ToStringThou3A(unsigned int nValue) {
  return CountStringToThou3A(TavULongToStringA(nValue));
}

TAV::CStringT<char16_t> CountFloatToStringThou3(float fValue) {
  TAV::CStringT<char16_t> s;
  // The text keeps two fraction digits for `Group`, which counts from the point: 1234.5 becomes
  // "1234.50", then "1,234.50" with the default separators.
  s.Format(u"%.2f", static_cast<double>(fValue));
  return CountStringToThou3W(s);
}

TAV::CStringT<char> CountFloatToStringThou3A(float fValue) {
  TAV::CStringT<char> s;
  s.Format("%.2f", static_cast<double>(fValue));
  return CountStringToThou3A(s);
}

TAV::CStringT<char> Count64ToStringThou3A(long long nValue) {
  // Fixed separators are passed in place of the globals, which keeps this text the same in every
  // locale.
  return Group(TavInt64ToStringA(nValue), TAV::CStringT<char>(","), TAV::CStringT<char>());
}

TAV::CStringT<char16_t> Count64ToStringKMG2(long long nBytes) {
  float fNumber = 0;
  // The signed value also serves as the magnitude, so a negative count always takes the first
  // branch: -2048 gives "-2,048.00" with the default separators.
  const char* pszUnit = PickUnit(nBytes, nBytes, true, fNumber);
  return CountFloatToStringThou3(fNumber) + GfUtf8ToUnicode(pszUnit);
}

TAV::CStringT<char16_t> Count64ToStringKMG10(long long nBytes) {
  float fNumber = 0;
  // This must be a statement of its own: it fills `fNumber`, and the operands of the "+" below
  // have no fixed order between them.
  const TAV::CStringT<char16_t> sUnit = KMG10(nBytes, fNumber);
  TAV::CStringT<char16_t> s = CountFloatToStringThou3(fNumber) + sUnit;
  // The number was formatted from the magnitude, so the sign is added last: -1500 gives "1.50 KB",
  // then "-1.50 KB".
  if (nBytes < 0) s.Insert(0, u'-');
  return s;
}

TAV::CStringT<char> Count64ToStringKMG10A(long long nBytes) {
  float fNumber = 0;
  const TAV::CStringT<char> sUnit = GfUnicodeToUtf8(KMG10(nBytes, fNumber));
  TAV::CStringT<char> s = CountFloatToStringThou3A(fNumber) + sUnit;
  if (nBytes < 0) s.Insert(0, '-');
  return s;
}

TAV::CStringT<char16_t> QzFormatByteSize(long long nBytes) { return Count64ToStringKMG10(nBytes); }

TAV::CStringT<char16_t> Count64ToStringKM(long long nCount) { return ShortForm(nCount); }
TAV::CStringT<char16_t> Count32ToStringKM(unsigned int nCount) { return ShortForm(nCount); }

// Not the inverse of `Count64ToStringKM`, which divides by 1000 and groups its digits: 10,000 is
// shown as "10K", but "10K" parses to 10,240.
long long StringKMtoCount64(const TAV::CStringT<char>& sText) {
  long long nValue = 0;
  const int nLen = sText.GetLength();
  for (int i = 0; i < nLen; ++i) {
    const char ch = sText[i];
    if (ch >= '0' && ch <= '9') {
      // Both steps are checked, since the multiplication can fit and the added digit still
      // overflow.
      if (__builtin_mul_overflow(nValue, 10LL, &nValue) ||
          __builtin_add_overflow(nValue, static_cast<long long>(ch - '0'), &nValue)) {
        return kTavKMFailure;
      }
      continue;
    }
    const bool bLast = i == nLen - 1;
    long long nFactor = 0;
    if (bLast && (ch == 'K' || ch == 'k')) nFactor = 1024;
    if (bLast && (ch == 'M' || ch == 'm')) nFactor = 1048576;
    // A factor of 0 marks a character that is no unit, or a unit before the end. "12k" reaches
    // this with 12 and gives 12 * 1024 = 12288; a lone "K" gives 0.
    if (nFactor == 0 || __builtin_mul_overflow(nValue, nFactor, &nValue)) return kTavKMFailure;
  }
  // The largest value is the failure mark itself.
  return nValue;
}

// The outputs count only when true is returned; a failed parse can leave the failure mark in one
// of them. An empty side is 0, so ",5M" gives 0 and 5242880. The two values are not compared with
// each other.
bool StringToCountRange64(const TAV::CStringT<char>& sText, long long& nFirst, long long& nSecond,
                          TAV::CStringT<char>& sErr) {
  const int iComma = sText.Find(',');
  if (iComma < 0) {
    sErr = "no comma in size range: " + sText;
    return false;
  }
  const TAV::CStringT<char> sFirst = sText.Left(iComma);
  const TAV::CStringT<char> sSecond = sText.Mid(iComma + 1);
  // Tested before parsing, so an extra comma gets its own message and not the one for a bad second
  // size.
  if (sSecond.Find(',') >= 0) {
    sErr = "more than one comma in size range: " + sText;
    return false;
  }
  nFirst = StringKMtoCount64(sFirst);
  if (nFirst == kTavKMFailure) {
    sErr = "first size bad in range: " + sFirst;
    return false;
  }
  nSecond = StringKMtoCount64(sSecond);
  if (nSecond == kTavKMFailure) {
    sErr = "second size bad in range: " + sSecond;
    return false;
  }
  return true;
}

TAV::CStringT<char16_t> TavIntToString(int nValue) {
  // The longest signed 64-bit decimal text has 20 characters with its sign, so 31 leaves room for
  // the terminating NUL. The size passed on counts characters, not bytes, so `sizeof` would be
  // wrong for the UTF-16 buffers.
  char16_t szBuf[31];
  return TAV::CStringT<char16_t>(tav_itow(nValue, szBuf, 31, 10));
}

TAV::CStringT<char16_t> TavLongToString(long nValue) {
  char16_t szBuf[31];
  return TAV::CStringT<char16_t>(tav_ltow(nValue, szBuf, 31, 10));
}

TAV::CStringT<char> TavLongToStringA(long nValue) {
  char szBuf[31];
  return TAV::CStringT<char>(tav_ltoa(nValue, szBuf, 31, 10));
}

TAV::CStringT<char16_t> TavInt64ToString(long long nValue) {
  char16_t szBuf[31];
  return TAV::CStringT<char16_t>(tav_i64tow(nValue, szBuf, 31, 10));
}

TAV::CStringT<char> TavInt64ToStringA(long long nValue) {
  char szBuf[31];
  return TAV::CStringT<char>(tav_i64toa(nValue, szBuf, sizeof szBuf, 10));
}

TAV::CStringT<char16_t> TavULongToString(unsigned int nValue) {
  TAV::CStringT<char16_t> s;
  // The cast makes the argument match "%lu", whatever the width of long on the platform.
  s.Format(u"%lu", static_cast<unsigned long>(nValue));
  return s;
}

TAV::CStringT<char> TavULongToStringA(unsigned int nValue) {
  TAV::CStringT<char> s;
  s.Format("%lu", static_cast<unsigned long>(nValue));
  return s;
}

TAV::CStringT<char16_t> TavUInt64ToString(unsigned long long nValue) {
  TAV::CStringT<char16_t> s;
  s.Format(u"%llu", nValue);
  return s;
}

TAV::CStringT<char> TavUInt64ToStringA(unsigned long long nValue) {
  TAV::CStringT<char> s;
  s.Format("%llu", nValue);
  return s;
}

TAV::CStringT<char> TavUInt64ToHexA(unsigned long long nValue) {
  TAV::CStringT<char> s;
  // The prefix is literal because the "#" flag would leave it off for zero.
  s.Format("0x%llx", nValue);
  return s;
}

TAV::CStringT<char16_t> TavFloatToString(double dValue, unsigned int nMaxFraction) {
  TAV::CStringT<char16_t> s;
  // The "#" flag keeps the point and the trailing zeros, so a finite value has a fraction part to
  // work on below.
  s.Format(u"%#.16g", dValue);
  const int d = s.ReverseFind(u'.');
  if (d < 0) {
    if (s.FindOneOf(u"eE") < 0) s += u".0";
    return s;
  }
  int e = s.FindOneOf(u"eE", d + 1);
  if (e < 0) e = s.GetLength();
  // Only the digits between the point and the exponent are taken. 1e20 prints with its point at 1
  // and "e" at 17, so 15 zeros are cut out and "e+20" stays in place.
  TAV::CStringT<char16_t> sFraction = s.Mid(d + 1, e - d - 1);
  if (static_cast<unsigned int>(sFraction.GetLength()) > nMaxFraction) {
    // Digits are cut off, not rounded. The cast is in range because the limit is below the
    // fraction's length here.
    sFraction = sFraction.Left(static_cast<int>(nMaxFraction));
  }
  // Trimming after the cut also removes zeros the cut exposed: 0.1004 with a limit of 3 goes from
  // "100" to "1". A limit of 0 leaves nothing, which the next line turns into "0".
  sFraction.TrimRight(u'0');
  if (sFraction.IsEmpty()) sFraction = u"0";
  // The count is the length of the original fraction, not the shortened one, so no old digits
  // remain before the exponent.
  s.Replace(d + 1, e - d - 1, sFraction.GetRawString());
  return s;
}
