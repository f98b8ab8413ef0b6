// tav-ui-native-style.cpp: the style side of the native element base:
// applying the effective style to the views, deferred and coalesced, and
// the background and foreground setters.
//
// Visibility, enabling and the text attributes (italic, underline,
// strike-out, text colour) of text widgets change at once; the whole style
// (backgrounds, colours, font, cursor) follows once per burst, after the
// current event. Colours and fonts are resolved when they are applied, so
// accent and palette colours are those of that moment. Background effects
// (materials, vibrancy) have no form here and are ignored.
#include <algorithm>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-image.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tav-ui-resource-manager.h"
#include "ui/qt/tav-view.h"

namespace {

// FontStyle bits that are attributes of the shown text.
constexpr int kFontStyleItalic = 2;
constexpr int kFontStyleUnderline = 4;
constexpr int kFontStyleStrikeOut = 8;

// A value of the system-colour properties that names no system colour.
constexpr int kNoSysColor = 0xFFFFFF;

// Widgets that show a text of their own: they take fonts and text colours.
// Plain element views and scroll areas are containers and keep theirs.
bool ShowsText(QWidget* pView) {
  return pView && !qobject_cast<TavView*>(pView) && !qobject_cast<QAbstractScrollArea*>(pView);
}

bool IsTextField(QWidget* pView) {
  return qobject_cast<QLabel*>(pView) || qobject_cast<QLineEdit*>(pView);
}

// The colour of a colour property, else of its system-colour property
// when that names one; invalid when neither gives a colour.
QColor ColorOrSysColor(const CTavUIElementBase& element, int nColorId, int nSysColorId) {
  QColor color = QColorFromTavVariant(*element.GetStyleProp(nColorId));
  if (!color.isValid()) {
    const CTavUIVariant* pSys = element.GetStyleProp(nSysColorId);
    const int nSys = pSys->IsDefined() ? pSys->GetInt() : kNoSysColor;
    if (nSys != kNoSysColor) color = GetSysQColor(nSys);
  }
  return color;
}

void SetFontStyleBits(QFont& font, int nFontStyle) {
  font.setItalic(font.italic() || (nFontStyle & kFontStyleItalic) != 0);
  font.setUnderline((nFontStyle & kFontStyleUnderline) != 0);
  font.setStrikeOut((nFontStyle & kFontStyleStrikeOut) != 0);
}

// The raster of an SVG background, made afresh at the view's size.
QImage RasterizeSvgBackground(const TAV::CStringT<char>& sSvg, int nWidthOrMode,
                              int nHeightOrMode, int nWidth, int nHeight) {
  CTavUIQtImage image;
  image.SetSourceSVG(sSvg);
  image.SetSVGScaleMode(nWidthOrMode, nHeightOrMode);
  image.SetSizeSVG(nWidth, nHeight);
  return image.GetImage();
}

}  // namespace

void CTavUIElementNativeBase::UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                                          const CTavUIStylePropertySet* pParentStyle) {
  CTavUIElementBase::UpdateStyle(pParentSelector, pParentStyle);
  ApplyStyle();
}

void CTavUIElementNativeBase::RenewStyle() {
  ITavUIElement* pParent = GetParentElement();
  UpdateStyle(nullptr, pParent ? &pParent->GetEffectiveStyle() : nullptr);
}

void CTavUIElementNativeBase::SetColor(const CTavUIColor* pColor) {
  CTavUIElementBase::SetColor(pColor);
  if (!pColor) return;
  const auto* pQtColor = dynamic_cast<const CTavUIQtColor*>(pColor);
  const TAV::CStringT<char16_t> sNone;
  SetProperty(EnTavUIStyleId::ForegroundColor, CTavUIVariant(pColor->m_sForeground));
  SetProperty(EnTavUIStyleId::BackgroundColor, CTavUIVariant(pColor->m_sBackground));
  SetProperty(EnTavUIStyleId::BackgroundGradient_Start,
              CTavUIVariant(pQtColor ? pQtColor->m_sGradientStart : sNone));
  SetProperty(EnTavUIStyleId::BackgroundGradient_Middle,
              CTavUIVariant(pQtColor ? pQtColor->m_sGradientMiddle : sNone));
  SetProperty(EnTavUIStyleId::BackgroundGradient_End,
              CTavUIVariant(pQtColor ? pQtColor->m_sGradientEnd : sNone));
  SetProperty(EnTavUIStyleId::BackgroundGradient_Vertical,
              CTavUIVariant(pQtColor && pQtColor->m_bVerticalGradient ? 1 : 0));
  RenewStyle();
}

QFont CTavUIElementNativeBase::GetStyleFont() const {
  QFont font = CTavUIQtResourceManager::Get()->GetFontHandle(&GetEffectiveStyle());
  SetFontStyleBits(font, GetStyleProp(EnTavUIStyleId::FontStyle)->GetInt());
  return font;
}

void CTavUIElementNativeBase::ApplyTextAttributes() {
  QWidget* pView = GetView();
  if (!IsTextField(pView)) return;
  // A font or palette the widget already holds as its own is not set
  // again: each set re-resolves and notifies the widget and its children.
  QFont font = pView->font();
  SetFontStyleBits(font, GetStyleProp(EnTavUIStyleId::FontStyle)->GetInt());
  if (!pView->testAttribute(Qt::WA_SetFont) || font != pView->font() ||
      font.resolveMask() != pView->font().resolveMask()) {
    pView->setFont(font);
  }
  // Unlike the deferred application, the system colour is not consulted:
  // without a colour the text takes the palette's text colour.
  QColor color = QColorFromTavVariant(*GetStyleProp(EnTavUIStyleId::ForegroundColor));
  if (!color.isValid()) color = QApplication::palette().color(QPalette::WindowText);
  const QPalette& current = pView->palette();
  QPalette palette = current;
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  if (!pView->testAttribute(Qt::WA_SetPalette) || !(palette == current) ||
      palette.resolveMask() != current.resolveMask()) {
    pView->setPalette(palette);
  }
}

void CTavUIElementNativeBase::ApplyStyle() {
  SetBackgroundEffect(GetStyleProp(EnTavUIStyleId::BackgroundEffect)->GetString());

  CTavUIQtResourceManager* pResources = CTavUIQtResourceManager::Get();
  const TAV::CStringT<char> sImageFile =
      GfUnicodeToUtf8(GetStyleProp(EnTavUIStyleId::BackgroundImageFile)->GetString());
  const QImage image = sImageFile.IsEmpty() ? pResources->GetQImage(&GetEffectiveStyle())
                                            : pResources->GetQImage(sImageFile);
  SetBackgroundImage(image.isNull() ? nullptr : &image);

  const CTavUIVariant* pData = GetStyleProp(EnTavUIStyleId::BackgroundImageData);
  if (pData->IsDefined()) {
    const CTavUIVariant* pWidth = GetStyleProp(EnTavUIStyleId::BackgroundImageWidth);
    const CTavUIVariant* pHeight = GetStyleProp(EnTavUIStyleId::BackgroundImageHeight);
    SetBackgroundImageData(GfUnicodeToUtf8(pData->GetString()),
                           pWidth->IsDefined() ? pWidth->GetInt() : -1,
                           pHeight->IsDefined() ? pHeight->GetInt() : -1);
  }

  const QColor background = ColorOrSysColor(*this, EnTavUIStyleId::BackgroundColor,
                                            EnTavUIStyleId::BackgroundSysColor);
  SetBackgroundColor(background.isValid() ? &background : nullptr);

  const QColor start =
      QColorFromTavVariant(*GetStyleProp(EnTavUIStyleId::BackgroundGradient_Start));
  const QColor middle =
      QColorFromTavVariant(*GetStyleProp(EnTavUIStyleId::BackgroundGradient_Middle));
  const QColor end = QColorFromTavVariant(*GetStyleProp(EnTavUIStyleId::BackgroundGradient_End));
  const double dAngle =
      GetStyleProp(EnTavUIStyleId::BackgroundGradient_Vertical)->GetBool() ? 90.0 : 0.0;
  SetBackgroundGradient(start.isValid() ? &start : nullptr, middle.isValid() ? &middle : nullptr,
                        end.isValid() ? &end : nullptr, dAngle);

  const QColor foreground = ColorOrSysColor(*this, EnTavUIStyleId::ForegroundColor,
                                            EnTavUIStyleId::ForegroundSysColor);
  SetForegroundColor(foreground.isValid() ? &foreground : nullptr);

  QWidget* pView = GetView();
  if (ShowsText(pView)) pView->setFont(GetStyleFont());

  // Without a cursor image the cursor set earlier stays.
  CTavUIImage* pCursorImage = nullptr;
  if (m_pBackgroundView && GetCursor(pCursorImage) && pCursorImage) {
    if (auto* pQtImage = dynamic_cast<CTavUIQtImage*>(pCursorImage)) {
      if (const QCursor* pCursor = pQtImage->GetCursor()) m_pBackgroundView->setCursor(*pCursor);
    }
  }
}

bool CTavUIElementNativeBase::ApplyStyleChanges(const CTavUIStyleChanges& changes) {
  const bool bLayout = CTavUIElementBase::ApplyStyleChanges(changes);
  if (changes.IsEmpty()) return bLayout;
  bool bEnabledChanged = false;
  if (bLayout || (changes.Lookup(EnTavUIStyleId::Enabled, bEnabledChanged) && bEnabledChanged)) {
    if (QWidget* pView = GetView()) {
      const bool bVisible = GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
      // A view not yet inside the background view stays unshown: without
      // a parent it would become a window of its own.
      if (pView != m_pBackgroundView && pView->parentWidget()) pView->setVisible(bVisible);
      pView->setEnabled(GetStyleProp(EnTavUIStyleId::Enabled)->GetBool() && bVisible);
      ApplyTextAttributes();
    }
  }
  InvalidateStyle();
  return bLayout;
}

namespace {

// The views whose elements wait for their deferred style application. One
// posted call runs them all: a call posted per view would leave an event
// per widget in the application's queue, which every widget deleted while
// it waits has to search.
QList<QPointer<TavView>>& PendingStyleViews() {
  static QList<QPointer<TavView>> s_views;
  return s_views;
}

// The length at which the pending list next drops its deleted views.
qsizetype& PendingStyleViewsLimit() {
  static qsizetype s_nLimit = 1024;
  return s_nLimit;
}

}  // namespace

void CTavUIElementNativeBase::RunPendingStyleApplications() {
  QList<QPointer<TavView>> views;
  views.swap(PendingStyleViews());
  for (const QPointer<TavView>& pGuard : views) {
    // A view deleted or detached since (views made again) applies nothing.
    if (!pGuard) continue;
    CTavUIElementNativeBase* pElement = pGuard->tavUIElement();
    if (!pElement) continue;
    pElement->m_bStyleUpdatePending = false;
    pElement->ApplyStyle();
  }
}

void CTavUIElementNativeBase::InvalidateStyle() {
  if (m_bStyleUpdatePending) return;
  TavView* pView = GetTavView();
  if (!pView) return;
  m_bStyleUpdatePending = true;
  QList<QPointer<TavView>>& views = PendingStyleViews();
  views.append(QPointer<TavView>(pView));
  if (views.size() == 1) {
    QTimer::singleShot(0, qApp, &RunPendingStyleApplications);
  } else if (views.size() >= PendingStyleViewsLimit()) {
    // Until the queue runs (no event loop yet), views deleted meanwhile
    // leave empty entries: dropped as the list doubles.
    views.removeIf([](const QPointer<TavView>& p) { return p.isNull(); });
    PendingStyleViewsLimit() = std::max<qsizetype>(1024, 2 * views.size());
  }
}

void CTavUIElementNativeBase::SetBackgroundImage(const QImage* pImage) {
  if (TavView* pView = GetTavView()) {
    pView->setBackgroundImage(pImage ? *pImage : QImage());
    pView->update();
  }
}

void CTavUIElementNativeBase::SetBackgroundColor(const QColor* pColor) {
  if (TavView* pView = GetTavView()) {
    pView->setBackgroundColor(pColor ? *pColor : QColor());
    pView->update();
  }
}

void CTavUIElementNativeBase::SetBackgroundGradient(const QColor* pStart, const QColor* pMiddle,
                                                    const QColor* pEnd, double dAngle) {
  if (TavView* pView = GetTavView()) {
    pView->setBackgroundGradient(pStart ? *pStart : QColor(), pMiddle ? *pMiddle : QColor(),
                                 pEnd ? *pEnd : QColor(), dAngle);
    pView->update();
  }
}

void CTavUIElementNativeBase::SetBackgroundEffect(const TAV::CStringT<char16_t>& sEffect) {
  (void)sEffect;  // no material or vibrancy on this platform
}

void CTavUIElementNativeBase::SetBackgroundImageData(const TAV::CStringT<char>& sSvg,
                                                     int nWidthOrMode, int nHeightOrMode) {
  static const bool bRasterizerInstalled = [] {
    TavView::SetSvgRasterizer(&RasterizeSvgBackground);
    return true;
  }();
  (void)bRasterizerInstalled;
  if (TavView* pView = GetTavView()) {
    pView->setBackgroundImageData(sSvg, nWidthOrMode, nHeightOrMode);
    pView->update();
  }
}

void CTavUIElementNativeBase::SetForegroundColor(const QColor* pColor) {
  QWidget* pView = GetView();
  if (!pColor || !ShowsText(pView)) return;
  QPalette palette = pView->palette();
  palette.setColor(QPalette::WindowText, *pColor);
  palette.setColor(QPalette::Text, *pColor);
  pView->setPalette(palette);
  pView->update();
}
