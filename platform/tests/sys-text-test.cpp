// The platform's texts: the resources folder of an installed and a build
// tree, a language loaded from it, and system errors by their names.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/zm-sys-text.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

TEST(SysText, ResourceFolderOfInstalledAndBuildTrees) {
  CTempDir dir;
  mkdir(dir.File("bin").c_str(), 0755);
  mkdir(dir.File("share").c_str(), 0755);
  EXPECT_NE(S(ZmResourceFolderOf(CStr(dir.File("bin").c_str()))), dir.File("share/zemo"))
      << "no share/zemo yet";
  mkdir(dir.File("share/zemo").c_str(), 0755);
  EXPECT_EQ(S(ZmResourceFolderOf(CStr(dir.File("bin/").c_str()))), dir.File("share/zemo"));
  // A program elsewhere (the build tree) has the source tree's folder.
  std::string sSource = S(ZmResourceFolderOf(CStr(dir.Path().c_str())));
  EXPECT_EQ(sSource.substr(sSource.size() - 10), "/resources") << sSource;
  EXPECT_EQ(S(ZmResourceFolder()), sSource);
}

TEST(SysText, LanguageFromTheResourcesFolder) {
  static const char* const kTexts[] = {"", "7000", "Str_Copies", "%1 copies", "Str_Of", "%1 of %2"};
  CLocalizedString::InitLocalization(kTexts, 6);
  CTempDir dir;
  mkdir(dir.File("lang").c_str(), 0755);
  std::ofstream(dir.File("lang/fr-francais.gfs")) << "Str_Copies \"%1 exemplaires\"\n";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmLoadLanguage(CStr(dir.Path().c_str()), "fr-francais", err, sErr)) << S(sErr);
  EXPECT_EQ(S(GetLocalizedString(7000, 3)), "3 exemplaires");
  EXPECT_EQ(S(GetLocalizedString(7001, CStr("a"), CStr("b"))), "a of b");
  EXPECT_EQ(S(GetLocalizedString(7001, u"x", u"y")), "x of y");
  EXPECT_FALSE(ZmLoadLanguage(CStr(dir.Path().c_str()), "../etc/passwd", err, sErr));
  ASSERT_TRUE(ZmLoadLanguage(CStr(), "default", err, sErr));
  EXPECT_EQ(S(GetLocalizedString(7000, 3)), "3 copies");
}

TEST(SysText, SystemErrorsByName) {
  struct Case {
    int nErrno;
    const char* pszText;
    TavErrType eKind;
  } cases[] = {
      {ENOENT, "No such file or directory (ENOENT)", TavTerr_NotFound},
      {EACCES, "Permission denied (EACCES)", TavTErr_AccessDenied},
      {EEXIST, "File exists (EEXIST)", TavTErr_AlreadyExists},
      {EIO, "Input/output error (EIO)", TavTErr_Failure},
      {0, "Success (0)", TavTErr_Failure},
  };
  for (const Case& c : cases) {
    TavTermErr err;
    CStr sErr;
    ZmSysErrorToTavError(c.nErrno, err, sErr);
    EXPECT_EQ(S(sErr), c.pszText);
    EXPECT_EQ(err, c.eKind) << c.pszText;
  }
  EXPECT_EQ(S(ZmErrnoName(98765)), "errno 98765");
  EXPECT_FALSE(S(ZmSysErrorDescriptionA(98765)).empty());
}

}  // namespace
}  // namespace zemo::test
