// tav-crypto-hooks.cpp: the services this layer offers the formats below it.
//
// The JSON reader decodes Base64 values but sits below the crypto folder;
// it declares a hook, installed here when the crypto library is linked.
#include "portable/crypto/tav-crypto-hooks.h"

#include "portable/crypto/tav-encode.h"
#include "portable/formats/tav-json-read.h"

namespace {

bool DecodeBase64(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sOut) {
  return TavBase64Decode8(sText, sOut);
}

const bool s_bInstalled = (TavCryptoInstallHooks(), true);

}  // namespace

void TavCryptoInstallHooks() {
  (void)s_bInstalled;
  TavJsonSetBase64Decoder(DecodeBase64);
}
