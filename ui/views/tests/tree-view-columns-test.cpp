// Tree view column tests: widths before and after the header is computed,
// the flexible last column, showing and hiding, reordering with the widths
// kept by their columns, resizing, and hit testing at row, cell, expander
// and header edges, with the drop positions of dragged columns and rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/assert-capture.h"
#include "ui/views/tav-tree-mvc-base.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/views/tests/views-test-support.h"

using zemo::test::AddItem;
using zemo::test::CAssertCapture;
using zemo::test::CHostView;
using zemo::test::NewStore;
using Iter = CTavUITreeMVCIter;

namespace {

// Columns of ids 1, 2, 3 with minimum widths 84, 79, 49 and header
// height 20: with the level step of 16, widths 100, 80 and 50.
class CColumnsView : public CHostView {
 public:
  explicit CColumnsView(int nColumns = 2, bool bFlexy = false) {
    zemo::test::TestApp();
    client = TavRect(0, 0, 300, 200);
    const int widths[] = {84, 79, 49};
    if (bFlexy) SetLastColumnFlexy();
    for (int i = 0; i < nColumns; i++) {
      CTavUITreeMVCColumn* pColumn = new CTavUITreeMVCColumn;
      pColumn->ID(i + 1)->ModelIndex(0);
      pColumn->GetHeaderRenderer()->SetProperty(static_cast<int>(EnTavUIStyleId::MinHeight),
                                                CTavUIVariant(20));
      AddColumn(pColumn);
      SetColumnWidth(static_cast<unsigned long>(i), widths[i]);
    }
  }
  std::vector<int> Widths() {
    std::vector<int> w;
    for (size_t i = 0; i < GetColumns().GetCount(); i++) w.push_back(GetColumnWidth(i));
    return w;
  }
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (size_t i = 0; i < GetColumns().GetCount(); i++) ids.push_back(GetColumns()[i]->GetID());
    return ids;
  }
};

void Fill(TAV::CTavArray<int>& a, const std::vector<int>& v) {
  for (int n : v) a.Add(n);
}

}  // namespace

TEST(TreeViewColumns, WidthsAndHeader) {
  CColumnsView view;
  EXPECT_EQ(view.Widths(), (std::vector<int>{-1, -1}));  // style widths only
  view.ComputeHeaderSize(false);
  EXPECT_EQ(view.Widths(), (std::vector<int>{100, 80}));
  EXPECT_EQ(view.GetHeaderSize().Width(), 180);
  EXPECT_EQ(view.GetHeaderSize().Height(), 22);
  view.SetColumnWidth(1, 60);  // now an effective width
  EXPECT_EQ(view.Widths(), (std::vector<int>{100, 60}));
  view.SetColumnVisible(1, false);
  EXPECT_EQ(view.Widths(), (std::vector<int>{100, 0}));
  view.SetColumnVisible(1, true);
  EXPECT_EQ(view.Widths(), (std::vector<int>{100, 80}));
  CAssertCapture capture;
  EXPECT_EQ(view.GetColumnWidth(7), 0);
  view.SetColumnWidth(7, 10);
  EXPECT_EQ(capture.Reports().size(), 2u);

  CColumnsView flat(1);
  flat.GetColumns()[0]->GetHeaderRenderer()->SetProperty(
      static_cast<int>(EnTavUIStyleId::MinHeight), CTavUIVariant(0));
  flat.ComputeHeaderSize(true);
  EXPECT_EQ(flat.GetHeaderSize().Height(), 0);  // no 2 added, no arrow height
}

TEST(TreeViewColumns, FlexibleLastColumn) {
  struct Case {
    int nClient;
    int nLast;
    int nHeader;
  };
  const Case cases[] = {{400, 220, 400}, {180, 0, 180}, {100, 0, 100}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nClient);
    CColumnsView view(3, true);
    view.ComputeHeaderSize(false);
    view.RecomputeFlexyColumns(c.nClient);
    EXPECT_EQ(view.GetColumnWidth(2), c.nLast);
    EXPECT_EQ(view.GetHeaderSize().Width(), c.nHeader);
  }
}

// Reordering moves columns with their widths; a bad order changes nothing.
TEST(TreeViewColumns, ReorderKeepsWidthsWithTheirColumns) {
  struct Case {
    std::vector<int> order;
    bool bById;
    std::vector<int> ids;
    std::vector<int> widths;
    size_t nAsserts;
  };
  const Case cases[] = {
      {{1, 0, 2}, false, {2, 1, 3}, {80, 100, 50}, 0},
      {{2, 0, 1}, false, {3, 1, 2}, {50, 100, 80}, 0},
      {{3, 1, 2}, true, {3, 1, 2}, {50, 100, 80}, 0},
      {{0, 0, 1}, false, {1, 2, 3}, {100, 80, 50}, 1},
      {{0, 1, 3}, false, {1, 2, 3}, {100, 80, 50}, 1},
      {{1}, false, {1, 2, 3}, {100, 80, 50}, 1},
      {{1, 9, 2}, true, {1, 2, 3}, {100, 80, 50}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.order));
    CColumnsView view(3);
    view.ComputeHeaderSize(false);
    CAssertCapture capture;
    TAV::CTavArray<int> order;
    Fill(order, c.order);
    if (c.bById) {
      view.ReorderColumnsByID(order);
    } else {
      view.ReorderColumns(order);
    }
    EXPECT_EQ(view.Ids(), c.ids);
    EXPECT_EQ(view.Widths(), c.widths);
    EXPECT_EQ(capture.Reports().size(), c.nAsserts);
  }
}

TEST(TreeViewColumns, ResizeColumn) {
  struct Case {
    bool bFlexy;
    int nColumn;
    int nDelta;
    bool bChanged;
    std::vector<int> widths;
    int nHeader;
  };
  // Minimum resize width 30 on every column; client 300 for the flexible
  // case (last column 300 - 180 = 120).
  const Case cases[] = {
      {false, 0, 20, true, {120, 80, 50}, 250},   {false, 1, -70, true, {100, 30, 50}, 180},
      {false, 1, -50, false, {100, 30, 50}, 180},  // from 30 already
      {true, 0, 50, true, {150, 80, 70}, 300},    {true, 0, 200, true, {300, 80, 0}, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nColumn) + " by " + std::to_string(c.nDelta));
    CColumnsView view(3, c.bFlexy);
    for (size_t i = 0; i < 3; i++) view.GetColumns()[i]->MinResizeWidth(30);
    view.ComputeHeaderSize(false);
    view.RecomputeFlexyColumns(300);
    if (!c.bChanged) view.ResizeColumn(c.nColumn, -1000);
    EXPECT_EQ(view.ResizeColumn(c.nColumn, c.nDelta), c.bChanged);
    EXPECT_EQ(view.Widths(), c.widths);
    if (!c.bFlexy) {
      EXPECT_EQ(view.GetHeaderSize().Width(), c.nHeader);
    }
  }
}

TEST(TreeViewColumns, HeaderHitTestEdges) {
  struct Case {
    int x;
    bool bHit;
    int nColumn;
    bool bBorder;
  };
  const Case cases[] = {
      {0, true, 0, false},     {89, true, 0, false},  {90, true, 0, true},
      {95, true, 0, true},     {99, true, 0, true},   {100, true, 0, true},
      {105, true, 0, true},    {109, true, 0, true},  {110, true, 1, false},
      {150, true, 1, false},   {169, true, 1, false}, {170, true, 1, true},
      {175, true, 1, true},    {179, true, 1, true},  {180, false, -1, false},
      {185, false, -1, false},
  };
  CColumnsView view;
  view.ComputeHeaderSize(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    int nColumn = 7;
    bool bBorder = true;
    EXPECT_EQ(view.HeaderHitTest(c.x, nColumn, bBorder), c.bHit);
    EXPECT_EQ(nColumn, c.nColumn);
    EXPECT_EQ(bBorder, c.bBorder);
  }
  // A flexible last column takes every x past the others, never a border.
  CColumnsView flexy(2, true);
  flexy.ComputeHeaderSize(false);
  flexy.RecomputeFlexyColumns(300);
  for (int x : {100, 105, 299, 1000}) {
    int nColumn = 0;
    bool bBorder = true;
    EXPECT_TRUE(flexy.HeaderHitTest(x, nColumn, bBorder));
    EXPECT_EQ(nColumn, 1);
    EXPECT_FALSE(bBorder);
  }
}

// Cells, expanders and the ends of the rows.
TEST(TreeViewColumns, ItemHitTestEdges) {
  auto spStore = NewStore(1);
  const Iter parent = AddItem(spStore, Iter(), "parent");
  const Iter child = AddItem(spStore, parent, "child");
  AddItem(spStore, child, "grandchild");
  AddItem(spStore, Iter(), "leaf");
  CColumnsView view;
  view.SetModel(spStore);
  view.ComputeHeaderSize(false);
  view.ExpandItem(parent);
  // Rows: parent (indent 16), child (32, has children), leaf (16).
  struct Case {
    unsigned long nRow;
    int x;
    int nColumn;
  };
  const Case cases[] = {
      {0, 0, -1},  {0, 15, -1},  {0, 16, 0},  {0, 99, 0}, {0, 100, 1},
      {0, 179, 1}, {0, 180, -2}, {0, -1, -2}, {1, 15, 0}, {1, 16, -1},
      {1, 31, -1}, {1, 32, 0},   {2, 0, 0},   {2, 15, 0}, {9, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.nRow) + " x " + std::to_string(c.x));
    EXPECT_EQ(view.ItemHitTest(c.nRow, c.x), c.nColumn);
  }
  // The show-expander function decides over the has-children flag.
  view.SetShowExpanderFunc([](CTavUITreeMVCModel*, const Iter&) { return false; });
  EXPECT_EQ(view.ItemHitTest(0, 0), 0);
}

// Rows under the header and the drop positions of dragged rows and
// columns.
TEST(TreeViewColumns, RowExtentsAndDropPositions) {
  auto spStore = NewStore(1);
  for (const char* s : {"a", "b", "c"}) AddItem(spStore, Iter(), s);
  CColumnsView view;
  view.SetModel(spStore);
  view.ComputeHeaderSize(false);  // header 22 high, rows 16
  struct Extent {
    int nScroll;
    unsigned long nRow;
    bool bShown;
    int nTop, nBottom;
  };
  const Extent extents[] = {
      {0, 0, true, 22, 38}, {0, 2, true, 54, 70},  {10, 0, true, 22, 28},
      {16, 0, false, 0, 0}, {20, 1, true, 22, 34}, {0, 3, false, 0, 0},
  };
  for (const Extent& e : extents) {
    SCOPED_TRACE("scroll " + std::to_string(e.nScroll) + " row " + std::to_string(e.nRow));
    view.SetVScrollPos(e.nScroll);
    TavRect rc(0, 0, 300, 200);
    EXPECT_EQ(view.GetItemTopBottom(e.nRow, 200, rc), e.bShown);
    if (e.bShown) {
      EXPECT_EQ(rc.Top(), e.nTop);
      EXPECT_EQ(rc.Bottom(), e.nBottom);
    }
  }
  view.SetVScrollPos(0);
  // Row 1 spans content y 16..32; y here is view y + scroll y.
  EXPECT_EQ(view.ComputeItemDropIndex(1, true, true, 40), 0);
  EXPECT_EQ(view.ComputeItemDropIndex(1, false, false, 40), 3);
  EXPECT_EQ(view.ComputeItemDropIndex(7, false, true, 40), 3);
  EXPECT_EQ(view.ComputeItemDropIndex(1, false, true, 22 + 16 + 7), 1);
  EXPECT_EQ(view.ComputeItemDropIndex(1, false, true, 22 + 16 + 8), 2);
  // Columns 100 and 80: the left half of a header drops before it.
  EXPECT_EQ(view.ComputeDropMarkerColumn(49, true, 0), -1);
  EXPECT_EQ(view.ComputeDropMarkerColumn(50, true, 0), 0);
  EXPECT_EQ(view.ComputeDropMarkerColumn(139, true, 1), 0);
  EXPECT_EQ(view.ComputeDropMarkerColumn(140, true, 1), 1);
  EXPECT_EQ(view.ComputeDropMarkerColumn(500, false, -1), 1);
  EXPECT_EQ(view.ComputeDragColumnOffset(1, 130), 30);
}

// Hovering: the tracked cell's row and column; leaving clears them.
TEST(TreeViewColumns, TrackingFollowsTheHoveredCell) {
  auto spStore = NewStore(1);
  for (const char* s : {"a", "b"}) AddItem(spStore, Iter(), s);
  CColumnsView view;
  view.SetModel(spStore);
  view.ComputeHeaderSize(false);
  view.UpdateTracking(1, 1);
  EXPECT_EQ(view.GetDisplaySet()->trackIndex, 1u);
  EXPECT_EQ(view.GetTrackColumn(), 1);
  view.SetItemTrack(false);
  EXPECT_EQ(view.GetDisplaySet()->trackIndex, CTavUITreeMVCBase::kNil);
  EXPECT_EQ(view.GetTrackColumn(), -1);
  view.UpdateTracking(0, 0);  // still tracked after the flag went off
  EXPECT_EQ(view.GetDisplaySet()->trackIndex, 0u);
}

namespace {

// Notes the cell coordinates of the mouse events it gets.
class CCellProbe : public CTavUITreeMVCController {
 public:
  bool OnMouseEvent(CTavUIEvent* pEvent) override {
    auto* pData = static_cast<EventData*>(pEvent->m_pExtraData);
    x = pEvent->m_nX;
    y = pEvent->m_nY;
    cell = pData->cellSize;
    item = pData->item;
    return true;
  }
  int x = 0, y = 0;
  TavSize cell;
  Iter item;
};

}  // namespace

// A click reaches the cell's controller in cell coordinates: less the
// columns before it, the row's top under the header and, in the first
// column, the row's indent.
TEST(TreeViewColumns, MouseEventsInCellCoordinates) {
  auto spStore = NewStore(1);
  const Iter parent = AddItem(spStore, Iter(), "parent");
  const Iter child = AddItem(spStore, parent, "child");
  CColumnsView view;
  auto* pProbe = new CCellProbe;
  CRefCountingPtr<CTavUITreeMVCController> spKeep(pProbe);
  for (size_t i = 0; i < 2; i++) {
    view.GetColumns()[i]->GetBinRenderer()->SetController(pProbe);
    view.GetColumns()[i]->GetHeaderRenderer()->SetController(pProbe);
  }
  view.SetModel(spStore);
  view.ComputeHeaderSize(false);
  view.ExpandItem(parent);
  view.SetVScrollPos(4);
  struct Case {
    unsigned long nRow;
    unsigned long nColumn;
    bool bOnRow;
    int x, y;
    int cellX, cellY;
    TavSize cell;
    Iter item;
  };
  const Case cases[] = {
      {1, 0, true, 40, 22 + 16 - 4 + 5, 40 - 32, 5, TavSize(68, 16), child},
      {1, 1, true, 130, 22 + 16 - 4 + 5, 30, 5, TavSize(80, 16), child},
      {0, 1, false, 130, 7, 30, 7, TavSize(80, 22), Iter()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nColumn) + (c.bOnRow ? " row" : " header"));
    CTavUIEvent event(4, false, 2, 1, true);
    event.m_nX = c.x;
    event.m_nY = c.y;
    view.calls.clear();
    EXPECT_TRUE(view.PassMouseEventToController(&event, c.nRow, c.nColumn, c.bOnRow, false, false));
    EXPECT_EQ(pProbe->x, c.cellX);
    EXPECT_EQ(pProbe->y, c.cellY);
    EXPECT_EQ(pProbe->cell, c.cell);
    EXPECT_EQ(pProbe->item, c.item);
    EXPECT_EQ(event.m_nX, c.x);  // the caller's event is untouched
    EXPECT_EQ(view.calls, (std::vector<std::string>{"redraw 0"}));
  }
  CAssertCapture capture;
  CTavUIEvent event(4, false, 2, 1, true);
  EXPECT_FALSE(view.PassMouseEventToController(&event, 9, 0, true, false, false));
  EXPECT_EQ(capture.Reports().size(), 1u);
}
