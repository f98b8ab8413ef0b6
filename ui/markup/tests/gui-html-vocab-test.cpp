// The classic markup builder's vocabulary: exact-case lookups of every
// dictionary, alignment conversion, the element kinds of tables and inputs,
// and FindAttr on repeated and dangling names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/assert-capture.h"
#include "ui/markup/tav-gui-html-handler.h"

namespace {

using Handler = CTavGuiHtmlParserHandler;
using TAV::CStringT;

using Names = std::vector<const char*>;

void Fill(TavHtmlAttrList& a, const Names& items) {
  for (const char* psz : items) a.Add(CStringT<char>(psz));
}

TEST(GuiHtmlVocabTest, LookupsMatchExactly) {
  struct Row {
    const char* pszLookup;
    int (*pfn)(const CStringT<char>&);
    const char* pszName;
    int nId;
  };
  const Row rows[] = {
      {"tag", [](const CStringT<char>& s) { return int(Handler::TagByString(s)); }, "html", 1},
      {"tag", [](const CStringT<char>& s) { return int(Handler::TagByString(s)); }, "td", 8},
      {"tag", [](const CStringT<char>& s) { return int(Handler::TagByString(s)); },
       "tav-listview-cell", 29},
      {"tag", [](const CStringT<char>& s) { return int(Handler::TagByString(s)); }, "TD", 0},
      {"tag", [](const CStringT<char>& s) { return int(Handler::TagByString(s)); }, "Html", 0},
      {"tag", [](const CStringT<char>& s) { return int(Handler::TagByString(s)); }, " td", 0},
      {"tag", [](const CStringT<char>& s) { return int(Handler::TagByString(s)); }, "", 0},
      {"tag", [](const CStringT<char>& s) { return int(Handler::TagByString(s)); }, "div", 0},
      {"attr", [](const CStringT<char>& s) { return int(Handler::AttrByString(s)); }, "type", 1},
      {"attr", [](const CStringT<char>& s) { return int(Handler::AttrByString(s)); }, "arialabel",
       27},
      {"attr", [](const CStringT<char>& s) { return int(Handler::AttrByString(s)); }, "iconpos",
       44},
      {"attr", [](const CStringT<char>& s) { return int(Handler::AttrByString(s)); }, "for", 0},
      {"attr", [](const CStringT<char>& s) { return int(Handler::AttrByString(s)); }, "ID", 0},
      {"attr", [](const CStringT<char>& s) { return int(Handler::AttrByString(s)); }, "", 0},
      {"value", [](const CStringT<char>& s) { return int(Handler::AttrValueByString(s)); }, "flexy",
       1},
      {"value", [](const CStringT<char>& s) { return int(Handler::AttrValueByString(s)); }, "Flexy",
       0},
      {"platform", Handler::PlatformValueByString, "windows", 1},
      {"platform", Handler::PlatformValueByString, "mac", 2},
      {"platform", Handler::PlatformValueByString, "linux", 0},
      {"input", Handler::InputTypeByString, "text", 1},
      {"input", Handler::InputTypeByString, "password", 5},
      {"input", Handler::InputTypeByString, "", 0},
      {"table", Handler::SpecialTableTypeByString, "listselector", 1},
      {"table", Handler::SpecialTableTypeByString, "tablewnd", 3},
      {"iconpos", Handler::DisclosureIconPosByString, "right", 2},
      {"icontype", Handler::DisclosureIconTypeByString, "triangle", 1},
      {"icontype", Handler::DisclosureIconTypeByString, "arrow", 2},
      {"result", Handler::ResultCodeByString, "IDOK", 1},
      {"result", Handler::ResultCodeByString, "IDNO", 7},
      {"result", Handler::ResultCodeByString, "idok", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pszLookup) + " \"" + row.pszName + "\"");
    EXPECT_EQ(row.pfn(CStringT<char>(row.pszName)), row.nId);
  }
}

TEST(GuiHtmlVocabTest, NamesById) {
  const auto& tags = Handler::TagSymbolDict::Instance();
  EXPECT_EQ(std::string(tags.SymbolById(27)), "tav-listview");
  EXPECT_TRUE(tags.SymbolById(0).IsEmpty());
  EXPECT_TRUE(tags.SymbolById(30).IsEmpty());
  EXPECT_EQ(std::string(Handler::TagName(Handler::tagTd, true)), "<td>");
  EXPECT_EQ(std::string(Handler::TagName(Handler::tagTd, false)), "td");
  EXPECT_EQ(std::string(Handler::AttrValueName(Handler::attrValueFlexy)), "flexy");
  EXPECT_EQ(std::string(g_sDefaultTavUIInputTypeA), "text");
}

TEST(GuiHtmlVocabTest, Alignments) {
  struct Row {
    const char* pszWord;
    bool bHoriz;
    bool bOk;
    int nValue;  // 3: left as it was
  };
  const Row rows[] = {
      {"center", true, true, 0},  {"left", true, true, 1},    {"right", true, true, 2},
      {"centre", true, false, 3}, {"middle", true, false, 3}, {"middle", false, true, 0},
      {"top", false, true, 1},    {"bottom", false, true, 2}, {"center", false, false, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.bHoriz ? "horizontal " : "vertical ") + row.pszWord);
    if (row.bHoriz) {
      auto e = static_cast<EnTavUIHorizAlignment>(3);
      EXPECT_EQ(Handler::HorizAlignByString(CStringT<char>(row.pszWord), e), row.bOk);
      EXPECT_EQ(int(e), row.nValue);
    } else {
      auto e = static_cast<EnTavUIVertAlignment>(3);
      EXPECT_EQ(Handler::VerticalAlignByString(CStringT<char>(row.pszWord), e), row.bOk);
      EXPECT_EQ(int(e), row.nValue);
    }
  }
}

TEST(GuiHtmlVocabTest, TableKinds) {
  struct Row {
    const char* pszName;
    Names attrs;
    EnTavUIElementType eFrame;
    EnTavUIElementType eKind;
  };
  const Row rows[] = {
      {"plain", Names{"id", "t"}, enElement_Table, enElement_Table},
      {"listselector", Names{"tavuiitem", "listselector"}, enElement_Table, enElement_ListSelector},
      {"listselectoritem", Names{"tavuiitem", "listselectoritem"}, enElement_Table,
       enElement_ListSelectorItem},
      {"tablewnd inside a selector", Names{"tavuiitem", "tablewnd"}, enElement_ListSelector,
       enElement_TableWnd},
      {"unknown word inside a selector", Names{"tavuiitem", "grid"}, enElement_ListSelector,
       enElement_ListSelectorItem},
      {"unmarked inside a selector", Names{}, enElement_ListSelector, enElement_ListSelectorItem},
      {"unknown word elsewhere", Names{"tavuiitem", "grid"}, enElement_Details, enElement_Table},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pszName);
    TavHtmlAttrList attrs;
    Fill(attrs, row.attrs);
    EXPECT_EQ(Handler::GetTavUITableType(attrs, row.eFrame), row.eKind);
  }
}

TEST(GuiHtmlVocabTest, InputKinds) {
  struct Row {
    const char* pszName;
    Names attrs;
    EnTavUIElementType eKind;
  };
  const Row rows[] = {
      {"no type", Names{"id", "x"}, enElement_Edit},
      {"text", Names{"type", "text"}, enElement_Edit},
      {"password", Names{"type", "password"}, enElement_Edit},
      {"number", Names{"type", "number"}, enElement_NumberEdit},
      {"number with step", Names{"type", "number", "step", "1"}, enElement_NumberEditWithStep},
      {"checkbox", Names{"type", "checkbox"}, enElement_CheckBox},
      {"radio", Names{"type", "radio"}, enElement_RadioButton},
      {"unknown", Names{"type", "range"}, enElement_None},
      {"wrong case", Names{"type", "Text"}, enElement_None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pszName);
    TavHtmlAttrList attrs;
    Fill(attrs, row.attrs);
    EXPECT_EQ(Handler::GetTavUIInputType(attrs), row.eKind);
  }
}

TEST(GuiHtmlVocabTest, FindAttrKeepsTheFirstValue) {
  TavHtmlAttrList attrs;
  Fill(attrs, {"class", "c", "id", "first", "id", "second"});
  const CStringT<char>* pId = Handler::FindAttr(attrs, Handler::attrId);
  ASSERT_NE(pId, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(*pId)), "first");
  EXPECT_EQ(Handler::FindAttr(attrs, Handler::attrStyle), nullptr);
  // A value is never taken for a name.
  TavHtmlAttrList valueLikeName;
  Fill(valueLikeName, {"title", "id"});
  EXPECT_EQ(Handler::FindAttr(valueLikeName, Handler::attrId), nullptr);
}

TEST(GuiHtmlVocabTest, FindAttrOfANameWithoutValue) {
  zemo::test::CAssertCapture capture;
  TavHtmlAttrList dangling;
  Fill(dangling, {"id"});
  EXPECT_EQ(Handler::FindAttr(dangling, Handler::attrId), nullptr);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"i + 1 < aAttrs.GetCount()"});
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

}  // namespace
