// Tests of the pane, the table and box panes, the group box and the
// layout builders.
#include <QGroupBox>
#include <QPainter>

#include "testsupport/assert-capture.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-scrollable-pane.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tav-view.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::CAssertCapture;
using zemo::test::CPlainNativeElement;
using zemo::test::MakeWindow;
using zemo::test::Settle;
using zemo::test::WaitFor;

namespace {

// A plain element with a fixed preferred size.
class CSized : public CPlainNativeElement {
 public:
  CSized(int w, int h) { SetSize(TavSize(w, h)); }
};

// The geometry is relative to the element's parent widget, so a child of a pane reports its place
// inside the pane's view, not in the window.
QRect Geometry(ITavUIElement* p) {
  return TavNativeInterface(p)->BackgroundView()->geometry();
}

// Lays out two rows in a live window and reads the rectangles back from the widgets. Row 1 holds a
// (50 by 20) and b (60 by 30), row 2 holds c (40 by 10).
TEST(Panes, TableRectangles) {
  auto pWindow = MakeWindow(300, 200);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CSized> a(new CSized(50, 20)), b(new CSized(60, 30)), c(new CSized(40, 10));
  spPane->Layout().Add(a)->Add(b)->EndRow()->Add(c)->Flexy()->EndLayout();
  spPane->SetProperty(EnTavUIStyleId::ColumnGap, CTavUIVariant(5));
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  // The rectangle is given by its edges, left, top, right and bottom, so 10, 10, 310, 210 makes a
  // pane of 300 by 200.
  spPane->UpdateLayout(TavRect(10, 10, 310, 210), true);
  EXPECT_EQ(spPane->GetCount(), 3);
  EXPECT_EQ(Geometry(spPane), QRect(10, 10, 300, 200));
  // Row 1: a at x 0, b after it and the gap; row 2: c below the taller b.
  EXPECT_EQ(Geometry(a).topLeft(), QPoint(0, 0));
  EXPECT_EQ(Geometry(a).size(), QSize(50, 30));  // filled to the row's height
  // QRect::right() is left plus width less 1, hence the extra 1. With a covering columns 0 to 49
  // and a gap of 5, b starts at 55.
  EXPECT_EQ(Geometry(b).left(), Geometry(a).right() + 1 + 5);
  // Row 2 starts below the taller cell of row 1, which is b with 30, and no row gap is set that
  // would push it further down.
  EXPECT_EQ(Geometry(c).top(), 30);
  EXPECT_EQ(Geometry(c).left(), 0);
  EXPECT_TRUE(spPane->GetStyleSelector().GetCount() > 0);
  spPane->Uninitialize(true);
}

// Checks how the title decides whether there is a box, and how large the insets around the content
// are. A null title gives no box and no insets, an empty one a box with 14 both ways, and a text
// adds room for the title line at the top only.
TEST(Panes, GroupBoxInsets) {
  const struct {
    const char* label;
    const char16_t* title;
    bool bBox;
    int nInsetX;
    bool bTitleLine;
  } cases[] = {{"null title", nullptr, false, 0, false},
               {"empty title", u"", true, 14, false},
               {"title", u"Options", true, 14, true}};
  // Each case gets its own window and box, so that no view or inset carries over from the case
  // before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto pWindow = MakeWindow(300, 200);
    CRefCountingPtr<CSized> spContent(new CSized(50, 20));
    CRefCountingPtr<CTavUIGroupBox> spBox(new CTavUIGroupBox(c.title, spContent));
    // The content counts as a child from construction on, before there are any views.
    EXPECT_EQ(spBox->GetCount(), 1);
    EXPECT_EQ(spBox->GetNativeView(), nullptr);  // no view (nor box) before Initialize
    ASSERT_TRUE(spBox->Initialize(pWindow.get(), true));
    spBox->UpdateLayout(TavRect(0, 0, 200, 120), true);
    EXPECT_EQ(spBox->GetGroupBox() != nullptr, c.bBox);
    EXPECT_EQ(spBox->GetPaneInsetX(), c.nInsetX);
    if (c.bTitleLine) {
      // Only a lower bound is checked, because the height of the title line depends on the font in
      // use.
      EXPECT_GT(spBox->GetPaneInsetY(), 14);
    } else {
      // Without a title line both insets are equal, so the expected horizontal value serves for
      // the vertical one too: 0 without a box, 14 with one.
      EXPECT_EQ(spBox->GetPaneInsetY(), c.nInsetX);
    }
    // The content fills the box less the insets.
    EXPECT_EQ(Geometry(spContent).size(),
              QSize(200 - spBox->GetPaneInsetX(), 120 - spBox->GetPaneInsetY()));
    // With a box the content's view must hang in the box's content view and not directly in the
    // pane, otherwise its coordinates would be counted from the wrong origin.
    if (c.bBox) {
      EXPECT_EQ(spContent->BackgroundView()->parentWidget(), spBox->GetGroupBox()->contentView());
    }
    spBox->Uninitialize(true);
  }
  // A null content adds no child, not even an empty entry. This box is never initialised, so it
  // needs no Uninitialize.
  CRefCountingPtr<CTavUIGroupBox> spEmpty(new CTavUIGroupBox(u"x", nullptr));
  EXPECT_EQ(spEmpty->GetCount(), 0);
}

// Paints the content green and probes two pixels of the grabbed window: the middle of the content
// must be green and a point near the box's corner must not be.
TEST(Panes, GroupBoxScreenshot) {
  auto pWindow = MakeWindow(240, 140);
  CRefCountingPtr<CPlainNativeElement> spContent(new CPlainNativeElement);
  CRefCountingPtr<CTavUIGroupBox> spBox(new CTavUIGroupBox(u"Group", spContent));
  ASSERT_TRUE(spBox->Initialize(pWindow.get(), true));
  spBox->UpdateLayout(TavRect(10, 10, 230, 130), true);
  const QColor green(0, 160, 0);
  spContent->SetBackgroundColor(&green);
  const QImage shot = pWindow->grab().toImage();
  // The content's geometry is relative to its parent inside the box, while the shot is in window
  // coordinates. Mapping the parent's origin into the window gives the offset between the two.
  const QRect content = Geometry(spContent).translated(
      spContent->BackgroundView()->parentWidget()->mapTo(pWindow.get(), QPoint(0, 0)));
  const bool bInside = shot.pixelColor(content.center()) == green;
  // The box starts at (10, 10), so this point lies two pixels inside its corner, where the frame
  // is and the content must not reach.
  const bool bOutside = shot.pixelColor(12, 12) != green;
  // Both probes are worked out before any expectation, because CheckShot takes their joint result
  // together with the picture.
  zemo::test::CheckShot(shot, "panes-group-box", bInside && bOutside);
  EXPECT_TRUE(bInside);
  EXPECT_TRUE(bOutside);
  spBox->Uninitialize(true);
}

// Follows children through the life of a pane: those added before Initialize wait for it, those
// added afterwards are initialised by AddElement itself, and removal undoes the link to the
// parent.
TEST(Panes, ChildAddedToLivePaneIsInitialised) {
  auto pWindow = MakeWindow(200, 100);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CSized> a(new CSized(10, 10));
  spPane->AddElement(a);
  EXPECT_FALSE(a->IsInitialized());
  // The false here makes the pane disabled, and the child must take that state over.
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), false));
  EXPECT_TRUE(a->IsInitialized());
  EXPECT_FALSE(a->IsEnabled());
  CRefCountingPtr<CSized> b(new CSized(10, 10));
  spPane->AddElement(b);
  EXPECT_TRUE(b->IsInitialized());
  EXPECT_EQ(b->BackgroundView()->parentWidget(), spPane->GetView());
  // Removing a stranger still uninitialises it and tells it.
  CRefCountingPtr<CSized> stranger(new CSized(10, 10));
  // The stranger is initialised straight into the window and was never added to the pane, so
  // RemoveElement meets an element it does not hold.
  ASSERT_TRUE(stranger->Initialize(pWindow.get(), true));
  spPane->RemoveElement(stranger);
  EXPECT_FALSE(stranger->IsInitialized());
  spPane->RemoveElement(a);
  // The count goes from 2 to 1 through the removal of a alone; b stays. Had the stranger's removal
  // taken a child with it, the count would be lower.
  EXPECT_EQ(spPane->GetCount(), 1);
  EXPECT_EQ(a->GetParentElement(), nullptr);
  spPane->Uninitialize(true);
}

// The pane is never initialised here: hit testing works on the positions that UpdateLayout stored
// and needs no views.
TEST(Panes, FindElementByPointAndFocusSearch) {
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CSized> a(new CSized(10, 10)), b(new CSized(10, 10));
  spPane->Layout().Add(a)->Add(b)->EndLayout();
  spPane->UpdateLayout(TavRect(0, 0, 100, 50), true);
  // One pixel in from the corner keeps the point clearly inside the cell, whatever the rule for
  // edges is. The operator call only yields the raw pointer for the comparison.
  EXPECT_EQ(spPane->FindElementByPoint(a->GetPosition().Left() + 1, a->GetPosition().Top() + 1),
            a.operator->());
  // A point inside the pane's 100 by 50 that no child covers answers the pane itself, while one
  // outside, such as x 150, answers null.
  EXPECT_EQ(spPane->FindElementByPoint(99, 49), spPane.operator->());
  EXPECT_EQ(spPane->FindElementByPoint(150, 10), nullptr);
  b->SetVisible(false);
  // A hidden child no longer takes the hit, so the same spot now falls through to the pane.
  EXPECT_EQ(spPane->FindElementByPoint(b->GetPosition().Left() + 1, b->GetPosition().Top() + 1),
            spPane.operator->());
  EXPECT_EQ(spPane->GetUIElement(ITavUIElement::enFirstFocusable), nullptr);
}

// Hover tracking: a pane with only "__TABLE__" is not tracked; one with a
// mouse listener is.
TEST(Panes, HoverTracking) {
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  EXPECT_FALSE(spPane->HasCustomClass());
  EXPECT_FALSE(spPane->ShouldMouseBeTracked());
  zemo::test::CEventLog log;
  // The listener alone must switch tracking on: the class is still the built-in one at this point
  // and is changed only further down.
  zemo::test::Listen(spPane, ITavUIElement::enEvent_Mouse, &log);
  EXPECT_TRUE(spPane->ShouldMouseBeTracked());
  spPane->SetClass("custom");
  EXPECT_TRUE(spPane->HasCustomClass());
}

// One hidden child is enough to make DrawElements answer false, even though the other child is
// visible.
TEST(Panes, DrawElementsFalseWithAHiddenChild) {
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CSized> a(new CSized(10, 10)), b(new CSized(10, 10));
  spPane->Layout().Add(a)->Add(b)->EndLayout();
  spPane->UpdateLayout(TavRect(0, 0, 100, 50), true);
  CTavUIElementDrawContext context;
  TavRect rc(0, 0, 100, 50);
  b->SetVisible(false);
  EXPECT_FALSE(spPane->DrawElements(rc, context));
}

// Probes the middle of the top edge and the centre of a pane that covers 10 to 110 both ways. The
// thresholds are loose, so the exact shade of the edge does not matter.
TEST(Panes, BorderIsPainted) {
  auto pWindow = MakeWindow(120, 120);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  spPane->SetProperty(EnTavUIStyleId::Border, CTavUIVariant(true));
  // The value is laid out as alpha, blue, green, red from the highest byte down, so the lowest
  // byte FF is the red one.
  spPane->SetProperty(EnTavUIStyleId::ForegroundColor, CTavUIVariant(int(0xFF0000FF)));  // red
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  spPane->UpdateLayout(TavRect(10, 10, 110, 110), true);
  const QImage shot = pWindow->grab().toImage();
  const QColor edge = shot.pixelColor(60, 10), inside = shot.pixelColor(60, 60);
  // The centre must stay below 250 in red as well, so a pane filled with the red throughout does
  // not pass for one with a border.
  const bool bOk = edge.red() > 150 && edge.green() < 120 && inside.red() < 250;
  zemo::test::CheckShot(shot, "panes-border", bOk);
  EXPECT_TRUE(bOk);
  spPane->Uninitialize(true);
}

// The border takes the foreground colour as a value, a colour text or a
// colour name; without one (or with "no colour") the grid colour.
TEST(Panes, BorderColours) {
  // The application has to exist before its palette is read, and that happens here before the
  // first window is made.
  zemo::test::TestApp();
  const QColor grid = QApplication::palette().color(QPalette::Mid);
  const QColor accent = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
  // Three kinds of colour resolve to a colour of their own; the other three fall back to the grid
  // colour. The value FF0000FF becomes pure red because red sits in the lowest byte.
  const struct {
    const char* label;
    CTavUIVariant color;
    QColor want;
  } cases[] = {
      {"value", CTavUIVariant(int(0xFF0000FF)), QColor(255, 0, 0)},
      {"colour text", CTavUIVariant(u"#FF00FF00"), QColor(0, 255, 0)},
      {"colour name", CTavUIVariant(u"default_button_background_accent_color"), accent},
      {"no colour", CTavUIVariant(0xFFFFFF), grid},
      {"unknown name", CTavUIVariant(u"no-such-colour-name"), grid},
      {"none", CTavUIVariant(), grid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto pWindow = MakeWindow(60, 60);
    CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
    spPane->SetProperty(EnTavUIStyleId::Border, CTavUIVariant(true));
    // The last case leaves the property unset altogether, which is a different path from setting
    // it to a value that means no colour.
    if (c.color.IsDefined()) spPane->SetProperty(EnTavUIStyleId::ForegroundColor, c.color);
    ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
    // Checked by an assertion first, because the next line uses the result of the same cast
    // without asking again.
    ASSERT_NE(qobject_cast<TavView*>(spPane->BackgroundView()), nullptr);
    EXPECT_EQ(qobject_cast<TavView*>(spPane->BackgroundView())->borderColor(), c.want);
    spPane->Uninitialize(true);
  }
}

// Drawing into a context fills with the pane's own background colour, else
// the context's colour text, else the base colour.
TEST(Panes, DrawFillsWithOwnThenContextBackground) {
  zemo::test::TestApp();
  const QColor base = QApplication::palette().color(QPalette::Base);
  // The expected colours show the byte order of the text as well: "#FFFF0000" has its FF in the
  // blue place after the alpha, so it comes out as blue, not red.
  const struct {
    const char* label;
    int nOwn;              // 0: none
    const char16_t* context;
    QColor want;
  } cases[] = {
      {"own", int(0xFF00FF00), u"#FFFF0000", QColor(0, 255, 0)},
      {"context", 0, u"#FFFF0000", QColor(0, 0, 255)},
      {"neither", 0, u"", base},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
    if (c.nOwn) spPane->SetProperty(EnTavUIStyleId::BackgroundColor, CTavUIVariant(c.nOwn));
    QImage image(20, 20, QImage::Format_ARGB32);
    // Magenta is none of the chosen colours, so a pixel the pane did not paint cannot be mistaken
    // for a painted one.
    image.fill(Qt::magenta);
    QPainter painter(&image);
    CTavUIElementDrawContext context;
    // The draw context carries the painter, so the pane draws into the image without ever having
    // been initialised or having a view.
    context.m_pContext = &painter;
    context.m_sText = c.context;
    TavRect rc(2, 2, 18, 18);
    EXPECT_TRUE(spPane->DoDraw(rc, context));
    // Ends the painting before the pixels are read, so that everything drawn has reached the
    // image.
    painter.end();
    EXPECT_EQ(image.pixelColor(10, 10), c.want);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::magenta));  // only the rectangle
  }
}

// The scrollable table pane's cursor reaches its view at once; taking it
// away gives the view no cursor of its own again.
TEST(Panes, InvalidateCursorSetsTheCursor) {
  auto pWindow = MakeWindow(100, 100);
  CRefCountingPtr<CTavUITablePaneWnd> spPane(new CTavUITablePaneWnd);
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  TavView* pView = qobject_cast<TavView*>(spPane->BackgroundView());
  ASSERT_NE(pView, nullptr);
  // The attribute tells whether the widget has a cursor of its own. The shape alone would not,
  // since a widget without one reports the cursor of its parent.
  EXPECT_FALSE(pView->testAttribute(Qt::WA_SetCursor));
  spPane->SetCursor(CTavUIQtImage::CursorPointingHand());
  EXPECT_TRUE(pView->testAttribute(Qt::WA_SetCursor));
  EXPECT_EQ(pView->cursor().shape(), Qt::PointingHandCursor);
  spPane->SetCursor(nullptr);
  EXPECT_FALSE(pView->testAttribute(Qt::WA_SetCursor));
  spPane->Uninitialize(true);
}

// --- The table layout builder

TEST(TableBuilder, CellSettingsBelongToTheElementAddedLast) {
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CSized> a(new CSized(10, 10)), b(new CSized(10, 10));
  // The Width after Add(a) still applies to a and not to b, so a ends up with 10 and the earlier
  // 30 does not survive anywhere.
  spPane->Layout().Width(30)->Add(a)->Width(10)->Add(b)->EndLayout();
  EXPECT_EQ(a->GetStyleProp(EnTavUIStyleId::CellWidthLengthValue)->GetInt(), 10);
  // Only the leak of the 30 is ruled out: b may have no width at all or some other default.
  EXPECT_TRUE(b->GetStyleProp(EnTavUIStyleId::CellWidthLengthValue)->IsUndefined() ||
              b->GetStyleProp(EnTavUIStyleId::CellWidthLengthValue)->GetInt() != 30);
  EXPECT_EQ(spPane->GetCount(), 2);
}

TEST(TableBuilder, InsertBeforeAndAddToTail) {
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CSized> x(new CSized(1, 1)), a(new CSized(1, 1)), b(new CSized(1, 1)),
      c(new CSized(1, 1));
  CTavUITableLayoutBuilder& builder = spPane->Layout();
  // InsertBefore stays in force for the additions that follow, until AddToTail ends it. The order
  // grows from x to a, x, then a, b, x, and last a, b, x, c.
  builder.Add(x)->InsertBefore(x)->Add(a)->Add(b)->AddToTail()->Add(c)->EndLayout();
  ASSERT_EQ(spPane->GetCount(), 4);
  EXPECT_EQ(spPane->GetItem(0), a.operator->());
  EXPECT_EQ(spPane->GetItem(1), b.operator->());
  EXPECT_EQ(spPane->GetItem(2), x.operator->());
  EXPECT_EQ(spPane->GetItem(3), c.operator->());
}

// A skip is stored as a relative column one step further in the same direction: skipping 2 gives
// 3, since the next column is already one step away, and skipping -1 gives -2.
TEST(TableBuilder, Skips) {
  const struct {
    const char* label;
    int n;
    int nRelative;
  } cases[] = {{"two", 2, 3}, {"minus one", -1, -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
    CRefCountingPtr<CSized> a(new CSized(1, 1));
    spPane->Layout().SkipColumns(c.n)->Add(a)->EndLayout();
    // A skip replaces the other two ways of placing a cell, next in the row and same column, so
    // both flags must be off.
    EXPECT_FALSE(a->GetStyleProp(EnTavUIStyleId::CellNextInRow)->GetBool());
    EXPECT_FALSE(a->GetStyleProp(EnTavUIStyleId::CellSameCol)->GetBool());
    EXPECT_EQ(a->GetStyleProp(EnTavUIStyleId::CellRelativeColumns)->GetInt(), c.nRelative);
  }
  // A skip spent on InsertBefore reaches nobody.
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CSized> x(new CSized(1, 1)), a(new CSized(1, 1));
  spPane->Layout().Add(x)->SkipColumns(1)->InsertBefore(x)->Add(a)->EndLayout();
  // By the rule above a skip of 1 would show as 2 on the element that received it, so any other
  // value proves that a did not.
  EXPECT_NE(a->GetStyleProp(EnTavUIStyleId::CellRelativeColumns)->GetInt(), 2);
}

TEST(TableBuilder, GapsGoToTheOwnerAndAddedList) {
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CSized> a(new CSized(1, 1)), b(new CSized(1, 1));
  CTavUITableLayoutBuilder& builder = spPane->Layout();
  // RowGap concerns the pane as a whole, so it lands on the owner even though it is called in the
  // chain before any element.
  builder.RowGap(7)->Add(a)->Add(b);
  EXPECT_EQ(spPane->GetStyleProp(EnTavUIStyleId::RowGap)->GetInt(), 7);
  // The element added last is held back until the next one or the end of the layout. Pushing it
  // out by hand makes the list hold b as well as a.
  builder.AddPendingElement();
  TAV::CTavArray<CRefCountingPtr<ITavUIElement>> added;
  builder.GetAddedElements(added);
  EXPECT_EQ(added.GetCount(), 2);
  EXPECT_EQ(builder.EndLayout(), static_cast<ITavUIElement*>(spPane.operator->()));
  // EndLayout empties the builder's list, and the same array is handed in again, so a count of 0
  // also shows that its two old entries are gone.
  builder.GetAddedElements(added);
  EXPECT_EQ(added.GetCount(), 0);
}

// Calls three cell functions before any element was added. Each must report through an assertion
// and carry on, and the captured expressions must match in number and order.
TEST(TableBuilder, UsageErrors) {
  CAssertCapture capture;
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CTavUITableLayoutBuilder& builder = spPane->Layout();
  builder.ClosesWindow(2);
  builder.SetProperty(EnTavUIStyleId::Visible, CTavUIVariant(true));
  // Starts from a junk address that is never dereferenced, so the null found afterwards proves
  // that GetElementPtr wrote to it.
  ITavUIElement* p = reinterpret_cast<ITavUIElement*>(1);
  builder.GetElementPtr(&p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"m_pCurrentNativeElement!=NULL", "FALSE",
                                                       "m_pCurrentElement!=NULL"}));
}

// Drives the pane through its HTML host interface, which adds line by line. The second argument of
// AddInLine is the element to insert before, and null appends.
TEST(TableBuilder, HtmlHost) {
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  ITavUIHtmlHost* pHost = spPane->GetHtmlHost();
  ASSERT_NE(pHost, nullptr);
  CRefCountingPtr<CSized> x(new CSized(1, 1)), e(new CSized(1, 1));
  pHost->AddInLine(x, nullptr);
  pHost->AddLine(nullptr);
  pHost->AddInLine(e, x);
  pHost->AddLine(nullptr);
  ASSERT_EQ(spPane->GetCount(), 2);
  EXPECT_EQ(spPane->GetItem(0), e.operator->());
  pHost->RemoveHtmlElement(e);
  EXPECT_EQ(spPane->GetCount(), 1);
  // Setting a legend is what turns the pane into a group box.
  pHost->SetLegend(TAV::CStringT<char>(""));
  EXPECT_TRUE(spPane->m_bGroupBox);
  EXPECT_TRUE(spPane->m_strTitle.IsEmpty());
}

TEST(BoxBuilder, SettingsWaitForTheNextElementAndEndLayoutTwice) {
  CRefCountingPtr<CTavUIBoxPane> spPane(new CTavUIBoxPane);
  CRefCountingPtr<CSized> x(new CSized(10, 10)), y(new CSized(10, 10));
  CTavUIBoxLayoutBuilder& builder = spPane->Layout();
  // Here the setting comes before any element and is kept for x, the next one added.
  builder.Padding(5)->Add(x)->Add(y);
  EXPECT_EQ(builder.EndLayout(), static_cast<ITavUIElement*>(spPane.operator->()));
  // A second EndLayout must return the owner again and add nothing, so the count stays 2 although
  // y was still pending at the first call.
  EXPECT_EQ(builder.EndLayout(), static_cast<ITavUIElement*>(spPane.operator->()));
  ASSERT_EQ(spPane->GetCount(), 2);
  EXPECT_EQ(x->GetStyleProp(EnTavUIStyleId::CellPaddingTop)->GetInt(), 5);
  builder.SetProperty(123, CTavUIVariant(1));  // ignored
}

TEST(BoxBuilder, PendingElementShownWhenInitialised) {
  auto pWindow = MakeWindow(200, 100);
  CRefCountingPtr<CTavUIBoxPane> spPane(new CTavUIBoxPane);
  CRefCountingPtr<CSized> x(new CSized(30, 20)), y(new CSized(40, 20));
  // There is no EndLayout here on purpose: y is still pending, and Initialize has to bring it in,
  // or the count would be 1 and y would have no view.
  spPane->Layout().Vertical()->Add(x)->Add(y);
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  EXPECT_EQ(spPane->GetCount(), 2);
  spPane->UpdateLayout(TavRect(0, 0, 200, 100), true);
  EXPECT_LT(Geometry(x).top(), Geometry(y).top());
  spPane->Uninitialize(true);
}

}  // namespace
