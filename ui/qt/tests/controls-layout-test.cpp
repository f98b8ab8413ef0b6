// controls-layout-test.cpp: the list box, select, combo box and tree laid
// out together by the table layout builder in one pane: each control gets
// its measured cell and shows what it holds.
#include <QComboBox>
#include <gtest/gtest.h>

#include "ui/qt/tav-outline-view.h"
#include "ui/qt/tav-ui-combo-box.h"
#include "ui/qt/tav-ui-list-box.h"
#include "ui/qt/tav-ui-select.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tav-ui-tree-view.h"
#include "ui/qt/tests/control-test-support.h"

namespace {

// Three rows, no children; ids are the texts' addresses.
class CFlatClient : public ITavUITreeViewDelegate {
 public:
  // Ids and objects are the same pointers here, so both conversions hand back what they get.
  void* ItemIdToObject(void* p) override { return p; }
  void* ObjectToItemId(void* p) override { return p; }
  // The parent is ignored, since only the root has children; `n` must stay within 0 to 2. The
  // const is cast away because ids are plain `void*`, and nothing writes through them.
  void* GetChildItemId(int n, void*) override { return const_cast<char16_t*>(kTexts[n]); }
  bool IsItemExpandable(void*) override { return false; }
  bool ShouldSelectItem(void*) override { return true; }
  bool IsGroupItem(void*) override { return false; }
  bool IsItemEditable(void*) override { return false; }
  // A null item is the root and has three rows; any other item is a leaf.
  int GetChildCount(void* p) override { return p ? 0 : 3; }
  TAV::CStringT<char16_t> GetItemText(void* p) override {
    return TAV::CStringT<char16_t>(static_cast<const char16_t*>(p));
  }
  QImage GetItemImage(void*) override { return QImage(); }
  QImage GetSelectedItemImage(void*) override { return QImage(); }
  // Static, so the addresses used as ids stay the same and valid for the whole run, and a row can
  // be checked by comparing pointers.
  static constexpr const char16_t* kTexts[3] = {u"first", u"second", u"third"};
};

// Measures the background view, the outer view of the element, and not the native control inside
// it.
QRect Geometry(ITavUIElement* p) {
  return TavNativeInterface(p)->BackgroundView()->geometry();
}

TEST(ControlsLayout, TableBuilderPlacesEveryControl) {
  auto pWindow = zemo::test::MakeWindow(420, 300);
  CRefCountingPtr<CTavUITablePane> spPane(new CTavUITablePane);
  CRefCountingPtr<CTavUITreeView> spTree(new CTavUITreeView);
  CRefCountingPtr<CTavUISelect> spSelect(new CTavUISelect);
  spSelect->AddString(u"Monday");
  spSelect->AddString(u"Tuesday", true);
  spSelect->MinWidthChars(CTavUIVariant(0))->Tooltip(u"day");
  spTree->Width(200);
  CRefCountingPtr<CTavUIComboBox> spCombo(new CTavUIComboBox);
  spCombo->AddString(u"red")->AddString(u"green", true);
  CRefCountingPtr<CTavUIListBox> spList(new CTavUIListBox);
  // The height of 120 is checked again after the layout, where the list may be given more but not
  // less.
  spList->AddString(u"one")->AddString(u"two")->MinSize(60, 120);
  // A plain local that is not reference counted, so it has to stay alive while the tree is shown.
  CFlatClient client;
  spTree->UpdateContent(&client);
  // Two rows of two cells: the select keeps its measured width beside a combo box that may grow
  // sideways, and the list and tree below may grow both ways.
  spPane->Layout()
      .Add(static_cast<CTavUIElementNativeBase*>(spSelect.operator CTavUISelect*()))
      ->Add(static_cast<CTavUIElementNativeBase*>(spCombo.operator CTavUIComboBox*()))
      ->FlexyWidth()
      ->EndRow()
      ->Add(static_cast<CTavUIElementNativeBase*>(spList.operator CTavUIListBox*()))
      ->Flexy()
      ->Add(static_cast<CTavUIElementNativeBase*>(spTree.operator CTavUITreeView*()))
      ->Flexy()
      ->EndLayout();
  ASSERT_TRUE(spPane->Initialize(pWindow.get(), true));
  spPane->UpdateLayout(TavRect(0, 0, 420, 300), true);
  zemo::test::Settle();

  for (ITavUIElement* p : {static_cast<ITavUIElement*>(spSelect.operator CTavUISelect*()),
                           static_cast<ITavUIElement*>(spCombo.operator CTavUIComboBox*()),
                           static_cast<ITavUIElement*>(spList.operator CTavUIListBox*()),
                           static_cast<ITavUIElement*>(spTree.operator CTavUITreeView*())}) {
    // Names the element in a failure message, since all four run through the same checks.
    SCOPED_TRACE(TAV::CStringT<char>(GfUnicodeToUtf8(p->ToString())).GetRawString());
    const QRect rc = Geometry(p);
    EXPECT_GT(rc.width(), 0);
    EXPECT_GT(rc.height(), 0);
    EXPECT_TRUE(TavNativeInterface(p)->GetView()->isVisible());
  }
  // The select is as wide as it measured; the second row lies below the first.
  EXPECT_EQ(Geometry(spSelect).width(), spSelect->GetNaturalSize().Width());
  // Qt's `bottom()` is top + height - 1, so a list directly below a select at top 0 with height 26
  // starts at 26 against a bottom of 25.
  EXPECT_GE(Geometry(spList).top(), Geometry(spSelect).bottom());
  EXPECT_GT(Geometry(spTree).left(), Geometry(spList).left());
  EXPECT_GE(Geometry(spList).height(), 120);
  EXPECT_EQ(spSelect->PopUpButton()->currentText(), "Tuesday");
  EXPECT_EQ(spCombo->ComboBox()->currentText(), "green");
  // Row 2 is the third text; the id is compared by address, not by its letters.
  EXPECT_EQ(spTree->GetItemAtRow(2), const_cast<char16_t*>(CFlatClient::kTexts[2]));

  const QImage shot = pWindow->grab().toImage();
  // A rough check that something was painted: the grab must exist and the pixel near its corner
  // must not be black.
  const bool bOk = !shot.isNull() && shot.pixelColor(5, 5) != QColor(Qt::black);
  zemo::test::CheckShot(shot, "controls-layout", bOk);
  EXPECT_TRUE(bOk);
  spPane->Uninitialize(true);
}

}  // namespace
