// rfb-types.h: the geometry and pixel-format records of the RFB core.
//
// `Rect` (right and bottom exclusive) and `Dimension` are the viewer's
// geometry; `PixelFormat` describes the pixels of one frame buffer. Plain
// records, no locking.
#pragma once

#include <cstdint>

namespace TAV_VNC {

struct Dimension {
  Dimension() = default;
  Dimension(int32_t w, int32_t h) : width(w), height(h) {}
  virtual ~Dimension() = default;
  Dimension(const Dimension&) = default;
  Dimension& operator=(const Dimension&) = default;
  bool operator==(const Dimension& o) const { return width == o.width && height == o.height; }
  bool isEmpty() const { return width <= 0 || height <= 0; }

  int32_t width = 0;
  int32_t height = 0;
};

struct Rect {
  Rect() = default;
  Rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
  virtual ~Rect() = default;
  Rect(const Rect&) = default;
  Rect& operator=(const Rect&) = default;
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  // 64-bit so that a rectangle made from wire values never overflows.
  int64_t getWidth() const { return int64_t(right) - left; }
  int64_t getHeight() const { return int64_t(bottom) - top; }
  bool isEmpty() const { return getWidth() <= 0 || getHeight() <= 0; }

  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

}  // namespace TAV_VNC

// The pixel format of a frame buffer. A new record is all zero.
struct PixelFormat {
  bool operator==(const PixelFormat& o) const {
    return bitsPerPixel == o.bitsPerPixel && depth == o.depth && redMax == o.redMax &&
           greenMax == o.greenMax && blueMax == o.blueMax && redShift == o.redShift &&
           greenShift == o.greenShift && blueShift == o.blueShift && bigEndian == o.bigEndian;
  }
  bool operator!=(const PixelFormat& o) const { return !(*this == o); }

  static PixelFormat makeTrueColor() { return make(32, 24, 255, 255, 255, 16, 8, 0); }
  static PixelFormat makeHighColor() { return make(16, 16, 31, 63, 31, 11, 5, 0); }
  static PixelFormat make256Color() { return make(8, 8, 7, 7, 3, 0, 3, 6); }
  // The preset of the viewer's quality option: 1 256 colours, 2 high
  // colour, 3 true colour, anything else high colour.
  static PixelFormat forQuality(int nQuality);

  uint16_t bitsPerPixel = 0;
  uint16_t depth = 0;
  uint16_t redMax = 0;
  uint16_t greenMax = 0;
  uint16_t blueMax = 0;
  uint16_t redShift = 0;
  uint16_t greenShift = 0;
  uint16_t blueShift = 0;
  bool bigEndian = false;

 private:
  static PixelFormat make(uint16_t bpp, uint16_t depth, uint16_t rm, uint16_t gm, uint16_t bm,
                          uint16_t rs, uint16_t gs, uint16_t bs) {
    PixelFormat pf;
    pf.bitsPerPixel = bpp;
    pf.depth = depth;
    pf.redMax = rm;
    pf.greenMax = gm;
    pf.blueMax = bm;
    pf.redShift = rs;
    pf.greenShift = gs;
    pf.blueShift = bs;
    return pf;
  }
};
