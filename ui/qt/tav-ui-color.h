// tav-ui-color.h: colours between their three forms, `COLORREF` values,
// colour texts of the style properties, and `QColor`.
//
// A colour text is empty (no colour), "#AABBGGRR" (`StringToCOLORREF`,
// ui/core/tav-ui-color-text.h), an accent name, or the name of a colour in
// the resources folder's `colors.json` (`CTavUIQtResourceManager`). The
// accent names follow the palette's Highlight at the time of the call, so
// callers convert when they apply a style or draw, not when a property is
// set. An invalid `QColor` stands for "no colour" throughout.
//
// `CTavUIQtColor` is the colour set a caller hands to an element in one
// call (`SetColor`): foreground and background, a three-stop gradient, or
// a background image brush (not owned).
//
// Main (GUI) thread only: the palette is the application's.
#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QString>

#include "ui/core/tav-ui-color-text.h"
#include "ui/core/tav-ui-resources.h"
#include "ui/core/tav-ui-variant.h"

// 0 gives transparent black, `kTavNoColor` an invalid colour, any other
// value its red, green, blue and alpha bytes.
QColor QColorFromCOLORREF(COLORREF clr);
// Null or empty gives an invalid colour; then the accent names, then a
// colour text, then the named colours of the resources folder.
QColor QColorFromString(const QString& s);
QColor QColorFromString(const TAV::CStringT<char16_t>& s);
// A string variant goes through `QColorFromString`; any other is read as
// an integer `COLORREF` (undefined and inherited read 0: transparent).
QColor QColorFromTavVariant(const CTavUIVariant& v);
// The palette colour for a Windows-style system colour index (0-30); any
// other index gives black.
QColor GetSysQColor(int nIndex);
// The same as a `COLORREF` (alpha, blue, green, red bytes).
COLORREF GetSysColor(int nIndex);
// True when the application palette's window colour is darker than its
// text colour.
bool TavQtIsDarkPalette();

// The colour set of `SetColor`. The texts are the core's fields
// (`m_sForeground`, `m_sBackground`) plus the three gradient stops.
class CTavUIQtColor : public CTavUIColor {
 public:
  CTavUIQtColor() = default;
  CTavUIQtColor(const TAV::CStringT<char16_t>& sForeground,
                const TAV::CStringT<char16_t>& sBackground);
  CTavUIQtColor(COLORREF clrForeground, COLORREF clrBackground);
  // A two-stop gradient; sets the stretch and second image flags.
  CTavUIQtColor(COLORREF clrForeground, COLORREF clrStart, COLORREF clrEnd, bool bVertical);
  // A three-stop gradient; sets the stretch and second image flags.
  CTavUIQtColor(COLORREF clrForeground, COLORREF clrStart, COLORREF clrMiddle, COLORREF clrEnd,
                bool bVertical);
  // An image brush (not owned: the caller keeps it alive while any element
  // uses it), stretched when `bStretch`.
  CTavUIQtColor(CTavUIImage* pImage, bool bStretch, COLORREF clrForeground, bool bFlag);

  // Initialises the image brush on the first call.
  void Init();
  // The gradient from the start to the end stop (the middle stop is drawn
  // by the element view from the style); false when either gives no
  // colour.
  bool GetGradient(QLinearGradient& gradient) const;

  // The process's sets, frozen at first use: window text on window,
  // button text on button face, black on white, black on grey.
  static CTavUIQtColor* WindowColors();
  static CTavUIQtColor* ButtonColors();
  static CTavUIQtColor* BlackOnWhite();
  static CTavUIQtColor* BlackOnGray();

  bool m_bInitialized = false;
  TAV::CStringT<char16_t> m_sGradientStart;
  TAV::CStringT<char16_t> m_sGradientMiddle;
  TAV::CStringT<char16_t> m_sGradientEnd;
  bool m_bVerticalGradient = false;
  bool m_bSecondImageFlag = false;  // stored, read by nobody
};
