// tav-cstr.cpp: the named wrappers of the text templates, prefix matching,
// byte search, narrowing and widening, and the checked block copies.
//
// The templates themselves live in tav-cstr.h; what is here has one fixed
// unit type and gains nothing from being inline.
#include "portable/core/tav-cstr.h"

#include <cerrno>
#include <cstring>

char* tav_strcpy(char* pszDst, const char* pszSrc) { return tav_strcpyt(pszDst, pszSrc); }

char* tav_strncpy_s(char* pszDst, unsigned long nDstSize, const char* pszSrc,
                    unsigned long nCount) {
  return tav_strncpyt_s(pszDst, nDstSize, pszSrc, nCount);
}

char16_t* tav_wcsncpy_s(char16_t* pszDst, unsigned long nDstSize, const char16_t* pszSrc,
                        unsigned long nCount) {
  return tav_strncpyt_s(pszDst, nDstSize, pszSrc, nCount);
}

int tav_strncmp(const char* psz1, const char* psz2, unsigned long nCount) {
  return tav_strncmpt(psz1, psz2, nCount);
}

int tav_wcscmp(const char16_t* psz1, const char16_t* psz2) { return tav_strcmpt(psz1, psz2); }

int tav_wcsncmp(const char16_t* psz1, const char16_t* psz2, unsigned long nCount) {
  return tav_strncmpt(psz1, psz2, nCount);
}

int tav_wcscoll(const char16_t* psz1, const char16_t* psz2) { return tav_strcmpt(psz1, psz2); }

int tav_wcswordcmp(const char16_t* psz1, const char16_t* psz2) { return tav_strcmpt(psz1, psz2); }

const char16_t* tav_wcschr(const char16_t* psz, char16_t ch) { return tav_strchr(psz, ch); }
char16_t* tav_wcschr(char16_t* psz, char16_t ch) { return tav_strchr(psz, ch); }

const char16_t* tav_wcsrchr(const char16_t* psz, char16_t ch) { return tav_strrchr(psz, ch); }
char16_t* tav_wcsrchr(char16_t* psz, char16_t ch) { return tav_strrchr(psz, ch); }

const char16_t* tav_wcsstr(const char16_t* pszText, const char16_t* pszNeedle) {
  return tav_strstr(pszText, pszNeedle);
}
char16_t* tav_wcsstr(char16_t* pszText, const char16_t* pszNeedle) {
  return tav_strstr(pszText, pszNeedle);
}

const char16_t* tav_wcspbrk(const char16_t* psz, const char16_t* pszSet) {
  return tav_strpbrk(psz, pszSet);
}
char16_t* tav_wcspbrk(char16_t* psz, const char16_t* pszSet) { return tav_strpbrk(psz, pszSet); }

unsigned long tav_wcsspn(const char16_t* psz, const char16_t* pszSet) {
  return tav_strspn(psz, pszSet);
}

unsigned long tav_wcscspn(const char16_t* psz, const char16_t* pszSet) {
  return tav_strcspn(psz, pszSet);
}

// When `psz` ends first its terminator differs from the (non-zero) prefix
// unit there, so the walk needs no separate end test for the string.
const char* tav_str_left_cmp(const char* psz, const char* pszPrefix) {
  while (*pszPrefix != 0 && *pszPrefix == *psz) {
    ++pszPrefix;
    ++psz;
  }
  return pszPrefix;
}

const char* tav_str_left_cmpn(const char* psz, const char* pszPrefix, unsigned long nCount) {
  for (; nCount > 0 && *pszPrefix != 0 && *pszPrefix == *psz; --nCount) {
    ++pszPrefix;
    ++psz;
  }
  return pszPrefix;
}

const char* tav_memstr(const char* pBlock, unsigned long nLen, const char* pPat,
                       unsigned long nPatLen) {
  if (nPatLen == 0) return pBlock;
  if (nLen < nPatLen) return nullptr;
  const unsigned long nStarts = nLen - nPatLen + 1;
  for (unsigned long i = 0; i < nStarts; ++i) {
    if (pBlock[i] == pPat[0] && std::memcmp(pBlock + i + 1, pPat + 1, nPatLen - 1) == 0) {
      return pBlock + i;
    }
  }
  return nullptr;
}

namespace {

// The number of units both counts allow; a negative source count means the
// source runs to its terminator. Negative results mean nothing to copy.
template <typename T>
int NarrowWidenCount(const T* pSrc, int nSrc, int nDst) {
  const long long nSrcLen = nSrc < 0 ? static_cast<long long>(tav_strlen(pSrc)) : nSrc;
  const long long n = nSrcLen < nDst ? nSrcLen : nDst;
  return n > 0 ? static_cast<int>(n) : 0;
}

}  // namespace

int TavWCharToChar(const char16_t* pSrc, int nSrc, char* pDst, int nDst) {
  const int n = NarrowWidenCount(pSrc, nSrc, nDst);
  for (int i = 0; i < n; ++i) pDst[i] = static_cast<char>(pSrc[i] & 0xFF);
  return n;
}

int TavCharToWChar(const char* pSrc, int nSrc, char16_t* pDst, int nDst) {
  const int n = NarrowWidenCount(pSrc, nSrc, nDst);
  for (int i = 0; i < n; ++i) pDst[i] = static_cast<unsigned char>(pSrc[i]);
  return n;
}

int memcpy_s(void* pDst, size_t nDstSize, const void* pSrc, size_t nCount) {
  if (nCount == 0) return 0;
  if (pDst == nullptr) return EINVAL;
  // A failed copy clears the whole destination so that no half-copied or
  // stale data is mistaken for the result.
  if (pSrc == nullptr) {
    std::memset(pDst, 0, nDstSize);
    return EINVAL;
  }
  if (nDstSize < nCount) {
    std::memset(pDst, 0, nDstSize);
    return ERANGE;
  }
  std::memcpy(pDst, pSrc, nCount);
  return 0;
}

int memmove_s(void* pDst, size_t nDstSize, const void* pSrc, size_t nCount) {
  if (nCount == 0) return 0;
  if (pDst == nullptr || pSrc == nullptr) return EINVAL;
  if (nDstSize < nCount) return ERANGE;
  std::memmove(pDst, pSrc, nCount);
  return 0;
}

namespace {

// The byte loops run from the first byte to the last so that the output may
// be one of the inputs.
template <typename Op>
void CombineBytes(void* pOut, const void* pIn1, const void* pIn2, size_t nCount, Op op) {
  auto* pO = static_cast<unsigned char*>(pOut);
  const auto* p1 = static_cast<const unsigned char*>(pIn1);
  const auto* p2 = static_cast<const unsigned char*>(pIn2);
  for (size_t i = 0; i < nCount; ++i) pO[i] = static_cast<unsigned char>(op(p1[i], p2[i]));
}

}  // namespace

void tav_memxor(void* pOut, const void* pIn1, const void* pIn2, size_t nCount) {
  CombineBytes(pOut, pIn1, pIn2, nCount, [](unsigned a, unsigned b) { return a ^ b; });
}

void tav_memand(void* pOut, const void* pIn1, const void* pIn2, size_t nCount) {
  CombineBytes(pOut, pIn1, pIn2, nCount, [](unsigned a, unsigned b) { return a & b; });
}

void tav_memor(void* pOut, const void* pIn1, const void* pIn2, size_t nCount) {
  CombineBytes(pOut, pIn1, pIn2, nCount, [](unsigned a, unsigned b) { return a | b; });
}

void tav_memxor(void* pOut, const void* pIn, unsigned char byValue, size_t nCount) {
  auto* pO = static_cast<unsigned char*>(pOut);
  const auto* pI = static_cast<const unsigned char*>(pIn);
  for (size_t i = 0; i < nCount; ++i) pO[i] = static_cast<unsigned char>(pI[i] ^ byValue);
}
