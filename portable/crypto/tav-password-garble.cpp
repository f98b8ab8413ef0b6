// tav-password-garble.cpp: the bit-scramble garbling of passwords and the
// RC4 functions.
//
// The garbled form is the password's UTF-8 bytes, each scrambled by a
// fixed bit permutation that is its own inverse, carried as a UTF-16 text
// through code page 1252 (`CA2CT` / `CT2CA`: bytes 0x80 to 0x9F by the
// code page's table, every other byte as the character of the same value).
#include "portable/crypto/tav-password.h"

#include <openssl/crypto.h>
#include <openssl/rc4.h>

#include <cstdint>
#include <cstring>

#include "portable/core/tav-codepage.h"
#include "portable/core/tav-garble.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-password-internal.h"

namespace {

// RC4 over `nCount` bytes in place under `nKey` key bytes. OpenSSL 3 serves
// RC4 through EVP only from its legacy provider, whose loading would change
// every other fetch of the process; the low-level functions need none.
void Rc4InPlace(const unsigned char* pKey, int nKey, unsigned char* pData, size_t nCount) {
  if (nCount == 0) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  RC4_KEY key;
  RC4_set_key(&key, nKey, pKey);
  RC4(&key, nCount, pData, pData);
#pragma GCC diagnostic pop
  OPENSSL_cleanse(&key, sizeof key);
}

// RC4 keyed with the MD5 digest of `nBytes` password bytes.
bool Rc4WithPasswordBytes(void* pData, unsigned int nCount, const unsigned char* pPwd,
                          unsigned int nBytes, TAV::CStringT<char>& sErr) {
  if (pData == nullptr && nCount != 0) {
    sErr = "null buffer";
    return false;
  }
  unsigned char digest[16];
  if (!QzMd5HashAsBin(pPwd, nBytes, digest, sErr)) return false;
  Rc4InPlace(digest, sizeof digest, static_cast<unsigned char*>(pData), nCount);
  OPENSSL_cleanse(digest, sizeof digest);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Garbling

TAV::CStringT<char16_t> QzGarblePwd(const TAV::CStringT<char16_t>& sPassword) {
  TAV::CStringT<char> sBytes = GfUnicodeToUtf8(sPassword);
  GfSimpleGarbleA(sBytes);
  TAV::CStringT<char16_t> sGarbled = CA2CT(sBytes, 1252);
  TavCleanseString(sBytes);
  return sGarbled;
}

bool QzUnGarblePwd(const TAV::CStringT<char16_t>& sGarbled, TAV::CStringT<char16_t>& sPassword,
                   TavTermErr& err, TAV::CStringT<char>& sErr) {
  TAV::CStringT<char> sBytes = CT2CA(sGarbled, 1252);
  const int n = sBytes.GetLength();
  GfSimpleGarbleA(sBytes);
  TAV::CStringT<char> sConvErr;
  bool bOk = GfUtf8ToUnicode(sBytes.GetRawString(), n, sPassword, sConvErr);
  TavCleanseString(sBytes);
  if (!bOk) {
    // The converter quotes the whole input after " in string": the password.
    int nCut = sConvErr.Find(" in string");
    TAV::CStringT<char> sFault = nCut >= 0 ? sConvErr.Left(nCut) : sConvErr;
    TavCleanseString(sConvErr);
    err = TavTErr_Failure;
    sErr = "cannot decrypt password: " + sFault;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// RC4

bool QzEncryptDecryptRC4(void* pData, unsigned int& nCount, const char16_t* pszPassword,
                         TAV::CStringT<char>& sErr) {
  // The code units as they lie in memory on every machine the system runs
  // on: low byte first.
  TAV::CTavArray<unsigned char> arrPwd;
  for (const char16_t* p = pszPassword; p != nullptr && *p != 0; ++p) {
    arrPwd.Add(static_cast<unsigned char>(*p & 0xFF));
    arrPwd.Add(static_cast<unsigned char>(*p >> 8));
  }
  bool bOk = Rc4WithPasswordBytes(pData, nCount, arrPwd.GetData(),
                                  static_cast<unsigned int>(arrPwd.GetCount()), sErr);
  if (arrPwd.GetCount() > 0) OPENSSL_cleanse(arrPwd.GetData(), arrPwd.GetCount());
  return bOk;
}

bool QzEncryptDecryptRC4A(void* pData, unsigned int& nCount, const char* pszPassword,
                          TAV::CStringT<char>& sErr) {
  const char* pPwd = pszPassword != nullptr ? pszPassword : "";
  return Rc4WithPasswordBytes(pData, nCount, reinterpret_cast<const unsigned char*>(pPwd),
                              static_cast<unsigned int>(strlen(pPwd)), sErr);
}

bool QzEncryptDecryptRC4(const TAV::CTavArray<unsigned char>& arrKey,
                         TAV::CTavArray<unsigned char>& arrData, TAV::CStringT<char>& sErr) {
  if (arrKey.GetCount() < 16) {
    sErr.Format("key buffer too small: %d < 16", arrKey.GetSize());
    return false;
  }
  Rc4InPlace(arrKey.GetData(), arrKey.GetSize(), arrData.GetData(), arrData.GetCount());
  return true;
}
