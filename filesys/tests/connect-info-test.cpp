// connect-info-test.cpp: the connection description: defaults and copies,
// the password, the conversions of the secrets between their forms (local
// key file included), the secure-scheme switch and the texts.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filesys/qz-connect-info.h"
#include "portable/crypto/tav-digest.h"
#include "portable/crypto/tav-password.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace {

using Str = TAV::CStringT<char>;

// Checks how a QzConnectInfo record holds, converts and prints its secrets. The round-trip tests
// fill a record, seal its secrets into a stored form, empty the in-memory members and restore
// them, so a value that comes back can only have come from the stored form. Local forms depend on
// a key file and master forms on a passed key or on the password in g_QzAcct_conn; both the key
// file path and that account are process-wide, so the fixture sets them around each test. The
// other tests run tables of URLs and fields through the scheme switch, the summary and the
// diagnostic line. Errors reported softly are seen through CAssertCapture, which must exist before
// the call that reports.
std::string S(const Str& s) { return std::string(s.GetRawString(), s.GetLength()); }

// Every test that touches the local form gets its own key file, and the
// signed-in account is reset around each test.
class ConnectInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the path is set here. The tests rely on the first sealing call to create the file,
    // which is why some of them seal a throwaway value before they look at the key file.
    m_sKeyFile = m_dir.File("Zemo/local-secret.key");
    QzSetLocalSecretKeyFile(m_sKeyFile.c_str());
    g_QzAcct_conn = QzAccountInfo();
  }
  void TearDown() override {
    // The path is process-wide, so it is replaced by an empty one; otherwise later code would
    // still point into this test's folder.
    QzSetLocalSecretKeyFile(Str());
    g_QzAcct_conn = QzAccountInfo();
  }

  // A record with all four secrets in memory.
  static QzConnectInfo WithSecrets() {
    // The password goes through SetPwd because its member holds the garbled text, while the two
    // tokens and the private key are kept in clear and assigned directly. The non-ASCII letter and
    // the line breaks make the round trips cover more than plain one-line text.
    QzConnectInfo ci;
    ci.m_sUrlA = "sftp://host.example/home";
    ci.SetPwd("pa55 wörd");
    ci.m_sRefreshTokenA = "refresh-1";
    ci.m_sAccessTokenA = "access-1";
    ci.m_sPrivateKeyA = "-----BEGIN KEY-----\nabc\n-----END KEY-----\n";
    return ci;
  }
  // Empties the garbled password member directly and not with SetPwd(""), because removing a
  // password that way also empties its local and master forms, and those are what the restore must
  // read next.
  static void EmptyInMemory(QzConnectInfo& ci) {
    ci.m_sPasswordGarbledA.Empty();
    ci.m_sRefreshTokenA.Empty();
    ci.m_sAccessTokenA.Empty();
    ci.m_sPrivateKeyA.Empty();
  }
  // A key and IV of the given sizes, bytes counting up from a seed.
  struct CKeyIV {
    // The IV starts at three times the seed so that it differs from the key: seed 1 gives key
    // bytes 1 to 32 and IV bytes 3 to 18, seed 7 gives key bytes 7 to 38 and IV bytes 21 to 36.
    // The casts wrap a value above 255.
    CKeyIV(int nKey, int nIV, unsigned char seed) {
      for (int i = 0; i < nKey; i++) key.Add(static_cast<unsigned char>(seed + i));
      for (int i = 0; i < nIV; i++) iv.Add(static_cast<unsigned char>(seed * 3 + i));
    }
    TAV::CTavArray<unsigned char> key, iv;
  };

  zemo::test::CTempDir m_dir;
  std::string m_sKeyFile;
  // A 32-byte key with a 16-byte IV is the size the master form accepts; the wrong-size test below
  // passes a 16-byte key and expects a refusal.
  CKeyIV m_k1{32, 16, 1};
  CKeyIV m_k7{32, 16, 7};
};

// ---------------------------------------------------------------------------
// Defaults and copies

TEST_F(ConnectInfoTest, DefaultsAreThoseOfTheRecord) {
  QzConnectInfo ci;
  // Each row carries its expected value and a label, so a failure in the loop names the flag. A
  // changed default must be changed here too, on purpose, since it alters the behaviour of records
  // that set nothing.
  struct {
    const char* pszName;
    bool bValue, bExpected;
  } flags[] = {
      {"UseProxy", ci.m_bUseProxy, true},
      {"EncodeUTF8", ci.m_bEncodeUTF8, true},
      {"HostBasedAddr", ci.m_bHostBasedAddr, true},
      {"UseMLSD", ci.m_bUseMLSD, true},
      {"DataConnSessionReuse", ci.m_bDataConnSessionReuse, true},
      {"SendCookies", ci.m_nonper.m_bSendCookies, true},
      {"SSL", ci.m_bSSL, false},
      {"IgnoreBadCerts", ci.m_bIgnoreBadCerts, false},
      {"WinInet", ci.m_bWinInet, false},
      {"ActiveMode", ci.m_bActiveMode, false},
      {"QztpPlainDirect", ci.m_bQztpPlainDirect, false},
      {"ExportNativeDocs", ci.m_bExportNativeDocs, false},
      {"CopyLockedFiles", ci.m_nonper.m_bCopyLockedFiles, false},
      {"ExportPlainTokens", ci.m_nonper.m_bExportPlainTokens, false},
  };
  for (const auto& f : flags) EXPECT_EQ(f.bValue, f.bExpected) << f.pszName;
  EXPECT_TRUE(ci.m_sUrlA.IsEmpty());
  EXPECT_TRUE(ci.m_sPasswordGarbledA.IsEmpty());
  EXPECT_EQ(ci.m_nUpDownThreads, 5);
  EXPECT_EQ(ci.m_nonper.m_nReconnectSeconds, 300);
  EXPECT_EQ(ci.m_nonper.m_nTimeoutSeconds, 90);
  // Zero stands for a connection that has not been seen yet, so a new record must not start with
  // the current time.
  EXPECT_EQ(ci.m_nonper.m_tLastSeen.GetTime(), 0);
  EXPECT_EQ(ci.m_nonper.m_pGuiPromptFunc, nullptr);
}

TEST_F(ConnectInfoTest, CopyTakesEveryMemberOfBothPartsAndSharesNothing) {
  QzConnectInfo a = WithSecrets();
  // The values set from here on differ from the defaults, for example 9 threads against 5 and a
  // timeout of 7 against 90, so a member left out of the copy would show its default and fail. A
  // member added to the record should get a line here and a check below.
  a.m_sPasswordEncLocA = "loc";
  a.m_sCommentA = "comment";
  a.m_sUrlExpanded = "expanded";
  a.m_bUseProxy = false;
  a.m_nUpDownThreads = 9;
  a.m_sOAuthRedirectUriA = "http://localhost/cb";
  a.m_nonper.m_nTimeoutSeconds = 7;
  a.m_nonper.m_sFrEmailA = "fr@example.com";
  a.m_nonper.m_tLastSeen = CTime(123456);
  int context = 0;
  // The context is copied as a bare address: both copies point to the same variable, which the
  // record does not own and which must outlive all of them.
  a.m_nonper.m_pGuiPromptContext = &context;

  QzConnectInfo b(a);
  // Declared first and assigned on the next line so that the assignment operator runs; an
  // initialiser would call the copy constructor, which the line above already covers.
  QzConnectInfo c;
  c = a;
  for (const QzConnectInfo* p : {&b, &c}) {
    EXPECT_TRUE(p->m_sPasswordGarbledA.IsEqual(a.m_sPasswordGarbledA));
    EXPECT_EQ(S(p->m_sPasswordEncLocA), "loc");
    EXPECT_EQ(S(p->m_sPrivateKeyA), S(a.m_sPrivateKeyA));
    EXPECT_EQ(S(p->m_sCommentA), "comment");
    EXPECT_EQ(S(p->m_sUrlExpanded), "expanded");
    EXPECT_FALSE(p->m_bUseProxy);
    EXPECT_EQ(p->m_nUpDownThreads, 9);
    EXPECT_EQ(S(p->m_sOAuthRedirectUriA), "http://localhost/cb");
    EXPECT_EQ(p->m_nonper.m_nTimeoutSeconds, 7);
    EXPECT_EQ(S(p->m_nonper.m_sFrEmailA), "fr@example.com");
    EXPECT_EQ(p->m_nonper.m_tLastSeen.GetTime(), 123456);
    EXPECT_EQ(p->m_nonper.m_pGuiPromptContext, &context);
  }
  // Changing one copy and then reading the source shows that the strings have separate contents,
  // in the record itself and in its nested m_nonper part.
  b.m_sAccessTokenA.Append("-changed");
  b.m_nonper.m_sFrEmailA.Empty();
  EXPECT_EQ(S(a.m_sAccessTokenA), "access-1");
  EXPECT_EQ(S(a.m_nonper.m_sFrEmailA), "fr@example.com");
}

TEST_F(ConnectInfoTest, AccountBecomesConnectionWithItsGarbledPassword) {
  QzAccountInfo acct;
  acct.Url = "qztps://joe.zemo";
  acct.UserId = "joe";
  acct.SetPwd("secret");
  acct.UserEmail = "joe@example.com";
  acct.DisplayName = "Joe";
  QzConnectInfo ci = QzAccountToConnectInfo(acct);
  EXPECT_EQ(S(ci.m_sUrlA), "qztps://joe.zemo");
  EXPECT_EQ(S(ci.m_sUserIdA), "joe");
  // The garbled text is carried over as it stands, without decoding it. That works only because
  // both record types garble alike, which the GetPwd check on the next line confirms.
  EXPECT_TRUE(ci.m_sPasswordGarbledA.IsEqual(acct.PasswordEnc));
  EXPECT_EQ(S(ci.GetPwd()), "secret");
  EXPECT_EQ(S(ci.m_sUserEmailA), "joe@example.com");
  EXPECT_EQ(S(ci.m_sDisplayNameA), "Joe");
  // A setting the account does not supply keeps the default of a new record.
  EXPECT_TRUE(ci.m_bUseProxy);
}

// ---------------------------------------------------------------------------
// Password

TEST_F(ConnectInfoTest, SetPwdReportsChangeAndGarblesRepeatably) {
  // Two separate records show that garbling depends on the password alone. Other tests lean on
  // this when they compare garbled members for equality instead of decoding them, and SetPwd's
  // report of a change can be checked the same way.
  QzConnectInfo a, b;
  EXPECT_TRUE(a.SetPwd("one"));
  EXPECT_FALSE(a.SetPwd("one")) << "same password twice";
  EXPECT_TRUE(b.SetPwd("one"));
  EXPECT_TRUE(a.m_sPasswordGarbledA.IsEqual(b.m_sPasswordGarbledA)) << "garbling is repeatable";
  // Find returns -1 when the text does not occur, so the clear password must not be readable
  // inside the garbled one.
  EXPECT_EQ(a.m_sPasswordGarbledA.Find("one"), -1);
  Str sClear, sErr;
  TavTermErr err;
  ASSERT_TRUE(a.GetPassword(sClear, err, sErr));
  EXPECT_EQ(S(sClear), "one");
  EXPECT_TRUE(a.SetPwd("two"));
  EXPECT_EQ(S(a.GetPwd()), "two");

  // These texts need not be decryptable. They stand in place of stored forms that would bring the
  // old password back at the next restore if removing the password left them there.
  a.m_sPasswordEncLocA = "stale-local";
  a.m_sPasswordEncMasterA = "stale-master";
  EXPECT_TRUE(a.SetPwd(""));
  EXPECT_TRUE(a.m_sPasswordGarbledA.IsEmpty());
  EXPECT_TRUE(a.m_sPasswordEncLocA.IsEmpty()) << "a removed password takes its forms along";
  EXPECT_TRUE(a.m_sPasswordEncMasterA.IsEmpty());
  EXPECT_FALSE(a.SetPwd(""));
}

TEST_F(ConnectInfoTest, EmptyGarbledPasswordIsAnEmptyPassword) {
  QzConnectInfo ci;
  // The output starts filled so that the test can tell an output set to empty from one that was
  // not touched.
  Str sClear = "junk", sErr;
  TavTermErr err;
  EXPECT_TRUE(ci.GetPassword(sClear, err, sErr));
  EXPECT_TRUE(sClear.IsEmpty());
}

TEST_F(ConnectInfoTest, UndecryptableGarbledPasswordIsSoftReportedAndEmpty) {
  QzConnectInfo ci;
  ci.m_sPasswordGarbledA = "bm30JRCyA5UoVpcmIELgWTZln17aKG==";
  Str sClear, sErr;
  TavTermErr err;
  EXPECT_FALSE(ci.GetPassword(sClear, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  // Capturing starts after the GetPassword call, so the single report expected below belongs to
  // GetPwd. GetPassword hands the failure to its caller, while GetPwd has no error output and
  // therefore reports it and returns an empty string.
  zemo::test::CAssertCapture capture;
  EXPECT_TRUE(ci.GetPwd().IsEmpty());
  ASSERT_EQ(capture.Exprs(), std::vector<std::string>{"bDec"});
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

// ---------------------------------------------------------------------------
// Local form

TEST_F(ConnectInfoTest, LocalFormRoundTripGivesTheSecretsBack) {
  QzConnectInfo ci = WithSecrets();
  // Taken before the conversion, as the reference for the password and the private key after the
  // restore.
  const QzConnectInfo orig = ci;
  ci.ConvGarbledToEncLocal();
  for (const Str* p : {&ci.m_sPasswordEncLocA, &ci.m_sRefreshTokenEncLocA,
                       &ci.m_sAccessTokenEncLocA, &ci.m_sPrivateKeyEncLocA}) {
    // The prefix is exactly 18 characters long. It is what marks a stored value as sealed; a value
    // without it is read as clear text.
    EXPECT_EQ(S(p->Left(18)), "encrypted_per_usr-");
    EXPECT_EQ(p->Find("refresh-1"), -1);
  }
  EXPECT_EQ(S(ci.m_sAccessTokenA), "access-1") << "in-memory members stay filled";
  struct stat st = {};
  ASSERT_EQ(stat(m_sKeyFile.c_str(), &st), 0);
  // The mask drops the file type bits. The key file must be readable and writable by its owner
  // alone, because a file open to others is refused on the next use.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EmptyInMemory(ci);
  Str sErr;
  TavTermErr err;
  // The key and IV are required arguments, but no master form is filled here, so the secrets come
  // from the local forms.
  ASSERT_TRUE(ci.ConvEncExternalOrLocalToGarbled(m_k1.key, m_k1.iv, err, sErr)) << S(sErr);
  EXPECT_EQ(S(ci.GetPwd()), "pa55 wörd");
  EXPECT_TRUE(ci.m_sPasswordGarbledA.IsEqual(orig.m_sPasswordGarbledA));
  EXPECT_EQ(S(ci.m_sRefreshTokenA), "refresh-1");
  EXPECT_EQ(S(ci.m_sAccessTokenA), "access-1");
  EXPECT_EQ(S(ci.m_sPrivateKeyA), S(orig.m_sPrivateKeyA));
  for (const Str* p : {&ci.m_sPasswordEncLocA, &ci.m_sRefreshTokenEncLocA,
                       &ci.m_sAccessTokenEncLocA, &ci.m_sPrivateKeyEncLocA}) {
    // Emptying a form once it has been read leaves one copy of the secret, in memory. A record
    // that is to be stored again must therefore be converted again first.
    EXPECT_TRUE(p->IsEmpty()) << "the form read is emptied";
  }
}

TEST_F(ConnectInfoTest, StoredFormIsWrittenOnlyWhenEmptyOrStale) {
  QzConnectInfo ci = WithSecrets();
  ci.ConvGarbledToEncLocal();
  // Snapshot of the first sealing. The comparisons below are made with these bytes, to tell a form
  // that was kept from one that was written anew.
  const QzConnectInfo first = ci;
  ci.ConvGarbledToEncLocal();
  EXPECT_TRUE(ci.m_sPasswordEncLocA.IsEqual(first.m_sPasswordEncLocA))
      << "a form holding the current secret is kept byte for byte";
  EXPECT_TRUE(ci.m_sAccessTokenEncLocA.IsEqual(first.m_sAccessTokenEncLocA));

  // Regression: a refreshed token or a new password must not leave the old
  // value in the stored form.
  ci.m_sAccessTokenA = "access-2";
  // Three cases go into one conversion: the access token and the password are replaced, so their
  // forms must be rewritten, while the refresh token is emptied, so its form must stay.
  ci.SetPwd("new password");
  ci.m_sRefreshTokenA.Empty();
  ci.ConvGarbledToEncLocal();
  EXPECT_FALSE(ci.m_sAccessTokenEncLocA.IsEqual(first.m_sAccessTokenEncLocA));
  EXPECT_TRUE(ci.m_sRefreshTokenEncLocA.IsEqual(first.m_sRefreshTokenEncLocA))
      << "an empty secret leaves its form alone";
  EmptyInMemory(ci);
  Str sErr;
  TavTermErr err;
  ASSERT_TRUE(ci.ConvEncExternalOrLocalToGarbled(m_k1.key, m_k1.iv, err, sErr));
  EXPECT_EQ(S(ci.m_sAccessTokenA), "access-2");
  EXPECT_EQ(S(ci.GetPwd()), "new password");
  // The refresh token was empty in memory at the second conversion and still comes back, so an
  // empty member does not count as a request to delete the stored secret.
  EXPECT_EQ(S(ci.m_sRefreshTokenA), "refresh-1");
}

TEST_F(ConnectInfoTest, ClearValueInLocalFormIsReadAndThenSealed) {
  QzConnectInfo ci;
  // Without the sealing prefix the text is taken as the secret itself, which lets a value stored
  // in clear still be read.
  ci.m_sRefreshTokenEncLocA = "legacy-clear-token";
  Str sErr;
  TavTermErr err;
  ASSERT_TRUE(ci.ConvEncExternalOrLocalToGarbled(m_k1.key, m_k1.iv, err, sErr));
  EXPECT_EQ(S(ci.m_sRefreshTokenA), "legacy-clear-token");
  // The form is filled again with the very secret that is in memory. Although the two match, the
  // conversion must seal it, so holding the current value is not enough for a form to be kept; it
  // must also be sealed.
  ci.m_sRefreshTokenEncLocA = "legacy-clear-token";
  ci.ConvGarbledToEncLocal();
  EXPECT_EQ(S(ci.m_sRefreshTokenEncLocA.Left(18)), "encrypted_per_usr-");
}

TEST_F(ConnectInfoTest, UntrustedKeyFileIsRefused) {
  Str sProt, sErr;
  TavTermErr err;
  // Creates the key file, which chmod needs, and gives a sealed value that was good before the
  // permissions changed.
  ASSERT_TRUE(QzProtectLocalSecret("x", sProt, err, sErr)) << S(sErr);
  ASSERT_EQ(chmod(m_sKeyFile.c_str(), 0644), 0);
  // A refused sealing must leave its output as it was, so that a caller does not lose the form it
  // already has.
  Str sOut = "unchanged";
  EXPECT_FALSE(QzProtectLocalSecret("x", sOut, err, sErr));
  EXPECT_EQ(S(sOut), "unchanged");
  EXPECT_NE(sErr.Find(m_sKeyFile.c_str()), -1);
  Str sClear;
  EXPECT_FALSE(QzUnprotectLocalSecret(sProt, sClear, err, sErr));
  EXPECT_TRUE(sClear.IsEmpty());
  struct stat st = {};
  ASSERT_EQ(stat(m_sKeyFile.c_str(), &st), 0);
  // The mode is still 0644 after two refusals. Tightening it is left to the user, whom the error
  // text helps by naming the path.
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "a refused file is never repaired";
}

TEST_F(ConnectInfoTest, UnprotectTable) {
  Str sProt, sErr;
  TavTermErr err;
  ASSERT_TRUE(QzProtectLocalSecret("value", sProt, err, sErr));
  struct {
    const char* pszLabel;
    Str sIn;
    bool bOk;
    const char* pszOut;
  } cases[] = {
      {"protected", sProt, true, "value"},
      {"empty", Str(), true, ""},
      {"no prefix", "plain", true, "plain"},
      {"per computer", "encrypted_per_cmp-AAAA", false, ""},
      {"damaged", "encrypted_per_usr-AAAAAAAAAAAAAAAAAAAAAA==xyz", false, ""},
      {"cut short", "encrypted_per_usr-AAAA", false, ""},
  };
  for (const auto& c : cases) {
    // Filled beforehand to show that a failed unsealing empties its output, unlike a failed
    // sealing, which leaves it alone.
    Str sClear = "prior";
    EXPECT_EQ(QzUnprotectLocalSecret(c.sIn, sClear, err, sErr), c.bOk) << c.pszLabel;
    EXPECT_EQ(S(sClear), c.pszOut) << c.pszLabel;
  }
  Str sEmpty = "x";
  // An empty secret succeeds and gives an empty form, with no prefix, so an empty form can mean
  // that there is nothing to restore.
  EXPECT_TRUE(QzProtectLocalSecret(Str(), sEmpty, err, sErr));
  EXPECT_TRUE(sEmpty.IsEmpty());
}

// ---------------------------------------------------------------------------
// Master form

TEST_F(ConnectInfoTest, MasterFormUnderExternalKeyRoundTrip) {
  QzConnectInfo ci = WithSecrets();
  const QzConnectInfo orig = ci;
  // The same key and IV must be passed again for the restore below; the record does not keep them.
  ci.ConvGarbledToEncExternal(m_k7.key, m_k7.iv);
  EXPECT_FALSE(ci.m_sPrivateKeyEncMasterA.IsEmpty());
  EXPECT_TRUE(ci.m_sPasswordEncLocA.IsEmpty()) << "the local forms are not touched";
  EmptyInMemory(ci);
  Str sErr;
  TavTermErr err;
  ASSERT_TRUE(ci.ConvEncExternalOrLocalToGarbled(m_k7.key, m_k7.iv, err, sErr)) << S(sErr);
  EXPECT_TRUE(ci.m_sPasswordGarbledA.IsEqual(orig.m_sPasswordGarbledA));
  EXPECT_EQ(S(ci.m_sRefreshTokenA), "refresh-1");
  EXPECT_EQ(S(ci.m_sAccessTokenA), "access-1");
  EXPECT_EQ(S(ci.m_sPrivateKeyA), S(orig.m_sPrivateKeyA));
  EXPECT_TRUE(ci.m_sPasswordEncMasterA.IsEmpty());
}

TEST_F(ConnectInfoTest, MasterFormUnderAccountPasswordRoundTrip) {
  // ConvGarbledToEncMaster takes no key and uses the password of g_QzAcct_conn, so the account
  // must be set before the call.
  g_QzAcct_conn.SetPwd("account password");
  QzConnectInfo ci = WithSecrets();
  ci.ConvGarbledToEncMaster();
  Str sPlain, sErr;
  TavTermErr err;
  // Decrypting the form directly with the account password shows which key was used, which a round
  // trip through the record alone would not prove.
  ASSERT_TRUE(
      QzDecryptStringA(ci.m_sAccessTokenEncMasterA, u"account password", sPlain, err, sErr));
  EXPECT_EQ(S(sPlain), "access-1");
  EmptyInMemory(ci);
  ASSERT_TRUE(ci.ConvEncMasterOrLocalToGarbled(err, sErr)) << S(sErr);
  EXPECT_EQ(S(ci.GetPwd()), "pa55 wörd");
  EXPECT_EQ(S(ci.m_sPrivateKeyA), S(WithSecrets().m_sPrivateKeyA));

  // The restore above emptied the master forms, so the secrets are sealed again before the account
  // password changes. The forms then belong to the earlier password and the restore has to fail.
  ci.ConvGarbledToEncMaster();
  EmptyInMemory(ci);
  g_QzAcct_conn.SetPwd("another password");
  EXPECT_FALSE(ci.ConvEncMasterOrLocalToGarbled(err, sErr));
  // With a start position of 0, rfind succeeds only at the beginning, so this is a prefix test;
  // the text after the colon gives the cause and is left open.
  EXPECT_EQ(
      S(sErr).rfind("Cannot decrypt Master-Saved password for: sftp://host.example/home: ", 0), 0u);
}

TEST_F(ConnectInfoTest, WrongKeySizeIsSoftReportedAndLeavesFormsEmpty) {
  QzConnectInfo ci = WithSecrets();
  zemo::test::CAssertCapture capture;
  CKeyIV shortKey(16, 16, 0);
  ci.ConvGarbledToEncExternal(shortKey.key, shortKey.iv);
  // One report for each of the four secrets: a failure on one does not stop the conversion from
  // trying the others.
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"rc", "rc", "rc", "rc"}));
  EXPECT_TRUE(ci.m_sPasswordEncMasterA.IsEmpty());
  EXPECT_TRUE(ci.m_sPrivateKeyEncMasterA.IsEmpty());
}

TEST_F(ConnectInfoTest, RestoreFailuresTable) {
  // The local sample carries the sealing prefix, since without it the text would be accepted as a
  // clear secret and the rows would not fail.
  const Str sBadLocal = "encrypted_per_usr-AAAAAAAAAAAAAAAAAAAAAA==AAAAAAAAAAAAAAAAAAAAAA==";
  const Str sBadMaster = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  // Each row names the form to fill and the in-memory member that must stay empty. An unreadable
  // local token is dropped and the restore succeeds; an unreadable password or private key, or a
  // master refresh token, fails it.
  struct {
    const char* pszLabel;
    Str QzConnectInfo::*pForm;
    Str QzConnectInfo::*pMem;
    Str sForm;
    bool bOk;
    const char* pszMsg;
  } cases[] = {
      {"local password", &QzConnectInfo::m_sPasswordEncLocA, &QzConnectInfo::m_sPasswordGarbledA,
       sBadLocal, false, "Cannot decrypt Local-Saved password for: ftp://h/x: "},
      {"local refresh token", &QzConnectInfo::m_sRefreshTokenEncLocA,
       &QzConnectInfo::m_sRefreshTokenA, sBadLocal, true,
       "Cannot decrypt Local-Saved RefreshToken for: ftp://h/x: "},
      {"local access token", &QzConnectInfo::m_sAccessTokenEncLocA, &QzConnectInfo::m_sAccessTokenA,
       sBadLocal, true, "Cannot decrypt Local-Saved AccessToken for: ftp://h/x: "},
      {"local private key", &QzConnectInfo::m_sPrivateKeyEncLocA, &QzConnectInfo::m_sPrivateKeyA,
       sBadLocal, false, "Cannot decrypt Local-Saved PrivateKey for: ftp://h/x: "},
      {"master refresh token", &QzConnectInfo::m_sRefreshTokenEncMasterA,
       &QzConnectInfo::m_sRefreshTokenA, sBadMaster, false,
       "Cannot decrypt Master-Saved RefreshToken for: ftp://h/x: "},
      {"master private key", &QzConnectInfo::m_sPrivateKeyEncMasterA,
       &QzConnectInfo::m_sPrivateKeyA, sBadMaster, false,
       "Cannot decrypt Master-Saved PrivateKey for: ftp://h/x: "},
  };
  Str sProt, sErr;
  TavTermErr err;
  // Makes the key file first, so that the local rows fail because of their data and not for want
  // of a key.
  ASSERT_TRUE(QzProtectLocalSecret("make the key", sProt, err, sErr));
  for (const auto& c : cases) {
    QzConnectInfo ci;
    ci.m_sUrlA = "ftp://h/x";
    ci.*c.pForm = c.sForm;
    // A dropped token sets the message even though the call succeeds, so the text is cleared
    // before each row; otherwise one left from the row before could satisfy the check.
    sErr.Empty();
    EXPECT_EQ(ci.ConvEncExternalOrLocalToGarbled(m_k1.key, m_k1.iv, err, sErr), c.bOk)
        << c.pszLabel;
    EXPECT_EQ(S(sErr.Left(static_cast<int>(strlen(c.pszMsg)))), c.pszMsg) << c.pszLabel;
    EXPECT_TRUE((ci.*c.pMem).IsEmpty()) << c.pszLabel;
    if (c.bOk) {
      // If the unreadable form stayed, the same token would fail again at each later restore.
      EXPECT_TRUE((ci.*c.pForm).IsEmpty()) << c.pszLabel << ": a dropped token takes its form";
    } else {
      EXPECT_EQ(err, TavTErr_Failure) << c.pszLabel;
    }
  }
}

TEST_F(ConnectInfoTest, RestoreLeavesFormAloneWhenMemberIsFilled) {
  QzConnectInfo ci;
  ci.m_sAccessTokenA = "current";
  // Both forms are filled with text that would be noticed if it were read. A filled member wins:
  // the call succeeds, and neither form is read or emptied.
  ci.m_sAccessTokenEncMasterA = "not even decryptable";
  ci.m_sAccessTokenEncLocA = "also-not-read";
  Str sErr;
  TavTermErr err;
  EXPECT_TRUE(ci.ConvEncExternalOrLocalToGarbled(m_k1.key, m_k1.iv, err, sErr));
  EXPECT_EQ(S(ci.m_sAccessTokenA), "current");
  EXPECT_EQ(S(ci.m_sAccessTokenEncMasterA), "not even decryptable");
  EXPECT_EQ(S(ci.m_sAccessTokenEncLocA), "also-not-read");
}

// ---------------------------------------------------------------------------
// Scheme

TEST_F(ConnectInfoTest, SecureSchemeTable) {
  // The first row inserts an "s" before "://" and the second removes it; a URL already in the
  // wanted state stays as it is. The flag m_bSSL takes the requested value in each row, even where
  // the URL is empty.
  struct {
    const char* pszUrl;
    bool bOn;
    const char* pszAfter;
    bool bSecureBefore;
  } cases[] = {
      {"http://h/a/b", true, "https://h/a/b", false},
      {"https://h/a/b", false, "http://h/a/b", true},
      {"https://h/a", true, "https://h/a", true},
      {"ftp://h/p?u=s://x", true, "ftp://h/p?u=s://x", true},
      {"ftp://h/p?u=s://x", false, "ftp://h/p?u=://x", true},  // the first "s://" wherever it is
      {"", false, "", false},
  };
  for (const auto& c : cases) {
    QzConnectInfo ci;
    ci.m_sUrlA = c.pszUrl;
    EXPECT_EQ(ci.IsSecureUrl(), c.bSecureBefore) << c.pszUrl;
    ci.SetSecure(c.bOn);
    EXPECT_EQ(S(ci.m_sUrlA), c.pszAfter) << c.pszUrl;
    EXPECT_EQ(ci.m_bSSL, c.bOn) << c.pszUrl;
  }
  QzConnectInfo ci;
  // With no "://" there is no place to put the "s", so the text stays and a soft report is made.
  ci.m_sUrlA = "no-scheme";
  zemo::test::CAssertCapture capture;
  ci.SetSecure(true);
  EXPECT_EQ(S(ci.m_sUrlA), "no-scheme");
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

// ---------------------------------------------------------------------------
// Texts

TEST_F(ConnectInfoTest, SummaryTable) {
  struct {
    const char* pszLabel;
    const char* pszUrl;
    const char* pszUser;
    const char* pszEmail;
    const char* pszName;
    const char* pszKeyPath;
    const char* pszSummary;
  } cases[] = {
      {"qztps outside the domain", "qztps://10.0.0.1:8443/x", "joe", "j@e.com", "", "",
       "joe@10.0.0.1:8443"},
      {"qztps in the domain", "qztps://comp.acct.zemo/x", "joe", "j@e.com", "", "", "j@e.com"},
      {"qztps in the domain, no e-mail", "qztps://comp.acct.zemo", "joe", "", "N", "", "joe"},
      {"onefile", "onefile://x", "u", "e", "n", "/keys/id_rsa.pem", "id_rsa.pem"},
      {"icloud", "icloud://", "apple-id", "e", "n", "", "apple-id"},
      {"other with e-mail", "sftp://h/p", "u", "e@x", "n", "", "e@x"},
      {"other with name", "sftp://h/p", "u", "", "Name", "", "Name"},
      {"other plain", "sftp://h:22/p", "u", "", "", "", "u@h:22"},
      {"everything empty", "", "", "", "", "", "Main Account"},
      {"icloud without user", "icloud://", "", "", "", "", "Main Account"},
  };
  for (const auto& c : cases) {
    QzConnectInfo ci;
    ci.m_sUrlA = c.pszUrl;
    ci.m_sUserIdA = c.pszUser;
    ci.m_sUserEmailA = c.pszEmail;
    ci.m_sDisplayNameA = c.pszName;
    ci.m_sPrivateKeyPath = c.pszKeyPath;
    EXPECT_EQ(S(ci.GetSummary()), c.pszSummary) << c.pszLabel;
  }
}

TEST_F(ConnectInfoTest, DiagnosticLineNeverShowsClearSecrets) {
  QzConnectInfo ci = WithSecrets();
  ci.m_sUserIdA = "bob";
  Str sHidden = ci.StrA(false, false);
  EXPECT_EQ(S(sHidden),
            "sftp://host.example/home user=bob pass=... RefreshToken=... AccessToken=... "
            "PrivateKey=...");
  Str sShown = ci.StrA(true, false);
  // Even the fuller line holds only the garbled password and an MD5 hash of the access token. Two
  // logs can thus be compared for the same token without printing it.
  EXPECT_NE(sShown.Find(ci.m_sPasswordGarbledA.GetRawString()), -1);
  EXPECT_NE(sShown.Find(" hash(AccessToken)=" + QzMd5HashAsHexStr(Str("access-1"))), -1);
  for (const Str& s : {sHidden, sShown}) {
    EXPECT_EQ(s.Find("pa55"), -1);
    EXPECT_EQ(s.Find("refresh-1"), -1);
    EXPECT_EQ(s.Find("BEGIN KEY"), -1);
  }
}

TEST_F(ConnectInfoTest, DiagnosticDetailsTable) {
  struct {
    const char* pszLabel;
    // A plain function pointer, so the lambdas in the rows must not capture anything.
    void (*pfnSetup)(QzConnectInfo&);
    const char* pszLine;
  } cases[] = {
      {"file",
       [](QzConnectInfo& c) {
         c.m_sUrlA = "file:///";
         c.m_nonper.m_bCopyLockedFiles = true;
       },
       "file:/// user= LockedFiles=1"},
      {"ftps takes the ftp row",
       [](QzConnectInfo& c) {
         c.m_sUrlA = "ftps://h";
         c.m_bSSL = true;
         c.m_bUseListLA = true;
         c.m_bDataConnSessionReuse = false;
       },
       "ftps://h user= TLS IgnoreBadCerts=0 Implicit=0  Passive UTF8=1 MDTM=0 MLSD=1 EPSV=0 "
       "ListLA NoDataConnSessionReuse "},
      {"sftp",
       [](QzConnectInfo& c) {
         c.m_sUrlA = "sftp://h";
         c.m_sPrivateKeyPath = "/k";
       },
       "sftp://h user= utf8=1 bc=0 pkp=/k DisableStrictKex=0 DisableConveyor=0"},
      {"http",
       [](QzConnectInfo& c) {
         c.m_sUrlA = "https://h";
         c.m_bSSL = true;
       },
       "https://h user= ssl=1 bc=0 utf8=1"},
      {"s3 hides the encryption key",
       [](QzConnectInfo& c) {
         c.m_sUrlA = "s3://b";
         c.m_bHostBasedAddr = false;
         c.m_bServerSideEncryption = true;
         c.m_sServerEncrKeyA = "K3Y";
       },
       "s3://b user= NotHostBased(URLbased) ServerSideEncryption Key=... ChunksThreads=5"},
      {"msgraph without location",
       [](QzConnectInfo& c) {
         c.m_sUrlA = "msgraph://";
         c.m_bGroupReadPerms = true;
       },
       "msgraph:// user= Group.Read.All"},
      {"gcs",
       [](QzConnectInfo& c) {
         c.m_sUrlA = "gcs://b";
         c.m_sGeoLocationA = "EU";
       },
       "gcs://b user= Location=EU ChunksThreads=5"},
      {"qztp",
       [](QzConnectInfo& c) {
         c.m_sUrlA = "qztps://h";
         c.m_bQztpPlainDirect = true;
       },
       "qztps://h user= PlainDirect"},
      {"unknown scheme", [](QzConnectInfo& c) { c.m_sUrlA = "zip://a"; }, "zip://a user="},
  };
  for (const auto& c : cases) {
    QzConnectInfo ci;
    c.pfnSetup(ci);
    // No secret is set in these rows, so no "pass=" or token part appears, while "user=" is
    // printed even when empty. An unknown scheme adds nothing after it.
    EXPECT_EQ(S(ci.StrA(false, true)), c.pszLine) << c.pszLabel;
  }
}

}  // namespace
