// The chosen language: the names a language file gives itself, its
// two-letter code, the user's locale, the Windows locale ids, and the
// substitution of words in every loaded text.
#include <gtest/gtest.h>

#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize.h"
#include "portable/streams/tests/localize-test-util.h"
#include "testsupport/assert-capture.h"
#include "testsupport/env-scope.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

// Checks the chosen language from three sides: the names a language file gives itself, the codes
// derived from a name, a locale or an id, and the replacement of words in loaded texts.
// LanguageInfo writes small files through the fixture's Gfs and reads the names back. The code
// tests work on the process-wide g_sLanguage and on environment variables, the word tests on the
// process-wide string table. Each test therefore sets up that shared state itself, by saving and
// restoring it or by refilling the table.
class LanguageInfo : public CLocalizeFixture {};

TEST_F(LanguageInfo, NamesOfALanguageFile) {
  // The literals with non-ASCII letters are split because a \x escape takes every hex digit that
  // follows it: the "a" of "ais" would otherwise join \xA7.
  struct Case {
    const char* pszLabel;
    std::string sFile;
    const char* pszNative;   // null: fails
    const char* pszEnglish;  // or the start of the message after "<prefix>'<p>': "
  } cases[] = {
      {"English name first",
       "\xEF\xBB\xBF# x\nGFS_LANGUAGE_ENGLISH \"French\"\n"
       "GFS_LANGUAGE \"Fran\xC3\xA7"
       "ais\"\nStr_Yes \"Oui\"\n",
       "Fran\xC3\xA7"
       "ais",
       "French"},
      {"English name after the native one",
       "GFS_LANGUAGE \"Deutsch\"\nGFS_LANGUAGE_ENGLISH \"German\"\n", "Deutsch", ""},
      {"taken as written", "GFS_LANGUAGE \"&Fr\\\\x\"\n", "&Fr\\\\x", ""},
      {"a line without text names nothing", "GFS_LANGUAGE =\nGFS_LANGUAGE \"Dansk\"\n", "Dansk",
       ""},
      {"lines after the native name are not read", "GFS_LANGUAGE \"Dansk\"\nbroken \"\n", "Dansk",
       ""},
      {"no native name", "GFS_LANGUAGE_ENGLISH \"X\"\n", nullptr,
       "Can not find information in file '<p>': "},
      {"bad line", "GFS_LANGUAGE \"x\n", nullptr,
       "Can not parse localization file '<p>': <p>(1): error: wrong format - bad string: \"x\n"},
      {"name not UTF-8", "GFS_LANGUAGE \"\xC3\"\n", nullptr,
       "Can not parse localization file '<p>': "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    const CStr sPath = Gfs("xx-info.gfs", c.sFile);
    // Both names start as "old" to show that a successful read overwrites them. In the "Deutsch"
    // row the English name must come back empty: reading ends at GFS_LANGUAGE, so the "German"
    // line below it is not reached.
    CStr sNative = "old", sEnglish = "old", sErr;
    const bool bOk = CLocalizedString::ReadLanguageInfo(sPath, sNative, sEnglish, sErr);
    if (c.pszNative != nullptr) {
      ASSERT_TRUE(bOk) << S(sErr);
      EXPECT_EQ(S(sNative), c.pszNative);
      EXPECT_EQ(S(sEnglish), c.pszEnglish);
      continue;
    }
    EXPECT_FALSE(bOk);
    std::string sWant = c.pszEnglish;
    // Puts the real path in for each "<p>"; the "bad line" row has two, so the loop runs twice.
    // The search restarts at the front each time, so it would not end if the path itself held
    // "<p>".
    for (size_t n; (n = sWant.find("<p>")) != std::string::npos;) sWant.replace(n, 3, S(sPath));
    // Only the start is compared, since some rows leave the reason after the prefix open.
    EXPECT_EQ(S(sErr).substr(0, sWant.size()), sWant);
  }
  CStr sNative, sEnglish, sErr;
  EXPECT_FALSE(CLocalizedString::ReadLanguageInfo("/nowhere/x.gfs", sNative, sEnglish, sErr));
  // rfind with position 0 can match only at the front, so this is a "starts with" test; the
  // system's reason after it varies.
  EXPECT_EQ(S(sErr).rfind("Can not open localization file: /nowhere/x.gfs: ", 0), 0u) << S(sErr);
}

TEST(LanguageCode, OfTheChosenLanguage) {
  // g_sLanguage is global and later tests read it. The loop uses only EXPECT checks, which do not
  // leave the function, so the restore at the end is reached even after a failure.
  const CStr sSaved = g_sLanguage;
  struct {
    const char* pszLanguage;
    const char* pszCode;
    // The code expected from GetLangCode(true): empty for German and English, the plain code for
    // the other languages here. A code needs two letters, a dash and something after it, so "fr-"
    // and "french.gfs" give none; capitals are lowered.
    const char* pszSiteCode;
  } cases[] = {
      {"fr-french.gfs", "fr", "fr"}, {"de-german.gfs", "de", ""},
      {"FR-French.gfs", "fr", "fr"}, {"cn-chinese-simplified", "cn", "cn"},
      {"en-English.gfs", "en", ""},  {"fr-", "", ""},
      {"french.gfs", "", ""},        {"", "", ""},
  };
  for (const auto& c : cases) {
    g_sLanguage = c.pszLanguage;
    EXPECT_EQ(S(GetLangCode(false)), c.pszCode) << c.pszLanguage;
    EXPECT_EQ(S(GetLangCode(true)), c.pszSiteCode) << c.pszLanguage;
    // With true GetLanguage gives the same code as GetLangCode(false); with false it gives the
    // stored name unchanged, capitals and extension included.
    EXPECT_EQ(S(CLocalizedString::GetLanguage(true)), c.pszCode) << c.pszLanguage;
    EXPECT_EQ(S(CLocalizedString::GetLanguage(false)), c.pszLanguage);
  }
  g_sLanguage = sSaved;
}

TEST(LanguageCode, UserLocaleFromTheEnvironment) {
  CEnvVarScope env({"LC_ALL", "LC_MESSAGES", "LANG"}, true);
  struct {
    const char* pszLabel;
    // The three variables stand in their order of precedence: the first one that is set and not
    // empty decides. A value that does not start with a two-letter language, such as "C", "POSIX"
    // or "fil_PH", gives "en".
    const char* pszAll;
    const char* pszMessages;
    const char* pszLang;
    const char16_t* pszWant;
  } cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, u"en"},
      {"LANG", nullptr, nullptr, "de_DE.UTF-8", u"de"},
      {"LC_MESSAGES before LANG", nullptr, "fr_FR", "de_DE", u"fr"},
      {"LC_ALL before both", "ja_JP.UTF-8", "fr_FR", "de_DE", u"ja"},
      {"empty values are passed over", "", "", "es", u"es"},
      {"C", nullptr, nullptr, "C", u"en"},
      {"C.UTF-8", nullptr, nullptr, "C.UTF-8", u"en"},
      {"POSIX", nullptr, nullptr, "POSIX", u"en"},
      {"capitals", nullptr, nullptr, "PT_BR", u"pt"},
      {"three letters", nullptr, nullptr, "fil_PH", u"en"},
  };
  for (const auto& c : cases) {
    // Keeps the values of one row out of the next. A null field then sets nothing, whereas "" sets
    // the variable to an empty value, which is a case of its own.
    env.ClearAll();
    if (c.pszAll) setenv("LC_ALL", c.pszAll, 1);
    if (c.pszMessages) setenv("LC_MESSAGES", c.pszMessages, 1);
    if (c.pszLang) setenv("LANG", c.pszLang, 1);
    // Both sides go through UTF-8 because S takes only narrow strings.
    EXPECT_EQ(S(GfUnicodeToUtf8(GetLocaleShortName(0))), S(GfUnicodeToUtf8(CStrW(c.pszWant))))
        << c.pszLabel;
  }
}

TEST(LanguageCode, WindowsLocaleIds) {
  struct {
    // An id may name a language with its region, as 1036 does, or the language alone, as 15 does.
    // Ids that are not known, here 1039 and 0, give an empty name and no assertion is expected.
    int nLcid;
    const char16_t* pszName;
  } cases[] = {{1036, u"fr-french"},
               {15, u"is-icelandic"},
               {33280, u"va-valencian"},
               {5121, u"ar-arabic"},
               {1028, u"zh-chinese-traditional"},
               {1039, u""},
               {0, u""}};
  for (const auto& c : cases)
    EXPECT_EQ(S(GfUnicodeToUtf8(GetLCnameFromID(c.nLcid))), S(GfUnicodeToUtf8(CStrW(c.pszName))))
        << c.nLcid;
  EXPECT_EQ(GetLCIDFromName(u"de-german"), 1033);
}

// Pairs of name and text. A pair with an empty name holds no text but sets the id of the next
// pair, so L_1 is 600 and L_7, six pairs on, is 606.
const char* const kSubstTexts[] = {
    "",
    "600",
    "L_1",
    "Quorvane Drive",  // 600
    "L_2",
    "QUORVANE and quorvane",  // 601
    "L_3",
    "Keep Quor-vane-no-substitute here",  // 602
    "L_4",
    "Gr\xC3\xBC\xC3\x9F"
    "e Quorvane",  // 603
    "L_5",
    "ab ab",  // 604
    "L_6",
    "Quorvane Drive and Quorvane",  // 605
    "L_7",
    "My Quorvane app, QUORVANE DRIVE, Quorvane",  // 606
};

class Substitution : public ::testing::Test {
 protected:
  void SetUp() override {
    // The count is in pointers, not pairs: 16 here, for the service pair and seven texts.
    CLocalizedString::InitLocalization(kSubstTexts, sizeof kSubstTexts / sizeof kSubstTexts[0]);
    CLocalizedString::SetDefaultLanguage();
  }
  static std::string Text(unsigned nId) { return S(CLocalizedString::LookupStringA(nId)); }
};

TEST_F(Substitution, ByTheProductTable) {
  CLocalizedString::SubstituteStrings(g_Zemo_SubstTable, g_Zemo_SubstTable_count);
  EXPECT_EQ(Text(600), "Zemo Drive");
  EXPECT_EQ(Text(601), "Zemo and Zemo");
  // The marker in the text must end up as the plain word and stay so. If the marker were resolved
  // before the word is replaced, the result would be "Keep Zemo here".
  EXPECT_EQ(Text(602), "Keep Quorvane here");
  EXPECT_EQ(Text(603),
            "Gr\xC3\xBC\xC3\x9F"
            "e Zemo");
  // Substitution changes the current texts; going back to the default language brings the English
  // ones back, so the next call starts from "ab ab" and not from replaced texts.
  CLocalizedString::SetDefaultLanguage();
  EXPECT_EQ(Text(600), "Quorvane Drive") << "English texts are not touched";

  // A replacement holding its own search text is not searched again.
  const char16_t* const kGrow[] = {u"AB", u"xaby"};
  // "AB" finds "ab", so case is ignored. Searching on inside the inserted "xaby" would find "ab"
  // again and never finish. The 2 counts pointers, which is one pair.
  CLocalizedString::SubstituteStrings(kGrow, 2);
  EXPECT_EQ(Text(604), "xaby xaby");

  CAssertCapture asserts;
  // Three pointers leave a search word without its replacement, which the even-count assertion
  // reports.
  CLocalizedString::SubstituteStrings(g_Zemo_SubstTable, 3);
  EXPECT_EQ(asserts.Exprs(), (std::vector<std::string>{"nSubstitutionCount%2==0"}));
}

TEST_F(Substitution, WithExceptionWords) {
  struct {
    const char* pszLabel;
    // Quoted words taken two at a time, search word then replacement; the exceptions are a plain
    // list of quoted phrases. A word inside a matching exception stays: in 605 the first
    // "Quorvane" is covered by "Quorvane Drive" and only the second becomes "Zemo". In 603 nothing
    // follows the word, so "e Quorvane x" does not match and the word is replaced.
    const char16_t* pszPairs;
    const char16_t* pszExceptions;
    unsigned nId;
    const char* pszWant;
  } cases[] = {
      {"exception starting with the word", u"\"Quorvane\" \"Zemo\"", u"\"Quorvane Drive\"", 605,
       "Quorvane Drive and Zemo"},
      {"exception holding the word further in, any case", u"\"quorvane\" \"Zemo\"",
       u"\"My Quorvane\", \"quorvane drive\"", 606, "My Quorvane app, QUORVANE DRIVE, Zemo"},
      {"no exceptions", u"\"Quorvane\" \"Zemo\"", u"", 605, "Zemo Drive and Zemo"},
      {"non-ASCII before the word", u"\"Quorvane\" \"Zemo\"", u"\"e Quorvane x\"", 603,
       "Gr\xC3\xBC\xC3\x9F"
       "e Zemo"},
      {"a search word without replacement is dropped", u"\"ab\" \"X\" \"Drive\"", u"", 604, "X X"},
      {"an empty search word is dropped", u"\"\" \"X\"", u"", 604, "ab ab"},
  };
  for (const auto& c : cases) {
    // Each row must start from the English texts: the last two rows share 604, and the last would
    // otherwise find the "X X" left by the row before it.
    CLocalizedString::SetDefaultLanguage();
    CLocalizedString::SubstituteStrings(CStrW(c.pszPairs), CStrW(c.pszExceptions));
    EXPECT_EQ(Text(c.nId), c.pszWant) << c.pszLabel;
  }
  // Only the last row's call is in effect here, as the reset at the top of the loop undid the
  // others.
  EXPECT_EQ(Text(600), "Quorvane Drive") << "the dropped search word replaced nothing";
}

}  // namespace
}  // namespace zemo::test
