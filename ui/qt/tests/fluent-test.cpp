// Tests of the fluent setters on the native widgets and panes, the table
// builder's text, picture, number-edit and group factories, and the flow
// layout builder with its pane.
#include <QLabel>

#include "testsupport/assert-capture.h"
#include "ui/core/tav-ui-groups.h"
#include "ui/qt/tav-ui-bitmap.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-html-pane.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-progress.h"
#include "ui/qt/tav-ui-resource-manager.h"
#include "ui/qt/tav-ui-scrollable-pane.h"
#include "ui/qt/tav-ui-scrollbar.h"
#include "ui/qt/tav-ui-selector-pane.h"
#include "ui/qt/tav-ui-spin.h"
#include "ui/qt/tav-ui-splitter.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::CAssertCapture;
using zemo::test::CPlainNativeElement;
using zemo::test::MakeWindow;

namespace {

// An element whose size is fixed when it is made, so that expected cell positions can be worked
// out from plain numbers.
class CSized : public CPlainNativeElement {
 public:
  CSized(int w, int h) { SetSize(TavSize(w, h)); }
};

// A bitmap with an image view of its own, as its subclasses give.
class CTestBitmap : public CTavUIBitmap {
 public:
  QWidget* GetView() override { return ImageView(); }
};

// Compares whole class names, so the class of id 1 is not found in that of id 12. An empty
// selector gives a null position and the answer false.
bool HasClass(ITavUIElement* p, const char* pszClass) {
  const CTavUIStyleSelector& sel = p->GetStyleSelector();
  for (__POSITION* pos = sel.GetHeadPosition(); pos != nullptr;) {
    // GetNext returns the entry at pos and moves pos on, which is why the loop has no step of its
    // own.
    if (sel.GetNext(pos) == pszClass) return true;
  }
  return false;
}

// Looks at the element's own style and at nothing inherited. The odd number stands for a property
// that is absent, so it can't be taken for a written 0, which several tests expect.
int OwnInt(CTavUIElementBase* p, int nId) {
  const CTavUIVariant* v = p->GetOwnStyle().GetProperty(nId);
  return v ? v->GetInt() : -12345;
}
// Absent and false give the same answer here. A test that must tell them apart asks GetProperty as
// well, as TextFactories does for EndEllipsis.
bool OwnBool(CTavUIElementBase* p, int nId) {
  const CTavUIVariant* v = p->GetOwnStyle().GetProperty(nId);
  return v && v->GetBool();
}

// Every class that mixes in the element setters: the id and its class, a
// style class, the width pair and the cell setters, chained on the class
// itself.
template <class T>
void CheckElementSetters(T* p, const char* pszLabel) {
  SCOPED_TRACE(pszLabel);
  CRefCountingPtr<ITavUIElement> keep(p);
  // The chain compiles only if the result of each setter has the next one, and the comparison
  // below shows that it comes back to the same object.
  auto* pSame = p->ID(7)->Class("fluent")->Width(30)->ColumnSpan(2)->HoldPlace()->Column(3);
  EXPECT_EQ(pSame, p);
  EXPECT_EQ(p->GetID(), 7);
  // The class name begins with a byte of value 3. The hex escape ends at the underscore, which is
  // no hex digit.
  EXPECT_TRUE(HasClass(p, "\x03__ID__7"));
  EXPECT_TRUE(HasClass(p, "fluent"));
  p->ID(8);
  EXPECT_TRUE(HasClass(p, "\x03__ID__7"));  // a second id adds a second class
  EXPECT_TRUE(HasClass(p, "\x03__ID__8"));
  // Width writes the minimum and the preferred width together, so both hold 30.
  EXPECT_EQ(OwnInt(p, EnTavUIStyleId::MinWidth), 30);
  EXPECT_EQ(OwnInt(p, EnTavUIStyleId::PreferredWidth), 30);
  EXPECT_EQ(OwnInt(p, EnTavUIStyleId::CellColSpan), 2);
  EXPECT_TRUE(OwnBool(p, EnTavUIStyleId::HoldPlace));
  EXPECT_EQ(OwnInt(p, EnTavUIStyleId::CellColumn), 3);
  // An absolute column must also clear the relative one; otherwise the cell would carry two
  // positions.
  EXPECT_EQ(OwnInt(p, EnTavUIStyleId::CellRelativeColumns), 0);
  p->Disabled()->Tooltip(u"tip");
  EXPECT_FALSE(OwnBool(p, EnTavUIStyleId::Enabled));
}

// The native ones also take the native widget properties.
template <class T>
void CheckNativeSetters(T* p, const char* pszLabel) {
  // This reference must be taken before the inner check. That one holds and drops a reference of
  // its own, and without this one the object would be gone when WantArrows is called.
  CRefCountingPtr<ITavUIElement> keep(p);
  CheckElementSetters(p, pszLabel);
  SCOPED_TRACE(pszLabel);
  EXPECT_EQ(p->WantArrows(CTavUIVariant(true)), p);
  EXPECT_TRUE(OwnBool(p, EnTavUIStyleId::WantArrows));
}

// The pane is passed apart from the element because the two may differ: a scrolling wrapper has
// the setters while an inner pane holds the box and the flag. The reference to p must keep that
// inner pane alive during the checks.
template <class T>
void CheckPaneSetters(T* p, const char* pszLabel, CTavUIPane* pPane) {
  SCOPED_TRACE(pszLabel);
  CRefCountingPtr<ITavUIElement> keep(p);
  EXPECT_EQ(p->GroupBorder(u"Caption")->DoubleBuffer(true), p);
  EXPECT_TRUE(pPane->m_bGroupBox);
  EXPECT_TRUE(pPane->m_strTitle == u"Caption");
  EXPECT_TRUE(pPane->IsDoubleBuffered());
}

// VScroll() without an argument must mean true, and a single PrepareForScroll(true) must write
// both the horizontal and the vertical property.
template <class T>
void CheckScrollSetters(T* p, const char* pszLabel) {
  SCOPED_TRACE(pszLabel);
  CRefCountingPtr<ITavUIElement> keep(p);
  EXPECT_EQ(p->VScroll()->HScroll(CTavUIVariant(true))->PrepareForScroll(true), p);
  EXPECT_TRUE(OwnBool(p, EnTavUIStyleId::VScroll));
  EXPECT_TRUE(OwnBool(p, EnTavUIStyleId::HScroll));
  EXPECT_TRUE(OwnBool(p, EnTavUIStyleId::PrepareForHScroll));
  EXPECT_TRUE(OwnBool(p, EnTavUIStyleId::PrepareForVScroll));
}

// Each object is made in the call and released by the helper's reference when the check returns,
// so none needs a variable. Classes checked for WantArrows go through the native helper, the
// others through the element helper alone.
TEST(Fluent, ElementSettersOnEveryWidget) {
  zemo::test::TestApp();
  CheckNativeSetters(new CTavUIPicture, "picture");
  CheckElementSetters(new CTestBitmap, "bitmap");
  CheckElementSetters(new CTavUISpin, "spin");
  CheckElementSetters(new CTavUISplitter(true), "splitter");
  CheckElementSetters(new CTavUIScrollBar(CTavUIScrollBar::Orientation::Vertical()), "scroll bar");
  CheckElementSetters(new CTavUIProgressBar, "progress bar");
  CheckElementSetters(new CTavUISpace, "space");
  CheckNativeSetters(new CTavUIGroupBox(u"g", nullptr), "group box");
  CheckNativeSetters(new CTavUIBoxPane, "box pane");
  CheckNativeSetters(new CTavUITablePane, "table pane");
  CheckNativeSetters(new CTavUITablePaneWnd, "scrollable table pane");
  CheckNativeSetters(new CTavUIViewportPane, "viewport pane");
  CheckNativeSetters(new CTavUIHtmlPane, "html pane");
  CheckNativeSetters(new CTavUIHtmlPaneWnd, "scrollable html pane");
  CheckElementSetters(new CTavUISelectorPane, "selector pane");
  CheckNativeSetters(new CTavUIStatic(u"s"), "static");
  CheckNativeSetters(new CTavUIFlowPane, "flow pane");
}

TEST(Fluent, PaneAndScrollSetters) {
  zemo::test::TestApp();
  auto* pBox = new CTavUIBoxPane;
  CheckPaneSetters(pBox, "box pane", pBox);
  auto* pTable = new CTavUITablePane;
  CheckPaneSetters(pTable, "table pane", pTable);
  auto* pWnd = new CTavUITablePaneWnd;
  CheckPaneSetters(pWnd, "scrollable table pane", pWnd);
  auto* pViewport = new CTavUIViewportPane;
  CheckPaneSetters(pViewport, "viewport pane", pViewport);
  auto* pHtml = new CTavUIHtmlPane;
  CheckPaneSetters(pHtml, "html pane", pHtml);
  // The scrolling HTML pane's box and flag are its inner pane's.
  auto* pHtmlWnd = new CTavUIHtmlPaneWnd;
  CheckPaneSetters(pHtmlWnd, "scrollable html pane", pHtmlWnd->pane());

  // New objects again: those checked above were released when their helper returned.
  CheckScrollSetters(new CTavUITablePane, "table pane");
  CheckScrollSetters(new CTavUITablePaneWnd, "scrollable table pane");
  CheckScrollSetters(new CTavUIViewportPane, "viewport pane");
  CheckScrollSetters(new CTavUIHtmlPaneWnd, "scrollable html pane");
}

TEST(Fluent, GroupBorderShowsTheBox) {
  auto pWindow = MakeWindow(200, 120);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CSized> a(new CSized(20, 20));
  spPane->GroupBorder(u"Titled")->Layout().Add(a)->EndLayout();
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  spPane->UpdateLayout(TavRect(0, 0, 200, 120), true);
  // The setter just stores the caption and a flag. The box is a widget, so it is looked for after
  // Initialize and the layout.
  ASSERT_NE(spPane->GetGroupBox(), nullptr);
  EXPECT_EQ(spPane->GetGroupBox()->title(), QString("Titled"));
  spPane->Uninitialize(true);
}

// The builder's cell setters of positions, spans and hold place.
TEST(Fluent, BuilderPositionSetters) {
  // Column and Row must also write the relative and the "same" or "next" properties as 0, so that
  // no earlier placement competes with the absolute one. Column(4) leaves 0, 0, 0 and 4.
  zemo::test::TestApp();
  const struct {
    const char* label;
    std::function<void(CTavUITableLayoutBuilder&)> set;
    std::vector<std::pair<int, int>> want;  // id, integer value (bools as 0/1)
  } cases[] = {
      {"Column",
       [](CTavUITableLayoutBuilder& b) { b.Column(4); },
       {{EnTavUIStyleId::CellNextInRow, 0},
        {EnTavUIStyleId::CellSameCol, 0},
        {EnTavUIStyleId::CellRelativeColumns, 0},
        {EnTavUIStyleId::CellColumn, 4}}},
      {"Row",
       [](CTavUITableLayoutBuilder& b) { b.Row(2); },
       {{EnTavUIStyleId::CellNextInColumn, 0},
        {EnTavUIStyleId::CellSameRow, 0},
        {EnTavUIStyleId::CellRelativeRows, 0},
        {EnTavUIStyleId::CellRow, 2}}},
      {"ColumnSpan", [](CTavUITableLayoutBuilder& b) { b.ColumnSpan(3); },
       {{EnTavUIStyleId::CellColSpan, 3}}},
      {"HoldPlace", [](CTavUITableLayoutBuilder& b) { b.HoldPlace(); },
       {{EnTavUIStyleId::HoldPlace, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
    CRefCountingPtr<CSized> a(new CSized(10, 10));
    spPane->Layout().Add(a);
    // Called between Add and EndLayout, because the builder's setters act on the element that is
    // still pending.
    c.set(spPane->Layout());
    spPane->Layout().EndLayout();
    for (const auto& [nId, nValue] : c.want) {
      const CTavUIVariant* v = a->GetOwnStyle().GetProperty(nId);
      // A property that was left out fails here and is not read as 0, so the zeros in the table
      // must really have been written.
      ASSERT_NE(v, nullptr) << nId;
      EXPECT_EQ(v->IsBool() ? int(v->GetBool()) : v->GetInt(), nValue) << nId;
    }
  }
}

// Column places a cell in a column of its own, ColumnSpan widens it.
TEST(Fluent, BuilderColumnAndSpanPlaceCells) {
  // The width of 120 is just what three cells of 40 take, so no column is stretched. Without
  // Column(1) the fourth element would start the second row below the first one; with the span it
  // reaches from the left edge of b to the right edge of c, though it is itself 10 wide.
  auto pWindow = MakeWindow(300, 100);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CSized> a(new CSized(40, 10)), b(new CSized(40, 10)), c(new CSized(40, 10)),
      d(new CSized(10, 10));
  spPane->Layout()
      .Add(a)
      ->Add(b)
      ->Add(c)
      ->EndRow()
      ->Add(d)
      ->Column(1)
      ->ColumnSpan(2)
      ->EndLayout();
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  spPane->UpdateLayout(TavRect(0, 0, 120, 100), true);
  const QRect rb = TavNativeInterface(b)->BackgroundView()->geometry();
  const QRect rc = TavNativeInterface(c)->BackgroundView()->geometry();
  const QRect rd = TavNativeInterface(d)->BackgroundView()->geometry();
  EXPECT_EQ(rd.left(), rb.left());
  EXPECT_EQ(rd.right(), rc.right());
  spPane->Uninitialize(true);
}

// The number in first place is the id of a text, the one after it the id of the element. Here 0 is
// a real element id and gets its class, unlike in the picture factory, where 0 sets none.
TEST(Fluent, TextFactories) {
  zemo::test::TestApp();
  const struct {
    const char* label;
    std::function<void(CTavUITableLayoutBuilder&, CTavUIStatic**)> add;
    int nId;          // -1: no id set
    int nWordWrap;    // -1: not written, else the value
    bool bFlexyWidth;
  } cases[] = {
      {"AddStatic", [](auto& b, auto pp) { b.AddStatic(u"text", pp); }, -1, -1, false},
      {"AddStatic id 0", [](auto& b, auto pp) { b.AddStatic(u"text", 0, pp); }, 0, -1, false},
      {"AddFixedText", [](auto& b, auto pp) { b.AddFixedText(u"text", pp); }, -1, 0, false},
      {"AddFixedText id", [](auto& b, auto pp) { b.AddFixedText(u"text", 5, pp); }, 5, 0, false},
      {"AddFixedText text id", [](auto& b, auto pp) { b.AddFixedText(9001, pp); }, -1, 0, false},
      {"AddFixedText text id, id",
       [](auto& b, auto pp) { b.AddFixedText(9001, 0, pp); }, 0, 0, false},
      {"AddFlexyWidthText", [](auto& b, auto pp) { b.AddFlexyWidthText(u"text", pp); }, -1, 1,
       true},
      {"AddFlexyWidthText id",
       [](auto& b, auto pp) { b.AddFlexyWidthText(u"text", 6, pp); }, 6, 1, true},
      {"AddFlexyWidthText text id",
       [](auto& b, auto pp) { b.AddFlexyWidthText(9001, pp); }, -1, 1, true},
      {"AddFlexyWidthText text id, id",
       [](auto& b, auto pp) { b.AddFlexyWidthText(9001, 3, pp); }, 3, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
    CTavUIStatic* pStatic = nullptr;
    c.add(spPane->Layout(), &pStatic);
    ASSERT_NE(pStatic, nullptr);
    // The factory leaves its static pending so that setters can follow it. EndLayout then moves it
    // into the pane, which brings the count to 1.
    EXPECT_EQ(spPane->Layout().GetPendingElement(), static_cast<ITavUIElement*>(pStatic));
    spPane->Layout().EndLayout();
    ASSERT_EQ(spPane->GetCount(), 1);
    if (c.nId >= 0) {
      EXPECT_EQ(pStatic->GetID(), c.nId);
      TAV::CStringT<char> sClass;
      sClass.Format("\x03__ID__%d", c.nId);
      EXPECT_TRUE(HasClass(pStatic, sClass));
    }
    const CTavUIVariant* pWrap = pStatic->GetOwnStyle().GetProperty(EnTavUIStyleId::WordWrap);
    // Compares with a new static instead of expecting the property to be absent, so the check
    // holds whatever a static starts with.
    if (c.nWordWrap < 0) {
      // As a static comes.
      CRefCountingPtr<CTavUIStatic> spPlain(new CTavUIStatic(u"text"));
      const CTavUIVariant* pPlain = spPlain->GetOwnStyle().GetProperty(EnTavUIStyleId::WordWrap);
      ASSERT_EQ(pWrap == nullptr, pPlain == nullptr);
      if (pWrap) {
        EXPECT_EQ(pWrap->GetBool(), pPlain->GetBool());
      }
    } else {
      ASSERT_NE(pWrap, nullptr);
      EXPECT_EQ(pWrap->GetBool(), c.nWordWrap == 1);
    }
    if (c.nWordWrap == 1) {
      EXPECT_FALSE(OwnBool(pStatic, EnTavUIStyleId::EndEllipsis));
      // OwnBool would also be false for a missing property, so this line makes sure that the
      // ellipsis was switched off explicitly for wrapped text.
      EXPECT_NE(pStatic->GetOwnStyle().GetProperty(EnTavUIStyleId::EndEllipsis), nullptr);
    }
    // Mode 2 marks a flexy width. A static without the property gives -12345 and so counts as not
    // flexy.
    EXPECT_EQ(OwnInt(pStatic, EnTavUIStyleId::CellWidthLengthMode) == 2, c.bFlexyWidth);
  }
}

TEST(Fluent, TextFactoryShowsItsText) {
  // The other factory tests read styles only. This one makes the widget and checks that the text
  // arrives in its label.
  auto pWindow = MakeWindow(200, 60);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CTavUIStatic* pStatic = nullptr;
  spPane->Layout().AddFixedText(u"Hello there", &pStatic)->EndLayout();
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  spPane->UpdateLayout(TavRect(0, 0, 200, 60), true);
  EXPECT_EQ(pStatic->TextField()->text(), QString("Hello there"));
  spPane->Uninitialize(true);
}

TEST(Fluent, PictureFactory) {
  zemo::test::TestApp();
  const struct {
    int nId;
    bool bIdClass;
  } cases[] = {{0, false}, {12, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nId);
    CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
    CTavUIPicture* pPicture = nullptr;
    // Id 0 stands for the overload without an id, so the two factories are covered by one table.
    if (c.nId == 0) {
      spPane->Layout().AddPicture(4242, &pPicture);
    } else {
      spPane->Layout().AddPicture(4242, c.nId, &pPicture);
    }
    ASSERT_NE(pPicture, nullptr);
    spPane->Layout().ClosesWindow(3);  // a native add: the close code is taken
    spPane->Layout().EndLayout();
    EXPECT_EQ(spPane->GetCount(), 1);
    CRefCountingPtr<CTavUIPicture> spPlain(new CTavUIPicture);
    // Without an id the picture must keep whatever a new picture has, so the expected value is
    // read from one and not written down.
    EXPECT_EQ(pPicture->GetID(), c.nId == 0 ? spPlain->GetID() : c.nId);  // id 0 sets none
    TAV::CStringT<char> sClass;
    sClass.Format("\x03__ID__%d", c.nId);
    EXPECT_EQ(HasClass(pPicture, sClass), c.bIdClass);
    EXPECT_NE(pPicture->GetImage(), nullptr);  // owned image of the resource id
  }
}

TEST(Fluent, NumberEditWidthChars) {
  // The width is the number of decimal digits of the maximum and at least 1: 99 needs 2, 100 needs
  // 3, and 0 or -5 still leave room for one character.
  const struct {
    int nMax;
    int nChars;
  } cases[] = {{99, 2}, {100, 3}, {9, 1}, {10, 2}, {1, 1}, {0, 1}, {-5, 1}, {2147483647, 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(TavNumberEditWidthChars(c.nMax), c.nChars) << c.nMax;
  }
}

TEST(Fluent, NumericalEditWithSpin) {
  auto pWindow = MakeWindow(240, 80);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CTavUITablePane* pInner = nullptr;
  CTavUIEdit* pEdit = nullptr;
  CTavUISpin* pSpin = nullptr;
  // The arguments are the value, the minimum, the maximum and the width of the spin. Edit and spin
  // go into a table of their own, so the outer pane counts one item and the inner one two.
  spPane->Layout().AddNumericalEditWithSpin(42, 1, 100, 16, &pInner, &pEdit, &pSpin)->EndLayout();
  ASSERT_NE(pInner, nullptr);
  ASSERT_NE(pEdit, nullptr);
  ASSERT_NE(pSpin, nullptr);
  ASSERT_EQ(spPane->GetCount(), 1);
  EXPECT_EQ(spPane->GetItem(0), static_cast<ITavUIElement*>(pInner));
  EXPECT_EQ(OwnInt(pInner, EnTavUIStyleId::CellWidthLengthMode), 2);
  ASSERT_EQ(pInner->GetCount(), 2);
  EXPECT_EQ(pInner->GetItem(0), static_cast<ITavUIElement*>(pEdit));
  EXPECT_EQ(pInner->GetItem(1), static_cast<ITavUIElement*>(pSpin));
  EXPECT_TRUE(OwnBool(pEdit, EnTavUIStyleId::Number));
  // Follows from the maximum: 100 has three digits.
  EXPECT_EQ(OwnInt(pEdit, EnTavUIStyleId::MinWidthChars), 3);
  EXPECT_TRUE(OwnBool(pEdit, EnTavUIStyleId::NoPreferredWidth));
  EXPECT_EQ(OwnInt(pEdit, EnTavUIStyleId::CellPaddingTop), 2);
  EXPECT_EQ(OwnInt(pEdit, EnTavUIStyleId::CellPaddingBottom), 2);
  // Mode 0 with the value 16 is a fixed width, while the height of the spin has mode 2 and is
  // flexy.
  EXPECT_EQ(OwnInt(pSpin, EnTavUIStyleId::CellWidthLengthMode), 0);
  EXPECT_EQ(OwnInt(pSpin, EnTavUIStyleId::CellWidthLengthValue), 16);
  EXPECT_EQ(OwnInt(pSpin, EnTavUIStyleId::CellHeightLengthMode), 2);
  EXPECT_TRUE(pEdit->GetText() == u"42");
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  spPane->UpdateLayout(TavRect(0, 0, 240, 80), true);
  // The stepper is a widget and is asked for after Initialize; its limits are the 1 and 100 given
  // to the factory.
  ASSERT_NE(pSpin->Stepper(), nullptr);
  EXPECT_EQ(pSpin->Stepper()->minimum(), 1);
  EXPECT_EQ(pSpin->Stepper()->maximum(), 100);
  // The spin follows its buddy's value.
  pEdit->SetText(TAV::CStringT<char16_t>(u"57"));
  // The copy is asked for directly here. 57 lies between the limits, so it must arrive unchanged.
  pSpin->CopyValueFromBuddy();
  EXPECT_EQ(pSpin->Stepper()->integerValue(), 57);
  spPane->Uninitialize(true);
}

TEST(Fluent, GroupFactory) {
  zemo::test::TestApp();
  CTavUIElementGroups groups;
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CSized> a(new CSized(10, 10)), b(new CSized(10, 10));
  // Each Group call applies to the element added just before it, so a goes to group 1 and b to
  // group 2.
  spPane->Layout().Add(a)->Group(1, groups)->Add(b)->Group(2, groups)->EndLayout();
  groups.ShowOnlyGroup(2);
  EXPECT_FALSE(a->IsVisible());
  EXPECT_TRUE(b->IsVisible());
  {
    // The capture lives just for this block. EndLayout left nothing pending, so Group must run
    // into its assertion, and the text compared is the asserted expression to the letter, spaces
    // included.
    CAssertCapture capture;
    spPane->Layout().Group(1, groups);  // nothing pending
    EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"m_pCurrentElement!=NULL"});
  }
}

// The builder holds one element back: adding y puts x into the pane, and EndLayout puts y there.
// One builder is used throughout, so it must also work again after EndLayout.
TEST(Fluent, FlowBuilder) {
  zemo::test::TestApp();
  CRefCountingPtr<CTavUIFlowPane> spPane(new CTavUIFlowPane);
  CTavUIFlowLayoutBuilder& b = spPane->Layout();
  const struct {
    int n;
    int nWant;
  } cases[] = {{0, 1}, {-3, 1}, {4, 4}};
  for (const auto& c : cases) {
    // At least one column is kept: 0 and -3 both give 1, and 4 stays 4.
    b.MaxColumns(c.n);
    EXPECT_EQ(spPane->GetFlowLayout().GetMaxColumns(), c.nWant) << c.n;
  }
  // A null element leaves nothing pending, so EndLayout returns the pane and its count stays 0.
  b.Add(nullptr);
  EXPECT_EQ(b.EndLayout(), static_cast<ITavUIElement*>(spPane));
  EXPECT_EQ(spPane->GetCount(), 0);
  CRefCountingPtr<CSized> x(new CSized(10, 10)), y(new CSized(10, 10));
  b.Add(x)->Add(y);
  EXPECT_EQ(spPane->GetCount(), 1);  // y still pending
  b.Gaps(6)->AlignColumns(true)->Balanced(true);
  b.SetProperty(EnTavUIStyleId::CellColSpan, CTavUIVariant(3));  // ignored
  EXPECT_EQ(b.EndLayout(), static_cast<ITavUIElement*>(spPane));
  ASSERT_EQ(spPane->GetCount(), 2);
  EXPECT_EQ(spPane->GetItem(0), static_cast<ITavUIElement*>(x));
  EXPECT_EQ(spPane->GetItem(1), static_cast<ITavUIElement*>(y));
  // The span is a table cell's property. The flow builder must drop it even though y was pending
  // at that moment.
  EXPECT_EQ(y->GetOwnStyle().GetProperty(EnTavUIStyleId::CellColSpan), nullptr);
  // Gaps writes one value to both gaps, and into the pane's own style, not into that of the
  // pending element.
  EXPECT_EQ(OwnInt(spPane, EnTavUIStyleId::ColumnGap), 6);
  EXPECT_EQ(OwnInt(spPane, EnTavUIStyleId::RowGap), 6);
  EXPECT_TRUE(spPane->GetFlowLayout().IsAlignColumns());
  EXPECT_TRUE(spPane->GetFlowLayout().IsBalanced());
}

// Elements wrap into the next row when the width runs out; the gaps come
// from the pane's style.
TEST(Fluent, FlowPaneWraps) {
  auto pWindow = MakeWindow(200, 100);
  CRefCountingPtr<CTavUIFlowPane> spPane(new CTavUIFlowPane);
  CRefCountingPtr<CSized> a(new CSized(60, 20)), b(new CSized(60, 20)), c(new CSized(60, 20));
  spPane->Layout().Add(a)->Add(b)->Add(c)->ColumnGap(10)->RowGap(4);
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));  // ends the builder
  ASSERT_EQ(spPane->GetCount(), 3);
  // The width given here decides, not that of the window. In 150, a takes 0 to 60 and b 70 to 130;
  // c would need 130 + 10 + 60 = 200, so it starts a new row at 20 + 4 = 24. In a width of 200 all
  // three would fit in one row.
  spPane->UpdateLayout(TavRect(0, 0, 150, 100), true);
  const QRect ra = TavNativeInterface(a)->BackgroundView()->geometry();
  const QRect rb = TavNativeInterface(b)->BackgroundView()->geometry();
  const QRect rc = TavNativeInterface(c)->BackgroundView()->geometry();
  EXPECT_EQ(ra.topLeft(), QPoint(0, 0));
  EXPECT_EQ(rb.topLeft(), QPoint(70, 0));
  EXPECT_EQ(rc.topLeft(), QPoint(0, 24));
  spPane->Uninitialize(true);
}

}  // namespace
