// tav-gui-html-style-values.cpp: the classic markup builder's style
// declarations: the 38 property names, the grammar of each value and what
// it writes into a style, with the small value readers (colours, lengths,
// paddings, background sizes, linear gradients) that the run-time
// property setter uses too.
//
// Values are not CSS in general: colours are numeric only, lengths whole
// pixels, and keywords are accepted only where a property gives them a
// meaning (a known keyword without one is accepted and writes nothing).
#include <cctype>

#include "portable/core/tav-string-util.h"
#include "ui/core/tav-ui-color-text.h"
#include "ui/markup/tav-gui-html-blanks.h"
#include "ui/markup/tav-gui-html-handler.h"

namespace {

using CStr = TAV::CStringT<char>;
using WStr = TAV::CStringT<char16_t>;
using Handler = CTavGuiHtmlParserHandler;

// The array size is deduced, so the count given to the dictionary follows the table and includes
// the null entry at index 0.
class CLocalDict : public SimpleDOM::CDomSymbolDict {
 public:
  template <size_t N>
  explicit CLocalDict(const char* const (&apszNames)[N])
      : CDomSymbolDict(apszNames, static_cast<uint32_t>(N)) {}
};

// Ids of the style property dictionary.
enum EnProp : uint32_t {
  // The order must match kPropNames entry for entry, because an id is the index of its name.
  // ParseStyleProp also tests ranges of ids, such as propWidth to propMinHeight, so moving an
  // entry can change which value forms a property accepts.
  propWidth = 1, propHeight, propMinWidth, propMinHeight, propPadding, propPaddingLeft,
  propPaddingTop, propPaddingRight, propPaddingBottom, propInnerPadding, propInsetLeft,
  propInsetTop, propInsetRight, propInsetBottom, propTextAlign, propVerticalAlign, propColor,
  propBackgroundColor, propBackgroundImage, propBackgroundSize, propBorderStyle, propBorderColor,
  propEnlargeWidthBy, propEnlargeHeightBy, propFontFamily, propFontStyle, propFontWeight,
  propFontSize, propOverflowX, propOverflowY, propOverflow, propTextOverflow, propWordWrap,
  propBackground, propScroll, propVScroll, propHScroll, propFocusable,
};

const char* const kPropNames[] = {
    nullptr,          "width",          "height",          "min-width",        "min-height",
    "padding",        "padding-left",   "padding-top",     "padding-right",    "padding-bottom",
    "inner-padding",  "inset-left",     "inset-top",       "inset-right",      "inset-bottom",
    "text-align",     "vertical-align", "color",           "background-color", "background-image",
    "background-size", "border-style",  "border-color",    "enlarge-width-by", "enlarge-height-by",
    "font-family",    "font-style",     "font-weight",     "font-size",        "overflow-x",
    "overflow-y",     "overflow",       "text-overflow",   "word-wrap",        "background",
    "scroll",         "vscroll",        "hscroll",         "focusable",
};
// This catches a name added on one side only. It cannot catch two names in swapped order.
static_assert(sizeof(kPropNames) / sizeof(kPropNames[0]) == propFocusable + 1);

// These ids are indexes into kValueNames, which no assertion ties to them, so both lists have to
// be changed together.
enum EnValue : uint32_t {
  valFlexy = 1, valMiddle, valTop, valBottom, valLeft, valRight, valCenter, valNone, valHidden,
  valSolid, valScroll, valAuto, valNormal, valBreakWord, valInitial, valInherit, valClip,
  valEllipsis,
};
const char* const kValueNames[] = {
    nullptr,  "flexy",  "middle", "top",    "bottom", "left",       "right",
    "center", "none",   "hidden", "solid",  "scroll", "auto",       "normal",
    "break-word", "initial", "inherit", "clip", "ellipsis",
};
// ParseStyleProp switches on these positions as plain numbers: 1 and 2 give the smallest size, 6
// and 7 the largest.
const char* const kFontSizeNames[] = {nullptr,  "xx-small", "x-small", "small",
                                      "medium", "large",    "xx-large", "x-large"};
// The position here selects an entry of kStyles in ParseStyleProp, so the two tables must stay in
// step.
const char* const kFontStyleNames[] = {nullptr, "normal", "underline", "italic", "oblique",
                                       "strikeout"};
const char* const kFontWeightNames[] = {nullptr, "normal", "semibold", "bold"};

// The border colour's style property, which has no fluent setter: the
// native layer reads it when it paints a frame.
constexpr int kBorderColorProp = 43;

bool IsBlank(char c) { return TavGuiHtmlIsBlank(c); }

// When pLead is given it receives the number of blanks cut from the front, which ParseStyleProp
// needs to place error ranges.
CStr Trimmed(const CStr& s, int* pLead = nullptr) { return TavGuiHtmlTrimBlanks(s, pLead); }

// Only the text is lowered, so pszTail must be passed in lower case. "12PX" ends with "px", but a
// tail of "PX" would match nothing.
bool EndsWithNoCase(const CStr& s, const char* pszTail) {
  const int n = static_cast<int>(strlen(pszTail));
  if (s.GetLength() < n) return false;
  for (int i = 0; i < n; i++) {
    // The cast is needed because tolower is undefined for negative values other than EOF, which a
    // signed char holding a UTF-8 byte would give.
    if (std::tolower(static_cast<unsigned char>(s[s.GetLength() - n + i])) != pszTail[i]) {
      return false;
    }
  }
  return true;
}

// Like EndsWithNoCase, this needs pszHead in lower case.
bool StartsWithNoCase(const CStr& s, const char* pszHead) {
  const int n = static_cast<int>(strlen(pszHead));
  if (s.GetLength() < n) return false;
  for (int i = 0; i < n; i++) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != pszHead[i]) return false;
  }
  return true;
}

// Lower-case letters give -1, so callers upper-case the text first, as ParseColor does.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One upper-case pair read as hexadecimal up to its first non-digit.
bool ReadHexPair(char a, char b, uint32_t& n) {
  const int hi = HexDigit(a);
  if (hi < 0) return false;
  const int lo = HexDigit(b);
  // A bad second character leaves the first digit as the whole value: 'F' and 'G' give 15, while
  // 'F' and 'F' give 15 * 16 + 15 = 255.
  n = lo < 0 ? static_cast<uint32_t>(hi) : static_cast<uint32_t>(hi * 16 + lo);
  return true;
}

WStr ColorText(uint32_t r, uint32_t g, uint32_t b) {
  WStr s;
  // The value is packed as alpha, blue, green, red from the top byte down, with alpha at full. Red
  // 255, green 128, blue 0 becomes 0xFF0080FF. Each channel keeps its low eight bits, so a channel
  // of 256 turns into 0.
  StringFromCOLORREF(0xFF000000u | (b & 255) << 16 | (g & 255) << 8 | (r & 255), s);
  return s;
}

}  // namespace

// --- Numbers and words

bool Handler::ParseInt(const CStr& sText, int32_t& nOut) {
  unsigned int n = 0;
  TavTermErr err;
  CStr sErr;
  // The parser's error text is dropped here, because callers build their own messages. nOut is
  // written only on success, so a caller's default survives a failure.
  if (!QzParseUInt32(sText, CStr(""), n, err, sErr)) return false;
  nOut = static_cast<int32_t>(n);
  return true;
}

// The two words are accepted in any letter case. Other text, including "1" and an empty string,
// returns false and leaves bOut alone.
bool Handler::ParseBool(const CStr& sText, bool& bOut) {
  if (sText.CompareNoCase("true") == 0) {
    bOut = true;
    return true;
  }
  if (sText.CompareNoCase("false") == 0) {
    bOut = false;
    return true;
  }
  return false;
}

bool Handler::ParsePixels(const CStr& sText, int32_t& nOut) {
  CStr s = sText;
  // The unit is optional and may stand apart from the number: "12", "12px" and "12 PX" all reach
  // ParseInt as "12".
  if (EndsWithNoCase(s, "px")) s = s.Left(s.GetLength() - 2);
  return ParseInt(Trimmed(s), nOut);
}

// --- Dictionaries

uint32_t Handler::StylePropByString(const CStr& sName) {
  // The dictionary is built on the first call and then shared. An id of 0 means the name is
  // unknown, which is why index 0 of the table is null.
  static const CLocalDict s_dict(kPropNames);
  return s_dict.FindSymbol(sName);
}

uint32_t Handler::StylePropValueByString(const CStr& sValue) {
  static const CLocalDict s_dict(kValueNames);
  return s_dict.FindSymbol(sValue);
}

uint32_t Handler::NamedAbsoluteFontSizeByString(const CStr& sValue) {
  static const CLocalDict s_dict(kFontSizeNames);
  return s_dict.FindSymbol(sValue);
}

uint32_t Handler::FontStyleByString(const CStr& sValue) {
  static const CLocalDict s_dict(kFontStyleNames);
  return s_dict.FindSymbol(sValue);
}

uint32_t Handler::FontWeightByString(const CStr& sValue) {
  static const CLocalDict s_dict(kFontWeightNames);
  return s_dict.FindSymbol(sValue);
}

// The result goes to the style's system colour setters, and 0 tells ParseStyleProp that the name
// is unknown. The names are compared in exactly this spelling.
uint32_t Handler::SysColorByString(const CStr& sValue) {
  if (sValue == "Highlight") return 13;
  if (sValue == "HighlightText") return 14;
  return 0;
}

// --- Value readers

bool Handler::ParseColor(const CStr& sText, WStr& sColor) {
  // The text must come without leading blanks, since both forms are recognised from the first
  // character. Once the text starts with "rgb" the '#' form is no longer tried.
  if (StartsWithNoCase(sText, "rgb")) {
    const int nOpen = sText.Find('(');
    if (nOpen < 0) return false;
    const int nComma1 = sText.Find(',', nOpen + 1);
    if (nComma1 < 0) return false;
    const int nComma2 = sText.Find(',', nComma1 + 1);
    if (nComma2 < 0) return false;
    // For "rgb(255, 128, 0)" the bracket is at 3 and the commas at 7 and 12, so blue starts out as
    // " 0)" and is trimmed to "0)" before the bracket is cut. A missing closing bracket is
    // tolerated.
    CStr sBlue = sText.Mid(nComma2 + 1);
    sBlue = Trimmed(sBlue);
    if (!sBlue.IsEmpty() && sBlue[sBlue.GetLength() - 1] == ')') sBlue = sBlue.Left(sBlue.GetLength() - 1);
    int32_t r, g, b;
    // Each piece is trimmed before ParseInt, which allows blanks around the commas. sColor is not
    // touched unless all three numbers parse.
    if (!ParseInt(Trimmed(sText.Mid(nOpen + 1, nComma1 - nOpen - 1)), r) ||
        !ParseInt(Trimmed(sText.Mid(nComma1 + 1, nComma2 - nComma1 - 1)), g) ||
        !ParseInt(Trimmed(sBlue), b)) {
      return false;
    }
    sColor = ColorText(static_cast<uint32_t>(r), static_cast<uint32_t>(g), static_cast<uint32_t>(b));
    return true;
  }
  if (!sText.IsEmpty() && sText[0] == '#') {
    CStr sHex = sText.Mid(1);
    while (!sHex.IsEmpty() && IsBlank(sHex[sHex.GetLength() - 1])) sHex = sHex.Left(sHex.GetLength() - 1);
    // HexDigit knows only upper-case letters, so without this "#ff8800" would be refused.
    sHex.MakeUpper();
    uint32_t c[3];
    if (sHex.GetLength() == 6) {
      for (int i = 0; i < 3; i++) {
        if (!ReadHexPair(sHex[2 * i], sHex[2 * i + 1], c[i])) return false;
      }
    } else if (sHex.GetLength() == 3) {
      for (int i = 0; i < 3; i++) {
        // In the short form each digit stands for a doubled pair: "#F80" gives 0xFF, 0x88 and
        // 0x00, the same as "#FF8800".
        if (!ReadHexPair(sHex[i], sHex[i], c[i])) return false;
      }
    } else {
      return false;
    }
    sColor = ColorText(c[0], c[1], c[2]);
    return true;
  }
  return false;
}

// bInitial is only ever set to true here, so the caller must clear it first. When it is set,
// sColor has not been written and must not be used.
bool Handler::ParseBorderColor(const CStr& sText, bool& bInitial, WStr& sColor) {
  if (StylePropValueByString(sText) == valInitial) {
    bInitial = true;
    return true;
  }
  return ParseColor(sText, sColor);
}

// Three forms are read: the word flexy gives a flexible length of 0, "50%" gives 50 in percent
// mode, and other text is read as a pixel count. length changes only on success.
bool Handler::ParseLength(const CStr& sText, CTavUILength& length) {
  if (StylePropValueByString(sText) == valFlexy) {
    length = CTavUILength(enTavUILengthFlexible, 0);
    return true;
  }
  EnTavUILengthMode mode = enTavUILengthPixels;
  CStr sNumber = sText;
  // The emptiness test comes first because the last character is indexed right after it.
  if (!sText.IsEmpty() && sText[sText.GetLength() - 1] == '%') {
    mode = enTavUILengthPercents;
    sNumber = Trimmed(sText.Left(sText.GetLength() - 1));
  }
  int n = 0;
  TavTermErr err;
  CStr sErr;
  // This uses the signed parser directly, not ParseInt, and passes on the text without cutting a
  // "px" suffix as ParsePixels would.
  if (!QzParseInt32(sNumber, CStr("length"), n, err, sErr)) {
    TAV_ASSERT_EX(false, 0, sErr.GetRawString(), 0);
    return false;
  }
  length = CTavUILength(mode, n);
  return true;
}

bool Handler::ParsePadding(const CStr& sText, int32_t& nLeft, int32_t& nTop, int32_t& nRight,
                           int32_t& nBottom) {
  // The values follow the CSS order of top, right, bottom, left, whereas the output parameters
  // begin with the left side.
  CStr aPieces[4];
  int nPieces = 0, nStart = 0;
  // The loop runs one step past the last character so that the end of the text closes the last
  // piece just as a space does.
  for (int i = 0; i <= sText.GetLength(); i++) {
    if (i < sText.GetLength() && sText[i] != ' ') continue;
    // Reaching this with four pieces stored means a further one has just ended. It is reported and
    // dropped, and the first four are still used; the check also keeps the write below inside
    // aPieces.
    if (nPieces == 4) {
      TAV_ASSERT_EX(false, 0, "more than four padding values", 0);
      break;
    }
    aPieces[nPieces++] = sText.Mid(nStart, i - nStart);
    nStart = i + 1;
  }
  // Empty text produces one empty piece, so no value is counted and the switch below returns
  // false.
  int nValues = 0;
  while (nValues < nPieces && !aPieces[nValues].IsEmpty()) nValues++;
  int32_t v[4];
  for (int i = 0; i < nValues; i++) {
    if (!ParsePixels(aPieces[i], v[i])) return false;
  }
  int32_t t, r, b, l;
  // Shorter lists are spread over the sides as in CSS: "1 2 3" gives top 1, left and right 2,
  // bottom 3, and "1 2" gives top and bottom 1, left and right 2.
  switch (nValues) {
    case 1: t = r = b = l = v[0]; break;
    case 2: t = b = v[0]; l = r = v[1]; break;
    case 3: t = v[0]; l = r = v[1]; b = v[2]; break;
    case 4: t = v[0]; r = v[1]; b = v[2]; l = v[3]; break;
    default: return false;
  }
  // A negative value leaves the caller's number for that side as it was. ParseStyleProp starts its
  // sides at -1 and so can tell which were not set.
  if (l >= 0) nLeft = l;
  if (t >= 0) nTop = t;
  if (r >= 0) nRight = r;
  if (b >= 0) nBottom = b;
  return true;
}

// The percent sign is required, so a plain number fails here and is left to ParsePixels. nOut is
// written only on success.
bool Handler::ParsePercents(const CStr& sText, int32_t& nOut) {
  if (sText.IsEmpty() || sText[sText.GetLength() - 1] != '%') return false;
  return ParseInt(Trimmed(sText.Left(sText.GetLength() - 1)), nOut);
}

bool Handler::ParseBackgroundSize(const CStr& sText, int32_t& nWidth, int32_t& nHeight,
                                  CStr& sReason) {
  const CStr s = Trimmed(sText);
  if (s == "auto" || s == "cover" || s == "contain") {
    // The keywords are stored as negative sizes in both dimensions: auto is -1, contain -2 and
    // cover -3.
    nWidth = nHeight = s == "auto" ? -1 : s == "cover" ? -3 : -2;
    return true;
  }
  int nCut = -1;
  for (int i = 0; i < s.GetLength() && nCut < 0; i++) {
    // Only the first blank splits the text. Further blanks are trimmed off the second part, so
    // "32px   auto" gives a width of 32 and a height of -1.
    if (IsBlank(s[i])) nCut = i;
  }
  if (nCut < 0) {
    sReason = "expected: auto|cover|contain or <width> <height>)";
    return false;
  }
  const CStr aParts[2] = {Trimmed(s.Left(nCut)), Trimmed(s.Mid(nCut + 1))};
  const char* const apszWhat[2] = {"width", "height"};
  int32_t aOut[2];
  for (int i = 0; i < 2; i++) {
    if (aParts[i] == "auto") {
      aOut[i] = -1;
    } else if (aParts[i].Find('%') >= 0) {
      sReason.Format("%s in percents not supported", apszWhat[i]);
      return false;
    } else if (!ParsePixels(aParts[i], aOut[i])) {
      sReason.Format("bad %s %s", apszWhat[i], aParts[i].GetRawString());
      return false;
    }
  }
  // The results are copied out only after both parts have been read, so a bad height does not
  // leave a new width behind.
  nWidth = aOut[0];
  nHeight = aOut[1];
  return true;
}

// Splits a call into its name and its top-level arguments. "linear-gradient(to right, rgb(1,2,3),
// #FFF)" yields the arguments "to right", "rgb(1,2,3)" and "#FFF", because commas inside inner
// brackets are at depth 2. Text without an opening bracket leaves both outputs untouched.
void Handler::ParseFunc(const CStr& sText, CStr& sName, TAV::CTavArray<CStr>& aArgs) {
  int nDepth = 0, nArgStart = -1;
  for (int i = 0; i < sText.GetLength(); i++) {
    const char c = sText[i];
    if (c == '(') {
      if (nDepth == 0) {
        sName = Trimmed(sText.Left(i));
        nArgStart = i + 1;
      }
      nDepth++;
    } else if (c == ')') {
      // Only the bracket that closes the outer call ends an argument. "f()" therefore yields one
      // empty argument, not none.
      if (nDepth == 1 && nArgStart >= 0) aArgs.Add(Trimmed(sText.Mid(nArgStart, i - nArgStart)));
      nDepth--;
    } else if (c == ',' && nDepth == 1 && nArgStart >= 0) {
      aArgs.Add(Trimmed(sText.Mid(nArgStart, i - nArgStart)));
      nArgStart = i + 1;
    }
  }
}

// bVertical is written only for "to right", so the caller must preset it to true for "to bottom"
// and for a gradient without a direction. Colours are appended to aColors, which should be empty
// on entry.
bool Handler::ParseLinearGradient(const CStr& sText, bool& bVertical,
                                  TAV::CTavArray<WStr>& aColors) {
  CStr sName;
  TAV::CTavArray<CStr> aArgs;
  ParseFunc(sText, sName, aArgs);
  if (sName != "linear-gradient" || aArgs.GetCount() < 2) return false;
  uint64_t nFirst = 0;
  const int nSpace = aArgs[0].Find(' ');
  const CStr sWord = nSpace < 0 ? aArgs[0] : aArgs[0].Left(nSpace);
  // The first argument is a direction only if its first word is "to"; otherwise it is already a
  // colour and the loop below starts with it.
  if (sWord == "to") {
    const CStr sDirection = nSpace < 0 ? CStr() : aArgs[0].Mid(nSpace + 1);
    if (sDirection == "right") {
      bVertical = false;
    } else if (sDirection != "bottom") {
      return false;
    }
    nFirst = 1;
  }
  for (uint64_t i = nFirst; i < aArgs.GetCount(); i++) {
    WStr sColor;
    if (!ParseColor(aArgs[i], sColor)) return false;
    aColors.Add(sColor);
  }
  // The count is checked again because a direction also counts as an argument: "linear-gradient(to
  // right, #FFF)" has two arguments but only one colour.
  return aColors.GetCount() >= 2;
}

// Nothing is written to the style unless the whole gradient parses. ParseLinearGradient guarantees
// at least two colours on success, which makes the indexing below valid.
bool Handler::ParseBackgroundProp(const CStr& sText, CTavUIStyle& style) {
  bool bVertical = true;
  TAV::CTavArray<WStr> aColors;
  if (!ParseLinearGradient(sText, bVertical, aColors)) return false;
  style.BackgroundGradient_Vertical(CTavUIVariant(bVertical));
  style.BackgroundGradient_Start(CTavUIVariant(aColors[0]));
  // With two colours the second is the end and no middle is written; with three it becomes the
  // middle and the third is the end.
  if (aColors.GetCount() == 2) {
    style.BackgroundGradient_End(CTavUIVariant(aColors[1]));
  } else {
    style.BackgroundGradient_Middle(CTavUIVariant(aColors[1]));
    style.BackgroundGradient_End(CTavUIVariant(aColors[2]));
  }
  return true;
}

// Cuts the value into layers at commas outside brackets and gives each to ParseBackgroundProp. All
// layers write to the same style, so when one fails, those before it have already been applied.
bool Handler::ParseBackgroundPropArray(const CStr& sText, CTavUIStyle& style) {
  int nDepth = 0, nStart = 0;
  for (int i = 0; i <= sText.GetLength(); i++) {
    const bool bEnd = i == sText.GetLength();
    if (!bEnd) {
      if (sText[i] == '(') nDepth++;
      if (sText[i] == ')') nDepth--;
      if (sText[i] != ',' || nDepth != 0) continue;
    }
    const CStr sLayer = Trimmed(sText.Mid(nStart, i - nStart));
    nStart = i + 1;
    // An empty last layer is accepted, which covers both a trailing comma and an empty value. An
    // empty layer elsewhere fails in ParseBackgroundProp.
    if (bEnd && sLayer.IsEmpty()) break;
    if (!ParseBackgroundProp(sLayer, style)) return false;
  }
  return true;
}

// --- The error text

void Handler::SetErrorString(const CStr& sText) {
  const unsigned nLine = (m_pStream != nullptr ? m_pStream->m_nLine : 0) + 1;
  m_sError.Format("HTML read error: %s%s on line %u.", sText.GetRawString(),
                  m_eTextMode == 1 ? " (in CSS)" : "", nLine);
}

// --- One declaration

bool Handler::ParseStyleProp(const CStr& sDecl, CTavUIStyle& style, const TavHtmlTextRange& range,
                             CssConstantDep& dep, TavHtmlTextRange& errRange) {
  // Cleared before anything can return, so a constant found in an earlier declaration is not taken
  // for one of this declaration.
  dep.Empty();
  // Splitting at the first colon keeps later ones in the value, as in a URL with a scheme. Without
  // a colon the value is empty.
  const int nColon = sDecl.Find(':');
  const CStr sRawName = nColon < 0 ? sDecl : sDecl.Left(nColon);
  const CStr sRawValue = nColon < 0 ? CStr() : sDecl.Mid(nColon + 1);
  int nNameLead = 0, nValueLead = 0;
  const CStr sName = Trimmed(sRawName, &nNameLead);
  CStr sValue = Trimmed(sRawValue, &nValueLead);
  // Ranges are positions in the source, rebuilt from the declaration's start and the blanks
  // trimmed. For "color: red" starting at 100, the name range is 100 with length 5, and the value
  // starts at 100 + 6 + 1 = 107 with length 3.
  TavHtmlTextRange nameRange{range.m_nStart + nNameLead, sName.GetLength()};
  TavHtmlTextRange valueRange{range.m_nStart + (nColon < 0 ? sDecl.GetLength() : nColon + 1) + nValueLead,
                              sValue.GetLength()};
  // The ranges above were taken before this, so an error on a quoted value marks the quotes as
  // well.
  if (!sValue.IsEmpty() && sValue[0] == '"') sValue = sValue.Mid(1);
  if (!sValue.IsEmpty() && sValue[sValue.GetLength() - 1] == '"') sValue = sValue.Left(sValue.GetLength() - 1);

  // Both helpers return false so that an error path can set the message and the range and leave in
  // one statement.
  auto fail = [&](const CStr& sText, const TavHtmlTextRange& where) {
    SetErrorString(sText);
    errRange = where;
    return false;
  };
  auto failValue = [&](const char* pszText, const CStr& sWhat) {
    CStr s(pszText);
    s.Append(sWhat);
    return fail(s, valueRange);
  };

  const uint32_t nProp = StylePropByString(sName);
  if (nProp == 0) {
    CStr s("Unsupported style property ");
    s.Append(sName);
    return fail(s, nameRange);
  }

  // The forms tried in order: pixels, percent, then the value words.
  int32_t n = 0;
  // These properties take pixels first, and then fall through to the word lookup. "width: flexy"
  // fails as pixels and is caught as a word.
  const bool bPixelForm = (nProp >= propWidth && nProp <= propMinHeight) ||
                          (nProp >= propPaddingLeft && nProp <= propPaddingBottom) ||
                          (nProp >= propInsetLeft && nProp <= propInsetBottom) ||
                          nProp == propEnlargeWidthBy || nProp == propEnlargeHeightBy;
  if (bPixelForm && ParsePixels(sValue, n)) {
    switch (nProp) {
      case propWidth: style.Width(n); break;
      case propHeight: style.Height(n); break;
      case propMinWidth: style.MinWidth(CTavUIVariant(n)); break;
      case propMinHeight: style.MinHeight(CTavUIVariant(n)); break;
      case propPaddingLeft: style.PaddingLeft(CTavUIVariant(n)); break;
      case propPaddingTop: style.PaddingTop(CTavUIVariant(n)); break;
      case propPaddingRight: style.PaddingRight(CTavUIVariant(n)); break;
      case propPaddingBottom: style.PaddingBottom(CTavUIVariant(n)); break;
      case propInsetLeft: style.InsetLeft(CTavUIVariant(n)); break;
      case propInsetTop: style.InsetTop(CTavUIVariant(n)); break;
      case propInsetRight: style.InsetRight(CTavUIVariant(n)); break;
      case propInsetBottom: style.InsetBottom(CTavUIVariant(n)); break;
      case propEnlargeWidthBy: style.EnlargeWidthBy(CTavUIVariant(n)); break;
      case propEnlargeHeightBy: style.EnlargeHeightBy(CTavUIVariant(n)); break;
    }
    return true;
  }
  // Percents exist only for width and height, and go to the cell's percent settings instead of the
  // pixel ones.
  if ((nProp == propWidth || nProp == propHeight) && ParsePercents(sValue, n)) {
    if (nProp == propWidth) {
      style.CellWidthPercents(n);
    } else {
      style.CellHeightPercents(n);
    }
    return true;
  }
  const bool bWordForm = bPixelForm || nProp == propTextAlign || nProp == propVerticalAlign ||
                         nProp == propBorderStyle ||
                         (nProp >= propOverflowX && nProp <= propWordWrap);
  if (bWordForm) {
    const uint32_t nWord = StylePropValueByString(sValue);
    // Words missing from kValueNames are errors, while listed words that a property does not use
    // pass silently: "height: auto" succeeds and changes nothing.
    if (nWord == 0) return failValue("Unsupported style property value ", sValue);
    switch (nProp) {
      case propWidth:
        if (nWord == valFlexy) style.CellFlexyWidth();
        break;
      case propTextAlign: {
        EnTavUIHorizAlignment eAlign;
        // The alignment table is smaller than the value table, so a word such as "top" passes the
        // check above, is not found here and leaves the alignment as it was.
        if (HorizAlignByString(sValue, eAlign)) style.CellHorizAlign(eAlign);
        break;
      }
      case propVerticalAlign:
        if (nWord == valMiddle) style.CellCenterVert();
        break;
      // Only "solid" turns the border on. Any other known word, "none" among them, turns it off.
      case propBorderStyle: style.Border(CTavUIVariant(nWord == valSolid)); break;
      case propOverflowX:
      case propOverflowY:
      case propOverflow: {
        // This comes first for all three properties, so "hidden" ends with the bars off. For
        // "scroll" and "auto" it must stay ahead of the calls that switch bars on.
        style.AutoScrollBars(false);
        if (nWord != valScroll && nWord != valAuto) break;
        if (nProp == propOverflowX) style.AutoHScrollBar(CTavUIVariant(true));
        if (nProp == propOverflowY) style.AutoVScrollBar(CTavUIVariant(true));
        if (nProp == propOverflow) style.AutoScrollBars(true);
        break;
      }
      case propTextOverflow:
        if (nWord == valEllipsis) {
          // An ellipsis at the end goes with a single line, so multiline is switched off too.
          // word-wrap also writes Multiline, so the order of the two declarations matters.
          style.Multiline(CTavUIVariant(false));
          style.EndEllipsis(CTavUIVariant(true));
        } else if (nWord == valClip) {
          style.EndEllipsis(CTavUIVariant(false));
        }
        break;
      case propWordWrap:
        if (nWord == valBreakWord) {
          style.WordWrap();
          style.Multiline(CTavUIVariant(true));
        } else if (nWord == valNormal) {
          style.NoWordWrap();
          style.Multiline(CTavUIVariant(false));
        }
        break;
      default: break;  // a known word without a meaning here
    }
    return true;
  }

  switch (nProp) {
    case propPadding:
    case propInnerPadding: {
      // -1 marks a side as not given, and only sides that ParsePadding filled in are written to
      // the style.
      int32_t l = -1, t = -1, r = -1, b = -1;
      if (!ParsePadding(sValue, l, t, r, b)) {
        return fail(CStr(nProp == propPadding ? "Cannot parse padding" : "Cannot parse inner-padding"),
                    valueRange);
      }
      if (nProp == propPadding) {
        if (l >= 0) style.PaddingLeft(CTavUIVariant(l));
        if (t >= 0) style.PaddingTop(CTavUIVariant(t));
        if (r >= 0) style.PaddingRight(CTavUIVariant(r));
        if (b >= 0) style.PaddingBottom(CTavUIVariant(b));
      } else {
        // inner-padding writes the same settings as the separate inset properties.
        if (l >= 0) style.InsetLeft(CTavUIVariant(l));
        if (t >= 0) style.InsetTop(CTavUIVariant(t));
        if (r >= 0) style.InsetRight(CTavUIVariant(r));
        if (b >= 0) style.InsetBottom(CTavUIVariant(b));
      }
      return true;
    }
    case propColor:
    case propBackgroundColor: {
      WStr sColor;
      const bool bFore = nProp == propColor;
      if (ParseColor(sValue, sColor)) {
        if (bFore) {
          style.ForegroundColor(CTavUIVariant(sColor));
        } else {
          style.BackgroundColor(CTavUIVariant(sColor));
        }
        return true;
      }
      // The two system colour names are tried only after the numeric forms have failed, and they
      // are stored through separate setters as an index instead of a colour text.
      const uint32_t nSys = SysColorByString(sValue);
      if (nSys == 0) return failValue("Cannot parse color value: unknown format for ", sName);
      if (bFore) {
        style.ForegroundSysColor(CTavUIVariant(static_cast<int>(nSys)));
      } else {
        style.BackgroundSysColor(CTavUIVariant(static_cast<int>(nSys)));
      }
      return true;
    }
    case propBackgroundImage: {
      CTavUIHtmlUrl url;
      TavTermErr err;
      CStr sErr;
      if (!url.ParseCssUrl(sValue, err, sErr)) {
        CStr s("Cannot parse: bad CSS-style URL in property ");
        s.Append(sName);
        s.Append(": ");
        s.Append(sErr);
        return fail(s, valueRange);
      }
      switch (url.m_eType) {
        case CTavUIHtmlUrl::enUrl_ResourceId: style.BackgroundImageId(CTavUIVariant(url.m_nResourceId)); break;
        case CTavUIHtmlUrl::enUrl_ResourceName:
          // A name that GetResourceFullPath cannot resolve yields an empty path. That path is
          // still written, and the declaration counts as parsed.
          style.BackgroundImageFile(CTavUIVariant(GfUtf8ToUnicode(GetResourceFullPath(url.m_sName))));
          break;
        case CTavUIHtmlUrl::enUrl_File:
          style.BackgroundImageFile(CTavUIVariant(GfUtf8ToUnicode(url.m_sName)));
          break;
        case CTavUIHtmlUrl::enUrl_Data:
          style.BackgroundImageData(CTavUIVariant(GfUtf8ToUnicode(url.m_sData)));
          break;
        case CTavUIHtmlUrl::enUrl_Const:
          // A constant's image is not known here, so the style stays unchanged and the property
          // and constant name are handed back through dep.
          dep.m_nPropId = propBackgroundImage;
          dep.m_sConstName = url.m_sName;
          break;
        case CTavUIHtmlUrl::enUrl_None: break;  // url(): nothing
      }
      return true;
    }
    case propBackgroundSize: {
      int32_t w = 0, h = 0;
      CStr sReason;
      if (!ParseBackgroundSize(sValue, w, h, sReason)) {
        return failValue("cannot parse background-size: ", sReason);
      }
      style.BackgroundImageWidth(CTavUIVariant(w));
      style.BackgroundImageHeight(CTavUIVariant(h));
      return true;
    }
    case propBorderColor: {
      bool bInitial = false;
      WStr sColor;
      if (!ParseBorderColor(sValue, bInitial, sColor)) return failValue("bad border-color ", sValue);
      // "initial" is accepted without writing, so a border colour already in the style stays.
      if (!bInitial) style.SetProperty(kBorderColorProp, CTavUIVariant(sColor));
      return true;
    }
    case propFontFamily: style.FontName(CTavUIVariant(GfUtf8ToUnicode(sValue))); return true;
    case propFontStyle: {
      // Indexed by the id from FontStyleByString; entry 0 is a filler, since id 0 is refused
      // below. Italic and oblique share the value 2.
      static const int kStyles[] = {0, 1, 4, 2, 2, 8};
      const uint32_t nStyle = FontStyleByString(sValue);
      if (nStyle == 0) return failValue("Unsupported font style ", sValue);
      style.FontStyle(CTavUIVariant(kStyles[nStyle]));
      return true;
    }
    case propFontWeight: {
      const uint32_t nWeight = FontWeightByString(sValue);
      if (nWeight == 0) return failValue("Unsupported font weight ", sValue);
      if (nWeight == 1) style.FontWeightNormal();
      if (nWeight == 2) style.FontWeightSemibold();
      if (nWeight == 3) style.FontWeightBold();
      return true;
    }
    case propFontSize: {
      if (sValue.IsEmpty()) return fail(CStr("empty font-size"), valueRange);
      // The first character decides the form: a digit means a number with a unit, anything else
      // must be one of the named sizes.
      if (!std::isdigit(static_cast<unsigned char>(sValue[0]))) {
        // Seven names map onto five sizes, so xx-small and x-small are the same, as are x-large
        // and xx-large.
        switch (NamedAbsoluteFontSizeByString(sValue)) {
          case 1: case 2: style.FontSizeSmallest(); return true;
          case 3: style.FontSizeSmall(); return true;
          case 4: style.FontSizeNormal(); return true;
          case 5: style.FontSizeLarge(); return true;
          case 6: case 7: style.FontSizeLargest(); return true;
          default: return failValue("Unsupported named font size ", sValue);
        }
      }
      const bool bPx = EndsWithNoCase(sValue, "px");
      // Unlike widths and paddings, a font size needs its unit, because px and pt lead to
      // different results.
      if (!bPx && !EndsWithNoCase(sValue, "pt")) {
        return failValue("font-size must have px or pt suffix ", sValue);
      }
      int32_t nSize = 0;
      if (!ParseInt(sValue.Left(sValue.GetLength() - 2), nSize)) {
        return failValue("bad font-size value ", sValue);
      }
      // The style takes points, with 96 pixels and 72 points to the inch. 16px becomes 16 * 72 /
      // 96 = 12, and 13px becomes 9 because the division drops the fraction.
      style.FontSize(CTavUIVariant(bPx ? nSize * 72 / 96 : nSize));
      return true;
    }
    case propBackground:
      if (!ParseBackgroundPropArray(sValue, style)) {
        return failValue("Cannot parse: unknown format for property ", sName);
      }
      return true;
    case propScroll:
    case propVScroll:
    case propHScroll:
    case propFocusable: {
      bool b = false;
      if (!ParseBool(sValue, b)) {
        CStr s;
        s.Format("Cannot parse %s value: no bool value provided", sName.GetRawString());
        return fail(s, valueRange);
      }
      if (nProp == propScroll) style.Scroll(b);
      if (nProp == propVScroll) style.VScroll(CTavUIVariant(b));
      if (nProp == propHScroll) style.HScroll(CTavUIVariant(b));
      if (nProp == propFocusable) style.Focusable(CTavUIVariant(b));
      return true;
    }
  }
  return true;
}
