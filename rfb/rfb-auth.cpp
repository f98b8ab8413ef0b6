// rfb-auth.cpp: DES through OpenSSL's legacy provider and VNC
// Authentication.
#include "rfb/rfb-auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>
#include <algorithm>

namespace {
// Single DES lives in OpenSSL's legacy provider; it is loaded once into a
// library context of our own, so the default context stays as it was.
OSSL_LIB_CTX* DesContext() {
  static OSSL_LIB_CTX* s_ctx = [] {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    if (ctx) {
      OSSL_PROVIDER_load(ctx, "legacy");
      OSSL_PROVIDER_load(ctx, "default");
    }
    return ctx;
  }();
  return s_ctx;
}

uint8_t ReverseBits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}
}  // namespace

DesCipher::~DesCipher() = default;

bool DesCipher::encrypt(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t key[8]) {
  uint8_t k[8];
  for (int i = 0; i < 8; ++i) k[i] = ReverseBits(key[i]);
  EVP_CIPHER* c = EVP_CIPHER_fetch(DesContext(), "DES-ECB", nullptr);
  EVP_CIPHER_CTX* ctx = c ? EVP_CIPHER_CTX_new() : nullptr;
  bool ok = ctx && EVP_EncryptInit_ex(ctx, c, nullptr, k, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
  int nOut = 0;
  ok = ok && EVP_EncryptUpdate(ctx, dst, &nOut, src, int(n)) == 1 && size_t(nOut) == n;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  OPENSSL_cleanse(k, sizeof(k));
  return ok;
}

bool VncAuthenticationHandler::makeResponse(const TAV::CStringT<char>& password,
                                            const uint8_t challenge[16], uint8_t response[16]) {
  uint8_t key[8] = {};
  memcpy(key, static_cast<const char*>(password), std::min(password.GetLength(), 8));
  DesCipher des;
  const bool ok = des.encrypt(response, challenge, 16, key);
  OPENSSL_cleanse(key, sizeof(key));
  return ok;
}

bool VncAuthenticationHandler::authenticate(TAV_VNC::RfbInputGate* in, TAV_VNC::RfbOutputGate* out,
                                            TavTermErr& err, TAV::CStringT<char>& sErr) {
  TAV::CStringT<char> password;
  if (!getPassword(password)) {
    err = TavTErr_Failure;
    sErr = "Password cannot be obtained";
    return false;
  }
  uint8_t challenge[16], response[16];
  if (!in->readFully(challenge, 16, err, sErr)) return false;
  const bool ok = makeResponse(password, challenge, response);
  OPENSSL_cleanse(password.GetBuffer(), size_t(password.GetLength()));
  if (!ok) {
    err = TavTErr_Failure;
    sErr = "DES is not available";
    return false;
  }
  return out->writeFully(response, 16, err, sErr) && out->flush(err, sErr);
}

void VncAuthenticationHandler::registerCapability(CapabilitiesManager* m) {
  m->addAuthHandler(this, 2, "STDV", "VNCAUTH_", TAV_VNC::StringStorage());
}
