// tav-ui-password-edit.cpp: the password edit's tree, the eye, the
// replacement of the inner edit, the frame and the background colour.
#include "ui/qt/tav-ui-password-edit.h"

#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-view.h"

namespace {

constexpr int kBorderColorProp = 43;  // a style sheet's "border-color"
// Style values equal to this count as "no colour" in the lookups below. Its top byte is zero, so
// it differs from the opaque white of `kLightBackground` (0xFFFFFFFF), which is a real colour.
constexpr int kNoColor = 0xFFFFFF;

constexpr COLORREF kFocusedBorder = 0xFFD77800u;  // "#AABBGGRR": RGB 0, 120, 215
constexpr COLORREF kDarkBorder = 0xFF464646u;
constexpr COLORREF kLightBorder = 0xFFC4C4C4u;
constexpr COLORREF kDarkBackground = 0xFF323232u;
constexpr COLORREF kLightBackground = 0xFFFFFFFFu;

// An eye crossed out from the top left to the bottom right (one even-odd
// path), in the colour of the palette's text.
TAV::CStringT<char> CrossedEyeSvg(bool bDark) {
  // Under the even-odd rule the inner outlines cut holes into the outer one, and the diagonal bar
  // inverts whatever it crosses, so it stays visible over the eye. The colour is spliced in
  // between the two literals, which is why the first one ends inside an open `fill` attribute.
  TAV::CStringT<char> s(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
      "fill=\"none\"><path fill-rule=\"evenodd\" fill-opacity=\"0.4\" fill=\"");
  s += bDark ? "white" : "black";
  s +=
      "\" d=\"M12 5C7 5 3.3 8.1 2 12c1.3 3.9 5 7 10 7s8.7-3.1 10-7C20.7 8.1 17 5 12 5zM12 "
      "6.4c4 0 7.1 2.3 8.5 5.6-1.4 3.3-4.5 5.6-8.5 5.6S4.9 15.3 3.5 12C4.9 8.7 8 6.4 12 6.4zM12 "
      "8a4 4 0 1 0 0 8 4 4 0 0 0 0-8zM3.7 2.3l18 18-1.4 1.4-18-18z\"/></svg>";
  return s;
}

// An open eye outline with its pupil, blue.
TAV::CStringT<char> OpenEyeSvg() {
  return TAV::CStringT<char>(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
      "fill=\"none\"><path stroke=\"#2979FF\" stroke-width=\"1.3\" fill=\"none\" d=\"M2 12C3.5 "
      "8.2 7.4 5.5 12 5.5s8.5 2.7 10 6.5c-1.5 3.8-5.4 6.5-10 6.5S3.5 15.8 2 12z\"/>"
      "<circle cx=\"12\" cy=\"12\" r=\"4\" fill=\"#2979FF\"/></svg>");
}

}  // namespace

// --- CTavUIBorderlessEdit

CTavUIBorderlessEdit::CTavUIBorderlessEdit(const QColor& borderColor)
    : m_borderColor(borderColor) {}

bool CTavUIBorderlessEdit::CreateElements(QWidget* pParentView) {
  // The base call comes first because the two steps after it work on the line edit, and both do
  // nothing while there is none. They run even when the base reports failure, whose result is
  // passed on.
  const bool bOk = CTavUIEdit::CreateElements(pParentView);
  DisableFocusRing();
  SetBackgoundColorForBorder();
  return bOk;
}

void CTavUIBorderlessEdit::DisableFocusRing() {
  // This attribute has an effect on macOS only, where the system would otherwise draw its own ring
  // inside the row's frame.
  if (QLineEdit* pField = LineEdit()) pField->setAttribute(Qt::WA_MacShowFocusRect, false);
}

void CTavUIBorderlessEdit::SetBackgoundColorForBorder() {
  QLineEdit* pField = LineEdit();
  if (!pField) return;
  // The field's own frame goes; its face takes the row's colour, so the
  // row's frame is the only one.
  pField->setFrame(false);
  // An invalid colour leaves the palette as it is. `Base` is the role a line edit paints its text
  // background with.
  if (m_borderColor.isValid()) {
    QPalette palette = pField->palette();
    palette.setColor(QPalette::Base, m_borderColor);
    pField->setPalette(palette);
  }
}

// --- CTavUIPasswordEdit

CTavUIPasswordEdit::CTavUIPasswordEdit()
    : CTavUITablePaneT(nullptr), m_eyeSize(TavSize(20, 20)) {
  // The tree is a single row: an inner pane that takes the spare width, then the eye. The edit
  // lies alone in the inner pane, so `ReCreateEdit` can swap it without touching the row's layout.
  // The background is set first because `ReCreateEdit` reads it for the new edit's face.
  SetProperty(EnTavUIStyleId::BackgroundColor,
              CTavUIVariant(IsDarkTheme() ? kDarkBackground : kLightBackground));
  m_pInnerPane = new CTavUITablePane;
  m_pInnerPane->SetProperty(EnTavUIStyleId::InsetTop, CTavUIVariant(3));
  m_pEye = new CTavUIPicture;
  // The eye takes no focus, so that `ApplyStyleChanges` can still find the focus in the edit after
  // a click and hand it to the replacement.
  m_pEye->SetProperty(EnTavUIStyleId::Focusable, CTavUIVariant(false));
  m_pEye->SetSize(m_eyeSize);
  m_pEye->AddSimpleEventListener(
      ITavUIElement::enEvent_Click,
      new CTavSimpleEventHandlerT<CTavUIPasswordEdit>(this, &CTavUIPasswordEdit::OnEyeClick));
  Layout()
      .Add(m_pInnerPane)
      ->FlexyWidth()
      ->HeightByContent()
      ->CenterVert()
      ->Add(m_pEye)
      ->LeftPadding(2)
      ->RightPadding(3)
      ->CenterVert()
      ->EndRow();
  // The inner pane must exist by now, as the edit is added to its layout. The edit starts
  // protected, matching the default in `GetDefaultStyle`; `CreateElements` corrects it if the
  // style says otherwise.
  ReCreateEdit(true);
  // There are no icons yet, so this only gives the picture its size.
  UpdateEyeState(true);
}

CTavUIPasswordEdit::~CTavUIPasswordEdit() {
  // The icons belong to this element and go with its members, while the base pane still holds a
  // counted reference to the picture. Clearing the shared image first keeps the picture from
  // pointing at a destroyed icon.
  if (m_pEye) m_pEye->SetSharedImage(nullptr);
}

const CTavUIVariant& CTavUIPasswordEdit::GetDefaultStyle(int nId) const {
  // The function returns references, so the values must outlive the call.
  static const CTavUIVariant s_true(true);
  static const CTavUIVariant s_zero(0);
  static const CTavUIVariant s_one(1);
  switch (nId) {
    case EnTavUIStyleId::Border:
    // An element whose style says nothing about protection is therefore protected.
    case EnTavUIStyleId::Protected:
      return s_true;
    case EnTavUIStyleId::PaddingLeft:
    case EnTavUIStyleId::PaddingTop:
    case EnTavUIStyleId::PaddingRight:
    case EnTavUIStyleId::PaddingBottom:
      return s_zero;
    case EnTavUIStyleId::InsetLeft:
    case EnTavUIStyleId::InsetTop:
    case EnTavUIStyleId::InsetRight:
    case EnTavUIStyleId::InsetBottom:
      return s_one;
    default:
      return CTavUITablePaneT::GetDefaultStyle(nId);
  }
}

CTavUIPasswordEdit* CTavUIPasswordEdit::Text(const char16_t* pszText) {
  m_pEdit->Text(pszText);
  return this;
}

CTavUIPasswordEdit* CTavUIPasswordEdit::TextA(const char* pszText) {
  m_pEdit->TextA(pszText);
  return this;
}

void CTavUIPasswordEdit::SetCueBanner(const TAV::CStringT<char16_t>& sText) {
  m_pEdit->SetCueBanner(CStringOrID(sText));
}

void CTavUIPasswordEdit::SetCueBanner(int nTextId) { m_pEdit->SetCueBanner(CStringOrID(nTextId)); }

CTavUIPasswordEdit* CTavUIPasswordEdit::CueBanner(const TAV::CStringT<char16_t>& sText) {
  SetCueBanner(sText);
  return this;
}

CTavUIPasswordEdit* CTavUIPasswordEdit::CueBanner(int nTextId) {
  SetCueBanner(nTextId);
  return this;
}

void CTavUIPasswordEdit::SetReadOnly(bool b) {
  // The value goes into the edit's own style, which `ReCreateEdit` copies, so it survives a change
  // of protection.
  m_pEdit->SetProperty(EnTavUIStyleId::ReadOnly, CTavUIVariant(b));
}

CTavUIPasswordEdit* CTavUIPasswordEdit::MinWidthChars(int n) {
  m_pEdit->SetProperty(EnTavUIStyleId::MinWidthChars, CTavUIVariant(n));
  return this;
}

CTavUIPasswordEdit* CTavUIPasswordEdit::PrefWidthChars(int n) {
  m_pEdit->SetProperty(EnTavUIStyleId::PrefWidthChars, CTavUIVariant(n));
  return this;
}

CTavUIPasswordEdit* CTavUIPasswordEdit::WidthChars(int n) {
  m_pEdit->SetProperty(EnTavUIStyleId::MinWidthChars, CTavUIVariant(n));
  // The minimum goes to the edit, but the preferred width is switched off on this element, not on
  // the edit.
  SetProperty(EnTavUIStyleId::NoPreferredWidth, CTavUIVariant(true));
  return this;
}

bool CTavUIPasswordEdit::IsProtected() const {
  return GetStyleProp(EnTavUIStyleId::Protected)->GetBool();
}

CTavUIPasswordEdit* CTavUIPasswordEdit::ShowEye(bool b) {
  m_pEye->SetVisible(b);
  // The old flag is kept to spot the change from hidden to shown; showing an eye that already
  // shows makes nothing again. The new flag must be stored before `UpdateEyeState` runs, because
  // that skips the icon while the eye is hidden.
  const bool bWasHidden = m_bEyeHidden;
  m_bEyeHidden = !b;
  // A hidden eye made no icons and, when hidden as the elements were
  // made, no views; both are made when it first shows.
  if (b && bWasHidden && m_bElementsMade) {
    if (IsInitialized() && !m_pEye->IsInitialized()) {
      InitializeChildElement(m_pEye);
      ResetCache(0);  // the row lays out again with the eye
    }
    InitEyeImages();
    UpdateEyeState(IsProtected());
  }
  return this;
}

CTavUIPasswordEdit* CTavUIPasswordEdit::EyeSize(const TavSize& size) {
  // Only stored here; the picture and the icons take the size at the next `UpdateEyeState`.
  m_eyeSize = size;
  return this;
}

// Handing over the image already held keeps it (freeing it would leave
// the icon pointing at freed memory).
CTavUIPasswordEdit* CTavUIPasswordEdit::EyeIconProtected(CTavUIImage* pImage) {
  // The element owns the image from here on.
  if (pImage != m_protectedIcon.get()) m_protectedIcon.reset(pImage);
  return this;
}

CTavUIPasswordEdit* CTavUIPasswordEdit::EyeIconUnprotected(CTavUIImage* pImage) {
  if (pImage != m_unprotectedIcon.get()) m_unprotectedIcon.reset(pImage);
  return this;
}

bool CTavUIPasswordEdit::OnEyeClick() {
  // Only the property flips here. The edit and the icon are swapped in `ApplyStyleChanges` when it
  // finds `Protected` among the changes.
  SetProperty(EnTavUIStyleId::Protected, CTavUIVariant(!IsProtected()));
  return true;
}

bool CTavUIPasswordEdit::OnFocusChanged() {
  SetBorder();
  return true;
}

void CTavUIPasswordEdit::ReCreateEdit(bool bProtected) {
  // Read before the swap, since the lookup starts at the current edit and its own colour takes
  // part. On the first call there is no edit and the lookup starts at the inner pane.
  const QColor background = GetBackgroundColor();
  if (m_pEdit && !m_pEdit->IsInitialized()) {
    const CTavUIVariant* pOwn = m_pEdit->OwnStyle().GetProperty(EnTavUIStyleId::Protected);
    // Only the edit's own property is compared, not its effective style. An edit that never had
    // `Protected` set on it is replaced.
    if (pOwn != nullptr && pOwn->GetBool() == bProtected) {
      // No widget yet and the protection it will be made with: the edit
      // stays and takes what a new one would have had.
      m_pEdit->SetBorderColor(background);
      m_pEdit->SetCueBanner(CStringOrID(m_pEdit->GetCueBanner().GetString()));
      const TavRect rc = m_pEdit->GetPosition();
      m_pEdit->MinWidth(CTavUIVariant(rc.Width()))->PreferredWidth(CTavUIVariant(rc.Width()));
      m_pEdit->MinHeight(CTavUIVariant(rc.Height()))->PreferredHeight(CTavUIVariant(rc.Height()));
      return;
    }
  }
  CRefCountingPtr<CTavUIBorderlessEdit> spNew(new CTavUIBorderlessEdit(background));
  if (m_pEdit) {
    // This reference keeps the old edit alive while its values are copied and the pane drops it.
    CRefCountingPtr<CTavUIBorderlessEdit> spOld(m_pEdit);
    const CTavUIStylePropertySet& own = spOld->OwnStyle();
    // Copies what was set on the old edit itself, such as the read-only flag and the widths in
    // characters. Values that come from the style sheet are not in this set.
    for (__POSITION* pos = own.GetStartPosition(); pos != nullptr;) {
      const CTavUIStylePropertySet::CPair* pPair = own.GetNext(pos);
      spNew->SetProperty(pPair->m_key, pPair->m_value);
    }
    spNew->SetText(spOld->GetText());
    spNew->SetCueBanner(CStringOrID(spOld->GetCueBanner().GetString()));
    // The new edit asks for the size the old one had, so the row does not jump: an old edit of 180
    // by 22 gives a minimum and preferred size of 180 by 22.
    const TavRect rc = spOld->GetPosition();
    spNew->MinWidth(CTavUIVariant(rc.Width()))->PreferredWidth(CTavUIVariant(rc.Width()));
    spNew->MinHeight(CTavUIVariant(rc.Height()))->PreferredHeight(CTavUIVariant(rc.Height()));
    m_pInnerPane->RemoveElement(spOld);
  }
  m_pEdit = spNew;
  // Must follow the copy loop, which also brought over the old edit's `Protected` value.
  m_pEdit->SetProperty(EnTavUIStyleId::Protected, CTavUIVariant(bProtected));
  // Listeners are not part of the copied style, so each new edit needs its own pair to keep the
  // frame's colour in step with the focus.
  m_pEdit->AddSimpleEventListener(
      ITavUIElement::enEvent_Focus,
      new CTavSimpleEventHandlerT<CTavUIPasswordEdit>(this, &CTavUIPasswordEdit::OnFocusChanged));
  m_pEdit->AddSimpleEventListener(
      ITavUIElement::enEvent_Blur,
      new CTavSimpleEventHandlerT<CTavUIPasswordEdit>(this, &CTavUIPasswordEdit::OnFocusChanged));
  m_pInnerPane->Layout().Add(m_pEdit)->FlexyWidth()->CenterVert()->EndLayout();
}

void CTavUIPasswordEdit::UpdateEyeState(bool bProtected) {
  // Both icons must exist before either is shown; until then only the size is updated.
  if (!m_bEyeHidden && m_protectedIcon && m_unprotectedIcon) {
    CTavUIImage* pIcon = bProtected ? m_protectedIcon.get() : m_unprotectedIcon.get();
    // Only the Qt image kind is rendered from SVG at a chosen size; another kind is shown as it
    // is.
    if (auto* pQt = dynamic_cast<CTavUIQtImage*>(pIcon)) {
      pQt->SetSizeSVG(m_eyeSize.Width(), m_eyeSize.Height());
    }
    m_pEye->SetSharedImage(pIcon);
  }
  m_pEye->SetSize(m_eyeSize);
}

void CTavUIPasswordEdit::InitEyeImages() {
  // Only empty slots are filled, so icons given earlier through `EyeIconProtected` and
  // `EyeIconUnprotected` stay. The crossed eye stands for the unprotected state and the open eye
  // for the protected one. The theme is read once, when the crossed eye is made.
  if (!m_unprotectedIcon) {
    auto* p = new CTavUIQtImage;
    p->SetSourceSVG(CrossedEyeSvg(IsDarkTheme()));
    m_unprotectedIcon.reset(p);
  }
  if (!m_protectedIcon) {
    auto* p = new CTavUIQtImage;
    p->SetSourceSVG(OpenEyeSvg());
    m_protectedIcon.reset(p);
  }
}

CTavUIVariant CTavUIPasswordEdit::GetColorProp(int nId) const {
  const ITavUIElement* pStart = m_pEdit ? static_cast<const ITavUIElement*>(m_pEdit)
                                : m_pInnerPane ? static_cast<const ITavUIElement*>(m_pInnerPane)
                                               : this;
  for (const ITavUIElement* p = pStart; p != nullptr; p = p->GetParentElement()) {
    const CTavUIVariant* pValue = p->GetStyleProp(nId);
    // Undefined values and `kNoColor` pass the search on to the parent. If the edit holds
    // 0xFFFFFF, the inner pane nothing and this element 0xFF323232, the result is 0xFF323232.
    if (pValue->IsDefined() && !(pValue->IsInt() && pValue->GetInt() == kNoColor)) return *pValue;
    // The walk ends at this element, so the panes around it are not asked.
    if (p == this) break;
  }
  return CTavUIVariant();
}

QColor CTavUIPasswordEdit::GetBackgroundColor() const {
  const CTavUIVariant bg = GetColorProp(EnTavUIStyleId::BackgroundColor);
  if (bg.IsDefined()) {
    const QColor c = QColorFromTavVariant(bg);
    if (c.isValid()) return c;
  }
  // Reached only when no usable plain colour was found on the whole path, so a plain colour on
  // this element wins over a system colour set on the edit.
  const CTavUIVariant sys = GetColorProp(EnTavUIStyleId::BackgroundSysColor);
  if (sys.IsDefined() && sys.GetInt() != kNoColor) return GetSysQColor(sys.GetInt());
  return GetSysQColor(24);
}

QColor CTavUIPasswordEdit::GetBorderColor() const {
  // A valid colour from the style wins over the focus and theme colours, so such a frame looks the
  // same with and without focus.
  const CTavUIVariant* pStyle = GetStyleProp(kBorderColorProp);
  if (pStyle->IsDefined()) {
    const QColor c = QColorFromTavVariant(*pStyle);
    if (c.isValid()) return c;
  }
  QLineEdit* pField = m_pEdit ? m_pEdit->LineEdit() : nullptr;
  const bool bFocused = pField && pField->hasFocus();
  if (bFocused) return QColorFromCOLORREF(kFocusedBorder);
  return QColorFromCOLORREF(IsDarkTheme() ? kDarkBorder : kLightBorder);
}

void CTavUIPasswordEdit::SetBorder() {
  // Does nothing before the view exists, hence the calls once the views and elements are made.
  if (TavView* pView = GetTavView()) pView->setBorder(GetBorderColor(), 1.0, 0.0);
}

void CTavUIPasswordEdit::InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                                  const CTavUIStylePropertySet* pParentStyle) {
  CTavUITablePaneT::InitializeEffectiveStyle(selector, pParentStyle);
  GetTableLayout().Reset();
}

void CTavUIPasswordEdit::InitializeChildrenStyle(const CTavUIStyleSelector& selector) {
  CTavUITablePaneT::InitializeChildrenStyle(selector);
  // This element's view draws the frame, so the edit must not add a second one.
  m_pEdit->SetProperty(EnTavUIStyleId::Border, CTavUIVariant(false));
  for (int nId : {static_cast<int>(EnTavUIStyleId::ReadOnly), static_cast<int>(EnTavUIStyleId::Number)}) {
    const CTavUIVariant* pValue = GetStyleProp(nId);
    // Undefined values are not passed on; they would overwrite what was set directly on the edit,
    // for example by `SetReadOnly`.
    if (pValue->IsDefined()) m_pEdit->SetProperty(nId, *pValue);
  }
  UpdateEyeState(IsProtected());
}

bool CTavUIPasswordEdit::ApplyStyleChanges(const CTavUIStyleChanges& changes) {
  const bool bResult = CTavUITablePaneT::ApplyStyleChanges(changes);
  if (changes.GetCount() == 0) return bResult;
  bool bChanged = false;
  // The key being present is not enough; its flag must also say that the value changed.
  if (changes.Lookup(EnTavUIStyleId::Protected, bChanged) && bChanged) {
    const bool bProtected = IsProtected();
    QLineEdit* pField = m_pEdit->LineEdit();
    // Must be asked before `ReCreateEdit`, which takes the focused field out of the pane.
    const bool bHadFocus = m_pEdit->IsFocused() || (pField && pField->hasFocus());
    ReCreateEdit(bProtected);
    UpdateEyeState(bProtected);
    if (bHadFocus) {
      m_pEdit->SetFocus();
      if (QLineEdit* pNew = m_pEdit->LineEdit()) pNew->setFocus();
    }
  }
  // Runs for any non-empty set of changes, since the border colour itself may be among them.
  SetBorder();
  return bResult;
}

bool CTavUIPasswordEdit::CreateViews(QWidget* pParentView) {
  const bool bOk = CTavUITablePaneT::CreateViews(pParentView);
  if (bOk) SetBorder();
  return bOk;
}

void CTavUIPasswordEdit::SetPropertyNow(int nId, const CTavUIVariant& value) {
  SetProperty(nId, value);
  // While the elements are made the element is not initialised yet, and
  // its effective style would keep the value the style gave.
  if (!IsInitialized()) UpdateStyleProperty(nId, value);
}

bool CTavUIPasswordEdit::CreateElements(QWidget* pParentView) {
  // An unprotected edit gets its plain edit before any widget is made, so
  // the secure field it would replace is never built.
  const bool bProtected = IsProtected();
  // The constructor built a protected edit, so only the unprotected case needs work before the
  // base call makes the widgets.
  if (!bProtected) {
    // Without a widget the edit itself can change its protection: it
    // renews its style before it chooses its widget.
    if (!m_pEdit->IsInitialized()) {
      // With its own value now false, the edit passes the check in `ReCreateEdit(false)` and is
      // kept. Left at the constructor's true, it would be thrown away for a new one.
      m_pEdit->SetProperty(EnTavUIStyleId::Protected, CTavUIVariant(false));
    }
    ReCreateEdit(false);
    // The eye stays hidden: it makes its views only when it is shown.
    ShowEye(false);
    m_pEye->SetDelayInit(true);
    CTavUIStyleSelector own;
    ComputeEffectiveStyleSelector(nullptr, own);
    m_pEye->InitializeStyle(GetStyleSheet(), &own, &GetEffectiveStyle());
  }
  // On failure `m_bElementsMade` stays unset, so a later `ShowEye` does not try to make icons or
  // views.
  if (!CTavUITablePaneT::CreateElements(pParentView)) return false;
  const CTavUIVariant* pEditBg = m_pEdit->GetStyleProp(EnTavUIStyleId::BackgroundColor);
  // The row takes the edit's background so that both show one colour. The values 0 and `kNoColor`
  // count as none and leave the row's own.
  if (pEditBg->IsDefined() && pEditBg->GetInt() != 0 && pEditBg->GetInt() != kNoColor) {
    SetPropertyNow(EnTavUIStyleId::BackgroundColor, *pEditBg);
  }
  m_pEdit->CellFlexyWidth()->CellHeightByContent()->CellCenterVert();
  const CTavUIVariant* pMinHeight = m_pEdit->GetStyleProp(EnTavUIStyleId::MinHeight);
  if (pMinHeight->IsDefined()) {
    // The minimum height moves from the edit to the whole row, and the larger one wins. With 28 on
    // the edit and 20 on the row, the row gets 28; with 32 on the row, it keeps 32. Either way the
    // edit's own minimum becomes 0, so it can be lower than the row that centres it.
    if (GetStyleProp(EnTavUIStyleId::MinHeight)->GetInt() < pMinHeight->GetInt()) {
      SetPropertyNow(EnTavUIStyleId::MinHeight, *pMinHeight);
    }
    m_pEdit->SetProperty(EnTavUIStyleId::MinHeight, CTavUIVariant(0));
  }
  m_pEye->SetProperty(EnTavUIStyleId::Border, CTavUIVariant(false));
  // From here on `ShowEye` makes the icons itself when the eye first shows; before this point that
  // is left to the next line.
  m_bElementsMade = true;
  if (!m_bEyeHidden) InitEyeImages();
  UpdateEyeState(bProtected);
  ResetCache(0x100);
  SetBorder();
  return true;
}
