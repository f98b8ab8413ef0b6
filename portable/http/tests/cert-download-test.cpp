// cert-download-test.cpp: certificate files fetched from nginx, made by
// openssl: written when changed (atomically, keys owner-only), left alone
// when not, refused when not PEM; the log never holds the body.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "portable/http/tav-cert-download.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }
CStr C(const std::string& s) { return CStr(s.c_str(), static_cast<int>(s.size())); }

class CLogCapture : public ICopyCallbacks {
 public:
  void cbLog(eLogLevel, const CStr& sText, void*) override { m_lines.push_back(S(sText)); }
  std::string All() const {
    std::string s;
    for (const std::string& l : m_lines) s += l + "\n";
    return s;
  }
  std::vector<std::string> m_lines;
};

class CertDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zemo::test::CNginxPeer::Installed()) GTEST_SKIP() << "nginx is not installed";
    if (!zemo::test::HaveProgram("/usr/bin/openssl")) GTEST_SKIP() << "openssl is not installed";
    const std::string p = m_dir.Path();
    mkdir((p + "/www").c_str(), 0755);
    mkdir((p + "/local").c_str(), 0755);
    ASSERT_TRUE(zemo::test::RunToEnd({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                      "-keyout", p + "/www/key.pem", "-out", p + "/www/cert.pem",
                                      "-days", "2", "-subj", "/CN=zemo-test"}));
    chmod((p + "/www/key.pem").c_str(), 0644);  // nginx must read it
    m_sCert = m_dir.Read("www/cert.pem");
    m_sKey = m_dir.Read("www/key.pem");
    ASSERT_EQ(m_sKey.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u) << m_sKey.substr(0, 40);
    std::string sLower = m_sCert;
    sLower.replace(0, 27, "-----begin certificate-----");
    m_dir.Write("www/lower.pem", sLower);
    m_dir.Write("www/page.pem", "<html><body>maintenance</body></html>\n");
    zemo::test::CNginxConfig config;
    config.sServer = "root " + p + "/www;";
    ASSERT_TRUE(m_nginx.Start(config)) << m_dir.Read("error.log");
  }
  std::string Base() const { return m_nginx.Url(""); }
  static ino_t Inode(const std::string& sPath, mode_t* pMode = nullptr) {
    struct stat st {};
    if (stat(sPath.c_str(), &st) != 0) return 0;
    if (pMode != nullptr) *pMode = st.st_mode & 07777;
    return st.st_ino;
  }

  zemo::test::CTempDir m_dir;
  zemo::test::CNginxPeer m_nginx{m_dir.Path()};
  std::string m_sCert, m_sKey;
};

TEST_F(CertDownload, WritesOnlyWhenChangedAndKeysOwnerOnly) {
  const CStr sFolder = C(m_dir.Path() + "/local");
  CLogCapture log;
  CStr sPath, sErr;
  TavTermErr err;
  ASSERT_TRUE(TavDownloadCertFileAndCheckDiff(C(Base()), sFolder, "key.pem", sPath, &log, err,
                                              sErr))
      << S(sErr);
  EXPECT_EQ(S(sPath), m_dir.Path() + "/local/key.pem");
  EXPECT_EQ(m_dir.Read("local/key.pem"), m_sKey);
  mode_t nMode = 0;
  const ino_t nFirst = Inode(S(sPath), &nMode);
  EXPECT_EQ(nMode, 0600u);
  EXPECT_NE(log.All().find("File " + S(sPath) + " CHANGED\n"), std::string::npos) << log.All();
  EXPECT_EQ(log.All().find("PRIVATE"), std::string::npos) << log.All();

  log.m_lines.clear();
  ASSERT_TRUE(TavDownloadCertFileAndCheckDiff(C(Base()), sFolder, "key.pem", sPath, &log, err,
                                              sErr));
  EXPECT_EQ(Inode(S(sPath)), nFirst);  // not rewritten
  EXPECT_NE(log.All().find("TavDownloadCertFileAndCheckDiff: File key.pem did NOT change"),
            std::string::npos)
      << log.All();

  // A changed certificate replaces the old one; lower case is PEM too.
  m_dir.Write("local/cert.pem", "old");
  const CStr sCertPath = C(m_dir.Path() + "/local/cert.pem");
  ASSERT_TRUE(TavDownloadCertFileAndCheckDiff2(C(Base() + "/lower.pem"), sCertPath, &log, err,
                                               sErr))
      << S(sErr);
  EXPECT_EQ(m_dir.Read("local/cert.pem").substr(0, 27), "-----begin certificate-----");
  ASSERT_TRUE(TavDownloadCertFileAndCheckDiff2(C(Base() + "/cert.pem"), sCertPath, &log, err,
                                               sErr));
  EXPECT_EQ(m_dir.Read("local/cert.pem"), m_sCert);
  EXPECT_NE(log.All().find("TavDownloadCertFileAndCheckDiff2: GetCertificates URL="),
            std::string::npos);
}

TEST_F(CertDownload, RefusesWhatIsNotPemAndReportsDownloads) {
  m_dir.Write("local/cert.pem", "keep me");
  const CStr sPath = C(m_dir.Path() + "/local/cert.pem");
  CStr sErr;
  TavTermErr err;
  EXPECT_FALSE(TavDownloadCertFileAndCheckDiff2(C(Base() + "/page.pem"), sPath, nullptr, err,
                                                sErr));
  EXPECT_EQ(S(sErr), "Bad Cert File: <html><body>maintenance</body></html>\n");
  EXPECT_NE(err.m_eErr, TavTErr_None);
  EXPECT_EQ(m_dir.Read("local/cert.pem"), "keep me");

  const int nClosed = zemo::test::FreeLoopbackPort();
  EXPECT_FALSE(TavDownloadCertFileAndCheckDiff2(
      C("http://127.0.0.1:" + std::to_string(nClosed) + "/cert.pem"), sPath, nullptr, err, sErr));
  EXPECT_EQ(S(sErr).rfind("Download: ", 0), 0u) << S(sErr);
  EXPECT_EQ(m_dir.Read("local/cert.pem"), "keep me");

  CStr sLocal;
  EXPECT_TRUE(TavDownloadCertFileAndCheckDiff("", "/nowhere", "cert.pem", sLocal, nullptr, err,
                                              sErr));
  EXPECT_EQ(S(sLocal), "/nowhere/cert.pem");
}

}  // namespace
