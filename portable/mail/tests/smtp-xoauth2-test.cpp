// The XOAUTH2 login over SMTP for an OAuth2 account of a provider that
// takes mail by SMTP: against the recording server (which refuses another
// token with a 334 challenge, then 535, as providers do) and the OAuth2
// provider stand-in that refreshes the access token.
#include <gtest/gtest.h>

#include <string>

#include "portable/mail/smtp/tav-smtp-send.h"
#include "portable/mail/tav-smtp.h"
#include "smtp-peer.h"
#include "testsupport/oauth-standin.h"

using CStr = TAV::CStringT<char>;

namespace {

std::string Std(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

int Count(const std::string& s, const std::string& sWhat) {
  int n = 0;
  for (size_t at = s.find(sWhat); at != std::string::npos; at = s.find(sWhat, at + 1)) ++n;
  return n;
}

class XOAuth2 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zemo::test::HavePeer()) GTEST_SKIP() << "needs python3-aiosmtpd and openssl";
    ASSERT_TRUE(m_peer.Start({"--oauth-user", "alerts@example.org", "--oauth-token", "access-2"}));
    ASSERT_TRUE(m_idp.Start());
    m_idp.m_sRefreshToken = "refresh-1";
    m_idp.m_sNewRefreshToken = "refresh-3";
    m_idp.m_sAccessToken = "access-2";
    TavSMTPOAuthProviderSettings ms;
    ms.m_sClientIdA = "client-1";
    ms.m_sClientSecretA = "secret-1";
    ms.m_sTokenUrlA = C(m_idp.Url(""));
    ms.m_sRedirectUriA = "http://127.0.0.1/cb";
    ms.m_sSmtpHostA = "127.0.0.1";
    ms.m_nSmtpPort = m_peer.Port();
    ms.m_bStartTls = false;  // the test's own loopback server
    TavSetSMTPProviderSettings(CTavSmtpServer::OAuthMicrosoft365, &ms);
    m_server.m_bUseOAuth2 = true;
    m_server.m_eOAuthProv = CTavSmtpServer::OAuthMicrosoft365;
    m_server.m_sOAuthUserIdA = "alerts@example.org";
    m_server.m_sOAuthEmail = "alerts@example.org";
    m_server.m_sRefreshTokenA = "refresh-1";
    m_server.m_sSenderStrA = "Alerts <ignored@elsewhere.example>";
    m_server.m_sClientHostA = "client.example";
  }
  void TearDown() override { TavSetSMTPProviderSettings(CTavSmtpServer::OAuthMicrosoft365, nullptr); }
  bool Send() {
    TavConstructedEmailMessage msg;
    msg.m_sToA = "admin@example.com";
    msg.m_sSubjectA = "Disk full";
    msg.m_sBodyA = "free space below 5%";
    m_sErr.Empty();
    return TavSendConMailMsgViaSmtp(m_server, msg, false, nullptr, m_err, m_sErr);
  }
  zemo::test::CSmtpPeer m_peer;
  zemo::test::COAuthStandin m_idp;
  CTavSmtpServer m_server;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(XOAuth2, AStaleTokenIsRefreshedAndTriedAgainOnTheSameConnection) {
  m_server.m_sAccessTokenA = "stale";
  ASSERT_TRUE(Send()) << Std(m_sErr);
  EXPECT_EQ(Std(m_server.m_sAccessTokenA), "access-2");
  EXPECT_EQ(Std(m_server.m_sRefreshTokenA), "refresh-3") << "a newly issued refresh token is kept";
  const std::string sTranscript = m_peer.Transcript();
  EXPECT_EQ(Count(sTranscript, "AUTH XOAUTH2 "), 2) << sTranscript;
  EXPECT_EQ(Count(sTranscript, "EHLO"), 1) << "one connection";
  EXPECT_NE(sTranscript.find("MAIL FROM:<alerts@example.org>"), std::string::npos) << sTranscript;
  const std::string sMails = m_peer.Mails();
  EXPECT_NE(sMails.find("From: alerts@example.org\n"), std::string::npos) << sMails;
  EXPECT_EQ(sMails.find("elsewhere"), std::string::npos) << "the account's address, not the sender's";

  // With the token now in the record, the next send logs in at once.
  ASSERT_TRUE(Send()) << Std(m_sErr);
  EXPECT_EQ(Count(m_peer.Transcript(), "AUTH XOAUTH2 "), 3);
}

TEST_F(XOAuth2, AnEmptyTokenIsFetchedBeforeTheFirstLogin) {
  ASSERT_TRUE(Send()) << Std(m_sErr);
  EXPECT_EQ(Count(m_peer.Transcript(), "AUTH XOAUTH2 "), 1);
  EXPECT_EQ(m_idp.LastForm()["grant_type"], "refresh_token");
}

TEST_F(XOAuth2, RefusalsEndTheSendWithTheirReason) {
  // The provider no longer knows the refresh token.
  m_server.m_sRefreshTokenA = "revoked";
  EXPECT_FALSE(Send());
  EXPECT_EQ(m_err, TavTErr_Refused);
  EXPECT_EQ(Std(m_sErr).rfind("XOAUTH2: ", 0), 0u) << Std(m_sErr);
  EXPECT_EQ(Count(m_peer.Transcript(), "AUTH XOAUTH2 "), 0);

  // Every token it issues is refused by the mail server: two tries.
  m_server.m_sRefreshTokenA = "refresh-1";
  m_idp.m_sAccessToken = "not-for-mail";
  m_idp.m_sNewRefreshToken = "";
  EXPECT_FALSE(Send());
  EXPECT_EQ(m_err, TavTErr_Refused);
  EXPECT_EQ(Std(m_sErr).rfind("Not Authenticated (XOAUTH2): ", 0), 0u) << Std(m_sErr);
  EXPECT_EQ(Count(m_peer.Transcript(), "AUTH XOAUTH2 "), 2);
  EXPECT_EQ(Count(m_peer.Transcript(), "MAIL FROM"), 0);

  // An account that never signed in.
  m_server.m_sOAuthUserIdA.Empty();
  EXPECT_FALSE(Send());
  EXPECT_EQ(Std(m_sErr), "XOAUTH2: empty User ID (need to sign in)");
}

}  // namespace
