// tav-numconv.h: integers to text and back, and integers in byte fields.
//
// The system's own integer conversions, in 8-bit and UTF-16 text and
// independent of the platform's locale:
//  - integer to text into a caller's buffer (`tav_itoa` and friends);
//  - text to integer in the manner of strtol: leading white space, an
//    optional sign, radix 0 detecting "0x" (16) and a leading 0 (8), an end
//    out-parameter, and saturation with ERANGE on overflow (`tav_atoi`,
//    `tav_wcstol` and friends);
//  - integers in fixed byte fields, most significant byte first (`_BE`) or
//    least significant byte first (`_LE`), for the wire and file formats.
//
// Usage:
//   char16_t* pEnd;
//   long n = tav_wcstol(u"  0x1A;", &pEnd, 0);  // 26, *pEnd == ';'
//   unsigned char field[6];
//   tav_poke_num_BE(0x01020304u, field, 6);      // 00 00 01 02 03 04
//
// Nothing allocates. All functions are reentrant; the parsers write only
// `errno` of the calling thread besides their out-parameters.
#pragma once

#include <cstring>
#include <type_traits>

// ---------------------------------------------------------------------------
// Integer to text

// Writes `nValue` in radix `nRadix` (0 means 10; digits of value 10 and
// more are the letters a to z) into `pszDest`, a buffer of `nDestSize`
// units counting the terminator; a negative value gets a leading "-", and
// the most negative value of the type converts exactly. Returns `pszDest`.
// Failure: when the text with its terminator does not fit, or the radix is
// not 0 or 2 to 36, the destination receives the empty text; with a null
// destination or a size of 0 or less nothing is written. 31 units hold any
// 64-bit value in radix 10 with sign and terminator.
// Instantiated for `char` and `char16_t` with `int`, `unsigned int`,
// `long`, `unsigned long`, `long long` and `unsigned long long`.
template <typename TChar, typename TInt>
TChar* tav_inttostr(TInt nValue, TChar* pszDest, int nDestSize, int nRadix);

char* tav_itoa(int nValue, char* pszDest, int nDestSize, int nRadix);
char* tav_utoa(unsigned int nValue, char* pszDest, int nDestSize, int nRadix);
char* tav_ltoa(long nValue, char* pszDest, int nDestSize, int nRadix);
char* tav_i64toa(long long nValue, char* pszDest, int nDestSize, int nRadix);
char16_t* tav_itow(int nValue, char16_t* pszDest, int nDestSize, int nRadix);
char16_t* tav_ltow(long nValue, char16_t* pszDest, int nDestSize, int nRadix);
char16_t* tav_i64tow(long long nValue, char16_t* pszDest, int nDestSize, int nRadix);

// ---------------------------------------------------------------------------
// Text to integer
//
// The parsers read `psz` as follows:
//  1. A radix other than 0 or 2 to 36 sets errno to EINVAL and returns 0,
//     leaving `*ppEnd` alone.
//  2. Leading white space is skipped (`IsWCharSpace`; an 8-bit byte is
//     taken as signed, so in 8-bit text only 0x09 to 0x0D and 0x20 count).
//  3. A "-" makes the number negative; a "+" is skipped.
//  4. With radix 0 or 16, "0x" or "0X" is skipped and the radix becomes 16,
//     whether a hexadecimal digit follows or not. A radix still 0 becomes 8
//     when the next character is 0, else 10.
//  5. Digits 0-9, a-z and A-Z (0 to 35) below the radix are consumed.
//     Overflow saturates at the type's minimum or maximum and sets errno to
//     ERANGE; the remaining digits are still consumed.
// `*ppEnd` (when `ppEnd` is given) receives the position after the last
// digit, or `psz` itself when no digit was consumed (the result is 0 then).
// errno is left alone on success. A null `psz` reads as an empty text.
// The unsigned parsers saturate at the maximum, and a "-" negates the
// result modulo 2^bits when digits were consumed and nothing overflowed.
//
// Both templates are instantiated for `char` and `char16_t` text: the
// signed one for `int`, `long` and `long long`, the unsigned one for
// `unsigned int`, `unsigned long` and `unsigned long long`.
template <typename TInt, typename TChar>
TInt _parse_signed_num(const TChar* psz, std::type_identity_t<TChar>** ppEnd, int nRadix,
                       std::type_identity_t<TInt> nMin, std::type_identity_t<TInt> nMax);
template <typename TInt, typename TChar>
TInt _parse_unsigned_num(const TChar* psz, std::type_identity_t<TChar>** ppEnd, int nRadix,
                         std::type_identity_t<TInt> nMax);

int tav_atoi(const char* psz, char** ppEnd, int nRadix);
long tav_atol(const char* psz, char** ppEnd, int nRadix);
long long tav_atoi64(const char* psz, char** ppEnd, int nRadix);
unsigned int tav_atou(const char* psz, char** ppEnd, int nRadix);
unsigned long tav_atoul(const char* psz, char** ppEnd, int nRadix);
unsigned long long tav_atou64(const char* psz, char** ppEnd, int nRadix);
int tav_wcstoi(const char16_t* psz, char16_t** ppEnd, int nRadix);
long tav_wcstol(const char16_t* psz, char16_t** ppEnd, int nRadix);
long long tav_wcstoi64(const char16_t* psz, char16_t** ppEnd, int nRadix);
unsigned long tav_wcstoul(const char16_t* psz, char16_t** ppEnd, int nRadix);

// Radix 10, no end out-parameter.
int tav_atoi(const char* psz);
unsigned int tav_atou(const char* psz);
long long tav_atoi64(const char* psz);
int tav_wtoi(const char16_t* psz);
int _wtoi(const char16_t* psz);
long _wtol(const char16_t* psz);
long long _wtoi64(const char16_t* psz);
unsigned int _wtou(const char16_t* psz);
unsigned long _wtoul(const char16_t* psz);
unsigned long long _wtou64(const char16_t* psz);

// ---------------------------------------------------------------------------
// Integers in byte fields
//
// The fixed forms use a field exactly as long as the type. The sized forms
// take the field's length in bytes (0 or less: an empty field):
//  - `tav_poke_num_BE`: the value's low min(len, sizeof(T)) bytes go to the
//    end of the field, most significant first; the bytes before them are 0.
//  - `tav_peek_num_BE`: the last min(len, sizeof(T)) bytes of the field, most
//    significant first; earlier bytes are ignored; missing high bytes are 0.
//  - `tav_poke_num_LE`: the value's low min(len, sizeof(T)) bytes at the
//    start of the field, least significant first; the rest is 0.
//  - `tav_peek_num_LE`: the first min(len, sizeof(T)) bytes, least
//    significant first; missing high bytes are 0, further bytes ignored.
// Fields need no alignment. REQUIRES: the field holds that many bytes.

namespace tav_numconv_detail {

template <typename T>
using Bits = std::make_unsigned_t<T>;

// The low `nBytes` bytes of `nValue`, most significant first, at `pOut`.
template <typename T>
inline void PutBE(T nValue, unsigned char* pOut, int nBytes) {
  Bits<T> u = static_cast<Bits<T>>(nValue);
  for (int i = nBytes - 1; i >= 0; --i) {
    pOut[i] = static_cast<unsigned char>(u & 0xFF);
    u = static_cast<Bits<T>>(u >> 8);
  }
}

template <typename T>
inline void PutLE(T nValue, unsigned char* pOut, int nBytes) {
  Bits<T> u = static_cast<Bits<T>>(nValue);
  for (int i = 0; i < nBytes; ++i) {
    pOut[i] = static_cast<unsigned char>(u & 0xFF);
    u = static_cast<Bits<T>>(u >> 8);
  }
}

template <typename T>
inline T GetBE(const unsigned char* pIn, int nBytes) {
  Bits<T> u = 0;
  for (int i = 0; i < nBytes; ++i) u = static_cast<Bits<T>>((u << 8) | pIn[i]);
  return static_cast<T>(u);
}

template <typename T>
inline T GetLE(const unsigned char* pIn, int nBytes) {
  Bits<T> u = 0;
  for (int i = nBytes - 1; i >= 0; --i) u = static_cast<Bits<T>>((u << 8) | pIn[i]);
  return static_cast<T>(u);
}

// The number of bytes of a field of `nFieldLen` bytes that carry the value.
template <typename T>
constexpr int UsedBytes(int nFieldLen) {
  return nFieldLen <= 0 ? 0 : (nFieldLen < int(sizeof(T)) ? nFieldLen : int(sizeof(T)));
}

// The number of bytes in front of the value in a big-endian field.
template <typename T>
constexpr int LeadingBytes(int nFieldLen) {
  return nFieldLen <= 0 ? 0 : nFieldLen - UsedBytes<T>(nFieldLen);
}

}  // namespace tav_numconv_detail

template <typename T>
inline void tav_poke_num_BE(T nValue, void* pField) {
  static_assert(std::is_integral_v<T>);
  tav_numconv_detail::PutBE(nValue, static_cast<unsigned char*>(pField), int(sizeof(T)));
}

template <typename T>
inline void tav_poke_num_BE(T nValue, void* pField, int nFieldLen) {
  static_assert(std::is_integral_v<T>);
  const int nLead = tav_numconv_detail::LeadingBytes<T>(nFieldLen);
  unsigned char* p = static_cast<unsigned char*>(pField);
  if (nLead > 0) memset(p, 0, size_t(nLead));
  tav_numconv_detail::PutBE(nValue, p + nLead, tav_numconv_detail::UsedBytes<T>(nFieldLen));
}

template <typename T>
inline T tav_peek_num_BE(const void* pField) {
  static_assert(std::is_integral_v<T>);
  return tav_numconv_detail::GetBE<T>(static_cast<const unsigned char*>(pField), int(sizeof(T)));
}

template <typename T>
inline T tav_peek_num_BE(const void* pField, int nFieldLen) {
  static_assert(std::is_integral_v<T>);
  const unsigned char* p = static_cast<const unsigned char*>(pField);
  return tav_numconv_detail::GetBE<T>(p + tav_numconv_detail::LeadingBytes<T>(nFieldLen),
                                      tav_numconv_detail::UsedBytes<T>(nFieldLen));
}

template <typename T>
inline void tav_poke_num_LE(T nValue, void* pField) {
  static_assert(std::is_integral_v<T>);
  tav_numconv_detail::PutLE(nValue, static_cast<unsigned char*>(pField), int(sizeof(T)));
}

template <typename T>
inline void tav_poke_num_LE(T nValue, void* pField, int nFieldLen) {
  static_assert(std::is_integral_v<T>);
  const int nUsed = tav_numconv_detail::UsedBytes<T>(nFieldLen);
  unsigned char* p = static_cast<unsigned char*>(pField);
  tav_numconv_detail::PutLE(nValue, p, nUsed);
  if (nFieldLen > nUsed) memset(p + nUsed, 0, size_t(nFieldLen - nUsed));
}

template <typename T>
inline T tav_peek_num_LE(const void* pField) {
  static_assert(std::is_integral_v<T>);
  return tav_numconv_detail::GetLE<T>(static_cast<const unsigned char*>(pField), int(sizeof(T)));
}

template <typename T>
inline T tav_peek_num_LE(const void* pField, int nFieldLen) {
  static_assert(std::is_integral_v<T>);
  return tav_numconv_detail::GetLE<T>(static_cast<const unsigned char*>(pField),
                                      tav_numconv_detail::UsedBytes<T>(nFieldLen));
}
