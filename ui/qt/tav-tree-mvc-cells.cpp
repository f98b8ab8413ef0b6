// tav-tree-mvc-cells.cpp: the pane renderer, its controller and the tick
// box of tree cells.
#include "ui/qt/tav-tree-mvc-cells.h"

#include <QPainter>

#include "portable/core/tav-base.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/views/tav-tree-mvc-model.h"

namespace {

void SoftFail() { ::TavAssertFailedLine(__FILE__, __LINE__, 0, "FALSE", 0); }

// The pane is initialised without a parent widget; its elements paint
// into the tree's painter.
void EnsureInitialized(CTavUITablePane* pPane) {
  // Repeat calls do nothing, so each entry point can call this before touching the pane.
  if (!pPane->IsInitialized()) pPane->Initialize(nullptr, true);
}

// The pane of a column's cells: laid out and painted cell by cell into the
// tree's widget, so its own widget (made without a parent) never shows.
class CCellPane : public CTavUITablePane {
 public:
  void SetBackgroundFrame(TavRect rc, bool bVisible) override {
    (void)rc;
    (void)bVisible;
  }
};

}  // namespace

// --- CTavUITreeMVCPaneRenderer

CTavUITreeMVCPaneRenderer::CTavUITreeMVCPaneRenderer() : m_spPane(new CCellPane) {
  SetController(new CTavUITreeMVCPaneController(m_spPane));
}

CTavUITreeMVCPaneRenderer::~CTavUITreeMVCPaneRenderer() {
  // The controller works on the same pane, so it is detached before the pane is taken down. A pane
  // that was never drawn or asked for anything was never initialised and needs no uninitialising.
  SetController(nullptr);
  if (m_spPane != nullptr && m_spPane->IsInitialized()) m_spPane->Uninitialize(true);
}

void CTavUITreeMVCPaneRenderer::MakeReady() {
  if (m_spPane->IsInitialized()) return;
  CTavUIStyle style;
  // The style goes in before the pane is initialised, and only once; later calls return above.
  m_spPane->InitializeStyle(&m_styleSheet, nullptr, &style);
  EnsureInitialized(m_spPane);
}

void CTavUITreeMVCPaneRenderer::CellRender(TavRect& rcCell, CTavUIElementDrawContext& context) {
  MakeReady();
  // One pane serves all cells of the column, so its layout still belongs to the last cell handled
  // and has to be redone for this one.
  m_spPane->UpdateLayout(rcCell, true);
  TAV::CStringT<char16_t> sColor;
  const TAV::CStringT<char16_t> sBefore = context.m_sText;
  // The context's text field carries the background colour style to the pane for this draw. The
  // old value is put back below, or the colour would leak into whatever is drawn next with the
  // same context.
  if (GetBackgroundColorStyle(sColor)) context.m_sText = sColor;
  TavRect rc = rcCell;
  ITavUIElementNativeInterface* pNative = TavNativeInterface(m_spPane);
  if (pNative != nullptr) pNative->Draw(rc, context);
  context.m_sText = sBefore;
}

bool CTavUITreeMVCPaneRenderer::GetCellPreferredSize(TavSize& size) {
  MakeReady();
  return m_spPane->AdjustSize(size);
}

// --- CTavUITreeMVCPaneController

bool CTavUITreeMVCPaneController::OnMouseEvent(CTavUIEvent* pEvent) {
  EnsureInitialized(m_pPane);
  auto* pData = static_cast<EventData*>(pEvent->m_pExtraData);
  if (pData == nullptr) {
    SoftFail();
    return false;
  }
  // The hit test needs the layout at origin 0, as the event's point is matched within the cell: in
  // a 200 × 24 cell, the point 10,5 is looked up in 0..200 by 0..24, wherever the cell lies in the
  // tree.
  m_pPane->UpdateLayout(TavRect(0, 0, pData->cellSize.Width(), pData->cellSize.Height()), true);
  ITavUIElement* pTarget = m_pPane->FindElementByPoint(pEvent->m_nX, pEvent->m_nY);
  if (pTarget == nullptr) pTarget = m_pPane;
  // Leaves the hit element in the event data, where listeners and the caller can read it.
  pData->pElementHit = pTarget;
  // Listeners may drop the element while its events are being fired; this reference keeps it alive
  // until the end.
  CRefCountingPtr<ITavUIElement> spHold(pTarget);
  if (pEvent->m_nMouseEventCode == ITavUIElement::enMouse_Button && pEvent->m_nMouseButton == 1 &&
      pEvent->m_bDown) {
    // The click comes on the press, ahead of the mouse event itself. It is a copy, so the original
    // keeps its event code, and its result does not affect the return value.
    CTavUIEvent click = *pEvent;
    click.m_nEventCode = ITavUIElement::enEvent_Click;
    click.m_bBubble = true;
    pTarget->FireEvent(&click);
  }
  if (pTarget->FireEvent(pEvent)) return true;
  // The pane gets a second chance at the event only if it was not the target already; otherwise
  // its listeners would run twice.
  if (pTarget == static_cast<ITavUIElement*>(m_pPane)) return false;
  return m_pPane->FireEvent(pEvent);
}

bool CTavUITreeMVCPaneController::OnKeyboardEvent(CTavUIEvent* pEvent) {
  EnsureInitialized(m_pPane);
  // Keys go to the focused child, or to the pane if there is none. Unlike mouse events, an
  // unhandled key is not fired again on the pane.
  ITavUIElement* pTarget = m_pPane->GetFocusedChild();
  if (pTarget == nullptr) pTarget = m_pPane;
  return pTarget->FireEvent(pEvent);
}

// --- CTavUITreeMVCCheckBox

CTavUITreeMVCCheckBox::CTavUITreeMVCCheckBox(int nModelColumn)
    : CTavUIElementNativeBase(nullptr), m_nModelColumn(nModelColumn) {
  AddEventListener(ITavUIElement::enEvent_Mouse,
                   new CTav1ArgEventHandlerT<CTavUITreeMVCCheckBox, CTavUIEvent*>(
                       this, &CTavUITreeMVCCheckBox::HandleMouse));
}

CTavUITreeMVCCheckBox::~CTavUITreeMVCCheckBox() = default;

bool CTavUITreeMVCCheckBox::DoGetPreferredSize(TavSize& size) {
  // `LoadIcons` also sets the preferred size, so it has to run before the size is read.
  LoadIcons();
  size = m_preferredSize;
  return true;
}

bool CTavUITreeMVCCheckBox::HandleMouse(CTavUIEvent* pEvent) {
  if (pEvent->m_nMouseEventCode != ITavUIElement::enMouse_Button || pEvent->m_nMouseButton != 1 ||
      !pEvent->m_bDown) {
    return false;
  }
  // The extra data is cast unchecked, so mouse events must reach this box with the controller's
  // `EventData` attached, as `OnMouseEvent` requires.
  auto* pData = static_cast<CTavUITreeMVCController::EventData*>(pEvent->m_pExtraData);
  if (pData == nullptr || pData->pModel == nullptr) {
    SoftFail();
    return false;
  }
  // A column given at construction wins, 0 included; a negative one means the column of the cell
  // that was hit.
  const int nColumn = m_nModelColumn >= 0 ? m_nModelColumn : pData->nModelColumn;
  if (nColumn < 0) {
    SoftFail();
    return false;
  }
  // Narrowed only after the negative check, since -1 would turn into column 65535.
  const uint16_t c = static_cast<uint16_t>(nColumn);
  const TAV::CStringT<char> sValue = pData->pModel->GetValue(pData->item, c);
  // Empty means unticked and any other text ticked, so even "0" is cleared to empty. Only the
  // model changes here; drawing goes by `m_bTicked`.
  pData->pModel->SetValue(pData->item, c, TAV::CStringT<char>(sValue.IsEmpty() ? "1" : ""));
  return true;
}

void CTavUITreeMVCCheckBox::LoadIcons() {
  if (m_bIconsLoaded) return;
  const bool bDark = IsDarkAppearance();
  LoadIconFromHardcodedSVG(m_spUnticked, kUnticked, bDark);
  LoadIconFromHardcodedSVG(m_spTicked, kTicked, bDark);
  m_preferredSize = TavSize(23, 15);
  m_bIconsLoaded = true;
  m_bIconsDark = bDark;
}

void CTavUITreeMVCCheckBox::LoadIconFromHardcodedSVG(TAV::CTavAutoPtr<CTavUIQtImage>& spImage,
                                                     IconType type, bool bDark) {
  // An existing image is kept whatever its colour, which is why a theme change must free both
  // images first.
  if (spImage != nullptr) return;
  // The colour is written into the SVG text, so each theme needs its own images.
  const char* pszColor = bDark ? "#FFFFFF" : "#000000";
  TAV::CStringT<char> s(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 512 512\">"
      "<rect x=\"16.27076\" y=\"15.459032\" width=\"482.56158\" height=\"483.47815\" "
      "fill=\"none\" stroke=\"");
  s += pszColor;
  s += "\" stroke-width=\"30.46216774\" stroke-linecap=\"butt\" stroke-linejoin=\"miter\" "
       "stroke-miterlimit=\"4\" stroke-opacity=\"1\"/>";
  if (type == kTicked) {
    s += "<polyline points=\"100.82089,247.11602 209.89077,349.77002 428.03052,139.87925\" "
         "fill=\"none\" stroke=\"";
    s += pszColor;
    s += "\" stroke-width=\"25\" stroke-linecap=\"round\" stroke-linejoin=\"miter\" "
         "stroke-miterlimit=\"4\" stroke-opacity=\"1\"/>";
  }
  s += "</svg>";
  spImage.Attach(new CTavUIQtImage);
  spImage->SetSourceSVG(s);
}

bool CTavUITreeMVCCheckBox::IsDarkAppearance() { return TavIsDarkTheme(); }

void CTavUITreeMVCCheckBox::ConsiderCurrentAppearance() {
  if (IsDarkAppearance() == m_bIconsDark) return;
  m_spUnticked.Free();
  m_spTicked.Free();
  m_bIconsLoaded = false;
  LoadIcons();
}

bool CTavUITreeMVCCheckBox::DoDraw(TavRect& rc, CTavUIElementDrawContext& context) {
  // Returns early when the theme flag matches, even if nothing is loaded yet, so `LoadIcons` must
  // still follow.
  ConsiderCurrentAppearance();
  LoadIcons();
  auto* pPainter = static_cast<QPainter*>(context.m_pContext);
  if (pPainter == nullptr) return false;
  // Centres an icon of 15 or 16 units: a 23 × 15 cell gives dx = 4 and dy = 0, hence 15 × 15, and
  // a width of 24 gives 16. In a smaller cell the inset stops at 0 and the icon takes the full
  // extent.
  const int dx = std::max((rc.Width() + 1) / 2 - 8, 0);
  const int dy = std::max((rc.Height() + 1) / 2 - 8, 0);
  const TavRect icon(rc.Left() + dx, rc.Top() + dy, rc.Right() - dx, rc.Bottom() - dy);
  CTavUIQtImage* pImage = m_bTicked ? static_cast<CTavUIQtImage*>(m_spTicked) : static_cast<CTavUIQtImage*>(m_spUnticked);
  return pImage != nullptr && pImage->Draw(icon, *pPainter);
}
