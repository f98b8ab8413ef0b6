// tav-html-vocab.cpp: the tag and attribute tables and the tag classes.
#include "ui/markup/tav-html-vocab.h"

namespace SimpleDOM {

namespace {

// Index = id; entry 0 is unused.
const char* const kTagNames[] = {
    nullptr, "!doctype", "html", "head", "title", "style", "body", "table", "thead", "tbody",
    "tfoot", "tr", "th", "td", "input", "label", "button", "fieldset", "legend", "select",
    "option", "picture", "source", "img", "textarea", "a", "vsplitter", "hsplitter", "progress",
    "const", "dialogmark", "details", "summary", "tav - listview", "tav - listview - header",
    "tav - listview - cell", "br", "hr", "h1", "h2", "h3", "h4", "h5", "h6", "b", "i", "u", "em",
    "form", "div", "span", "p",
};
static_assert(sizeof(kTagNames) / sizeof(kTagNames[0]) == htLast + 1);

const char* const kAttrNames[] = {
    nullptr, "type", "size", "style", "name", "id", "value", "class", "for", "min", "max", "step",
    "cellpadding", "cellwidth", "cellheight", "colspan", "align", "valign", "gaps", "rowgap",
    "columngap", "src", "srcset", "media", "width", "height", "tavuiitem", "tooltiptext",
    "readonly", "placeholder", "href", "focusable", "onload", "onclick", "oncontextmenu",
    "onchange", "onfocus", "onblur", "onmouseevent", "onkeyboardevent", "default", "enabled",
    "closeswindow", "resultcode", "platform", "icontype", "iconpos", "iconsize", "open", "cursor",
    "delimiter_width",
};
static_assert(sizeof(kAttrNames) / sizeof(kAttrNames[0]) == haLast + 1);

}  // namespace

CDomSymbolDict::CDomSymbolDict(const char* const* ppszNames, uint32_t nCount) {
  for (uint32_t n = 1; n < nCount; n++) {
    m_byName[TAV::CStringT<char>(ppszNames[n])] = n;
    m_byId[n] = TAV::CStringT<char>(ppszNames[n]);
  }
}

uint32_t CDomSymbolDict::FindSymbol(const TAV::CStringT<char>& sName) const {
  uint32_t nId = 0;
  return m_byName.Lookup(sName, nId) ? nId : 0;
}

TAV::CStringT<char> CDomSymbolDict::SymbolById(uint32_t nId) const {
  TAV::CStringT<char> sName;
  m_byId.Lookup(nId, sName);
  return sName;
}

DomTagSymbolDict::DomTagSymbolDict() : CDomSymbolDict(kTagNames, htLast + 1) {}

const DomTagSymbolDict& DomTagSymbolDict::Instance() {
  static const DomTagSymbolDict s_dict;
  return s_dict;
}

DomAttrSymbolDict::DomAttrSymbolDict() : CDomSymbolDict(kAttrNames, haLast + 1) {}

const DomAttrSymbolDict& DomAttrSymbolDict::Instance() {
  static const DomAttrSymbolDict s_dict;
  return s_dict;
}

EnHtmlTag TagByName(const TAV::CStringT<char>& sName) {
  return static_cast<EnHtmlTag>(DomTagSymbolDict::Instance().FindSymbol(sName));
}

TAV::CStringT<char> TagName(EnHtmlTag eTag) {
  return DomTagSymbolDict::Instance().SymbolById(static_cast<uint32_t>(eTag));
}

EnHtmlAttr AttributeByName(const TAV::CStringT<char>& sName) {
  return static_cast<EnHtmlAttr>(DomAttrSymbolDict::Instance().FindSymbol(sName));
}

TAV::CStringT<char> AttributeName(EnHtmlAttr eAttr) {
  return DomAttrSymbolDict::Instance().SymbolById(static_cast<uint32_t>(eAttr));
}

bool IsTagSelfClosing(EnHtmlTag eTag) {
  switch (eTag) {
    case htDoctype: case htInput: case htSource: case htImg: case htVSplitter: case htHSplitter:
    case htDialogMark: case htBr: case htHr:
      return true;
    default:
      return false;
  }
}

bool IsObjectElementTag(EnHtmlTag eTag) { return eTag == htStyle || eTag == htConst; }

bool IsLeafElementTag(EnHtmlTag eTag) {
  switch (eTag) {
    case htSource: case htImg: case htVSplitter: case htHSplitter: case htBr: case htHr:
      return true;
    default:
      return false;
  }
}

static bool IsHeading(EnHtmlTag eTag) { return eTag >= htH1 && eTag <= htH6; }

bool IsGuiContainerElementTag(EnHtmlTag eTag) {
  switch (eTag) {
    case htBody: case htTable: case htThead: case htTbody: case htTfoot: case htTr: case htTh:
    case htTd: case htFieldset: case htA: case htDetails: case htSummary: case htB: case htI:
    case htU: case htEm: case htForm: case htDiv: case htSpan: case htP:
      return true;
    default:
      return IsHeading(eTag);
  }
}

bool IsBlockElementTag(EnHtmlTag eTag) {
  switch (eTag) {
    case htBody: case htTable: case htFieldset: case htDetails: case htSummary: case htHr:
    case htForm: case htDiv: case htP: case htHSplitter:
      return true;
    default:
      return IsHeading(eTag);
  }
}

}  // namespace SimpleDOM
