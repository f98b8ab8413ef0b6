// rfb-region.h: `RectRegion`, a set of changed pixels as non-overlapping
// rectangles (pixman's 16-bit region, banded as X11 regions are), so that
// the listed rectangles depend only on the pixels covered. Coordinates are
// cut to 16 bits on the way in. One thread at a time.
#pragma once

#include <pixman.h>

#include <vector>

#include "rfb/rfb-types.h"

class RectRegion {
 public:
  RectRegion();
  explicit RectRegion(const TAV_VNC::Rect& r);
  virtual ~RectRegion();
  RectRegion(const RectRegion&) = delete;
  RectRegion& operator=(const RectRegion&) = delete;

  void clear();
  void assign(const RectRegion& other);
  void addRect(const TAV_VNC::Rect& r);
  bool isEmpty() const;
  void listRects(std::vector<TAV_VNC::Rect>& out) const;

 private:
  pixman_region16_t m_region;
};
