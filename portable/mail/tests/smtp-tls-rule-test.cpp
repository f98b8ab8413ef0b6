// smtp-tls-rule-test.cpp: the mail sender against a recording SMTP server
// (smtp-peer.py on python3-aiosmtpd) with and without STARTTLS, with
// implicit TLS, and with a STARTTLS that is refused or whose handshake
// fails: unless the settings say "no TLS", nothing after the first EHLO
// (no login, no mail) goes out over a connection in the clear.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/mail/smtp/tav-smtp-send.h"
#include "portable/mail/tests/smtp-peer.h"
#include "testsupport/tls-trust.h"

using CStr = TAV::CStringT<char>;
using namespace zemo::test;

namespace {

bool Has(const std::string& s, const char* psz) { return s.find(psz) != std::string::npos; }

struct CTlsCase {
  const char* pszLabel;
  std::vector<std::string> peerArgs;
  bool bSSL;        // settings: TLS from the first byte
  bool bStartTls;   // settings: STARTTLS (off: "no TLS" for this server)
  bool bUser;       // settings name a user and a password
  bool bTrustPeer;  // the client trusts the peer's certificate
  bool bSent;       // the mail is accepted
  int nKind;        // error kind when not sent
  bool bAuthSeen;   // the peer saw an AUTH command
};

TEST(SmtpTlsRule, FailedOrMissingStartTlsEndsTheSessionBeforeLogin) {
  if (!HavePeer()) GTEST_SKIP() << "no python3-aiosmtpd or openssl";
  const std::vector<std::string> auth = {"--user", "alerts", "--password", "pw-1234"};
  auto with = [&](std::vector<std::string> v) {
    v.insert(v.end(), auth.begin(), auth.end());
    return v;
  };
  const CTlsCase cases[] = {
      {"not offered, login", with({}), false, true, true, false, false, 5, false},
      {"not offered, no login", with({}), false, true, false, false, false, 5, false},
      {"refused with 454", with({"--refuse-starttls"}), false, true, true, true, false, 5, false},
      {"handshake fails", with({"--starttls"}), false, true, true, false, false, 5, false},
      {"offered and completed", with({"--starttls"}), false, true, true, true, true, 0, true},
      {"implicit TLS", with({"--tls"}), true, true, true, true, true, 0, true},
      {"settings say no TLS", with({}), false, false, true, false, true, 0, true},
  };
  for (const CTlsCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Start(c.peerArgs));
    if (c.bTrustPeer) {
      std::string sWhy;
      ASSERT_TRUE(TrustCertificateFile(peer.Cert().c_str(), sWhy)) << sWhy;
    }
    CTavSmtpServer server;
    server.m_sHostA = "localhost";
    server.m_nPort = peer.Port();
    server.m_bSSL = c.bSSL;
    server.m_bStartTls = c.bStartTls;
    server.m_sClientHostA = "client.test";
    if (c.bUser) {
      server.m_sUserIdA = "alerts";
      server.m_sPasswordClearA = "pw-1234";
    }
    TavTermErr err;
    CStr sErr;
    const bool bSent = TavSendEmailViaSmtp(server, "admin@example.com", "server@host.example",
                                           "body", "subject", nullptr, err, sErr);
    const std::string sTr = peer.Transcript();
    EXPECT_EQ(c.bSent, bSent) << sErr.GetRawString() << "\n" << sTr;
    if (!c.bSent) {
      EXPECT_EQ(c.nKind, static_cast<int>(err.m_eErr)) << sErr.GetRawString();
      EXPECT_FALSE(Has(sTr, "MAIL ")) << sTr;
      EXPECT_TRUE(peer.Mails().empty());
    } else {
      EXPECT_TRUE(Has(peer.Mails(), "Subject: subject")) << peer.Mails();
    }
    EXPECT_EQ(c.bAuthSeen, Has(sTr, "AUTH LOGIN\n")) << sTr;
    EXPECT_EQ(std::string::npos, std::string(sErr.GetRawString()).find("pw-1234"));
  }
}

}  // namespace
