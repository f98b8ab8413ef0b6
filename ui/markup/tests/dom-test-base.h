// dom-test-base.h: the element base the tests instantiate the SimpleDOM
// templates over, and a helper that parses a text into a document.
#pragma once

#include "portable/streams/tav-stream.h"
#include "ui/markup/tav-html-parser.h"
#include "ui/markup/tav-html.h"

class CTestDomBase : public SimpleDOM::IDomElementBase<CTestDomBase> {};

using TestDocument = SimpleDOM::Document<CTestDomBase>;
using TestElement = SimpleDOM::Element<CTestDomBase>;
using TestParser = SimpleDOM::Parser<CTestDomBase>;

// The indented dump of a whole document.
inline TAV::CStringT<char> DumpOf(const TestElement& element) {
  TAV::CStringT<char> s;
  int nLevel = 0;
  element.ToXmlStringDFS(s, nLevel);
  return s;
}

// Parses `text` into `doc`; the dump on success, "error: " and the message
// on failure.
inline TAV::CStringT<char> ParseToDump(const char* pszText, TestDocument& doc) {
  TAV::CStringT<char> sText(pszText);
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  TestParser parser;
  TavHtmlTextRange range;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  if (!parser.ParseHTML(*pStream, &doc, range, err, sErr)) {
    return TAV::CStringT<char>("error: ") + sErr;
  }
  return DumpOf(doc);
}
