// tav-gui-html-vocab.cpp: the classic markup builder's name tables and the
// lookups over them.
#include "ui/markup/tav-gui-html-handler.h"

// GetTavUIInputType falls back on this when an input has no type attribute, which makes such an
// input a plain edit field.
const TAV::CStringT<char> g_sDefaultTavUIInputTypeA("text");

namespace {

using TAV::CStringT;
using Handler = CTavGuiHtmlParserHandler;

// Index = id; entry 0 is unused.
const char* const kTagNames[] = {
    nullptr,
    "html",
    "head",
    "title",
    "style",
    "body",
    "table",
    "tr",
    "td",
    "input",
    "button",
    "fieldset",
    "legend",
    "select",
    "option",
    "picture",
    "source",
    "img",
    "textarea",
    "a",
    "vsplitter",
    "hsplitter",
    "progress",
    "const",
    "dialogmark",
    "details",
    "summary",
    "tav-listview",
    "tav-listview-header",
    "tav-listview-cell",
};
// The names must follow the order of the tag ids in the handler class, since an id is used
// directly as an index. The assertion checks the count but not the order.
static_assert(sizeof(kTagNames) / sizeof(kTagNames[0]) == Handler::tagLast + 1);

const char* const kAttrNames[] = {
    nullptr,         "type",         "size",
    "style",         "name",         "id",
    "value",         "class",        "min",
    "max",           "step",         "cellpadding",
    "cellwidth",     "cellheight",   "colspan",
    "align",         "valign",       "gaps",
    "rowgap",        "columngap",    "src",
    "srcset",        "media",        "width",
    "height",        "tavuiitem",    "tooltiptext",
    "arialabel",     "readonly",     "placeholder",
    "href",          "focusable",    "onclick",
    "oncontextmenu", "onchange",     "onfocus",
    "onblur",        "onmouseevent", "onkeyboardevent",
    "default",       "closeswindow", "resultcode",
    "platform",      "icontype",     "iconpos",
};
// As with the tags, the position of a name is its attribute id, so a new attribute needs its name
// and its id at the same place.
static_assert(sizeof(kAttrNames) / sizeof(kAttrNames[0]) == Handler::attrLast + 1);

const char* const kAttrValueNames[] = {nullptr, "flexy"};
const char* const kPlatformNames[] = {nullptr, "windows", "mac"};
const char* const kInputTypeNames[] = {nullptr, "text", "number", "checkbox", "radio", "password"};
const char* const kTableTypeNames[] = {nullptr, "listselector", "listselectoritem", "tablewnd"};
const char* const kIconPosNames[] = {nullptr, "left", "right"};
const char* const kIconTypeNames[] = {nullptr, "triangle", "arrow"};
// The order is fixed by HorizAlignByString, which subtracts one from the position and casts:
// center becomes 0, left 1 and right 2.
const char* const kHorizAlignNames[] = {nullptr, "center", "left", "right"};
// The same rule applies in VerticalAlignByString: middle becomes 0, top 1 and bottom 2.
const char* const kVertAlignNames[] = {nullptr, "middle", "top", "bottom"};
// The order follows the Windows dialog result values, from IDOK as 1 to IDNO as 7, so the position
// found is itself the result code.
const char* const kResultCodeNames[] = {nullptr,   "IDOK",     "IDCANCEL", "IDABORT",
                                        "IDRETRY", "IDIGNORE", "IDYES",    "IDNO"};

// A dictionary over a fixed table, for the lookups that own one.
class CLocalDict : public SimpleDOM::CDomSymbolDict {
 public:
  template <size_t N>
  explicit CLocalDict(const char* const (&apszNames)[N])
      : CDomSymbolDict(apszNames, static_cast<uint32_t>(N)) {}
};

// Ids of the input types and the special table kinds.
enum { kInputText = 1, kInputNumber, kInputCheckbox, kInputRadio, kInputPassword };
enum { kTableListSelector = 1, kTableListSelectorItem, kTableWnd };

}  // namespace

// The count includes the unused entry 0, hence tagLast + 1.
Handler::TagSymbolDict::TagSymbolDict() : CDomSymbolDict(kTagNames, tagLast + 1) {}
const Handler::TagSymbolDict& Handler::TagSymbolDict::Instance() {
  // A single dictionary, built on first use, serves both directions: TagByString looks up ids and
  // TagName looks up names.
  static const TagSymbolDict s_dict;
  return s_dict;
}

// The 2 counts the null entry and "flexy". It is not derived from the table, so it has to grow
// with it.
Handler::AttrValueSymbolDict::AttrValueSymbolDict() : CDomSymbolDict(kAttrValueNames, 2) {}
const Handler::AttrValueSymbolDict& Handler::AttrValueSymbolDict::Instance() {
  static const AttrValueSymbolDict s_dict;
  return s_dict;
}

Handler::EnTag Handler::TagByString(const CStringT<char>& sName) {
  // An unknown name comes back as 0, which is no tag's id because entry 0 of the table is unused.
  return static_cast<EnTag>(TagSymbolDict::Instance().FindSymbol(sName));
}

Handler::EnAttr Handler::AttrByString(const CStringT<char>& sName) {
  static const CLocalDict s_dict(kAttrNames);
  return static_cast<EnAttr>(s_dict.FindSymbol(sName));
}

Handler::EnAttrValue Handler::AttrValueByString(const CStringT<char>& sValue) {
  return static_cast<EnAttrValue>(AttrValueSymbolDict::Instance().FindSymbol(sValue));
}

CStringT<char> Handler::AttrValueName(EnAttrValue eValue) {
  // The reverse of AttrValueByString, going through the same dictionary so that the two cannot
  // disagree.
  return AttrValueSymbolDict::Instance().SymbolById(static_cast<uint32_t>(eValue));
}

int Handler::PlatformValueByString(const CStringT<char>& sValue) {
  static const CLocalDict s_dict(kPlatformNames);
  return static_cast<int>(s_dict.FindSymbol(sValue));
}

int Handler::InputTypeByString(const CStringT<char>& sValue) {
  static const CLocalDict s_dict(kInputTypeNames);
  return static_cast<int>(s_dict.FindSymbol(sValue));
}

int Handler::SpecialTableTypeByString(const CStringT<char>& sValue) {
  static const CLocalDict s_dict(kTableTypeNames);
  return static_cast<int>(s_dict.FindSymbol(sValue));
}

int Handler::DisclosureIconPosByString(const CStringT<char>& sValue) {
  static const CLocalDict s_dict(kIconPosNames);
  return static_cast<int>(s_dict.FindSymbol(sValue));
}

int Handler::DisclosureIconTypeByString(const CStringT<char>& sValue) {
  static const CLocalDict s_dict(kIconTypeNames);
  return static_cast<int>(s_dict.FindSymbol(sValue));
}

int Handler::ResultCodeByString(const CStringT<char>& sValue) {
  static const CLocalDict s_dict(kResultCodeNames);
  return static_cast<int>(s_dict.FindSymbol(sValue));
}

// The dictionary ids are one above the toolkit's alignment values.
bool Handler::HorizAlignByString(const CStringT<char>& sValue, EnTavUIHorizAlignment& eAlign) {
  static const CLocalDict s_dict(kHorizAlignNames);
  const uint32_t nId = s_dict.FindSymbol(sValue);
  // Zero must be caught before the subtraction below, which would otherwise wrap around. eAlign
  // keeps its old value when the word is unknown.
  if (nId == 0) return false;
  eAlign = static_cast<EnTavUIHorizAlignment>(nId - 1);
  return true;
}

bool Handler::VerticalAlignByString(const CStringT<char>& sValue, EnTavUIVertAlignment& eAlign) {
  static const CLocalDict s_dict(kVertAlignNames);
  const uint32_t nId = s_dict.FindSymbol(sValue);
  if (nId == 0) return false;
  eAlign = static_cast<EnTavUIVertAlignment>(nId - 1);
  return true;
}

EnTavUIElementType Handler::GetTavUITableType(const TavHtmlAttrList& aAttrs,
                                              EnTavUIElementType eFrameKind) {
  // An explicit tavuiitem attribute wins over the surrounding element. A value that is not in the
  // table is ignored, and the frame decides as if the attribute were absent.
  if (const CStringT<char>* pItem = FindAttr(aAttrs, attrTavUIItem)) {
    switch (SpecialTableTypeByString(*pItem)) {
      case kTableListSelector:
        return enElement_ListSelector;
      case kTableListSelectorItem:
        return enElement_ListSelectorItem;
      case kTableWnd:
        return enElement_TableWnd;
      default:
        break;
    }
  }
  // Tables written straight inside a list selector are its items.
  return eFrameKind == enElement_ListSelector ? enElement_ListSelectorItem : enElement_Table;
}

EnTavUIElementType Handler::GetTavUIInputType(const TavHtmlAttrList& aAttrs) {
  const CStringT<char>* pType = FindAttr(aAttrs, attrType);
  // A missing type and an unknown one differ: the first is treated as "text", the second gives
  // enElement_None, leaving the caller to deal with it.
  switch (InputTypeByString(pType != nullptr ? *pType : g_sDefaultTavUIInputTypeA)) {
    case kInputText:
    case kInputPassword:
      return enElement_Edit;
    case kInputNumber:
      // Only the presence of the step attribute counts here; its value is not read.
      return FindAttr(aAttrs, attrStep) != nullptr ? enElement_NumberEditWithStep
                                                   : enElement_NumberEdit;
    case kInputCheckbox:
      return enElement_CheckBox;
    case kInputRadio:
      return enElement_RadioButton;
    default:
      return enElement_None;
  }
}

// The list alternates names and values, so the loop moves by two. The first match wins when a name
// is repeated. The returned pointer refers into aAttrs and is valid only while that list is
// unchanged; null means the attribute is absent.
const CStringT<char>* Handler::FindAttr(const TavHtmlAttrList& aAttrs, EnAttr eAttr) {
  for (size_t i = 0; i < aAttrs.GetCount(); i += 2) {
    if (AttrByString(aAttrs[i]) != eAttr) continue;
    TAV_ASSERT_EX(i + 1 < aAttrs.GetCount(), 0, "i + 1 < aAttrs.GetCount()", 0);
    // A name at the end without a value is asserted and then treated as absent, so the element
    // past the end is not read.
    if (i + 1 >= aAttrs.GetCount()) return nullptr;
    return &aAttrs[i + 1];
  }
  return nullptr;
}

// With bBrackets the name is wrapped for display, so the tag named "td" gives "<td>".
CStringT<char> Handler::TagName(EnTag eTag, bool bBrackets) {
  CStringT<char> sName = TagSymbolDict::Instance().SymbolById(static_cast<uint32_t>(eTag));
  if (!bBrackets) return sName;
  CStringT<char> sBracketed("<");
  sBracketed += sName;
  sBracketed += ">";
  return sBracketed;
}
