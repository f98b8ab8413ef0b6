// The image pop-up button: no menu before its views, one hidden item after
// them, the click listeners run before the menu opens (items they add show
// in the same opening), and a press opens the menu.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-ui-image-popup-button.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::TestApp;
using zemo::test::WaitFor;

// Holds the button and the listener that fills its menu. The item's text carries the call count,
// so a test can tell which call added it: "Item 1" comes from the first one.
struct CFiller {
  CRefCountingPtr<CTavUIImagePopupButton> spButton;
  int nCalls = 0;
  // The count goes up before the menu is looked for, so a call made while there is no menu still
  // counts.
  bool Fill() {
    nCalls++;
    if (QMenu* pMenu = spButton->GetMenu()) pMenu->addAction(QStringLiteral("Item %1").arg(nCalls));
    return false;
  }
};

TEST(ImagePopupButton, ClickListenersFillTheMenuBeforeItOpens) {
  TestApp();
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  CFiller filler;
  filler.spButton = new CTavUIImagePopupButton(new CTavUIQtImage(image));
  EXPECT_EQ(filler.spButton->GetMenu(), nullptr);
  filler.spButton->OnClick(&filler, &CFiller::Fill);
  CTavUIDialog dialog;
  dialog.content()->Layout().Add(filler.spButton)->EndLayout();
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.IsElementInitialized(); }));
  QMenu* pMenu = filler.spButton->GetMenu();
  ASSERT_NE(pMenu, nullptr);
  ASSERT_EQ(pMenu->actions().size(), 1);
  EXPECT_FALSE(pMenu->actions()[0]->isVisible());
  auto* pButton = qobject_cast<QToolButton*>(filler.spButton->GetView());
  ASSERT_NE(pButton, nullptr);
  EXPECT_FALSE(pButton->icon().isNull());

  QStringList shown;
  // QToolButton can wait inside the press until its menu closes. The timer therefore has to be
  // running before the press, to read the open menu and close it from within.
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&, pPoll] {
    auto* pOpen = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!pOpen) return;
    // Stopped before the Escape key is sent, so that no later tick reads the menu again. The timer
    // is inside its own slot here, hence deleteLater and not delete.
    pPoll->stop();
    pPoll->deleteLater();
    for (QAction* p : pOpen->actions()) {
      // Skips the hidden item the menu starts with, so the list holds just what the listener
      // added.
      if (p->isVisible()) shown << p->text();
    }
    QTest::keyClick(pOpen, Qt::Key_Escape);
  });
  pPoll->start(5);
  QTest::mousePress(pButton, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return !shown.isEmpty(); }));
  QTest::mouseRelease(pButton, Qt::LeftButton);
  EXPECT_EQ(filler.nCalls, 1);
  EXPECT_EQ(shown, QStringList{"Item 1"});
  dialog.Close();
}

TEST(ImagePopupButton, GoesWithItsMenu) {
  TestApp();
  // QPointer turns null when the menu is deleted, so it can be read after the scope below. There
  // the dialog, declared last, goes first, and filler then drops its reference to the button.
  QPointer<QMenu> pMenu;
  {
    CFiller filler;
    filler.spButton = new CTavUIImagePopupButton(-1);
    filler.spButton->OnClick(&filler, &CFiller::Fill);
    CTavUIDialog dialog;
    dialog.content()->Layout().Add(filler.spButton)->EndLayout();
    ASSERT_TRUE(dialog.Create(0));
    pMenu = filler.spButton->GetMenu();
    ASSERT_NE(pMenu, nullptr);
    dialog.Close();
  }
  EXPECT_TRUE(WaitFor([&] { return pMenu.isNull(); }));
}

}  // namespace
