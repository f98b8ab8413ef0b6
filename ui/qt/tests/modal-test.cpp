// Modal dialogs, sheets and sessions: how each run ends and what its caller
// and the command listeners get; nested loops with and without the stop
// mark; timers inside a loop. Input comes from single-shot timers that run
// inside the modal loops.
#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-view.h"
#include "ui/qt/tav-window.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CPlainNativeElement;
using zemo::test::TestApp;
using zemo::test::WaitFor;

// An element of a fixed size whose click closes the window with its id.
class CClosing : public CPlainNativeElement {
 public:
  // The id doubles as the answer of the click: with the code -1 set below, a click on CClosing(2,
  // 60, 24) ends the run with 2, which is what the "button 2" row expects.
  CClosing(int nId, int w, int h) {
    SetID(nId);
    SetSize(TavSize(w, h));
    SetClosesWindow(-1);
    // Views take mouse input only for elements that listen to it.
    zemo::test::Listen(this, 4, &m_mouse);
  }
  // Listen() is given the address of this log, so it is a member and lives as long as the element
  // it serves.
  zemo::test::CEventLog m_mouse;
};

// Records the command events of a dialog.
struct CCommands {
  std::vector<int> ids;
  // Keeps the ids in order of arrival, so a test can compare the number of commands as well as
  // their values; a command fired twice shows up as a second entry.
  bool Listen(CTavUIEvent* pEvent) {
    EXPECT_EQ(pEvent->m_nEventCode, 8);
    ids.push_back(pEvent->m_nCommandId);
    return false;
  }
};

class CModalDialog : public CTavUIDialog {
 public:
  explicit CModalDialog(const char16_t* pszTitle = u"Modal") : CTavUIDialog(pszTitle) {
    m_spOk = new CClosing(1, 60, 24);
    m_spCancel = new CClosing(2, 60, 24);
    content()->Layout().Add(m_spOk)->Add(m_spCancel)->EndLayout();
    // Attached in the constructor, before a run can start, so that commands fired early in the run
    // are recorded too.
    m_onDialogCommand.AddListener(
        new CTav1ArgEventHandlerT<CCommands, CTavUIEvent*>(&commands, &CCommands::Listen));
  }
  // Counts before handing on to the base class; EndsAndAnswers expects exactly one call for a full
  // run.
  int OnInit(unsigned nMsg, long nParam) override {
    nInits++;
    return CTavUIDialog::OnInit(nMsg, nParam);
  }
  CRefCountingPtr<CClosing> m_spOk, m_spCancel;
  CCommands commands;
  int nInits = 0;
};

// Runs fn once the dialog's window is up and initialised (inside its loop);
// a dialog that does not come up within the bound ends the innermost loop.
void WhenUp(CModalDialog& dialog, std::function<void()> fn) {
  // On the heap because WhenUp returns before the modal loop starts; the timer deletes itself when
  // its work is done. The lambda holds the dialog by reference, so the dialog must outlive the
  // polling.
  auto* pPoll = new QTimer;
  // The 5000 ms count from this call, not from the moment DoModal starts.
  auto pDeadline = std::make_shared<QDeadlineTimer>(5000);
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&dialog, pPoll, fn, pDeadline] {
    // Without this bound a dialog that fails to appear would leave DoModal waiting and hang the
    // test. The failure is recorded first, then the loop is ended so that the caller's
    // expectations still run.
    if (pDeadline->hasExpired()) {
      pPoll->stop();
      pPoll->deleteLater();
      ADD_FAILURE() << "the dialog did not come up";
      CTavModalService::AbortModal();
      return;
    }
    // Returning leaves the timer running, so the check is repeated 5 ms later. Both conditions
    // matter: input sent to a window that is not yet initialised or shown would miss its elements.
    if (!dialog.IsElementInitialized() || !dialog.IsWindowVisible()) return;
    // Stopped before fn() runs, because fn may start a nested loop, as NestedLoops does, in which
    // a live timer would fire again and call fn a second time. deleteLater() is needed inside the
    // timer's own signal; Qt holds the deletion back until control returns to this loop level, so
    // the running lambda survives a nested loop.
    pPoll->stop();
    pPoll->deleteLater();
    fn();
  });
  pPoll->start(5);
}

// A window of 300 x 300 to put sheets on, shown.
void ShowParent(CTavUIDialog& parent) {
  // A failed Create() or a wait that times out is not reported here; tests that depend on the
  // parent assert IsElementInitialized() after the call.
  parent.content()->Layout().Add(new CClosing(1, 300, 300))->EndLayout();
  if (!parent.Create(0)) return;
  parent.ShowWindow(1);
  WaitFor([&] { return parent.IsElementInitialized(); });
}

// Needs an initialised element, since BackgroundView() can be null before that; hence the calls
// from WhenUp or after a wait.
void Click(ITavUIElement* pElement) {
  QWidget* pView = TavNativeInterface(pElement)->BackgroundView();
  QTest::mouseClick(pView, Qt::LeftButton, Qt::NoModifier, pView->rect().center());
}

TEST(Modal, EndsAndAnswers) {
  TestApp();
  // A row names the way to end the run, the number DoModal must return and the commands the
  // listener must get. The user's close and Escape both answer 2, the same as the second button,
  // and the one-entry lists prove that a run fires a single command.
  const struct {
    const char* label;
    std::function<void(CModalDialog&)> end;
    int nResponse;
    std::vector<int> commands;
  } cases[] = {
      {"button 1", [](CModalDialog& d) { Click(d.m_spOk); }, 1, {1}},
      {"button 2", [](CModalDialog& d) { Click(d.m_spCancel); }, 2, {2}},
      {"EndDialog", [](CModalDialog& d) { d.EndDialog(6); }, 6, {6}},
      {"user close without a result", [](CModalDialog& d) { d.GetWindow()->close(); }, 2, {2}},
      {"Escape", [](CModalDialog& d) { QTest::keyClick(d.GetWindow(), Qt::Key_Escape); }, 2, {2}},
      {"AbortModal",
       [](CModalDialog& d) { d.AbortModal(); },
       kTavModalAbortResponse,
       {kTavModalAbortResponse}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new dialog per row, so that the recorded ids and the init count start empty. WhenUp has to
    // come before DoModal, which blocks until the run has ended.
    CModalDialog dialog;
    WhenUp(dialog, [&] { c.end(dialog); });
    EXPECT_EQ(dialog.DoModal(0), c.nResponse);
    EXPECT_EQ(dialog.commands.ids, c.commands);
    EXPECT_EQ(dialog.nInits, 1);
    // Checked before Close(), which shows that the end of the loop, not the closing of the window,
    // clears the modal window.
    EXPECT_EQ(CTavModalService::ModalWindow(), nullptr);
    dialog.Close();
    EXPECT_FALSE(dialog.IsWindow());
  }
}

TEST(Modal, EndModalLoopKeepWindowLeavesAModelessWindow) {
  TestApp();
  CModalDialog dialog;
  bool bKept = false;
  // Called inside the loop this answers true and makes DoModal return the stop response without a
  // command. The same call after DoModal has returned finds no loop to end and answers false.
  WhenUp(dialog, [&] { bKept = dialog.EndModalLoopKeepWindow(); });
  EXPECT_EQ(dialog.DoModal(0), kTavModalStopResponse);
  EXPECT_TRUE(bKept);
  EXPECT_TRUE(dialog.commands.ids.empty());
  EXPECT_TRUE(dialog.IsWindowVisible());
  EXPECT_TRUE(dialog.IsModeless());
  EXPECT_EQ(dialog.GetWindow()->windowModality(), Qt::NonModal);
  EXPECT_FALSE(dialog.EndModalLoopKeepWindow());
  EXPECT_TRUE(dialog.Close());
  EXPECT_FALSE(dialog.IsWindow());
}

TEST(Modal, HiddenParentRunsWithoutParent) {
  TestApp();
  CTavUIDialog parent;
  parent.content()->Layout().Add(new CClosing(1, 300, 300))->EndLayout();
  ASSERT_TRUE(parent.Create(0));  // not shown
  CModalDialog dialog;
  // The parent has a handle but is not visible. The check sits inside the loop because the
  // dialog's window is up at that point.
  WhenUp(dialog, [&] {
    EXPECT_EQ(dialog.GetWindow()->parentWidget(), nullptr);
    dialog.EndDialog(1);
  });
  EXPECT_EQ(dialog.DoModal(parent.GetHandle()), 1);
}

TEST(Modal, NestedLoops) {
  TestApp();
  for (bool bMark : {false, true}) {
    SCOPED_TRACE(bMark);
    CModalDialog outer(u"Outer"), inner(u"Inner");
    if (bMark) outer.SetNeedStopModalLoopBeforeRunningNewOne();
    int nInner = 0;
    bool bOuterUpDuringInner = false;
    // Without the mark, inner returns 7 while outer's window still exists, and outer then ends
    // itself with 1. With the mark, outer's window is gone before inner's check runs, the
    // IsWindow() test skips EndDialog(1), and outer answers 2.
    WhenUp(outer, [&] {
      EXPECT_EQ(CTavUIDialog::GetModalDialog(), &outer);
      WhenUp(inner, [&] {
        EXPECT_EQ(CTavUIDialog::GetModalDialog(), &inner);
        bOuterUpDuringInner = outer.IsWindow();
        inner.EndDialog(7);
      });
      // This blocks inside outer's timer callback, so nInner is set before outer.DoModal can
      // return below.
      nInner = inner.DoModal(0);
      // Without the mark the outer loop is still running here.
      if (outer.IsWindow()) outer.EndDialog(1);
    });
    const int nOuter = outer.DoModal(0);
    EXPECT_EQ(nInner, 7);
    EXPECT_EQ(bOuterUpDuringInner, !bMark);
    EXPECT_EQ(nOuter, bMark ? 2 : 1);
    EXPECT_EQ(CTavUIDialog::GetModalDialog(), nullptr);
  }
}

TEST(Modal, SheetOverAShownParent) {
  TestApp();
  CTavUIDialog parent;
  ShowParent(parent);
  ASSERT_TRUE(parent.IsElementInitialized());
  CModalDialog sheet(u"Sheet");
  std::vector<long> responses;
  // Over a visible parent DoSheet returns at once, so the test drives the sheet from its own body
  // instead of through WhenUp. The callback writes to a local, which is declared after the sheet
  // and must be there when the sheet ends.
  sheet.DoSheet(parent.GetHandle(), [&](long n) { responses.push_back(n); });
  ASSERT_TRUE(WaitFor([&] { return sheet.IsElementInitialized(); }));
  EXPECT_EQ(CTavUIDialog::GetModalDialog(), &sheet);
  EXPECT_TRUE(CTavModalService::IsSheet(sheet.GetWindow()));
  EXPECT_EQ(sheet.GetWindow()->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet.GetWindow()->geometry().center(), parent.GetWindow()->geometry().center());
  // Escape ends the sheet with 0 and only hides its window.
  QTest::keyClick(sheet.GetWindow(), Qt::Key_Escape);
  EXPECT_EQ(responses, std::vector<long>{0});
  EXPECT_EQ(sheet.commands.ids, std::vector<int>{0});
  EXPECT_TRUE(sheet.IsWindow());
  EXPECT_FALSE(sheet.IsWindowVisible());
  // Closing a sheet that has already ended must not answer again; the count below stays at 1.
  sheet.Close();
  EXPECT_FALSE(sheet.IsWindow());
  EXPECT_EQ(responses.size(), 1u);
}

TEST(Modal, SheetEndedByItsButton) {
  TestApp();
  CTavUIDialog parent;
  ShowParent(parent);
  ASSERT_TRUE(parent.IsElementInitialized());
  CModalDialog sheet(u"Sheet");
  std::vector<long> responses;
  sheet.DoSheet(parent.GetHandle(), [&](long n) { responses.push_back(n); });
  ASSERT_TRUE(WaitFor([&] { return sheet.IsElementInitialized(); }));
  Click(sheet.m_spOk);
  EXPECT_EQ(responses, std::vector<long>{1});
  // The button has ended the sheet already, so this second end must not reach the callback.
  sheet.EndDialog(1);
  EXPECT_EQ(responses.size(), 1u);
}

TEST(Modal, SheetOverAHiddenParentRunsModally) {
  TestApp();
  CModalDialog sheet(u"Sheet");
  std::vector<long> responses;
  WhenUp(sheet, [&] {
    EXPECT_FALSE(CTavModalService::IsSheet(sheet.GetWindow()));
    sheet.EndDialog(4);
  });
  // With no parent the call blocks until the run ends, so the response is there as soon as it
  // returns and needs no wait.
  sheet.DoSheet(0, [&](long n) { responses.push_back(n); });
  EXPECT_EQ(responses, std::vector<long>{4});
  EXPECT_EQ(sheet.commands.ids, std::vector<int>{4});
}

// Fault: without a visible parent the sheet had already run (and lost its
// window) before the loop; the loop then ran on no window.
TEST(Modal, ModalSheetWithoutParentAnswersTheModalRun) {
  TestApp();
  CModalDialog sheet(u"Sheet");
  WhenUp(sheet, [&] { Click(sheet.m_spOk); });
  EXPECT_EQ(sheet.DoModalSheet(0), 1);
  EXPECT_EQ(sheet.commands.ids, std::vector<int>{1});
  EXPECT_EQ(CTavModalService::ModalWindow(), nullptr);
}

TEST(Modal, ModalSheetOverAShownParent) {
  TestApp();
  CTavUIDialog parent;
  ShowParent(parent);
  ASSERT_TRUE(parent.IsElementInitialized());
  CModalDialog sheet(u"Sheet");
  WhenUp(sheet, [&] { sheet.EndDialog(6); });
  EXPECT_EQ(sheet.DoModalSheet(parent.GetHandle()), 6);
  // The sheet's end and the loop's end each fire one command.
  EXPECT_EQ(sheet.commands.ids, (std::vector<int>{6, 6}));
  EXPECT_FALSE(sheet.IsWindow());
}

TEST(Modal, SessionDoesNotBlock) {
  TestApp();
  CModalDialog dialog;
  // Returns without running a loop of its own; the WaitFor calls below process the events that
  // bring the window up and later end the session.
  dialog.StartModalSession();
  EXPECT_TRUE(dialog.IsModalSessionRunning());
  EXPECT_TRUE(dialog.GetRestoreKeyWindowForModalSession());
  ASSERT_TRUE(WaitFor([&] { return dialog.IsElementInitialized(); }));
  EXPECT_EQ(dialog.GetWindow()->windowModality(), Qt::ApplicationModal);
  dialog.GetWindow()->close();  // the user closes it
  ASSERT_TRUE(WaitFor([&] { return !dialog.IsModalSessionRunning(); }));
  EXPECT_FALSE(dialog.GetRestoreKeyWindowForModalSession());
  EXPECT_FALSE(dialog.IsWindow());
}

// Timers keep firing inside a modal loop.
struct CTicks {
  int n = 0;
  CTavUIDialog* pDialog = nullptr;
  int nStopAt = 0;
  bool Tick() {
    // With nStopAt at 3, ticks 1 and 2 just count and the third ends the run. The interval is
    // killed before the dialog ends so that no further tick can raise n above 3. The default 0
    // does not match, as n is 1 at the first tick.
    if (++n == nStopAt && pDialog) {
      pDialog->KillInterval(1);
      pDialog->EndDialog(1);
    }
    return false;
  }
};

TEST(Modal, IntervalFiresInsideTheLoop) {
  TestApp();
  CModalDialog dialog;
  CTicks ticks;
  ticks.pDialog = &dialog;
  ticks.nStopAt = 3;
  dialog.InitTimer(true, 1, 20, false, new CTavSimpleEventHandlerT<CTicks>(&ticks, &CTicks::Tick));
  EXPECT_TRUE(dialog.IsTimerWaiting(1));
  EXPECT_EQ(dialog.DoModal(0), 1);
  EXPECT_EQ(ticks.n, 3);
  EXPECT_FALSE(dialog.HasTimer(1));
}

// A dialog of real controls laid out by the table builder: Return in the
// edit clicks the default button, which ends the loop with its id.
TEST(Modal, RealControlsReturnClicksTheDefaultButton) {
  TestApp();
  CTavUIDialog dialog(u"Controls");
  CCommands commands;
  dialog.m_onDialogCommand.AddListener(
      new CTav1ArgEventHandlerT<CCommands, CTavUIEvent*>(&commands, &CCommands::Listen));
  CTavUIEdit* pEdit = nullptr;
  CTavUIButton *pOk = nullptr, *pCancel = nullptr, *pHelp = nullptr;
  dialog.content()
      ->Layout()
      .AddEdit(&pEdit)
      ->EndRow()
      ->AddButton(u"Help", nullptr, &pHelp)
      ->AddButton(2, u"Cancel", nullptr, &pCancel)
      ->AddButton(1, u"OK", nullptr, &pOk)
      ->EndLayout();
  pOk->Default();
  // Fires inside DoModal's loop. The window must be active before the edit can be reported as the
  // focus widget, hence activation is awaited first and the focus after it; a Return sent earlier
  // could miss the edit.
  QTimer::singleShot(0, [&] {
    const bool bUp =
        WaitFor([&] { return dialog.IsElementInitialized() && dialog.IsWindowVisible(); }) &&
        WaitFor([&] { return QApplication::activeWindow() == dialog.GetWindow(); });
    pEdit->LineEdit()->setFocus();
    if (!bUp || !WaitFor([&] { return QApplication::focusWidget() == pEdit->LineEdit(); })) {
      ADD_FAILURE() << "the dialog did not come up with the edit focused";
      dialog.AbortModal();
      return;
    }
    QTest::keyClick(pEdit->LineEdit(), Qt::Key_Return);
  });
  EXPECT_EQ(dialog.DoModal(0), 1);
  EXPECT_EQ(commands.ids, std::vector<int>{1});
}

}  // namespace

namespace {

TEST(Modal, MenuActionScreenStaysUntilTheLoopEnds) {
  TestApp();
  QScreen* pScreen = QGuiApplication::primaryScreen();
  CTavUIDialog::SetMenuActionScreen(pScreen);
  CModalDialog dialog;
  QScreen* pDuring = nullptr;
  // Read inside the loop, because the screen is already cleared by the time DoModal returns.
  WhenUp(dialog, [&] {
    pDuring = CTavUIDialog::GetMenuActionScreen();
    dialog.EndDialog(1);
  });
  EXPECT_EQ(dialog.DoModal(0), 1);
  EXPECT_EQ(pDuring, pScreen);
  EXPECT_EQ(CTavUIDialog::GetMenuActionScreen(), nullptr);
}

TEST(Modal, RunModalSheetForWindow) {
  TestApp();
  {
    CTavUIDialog parent;
    ShowParent(parent);
    CModalDialog sheet(u"Sheet");
    // Over a shown parent this returns with the sheet still up, so the test ends it itself; the
    // title given to the constructor is not shown on the window.
    sheet.RunModalSheetForWindow(parent.GetHandle());
    ASSERT_TRUE(sheet.IsWindow());
    EXPECT_TRUE(CTavModalService::IsSheet(sheet.GetWindow()));
    EXPECT_TRUE(sheet.GetWindow()->windowTitle().isEmpty());
    EXPECT_FALSE(sheet.IsModeless());
    sheet.EndDialog(1);
    EXPECT_FALSE(sheet.IsWindow());
  }
  {
    // Without a visible parent it runs modally on its own screen.
    CModalDialog sheet(u"Sheet");
    WhenUp(sheet, [&] {
      EXPECT_EQ(CTavModalService::ModalWindow(), sheet.GetWindow());
      // Ends the loop directly through the service instead of through EndDialog, so the test
      // closes the dialog itself afterwards.
      CTavModalService::StopModal(kTavModalStopResponse);
    });
    sheet.RunModalSheetForWindow(0);
    EXPECT_EQ(CTavModalService::ModalWindow(), nullptr);
    sheet.Close();
  }
}

}  // namespace
