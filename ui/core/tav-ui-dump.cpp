// tav-ui-dump.cpp: the shared pieces of the dumps and the legend.
#include "ui/core/tav-ui-dump.h"

#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-resources.h"
#include "ui/core/tav-ui-style-props.h"
#include "ui/core/tav-ui-style-sheet.h"

using String16 = TAV::CStringT<char16_t>;

// Attributes that are null or empty are left out whole, while pszBorder is appended without a
// test, so pass a real string there. Colours are written unescaped between single quotes and must
// be fixed names. The table stays open: the caller appends the closing tag after its rows.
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

// Works in one pass over s, so the ampersands it writes are not escaped again: a<b&c becomes
// a&lt;b&amp;c. sOut and s must be different strings, because the loop rereads the length of s and
// would never reach the end of a string it is extending.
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

// Only the value is escaped. The label goes in as it stands, so it must be fixed text and not come
// from an element.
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

// Nothing is escaped here, so element text has to go through TavUIDumpValueRow instead.
void TavUIDumpRawRow(String16& sOut, const String16& sText) {
  sOut += u"<tr><td>";
  sOut += sText;
  sOut += u"</td></tr>";
}

String16 TavUIToStringLegend() {
  // Each pair is the BGCOLOR value and the class name shown on it. LightCyan is what
  // TavUIDumpElementBase passes for its own table, so a colour changed there must change here too.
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
    // The coloured table sits inside a cell of the outer one. Both are still open after the row,
    // which is why table, cell and row are closed together below.
    TavUIDumpTableOpen(s, line[0], u"0", nullptr);
    TavUIDumpRawRow(s, line[1]);
    s += u"</table></td></tr>";
  }
  TavUIDumpRawRow(s, u"<hr>");
  s += u"</table>";
  return s;
}

// ------------------------------------------------------------ the element

namespace {

// A template because the sinks have different types; GetCount is all it needs. The cast to int
// picks the numeric row overload.
template <class Sink>
void ListenerRow(String16& s, const char16_t* pszName, const Sink& sink) {
  if (sink.GetCount() > 0) TavUIDumpValueRow(s, pszName, int(sink.GetCount()));
}

}  // namespace

String16 TavUIDumpElementBase(const CTavUIElementBase& element,
                              const CTavUIStylePropertySet& ownStyle, bool bLaidOut,
                              const CTavUIImage* pNonStyleImage) {
  // The sizing operations are not const: they fill the element's caches.
  auto& e = const_cast<CTavUIElementBase&>(element);
  String16 s;
  TavUIDumpTableOpen(s, u"LightCyan", u"0", nullptr);
  TavUIDumpValueRow(s, u"class", String16(u"CTavUIElementBase"));
  if (!e.GetTag().IsEmpty()) TavUIDumpValueRow(s, u"tag", e.GetTag());
  if (e.GetID() > 0) TavUIDumpValueRow(s, u"ID", e.GetID());
  if (e.GetCommandID() > 0) TavUIDumpValueRow(s, u"CommandID", e.GetCommandID());
  // The element's ToString passes m_bPositionValid here, so after a ResetCache that cleared it the
  // dump omits the old rectangle.
  if (bLaidOut) {
    const TavRect rc = e.GetPosition();
    TavUIDumpValueRow(s, u"X", rc.Left());
    TavUIDumpValueRow(s, u"Y", rc.Top());
    TavUIDumpValueRow(s, u"Width", rc.Width());
    TavUIDumpValueRow(s, u"Height", rc.Height());
  }
  // Both calls may measure and store their result, so dumping an element can fill its size caches.
  if (e.IsInitialized()) {
    const TavSize sizeMin = e.GetMinSize();
    TavUIDumpValueRow(s, u"MIN Width", sizeMin.Width());
    TavUIDumpValueRow(s, u"MIN Height", sizeMin.Height());
    TavSize sizePref;
    // False means the element has no preferred size, and the rows are left out instead of showing
    // zeros.
    if (e.GetPreferredSize(sizePref)) {
      TavUIDumpValueRow(s, u"PREF Width", sizePref.Width());
      TavUIDumpValueRow(s, u"PREF Height", sizePref.Height());
    }
  }
  if (e.GetDelayInit()) TavUIDumpValueRow(s, u"delay init", String16(u"true"));
  TavUIDumpValueRow(s, u"Style Selector", TavUIStyleSelectorToString(e.GetStyleSelector()));
  TavUIDumpValueRow(s, u"Style", ownStyle.ToString());
  TavUIDumpValueRow(s, u"Effective Style", e.GetEffectiveStyle().ToString());
  if (pNonStyleImage != nullptr)
    TavUIDumpValueRow(s, u"Non Style Background image", pNonStyleImage->ToString());
  ListenerRow(s, u"OnClick", e.m_OnClick);
  ListenerRow(s, u"OnFocus", e.m_OnFocus);
  ListenerRow(s, u"OnBlur", e.m_OnBlur);
  ListenerRow(s, u"OnMouseEvent", e.m_OnMouseEvent);
  ListenerRow(s, u"OnKeyboardEvent", e.m_OnKeyboardEvent);
  ListenerRow(s, u"OnChange", e.m_OnChange);
  ListenerRow(s, u"OnContextMenu", e.m_OnContextMenu);
  ListenerRow(s, u"OnCommand", e.m_OnCommand);
  ListenerRow(s, u"OnTooltip", e.m_OnTooltip);
  ListenerRow(s, u"OnCustomTooltip", e.m_OnCustomTooltip);
  ListenerRow(s, u"OnUndoneRedone", e.m_OnUndoneRedone);
  ListenerRow(s, u"OnEvent", e.m_OnEvent);
  // This is the fixed text only; text that an OnTooltip listener would supply is not asked for.
  if (!e.GetTooltipText().IsEmpty()) TavUIDumpValueRow(s, u"Tooltip", e.GetTooltipText().GetString());
  if (!e.GetHelpTextValue().IsEmpty()) TavUIDumpValueRow(s, u"Help", e.GetHelpTextValue().GetString());
  s += u"</table>";
  return s;
}
