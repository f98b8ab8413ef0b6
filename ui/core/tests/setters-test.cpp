// The fluent setters: which properties each composite setter writes, in
// which order, and the element setters' ids, classes and listeners.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/core/tav-ui-setters.h"
#include "ui/core/tav-ui-style-sheet-fluent.h"
#include "ui/core/tests/test-elements.h"

namespace {

using zemo::test::CTestElement;

// Records every SetProperty as "id=value".
class CRecorder : public CTavUIStyleAllSettingsT<CRecorder> {
 public:
  std::vector<std::string> writes;
  // The fluent base calls this on the derived class for each property it writes. Values are kept
  // as text, so a boolean reads "true" or "false" and a number reads as its digits.
  void SetProperty(int nId, const CTavUIVariant& value) {
    std::string s = std::to_string(nId) + "=";
    const TAV::CStringT<char16_t> sValue = value.GetString();
    for (int i = 0; i < sValue.GetLength(); i++) s += static_cast<char>(sValue[i]);
    writes.push_back(s);
  }
};

struct CLength {  // the two members the length setters read
  int m_mode;
  int m_nValue;
};

// Whole lists are compared, so a missing, extra or reordered write fails. Order matters when an id
// is written twice, as the later value then holds: CellFlexy writes 89=2 and 90=0, and
// CellWidth(120) after it writes 89=0 and 90=120. The order also differs between setters: Padding
// writes both horizontal sides first, while CellPadding goes through its ids in rising order.
TEST(FluentSettersTest, CompositeSettersWriteInOrder) {
  struct {
    const char* pszLabel;
    std::function<CRecorder*(CRecorder&)> set;
    std::vector<std::string> want;
  } const aCases[] = {
      {"WordWrap", [](CRecorder& r) { return r.WordWrap(); },
       {"49=true", "51=false", "52=false", "53=false"}},
      {"NoWordWrap", [](CRecorder& r) { return r.NoWordWrap(); }, {"49=false"}},
      {"EndEllipsis", [](CRecorder& r) { return r.EndEllipsis(); },
       {"51=true", "53=false", "52=false", "49=false", "48=false"}},
      {"EndEllipsis with a value", [](CRecorder& r) { return r.EndEllipsis(CTavUIVariant(true)); },
       {"51=true"}},
      {"CharWrap", [](CRecorder& r) { return r.CharWrap(); },
       {"50=true", "48=true", "49=true", "51=false", "52=false", "53=false"}},
      {"CellFlexy then CellWidth", [](CRecorder& r) { return r.CellFlexy()->CellWidth(120); },
       {"89=2", "90=0", "91=2", "92=0", "89=0", "90=120"}},
      {"CellWidthPercents", [](CRecorder& r) { return r.CellWidthPercents(50); }, {"89=1", "90=50"}},
      {"CellWidth of a length", [](CRecorder& r) { return r.CellWidth(CLength{3, 0}); },
       {"89=3", "90=0"}},
      {"CellHorizontalAlign leaves the fill",
       [](CRecorder& r) { return r.CellHorizontalAlign(enTavUIHAlignRight); }, {"95=2"}},
      {"CellAlignRight", [](CRecorder& r) { return r.CellAlignRight(); }, {"93=false", "95=2"}},
      {"CellCenter", [](CRecorder& r) { return r.CellCenter(); },
       {"93=false", "94=false", "95=0", "96=0"}},
      {"Padding h v", [](CRecorder& r) { return r.Padding(5, 10); },
       {"13=5", "15=5", "14=10", "16=10"}},
      {"CellPadding h v", [](CRecorder& r) { return r.CellPadding(5, 10); },
       {"97=5", "98=10", "99=5", "100=10"}},
      {"Gaps", [](CRecorder& r) { return r.Gaps(8); }, {"86=8", "85=8"}},
      {"FontWeightBold", [](CRecorder& r) { return r.FontWeightBold(); }, {"25=9"}},
      {"FontWeightSemibold", [](CRecorder& r) { return r.FontWeightSemibold(); }, {"25=7"}},
      {"FontSizeLargest", [](CRecorder& r) { return r.FontSizeLargest(); }, {"24=5005"}},
      {"Size", [](CRecorder& r) { return r.Size(3, 4); }, {"7=3", "8=3", "9=4", "10=4"}},
      {"Column", [](CRecorder& r) { return r.Column(2); }, {"101=false", "104=false", "105=0", "107=2"}},
      {"RowRemainder", [](CRecorder& r) { return r.RowRemainder(); }, {"109=0", "111=true"}},
      {"WidthChars", [](CRecorder& r) { return r.WidthChars(12); }, {"56=12", "11=true"}},
      {"AutoScrollBars", [](CRecorder& r) { return r.AutoScrollBars(true); }, {"69=true", "68=true"}},
      {"Disabled", [](CRecorder& r) { return r.Disabled(); }, {"2=false"}},
  };
  for (const auto& c : aCases) {
    CRecorder recorder;
    // Each setter must return the object it was called on, or a chain would go on writing
    // somewhere else.
    EXPECT_EQ(c.set(recorder), &recorder) << c.pszLabel;
    EXPECT_EQ(recorder.writes, c.want) << c.pszLabel;
  }
  CRecorder recorder;
  // Width 6 goes to ids 7 and 8 and height 2 to ids 9 and 10, the same pairs that Size(3, 4)
  // writes. It cannot stand in the table above, because that needs a returned pointer.
  recorder.SetFixedSize(TavSize(6, 2));  // ends a chain: returns nothing
  EXPECT_EQ(recorder.writes, (std::vector<std::string>{"7=6", "8=6", "9=2", "10=2"}));
}

// An element with the element setters.
class CSettable : public CTestElement, public CTavUIElementNativeSettingsT<CSettable> {};

TEST(FluentSettersTest, ElementIdClassesAndProperties) {
  CRefCountingPtr<CSettable> sp(new CSettable());
  // The second ID() replaces the number, but the selector entry made by the first one stays, so
  // the element can be found under both 7 and 8.
  sp->ID(7)->ID(8)->Class("x")->Width(40)->CellFlexyWidth()->AccName(CTavUIVariant(u"name"));
  EXPECT_EQ(sp->GetID(), 8);
  EXPECT_NE(sp->GetStyleSelector().Find(TAV::CStringT<char>("\3__ID__7")), nullptr);
  EXPECT_NE(sp->GetStyleSelector().Find(TAV::CStringT<char>("\3__ID__8")), nullptr);
  EXPECT_NE(sp->GetStyleSelector().Find(TAV::CStringT<char>("x")), nullptr);
  EXPECT_EQ(sp->GetMinSize().Width(), 40);
  // CellFlexyWidth() sets the length mode to 2, the same value that CellFlexy writes to id 89 in
  // the table above.
  EXPECT_EQ(sp->GetStyleProp(CellWidthLengthMode)->GetInt(), 2);
  sp->Tooltip(u"tip")->Tag(u"tag");
  EXPECT_TRUE(sp->GetTag() == u"tag");
  EXPECT_TRUE(sp->GetTooltipText().GetString() == u"tip");
}

TEST(FluentSettersTest, ListenerSetters) {
  // Declared before the element, so it outlives the listeners, which call into it by pointer.
  struct CDialog {
    int nClicks = 0;
    int nEvents = 0;
    // Returns false, meaning not handled, so the event goes on to the next listener and in the end
    // to OnAny.
    bool OnOk() {
      nClicks++;
      return false;
    }
    bool OnAny(CTavUIEvent*) {
      nEvents++;
      return false;
    }
  } dialog;
  CRefCountingPtr<CSettable> sp(new CSettable());
  auto* pHandler = new CTavSimpleEventHandlerT<CDialog>(&dialog, &CDialog::OnOk);
  sp->OnClickHandler(pHandler)->OnClickHandler(pHandler)->OnEvent(&dialog, &CDialog::OnAny);
  sp->FireSimpleEvent(1, false);
  EXPECT_EQ(dialog.nClicks, 2);  // the same delegate twice runs twice
  EXPECT_EQ(dialog.nEvents, 1);  // OnEvent sees what no click listener handled
  // A disabled element does not run its click listeners, so the second event 1 leaves nClicks at
  // 2.
  sp->Disabled();
  sp->FireSimpleEvent(1, false);
  EXPECT_EQ(dialog.nClicks, 2);
  // Event 7 still reaches its listener although the element is disabled. The listener is OnOk
  // again, so the change is counted in nClicks, which goes from 2 to 3.
  sp->OnChange(&dialog, &CDialog::OnOk);
  sp->FireSimpleEvent(7, false);
  EXPECT_EQ(dialog.nClicks, 3);
}

TEST(FluentSettersTest, SheetSettersWriteTheRule) {
  CTavUIStyleSheet sheet;
  // Class, Descendant and Text build up the selector; the setters after them write into the rule
  // that it names. The path below needs one entry for each step, with "\3." standing for
  // Descendant().
  sheet.Class("info")->Descendant()->Text()->FontSizeLargest()->CellCenterVert();
  CTavUIStyleSheetBase::CSelector path;
  path.AddTail(TAV::CStringT<char>("info"));
  path.AddTail(TAV::CStringT<char>("\3."));
  path.AddTail(TAV::CStringT<char>(kTavUITextClass));
  CTavUIStylePropertySet out;
  sheet.GetStaticStyle(path, &out);
  EXPECT_EQ(out.GetProperty(FontSize)->GetInt(), 5005);
  EXPECT_FALSE(out.GetProperty(CellVerticalFill)->GetBool());
  // CellCenterVert writes two properties, fill off and alignment 0; with only the second one the
  // fill would remain unset.
  EXPECT_EQ(out.GetProperty(CellVerticalAlign)->GetInt(), 0);
}

TEST(FluentSettersTest, StyleObjectStoresWhatItIsGiven) {
  CTavUIStyle style;
  style.Padding(2)->BackgroundColor(CTavUIVariant());
  EXPECT_EQ(style.GetProperty(PaddingBottom)->GetInt(), 2);
  // Padding(2) stores four properties, one for each side, and the colour makes five.
  EXPECT_EQ(style.GetCount(), 5);  // the undefined colour is stored too
}

}  // namespace
