// The element base: widget kinds, widget creation, nesting rules, child
// data, placing child widgets in their container and companion elements.
#include <cmath>

#include <QProxyStyle>

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize.h"
#include "ui/markup/tav-ui-html-url.h"
#include "ui/markup/ttables-html.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-check.h"
#include "ui/qt/tav-ui-html-pane.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-layout-builder.h"
#include "ui/qt/tav-ui-password-edit.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-progress.h"
#include "ui/qt/tav-ui-select.h"
#include "ui/qt/tav-ui-splitter.h"
#include "ui/qt/tav-ui-static.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using S = EnTavUIStyleId;

CStr NameOf(EnHtmlTag eTag) { return SimpleDOM::TagName(eTag); }

void Soft(const char* pszWhat) { TavAssertFailedLine(__FILE__, __LINE__, 0, pszWhat, 0); }

bool IsTagIn(EnHtmlTag eTag, std::initializer_list<EnHtmlTag> tags) {
  for (EnHtmlTag t : tags) {
    if (t == eTag) return true;
  }
  return false;
}

// Draws everything of the application style but focus frames.
class CNoFocusFrameStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* pOption, QPainter* pPainter,
                     const QWidget* pWidget) const override {
    if (element == PE_FrameFocusRect) return;
    QProxyStyle::drawPrimitive(element, pOption, pPainter, pWidget);
  }
};

// A check box that can be kept from showing its focus frame: when it is not
// focusable by style it paints without one (focus itself is unchanged).
class CTavUINoFocusRingCheckbox : public CTavUICheckBox {
 public:
  // Focusable is set on the box itself, so that GetStyleProp in CreateElements has a value to
  // read. The focus frame goes away only where a style has turned this property off.
  explicit CTavUINoFocusRingCheckbox(const char16_t* pszCaption)
      : CTavUICheckBox(pszCaption != nullptr ? pszCaption : u"") {
    SetProperty(S::Focusable, CTavUIVariant(true));
  }

 protected:
  bool CreateElements(QWidget* pParentView) override {
    // The base call makes the view, so it must run before GetView; without a view there is nothing
    // to restyle, and the base result is returned unchanged.
    const bool bOk = CTavUIGenericTextElement::CreateElements(pParentView);
    QWidget* pView = GetView();
    if (pView != nullptr && !GetStyleProp(S::Focusable)->GetBool()) {
      auto* pStyle = new CNoFocusFrameStyle;
      pStyle->setParent(pView);  // freed with the view
      pView->setStyle(pStyle);
    }
    return bOk;
  }
};

// The divider of markup splitters takes every notification and changes
// nothing.
class CMacSplitterHandler : public CTavReferenceCountingT<CMacSplitterHandler, ITavReference> {
 public:
  bool OnSplitterNotify(ITavUIElement*, CTavUITableLayout::EnSplitterNotifyCode, int*) {
    return true;
  }
};

// Runs after the caller has set its sizes, so a vertical splitter ends with a width of 1 instead
// of 4, while a horizontal one keeps its height of 4. One static handler serves all splitters and
// therefore outlives them. The colour follows the scheme at creation; 0xFF4C4442 has red 0x42 in
// the low byte, green 0x44 and blue 0x4C.
void SetupMacSplitter(CTavUISplitter* pSplitter) {
  static CMacSplitterHandler s_handler;
  pSplitter->OnSplitterNotify(&s_handler, &CMacSplitterHandler::OnSplitterNotify);
  const bool bDark = CTavUIHtmlMedia::GetPreferredColorScheme() == CTavUIHtmlMedia::enDark;
  const unsigned nColor = bDark ? 0xFF4C4442u : 0xFFC8C8C8u;
  pSplitter->SetProperty(S::ForegroundColor, CTavUIVariant(static_cast<int>(nColor)));
  pSplitter->SetProperty(S::MinWidth, CTavUIVariant(1));
  pSplitter->SetProperty(S::PreferredWidth, CTavUIVariant(1));
  pSplitter->SetLineWidth(1.0);
}

// The sides given (0 or more) become the fixed size; a side of -1 is left
// to the picture.
void SetFixedSides(CTavUIElementBase* pWidget, const TavSize& size) {
  if (size.width >= 0) {
    pWidget->SetProperty(S::MinWidth, CTavUIVariant(static_cast<int>(size.width)));
    pWidget->SetProperty(S::PreferredWidth, CTavUIVariant(static_cast<int>(size.width)));
  }
  if (size.height >= 0) {
    pWidget->SetProperty(S::MinHeight, CTavUIVariant(static_cast<int>(size.height)));
    pWidget->SetProperty(S::PreferredHeight, CTavUIVariant(static_cast<int>(size.height)));
  }
}

// A widget's own style properties (those set on it, before any style sheet
// or default). The toolkit keeps them for its subclasses; the engine reads
// them through the inherited accessor.
struct COwnStyleReader : CTavUIElementBase {
  // A member pointer named through the derived struct passes the access check for the inherited
  // accessor, yet its type belongs to the base class, so it can be applied to an ordinary widget.
  // No object of this struct is ever created.
  static const CTavUIStylePropertySet& Of(const CTavUIElementBase* p) {
    return (p->*(&COwnStyleReader::GetOwnStyle))();
  }
};
const CTavUIStylePropertySet& OwnStyleOf(const CTavUIElementBase* p) {
  return COwnStyleReader::Of(p);
}

// The entry of the id in the set, null when it has none (no soft
// assertion for an undefined value).
const CTavUIVariant* FindProperty(const CTavUIStylePropertySet& set, int nId) {
  // A linear walk over the set. The pointer returned leads into the set itself and is good only
  // until the set changes.
  for (__POSITION* pos = set.GetStartPosition(); pos != nullptr;) {
    const auto* pPair = set.GetNext(pos);
    if (pPair->m_key == nId) return &pPair->m_value;
  }
  return nullptr;
}

// The search condition behind FindTagChild. Asking IsTag first keeps text elements from matching.
class CTagCondition : public SimpleDOM::IDomSearchCondition<CTavUIDomElementBase> {
 public:
  explicit CTagCondition(EnHtmlTag eTag) : m_eTag(eTag) {}
  bool IsTrueForElement(CTavUIDomElement* p) const override {
    return p->IsTag() && p->GetTag() == m_eTag;
  }

 private:
  EnHtmlTag m_eTag;
};

}  // namespace

// Replaces string ids by their localized texts and "%%" by "%". "100%% IDS_Done" becomes "100% "
// followed by the text for IDS_Done, or by the id itself when no text is found. A single "%" is
// copied as it is. The work is done in UTF-8, where the characters of an id are single bytes.
CStrW TavUIHtmlLocalizeText(const CStrW& sText) {
  CStr s = GfUnicodeToUtf8(sText);
  CStr sOut;
  int i = 0;
  const int n = s.GetLength();
  while (i < n) {
    if (s[i] == '%' && i + 1 < n && s[i + 1] == '%') {
      sOut += '%';
      i += 2;
      continue;
    }
    // An id must begin at the start of a word: the "IDS_" inside "MY_IDS_X" follows an underscore
    // and stays untouched. The casts to unsigned char are needed because isalnum is undefined for
    // negative values, which the bytes of non-ASCII text can be.
    if (s.Mid(i, 4) == CStr("IDS_") &&
        (i == 0 || !(isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_'))) {
      int j = i + 4;
      while (j < n && (isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) j++;
      CStr sName = s.Mid(i, j - i);
      CStr sLocalized;
      if (CLocalizedString::StringIdToLocalized(sName, sLocalized)) {
        sOut += sLocalized;
      } else {
        sOut += sName;
      }
      i = j;
      continue;
    }
    sOut += s[i];
    i++;
  }
  return GfUtf8ToUnicode(sOut);
}

CTavUIDomElementBase::CTavUIDomElementBase() = default;
CTavUIDomElementBase::~CTavUIDomElementBase() {
  // The widget's listeners point at this element; a widget that outlives it
  // (its pane lets go later, someone else holds it) must not call back.
  if (m_pWidget != nullptr) m_pWidget->DetachAllCallbacks();
}

void CTavUIDomElementBase::HandleHtmlEvent(const CStr& /*sEventId*/, CTavUIEvent* /*pEvent*/,
                                           bool& bPassOn) {
  bPassOn = true;
}

void CTavUIDomElementBase::SetWidget(CTavUIElementBase* pWidget) { m_pWidget = pWidget; }

// Null when the element belongs to no document or to one that is no markup document; callers have
// to check before they use constants or create text areas.
CTavUIHtmlDocument* CTavUIDomElementBase::GetHtmlDocument() {
  return dynamic_cast<CTavUIHtmlDocument*>(GetDocument());
}

// --- Kinds

bool CTavUIDomElementBase::IsTextGUI() const { return IsText() || GetTag() == htDialogMark; }
// A row counts as a container although it gets no widget, so code that takes the container path
// must not assume that GetWidget or GetHtmlHost returns something.
bool CTavUIDomElementBase::IsContainerGUI() const {
  return !IsText() && SimpleDOM::IsGuiContainerElementTag(GetTag());
}
bool CTavUIDomElementBase::IsPictureGUI() const {
  return !IsText() && (GetTag() == htPicture || GetTag() == htImg);
}
bool CTavUIDomElementBase::IsControlGUI() const {
  return !IsText() && IsTagIn(GetTag(), {htInput, htButton, htSelect, htTextarea, htVSplitter,
                                         htHSplitter, htProgress, htHr, htListView});
}
// htBr appears here and in IsMarkup as well: it creates no widget, yet its end is still passed on
// to the parent's pane as a line change.
bool CTavUIDomElementBase::IsNonGUI() const {
  return !IsText() && IsTagIn(GetTag(), {htHtml, htHead, htTitle, htStyle, htLabel, htLegend,
                                         htOption, htSource, htConst, htBr});
}
bool CTavUIDomElementBase::IsGUI() const {
  return IsTextGUI() || IsContainerGUI() || IsPictureGUI() || IsControlGUI();
}
// A range test on the enumerators, so their order matters: a tag inserted between htBr and htEm
// becomes markup without a change here.
bool CTavUIDomElementBase::IsMarkup() const {
  return !IsText() && GetTag() >= htBr && GetTag() <= htEm;
}

// --- Creation

bool CTavUIDomElementBase::CreateGUI(CStr& sErr) {
  if (IsTextGUI()) {
    CreateTextGUI();
    return true;
  }
  if (IsContainerGUI()) return CreateContainerGUI(sErr);
  if (IsPictureGUI()) return CreatePictureGUI(sErr);
  if (IsControlGUI()) return CreateControlGUI(sErr);
  return false;
}

void CTavUIDomElementBase::CreateTextGUI() {
  if (GetTag() == htDialogMark) {
    CStr sId = GetAttribute(haId);
    CRefCountingPtr<CTavUIStatic> pMark(
        new CTavUIStatic(GfUtf8ToUnicode(GetAttribute(haValue)).GetRawString()));
    pMark->SetID(sId.IsEmpty() ? 13749 : tav_atoi(sId.GetRawString(), nullptr, 10));
    pMark->SetVisible(false);
    m_pWidget = pMark;
    return;
  }
  CStr sText = GetText();
  // Each of these characters becomes one blank, so "a\r\nb" turns into "a  b" with two. The
  // cleaned and localized text is stored back in the element before the widget is made, so that
  // both hold the same text.
  sText.Replace('\t', ' ');
  sText.Replace('\r', ' ');
  sText.Replace('\n', ' ');
  SetText(sText);
  LocalizeText();
  CRefCountingPtr<CTavUIStatic> pStatic(new CTavUIStatic(GetText().GetRawString()));
  pStatic->SetProperty(S::DrawPrefix, CTavUIVariant(false));
  CElement* pParent = GetParent();
  CTavUIElementBase* pParentWidget = pParent != nullptr ? pParent->GetWidget() : nullptr;
  if (pParentWidget != nullptr) {
    // The parent widget's own properties: what its element set on it, not
    // what its style or defaults would give.
    const CTavUIStylePropertySet& own = OwnStyleOf(pParentWidget);
    // Yields null for a property that is absent as well as for one present but undefined, so that
    // the text widget keeps its own default in both cases.
    auto defined = [&](int nId) {
      const CTavUIVariant* p = own.GetStartPosition() != nullptr ? FindProperty(own, nId) : nullptr;
      return p != nullptr && p->IsDefined() ? p : nullptr;
    };
    // The text sits in a widget of its own, so wrapping and ellipsis settings of the parent reach
    // it only through this copy. They are read while the text is created, so the parent's style
    // must have been applied by then.
    for (int nId : {S::EndEllipsis, S::Multiline, S::WordWrap, S::CharWrap}) {
      if (const CTavUIVariant* pValue = defined(nId)) pStatic->SetProperty(nId, *pValue);
    }
    const CTavUIVariant* pMode = defined(S::CellWidthLengthMode);
    // Width mode 2 is handed down from the parent unless the parent's style for its children names
    // a horizontal alignment.
    if (FindProperty(pParent->GetChildrenStyle(), S::CellHorizontalAlign) == nullptr &&
        pMode != nullptr && pMode->GetInt() == 2) {
      pStatic->SetProperty(S::CellWidthLengthMode, CTavUIVariant(2));
      pStatic->SetProperty(S::HtmlItemWidthMode, CTavUIVariant(2));
    }
  }
  m_pWidget = pStatic;
}

// Nesting is checked first, before a widget exists. The switch then creates the widget and sets
// what the tag itself implies, and the style, class and event attributes follow. A failure after
// the switch leaves the widget in m_pWidget.
bool CTavUIDomElementBase::CreateContainerGUI(CStr& sErr) {
  const EnHtmlTag eTag = GetTag();
  CElement* pParent = GetParent();
  if (pParent == nullptr || pParent == GetDocument()) {
    if (pParent == nullptr) {
      sErr.Format("<%s> not allowed under root", NameOf(eTag).GetRawString());
      return false;
    }
  }
  // A parent that is no tag, such as the document, becomes htNone and so passes the three table
  // checks below.
  const EnHtmlTag eParent = pParent->IsTag() ? pParent->GetTag() : htNone;
  if (eParent == htTable && !IsTagIn(eTag, {htTr, htThead, htTbody, htTfoot})) {
    sErr.Format("<%s> not allowed under <table>", NameOf(eTag).GetRawString());
    return false;
  }
  if (IsTagIn(eParent, {htThead, htTbody, htTfoot}) && eTag != htTr) {
    sErr.Format("<%s> not allowed under <%s>", NameOf(eTag).GetRawString(),
                NameOf(eParent).GetRawString());
    return false;
  }
  if (eParent == htTr && !IsTagIn(eTag, {htTh, htTd})) {
    sErr.Format("<%s> not allowed under <tr>", NameOf(eTag).GetRawString());
    return false;
  }
  switch (eTag) {
    case htBody:
      if (!CreateHTMLFlowContainer(true, sErr)) return false;
      // A body without a load handler of its own gets the name "OnLoad"; one given in the markup
      // is kept.
      if (!HasAttribute(haOnLoad)) SetAttribute(haOnLoad, "OnLoad");
      break;
    case htTable:
    case htThead:
    case htTbody:
    case htTfoot:
      if (!CreateTableGUI(sErr)) return false;
      // The container and cell attributes are passed on for the table alone. The sections share
      // its creation call and skip this step.
      if (eTag == htTable) {
        if (!PassContainerAttrsToGUI(sErr) || !PassCellAttrsToGUI(sErr) ||
            !PassHtmlCellAttrsToGUI(sErr)) {
          return false;
        }
      }
      break;
    // A row has no widget: its cells go into the pane of the table or section around it. The calls
    // after the switch still run for a row, with m_pWidget null, and must allow for that.
    case htTr:
      break;
    case htTh:
    case htTd:
      if (!CreateHTMLFlowContainer(true, sErr)) return false;
      break;
    case htFieldset:
    case htSummary:
    case htForm:
    case htDiv:
    case htSpan:
    case htP:
    case htH1:
    case htH2:
    case htH3:
    case htH4:
    case htH5:
    case htH6:
      if (!CreateHTMLFlowContainer(false, sErr)) return false;
      break;
    case htA:
      if (!CreateHTMLFlowContainer(false, sErr)) return false;
      m_pWidget->SetClass("ttables-html-link");
      m_pWidget->SetCursor(CTavUIQtImage::CursorPointingHand());
      break;
    case htDetails:
      if (!CreateHTMLFlowContainer(false, sErr)) return false;
      // Both attributes are overwritten whatever the markup says. Starting at "0" agrees with the
      // closed marker class that AddCompanionElement gives to the summary.
      SetAttribute(haOpen, "0");
      SetAttribute(haOnLoad, "_DetailsOnLoad");
      break;
    case htB:
      if (!CreateHTMLFlowContainer(false, sErr)) return false;
      m_pWidget->SetProperty(S::FontWeight, CTavUIVariant(9));
      break;
    case htI:
    case htEm:
      if (!CreateHTMLFlowContainer(false, sErr)) return false;
      m_pWidget->SetProperty(S::FontStyle, CTavUIVariant(2));
      break;
    case htU:
      if (!CreateHTMLFlowContainer(false, sErr)) return false;
      m_pWidget->SetProperty(S::FontStyle, CTavUIVariant(4));
      break;
    default:
      sErr.Format("<%s>: not a container element", NameOf(eTag).GetRawString());
      return false;
  }
  InitStyleAttr();
  // The style attribute comes after the properties set in the switch, so that a style on a bold or
  // italic element is written later than the tag's own font setting.
  if (!PassStyleAttrToGUI(sErr)) {
    // The message is copied first because Format writes into sErr while it would still be reading
    // the old text from it.
    CStr sInner = sErr;
    sErr.Format("<%s> style: %s", NameOf(eTag).GetRawString(), sInner.GetRawString());
    return false;
  }
  PassCursorAttrToGUI(sErr);
  PassClassAttrToGUI();
  PassEventAttrsToGUI();
  return true;
}

// The type is compared exactly, so "Scrollable" gives the plain pane. The widget is stored before
// the attributes are passed on, because they are written to it. Body and table cells take the
// table cell attributes, the other containers the flow ones.
bool CTavUIDomElementBase::CreateHTMLFlowContainer(bool bAsTableCell, CStr& sErr) {
  if (GetAttribute(haType) == CStr("scrollable")) {
    m_pWidget = new CTavUIHtmlPaneWnd;
  } else {
    m_pWidget = new CTavUIHtmlPane;
  }
  if (!PassContainerAttrsToGUI(sErr) || !PassCellAttrsToGUI(sErr)) return false;
  return bAsTableCell ? PassTableCellAttrsToGUI(sErr) : PassHtmlCellAttrsToGUI(sErr);
}

// A missing or empty side stays -1. Values go through the CSS term, so points work too: a width of
// "12pt" gives 12 * 96 / 72 = 16, and without a height the result is (16, -1). The size is written
// only when both sides are fine.
bool CTavUIDomElementBase::GetImageSizes(TavSize& size, CStr& sErr) {
  int nWidth = -1, nHeight = -1;
  struct Side {
    EnHtmlAttr eAttr;
    const char* pszErr;
    int* pValue;
  } sides[] = {{haWidth, "bad <img> width '%s'", &nWidth},
               {haHeight, "bad <img> height '%s'", &nHeight}};
  for (const Side& side : sides) {
    CStr sText = GetAttribute(side.eAttr);
    if (sText.IsEmpty()) continue;
    CTavUICSSParser::Term term;
    term.SetString(sText);
    CStr sIgnored;
    if (!term.ToPixels(sIgnored)) {
      sErr.Format(side.pszErr, sText.GetRawString());
      return false;
    }
    *side.pValue = term.m_nNumber;
  }
  size = TavSize(nWidth, nHeight);
  return true;
}

// Three cases: a picture gets an empty widget that is filled at its closing tag, an image inside a
// picture gets none, and an image elsewhere is built at once. The middle case goes on to the style
// and class calls without a widget.
bool CTavUIDomElementBase::CreatePictureGUI(CStr& sErr) {
  const EnHtmlTag eTag = GetTag();
  CElement* pParent = GetParent();
  if (eTag == htPicture) {
    m_pWidget = new CTavUIPicture;
    PassEventAttrsToGUI();
  } else if (eTag == htImg && pParent != nullptr && pParent->IsTag() &&
             pParent->GetTag() == htPicture) {
    // This image is only a source for the picture around it. With no widget behind it, an id here
    // would lead the id-based calls to nothing, so it is refused.
    if (HasAttribute(haId)) {
      sErr = "<img> inside of <picture>: id attribute not allowed, add id to <picture> instead";
      return false;
    }
  } else if (eTag == htImg) {
    // The size is needed twice, first to build the image and then to fix the sides of the widget.
    // An empty source is accepted and leaves a picture without an image, which still gets its
    // size.
    TavSize size;
    if (!GetImageSizes(size, sErr)) return false;
    CRefCountingPtr<CTavUIPicture> pPicture(new CTavUIPicture);
    m_pWidget = pPicture;
    CStr sSrc = GetAttribute(haSrc);
    sSrc.Trim();
    if (!sSrc.IsEmpty()) {
      CTavUIImage* pImage =
          CTavUIHtmlParser::GetImageFromSource(GetHtmlDocument(), sSrc, size, sErr);
      if (pImage == nullptr) {
        sErr = CStr("<img> src: ") + sErr;
        return false;
      }
      pPicture->SetImage(pImage);
    }
    SetFixedSides(pPicture, size);
    PassEventAttrsToGUI();
  } else {
    Soft("CreatePictureGUI on a tag that is no picture");
    sErr.Format("<%s>: %s", NameOf(eTag).GetRawString(),
                "you should not call CreatePictureGUI() on such elements");
    return false;
  }
  if (!PassStyleAttrToGUI(sErr)) {
    CStr sInner = sErr;
    sErr.Format("<%s> style: %s", NameOf(eTag).GetRawString(), sInner.GetRawString());
    return false;
  }
  PassClassAttrToGUI();
  return true;
}

bool CTavUIDomElementBase::CreateControlGUI(CStr& sErr) {
  const EnHtmlTag eTag = GetTag();
  const CStr sTag = NameOf(eTag);
  // Bits for the attributes that wait until style, class and events have been passed on. Text and
  // password fields take the size and the value, number fields min, max and the value; the other
  // controls leave nPass at 0.
  enum { kSize = 1, kMinMax = 2, kValue = 4 };
  int nPass = 0;
  switch (eTag) {
    case htInput: {
      CTavUIDomElementControlGUI control(*Self());
      const CStr sType = control.GetInputType();
      if (sType == CStr("text") || sType == CStr("password") || sType == CStr("number")) {
        // Text, password and number fields share one widget class and differ in its Protected and
        // Number properties.
        CRefCountingPtr<CTavUIPasswordEdit> pEdit(new CTavUIPasswordEdit);
        pEdit->SetProperty(S::Protected, CTavUIVariant(sType == CStr("password")));
        if (sType == CStr("number")) {
          pEdit->SetProperty(S::Number, CTavUIVariant(true));
          nPass = kMinMax | kValue;
        } else {
          nPass = kSize | kValue;
        }
        m_pWidget = pEdit;
      } else if (sType == CStr("checkbox")) {
        m_pWidget = new CTavUINoFocusRingCheckbox(nullptr);
      } else if (sType == CStr("radio")) {
        m_pWidget = new CTavUIRadioButton(u"");
        // A radio button without a name belongs to no group, so it gets no click listener. The
        // listener holds a bare pointer to this element; the destructor's DetachAllCallbacks keeps
        // it from being called later.
        if (!GetAttribute(haName).IsEmpty()) {
          m_pWidget->AddSimpleEventListener(1, new CTavSimpleEventHandlerT<CTavUIDomElementBase>(
                                                   this, &CTavUIDomElementBase::OnClick));
        }
      } else {
        sErr.Format("unsupported input type '%s'", sType.GetRawString());
        return false;
      }
      break;
    }
    case htButton:
      m_pWidget = new CTavUIButton(u"");
      break;
    case htSelect:
      m_pWidget = new CTavUISelect;
      break;
    case htTextarea: {
      // The document creates the text area, so the widget class is its choice; an element outside
      // a markup document therefore cannot have one.
      CTavUIHtmlDocument* pDoc = GetHtmlDocument();
      if (pDoc == nullptr) {
        sErr.Format("<%s>: not in a markup document", sTag.GetRawString());
        return false;
      }
      m_pWidget = pDoc->CreateTextAreaGUI(*Self());
      break;
    }
    case htVSplitter:
    case htHSplitter: {
      const bool bVertical = eTag == htVSplitter;
      CRefCountingPtr<CTavUISplitter> pSplitter(new CTavUISplitter(bVertical));
      // The fixed 4 is the thickness: the width of a vertical splitter, the height of a horizontal
      // one. The length mode is set for the other direction, along the line.
      if (bVertical) {
        pSplitter->SetProperty(S::MinWidth, CTavUIVariant(4));
        pSplitter->SetProperty(S::PreferredWidth, CTavUIVariant(4));
        pSplitter->SetProperty(S::CellHeightLengthMode, CTavUIVariant(2));
        pSplitter->SetProperty(S::CellHeightLengthValue, CTavUIVariant(0));
      } else {
        pSplitter->SetProperty(S::MinHeight, CTavUIVariant(4));
        pSplitter->SetProperty(S::PreferredHeight, CTavUIVariant(4));
        pSplitter->SetProperty(S::CellWidthLengthMode, CTavUIVariant(2));
        pSplitter->SetProperty(S::CellWidthLengthValue, CTavUIVariant(0));
      }
      SetupMacSplitter(pSplitter);
      m_pWidget = pSplitter;
      break;
    }
    case htProgress: {
      CRefCountingPtr<CTavUIProgressBar> pProgress(new CTavUIProgressBar);
      CTavUIDomElementControlGUI control(*Self());
      // The range is set before the step, so the step is given against the final maximum: max
      // "200" and value "50" lead to SetRange(200), then SetStep(50). A value that is no number is
      // ignored.
      if (HasAttribute(haMax)) pProgress->SetRange(control.GetMaxValue());
      if (HasAttribute(haValue)) {
        CTavUICSSParser::Term term;
        term.SetString(GetAttribute(haValue));
        CStr sIgnored;
        if (term.ToInt(sIgnored)) pProgress->SetStep(term.m_nNumber);
      }
      pProgress->SetProperty(S::MinHeight, CTavUIVariant(20));
      pProgress->SetProperty(S::PreferredHeight, CTavUIVariant(20));
      m_pWidget = pProgress;
      break;
    }
    case htHr:
      m_pWidget = new CTavUISpace;
      m_pWidget->SetClass("ttables-html-hr");
      m_pWidget->SetProperty(S::MinHeight, CTavUIVariant(1));
      m_pWidget->SetProperty(S::PreferredHeight, CTavUIVariant(1));
      break;
    case htListView:
      Soft("list view tags are not markup");
      return true;
    default:
      Soft("CreateControlGUI on a tag that is no control");
      sErr.Format("<%s>: %s", sTag.GetRawString(),
                  "you should not call CreateControlGUI() on such elements");
      return false;
  }
  // Adds the tag and the attribute group to the inner message and returns false, so that the
  // failing branches below can return its result directly.
  auto wrap = [&](const char* pszFormat) {
    CStr sInner = sErr;
    sErr.Format(pszFormat, sTag.GetRawString(), sInner.GetRawString());
    return false;
  };
  if (!PassStyleAttrToGUI(sErr)) return wrap("<%s> style: %s");
  PassClassAttrToGUI();
  PassEventAttrsToGUI();
  if ((nPass & kSize) != 0 && !PassInputSizeAttrToGUI(sErr)) return wrap("<%s> size attribute: %s");
  if ((nPass & kMinMax) != 0 && !PassInputMinMaxAttrsToGUI(sErr)) {
    return wrap("<%s> min/max attribute: %s");
  }
  if ((nPass & kValue) != 0) PassInputValueAttrToGUI(sErr);
  PassDefaultAttrToGUI(sErr);
  LocalizeAttributes();
  return true;
}

// --- Nesting, texts and child data

bool CTavUIDomElementBase::IsParentAllowed(CStr& sErr) {
  // The tags that need one particular direct parent. A tag without an entry, such as a label or a
  // title, is accepted anywhere. The constant's text has a place for its name, which is why it
  // goes through Format and the others do not.
  static const struct {
    EnHtmlTag eTag, eParent;
    const char* pszErr;
  } rules[] = {{htStyle, htHead, "<style> outside of <head>"},
               {htConst, htHead, "<const> name='%s' outside of <head>"},
               {htLegend, htFieldset, "<legend> outside of <fieldset>"},
               {htOption, htSelect, "<option> outside of <select>"},
               {htSource, htPicture, "<source> outside of <picture>"}};
  for (const auto& rule : rules) {
    if (rule.eTag != GetTag()) continue;
    CElement* pParent = GetParent();
    if (pParent != nullptr && pParent->IsTag() && pParent->GetTag() == rule.eParent) return true;
    if (rule.eTag == htConst) {
      sErr.Format(rule.pszErr, GetAttribute(haName).GetRawString());
    } else {
      sErr = rule.pszErr;
    }
    return false;
  }
  return true;
}

// The parents named here take text only, and a select takes options only; other tags accept
// whatever comes. A <b> inside a button fails with "<b> not allowed under <button>".
bool CTavUIDomElementBase::IsChildAllowed(CElement* pChild, CStr& sErr) {
  const EnHtmlTag eTag = GetTag();
  bool bAllowed = true;
  if (IsTagIn(eTag, {htLabel, htButton, htLegend, htOption, htTextarea})) {
    bAllowed = pChild->IsText();
  } else if (eTag == htSelect) {
    bAllowed = !pChild->IsText() && pChild->GetTag() == htOption;
  }
  if (bAllowed) return true;
  CStr sChild = pChild->IsText() ? CStr("text") : NameOf(pChild->GetTag());
  sErr.Format("<%s> not allowed under <%s>", sChild.GetRawString(), NameOf(eTag).GetRawString());
  return false;
}

// Runs when a child of a non-container ends and moves the child's text to the widget that shows
// it: the tag's own, that of its parent, or, for a label, that of another element.
bool CTavUIDomElementBase::PassChildDataToGUI(CElement* pChild, CStr& sErr) {
  switch (GetTag()) {
    case htLabel: {
      // The input is looked up at the moment the label's text ends, so it must already be in the
      // document: in the markup it has to stand before its label.
      CTavUIDomElement* pInput = CTavUIDomElementNonGUI(*Self()).GetLabelInput(sErr);
      if (pInput == nullptr) return false;
      CTavUIDomElementControlGUI(*pInput).SetInputText(pChild->GetText());
      return true;
    }
    case htButton:
      if (auto* pButton = dynamic_cast<CTavUIGenericTextElement*>(GetWidget())) {
        pButton->SetText(pChild->GetUnicodeText().GetRawString());
      }
      return true;
    case htLegend: {
      CStr sText = pChild->GetText();
      if (sText.IsEmpty()) return true;
      CElement* pParent = GetParent();
      if (pParent == nullptr) {
        sErr = "<legend>: missing parent fieldset";
        return false;
      }
      ITavUIHtmlHost* pHost = pParent->GetHtmlHost();
      if (pHost == nullptr) {
        sErr = "<legend>: parent missing HTML host interface";
        return false;
      }
      pHost->SetLegend(sText);
      return true;
    }
    case htOption: {
      CElement* pParent = GetParent();
      auto* pSelect =
          pParent != nullptr ? dynamic_cast<CTavUISelect*>(pParent->GetWidget()) : nullptr;
      // Options are added as their texts end, so the list has the order of the markup. An option
      // without text adds no entry.
      if (pSelect != nullptr) pSelect->AddItem(pChild->GetUnicodeText(), false);
      return true;
    }
    case htTextarea:
      if (auto* pEdit = dynamic_cast<CTavUIEdit*>(GetWidget())) {
        pEdit->SetText(pChild->GetUnicodeText());
        pEdit->SetSelection(-1, -1, false);
      }
      return true;
    case htHtml:
    case htHead:
    case htTitle:
    case htStyle:
    case htSelect:
    case htPicture:
      return true;
    default:
      Soft("child data for a parent that takes none");
      return true;
  }
}

// Chooses the image of a picture once its children are known. The first source whose media names
// the current scheme wins; otherwise the last image or source without media is used. With a dark
// source a.svg and an image b.svg, the dark scheme shows a.svg and the light one b.svg.
bool CTavUIDomElementBase::PassChildrenDataToGUI(const CStr& sColorScheme, CStr& sErr) {
  if (IsText() || GetTag() != htPicture) return true;
  CStr sFallback, sMatched;
  TavSize size(-1, -1);
  TAV::CTavAutoPtr<SimpleDOM::IDomElementsIterator<CTavUIDomElementBase>> pIter;
  if (GetChildrenIterator(pIter)) {
    for (; pIter->IsValid(); pIter->Next()) {
      CElement* pChild = pIter->GetElement();
      if (!pChild->IsTag()) continue;
      if (pChild->GetTag() == htImg) {
        sFallback = pChild->GetAttribute(haSrc);
        if (!pChild->GetImageSizes(size, sErr)) return false;
      } else if (pChild->GetTag() == htSource && sMatched.IsEmpty()) {
        if (!pChild->HasAttribute(haMedia)) {
          sFallback = pChild->GetAttribute(haSrcSet);
          continue;
        }
        CStr sMediaText = pChild->GetAttribute(haMedia);
        TAV::CTavAutoPtr<TavStream> pStream;
        TavOpenStrRead(sMediaText, pStream);
        CStr sMedia, sMediaErr;
        if (!CTavUICSSParser::ParseMediaList(*pStream, sMedia, sMediaErr)) {
          sErr.Format("bad media in <source> %s: %s", sMediaText.GetRawString(),
                      sMediaErr.GetRawString());
          return false;
        }
        if (sMedia.CompareNoCase(sColorScheme.GetRawString()) == 0) {
          sMatched = pChild->GetAttribute(haSrcSet);
        }
      }
    }
  }
  auto* pPicture = dynamic_cast<CTavUIPicture*>(GetWidget());
  if (pPicture == nullptr) return true;
  CStr sChosen = !sMatched.IsEmpty() ? sMatched : sFallback;
  // Both sides are required here, whereas an image on its own has each given side fixed
  // separately. The image below is still built with the size as read, -1 included.
  const bool bFixed = size.width >= 0 && size.height >= 0;
  if (!sChosen.IsEmpty()) {
    CTavUIImage* pImage =
        CTavUIHtmlParser::GetImageFromSource(GetHtmlDocument(), sChosen, size, sErr);
    if (pImage == nullptr) {
      sErr = CStr("src/srcset: ") + sErr;
      return false;
    }
    pPicture->SetImage(pImage);
  }
  if (bFixed) SetFixedSides(pPicture, size);
  return true;
}

// Called right after the element has been placed. A number input with a step gets a pane with two
// arrows, returned for the caller to place; a summary gets its marker, which is placed here, so
// the result is null. Null also stands for failure, which does not fail the load.
CTavUIDomElementBase::CElement* CTavUIDomElementBase::AddCompanionElement(const CStr& sColorScheme,
                                                                          int& nCounter) {
  if (IsText()) return nullptr;
  CElement* pParent = GetParent();
  if (GetTag() == htInput && GetAttribute(haType) == CStr("number") && HasAttribute(haStep) &&
      pParent != nullptr) {
    CElement* pDiv = CTavUIHtmlDocument::CreateElement(htDiv);
    // While parsing, the input is its parent's last child, so the appended element becomes its
    // next sibling. PassStateToCompanion finds it by that position alone.
    pParent->AppendChildElement(pDiv);
    CRefCountingPtr<CTavUIHtmlPane> pPane(new CTavUIHtmlPane);
    pPane->SetProperty(S::PaddingLeft, CTavUIVariant(2));
    pPane->SetProperty(S::PaddingRight, CTavUIVariant(2));
    pPane->SetProperty(S::PaddingTop, CTavUIVariant(0));
    pPane->SetProperty(S::PaddingBottom, CTavUIVariant(0));
    pDiv->SetWidget(pPane);
    // The arrows name their input by id, so an input without one gets a generated id:
    // "_NumericInput0" for a counter of 0, then "_NumericInput1". It is set after the element
    // joined the document, hence the explicit registration.
    if (GetAttribute(haId).IsEmpty()) {
      CStr sId;
      sId.Format("_NumericInput%d", nCounter++);
      SetAttribute(haId, sId);
      CStr sIgnored;
      RegisterInDocument(sIgnored);
    }
    static const char kUp[] =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\"><path fill=\"none\" "
        "stroke=\"currentColor\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
        "stroke-width=\"48\" d=\"M112 328l144-144 144 144\"/></svg>";
    static const char kDown[] =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\"><path fill=\"none\" "
        "stroke=\"currentColor\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
        "stroke-width=\"48\" d=\"M112 184l144 144 144-144\"/></svg>";
    CStr sErr;
    // The up arrow comes first, and AddBlock gives each arrow a line of its own, so it ends above
    // the down arrow.
    for (const auto& arrow :
         {std::pair{kUp, "_UpChevronMouse"}, std::pair{kDown, "_DownChevronMouse"}}) {
      CElement* pChevron = CTavUIHtmlParser::CreateChevron(
          arrow.first, arrow.second, GetAttribute(haId), pDiv, sColorScheme, sErr);
      if (pChevron == nullptr || pChevron->GetWidget() == nullptr) return nullptr;
      pPane->AddBlock(pChevron->GetWidget(), nullptr);
    }
    return pDiv;
  }
  if (GetTag() == htSummary && m_pWidget != nullptr) {
    ITavUIHtmlHost* pHost = GetHtmlHost();
    if (pHost == nullptr) {
      Soft("summary without HTML host");
      return nullptr;
    }
    CElement* pMarker = CTavUIHtmlDocument::CreateElement(htSpan);
    pMarker->SetAttribute(haClass, "tav-html-details-marker-closed");
    pMarker->SetAttribute(haOnMouseEvent, "_DetailsMarkerMouse");
    // Taken before the marker is inserted; afterwards the marker itself could be the first child
    // and would become its own anchor.
    CElement* pFirst = GetFirstChild();
    const bool bRight =
        pParent != nullptr && pParent->GetAttribute(haIconPos).CompareNoCase("right") == 0;
    CStr sErr;
    // The marker goes to the same place in the element tree as in the pane below: at the end for a
    // right-hand icon or an empty summary, else before the first child.
    if (bRight || pFirst == nullptr) {
      AppendChildElement(pMarker);
    } else {
      InsertChildElementBefore(pMarker, pFirst, sErr);
    }
    // Must follow the insertion, since CreateContainerGUI refuses an element without a parent.
    if (!pMarker->CreateGUI(sErr)) {
      Soft("the details marker has no widget");
      return nullptr;
    }
    pHost->AddInLine(pMarker->GetWidget(),
                     bRight || pFirst == nullptr ? nullptr : pFirst->GetWidget());
    return nullptr;
  }
  return nullptr;
}

// Keeps the arrows in step with their input when it is disabled or hidden. The test repeats the
// condition under which AddCompanionElement makes them; if the two drift apart, the state of an
// unrelated next sibling would be changed.
void CTavUIDomElementBase::PassStateToCompanion(bool bApplyEnabled, bool bEnabled,
                                                bool bApplyVisible, bool bVisible) {
  if (IsText() || GetTag() != htInput || GetAttribute(haType) != CStr("number") ||
      !HasAttribute(haStep) || GetParent() == nullptr) {
    return;
  }
  CElement* pParent = GetParent();
  int nIndex = pParent->GetIndexOfChild(Self());
  CElement* pNext = nIndex >= 0 ? pParent->GetChildAtIndex(nIndex + 1) : nullptr;
  if (pNext == nullptr || pNext->GetWidget() == nullptr) return;
  if (bApplyEnabled) pNext->GetWidget()->SetEnabled(bEnabled);
  if (bApplyVisible) pNext->GetWidget()->SetVisible(bVisible);
}

// Null for an element without a widget, such as a table row, and for a widget that offers no host.
// Callers that place children test for this and report it.
ITavUIHtmlHost* CTavUIDomElementBase::GetHtmlHost() {
  return m_pWidget != nullptr ? m_pWidget->GetHtmlHost() : nullptr;
}

CTavUIDomElementBase::CElement* CTavUIDomElementBase::FindTagChild(EnHtmlTag eTag) {
  TAV::CTavAutoPtr<SimpleDOM::IDomElementsIterator<CTavUIDomElementBase>> pIter;
  if (!FindFirstMatchedChild(CTagCondition(eTag), pIter)) return nullptr;
  return pIter->GetElement();
}

// Returns the first direct child that carries text: a text element, a button, a text area, or a
// text or password field. Containers are passed over and not searched inside, and number fields do
// not count.
CTavUIDomElementBase::CElement* CTavUIDomElementBase::FindTextChild() {
  TAV::CTavAutoPtr<SimpleDOM::IDomElementsIterator<CTavUIDomElementBase>> pIter;
  if (!GetChildrenIterator(pIter)) return nullptr;
  for (; pIter->IsValid(); pIter->Next()) {
    CElement* p = pIter->GetElement();
    if (p->IsText()) return p;
    if (p->IsContainerGUI()) continue;
    const EnHtmlTag eTag = p->GetTag();
    if (eTag == htButton || eTag == htTextarea) return p;
    if (eTag == htInput) {
      CStr sType = CTavUIDomElementControlGUI(*p).GetInputType();
      if (sType == CStr("text") || sType == CStr("password")) return p;
    }
  }
  return nullptr;
}

CTavUIDomElementBase::CStrW CTavUIDomElementBase::GetUnicodeText() const {
  return GfUtf8ToUnicode(GetText());
}

void CTavUIDomElementBase::LocalizeText() {
  SetText(GfUnicodeToUtf8(TavUIHtmlLocalizeText(GetUnicodeText())));
}

// The attribute keeps the string ids; only the widgets receive the localized tip.
void CTavUIDomElementBase::LocalizeAttributes() {
  CStr sTip = GetAttribute(haTooltipText);
  if (!sTip.IsEmpty()) SetTooltipText(TavUIHtmlLocalizeText(GfUtf8ToUnicode(sTip)));
}

// Recursive, and it goes on even where this element has no widget: a row has none itself, yet its
// cells still get the tip.
void CTavUIDomElementBase::SetTooltipText(const CStrW& sText) {
  if (m_pWidget != nullptr) m_pWidget->SetTooltipText(sText);
  TAV::CTavAutoPtr<SimpleDOM::IDomElementsIterator<CTavUIDomElementBase>> pIter;
  if (!GetChildrenIterator(pIter)) return;
  for (; pIter->IsValid(); pIter->Next()) pIter->GetElement()->SetTooltipText(sText);
}

// --- Wrappers

CTavUIDomElementControlGUI::CTavUIDomElementControlGUI(CTavUIDomElement& element)
    : m_element(element) {
  if (!element.IsControlGUI()) Soft("not a control element");
}

// An input without a type is a text field. Other values are returned as written, and callers
// compare them exactly, so "Number" is not taken for "number".
CTavUIDomElementControlGUI::CStr CTavUIDomElementControlGUI::GetInputType() const {
  CStr s = m_element.GetAttribute(haType);
  return s.IsEmpty() ? CStr("text") : s;
}

namespace {
// A value that cannot be read counts as missing: a maximum of "abc" gives 2147483647, just as no
// maximum does. No error reaches the caller.
int ReadIntAttr(const CTavUIDomElement& element, EnHtmlAttr eAttr, int nDefault) {
  CStr s = element.GetAttribute(eAttr);
  if (s.IsEmpty()) return nDefault;
  CTavUICSSParser::Term term;
  term.SetString(s);
  CStr sIgnored;
  return term.ToInt(sIgnored) ? term.m_nNumber : nDefault;
}
}  // namespace

int CTavUIDomElementControlGUI::GetMinValue() const { return ReadIntAttr(m_element, haMin, 0); }
int CTavUIDomElementControlGUI::GetMaxValue() const {
  return ReadIntAttr(m_element, haMax, 2147483647);
}

// Check boxes and radio buttons show the label's text as their own caption. For the other input
// types the call does nothing, and the label is still accepted.
void CTavUIDomElementControlGUI::SetInputText(const CStr& sText) {
  CStr sType = GetInputType();
  if (sType != CStr("checkbox") && sType != CStr("radio")) return;
  if (auto* pText = dynamic_cast<CTavUIGenericTextElement*>(m_element.GetWidget())) {
    pText->SetTextA(sText.GetRawString());
  }
}

CTavUIDomElementNonGUI::CTavUIDomElementNonGUI(CTavUIDomElement& element) : m_element(element) {
  if (!element.IsNonGUI()) Soft("not a non-widget element");
}

// Follows the label's for attribute through the document. Any input type is accepted here;
// SetInputText decides whether it can show the text.
CTavUIDomElement* CTavUIDomElementNonGUI::GetLabelInput(CStr& sErr) {
  if (m_element.IsText() || m_element.GetTag() != htLabel) {
    Soft("GetLabelInput on an element that is no label");
    return nullptr;
  }
  CStr sFor = m_element.GetAttribute(haFor);
  if (sFor.IsEmpty()) {
    sErr = "<label> for attribute not set";
    return nullptr;
  }
  auto* pDoc = m_element.GetDocument();
  CTavUIDomElement* pInput = pDoc != nullptr ? pDoc->GetElementById(sFor) : nullptr;
  if (pInput == nullptr) {
    sErr.Format("<label> for attribute: no element with id '%s'", sFor.GetRawString());
    return nullptr;
  }
  if (pInput->GetTag() != htInput) {
    sErr.Format("<label> for attribute: refers to non-input element <%s>",
                NameOf(pInput->GetTag()).GetRawString());
    return nullptr;
  }
  return pInput;
}

CTavUIDomElementContainerGUI::CTavUIDomElementContainerGUI(CTavUIDomElement& element)
    : m_element(element) {
  if (!element.IsContainerGUI()) Soft("not a container element");
}

namespace {
// A skipped child keeps its element and its widget and is merely not placed in the pane. "win" is
// skipped; "mac" differs from the parser's "linux" but is kept, because PlatformApplies accepts
// it.
bool SkippedForPlatform(CTavUIDomElement* pChild, const CStr& sPlatform) {
  if (pChild->IsText()) return false;
  CStr s = pChild->GetAttribute(haPlatform);
  s.Trim();
  return !s.IsEmpty() && s.CompareNoCase(sPlatform.GetRawString()) != 0 &&
         !CTavUIHtmlParser::PlatformApplies(s);
}
}  // namespace

// Places a finished child into the pane that lays it out. Tables and sections accept rows, a row
// passes its cells on to the pane of its parent, and other containers place the child themselves.
// The anchor is the widget to insert before; null stands for the end.
bool CTavUIDomElementContainerGUI::AttachContainedElementGUI(CTavUIDomElement* pChild,
                                                             const CStr& sPlatform,
                                                             const CStr& sColorScheme,
                                                             int& nCounter, CStr& sErr) {
  const EnHtmlTag eTag = m_element.GetTag();
  const EnHtmlTag eChild = pChild->IsText() ? htNone : pChild->GetTag();
  if (eTag == htTable) {
    ITavUIHtmlHost* pHost = m_element.GetHtmlHost();
    if (eChild == htTr) {
      if (pHost == nullptr) {
        sErr = "<tr>: missing parent HTML host interface";
        return false;
      }
      // The cells entered this pane when they ended, so the end of the row only has to close their
      // line. The same holds for rows in a section.
      pHost->AddLine(nullptr);
      return true;
    }
    if (IsTagIn(eChild, {htThead, htTbody, htTfoot})) {
      if (pHost == nullptr) {
        sErr.Format("<%s>: missing parent HTML host interface", NameOf(eChild).GetRawString());
        return false;
      }
      // A section has a pane of its own, which enters the table as a single item followed by a
      // line change.
      pHost->AddInLine(pChild->GetWidget(), nullptr);
      pHost->AddLine(nullptr);
      return true;
    }
    sErr.Format("<%s> is not allowed under <table>", NameOf(eChild).GetRawString());
    return false;
  }
  if (IsTagIn(eTag, {htThead, htTbody, htTfoot})) {
    if (eChild != htTr) {
      sErr.Format("<%s> is not allowed under <%s>", NameOf(eChild).GetRawString(),
                  NameOf(eTag).GetRawString());
      return false;
    }
    ITavUIHtmlHost* pHost = m_element.GetHtmlHost();
    if (pHost == nullptr) {
      sErr = "<tr>: missing parent HTML host interface";
      return false;
    }
    pHost->AddLine(nullptr);
    return true;
  }
  if (eTag == htTr) {
    if (!IsTagIn(eChild, {htTh, htTd})) {
      sErr = "Child element for table row is not a table cell";
      return false;
    }
    if (SkippedForPlatform(pChild, sPlatform)) return true;
    // The row has no pane, so its cells go to that of the table or section one level up, which
    // must exist.
    CTavUIDomElement* pRowParent = m_element.GetParent();
    if (pRowParent == nullptr) {
      sErr = "null <tr> parent";
      return false;
    }
    ITavUIHtmlHost* pHost = pRowParent->GetHtmlHost();
    if (pHost == nullptr) {
      sErr.Format("<%s>: missing parent HTML host interface", NameOf(eChild).GetRawString());
      return false;
    }
    // While parsing there is no next row yet, so the anchor stays null and the cell is appended.
    // When a row is added in front of another, the first cell of the following row is the anchor.
    ITavUIElement* pAnchor = nullptr;
    int nIndex = pRowParent->GetIndexOfChild(&m_element);
    CTavUIDomElement* pNextRow = nIndex >= 0 ? pRowParent->GetChildAtIndex(nIndex + 1) : nullptr;
    if (pNextRow != nullptr && pNextRow->GetFirstChild() != nullptr) {
      pAnchor = pNextRow->GetFirstChild()->GetWidget();
    }
    pHost->AddInLine(pChild->GetWidget(), pAnchor);
    return true;
  }
  ITavUIHtmlHost* pHost = m_element.GetHtmlHost();
  if (pHost == nullptr) {
    sErr = "Parent lacks HTML host interface";
    return false;
  }
  if (SkippedForPlatform(pChild, sPlatform)) return true;
  ITavUIElement* pAnchor = nullptr;
  // The next sibling decides the place, so that an element inserted later lands in the middle of
  // the pane. Without a sibling, or when it has no widget, the child goes to the end.
  int nIndex = m_element.GetIndexOfChild(pChild);
  CTavUIDomElement* pNext = nIndex >= 0 ? m_element.GetChildAtIndex(nIndex + 1) : nullptr;
  if (pNext != nullptr) pAnchor = pNext->GetWidget();
  if (eChild == htBr) {
    pHost->AddLine(pAnchor);
  } else if (eChild == htHr) {
    pHost->AddBlock(pChild->GetWidget(), pAnchor);
  } else {
    if (pChild->GetWidget() == nullptr) return true;
    // Comes before the placing, so that the child already carries the parent's settings for its
    // children when the pane takes it in.
    m_element.PropagateChildrenStyleToChildGUI(pChild);
    if (eChild != htNone && SimpleDOM::IsBlockElementTag(eChild)) {
      pHost->AddBlock(pChild->GetWidget(), pAnchor);
    } else {
      pHost->AddInLine(pChild->GetWidget(), pAnchor);
    }
    // The anchor was taken before this call adds a sibling, and it still fits: child and companion
    // are both inserted before the same widget, which gives the order child, companion, anchor.
    CTavUIDomElement* pCompanion = pChild->AddCompanionElement(sColorScheme, nCounter);
    if (pCompanion != nullptr && pCompanion->GetWidget() != nullptr) {
      pHost->AddInLine(pCompanion->GetWidget(), pAnchor);
    }
  }
  return true;
}

// Undoes the placing: the widgets leave the pane, while the elements stay in the tree. A child
// without a widget has nothing to take out and counts as success.
bool CTavUIDomElementContainerGUI::DetachContainedElementGUI(CTavUIDomElement* pChild, CStr& sErr) {
  ITavUIHtmlHost* pHost = m_element.GetHtmlHost();
  if (pHost == nullptr) {
    sErr = "parent container missing HTML host interface";
    return false;
  }
  const EnHtmlTag eTag = m_element.GetTag();
  // A row's cells sit in the pane of its table or section, so every section
  // takes them out cell by cell.
  if (IsTagIn(eTag, {htTable, htThead, htTbody, htTfoot})) {
    // A section inside a table was added as one widget and leaves as one. Other children that are
    // not rows are an error.
    if (pChild->IsText() || pChild->GetTag() != htTr) {
      if (eTag == htTable && !pChild->IsText() && pChild->GetWidget() != nullptr) {
        pHost->RemoveHtmlElement(pChild->GetWidget());
        return true;
      }
      sErr = "Child element for <table>/<tbody> must be a row";
      return false;
    }
    TAV::CTavAutoPtr<SimpleDOM::IDomElementsIterator<CTavUIDomElementBase>> pIter;
    if (pChild->GetChildrenIterator(pIter)) {
      for (; pIter->IsValid(); pIter->Next()) {
        if (pIter->GetElement()->GetWidget() != nullptr) {
          pHost->RemoveHtmlElement(pIter->GetElement()->GetWidget());
        }
      }
    }
    return true;
  }
  if (pChild->GetWidget() != nullptr) pHost->RemoveHtmlElement(pChild->GetWidget());
  return true;
}

// The order matters: find the child, take its widgets out of the pane, then destroy the element,
// which is needed until then to name those widgets. If detaching fails, the element stays in the
// tree. After success pChild points to a destroyed element and must not be used.
bool CTavUIDomElementContainerGUI::RemoveContainedElement(CTavUIDomElement* pChild, CStr& sErr) {
  TAV::CTavAutoPtr<SimpleDOM::IDomElementsIterator<CTavUIDomElementBase>> pIter;
  if (!m_element.FindChildElement(pChild, pIter)) {
    Soft("child to remove not found");
    sErr = "Cannot find child element in this container to remove";
    return false;
  }
  if (!DetachContainedElementGUI(pChild, sErr)) {
    Soft("child could not be detached");
    return false;
  }
  if (!m_element.RemoveAndDestroyChildElementAt(*pIter, sErr)) {
    Soft("child could not be destroyed");
    return false;
  }
  return true;
}
