// Tests of the flowing pane and its scrolling form: line ends and blocks
// poured in through the markup host face, the flow on screen, the style
// the pane reads and the window hands on.
#include "ui/qt/tav-ui-html-pane.h"

#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-event-handler.h"
#include "ui/qt/tav-view.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::MakeWindow;

namespace {

using CSized = zemo::test::CSizedElement;

QRect Geometry(ITavUIElement* p) { return TavNativeInterface(p)->BackgroundView()->geometry(); }

bool LastInLine(ITavUIElement* p) {
  return p->GetStyleProp(EnTavUIStyleId::HtmlItemLastInLine)->GetBool();
}
bool IsBlock(ITavUIElement* p) { return p->GetStyleProp(EnTavUIStyleId::HtmlItemIsBlock)->GetBool(); }

struct Three {
  CRefCountingPtr<CTavUIHtmlPane> pane{new CTavUIHtmlPane};
  CRefCountingPtr<CSized> a{new CSized(30, 10)}, b{new CSized(40, 20)}, c{new CSized(50, 10)};
  Three() {
    pane->AddInLine(a, nullptr);
    pane->AddInLine(b, nullptr);
    pane->AddInLine(c, nullptr);
  }
};

}  // namespace

// A line end falls between the element given and the one before it, or
// after the last child; nothing is marked for the first child or a
// stranger.
TEST(HtmlPane, AddLineMarksTheElementBefore) {
  CRefCountingPtr<CSized> stranger(new CSized(1, 1));
  const struct {
    const char* label;
    int nArg;  // -1 null, 0..2 a child, 3 the stranger
    bool bA, bB, bC;
  } cases[] = {{"null", -1, false, false, true},
               {"first child", 0, false, false, false},
               {"second child", 1, true, false, false},
               {"third child", 2, false, true, false},
               {"not a child", 3, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Three t;
    ITavUIElement* args[] = {t.a, t.b, t.c, stranger};
    t.pane->AddLine(c.nArg < 0 ? nullptr : args[c.nArg]);
    EXPECT_EQ(LastInLine(t.a), c.bA);
    EXPECT_EQ(LastInLine(t.b), c.bB);
    EXPECT_EQ(LastInLine(t.c), c.bC);
  }
  CRefCountingPtr<CTavUIHtmlPane> empty(new CTavUIHtmlPane);
  empty->AddLine(nullptr);
  EXPECT_EQ(empty->GetCount(), 0);
}

TEST(HtmlPane, BlocksAndInsertion) {
  Three t;
  CRefCountingPtr<CSized> block(new CSized(10, 10));
  t.pane->AddBlock(block, t.b);  // before b
  ASSERT_EQ(t.pane->GetCount(), 4);
  EXPECT_EQ(t.pane->GetItem(1), static_cast<ITavUIElement*>(block));
  EXPECT_TRUE(IsBlock(block));
  // Adding inline again never clears the marker.
  t.pane->RemoveHtmlElement(block);
  EXPECT_EQ(t.pane->GetCount(), 3);
  t.pane->AddInLine(block, nullptr);
  EXPECT_TRUE(IsBlock(block));
  EXPECT_FALSE(IsBlock(t.a));
}

// On screen: a and b share the first line (with the column gap between
// them), the line ends after b, the block stands alone, c follows.
TEST(HtmlPane, FlowOnScreen) {
  auto pWindow = MakeWindow(300, 200);
  Three t;
  CRefCountingPtr<CSized> block(new CSized(20, 15));
  t.pane->SetProperty(EnTavUIStyleId::ColumnGap, CTavUIVariant(6));
  t.pane->SetProperty(EnTavUIStyleId::RowGap, CTavUIVariant(4));
  t.pane->AddLine(t.c);  // ends the line after b
  t.pane->AddBlock(block, t.c);
  ASSERT_TRUE(t.pane->Initialize(pWindow.get(), true));
  EXPECT_EQ(t.pane->GetColumnGap(), 6);
  EXPECT_EQ(t.pane->GetRowGap(), 4);
  t.pane->UpdateLayout(TavRect(0, 0, 300, 200), true);
  EXPECT_EQ(Geometry(t.a).topLeft(), QPoint(0, 0));
  EXPECT_EQ(Geometry(t.b).left(), 30 + 6);
  EXPECT_EQ(Geometry(t.b).top(), 0);
  EXPECT_EQ(Geometry(block).left(), 0);
  EXPECT_EQ(Geometry(block).top(), 20 + 4);
  EXPECT_EQ(Geometry(t.c).left(), 0);
  EXPECT_EQ(Geometry(t.c).top(), 20 + 4 + 15 + 4);
  // A null removal keeps the lines computed; a real one drops them.
  TavSize size;
  t.pane->GetPreferredSize(size);
  ASSERT_NE(t.pane->GetHtmlLayout().GetLines(), nullptr);
  t.pane->RemoveHtmlElement(nullptr);
  EXPECT_NE(t.pane->GetHtmlLayout().GetLines(), nullptr);
  t.pane->RemoveHtmlElement(t.c);
  EXPECT_EQ(t.pane->GetHtmlLayout().GetLines(), nullptr);
  t.pane->Uninitialize(true);
}

// The text colour comes from the parent unless the pane sets one; an
// alignment left undefined keeps the one read before.
TEST(HtmlPane, StyleReading) {
  auto pWindow = MakeWindow(200, 100);
  CRefCountingPtr<CTavUITablePane> parent(new CTavUITablePane);
  CRefCountingPtr<CTavUIHtmlPane> pane(new CTavUIHtmlPane);
  parent->SetProperty(EnTavUIStyleId::ForegroundColor, CTavUIVariant(0x0000FF));
  pane->SetProperty(EnTavUIStyleId::HtmlTextAlign, CTavUIVariant(2));
  parent->Layout().Add(pane)->EndLayout();
  ASSERT_TRUE(parent->Initialize(pWindow.get(), true));
  EXPECT_EQ(pane->GetStyleProp(EnTavUIStyleId::ForegroundColor)->GetInt(), 0x0000FF);
  EXPECT_EQ(pane->GetTextAlign(), 2);
  EXPECT_EQ(pane->GetVerticalAlign(), 1);
  pane->SetProperty(EnTavUIStyleId::HtmlTextAlign, CTavUIVariant::varInherit);
  parent->Uninitialize(true);
  ASSERT_TRUE(parent->Initialize(pWindow.get(), true));
  EXPECT_EQ(pane->GetTextAlign(), 2);  // inherited: kept
  parent->Uninitialize(true);
}

// The pane tracks the pointer and lets drags bubble, but never handles a
// mouse event itself.
TEST(HtmlPane, MouseEventsPassThrough) {
  auto pWindow = MakeWindow(200, 100);
  CRefCountingPtr<CTavUIHtmlPane> pane(new CTavUIHtmlPane);
  ASSERT_TRUE(pane->Initialize(pWindow.get(), true));
  auto* pView = qobject_cast<TavView*>(pane->BackgroundView());
  ASSERT_NE(pView, nullptr);
  EXPECT_TRUE(pView->forceMouseTracking());
  EXPECT_TRUE(pView->eventHandler()->isHandlingBubblingForEventWithCode(5));
  for (int nMouse : {1, 2, 3, 4, 5}) {
    CTavUIEvent event;
    event.m_nEventCode = 4;
    event.m_nMouseEventCode = nMouse;
    event.m_nMouseButton = 1;
    EXPECT_FALSE(pane->FireEvent(&event)) << nMouse;
  }
  pane->Uninitialize(true);
}

// The window's host face is the inner pane's: a legend boxes the inner
// pane; its row gap reaches the inner pane, a column gap of 0 does not,
// and a later column gap change reaches the inner layout.
TEST(HtmlPaneWnd, HandsItsStyleToTheInnerPane) {
  auto pWindow = MakeWindow(300, 200);
  CRefCountingPtr<CTavUIHtmlPaneWnd> wnd(new CTavUIHtmlPaneWnd);
  ASSERT_EQ(wnd->GetHtmlHost(), static_cast<ITavUIHtmlHost*>(wnd->pane()));
  wnd->GetHtmlHost()->SetLegend(TAV::CStringT<char>("Legend"));
  EXPECT_TRUE(wnd->pane()->m_bGroupBox);
  EXPECT_STREQ(TAV::CStringT<char>(GfUnicodeToUtf8(wnd->pane()->m_strTitle)).GetRawString(), "Legend");
  CRefCountingPtr<CSized> a(new CSized(30, 10));
  wnd->AddInLine(a, nullptr);
  EXPECT_EQ(wnd->pane()->GetCount(), 1);
  wnd->SetProperty(EnTavUIStyleId::RowGap, CTavUIVariant(7));
  wnd->SetProperty(EnTavUIStyleId::ColumnGap, CTavUIVariant(0));
  wnd->pane()->SetProperty(EnTavUIStyleId::ColumnGap, CTavUIVariant(3));
  wnd->InitializeStyle(nullptr, nullptr, nullptr);
  ASSERT_TRUE(wnd->Initialize(pWindow.get(), true));
  EXPECT_EQ(wnd->pane()->GetRowGap(), 7);
  EXPECT_EQ(wnd->pane()->GetColumnGap(), 3);  // its own: 0 is not handed on
  wnd->SetProperty(EnTavUIStyleId::ColumnGap, CTavUIVariant(9));
  EXPECT_EQ(wnd->pane()->GetColumnGap(), 9);
  wnd->RemoveElement(a);
  EXPECT_EQ(wnd->pane()->GetCount(), 0);
  wnd->Uninitialize(true);
}
