// Covers the mail server settings' Tix form and the e-mail address check.
#include <gtest/gtest.h>

#include "portable/mail/tav-email-addr.h"
#include "portable/mail/tav-smtp-server.h"
#include "portable/streams/tav-stream.h"

using CStr = TAV::CStringT<char>;

namespace {

CStr Write(const CTavSmtpServer& rec, bool bAll) {
  CStr sOut, sErr;
  TavTermErr err;
  TavStrStream s(sOut);
  EXPECT_TRUE(s.Open(false, err, sErr));
  EXPECT_TRUE(rec.PutTix(s, bAll, 1, err, sErr)) << sErr.GetRawString();
  return sOut;
}

bool Read(const CStr& sText, CTavSmtpServer& rec, CStr& sErr) {
  CStr sIn = sText;
  TavTermErr err;
  TavStrStream s(sIn);
  s.Open(true, err, sErr);
  return rec.GetTix(s, err, sErr);
}

TEST(SmtpServerTix, DefaultsWriteOnlyThePort) {
  EXPECT_STREQ("<SmtpServer>\n  Port = 587\n</SmtpServer>\n", Write(CTavSmtpServer(), false));
}

TEST(SmtpServerTix, RoundTripKeepsEveryMemberAndHidesThePassword) {
  CTavSmtpServer rec;
  rec.m_sHostA = "smtp.example.com";
  rec.m_nPort = 465;
  rec.m_bSSL = true;
  rec.m_bStartTls = false;
  rec.m_sUserIdA = "alerts";
  rec.m_sPasswordClearA = "s3cret pass";
  rec.m_eOAuthProv = CTavSmtpServer::OAuthGoogle;
  rec.m_sSenderStrA = "Server <alerts@example.com>";
  rec.m_sMailFromA = "bounce@example.com";
  rec.m_sClientHostA = "box";
  CStr sText = Write(rec, false);
  EXPECT_EQ(-1, sText.Find("s3cret")) << sText.GetRawString();
  EXPECT_NE(-1, sText.Find("StartTls = No")) << sText.GetRawString();
  CTavSmtpServer back;
  CStr sErr;
  ASSERT_TRUE(Read(sText, back, sErr)) << sErr.GetRawString();
  EXPECT_STREQ("s3cret pass", back.m_sPasswordClearA);
  EXPECT_STREQ(rec.StrA(), back.StrA());
  EXPECT_EQ(-1, back.StrA().Find("s3cret"));
}

TEST(SmtpServerTix, ClearPasswordWinsAndMissingProviderIsNone) {
  CTavSmtpServer rec;
  rec.m_eOAuthProv = CTavSmtpServer::OAuthMicrosoft365;
  CStr sErr;
  ASSERT_TRUE(
      Read("= <SmtpServer>\n Password = \"hand\"\n PasswordEncrd = \"garbage\"\n"
           " Future = 5\n</SmtpServer>\n",
           rec, sErr))
      << sErr.GetRawString();
  EXPECT_STREQ("hand", rec.m_sPasswordClearA);
  EXPECT_EQ(CTavSmtpServer::OAuthNone, rec.m_eOAuthProv);
}

TEST(SmtpServerTix, DamagedStoredPasswordFails) {
  CTavSmtpServer rec;
  CStr sErr;
  EXPECT_FALSE(Read("<SmtpServer>\nPasswordEncrd = \"AAAAAAAAAAAAAAAAAAAAAA==\"\n</SmtpServer>\n",
                    rec, sErr));
  EXPECT_FALSE(Read("<SmtpServer>\n\"Host\" = \"x\"\n</SmtpServer>\n", rec, sErr));
  EXPECT_STREQ("string where token expected: Host", sErr);
}

CTavSmtpServer FullRecord() {
  CTavSmtpServer rec;
  rec.m_sHostA = "smtp.example.com";
  rec.m_nPort = 465;
  rec.m_bSSL = true;
  rec.m_bStartTls = false;
  rec.m_sUserIdA = "alerts";
  rec.m_sPasswordClearA = "pw \"quoted\"";
  rec.m_sPasswordEncLocA = "loc";
  rec.m_sPasswordEncMasterA = "master";
  rec.m_sRefreshTokenA = "refresh";
  rec.m_sRefreshTokenEncMasterA = "refresh-enc";
  rec.m_bUseOAuth2 = true;
  rec.m_eOAuthProv = CTavSmtpServer::OAuthMicrosoft365;
  rec.m_sOAuthUserIdA = "ou";
  rec.m_sOAuthEmail = "o@example.com";
  rec.m_sSenderStrA = "Server <alerts@example.com>";
  rec.m_sMailFromA = "bounce@example.com";
  rec.m_sAccessTokenA = "access";
  return rec;
}

// Each form carries the members it lists: the refresh token in clear only
// the Tic form, the access token none.
TEST(SmtpServerForms, JsonAndTicRoundTrips) {
  const CTavSmtpServer rec = FullRecord();
  for (const bool bTic : {false, true}) {
    SCOPED_TRACE(bTic ? "Tic" : "JSON");
    CStr sText, sErr;
    TavTermErr err;
    {
      TavStrStream s(sText);
      ASSERT_TRUE(s.Open(false, err, sErr));
      ASSERT_TRUE(bTic ? rec.PutTic(s, err, sErr) : rec.PutJson(s, 0, false, 0x20, err, sErr))
          << sErr.GetRawString();
    }
    CTavSmtpServer back;
    TavStrStream s(sText);
    ASSERT_TRUE(s.Open(true, err, sErr));
    ASSERT_TRUE(bTic ? back.GetTic(s, err, sErr) : back.GetJson(s, 0, false, err, sErr))
        << sErr.GetRawString() << "\n"
        << sText.GetRawString();
    EXPECT_STREQ(rec.m_sHostA, back.m_sHostA);
    EXPECT_EQ(465, back.m_nPort);
    EXPECT_TRUE(back.m_bSSL);
    EXPECT_FALSE(back.m_bStartTls);
    EXPECT_TRUE(back.m_bUseOAuth2);
    EXPECT_EQ(CTavSmtpServer::OAuthMicrosoft365, back.m_eOAuthProv);
    EXPECT_STREQ("master", back.m_sPasswordEncMasterA);
    EXPECT_STREQ("o@example.com", back.m_sOAuthEmail);
    EXPECT_STREQ("bounce@example.com", back.m_sMailFromA);
    EXPECT_STREQ(bTic ? "" : "pw \"quoted\"", back.m_sPasswordClearA);
    EXPECT_STREQ(bTic ? "refresh" : "", back.m_sRefreshTokenA);
    EXPECT_STREQ(bTic ? "" : "refresh-enc", back.m_sRefreshTokenEncMasterA);
    EXPECT_TRUE(back.m_sAccessTokenA.IsEmpty());
    EXPECT_EQ(-1, sText.Find("access"));
  }
}

TEST(SmtpServerForms, ReadersKeepWhatIsMissingButTheProvider) {
  const struct {
    bool bTic;
    const char* pszText;
    int nPort;
  } cases[] = {
      {false, "{\"m_nPort\": \"25\", \"future\": [1, {\"a\": 2}], \"m_sHostA\": 'h'}", 587},
      {false, "{\"m_nPort\": 2525}", 2525},
      {true, "[a:1:h|b=2525|z:3:xyz|]", 2525},
      {true, "[e:2:pw|]", 587},
  };
  for (const auto& c : cases) {
    CTavSmtpServer rec;
    rec.m_eOAuthProv = CTavSmtpServer::OAuthGoogle;
    CStr sText(c.pszText), sErr;
    TavTermErr err;
    TavStrStream s(sText);
    ASSERT_TRUE(s.Open(true, err, sErr));
    ASSERT_TRUE(c.bTic ? rec.GetTic(s, err, sErr) : rec.GetJson(s, 0, false, err, sErr))
        << c.pszText << ": " << sErr.GetRawString();
    EXPECT_EQ(c.nPort, rec.m_nPort) << c.pszText;
    EXPECT_EQ(CTavSmtpServer::OAuthNone, rec.m_eOAuthProv) << c.pszText;
    EXPECT_TRUE(rec.m_bStartTls) << c.pszText;
  }
  CTavSmtpServer rec;
  CStr sText("[e:2:pw|]"), sErr;
  TavTermErr err;
  TavStrStream s(sText);
  ASSERT_TRUE(s.Open(true, err, sErr));
  ASSERT_TRUE(rec.GetTic(s, err, sErr));
  EXPECT_STREQ("pw", rec.m_sPasswordClearA);  // read, though never written
  EXPECT_EQ(-1, rec.StrA().Find("hash(RefreshToken)"));
  EXPECT_NE(-1, FullRecord().StrA().Find(" hash(RefreshToken)="));
}

struct CAddrCase {
  const char* pszLabel;
  const char* pszAddr;
  bool bNeedDot;
  const char* pszErr;  // null: valid
  int nPos;
};

TEST(EmailAddr, Table) {
  const CAddrCase cases[] = {
      {"plain", "john.doe@example.com", true, nullptr, -1},
      {"apostrophe and plus", "o'neil+x@mail-1.example.org", true, nullptr, -1},
      {"no dot allowed", "user@localhost", false, nullptr, -1},
      {"empty", "", false, "Email address cannot be empty", -1},
      {"short", "a@b.c", false, "E-mail address is too short", -1},
      {"no at", "userexample.com", false, "E-mail address does not contain '@'", -1},
      {"double dot", "a..b@example.com", false, "E-mail address cannot contain '..'", 1},
      {"two at", "a@b@example.com", false, "E-mail address cannot contain more than one '@'", 1},
      {"starts with dot", ".abc@example.com", false, "E-mail address cannot start with '.'", 0},
      {"ends with plus", "abc@example.com+", false, "E-mail address cannot end with '+'", 15},
      {"short server", "abcdef@a.b", false, "E-mail server name is too short", 7},
      {"box ends with dot", "abc.@example.com", false, "E-mail box name cannot end with '.'", 3},
      {"server starts with dot", "abc@.example.com", false,
       "E-mail server name cannot end with '.'", 4},
      {"bad box char", "ab c@example.com", false,
       "E-mail box name cannot contain character ' ', it can be only a-z A-Z 0-9 _ - @ . + '", 2},
      {"bad server char", "abc@exa+mple.com", false,
       "E-mail server name cannot contain character '+', it can be only a-z A-Z 0-9 - .", 7},
      {"box without letters", "_-_@example.com", false,
       "E-mail name does not contain letters or digits", -1},
      {"dot required", "user@localhost", true, "E-mail server name is invalid", -1},
  };
  for (const CAddrCase& c : cases) {
    int nPos = 99;
    TavTermErr err;
    CStr sErr;
    bool bOk = TavIsGoodEmailAddr(c.pszAddr, c.bNeedDot, nPos, err, sErr);
    EXPECT_EQ(c.pszErr == nullptr, bOk) << c.pszLabel;
    if (c.pszErr) {
      EXPECT_STREQ(c.pszErr, sErr) << c.pszLabel;
    }
    EXPECT_EQ(c.nPos, nPos) << c.pszLabel;
  }
}

}  // namespace
