// rsa-bench.cpp: RSA-2048 signatures (PKCS#1 v1.5 over SHA-256) through
// the system's PEM-text interface against plain OpenSSL on a key object
// made once, as `openssl speed rsa2048` measures it.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <string>

#include "portable/crypto/tav-rsa.h"

namespace {

using CStr = TAV::CStringT<char>;

struct CKeys {
  CStr sPriv, sPub, sSig;
  EVP_PKEY* pKey = nullptr;
  const std::string sData = std::string(36, 'd');
  CKeys() {
    TavTermErr err;
    CStr sErr;
    TavRSAGenerateKeyPair(2048, 0, sPriv, sPub, err, sErr);
    BIO* pBio = BIO_new_mem_buf(sPriv.GetRawString(), sPriv.GetLength());
    pKey = PEM_read_bio_PrivateKey(pBio, nullptr, nullptr, nullptr);
    BIO_free(pBio);
    TavRSASign(Data(), Size(), sPriv, enTavRSASignHash_SHA256, sSig, err, sErr);
  }
  const unsigned char* Data() const { return reinterpret_cast<const unsigned char*>(sData.data()); }
  unsigned Size() const { return static_cast<unsigned>(sData.size()); }
};

const CKeys& Keys() {
  static const CKeys keys;
  return keys;
}

// Plain OpenSSL: digest and sign with a key object made once.
bool OpenSslSign(const CKeys& k, unsigned char* pSig, size_t& nSig) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pCtx = nullptr;
  const bool bOk = EVP_DigestSignInit(ctx, &pCtx, EVP_sha256(), nullptr, k.pKey) == 1 &&
                   EVP_PKEY_CTX_set_rsa_padding(pCtx, RSA_PKCS1_PADDING) == 1 &&
                   EVP_DigestSign(ctx, pSig, &nSig, k.Data(), k.Size()) == 1;
  EVP_MD_CTX_free(ctx);
  return bOk;
}

void BM_RsaSign_tav(benchmark::State& state) {
  const CKeys& k = Keys();
  TavTermErr err;
  CStr sSig, sErr;
  for (auto _ : state) {
    if (!TavRSASign(k.Data(), k.Size(), k.sPriv, enTavRSASignHash_SHA256, sSig, err, sErr))
      state.SkipWithError("sign failed");
  }
}
void BM_RsaSign_std(benchmark::State& state) {
  const CKeys& k = Keys();
  unsigned char ab[512];
  for (auto _ : state) {
    size_t n = sizeof ab;
    if (!OpenSslSign(k, ab, n)) state.SkipWithError("sign failed");
  }
}
void BM_RsaVerify_tav(benchmark::State& state) {
  const CKeys& k = Keys();
  TavTermErr err;
  CStr sErr;
  for (auto _ : state) {
    bool bValid = false;
    if (!TavRSAVerify(k.Data(), k.Size(), enTavRSASignHash_SHA256, k.sSig, k.sPub, bValid, err,
                      sErr) ||
        !bValid) {
      state.SkipWithError("verify failed");
    }
  }
}
void BM_RsaVerify_std(benchmark::State& state) {
  const CKeys& k = Keys();
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pCtx = nullptr;
    const bool bOk =
        EVP_DigestVerifyInit(ctx, &pCtx, EVP_sha256(), nullptr, k.pKey) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(pCtx, RSA_PKCS1_PADDING) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(k.sSig.GetRawString()),
                         static_cast<size_t>(k.sSig.GetLength()), k.Data(), k.Size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!bOk) state.SkipWithError("verify failed");
  }
}
BENCHMARK(BM_RsaSign_tav)->Name("rsa2048 sign/tav")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaSign_std)->Name("rsa2048 sign/std")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaVerify_tav)->Name("rsa2048 verify/tav")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RsaVerify_std)->Name("rsa2048 verify/std")->Unit(benchmark::kMicrosecond);

}  // namespace
