// tav-crypto-hooks.cpp: the services this layer offers the formats below it.
//
// The JSON reader and writer decode and encode Base64 values, and the core's
// text helpers need random bytes, MD5 and Base64, but both sit below the
// crypto folder; they declare hooks, installed here when the crypto library
// is linked.
#include "portable/crypto/tav-crypto-hooks.h"

#include "portable/core/tav-core-crypto.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"
#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-write.h"

namespace {

bool DecodeBase64(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sOut) {
  return TavBase64Decode8(sText, sOut);
}

TAV::CStringT<char> EncodeBase64(const void* pData, int nCount, bool bUrlSafe) {
  return TavBase64EncodeBinary(pData, nCount, bUrlSafe);
}

bool RandomBytes(unsigned char* pBuf, int nCount, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return TavGenerateRandomBytes(pBuf, nCount, err, sErr);
}

bool Md5(const void* pData, unsigned int nLength, unsigned char* pDigest,
         TAV::CStringT<char>& sErr) {
  return QzMd5HashAsBin(pData, nLength, pDigest, sErr);
}

bool DecodeBase64Binary(const void* pText, int nLength, TAV::CStringT<char>& sOut) {
  return TavBase64DecodeBinary(pText, nLength, sOut);
}

const bool s_bInstalled = (TavCryptoInstallHooks(), true);

}  // namespace

void TavCryptoInstallHooks() {
  (void)s_bInstalled;
  TavJsonSetBase64Decoder(DecodeBase64);
  TavJsonSetBase64Encoder(EncodeBase64);
  TavInstallCoreCryptoHooks({RandomBytes, Md5, EncodeBase64, DecodeBase64Binary});
}
