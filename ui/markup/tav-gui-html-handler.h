// tav-gui-html-handler.h: `CTavGuiHtmlParserHandler`, the classic markup
// builder that turns dialog markup straight into widgets, and its closed
// vocabulary.
//
// The vocabulary: 29 tag names, 44 attribute names and eight small sets of
// keyword values, each a symbol dictionary from name to a dense id (from 1,
// 0 for unknown) and back. Names match byte for byte: "TD", "Td" and " td"
// are unknown. Every later decision of the builder is made on ids. This is
// not the document engine's vocabulary (`tav-html-vocab.h`): the two have
// other ids and are never mixed; they share only the dictionary class.
//
// Thread-safety: every dictionary is built once, on first use, under the
// one-time initialisation of function statics, then only read; lookups
// from several threads are safe.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "portable/formats/tav-html.h"
#include "portable/streams/tav-stream.h"
#include "ui/core/tav-ui-style-sheet-fluent.h"
#include "ui/core/tav-ui-table-params.h"
#include "ui/core/tav-ui-setters.h"
#include "ui/markup/tav-html-vocab.h"
#include "ui/markup/tav-ui-html-url.h"

class CTavUIHtmlContainer;
class CTavUIHtmlContainerDetails;
class ITavUIElement;
class CTavUIEvent;
class CTavUITablePane;
class CTavUITableLayoutBuilder;
class CTavUIPicture;

// The element kinds of the classic markup builder; 7 is produced by no
// tag and creates no widget.
enum EnTavUIElementType : int32_t {
  enElement_None = 0,
  enElement_Space = 1,
  enElement_Static = 2,
  enElement_Edit = 3,
  enElement_MultilineEdit = 4,
  enElement_NumberEdit = 5,
  enElement_NumberEditWithStep = 6,
  enElement_Button = 8,
  enElement_CheckBox = 9,
  enElement_RadioButton = 10,
  enElement_Select = 11,
  enElement_Picture = 12,
  enElement_Table = 13,
  enElement_TableWnd = 14,
  enElement_ListSelector = 15,
  enElement_ListSelectorItem = 16,
  enElement_VertSplitter = 17,
  enElement_HorizSplitter = 18,
  enElement_ProgressBar = 19,
  enElement_Details = 20,
  enElement_Summary = 21,
};

// The raw pointer a counting or owning pointer holds (null allowed).
template <class T>
T* RawPtr(const CRefCountingPtr<T>& sp) {
  return sp;
}
template <class T>
T* RawPtr(const TAV::CTavAutoPtr<T>& p) {
  return p;
}

// The type of an "input" without a "type" attribute ("text").
extern const TAV::CStringT<char> g_sDefaultTavUIInputTypeA;

// The attribute list of one start tag: each name followed by its value, in
// markup order (names at even positions).
using TavHtmlAttrList = TAV::CTavArray<TAV::CStringT<char>>;

// A markup event binding: the value of an "on..." attribute and the event
// code (`ITavUIElement::EnEventCodes`) it listens to.
class CTavUIHtmlEvent {
 public:
  using tav_relocatable = std::true_type;
  CTavUIHtmlEvent() = default;
  CTavUIHtmlEvent(const TAV::CStringT<char>& sEventId, int nEventCode)
      : m_sEventId(sEventId), m_nEventCode(nEventCode) {}
  TAV::CStringT<char> m_sEventId;
  int m_nEventCode = 0;
};

class CTavGuiHtmlParserHandler {
 public:
  enum EnTag : int32_t {
    tagNone = 0,
    tagHtml = 1,
    tagHead,
    tagTitle,
    tagStyle,
    tagBody,
    tagTable,
    tagTr,
    tagTd,
    tagInput,
    tagButton,
    tagFieldset,
    tagLegend,
    tagSelect,
    tagOption,
    tagPicture,
    tagSource,
    tagImg,
    tagTextarea,
    tagA,
    tagVSplitter,
    tagHSplitter,
    tagProgress,
    tagConst,
    tagDialogMark,
    tagDetails,
    tagSummary,
    tagListView,
    tagListViewHeader,
    tagListViewCell,
    tagLast = tagListViewCell,
  };

  enum EnAttr : int32_t {
    attrNone = 0,
    attrType = 1,
    attrSize,
    attrStyle,
    attrName,
    attrId,
    attrValue,
    attrClass,
    attrMin,
    attrMax,
    attrStep,
    attrCellPadding,
    attrCellWidth,
    attrCellHeight,
    attrColSpan,
    attrAlign,
    attrVAlign,
    attrGaps,
    attrRowGap,
    attrColumnGap,
    attrSrc,
    attrSrcSet,
    attrMedia,
    attrWidth,
    attrHeight,
    attrTavUIItem,
    attrTooltipText,
    attrAriaLabel,
    attrReadOnly,
    attrPlaceholder,
    attrHref,
    attrFocusable,
    attrOnClick,
    attrOnContextMenu,
    attrOnChange,
    attrOnFocus,
    attrOnBlur,
    attrOnMouseEvent,
    attrOnKeyboardEvent,
    attrDefault,
    attrClosesWindow,
    attrResultCode,
    attrPlatform,
    attrIconType,
    attrIconPos,
    attrLast = attrIconPos,
  };

  // Keyword values of "cellwidth" and "cellheight".
  enum EnAttrValue : int32_t { attrValueNone = 0, attrValueFlexy = 1, attrValueLast = 1 };

  // The tag dictionary (`TagName` reads it for messages).
  class TagSymbolDict : public SimpleDOM::CDomSymbolDict {
   public:
    static const TagSymbolDict& Instance();

   private:
    TagSymbolDict();
  };
  class AttrValueSymbolDict : public SimpleDOM::CDomSymbolDict {
   public:
    static const AttrValueSymbolDict& Instance();

   private:
    AttrValueSymbolDict();
  };

  // Name to id: 0 (none) for any name outside the vocabulary, "" included.
  static EnTag TagByString(const TAV::CStringT<char>& sName);
  static EnAttr AttrByString(const TAV::CStringT<char>& sName);
  static EnAttrValue AttrValueByString(const TAV::CStringT<char>& sValue);
  static TAV::CStringT<char> AttrValueName(EnAttrValue eValue);
  // "windows" 1, "mac" 2.
  static int PlatformValueByString(const TAV::CStringT<char>& sValue);
  // "text" 1, "number" 2, "checkbox" 3, "radio" 4, "password" 5.
  static int InputTypeByString(const TAV::CStringT<char>& sValue);
  // "listselector" 1, "listselectoritem" 2, "tablewnd" 3.
  static int SpecialTableTypeByString(const TAV::CStringT<char>& sValue);
  // "left" 1, "right" 2.
  static int DisclosureIconPosByString(const TAV::CStringT<char>& sValue);
  // "triangle" 1, "arrow" 2.
  static int DisclosureIconTypeByString(const TAV::CStringT<char>& sValue);
  // "IDOK" 1 to "IDNO" 7: the result codes themselves.
  static int ResultCodeByString(const TAV::CStringT<char>& sValue);

  // "center", "left", "right" (resp. "middle", "top", "bottom"): true and
  // the alignment set; false with the alignment untouched otherwise.
  static bool HorizAlignByString(const TAV::CStringT<char>& sValue, EnTavUIHorizAlignment& eAlign);
  static bool VerticalAlignByString(const TAV::CStringT<char>& sValue,
                                    EnTavUIVertAlignment& eAlign);

  // The element kind of a "table" tag: its "tavuiitem" word, else a list
  // selector item when the enclosing table frame (eFrameKind) is a list
  // selector, else a plain table.
  static EnTavUIElementType GetTavUITableType(const TavHtmlAttrList& aAttrs,
                                              EnTavUIElementType eFrameKind);
  // The element kind of an "input" tag (the default type without "type");
  // 0 for an unknown type.
  static EnTavUIElementType GetTavUIInputType(const TavHtmlAttrList& aAttrs);

  // The value after the first name of the list whose id is eAttr, or null;
  // a repeated attribute keeps its first value. A name without a value
  // fails the soft assertion "i + 1 < aAttrs.GetCount()" and is not found.
  static const TAV::CStringT<char>* FindAttr(const TavHtmlAttrList& aAttrs, EnAttr eAttr);
  // The tag's name ("" for an unknown id), in angle brackets when asked.
  static TAV::CStringT<char> TagName(EnTag eTag, bool bBrackets);

  // Reads a media text: "prefers-color-scheme:" (exact) followed anywhere
  // by "dark" (dark wins) or "light". On failure: false, the scheme
  // untouched, `err` = `TavTErr_Failure` and `sErr` "Unsupported media
  // feature <text>" or "Unsupported preferred color scheme <text>".
  // The full path of a resource file named in markup: a plain file name in
  // the program's resources folder (platform/zm-sys-text.h). Empty when the
  // file is missing or not a regular file, or when the name is empty or
  // holds "/" (markup never reaches outside the folder).
  static TAV::CStringT<char> GetResourceFullPath(const TAV::CStringT<char>& sName);

  static bool ParsePreferredColorScheme(const TAV::CStringT<char>& sMedia,
                                        CTavUIHtmlMedia::EnPreferredColorScheme& eScheme,
                                        TavTermErr& err, TAV::CStringT<char>& sErr);

  // --- Numbers and words of attribute and style values
  // A non-negative decimal number that ends at the end of the text, a
  // blank or a line feed (an empty text reads as 0); a sign, any other
  // character or more than 32 bits fail. Stored as int.
  static bool ParseInt(const TAV::CStringT<char>& sText, int32_t& nOut);
  // "true" or "false" in any letter case.
  static bool ParseBool(const TAV::CStringT<char>& sText, bool& bOut);
  // A trailing "px" in any letter case removed, blanks trimmed, then
  // `ParseInt`.
  static bool ParsePixels(const TAV::CStringT<char>& sText, int32_t& nOut);

  // --- Style declarations (tav-gui-html-style-values.cpp)
  // A declaration whose value names a markup constant ("const://?name=")
  // in place of the value itself; resolved once the whole markup is read.
  struct CssConstantDep {
    using tav_relocatable = std::true_type;  // numbers and relocatable strings
    uint32_t m_nPropId = 0;             // the style property dictionary's id; 0 when empty
    TAV::CStringT<char> m_sConstName;   // the constant's name
    uint32_t m_nSelectorKind = 0;       // 0 class or universal, 1 element, 2 id
    TAV::CStringT<char> m_sClassName;   // a class selector's name, "__ALL__" for "*"
    TAV::CStringT<char> m_sPseudoClass;  // the selector's pseudo-class, empty without
    void Empty() {
      m_nPropId = m_nSelectorKind = 0;
      m_sConstName.Empty();
      m_sClassName.Empty();
      m_sPseudoClass.Empty();
    }
    bool IsEmpty() const { return m_nPropId == 0; }
  };

  // Keyword dictionaries of style values (name to id, 0 unknown; exact
  // letter case). `SysColorByString` answers the system colour number:
  // "Highlight" 13, "HighlightText" 14.
  static uint32_t StylePropByString(const TAV::CStringT<char>& sName);
  static uint32_t StylePropValueByString(const TAV::CStringT<char>& sValue);
  static uint32_t NamedAbsoluteFontSizeByString(const TAV::CStringT<char>& sValue);
  static uint32_t FontStyleByString(const TAV::CStringT<char>& sValue);
  static uint32_t FontWeightByString(const TAV::CStringT<char>& sValue);
  static uint32_t SysColorByString(const TAV::CStringT<char>& sValue);

  // Reads one declaration ("name: value") into the style. `range` is where
  // the declaration stands in the markup. On failure: false, the error
  // text set (`SetErrorString`) and `errRange` the name's range (unknown
  // property) or the value's. `dep` is emptied, then filled when a
  // "background-image" names a constant (its property id and name only).
  bool ParseStyleProp(const TAV::CStringT<char>& sDecl, CTavUIStyle& style,
                      const TavHtmlTextRange& range, CssConstantDep& dep,
                      TavHtmlTextRange& errRange);

  // rgb(r, g, b) (low eight bits of each) or "#rgb" / "#rrggbb", as the
  // colour text "#FFBBGGRR". No names, no alpha.
  static bool ParseColor(const TAV::CStringT<char>& sText, TAV::CStringT<char16_t>& sColor);
  // "initial" (the flag set, nothing read) or a colour.
  static bool ParseBorderColor(const TAV::CStringT<char>& sText, bool& bInitial,
                               TAV::CStringT<char16_t>& sColor);
  // "flexy", "<n>%" or "<n>" (a signed number, no "px"); a number that does
  // not read writes an assertion trace.
  static bool ParseLength(const TAV::CStringT<char>& sText, CTavUILength& length);
  // One to four pixel values separated by single spaces, as CSS orders
  // them; a side whose value is negative as a signed number is not set.
  static bool ParsePadding(const TAV::CStringT<char>& sText, int32_t& nLeft, int32_t& nTop,
                           int32_t& nRight, int32_t& nBottom);
  static bool ParsePercents(const TAV::CStringT<char>& sText, int32_t& nOut);
  // "auto" (-1), "contain" (-2), "cover" (-3), or "<width> <height>" each
  // pixels or "auto"; on failure the reason.
  static bool ParseBackgroundSize(const TAV::CStringT<char>& sText, int32_t& nWidth,
                                  int32_t& nHeight, TAV::CStringT<char>& sReason);
  // Layers of linear gradients separated by commas outside parentheses;
  // each layer is written as soon as it is read.
  bool ParseBackgroundPropArray(const TAV::CStringT<char>& sText, CTavUIStyle& style);
  bool ParseBackgroundProp(const TAV::CStringT<char>& sText, CTavUIStyle& style);
  // linear-gradient([to bottom|to right,] colour, colour...): at least two
  // colours; "to right" clears the vertical flag.
  bool ParseLinearGradient(const TAV::CStringT<char>& sText, bool& bVertical,
                           TAV::CTavArray<TAV::CStringT<char16_t>>& aColors);
  // name(arg, arg...) with nested parentheses kept inside an argument.
  static void ParseFunc(const TAV::CStringT<char>& sText, TAV::CStringT<char>& sName,
                        TAV::CTavArray<TAV::CStringT<char>>& aArgs);

  // --- Style sheets (tav-gui-html-css.cpp)
  // Work left until the whole markup is read; run with the widget registry.
  class ParsingCompletionHandler {
   public:
    virtual ~ParsingCompletionHandler() = default;
    virtual bool ParsingComplete(CTavGuiHtmlParserHandler& handler,
                                 CTavUIHtmlContainer& container) = 0;
  };
  using CssConstantDepList = TAV::CTavList<CssConstantDep>;

  // Reads every statement of a style text (rules, "@media" blocks for the
  // colour scheme shown now); the first failure ends it with false, what
  // earlier statements wrote stays. An unfinished last statement is
  // dropped without an error.
  bool ParseCssText(const TAV::CStringT<char>& sText, CTavUIStyleSheet& sheet,
                    const TavHtmlTextRange& range, CssConstantDepList& deps,
                    TavHtmlTextRange& errRange);
  bool ParseCssRule(const TAV::CStringT<char>& sText, CTavUIStyleSheet& sheet,
                    const TavHtmlTextRange& range, CssConstantDepList& deps,
                    TavHtmlTextRange& errRange);
  bool ParseCssAtRule(const TAV::CStringT<char>& sText, CTavUIStyleSheet& sheet,
                      const TavHtmlTextRange& range, CssConstantDepList& deps,
                      TavHtmlTextRange& errRange);
  // One selector's copy of a rule; `sBlock` holds its braces.
  bool ParseCssSelector(const TAV::CStringT<char>& sSelector, const TAV::CStringT<char>& sBlock,
                        CTavUIStyleSheet& sheet, const TavHtmlTextRange& selectorRange,
                        const TavHtmlTextRange& blockRange, CssConstantDepList& deps,
                        TavHtmlTextRange& errRange);
  static bool IsClassSelector(const TAV::CStringT<char>& sSelector);
  static bool IsAllSelector(const TAV::CStringT<char>& sSelector);
  static bool IsElementSelector(const TAV::CStringT<char>& sSelector);
  static bool IsIdSelector(const TAV::CStringT<char>& sSelector);
  // Cuts the first "/* ... */" of the text (an unclosed one stays).
  static void RemoveComments(TAV::CStringT<char>& sText);
  // The next declaration of a block from the cursor (start: the next
  // position, length: the end); entities' ";" and url(...) keep theirs.
  static bool CssGetNextDeclaration(const TAV::CStringT<char>& sBlock, TAV::CStringT<char>& sDecl,
                                    TavHtmlTextRange& cursor);
  // A declaration block into a style; the references to constants are
  // appended to `deps`. The short form serves "style" attributes.
  bool ParseStyleProps(const TAV::CStringT<char>& sText, CTavUIStyle& style,
                       const TavHtmlTextRange& range, CssConstantDepList& deps,
                       TavHtmlTextRange& errRange);
  bool ParseStyleProps(const TAV::CStringT<char>& sText, CTavUIStyle& style,
                       CssConstantDepList& deps);
  // Copies a style into the sheet's current rule, a class's rule (in a
  // state for a pseudo-class) or an element kind's rule.
  static void ApplyStylePropsToStylesheet(const CTavUIStyle& style, CTavUIStyleSheet& sheet);
  static void ApplyStylePropsToStylesheet(const CTavUIStyle& style, const TAV::CStringT<char>& sClass,
                                          const TAV::CStringT<char>& sPseudoClass,
                                          CTavUIStyleSheet& sheet);
  static void ApplyStylePropsToStylesheet(const CTavUIStyle& style, EnTag eTag,
                                          const TAV::CStringT<char>& sPseudoClass,
                                          CTavUIStyleSheet& sheet);
  // The sheet switched to the state ("inactive", "active", "hover",
  // "disabled", "focus"); null for any other text.
  static CTavUIStyleSheet* GetStyleSheetForPseudoClass(const TAV::CStringT<char>& sPseudoClass,
                                                       CTavUIStyleSheet& sheet);
  static void ApplyButtonPseudoClassToStylesheet(const TAV::CStringT<char>& sPseudoClass,
                                                 const CTavUIStyle& style, CTavUIStyleSheet& sheet);
  // Hands a non-empty list to a loader run before the pane is finalised.
  void DeferCSSLoadingFromConst(TAV::CTavAutoPtr<CssConstantDepList>& pList);
  // The default rules every markup dialog starts with.
  void InitStyleSheet(CTavUIStyleSheet& sheet);
  // Runs the deferred work registered to run before the pane is
  // finalised (results ignored).
  void NotifyOnBeforeFinalize(CTavUIHtmlContainer& container);
  CTavUIStyleSheet* GetStyleSheet() const { return m_pStyleSheet; }

  CTavUIStyleSheet* m_pStyleSheet = nullptr;  // not owned; may be null
  // Properties of the style blocks' id rules, by element id.
  TAV::CTavMap<TAV::CStringT<char>, CTavUIStyle> m_mapIdStyles;
  TAV::CAutoPtrArray<ParsingCompletionHandler> m_aBeforeFinalizeHandlers;

  // --- Checks of each tag before it is built (tav-gui-html-checks.cpp)
  // The (tag, attribute) pairs permitted besides "platform".
  class AllowedAttrs {
   public:
    static const AllowedAttrs& Instance();
    bool IsAttrAllowedForTag(EnTag eTag, EnAttr eAttr) const;

   private:
    AllowedAttrs();
    AllowedAttrs& ForTag(EnTag eTag);
    AllowedAttrs& Allow(EnAttr eAttr);
    EnTag m_eTag = tagNone;
    TAV::CTavMap<uint32_t, bool> m_pairs;  // tag << 8 | attribute
  };
  // The (parent, child) pairs permitted besides "const" anywhere and
  // anything under "dialogmark".
  class AllowedParents {
   public:
    static const AllowedParents& Instance();
    bool IsChildAllowedForParent(EnTag eParent, EnTag eChild) const;

   private:
    AllowedParents();
    AllowedParents& ForTag(EnTag eParent);
    AllowedParents& Allow(EnTag eChild);
    EnTag m_eParent = tagNone;
    TAV::CTavMap<uint32_t, bool> m_pairs;  // parent << 8 | child
  };

  // Each true when the rule holds; else false with the message stored
  // (`SetErrorString`). The first failing rule of a tag is the one
  // reported.
  bool HtmlCheckTagSupported(EnTag eTag, const TAV::CStringT<char>& sName);
  bool HtmlCheckAttrsSupportedForTag(EnTag eTag, const TavHtmlAttrList& aAttrs);
  bool HtmlCheckAttrValuesCorrectForTag(EnTag eTag, const TavHtmlAttrList& aAttrs);
  bool HtmlCheckTableAttrsCorrect(const TavHtmlAttrList& aAttrs);
  bool HtmlCheckTdAttrsCorrect(const TavHtmlAttrList& aAttrs);
  bool HtmlCheckInputAttrsCorrect(const TavHtmlAttrList& aAttrs);
  bool HtmlCheckImgAttrsCorrect(const TavHtmlAttrList& aAttrs);
  // Against the innermost open tag (only "html" as the root).
  bool HtmlCheckTagHasCorrectParent(EnTag eTag);
  // An "id" the widget registry already holds is refused.
  bool HtmlCheckUniquenessOfElementID(EnTag eTag, const TavHtmlAttrList& aAttrs);
  // At an end tag: the innermost open tag, when structural ("html",
  // "head", "title", "style", "body", "td", "tr", "table"), must be the
  // one closing.
  bool HtmlCheckForOpenTag(EnTag eClosing);
  // Whether a started tag is built: not inside a skipped element, and not
  // for "platform" "windows" (which skips it and all inside it).
  bool TagShouldBeProcessed(const TavHtmlAttrList& aAttrs);
  // Skips the innermost open tag and everything inside it until it closes.
  void StopProcessinStartingWithLastOpenTag() {
    m_nStopIndex = static_cast<int32_t>(m_aOpenTags.GetCount()) - 1;
  }
  bool IsProcessingStopped() const { return m_nStopIndex >= 0; }

  CTavUIHtmlContainer* m_pHtmlContainer = nullptr;  // the widget registry; not owned
  TAV::CTavArray<EnTag> m_aOpenTags;                // open tags, innermost last
  int32_t m_nStopIndex = -1;  // position in m_aOpenTags from which tags are skipped

  // --- The error text
  // "HTML read error: <text><in CSS> on line <n>.": " (in CSS)" while a
  // style block is read (text mode 1); the line of the stream being read
  // (1 without one).
  void SetErrorString(const TAV::CStringT<char>& sText);
  const TAV::CStringT<char>& GetErrorString() const { return m_sError; }

  TavStream* m_pStream = nullptr;  // the markup being read; not owned
  int32_t m_eTextMode = 0;         // 1 inside a style block
  TAV::CStringT<char> m_sError;    // the last error, formatted

  // --- The pipeline (tav-gui-html-builder.cpp)
  // One open cell or table: the type, attributes and text of the one
  // widget the cell will hold.
  struct CFrame {
    EnTavUIElementType m_element = enElement_None;
    CRefCountingPtr<ITavUIElement> m_pElement;
    CTavUIHtmlContainerDetails* m_pDetailsElement = nullptr;  // held by the container
    TAV::CStringT<char> m_sCharData, m_sId, m_sTooltip, m_sAriaLabel, m_sPlaceholder,
        m_sRadioGroup, m_sHref, m_sDarkSourceConst, m_sBackgroundImageConst;
    TAV::CStringT<char16_t> m_sLegend;
    CTavUIStyle m_style;
    std::vector<TAV::CStringT<char>> m_aClasses;
    std::vector<CTavUIHtmlEvent> m_aEvents;
    CTavUIHtmlUrl m_src;
    int32_t m_nSize = -1, m_nMin = INT32_MIN, m_nMax = INT32_MAX, m_nValue = 0,
            m_nResultCode = 0, m_nColSpan = -1, m_nCellPadding = -1, m_nGaps = -1,
            m_nRowGap = -1, m_nColumnGap = -1, m_nCellWidth = -1, m_nCellHeight = -1;
    bool m_bPassword = false, m_bDefault = false, m_bClosesWindow = false,
         m_bGroupBorder = false, m_bHasHorizAlign = false, m_bHasVertAlign = false;
    EnTavUIHorizAlignment m_eHorizAlign = enTavUIHorizCenter;
    EnTavUIVertAlignment m_eVertAlign = enTavUIVertCenter;
    bool IsTableLike() const {
      return (m_element >= enElement_Table && m_element <= enElement_ListSelectorItem) ||
             m_element == enElement_Details;
    }
  };

  CTavGuiHtmlParserHandler();
  // The builder over a stream, filling the pane and registering in the
  // container; the const-block texts in markup order.
  CTavGuiHtmlParserHandler(TavStream* pStream, CTavUITablePane* pPane,
                           CTavUIStyleSheet* pStyleSheet, CTavUIHtmlContainer* pContainer,
                           const TAV::CTavArray<TAV::CStringT<char>>* pConstants);
  ~CTavGuiHtmlParserHandler();
  CTavGuiHtmlParserHandler(const CTavGuiHtmlParserHandler&) = delete;
  CTavGuiHtmlParserHandler& operator=(const CTavGuiHtmlParserHandler&) = delete;

  // Takes the "const" blocks' texts out of the markup (blanked in place,
  // line breaks and the tags kept); false with the message on a second
  // opening or a stray closing tag.
  static bool PreprocessForConstants(TAV::CStringT<char>& sMarkup,
                                     TAV::CTavArray<TAV::CStringT<char>>& aConstants,
                                     TAV::CStringT<char>& sMessage);
  bool OnTagStart(const TAV::CStringT<char>& sName, const TavHtmlAttrList& aAttrs,
                  TavTermErr& err, TAV::CStringT<char>& sErr, const TavHtmlTextRange& range);
  bool OnTagEnd(const TAV::CStringT<char>& sName, TavTermErr& err, TAV::CStringT<char>& sErr,
                const TavHtmlTextRange& range, TavHtmlTextRange& errRange);
  void OnCharData(const TAV::CStringT<char>& sText);
  // True when no content was generated.
  bool Finalize();
  bool NotifyParsingIsComplete(TavTermErr& err, TAV::CStringT<char>& sErr);

  bool TagProcessingStoppedForParent() const {
    return m_nStopIndex != -1 && m_nStopIndex < static_cast<int32_t>(m_aOpenTags.GetCount());
  }
  void ResumeTagProcesing() { m_nStopIndex = -1; }
  void StartTagManually(EnTag eTag);
  void EndTagManually(EnTag eTag);
  // The top frame's widget, made first for the lazily created kinds.
  ITavUIElement* GetTopElement();

  // --- Element creation (tav-gui-html-elements.cpp)
  EnTavUIElementType GetTavUIElementType(EnTag eTag, const TavHtmlAttrList& aAttrs,
                                         const CFrame* pTableFrame) const;
  bool StoreTagAttrs(EnTag eTag, const TavHtmlAttrList& aAttrs, CFrame& frame);
  bool StoreGenericAttrs(const TavHtmlAttrList& aAttrs, CFrame& frame);
  void StoreElementAttrs(const TavHtmlAttrList& aAttrs, CFrame& frame);
  void StoreSpecificTagAttrs(EnTag eTag, const TavHtmlAttrList& aAttrs, CFrame& frame);
  bool StoreEventAttrs(const TavHtmlAttrList& aAttrs, CFrame& frame);
  bool StoreEventAttr(EnAttr eAttr, int nCode, const TavHtmlAttrList& aAttrs, CFrame& frame);
  static bool StoreStrAttr(const TavHtmlAttrList& aAttrs, EnAttr eAttr, TAV::CStringT<char>& s);
  static bool StoreIntAttr(const TavHtmlAttrList& aAttrs, EnAttr eAttr, int32_t& n);
  // At most ten names split at single blanks, up to the first empty one.
  static void ParseClassAttr(const TAV::CStringT<char>& sValue,
                             std::vector<TAV::CStringT<char>>& aClasses);
  void CreateTavUIElement(CFrame& frame);
  static int GetMaxCharWidth(const CFrame& frame);
  // Text ids ("IDS_" + key) replaced by the localised strings; "%%" to "%".
  static void LocalizeText(TAV::CStringT<char16_t>& sText);
  static TAV::CStringT<char16_t> Localized(const TAV::CStringT<char>& sText);
  // The apply steps of a committed cell.
  void ApplyPropsForElementWithId(const TAV::CStringT<char>& sId, ITavUIElement* pElement);
  void ApplyClasses(const std::vector<TAV::CStringT<char>>& aClasses, ITavUIElement* pTable,
                    EnTavUIElementType eType, ITavUIElement* pElement);
  static void ApplyStylePropsToElement(const CTavUIStyle& style, ITavUIElement* pElement);
  static void ApplyStylePropsToBuilder(const CTavUIStyle& style, CTavUITableLayoutBuilder* pB);
  void ApplyElementProps();
  void ApplyStyleProps();
  void ApplyAlignment();
  void ApplyEventHandler(ITavUIElement* pElement, EnTavUIElementType eType,
                         const std::vector<CTavUIHtmlEvent>& aEvents);
  bool HandleSourceTag(const TavHtmlAttrList& aAttrs, TavTermErr& err, TAV::CStringT<char>& sErr);
  void HandleATag(const TavHtmlAttrList& aAttrs);
  void HandleDialogMarkTag(const TavHtmlAttrList& aAttrs);
  void DeferImageLoadingFromConst(const TAV::CStringT<char>& sName, CTavUIPicture* pPicture,
                                  int32_t nWidth, int32_t nHeight);
  void DeferBackgroundImageLoadingFromConst(const TAV::CStringT<char>& sName,
                                            ITavUIElement* pElement);

  // The frames (root first) and their lookups.
  CFrame& Top() { return *m_aStack.back(); }
  CFrame* CurrentTableFrame();
  CFrame* ParentTableFrame();
  CFrame* TargetTableFrame();
  // The layout builder of a table-like frame (the details element's outer
  // pane for a details frame when bOuter).
  CTavUITableLayoutBuilder* BuilderOf(CFrame& frame, bool bOuter = false);
  void AddTableElement(CFrame& target, EnTavUIElementType eType, ITavUIElement* pElement);
  bool CommitTopFrame();

  CTavUITablePane* m_pPane = nullptr;  // the root pane; not owned
  const TAV::CTavArray<TAV::CStringT<char>>* m_pConstants = nullptr;
  size_t m_nNextConstant = 0;
  std::vector<std::unique_ptr<CFrame>> m_aStack;
  TAV::CStringT<char> m_sCss;
  TavHtmlTextRange m_cssRange;
  bool m_bContentGenerated = false;
  int32_t m_nSplitterThickness = 1;
  TAV::CAutoPtrArray<ParsingCompletionHandler> m_aCompletionHandlers;
};

// Builds the widgets of a markup text into the pane: style blocks go to the
// sheet (collected, not read, without one), ids, constants, title and event
// ids to the container. On failure: false, `err` and `sErr` set, the widgets
// made so far kept, and `pErrRange` (when given) the failing tag's range.
bool TavGuiHtmlParser(const TAV::CStringT<char>& sMarkup, CTavUITablePane* pPane,
                      CTavUIStyleSheet* pStyleSheet, CTavUIHtmlContainer& container,
                      TavTermErr& err, TAV::CStringT<char>& sErr,
                      TavHtmlTextRange* pErrRange = nullptr);
// Key tests of markup event handlers (the key code only, any event kind).
bool TavGuiIsReturnKeyDown(const CTavUIEvent& event);
bool TavGuiIsEscapeKeyDown(const CTavUIEvent& event);
