// Mail through Google's mail API: uploads to the API stand-in, tokens
// refreshed at the OAuth2 provider stand-in, the uploaded message read
// back by Python's email package (HTML part, attachment bytes, headers),
// refused tokens and attempts running out, the quoted-printable lines.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "portable/core/tav-core-hooks.h"
#include "portable/mail/smtp/tav-gmail-send.h"
#include "portable/mail/smtp/tav-smtp-send.h"
#include "portable/mail/tav-smtp.h"
#include "testsupport/gmail-standin.h"
#include "testsupport/oauth-standin.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CTempDir;

namespace {

// Takes the length from the string object, so NUL bytes inside survive the conversion.
std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

TEST(GmailText, PlainBodiesAreEscapedAndLinesBreakOutsideEscapes) {
  // The characters special to HTML become entities and a CR LF becomes one <br>, so plain text
  // looks the same in the HTML part.
  EXPECT_EQ(Std(TavGmailHtmlText("a<b & \"c\"\r\nd")),
            "<!doctype html><html><body>a&lt;b &amp; &quot;c&quot;<br>d</body></html>");
  EXPECT_EQ(Std(TavGmailHtmlText("<Html>x")),
            "<!doctype html><html><body>&lt;Html&gt;x</body></html>");
  // A complete lower-case html document passes unchanged, while "<Html>x" above was taken for
  // plain text and escaped.
  EXPECT_EQ(Std(TavGmailHtmlText("<html><b>x</b></html>")), "<html><b>x</b></html>");
  const std::string s75(75, 'a');
  EXPECT_EQ(Std(TavGmailQuotedPrintableLines(C(s75))), s75 + "\r\n");
  // A line carries 75 characters and then the "=" of a soft break, 76 in all, which is the limit
  // of quoted-printable. The 76th letter moves to the next line.
  EXPECT_EQ(Std(TavGmailQuotedPrintableLines(C(s75 + "b"))), s75 + "=\r\nb\r\n");
  // An escape that would straddle the 75th character starts the next line.
  EXPECT_EQ(Std(TavGmailQuotedPrintableLines(C(std::string(73, 'a') + "\xC3\xA9"))),
            std::string(73, 'a') + "=\r\n=C3=A9\r\n");
  // A literal "=" has to be escaped as =3D or a reader would take it for the start of an escape.
  // Output that is not empty ends in CR LF, and empty input stays empty.
  EXPECT_EQ(Std(TavGmailQuotedPrintableLines("x=y")), "x=3Dy\r\n");
  EXPECT_EQ(Std(TavGmailQuotedPrintableLines("")), "");
}

// The sleep hook is a plain function pointer and cannot reach the fixture, so the counter is
// global. SetUp sets it back to 0 for each test.
int g_nSleeps = 0;
void NoSleep(int) { ++g_nSleeps; }

class GmailSend : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_api.Start());
    ASSERT_TRUE(m_idp.Start());
    TavSetGmailApiUrl(C(m_api.Url()));
    TavSMTPOAuthProviderSettings google;
    google.m_sClientIdA = "client-1";
    google.m_sClientSecretA = "secret-1";
    google.m_sTokenUrlA = C(m_idp.Url(""));
    google.m_sRedirectUriA = "http://127.0.0.1/cb";
    TavSetSMTPProviderSettings(CTavSmtpServer::OAuthGoogle, &google);
    m_idp.m_sRefreshToken = "refresh-1";
    m_idp.m_sNewRefreshToken = "";
    m_idp.m_sAccessToken = "access-2";
    m_server.m_bUseOAuth2 = true;
    m_server.m_eOAuthProv = CTavSmtpServer::OAuthGoogle;
    m_server.m_sOAuthEmail = "alerts@example.org";
    m_server.m_sRefreshTokenA = "refresh-1";
    // The hooks in force are kept for TearDown, and only the sleep entry of the copy is replaced,
    // so the other hooks go on working.
    m_savedHooks = TAV::TavGetCoreHooks();
    TAV::CTavCoreHooks hooks = m_savedHooks;
    hooks.pfnSleepMilliSec = &NoSleep;
    TAV::TavInstallCoreHooks(hooks);
    g_nSleeps = 0;
  }
  // The core hooks, the provider settings and the API address belong to the whole process, so each
  // is set back for the tests that follow.
  void TearDown() override {
    TAV::TavInstallCoreHooks(m_savedHooks);
    TavSetSMTPProviderSettings(CTavSmtpServer::OAuthGoogle, nullptr);
    TavSetGmailApiUrl("https://gmail.googleapis.com");
  }
  // The error text is emptied first, so a message seen afterwards belongs to this send. m_server
  // is kept between calls and carries the access token from one send to the next.
  bool Send(TavConstructedEmailMessage& msg) {
    m_sErr.Empty();
    return TavSendConMailViaGmailAPI(m_server, msg, nullptr, m_err, m_sErr);
  }
  zemo::test::CGmailStandin m_api;
  zemo::test::COAuthStandin m_idp;
  CTavSmtpServer m_server;
  TavTermErr m_err;
  CStr m_sErr;
  CTempDir m_dir;
  TAV::CTavCoreHooks m_savedHooks{};
};

TEST_F(GmailSend, TheMessageIsUploadedWholeWithAFreshToken) {
  // Arbitrary bytes, not text, so an error in the attachment's encoding cannot stay hidden. The
  // fixed seed makes every run send the same ones.
  std::string sBytes(100000, '\0');
  std::mt19937 rng(7);
  for (char& ch : sBytes) ch = static_cast<char>(rng());
  m_dir.Write("report.bin", sBytes);
  TavConstructedEmailMessage msg;
  msg.m_sToA = "admin@example.com";
  msg.m_sToNameA = "Ad Min";
  // Holds a non-ASCII letter, which needs header encoding, and a line break followed by a Bcc
  // field, which must not become a header of its own.
  msg.m_sSubjectA = "Disk \xC3\xA9 full\r\nBcc: x@example.com";
  msg.m_sBodyA = "free < 5%\nsee log";
  msg.m_asAttachments.Add(C(m_dir.File("report.bin")));
  ASSERT_TRUE(Send(msg)) << Std(m_sErr) << " kind " << static_cast<int>(m_err) << " token "
                         << Std(m_server.m_sAccessTokenA) << " uploads " << m_api.m_tokens.size()
                         << " idp " << m_idp.LastPath();
  EXPECT_EQ(Std(m_server.m_sAccessTokenA), "access-2");
  // ASSERT, because the first message is read below and indexing an empty list would crash.
  ASSERT_EQ(m_api.m_messages.size(), 1u);
  EXPECT_EQ(m_idp.LastForm()["grant_type"], "refresh_token");
  m_dir.Write("msg.eml", m_api.m_messages[0]);
  // The default policy decodes encoded header words, so the script prints the text a recipient
  // would see. The first part has to be the HTML body and the second the attachment, whose decoded
  // bytes go to a file for comparison.
  m_dir.Write("read.py",
              "import sys, email, email.policy\n"
              "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
              "print('from=' + str(m['From']))\n"
              "print('to=' + str(m['To']))\n"
              "print('subject=' + str(m['Subject']))\n"
              "print('bcc=' + str(m['Bcc']))\n"
              "parts = list(m.iter_parts())\n"
              "print('html=' + parts[0].get_content().strip())\n"
              "att = parts[1]\n"
              "print('name=' + att.get_filename())\n"
              "open(sys.argv[2], 'wb').write(att.get_payload(decode=True))\n");
  ASSERT_TRUE(zemo::test::RunToEnd({"/usr/bin/python3", m_dir.File("read.py"), m_dir.File("msg.eml"),
                                    m_dir.File("back.bin")},
                                   m_dir.File("out.txt")));
  const std::string sOut = m_dir.Read("out.txt");
  EXPECT_NE(sOut.find("from=alerts@example.org\n"), std::string::npos) << sOut;
  EXPECT_NE(sOut.find("to=Ad Min <admin@example.com>\n"), std::string::npos) << sOut;
  // CR and LF each become an underscore, so "full\r\nBcc" arrives as "full__Bcc" on the subject
  // line.
  EXPECT_NE(sOut.find("subject=Disk \xC3\xA9 full__Bcc: x@example.com\n"), std::string::npos) << sOut;
  // Python gives None for an absent header, so this shows that no Bcc field was created.
  EXPECT_NE(sOut.find("bcc=None\n"), std::string::npos) << sOut;
  EXPECT_NE(sOut.find("html=<!doctype html><html><body>free &lt; 5%<br>see log</body></html>"),
            std::string::npos)
      << sOut;
  EXPECT_NE(sOut.find("name=report.bin"), std::string::npos) << sOut;
  EXPECT_EQ(m_dir.Read("back.bin"), sBytes);
  EXPECT_FALSE(msg.m_sMessageIdA.IsEmpty());

  // The token is reused for the next send.
  TavConstructedEmailMessage again;
  again.m_sToA = "admin@example.com";
  again.m_sBodyA = "two";
  ASSERT_TRUE(Send(again)) << Std(m_sErr);
  // Two uploads carry the same token: the one stored in m_server by the first send served the
  // second.
  EXPECT_EQ(m_api.m_tokens, (std::vector<std::string>{"access-2", "access-2"}));
}

TEST_F(GmailSend, RefusedTokensAndRefreshesEndTheSend) {
  TavConstructedEmailMessage msg;
  msg.m_sToA = "admin@example.com";
  msg.m_sBodyA = "x";
  // A refused token is emptied and fetched again; five refusals end it.
  m_api.m_sToken = "never";
  // The first attempt uses this stored value. The API accepts only "never", so the token fetched
  // next, "access-2", is refused as well and the attempts run out.
  m_server.m_sAccessTokenA = "stale";
  EXPECT_FALSE(Send(msg));
  EXPECT_EQ(m_err, TavTErr_Refused);
  EXPECT_EQ(Std(m_sErr),
            "number of send attempts exceeded after: code=401 status=UNAUTHENTICATED: Invalid "
            "Credentials");
  EXPECT_EQ(m_api.m_tokens.size(), 5u);
  EXPECT_EQ(m_api.m_tokens[0], "stale");
  EXPECT_EQ(m_api.m_tokens[1], "access-2");

  // A refresh token the provider no longer knows ends it at once.
  m_server.m_sAccessTokenA.Empty();
  // With no access token left, the send must refresh before it can upload, and the provider knows
  // only "refresh-1".
  m_server.m_sRefreshTokenA = "revoked";
  EXPECT_FALSE(Send(msg));
  EXPECT_EQ(m_err, TavTErr_Refused);
  EXPECT_EQ(Std(m_sErr).rfind("OAuth2: ", 0), 0u) << Std(m_sErr);
  // The count is still that of the first send, so the refresh failed before any upload.
  EXPECT_EQ(m_api.m_tokens.size(), 5u) << "nothing was uploaded";

  // A provider without settings.
  m_server.m_eOAuthProv = CTavSmtpServer::OAuthNone;
  EXPECT_FALSE(Send(msg));
  // The provider is reported by its enum value, which is 0 for OAuthNone.
  EXPECT_EQ(Std(m_sErr), "unsupported provider 0");
}

TEST_F(GmailSend, NetworkFailuresAreWaitedOutThenGivenUp) {
  int nPort = 0;
  // Listening and closing again yields a port number at which connections are refused, without
  // relying on a fixed port being free.
  const int fd = zemo::test::ListenLoopback(1, nPort);
  close(fd);  // nothing listens there now
  TavSetGmailApiUrl(C("http://127.0.0.1:" + std::to_string(nPort)));
  // A token is already present, so the failure comes from the upload and not from the token
  // refresh.
  m_server.m_sAccessTokenA = "access-2";
  TavConstructedEmailMessage msg;
  msg.m_sToA = "admin@example.com";
  msg.m_sBodyA = "x";
  EXPECT_FALSE(Send(msg));
  EXPECT_EQ(Std(m_sErr).rfind("number of send attempts exceeded after: ", 0), 0u) << Std(m_sErr);
  // Shows that waiting took place between attempts. NoSleep only counts, so the test spends no
  // real time on it.
  EXPECT_GT(g_nSleeps, 0);

  // The API's other refusals end the send at once, with its error text.
  TavSetGmailApiUrl(C(m_api.Url()));
  m_api.m_nFail = 400;
  EXPECT_FALSE(Send(msg));
  EXPECT_EQ(Std(m_sErr), "code=400 status=UNAVAILABLE: Backend Error");
  // One request in all: the earlier attempts went to the closed port, and the 400 was not tried
  // again.
  EXPECT_EQ(m_api.m_tokens.size(), 1u);
}

TEST_F(GmailSend, TheSendEntryTakesTheApiRoadForGoogleAccounts) {
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(TavSendEmailViaSmtp(m_server, "Admin <admin@example.com>", "", "body", "subject",
                                  nullptr, err, sErr))
      << Std(sErr);
  ASSERT_EQ(m_api.m_messages.size(), 1u);
  EXPECT_NE(m_api.m_messages[0].find("To: Admin <admin@example.com>\r\n"), std::string::npos)
      << m_api.m_messages[0];
}

}  // namespace
