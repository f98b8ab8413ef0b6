// tav-cstr.h: the C-level text primitives beneath the string class.
//
// Zero-terminated string functions (length, copy, fill, ordinal comparison,
// prefix matching, search), the plain narrowing and widening of units, the
// checked block copies and the byte-wise logic on memory blocks. Each text
// operation is one template over the unit type, so the same code serves the
// 8-bit (UTF-8), 16-bit (UTF-16) and 32-bit (`int`, `wchar_t`) strings. Where
// a template has named wrappers its name ends in t (`tav_strncmpt`); the
// 8-bit wrapper begins with tav_str (`tav_strncmp`), the 16-bit one with
// tav_wcs (`tav_wcsncmp`), and each wrapper only forwards.
//
// Conventions of every function here:
//  - a string is an array of units ended by a unit of value 0; lengths and
//    counts are in units, never bytes;
//  - comparisons take units as unsigned values (the byte 0xC3 sorts after
//    'z'), and return a value below 0, 0 or above 0;
//  - nothing allocates, and apart from `memcpy_s`/`memmove_s` nothing reports
//    errors: the caller owns every buffer and guarantees its size. Only
//    `tav_strlen` and `tav_strnlen` accept a null string.
//
// Thread-safety: every function is reentrant; buffers are the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---------------------------------------------------------------------------
// Length

// The number of units before the terminator; 0 for a null pointer.
template <typename T>
inline unsigned long tav_strlen(const T* psz) {
  if (psz == nullptr) return 0;
  // The C library measures bytes a word or a vector at a time.
  if constexpr (sizeof(T) == 1) return __builtin_strlen(reinterpret_cast<const char*>(psz));
  const T* p = psz;
  while (*p != 0) ++p;
  return static_cast<unsigned long>(p - psz);
}

// The length of `psz`, but at most `nMax`; reads no unit at or beyond index
// `nMax`, so `psz` need not be terminated within that many units. 0 for null.
template <typename T>
inline unsigned long tav_strnlen(const T* psz, unsigned long nMax) {
  if (psz == nullptr) return 0;
  unsigned long n = 0;
  while (n < nMax && psz[n] != 0) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Copy and fill

// Copies the units of `pszSrc` and its terminator to `pszDst`, unbounded.
// REQUIRES: `pszDst` has room for tav_strlen(pszSrc) + 1 units; no overlap.
// Returns `pszDst`.
template <typename T>
inline T* tav_strcpyt(T* pszDst, const T* pszSrc) {
  T* p = pszDst;
  while ((*p++ = *pszSrc++) != 0) {
  }
  return pszDst;
}

// Copies unit by unit and stops after it has copied the terminator or after
// `nCount` units, whichever comes first. It neither pads the rest with zeros
// nor terminates `pszDst` when `nCount` units came first. Returns `pszDst`.
template <typename T>
inline T* tav_strncpy(T* pszDst, const T* pszSrc, unsigned long nCount) {
  for (unsigned long i = 0; i < nCount; ++i) {
    pszDst[i] = pszSrc[i];
    if (pszSrc[i] == 0) break;
  }
  return pszDst;
}

// Copies at most min(nDstSize - 1, nCount) units of `pszSrc` into `pszDst`
// (whose size `nDstSize` counts the terminator) and always leaves it
// terminated: a source terminator within that limit is copied and nothing
// else is written; otherwise a terminator follows the last copied unit.
// Truncation is silent. A size of 0 leaves no room even for the terminator:
// nothing is written then. Returns `pszDst`.
template <typename T>
inline T* tav_strncpyt_s(T* pszDst, unsigned long nDstSize, const T* pszSrc, unsigned long nCount) {
  if (nDstSize == 0) return pszDst;
  const unsigned long nLimit = nCount < nDstSize - 1 ? nCount : nDstSize - 1;
  unsigned long i = 0;
  for (; i < nLimit; ++i) {
    pszDst[i] = pszSrc[i];
    if (pszSrc[i] == 0) return pszDst;
  }
  pszDst[i] = 0;
  return pszDst;
}

// Stores `ch` into the first `nCount` units of `pszDst`; writes no
// terminator. Returns `pszDst`.
template <typename T>
inline T* tav_strset(T* pszDst, std::type_identity_t<T> ch, unsigned long nCount) {
  for (unsigned long i = 0; i < nCount; ++i) pszDst[i] = ch;
  return pszDst;
}

// ---------------------------------------------------------------------------
// Ordinal comparison

// The difference of two units taken as unsigned values: 0 to 255 for `char`,
// 0 to 65535 for `char16_t`. For 32-bit units it is the plain difference;
// when that does not fit an `int` (units far outside Unicode), the result is
// INT_MAX or INT_MIN with the difference's sign.
template <typename T>
constexpr int tav_cmpchr(T a, T b) {
  if constexpr (sizeof(T) < sizeof(int)) {
    using U = std::make_unsigned_t<T>;
    return static_cast<int>(static_cast<U>(a)) - static_cast<int>(static_cast<U>(b));
  } else {
    const long long d = static_cast<long long>(a) - static_cast<long long>(b);
    if (d > INT32_MAX) return INT32_MAX;
    if (d < INT32_MIN) return INT32_MIN;
    return static_cast<int>(d);
  }
}

// Walks both strings while their units are equal; returns `tav_cmpchr` of
// the first pair that differs, 0 when both end together. A string that is a
// leading part of the other compares lower.
template <typename T>
inline int tav_strcmpt(const T* psz1, const T* psz2) {
  while (*psz1 == *psz2 && *psz1 != 0) {
    ++psz1;
    ++psz2;
  }
  return tav_cmpchr(*psz1, *psz2);
}

// As `tav_strcmpt` over at most `nCount` units; stops after comparing equal
// terminators. 0 when `nCount` is 0.
template <typename T>
inline int tav_strncmpt(const T* psz1, const T* psz2, unsigned long nCount) {
  for (unsigned long i = 0; i < nCount; ++i) {
    if (psz1[i] != psz2[i]) return tav_cmpchr(psz1[i], psz2[i]);
    if (psz1[i] == 0) break;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Search. Each search has a const form and a form that keeps the caller's
// mutable pointer.

// The first unit of `psz` equal to `ch`, or null. Searching for 0 finds the
// terminator.
template <typename T>
inline const T* tav_strchr(const T* psz, std::type_identity_t<T> ch) {
  for (;; ++psz) {
    if (*psz == ch) return psz;
    if (*psz == 0) return nullptr;
  }
}
template <typename T>
inline T* tav_strchr(T* psz, std::type_identity_t<T> ch) {
  return const_cast<T*>(tav_strchr(static_cast<const T*>(psz), ch));
}

// The last unit of `psz` before the terminator equal to `ch`, or null.
// Searching for 0 gives null, unlike `tav_strchr`.
template <typename T>
inline const T* tav_strrchr(const T* psz, std::type_identity_t<T> ch) {
  const T* pFound = nullptr;
  for (; *psz != 0; ++psz) {
    if (*psz == ch) pFound = psz;
  }
  return pFound;
}
template <typename T>
inline T* tav_strrchr(T* psz, std::type_identity_t<T> ch) {
  return const_cast<T*>(tav_strrchr(static_cast<const T*>(psz), ch));
}

// The first occurrence of `pszNeedle` in `pszText`, or null; an empty needle
// gives `pszText` itself.
template <typename T>
inline const T* tav_strstr(const T* pszText, const T* pszNeedle) {
  const T chFirst = *pszNeedle;
  if (chFirst == 0) return pszText;
  const T* pszRest = pszNeedle + 1;
  const unsigned long nRest = tav_strlen(pszRest);
  for (; *pszText != 0; ++pszText) {
    if (*pszText == chFirst && tav_strncmpt(pszText + 1, pszRest, nRest) == 0) return pszText;
  }
  return nullptr;
}
template <typename T>
inline T* tav_strstr(T* pszText, const T* pszNeedle) {
  return const_cast<T*>(tav_strstr(static_cast<const T*>(pszText), pszNeedle));
}

// The first unit of `psz` that occurs in `pszSet` (terminators aside), or
// null.
template <typename T>
inline const T* tav_strpbrk(const T* psz, const T* pszSet) {
  for (; *psz != 0; ++psz) {
    for (const T* s = pszSet; *s != 0; ++s) {
      if (*s == *psz) return psz;
    }
  }
  return nullptr;
}
template <typename T>
inline T* tav_strpbrk(T* psz, const T* pszSet) {
  return const_cast<T*>(tav_strpbrk(static_cast<const T*>(psz), pszSet));
}

// The length of the leading run of units of `psz` that occur in `pszSet`.
template <typename T>
inline unsigned long tav_strspn(const T* psz, const T* pszSet) {
  unsigned long n = 0;
  for (; psz[n] != 0; ++n) {
    const T* s = pszSet;
    while (*s != 0 && *s != psz[n]) ++s;
    if (*s == 0) break;
  }
  return n;
}

// The length of the leading run of units of `psz` that do not occur in
// `pszSet`: the whole length when none does.
template <typename T>
inline unsigned long tav_strcspn(const T* psz, const T* pszSet) {
  unsigned long n = 0;
  for (; psz[n] != 0; ++n) {
    const T* s = pszSet;
    while (*s != 0 && *s != psz[n]) ++s;
    if (*s != 0) break;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Named wrappers (each forwards to its template instance)

char* tav_strcpy(char* pszDst, const char* pszSrc);
char* tav_strncpy_s(char* pszDst, unsigned long nDstSize, const char* pszSrc, unsigned long nCount);
char16_t* tav_wcsncpy_s(char16_t* pszDst, unsigned long nDstSize, const char16_t* pszSrc,
                        unsigned long nCount);

int tav_strncmp(const char* psz1, const char* psz2, unsigned long nCount);
int tav_wcscmp(const char16_t* psz1, const char16_t* psz2);
int tav_wcsncmp(const char16_t* psz1, const char16_t* psz2, unsigned long nCount);
// Ordinal comparison under other names: no collation and no word rules.
int tav_wcscoll(const char16_t* psz1, const char16_t* psz2);
int tav_wcswordcmp(const char16_t* psz1, const char16_t* psz2);

const char16_t* tav_wcschr(const char16_t* psz, char16_t ch);
char16_t* tav_wcschr(char16_t* psz, char16_t ch);
const char16_t* tav_wcsrchr(const char16_t* psz, char16_t ch);
char16_t* tav_wcsrchr(char16_t* psz, char16_t ch);
const char16_t* tav_wcsstr(const char16_t* pszText, const char16_t* pszNeedle);
char16_t* tav_wcsstr(char16_t* pszText, const char16_t* pszNeedle);
const char16_t* tav_wcspbrk(const char16_t* psz, const char16_t* pszSet);
char16_t* tav_wcspbrk(char16_t* psz, const char16_t* pszSet);
unsigned long tav_wcsspn(const char16_t* psz, const char16_t* pszSet);
unsigned long tav_wcscspn(const char16_t* psz, const char16_t* pszSet);

// ---------------------------------------------------------------------------
// Prefix matching (8-bit)

// Walks `pszPrefix` while each of its units equals the unit at the same
// place in `psz`, and returns where the walk stopped: at the prefix's
// terminator when the whole prefix begins `psz`, otherwise at the first
// prefix unit that differs (or that met the end of `psz`). So
// `*tav_str_left_cmp(s, p) == 0` tests "s starts with p", and the distance
// from `pszPrefix` is the length of the common part.
const char* tav_str_left_cmp(const char* psz, const char* pszPrefix);
// The same, walking at most `nCount` units of the prefix; when the count
// runs out first the result is `pszPrefix + nCount`.
const char* tav_str_left_cmpn(const char* psz, const char* pszPrefix, unsigned long nCount);

// ---------------------------------------------------------------------------
// Byte search (8-bit)

// The first occurrence of the `nPatLen` bytes at `pPat` in the `nLen` bytes
// at `pBlock`, zero bytes being ordinary bytes. An empty pattern gives
// `pBlock` (even for an empty block); null when the block is shorter than
// the pattern or nothing matches.
const char* tav_memstr(const char* pBlock, unsigned long nLen, const char* pPat,
                       unsigned long nPatLen);

// ---------------------------------------------------------------------------
// Narrowing and widening (no UTF or code-page conversion)

// Stores the low 8 bits of each of min(nSrc, nDst) units of `pSrc` as one
// byte into `pDst`; a negative `nSrc` means tav_strlen(pSrc). Writes no
// terminator. Returns the number of bytes stored (0 when either count is
// 0 or below).
int TavWCharToChar(const char16_t* pSrc, int nSrc, char* pDst, int nDst);
// Stores each of min(nSrc, nDst) bytes of `pSrc` (as 0 to 255) as one unit
// into `pDst`; a negative `nSrc` means tav_strlen(pSrc). Writes no
// terminator. Returns the number of units stored (0 when either count is 0
// or below).
int TavCharToWChar(const char* pSrc, int nSrc, char16_t* pDst, int nDst);

// ---------------------------------------------------------------------------
// Checked block copies and byte-wise logic

// Copies `nCount` bytes from `pSrc` to `pDst` (a block of `nDstSize` bytes).
// Returns 0 on success, and also for a count of 0 (nothing touched, even
// with null pointers). Failures: a null `pDst` returns EINVAL (22) and
// touches nothing; a null `pSrc` returns EINVAL and a `nDstSize` below
// `nCount` returns ERANGE (34), both after setting all `nDstSize` bytes of
// `pDst` to 0. REQUIRES: the blocks do not overlap.
int memcpy_s(void* pDst, size_t nDstSize, const void* pSrc, size_t nCount);
// As `memcpy_s`, but the blocks may overlap, and on failure the destination
// is left untouched: a null `pDst` or `pSrc` returns EINVAL, a `nDstSize`
// below `nCount` returns ERANGE.
int memmove_s(void* pDst, size_t nDstSize, const void* pSrc, size_t nCount);

// pOut[i] = pIn1[i] ^ pIn2[i] (resp. &, |) for i from 0 to nCount - 1, in that
// order, so `pOut` may be one of the inputs (but must not partly overlap).
void tav_memxor(void* pOut, const void* pIn1, const void* pIn2, size_t nCount);
void tav_memand(void* pOut, const void* pIn1, const void* pIn2, size_t nCount);
void tav_memor(void* pOut, const void* pIn1, const void* pIn2, size_t nCount);
// pOut[i] = pIn[i] ^ byValue for i from 0 to nCount - 1; `pOut` may be `pIn`.
void tav_memxor(void* pOut, const void* pIn, unsigned char byValue, size_t nCount);
