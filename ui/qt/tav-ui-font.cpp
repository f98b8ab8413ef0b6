// tav-ui-font.cpp: the font description's setters and read-back.
#include "ui/qt/tav-ui-font.h"

#include <cstdlib>

// Goes through the setters so their normalising applies. Each of them also clears the default
// flag, so even a null face at size 0 no longer counts as the system default.
CTavUIQtFont::CTavUIQtFont(const char16_t* pszFace, int nSize) {
  SetName(pszFace);
  SetSize(nSize);
  SetBold(5);
}

void CTavUIQtFont::SetName(const char16_t* pszFace) {
  lfFaceName = pszFace != nullptr ? pszFace : u"";
  m_bSystemDefault = false;
}

void CTavUIQtFont::SetSize(int nSize) {
  lfHeight = std::abs(nSize);
  m_bSystemDefault = false;
}

void CTavUIQtFont::SetBold(int nWeight) {
  lfWeight = nWeight;
  m_bSystemDefault = false;
}

void CTavUIQtFont::SetItalic(bool b) {
  lfItalic = b ? 1 : 0;
  m_bSystemDefault = false;
}

void CTavUIQtFont::SetUnderline(bool b) {
  lfUnderline = b ? 1 : 0;
  m_bSystemDefault = false;
}

void CTavUIQtFont::SetStrikeOut(bool b) {
  lfStrikeOut = b ? 1 : 0;
  m_bSystemDefault = false;
}

// The result is not the same as a default-constructed font: the weight is 5 instead of 0, and the
// setters leave the default flag cleared.
void CTavUIQtFont::SetFineFont(int, EnFontSizeType, bool) {
  SetName(u"");
  SetSize(0);
  SetBold(5);
  SetItalic(false);
  SetUnderline(false);
  SetStrikeOut(false);
}

void CTavUIQtFont::GetFontProperties(bool& bGeneric, TAV::CStringT<char16_t>& sFace, int& nSize,
                                     int& nWeight, bool& bItalic, bool& bUnderline,
                                     bool& bStrikeOut) const {
  bGeneric = m_bSystemDefault;
  sFace = lfFaceName;
  // `SetSize` already stores an absolute value, but `lfHeight` is a public field that callers may
  // write directly, so a height of -16 still comes out as 16.
  nSize = std::abs(lfHeight);
  nWeight = lfWeight;
  bItalic = lfItalic == 1;
  bUnderline = lfUnderline == 1;
  bStrikeOut = lfStrikeOut == 1;
}

TAV::CStringT<char16_t> CTavUIQtFont::ToString() const {
  TAV::CStringT<char16_t> s;
  s.Format(u"(%s, size=%d, bold=%d, italic=%d)", lfFaceName.GetRawString(), lfHeight, lfWeight,
           static_cast<int>(lfItalic));
  return s;
}
