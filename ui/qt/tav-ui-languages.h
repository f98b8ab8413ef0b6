// tav-ui-languages.h: `MacLanguagesSupport`, the program language that best
// fits the user's preferred interface languages, and the program's
// language table it matches against (`GetProgramLocalizations`).
//
// A program's table maps language identifiers ("de", "zh-Hans", "pt-BR")
// to its own language names, the base names of its language files
// ("de-deutsch"). The user's languages (`QLocale::uiLanguages`, most
// preferred first) are tried in order; each first as it is, then reduced to
// its language, script and region parts and shortened from the end
// ("de-AT" tries "de-AT", then "de"). The first hit wins; with none the
// answers are English: "en-english", "en", "en-english.gfs".
//
// Thread-safety: none; the shared instance and the table are process-wide
// and for the main thread. The table is read once, at the instance's first
// use.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

using TavLanguageTable = QMap<QString, QString>;  // identifier -> program language name

// The program's language table: empty unless the program installed one
// with `SetProgramLocalizations` (no program of this system does).
TavLanguageTable GetProgramLocalizations();
void SetProgramLocalizations(const TavLanguageTable& table);

class MacLanguagesSupport {
 public:
  static constexpr const char16_t* kDefaultLanguage = u"en-english";
  static constexpr const char16_t* kDefaultLanguageId = u"en";
  static constexpr const char16_t* kLanguageFileExtension = u"gfs";

  // The shared instance, made (with the program's table) on the first call.
  static MacLanguagesSupport* getInstance();

  const TavLanguageTable& languageList() const { return m_languageDictionary; }
  // The matched program language name, else "en-english".
  QString programLanguageForSystemLanguage() const;
  // The user's language that matched (as the system gives it), else "en".
  QString languageIdForSystemLanguage() const;
  // The language file to load: the program language and ".gfs".
  QString gfsFileNameForSystemLanguage() const;

  // The value of `table` for the first of `userLanguages` that matches
  // (see the file comment), or a null string; `*pLanguageId`, when given,
  // is the user's entry that matched, else "en".
  static QString dictionaryValueForSystemLanguage(const TavLanguageTable& table,
                                                  QString* pLanguageId,
                                                  const QStringList& userLanguages);
  // The same for the system's interface languages.
  static QString dictionaryValueForSystemLanguage(const TavLanguageTable& table,
                                                  QString* pLanguageId);

 private:
  MacLanguagesSupport();
  TavLanguageTable m_languageDictionary;
};
