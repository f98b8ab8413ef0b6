// send-email-test.cpp: a message handed to the desktop's mail program
// through the real xdg-email, with a recording mailto handler installed
// in a temporary XDG data and configuration folder.
#include "platform/zm-send-email.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/tests/xdg-handler-fixture.h"
#include "portable/core/tav-string-util.h"
#include "testsupport/child-process.h"

namespace {

using CStr = TAV::CStringT<char>;

class SendEmailTest : public zemo::test::CXdgHandlerFixture {
 protected:
  void SetUp() override { InstallHandler("/usr/bin/xdg-email", "x-scheme-handler/mailto", "%u"); }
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
