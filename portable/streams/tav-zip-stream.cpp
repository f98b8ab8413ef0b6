// tav-zip-stream.cpp: the gzip file stream over the gzip layer, the gunzip
// reader over zlib's own gzip decoding, and their factories.
//
// Both stage decoded data (32 KiB and 256 KiB) so that a byte served costs
// no zlib call; compressed bytes move through the inner stream's `GetChar`
// and `PutBytes`, whose buffering below (the file stream's) carries the
// throughput.
#include "portable/streams/tav-zip-stream.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "portable/streams/tav-stream-internal.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int32_t kStageSize = 32768;
constexpr int32_t kGunzipIn = 32768;
// Eight times the input buffer. Input that expands further takes several `Fill` calls, with the
// unread rest waiting in `avail_in`.
constexpr int32_t kGunzipOut = 262144;

}  // namespace

// ---------------------------------------------------------------------------
// TavZipFileStream

TavZipFileStream::~TavZipFileStream() {
  TavTermErr err;
  CStr sErr;
  // A close that failed leaves the handle; it goes now (gzclose frees it
  // whatever its writes say).
  if (!Close(err, sErr) && m_pGz != nullptr) TavGz::gzclose(m_pInnerStream, m_pGz, err, sErr);
  // Must follow `Close`, which in write mode still writes the staged bytes out of this buffer.
  delete[] m_pStage;
}

bool TavZipFileStream::Open(bool bRead, TavTermErr& err, CStr& sErr) {
  if (!TavStream::Open(bRead, err, sErr)) return false;
  m_pGz = TavGz::gzopen(m_pInnerStream, bRead ? "rb" : "wb5", err, sErr);
  if (m_pGz == nullptr) {
    // The gzip layer's own text stays behind the prefix. The open flag is still false here, so
    // `Close` does nothing and `Open` may be tried again.
    sErr.Insert(0, "Cannot open ZIP file: ");
    return false;
  }
  // The position has two meanings: when reading, the index of the next staged byte, with
  // `m_nStageFill` as its end; when writing, the number of bytes waiting, with `m_nStageFill`
  // staying 0.
  m_nStagePos = 0;
  m_nStageFill = 0;
  m_bOpen = true;
  return true;
}

bool TavZipFileStream::Refill(TavTermErr& err, CStr& sErr) {
  if (m_pStage == nullptr) m_pStage = new unsigned char[kStageSize];
  // The tests below read `err` to classify the result, so a kind 19 left over from an earlier call
  // would make a damaged file look like a regular end.
  err = TavTErr_None;
  int n = TavGz::gzread(m_pInnerStream, m_pGz, m_pStage, kStageSize, err, sErr);
  if (n > 0) {
    m_nStageFill = n;
    m_nStagePos = 0;
    return true;
  }
  // Both forms count as the regular end. The flag makes later `GetChar` calls fail without asking
  // the gzip layer again.
  if (n == 0 || (n == -1 && err == TavTErr_EndOfData)) {
    m_bEof = true;
    err = TavTErr_EndOfData;
    sErr.Format("End of file at pos %d", static_cast<int>(m_nPos));
    return false;
  }
  // The layer failed without naming an error, so a kind is supplied; otherwise the caller would
  // get false together with "no error".
  if (err == TavTErr_None) {
    return TavStreamFail(err, sErr, TavTErr_Failure, "Cannot get from ZIP file: bad ZIP file");
  }
  sErr.Insert(0, "Cannot get from ZIP file: ");
  return false;
}

bool TavZipFileStream::GetChar(unsigned char& ch, TavTermErr& err, CStr& sErr) {
  // The fast path for staged bytes. It is skipped while a look-ahead byte is held, because that
  // byte comes first in the stream.
  if (m_nStagePos < m_nStageFill && !HasLookAhead()) {
    ch = m_pStage[m_nStagePos++];
    m_nPos++;
    return true;
  }
  if (TakeLookAhead(ch)) return true;
  // Reached from the second read past the end on; the first one gets the message with the position
  // from `Refill`. Both have kind 19.
  if (m_bEof) return TavStreamFail(err, sErr, TavTErr_EndOfData, "Unexpected EOF in GetChar");
  if (m_nStagePos >= m_nStageFill) {
    if (m_pGz == nullptr) return TavStreamFail(err, sErr, TavTErr_Failure, "ZIP file is not open");
    if (!Refill(err, sErr)) return false;
  }
  ch = m_pStage[m_nStagePos++];
  m_nPos++;
  return true;
}

bool TavZipFileStream::PutChar(unsigned char ch, TavTermErr& err, CStr& sErr) {
  if (m_pGz == nullptr || m_bRead)
    return TavStreamFail(err, sErr, TavTErr_Failure, "not in write mode");
  if (m_pStage == nullptr) m_pStage = new unsigned char[kStageSize];
  // A full stage is written only when one more byte arrives: byte 32769 triggers the write of the
  // first 32768. If that write fails, the position stays and the new byte is not accepted.
  if (m_nStagePos >= kStageSize) {
    if (!TavGz::gzwrite(m_pInnerStream, m_pGz, m_pStage, kStageSize, err, sErr)) return false;
    m_nStagePos = 0;
  }
  m_pStage[m_nStagePos++] = ch;
  m_nPos++;
  return true;
}

bool TavZipFileStream::GetStr(CStr& str, unsigned int nCount, TavTermErr& err, CStr& sErr) {
  if (nCount > static_cast<unsigned int>(INT_MAX - 1)) {
    return TavStreamFail(err, sErr, TavTErr_Failure, "GetStr: byte count too large");
  }
  str.Empty();
  unsigned int nDone = 0;
  unsigned char ch;
  // Once the held byte is out, the loop may copy straight from the stage without breaking the byte
  // order.
  if (nCount > 0 && TakeLookAhead(ch)) {
    str.AppendChar(static_cast<char>(ch));
    nDone = 1;
  }
  while (nDone < nCount) {
    // With 10 bytes staged and 40000 wanted, 10 are copied, `GetChar` refills and gives 1, and a
    // full stage then gives 32767 more. `GetChar` advances `m_nPos` itself, so this branch must
    // not.
    if (m_nStagePos >= m_nStageFill) {
      // The regular path refills the stage or reports the end or failure.
      if (!GetChar(ch, err, sErr)) return false;
      str.AppendChar(static_cast<char>(ch));
      nDone++;
      continue;
    }
    unsigned int n =
        std::min(nCount - nDone, static_cast<unsigned int>(m_nStageFill - m_nStagePos));
    str.Append(reinterpret_cast<const char*>(m_pStage + m_nStagePos), static_cast<int>(n));
    m_nStagePos += static_cast<int32_t>(n);
    m_nPos += n;
    nDone += n;
  }
  return true;
}

bool TavZipFileStream::PutBytes(const unsigned char* pData, unsigned int nCount, TavTermErr& err,
                                CStr& sErr) {
  if (m_pGz == nullptr || m_bRead)
    return TavStreamFail(err, sErr, TavTErr_Failure, "not in write mode");
  if (m_pStage == nullptr) m_pStage = new unsigned char[kStageSize];
  // 40000 bytes into an empty stage: 32768 are copied, written out when the loop comes round, and
  // the last 7232 stay staged for a later write or `Close`.
  while (nCount > 0) {
    if (m_nStagePos >= kStageSize) {
      if (!TavGz::gzwrite(m_pInnerStream, m_pGz, m_pStage, kStageSize, err, sErr)) return false;
      m_nStagePos = 0;
    }
    unsigned int n = std::min(nCount, static_cast<unsigned int>(kStageSize - m_nStagePos));
    memcpy(m_pStage + m_nStagePos, pData, n);
    m_nStagePos += static_cast<int32_t>(n);
    m_nPos += n;
    pData += n;
    nCount -= n;
  }
  return true;
}

// Turns true only after a read has run into the end, not when the last byte is handed out. Without
// a gzip handle, before `Open` or after `Close`, it is true as well.
bool TavZipFileStream::IsEof() const { return m_bEof || m_pGz == nullptr; }

bool TavZipFileStream::Close(TavTermErr& err, CStr& sErr) {
  if (!m_bOpen) return true;
  // The mode test is needed because the position in read mode is a read index, not a count of
  // unwritten bytes.
  if (!m_bRead && m_nStagePos > 0) {
    if (!TavGz::gzwrite(m_pInnerStream, m_pGz, m_pStage, static_cast<unsigned>(m_nStagePos), err,
                        sErr)) {
      // The handle and the open flag stay, so `Close` can be called again with the staged bytes
      // still in place.
      return false;
    }
    m_nStagePos = 0;
  }
  bool bClosed = TavGz::gzclose(m_pInnerStream, m_pGz, err, sErr);
  // Cleared whatever the result, so that the destructor does not close the same handle twice.
  m_pGz = nullptr;
  if (!bClosed) {
    Init();
    return false;
  }
  // The inner stream is closed last, because `gzclose` may still write the end of the gzip data
  // through it.
  bool bOk = m_pInnerStream == nullptr || m_pInnerStream->Close(err, sErr);
  Init();
  return bOk;
}

// ---------------------------------------------------------------------------
// TavGunzipStream

TavGunzipStream::TavGunzipStream(TAV::CTavAutoPtr<TavStream>& pInner) { m_pInnerStream = pInner; }

TavGunzipStream::~TavGunzipStream() {
  TavTermErr err;
  CStr sErr;
  // Comes before the buffers are deleted, as the decoder state still points into them.
  Close(err, sErr);
  delete[] m_pIn;
  delete[] m_pOut;
}

bool TavGunzipStream::Open(bool bRead, TavTermErr& err, CStr& sErr) {
  if (!TavStream::Open(bRead, err, sErr)) return false;
  if (m_pInnerStream == nullptr)
    return TavStreamFail(err, sErr, TavTErr_Failure, "source stream is NULL");
  if (!bRead) return TavStreamFail(err, sErr, TavTErr_Failure, "Gunzip stream is read-only");
  // Both buffers survive `Close` and are used again when the stream is reopened; the decoder state
  // is made new each time.
  if (m_pIn == nullptr) m_pIn = new unsigned char[kGunzipIn];
  if (m_pOut == nullptr) m_pOut = new unsigned char[kGunzipOut];
  m_pZ.Free();
  // The zeroed structure makes zlib use its default allocators.
  m_pZ.Attach(new z_stream{});
  m_bZInit = false;
  m_bInnerEnded = false;
  // `m_bInnerEnded` says that no more compressed bytes will come, `m_bEnd` that zlib has seen the
  // end of the gzip member. Input that ends without the second is cut short.
  m_bEnd = false;
  m_bInnerFailed = false;
  m_nInRead = 0;
  m_nOutFill = 0;
  m_nOutPos = 0;
  m_bOpen = true;
  return true;
}

// `Fill` passes zlib's running totals of bytes consumed and produced. A false result would stop
// `Fill` before the bytes of that step are handed out.
bool TavGunzipStream::OnDecoded(uint64_t, uint64_t, TavTermErr&, CStr&) { return true; }

bool TavGunzipStream::FillInput(TavTermErr& err, CStr& sErr) {
  unsigned int n = 0;
  bool bEnded = false;
  // Overwrites the input buffer, so it may run only when zlib has used up the previous input;
  // `Fill` checks `avail_in` for that.
  bool bOk = TavStreamReadChunk(*m_pInnerStream, m_pIn, kGunzipIn, n, bEnded, m_sChunk, err, sErr);
  // An inner stream already at its end is no failure here: it becomes success with 0 bytes, and
  // `Fill` decides whether the data was complete.
  if (!bOk && err == TavTErr_EndOfData) {
    bOk = true;
    bEnded = true;
  }
  // A failed read makes a later end of the inner stream a cut, not
  // emptiness.
  m_bInnerEnded = bEnded;
  m_bInnerFailed |= !bOk;
  m_nInRead += n;
  m_pZ->next_in = m_pIn;
  // Set on failure too: bytes that arrived before the error are decoded by the next `Fill`.
  m_pZ->avail_in = static_cast<uInt>(n);
  return bOk;
}

// Decodes until bytes are ready. A decoder step may consume input without
// output (or hold output back when the buffer filled): then more input is
// read, and only when the inner stream has ended and the decoder can make
// no progress is the data cut short.
bool TavGunzipStream::Fill(TavTermErr& err, CStr& sErr) {
  // Decoding stops after one gzip member; what follows it is not decoded. Only the kind is set, as
  // `GetChar` writes the message.
  if (m_bEnd) {
    err = TavTErr_EndOfData;
    return false;
  }
  z_stream& zs = *m_pZ;
  for (;;) {
    if (zs.avail_in == 0 && !m_bInnerEnded && !FillInput(err, sErr)) return false;
    if (m_nInRead == 0 && !m_bInnerFailed) {
      // Nothing at all: an empty body, no damaged one.
      err = TavTErr_EndOfData;
      return false;
    }
    if (!m_bZInit) {
      // In zlib's terms 15 is the largest window, and adding 16 accepts a gzip header only.
      // Waiting for the first input means that an empty body needs no decoder.
      if (inflateInit2(&zs, 15 + 16) != Z_OK) {
        return TavStreamFail(err, sErr, TavTErr_Failure, "gzip decode error (header)");
      }
      m_bZInit = true;
    }
    // Each step writes from the start of the output buffer, which is allowed because `GetChar`
    // calls `Fill` only when every byte in it has been served.
    zs.next_out = m_pOut;
    zs.avail_out = kGunzipOut;
    int r = inflate(&zs, Z_NO_FLUSH);
    // With 262044 bytes of room left, the step produced 100. `Z_BUF_ERROR` means no progress was
    // possible, not damage, so the loop goes on to more input.
    int32_t nProduced = kGunzipOut - static_cast<int32_t>(zs.avail_out);
    // Bytes decoded in the step that found the damage (a trailer mismatch
    // comes with the member's last bytes) are delivered first; zlib then
    // reports the damage again at the next step.
    if (r == Z_NEED_DICT || (r < 0 && r != Z_BUF_ERROR)) {
      if (nProduced == 0)
        return TavStreamFail(err, sErr, TavTErr_Failure, "gzip decode error (data)");
    }
    // The last bytes may come in the same step as the end; they are delivered now, and the next
    // `Fill` reports the end.
    if (r == Z_STREAM_END) m_bEnd = true;
    if (!OnDecoded(zs.total_in, zs.total_out, err, sErr)) return false;
    if (nProduced > 0) {
      m_nOutFill = nProduced;
      m_nOutPos = 0;
      return true;
    }
    // A complete gzip member with no content lands here and counts as a regular end, not as
    // damage.
    if (m_bEnd) {
      err = TavTErr_EndOfData;
      return false;
    }
    // Tested after `inflate`, so that output zlib still held back is delivered before the data is
    // called cut short.
    if (m_bInnerEnded && zs.avail_in == 0) {
      return TavStreamFail(err, sErr, TavTErr_Failure, "gzip decode error (data)");
    }
  }
}

bool TavGunzipStream::GetChar(unsigned char& ch, TavTermErr& err, CStr& sErr) {
  // After `Close` the decoder state is gone, so this test must come before anything that leads to
  // `Fill`.
  if (!m_bOpen) return TavStreamFail(err, sErr, TavTErr_Failure, "Gunzip stream is not open");
  if (TakeLookAhead(ch)) return true;
  if (m_bEof) return TavStreamFail(err, sErr, TavTErr_EndOfData, "unexpected EOF");
  if (m_nOutPos >= m_nOutFill && !Fill(err, sErr)) {
    if (err == TavTErr_EndOfData) {
      // 255 is also a valid data byte, so the caller must go by the result, not by `ch`. Failures
      // of other kinds leave `m_bEof` unset, and the next read tries again.
      ch = 255;
      m_bEof = true;
      sErr.Format("End of stream at pos %d", static_cast<int>(m_nPos));
    }
    return false;
  }
  ch = m_pOut[m_nOutPos++];
  m_nPos++;
  if (ch == '\n') m_nLine++;
  return true;
}

bool TavGunzipStream::PutChar(unsigned char, TavTermErr& err, CStr& sErr) {
  return TavStreamFail(err, sErr, TavTErr_Failure, "Gunzip stream is read-only");
}

bool TavGunzipStream::Close(TavTermErr&, CStr&) {
  if (!m_bOpen) return true;
  // `inflateEnd` needs the structure, so it runs before `m_pZ` is freed, and only if
  // `inflateInit2` succeeded.
  if (m_bZInit) inflateEnd(m_pZ);
  m_bZInit = false;
  m_pZ.Free();
  Init();
  return true;
}

// ---------------------------------------------------------------------------
// Factories

namespace {

bool OpenZipStream(TAV::CTavAutoPtr<TavStream>& pSource, bool bRead,
                   TAV::CTavAutoPtr<TavStream>& pOut, TavTermErr& err, CStr& sErr) {
  auto* pZip = new TavZipFileStream;
  // Owns the new stream from here on, so a failed `Open` destroys it on return and `pOut` stays as
  // it was.
  TAV::CTavAutoPtr<TavStream> pHolder(pZip);
  pZip->SetInnerStream(pSource);
  if (!pZip->Open(bRead, err, sErr)) return false;
  pOut = pHolder;
  return true;
}

}  // namespace

bool TavOpenZipStreamRead(TAV::CTavAutoPtr<TavStream>& pSource, TAV::CTavAutoPtr<TavStream>& pOut,
                          TavTermErr& err, CStr& sErr) {
  return OpenZipStream(pSource, true, pOut, err, sErr);
}

bool TavOpenZipStreamWrite(TAV::CTavAutoPtr<TavStream>& pSource, TAV::CTavAutoPtr<TavStream>& pOut,
                           TavTermErr& err, CStr& sErr) {
  return OpenZipStream(pSource, false, pOut, err, sErr);
}

bool TavGunzipRead(TAV::CTavAutoPtr<TavStream>& pSource, TAV::CTavAutoPtr<TavStream>& pOut,
                   TavTermErr& err, CStr& sErr) {
  pOut.Free();
  // Unlike `OpenZipStream`, this fills `pOut` before opening, so after a failure it holds a stream
  // that is not open.
  pOut.Attach(new TavGunzipStream(pSource));
  return pOut->Open(true, err, sErr);
}
