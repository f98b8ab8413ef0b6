// rfb-region.cpp: the region over pixman.
#include "rfb/rfb-region.h"

using TAV_VNC::Rect;

namespace {
// Cuts each rectangle to a 16-bit box and unites it with one pixman region, which later lists what
// it covers. The region is initialised by the constructors and has to be finished before it is
// initialised anew, as `clear` does.
pixman_box16_t Box(const Rect& r) {
  return pixman_box16_t{int16_t(r.left), int16_t(r.top), int16_t(r.right), int16_t(r.bottom)};
}
}  // namespace

RectRegion::RectRegion() { pixman_region_init(&m_region); }

RectRegion::RectRegion(const Rect& r) {
  pixman_region_init(&m_region);
  addRect(r);
}

RectRegion::~RectRegion() { pixman_region_fini(&m_region); }

void RectRegion::clear() {
  pixman_region_fini(&m_region);
  pixman_region_init(&m_region);
}

void RectRegion::assign(const RectRegion& other) {
  pixman_region_copy(&m_region, const_cast<pixman_region16_t*>(&other.m_region));
}

void RectRegion::addRect(const Rect& r) {
  const pixman_box16_t b = Box(r);
  // Without this test an inverted box would wrap in the unsigned sizes below: x1 = 5 and x2 = 3
  // would give a width of 4294967294.
  if (b.x2 <= b.x1 || b.y2 <= b.y1) return;
  pixman_region16_t tmp;
  pixman_region_init_rect(&tmp, b.x1, b.y1, unsigned(b.x2 - b.x1), unsigned(b.y2 - b.y1));
  pixman_region_union(&m_region, &m_region, &tmp);
  pixman_region_fini(&tmp);
}

bool RectRegion::isEmpty() const {
  return !pixman_region_not_empty(const_cast<pixman_region16_t*>(&m_region));
}

void RectRegion::listRects(std::vector<Rect>& out) const {
  out.clear();
  int n = 0;
  const pixman_box16_t* p = pixman_region_rectangles(const_cast<pixman_region16_t*>(&m_region), &n);
  for (int i = 0; i < n; ++i) out.emplace_back(p[i].x1, p[i].y1, p[i].x2, p[i].y2);
}
