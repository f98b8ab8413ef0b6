// tav-ui-font.h: `CTavUIQtFont`, the font description a caller hands to an
// element (`SetFont`), kept in a Windows-style `LOGFONT` record so that
// code written for the toolkit's other platforms builds unchanged.
//
// It holds no Qt font: the element base stores its properties in the
// style (FontName, FontSize, FontWeight, FontStyle) and the resource
// manager makes the `QFont` from them (`GetFontHandle`). A plain value.
#pragma once

#include <cstdint>

#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-resources.h"

// The logical font record. Only the height (a size, absolute), the weight
// (0-15: 5 regular, 3 light, 9 bold), the three style bytes and the face
// name are read here; the rest stays zero.
struct LOGFONT {
  int32_t lfHeight = 0;
  int64_t lfWidth = 0;
  int64_t lfEscapement = 0;
  int64_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  TAV::CStringT<char16_t> lfFaceName;  // family or face; empty: the system font
};

// Font size kinds of `SetFineFont`; accepted for other platforms' code.
enum EnFontSizeType { enFontSizePoints = 0, enFontSizePixels = 1 };

class CTavUIQtFont : public CTavUIFont, public LOGFONT {
 public:
  // The system's default font: everything zero, the default flag set.
  CTavUIQtFont() = default;
  // `pszFace` (null: empty) at `nSize` (its absolute value; callers write
  // -16 in the Windows manner), weight 5; no longer the default.
  CTavUIQtFont(const char16_t* pszFace, int nSize);

  void SetName(const char16_t* pszFace);
  void SetSize(int nSize);
  // Takes a weight (0-15), not a flag.
  void SetBold(int nWeight);
  void SetItalic(bool b);
  void SetUnderline(bool b);
  void SetStrikeOut(bool b);
  // Resets to an empty face, size 0, weight 5, no styles; the arguments
  // have no effect here.
  void SetFineFont(int nSize, EnFontSizeType type, bool bBold);
  // Nothing to rebuild here.
  void UpdateFont() {}

  // Each setter above clears the default flag.
  bool IsSystemDefault() const { return m_bSystemDefault; }

  // The size comes out absolute; a style flag is true only when its byte
  // is exactly 1.
  void GetFontProperties(bool& bGeneric, TAV::CStringT<char16_t>& sFace, int& nSize,
                         int& nWeight, bool& bItalic, bool& bUnderline,
                         bool& bStrikeOut) const override;
  // "(face, size=12, bold=5, italic=0)", for diagnostics.
  TAV::CStringT<char16_t> ToString() const;

 private:
  bool m_bSystemDefault = true;
};
