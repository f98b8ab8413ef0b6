// tav-checked-stream.h: `TavStreamCheckIntegrity`, the digest-checked
// stream, and its factories.
//
// Written bytes are cut into blocks (8192 bytes unless the factory gives
// another size), each stored as its length, a digest of its bytes and the
// bytes; a zero length ends the stream. A reader checks each block before
// it hands out a byte of it, so a damaged block fails with "Corrupted
// data" and none of its bytes. The stored form is in FORMAT.md beside this
// file.
//
// Usage:
//   TAV::CTavAutoPtr<TavStream> pFile(...open stream...), pChecked;
//   if (!TavOpenCheckedStreamWrite(pFile, TavStreamCheck_Sha256, pChecked, err, sErr))
//     return false;
//   pChecked->PutStr(sData, err, sErr);
//   if (!pChecked->Close(err, sErr)) return false;  // last block, terminator, inner close
//
// Thread-safety: none; a stream belongs to one thread.
#pragma once

#include <openssl/evp.h>

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/streams/tav-stream.h"

// The digest of every block; the numbers are the stored algorithm byte.
enum EnStreamIntegrityCheck : uint32_t {
  TavStreamCheck_None = 0,  // a 4-byte field holding the block's CRC-32 (little-endian)
  TavStreamCheck_Md5 = 1,
  TavStreamCheck_Sha1 = 2,
  TavStreamCheck_Sha256 = 3,
};

// The checked stream over its owned inner stream. The position counts
// payload bytes; line feeds are not counted.
class TavStreamCheckIntegrity : public TavStream {
 public:
  enum EnAlgorithm : uint32_t { Alg_None = 0, Alg_Md5 = 1, Alg_Sha1 = 2, Alg_Sha256 = 3 };

  // For reading: the algorithm comes from the stream.
  TavStreamCheckIntegrity();
  // For writing with `eAlgorithm` in blocks of `nBlockSize` bytes (8192
  // when 0).
  TavStreamCheckIntegrity(EnAlgorithm eAlgorithm, uint32_t nBlockSize);
  ~TavStreamCheckIntegrity() override;

  // Takes the inner stream (open already); before `Open`.
  void SetInnerStream(TAV::CTavAutoPtr<TavStream>& pInner) { m_pInnerStream = pInner; }

  // Reading: the algorithm byte ("Truncated data" when missing, "Wrong file
  // format" above 3). Writing: the algorithm byte is written ("Not
  // supported" for an unknown algorithm, or the inner stream's error).
  bool Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The next payload byte. At the terminating zero length: kind 19 and
  // "Unexpected EOF in GetChar". Kind 6: "Truncated data" (the stream
  // ends inside a block or before the terminator), "Corrupted data" (a
  // digest differs), "Cannot read large block, length=%u" (a length the
  // memory cannot hold), "EVP_Digest error".
  bool GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Buffers the byte; a full block is written (the inner stream's error).
  bool PutChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Writing: the pending block (even an empty one) and four zero bytes; a
  // failure leaves the stream open. Then the inner stream is closed; its
  // result is the result.
  bool Close(TavTermErr& err, TAV::CStringT<char>& sErr) override;

 private:
  bool SetUpDigest(uint32_t nAlgorithm, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ComputeDigest(const unsigned char* p, uint32_t n, unsigned char (&digest)[64],
                     TavTermErr& err, TAV::CStringT<char>& sErr);
  bool ReadBlock(TavTermErr& err, TAV::CStringT<char>& sErr);
  bool WriteBlock(TavTermErr& err, TAV::CStringT<char>& sErr);

  uint32_t m_nAlgorithm = Alg_None;     // to write; after a read Open, the one read
  uint32_t m_nBlockSize = 8192;         // write: bytes per block
  const EVP_MD* m_pMd = nullptr;        // none for algorithm 0
  uint32_t m_nDigestLen = 0;            // D: bytes of the digest field
  uint32_t m_nBlockLen = 0;             // read: N of the current block
  uint32_t m_nBlockPos = 0;             // write: bytes buffered; read: next byte of the block
  TAV::CTavArray<unsigned char> m_buf;  // the block's bytes
};

// A checked stream opened for reading over the source (its algorithm byte
// is read). The source moves into it; on failure both are deleted and
// `pOut` is untouched.
bool TavOpenCheckedStreamRead(TAV::CTavAutoPtr<TavStream>& pSource,
                              TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err,
                              TAV::CStringT<char>& sErr);
// The same for writing in blocks of 8192 bytes.
bool TavOpenCheckedStreamWrite(TAV::CTavAutoPtr<TavStream>& pSource,
                               EnStreamIntegrityCheck eAlgorithm, TAV::CTavAutoPtr<TavStream>& pOut,
                               TavTermErr& err, TAV::CStringT<char>& sErr);
// The same with a block size (0 means 8192). An algorithm above 3 is a
// caller error (fatal assertion "FALSE"); where that returns: kind 6
// "Unsupported hash method", and the source stays with the caller.
bool TavOpenCheckedStreamWrite(TAV::CTavAutoPtr<TavStream>& pSource,
                               EnStreamIntegrityCheck eAlgorithm, uint32_t nBlockSize,
                               TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
