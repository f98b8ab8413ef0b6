// send-email-test.cpp: a message handed to the desktop's mail program
// through the real xdg-email, with a recording mailto handler installed
// in a temporary XDG data and configuration folder.
#include "platform/zm-send-email.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "portable/core/tav-string-util.h"
#include "testsupport/child-process.h"
#include "testsupport/env-scope.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

class SendEmailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zemo::test::HaveProgram("/usr/bin/xdg-email")) GTEST_SKIP() << "xdg-utils not installed";
    const std::string d = m_dir.Path();
    mkdir((d + "/data").c_str(), 0700);
    mkdir((d + "/data/applications").c_str(), 0700);
    mkdir((d + "/config").c_str(), 0700);
    std::ofstream(d + "/rec.sh") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << d << "/got.txt\n";
    chmod((d + "/rec.sh").c_str(), 0700);
    std::ofstream(d + "/data/applications/zmrec.desktop")
        << "[Desktop Entry]\nType=Application\nName=Rec\nExec=" << d
        << "/rec.sh %u\nMimeType=x-scheme-handler/mailto;\n";
    std::ofstream(d + "/config/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/mailto=zmrec.desktop\n";
    for (const char* n : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "DISPLAY",
                          "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER"}) {
      m_env.Unset(n);
    }
    m_env.Set("XDG_DATA_HOME", (d + "/data").c_str());
    m_env.Set("XDG_CONFIG_HOME", (d + "/config").c_str());
    m_env.Set("XDG_DATA_DIRS", (d + "/data").c_str());
    m_env.Set("DISPLAY", ":99");  // a desktop session (no X server is needed)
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

TEST_F(SendEmailTest, TheComposerGetsRecipientSubjectBodyAndAttachmentsInOrder) {
  const std::string d = m_dir.Path();
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) std::ofstream(d + "/" + n) << n;
  CStr sErr = "kept";
  ASSERT_TRUE(sendEmailMessage("ann@example.org", "line one", "Hi & bye",
                               {(d + "/a.txt").c_str(), (d + "/b.txt").c_str(),
                                (d + "/c.txt").c_str()},
                               sErr));
  EXPECT_EQ(sErr, "kept");
  EXPECT_EQ(Got(), "mailto:ann@example.org?subject=Hi%20%26%20bye&body=line%20one&attach=" + d +
                       "/a.txt&attach=" + d + "/b.txt&attach=" + d + "/c.txt\n");
}

TEST_F(SendEmailTest, RefusedParameters) {
  struct {
    const char* to;
    const char* subject;
    const char* why;
  } rows[] = {
      {"", "", "not valid subject"},
      {"ann@example.org", "", "not valid subject"},
      {"", "Hi", "not valid recepient"},
      {"-x", "Hi", "not valid recepient"},
      {"a@b.org?bcc=c@d.org", "Hi", "not valid recepient"},
      {"--help", "Hi", "not valid recepient"},
  };
  for (const auto& r : rows) {
    CStr sErr;
    EXPECT_FALSE(sendEmailMessage(r.to, "body", r.subject, {}, sErr)) << r.to;
    EXPECT_EQ(sErr, r.why) << r.to;
  }
  EXPECT_EQ(Got(), "") << "nothing reached the mail program";
}

TEST_F(SendEmailTest, AFailedHandOverIsAFailureWithAnEmptyReason) {
  TavSendEmail::SetMailProgram("/bin/false");
  CStr sErr = "x";
  EXPECT_FALSE(sendEmailMessage("ann@example.org", "b", "s", {}, sErr));
  EXPECT_EQ(sErr, "");
  TavSendEmail::SetMailProgram("");
}

}  // namespace
