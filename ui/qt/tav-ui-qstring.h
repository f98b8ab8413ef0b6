// tav-ui-qstring.h: UTF-16 strings of the toolkit to and from `QString`.
// Both hold UTF-16 code units, so the conversions copy the units unchanged.
#pragma once

#include <QString>

#include "portable/core/tav-string.h"

inline QString TavToQString(const TAV::CStringT<char16_t>& s) {
  return QString::fromUtf16(s.GetRawString(), s.GetLength());
}

inline TAV::CStringT<char16_t> TavFromQString(const QString& s) {
  return TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16()),
                                 static_cast<int>(s.size()));
}
