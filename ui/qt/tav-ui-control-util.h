// tav-ui-control-util.h: small steps the control elements (list box,
// select, combo box, tree view) share: UTF-16 strings to and from
// `QString`, the control's widget filling the background view, its layout
// and its border.
//
// Main (GUI) thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QVBoxLayout>

#include "portable/core/tav-string.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tav-view.h"

// Both hold UTF-16 code units: the conversions copy the units unchanged.
inline QString TavToQString(const TAV::CStringT<char16_t>& s) {
  return QString::fromUtf16(s.GetRawString(), s.GetLength());
}

inline TAV::CStringT<char16_t> TavFromQString(const QString& s) {
  return TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16()),
                                 static_cast<int>(s.size()));
}

// Puts the control into the background view, filling it at every size.
inline void TavFillBackgroundWith(QWidget* pBackground, QWidget* pControl) {
  auto* pLayout = new QVBoxLayout(pBackground);
  pLayout->setContentsMargins(0, 0, 0, 0);
  pLayout->addWidget(pControl);
}

// A control's layout pass: the background view takes the rectangle, and
// both it and the control are shown only when the element is laid out
// visible and its Visible property holds. Unlike the native base, no
// first-responder step follows.
inline void TavLayOutControl(CTavUIElementNativeBase* pElement, QWidget* pControl,
                             const TavRect& rc, bool bShown) {
  const bool bVisible = bShown && pElement->GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
  pElement->SetBackgroundFrame(rc, bVisible);
  if (pControl) {
    pControl->setVisible(bVisible);
    pControl->update();
  }
}

// A 1-point square border of the colour around the control.
inline void TavSetControlBorder(TavView* pBackground, const QColor& color) {
  if (!pBackground) return;
  pBackground->setBorder(color, 1.0, 0.0);
  pBackground->setContentsMargins(1, 1, 1, 1);
}
