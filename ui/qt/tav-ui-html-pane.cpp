// tav-ui-html-pane.cpp: the flowing pane and its scrolling form.
#include "ui/qt/tav-ui-html-pane.h"

#include "ui/qt/tav-event-handler.h"
#include "ui/qt/tav-view.h"

namespace {

// The pane's mouse listener: it handles nothing, but its presence makes the
// pane track the pointer entering, leaving and moving over it.
class DummyMouseHandler {
 public:
  // Returning false tells the caller that the event was not handled here. The class keeps no
  // state, so one shared instance can serve every pane.
  bool OnMouse(CTavUIEvent*) { return false; }
};

// Each pane's listener holds a plain pointer to this object, so it has static lifetime and is not
// tied to a single pane.
DummyMouseHandler g_dummyMouseHandler;

}  // namespace

// --- CTavUIHtmlPane

CTavUIHtmlPane::CTavUIHtmlPane(const char16_t* pszTitle)
    : CTavUIPane(pszTitle, nullptr, nullptr) {
  // m_layout is a member and is constructed after the base class, so its address is handed over
  // here in the body, once the object exists.
  m_pLayoutManager = &m_layout;
  AddEventListener(4, new CTav1ArgEventHandlerT<DummyMouseHandler, CTavUIEvent*>(
                          &g_dummyMouseHandler, &DummyMouseHandler::OnMouse));
}

// Hands all four values to the layout together, so a caller changes its member first and then
// calls this. It does not drop cached lines; each caller resets the layout before calling.
void CTavUIHtmlPane::PushSettings() {
  m_layout.SetGaps(m_nColumnGap, m_nRowGap);
  m_layout.SetDefaultAlignment(m_nTextAlign, m_nVerticalAlign);
}

// A gap set here lasts until InitializeEffectiveStyle next reads the style, which overwrites both
// gaps.
void CTavUIHtmlPane::SetColumnGap(int nGap) {
  m_layout.Reset();
  m_nColumnGap = nGap;
  PushSettings();
}

void CTavUIHtmlPane::SetRowGap(int nGap) {
  m_layout.Reset();
  m_nRowGap = nGap;
  PushSettings();
}

void CTavUIHtmlPane::AddInLine(ITavUIElement* pElement, ITavUIElement* pBefore) {
  m_layout.Reset();
  if (pBefore != nullptr) {
    InsertBefore(pElement, pBefore);
  } else {
    AddElement(pElement);
  }
}

void CTavUIHtmlPane::AddBlock(ITavUIElement* pElement, ITavUIElement* pBefore) {
  // The mark is set before the element is inserted, so it already counts as a block when it joins
  // the children.
  if (pElement != nullptr) pElement->SetProperty(EnTavUIStyleId::HtmlItemIsBlock, CTavUIVariant(true));
  AddInLine(pElement, pBefore);
}

// A line break is not a child of its own but a mark on the child before it. With children A, B and
// C, AddLine(B) marks A, and AddLine(null) marks C. An element later inserted before B therefore
// lands after the break.
void CTavUIHtmlPane::AddLine(ITavUIElement* pElement) {
  m_layout.Reset();
  const int nCount = GetCount();
  // An empty pane has no child that could carry the mark, so the call does nothing.
  if (nCount == 0) return;
  ITavUIElement* pTarget = nullptr;
  if (pElement == nullptr) {
    pTarget = GetItem(nCount - 1);
  } else {
    // The search starts at 1 because the first child has no predecessor to mark. Passing the first
    // child, or an element that is not in the pane, leaves pTarget null and changes nothing.
    for (int i = 1; i < nCount; i++) {
      if (GetItem(i) == pElement) {
        pTarget = GetItem(i - 1);
        break;
      }
    }
  }
  if (pTarget != nullptr) {
    pTarget->SetProperty(EnTavUIStyleId::HtmlItemLastInLine, CTavUIVariant(true));
  }
}

void CTavUIHtmlPane::RemoveHtmlElement(ITavUIElement* pElement) {
  if (pElement == nullptr) return;
  m_layout.Reset();
  RemoveElement(pElement);
}

// Only fills the members, converting the UTF-8 text to UTF-16. No existing view is touched here.
void CTavUIHtmlPane::SetLegend(const TAV::CStringT<char>& sLegend) {
  m_bGroupBox = true;
  m_strTitle = GfUtf8ToUnicode(sLegend);
}

const CTavUIVariant& CTavUIHtmlPane::GetDefaultStyle(int nId) const {
  if (nId == EnTavUIStyleId::ForegroundColor) return CTavUIVariant::varInherit;
  return CTavUIPane::GetDefaultStyle(nId);
}

void CTavUIHtmlPane::InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                              const CTavUIStylePropertySet* pParentStyle) {
  CTavUIPane::InitializeEffectiveStyle(selector, pParentStyle);
  m_layout.Reset();
  // The base call above has to come first, because the values read from here on belong to the
  // style it sets up. The gaps are replaced on every pass.
  m_nColumnGap = GetScaledStyleProp(EnTavUIStyleId::ColumnGap).GetInt();
  m_nRowGap = GetScaledStyleProp(EnTavUIStyleId::RowGap).GetInt();
  // Unlike the gaps, an alignment that the style leaves undefined keeps its last value, which is 1
  // on a new pane.
  const CTavUIVariant* pAlign = GetStyleProp(EnTavUIStyleId::HtmlTextAlign);
  if (pAlign != nullptr && pAlign->IsDefined()) m_nTextAlign = pAlign->GetInt();
  const CTavUIVariant* pVAlign = GetStyleProp(EnTavUIStyleId::HtmlVerticalAlign);
  if (pVAlign != nullptr && pVAlign->IsDefined()) m_nVerticalAlign = pVAlign->GetInt();
  PushSettings();
}

bool CTavUIHtmlPane::CreateViews(QWidget* pParentView) {
  const bool bMade = CTavUIPane::CreateViews(pParentView);
  // The cast gives null for a missing view or one of another class, and the tracking set-up is
  // then skipped.
  if (auto* pView = qobject_cast<TavView*>(m_pBackgroundView.data())) {
    pView->setForceMouseTracking(true);
    if (pView->eventHandler() != nullptr) pView->eventHandler()->setHandlingBubblingForEventWithCode(5);
  }
  TAV::CStringT<char16_t> sTip;
  ITavUIElement* pCustom = nullptr;
  // The view is tested first, so the tooltip is only asked for when there is a widget to carry it.
  // An empty text leaves the widget's tooltip as it is.
  if (m_pBackgroundView && GetTooltip(TavPoint(), sTip, &pCustom) && !sTip.IsEmpty()) {
    m_pBackgroundView->setToolTip(QString::fromUtf16(sTip.GetRawString(), sTip.GetLength()));
  }
  return bMade;
}

void CTavUIHtmlPane::ApplyStyle() {
  CTavUIPane::ApplyStyle();
  InvalidateCursor();
}

// --- CTavUIHtmlPaneWnd

CTavUIHtmlPaneWnd::CTavUIHtmlPaneWnd(const char16_t* pszTitle) {
  m_pPane = new CTavUIHtmlPane(pszTitle);
  // The base's m_pElement and m_pPane name the same object. Code in this class goes through
  // m_pPane, which has the pane's full type and keeps it alive.
  m_pElement = &*m_pPane;
  m_pElement->SetParentElement(this);
}

CTavUIHtmlPaneWnd::~CTavUIHtmlPaneWnd() {
  // The pane is told of the removal while this window still holds its reference. If someone else
  // keeps the pane alive, it has already been detached from the dying parent.
  if (m_pPane) m_pPane->OnRemovedFromParent();
  m_pPane = nullptr;
}

void CTavUIHtmlPaneWnd::RenewFont() {
  CTavUIScrollablePaneWindow::RenewFont();
  if (m_pPane) m_pPane->RenewFont();
}

void CTavUIHtmlPaneWnd::InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                                 const CTavUIStylePropertySet* pParentStyle) {
  CTavUIScrollablePaneWindow::InitializeEffectiveStyle(selector, pParentStyle);
  // The inner pane reads the same rules, as if it were the window.
  m_pPane->InitializeEffectiveStyle(selector, pParentStyle);
}

// Copies the window's gaps on to the pane as properties before InitializeStyle runs, so they are
// in place when the pane sets up its style. An undefined row gap leaves the pane's own property
// alone.
void CTavUIHtmlPaneWnd::InitializeChildrenStyle(const CTavUIStyleSelector& selector) {
  const CTavUIVariant* pRowGap = GetStyleProp(EnTavUIStyleId::RowGap);
  if (pRowGap != nullptr && pRowGap->IsDefined()) m_pPane->SetProperty(EnTavUIStyleId::RowGap, *pRowGap);
  const CTavUIVariant* pColumnGap = GetStyleProp(EnTavUIStyleId::ColumnGap);
  if (pColumnGap != nullptr && pColumnGap->GetBool()) {
    m_pPane->SetProperty(EnTavUIStyleId::ColumnGap, *pColumnGap);
  }
  m_pPane->InitializeStyle(GetStyleSheet(), &selector, &GetEffectiveStyle());
}

void CTavUIHtmlPaneWnd::UpdateChildrenStyle(int nId, const CTavUIVariant& value) {
  m_pPane->UpdateStylePropFromParent(nId, value);
}

void CTavUIHtmlPaneWnd::UpdateChildrenStyle(const CTavUIStyleSelector& selector,
                                            const CTavUIStylePropertySet& style) {
  m_pPane->UpdateStyle(&selector, &style);
}

void CTavUIHtmlPaneWnd::UpdateChildrenDynamicStyle(const CTavUIStyleSelector& selector) {
  m_pPane->UpdateDynamicStyle(&selector);
}

// Passes changed gaps on through the pane's setters, which also drop the cached lines. The values
// are read again from the window's scaled style, not from the change set. The result is the base's
// answer alone; a gap change does not alter it.
bool CTavUIHtmlPaneWnd::ApplyStyleChanges(const CTavUIStyleChanges& changes) {
  const bool b = CTavUIScrollablePaneWindow::ApplyStyleChanges(changes);
  if (changes.IsEmpty()) return b;
  bool bChanged = false;
  if (changes.Lookup(EnTavUIStyleId::ColumnGap, bChanged) && bChanged) {
    m_pPane->SetColumnGap(GetScaledStyleProp(EnTavUIStyleId::ColumnGap).GetInt());
  }
  // Cleared so that the column gap's answer cannot carry over into the row gap's lookup.
  bChanged = false;
  if (changes.Lookup(EnTavUIStyleId::RowGap, bChanged) && bChanged) {
    m_pPane->SetRowGap(GetScaledStyleProp(EnTavUIStyleId::RowGap).GetInt());
  }
  return b;
}
