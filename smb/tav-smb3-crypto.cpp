// tav-smb3-crypto.cpp: SMB signing, SMB 3 encryption and key derivation.
#include "smb/tav-smb3-crypto.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "portable/core/tav-string-util-hex.h"
#include "portable/crypto/tav-kdf.h"

using Str = TAV::CStringT<char>;

namespace {
// Lets unique_ptr free the OpenSSL context, so the many early returns in encryption and decryption
// need no cleanup.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// Returns false so that a caller can report and leave in one statement. Both numbers go to Format
// each time, so the text may use none, one or two int conversions, but no other kind.
bool Fail(Str& sErr, const char* pszFmt, int a = 0, int b = 0) {
  sErr.Format(pszFmt, a, b);
  return false;
}
// 1 is AES-128-CCM and 2 is AES-128-GCM. The callers run SMB3GetEncryptionParams first, which
// turns other numbers away, so they do not reach OpenSSL with the null result.
const EVP_CIPHER* CipherOf(int32_t n) {
  return n == 1 ? EVP_aes_128_ccm() : n == 2 ? EVP_aes_128_gcm() : nullptr;
}
}  // namespace

// Besides clearing, this sizes both vectors to 16 bytes. Read copies straight into them and relies
// on that room, and Write refuses any other size.
void TavSmb3TransformHeader::Init() {
  m_signature.assign(16, 0);
  m_nonce.assign(16, 0);
  m_nOriginalMessageSize = 0;
  m_nFlags = 0;
  m_nSessionId = 0;
}

bool TavSmb3TransformHeader::Write(unsigned char* pBuf, unsigned long nSize,
                                   unsigned long& nWritten, TavTermErr& err, Str& sErr) {
  if (m_signature.size() != 16) {
    err = TavTErr_Failure;
    sErr = "bad Signature size";
    return false;
  }
  if (m_nonce.size() != 16) {
    err = TavTErr_Failure;
    sErr = "bad Nonce size";
    return false;
  }
  if (!BufferWriteCheck(pBuf, kSize, nSize, nWritten, err, sErr)) return false;
  nWritten = 0;
  unsigned char* p = pBuf;
  // Big-endian so that the bytes go out as FD 53 4D 42, the last three being the letters SMB. With
  // the fields after it the header takes 4 + 16 + 16 + 4 + 2 + 2 + 8 = 52 bytes.
  Put32BE(0xFD534D42, p, nWritten);
  PutBlob(m_signature.data(), 16, p, nWritten);
  PutBlob(m_nonce.data(), 16, p, nWritten);
  Put32(m_nOriginalMessageSize, p, nWritten);
  Put16(0, p, nWritten);
  Put16(m_nFlags, p, nWritten);
  Put64(m_nSessionId, p, nWritten);
  return AfterWriteCheck("TavSmb3TransformHeader", kSize, nWritten, err, sErr);
}

bool TavSmb3TransformHeader::Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead,
                                  TavTermErr& err, Str& sErr) {
  // Comes before the checks, so a failed Read leaves no values from an earlier message behind.
  Init();
  nRead = 0;
  if (nSize < kSize) {
    err = TavTErr_Failure;
    sErr.Format("remaining buffer too small (%d)", static_cast<int>(nSize));
    return false;
  }
  const unsigned char* p = pBuf;
  uint32_t nMagic = Get32BE(p, nRead);
  if (nMagic != 0xFD534D42) {
    err = TavTErr_Failure;
    sErr.Format("bad TRANSFORM_HEADER magic (0x%08x)", nMagic);
    return false;
  }
  GetBlob(m_signature.data(), 16, p, nRead);
  GetBlob(m_nonce.data(), 16, p, nRead);
  m_nOriginalMessageSize = Get32(p, nRead);
  // The reserved word is read and dropped to move on to the flags.
  Get16(p, nRead);
  m_nFlags = Get16(p, nRead);
  m_nSessionId = Get64(p, nRead);
  err = TavTErr_None;
  return true;
}

// Prints 16 bytes of each vector without looking at their sizes, so both must have the size that
// Init gives them. The hex strings are temporaries that live until Format returns.
Str TavSmb3TransformHeader::StrA() const {
  Str s;
  s.Format("Signature=%s Nonce=%s MessageSize=%d FlagsEncryptionAlgorithm=0x%04x SessionId=%llx",
           TavByteArrayToHexStrA(m_signature.data(), 16, true).GetRawString(),
           TavByteArrayToHexStrA(m_nonce.data(), 16, true).GetRawString(),
           static_cast<int>(m_nOriginalMessageSize), m_nFlags,
           static_cast<unsigned long long>(m_nSessionId));
  return s;
}

// Puts the tag into a header that has already been written. The tag exists only once encryption is
// done, hence the separate step. Offset 4 skips the magic; a longer tag is cut to 16 bytes, and a
// shorter one leaves the remaining bytes as they were.
void TavSmb3TransformHeader::PatchSignature(const TavSmbBytes& tag, unsigned char* pHeader) {
  std::memcpy(pHeader + 4, tag.data(), tag.size() < 16 ? tag.size() : 16);
}

bool SMB3GetEncryptionParams(int32_t nAlg, int& nKeyLen, int& nIvLen, int& nTagLen) {
  if (nAlg == 1 || nAlg == 2) {
    nKeyLen = 16;
    // Nonce length: 11 bytes for CCM and 12 for GCM. Both are shorter than the header's 16-byte
    // nonce field, so the cipher uses just its leading bytes.
    nIvLen = nAlg == 1 ? 11 : 12;
    nTagLen = 16;
    return true;
  }
  // Minus one in all three marks an unknown cipher; callers must test the result before using the
  // lengths.
  nKeyLen = nIvLen = nTagLen = -1;
  return false;
}

// Encrypts in one pass and authenticates pAad along with the data. The caller gives pOut room for
// nPlainLen bytes, as neither mode pads, and sizes tag to at least 16 bytes beforehand. Use a
// nonce once per key: repeating one breaks the protection of both messages.
bool SMB3Encrypt(int32_t nAlg, const TavSmbBytes& key, const unsigned char* pNonce, int nNonceLen,
                 const unsigned char* pPlain, int nPlainLen, const unsigned char* pAad, int nAadLen,
                 unsigned char* pOut, int& nOutLen, TavSmbBytes& tag, Str& sErr) {
  int nKey, nIv, nTag;
  if (!SMB3GetEncryptionParams(nAlg, nKey, nIv, nTag)) return Fail(sErr, "unsupported cipher %d", nAlg);
  // A longer key passes, but the cipher takes its first 16 bytes.
  if (static_cast<int>(key.size()) < nKey)
    return Fail(sErr, "bad encryption key length (%d < %d)", static_cast<int>(key.size()), nKey);
  if (nNonceLen < nIv) return Fail(sErr, "bad IV length (%d < %d)", nNonceLen, nIv);
  if (nAadLen <= 0) return Fail(sErr, "bad AAD data length %d", nAadLen);
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  // Picks the cipher without key or nonce, because the nonce length has to be set before the nonce
  // itself is handed over.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), CipherOf(nAlg), nullptr, nullptr, nullptr) != 1)
    return Fail(sErr, "failed to initialize cipher (cipher %d)", nAlg);
  if (static_cast<int>(tag.size()) < nTag)
    return Fail(sErr, "bad signature length (%d)", static_cast<int>(tag.size()));
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, nIv, nullptr) != 1)
    return Fail(sErr, "failed to set IV length (cipher %d, IV len %d)", nAlg, nIv);
  // CCM works the tag length into its computation, so it must be known before the key and nonce
  // are set. The null pointer means that just the length is given. GCM needs no such step.
  if (nAlg == 1 && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, nTag, nullptr) != 1)
    return Fail(sErr, "failed to set tag length (cipher %d, tag len %d)", nAlg, nTag);
  if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), pNonce) != 1)
    return Fail(sErr, "failed to set IV (cipher %d, IV len %d", nAlg, nIv);
  int n = 0;
  // CCM also needs the total plaintext length ahead of the additional data. Null for both buffers
  // tells OpenSSL that this call carries the length alone.
  if (nAlg == 1 && EVP_EncryptUpdate(ctx.get(), nullptr, &n, nullptr, nPlainLen) != 1)
    return Fail(sErr, "failed to pass plaintext size to cipher (cipher %d, plaintext len %d)", nAlg,
                nPlainLen);
  // A null output with a real input marks the bytes as additional data: authenticated but not
  // encrypted.
  if (EVP_EncryptUpdate(ctx.get(), nullptr, &n, pAad, nAadLen) != 1)
    return Fail(sErr, "EVP_EncryptUpdate(AAD) failed (cipher %d)", nAlg);
  int nOut = 0;
  if (EVP_EncryptUpdate(ctx.get(), pOut, &nOut, pPlain, nPlainLen) != 1)
    return Fail(sErr, "EVP_EncryptUpdate(plaintext) failed (cipher %d)", nAlg);
  int nFinal = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), pOut + nOut, &nFinal) != 1)
    return Fail(sErr, "EVP_EncryptFinal failed (cipher %d)", nAlg);
  nOutLen = nOut + nFinal;
  if (nOutLen < 0)
    return Fail(sErr, "invalid ciphertext length (cipher %d, ciphertext len %d)", nAlg, nOutLen);
  // The tag is complete only after the final call, so it cannot be fetched sooner.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, nTag, tag.data()) != 1)
    return Fail(sErr, "failed to get tag (cipher %d)", nAlg);
  // Clears what lies past the tag in a larger buffer: with 20 bytes, 16 to 19 become zero.
  for (size_t i = nTag; i < tag.size(); ++i) tag[i] = 0;
  return true;
}

// Reverses SMB3Encrypt and checks the tag. No lengths come with pNonce and pTag, so they must
// point to at least 11 or 12 bytes (by cipher) and 16 bytes. When it returns false, plain may hold
// unverified bytes and must not be used.
bool SMB3Decrypt(int32_t nAlg, const TavSmbBytes& key, const unsigned char* pNonce,
                 const unsigned char* pTag, const unsigned char* pAad, int nAadLen,
                 const unsigned char* pCipher, int nCipherLen, TavSmbBytes& plain, Str& sErr) {
  int nKey, nIv, nTag;
  if (!SMB3GetEncryptionParams(nAlg, nKey, nIv, nTag)) return Fail(sErr, "unsupported cipher %d", nAlg);
  if (static_cast<int>(key.size()) < nKey)
    return Fail(sErr, "bad decryption key length (%d < %d)", static_cast<int>(key.size()), nKey);
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), CipherOf(nAlg), nullptr, nullptr, nullptr) != 1) {
    sErr = "failed to init cipher";
    return false;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, nIv, nullptr) != 1)
    return Fail(sErr, "failed to set cipher IV length (cipher %d, ivlen %d)", nAlg, nIv);
  // The expected tag goes in before any data because CCM compares it while decrypting. The cast is
  // needed as the OpenSSL call takes a non-const pointer, though it just reads here.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, nTag, const_cast<unsigned char*>(pTag)) != 1)
    return Fail(sErr, "failed to set cipher Tag length (cipher %d, taglen %d)", nAlg, nTag);
  if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), pNonce) != 1)
    return Fail(sErr, "failed to set Key and IV (cipher %d)", nAlg);
  int n = 0;
  if (nAlg == 1 && EVP_DecryptUpdate(ctx.get(), nullptr, &n, nullptr, nCipherLen) != 1)
    return Fail(sErr, "failed to provide CCM ciphertext length (cipher %d, ciphertextlen %d)", nAlg,
                nCipherLen);
  if (EVP_DecryptUpdate(ctx.get(), nullptr, &n, pAad, nAadLen) != 1)
    return Fail(sErr, "failed to provide AAD data to cipher (cipher %d)", nAlg);
  // Rounds up to a multiple of 64 and adds 64 more: 100 bytes give 128 + 64 = 192. An empty
  // message still gets 64, so data() is a real buffer.
  plain.resize((static_cast<size_t>(nCipherLen) + 63) / 64 * 64 + 64);
  int nOut = 0;
  if (EVP_DecryptUpdate(ctx.get(), plain.data(), &nOut, pCipher, nCipherLen) != 1)
    return Fail(sErr, "failed to decrypt (cipher %d)", nAlg);
  // GCM compares the tag in the final call, so skipping it would accept altered data. CCM has
  // already done so in the update above and needs no final call.
  if (nAlg == 2) {
    int nFinal = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + nOut, &nFinal) != 1)
      return Fail(sErr, "failed to decrypt (cipher %d)", nAlg);
    nOut += nFinal;
  }
  // Cuts the working room off again, leaving the decrypted bytes.
  plain.resize(nOut);
  return true;
}

namespace {
// Here 1 is HMAC-SHA256 and 2 is AES-128-CMAC. This numbering is separate from the cipher numbers
// above, although both parameters are called nAlg.
bool ComputeSignature(int32_t nAlg, const TavSmbBytes& key, const unsigned char* pMsg,
                      unsigned long nLen, unsigned char sig[16]) {
  std::memset(sig, 0, 16);
  if (nAlg == 1) {
    unsigned char mac[32];
    if (TavSha256Hmac(key.data(), static_cast<uint32_t>(key.size()), pMsg, nLen, mac) != 32)
      return false;
    // The HMAC has 32 bytes but the header field holds 16, so the first half is the signature.
    std::memcpy(sig, mac, 16);
  } else if (nAlg == 2) {
    if (TavAes128Cmac(key.data(), static_cast<uint32_t>(key.size()), pMsg, nLen, sig) != 16)
      return false;
  }
  return true;
}
}  // namespace

// Signs in place. pMessage starts with the 4-byte transport prefix, which is not signed. The 16
// signature bytes must be zero on entry, since TavSmbVerifySignature computes over a zeroed field.
bool TavSmbSignMessage(int32_t nAlg, const TavSmbBytes& key, unsigned char* pMessage,
                       unsigned long nLength, Str& sErr) {
  if (!pMessage) {
    sErr = "NULL message";
    return false;
  }
  if (nLength <= 63) {
    sErr = "message too short";
    return false;
  }
  if (key.empty()) {
    sErr = "empty signing key";
    return false;
  }
  unsigned char sig[16];
  if (!ComputeSignature(nAlg, key, pMessage + 4, nLength - 4, sig)) return false;
  // The signature sits at offset 48 of the SMB2 header; with the prefix that is 4 + 48 = 52.
  std::memcpy(pMessage + 52, sig, 16);
  return true;
}

bool TavSmbVerifySignature(int32_t nAlg, const TavSmbBytes& key, const unsigned char* pMessage,
                           unsigned long nLength) {
  // The 4-byte prefix and the 64-byte SMB2 header make 68, the least that holds a whole signature
  // field.
  if (nLength < 68 || key.empty()) return false;
  // Works on a copy because the field has to be zeroed and the message is const. The copy starts
  // after the prefix, so the field is at 48 in it and at 52 in pMessage.
  TavSmbBytes copy(pMessage + 4, pMessage + nLength);
  std::memset(copy.data() + 48, 0, 16);
  unsigned char sig[16];
  if (!ComputeSignature(nAlg, key, copy.data(), copy.size(), sig)) return false;
  return std::memcmp(sig, pMessage + 52, 16) == 0;
}

// Counter-mode key derivation with HMAC-SHA256, as SMB 3 uses it. One round yields 32 bytes,
// enough for a 16-byte key. With an empty key, out stays as it was.
void TavSmb3KeyDerivation(const TavSmbBytes& key, const char* pszLabel, const unsigned char* pCtx,
                          size_t nCtx, TavSmbBytes& out) {
  TAV_SOFTASSERT(!key.empty());
  if (key.empty()) return;
  // The round counter, big-endian. It stays at 1 as one round is enough.
  TavSmbBytes input = {0, 0, 0, 1};
  // The label goes in with its terminating zero, and the zero pushed next is the separator, so two
  // zeros follow the text. For SMBSigningKey and a 64-byte context the input is 4 + 14 + 1 + 64 +
  // 4 = 87 bytes.
  input.insert(input.end(), pszLabel, pszLabel + std::strlen(pszLabel) + 1);
  input.push_back(0);
  input.insert(input.end(), pCtx, pCtx + nCtx);
  // The length of the derived key in bits, big-endian: 0x80 is 128, matching the 16 bytes taken
  // below.
  const unsigned char len[4] = {0, 0, 0, 0x80};
  input.insert(input.end(), len, len + 4);
  unsigned char mac[32];
  TavSha256Hmac(key.data(), static_cast<uint32_t>(key.size()), input.data(),
                static_cast<uint32_t>(input.size()), mac);
  out.assign(mac, mac + 16);
}

// Below 0x0300 the session key signs directly. For 0x0311 the key depends on the preauthentication
// hash, so client and server agree only if they hashed the same messages.
void TavSmb23DeriveSigningKeys(const TavSmbBytes& sessionKey, int32_t nDialect,
                               const TavSmbBytes& preauthHash, TavSmbBytes& signingKey) {
  if (nDialect < 0x0300) {
    signingKey = sessionKey;
  } else if (nDialect == 0x0311) {
    TavSmb3KeyDerivation(sessionKey, "SMBSigningKey", preauthHash.data(), preauthHash.size(),
                         signingKey);
  } else {
    // The context is 8 bytes long: the 7 letters and the terminating zero, which is part of the
    // derivation.
    TavSmb3KeyDerivation(sessionKey, "SMB2AESCMAC", reinterpret_cast<const unsigned char*>("SmbSign"),
                         8, signingKey);
  }
}

// Seen from the client: encKey covers client to server and decKey the way back. Swapping the two
// would leave both sides unable to read each other.
void TavSmb3DeriveEncryptionKeys(const TavSmbBytes& sessionKey, int32_t nDialect,
                                 const TavSmbBytes& preauthHash, TavSmbBytes& encKey,
                                 TavSmbBytes& decKey) {
  if (nDialect == 0x0311) {
    TavSmb3KeyDerivation(sessionKey, "SMBC2SCipherKey", preauthHash.data(), preauthHash.size(),
                         encKey);
    TavSmb3KeyDerivation(sessionKey, "SMBS2CCipherKey", preauthHash.data(), preauthHash.size(),
                         decKey);
  } else {
    // The trailing blank belongs to the context. With it both texts have 9 characters, and the
    // length 10 takes in the terminating zero.
    TavSmb3KeyDerivation(sessionKey, "SMB2AESCCM",
                         reinterpret_cast<const unsigned char*>("ServerIn "), 10, encKey);
    TavSmb3KeyDerivation(sessionKey, "SMB2AESCCM",
                         reinterpret_cast<const unsigned char*>("ServerOut"), 10, decKey);
  }
}

// Chains the hash: the new value is SHA-512 of the old value followed by the message. Messages
// must therefore go in once each and in the order exchanged, or the 0x0311 keys will differ from
// the server's.
void TavSmb3PreauthHashUpdate(TavSmbBytes& hash, const unsigned char* pData, size_t nLen) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[64];
  unsigned int nOut = 0;
  EVP_DigestInit_ex(ctx, EVP_sha512(), nullptr);
  EVP_DigestUpdate(ctx, hash.data(), hash.size());
  EVP_DigestUpdate(ctx, pData, nLen);
  EVP_DigestFinal_ex(ctx, out, &nOut);
  EVP_MD_CTX_free(ctx);
  hash.assign(out, out + 64);
}

// Treats the two halves as one 128-bit counter. When the low half wraps from its highest value to
// 0, the high half goes up by one, so high 3 becomes 4 and the pair does not repeat.
void TavSmb3NonceIncrement(uint64_t& nLow, uint64_t& nHigh) {
  if (++nLow == 0) ++nHigh;
}
