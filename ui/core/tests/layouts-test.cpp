// Flow, box and selector layouts over plain elements of fixed sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/core/tav-ui-box-layout.h"
#include "ui/core/tav-ui-flow-layout.h"
#include "ui/core/tav-ui-inline-layout.h"
#include "ui/core/tav-ui-selector-layout.h"
#include "ui/core/tests/test-elements.h"

namespace {

using zemo::test::CTestElement;

// Describes one child. w and h serve as both its minimum and its preferred size; bPreferred false
// makes it report no preferred size, and props holds pairs of property id and integer value.
struct Item {
  int w, h;
  bool bPreferred = true;
  std::vector<std::pair<int, int>> props = {};
  bool bVisible = true;
};

// Builds the elements for a case and keeps them in a container the layouts can work on. Items
// become elements in the given order, so an index in a case matches the index in the container.
class Children {
 public:
  explicit Children(const std::vector<Item>& items) {
    for (const Item& it : items) {
      auto* p = new CTestElement;
      p->m_minMeasure = TavSize(it.w, it.h);
      p->m_bHasPreferred = it.bPreferred;
      p->m_preferredMeasure = TavSize(it.w, it.h);
      // Properties and visibility are set before Initialize and before the element joins the list,
      // so a layout only meets finished children.
      for (const auto& prop : it.props) p->SetProperty(prop.first, CTavUIVariant(prop.second));
      if (!it.bVisible) p->SetVisible(false);
      p->Initialize();
      list.AddElement(p);
    }
  }
  ~Children() { list.RemoveAll(); }
  // Writes each position as "left,top-right,bottom", so a whole placement is compared in one step
  // and a failure prints readable numbers.
  std::vector<std::string> Rects() const {
    std::vector<std::string> r;
    for (int i = 0; i < list.GetCount(); ++i) {
      const TavRect rc = list.GetItem(i)->GetPosition();
      r.push_back(std::to_string(rc.Left()) + "," + std::to_string(rc.Top()) + "-" +
                  std::to_string(rc.Right()) + "," + std::to_string(rc.Bottom()));
    }
    return r;
  }
  CTavUIContainer list;
};

using Rects = std::vector<std::string>;

TEST(FlowLayout, PlainFlow) {
  struct Case {
    const char* pszLabel;
    std::vector<Item> items;
    // The gap follows each item, including an invisible one of width 0. With gap 5 the items start
    // at 0, 15 and 20, and the needed width is 30 + 5 = 35 because the last gap counts too.
    int nGap, nWidth, nMaxColumns;
    // Balanced centres the row within the given width: two items of 30 leave 40 of 100, so they
    // start at 20. The needed width is then the full 100, not 60.
    bool bBalanced;
    Rects rects;
    // In the wrapping case 40 + 40 + 40 exceeds 100, so the third item opens a second row and 80
    // by 20 is needed. With items 40 and 10 high in the first row, the second starts at 40 and the
    // needed height is 40 + 10 = 50.
    int nNeededW, nNeededH;
  } cases[] = {
      {"wraps when the next does not fit",
       {{40, 10}, {40, 10}, {40, 10}}, 0, 100, 0, false,
       {"0,0-40,10", "40,0-80,10", "0,10-40,20"}, 80, 20},
      {"row height is never reset",
       {{50, 40}, {50, 10}, {50, 10}, {50, 10}}, 0, 100, 0, false,
       {"0,0-50,40", "50,0-100,10", "0,40-50,50", "50,40-100,50"}, 100, 50},
      {"too wide alone sticks out on its own row",
       {{150, 10}, {10, 10}}, 0, 100, 0, false, {"0,0-150,10", "0,10-10,20"}, 150, 20},
      {"maximum columns", {{10, 10}, {10, 10}, {10, 10}}, 0, 100, 2, false,
       {"0,0-10,10", "10,0-20,10", "0,10-10,20"}, 20, 20},
      {"an invisible item keeps its gap and place",
       {{10, 10}, {10, 10, true, {}, false}, {10, 10}}, 5, 100, 0, false,
       {"0,0-10,10", "15,0-15,0", "20,0-30,10"}, 35, 10},
      {"balanced: centred as a block", {{30, 10}, {30, 10}}, 0, 100, 0, true,
       {"20,0-50,10", "50,0-80,10"}, 100, 10},
  };
  for (const Case& c : cases) {
    Children ch(c.items);
    CTavUIFlowLayout flow;
    flow.SetGaps(c.nGap, 0);
    // In the cases, 0 means no limit; the setter is then not called and the layout keeps its
    // default.
    if (c.nMaxColumns > 0) flow.SetMaxColumns(c.nMaxColumns);
    flow.SetBalanced(c.bBalanced);
    TAV::CTavArray<CTavUIFlowLayout::ElementInfo> result;
    int w = 0, h = 0;
    // Measures only: it fills result and the needed size without moving the children. The
    // UpdateLayout call below does the placing, so both paths are checked with the same items.
    flow.CalculateLayout(&ch.list, result, TavSize(c.nWidth, 100), w, h);
    EXPECT_EQ(w, c.nNeededW) << c.pszLabel;
    EXPECT_EQ(h, c.nNeededH) << c.pszLabel;
    flow.UpdateLayout(&ch.list, TavRect(0, 0, c.nWidth, 100), true, false);
    EXPECT_EQ(ch.Rects(), c.rects) << c.pszLabel;
  }
}

TEST(FlowLayout, AlignedColumns) {
  struct Case {
    const char* pszLabel;
    // Column widths come from the widest item in each column. Widths 50, 10, 10, 50 need 120 in
    // four columns, too much for 100; in three, the last item falls under the first and 50 + 10 +
    // 10 = 70 fits.
    std::vector<int> widths;
    // For widths 10, 10, 40, 40 in 65, four columns need 100, three need 40 + 10 + 40 = 90 and two
    // need 40 + 40 = 80, so one column remains. One column is the floor: an item of 120 keeps its
    // width even though only 100 is available.
    int nWidth;
    Rects rects;
    int nNeededW;
  } cases[] = {
      {"three columns", {50, 10, 10, 50}, 100,
       {"0,0-50,10", "50,0-60,10", "60,0-70,10", "0,10-50,20"}, 70},
      {"falls back to one column stretched to the widest", {10, 10, 40, 40}, 65,
       {"0,0-40,10", "0,10-40,20", "0,20-40,30", "0,30-40,40"}, 40},
      {"widest beyond the width: one column that wide", {10, 120}, 100,
       {"0,0-120,10", "0,10-120,20"}, 120},
  };
  for (const Case& c : cases) {
    std::vector<Item> items;
    for (int w : c.widths) items.push_back({w, 10});
    Children ch(items);
    CTavUIFlowLayout flow;
    flow.SetAlignColumns(true);
    TAV::CTavArray<CTavUIFlowLayout::ElementInfo> result;
    int w = 0, h = 0;
    flow.CalculateAlignedLayout(&ch.list, result, TavSize(c.nWidth, 100), w, h);
    EXPECT_EQ(w, c.nNeededW) << c.pszLabel;
    flow.UpdateLayout(&ch.list, TavRect(0, 0, c.nWidth, 100), true, false);
    EXPECT_EQ(ch.Rects(), c.rects) << c.pszLabel;
  }
}

TEST(FlowLayout, Sizes) {
  Children ch({{10, 5}, {20, 7}, {30, 6}});
  CTavUIFlowLayout flow;
  flow.SetGaps(5, 0);
  TavSize pref;
  EXPECT_TRUE(flow.GetPreferredSize(&ch.list, pref));
  // 10 + 20 + 30 plus three gaps of 5 makes 75; the height is that of the tallest item.
  EXPECT_EQ(pref, TavSize(75, 7));  // the trailing gap counts
  EXPECT_EQ(flow.GetMinSize(&ch.list), TavSize(0, 0));
  TavSize big(500, 500);
  EXPECT_FALSE(flow.AdjustSize(&ch.list, big));
  EXPECT_EQ(big, TavSize(500, 500));
  TavSize narrow(40, 1);
  // In 40 the first two items take 10 + 5 + 20 + 5 = 40, so the third wraps. The rows are 7 and 6
  // high, which gives 13, and the width asked for is kept.
  EXPECT_TRUE(flow.AdjustSize(&ch.list, narrow));
  EXPECT_EQ(narrow, TavSize(40, 13));

  Children empty({});
  CTavUIFlowLayout balanced;
  balanced.SetBalanced(true);
  TAV::CTavArray<CTavUIFlowLayout::ElementInfo> result;
  // Starting at -1 shows that both results are written even when there are no children. The
  // balanced flow still claims the full width of 80, while the aligned calculation claims none.
  int w = -1, h = -1;
  balanced.CalculateLayout(&empty.list, result, TavSize(80, 10), w, h);
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 0);
  balanced.CalculateAlignedLayout(&empty.list, result, TavSize(80, 10), w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

// Property pairs for Item::props. The mode decides how a slot gets its width: 2 shares what the
// others leave over, 0 takes CellWidthLengthValue as it stands, and 1, used in the percent case,
// reads that value as a percentage of the box.
const std::pair<int, int> kFlexWidth{CellWidthLengthMode, 2};
std::pair<int, int> FixedWidth(int n) { return {CellWidthLengthValue, n}; }
const std::pair<int, int> kFixedMode{CellWidthLengthMode, 0};

TEST(BoxLayout, HorizontalSlots) {
  struct Case {
    const char* pszLabel;
    std::vector<Item> items;
    int nWidth;
    // The fixed slot goes first: 100 - 20 = 80 is split into 40 and 40. With 101 the remaining 81
    // gives 40, and the last flexible slot takes 41 so no pixel is lost. Half of 101 is cut to 50,
    // and content of 30 with paddings 3 and 4 makes 37.
    std::vector<int> slots;
  } cases[] = {
      {"fixed and two flexible share 80",
       {{5, 10, true, {kFixedMode, FixedWidth(20)}}, {5, 10, true, {kFlexWidth}},
        {5, 10, true, {kFlexWidth}}},
       100, {20, 40, 40}},
      {"the last flexible takes the remainder",
       {{5, 10, true, {kFixedMode, FixedWidth(20)}}, {5, 10, true, {kFlexWidth}},
        {5, 10, true, {kFlexWidth}}},
       101, {20, 40, 41}},
      {"percent of the box", {{5, 10, true, {{CellWidthLengthMode, 1}, FixedWidth(50)}}}, 101, {50}},
      {"by content with paddings", {{30, 10, true, {{CellPaddingLeft, 3}, {CellPaddingRight, 4}}}},
       100, {37}},
  };
  for (const Case& c : cases) {
    Children ch(c.items);
    CTavUIBoxLayout box;
    box.UpdateLayout(&ch.list, TavRect(0, 0, c.nWidth, 20), true, false);
    std::vector<int> slots;
    // Reads the slots rather than the element rectangles, because a slot also contains the
    // paddings around its element.
    for (int i = 0; i < ch.list.GetCount(); ++i) slots.push_back(box.GetSlotWidth(i));
    EXPECT_EQ(slots, c.slots) << c.pszLabel;
  }
}

TEST(BoxLayout, FlexibleWidthTakesTheMinimumHeight) {
  Children ch({{5, 8, true, {kFlexWidth}}});
  auto* p = static_cast<CTestElement*>(ch.list.GetItem(0));
  // Children set both measures to 5 by 8. The preferred one is raised here so that the height of 8
  // can only have come from the minimum.
  p->m_preferredMeasure = TavSize(50, 30);
  CTavUIBoxLayout box;
  box.ComputeLayout(&ch.list, CTavUIBoxLayout::enEffective, TavSize(100, 100));
  EXPECT_EQ(box.GetSlotHeight(0), 8);
  box.SetVertical(true);
  box.ComputeLayout(&ch.list, CTavUIBoxLayout::enEffective, TavSize(100, 100));
  EXPECT_EQ(box.GetSlotWidth(0), 100);  // a vertical box spans its width
}

TEST(BoxLayout, HorizontalPlacement) {
  struct Case {
    const char* pszLabel;
    std::vector<Item> items;
    // The box is 100 by 40. A right-aligned item takes the free space in front of it, 100 - 60 =
    // 40, so it starts at 60 and the next one at 80. Centring gives (100 - 10) / 2 = 45 across and
    // (40 - 10) / 2 = 15 down. An item starting at 80 with width 40 is cut at 100, and the one
    // after it is left with no width.
    Rects rects;
  } cases[] = {
      {"right-aligned pushes itself and the rest to the edge",
       {{20, 10}, {20, 10, true, {{CellHorizontalFill, 0}, {CellHorizontalAlign, 2}}}, {20, 10}},
       {"0,0-20,10", "60,0-80,10", "80,0-100,10"}},
      {"centred on the box's centre",
       {{10, 10, true, {{CellHorizontalFill, 0}, {CellHorizontalAlign, 0}}}},
       {"45,0-55,10"}},
      {"vertically centred", {{10, 10, true, {{CellVerticalFill, 0}, {CellVerticalAlign, 0}}}},
       {"0,15-10,25"}},
      {"clipped at the right edge", {{80, 10}, {40, 10}, {30, 10}},
       {"0,0-80,10", "80,0-100,10", "100,0-100,10"}},
      {"an invisible item gets an empty rectangle", {{10, 10, true, {}, false}, {10, 10}},
       {"0,0-0,0", "0,0-10,10"}},
  };
  for (const Case& c : cases) {
    Children ch(c.items);
    CTavUIBoxLayout box;
    box.UpdateLayout(&ch.list, TavRect(0, 0, 100, 40), true, false);
    EXPECT_EQ(ch.Rects(), c.rects) << c.pszLabel;
  }
}

TEST(BoxLayout, VerticalAndSizes) {
  Children ch({{20, 10}, {30, 5, true, {{CellHorizontalFill, 0}, {CellHorizontalAlign, 2}}}});
  CTavUIBoxLayout box;
  box.SetVertical(true);
  box.SetGap(4);
  box.UpdateLayout(&ch.list, TavRect(0, 0, 100, 100), true, false);
  // The second item starts at 10 + 4 = 14 and, aligned right without filling, spans 70 to 100.
  EXPECT_EQ(ch.Rects(), (Rects{"0,0-20,10", "70,14-100,19"}));
  TavSize pref;
  EXPECT_TRUE(box.GetPreferredSize(&ch.list, pref));
  // A vertical box needs the widest item, 30, and the sum of heights with one gap between them, 10
  // + 4 + 5 = 19.
  EXPECT_EQ(pref, TavSize(30, 19));
  EXPECT_EQ(box.GetMinSize(&ch.list), TavSize(30, 19));
  TavSize size(30, 19);
  // The size already matches the content, so nothing is adjusted and the answer is false.
  EXPECT_FALSE(box.AdjustSize(&ch.list, size));

  Children empty({});
  EXPECT_EQ(box.GetMinSize(&empty.list), TavSize(0, 0));
  box.UpdateLayout(&empty.list, TavRect(0, 0, 10, 10), true, false);
}

TEST(SelectorLayout, Sizing) {
  Children ch({{100, 20}, {40, 80}, {200, 5, false}});
  CTavUISelectorLayout sel;
  TavSize pref;
  EXPECT_TRUE(sel.GetPreferredSize(&ch.list, pref));
  EXPECT_EQ(pref, TavSize(100, 20));  // the first element by default
  sel.SetUseAllItems(true);
  EXPECT_TRUE(sel.GetPreferredSize(&ch.list, pref));
  EXPECT_EQ(pref, TavSize(100, 80));  // the one without a preferred size is left out
  // The minimum does count the third item, which has no preferred size: its 200 is the greatest
  // width, while the height of 80 comes from the second.
  EXPECT_EQ(sel.GetMinSize(&ch.list), TavSize(200, 80));
  sel.SetUseAllItems(false);
  // With no tab selected and not all items in use, there is no element to measure: the preferred
  // size and the adjustment answer false and the minimum is zero.
  sel.SetSelectedTab(-1);
  TavSize untouched(1, 1);
  EXPECT_FALSE(sel.GetPreferredSize(&ch.list, untouched));
  EXPECT_EQ(sel.GetMinSize(&ch.list), TavSize(0, 0));
  EXPECT_FALSE(sel.AdjustSize(&ch.list, untouched));
  // Placement does not depend on the selection: even with -1, all three children get the whole
  // rectangle.
  sel.UpdateLayout(&ch.list, TavRect(5, 5, 50, 60), true, false);
  EXPECT_EQ(ch.Rects(), (Rects{"5,5-50,60", "5,5-50,60", "5,5-50,60"}));

  Children empty({});
  EXPECT_FALSE(sel.GetPreferredSize(&empty.list, pref));
  EXPECT_EQ(sel.GetMinSize(&empty.list), TavSize(0, 0));
}

}  // namespace

namespace {

// Ends the line after the item that carries it, even if more would fit.
const std::pair<int, int> kLast{HtmlItemLastInLine, 1};

TEST(InlineLayout, LinesFillsAndPercents) {
  struct Case {
    const char* pszLabel;
    std::vector<Item> items;
    // Fill items, mode 2, split the width: 91 gives 45 and then 46 for the last. A percent item,
    // mode 1, starts at 50 of 100 and absorbs the difference: beside an item of 40 it grows by 10
    // to 60, beside one of 60 it shrinks by 10 to 40.
    int nWidth, nHeight;
    // A block takes the full width of a line of its own, so the item after it starts a new line at
    // 20. Right alignment gives 100 - 10 = 90 and centring (100 - 10) / 2 = 45.
    Rects rects;
  } cases[] = {
      {"two fill items share 90", {{10, 10, true, {{HtmlItemWidthMode, 2}}}, {10, 10, true, {{HtmlItemWidthMode, 2}}}},
       90, 10, {"0,0-45,10", "45,0-90,10"}},
      {"the last fill item takes the remainder",
       {{10, 10, true, {{HtmlItemWidthMode, 2}}}, {10, 10, true, {{HtmlItemWidthMode, 2}}}}, 91, 10,
       {"0,0-45,10", "45,0-91,10"}},
      {"a percent item grows by the slack",
       {{10, 10, true, {{HtmlItemWidthMode, 1}, {CellWidthLengthValue, 50}}}, {40, 10}}, 100, 10,
       {"0,0-60,10", "60,0-100,10"}},
      {"a percent item shrinks by the overflow",
       {{10, 10, true, {{HtmlItemWidthMode, 1}, {CellWidthLengthValue, 50}}}, {60, 10}}, 100, 10,
       {"0,0-40,10", "40,0-100,10"}},
      {"a block stands alone and fills its line",
       {{10, 10}, {10, 10, true, {{HtmlItemIsBlock, 1}}}, {10, 10}}, 100, 40,
       {"0,0-10,10", "0,10-100,20", "0,20-10,30"}},
      {"last in line ends the line; the last line stretches",
       {{10, 10, true, {kLast}}, {20, 10}}, 100, 50, {"0,0-10,10", "0,10-20,20"}},
      {"right-aligned pushes to the edge",
       {{10, 10}, {10, 10, true, {{HtmlItemAlignHorizontal, 2}}}}, 100, 10,
       {"0,0-10,10", "90,0-100,10"}},
      {"centred on the centre", {{10, 10, true, {{HtmlItemAlignHorizontal, 0}}}}, 100, 10,
       {"45,0-55,10"}},
  };
  for (const Case& c : cases) {
    Children ch(c.items);
    CTavUIHtmlLayout html;
    html.UpdateLayout(&ch.list, TavRect(0, 0, c.nWidth, c.nHeight), true, false);
    EXPECT_EQ(ch.Rects(), c.rects) << c.pszLabel;
    EXPECT_EQ(html.GetLines(), nullptr) << c.pszLabel;  // a placement ends with Reset
  }
}

TEST(InlineLayout, Sizes) {
  Children ch({{10, 5}, {20, 7, true, {kLast}}, {30, 6, true, {{HtmlItemWidthMode, 2}}}});
  CTavUIHtmlLayout html;
  html.SetGaps(4, 3);
  TavSize pref;
  EXPECT_TRUE(html.GetPreferredSize(&ch.list, pref));
  // The marked second item splits the content into two lines. The first is 10 + 4 + 20 = 34 wide
  // and 7 high, the second 30 wide and 6 high, with the vertical gap of 3 between them.
  EXPECT_EQ(pref, TavSize(34, 7 + 3 + 6));
  // Measuring leaves the computed lines in place, unlike a placement, so they can be inspected
  // here.
  ASSERT_NE(html.GetLines(), nullptr);
  EXPECT_EQ(html.GetLines()->size(), 2u);
  TavSize size(100, 100);
  EXPECT_TRUE(html.AdjustSize(&ch.list, size));
  EXPECT_EQ(size, TavSize(100, 16));  // the fill item takes the width; content height

  Children empty({});
  EXPECT_EQ(html.GetMinSize(&empty.list), TavSize(0, 0));
}

}  // namespace
