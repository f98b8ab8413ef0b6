// tav-ui-html-container-api.cpp: the markup container's id-based widget
// API: show, enable, focus, texts, checks, list items, numbers, progress,
// images from constants and a few style properties, each by element id.
#include "portable/core/tav-string-util.h"
#include "ui/markup/tav-ui-html-container.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-generic-text.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-password-edit.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-progress.h"
#include "ui/qt/tav-ui-select.h"
#include "ui/qt/tav-ui-table-pane.h"

using TAV::CStringT;
using CStr = CStringT<char>;

namespace {

// Only reports and then returns, so callers must leave by themselves; "return SoftFail();" is
// valid in the void setters because the returned expression is void too.
void SoftFail() { TAV_ASSERT_EX(false, 0, "FALSE", 0); }

// A value read as an integer: edits answer their text.
int32_t IntOf(const CTavUIVariant& value) {
  // Text wins over the number: an edit holding "42" gives 42 through atoi, which stops at the
  // first character that is no digit ("12px" gives 12, "abc" gives 0). GetInt is asked only when
  // the text is empty.
  const CStringT<char16_t> s = value.GetString();
  if (!s.IsEmpty()) return atoi(GfUnicodeToUtf8(s).GetRawString());
  return value.GetInt();
}

}  // namespace

// Declares pElement in the calling method and reads its parameter sId, so use it once, at the top
// of a method body. It expands to several statements and must not follow an unbraced "if". The
// argument is the value answered for an unknown id; void methods leave it empty.
#define TAV_HTML_ELEMENT_OR(ret)              \
  ITavUIElement* pElement = GetElementById(sId); \
  if (pElement == nullptr) {                  \
    SoftFail();                               \
    return ret;                               \
  }

void CTavUIHtmlContainer::SetFocusById(const CStr& sId) {
  TAV_HTML_ELEMENT_OR();
  pElement->SetFocus();
}

void CTavUIHtmlContainer::SetVisible(const CStr& sId, bool bVisible) {
  TAV_HTML_ELEMENT_OR();
  pElement->SetVisible(bVisible);
}

void CTavUIHtmlContainer::SetEnabled(const CStr& sId, bool bEnabled) {
  TAV_HTML_ELEMENT_OR();
  pElement->SetEnabled(bEnabled);
}

CStr CTavUIHtmlContainer::GetText(const CStr& sId) {
  TAV_HTML_ELEMENT_OR(CStr());
  return GfUnicodeToUtf8(pElement->GetValue().GetString());
}

void CTavUIHtmlContainer::SetText(const CStr& sId, const CStr& sText) {
  TAV_HTML_ELEMENT_OR();
  const CStringT<char16_t> sWide = GfUtf8ToUnicode(sText);
  // Buttons, check boxes and radio buttons take the text as their caption. SetCheckBoxCheck writes
  // the check state through SetValue, so the caption must not go the same way. If the cast fails,
  // the text still ends up in SetValue below.
  const EnTavUIElementType eKind = GetElementTypeById(sId);
  if (eKind == enElement_Button || eKind == enElement_CheckBox || eKind == enElement_RadioButton) {
    if (auto* pText = dynamic_cast<CTavUIGenericTextElement*>(pElement)) {
      pText->SetText(sWide);
      return;
    }
  }
  pElement->SetValue(CTavUIVariant(sWide));
}

void CTavUIHtmlContainer::AppendText(const CStr& sId, const CStr& sText) {
  TAV_HTML_ELEMENT_OR();
  CStringT<char16_t> sWide = GfUtf8ToUnicode(sText);
  // A multi-line edit gets only the new text inserted, so its present content is not read back and
  // rewritten.
  if (GetElementTypeById(sId) == enElement_MultilineEdit) {
    if (auto* pEdit = dynamic_cast<CTavUIEdit*>(pElement)) {
      // Expects bare line feeds: "a\nb" is inserted as "a\r\nb".
      sWide.Replace(u"\n", u"\r\n");
      // ReplaceSelection works on the current selection, so the selection has to be set first;
      // otherwise text the user has marked could be replaced.
      pEdit->SetSelection(-1, -1, false);
      pEdit->ReplaceSelection(sWide);
      return;
    }
  }
  // For the other kinds the whole value is read, extended and written back: "ab" plus "c" stores
  // "abc". Line feeds are not converted on this path.
  pElement->SetValue(CTavUIVariant(pElement->GetValue().GetString() + sWide));
}

void CTavUIHtmlContainer::AppendLine(const CStr& sId, const CStr& sText) {
  // The break follows the text, so the next append starts on a new line. In a multi-line edit
  // "done" arrives as "done\r\n".
  AppendText(sId, sText + "\n");
}

bool CTavUIHtmlContainer::GetCheckBoxCheck(const CStr& sId) {
  TAV_HTML_ELEMENT_OR(false);
  // The kind is not checked here; the answer is whatever the element's value gives as a bool.
  return pElement->GetValue().GetBool();
}

void CTavUIHtmlContainer::SetCheckBoxCheck(const CStr& sId, bool bCheck) {
  TAV_HTML_ELEMENT_OR();
  pElement->SetValue(CTavUIVariant(bCheck));
}

int32_t CTavUIHtmlContainer::GetItemCount(const CStr& sId) {
  TAV_HTML_ELEMENT_OR(-1);
  // Both the class and the registered kind must match, so a select object registered under another
  // kind is refused. The failure answer -1 stays distinct from 0, the count of an empty select.
  if (auto* pSelect = dynamic_cast<CTavUISelect*>(pElement);
      pSelect != nullptr && GetElementTypeById(sId) == enElement_Select) {
    return pSelect->GetItemCount();
  }
  SoftFail();
  return -1;
}

int32_t CTavUIHtmlContainer::GetIndexOfSelectedItem(const CStr& sId) {
  TAV_HTML_ELEMENT_OR(-1);
  if (auto* pSelect = dynamic_cast<CTavUISelect*>(pElement);
      pSelect != nullptr && GetElementTypeById(sId) == enElement_Select) {
    return pSelect->GetSelectedItem();
  }
  // A list selector is reachable only through the installed hooks. Without the hook the call falls
  // through to the soft assertion and -1.
  if (GetElementTypeById(sId) == enElement_ListSelector && GetListSelectorHooks().pfnGetClickedItem) {
    return GetListSelectorHooks().pfnGetClickedItem(pElement);
  }
  SoftFail();
  return -1;
}

void CTavUIHtmlContainer::SetSelectedItem(const CStr& sId, int32_t nIndex) {
  TAV_HTML_ELEMENT_OR();
  if (auto* pSelect = dynamic_cast<CTavUISelect*>(pElement);
      pSelect != nullptr && GetElementTypeById(sId) == enElement_Select) {
    pSelect->SelectItem(nIndex);
  } else if (GetElementTypeById(sId) == enElement_ListSelector && GetListSelectorHooks().pfnSelect) {
    // Hook pointers start as null, which is why the branch tests this one before calling it.
    GetListSelectorHooks().pfnSelect(pElement, nIndex);
  }
}

void CTavUIHtmlContainer::AddItem(const CStr& sId, const CStr& sText) {
  TAV_HTML_ELEMENT_OR();
  // The checked lookup raises the soft assertion itself when the kind is wrong, so none is added
  // here. An unknown id has already left through the macro.
  if (auto* pSelect = dynamic_cast<CTavUISelect*>(GetElementByTypeAndId(enElement_Select, sId))) {
    pSelect->AddItem(GfUtf8ToUnicode(sText));
  }
}

void CTavUIHtmlContainer::RemoveItem(const CStr& sId, int32_t nIndex) {
  TAV_HTML_ELEMENT_OR();
  if (auto* pSelect = dynamic_cast<CTavUISelect*>(pElement);
      pSelect != nullptr && GetElementTypeById(sId) == enElement_Select) {
    pSelect->DeleteItem(nIndex);
    return;
  }
  SoftFail();
}

bool CTavUIHtmlContainer::SetSelect(const CStr& sId, const std::vector<CStr>& aItems,
                                    int32_t nIndex) {
  // Needs no separate test for an unknown id: its kind is enElement_None, which fails the
  // comparison with enElement_Select. The old items are then left as they were.
  auto* pSelect = dynamic_cast<CTavUISelect*>(GetElementByTypeAndId(enElement_Select, sId));
  if (pSelect == nullptr) return false;
  pSelect->DeleteAllItems();
  for (const CStr& s : aItems) pSelect->AddItem(GfUtf8ToUnicode(s));
  // Must come last, because nIndex counts positions in the new list.
  pSelect->SelectItem(nIndex);
  return true;
}

int32_t CTavUIHtmlContainer::GetNumericValue(const CStr& sId) {
  TAV_HTML_ELEMENT_OR(0);
  switch (GetElementTypeById(sId)) {
    case enElement_NumberEditWithStep:
      // The element registered for this kind is the pane around the edit and its spin buttons, so
      // the number is read from the companion object's editor. A missing companion answers 0,
      // which a caller cannot tell from a real 0.
      if (NumericalEditWithStep* p = GetNumericalEditWithStepById(sId)) {
        return IntOf(p->GetEditor()->GetValue());
      }
      SoftFail();
      return 0;
    case enElement_NumberEdit:
      return IntOf(pElement->GetValue());
    default:
      SoftFail();
      return 0;
  }
}

void CTavUIHtmlContainer::SetNumericValue(const CStr& sId, int32_t nValue) {
  TAV_HTML_ELEMENT_OR();
  switch (GetElementTypeById(sId)) {
    case enElement_NumberEditWithStep:
      if (NumericalEditWithStep* p = GetNumericalEditWithStepById(sId)) {
        // Goes through the companion object and not the pane in pElement. Success returns at once;
        // every "break" in this switch leads to the soft assertion at the end.
        p->SetValue(nValue);
        return;
      }
      break;
    case enElement_NumberEdit:
      if (auto* pEdit = dynamic_cast<CTavUIPasswordEdit*>(pElement)) {
        CStr s;
        // The edit holds text, so the number is written in decimal: -5 becomes "-5", which IntOf
        // turns back into -5.
        s.Format("%i", nValue);
        pEdit->SetTextA(s);
        return;
      }
      break;
    default:
      break;
  }
  SoftFail();
}

void CTavUIHtmlContainer::SetProgressRange(const CStr& sId, int32_t nMax) {
  TAV_HTML_ELEMENT_OR();
  auto* pBar = dynamic_cast<CTavUIProgressBar*>(pElement);
  if (pBar == nullptr || GetElementTypeById(sId) != enElement_ProgressBar) return SoftFail();
  pBar->SetRange(nMax);
}

void CTavUIHtmlContainer::SetProgressValue(const CStr& sId, int32_t nPos) {
  TAV_HTML_ELEMENT_OR();
  auto* pBar = dynamic_cast<CTavUIProgressBar*>(pElement);
  if (pBar == nullptr || GetElementTypeById(sId) != enElement_ProgressBar) return SoftFail();
  pBar->SetStep(nPos);
}

void CTavUIHtmlContainer::SetImageName(const CStr& sId, const CStr& sName) {
  auto* pPicture = dynamic_cast<CTavUIPicture*>(GetElementByTypeAndId(enElement_Picture, sId));
  if (pPicture == nullptr) return SoftFail();
  CStr sSvg;
  // sName names a constant stored by AddNamedConstant, whose content is used as SVG source; it is
  // not a file name.
  if (!GetConstantByName(sName, sSvg)) return SoftFail();
  const CTavUIVariant* pW = pPicture->GetStyleProp(EnTavUIStyleId::MinWidth);
  const CTavUIVariant* pH = pPicture->GetStyleProp(EnTavUIStyleId::MinHeight);
  // The picture must have both minimum sizes defined, since they give the size of the drawing. All
  // checks come before the new image is made, so a failure keeps the old picture.
  if (pW == nullptr || pH == nullptr || !pW->IsDefined() || !pH->IsDefined()) return SoftFail();
  const int w = pW->GetInt(), h = pH->GetInt();
  auto* pImage = new CTavUIQtImage();
  pImage->SetSourceSVG(sSvg);
  pImage->SetSizeSVG(w, h);
  pPicture->SetImage(pImage);
  // The styles are read again because SetImage may have changed them. If a 24 by 24 picture became
  // 32 by 32, SetSize is called with the saved 24 by 24 and the cache is reset.
  if (pPicture->GetStyleProp(EnTavUIStyleId::MinWidth)->GetInt() != w ||
      pPicture->GetStyleProp(EnTavUIStyleId::MinHeight)->GetInt() != h) {
    pPicture->SetSize(TavSize(w, h));
    pPicture->ResetCache(2);
  }
}

void CTavUIHtmlContainer::SetHtmlProperty(const CStr& sId, const CStr& sName, const CStr& sValue) {
  TAV_HTML_ELEMENT_OR();
  using H = CTavGuiHtmlParserHandler;
  const uint32_t nProp = H::StylePropByString(sName);
  // The test for 0 keeps unknown names from matching: if neither sName nor psz were in the
  // dictionary, both would give 0 and compare as equal.
  auto is = [&](const char* psz) { return nProp != 0 && nProp == H::StylePropByString(psz); };
  if (is("width") || is("height")) {
    CTavUILength length;
    // Parsed before anything is written, so a bad length leaves the element unchanged. A good one
    // is stored as two properties, mode and value, which belong together.
    if (!H::ParseLength(sValue, length)) return SoftFail();
    const bool bWidth = is("width");
    pElement->SetProperty(bWidth ? EnTavUIStyleId::CellWidthLengthMode : EnTavUIStyleId::CellHeightLengthMode,
                          CTavUIVariant(static_cast<int>(length.m_mode)));
    pElement->SetProperty(bWidth ? EnTavUIStyleId::CellWidthLengthValue : EnTavUIStyleId::CellHeightLengthValue,
                          CTavUIVariant(length.m_nValue));
  } else if (is("color") || is("background-color")) {
    CStringT<char16_t> sColor;
    if (!H::ParseColor(sValue, sColor)) return SoftFail();
    pElement->SetProperty(is("color") ? EnTavUIStyleId::ForegroundColor : EnTavUIStyleId::BackgroundColor,
                          CTavUIVariant(sColor));
  } else if (is("background-image")) {
    CTavUIHtmlUrl url;
    TavTermErr err;
    CStr sErr;
    // The error code and text are dropped; the caller sees only the soft assertion.
    if (!url.ParseCssUrl(sValue, err, sErr)) return SoftFail();
    switch (url.m_eType) {
      case CTavUIHtmlUrl::enUrl_ResourceName:
        // A resource name is first resolved to a full path, while a file name is used as given;
        // both end in the same file property. Embedded data has a property of its own.
        pElement->SetProperty(EnTavUIStyleId::BackgroundImageFile,
                              CTavUIVariant(GfUtf8ToUnicode(H::GetResourceFullPath(url.m_sName))));
        break;
      case CTavUIHtmlUrl::enUrl_File:
        pElement->SetProperty(EnTavUIStyleId::BackgroundImageFile, CTavUIVariant(GfUtf8ToUnicode(url.m_sName)));
        break;
      case CTavUIHtmlUrl::enUrl_Data:
        pElement->SetProperty(EnTavUIStyleId::BackgroundImageData, CTavUIVariant(GfUtf8ToUnicode(url.m_sData)));
        break;
      default:
        return SoftFail();
    }
  } else if (is("background-size")) {
    int32_t w = 0, h = 0;
    CStr sReason;
    if (!H::ParseBackgroundSize(sValue, w, h, sReason)) return SoftFail();
    pElement->SetProperty(EnTavUIStyleId::BackgroundImageWidth, CTavUIVariant(w));
    pElement->SetProperty(EnTavUIStyleId::BackgroundImageHeight, CTavUIVariant(h));
  } else if (is("border-style")) {
    // The border is only on or off: "solid" stores true, and another word such as "dashed" stores
    // false without a soft assertion.
    pElement->SetProperty(EnTavUIStyleId::Border,
                          CTavUIVariant(H::StylePropValueByString(sValue) ==
                                        H::StylePropValueByString("solid")));
  } else if (is("border-color")) {
    bool bInitial = false;
    CStringT<char16_t> sColor;
    if (!H::ParseBorderColor(sValue, bInitial, sColor)) return SoftFail();
    // When the parser reports the initial colour, an empty variant is stored in place of a colour
    // string.
    pElement->SetProperty(43, bInitial ? CTavUIVariant() : CTavUIVariant(sColor));
  } else {
    SoftFail();
  }
}
