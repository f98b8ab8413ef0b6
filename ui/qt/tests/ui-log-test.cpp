// ui-log-test.cpp: the UI log's line format, continued lines, the cut of
// long messages, the restart past 102,400 bytes, and language matching.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testsupport/temp-dir.h"
#include "ui/qt/tav-ui-languages.h"
#include "ui/qt/tav-ui-log.h"

namespace {

using zemo::test::CTempDir;

// The log is created once per process; every check below empties the file
// first and then reads what the calls wrote.
TEST(UILogTest, FormatContinuationCutAndRestart) {
  CTempDir dir;
  CTempDir other;
  ASSERT_TRUE(TavCreateUILog(dir.File("ui.log").c_str()));
  ASSERT_TRUE(TavCreateUILog(other.File("ui.log").c_str()));  // keeps the first path
  EXPECT_EQ(other.Read("ui.log"), "");
  const std::string sStart = dir.Read("ui.log");
  const std::regex line(R"(\d{8}-\d{6}:  zemo_ui_qt_tests: ---- Start logging with bundle 'zemo_ui_qt_tests'\n)");
  EXPECT_TRUE(std::regex_match(sStart, line)) << sStart;

  // "a" then "b\n" make one line; the next message gets a prefix.
  dir.Write("ui.log", "");
  TavUILog("a");
  TavUILog("b%d\n", 7);
  TavUILog("next\n");
  const std::regex two(R"(\d{8}-\d{6}:  zemo_ui_qt_tests: ab7\n\d{8}-\d{6}:  zemo_ui_qt_tests: next\n)");
  EXPECT_TRUE(std::regex_match(dir.Read("ui.log"), two)) << dir.Read("ui.log");

  // A message longer than the buffer is cut at 31,999 bytes with a
  // newline, and "|" begins the file's next line.
  dir.Write("ui.log", "");
  const std::string sLong(40000, 'x');
  TavUILog("%s", sLong.c_str());
  TavUILog("after\n");
  const std::string sCut = dir.Read("ui.log");
  ASSERT_GT(sCut.size(), 32001u);
  EXPECT_EQ(sCut[31999], '\n');
  EXPECT_EQ(sCut[32000], '|');
  EXPECT_TRUE(std::regex_match(sCut.substr(32001),
                               std::regex(R"(\d{8}-\d{6}:  zemo_ui_qt_tests: after\n)")))
      << sCut.substr(32001);

  // A refused format is written raw after the mark.
  dir.Write("ui.log", "");
  const char* pszBad = "%n";  // refused: it would write through an argument
  TavUILog(pszBad, nullptr);
  EXPECT_NE(dir.Read("ui.log").find(": !!!badfmt:%n\n"), std::string::npos) << dir.Read("ui.log");

  // 102,000 bytes and a 500-byte line: the file holds only that line.
  dir.Write("ui.log", std::string(102000, 'y'));
  const std::string sLine = std::string(500, 'z') + "\n";
  ASSERT_TRUE(TavWriteUILog(sLine.c_str()));
  EXPECT_EQ(dir.Read("ui.log"), sLine);
  // Below the limit the text is appended.
  ASSERT_TRUE(TavWriteUILog("more\n"));
  EXPECT_EQ(dir.Read("ui.log"), sLine + "more\n");
}

TEST(UILogTest, Prefix) {
  char sz[8] = {};
  EXPECT_EQ(TavUILogOutputMessagePrefix(sz, 0), 0);
  EXPECT_EQ(TavUILogOutputMessagePrefix(sz, sizeof sz), 7);
  EXPECT_EQ(std::string(sz).size(), 7u);
}

TEST(LanguagesTest, Matching) {
  struct Case {
    const char* label;
    TavLanguageTable table;
    QStringList user;
    QString value;  // null: no match
    QString id;
  } cases[] = {
      {"empty table", {}, {"de-DE"}, QString(), "en"},
      {"second language by its language part", {{"de", "de-deutsch"}}, {"fr-FR", "de-CH"},
       "de-deutsch", "de-CH"},
      {"script kept, region dropped", {{"zh-Hans", "zh-chinese"}}, {"zh-Hans-CN"}, "zh-chinese",
       "zh-Hans-CN"},
      {"exact entry first", {{"de-AT", "at"}, {"de", "de"}}, {"de-AT"}, "at", "de-AT"},
      {"underscore and case", {{"pt-BR", "pt-br"}}, {"pt_br"}, "pt-br", "pt_br"},
      {"first language wins at any length", {{"de", "de"}, {"fr-FR", "fr"}},
       {"de-AT", "fr-FR"}, "de", "de-AT"},
      {"no user languages", {{"de", "de"}}, {}, QString(), "en"},
  };
  for (const Case& c : cases) {
    QString sId;
    const QString sValue = MacLanguagesSupport::dictionaryValueForSystemLanguage(c.table, &sId,
                                                                                  c.user);
    EXPECT_EQ(sValue, c.value) << c.label;
    EXPECT_EQ(sValue.isNull(), c.value.isNull()) << c.label;
    EXPECT_EQ(sId, c.id) << c.label;
  }
}

TEST(LanguagesTest, EmptyProgramTableGivesEnglish) {
  MacLanguagesSupport* p = MacLanguagesSupport::getInstance();
  EXPECT_TRUE(p->languageList().isEmpty());
  EXPECT_EQ(p->programLanguageForSystemLanguage(), "en-english");
  EXPECT_EQ(p->languageIdForSystemLanguage(), "en");
  EXPECT_EQ(p->gfsFileNameForSystemLanguage(), "en-english.gfs");
}

}  // namespace
