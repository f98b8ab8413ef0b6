// desk-viewer-view-scale.cpp: the view's mapping of the frame buffer.
#include "programs/desk-viewer/desk-viewer-view-scale.h"

#include <algorithm>

namespace {

// Maps between frame-buffer pixels and view pixels, at a fixed percentage or fitted to the view.
// Each setter stores its input and ends in Recompute, which picks the visible source rectangle and
// the margins that centre it; the conversions read that stored state. Scaling is a fraction worked
// out in 64-bit integers, and rectangles round outwards: left and top down, right and bottom up.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// Needs a positive b, as FloorDiv does. For -5 and 2 this gives -2, where FloorDiv gives -3.
int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

}  // namespace

void TavVncViewScale::SetScreenSize(int32_t width, int32_t height) {
  // A size of at least 1 keeps the fitted ratio's divisor above zero and lets the halving loop
  // end, as 0 by 0 would stay even for ever.
  m_screenW = std::max(width, 1);
  m_screenH = std::max(height, 1);
  m_reducedW = m_screenW;
  m_reducedH = m_screenH;
  while (m_reducedW % 2 == 0 && m_reducedH % 2 == 0) {
    m_reducedW /= 2;
    m_reducedH /= 2;
  }
  Recompute(m_originX, m_originY);
}

void TavVncViewScale::SetViewRect(const TAV_VNC::Rect& r) {
  m_view = r;
  Recompute(m_originX, m_originY);
}

void TavVncViewScale::SetScalePercent(int32_t scale) {
  m_scale = scale <= 0 ? -1 : scale;
  Recompute(m_originX, m_originY);
}

void TavVncViewScale::Ratio(int64_t& num, int64_t& den) const {
  if (m_scale > 0) {
    num = m_scale;
    den = 100;
    return;
  }
  const int64_t vw = std::max<int64_t>(m_view.getWidth(), 0),
                vh = std::max<int64_t>(m_view.getHeight(), 0);
  // Cross-multiplied comparison of vw / m_screenW with vh / m_screenH; the smaller ratio wins, so
  // the whole screen fits.
  if (vw * m_screenH > vh * m_screenW) {
    num = vh;
    den = m_screenH;
  } else {
    num = vw;
    den = m_screenW;
  }
  // An empty view would give 0, and ViewPointToFB divides by num.
  if (num <= 0) num = 1;
}

TAV_VNC::Rect TavVncViewScale::ScaleRect(const TAV_VNC::Rect& r) const {
  int64_t num, den;
  Ratio(num, den);
  return TAV_VNC::Rect(static_cast<int32_t>(FloorDiv(r.left * num, den)),
                       static_cast<int32_t>(FloorDiv(r.top * num, den)),
                       static_cast<int32_t>(CeilDiv(r.right * num, den)),
                       static_cast<int32_t>(CeilDiv(r.bottom * num, den)));
}

void TavVncViewScale::Recompute(int32_t scrollX, int32_t scrollY) {
  const int32_t vw = static_cast<int32_t>(std::max<int64_t>(m_view.getWidth(), 0));
  const int32_t vh = static_cast<int32_t>(std::max<int64_t>(m_view.getHeight(), 0));
  if (m_scale <= 0) {
    m_originX = m_originY = 0;
    m_source = TAV_VNC::Rect(0, 0, m_screenW, m_screenH);
  } else {
    m_originX = static_cast<int32_t>(int64_t(scrollX) * 100 / m_scale);
    m_originY = static_cast<int32_t>(int64_t(scrollY) * 100 / m_scale);
    const int32_t w = static_cast<int32_t>(int64_t(vw) * 100 / m_scale);
    const int32_t h = static_cast<int32_t>(int64_t(vh) * 100 / m_scale);
    m_source = TAV_VNC::Rect(m_originX, m_originY, m_originX + w, m_originY + h);
    // Past the edge the window moves back and keeps its size, unless the screen is smaller; then
    // it starts at 0.
    if (m_source.right > m_screenW) {
      m_source.right = m_screenW;
      m_source.left = std::max(m_screenW - w, 0);
    }
    if (m_source.bottom > m_screenH) {
      m_source.bottom = m_screenH;
      m_source.top = std::max(m_screenH - h, 0);
    }
  }
  const TAV_VNC::Rect s = ScaleRect(m_source);
  const int32_t sw = static_cast<int32_t>(s.getWidth()), sh = static_cast<int32_t>(s.getHeight());
  // Margins come from the scaled source, so they must follow the clamping above.
  m_centreX = vw > sw ? (vw - sw) / 2 : 0;
  m_centreY = vh > sh ? (vh - sh) / 2 : 0;
}

int32_t TavVncViewScale::ScaleLength(int32_t n) const {
  int64_t num, den;
  Ratio(num, den);
  return static_cast<int32_t>(CeilDiv(int64_t(n) * num, den));
}

// Gives 0 in fit mode, where no fixed scaled size exists.
int32_t TavVncViewScale::ScaledScreenWidth() const {
  return m_scale > 0 ? static_cast<int32_t>(CeilDiv(int64_t(m_screenW) * m_scale, 100)) : 0;
}

int32_t TavVncViewScale::ScaledScreenHeight() const {
  return m_scale > 0 ? static_cast<int32_t>(CeilDiv(int64_t(m_screenH) * m_scale, 100)) : 0;
}

TAV_VNC::Rect TavVncViewScale::GetDestRect() const {
  const TAV_VNC::Rect s = ScaleRect(m_source);
  return TAV_VNC::Rect(m_centreX, m_centreY, m_centreX + static_cast<int32_t>(s.getWidth()),
                       m_centreY + static_cast<int32_t>(s.getHeight()));
}

TAV_VNC::Rect TavVncViewScale::FBRectToView(const TAV_VNC::Rect& r) const {
  // Moves to the source's corner before scaling, so rounding is relative to what is shown.
  TAV_VNC::Rect moved(r.left - m_source.left, r.top - m_source.top, r.right - m_source.left,
                      r.bottom - m_source.top);
  TAV_VNC::Rect v = ScaleRect(moved);
  return TAV_VNC::Rect(v.left + m_centreX, v.top + m_centreY, v.right + m_centreX,
                       v.bottom + m_centreY);
}

TAV_VNC::Point TavVncViewScale::ViewPointToFB(const TAV_VNC::Point& p) const {
  int64_t num, den;
  Ratio(num, den);
  TAV_VNC::Point out;
  // Not clamped: a point in the left or top margin can come out before the source's corner.
  out.x = static_cast<int32_t>((int64_t(p.x) - m_centreX) * den / num + m_source.left);
  out.y = static_cast<int32_t>((int64_t(p.y) - m_centreY) * den / num + m_source.top);
  return out;
}
