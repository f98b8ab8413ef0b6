// tav-ui-native-style.cpp: the style side of the native element base:
// applying the effective style to the views, deferred and coalesced, and
// the background and foreground setters.
//
// The least the base needs: visibility and enabling at once, the SVG
// background source, and one deferred `ApplyStyle` per burst. Colours,
// fonts, images and cursors come with the resource layer.
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tav-view.h"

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
}

void CTavUIElementNativeBase::ApplyStyle() {
  const CTavUIVariant* pData = GetStyleProp(EnTavUIStyleId::BackgroundImageData);
  if (pData->IsDefined()) {
    const CTavUIVariant* pWidth = GetStyleProp(EnTavUIStyleId::BackgroundImageWidth);
    const CTavUIVariant* pHeight = GetStyleProp(EnTavUIStyleId::BackgroundImageHeight);
    SetBackgroundImageData(GfUnicodeToUtf8(pData->GetString()),
                           pWidth->IsDefined() ? pWidth->GetInt() : -1,
                           pHeight->IsDefined() ? pHeight->GetInt() : -1);
  }
}

bool CTavUIElementNativeBase::ApplyStyleChanges(const CTavUIStyleChanges& changes) {
  const bool bLayout = CTavUIElementBase::ApplyStyleChanges(changes);
  if (changes.IsEmpty()) return bLayout;
  bool bEnabledChanged = false;
  if (bLayout || (changes.Lookup(EnTavUIStyleId::Enabled, bEnabledChanged) && bEnabledChanged)) {
    if (QWidget* pView = GetView()) {
      const bool bVisible = GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
      if (pView != m_pBackgroundView) pView->setVisible(bVisible);
      pView->setEnabled(GetStyleProp(EnTavUIStyleId::Enabled)->GetBool() && bVisible);
    }
  }
  InvalidateStyle();
  return bLayout;
}

void CTavUIElementNativeBase::InvalidateStyle() {
  if (m_bStyleUpdatePending) return;
  TavView* pView = GetTavView();
  if (!pView) return;
  m_bStyleUpdatePending = true;
  QPointer<TavView> pGuard(pView);
  QTimer::singleShot(0, pView, [pGuard] {
    if (!pGuard) return;
    CTavUIElementNativeBase* pElement = pGuard->tavUIElement();
    if (!pElement) return;
    pElement->m_bStyleUpdatePending = false;
    pElement->ApplyStyle();
  });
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
  if (TavView* pView = GetTavView()) {
    pView->setBackgroundImageData(sSvg, nWidthOrMode, nHeightOrMode);
    pView->update();
  }
}

void CTavUIElementNativeBase::SetForegroundColor(const QColor* pColor) {
  QWidget* pView = GetView();
  if (!pColor || !pView) return;
  QPalette palette = pView->palette();
  palette.setColor(QPalette::WindowText, *pColor);
  palette.setColor(QPalette::Text, *pColor);
  pView->setPalette(palette);
  pView->update();
}
