// Tests of the choice of an image representation for a size.
#include <QPainter>

#include "ui/qt/tav-image-util.h"
#include "ui/qt/tav-outline-view.h"
#include "ui/qt/tav-ui-tree-cells.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

QImage Solid(int n, qreal dRatio = 1.0) {
  QImage image(n, n, QImage::Format_ARGB32);
  image.fill(Qt::red);
  image.setDevicePixelRatio(dRatio);
  return image;
}

TEST(ImageUtil, BestRepresentationForSize) {
  const QList<QImage> reps{Solid(32), Solid(16), Solid(64), QImage(), Solid(24)};
  const struct {
    double dSide;
    qreal dRatio;
    int nWant;  // the chosen representation's pixel width
  } cases[] = {
      {16, 1.0, 16},   // exactly covered
      {17, 1.0, 24},   // the smallest that covers
      {20, 1.0, 24},
      {16, 2.0, 32},   // twice the pixels on a doubled screen
      {40, 1.0, 64},
      {100, 1.0, 64},  // nothing covers: the largest
      {1, 1.0, 16},
  };
  for (const auto& c : cases) {
    const QImage* p = TavBestRepresentationForSize(reps, QSizeF(c.dSide, c.dSide), c.dRatio);
    ASSERT_NE(p, nullptr) << c.dSide;
    EXPECT_EQ(p->width(), c.nWant) << c.dSide << " at " << c.dRatio;
  }
  EXPECT_EQ(TavBestRepresentationForSize(QList<QImage>{}, QSizeF(16, 16)), nullptr);
  EXPECT_EQ(TavBestRepresentationForSize(QList<QImage>{QImage()}, QSizeF(16, 16)), nullptr);
  // Ties keep the earlier one.
  QImage first = Solid(16), second = Solid(16);
  first.setText("which", "first");
  const QList<QImage> twins{first, second};
  EXPECT_EQ(TavBestRepresentationForSize(twins, QSizeF(8, 8))->text("which"), "first");
}

TEST(ImageUtil, IconRepresentations) {
  zemo::test::TestApp();
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(Solid(16)));
  icon.addPixmap(QPixmap::fromImage(Solid(48)));
  EXPECT_EQ(TavBestRepresentationForSize(icon, QSizeF(20, 20)).width(), 48);
  EXPECT_EQ(TavBestRepresentationForSize(icon, QSizeF(12, 12)).width(), 16);
  EXPECT_TRUE(TavBestRepresentationForSize(QIcon(), QSizeF(12, 12)).isNull());
}

// The table cell fits its image with the representation's size: a 2x
// image of 32 pixels draws at 16 points in a 16-point side.
TEST(ImageUtil, CellFitsTheRepresentation) {
  zemo::test::TestApp();
  TavImageAndTextCell cell;
  const struct {
    QImage image;
    bool bFit;
    double dHeight;
    QSizeF want;
  } cases[] = {
      {Solid(32, 2.0), false, 24, QSizeF(16, 16)},
      {Solid(12), false, 24, QSizeF(12, 12)},
      {Solid(40), false, 24, QSizeF(16, 16)},
      {Solid(40), true, 24, QSizeF(24, 24)},
      {Solid(20, 2.0), true, 24, QSizeF(10, 10)},
  };
  for (const auto& c : cases) {
    cell.setFitImageToCellBounds(c.bFit);
    EXPECT_EQ(cell.adjustedImageSize(c.image, c.dHeight), c.want)
        << c.image.width() << " at " << c.image.devicePixelRatio();
  }
}

}  // namespace
