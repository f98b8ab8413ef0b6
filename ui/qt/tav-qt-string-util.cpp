// tav-qt-string-util.cpp: attributed localized texts and password texts.
#include "ui/qt/tav-qt-string-util.h"

#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize.h"

// Builds localized texts whose arguments keep their own character formats, and funnels passwords
// of several string types into TavPasswordString. The localized text is fetched with its
// placeholders still in it, split at each percent sign and joined again by append, which shifts
// every argument's ranges to where its text lands. The password overloads for plain text all go
// through UTF-8 and stringWithPassword.
TavAttributedString::TavAttributedString(const QString& s, const QTextCharFormat& format)
    : text(s) {
  if (!s.isEmpty()) formats.append(QTextLayout::FormatRange{0, static_cast<int>(s.size()), format});
}

void TavAttributedString::append(const TavAttributedString& other) {
  // Taken before the text grows: after five units of text, an argument's range starting at 0 must
  // start at 5.
  const int nOffset = static_cast<int>(text.size());
  text += other.text;
  for (QTextLayout::FormatRange range : other.formats) {
    range.start += nOffset;
    formats.append(range);
  }
}

QTextCharFormat TavAttributedString::formatAt(int nPos) const {
  for (const QTextLayout::FormatRange& range : formats) {
    // The end is exclusive, and where ranges overlap the first one in the list wins.
    if (nPos >= range.start && nPos < range.start + range.length) return range.format;
  }
  return QTextCharFormat();
}

namespace {

// Builds the text from pieces split at "%": `pick` answers the argument
// for a digit (null: none).
template <class Pick>
TavAttributedString BuildAttributed(const TAV::CStringT<char16_t>& sText, Pick pick) {
  const QStringList pieces = QString::fromUtf16(sText.GetRawString(), sText.GetLength())
                                 .split(u'%');
  TavAttributedString result(pieces.isEmpty() ? QString() : pieces.front());
  // The first piece stands before any percent sign and is already in the result. "Delete %1 now"
  // splits into "Delete " and "1 now"; the 1 gives way to the argument and " now" follows.
  for (qsizetype i = 1; i < pieces.size(); i++) {
    const QString& sPiece = pieces[i];
    // A doubled or a trailing percent sign leaves an empty piece, which adds nothing.
    if (sPiece.isEmpty()) continue;
    QString sRest = sPiece;
    const QChar ch = sPiece.front();
    // Only one digit is read, so "%12" gives argument 1 followed by a literal "2". A 0 is no
    // argument number and stays in the text.
    if (ch >= u'1' && ch <= u'9') {
      if (const TavAttributedString* pArg = pick(ch.unicode() - u'0')) result.append(*pArg);
      sRest = sPiece.mid(1);
    }
    result.append(sRest);
  }
  return result;
}

}  // namespace

TavAttributedString GetLocalizedAttributedString(int nId, const TavAttributedString& a1) {
  // The placeholder is passed as its own argument, so that BuildAttributed can still find "%1" and
  // put the formatted text there.
  const CLocalizedString sText(static_cast<unsigned>(nId), TAV::CStringT<char16_t>(u"%1"));
  return BuildAttributed(sText, [&a1](int nDigit) -> const TavAttributedString* {
    TAV_ASSERT_EX(nDigit == 1, 0, "paramIdx < 1", 0);
    return &a1;
  });
}

TavAttributedString GetLocalizedAttributedString(int nId, const TavAttributedString& a1,
                                                 const TavAttributedString& a2) {
  const CLocalizedString sText(static_cast<unsigned>(nId), TAV::CStringT<char16_t>(u"%1"),
                               TAV::CStringT<char16_t>(u"%2"));
  return BuildAttributed(sText, [&a1, &a2](int nDigit) -> const TavAttributedString* {
    if (nDigit == 1) return &a1;
    if (nDigit == 2) return &a2;
    TAV_ASSERT_EX(false, 0, "paramIdx < 2", 0);
    return nullptr;
  });
}

TavPasswordString toPasswordString(const TAV::CStringT<char>& sPassword) {
  return TavPasswordString::stringWithPassword(sPassword.GetRawString());
}

TavPasswordString toPasswordString(const TAV::CStringT<char16_t>& sPassword) {
  return toPasswordString(GfUnicodeToUtf8(sPassword));
}

TavPasswordString toPasswordString(const QString& sPassword) {
  const QByteArray utf8 = sPassword.toUtf8();
  return TavPasswordString::stringWithPassword(utf8.constData());
}

// The result is the argument itself, not a copy, so it must not be kept longer than the argument
// lives.
const TavPasswordString& toPasswordString(const TavPasswordString& password) { return password; }
