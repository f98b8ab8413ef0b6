// rfb-jpeg.cpp: JPEG decoding over the TurboJPEG interface.
#include "rfb/rfb-jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

#include "rfb/rfb-runtime.h"

using TAV_VNC::Exception;

// Decodes one JPEG image at a time into the caller's memory, with a TurboJPEG handle that is kept
// from image to image. Both public decoders go through `run`, which compares the image's size with
// the rectangle before a pixel is written. `decompress` checks its buffers first and yields packed
// triples; `decompressToPixels` writes 32-bit pixels and then clears their fourth bytes. A failure
// replaces the handle before the exception leaves.
JpegDecompressor::JpegDecompressor() : m_handle(tjInitDecompress()) {}

JpegDecompressor::~JpegDecompressor() {
  if (m_handle) tjDestroy(static_cast<tjhandle>(m_handle));
}

void JpegDecompressor::decompress(const uint8_t* p, uint64_t n, uint64_t nGiven,
                                  std::vector<uint8_t>& out, uint64_t nOutSize,
                                  const TAV_VNC::Rect& r) {
  // A negative rectangle skips both checks here, so that `run` reports it as an invalid rectangle
  // instead.
  if (r.getWidth() >= 0 && r.getHeight() >= 0 && (n == 0 || nGiven < n)) {
    renew();
    throw Exception(u"incorrect size of buffer in jpeg-decompressor");
  }
  // Widened to 64 bits before multiplying; 640 x 480 needs 921600 bytes.
  const uint64_t need = uint64_t(std::max<int64_t>(r.getWidth(), 0)) * uint64_t(std::max<int64_t>(r.getHeight(), 0)) * 3;
  if (r.getWidth() >= 0 && r.getHeight() >= 0 && (nOutSize < need || out.size() < need)) {
    renew();
    throw Exception(u"incorrect size of pixels-buffer in jpeg-decompressor");
  }
  run(p, n, out.data(), uint64_t(std::max<int64_t>(r.getWidth(), 0)) * 3, TJPF_RGB, r);
}

void JpegDecompressor::decompressToPixels(const uint8_t* p, uint64_t n, uint8_t* dst, uint64_t pitch,
                                          const TAV_VNC::Rect& r) {
  run(p, n, dst, pitch, TJPF_BGRX, r);
  // The fourth byte of each pixel is 0, as in every other decoder's pixels.
  // Whole pixels are masked, which the compiler does many at a time.
  const uint8_t keep[4] = {0xFF, 0xFF, 0xFF, 0};
  uint32_t nKeep;
  // Built from bytes in memory order, so the mask hits the fourth byte on either byte order.
  memcpy(&nKeep, keep, 4);
  const int64_t w = r.getWidth(), h = r.getHeight();
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* row = dst + uint64_t(y) * pitch;
    for (int64_t x = 0; x < w; ++x) {
      uint32_t v;
      memcpy(&v, row + 4 * x, 4);
      v &= nKeep;
      memcpy(row + 4 * x, &v, 4);
    }
  }
}

void JpegDecompressor::renew() {
  if (m_handle) tjDestroy(static_cast<tjhandle>(m_handle));
  m_handle = tjInitDecompress();
}

void JpegDecompressor::run(const uint8_t* p, uint64_t n, uint8_t* dst, uint64_t pitch, int format,
                           const TAV_VNC::Rect& r) {
  try {
    if (r.getWidth() < 0 || r.getHeight() < 0)
      throw Exception(u"invalid destination rectangle in jpeg-decompressor");
    if (n == 0 || n > 0xFFFFFFFFull) throw Exception(u"incorrect size of buffer in jpeg-decompressor");
    if (!m_handle) throw Exception(u"something's wrong with the JPEG library");
    int w = 0, h = 0, sub = 0, cs = 0;
    tjhandle hd = static_cast<tjhandle>(m_handle);
    if (tjDecompressHeader3(hd, p, static_cast<unsigned long>(n), &w, &h, &sub, &cs) != 0)
      throw Exception(u"possible, bad JPEG header");
    // The decoder writes w x h pixels, so a different size could run past `dst`.
    if (w != r.getWidth() || h != r.getHeight()) throw Exception(u"wrong image size");
    // A warning still leaves a decoded picture, which is accepted.
    if (tjDecompress2(hd, p, static_cast<unsigned long>(n), dst, w, int(pitch), h, format, 0) != 0 &&
        tjGetErrorCode(hd) != TJERR_WARNING) {
      const char* psz = tjGetErrorStr2(hd);
      TAV::CStringT<char16_t> s;
      for (const char* q = psz ? psz : "error decompressing JPEG data"; *q; ++q) s += char16_t(uint8_t(*q));
      // The library's text goes in as an argument, so a percent sign in it is not read as a
      // format.
      throw Exception(u"%s", static_cast<const char16_t*>(s));
    }
  } catch (const Exception&) {
    renew();
    throw;
  }
}
