// Native tree view tests: the element shown in a window, driven by real Qt
// mouse, wheel and key events on its widget: lazy loading of a large
// store, hit zones at the row, cell, expander and header edges, the
// keyboard table, clicks with modifiers and double clicks, column resize
// and reorder, row drags with refused drags and targets, changes made by
// a worker through the model's listeners, scrolling, and screenshots at
// 100% and 200%.
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "ui/core/tav-ui-style-props.h"
#include "ui/qt/tav-tree-mvc.h"
#include "ui/qt/tests/control-test-support.h"
#include "ui/views/tav-tree-mvc-store.h"

using Iter = CTavUITreeMVCIter;

namespace {

// A store that records which items' values were asked for.
class CCountingStore : public CTavUITreeMVCStore {
 public:
  TAV::CStringT<char> GetValue(const Iter& item, uint16_t nColumn) const override {
    asked.insert(item.m_nId);
    return CTavUITreeMVCStore::GetValue(item, nColumn);
  }
  mutable std::set<uint64_t> asked;
};

std::string Value(CTavUITreeMVCModel* pModel, const Iter& item) {
  if (item.IsRoot()) return "root";
  return static_cast<const char*>(pModel->GetValue(item, 0));
}

// Records the tree's events as texts, in order.
struct CRecorder {
  CTavUITreeMVCModel* pModel = nullptr;
  std::vector<std::string> log;
  bool bRefuseDrag = false;

  bool Click(CTavUIEvent*, const Iter& it) { return Note("click " + Value(pModel, it)); }
  bool Focus(CTavUIEvent*, const Iter& it) { return Note("focus " + Value(pModel, it)); }
  bool Expanding(CTavUIEvent*, const Iter& it) { return Note("expanding " + Value(pModel, it)); }
  bool Expanded(CTavUIEvent*, const Iter& it) { return Note("expanded " + Value(pModel, it)); }
  bool Collapsed(CTavUIEvent*, const Iter& it) { return Note("collapsed " + Value(pModel, it)); }
  void Selection() { log.push_back("selection"); }
  void Resized(int nId, int nWidth) {
    log.push_back("resized " + std::to_string(nId) + " " + std::to_string(nWidth));
  }
  void Reordered(int nIndex, TAV::CTavArray<int>* pIds) {
    std::string s = "reordered " + std::to_string(nIndex) + ":";
    for (size_t i = 0; i < pIds->GetCount(); i++) s += " " + std::to_string((*pIds)[i]);
    log.push_back(s);
  }
  bool BeginDrag(const Iter& it, TAV::CStringT<char16_t>&, int&) {
    log.push_back("drag " + Value(pModel, it));
    return !bRefuseDrag;
  }
  void Drop(const Iter& dragged, const Iter& target, bool bAtEnd) {
    log.push_back("drop " + Value(pModel, dragged) + " before " + Value(pModel, target) +
                  (bAtEnd ? " at end" : ""));
  }
  bool Note(const std::string& s) {
    log.push_back(s);
    return false;
  }
  void Clear() { log.clear(); }
};

// A tree of `nColumns` columns 100 wide (ids 7, 3, 9, ...) over a store;
// shown at 300 x 200 in a window of its own.
class CTreeFixture {
 public:
  explicit CTreeFixture(int nColumns = 1, bool bFlexy = false) {
    spStore = new CCountingStore;
    spStore->SetColumnCount(static_cast<uint16_t>(nColumns));
    rec.pModel = spStore;
    pTree = new CTavUITreeMVC;
    pTree->OnItemClick(&rec, &CRecorder::Click)
        ->OnFocusChanged(&rec, &CRecorder::Focus)
        ->OnItemExpanding(&rec, &CRecorder::Expanding)
        ->OnItemExpanded(&rec, &CRecorder::Expanded)
        ->OnItemCollapsed(&rec, &CRecorder::Collapsed)
        ->OnSelectionChanged(&rec, &CRecorder::Selection)
        ->OnColumnResized(&rec, &CRecorder::Resized)
        ->OnColumnsReordered(&rec, &CRecorder::Reordered);
    pTree->OnBeginItemDrag =
        new CTavUITreeMVCMethodDelegate<CTavUITreeMVC::BeginDragEvent, CRecorder, bool,
                                        const Iter&, TAV::CStringT<char16_t>&, int&>(
            &rec, &CRecorder::BeginDrag);
    pTree->OnItemDrop =
        new CTavUITreeMVCMethodDelegate<CTavUITreeMVC::DropEvent, CRecorder, void, const Iter&,
                                        const Iter&, bool>(&rec, &CRecorder::Drop);
    static const int kIds[] = {7, 3, 9, 4};
    auto& builder = pTree->Columns();
    for (int i = 0; i < nColumns; i++) {
      auto* pColumn = new CTavUITreeMVCColumn;
      std::u16string title = u"Column ";
      title += static_cast<char16_t>(u'A' + i);
      pColumn->ID(kIds[i])->ModelIndex(i)->Title(TAV::CStringT<char16_t>(title.c_str()));
      builder.Add(pColumn);
    }
    builder.EndColumns();
    for (int i = 0; i < nColumns; i++) pTree->SetColumnWidth(static_cast<unsigned long>(i), 100);
    if (bFlexy) pTree->SetLastColumnFlexy();
  }
  ~CTreeFixture() {
    if (pTree != nullptr && !shown.sp) CRefCountingPtr<CTavUITreeMVC> sp(pTree);
  }

  Iter Add(const Iter& parent, const std::string& s) {
    Iter it;
    spStore->Insert(parent, ULONG_MAX, it);
    for (uint16_t c = 0; c < spStore->GetColumnCount(); c++) {
      spStore->SetValue(it, c, TAV::CStringT<char>((c == 0 ? s : s + "." + std::to_string(c)).c_str()));
    }
    return it;
  }
  void Show(int w = 300, int h = 200) {
    pTree->SetModel(spStore);
    shown.Show(pTree, w, h, TavRect(0, 0, w, h));
    view()->setFocus();
    zemo::test::Settle();
    header = pTree->GetHeaderSize().Height();
    rowHeight = pTree->GetDisplaySet()->GetRowHeight(0);
  }
  TavTreeMVCView* view() { return pTree->TreeMVCView(); }
  QWidget* port() { return view()->viewport(); }
  // The middle of a row (in view coordinates, unscrolled).
  int RowY(int nRow) { return header + nRow * rowHeight + rowHeight / 2; }

  void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton b = Qt::LeftButton,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Qt::MouseButtons held = b;
    if (type == QEvent::MouseButtonRelease) held = Qt::NoButton;
    if (type == QEvent::MouseMove) {
      held = b;
      b = Qt::NoButton;
    }
    QMouseEvent e(type, QPointF(p), QPointF(port()->mapToGlobal(p)), b, held, mods);
    QApplication::sendEvent(port(), &e);
  }
  void Click(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier,
             Qt::MouseButton b = Qt::LeftButton) {
    Mouse(QEvent::MouseButtonPress, p, b, mods);
    Mouse(QEvent::MouseButtonRelease, p, b, mods);
  }
  void Drag(QPoint from, std::initializer_list<QPoint> through, QPoint to) {
    Mouse(QEvent::MouseButtonPress, from);
    for (QPoint p : through) Mouse(QEvent::MouseMove, p, Qt::LeftButton);
    Mouse(QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, to);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(view(), key, mods);
  }
  std::string Focused() {
    Iter it;
    return pTree->GetFocusedItem(it) ? Value(spStore, it) : "none";
  }
  std::string Selected() {
    TAV::CTavList<Iter> items(10);
    std::string s;
    if (!pTree->GetSelectedItems(items)) return s;
    for (auto pos = items.GetHeadPosition(); pos != nullptr;) {
      if (!s.empty()) s += ",";
      s += Value(spStore, items.GetNext(pos));
    }
    return s;
  }
  std::vector<int> ColumnIds() {
    std::vector<int> ids;
    for (size_t i = 0; i < pTree->GetColumns().GetCount(); i++) {
      ids.push_back(pTree->GetColumns()[i]->GetID());
    }
    return ids;
  }

  CRefCountingPtr<CCountingStore> spStore;
  CTavUITreeMVC* pTree;
  CRecorder rec;
  zemo::test::CShown<CTavUITreeMVC> shown;
  int header = 0;
  int rowHeight = 0;
};

QImage Grab(QWidget* p) { return p->grab().toImage(); }

}  // namespace

TEST(TreeMVC, LargeStoreAsksOnlyForShownRows) {
  CTreeFixture f;
  std::vector<Iter> top;
  for (int i = 0; i < 100000; i++) {
    top.push_back(f.Add(Iter(), "row " + std::to_string(i)));
    if (i % 1000 == 0) f.Add(top.back(), "child of " + std::to_string(i));
  }
  f.spStore->asked.clear();
  f.Show();
  (void)Grab(f.view());
  ASSERT_EQ(f.pTree->GetDisplaySet()->GetRowCount(), 100000u);
  // Only the rows on screen (a 200-point view) were asked for values.
  EXPECT_GT(f.spStore->asked.size(), 0u);
  EXPECT_LT(f.spStore->asked.size(), 30u);
  EXPECT_EQ(f.spStore->asked.count(top[99999].m_nId), 0u);
  // The vertical bar covers the whole content.
  QScrollBar* pV = f.view()->verticalScrollBar();
  EXPECT_TRUE(pV->isVisible());
  EXPECT_EQ(pV->maximum(), f.header + 100000 * f.rowHeight - 200);
  // End of the list by the bar: again only the shown rows.
  f.spStore->asked.clear();
  pV->setValue(pV->maximum());
  EXPECT_EQ(f.pTree->GetScrollPos().Y(), pV->maximum());
  (void)Grab(f.view());
  EXPECT_LT(f.spStore->asked.size(), 30u);
  EXPECT_EQ(f.spStore->asked.count(top[99999].m_nId), 1u);
  EXPECT_EQ(f.spStore->asked.count(top[0].m_nId), 0u);
}

TEST(TreeMVC, HitZonesAtTheEdges) {
  CTreeFixture f(2);
  const Iter a = f.Add(Iter(), "a");
  f.Add(a, "a1");
  f.Add(Iter(), "b");
  f.Show();
  ASSERT_GT(f.header, 0);
  ASSERT_GT(f.rowHeight, 0);
  const int nStep = f.pTree->GetDisplaySet()->items[0].indent;
  struct Case {
    const char* name;
    QPoint at;
    std::string expect;  // the events the press raised
  };
  const Case cases[] = {
      {"first pixel of row 1", {150, f.header + f.rowHeight}, "click b,focus b,selection"},
      {"last pixel of row 0", {150, f.header + f.rowHeight - 1}, "click a,focus a,selection"},
      {"second cell", {150, f.RowY(0)}, "click a,focus a,selection"},
      {"expander", {nStep > 0 ? nStep - 1 : 0, f.RowY(0)}, "expanding a,expanded a"},
      {"below the rows", {150, f.header + 10 * f.rowHeight}, ""},
      {"header cell", {50, f.header - 1}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (f.pTree->IsExpanded(a)) f.pTree->CollapseItem(a);
    f.pTree->ResetFocusedItem();
    f.rec.Clear();
    f.Click(c.at);
    std::string s;
    for (const std::string& e : f.rec.log) s += (s.empty() ? "" : ",") + e;
    EXPECT_EQ(s, c.expect);
  }
}

TEST(TreeMVC, KeyboardTable) {
  CTreeFixture f;
  std::vector<Iter> rows;
  for (int i = 0; i < 20; i++) rows.push_back(f.Add(Iter(), "r" + std::to_string(i)));
  f.Add(rows[1], "r1.a");
  f.Add(rows[1], "r1.b");
  f.Show();
  const int nPage = 200 - f.header;
  const int nPageRows = (nPage + f.rowHeight - 1) / f.rowHeight;
  struct Case {
    const char* name;
    const char* from;  // focused before ("none": no focus)
    Qt::Key key;
    const char* focused;
    const char* events;
  };
  const Case cases[] = {
      {"down without focus", "none", Qt::Key_Down, "r0", "focus r0,selection"},
      {"up on the first row", "r0", Qt::Key_Up, "r0", ""},
      {"down", "r0", Qt::Key_Down, "r1", "focus r1,selection"},
      {"down on the last row", "r19", Qt::Key_Down, "r19", ""},
      {"right expands", "r1", Qt::Key_Right, "r1", "expanding r1,expanded r1"},
      {"right on expanded goes to the first child", "r1", Qt::Key_Right, "r1.a",
       "focus r1.a,selection"},
      {"left on a child goes to the parent", "r1.b", Qt::Key_Left, "r1", "focus r1,selection"},
      {"left collapses silently", "r1", Qt::Key_Left, "r1", ""},
      {"left on a collapsed top row", "r3", Qt::Key_Left, "r3", ""},
      {"home goes to the cells", "r3", Qt::Key_Home, "r3", ""},
      {"end goes to the cells", "r3", Qt::Key_End, "r3", ""},
      {"return goes to the cells", "r3", Qt::Key_Return, "r3", ""},
      {"space goes to the cells", "r3", Qt::Key_Space, "r3", ""},
      {"escape goes to the cells", "r3", Qt::Key_Escape, "r3", ""},
      {"a letter goes to the cells", "r3", Qt::Key_R, "r3", ""},
      {"page up from row 3", "r3", Qt::Key_PageUp, "r0", "focus r0,selection"},
      {"page down from row 17", "r17", Qt::Key_PageDown, "r19", "focus r19,selection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.from) == "none") {
      f.pTree->ResetFocusedItem();
    } else {
      for (unsigned long i = 0; i < f.pTree->GetDisplaySet()->GetRowCount(); i++) {
        const Iter it = f.pTree->GetDisplaySet()->items[i].iter;
        if (Value(f.spStore, it) == c.from) f.pTree->SetFocusedItem(it);
      }
    }
    f.rec.Clear();
    f.Key(c.key);
    EXPECT_EQ(f.Focused(), c.focused);
    std::string s;
    for (const std::string& e : f.rec.log) s += (s.empty() ? "" : ",") + e;
    EXPECT_EQ(s, c.events);
  }
  // Page Down from row 3 fills a page, starting with the focused row, and
  // brings the new focus to the bottom edge.
  f.pTree->CollapseItem(rows[1]);
  f.pTree->SetFocusedItem(rows[3]);
  f.Key(Qt::Key_PageDown);
  const int nExpect = std::min(3 + nPageRows, 19);
  EXPECT_EQ(f.Focused(), "r" + std::to_string(nExpect));
  EXPECT_EQ(f.pTree->GetScrollPos().Y(), (nExpect + 1) * f.rowHeight - (nPage - 2))
      << "rows " << f.rowHeight << " header " << f.header;
  EXPECT_TRUE(IsEnterKeyCode(13));
  EXPECT_FALSE(IsEnterKeyCode(36));
}

TEST(TreeMVC, ClicksWithModifiersAndDoubleClicks) {
  CTreeFixture f;
  for (int i = 0; i < 6; i++) f.Add(Iter(), "r" + std::to_string(i));
  f.pTree->SetMultiSelect(true);
  f.Show();
  f.Click({50, f.RowY(1)});
  EXPECT_EQ(f.Selected(), "r1");
  f.Click({50, f.RowY(3)}, Qt::ControlModifier);
  EXPECT_EQ(f.Selected(), "r1,r3");
  EXPECT_EQ(f.Focused(), "r1");  // the focus stays without focus-follows-selection
  f.Click({50, f.RowY(3)}, Qt::ControlModifier);
  EXPECT_EQ(f.Selected(), "r1");
  // Shift: the selected run's far end (r1) stays, its near end goes to r4.
  f.Click({50, f.RowY(4)}, Qt::ShiftModifier);
  EXPECT_EQ(f.Selected(), "r1,r2,r3,r4");
  // A right press on a row raises the click and keeps the selection.
  f.rec.Clear();
  f.Click({50, f.RowY(0)}, Qt::NoModifier, Qt::RightButton);
  EXPECT_EQ(f.rec.log, std::vector<std::string>{"click r0"});
  EXPECT_EQ(f.Selected(), "r1,r2,r3,r4");
  // Shift+Down extends from the focus; Control+Down moves the focus alone.
  f.Click({50, f.RowY(2)});
  f.Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(f.Selected(), "r2,r3");
  EXPECT_EQ(f.Focused(), "r3");
  f.rec.Clear();
  f.Key(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(f.Focused(), "r4");
  EXPECT_EQ(f.Selected(), "r2,r3");
  EXPECT_EQ(f.rec.log, std::vector<std::string>{"focus r4"});

  // Double click: the second press counts as a press again and the
  // release that ends it does not sort.
  f.pTree->SetItemCompareFunc([](CTavUITreeMVCModel* pModel, int, const Iter& a, const Iter& b) {
    return Value(pModel, b).compare(Value(pModel, a));  // descending by text
  });
  f.pTree->SetSortColumnID(99);  // sorted by a column that is not shown
  const QPoint head(50, f.header / 2);
  f.Mouse(QEvent::MouseButtonPress, head);
  f.Mouse(QEvent::MouseButtonRelease, head);  // sorts by column 7
  EXPECT_EQ(f.pTree->GetSortColumnID(), 7);
  f.Mouse(QEvent::MouseButtonDblClick, head);
  f.Mouse(QEvent::MouseButtonRelease, head);  // ends a double click: nothing
  EXPECT_EQ(f.pTree->GetSortOrder(), CTavUITreeMVCBase::kSortAscending);
  f.Click(head);  // the current sort column again: the order turns
  EXPECT_EQ(f.pTree->GetSortOrder(), CTavUITreeMVCBase::kSortDescending);
}

TEST(TreeMVC, ColumnResizeAndReorderKeptInTheColumns) {
  struct Case {
    int from, to;
    std::vector<int> ids;
    const char* event;
  };
  const Case cases[] = {
      {50, 280, {3, 9, 7}, "reordered 0: 3 9 7"},
      {250, 40, {9, 7, 3}, "reordered 2: 9 7 3"},
      {150, 60, {7, 3, 9}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    CTreeFixture f(3);
    f.Add(Iter(), "a");
    f.pTree->SetDragColumns(true);
    f.pTree->SetShowExpanders(false);  // columns 100, 101 and 101 with their delimiters
    f.Show(400, 200);
    std::map<int, int> widths;
    for (unsigned long i = 0; i < 3; i++) widths[f.ColumnIds()[i]] = f.pTree->GetColumnWidth(i);
    const int y = f.header / 2;
    f.Drag({c.from, y}, {{c.from + 5, y}}, {c.to, y});
    EXPECT_EQ(f.ColumnIds(), c.ids);
    if (c.event != nullptr) {
      EXPECT_EQ(f.rec.log, std::vector<std::string>{c.event});
    } else {
      EXPECT_TRUE(f.rec.log.empty());
    }
    // The widths went along with their columns.
    for (unsigned long i = 0; i < 3; i++) {
      EXPECT_EQ(f.pTree->GetColumnWidth(i), widths[f.ColumnIds()[i]]);
    }
  }
  // Resize: a press on the border between columns 0 and 1, moved 30 to the
  // right; the width stays with the column and the release reports it.
  CTreeFixture f(3);
  f.Add(Iter(), "a");
  f.pTree->SetResizeColumns(true);
  f.pTree->SetShowExpanders(false);
  f.Show(400, 200);
  const int y = f.header / 2;
  EXPECT_TRUE(f.pTree->IsOnColumnBorderZone(97, y));
  EXPECT_FALSE(f.pTree->IsOnColumnBorderZone(50, y));
  f.Mouse(QEvent::MouseButtonPress, {97, y});
  f.Mouse(QEvent::MouseMove, {127, y}, Qt::LeftButton);
  f.Mouse(QEvent::MouseButtonRelease, {127, y});
  EXPECT_EQ(f.pTree->GetColumnWidth(0), 130);
  EXPECT_EQ(f.rec.log, std::vector<std::string>{"resized 7 130"});
  // The pointer leaving the view ends a resize without a report.
  f.rec.Clear();
  f.Mouse(QEvent::MouseButtonPress, {227, y});
  f.Mouse(QEvent::MouseMove, {237, y}, Qt::LeftButton);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(f.view(), &leave);
  f.Mouse(QEvent::MouseButtonRelease, {247, y});
  EXPECT_EQ(f.pTree->GetColumnWidth(1), 111);  // 101 with its delimiter, plus 10
  EXPECT_TRUE(f.rec.log.empty());
}

TEST(TreeMVC, RowDragOutAndDropIn) {
  struct Case {
    const char* name;
    bool bRefuse;
    int nDropY;  // 0: below the rows; -1: over the header
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"onto row 2's upper half", false, 2, {"drag r0", "drop r0 before r2"}},
      {"onto the last row's lower half", false, 100, {"drag r0", "drop r0 before root at end"}},
      {"below the rows: cancelled", false, 0, {"drag r0"}},
      {"over the header: before row 0", false, -1, {"drag r0", "drop r0 before r0"}},
      {"refused", true, 2, {"drag r0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTreeFixture f;
    for (int i = 0; i < 4; i++) f.Add(Iter(), "r" + std::to_string(i));
    f.pTree->SetDragItems(true);
    f.rec.bRefuseDrag = c.bRefuse;
    f.Show();
    int y = 0;
    if (c.nDropY == 2) y = f.header + 2 * f.rowHeight + 2;
    if (c.nDropY == 100) y = f.header + 4 * f.rowHeight - 2;
    if (c.nDropY == 0) y = f.header + 6 * f.rowHeight;
    if (c.nDropY == -1) y = f.header / 2;
    // The press selects r0; the first drag event, still over r0, starts
    // the drag (no threshold).
    f.Drag({50, f.RowY(0)}, {{52, f.RowY(0)}, {50, f.RowY(1)}}, {50, y});
    std::vector<std::string> expect{"click r0", "focus r0", "selection"};
    expect.insert(expect.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(f.rec.log, expect);
  }
}

TEST(TreeMVC, WorkerChangesKeepFocusAndSelection) {
  CTreeFixture f;
  std::vector<Iter> rows;
  for (int i = 0; i < 5; i++) rows.push_back(f.Add(Iter(), "r" + std::to_string(i)));
  f.pTree->SetMultiSelect(true);
  f.Show();
  f.Click({50, f.RowY(2)});
  f.Click({50, f.RowY(4)}, Qt::ControlModifier);
  ASSERT_EQ(f.Focused(), "r2");
  // A worker hands its changes to the GUI thread, which applies them to
  // the store; the tree follows through the model's listener.
  std::atomic<int> nDone{0};
  CCountingStore* pStore = f.spStore;
  std::thread worker([&] {
    QMetaObject::invokeMethod(qApp, [&] {
      Iter it;
      pStore->Insert(Iter(), 0, it);
      pStore->SetValue(it, 0, "new0");
      pStore->Insert(Iter(), 3, it);
      pStore->SetValue(it, 0, "new3");
      pStore->Remove(rows[3]);
      nDone++;
    }, Qt::QueuedConnection);
  });
  worker.join();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return nDone == 1; }));
  EXPECT_EQ(f.Focused(), "r2");
  EXPECT_EQ(f.Selected(), "r2,r4");
  EXPECT_EQ(f.pTree->GetDisplaySet()->focusIndex, 4u);  // new0 r0 r1 new3 r2
  // Removing the focused row moves the focus to the row before it.
  std::thread remover([&] {
    QMetaObject::invokeMethod(qApp, [&] {
      pStore->Remove(rows[2]);
      nDone++;
    }, Qt::QueuedConnection);
  });
  remover.join();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return nDone == 2; }));
  EXPECT_EQ(f.Focused(), "new3");
  EXPECT_EQ(f.Selected(), "r4");
  // Keys go on from the moved focus.
  f.Key(Qt::Key_Down);
  EXPECT_EQ(f.Focused(), "r4");
}

TEST(TreeMVC, ScrollingByWheelAndBars) {
  CTreeFixture f(3);
  for (int i = 0; i < 60; i++) f.Add(Iter(), "r" + std::to_string(i));
  f.Show(250, 200);
  QScrollBar* pV = f.view()->verticalScrollBar();
  QScrollBar* pH = f.view()->horizontalScrollBar();
  EXPECT_TRUE(f.pTree->IsBarVisible(pV));
  EXPECT_TRUE(f.pTree->IsBarVisible(pH));  // three columns of 100 in 250
  // Wheel: a delta of -1 moves 5 points to the end; a horizontal delta
  // scrolls horizontally only.
  EXPECT_TRUE(f.pTree->OnScrollWheel(0, -1));
  EXPECT_EQ(f.pTree->GetScrollPos().Y(), 5);
  EXPECT_TRUE(f.pTree->OnScrollWheel(-2, -3));
  EXPECT_EQ(f.pTree->GetScrollPos().X(), 10);
  EXPECT_EQ(f.pTree->GetScrollPos().Y(), 5);
  // Past the content: stops at the range; before the start at 0.
  f.pTree->SetVScrollPos(1000000);
  EXPECT_EQ(f.pTree->GetScrollPos().Y(), pV->maximum());
  f.pTree->OnScrollWheel(0, 1000);
  EXPECT_EQ(f.pTree->GetScrollPos().Y(), 0);
  // A real wheel event scrolls down by whole points.
  QWheelEvent wheel(QPointF(50, 100), QPointF(f.port()->mapToGlobal(QPoint(50, 100))), QPoint(),
                    QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.port(), &wheel);
  EXPECT_GT(f.pTree->GetScrollPos().Y(), 0);
  // A flexible last column has no horizontal bar: horizontal wheels do
  // nothing, even with a vertical delta.
  CTreeFixture g(2, true);
  for (int i = 0; i < 60; i++) g.Add(Iter(), "r" + std::to_string(i));
  g.Show(250, 200);
  EXPECT_EQ(g.pTree->HorizontalBar(), nullptr);
  EXPECT_FALSE(g.pTree->OnScrollWheel(-1, -1));
  EXPECT_EQ(g.pTree->GetScrollPos().Y(), 0);
  // Content that fits hides the bars.
  CTreeFixture h;
  h.Add(Iter(), "only");
  h.Show();
  EXPECT_FALSE(h.pTree->IsBarVisible(h.view()->verticalScrollBar()));
  EXPECT_FALSE(h.pTree->AdjustScrollBar(false, h.view()->verticalScrollBar(), 50, 100, h.header));
}

namespace {

struct CBarLog {
  int nShown = 0;
  bool Shown() {
    nShown++;
    return false;
  }
};

}  // namespace

TEST(TreeMVC, LayoutExpansionsAndBars) {
  CTreeFixture f;
  std::vector<Iter> rows;
  for (int i = 0; i < 8; i++) rows.push_back(f.Add(Iter(), "r" + std::to_string(i)));
  for (int i = 0; i < 4; i++) f.Add(rows[2], "r2." + std::to_string(i));
  for (int i = 0; i < 4; i++) f.Add(rows[5], "r5." + std::to_string(i));
  CBarLog bars;
  f.pTree->OnVScrollBarShown(&bars, &CBarLog::Shown);
  // Expansions asked for before the first sizing wait for it, in order.
  f.pTree->ExpandItem(rows[5]);
  f.pTree->ExpandItem(rows[2]);
  EXPECT_FALSE(f.pTree->IsExpanded(rows[5]));
  f.Show(300, 400);
  EXPECT_TRUE(f.pTree->IsExpanded(rows[2]));
  EXPECT_TRUE(f.pTree->IsExpanded(rows[5]));
  EXPECT_EQ(f.pTree->GetDisplaySet()->GetRowCount(), 16u);
  EXPECT_EQ(bars.nShown, 0);  // 16 rows fit in 400
  // Shorter: the bar appears once; taller again: it goes, nothing raised.
  f.shown.sp->UpdateLayout(TavRect(0, 0, 300, 100), true);
  EXPECT_EQ(bars.nShown, 1);
  f.shown.sp->UpdateLayout(TavRect(0, 0, 300, 90), true);
  EXPECT_EQ(bars.nShown, 1);
  // The scroll position keeps its fraction of the range when the height
  // changes.
  QScrollBar* pV = f.view()->verticalScrollBar();
  f.pTree->SetVScrollPos(pV->maximum());
  const int nOldRange = pV->maximum();
  f.shown.sp->UpdateLayout(TavRect(0, 0, 300, 120), true);
  EXPECT_LT(pV->maximum(), nOldRange);
  EXPECT_EQ(f.pTree->GetScrollPos().Y(), pV->maximum());
  f.shown.sp->UpdateLayout(TavRect(0, 0, 300, 400), true);
  EXPECT_FALSE(f.pTree->IsBarVisible(pV));
  EXPECT_EQ(f.pTree->GetScrollPos().Y(), 0);
  EXPECT_EQ(bars.nShown, 1);
  // A drag without a press in the view is dropped.
  f.pTree->SetDragItems(true);
  f.rec.Clear();
  f.Mouse(QEvent::MouseMove, {50, f.RowY(0)}, Qt::LeftButton);
  EXPECT_TRUE(f.rec.log.empty());
  EXPECT_EQ(f.view()->lastMouseEvent(), 0);
  TavSize size;
  EXPECT_FALSE(f.pTree->GetExternalColumnSize(7, size));
  EXPECT_EQ(f.pTree->DoGetMinSize().Width(), 100);
  EXPECT_EQ(f.pTree->DoGetMinSize().Height(), 100);
}
