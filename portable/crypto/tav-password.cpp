// tav-password.cpp: the master password and salt settings, the cipher
// context, the key derivation and the password string encryption.
//
// Secrets pass through scratch buffers (the plain text with its check sum,
// the decrypted bytes, derived keys, UTF-8 copies of passwords); each is
// cleansed before it is freed, so a freed block does not keep them.
//
// Decryption failures that outside input can cause (a wrong padding, a
// missing or wrong check sum) all end in one function with one text and no
// report, so neither the caller nor the log can tell them apart.
#include "portable/crypto/tav-password.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-encode.h"
#include "portable/crypto/tav-password-internal.h"
#include "portable/sys/tav-lock.h"

namespace {

constexpr int kKeySize = 32;
constexpr int kIVSize = 16;
constexpr int kBlockSize = 16;
constexpr int kCrcDigits = 8;
constexpr int kSaltSize = 8;
constexpr int kKdfIterations = 10;

// ---------------------------------------------------------------------------
// Settings

struct CPasswordSettings {
  TAV::CStringT<char16_t> sMaster{u"Rw5tKd8mPz"};
  TAV::CStringT<char> sSalt{"Rw8mKo3Q"};
};

// Function-local statics: encryption may run from another unit's static
// initialiser, before this unit's globals would exist.
QzAutoCriticalSection& SettingsLock() {
  static QzAutoCriticalSection cs("QzPasswordSettings");
  return cs;
}

CPasswordSettings& Settings() {
  static CPasswordSettings settings;
  return settings;
}

// ---------------------------------------------------------------------------
// Scratch memory for secrets

// Heap bytes that are cleansed before they are freed.
class CSecretBuffer {
 public:
  explicit CSecretBuffer(size_t nSize)
      : m_p(static_cast<unsigned char*>(std::malloc(nSize > 0 ? nSize : 1))), m_nSize(nSize) {
    if (m_p == nullptr) TAV::ThrowMemoryException();
  }
  ~CSecretBuffer() {
    OPENSSL_cleanse(m_p, m_nSize);
    std::free(m_p);
  }
  CSecretBuffer(const CSecretBuffer&) = delete;
  CSecretBuffer& operator=(const CSecretBuffer&) = delete;

  unsigned char* Get() { return m_p; }

 private:
  unsigned char* m_p;  // owned, never null
  size_t m_nSize;
};

void CleanseArray(TAV::CTavArray<unsigned char>& arr) {
  if (arr.GetCount() > 0) OPENSSL_cleanse(arr.GetData(), arr.GetCount());
}

// Key and IV arrays that are cleansed when they go out of scope.
struct CDerivedKey {
  TAV::CTavArray<unsigned char> arrKey;
  TAV::CTavArray<unsigned char> arrIV;
  ~CDerivedKey() {
    CleanseArray(arrKey);
    CleanseArray(arrIV);
  }
};

// ---------------------------------------------------------------------------
// The check sum suffix

int HexDigitValue(unsigned char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Reads the last 8 characters of `p[0..n)` the way the scan format "%08x"
// reads them: leading white space skipped, hex digits of either case up
// to the first other character. False when no digit can be read.
bool ReadCrcSuffix(const unsigned char* p, int n, uint32_t& nCrc) {
  if (n < kCrcDigits) return false;
  const unsigned char* pEnd = p + n;
  const unsigned char* q = pEnd - kCrcDigits;
  while (q < pEnd && IsCharSpace(static_cast<char>(*q))) ++q;
  uint32_t nValue = 0;
  int nDigits = 0;
  for (; q < pEnd; ++q, ++nDigits) {
    int nDigit = HexDigitValue(*q);
    if (nDigit < 0) break;
    nValue = (nValue << 4) | static_cast<uint32_t>(nDigit);
  }
  nCrc = nValue;
  return nDigits > 0;
}

// Whether the `nText` decrypted bytes end in the check sum of the bytes
// before it.
bool CheckSumMatches(const unsigned char* p, int nText) {
  uint32_t nCrc = 0;
  if (!ReadCrcSuffix(p, nText, nCrc)) return false;
  return TavCrc32(p, static_cast<uint64_t>(nText - kCrcDigits)) == nCrc;
}

bool DecryptFails(const char* pszText, TAV::CStringT<char>& sPlain, TavTermErr& err,
                  TAV::CStringT<char>& sErr) {
  ERR_clear_error();
  sPlain.Empty();
  err = TavTErr_Failure;
  sErr = pszText;
  return false;
}

// Every way a text can fail to decrypt that outside input controls ends
// here, with one text and no report.
bool DoesNotDecrypt(TAV::CStringT<char>& sPlain, TavTermErr& err, TAV::CStringT<char>& sErr) {
  return DecryptFails("QzDecryptString: Failed to complete decryption", sPlain, err, sErr);
}

bool CheckKeySizes(const TAV::CTavArray<unsigned char>& arrKey,
                   const TAV::CTavArray<unsigned char>& arrIV, TAV::CStringT<char>& sErr) {
  if (arrKey.GetCount() != kKeySize) {
    sErr.Format("bad Key size (%d)", arrKey.GetSize());
    return false;
  }
  if (arrIV.GetCount() != kIVSize) {
    sErr.Format("bad IV size (%d)", arrIV.GetSize());
    return false;
  }
  return true;
}

// Encrypts the `nLength` bytes at `pText` into `pOut` (room for
// `nLength + kBlockSize` bytes); the cipher text's length, or -1 with
// `sErr` set.
int EncryptBlocks(const TAV::CTavArray<unsigned char>& arrKey,
                  const TAV::CTavArray<unsigned char>& arrIV, const unsigned char* pText,
                  int nLength, unsigned char* pOut, TAV::CStringT<char>& sErr) {
  CCryptContext ctx;
  int ret = 0;
  if (static_cast<EVP_CIPHER_CTX*>(ctx) == nullptr) {
    sErr = "QzEncryptString: Failed to init encryption";
    TAV_ASSERT(ret);
    return -1;
  }
  if (!ctx.InitEnc(arrKey, arrIV)) {
    ERR_clear_error();
    sErr = "QzEncryptString: failed to init context";
    TAV_SOFTASSERT(ret);
    return -1;
  }
  int nOut = 0, nFinal = 0;
  ret = EVP_EncryptUpdate(ctx, pOut, &nOut, pText, nLength);
  if (ret != 1) {
    ERR_clear_error();
    sErr = "QzEncryptString: Failed to encrypt";
    TAV_ASSERT(ret);
    return -1;
  }
  ret = EVP_EncryptFinal_ex(ctx, pOut + nOut, &nFinal);
  if (ret != 1) {
    ERR_clear_error();
    sErr = "QzEncryptString: Failed to complete encryption";
    TAV_ASSERT(ret);
    return -1;
  }
  return nOut + nFinal;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings

TAV::CStringT<char16_t> QzGetMasterPassword() {
  QzCritSecLock lock(SettingsLock(), "QzGetMasterPassword");
  return Settings().sMaster;
}

bool QzSetMasterPassword(const TAV::CStringT<char16_t>& sPassword, TavTermErr& err,
                         TAV::CStringT<char>& sErr) {
  if (sPassword.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "the master password must not be empty";
    return false;
  }
  QzCritSecLock lock(SettingsLock(), "QzSetMasterPassword");
  Settings().sMaster = sPassword;
  return true;
}

TAV::CStringT<char> QzGetPasswordSalt() {
  QzCritSecLock lock(SettingsLock(), "QzGetPasswordSalt");
  return Settings().sSalt;
}

bool QzSetPasswordSalt(const TAV::CStringT<char>& sSalt, TavTermErr& err,
                       TAV::CStringT<char>& sErr) {
  if (sSalt.GetLength() != kSaltSize) {
    err = TavTErr_Failure;
    sErr = "the password salt must be 8 bytes";
    return false;
  }
  QzCritSecLock lock(SettingsLock(), "QzSetPasswordSalt");
  Settings().sSalt = sSalt;
  return true;
}

// ---------------------------------------------------------------------------
// CCryptContext

CCryptContext::CCryptContext() {
  if (m_ctx != nullptr) EVP_CIPHER_CTX_reset(m_ctx);
}

CCryptContext::~CCryptContext() {
  // The reset cleanses the key schedule before the holder frees the context.
  if (m_ctx != nullptr) EVP_CIPHER_CTX_reset(m_ctx);
}

bool CCryptContext::_InitKey(const TAV::CStringT<char16_t>& sPassword,
                             TAV::CTavArray<unsigned char>& arrKey,
                             TAV::CTavArray<unsigned char>& arrIV) {
  if (!arrKey.SetCount(kKeySize) || !arrIV.SetCount(kIVSize)) TAV::ThrowMemoryException();
  TAV::CStringT<char> sSalt = QzGetPasswordSalt();
  TAV::CStringT<char> sUtf8 = GfUnicodeToUtf8(sPassword);
  int n = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(),
                         reinterpret_cast<const unsigned char*>(sSalt.GetRawString()),
                         reinterpret_cast<const unsigned char*>(sUtf8.GetRawString()),
                         sUtf8.GetLength(), kKdfIterations, arrKey.GetData(), arrIV.GetData());
  TavCleanseString(sUtf8);
  if (n != kKeySize) {
    ERR_clear_error();
    return false;
  }
  return true;
}

bool CCryptContext::Init(const TAV::CTavArray<unsigned char>& arrKey,
                         const TAV::CTavArray<unsigned char>& arrIV, bool bEncrypt) {
  if (m_ctx == nullptr || arrKey.GetCount() != kKeySize || arrIV.GetCount() != kIVSize) {
    return false;
  }
  int ret = bEncrypt ? EVP_EncryptInit_ex(m_ctx, EVP_aes_256_cbc(), nullptr, arrKey.GetData(),
                                          arrIV.GetData())
                     : EVP_DecryptInit_ex(m_ctx, EVP_aes_256_cbc(), nullptr, arrKey.GetData(),
                                          arrIV.GetData());
  return ret == 1;
}

bool CCryptContext::InitEnc(const TAV::CTavArray<unsigned char>& arrKey,
                            const TAV::CTavArray<unsigned char>& arrIV) {
  return Init(arrKey, arrIV, true);
}

bool CCryptContext::InitDec(const TAV::CTavArray<unsigned char>& arrKey,
                            const TAV::CTavArray<unsigned char>& arrIV) {
  return Init(arrKey, arrIV, false);
}

// ---------------------------------------------------------------------------
// Encryption

bool QzEncryptStringKeyA(const TAV::CStringT<char>& sPlain,
                         const TAV::CTavArray<unsigned char>& arrKey,
                         const TAV::CTavArray<unsigned char>& arrIV,
                         TAV::CStringT<char>& sEncrypted, TAV::CStringT<char>& sErr) {
  if (sPlain.IsEmpty()) {
    sEncrypted.Empty();
    return true;
  }
  if (!CheckKeySizes(arrKey, arrIV, sErr)) return false;
  const int nPlain = sPlain.GetLength();
  const int64_t nText = int64_t{nPlain} + kCrcDigits;
  const int64_t nCipher = (nText / kBlockSize + 1) * kBlockSize;
  if (nCipher > INT_MAX ||
      Base64EncodeGetRequiredLength(static_cast<int>(nCipher), TavBase64Flag_NoLineBreaks) < 0) {
    sErr = "QzEncryptString: input too long";
    return false;
  }
  // T is the whole plain text, NUL bytes included, then the check sum of
  // exactly those bytes, so whatever encrypts also decrypts.
  CSecretBuffer text(static_cast<size_t>(nText));
  memcpy(text.Get(), sPlain.GetRawString(), static_cast<size_t>(nPlain));
  char szCrc[kCrcDigits + 1];
  snprintf(szCrc, sizeof szCrc, "%08x", TavCrc32(sPlain.GetRawString(), nPlain));
  memcpy(text.Get() + nPlain, szCrc, kCrcDigits);

  CSecretBuffer cipher(static_cast<size_t>(nText) + kBlockSize);
  int nOut = EncryptBlocks(arrKey, arrIV, text.Get(), static_cast<int>(nText), cipher.Get(), sErr);
  if (nOut < 0) return false;
  sEncrypted = TavBase64EncodeBinary(cipher.Get(), nOut, false);
  return true;
}

bool QzEncryptStringA(const TAV::CStringT<char>& sPlain, const TAV::CStringT<char16_t>& sPassword,
                      TAV::CStringT<char>& sEncrypted, TAV::CStringT<char>& sErr) {
  if (sPlain.IsEmpty()) {
    sEncrypted.Empty();
    return true;
  }
  CDerivedKey key;
  if (!CCryptContext::_InitKey(sPassword, key.arrKey, key.arrIV)) {
    sErr = "cipher initialization failed";
    return false;
  }
  return QzEncryptStringKeyA(sPlain, key.arrKey, key.arrIV, sEncrypted, sErr);
}

bool QzEncryptString(const TAV::CStringT<char16_t>& sPlain,
                     const TAV::CStringT<char16_t>& sPassword, TAV::CStringT<char>& sEncrypted,
                     TAV::CStringT<char>& sErr) {
  TAV::CStringT<char> sUtf8 = GfUnicodeToUtf8(sPlain);
  bool bOk = QzEncryptStringA(sUtf8, sPassword, sEncrypted, sErr);
  TavCleanseString(sUtf8);
  return bOk;
}

// ---------------------------------------------------------------------------
// Decryption

bool QzDecryptStringKeyA(const TAV::CStringT<char>& sEncrypted,
                         const TAV::CTavArray<unsigned char>& arrKey,
                         const TAV::CTavArray<unsigned char>& arrIV, TAV::CStringT<char>& sPlain,
                         TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (sEncrypted.IsEmpty()) {
    sPlain.Empty();
    return true;
  }
  if (!CheckKeySizes(arrKey, arrIV, sErr)) {
    sPlain.Empty();
    err = TavTErr_Failure;
    return false;
  }
  int cbDest = 0;
  Base64Decode(sEncrypted.GetRawString(), sEncrypted.GetLength(), nullptr, &cbDest);
  if (cbDest <= kCrcDigits) {
    TAV_SOFTASSERT(cbDest != 0);
    return DecryptFails("QzDecryptString: input too short", sPlain, err, sErr);
  }
  TAV::CTavArray<unsigned char> arrCipher;
  TavBase64DecodeBinary(sEncrypted, arrCipher);
  const int nCipher = arrCipher.GetSize();

  CCryptContext ctx;
  if (!ctx.InitDec(arrKey, arrIV)) {
    TAV_SOFTASSERT(false);
    return DecryptFails("QzDecryptString: Failed to init encryption", sPlain, err, sErr);
  }
  CSecretBuffer plain(static_cast<size_t>(nCipher) + kBlockSize);
  int nOut = 0, nFinal = 0;
  if (EVP_DecryptUpdate(ctx, plain.Get(), &nOut, arrCipher.GetData(), nCipher) != 1) {
    TAV_SOFTASSERT(false);
    return DecryptFails("QzDecryptString: Failed to decrypt", sPlain, err, sErr);
  }
  if (EVP_DecryptFinal_ex(ctx, plain.Get() + nOut, &nFinal) != 1 ||
      !CheckSumMatches(plain.Get(), nOut + nFinal)) {
    return DoesNotDecrypt(sPlain, err, sErr);
  }
  const int nPlain = nOut + nFinal - kCrcDigits;
  if (!sPlain.SetString(reinterpret_cast<const char*>(plain.Get()), nPlain)) {
    TAV::ThrowMemoryException();
  }
  return true;
}

bool QzDecryptStringA(const TAV::CStringT<char>& sEncrypted,
                      const TAV::CStringT<char16_t>& sPassword, TAV::CStringT<char>& sPlain,
                      TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (sEncrypted.IsEmpty()) {
    sPlain.Empty();
    return true;
  }
  CDerivedKey key;
  if (!CCryptContext::_InitKey(sPassword, key.arrKey, key.arrIV)) {
    sPlain.Empty();
    err = TavTErr_Failure;
    sErr = "cipher initialization failed";
    return false;
  }
  return QzDecryptStringKeyA(sEncrypted, key.arrKey, key.arrIV, sPlain, err, sErr);
}

bool QzDecryptString(const TAV::CStringT<char>& sEncrypted,
                     const TAV::CStringT<char16_t>& sPassword, TAV::CStringT<char16_t>& sPlain,
                     TavTermErr& err, TAV::CStringT<char>& sErr) {
  TAV::CStringT<char> sUtf8;
  if (!QzDecryptStringA(sEncrypted, sPassword, sUtf8, err, sErr)) {
    sPlain.Empty();
    return false;
  }
  sPlain = GfUtf8ToUnicode(sUtf8);
  TavCleanseString(sUtf8);
  return true;
}

TAV::CStringT<char16_t> QzPwdUngarble(const TAV::CStringT<char>& sEncrypted) {
  TAV::CStringT<char16_t> sPlain;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  bool bDec = QzDecryptString(sEncrypted, QzGetMasterPassword(), sPlain, err, sErr);
  TAV_SOFTASSERT(bDec);
  return bDec ? sPlain : TAV::CStringT<char16_t>();
}
