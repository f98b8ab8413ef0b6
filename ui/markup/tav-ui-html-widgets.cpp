// tav-ui-html-widgets.cpp: the markup container's composite widgets: the
// number edit with spin buttons, the collapsible details element, links in
// static texts and named radio groups.
//
// Every click or change handler these hand to a widget goes through a
// guarded handler of the container: the widgets belong to the dialog's
// element tree and may fire after the container is gone, when the guard
// answers false and calls nothing.
#include <QDesktopServices>
#include <QUrl>

#include "portable/core/tav-string-util.h"
#include "ui/markup/tav-ui-html-container.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-layout-builder.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-spin.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-table-pane.h"

using TAV::CStringT;

namespace {

// A simple listener calling a function until it is made inert.
class CGuardedHandler : public CTavSimpleEventHandlerT<CGuardedHandler> {
 public:
  // Hands itself and `Fire` to the base, so an event delivered to the listener ends up in `m_fn`.
  explicit CGuardedHandler(std::function<bool()> fn)
      : CTavSimpleEventHandlerT(this, &CGuardedHandler::Fire), m_fn(std::move(fn)) {}
  bool Fire() { return m_fn ? m_fn() : false; }
  // Emptied by `MakeGuardsInert`; from then on `Fire` answers false without touching anything the
  // function had captured.
  std::function<bool()> m_fn;
};

// Disclosure icons; "%s" is the colour (stroke and fill for triangles).
const char g_csTriangleArrowRight[] =
    "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">"
    "<!ENTITY ns_xlink \"http://www.w3.org/1999/xlink\">]>"
    "<svg xmlns=\"&ns_svg;\" xmlns:xlink=\"&ns_xlink;\" viewBox=\"0 0 460.5 531.74\">"
    "<polygon stroke=\"%s\" fill=\"%s\" points=\"0.5,0.866 459.5,265.87 0.5,530.874 \"/></svg>";
// The triangle templates hold two "%s" and the arrow templates below only one. All of them pass
// through `Format` with the colour given twice, so a literal percent sign added to the markup
// would have to be doubled.
const char g_csTriangleArrowDown[] =
    "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">"
    "<!ENTITY ns_xlink \"http://www.w3.org/1999/xlink\">]>"
    "<svg xmlns=\"&ns_svg;\" xmlns:xlink=\"&ns_xlink;\" width=\"531.74\" height=\"460.5\" "
    "viewBox=\"0 0 531.74 460.5\">"
    "<polygon stroke=\"%s\" fill=\"%s\" points=\"530.874,0.5 265.87,459.5 0.866,0.5 \"/></svg>";
const char g_csArrowDown[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "viewBox=\"0 0 330 330\"><path style=\"fill:%s\" d=\"M325.6 79.4c-5.9-5.9-15.4-5.9-21.2 "
    "0L165 218.8 25.6 79.4c-5.9-5.9-15.4-5.9-21.2 0s-5.9 15.4 0 21.2l150 150c2.8 2.8 6.6 4.4 "
    "10.6 4.4s7.8-1.6 10.6-4.4l150-150c5.9-5.8 5.9-15.3 0-21.2z\"/></svg>";
const char g_csArrowUp[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "viewBox=\"0 0 330 330\"><path style=\"fill:%s\" d=\"M325.6 250.6c-5.9 5.9-15.4 5.9-21.2 "
    "0L165 111.2 25.6 250.6c-5.9 5.9-15.4 5.9-21.2 0s-5.9-15.4 0-21.2l150-150c2.8-2.8 6.6-4.4 "
    "10.6-4.4s7.8 1.6 10.6 4.4l150 150c5.9 5.8 5.9 15.3 0 21.2z\"/></svg>";

// One set of hooks for all containers, not one per container.
CTavUIHtmlContainer::ListSelectorHooks g_listSelectorHooks;

}  // namespace

// The returned pointer goes to the widget, while `m_guards` keeps a second reference. This lets
// the container reach the handler later without knowing which widget holds it.
CRefCountingPtr<ITavUISimpleListener> CTavUIHtmlContainer::GuardedHandler(
    std::function<bool()> fn) {
  CRefCountingPtr<CGuardedHandler> sp(new CGuardedHandler(std::move(fn)));
  m_guards.push_back(CRefCountingPtr<ITavReference>(RawPtr(sp)));
  return CRefCountingPtr<ITavUISimpleListener>(RawPtr(sp));
}

void CTavUIHtmlContainer::MakeGuardsInert() {
  // The handlers are emptied rather than removed from their widgets, since a widget may still hold
  // its reference and fire. The cast relies on every entry of `m_guards` having been made by
  // `GuardedHandler`. This has to run before the objects captured by the functions, such as number
  // edits and details elements, are destroyed.
  for (auto& sp : m_guards) static_cast<CGuardedHandler*>(RawPtr(sp))->m_fn = nullptr;
  m_guards.clear();
}

// ---------------------------------------------------------------------------
// Number edit with spin buttons

CTavUIHtmlContainer::NumericalEditWithStep::NumericalEditWithStep(int nMin, int nMax,
                                                                  int nWidthChars)
    : m_spPane(new CTavUITablePane()), m_spEdit(new CTavUIEdit()), m_spSpin(new CTavUISpin()),
      m_nMin(nMin), m_nMax(nMax) {
  m_spEdit->SetProperty(EnTavUIStyleId::Number, CTavUIVariant(true));
  m_spEdit->SetProperty(EnTavUIStyleId::MinWidthChars, CTavUIVariant(nWidthChars));
  m_spEdit->SetProperty(EnTavUIStyleId::CellPaddingTop, CTavUIVariant(2));
  m_spEdit->SetProperty(EnTavUIStyleId::CellPaddingBottom, CTavUIVariant(2));
  // The spin button and `PushToLimits` get the same bounds: this call limits the stepping, while
  // `m_nMin` and `m_nMax` limit typed text.
  m_spSpin->Range(nMin, nMax);
  m_spPane->Layout().Add(RawPtr(m_spEdit))->Add(RawPtr(m_spSpin))->FlexyHeight()->Width(20)->EndLayout();
  m_spSpin->SetBuddy(CRefCountingPtr<ITavUIElement>(RawPtr(m_spEdit)));
}

CTavUIHtmlContainer::NumericalEditWithStep::~NumericalEditWithStep() = default;

CTavUITablePane* CTavUIHtmlContainer::NumericalEditWithStep::GetViewElement() const {
  return RawPtr(m_spPane);
}
CTavUIEdit* CTavUIHtmlContainer::NumericalEditWithStep::GetEditor() const { return RawPtr(m_spEdit); }
CTavUISpin* CTavUIHtmlContainer::NumericalEditWithStep::GetSpin() const { return RawPtr(m_spSpin); }

// The value is written as given, without a range check here. The text is set first, because the
// spin button is then told that its buddy has changed.
void CTavUIHtmlContainer::NumericalEditWithStep::SetValue(int nValue) {
  CStringT<char> s;
  s.Format("%i", nValue);
  m_spEdit->SetTextA(s);
  m_spSpin->OnBuddyChange();
}

void CTavUIHtmlContainer::NumericalEditWithStep::SetTooltipText(const CStringT<char16_t>& sText) {
  m_spEdit->SetTooltipText(sText);
  m_spSpin->SetTooltipText(sText);
}

void CTavUIHtmlContainer::NumericalEditWithStep::SetAccName(const CStringT<char16_t>& sText) {
  m_spEdit->SetProperty(EnTavUIStyleId::AccName, CTavUIVariant(sText));
}

bool CTavUIHtmlContainer::NumericalEditWithStep::OnChange() {
  PushToLimits();
  return true;
}

// Corrects the text only when it is out of range. With 5 to 10, "15" becomes "10" and "3" becomes
// "5"; empty or non-numeric text reads as 0 and so becomes "5" too. Text within the range is not
// rewritten, so "007" stays as typed. As this runs on each change, a value is also corrected while
// it is still being typed.
void CTavUIHtmlContainer::NumericalEditWithStep::PushToLimits() {
  const int v = atoi(m_spEdit->GetTextA().GetRawString());
  auto set = [this](int n) {
    CStringT<char> s;
    s.Format("%i", n);
    m_spEdit->SetTextA(s);
  };
  // `v` is not read again after a correction, so with `m_nMin` no greater than `m_nMax` at most
  // one of the two tests applies.
  if (v > m_nMax) set(m_nMax);
  if (v < m_nMin) set(m_nMin);
}

CTavUIHtmlContainer::NumericalEditWithStep* CTavUIHtmlContainer::AddNumericalEditWithStep(
    int nMin, int nMax, int nWidthChars) {
  m_numericEdits.push_back(std::make_unique<NumericalEditWithStep>(nMin, nMax, nWidthChars));
  NumericalEditWithStep* p = m_numericEdits.back().get();
  // Capturing the raw pointer works because the vector holds unique pointers: the edit keeps its
  // address when the vector grows. The guard cuts the link before the edit goes.
  p->GetEditor()->m_OnChange.AddListener(GuardedHandler([p] { return p->OnChange(); }));
  return p;
}

CTavUIHtmlContainer::NumericalEditWithStep* CTavUIHtmlContainer::GetNumericalEditWithStepById(
    const CStringT<char>& sId) const {
  // The id registry knows only the pane, so the owning wrapper is found by comparing panes. Both
  // sides are compared as `ITavUIElement` pointers. The result is null for an unknown id or a pane
  // that belongs to none of these edits.
  ITavUIElement* pPane = GetElementByTypeAndId(enElement_NumberEditWithStep, sId);
  if (pPane == nullptr) return nullptr;
  for (const auto& p : m_numericEdits) {
    if (static_cast<ITavUIElement*>(p->GetViewElement()) == pPane) return p.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Details

CTavUIHtmlContainerDetails::CTavUIHtmlContainerDetails()
    : m_spPane(new CTavUITablePane()),
      m_spSummaryPane(new CTavUITablePane()),
      m_spDetailsPane(new CTavUITablePane()) {
  m_spDetailsPane->SetProperty(EnTavUIStyleId::CellWidthLengthMode, CTavUIVariant(2));
  m_spDetailsPane->SetProperty(EnTavUIStyleId::CellWidthLengthValue, CTavUIVariant(0));
  m_spDetailsPane->SetProperty(EnTavUIStyleId::CellHeightLengthMode, CTavUIVariant(2));
  m_spDetailsPane->SetProperty(EnTavUIStyleId::CellHeightLengthValue, CTavUIVariant(0));
  // Stacks the summary row above the details row. The summary pane is still empty here;
  // `FillSummaryPane` gives it its contents later, once the icon position and toggle handler are
  // known.
  m_spPane->Layout()
      .ColumnGap(4)
      ->RowGap(3)
      ->Add(RawPtr(m_spSummaryPane))
      ->FlexyWidth()
      ->EndRow()
      ->Add(RawPtr(m_spDetailsPane))
      ->FlexyWidth()
      ->EndRow()
      ->EndLayout();
}

CTavUIHtmlContainerDetails::~CTavUIHtmlContainerDetails() = default;

CTavUITablePane* CTavUIHtmlContainerDetails::GetPane() const { return RawPtr(m_spPane); }
CTavUITablePane* CTavUIHtmlContainerDetails::GetDetailsPane() const {
  return RawPtr(m_spDetailsPane);
}
// The icon is created by `FillSummaryPane`, so there is none to return before that.
CTavUIPicture* CTavUIHtmlContainerDetails::GetIcon() const { return RawPtr(m_spIcon); }

void CTavUIHtmlContainerDetails::SetIconPos(int nPos) {
  m_eIconPos = static_cast<EnIconPos>(nPos);
  // The position picks a default type only while none is set: right gives the arrow, left the
  // triangle. A type once set stays, so moving from right to left afterwards keeps the arrow.
  if (m_eIconType == enIcon_Unset) {
    m_eIconType = m_eIconPos == enIcon_Right ? enIcon_Arrow : enIcon_Triangle;
  }
}

// Asking for the summary text builds the summary pane on first use. Icon position and toggle
// handler must therefore be set before the first call, as later changes do not alter the finished
// layout or add the listener.
CTavUIStatic* CTavUIHtmlContainerDetails::GetSummaryElement() {
  FillSummaryPane();
  return RawPtr(m_spSummary);
}

// The visibility of the details pane is the only record of the state; there is no separate flag to
// keep in step.
bool CTavUIHtmlContainerDetails::IsExpanded() const { return m_spDetailsPane->IsVisible(); }

void CTavUIHtmlContainerDetails::FillSummaryPane() {
  if (m_bFilled) return;
  m_spIcon = new CTavUIPicture();
  m_spSummary = new CTavUIStatic(u"");
  m_spSummary->WordWrap();
  // The listener sits on the whole summary pane, not just on the icon. Without a handler set by
  // now, a click on the pane does not toggle.
  if (m_spToggle != nullptr) m_spSummaryPane->m_OnClick.AddListener(m_spToggle);
  CTavUITableLayoutBuilder& b = m_spSummaryPane->Layout();
  // Only the order of the cells differs; in both cases the text takes the flexible width and the
  // icon keeps its own.
  if (m_eIconPos == enIcon_Left) {
    b.Add(RawPtr(m_spIcon))->CenterVert()->Add(RawPtr(m_spSummary))->CenterVert()->FlexyWidth();
  } else {
    b.Add(RawPtr(m_spSummary))->CenterVert()->FlexyWidth()->Add(RawPtr(m_spIcon))->CenterVert();
  }
  b.EndLayout();
  // The order matters: `ShowDetails` updates the icon, so the picture element and both images must
  // exist by then. The element starts collapsed.
  InitImages();
  ShowDetails(false);
  m_bFilled = true;
}

CTavUIImage* CTavUIHtmlContainerDetails::CreateImage(const char* pszTemplate) {
  // The colour is written into the SVG text when the image is made, so an existing image does not
  // follow a later change of the scheme.
  const char* pszColor =
      CTavUIHtmlMedia::GetPreferredColorScheme() == CTavUIHtmlMedia::enDark ? "white" : "black";
  CStringT<char> sSvg;
  // The triangles use the colour for stroke and fill; the arrows have one placeholder and ignore
  // the second argument.
  sSvg.Format(pszTemplate, pszColor, pszColor);
  auto* pImage = new CTavUIQtImage();
  pImage->SetSourceSVG(sSvg);
  return pImage;
}

void CTavUIHtmlContainerDetails::InitImages() {
  if (m_eIconType == enIcon_Unset) m_eIconType = enIcon_Triangle;
  const bool bTriangle = m_eIconType == enIcon_Triangle;
  // Each image is made once and then kept for later toggles. `CreateImage` returns a new object,
  // which the member takes over.
  if (!m_pCollapsed) m_pCollapsed.reset(CreateImage(bTriangle ? g_csTriangleArrowRight : g_csArrowDown));
  if (!m_pExpanded) m_pExpanded.reset(CreateImage(bTriangle ? g_csTriangleArrowDown : g_csArrowUp));
}

void CTavUIHtmlContainerDetails::UpdateImageState(bool bExpanded) {
  // Triangles are drawn at 10 by 10 and arrows at 12 by 12. The same number sizes both the SVG and
  // the picture element, so the two must change together.
  const int n = m_eIconType == enIcon_Triangle ? 10 : 12;
  if (m_pCollapsed && m_pExpanded) {
    auto* pImage = static_cast<CTavUIQtImage*>(bExpanded ? m_pExpanded.get() : m_pCollapsed.get());
    pImage->SetSizeSVG(n, n);
    m_spIcon->SetSharedImage(pImage);
  }
  m_spIcon->SetSize(TavSize(n, n));
}

void CTavUIHtmlContainerDetails::ShowDetails(bool bShow) {
  m_spDetailsPane->SetVisible(bShow);
  UpdateImageState(bShow);
}

// Reached through the click listener that `FillSummaryPane` attaches, so the icon that
// `ShowDetails` updates exists by then.
bool CTavUIHtmlContainerDetails::OnToggleDetails() {
  ShowDetails(!m_spDetailsPane->IsVisible());
  return true;
}

CTavUIHtmlContainer::DetailsElement* CTavUIHtmlContainer::AddDetailsElement() {
  m_details.push_back(std::make_unique<DetailsElement>());
  DetailsElement* p = m_details.back().get();
  // Set right after creation, because `FillSummaryPane` attaches the handler only if it is already
  // there. The captured pointer stays valid as the vector grows, since the element is allocated on
  // its own.
  p->SetToggleHandler(GuardedHandler([p] { return p->OnToggleDetails(); }));
  return p;
}

CTavUIHtmlContainer::DetailsElement* CTavUIHtmlContainer::GetDetailsElementById(
    const CStringT<char>& sId) const {
  // Works like the number edit lookup: the registry yields the outer pane, and the element owning
  // that pane is searched for.
  ITavUIElement* pPane = GetElementByTypeAndId(enElement_Details, sId);
  if (pPane == nullptr) return nullptr;
  for (const auto& p : m_details) {
    if (static_cast<ITavUIElement*>(p->GetPane()) == pPane) return p.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Links and radio groups

bool CTavUIHtmlContainer::HtmlHyperlinkHandler::OnGoToUrl() {
  if (m_sUrl.IsEmpty()) return false;
  const QUrl url(QString::fromUtf16(m_sUrl.GetRawString(), m_sUrl.GetLength()), QUrl::StrictMode);
  // Strict parsing alone is not enough, because a relative text such as "help/page" is a valid URL
  // too. Requiring a scheme keeps such texts from being opened. The answer is false whether or not
  // anything was opened.
  if (url.isValid() && !url.scheme().isEmpty()) QDesktopServices::openUrl(url);
  return false;
}

CTavUIHtmlContainer::HtmlHyperlinkHandler* CTavUIHtmlContainer::AddHyperlinkHandler(
    const CStringT<char16_t>& sUrl) {
  m_hyperlinks.push_back(std::make_unique<HtmlHyperlinkHandler>(sUrl));
  return m_hyperlinks.back().get();
}

void CTavUIHtmlContainer::SetHyperlinkToText(CTavUIStatic* pStatic, const CStringT<char>& sLink) {
  pStatic->SetClass("hyperlink");
  pStatic->SetCursor(CTavUIQtImage::CursorPointingHand());
  // This exact text marks a static that only looks like a link: it gets the class and the hand
  // cursor but no handler, so a click opens nothing here.
  if (sLink == "action link") return;
  HtmlHyperlinkHandler* p = AddHyperlinkHandler(GfUtf8ToUnicode(sLink));
  pStatic->m_OnClick.AddListener(GuardedHandler([p] { return p->OnGoToUrl(); }));
}

void CTavUIHtmlContainer::AddRadioButtonToGroup(const CStringT<char>& sGroup,
                                                ITavUICheckable* pButton,
                                                ITavUIElement* pElement) {
  if (pButton == nullptr) return;
  // The map lookup creates an empty entry for a new name, and the reference lets the next line
  // fill that entry in place. Buttons added later under the same name join the same group.
  std::shared_ptr<CTavUIRadioGroup>& spGroup = m_radioGroups[sGroup];
  if (!spGroup) spGroup = std::make_shared<CTavUIRadioGroup>();
  spGroup->AddRadioButton(pButton);
  // `pElement` is the clickable widget belonging to the button. If it is null or not a
  // `CTavUIElementBase`, the button still joins the group but gets no click listener here.
  if (auto* pBase = dynamic_cast<CTavUIElementBase*>(pElement)) {
    pBase->m_OnClick.AddListener(spGroup->OnCheckRadioButton(pButton));
  }
}

CRefCountingPtr<ITavUIElement> CTavUIHtmlContainer::CreateMultilineEdit(const CStringT<char>&) {
  CRefCountingPtr<CTavUIEdit> sp(new CTavUIEdit());
  sp->SetProperty(EnTavUIStyleId::Multiline, CTavUIVariant(true));
  return CRefCountingPtr<ITavUIElement>(RawPtr(sp));
}

void CTavUIHtmlContainer::SetListSelectorHooks(const ListSelectorHooks& hooks) {
  g_listSelectorHooks = hooks;
}

const CTavUIHtmlContainer::ListSelectorHooks& CTavUIHtmlContainer::GetListSelectorHooks() {
  return g_listSelectorHooks;
}

CRefCountingPtr<ITavUIElement> CTavUIHtmlContainer::CreateListSelectorElement(
    EnTavUIElementType eKind, ITavUIElement* pParentTable) {
  // Without an installed hook the result is a null pointer, which the caller must be ready for.
  if (g_listSelectorHooks.pfnCreate == nullptr) return CRefCountingPtr<ITavUIElement>();
  return g_listSelectorHooks.pfnCreate(eKind, pParentTable);
}

// The default only stores the code as a property of the button, which must not be null.
// `CTavUIHtmlDialog` overrides this with a click listener, so that its command can be refused
// before the window ends.
void CTavUIHtmlContainer::SetButtonClosesWindow(ITavUIElement* pButton, int nCode) {
  pButton->SetProperty(EnTavUIStyleId::ClosesWindow, CTavUIVariant(nCode));
}
