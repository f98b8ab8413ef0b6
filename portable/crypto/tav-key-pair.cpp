// tav-key-pair.cpp: generating, loading and writing key pairs, and the
// whole-file reader of key and certificate files.
#include "portable/crypto/tav-key-pair.h"

#include <fcntl.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypto-internal.h"
#include "portable/crypto/tav-crypto-lib.h"
#include "portable/crypto/tav-crypto-objects.h"

namespace {

// Closes the descriptor on every path out.
struct CFd {
  int fd;
  ~CFd() {
    // A failed open leaves -1 here, which must not reach close.
    if (fd >= 0) close(fd);
  }
};

// Builds the text from the system error and puts the prefix in front. It returns false in every
// case so that callers can fail in a single return statement.
bool WithSysErr(const char* pszPrefix, int nErrno, TavTermErr& err, TAV::CStringT<char>& sErr) {
  sErr = GetSysErr(static_cast<unsigned>(nErrno), err);
  sErr.Insert(0, pszPrefix);
  return false;
}

// On failure the error kind set by TavCryptoInit is kept and only the text gains a prefix.
bool InitForKeys(TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (TavCryptoInit(err, sErr)) return true;
  TAV_ASSERT_EX(false, 0, "FALSE", 0);
  sErr.Insert(0, "SSL Init: ");
  return false;
}

}  // namespace

bool TavReadCryptoFile(const TAV::CStringT<char>& sPath, TAV::CTavArray<unsigned char>& arr,
                       TavTermErr& err, TAV::CStringT<char>& sErr) {
  // O_CLOEXEC keeps the descriptor from leaking into a program started by another thread while the
  // file is being read.
  CFd file{open(sPath, O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    // errno is saved at once because later calls, such as formatting the message, may change it.
    int nErrno = errno;
    // ENOTDIR means that a component in the middle of the path isn't a directory, so it is
    // reported as not found too.
    if (nErrno == ENOENT || nErrno == ENOTDIR) {
      sErr.Format("key file not found at '%s'", static_cast<const char*>(sPath));
    } else {
      WithSysErr("", nErrno, err, sErr);
    }
    // Replaces the kind that WithSysErr may have set; only its text is kept. The size query below
    // keeps the system error's own kind instead.
    err = TavTErr_Failure;
    return false;
  }
  struct stat st;
  // Asking the open descriptor rather than the path ensures that the size belongs to the file
  // about to be read.
  if (fstat(file.fd, &st) != 0)
    return WithSysErr("failed to get key file size: ", errno, err, sErr);
  if (st.st_size > kTavMaxKeyFileSize) {
    err = TavTErr_Failure;
    sErr.Format("'%s': key file too large", static_cast<const char*>(sPath));
    return false;
  }
  arr.SetCount(static_cast<size_t>(st.st_size));
  size_t nGot = 0;
  // A read may return fewer bytes than asked for. A 3000-byte file may arrive as 1000 and then
  // 2000, with `nGot` marking where the next part goes.
  while (nGot < arr.GetCount()) {
    ssize_t n = read(file.fd, arr.GetData() + nGot, arr.GetCount() - nGot);
    // A signal interrupted the call before any data came, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      WithSysErr("reading key file: ", errno, err, sErr);
      err = TavTErr_Failure;
      return false;
    }
    // The file became shorter after its size was taken. The count is cut to what was really read,
    // so no unread bytes are passed on.
    if (n == 0) break;
    nGot += static_cast<size_t>(n);
  }
  arr.SetCount(nGot);
  return true;
}

bool EndBioWriteString(BIO* pBio, TAV::CStringT<char>& sOut, TAV::CStringT<char>& sErr) {
  sOut.Empty();
  if (pBio == nullptr) {
    sErr = "NULL bio";
    return false;
  }
  if (BIO_flush(pBio) != 1) {
    sErr = "BIO_flush() failed";
    return false;
  }
  BUF_MEM* pMem = nullptr;
  // The BIO keeps ownership of this buffer, so the text must be copied out before the caller
  // releases the BIO.
  BIO_get_mem_ptr(pBio, &pMem);
  // Empty output counts as a failure, so success always means a non-empty string.
  if (pMem == nullptr || pMem->data == nullptr || pMem->length == 0) {
    sErr = "bad memory BIO buffer";
    return false;
  }
  sOut.SetString(pMem->data, static_cast<int>(pMem->length));
  return true;
}

void TavCryptoKeyPair::CopyFrom(const TavCryptoKeyPair& other) {
  // Without this test, assigning a pair to itself would release the key before a new reference
  // could be taken.
  if (this == &other) return;
  Free();
  if (other.m_pKey != nullptr && EVP_PKEY_up_ref(other.m_pKey) == 1) m_pKey = other.m_pKey;
}

void TavCryptoKeyPair::Free() {
  EVP_PKEY_free(m_pKey);
  // Clearing the pointer makes a repeated Free harmless, including the one in the destructor.
  m_pKey = nullptr;
}

TAV::CStringT<char> TavCryptoKeyPair::GetType() const {
  if (m_pKey == nullptr) return TAV::CStringT<char>("NULL");
  // OpenSSL gives -1 for a key type that only a provider implements. It has no short name, so the
  // result is "unknown (nid=-1)".
  int nNid = EVP_PKEY_get_id(m_pKey);
  const char* pszName = OBJ_nid2sn(nNid);
  TAV::CStringT<char> s;
  if (pszName != nullptr) {
    s = pszName;
  } else {
    s.Format("unknown (nid=%d)", nNid);
  }
  return s;
}

bool TavCryptoKeyPair::GenerateRSA(uint64_t nExponent, int nBits, TavTermErr& err,
                                   TAV::CStringT<char>& sErr) {
  // Comes before the argument checks, so even a refused size or exponent leaves the pair empty.
  Free();
  if (nBits > 16384) {
    err = TavTErr_Failure;
    sErr.Format("RSA bits too large: %d", nBits);
    return false;
  }
  if (nExponent == 0) nExponent = 65537;
  if ((nExponent & 1) == 0) {
    err = TavTErr_Failure;
    sErr.Format("public exponent %lu is not odd", static_cast<unsigned long>(nExponent));
    return false;
  }
  if (!InitForKeys(err, sErr)) return false;
  TavAutoBignum bnExp(BN_new());
  TavAutoPkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
  EVP_PKEY* pKey = nullptr;
  // Old entries in this thread's OpenSSL error queue would otherwise show up in the failure text
  // below.
  ERR_clear_error();
  // The order matters: keygen_init must precede the settings, and they must precede keygen.
  // Failures are tested with <= 0 because these calls can also return negative values. The
  // exponent is copied into the context, so `bnExp` still frees its own number.
  if (!bnExp || !ctx || BN_set_word(bnExp, nExponent) != 1 || EVP_PKEY_keygen_init(ctx) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, nBits) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, bnExp) <= 0 || EVP_PKEY_keygen(ctx, &pKey) <= 0 ||
      pKey == nullptr) {
    err = TavTErr_Failure;
    sErr = "RSA key generation failed: " + OpenSSL_GetAllErrorsStr(false);
    return false;
  }
  // The one reference returned by keygen passes to the pair. Free has already emptied the member,
  // so nothing is overwritten.
  m_pKey = pKey;
  return true;
}

bool TavCryptoKeyPair::GenerateP256(TavTermErr& err, TAV::CStringT<char>& sErr) {
  Free();
  if (!InitForKeys(err, sErr)) return false;
  TavAutoPkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
  EVP_PKEY* pKey = nullptr;
  ERR_clear_error();
  // An EC context has no default curve, so the curve must be set between the initialisation and
  // the generation.
  if (!ctx || EVP_PKEY_keygen_init(ctx) <= 0 ||
      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, NID_X9_62_prime256v1) <= 0 ||
      EVP_PKEY_keygen(ctx, &pKey) <= 0 || pKey == nullptr) {
    err = TavTErr_Failure;
    sErr = "EC key generation failed: " + OpenSSL_GetAllErrorsStr(false);
    return false;
  }
  m_pKey = pKey;
  return true;
}

bool TavCryptoKeyPair::LoadFromFile(const TAV::CStringT<char>& sPath, TavTermErr& err,
                                    TAV::CStringT<char>& sErr) {
  Free();
  if (sPath.IsEmpty()) return TavCryptoFail("empty key path", err, sErr);
  TAV::CTavArray<unsigned char> arr;
  if (!TavReadCryptoFile(sPath, arr, err, sErr)) return false;
  // An empty file reads as an empty key, not as a missing buffer.
  const char* pData = arr.GetCount() > 0 ? reinterpret_cast<const char*>(arr.GetData()) : "";
  return LoadFromBuffer(pData, static_cast<int>(arr.GetCount()), err, sErr);
}

bool TavCryptoKeyPair::LoadFromBuffer(const char* pData, int nLength, TavTermErr& err,
                                      TAV::CStringT<char>& sErr) {
  Free();
  if (pData == nullptr) return TavCryptoFail("NULL key buffer", err, sErr);
  // Besides rejecting empty input, this keeps negative lengths away from BIO_new_mem_buf, which
  // would take -1 to mean a zero-terminated string.
  if (nLength <= 0) return TavCryptoFail("key is empty", err, sErr);
  if (nLength > kTavMaxKeyFileSize) {
    err = TavTErr_Failure;
    sErr.Format("key too large (%d)", nLength);
    return false;
  }
  // The BIO reads the caller's memory directly without copying it, so `pData` must stay valid
  // until the parse below is done.
  TavAutoBio bio(BIO_new_mem_buf(pData, nLength));
  if (!bio) return TavCryptoFail("reading key: BIO_new_mem_buf() failed", err, sErr);
  BIO_set_close(bio, BIO_CLOSE);
  // Running out of data then reads as a plain end of file and not as a request to retry.
  BIO_set_mem_eof_return(bio, 0);
  ERR_clear_error();
  m_pKey = PEM_read_bio_PrivateKey(bio, nullptr, &TavPemPassphraseCb, nullptr);
  if (m_pKey == nullptr) {
    err = TavTErr_Failure;
    sErr = "reading key: " + OpenSSL_GetAllErrorsStr(false);
    return false;
  }
  return true;
}

namespace {

enum class EKeyForm { Pkcs8Private, RsaPrivate, SpkiPublic, RsaPublic };

// The two general forms are handled first, so the RSA type check applies just to the two PKCS#1
// forms.
bool WriteKey(EVP_PKEY* pKey, EKeyForm eForm, BIO* pBio, TavTermErr& err,
              TAV::CStringT<char>& sErr) {
  if (eForm == EKeyForm::Pkcs8Private) {
    // No cipher and no pass phrase are given, so the private key is written unencrypted. The
    // traditional form below does the same.
    if (PEM_write_bio_PrivateKey(pBio, pKey, nullptr, nullptr, 0, nullptr, nullptr) == 1)
      return true;
    return TavCryptoFail("PEM_write_bio_PrivateKey() failed", err, sErr);
  }
  if (eForm == EKeyForm::SpkiPublic) {
    if (PEM_write_bio_PUBKEY(pBio, pKey) == 1) return true;
    return TavCryptoFail("PEM_write_bio_PUBKEY() failed", err, sErr);
  }
  if (EVP_PKEY_is_a(pKey, "RSA") != 1)
    return TavCryptoFail("failed to extract RSA key (maybe key is not RSA?)", err, sErr);
  if (eForm == EKeyForm::RsaPrivate) {
    if (PEM_write_bio_PrivateKey_traditional(pBio, pKey, nullptr, nullptr, 0, nullptr, nullptr) ==
        1)
      return true;
    return TavCryptoFail("PEM_write_bio_PrivateKey() failed", err, sErr);
  }
  using TavAutoEncoderCtx = AutoFreeCryptoObject<OSSL_ENCODER_CTX, &OSSL_ENCODER_CTX_free>;
  TavAutoEncoderCtx enc(
      OSSL_ENCODER_CTX_new_for_pkey(pKey, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr));
  // OpenSSL can return a context even when no encoder suits the key, so the number of encoders is
  // checked as well.
  if (enc && OSSL_ENCODER_CTX_get_num_encoders(enc) > 0 && OSSL_ENCODER_to_bio(enc, pBio) == 1)
    return true;
  return TavCryptoFail("PEM_write_bio_RSAPublicKey() failed", err, sErr);
}

// Shared by the four Store methods: it writes the chosen form to a memory BIO and copies the text
// out. The output is emptied first, so a failure can't leave earlier PEM text in it.
bool StoreKey(EVP_PKEY* pKey, EKeyForm eForm, TAV::CStringT<char>& sOut, TavTermErr& err,
              TAV::CStringT<char>& sErr) {
  sOut.Empty();
  if (pKey == nullptr) return TavCryptoFail("no key", err, sErr);
  TavAutoBioV bio(BIO_new(BIO_s_mem()));
  if (!bio) return TavCryptoFail("failed to allocate memory BIO", err, sErr);
  if (!WriteKey(pKey, eForm, bio, err, sErr)) return false;
  if (EndBioWriteString(bio, sOut, sErr)) return true;
  // EndBioWriteString sets only the text, so the kind is filled in here.
  err = TavTErr_Failure;
  return false;
}

}  // namespace

bool TavCryptoKeyPair::StorePrivateToString(TAV::CStringT<char>& sOut, TavTermErr& err,
                                            TAV::CStringT<char>& sErr) const {
  return StoreKey(m_pKey, EKeyForm::Pkcs8Private, sOut, err, sErr);
}

bool TavCryptoKeyPair::StoreRSAPrivateToString(TAV::CStringT<char>& sOut, TavTermErr& err,
                                               TAV::CStringT<char>& sErr) const {
  return StoreKey(m_pKey, EKeyForm::RsaPrivate, sOut, err, sErr);
}

bool TavCryptoKeyPair::StorePublicToString(TAV::CStringT<char>& sOut, TavTermErr& err,
                                           TAV::CStringT<char>& sErr) const {
  return StoreKey(m_pKey, EKeyForm::SpkiPublic, sOut, err, sErr);
}

bool TavCryptoKeyPair::StoreRSAPublicToString(TAV::CStringT<char>& sOut, TavTermErr& err,
                                              TAV::CStringT<char>& sErr) const {
  return StoreKey(m_pKey, EKeyForm::RsaPublic, sOut, err, sErr);
}
