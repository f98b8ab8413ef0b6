// The string table: filling from compiled-in tables, lookups, argument
// rules, accelerator marks, the enumerator, and language files read over
// the English texts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/streams/tav-localize-tables.h"
#include "portable/streams/tav-localize.h"
#include "portable/streams/tests/localize-test-util.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

// Id names here never meet those of the compiled-in tables: a name already
// in the table keeps its id when several tables are filled.
const char* const kTexts[] = {
    "",          "100",                    // ids from 100
    "Tst_Yes",   "&Yes",                   // 100
    "Str_Close", "Closing in %1 seconds",  // 101
    "Str_Pct",   "%%1 and %1 at 50%%",     // 102
    "Str_Two",   "%2 before %1",           // 103
    "",          "200",                    //
    "Str_Far",   "far",                    // 200
    "Str_Seven", "%1%2%3%4%5%6%7",         // 201
    "Str_Odd",                             // odd count: not read
};

// Refills the process-wide string table before each test, so ids 100 to 103, 200 and 201 hold the
// English texts of kTexts whatever the test before it loaded. Tests that read language files write
// them into m_dir.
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
    // Computed while the array is built, before the loop runs. Arguments are put in one after the
    // other over the whole text: with "a%2" and "b", "%2 before %1" becomes "%2 before a%2" and
    // then "b before ab". With an argument, "%%" turns into "%" first, so "%%1" also takes the
    // argument; without one, %1 is removed first and "%%1" leaves "%".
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
      {"seven arguments", CLocalizedStringA(201, "1", "2", "3", "4", "5", "6", "7"), "1234567"},
      {"seven UTF-16 arguments",
       GfUnicodeToUtf8(CLocalizedString(201, u"a", u"b", u"c", u"d", u"e", u"f", u"g")), "abcdefg"},
      {"an id as argument", CLocalizedStringA(101, 100u), "Closing in Yes seconds"},
      {"ids as arguments", CLocalizedStringA(103, 200u, 100u), "Yes before far"},
      {"ids as UTF-16 arguments", GfUnicodeToUtf8(CLocalizedString(103, 200u, 100u)),
       "Yes before far"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(c.sGot), c.pszWant) << c.pszLabel;
  // 104 lies in the gap between the two runs of ids, right after Str_Two at 103.
  EXPECT_FALSE(CLocalizedString::IsLoadedString(104));
  EXPECT_FALSE(CLocalizedString::IsLoadedString(202)) << "an odd last pointer is not read";

  // A single "&" is a mark and goes, a double one leaves one "&", and one that stands alone after
  // a blank at the end stays as text.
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

TEST_F(Localize, LookupsByNameTextAndRange) {
  CStr sText, sName;
  EXPECT_TRUE(CLocalizedString::StringIdToLocalized("Str_Far", sText));
  EXPECT_EQ(S(sText), "far");
  EXPECT_FALSE(CLocalizedString::StringIdToLocalized("str_far", sText)) << "names are exact";

  struct Case {
    const char* pszLabel;
    // The range includes nFrom and excludes nTo: 100 to 101 finds id 100, while 100 to 200 misses
    // "far" at 200.
    int nFrom, nTo;
    // Must be the start of the entry's name, not of its text.
    const char* pszPrefix;
    // Compared, with case, to the current text after its accelerator mark is removed, so "Yes"
    // finds the entry stored as "&Yes".
    const char* pszText;
    const char* pszName;  // null: none found
  } cases[] = {
      {"found", 100, 300, "", "far", "Str_Far"},
      {"prefix matches", 100, 300, "Str_F", "far", "Str_Far"},
      {"prefix does not", 100, 300, "Tst_", "far", nullptr},
      {"upper bound exclusive", 100, 200, "", "far", nullptr},
      {"text compared exactly", 100, 300, "", "Far", nullptr},
      {"current text, marks removed", 100, 101, "", "Yes", "Tst_Yes"},
  };
  for (const Case& c : cases) {
    // Set anew for each row so that a name found by an earlier row cannot pass for this one's.
    sName = "untouched";
    const bool bFound =
        CLocalizedString::LocalizedToStringId(c.nFrom, c.nTo, c.pszPrefix, c.pszText, sName);
    EXPECT_EQ(bFound, c.pszName != nullptr) << c.pszLabel;
    if (c.pszName) {
      EXPECT_EQ(S(sName), c.pszName) << c.pszLabel;
    }
  }

  // Must exist before the range is read, because each id without an entry raises an assertion.
  CAssertCapture asserts;
  CLocalizedTextMap texts;
  CLocalizedString::GetLocalizedStrings(103, 106, texts);  // 104 and 105 have no entry
  EXPECT_EQ(texts.GetCount(), 1u);
  CStr sTwo;
  EXPECT_TRUE(texts.Lookup("Str_Two", sTwo));
  // The map holds the texts as stored: placeholders are neither filled nor removed, unlike in a
  // lookup through CLocalizedStringA.
  EXPECT_EQ(S(sTwo), "%2 before %1");
  EXPECT_EQ(asserts.Exprs(), (std::vector<std::string>{"FALSE", "FALSE"}));
  // Level 0 for both: a gap in the range is reported but does not stop the walk.
  EXPECT_EQ(asserts.Levels(), (std::vector<int>{0, 0}));
}

TEST_F(Localize, MissingIdsAndNamesAreAssertionsAndGiveEmptyTexts) {
  // A missing id and a missing name both give an empty text but are reported differently: the id
  // at level 1 with the id itself as error code, the name at level 0 with a bare "FALSE".
  CAssertCapture asserts;
  EXPECT_EQ(S(CLocalizedStringA(104)), "");
  EXPECT_EQ(S(CLocalizedString::LookupStringA(CStr("No_Such_Name"))), "");
  // An ASSERT, since the checks below index the first two reports and would read past the end if
  // there were fewer.
  ASSERT_EQ(asserts.Reports().size(), 2u);
  EXPECT_EQ(asserts.Reports()[0].sExpr, "CLocalizedString::LookupString: string not loaded");
  EXPECT_EQ(asserts.Reports()[0].nLevel, 1);
  EXPECT_EQ(asserts.Reports()[0].nErrCode, 104);
  EXPECT_EQ(asserts.Reports()[1].sExpr, "FALSE");
  EXPECT_EQ(asserts.Reports()[1].nLevel, 0);
}

TEST_F(Localize, TextIdTranslator) {
  CAssertCapture asserts;
  // Starts as "old" to show that a failed translation empties the text instead of leaving it.
  TAV::CStringT<char16_t> sText(u"old");
  EXPECT_TRUE(QzTranslateIDToString(200, sText));
  EXPECT_EQ(S(GfUnicodeToUtf8(sText)), "far");
  EXPECT_FALSE(QzTranslateIDToString(104, sText));  // not in the table
  EXPECT_TRUE(sText.IsEmpty());
  // A missing id is an ordinary answer here, not an assertion as it is in a lookup.
  EXPECT_TRUE(asserts.Reports().empty());
}

TEST_F(Localize, SeveralTablesShareNamesAndNegativeServiceEntriesEndAWalk) {
  // Mt_Shared gets 300 and Mt_One 301. The closing null makes the count 7, so it has no partner
  // and is not read as an entry.
  static const char* const kFirst[] = {"", "300", "Mt_Shared", "first", "Mt_One", "one", nullptr};
  // Mt_Two is 400, Mt_Shared stands at 401 and Mt_Three at 402. The service pair with -1 ends the
  // walk, so Mt_Never is not loaded.
  static const char* const kSecond[] = {"",         "400",   "Mt_Two", "two", "Mt_Shared", "second",
                                        "Mt_Three", "three", "",       "-1",  "Mt_Never",  "x"};
  TAV::CTavArray<CLocalizedString::StrStaticTable> tables;
  tables.Add({kFirst, 7});
  tables.Add({kSecond, 12});
  CAssertCapture asserts;
  // Tables are filled in the order they were added, and this order decides the result: a shared
  // name keeps the id of the earlier table and takes the text of the later one.
  CLocalizedString::InitLocalizationFromMultipleTables(tables);
  EXPECT_EQ(asserts.Exprs(), (std::vector<std::string>{"nNewStringID >= 0"}));
  EXPECT_EQ(S(CLocalizedStringA(300)), "second") << "the later English wins, the first id stays";
  EXPECT_EQ(S(CLocalizedStringA(301)), "one");
  EXPECT_EQ(S(CLocalizedStringA(400)), "two");
  EXPECT_FALSE(CLocalizedString::IsLoadedString(401)) << "the shared name's own position";
  EXPECT_EQ(S(CLocalizedStringA(402)), "three") << "the running id still advanced";
  CStr sText;
  EXPECT_FALSE(CLocalizedString::StringIdToLocalized("Mt_Never", sText));

  static const char* const kNegative[] = {"", "-5", "Ng_Lost", "lost"};
  // Drops the report of the first fill so that the next check sees only what the single-table fill
  // raises.
  asserts.Clear();
  // The negative start is the first pair here, so nothing at all is loaded. The single-table fill
  // has its own assertion text.
  CLocalizedString::InitLocalization(kNegative, 4);
  EXPECT_EQ(asserts.Exprs(), (std::vector<std::string>{"nIDS>=0"}));
  EXPECT_FALSE(CLocalizedString::StringIdToLocalized("Ng_Lost", sText));
}

TEST_F(Localize, CompiledTablesFilledTogether) {
  TAV::CTavArray<CLocalizedString::StrStaticTable> tables;
  // Goes in first so that names found in both tables keep its ids from 8300 on. With the order
  // turned round they would keep the low ids of the other table, and the checks on 8300 and on ids
  // 0 and 1 would fail.
  tables.Add({g_FSGUI_IDs_Strings, g_FSGUI_IDs_count});
  tables.Add({g_Zemo_IDs_Strings, g_Zemo_IDs_count});
  CLocalizedString::InitLocalizationFromMultipleTables(tables);
  struct Case {
    unsigned nId;
    const char* pszText;
  } cases[] = {
      {8300, ""},
      {8301, "English"},
      {8302, "Cut"},
      {8303, "Copy"},
      {2, "Yes"},
      {3, "No"},
      {6, "ZEMO Error"},
      {264, "Some options require an app restart to take effect. Exit ZEMO now?"},
      {360, "ZEMO will be installed to the Application folder"},
  };
  for (const Case& c : cases) EXPECT_EQ(S(CLocalizedStringA(c.nId)), c.pszText) << c.nId;
  EXPECT_FALSE(CLocalizedString::IsLoadedString(0)) << "shared names keep the first table's ids";
  EXPECT_FALSE(CLocalizedString::IsLoadedString(1));

  // The enumerator gives the ids a fill gives; only the shared names moved.
  int nEntries = 0;
  for (TavDefaultStringsEnumerator e(g_Zemo_IDs_Strings, g_Zemo_IDs_count); e.IsValid(); e.Next()) {
    const TavDefaultStringsEnumerator::StrData d = e.Cur();
    ++nEntries;
    // The shared names were given the first table's ids in the fill, while the enumerator sees
    // only this table and counts their place in it, so the two ids differ.
    if (d.sIdName.Left(4) == "GFS_") continue;
    // Reads the same entry by the enumerator's id and by its name; equal texts show that both ways
    // of counting ids agree.
    EXPECT_EQ(S(CLocalizedStringA(d.nId)), S(CLocalizedString::LookupStringA(d.sIdName)))
        << S(d.sIdName);
  }
  // One pointer is taken off the count, the rest is halved into pairs, and seven service pairs are
  // subtracted. A service pair added to or removed from the table changes the 7.
  EXPECT_EQ(nEntries, (g_Zemo_IDs_count - 1) / 2 - 7) << "every pair but the service entries";
}

TEST(LocalizeEnumerator, WalksRealEntriesWithTheirIds) {
  // A null name starts a new run of ids just as an empty one does: B is 20 and C is 21. The run
  // from 30 gives nothing, as "D" has no text.
  static const char* const kTable[] = {"",  "10", "A", "a", nullptr, "20", "B",
                                       "b", "C",  "c", "",  "30",    "D"};  // odd: "D" unread
  TavDefaultStringsEnumerator e(kTable, 13);
  std::vector<std::pair<int, std::string>> got;
  // The loop reads the current entry before moving on, because a new enumerator already stands on
  // the first real entry.
  for (; e.IsValid(); e.Next()) got.emplace_back(e.Cur().nId, S(e.Cur().sIdName));
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{10, "A"}, {20, "B"}, {21, "C"}}));
  // Moving on at the end stays at the end and returns false; Reset is the way back to the first
  // entry.
  EXPECT_FALSE(e.Next());
  e.Reset();
  ASSERT_TRUE(e.IsValid());
  EXPECT_EQ(e.Cur().nId, 10);

  static const char* const kNegative[] = {"", "-3", "A", "a"};
  CAssertCapture asserts;
  // The constructor already walks to the first entry, so the negative start is reported here and
  // leaves the enumerator invalid from the beginning.
  TavDefaultStringsEnumerator bad(kNegative, 4);
  EXPECT_FALSE(bad.IsValid());
  EXPECT_EQ(asserts.Exprs(), (std::vector<std::string>{"m_table_index>=0"}));
}

TEST_F(Localize, LanguageFileReplacesTextsByName) {
  const std::string sPath = m_dir.File("de-deutsch.gfs");
  // The temporary stream is closed at the end of this statement, so the whole file is written
  // before it is loaded. The lines cover a byte order mark, both comment signs, CRLF, a tab as
  // separator, trailing blanks, a name that is not in the table and one starting with INSTALLER_;
  // none of these makes the load fail.
  std::ofstream(sPath) << "\xEF\xBB\xBF* a comment\r\n"
                          "# another\n"
                          "\n"
                          "Tst_Yes \"&Ja\"   \n"
                          "Str_Close\t\"Schlie\xC3\x9F"
                          "e in %1 Sekunden\"\n"
                          "Str_Two \"say \\\"%1\\\"\\tthen %2\"\n"
                          "Str_Unknown \"x\"\n"
                          "Str_Far =\n"
                          "INSTALLER_X \"skipped\"\n"
                          "Str_Pct \"bad \xC3\"\n";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(CLocalizedString::LoadLocalizedStrings(CStr(sPath.c_str()), false, err, sErr))
      << S(sErr);
  EXPECT_EQ(S(CLocalizedStringA(100)), "Ja");
  EXPECT_EQ(S(CLocalizedStringA(101, "3")),
            "Schlie\xC3\x9F"
            "e in 3 Sekunden");
  // The escaped quotes and \t in the file become a real quote and a tab, and the translation may
  // use the arguments in another order than the English text.
  EXPECT_EQ(S(CLocalizedStringA(103, "a", "b")), "say \"a\"\tthen b");
  EXPECT_EQ(S(CLocalizedStringA(200)), "far") << "an entry without a text keeps the English";
  // A text that is not valid UTF-8 costs only its own entry: the load succeeds and this id keeps
  // its English text.
  EXPECT_EQ(S(CLocalizedStringA(102, "X")), "X and X at 50%") << "invalid UTF-8 is not taken";

  // English again: no file is read.
  ASSERT_TRUE(
      CLocalizedString::LoadLocalizedStrings(CStr("/nowhere/en-english.gfs"), false, err, sErr));
  // The path does not exist, so success shows that the English name alone brings the compiled-in
  // texts back, replacing the "Ja" loaded above.
  EXPECT_EQ(S(CLocalizedStringA(100)), "Yes");

  struct Bad {
    const char* pszLabel;
    const char* pszContent;
    // Lines are counted from 1 but columns from 0: in the first row the name takes columns 0 to 6,
    // the blank 7, the quote 8 and "a" 9, so the bad byte is at 10.
    const char* pszErr;
  } bads[] = {
      {"control byte", "Tst_Yes \"a\x01\"\n", "(1): error: invalid char code 01 at column 10\n"},
      {"no quotes", "Tst_Yes Ja\n", "(1): error: wrong format - string identifier expected\n"},
  };
  for (const Bad& b : bads) {
    // Opening the stream truncates the file, so it holds just this row's line.
    std::ofstream(sPath) << b.pszContent;
    EXPECT_FALSE(
        CLocalizedString::AddLocalizedStringsFromFile(CStr(sPath.c_str()), false, err, sErr))
        << b.pszLabel;
    EXPECT_EQ(S(sErr), "Can not parse localization file '" + sPath + "': " + sPath + b.pszErr)
        << b.pszLabel;
    EXPECT_EQ(err, TavTErr_Failure) << b.pszLabel;
  }
  EXPECT_FALSE(
      CLocalizedString::AddLocalizedStringsFromFile(CStr("/nowhere/x.gfs"), false, err, sErr));
  // A file that cannot be opened has its own error code, apart from the general failure of a file
  // that cannot be parsed.
  EXPECT_EQ(err, TavTerr_NotFound);
  EXPECT_EQ(S(sErr).rfind("Can not open file '/nowhere/x.gfs': ", 0), 0u) << S(sErr);
}

// Trailing white space was tested for control bytes before it was
// trimmed, so a line ending in a form feed or a vertical tab failed. It is
// trimmed first; a control byte before it, or inside the text, still fails.
TEST_F(Localize, TrailingWhiteSpaceIsTrimmedBeforeBytesAreTested) {
  // Only the white space after the last other byte is trimmed. In the row with \x01 before the
  // blanks, the closing quote is at column 11, the trim stops at the control byte and it is
  // reported at 12. A form feed does not count as a separator either: between name and text it
  // fails at column 7.
  struct {
    const char* pszLabel;
    const char* pszLine;
    const char* pszErr;  // null: the line gives the text "Ja"
  } cases[] = {
      {"spaces", "Tst_Yes \"Ja\"   ", nullptr},
      {"tabs", "Tst_Yes \"Ja\"\t\t", nullptr},
      {"carriage returns", "Tst_Yes \"Ja\"\r\r", nullptr},
      {"form feed", "Tst_Yes \"Ja\"\f", nullptr},
      {"vertical tab", "Tst_Yes \"Ja\"\v", nullptr},
      {"mixed", "Tst_Yes \"Ja\" \t\v\f \r", nullptr},
      {"control byte before the blanks", "Tst_Yes \"Ja\"\x01  ",
       "invalid char code 01 at column 12"},
      {"vertical tab inside the text", "Tst_Yes \"J\va\"  ", "invalid char code 0B at column 10"},
      {"form feed between name and text", "Tst_Yes\f\"Ja\"", "invalid char code 0C at column 7"},
  };
  const std::string sPath = m_dir.File("de-deutsch.gfs");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Brings "Yes" back before each row; otherwise the "Ja" of the row before would hide a line
    // that was not taken.
    CLocalizedString::SetDefaultLanguage();
    // The comment line in front makes the tested line the second one, so the "(2)" in the message
    // shows that comment lines are counted.
    std::ofstream(sPath) << "# first\n" << c.pszLine << "\n";
    TavTermErr err;
    CStr sErr;
    const bool bOk =
        CLocalizedString::AddLocalizedStringsFromFile(CStr(sPath.c_str()), false, err, sErr);
    if (c.pszErr == nullptr) {
      EXPECT_TRUE(bOk) << S(sErr);
      EXPECT_EQ(S(CLocalizedStringA(100)), "Ja");
    } else {
      EXPECT_FALSE(bOk);
      // Compares the whole message, with the path both in the heading and before the line number,
      // and the line break at its end.
      EXPECT_EQ(S(sErr), "Can not parse localization file '" + sPath + "': " + sPath +
                             "(2): error: " + c.pszErr + "\n");
    }
  }
}

}  // namespace
}  // namespace zemo::test
