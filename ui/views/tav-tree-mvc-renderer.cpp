// tav-tree-mvc-renderer.cpp: the renderer base (style, state flags,
// backgrounds, clipped and composed drawing), the controller base and the
// palettes. Drawing uses the native layer's painter from the draw context.
#include "ui/views/tav-tree-mvc-renderer.h"

#include <QImage>
#include <QPainter>

#include "ui/qt/tav-ui-color.h"

// Prepares and draws single cells on behalf of concrete renderers. The state flags choose which
// style property supplies the background, and that colour text is resolved at the moment of
// filling. CellRenderSafe and CellComposeSafe wrap the virtual CellRender, the first with a clip
// on the view's painter, the second with an offscreen image blended afterwards. The palettes at
// the end supply colour names built from a tag and a key.
bool CTavUITreeMVCController::OnMouseEvent(CTavUIEvent*) { return false; }
bool CTavUITreeMVCController::OnKeyboardEvent(CTavUIEvent*) { return false; }

// A new renderer owns a controller that handles nothing, so GetController is non-null until
// SetController replaces it. The qualified Reset call makes plain that no subclass override runs
// during construction.
CTavUITreeMVCRenderer::CTavUITreeMVCRenderer() : m_spController(new CTavUITreeMVCController) {
  CTavUITreeMVCRenderer::Reset();
}

CTavUITreeMVCRenderer::~CTavUITreeMVCRenderer() = default;

void CTavUITreeMVCRenderer::CellRender(TavRect&, CTavUIElementDrawContext&) {}
void CTavUITreeMVCRenderer::SetCellValue(const TAV::CStringT<char>&) {}
bool CTavUITreeMVCRenderer::GetCellPreferredSize(TavSize&) { return false; }
bool CTavUITreeMVCRenderer::GetComposeRect(TavRect&) { return false; }

void CTavUITreeMVCRenderer::Reset() {
  m_bFocused = m_bSelected = m_bTracked = m_bTrackedCell = m_bOddRow = m_bState5 = false;
}

void CTavUITreeMVCRenderer::SetProperty(int nId, const CTavUIVariant& value) {
  m_style.SetProperty(nId, value);
}

// Casting away const lets callers write through the result, which bypasses SetProperty. Check for
// null first.
CTavUIVariant* CTavUITreeMVCRenderer::GetProperty(int nId) {
  return const_cast<CTavUIVariant*>(m_style.GetProperty(nId));
}

// Emptying first matters: AddOverwrite alone would leave old properties that props does not
// mention.
void CTavUITreeMVCRenderer::CopyProperties(const CTavUIStylePropertySet& props) {
  m_style.Reset();
  m_style.AddOverwrite(props);
}

// The alignment codes are 1 for left, 0 for centre and 2 for right. The three setters return this
// so that calls can be chained.
CTavUITreeMVCRenderer* CTavUITreeMVCRenderer::TextAlignLeft() {
  SetProperty(EnTavUIStyleId::CellHorizontalAlign, CTavUIVariant(1));
  return this;
}
CTavUITreeMVCRenderer* CTavUITreeMVCRenderer::TextAlignCenter() {
  SetProperty(EnTavUIStyleId::CellHorizontalAlign, CTavUIVariant(0));
  return this;
}
CTavUITreeMVCRenderer* CTavUITreeMVCRenderer::TextAlignRight() {
  SetProperty(EnTavUIStyleId::CellHorizontalAlign, CTavUIVariant(2));
  return this;
}

// Overwrites all six flags, so a bit missing from the word clears its flag. For example, 24 is 8 +
// 16: selected and odd row are set, the other four become false.
void CTavUITreeMVCRenderer::StateFromFlags(unsigned nFlags) {
  m_bFocused = (nFlags & kTavTreeMVCStateFocused) != 0;
  m_bTracked = (nFlags & kTavTreeMVCStateTracked) != 0;
  m_bTrackedCell = (nFlags & kTavTreeMVCStateTrackedCell) != 0;
  m_bSelected = (nFlags & kTavTreeMVCStateSelected) != 0;
  m_bOddRow = (nFlags & kTavTreeMVCStateOddRow) != 0;
  m_bState5 = (nFlags & kTavTreeMVCState5) != 0;
}

bool CTavUITreeMVCRenderer::GetColorStyle(int nId, TAV::CStringT<char16_t>& sColor) {
  const CTavUIVariant* p = m_style.GetProperty(nId);
  // A property that is present but undefined counts as absent, which keeps the caller's text
  // intact.
  if (p == nullptr || !p->IsDefined()) return false;
  sColor = p->GetString();
  return true;
}

bool CTavUITreeMVCRenderer::GetBackgroundColorStyle(TAV::CStringT<char16_t>& sColor) {
  int nId = EnTavUIStyleId::BackgroundColor;
  // Selection and focus outrank striping: a selected odd row takes the focused-state colour, and
  // if that property is missing the result is false, not the alternative colour.
  if (m_bSelected || m_bFocused) {
    nId = EnTavUIStyleId::BackgroundColorForFocusedState;
  } else if (m_bOddRow) {
    nId = EnTavUIStyleId::AlternativeBackgroundColor;
  }
  return GetColorStyle(nId, sColor);
}

void CTavUITreeMVCRenderer::FillBackground(TavRect& rc, CTavUIElementDrawContext& context) {
  auto* pPainter = static_cast<QPainter*>(context.m_pContext);
  TAV::CStringT<char16_t> sColor;
  if (pPainter == nullptr || !GetBackgroundColorStyle(sColor)) return;
  const QColor color = QColorFromString(sColor);
  if (!color.isValid()) return;
  pPainter->save();
  // Source mode writes the colour's own alpha into the target instead of blending it. The
  // surrounding save and restore keep this mode from affecting later drawing.
  pPainter->setCompositionMode(QPainter::CompositionMode_Source);
  pPainter->fillRect(QRectF(rc.x, rc.y, rc.width, rc.height), color);
  pPainter->restore();
}

void CTavUITreeMVCRenderer::CellRenderSafe(TavRect& rcCell, const TavRect& rcClip,
                                           CTavUIElementDrawContext& context) {
  if (rcCell.Width() < 1 || rcCell.Height() < 1) return;
  auto* pPainter = static_cast<QPainter*>(context.m_pContext);
  if (pPainter == nullptr) return;
  pPainter->save();
  // Intersecting narrows any clip already set on the painter; replacing it could let the cell draw
  // outside the caller's area.
  pPainter->setClipRect(QRect(rcClip.Left(), rcClip.Top(), rcClip.Width(), rcClip.Height()),
                        Qt::IntersectClip);
  CellRender(rcCell, context);
  pPainter->restore();
}

void CTavUITreeMVCRenderer::CellComposeSafe(TavRect& rcCell, const TavRect& rcClip,
                                            CTavUIElementDrawContext& context, int, bool,
                                            unsigned char alpha) {
  if (rcCell.Width() < 1 || rcCell.Height() < 1) return;
  TavRect rcShown = rcCell;
  // The compose rectangle serves only to skip cells that show nothing. The image size below comes
  // from the cell and the clip.
  if (!GetComposeRect(rcShown)) rcShown = rcCell;
  if (rcShown.Width() < 1 || rcShown.Height() < 1) return;
  const QRect cell(rcCell.Left(), rcCell.Top(), rcCell.Width(), rcCell.Height());
  const QRect clip(rcClip.Left(), rcClip.Top(), rcClip.Width(), rcClip.Height());
  const QRect visible = cell.intersected(clip);
  if (visible.isEmpty()) return;
  auto* pPainter = static_cast<QPainter*>(context.m_pContext);
  if (pPainter == nullptr) return;

  QImage image(visible.width(), visible.height(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels. Clearing them lets the view show through wherever the
  // renderer draws nothing.
  image.fill(Qt::transparent);
  {
    // The inner scope destroys this painter, and so finishes drawing on the image, before the
    // image is read below.
    QPainter imagePainter(&image);
    // The painter is swapped in a copy, so the caller's context keeps pointing at the view's
    // painter.
    CTavUIElementDrawContext imageContext = context;
    imageContext.m_pContext = &imagePainter;
    TavRect rcImage(0, 0, visible.width(), visible.height());
    CellRender(rcImage, imageContext);
  }
  pPainter->save();
  pPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Alpha 255 gives opacity 1.0, 128 about 0.5 and 0 leaves the view unchanged.
  pPainter->setOpacity(alpha / 255.0);
  pPainter->drawImage(visible, image, QRect(0, 0, visible.width(), visible.height()));
  pPainter->restore();
}

uint32_t CTavUITreeMVCRenderer::ComputeFocusBackground(unsigned nSysColor) {
  return GetSysColor(static_cast<int>(nSysColor));
}

uint32_t CTavUITreeMVCRenderer::ComputeTrackBackground(unsigned nSysColor) {
  return GetSysColor(static_cast<int>(nSysColor));
}

namespace {

// Only the tag is lowered, since the key is appended afterwards: "TREE_MVC" with
// "focus_rect_color" gives "tree_mvc_focus_rect_color". Widening goes char by char without
// decoding UTF-8, so tags and keys must be ASCII.
TAV::CStringT<char16_t> PaletteName(const char* pszTag, const char* pszKey) {
  TAV::CStringT<char> s(pszTag);
  s.MakeLower();
  s += "_";
  s += pszKey;
  TAV::CStringT<char16_t> sName;
  for (int i = 0; i < s.GetLength(); i++) sName.AppendChar(static_cast<char16_t>(s[i]));
  return sName;
}

}  // namespace

TREE_MVC_PALETTE::Paint::Paint(const char* pszKey, uint32_t nColor)
    : m_sName(PaletteName("TREE_MVC", pszKey)), m_nColor(nColor) {}

LIST_VIEW_PALETTE::Paint::Paint(const char* pszKey, uint32_t nColor)
    : m_sName(PaletteName("LIST_VIEW", pszKey)), m_nColor(nColor) {}

// Both palettes are built during static initialisation, so static initialisers in other source
// files must not rely on their names being ready.
const TREE_MVC_PALETTE tree_mvc_default_colors;
const LIST_VIEW_PALETTE list_view_palette;
