// Geometry: integer accessors truncate toward zero, edges are derived, and
// comparisons are exact.
#include <gtest/gtest.h>

#include "ui/core/tav-ui-geometry.h"

namespace {

TEST(TavRectTest, FourEdgeConstructionKeepsInvertedRectangles) {
  const TavRect rc(10, 20, 5, 8);
  // Width is stored as right minus left, 5 - 10 = -5, and the edges are not swapped. Right is
  // derived again as 10 + -5 = 5.
  EXPECT_EQ(rc.Width(), -5);
  EXPECT_EQ(rc.Height(), -12);
  EXPECT_TRUE(rc.IsRectEmpty());
  EXPECT_EQ(rc.Right(), 5);
  EXPECT_EQ(rc.Bottom(), 8);
  const TavRect rc2(10, 20, 30, 50);
  EXPECT_EQ(rc2.x, 10);
  EXPECT_EQ(rc2.y, 20);
  EXPECT_EQ(rc2.width, 20);
  EXPECT_EQ(rc2.height, 30);
}

TEST(TavRectTest, SetLeftTruncatesTheDifferenceFirst) {
  // FromDoubles takes x, y, width and height, not four edges. SetLeft moves by 12 - 10.5 = 1.5,
  // cut to 1, so the width becomes 19 and the right edge shifts from 30.5 to 31.
  TavRect rc = TavRect::FromDoubles(10.5, 0, 20, 5);
  rc.SetLeft(12);
  EXPECT_EQ(rc.x, 12);
  EXPECT_EQ(rc.width, 19);
  rc.SetTop(3);
  EXPECT_EQ(rc.y, 3);
  EXPECT_EQ(rc.height, 2);
  rc.SetRight(40);
  EXPECT_EQ(rc.width, 28);
}

TEST(TavRectTest, PointInRectIncludesLeftAndTopOnly) {
  const TavRect rc(0, 0, 10, 10);
  struct {
    const char* pszLabel;
    double x, y;
    bool bInside;
  } const aCases[] = {
      {"origin", 0, 0, true},        {"inner corner", 9.9, 9.9, true},
      {"right edge", 10, 5, false},  {"bottom edge", 5, 10, false},
      {"left of it", -0.1, 5, false},
  };
  for (const auto& c : aCases) {
    EXPECT_EQ(rc.PtInRect(TavPoint::FromDoubles(c.x, c.y)), c.bInside) << c.pszLabel;
  }
}

TEST(TavRectTest, CenterPointTruncatesTowardZero) {
  EXPECT_EQ(TavRect(0, 0, 5, 5).CenterPoint().X(), 2);
  const TavPoint pt = TavRect::FromDoubles(-3, -3, 1, 1).CenterPoint();
  // The exact centre is -3 + 0.5 = -2.5. Truncation gives -2 where rounding down would give -3.
  EXPECT_EQ(pt.X(), -2);
  EXPECT_EQ(pt.Y(), -2);
}

TEST(TavRectTest, NullAndEquality) {
  EXPECT_TRUE(TavRect().IsRectNull());
  EXPECT_TRUE(TavRect(0, 0, 0, 0).IsRectNull());
  EXPECT_FALSE(TavRect::FromDoubles(0, 0, 0, 1).IsRectNull());
  EXPECT_TRUE(TavRect(1, 2, 3, 4) == TavRect(1, 2, 3, 4));
  // The widths are 2 and 2.5. Both read as 2 through the integer accessor, so the comparison must
  // use the stored doubles.
  EXPECT_TRUE(TavRect(1, 2, 3, 4) != TavRect::FromDoubles(1, 2, 2.5, 2));
  TavRect rc(1, 2, 3, 4);
  rc.OffsetRect(5, -2);
  EXPECT_TRUE(rc == TavRect(6, 0, 8, 2));
}

TEST(TavSizeTest, TruncationAndExactComparison) {
  EXPECT_EQ(TavSize::FromDoubles(-0.5, 2.9).Width(), 0);
  EXPECT_EQ(TavSize::FromDoubles(-2.9, 2.9).Width(), -2);
  EXPECT_EQ(TavSize::FromDoubles(-2.9, 2.9).Height(), 2);
  EXPECT_FALSE(TavSize(3, 4) != TavSize(3, 4));
  EXPECT_TRUE(TavSize::FromDoubles(3.5, 4) != TavSize(3, 4));
  TavSize size(3, 4);
  // The width is not clamped at zero: 3 - 5 stays -2.
  size.AddWidth(-5);
  EXPECT_EQ(size.Width(), -2);
  // The expected value equals 6 XOR 3, that is 110 and 011 in binary giving 101.
  EXPECT_EQ(TAV::CElementTraits<TavSize>::Hash(TavSize(6, 3)), 5u);
}

}  // namespace
