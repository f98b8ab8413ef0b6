// tav-ui-dump.h: the pieces of the HTML dumps of element trees and table
// layouts, and the colour legend of those dumps.
//
// A dump is nested tables that mirror the element tree, for a person to
// read in a browser. The fixed pieces are written as they are; every value
// inserted into them (tags, styles, selectors, tooltips, help texts) is
// escaped, so that a text from markup or a remote name cannot become live
// HTML. Nested dumps (a child's table inside a cell) are inserted as they
// are: they were escaped when they were made.
//
// Thread-safety: none; the GUI thread only.
#pragma once

#include "portable/core/tav-string.h"

class CTavUIElementBase;
class CTavUIImage;
class CTavUIStylePropertySet;

// "<table width=100%", " BGCOLOR='c'" when a colour is given, "BORDER=n",
// " BORDERCOLOR='c'" when one is given, ">". No blank stands before
// "BORDER=".
void TavUIDumpTableOpen(TAV::CStringT<char16_t>& sOut, const char16_t* pszColor,
                        const char16_t* pszBorder, const char16_t* pszBorderColor);
// Appends s with &, <, >, ' and " replaced by their character references.
void TavUIDumpAppendEscaped(TAV::CStringT<char16_t>& sOut, const TAV::CStringT<char16_t>& s);
// "<tr><td>label='value'</td></tr>" with the value escaped.
void TavUIDumpValueRow(TAV::CStringT<char16_t>& sOut, const char16_t* pszLabel,
                       const TAV::CStringT<char16_t>& sValue);
void TavUIDumpValueRow(TAV::CStringT<char16_t>& sOut, const char16_t* pszLabel, int nValue);
// "<tr><td>text</td></tr>" with the text as it is (fixed pieces, dumps).
void TavUIDumpRawRow(TAV::CStringT<char16_t>& sOut, const TAV::CStringT<char16_t>& sText);

// The element base's table: identity, layout rectangle (when bLaidOut),
// sizes (when initialised), style selector and styles, the background
// image given outside the style (when not null), listener counts, tooltip
// and help. The element's own style set and its private flags come from
// the element, which calls this from its `ToString`. The sizing rows ask
// the element's virtual sizing operations (with their caches).
TAV::CStringT<char16_t> TavUIDumpElementBase(const CTavUIElementBase& element,
                                             const CTavUIStylePropertySet& ownStyle,
                                             bool bLaidOut, const CTavUIImage* pNonStyleImage);

// The table that names the colour of each kind of table in the dumps.
TAV::CStringT<char16_t> TavUIToStringLegend();
