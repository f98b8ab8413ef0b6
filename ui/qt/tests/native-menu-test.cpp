// Native menus: the Win32 flag and state table over QMenu, filling from a
// menu level, capture mode, and pop-up menus driven by keys while they are
// open (the handler runs before ShowAt returns; submenu commands; Escape;
// disabled items; a timer inside an open menu in a modal loop).
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "testsupport/assert-capture.h"
#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-ui-popup-menu.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::TestApp;
using zemo::test::WaitFor;
using zemo::test::WhenPopup;
using zemo::test::Keys;

TEST(NativeMenu, Win32Table) {
  TestApp();
  // Gathers the text of failed assertions, so that the two bad inserts provoked further down can
  // be checked by their expressions.
  zemo::test::CAssertCapture capture;
  CTavUIMenu menu;
  EXPECT_FALSE(menu.AppendMenu(0, 1, u"x"));  // no menu yet
  EXPECT_EQ(menu.GetMenuState(1, 0), kTavMenuNoItem);
  ASSERT_TRUE(menu.CreateMenu());
  // The pointer is kept to show that a second CreateMenu is refused and leaves the first QMenu in
  // place.
  QMenu* pMenu = menu;
  EXPECT_FALSE(menu.CreateMenu());
  EXPECT_EQ(menu.Menu(), pMenu);

  // The tab ends the visible label: the action's text is "Open", without the key part.
  ASSERT_TRUE(menu.AppendMenu(0, 42, u"Open\tCtrl+O"));
  QAction* pOpen = menu.GetItem(42, false);
  ASSERT_NE(pOpen, nullptr);
  EXPECT_EQ(pOpen->text(), QStringLiteral("Open"));
  EXPECT_TRUE(pOpen->isEnabled());
  // A separator takes up a position like an item. From here Open is at 0, the separator at 1 and
  // Gray at 2, which the calls by position below rely on.
  EXPECT_TRUE(menu.AppendMenu(MF_SEPARATOR, 7, u"ignored"));
  EXPECT_EQ(menu.GetMenuState(1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
  ASSERT_TRUE(menu.AppendMenu(MF_GRAYED | MF_CHECKED, 43, u"Gray"));
  // Graying reads back as MF_DISABLED, not as the MF_GRAYED that was passed in.
  EXPECT_EQ(menu.GetMenuState(43, 0), MF_CHECKED | MF_DISABLED);

  // The rows run in order on one menu, and each setter answers the state before the call. Checking
  // item 42 gives 0 the first time, then MF_CHECKED, and unchecking it still gives MF_CHECKED.
  // Moving a row therefore changes the answers of the rows after it.
  const struct {
    const char* label;
    std::function<unsigned()> call;
    unsigned nAnswer;
  } calls[] = {
      {"check on", [&] { return menu.CheckMenuItem(42, MF_CHECKED); }, 0},
      {"check again", [&] { return menu.CheckMenuItem(42, MF_CHECKED); }, MF_CHECKED},
      {"uncheck", [&] { return menu.CheckMenuItem(42, 0); }, MF_CHECKED},
      {"gray", [&] { return menu.EnableMenuItem(42, MF_GRAYED); }, 0},
      {"enable", [&] { return menu.EnableMenuItem(42, 0); }, MF_DISABLED},
      {"no such id", [&] { return menu.EnableMenuItem(99, 0); }, kTavMenuNoItem},
      {"state by position", [&] { return menu.GetMenuState(2, MF_BYPOSITION); },
       MF_CHECKED | MF_DISABLED},
      {"position out of range", [&] { return menu.CheckMenuItem(9, MF_BYPOSITION); },
       kTavMenuNoItem},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.call(), c.nAnswer);
  }

  tagMENUITEMINFO info;
  info.fMask = MIIM_ID | MIIM_STATE | MIIM_TYPE | MIIM_SUBMENU;
  ASSERT_TRUE(menu.GetMenuItemInfo(1, true, &info));
  EXPECT_EQ(info.fType, MFT_SEPARATOR);
  // The narrower mask keeps the type out of the write. The struct still holds MFT_SEPARATOR from
  // the read above, and the state read back below has no separator flag.
  info.fMask = MIIM_ID | MIIM_STATE;
  info.wID = 77;
  info.fState = static_cast<unsigned>(MFS_CHECKED) | static_cast<unsigned>(MF_DISABLED);
  ASSERT_TRUE(menu.SetMenuItemInfo(42, false, &info));
  EXPECT_EQ(menu.GetMenuState(77, 0), MF_CHECKED | MF_DISABLED);
  EXPECT_FALSE(menu.GetMenuItemInfo(42, false, &info));  // the id changed
  EXPECT_FALSE(menu.GetMenuItemInfo(77, false, nullptr));

  // Everything refused so far, such as an unknown id, a position out of range or a null struct,
  // was refused without an assertion. The next two calls assert as well as fail.
  EXPECT_TRUE(capture.Exprs().empty());
  // Position 9 lies beyond the three items. The expressions are compared in call order, so this
  // insert has to stay ahead of the bitmap one.
  EXPECT_FALSE(menu.InsertMenu(9, 0, 5, u"far"));
  EXPECT_FALSE(menu.AppendMenu(MF_BITMAP, 5, u"bitmap"));
  EXPECT_EQ(capture.Exprs(),
            (std::vector<std::string>{"nPosition <= [m_hMenu numberOfItems]", "FALSE"}));
  EXPECT_EQ(menu.GetMenuItemCount(), 3);

  // Submenus: only with MF_POPUP; the submenu belongs to its menu then.
  CTavUIMenu sub;
  sub.CreatePopupMenu();
  sub.AppendMenu(0, 5, u"Inner");
  // The menu is passed where an id would go, and without MF_POPUP the call is refused, so the
  // count stays at 3 and the next append lands at position 3.
  EXPECT_FALSE(menu.AppendMenu(0, sub, u"Sub"));
  ASSERT_TRUE(menu.AppendMenu(MF_POPUP, sub, u"Sub"));
  QAction* pSub = menu.GetItem(3, true);
  EXPECT_EQ(pSub->menu(), sub.Menu());
  EXPECT_EQ(sub.Menu()->title(), QStringLiteral("Sub"));
  EXPECT_EQ(menu.GetItem(5, false), nullptr);  // ids are looked up at this level

  // DeleteMenuItems: a range that does not fit removes nothing.
  EXPECT_FALSE(menu.DeleteMenuItems(2, 3));
  // Starting at 2, three items would need positions 2 to 4, but the last one is 3. The range from
  // 1 to 3 does fit, and leaves only the item now called 77.
  EXPECT_EQ(menu.GetMenuItemCount(), 4);
  EXPECT_TRUE(menu.DeleteMenuItems(1, 3));
  EXPECT_EQ(menu.GetMenuItemCount(), 1);
  EXPECT_TRUE(menu.DeleteMenu(77, 0));
  EXPECT_FALSE(menu.DeleteMenu(77, 0));
}

// A menu level of commands in sections.
class CModelMenu : public CTavUIPopupMenu {
 public:
  struct CRan {
    std::vector<std::string> names;
  };
  CRan ran;
  // Appends its name to the shared list when run, so a test sees which commands ran and in what
  // order. It keeps a bare pointer to the list, which must outlive it.
  struct CHandler {
    CRan* pRan;
    std::string sName;
    void Run() { pRan->names.push_back(sName); }
  };
  // Held by pointer because the event handlers keep the address of their CHandler; growing the
  // vector moves the pointers, not the objects.
  std::vector<std::unique_ptr<CHandler>> handlers;
  // Each call makes a new CHandler that points at this object's list, so a CModelMenu must stay at
  // one address once handlers have been made.
  ITavUIMenuHandler* Handler(const char* pszName) {
    handlers.push_back(std::make_unique<CHandler>(CHandler{&ran, pszName}));
    return new CTavSimpleEventHandlerNoRetT<CHandler>(handlers.back().get(), &CHandler::Run);
  }
};

TEST(NativeMenu, InsertMenuItemsFromALevel) {
  TestApp();
  CTavUIMenuT<> level;
  ITavUIMenuItem* pHidden = nullptr;
  level.Structure()
      ->Section()
      ->Command(&pHidden)
      ->Text(u"hidden")
      ->Section()
      ->Command()
      ->Text(u"A")
      ->Command()
      ->Text(u"B")
      ->Disabled()
      ->Section()
      ->Submenu()
      ->Text(u"More")
      ->Structure()
      ->Command()
      ->Text(u"C");
  // Its section now has nothing to show. The filled menu has to start with A, with no separator
  // left over in front.
  pHidden->SetHidden();
  // Indexes in the level still count the hidden item: 0 is hidden, 1 is A and 2 is B.
  level.GetItemAt(1)->SetAssociatedString("open-a");
  level.GetItemAt(2)->SetChecked(true);
  CTavUIMenu menu;
  menu.CreateMenu();
  QObject target;
  // The answer counts A, B, the separator and More. C goes into the submenu and is not counted.
  // Any QObject has the deleteLater slot, so a plain one will do as target; no action is triggered
  // here.
  EXPECT_EQ(menu.InsertMenuItems(0, level, &target, "deleteLater", nullptr), 4);
  QStringList texts;
  for (QAction* p : menu.Menu()->actions())
    texts << (p->isSeparator() ? QStringLiteral("-") : p->text());
  EXPECT_EQ(texts, (QStringList{"A", "B", "-", "More"}));
  EXPECT_FALSE(menu.GetItem(1, true)->isEnabled());
  EXPECT_TRUE(menu.GetItem(1, true)->isChecked());
  EXPECT_EQ(menu.GetItem(0, true)->property("representedObject").toString(),
            QStringLiteral("open-a"));
  ASSERT_NE(menu.GetItem(3, true)->menu(), nullptr);
  EXPECT_EQ(menu.GetItem(3, true)->menu()->actions().size(), 1);
  // Position 9 is past the four entries, so nothing goes in and the answer is 0.
  EXPECT_EQ(menu.InsertMenuItems(9, level, nullptr, nullptr, nullptr), 0);
  // A filter that turns down every item also gives 0, so no separators are inserted on their own.
  struct CRejectAll {
    bool No(ITavUIMenuItem*) { return false; }
  } reject;
  CRefCountingPtr<ITavUIMenuItemFilter> spFilter(
      new CTav1ArgEventHandlerT<CRejectAll, ITavUIMenuItem*>(&reject, &CRejectAll::No));
  EXPECT_EQ(menu.InsertMenuItems(0, level, nullptr, nullptr, spFilter), 0);
}

TEST(NativeMenu, KeysChooseAndTheHandlerRunsBeforeShowAtReturns) {
  TestApp();
  CModelMenu menu;
  menu.Structure()
      ->Section()
      ->Command()
      ->Text(u"Open")
      ->Handler(menu.Handler("open"))
      ->Command()
      ->Text(u"Gray")
      ->Disabled()
      ->Handler(menu.Handler("gray"))
      ->Section()
      ->Command()
      ->Text(u"Quit")
      ->Handler(menu.Handler("quit"));
  QStringList shown;
  // Has to be set up before ShowAt, which does not return until the menu closes. The first Down
  // selects Open, the second passes Gray and the separator to reach Quit, and Return chooses it.
  WhenPopup([&](QMenu* pMenu) {
    for (QAction* p : pMenu->actions()) {
      shown << (p->isSeparator() ? QStringLiteral("-") : p->text() + (p->isEnabled() ? "" : "~"));
    }
    // Down over the disabled item and the separator to Quit.
    Keys(pMenu, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
  });
  menu.ShowAt(TavPoint(10, 10), 0);
  EXPECT_EQ(shown, (QStringList{"Open", "Gray~", "-", "Quit"}));
  // Read straight after ShowAt with no event processing between, so a handler that was merely
  // queued would fail here.
  EXPECT_EQ(menu.ran.names, std::vector<std::string>{"quit"});
}

TEST(NativeMenu, SubmenuCommandsAnswerTheirIds) {
  TestApp();
  CModelMenu menu;
  ITavUIMenuItem* pInner = nullptr;
  menu.Structure()
      ->Command()
      ->Text(u"Open")
      ->Handler(menu.Handler("open"))
      ->Submenu()
      ->Text(u"Recent")
      ->Structure()
      ->Command(&pInner)
      ->Text(u"a.txt")
      ->Handler(menu.Handler("a"));
  CTavUIPopupMenuTracker tracker;
  menu.FillMenuTracker(tracker, menu);
  // Down twice reaches Recent, and Right opens its submenu without choosing anything.
  WhenPopup([&](QMenu* pMenu) { Keys(pMenu, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Right}); });
  // The submenu opens from the first key sequence; choose in it.
  auto* pPoll = new QTimer;
  // Ticks inside the loop that TrackEx runs. The outer menu is the active pop-up until the submenu
  // opens, so each tick does nothing until a different one is active.
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, &tracker] {
    QWidget* pPopup = QApplication::activePopupWidget();
    if (!pPopup || pPopup == tracker.Menu().Menu()) return;
    // Stopped before the key is sent, so no later tick can press Return again. The timer is still
    // in its own signal here, hence deleteLater instead of delete.
    pPoll->stop();
    pPoll->deleteLater();
    QTest::keyClick(pPopup, Qt::Key_Return);
  });
  pPoll->start(5);
  const unsigned nId = tracker.TrackEx(0, 0, 0, 0, nullptr);
  EXPECT_EQ(nId, menu.GetIdForItem(pInner));
  // The id is 2 although a.txt is the third entry built, after Open and Recent.
  EXPECT_EQ(nId, 2u);
}

TEST(NativeMenu, EscapeChoosesNothing) {
  TestApp();
  CModelMenu menu;
  menu.Structure()->Command()->Text(u"Open")->Handler(menu.Handler("open"));
  WhenPopup([&](QMenu* pMenu) { Keys(pMenu, {Qt::Key_Escape}); });
  CTavUIPopupMenuTracker tracker;
  menu.FillMenuTracker(tracker, menu);
  // Closing without a choice answers the same value as a lookup that finds no item, so callers
  // must test for it before using the result as an id.
  EXPECT_EQ(tracker.TrackEx(0, 0, 0, 0, nullptr), kTavMenuNoItem);
  WhenPopup([&](QMenu* pMenu) { Keys(pMenu, {Qt::Key_Escape}); });
  menu.ShowAt(TavPoint(0, 0), 0);
  EXPECT_TRUE(menu.ran.names.empty());
}

TEST(NativeMenu, CaptureModeHandsTheMenuOver) {
  TestApp();
  CTavUIMenu::DoNotShowMenuAndSetCurrentWhenCallingTrackPopupMenu();
  // Turns null if the QMenu is destroyed, which shows below that the captured menu outlives the
  // CTavUIMenu that made it.
  QPointer<QMenu> pCaptured;
  {
    CTavUIMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(0, 3, u"Copy");
    pCaptured = menu.Menu();
    EXPECT_TRUE(menu.TrackPopupMenu(0, 0, 0, 0, nullptr));  // shows nothing
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  }
  // Detaching hands the QMenu to the caller, who must delete it. A second call finds nothing and
  // gives null.
  QMenu* pMenu = CTavUIMenu::DetachCurrentPopupMenu();
  ASSERT_NE(pMenu, nullptr);
  EXPECT_EQ(pMenu, pCaptured.data());
  EXPECT_EQ(pMenu->actions().size(), 1);
  delete pMenu;
  EXPECT_EQ(CTavUIMenu::DetachCurrentPopupMenu(), nullptr);
  // Capture covers one request: a mode ended without a track shows the next.
  CTavUIMenu::DoNotShowMenuAndSetCurrentWhenCallingTrackPopupMenu();
  EXPECT_EQ(CTavUIMenu::DetachCurrentPopupMenu(), nullptr);
  CTavUIMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(0, 3, u"Copy");
  bool bShown = false;
  WhenPopup([&](QMenu* p) {
    bShown = true;
    Keys(p, {Qt::Key_Escape});
  });
  // If the capture mode were still on, no pop-up would appear and bShown would stay false.
  menu.TrackPopupMenu(0, 0, 0, 0, nullptr);
  EXPECT_TRUE(bShown);
}

// Fault: the view form took the view's origin as if it were in the view's
// own coordinates; the menu opens below the view.
TEST(NativeMenu, ViewMenuOpensBelowTheView) {
  TestApp();
  auto pWindow = zemo::test::MakeWindow(300, 200);
  auto* pView = new QWidget(pWindow.get());
  // The offset from the window is what makes the test tell: reading (40, 60) as a point inside the
  // view would put the menu another 40 pixels to the right, far outside the tolerance of 2.
  pView->setGeometry(40, 60, 100, 24);
  pView->show();
  CTavUIMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(0, 1, u"One");
  QRect popup;
  // The geometry is taken while the menu is open, and is in screen coordinates like the mapped
  // corner it is compared with.
  WhenPopup([&](QMenu* p) {
    popup = p->geometry();
    Keys(p, {Qt::Key_Escape});
  });
  EXPECT_TRUE(menu.TrackPopupMenu(pView));
  const QPoint viewBottomLeft = pView->mapToGlobal(QPoint(0, pView->height()));
  EXPECT_GE(popup.top(), viewBottomLeft.y());
  EXPECT_NEAR(popup.left(), viewBottomLeft.x(), 2);
}

TEST(NativeMenu, IntervalFiresInsideAnOpenMenuInAModalLoop) {
  TestApp();
  struct CTicks {
    int n = 0;
    // The timer goes on after a false return; the test needs at least two more ticks once the menu
    // is open.
    bool Tick() {
      n++;
      return false;
    }
  } ticks;
  CTavUIDialog dialog;
  dialog.content()->Layout().Add(new zemo::test::CPlainNativeElement)->EndLayout();
  dialog.InitTimer(true, 1, 20, false, new CTavSimpleEventHandlerT<CTicks>(&ticks, &CTicks::Tick));
  CModelMenu menu;
  menu.Structure()->Command()->Text(u"Open")->Handler(menu.Handler("open"));
  int nTicksWhileOpen = 0;
  // Queued before DoModal, which blocks, so the body runs inside the dialog's own loop.
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(WaitFor([&] { return dialog.IsElementInitialized(); }));
    WhenPopup([&](QMenu* p) {
      // Ticks from before the menu opened do not count: with 3 at the start, the wait ends at 5.
      // The keys that close the menu are sent only after that.
      const int nStart = ticks.n;
      ASSERT_TRUE(WaitFor([&] { return ticks.n >= nStart + 2; }));
      nTicksWhileOpen = ticks.n - nStart;
      Keys(p, {Qt::Key_Down, Qt::Key_Return});
    });
    menu.ShowAt(TavPoint(0, 0), dialog.GetHandle());
    // Reached once the menu has closed; the value passed is what DoModal returns.
    dialog.EndDialog(1);
  });
  EXPECT_EQ(dialog.DoModal(0), 1);
  EXPECT_GE(nTicksWhileOpen, 2);
  EXPECT_EQ(menu.ran.names, std::vector<std::string>{"open"});
}

}  // namespace
