// tav-gui-html-css.cpp: the classic markup builder's style sheets: the
// statements of a "style" element (rules and colour-scheme "@media"
// blocks), selectors of four forms (class, "*", element, id), declaration
// blocks, where each rule is written (the sheet, the table of id styles,
// references to markup constants resolved later) and the default rules.
//
// Not CSS in general: no combinators or compound selectors, one
// pseudo-class, and only the first comment of a statement is cut.
#include "portable/core/tav-string-util.h"
#include "ui/markup/tav-gui-html-blanks.h"
#include "ui/markup/tav-gui-html-handler.h"
#include "ui/markup/tav-ui-html-container.h"

namespace {

using CStr = TAV::CStringT<char>;
using WStr = TAV::CStringT<char16_t>;
using Handler = CTavGuiHtmlParserHandler;

bool IsBlank(char c) { return TavGuiHtmlIsBlank(c); }

CStr Trimmed(const CStr& s, int* pLead = nullptr) { return TavGuiHtmlTrimBlanks(s, pLead); }

// One statement of a style text: a rule or an at-rule, from its first
// character through the brace that closes it.
struct CssStatement {
  int32_t m_nKind = 0;  // 0 rule, 1 at-rule
  int32_t m_nStart = INT32_MAX;
  int32_t m_nLength = -1;
};

class CssStatementReader {
 public:
  explicit CssStatementReader(const CStr& sText) : m_sText(sText) {}

  // False when no finished statement follows. Every call moves on: a
  // statement whose braces never balance (a stray "}" or "{", or none at
  // all) ends the text.
  bool ReadNextStatement(CssStatement& st) {
    const int n = m_sText.GetLength();
    while (m_nPos < n && IsBlank(m_sText[m_nPos])) m_nPos++;
    if (m_nPos >= n) return false;
    st.m_nStart = m_nPos;
    st.m_nKind = m_sText[m_nPos] == '@' ? 1 : 0;
    int nDepth = 0;
    for (int i = m_nPos + 1; i < n; i++) {
      if (m_sText[i] == '{') {
        nDepth++;
      } else if (m_sText[i] == '}') {
        if (--nDepth == 0) {
          st.m_nLength = i + 1 - st.m_nStart;
          m_nPos = i + 1;
          return true;
        }
      }
    }
    m_nPos = n;  // unfinished: dropped
    return false;
  }

 private:
  const CStr& m_sText;
  int m_nPos = 0;
};

// The style's properties, in the set's order, into the sheet's current
// rule with `Prop`.
void PropAll(const CTavUIStyle& style, CTavUIStyleSheet& sheet) {
  for (__POSITION* pos = style.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = style.GetNext(pos);
    sheet.Prop(pPair->m_key, pPair->m_value);
  }
}

bool IsKnownPseudoClass(const CStr& s) {
  return s == "inactive" || s == "active" || s == "hover" || s == "disabled" || s == "focus";
}

// Resolves the constant references of one "style" element once the whole
// markup is read.
class DeferredCSSLoaderFromConst : public Handler::ParsingCompletionHandler {
 public:
  explicit DeferredCSSLoaderFromConst(TAV::CTavAutoPtr<Handler::CssConstantDepList>& pList) {
    m_pList.Attach(pList.Detach());
  }
  bool ParsingComplete(Handler& handler, CTavUIHtmlContainer& container) override {
    CTavUIStyleSheet* pSheet = handler.GetStyleSheet();
    if (static_cast<Handler::CssConstantDepList*>(m_pList) == nullptr || pSheet == nullptr) {
      TAV_ASSERT_EX(false, 0, "m_pList && pStyleSheet", 0);
      return false;
    }
    while (!m_pList->IsEmpty()) {
      const Handler::CssConstantDep dep = m_pList->RemoveHead();
      if (dep.m_nPropId == 0) {
        TAV_ASSERT_EX(false, 0, "dep.m_nPropId != 0", 0);
        continue;
      }
      CStr sContent;
      if (!container.GetConstantByName(dep.m_sConstName, sContent)) continue;
      if (dep.m_nSelectorKind != 0) {
        TAV_ASSERT_EX(false, 0, "dep.m_nSelectorKind == 0", 0);
        continue;
      }
      pSheet->Class(dep.m_sClassName)->BackgroundImageData(CTavUIVariant(GfUtf8ToUnicode(sContent)));
    }
    return true;
  }

 private:
  TAV::CTavAutoPtr<Handler::CssConstantDepList> m_pList;
};

}  // namespace

// --- Statements

bool Handler::ParseCssText(const CStr& sText, CTavUIStyleSheet& sheet, const TavHtmlTextRange& range,
                           CssConstantDepList& deps, TavHtmlTextRange& errRange) {
  CssStatementReader reader(sText);
  CssStatement st;
  while (reader.ReadNextStatement(st)) {
    int nLead = 0;
    CStr sStatement = sText.Mid(st.m_nStart, st.m_nLength);
    CStr sBody = sStatement;
    while (nLead < sBody.GetLength() && IsBlank(sBody[nLead])) nLead++;
    sBody = sBody.Mid(nLead);
    const TavHtmlTextRange stRange{range.m_nStart + st.m_nStart + nLead, st.m_nLength - nLead};
    RemoveComments(sBody);
    const bool bOk = st.m_nKind == 1 ? ParseCssAtRule(sBody, sheet, stRange, deps, errRange)
                                     : ParseCssRule(sBody, sheet, stRange, deps, errRange);
    if (!bOk) return false;
  }
  return true;
}

void Handler::RemoveComments(CStr& sText) {
  const int nOpen = sText.Find("/*");
  if (nOpen < 0) return;
  const int nClose = sText.Find("*/", nOpen + 2);
  if (nClose < 0) return;
  sText = sText.Left(nOpen) + sText.Mid(nClose + 2);
}

bool Handler::ParseCssRule(const CStr& sText, CTavUIStyleSheet& sheet, const TavHtmlTextRange& range,
                           CssConstantDepList& deps, TavHtmlTextRange& errRange) {
  const int nBrace = sText.Find('{');
  if (nBrace < 0) return true;
  const CStr sList = sText.Left(nBrace);
  const CStr sBlock = sText.Mid(nBrace);
  const TavHtmlTextRange listRange{range.m_nStart, nBrace};
  const TavHtmlTextRange blockRange{range.m_nStart + nBrace, sBlock.GetLength()};
  int nStart = 0;
  for (int i = 0; i <= sList.GetLength(); i++) {
    if (i < sList.GetLength() && sList[i] != ',') continue;
    const CStr sSelector = Trimmed(sList.Mid(nStart, i - nStart));
    nStart = i + 1;
    const TavHtmlTextRange selectorRange{listRange.m_nStart, sSelector.GetLength()};
    if (!ParseCssSelector(sSelector, sBlock, sheet, selectorRange, blockRange, deps, errRange)) {
      return false;
    }
  }
  return true;
}

bool Handler::ParseCssAtRule(const CStr& sText, CTavUIStyleSheet& sheet,
                             const TavHtmlTextRange& range, CssConstantDepList& deps,
                             TavHtmlTextRange& errRange) {
  const int nBrace = sText.Find('{');
  if (nBrace < 0) return true;
  const CStr sHead = sText.Left(nBrace);
  if (sHead.Find("@media") < 0) {
    CStr s("Unsupported CSS at-rule ");
    s.Append(sHead);
    SetErrorString(s);
    errRange = TavHtmlTextRange{range.m_nStart, nBrace};
    return false;
  }
  CTavUIHtmlMedia::EnPreferredColorScheme eScheme = CTavUIHtmlMedia::enLight;
  TavTermErr err;
  CStr sErr;
  if (!ParsePreferredColorScheme(sHead, eScheme, err, sErr)) {
    SetErrorString(sErr);
    return false;
  }
  if (eScheme != CTavUIHtmlMedia::GetPreferredColorScheme()) return true;
  const CStr sBlock = sText.Mid(nBrace);
  if (sBlock.GetLength() < 2) return true;
  const TavHtmlTextRange inner{range.m_nStart + nBrace + 1, sBlock.GetLength() - 2};
  return ParseCssText(sBlock.Mid(1, sBlock.GetLength() - 2), sheet, inner, deps, errRange);
}

// --- Selectors

bool Handler::IsClassSelector(const CStr& s) { return !s.IsEmpty() && s[0] == '.'; }
bool Handler::IsAllSelector(const CStr& s) { return s == "*"; }
bool Handler::IsElementSelector(const CStr& s) { return TagByString(s) != tagNone; }
bool Handler::IsIdSelector(const CStr& s) { return !s.IsEmpty() && s[0] == '#'; }

bool Handler::ParseCssSelector(const CStr& sSelectorText, const CStr& sBlock, CTavUIStyleSheet& sheet,
                               const TavHtmlTextRange& selectorRange,
                               const TavHtmlTextRange& blockRange, CssConstantDepList& deps,
                               TavHtmlTextRange& errRange) {
  CStr sSelector = Trimmed(sSelectorText);
  CStr sPseudo;
  const int nColon = sSelector.Find(':');
  if (nColon >= 0) {
    sPseudo = Trimmed(sSelector.Mid(nColon + 1));
    sSelector = Trimmed(sSelector.Left(nColon));
  }
  auto refuse = [&](const CStr& sText) {
    SetErrorString(sText);
    errRange = selectorRange;
    return false;
  };
  uint32_t nKind = 0;
  CStr sClass;
  EnTag eTag = tagNone;
  if (IsClassSelector(sSelector)) {
    sClass = sSelector.Mid(1);
    // The sheet has no rule for a class without a name (and stops the
    // program on a state of one): refused here, never passed on.
    if (sClass.IsEmpty()) {
      CStr s("Unsupported selector type ");
      s.Append(sSelectorText);
      s.Append(" (a class selector needs a name)");
      return refuse(s);
    }
    // The sheet's own marker bytes would reach its internal rules.
    if (!CTavUIStyleSheetBase::IsUsableClassName(sClass)) {
      CStr s("Unsupported selector type ");
      s.Append(sSelectorText);
      s.Append(" (a reserved character in the class name)");
      return refuse(s);
    }
  } else if (IsAllSelector(sSelector)) {
    sClass = kTavUIUniversalClass;
  } else if (IsElementSelector(sSelector)) {
    nKind = 1;
    eTag = TagByString(sSelector);
  } else if (IsIdSelector(sSelector)) {
    nKind = 2;
  } else {
    CStr s("Unsupported selector type ");
    s.Append(sSelector);
    return refuse(s);
  }

  const CStr sInner = sBlock.GetLength() >= 2 ? sBlock.Mid(1, sBlock.GetLength() - 2) : CStr();
  const TavHtmlTextRange innerRange{blockRange.m_nStart + 1, sInner.GetLength()};
  CTavUIStyle style;
  CssConstantDepList blockDeps(10);
  if (!ParseStyleProps(sInner, style, innerRange, blockDeps, errRange)) return false;

  switch (nKind) {
    case 0: ApplyStylePropsToStylesheet(style, sClass, sPseudo, sheet); break;
    case 1:
      if (!HtmlCheckTagSupported(eTag, sSelector)) {
        errRange = selectorRange;
        return false;
      }
      ApplyStylePropsToStylesheet(style, eTag, sPseudo, sheet);
      break;
    case 2: {
      CTavUIStyle& idStyle = m_mapIdStyles[sSelector.Mid(1)];
      for (__POSITION* pos = style.GetStartPosition(); pos != nullptr;) {
        const auto* pPair = style.GetNext(pos);
        idStyle.SetProperty(pPair->m_key, pPair->m_value);
      }
      break;
    }
  }
  for (__POSITION* pos = blockDeps.GetHeadPosition(); pos != nullptr;) {
    CssConstantDep dep = blockDeps.GetNext(pos);
    dep.m_nSelectorKind = nKind;
    if (nKind == 0) dep.m_sClassName = sClass;
    dep.m_sPseudoClass = sPseudo;
    deps.AddTail(dep);
  }
  return true;
}

// --- Declarations

bool Handler::CssGetNextDeclaration(const CStr& sBlock, CStr& sDecl, TavHtmlTextRange& cursor) {
  if (cursor.m_nStart >= cursor.m_nLength) return false;
  static const struct {
    const char* pszEntity;
    char c;
  } kEntities[] = {{"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
  sDecl.Empty();
  bool bUrl = false;
  while (cursor.m_nStart < cursor.m_nLength) {
    const char c = sBlock[cursor.m_nStart++];
    sDecl.AppendChar(c);
    if (c == ';') {
      bool bEntity = false;
      for (const auto& e : kEntities) {
        const int n = static_cast<int>(strlen(e.pszEntity));
        if (sDecl.GetLength() >= n && sDecl.Right(n).CompareNoCase(e.pszEntity) == 0) {
          sDecl = sDecl.Left(sDecl.GetLength() - n);
          sDecl.AppendChar(e.c);
          bEntity = true;
          break;
        }
      }
      if (bEntity || bUrl) continue;
      sDecl = sDecl.Left(sDecl.GetLength() - 1);
      return true;
    }
    if (c == '(') {
      bUrl = sDecl.GetLength() >= 4 && sDecl.Right(4) == "url(";
    } else if (c == ')') {
      bUrl = false;
    }
  }
  return true;
}

bool Handler::ParseStyleProps(const CStr& sText, CTavUIStyle& style, const TavHtmlTextRange& range,
                              CssConstantDepList& deps, TavHtmlTextRange& errRange) {
  TavHtmlTextRange cursor{0, sText.GetLength()};
  CStr sDecl;
  CssConstantDep dep;
  for (;;) {
    const int32_t nDeclStart = cursor.m_nStart;
    if (!CssGetNextDeclaration(sText, sDecl, cursor)) return true;
    if (Trimmed(sDecl).IsEmpty()) continue;
    dep.Empty();
    const TavHtmlTextRange declRange{range.m_nStart + nDeclStart, cursor.m_nStart - nDeclStart};
    if (!ParseStyleProp(sDecl, style, declRange, dep, errRange)) return false;
    if (!dep.IsEmpty()) deps.AddTail(dep);
  }
}

bool Handler::ParseStyleProps(const CStr& sText, CTavUIStyle& style, CssConstantDepList& deps) {
  TavHtmlTextRange errRange;
  return ParseStyleProps(sText, style, TavHtmlTextRange{0, sText.GetLength()}, deps, errRange);
}

// --- Writing into the sheet
//
// A rule is begun only for a style with properties: the sheet joins a
// class selected without properties to the next rule's selector group.

void Handler::ApplyStylePropsToStylesheet(const CTavUIStyle& style, CTavUIStyleSheet& sheet) {
  for (__POSITION* pos = style.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = style.GetNext(pos);
    sheet.SetProperty(pPair->m_key, pPair->m_value);
  }
}

CTavUIStyleSheet* Handler::GetStyleSheetForPseudoClass(const CStr& sPseudo, CTavUIStyleSheet& sheet) {
  if (sPseudo == "inactive") return sheet.InactiveState();
  if (sPseudo == "active") return sheet.PressedState();
  if (sPseudo == "hover") return sheet.HoverState();
  if (sPseudo == "disabled") return sheet.DisabledState();
  if (sPseudo == "focus") return sheet.FocusedState();
  return nullptr;
}

void Handler::ApplyStylePropsToStylesheet(const CTavUIStyle& style, const CStr& sClass,
                                          const CStr& sPseudo, CTavUIStyleSheet& sheet) {
  if (!sPseudo.IsEmpty() && !IsKnownPseudoClass(sPseudo)) {
    TAV_ASSERT_EX(false, 0, "unsupported pseudo-class", 0);
    return;
  }
  if (style.IsEmpty()) return;
  sheet.Class(sClass);
  if (sPseudo.IsEmpty()) {
    ApplyStylePropsToStylesheet(style, sheet);
    return;
  }
  GetStyleSheetForPseudoClass(sPseudo, sheet);
  PropAll(style, sheet);
}

void Handler::ApplyButtonPseudoClassToStylesheet(const CStr& sPseudo, const CTavUIStyle& style,
                                                 CTavUIStyleSheet& sheet) {
  if (!IsKnownPseudoClass(sPseudo)) {
    TAV_ASSERT_EX(false, 0, "unsupported pseudo-class", 0);
    return;
  }
  if (style.IsEmpty()) return;
  sheet.Class("tav-html-button");
  GetStyleSheetForPseudoClass(sPseudo, sheet)->Child()->Class("custom-button-content");
  PropAll(style, sheet);
}

void Handler::ApplyStylePropsToStylesheet(const CTavUIStyle& style, EnTag eTag, const CStr& sPseudo,
                                          CTavUIStyleSheet& sheet) {
  if (eTag == tagButton) {
    if (!sPseudo.IsEmpty()) {
      ApplyButtonPseudoClassToStylesheet(sPseudo, style, sheet);
      return;
    }
    if (style.IsEmpty()) return;
    sheet.Button();
    ApplyStylePropsToStylesheet(style, sheet);
    ApplyButtonPseudoClassToStylesheet(CStr("inactive"), style, sheet);
    return;
  }
  if (style.IsEmpty()) return;
  switch (eTag) {
    case tagTable: sheet.Table(); break;
    case tagInput: sheet.Edit(); break;
    case tagListView: sheet.ListView(); break;
    case tagListViewHeader: sheet.ListViewHeader(); break;
    case tagListViewCell: sheet.ListViewCell(); break;
    default: return;  // no rule for the other tags
  }
  ApplyStylePropsToStylesheet(style, sheet);
}

// --- Constants and defaults

void Handler::DeferCSSLoadingFromConst(TAV::CTavAutoPtr<CssConstantDepList>& pList) {
  if (static_cast<CssConstantDepList*>(pList) == nullptr || pList->IsEmpty()) return;
  TAV::CTavAutoPtr<ParsingCompletionHandler> pLoader(new DeferredCSSLoaderFromConst(pList));
  m_aBeforeFinalizeHandlers.Add(pLoader);
}

void Handler::NotifyOnBeforeFinalize(CTavUIHtmlContainer& container) {
  for (uint64_t i = 0; i < m_aBeforeFinalizeHandlers.GetCount(); i++) {
    m_aBeforeFinalizeHandlers[i]->ParsingComplete(*this, container);
  }
}

void Handler::InitStyleSheet(CTavUIStyleSheet& sheet) {
  sheet.Class("TAVUI_LISTSELECTOR")
      ->BackgroundColor(CTavUIVariant(u"list_selector_background_color"))
      ->MinHeight(CTavUIVariant(30))
      ->Border()
      ->VScroll();
  sheet.Class("TAVUI_LISTSELECTOR_ITEM")->CellFlexyWidth()->ColumnGap(CTavUIVariant(6));
  sheet.Class("TAVFORM_LISTSELECTOR_ITEM_IMAGE")
      ->Class("TAVFORM_LISTSELECTOR_ITEM_TEXT")
      ->CellCenterVert()
      ->CellPadding(4, 3);
  sheet.Class("TAVUI_LISTSELECTOR_ITEM_SELECTED")
      ->ForegroundSysColor(CTavUIVariant(14))
      ->BackgroundSysColor(CTavUIVariant(13));
  sheet.Class("TAVUI_LISTSELECTOR_ITEM_HILIGHTED")
      ->BackgroundColor(CTavUIVariant(u"list_selector_highlited_item_background_color"));
  sheet.Class("TAVFORM_LISTSELECTOR")->Child()->Class("TAVFORM_FIELD_INPUT")->CellFlexy();
  sheet.Class("hyperlink")
      ->ForegroundColor(CTavUIVariant(0xFFD06B10u))
      ->FontWeightNormal()
      ->FontStyle(CTavUIVariant(4));
}
