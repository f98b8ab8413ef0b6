// tav-ui-color.cpp: colour conversions, accent names, system colour
// indices and the colour sets.
#include "ui/qt/tav-ui-color.h"

#include <QGuiApplication>
#include <QPalette>

#include "ui/qt/tav-ui-resource-manager.h"

// Resolves colours given as numbers, texts, variants or system indices into QColor, and builds
// colour sets from them. A text is tried as an accent name, then as a written COLORREF, and last
// as a name for the resource manager. A variant takes that path when it holds a string and the
// numeric one otherwise. GetSysColor packs the channels in the order in which QColorFromCOLORREF
// splits them. The colour sets keep their colours as texts, and GetGradient resolves its two stops
// only when called.
QColor QColorFromCOLORREF(COLORREF clr) {
  // Zero has no alpha and so means transparent; opaque black is 0xFF000000.
  if (clr == 0) return QColor(Qt::transparent);
  // Tested before the split, which would turn the marker into an ordinary colour instead of an
  // invalid one.
  if (clr == kTavNoColor) return QColor();
  // Red is the lowest byte and alpha the highest: 0x80FF0000 gives red 0, green 0, blue 255, alpha
  // 128.
  return QColor(static_cast<int>(clr & 0xFF), static_cast<int>((clr >> 8) & 0xFF),
                static_cast<int>((clr >> 16) & 0xFF), static_cast<int>((clr >> 24) & 0xFF));
}

namespace {

// The palette is fetched anew on each call, so a changed application palette shows in the next
// lookup. Without an application object a default-constructed palette is used.
QPalette AppPalette() { return qGuiApp != nullptr ? QGuiApplication::palette() : QPalette(); }

// Mixes `a` and `b`, `fFraction` of `b`.
QColor Blend(const QColor& a, const QColor& b, double fFraction) {
  const double f = fFraction;
  // Alpha is mixed like the other channels. With fraction 0.25, a red of 0.8 in a and 0.4 in b
  // gives 0.8 * 0.75 + 0.4 * 0.25 = 0.7.
  return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - f) + b.redF() * f),
                          static_cast<float>(a.greenF() * (1 - f) + b.greenF() * f),
                          static_cast<float>(a.blueF() * (1 - f) + b.blueF() * f),
                          static_cast<float>(a.alphaF() * (1 - f) + b.alphaF() * f));
}

// The accent colour for one of the button names; invalid for any other
// text (names compare exactly, case included).
QColor AccentColor(const QString& s) {
  const QColor accent = AppPalette().color(QPalette::Active, QPalette::Highlight);
  if (s == u"default_button_background_accent_color" ||
      s == u"wizard_default_button_background_color")
    return accent;
  // darker(150) divides the brightness by 1.5, and a quarter of that step is taken: a channel of
  // 240 darkens to 160 and the blend yields about 220.
  if (s == u"pressed_button_background_accent_color")
    return Blend(accent, accent.darker(150), 0.25);
  if (s == u"hot_button_background_accent_color") return accent.lighter(115);
  if (s == u"disabled_button_background_accent_color")
    return AppPalette().color(QPalette::Disabled, QPalette::Highlight);
  return QColor();
}

}  // namespace

QColor QColorFromString(const QString& s) {
  if (s.isEmpty()) return QColor();
  // Accent names come first, so a resource with the same name cannot replace them.
  const QColor accent = AccentColor(s);
  if (accent.isValid()) return accent;
  COLORREF clr = 0;
  const TAV::CStringT<char16_t> sText(reinterpret_cast<const char16_t*>(s.utf16()),
                                      static_cast<int>(s.size()));
  if (StringToCOLORREF(sText, clr)) {
    const QColor c = QColorFromCOLORREF(clr);
    // A text that reads as kTavNoColor is invalid here and goes on to the resource manager as a
    // name.
    if (c.isValid()) return c;
  }
  return CTavUIQtResourceManager::Get()->GetQColor(s);
}

QColor QColorFromString(const TAV::CStringT<char16_t>& s) {
  return QColorFromString(QString::fromUtf16(s.GetRawString(), s.GetLength()));
}

QColor QColorFromTavVariant(const CTavUIVariant& v) {
  if (v.IsString()) return QColorFromString(v.GetString());
  // The cast restores the bit pattern of a negative integer: -16777216 becomes 0xFF000000, opaque
  // black.
  return QColorFromCOLORREF(static_cast<COLORREF>(v.GetInt()));
}

QColor GetSysQColor(int nIndex) {
  // The Windows system colour scheme onto the palette's roles.
  struct Role {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
  };
  // A row's position is its index, so inserting or removing a row shifts all that follow. Index 25
  // has no colour but keeps its row to hold 26 to 30 in place.
  static constexpr Role kRoles[] = {
      {QPalette::Active, QPalette::Mid},              // 0 scroll bar
      {QPalette::Active, QPalette::Base},             // 1 desktop
      {QPalette::Active, QPalette::Dark},             // 2 active caption
      {QPalette::Inactive, QPalette::Dark},           // 3 inactive caption
      {QPalette::Active, QPalette::Button},           // 4 menu
      {QPalette::Active, QPalette::Window},           // 5 window
      {QPalette::Active, QPalette::Dark},             // 6 window frame
      {QPalette::Active, QPalette::HighlightedText},  // 7 menu text
      {QPalette::Active, QPalette::WindowText},       // 8 window text
      {QPalette::Active, QPalette::WindowText},       // 9 caption text
      {QPalette::Active, QPalette::Dark},             // 10 active border
      {QPalette::Inactive, QPalette::Dark},           // 11 inactive border
      {QPalette::Active, QPalette::Window},           // 12 application workspace
      {QPalette::Active, QPalette::Highlight},        // 13 highlight
      {QPalette::Active, QPalette::HighlightedText},  // 14 highlighted text
      {QPalette::Active, QPalette::Button},           // 15 button face
      {QPalette::Active, QPalette::Shadow},           // 16 button shadow
      {QPalette::Disabled, QPalette::Text},           // 17 grey text
      {QPalette::Active, QPalette::ButtonText},       // 18 button text
      {QPalette::Disabled, QPalette::WindowText},     // 19 inactive caption text
      {QPalette::Active, QPalette::Light},            // 20 button highlight
      {QPalette::Active, QPalette::Shadow},           // 21 3-D dark shadow
      {QPalette::Active, QPalette::Midlight},         // 22 3-D light
      {QPalette::Active, QPalette::ToolTipText},      // 23 tooltip text
      {QPalette::Active, QPalette::ToolTipBase},      // 24 tooltip background
      {QPalette::Active, QPalette::NoRole},           // 25 (none): black
      {QPalette::Active, QPalette::Highlight},        // 26 hot-tracked item
      {QPalette::Active, QPalette::Dark},             // 27 active caption gradient
      {QPalette::Inactive, QPalette::Dark},           // 28 inactive caption gradient
      {QPalette::Active, QPalette::Highlight},        // 29 menu highlight
      {QPalette::Active, QPalette::Button},           // 30 menu bar
  };
  // The 31 rows cover 0 to 30; a negative or larger index gives black instead of reading outside
  // the table.
  if (nIndex < 0 || nIndex >= static_cast<int>(std::size(kRoles))) return QColor(Qt::black);
  const Role& r = kRoles[nIndex];
  if (r.role == QPalette::NoRole) return QColor(Qt::black);
  return AppPalette().color(r.group, r.role);
}

COLORREF GetSysColor(int nIndex) {
  const QColor c = GetSysQColor(nIndex).toRgb();
  // An opaque palette red becomes 0xFF0000FF, with the alpha in the top byte.
  return (static_cast<COLORREF>(c.alpha()) << 24) | (static_cast<COLORREF>(c.blue()) << 16) |
         (static_cast<COLORREF>(c.green()) << 8) | static_cast<COLORREF>(c.red());
}

bool TavQtIsDarkPalette() {
  const QPalette p = AppPalette();
  // A window lightness of 30 under a text lightness of 240 counts as dark; equal values count as
  // light.
  return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
}

// --- The colour set

CTavUIQtColor::CTavUIQtColor(const TAV::CStringT<char16_t>& sForeground,
                             const TAV::CStringT<char16_t>& sBackground) {
  m_sForeground = sForeground;
  m_sBackground = sBackground;
}

// The numbers are turned into texts, so sets made from numbers and from texts are resolved alike
// later.
CTavUIQtColor::CTavUIQtColor(COLORREF clrForeground, COLORREF clrBackground) {
  StringFromCOLORREF(clrForeground, m_sForeground);
  StringFromCOLORREF(clrBackground, m_sBackground);
}

// No background text is set here; the gradient's stops are stored in its place.
CTavUIQtColor::CTavUIQtColor(COLORREF clrForeground, COLORREF clrStart, COLORREF clrEnd,
                             bool bVertical)
    : m_bVerticalGradient(bVertical), m_bSecondImageFlag(true) {
  m_bImageFlag = true;
  StringFromCOLORREF(clrForeground, m_sForeground);
  StringFromCOLORREF(clrStart, m_sGradientStart);
  StringFromCOLORREF(clrEnd, m_sGradientEnd);
}

CTavUIQtColor::CTavUIQtColor(COLORREF clrForeground, COLORREF clrStart, COLORREF clrMiddle,
                             COLORREF clrEnd, bool bVertical)
    : CTavUIQtColor(clrForeground, clrStart, clrEnd, bVertical) {
  StringFromCOLORREF(clrMiddle, m_sGradientMiddle);
}

CTavUIQtColor::CTavUIQtColor(CTavUIImage* pImage, bool bStretch, COLORREF clrForeground,
                             bool bFlag)
    : m_bSecondImageFlag(bFlag) {
  m_pImage = pImage;
  // bStretch goes into the same flag that the gradient constructors set to true.
  m_bImageFlag = bStretch;
  StringFromCOLORREF(clrForeground, m_sForeground);
}

void CTavUIQtColor::Init() {
  // Later calls end here, so the set initialises its image no more than once. A set without an
  // image is only marked.
  if (m_bInitialized) return;
  if (m_pImage != nullptr) m_pImage->Init();
  m_bInitialized = true;
}

bool CTavUIQtColor::GetGradient(QLinearGradient& gradient) const {
  const QColor start = QColorFromString(m_sGradientStart);
  const QColor end = QColorFromString(m_sGradientEnd);
  // When either stop cannot be resolved, the caller's gradient stays untouched.
  if (!start.isValid() || !end.isValid()) return false;
  // Only the stops are filled in. The fresh gradient runs from (0, 0) to (1, 1), so its direction
  // and extent are left to the caller.
  gradient = QLinearGradient();
  gradient.setColorAt(0, start);
  gradient.setColorAt(1, end);
  return true;
}

namespace {
// Callers receive a pointer to a static set, which they must not delete.
CTavUIQtColor* Frozen(CTavUIQtColor& set) {
  set.Init();
  return &set;
}
}  // namespace

CTavUIQtColor* CTavUIQtColor::WindowColors() {
  // The system colours are read at the first call and kept, so a later palette change does not
  // reach this set. A first call before the application object exists would fix the default
  // palette's colours.
  static CTavUIQtColor s_clrWindow(GetSysColor(8), GetSysColor(5));
  return Frozen(s_clrWindow);
}

CTavUIQtColor* CTavUIQtColor::ButtonColors() {
  // Button text on button face, fixed at the first call like the window colours.
  static CTavUIQtColor s_clrButton(GetSysColor(18), GetSysColor(15));
  return Frozen(s_clrButton);
}

CTavUIQtColor* CTavUIQtColor::BlackOnWhite() {
  // The top byte FF makes both colours opaque; a plain 0 would be read as transparent, not as
  // black.
  static CTavUIQtColor s_clrBlackOnWhite(0xFF000000u, 0xFFFFFFFFu);
  return Frozen(s_clrBlackOnWhite);
}

CTavUIQtColor* CTavUIQtColor::BlackOnGray() {
  static CTavUIQtColor s_clrBlackOnGray(0xFF000000u, 0xFF808080u);
  return Frozen(s_clrBlackOnGray);
}
