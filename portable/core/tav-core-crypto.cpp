// tav-core-crypto.cpp: the cryptographic hooks of the core and their
// defaults.
#include "portable/core/tav-core-crypto.h"

#include <sys/random.h>

#include <cerrno>

#include "portable/core/tav-string-util.h"

namespace {

// The kernel's generator, read until the buffer is full.
bool KernelRandomBytes(unsigned char* pBuf, int nCount, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  int nDone = 0;
  while (nDone < nCount) {
    const ssize_t n = getrandom(pBuf + nDone, static_cast<size_t>(nCount - nDone), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      sErr = "getrandom: " + GetSysErr(static_cast<unsigned int>(errno), err);
      return false;
    }
    nDone += static_cast<int>(n);
  }
  return true;
}

bool NoMd5(const void*, unsigned int, unsigned char*, TAV::CStringT<char>& sErr) {
  sErr = "cannot compute hash";
  return false;
}

TAV::CStringT<char> NoBase64Encode(const void*, int, bool) {
  return TAV::CStringT<char>("--cannot encode base64--");
}

bool NoBase64Decode(const void*, int, TAV::CStringT<char>&) { return false; }

// A strict Base64 text: the standard alphabet in groups of four, "=" only
// as the padding at its end.
bool IsBase64Text(const char* p, int n) {
  if (p == nullptr || n <= 0 || n % 4 != 0) return false;
  for (int i = 0; i < n; ++i) {
    const char ch = p[i];
    const bool bAlpha = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                        (ch >= '0' && ch <= '9') || ch == '+' || ch == '/';
    if (bAlpha) continue;
    if (ch != '=' || i < n - 2 || (i == n - 2 && p[n - 1] != '=')) return false;
  }
  return true;
}

CTavCoreCryptoHooks g_hooks = {KernelRandomBytes, NoMd5, NoBase64Encode, NoBase64Decode};

}  // namespace

void TavInstallCoreCryptoHooks(const CTavCoreCryptoHooks& hooks) {
  if (hooks.pfnRandomBytes != nullptr) g_hooks.pfnRandomBytes = hooks.pfnRandomBytes;
  if (hooks.pfnMd5 != nullptr) g_hooks.pfnMd5 = hooks.pfnMd5;
  if (hooks.pfnBase64Encode != nullptr) g_hooks.pfnBase64Encode = hooks.pfnBase64Encode;
  if (hooks.pfnBase64Decode != nullptr) g_hooks.pfnBase64Decode = hooks.pfnBase64Decode;
}

bool TavCoreRandomBytes(unsigned char* pBuf, int nCount, TavTermErr& err,
                        TAV::CStringT<char>& sErr) {
  if (nCount <= 0) return true;
  return g_hooks.pfnRandomBytes(pBuf, nCount, err, sErr);
}

bool TavCoreMd5(const void* pData, unsigned int nLength, unsigned char* pDigest,
                TAV::CStringT<char>& sErr) {
  return g_hooks.pfnMd5(pData, nLength, pDigest, sErr);
}

TAV::CStringT<char> TavCoreBase64Encode(const void* pData, int nCount, bool bUrlSafe) {
  return g_hooks.pfnBase64Encode(pData, nCount, bUrlSafe);
}

bool TavCoreBase64Decode(const void* pText, int nLength, TAV::CStringT<char>& sOut) {
  if (!IsBase64Text(static_cast<const char*>(pText), nLength)) return false;
  return g_hooks.pfnBase64Decode(pText, nLength, sOut);
}
