// tav-xml-reader.cpp: the event-driven XML reader over the markup scanner.

#include <cstring>
#include <vector>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/formats/tav-html.h"

namespace {

using TAV::CStringT;

// The five predefined entities decoded in one left-to-right pass.
CStringT<char> DecodeXmlEntities(const CStringT<char>& s) {
  static const struct {
    const char* pszEntity;
    int nLength;
    char ch;
  } kEntities[] = {{"&quot;", 6, '"'},
                   {"&apos;", 6, '\''},
                   {"&amp;", 5, '&'},
                   {"&lt;", 4, '<'},
                   {"&gt;", 4, '>'}};
  CStringT<char> sOut;
  const char* p = s;
  int n = s.GetLength();
  for (int i = 0; i < n; i++) {
    bool bDone = false;
    if (p[i] == '&') {
      for (const auto& e : kEntities) {
        if (n - i >= e.nLength && std::memcmp(p + i, e.pszEntity, e.nLength) == 0) {
          sOut.AppendChar(e.ch);
          i += e.nLength - 1;
          bDone = true;
          break;
        }
      }
    }
    if (!bDone) sOut.AppendChar(p[i]);
  }
  return sOut;
}

// A start tag's attributes up to its end.
bool ReadAttributes(TavStream& stream, EnTavHtmlParserContext& ctx, TavXmlAttrMap& attrs,
                    bool& bSelfClosing, TavTermErr& err, CStringT<char>& sErr) {
  CStringT<char> sName, sValue;
  bool bHasValue, bQuoted;
  for (;;) {
    if (!GetHtmlAttrName(stream, false, ctx, sName, bHasValue, bQuoted, bSelfClosing, err, sErr)) {
      return false;
    }
    if (ctx != enHtmlAttr) return true;
    if (!GetHtmlAttrValue(stream, false, bHasValue, bQuoted, sValue, err, sErr)) return false;
    attrs.SetAt(sName, sValue);
    ctx = enHtmlTag;
  }
}

}  // namespace

bool CExpatLikeXMLParser::Parse(TavStream& stream, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                TAV::CStringT<char>& sErr) {
  EnTavHtmlParserContext ctx = enHtmlNone;
  CStringT<char> sName, sText;
  bool bEndTag;
  for (;;) {
    if (ctx == enHtmlEOF) return true;
    if (pCallbacks != nullptr && pCallbacks->cbShouldStop(err, sErr)) return false;
    if (!GetHtmlEntity(stream, false, true, ctx, sName, bEndTag, err, sErr)) return false;
    if (ctx == enHtmlEOF) return true;
    if (ctx == enHtmlTag && !bEndTag) {
      TavXmlAttrMap attrs;
      bool bSelfClosing = false;
      if (!ReadAttributes(stream, ctx, attrs, bSelfClosing, err, sErr)) return false;
      bool bStacked = sName.CompareNoCase("?xml") != 0;
      if (bStacked) m_elements.AddTail(sName);
      onStart(sName, attrs);
      if (bSelfClosing) {
        onEnd(sName);
        if (bStacked) m_elements.RemoveTailNoReturn();
      }
      continue;
    }
    if (ctx == enHtmlTag) {
      // Checked before any handler hears of it: a stray or mismatched end
      // tag ends no element, so it must not reach `onEnd`.
      if (m_elements.IsEmpty() || m_elements.GetTail().CompareNoCase(sName) != 0) {
        err = TavTErr_Failure;
        sErr.Format("XML: end tag '%s' does not match the open element",
                    static_cast<const char*>(sName));
        return false;
      }
      onEnd(sName);
      if (!SkipHtmlEndTag(stream, ctx, err, sErr)) return false;
      m_elements.RemoveTailNoReturn();
      continue;
    }
    if (ctx == enHtmlText) {
      if (!GetHtmlText(stream, false, sText, err, sErr)) {
        if (err.m_eErr != TavTErr_EndOfData) return false;
        ctx = enHtmlEOF;
        continue;
      }
      onCharData(DecodeXmlEntities(sText));
    }
    if (ctx != enHtmlNone && !SkipHtmlEntity(stream, ctx, err, sErr)) return false;
  }
}

bool CExpatLikeXMLParser::ElementIs(const TAV::CStringT<char>& sPath) const {
  std::vector<CStringT<char>> parts;
  int nStart = 0;
  for (int i = 0; i <= sPath.GetLength(); i++) {
    if (i < sPath.GetLength() && sPath[i] != '/') continue;
    if (i > nStart) parts.push_back(sPath.Mid(nStart, i - nStart));
    nStart = i + 1;
  }
  if (parts.size() > m_elements.GetCount()) return false;
  if (parts.empty()) return m_elements.IsEmpty();
  __POSITION* pos = m_elements.GetTailPosition();
  for (size_t i = parts.size(); i-- > 0;) {
    if (m_elements.GetPrev(pos).CompareNoCase(parts[i]) != 0) return false;
  }
  return true;
}
