// Dialog windows: style masks, sizes from the content, centring, show
// codes, closing (OnWindowDestroyed once, Escape asking OnClose), the
// content view's coalesced layout, docking, the frame memory and the
// COM-like counting of a shared dialog.
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSet>
#include <QTest>

#include "testsupport/assert-capture.h"
#include "testsupport/env-scope.h"
#include "testsupport/temp-dir.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-view.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using zemo::test::CPlainNativeElement;
using zemo::test::TestApp;
using zemo::test::WaitFor;

using CSized = zemo::test::CSizedElement;

// A dialog that counts its hooks and can refuse to close.
class CCountingDialog : public CTavUIDialog {
 public:
  explicit CCountingDialog(const char16_t* pszTitle = u"Test") : CTavUIDialog(pszTitle) {}
  int OnInit(unsigned nMsg, long nParam) override {
    nInits++;
    return CTavUIDialog::OnInit(nMsg, nParam);
  }
  void OnWindowDestroyed() override {
    nDestroyed++;
    CTavUIDialog::OnWindowDestroyed();
  }
  void OnShowWindow(bool bFirst) override {
    shows.push_back(bFirst);
    CTavUIDialog::OnShowWindow(bFirst);
  }
  bool OnClose() override {
    nCloseAsked++;
    return bAllowClose;
  }
  int nInits = 0;
  int nDestroyed = 0;
  int nCloseAsked = 0;
  bool bAllowClose = true;
  std::vector<bool> shows;
};

// Fills the dialog's root with one element of the size.
void Fill(CTavUIDialog& dialog, int w, int h) {
  CRefCountingPtr<CSized> sp(new CSized(w, h));
  dialog.content()->Layout().Add(sp)->EndLayout();
}

// Makes, shows and initialises the dialog's window.
void ShowAndInit(CTavUIDialog& dialog) {
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.IsElementInitialized(); }));
}

QRect AvailableArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

TEST(Dialog, StyleMaskTable) {
  TestApp();
  const struct {
    const char* label;
    std::function<void(CTavUIDialog&)> setup;
    int nMask;
  } cases[] = {
      {"defaults", [](CTavUIDialog&) {}, 15},
      {"no resize", [](CTavUIDialog& d) { d.NoResize(); }, 7},
      {"no title", [](CTavUIDialog& d) { d.NoTitle(); }, 0x800F},
      {"no border",
       [](CTavUIDialog& d) {
         d.NoBorder();
         d.NoTitle();
       },
       0},
      {"no border, non-activating",
       [](CTavUIDialog& d) {
         d.NoBorder();
         d.SetNonactivatingPanel(true);
       },
       0x80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CTavUIDialog dialog(u"Mask");
    c.setup(dialog);
    EXPECT_EQ(dialog.GetStyleMask(), c.nMask);
  }
}

TEST(Dialog, ContentIsOneTablePane) {
  TestApp();
  CTavUIDialog dialog;
  CTavUITablePane* p = dialog.content();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(dialog.content(), p);
  EXPECT_EQ(dialog.element(), p);
  EXPECT_EQ(p->GetCount(), 0);
}

// The base's size rule alone (the dialog's own correction lets the
// content have its say, below).
class CBaseSizedDialog : public CTavUIDialog {
 public:
  bool AdjustDefaultSize(TavSize&) override { return false; }
};

TEST(Dialog, CalculateWindowSizeWithinInitialLimits) {
  TestApp();
  const struct {
    const char* label;
    int nMinW, nMinH, nMaxW, nMaxH;
    QSize expected;
  } cases[] = {
      {"preferred", 0, 0, 0, 0, QSize(200, 400)},
      {"max height only", 0, 0, 0, 300, QSize(200, 300)},
      {"min wins", 250, 450, 0, 0, QSize(250, 450)},
      {"max width", 0, 0, 150, 0, QSize(150, 400)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CBaseSizedDialog dialog;
    Fill(dialog, 200, 400);
    dialog.SetInitialSizeMin(c.nMinW, c.nMinH);
    dialog.SetInitialSizeMax(c.nMaxW, c.nMaxH);
    const TavSize size = dialog.CalculateWindowSize(dialog.GetStyleMask());
    EXPECT_EQ(QSize(size.Width(), size.Height()), c.expected);
  }
}

TEST(Dialog, CreateSizesFromContentAndCentres) {
  TestApp();
  CCountingDialog dialog;
  Fill(dialog, 120, 80);
  int nCreates = 0, nBefore = 0;
  struct CCounter {
    int* pn;
    bool Count() {
      (*pn)++;
      return false;
    }
  } creates{&nCreates}, before{&nBefore};
  dialog.m_onCreate.AddListener(new CTavSimpleEventHandlerT<CCounter>(&creates, &CCounter::Count));
  dialog.m_onBeforeWindowCreate.AddListener(
      new CTavSimpleEventHandlerT<CCounter>(&before, &CCounter::Count));
  ASSERT_TRUE(dialog.Create(0));
  EXPECT_TRUE(dialog.IsWindow());
  EXPECT_TRUE(dialog.IsModeless());
  EXPECT_FALSE(dialog.IsWindowVisible());
  EXPECT_EQ(nCreates, 1);
  EXPECT_EQ(nBefore, 1);
  QWidget* pWindow = dialog.GetWindow();
  EXPECT_EQ(pWindow->size(), QSize(120, 80));
  EXPECT_EQ(pWindow->geometry().center(), AvailableArea().center());
  EXPECT_EQ(toNSWindow(dialog.GetHandle()), pWindow);
  EXPECT_EQ(pWindow->windowTitle(), QStringLiteral("Test"));
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.nInits == 1; }));
  EXPECT_TRUE(dialog.IsElementInitialized());
  // The content view fills the window and the element sits inside it.
  EXPECT_EQ(dialog.ContentView()->geometry(), QRect(0, 0, 120, 80));
  EXPECT_TRUE(dialog.content()->IsInitialized());

  // A second dialog over the first is centred on it.
  CTavUIDialog child(u"Child");
  Fill(child, 60, 40);
  ASSERT_TRUE(child.Create(dialog.GetHandle()));
  EXPECT_EQ(child.GetWindow()->geometry().center(), pWindow->geometry().center());
  child.Close();
  dialog.Close();
}

TEST(Dialog, ParentThatClosedActsAsNone) {
  TestApp();
  long nGone = 0;
  {
    CTavUIDialog parent;
    Fill(parent, 300, 300);
    parent.Create(0);
    nGone = parent.GetHandle();
    parent.Close();
  }
  ASSERT_TRUE(WaitFor([&] { return toNSWindow(nGone) == nullptr; }));
  CTavUIDialog dialog;
  Fill(dialog, 100, 50);
  ASSERT_TRUE(dialog.Create(nGone));
  EXPECT_EQ(dialog.GetWindow()->geometry().center(), AvailableArea().center());
}

TEST(Dialog, ShowCodes) {
  TestApp();
  const struct {
    int nCode;
    bool bVisible;
    bool bActive;
  } cases[] = {{1, true, true},   {5, true, true},    {8, true, false}, {4, true, false},
               {0, false, false}, {12, false, false}, {6, false, false}};
  auto pOther = zemo::test::MakeWindow(50, 50);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nCode);
    pOther->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == pOther.get(); }));
    CTavUIDialog dialog;
    Fill(dialog, 80, 60);
    ASSERT_TRUE(dialog.Create(0));
    dialog.ShowWindow(c.nCode);
    if (c.bActive) {
      ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == dialog.GetWindow(); }));
    } else {
      zemo::test::Settle();
      // The offscreen platform activates every window it shows.
      if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
        EXPECT_NE(QApplication::activeWindow(), dialog.GetWindow());
      }
    }
    EXPECT_EQ(dialog.IsWindowVisible(), c.bVisible);
  }
}

TEST(Dialog, ShowFromAnotherThreadRunsOnTheMainThread) {
  TestApp();
  CTavUIDialog dialog;
  Fill(dialog, 80, 60);
  ASSERT_TRUE(dialog.Create(0));
  std::atomic<bool> bDone{false};
  std::thread worker([&] {
    dialog.ShowWindow(8);
    bDone = true;
  });
  ASSERT_TRUE(WaitFor([&] { return bDone.load(); }));
  worker.join();
  EXPECT_TRUE(dialog.IsWindowVisible());
}

TEST(Dialog, CloseDestroysOnceAndEndDialogAnswersWhetherAWindowWas) {
  TestApp();
  CCountingDialog dialog;
  Fill(dialog, 80, 60);
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.nInits == 1; }));
  EXPECT_TRUE(dialog.EndDialog(1));
  EXPECT_EQ(dialog.nDestroyed, 1);
  EXPECT_EQ(dialog.GetDlgResultCode(), 1);
  EXPECT_FALSE(dialog.IsWindow());
  EXPECT_EQ(dialog.GetWindow(), nullptr);
  EXPECT_FALSE(dialog.IsElementInitialized());
  EXPECT_FALSE(dialog.content()->IsInitialized());
  // The program's close never asks OnClose.
  EXPECT_EQ(dialog.nCloseAsked, 0);
  EXPECT_FALSE(dialog.EndDialog(1));
  EXPECT_EQ(dialog.nDestroyed, 1);
  // The dialog may make a window again; its hooks run again for it.
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.nInits == 2; }));
  EXPECT_TRUE(dialog.content()->IsInitialized());
  dialog.Close();
  EXPECT_EQ(dialog.nDestroyed, 2);
}

TEST(Dialog, EscapeAsksOnClose) {
  TestApp();
  for (bool bAllow : {false, true}) {
    SCOPED_TRACE(bAllow);
    CCountingDialog dialog;
    Fill(dialog, 80, 60);
    dialog.bAllowClose = bAllow;
    ASSERT_TRUE(dialog.Create(0));
    dialog.ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return dialog.nInits == 1; }));
    QWidget* pWindow = dialog.GetWindow();
    QTest::keyClick(pWindow, Qt::Key_Escape);
    EXPECT_EQ(dialog.nCloseAsked, 1);
    EXPECT_EQ(dialog.IsWindow(), !bAllow);
    EXPECT_EQ(dialog.nDestroyed, bAllow ? 1 : 0);
    // The window manager's close asks the same.
    if (!bAllow) {
      pWindow->close();
      EXPECT_EQ(dialog.nCloseAsked, 2);
      EXPECT_TRUE(dialog.IsWindowVisible());
    }
  }
}

TEST(Dialog, FirstUpdateInitsOnceAndFirstActivationIsFirst) {
  TestApp();
  CCountingDialog dialog;
  Fill(dialog, 80, 60);
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.nInits == 1 && dialog.shows.size() >= 2; }));
  auto pOther = zemo::test::MakeWindow(50, 50);
  pOther->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == pOther.get(); }));
  dialog.ShowWindow(0);
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == dialog.GetWindow(); }));
  zemo::test::Settle();
  EXPECT_EQ(dialog.nInits, 1);
  // ShowWindow's own call (false), then the first activation (true), later
  // ones false.
  ASSERT_GE(dialog.shows.size(), 4u);
  EXPECT_FALSE(dialog.shows[0]);
  EXPECT_TRUE(dialog.shows[1]);
  for (size_t i = 2; i < dialog.shows.size(); i++) EXPECT_FALSE(dialog.shows[i]);
}

TEST(Dialog, CloseOnDeactivate) {
  TestApp();
  CCountingDialog dialog;
  Fill(dialog, 80, 60);
  dialog.SetCloseOnDeactivate(true);
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == dialog.GetWindow(); }));
  auto pOther = zemo::test::MakeWindow(50, 50);
  pOther->activateWindow();
  EXPECT_TRUE(WaitFor([&] { return !dialog.IsWindow(); }));
  EXPECT_EQ(dialog.nDestroyed, 1);
}

TEST(Dialog, ContentLayoutRequestsCoalesce) {
  TestApp();
  CTavUIDialog dialog;
  Fill(dialog, 80, 60);
  ShowAndInit(dialog);
  TavUITtablesView* pView = dialog.ContentView();
  const int nBefore = pView->layoutCount();
  for (int i = 0; i < 5; i++) pView->onLayoutChanged();
  EXPECT_TRUE(pView->isLayoutPending());
  ASSERT_TRUE(WaitFor([&] { return !pView->isLayoutPending(); }));
  EXPECT_EQ(pView->layoutCount(), nBefore + 1);
  // A resize lays out at once.
  dialog.GetWindow()->resize(200, 100);
  EXPECT_EQ(pView->layoutCount(), nBefore + 2);
  EXPECT_EQ(dialog.content()->GetPosition().Width(), 200);
}

TEST(Dialog, SetContentTable) {
  TestApp();
  zemo::test::CAssertCapture capture;
  CTavUIDialog dialog;
  CTavUITablePane* pFirst = dialog.content();
  CTavUIStyleSheet sheet;
  sheet.Class("x")->Prop(EnTavUIStyleId::MinWidth, CTavUIVariant(5));
  dialog.SetStyleSheet(sheet);
  ASSERT_FALSE(dialog.StyleSheet()->IsEmpty());
  TavUITtablesView* pView = dialog.ContentView();
  dialog.SetContentTable(pFirst);
  EXPECT_EQ(dialog.ContentView(), pView);
  EXPECT_FALSE(dialog.StyleSheet()->IsEmpty());
  CTavUITablePane* pOther = new CTavUITablePane;
  dialog.SetContentTable(pOther);
  EXPECT_EQ(dialog.content(), pOther);
  EXPECT_TRUE(dialog.StyleSheet()->IsEmpty());
  EXPECT_TRUE(capture.Exprs().empty());
  dialog.SetContentTable(nullptr);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"pContent!=NULL"});
}

TEST(Dialog, DockedRectangles) {
  TestApp();
  const QRect area = AvailableArea();
  const TavRect dock = TavRect::FromDoubles(area.x() + 100, area.y() + 100, 200, 40);
  const struct {
    const char* label;
    unsigned nFlags;
    QRect expected;
  } cases[] = {
      {"contradiction", 0x01 | 0x02 | 0x10, QRect(7, 9, 150, 60)},
      {"anchor only", 0x10, QRect(7, 9, 150, 60)},
      {"below, left edges aligned", 0x01 | 0x04 | 0x10 | 0x80,
       QRect(area.x() + 100, area.y() + 140, 150, 60)},
      {"above, right edges aligned", 0x02 | 0x08 | 0x20 | 0x40,
       QRect(area.x() + 150, area.y() + 40, 150, 60)},
      {"right of it, centred", 0x01 | 0x20, QRect(area.x() + 300, area.y() + 90, 150, 60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CTavUIDialog dialog;
    dialog.SetDockToRect(dock, c.nFlags);
    const TavRect r = dialog.CalculateDockedWindowRect(TavRect::FromDoubles(7, 9, 150, 60));
    EXPECT_EQ(QRect(r.Left(), r.Top(), r.Width(), r.Height()), c.expected);
  }
}

TEST(Dialog, VerticalPaneWidensAndNarrows) {
  TestApp();
  CTavUIDialog dialog;
  CRefCountingPtr<CSized> spMain(new CSized(100, 50)), spPane(new CSized(200, 50));
  dialog.content()->Layout().Add(spMain)->Add(spPane)->EndLayout();
  ShowAndInit(dialog);
  QWidget* pWindow = dialog.GetWindow();
  const int nWidth = pWindow->width();
  ASSERT_EQ(spPane->GetPosition().Width(), 200);
  int nPaneWidth = -1;
  dialog.ShowVerticalPane(false, spPane, nullptr, true, 8, nPaneWidth);
  EXPECT_EQ(nPaneWidth, 200);
  EXPECT_EQ(pWindow->width(), nWidth - 208);
  dialog.ShowVerticalPane(true, spPane, nullptr, true, 8, nPaneWidth);
  EXPECT_EQ(pWindow->width(), nWidth);
}

TEST(Dialog, FrameMemoryInTheProfileFolder) {
  TestApp();
  zemo::test::CTempDir temp;
  zemo::test::CEnvVarScope env({"XDG_CONFIG_HOME"});
  setenv("XDG_CONFIG_HOME", temp.Path().c_str(), 1);
  QRect saved;
  {
    CTavUIDialog dialog;
    Fill(dialog, 100, 80);
    ASSERT_TRUE(dialog.Create(0));
    EXPECT_FALSE(dialog.LoadFrameSize());  // no name yet
    dialog.SetFrameAutosaveName(u"Options");
    EXPECT_FALSE(dialog.LoadFrameSize());  // nothing saved yet
    dialog.GetWindow()->setGeometry(31, 47, 210, 130);
    saved = dialog.GetWindow()->geometry();
    dialog.Close();  // saves
  }
  CTavUIDialog again;
  Fill(again, 100, 80);
  ASSERT_TRUE(again.Create(0));
  again.SetFrameAutosaveName(u"Options");
  ASSERT_TRUE(again.LoadFrameSize());
  EXPECT_EQ(again.GetWindow()->geometry(), saved);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(temp.File("Zemo/window-frames.ini"))));
  again.SetFrameAutosaveName(u"Other");
  EXPECT_FALSE(again.LoadFrameSize());
}

TEST(Dialog, MenuActionScreenPlacesOneWindow) {
  TestApp();
  QScreen* pScreen = QGuiApplication::primaryScreen();
  CTavUIDialog::SetMenuActionScreen(pScreen);
  CTavUIDialog first;
  Fill(first, 100, 80);
  ASSERT_TRUE(first.Create(0));
  EXPECT_EQ(CTavUIDialog::GetMenuActionScreen(), nullptr);
  EXPECT_EQ(first.GetWindow()->geometry().center(), pScreen->availableGeometry().center());
}

TEST(Dialog, CallerActivationIsNotAvailable) {
  TestApp();
  CTavUIDialog dialog;
  dialog.SetCallerParams("org.example.caller", 4242);
  EXPECT_FALSE(dialog.ActivateCaller());
  EXPECT_FALSE(dialog.ActivateCaller());
  EXPECT_FALSE(dialog.CloseAfterDelayToPreventWindowBlinking(0));
}

TEST(Dialog, AdjustWindowPosKeepsTheTopRightCorner) {
  TestApp();
  CTavUIDialog dialog;
  CRefCountingPtr<CSized> sp(new CSized(100, 80));
  dialog.content()->Layout().Add(sp)->EndLayout();
  ASSERT_TRUE(dialog.Create(0));
  QWidget* pWindow = dialog.GetWindow();
  pWindow->setGeometry(200, 150, 300, 200);
  dialog.AdjustWindowPos(60);
  EXPECT_EQ(pWindow->geometry(), QRect(400, 150, 100, 80));
  // Neither width bit: the width stays whatever the preferred width.
  pWindow->setGeometry(200, 150, 300, 200);
  dialog.AdjustWindowPos(8);
  EXPECT_EQ(pWindow->geometry(), QRect(200, 150, 300, 80));
}

// Counting of a dialog shared through IUnknown.
class CSharedDialog : public CTavUIDialog {
 public:
  explicit CSharedDialog(bool* pbDeleted) : m_pbDeleted(pbDeleted) {}
  ~CSharedDialog() override { *m_pbDeleted = true; }
  bool* m_pbDeleted;
};

TEST(Dialog, ReleaseOfASharedDialog) {
  TestApp();
  {
    // Fault: Release at count 0 deleted the dialog and then read its count.
    bool bDeleted = false;
    auto* p = new CSharedDialog(&bDeleted);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_FALSE(bDeleted);
    delete p;
  }
  {
    // One external and one internal reference: releasing the external one
    // destroys the window and leaves the count at 1.
    bool bDeleted = false;
    auto* p = new CSharedDialog(&bDeleted);
    Fill(*p, 50, 50);
    ASSERT_TRUE(p->Create(0));
    EXPECT_EQ(p->AddRef(), 1);
    p->InternalRef_AddRef();
    EXPECT_EQ(p->GetRefCount(), 2);
    EXPECT_EQ(p->Release(), 1);
    EXPECT_FALSE(bDeleted);
    EXPECT_FALSE(p->IsWindow());
    // The internal holder lets go: the dialog goes.
    EXPECT_EQ(p->GetInternalReferenceProxy()->Release(), 0);
    EXPECT_TRUE(bDeleted);
  }
  {
    bool bDeleted = false;
    auto* p = new CSharedDialog(&bDeleted);
    void* pOut = nullptr;
    EXPECT_EQ(p->QueryInterface(IID_Null, &pOut), kTavNoInterface);
    EXPECT_EQ(pOut, nullptr);
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, &pOut), 0);
    EXPECT_EQ(p->GetRefCount(), 1);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_TRUE(bDeleted);
  }
}

TEST(Dialog, UntitledWindowHasAnEmptyTitle) {
  TestApp();
  CTavUIWindow window;
  Fill(window, 50, 50);
  ASSERT_TRUE(window.Create(0));
  EXPECT_TRUE(window.GetWindow()->windowTitle().isEmpty());
  CTavUIDialog dialog(u"Shown");
  Fill(dialog, 50, 50);
  dialog.NoTitle();
  ASSERT_TRUE(dialog.Create(0));
  EXPECT_TRUE(dialog.GetWindow()->windowTitle().isEmpty());
  dialog.ShowTitleBar();
  EXPECT_EQ(dialog.GetWindow()->windowTitle(), QStringLiteral("Shown"));
}

}  // namespace

namespace {

struct CModalDelegate : ITavUIDialogDelegate {
  int n = 0;
  void OnFirstWindowBecameKey() override { n++; }
};

TEST(Dialog, ModalDelegateIsToldOnce) {
  TestApp();
  CTavUIDialog dialog;
  Fill(dialog, 50, 50);
  CModalDelegate delegate;
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);  // no delegate yet: nothing to tell
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == dialog.GetWindow(); }));
  dialog.SetModalDelegate(&delegate);
  auto pOther = zemo::test::MakeWindow(40, 40);
  pOther->activateWindow();
  ASSERT_TRUE(WaitFor([&] { return delegate.n == 1; }));
  dialog.SetFocus();
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == dialog.GetWindow(); }));
  zemo::test::Settle();
  EXPECT_EQ(delegate.n, 1);
}

}  // namespace

namespace {

class CResizeDialog : public CTavUIDialog {
 public:
  int nBeforeResize = 0;
  void OnBeforeResize() override { nBeforeResize++; }
};

TEST(Dialog, OnlyAResizableWindowResizes) {
  TestApp();
  for (bool bResize : {true, false}) {
    SCOPED_TRACE(bResize);
    CResizeDialog dialog;
    Fill(dialog, 80, 60);
    dialog.SetResize(bResize);
    ASSERT_TRUE(dialog.Create(0));
    dialog.ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return dialog.IsElementInitialized(); }));
    const int nBefore = dialog.nBeforeResize;
    dialog.GetWindow()->resize(160, 120);
    EXPECT_EQ(dialog.GetWindow()->size(), bResize ? QSize(160, 120) : QSize(80, 60));
    EXPECT_EQ(dialog.nBeforeResize > nBefore, bResize);
  }
}

TEST(Dialog, IsUnderCursor) {
  TestApp();
  CTavUIDialog dialog;
  Fill(dialog, 100, 80);
  EXPECT_FALSE(static_cast<const CTavUIDialog&>(dialog).IsUnderCursor());
  ShowAndInit(dialog);
  const QRect rc = dialog.GetWindow()->geometry();
  QCursor::setPos(rc.center());
  if (QCursor::pos() != rc.center()) GTEST_SKIP() << "the platform does not move the pointer";
  EXPECT_TRUE(dialog.IsUnderCursor());
  EXPECT_TRUE(static_cast<const CTavUIDialog&>(dialog).IsUnderCursor());
  QCursor::setPos(rc.bottomRight() + QPoint(20, 20));
  EXPECT_FALSE(dialog.IsUnderCursor());
}

TEST(Dialog, LiveStyleSheetRestylesAtOnce) {
  TestApp();
  CTavUIDialog dialog;
  CRefCountingPtr<CSized> sp(new CSized(40, 20));
  sp->SetClass("wide");
  dialog.content()->Layout().Add(sp)->EndLayout();
  ShowAndInit(dialog);
  CTavUIStyleSheet sheet;
  sheet.Class("wide")->Prop(EnTavUIStyleId::Visible, CTavUIVariant(false));
  dialog.SetStyleSheet(sheet);
  EXPECT_FALSE(sp->GetStyleProp(EnTavUIStyleId::Visible)->GetBool());
}

}  // namespace

namespace {

TEST(Dialog, WindowShapeBecomesWindowFlags) {
  TestApp();
  const struct {
    const char* label;
    std::function<void(CTavUIDialog&)> setup;
    Qt::WindowFlags on;
    Qt::WindowFlags off;
    bool bWithoutActivating;
  } cases[] = {
      {"defaults", [](CTavUIDialog&) {},
       Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint,
       Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, false},
      {"topmost", [](CTavUIDialog& d) { d.Topmost(true); }, Qt::WindowStaysOnTopHint, {}, false},
      {"no border", [](CTavUIDialog& d) { d.NoBorder(); }, Qt::FramelessWindowHint, {}, false},
      {"no zoom button", [](CTavUIDialog& d) { d.NoStandardButton(kTavWindowZoomButton); },
       Qt::WindowCloseButtonHint, Qt::WindowMaximizeButtonHint, false},
      {"no caption",
       [](CTavUIDialog& d) { d.NoCaption(); },
       {},
       Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint,
       false},
      {"non-activating", [](CTavUIDialog& d) { d.SetNonactivatingPanel(true); }, {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CTavUIDialog dialog(u"Flags");
    Fill(dialog, 50, 40);
    c.setup(dialog);
    ASSERT_TRUE(dialog.Create(0));
    const Qt::WindowFlags flags = dialog.GetWindow()->windowFlags();
    EXPECT_EQ(flags & c.on, c.on);
    EXPECT_EQ(flags & c.off, Qt::WindowFlags());
    EXPECT_EQ(dialog.GetWindow()->testAttribute(Qt::WA_ShowWithoutActivating),
              c.bWithoutActivating);
    EXPECT_EQ(dialog.GetWindow()->inherits("TavUIPanel"), c.bWithoutActivating);
  }
  // Live changes keep the window up.
  CTavUIDialog dialog;
  Fill(dialog, 50, 40);
  ASSERT_TRUE(dialog.Create(0));
  dialog.ShowWindow(1);
  dialog.Topmost(true);
  EXPECT_TRUE(dialog.GetWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(dialog.IsWindowVisible());
  dialog.NoStandardButton(kTavWindowCloseButton);
  EXPECT_FALSE(dialog.GetWindow()->windowFlags() & Qt::WindowCloseButtonHint);
  dialog.StandardButton(kTavWindowCloseButton);
  EXPECT_TRUE(dialog.GetWindow()->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(dialog.IsWindowVisible());
}

TEST(Dialog, WindowIconAndMenuBar) {
  TestApp();
  CTavUIDialog dialog;
  Fill(dialog, 50, 40);
  ASSERT_TRUE(dialog.Create(0));
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::green);
  CTavUIQtImage icon(image);
  dialog.SetWindowIcon(&icon);
  EXPECT_FALSE(dialog.GetWindow()->windowIcon().isNull());
  QMenu menu;
  menu.addAction(QStringLiteral("File"));
  dialog.SetMenu(&menu);
  ASSERT_NE(dialog.GetMenuBar(), nullptr);
  EXPECT_EQ(dialog.GetMenuBar()->actions().size(), 1);
}

}  // namespace

namespace {

// A dialog of real controls from the table builder, sized from them.
TEST(Dialog, ControlsScreenshot) {
  TestApp();
  CTavUIDialog dialog(u"Controls");
  CTavUIButton* pOk = nullptr;
  dialog.content()
      ->Layout()
      .Add(new CTavUIStatic(u"Name:"))
      ->AddEdit()
      ->EndRow()
      ->AddButton(2, u"Cancel")
      ->AddButton(1, u"OK", nullptr, &pOk)
      ->EndLayout();
  ShowAndInit(dialog);
  zemo::test::Settle();
  QWidget* pWindow = dialog.GetWindow();
  const TavSize preferred = dialog.GetPreferredSize();
  EXPECT_EQ(pWindow->size(), QSize(preferred.Width(), preferred.Height()));
  const QImage shot = pWindow->grab().toImage();
  // The OK button lies inside the window and is drawn.
  const QRect ok = pOk->GetView()->geometry().translated(
      pOk->GetView()->parentWidget()->mapTo(pWindow, QPoint(0, 0)));
  EXPECT_TRUE(QRect(QPoint(0, 0), pWindow->size()).contains(ok));
  QSet<QRgb> colours;
  for (int x = ok.left(); x <= ok.right(); x++) colours.insert(shot.pixel(x, ok.center().y()));
  const bool bOk = !shot.isNull() && colours.size() > 2;
  zemo::test::CheckShot(shot, "dialog-controls", bOk);
  EXPECT_TRUE(bOk);
}

}  // namespace

namespace {

// A dialog's destructor deletes its element views at once, leaving no
// view behind; a static and a button held beyond it show again in another
// dialog with their text.
TEST(Dialog, ElementsHeldBeyondTheirDialogShowAgain) {
  TestApp();
  auto tavViews = [] {
    int n = 0;
    for (QWidget* p : QApplication::allWidgets()) n += qobject_cast<TavView*>(p) != nullptr ? 1 : 0;
    return n;
  };
  zemo::test::Settle();
  const int nBefore = tavViews();
  CRefCountingPtr<CTavUIStatic> spStatic(new CTavUIStatic(u"Kept"));
  CTavUIButton* pButton = nullptr;
  CRefCountingPtr<CTavUIButton> spButton;
  {
    CTavUIDialog dialog(u"First");
    dialog.content()
        ->Layout()
        .Add(spStatic)
        ->AddButton(1, u"Again", nullptr, &pButton)
        ->EndLayout();
    spButton = pButton;
    ShowAndInit(dialog);
    EXPECT_GT(tavViews(), nBefore);
  }
  EXPECT_EQ(tavViews(), nBefore);
  EXPECT_FALSE(spStatic->IsInitialized());
  CTavUIDialog again(u"Second");
  again.content()->Layout().Add(spStatic)->Add(spButton)->EndLayout();
  ShowAndInit(again);
  ASSERT_NE(spStatic->TextField(), nullptr);
  EXPECT_EQ(spStatic->TextField()->text(), QStringLiteral("Kept"));
  EXPECT_TRUE(spStatic->TextField()->isVisible());
  ASSERT_NE(spButton->Button(), nullptr);
  EXPECT_EQ(spButton->Button()->text(), QStringLiteral("Again"));
  EXPECT_TRUE(spButton->Button()->isVisible());
}

TEST(Dialog, ContentSurvivesAParentWindowThatGoes) {
  TestApp();
  CTavUIDialog child(u"Child");
  Fill(child, 60, 40);
  {
    CTavUIDialog parent(u"Parent");
    Fill(parent, 200, 200);
    ASSERT_TRUE(parent.Create(0));
    parent.ShowWindow(1);
    ASSERT_TRUE(child.Create(parent.GetHandle()));
    child.ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return child.IsElementInitialized(); }));
    parent.Close();
  }
  ASSERT_TRUE(WaitFor([&] { return child.GetWindow() == nullptr; }));
  EXPECT_NE(child.ContentView(), nullptr);
  EXPECT_EQ(child.content()->GetCount(), 1);
  child.Close();
  ASSERT_TRUE(child.Create(0));
  child.ShowWindow(1);
  EXPECT_TRUE(WaitFor([&] { return child.IsElementInitialized(); }));
}

}  // namespace

namespace {

TEST(Dialog, AdjustWindowPosCentres) {
  TestApp();
  CTavUIDialog parent;
  Fill(parent, 300, 260);
  ShowAndInit(parent);
  parent.GetWindow()->move(120, 90);
  CTavUIDialog dialog;
  Fill(dialog, 100, 80);
  ASSERT_TRUE(dialog.Create(parent.GetHandle()));
  QWidget* pWindow = dialog.GetWindow();
  pWindow->setGeometry(10, 10, 100, 80);
  dialog.AdjustWindowPos(64);  // on its screen
  EXPECT_EQ(pWindow->geometry().center(), pWindow->screen()->availableGeometry().center());
  dialog.AdjustWindowPos(256);  // on its parent
  EXPECT_EQ(pWindow->geometry().center(), parent.GetWindow()->geometry().center());
  // UpdateWindowSize fits both ways (63) and keeps the top-right corner.
  pWindow->setGeometry(50, 40, 300, 300);
  dialog.UpdateWindowSize();
  EXPECT_EQ(pWindow->geometry(), QRect(250, 40, 100, 80));
}

}  // namespace
