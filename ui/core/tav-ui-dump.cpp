// tav-ui-dump.cpp: the shared pieces of the dumps and the legend.
#include "ui/core/tav-ui-dump.h"

using String16 = TAV::CStringT<char16_t>;

void TavUIDumpTableOpen(String16& sOut, const char16_t* pszColor, const char16_t* pszBorder,
                        const char16_t* pszBorderColor) {
  sOut += u"<table width=100%";
  if (pszColor != nullptr && *pszColor != 0) {
    sOut += u" BGCOLOR='";
    sOut += pszColor;
    sOut += u"'";
  }
  sOut += u"BORDER=";
  sOut += pszBorder;
  if (pszBorderColor != nullptr && *pszBorderColor != 0) {
    sOut += u" BORDERCOLOR='";
    sOut += pszBorderColor;
    sOut += u"'";
  }
  sOut += u">";
}

void TavUIDumpAppendEscaped(String16& sOut, const String16& s) {
  for (int i = 0; i < s.GetLength(); ++i) {
    switch (s[i]) {
      case u'&': sOut += u"&amp;"; break;
      case u'<': sOut += u"&lt;"; break;
      case u'>': sOut += u"&gt;"; break;
      case u'\'': sOut += u"&#39;"; break;
      case u'"': sOut += u"&quot;"; break;
      default: sOut += s[i]; break;
    }
  }
}

void TavUIDumpValueRow(String16& sOut, const char16_t* pszLabel, const String16& sValue) {
  sOut += u"<tr><td>";
  sOut += pszLabel;
  sOut += u"='";
  TavUIDumpAppendEscaped(sOut, sValue);
  sOut += u"'</td></tr>";
}

void TavUIDumpValueRow(String16& sOut, const char16_t* pszLabel, int nValue) {
  String16 s;
  s.Format(u"%d", nValue);
  TavUIDumpValueRow(sOut, pszLabel, s);
}

void TavUIDumpRawRow(String16& sOut, const String16& sText) {
  sOut += u"<tr><td>";
  sOut += sText;
  sOut += u"</td></tr>";
}

String16 TavUIToStringLegend() {
  static const char16_t* const kLegend[][2] = {
      {u"LightCyan", u"CTavUIElementBase"},
      {u"PaleTurquoise", u"CTavUIPane"},
      {u"DarkCyan", u"CTavUIGenericWindowElement"},
      {u"DarkTurquoise", u"CTavUITableLayout"},
      {u"Cyan", u"CTavUITableLayout_Cell"},
  };
  String16 s;
  TavUIDumpTableOpen(s, nullptr, u"1", u"Black");
  TavUIDumpRawRow(s, u"Legend:");
  TavUIDumpRawRow(s, u"<hr>");
  for (const auto& line : kLegend) {
    s += u"<tr><td>";
    TavUIDumpTableOpen(s, line[0], u"0", nullptr);
    TavUIDumpRawRow(s, line[1]);
    s += u"</table></td></tr>";
  }
  TavUIDumpRawRow(s, u"<hr>");
  s += u"</table>";
  return s;
}
