// The classic markup builder's style declarations: what each value writes
// into a style (dumped as "id=value" in id order), the exact messages and
// error ranges of refused values, and the value readers the run-time
// property setter uses.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "portable/core/tav-string-util.h"
#include "testsupport/assert-capture.h"
#include "ui/markup/tav-gui-html-handler.h"

namespace {

using Handler = CTavGuiHtmlParserHandler;
using CStr = TAV::CStringT<char>;

// "id=value ..." in id order; strings in UTF-8, bools as words.
std::string Dump(const CTavUIStylePropertySet& style) {
  // Keyed by property id, so the text comes out in id order whatever order the set hands its pairs
  // out in.
  std::map<int, std::string> items;
  // GetNext returns the current pair and moves pos on, which is why the loop header has no step of
  // its own.
  for (__POSITION* pos = style.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = style.GetNext(pos);
    const CTavUIVariant& v = pPair->m_value;
    // Stays empty for a value of some other kind, which then shows as a bare "id=".
    std::string s;
    if (v.IsBool()) {
      s = v.GetBool() ? "true" : "false";
    } else if (v.IsInt()) {
      s = std::to_string(v.GetInt());
    } else if (v.IsString()) {
      // Colors in the tables below start with '#', so they too arrive here as strings, not as
      // numbers.
      s = GfUnicodeToUtf8(v.GetString()).GetRawString();
    }
    items[pPair->m_key] = s;
  }
  std::string out;
  // The blank goes in front of each item but the first; a style with nothing written dumps as "",
  // which rows such as "height: flexy" expect.
  for (const auto& [id, s] : items) out += (out.empty() ? "" : " ") + std::to_string(id) + "=" + s;
  return out;
}

// What one ParseStyleProp call left behind. The texts are std::string copies, so they outlive the
// handler and style that are local to Parse.
struct Result {
  bool bOk;
  std::string sStyle;
  std::string sError;
  // Compared only in the refusal rows; Parse gives it no starting value of its own.
  TavHtmlTextRange errRange;
  Handler::CssConstantDep dep;
};

// Runs one declaration on a fresh handler and an empty style, so no row can see values or messages
// left by an earlier one.
Result Parse(const char* pszDecl) {
  Handler handler;
  CTavUIStyle style;
  Result r;
  r.dep.m_nPropId = 99;  // emptied by every call
  // The declaration is placed at offset 100, not 0, so an error range counted from the wrong
  // origin shows up. In "width: -5px" the value sits at 7, and the range must start at 107.
  const TavHtmlTextRange range{100, static_cast<int32_t>(strlen(pszDecl))};
  r.bOk = handler.ParseStyleProp(CStr(pszDecl), style, range, r.dep, r.errRange);
  // Dumped whether or not the parse succeeded; the gradient layer test needs the style of a failed
  // call.
  r.sStyle = Dump(style);
  r.sError = handler.GetErrorString().GetRawString();
  return r;
}

// Wraps a bare message the way GetErrorString returns it. The line is fixed at 1 because Parse
// hands the handler a declaration directly and feeds it no markup.
std::string Framed(const char* pszText) {
  return std::string("HTML read error: ") + pszText + " on line 1.";
}

// Accepted declarations and exactly what they write.
TEST(StyleValues, WhatEachDeclarationWrites) {
  // Some values are converted on the way in. Colors are written as FF, blue, green, red: #c1ccdb
  // gives #FFDBCCC1. A channel keeps its low byte, so 300 becomes 300 - 256 = 44, hex 2C. Pixel
  // font sizes turn into points at three quarters, rounded down: 16px gives 12, 15px gives 11.25
  // and so 11, while 12pt stays 12.
  const struct {
    const char* pszDecl;
    // The full expected dump, so an extra property fails the row as surely as a missing one.
    // Padding follows CSS order (top, right, bottom, left) but is stored with left at 13, top at
    // 14, right at 15 and bottom at 16: "1px 2px 3px 4px" gives 13=4 14=1 15=2 16=3. With three
    // values, left repeats the second.
    const char* pszStyle;
  } rows[] = {
      {"width: 120", "7=120 8=120"},
      {"width: 120px", "7=120 8=120"},
      {"width: 120PX", "7=120 8=120"},
      {"width:", "7=0 8=0"},
      {"width: px", "7=0 8=0"},
      {"width: 50%", "89=1 90=50"},
      {"width: flexy", "89=2 90=0"},
      {"height: 50%", "91=1 92=50"},
      {"height: flexy", ""},
      {"min-width: auto", ""},
      {"vertical-align: top", ""},
      {"min-height: 7px", "9=7"},
      {"padding-top: 3", "14=3"},
      {"inset-bottom: 2px", "22=2"},
      {"enlarge-width-by: 4", "17=4"},
      {"color: #c1ccdb", "41=#FFDBCCC1"},
      {"color: rgb(193,204,219)", "41=#FFDBCCC1"},
      {"color: RGB( 193 , 204 , 219 )", "41=#FFDBCCC1"},
      {"color: rgb(300,0,0)", "41=#FF00002C"},
      {"color: #1g2233", "41=#FF332201"},
      {"color: #abc", "41=#FFCCBBAA"},
      {"color: Highlight", "42=13"},
      {"background-color: Highlight", "29=13"},
      {"background-color: HighlightText", "29=14"},
      {"background-color: #000000", "28=#FF000000"},
      {"font-size: 16px", "24=12"},
      {"font-size: 15px", "24=11"},
      {"font-size: 12pt", "24=12"},
      {"font-size: x-large", "24=5005"},
      {"font-size: xx-small", "24=5001"},
      {"font-size: medium", "24=5003"},
      {"font-family: \"DejaVu Sans\"", "23=DejaVu Sans"},
      {"font-family: 'Segoe UI'", "23='Segoe UI'"},
      {"font-style: italic", "26=2"},
      {"font-style: oblique", "26=2"},
      {"font-style: underline", "26=4"},
      {"font-style: strikeout", "26=8"},
      {"font-style: normal", "26=1"},
      {"font-weight: bold", "25=9"},
      {"font-weight: semibold", "25=7"},
      {"font-weight: normal", "25=0"},
      {"padding: 1px 2px 3px", "13=2 14=1 15=2 16=3"},
      {"padding: 1px  2px", "13=1 14=1 15=1 16=1"},
      {"padding: 5", "13=5 14=5 15=5 16=5"},
      {"padding: 1 2", "13=2 14=1 15=2 16=1"},
      {"padding: 1px 2px 3px 4px", "13=4 14=1 15=2 16=3"},
      {"inner-padding: 1 2 3 4", "19=4 20=1 21=2 22=3"},
      {"overflow-x: auto", "68=false 69=true"},
      {"overflow-y: scroll", "68=true 69=false"},
      {"overflow: hidden", "68=false 69=false"},
      {"overflow: auto", "68=true 69=true"},
      {"border-style: none", "3=false"},
      {"border-style: solid", "3=true"},
      {"border-color: initial", ""},
      {"border-color: #102030", "43=#FF302010"},
      {"background-size: 10px auto", "33=10 34=-1"},
      {"background-size: cover", "33=-3 34=-3"},
      {"background-size: contain", "33=-2 34=-2"},
      {"background-size: auto", "33=-1 34=-1"},
      {"background: linear-gradient(#fff, #000), linear-gradient(#111, #222, #333)",
       "36=#FF111111 37=#FF222222 38=#FF333333 39=true"},
      {"background: linear-gradient(to right, rgb(193,204,219), rgb(216,226,241))",
       "36=#FFDBCCC1 38=#FFF1E2D8 39=false"},
      {"background: linear-gradient(to bottom, #ccd, #def),", "36=#FFDDCCCC 38=#FFFFEEDD 39=true"},
      {"background-image: url()", ""},
      {"background-image: url(file:///tmp/x.png)", "30=/tmp/x.png"},
      {"background-image: url('resource://?id=12')", "31=12"},
      {"scroll: true", "44=true 45=true"},
      {"vscroll: TRUE", "44=true"},
      {"hscroll: false", "45=false"},
      {"focusable: False", "4=false"},
      {"text-align: right", "93=false 95=2"},
      {"text-align: center", "93=false 95=0"},
      {"text-align: middle", ""},
      {"vertical-align: middle", "94=false 96=0"},
      {"text-overflow: ellipsis", "48=false 51=true"},
      {"text-overflow: clip", "51=false"},
      {"word-wrap: break-word", "48=true 49=true 51=false 52=false 53=false"},
      {"word-wrap: normal", "48=false 49=false"},
      {"  width  :  \"30\"  ", "7=30 8=30"},
  };
  for (const auto& row : rows) {
    // Names the declaration in any failure below, since every row reports from the same source
    // lines.
    SCOPED_TRACE(row.pszDecl);
    const Result r = Parse(row.pszDecl);
    EXPECT_TRUE(r.bOk) << r.sError;
    EXPECT_EQ(r.sStyle, row.pszStyle);
    // Parse put an id in here beforehand, so this shows that the call cleared it. No row here
    // names a constant image.
    EXPECT_TRUE(r.dep.IsEmpty());
  }
}

// Refused declarations: the message and where the fault lies (the name's
// range for an unknown property, the value's otherwise).
TEST(StyleValues, Refusals) {
  const struct {
    const char* pszDecl;
    const char* pszMessage;
    // Blanks around the reported part are left out: "  colour: red" gives 2 and 6. A missing value
    // gives an empty range just past the colon, as in "font-size:" with 10 and 0.
    int nErrStart, nErrLength;  // relative to the declaration
  } rows[] = {
      {"Width: 10px", "Unsupported style property Width", 0, 5},
      {"  colour: red", "Unsupported style property colour", 2, 6},
      {"width: -5px", "Unsupported style property value -5px", 7, 4},
      {"height: big", "Unsupported style property value big", 8, 3},
      {"text-align: justify", "Unsupported style property value justify", 12, 7},
      {"border-style: dotted", "Unsupported style property value dotted", 14, 6},
      {"color: red", "Cannot parse color value: unknown format for color", 7, 3},
      {"color: #11223344", "Cannot parse color value: unknown format for color", 7, 9},
      {"color: rgba(1,2,3,0.5)", "Cannot parse color value: unknown format for color", 7, 15},
      {"background-color: highlight",
       "Cannot parse color value: unknown format for background-color", 18, 9},
      {"border-color: Highlight", "bad border-color Highlight", 14, 9},
      {"font-size:", "empty font-size", 10, 0},
      {"font-size: 12", "font-size must have px or pt suffix 12", 11, 2},
      {"font-size: 12.5px", "bad font-size value 12.5px", 11, 6},
      {"font-size: huge", "Unsupported named font size huge", 11, 4},
      {"font-style: slanted", "Unsupported font style slanted", 12, 7},
      {"font-weight: 700", "Unsupported font weight 700", 13, 3},
      {"padding: 1px 2px 3px x", "Cannot parse padding", 9, 13},
      {"padding:", "Cannot parse padding", 8, 0},
      {"inner-padding: a", "Cannot parse inner-padding", 15, 1},
      {"scroll: yes", "Cannot parse scroll value: no bool value provided", 8, 3},
      {"vscroll: 1", "Cannot parse vscroll value: no bool value provided", 9, 1},
      {"hscroll:", "Cannot parse hscroll value: no bool value provided", 8, 0},
      {"focusable: no", "Cannot parse focusable value: no bool value provided", 11, 2},
      {"background-size: 10px",
       "cannot parse background-size: expected: auto|cover|contain or <width> <height>)", 17, 4},
      {"background-size: 50% 50%", "cannot parse background-size: width in percents not supported",
       17, 7},
      {"background-size: 5 9%", "cannot parse background-size: height in percents not supported",
       17, 4},
      {"background-size: x 9", "cannot parse background-size: bad width x", 17, 3},
      {"background-size: 9 y", "cannot parse background-size: bad height y", 17, 3},
      {"background: linear-gradient(to top, #fff, #000)",
       "Cannot parse: unknown format for property background", 12, 35},
      {"background: linear-gradient(#fff)", "Cannot parse: unknown format for property background",
       12, 21},
      {"background: red", "Cannot parse: unknown format for property background", 12, 3},
      {"background-image: logo.png",
       "Cannot parse: bad CSS-style URL in property background-image: expected url()", 18, 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszDecl);
    const Result r = Parse(row.pszDecl);
    EXPECT_FALSE(r.bOk);
    EXPECT_EQ(r.sError, Framed(row.pszMessage));
    // Adds back the offset of 100 at which Parse places the declaration.
    EXPECT_EQ(r.errRange.m_nStart, 100 + row.nErrStart);
    EXPECT_EQ(r.errRange.m_nLength, row.nErrLength);
  }
}

// A failing gradient list keeps the layers read before the bad one.
TEST(StyleValues, GradientLayersBeforeABadOneStay) {
  // The first layer is valid and writes its two colors and direction; the second is refused.
  // Nothing is rolled back, so a caller that gets false may still hold a changed style.
  const Result r = Parse("background: linear-gradient(#fff, #000), linear-gradient(to left, #1, #2)");
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sStyle, "36=#FFFFFFFF 38=#FF000000 39=true");
}

// A background image from a markup constant is left to be resolved later.
TEST(StyleValues, ConstantBackgroundImage) {
  const Result r = Parse("background-image: url(const://?name=logo.svg)");
  EXPECT_TRUE(r.bOk) << r.sError;
  // No image is written yet; the dependency carries the constant's name, and the caller has to act
  // on it.
  EXPECT_EQ(r.sStyle, "");
  // Not a key of the style: file and resource images are written there under 30 and 31.
  EXPECT_EQ(r.dep.m_nPropId, 19u);
  EXPECT_EQ(std::string(r.dep.m_sConstName.GetRawString()), "logo.svg");
  EXPECT_EQ(r.dep.m_nSelectorKind, 0u);
}

// The message says where: " (in CSS)" inside a style block, and the line
// the markup stream has reached.
TEST(StyleValues, ErrorTextFraming) {
  Handler handler;
  handler.SetErrorString(CStr("x"));
  EXPECT_STREQ(handler.GetErrorString().GetRawString(), "HTML read error: x on line 1.");
  // Set by hand in place of reading a real style block. The second message then replaces the first
  // and does not add to it.
  handler.m_eTextMode = 1;
  handler.SetErrorString(CStr("y"));
  EXPECT_STREQ(handler.GetErrorString().GetRawString(), "HTML read error: y (in CSS) on line 1.");
}

// These lookups number things in their own way, apart from what ends up in a style: "focusable" is
// 38 here but is written under key 4, and "semibold" is 2 here but is written as 7. Names match by
// exact case, and 0 means not found.
TEST(StyleValues, Lookups) {
  EXPECT_EQ(Handler::StylePropByString(CStr("focusable")), 38u);
  EXPECT_EQ(Handler::StylePropByString(CStr("Focusable")), 0u);
  EXPECT_EQ(Handler::StylePropValueByString(CStr("ellipsis")), 18u);
  EXPECT_EQ(Handler::NamedAbsoluteFontSizeByString(CStr("x-large")), 7u);
  EXPECT_EQ(Handler::FontStyleByString(CStr("strikeout")), 5u);
  EXPECT_EQ(Handler::FontWeightByString(CStr("semibold")), 2u);
  EXPECT_EQ(Handler::SysColorByString(CStr("HighlightText")), 14u);
  EXPECT_EQ(Handler::SysColorByString(CStr("highlight")), 0u);
}

// The readers the run-time property setter calls.
TEST(StyleValues, LengthReader) {
  const struct {
    const char* pszText;
    bool bOk;
    // The same pair a percent or flexy width writes under 89 and 90: mode 1 with the percentage,
    // mode 2 with 0. Mode 0 is a plain number.
    int nMode, nValue;
  } rows[] = {{"flexy", true, 2, 0}, {"40%", true, 1, 40}, {"40 %", true, 1, 40},
              {"-12", true, 0, -12}, {"12", true, 0, 12},  {"12px", false, 0, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszText);
    // Made anew for each row and before the call, so the count covers this row's assertions alone.
    zemo::test::CAssertCapture capture;
    CTavUILength length;
    EXPECT_EQ(Handler::ParseLength(CStr(row.pszText), length), row.bOk);
    if (row.bOk) {
      EXPECT_EQ(static_cast<int>(length.m_mode), row.nMode);
      EXPECT_EQ(length.m_nValue, row.nValue);
      EXPECT_TRUE(capture.Exprs().empty());
    } else {
      // "12px" is refused here although the declaration "width: 120px" is accepted; "-12" passes
      // here although "width: -5px" is refused.
      EXPECT_EQ(capture.Exprs().size(), 1u);  // an assertion trace, not a message
    }
  }
}

TEST(StyleValues, FunctionSyntax) {
  const struct {
    const char* pszText;
    const char* pszName;
    // Empty parentheses still count as one empty argument, while text without parentheses gives no
    // name and no arguments. Commas inside nested parentheses do not split, so rgb(1,2,3) stays
    // whole, and outer blanks are trimmed.
    std::vector<std::string> args;
  } rows[] = {
      {"f()", "f", {""}},
      {"no parentheses", "", {}},
      {" lg ( rgb(1,2,3) , #fff ) ", "lg", {"rgb(1,2,3)", "#fff"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszText);
    CStr sName;
    TAV::CTavArray<CStr> aArgs;
    Handler::ParseFunc(CStr(row.pszText), sName, aArgs);
    EXPECT_STREQ(sName.GetRawString(), row.pszName);
    // Has to stop the test on a mismatch, because the loop below indexes aArgs by the expected
    // count.
    ASSERT_EQ(aArgs.GetCount(), row.args.size());
    for (size_t i = 0; i < row.args.size(); i++) EXPECT_EQ(aArgs[i].GetRawString(), row.args[i]);
  }
}

// Five padding values: the fifth is dropped after an assertion trace.
TEST(StyleValues, FivePaddingValues) {
  // Must exist before Parse runs, as the assertion is raised during that call.
  zemo::test::CAssertCapture capture;
  const Result r = Parse("padding: 1px 2px 3px 4px 5px");
  EXPECT_TRUE(r.bOk) << r.sError;
  // The same result as for the first four values alone.
  EXPECT_EQ(r.sStyle, "13=4 14=1 15=2 16=3");
  EXPECT_EQ(capture.Exprs().size(), 1u);
}

}  // namespace
