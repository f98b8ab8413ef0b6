// tav-html-vocab.h: the closed vocabulary of dialog and menu markup.
//
// 51 tag names and 50 attribute names, each with a small integer id
// (`EnHtmlTag`, `EnHtmlAttr`); the rest of the engine works with the ids.
// Two process-wide dictionaries translate names to ids and back; names are
// compared byte for byte (lower case, nothing trimmed). Five predicates
// sort the tags into the classes that the parser, the element tree and the
// widget builder go by. A name outside the tables has id 0 and is refused
// when markup is parsed.
//
// Thread-safety: each dictionary is built once, on first use, under the
// language's one-time initialisation of function statics; afterwards it is
// read-only and lookups take no lock.
#pragma once

#include <cstdint>

#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

enum EnHtmlTag : int32_t {
  htNone = 0,
  htDoctype = 1, htHtml, htHead, htTitle, htStyle, htBody, htTable, htThead, htTbody, htTfoot,
  htTr, htTh, htTd, htInput, htLabel, htButton, htFieldset, htLegend, htSelect, htOption,
  htPicture, htSource, htImg, htTextarea, htA, htVSplitter, htHSplitter, htProgress, htConst,
  htDialogMark, htDetails, htSummary, htListView, htListViewHeader, htListViewCell, htBr, htHr,
  htH1, htH2, htH3, htH4, htH5, htH6, htB, htI, htU, htEm, htForm, htDiv, htSpan, htP,
  htLast = htP,
};

enum EnHtmlAttr : int32_t {
  haNone = 0,
  haType = 1, haSize, haStyle, haName, haId, haValue, haClass, haFor, haMin, haMax, haStep,
  haCellPadding, haCellWidth, haCellHeight, haColSpan, haAlign, haVAlign, haGaps, haRowGap,
  haColumnGap, haSrc, haSrcSet, haMedia, haWidth, haHeight, haTavUIItem, haTooltipText,
  haReadOnly, haPlaceholder, haHref, haFocusable, haOnLoad, haOnClick, haOnContextMenu,
  haOnChange, haOnFocus, haOnBlur, haOnMouseEvent, haOnKeyboardEvent, haDefault, haEnabled,
  haClosesWindow, haResultCode, haPlatform, haIconType, haIconPos, haIconSize, haOpen, haCursor,
  haDelimiterWidth,
  haLast = haDelimiterWidth,
  // Two private values the table code keeps on elements; no name, so they
  // can never be written in markup.
  haPrivate1 = 8000,
  haPrivate2 = 8001,
};

namespace SimpleDOM {

// One name table: names to ids and ids to names, filled by the
// constructor and never changed afterwards.
class CDomSymbolDict {
 public:
  // FindSymbol: the id of the name, 0 when absent. SymbolById: the name,
  // empty when the id has none.
  uint32_t FindSymbol(const TAV::CStringT<char>& sName) const;
  TAV::CStringT<char> SymbolById(uint32_t nId) const;

 protected:
  CDomSymbolDict(const char* const* ppszNames, uint32_t nCount);

 private:
  TAV::CTavMap<TAV::CStringT<char>, uint32_t> m_byName;
  TAV::CTavMap<uint32_t, TAV::CStringT<char>> m_byId;
};

class DomTagSymbolDict : public CDomSymbolDict {
 public:
  static const DomTagSymbolDict& Instance();

 private:
  DomTagSymbolDict();
};

class DomAttrSymbolDict : public CDomSymbolDict {
 public:
  static const DomAttrSymbolDict& Instance();

 private:
  DomAttrSymbolDict();
};

// Lookups through the two dictionaries: 0 or the empty text when unknown.
EnHtmlTag TagByName(const TAV::CStringT<char>& sName);
TAV::CStringT<char> TagName(EnHtmlTag eTag);
EnHtmlAttr AttributeByName(const TAV::CStringT<char>& sName);
TAV::CStringT<char> AttributeName(EnHtmlAttr eAttr);

// The tag classes; every tag outside a class answers false, 0 included.
// Closed right after its start tag; no end tag written.
bool IsTagSelfClosing(EnHtmlTag eTag);
// Starts a block of its own inside a flow container.
bool IsBlockElementTag(EnHtmlTag eTag);
// Its widget hosts the widgets of its children.
bool IsGuiContainerElementTag(EnHtmlTag eTag);
// Created without a child list.
bool IsLeafElementTag(EnHtmlTag eTag);
// Keeps its content as one unparsed string (`style`, `const`).
bool IsObjectElementTag(EnHtmlTag eTag);

}  // namespace SimpleDOM
