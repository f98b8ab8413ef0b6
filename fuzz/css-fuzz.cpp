// css-fuzz.cpp: fuzzes the style sheet parser and the property mapping.
//
// The input is read as a style sheet with the stop marker "</style>" in
// the light and the dark colour scheme, as a sheet without a marker, and
// as an inline declaration block. Each read must end; a failure must say
// why; every selector of a rule read must be a class, element or id (media
// blocks never become rules); and a rule's selectors, applied to a toolkit
// style sheet, must either select or fail with a message. Violations trap.
#include <cstddef>
#include <cstdint>

#include "ui/markup/ttables-html-css.h"

namespace {

using CStr = TAV::CStringT<char>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

void ParseSheet(const CStr& sInput, const char* pszMarker, const char* pszScheme) {
  CStr sText(sInput);
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  CTavUICSSParser parser;
  parser.SetStopMarker(pszMarker);
  parser.SetColorScheme(pszScheme);
  CTavUICSSParser::CRuleList rules;
  CStr sErr;
  if (!parser.Parse(*pStream, rules, sErr)) Check(!sErr.IsEmpty());
  CTavUIStyleSheet sheet;
  for (__POSITION* pos = rules.GetHeadPosition(); pos != nullptr;) {
    const CTavUICSSRule& rule = rules.GetNext(pos);
    const CTavUICSSSelector& sel = rule.m_selector;
    Check(sel.IsClass() || sel.IsElement() || sel.IsId());
    if (sel.IsId()) continue;
    TAV::CTavList<CTavUIStyleSheet*> targets;
    CStr sSelErr;
    if (!sel.GetTargetStyleSheets(&sheet, targets, sSelErr)) Check(!sSelErr.IsEmpty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  CStr sInput(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
  ParseSheet(sInput, "</style>", "light");
  ParseSheet(sInput, "</style>", "dark");
  ParseSheet(sInput, "", "light");
  CStr sText(sInput);
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  CTavUICSSParser parser;
  CTavUIStyle style, children;
  TavTermErr err;
  CStr sErr;
  if (!parser.ParseDeclarationBlock(*pStream, false, true, style, children, err, sErr)) {
    Check(!sErr.IsEmpty());
  }
  return 0;
}
