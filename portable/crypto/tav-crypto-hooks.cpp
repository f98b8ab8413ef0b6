// tav-crypto-hooks.cpp: the services this layer offers the formats below it.
//
// The JSON reader and writer decode and encode Base64 values but sit below
// the crypto folder; they declare hooks, installed here when the crypto
// library is linked.
#include "portable/crypto/tav-crypto-hooks.h"

#include "portable/crypto/tav-encode.h"
#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-write.h"

namespace {

bool DecodeBase64(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sOut) {
  return TavBase64Decode8(sText, sOut);
}

TAV::CStringT<char> EncodeBase64(const void* pData, int nCount, bool bUrlSafe) {
  return TavBase64EncodeBinary(pData, nCount, bUrlSafe);
}

const bool s_bInstalled = (TavCryptoInstallHooks(), true);

}  // namespace

void TavCryptoInstallHooks() {
  (void)s_bInstalled;
  TavJsonSetBase64Decoder(DecodeBase64);
  TavJsonSetBase64Encoder(EncodeBase64);
}
