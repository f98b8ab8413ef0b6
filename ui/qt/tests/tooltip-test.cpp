// The tooltip window: the half-second delay, one view then another within
// it shows only the second, repeated requests change nothing, hiding
// restarts the delay, the measured height and the horizontal clamp.
#include <QApplication>
#include <QFontMetrics>
#include <QScreen>

#include "ui/qt/tav-ui-tooltip.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::TestApp;
using zemo::test::WaitFor;

// Records the label's text each time the tooltip window is shown.
class CShowLog : public QObject {
 public:
  std::vector<QString> shown;
  bool eventFilter(QObject*, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::Show)
      shown.push_back(TavTooltip::sharedInstance()->titleLabel()->text());
    return false;
  }
};

struct CViews {
  std::unique_ptr<QWidget> pWindow = zemo::test::MakeWindow(300, 200);
  QWidget* a = new QWidget(pWindow.get());
  QWidget* b = new QWidget(pWindow.get());
  CViews() {
    a->setGeometry(10, 10, 80, 20);
    b->setGeometry(10, 50, 80, 20);
    a->show();
    b->show();
  }
};

TEST(Tooltip, ShowsOnlyTheLastViewAfterTheDelay) {
  TestApp();
  TavTooltip* pTip = TavTooltip::sharedInstance();
  ASSERT_TRUE(pTip->valid());
  pTip->hide();
  CShowLog log;
  pTip->popoverWindow()->installEventFilter(&log);
  CViews views;
  pTip->showForView(views.a, QStringLiteral("A"), views.pWindow.get());
  pTip->showForView(views.b, QStringLiteral("B"), views.pWindow.get());
  EXPECT_TRUE(pTip->isPending());
  EXPECT_FALSE(pTip->popoverWindow()->isVisible());
  ASSERT_TRUE(WaitFor([&] { return pTip->popoverWindow()->isVisible(); }));
  EXPECT_EQ(log.shown, std::vector<QString>{QStringLiteral("B")});
  // Below the view, two points in and two points down.
  const QPoint bottomLeft = views.b->mapToGlobal(QPoint(0, views.b->height()));
  EXPECT_EQ(pTip->popoverWindow()->geometry().topLeft(), bottomLeft + QPoint(2, 2));
  EXPECT_EQ(pTip->popoverWindow()->width(), 400);
  // Asking again for the shown view changes nothing, also with another text.
  pTip->showForView(views.b, QStringLiteral("other"), views.pWindow.get());
  EXPECT_FALSE(pTip->isPending());
  EXPECT_EQ(pTip->titleLabel()->text(), QStringLiteral("B"));
  // Hiding and asking again restarts the delay.
  pTip->hide();
  EXPECT_EQ(pTip->viewToShowPopupWindowFor(), nullptr);
  pTip->showForView(views.b, QStringLiteral("B"), views.pWindow.get());
  EXPECT_TRUE(pTip->isPending());
  pTip->hide();
  EXPECT_FALSE(pTip->isPending());
  pTip->popoverWindow()->removeEventFilter(&log);
}

TEST(Tooltip, DelayIsHalfASecond) {
  TestApp();
  TavTooltip* pTip = TavTooltip::sharedInstance();
  pTip->hide();
  CViews views;
  pTip->showForView(views.a, QStringLiteral("A"), views.pWindow.get());
  EXPECT_EQ(pTip->pendingDelayMs(), 500);
  // Nothing shows while the delay runs, whatever else the loop does.
  QApplication::processEvents();
  EXPECT_FALSE(pTip->popoverWindow()->isVisible());
  ASSERT_TRUE(WaitFor([&] { return pTip->popoverWindow()->isVisible(); }));
  pTip->hide();
}

TEST(Tooltip, TextSizes) {
  TestApp();
  const QFontMetrics metrics(TavTooltip::sharedInstance()->titleLabel()->font());
  const int nLine = TavTooltip::textSizeForString(QStringLiteral("one")).height();
  EXPECT_EQ(TavTooltip::textSizeForString(QStringLiteral("one")).width(), 380);
  EXPECT_EQ(TavTooltip::textSizeForString(QStringLiteral("one\ntwo")).height(), 2 * nLine);
  const QString sLong = QString(QStringLiteral("word ")).repeated(60);
  const QSize longSize = TavTooltip::textSizeForString(sLong);
  EXPECT_EQ(longSize.width(), 380);
  EXPECT_GT(longSize.height(), 2 * nLine);
}

TEST(Tooltip, ClampedToTheScreen) {
  TestApp();
  TavTooltip* pTip = TavTooltip::sharedInstance();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget window;
  window.setGeometry(area.x() + 20, area.y() + 20, 200, 100);
  auto* pView = new QWidget(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const struct {
    const char* label;
    int nViewX;      // relative to the area
    int nExpectedX;  // relative to the area
  } cases[] = {{"inside", 10, 12}, {"left of the area", -30, 0}, {"beyond the right", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const int nX = std::string(c.label) == "beyond the right" ? area.width() - 100 : c.nViewX;
    pView->setGeometry(nX - 20, 10, 50, 20);
    const QRect frame = pTip->tooltipFrameForView(pView, QStringLiteral("tip"), &window);
    const int nExpected =
        std::string(c.label) == "beyond the right" ? area.width() - 400 - 2 : c.nExpectedX;
    EXPECT_EQ(frame.x() - area.x(), nExpected);
    EXPECT_EQ(frame.width(), 400);
  }
}

}  // namespace

namespace {

// The shown tooltip on screen: its background, and text darker than it.
TEST(Tooltip, ScreenshotShowsTheText) {
  TestApp();
  TavTooltip* pTip = TavTooltip::sharedInstance();
  pTip->hide();
  CViews views;
  pTip->showForView(views.a, QStringLiteral("Tooltip text that is long enough to be seen"),
                    views.pWindow.get());
  ASSERT_TRUE(WaitFor([&] { return pTip->popoverWindow()->isVisible(); }));
  const QImage shot = pTip->popoverWindow()->grab().toImage();
  const QColor background = shot.pixelColor(shot.width() - 3, shot.height() / 2);
  int nDark = 0;
  for (int y = 0; y < shot.height(); y++) {
    for (int x = 0; x < shot.width() / 2; x++) {
      if (shot.pixelColor(x, y).lightness() + 80 < background.lightness()) nDark++;
    }
  }
  const bool bOk = !shot.isNull() && nDark > 20 && background.lightness() > 150;
  zemo::test::CheckShot(shot, "tooltip", bOk);
  EXPECT_TRUE(bOk) << "dark pixels " << nDark << ", background " << background.lightness();
  pTip->hide();
}

}  // namespace
