// list-box-test.cpp: the list box's rows, selection, indexes out of range,
// border and layout visibility.
#include <gtest/gtest.h>

#include "ui/qt/tav-ui-list-box.h"
#include "ui/qt/tav-view.h"
#include "ui/qt/tests/control-test-support.h"

namespace {

using CShownList = zemo::test::CShown<CTavUIListBox>;

void ShowList(CShownList& s, CTavUIListBox* pList) {
  s.Show(pList, 200, 160, TavRect(0, 0, 200, 160));
}

// Reads the text from the view's model, so it checks what the screen gets and not the list box's
// own items.
QString RowText(QListView* pView, int nRow) {
  return pView->model()->data(pView->model()->index(nRow, 0)).toString();
}

TEST(ListBox, RowsAppearAtOnceAndSelectionReplaces) {
  CShownList s;
  ShowList(s, new CTavUIListBox);
  QListView* pView = s.sp->ListView();
  ASSERT_NE(pView, nullptr);
  EXPECT_EQ(s.sp->GetSelectedItem(), -1);
  for (const char16_t* p : {u"one", u"two", u"three"}) s.sp->AddItem(TAV::CStringT<char16_t>(p));
  EXPECT_EQ(pView->model()->rowCount(), 3);
  EXPECT_EQ(RowText(pView, 2), "three");
  s.sp->SelectItem(2);
  EXPECT_EQ(s.sp->GetSelectedItem(), 2);
  // Row 2 is still selected here. Selecting row 0 has to clear it, which is why one selected row
  // is expected below and not two.
  s.sp->SelectItem(0);
  EXPECT_EQ(s.sp->GetSelectedItem(), 0);
  EXPECT_EQ(pView->selectionModel()->selectedRows().size(), 1);
  s.sp->DeleteItem(0);  // the row goes from the screen at once
  EXPECT_EQ(pView->model()->rowCount(), 2);
  // "two" was at index 1 and moves to 0 once "one" is gone, in the list box as well as in the
  // model.
  EXPECT_EQ(s.sp->GetItemText(0), TAV::CStringT<char16_t>(u"two"));
  EXPECT_EQ(s.sp->GetCount(), 2);
}

TEST(ListBox, ItemsBeforeViewsAndPendingSelection) {
  auto* pList = new CTavUIListBox;
  pList->AddString(u"a")->AddString(u"b");
  // There is no list view yet, so the list box must hold the items and the selection itself and
  // pass both on when Show makes the views.
  pList->SelectItem(1);
  EXPECT_EQ(pList->GetSelectedItem(), 1);
  CShownList s;
  ShowList(s, pList);
  EXPECT_EQ(s.sp->ListView()->model()->rowCount(), 2);
  EXPECT_EQ(s.sp->GetSelectedItem(), 1);
}

// Out-of-range indexes read past the items unless they are ignored.
TEST(ListBox, IndexesOutOfRangeAreIgnored) {
  CShownList s;
  ShowList(s, new CTavUIListBox);
  s.sp->AddString(u"only");
  s.sp->SelectItem(0);
  // With one item the sole valid index is 0: -1 lies below it, 1 is just past the end and 100 is
  // far past it. Each must leave the count at 1 and row 0 selected, so a bad index does not clear
  // the selection either.
  for (int n : {-1, 1, 100}) {
    SCOPED_TRACE(n);
    s.sp->DeleteItem(n);
    s.sp->SelectItem(n);
    EXPECT_TRUE(s.sp->GetItemText(n).IsEmpty());
    EXPECT_EQ(s.sp->GetCount(), 1);
    EXPECT_EQ(s.sp->GetSelectedItem(), 0);
  }
}

// The list box raises no events of its own: neither a user's click nor
// SelectItem reaches change listeners.
TEST(ListBox, NoChangeEventsOfItsOwn) {
  CShownList s;
  ShowList(s, new CTavUIListBox);
  zemo::test::CEventLog log;
  zemo::test::ListenAll(s.sp, &log);
  s.sp->AddString(u"x")->AddString(u"y");
  s.sp->SelectItem(1);
  QListView* pView = s.sp->ListView();
  // visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
  // list view.
  const QRect rc = pView->visualRect(pView->model()->index(0, 0));
  QTest::mouseClick(pView->viewport(), Qt::LeftButton, {}, rc.center());
  // Row 1 was selected by the call above. A change to row 0 proves that the click landed, without
  // which the zero count below would show nothing.
  EXPECT_EQ(s.sp->GetSelectedItem(), 0);
  EXPECT_EQ(log.Count(ITavUIElement::enEvent_Change), 0);
}

TEST(ListBox, BorderAndHiddenLayout) {
  struct Row {
    const char* name;
    bool bBorder;
  };
  for (const Row& row : {Row{"border", true}, Row{"none", false}}) {
    SCOPED_TRACE(row.name);
    auto* pList = new CTavUIListBox;
    // The property is set before the views are made, and the background view's border colour is
    // valid just when it was set.
    if (row.bBorder) pList->SetProperty(EnTavUIStyleId::Border, CTavUIVariant(true));
    CShownList s;
    ShowList(s, pList);
    auto* pView = qobject_cast<TavView*>(s.sp->BackgroundView());
    ASSERT_NE(pView, nullptr);
    EXPECT_EQ(pView->borderColor().isValid(), row.bBorder);
    // The false argument hides the element: both the inner list and the background view around it
    // must go, or an empty frame would stay on screen.
    s.sp->UpdateLayout(TavRect(0, 0, 200, 150), false);
    EXPECT_FALSE(s.sp->ListView()->isVisible());
    EXPECT_FALSE(pView->isVisible());
  }
}

}  // namespace
