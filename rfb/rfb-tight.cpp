// rfb-tight.cpp: the Tight decoder.
//
// A control byte resets up to four zlib streams and selects fill, JPEG or
// basic compression (copy, palette or gradient filter over one stream).
// Every block is bounded before it is used: compact lengths are at most
// 4194303, data is inflated into what the rectangle needs and drawing
// never reads beyond the data it has (a short block fails the rectangle).
#include <algorithm>
#include <cstring>

#include "rfb/rfb-decoders.h"
#include "rfb/rfb-jpeg.h"

using TAV_VNC::Rect;
using CStr = TAV::CStringT<char>;

namespace {
bool Fail(TavTermErr& err, CStr& sErr, const char* psz) {
  err = TavTErr_Failure;
  sErr = psz;
  return false;
}

void StorePixel(uint8_t* p, uint32_t v, uint32_t nBytes) {
  if (nBytes == 1) *p = uint8_t(v);
  else if (nBytes == 2) { uint16_t s = uint16_t(v); memcpy(p, &s, 2); }
  else memcpy(p, &v, 4);
}

uint32_t LoadPixel(const uint8_t* p, uint32_t nBytes) {
  if (nBytes == 1) return *p;
  if (nBytes == 2) { uint16_t s; memcpy(&s, p, 2); return s; }
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

const char kShortData[] = "Error in protocol: incomplete data of tight-decoder";
}  // namespace

TightDecoder::TightDecoder(TAV_VNC::LogWriter* log)
    : DecoderOfRectangle(log, kEncTight), m_jpeg(std::make_unique<JpegDecompressor>()) {
  for (auto& p : m_inflaters) p = std::make_unique<Inflater>();
}

TightDecoder::~TightDecoder() = default;

bool TightDecoder::readCompactLength(TAV_VNC::RfbInputGate* in, uint32_t& n, TavTermErr& err,
                                     CStr& sErr) {
  uint8_t b;
  if (!in->readUInt8(b, err, sErr)) return false;
  uint32_t v = b & 0x7F;
  if (b & 0x80) {
    if (!in->readUInt8(b, err, sErr)) return false;
    v |= uint32_t(b & 0x7F) << 7;
    if (b & 0x80) {
      if (!in->readUInt8(b, err, sErr)) return false;
      v |= uint32_t(b) << 14;
    }
  }
  n = v;
  return true;
}

bool TightDecoder::readTPixel(TAV_VNC::RfbInputGate* in, const FrameBuffer* fb, uint32_t& v,
                              TavTermErr& err, CStr& sErr) {
  if (m_tpixelMode) {
    uint8_t b[3];
    if (!in->readFully(b, 3, err, sErr)) return false;
    v = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
    return true;
  }
  uint8_t b[4] = {0, 0, 0, 0};
  const uint32_t n = fb->getBytesPerPixel();
  if (!in->readFully(b, n, err, sErr)) return false;
  v = LoadPixel(b, n);
  return true;
}

bool TightDecoder::readTightData(TAV_VNC::RfbInputGate* in, int nStream, uint64_t nExpected,
                                 std::vector<uint8_t>& out, TavTermErr& err, CStr& sErr) {
  out.clear();
  if (nExpected < 12) {
    out.resize(nExpected);
    return in->readFully(out.data(), nExpected, err, sErr);
  }
  uint32_t n;
  if (!readCompactLength(in, n, err, sErr)) return false;
  if (n == 0) {
    TavAssertFailedLine("TightDecoder", __LINE__, 0, "rawDataLength != 0", 0);
    m_log->critical(u"Tight decoder: Length of Raw compressed data is 0");
    return true;
  }
  // The buffer is kept between rectangles and only grows.
  if (m_packed.size() < n) m_packed.resize(n);
  if (!in->readFully(m_packed.data(), n, err, sErr)) return false;
  Inflater& inf = *m_inflaters[nStream];
  inf.setUnpackedSize(nExpected);
  inf.setInput(m_packed.data(), n);
  if (!inf.inflate(err, sErr)) return false;
  out.assign(inf.getOutput(), inf.getOutput() + std::min<uint64_t>(inf.getOutputSize(), nExpected));
  return true;
}

bool TightDecoder::readRectangle(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const Rect& r,
                                 TavTermErr& err, CStr& sErr) {
  const PixelFormat pf = fb->getPixelFormat();
  m_tpixelMode = pf.bitsPerPixel == 32 && pf.depth == 24 && pf.redMax == 255 &&
                 pf.greenMax == 255 && pf.blueMax == 255;
  uint8_t control;
  if (!in->readUInt8(control, err, sErr)) return false;
  for (int i = 0; i < 4; ++i)
    if (control & (1 << i)) m_inflaters[i] = std::make_unique<Inflater>();
  if (control >= 0xA0) return Fail(err, sErr, "Sub-encoding in Tight-encoder are not valid");
  if (!fb->containsRect(r) || (!r.isEmpty() && !fb->getBuffer()))
    return Fail(err, sErr, "Error in protocol: incorrect size of rectangle (tight-decoder)");
  const uint32_t bpp = fb->getBytesPerPixel();
  if (bpp != 1 && bpp != 2 && bpp != 4)
    return Fail(err, sErr, "Error in protocol: incorrect size of rectangle (tight-decoder)");
  const int kind = control >> 4;
  if (kind == 8) {
    uint32_t v;
    if (!readTPixel(in, fb, v, err, sErr)) return false;
    fb->fillRect(r, v);
    return true;
  }
  if (kind == 9) return processJpeg(in, fb, r, err, sErr);
  return processBasic(in, fb, r, control, err, sErr);
}

bool TightDecoder::processJpeg(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const Rect& r,
                               TavTermErr& err, CStr& sErr) {
  uint32_t n;
  if (!readCompactLength(in, n, err, sErr)) return false;
  if (n == 0) return Fail(err, sErr, "Error in protocol: empty byffer of jpeg (tight-decoder)");
  std::vector<uint8_t>& data = m_packed;
  if (data.size() < n) data.resize(n);
  if (!in->readFully(data.data(), n, err, sErr)) return false;
  if (r.isEmpty()) return true;
  const uint64_t nOut = uint64_t(r.getWidth()) * uint64_t(r.getHeight()) * 3;
  std::vector<uint8_t> rgb;
  try {
    if (m_tpixelMode) {
      // The rectangle's pixels are decoded in place (the buffer holds it).
      m_jpeg->decompressToPixels(data.data(), n, fb->getBufferPtr(r.left, r.top), fb->getBytesPerRow(), r);
      return true;
    }
    rgb.resize(nOut);
    m_jpeg->decompress(data.data(), n, n, rgb, nOut, r);
  } catch (const TAV_VNC::Exception& e) {
    err = TavTErr_Failure;
    sErr.Format("Error in tight-decoder, subencoding \"jpeg\": %s",
                static_cast<const char*>(e.getMessageUtf8()));
    return false;
  }
  const PixelFormat pf = fb->getPixelFormat();
  const uint32_t bpp = fb->getBytesPerPixel();
  const uint8_t* s = rgb.data();
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* row = fb->getBufferPtr(r.left, y);
    for (int32_t x = 0; x < r.getWidth(); ++x, s += 3) {
      uint32_t v;
      if (m_tpixelMode)
        v = uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
      else
        v = ((s[0] * uint32_t(pf.redMax) + 127) / 255) << pf.redShift |
            ((s[1] * uint32_t(pf.greenMax) + 127) / 255) << pf.greenShift |
            ((s[2] * uint32_t(pf.blueMax) + 127) / 255) << pf.blueShift;
      StorePixel(row + x * bpp, v, bpp);
    }
  }
  return true;
}

bool TightDecoder::processBasic(TAV_VNC::RfbInputGate* in, FrameBuffer* fb, const Rect& r,
                                uint8_t control, TavTermErr& err, CStr& sErr) {
  const int nStream = (control >> 4) & 3;
  uint8_t filter = 0;
  if ((control & 0x40) && !in->readUInt8(filter, err, sErr)) return false;
  const uint64_t w = uint64_t(std::max<int64_t>(r.getWidth(), 0));
  const uint64_t h = uint64_t(std::max<int64_t>(r.getHeight(), 0));
  const uint32_t bpp = fb->getBytesPerPixel();
  const uint32_t nPixelSize = m_tpixelMode ? 3 : bpp;
  std::vector<uint8_t> data;
  if (filter == 0 || filter == 2) {
    if (!readTightData(in, nStream, w * h * nPixelSize, data, err, sErr)) return false;
    if (data.size() < w * h * nPixelSize) return Fail(err, sErr, kShortData);
    if (filter == 2) {
      drawGradient(fb, r, data);
      return true;
    }
    const uint8_t* s = data.data();
    for (int32_t y = r.top; y < r.bottom; ++y) {
      uint8_t* row = fb->getBufferPtr(r.left, y);
      for (uint64_t x = 0; x < w; ++x, s += nPixelSize) {
        const uint32_t v = m_tpixelMode ? uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2]
                                        : LoadPixel(s, bpp);
        StorePixel(row + x * bpp, v, bpp);
      }
    }
    return true;
  }
  if (filter != 1) return true;  // an unknown filter carries nothing we can read
  uint8_t n;
  if (!in->readUInt8(n, err, sErr)) return false;
  const int nPalette = n + 1;
  uint32_t palette[256];
  for (int i = 0; i < nPalette; ++i)
    if (!readTPixel(in, fb, palette[i], err, sErr)) return false;
  const uint64_t nRow = nPalette == 2 ? (w + 7) / 8 : w;
  if (!readTightData(in, nStream, nRow * h, data, err, sErr)) return false;
  if (data.size() < nRow * h) return Fail(err, sErr, kShortData);
  for (uint64_t y = 0; y < h; ++y) {
    uint8_t* row = fb->getBufferPtr(r.left, r.top + int32_t(y));
    const uint8_t* src = data.data() + y * nRow;
    for (uint64_t x = 0; x < w; ++x) {
      const int idx = nPalette == 2 ? (src[x / 8] >> (7 - x % 8)) & 1 : src[x];
      if (idx >= nPalette) {
        m_log->critical(u"Tight decoder: Invalid index in palette.");
        continue;
      }
      StorePixel(row + x * bpp, palette[idx], bpp);
    }
  }
  return true;
}

void TightDecoder::drawGradient(FrameBuffer* fb, const Rect& r, const std::vector<uint8_t>& data) {
  const PixelFormat pf = fb->getPixelFormat();
  const uint32_t bpp = fb->getBytesPerPixel();
  const uint32_t nPixelSize = m_tpixelMode ? 3 : bpp;
  const int64_t w = r.getWidth();
  const uint16_t maxv[3] = {pf.redMax, pf.greenMax, pf.blueMax};
  const uint16_t shift[3] = {pf.redShift, pf.greenShift, pf.blueShift};
  std::vector<uint16_t> prev(size_t(w * 3 + 3), 0), cur(size_t(w * 3 + 3), 0);
  const uint8_t* s = data.data();
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* row = fb->getBufferPtr(r.left, y);
    for (int64_t x = 0; x < w; ++x, s += nPixelSize) {
      const uint32_t dv = m_tpixelMode ? uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2]
                                       : LoadPixel(s, bpp);
      uint32_t out = 0;
      for (int c = 0; c < 3; ++c) {
        const int M = maxv[c];
        const int left = x ? cur[size_t((x - 1) * 3 + c)] : 0;
        const int above = prev[size_t(x * 3 + c)];
        const int aboveLeft = x ? prev[size_t((x - 1) * 3 + c)] : 0;
        const int pred = std::clamp(left + above - aboveLeft, 0, M);
        const int comp = int(((dv >> shift[c]) & uint32_t(M)) & 0xFF);
        const uint16_t v = uint16_t((pred + comp) & M);
        cur[size_t(x * 3 + c)] = v;
        out |= uint32_t(v) << shift[c];
      }
      StorePixel(row + x * bpp, out, bpp);
    }
    std::swap(prev, cur);
  }
}
