// tav-tree-mvc-renderers.cpp: the concrete cell renderers: text, expander
// triangle, delimiter, focus frame, row background, progress bar, sort
// arrow and drop marker.
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "portable/core/tav-string-util-scan.h"
#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-gui-util.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-resource-manager.h"
#include "ui/qt/tav-ui-text.h"
#include "ui/views/tav-tree-mvc-renderer.h"

namespace {

// The cast checks nothing at run time, so m_pContext must hold a QPainter or null. Null passes
// straight through, and the renderers that call this return before drawing when they get it.
QPainter* PainterOf(CTavUIElementDrawContext& context) {
  return static_cast<QPainter*>(context.m_pContext);
}

// A property that is not set reads as 0, so a missing padding simply adds nothing to the sums and
// edges computed from it.
int IntProperty(const CTavUIStylePropertySet& style, int nId) {
  const CTavUIVariant* p = style.GetProperty(nId);
  return p != nullptr ? p->GetInt() : 0;
}

// Fills the rectangle with the colour, replacing the pixels.
void FillReplacing(QPainter* pPainter, const TavRect& rc, const QColor& color) {
  pPainter->save();
  // Source mode writes the colour with its alpha over the old pixels instead of blending, so a
  // translucent colour does not let the earlier content show. The save and restore keep this mode
  // from affecting whatever is painted next.
  pPainter->setCompositionMode(QPainter::CompositionMode_Source);
  pPainter->fillRect(QRectF(rc.x, rc.y, rc.width, rc.height), color);
  pPainter->restore();
}

// The property's colour text resolved, else the named palette colour.
QColor ColorOr(CTavUITreeMVCRenderer& renderer, int nId, const TAV::CStringT<char16_t>& sFallback) {
  TAV::CStringT<char16_t> sColor;
  // The fallback replaces a failed style lookup, not a colour text that yields an invalid QColor.
  // The callers therefore still test isValid() and paint nothing when it is false.
  if (!renderer.GetColorStyle(nId, sColor)) sColor = sFallback;
  return QColorFromString(sColor);
}

}  // namespace

// ---------------------------------------------------------------------------
// Text

void CTavUITreeMVCTextRenderer::Reset() {
  m_sValue.Empty();
  CTavUITreeMVCRenderer::Reset();
}

bool CTavUITreeMVCTextRenderer::GetCellPreferredSize(TavSize& size) {
  // An empty value reports success but leaves size exactly as the caller passed it in; not even
  // the paddings are added.
  if (m_sValue.IsEmpty()) return true;
  const QFont font = CTavUIQtResourceManager::Get()->GetFontHandle(&m_style);
  const TavSize text = TavUIGetTextSize(font, GfUtf8ToUnicode(m_sValue));
  const int nHorz = IntProperty(m_style, EnTavUIStyleId::PaddingLeft) +
                    IntProperty(m_style, EnTavUIStyleId::PaddingRight);
  const int nVert = IntProperty(m_style, EnTavUIStyleId::PaddingTop) +
                    IntProperty(m_style, EnTavUIStyleId::PaddingBottom);
  // A text of 40 by 15 with horizontal paddings 4 and 6 and vertical paddings 2 and 2 asks for 50
  // by 19.
  size = TavSize::FromDoubles(text.width + nHorz, text.height + nVert);
  return true;
}

void CTavUITreeMVCTextRenderer::CellRender(TavRect& rcCell, CTavUIElementDrawContext& context) {
  // The edges below are moved in the caller's own rectangle, so the full cell has to be copied
  // first. The draw call takes both: the whole cell and the area left inside the paddings.
  const TavRect rcWhole = rcCell;
  rcCell.SetLeft(rcCell.Left() + IntProperty(m_style, EnTavUIStyleId::PaddingLeft));
  rcCell.SetRight(rcCell.Right() - IntProperty(m_style, EnTavUIStyleId::PaddingRight));
  rcCell.SetTop(rcCell.Top() + IntProperty(m_style, EnTavUIStyleId::PaddingTop));
  rcCell.SetBottom(rcCell.Bottom() - IntProperty(m_style, EnTavUIStyleId::PaddingBottom));
  // Has to run before the draw call, which is handed the same context and so sees what this leaves
  // in m_sText.
  GetBackgroundColorStyle(context.m_sText);
  CTavUIDrawText(m_sValue, m_style, rcWhole, rcCell, context);
}

// ---------------------------------------------------------------------------
// Expander

bool CTavUITreeMVCExpanderRenderer::GetCellPreferredSize(TavSize& size) {
  size = TavSize(16, 16);
  return true;
}

void CTavUITreeMVCExpanderRenderer::Reset() {
  // After a reset the triangle is drawn collapsed, pointing right, until the flag is set again.
  m_bExpanded = false;
  CTavUITreeMVCRenderer::Reset();
}

void CTavUITreeMVCExpanderRenderer::CellRender(TavRect& rcCell, CTavUIElementDrawContext& context) {
  QPainter* pPainter = PainterOf(context);
  if (pPainter == nullptr) return;
  const double r = 5;
  // r is half the side and h half the height of an equilateral triangle with side 10 and height
  // about 8.66. Turning the triangle from right to down swaps the two, which is why dx and dy
  // exchange them below.
  const double h = r * std::sqrt(3.0) / 2;
  const double left = rcCell.Left(), top = rcCell.Top(), right = rcCell.Right(),
               bottom = rcCell.Bottom(), width = rcCell.Width(), height = rcCell.Height();
  const double dx = m_bExpanded ? r : h;  // half the box's width
  const double dy = m_bExpanded ? h : r;  // half the box's height
  // The box is centred in the cell and its corners cut to whole pixels. In a cell with edges 0 and
  // 16, the expanded box has l = trunc(3) = 3, t = trunc(3.67) = 3, rr = 13 and b = trunc(12.33) =
  // 12.
  const double l = std::trunc(left + width * 0.5 - dx);
  const double t = std::trunc(top + height * 0.5 - dy);
  const double rr = std::trunc(right - width * 0.5 + dx);
  const double b = std::trunc(bottom - height * 0.5 + dy);
  QPainterPath path;
  path.moveTo(l, t);
  // Expanded points down: in the 16 by 16 cell the corners are (3,3), (13,3) and (8,12). Collapsed
  // points right, with corners (3,3), (12,8) and (3,13).
  if (m_bExpanded) {
    path.lineTo(rr, t);
    path.lineTo(l + (rr - l) * 0.5, b);
  } else {
    path.lineTo(rr, t + (b - t) * 0.5);
    path.lineTo(l, b);
  }
  path.closeSubpath();

  // The background goes first, otherwise it would cover the triangle.
  FillBackground(rcCell, context);
  // A default QColor is invalid, so a missing style and a style whose text gives no valid colour
  // both end at the grey below. ColorOr falls back in the first case alone.
  QColor color;
  TAV::CStringT<char16_t> sColor;
  if (GetColorStyle(EnTavUIStyleId::ForegroundColor, sColor)) color = QColorFromString(sColor);
  if (!color.isValid()) color = QColor(140, 140, 140);
  pPainter->save();
  pPainter->setRenderHint(QPainter::Antialiasing, true);
  pPainter->fillPath(path, color);
  pPainter->restore();
}

// ---------------------------------------------------------------------------
// Delimiter, focus frame, background, drop marker

void CTavUITreeMVCDelimiterRenderer::CellRender(TavRect& rcCell,
                                                CTavUIElementDrawContext& context) {
  QPainter* pPainter = PainterOf(context);
  if (pPainter == nullptr) return;
  // The two states read different properties: the focused delimiter takes the foreground colour,
  // the unfocused one the background colour, each with its own default.
  const QColor color = m_bFocused ? ColorOr(*this, EnTavUIStyleId::ForegroundColor,
                                            tree_mvc_default_colors.delimiter_focused)
                                  : ColorOr(*this, EnTavUIStyleId::BackgroundColor,
                                            tree_mvc_default_colors.delimiter);
  if (color.isValid()) FillReplacing(pPainter, rcCell, color);
}

void CTavUITreeMVCFocusFrameRenderer::CellRender(TavRect& rcCell,
                                                 CTavUIElementDrawContext& context) {
  QPainter* pPainter = PainterOf(context);
  // The frame is drawn one pixel smaller than the cell, so an empty cell would produce a rectangle
  // of negative size.
  if (pPainter == nullptr || rcCell.Width() < 1 || rcCell.Height() < 1) return;
  const QColor color =
      ColorOr(*this, EnTavUIStyleId::ForegroundColor, tree_mvc_default_colors.focus_rect);
  if (!color.isValid()) return;
  pPainter->save();
  pPainter->setRenderHint(QPainter::Antialiasing, false);
  pPainter->setPen(QPen(color, 1));
  pPainter->setBrush(Qt::NoBrush);
  // With a one-pixel pen, drawRect covers one pixel more than the given width and height. A 100 by
  // 20 cell therefore passes 99 by 19, and the right and bottom lines stay inside the cell.
  pPainter->drawRect(QRect(rcCell.Left(), rcCell.Top(), rcCell.Width() - 1, rcCell.Height() - 1));
  pPainter->restore();
}

void CTavUITreeMVCFillBackgroundRenderer::CellRender(TavRect& rcCell,
                                                     CTavUIElementDrawContext& context) {
  FillBackground(rcCell, context);
}

void CTavUITreeMVCDropMarkerRenderer::CellRender(TavRect& rcCell,
                                                 CTavUIElementDrawContext& context) {
  QPainter* pPainter = PainterOf(context);
  if (pPainter == nullptr) return;
  // No style property is consulted here; the marker's colour comes straight from the default
  // colour table.
  const QColor color =
      QColorFromString(TAV::CStringT<char16_t>(tree_mvc_default_colors.drop_marker));
  if (color.isValid()) FillReplacing(pPainter, rcCell, color);
}

// ---------------------------------------------------------------------------
// Progress bar

void CTavUITreeMVCProgressBarRenderer::Reset() {
  // -1 means that no percentage is set. GetComposeRect treats everything below 1 alike, so -1 and
  // 0 both give an empty bar.
  m_nPercent = -1;
  m_sColor.Empty();
  CTavUITreeMVCRenderer::Reset();
}

void CTavUITreeMVCProgressBarRenderer::SetCellValue(const TAV::CStringT<char>& sValue) {
  TAV::CStringT<char> sPercent, sColor;
  // The value holds a percentage and a colour parted by a semicolon: "45;ff8000" gives "45" and
  // "ff8000". The colour is stored even when the percentage is empty.
  StrSplitByChar(sValue, sPercent, sColor, ';');
  sPercent.Trim();
  sColor.Trim();
  m_sColor = sColor;
  if (sPercent.IsEmpty()) {
    m_nPercent = -1;
    return;
  }
  // Leading digits only, held at kMaxPercent so that no width computed
  // from the percentage overflows.
  int64_t n = 0;
  // Reading stops at the first character that is not a digit, so "45%" gives 45, while "-5" gives
  // 0 rather than -1. Capping n in each round also keeps the multiplication by ten in range for
  // digit strings of any length.
  for (int i = 0; i < sPercent.GetLength() && sPercent[i] >= '0' && sPercent[i] <= '9'; i++) {
    n = std::min<int64_t>(n * 10 + (sPercent[i] - '0'), kMaxPercent);
  }
  m_nPercent = static_cast<int32_t>(n);
}

bool CTavUITreeMVCProgressBarRenderer::GetComposeRect(TavRect& rc) {
  if (m_nPercent < 1) {
    rc = TavRect();
    return true;
  }
  // Widened to 64 bits before multiplying, so a large percentage times a wide cell does not
  // overflow. At 33 percent of 150 pixels the product is 4950, f is 49.5 and the bar gets 49
  // pixels.
  const int64_t nProduct = static_cast<int64_t>(m_nPercent) * rc.Width();
  const float f = static_cast<float>(nProduct) * 0.01f;
  rc.SetRight(rc.Left() + static_cast<int>(std::trunc(f)));
  return true;
}

uint32_t CTavUITreeMVCProgressBarRenderer::GetBarColor() const {
  uint32_t n = 0;
  const char* psz = m_sColor;
  // The colour must be exactly six characters and start with a hex digit; "#ff8000" has seven and
  // gets the default green below.
  if (m_sColor.GetLength() == 6 && std::isxdigit(static_cast<unsigned char>(psz[0])) &&
      GetHexNumber(psz, 6, n, nullptr)) {
    // The text is in red, green, blue order, but the result keeps red in the lowest byte, so red
    // and blue trade places and the alpha byte is set to full. "ff8000" becomes 0xFF0080FF.
    return ((n >> 16) & 0xFF) | (n & 0xFF00) | ((n & 0xFF) << 16) | 0xFF000000u;
  }
  return 6 | (176 << 8) | (37 << 16) | 0xFF000000u;
}

void CTavUITreeMVCProgressBarRenderer::CellRender(TavRect& rcCell,
                                                  CTavUIElementDrawContext& context) {
  QPainter* pPainter = PainterOf(context);
  if (pPainter == nullptr) return;
  // GetComposeRect narrows the rectangle it is given, so it works on a copy and the caller's cell
  // keeps its width.
  TavRect rcBar = rcCell;
  GetComposeRect(rcBar);
  // This also catches small percentages that truncate to nothing: 1 percent of 50 pixels is 0.5,
  // hence width 0.
  if (rcBar.Width() < 1 || rcBar.Height() < 1) return;
  const uint32_t c = GetBarColor();
  FillReplacing(pPainter, rcBar, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
}

// ---------------------------------------------------------------------------
// Sort order

bool CTavUITreeMVCSortOrderRenderer::GetCellPreferredSize(TavSize& size) {
  size = TavSize(12, 12);
  return true;
}

TAV::CStringT<char> CTavUITreeMVCSortOrderRenderer::ChevronSVG(bool bDown, bool bDark) {
  TAV::CStringT<char> s(
      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 512 512'><path fill='none' stroke=");
  s += bDark ? "'white'" : "'black'";
  s += " stroke-linecap='round' stroke-linejoin='round' stroke-width='48' d=";
  // SVG's y axis grows downwards, so a middle point at 214 below ends at 70 points down, and one
  // at 76 above ends at 220 points up.
  s += bDown ? "'M 112,70.242406 256,214.24241 400,70.242406'"
             : "'M 112,219.99901 256,75.999006 400,219.99901'";
  s += "/></svg>";
  return s;
}

void CTavUITreeMVCSortOrderRenderer::CellRender(TavRect& rcCell,
                                                CTavUIElementDrawContext& context) {
  QPainter* pPainter = PainterOf(context);
  if (pPainter == nullptr || rcCell.Width() < 1 || rcCell.Height() < 1) return;
  const bool bDark = TavIsDarkTheme();
  // The stroke colour is written into the SVG text, so a theme change must drop both cached
  // images; otherwise the arrows would keep the colour of the previous theme.
  if (bDark != m_bImagesDark) {
    m_spUp.Free();
    m_spDown.Free();
  }
  for (bool bDown : {false, true}) {
    TAV::CTavAutoPtr<CTavUIImage>& sp = bDown ? m_spDown : m_spUp;
    // Both directions are prepared although one is drawn. An image that survived the theme check
    // is kept, so most of the work falls on the first draw after a change.
    if (sp == nullptr) {
      auto* pImage = new CTavUIQtImage;
      sp.Attach(pImage);
      pImage->SetSourceSVG(ChevronSVG(bDown, bDark));
    }
  }
  m_bImagesDark = bDark;
  // "1" selects the down arrow; any other value, the empty one included, selects up. The cast
  // below relies on the cached images being CTavUIQtImage objects, as the ones attached above are.
  CTavUIImage* pChosen = m_sValue == "1" ? m_spDown : m_spUp;
  static_cast<CTavUIQtImage*>(pChosen)->Draw(rcCell, *pPainter);
}
