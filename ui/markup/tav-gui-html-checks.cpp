// tav-gui-html-checks.cpp: the rules every tag of dialog markup must pass
// before the classic builder acts on it: a known tag, known attributes
// permitted for it, well-formed values, a permitted parent, unique ids and
// explicitly closed structural tags. The first rule that fails ends the
// reading of the whole markup with its message.
#include "ui/markup/tav-gui-html-handler.h"
#include "ui/markup/tav-ui-html-container.h"

namespace {

using CStr = TAV::CStringT<char>;
using Handler = CTavGuiHtmlParserHandler;

uint32_t Key(uint32_t a, uint32_t b) { return a << 8 | b; }

CStr Bracketed(Handler::EnTag eTag) { return Handler::TagName(eTag, true); }

CStr Concat(std::initializer_list<const char*> parts) {
  CStr s;
  for (const char* p : parts) s.Append(p);
  return s;
}

}  // namespace

// --- The permission sets

Handler::AllowedAttrs& Handler::AllowedAttrs::ForTag(EnTag eTag) {
  m_eTag = eTag;
  return *this;
}

Handler::AllowedAttrs& Handler::AllowedAttrs::Allow(EnAttr eAttr) {
  m_pairs[Key(m_eTag, eAttr)] = true;
  return *this;
}

bool Handler::AllowedAttrs::IsAttrAllowedForTag(EnTag eTag, EnAttr eAttr) const {
  return m_pairs.Lookup(Key(eTag, eAttr)) != nullptr;
}

const Handler::AllowedAttrs& Handler::AllowedAttrs::Instance() {
  static const AllowedAttrs s_set;
  return s_set;
}

Handler::AllowedAttrs::AllowedAttrs() {
  ForTag(tagStyle).Allow(attrType);
  ForTag(tagBody).Allow(attrStyle).Allow(attrClass);
  ForTag(tagTd)
      .Allow(attrStyle).Allow(attrId).Allow(attrClass).Allow(attrAlign).Allow(attrVAlign)
      .Allow(attrTooltipText).Allow(attrOnClick).Allow(attrOnContextMenu).Allow(attrOnMouseEvent)
      .Allow(attrOnKeyboardEvent).Allow(attrColSpan);
  ForTag(tagInput)
      .Allow(attrType).Allow(attrSize).Allow(attrStyle).Allow(attrName).Allow(attrId)
      .Allow(attrClass).Allow(attrMin).Allow(attrMax).Allow(attrStep).Allow(attrTooltipText)
      .Allow(attrAriaLabel).Allow(attrReadOnly).Allow(attrPlaceholder).Allow(attrFocusable)
      .Allow(attrOnClick).Allow(attrOnChange).Allow(attrOnFocus).Allow(attrOnBlur)
      .Allow(attrOnMouseEvent).Allow(attrOnKeyboardEvent);
  ForTag(tagTextarea)
      .Allow(attrStyle).Allow(attrName).Allow(attrId).Allow(attrClass).Allow(attrTooltipText)
      .Allow(attrReadOnly).Allow(attrFocusable).Allow(attrOnClick).Allow(attrOnChange)
      .Allow(attrOnFocus).Allow(attrOnBlur).Allow(attrOnMouseEvent).Allow(attrOnKeyboardEvent);
  ForTag(tagButton)
      .Allow(attrStyle).Allow(attrId).Allow(attrClass).Allow(attrTooltipText).Allow(attrAriaLabel)
      .Allow(attrOnClick).Allow(attrOnMouseEvent).Allow(attrDefault).Allow(attrClosesWindow)
      .Allow(attrResultCode);
  ForTag(tagSelect).Allow(attrId).Allow(attrTooltipText).Allow(attrOnChange);
  ForTag(tagTable)
      .Allow(attrCellPadding).Allow(attrCellWidth).Allow(attrCellHeight).Allow(attrGaps)
      .Allow(attrRowGap).Allow(attrColumnGap).Allow(attrStyle).Allow(attrTavUIItem).Allow(attrId)
      .Allow(attrClass).Allow(attrOnClick).Allow(attrOnContextMenu).Allow(attrOnMouseEvent)
      .Allow(attrOnKeyboardEvent).Allow(attrOnChange);
  ForTag(tagDetails)
      .Allow(attrCellPadding).Allow(attrCellWidth).Allow(attrCellHeight).Allow(attrGaps)
      .Allow(attrRowGap).Allow(attrColumnGap).Allow(attrStyle).Allow(attrId).Allow(attrClass)
      .Allow(attrIconType).Allow(attrIconPos);
  ForTag(tagImg)
      .Allow(attrId).Allow(attrSrc).Allow(attrWidth).Allow(attrHeight).Allow(attrTooltipText)
      .Allow(attrClass).Allow(attrOnClick).Allow(attrOnMouseEvent);
  ForTag(tagVSplitter).Allow(attrId);
  ForTag(tagHSplitter).Allow(attrId);
  ForTag(tagProgress).Allow(attrId).Allow(attrStyle).Allow(attrClass).Allow(attrMax).Allow(attrValue);
  ForTag(tagConst).Allow(attrName);
  ForTag(tagA).Allow(attrHref).Allow(attrOnClick);
  ForTag(tagSource).Allow(attrSrcSet).Allow(attrMedia);
  ForTag(tagDialogMark).Allow(attrValue).Allow(attrId);
  ForTag(tagSummary).Allow(attrStyle).Allow(attrClass);
}

Handler::AllowedParents& Handler::AllowedParents::ForTag(EnTag eParent) {
  m_eParent = eParent;
  return *this;
}

Handler::AllowedParents& Handler::AllowedParents::Allow(EnTag eChild) {
  m_pairs[Key(m_eParent, eChild)] = true;
  return *this;
}

bool Handler::AllowedParents::IsChildAllowedForParent(EnTag eParent, EnTag eChild) const {
  return m_pairs.Lookup(Key(eParent, eChild)) != nullptr;
}

const Handler::AllowedParents& Handler::AllowedParents::Instance() {
  static const AllowedParents s_set;
  return s_set;
}

Handler::AllowedParents::AllowedParents() {
  ForTag(tagHtml).Allow(tagHead).Allow(tagStyle).Allow(tagBody);
  ForTag(tagHead).Allow(tagStyle).Allow(tagTitle);
  ForTag(tagBody).Allow(tagTable).Allow(tagFieldset).Allow(tagDialogMark);
  ForTag(tagTable).Allow(tagTr).Allow(tagHSplitter).Allow(tagDialogMark);
  ForTag(tagTr).Allow(tagTd);
  ForTag(tagTd)
      .Allow(tagTable).Allow(tagInput).Allow(tagTextarea).Allow(tagPicture).Allow(tagImg)
      .Allow(tagFieldset).Allow(tagButton).Allow(tagSelect).Allow(tagA).Allow(tagVSplitter)
      .Allow(tagHSplitter).Allow(tagProgress).Allow(tagDetails);
  ForTag(tagFieldset)
      .Allow(tagLegend).Allow(tagTable).Allow(tagInput).Allow(tagTextarea).Allow(tagPicture)
      .Allow(tagImg).Allow(tagButton).Allow(tagSelect).Allow(tagProgress).Allow(tagDetails);
  ForTag(tagSelect).Allow(tagOption);
  ForTag(tagPicture).Allow(tagImg).Allow(tagSource);
  ForTag(tagSource).Allow(tagImg);
  ForTag(tagDetails)
      .Allow(tagSummary).Allow(tagTable).Allow(tagInput).Allow(tagTextarea).Allow(tagPicture)
      .Allow(tagImg).Allow(tagFieldset).Allow(tagButton).Allow(tagSelect).Allow(tagA)
      .Allow(tagVSplitter).Allow(tagHSplitter).Allow(tagProgress).Allow(tagTd);
}

// --- The checks

bool Handler::HtmlCheckTagSupported(EnTag eTag, const CStr& sName) {
  if (eTag != tagNone) return true;
  SetErrorString(Concat({"Unsupported tag ", sName}));
  return false;
}

bool Handler::HtmlCheckAttrsSupportedForTag(EnTag eTag, const TavHtmlAttrList& aAttrs) {
  for (uint64_t i = 0; i < aAttrs.GetCount(); i += 2) {
    const CStr& sName = aAttrs[i];
    const EnAttr eAttr = AttrByString(sName);
    if (eAttr == attrNone) {
      SetErrorString(Concat({"Unsupported attribute ", sName, " for tag ", Bracketed(eTag)}));
      return false;
    }
    if (eAttr == attrPlatform) continue;
    if (!AllowedAttrs::Instance().IsAttrAllowedForTag(eTag, eAttr)) {
      SetErrorString(Concat({"Attribute ", sName, " not expected for tag ", Bracketed(eTag)}));
      return false;
    }
  }
  return true;
}

bool Handler::HtmlCheckAttrValuesCorrectForTag(EnTag eTag, const TavHtmlAttrList& aAttrs) {
  auto fail = [this](const CStr& s) {
    SetErrorString(s);
    return false;
  };
  if (const CStr* pPlatform = FindAttr(aAttrs, attrPlatform)) {
    if (PlatformValueByString(*pPlatform) == 0) return fail(Concat({"Unsupported platform ", *pPlatform}));
  }
  if (eTag == tagTd || eTag == tagInput || eTag == tagButton || eTag == tagSelect ||
      eTag == tagTextarea) {
    if (const CStr* pStyle = FindAttr(aAttrs, attrStyle)) {
      CTavUIStyle scratch;
      CssConstantDepList deps;
      if (!ParseStyleProps(*pStyle, scratch, deps)) return false;  // its message is stored
    }
  }
  switch (eTag) {
    case tagTable: return HtmlCheckTableAttrsCorrect(aAttrs);
    case tagTd: return HtmlCheckTdAttrsCorrect(aAttrs);
    case tagInput: return HtmlCheckInputAttrsCorrect(aAttrs);
    case tagImg: return HtmlCheckImgAttrsCorrect(aAttrs);
    case tagSource: {
      if (FindAttr(aAttrs, attrSrcSet) == nullptr) {
        return fail(CStr("Unable to define image source: no srcset attribute provided for <source> tag"));
      }
      const CStr* pMedia = FindAttr(aAttrs, attrMedia);
      if (pMedia == nullptr) {
        return fail(CStr("Unable to define image source: no media attribute provided for <source> tag"));
      }
      CTavUIHtmlMedia::EnPreferredColorScheme eScheme = CTavUIHtmlMedia::enLight;
      TavTermErr err;
      CStr sErr;
      if (!ParsePreferredColorScheme(*pMedia, eScheme, err, sErr)) return fail(sErr);
      return true;
    }
    case tagA:
      if (FindAttr(aAttrs, attrHref) == nullptr && FindAttr(aAttrs, attrOnClick) == nullptr) {
        return fail(CStr("The target or action of the hyperlink cannot be determined: the href or "
                         "onclick attributes were not provided"));
      }
      return true;
    case tagConst:
      if (FindAttr(aAttrs, attrName) == nullptr) {
        return fail(CStr("Unable to define named constant: no name attribute provided"));
      }
      return true;
    case tagDialogMark:
      if (FindAttr(aAttrs, attrValue) == nullptr) {
        return fail(CStr("Unable to define invisible dialog marker: no value attribute provided"));
      }
      return true;
    case tagDetails: {
      const CStr* pPos = FindAttr(aAttrs, attrIconPos);
      if (pPos != nullptr && DisclosureIconPosByString(*pPos) == 0) {
        return fail(CStr("Unable to define icon position: unsupported value"));
      }
      const CStr* pType = FindAttr(aAttrs, attrIconType);
      if (pType != nullptr && DisclosureIconTypeByString(*pType) == 0) {
        return fail(CStr("Unable to define icon type: unsupported value"));
      }
      return true;
    }
    default: return true;
  }
}

bool Handler::HtmlCheckTableAttrsCorrect(const TavHtmlAttrList& aAttrs) {
  static const struct {
    EnAttr eAttr;
    const char* pszName;
  } kNumbers[] = {{attrCellPadding, "cellpadding"},
                  {attrGaps, "gaps"},
                  {attrRowGap, "rowgap"},
                  {attrColumnGap, "columngap"}};
  for (const auto& a : kNumbers) {
    const CStr* pValue = FindAttr(aAttrs, a.eAttr);
    int32_t n = 0;
    if (pValue != nullptr && !ParseInt(*pValue, n)) {
      SetErrorString(Concat({"Unable to parse table element: ", a.pszName,
                             " attribute does not contain numeric data"}));
      return false;
    }
  }
  for (EnAttr eAttr : {attrCellWidth, attrCellHeight}) {
    const CStr* pValue = FindAttr(aAttrs, eAttr);
    int32_t n = 0;
    if (pValue != nullptr && !ParseInt(*pValue, n) && AttrValueByString(*pValue) == attrValueNone) {
      SetErrorString(Concat({"Unsupported attribute value ", *pValue}));
      return false;
    }
  }
  return true;
}

bool Handler::HtmlCheckTdAttrsCorrect(const TavHtmlAttrList& aAttrs) {
  if (const CStr* pAlign = FindAttr(aAttrs, attrAlign)) {
    EnTavUIHorizAlignment e;
    if (!HorizAlignByString(*pAlign, e)) {
      SetErrorString(Concat({"Unsupported table cell horizontal alignment: ", *pAlign}));
      return false;
    }
  }
  if (const CStr* pVAlign = FindAttr(aAttrs, attrVAlign)) {
    EnTavUIVertAlignment e;
    if (!VerticalAlignByString(*pVAlign, e)) {
      SetErrorString(Concat({"Unsupported table cell vertical alignment: ", *pVAlign}));
      return false;
    }
  }
  if (const CStr* pSpan = FindAttr(aAttrs, attrColSpan)) {
    int32_t n = 0;
    if (!ParseInt(*pSpan, n)) {
      SetErrorString(CStr(
          "Unable to parse table cell element: colspan attribute does not contain a non-negative "
          "integer"));
      return false;
    }
  }
  return true;
}

bool Handler::HtmlCheckInputAttrsCorrect(const TavHtmlAttrList& aAttrs) {
  auto fail = [this](const char* psz) {
    SetErrorString(CStr(psz));
    return false;
  };
  const CStr* pType = FindAttr(aAttrs, attrType);
  const CStr sType = pType != nullptr ? *pType : g_sDefaultTavUIInputTypeA;
  int32_t n = 0;
  switch (InputTypeByString(sType)) {
    case 1: {  // text
      const CStr* pSize = FindAttr(aAttrs, attrSize);
      if (pSize != nullptr && !ParseInt(*pSize, n)) {
        return fail("Unable to parse text input: size attribute contains no number data");
      }
      return true;
    }
    case 2: {  // number
      const CStr* pMin = FindAttr(aAttrs, attrMin);
      if (pMin != nullptr && !ParseInt(*pMin, n)) {
        return fail("Unable to parse number input: min attribute contains no number data");
      }
      const CStr* pMax = FindAttr(aAttrs, attrMax);
      if (pMax != nullptr && !ParseInt(*pMax, n)) {
        return fail("Unable to parse number input: max attribute contains no number data");
      }
      const CStr* pStep = FindAttr(aAttrs, attrStep);
      if (pStep != nullptr) {
        if (!ParseInt(*pStep, n)) {
          return fail("Unable to parse number input: step attribute contains no number data");
        }
        if (n != 1) return fail("Unable to parse number input: step value other than 1 is not supported");
      }
      return true;
    }
    case 4:  // radio: the name is the group
      if (FindAttr(aAttrs, attrName) == nullptr) {
        return fail("Unable to set the group for radio button: no name attribute provided");
      }
      return true;
    case 3:  // checkbox
    case 5:  // password
      return true;
    default: SetErrorString(Concat({"Unsupported input type ", sType})); return false;
  }
}

bool Handler::HtmlCheckImgAttrsCorrect(const TavHtmlAttrList& aAttrs) {
  const CStr* pSrc = FindAttr(aAttrs, attrSrc);
  if (pSrc == nullptr) {
    SetErrorString(CStr("Unable to parse img element: required attribute src not present"));
    return false;
  }
  CTavUIHtmlUrl url;
  TavTermErr err;
  CStr sErr;
  if (!url.Parse(*pSrc, err, sErr)) {
    SetErrorString(Concat({"Unable to parse img element: ", sErr}));
    return false;
  }
  int32_t n = 0;
  const CStr* pWidth = FindAttr(aAttrs, attrWidth);
  if (pWidth != nullptr && !ParsePixels(*pWidth, n)) {
    SetErrorString(CStr("Unable to parse img element: width attribute does not contain numeric data"));
    return false;
  }
  const CStr* pHeight = FindAttr(aAttrs, attrHeight);
  if (pHeight != nullptr && !ParsePixels(*pHeight, n)) {
    SetErrorString(CStr("Unable to parse img element: height attribute does not contain numeric data"));
    return false;
  }
  return true;
}

bool Handler::HtmlCheckTagHasCorrectParent(EnTag eTag) {
  if (m_aOpenTags.IsEmpty()) {
    if (eTag == tagHtml) return true;
    SetErrorString(Concat({"Element ", Bracketed(eTag), " not allowed as root element"}));
    return false;
  }
  const EnTag eParent = m_aOpenTags[m_aOpenTags.GetCount() - 1];
  if (eTag == tagConst || eParent == tagDialogMark) return true;
  if (AllowedParents::Instance().IsChildAllowedForParent(eParent, eTag)) return true;
  SetErrorString(Concat({"Element ", Bracketed(eTag), " not allowed as child of element ",
                         Bracketed(eParent), " in this context"}));
  return false;
}

bool Handler::HtmlCheckUniquenessOfElementID(EnTag eTag, const TavHtmlAttrList& aAttrs) {
  const CStr* pId = FindAttr(aAttrs, attrId);
  if (pId == nullptr || m_pHtmlContainer == nullptr || !m_pHtmlContainer->HasElementWithId(*pId)) {
    return true;
  }
  SetErrorString(Concat({"Unable to parse tag ", Bracketed(eTag), ". Duplicated identifier: ", *pId, "."}));
  return false;
}

bool Handler::HtmlCheckForOpenTag(EnTag eClosing) {
  if (m_aOpenTags.IsEmpty()) return true;
  const EnTag eLast = m_aOpenTags[m_aOpenTags.GetCount() - 1];
  static const EnTag kStructural[] = {tagHtml, tagHead, tagTitle, tagStyle,
                                      tagBody, tagTd,   tagTr,    tagTable};
  for (EnTag e : kStructural) {
    if (e == eLast && eLast != eClosing) {
      SetErrorString(Concat({"No closing tag for ", Bracketed(eLast)}));
      return false;
    }
  }
  return true;
}

bool Handler::TagShouldBeProcessed(const TavHtmlAttrList& aAttrs) {
  if (IsProcessingStopped()) return false;
  const CStr* pPlatform = FindAttr(aAttrs, attrPlatform);
  if (pPlatform != nullptr && PlatformValueByString(*pPlatform) == 1) {  // "windows"
    StopProcessinStartingWithLastOpenTag();
    return false;
  }
  return true;
}
