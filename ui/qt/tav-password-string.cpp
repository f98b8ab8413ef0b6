// tav-password-string.cpp: the scrambled password string.
#include "ui/qt/tav-password-string.h"

#include "portable/core/tav-base.h"
#include "portable/core/tav-garble.h"
#include "portable/core/tav-string-util.h"

// Keeps a password scrambled from construction on: each constructor copies the text into m_str and
// garbles it at once, and the factories only convert their input and pass through those
// constructors. Since garbling is its own inverse, readers garble a temporary copy to get the
// plain text and leave m_str untouched.
TavPasswordString::TavPasswordString(const TAV::CStringT<char16_t>& sPassword) : m_str(sPassword) {
  GfSimpleGarbleW(m_str);
}

TavPasswordString::TavPasswordString(const char16_t* pUnits, int nLength)
    : m_str(pUnits, nLength) {
  GfSimpleGarbleW(m_str);
}

TavPasswordString TavPasswordString::stringWithPassword(const char* pszUtf8) {
  return TavPasswordString(GfUtf8ToUnicode(pszUtf8 ? pszUtf8 : ""));
}

TavPasswordString TavPasswordString::stringWithString(const QString& s) {
  return TavPasswordString(reinterpret_cast<const char16_t*>(s.utf16()),
                           static_cast<int>(s.size()));
}

char16_t TavPasswordString::characterAtIndex(int nIndex) const {
  TAV::CStringT<char16_t> sPlain(m_str);
  GfSimpleGarbleW(sPlain);
  // Tested before the assertion, so that reading the terminator (index 3 of a three-unit password)
  // gives 0 without a report.
  if (nIndex == sPlain.GetLength()) return 0;
  TAV_ASSERT_EX(nIndex >= 0 && nIndex < sPlain.GetLength(), 0, "nIndex < GetLength()", 1);
  // The range is tested again after the report, so that a bad index never reaches the subscript.
  if (nIndex < 0 || nIndex >= sPlain.GetLength()) return 0;
  return sPlain[nIndex];
}

QString TavPasswordString::description() const {
  return QStringLiteral("<TavPasswordString: 0x%1>")
      .arg(reinterpret_cast<quintptr>(this), 0, 16);
}

QString TavPasswordString::toQString() const {
  TAV::CStringT<char16_t> sPlain(m_str);
  GfSimpleGarbleW(sPlain);
  return QString::fromUtf16(sPlain.GetRawString(), sPlain.GetLength());
}
