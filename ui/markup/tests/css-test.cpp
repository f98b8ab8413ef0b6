// Style sheets: declaration blocks accepted and refused, the property
// mapping with its units, colours and keywords, whole sheets with media
// blocks and stop markers, and selectors read back from the toolkit style
// sheet they select.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "portable/core/tav-string-util.h"
#include "testsupport/assert-capture.h"
#include "ui/core/tav-ui-color-text.h"
#include "ui/markup/tests/style-path.h"
#include "ui/markup/ttables-html-css.h"

namespace {

using CStr = TAV::CStringT<char>;

// A declaration can land in either of two property sets, the element's own or its children's, so a
// test has to say which one it reads. The message is kept beside the flag so that a failed
// expectation can print it.
struct Block {
  CTavUIStyle style;
  // Receives what a declaration passes on to the content. "text-align:center" puts
  // CellHorizontalAlign here, while "text-align:right" leaves that same property absent from
  // style.
  CTavUIStyle children;
  CStr sErr;
  bool bOk = false;
};

// An inline declaration block (skip false, end at the end of the data).
std::unique_ptr<Block> ParseBlock(const char* pszText) {
  auto p = std::make_unique<Block>();
  // Declared ahead of the stream and so destroyed after it. Keeping this order means the text
  // outlives the stream, whether or not the stream reads the string in place.
  CStr sText(pszText);
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  CTavUICSSParser parser;
  TavTermErr err;
  // The parser writes straight into the Block, so properties set before an error can still be read
  // after a failed parse. PaddingFailureKeepsEarlierSides depends on this.
  p->bOk = parser.ParseDeclarationBlock(*pStream, false, true, p->style, p->children, err, p->sErr);
  return p;
}

// "int:12", "bool:true", "string:#FF0000FF", or "absent".
std::string Prop(const CTavUIStylePropertySet& set, int nId) {
  // The loop header has no step because GetNext returns the current pair and moves pos on. The
  // search is linear, which is enough for the few properties a test block sets.
  for (__POSITION* pos = set.GetStartPosition(); pos != nullptr;) {
    const CTavUIStylePropertySet::CPair* p = set.GetNext(pos);
    if (p->m_key == nId) return GfUnicodeToUtf8(p->m_value.ToString()).GetRawString();
  }
  // Keeps a property that was not set apart from one set to zero or false: "padding:" gives
  // "int:0" for PaddingLeft, while "border-color:initial" parses well and gives "absent".
  return "absent";
}

// Checks acceptance alone; the resulting values are pinned by the mapping table. An empty block
// and stray semicolons are legal, the last semicolon is optional, a space may stand before the
// parenthesis of rgb, and naming the same property twice is no error.
TEST(CssDeclarationBlock, AcceptedBlocks) {
  const char* const kAccepted[] = {
      "", " ", ";", " ;", "; ", "color:#ffffff", " color:#ffffff", "color:#ffffff ",
      "color:#ffffff;", "color:#ffffff ;", "color:#ffffff ; ", "color:#ffffff ; ;",
      "color:#ffffff ; ; ", "color:#ffffff;color:#aaaaaa", "color:#ffffff;color:#aaaaaa;",
      "color:#ffffff;color:#aaaaaa ", "color:#ffffff;color:#aaaaaa; ",
      "color:#ffffff; color:#aaaaaa;", "color:#000", "color:#333", "color:#456", "color:#ccc",
      "color:#def", "color:rgb(1,1,1)", "color:rgb(20,20,20)", "color:rgb(120,120,120)",
      "color:rgb (1,1,1)", "color:rgb(1 ,1,1)", "color:rgb(1, 1,1)", "color:rgb(1,1,1 )",
      "font-family:\"a;b\"", "font-family:\"a\\\"b\"", "background-image:url('const://foo')",
      "background-image:url(\"const://foo\")", "padding:10px", "padding:10px ", "padding:10px;",
      "padding:10px ;", "padding:10px 10px", "padding:10px 10px;", "padding:10px 10px 10px",
      "padding:10px 10px 10px;", "padding:10px 10px 10px 10px", "padding:10px 10px 10px 10px ",
      "padding:10px 10px 10px 10px;",
      "background: linear-gradient(to right, rgb(193,204,219), rgb(216,226,241));",
      "background: linear-gradient(to bottom, #c1ccdb, #d8e2f1);",
      "background: linear-gradient(#ccd, #def);",
  };
  for (const char* psz : kAccepted) {
    auto p = ParseBlock(psz);
    EXPECT_TRUE(p->bOk) << "'" << psz << "': " << p->sErr.GetRawString();
  }
}

struct RefusedCase {
  const char* pszInput;
  const char* pszError;  // null: any message
};

// Texts are compared whole, so rewording a parser message means changing its row. In the rows that
// pin a message, trouble inside a quoted string or a function is prefixed with the property being
// read, while a missing value, an unsupported property or a bad identifier is reported without
// that prefix.
TEST(CssDeclarationBlock, RefusedBlocks) {
  // Two kinds of bad name are told apart: 'a' and 'a1' already fail as identifiers, whereas
  // 'margin' is well formed but has no mapping. In "color:rgb(1,2,3) x" the value ends at the
  // parenthesis, so x is taken for the name of a next declaration and the complaint is about an
  // identifier.
  const RefusedCase kRefused[] = {
      {"color", "reading declaration: expected ':', got error: GetChar: end of string"},
      {"color:", "empty string"},
      {"color;", "reading declaration: expected ':', got ';'"},
      {"color: ", "empty string"},
      {"color:rgb()", nullptr},
      {"color:rgb(", nullptr},
      {"color:rgb(1", nullptr},
      {"color:rgb(1,", nullptr},
      {"color:rgb(1,)", nullptr},
      {"color:rgb(1,1)", "reading property 'color' value: reading rgb() arguments: expected ',', got ')'"},
      {"color:rgb(1,1,", nullptr},
      {"color:rgb(1,1,)", nullptr},
      {"color:rgb(1,1,1", nullptr},
      {"color:rgb(a,b,c)", "reading property 'color' value: rgb(): bad argument #1 ('a')"},
      {"background: linear-gradient(#c1ccdb);", nullptr},
      {"background: linear-gradient(to right, #111, #222, #333, #444);",
       "reading property 'background' value: reading linear-gradient() arguments: expected ')', got ','"},
      {"background: linear-gradient(to top, #c1ccdb, #d8e2f1);",
       "reading property 'background' value: linear-gradient(): unknown direction ('top')"},
      {"background: linear-gradient(to right, #c1ccdb);", nullptr},
      {"background: linear-gradient(#c1ccdb, nocolor);",
       "reading property 'background' value: linear-gradient():  bad argument #1. Expected to be "
       "a color. Error string: unsupported symbolic color 'nocolor'"},
      {"color:calc(1)", "reading property 'color' value: unsupported function calc()"},
      {"a:1", "bad property identifier 'a'"},
      {"a1:1", "bad property identifier 'a1'"},
      {"margin:1px", "unsupported style property 'margin'"},
      {"font-family:\"abc", "reading property 'font-family' value: unterminated quoted-string "
                            "(missing '\"'), begins with '\"abc'"},
      {"font-family:\"ab\\", "reading property 'font-family' value: unterminated escape in "
                             "quoted string, begins with '\"ab'"},
      {"font-family:\"a\\b\"", "reading property 'font-family' value: bad escape in "
                               "quoted-string, begins with '\"a'"},
      {"color:rgb(1,2,3) x", "bad property identifier 'x'"},
  };
  for (const RefusedCase& c : kRefused) {
    auto p = ParseBlock(c.pszInput);
    EXPECT_FALSE(p->bOk) << c.pszInput;
    // A null row still has to be refused above; it just leaves the wording open.
    if (c.pszError != nullptr) {
      EXPECT_STREQ(p->sErr, c.pszError) << c.pszInput;
    }
  }
}

struct MapCase {
  const char* pszInput;
  // Zero in an error row means that no property is looked up after the message has been compared.
  int nId;
  bool bChildren;          // read the children style
  const char* pszExpected; // the property's variant, or "error: " and the message
};

// Several rows repeat one input with different ids because a single declaration can set several
// properties: "width:50%" sets both the length mode (1) and the value (50). In the width rows mode
// 0 is a fixed length, 1 a percentage, 2 flexy and 3 automatic or by content. Percentages are
// capped, so 120% is stored as 100. Property and colour names ignore case, but boolean words do
// not: "focusable:TRUE" is an error.
TEST(CssPropertyMapping, Table) {
  // Colours are stored as alpha, blue, green, red: rgb(110,220,230) is 6E, DC, E6 in hexadecimal
  // and reads back as #FFE6DC6E. Lengths become pixels at 4/3 per point, so 75pt gives 100 and
  // 10pt gives 13. Font sizes go the other way, into points, and drop the fraction: 13px is 9.75
  // and gives 9. Padding parts run top, right, bottom, left; with three parts the left side takes
  // the right one's value, and a fifth part is ignored.
  const MapCase kCases[] = {
      {"color:rgb(110,220,230)", ForegroundColor, false, "string:#FFE6DC6E"},
      {"color:#abc", ForegroundColor, false, "string:#FFCCBBAA"},
      {"color:#abcdef", ForegroundColor, false, "string:#FFEFCDAB"},
      {"background-color:rgb(210,120,30)", BackgroundColor, false, "string:#FF1E78D2"},
      {"color:RED", ForegroundColor, false, "string:#FF0000FF"},
      {"color:green", ForegroundColor, false, "string:#FF00FF00"},
      {"color:Gainsboro", ForegroundColor, false, "string:#FFDCDCDC"},
      {"color:#abcde", 0, false, "error: bad #color value '#abcde'"},
      {"color:#xyz", 0, false, "error: bad #rgb color value '#xyz'"},
      {"color:#1x2y3z", ForegroundColor, false, "string:#FF030201"},
      {"color:transparent", 0, false, "error: unsupported symbolic color 'transparent'"},
      {"width:flexy", CellWidthLengthMode, false, "int:2"},
      {"width:flexy", HtmlItemWidthMode, false, "int:2"},
      {"width:auto", CellWidthLengthMode, false, "int:3"},
      {"width:by-content", HtmlItemWidthMode, false, "int:3"},
      {"width:50%", CellWidthLengthMode, false, "int:1"},
      {"width:50%", CellWidthLengthValue, false, "int:50"},
      {"width:120%", CellWidthLengthValue, false, "int:100"},
      {"width:100px", MinWidth, false, "int:100"},
      {"width:100", PreferredWidth, false, "int:100"},
      {"width:75pt", CellWidthLengthValue, false, "int:100"},
      {"width:75pt", HtmlItemWidthMode, false, "int:0"},
      {"width:2em", 0, false, "error: bad Int32(A) number in : 2em: e"},
      {"height:flexy", CellHeightLengthMode, false, "int:2"},
      {"height:30%", CellHeightLengthValue, false, "int:30"},
      {"height:12pt", MinHeight, false, "int:16"},
      {"preferred-width:none", NoPreferredWidth, false, "bool:true"},
      {"preferred-height:10pt", PreferredHeight, false, "int:13"},
      {"preferred-height:10pt", NoPreferredHeight, false, "bool:false"},
      {"font-size:16px", FontSize, false, "int:12"},
      {"font-size:12pt", FontSize, false, "int:12"},
      {"font-size:13px", FontSize, false, "int:9"},
      {"padding:1px 2px 3px", PaddingTop, false, "int:1"},
      {"padding:1px 2px 3px", PaddingLeft, false, "int:2"},
      {"padding:1px 2px 3px", PaddingRight, false, "int:2"},
      {"padding:1px 2px 3px", PaddingBottom, false, "int:3"},
      {"padding:1 2 3 4 5", PaddingRight, false, "int:2"},
      {"padding:1 2 3 4 5", PaddingLeft, false, "int:4"},
      {"padding:", PaddingLeft, false, "int:0"},
      {"padding:4px x", 0, false, "error: bad Int32(A) number in : x: x"},
      {"padding-top:3pt", PaddingTop, false, "int:4"},
      {"gaps:5", RowGap, false, "int:5"},
      {"enlarge-width-by:7", EnlargeWidthBy, false, "int:7"},
      {"focusable:TRUE", 0, false, "error: bad boolean value 'TRUE'"},
      {"focusable:1", Focusable, false, "bool:true"},
      {"focusable:false", Focusable, false, "bool:false"},
      {"border-color:initial", kTavUIBorderColorId, false, "absent"},
      {"border-color:blue", kTavUIBorderColorId, false, "string:#FFFF0000"},
      {"border-color:pink", 0, false, "error: bad border-color: unsupported symbolic color 'pink'"},
      {"border-style:solid", Border, false, "bool:true"},
      {"border-style:dotted", 0, false, "error: unsupported border-style value 'dotted'"},
      {"font-style:oblique 10deg", FontStyle, false, "int:2"},
      {"font-style:normal", FontStyle, false, "int:1"},
      {"font-style:bent", 0, false, "error: unsupported font-style value 'bent'"},
      {"font-weight:semibold", FontWeight, false, "int:7"},
      {"font-weight:heavy", 0, false, "error: bad font-weight value 'heavy'"},
      {"font-family:Segoe UI", FontName, false, "string:Segoe UI"},
      {"font-family:\"a;b\"", FontName, false, "string:a;b"},
      {"text-align:center", HtmlTextAlign, false, "int:0"},
      {"text-align:center", CellHorizontalFill, true, "bool:false"},
      {"text-align:center", CellHorizontalAlign, true, "int:0"},
      {"text-align:right", CellHorizontalAlign, false, "absent"},
      {"text-align:justify", 0, false, "error: bad text-align value 'justify'"},
      {"cell-align:center", CellHorizontalFill, false, "bool:false"},
      {"cell-align:center", CellHorizontalAlign, false, "int:0"},
      {"cell-align:center", HtmlItemAlignHorizontal, false, "int:0"},
      {"vertical-align:bottom", HtmlVerticalAlign, false, "int:2"},
      {"vertical-align:bottom", CellVerticalAlign, true, "int:2"},
      {"cell-valign:top", HtmlItemAlignVertical, false, "int:1"},
      {"cell-valign:up", 0, false, "error: bad cell-valign value 'up'"},
      {"background-size:10px 20px", BackgroundImageHeight, false, "int:20"},
      {"background-size:cover", BackgroundImageWidth, false, "int:-3"},
      {"background-size:contain", BackgroundImageHeight, false, "int:-2"},
      {"background-size:auto 5", BackgroundImageWidth, false, "int:-1"},
      {"background-size:50% 5", 0, false, "error: width in percents not supported"},
      {"background-size:5 50%", 0, false, "error: height in percents not supported"},
      {"background-size:10px", 0, false, "error: expected: auto|cover|contain or <width> <height>)"},
      {"background-image:url('const://foo')", BackgroundImageFile, false, "string:const://foo"},
      {"background: linear-gradient(to right, #c1ccdb, #d8e2f1)", BackgroundGradient_Vertical,
       false, "bool:false"},
      {"background: linear-gradient(#c1ccdb, #d8e2f1)", BackgroundGradient_End, false,
       "string:#FFF1E2D8"},
      {"background: linear-gradient(#000, #111, #222)", BackgroundGradient_Middle, false,
       "string:#FF111111"},
      {"word-wrap:break-all", CharWrap, false, "bool:true"},
      {"word-wrap:break-word", Multiline, false, "bool:true"},
      {"word-wrap:normal", WordWrap, false, "bool:false"},
      {"word-wrap:odd", 0, false, "error: bad word-wrap value 'odd'"},
      {"overflow:auto", AutoVScrollBar, false, "bool:true"},
      {"overflow:hidden", HScroll, false, "bool:false"},
      {"overflow-x:scroll", HScroll, false, "bool:true"},
      {"overflow-y:auto", AutoVScrollBar, false, "bool:true"},
      {"text-overflow:end-ellipsis", EndEllipsis, true, "bool:true"},
      {"text-overflow:end-ellipsis", EndEllipsis, false, "absent"},
      {"text-overflow:clip", EndEllipsis, true, "bool:false"},
      {"text-overflow:fade", 0, false, "error: bad text-overflow value 'fade'"},
      {"MIN-WIDTH:3", MinWidth, false, "int:3"},
  };
  for (const MapCase& c : kCases) {
    // A new Block for each row keeps properties set by one input from showing up in the lookup of
    // the next.
    auto p = ParseBlock(c.pszInput);
    std::string sExpected(c.pszExpected);
    // The prefix decides which way the row is judged, so an expected property value must not
    // itself begin with "error: ".
    if (sExpected.rfind("error: ", 0) == 0) {
      EXPECT_FALSE(p->bOk) << c.pszInput;
      // Seven is the length of "error: ". The rest is the whole parser message, for example "bad
      // boolean value 'TRUE'".
      EXPECT_EQ(std::string(p->sErr.GetRawString()), sExpected.substr(7)) << c.pszInput;
      // An error row that names a property would go on to the comparison below, which then demands
      // that the failed declaration left that property absent.
      if (c.nId == 0) continue;
    } else {
      EXPECT_TRUE(p->bOk) << c.pszInput << ": " << p->sErr.GetRawString();
    }
    EXPECT_EQ(Prop(c.bChildren ? p->children : p->style, c.nId), sExpected.rfind("error", 0) == 0
                                                                     ? std::string("absent")
                                                                     : sExpected)
        << c.pszInput;
  }
}

// A padding whose second part fails keeps the sides the first part set.
TEST(CssPropertyMapping, PaddingFailureKeepsEarlierSides) {
  // The first part applies to all four sides, so 4 is already stored at top and bottom when x
  // fails to parse as a number. This needs its own test because an error row in the table can
  // expect nothing but "absent" for a property.
  auto p = ParseBlock("padding:4px x");
  EXPECT_FALSE(p->bOk);
  EXPECT_EQ(Prop(p->style, PaddingTop), "int:4");
  EXPECT_EQ(Prop(p->style, PaddingBottom), "int:4");
}

TEST(CssColorText, BothWays) {
  // The starting text makes it visible when the conversion writes nothing. White with a zero top
  // byte leaves "keep" in place, while plain zero is written out as "#00000000", so a zero top
  // byte alone does not suppress the output.
  TAV::CStringT<char16_t> s(u"keep");
  StringFromCOLORREF(0xFFFFFFu, s);
  EXPECT_EQ(GfUnicodeToUtf8(s), CStr("keep"));
  StringFromCOLORREF(0xFF0000FFu, s);
  EXPECT_EQ(GfUnicodeToUtf8(s), CStr("#FF0000FF"));
  StringFromCOLORREF(0x0u, s);
  EXPECT_EQ(GfUnicodeToUtf8(s), CStr("#00000000"));
  // Seven is a marker value: it differs from the parsed colour, so the check below proves that a
  // successful call stores its result.
  uint32_t n = 7;
  EXPECT_TRUE(StringToCOLORREF(u"#FF0000FF", n));
  EXPECT_EQ(n, 0xFF0000FFu);
  // Set back to the marker, since the successful call has replaced it. The refused calls that
  // follow share this one value.
  n = 7;
  // Only "#" and eight hexadecimal digits are a colour text.
  EXPECT_FALSE(StringToCOLORREF(u"0x1a", n));
  EXPECT_FALSE(StringToCOLORREF(u"red", n));
  EXPECT_FALSE(StringToCOLORREF(u"#", n));
  EXPECT_FALSE(StringToCOLORREF(u"#12g", n));
  EXPECT_FALSE(StringToCOLORREF(u"#123456789", n));
  // A refused text must leave the output as it was. "#12g" and the nine digit text would show up
  // here if their leading digits were stored before the refusal.
  EXPECT_EQ(n, 7u);
}

// --- Whole sheets

struct Sheet {
  // One entry per rule, in source order. Rules for another colour scheme are in the list as well,
  // with an empty style, so the count does not tell how many rules have an effect.
  CTavUICSSParser::CRuleList rules;
  CStr sErr;
  bool bOk = false;
};

std::unique_ptr<Sheet> ParseSheet(const char* pszText, const char* pszMarker,
                                  const char* pszScheme = "light") {
  auto p = std::make_unique<Sheet>();
  CStr sText(pszText);
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  CTavUICSSParser parser;
  // Marker and scheme are parser settings and have to be in place before Parse runs. With an empty
  // marker the sheet may simply end with the data; with any other marker, data that runs out first
  // is an error.
  parser.SetStopMarker(pszMarker);
  parser.SetColorScheme(pszScheme);
  p->bOk = parser.Parse(*pStream, p->rules, p->sErr);
  return p;
}

TEST(CssSheet, RulesAndSelectors) {
  auto p = ParseSheet(".a:hover { color: red; }\n#b { text-align: left }\nbutton{width:5}\n"
                      "</style>", "</style>");
  ASSERT_TRUE(p->bOk) << p->sErr.GetRawString();
  // An assertion and not an expectation, because the code below takes three rules from the list
  // without testing pos for null.
  ASSERT_EQ(p->rules.GetCount(), 3u);
  __POSITION* pos = p->rules.GetHeadPosition();
  // GetNext returns a reference to the rule in the list and advances pos, so the three reads must
  // stay in source order and p must stay alive while a, b and c are used.
  const CTavUICSSRule& a = p->rules.GetNext(pos);
  EXPECT_TRUE(a.m_selector.IsClass());
  EXPECT_STREQ(a.m_selector.ToString(), "a:hover");
  EXPECT_EQ(Prop(a.m_style, ForegroundColor), "string:#FF0000FF");
  const CTavUICSSRule& b = p->rules.GetNext(pos);
  EXPECT_TRUE(b.m_selector.IsId());
  // The leading "#" has gone into the selector's kind and is no longer part of the name. The same
  // holds for the "." of the first rule, whose text reads "a:hover".
  EXPECT_STREQ(b.m_selector.m_sName, "b");
  // text-align is read from the children style, where left is stored as 1.
  EXPECT_EQ(Prop(b.m_childrenStyle, CellHorizontalAlign), "int:1");
  const CTavUICSSRule& c = p->rules.GetNext(pos);
  EXPECT_TRUE(c.m_selector.IsElement());
  // A number without a unit counts as pixels, so "width:5" gives a MinWidth of 5.
  EXPECT_EQ(Prop(c.m_style, MinWidth), "int:5");
}

TEST(CssSheet, CopiesOutliveTheSource) {
  auto p = ParseSheet(".a { color: red; }", "");
  ASSERT_TRUE(p->bOk);
  CTavUICSSParser::CRuleList copy;
  copy.AddTailList(&p->rules);
  // Emptying the source before the copy is read is the point of the test: a copied rule that still
  // leaned on the original's style data would fail in the next line.
  p->rules.RemoveAll();
  EXPECT_EQ(Prop(copy.GetHead().m_style, ForegroundColor), "string:#FF0000FF");
}

struct SheetCase {
  const char* pszLabel;
  const char* pszInput;
  const char* pszMarker;
  const char* pszExpected;  // "ok N" (N rules) or the message
};

// Unless a scheme is passed, ParseSheet uses "light", so the dark blocks here belong to the other
// scheme. Their declarations are read but not mapped: an unsupported property or a missing value
// passes, while a malformed name such as "1x" still fails the sheet.
TEST(CssSheet, Table) {
  // Reading stops at the marker or at a stray closing brace on the top level, and what follows is
  // not looked at: ".a{} } garbage {" gives one rule. Inside a media block the marker does not end
  // the sheet, so that row fails with the missing marker message. Grouped selectors, descendant
  // selectors and comments are refused, because a single selector must be followed directly by its
  // brace.
  const SheetCase kCases[] = {
      {"no marker, end of data", ".a{color:red}", "", "ok 1"},
      {"missing marker", ".a{color:red}", "</style>",
       "unexpected EOF (missing stop marker '</style>')"},
      {"marker ends the sheet", ".a{} </style> .b{}", "</style>", "ok 1"},
      {"brace at the top level ends the sheet", ".a{} } garbage {", "", "ok 1"},
      {"dark rules kept empty in light",
       "@media (prefers-color-scheme: dark) { .a { margin: 1px } } .b{}", "", "ok 2"},
      {"syntax inside other scheme still checked",
       "@media (prefers-color-scheme: dark) { .a { color: } } .b{}", "", "ok 2"},
      {"syntax error inside other scheme",
       "@media (prefers-color-scheme: dark) { .a { 1x: red } }", "",
       "parsing declaration block: bad property identifier '1x'"},
      {"unknown property in own scheme",
       "@media (prefers-color-scheme: light) { .a { margin: 1px } }", "",
       "parsing declaration block: unsupported style property 'margin'"},
      {"nested media",
       "@media (prefers-color-scheme: dark) { @media (prefers-color-scheme: dark) { } }", "",
       "nested @media not allowed"},
      {"media type", "@media screen { .a{} }", "", "parsing @media rule: unsupported media 'screen'"},
      {"marker inside media", "@media (prefers-color-scheme: light) { .a{} </style> .b{}",
       "</style>", "unexpected EOF (missing stop marker '</style>')"},
      {"grouped selector", ".a, .b { color: red }", "",
       "reading declaration (after selector): expected '{', got ','"},
      {"comment", "/* x */ .a {}", "", "reading declaration (after selector): expected '{', got 'x'"},
      {"descendant selector", ".a .b {}", "",
       "reading declaration (after selector): expected '{', got '.b'"},
  };
  for (const SheetCase& c : kCases) {
    auto p = ParseSheet(c.pszInput, c.pszMarker);
    // Success and failure are folded into one string, so a row that goes the wrong way shows the
    // parser's message or the rule count in the failed comparison.
    std::string sGot = p->bOk ? "ok " + std::to_string(p->rules.GetCount())
                              : std::string(p->sErr.GetRawString());
    EXPECT_EQ(sGot, c.pszExpected) << c.pszLabel;
  }
  // The same text is parsed under both schemes. Dark fills the rule's style; light keeps the rule
  // but leaves its style empty, which the "ok" counts in the table cannot show.
  auto pDark = ParseSheet("@media (prefers-color-scheme: dark) { .a { color: red } }", "", "dark");
  ASSERT_TRUE(pDark->bOk);
  EXPECT_EQ(Prop(pDark->rules.GetHead().m_style, ForegroundColor), "string:#FF0000FF");
  auto pLight = ParseSheet("@media (prefers-color-scheme: dark) { .a { color: red } }", "");
  ASSERT_TRUE(pLight->bOk);
  EXPECT_TRUE(pLight->rules.GetHead().m_style.IsEmpty());
}

// --- Selectors against the toolkit style sheet

using zemo::test::CSelector;
using zemo::test::Path;


// MinWidth serves as the probe because Apply writes that property. A result of -1 means that no
// style on this path sets it, which cannot be confused with the 7 that Apply stores.
int Static(const CTavUIStyleSheet& sheet, const CSelector& path) {
  CTavUIStylePropertySet out;
  sheet.GetStaticStyle(path, &out);
  const CTavUIVariant* p = out.GetProperty(MinWidth);
  return p != nullptr ? p->GetInt() : -1;
}

// The counterpart of Static for styles bound to a state, where a path element carries a suffix
// such as ":h" for hover. Comparing the two shows whether a selector reached the plain class or
// one of its states.
int Dynamic(const CTavUIStyleSheet& sheet, const CSelector& path) {
  CTavUIStylePropertySet out;
  sheet.GetDynamicStyle(path, &out);
  const CTavUIVariant* p = out.GetProperty(MinWidth);
  return p != nullptr ? p->GetInt() : -1;
}

// Applies MinWidth 7 through the selector's targets, as the loader does.
int Apply(const char* pszName, const char* pszPseudo, int nKind, CTavUIStyleSheet& sheet,
          CStr& sErr, bool& bOk) {
  // The fields are filled by hand and CompleteType is not called, so names are passed without
  // their "." or "#" and the kind has to be given explicitly.
  CTavUICSSSelector sel;
  sel.m_sName = pszName;
  sel.m_sPseudoClass = pszPseudo;
  sel.m_nKind = nKind;
  TAV::CTavList<CTavUIStyleSheet*> targets;
  bOk = sel.GetTargetStyleSheets(&sheet, targets, sErr);
  // The targets point into the given sheet, so setting the property through them changes what
  // Static and Dynamic read later. If the selector yields no target the loop does nothing and the
  // function returns 0.
  for (__POSITION* pos = targets.GetHeadPosition(); pos != nullptr;) {
    targets.GetNext(pos)->SetProperty(MinWidth, 7);
  }
  return static_cast<int>(targets.GetCount());
}

// Three outcomes have to be kept apart: targets found, a refusal with bOk false, and a selector
// that is passed over with bOk true, no target and a message. A caller that looks at bOk alone
// would miss the last one. A new sheet per case keeps earlier settings out of the lookups.
TEST(CssSelector, TargetsReadBack) {
  CStr sErr;
  bool bOk = false;
  {
    CTavUIStyleSheet sheet;
    EXPECT_EQ(Apply("x", "", CTavUICSSSelector::enClass, sheet, sErr, bOk), 1);
    EXPECT_EQ(Static(sheet, *Path({"x"})), 7);
    EXPECT_EQ(Static(sheet, *Path({"y"})), -1);
  }
  {
    CTavUIStyleSheet sheet;
    EXPECT_EQ(Apply("x", "hover", CTavUICSSSelector::enClass, sheet, sErr, bOk), 1);
    // The hover rule must not leak into the plain class, hence -1 here and 7 on the ":h" path.
    EXPECT_EQ(Static(sheet, *Path({"x"})), -1);
    EXPECT_EQ(Dynamic(sheet, *Path({"x :h"})), 7);
  }
  {
    CTavUIStyleSheet sheet;
    EXPECT_EQ(Apply("x", "visited", CTavUICSSSelector::enClass, sheet, sErr, bOk), 0);
    EXPECT_FALSE(bOk);
    EXPECT_STREQ(sErr, "unsupported button pseudoclass 'visited'");
  }
  {
    CTavUIStyleSheet sheet;
    // The element name is matched without regard to case. With the focus state the value is read
    // back from the static style of the edit class.
    EXPECT_EQ(Apply("INPUT", "focus", CTavUICSSSelector::enElement, sheet, sErr, bOk), 1);
    EXPECT_EQ(Static(sheet, *Path({kTavUIEditClass})), 7);
  }
  const struct {
    const char* pszElement;
    const char* pszClass;
  } kElements[] = {
      {"table", kTavUITableClass},
      {"textarea", "textarea"},
      {"tav-listview", kTavUIListViewClass},
      {"tav-listview-header", kTavUIListViewHeaderClass},
      {"tav-listview-cell", kTavUIListViewCellClass},
  };
  for (const auto& e : kElements) {
    CTavUIStyleSheet sheet;
    EXPECT_EQ(Apply(e.pszElement, "", CTavUICSSSelector::enElement, sheet, sErr, bOk), 1);
    EXPECT_EQ(Static(sheet, *Path({e.pszClass})), 7) << e.pszElement;
  }
  {
    CTavUIStyleSheet sheet;
    // A plain button rule has two targets: the button class itself and the content class nested
    // under "tav-html-button" in its ":i" state. Both must receive the property.
    EXPECT_EQ(Apply("button", "", CTavUICSSSelector::enElement, sheet, sErr, bOk), 2);
    EXPECT_EQ(Static(sheet, *Path({kTavUIButtonClass})), 7);
    EXPECT_EQ(Dynamic(sheet, *Path({"tav-html-button :i", "custom-button-content"})), 7);
  }
  {
    CTavUIStyleSheet sheet;
    // With a state there is one target, the content class under ":d"; the same path without the
    // state has to stay unset.
    EXPECT_EQ(Apply("button", "disabled", CTavUICSSSelector::enElement, sheet, sErr, bOk), 1);
    EXPECT_EQ(Dynamic(sheet, *Path({"tav-html-button :d", "custom-button-content"})), 7);
    EXPECT_EQ(Dynamic(sheet, *Path({"tav-html-button", "custom-button-content"})), -1);
  }
  {
    CTavUIStyleSheet sheet;
    // Pseudo-classes are compared with regard to case, unlike element names, so "Hover" is refused
    // with bOk false.
    EXPECT_EQ(Apply("button", "Hover", CTavUICSSSelector::enElement, sheet, sErr, bOk), 0);
    EXPECT_FALSE(bOk);
  }
  {
    CTavUIStyleSheet sheet;
    // The string is shared by all cases and still holds an earlier message. Clearing it proves
    // that the text checked below comes from this call.
    sErr.Empty();
    EXPECT_EQ(Apply("div", "", CTavUICSSSelector::enElement, sheet, sErr, bOk), 0);
    EXPECT_TRUE(bOk);
    // An unknown element is no failure: bOk stays true and the message merely says why nothing was
    // selected. An id selector is treated the same way below.
    EXPECT_STREQ(sErr, "unsupported element 'div' style");
    EXPECT_EQ(Apply("b", "", CTavUICSSSelector::enId, sheet, sErr, bOk), 0);
    EXPECT_TRUE(bOk);
    EXPECT_STREQ(sErr, "bad selector type (4)");
  }
  {
    // "." with a state used to reach the toolkit sheet's fatal assertion.
    CTavUIStyleSheet sheet;
    EXPECT_EQ(Apply("", "hover", CTavUICSSSelector::enClass, sheet, sErr, bOk), 0);
    EXPECT_TRUE(bOk);
    EXPECT_STREQ(sErr, "empty class selector");
  }
  {
    // A class name beginning with the sheet's state marker (a fuzz
    // finding) reached the same assertion; the built-in marker would
    // select the sheet's own classes.
    zemo::test::CAssertCapture capture;
    // The octal escapes put control characters into the names: the first is byte 4 twice and then
    // "a", the second is byte 3 followed by "__BUTTON__". An octal escape ends at the first
    // character that is not an octal digit, so neither swallows the text after it.
    for (const char* pszName : {"\4\4a", "\3__BUTTON__"}) {
      CTavUIStyleSheet sheet;
      EXPECT_EQ(Apply(pszName, "hover", CTavUICSSSelector::enClass, sheet, sErr, bOk), 0);
      EXPECT_TRUE(bOk);
      EXPECT_STREQ(sErr, "class selector with a reserved character");
      // The refusal has to come before anything is created in the sheet; a zero target count alone
      // would not reveal an entry left behind.
      EXPECT_TRUE(sheet.IsEmpty());
    }
  }
}

// The first character decides the kind. "." and "#" are cut off the name, "@" stays part of it,
// and a name without any of these is an element. A lone "." gives a class with an empty name,
// which GetTargetStyleSheets passes over with "empty class selector".
TEST(CssSelector, CompleteTypeAndToString) {
  const struct {
    const char* pszName;
    int nKind;
    const char* pszName2;
  } kCases[] = {
      {".x", CTavUICSSSelector::enClass, "x"}, {"#y", CTavUICSSSelector::enId, "y"},
      {"@MEDIA", CTavUICSSSelector::enMedia, "@MEDIA"}, {"div", CTavUICSSSelector::enElement, "div"},
      {".", CTavUICSSSelector::enClass, ""}, {"#", CTavUICSSSelector::enId, ""},
  };
  for (const auto& c : kCases) {
    CTavUICSSSelector sel;
    // The raw text goes into m_sName first, because CompleteType takes the kind from it and
    // rewrites the name in place.
    sel.m_sName = c.pszName;
    sel.CompleteType();
    EXPECT_EQ(sel.m_nKind, c.nKind) << c.pszName;
    EXPECT_STREQ(sel.m_sName, c.pszName2) << c.pszName;
  }
}

}  // namespace
