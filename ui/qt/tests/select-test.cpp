// select-test.cpp: the select's items and selection, one change per user
// choice and none from SelectItem, drop-down sinks, the table pop-up.
#include <QAbstractItemView>
#include <QMenu>
#include <gtest/gtest.h>

#include "ui/qt/tav-ui-select.h"
#include "ui/qt/tests/control-test-support.h"

namespace {

using zemo::test::CCounter;

using CShownSelect = zemo::test::CShown<CTavUISelect>;

void ShowSelect(CShownSelect& s, CTavUISelect* pSelect) {
  s.Show(pSelect, 240, 60, TavRect(0, 0, 200, 28));
}

CTavUISelect* ThreeItems() {
  auto* p = new CTavUISelect;
  p->AddString(u"alpha");
  p->AddString(u"beta", true);
  p->AddString(u"gamma");
  return p;
}

// Chooses the row in the open list with the keyboard, as a user does.
void ChooseWithKeys(TavPopUpButton* pButton, int nRow) {
  pButton->setFocus();
  pButton->showPopup();
  QAbstractItemView* pList = pButton->view();
  ASSERT_TRUE(zemo::test::WaitFor([&] { return pList->isVisible(); }));
  pList->setCurrentIndex(pList->model()->index(nRow, 0));
  QTest::keyClick(pList, Qt::Key_Return);
  ASSERT_TRUE(zemo::test::WaitFor([&] { return !pList->isVisible(); }));
}

TEST(Select, SecondAddedIsChosenOnceCreated) {
  CShownSelect s;
  ShowSelect(s, ThreeItems());
  EXPECT_EQ(s.sp->GetSelectedItem(), 1);
  EXPECT_EQ(s.sp->GetText(), TAV::CStringT<char16_t>(u"beta"));
  EXPECT_EQ(s.sp->PopUpButton()->count(), 3);
}

TEST(Select, OneChangePerUserChoiceNoneFromSelectItem) {
  CShownSelect s;
  ShowSelect(s, ThreeItems());
  CCounter changes;
  s.sp->OnChange(&changes, &CCounter::Count);
  zemo::test::CEventLog all;
  zemo::test::ListenAll(s.sp, &all);

  s.sp->SelectItem(2);
  s.sp->SelectItem(0);
  s.sp->SelectItem(7);  // out of range: current text unchanged
  EXPECT_EQ(changes.n, 0);
  EXPECT_EQ(s.sp->GetSelectedItem(), 0);

  ChooseWithKeys(s.sp->PopUpButton(), 2);
  EXPECT_EQ(changes.n, 1);
  EXPECT_EQ(all.Count(ITavUIElement::enEvent_Change), 0);  // called directly
  EXPECT_EQ(s.sp->GetSelectedString(), TAV::CStringT<char16_t>(u"gamma"));
  EXPECT_EQ(s.sp->GetText(), TAV::CStringT<char16_t>(u"gamma"));

  // Select with the current text raises nothing; another text one event.
  s.sp->Select(u"gamma");
  EXPECT_EQ(changes.n, 1);
  s.sp->Select(u"alpha");
  EXPECT_EQ(changes.n, 2);
  // That one is an event record: unhandled, it reaches the general listeners.
  EXPECT_EQ(all.Count(ITavUIElement::enEvent_Change), 1);
}

TEST(Select, ValuesAndItems) {
  CShownSelect s;
  ShowSelect(s, ThreeItems());
  s.sp->SetValue(CTavUIVariant(2));
  EXPECT_EQ(s.sp->GetValue().GetInt(), 2);
  EXPECT_TRUE(s.sp->GetValue().IsInt());
  EXPECT_EQ(s.sp->FindItem(u"BETA", false), 1);
  EXPECT_EQ(s.sp->FindItem(u"BETA", true), -1);
  TAV::CStringT<char16_t> sText;
  EXPECT_FALSE(s.sp->GetItemText(-1, sText));
  EXPECT_FALSE(s.sp->GetItemText(3, sText));
  s.sp->InsertItem(0, u"first");
  EXPECT_EQ(s.sp->PopUpButton()->itemText(0), "first");
  s.sp->DeleteItem(0);
  EXPECT_EQ(s.sp->PopUpButton()->count(), 3);
  EXPECT_THROW(s.sp->DeleteItem(5), TAV::CTavException);
  EXPECT_EQ(s.sp->GetItemCount(), 3);
  s.sp->DeleteAllItems();
  EXPECT_EQ(s.sp->PopUpButton()->count(), 0);
}

// Reaches the measurement hook.
class CProbeSelect : public CTavUISelect {
 public:
  using CTavUISelect::DoGetPreferredSize;
};

TEST(Select, SizesWithoutItems) {
  CShownSelect s;
  auto* pProbe = new CProbeSelect;
  ShowSelect(s, pProbe);
  TavSize size;
  EXPECT_FALSE(pProbe->DoGetPreferredSize(size));
  EXPECT_GT(s.sp->GetNaturalSize().Width(), 0);
}

TEST(Select, DropDownSinksAndDetach) {
  CShownSelect s;
  ShowSelect(s, ThreeItems());
  CCounter opened, closed;
  s.sp->m_onDropDownOpened.AddListener(opened.Listener());
  s.sp->m_onDropDownClosed.AddListener(closed.Listener());
  s.sp->NotifyDropDownOpen();
  s.sp->NotifyDropDownClose();
  EXPECT_EQ(opened.n, 1);
  EXPECT_EQ(closed.n, 1);
  s.sp->DetachAllCallbacks();
  s.sp->NotifyDropDownOpen();
  EXPECT_EQ(opened.n, 1);
}

// A delegate of both kinds: the pull-down shows its widget.
class CTableDelegate : public TavUISelectMenuDelegate, public TavUISelectPulldownDelegate {
 public:
  CTableDelegate() : m_pView(new QWidget) { m_pView->resize(20, 80); }
  ~CTableDelegate() override { delete m_pView; }
  void onControlCreate(CTavUISelect* p) override { m_pCreated = p; }
  void onControlDestroy() override { m_nDestroyed++; }
  void menuWillOpen() override { m_nOpened++; }
  QWidget* getView() override { return m_pView; }

  QWidget* m_pView;
  CTavUISelect* m_pCreated = nullptr;
  int m_nOpened = 0;
  int m_nDestroyed = 0;
};

TEST(Select, TablePopupShowsTheDelegatesWidget) {
  zemo::test::TestApp();
  auto spDelegate = std::make_shared<CTableDelegate>();
  auto* pSelect = new CTavUISelect;
  pSelect->SetDelegate(spDelegate);
  EXPECT_TRUE(pSelect->IsTablePopup());
  EXPECT_FALSE(pSelect->IsSimplePopup());
  pSelect->AddString(u"a somewhat long item text");
  {
    CShownSelect s;
    ShowSelect(s, pSelect);
    EXPECT_EQ(spDelegate->m_pCreated, pSelect);
    TavPopUpButton* pButton = s.sp->PopUpButton();
    EXPECT_EQ(pButton->count(), 1);  // the title entry only
    s.sp->Select(u"chosen");
    EXPECT_EQ(s.sp->GetText(), TAV::CStringT<char16_t>(u"chosen"));
    s.sp->AddString(u"more");
    EXPECT_EQ(pButton->count(), 1);
    // The widget is widened to the widest text plus 50.
    EXPECT_GE(spDelegate->m_pView->width(), 50 + 20);
    EXPECT_EQ(spDelegate->m_pView->width(), static_cast<int>(s.sp->GetNaturalSize().width));
    pButton->showPopup();
    ASSERT_TRUE(zemo::test::WaitFor([&] { return pButton->isPopupOpen(); }));
    EXPECT_EQ(spDelegate->m_nOpened, 1);
    EXPECT_TRUE(spDelegate->m_pView->isVisible());
    // Destroying a select whose pop-up is open closes it first.
    s.sp->Uninitialize(true);
    s.sp.Release();
  }
  EXPECT_EQ(spDelegate->m_nDestroyed, 1);
  EXPECT_EQ(spDelegate->m_pView->parent(), nullptr);  // given back, not deleted
}

TEST(Select, FlatComboBoxStoresItsStyle) {
  CRefCountingPtr<CGfFlatComboBox> sp(new CGfFlatComboBox);
  sp->AddTextItem(u"one", u"ignored", true, nullptr, true);
  EXPECT_EQ(sp->GetItemCount(), 1);
  sp->SetStyle(CGfFlatComboBox::enStyleFlat);
  EXPECT_EQ(sp->GetStyle(), CGfFlatComboBox::enStyleFlat);
}

}  // namespace

namespace {

class CMenuDelegate : public TavUISelectMenuDelegate {
 public:
  void onControlCreate(CTavUISelect*) override { nCreated++; }
  void menuWillOpen() override { nOpened++; }
  void menuDidClose() override { nClosed++; }
  int nCreated = 0, nOpened = 0, nClosed = 0;
};

TEST(Select, SimplePopupHearsTheListOpenAndClose) {
  auto spDelegate = std::make_shared<CMenuDelegate>();
  auto* p = ThreeItems();
  p->SetDelegate(spDelegate);
  EXPECT_TRUE(p->IsSimplePopup());
  CShownSelect s;
  ShowSelect(s, p);
  EXPECT_EQ(spDelegate->nCreated, 1);
  EXPECT_EQ(s.sp->PopUpButton()->count(), 3);  // an ordinary list
  s.sp->PopUpButton()->showPopup();
  EXPECT_EQ(spDelegate->nOpened, 1);
  s.sp->CancelTracking();
  EXPECT_EQ(spDelegate->nClosed, 1);
  EXPECT_FALSE(s.sp->PopUpButton()->view()->isVisible());
}

TEST(Select, ItemTextsAndTextValues) {
  CShownSelect s;
  ShowSelect(s, ThreeItems());
  s.sp->SetItemText(0, u"ALPHA");
  TAV::CStringT<char16_t> sText;
  ASSERT_TRUE(s.sp->GetItemText(0, sText));
  EXPECT_EQ(sText, TAV::CStringT<char16_t>(u"ALPHA"));
  EXPECT_EQ(s.sp->PopUpButton()->itemText(0), "ALPHA");
  EXPECT_THROW(s.sp->SetItemText(9, u"x"), TAV::CTavException);
  // A text value selects the entry with that title.
  s.sp->SetValue(CTavUIVariant(TAV::CStringT<char16_t>(u"gamma")));
  EXPECT_EQ(s.sp->GetSelectedItem(), 2);
  // A text no item has is shown all the same.
  s.sp->Select(u"elsewhere");
  EXPECT_EQ(s.sp->GetSelectedItem(), -1);
  EXPECT_EQ(s.sp->GetText(), TAV::CStringT<char16_t>(u"elsewhere"));
  s.sp->AddString(u"delta");
  s.sp->Selected(true);
  EXPECT_EQ(s.sp->GetSelectedItem(), 3);
  // Before the views, selection works on the stored state alone.
  CRefCountingPtr<CTavUISelect> spLoose(new CTavUISelect);
  spLoose->AddString(u"a");
  spLoose->SelectItem(0);
  EXPECT_EQ(spLoose->GetSelectedItem(), 0);
  EXPECT_EQ(spLoose->GetText(), TAV::CStringT<char16_t>(u"a"));
}

}  // namespace
