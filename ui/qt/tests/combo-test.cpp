// combo-test.cpp: the editable combo box: items before and after the
// views, remembered selection, one change per user choice and none from
// SelectItem, ignored indexes, sizes.
#include <QAbstractItemView>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "ui/qt/tav-ui-combo-box.h"
#include "ui/qt/tests/control-test-support.h"

namespace {

using zemo::test::CCounter;

using CShownCombo = zemo::test::CShown<CTavUIComboBox>;

// The combo gets 200 by 28 inside a larger window. It is passed as a plain pointer and `s.sp`
// takes the reference, so tests may create it with a bare `new`.
void ShowCombo(CShownCombo& s, CTavUIComboBox* pCombo) {
  s.Show(pCombo, 240, 60, TavRect(0, 0, 200, 28));
}

TEST(Combo, ItemsBeforeAndAfterTheViews) {
  auto* p = new CTavUIComboBox;
  p->AddString(u"one");
  p->AddString(u"two", true);
  EXPECT_EQ(p->GetSelectedItem(), 1);  // remembered
  CShownCombo s;
  ShowCombo(s, p);
  TavComboBox* pBox = s.sp->ComboBox();
  EXPECT_EQ(pBox->count(), 2);
  EXPECT_EQ(s.sp->GetSelectedItem(), 1);  // the native index
  // Once the views exist, `AddString` reaches only the element's own list, while `AddItem` reaches
  // the native box too. That is why the counts end at 4 stored and 3 listed.
  s.sp->AddString(u"stored only");
  EXPECT_EQ(pBox->count(), 2);
  s.sp->AddItem(u"listed");
  EXPECT_EQ(pBox->count(), 3);
  EXPECT_EQ(s.sp->GetItemCount(), 4);
}

TEST(Combo, OneChangePerUserChoiceNoneFromSelectItem) {
  auto* p = new CTavUIComboBox;
  for (const char16_t* t : {u"a", u"b", u"c"}) p->AddString(t);
  CShownCombo s;
  ShowCombo(s, p);
  CCounter changes, dropDowns;
  s.sp->OnChange(&changes, &CCounter::Count);
  s.sp->m_onDropDown.AddListener(dropDowns.Listener());
  s.sp->SelectItem(2);
  // Ends on "a", index 0, so the later choice of row 1 is a real change.
  s.sp->Select(u"a");
  EXPECT_EQ(changes.n, 0);
  EXPECT_EQ(s.sp->GetSelectedItem(), 0);

  TavComboBox* pBox = s.sp->ComboBox();
  pBox->setFocus();
  pBox->showPopup();
  EXPECT_EQ(dropDowns.n, 1);
  QAbstractItemView* pList = pBox->view();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pList->isVisible(); }));
  // This only moves the highlight in the open list; the Return that follows makes the choice, as a
  // user would.
  pList->setCurrentIndex(pList->model()->index(1, 0));
  QTest::keyClick(pList, Qt::Key_Return);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return !pList->isVisible(); }));
  // The whole sequence of opening, moving and choosing counts as one change.
  EXPECT_EQ(changes.n, 1);
  TAV::CStringT<char16_t> sText;
  ASSERT_TRUE(s.sp->GetSelectedItemText(sText));
  EXPECT_EQ(sText, TAV::CStringT<char16_t>(u"b"));

  // Typing raises nothing of its own.
  QTest::keyClicks(pBox->lineEdit(), QStringLiteral("zz"));
  EXPECT_EQ(changes.n, 1);
}

TEST(Combo, InvalidIndexesAreIgnored) {
  CShownCombo s;
  ShowCombo(s, new CTavUIComboBox);
  s.sp->InsertItem(0, u"x");  // empty: nothing can be inserted
  EXPECT_EQ(s.sp->GetItemCount(), 0);
  s.sp->AddItem(u"a");
  s.sp->InsertItem(1, u"after the last");  // at the count: ignored
  EXPECT_EQ(s.sp->GetItemCount(), 1);
  s.sp->InsertItem(0, u"front");
  EXPECT_EQ(s.sp->ComboBox()->itemText(0), "front");
  // With two items the valid indexes are 0 and 1, so 2 is the first one past the end. The count
  // must still be 2 after each round.
  for (int n : {-1, 2, 50}) {
    SCOPED_TRACE(n);
    s.sp->DeleteItem(n);
    s.sp->SelectItem(n);
    TAV::CStringT<char16_t> sText;
    EXPECT_FALSE(s.sp->GetItemText(n, sText));
    EXPECT_EQ(s.sp->GetItemCount(), 2);
  }
  EXPECT_EQ(s.sp->FindItem(u"A"), -1);  // always exact
}

TEST(Combo, DeleteAllClearsTheTypedText) {
  auto* p = new CTavUIComboBox;
  p->AddString(u"one");
  CShownCombo s;
  ShowCombo(s, p);
  // Typed text lives in the line edit and not among the items, so emptying the list has to clear
  // it separately.
  QTest::keyClicks(s.sp->ComboBox()->lineEdit(), QStringLiteral("typed"));
  s.sp->DeleteAllItems();
  EXPECT_TRUE(s.sp->ComboBox()->lineEdit()->text().isEmpty());
  EXPECT_EQ(s.sp->ComboBox()->count(), 0);
}

// Reaches the measurement hooks.
class CProbeCombo : public CTavUIComboBox {
 public:
  using CTavUIComboBox::DoGetMinSize;
  using CTavUIComboBox::DoGetPreferredSize;
};

TEST(Combo, SizesAndListHeight) {
  CShownCombo empty;
  auto* pEmpty = new CProbeCombo;
  ShowCombo(empty, pEmpty);
  TavSize size;
  // Without items there is nothing to measure: the call reports false and the minimum width is 0.
  EXPECT_FALSE(pEmpty->DoGetPreferredSize(size));
  EXPECT_EQ(pEmpty->DoGetMinSize().Width(), 0);

  auto* p = new CTavUIComboBox;
  p->AddString(u"item");
  CShownCombo s;
  ShowCombo(s, p);
  const TavSize natural = s.sp->GetNaturalSize();
  EXPECT_EQ(natural.Height(), 26);
  // The natural width is the height of one text line, cut to a whole number, and does not follow
  // the item's text.
  EXPECT_EQ(natural.Width(),
            static_cast<int>(QFontMetricsF(s.sp->ComboBox()->font()).lineSpacing()));
  s.sp->ComboBoxHeight(200);
  const int nItem = s.sp->ComboBox()->view()->sizeHintForRow(0);
  // Guards the division below against a row height of 0.
  ASSERT_GT(nItem, 0);
  // The height is turned into whole rows: with rows 18 high, 200 / 18 gives 11.
  EXPECT_EQ(s.sp->ComboBox()->maxVisibleItems(), 200 / nItem);
}

}  // namespace

namespace {

TEST(Combo, SelectedAndRemembered) {
  CRefCountingPtr<CTavUIComboBox> sp(new CTavUIComboBox);
  EXPECT_EQ(sp->GetSelectedItem(), -1);
  // `Selected` applies to the string added last, so "y" at index 1 is remembered.
  sp->AddString(u"x")->AddString(u"y")->Selected(true);
  EXPECT_EQ(sp->GetSelectedItem(), 1);
  sp->Select(u"x");
  EXPECT_EQ(sp->GetSelectedItem(), 0);
  sp->Select(u"missing");
  // A text that is not found leaves the earlier selection as it was.
  EXPECT_EQ(sp->GetSelectedItem(), 0);
  TAV::CStringT<char16_t> sText;
  ASSERT_TRUE(sp->GetSelectedItemText(sText));
  EXPECT_EQ(sText, TAV::CStringT<char16_t>(u"x"));
}

}  // namespace
