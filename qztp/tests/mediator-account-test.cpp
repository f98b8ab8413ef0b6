// mediator-account-test.cpp: the account operations against the mediator
// stand-in over HTTPS on loopback (certificate checks on): retrieval,
// signing in with and without a one-time password and by e-mail address,
// creation, update, deletion, the computer id check, device events and
// going offline, a new computer certificate; failures with "reason" and "x-tav-err", a wrong or
// missing "med-tag", the identity headers as the stand-in checks them,
// and the process log searched for every secret the operations handled.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "portable/core/tav-core-hooks.h"
#include "portable/crypto/tav-key-pair.h"
#include "portable/crypto/tav-otp.h"
#include "portable/crypto/tav-rsa.h"
#include "portable/crypto/tav-x509.h"
#include "portable/http/tav-http-conn.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-ids.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qz-mediator-conn.h"
#include "qztp/qztp-product.h"
#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/mediator-standin-certs.h"
#include "testsupport/mediator-standin.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;
using zemo::test::CMediatorAccountRoutes;
using zemo::test::CMediatorStandin;
using zemo::test::CStandinAccount;
using zemo::test::CStandinAcctSeen;
using zemo::test::CStandinCertIssuer;
using zemo::test::CStandinCerts;
using zemo::test::CStandinFailure;
using zemo::test::CTempDir;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

constexpr char kPassword[] = "ann-pass-1";
constexpr char kPrivateKeyEnc[] = "QUJDREVGR0hJSktMTU5PUA==";

// Core log entries, captured through the core log hook.
std::mutex g_coreLogLock;
std::string g_sCoreLog;
void CaptureCoreLog(const char* pszEntry) {
  std::lock_guard<std::mutex> guard(g_coreLogLock);
  g_sCoreLog += pszEntry;
}

// The current TOTP code of a raw key as six digits.
std::string CurrentCode(const std::string& sKey) {
  int nCode = 0;
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(TavGenerateTOTP(CStr(sKey.c_str(), static_cast<int>(sKey.size())),
                              CTime::GetCurrentTime(), 6, 30, OTPAuthHash_SHA1, nCode, err, sErr));
  char sz[16];
  snprintf(sz, sizeof sz, "%06d", nCode);
  return sz;
}

// A six-digit code that no period of the accepted window (five before the
// current one to four after it) has.
std::string WrongCode(const std::string& sKey) {
  std::vector<int> window;
  for (int i = -6; i <= 5; i++) {
    int nCode = 0;
    TavTermErr err;
    CStr sErr;
    EXPECT_TRUE(TavGenerateTOTP(CStr(sKey.c_str(), static_cast<int>(sKey.size())),
                                CTime(CTime::GetCurrentTime().GetTime() + 30 * i), 6, 30,
                                OTPAuthHash_SHA1, nCode, err, sErr));
    window.push_back(nCode);
  }
  for (int nCandidate = 1;; nCandidate++) {
    bool bInWindow = false;
    for (int nCode : window) bInWindow = bInWindow || nCode == nCandidate;
    if (bInWindow) continue;
    char sz[16];
    snprintf(sz, sizeof sz, "%06d", nCandidate);
    return sz;
  }
}

class MediatorAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_certs.Make());
    ASSERT_TRUE(m_certs.TrustForClients());
    CStr sBootUser, sBootPassword;
    QzGetBootstrapCredentials(sBootUser, sBootPassword);
    m_sBootPassword = S(sBootPassword);
    m_pRoutes =
        std::make_unique<CMediatorAccountRoutes>("Zemo Mediator", S(sBootUser), m_sBootPassword);
    m_sHa1 = m_pRoutes->AddAccount("ann", kPassword, "ann@example.org", "Ann");
    CStandinAccount ann;
    ASSERT_TRUE(m_pRoutes->Find("ann", ann));
    ann.sPrivateKeyEnc = kPrivateKeyEnc;
    ann.comps.insert("laptop");
    m_pRoutes->PutAccount(ann);
    AttachMediatorAccountRoutes(m_med, *m_pRoutes);
    ASSERT_TRUE(m_med.Start(&m_certs));
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzSetProductMediator(QztpProductKind::Zemo, "127.0.0.1", m_med.Port(), err, sErr));
    QzSetupZemoProduct(m_product);
    SetIdentity();
    StartLogCapture();
    m_acct.UserId = "ann";
    m_acct.SetPwd(kPassword);
    m_acct.CompId = "laptop";
    m_acct.AppKey = "app-key-1";
  }

  void TearDown() override {
    m_med.Stop();
    QzResetProductMediators();
    TAV::TavInstallCoreHooks(m_oldHooks);
    g_lf.m_pLogFile->SetLogName("");
    g_nLogLevel = m_nOldLevel;
    for (CStr* p : {&g_sOSversionA, &g_sOsCompIdA, &g_sOsCompNameA, &g_sOsCompSerialA,
                    &g_sOsNetMacAddrA, &g_sOsUserNameA})
      p->Empty();
  }

  // The identity texts this device sends, and the stand-in's expectation.
  void SetIdentity() {
    g_sOSversionA = "Linux 6.1.0-test";
    g_sOsCompIdA = "machine-0001";
    g_sOsCompNameA = "ann-laptop";
    g_sOsCompSerialA = "SER-42";
    g_sOsNetMacAddrA = "02:00:00:00:00:01";
    g_sOsUserNameA = "ann";
    m_pRoutes->m_expectIdentity = {
        {"fr-os-name-ver", "Linux 6.1.0-test"}, {"fr-os-compid", "machine-0001"},
        {"fr-os-comp-name", "ann-laptop"},      {"fr-os-serial", "SER-42"},
        {"fr-netmacaddr", "02:00:00:00:00:01"}, {"fr-os-user-name", "ann"}};
  }

  // Every level into a log file of the test's own, and core entries too.
  void StartLogCapture() {
    m_nOldLevel = g_nLogLevel;
    g_nLogLevel = 8;
    g_lf.m_pLogFile->SetLogFolder(m_dir.Path().c_str(), false);
    g_lf.m_pLogFile->SetLogName("mediator.log");
    m_oldHooks = TAV::TavGetCoreHooks();
    TAV::CTavCoreHooks hooks = m_oldHooks;
    hooks.pfnWriteLog = &CaptureCoreLog;
    TAV::TavInstallCoreHooks(hooks);
  }

  std::string LogText() {
    g_lf.CloseLog(true);
    std::ifstream in(m_dir.Path() + "/mediator.log");
    std::stringstream ss;
    ss << in.rdbuf();
    std::lock_guard<std::mutex> guard(g_coreLogLock);
    return ss.str() + g_sCoreLog;
  }

  // The requests of one path the stand-in saw.
  std::vector<CStandinAcctSeen> SeenAt(const std::string& sPath) {
    std::vector<CStandinAcctSeen> out;
    for (const CStandinAcctSeen& seen : m_pRoutes->Seen())
      if (seen.sPath == sPath) out.push_back(seen);
    return out;
  }

  CTempDir m_dir;
  CStandinCerts m_certs;
  std::unique_ptr<CMediatorAccountRoutes> m_pRoutes;
  CMediatorStandin m_med;
  QztpProduct m_product;
  QzAccountInfo m_acct;
  std::string m_sHa1, m_sBootPassword;
  TAV::CTavCoreHooks m_oldHooks{};
  int m_nOldLevel = 2;
  TavTermErr m_err;
  CStr m_sErr;
};

TEST_F(MediatorAccountTest, GetFillsTheAccountAndSendsTheIdentity) {
  ASSERT_TRUE(TavQzAccountGet(m_product, m_acct, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(m_acct.UserEmail), "ann@example.org");
  EXPECT_EQ(S(m_acct.DisplayName), "Ann");
  EXPECT_EQ(S(m_acct.PrivateKeyEnc), kPrivateKeyEnc);
  EXPECT_EQ(m_acct.AcctCreated.GetTime(), 1700000000);
  std::vector<CStandinAcctSeen> seen = SeenAt("/retrieve-acct");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sMethod, "RETRIEVE");
  EXPECT_EQ(seen[0].sAuthUser, "ann");
  EXPECT_EQ(seen[0].headers["user"], "ann");
  EXPECT_EQ(seen[0].headers["fr-computer"], "laptop");
  EXPECT_EQ(seen[0].headers["appkey"], "app-key-1");
  EXPECT_EQ(seen[0].headers.count("otp-cando"), 0u);
  EXPECT_EQ(seen[0].headers.count("fr-os-user-email"), 0u);  // empty identity text: not sent
}

TEST_F(MediatorAccountTest, IdentityHeadersAreCheckedByTheMediator) {
  m_pRoutes->m_expectIdentity["fr-os-compid"] = "another-machine";
  EXPECT_FALSE(TavQzAccountGet(m_product, m_acct, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "server: bad identity header fr-os-compid");
  EXPECT_EQ(m_err, kQzErrServer);  // "x-tav-err" 6 is a local kind: server_err
  EXPECT_TRUE(m_acct.UserEmail.IsEmpty());
}

TEST_F(MediatorAccountTest, GetFailures) {
  struct CCase {
    const char* pszLabel;
    std::function<void()> prepare;
    int nErr;
    std::string sErrStart;
  };
  const CCase cases[] = {
      {"reason and kind",
       [this] {
         m_pRoutes->FailNext("/retrieve-acct", CStandinFailure{403, "account locked", 7, {}});
       },
       7, "server: account locked"},
      {"wrong password", [this] { m_acct.SetPwd("not-the-password"); }, 2, ""},
      {"missing med-tag", [this] { m_pRoutes->m_sMedTag.clear(); }, 9, "Not Mediator Response: "},
      {"med-tag in another case", [this] { m_pRoutes->m_sMedTag = "zemo-med-tag"; }, 9,
       "Not Mediator Response: "},
      {"wrong product's tag", [this] { m_pRoutes->m_sMedTag = "Quorvane-Med-TAG"; }, 9,
       "Not Mediator Response: "},
  };
  for (const CCase& c : cases) {
    m_pRoutes->m_sMedTag = "ZEMO-Med-TAG";
    m_acct.SetPwd(kPassword);
    c.prepare();
    m_err = TavTErr_None;
    m_sErr.Empty();
    EXPECT_FALSE(TavQzAccountGet(m_product, m_acct, m_err, m_sErr)) << c.pszLabel;
    EXPECT_EQ(static_cast<int>(static_cast<TavErrType>(m_err)), c.nErr) << c.pszLabel;
    EXPECT_EQ(S(m_sErr).rfind(c.sErrStart, 0), 0u) << c.pszLabel << ": " << S(m_sErr);
    EXPECT_TRUE(m_acct.UserEmail.IsEmpty()) << c.pszLabel << ": nothing taken from the reply";
  }
}

TEST_F(MediatorAccountTest, MissingCreationTimeFailsAfterTheFields) {
  m_pRoutes->m_bOmitCreated = true;
  EXPECT_FALSE(TavQzAccountGet(m_product, m_acct, m_err, m_sErr));
  EXPECT_EQ(m_err, kQzErrServer);
  EXPECT_EQ(S(m_sErr), "field 'acctcreated' is missing in response");
  EXPECT_EQ(S(m_acct.UserEmail), "ann@example.org");
}

TEST_F(MediatorAccountTest, OneTimePasswordSignIn) {
  const std::string sKey = S(TavGenerateSharedKeyForTOTP());
  m_pRoutes->SetOtpKey("ann", sKey);
  CStr sDetails = "untouched", sPrompt;

  // A client that cannot ask for a code: neither header, details kept.
  EXPECT_FALSE(TavQzAccountGetOTP(m_product, m_acct, "", false, sDetails, sPrompt, m_err, m_sErr));
  EXPECT_EQ(S(sDetails), "untouched");
  EXPECT_EQ(SeenAt("/retrieve-acct").back().headers.count("otp-cando"), 0u);
  EXPECT_EQ(SeenAt("/retrieve-acct").back().headers.count("otp-value"), 0u);

  // The challenge: no code yet.
  EXPECT_FALSE(TavQzAccountGetOTP(m_product, m_acct, "", true, sDetails, sPrompt, m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "server: one-time password needed");
  EXPECT_EQ(S(sDetails), "totp");
  EXPECT_EQ(S(sPrompt), S(CStr(m_pRoutes->m_sOtpPrompt.c_str())));
  EXPECT_EQ(SeenAt("/retrieve-acct").back().headers["otp-cando"], "1");

  // A wrong code: a six-digit code outside the accepted window.
  const std::string sGood = CurrentCode(sKey);
  const std::string sWrong = WrongCode(sKey);
  sDetails.Empty();
  EXPECT_FALSE(TavQzAccountGetOTP(m_product, m_acct, sWrong.c_str(), true, sDetails, sPrompt, m_err,
                                  m_sErr));
  EXPECT_EQ(m_err, kQzErrAuthRejected);
  EXPECT_EQ(S(m_sErr), "server: wrong one-time password");
  EXPECT_EQ(S(sDetails), "totp");
  EXPECT_TRUE(m_acct.UserEmail.IsEmpty());

  // The answer.
  sPrompt.Empty();
  ASSERT_TRUE(
      TavQzAccountGetOTP(m_product, m_acct, sGood.c_str(), true, sDetails, sPrompt, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(S(m_acct.UserEmail), "ann@example.org");
  EXPECT_EQ(SeenAt("/retrieve-acct").back().headers["otp-value"], sGood);
  EXPECT_EQ(S(sPrompt), S(CStr(m_pRoutes->m_sOtpPrompt.c_str())));
}

TEST_F(MediatorAccountTest, OtpDetailsOnlyForAskingCodes) {
  const struct {
    const char* pszLabel;
    const char* pszCode;  // null: no "otp-resp-code"
    const char* pszDetails;
  } cases[] = {{"401", "401", "sms"}, {"500", "500", "kept"}, {"none", nullptr, "kept"}};
  for (const auto& c : cases) {
    CStandinFailure failure{403, "refused", 2, {{"otp-resp-details", "sms"}, {"otp-prompt", "p"}}};
    if (c.pszCode != nullptr) failure.headers["otp-resp-code"] = c.pszCode;
    m_pRoutes->FailNext("/retrieve-acct", failure);
    CStr sDetails = "kept", sPrompt;
    EXPECT_FALSE(TavQzAccountGetOTP(m_product, m_acct, "", true, sDetails, sPrompt, m_err, m_sErr));
    EXPECT_EQ(S(sDetails), c.pszDetails) << c.pszLabel;
    EXPECT_EQ(S(sPrompt), "p") << c.pszLabel;
  }
}

TEST_F(MediatorAccountTest, SignInByEmailAddress) {
  m_acct.UserId = " Ann@Example.org";  // as typed
  m_acct.UserId.Trim();
  m_pRoutes->FailNext("/retrieve-acct", CStandinFailure{503, "busy", 9, {}});
  CStr sDetails, sPrompt;
  EXPECT_FALSE(TavQzAccountGetOTP(m_product, m_acct, "", true, sDetails, sPrompt, m_err, m_sErr));
  EXPECT_EQ(S(m_acct.UserId), "ann");  // the translation stays
  std::vector<CStandinAcctSeen> tr = SeenAt("/translate");
  ASSERT_EQ(tr.size(), 1u);
  EXPECT_EQ(tr[0].sMethod, "POST");
  EXPECT_EQ(tr[0].headers["verb"], "TRANSLATE");
  EXPECT_EQ(tr[0].headers["email"], "ann@example.org");
  EXPECT_EQ(tr[0].headers["user"], "");
  EXPECT_EQ(tr[0].headers["fr-computer"], "");
  ASSERT_TRUE(TavQzAccountGetOTP(m_product, m_acct, "", true, sDetails, sPrompt, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(SeenAt("/retrieve-acct").back().sAuthUser, "ann");

  QzAccountInfo unknown = m_acct;
  unknown.UserId = "nobody@example.org";
  EXPECT_FALSE(TavQzAccountGetOTP(m_product, unknown, "", true, sDetails, sPrompt, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTerr_NotFound);
  EXPECT_EQ(S(unknown.UserId), "nobody@example.org");
}

TEST_F(MediatorAccountTest, CreateThenSignInWithTheNewAccount) {
  QzAccountInfo bob;
  bob.UserEmail = "Bob.Jones@example.org";
  bob.DisplayName = "Bob";
  bob.SetPwd("bobpwd");  // exactly six bytes
  bob.CompId = "desk";
  ASSERT_TRUE(TavQzAccountCreate(m_product, bob, "en", "aff-7", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(bob.UserId), "bob-jones-example-org");
  EXPECT_EQ(bob.AcctCreated.GetTime(), 1700000000);
  std::vector<CStandinAcctSeen> seen = SeenAt("/new-acct");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sMethod, "CREATE");
  EXPECT_EQ(seen[0].sAuthUser, "quorvane");  // the bootstrap login
  EXPECT_EQ(seen[0].headers["user"], "bob-jones-example-org");
  EXPECT_EQ(seen[0].headers["email"], "Bob.Jones@example.org");
  EXPECT_EQ(seen[0].headers["lang"], "en");
  EXPECT_EQ(seen[0].headers["affid"], "aff-7");
  // The password hash is the Digest first hash: the new account logs in.
  ASSERT_TRUE(TavQzAccountGet(m_product, bob, m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(S(bob.DisplayName), "Bob");

  QzAccountInfo again = bob;
  EXPECT_FALSE(TavQzAccountCreate(m_product, again, "en", "", m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_AlreadyExists);
  EXPECT_EQ(S(m_sErr), "server: an account with this user id exists");
}

TEST_F(MediatorAccountTest, CreateRefusalsBeforeAnyRequest) {
  const struct {
    const char* pszLabel;
    std::string sEmail, sName, sPassword, sComp;
    int nErr;
    std::string sErr;
  } cases[] = {
      {"password of 5 bytes", "c@example.org", "C", "12345", "pc", 0,
       "Password cannot be shorter than 6 characters"},
      {"e-mail of 40 bytes", std::string(28, 'c') + "@example.org", "C", "123456", "pc", 6,
       "Email is too long: " + std::string(28, 'c') + "@example.org"},
      {"name of 60 bytes", "c@example.org", std::string(60, 'n'), "123456", "pc", 6,
       "Name is too long: " + std::string(60, 'n')},
      {"no computer id", "c@example.org", "C", "123456", "", 6,
       "QzCompId of creating Device cannot be empty"},
  };
  for (const auto& c : cases) {
    QzAccountInfo acct;
    acct.UserEmail = c.sEmail.c_str();
    acct.DisplayName = c.sName.c_str();
    acct.SetPwd(c.sPassword.c_str());
    acct.CompId = c.sComp.c_str();
    m_err = TavTErr_None;
    EXPECT_FALSE(TavQzAccountCreate(m_product, acct, "en", "", m_err, m_sErr)) << c.pszLabel;
    EXPECT_EQ(static_cast<int>(static_cast<TavErrType>(m_err)), c.nErr) << c.pszLabel;
    EXPECT_EQ(S(m_sErr), c.sErr) << c.pszLabel;
  }
  EXPECT_TRUE(SeenAt("/new-acct").empty());

  QzAccountInfo edge;  // 39-byte e-mail and 59-byte name are accepted
  edge.UserEmail = (std::string(27, 'e') + "@example.org").c_str();
  edge.DisplayName = std::string(59, 'n').c_str();
  edge.SetPwd("123456");
  edge.CompId = "pc";
  EXPECT_TRUE(TavQzAccountCreate(m_product, edge, "en", "", m_err, m_sErr)) << S(m_sErr);
}

TEST_F(MediatorAccountTest, CreateNeedsTheMediatorTag) {
  m_pRoutes->m_sMedTag = "SOMEONE-ELSE";
  QzAccountInfo bob;
  bob.UserEmail = "bob@example.org";
  bob.SetPwd("bobpwd");
  bob.CompId = "desk";
  EXPECT_FALSE(TavQzAccountCreate(m_product, bob, "en", "", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr).rfind("Not Mediator Response: ", 0), 0u);
  EXPECT_TRUE(bob.UserId.IsEmpty());
}

TEST_F(MediatorAccountTest, UpdateChangesPasswordNameAndEmail) {
  const CStrW sThreeChars(u"\u00e9\u00e9\u00e9");  // 6 bytes, 3 UTF-16 units
  EXPECT_FALSE(TavQzAccountUpdate(m_product, m_acct, sThreeChars, u"", u"", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "Password cannot be shorter than 6 characters");
  EXPECT_TRUE(SeenAt("/update-acct").empty());

  ASSERT_TRUE(TavQzAccountUpdate(m_product, m_acct, u"new-pass-2", u"Ann B", u"", m_err, m_sErr))
      << S(m_sErr);
  std::vector<CStandinAcctSeen> seen = SeenAt("/update-acct");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sMethod, "UPDATE");
  EXPECT_EQ(seen[0].headers.count("email"), 0u);
  CStandinAccount ann;
  ASSERT_TRUE(m_pRoutes->Find("ann", ann));
  EXPECT_EQ(ann.sName, "Ann B");
  EXPECT_EQ(ann.sEmail, "ann@example.org");
  EXPECT_FALSE(TavQzAccountGet(m_product, m_acct, m_err, m_sErr));  // the old password
  EXPECT_EQ(m_err, kQzErrAuthRejected);
  m_acct.SetPwd("new-pass-2");
  EXPECT_TRUE(TavQzAccountGet(m_product, m_acct, m_err, m_sErr)) << S(m_sErr);

  m_pRoutes->FailNext("/update-acct", CStandinFailure{500, "database down", 9, {}});
  EXPECT_FALSE(TavQzAccountUpdate(m_product, m_acct, u"third-pass", u"", u"", m_err, m_sErr));
  EXPECT_EQ(S(m_sErr), "server: database down");
}

TEST_F(MediatorAccountTest, DeleteRemovesTheAccount) {
  ASSERT_TRUE(TavQzAccountDelete(m_product, m_acct, m_err, m_sErr)) << S(m_sErr);
  CStandinAccount ann;
  EXPECT_FALSE(m_pRoutes->Find("ann", ann));
  EXPECT_EQ(SeenAt("/delete-acct").at(0).sMethod, "DELETE");
  EXPECT_FALSE(TavQzAccountDelete(m_product, m_acct, m_err, m_sErr));
  EXPECT_EQ(m_err, kQzErrAuthRejected);
}

TEST_F(MediatorAccountTest, ComputerIdCheck) {
  EXPECT_TRUE(TavQzAccountCheckCompDup(m_product, m_acct, "new-pc", m_err, m_sErr)) << S(m_sErr);
  EXPECT_EQ(SeenAt("/check-comp-dup").at(0).headers["computer"], "new-pc");
  EXPECT_FALSE(TavQzAccountCheckCompDup(m_product, m_acct, "laptop", m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_AlreadyExists);
  EXPECT_EQ(S(m_sErr), "server: computer id in use: laptop");
}

TEST_F(MediatorAccountTest, DeviceEvents) {
  CStr sPrompt = "kept";
  QzAccountInfo offline = m_acct;
  offline.OfflineMode = true;
  EXPECT_FALSE(TavQzAccountReportDeviceEvent(m_product, offline, kQzDeviceEventInstall, "", sPrompt,
                                             m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(S(m_sErr), "No Mediator mode");
  EXPECT_TRUE(SeenAt("/device-install").empty());

  m_acct.AdffId = "aff-9";
  ASSERT_TRUE(TavQzAccountReportDeviceEvent(m_product, m_acct, kQzDeviceEventInstall, "", sPrompt,
                                            m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(S(sPrompt), "kept");
  CStandinAcctSeen seen = SeenAt("/device-install").at(0);
  EXPECT_EQ(seen.sMethod, "POST");
  EXPECT_EQ(seen.headers["otp-cando"], "1");
  EXPECT_EQ(seen.headers.count("otp-value"), 0u);
  EXPECT_EQ(seen.headers["affid"], "aff-9");
  EXPECT_EQ(seen.headers["appkey"], "app-key-1");

  const std::string sKey = S(TavGenerateSharedKeyForTOTP());
  m_pRoutes->SetOtpKey("ann", sKey);
  EXPECT_FALSE(TavQzAccountReportDeviceEvent(m_product, m_acct, kQzDeviceEventInstall, "", sPrompt,
                                             m_err, m_sErr));
  EXPECT_EQ(S(sPrompt), m_pRoutes->m_sOtpPrompt);

  // After a sign-in with a good code, this computer reports without one
  // (the server's browser setup does); another computer still needs one.
  CStr sDetails;
  ASSERT_TRUE(TavQzAccountGetOTP(m_product, m_acct, CurrentCode(sKey).c_str(), true, sDetails,
                                 sPrompt, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_TRUE(TavQzAccountReportDeviceEvent(m_product, m_acct, kQzDeviceEventInstall, "", sPrompt,
                                            m_err, m_sErr))
      << S(m_sErr);
  QzAccountInfo other = m_acct;
  other.CompId = "desk";
  sPrompt.Empty();
  EXPECT_FALSE(TavQzAccountReportDeviceEvent(m_product, other, kQzDeviceEventInstall, "", sPrompt,
                                             m_err, m_sErr));
  EXPECT_EQ(S(sPrompt), m_pRoutes->m_sOtpPrompt) << S(m_sErr);
}

TEST_F(MediatorAccountTest, GoOffline) {
  TavHttpConnection conn;
  ICopyCallbacks callbacks;
  ASSERT_TRUE(TavQzAccountGoOffline("ann", kPassword, "laptop", conn, &callbacks, m_err, m_sErr))
      << S(m_sErr);
  CStandinAccount ann;
  ASSERT_TRUE(m_pRoutes->Find("ann", ann));
  EXPECT_TRUE(ann.bOffline);
  EXPECT_EQ(SeenAt("/godown").at(0).headers["computer"], "laptop");

  callbacks.cbSetStop(false, "shutting down");
  EXPECT_FALSE(TavQzAccountGoOffline("ann", kPassword, "laptop", conn, &callbacks, m_err, m_sErr));
  EXPECT_EQ(m_err, TavTErr_UserStop);
  EXPECT_EQ(SeenAt("/godown").size(), 1u);
}

TEST_F(MediatorAccountTest, NoSecretReachesTheLog) {
  const std::string sKey = S(TavGenerateSharedKeyForTOTP());
  m_pRoutes->SetOtpKey("ann", sKey);
  const std::string sCode = CurrentCode(sKey);
  const std::string sWrong = WrongCode(sKey);
  CStr sDetails, sPrompt;
  ASSERT_TRUE(
      TavQzAccountGetOTP(m_product, m_acct, sCode.c_str(), true, sDetails, sPrompt, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_FALSE(TavQzAccountGetOTP(m_product, m_acct, sWrong.c_str(), true, sDetails, sPrompt, m_err,
                                  m_sErr));
  QzAccountInfo bob;
  bob.UserEmail = "bob@example.org";
  bob.SetPwd("bob-secret-pw");
  bob.CompId = "desk";
  ASSERT_TRUE(TavQzAccountCreate(m_product, bob, "en", "", m_err, m_sErr)) << S(m_sErr);
  ASSERT_TRUE(TavQzAccountUpdate(m_product, m_acct, u"ann-next-pw", u"", u"", m_err, m_sErr))
      << S(m_sErr);
  m_acct.SetPwd("ann-next-pw");
  // The code was used already: refused, but the typed code was sent.
  EXPECT_FALSE(TavQzAccountReportDeviceEvent(m_product, m_acct, kQzDeviceEventInstall,
                                             sCode.c_str(), sPrompt, m_err, m_sErr));
  TavHttpConnection conn;
  EXPECT_TRUE(TavQzAccountGoOffline("ann", "ann-next-pw", "laptop", conn, nullptr, m_err, m_sErr));

  const std::string sLog = LogText();
  ASSERT_NE(sLog.find("TavQzAccountGetOTP: sUserIdKeyA=ann"), std::string::npos) << sLog;
  ASSERT_NE(sLog.find("TavQzAccountCreate: ret OK"), std::string::npos);
  CStandinAccount bobAtMed, annAtMed;
  ASSERT_TRUE(m_pRoutes->Find("bob-example-org", bobAtMed));
  ASSERT_TRUE(m_pRoutes->Find("ann", annAtMed));
  const std::string secrets[] = {
      kPassword,     "ann-next-pw", "bob-secret-pw",      m_sBootPassword,
      sCode,         sWrong,        kPrivateKeyEnc,       m_sHa1,
      bobAtMed.sHa1, annAtMed.sHa1, S(m_acct.PasswordEnc)};
  for (const std::string& sSecret : secrets)
    EXPECT_EQ(sLog.find(sSecret), std::string::npos) << "'" << sSecret << "' in the log";
}

// The certificate in `sCert` serves TLS with the private key `sKey`.
bool CertFitsKey(const CStr& sCert, const CStr& sKey) {
  TavX509Certificate cert;
  TavCryptoKeyPair key;
  TavTermErr err;
  CStr sErr;
  return cert.LoadFromBuffer(sCert, sCert.GetLength(), err, sErr) &&
         key.LoadFromBuffer(sKey, sKey.GetLength(), err, sErr) && cert.IsGoodForTLS(key, err, sErr);
}

TEST_F(MediatorAccountTest, NewCertificateForANewOrAGivenKey) {
  CStandinCertIssuer issuer;
  ASSERT_TRUE(issuer.Make());
  m_pRoutes->m_issueCert = issuer.Issuer();
  CStr sKey, sCert, sChain;
  ASSERT_TRUE(TavQzAccountGetNewCertificate(m_product, m_acct, sKey, sCert, sChain, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_TRUE(TavRSACheckPrivateKey(sKey, m_err, m_sErr)) << "a new key pair was made";
  EXPECT_TRUE(CertFitsKey(sCert, sKey));
  // The chain runs from the certificate (the reply's text before it is
  // skipped) to the authority's.
  EXPECT_EQ(S(sChain).rfind(S(sCert), 0), 0u) << S(sChain);
  EXPECT_NE(S(sChain).find(issuer.CaPem().substr(0, issuer.CaPem().size() - 1)), std::string::npos);
  std::vector<CStandinAcctSeen> seen = SeenAt("/certs");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].sMethod, "NEWCERT");
  EXPECT_EQ(seen[0].sAuthUser, "ann");
  EXPECT_EQ(seen[0].headers["subject-computer-name"], "laptop");

  // A key given is the key certified.
  CStr sGiven = sKey, sCert2, sChain2;
  ASSERT_TRUE(
      TavQzAccountGetNewCertificate(m_product, m_acct, sGiven, sCert2, sChain2, m_err, m_sErr))
      << S(m_sErr);
  EXPECT_EQ(S(sGiven), S(sKey));
  EXPECT_TRUE(CertFitsKey(sCert2, sKey));
  EXPECT_NE(S(sCert2), S(sCert));
  EXPECT_EQ(LogText().find(S(sKey).substr(40, 64)), std::string::npos) << "private key in the log";

  issuer.m_eMode = CStandinCertIssuer::Mode::kRefuse;
  EXPECT_FALSE(
      TavQzAccountGetNewCertificate(m_product, m_acct, sKey, sCert, sChain, m_err, m_sErr));
  EXPECT_NE(S(m_sErr).find("certificate service unavailable"), std::string::npos) << S(m_sErr);
  EXPECT_TRUE(sCert.IsEmpty());
}

TEST_F(MediatorAccountTest, NewCertificateRefusalsBeforeAnyRequest) {
  struct Case {
    const char *pszLabel, *pszUser, *pszComp, *pszKey, *pszErr;
  } cases[] = {
      {"e-mail address", "ann@example.org", "laptop", "", "translate E-mail into User ID first"},
      {"no computer", "ann", "", "", "empty subject computer name"},
      {"bad key", "ann", "laptop", "not a key", "extracting public key from private key: "},
  };
  for (const Case& c : cases) {
    QzAccountInfo acct = m_acct;
    acct.UserId = c.pszUser;
    acct.CompId = c.pszComp;
    CStr sKey = c.pszKey, sCert = "old", sChain = "old";
    EXPECT_FALSE(TavQzAccountGetNewCertificate(m_product, acct, sKey, sCert, sChain, m_err, m_sErr))
        << c.pszLabel;
    EXPECT_EQ(S(m_sErr).find(c.pszErr), 0u) << c.pszLabel << ": " << S(m_sErr);
    EXPECT_EQ(m_err, TavTErr_Failure) << c.pszLabel;
    EXPECT_TRUE(sCert.IsEmpty() && sChain.IsEmpty()) << c.pszLabel;
  }
  EXPECT_TRUE(SeenAt("/certs").empty());
}

TEST(NewCertificateReply, CertificateIsTheFirstAndChainRunsToTheEnd) {
  const std::string sA = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  const std::string sB = "-----begin certificate-----\nBBBB\n-----end certificate-----\n";
  struct Case {
    const char* pszLabel;
    std::string sBody, sCert, sChain;
  } cases[] = {
      {"text before", "issued for laptop\r\n" + sA, sA, sA},
      {"two, any case", sA + sB, sA, sA + sB},
      {"begin line with more on it", "-----BEGIN CERTIFICATE----- x\n" + sB, sB, sB},
      {"no certificate", "nothing here\n", "", ""},
      {"no end line", "-----BEGIN CERTIFICATE-----\nAAAA", "-----BEGIN CERTIFICATE-----\nAAAA\n",
       "-----BEGIN CERTIFICATE-----\nAAAA\n"},
  };
  for (const Case& c : cases) {
    CStr sCert = "x", sChain = "x", sErr;
    TavTermErr err;
    ASSERT_TRUE(QzParseNewCertificateReply(CStr(c.sBody.c_str()), sCert, sChain, err, sErr))
        << c.pszLabel << ": " << S(sErr);
    EXPECT_EQ(S(sCert), c.sCert) << c.pszLabel;
    EXPECT_EQ(S(sChain), c.sChain) << c.pszLabel;
  }
}

}  // namespace
