// The daemon's server-side texts, in the test process: the language folder
// of the resources folder, the reload the status pages ask for after a
// language file changed, the folder that ships with the program, and a
// missing resources folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/zm-sys-text.h"
#include "portable/streams/tav-server-localize.h"
#include "programs/zemo-server/zm-server-loop.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

TEST(ServerLocalization, LanguageFolderAndItsReload) {
  CTempDir dir;
  mkdir(dir.File("lang").c_str(), 0700);
  dir.Write("lang/default.gfs", "Zl_Title \"Shared folders\"\nZl_Bye \"Bye\"\n");
  dir.Write("lang/fr-french.gfs", "Zl_Title \"Dossiers partag\xC3\xA9s\"\n");
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmStartServerLocalization(dir.Path().c_str(), err, sErr)) << S(sErr);
  EXPECT_EQ(S(g_sLocalizeGfsFolderPath), dir.File("lang"));
  CStr sName;
  EXPECT_TRUE(g_lang_map.Lookup("fr", sName));
  EXPECT_EQ(S(TavLocalStr("fr", "Zl_Title")), "Dossiers partag\xC3\xA9s");
  EXPECT_EQ(S(TavLocalStr("fr", "Zl_Bye")), "Bye");

  // The reload request reads the remembered folder into the same map.
  dir.Write("lang/fr-french.gfs", "Zl_Bye \"Au revoir\"\n");
  dir.Write("lang/de-german.gfs", "Zl_Bye \"Tsch\xC3\xBCss\"\n");
  ASSERT_TRUE(TavServer_StartLocalization(g_sLocalizeGfsFolderPath, g_lang_map, err, sErr))
      << S(sErr);
  EXPECT_EQ(S(TavLocalStr("fr", "Zl_Bye")), "Au revoir");
  EXPECT_EQ(S(TavLocalStr("de", "Zl_Bye")), "Tsch\xC3\xBCss");
  EXPECT_TRUE(g_lang_map.Lookup("de", sName));

  // A broken language file fails the reload with its reason.
  dir.Write("lang/de-german.gfs", "Zl_Nope \"x\"\n");
  EXPECT_FALSE(TavServer_StartLocalization(g_sLocalizeGfsFolderPath, g_lang_map, err, sErr));
  EXPECT_EQ(S(sErr), "QzReadLangFiles: Cannot Read GFS file: " + dir.File("lang/de-german.gfs") +
                         ": Not Found: Zl_Nope: Line 1");
}

TEST(ServerLocalization, TheShippedFolderLoads) {
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmStartServerLocalization(ZmResourceFolder(), err, sErr)) << S(sErr);
  EXPECT_EQ(S(TavLocalStr("", "GFS_LANGUAGE")), "English");
  EXPECT_FALSE(ZmStartServerLocalization(CStr(), err, sErr));
  EXPECT_EQ(S(sErr), "no resources folder for the language files");
}

}  // namespace
}  // namespace zemo::test
