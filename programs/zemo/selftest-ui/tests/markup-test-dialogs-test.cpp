// markup-test-dialogs-test.cpp: the markup test dialogs as a person sees
// them, offscreen: the five scrolling blocks filled on load; the full table
// selecting rows with Up, Down, Page Up, Page Down and clicks; the context
// menu without its hidden item, with its disabled one, and its commands
// appended to the pane. ZEMO_SAVE_SHOTS=1 saves "markup-test-divs.png",
// "markup-test-table.png" and "markup-test-menu.png".
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include "programs/zemo/selftest-ui/zm-markup-test-dialogs.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::CheckShot;
using zemo::test::TestApp;
using zemo::test::WaitFor;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Closes the dialog's window when the test ends, as a developer's run
// would before the dialog goes.
struct CCloseAtEnd {
  CTavUINewHtmlDialog& dialog;
  ~CCloseAtEnd() { dialog.Close(); }
};

template <class D>
void Open(D& dialog) {
  TestApp();
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.GetWindow()->isVisible(); }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.GetWindow()));
  zemo::test::Settle();
}

QWidget* View(CTavUINewHtmlDialog& dialog, const char* pszId) {
  return TavNativeInterface(dialog.GetWidget(pszId))->GetView();
}

void Key(QWidget* pTarget, Qt::Key key) {
  QTest::keyClick(pTarget, key);
  zemo::test::Settle();
}

// The dialogs' widgets need the application first.
class MarkupTestDialogs : public ::testing::Test {
 protected:
  void SetUp() override { TestApp(); }
};

TEST_F(MarkupTestDialogs, ScrollingBlocksAreFilledOnLoad) {
  CDivScrollTestDialog dialog;
  CCloseAtEnd closer{dialog};
  Open(dialog);
  EXPECT_EQ(dialog.GetWindow()->windowTitle().toStdString(),
            "Test: scrollable and non-scrollable block elements");
  for (const char* id : {"vert-scrollable-div", "horiz-scrollable-div", "scroll-scrollable-div",
                         "auto-scrollable-div", "non-scrollable-div"}) {
    ASSERT_NE(dialog.GetElementById(id), nullptr) << id;
    EXPECT_EQ(dialog.GetElementById(id)->GetNumberOfChildren(), 20) << id;
  }
  EXPECT_NE(S(dialog.GetInnerHTML("auto-scrollable-div"))
                .find("Element 19 with longer text for horizontal scrolling"),
            std::string::npos);
  // Larger than its content asks, so that the flexible blocks show.
  dialog.GetWindow()->resize(600, 560);
  zemo::test::Settle();
  EXPECT_GT(View(dialog, "vert-scrollable-div")->height(), 20);
  const QImage shot = dialog.GetWindow()->grab().toImage();
  CheckShot(shot, "markup-test-divs", !shot.isNull());
}

TEST_F(MarkupTestDialogs, TheTableSelectsRowsByKeyAndClick) {
  CFullTableScrollTestDialog dialog;
  CCloseAtEnd closer{dialog};
  // A key before any row exists selects nothing, and is still taken.
  CTavUIEvent early(ITavUIElement::enEvent_Keyboard, false, 0, 0, true);
  early.m_nKeyCode = 40;
  EXPECT_TRUE(dialog.OnBodyKey(&early));
  EXPECT_TRUE(dialog.SelectedRow().IsEmpty());
  early.m_nKeyCode = 65;  // another key is not taken
  EXPECT_FALSE(dialog.OnBodyKey(&early));
  Open(dialog);
  EXPECT_GE(dialog.GetWindow()->width(), 760);
  EXPECT_GE(dialog.GetWindow()->height(), 420);
  EXPECT_EQ(dialog.GetRowCount("body-scroll-full-table"), 50);
  EXPECT_EQ(S(dialog.SelectedRow()), "full-table-row-001");
  QWidget* pBody = View(dialog, "body-scroll-full-table-body");
  struct {
    Qt::Key key;
    const char* pszRow;
  } steps[] = {
      {Qt::Key_Up, "full-table-row-001"},   {Qt::Key_PageUp, "full-table-row-001"},
      {Qt::Key_Down, "full-table-row-002"}, {Qt::Key_Down, "full-table-row-003"},
      {Qt::Key_Up, "full-table-row-002"},
  };
  for (const auto& step : steps) {
    Key(pBody, step.key);
    EXPECT_EQ(S(dialog.SelectedRow()), step.pszRow) << step.key;
  }
  // A page is the body's height in rows.
  Key(pBody, Qt::Key_PageDown);
  const CStr sPaged = dialog.SelectedRow();
  EXPECT_GT(S(sPaged), "full-table-row-005") << S(sPaged);
  EXPECT_LT(S(sPaged), "full-table-row-050") << S(sPaged);
  Key(pBody, Qt::Key_PageUp);
  EXPECT_EQ(S(dialog.SelectedRow()), "full-table-row-002");
  // Page Down from the last row keeps it.
  for (int i = 0; i < 10; i++) Key(pBody, Qt::Key_PageDown);
  EXPECT_EQ(S(dialog.SelectedRow()), "full-table-row-050");
  Key(pBody, Qt::Key_Down);
  EXPECT_EQ(S(dialog.SelectedRow()), "full-table-row-050");
  // The body's scroll bar went to its end with the selection.
  int nBar = -1, nMax = -1;
  for (QScrollBar* b : pBody->window()->findChildren<QScrollBar*>())
    if (b->isVisible()) nBar = b->value(), nMax = b->maximum();
  EXPECT_GT(nMax, 0);
  EXPECT_EQ(nBar, nMax);
  const QImage shotEnd = dialog.GetWindow()->grab().toImage();
  CheckShot(shotEnd, "markup-test-table-end", !shotEnd.isNull());
  for (int i = 0; i < 10; i++) Key(pBody, Qt::Key_PageUp);
  EXPECT_EQ(S(dialog.SelectedRow()), "full-table-row-001");
  // A click on a row selects it; the selected cells carry both classes.
  const TavRect rc = dialog.GetElementPosition("full-table-row-003-cell-1");
  const TavRect rcBody = dialog.GetElementPosition("body-scroll-full-table-body");
  ASSERT_GT(rc.Height(), 0);
  // The press lands on the body at the row's place (body coordinates).
  const TavRect rcRow = dialog.GetElementPosition("full-table-row-003-cell-0");
  QTest::mouseClick(pBody, Qt::LeftButton, {}, QPoint(10, static_cast<int>(rcRow.y) + rcRow.Height() / 2));
  zemo::test::Settle();
  EXPECT_EQ(S(dialog.SelectedRow()), "full-table-row-003");
  CTavUIDomElement* pSel = dialog.GetElementById("full-table-row-003-cell-0");
  ASSERT_NE(pSel, nullptr);
  EXPECT_EQ(S(pSel->GetAttribute(haClass)), "full-table-test-cell full-table-test-cell-selected");
  EXPECT_EQ(S(dialog.GetElementById("full-table-row-001-cell-0")->GetAttribute(haClass)),
            "full-table-test-cell");
  // A press below the last row selects nothing new.
  CTavUIEvent below(ITavUIElement::enEvent_Mouse, false, ITavUIElement::enMouse_Button, 1, true);
  below.m_nX = 5;
  below.m_nY = rcBody.Height() + 4000;
  EXPECT_TRUE(dialog.OnBodyMouse(&below));
  EXPECT_EQ(S(dialog.SelectedRow()), "full-table-row-003");
  EXPECT_FALSE(dialog.SelectRow(""));
  EXPECT_FALSE(dialog.SelectRow("no-such-row"));
  const QImage shot = dialog.GetWindow()->grab().toImage();
  CheckShot(shot, "markup-test-table", !shot.isNull());
}

TEST_F(MarkupTestDialogs, TheContextMenuShowsItsItemsAndRunsItsCommands) {
  CHtmlMenuTestDialog dialog;
  CCloseAtEnd closer{dialog};
  Open(dialog);
  EXPECT_GE(dialog.GetWindow()->width(), 640);
  QWidget* pContent = View(dialog, "content");
  std::vector<std::string> texts;
  bool bDisabledSeen = false, bDisabledEnabled = true;
  zemo::test::WhenPopup([&](QMenu* pMenu) {
    for (QAction* a : pMenu->actions()) {
      if (!a->isVisible()) continue;
      texts.push_back(a->text().toStdString());
      if (a->text().startsWith(QStringLiteral("This item shoud be disabled"))) {
        bDisabledSeen = true;
        bDisabledEnabled = a->isEnabled();
      }
    }
    const QImage shot = pMenu->grab().toImage();
    CheckShot(shot, "markup-test-menu", !shot.isNull());
    // Into the submenu; once it is open, its first item.
    for (QAction* a : pMenu->actions())
      if (a->text() == QStringLiteral("Item with submenu")) pMenu->setActiveAction(a);
    zemo::test::Keys(pMenu, {Qt::Key_Right});
    auto* pPoll = new QTimer;
    auto pDeadline = std::make_shared<QDeadlineTimer>(5000);
    QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, pMenu, pDeadline] {
      auto* pSub = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (pDeadline->hasExpired()) {
        pPoll->stop();
        pPoll->deleteLater();
        ADD_FAILURE() << "the submenu did not open";
        while (QWidget* p = QApplication::activePopupWidget()) p->close();
        return;
      }
      if (!pSub || pSub == pMenu) return;
      pPoll->stop();
      pPoll->deleteLater();
      for (QAction* a : pSub->actions())
        if (a->text() == QStringLiteral("Subitem1")) pSub->setActiveAction(a);
      QTest::keyClick(pSub, Qt::Key_Return);
    });
    pPoll->start(5);
  });
  QTest::mouseClick(pContent, Qt::LeftButton, {}, QPoint(20, 20));
  ASSERT_TRUE(WaitFor([&] { return dialog.GetElementById("content")->GetNumberOfChildren() > 0; }));
  EXPECT_NE(S(dialog.GetInnerHTML("content")).find("OnCmdSubItem1"), std::string::npos)
      << S(dialog.GetInnerHTML("content"));
  EXPECT_TRUE(bDisabledSeen);
  EXPECT_FALSE(bDisabledEnabled);
  for (const std::string& s : texts) EXPECT_EQ(s.find("This shouldnt be visible"), std::string::npos);
  std::string sAll;
  for (const std::string& s : texts) sAll += s + "|";
  EXPECT_NE(sAll.find("Plain menu item without icon"), std::string::npos) << sAll;
  EXPECT_NE(sAll.find("Item with icon"), std::string::npos) << sAll;
  EXPECT_NE(sAll.find("Checkbox item (checked)"), std::string::npos) << sAll;
  // The localised item: its text id (no language is loaded in this test).
  EXPECT_NE(sAll.find("IDS_Cmd_CreateTicket"), std::string::npos) << sAll;
  zemo::test::Settle();
  const QImage shot = dialog.GetWindow()->grab().toImage();
  CheckShot(shot, "markup-test-menu-dialog", !shot.isNull());
}

}  // namespace
