// tav-core-crypto.h: the cryptographic services the core asks of the
// crypto layer above it: strong random bytes, MD5 digests and Base64.
//
// The core may not include the crypto folder, so these are hooks, which
// the crypto layer installs (`TavInstallCoreCryptoHooks`) when it is
// linked. Until then: random bytes come from the kernel's generator
// (getrandom), and the digest and Base64 services are missing, so the
// callers that need them fail cleanly ("cannot compute hash", "cannot
// encode base64", a failed decode).
//
// Thread-safety: install the hooks once at start-up, before other threads
// run; the hooks themselves must be callable from any thread.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

struct CTavCoreCryptoHooks {
  // Fills `nCount` bytes with cryptographically strong random bytes: true;
  // false with the error kind and text.
  bool (*pfnRandomBytes)(unsigned char* pBuf, int nCount, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
  // The 16-byte MD5 digest of `nLength` bytes: true; false with the text.
  bool (*pfnMd5)(const void* pData, unsigned int nLength, unsigned char* pDigest,
                 TAV::CStringT<char>& sErr);
  // The Base64 text of the bytes without line breaks (standard alphabet
  // with padding unless `bUrlSafe`).
  TAV::CStringT<char> (*pfnBase64Encode)(const void* pData, int nCount, bool bUrlSafe);
  // Decodes Base64 text into raw bytes: true; false when it is not Base64.
  bool (*pfnBase64Decode)(const void* pText, int nLength, TAV::CStringT<char>& sOut);
};

// Replaces the hooks; a null member keeps the default for that service.
void TavInstallCoreCryptoHooks(const CTavCoreCryptoHooks& hooks);

// The services, through the hooks in force.
bool TavCoreRandomBytes(unsigned char* pBuf, int nCount, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
bool TavCoreMd5(const void* pData, unsigned int nLength, unsigned char* pDigest,
                TAV::CStringT<char>& sErr);
// "--cannot encode base64--" when no encoder is installed.
TAV::CStringT<char> TavCoreBase64Encode(const void* pData, int nCount, bool bUrlSafe);
// False, without calling the hook, for a text that is not strict Base64
// (the standard alphabet in groups of four, "=" only as final padding).
bool TavCoreBase64Decode(const void* pText, int nLength, TAV::CStringT<char>& sOut);
