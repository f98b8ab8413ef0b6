// open-file-test.cpp: a file handed to the desktop's default application
// through the real xdg-open, with a recording handler for plain text
// installed in a temporary XDG data and configuration folder.
#include "platform/zm-open-file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/env-scope.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

class OpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zemo::test::HaveProgram("/usr/bin/xdg-open")) GTEST_SKIP() << "xdg-utils not installed";
    const std::string d = m_dir.Path();
    mkdir((d + "/data").c_str(), 0700);
    mkdir((d + "/data/applications").c_str(), 0700);
    mkdir((d + "/config").c_str(), 0700);
    std::ofstream(d + "/rec.sh") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << d << "/got.txt\n";
    chmod((d + "/rec.sh").c_str(), 0700);
    std::ofstream(d + "/data/applications/zmrec.desktop")
        << "[Desktop Entry]\nType=Application\nName=Rec\nExec=" << d
        << "/rec.sh %f\nMimeType=text/plain;\n";
    std::ofstream(d + "/config/mimeapps.list") << "[Default Applications]\ntext/plain=zmrec.desktop\n";
    for (const char* n : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "DISPLAY",
                          "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER"}) {
      m_env.Unset(n);
    }
    m_env.Set("XDG_DATA_HOME", (d + "/data").c_str());
    m_env.Set("XDG_CONFIG_HOME", (d + "/config").c_str());
    m_env.Set("XDG_DATA_DIRS", (d + "/data:/usr/share").c_str());
    m_env.Set("DISPLAY", ":99");
  }
  std::string Got() const {
    std::ifstream f(m_dir.Path() + "/got.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  zemo::test::CTempDir m_dir;
  zemo::test::CEnvVarScope m_env;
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
