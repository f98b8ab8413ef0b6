// ttables-html-css-props.cpp: the vocabulary of the style language, from
// one declaration (a property name and its value term) to toolkit style
// properties, and the conversions of value terms.
//
// Lengths are whole pixels ("px", bare numbers, or "pt" converted at 96
// pixels per 72 points), font sizes whole points; colours become the
// toolkit's colour text. Names and keywords compare ignoring case, except
// the boolean of "focusable". Only "text-align", "vertical-align" and
// "text-overflow" write the children style.
#include "portable/core/tav-string-util.h"
#include "portable/core/tav-string-util-scan.h"
#include "ui/core/tav-ui-color-text.h"
#include "ui/markup/ttables-html-css.h"

using CStr = TAV::CStringT<char>;
using Term = CTavUICSSParser::Term;

// --- Term conversions

TAV::CStringT<char16_t> Term::GetUnicodeString() const { return GfUtf8ToUnicode(m_sText); }

// Drops the error code and keeps the message, since the conversions below report through `sErr`
// alone.
static bool ParseNumber(const CStr& sText, int& n, CStr& sErr) {
  TavTermErr err;
  return QzParseInt32(sText, CStr(""), n, err, sErr);
}

// Converts the term in place. The kind changes only after the number has parsed, so a failed term
// is still a string and can be tried as something else. Terms already holding pixels, points or a
// colour are refused.
bool Term::ToInt(CStr& sErr) {
  if (IsInt()) return true;
  if (!IsString()) {
    sErr = "term is not a string";
    return false;
  }
  if (!ParseNumber(m_sText, m_nNumber, sErr)) return false;
  m_nKind = enInt;
  return true;
}

// Brings a term to pixels or points without converting between them. A bare number counts as
// pixels: "12pt" gives 12 points, while "12" and "12px" both give 12 pixels.
bool Term::ToUnits(CStr& sErr) {
  if (IsPixels() || IsPoints()) return true;
  if (IsInt()) {
    m_nKind = enPixels;
    return true;
  }
  if (!IsString()) {
    sErr = "term is not a string";
    return false;
  }
  CStr sNumber;
  int nKind = enPixels;
  // The branch is empty because pixels are the default kind; the test is needed for its side
  // effect, which leaves the text without its suffix in `sNumber`.
  if (StrRightEqNoCaseRem(m_sText, CStr("px"), sNumber)) {
  } else if (StrRightEqNoCaseRem(m_sText, CStr("pt"), sNumber)) {
    nKind = enPoints;
  } else {
    sNumber = m_sText;
  }
  if (!ParseNumber(sNumber, m_nNumber, sErr)) return false;
  m_nKind = nKind;
  return true;
}

// Points are scaled by 96/72 and cut to a whole number: "12pt" gives 16 pixels, "10pt" gives 13
// from 13.33. A repeated call changes nothing, as the kind is then pixels.
bool Term::ToPixels(CStr& sErr) {
  if (!ToUnits(sErr)) return false;
  if (IsPoints()) m_nNumber = static_cast<int>(static_cast<float>(m_nNumber) * 96.0f / 72.0f);
  m_nKind = enPixels;
  return true;
}

// The reverse of `ToPixels`, cut in the same way: "16px" gives 12 points and "15px" gives 11 from
// 11.25. Because both cut, going there and back can lose a unit.
bool Term::ToPoints(CStr& sErr) {
  if (!ToUnits(sErr)) return false;
  if (IsPixels()) m_nNumber = static_cast<int>(static_cast<float>(m_nNumber) * 72.0f / 96.0f);
  m_nKind = enPoints;
  return true;
}

// Only text ending in "%" qualifies; a bare number is refused. `MapWidth` and `MapHeight` rely on
// this to tell percents from lengths by trying this conversion first.
bool Term::ToPercents(CStr& sErr) {
  if (m_nKind == enPercents) return true;
  if (!IsString()) {
    sErr = "term is not a string";
    return false;
  }
  if (!StrRightEq(m_sText, CStr("%"))) {
    sErr = "not percents";
    return false;
  }
  int n = 0;
  if (!ParseNumber(m_sText.Left(m_sText.GetLength() - 1), n, sErr)) return false;
  // Out-of-range values are clamped, not refused: "150%" becomes 100 and "-5%" becomes 0.
  m_nNumber = n < 0 ? 0 : (n > 100 ? 100 : n);
  m_nKind = enPercents;
  return true;
}

// Puts 0 or 1 into `m_nNumber` but leaves the kind a string, so callers read the number directly.
// Case matters here: "True" is an error.
bool Term::ToBool(CStr& sErr) {
  if (!IsString()) {
    sErr = "term is not a string";
    return false;
  }
  if (m_sText == "false" || m_sText == "0") {
    m_nNumber = 0;
  } else if (m_sText == "true" || m_sText == "1") {
    m_nNumber = 1;
  } else {
    sErr.Format("bad boolean value '%s'", m_sText.GetRawString());
    return false;
  }
  return true;
}

static bool ReadHexPair(const char* p, unsigned int& n) {
  return GetHexNumber(p, 2, n, nullptr);
}

// Accepts "#rgb", "#rrggbb" and the names in the table, and stores the toolkit's colour text in
// `m_sColor`. A term that is already a colour passes through unchanged.
bool Term::ToColor(CStr& sErr) {
  if (IsColor()) return true;
  if (!IsString()) {
    sErr = "term is not a string";
    return false;
  }
  // Must come before the first character is looked at below.
  if (m_sText.IsEmpty()) {
    sErr = "empty string";
    return false;
  }
  unsigned int rgb[3] = {0, 0, 0};
  if (m_sText[0] == '#') {
    CStr sHex = m_sText.Mid(1);
    if (sHex.GetLength() == 3) {
      CStr sLong;
      // The short form doubles each digit: "#f80" becomes "ff8800", that is 255, 136, 0. After
      // this both forms share the loop below.
      for (int i = 0; i < 3; i++) sLong += CStr(sHex[i], 2);
      sHex = sLong;
    } else if (sHex.GetLength() != 6) {
      sErr.Format("bad #color value '%s'", m_sText.GetRawString());
      return false;
    }
    for (int i = 0; i < 3; i++) {
      if (!ReadHexPair(sHex.GetRawString() + 2 * i, rgb[i])) {
        sErr.Format("bad #rgb color value '%s'", m_sText.GetRawString());
        return false;
      }
    }
  } else {
    static const struct {
      const char* pszName;
      unsigned int r, g, b;
    } kNamed[] = {
        {"black", 0, 0, 0},         {"white", 255, 255, 255},   {"red", 255, 0, 0},
        {"green", 0, 255, 0},       {"blue", 0, 0, 255},        {"gray", 128, 128, 128},
        {"grey", 128, 128, 128},    {"gainsboro", 220, 220, 220}, {"lightgray", 211, 211, 211},
        {"lightgrey", 211, 211, 211},
    };
    bool bFound = false;
    for (const auto& c : kNamed) {
      if (StrEqNoCase(m_sText, CStr(c.pszName))) {
        rgb[0] = c.r;
        rgb[1] = c.g;
        rgb[2] = c.b;
        bFound = true;
        break;
      }
    }
    if (!bFound) {
      sErr.Format("unsupported symbolic color '%s'", m_sText.GetRawString());
      return false;
    }
  }
  // Red is the lowest byte and blue the third, the reverse of the written order, with the top byte
  // set to 0xFF. "#f80" becomes 0xFF0088FF.
  StringFromCOLORREF(0xFF000000u | rgb[0] | (rgb[1] << 8) | (rgb[2] << 16), m_sColor);
  m_nKind = enColor;
  return true;
}

// --- Shorthands

bool CTavUICSSParser::ParsePadding(Term& value, CTavUIStyle& style, CStr& sErr) {
  TAV::CTavList<CStr> parts;
  // Splits at spaces, so each part goes through the length rules alone and units can be mixed, as
  // in "4px 3pt".
  GfSplitStringA(value.m_sText, 0, parts, ' ', true);
  int n[4] = {0, 0, 0, 0};
  int nParts = 0;
  // Each part overrides the sides the previous ones gave it, so one to four
  // parts give the four CSS forms, and a failing part leaves the earlier
  // sides set.
  for (__POSITION* pos = parts.GetHeadPosition(); pos != nullptr && nParts < 4; nParts++) {
    Term part;
    part.SetString(parts.GetNext(pos));
    if (!part.ToPixels(sErr)) return false;
    n[nParts] = part.m_nNumber;
    // "1px 2px 3px 4px" runs through all four cases and ends with top 1, right 2, bottom 3, left
    // 4. With "1px 2px" the loop ends after the second case: top and bottom 1, left and right 2.
    // Parts after the fourth are not looked at.
    switch (nParts) {
      case 0:
        style.PaddingTop(n[0]);
        style.PaddingBottom(n[0]);
        style.PaddingLeft(n[0]);
        style.PaddingRight(n[0]);
        break;
      case 1:
        style.PaddingLeft(n[1]);
        style.PaddingRight(n[1]);
        break;
      case 2:
        style.PaddingBottom(n[2]);
        break;
      case 3:
        style.PaddingLeft(n[3]);
        break;
    }
  }
  return true;
}

// Reads one side of a background size, with -1 for "auto". Percents are caught before the length
// conversion so that the message names the side and the reason.
static bool SizePart(CStr sPart, const char* pszWhich, int& n, CStr& sErr) {
  sPart.Trim();
  if (StrEqNoCase(sPart, CStr("auto"))) {
    n = -1;
    return true;
  }
  if (StrRightEq(sPart, CStr("%"))) {
    sErr.Format("%s in percents not supported", pszWhich);
    return false;
  }
  Term t;
  t.SetString(sPart);
  if (!t.ToPixels(sErr)) return false;
  n = t.m_nNumber;
  return true;
}

// Negative numbers stand for the keywords: -1 auto, -2 contain, -3 cover. The single keywords set
// both sides; otherwise two parts are required.
bool CTavUICSSParser::ParseBackgroundSize(Term& value, CTavUIStyle& style, CStr& sErr) {
  const CStr& s = value.m_sText;
  int w = 0, h = 0;
  if (StrEqNoCase(s, CStr("auto"))) {
    w = h = -1;
  } else if (StrEqNoCase(s, CStr("cover"))) {
    w = h = -3;
  } else if (StrEqNoCase(s, CStr("contain"))) {
    w = h = -2;
  } else {
    int i = s.FindOneOf(" \t\r\n");
    if (i < 0) {
      sErr = "expected: auto|cover|contain or <width> <height>)";
      return false;
    }
    // The text is cut at the first blank and `SizePart` trims the rest, so extra blanks between
    // the parts do no harm: "10px   auto" gives 10 and -1. The style is written only after both
    // parts are good.
    if (!SizePart(s.Left(i), "width", w, sErr) || !SizePart(s.Mid(i + 1), "height", h, sErr)) {
      return false;
    }
  }
  style.BackgroundImageWidth(w);
  style.BackgroundImageHeight(h);
  return true;
}

// Parses no text: it expects a term whose direction and colours are already filled in. A nonzero
// `m_nNumber` means a vertical gradient, and the middle colour is written only when the term has
// three.
bool CTavUICSSParser::ParseBackground(Term& value, CTavUIStyle& style, CStr& /*sErr*/) {
  style.BackgroundGradient_Vertical(CTavUIVariant(value.m_nNumber != 0));
  style.BackgroundGradient_Start(value.m_sColor);
  style.BackgroundGradient_End(value.m_sEndColor);
  if (value.m_bThreeColors) style.BackgroundGradient_Middle(value.m_sMiddleColor);
  return true;
}

// --- The property table

namespace {

// Compares the term's text, ignoring case, whatever the term's kind is.
bool Is(const Term& v, const char* psz) { return StrEqNoCase(v.m_sText, CStr(psz)); }

// "right" 2, "center" or "middle" 0, "left" 1.
bool HorizAlign(const Term& v, int& a) {
  // The codes match those the `align` attribute stores, center 0, left 1 and right 2, so the style
  // and attribute routes can write the same property.
  if (Is(v, "right")) a = 2;
  else if (Is(v, "center") || Is(v, "middle")) a = 0;
  else if (Is(v, "left")) a = 1;
  else return false;
  return true;
}

// "middle" or "center" 0, "top" 1, "bottom" 2.
bool VertAlign(const Term& v, int& a) {
  // Numbered like `valign`, with center 0, top 1 and bottom 2.
  if (Is(v, "middle") || Is(v, "center")) a = 0;
  else if (Is(v, "top")) a = 1;
  else if (Is(v, "bottom")) a = 2;
  else return false;
  return true;
}

// Takes the term by value, so the conversion to pixels doesn't change the caller's term, and sets
// `n` only on success.
bool Length(Term v, int& n, CStr& sErr) {
  if (!v.ToPixels(sErr)) return false;
  n = v.m_nNumber;
  return true;
}

// Always returns false, so that a caller can write the message and fail in one return. The format
// must hold exactly one "%s".
bool BadValue(const char* pszFormat, const Term& v, CStr& sErr) {
  sErr.Format(pszFormat, v.m_sText.GetRawString());
  return false;
}

// Tries keywords, then percents, then a length. Each form sets the width of the element as a table
// cell and also its mode as a flow item: 0 pixels, 1 percents, 2 flexible, 3 by content, since the
// style doesn't know where the element will stand.
bool MapWidth(Term& v, CTavUIStyle& style, CStr& sErr) {
  if (Is(v, "flexy")) {
    style.CellFlexyWidth()->SetProperty(HtmlItemWidthMode, 2);
    return true;
  }
  if (Is(v, "auto") || Is(v, "by-content")) {
    style.CellWidthByContent()->SetProperty(HtmlItemWidthMode, 3);
    return true;
  }
  Term t = v;
  CStr sIgnored;
  // The trial runs on a copy and its message is dropped: "50px" fails here simply because it is no
  // percentage, and the length conversion below then gives the message that counts.
  if (t.ToPercents(sIgnored)) {
    style.CellWidthPercents(t.m_nNumber)->SetProperty(HtmlItemWidthMode, 1);
    return true;
  }
  int n = 0;
  if (!Length(v, n, sErr)) return false;
  // A fixed width is recorded three times: as the element's own width, and as the mode and value
  // used when it is a flow item.
  style.Width(n);
  style.SetProperty(HtmlItemWidthMode, 0);
  style.SetProperty(CellWidthLengthValue, n);
  return true;
}

// The same order of trials as `MapWidth`, but without a flow item mode, which this code sets for
// widths only.
bool MapHeight(Term& v, CTavUIStyle& style, CStr& sErr) {
  if (Is(v, "flexy")) {
    style.CellFlexyHeight();
    return true;
  }
  if (Is(v, "auto") || Is(v, "by-content")) {
    style.CellHeightByContent();
    return true;
  }
  Term t = v;
  CStr sIgnored;
  if (t.ToPercents(sIgnored)) {
    style.CellHeightPercents(t.m_nNumber);
    return true;
  }
  int n = 0;
  if (!Length(v, n, sErr)) return false;
  style.Height(n);
  return true;
}

// A size and a flag that says there is none. A length clears the flag, so "preferred-width:50px"
// after an earlier "none" takes effect again.
bool MapPreferred(Term& v, CTavUIStyle& style, int nNoId, int nId, CStr& sErr) {
  if (Is(v, "none")) {
    style.SetProperty(nNoId, true);
    return true;
  }
  int n = 0;
  if (!Length(v, n, sErr)) return false;
  style.SetProperty(nNoId, false);
  style.SetProperty(nId, n);
  return true;
}

// Two families share this function. The "text-align" and "vertical-align" pair sets the element's
// own text alignment and, through the children style, the cell alignment of its children. The
// "cell-" pair places the element itself, both as a table cell and as a flow item.
bool MapAlignment(const CStr& sName, Term& v, CTavUIStyle& style, CTavUIStyle& children,
                  CStr& sErr) {
  int a = 0;
  if (StrEqNoCase(sName, CStr("text-align"))) {
    if (!HorizAlign(v, a)) return BadValue("bad text-align value '%s'", v, sErr);
    style.SetProperty(HtmlTextAlign, a);
    children.CellHorizAlign(static_cast<EnTavUIHorizAlignment>(a));
  } else if (StrEqNoCase(sName, CStr("cell-align"))) {
    if (!HorizAlign(v, a)) return BadValue("bad cell-align value '%s'", v, sErr);
    style.CellHorizAlign(static_cast<EnTavUIHorizAlignment>(a));
    style.SetProperty(HtmlItemAlignHorizontal, a);
  } else if (StrEqNoCase(sName, CStr("vertical-align"))) {
    if (!VertAlign(v, a)) return BadValue("bad vertical-align value '%s'", v, sErr);
    style.SetProperty(HtmlVerticalAlign, a);
    children.CellVertAlign(static_cast<EnTavUIVertAlignment>(a));
  } else {
    // Reached for "cell-valign", the only other name `Prop2Ttables` sends here. A new name needs
    // its own branch, or it would be taken for this one.
    if (!VertAlign(v, a)) return BadValue("bad cell-valign value '%s'", v, sErr);
    style.CellVertAlign(static_cast<EnTavUIVertAlignment>(a));
    style.SetProperty(HtmlItemAlignVertical, a);
  }
  return true;
}

// Writes the converted colour text, not the text of the declaration, so "#f00" and "red" store the
// same value.
bool MapColor(Term& v, CTavUIStyle& style, int nId, CStr& sErr) {
  if (!v.ToColor(sErr)) return false;
  style.SetProperty(nId, v.m_sColor);
  return true;
}

bool MapFont(const CStr& sName, Term& v, CTavUIStyle& style, CStr& sErr) {
  if (StrEqNoCase(sName, CStr("font-size"))) {
    // Font sizes are points, so pixels are converted: "16px" sets 12.
    if (!v.ToPoints(sErr)) return false;
    style.FontSize(v.m_nNumber);
  } else if (StrEqNoCase(sName, CStr("font-family"))) {
    style.FontName(v.GetUnicodeString());
  } else if (StrEqNoCase(sName, CStr("font-weight"))) {
    if (Is(v, "bold")) style.FontWeightBold();
    else if (Is(v, "semibold")) style.FontWeightSemibold();
    else if (Is(v, "normal")) style.FontWeightNormal();
    else return BadValue("bad font-weight value '%s'", v, sErr);
  } else {
    if (Is(v, "normal")) style.FontStyle(1);
    else if (Is(v, "italic") || StrLeftEqNoCase(v.m_sText, CStr("oblique"))) style.FontStyle(2);
    else return BadValue("unsupported font-style value '%s'", v, sErr);
  }
  return true;
}

// Never fails: a value other than "auto" or "scroll", such as "hidden", turns scrolling off.
// "auto" on the shorthand switches on both scrolling and automatic bars.
bool MapOverflow(const CStr& sName, Term& v, CTavUIStyle& style) {
  bool bAuto = Is(v, "auto"), bScroll = Is(v, "scroll");
  if (StrEqNoCase(sName, CStr("overflow"))) {
    if (bAuto) {
      style.Scroll(true)->AutoScrollBars(true);
    } else if (bScroll) {
      style.Scroll(true);
    } else {
      style.Scroll(false)->AutoScrollBars(false);
    }
  } else {
    // The single-axis names write only the properties of their own axis, so "overflow-x" leaves
    // the vertical settings as they were.
    bool bX = StrEqNoCase(sName, CStr("overflow-x"));
    if (bAuto) style.SetProperty(bX ? AutoHScrollBar : AutoVScrollBar, true);
    else style.SetProperty(bX ? HScroll : VScroll, bScroll);
  }
  return true;
}

bool MapText(const CStr& sName, Term& v, CTavUIStyle& style, CTavUIStyle& children, CStr& sErr) {
  if (StrEqNoCase(sName, CStr("word-wrap"))) {
    // Both wrapping modes also make the text multiline. "normal" only clears the word wrap and
    // leaves the multiline setting alone.
    if (Is(v, "break-word")) style.WordWrap()->Multiline();
    else if (Is(v, "break-all")) style.CharWrap()->Multiline();
    else if (Is(v, "normal")) style.SetProperty(WordWrap, false);
    else return BadValue("bad word-wrap value '%s'", v, sErr);
  } else if (Is(v, "end-ellipsis")) {
    // Goes to the children style because a container's text is a child with its own widget. The
    // ellipsis is paired with single-line text; "clip" removes the ellipsis only.
    children.SetProperty(Multiline, false);
    children.SetProperty(EndEllipsis, true);
  } else if (Is(v, "clip")) {
    children.SetProperty(EndEllipsis, false);
  } else {
    return BadValue("bad text-overflow value '%s'", v, sErr);
  }
  return true;
}

// The border is just on or off, so "solid" and "none" are the only styles accepted. The colour is
// a separate property and doesn't switch the border on.
bool MapBorder(const CStr& sName, Term& v, CTavUIStyle& style, CStr& sErr) {
  if (StrEqNoCase(sName, CStr("border-style"))) {
    if (Is(v, "solid")) style.SetProperty(Border, true);
    else if (Is(v, "none")) style.SetProperty(Border, false);
    else return BadValue("unsupported border-style value '%s'", v, sErr);
    return true;
  }
  // Accepted without writing anything, so a colour set earlier in the same style stays.
  if (v.IsString() && Is(v, "initial")) return true;
  CStr sColorErr;
  if (!v.ToColor(sColorErr)) {
    sErr = CStr("bad border-color: ") + sColorErr;
    return false;
  }
  style.SetProperty(kTavUIBorderColorId, v.m_sColor);
  return true;
}

// Properties whose value is one length, and the id it sets.
const struct {
  const char* pszName;
  int nId;
} kLengthProps[] = {
    {"min-width", MinWidth},          {"min-height", MinHeight},
    {"padding-left", PaddingLeft},    {"padding-top", PaddingTop},
    {"padding-right", PaddingRight},  {"padding-bottom", PaddingBottom},
    {"enlarge-width-by", EnlargeWidthBy}, {"enlarge-height-by", EnlargeHeightBy},
};

}  // namespace

// Sends one declaration to the function that knows its property and returns that function's
// result. The value term may be converted in place. On false `sErr` holds the message, and a
// property that failed halfway, such as "padding", may already have written part of `style`.
bool CTavUICSSParser::Prop2Ttables(const CStr& sName, Term& v, CTavUIStyle& style,
                                   CTavUIStyle& children, CStr& sErr) {
  auto NameIs = [&](const char* psz) { return StrEqNoCase(sName, CStr(psz)); };
  // Plain lengths are handled by the table, so a new property of this sort needs only a row there.
  for (const auto& p : kLengthProps) {
    if (!NameIs(p.pszName)) continue;
    int n = 0;
    if (!Length(v, n, sErr)) return false;
    style.SetProperty(p.nId, n);
    return true;
  }
  if (NameIs("width")) return MapWidth(v, style, sErr);
  if (NameIs("height")) return MapHeight(v, style, sErr);
  if (NameIs("preferred-width")) return MapPreferred(v, style, NoPreferredWidth, PreferredWidth, sErr);
  if (NameIs("preferred-height")) {
    return MapPreferred(v, style, NoPreferredHeight, PreferredHeight, sErr);
  }
  if (NameIs("padding")) return ParsePadding(v, style, sErr);
  if (NameIs("gaps")) {
    int n = 0;
    if (!Length(v, n, sErr)) return false;
    style.Gaps(n);
    return true;
  }
  // Names are grouped by the function that maps them. Several of these treat their last name as
  // the "else" case, so a name added to a group has to be added to its function as well.
  if (NameIs("text-align") || NameIs("cell-align") || NameIs("vertical-align") ||
      NameIs("cell-valign")) {
    return MapAlignment(sName, v, style, children, sErr);
  }
  if (NameIs("background-color")) return MapColor(v, style, BackgroundColor, sErr);
  if (NameIs("color")) return MapColor(v, style, ForegroundColor, sErr);
  if (NameIs("background-image")) {
    // Stored as written; `PassStyleAttrToGUI` has the image resolved after the whole block is
    // parsed.
    style.BackgroundImageFile(v.GetUnicodeString());
    return true;
  }
  if (NameIs("background-size")) return ParseBackgroundSize(v, style, sErr);
  if (NameIs("background")) return ParseBackground(v, style, sErr);
  if (NameIs("border-style") || NameIs("border-color")) return MapBorder(sName, v, style, sErr);
  if (NameIs("font-size") || NameIs("font-family") || NameIs("font-weight") ||
      NameIs("font-style")) {
    return MapFont(sName, v, style, sErr);
  }
  if (NameIs("word-wrap") || NameIs("text-overflow")) return MapText(sName, v, style, children, sErr);
  if (NameIs("overflow") || NameIs("overflow-x") || NameIs("overflow-y")) {
    return MapOverflow(sName, v, style);
  }
  if (NameIs("focusable")) {
    if (!v.ToBool(sErr)) return false;
    // `ToBool` leaves its answer in the number, so it is turned back into a true or false value
    // here.
    style.SetProperty(Focusable, v.m_nNumber > 0);
    return true;
  }
  // An unknown name is both asserted and returned as an error, so a misspelt property fails the
  // whole declaration block instead of being skipped as a browser would do.
  TavAssertFailedLine(__FILE__, __LINE__, 0, "unsupported style property", 0);
  sErr.Format("unsupported style property '%s'", sName.GetRawString());
  return false;
}
