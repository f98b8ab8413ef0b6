// tav-expat-parser.h: `CExpatParserT<T>`, the base of the system's XML
// parsers over expat.
//
// A derived parser T gets its elements and texts as events:
//   - `T::onStart(name, attributes)` (called on T directly) when an element
//     starts, with its name innermost on the element stack;
//   - `onEnd(name)` when it ends, before its name leaves the stack;
//   - `onCharData(text)` with the whole text run before the next tag, with
//     the element that holds it innermost (expat may split a run; the base
//     joins the pieces).
// With the strip flag, names lose their namespace: expat runs with
// namespace processing and "!" as separator, and a name is cut after its
// first "!" ("urn:schemas-upnp-org:device-1-0!friendlyName" becomes
// "friendlyName").
//
//   class CTitleParser : public CExpatParserT<CTitleParser> {
//    public:
//     CTitleParser() { Init(true); }
//     void onStart(const TAV::CStringT<char>&, const char**) {}
//     void onCharData(const TAV::CStringT<char>& sText) override { ... }
//   };
//   CTitleParser p;
//   if (!p.Parse(sXml, sErr, true)) ...   // "XML Parser error %d at line %d col %d"
//
// A final parse resets the parser, so one object parses one document after
// another. Not thread-safe: one thread uses a parser at a time.
#pragma once

#include <expat.h>

#include <cstring>

#include "portable/core/tav-list.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

template <class T>
class CExpatParserT {
 public:
  CExpatParserT() = default;
  virtual ~CExpatParserT() { Cleanup(); }
  CExpatParserT(const CExpatParserT&) = delete;
  CExpatParserT& operator=(const CExpatParserT&) = delete;

  // Creates the expat parser once (namespaces on, "!" as separator) and
  // installs the handlers; keeps the strip flag. False when expat cannot
  // make a parser.
  bool Init(bool bStrip) {
    if (!m_parser) m_parser = XML_ParserCreateNS(nullptr, '!');
    if (!m_parser) return false;
    m_bStrip = bStrip;
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &StartHandler, &EndHandler);
    XML_SetCharacterDataHandler(m_parser, &CharHandler);
    return true;
  }

  // Parses `sText` in one piece (`bFinal`: the whole document). Failure:
  // `GetError()` in `sErr`. A final parse resets the parser for the next
  // document, after a failure too.
  bool Parse(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sErr, bool bFinal) {
    if (!m_parser) {
      sErr = "CExpatParserT: Not initialized";
      return false;
    }
    m_stack.RemoveAll();
    m_sPending.Empty();
    bool bOk = XML_Parse(m_parser, sText.GetRawString(), sText.GetLength(), bFinal) ==
               XML_STATUS_OK;
    if (!bOk) sErr = GetError();
    if (bFinal) {
      XML_ParserReset(m_parser, nullptr);
      Init(m_bStrip);
    }
    return bOk;
  }

  // "XML Parser error %d at line %d col %d", or "CExpatParserT: Not
  // initialized".
  TAV::CStringT<char> GetError() const {
    TAV::CStringT<char> s;
    if (!m_parser) return "CExpatParserT: Not initialized";
    s.Format("XML Parser error %d at line %d col %d", static_cast<int>(XML_GetErrorCode(m_parser)),
             static_cast<int>(XML_GetCurrentLineNumber(m_parser)),
             static_cast<int>(XML_GetCurrentColumnNumber(m_parser)));
    return s;
  }

  // Frees the parser; clears the strip flag and the element stack.
  void Cleanup() {
    if (m_parser) XML_ParserFree(m_parser);
    m_parser = nullptr;
    m_bStrip = false;
    m_stack.RemoveAll();
    m_sPending.Empty();
  }

  virtual void onEnd(const TAV::CStringT<char>&) {}
  virtual void onCharData(const TAV::CStringT<char>&) {}

 protected:
  // The innermost open element's name; empty outside every element.
  TAV::CStringT<char> Innermost() const {
    return m_stack.IsEmpty() ? TAV::CStringT<char>() : m_stack.GetTail();
  }

 private:
  TAV::CStringT<char> Cut(const char* pszName) const {
    const char* p = m_bStrip ? strchr(pszName, '!') : nullptr;
    return TAV::CStringT<char>(p ? p + 1 : pszName);
  }
  void FlushText() {
    if (m_sPending.IsEmpty()) return;
    TAV::CStringT<char> sText = m_sPending;
    m_sPending.Empty();
    onCharData(sText);
  }
  static void StartHandler(void* pData, const XML_Char* pszName, const XML_Char** ppAttrs) {
    auto* pThis = static_cast<CExpatParserT*>(pData);
    TAV::CStringT<char> sName = pThis->Cut(pszName);
    pThis->FlushText();
    pThis->m_stack.AddTail(sName);
    static_cast<T*>(pThis)->onStart(sName, ppAttrs);
  }
  static void EndHandler(void* pData, const XML_Char* pszName) {
    auto* pThis = static_cast<CExpatParserT*>(pData);
    TAV::CStringT<char> sName = pThis->Cut(pszName);
    pThis->FlushText();
    pThis->onEnd(sName);
    if (!pThis->m_stack.IsEmpty()) pThis->m_stack.RemoveTailNoReturn();
  }
  static void CharHandler(void* pData, const XML_Char* pText, int nLen) {
    auto* pThis = static_cast<CExpatParserT*>(pData);
    pThis->m_sPending += TAV::CStringT<char>(pText, nLen);
  }

  bool m_bStrip = false;                  // cut names to their local part
  XML_Parser m_parser = nullptr;          // created by Init, reused after each final parse
  TAV::CTavList<TAV::CStringT<char>> m_stack;  // open elements, innermost last
  TAV::CStringT<char> m_sPending;         // text since the last tag
};
