// tav-gui-html-elements.cpp: the classic markup builder's element half:
// element types of tags, attributes stored into a cell's frame, the widget
// each frame makes, the settings applied when a cell is committed, texts,
// pictures and images taken from named constants after scanning.
#include <cmath>

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize.h"
#include "ui/markup/tav-gui-html-handler.h"
#include "ui/markup/tav-ui-html-container.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-check.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-layout-builder.h"
#include "ui/qt/tav-ui-password-edit.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-progress.h"
#include "ui/qt/tav-ui-scrollable-pane.h"
#include "ui/qt/tav-ui-select.h"
#include "ui/qt/tav-ui-splitter.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using Handler = CTavGuiHtmlParserHandler;

// Fills a picture from an SVG constant once the whole markup is read.
class DeferredPictureLoaderFromConst : public Handler::ParsingCompletionHandler {
 public:
  // The constant's name is copied, the picture is held by a counted reference, and the size is the
  // one read when the picture was created.
  DeferredPictureLoaderFromConst(const CStr& sName, CTavUIPicture* pPicture, int32_t nWidth,
                                 int32_t nHeight)
      : m_sName(sName), m_spPicture(pPicture), m_nWidth(nWidth), m_nHeight(nHeight) {}
  // Looks the constant up by name and builds the SVG image only now, because the constant may
  // stand later in the markup than the picture that uses it. An unknown name sets an error naming
  // the constant and returns false, leaving the picture without an image.
  bool ParsingComplete(Handler& handler, CTavUIHtmlContainer& container) override {
    CStr sSvg;
    if (!container.GetConstantByName(m_sName, sSvg)) {
      handler.SetErrorString(CStr("Cannot get string constant with name ") + m_sName);
      return false;
    }
    auto* pImage = new CTavUIQtImage();
    pImage->SetSourceSVG(sSvg);
    pImage->SetSizeSVG(m_nWidth, m_nHeight);
    m_spPicture->SetImage(pImage);
    // The picture itself gets the same size as the SVG, so both agree on the width and height
    // stored at deferral.
    m_spPicture->SetSize(TavSize(m_nWidth, m_nHeight));
    return true;
  }

 private:
  CStr m_sName;
  // The counted reference keeps the picture alive until the handler has run.
  CRefCountingPtr<CTavUIPicture> m_spPicture;
  int32_t m_nWidth, m_nHeight;
};

// Sets a widget's background image data from a constant before finishing.
class DeferredBackgroundImageLoader : public Handler::ParsingCompletionHandler {
 public:
  DeferredBackgroundImageLoader(ITavUIElement* pElement, const CStr& sName)
      : m_pElement(pElement), m_sName(sName) {}
  // Writes the constant's text, converted from UTF-8, into the element's background image
  // property. A null element, an empty name or an unknown constant asserts and returns false
  // before anything is set.
  bool ParsingComplete(Handler&, CTavUIHtmlContainer& container) override {
    CStr sData;
    if (m_pElement == nullptr || m_sName.IsEmpty() || !container.GetConstantByName(m_sName, sData)) {
      TAV_ASSERT_EX(false, 0, "FALSE", 0);
      return false;
    }
    m_pElement->SetProperty(EnTavUIStyleId::BackgroundImageData, CTavUIVariant(GfUtf8ToUnicode(sData)));
    return true;
  }

 private:
  // Plain pointer without a reference: the element has to be kept alive elsewhere, by its frame or
  // its layout, until this handler has run.
  ITavUIElement* m_pElement;
  CStr m_sName;
};

// Splitter notifications are accepted and change nothing.
class CMacSplitterHandler {
 public:
  bool OnSplitterNotify(ITavUIElement*, CTavUITableLayout::EnSplitterNotifyCode, int*) {
    return true;
  }
};

// One shared instance for all splitters. Being a function static, it outlives the widgets that are
// given its address in CreateTavUIElement.
CMacSplitterHandler& SplitterHandler() {
  static CMacSplitterHandler s_handler;
  return s_handler;
}

// Tests presence alone, so an attribute written without a value, or with any value at all, counts
// as set.
bool IsPresent(const TavHtmlAttrList& aAttrs, Handler::EnAttr eAttr) {
  return Handler::FindAttr(aAttrs, eAttr) != nullptr;
}

}  // namespace

// Maps a tag to the kind of widget its frame will make. Only tables and inputs need a closer look
// at their attributes; a table also depends on the kind of the enclosing table frame, with
// enElement_None standing in when there is none.
EnTavUIElementType Handler::GetTavUIElementType(EnTag eTag, const TavHtmlAttrList& aAttrs,
                                                const CFrame* pTableFrame) const {
  switch (eTag) {
    case tagTable:
      return GetTavUITableType(aAttrs, pTableFrame ? pTableFrame->m_element : enElement_None);
    case tagTd:
      // A cell starts as static text; CreateTavUIElement turns it into a space if no text was
      // collected.
      return enElement_Static;
    case tagInput:
      return GetTavUIInputType(aAttrs);
    case tagButton:
      return enElement_Button;
    case tagSelect:
      return enElement_Select;
    case tagImg:
      return enElement_Picture;
    case tagTextarea:
      return enElement_MultilineEdit;
    case tagVSplitter:
      return enElement_VertSplitter;
    case tagHSplitter:
      return enElement_HorizSplitter;
    case tagProgress:
      return enElement_ProgressBar;
    case tagDetails:
      return enElement_Details;
    case tagSummary:
      return enElement_Summary;
    // Tags without a widget give enElement_None, for which CreateTavUIElement returns without
    // setting an element.
    default:
      return enElement_None;
  }
}

// Returns whether the attribute is present, not whether it has text: an empty value still returns
// true and clears s. When the attribute is absent, s keeps its old value.
bool Handler::StoreStrAttr(const TavHtmlAttrList& aAttrs, EnAttr eAttr, CStr& s) {
  const CStr* p = FindAttr(aAttrs, eAttr);
  if (p == nullptr) return false;
  s = *p;
  s.Trim();
  return true;
}

// Writes n only after a successful parse, so a missing or malformed number leaves the frame's
// default in place. Callers use the false result to try another reading of the same attribute.
bool Handler::StoreIntAttr(const TavHtmlAttrList& aAttrs, EnAttr eAttr, int32_t& n) {
  const CStr* p = FindAttr(aAttrs, eAttr);
  int32_t v = 0;
  if (p == nullptr || !ParseInt(*p, v)) return false;
  n = v;
  return true;
}

// Splits the value at single blanks and appends each part, so "big red" adds "big" and then "red".
// Classes already in the vector stay.
void Handler::ParseClassAttr(const CStr& sValue, std::vector<CStr>& aClasses) {
  int nPos = 0, nParts = 0;
  for (;;) {
    const int nBlank = sValue.Find(' ', nPos);
    const CStr sPart = nBlank < 0 ? sValue.Mid(nPos) : sValue.Mid(nPos, nBlank - nPos);
    if (sPart.IsEmpty()) return;
    // At most ten classes are taken. An eleventh part asserts and stops the loop, while the ten
    // already added remain.
    if (++nParts > 10) {
      TAV_ASSERT_EX(false, 0, "FALSE", 0);
      return;
    }
    aClasses.push_back(sPart);
    if (nBlank < 0) return;
    nPos = nBlank + 1;
  }
}

// A missing attribute is a success with nothing stored. False is returned only for a reserved
// event id, and it travels up through StoreGenericAttrs and StoreTagAttrs so that the whole tag is
// refused.
bool Handler::StoreEventAttr(EnAttr eAttr, int nCode, const TavHtmlAttrList& aAttrs,
                             CFrame& frame) {
  CStr sValue;
  if (!StoreStrAttr(aAttrs, eAttr, sValue)) return true;
  if (CTavUIHtmlContainer::IsReservedEventId(sValue)) {
    SetErrorString(CStr("Reserved html event id: ") + sValue);
    return false;
  }
  frame.m_aEvents.emplace_back(sValue, nCode);
  return true;
}

bool Handler::StoreEventAttrs(const TavHtmlAttrList& aAttrs, CFrame& frame) {
  // The numbers are the event codes that ApplyEventHandler tests, so the two places must change
  // together: 7 from attrOnChange leads to m_OnChange there, and 6 from attrOnContextMenu to
  // m_OnContextMenu. Events are stored in the order of this table, not in that of the markup.
  static const std::pair<EnAttr, int> kEvents[] = {
      {attrOnClick, 1}, {attrOnContextMenu, 6}, {attrOnChange, 7}, {attrOnFocus, 2},
      {attrOnBlur, 3},  {attrOnMouseEvent, 4},  {attrOnKeyboardEvent, 5}};
  for (const auto& [eAttr, nCode] : kEvents) {
    if (!StoreEventAttr(eAttr, nCode, aAttrs, frame)) return false;
  }
  return true;
}

// Reads the attributes that every kind of element shares. A style that fails to parse or a
// reserved event id returns false; the other attributes cannot fail.
bool Handler::StoreGenericAttrs(const TavHtmlAttrList& aAttrs, CFrame& frame) {
  StoreStrAttr(aAttrs, attrId, frame.m_sId);
  if (const CStr* pStyle = FindAttr(aAttrs, attrStyle)) {
    CssConstantDepList deps;
    if (!ParseStyleProps(*pStyle, frame.m_style, deps)) return false;
    // Style values that refer to named constants come back as dependencies. Only the one for
    // background-image is kept, as a name, since CreateTavUIElement defers the lookup; if there
    // are several, the last one wins.
    for (__POSITION* pos = deps.GetHeadPosition(); pos != nullptr;) {
      const CssConstantDep& dep = deps.GetNext(pos);
      if (dep.m_nPropId == StylePropByString("background-image")) {
        frame.m_sBackgroundImageConst = dep.m_sConstName;
      }
    }
  }
  if (const CStr* pClass = FindAttr(aAttrs, attrClass)) ParseClassAttr(*pClass, frame.m_aClasses);
  StoreStrAttr(aAttrs, attrTooltipText, frame.m_sTooltip);
  StoreStrAttr(aAttrs, attrAriaLabel, frame.m_sAriaLabel);
  return StoreEventAttrs(aAttrs, frame);
}

// Reads the attributes that depend on the kind of widget, so frame.m_element must be set before
// the call. Values go into frame fields or the frame's style; no widget is touched here.
void Handler::StoreElementAttrs(const TavHtmlAttrList& aAttrs, CFrame& frame) {
  auto inputExtras = [&] {
    // Read-only goes by presence, so even readonly="false" switches it on, whereas focusable is
    // parsed as a boolean and is ignored if it does not parse.
    if (IsPresent(aAttrs, attrReadOnly)) frame.m_style.SetProperty(EnTavUIStyleId::ReadOnly, CTavUIVariant(true));
    bool b = false;
    if (const CStr* p = FindAttr(aAttrs, attrFocusable); p != nullptr && ParseBool(*p, b)) {
      frame.m_style.SetProperty(EnTavUIStyleId::Focusable, CTavUIVariant(b));
    }
    StoreStrAttr(aAttrs, attrPlaceholder, frame.m_sPlaceholder);
  };
  // Stores each size as both minimum and preferred value. CreateTavUIElement reads the minimum
  // back as the picture's size, so dropping it would make pictures 0 by 0.
  auto sizes = [&] {
    int32_t n = 0;
    if (const CStr* p = FindAttr(aAttrs, attrWidth); p != nullptr && ParsePixels(*p, n)) {
      frame.m_style.SetProperty(EnTavUIStyleId::MinWidth, CTavUIVariant(n));
      frame.m_style.SetProperty(EnTavUIStyleId::PreferredWidth, CTavUIVariant(n));
    }
    if (const CStr* p = FindAttr(aAttrs, attrHeight); p != nullptr && ParsePixels(*p, n)) {
      frame.m_style.SetProperty(EnTavUIStyleId::MinHeight, CTavUIVariant(n));
      frame.m_style.SetProperty(EnTavUIStyleId::PreferredHeight, CTavUIVariant(n));
    }
  };
  CStr s;
  switch (frame.m_element) {
    case enElement_Static:
      // The flag is set only for a recognised word. ApplyAlignment relies on it to tell a chosen
      // alignment from the field's default.
      if (StoreStrAttr(aAttrs, attrAlign, s) && HorizAlignByString(s, frame.m_eHorizAlign)) {
        frame.m_bHasHorizAlign = true;
      }
      if (StoreStrAttr(aAttrs, attrVAlign, s) && VerticalAlignByString(s, frame.m_eVertAlign)) {
        frame.m_bHasVertAlign = true;
      }
      break;
    case enElement_Edit:
      StoreIntAttr(aAttrs, attrSize, frame.m_nSize);
      if (StoreStrAttr(aAttrs, attrType, s) && s == "password") frame.m_bPassword = true;
      inputExtras();
      break;
    case enElement_MultilineEdit:
      inputExtras();
      break;
    case enElement_NumberEdit:
    case enElement_NumberEditWithStep:
      StoreIntAttr(aAttrs, attrMin, frame.m_nMin);
      StoreIntAttr(aAttrs, attrMax, frame.m_nMax);
      // The edit with step shares the range but takes no placeholder.
      if (frame.m_element == enElement_NumberEdit) {
        StoreStrAttr(aAttrs, attrPlaceholder, frame.m_sPlaceholder);
      }
      break;
    case enElement_Button:
      if (IsPresent(aAttrs, attrDefault)) frame.m_bDefault = true;
      if (IsPresent(aAttrs, attrClosesWindow)) frame.m_bClosesWindow = true;
      if (StoreStrAttr(aAttrs, attrResultCode, s)) frame.m_nResultCode = ResultCodeByString(s);
      break;
    case enElement_RadioButton:
      StoreStrAttr(aAttrs, attrName, frame.m_sRadioGroup);
      break;
    case enElement_Picture: {
      if (const CStr* p = FindAttr(aAttrs, attrSrc)) {
        TavTermErr err;
        CStr sErr;
        // A source that does not parse is reset, so nothing partly read is left behind, and the
        // tag is still accepted.
        if (!frame.m_src.Parse(CStr(*p).Trim(), err, sErr)) frame.m_src.Init();
      }
      sizes();
      break;
    }
    case enElement_Table:
    case enElement_TableWnd:
    case enElement_ListSelector:
    case enElement_ListSelectorItem:
    case enElement_Details: {
      StoreIntAttr(aAttrs, attrCellPadding, frame.m_nCellPadding);
      StoreIntAttr(aAttrs, attrGaps, frame.m_nGaps);
      StoreIntAttr(aAttrs, attrRowGap, frame.m_nRowGap);
      StoreIntAttr(aAttrs, attrColumnGap, frame.m_nColumnGap);
      // A number is tried first; only if that fails is the same attribute read as a word. So "120"
      // lands in m_nCellWidth, while the flexy keyword changes the style instead and leaves the
      // number alone. The height below works the same way.
      if (!StoreIntAttr(aAttrs, attrCellWidth, frame.m_nCellWidth) &&
          StoreStrAttr(aAttrs, attrCellWidth, s) && AttrValueByString(s) == attrValueFlexy) {
        frame.m_style.CellFlexyWidth();
      }
      if (!StoreIntAttr(aAttrs, attrCellHeight, frame.m_nCellHeight) &&
          StoreStrAttr(aAttrs, attrCellHeight, s) && AttrValueByString(s) == attrValueFlexy) {
        frame.m_style.CellFlexyHeight();
      }
      break;
    }
    case enElement_ProgressBar:
      sizes();
      // Without a usable maximum the range is 1, so a value of 0 or 1 means an empty or a full
      // bar.
      if (!StoreIntAttr(aAttrs, attrMax, frame.m_nMax)) frame.m_nMax = 1;
      StoreIntAttr(aAttrs, attrValue, frame.m_nValue);
      break;
    default:
      break;
  }
}

void Handler::StoreSpecificTagAttrs(EnTag eTag, const TavHtmlAttrList& aAttrs, CFrame& frame) {
  if (eTag == tagTd) StoreIntAttr(aAttrs, attrColSpan, frame.m_nColSpan);
}

// The generic step runs first and is the only one that can refuse the tag. It also parses the
// style attribute, so width and height attributes are written to the style after it.
bool Handler::StoreTagAttrs(EnTag eTag, const TavHtmlAttrList& aAttrs, CFrame& frame) {
  if (!StoreGenericAttrs(aAttrs, frame)) return false;
  StoreElementAttrs(aAttrs, frame);
  StoreSpecificTagAttrs(eTag, aAttrs, frame);
  return true;
}

// Counts the decimal digits of the maximum to size a number field. For 250, log10 is about 2.4,
// the floor is 2, and the result is 3 characters.
int Handler::GetMaxCharWidth(const CFrame& frame) {
  if (frame.m_nMax <= 0) return 1;  // no logarithm: one digit (0) shows
  return static_cast<int>(std::floor(std::log10(static_cast<double>(frame.m_nMax)))) + 1;
}

// Replaces each IDS_ token in place by its localized text. A token runs up to the next character
// of kEnds or to the end of the text, so in "IDS_OK: done" the token is "IDS_OK" and the name
// looked up is "OK".
void Handler::LocalizeText(CStrW& sText) {
  static const char16_t kEnds[] = u"\\/[]:|<>+=;.,*? \r\n\t";
  int nPos = 0;
  for (;;) {
    const int nId = sText.Find(u"IDS_", nPos);
    if (nId < 0) break;
    int nEnd = sText.FindOneOf(kEnds, nId);
    if (nEnd < 0) nEnd = sText.GetLength();
    const CStrW sId = sText.Mid(nId, nEnd - nId);
    CStr sLocalized;
    if (!CLocalizedString::StringIdToLocalized(GfUnicodeToUtf8(sId.Mid(4)), sLocalized) ||
        sLocalized.IsEmpty()) {
      // An unknown or empty translation leaves the token in the text. The search moves past it, or
      // the loop would find the same token for ever.
      nPos = nEnd;
      continue;
    }
    const CStrW sResult = GfUtf8ToUnicode(sLocalized);
    sText.Replace(sId, sResult);
    // The search resumes behind the inserted text, so a translation that itself contains IDS_ is
    // not expanded again.
    nPos = nId + sResult.GetLength();
  }
  // Runs even when no token was found, and after all replacements, so doubled percent signs from
  // translations collapse too: "50%%" becomes "50%".
  sText.Replace(u"%%", u"%");
}

CStrW Handler::Localized(const CStr& sText) {
  CStrW s = GfUtf8ToUnicode(sText);
  LocalizeText(s);
  return s;
}

// Queues the lookup in m_aCompletionHandlers. Background images go into the separate list
// m_aBeforeFinalizeHandlers instead.
void Handler::DeferImageLoadingFromConst(const CStr& sName, CTavUIPicture* pPicture,
                                         int32_t nWidth, int32_t nHeight) {
  TAV::CTavAutoPtr<ParsingCompletionHandler> p(
      new DeferredPictureLoaderFromConst(sName, pPicture, nWidth, nHeight));
  m_aCompletionHandlers.Add(p);
}

void Handler::DeferBackgroundImageLoadingFromConst(const CStr& sName, ITavUIElement* pElement) {
  TAV::CTavAutoPtr<ParsingCompletionHandler> p(new DeferredBackgroundImageLoader(pElement, sName));
  m_aBeforeFinalizeHandlers.Add(p);
}

// Makes the widget for a frame whose attributes and character data are already collected, and
// stores it in frame.m_pElement. The Apply methods read that field, so they have to run after this
// one.
void Handler::CreateTavUIElement(CFrame& frame) {
  CStrW sText = Localized(CStr(frame.m_sCharData).Trim());
  CRefCountingPtr<ITavUIElement> sp;
  // Reads a number from the frame's style, with 0 for a property that was never set.
  auto intProp = [&](int nId) {
    const CTavUIVariant* p = frame.m_style.GetProperty(nId);
    return p != nullptr ? p->GetInt() : 0;
  };
  switch (frame.m_element) {
    case enElement_Static:
      if (sText.IsEmpty()) {
        // The frame's kind changes along with the widget, so later steps such as ApplyStyleProps
        // and ApplyEventHandler see a space and not a text.
        frame.m_element = enElement_Space;
        sp = new CTavUISpace();
        break;
      } else {
        auto* p = new CTavUIStatic(sText.GetRawString());
        // These are defaults. ApplyStyleProps writes the frame's own style later, so the markup
        // can still override them.
        p->SetProperty(EnTavUIStyleId::Multiline, CTavUIVariant(false));
        p->SetProperty(EnTavUIStyleId::WordWrap, CTavUIVariant(false));
        p->SetProperty(EnTavUIStyleId::AccRole, CTavUIVariant(41));
        sp = p;
        if (!frame.m_sHref.IsEmpty()) m_pHtmlContainer->SetHyperlinkToText(p, frame.m_sHref);
      }
      break;
    case enElement_Space:
      sp = new CTavUISpace();
      break;
    case enElement_Edit:
    // Both edits use the same widget class. The Protected property decides whether input is
    // hidden, and only the number edit is limited to numbers and sized by the digits of its
    // maximum.
    case enElement_NumberEdit: {
      auto* p = new CTavUIPasswordEdit();
      if (!frame.m_sPlaceholder.IsEmpty()) p->CueBanner(Localized(frame.m_sPlaceholder));
      if (frame.m_element == enElement_Edit) {
        p->SetProperty(EnTavUIStyleId::Protected, CTavUIVariant(frame.m_bPassword));
      } else {
        p->SetProperty(EnTavUIStyleId::Protected, CTavUIVariant(false));
        p->SetProperty(EnTavUIStyleId::Number, CTavUIVariant(true));
        p->WidthChars(GetMaxCharWidth(frame));
      }
      sp = p;
      break;
    }
    case enElement_MultilineEdit:
      sp = m_pHtmlContainer->CreateMultilineEdit(frame.m_sId);
      break;
    case enElement_NumberEditWithStep:
    {
      auto* pNum = m_pHtmlContainer->AddNumericalEditWithStep(frame.m_nMin, frame.m_nMax,
                                                              GetMaxCharWidth(frame));
      // The tooltip and accessible name go to the edit object itself; the shared code at the end
      // also sets the tooltip on its view element.
      if (!frame.m_sTooltip.IsEmpty()) pNum->SetTooltipText(Localized(frame.m_sTooltip));
      if (!frame.m_sAriaLabel.IsEmpty()) pNum->SetAccName(Localized(frame.m_sAriaLabel));
      sp = pNum->GetViewElement();
      break;
    }
    case enElement_Button: {
      auto* p = new CTavUIButton(sText.GetRawString());
      // Both conditions are needed: a button marked as closing the window but without a positive
      // result code gets no closing action.
      if (frame.m_bClosesWindow && frame.m_nResultCode > 0) {
        m_pHtmlContainer->SetButtonClosesWindow(p, frame.m_nResultCode);
      }
      p->SetProperty(EnTavUIStyleId::Default, CTavUIVariant(frame.m_bDefault));
      if (!frame.m_sAriaLabel.IsEmpty()) {
        p->SetProperty(EnTavUIStyleId::AccName, CTavUIVariant(Localized(frame.m_sAriaLabel)));
      }
      sp = p;
      break;
    }
    case enElement_CheckBox:
      sp = new CTavUICheckBox(sText.GetRawString());
      break;
    case enElement_RadioButton:
      sp = new CTavUIRadioButton(sText.GetRawString());
      break;
    case enElement_Select:
      sp = new CTavUISelect();
      break;
    case enElement_Picture: {
      // These come from the width and height stored by StoreElementAttrs, or from a minimum size
      // in the style attribute.
      const int nWidth = intProp(EnTavUIStyleId::MinWidth), nHeight = intProp(EnTavUIStyleId::MinHeight);
      CRefCountingPtr<CTavUIPicture> spPicture(new CTavUIPicture());
      CTavUIImage* pImage = nullptr;
      bool bDeferred = false;
      switch (frame.m_src.m_eType) {
        case CTavUIHtmlUrl::enUrl_ResourceId:
          pImage = new CTavUIQtImage(static_cast<unsigned>(frame.m_src.m_nResourceId), nWidth,
                                     nHeight);
          break;
        case CTavUIHtmlUrl::enUrl_ResourceName: {
          const CStr sPath = GetResourceFullPath(frame.m_src.m_sName);
          // A resource name without a path leaves pImage null, which ends in the assert below and
          // a picture without an image.
          if (!sPath.IsEmpty()) pImage = new CTavUIQtImage(sPath, nWidth, nHeight);
          break;
        }
        case CTavUIHtmlUrl::enUrl_File:
          pImage = new CTavUIQtImage(frame.m_src.m_sName, nWidth, nHeight);
          break;
        case CTavUIHtmlUrl::enUrl_Data: {
          auto* p = new CTavUIQtImage();
          p->SetSourceSVG(frame.m_src.m_sData);
          pImage = p;
          spPicture->SetSize(TavSize(nWidth, nHeight));
          break;
        }
        case CTavUIHtmlUrl::enUrl_Const: {
          const bool bDark =
              CTavUIHtmlMedia::GetPreferredColorScheme() == CTavUIHtmlMedia::enDark;
          // The dark constant is used only if a source tag supplied one and the dark scheme is
          // preferred. The choice is made once, here, so the source tag must have been handled
          // before the picture is created.
          const CStr& sName = !frame.m_sDarkSourceConst.IsEmpty() && bDark
                                  ? frame.m_sDarkSourceConst
                                  : frame.m_src.m_sName;
          DeferImageLoadingFromConst(sName, RawPtr(spPicture), nWidth, nHeight);
          bDeferred = true;
          break;
        }
        default:
          break;
      }
      // A deferred picture has no image yet, and that is expected; the null check applies only to
      // sources that are loaded right away.
      if (!bDeferred) {
        if (pImage == nullptr) {
          TAV_ASSERT_EX(false, 0, "pImage", 0);
        } else {
          spPicture->SetImage(pImage);
        }
      }
      sp = RawPtr(spPicture);
      break;
    }
    case enElement_Table:
      sp = new CTavUITablePane();
      break;
    case enElement_TableWnd: {
      auto* p = new CTavUITablePaneWnd();
      p->PropagateOnScrollChanged(false);
      sp = p;
      break;
    }
    case enElement_ListSelector:
    case enElement_ListSelectorItem:
      // The enclosing table's element is passed along, or null at the top level. A null result
      // sets an error, and the frame is left without an element.
      sp = m_pHtmlContainer->CreateListSelectorElement(
          frame.m_element, ParentTableFrame() ? RawPtr(ParentTableFrame()->m_pElement) : nullptr);
      if (sp == nullptr) {
        SetErrorString("A list selector needs the forms library");
      }
      break;
    case enElement_VertSplitter:
    case enElement_HorizSplitter: {
      const bool bVertical = frame.m_element == enElement_VertSplitter;
      auto* p = new CTavUISplitter(bVertical);
      p->OnSplitterNotify(&SplitterHandler(), &CMacSplitterHandler::OnSplitterNotify);
      const bool bDark = CTavUIHtmlMedia::GetPreferredColorScheme() == CTavUIHtmlMedia::enDark;
      // The cast keeps the bit pattern of colours whose top bit is set, since the property holds a
      // signed int.
      p->SetProperty(EnTavUIStyleId::ForegroundColor,
                     CTavUIVariant(static_cast<int>(bDark ? 0xFF4C4442u : 0xFFC8C8C8u)));
      p->SetLineWidth(1.0);
      sp = p;
      break;
    }
    case enElement_ProgressBar: {
      auto* p = new CTavUIProgressBar();
      p->SetRange(frame.m_nMax);
      p->SetStep(frame.m_nValue);
      // Default height only. A height attribute sits in the frame's style and is applied later by
      // ApplyStyleProps, so height="8" replaces the 20.
      p->SetProperty(EnTavUIStyleId::MinHeight, CTavUIVariant(20));
      p->SetProperty(EnTavUIStyleId::PreferredHeight, CTavUIVariant(20));
      sp = p;
      break;
    }
    case enElement_Details:
      // The frame keeps the details object as well as its pane: ApplyElementProps asks it for the
      // pane again, and a summary needs it for its text element.
      frame.m_pDetailsElement = m_pHtmlContainer->AddDetailsElement();
      sp = frame.m_pDetailsElement->GetPane();
      break;
    case enElement_Summary:
      // A summary creates no widget of its own but fills the one owned by the details object.
      // Without that object sp stays null and the method returns below.
      if (frame.m_pDetailsElement != nullptr) {
        CTavUIStatic* pSummary = frame.m_pDetailsElement->GetSummaryElement();
        pSummary->SetText(sText);
        sp = pSummary;
      }
      break;
    default:
      return;
  }
  if (sp == nullptr) return;
  if (!frame.m_sTooltip.IsEmpty()) sp->SetTooltipText(Localized(frame.m_sTooltip));
  if (!frame.m_sBackgroundImageConst.IsEmpty()) {
    // Only the name is known at this point; the image data is set by the handler once constants
    // can be looked up.
    DeferBackgroundImageLoadingFromConst(frame.m_sBackgroundImageConst, RawPtr(sp));
  }
  frame.m_pElement = sp;
}

// An id without an entry in m_mapIdStyles is normal and changes nothing.
void Handler::ApplyPropsForElementWithId(const CStr& sId, ITavUIElement* pElement) {
  const auto* pPair = m_mapIdStyles.Lookup(sId);
  if (pPair == nullptr) return;
  ApplyStylePropsToElement(pPair->m_value, pElement);
}

// Sets the classes on the element in their markup order. For a picture the given table receives
// the same classes as well.
void Handler::ApplyClasses(const std::vector<CStr>& aClasses, ITavUIElement* pTable,
                           EnTavUIElementType eType, ITavUIElement* pElement) {
  for (const CStr& sClass : aClasses) {
    if (pElement != nullptr) pElement->SetClass(sClass);
    if (eType == enElement_Picture && pTable != nullptr) pTable->SetClass(sClass);
  }
}

void Handler::ApplyStylePropsToElement(const CTavUIStyle& style, ITavUIElement* pElement) {
  if (pElement == nullptr) {
    TAV_ASSERT_EX(false, 0, "pElement", 0);
    return;
  }
  for (__POSITION* pos = style.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = style.GetNext(pos);
    pElement->SetProperty(pPair->m_key, pPair->m_value);
  }
}

// Passes on only what the builder handles: the two gaps and the cell properties. The second test
// is a range, so the ids from CellWidthLengthMode to HoldPlace must stay contiguous in the
// enumeration; other properties are skipped.
void Handler::ApplyStylePropsToBuilder(const CTavUIStyle& style, CTavUITableLayoutBuilder* pB) {
  if (pB == nullptr) return;
  for (__POSITION* pos = style.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = style.GetNext(pos);
    const int nId = pPair->m_key;
    if (nId == EnTavUIStyleId::RowGap || nId == EnTavUIStyleId::ColumnGap || (nId >= EnTavUIStyleId::CellWidthLengthMode && nId <= EnTavUIStyleId::HoldPlace)) {
      pB->SetProperty(nId, pPair->m_value);
    }
  }
}

// Applies the numeric attributes and events of the top frame to its widget, which must exist by
// then if an edit size or events were given.
void Handler::ApplyElementProps() {
  CFrame& top = Top();
  ITavUIElement* pElement = RawPtr(top.m_pElement);
  if (top.m_element == enElement_Edit && top.m_nSize > 0) {
    if (auto* pEdit = dynamic_cast<CTavUIPasswordEdit*>(pElement)) {
      pEdit->MinWidthChars(top.m_nSize);
    } else {
      TAV_ASSERT_EX(false, 0, "pElement", 0);
    }
  }
  // Zero and negative numbers count as not given, so a plain table skips the whole block and no
  // builder is requested for it.
  const bool bTableProps = top.m_nCellPadding > 0 || top.m_nGaps > 0 || top.m_nRowGap > 0 ||
                           top.m_nColumnGap > 0 || top.m_nCellWidth > 0 ||
                           top.m_nCellHeight > 0 || top.m_bGroupBorder;
  if (top.IsTableLike() && bTableProps) {
    if (CTavUITableLayoutBuilder* pB = BuilderOf(top, true)) {
      // The general gap is set before the specific ones: with gaps 8 and row gap 2, the builder
      // gets Gaps(8) and then RowGap(2).
      if (top.m_nGaps > 0) pB->Gaps(top.m_nGaps);
      if (top.m_nRowGap > 0) pB->RowGap(top.m_nRowGap);
      if (top.m_nColumnGap > 0) pB->ColumnGap(top.m_nColumnGap);
    }
    ITavUIElement* pPane = top.m_element == enElement_Details && top.m_pDetailsElement
                               ? static_cast<ITavUIElement*>(top.m_pDetailsElement->GetPane())
                               : pElement;
    // List selectors take part in the gaps above, but padding, cell sizes and the group border are
    // limited to tables and details.
    if (pPane != nullptr && (top.m_element == enElement_Table || top.m_element == enElement_TableWnd ||
                             top.m_element == enElement_Details)) {
      if (top.m_nCellPadding > 0) {
        for (int nId : {EnTavUIStyleId::CellPaddingLeft, EnTavUIStyleId::CellPaddingTop, EnTavUIStyleId::CellPaddingRight, EnTavUIStyleId::CellPaddingBottom}) {
          pPane->SetProperty(nId, CTavUIVariant(top.m_nCellPadding));
        }
      }
      if (top.m_nCellWidth > 0) {
        // Mode and value are written as a pair, so the number is not read under a mode set
        // earlier.
        pPane->SetProperty(EnTavUIStyleId::CellWidthLengthMode, CTavUIVariant(0));
        pPane->SetProperty(EnTavUIStyleId::CellWidthLengthValue, CTavUIVariant(top.m_nCellWidth));
      }
      if (top.m_nCellHeight > 0) {
        pPane->SetProperty(EnTavUIStyleId::CellHeightLengthMode, CTavUIVariant(0));
        pPane->SetProperty(EnTavUIStyleId::CellHeightLengthValue, CTavUIVariant(top.m_nCellHeight));
      }
      if (top.m_bGroupBorder) {
        if (auto* pTable = dynamic_cast<CTavUITablePane*>(pPane)) {
          pTable->GroupBorder(top.m_sLegend.GetRawString());
        }
      }
    }
  }
  if (!top.m_aEvents.empty()) {
    if (pElement == nullptr) {
      TAV_ASSERT_EX(false, 0, "pElement", 0);
    } else {
      ApplyEventHandler(pElement, top.m_element, top.m_aEvents);
    }
  }
}

// Uses the frame's style twice: on the widget, if its kind allows, and on the builder of the
// target table, which picks out the cell and gap properties. The second step also runs for kinds
// that take no style themselves, so a picture can still shape its cell.
void Handler::ApplyStyleProps() {
  CFrame& top = Top();
  // The number edit with step, check boxes, radio buttons, selects,
  // pictures and splitters take no style of their own here (nor kind 7).
  const int t = top.m_element;
  // The tests are ranges over the enumeration, so inserting or moving an element kind changes
  // which widgets are styled.
  const bool bStyled = (t >= enElement_Space && t <= enElement_NumberEdit) ||
                       t == enElement_Button ||
                       (t >= enElement_Table && t <= enElement_ListSelectorItem) ||
                       t >= enElement_ProgressBar;
  if (bStyled && top.m_pElement != nullptr) ApplyStylePropsToElement(top.m_style, RawPtr(top.m_pElement));
  CFrame* pTarget = TargetTableFrame();
  if (pTarget == nullptr) {
    TAV_ASSERT_EX(false, 0, "pTableFrame", 0);
  } else {
    ApplyStylePropsToBuilder(top.m_style, BuilderOf(*pTarget));
  }
  // The style is cleared once used, so a second call on the same frame applies nothing again.
  top.m_style = CTavUIStyle();
}

// Alignment belongs to the cell and not to the widget, so it goes to the target table's builder.
// Each direction is set only if the markup gave a valid word, leaving the builder's own setting
// otherwise.
void Handler::ApplyAlignment() {
  CFrame& top = Top();
  if (!top.m_bHasHorizAlign && !top.m_bHasVertAlign) return;
  CFrame* pTarget = TargetTableFrame();
  CTavUITableLayoutBuilder* pB = pTarget ? BuilderOf(*pTarget) : nullptr;
  if (pB == nullptr) return;
  if (top.m_bHasHorizAlign) pB->HorizAlign(top.m_eHorizAlign);
  if (top.m_bHasVertAlign) pB->VertAlign(top.m_eVertAlign);
}

// Connects each stored event to one of the element's sinks. Codes with a dedicated sink for this
// kind of element get a handler without argument; the others fall through to a handler with
// argument. A click, code 1, goes to m_OnClick on a button but to m_OnEvent on a static text.
void Handler::ApplyEventHandler(ITavUIElement* pElement, EnTavUIElementType eType,
                                const std::vector<CTavUIHtmlEvent>& aEvents) {
  auto* pBase = dynamic_cast<CTavUIElementBase*>(pElement);
  // Elements not derived from CTavUIElementBase have no sinks, so their events are dropped.
  if (pBase == nullptr) return;
  for (const CTavUIHtmlEvent& ev : aEvents) {
    const int nCode = ev.m_nEventCode;
    CTavUISimpleEventSink* pSimple = nullptr;
    if (nCode == 1 && (eType == enElement_Button || eType == enElement_CheckBox ||
                       eType == enElement_RadioButton)) {
      pSimple = &pBase->m_OnClick;
    } else if ((nCode == 2 || nCode == 3) &&
               (eType == enElement_Edit || eType == enElement_MultilineEdit)) {
      pSimple = nCode == 2 ? &pBase->m_OnFocus : &pBase->m_OnBlur;
    } else if (nCode == 7 && (eType == enElement_Select || eType == enElement_ListSelector)) {
      pSimple = &pBase->m_OnChange;
    }
    if (pSimple != nullptr) {
      pSimple->AddListener(m_pHtmlContainer->AddEventHandlerNoArg(nCode, ev.m_sEventId));
    } else if (nCode == 6) {
      pBase->m_OnContextMenu.AddListener(m_pHtmlContainer->AddEventHandler(nCode, ev.m_sEventId));
    } else {
      pBase->m_OnEvent.AddListener(m_pHtmlContainer->AddEventHandler(nCode, ev.m_sEventId));
    }
  }
}

// Stores the dark variant of a picture in the top frame, for CreateTavUIElement to choose from.
// Returning true means the tag is accepted, even if it was ignored.
bool Handler::HandleSourceTag(const TavHtmlAttrList& aAttrs, TavTermErr& err, CStr& sErr) {
  CStr sMedia;
  StoreStrAttr(aAttrs, attrMedia, sMedia);
  CTavUIHtmlMedia::EnPreferredColorScheme eScheme = CTavUIHtmlMedia::enLight;
  TavTermErr mediaErr;
  CStr sMediaErr;
  // A media text that cannot be parsed and a scheme other than dark are both ignored without an
  // error; the details in mediaErr and sMediaErr are not passed on.
  if (!ParsePreferredColorScheme(sMedia, eScheme, mediaErr, sMediaErr) ||
      eScheme != CTavUIHtmlMedia::enDark) {
    return true;
  }
  CStr sSrcSet;
  StoreStrAttr(aAttrs, attrSrcSet, sSrcSet);
  CTavUIHtmlUrl url;
  TavTermErr urlErr;
  CStr sUrlErr;
  if (!url.Parse(sSrcSet, urlErr, sUrlErr)) {
    SetErrorString(CStr("Unable to parse srcset attribute: ") + sUrlErr);
  } else if (url.m_eType != CTavUIHtmlUrl::enUrl_Const) {
    // Only named constants can serve as a dark source; any other kind of address that parses is an
    // error.
    SetErrorString("Unsupported source: ");
  } else {
    Top().m_sDarkSourceConst = url.m_sName;
    return true;
  }
  // Both failing branches meet here, after the handler's error text was set, and hand that text to
  // the caller.
  err = TavTErr_Failure;
  sErr = m_sError;
  return false;
}

// An href takes precedence, and event attributes are then not read. Without one, the events are
// stored and a fixed text fills m_sHref, because CreateTavUIElement makes a hyperlink only when
// that field is not empty. A reserved event id leaves it unset.
void Handler::HandleATag(const TavHtmlAttrList& aAttrs) {
  CFrame& top = Top();
  if (StoreStrAttr(aAttrs, attrHref, top.m_sHref)) return;
  if (StoreEventAttrs(aAttrs, top)) top.m_sHref = "action link";
}

// Adds an invisible static text to the current table, carrying the value as its text and a numeric
// id. A missing or malformed id falls back to 13749.
void Handler::HandleDialogMarkTag(const TavHtmlAttrList& aAttrs) {
  CStr sValue, sId;
  StoreStrAttr(aAttrs, attrValue, sValue);
  int32_t nId = 13749;
  if (!StoreIntAttr(aAttrs, attrId, nId)) nId = 13749;
  CRefCountingPtr<CTavUIStatic> sp(new CTavUIStatic(GfUtf8ToUnicode(sValue).GetRawString()));
  sp->SetID(nId);
  sp->SetProperty(EnTavUIStyleId::Visible, CTavUIVariant(false));
  CFrame* pTable = CurrentTableFrame();
  CTavUITableLayoutBuilder* pB = pTable ? BuilderOf(*pTable) : nullptr;
  // The mark needs an enclosing table with a builder; otherwise it asserts and the new element is
  // released with its last reference.
  if (pB == nullptr) {
    TAV_ASSERT_EX(false, 0, "pTableFrame", 0);
    return;
  }
  pB->Add(RawPtr(sp));
}
