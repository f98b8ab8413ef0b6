// rfb-ard-auth.cpp: the Diffie-Hellman exchange and the encrypted
// credentials of Apple Remote Desktop authentication.
#include "rfb/rfb-ard-auth.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "portable/crypto/tav-random.h"

using CStr = TAV::CStringT<char>;

namespace {

struct BnFree {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct BnCtxFree {
  void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Reads `n` bytes; a stream that ends first gives `pszShort`.
bool ReadPart(TAV_VNC::RfbInputGate* in, uint8_t* p, size_t n, const char* pszShort, CStr& sReason) {
  TavTermErr err;
  CStr sErr;
  if (in->readFully(p, n, err, sErr)) return true;
  sReason = pszShort;
  return false;
}

// The exchange up to the encrypted block; false with the reason.
bool Exchange(TAV_VNC::RfbInputGate* in, TavVncAuthCore* core, uint8_t crypted[128],
              std::vector<uint8_t>& pubB, TavTermErr& err, CStr& sErr, CStr& sReason) {
  uint8_t g[2];
  if (!ReadPart(in, g, 2, "g is too short", sReason)) return false;
  uint16_t nKey;
  if (!in->readUInt16(nKey, err, sErr)) return false;
  if (nKey < 128) return sReason = "key is too short", false;
  if (nKey > 1024) return sReason = "key is too long", false;
  std::vector<uint8_t> p(nKey), A(nKey);
  if (!ReadPart(in, p.data(), nKey, "p is too short", sReason)) return false;
  if (!ReadPart(in, A.data(), nKey, "A is too short", sReason)) return false;
  Bn bg(BN_bin2bn(g, 2, nullptr)), bp(BN_bin2bn(p.data(), nKey, nullptr)),
      bA(BN_bin2bn(A.data(), nKey, nullptr)), bb(BN_new()), bK(BN_new()), bB(BN_new());
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  if (!ctx) return sReason = "null BN ctx", false;
  if (!bg || !bp || !bA || !bb || !bK || !bB || !BN_rand(bb.get(), nKey * 8, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) ||
      !BN_mod_exp(bK.get(), bA.get(), bb.get(), bp.get(), ctx.get()) ||
      !BN_mod_exp(bB.get(), bg.get(), bb.get(), bp.get(), ctx.get()))
    return sReason = "null BN ctx", false;
  std::vector<uint8_t> K(nKey);
  pubB.assign(nKey, 0);
  BN_bn2binpad(bK.get(), K.data(), nKey);
  BN_bn2binpad(bB.get(), pubB.data(), nKey);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!md) return sReason = "null MD ctx", false;
  if (EVP_MD_size(EVP_md5()) < 1) return sReason = "zero digest size", false;
  uint8_t key[EVP_MAX_MD_SIZE];
  unsigned nDigest = 0;
  const bool bDigest = EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) == 1 &&
                       EVP_DigestUpdate(md.get(), K.data(), K.size()) == 1 &&
                       EVP_DigestFinal_ex(md.get(), key, &nDigest) == 1;
  OPENSSL_cleanse(K.data(), K.size());
  if (!bDigest) return sReason = "zero digest size", false;
  uint8_t block[128];
  TavTermErr rerr;
  CStr sRand;
  if (!TavGenerateRandomBytes(block, sizeof block, rerr, sRand)) return sReason = sRand, false;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> cipher(EVP_CIPHER_CTX_new());
  if (!cipher) return sReason = "null cipher ctx", false;
  EVP_EncryptInit_ex(cipher.get(), EVP_aes_128_ecb(), nullptr, key, nullptr);
  EVP_CIPHER_CTX_set_padding(cipher.get(), 0);
  OPENSSL_cleanse(key, sizeof key);
  CStr sUser, sPassword;
  core->getCredentials(sUser, sPassword);
  bool ok = true;
  if (sUser.GetLength() >= 64) ok = (sReason = "username is too long", false);
  else if (sPassword.GetLength() >= 64) ok = (sReason = "password is too long", false);
  if (ok) {
    memcpy(block, static_cast<const char*>(sUser), size_t(sUser.GetLength()) + 1);
    memcpy(block + 64, static_cast<const char*>(sPassword), size_t(sPassword.GetLength()) + 1);
    int nOut = 0;
    if (EVP_EncryptUpdate(cipher.get(), crypted, &nOut, block, 128) != 1 || nOut != 128)
      ok = (sReason = "output string", false);
  }
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(sPassword.GetBuffer(), size_t(sPassword.GetLength()));
  return ok;
}

}  // namespace

bool TavVncAppleRemoteDesktopAuthHandler::authenticate(TAV_VNC::RfbInputGate* in,
                                                       TAV_VNC::RfbOutputGate* out, TavTermErr& err,
                                                       CStr& sErr) {
  uint8_t crypted[128];
  std::vector<uint8_t> pubB;
  CStr sReason;
  err = TavTErr_None;
  if (!Exchange(in, m_core, crypted, pubB, err, sErr, sReason)) {
    if (sReason.IsEmpty()) return false;  // the key-length read failed: its own error
    err = TavTErr_Refused;
    sErr = "ARD: " + sReason;
    return false;
  }
  return out->writeFully(crypted, 128, err, sErr) && out->writeFully(pubB.data(), pubB.size(), err, sErr) &&
         out->flush(err, sErr);
}

void TavVncAppleRemoteDesktopAuthHandler::registerCapability(CapabilitiesManager* m) {
  m->addAuthHandler(this, 30, "TavVNC", "Apple Remote Desktop", TAV_VNC::StringStorage());
}
