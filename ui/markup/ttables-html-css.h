// ttables-html-css.h: the style sheet language of tav-html.
//
// `CTavUICSSParser` reads a small subset of CSS from a `TavStream`, byte by
// byte with one byte of push-back:
//  - `Parse`: a style sheet (up to an optional stop marker) into a list of
//    `CTavUICSSRule`s, each one simple selector (".class", "#id" or an
//    element name, with an optional ":pseudo-class") and two styles: for
//    the selected elements and for their direct children;
//    "@media (prefers-color-scheme: dark|light) { ... }" blocks whose
//    scheme differs from the parser's are read for syntax only (their rules
//    stay, empty);
//  - `ParseDeclarationBlock`: "name: value; ..." without braces (inline
//    styles) into the same two styles.
// Values are words, quoted strings and the functions rgb(), url() and
// linear-gradient(); `Prop2Ttables` maps each declaration onto toolkit
// style properties (lengths in pixels, font sizes in points, colours as the
// colour text of ui/core/tav-ui-color-text.h). There is no comment syntax,
// no grouping and no descendant selector, and no error recovery: the first
// error fails the whole parse with a message; rules and properties read
// before it stay with the caller, who discards them.
//
// `CTavUICSSSelector::GetTargetStyleSheets` turns a class or element
// selector into selections on a toolkit style sheet (`CTavUIStyleSheet`).
//
// Thread-safety: none; a parser serves one parse at a time.
#pragma once

#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"
#include "ui/core/tav-ui-style-sheet-fluent.h"

// The style property of the border colour; the toolkit's name table has no
// entry for it.
inline constexpr int kTavUIBorderColorId = 43;

class CTavUICSSSelector {
 public:
  using CStr = TAV::CStringT<char>;
  using tav_relocatable = std::true_type;
  enum EnKind { enNone = 0, enMedia = 1, enElement = 2, enClass = 3, enId = 4 };

  CTavUICSSSelector() { Init(); }
  void Init() {
    m_nKind = enNone;
    m_sName.Empty();
    m_sPseudoClass.Empty();
  }
  bool IsMedia() const { return m_nKind == enMedia; }
  bool IsElement() const { return m_nKind == enElement; }
  bool IsClass() const { return m_nKind == enClass; }
  bool IsId() const { return m_nKind == enId; }
  // The kind from the name as read: a leading "." (removed) a class,
  // "@media" (any case) media, a leading "#" (removed) an id, else an
  // element.
  void CompleteType();
  // The name, then ":" and the pseudo-class when there is one.
  CStr ToString() const;

  // Makes the selection calls of this selector on `pSheet`, appending the
  // sheet to `targets` after each complete selection; the caller then
  // writes each property once per entry. Unsupported elements, a class
  // without a name and other selector kinds: a soft assertion, a message
  // in `sErr`, success with no target. False only for a pseudo-class that is not supported.
  bool GetTargetStyleSheets(CTavUIStyleSheet* pSheet, TAV::CTavList<CTavUIStyleSheet*>& targets,
                            CStr& sErr) const;
  // The state selection of "inactive", "active", "hover", "disabled" or
  // "focus" (exact case) on the current selection; null with "unsupported
  // button pseudoclass '%s'" for any other name.
  static CTavUIStyleSheet* GetPseudoclassTarget(CTavUIStyleSheet* pSheet, const CStr& sPseudo,
                                                CStr& sErr);

  int m_nKind;          // EnKind
  CStr m_sName;         // without "." or "#"
  CStr m_sPseudoClass;  // the text after ":", or empty
};

class CTavUICSSRule {
 public:
  using tav_relocatable = std::true_type;
  CTavUICSSSelector m_selector;
  CTavUIStyle m_style;          // for the selected elements
  CTavUIStyle m_childrenStyle;  // for their direct children
};

class CTavUICSSParser {
 public:
  using CStr = TAV::CStringT<char>;
  using CRuleList = TAV::CTavList<CTavUICSSRule>;

  // One value or token.
  class Term {
   public:
    using tav_relocatable = std::true_type;
    enum EnKind {
      enNone = 0, enString = 1, enColor = 2, enInt = 4, enPixels = 5, enPoints = 6,
      enPercents = 7, enEndBrace = 8, enEndParentheses = 9, enSemicolon = 10,
    };
    bool IsString() const { return m_nKind == enString; }
    bool IsColor() const { return m_nKind == enColor; }
    bool IsInt() const { return m_nKind == enInt; }
    bool IsPixels() const { return m_nKind == enPixels; }
    bool IsPoints() const { return m_nKind == enPoints; }
    bool IsEndBrace() const { return m_nKind == enEndBrace; }
    bool IsEndParentheses() const { return m_nKind == enEndParentheses; }
    bool IsSemicolon() const { return m_nKind == enSemicolon; }
    // Kind none, empty text, number 0; the colours stay.
    void Init() {
      m_nKind = enNone;
      m_sText.Empty();
      m_nNumber = 0;
    }
    void SetString(const CStr& s) {
      m_nKind = enString;
      m_sText = s;
    }
    TAV::CStringT<char16_t> GetUnicodeString() const;

    // Conversions in place; true at once when the term has the target kind.
    bool ToInt(CStr& sErr);
    bool ToUnits(CStr& sErr);     // pixels or points ("px", "pt", bare: pixels)
    bool ToPixels(CStr& sErr);    // points * 96 / 72
    bool ToPoints(CStr& sErr);    // pixels * 72 / 96
    bool ToPercents(CStr& sErr);  // "n%", clamped to 0..100
    bool ToBool(CStr& sErr);      // "true", "1", "false", "0" (exact) into the number
    bool ToColor(CStr& sErr);     // "#rgb", "#rrggbb" or a named colour

    int m_nKind = enNone;
    CStr m_sText;                      // the word(s); a function's name
    TAV::CStringT<char16_t> m_sColor;  // colour text; a gradient's start
    int m_nNumber = 0;                 // the number; a gradient: 1 top to bottom
    TAV::CStringT<char16_t> m_sEndColor;
    TAV::CStringT<char16_t> m_sMiddleColor;
    bool m_bThreeColors = false;
  };

  // Minimum and maximum argument count of a function.
  class FuncArgCountRange {
   public:
    void SetInvalid() { m_nMin = -1; }
    bool IsInvalid() const { return m_nMin == -1; }
    int m_nMin = 0;
    int m_nMax = -1;
  };
  using CTermArray = TAV::CTavArray<Term>;

  // Reads rules until the stop marker (or, without one, the end of the
  // data) or a "}" at the top level. The list is emptied first.
  bool Parse(TavStream& stream, CRuleList& rules, CStr& sErr);
  // Reads declarations until "}" or, with `bEndAtDataEnd`, the end of the
  // data. With `bSkip` declarations are checked for syntax only.
  bool ParseDeclarationBlock(TavStream& stream, bool bSkip, bool bEndAtDataEnd, CTavUIStyle& style,
                             CTavUIStyle& childrenStyle, TavTermErr& err, CStr& sErr);
  void SetStopMarker(const CStr& s) { m_sStopMarker = s; }
  void SetColorScheme(const CStr& s) { m_sColorScheme = s; }
  void ClearState() {
    m_bInMedia = false;
    m_bSkipDeclarations = false;
  }

  // Maps one declaration onto the two styles (ttables-html-css-props.cpp).
  static bool Prop2Ttables(const CStr& sName, Term& value, CTavUIStyle& style,
                           CTavUIStyle& childrenStyle, CStr& sErr);
  static bool ParsePadding(Term& value, CTavUIStyle& style, CStr& sErr);
  static bool ParseBackgroundSize(Term& value, CTavUIStyle& style, CStr& sErr);
  static bool ParseBackground(Term& value, CTavUIStyle& style, CStr& sErr);

  static bool IsWhiteSpace(unsigned char ch) { return ch == 9 || ch == 10 || ch == 13 || ch == 32; }
  static bool IsIdentifier(const CStr& s);
  // "(prefers-color-scheme: dark)" and the like: the scheme named.
  static bool ParseMediaList(TavStream& stream, CStr& sMedia, CStr& sErr);

 private:
  bool ParseRule(TavStream& stream, CRuleList& rules, bool& bComplete, TavTermErr& err, CStr& sErr);
  bool ReadSelector(TavStream& stream, CTavUICSSSelector& sel, TavTermErr& err, CStr& sErr);
  bool ParseMedia_(TavStream& stream, CRuleList& rules, TavTermErr& err, CStr& sErr);
  bool ParseDeclaration(TavStream& stream, bool bSkip, bool bEndAtDataEnd, CTavUIStyle& style,
                        CTavUIStyle& childrenStyle, bool& bEnd, TavTermErr& err, CStr& sErr);
  static bool SkipWhiteSpace(TavStream& stream, TavTermErr& err, CStr& sErr);
  static bool ExpectToken(TavStream& stream, const char* pszExpected, const CStr& sContext,
                          TavTermErr& err, CStr& sErr);
  static bool ExpectOneOfTokens(TavStream& stream, const char* const* ppszTokens, int nTokens,
                                CStr& sToken, const CStr& sContext, TavTermErr& err, CStr& sErr);
  static bool ReadToken(TavStream& stream, CStr& sToken, TavTermErr& err, CStr& sErr);
  static bool ReadPropertyValue(TavStream& stream, Term& value, TavTermErr& err, CStr& sErr);
  static bool ReadTerm(TavStream& stream, Term& term, TavTermErr& err, CStr& sErr);
  static bool ReadQuotedString(TavStream& stream, char chQuote, Term& term, TavTermErr& err,
                               CStr& sErr);
  static bool ReadFunctionArgs(TavStream& stream, const CStr& sName, CTermArray& args,
                               TavTermErr& err, CStr& sErr);
  static FuncArgCountRange GetFunctionArgCountRange(const CStr& sName);
  static bool CallFunction(const CStr& sName, CTermArray& args, Term& result, CStr& sErr);

  CStr m_sStopMarker;
  CStr m_sColorScheme;
  bool m_bInMedia = false;
  bool m_bSkipDeclarations = false;
};
