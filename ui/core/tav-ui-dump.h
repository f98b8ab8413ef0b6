// tav-ui-dump.h: the pieces of the HTML dumps of element trees and table
// layouts, and the colour legend of those dumps.
//
// A dump is nested tables that mirror the element tree, for a person to
// read in a browser. The fixed pieces are written as they are; every value
// inserted into them (tags, styles, selectors, tooltips, help texts, child
// dumps are the exception: they are dumps already) is escaped, so that a
// text from markup or a remote name cannot become live HTML.
//
// Thread-safety: none; the GUI thread only.
#pragma once

#include "portable/core/tav-string.h"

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

// The table that names the colour of each kind of table in the dumps.
TAV::CStringT<char16_t> TavUIToStringLegend();
