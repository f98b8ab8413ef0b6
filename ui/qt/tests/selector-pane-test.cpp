// Tests of the selector pane.
#include "ui/qt/tav-ui-selector-pane.h"
#include "ui/qt/tests/qt-test-support.h"

using zemo::test::CPlainNativeElement;
using zemo::test::MakeWindow;

namespace {

void* Id(intptr_t n) { return reinterpret_cast<void*>(n); }

class CPage : public CPlainNativeElement {
 public:
  CPage(int w, int h) { SetSize(TavSize(w, h)); }
};

struct CSelectorFixture {
  CRefCountingPtr<CTavUISelectorPane> sp{new CTavUISelectorPane};
  CRefCountingPtr<CPage> p0{new CPage(50, 40)}, p1{new CPage(80, 30)}, p2{new CPage(60, 70)};
  CSelectorFixture() { sp->AddItem(Id(10), p0)->AddItem(Id(11), p1)->AddItem(Id(12), p2); }
  std::vector<bool> Visible() const {
    return {p0->IsVisible(), p1->IsVisible(), p2->IsVisible()};
  }
};

TEST(SelectorPane, FirstItemIsSelectedAndSelectionSwitches) {
  CSelectorFixture f;
  EXPECT_EQ(f.sp->GetSelectedItemIndex(), 0);
  EXPECT_EQ(f.sp->GetSelectedItem(), Id(10));
  EXPECT_EQ(f.Visible(), (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(f.sp->SelectItem(Id(12)));
  EXPECT_EQ(f.Visible(), (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(f.sp->SelectItem(Id(12)));
  EXPECT_FALSE(f.sp->SelectItem(Id(99)));
  EXPECT_EQ(f.sp->GetSelectedItemIndex(), 2);
}

TEST(SelectorPane, DeleteAndMoveKeepTheSelectedItem) {
  {
    CSelectorFixture f;
    f.sp->SelectItemIndex(2);
    f.sp->DeleteItem(0);
    EXPECT_EQ(f.sp->GetSelectedItemIndex(), 1);
    EXPECT_EQ(f.sp->GetSelectedItem(), Id(12));
    f.sp->DeleteItem(1);
    EXPECT_EQ(f.sp->GetSelectedItemIndex(), -1);
    EXPECT_EQ(f.sp->GetSelectedItem(), nullptr);
  }
  const struct {
    const char* label;
    int nSelected;
    int nExpected;
  } cases[] = {{"item 1 selected", 1, 0}, {"item 0 selected", 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CSelectorFixture f;
    f.sp->SelectItemIndex(c.nSelected);
    f.sp->MoveItem(0, 2);
    EXPECT_EQ(f.sp->GetSelectedItemIndex(), c.nExpected);
    EXPECT_EQ(f.sp->GetItemIdentifier(c.nExpected), Id(10 + c.nSelected));
  }
}

TEST(SelectorPane, InsertKeepsTheSelectionAndPlaceholderContent) {
  CSelectorFixture f;
  CRefCountingPtr<CPage> e(new CPage(5, 5));
  f.sp->InsertItem(0, Id(9), e);
  EXPECT_EQ(f.sp->GetSelectedItemIndex(), 1);
  EXPECT_EQ(f.sp->GetSelectedItem(), Id(10));
  EXPECT_FALSE(e->IsVisible());
  CRefCountingPtr<CPage> content(new CPage(5, 5));
  f.sp->AddItem()->ItemIdentifier(Id(20))->ItemContent(content);
  EXPECT_EQ(f.sp->GetItemContent(Id(20)), content.operator->());
  EXPECT_EQ(f.sp->GetItemCount(), 5);
}

// Layout: the pane takes the selected item's size, every item the whole area.
TEST(SelectorPane, SizedBySelectedOrAllItems) {
  auto pWindow = MakeWindow(200, 200);
  CSelectorFixture f;
  TavSize size;
  ASSERT_TRUE(f.sp->GetPreferredSize(size));
  EXPECT_EQ(size, TavSize(50, 40));
  f.sp->SelectItemIndex(1);
  f.sp->ResetCache(0);
  ASSERT_TRUE(f.sp->GetPreferredSize(size));
  EXPECT_EQ(size, TavSize(80, 30));
  f.sp->UseAllItems(true);
  f.sp->ResetCache(0);
  ASSERT_TRUE(f.sp->GetPreferredSize(size));
  EXPECT_EQ(size, TavSize(80, 70));
  ASSERT_TRUE(f.sp->Initialize(pWindow.get(), true));
  f.sp->UpdateLayout(TavRect(10, 10, 150, 110), true);
  EXPECT_EQ(f.p1->BackgroundView()->geometry(), QRect(0, 0, 140, 100));
  EXPECT_TRUE(f.p1->BackgroundView()->isVisible());
  EXPECT_FALSE(f.p0->BackgroundView()->isVisible());
  f.sp->Uninitialize(true);
}

}  // namespace
