// small-views-test.cpp: the icon-and-text cell's geometry and colours, the
// hover picture's blending and buddy clicks, the clickable label's cursor,
// and the event pump on and off the main thread.
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <thread>

#include <gtest/gtest.h>

#include "ui/qt/tav-small-views.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

QImage Solid(int nWidth, int nHeight, const QColor& color) {
  QImage image(nWidth, nHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(color);
  return image;
}

// True when some pixel of `rc` differs from `background`.
bool Inked(const QImage& image, const QRect& rc, const QColor& background) {
  for (int y = rc.top(); y <= rc.bottom(); ++y)
    for (int x = rc.left(); x <= rc.right(); ++x)
      if (image.pixelColor(x, y) != background) return true;
  return false;
}

// True when some pixel of `rc` is `color`.
bool Has(const QImage& image, const QRect& rc, const QColor& color) {
  for (int y = rc.top(); y <= rc.bottom(); ++y)
    for (int x = rc.left(); x <= rc.right(); ++x)
      if (image.pixelColor(x, y) == color) return true;
  return false;
}

TEST(IconTextCellTest, TwoLinesAndIcon) {
  zemo::test::TestApp();
  BCIconTextCell cell;
  cell.setImage(Solid(16, 16, Qt::red));
  cell.setPrimaryText(QStringLiteral("Primary"));
  cell.setSecondaryText(QStringLiteral("second"));
  const QColor background(200, 200, 200);
  QImage canvas = Solid(200, 32, background);
  {
    QPainter painter(&canvas);
    cell.drawWithFrame(painter, QRect(0, 0, 200, 32), false, QApplication::palette());
  }
  // The icon's square spans x 12-27 and y 8-23: centred 4 right of the row's square.
  EXPECT_EQ(canvas.pixelColor(20, 16), QColor(Qt::red));
  EXPECT_EQ(canvas.pixelColor(12, 8), QColor(Qt::red));
  EXPECT_EQ(canvas.pixelColor(27, 23), QColor(Qt::red));
  EXPECT_EQ(canvas.pixelColor(11, 16), background);
  EXPECT_EQ(canvas.pixelColor(28, 16), background);
  // Texts start at x 42: nothing between the icon and there.
  EXPECT_FALSE(Inked(canvas, QRect(29, 0, 12, 32), background));
  EXPECT_TRUE(Inked(canvas, QRect(42, 3, 60, 13), background));   // primary from y 3
  EXPECT_TRUE(Inked(canvas, QRect(42, 19, 60, 12), background));  // secondary from y 19
  EXPECT_FALSE(Inked(canvas, QRect(42, 0, 150, 3), background));
  if (::testing::Test::HasFailure()) zemo::test::SaveShot(canvas, "IconTextCellTest.TwoLinesAndIcon");
}

TEST(IconTextCellTest, OneLineAndHighlight) {
  zemo::test::TestApp();
  BCIconTextCell cell;
  cell.setPrimaryText(QStringLiteral("Only"));
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::HighlightedText, QColor(0, 255, 0));
  const QColor background(0, 0, 0);
  QImage canvas = Solid(120, 20, background);
  {
    QPainter painter(&canvas);
    cell.drawWithFrame(painter, QRect(0, 0, 120, 20), true, palette);
  }
  EXPECT_FALSE(Inked(canvas, QRect(0, 0, 30, 20), background));  // text from x 30
  EXPECT_FALSE(Inked(canvas, QRect(30, 0, 90, 5), background));   // and from y 5
  EXPECT_TRUE(Has(canvas, QRect(30, 5, 60, 15), QColor(0, 255, 0)));
}

TEST(HoveredPictureTest, FractionAndBuddy) {
  auto pWindow = zemo::test::MakeWindow(60, 40);
  auto* pButton = new QPushButton(pWindow.get());
  pButton->setGeometry(0, 30, 20, 10);
  QSignalSpy clicks(pButton, &QAbstractButton::clicked);
  auto* pPicture = new GFInitialScreenHoveredPicture(pWindow.get());
  pPicture->setGeometry(0, 0, 20, 20);
  QImage half = Solid(20, 20, Qt::transparent);
  QPainter(&half).fillRect(0, 0, 10, 20, Qt::blue);
  pPicture->setImage(half);
  pPicture->setHoveredImage(Solid(20, 20, Qt::red));
  pPicture->setBuddyButton(pButton);
  pPicture->show();
  struct Case {
    double fraction;
    QColor right;
  } cases[] = {{0.0, pWindow->palette().color(QPalette::Window)}, {1.0, QColor(Qt::red)}};
  for (const Case& c : cases) {
    pPicture->setFraction(c.fraction);
    const QImage shot = pPicture->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 10), QColor(Qt::blue)) << c.fraction;
    EXPECT_EQ(shot.pixelColor(15, 10), c.right) << c.fraction;
    if (::testing::Test::HasFailure()) zemo::test::SaveShot(shot, "HoveredPictureTest");
  }
  QTest::mouseClick(pPicture, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks.count(), 1);
}

TEST(ClickableLabelTest, BuddyAndCursor) {
  auto pWindow = zemo::test::MakeWindow(80, 40);
  auto* pButton = new QPushButton(pWindow.get());
  QSignalSpy clicks(pButton, &QAbstractButton::clicked);
  auto* pLabel = new GFInitialScreenClickableLabel(QStringLiteral("Sign in"), pWindow.get());
  pLabel->setGeometry(0, 0, 60, 20);
  pLabel->show();
  EXPECT_FALSE(pLabel->testAttribute(Qt::WA_SetCursor));
  pLabel->setLabelCursor(QCursor(Qt::PointingHandCursor));
  EXPECT_EQ(pLabel->cursor().shape(), Qt::PointingHandCursor);
  pLabel->setLabelCursor(std::nullopt);
  EXPECT_FALSE(pLabel->testAttribute(Qt::WA_SetCursor));
  QTest::mouseClick(pLabel, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks.count(), 0);  // no buddy yet
  pLabel->setBuddyButton(pButton);
  QTest::mouseClick(pLabel, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks.count(), 1);
}

TEST(EventPumpTest, RunsEventsOnlyOnTheMainThread) {
  zemo::test::TestApp();
  int nRun = 0;
  QTimer::singleShot(0, [&nRun] { ++nRun; });
  std::thread worker([] { TavOrganizeEventLoop(5.0); });  // returns at once
  worker.join();
  EXPECT_EQ(nRun, 0);
  // Each event starts the quiet wait anew: the chain of three runs whole.
  QTimer::singleShot(0, [&nRun] {
    ++nRun;
    QTimer::singleShot(0, [&nRun] {
      ++nRun;
      QTimer::singleShot(0, [&nRun] { ++nRun; });
    });
  });
  TavOrganizeEventLoop(0.05);
  EXPECT_EQ(nRun, 4);
}

}  // namespace
