// rfb-frame-buffer.cpp: frame-buffer sizes, clipping, copies, fills and
// the masked overlay.
#include "rfb/rfb-frame-buffer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "portable/core/tav-base.h"

using TAV_VNC::Dimension;
using TAV_VNC::Rect;

PixelFormat PixelFormat::forQuality(int nQuality) {
  if (nQuality == 1) return make256Color();
  if (nQuality == 3) return makeTrueColor();
  return makeHighColor();
}

FrameBuffer::~FrameBuffer() { delete[] m_buffer; }

uint64_t FrameBuffer::getBufferSize() const {
  if (m_dimension.width <= 0 || m_dimension.height <= 0) return 0;
  return uint64_t(m_dimension.width) * uint64_t(m_dimension.height) * m_pixelFormat.bitsPerPixel / 8;
}

uint64_t FrameBuffer::getBytesPerRow() const {
  if (m_dimension.width <= 0) return 0;
  return uint64_t(m_pixelFormat.bitsPerPixel) * uint64_t(m_dimension.width) / 8;
}

uint8_t FrameBuffer::getBitsPerPixel() const {
  if (static_cast<uint8_t>(m_pixelFormat.bitsPerPixel) != m_pixelFormat.bitsPerPixel)
    TavAssertFailedLine("FrameBuffer", __LINE__, 0,
                        "(UINT8)m_pixelFormat.bitsPerPixel == m_pixelFormat.bitsPerPixel", 1);
  return static_cast<uint8_t>(m_pixelFormat.bitsPerPixel);
}

uint8_t* FrameBuffer::getBufferPtr(int32_t x, int32_t y) const {
  return m_buffer + (uint64_t(y) * uint64_t(m_dimension.width) + uint64_t(x)) * getBytesPerPixel();
}

void FrameBuffer::reallocate() {
  delete[] m_buffer;
  m_buffer = nullptr;
  const uint64_t n = getBufferSize();
  if (n) m_buffer = new uint8_t[n];
}

void FrameBuffer::setBuffer(uint8_t* p) {
  if (p != m_buffer) delete[] m_buffer;
  m_buffer = p;
}

bool FrameBuffer::copyProperties(const FrameBuffer* src) {
  return setProperties(src->m_dimension, src->m_pixelFormat);
}

bool FrameBuffer::cloneFrom(const FrameBuffer* src) {
  const bool ok = copyProperties(src);
  copyFrom(src, 0, 0);
  return ok;
}

bool FrameBuffer::setDimension(const Dimension& d) {
  m_dimension = d;
  reallocate();
  return true;
}

bool FrameBuffer::setDimension(const Rect& r) {
  return setDimension(Dimension(int32_t(r.getWidth()), int32_t(r.getHeight())));
}

void FrameBuffer::setDimensionOnly(const Rect& r) {
  m_dimension = Dimension(int32_t(r.getWidth()), int32_t(r.getHeight()));
}

void FrameBuffer::setPropertiesOnly(const Dimension& d, const PixelFormat& pf) {
  m_dimension = d;
  m_pixelFormat = pf;
}

bool FrameBuffer::setPixelFormat(const PixelFormat& pf) {
  m_pixelFormat = pf;
  reallocate();
  return true;
}

bool FrameBuffer::setProperties(const Dimension& d, const PixelFormat& pf) {
  m_dimension = d;
  m_pixelFormat = pf;
  reallocate();
  return true;
}

bool FrameBuffer::setProperties(const Rect& r, const PixelFormat& pf) {
  return setProperties(Dimension(int32_t(r.getWidth()), int32_t(r.getHeight())), pf);
}

bool FrameBuffer::hasSameProperties(const FrameBuffer* o) const {
  return m_dimension == o->m_dimension && m_pixelFormat == o->m_pixelFormat;
}

bool FrameBuffer::containsRect(const Rect& r) const {
  return r.left >= 0 && r.top >= 0 && r.right >= r.left && r.bottom >= r.top &&
         r.right <= m_dimension.width && r.bottom <= m_dimension.height;
}

namespace {
void StorePixel(uint8_t* p, uint32_t v, uint32_t nBytes) {
  switch (nBytes) {
    case 1: *p = uint8_t(v); break;
    case 2: { uint16_t s = uint16_t(v); memcpy(p, &s, 2); break; }
    case 4: memcpy(p, &v, 4); break;
    default: break;
  }
}
}  // namespace

void FrameBuffer::fillWithColor(uint8_t red, uint8_t green, uint8_t blue) {
  const PixelFormat& f = m_pixelFormat;
  const uint32_t v = (uint32_t(red) * f.redMax / 255) << f.redShift |
                     (uint32_t(green) * f.greenMax / 255) << f.greenShift |
                     (uint32_t(blue) * f.blueMax / 255) << f.blueShift;
  fillRect(Rect(0, 0, m_dimension.width, m_dimension.height), v);
}

void FrameBuffer::fillRect(const Rect& r, uint32_t value) {
  Rect c(std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, m_dimension.width),
         std::min(r.bottom, m_dimension.height));
  if (c.isEmpty() || !m_buffer) return;
  const uint32_t bpp = getBytesPerPixel();
  if (bpp == 0) return;
  uint8_t* row = getBufferPtr(c.left, c.top);
  for (int32_t x = 0; x < c.getWidth(); ++x) StorePixel(row + x * bpp, value, bpp);
  const uint64_t nRow = uint64_t(c.getWidth()) * bpp;
  for (int32_t y = c.top + 1; y < c.bottom; ++y) memcpy(getBufferPtr(c.left, y), row, nRow);
}

bool FrameBuffer::clip(const Rect& dst, const Dimension& srcDim, int32_t sx, int32_t sy,
                       Rect& dOut, Rect& sOut) const {
  // Everything in 64 bits: the wire gives 16-bit values, callers may add.
  auto mk = [](int64_t l, int64_t t, int64_t r, int64_t b) {
    if (r < l || b < t) return std::array<int64_t, 4>{0, 0, 0, 0};
    return std::array<int64_t, 4>{l, t, r, b};
  };
  auto d = mk(std::max<int64_t>(dst.left, 0), std::max<int64_t>(dst.top, 0),
              std::min<int64_t>(dst.right, m_dimension.width),
              std::min<int64_t>(dst.bottom, m_dimension.height));
  auto s = mk(std::max<int64_t>(0, sx), std::max<int64_t>(0, sy),
              std::min<int64_t>(srcDim.width, int64_t(sx) + dst.getWidth()),
              std::min<int64_t>(srcDim.height, int64_t(sy) + dst.getHeight()));
  const int64_t l = std::max(d[0] - dst.left, s[0] - sx), t = std::max(d[1] - dst.top, s[1] - sy);
  const int64_t r = std::min(d[2] - dst.left, s[2] - sx), b = std::min(d[3] - dst.top, s[3] - sy);
  if (r <= l || b <= t || d[2] <= d[0] || d[3] <= d[1] || s[2] <= s[0] || s[3] <= s[1]) return false;
  dOut = Rect(int32_t(dst.left + l), int32_t(dst.top + t), int32_t(dst.left + r), int32_t(dst.top + b));
  sOut = Rect(int32_t(sx + l), int32_t(sy + t), int32_t(sx + r), int32_t(sy + b));
  return true;
}

bool FrameBuffer::copyFrom(const Rect& dst, const FrameBuffer* src, int32_t sx, int32_t sy) {
  if (src->m_pixelFormat != m_pixelFormat) return false;
  Rect d, s;
  if (!clip(dst, src->m_dimension, sx, sy, d, s) || !m_buffer || !src->m_buffer) return true;
  const uint64_t n = uint64_t(d.getWidth()) * getBytesPerPixel();
  for (int32_t y = 0; y < d.getHeight(); ++y)
    memcpy(getBufferPtr(d.left, d.top + y), src->getBufferPtr(s.left, s.top + y), n);
  return true;
}

bool FrameBuffer::copyFrom(const FrameBuffer* src, int32_t sx, int32_t sy) {
  return copyFrom(Rect(0, 0, m_dimension.width, m_dimension.height), src, sx, sy);
}

bool FrameBuffer::copyRotated(int nTurn, const Rect& dst, const FrameBuffer* src, int32_t sx,
                              int32_t sy) {
  if (m_pixelFormat.bitsPerPixel != 32 || src->m_pixelFormat != m_pixelFormat) return false;
  if (!m_buffer || !src->m_buffer) return true;
  // Each destination pixel inside this buffer whose source pixel lies
  // inside the source is written; the rest is left alone.
  const int32_t l = std::max(dst.left, 0), t = std::max(dst.top, 0);
  const int32_t r = std::min(dst.right, m_dimension.width), b = std::min(dst.bottom, m_dimension.height);
  for (int32_t y = t; y < b; ++y)
    for (int32_t x = l; x < r; ++x) {
      int64_t px, py;
      if (nTurn == 90) {
        px = int64_t(sx) + (y - dst.top);
        py = int64_t(sy) + (int64_t(dst.right) - 1 - x);
      } else if (nTurn == 180) {
        px = int64_t(sx) + (int64_t(dst.right) - 1 - x);
        py = int64_t(sy) + (int64_t(dst.bottom) - 1 - y);
      } else {
        px = int64_t(sx) + (int64_t(dst.bottom) - 1 - y);
        py = int64_t(sy) + (x - dst.left);
      }
      if (px < 0 || py < 0 || px >= src->m_dimension.width || py >= src->m_dimension.height) continue;
      memcpy(getBufferPtr(x, y), src->getBufferPtr(int32_t(px), int32_t(py)), 4);
    }
  return true;
}

bool FrameBuffer::copyRotated90(const Rect& d, const FrameBuffer* s, int32_t sx, int32_t sy) {
  return copyRotated(90, d, s, sx, sy);
}
bool FrameBuffer::copyRotated180(const Rect& d, const FrameBuffer* s, int32_t sx, int32_t sy) {
  return copyRotated(180, d, s, sx, sy);
}
bool FrameBuffer::copyRotated270(const Rect& d, const FrameBuffer* s, int32_t sx, int32_t sy) {
  return copyRotated(270, d, s, sx, sy);
}

template <typename T>
void FrameBuffer::overlayBody(const Rect& d, const Rect& s, const FrameBuffer* src,
                              const uint8_t* mask) {
  const int64_t nMaskRow = (int64_t(src->m_dimension.width) + 7) / 8;
  for (int32_t y = 0; y < s.getHeight(); ++y) {
    const int32_t syy = s.top + y;
    T* out = reinterpret_cast<T*>(getBufferPtr(d.left, d.top + y));
    const T* in = reinterpret_cast<const T*>(src->getBufferPtr(s.left, syy));
    for (int32_t x = 0; x < s.getWidth(); ++x) {
      const int32_t sxx = s.left + x;
      if (mask[syy * nMaskRow + sxx / 8] & (0x80 >> (sxx % 8))) memcpy(out + x, in + x, sizeof(T));
    }
  }
}

bool FrameBuffer::overlayMasked(const Rect& dst, const FrameBuffer* src, int32_t sx, int32_t sy,
                                const uint8_t* mask) {
  if (src->m_pixelFormat != m_pixelFormat) return false;
  Rect d, s;
  const bool bAny = clip(dst, src->m_dimension, sx, sy, d, s) && m_buffer && src->m_buffer;
  switch (m_pixelFormat.bitsPerPixel) {
    case 8: if (bAny) overlayBody<uint8_t>(d, s, src, mask); return true;
    case 16: if (bAny) overlayBody<uint16_t>(d, s, src, mask); return true;
    case 32: if (bAny) overlayBody<uint32_t>(d, s, src, mask); return true;
    default:
      TavAssertFailedLine("FrameBuffer", __LINE__, 0, "false", 1);
      return false;
  }
}

void FrameBuffer::moveRect(const Rect& dst, int32_t sx, int32_t sy) {
  Rect d, s;
  if (!clip(dst, m_dimension, sx, sy, d, s) || !m_buffer) return;
  const uint64_t n = uint64_t(d.getWidth()) * getBytesPerPixel();
  if (d.top > s.top) {
    for (int32_t y = int32_t(d.getHeight()) - 1; y >= 0; --y)
      memmove(getBufferPtr(d.left, d.top + y), getBufferPtr(s.left, s.top + y), n);
  } else {
    for (int32_t y = 0; y < d.getHeight(); ++y)
      memmove(getBufferPtr(d.left, d.top + y), getBufferPtr(s.left, s.top + y), n);
  }
}

bool FrameBuffer::compareFrom(const Rect& dst, const FrameBuffer* src, int32_t sx, int32_t sy) const {
  if (src->m_pixelFormat != m_pixelFormat) return false;
  Rect d, s;
  if (!clip(dst, src->m_dimension, sx, sy, d, s) || !m_buffer || !src->m_buffer) return true;
  const uint64_t n = uint64_t(d.getWidth()) * getBytesPerPixel();
  for (int32_t y = 0; y < d.getHeight(); ++y)
    if (memcmp(getBufferPtr(d.left, d.top + y), src->getBufferPtr(s.left, s.top + y), n)) return false;
  return true;
}

bool CursorImage::setProperties(const Dimension& d, const PixelFormat& pf) {
  m_pixels.setProperties(d, pf);
  const int64_t n = d.width > 0 && d.height > 0 ? (int64_t(d.width) + 7) / 8 * d.height : 0;
  m_mask.assign(size_t(n), 0);
  return true;
}

void CursorImage::setMask(const uint8_t* p) {
  if (!m_mask.empty()) memcpy(m_mask.data(), p, m_mask.size());
}
