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

}  // namespace
