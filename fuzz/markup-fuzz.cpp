// markup-fuzz.cpp: fuzzes the markup parser and the element tree.
//
// The input is parsed as a whole document and, into a document with one
// child, as a fragment placed before that child. A failed parse must say
// why. After either parse every registry entry is an element of the tree
// (an id given twice leaves the element under both); after a successful
// one every element that carries an id is registered under it (a failed
// parse may leave the element of a refused duplicate id in the tree). A document that
// parses must write markup (`GetHTML`) that parses again to the same dump;
// inputs with a NUL byte or a CDATA section are left out of that check
// (the string formatter stops at NUL, and CDATA text is kept untrimmed,
// which markup text cannot express). Finally the children are destroyed,
// and the registry must hold nothing but the root. Violations trap.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ui/markup/tav-html-parser.h"
#include "ui/markup/tav-html.h"

namespace {

using CStr = TAV::CStringT<char>;

class CFuzzBase : public SimpleDOM::IDomElementBase<CFuzzBase> {};
using CDoc = SimpleDOM::Document<CFuzzBase>;
using CElem = SimpleDOM::Element<CFuzzBase>;

void Check(bool bHolds) {
  if (!bHolds) __builtin_trap();
}

bool Parse(CStr sText, CDoc& doc, CElem* pParent, CElem* pBefore) {
  TAV::CTavAutoPtr<TavStream> pStream;
  TavOpenStrRead(sText, pStream);
  SimpleDOM::Parser<CFuzzBase> parser;
  TavHtmlTextRange range;
  TavTermErr err;
  CStr sErr;
  bool bOk = pParent == nullptr ? parser.ParseHTML(*pStream, &doc, range, err, sErr)
                                : parser.ParseFragment(*pStream, pParent, pBefore, range, err, sErr);
  if (!bOk) Check(!sErr.IsEmpty() && (err == TavTErr_Failure || sErr == "NULL root"));
  return bOk;
}

// Every entry is in the tree; after a success every element with an id is
// registered under it.
void CheckRegistry(CDoc& doc, bool bParsed) {
  TAV::CTavMap<CElem*, bool> tree;
  auto fn = [&](CElem* p) {
    tree[p] = true;
    if (bParsed && p->IsTag() && p->HasAttribute(haId)) {
      Check(doc.GetElementById(p->GetAttribute(haId)) == p);
    }
  };
  doc.ForEachInSubtree(fn);
  auto fnEntry = [&](const CStr&, CElem* p) { Check(tree.Lookup(p) != nullptr); };
  doc.ForEachRegistered(fnEntry);
}

CStr Dump(const CDoc& doc) {
  CStr s;
  int nLevel = 0;
  doc.ToXmlStringDFS(s, nLevel);
  Check(nLevel == 0);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  CStr sInput(reinterpret_cast<const char*>(pData), static_cast<int>(nSize));
  {
    CDoc doc;
    bool bOk = Parse(sInput, doc, nullptr, nullptr);
    CheckRegistry(doc, bOk);
    bool bPlain = std::memchr(pData, 0, nSize) == nullptr && sInput.Find("CDATA") < 0;
    if (bOk && bPlain) {
      CStr sMarkup;
      doc.GetHTML(sMarkup);
      CDoc doc2;
      Check(Parse(sMarkup, doc2, nullptr, nullptr));
      Check(Dump(doc2) == Dump(doc));
    }
    doc.RemoveAndDestroyAllChildren();
    auto fnRoot = [&](const CStr&, CElem* p) { Check(p == &doc); };
    doc.ForEachRegistered(fnRoot);
  }
  {
    CDoc doc;
    doc.SetTag(htDiv);
    CElem* pLast = CDoc::CreateElement(htP);
    doc.AppendChildElement(pLast);
    CheckRegistry(doc, Parse(sInput, doc, &doc, pLast));
    Check(doc.GetIndexOfChild(pLast) >= 0);
  }
  return 0;
}
