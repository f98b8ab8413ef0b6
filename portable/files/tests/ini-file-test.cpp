// Covers the ini file: parsing rules, case-blind names, the modified flag,
// the stored form and its replacement through a temporary file.
#include "portable/files/tav-ini-file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "portable/core/tav-string-util.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

CWStr W(const std::string& s) { return GfUtf8ToUnicode(CStr(s.c_str())); }
std::string U8(const CWStr& s) { return GfUnicodeToUtf8(s).GetRawString(); }

TEST(IniFile, ParsesAndStoresTheClassicForm) {
  zemo::test::CTempDir dir;
  dir.Write("a.ini",
            "  ; a comment\nname = Ann \n[Main]\nMode=2\n[main]\nmode=3\n[Broken\nlost=1\n"
            "noequals\n=empty key\n");
  CWStr sValue;
  {
    CTavIniFile ini(W(dir.File("a.ini")));
    ASSERT_TRUE(ini.GetValue(u"", u"NAME", sValue));
    EXPECT_EQ("Ann ", U8(sValue));  // the trailing blank stays part of the value
    ini.SetSection(u"MAIN");
    EXPECT_EQ(3, ini.GetInt(u"mode", 0));  // one section, the last value
    EXPECT_EQ(1, ini.GetInt(u"lost", 0));  // after a broken header: the section before
    EXPECT_EQ(7, ini.GetInt(u"missing", 7));
    ASSERT_TRUE(ini.GetValue(u"Main", u"", sValue));
    EXPECT_EQ("empty key", U8(sValue));
    ini.SetString(u"mode", u"3");
    EXPECT_FALSE(ini.IsModified());  // the same value changes nothing
  }
  EXPECT_EQ(std::string("  ; a comment\nname = Ann \n[Main]\nMode=2\n[main]\nmode=3\n[Broken\n"
                        "lost=1\nnoequals\n=empty key\n"),
            dir.Read("a.ini"));  // nothing was written
  {
    CTavIniFile ini(u"Main", W(dir.File("a.ini")));
    ini.SetInt(u"Mode", 12);
    CStr sErr;
    ASSERT_TRUE(ini.Store(sErr)) << sErr.GetRawString();
  }
  EXPECT_EQ("[]\nname=Ann \n[Main]\nMode=12\nlost=1\n=empty key\n", dir.Read("a.ini"));
  EXPECT_EQ(std::vector<std::string>{"a.ini"}, dir.Names());  // no temporary file left
}

TEST(IniFile, EncodingMarkAndPermissionsKept) {
  zemo::test::CTempDir dir;
  dir.Write("u.ini", "");
  ASSERT_EQ(0, chmod(dir.File("u.ini").c_str(), 0640));
  {
    CTavIniFile ini(u"S", W(dir.File("u.ini")));
    ini.SetEncoding(CTavStringReaderDecoder::enUtf16LE);
    ini.SetString(u"k", u"v");
  }
  EXPECT_EQ(std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0v\0\n\0", 18), dir.Read("u.ini"));
  struct stat st;
  ASSERT_EQ(0, stat(dir.File("u.ini").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  {
    CTavIniFile ini(u"S", W(dir.File("n.ini")));
    ini.SetEncoding(CTavStringReaderDecoder::enUtf16LE);
    ini.NoBOM(true);
    ini.SetString(u"k", u"v");
  }
  EXPECT_EQ('[', dir.Read("n.ini")[0]);
}

// A new file gets 0666 less the mask, which is read without changing it.
TEST(IniFile, NewFileGetsTheMaskedMode) {
  zemo::test::CTempDir dir;
  const mode_t nOld = umask(027);
  {
    CTavIniFile ini(u"S", W(dir.File("new.ini")));
    ini.SetString(u"k", u"v");
    CStr sErr;
    EXPECT_TRUE(ini.Store(sErr)) << sErr.GetRawString();
  }
  EXPECT_EQ(027u, umask(nOld));
  struct stat st;
  ASSERT_EQ(0, stat(dir.File("new.ini").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST(IniFile, WriteFailureIsReported) {
  zemo::test::CTempDir dir;
  dir.Write("file", "");
  CTavIniFile ini(u"A", W(dir.File("file/x.ini")));  // its folder is a file
  ini.SetString(u"k", u"v");
  CStr sErr;
  EXPECT_FALSE(ini.Store(sErr));
  EXPECT_EQ(0, sErr.Find("cannot store ini file ")) << sErr.GetRawString();
  EXPECT_TRUE(ini.IsModified());
}

TEST(IniFile, WriteFailureKeepsTheFile) {
  zemo::test::CTempDir dir;
  ASSERT_EQ(0, mkdir(dir.File("ro").c_str(), 0755));
  dir.Write("ro/x.ini", "[A]\nk=old\n");
  ASSERT_EQ(0, chmod(dir.File("ro").c_str(), 0555));
  if (access(dir.File("ro").c_str(), W_OK) == 0) {
    chmod(dir.File("ro").c_str(), 0755);
    GTEST_SKIP() << "running with rights that ignore folder permissions";
  }
  CStr sErr;
  {
    CTavIniFile ini(u"A", W(dir.File("ro/x.ini")));
    ini.SetString(u"k", u"new");
    EXPECT_FALSE(ini.Store(sErr));
    EXPECT_EQ(0, sErr.Find("cannot store ini file ")) << sErr.GetRawString();
    EXPECT_TRUE(ini.IsModified());
    chmod(dir.File("ro").c_str(), 0755);
  }
  EXPECT_EQ("[A]\nk=new\n", dir.Read("ro/x.ini"));  // the destructor's retry succeeded
}

}  // namespace
