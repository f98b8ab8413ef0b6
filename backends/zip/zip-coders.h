// zip-coders.h: the coder chain of one zip entry: a compressor or
// decompressor (stored or raw deflate) that owns at most one encryption
// coder (the traditional PKWARE encryption, or WinZip AES-256 with an
// HMAC-SHA1 authentication code).
//
// Writing: `Init` the compressor, then `Code` each input buffer until all
// of it is consumed, storing each output in turn, then `Close` until it
// writes nothing. Reading: `Init` the decompressor, give the encryption
// header to the decoder's `InitHeader`, then `Code` the stored bytes;
// `Code` may consume less than it is given, and the caller presents the
// rest again. Every byte passes the encryption coder once and in order, so
// a chain serves one entry and is not reusable after a failure.
//
// Failures set kind 6 and the texts given below. Thread-safety: a chain
// is used by one thread at a time; nothing is locked.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

struct ZipFileInfo;
struct evp_mac_ctx_st;
struct evp_cipher_ctx_st;

// --- Encryption coders -------------------------------------------------------

class CCryptoZipCoder {
 public:
  using CStr = TAV::CStringT<char>;
  virtual ~CCryptoZipCoder() = default;
  // 1 traditional encryption, 2 AES.
  virtual int GetType() const = 0;
  // Encoders: prepare keys and header from the record's password.
  virtual bool Init(const ZipFileInfo& zfi, TavTermErr& err, CStr& sErr);
  // Decoders: read the encryption header and check the password.
  virtual bool InitHeader(const ZipFileInfo& zfi, const uint8_t* pHeader, TavTermErr& err,
                          CStr& sErr);
  // Encrypts or decrypts in place, authentication included.
  virtual bool Code(uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) = 0;
  // Encryption or decryption only.
  virtual bool CodeData(uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) = 0;
  // Authentication only (over cipher text).
  virtual bool UpdateHash(const uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) = 0;
  virtual size_t GetHeaderSize() const = 0;
  virtual size_t GetHeader(uint8_t* /*pOut*/) { return 0; }
  virtual size_t GetFooterSize() const { return 0; }
  virtual size_t GetFooter(uint8_t* /*pOut*/) { return 0; }
  virtual bool Check(const uint8_t* /*pFooter*/) { return false; }
};

// The traditional encryption of the zip application note.
class CZipCryptoBaseCoder : public CCryptoZipCoder {
 public:
  int GetType() const override { return 1; }
  size_t GetHeaderSize() const override { return 12; }
  bool CodeData(uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) override {
    return Code(pBuf, nLen, err, sErr);
  }
  bool UpdateHash(const uint8_t*, size_t, TavTermErr&, CStr&) override { return true; }

 protected:
  void InitKeys(const CStr& sPassword);
  uint8_t DecryptByte() const;
  void UpdateKeys(uint8_t c);
  uint8_t Encode(uint8_t c);
  uint8_t Decode(uint8_t c);

  uint64_t m_keys[3] = {0, 0, 0};
  const z_crc_t* m_pCrcTable = nullptr;
  uint8_t m_header[12] = {};
};

class CZipCryptoEncoder : public CZipCryptoBaseCoder {
 public:
  // The 12-byte header as minizip's `crypthead` makes it, with the check
  // value from the entry's DOS date and time.
  bool Init(const ZipFileInfo& zfi, TavTermErr& err, CStr& sErr) override;
  bool Code(uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) override;
  size_t GetHeader(uint8_t* pOut) override;
};

class CZipCryptoDecoder : public CZipCryptoBaseCoder {
 public:
  // Fails with "ZipCrypto: bad password" when the decoded check byte
  // differs (only that byte is compared).
  bool InitHeader(const ZipFileInfo& zfi, const uint8_t* pHeader, TavTermErr& err,
                  CStr& sErr) override;
  bool Code(uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) override;
};

// WinZip AES-256: PBKDF2-HMAC-SHA1 (1000 rounds) gives the AES key, the
// HMAC key and the 2-byte verifier; counter mode with a little-endian
// counter starting at 1; the first 10 bytes of HMAC-SHA1 over the cipher
// text close the entry.
class CAESCryptoBaseEncoder : public CCryptoZipCoder {
 public:
  CAESCryptoBaseEncoder();
  ~CAESCryptoBaseEncoder() override;
  CAESCryptoBaseEncoder(const CAESCryptoBaseEncoder&) = delete;
  CAESCryptoBaseEncoder& operator=(const CAESCryptoBaseEncoder&) = delete;
  int GetType() const override { return 2; }
  size_t GetHeaderSize() const override { return 18; }
  size_t GetFooterSize() const override { return 10; }
  bool CodeData(uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) override;
  bool UpdateHash(const uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) override;

 protected:
  // Derives the keys from the password and `m_salt`; `aVerifier` gets the
  // derived verifier.
  bool DeriveKeys(const CStr& sPassword, uint8_t aVerifier[2], TavTermErr& err, CStr& sErr);
  // The first 10 bytes of the authentication code; false when it fails.
  bool FinalHash(uint8_t aOut[10]);

  evp_mac_ctx_st* m_pHashCtx = nullptr;    // owned
  evp_cipher_ctx_st* m_pAesCtx = nullptr;  // owned; AES-256 block encryption (the key schedule)
  uint8_t m_nCtrPos = 16;
  uint8_t m_ctr[16] = {};
  uint8_t m_keyStream[16] = {};
  uint8_t m_salt[16] = {};
  uint8_t m_verifier[2] = {};
};

class CAESCryptoEncoder : public CAESCryptoBaseEncoder {
 public:
  bool Init(const ZipFileInfo& zfi, TavTermErr& err, CStr& sErr) override;
  bool Code(uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) override;
  size_t GetHeader(uint8_t* pOut) override;
  size_t GetFooter(uint8_t* pOut) override;
};

class CAESCryptoDecoder : public CAESCryptoBaseEncoder {
 public:
  // Fails with "AES: bad password" when the verifier differs.
  bool InitHeader(const ZipFileInfo& zfi, const uint8_t* pHeader, TavTermErr& err,
                  CStr& sErr) override;
  bool Code(uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) override;
  bool Check(const uint8_t* pFooter) override;
};

// --- Compressors ---------------------------------------------------------------

class CBaseZipCompressor {
 public:
  using CStr = TAV::CStringT<char>;
  CBaseZipCompressor(uint64_t nFileSize, uint64_t nBufLen)
      : m_nBufLen(nBufLen), m_nFileSize(nFileSize) {}
  virtual ~CBaseZipCompressor();
  CBaseZipCompressor(const CBaseZipCompressor&) = delete;
  CBaseZipCompressor& operator=(const CBaseZipCompressor&) = delete;

  // 1 stored, 2 deflate.
  virtual int GetType() const = 0;
  // Allocates the internal buffer when `m_nBufLen` is not 0.
  virtual bool Init(TavTermErr& err, CStr& sErr);
  // Flushes the end of the stream; `nWritten` 0 once nothing is left.
  virtual bool Close(uint8_t* pOut, size_t nOutLen, size_t& nWritten, TavTermErr& err, CStr& sErr);
  // One coding step.
  virtual bool Code(const uint8_t* pIn, size_t nInLen, size_t& nConsumed, uint8_t* pOut,
                    size_t nOutLen, size_t& nProduced, TavTermErr& err, CStr& sErr) = 0;

  // Takes the encryption coder (owned from now on).
  void AttachCoder(CCryptoZipCoder* pCoder);
  bool IsAesCoder() const { return m_pCoder != nullptr && m_pCoder->GetType() == 2; }

  uint64_t m_nBufLen = 0;
  std::vector<uint8_t> m_pBuf;
  CCryptoZipCoder* m_pCoder = nullptr;  // owned; may be null
  uint64_t m_nFileSize = 0;
  uint32_t m_nCrc = 0;
  uint64_t m_nCompressedSize = 0;
  uint64_t m_nUncompressedSize = 0;
};

class CPlainDataCompressor : public CBaseZipCompressor {
 public:
  using CBaseZipCompressor::CBaseZipCompressor;
  int GetType() const override { return 1; }
  bool Code(const uint8_t* pIn, size_t nInLen, size_t& nConsumed, uint8_t* pOut, size_t nOutLen,
            size_t& nProduced, TavTermErr& err, CStr& sErr) override;
};

class CDeflateCompressor : public CBaseZipCompressor {
 public:
  using CBaseZipCompressor::CBaseZipCompressor;
  ~CDeflateCompressor() override;
  int GetType() const override { return 2; }
  bool Init(TavTermErr& err, CStr& sErr) override;
  bool Close(uint8_t* pOut, size_t nOutLen, size_t& nWritten, TavTermErr& err, CStr& sErr) override;
  bool Code(const uint8_t* pIn, size_t nInLen, size_t& nConsumed, uint8_t* pOut, size_t nOutLen,
            size_t& nProduced, TavTermErr& err, CStr& sErr) override;

  z_stream m_zstream = {};
  bool m_bZInited = false;
  bool m_bEnded = false;  // deflate reported the stream's end
};

class CPlainDataDecompressor : public CBaseZipCompressor {
 public:
  using CBaseZipCompressor::CBaseZipCompressor;
  int GetType() const override { return 1; }
  bool Code(const uint8_t* pIn, size_t nInLen, size_t& nConsumed, uint8_t* pOut, size_t nOutLen,
            size_t& nProduced, TavTermErr& err, CStr& sErr) override;
};

class CDeflateDecompressor : public CBaseZipCompressor {
 public:
  using CBaseZipCompressor::CBaseZipCompressor;
  ~CDeflateDecompressor() override;
  int GetType() const override { return 2; }
  bool Init(TavTermErr& err, CStr& sErr) override;
  bool Code(const uint8_t* pIn, size_t nInLen, size_t& nConsumed, uint8_t* pOut, size_t nOutLen,
            size_t& nProduced, TavTermErr& err, CStr& sErr) override;
  bool InflateBuffer(const uint8_t* pIn, size_t nInLen, size_t& nConsumed, uint8_t* pOut,
                     size_t nOutLen, size_t& nProduced, TavTermErr& err, CStr& sErr);

  z_stream m_zstream = {};
  bool m_bZInited = false;
  uint64_t m_nBufPos = 0;
  uint64_t m_nDataInBuf = 0;
};
