// rfb-frame-buffer.h: the remote screen's pixels in one pixel format.
//
// A `FrameBuffer` is a block of pixels stored row by row without padding,
// each pixel in the machine's byte order. Copies, fills, overlays and
// moves clip to both buffers and never reject a rectangle; the operations
// that combine two buffers report false when their pixel formats differ
// and then change nothing. No lock inside: the session core guards its
// frame buffers with its own lock. `CursorImage` adds a 1-bit mask (rows
// padded to bytes, most significant bit leftmost, a set bit opaque).
#pragma once

#include <cstdint>
#include <vector>

#include "rfb/rfb-types.h"

class FrameBuffer {
 public:
  FrameBuffer() = default;
  virtual ~FrameBuffer();
  FrameBuffer(const FrameBuffer&) = delete;
  FrameBuffer& operator=(const FrameBuffer&) = delete;

  virtual bool copyProperties(const FrameBuffer* src);
  virtual bool cloneFrom(const FrameBuffer* src);
  virtual void fillWithColor(uint8_t red, uint8_t green, uint8_t blue);
  virtual void fillRect(const TAV_VNC::Rect& r, uint32_t value);
  virtual bool hasSameProperties(const FrameBuffer* other) const;
  virtual bool copyFrom(const TAV_VNC::Rect& dst, const FrameBuffer* src, int32_t sx, int32_t sy);
  virtual bool copyFrom(const FrameBuffer* src, int32_t sx, int32_t sy);
  virtual bool copyRotated90(const TAV_VNC::Rect& dst, const FrameBuffer* src, int32_t sx, int32_t sy);
  virtual bool copyRotated180(const TAV_VNC::Rect& dst, const FrameBuffer* src, int32_t sx, int32_t sy);
  virtual bool copyRotated270(const TAV_VNC::Rect& dst, const FrameBuffer* src, int32_t sx, int32_t sy);
  virtual bool overlayMasked(const TAV_VNC::Rect& dst, const FrameBuffer* src, int32_t sx, int32_t sy,
                             const uint8_t* mask);
  virtual void moveRect(const TAV_VNC::Rect& dst, int32_t sx, int32_t sy);
  virtual bool compareFrom(const TAV_VNC::Rect& dst, const FrameBuffer* src, int32_t sx, int32_t sy) const;
  virtual bool setDimension(const TAV_VNC::Dimension& d);
  virtual bool setDimension(const TAV_VNC::Rect& r);
  virtual void setDimensionOnly(const TAV_VNC::Rect& r);
  virtual void setPixelFormatOnly(const PixelFormat& pf) { m_pixelFormat = pf; }
  virtual void setPropertiesOnly(const TAV_VNC::Dimension& d, const PixelFormat& pf);
  virtual TAV_VNC::Dimension getDimension() const { return m_dimension; }
  virtual bool setPixelFormat(const PixelFormat& pf);
  virtual PixelFormat getPixelFormat() const { return m_pixelFormat; }
  virtual bool setProperties(const TAV_VNC::Dimension& d, const PixelFormat& pf);
  virtual bool setProperties(const TAV_VNC::Rect& r, const PixelFormat& pf);
  virtual uint8_t getBitsPerPixel() const;
  virtual uint32_t getBytesPerPixel() const { return m_pixelFormat.bitsPerPixel / 8; }
  // Takes ownership of `p` (allocated with new[]).
  virtual void setBuffer(uint8_t* p);
  virtual uint8_t* getBuffer() const { return m_buffer; }
  virtual uint8_t* getBufferPtr(int32_t x, int32_t y) const;
  virtual uint64_t getBufferSize() const;
  virtual uint64_t getBytesPerRow() const;

  // Whether `r` lies wholly inside the buffer (and is not inverted).
  bool containsRect(const TAV_VNC::Rect& r) const;

 protected:
  void reallocate();

  TAV_VNC::Dimension m_dimension;
  PixelFormat m_pixelFormat;
  uint8_t* m_buffer = nullptr;

 private:
  bool clip(const TAV_VNC::Rect& dst, const TAV_VNC::Dimension& srcDim, int32_t sx, int32_t sy,
            TAV_VNC::Rect& dOut, TAV_VNC::Rect& sOut) const;
  template <typename T>
  void overlayBody(const TAV_VNC::Rect& d, const TAV_VNC::Rect& s, const FrameBuffer* src,
                   const uint8_t* mask);
  bool copyRotated(int nTurn, const TAV_VNC::Rect& dst, const FrameBuffer* src, int32_t sx, int32_t sy);
};

class CursorImage {
 public:
  CursorImage() = default;
  virtual ~CursorImage() = default;
  bool setProperties(const TAV_VNC::Dimension& d, const PixelFormat& pf);
  void setMask(const uint8_t* p);
  const FrameBuffer* getPixels() const { return &m_pixels; }
  FrameBuffer* getPixels() { return &m_pixels; }
  const std::vector<uint8_t>& getMask() const { return m_mask; }

 private:
  FrameBuffer m_pixels;
  std::vector<uint8_t> m_mask;
};
