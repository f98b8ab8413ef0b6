// Covers the server's own certificate: the first start makes a key pair and
// a self-signed certificate in the profile folder (mode 0600, paths saved
// in the settings) that the openssl command reads, verifies and
// fingerprints as we log them, and that a TLS server context accepts; a
// second start reuses the files; a damaged key file or half-configured
// settings are errors that leave the files alone. Then whether a server
// needs a new certificate from the mediator, from the settings, the users,
// the marker of the last attempt and the files it serves (certificates of
// the stand-in's test authority).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <functional>
#include <string>
#include <vector>

#include "fileserver/qz-server-cert.h"
#include "fileserver/tests/fileserver-test-util.h"
#include "portable/crypto/tav-rsa.h"
#include "portable/net/tav-tls-server-params.h"
#include "qztp/qz-mediator-account.h"
#include "testsupport/mediator-standin-certs.h"
#include "testsupport/peer-process.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CStandinCertIssuer;
using zemo::test::RunToEnd;

namespace {

// Runs the certificate code against a real profile in a temporary folder and lets the openssl
// command judge the result. ServerCert opens a settings store on that folder, and Prepare makes or
// reuses the files through it; opening a second store on the same folder plays a restart.
// ServerCertDecision adds a user and a test authority: Issue writes certificate files into the
// profile, and Decide asks whether they need replacing. The decision tests go from settings and
// users to the files, since an earlier reason hides the later ones.
std::string Str(const CStr& s) { return std::string(s, static_cast<size_t>(s.GetLength())); }

class ServerCert : public ::testing::Test {
 protected:
  void SetUp() override { Open(m_store); }
  // InitFolders has to come first, because it names the profile folder that LoadSettingsAndUsers
  // then reads without being given a path. Tests call this again with another store to see what is
  // on disk.
  void Open(QzServerSettingsAndUsers& store) {
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(store.InitFolders(m_dir.Path().c_str(), err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(store.LoadSettingsAndUsers("zemo-server", err, sErr)) << sErr.GetRawString();
  }
  bool Prepare(QzServerSettingsAndUsers& store, QzServerCertFiles& files, CStr& sErr) {
    TavTermErr err;
    return QzPrepareServerCertificate(store, files, err, sErr);
  }
  // Takes the subcommand and its arguments, and puts the program name in front, so args[1] is the
  // subcommand in the failure message. args must not be empty. A failed run is recorded, but the
  // output is still returned for the caller's own check.
  std::string OpenSsl(std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    EXPECT_TRUE(RunToEnd(args, m_out.File("out"))) << "openssl " << args[1] << " failed";
    return m_out.Read("out");
  }
  // Only the permission bits are kept. If stat fails, the zeroed struct yields 0, which cannot
  // pass for 0600.
  static unsigned Mode(const CStr& sPath) {
    struct stat st = {};
    EXPECT_EQ(0, stat(sPath, &st)) << sPath.GetRawString();
    return st.st_mode & 0777;
  }

  // Members are destroyed in reverse order, so the store goes first, while its folder and the keys
  // still exist.
  zemo::test::CKeyFilesScope m_keys;
  zemo::test::CTempDir m_dir;
  zemo::test::CTempDir m_out;  // openssl's output, apart from the profile
  QzServerSettingsAndUsers m_store;
};

bool Has(const std::string& s, const std::string& sPart) { return s.find(sPart) != s.npos; }

TEST_F(ServerCert, FirstStartMakesOwnFilesThatOpenSslAccepts) {
  QzServerCertFiles files;
  CStr sErr;
  ASSERT_TRUE(Prepare(m_store, files, sErr)) << sErr.GetRawString();
  EXPECT_TRUE(files.m_bMadeNew);
  const std::string sProfile = m_dir.Path() + "/qz-server-";
  for (const CStr* p : {&files.m_sCertificatePath, &files.m_sPrivateKeyPath, &files.m_sChainPath}) {
    // rfind with position 0 can match only at the start, so 0 means that the path begins with the
    // profile folder and the common file prefix.
    EXPECT_EQ(0, Str(*p).rfind(sProfile, 0)) << p->GetRawString();
    EXPECT_EQ(0600u, Mode(*p)) << p->GetRawString();
  }
  EXPECT_TRUE(Str(files.m_sCertificatePath).ends_with(".crt"));
  EXPECT_TRUE(Str(files.m_sPrivateKeyPath).ends_with(".key"));
  EXPECT_TRUE(Str(files.m_sChainPath).ends_with(".chain"));
  EXPECT_STREQ(files.m_sCertificatePath, m_store.Settings.m_sSSLCertificatePath);
  EXPECT_STREQ(files.m_sPrivateKeyPath, m_store.Settings.m_sSSLPrivateKeyPath);
  EXPECT_STREQ(files.m_sChainPath, m_store.Settings.m_sSSLCertChainPath);

  const std::string sCert = Str(files.m_sCertificatePath);
  // The text form shows the names a local client may connect by; openssl prints the IPv6 address
  // ::1 in full, as 0:0:0:0:0:0:0:1.
  std::string sText = OpenSsl({"x509", "-noout", "-text", "-in", sCert});
  EXPECT_TRUE(Has(sText, "DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1"))
      << sText;
  EXPECT_TRUE(Has(sText, "Public-Key: (2048 bit)")) << sText;
  // The whole output is compared, line end included, so the fingerprint must match openssl's in
  // digits, case and separators.
  EXPECT_EQ("sha256 Fingerprint=" + Str(files.m_sFingerprint) + "\n",
            OpenSsl({"x509", "-noout", "-fingerprint", "-sha256", "-in", sCert}));
  // At least as long as announced: ten years less a day from now.
  EXPECT_TRUE(
      Has(OpenSsl({"x509", "-noout", "-checkend", std::to_string(3649L * 86400), "-in", sCert}),
          "will not expire"));
  // The chain file serves as the trust anchor here, so it must be enough by itself to verify the
  // certificate. The two extra options also require that it may be used by a TLS server and that
  // it covers 127.0.0.1.
  EXPECT_TRUE(Has(OpenSsl({"verify", "-CAfile", Str(files.m_sChainPath), "-purpose", "sslserver",
                           "-verify_ip", "127.0.0.1", sCert}),
                  ": OK"));
  // The key belongs to the certificate in openssl's eyes too.
  EXPECT_EQ(OpenSsl({"x509", "-noout", "-pubkey", "-in", sCert}),
            OpenSsl({"pkey", "-pubout", "-in", Str(files.m_sPrivateKeyPath)}));

  // The TLS server takes the three paths as they are.
  TavSSLserverParams params;
  TavTermErr err;
  EXPECT_TRUE(OpenSSL_SecureServerInit(params, false, files.m_sCertificatePath,
                                       files.m_sPrivateKeyPath, files.m_sChainPath, "", nullptr,
                                       err, sErr))
      << sErr.GetRawString();
  params.ReleaseSSLContext();
}

TEST_F(ServerCert, SecondStartReusesTheFiles) {
  QzServerCertFiles first;
  CStr sErr;
  ASSERT_TRUE(Prepare(m_store, first, sErr)) << sErr.GetRawString();
  // The listing and the key text are taken before the restart. Equal ones afterwards show that no
  // file was added and that the key was not made again under its old name.
  std::vector<std::string> names = m_dir.Names();
  // m_dir.Read wants a name inside the folder, so the folder's path and the slash are cut off:
  // with the folder /tmp/x, substr(7) turns /tmp/x/a.key into a.key.
  std::string sKey = m_dir.Read(Str(first.m_sPrivateKeyPath).substr(m_dir.Path().size() + 1));

  QzServerSettingsAndUsers restarted;  // a new process reads settings.tix
  Open(restarted);
  QzServerCertFiles second;
  ASSERT_TRUE(Prepare(restarted, second, sErr)) << sErr.GetRawString();
  EXPECT_FALSE(second.m_bMadeNew);
  EXPECT_STREQ(first.m_sCertificatePath, second.m_sCertificatePath);
  EXPECT_STREQ(first.m_sPrivateKeyPath, second.m_sPrivateKeyPath);
  EXPECT_STREQ(first.m_sChainPath, second.m_sChainPath);
  EXPECT_STREQ(first.m_sFingerprint, second.m_sFingerprint);
  EXPECT_EQ(names, m_dir.Names());
  EXPECT_EQ(sKey, m_dir.Read(Str(second.m_sPrivateKeyPath).substr(m_dir.Path().size() + 1)));
}

TEST_F(ServerCert, BadFilesAndSettingsAreErrorsThatTouchNothing) {
  QzServerCertFiles made;
  CStr sErr;
  ASSERT_TRUE(Prepare(m_store, made, sErr)) << sErr.GetRawString();
  const std::string sKeyName = Str(made.m_sPrivateKeyPath).substr(m_dir.Path().size() + 1);
  const std::string sCertName = Str(made.m_sCertificatePath).substr(m_dir.Path().size() + 1);
  const std::string sGoodKey = m_dir.Read(sKeyName);

  // A complete, readable key that merely belongs to another pair, so that the mismatch check is
  // reached and not the one for unreadable keys.
  TavCryptoKeyPair other;
  TavTermErr err;
  CStr sOtherPem;
  ASSERT_TRUE(other.GenerateP256(err, sErr) && other.StorePrivateToString(sOtherPem, err, sErr));
  struct {
    const char* label;
    std::string keyText;   // written over the key file; empty: left
    const char* certPath;  // settings value; null: the made one
    const char* keyPath;   // settings value; null: the made one
    const char* text;      // in the error
  } const cases[] = {
      {"damaged key", sGoodKey.substr(0, sGoodKey.size() / 2), nullptr, nullptr,
       "server private key '"},
      {"key of another pair", Str(sOtherPem), nullptr, nullptr, "does not match private key"},
      {"missing certificate", "", "/nonexistent/c.crt", nullptr, "server certificate '"},
      {"key path only", "", "", nullptr, "incomplete server certificate settings"},
      {"certificate path only", "", nullptr, "", "incomplete server certificate settings"},
  };
  // In the settings columns null and empty differ: null keeps the path made above, while an empty
  // string clears the setting. Clearing just one of the two paths gives the incomplete settings of
  // the last two cases.
  for (const auto& c : cases) {
    if (!c.keyText.empty()) m_dir.Write(sKeyName, c.keyText);
    m_store.Settings.m_sSSLCertificatePath =
        c.certPath ? CStr(c.certPath) : made.m_sCertificatePath;
    m_store.Settings.m_sSSLPrivateKeyPath = c.keyPath ? CStr(c.keyPath) : made.m_sPrivateKeyPath;
    // Taken after the case has changed the key file and the settings in memory, so any difference
    // found below was made by Prepare itself.
    std::vector<std::string> names = m_dir.Names();
    std::string sCertText = m_dir.Read(sCertName);
    std::string sSettings = m_dir.Read("settings.tix");
    QzServerCertFiles files;
    EXPECT_FALSE(Prepare(m_store, files, sErr)) << c.label;
    EXPECT_TRUE(Has(Str(sErr), c.text)) << c.label << ": " << sErr.GetRawString();
    EXPECT_EQ(names, m_dir.Names()) << c.label;
    // A damaged or foreign key must still be there as written: Prepare reports it and does not
    // replace it.
    EXPECT_EQ(c.keyText.empty() ? sGoodKey : c.keyText, m_dir.Read(sKeyName)) << c.label;
    EXPECT_EQ(sCertText, m_dir.Read(sCertName)) << c.label;
    EXPECT_EQ(sSettings, m_dir.Read("settings.tix")) << c.label;
    // Puts the good key back, since the next case expects to start from a matching pair.
    m_dir.Write(sKeyName, sGoodKey);
  }
}

// A server reached from anywhere whose one user registers with the
// mediator, and certificates of the test authority for it.
class ServerCertDecision : public ServerCert {
 protected:
  // The base SetUp opens m_store, so it must run before the settings and the user are added. These
  // three settings together let a decision get past the check for serving QZTP; the tests change
  // them one at a time.
  void SetUp() override {
    ServerCert::SetUp();
    ASSERT_TRUE(m_issuer.Make());
    QzServSettings& s = m_store.Settings;
    s.m_bGlobalDiscovery = true;
    s.m_bQztpFileServer = true;
    s.m_bQztpFileLocalOnly = false;
    QzServAccount alice;
    alice.UserID = "alice";
    alice.ComputerId = "LAPTOP";  // the name compares without case
    alice.SetPwd("alice-pw");
    CStr sErr;
    ASSERT_TRUE(m_store.AddUser(alice, sErr)) << sErr.GetRawString();
  }
  // Files of a certificate the authority issues for `sComp` in `eMode`;
  // their paths in `sCert` and `sKey`.
  void Issue(const std::string& sComp, CStandinCertIssuer::Mode eMode, CStr& sCert, CStr& sKey) {
    // The key pair is made here and only its public half goes to the issuer. The reply is taken
    // apart by QzParseNewCertificateReply, so its format is tested along the way.
    CStr sPrivate, sPublic, sCertPem, sChainPem, sErr;
    TavTermErr err;
    ASSERT_TRUE(TavRSAGenerateKeyPair(2048, 0, sPrivate, sPublic, err, sErr));
    // The mode must be set before the issuer is called, as it selects the kind of certificate for
    // this one request.
    m_issuer.m_eMode = eMode;
    std::string sBody, sReason;
    int nStatus = 0;
    ASSERT_TRUE(m_issuer.Issuer()("alice", sComp, Str(sPublic), sBody, nStatus, sReason));
    ASSERT_TRUE(QzParseNewCertificateReply(CStr(sBody.c_str()), sCertPem, sChainPem, err, sErr));
    // The counter keeps files of the same computer apart: issuing for laptop, desk and laptop
    // gives laptop1, desk2 and laptop3. The first pair is thus still intact when later checks use
    // it again.
    const std::string sName = sComp + std::to_string(++m_nFiles);
    m_dir.Write(sName + ".crt", Str(sCertPem));
    m_dir.Write(sName + ".key", Str(sPrivate));
    sCert = CStr(m_dir.File(sName + ".crt").c_str());
    sKey = CStr(m_dir.File(sName + ".key").c_str());
  }
  // Asks about the given files with m_store. The chain and the user of the answer go to m_sChain
  // and m_sUser, which each call overwrites, so check them before the next one.
  bool Decide(const CStr& sCert, const CStr& sKey, std::string& sReason, int& nWait) {
    CStr sUser, sWhy, sChain;
    bool b = QzServerNeedsNewCertificate(sCert, sKey, m_store, sUser, sWhy, sChain, nWait);
    sReason = Str(sWhy);
    m_sChain = Str(sChain);
    m_sUser = Str(sUser);
    return b;
  }

  CStandinCertIssuer m_issuer;
  int m_nFiles = 0;
  std::string m_sChain, m_sUser;
};

TEST_F(ServerCertDecision, TheSettingsAndTheUsersDecideFirst) {
  // Neither file exists. The first five cases must therefore be settled before the files are
  // looked at, or their reason would be the missing file of the last case.
  CStr sCert = CStr(m_dir.File("x.crt").c_str()), sKey = CStr(m_dir.File("x.key").c_str());
  struct Case {
    const char* pszLabel;
    std::function<void(QzServerSettingsAndUsers&)> change;
    bool bNeeds;
    const char* pszReason;
  } cases[] = {
      {"local only", [](auto& st) { st.Settings.m_bQztpFileLocalOnly = true; }, false,
       "not serving QZTP"},
      {"no discovery", [](auto& st) { st.Settings.m_bGlobalDiscovery = false; }, false,
       "not serving QZTP"},
      {"TLS off", [](auto& st) { st.Settings.m_SSLParams.m_bSSLAllowed = false; }, false,
       "SSL/TLS serving is disabled"},
      {"no user",
       [](auto& st) {
         CStr s;
         st.DeleteUser("alice", s);
       },
       false, "no non-local users"},
      {"not registering",
       [](auto& st) {
         QzServAccount a;
         CStr s;
         st.GetUser("alice", a, s);
         a.RegisterWithMediator = false;
         st.SetUser("alice", a, s);
       },
       false, "user doesn't register with mediator"},
      {"files missing", [](auto&) {}, true, "certificate file not found: "},
  };
  // Each case gets its own store, set up to pass all the checks on settings and users, and then
  // makes one change to it. The last case changes nothing and so gets as far as the files.
  for (const Case& c : cases) {
    QzServerSettingsAndUsers store;
    Open(store);
    store.Settings.m_bGlobalDiscovery = true;
    store.Settings.m_bQztpFileServer = true;
    store.Settings.m_bQztpFileLocalOnly = false;
    QzServAccount alice;
    CStr s;
    ASSERT_TRUE(m_store.GetUser("alice", alice, s));
    store.AddUser(alice, s);
    c.change(store);
    CStr sUser, sReason, sChain;
    // Starts at -1 so that the 0 expected below shows that the function sets the wait even when it
    // decides early.
    int nWait = -1;
    EXPECT_EQ(QzServerNeedsNewCertificate(sCert, sKey, store, sUser, sReason, sChain, nWait),
              c.bNeeds)
        << c.pszLabel;
    // The reason must begin with the expected text; what follows, such as a path, is left open.
    EXPECT_EQ(Str(sReason).find(c.pszReason), 0u) << c.pszLabel << ": " << sReason.GetRawString();
    EXPECT_EQ(nWait, 0) << c.pszLabel;
  }
}

// Starts with a certificate that is left alone and then varies one thing at a time: trust in the
// authority, the computer's name, the dates, the key and the marker. Trust is given halfway and
// stays, so the order of the steps matters.
TEST_F(ServerCertDecision, TheCertificateDecidesLast) {
  CStr sCert, sKey;
  std::string sReason;
  int nWait = 0;
  // Our own certificate is not the mediator's: it stays.
  QzServerCertFiles own;
  CStr sErr;
  ASSERT_TRUE(Prepare(m_store, own, sErr)) << sErr.GetRawString();
  // A self-signed certificate has a name outside the mediator's domain, so no new one is
  // requested, although the user does register.
  EXPECT_FALSE(Decide(own.m_sCertificatePath, own.m_sPrivateKeyPath, sReason, nWait));
  EXPECT_TRUE(Has(sReason, "certificate CN not in our TLD (Subject CN=")) << sReason;

  Issue("laptop", CStandinCertIssuer::Mode::kGood, sCert, sKey);
  EXPECT_TRUE(Decide(sCert, sKey, sReason, nWait)) << "the authority is not trusted yet";
  EXPECT_TRUE(Has(sReason, "Cannot verify chain: ")) << sReason;
  EXPECT_TRUE(m_sChain.empty());
  // Only trust changes between the two decisions on the same files: first the chain cannot be
  // verified and no chain is returned, then the certificate is valid and the chain comes back as
  // PEM text.
  ASSERT_TRUE(m_issuer.TrustForClients());
  EXPECT_FALSE(Decide(sCert, sKey, sReason, nWait));
  EXPECT_TRUE(Has(sReason, "have valid certificate for 'laptop.alice.zemo' (expires ")) << sReason;
  EXPECT_TRUE(Has(m_sChain, "-----BEGIN CERTIFICATE-----")) << m_sChain;
  EXPECT_EQ(m_sUser, "alice");
  EXPECT_EQ(nWait, 0);

  CStr sOtherCert, sOtherKey;
  // Issued properly, but for another computer. The expected name is built from computer, user and
  // zemo, here laptop.alice.zemo, so desk.alice.zemo does not fit.
  Issue("desk", CStandinCertIssuer::Mode::kGood, sOtherCert, sOtherKey);
  EXPECT_TRUE(Decide(sOtherCert, sOtherKey, sReason, nWait));
  EXPECT_TRUE(Has(sReason, "CN='desk.alice.zemo' doesn't match full server name")) << sReason;
  Issue("laptop", CStandinCertIssuer::Mode::kExpired, sOtherCert, sOtherKey);
  EXPECT_TRUE(Decide(sOtherCert, sOtherKey, sReason, nWait));
  EXPECT_TRUE(Has(sReason, "Expired: Now (")) << sReason;
  // The certificate is the expired one from the step above, yet the reason is no longer its date:
  // a key that does not match is noticed before the expiry.
  EXPECT_TRUE(Decide(sOtherCert, sKey, sReason, nWait)) << "a key of another certificate";
  EXPECT_TRUE(Has(sReason, "bad certificate: ")) << sReason;

  // A recent attempt (or one in the future: the clock was set back) asks
  // for a wait; the decision goes on. One long past does not.
  const std::string sMarker = m_dir.File("cert-upgrade-attempt");
  // The marker is empty because its modification time is what counts; the loop sets that with
  // utimes.
  m_dir.Write("cert-upgrade-attempt", "");
  // Seconds before now: 3 is a recent attempt, -3600 lies an hour ahead, since subtracting a
  // negative number adds, and 60 is long enough ago to ask for no wait.
  for (long nAgo : {3L, -3600L, 60L}) {
    timeval t[2] = {{time(nullptr) - nAgo, 0}, {time(nullptr) - nAgo, 0}};
    ASSERT_EQ(utimes(sMarker.c_str(), t), 0);
    EXPECT_FALSE(Decide(sCert, sKey, sReason, nWait)) << nAgo;
    EXPECT_TRUE(Has(sReason, "have valid certificate")) << sReason;
    if (nAgo == 60) {
      EXPECT_EQ(nWait, 0);
    } else {
      // The marker an hour ahead gives the same short range as the recent one, so a clock set back
      // does not turn into a wait of an hour.
      EXPECT_GE(nWait, 10) << nAgo;
      EXPECT_LE(nWait, 14) << nAgo;
    }
  }
}

// Each case has one bad argument beside a usable one, so the exact message shows which check
// refused it. Comparing settings.tix before and after shows that a refusal saves nothing.
TEST_F(ServerCertDecision, GenerationIsRefusedForBadInput) {
  struct Case {
    const char *pszLabel, *pszUser, *pszFolder, *pszErr;
  } cases[] = {
      {"no user", "", "/tmp", "empty User ID"},
      {"root folder", "alice", "/", "bad certificate folder '/'"},
      {"no folder", "alice", "", "bad certificate folder ''"},
      {"unknown user", "nobody", "/tmp", "User not found: nobody"},
  };
  const std::string sSettings = m_dir.Read("settings.tix");
  for (const Case& c : cases) {
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(QzGenerateNewServerCert(c.pszUser, c.pszFolder, m_store, err, sErr)) << c.pszLabel;
    EXPECT_EQ(Str(sErr), c.pszErr) << c.pszLabel;
    EXPECT_EQ(m_dir.Read("settings.tix"), sSettings) << c.pszLabel;
  }
}

}  // namespace
