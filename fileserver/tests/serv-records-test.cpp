// Covers the server settings and server user records: defaults, Tix round
// trips, the hand-written examples of FORMAT.md, the older key names, the
// hand-prepared members and the password forms.
#include <gtest/gtest.h>

#include "fileserver/qz-serv-account.h"
#include "fileserver/qz-serv-settings.h"
#include "fileserver/tests/fileserver-test-util.h"

using CStr = TAV::CStringT<char>;
using zemo::test::FromTix;
using zemo::test::TixText;

namespace {

// Turns settings and account records into Tix text and back, and checks what survives.
// SettingsText and ReadSettings wrap PutTix and GetTix for the settings, and Text and Read in the
// ServAccount fixture do so for accounts. A round trip writes a record, reads the text into a
// fresh one and writes that again, so that two equal texts stand for equal records. Reading the
// settings example also fills process-wide alert values, which that test has to reset. The account
// tests protect passwords with the keys held by the fixture, and one switches those keys halfway.
CStr SettingsText(const QzServSettings& rec) {
  return TixText(
      [&](TavStream& s, TavTermErr& e, CStr& t) { return rec.PutTix(s, true, 0, e, t); });
}

// False means that GetTix refused the text; sErr then holds the message the tests compare or
// print.
bool ReadSettings(const CStr& sText, QzServSettings& rec, CStr& sErr) {
  return FromTix(
      sText, [&](TavStream& s, TavTermErr& e, CStr& t) { return rec.GetTix(s, e, t); }, sErr);
}

TEST(ServSettings, DefaultsServeLocallyWithAuthentication) {
  QzServSettings rec;
  EXPECT_EQ(43333, rec.m_nQztpFilePort);
  EXPECT_TRUE(rec.m_bRequestAuthentication);
  EXPECT_TRUE(rec.m_bQztpFileLocalOnly);
  EXPECT_TRUE(rec.m_SSLParams.m_bSSLAllowed && rec.m_SSLParams.m_bPlainAllowed);
}

// The values set here are meant to survive the trip. Port 40000, for instance, differs from the
// default 43333, so a key that GetTix skipped would fall back to its default and the second text
// would differ. The quotes inside the group name check that the writer escapes them and the reader
// undoes it.
TEST(ServSettings, RoundTripKeepsEveryKey) {
  QzServSettings rec;
  rec.m_sGeneralLogFolder = "/var/log/zemo";
  rec.m_eLogLevel = 4;
  rec.m_bOfferBasicAuth = true;
  rec.m_bOfferDigestAuth = false;
  rec.m_SSLParams.m_bPlainAllowed = false;
  rec.m_sSSLAllowedCiphers = "HIGH";
  rec.m_nQztpFilePort = 40000;
  rec.m_bQztpFileLocalOnly = false;
  rec.m_sVNCAuthPasswordEncLocA = "encrypted_per_usr-xyz";
  rec.m_sJobServerSysGroup = "jobs \"quoted\"";
  CStr sText = SettingsText(rec);
  QzServSettings back;
  CStr sErr;
  ASSERT_TRUE(ReadSettings(sText, back, sErr)) << sErr.GetRawString();
  EXPECT_STREQ(sText, SettingsText(back));
  EXPECT_TRUE(back.m_bOfferBasicAuth);
  EXPECT_FALSE(back.m_bOfferDigestAuth);
  EXPECT_EQ(-1, sText.Find("AlertEmail"));  // nothing hand-prepared was read
}

TEST(ServSettings, HandWrittenExampleReadsAndKeepsItsMembers) {
  QzServSettings rec;
  CStr sErr;
  ASSERT_TRUE(ReadSettings(zemo::test::FormatExample("## settings.tix").c_str(), rec, sErr))
      << sErr.GetRawString();
  EXPECT_EQ(3, rec.m_eLogLevel);
  EXPECT_TRUE(rec.m_bOfferBasicAuth);  // the older name "BasicAuth"
  EXPECT_EQ(43444, rec.m_nQztpFilePort);
  EXPECT_FALSE(rec.m_bQztpFileLocalOnly);
  EXPECT_STREQ("nas", rec.m_sWebUiSetupMode);
  EXPECT_STREQ("admin@example.com", g_sAlertEmailA);
  EXPECT_STREQ("smtp.example.com", g_AlertSmtpServer.m_sHostA);
  EXPECT_STREQ("mail-secret", g_AlertSmtpServer.m_sPasswordClearA);
  // A save writes the hand-prepared members back, the password protected.
  CStr sText = SettingsText(rec);
  EXPECT_NE(-1, sText.Find("AlertEmail = \"admin@example.com\"")) << sText.GetRawString();
  EXPECT_NE(-1, sText.Find("Host = \"smtp.example.com\"")) << sText.GetRawString();
  // The clear password must not reach the saved text, yet reading that text below has to yield it
  // again. The second save must then equal the first, protected password included.
  EXPECT_EQ(-1, sText.Find("mail-secret")) << sText.GetRawString();
  QzServSettings back;
  ASSERT_TRUE(ReadSettings(sText, back, sErr)) << sErr.GetRawString();
  EXPECT_STREQ("mail-secret", back.m_SmtpServer.m_sPasswordClearA);
  EXPECT_STREQ(sText, SettingsText(back));
  // These globals outlive the record. They are emptied so that later tests of the same process do
  // not start with the example's alert address and mail server.
  g_sAlertEmailA.Empty();
  g_AlertSmtpServer = CTavSmtpServer();
}

TEST(ServSettings, BadInputFails) {
  struct {
    const char* pszLabel;
    const char* pszText;
    const char* pszErr;
  } cases[] = {
      {"quoted key", "<ServerSettings>\n\"LogLevel\" = 3\n</ServerSettings>\n",
       "string where token expected: LogLevel"},
      {"bad bool", "<ServerSettings>\nPreventSleep = Maybe\n</ServerSettings>\n", nullptr},
      {"cut short", "<ServerSettings>\nLogLevel = 3\n", nullptr},
      {"other object", "<Settings>\n</Settings>\n", nullptr},
  };
  // Each case reads into a fresh record, so nothing carries over from the case before. A null
  // pszErr means only the failure counts, not its wording.
  for (const auto& c : cases) {
    QzServSettings rec;
    CStr sErr;
    EXPECT_FALSE(ReadSettings(c.pszText, rec, sErr)) << c.pszLabel;
    if (c.pszErr) {
      EXPECT_STREQ(c.pszErr, sErr) << c.pszLabel;
    }
  }
}

TEST(ServSettings, ServerModes) {
  QzServSettings a, b;
  CStr sDiffs;
  EXPECT_TRUE(a.EqualsServerMode(b, sDiffs));
  EXPECT_TRUE(sDiffs.IsEmpty());
  b.m_nVNCPort = 5900;
  EXPECT_FALSE(a.EqualsServerMode(b, sDiffs));
  // The differences come as member names, each closed by a semicolon, so one differing port gives
  // exactly this text.
  EXPECT_STREQ("m_nVNCPort;", sDiffs);
  a.m_sReportIpNameA = "box.example.com";
  a.SetServerMode(true, false, false);
  EXPECT_FALSE(a.m_bQztpFileLocalOnly);
  EXPECT_TRUE(a.m_sReportIpNameA.IsEmpty());
  EXPECT_FALSE(a.m_bGlobalDiscovery);
  // With the first argument true, the third one switches discovery and the port mapping on
  // together.
  a.SetServerMode(true, false, true);
  EXPECT_TRUE(a.m_bGlobalDiscovery && a.m_bQztpMapExtPortViaUpnp && !a.m_bDirectOnlyServer);
  // With the first argument false the server is local only again, even though the third is still
  // true.
  a.SetServerMode(false, false, true);
  EXPECT_TRUE(a.m_bQztpFileLocalOnly && a.m_bDirectOnlyServer && !a.m_bWebProxyServer);
  // b still has the VNC port 5900 that made the two differ above, so the copy must overwrite it as
  // well for the comparison to succeed.
  b.CopyServerModeFrom(a);
  EXPECT_TRUE(a.EqualsServerMode(b, sDiffs)) << sDiffs.GetRawString();
}

// ---------------------------------------------------------------------------
// Accounts

class ServAccount : public ::testing::Test {
 protected:
  // bPerComputer picks the binding of the saved passwords: true writes them under PasswordProt,
  // false under PwdEncrPerUser.
  static CStr Text(QzServAccount& a, bool bPerComputer) {
    return TixText([&](TavStream& s, TavTermErr& e, CStr& t) {
      return a.PutTix(s, bPerComputer, true, 1, e, t);
    });
  }
  static bool Read(const CStr& sText, QzServAccount& a, CStr& sErr) {
    return FromTix(
        sText, [&](TavStream& s, TavTermErr& e, CStr& t) { return a.GetTix(s, e, t); }, sErr);
  }
  // Holds the key files that password protection uses during a test. SwitchKeys replaces them,
  // which makes the process act like another computer.
  zemo::test::CKeyFilesScope m_keys;
};

TEST_F(ServAccount, RoundTripInBothBindings) {
  for (bool bPerComputer : {true, false}) {
    QzServAccount a;
    a.UserID = "carol";
    a.EMail = "carol@example.com";
    a.SetPwd("carol-pw");
    a.SetSysUserPwd("sys-pw");
    a.HomeFolder = "/srv/carol";
    a.HomeMapping.Map().SetAt("Music", "/srv/music");
    a.IsAdmin = true;
    a.DiskQuota = -1;
    CStr sText = Text(a, bPerComputer);
    EXPECT_EQ(-1, sText.Find("carol-pw")) << sText.GetRawString();
    EXPECT_EQ(-1, sText.Find("sys-pw")) << sText.GetRawString();
    EXPECT_NE(-1, sText.Find(bPerComputer ? "PasswordProt = \"encrypted_per_cmp-"
                                          : "PwdEncrPerUser = \"encrypted_per_usr-"))
        << sText.GetRawString();
    EXPECT_NE(-1, sText.Find("DiskQuota = -1"));
    QzServAccount b;
    CStr sErr;
    ASSERT_TRUE(Read(sText, b, sErr)) << sErr.GetRawString();
    EXPECT_STREQ("carol-pw", b.GetPwd());
    EXPECT_STREQ("sys-pw", b.GetSysUserPwd());
    // Once a password has been decoded, both protected fields are empty. A protected field that
    // still holds text after a read therefore marks a password that could not be decoded.
    EXPECT_TRUE(b.PasswordProt.IsEmpty() && b.PwdEncrPerUser.IsEmpty());
    CStr sDir;
    EXPECT_TRUE(b.HomeMapping.Map().Lookup("Music", sDir));
    EXPECT_STREQ("/srv/music", sDir);
    EXPECT_STREQ(a.StrA(), b.StrA());
  }
}

// When a record has both forms, the clear password wins over the protected one. The next save
// protects dave-pw anew, so neither the clear text nor the stale value is written.
TEST_F(ServAccount, ClearPasswordIsReadButNeverWritten) {
  QzServAccount a;
  CStr sErr;
  ASSERT_TRUE(
      Read("<Account>\nUserID = \"dave\"\nPasswordClear = \"dave-pw\"\n"
           "PasswordProt = \"encrypted_per_cmp-stale\"\n</Account>\n",
           a, sErr))
      << sErr.GetRawString();
  EXPECT_STREQ("dave-pw", a.GetPwd());
  CStr sText = Text(a, true);
  EXPECT_EQ(-1, sText.Find("PasswordClear")) << sText.GetRawString();
  EXPECT_EQ(-1, sText.Find("dave-pw")) << sText.GetRawString();
  EXPECT_EQ(-1, sText.Find("stale")) << sText.GetRawString();
}

TEST_F(ServAccount, PasswordOfAnotherComputerIsKeptUnchanged) {
  QzServAccount a;
  a.UserID = "erin";
  a.SetPwd("erin-pw");
  CStr sText = Text(a, true);
  // The switch must come after the save and before the read: the text is then bound to keys that
  // the reader no longer has.
  m_keys.SwitchKeys("elsewhere");
  QzServAccount b;
  CStr sErr;
  ASSERT_TRUE(Read(sText, b, sErr)) << sErr.GetRawString();  // still loads
  EXPECT_TRUE(b.GetPwd().IsEmpty());
  // Has to be an ASSERT: with an empty value, the search below would look for an empty
  // PasswordProt and prove nothing about keeping it.
  ASSERT_FALSE(b.PasswordProt.IsEmpty());
  // Saved per user, the unreadable per-computer value goes out as it came.
  CStr sSaved = Text(b, false);
  EXPECT_NE(-1, sSaved.Find("PasswordProt = \"" + b.PasswordProt + "\"")) << sSaved.GetRawString();
  // There is no readable password to protect per user, so that field is written empty.
  EXPECT_NE(-1, sSaved.Find("PwdEncrPerUser = \"\"")) << sSaved.GetRawString();
}

TEST_F(ServAccount, EmptyHomeMappingAndTrimmedFolders) {
  QzServAccount a;
  a.HomeFolder = "  /srv/x ";
  a.SysUserID = " sys ";
  CStr sText = Text(a, true);
  EXPECT_NE(-1, sText.Find("HomeMapping = <AccountHomeMap>\n    Pairs = (  ) </AccountHomeMap>\n"))
      << sText.GetRawString();
  EXPECT_NE(-1, sText.Find("HomeFolder = \"/srv/x\""));
  QzServAccount b;
  // The pair set beforehand must be gone after the read: an empty list in the text replaces the
  // map instead of adding to it.
  b.HomeMapping.Map().SetAt("old", "/old");
  CStr sErr;
  ASSERT_TRUE(Read(sText, b, sErr)) << sErr.GetRawString();
  EXPECT_EQ(0u, b.HomeMapping.Map().GetCount());
}

TEST_F(ServAccount, BadHomeMappingFails) {
  QzServAccount a;
  CStr sErr;
  EXPECT_FALSE(
      Read("<Account>\nHomeMapping = <AccountHomeMap>\nPairs = ( x ) </AccountHomeMap>\n"
           "</Account>\n",
           a, sErr));
  // Checked before the next Read, which reuses sErr.
  EXPECT_STREQ("TIX_GET_OBJ_LIST expecting | getting x", sErr);
  EXPECT_FALSE(Read("<Account>\nUserID = \"cut\"\n", a, sErr));
}

// An ID is local if it is exactly user_local_qz_el, in that case, or if it starts with -local- in
// either case. So -LOCAL-Bob is local, while x-local-bob, with the same text further in, is not.
TEST(ServAccountId, LocalAccounts) {
  struct {
    const char* pszId;
    bool bLocal;
  } cases[] = {
      {"user_local_qz_el", true}, {"-local-bob", true}, {"-LOCAL-Bob", true},
      {"x-local-bob", false},     {"bob", false},       {"USER_LOCAL_QZ_EL", false},
  };
  for (const auto& c : cases) {
    QzServAccount a;
    a.UserID = c.pszId;
    EXPECT_EQ(c.bLocal, a.IsLocalAcct()) << c.pszId;
  }
}

}  // namespace
