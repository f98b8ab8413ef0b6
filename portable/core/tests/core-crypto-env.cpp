// The crypto layer's real services in the core's crypto hooks for the
// whole test run, as a program that links the crypto layer has them.
#include <gtest/gtest.h>

#include "portable/core/tav-core-crypto.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-random.h"

namespace {

bool RandomBytes(unsigned char* pBuf, int nCount, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return TavGenerateRandomBytes(pBuf, nCount, err, sErr);
}

bool Md5(const void* pData, unsigned int nLength, unsigned char* pDigest,
         TAV::CStringT<char>& sErr) {
  return QzMd5HashAsBin(pData, nLength, pDigest, sErr);
}

TAV::CStringT<char> Encode(const void* pData, int nCount, bool bUrlSafe) {
  return TavBase64EncodeBinary(pData, nCount, bUrlSafe);
}

bool Decode(const void* pText, int nLength, TAV::CStringT<char>& sOut) {
  return TavBase64DecodeBinary(pText, nLength, sOut);
}

class CCryptoHooksEnv : public ::testing::Environment {
 public:
  void SetUp() override { TavInstallCoreCryptoHooks({RandomBytes, Md5, Encode, Decode}); }
};

const auto* g_pEnv = ::testing::AddGlobalTestEnvironment(new CCryptoHooksEnv);

}  // namespace
