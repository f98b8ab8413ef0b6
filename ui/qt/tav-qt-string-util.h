// tav-qt-string-util.h: localized texts with formatted arguments and
// password texts, in the forms the Qt widgets take.
//
// `TavAttributedString` is a text with character formats over ranges (the
// form a `QTextLayout` or a rich label draws). `GetLocalizedAttributedString`
// puts one or two such arguments, with their own formats, into the
// localized text of an id: the text is split at every "%"; a piece that
// begins with a digit takes the argument of that number in its place (one
// argument: any digit takes it, a digit other than 1 is reported; two: 1
// and 2 take theirs, any other digit is reported and dropped) and the rest
// of the piece follows without format. A percent sign not followed by a
// digit disappears.
//
// `toPasswordString` wraps a password (UTF-8, UTF-16 or a `QString`) into a
// `TavPasswordString`; a password string given to it is answered itself.
//
// Plural texts (a count choosing a text by the language's plural rules)
// are `GetLocalizedPluralString` (portable/streams, over ICU's rules).
//
// Main (GUI) thread for the localized texts (the string table's rule).
#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>

#include "portable/core/tav-string.h"
#include "ui/qt/tav-password-string.h"

struct TavAttributedString {
  QString text;
  QList<QTextLayout::FormatRange> formats;  // ranges of `text`

  TavAttributedString() = default;
  explicit TavAttributedString(const QString& s) : text(s) {}
  TavAttributedString(const QString& s, const QTextCharFormat& format);

  // Appends the text without format.
  void append(const QString& s) { text += s; }
  // Appends the other text with its formats.
  void append(const TavAttributedString& other);
  // The format at the position (an empty format where none applies).
  QTextCharFormat formatAt(int nPos) const;
};

TavAttributedString GetLocalizedAttributedString(int nId, const TavAttributedString& a1);
TavAttributedString GetLocalizedAttributedString(int nId, const TavAttributedString& a1,
                                                 const TavAttributedString& a2);

TavPasswordString toPasswordString(const TAV::CStringT<char>& sPassword);
TavPasswordString toPasswordString(const TAV::CStringT<char16_t>& sPassword);
TavPasswordString toPasswordString(const QString& sPassword);
const TavPasswordString& toPasswordString(const TavPasswordString& password);
