// tav-ui-languages.cpp: language identifiers matched against the
// program's table.
#include "ui/qt/tav-ui-languages.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// The table is a function-local static, built empty on the first call, so its use does not depend
// on the order of static initialization. The reference is writable: the setter below assigns
// through it, while the getter hands out a copy.
TavLanguageTable& ProgramTable() {
  static TavLanguageTable s_table;
  return s_table;
}

bool IsAlpha(const QString& s) {
  for (QChar c : s)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
  // An empty string passes the loop untested, so it is refused here.
  return !s.isEmpty();
}

bool IsDigits(const QString& s) {
  for (QChar c : s)
    if (!c.isDigit()) return false;
  return !s.isEmpty();
}

// The language, script and region parts of an identifier in their
// canonical case ("zh", "Hans", "CN"); variants and extensions dropped.
QStringList CanonicalParts(const QString& sId) {
  QStringList asParts = sId.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
  QStringList asOut;
  // Without an alphabetic language part the list stays empty, and the shortening loop of the
  // lookup then makes no attempt.
  if (asParts.isEmpty() || !IsAlpha(asParts[0])) return asOut;
  asOut << asParts[0].toLower();
  int i = 1;
  // The index moves on only when a four-letter script is found, so the region is looked for in
  // second or third place: "pt-BR" gives pt, BR and "zh_hans_cn" gives zh, Hans, CN.
  if (i < asParts.size() && asParts[i].size() == 4 && IsAlpha(asParts[i])) {
    const QString& s = asParts[i++];
    asOut << s.left(1).toUpper() + s.mid(1).toLower();
  }
  // A region is two letters or three digits, as in "es-419". Any other part here ends the result,
  // even if a region follows it.
  if (i < asParts.size() && ((asParts[i].size() == 2 && IsAlpha(asParts[i])) ||
                             (asParts[i].size() == 3 && IsDigits(asParts[i]))))
    asOut << asParts[i].toUpper();
  return asOut;
}

}  // namespace

TavLanguageTable GetProgramLocalizations() { return ProgramTable(); }

void SetProgramLocalizations(const TavLanguageTable& table) { ProgramTable() = table; }

// The table is copied here, so a later SetProgramLocalizations does not reach the shared instance.
MacLanguagesSupport::MacLanguagesSupport() : m_languageDictionary(GetProgramLocalizations()) {}

MacLanguagesSupport* MacLanguagesSupport::getInstance() {
  static MacLanguagesSupport s_instance;
  return &s_instance;
}

QString MacLanguagesSupport::programLanguageForSystemLanguage() const {
  // Null means no match; an empty but non-null name stored in the table is returned as it is.
  const QString s = dictionaryValueForSystemLanguage(m_languageDictionary, nullptr);
  return s.isNull() ? QString::fromUtf16(kDefaultLanguage) : s;
}

QString MacLanguagesSupport::languageIdForSystemLanguage() const {
  QString sId;
  dictionaryValueForSystemLanguage(m_languageDictionary, &sId);
  return sId;
}

QString MacLanguagesSupport::gfsFileNameForSystemLanguage() const {
  return programLanguageForSystemLanguage() + u'.' + QString::fromUtf16(kLanguageFileExtension);
}

QString MacLanguagesSupport::dictionaryValueForSystemLanguage(const TavLanguageTable& table,
                                                              QString* pLanguageId,
                                                              const QStringList& userLanguages) {
  for (const QString& sLanguage : userLanguages) {
    auto it = table.constFind(sLanguage);
    if (it == table.constEnd()) {
      const QStringList asParts = CanonicalParts(sLanguage);
      // "zh_Hans_CN" tries "zh-Hans-CN", "zh-Hans", then "zh". All this happens before the next
      // user language, so the user's order outweighs a closer match further down.
      for (qsizetype n = asParts.size(); n > 0 && it == table.constEnd(); --n)
        it = table.constFind(asParts.mid(0, n).join(u'-'));
    }
    if (it != table.constEnd()) {
      // The caller gets the user's own spelling, not the shortened key that hit.
      if (pLanguageId != nullptr) *pLanguageId = sLanguage;
      return *it;
    }
  }
  if (pLanguageId != nullptr) *pLanguageId = QString::fromUtf16(kDefaultLanguageId);
  return QString();
}

QString MacLanguagesSupport::dictionaryValueForSystemLanguage(const TavLanguageTable& table,
                                                              QString* pLanguageId) {
  return dictionaryValueForSystemLanguage(table, pLanguageId, QLocale::system().uiLanguages());
}
