// Tree view drawing tests, painted into offscreen images: row backgrounds
// by state, the space right of the last column, what a dirty rectangle
// leaves alone, hidden columns, the item drop marker, the border and the
// message of an empty search view.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/qt/tav-ui-color.h"
#include "ui/views/tav-tree-mvc-base.h"
#include "ui/views/tav-tree-mvc-renderer.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/views/tests/views-test-support.h"

using zemo::test::AddItem;
using zemo::test::CHostView;
using zemo::test::NewStore;
using Iter = CTavUITreeMVCIter;

namespace {

CTavUIVariant Hex(int r, int g, int b) {
  TAV::CStringT<char16_t> s;
  StringFromCOLORREF(static_cast<COLORREF>(r | (g << 8) | (b << 16)) | 0xFF000000u, s);
  return CTavUIVariant(s);
}

const QColor kEven(200, 0, 0), kOdd(0, 200, 0), kFocused(0, 0, 200);

// Two columns 100 and 80 wide under a 22-pixel header; four rows of 16
// without children; row 2 focused. The row backgrounds: red even, green
// odd, blue focused or selected.
class CDrawView : public CHostView {
 public:
  CDrawView() {
    zemo::test::TestApp();
    client = TavRect(0, 0, 200, 100);
    for (int i = 0; i < 2; i++) {
      CTavUITreeMVCColumn* pColumn = new CTavUITreeMVCColumn;
      pColumn->ID(i + 1)->ModelIndex(0);
      pColumn->GetHeaderRenderer()->SetProperty(static_cast<int>(EnTavUIStyleId::MinHeight),
                                                CTavUIVariant(20));
      AddColumn(pColumn);
      SetColumnWidth(static_cast<unsigned long>(i), i == 0 ? 84 : 79);
    }
    CTavUITreeMVCRenderer* pFill = GetFillBackgroundRenderer();
    pFill->SetProperty(static_cast<int>(EnTavUIStyleId::BackgroundColor), Hex(200, 0, 0));
    pFill->AlternativeBackgroundColor(Hex(0, 200, 0))
        ->BackgroundColorForFocusedState(Hex(0, 0, 200));
    spStore = NewStore(1);
    for (const char* s : {"a", "b", "c", "d"}) items.push_back(AddItem(spStore, Iter(), s));
    SetModel(spStore);
    SetFocusedItem(items[2]);
  }
  // Paints the dirty rectangle into a white image of the client size.
  QImage Paint(TavRect rcDirty) {
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    CTavUIElementDrawContext context;
    context.m_pContext = &painter;
    TavPoint scroll(0, 0);
    DoDrawPartial(rcDirty, scroll, context);
    DoDrawBorder(TavRect(0, 0, 200, 100), context);
    painter.end();
    return image;
  }
  void StartItemDrag(int nDropRow) {
    m_bItemDragging = true;
    m_nDropRow = nDropRow;
  }
  CRefCountingPtr<CTavUITreeMVCStore> spStore;
  std::vector<Iter> items;
};

int RowMid(int nRow) { return 22 + nRow * 16 + 8; }

}  // namespace

TEST(TreeViewDraw, RowBackgroundsAndDirtyAreas) {
  struct Probe {
    int x, y;
    QColor color;
  };
  struct Case {
    const char* name;
    TavRect dirty;
    std::vector<Probe> probes;
  };
  const QColor white(Qt::white);
  const Case cases[] = {
      {"whole view",
       TavRect(0, 0, 200, 100),
       {{5, RowMid(0), kEven},
        {5, RowMid(1), kOdd},
        {5, RowMid(2), kFocused},
        {5, RowMid(3), kOdd},
        {190, RowMid(1), kOdd},         // right of the last column
        {5, 22 + 4 * 16 + 4, white}}},  // below the rows
      {"right of all columns", TavRect(185, 0, 200, 100), {{190, RowMid(1), white}}},
      {"inside the header", TavRect(0, 0, 200, 10), {{5, RowMid(0), white}}},
      {"one row",
       TavRect(0, RowMid(1) - 2, 200, RowMid(1) + 2),
       {{5, RowMid(1), kOdd}, {5, RowMid(0), white}, {5, RowMid(2), white}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDrawView view;
    const QImage image = view.Paint(c.dirty);
    for (const Probe& p : c.probes) {
      EXPECT_EQ(image.pixelColor(p.x, p.y), p.color) << p.x << "," << p.y;
    }
  }
}

TEST(TreeViewDraw, SelectionHiddenColumnAndDropMarker) {
  CDrawView view;
  view.SetMultiSelect(true);
  view.AddToSelection(view.items[0]);
  view.SetColumnVisible(1, false);  // the second column takes no space
  view.StartItemDrag(1);
  const QColor kDrop = QColorFromString(tree_mvc_default_colors.drop_marker);
  ASSERT_NE(kDrop, kOdd);
  const QImage image = view.Paint(TavRect(0, 0, 200, 100));
  EXPECT_EQ(image.pixelColor(5, RowMid(0)), kFocused);  // selected
  // Only the first column is shown: nothing fills the space right of it.
  EXPECT_EQ(image.pixelColor(150, RowMid(1)), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(5, 22 + 16), kDrop);  // along row 1's top
  EXPECT_EQ(image.pixelColor(5, 22 + 16 + 3), kOdd);
  view.StartItemDrag(4);  // after the last row
  const QImage end = view.Paint(TavRect(0, 0, 200, 100));
  EXPECT_EQ(end.pixelColor(5, 22 + 64), kDrop);
}

TEST(TreeViewDraw, EmptySearchViewShowsItsMessage) {
  CDrawView view;
  CTavUITreeMVCClause clause;
  clause.AddTail(CTavUITreeMVCTerm{0, 0, u"zzz"});
  view.DoSearch(clause);
  ASSERT_EQ(view.GetDisplaySet()->GetRowCount(), 0u);
  const QImage image = view.Paint(TavRect(0, 0, 200, 100));
  int nPainted = 0;
  for (int y = 22; y < 100; y++) {
    for (int x = 1; x < 199; x++) nPainted += image.pixelColor(x, y) != QColor(Qt::white);
  }
  EXPECT_GT(nPainted, 0);
  view.SetNoSearchResultsRenderer(nullptr);
  const QImage none = view.Paint(TavRect(0, 22, 200, 99));
  for (int y = 22; y < 99; y++) {
    for (int x = 1; x < 199; x++)
      ASSERT_EQ(none.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
  }
}
