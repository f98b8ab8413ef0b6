// Tests of the list pane.
#include "testsupport/assert-capture.h"
#include "ui/qt/tav-ui-list-pane.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::CAssertCapture;
using zemo::test::CPlainNativeElement;
using zemo::test::MakeWindow;

namespace {

// A fixed size gives the items equal heights and leaves room for the clicks at (10, 5) and (5, 5)
// inside a row.
class CRow : public CPlainNativeElement {
 public:
  CRow() { SetSize(TavSize(100, 20)); }
};

// A list pane of n one-row items.
CRefCountingPtr<CTavUIListPane> MakeList(int n, std::vector<CRefCountingPtr<CRow>>* pRows) {
  CRefCountingPtr<CTavUIListPane> sp(new CTavUIListPane);
  for (int i = 0; i < n; i++) {
    CRefCountingPtr<CRow> row(new CRow);
    // What is added between BeginItem and EndItem belongs to that item, so rows[i] is the content
    // of item i.
    sp->BeginItem()->Add(row)->EndRow();
    sp->EndItem();
    if (pRows) pRows->push_back(row);
  }
  sp->Layout().EndLayout();
  return sp;
}

TEST(ListPane, NewPane) {
  CRefCountingPtr<CTavUIListPane> sp(new CTavUIListPane);
  EXPECT_EQ(sp->GetItemsCount(), 0);
  EXPECT_EQ(sp->GetClickedItem(), -1);
}

// Coordinates: a list pane off the window's origin, inside another pane,
// selects the item that was clicked.
TEST(ListPane, ClickOffTheOriginSelectsTheClickedItem) {
  auto pWindow = MakeWindow(400, 300);
  CRefCountingPtr<CTavUITablePane> spOuter(new CTavUITablePane);
  std::vector<CRefCountingPtr<CRow>> rows;
  auto spList = MakeList(5, &rows);
  CRefCountingPtr<CPlainNativeElement> spacer(new CPlainNativeElement);
  // The spacer stands before the list in the same row of the outer pane, which itself starts at
  // (30, 40). The 40 alone is two row heights of 20, so a click position not converted to the
  // list's own coordinates would pick a wrong item.
  spacer->SetSize(TavSize(60, 70));
  spOuter->Layout().Add(spacer)->Add(spList)->Size(200, 200)->EndLayout();
  ASSERT_TRUE(spOuter->Initialize(pWindow.get(), true));
  spOuter->UpdateLayout(TavRect(30, 40, 390, 290), true);
  // Each index differs from the one before, so each click has to change the result. The last
  // leaves 4, which the checks after the loop rely on.
  for (int nItem : {3, 0, 4}) {
    SCOPED_TRACE(nItem);
    QWidget* pRowView = rows[size_t(nItem)]->BackgroundView();
    QTest::mouseClick(pRowView, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    EXPECT_EQ(spList->GetClickedItem(), nItem);
  }
  // Below the last item: unchanged; a right press never changes it.
  QTest::mouseClick(spList->GetView(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(10, spList->GetView()->height() - 2));
  EXPECT_EQ(spList->GetClickedItem(), 4);
  QTest::mouseClick(rows[1]->BackgroundView(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(spList->GetClickedItem(), 4);
  spOuter->Uninitialize(true);
}

// Item 2 of four is the clicked one. Removing item 0 shifts it down to 1, removing item 2 itself
// leaves -1, and removing item 3 does not touch it.
TEST(ListPane, RemoveItemMovesTheClickedIndex) {
  const struct {
    const char* label;
    int nRemove;
    int nExpected;
  } cases[] = {{"before", 0, 1}, {"the clicked one", 2, -1}, {"after", 3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto sp = MakeList(4, nullptr);
    sp->SetClickedItem(2);
    sp->RemoveItem(c.nRemove);
    EXPECT_EQ(sp->GetItemsCount(), 3);
    EXPECT_EQ(sp->GetCount(), 3);
    EXPECT_EQ(sp->GetClickedItem(), c.nExpected);
  }
}

TEST(ListPane, ExchangeItems) {
  std::vector<CRefCountingPtr<CRow>> rows;
  auto sp = MakeList(3, &rows);
  sp->SetClickedItem(0);
  // The clicked index follows the item and not the place: item 0 was clicked and now sits at 2.
  sp->ExchangeItems(0, 2);
  EXPECT_EQ(sp->GetClickedItem(), 2);
  EXPECT_EQ(sp->GetElementItem(rows[0]), 2);
  EXPECT_EQ(sp->GetItem(0), rows[2].operator->());
  CAssertCapture capture;
  sp->ExchangeItems(1, 1);
  sp->ExchangeItems(-1, 0);
  sp->ExchangeItems(0, 3);
  // One assertion for each bad call: an item with itself, a negative index, and 3, which is one
  // past the last of three items. The clicked index stays at 2 through all of them.
  EXPECT_EQ(capture.Exprs().size(), 3u);
  EXPECT_EQ(sp->GetClickedItem(), 2);
}

TEST(ListPane, FocusSelectsTheItemAndRemoveAllKeepsTheIndex) {
  std::vector<CRefCountingPtr<CRow>> rows;
  auto sp = MakeList(3, &rows);
  // Calls the focus handler directly, so the test needs neither a window nor real focus.
  sp->OnChildElementFocus(rows[1], rows[1], false);
  EXPECT_EQ(sp->GetClickedItem(), 1);
  sp->RemoveAll();
  EXPECT_EQ(sp->GetItemsCount(), 0);
  // The index outlives its item: it still says 1 with no items left. Code that uses the clicked
  // index has to check it against the count first, since asking an empty pane for item 0 throws.
  EXPECT_EQ(sp->GetClickedItem(), 1);
  TAV::CTavArray<CRefCountingPtr<ITavUIElement>> out;
  EXPECT_THROW(sp->GetItemElements(0, out), TAV::CTavException);
}

TEST(ListPane, WindowActivationReachesItsPanes) {
  struct CCounting : CTavUIListPane {
    int n = 0;
    void OnOwnerWindowBecomeKey() override { n++; }
  };
  auto pA = MakeWindow(100, 100);
  auto pB = MakeWindow(100, 100);
  CRefCountingPtr<CCounting> sp1(new CCounting), sp2(new CCounting), sp3(new CCounting);
  ASSERT_TRUE(sp1->Initialize(pA.get(), true));
  ASSERT_TRUE(sp2->Initialize(pA.get(), true));
  ASSERT_TRUE(sp3->Initialize(pB.get(), true));
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(pA.get(), &activate);
  // At least one and not exactly one, as the window may have been activated before. The two panes
  // of window A must agree in any case.
  EXPECT_GE(sp1->n, 1);
  EXPECT_EQ(sp1->n, sp2->n);
  // Taken after the first event, so that just the second activation of window A is measured
  // against the pane in window B.
  const int n3 = sp3->n;
  QApplication::sendEvent(pA.get(), &activate);
  EXPECT_EQ(sp3->n, n3);
  sp1->Uninitialize(true);
  sp2->Uninitialize(true);
  sp3->Uninitialize(true);
}

}  // namespace
