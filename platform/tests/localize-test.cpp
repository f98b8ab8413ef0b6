// localize-test.cpp: the client's interface language: the stored choice in
// "lang.opt", the choice from the locale, the list of language files, the
// hidden older names, the start-up over a real folder of language files and
// the web site's sections.
#include "platform/zm-localize.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "portable/streams/tav-localize.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

std::string g_sProfile;  // the fixture's profile folder

bool TestProfile(CStr& sFolder, TavTermErr&, CStr&) {
  sFolder = g_sProfile.c_str();
  return true;
}

int g_nUiHooks = 0;
void CountUiHooks() { g_nUiHooks++; }

class GuiLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    m_sProfile = m_dir.Path() + "/profile";
    m_sGfs = m_dir.Path() + "/gfs";
    mkdir(m_sProfile.c_str(), 0700);
    mkdir(m_sGfs.c_str(), 0700);
    g_sProfile = m_sProfile;
    QzSetProfileFolderFunc(&TestProfile);
    QzSetInstallUiTextHooksFunc(&CountUiHooks);
    g_nUiHooks = 0;
    for (const char* psz : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(psz);
  }
  void TearDown() override {
    QzSetProfileFolderFunc(nullptr);
    QzSetInstallUiTextHooksFunc(nullptr);
    g_sLanguage.Empty();
    g_sLang.Empty();
  }
  void Write(const std::string& sPath, const std::string& sText) { std::ofstream(sPath) << sText; }
  std::string Read(const std::string& sPath) {
    std::ifstream f(sPath);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::string LangOpt() { return Read(m_sProfile + "/lang.opt"); }
  void French(const std::string& sName) {
    Write(m_sGfs + "/" + sName,
          "GFS_LANGUAGE_ENGLISH \"French\"\nGFS_LANGUAGE \"Fran\xC3\xA7"
          "ais\"\n"
          "Str_Yes \"Oui\"\n");
  }
  std::vector<std::string> Files() {
    std::vector<std::string> v;
    for (int i = 0; i < g_aLanguages.GetSize(); i++) v.push_back(S(g_aLanguages[i].sFileName));
    return v;
  }

  zemo::test::CTempDir m_dir;
  std::string m_sProfile, m_sGfs;
};

TEST_F(GuiLanguage, AFirstStartWithoutFilesChoosesEnglishAndStoresIt) {
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzInitLocalization("", m_sGfs.c_str(), false, false, err, sErr)) << S(sErr);
  EXPECT_EQ(LangOpt(), "en-English.gfs");
  EXPECT_EQ(S(g_sCurrLang), "en-English.gfs");
  EXPECT_EQ(S(g_sLanguage), "en-English.gfs");
  EXPECT_EQ(S(g_sLang), "en");
  EXPECT_EQ(Files(), std::vector<std::string>{"en-English.gfs"});
  EXPECT_EQ(g_nCurrLangIndex, 0);
  EXPECT_EQ(S(CLocalizedString::LookupStringA("Str_Yes")), "Yes");
  EXPECT_EQ(S(g_sGfsDirPath), m_sGfs);
  EXPECT_EQ(g_nUiHooks, 1);
}

// The locale's language, when a file of it is offered, is chosen, stored
// and loaded; a locale without a file falls back to English.
TEST_F(GuiLanguage, TheLocaleChoosesAnOfferedLanguage) {
  French("fr-french.gfs");
  Write(m_sGfs + "/default.gfs", "GFS_LANGUAGE \"English\"\n");  // never a "de" language
  struct {
    const char* var;
    const char* value;
    const char* chosen;
    const char* yes;
  } rows[] = {
      {"LANG", "fr_FR.UTF-8", "fr-french.gfs", "Oui"},
      {"LC_MESSAGES", "fr_CA.UTF-8", "fr-french.gfs", "Oui"},
      {"LANG", "de_DE.UTF-8", "en-english.gfs", "Yes"},
      {"LANG", "C", "en-English.gfs", "Yes"},
  };
  for (const auto& r : rows) {
    unlink((m_sProfile + "/lang.opt").c_str());
    for (const char* psz : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(psz);
    setenv(r.var, r.value, 1);
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(QzInitLocalization("", m_sGfs.c_str(), false, false, err, sErr)) << r.value;
    EXPECT_EQ(LangOpt(), r.chosen) << r.value;
    EXPECT_EQ(S(g_sCurrLang), r.chosen) << r.value;
    EXPECT_EQ(S(CLocalizedString::LookupStringA("Str_Yes")), r.yes) << r.value;
  }
}

TEST_F(GuiLanguage, AStoredHiddenNameIsMovedToItsVisibleForm) {
  French("fr-french.gfs");
  Write(m_sProfile + "/lang.opt", "fr-zmfrench.gfs");
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzInitLocalization("", m_sGfs.c_str(), false, false, err, sErr)) << S(sErr);
  EXPECT_EQ(LangOpt(), "fr-french.gfs");
  EXPECT_EQ(S(g_sCurrLang), "fr-french.gfs");
  EXPECT_EQ(S(CLocalizedString::LookupStringA("Str_Yes")), "Oui");
  EXPECT_EQ(Files()[g_nCurrLangIndex], "fr-french.gfs");
}

// A stored language whose file is gone, or a name that is a path, fails
// start-up; the table keeps English and the interface hooks stay out.
TEST_F(GuiLanguage, AStoredLanguageThatCannotBeLoadedFailsStartUp) {
  struct {
    const char* stored;
    const char* err;
  } rows[] = {
      {"it-italiano.gfs", "Can not open file"},
      {"../../etc/passwd", "not a language name: "},
  };
  for (const auto& r : rows) {
    Write(m_sProfile + "/lang.opt", r.stored);
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(QzInitLocalization("", m_sGfs.c_str(), false, false, err, sErr)) << r.stored;
    EXPECT_EQ(S(sErr).find(r.err), 0u) << S(sErr);
    EXPECT_EQ(S(CLocalizedString::LookupStringA("Str_Yes")), "Yes");
    EXPECT_EQ(LangOpt(), r.stored);
  }
  EXPECT_EQ(g_nUiHooks, 0);
}

// A development layout: "<folder>/../localization/gfs" is read in place of
// the folder, which stays the one the options dialog lists.
TEST_F(GuiLanguage, ANeighbouringLocalizationFolderIsRead) {
  const std::string sLang = m_dir.Path() + "/res/lang", sDev = m_dir.Path() + "/res/localization";
  for (const std::string& s : {m_dir.Path() + "/res", sLang, sDev, sDev + "/gfs"})
    ASSERT_EQ(mkdir(s.c_str(), 0700), 0) << s;
  m_sGfs = sDev + "/gfs";
  French("fr-french.gfs");
  Write(m_sProfile + "/lang.opt", "fr-french.gfs");
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzInitLocalization("", sLang.c_str(), false, false, err, sErr)) << S(sErr);
  EXPECT_EQ(S(CLocalizedString::LookupStringA("Str_Yes")), "Oui");
  EXPECT_EQ(S(g_sGfsDirPath), sLang);
  EXPECT_EQ(Files(), (std::vector<std::string>{"en-English.gfs", "fr-french.gfs"}));
}

TEST_F(GuiLanguage, TheListIsEnglishFirstThenByNameIgnoringCase) {
  French("fr-french.gfs");
  Write(m_sGfs + "/de-deutsch.gfs", "GFS_LANGUAGE_ENGLISH \"German\"\nGFS_LANGUAGE \"Deutsch\"\n");
  Write(m_sGfs + "/da-Dansk.gfs", "Str_Yes \"Ja\"\n");  // no language names
  Write(m_sGfs + "/EN-ENGLISH.gfs", "GFS_LANGUAGE \"English\"\n");
  Write(m_sGfs + "/default.gfs", "GFS_LANGUAGE \"English\"\n");  // the server's English
  Write(m_sGfs + "/notes.txt", "");
  TavLangDescrArray langs;
  int nIndex = -1;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(QzInitLanguageList(m_sGfs.c_str(), "fr-french.gfs", false, langs, nIndex, err, sErr));
  std::vector<std::string> got;
  for (int i = 0; i < langs.GetSize(); i++) {
    got.push_back(S(langs[i].sFileName) + "|" + S(langs[i].sDisplayName));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"en-English.gfs|English", "da-Dansk.gfs|Dansk",
                                           "de-deutsch.gfs|Deutsch", "fr-french.gfs|French"}));
  EXPECT_EQ(nIndex, 3);
  EXPECT_EQ(S(g_sLanguageDir), m_sGfs);

  // With the files' own names: the file without them is left out; the
  // current index needs the exact case.
  ASSERT_TRUE(QzInitLanguageList(m_sGfs.c_str(), "FR-french.gfs", true, langs, nIndex, err, sErr));
  got.clear();
  for (int i = 0; i < langs.GetSize(); i++) {
    got.push_back(S(langs[i].sFileName) + "|" + S(langs[i].sDisplayName));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"en-English.gfs|English",
                                           "fr-french.gfs|French - Fran\xC3\xA7"
                                           "ais",
                                           "de-deutsch.gfs|German - Deutsch"}));
  EXPECT_EQ(nIndex, 0);

  EXPECT_FALSE(QzInitLanguageList((m_sGfs + "/none").c_str(), "", false, langs, nIndex, err, sErr));
  EXPECT_EQ(langs.GetSize(), 0);
}

TEST_F(GuiLanguage, NoProfileFolderLeavesTheChoiceAlone) {
  QzSetProfileFolderFunc(nullptr);
  CStr sLanguage = "fr-french.gfs";
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(QzGetGuiLanguage(sLanguage, err, sErr));
  EXPECT_EQ(S(sLanguage), "fr-french.gfs");
  EXPECT_FALSE(QzSetGuiLanguage("de-deutsch.gfs", err, sErr));
  EXPECT_EQ(S(sErr), "no profile folder");
  EXPECT_EQ(S(g_sLanguage), "de-deutsch.gfs");

  QzSetProfileFolderFunc(&TestProfile);
  ASSERT_TRUE(QzSetGuiLanguage("de-deutsch.gfs", err, sErr)) << S(sErr);
  EXPECT_EQ(LangOpt(), "de-deutsch.gfs");
  sLanguage.Empty();
  ASSERT_TRUE(QzGetGuiLanguage(sLanguage, err, sErr));
  EXPECT_EQ(S(sLanguage), "de-deutsch.gfs");
  EXPECT_EQ(S(g_sLang), "de");

  zemo::test::CAssertCapture capture;
  QzSetGuiLanguage("", err, sErr);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"!sLanguage.IsEmpty()"});
}

TEST(GuiLanguageNames, HiddenNamesAndDisplayNames) {
  struct {
    const char* name;
    bool hidden;
    const char* visible;
  } rows[] = {
      {"fr-zmfrench.gfs", true, "fr-french.gfs"},
      {"fr-zmx.g", true, "fr-x.g"},
      {"fr-zmxy", true, "fr-xy"},
      {"fr-zmx", false, "fr-zmx"},
      {"fr-Zmfrench.gfs", false, "fr-Zmfrench.gfs"},
      {"frzzmfrench", false, "frzzmfrench"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(IsGfsInvisibleToUser(r.name), r.hidden) << r.name;
    EXPECT_EQ(S(MakeVisibleGfsName(r.name)), r.visible) << r.name;
  }
  struct {
    const char* base;
    const char* display;
  } names[] = {{"fr-french", "French"}, {"fr-", "Fr-"}, {"xx", "Xx"}, {"", ""}, {"de-x", "X"}};
  for (const auto& n : names) EXPECT_EQ(S(GfGetLanguageName(n.base)), n.display) << n.base;
  EXPECT_LT(LangCompare({"", "alpha"}, {"", "Beta"}), 0);
  EXPECT_EQ(LangCompare({"", "ALPHA"}, {"", "alpha"}), 0);
}

TEST(GuiLanguageNames, TheSiteSectionOfTheChosenLanguage) {
  struct {
    const char* language;
    const char* url;
  } rows[] = {
      {"fr-french.gfs", "https://www.zemo.net/fr/help.html"},
      {"de-deutsch.gfs", "https://www.zemo.net/help.html"},
      {"en-English.gfs", "https://www.zemo.net/help.html"},
      {"", "https://www.zemo.net/help.html"},
  };
  for (const auto& r : rows) {
    g_sLanguage = r.language;
    EXPECT_EQ(S(GetLocalizedSiteUrl("help.html")), r.url) << r.language;
  }
  g_sLanguage.Empty();
  zemo::test::CAssertCapture capture;
  GetLocalizedSiteUrl("/help.html");
  EXPECT_EQ(capture.Levels(), std::vector<int>{1});
}

}  // namespace
