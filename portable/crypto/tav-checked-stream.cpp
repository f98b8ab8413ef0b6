// tav-checked-stream.cpp: the digest-checked stream.
//
// A block's length comes from the stored data, so a damaged length must
// not decide how much memory is taken: the block buffer grows as the
// block's bytes actually arrive (at most 64 KiB ahead of them), and a
// length larger than the data behind it ends as "Truncated data" instead
// of a 4 GiB allocation.
//
// Algorithm 0 has no digest function: its 4-byte field holds the block's
// CRC-32, and a reader also takes a field of zeros (a block stored without
// a check value) as unchecked.
#include "portable/crypto/tav-checked-stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "portable/crypto/tav-random.h"
#include "portable/crypto/tav-stream-exact.h"

namespace {

using CStr = TAV::CStringT<char>;

// Turns a byte stream into length-prefixed blocks with a check value each, and back. Writing
// collects bytes in one buffer and passes each full block to the inner stream; closing adds the
// last block and the terminator. Reading loads and checks a whole block in the same buffer, then
// hands it out byte by byte. The block position serves both directions, and the digest chosen
// while opening fixes the width of every check field.
constexpr uint32_t kDefaultBlock = 8192;
constexpr uint32_t kGrowStep = 65536;

bool Fail(TavTermErr& err, CStr& sErr, const char* pszMsg) {
  err = TavTErr_Failure;
  sErr = pszMsg;
  return false;
}

}  // namespace

TavStreamCheckIntegrity::TavStreamCheckIntegrity() = default;

// A block size of 0 has to be replaced, because PutChar sizes its buffer by this value and needs
// room for at least one byte.
TavStreamCheckIntegrity::TavStreamCheckIntegrity(EnAlgorithm eAlgorithm, uint32_t nBlockSize)
    : m_nAlgorithm(eAlgorithm), m_nBlockSize(nBlockSize == 0 ? kDefaultBlock : nBlockSize) {}

// Closes a stream that is still open, but the error ends in local variables. A writer that needs
// to know whether its last block arrived must call Close itself.
TavStreamCheckIntegrity::~TavStreamCheckIntegrity() {
  TavTermErr err;
  CStr sErr;
  Close(err, sErr);
}

// Leaves m_pMd null for algorithm 0, which ComputeDigest and ReadBlock take as the sign for
// CRC-32. The other field widths come from the digest itself: 16 bytes for MD5, 20 for SHA-1 and
// 32 for SHA-256.
bool TavStreamCheckIntegrity::SetUpDigest(uint32_t nAlgorithm, TavTermErr& err, CStr& sErr) {
  switch (nAlgorithm) {
    case Alg_None:
      m_pMd = nullptr;
      m_nDigestLen = 4;
      return true;
    case Alg_Md5:
      m_pMd = EVP_md5();
      break;
    case Alg_Sha1:
      m_pMd = EVP_sha1();
      break;
    case Alg_Sha256:
      m_pMd = EVP_sha256();
      break;
    default:
      TAV_SOFTASSERT(nAlgorithm <= Alg_Sha256);
      return Fail(err, sErr, "Not supported");
  }
  m_nDigestLen = static_cast<uint32_t>(EVP_MD_size(m_pMd));
  return true;
}

bool TavStreamCheckIntegrity::Open(bool bRead, TavTermErr& err, CStr& sErr) {
  if (!TavStream::Open(bRead, err, sErr)) return false;
  if (m_pInnerStream == nullptr) return Fail(err, sErr, "no inner stream");
  m_pMd = nullptr;
  m_nDigestLen = 0;
  m_nBlockLen = 0;
  m_nBlockPos = 0;
  m_buf.RemoveAll();
  if (bRead) {
    unsigned char nAlgorithm;
    if (!TavStreamGetExact(*m_pInnerStream, nAlgorithm, err, sErr)) return false;
    // Tested before SetUpDigest so that a damaged byte is reported as a format error and does not
    // reach the assertion there, which is for wrong callers.
    if (nAlgorithm > Alg_Sha256) return Fail(err, sErr, "Wrong file format");
    m_nAlgorithm = nAlgorithm;
    if (!SetUpDigest(m_nAlgorithm, err, sErr)) return false;
  } else {
    // Chosen before anything is written, so an unknown algorithm puts no byte into the inner
    // stream.
    if (!SetUpDigest(m_nAlgorithm, err, sErr)) return false;
    if (!m_pInnerStream->PutChar(static_cast<unsigned char>(m_nAlgorithm), err, sErr)) return false;
  }
  m_bOpen = true;
  return true;
}

// Fills the front of a 64-byte array, the largest size an OpenSSL digest has; only the first
// m_nDigestLen bytes are stored or compared.
bool TavStreamCheckIntegrity::ComputeDigest(const unsigned char* p, uint32_t n,
                                            unsigned char (&digest)[64], TavTermErr& err,
                                            CStr& sErr) {
  memset(digest, 0, sizeof(digest));
  if (m_pMd == nullptr) {
    uint32_t nCrc = static_cast<uint32_t>(crc32(crc32(0, Z_NULL, 0), p, n));
    tav_poke_num_LE(digest, 4, nCrc);
    return true;
  }
  unsigned int nLen = 0;
  if (EVP_Digest(p, n, digest, &nLen, m_pMd, nullptr) != 1)
    return Fail(err, sErr, "EVP_Digest error");
  return true;
}

bool TavStreamCheckIntegrity::ReadBlock(TavTermErr& err, CStr& sErr) {
  TavStream& in = *m_pInnerStream;
  unsigned char lenField[4];
  if (!TavStreamGetExact(in, lenField, 4, err, sErr)) return false;
  uint32_t nLen = tav_peek_num_LE<uint32_t>(lenField, 4);
  // An empty last block from Close also starts with a zero length, so reading stops there and
  // leaves its check field and the terminator after it unread.
  if (nLen == 0) {
    m_bEof = true;
    err = TavTErr_EndOfData;
    sErr = "Unexpected EOF in GetChar";
    return false;
  }
  unsigned char stored[64];
  if (!TavStreamGetExact(in, stored, m_nDigestLen, err, sErr)) return false;
  m_nBlockLen = 0;
  m_nBlockPos = 0;
  // A length of 150000 is read in steps of 65536, 65536 and 18928 bytes, and the buffer grows
  // before each one.
  for (uint32_t nHave = 0; nHave < nLen;) {
    uint32_t nStep = std::min(nLen - nHave, kGrowStep);
    if (!m_buf.SetCount(static_cast<size_t>(nHave) + nStep)) {
      err = TavTErr_Failure;
      sErr.Format("Cannot read large block, length=%u", nLen);
      return false;
    }
    if (!TavStreamGetExact(in, m_buf.GetData() + nHave, nStep, err, sErr)) return false;
    nHave += nStep;
  }
  unsigned char computed[64];
  if (!ComputeDigest(m_buf.GetData(), nLen, computed, err, sErr)) return false;
  // Only algorithm 0 accepts a zero field as unchecked; with a real digest, zeros are compared
  // like any other value.
  bool bUnchecked = m_pMd == nullptr && memcmp(stored, "\0\0\0\0", 4) == 0;
  if (!bUnchecked && memcmp(stored, computed, m_nDigestLen) != 0) {
    return Fail(err, sErr, "Corrupted data");
  }
  // Set only after the check has passed. Until then the length is 0, so GetChar has no byte of a
  // failed block to hand out.
  m_nBlockLen = nLen;
  return true;
}

bool TavStreamCheckIntegrity::GetChar(unsigned char& ch, TavTermErr& err, CStr& sErr) {
  if (TakeLookAhead(ch)) return true;
  // Once the terminator has been seen, further calls fail here without taking more bytes from the
  // inner stream.
  if (m_bEof) {
    err = TavTErr_EndOfData;
    sErr = "Unexpected EOF in GetChar";
    return false;
  }
  // One call is enough, since a block that ReadBlock accepts holds at least one byte.
  if (m_nBlockPos >= m_nBlockLen && !ReadBlock(err, sErr)) return false;
  ch = m_buf[m_nBlockPos++];
  m_nPos++;
  return true;
}

bool TavStreamCheckIntegrity::WriteBlock(TavTermErr& err, CStr& sErr) {
  unsigned char lenField[4], digest[64];
  tav_poke_num_LE(lenField, 4, m_nBlockPos);
  // The digest goes in front of the bytes it covers, so the whole block must be buffered first; if
  // computing it fails, nothing of the block has been written.
  if (!ComputeDigest(m_buf.GetData(), m_nBlockPos, digest, err, sErr)) return false;
  TavStream& out = *m_pInnerStream;
  if (!out.PutBytes(lenField, 4, err, sErr) || !out.PutBytes(digest, m_nDigestLen, err, sErr) ||
      !out.PutBytes(m_buf.GetData(), m_nBlockPos, err, sErr)) {
    return false;
  }
  m_nBlockPos = 0;
  return true;
}

bool TavStreamCheckIntegrity::PutChar(unsigned char ch, TavTermErr& err, CStr& sErr) {
  if (m_bRead || !m_bOpen) return Fail(err, sErr, "not in write mode");
  // The first byte takes the buffer at full block size, so the rest of the block needs no growth.
  if (m_buf.GetCount() <= m_nBlockPos && !m_buf.SetCount(m_nBlockSize)) TAV::ThrowMemoryException();
  m_buf[m_nBlockPos++] = ch;
  m_nPos++;
  // With 8192-byte blocks, the 8192nd byte triggers the write, and the next one starts a new block
  // at position 0.
  if (m_nBlockPos >= m_nBlockSize) return WriteBlock(err, sErr);
  return true;
}

// For 10000 bytes in blocks of 8192, one block is already out and this writes the remaining 1808
// and the terminator. For exactly 8192 bytes the pending block is empty: with SHA-256 that adds a
// zero length, a 32-byte digest and four zero bytes. A reader may close early; nothing checks that
// it reached the terminator.
bool TavStreamCheckIntegrity::Close(TavTermErr& err, CStr& sErr) {
  if (!m_bOpen) return true;
  if (!m_bRead) {
    if (!WriteBlock(err, sErr) || !TavStreamWriteByte(*m_pInnerStream, 0, 4, err, sErr)) {
      return false;
    }
  }
  bool bOk = m_pInnerStream->Close(err, sErr);
  if (bOk) {
    m_nBlockLen = 0;
    m_nBlockPos = 0;
    m_buf.RemoveAll();
  }
  Init();
  return bOk;
}

namespace {

bool OpenChecked(TAV::CTavAutoPtr<TavStream>& pSource, TavStreamCheckIntegrity* pNew, bool bRead,
                 TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err, CStr& sErr) {
  // Owns the new stream from here on, so a failed Open deletes it together with the source it has
  // just taken.
  TAV::CTavAutoPtr<TavStream> pHolder(pNew);
  pNew->SetInnerStream(pSource);
  if (!pNew->Open(bRead, err, sErr)) return false;
  pOut = pHolder;
  return true;
}

}  // namespace

bool TavOpenCheckedStreamRead(TAV::CTavAutoPtr<TavStream>& pSource,
                              TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err, CStr& sErr) {
  return OpenChecked(pSource, new TavStreamCheckIntegrity, true, pOut, err, sErr);
}

bool TavOpenCheckedStreamWrite(TAV::CTavAutoPtr<TavStream>& pSource,
                               EnStreamIntegrityCheck eAlgorithm, TAV::CTavAutoPtr<TavStream>& pOut,
                               TavTermErr& err, CStr& sErr) {
  return TavOpenCheckedStreamWrite(pSource, eAlgorithm, 0, pOut, err, sErr);
}

bool TavOpenCheckedStreamWrite(TAV::CTavAutoPtr<TavStream>& pSource,
                               EnStreamIntegrityCheck eAlgorithm, uint32_t nBlockSize,
                               TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err, CStr& sErr) {
  // Checked before the stream object is created, because OpenChecked would take the source away
  // from the caller.
  if (eAlgorithm > TavStreamCheck_Sha256) {
    TAV_ASSERT_EX(false, 0, "FALSE", 1);
    return Fail(err, sErr, "Unsupported hash method");
  }
  // The cast relies on both enums using the same numbers, 0 to 3, which are also the stored
  // algorithm byte.
  auto* pNew = new TavStreamCheckIntegrity(
      static_cast<TavStreamCheckIntegrity::EnAlgorithm>(eAlgorithm), nBlockSize);
  return OpenChecked(pSource, pNew, false, pOut, err, sErr);
}
