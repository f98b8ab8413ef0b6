// Plural texts: the category ICU's rules give a count in a language, and
// the string table's entry of that category with the count put in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/streams/tav-localize.h"
#include "testsupport/assert-capture.h"

namespace {

using CStr = TAV::CStringT<char>;

// Checks plural texts in two steps: TavPluralCategory turns a locale and a count into a category
// word, and GetLocalizedPluralString uses that word to pick an entry such as Files_few and puts
// the count in for %1. The second test fills the process-wide string table from kPlurals and
// changes the global g_sLanguage, which decides when no locale is given.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// There is no Files_two entry on purpose: the Arabic check at the end needs a category without a
// text.
const char* const kPlurals[] = {
    "",          "300",       "Files_one",  "%1 file",   "Files_other", "%1 files (100%%1 sure)",
    "Files_few", "%1 plików", "Files_many", "%1 plikow",
};

TEST(LocalizePlural, CategoriesByLanguage) {
  struct {
    const char* locale;
    unsigned long count;
    const char* category;
  } rows[] = {
      {"en", 1, "one"},  {"en", 0, "other"}, {"en", 2, "other"}, {"fr", 0, "one"},
      {"fr", 1, "one"},  {"fr", 2, "other"}, {"pl", 1, "one"},   {"pl", 3, "few"},
      {"pl", 5, "many"}, {"pl", 22, "few"},  {"ja", 1, "other"}, {"ru_RU", 21, "one"},
      {"ar", 0, "zero"}, {"ar", 2, "two"},
  };
  for (const auto& r : rows) {
    CStr sCategory;
    ASSERT_TRUE(TavPluralCategory(r.locale, r.count, sCategory)) << r.locale << r.count;
    EXPECT_EQ(S(sCategory), r.category) << r.locale << " " << r.count;
  }
  // The "x" shows that a failed call empties the result.
  CStr sCategory = "x";
  EXPECT_FALSE(TavPluralCategory("", 1, sCategory));
  EXPECT_TRUE(sCategory.IsEmpty());
}

TEST(LocalizePlural, TheCategorysTextWithTheCount) {
  CLocalizedString::InitLocalization(kPlurals, sizeof kPlurals / sizeof kPlurals[0]);
  struct {
    // The name without its category; a leading "IDS_" makes no difference, so "IDS_Files" finds
    // Files_other too.
    const char* key;
    unsigned long count;
    const char* locale;
    const char* text;
  } rows[] = {
      {"Files", 1, "en", "1 file"},
      {"IDS_Files", 7, "en", "7 files (1007 sure)"},  // "%%1" is "%1" first
      {"Files", 0, "fr", "0 file"},
      {"Files", 4, "pl", "4 plik\xC3\xB3w"},
      {"Files", 5, "pl", "5 plikow"},
  };
  for (const auto& r : rows) {
    CStr sText;
    ASSERT_TRUE(GetLocalizedPluralString(r.key, r.count, r.locale, sText)) << r.key << r.count;
    EXPECT_EQ(S(sText), r.text) << r.key << " " << r.count << " " << r.locale;
  }

  // Without a locale the chosen language's rules hold, English without one.
  const CStr sSaved = g_sLanguage;
  struct {
    const char* language;
    const char* text;
  } chosen[] = {{"fr-french.gfs", "0 file"}, {"", "0 files (1000 sure)"}};
  for (const auto& c : chosen) {
    // For a count of 0 French rules give "one" and English rules "other", so the text shows which
    // rules were used.
    g_sLanguage = c.language;
    CStr sText;
    ASSERT_TRUE(GetLocalizedPluralString("Files", 0, "", sText));
    EXPECT_EQ(S(sText), c.text) << c.language;
  }
  g_sLanguage = sSaved;

  // A category without an entry is the table's soft assertion.
  zemo::test::CAssertCapture capture;
  CStr sText = "stale";
  // The call succeeds although the text is missing: the stale text is emptied and the only sign is
  // one assertion of level 0.
  EXPECT_TRUE(GetLocalizedPluralString("Files", 2, "ar", sText));  // "two"
  EXPECT_TRUE(sText.IsEmpty());
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

}  // namespace
