// tav-ui-geometry.h: the point, size and rectangle of the toolkit.
//
// `TavPoint`, `TavSize` and `TavRect` keep 64-bit floats (x, y, width,
// height, in that order: the layout of the usual platform geometry records),
// while the toolkit reads and writes them through integer accessors. Every
// accessor that returns an int truncates toward zero (2.9 gives 2, -2.9
// gives -2); every setter that takes an int stores it exactly. Coordinates
// grow to the right and downwards; a rectangle is origin plus size, its
// right edge x + width and its bottom edge y + height. Comparisons are exact
// comparisons of the stored doubles.
//
// Plain values: no heap storage, any thread.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-traits.h"

struct TavPoint {
  double x = 0;
  double y = 0;

  TavPoint() = default;
  TavPoint(int nX, int nY) : x(nX), y(nY) {}
  // From doubles (the native layer's points).
  static TavPoint FromDoubles(double dX, double dY) {
    TavPoint pt;
    pt.x = dX;
    pt.y = dY;
    return pt;
  }

  int X() const { return static_cast<int>(x); }
  int Y() const { return static_cast<int>(y); }

  TavPoint operator-(const TavPoint& other) const { return FromDoubles(x - other.x, y - other.y); }
  TavPoint& operator-=(const TavPoint& other) {
    x -= other.x;
    y -= other.y;
    return *this;
  }
};

struct TavSize {
  double width = 0;
  double height = 0;

  TavSize() = default;
  TavSize(int nWidth, int nHeight) : width(nWidth), height(nHeight) {}
  static TavSize FromDoubles(double dWidth, double dHeight) {
    TavSize size;
    size.width = dWidth;
    size.height = dHeight;
    return size;
  }

  int Width() const { return static_cast<int>(width); }
  int Height() const { return static_cast<int>(height); }
  void SetWidth(int n) { width = n; }
  void SetHeight(int n) { height = n; }
  void SetSize(int nWidth, int nHeight) {
    width = nWidth;
    height = nHeight;
  }
  // Adds to the stored float (a negative value shrinks).
  void AddWidth(int n) { width += n; }
  void AddHeight(int n) { height += n; }

  TavSize& operator-=(const TavSize& other) {
    width -= other.width;
    height -= other.height;
    return *this;
  }
  // Exact equality of both doubles.
  bool operator==(const TavSize& other) const {
    return width == other.width && height == other.height;
  }
  bool operator!=(const TavSize& other) const { return !(*this == other); }
};

struct TavRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  // The zero rectangle.
  TavRect() = default;
  // From the four edges; nothing is normalised: right < left gives a
  // negative width. The differences are taken in int arithmetic.
  TavRect(int nLeft, int nTop, int nRight, int nBottom) { SetRect(nLeft, nTop, nRight, nBottom); }
  static TavRect FromDoubles(double dX, double dY, double dWidth, double dHeight) {
    TavRect rc;
    rc.x = dX;
    rc.y = dY;
    rc.width = dWidth;
    rc.height = dHeight;
    return rc;
  }

  int Left() const { return static_cast<int>(x); }
  int Top() const { return static_cast<int>(y); }
  int Right() const { return static_cast<int>(x + width); }
  int Bottom() const { return static_cast<int>(y + height); }
  int Width() const { return static_cast<int>(width); }
  int Height() const { return static_cast<int>(height); }

  void SetRect(int nLeft, int nTop, int nRight, int nBottom) {
    x = nLeft;
    y = nTop;
    width = nRight - nLeft;
    height = nBottom - nTop;
  }
  // Moves the left edge and keeps the right one; the difference to the old
  // x is truncated to int first (x 10.5, width 20, left 12: x 12, width 19).
  void SetLeft(int nLeft) {
    const int nDelta = static_cast<int>(nLeft - x);
    x = nLeft;
    width -= nDelta;
  }
  void SetTop(int nTop) {
    const int nDelta = static_cast<int>(nTop - y);
    y = nTop;
    height -= nDelta;
  }
  void SetRight(int nRight) { width = nRight - x; }
  void SetBottom(int nBottom) { height = nBottom - y; }
  void SetWidth(int n) { width = n; }
  void SetHeight(int n) { height = n; }
  void OffsetRect(int nDx, int nDy) {
    x += nDx;
    y += nDy;
  }

  // True when the width or the height is not positive.
  bool IsRectEmpty() const { return !(width > 0) || !(height > 0); }
  // Left and top edges inside, right and bottom edges outside.
  bool PtInRect(const TavPoint& pt) const {
    return pt.x >= x && pt.x < x + width && pt.y >= y && pt.y < y + height;
  }
  TavPoint TopLeft() const { return TavPoint::FromDoubles(x, y); }
  TavSize Size() const { return TavSize::FromDoubles(width, height); }
  // Each coordinate of the centre truncated toward zero.
  TavPoint CenterPoint() const {
    return TavPoint(static_cast<int>(x + width * 0.5), static_cast<int>(y + height * 0.5));
  }

  // Exact equality of the four doubles.
  bool EqualRect(const TavRect& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
  bool operator==(const TavRect& other) const { return EqualRect(other); }
  bool operator!=(const TavRect& other) const { return !EqualRect(other); }
  // Equal to the zero rectangle.
  bool IsRectNull() const { return EqualRect(TavRect()); }
};

namespace TAV {

// A size as a hash key: `Width()` XOR `Height()`, exact equality.
template <>
class CElementTraits<TavSize> : public CElementTraitsBase<TavSize> {
 public:
  static uint32_t Hash(const TavSize& size) {
    return static_cast<uint32_t>(size.Width() ^ size.Height());
  }
  static bool CompareElements(const TavSize& a, const TavSize& b) { return a == b; }
};

}  // namespace TAV
