// desk-viewer-view-scale.h: `TavVncViewScale`, the mapping between the
// frame buffer and the view that shows it: the visible source rectangle,
// the destination rectangle in the view, at a percentage or fitted.
//
// Thread-safety: plain object; the client core guards it with its window
// lock.
#pragma once

#include <cstdint>

#include "rfb/rfb-types.h"

class TavVncViewScale {
 public:
  void SetScreenSize(int32_t width, int32_t height);
  void SetViewRect(const TAV_VNC::Rect& r);
  void SetScalePercent(int32_t scale);
  // The scroll position in view pixels.
  void Recompute(int32_t scrollX, int32_t scrollY);

  int32_t ScaleLength(int32_t n) const;
  int32_t ScaledScreenWidth() const;
  int32_t ScaledScreenHeight() const;
  TAV_VNC::Rect GetSourceRect() const { return m_source; }
  TAV_VNC::Rect GetDestRect() const;
  TAV_VNC::Rect FBRectToView(const TAV_VNC::Rect& r) const;
  TAV_VNC::Point ViewPointToFB(const TAV_VNC::Point& p) const;
  int32_t Scale() const { return m_scale; }
  TAV_VNC::Rect ViewRect() const { return m_view; }
  int32_t ReducedWidth() const { return m_reducedW; }
  int32_t ReducedHeight() const { return m_reducedH; }

 private:
  // The ratio as a fraction num / den.
  void Ratio(int64_t& num, int64_t& den) const;
  TAV_VNC::Rect ScaleRect(const TAV_VNC::Rect& r) const;

  TAV_VNC::Rect m_view, m_source;
  int32_t m_centreX = 0, m_centreY = 0;
  int32_t m_originX = 0, m_originY = 0;
  int32_t m_screenW = 1, m_screenH = 1;
  int32_t m_reducedW = 1, m_reducedH = 1;
  int32_t m_scale = 100;
};
