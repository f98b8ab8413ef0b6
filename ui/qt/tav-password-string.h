// tav-password-string.h: `TavPasswordString`, a password that travels as a
// string without keeping its plain text in the object.
//
// The UTF-16 units are stored scrambled (`GfSimpleGarbleW`, its own
// inverse); each read unscrambles one temporary copy, so the stored text
// never changes once made, and the description names the class and the
// address only. A widget that must show or take the password reads it
// through `toQString` at the moment it needs it.
//
//   TavPasswordString pw = toPasswordString(sPasswordUtf8);
//   pField->setText(pw.toQString());
//
// Thread-safety: a value like a string; no shared state.
#pragma once

#include <QString>

#include "portable/core/tav-string.h"

class TavPasswordString {
 public:
  TavPasswordString() = default;
  // A copy of the password, scrambled.
  explicit TavPasswordString(const TAV::CStringT<char16_t>& sPassword);
  // The first `nLength` units of the buffer (the buffer is neither kept nor
  // freed).
  TavPasswordString(const char16_t* pUnits, int nLength);

  // From a zero-terminated UTF-8 text.
  static TavPasswordString stringWithPassword(const char* pszUtf8);
  static TavPasswordString stringWithString(const QString& s);

  int length() const { return m_str.GetLength(); }
  bool isEmpty() const { return m_str.IsEmpty(); }
  // The plain unit at the index; 0 at `length()` (the terminator). REQUIRES:
  // the index is at most `length()` (the string's bounds check reports it).
  char16_t characterAtIndex(int nIndex) const;
  // "<TavPasswordString: 0x...>": never the text.
  QString description() const;
  QString debugDescription() const { return description(); }
  // A plain copy for the moment it is needed.
  QString toQString() const;
  bool isEqualToString(const QString& s) const { return toQString() == s; }

 private:
  TAV::CStringT<char16_t> m_str;  // scrambled
};
