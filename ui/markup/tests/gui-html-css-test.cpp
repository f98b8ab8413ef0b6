// The classic markup builder's style sheets: style texts read into a real
// toolkit sheet and looked up again for selector paths, the table of id
// styles, colour-scheme blocks, comments, unfinished and stray statements,
// inline declaration blocks, constant images resolved before the pane is
// finalised, and the default rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "portable/core/tav-string-util.h"
#include "testsupport/assert-capture.h"
#include "ui/markup/tests/style-path.h"
#include "ui/markup/tav-gui-html-handler.h"
#include "ui/markup/tav-ui-html-container.h"

namespace {

using Handler = CTavGuiHtmlParserHandler;
using CStr = TAV::CStringT<char>;
using zemo::test::Path;

// The property's value for the path ("-" when none): ints as numbers,
// bools as words, texts in UTF-8.
std::string Value(const CTavUIStyleSheet& sheet, std::initializer_list<const char*> levels,
                  int nId, bool bDynamic = false) {
  // The lookup collects into `out` what the sheet yields for the whole path, outermost level
  // first. The callers pass bDynamic as true where a level carries a state suffix such as " :h",
  // and leave it false for plain paths.
  CTavUIStylePropertySet out;
  sheet.GetStyle(*Path(levels), &out, bDynamic);
  const CTavUIVariant* p = out.GetProperty(nId);
  // A missing property and an undefined one both give "-", so a test can't tell them apart by this
  // helper.
  if (p == nullptr || p->IsUndefined()) return "-";
  if (p->IsBool()) return p->GetBool() ? "true" : "false";
  if (p->IsInt()) return std::to_string(p->GetInt());
  // What is neither bool nor int is read as text. The return value copies the characters before
  // the temporary UTF-8 string is destroyed.
  return GfUnicodeToUtf8(p->GetString()).GetRawString();
}

// Parses one style text on construction and keeps the handler, the sheet, the pending constants
// and the error range for the test to look at. The handler points at the sibling member `sheet`,
// so a copy of this struct would still point into the source object.
struct Sheet {
  Handler handler;
  CTavUIStyleSheet sheet;
  Handler::CssConstantDepList deps;
  TavHtmlTextRange errRange;
  bool bOk = false;

  explicit Sheet(const char* pszCss) {
    handler.m_pStyleSheet = &sheet;
    handler.m_eTextMode = 1;
    const CStr sCss(pszCss);
    // The text is said to start at 1000, so reported positions must include that base: a fault at
    // offset 33 has to come out as 1033. With a base of 0, a lost base would go unnoticed.
    bOk = handler.ParseCssText(sCss, sheet, TavHtmlTextRange{1000, sCss.GetLength()}, deps,
                               errRange);
  }
  std::string Error() const { return handler.GetErrorString().GetRawString(); }
};

std::string CssError(const char* pszText) {
  return std::string("HTML read error: ") + pszText + " (in CSS) on line 1.";
}

// The octal escape ends at the underscore, which is no octal digit, so the class name is one byte
// of value 3 followed by __BUTTON__.
const char* const kButton = "\3__BUTTON__";
const char* const kEdit = "\3__EDIT__";

TEST(GuiHtmlCss, SelectorGroupsWriteOneRuleEach) {
  Sheet s(".a, .b { min-width: 7px }");
  ASSERT_TRUE(s.bOk) << s.Error();
  // The unit is dropped, so 7px reads back as 7. Class c, which the group does not name, shows
  // that the rule did not become a general one.
  EXPECT_EQ(Value(s.sheet, {"a"}, EnTavUIStyleId::MinWidth), "7");
  EXPECT_EQ(Value(s.sheet, {"b"}, EnTavUIStyleId::MinWidth), "7");
  EXPECT_EQ(Value(s.sheet, {"c"}, EnTavUIStyleId::MinWidth), "-");
}

TEST(GuiHtmlCss, ElementRules) {
  {
    Sheet s("input { border-style: solid } a { color: #00f } td { color: #00f }");
    ASSERT_TRUE(s.bOk) << s.Error();
    // The rule for input is found under the edit's class, and border-style: solid reads back as a
    // true Border flag.
    EXPECT_EQ(Value(s.sheet, {kEdit}, EnTavUIStyleId::Border), "true");
    EXPECT_EQ(s.sheet.GetRuleCount(), 1);  // "a" and "td" write nothing
  }
  {
    // The button, everything inside it, and its content when inactive.
    Sheet s("button { min-width: 9 }");
    ASSERT_TRUE(s.bOk) << s.Error();
    // One button rule has to answer three lookups: the button itself, any child inside it, and the
    // custom content below the inactive state, which is a dynamic path.
    EXPECT_EQ(Value(s.sheet, {kButton}, EnTavUIStyleId::MinWidth), "9");
    EXPECT_EQ(Value(s.sheet, {kButton, "q"}, EnTavUIStyleId::MinWidth), "9");
    EXPECT_EQ(Value(s.sheet, {"tav-html-button :i", "custom-button-content"},
                    EnTavUIStyleId::MinWidth, true),
              "9");
  }
  {
    Sheet s("button:hover { min-width: 4 }");
    ASSERT_TRUE(s.bOk) << s.Error();
    // With :hover the value must show up under the ":h" state alone. Neither the plain button nor
    // the inactive state ":i" may pick it up.
    EXPECT_EQ(Value(s.sheet, {kButton}, EnTavUIStyleId::MinWidth), "-");
    EXPECT_EQ(Value(s.sheet, {"tav-html-button :h", "custom-button-content"},
                    EnTavUIStyleId::MinWidth, true),
              "4");
    EXPECT_EQ(Value(s.sheet, {"tav-html-button :i", "custom-button-content"},
                    EnTavUIStyleId::MinWidth, true),
              "-");
  }
}

TEST(GuiHtmlCss, PseudoClasses) {
  Sheet s(".x:focus { min-width: 5 } .y:hover{min-width:6}");
  ASSERT_TRUE(s.bOk) << s.Error();
  // :focus is looked up as " :f" and :hover as " :h". The plain path of the same class stays
  // without a value, so a state rule does not leak into the normal look.
  EXPECT_EQ(Value(s.sheet, {"x :f"}, EnTavUIStyleId::MinWidth, true), "5");
  EXPECT_EQ(Value(s.sheet, {"x"}, EnTavUIStyleId::MinWidth), "-");
  EXPECT_EQ(Value(s.sheet, {"y :h"}, EnTavUIStyleId::MinWidth, true), "6");

  // A state outside the table: an assertion trace, nothing written, and
  // the next rule is not joined to it.
  zemo::test::CAssertCapture capture;
  // The capture above has to exist before this line, because the constructor already parses and
  // raises the assertion. The unknown state is no parse error, so bOk stays true.
  Sheet v(".x:visited { min-width: 5 } .z { min-width: 2 }");
  ASSERT_TRUE(v.bOk) << v.Error();
  EXPECT_EQ(capture.Exprs().size(), 1u);
  EXPECT_EQ(Value(v.sheet, {"x"}, EnTavUIStyleId::MinWidth), "-");
  EXPECT_EQ(Value(v.sheet, {"z"}, EnTavUIStyleId::MinWidth), "2");
}

// An empty block selects nothing, so the next rule stays its own.
TEST(GuiHtmlCss, EmptyBlocksJoinNothing) {
  Sheet s(".a { } .b { min-width: 3 }");
  ASSERT_TRUE(s.bOk) << s.Error();
  // If the selector .a were still waiting when the second block is read, it would get the 3 meant
  // for .b.
  EXPECT_EQ(Value(s.sheet, {"a"}, EnTavUIStyleId::MinWidth), "-");
  EXPECT_EQ(Value(s.sheet, {"b"}, EnTavUIStyleId::MinWidth), "3");
}

TEST(GuiHtmlCss, IdRulesGoToTheIdTable) {
  Sheet s("#pNext { min-width: 80px } #pNext { min-height: 3; min-width: 81 }");
  ASSERT_TRUE(s.bOk) << s.Error();
  // Id rules leave the sheet empty. Both rules for pNext end up in one table entry, merged
  // property by property: 81 replaces 80, and the height from the second rule is added.
  EXPECT_EQ(s.sheet.GetRuleCount(), 0);
  auto* pPair = s.handler.m_mapIdStyles.Lookup(CStr("pNext"));
  ASSERT_NE(pPair, nullptr);
  CTavUIStyle* pStyle = &pPair->m_value;
  EXPECT_EQ(pStyle->GetProperty(EnTavUIStyleId::MinWidth)->GetInt(), 81);
  EXPECT_EQ(pStyle->GetProperty(EnTavUIStyleId::MinHeight)->GetInt(), 3);
}

CTavUIHtmlMedia::EnPreferredColorScheme Dark() { return CTavUIHtmlMedia::enDark; }

TEST(GuiHtmlCss, ColourSchemeBlocks) {
  // The dark block contains another one, so skipping it has to count braces. Stopping at the first
  // closing brace would lose track of where the block ends and could swallow or misread .after,
  // which stands outside.
  const char* const kCss =
      "@media (prefers-color-scheme: dark) { .body { min-width: 1 } @media "
      "(prefers-color-scheme: dark) { .inner { min-width: 2 } } } .after { min-width: 3 }";
  {
    Sheet light(kCss);
    ASSERT_TRUE(light.bOk) << light.Error();
    EXPECT_EQ(Value(light.sheet, {"body"}, EnTavUIStyleId::MinWidth), "-");
    EXPECT_EQ(Value(light.sheet, {"after"}, EnTavUIStyleId::MinWidth), "3");
  }
  // The hook is static state shared by the whole process, so it is set just for this parse and
  // cleared before the first assertion, which may leave the test early. The lookups after the
  // reset still find the dark rules, so the scheme is decided while parsing.
  CTavUIHtmlMedia::SetColorSchemeHook(&Dark);
  Sheet dark(kCss);
  CTavUIHtmlMedia::SetColorSchemeHook(nullptr);
  ASSERT_TRUE(dark.bOk) << dark.Error();
  EXPECT_EQ(Value(dark.sheet, {"body"}, EnTavUIStyleId::MinWidth), "1");
  EXPECT_EQ(Value(dark.sheet, {"inner"}, EnTavUIStyleId::MinWidth), "2");
  EXPECT_EQ(Value(dark.sheet, {"after"}, EnTavUIStyleId::MinWidth), "3");
}

// Refused texts: the message, and where the fault lies (offsets from the
// text's start, 1000).
TEST(GuiHtmlCss, Refusals) {
  // For ".a, div" the expected range starts at the group, offset 0, but has the length of the
  // refused selector div, 3. For ".ok { min-width: 1 } .a { width: -1 }" it is the value itself:
  // offset 33, length 2.
  const struct {
    const char* pszCss;
    const char* pszMessage;
    int nErrStart, nErrLength;  // -1: not written
  } rows[] = {
      {".a, div { color: #f00 }", "Unsupported selector type div", 0, 3},
      {"@font-face { }", "Unsupported CSS at-rule @font-face ", 0, 11},
      {"@media print { }", "Unsupported media feature @media print ", -1, 0},
      {"@media (prefers-color-scheme: blue) { }",
       "Unsupported preferred color scheme @media (prefers-color-scheme: blue) ", -1, 0},
      {".a { /* one */ color: #f00; /* two */ width: 10px }",
       "Unsupported style property /* two */ width", 19, 15},  // after the first comment is cut
      {"div p { color: #f00 }", "Unsupported selector type div p", 0, 5},
      {".:hover { color: #f00 }",
       "Unsupported selector type .:hover (a class selector needs a name)", 0, 7},
      {". { color: #f00 }", "Unsupported selector type . (a class selector needs a name)", 0, 1},
      {".\4\4a:hover { color: #f00 }",
       "Unsupported selector type .\4\4a:hover (a reserved character in the class name)", 0, 10},
      {".ok { min-width: 1 } .a { width: -1 }", "Unsupported style property value -1", 33, 2},
      // A stray "}" begins a statement that the next rule's braces close.
      {".a { min-width: 7 } } .b { min-width: 1 }", "Unsupported selector type } .b", 20, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszCss);
    Sheet s(row.pszCss);
    EXPECT_FALSE(s.bOk);
    EXPECT_EQ(s.Error(), CssError(row.pszMessage));
    // Rows with -1 check the message only, since for them the range is not written.
    if (row.nErrStart >= 0) {
      EXPECT_EQ(s.errRange.m_nStart, 1000 + row.nErrStart);
      EXPECT_EQ(s.errRange.m_nLength, row.nErrLength);
    }
  }
  // What came before the failure stays written.
  Sheet partial(".a, div { min-width: 7 }");
  // The selectors of a group are written one by one, so .a has its value before div is refused,
  // and nothing is rolled back.
  EXPECT_EQ(Value(partial.sheet, {"a"}, EnTavUIStyleId::MinWidth), "7");
}

// Statements that never close end the text without an error and without
// looping; a comment before a rule is cut.
TEST(GuiHtmlCss, UnfinishedAndStrayStatements) {
  // The text with the unclosed second block is listed twice, once for each class: the finished
  // rule .a must be there, and the unfinished .b must have written nothing.
  const struct {
    const char* pszCss;
    const char* pszClass;
    const char* pszMinWidth;
  } rows[] = {
      {".a { min-width: 7 } .b { min-width: 1", "a", "7"},
      {".a { min-width: 7 } .b { min-width: 1", "b", "-"},
      {".a { min-width: 7 } }", "a", "7"},
      {".a { min-width: 7 } stray", "a", "7"},
      {"/* one */ .a { min-width: 7 }", "a", "7"},
      {"   ", "a", "-"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszCss);
    Sheet s(row.pszCss);
    EXPECT_TRUE(s.bOk) << s.Error() << " " << row.pszCss;
    EXPECT_EQ(Value(s.sheet, {row.pszClass}, EnTavUIStyleId::MinWidth), row.pszMinWidth);
  }
}

TEST(GuiHtmlCss, InlineDeclarationBlocks) {
  Handler handler;
  Handler::CssConstantDepList deps;
  CTavUIStyle style;
  // The semicolon inside &quot; must not end the declaration. The quotes themselves are gone from
  // the font name, and #f00 is widened to #FF0000 with FF added at the end.
  ASSERT_TRUE(handler.ParseStyleProps(CStr("font-family: &quot;Segoe UI&quot;; color: #f00"), style,
                                      deps));
  EXPECT_STREQ(GfUnicodeToUtf8(style.GetProperty(EnTavUIStyleId::FontName)->GetString()).GetRawString(),
               "Segoe UI");
  EXPECT_STREQ(
      GfUnicodeToUtf8(style.GetProperty(EnTavUIStyleId::ForegroundColor)->GetString()).GetRawString(),
      "#FF0000FF");
  CTavUIStyle image;
  // The semicolon before base64 lies inside url(), so it belongs to the value. The data is decoded
  // at once, which is why no constant dependency is left at the end of the test.
  ASSERT_TRUE(handler.ParseStyleProps(CStr("background-image: url(data:text/plain;base64,YWJj);"),
                                      image, deps))
      << handler.GetErrorString().GetRawString();
  EXPECT_STREQ(
      GfUnicodeToUtf8(image.GetProperty(EnTavUIStyleId::BackgroundImageData)->GetString())
          .GetRawString(),
      "abc");
  EXPECT_TRUE(deps.IsEmpty());
}

TEST(GuiHtmlCss, DeclarationCursor) {
  // Shows where a declaration ends. A semicolon splits inside x(1;2) but not inside url(b;c), and
  // the one closing an entity is used up with it, so "&AMP;;e" gives " &" and then "e". Blanks are
  // kept, entity names match in either case, and the last piece needs no semicolon.
  const CStr sBlock("a: x(1;2); url(b;c) ; &lt;; &AMP;;e");
  TavHtmlTextRange cursor{0, sBlock.GetLength()};
  std::vector<std::string> got;
  CStr sDecl;
  while (Handler::CssGetNextDeclaration(sBlock, sDecl, cursor)) got.push_back(sDecl.GetRawString());
  const std::vector<std::string> want = {"a: x(1", "2)", " url(b;c) ", " <", " &", "e"};
  EXPECT_EQ(got, want);
}

// A constant image is resolved before the pane is finalised, into the
// class's plain rule; a missing constant leaves it without.
TEST(GuiHtmlCss, ConstantImagesResolvedLater) {
  for (bool bDefined : {true, false}) {
    SCOPED_TRACE(bDefined ? "defined" : "missing");
    auto pSheet = std::make_unique<Sheet>(
        ".logo:hover { background-image: url(const://?name=logo.svg); min-width: 1 }");
    ASSERT_TRUE(pSheet->bOk) << pSheet->Error();
    // One dependency must be there before GetHead is called. The rule's class and state are
    // recorded apart from each other, and the sheet has no image yet.
    ASSERT_EQ(pSheet->deps.GetCount(), 1u);
    const Handler::CssConstantDep& dep = pSheet->deps.GetHead();
    EXPECT_EQ(dep.m_nPropId, 19u);
    EXPECT_EQ(std::string(dep.m_sClassName.GetRawString()), "logo");
    EXPECT_EQ(std::string(dep.m_sPseudoClass.GetRawString()), "hover");
    EXPECT_EQ(Value(pSheet->sheet, {"logo"}, EnTavUIStyleId::BackgroundImageData), "-");

    TAV::CTavAutoPtr<Handler::CssConstantDepList> pList(new Handler::CssConstantDepList(10));
    pList->AddTailList(&pSheet->deps);
    // The handler takes the list over and leaves the caller's pointer null, as the next line
    // checks. The entries were moved to a separately allocated list first because the one in the
    // fixture is a plain member that can't be given away.
    pSheet->handler.DeferCSSLoadingFromConst(pList);
    EXPECT_EQ(static_cast<Handler::CssConstantDepList*>(pList), nullptr);
    CTavUIHtmlContainer container;
    // The constant is added after the dependency was deferred but before NotifyOnBeforeFinalize,
    // which is the moment it is looked up. In the second pass it stays undefined, and the class is
    // left without an image.
    if (bDefined) container.AddNamedConstant(CStr("logo.svg"), CStr("<svg/>"));
    pSheet->handler.NotifyOnBeforeFinalize(container);
    EXPECT_EQ(Value(pSheet->sheet, {"logo"}, EnTavUIStyleId::BackgroundImageData),
              bDefined ? "<svg/>" : "-");
  }
}

TEST(GuiHtmlCss, DefaultRules) {
  Handler handler;
  CTavUIStyleSheet sheet;
  handler.InitStyleSheet(sheet);
  // The colour is stored as a signed int, so the expected text is -3118320 and not 4291848976. Its
  // low byte 10 is the red part: the dialog's screenshot test looks for red 0x10, green 0x6B and
  // blue 0xD0 in a link.
  EXPECT_EQ(Value(sheet, {"hyperlink"}, EnTavUIStyleId::ForegroundColor),
            std::to_string(static_cast<int>(0xFFD06B10u)));
  EXPECT_EQ(Value(sheet, {"hyperlink"}, EnTavUIStyleId::FontStyle), "4");
  EXPECT_EQ(Value(sheet, {"TAVUI_LISTSELECTOR"}, EnTavUIStyleId::MinHeight), "30");
  // This default is a name kept as text, unlike the numeric colours around it, so Value returns it
  // through its string branch.
  EXPECT_EQ(Value(sheet, {"TAVUI_LISTSELECTOR"}, EnTavUIStyleId::BackgroundColor),
            "list_selector_background_color");
  EXPECT_EQ(Value(sheet, {"TAVUI_LISTSELECTOR_ITEM_SELECTED"}, EnTavUIStyleId::BackgroundSysColor),
            "13");
  for (const char* pszClass : {"TAVFORM_LISTSELECTOR_ITEM_IMAGE", "TAVFORM_LISTSELECTOR_ITEM_TEXT"}) {
    EXPECT_EQ(Value(sheet, {pszClass}, EnTavUIStyleId::CellPaddingLeft), "4") << pszClass;
    EXPECT_EQ(Value(sheet, {pszClass}, EnTavUIStyleId::CellPaddingTop), "3") << pszClass;
  }
  // The width mode belongs to the input field inside a list selector. The same class on its own
  // must stay without it, or other input fields would change their width as well.
  EXPECT_EQ(Value(sheet, {"TAVFORM_LISTSELECTOR", "TAVFORM_FIELD_INPUT"},
                  EnTavUIStyleId::CellWidthLengthMode),
            "2");
  EXPECT_EQ(Value(sheet, {"TAVFORM_FIELD_INPUT"}, EnTavUIStyleId::CellWidthLengthMode), "-");
}

}  // namespace
