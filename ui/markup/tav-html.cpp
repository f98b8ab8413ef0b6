// tav-html.cpp: the markup escaping of the element tree's writer and the
// entity decoding of the markup parser.
#include "ui/markup/tav-html.h"

#include <cstdint>
#include <cstring>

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

namespace {

using CStr = TAV::CStringT<char>;

// Appends the code point as UTF-8.
void AppendUtf8(CStr& s, uint32_t c) {
  if (c < 0x80) {
    s.AppendChar(static_cast<char>(c));
  } else if (c < 0x800) {
    s.AppendChar(static_cast<char>(0xC0 | (c >> 6)));
    s.AppendChar(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.AppendChar(static_cast<char>(0xE0 | (c >> 12)));
    s.AppendChar(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.AppendChar(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.AppendChar(static_cast<char>(0xF0 | (c >> 18)));
    s.AppendChar(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.AppendChar(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.AppendChar(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The length of the character reference "&#...;" at p (decimal, or "x"/"X"
// and hex) and its code point; 0 when p starts none or names no character
// (0, a surrogate, beyond U+10FFFF).
int ReadCharacterReference(const char* p, const char* pEnd, uint32_t& c) {
  const char* q = p + 2;  // after "&#"
  const bool bHex = q < pEnd && (*q == 'x' || *q == 'X');
  if (bHex) q++;
  const char* pDigits = q;
  uint32_t n = 0;
  for (; q < pEnd && q - pDigits < 8; q++) {
    int d = -1;
    if (*q >= '0' && *q <= '9') d = *q - '0';
    else if (bHex && *q >= 'a' && *q <= 'f') d = *q - 'a' + 10;
    else if (bHex && *q >= 'A' && *q <= 'F') d = *q - 'A' + 10;
    if (d < 0) break;
    n = n * (bHex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  if (q == pDigits || q >= pEnd || *q != ';') return 0;
  if (n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return 0;
  c = n;
  return static_cast<int>(q + 1 - p);
}

}  // namespace

// A text with its entities ("&nbsp;" as a blank, "&quot;",
// "&apos;", "&amp;", "&lt;", "&gt;") and character references decoded in
// one left-to-right pass: what one of them gives is not looked at again,
// and an ampersand that starts none stays as written.
CStr HtmlDecodeText(const CStr& sText) {
  if (sText.Find('&') < 0) return sText;
  static const struct {
    const char* pszEntity;
    int nLength;
    char ch;
  } kEntities[] = {
      {"&nbsp;", 6, ' '}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
      {"&amp;", 5, '&'},  {"&lt;", 4, '<'},   {"&gt;", 4, '>'},
  };
  CStr sOut;
  const char* p = sText.GetRawString();
  const char* pEnd = p + sText.GetLength();
  while (p < pEnd) {
    if (*p != '&') {
      sOut.AppendChar(*p++);
      continue;
    }
    int nUsed = 0;
    if (pEnd - p > 2 && p[1] == '#') {
      uint32_t c = 0;
      nUsed = ReadCharacterReference(p, pEnd, c);
      if (nUsed > 0) AppendUtf8(sOut, c);
    } else {
      for (const auto& e : kEntities) {
        if (pEnd - p >= e.nLength && strncmp(p, e.pszEntity, e.nLength) == 0) {
          sOut.AppendChar(e.ch);
          nUsed = e.nLength;
          break;
        }
      }
    }
    if (nUsed == 0) {
      sOut.AppendChar(*p++);
    } else {
      p += nUsed;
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
