// tav-digest.cpp: MD5 digests over OpenSSL's EVP interface.
#include "portable/crypto/tav-digest.h"

#include <openssl/evp.h>

#include "portable/core/tav-string-util.h"

TAV::CStringT<char> QzMd5HashAsHexStr2(const void* pData, unsigned int nLength) {
  if (pData == nullptr && nLength != 0) return TAV::CStringT<char>();
  // EVP_Digest reads nothing for a count of 0, but give it a valid pointer
  // all the same rather than rely on that.
  static const unsigned char kEmpty = 0;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int nDigest = 0;
  if (EVP_Digest(pData != nullptr ? pData : &kEmpty, nLength, digest, &nDigest, EVP_md5(),
                 nullptr) != 1 ||
      nDigest != 16) {
    return TAV::CStringT<char>();
  }
  return TavByteArrayToHexStrA(digest, static_cast<int>(nDigest), true);
}

TAV::CStringT<char> QzMd5HashAsHexStr(const TAV::CStringT<char>& str) {
  return QzMd5HashAsHexStr2(str.GetRawString(), static_cast<unsigned int>(str.GetLength()));
}
