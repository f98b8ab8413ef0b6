// tav-numconv.cpp: integer to text and the strtol-style parsers.
//
// Integer to text builds the digits from the right in a local area large
// enough for any 64-bit value in radix 2, so a destination that is too small
// is detected before anything is copied into it. A negative value is
// reduced through negative remainders, which lets the type's most negative
// value convert without first negating it (which would overflow).
//
// The parsers accumulate towards the limit of the sign they read (the
// minimum for "-", the maximum otherwise) and compare against a cut-off
// before every step, so the accumulator itself never overflows.
#include "portable/core/tav-numconv.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "portable/core/tav-cstr.h"
#include "portable/core/tav-ctype.h"

namespace {

// Any 64-bit value in radix 2: 64 digits, the sign and the terminator.
constexpr int kMaxTextUnits = 66;

template <typename TChar>
TChar DigitChar(int nDigit) {
  return static_cast<TChar>(nDigit < 10 ? '0' + nDigit : 'a' + (nDigit - 10));
}

// The value 0 to 35 of an ASCII digit or letter, -1 for anything else.
template <typename TChar>
int DigitValue(TChar ch) {
  const uint32_t u = static_cast<std::make_unsigned_t<TChar>>(ch);
  if (u >= '0' && u <= '9') return static_cast<int>(u - '0');
  if (u >= 'a' && u <= 'z') return static_cast<int>(u - 'a') + 10;
  if (u >= 'A' && u <= 'Z') return static_cast<int>(u - 'A') + 10;
  return -1;
}

// An 8-bit byte is widened as a signed value: bytes from 0x80 up land far
// above every white-space range, so 8-bit text skips ASCII spaces only.
bool IsSpaceUnit(char ch) {
  return IsWCharSpace(static_cast<char16_t>(static_cast<signed char>(ch)));
}
bool IsSpaceUnit(char16_t ch) { return IsWCharSpace(ch); }

constexpr bool IsValidRadix(int nRadix) { return nRadix == 0 || (nRadix >= 2 && nRadix <= 36); }

// Where the digits of a number begin, its sign and its effective radix.
template <typename TChar>
struct CNumberStart {
  const TChar* pDigits;
  bool bNegative;
  int nRadix;
};

template <typename TChar>
CNumberStart<TChar> ScanNumberStart(const TChar* psz, int nRadix) {
  const TChar* p = psz;
  while (IsSpaceUnit(*p)) ++p;
  bool bNegative = false;
  if (*p == '-') {
    bNegative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  if ((nRadix == 0 || nRadix == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    nRadix = 16;
  }
  if (nRadix == 0) nRadix = (*p == '0') ? 8 : 10;
  return {p, bNegative, nRadix};
}

// The end position: after the last digit, or the very start when no digit
// was consumed.
template <typename TChar>
void StoreEnd(TChar** ppEnd, const TChar* psz, const TChar* pDigits, const TChar* pAfter) {
  if (ppEnd != nullptr) *ppEnd = const_cast<TChar*>(pAfter == pDigits ? psz : pAfter);
}

}  // namespace

template <typename TChar, typename TInt>
TChar* tav_inttostr(TInt nValue, TChar* pszDest, int nDestSize, int nRadix) {
  if (pszDest == nullptr || nDestSize <= 0) return pszDest;
  if (nRadix == 0) nRadix = 10;
  if (nRadix < 2 || nRadix > 36) {
    pszDest[0] = 0;
    return pszDest;
  }
  TChar aText[kMaxTextUnits];
  TChar* p = aText + kMaxTextUnits - 1;
  *p = 0;
  const TInt nBase = static_cast<TInt>(nRadix);
  bool bNegative = false;
  if constexpr (std::is_signed_v<TInt>) bNegative = nValue < 0;
  if (bNegative) {
    do {
      *--p = DigitChar<TChar>(-static_cast<int>(nValue % nBase));
      nValue /= nBase;
    } while (nValue != 0);
    *--p = '-';
  } else {
    do {
      *--p = DigitChar<TChar>(static_cast<int>(nValue % nBase));
      nValue /= nBase;
    } while (nValue != 0);
  }
  if (aText + kMaxTextUnits - p > nDestSize) {
    pszDest[0] = 0;  // does not fit: an empty text rather than a cut number
    return pszDest;
  }
  return tav_strcpyt(pszDest, static_cast<const TChar*>(p));
}

template <typename TInt, typename TChar>
TInt _parse_signed_num(const TChar* psz, std::type_identity_t<TChar>** ppEnd, int nRadix,
                       std::type_identity_t<TInt> nMin, std::type_identity_t<TInt> nMax) {
  if (!IsValidRadix(nRadix)) {
    errno = EINVAL;
    return 0;
  }
  if (psz == nullptr) {
    StoreEnd(ppEnd, psz, psz, psz);
    return 0;
  }
  const CNumberStart<TChar> start = ScanNumberStart(psz, nRadix);
  const TInt nBase = static_cast<TInt>(start.nRadix);
  const TInt nLimit = start.bNegative ? nMin : nMax;
  const TInt nCut = nLimit / nBase;
  const int nCutDigit = std::abs(static_cast<int>(nLimit % nBase));
  TInt nAcc = 0;
  bool bOverflow = false;
  const TChar* p = start.pDigits;
  for (int d; (d = DigitValue(*p)) >= 0 && d < start.nRadix; ++p) {
    if (bOverflow) continue;
    const bool bBeyond = start.bNegative ? (nAcc < nCut || (nAcc == nCut && d > nCutDigit))
                                         : (nAcc > nCut || (nAcc == nCut && d > nCutDigit));
    if (bBeyond) {
      bOverflow = true;
      nAcc = nLimit;
      errno = ERANGE;
    } else {
      nAcc = start.bNegative ? nAcc * nBase - d : nAcc * nBase + d;
    }
  }
  StoreEnd(ppEnd, psz, start.pDigits, p);
  return nAcc;
}

template <typename TInt, typename TChar>
TInt _parse_unsigned_num(const TChar* psz, std::type_identity_t<TChar>** ppEnd, int nRadix,
                         std::type_identity_t<TInt> nMax) {
  if (!IsValidRadix(nRadix)) {
    errno = EINVAL;
    return 0;
  }
  if (psz == nullptr) {
    StoreEnd(ppEnd, psz, psz, psz);
    return 0;
  }
  const CNumberStart<TChar> start = ScanNumberStart(psz, nRadix);
  const TInt nBase = static_cast<TInt>(start.nRadix);
  const TInt nCut = nMax / nBase;
  const int nCutDigit = static_cast<int>(nMax % nBase);
  TInt nAcc = 0;
  bool bOverflow = false;
  const TChar* p = start.pDigits;
  for (int d; (d = DigitValue(*p)) >= 0 && d < start.nRadix; ++p) {
    if (bOverflow) continue;
    if (nAcc > nCut || (nAcc == nCut && d > nCutDigit)) {
      bOverflow = true;
      nAcc = nMax;
      errno = ERANGE;
    } else {
      nAcc = nAcc * nBase + static_cast<TInt>(d);
    }
  }
  // As in C, "-" on an unsigned number negates it modulo 2^bits.
  if (start.bNegative && p != start.pDigits && !bOverflow) nAcc = static_cast<TInt>(0 - nAcc);
  StoreEnd(ppEnd, psz, start.pDigits, p);
  return nAcc;
}

// ---------------------------------------------------------------------------
// Instances

#define TAV_INTTOSTR_INSTANCES(TChar)                                                  \
  template TChar* tav_inttostr<TChar, int>(int, TChar*, int, int);                     \
  template TChar* tav_inttostr<TChar, unsigned int>(unsigned int, TChar*, int, int);   \
  template TChar* tav_inttostr<TChar, long>(long, TChar*, int, int);                   \
  template TChar* tav_inttostr<TChar, unsigned long>(unsigned long, TChar*, int, int); \
  template TChar* tav_inttostr<TChar, long long>(long long, TChar*, int, int);         \
  template TChar* tav_inttostr<TChar, unsigned long long>(unsigned long long, TChar*, int, int)
TAV_INTTOSTR_INSTANCES(char);
TAV_INTTOSTR_INSTANCES(char16_t);
#undef TAV_INTTOSTR_INSTANCES

#define TAV_PARSE_INSTANCES(TChar)                                                              \
  template int _parse_signed_num<int, TChar>(const TChar*, TChar**, int, int, int);             \
  template long _parse_signed_num<long, TChar>(const TChar*, TChar**, int, long, long);         \
  template long long _parse_signed_num<long long, TChar>(const TChar*, TChar**, int, long long, \
                                                         long long);                            \
  template unsigned int _parse_unsigned_num<unsigned int, TChar>(const TChar*, TChar**, int,    \
                                                                 unsigned int);                 \
  template unsigned long _parse_unsigned_num<unsigned long, TChar>(const TChar*, TChar**, int,  \
                                                                   unsigned long);              \
  template unsigned long long _parse_unsigned_num<unsigned long long, TChar>(                   \
      const TChar*, TChar**, int, unsigned long long)
TAV_PARSE_INSTANCES(char);
TAV_PARSE_INSTANCES(char16_t);
#undef TAV_PARSE_INSTANCES

// ---------------------------------------------------------------------------
// Named forms

namespace {

template <typename TInt, typename TChar>
TInt ParseSigned(const TChar* psz, std::type_identity_t<TChar>** ppEnd, int nRadix) {
  return _parse_signed_num<TInt, TChar>(psz, ppEnd, nRadix, std::numeric_limits<TInt>::min(),
                                        std::numeric_limits<TInt>::max());
}

template <typename TInt, typename TChar>
TInt ParseUnsigned(const TChar* psz, std::type_identity_t<TChar>** ppEnd, int nRadix) {
  return _parse_unsigned_num<TInt, TChar>(psz, ppEnd, nRadix, std::numeric_limits<TInt>::max());
}

}  // namespace

char* tav_itoa(int nValue, char* pszDest, int nDestSize, int nRadix) {
  return tav_inttostr(nValue, pszDest, nDestSize, nRadix);
}
char* tav_utoa(unsigned int nValue, char* pszDest, int nDestSize, int nRadix) {
  return tav_inttostr(nValue, pszDest, nDestSize, nRadix);
}
char* tav_ltoa(long nValue, char* pszDest, int nDestSize, int nRadix) {
  return tav_inttostr(nValue, pszDest, nDestSize, nRadix);
}
char* tav_i64toa(long long nValue, char* pszDest, int nDestSize, int nRadix) {
  return tav_inttostr(nValue, pszDest, nDestSize, nRadix);
}
char16_t* tav_itow(int nValue, char16_t* pszDest, int nDestSize, int nRadix) {
  return tav_inttostr(nValue, pszDest, nDestSize, nRadix);
}
char16_t* tav_ltow(long nValue, char16_t* pszDest, int nDestSize, int nRadix) {
  return tav_inttostr(nValue, pszDest, nDestSize, nRadix);
}
char16_t* tav_i64tow(long long nValue, char16_t* pszDest, int nDestSize, int nRadix) {
  return tav_inttostr(nValue, pszDest, nDestSize, nRadix);
}

int tav_atoi(const char* psz, char** ppEnd, int nRadix) {
  return ParseSigned<int>(psz, ppEnd, nRadix);
}
long tav_atol(const char* psz, char** ppEnd, int nRadix) {
  return ParseSigned<long>(psz, ppEnd, nRadix);
}
long long tav_atoi64(const char* psz, char** ppEnd, int nRadix) {
  return ParseSigned<long long>(psz, ppEnd, nRadix);
}
unsigned int tav_atou(const char* psz, char** ppEnd, int nRadix) {
  return ParseUnsigned<unsigned int>(psz, ppEnd, nRadix);
}
unsigned long tav_atoul(const char* psz, char** ppEnd, int nRadix) {
  return ParseUnsigned<unsigned long>(psz, ppEnd, nRadix);
}
unsigned long long tav_atou64(const char* psz, char** ppEnd, int nRadix) {
  return ParseUnsigned<unsigned long long>(psz, ppEnd, nRadix);
}
int tav_wcstoi(const char16_t* psz, char16_t** ppEnd, int nRadix) {
  return ParseSigned<int>(psz, ppEnd, nRadix);
}
long tav_wcstol(const char16_t* psz, char16_t** ppEnd, int nRadix) {
  return ParseSigned<long>(psz, ppEnd, nRadix);
}
long long tav_wcstoi64(const char16_t* psz, char16_t** ppEnd, int nRadix) {
  return ParseSigned<long long>(psz, ppEnd, nRadix);
}
unsigned long tav_wcstoul(const char16_t* psz, char16_t** ppEnd, int nRadix) {
  return ParseUnsigned<unsigned long>(psz, ppEnd, nRadix);
}

int tav_atoi(const char* psz) { return tav_atoi(psz, nullptr, 10); }
unsigned int tav_atou(const char* psz) { return tav_atou(psz, nullptr, 10); }
long long tav_atoi64(const char* psz) { return tav_atoi64(psz, nullptr, 10); }
int tav_wtoi(const char16_t* psz) { return tav_wcstoi(psz, nullptr, 10); }
int _wtoi(const char16_t* psz) { return tav_wcstoi(psz, nullptr, 10); }
long _wtol(const char16_t* psz) { return tav_wcstol(psz, nullptr, 10); }
long long _wtoi64(const char16_t* psz) { return tav_wcstoi64(psz, nullptr, 10); }
unsigned int _wtou(const char16_t* psz) { return ParseUnsigned<unsigned int>(psz, nullptr, 10); }
unsigned long _wtoul(const char16_t* psz) { return tav_wcstoul(psz, nullptr, 10); }
unsigned long long _wtou64(const char16_t* psz) {
  return ParseUnsigned<unsigned long long>(psz, nullptr, 10);
}
