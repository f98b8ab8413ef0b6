// tav-rsa.cpp: RSA key form conversions over OpenSSL 3's key objects.
#include "portable/crypto/tav-rsa.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "portable/crypto/tav-crypto-internal.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-crypto-objects.h"
#include "portable/crypto/tav-key-pair.h"

namespace {

using TAV::CStringT;

bool FailOpenSsl(TavTermErr& err, CStringT<char>& sErr) {
  err = TavTErr_Failure;
  sErr = OpenSSL_GetAllErrorsStr(false);
  if (sErr.IsEmpty()) sErr = "OpenSSL failure";
  return false;
}

// RSA-PSS keys have an identifier of their own in OpenSSL and do not pass this test.
bool IsRsa(EVP_PKEY* pKey) { return EVP_PKEY_get_base_id(pKey) == EVP_PKEY_RSA; }

// The bytes written to a memory BIO.
CStringT<char> BioBytes(BIO* pBio) {
  // p points into the BIO's own memory, so the bytes must be taken while the BIO lives. A size of
  // zero or less gives an empty string, which the converter reports as "empty result".
  char* p = nullptr;
  long n = BIO_get_mem_data(pBio, &p);
  return n > 0 ? CStringT<char>(p, static_cast<int>(n)) : CStringT<char>();
}

bool DerToPem(const CStringT<char>& sIn, CStringT<char>& sOut, TavTermErr& err,
              CStringT<char>& sErr) {
  TavAutoBio in(BIO_new_mem_buf(sIn.GetRawString(), sIn.GetLength()));
  TavAutoBio out(BIO_new(BIO_s_mem()));
  if (!in || !out) return FailOpenSsl(err, sErr);
  TavAutoPkey key(d2i_PrivateKey_bio(in, nullptr));
  if (!key) return FailOpenSsl(err, sErr);
  if (!IsRsa(key)) return TavCryptoFail("not an RSA key", err, sErr);
  // The traditional writer gives the PKCS#1 form; PEM_write_bio_PrivateKey would write PKCS#8. The
  // null cipher leaves the key unencrypted.
  if (PEM_write_bio_PrivateKey_traditional(out, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return FailOpenSsl(err, sErr);
  }
  sOut = BioBytes(out);
  return true;
}

bool PemToDer(const CStringT<char>& sIn, CStringT<char>& sOut, TavTermErr& err,
              CStringT<char>& sErr) {
  TavAutoBio in(BIO_new_mem_buf(sIn.GetRawString(), sIn.GetLength()));
  TavAutoBio out(BIO_new(BIO_s_mem()));
  if (!in || !out) return FailOpenSsl(err, sErr);
  // Without a callback of its own, OpenSSL would ask for the passphrase of an encrypted key on the
  // terminal.
  TavAutoPkey key(PEM_read_bio_PrivateKey(in, nullptr, TavPemPassphraseCb, nullptr));
  if (!key) return FailOpenSsl(err, sErr);
  if (!IsRsa(key)) return TavCryptoFail("not an RSA key", err, sErr);
  // With a null cipher this writes the plain PKCS#8 structure, not an encrypted one.
  if (i2d_PKCS8PrivateKey_bio(out, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return FailOpenSsl(err, sErr);
  }
  sOut = BioBytes(out);
  return true;
}

}  // namespace

bool TavRSAGetPublicKeyFromPrivateKey(const CStringT<char>& sPrivatePem, CStringT<char>& sPublicPem,
                                      TavTermErr& err, CStringT<char>& sErr) {
  sPublicPem.Empty();
  TavCryptoKeyPair key;
  if (!key.LoadFromBuffer(sPrivatePem.GetRawString(), sPrivatePem.GetLength(), err, sErr)) {
    return false;
  }
  // The type is tested before the export, so another kind of key gets a clear text instead of an
  // export error.
  if (!IsRsa(key.GetKey())) return TavCryptoFail("not an RSA key", err, sErr);
  return key.StoreRSAPublicToString(sPublicPem, err, sErr);
}

bool TavRSAConvertPrivateKeyBetweenPEMandDER(const CStringT<char>& sIn, bool bFromDer,
                                             CStringT<char>& sOut, TavTermErr& err,
                                             CStringT<char>& sErr) {
  sOut.Empty();
  // FailOpenSsl collects the queued errors, so older ones would otherwise show up in this
  // conversion's text.
  OpenSSL_ClearErrors();
  bool bOk = bFromDer ? DerToPem(sIn, sOut, err, sErr) : PemToDer(sIn, sOut, err, sErr);
  // A conversion that wrote nothing has not converted a key.
  if (bOk && sOut.IsEmpty()) bOk = TavCryptoFail("empty result", err, sErr);
  // Both helpers fill sOut as their last step; this keeps the output empty after a failure even if
  // that changes.
  if (!bOk) sOut.Empty();
  return bOk;
}
