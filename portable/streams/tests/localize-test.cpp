// The string table: argument rules, accelerator marks, and language files
// read over the English texts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

const char* const kTexts[] = {
    "",          "100",                    // ids from 100
    "Str_Yes",   "&Yes",                   // 100
    "Str_Close", "Closing in %1 seconds",  // 101
    "Str_Pct",   "%%1 and %1 at 50%%",     // 102
    "Str_Two",   "%2 before %1",           // 103
    "",          "200",                    //
    "Str_Far",   "far",                    // 200
    "Str_Odd",                             // odd count: not read
};

class Localize : public ::testing::Test {
 protected:
  void SetUp() override {
    CLocalizedString::InitLocalization(kTexts, sizeof kTexts / sizeof kTexts[0]);
    CLocalizedString::SetDefaultLanguage();
  }
  CTempDir m_dir;
};

TEST_F(Localize, ArgumentsAndAcceleratorMarks) {
  struct Case {
    const char* pszLabel;
    CStr sGot;
    const char* pszWant;
  } cases[] = {
      {"accelerator removed", CLocalizedStringA(100), "Yes"},
      {"no argument drops %1, keeps both blanks", CLocalizedStringA(101), "Closing in  seconds"},
      {"%% then %1", CLocalizedStringA(102, "X"), "X and X at 50%"},
      {"%% without arguments: %1 removed first", CLocalizedStringA(102), "% and  at 50%"},
      {"first argument holding %2 is edited", CLocalizedStringA(103, "a%2", "b"), "b before ab"},
      {"second table start", CLocalizedStringA(200), "far"},
      {"UTF-16 form", GfUnicodeToUtf8(CLocalizedString(101, u"5")), "Closing in 5 seconds"},
      {"by name", CLocalizedString::LookupStringA(CStr("Str_Far")), "far"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(c.sGot), c.pszWant) << c.pszLabel;
  EXPECT_FALSE(CLocalizedString::IsLoadedString(104));
  EXPECT_FALSE(CLocalizedString::IsLoadedString(201)) << "an odd last pointer is not read";

  struct Amp {
    const char* pszIn;
    const char* pszOut;
  } amps[] = {{"&File", "File"}, {"R&&D", "R&D"}, {"Tom &", "Tom &"}, {"&A and B&", "A and B"}};
  for (const Amp& a : amps) {
    CStr s = a.pszIn;
    TavRemoveWindowsAcceleratorChars(s);
    EXPECT_EQ(S(s), a.pszOut) << a.pszIn;
  }
}

TEST_F(Localize, LanguageFileReplacesTextsByName) {
  const std::string sPath = m_dir.File("de-deutsch.gfs");
  std::ofstream(sPath) << "\xEF\xBB\xBF* a comment\r\n"
                          "# another\n"
                          "\n"
                          "Str_Yes \"&Ja\"   \n"
                          "Str_Close\t\"Schlie\xC3\x9F"
                          "e in %1 Sekunden\"\n"
                          "Str_Two \"say \\\"%1\\\"\\tthen %2\"\n"
                          "Str_Unknown \"x\"\n"
                          "Str_Far =\n"
                          "INSTALLER_X \"skipped\"\n"
                          "Str_Pct \"bad \xC3\"\n";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings(CStr(sPath.c_str()), err, sErr)) << S(sErr);
  EXPECT_EQ(S(CLocalizedStringA(100)), "Ja");
  EXPECT_EQ(S(CLocalizedStringA(101, "3")),
            "Schlie\xC3\x9F"
            "e in 3 Sekunden");
  EXPECT_EQ(S(CLocalizedStringA(103, "a", "b")), "say \"a\"\tthen b");
  EXPECT_EQ(S(CLocalizedStringA(200)), "far") << "an entry without a text keeps the English";
  EXPECT_EQ(S(CLocalizedStringA(102, "X")), "X and X at 50%") << "invalid UTF-8 is not taken";

  // English again: no file is read.
  ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings(CStr("/nowhere/en-english.gfs"), err, sErr));
  EXPECT_EQ(S(CLocalizedStringA(100)), "Yes");

  struct Bad {
    const char* pszLabel;
    const char* pszContent;
    const char* pszErr;
  } bads[] = {
      {"control byte", "Str_Yes \"a\x01\"\n", "Invalid character 0x01 in file '"},
      {"no quotes", "Str_Yes Ja\n", "Bad line in file '"},
  };
  for (const Bad& b : bads) {
    std::ofstream(sPath) << b.pszContent;
    EXPECT_FALSE(CLocalizedString::AddLocalizedStringsFromFile(CStr(sPath.c_str()), err, sErr))
        << b.pszLabel;
    EXPECT_EQ(S(sErr).rfind(b.pszErr, 0), 0u) << b.pszLabel << ": " << S(sErr);
  }
  EXPECT_FALSE(CLocalizedString::AddLocalizedStringsFromFile(CStr("/nowhere/x.gfs"), err, sErr));
  EXPECT_EQ(err, TavTerr_NotFound);
}

// Trailing white space was tested for control bytes before it was
// trimmed, so a line ending in a form feed or a vertical tab failed. It is
// trimmed first; a control byte before it, or inside the text, still fails.
TEST_F(Localize, TrailingWhiteSpaceIsTrimmedBeforeBytesAreTested) {
  struct {
    const char* pszLabel;
    const char* pszLine;
    const char* pszErr;  // null: the line gives the text "Ja"
  } cases[] = {
      {"spaces", "Str_Yes \"Ja\"   ", nullptr},
      {"tabs", "Str_Yes \"Ja\"\t\t", nullptr},
      {"carriage returns", "Str_Yes \"Ja\"\r\r", nullptr},
      {"form feed", "Str_Yes \"Ja\"\f", nullptr},
      {"vertical tab", "Str_Yes \"Ja\"\v", nullptr},
      {"mixed", "Str_Yes \"Ja\" \t\v\f \r", nullptr},
      {"control byte before the blanks", "Str_Yes \"Ja\"\x01  ",
       "Invalid character 0x01 in file '"},
      {"vertical tab inside the text", "Str_Yes \"J\va\"  ", "Invalid character 0x0B in file '"},
      {"form feed between name and text", "Str_Yes\f\"Ja\"", "Invalid character 0x0C in file '"},
  };
  const std::string sPath = m_dir.File("de-deutsch.gfs");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CLocalizedString::SetDefaultLanguage();
    std::ofstream(sPath) << "# first\n" << c.pszLine << "\n";
    TavTermErr err;
    CStr sErr;
    const bool bOk = CLocalizedString::AddLocalizedStringsFromFile(CStr(sPath.c_str()), err, sErr);
    if (c.pszErr == nullptr) {
      EXPECT_TRUE(bOk) << S(sErr);
      EXPECT_EQ(S(CLocalizedStringA(100)), "Ja");
    } else {
      EXPECT_FALSE(bOk);
      EXPECT_EQ(S(sErr).rfind(c.pszErr, 0), 0u) << S(sErr);
      EXPECT_NE(S(sErr).find("at line 2"), std::string::npos) << S(sErr);
    }
  }
}

}  // namespace
}  // namespace zemo::test
