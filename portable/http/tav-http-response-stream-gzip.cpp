// tav-http-response-stream-gzip.cpp: the gunzip reader stream in front of
// a response body, and gzip compression of a body held in a string.
//
// The reader is where a few compressed bytes from a peer turn into many
// decoded ones, so it keeps the bounds of whole-body decoding (the limits
// in tav-http-recv-body.h): a reader that only streams the output would
// otherwise spin through gigabytes of a gzip bomb. It also insists on the
// gzip member's end: compressed data that stops early (a cut connection
// that the framing could not see, such as a body read until close) is a
// failure, never a short but successful read.
#include <zlib.h>

#include <algorithm>

#include "portable/http/tav-http-recv-body.h"
#include "portable/http/tav-http-response-stream.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr TavErrType kErrProtocol = static_cast<TavErrType>(9);
constexpr uint32_t kInBuf = 16384;
constexpr uint32_t kOutBuf = 32768;
constexpr uint32_t kZipOutBuf = 32768;

}  // namespace

TavHttpGunzipStream::TavHttpGunzipStream(TAV::CTavAutoPtr<TavStream>& pInner) {
  m_pInnerStream = pInner;
}

TavHttpGunzipStream::~TavHttpGunzipStream() {
  TavTermErr err;
  CStr sErr;
  Close(err, sErr);
}

bool TavHttpGunzipStream::Open(bool bRead, TavTermErr& err, CStr& sErr) {
  if (!TavStream::Open(bRead, err, sErr)) return false;
  if (!bRead) {
    err = TavTErr_Failure;
    sErr = "gunzip stream is read-only";
    return false;
  }
  if (!m_in.SetCount(kInBuf) || !m_out.SetCount(kOutBuf)) TAV::ThrowMemoryException();
  m_zs = {};
  if (inflateInit2(&m_zs, 31) != Z_OK) {
    err = kErrProtocol;
    sErr = "gzip inflate init failed";
    return false;
  }
  m_bZInit = true;
  m_bInnerEnd = false;
  m_bMemberEnd = false;
  m_nFill = 0;
  m_nIndex = 0;
  m_bOpen = true;
  return true;
}

bool TavHttpGunzipStream::Fail(TavErrType eKind, const char* pszText, TavTermErr& err, CStr& sErr) {
  m_bEof = true;
  err = eKind;
  sErr = pszText;
  return false;
}

bool TavHttpGunzipStream::FillInput(TavTermErr& err, CStr& sErr) {
  unsigned char* p = m_in.GetData();
  uint32_t n = 0;
  while (n < kInBuf) {
    if (!m_pInnerStream->GetChar(p[n], err, sErr)) {
      // The inner stream's regular end; whether the gzip data was complete
      // is for the inflater to tell.
      if (err != TavTErr_EndOfData) {
        m_bEof = true;
        return false;
      }
      m_bInnerEnd = true;
      break;
    }
    n++;
  }
  m_zs.next_in = p;
  m_zs.avail_in = n;
  return true;
}

bool TavHttpGunzipStream::Refill(TavTermErr& err, CStr& sErr) {
  while (!m_bMemberEnd) {
    if (m_zs.avail_in == 0) {
      if (m_bInnerEnd)
        return Fail(kErrProtocol,
                    "gzip inflate failed: compressed data ends before the end of the gzip stream",
                    err, sErr);
      if (!FillInput(err, sErr)) return false;
      continue;
    }
    // One byte of room past the size limit, so that a stream that goes on
    // beyond it shows itself without a piece's worth of overshoot.
    const int64_t nOut = static_cast<int64_t>(m_zs.total_out);
    const uint32_t nRoom =
        static_cast<uint32_t>(std::min<int64_t>(kOutBuf, kTavHttpMaxUnzipBody - nOut + 1));
    m_zs.next_out = m_out.GetData();
    m_zs.avail_out = nRoom;
    const int r = inflate(&m_zs, Z_NO_FLUSH);
    if (r < 0 || r == Z_NEED_DICT) return Fail(kErrProtocol, "gzip inflate failed", err, sErr);
    if (r == Z_STREAM_END) m_bMemberEnd = true;
    if (!TavHttpUnzipWithinBounds(static_cast<int64_t>(m_zs.total_out),
                                  static_cast<int64_t>(m_zs.total_in), kTavHttpMaxUnzipBody, err,
                                  sErr)) {
      m_bEof = true;
      return false;
    }
    if (nRoom > m_zs.avail_out) {
      m_nFill = nRoom - m_zs.avail_out;
      m_nIndex = 0;
      return true;
    }
  }
  m_bEof = true;
  err = TavTErr_EndOfData;
  sErr.Format("End of gzip stream at pos %d", static_cast<int>(m_nPos));
  return false;
}

bool TavHttpGunzipStream::GetChar(unsigned char& ch, TavTermErr& err, CStr& sErr) {
  if (!m_bOpen) {
    err = TavTErr_Failure;
    sErr = "gunzip stream is not open";
    return false;
  }
  if (TakeLookAhead(ch)) return true;
  if (m_bEof) {
    err = TavTErr_EndOfData;
    sErr = "unexpected EOF";
    return false;
  }
  if (m_nIndex >= m_nFill && !Refill(err, sErr)) return false;
  ch = m_out.GetData()[m_nIndex++];
  m_nPos++;
  if (ch == '\n') m_nLine++;
  return true;
}

bool TavHttpGunzipStream::PutChar(unsigned char, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = "gunzip stream is read-only";
  return false;
}

bool TavHttpGunzipStream::Close(TavTermErr& err, CStr& sErr) {
  if (!m_bOpen) return true;
  if (m_bZInit) inflateEnd(&m_zs);
  m_bZInit = false;
  Init();
  return !m_pInnerStream || m_pInnerStream->Close(err, sErr);
}

bool TavHttpGunzipRead(TAV::CTavAutoPtr<TavStream>& pInner, TAV::CTavAutoPtr<TavStream>& pOut,
                       TavTermErr& err, CStr& sErr) {
  pOut.Free();
  TAV::CTavAutoPtr<TavStream> pZip(new TavHttpGunzipStream(pInner));
  if (!pZip->Open(true, err, sErr)) return false;
  pOut = pZip;
  return true;
}

// ---------------------------------------------------------------------------
// Compression

namespace {

bool ZipFail(z_stream& zs, TavTermErr& err, CStr& sErr) {
  deflateEnd(&zs);
  err = kErrProtocol;
  sErr = "gzip deflate failed";
  return false;
}

}  // namespace

bool TavZipSendBody(const CStr& sBody, CStr& sZipped, TavTermErr& err, CStr& sErr) {
  z_stream zs = {};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    err = kErrProtocol;
    sErr = "gzip deflate init failed";
    return false;
  }
  unsigned char aOut[kZipOutBuf];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(sBody.GetRawString()));
  zs.avail_in = static_cast<uInt>(sBody.GetLength());
  zs.next_out = aOut;
  zs.avail_out = kZipOutBuf;
  const auto FlushFull = [&] {
    if (zs.avail_out > 0) return;
    sZipped.Append(reinterpret_cast<const char*>(aOut), static_cast<int>(kZipOutBuf));
    zs.next_out = aOut;
    zs.avail_out = kZipOutBuf;
  };
  while (zs.avail_in > 0) {
    if (deflate(&zs, Z_NO_FLUSH) < 0) return ZipFail(zs, err, sErr);
    FlushFull();
  }
  for (;;) {
    const int r = deflate(&zs, Z_FINISH);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK) return ZipFail(zs, err, sErr);
    FlushFull();
  }
  sZipped.Append(reinterpret_cast<const char*>(aOut), static_cast<int>(kZipOutBuf - zs.avail_out));
  deflateEnd(&zs);
  return true;
}
