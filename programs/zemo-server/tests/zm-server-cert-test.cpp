// The daemon's certificate from the mediator, run as a process against the
// mediator stand-in and its test certification authority:
// "/new-certificate=" obtains and writes the files, the next start serves
// them, bad answers keep the working certificate, and a start whose
// certificate is missing obtains a new one.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "programs/zemo-server/tests/zemo-server-test-util.h"
#include "testsupport/mediator-standin-accounts.h"
#include "testsupport/mediator-standin-certs.h"

namespace zemo::test {
namespace {

// The value of "Key = "..."" in a Tix file's text; empty when missing.
std::string TixValue(const std::string& sText, const std::string& sKey) {
  size_t n = sText.find("\n" + sKey + " = \"");
  if (n == std::string::npos) return "";
  n += sKey.size() + 5;
  return sText.substr(n, sText.find('"', n) - n);
}

std::set<std::string> FilesIn(const std::string& sDir) {
  std::set<std::string> names;
  if (DIR* d = opendir(sDir.c_str())) {
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

class ZemoServerCert : public ZemoServerProcess {
 protected:
  void SetUp() override {
    ZemoServerProcess::SetUp();
    ASSERT_TRUE(m_issuer.Make());
    m_routes.m_issueCert = m_issuer.Issuer();
    m_routes.AddAccount("alice", "alice-pw", "alice@example.com", "Alice");
    AttachMediatorAccountRoutes(m_med, m_routes);
    ASSERT_TRUE(m_med.Start(&m_certs));
    // The daemon trusts the stand-in's TLS certificate and the test CA.
    m_sRoots = m_dir.File("roots.pem");
    WriteFile(m_sRoots, ReadFile(m_certs.m_sCert) + m_issuer.CaPem());
    setenv("ZEMO_MEDIATOR", ("127.0.0.1:" + std::to_string(m_med.Port())).c_str(), 1);
    setenv("ZEMO_EXTRA_ROOT_CA", m_sRoots.c_str(), 1);
    mkdir(m_dir.File("res").c_str(), 0700);
  }
  void TearDown() override {
    unsetenv("ZEMO_MEDIATOR");
    unsetenv("ZEMO_EXTRA_ROOT_CA");
    m_med.Stop();
  }
  // alice, signed in at the mediator, served on loopback only.
  void AddAlice() {
    setenv("ZEMO_USER_HOME", m_sShare.c_str(), 1);
    std::string sOut;
    ASSERT_EQ(RunOnce({"/set-user=alice:-"}, "alice-pw\n", sOut), 0) << sOut;
    unsetenv("ZEMO_USER_HOME");
    std::string s = ReadFile(m_sProfile + "/settings.tix");
    size_t n = s.find("ListenOnlyIpAddr = \"\"");
    ASSERT_NE(n, std::string::npos) << s;
    s.replace(n, 21, "ListenOnlyIpAddr = \"127.0.0.1\"");
    // No UPnP search may leave the machine from a test outside a namespace.
    n = s.find("QztpMapExtPortViaUpnp = Yes");
    if (n != std::string::npos) s.replace(n, 27, "QztpMapExtPortViaUpnp = No");
    WriteFile(m_sProfile + "/settings.tix", s);
  }
  std::string Settings() { return ReadFile(m_sProfile + "/settings.tix"); }
  std::string Openssl(const std::vector<std::string>& args) {
    std::vector<std::string> a = {"openssl"};
    a.insert(a.end(), args.begin(), args.end());
    RunToEnd(a, m_dir.File("openssl.out"));
    return ReadFile(m_dir.File("openssl.out"));
  }
  // The HTTP status of a TLS request to the daemon as `sHost` (resolved to
  // 127.0.0.1), trusting only the test CA; 0 when TLS failed.
  int TlsStatus(const std::string& sHost) {
    std::string sPort = std::to_string(m_nPort);
    RunToEnd({"curl", "-s", "--max-time", "30", "--cacert", m_issuer.CaFile(), "--resolve",
              sHost + ":" + sPort + ":127.0.0.1", "-o", "/dev/null", "-w", "%{http_code}",
              "https://" + sHost + ":" + sPort + "/"},
             m_dir.File("code"));
    return std::atoi(ReadFile(m_dir.File("code")).c_str());
  }
  // The DNS name of the certificate: its subject's common name.
  std::string CommonName(const std::string& sCert) {
    std::string s = Openssl({"x509", "-noout", "-subject", "-nameopt", "multiline", "-in", sCert});
    size_t n = s.find("commonName");
    if (n == std::string::npos) return "";
    n = s.find("= ", n) + 2;
    return s.substr(n, s.find('\n', n) - n);
  }

  CMediatorStandin m_med;
  CMediatorAccountRoutes m_routes{"Zemo Mediator", "boot", "boot-pw"};
  CStandinCertIssuer m_issuer;
  std::string m_sRoots;
};

TEST_F(ZemoServerCert, NewCertificateIsWrittenCheckedAndServed) {
  AddAlice();
  std::string sOut;
  ASSERT_EQ(RunOnce({"/new-certificate=alice@EXAMPLE.com"}, "", sOut), 0) << sOut;
  EXPECT_EQ(sOut.find("FAILED"), std::string::npos) << sOut;
  std::string s = Settings();
  std::string sCert = TixValue(s, "SSLCertificatePath"), sKey = TixValue(s, "SSLPrivateKeyPath"),
              sChain = TixValue(s, "SSLCertChainPath");
  ASSERT_EQ(sCert.rfind(m_dir.File("res/zm-server-"), 0), 0u) << s;
  EXPECT_EQ(sCert.substr(sCert.size() - 4), ".crt");
  EXPECT_EQ(sKey.substr(0, sKey.size() - 4), sCert.substr(0, sCert.size() - 4));
  for (const std::string& sPath : {sCert, sKey, sChain}) {
    struct stat st {};
    ASSERT_EQ(stat(sPath.c_str(), &st), 0) << sPath;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << sPath;
  }
  std::string sText = Openssl({"x509", "-noout", "-text", "-in", sCert});
  EXPECT_NE(sText.find("CN = Zemo Test CA"), std::string::npos) << sText;
  const std::string sName = CommonName(sCert);
  EXPECT_NE(sName.find(".alice.zemo"), std::string::npos) << sName;
  EXPECT_NE(Openssl({"verify", "-CAfile", m_issuer.CaFile(), sCert}).find(": OK"),
            std::string::npos);
  EXPECT_NE(ReadFile(sChain).find(m_issuer.CaPem()), std::string::npos);
  EXPECT_EQ(m_issuer.Count(), 1);

  // The next start keeps it and serves it.
  CDaemon d;
  ASSERT_TRUE(d.Start(Args({})));
  m_nPort = d.Port();
  ASSERT_GT(m_nPort, 0) << d.Out();
  EXPECT_NE(d.Out().find("=== SSL: no certificate update, reason: have valid certificate for '" +
                         sName + "'"),
            std::string::npos)
      << d.Out();
  EXPECT_NE(d.Out().find("Certificate at " + sCert), std::string::npos) << d.Out();
  EXPECT_GT(TlsStatus(sName), 0);
  EXPECT_EQ(TlsStatus("other.alice.zemo"), 0);  // the name is checked too
  EXPECT_EQ(m_issuer.Count(), 1);
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
}

TEST_F(ZemoServerCert, BadAnswersKeepTheWorkingCertificate) {
  AddAlice();
  std::string sOut;
  ASSERT_EQ(RunOnce({"/new-certificate=alice"}, "", sOut), 0) << sOut;
  const std::string sSettings = Settings();
  const std::set<std::string> files = FilesIn(m_dir.File("res"));
  struct Case {
    const char* pszLabel;
    CStandinCertIssuer::Mode eMode;
    const char* pszOut;
  } cases[] = {
      {"another key", CStandinCertIssuer::Mode::kOtherKey,
       "FAILED: bad certificate from the mediator: server private key check failed"},
      {"expired", CStandinCertIssuer::Mode::kExpired,
       "FAILED: bad certificate from the mediator: certificate has expired"},
      {"no certificate", CStandinCertIssuer::Mode::kNoCertificate,
       "FAILED: the mediator's answer holds no certificate"},
      {"refused", CStandinCertIssuer::Mode::kRefuse, "certificate service unavailable"},
  };
  for (const Case& c : cases) {
    m_issuer.m_eMode = c.eMode;
    EXPECT_EQ(RunOnce({"/new-certificate=alice"}, "", sOut), 1) << c.pszLabel << ": " << sOut;
    EXPECT_NE(sOut.find(c.pszOut), std::string::npos) << c.pszLabel << ": " << sOut;
    EXPECT_EQ(Settings(), sSettings) << c.pszLabel;
    EXPECT_EQ(FilesIn(m_dir.File("res")), files) << c.pszLabel;
  }
  // The working certificate still serves.
  m_issuer.m_eMode = CStandinCertIssuer::Mode::kGood;
  CDaemon d;
  ASSERT_TRUE(d.Start(Args({})));
  m_nPort = d.Port();
  ASSERT_GT(m_nPort, 0) << d.Out();
  EXPECT_GT(TlsStatus(CommonName(TixValue(sSettings, "SSLCertificatePath"))), 0);
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
}

TEST_F(ZemoServerCert, StartWithoutItsCertificateObtainsANewOne) {
  AddAlice();
  std::string s = Settings();
  for (const char* psz : {"SSLCertificatePath", "SSLPrivateKeyPath", "SSLCertChainPath"}) {
    size_t n = s.find(std::string("\n") + psz + " = \"\"");
    ASSERT_NE(n, std::string::npos) << psz << s;
    s.insert(n + strlen(psz) + 5, m_sProfile + "/gone." + psz);
  }
  WriteFile(m_sProfile + "/settings.tix", s);
  CDaemon d;
  ASSERT_TRUE(d.Start(Args({})));
  m_nPort = d.Port();
  ASSERT_GT(m_nPort, 0) << d.Out();
  EXPECT_NE(d.Out().find("=== SSL: will update certificate, reason: certificate file not found: " +
                         m_sProfile + "/gone.SSLCertificatePath"),
            std::string::npos)
      << d.Out();
  std::string sCert = TixValue(Settings(), "SSLCertificatePath");
  EXPECT_EQ(sCert.rfind(m_sProfile + "/qz-server-", 0), 0u) << Settings();
  EXPECT_NE(d.Out().find("Certificate at " + sCert), std::string::npos) << d.Out();
  EXPECT_TRUE(FilesIn(m_sProfile).count("cert-upgrade-attempt")) << "the marker";
  EXPECT_GT(TlsStatus(CommonName(sCert)), 0);
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
}

TEST_F(ZemoServerCert, RenewalAtStartKeepsTheOldCertificateOnABadAnswer) {
  AddAlice();
  std::string sOut;
  ASSERT_EQ(RunOnce({"/new-certificate=alice"}, "", sOut), 0) << sOut;
  const std::string sOldCert = TixValue(Settings(), "SSLCertificatePath");
  const std::string sOldName = CommonName(sOldCert);
  const std::string sComp = sOldName.substr(0, sOldName.find('.'));
  // The computer is renamed: the certificate no longer names it.
  std::string sUsers = ReadFile(m_sProfile + "/users.tix");
  size_t n = sUsers.find("ComputerId = \"" + sComp + "\"");
  ASSERT_NE(n, std::string::npos) << sUsers;
  sUsers.replace(n, 16 + sComp.size(), "ComputerId = \"renamed\"");
  WriteFile(m_sProfile + "/users.tix", sUsers);

  m_issuer.m_eMode = CStandinCertIssuer::Mode::kOtherKey;
  const std::string sSettings = Settings();
  {
    CDaemon d;
    ASSERT_TRUE(d.Start(Args({})));
    m_nPort = d.Port();
    ASSERT_GT(m_nPort, 0) << d.Out();
    EXPECT_NE(d.Out().find("=== SSL: will update certificate, reason: CN='" + sOldName +
                           "' doesn't match full server name 'renamed.alice.zemo"),
              std::string::npos)
        << d.Out();
    EXPECT_NE(d.Out().find("=== SSL: failed to update certificate: bad certificate from the "
                           "mediator: server private key check failed"),
              std::string::npos)
        << d.Out();
    EXPECT_EQ(Settings(), sSettings);
    EXPECT_GT(TlsStatus(sOldName), 0) << "the old certificate serves";
    d.Signal(SIGTERM);
    EXPECT_EQ(d.WaitExit(), 0) << d.Out();
  }
  // The attempt was marked; once it is long past, a good answer renews.
  const std::string sMarker = m_sProfile + "/cert-upgrade-attempt";
  timeval old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  ASSERT_EQ(utimes(sMarker.c_str(), old), 0) << "no marker";
  m_issuer.m_eMode = CStandinCertIssuer::Mode::kGood;
  CDaemon d;
  ASSERT_TRUE(d.Start(Args({})));
  m_nPort = d.Port();
  ASSERT_GT(m_nPort, 0) << d.Out();
  EXPECT_EQ(d.Out().find("because of previous failed attempt"), std::string::npos) << d.Out();
  const std::string sNewCert = TixValue(Settings(), "SSLCertificatePath");
  EXPECT_EQ(sNewCert.rfind(m_sProfile + "/qz-server-", 0), 0u) << Settings();
  EXPECT_EQ(CommonName(sNewCert), "renamed.alice.zemo");
  EXPECT_GT(TlsStatus("renamed.alice.zemo"), 0);
  d.Signal(SIGTERM);
  EXPECT_EQ(d.WaitExit(), 0) << d.Out();
}

TEST_F(ZemoServerCert, BadMediatorSettingsStopTheStart) {
  struct Case {
    const char *pszLabel, *pszVar, *pszValue, *pszOut;
  } cases[] = {
      {"port out of range", "ZEMO_MEDIATOR", "127.0.0.1:70000",
       "ZEMO_MEDIATOR '127.0.0.1:70000': bad mediator port"},
      {"no host", "ZEMO_MEDIATOR", ":443", "the mediator host must not be empty"},
      {"suffix without a dot", "ZEMO_SERVER_NAME_SUFFIX", "zemo",
       "ZEMO_SERVER_NAME_SUFFIX 'zemo': not a dot and a name"},
      {"roots missing", "ZEMO_EXTRA_ROOT_CA", "/nonexistent/roots.pem",
       "ZEMO_EXTRA_ROOT_CA '/nonexistent/roots.pem': no such file"},
  };
  for (const Case& c : cases) {
    const char* pszOld = getenv(c.pszVar);
    std::string sOld = pszOld ? pszOld : "";
    setenv(c.pszVar, c.pszValue, 1);
    std::string sOut;
    EXPECT_EQ(RunOnce({"/new-certificate=alice"}, "", sOut), 2) << c.pszLabel << ": " << sOut;
    EXPECT_NE(sOut.find(c.pszOut), std::string::npos) << c.pszLabel << ": " << sOut;
    setenv(c.pszVar, sOld.c_str(), 1);
  }
  EXPECT_EQ(m_issuer.Count(), 0);
}

}  // namespace
}  // namespace zemo::test
