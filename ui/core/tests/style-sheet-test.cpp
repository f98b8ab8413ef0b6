// Style sheets built with the fluent builder: selector groups, chains,
// states, precedence, Append and the pseudo-class index.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "testsupport/assert-capture.h"
#include "ui/core/tav-ui-style-sheet-fluent.h"

namespace {

using CSelector = CTavUIStyleSheetBase::CSelector;
// The octal escape ends at the dot, so this is character 3 followed by a dot. Path puts it between
// two levels, with none before the first level or after the last.
const char* const kSep = "\3.";

// A path from levels given as strings: "a b" is classes a and b; ":h"
// adds the hover pseudo-class to the level.
std::shared_ptr<CSelector> Path(std::initializer_list<const char*> levels) {
  auto spPath = std::make_shared<CSelector>();
  CSelector& path = *spPath;
  // The root class gets no separator after it, so it shares the first level with the classes of
  // the first string. Path({}) is therefore not an empty selector: it still holds the root class.
  path.AddTail(TAV::CStringT<char>(kTavUIRootClass));
  bool bFirst = true;
  for (const char* pszLevel : levels) {
    if (!bFirst) path.AddTail(TAV::CStringT<char>(kSep));
    bFirst = false;
    std::string s(pszLevel);
    size_t i = 0;
    while (i < s.size()) {
      size_t j = s.find(' ', i);
      if (j == std::string::npos) j = s.size();
      std::string item = s.substr(i, j - i);
      if (!item.empty() && item[0] == ':') {
        // Just the one character after the colon counts, so ":h" becomes the pseudo-class of 'h'.
        // "p :h" and "q" give root, p, hover, separator, q.
        path.AddTail(CTavUIStyleSheetBase::MakePseudoClass(item[1]));
      } else if (!item.empty()) {
        path.AddTail(TAV::CStringT<char>(item.c_str()));
      }
      // For the last item j is the string's length, so i passes the end and the loop stops.
      // Doubled blanks yield empty items, which both branches above skip.
      i = j + 1;
    }
  }
  return spPath;
}

// Returns -1 when no rule that applies sets the property, so a test must not use -1 as a real
// value. The set is fresh on each call, so nothing carries over from an earlier look.
int Static(const CTavUIStyleSheetBase& sheet, const CSelector& path, int nId) {
  CTavUIStylePropertySet out;
  sheet.GetStaticStyle(path, &out);
  const CTavUIVariant* p = out.GetProperty(nId);
  return p != nullptr ? p->GetInt() : -1;
}

// Same convention as Static, but asks for the style that depends on states. The cases below
// compare the two for one path to show which of them a rule reaches.
int Dynamic(const CTavUIStyleSheetBase& sheet, const CSelector& path, int nId) {
  CTavUIStylePropertySet out;
  sheet.GetDynamicStyle(path, &out);
  const CTavUIVariant* p = out.GetProperty(nId);
  return p != nullptr ? p->GetInt() : -1;
}

TEST(CTavUIStyleSheetTest, ButtonSelectsTheButtonAndEverythingInside) {
  CTavUIStyleSheet sheet;
  sheet.Class("x")->Prop(EnlargeWidthBy, 1);
  // One call sets two properties, the width first: 10 goes to EnlargeWidthBy and 6 to
  // EnlargeHeightBy.
  sheet.Button()->Enlarge(10, 6);
  const char* pszButton = kTavUIButtonClass;
  EXPECT_EQ(Static(sheet, *Path({pszButton}), EnlargeWidthBy), 10);
  EXPECT_EQ(Static(sheet, *Path({pszButton}), EnlargeHeightBy), 6);
  EXPECT_EQ(Static(sheet, *Path({"pane", pszButton, "img"}), EnlargeHeightBy), 6);
  // Inside the button the universal-subject rule is in the second group
  // (its ancestor is not universal), after the earlier plain rule for x.
  EXPECT_EQ(Static(sheet, *Path({pszButton, "x"}), EnlargeWidthBy), 10);
  EXPECT_EQ(Static(sheet, *Path({"x"}), EnlargeWidthBy), 1);
  EXPECT_EQ(Static(sheet, *Path({"other"}), EnlargeWidthBy), -1);
}

TEST(CTavUIStyleSheetTest, PropFirstWritesTheUniversalRule) {
  CTavUIStyleSheet sheet;
  sheet.Prop(FontSize, 10);
  EXPECT_EQ(Static(sheet, *Path({"anything"}), FontSize), 10);
  CTavUIStylePropertySet out;
  // The path holds the root class alone, and the universal rule must match even that.
  sheet.GetStaticStyle(*Path({}), &out);
  EXPECT_EQ(out.GetProperty(FontSize)->GetInt(), 10);
  // A universal plain rule loses against a class rule defined earlier.
  CTavUIStyleSheet sheet2;
  sheet2.Class("a")->Prop(FontSize, 12);
  sheet2.All()->Prop(FontSize, 10);
  EXPECT_EQ(Static(sheet2, *Path({"a"}), FontSize), 12);
  EXPECT_EQ(Static(sheet2, *Path({"b"}), FontSize), 10);
  // Properties right after properties continue the same rule.
  CTavUIStyleSheet sheet3;
  sheet3.Class("a")->Prop(FontSize, 12);
  sheet3.Prop(Border, 1);
  EXPECT_EQ(Static(sheet3, *Path({"a"}), Border), 1);
  EXPECT_EQ(Static(sheet3, *Path({"b"}), Border), -1);
}

TEST(CTavUIStyleSheetTest, SelectorGroupsAndChains) {
  // nWant is the Border value of the rule expected to match, and each of the four rules below has
  // its own number. A wrong match thus shows which rule caused it, and -1 means that none matched.
  struct {
    const char* pszLabel;
    std::shared_ptr<CSelector> path;
    int nWant;
  } aCases[] = {
      {"group: a", Path({"a"}), 1},
      {"group: b", Path({"b"}), 1},
      {"chain: c under d", Path({"d", "c"}), 2},
      {"chain: c under d, deeper", Path({"d", "mid", "c"}), 2},
      {"chain: c alone", Path({"c"}), -1},
      {"group after chain: e anywhere", Path({"e"}), 2},
      {"child: g directly in f", Path({"f", "g"}), 3},
      {"child: g in a container in f", Path({"f", "box", "g"}), -1},
      {"chain a b for x under b only", Path({"b2", "x"}), -1},
      {"chain a b for x under a and b", Path({"a2", "b2", "x"}), 4},
  };
  CTavUIStyleSheet sheet;
  // Two Class calls in a row make a group, a or b, not an element that needs both classes.
  sheet.Class("a")->Class("b")->Prop(Border, 1);
  // Descendant ties only c to d. The Class that follows starts another member of the group,
  // without an ancestor, so e matches anywhere while c alone gives -1.
  sheet.Class("d")->Descendant()->Class("c")->Class("e")->Prop(Border, 2);
  sheet.Class("f")->Child()->Class("g")->Prop(Border, 3);
  // Every link of the chain must be found: b2 above x is not enough without a2 above b2.
  sheet.Class("a2")->Descendant()->Class("b2")->Descendant()->Class("x")->Prop(Border, 4);
  for (auto& c : aCases) EXPECT_EQ(Static(sheet, *c.path, Border), c.nWant) << c.pszLabel;
}

TEST(CTavUIStyleSheetTest, LaterRulesWinAndAppendedRulesWinAgain) {
  CTavUIStyleSheet sheet;
  sheet.Class("a")->Prop(FontSize, 1);
  sheet.Class("a")->Prop(FontSize, 2);
  EXPECT_EQ(Static(sheet, *Path({"a"}), FontSize), 2);
  CTavUIStyleSheet other;
  // Both Prop calls extend one rule, so this sheet has two rules in all, the count checked at the
  // end.
  other.Class("a")->Prop(FontSize, 3)->Prop(Border, 1);
  other.Class("p")->HoverState()->Descendant()->Class("q")->Prop(Border, 7);
  // Appended rules come after the sheet's own, so for equal selectors the appended value 3 beats
  // 2.
  sheet.Append(other);
  EXPECT_EQ(Static(sheet, *Path({"a"}), FontSize), 3);
  EXPECT_EQ(Dynamic(sheet, *Path({"p :h", "q"}), Border), 7);
  TAV::CTavList<char> hover;
  hover.AddTail('h');
  // The hover state sits on the ancestor p of the appended rule, not on its subject q, and must be
  // reported for p as well.
  EXPECT_TRUE(sheet.PseudoClassesExist(*Path({"p"}), hover));
  // Append onto an empty sheet copies.
  CTavUIStyleSheet empty;
  empty.Append(other);
  EXPECT_EQ(Static(empty, *Path({"a"}), FontSize), 3);
  EXPECT_EQ(empty.GetRuleCount(), 2);
}

// A sheet that answered a path answers it anew once rules are added or the
// sheet is copied over; paths that differ only in how their parts split,
// and the static and dynamic looks at one path, never share an answer.
// (The sheet keeps what each path selects until it changes.)
TEST(CTavUIStyleSheetTest, AnswersFollowTheSheetsChanges) {
  CTavUIStyleSheet sheet;
  sheet.Class("a")->Prop(FontSize, 1);
  EXPECT_EQ(Static(sheet, *Path({"a"}), FontSize), 1);
  // This first look finds nothing for the path. The sheet has to drop that result too, or the rule
  // added below would still read as -1.
  EXPECT_EQ(Static(sheet, *Path({"p", "a"}), Border), -1);
  sheet.Class("a")->Prop(FontSize, 2);
  sheet.Class("p")->Descendant()->Class("a")->Prop(Border, 4);
  EXPECT_EQ(Static(sheet, *Path({"a"}), FontSize), 2);
  EXPECT_EQ(Static(sheet, *Path({"p", "a"}), Border), 4);
  sheet.Class("a")->HoverState()->Prop(Border, 5);
  EXPECT_EQ(Dynamic(sheet, *Path({"a :h"}), Border), 5);
  EXPECT_EQ(Dynamic(sheet, *Path({"a :i"}), Border), -1);
  sheet.Class("ab")->Prop(FontSize, 9);
  EXPECT_EQ(Static(sheet, *Path({"ab"}), FontSize), 9);
  // "ab" is one class and "a b" is two. If the parts were joined without a mark between them, both
  // paths would look alike and this would give 9 instead of 2.
  EXPECT_EQ(Static(sheet, *Path({"a b"}), FontSize), 2);
  CTavUIStyleSheet other;
  other.Class("a")->Prop(FontSize, 7);
  // Assignment replaces the rules instead of adding to them: FontSize becomes 7, and the Border
  // rule for a under p is gone.
  sheet = other;
  EXPECT_EQ(Static(sheet, *Path({"a"}), FontSize), 7);
  EXPECT_EQ(Static(sheet, *Path({"p", "a"}), Border), -1);
}

TEST(CTavUIStyleSheetTest, StatesGoToTheDynamicStyleOnly) {
  CTavUIStyleSheet sheet;
  sheet.Class("a")->HoverState()->Prop(Border, 5);
  sheet.Class("p")->HoverState()->Descendant()->Class("b")->Prop(Border, 6);
  EXPECT_EQ(Static(sheet, *Path({"a"}), Border), -1);
  EXPECT_EQ(Dynamic(sheet, *Path({"a :h"}), Border), 5);
  EXPECT_EQ(Dynamic(sheet, *Path({"a :i"}), Border), -1);
  // The rule puts a state on p only. Another state on the subject b, here i, does not stop the
  // match, but p itself must carry h.
  EXPECT_EQ(Dynamic(sheet, *Path({"p :h", "b :i"}), Border), 6);
  EXPECT_EQ(Dynamic(sheet, *Path({"p :i", "b :i"}), Border), -1);
  // The hover state is in the path, yet the static look still leaves out a rule that depends on a
  // state.
  EXPECT_EQ(Static(sheet, *Path({"p :h", "b"}), Border), -1);
  TAV::CTavList<char> hover;
  hover.AddTail('h');
  TAV::CTavList<char> focus;
  focus.AddTail('f');
  EXPECT_TRUE(sheet.PseudoClassesExist(*Path({"a"}), hover));
  EXPECT_FALSE(sheet.PseudoClassesExist(*Path({"a"}), focus));
  EXPECT_FALSE(sheet.PseudoClassesExist(*Path({"z"}), hover));
}

TEST(CTavUIStyleSheetTest, UniversalStateUnderAParent) {
  CTavUIStyleSheet sheet;
  // The state belongs to the universal selector, so any direct child of row qualifies. One level
  // in between, as with mid, breaks the match.
  sheet.Class("row")->Child()->All()->FocusedState()->Prop(Border, 8);
  TAV::CTavList<char> focus;
  focus.AddTail('f');
  EXPECT_TRUE(sheet.PseudoClassesExist(*Path({"row", "cell"}), focus));
  EXPECT_FALSE(sheet.PseudoClassesExist(*Path({"row", "mid", "cell"}), focus));
  EXPECT_EQ(Dynamic(sheet, *Path({"row", "cell :i :f"}), Border), 8);
}

TEST(CTavUIStyleSheetTest, MisuseIsFatalAssertion) {
  zemo::test::CAssertCapture capture;
  CTavUIStyleSheet sheet;
  sheet.Class("a")->HoverState()->Prop(Enabled, false);
  // The capture keeps the text of a failed assertion, so the test continues and can compare it.
  // Changing the asserted expression means changing this string as well.
  EXPECT_EQ(capture.Exprs().front(), "!m_bIsPseudoClass || !IsDynamicStyleDefiningProp(prop_id)");
  capture.Clear();
  CTavUIStyleSheet sheet2;
  sheet2.Descendant();
  EXPECT_EQ(capture.Exprs().front(), "m_stage == enSelector_class");
  // SharedStyle is not checked.
  capture.Clear();
  CTavUIStyleSheet sheet3;
  CTavUIStylePropertySet shared;
  shared.SetProperty(Enabled, CTavUIVariant(false));
  sheet3.Class("a")->HoverState();
  sheet3.SharedStyle(shared);
  EXPECT_TRUE(capture.Exprs().empty());
}

TEST(CTavUIStyleSheetTest, EmptyPathOrSheetLeavesTheOutputAlone) {
  CTavUIStyleSheet sheet;
  CTavUIStylePropertySet out;
  out.SetProperty(Border, CTavUIVariant(1));
  sheet.GetStaticStyle(*Path({"a"}), &out);
  EXPECT_EQ(out.GetCount(), 1);
  sheet.Prop(FontSize, 3);
  // A default CSelector lacks even the root class, unlike Path({}). The universal rule then adds
  // nothing, and the count stays at the one Border set beforehand.
  sheet.GetStaticStyle(CSelector(), &out);
  EXPECT_EQ(out.GetCount(), 1);
}

TEST(CTavUIStyleSheetTest, Names) {
  EXPECT_TRUE(TavUIStyleSelectorFromID(5) == "\3__ID__5");
  CSelector list;
  list.AddTail(TAV::CStringT<char>("a"));
  list.AddTail(TAV::CStringT<char>("b"));
  EXPECT_TRUE(TavUIStyleSelectorToString(list) == u"[a][b]");
  EXPECT_TRUE(CTavUIStyleSheetBase::IsPseudoClass(CTavUIStyleSheetBase::MakePseudoClass('h')));
  char c = 0;
  TAV::CStringT<char> sName;
  // The definition is character 4, then one letter for the state, then the class name. The escape
  // ends before h because h is not an octal digit.
  EXPECT_TRUE(CTavUIStyleSheetBase::ParseClassDef("\4hbtn", c, sName));
  EXPECT_EQ(c, 'h');
  EXPECT_TRUE(sName == "btn");
}

}  // namespace
