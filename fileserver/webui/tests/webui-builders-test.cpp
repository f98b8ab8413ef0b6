// webui-builders-test.cpp: the web interface's HTML builders, the disk
// quota syntax, and the sign-in tables (nonces, tickets, sessions, form
// tokens) under a clock the test moves.
#include <gtest/gtest.h>

#include "fileserver/qz-public-links.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/webui/qz-webui-html.h"
#include "fileserver/webui/qz-webui-server.h"
#include "fileserver/webui/qz-webui-sessions.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

namespace {

// Input is taken as raw text, so "&lt;" comes out as "&amp;lt;" and not as a finished entity. The
// accented row shows that UTF-8 bytes pass unchanged.
TEST(WebUIHtml, EscapingTable) {
  struct {
    const char* pszIn;
    const char* pszOut;
  } rows[] = {
      {"plain text", "plain text"},
      {"a&b", "a&amp;b"},
      {"&lt;", "&amp;lt;"},
      {"<img src=x onerror='f()'>", "&lt;img src=x onerror=&#39;f()&#39;&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& r : rows) EXPECT_STREQ(MakeHtmlTextA(r.pszIn), r.pszOut) << r.pszIn;
  // A query value: percent-encoded first, so "&" and "+" stay in the value.
  EXPECT_STREQ(QzWebUrlQueryValue("a&b+c d"), "a%26b%2Bc+d");
}

TEST(WebUIHtml, InputSlotsAreSeparatedEvenWhenEmpty) {
  // A size of -1 and a read-only flag of false write no attribute, but the blank between slots
  // stays. That gives four blanks before "checked" here, and one before the closing bracket when
  // the last slot is empty.
  EXPECT_STREQ(MakeInput("checkbox", "newadmin", "yes", "checked", -1, -1, false),
               "<input type=\"checkbox\" name=\"newadmin\" value=\"yes\"    checked>");
  EXPECT_STREQ(MakeInput("text", "q", "1", "", 5, 10, true),
               "<input type=\"text\" name=\"q\" value=\"1\" size=\"5\" maxlength=\"10\" "
               "readonly=\"readonly\" >");
}

// The rows cover a path with a query, which is ignored for the match, a path in capitals, which
// still matches, and "/acc", which is only the beginning of "/access" and "/account" and must mark
// nothing.
TEST(WebUIHtml, MenuBarMarksTheActiveTab) {
  struct {
    const char* pszTab;
    const char* pszActive;  // the label of the marked entry, empty: none
  } rows[] = {{"/access", "Users"}, {"/logs?x=1", "Logs"}, {"/ACCOUNT", "Account"},
              {"/acc", ""},         {"/help", "Help"},     {"/connect_status", "Sessions"}};
  for (const auto& r : rows) {
    const CStr s = MakeMenuBar(r.pszTab);
    const int n = s.Find(" id=\"menu_active\"");
    if (*r.pszActive == 0) {
      EXPECT_LT(n, 0) << r.pszTab;
      continue;
    }
    ASSERT_GE(n, 0) << r.pszTab;
    const CStr sAfter = s.Mid(n);
    // The two searches agree only if the first span after the marker holds the expected label, so
    // a marker on the wrong entry fails.
    EXPECT_EQ(sAfter.Find(CStr("<span>") + r.pszActive + "</span>"), sAfter.Find("<span>"))
        << r.pszTab;
  }
  // The job server entry only with its hook.
  EXPECT_LT(MakeMenuBar("/").Find("quorvane"), 0);
  EXPECT_GE(MakeMenuBar("/").Find("<a href=\"/logout\">Log out</a>"), 0);
}

TEST(WebUIHtml, DownloadNamesAreQuotedAndEncoded) {
  EXPECT_STREQ(QzAttachmentDisposition("zemo-261228.log"),
               "attachment; filename=\"zemo-261228.log\"; filename*=UTF-8''zemo-261228.log");
  // The plain name gets one underscore for each unsuitable byte: the quote gives one, then
  // semicolon, CR and LF give three, and the two UTF-8 bytes of the accented letter give two. The
  // second form keeps the whole name, percent-encoded. A raw CR LF would end the header line.
  EXPECT_STREQ(QzAttachmentDisposition("a\"b;\r\nc \xc3\xa9.log"),
               "attachment; filename=\"a_b___c __.log\"; "
               "filename*=UTF-8''a%22b%3B%0D%0Ac%20%C3%A9.log");
}

// Units are powers of 1024, so "10G" is 10 * 1024^3 = 10737418240 and "5k" is 5 * 1024 = 5120. A
// leading minus gives -1 whatever follows, empty text gives 0, and text after a blank is ignored,
// as in "7 x".
TEST(WebUIQuota, ValidAndInvalidTexts) {
  struct {
    const char* pszText;
    int64_t nQuota;
  } good[] = {
      {"10G", 10737418240LL}, {"5k", 5120}, {"-", -1}, {"-2G", -1}, {"", 0}, {"7 x", 7}, {" 9", 0},
      {"3M", 3145728}};
  for (const auto& r : good) {
    // The odd start value makes a parser that succeeds without setting n fail, also in the rows
    // that expect 0.
    int64_t n = 12345;
    EXPECT_TRUE(ParseDiskQuota(r.pszText, n, "")) << r.pszText;
    EXPECT_EQ(n, r.nQuota) << r.pszText;
  }
  // The third text is too large for 64 bits by itself. The fourth number fits, but multiplied by
  // 1024^3 it is about 1.07e22, above the int64 limit of about 9.2e18.
  for (const char* psz : {"1.5G", "abc", "99999999999999999999", "9999999999999G"}) {
    int64_t n = 0;
    EXPECT_FALSE(ParseDiskQuota(psz, n, "")) << psz;
  }
}

// A clock the tests set.
int64_t g_nNow = 1800000000;
// The tests only move this clock forward and do not set it back, so each one must rely on time
// differences and not on the start value.
int64_t TestNow() { return g_nNow; }

class WebUISessions : public ::testing::Test {
 protected:
  // The sign-in tables are reached through free functions and not through an object of the test,
  // so they are emptied before and after each test. Otherwise the counts checked below would
  // include entries of an earlier test.
  void SetUp() override {
    TavSetCurrentTimeSource(&TestNow);
    WebUIForgetAll();
  }
  void TearDown() override {
    WebUIForgetAll();
    TavSetCurrentTimeSource(nullptr);
  }
};

TEST_F(WebUISessions, NoncesAreGoodOnceOnlyWhenIssuedAndFresh) {
  const CStr a = IssueLoginNonce();
  EXPECT_EQ(a.GetLength(), 32);
  EXPECT_TRUE(RedeemLoginNonce(a));
  EXPECT_FALSE(RedeemLoginNonce(a)) << "used twice";
  EXPECT_FALSE(RedeemLoginNonce("0123456789abcdef0123456789abcdef")) << "never issued";
  EXPECT_FALSE(RedeemLoginNonce("")) << "empty";
  const CStr b = IssueLoginNonce();
  // A nonce whose age equals its lifetime is already expired. The next case, one second younger,
  // is still accepted, which fixes the limit from both sides.
  g_nNow += kQzWebLoginNonceLifeSec;
  EXPECT_FALSE(RedeemLoginNonce(b)) << "expired";
  const CStr c = IssueLoginNonce();
  g_nNow += kQzWebLoginNonceLifeSec - 1;
  EXPECT_TRUE(RedeemLoginNonce(c));
  // The clean-up forgets expired nonces.
  IssueLoginNonce();
  // This nonce is not redeemed, so only the clean-up can remove it.
  g_nNow += kQzWebLoginNonceLifeSec;
  QzServCleanUpWebUIAuthData();
  EXPECT_EQ(WebUILoginNonceCount(), 0);
}

TEST_F(WebUISessions, TicketsAreOneUseAndShortLived) {
  CStr sId, sOut;
  CreateSession("alice", sId);
  const CStr t = IssueLoginTicket(sId);
  // The ticket stands for the session id without showing it, and it can be exchanged for the id
  // once.
  EXPECT_NE(t, sId);
  EXPECT_TRUE(RedeemLoginTicket(t, sOut));
  EXPECT_EQ(sOut, sId);
  EXPECT_FALSE(RedeemLoginTicket(t, sOut));
  const CStr t2 = IssueLoginTicket(sId);
  g_nNow += kQzWebLoginTicketLifeSec;
  EXPECT_FALSE(RedeemLoginTicket(t2, sOut));
  // sOut received the session id from the first redemption, so an empty value here shows that a
  // refused ticket leaves no old id behind.
  EXPECT_TRUE(sOut.IsEmpty());
  EXPECT_FALSE(RedeemLoginTicket(sId, sOut)) << "a session id is no ticket";
}

TEST_F(WebUISessions, SessionsEndWhenIdleAndAfterAnHour) {
  CStr sId;
  CreateSession("alice", sId);
  QzServAuthSession auth;
  CStr sToken;
  ASSERT_TRUE(LookupSession(sId, auth, sToken));
  EXPECT_STREQ(auth.m_sUserIdA, "alice");
  EXPECT_EQ(sToken.GetLength(), 32);
  // Used every ten minutes it lives until an hour after it was made.
  for (int i = 0; i < 5; ++i) {
    // Five steps reach 3000 seconds, and each lookup restarts the idle time. The sixth step
    // reaches 3600, where the session ends although it was used 600 seconds before.
    g_nNow += 600;
    EXPECT_TRUE(LookupSession(sId, auth)) << i;
  }
  g_nNow += 600;
  EXPECT_FALSE(LookupSession(sId, auth)) << "past an hour";
  CStr sIdle;
  CreateSession("bob", sIdle);
  // This session was not looked up since it was made, so the idle limit alone ends it, at exactly
  // that age.
  g_nNow += kQzWebSessionIdleSec;
  EXPECT_FALSE(LookupSession(sIdle, auth));
  QzServCleanUpWebUIAuthData();
  EXPECT_EQ(WebUISessionCount(), 0);
}

TEST_F(WebUISessions, FormTokensCompareWhole) {
  CStr sId, sToken;
  CreateSession("alice", sId);
  QzServAuthSession auth;
  ASSERT_TRUE(LookupSession(sId, auth, sToken));
  EXPECT_TRUE(CheckFormToken(sToken, sToken));
  EXPECT_FALSE(CheckFormToken(sToken, sToken.Left(31)));
  EXPECT_FALSE(CheckFormToken(sToken, ""));
  // Two empty tokens are equal but must still be refused, or a request without a token would match
  // a session without one.
  EXPECT_FALSE(CheckFormToken("", ""));
  CStr sOther = sToken;
  // Only the last of the 32 characters changes, so a comparison that stops early would fail here.
  // Choosing between "a" and "b" makes sure that the character really differs.
  sOther.SetAt(31, sToken[31] == 'a' ? 'b' : 'a');
  EXPECT_FALSE(CheckFormToken(sToken, sOther));
}

}  // namespace

namespace {

// The notification bar: users waiting for a one-time password, a newer
// version; every value escaped, the download address linked only when it
// is a web address.
TEST(WebUINotifications, EscapedAndOnlyWebLinks) {
  QzServerSettingsAndUsers server;
  QzWebVars vars;
  // The old text must be replaced by an empty one when there is nothing to report.
  vars.SetAt("notificationbar", "stale");
  AddWebUINotifications(server, vars);
  EXPECT_STREQ(vars["notificationbar"], "");

  QzServAccount u;
  // The "+" and "&" in the name need different treatment in the two places where it appears: "%2B"
  // and "%26" in the link's query, "+" and "&amp;" in the visible text.
  u.UserID = "ann+b&c";
  CStr sErr;
  ASSERT_TRUE(server.AddUser(u, sErr));
  server.SetUserStatus("ann+b&c", static_cast<TavErrType>(3), "otp", QzConnectStage());
  TavVerVector ver;
  ver.Parse("2.7.0.1");
  struct {
    const char* pszUrl;
    const char* pszLink;  // the href written, empty: no link
  } rows[] = {{"https://example.com/d?a=1&b=<x>", "https://example.com/d?a=1&amp;b=&lt;x&gt;"},
              {"javascript:alert(1)", ""},
              {"\" onmouseover=\"x", ""}};
  for (const auto& r : rows) {
    server.SetNewVersionInfo(ver, "<b>soon</b>", r.pszUrl);
    // The same vars serve all rows, so each call must replace the bar of the row before. Otherwise
    // the link of the first row would still be found in the others.
    AddWebUINotifications(server, vars);
    const CStr s = vars["notificationbar"];
    EXPECT_GE(s.Find("/do_otp?userid=ann%2Bb%26c\""), 0) << s.GetRawString();
    EXPECT_GE(s.Find("user ann+b&amp;c "), 0) << s.GetRawString();
    EXPECT_GE(s.Find("New version 2.7.0.1 (released &lt;b&gt;soon&lt;/b&gt;)"), 0)
        << s.GetRawString();
    if (*r.pszLink != 0)
      EXPECT_GE(s.Find(CStr("<a href=\"") + r.pszLink + "\""), 0) << s.GetRawString();
    else
      EXPECT_LT(s.Find("Go to download page"), 0) << r.pszUrl;
    EXPECT_LT(s.Find("javascript:"), 0);
    EXPECT_LT(s.Find("\" onmouseover"), 0);
  }
}

}  // namespace
