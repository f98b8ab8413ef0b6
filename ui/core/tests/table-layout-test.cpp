// Table layout: automatic placement, the length computation (fixed,
// percent, flexible, by content, spans, gaps, hold place, mirror),
// splitters and pins, and the HTML dump of the grid.
#include "ui/core/tav-ui-table-layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport/assert-capture.h"
#include "ui/core/tav-ui-dump.h"
#include "ui/core/tests/test-elements.h"

namespace {

using zemo::test::CTestElement;

// One child: its measured sizes and the cell properties set on it.
// Flexible on both axes: the cell takes the whole rectangle.
const std::vector<std::pair<int, CTavUIVariant>> kFlexibleCell = {
    {CellWidthLengthMode, CTavUIVariant(int(enTavUILengthFlexible))},
    {CellHeightLengthMode, CTavUIVariant(int(enTavUILengthFlexible))}};

// The tests fill this with brace lists, so the order of the members matters: minimum width and
// height, preferred width and height, then properties. {} is a child without any size whose cell
// keeps its defaults.
struct ChildSetup {
  int nMinW = 0, nMinH = 0;
  int nPrefW = -1, nPrefH = -1;  // -1: no preferred size
  std::vector<std::pair<int, CTavUIVariant>> props;
};

class TableFixture {
 public:
  // The body of a destructor runs before the members are destroyed, so the children leave the
  // container while the layout still exists.
  ~TableFixture() { children.RemoveAll(); }

  // Properties are set before Initialize, and the child joins the container last. The returned
  // pointer lets a test hide the child or ask for its place later.
  CTestElement* Add(const ChildSetup& setup) {
    auto* p = new CTestElement;
    p->m_minMeasure = TavSize(setup.nMinW, setup.nMinH);
    // The width alone decides whether there is a preferred size, so a preferred height given with
    // a width of -1 is ignored.
    if (setup.nPrefW >= 0) {
      p->m_bHasPreferred = true;
      p->m_preferredMeasure = TavSize(setup.nPrefW, setup.nPrefH);
    }
    for (const auto& prop : setup.props) p->SetProperty(prop.first, prop.second);
    p->Initialize();
    children.AddElement(p);
    // The grid keeps an entry per child and does not notice a new one by itself. Without Reset the
    // added child would have no entry, the case that ChildWithoutEntryIsLeftOut sets up on
    // purpose.
    layout.Reset();
    return p;
  }
  std::vector<int> Widths() {
    std::vector<int> r;
    for (int i = 0; i < layout.GetColumnsCount(); ++i) r.push_back(layout.GetColumnWidth(i));
    return r;
  }
  std::vector<int> Heights() {
    std::vector<int> r;
    for (int i = 0; i < layout.GetRowsCount(); ++i) r.push_back(layout.GetRowHeight(i));
    return r;
  }
  // The rectangle starts at 0,0, so the right and bottom edges of a cell can be read straight off
  // as sums of widths, heights and gaps.
  void Layout(int nWidth, int nHeight, bool bMirror = false) {
    layout.UpdateLayout(&children, TavRect(0, 0, nWidth, nHeight), true, bMirror);
  }
  // Gives "left,top-right,bottom" with far edges, not sizes: a child 20 wide that starts at 30
  // reads "30,0-50,10".
  static std::string Rect(ITavUIElement* p) {
    const TavRect rc = p->GetPosition();
    return std::to_string(rc.Left()) + "," + std::to_string(rc.Top()) + "-" +
           std::to_string(rc.Right()) + "," + std::to_string(rc.Bottom());
  }

  CTavUIContainer children;
  CTavUITableLayout layout;
};

CTavUIVariant V(int n) { return CTavUIVariant(n); }
CTavUIVariant B(bool b) { return CTavUIVariant(b); }

const std::pair<int, CTavUIVariant> kLastInRow{CellLastInRow, B(true)};
const std::pair<int, CTavUIVariant> kNotNextInRow{CellNextInRow, B(false)};

// P makes an integer property and F a Boolean one, so that a case can list its cell settings on
// one line.
std::pair<int, CTavUIVariant> P(int nId, int n) { return {nId, V(n)}; }
std::pair<int, CTavUIVariant> F(int nId, bool b) { return {nId, B(b)}; }

TEST(TableLayout, Placement) {
  // Negative columns count back from the grid's size: with 3 columns, -1 is 3 - 1 = 2, while -5
  // gives -2 and ends at 0. A child with CellResetPosition is itself placed as usual, at 1,0; the
  // one after it goes back to 0,0 and shares that cell with the first child. Skipped columns and
  // rows still count, so a child at 4,2 makes a grid of 5 by 3.
  struct Case {
    const char* pszLabel;
    std::vector<ChildSetup> children;
    std::vector<std::string> cells;  // "col,row spanCxR" per child
    int nColumns, nRows;
  } cases[] = {
      {"defaults form one row", {{}, {}, {}}, {"0,0 1x1", "1,0 1x1", "2,0 1x1"}, 3, 1},
      {"last in row starts the next row",
       {{}, {0, 0, -1, -1, {kLastInRow}}, {}, {}},
       {"0,0 1x1", "1,0 1x1", "0,1 1x1", "1,1 1x1"}, 2, 2},
      {"span 0 reaches the last column",
       {{}, {}, {0, 0, -1, -1, {kLastInRow}}, {0, 0, -1, -1, {P(CellColSpan, 0)}}},
       {"0,0 1x1", "1,0 1x1", "2,0 1x1", "0,1 3x1"}, 3, 2},
      {"span n covers n columns and moves the next child",
       {{0, 0, -1, -1, {P(CellColSpan, 2)}}, {}},
       {"0,0 2x1", "2,0 1x1"}, 3, 1},
      {"row span",
       {{0, 0, -1, -1, {P(CellRowSpan, 2)}}, {}},
       {"0,0 1x2", "1,0 1x1"}, 2, 2},
      {"from the right: column -1 lands in the last column, adds none",
       {{}, {}, {0, 0, -1, -1, {kLastInRow}},
        {0, 0, -1, -1, {kNotNextInRow, P(CellColumn, -1)}}},
       {"0,0 1x1", "1,0 1x1", "2,0 1x1", "2,1 1x1"}, 3, 2},
      {"same column, next row",
       {{}, {0, 0, -1, -1, {kNotNextInRow, F(CellSameCol, true), F(CellNextInColumn, true)}}},
       {"0,0 1x1", "0,1 1x1"}, 1, 2},
      {"relative columns",
       {{}, {0, 0, -1, -1, {kNotNextInRow, P(CellRelativeColumns, 2)}}},
       {"0,0 1x1", "2,0 1x1"}, 3, 1},
      {"absolute column and row",
       {{}, {0, 0, -1, -1, {kNotNextInRow, P(CellColumn, 4), F(CellSameRow, false),
                             P(CellRow, 2)}}},
       {"0,0 1x1", "4,2 1x1"}, 5, 3},
      {"reset position returns to the start",
       {{}, {0, 0, -1, -1, {F(CellResetPosition, true)}}, {}},
       {"0,0 1x1", "1,0 1x1", "0,0 1x1"}, 2, 1},
      {"from the right beyond the grid is placed at 0",
       {{}, {}, {0, 0, -1, -1, {kLastInRow}},
        {0, 0, -1, -1, {kNotNextInRow, P(CellColumn, -5)}}},
       {"0,0 1x1", "1,0 1x1", "2,0 1x1", "0,1 1x1"}, 3, 2},
      {"from the bottom beyond the grid is placed at 0",
       {{}, {0, 0, -1, -1, {F(CellSameRow, false), P(CellRow, -4)}}},
       {"0,0 1x1", "1,0 1x1"}, 2, 1},
  };
  for (const Case& c : cases) {
    TableFixture t;
    std::vector<CTestElement*> elements;
    for (const ChildSetup& s : c.children) elements.push_back(t.Add(s));
    // The grid is built by the layout, so the positions can be asked for only after it. The size
    // of 100 by 100 plays no part in the cell numbers.
    t.Layout(100, 100);
    std::vector<std::string> cells;
    for (CTestElement* p : elements) {
      int col, row, cs, rs;
      ASSERT_TRUE(t.layout.GetPosition(p, col, row, cs, rs)) << c.pszLabel;
      cells.push_back(std::to_string(col) + "," + std::to_string(row) + " " + std::to_string(cs) +
                      "x" + std::to_string(rs));
    }
    EXPECT_EQ(cells, c.cells) << c.pszLabel;
    EXPECT_EQ(t.layout.GetColumnsCount(), c.nColumns) << c.pszLabel;
    EXPECT_EQ(t.layout.GetRowsCount(), c.nRows) << c.pszLabel;
  }
}

// The height is 10 throughout, so these children differ in width alone. The preferred width serves
// as the column's share when the space is divided.
ChildSetup Flexible(int nMin, int nPref) {
  return {nMin, 10, nPref, 10, {P(CellWidthLengthMode, enTavUILengthFlexible)}};
}
// The minimum width is 0, so nothing but the length set on the cell decides how wide the column
// gets.
ChildSetup Fixed(int nPixels) {
  return {0, 10, -1, -1, {P(CellWidthLengthMode, enTavUILengthPixels), P(CellWidthLengthValue, nPixels)}};
}
ChildSetup Percent(int n) {
  return {0, 10, -1, -1, {P(CellWidthLengthMode, enTavUILengthPercents), P(CellWidthLengthValue, n)}};
}

TEST(TableLayout, ColumnWidths) {
  // In a width of 101 two equal shares are 50.5: the first is rounded to 51 and the last column
  // gets the 50 left. Below the minimums each share is rounded by itself: 10 and 30 in 30 give 7.5
  // and 22.5, thus 8 and 23, which add up to 31. Percentages refer to the whole available width,
  // not to what fixed columns leave: with 40 fixed, 50% of 200 is still 100, and 60 remain for the
  // flexible column.
  struct Case {
    const char* pszLabel;
    std::vector<ChildSetup> children;
    int nGap;
    int nWidth;
    std::vector<int> widths;
  } cases[] = {
      {"two flexible in 101: the last takes the remainder", {Flexible(10, 50), Flexible(10, 50)}, 0,
       101, {51, 50}},
      {"two flexible in 100", {Flexible(10, 50), Flexible(10, 50)}, 0, 100, {50, 50}},
      {"below the minimums: shares rounded to the nearest pixel",
       {Flexible(10, 10), Flexible(30, 30)}, 0, 30, {8, 23}},
      {"a fixed column too wide leaves nothing to the flexible one", {Fixed(100), Flexible(0, 0)},
       0, 50, {100, 0}},
      {"percents of the available width", {Percent(30), Percent(70)}, 0, 200, {60, 140}},
      {"gaps come off the available width", {Flexible(0, 0), Flexible(0, 0)}, 10, 110, {50, 50}},
      {"fixed, percent and flexible mixed", {Fixed(40), Percent(50), Flexible(0, 0)}, 0, 200,
       {40, 100, 60}},
      {"by content takes the preferred size", {{5, 10, 70, 10, {}}, Flexible(0, 0)}, 0, 200,
       {70, 130}},
  };
  for (const Case& c : cases) {
    TableFixture t;
    // Only the spaces between columns count: two columns with a gap of 10 in 110 have 100 to
    // share.
    t.layout.m_nColumnGap = c.nGap;
    for (const ChildSetup& s : c.children) t.Add(s);
    t.Layout(c.nWidth, 10);
    EXPECT_EQ(t.Widths(), c.widths) << c.pszLabel;
  }
}

TEST(TableLayout, SpanningChildFillsWhatTheColumnsLack) {
  // Two columns, gap 10; a child spanning both wants 150, the first
  // column's own child wants 40: 40 and 100 whatever the order.
  for (bool bSpanFirst : {true, false}) {
    TableFixture t;
    t.layout.m_nColumnGap = 10;
    if (bSpanFirst) {
      // kLastInRow moves the other child to the second row, where it starts at column 0 again.
      // Both orders thus describe the same columns with the rows swapped.
      t.Add({150, 10, 150, 10, {P(CellColSpan, 2), kLastInRow}});
      t.Add({40, 10, 40, 10, {}});
    } else {
      t.Add({40, 10, 40, 10, {kLastInRow}});
      t.Add({150, 10, 150, 10, {P(CellColSpan, 2)}});
    }
    TavSize pref;
    ASSERT_TRUE(t.layout.GetPreferredSize(&t.children, pref));
    // The gap inside the span counts toward the child's width: 150 - 10 leaves 140 for the
    // columns, the first has 40 from its own child, and the second makes up the missing 100.
    EXPECT_EQ(pref.Width(), 150) << "span first " << bSpanFirst;
    t.Layout(150, 20);
    EXPECT_EQ(t.Widths(), (std::vector<int>{40, 100})) << "span first " << bSpanFirst;
  }
}

TEST(TableLayout, SizesEmptyAndMinimum) {
  TableFixture empty;
  // Starting from a size other than zero shows that the call writes the result for an empty table
  // instead of leaving the argument as it was.
  TavSize pref(5, 5);
  EXPECT_TRUE(empty.layout.GetPreferredSize(&empty.children, pref));
  EXPECT_EQ(pref, TavSize(0, 0));
  EXPECT_EQ(empty.layout.GetMinSize(&empty.children), TavSize(0, 0));

  TableFixture t;
  t.layout.m_nColumnGap = 4;
  t.layout.m_nRowGap = 2;
  t.Add({10, 20, 30, 25, {}});
  t.Add({5, 8, 6, 9, {P(CellPaddingLeft, 3), kLastInRow}});
  t.Add({7, 7, 7, 7, {}});
  // Padding adds to the child's width: 5 + 3 = 8 for the second column here, and 6 + 3 = 9 in the
  // preferred size. A row is as high as its tallest child, 20 against 8. The third child, 7 wide,
  // does not widen the first column of 10.
  EXPECT_EQ(t.layout.GetMinSize(&t.children), TavSize(10 + 4 + 8, 20 + 2 + 7));
  EXPECT_TRUE(t.layout.GetPreferredSize(&t.children, pref));
  EXPECT_EQ(pref, TavSize(30 + 4 + 9, 25 + 2 + 7));
  // This is exactly the preferred size, 30 + 4 + 9 by 25 + 2 + 7, so there is no surplus or
  // shortage to spread and the rows keep their preferred heights.
  t.Layout(43, 34);
  EXPECT_EQ(t.Heights(), (std::vector<int>{25, 7}));

  // The size the adjusting computation yields stands: no adjustment.
  TavSize size(200, 100);
  ASSERT_TRUE(t.layout.AdjustSize(&t.children, size));
  TavSize again = size;
  EXPECT_FALSE(t.layout.AdjustSize(&t.children, again));
  EXPECT_EQ(again, size);
}

TEST(TableLayout, HiddenChildrenAndHoldPlace) {
  for (bool bHoldPlace : {false, true}) {
    TableFixture t;
    t.layout.m_nColumnGap = 10;
    t.Add({20, 10, 20, 10, {}});
    CTestElement* pHidden = t.Add({30, 10, 30, 10, {F(HoldPlace, bHoldPlace)}});
    pHidden->SetVisible(false);
    CTestElement* pLast = t.Add({20, 10, 20, 10, {}});
    TavSize pref;
    t.layout.GetPreferredSize(&t.children, pref);
    // A hidden child that does not hold its place takes its gap away as well: the width is 50, not
    // 60. With HoldPlace it counts in full, which gives 90.
    EXPECT_EQ(pref.Width(), bHoldPlace ? 20 + 10 + 30 + 10 + 20 : 20 + 10 + 20) << bHoldPlace;
    t.Layout(pref.Width(), 10);
    EXPECT_EQ(TableFixture::Rect(pLast), bHoldPlace ? "70,0-90,10" : "30,0-50,10") << bHoldPlace;
    if (bHoldPlace) {
      // A child that holds its place is still given its rectangle while hidden, between the two
      // visible ones.
      EXPECT_EQ(TableFixture::Rect(pHidden), "30,0-60,10");
    }
  }
}

TEST(TableLayout, AlignmentAndMirror) {
  // The cell is 100 by 50 here. Paddings of 10 and 20 leave 10 to 80, and mirroring turns that
  // into 100 - 80 = 20 to 100 - 10 = 90. A centred child of 10 by 10 starts at (100 - 10) / 2 = 45
  // and (50 - 10) / 2 = 20. The right-aligned child ends at 100 in spite of its right padding of
  // 5, because with a single column it is aligned to the whole rectangle.
  struct Case {
    const char* pszLabel;
    ChildSetup child;
    bool bMirror;
    std::string rect;
  } cases[] = {
      {"fill", {10, 10, 10, 10, {}}, false, "0,0-100,50"},
      {"paddings", {10, 10, 10, 10, {P(CellPaddingLeft, 10), P(CellPaddingRight, 20)}}, false,
       "10,0-80,50"},
      {"mirrored paddings", {10, 10, 10, 10, {P(CellPaddingLeft, 10), P(CellPaddingRight, 20)}},
       true, "20,0-90,50"},
      {"centred", {10, 10, 10, 10, {F(CellHorizontalFill, false), F(CellVerticalFill, false)}},
       false, "45,20-55,30"},
      {"single column: right aligned to the whole rectangle",
       {10, 10, 10, 10,
        {F(CellHorizontalFill, false), P(CellHorizontalAlign, enTavUIHorizRight),
         P(CellPaddingRight, 5)}},
       false, "90,0-100,50"},

      {"top left",
       {10, 10, 10, 10,
        {F(CellHorizontalFill, false), F(CellVerticalFill, false),
         P(CellHorizontalAlign, enTavUIHorizLeft), P(CellVerticalAlign, enTavUIVertTop)}},
       false, "0,0-10,10"},
  };
  for (const Case& c : cases) {
    TableFixture t;
    ChildSetup setup = c.child;
    // Without these modes the cell would be sized by its content, and the filling and centring
    // cases would have no spare room to show.
    setup.props.insert(setup.props.end(), kFlexibleCell.begin(), kFlexibleCell.end());
    CTestElement* p = t.Add(setup);
    t.Layout(100, 50, c.bMirror);
    EXPECT_EQ(TableFixture::Rect(p), c.rect) << c.pszLabel;
  }

  // A single column and row narrower than the table (sized by their
  // content): aligned right and bottom to the whole rectangle, the element
  // keeps its size (it ended at the column's and row's far edges).
  {
    TableFixture t;
    CTestElement* p = t.Add({30, 10, 30, 10,
                             {F(CellHorizontalFill, false), F(CellVerticalFill, false),
                              P(CellHorizontalAlign, enTavUIHorizRight),
                              P(CellVerticalAlign, enTavUIVertBottom)}});
    t.Layout(100, 50);
    // The child keeps its 30 by 10 and is moved to the far corner: 100 - 30 = 70 and 50 - 10 = 40.
    EXPECT_EQ(TableFixture::Rect(p), "70,40-100,50");
  }

  // Mirror: a cell from 10 to 40 in 0..100 goes to 60..90.
  TableFixture t;
  t.Add(Fixed(10));
  CTestElement* p = t.Add(Fixed(30));
  t.Add(Flexible(0, 0));
  t.Layout(100, 10, true);
  EXPECT_EQ(TableFixture::Rect(p), "60,0-90,10");
}

// Three columns [100][splitter 4][200], the splitter in the middle.
struct SplitterTable : TableFixture {
  // The given properties are added after the basic ones of the splitter, and each test names only
  // what differs from the defaults. The width of 304 is the sum of 100, 4 and 200, so all columns
  // start at their set widths.
  explicit SplitterTable(std::vector<std::pair<int, CTavUIVariant>> splitterProps) {
    Add(Fixed(100));
    ChildSetup s = Fixed(4);
    s.props.push_back(F(IsColumnSplitter, true));
    for (auto& prop : splitterProps) s.props.push_back(prop);
    pSplitter = Add(s);
    Add(Fixed(200));
    // Drag reads the splitter's rectangle, so a layout must have run before the first drag.
    Layout(304, 10);
  }
  void Drag(int dx) {
    const TavRect rc = pSplitter->GetPosition();
    CTavUIEvent e;
    // The event's position is relative to the splitter, and the move is measured from its centre:
    // with a width of 4, a drag of 10 to the right is sent as 2 + 10 = 12.
    e.m_nX = rc.Width() / 2 + dx;
    e.m_nY = rc.Height() / 2;
    layout.OnSplitterNotify(pSplitter, &e);
    // The notification only changes the widths to be used; the layout puts them into effect.
    Layout(304, 10);
  }
  CTestElement* pSplitter;
};

TEST(TableSplitter, Drags) {
  const auto both = F(SplitterControlsNextColRow, true);
  const auto noPrevLimit = F(LimitSplitterByMinSizeOfPrevColRow, false);
  const auto noNextLimit = F(LimitSplitterByMinSizeOfNextColRow, false);
  // When both sides are controlled, one column gains what the other loses and the sum stays 304.
  // By default only the previous column follows, so a drag of 10 gives 110 while the next column
  // keeps 200, and the columns add up to 314.
  struct Case {
    const char* pszLabel;
    std::vector<std::pair<int, CTavUIVariant>> props;
    int dx;
    std::vector<int> widths;
  } cases[] = {
      {"right 10, both sides", {both, noPrevLimit, noNextLimit}, 10, {110, 4, 190}},
      {"left 10, both sides", {both, noPrevLimit, noNextLimit}, -10, {90, 4, 210}},
      {"right 10, previous only", {}, 10, {110, 4, 200}},
      {"a drag of 0 changes nothing", {both}, 0, {100, 4, 200}},
  };
  for (const Case& c : cases) {
    SplitterTable t(c.props);
    t.Drag(c.dx);
    EXPECT_EQ(t.Widths(), c.widths) << c.pszLabel;
  }
}

TEST(TableSplitter, LimitByMinimum) {
  // The previous column's element needs 80 (70 + padding 10).
  TableFixture t;
  t.Add({70, 10, -1, -1,
         {P(CellWidthLengthMode, enTavUILengthPixels), P(CellWidthLengthValue, 100),
          P(CellPaddingLeft, 10)}});
  ChildSetup s = Fixed(4);
  s.props.push_back(F(IsColumnSplitter, true));
  s.props.push_back(F(SplitterControlsNextColRow, true));
  CTestElement* pSplitter = t.Add(s);
  t.Add(Fixed(200));
  t.Layout(304, 10);
  CTavUIEvent e;
  // The 2 is the centre of the splitter. Moving 30 to the left would leave the first column 70,
  // under its minimum of 80, so the move stops after 20 and the next column gains just those 20.
  e.m_nX = 2 - 30;
  e.m_nY = 5;
  t.layout.OnSplitterNotify(pSplitter, &e);
  t.Layout(304, 10);
  EXPECT_EQ(t.Widths(), (std::vector<int>{80, 4, 220}));
}

TEST(TableSplitter, SplitterInTheFirstColumnMovesOnlyItsNeighbour) {
  TableFixture t;
  ChildSetup s = Fixed(4);
  s.props.push_back(F(IsColumnSplitter, true));
  s.props.push_back(F(SplitterControlsNextColRow, true));
  s.props.push_back(F(LimitSplitterByMinSizeOfNextColRow, false));
  CTestElement* pSplitter = t.Add(s);
  t.Add(Fixed(100));
  t.Layout(104, 10);
  // Nothing lies before the splitter, so there is no previous column to resize. The two opposite
  // drags must cancel out: the splitter's own column stays at 4 and its neighbour ends at 100
  // again.
  for (int dx : {10, -10}) {
    CTavUIEvent e;
    e.m_nX = 2 + dx;
    e.m_nY = 5;
    t.layout.OnSplitterNotify(pSplitter, &e);
    t.Layout(104, 10);
  }
  EXPECT_EQ(t.Widths(), (std::vector<int>{4, 100}));
}

TEST(TableSplitter, ArrowKeysAccelerate) {
  SplitterTable t({F(SplitterControlsNextColRow, true), F(LimitSplitterByMinSizeOfPrevColRow, false),
                   F(LimitSplitterByMinSizeOfNextColRow, false)});
  // The handler gets its events directly from the test, without a window. The limits by minimum
  // size are switched off above so that they cannot shorten a step.
  CRefCountingPtr<CTavUITableLayout::CSplitterHandler> spKeys(
      new CTavUITableLayout::CSplitterHandler(&t.layout, t.pSplitter));
  auto press = [&](int nKey, bool bDown) {
    CTavUIEvent e(ITavUIElement::enEvent_Keyboard, false, 0, 0, bDown);
    e.m_nKeyCode = nKey;
    const bool bHandled = spKeys->Invoke(&e);
    // The column widths change only with a layout, so the step of each key can be read after this
    // and not before.
    t.Layout(304, 10);
    return bHandled;
  };
  std::vector<int> moves;
  for (int i = 0; i < 21; ++i) {
    const int nBefore = t.layout.GetColumnWidth(0);
    EXPECT_TRUE(press(39, true));
    moves.push_back(t.layout.GetColumnWidth(0) - nBefore);
  }
  // The first press moves 1 at once, the next nine do nothing, the following ten move 1 each, and
  // the twenty-first moves 2. This fits a count of presses divided by ten: 10 / 10 = 1 at the
  // eleventh and 20 / 10 = 2 at the twenty-first.
  EXPECT_EQ(moves, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}));
  const int nBefore = t.layout.GetColumnWidth(0);
  EXPECT_TRUE(press(37, false));  // a release resets the counter and moves 1
  EXPECT_EQ(t.layout.GetColumnWidth(0) - nBefore, -1);
  EXPECT_TRUE(press(38, true));   // up arrow on a column splitter: handled, no move
  EXPECT_EQ(t.layout.GetColumnWidth(0), nBefore - 1);
}

TEST(TableSplitter, MouseDragWhileTheButtonIsDown) {
  SplitterTable t({F(SplitterControlsNextColRow, true)});
  CRefCountingPtr<CTavUITableLayout::CSplitterHandler> spMouse(
      new CTavUITableLayout::CSplitterHandler(&t.layout, t.pSplitter));
  CTavUIEvent down(ITavUIElement::enEvent_Mouse, false, ITavUIElement::enMouse_Button,
                   ITavUIElement::enButton_Left, true);
  // The press is reported as not handled, yet it leaves its mark in the event's flag. The return
  // value alone does not tell whether a drag can begin.
  EXPECT_FALSE(spMouse->Invoke(&down));
  EXPECT_TRUE(down.m_bHandlerFlag);  // the native splitter captures the mouse
  CTavUIEvent move(ITavUIElement::enEvent_Mouse, false, ITavUIElement::enMouse_Moved, 0, false);
  move.m_nX = 2 + 6;
  move.m_nY = 5;
  EXPECT_FALSE(spMouse->Invoke(&move));  // no capture: nothing moves
  t.Layout(304, 10);
  EXPECT_EQ(t.Widths(), (std::vector<int>{100, 4, 200}));
  // The test sets the flag by hand to stand for a captured mouse. The same move, 6 past the centre
  // at 2, now widens the first column to 106 and narrows the last to 194.
  move.m_bHandlerFlag = true;
  spMouse->Invoke(&move);
  t.Layout(304, 10);
  EXPECT_EQ(t.Widths(), (std::vector<int>{106, 4, 194}));
}

TEST(TableSplitter, NeitherColumnNorRowSplitterIsASoftAssertion) {
  zemo::test::CAssertCapture capture;
  TableFixture t;
  // An ordinary cell, with neither splitter property set. The call must return false after the
  // assertion, and the capture lets the test go on to check both.
  CTestElement* p = t.Add(Fixed(10));
  t.Layout(10, 10);
  CTavUIEvent e;
  EXPECT_FALSE(t.layout.OnSplitterNotify(p, &e));
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
}

TEST(TablePins, ProportionalPinScales) {
  struct Case {
    int nWidth;
    int nExpected;
  } cases[] = {{600, 150}, {133, 33}, {400, 100}};
  for (const Case& c : cases) {
    TableFixture t;
    t.Add(Flexible(0, 0));
    t.Add(Flexible(0, 0));
    t.Layout(400, 10);
    // A proportional pin keeps the ratio of the width to the total passed with it, here 100 of
    // 400, a quarter. A total of 600 gives 150, and 133 gives 33.25, cut to 33. The flexible
    // column takes whatever is left.
    t.layout.SetColumnWidth(0, 100, true, 400);
    t.Layout(c.nWidth, 10);
    EXPECT_EQ(t.layout.GetColumnWidth(0), c.nExpected) << c.nWidth;
    EXPECT_EQ(t.layout.GetColumnWidth(1), c.nWidth - c.nExpected) << c.nWidth;
  }
}

TEST(TablePins, PinCurrentAndReset) {
  TableFixture t;
  t.Add(Flexible(0, 0));
  t.Add(Flexible(0, 0));
  t.Layout(200, 10);
  // Both columns are 100 wide in a total of 200, and the pin holds the first one there. When the
  // total grows to 300 the second column gets the whole increase.
  t.layout.PinCurrentColumnWidth(0, false);
  t.Layout(300, 10);
  EXPECT_EQ(t.Widths(), (std::vector<int>{100, 200}));
  t.layout.PinNextColumnWidth(1, true, false);  // taken from the next final layout
  // This layout only supplies the width for the pending pin, 200 for column 1. It takes a second
  // layout with another total to show that the width is held.
  t.Layout(300, 10);
  t.Layout(500, 10);
  EXPECT_EQ(t.Widths(), (std::vector<int>{100, 200}));  // both pinned: the rest stays empty
  t.layout.ResetPinnedColRows();
  // Resetting the pins also clears the computed widths, so the column reads 0 until the next
  // layout.
  EXPECT_EQ(t.layout.GetColumnWidth(0), 0);
  t.layout.PinCurrentColumnWidth(-1, false);  // ignored
  t.layout.Reset();
  t.Layout(500, 10);
  // With no pin left the two columns share 500 equally again.
  EXPECT_EQ(t.Widths(), (std::vector<int>{250, 250}));
}

// A fixed text for each child keeps the expected dump down to what the table itself writes,
// whatever the elements would say about themselves.
class CDumpElement : public CTestElement {
 public:
  TAV::CStringT<char16_t> ToString() const override { return u"[child]"; }
};

TEST(TableDump, ExactText) {
  TableFixture t;
  EXPECT_EQ(t.layout.ToString(&t.children).GetLength(), 0);  // never built
  t.children.AddElement(new CDumpElement);
  auto* pSecond = new CDumpElement;
  pSecond->SetProperty(CellColSpan, V(2));
  pSecond->SetProperty(CellRowSpan, V(3));
  pSecond->SetProperty(CellWidthLengthMode, V(enTavUILengthPercents));
  pSecond->SetProperty(CellWidthLengthValue, V(50));
  t.children.AddElement(pSecond);
  t.layout.Reset();
  // Building the grid is enough for the dump; no rectangle has been given to the table yet. The
  // expected text therefore holds cell positions and length settings but no pixel sizes.
  t.layout.UpdateGrid(&t.children);
  // The first child has no rows for its spans, since both are 1. The row span of 3 gives the grid
  // three rows, and the last two appear as empty ones because no cell starts there.
  const std::u16string sExpected =
      u"<table width=100% BGCOLOR='DarkTurquoise'BORDER=1 BORDERCOLOR='Black'>"
      u"<tr>"
      u"<td VALIGN=top >"
      u"<table width=100%BORDER=0><tr><td>column='0'</td></tr><tr><td>row='0'</td></tr></table>"
      u"<table width=100% BGCOLOR='Cyan'BORDER=0><tr><td>width='By Content'</td></tr>"
      u"<tr><td>height='By Content'</td></tr><tr><td>same row</td></tr>"
      u"<tr><td>[child]</td></tr></table></td>"
      u"<td VALIGN=top  ROWSPAN=3 COLSPAN=2>"
      u"<table width=100%BORDER=0><tr><td>column='1'</td></tr><tr><td>row='0'</td></tr>"
      u"<tr><td>column span='2'</td></tr><tr><td>row span='3'</td></tr></table>"
      u"<table width=100% BGCOLOR='Cyan'BORDER=0><tr><td>width='50%'</td></tr>"
      u"<tr><td>height='By Content'</td></tr><tr><td>same row</td></tr>"
      u"<tr><td>[child]</td></tr></table></td>"
      u"</tr><tr></tr><tr></tr></table>";
  EXPECT_EQ(std::u16string(t.layout.ToString(&t.children)), sExpected);
  // Reset drops the grid, and the dump is empty again although the children are still in the
  // container.
  t.layout.Reset();
  EXPECT_EQ(t.layout.ToString(&t.children).GetLength(), 0);
}

TEST(TableDump, ChildWithoutEntryIsLeftOut) {
  zemo::test::CAssertCapture capture;
  TableFixture t;
  t.children.AddElement(new CDumpElement);
  t.layout.Reset();
  t.layout.UpdateGrid(&t.children);
  const TAV::CStringT<char16_t> sBefore = t.layout.ToString(&t.children);
  t.children.AddElement(new CDumpElement);  // no Reset: no entry
  EXPECT_EQ(std::u16string(t.layout.ToString(&t.children)), std::u16string(sBefore));
  EXPECT_EQ(capture.Exprs(),
            std::vector<std::string>{"m_elements_info.Lookup(pContainer->GetItem(i), info)"});
  // The missing entry is recorded at level 0, and the dump goes on with the children it knows. The
  // result equals the text taken before the second child was added.
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

TEST(Dump, ValuesAreEscapedAndTheLegendIsExact) {
  TAV::CStringT<char16_t> s;
  // The value already contains an escaped ampersand, and its & is escaped once more. Shown as
  // HTML, the row then reads exactly as the value was given.
  TavUIDumpValueRow(s, u"tag", u"<b onclick='x'>\"a\"&amp;</b>");
  EXPECT_EQ(std::u16string(s),
            u"<tr><td>tag='&lt;b onclick=&#39;x&#39;&gt;&quot;a&quot;&amp;amp;&lt;/b&gt;'</td></tr>");
  // The colours are the ones the dumps themselves use: LightCyan for an element, DarkTurquoise for
  // the table and Cyan for a cell. A change of one of them has to be made in both places.
  EXPECT_EQ(std::u16string(TavUIToStringLegend()),
            u"<table width=100%BORDER=1 BORDERCOLOR='Black'><tr><td>Legend:</td></tr>"
            u"<tr><td><hr></td></tr>"
            u"<tr><td><table width=100% BGCOLOR='LightCyan'BORDER=0><tr><td>CTavUIElementBase</td></tr></table></td></tr>"
            u"<tr><td><table width=100% BGCOLOR='PaleTurquoise'BORDER=0><tr><td>CTavUIPane</td></tr></table></td></tr>"
            u"<tr><td><table width=100% BGCOLOR='DarkCyan'BORDER=0><tr><td>CTavUIGenericWindowElement</td></tr></table></td></tr>"
            u"<tr><td><table width=100% BGCOLOR='DarkTurquoise'BORDER=0><tr><td>CTavUITableLayout</td></tr></table></td></tr>"
            u"<tr><td><table width=100% BGCOLOR='Cyan'BORDER=0><tr><td>CTavUITableLayout_Cell</td></tr></table></td></tr>"
            u"<tr><td><hr></td></tr></table>");
}

TEST(TableParams, DefaultsAndLengths) {
  CTestElement e;
  CTavUITableParams p;
  // The element has no properties set, so what is read here are the defaults that the other tests
  // rely on: the next child goes to the right in the same row, it fills its cell, and a splitter
  // moves only the previous column.
  p.FromElement(&e);
  EXPECT_TRUE(p.m_width.IsByContent());
  EXPECT_TRUE(p.m_height.IsByContent());
  EXPECT_TRUE(p.m_bCellHorizontalFill && p.m_bCellVerticalFill);
  EXPECT_TRUE(p.m_bCellNextInRow && p.m_bCellSameRow);
  EXPECT_EQ(p.m_nCellColSpan, 1);
  EXPECT_TRUE(p.m_bSplitterControlsPrevColRow && !p.m_bSplitterControlsNextColRow);
  EXPECT_TRUE(p.m_bLimitSplitterByParentSize);
  EXPECT_FALSE(p.m_bHoldPlace);

  // Percentages are cut, not rounded: 50% of 201 is 100.5 and gives 100. They are not capped
  // either, so 150% of 100 is 150. A flexible length returns its plain value, and a length by
  // content gives 0 because its size comes from the child.
  struct Case {
    CTavUILength length;
    int nAvailable;
    int nPixels;
    const char16_t* pszText;
  } cases[] = {
      {CTavUILength(enTavUILengthPercents, 50), 201, 100, u"50%"},
      {CTavUILength(enTavUILengthPercents, 150), 100, 150, u"150%"},
      {CTavUILength(enTavUILengthPixels, 7), 100, 7, u"7 Pixels"},
      {CTavUILength(enTavUILengthFlexible, 3), 100, 3, u"Flexible"},
      {CTavUILength(), 100, 0, u"By Content"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.length.GetPixels(c.nAvailable), c.nPixels) << c.nAvailable;
    EXPECT_EQ(std::u16string(c.length.ToString()), c.pszText);
  }

  // Scaled values: pixels scale, percentages do not (factor 384 = 1.5).
  e.SetProperty(ScaleFactor, V(384));
  e.SetProperty(CellWidthLengthMode, V(enTavUILengthPixels));
  e.SetProperty(CellWidthLengthValue, V(100));
  e.SetProperty(CellHeightLengthMode, V(enTavUILengthPercents));
  e.SetProperty(CellHeightLengthValue, V(100));
  e.SetProperty(CellPaddingLeft, V(10));
  p.FromElement(&e);
  // Scaling happens while the properties are read: 100 pixels become 150 and the padding of 10
  // becomes 15. A percentage refers to a size that is already scaled, so scaling it too would
  // count the factor twice.
  EXPECT_EQ(p.m_width.m_nValue, 150);
  EXPECT_EQ(p.m_height.m_nValue, 100);
  EXPECT_EQ(p.m_nCellPaddingLeft, 15);
}

}  // namespace

namespace {

// bLaidOut says whether the element has a position worth showing. The expected texts contain the
// rows for X, Y, width and height only where it is true.
std::u16string ElementDump(CTestElement& e, bool bLaidOut) {
  return std::u16string(TavUIDumpElementBase(e, e.GetOwnStyle(), bLaidOut, nullptr));
}

const char16_t kOpen[] = u"<table width=100% BGCOLOR='LightCyan'BORDER=0><tr><td>class='CTavUIElementBase'</td></tr>";
// These three rows are written even when their values are empty, unlike those for the tag, ID,
// click listeners and tooltip, which a new element does not show.
const char16_t kStyles[] =
    u"<tr><td>Style Selector=''</td></tr><tr><td>Style=''</td></tr>"
    u"<tr><td>Effective Style=''</td></tr>";

bool NoHandler() { return false; }

TEST(ElementDump, ExactTextOfNewAndDescribedElements) {
  CTestElement fresh;
  EXPECT_EQ(ElementDump(fresh, false), std::u16string(kOpen) + kStyles + u"</table>");
  // The element describes itself with the same table.
  EXPECT_EQ(std::u16string(fresh.ToString()), std::u16string(kOpen) + kStyles + u"</table>");

  CTestElement e;
  e.SetTag(u"a'<b>&\"");
  e.SetID(7);
  struct CNoop {
    bool Handle() { return NoHandler(); }
  } noop;
  // The same object and method are added three times, and each counts as a listener of its own:
  // the dump says 3. The handler is not called here.
  for (int i = 0; i < 3; ++i)
    e.m_OnClick.AddListener(new CTavSimpleEventHandlerT<CNoop>(&noop, &CNoop::Handle));
  // The rectangle is given by its edges, while the dump shows sizes: 31 - 1 = 30 and 42 - 2 = 40.
  e.UpdateLayout(TavRect(1, 2, 31, 42), true);
  e.SetTooltip(CTavUIElementBase::CStringOrID(TAV::CStringT<char16_t>(u"<i>tip</i>")));
  EXPECT_EQ(ElementDump(e, true),
            std::u16string(kOpen) +
                u"<tr><td>tag='a&#39;&lt;b&gt;&amp;&quot;'</td></tr><tr><td>ID='7'</td></tr>"
                u"<tr><td>X='1'</td></tr><tr><td>Y='2'</td></tr><tr><td>Width='30'</td></tr>"
                u"<tr><td>Height='40'</td></tr>" +
                kStyles +
                u"<tr><td>OnClick='3'</td></tr><tr><td>Tooltip='&lt;i&gt;tip&lt;/i&gt;'</td></tr>"
                u"</table>");
  // The listeners point to noop, which is declared after e and so is destroyed before it. Removing
  // them here keeps e from holding listeners for an object that is gone.
  e.m_OnClick.RemoveAll();

  // Initialised without a preferred size: the minimum rows only.
  CTestElement sized;
  sized.m_minMeasure = TavSize(5, 6);
  sized.SetProperty(NoPreferredWidth, CTavUIVariant(true));
  sized.SetProperty(NoPreferredHeight, CTavUIVariant(true));
  sized.Initialize();
  const std::u16string s = ElementDump(sized, false);
  // The text is narrowed character by character only to print it when the check fails, which works
  // because the dump is plain ASCII here.
  EXPECT_NE(s.find(u"<tr><td>MIN Width='5'</td></tr><tr><td>MIN Height='6'</td></tr>"), std::u16string::npos) << std::string(s.begin(), s.end());
  EXPECT_EQ(s.find(u"PREF"), std::u16string::npos);
}

}  // namespace
