// tav-smb3-crypto.h: SMB signing (HMAC-SHA256, AES-128-CMAC), SMB 3
// encryption (the transform header, AES-128-CCM and AES-128-GCM), the
// SP800-108 key derivation and the SHA-512 pre-authentication hash.
//
// Every message buffer starts with the 4-byte direct-TCP header, so SMB2
// header offsets are buffer offsets minus 4. The connection's send worker
// signs and encrypts; its receive worker verifies and decrypts.
//
// Thread-safety: the free functions keep no state.
#pragma once

#include <cstdint>
#include <vector>

#include "smb/tav-smb-unit.h"

enum EnTavSmbSignAlgorithm : int32_t {
  TavSmbSign_None = 0,
  TavSmbSign_HMAC_SHA256 = 1,
  TavSmbSign_AES_CMAC = 2,
};

using TavSmbBytes = std::vector<unsigned char>;

// The 52-byte SMB 3 TRANSFORM_HEADER.
class TavSmb3TransformHeader : public TavSmbProtocolUnit {
 public:
  static constexpr unsigned long kSize = 52;
  TavSmb3TransformHeader() { Init(); }
  void Init();
  bool Write(unsigned char* pBuf, unsigned long nSize, unsigned long& nWritten, TavTermErr& err,
             TAV::CStringT<char>& sErr) override;
  bool Read(unsigned char* pBuf, unsigned long nSize, unsigned long& nRead, TavTermErr& err,
            TAV::CStringT<char>& sErr) override;
  TAV::CStringT<char> StrA() const override;
  static unsigned long GetNonceOffset() { return 20; }
  static void PatchSignature(const TavSmbBytes& tag, unsigned char* pHeader);

  TavSmbBytes m_signature;  // always 16 bytes
  TavSmbBytes m_nonce;      // always 16 bytes
  uint32_t m_nOriginalMessageSize;
  uint16_t m_nFlags;
  uint64_t m_nSessionId;
};

// Key, IV and tag lengths of cipher 1 (CCM: 16, 11, 16) and 2 (GCM: 16, 12,
// 16); -1 each and false for any other.
bool SMB3GetEncryptionParams(int32_t nAlg, int& nKeyLen, int& nIvLen, int& nTagLen);

bool SMB3Encrypt(int32_t nAlg, const TavSmbBytes& key, const unsigned char* pNonce, int nNonceLen,
                 const unsigned char* pPlain, int nPlainLen, const unsigned char* pAad, int nAadLen,
                 unsigned char* pOut, int& nOutLen, TavSmbBytes& tag, TAV::CStringT<char>& sErr);

// Decrypts `nCipherLen` bytes and checks the tag; the texts of the
// connection's receive path.
bool SMB3Decrypt(int32_t nAlg, const TavSmbBytes& key, const unsigned char* pNonce,
                 const unsigned char* pTag, const unsigned char* pAad, int nAadLen,
                 const unsigned char* pCipher, int nCipherLen, TavSmbBytes& plain,
                 TAV::CStringT<char>& sErr);

// Signs a whole message buffer (transport header included) in place.
bool TavSmbSignMessage(int32_t nAlg, const TavSmbBytes& key, unsigned char* pMessage,
                       unsigned long nLength, TAV::CStringT<char>& sErr);
// True when the message's signature matches the one computed over a copy
// with a zeroed Signature field.
bool TavSmbVerifySignature(int32_t nAlg, const TavSmbBytes& key, const unsigned char* pMessage,
                           unsigned long nLength);

// SP800-108 counter mode, HMAC-SHA256, one round, L = 128. An empty key
// leaves `out` as it is.
void TavSmb3KeyDerivation(const TavSmbBytes& key, const char* pszLabel, const unsigned char* pCtx,
                          size_t nCtx, TavSmbBytes& out);
void TavSmb23DeriveSigningKeys(const TavSmbBytes& sessionKey, int32_t nDialect,
                               const TavSmbBytes& preauthHash, TavSmbBytes& signingKey);
void TavSmb3DeriveEncryptionKeys(const TavSmbBytes& sessionKey, int32_t nDialect,
                                 const TavSmbBytes& preauthHash, TavSmbBytes& encKey,
                                 TavSmbBytes& decKey);

// hash = SHA-512(hash || data).
void TavSmb3PreauthHashUpdate(TavSmbBytes& hash, const unsigned char* pData, size_t nLen);

// The 128-bit little-endian nonce counter (low word first) plus one.
void TavSmb3NonceIncrement(uint64_t& nLow, uint64_t& nHigh);
