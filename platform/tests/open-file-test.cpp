// open-file-test.cpp: a file handed to the desktop's default application
// through the real xdg-open, with a recording handler for plain text
// installed in a temporary XDG data and configuration folder.
#include "platform/zm-open-file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/tests/xdg-handler-fixture.h"

namespace {

using CStr = TAV::CStringT<char>;

class OpenFileTest : public zemo::test::CXdgHandlerFixture {
 protected:
  void SetUp() override { InstallHandler("/usr/bin/xdg-open", "text/plain", "%f"); }
};

TEST_F(OpenFileTest, TheDefaultApplicationGetsThePath) {
  const std::string sFile = m_dir.Path() + "/notes -x.txt";
  std::ofstream(sFile) << "plain text\n";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmOpenFileInShell(CStr(sFile.c_str()), CStr("open"), err, sErr)) << sErr.GetRawString();
  EXPECT_EQ(Got(), sFile + "\n");
}

TEST_F(OpenFileTest, Refusals) {
  const struct {
    const char* pszPath;
    const char* pszVerb;
    const char* pszErr;
  } rows[] = {{"-x", "open", "not an absolute path: -x"},
              {"https://example.org/", "open", "not an absolute path: https://example.org/"},
              {"/tmp/x", "print", "unsupported verb print"}};
  for (const auto& r : rows) {
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(ZmOpenFileInShell(CStr(r.pszPath), CStr(r.pszVerb), err, sErr));
    EXPECT_STREQ(sErr.GetRawString(), r.pszErr);
  }
  EXPECT_EQ(Got(), "");
}

// Links: the scheme's handler gets the URL; anything but web and mail
// links is refused before a program runs.
class OpenUrlTest : public zemo::test::CXdgHandlerFixture {
 protected:
  void SetUp() override { InstallHandler("/usr/bin/xdg-open", "x-scheme-handler/https", "%u"); }
};

TEST_F(OpenUrlTest, WebLinksOpenOthersAreRefused) {
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmOpenUrl(CStr("https://zemo.example/help?a=1&b=2"), err, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(Got(), "https://zemo.example/help?a=1&b=2\n");
  const char* const refused[] = {"file:///etc/passwd", "-x", "/usr/bin/xterm",
                                 "javascript:alert(1)", "https://a.example/\nb"};
  for (const char* psz : refused) {
    EXPECT_FALSE(ZmOpenUrl(CStr(psz), err, sErr)) << psz;
    EXPECT_EQ(std::string(sErr.GetRawString()), std::string("not a web or mail link: ") + psz);
  }
}

}  // namespace
