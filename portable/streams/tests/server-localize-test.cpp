// The server's per-language texts: which files of a folder are read and
// how, the lookups with their fallbacks, a reload after a file changed,
// and the failures that end a start.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "portable/streams/tav-server-localize.h"
#include "portable/streams/tests/localize-test-util.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

// Start fills the global g_lang_map, and Str then asks TavLocalStr, which takes no map and so
// reads texts kept outside the fixture. The ids of each test carry a prefix of their own (Web_,
// Rl_, Fl_), so no text of one test can answer a lookup of another.
class ServerLocalize : public CLocalizeFixture {
 protected:
  bool Start() { return TavServer_StartLocalization(C(m_dir.Path()), g_lang_map, m_err, m_sErr); }
  std::string Str(const char* pszCode, const char* pszId) { return S(TavLocalStr(pszCode, pszId)); }

  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(ServerLocalize, FilesOfTheFolderAndLookups) {
  // The byte order mark and the comment line must not disturb the first id. Web_Blank is defined
  // with no text, so its lookup gives "" and not the message for an unknown id.
  Gfs("default.gfs",
      "\xEF\xBB\xBF# English\nWeb_Title \"Files &of %1\"\nWeb_Bye \"Bye\"\n"
      "Web_Other \"Other\"\nWeb_Blank =\n");
  // The id web_title matches the English Web_Title in spite of its case and is stored under the
  // English spelling, so only that spelling finds the French text.
  Gfs("fr-french.gfs", "web_title \"Fichiers de %1\"\nWeb_Other = \"autre\"\n");
  Gfs("de-German.GFS", "Web_Bye \"Tsch\xC3\xBCss\"\n");
  // English comes from default.gfs alone, so a file for "en" is passed over like the ones below
  // it.
  Gfs("en-english.gfs", "never read\n");
  Gfs("DEFAULT.gfs", "never read\n");
  Gfs("xx.gfs", "never read\n");
  Gfs("readme.txt", "never read\n");
  // The name fits the pattern of a language file, but it is a folder, so "it" has to stay an
  // unloaded language.
  mkdir(m_dir.File("it-folder.gfs").c_str(), 0700);
  ASSERT_TRUE(Start()) << S(m_sErr);

  CStr sName;
  EXPECT_EQ(g_lang_map.GetCount(), 2u);
  EXPECT_TRUE(g_lang_map.Lookup("fr", sName));
  EXPECT_EQ(S(sName), "french");
  EXPECT_TRUE(g_lang_map.Lookup("de", sName));
  EXPECT_EQ(S(sName), "German");

  // An id that is found nowhere gives a text naming it, and the wording tells the path taken: "Bad
  // EN" for the empty code, "Bad Lang" for a loaded language, "Bad LL" for one without a table.
  struct {
    const char* pszLabel;
    const char* pszCode;
    const char* pszId;
    const char* pszWant;
  } cases[] = {
      {"translated, stored as English spells it", "fr", "Web_Title", "Fichiers de %1"},
      {"English marks removed", "", "Web_Title", "Files of %1"},
      {"only the English spelling finds it", "fr", "web_title", "Bad Lang=fr id=web_title"},
      {"English when the language lacks it", "fr", "Web_Bye", "Bye"},
      {"a language line without text keeps the English", "fr", "Web_Other", "Other"},
      {"an English line without text is empty", "", "Web_Blank", ""},
      {"other file", "de", "Web_Bye", "Tsch\xC3\xBCss"},
      {"never loaded language", "it", "Web_Bye", "Bye"},
      {"missing in English", "", "Web_None", "Bad EN id=Web_None"},
      {"missing in a loaded language", "de", "Web_None", "Bad Lang=de id=Web_None"},
      {"missing in an unloaded one", "it", "Web_None", "Bad LL=it ID=Web_None"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(c.pszCode, c.pszId), c.pszWant) << c.pszLabel;

  EXPECT_TRUE(Logged("QzReadLangFiles: sGfsDirPath=" + m_dir.Path() + "\n"));
  EXPECT_TRUE(Logged("QzReadLangFiles: sLang=fr sLanguage=french\n"));
  EXPECT_TRUE(Logged("Bad Lang Name: xx.gfs\n"));
  EXPECT_FALSE(Logged("DEFAULT")) << "never taken for a language";
  EXPECT_FALSE(Logged("it-folder"));
}

TEST_F(ServerLocalize, ReloadAfterALanguageFileChanged) {
  Gfs("default.gfs", "Rl_A \"A\"\nRl_B \"B\"\nRl_C \"C\"\n");
  Gfs("fr-french.gfs", "Rl_A \"fr A\"\nRl_B \"fr B\"\n");
  Gfs("nl-dutch.gfs", "Rl_A \"nl A\"\n");
  ASSERT_TRUE(Start()) << S(m_sErr);
  EXPECT_EQ(Str("fr", "Rl_A"), "fr A");

  // The French file loses a line and gains one; the Dutch one goes; the
  // English file gains an id.
  Gfs("default.gfs", "Rl_A \"A\"\nRl_B \"B\"\nRl_C \"C\"\nRl_D \"D\"\n");
  // Rl_D is accepted here only because default.gfs has just gained it: an id that English lacks
  // ends the start.
  Gfs("fr-french.gfs", "Rl_B \"fr B2\"\nRl_C \"fr C\"\nRl_D \"fr D\"\n");
  ASSERT_EQ(remove(m_dir.File("nl-dutch.gfs").c_str()), 0);
  ASSERT_TRUE(Start()) << S(m_sErr);
  EXPECT_EQ(Str("fr", "Rl_B"), "fr B2");
  EXPECT_EQ(Str("fr", "Rl_C"), "fr C");
  EXPECT_EQ(Str("fr", "Rl_D"), "fr D");
  EXPECT_EQ(Str("fr", "Rl_A"), "fr A") << "a line gone from a file keeps its old text";
  CStr sName;
  // Only the map tells whether a language is still offered, since TavLocalStr goes on answering
  // for "nl".
  EXPECT_FALSE(g_lang_map.Lookup("nl", sName)) << "the map is the folder's of now";
  EXPECT_EQ(Str("nl", "Rl_A"), "nl A") << "the tables themselves are merged";
}

TEST_F(ServerLocalize, FailuresEndTheStart) {
  struct {
    const char* pszLabel;
    const char* pszEnglish;  // null: no default.gfs
    const char* pszFrench;   // null: no fr-french.gfs
    const char* pszErr;      // the start of the message; "<f>" the folder
    bool bKind6;
  } cases[] = {
      {"no English file", nullptr, nullptr,
       "Read_EN_strings: Can not open file '<f>/default.gfs': ", false},
      {"English id twice, in other case", "Fl_X \"1\"\nfl_x \"2\"\n", nullptr,
       "Read_EN_strings: Already defined: fl_x = 2", true},
      {"an id English lacks", "Fl_X \"1\"\n", "# c\nFl_Y \"y\"\n",
       "QzReadLangFiles: Cannot Read GFS file: <f>/fr-french.gfs: Not Found: Fl_Y: Line 2", true},
      {"a line that does not parse", "Fl_X \"1\"\n", "Fl_X \"y\n",
       "QzReadLangFiles: Cannot Read GFS file: <f>/fr-french.gfs: Can not parse localization file "
       "'<f>/fr-french.gfs': <f>/fr-french.gfs(1): error: wrong format - bad string: \"y\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    // Each row has its own folder and map, but the stored texts are shared. Fl_X is loaded again
    // by later rows, which is no duplicate: only a repeat within one file is.
    CTempDir dir;
    if (c.pszEnglish) dir.Write("default.gfs", c.pszEnglish);
    if (c.pszFrench) dir.Write("fr-french.gfs", c.pszFrench);
    TavTermErr err;
    CStr sErr;
    TavLangMap map;
    EXPECT_FALSE(TavServer_StartLocalization(C(dir.Path()), map, err, sErr));
    std::string sWant = c.pszErr;
    // Every "<f>" is replaced in turn; the last row has three of them.
    for (size_t n; (n = sWant.find("<f>")) != std::string::npos;) sWant.replace(n, 3, dir.Path());
    // Only the start is compared, so the reason that follows the colon for the missing file is
    // left open.
    EXPECT_EQ(S(sErr).substr(0, sWant.size()), sWant) << S(sErr);
    if (c.bKind6) {
      EXPECT_EQ(err, TavTErr_Failure);
    }
  }

  // What was stored before the failure stays.
  Gfs("default.gfs", "Fl_Kept \"kept\"\nFl_Dup \"1\"\nFl_Dup \"2\"\n");
  EXPECT_FALSE(Start());
  EXPECT_EQ(Str("", "Fl_Kept"), "kept");

  // Called directly, because a start without default.gfs would fail before it came to the language
  // files.
  TavLangMap map;
  EXPECT_FALSE(QzReadLangFiles("/nowhere", map, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("cannot read folder /nowhere: ", 0), 0u) << S(m_sErr);
}

}  // namespace
}  // namespace zemo::test
