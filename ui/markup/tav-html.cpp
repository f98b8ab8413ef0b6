// tav-html.cpp: the markup escaping of the element tree's writer and the
// entity decoding of the markup parser.
#include "ui/markup/tav-html.h"

#include "ui/markup/tav-html-parser.h"

namespace SimpleDOM {

TAV::CStringT<char> HtmlEscapeForOutput(const TAV::CStringT<char>& s) {
  TAV::CStringT<char> sOut;
  sOut.Preallocate(s.GetLength());
  for (int i = 0; i < s.GetLength(); i++) {
    char ch = s[i];
    switch (ch) {
      case '&': sOut += "&amp;"; break;
      case '"': sOut += "&quot;"; break;
      case '<': sOut += "&lt;"; break;
      case '>': sOut += "&gt;"; break;
      default: sOut += ch; break;
    }
  }
  return sOut;
}

// One pass from left to right: the text produced by one entity is never
// looked at again, so "&amp;lt;" gives "&lt;".
void HtmlUnEscapeText(TAV::CStringT<char>& s) {
  static const struct {
    const char* pszEntity;
    int nLength;
    char ch;
  } kEntities[] = {
      {"&nbsp;", 6, ' '}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
      {"&amp;", 5, '&'},  {"&lt;", 4, '<'},   {"&gt;", 4, '>'},
  };
  if (s.Find('&') < 0) return;
  TAV::CStringT<char> sOut;
  const char* p = s.GetRawString();
  const char* pEnd = p + s.GetLength();
  while (p < pEnd) {
    bool bDecoded = false;
    if (*p == '&') {
      for (const auto& e : kEntities) {
        if (pEnd - p >= e.nLength && TAV::CStringT<char>(p, e.nLength) == e.pszEntity) {
          sOut += e.ch;
          p += e.nLength;
          bDecoded = true;
          break;
        }
      }
    }
    if (!bDecoded) sOut += *p++;
  }
  s = sOut;
}

bool IsTagMarkupContainerTag(EnHtmlTag eTag) {
  switch (eTag) {
    case htTitle: case htBody: case htTh: case htTd: case htLabel: case htButton: case htFieldset:
    case htLegend: case htOption: case htTextarea: case htA: case htProgress: case htDetails:
    case htSummary: case htH1: case htH2: case htH3: case htH4: case htH5: case htH6: case htB:
    case htI: case htEm: case htForm: case htDiv: case htSpan: case htP:
      return true;
    default:
      return false;
  }
}

}  // namespace SimpleDOM
