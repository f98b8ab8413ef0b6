// Language files: the line parser rule by rule, the client's reader over
// the string table (what it takes, what it only logs, where it stops), the
// consistency reports, parameter masks, escaping and special sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize.h"
#include "portable/streams/tests/localize-test-util.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

// Each row feeds one line to `TavParseGfsLine` and states the outcome in full: a failure with its
// message, a line to skip, or the id, text and two flags of an entry. The parser is tested alone
// here, so escapes such as `\n` stay as written; resolving them is a later step of the reader.
TEST(GfsParser, EachRuleOfTheLineFormat) {
  // `sLine` is a `std::string` because one row holds a NUL byte, for which the length 10 is given
  // explicitly. Columns in messages count from 0: in `Str_A "a` the quote is at 6 and the `a` at
  // 7, so the bad byte after it is reported at 8. In a text-less row the `=` comes back as byte 01
  // at the head of `sText`, and what followed it is kept, so `= "x"` gives 01, a blank and `"x"`.
  // A comment line may hold byte 01 itself, since its content is not checked.
  struct Case {
    const char* pszLabel;
    std::string sLine;
    const char* pszErr;  // null: parses; else the message after "f.gfs(7): error: "
    bool bSkip;
    const char* pszId;
    bool bHasText;
    std::string sText;
    bool bEqualsBeforeId;
  } cases[] = {
      {"empty line", "", nullptr, true, "", false, "", false},
      {"blanks only", " \t ", nullptr, true, "", false, "", false},
      {"star comment", "* note \x01 anything", nullptr, true, "", false, "", false},
      {"hash comment", "#note", nullptr, true, "", false, "", false},
      {"entry", "Str_A \"Text\"", nullptr, false, "Str_A", true, "Text", false},
      {"tab before the text", "Str_A\t\"T\"", nullptr, false, "Str_A", true, "T", false},
      {"no blank before the text", "Str_A\"T\"", nullptr, false, "Str_A", true, "T", false},
      {"trailing CR and blanks", "Str_A \"T\"\r \t\r", nullptr, false, "Str_A", true, "T", false},
      {"empty text", "Str_A \"\"", nullptr, false, "Str_A", true, "", false},
      {"inner quotes kept", "Str_A \"say \"hi\" now\"", nullptr, false, "Str_A", true,
       "say \"hi\" now", false},
      {"escapes left to the reader", "Str_A \"a\\\"b\\n\"", nullptr, false, "Str_A", true,
       "a\\\"b\\n", false},
      {"UTF-8 bytes", "Str_A \"Gr\xC3\xBC\xC3\x9F\"", nullptr, false, "Str_A", true,
       "Gr\xC3\xBC\xC3\x9F", false},
      {"equals: no text, marked", "Str_A = \"x\"", nullptr, false, "Str_A", false, "\x01 \"x\"",
       false},
      {"equals alone", "Str_A =", nullptr, false, "Str_A", false, "\x01", false},
      {"equals before the id", "=Str_A \"x\"", nullptr, false, "Str_A", true, "x", true},
      {"no separator", "Str_A text", "wrong format - string identifier expected", false, "", false,
       "", false},
      {"blank id", "  \"x\"", "wrong format - string identifier expected", false, "", false, "",
       false},
      {"equals and nothing before", "=\"x\"", "wrong format - string identifier expected", false,
       "", false, "", false},
      {"unclosed text", "Str_A \"abc", "wrong format - bad string: \"abc", false, "", false, "",
       false},
      {"lone quote", "Str_A \"", "unmatched double quote (missing leading \"?) in line 'Str_A \"'",
       false, "", false, "", false},
      {"quote at column 0 is no separator", "\"abc\"",
       "unmatched double quote (missing leading \"?) in line '\"abc\"'", false, "", false, "",
       false},
      {"vertical tab inside", "Str_A \"a\vb\"", "invalid char code 0B at column 8", false, "",
       false, "", false},
      {"DEL", "Str_A \"a\x7F\"", "invalid char code 7F at column 8", false, "", false, "", false},
      {"NUL", std::string("Str_A \"a\0\"", 10), "invalid char code 00 at column 8", false, "",
       false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // The outputs start with values the rows do not expect ("old"), so an id or text the parser
    // forgets to set shows up as a mismatch.
    CStr sLine = C(c.sLine), sId = "old", sText = "old", sErr;
    bool bSkip = false, bEquals = false, bHasText = true;
    const bool bOk = TavParseGfsLine(sLine, "f.gfs", 7, bSkip, bEquals, sId, bHasText, sText, sErr);
    if (c.pszErr != nullptr) {
      EXPECT_FALSE(bOk);
      // The file name and line number passed to the call come back as the prefix `f.gfs(7): error:
      // `, and the message ends with a line feed. The rows leave out both.
      EXPECT_EQ(S(sErr), std::string("f.gfs(7): error: ") + c.pszErr + "\n");
      // After a failure the outputs are not compared; the remaining fields of such a row are mere
      // fillers.
      continue;
    }
    ASSERT_TRUE(bOk) << S(sErr);
    EXPECT_EQ(bSkip, c.bSkip);
    // A skipped line carries no entry, so id, text and flags have no expected value in these rows.
    if (c.bSkip) continue;
    EXPECT_EQ(S(sId), c.pszId);
    EXPECT_EQ(bHasText, c.bHasText);
    EXPECT_EQ(S(sText), c.sText);
    EXPECT_EQ(bEquals, c.bEqualsBeforeId);
  }
}

// Pairs of name and English text. A pair with an empty name sets the number of the next string
// instead, and the names after it count up from there: "500" makes `F_A` 500 and `F_E` 505.
// Inserting a name shifts the numbers after it, which the tests below use literally.
const char* const kFileTexts[] = {
    "",       "500",
    "F_A",    "Alpha %1",         // 500
    "F_B",    "Beta",             // 501
    "F_C",    "Gamma %1 %2",      // 502
    "F_D",    "Delta %s",         // 503
    "Btn_Ok", "OK",               // 504
    "F_E",    "say \"q\"\there",  // 505
};

// Fixture for the reader. The string table is reached through static functions and so is not tied
// to one fixture object; that is why it is set up anew before each test.
class GfsReader : public CLocalizeFixture {
 protected:
  void SetUp() override {
    // The count is that of the pointers, not of the pairs: 14 here for seven pairs.
    CLocalizedString::InitLocalization(kFileTexts, sizeof kFileTexts / sizeof kFileTexts[0]);
    CLocalizedString::SetDefaultLanguage();
  }
  // Error code and message land in the members, so a test can print or compare them after the
  // call; the next `Read` reuses both.
  bool Read(const CStr& sPath, bool bValidate = false) {
    return CLocalizedString::AddLocalizedStringsFromFile(sPath, bValidate, m_err, m_sErr);
  }
  static std::string Text(unsigned nId) { return S(CLocalizedString::LookupStringA(nId)); }

  TavTermErr m_err;
  CStr m_sErr;
};

// The read must succeed in each row, even where the line is unusable: such a line is logged or
// passed over, and the English text "Alpha %1" stays. Lines the parser itself refuses are
// different and stop the reading, as the next test shows.
TEST_F(GfsReader, WhatEachLineDoes) {
  // The escapes row shows the reader's full conversion: `&&` becomes one `&`, a single `&` is
  // dropped, `\t` and `\"` are resolved, `\\` gives one backslash and the unknown `\z` gives a
  // plain `z`. In the log the byte 01 that stands for `=` is written as `&#1;`.
  struct Case {
    const char* pszLabel;
    std::string sFile;
    const char* pszA;    // the text of F_A afterwards
    const char* pszLog;  // a part of the log, with "<p>" for the path; null: nothing logged
  } cases[] = {
      {"taken", "F_A \"Alfa %1\"\n", "Alfa %1", nullptr},
      {"byte order mark on any line",
       "# x\n\xEF\xBB\xBF"
       "F_A \"Alfa\"\n",
       "Alfa", nullptr},
      {"CR LF lines", "# x\r\nF_A \"Alfa\"\r\n", "Alfa", nullptr},
      {"escapes and marks", "F_A \"R&&D &x\\t\\\"q\\\"\\\\\\z\"\n", "R&D x\t\"q\"\\z", nullptr},
      {"later line wins", "F_A \"one\"\nF_A \"two\"\n", "two", nullptr},
      {"last line without line feed", "F_A \"Alfa\"", "Alfa", nullptr},
      {"equals between name and text", "F_A = \"Alfa\"\n", "Alpha %1",
       "Missing translated text in file '<p>' at line 1: 'F_A' &#1; \"Alfa\"\n"},
      {"code page line without text", "GFS_CODEPAGE =1251\n", "Alpha %1",
       "Missing translated text in file '<p>' at line 1: 'GFS_CODEPAGE'"},
      {"name differing in case", "# 1\nf_a \"Alfa\"\n", "Alpha %1",
       "String identifier 'f_a' not found: file '<p>' at line 2\n"},
      {"not UTF-8", "F_A \"bad \xC3\"\n", "Alpha %1",
       "Invalid chars in file '<p>' at line 1: 'F_A'"},
      {"index key", "GFI_INDEX \"7\"\n", "Alpha %1",
       "Ignoring GFI_INDEX found in file '<p>' at line 1\n"},
      {"installer names in any case", "InStAlLeR_X \"x\"\nINSTALLER_Y \"y\"\n", "Alpha %1",
       nullptr},
      {"version and code page", "GFI_VERSION \"3\"\nGFS_CODEPAGE \"1255\"\n", "Alpha %1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Back to the English texts first, so that a translation taken in one row cannot decide the
    // result of the next.
    CLocalizedString::SetDefaultLanguage();
    // The log keeps growing over the rows; remembering its size lets each row look at its own part
    // alone.
    const size_t nLogBefore = Log().size();
    const CStr sPath = Gfs("xx-test.gfs", c.sFile);
    ASSERT_TRUE(Read(sPath)) << S(m_sErr);
    EXPECT_EQ(Text(500), c.pszA);
    const std::string sNewLog = Log().substr(nLogBefore);
    // A null `pszLog` demands silence, not just the absence of a certain message.
    if (c.pszLog == nullptr) {
      EXPECT_EQ(sNewLog, "");
      continue;
    }
    std::string sWant = c.pszLog;
    // The path is known only at run time, so it is put in here. A row with a log text must contain
    // `<p>`: without it `find` gives `npos` and `replace` throws.
    sWant.replace(sWant.find("<p>"), 3, S(sPath));
    EXPECT_NE(sNewLog.find(sWant), std::string::npos) << sNewLog;
  }
  // The last row named code page 1255, the Hebrew one, in a file without any string. Neither the
  // code page nor the writing direction follows it.
  EXPECT_EQ(CLocalizedString::GetCodePage(), 1252);
  EXPECT_FALSE(CLocalizedString::IsRTLLanguage());
}

// The second line lacks its closing quote. The read fails there, but the first line has already
// taken effect and is not rolled back.
TEST_F(GfsReader, FailuresKeepWhatWasReadBefore) {
  const CStr sPath = Gfs("xx-test.gfs", "F_A \"Alfa\"\nF_B \"unclosed\nF_C \"never\"\n");
  EXPECT_FALSE(Read(sPath));
  EXPECT_EQ(m_err, TavTErr_Failure);
  // The path appears twice: once from the reader's own sentence and once as the location prefix of
  // the parser's message, which also brings the final line feed.
  EXPECT_EQ(S(m_sErr), "Can not parse localization file '" + S(sPath) + "': " + S(sPath) +
                           "(2): error: wrong format - bad string: \"unclosed\n");
  EXPECT_EQ(Text(500), "Alfa");
  EXPECT_EQ(Text(502), "Gamma %1 %2");

  // A folder opens but cannot be read.
  EXPECT_FALSE(Read(C(m_dir.Path())));
  // `rfind` with position 0 matches at the start only, which makes this a prefix test; the reason
  // after the colon is left open.
  EXPECT_EQ(S(m_sErr).rfind("Can not read file '" + m_dir.Path() + "': ", 0), 0u) << S(m_sErr);

  // Only the code-page line and comments: nothing changes, the code page
  // stays the default.
  int nCodePage = -1;
  const CStr sPage = Gfs("xx-page.gfs", "# c\nGFS_CODEPAGE \"1256\"\n* d\n");
  CLocalizedString::SetDefaultLanguage();
  EXPECT_TRUE(
      CLocalizedString::DoAddLocalizedStringsFromFile(sPage, false, nCodePage, m_err, m_sErr));
  // The variable started at -1, so the 0 was written by the call. It is not the 1256 of the file.
  EXPECT_EQ(nCodePage, 0);
  EXPECT_EQ(CLocalizedString::GetCodePage(), 1252);
  EXPECT_EQ(Text(500), "Alpha %1");
}

// A line longer than the reader's last room keeps its head; the rest up to
// the line feed is dropped, never read as lines of its own.
TEST_F(GfsReader, OverlongLineIsCutNotSplit) {
  // The leading `#` makes the whole overlong line a comment, including the entry at its far end.
  std::string sLong = "#" + std::string(1100000, 'x') + "F_A \"split\"";
  const CStr sPath = Gfs("xx-long.gfs", sLong + "\nF_B \"Bet\"\n");
  ASSERT_TRUE(Read(sPath)) << S(m_sErr);
  EXPECT_EQ(Text(500), "Alpha %1");
  // The line after the long one is still read, so dropping stops at the line feed and does not
  // swallow what follows.
  EXPECT_EQ(Text(501), "Bet");
}

// A language can be named with or without ".gfs"; both lead to the same file in the folder.
TEST_F(GfsReader, LoadByLanguageNameAndFolder) {
  Gfs("fr-french.gfs", "F_B \"Bêta\"\n");
  TavTermErr err;
  CStr sErr;
  const CStr sFolder = C(m_dir.Path());
  ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings("fr-french", sFolder, false, err, sErr));
  EXPECT_EQ(Text(501), "Bêta");
  ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings("fr-french.gfs", sFolder, false, err, sErr));
  EXPECT_EQ(Text(501), "Bêta");
  // These names mean the built-in English texts. No file is needed, hence the folder "/nowhere",
  // and the French "Bêta" loaded before gives way to "Beta".
  for (const char* pszEnglish : {"en-English.gfs", "en-english", "DEFAULT", ""}) {
    SCOPED_TRACE(pszEnglish);
    ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings(pszEnglish, "/nowhere", false, err, sErr));
    EXPECT_EQ(Text(501), "Beta");
  }
  EXPECT_FALSE(CLocalizedString::LoadLocalizedStrings("de-german", sFolder, false, err, sErr));
  EXPECT_EQ(S(sErr).rfind("Can not open file '" + m_dir.Path() + "/de-german.gfs': ", 0), 0u);
}

// Arguments are compared by mask (see `ParameterMasks`): `F_A` has 1 in English and 2 in the
// translation, and `F_D` has -1 against 0 because of its "%s". `F_E` has 0 on both sides and is
// not reported.
TEST_F(GfsReader, ConsistencyReports) {
  const CStr sPath = Gfs("xx-test.gfs",
                         "F_A \"Alfa %2\"\n"  // other arguments
                         "F_B \"Beta\"\n"     // equal to its English
                         "Btn_Ok \"OK\"\n"    // equal, but expected to be
                         "F_D \"Delta x\"\n"  // English with a printf-style "%s"
                         "F_E \"sagt\"\n");   // F_C untranslated
  // The read without validation has to come first: the log is cumulative, so after the validating
  // read the absence of reports could no longer be checked.
  ASSERT_TRUE(Read(sPath, false));
  EXPECT_EQ(Log().find("These strings"), std::string::npos) << "no reports unless asked";
  ASSERT_TRUE(Read(sPath, true));
  const std::string sP = S(sPath);
  EXPECT_TRUE(Logged("Parameters of the strings with ID 'F_A' do not match in file '" + sP +
                     "':\n\t  original is 'Alpha %1'\n\ttranslated is 'Alfa %2'\n"))
      << Log();
  EXPECT_TRUE(Logged("Parameters of the strings with ID 'F_D' do not match"));
  EXPECT_TRUE(Logged("These strings in file '" + sP +
                     "' are the same as their English originals:\nF_B\t\t\t\"Beta\"\n"))
      << Log();
  EXPECT_TRUE(Logged("These strings are not translated in file '" + sP + "':\n"));
  EXPECT_TRUE(Logged("F_C\t\t\t\"Gamma %1 %2\"\n"));
  // Rows of the two lists start with the name and tabs, so the name followed by a tab looks for a
  // list row and not for a mention in quotes.
  EXPECT_FALSE(Logged("F_E\t")) << "translated with the same arguments";
  EXPECT_FALSE(Logged("Btn_Ok\t"));
}

// The example of FORMAT.md, read as that page says it reads.
const char kFormatExample[] =
    "* de-deutsch.gfs: the German texts\n"
    "GFS_LANGUAGE_ENGLISH    \"German\"\n"
    "GFS_LANGUAGE            \"Deutsch\"\n"
    "GFS_CODEPAGE            \"1252\"\n"
    "Dlg_Yes                 \"&Ja\"\n"
    "Str_ClosingIn           \"Schlie\xC3\x9Ft in %1 Sekunden\"\n"
    "Msg_SaysHello           \"Er sagt \\\"Hallo\\\"\\tund geht\"\n"
    "Str_Later               =\n"
    "INSTALLER_Welcome       \"Willkommen\"\n";

TEST_F(GfsReader, TheExampleOfTheFormatPage) {
  static const char* const kTexts[] = {"",
                                       "520",
                                       "Dlg_Yes",
                                       "&Yes",
                                       "Str_ClosingIn",
                                       "Closing in %1 seconds",
                                       "Msg_SaysHello",
                                       "He says hello",
                                       "Str_Later",
                                       "Later"};
  // Replaces the fixture's table for this test. Ten pointers are five pairs; the first sets the
  // number 520, so the four names become 520 to 523.
  CLocalizedString::InitLocalization(kTexts, 10);
  const CStr sPath = Gfs("de-deutsch.gfs", kFormatExample);
  ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings(sPath, false, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(CLocalizedStringA(520)), "Ja");
  EXPECT_EQ(S(CLocalizedStringA(521, "5")), "Schlie\xC3\x9Ft in 5 Sekunden");
  EXPECT_EQ(S(CLocalizedStringA(522)), "Er sagt \"Hallo\"\tund geht");
  // `Str_Later` has `=` and no text in the file, so its English text stays and the line is logged
  // as missing.
  EXPECT_EQ(S(CLocalizedStringA(523)), "Later");
  EXPECT_TRUE(Logged("Missing translated text in file '" + S(sPath) + "' at line 8: 'Str_Later'"));
  // The installer's name is not in the table, yet it is passed over silently instead of being
  // logged as not found.
  EXPECT_FALSE(Logged("Welcome"));
  CStr sNative, sEnglish, sErr;
  // The language names come from the file's `GFS_LANGUAGE` and `GFS_LANGUAGE_ENGLISH` lines; the
  // native name is the first output although the English one stands first in the file.
  ASSERT_TRUE(CLocalizedString::ReadLanguageInfo(sPath, sNative, sEnglish, sErr)) << S(sErr);
  EXPECT_EQ(S(sNative), "Deutsch");
  EXPECT_EQ(S(sEnglish), "German");
}

// `%n` sets bit n-1, so "%1 and %2" gives 1 + 2 = 3 and "%9" gives 256; a repeated argument sets
// the same bit again. A printf-style `%s` or `%d` makes the whole result -1, even next to a `%1`.
// `%%` is taken as a pair first, which is why "%%1" contains no argument.
TEST(GfsTextTools, ParameterMasks) {
  struct {
    const char* pszText;
    int nMask;
  } cases[] = {
      {"plain", 0}, {"%1 and %2", 3}, {"%9", 256},       {"%2%2", 2}, {"%s", -1},     {"%1 %d", -1},
      {"100%%", 0}, {"ends %", 0},    {"%% then %1", 1}, {"%%1", 0},  {"50% off", 0}, {"%0", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CLocalizedString::GetParametersMask(c.pszText), c.nMask) << c.pszText;
}

// Backslash, quote, CR, LF and tab are each written as a two-character escape, so a reported text
// fits on one line.
TEST(GfsTextTools, EscapingForReports) {
  EXPECT_EQ(S(CLocalizedString::GetEscaped("a\\b\"c\r\nd\te")), "a\\\\b\\\"c\\r\\nd\\te");
  // What it writes reads back as the text.
  CStr sLine = "Id \"" + CLocalizedString::GetEscaped("x\\\"y\"\t") + "\"", sId, sText, sErr;
  bool bSkip, bEquals, bHasText;
  ASSERT_TRUE(TavParseGfsLine(sLine, "f", 1, bSkip, bEquals, sId, bHasText, sText, sErr));
  // The parser leaves escapes alone, so this second step is needed to get the original text back,
  // as in the reader.
  TavUnescapeCppStyle(sText);
  EXPECT_EQ(S(sText), "x\\\"y\"\t");
}

// `first` and `last` are inclusive positions from 0, so `%1` in "a %1" is 2 to 3. Kind 6 covers
// just the backslash, whether an unknown letter or nothing follows it. In "%&" the percent sign
// alone is listed; the final `&` has no character after it and yields no entry.
TEST(GfsTextTools, SpecialSequences) {
  using Seqs = std::vector<std::vector<int>>;
  struct {
    const char* pszText;
    Seqs want;  // kind, first, last
  } cases[] = {
      {"&File", {{1, 0, 0}}}, {"a %1", {{2, 2, 3}}},   {"\\n\\'", {{3, 0, 1}, {3, 2, 3}}},
      {"100%%", {{4, 3, 4}}}, {"%@", {{5, 0, 1}}},     {"\\x", {{6, 0, 0}}},
      {"end\\", {{6, 3, 3}}}, {"say \"", {{7, 4, 4}}}, {"\\\"", {{3, 0, 1}}},
      {"%&", {{8, 0, 0}}},    {"50%", {{8, 2, 2}}},    {"%%1", {{4, 0, 1}}},
  };
  // Turns the list into nested vectors, which gtest can compare and print. `GetNext` moves `pos`
  // on while returning the element, so the loop header has no step of its own.
  auto Flat = [](const TAV::CTavList<CGfsServiceSequence>& list) {
    Seqs got;
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;) {
      const CGfsServiceSequence& s = list.GetNext(pos);
      got.push_back({s.nKind, s.nFirst, s.nLast});
    }
    return got;
  };
  for (const auto& c : cases) {
    TAV::CTavList<CGfsServiceSequence> list;
    list.AddTail(CGfsServiceSequence());  // emptied first
    GetGfsServiceSequencesFromString(CStr(c.pszText), list);
    EXPECT_EQ(Flat(list), c.want) << c.pszText;
  }
  // UTF-16 positions count units.
  TAV::CTavList<CGfsServiceSequence> list;
  GetGfsServiceSequencesFromString(TAV::CStringT<char16_t>(u"\u00e9&%1"), list);
  // The `é` is one UTF-16 unit, which puts `&` at 1 and `%1` at 2 to 3; counted in UTF-8 bytes,
  // `&` would be at 2.
  EXPECT_EQ(Flat(list), (Seqs{{1, 1, 1}, {2, 2, 3}}));
}

}  // namespace
}  // namespace zemo::test
