// tav-html-parser.h: `SimpleDOM::Parser`, markup text to element tree.
//
// The parser reads tav-html markup from a `TavStream` with the character
// scanner of portable/formats/tav-html.h and builds the tree of tav-html.h
// under a given root, one construct at a time. Subclasses take part through
// three hooks: `OnElementStart` once a start tag is complete (and for each
// new text element), `OnElementEnd` when an element closes, and
// `OnNonHTMLContent` for the raw content of `style` and `const` blocks.
//
// The syntax: tags and attributes of the dictionaries (case-sensitive);
// quoted values without escapes, unquoted values up to white space, "/" or
// ">"; "/>" and the self-closing tags close at once; comments and
// "<!doctype ...>" are skipped; CDATA is kept raw; text is trimmed,
// decoded (the entities of `HtmlUnEscape` and character references,
// `HtmlDecodeText`) and kept only under the markup containers;
// pieces of text next to each other join; elements still open at the end
// of the input are accepted. There is no implicit closing: an end tag must
// match the open element.
//
// A failure ends the parse: false, error kind 6 and the message followed by
// " (line %d)"; the tree keeps what was built. A parser object serves one
// parse at a time on one thread and is reusable.
#pragma once

#include "portable/formats/tav-html.h"
#include "portable/streams/tav-stream.h"
#include "ui/markup/tav-html.h"

namespace SimpleDOM {

// Entity decoding in one left-to-right pass: "&nbsp;" (a blank), "&quot;",
// "&apos;", "&amp;", "&lt;", "&gt;"; anything else stays as written.
void HtmlUnEscapeText(TAV::CStringT<char>& s);
// The same entities and the decimal and hex character references ("&#160;",
// "&#xA0;") in one pass, for text shown as it is read: a reference to no
// character (0, a surrogate, past U+10FFFF) stays as written.
TAV::CStringT<char> HtmlDecodeText(const TAV::CStringT<char>& s);
// Tags in which text may stand.
bool IsTagMarkupContainerTag(EnHtmlTag eTag);

template <class TBase>
class Parser {
 public:
  using CStr = TAV::CStringT<char>;
  using CElement = Element<TBase>;
  using CDocument = Document<TBase>;

  Parser() { Parser::Init(); }
  virtual ~Parser() = default;

  virtual bool OnElementStart(CElement* /*pElement*/, CStr& /*sErr*/) { return true; }
  virtual bool OnElementEnd(CElement* /*pElement*/, CStr& /*sErr*/) { return true; }
  // Reads the block up to and including its end tag and drops it.
  virtual bool OnNonHTMLContent(TavStream& stream, CElement* pElement, CStr& sErr) {
    CStr sContent;
    return ReadNonHTMLContent(stream, pElement, sContent, sErr);
  }
  virtual void Init() {
    m_eContext = enHtmlNone;
    m_bExpectRoot = true;
    m_pCurrElement = nullptr;
    m_pInsertBefore = nullptr;
  }

  // Parses the whole stream; the first start tag names the root itself.
  bool ParseHTML(TavStream& stream, CElement* pRoot, TavHtmlTextRange& range, TavTermErr& err,
                 CStr& sErr) {
    this->Init();
    return Run_(stream, pRoot, range, err, sErr);
  }
  // Parses into an existing parent; the first top-level node goes before
  // `pInsertBefore` when it is given, the others after the last child.
  bool ParseFragment(TavStream& stream, CElement* pParent, CElement* pInsertBefore,
                     TavHtmlTextRange& range, TavTermErr& err, CStr& sErr) {
    this->Init();
    m_bExpectRoot = false;
    m_pInsertBefore = pInsertBefore;
    return Run_(stream, pParent, range, err, sErr);
  }

  static void HtmlUnEscape(CStr& s) { HtmlUnEscapeText(s); }
  static bool IsTagMarkupContainer(EnHtmlTag eTag) { return IsTagMarkupContainerTag(eTag); }

  // A `const` block: its trimmed content stored in the element, which is
  // then registered as a document constant. For the hooks of subclasses.
  static bool ReadConstBlock(TavStream& stream, CElement* pElement, CStr& sErr) {
    if (pElement->GetAttribute(haName).IsEmpty()) {
      sErr = "<const> name cannot be empty";
      return false;
    }
    CStr sContent;
    if (!ReadNonHTMLContent(stream, pElement, sContent, sErr)) return false;
    pElement->SetContent(sContent);
    if (!pElement->RegisterInDocument(sErr)) {
      sErr = CStr("registering constant: ") + sErr;
      return false;
    }
    return true;
  }
  // The content of a `style` or `const` block up to its end tag (consumed),
  // trimmed. For the hooks of subclasses.
  static bool ReadNonHTMLContent(TavStream& stream, CElement* pElement, CStr& sContent,
                                 CStr& sErr) {
    TAV_SOFTASSERT(pElement->IsTag());
    CStr sMarker;
    sMarker.Format("</%s>", TagName(pElement->GetTag()).GetRawString());
    sContent.Empty();
    TavTermErr err;
    CStr sReadErr;
    while (!StrEndsWith_(sContent, sMarker)) {
      unsigned char ch;
      if (!stream.GetChar(ch, err, sReadErr)) {
        sErr.Format("unexpected error reading %s contents: %s",
                    TagName(pElement->GetTag()).GetRawString(), sReadErr.GetRawString());
        return false;
      }
      sContent += static_cast<char>(ch);
    }
    sContent.Truncate(sContent.GetLength() - sMarker.GetLength());
    sContent.Trim();
    return true;
  }

 protected:
  bool DoParse(TavStream& stream, TavHtmlTextRange& range, TavTermErr& err, CStr& sErr) {
    CStr sName;
    bool bEndTag = false;
    if (!GetHtmlEntity(stream, false, true, m_eContext, sName, bEndTag, err, sErr)) return false;
    switch (m_eContext) {
      case enHtmlTag:
        return ParseTag(stream, bEndTag, sName, range, err, sErr);
      case enHtmlEOF:
        return true;
      case enHtmlText:
        return ParseText(stream, false, range, err, sErr);
      case enHtmlCDATA:
        return ParseText(stream, true, range, err, sErr);
      case enHtmlComment:
        if (!SkipHtmlEntity(stream, m_eContext, err, sErr)) {
          range.m_nStart = static_cast<int32_t>(stream.m_nPos);
          return false;
        }
        return true;
      default:
        TavAssertFailedLine(__FILE__, __LINE__, 0, "FALSE", 0);
        sErr.Format("unexpected parser context (%d)", static_cast<int>(m_eContext));
        err = TavTErr_Failure;
        return false;
    }
  }

  bool ParseTag(TavStream& stream, bool bEndTag, CStr sName, TavHtmlTextRange& range,
                TavTermErr& err, CStr& sErr) {
    sName.Trim();
    EnHtmlTag eTag = TagByName(sName);
    range.m_nLength = static_cast<int32_t>(stream.m_nPos) - range.m_nStart;
    if (eTag == htNone) {
      sErr.Format("unsupported tag '%s'", sName.GetRawString());
      return false;
    }
    if (bEndTag) return ParseEndTag_(stream, eTag, sName, err, sErr);
    if (eTag == htDoctype) return true;
    if (m_bExpectRoot) {
      if (m_pCurrElement == nullptr || !m_pCurrElement->IsTag()) {
        sErr = "The root element was expected to be a tag";
        return false;
      }
      m_pCurrElement->SetTag(eTag);
      m_bExpectRoot = false;
    } else if (!AddElement_(eTag, sErr)) {
      return false;
    }
    return ParseAttributes_(stream, sName, err, sErr);
  }

  bool ParseText(TavStream& stream, bool bCDATA, TavHtmlTextRange& range, TavTermErr& err,
                 CStr& sErr) {
    CStr sText;
    if (bCDATA) {
      if (!GetHtmlCDATA(stream, false, sText, err, sErr)) {
        range.m_nStart = static_cast<int32_t>(stream.m_nPos);
        return false;
      }
      sText.Replace("{tav-html-csbk}", "]");
    } else {
      if (!GetHtmlText(stream, false, sText, err, sErr)) {
        if (err != TavTErr_EndOfData) {
          range.m_nStart = static_cast<int32_t>(stream.m_nPos);
          return false;
        }
        m_eContext = enHtmlEOF;
      }
      sText.Trim();
      sText = HtmlDecodeText(sText);
    }
    return PlaceText_(sText, sErr);
  }

  bool CloseTag(CStr& sErr) {
    if (!m_pCurrElement->IsTag()) TavAssertFailedLine(__FILE__, __LINE__, 0, "m_pCurrElement->IsTag()", 0);
    if (!this->OnElementEnd(m_pCurrElement, sErr)) return false;
    CElement* pParent = m_pCurrElement->GetParent();
    if (pParent != nullptr && !pParent->ComesFromHTML()) pParent = pParent->GetParent();
    m_pCurrElement = pParent;
    return true;
  }

  EnTavHtmlParserContext m_eContext = enHtmlNone;
  bool m_bExpectRoot = true;
  CElement* m_pCurrElement = nullptr;   // not owned
  CElement* m_pInsertBefore = nullptr;  // not owned

 private:
  bool Run_(TavStream& stream, CElement* pRoot, TavHtmlTextRange& range, TavTermErr& err,
            CStr& sErr) {
    range.m_nStart = 0;
    range.m_nLength = 0;
    if (pRoot == nullptr) {
      sErr = "NULL root";
      return false;
    }
    m_pCurrElement = pRoot;
    for (;;) {
      if (!DoParse(stream, range, err, sErr)) {
        CStr sMsg;
        sMsg.Format("%s (line %d)", sErr.GetRawString(), static_cast<int>(stream.m_nLine) + 1);
        sErr = sMsg;
        err = TavTErr_Failure;
        return false;
      }
      range.m_nStart = static_cast<int32_t>(stream.m_nPos);
      range.m_nLength = 0;
      if (m_eContext == enHtmlEOF) return true;
    }
  }

  bool ParseEndTag_(TavStream& stream, EnHtmlTag eTag, const CStr& sName, TavTermErr& err,
                    CStr& sErr) {
    if (m_pCurrElement == nullptr) {
      sErr.Format("stray closing <%s>", TagName(eTag).GetRawString());
      return false;
    }
    if (!m_pCurrElement->IsTag()) {
      sErr = "The current element was expected to be a tag";
      return false;
    }
    if (m_pCurrElement->GetTag() != eTag) {
      sErr.Format("expected </%s>, got </%s>", TagName(m_pCurrElement->GetTag()).GetRawString(),
                  sName.GetRawString());
      return false;
    }
    if (!SkipHtmlEndTag(stream, m_eContext, err, sErr)) return false;
    return CloseTag(sErr);
  }

  // A new element under the current one, which becomes it. After the
  // root's end tag there is no current element: the tag is refused.
  bool AddElement_(EnHtmlTag eTag, CStr& sErr) {
    if (m_pCurrElement == nullptr || !m_pCurrElement->IsComposite()) {
      sErr = "The current element was expected to be a composite";
      return false;
    }
    CElement* pNew = CDocument::CreateElement(eTag);
    if (!Attach_(pNew, sErr)) return false;
    m_pCurrElement = pNew;
    return true;
  }

  // Places a new node before the insert-before element (once) or at the end.
  bool Attach_(CElement* pNew, CStr& sErr) {
    if (m_pInsertBefore != nullptr) {
      if (!m_pCurrElement->InsertChildElementBefore(pNew, m_pInsertBefore, sErr)) {
        delete pNew;
        sErr = CStr("Invalid before-element: ") + sErr;
        return false;
      }
      m_pInsertBefore = nullptr;
    } else {
      m_pCurrElement->AppendChildElement(pNew);
    }
    return true;
  }

  bool ParseAttributes_(TavStream& stream, const CStr& sTagName, TavTermErr& err, CStr& sErr) {
    for (;;) {
      CStr sAttr;
      bool bHasValue = false, bQuoted = false, bSelfClosing = false;
      if (!GetHtmlAttrName(stream, false, m_eContext, sAttr, bHasValue, bQuoted, bSelfClosing,
                           err, sErr)) {
        return false;
      }
      if (m_eContext == enHtmlNone) return EndStartTag_(stream, bSelfClosing, sErr);
      CStr sValue;
      if (!GetHtmlAttrValue(stream, false, bHasValue, bQuoted, sValue, err, sErr)) return false;
      HtmlUnEscape(sValue);
      if (!SetAttribute_(sAttr, sValue, sTagName, sErr)) return false;
    }
  }

  bool SetAttribute_(CStr sAttr, const CStr& sValue, const CStr& sTagName, CStr& sErr) {
    sAttr.Trim();
    EnHtmlAttr eAttr = AttributeByName(sAttr);
    if (eAttr == haNone) {
      sErr.Format("unsupported attribute '%s' in <%s>", sAttr.GetRawString(),
                  sTagName.GetRawString());
      return false;
    }
    if (!m_pCurrElement->IsTag()) {
      sErr = "The current element was expected to be a tag";
      return false;
    }
    m_pCurrElement->SetAttribute(eAttr, sValue);
    if (eAttr == haId) return m_pCurrElement->RegisterInDocument(sErr);
    return true;
  }

  bool EndStartTag_(TavStream& stream, bool bSelfClosing, CStr& sErr) {
    CElement* pElement = m_pCurrElement;
    if (!this->OnElementStart(pElement, sErr)) return false;
    EnHtmlTag eTag = pElement->GetTag();
    bool bObject = eTag == htStyle || eTag == htConst;
    if (bObject && !this->OnNonHTMLContent(stream, pElement, sErr)) return false;
    if (bSelfClosing || bObject || IsTagSelfClosing(eTag)) return CloseTag(sErr);
    return true;
  }

  bool PlaceText_(const CStr& sText, CStr& sErr) {
    if (m_pCurrElement == nullptr || m_bExpectRoot) return true;
    if (m_pCurrElement->IsText()) {
      TavAssertFailedLine(__FILE__, __LINE__, 0, "FALSE", 0);
      sErr = "text inside text element";
      return false;
    }
    if (!IsTagMarkupContainer(m_pCurrElement->GetTag())) {
      if (sText.IsEmpty()) return true;
      sErr.Format("stray text '%s' under <%s>", sText.Left(40).GetRawString(),
                  TagName(m_pCurrElement->GetTag()).GetRawString());
      return false;
    }
    CElement* pLast = m_pCurrElement->GetLastChild();
    if (pLast != nullptr && pLast->IsText()) {
      pLast->SetText(pLast->GetText() + sText);
      return true;
    }
    if (sText.IsEmpty()) return true;
    CElement* pText = CDocument::CreateTextElement(sText);
    if (!Attach_(pText, sErr)) return false;
    return this->OnElementStart(pText, sErr) && this->OnElementEnd(pText, sErr);
  }

  static bool StrEndsWith_(const CStr& s, const CStr& sTail) {
    return s.GetLength() >= sTail.GetLength() && s.Right(sTail.GetLength()) == sTail;
  }
};

}  // namespace SimpleDOM
