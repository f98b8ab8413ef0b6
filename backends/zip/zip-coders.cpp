// zip-coders.cpp: stored and deflate coders, the traditional encryption
// and WinZip AES (zip-coders.h).
#include "backends/zip/zip-coders.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "backends/zip/zip-archive.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-zip-folder.h"

namespace {

using CStr = TAV::CStringT<char>;

// Sets the failure kind and text in one go and returns false, so a caller can write `return
// Fail(...)`.
bool Fail(const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

// `pszFormat` must hold exactly one `%d`. It receives the oldest code on OpenSSL's error queue,
// taken off the queue and cut to an int, or 0 when the failing step queued nothing.
bool FailErr(const char* pszFormat, TavTermErr& err, CStr& sErr) {
  CStr s;
  s.Format(pszFormat, static_cast<int>(ERR_get_error()));
  return Fail(s, err, sErr);
}

// zlib takes its length as a `uInt`, so the data goes through in steps of at most 1 GiB; 2.5 GiB
// takes three. With `n` 0 the running value comes back unchanged without calling `crc32`, which
// would reset it to 0 for a null pointer.
uint32_t Crc(uint32_t nCrc, const uint8_t* p, size_t n) {
  while (n > 0) {
    const uInt nStep = static_cast<uInt>(std::min<size_t>(n, 0x40000000));
    nCrc = static_cast<uint32_t>(crc32(nCrc, p, nStep));
    p += nStep;
    n -= nStep;
  }
  return nCrc;
}

}  // namespace

// --- CCryptoZipCoder ------------------------------------------------------------

bool CCryptoZipCoder::Init(const ZipFileInfo&, TavTermErr&, CStr&) { return false; }

// The base versions of `Init` and `InitHeader` refuse without setting `err` or `sErr`. The
// traditional and AES encoders override `Init`, their decoders `InitHeader`, so using a coder in
// the wrong direction fails with no text.
bool CCryptoZipCoder::InitHeader(const ZipFileInfo&, const uint8_t*, TavTermErr&, CStr&) {
  return false;
}

// --- Traditional encryption ---------------------------------------------------------

void CZipCryptoBaseCoder::InitKeys(const CStr& sPassword) {
  m_pCrcTable = get_crc_table();
  m_keys[0] = 305419896UL;
  m_keys[1] = 591751049UL;
  m_keys[2] = 878082192UL;
  // As minizip, the password ends at its first NUL byte.
  const char* p = sPassword.GetRawString();
  for (int i = 0; i < sPassword.GetLength() && p[i] != '\0'; i++)
    UpdateKeys(static_cast<uint8_t>(p[i]));
}

// Derives the next key stream byte from the low 16 bits of `m_keys[2]` without changing any key.
// The arithmetic stays unsigned because the product can reach 65535 * 65534 = 4294770690, more
// than a signed 32-bit int holds.
uint8_t CZipCryptoBaseCoder::DecryptByte() const {
  const unsigned nTemp = (static_cast<unsigned>(m_keys[2]) & 0xffff) | 2;
  return static_cast<uint8_t>(((nTemp * (nTemp ^ 1)) >> 8) & 0xff);
}

// Advances the three keys by one plain text byte. The order matters: the new `m_keys[0]` feeds
// `m_keys[1]`, whose new top byte feeds `m_keys[2]`.
void CZipCryptoBaseCoder::UpdateKeys(uint8_t c) {
  auto crc = [this](uint64_t k, uint8_t b) -> uint64_t {
    return m_pCrcTable[(static_cast<int>(k) ^ b) & 0xff] ^ (k >> 8);
  };
  m_keys[0] = crc(m_keys[0], c);
  m_keys[1] += m_keys[0] & 0xff;
  // The mask keeps the key modulo 2^32 even where the key type is wider; otherwise the shift by 24
  // below would no longer yield the top byte of a 32-bit value.
  m_keys[1] = (m_keys[1] * 134775813UL + 1) & 0xFFFFFFFFUL;
  m_keys[2] = crc(m_keys[2], static_cast<uint8_t>(m_keys[1] >> 24));
}

// The key stream byte is taken before the keys move on, and they move on with the plain byte `c`.
// `Decode` has to recover the plain byte first to make the same step, so both sides stay in
// lockstep only if every byte passes once and in order.
uint8_t CZipCryptoBaseCoder::Encode(uint8_t c) {
  const uint8_t t = DecryptByte();
  UpdateKeys(c);
  return static_cast<uint8_t>(t ^ c);
}

uint8_t CZipCryptoBaseCoder::Decode(uint8_t c) {
  const uint8_t p = static_cast<uint8_t>(c ^ DecryptByte());
  UpdateKeys(p);
  return p;
}

// Prepares the 12-byte encryption header and leaves the keys in the state that the first data byte
// needs, so nothing may be encoded between this and the first `Code`.
bool CZipCryptoEncoder::Init(const ZipFileInfo& zfi, TavTermErr&, CStr&) {
  const unsigned long c =
      GetZipCryptoCRCFromModTime(static_cast<unsigned long>(zfi.m_nDosDateTime));
  // The random source of minizip's header: the C library's generator,
  // seeded once per process.
  static unsigned s_nCalls = 0;
  if (++s_nCalls == 1) srand(static_cast<unsigned>(time(nullptr) ^ 3141592654UL));
  uint8_t aRandom[10];
  InitKeys(zfi.m_sPassword);
  for (uint8_t& b : aRandom) b = Encode(static_cast<uint8_t>((rand() >> 7) & 0xff));
  // The first pass only scrambled the random bytes. The keys start over here because the decoder
  // begins from the password alone when it reads the header.
  InitKeys(zfi.m_sPassword);
  for (int i = 0; i < 10; i++) m_header[i] = Encode(aRandom[i]);
  m_header[10] = Encode(static_cast<uint8_t>((c >> 16) & 0xff));
  // This is the byte `CZipCryptoDecoder::InitHeader` compares. It comes from the modification
  // time, since the header is written before the data's CRC is known.
  m_header[11] = Encode(static_cast<uint8_t>((c >> 24) & 0xff));
  return true;
}

bool CZipCryptoEncoder::Code(uint8_t* pBuf, size_t nLen, TavTermErr&, CStr&) {
  for (size_t i = 0; i < nLen; i++) pBuf[i] = Encode(pBuf[i]);
  return true;
}

size_t CZipCryptoEncoder::GetHeader(uint8_t* pOut) {
  memcpy(pOut, m_header, sizeof(m_header));
  return sizeof(m_header);
}

// Decrypting the header both tests the password and advances the keys to where the data begins, so
// it must run once before `Code`.
bool CZipCryptoDecoder::InitHeader(const ZipFileInfo& zfi, const uint8_t* pHeader, TavTermErr& err,
                                   CStr& sErr) {
  InitKeys(zfi.m_sPassword);
  memcpy(m_header, pHeader, sizeof(m_header));
  for (uint8_t& b : m_header) b = Decode(b);
  // With a data descriptor the check byte is the high byte of the DOS time: 0x6A for a time of
  // 0x6A3C. Without one it is the top byte of the CRC from the local header.
  const uint8_t nExpected = zfi.m_bDataDescriptor
                                ? static_cast<uint8_t>((zfi.m_nDosDateTime >> 8) & 0xff)
                                : static_cast<uint8_t>((zfi.m_nCrc >> 24) & 0xff);
  // One byte is compared, so about one wrong password in 256 passes here and shows up only in the
  // decoded data.
  if (m_header[11] != nExpected) return Fail("ZipCrypto: bad password", err, sErr);
  return true;
}

bool CZipCryptoDecoder::Code(uint8_t* pBuf, size_t nLen, TavTermErr&, CStr&) {
  for (size_t i = 0; i < nLen; i++) pBuf[i] = Decode(pBuf[i]);
  return true;
}

// --- WinZip AES ----------------------------------------------------------------------

CAESCryptoBaseEncoder::CAESCryptoBaseEncoder() = default;

CAESCryptoBaseEncoder::~CAESCryptoBaseEncoder() {
  if (m_pHashCtx != nullptr) EVP_MAC_CTX_free(m_pHashCtx);
  if (m_pAesCtx != nullptr) EVP_CIPHER_CTX_free(m_pAesCtx);
}

// Stretches password and `m_salt` into 66 bytes: 0-31 the AES-256 key, 32-63 the HMAC key, 64-65
// the password verifier. `m_salt` must be filled first, and an object can derive keys only once,
// because the contexts made here live until its destructor.
bool CAESCryptoBaseEncoder::DeriveKeys(const CStr& sPassword, uint8_t aVerifier[2], TavTermErr& err,
                                       CStr& sErr) {
  TAV_SOFTASSERT(m_pHashCtx == nullptr);
  if (m_pHashCtx != nullptr) return Fail("AES: keys already derived", err, sErr);
  uint8_t aKeys[66];
  // The full length is passed, so a NUL byte inside the password counts here, unlike in
  // `InitKeys`.
  const int nRc = PKCS5_PBKDF2_HMAC_SHA1(sPassword.GetRawString(), sPassword.GetLength(), m_salt,
                                         sizeof(m_salt), 1000, sizeof(aKeys), aKeys);
  if (nRc < 1) return FailErr("PKCS5_PBKDF2_HMAC_SHA1: err=%d", err, sErr);
  memcpy(aVerifier, aKeys + 64, 2);
  // 16 marks the key stream block as used up, so the first data byte makes `CodeData` compute a
  // block.
  m_nCtrPos = 16;
  memset(m_ctr, 0, sizeof(m_ctr));
  m_pAesCtx = EVP_CIPHER_CTX_new();
  if (m_pAesCtx == nullptr ||
      EVP_EncryptInit_ex(m_pAesCtx, EVP_aes_256_ecb(), nullptr, aKeys, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(m_pAesCtx, 0) != 1) {
    OPENSSL_cleanse(aKeys, sizeof(aKeys));
    return FailErr("AES_set_encrypt_key: err=%d", err, sErr);
  }
  EVP_MAC* pMac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (pMac != nullptr) m_pHashCtx = EVP_MAC_CTX_new(pMac);
  // The context keeps its own reference to the algorithm, so this one can go at once. After a
  // failed fetch `pMac` is null, which is accepted, and `m_pHashCtx` stays null for the check
  // below.
  EVP_MAC_free(pMac);
  char szDigest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, szDigest, 0),
                         OSSL_PARAM_construct_end()};
  const bool bMacOk =
      m_pHashCtx != nullptr && EVP_MAC_init(m_pHashCtx, aKeys + 32, 32, params) == 1;
  // The keys are wiped before the result is looked at, so success and failure both pass through
  // here.
  OPENSSL_cleanse(aKeys, sizeof(aKeys));
  if (!bMacOk) return FailErr("HMAC_Init_ex: err=%d", err, sErr);
  return true;
}

// XORs the data with a key stream made by encrypting a counter, so the same code encrypts and
// decrypts. `m_nCtrPos` survives between calls, so data may be split anywhere: 10 bytes and then
// 10 more give the same result as 20 at once.
bool CAESCryptoBaseEncoder::CodeData(uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) {
  if (m_pAesCtx == nullptr) return Fail("AES: coder not initialised", err, sErr);
  for (size_t i = 0; i < nLen; i++) {
    if (m_nCtrPos == 16) {
      // The counter is little-endian and raised before use, so bytes 0-15 of the data use counter
      // 1 and bytes 16-31 counter 2. At block 256 the first byte wraps to 0 and the carry sets the
      // second to 1.
      for (int j = 0; j < 8; j++)
        if (++m_ctr[j] != 0) break;
      int nOut = 0;
      if (EVP_EncryptUpdate(m_pAesCtx, m_keyStream, &nOut, m_ctr, 16) != 1 || nOut != 16)
        return FailErr("AES_encrypt: err=%d", err, sErr);
      m_nCtrPos = 0;
    }
    pBuf[i] ^= m_keyStream[m_nCtrPos++];
  }
  return true;
}

bool CAESCryptoBaseEncoder::UpdateHash(const uint8_t* pBuf, size_t nLen, TavTermErr& err,
                                       CStr& sErr) {
  if (m_pHashCtx == nullptr || EVP_MAC_update(m_pHashCtx, pBuf, nLen) != 1)
    return FailErr("HMAC_Update: err=%d", err, sErr);
  return true;
}

// Ends the HMAC and keeps the first 10 of its 20 bytes, the length WinZip AES stores. Call it
// once, after the last data byte has been hashed.
bool CAESCryptoBaseEncoder::FinalHash(uint8_t aOut[10]) {
  uint8_t aMac[EVP_MAX_MD_SIZE];
  size_t nMac = 0;
  if (m_pHashCtx == nullptr || EVP_MAC_final(m_pHashCtx, aMac, &nMac, sizeof(aMac)) != 1 ||
      nMac < 10)
    return false;
  memcpy(aOut, aMac, 10);
  return true;
}

bool CAESCryptoEncoder::Init(const ZipFileInfo& zfi, TavTermErr& err, CStr& sErr) {
  if (!TavGenerateRandomBytes(m_salt, sizeof(m_salt), err, sErr)) return false;
  return DeriveKeys(zfi.m_sPassword, m_verifier, err, sErr);
}

// The HMAC covers the cipher text, so encryption comes first here, while the decoder hashes before
// it decrypts the same buffer in place.
bool CAESCryptoEncoder::Code(uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) {
  return CodeData(pBuf, nLen, err, sErr) && UpdateHash(pBuf, nLen, err, sErr);
}

size_t CAESCryptoEncoder::GetHeader(uint8_t* pOut) {
  memcpy(pOut, m_salt, 16);
  memcpy(pOut + 16, m_verifier, 2);
  return 18;
}

// A return of 0 means the hash failed and `pOut` was not written.
size_t CAESCryptoEncoder::GetFooter(uint8_t* pOut) { return FinalHash(pOut) ? 10 : 0; }

bool CAESCryptoDecoder::InitHeader(const ZipFileInfo& zfi, const uint8_t* pHeader, TavTermErr& err,
                                   CStr& sErr) {
  memcpy(m_salt, pHeader, 16);
  memcpy(m_verifier, pHeader + 16, 2);
  uint8_t aDerived[2];
  if (!DeriveKeys(zfi.m_sPassword, aDerived, err, sErr)) return false;
  // Two bytes are compared, so about one wrong password in 65536 still passes; `Check` settles it
  // after all the cipher text has been hashed.
  if (memcmp(aDerived, m_verifier, 2) != 0) return Fail("AES: bad password", err, sErr);
  return true;
}

bool CAESCryptoDecoder::Code(uint8_t* pBuf, size_t nLen, TavTermErr& err, CStr& sErr) {
  return UpdateHash(pBuf, nLen, err, sErr) && CodeData(pBuf, nLen, err, sErr);
}

bool CAESCryptoDecoder::Check(const uint8_t* pFooter) {
  uint8_t aMac[10];
  return FinalHash(aMac) && CRYPTO_memcmp(aMac, pFooter, 10) == 0;
}

// --- Compressors ------------------------------------------------------------------------

CBaseZipCompressor::~CBaseZipCompressor() { delete m_pCoder; }

// A length of 0 leaves `m_pBuf` empty. That suits coders that never use it, but
// `CDeflateDecompressor` with a crypto coder would then make no progress.
bool CBaseZipCompressor::Init(TavTermErr& err, CStr& sErr) {
  if (m_nBufLen != 0) {
    try {
      m_pBuf.resize(m_nBufLen);
    } catch (const std::bad_alloc&) {
      return Fail("zip coder: buffer allocation failed", err, sErr);
    }
  }
  return true;
}

bool CBaseZipCompressor::Close(uint8_t*, size_t, size_t& nWritten, TavTermErr&, CStr&) {
  nWritten = 0;
  return true;
}

// Takes ownership of `pCoder` and frees the coder attached before, so the same pointer must not be
// attached twice.
void CBaseZipCompressor::AttachCoder(CCryptoZipCoder* pCoder) {
  delete m_pCoder;
  m_pCoder = pCoder;
}

bool CPlainDataCompressor::Code(const uint8_t* pIn, size_t nInLen, size_t& nConsumed, uint8_t* pOut,
                                size_t nOutLen, size_t& nProduced, TavTermErr& err, CStr& sErr) {
  const size_t n = std::min(nInLen, nOutLen);
  if (n > 0) memcpy(pOut, pIn, n);
  nConsumed = nProduced = n;
  if (m_pCoder != nullptr && !m_pCoder->Code(pOut, n, err, sErr)) return false;
  // The CRC is taken over the plain text in `pIn` after `pOut` was encrypted, so the two buffers
  // must not overlap. AES entries get no CRC, as their HMAC covers the data.
  if (!IsAesCoder()) m_nCrc = Crc(m_nCrc, pIn, n);
  m_nCompressedSize += n;
  m_nUncompressedSize += n;
  return true;
}

CDeflateCompressor::~CDeflateCompressor() {
  if (m_bZInited) deflateEnd(&m_zstream);
}

bool CDeflateCompressor::Init(TavTermErr& err, CStr& sErr) {
  if (!CBaseZipCompressor::Init(err, sErr)) return false;
  // The negative window size selects raw deflate, without zlib header and trailer, as zip entries
  // store it; `inflateInit2` has to use the same form.
  if (deflateInit2(&m_zstream, -1, 8, -15, 8, 0) != Z_OK)
    return Fail("CDeflateCompressor: Init error", err, sErr);
  m_bZInited = true;
  return true;
}

bool CDeflateCompressor::Code(const uint8_t* pIn, size_t nInLen, size_t& nConsumed, uint8_t* pOut,
                              size_t nOutLen, size_t& nProduced, TavTermErr& err, CStr& sErr) {
  nConsumed = nProduced = 0;
  if (!m_bZInited) return Fail("CDeflateCompressor: deflate error", err, sErr);
  m_zstream.next_in = const_cast<Bytef*>(pIn);
  m_zstream.avail_in = static_cast<uInt>(std::min<size_t>(nInLen, 0x40000000));
  m_zstream.next_out = pOut;
  m_zstream.avail_out = static_cast<uInt>(std::min<size_t>(nOutLen, 0x40000000));
  // Resetting the totals makes them count this call alone. Lengths are capped at 1 GiB, so a
  // caller must go by `nConsumed` and not assume that all input was taken.
  m_zstream.total_in = 0;
  m_zstream.total_out = 0;
  // deflate may hold input back, so `nProduced` can be 0 although bytes were consumed; `Close`
  // brings out the rest.
  const int nRc = deflate(&m_zstream, Z_NO_FLUSH);
  // Z_BUF_ERROR only says that no progress was possible.
  if (nRc < 0 && nRc != Z_BUF_ERROR) return Fail("CDeflateCompressor: deflate error", err, sErr);
  nProduced = m_zstream.total_out;
  nConsumed = m_zstream.total_in;
  if (m_pCoder != nullptr && !m_pCoder->Code(pOut, nProduced, err, sErr)) return false;
  if (!IsAesCoder()) m_nCrc = Crc(m_nCrc, pIn, nConsumed);
  m_nCompressedSize += nProduced;
  m_nUncompressedSize += nConsumed;
  return true;
}

// Call it repeatedly until it writes nothing. A remainder of 10 bytes with room for 4 comes out as
// 4, 4 and 2; after that `m_bEnded` makes further calls return 0 bytes.
bool CDeflateCompressor::Close(uint8_t* pOut, size_t nOutLen, size_t& nWritten, TavTermErr& err,
                               CStr& sErr) {
  nWritten = 0;
  if (m_bEnded) return true;
  if (!m_bZInited) return Fail("CDeflateCompressor: close error", err, sErr);
  m_zstream.next_in = nullptr;
  m_zstream.avail_in = 0;
  m_zstream.next_out = pOut;
  m_zstream.avail_out = static_cast<uInt>(std::min<size_t>(nOutLen, 0x40000000));
  m_zstream.total_out = 0;
  const int nRc = deflate(&m_zstream, Z_FINISH);
  // `Z_OK` means the output filled up before the end. `Z_BUF_ERROR` is accepted only when the
  // caller gave no room at all.
  if (nRc != Z_OK && nRc != Z_STREAM_END && !(nRc == Z_BUF_ERROR && nOutLen == 0))
    return Fail("CDeflateCompressor: close error", err, sErr);
  if (nRc == Z_STREAM_END) m_bEnded = true;
  const size_t nProduced = m_zstream.total_out;
  if (m_pCoder != nullptr && !m_pCoder->Code(pOut, nProduced, err, sErr)) return false;
  m_nCompressedSize += nProduced;
  nWritten = nProduced;
  return true;
}

bool CPlainDataDecompressor::Code(const uint8_t* pIn, size_t nInLen, size_t& nConsumed,
                                  uint8_t* pOut, size_t nOutLen, size_t& nProduced, TavTermErr& err,
                                  CStr& sErr) {
  // Stored data carries no end mark, so `m_nFileSize` decides where it stops: with 100 bytes
  // expected and 90 done, at most 10 are taken, and the tail after them stays unconsumed.
  const uint64_t nLeft = m_nFileSize > m_nUncompressedSize ? m_nFileSize - m_nUncompressedSize : 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(std::min(nInLen, nOutLen), nLeft));
  if (n > 0) memcpy(pOut, pIn, n);
  nConsumed = nProduced = n;
  if (m_pCoder != nullptr && !m_pCoder->Code(pOut, n, err, sErr)) return false;
  if (!IsAesCoder()) m_nCrc = Crc(m_nCrc, pOut, n);
  m_nCompressedSize += n;
  m_nUncompressedSize += n;
  return true;
}

CDeflateDecompressor::~CDeflateDecompressor() {
  if (m_bZInited) inflateEnd(&m_zstream);
}

bool CDeflateDecompressor::Init(TavTermErr& err, CStr& sErr) {
  if (!CBaseZipCompressor::Init(err, sErr)) return false;
  if (inflateInit2(&m_zstream, -15) != Z_OK) return Fail("inflateInit error", err, sErr);
  m_bZInited = true;
  return true;
}

// Inflates plain deflate data and counts only what inflate took. It stops at the end of the
// stream, so bytes behind it are left unconsumed for the integrity check.
bool CDeflateDecompressor::InflateBuffer(const uint8_t* pIn, size_t nInLen, size_t& nConsumed,
                                         uint8_t* pOut, size_t nOutLen, size_t& nProduced,
                                         TavTermErr& err, CStr& sErr) {
  nConsumed = nProduced = 0;
  if (nInLen == 0) return true;
  if (!m_bZInited) return Fail("CDeflateDecompressor: inflate error", err, sErr);
  m_zstream.next_in = const_cast<Bytef*>(pIn);
  m_zstream.avail_in = static_cast<uInt>(std::min<size_t>(nInLen, 0x40000000));
  m_zstream.next_out = pOut;
  m_zstream.avail_out = static_cast<uInt>(std::min<size_t>(nOutLen, 0x40000000));
  m_zstream.total_in = 0;
  m_zstream.total_out = 0;
  const int nRc = inflate(&m_zstream, Z_SYNC_FLUSH);
  // Z_BUF_ERROR only says that no progress was possible (the stream ended
  // or the output is full).
  if (nRc < 0 && nRc != Z_BUF_ERROR) return Fail("CDeflateDecompressor: inflate error", err, sErr);
  nConsumed = m_zstream.total_in;
  nProduced = m_zstream.total_out;
  m_nCompressedSize += nConsumed;
  m_nUncompressedSize += nProduced;
  if (!IsAesCoder()) m_nCrc = Crc(m_nCrc, pOut, nProduced);
  return true;
}

// Decrypts into `m_pBuf` first, because inflate may take less than was decrypted and cipher text
// can be decrypted only once. With a 64-byte buffer and 100 bytes of input, 64 are decrypted; if
// inflate uses 40, `nConsumed` is 40 and 24 wait.
bool CDeflateDecompressor::Code(const uint8_t* pIn, size_t nInLen, size_t& nConsumed, uint8_t* pOut,
                                size_t nOutLen, size_t& nProduced, TavTermErr& err, CStr& sErr) {
  nConsumed = nProduced = 0;
  size_t nUsed = 0;
  // Bytes left over from an earlier call go first, without being decrypted again. `pIn` must start
  // at their cipher text, which is hashed below as they are used.
  if (m_nDataInBuf != 0) {
    if (!InflateBuffer(m_pBuf.data() + m_nBufPos, m_nDataInBuf, nUsed, pOut, nOutLen, nProduced,
                       err, sErr))
      return false;
    m_nBufPos += nUsed;
    m_nDataInBuf -= nUsed;
  } else if (m_pCoder != nullptr) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(m_pBuf.size(), nInLen));
    if (n > 0) memcpy(m_pBuf.data(), pIn, n);
    // `CodeData` is used instead of `Code` so that an AES coder does not hash yet. The block may
    // run past the end of the deflate stream into the authentication code, which must stay out of
    // the HMAC.
    if (!m_pCoder->CodeData(m_pBuf.data(), n, err, sErr)) return false;
    m_nBufPos = 0;
    m_nDataInBuf = n;
    if (!InflateBuffer(m_pBuf.data(), n, nUsed, pOut, nOutLen, nProduced, err, sErr)) return false;
    m_nBufPos += nUsed;
    m_nDataInBuf -= nUsed;
  } else {
    if (!InflateBuffer(pIn, nInLen, nUsed, pOut, nOutLen, nProduced, err, sErr)) return false;
  }
  // The cipher text is authenticated as it is reported consumed: bytes
  // decrypted ahead wait in the buffer, and the caller presents their
  // cipher text again.
  if (m_pCoder != nullptr && nUsed > 0 && !m_pCoder->UpdateHash(pIn, nUsed, err, sErr))
    return false;
  nConsumed = nUsed;
  return true;
}
