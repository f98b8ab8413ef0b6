// The self-update: a package built with dpkg-deb and signed with a test key
// made by the test, served by nginx, installs into a throwaway dpkg root;
// unsigned, other key, other package or version and an altered byte are
// refused, their files deleted, and nothing is installed. Fault pinned:
// the package and its signature were held whole in memory, however large;
// they stream to the folder now, within a bound.
#include "programs/zemo-server/zm-server-update.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "portable/sys/tav-run-program.h"
#include "testsupport/peer-process.h"
#include "testsupport/temp-dir.h"

using CStr = TAV::CStringT<char>;
using zemo::test::CNginxConfig;
using zemo::test::CNginxPeer;
using zemo::test::CPeerProcess;
using zemo::test::CTempDir;

namespace {

bool Exists(const std::string& sPath) {
  struct stat st {};
  return stat(sPath.c_str(), &st) == 0;
}

// Runs a tool; fails the test with its output when it does not exit 0.
void RunTool(const std::vector<std::string>& args) {
  TAV::CTavArray<CStr> a;
  for (const std::string& s : args) a.Add(s.c_str());
  TavRunOptions opts;
  opts.nLimitSec = 60;
  int nStatus = -1;
  CStr sOut;
  TavTermErr err;
  CStr sErr;
  // A failed ASSERT returns from this function but not from its caller, which goes on with its
  // next step; the test is marked as failed all the same.
  ASSERT_TRUE(TavRunProgram(a, opts, nStatus, &sOut, err, sErr)) << sErr.GetRawString();
  ASSERT_EQ(nStatus, 0) << args[0] << ": " << sOut.GetRawString();
}

// Keys, packages and the web server are made once for the suite; every test gets its own folder,
// dpkg root and policy. A test picks a package through Offer, passes it to Handle and reads the
// outcome from m_result, m_sNote and m_sErr, while Installed and DownloadsGone look at the disk.
class UpdateTest : public ::testing::Test {
 protected:
  // An early return leaves s_bReady false, and SetUp then skips each test. The www folder and the
  // keys must exist before the packages, which are written into the one and signed with the other.
  static void SetUpTestSuite() {
    for (const char* psz : {"/usr/bin/gpg", "/usr/bin/gpgv", "/usr/bin/dpkg-deb"})
      if (!Exists(psz)) return;
    if (!CNginxPeer::Installed()) return;
    s_pDir = new CTempDir();
    const std::string d = s_pDir->Path();
    mkdir((d + "/www").c_str(), 0755);
    MakeKey("product");
    MakeKey("other");
    MakeDeb("good", "zemo", "2.6.5-1", "product");
    MakeDeb("unsigned", "zemo", "2.6.5-1", "");
    MakeDeb("otherkey", "zemo", "2.6.5-1", "other");
    MakeDeb("otherpkg", "zemo-tools", "2.6.5-1", "product");
    MakeDeb("otherver", "zemo", "2.7.0-1", "product");
    MakeDeb("altered", "zemo", "2.6.5-1", "product");
    // One byte of the signed archive changed afterwards.
    std::fstream f(d + "/www/altered.deb", std::ios::in | std::ios::out | std::ios::binary);
    // Overwrites the third byte from the end in place, so the size stays and the signature made
    // before no longer fits.
    f.seekp(-3, std::ios::end);
    f.put('X');
    f.close();
    s_pNginx = new CNginxPeer(d);
    CNginxConfig config;
    config.sServer = "root " + d + "/www;";
    if (!s_pNginx->Start(config)) return;
    s_bReady = true;
  }
  // Also runs after an early return of the set-up, so both pointers may be null. gpg can leave an
  // agent running for each home; it is ended while s_pDir can still name that home.
  static void TearDownTestSuite() {
    if (s_pNginx) s_pNginx->Stop();
    delete s_pNginx;
    if (s_pDir) {
      for (const char* psz : {"product", "other"})
        RunTool({"/usr/bin/gpgconf", "--homedir", s_pDir->File(std::string("gnupg-") + psz),
                 "--kill", "all"});
    }
    delete s_pDir;
    s_pNginx = nullptr;
    s_pDir = nullptr;
  }

  // A key pair in its own GNUPGHOME; the public keyring in "<name>.gpg".
  static void MakeKey(const std::string& sName) {
    // A home for each key keeps the exported ring down to that one public key, so a signature by
    // "other" cannot match product.gpg.
    const std::string sHome = s_pDir->File("gnupg-" + sName);
    mkdir(sHome.c_str(), 0700);
    RunTool({"/usr/bin/gpg", "--batch", "--homedir", sHome, "--passphrase", "", "--quick-gen-key",
             sName + " <" + sName + "@example.invalid>", "ed25519", "sign", "never"});
    RunTool({"/usr/bin/gpg", "--batch", "--homedir", sHome, "--output",
             s_pDir->File(sName + ".gpg"), "--export"});
  }

  // "www/<name>.deb" with a marker file "/opt/zemo-test/<name>", signed by
  // `sKey` into "www/<name>.deb.sig" unless `sKey` is empty.
  static void MakeDeb(const std::string& sName, const std::string& sPackage,
                      const std::string& sVersion, const std::string& sKey) {
    // File name, package name, version and key are independent, so a package can be wrong in one
    // respect and right in the others.
    const std::string sRoot = s_pDir->File("pkg-" + sName);
    RunTool({"/usr/bin/mkdir", "-p", sRoot + "/DEBIAN", sRoot + "/opt/zemo-test"});
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before dpkg-deb reads it.
    std::ofstream(sRoot + "/DEBIAN/control")
        << "Package: " << sPackage << "\nVersion: " << sVersion
        << "\nArchitecture: all\nMaintainer: Test <t@example.invalid>\nDescription: test\n";
    std::ofstream(sRoot + "/opt/zemo-test/" + sName) << sName << "\n";
    const std::string sDeb = s_pDir->File("www/" + sName + ".deb");
    RunTool({"/usr/bin/dpkg-deb", "--root-owner-group", "--build", sRoot, sDeb});
    // With no key the .sig file is absent, and the server answers the request for it with not
    // found.
    if (!sKey.empty())
      RunTool({"/usr/bin/gpg", "--batch", "--homedir", s_pDir->File("gnupg-" + sKey), "--output",
               sDeb + ".sig", "--detach-sign", sDeb});
  }

  void SetUp() override {
    if (!s_bReady) GTEST_SKIP() << "gpg, gpgv, dpkg-deb or nginx missing";
    // A throwaway dpkg database to install into.
    m_sRoot = m_dir.File("root");
    // dpkg expects these folders and a status file to exist; an empty status file means that no
    // package is installed.
    RunTool({"/usr/bin/mkdir", "-p", m_sRoot + "/var/lib/dpkg/info",
             m_sRoot + "/var/lib/dpkg/updates"});
    std::ofstream(m_sRoot + "/var/lib/dpkg/status");
    // The folder is named but not made here, so that its absence can show that nothing was
    // downloaded.
    m_policy.m_sFolder = m_dir.File("update").c_str();
    m_policy.m_sKeyFile = s_pDir->File("product.gpg").c_str();
    m_policy.m_bInstall = true;
    // The root option keeps dpkg away from the system's own database and files. The braces stand
    // where dpkg takes the archive.
    for (const std::string& s :
         std::vector<std::string>{"/usr/bin/dpkg", "--root=" + m_sRoot, "-i", "{}"})
      m_policy.m_install.push_back(s.c_str());
  }

  // Offers 2.6.5 whatever file is named, while the good package says 2.6.5-1: the comparison must
  // let the Debian revision pass. The caller gives the file name with its ending.
  ZmUpdateOffer Offer(const std::string& sName) {
    ZmUpdateOffer offer;
    offer.m_bNewer = true;
    offer.m_nVersion[0] = 2;
    offer.m_nVersion[1] = 6;
    offer.m_nVersion[2] = 5;
    offer.m_sUrl = s_pNginx->Url("/" + sName).c_str();
    return offer;
  }
  bool Installed(const std::string& sName) { return Exists(m_sRoot + "/opt/zemo-test/" + sName); }
  bool Handle(const ZmUpdateOffer& offer) {
    TavTermErr err;
    // Empties the message so that a second call in a test does not show the first one's; the
    // result and note are not reset.
    m_sErr.Empty();
    return ZmHandleUpdateOffer(offer, m_policy, nullptr, m_result, m_sNote, err, m_sErr);
  }
  // The update folder as the offer makes it.
  bool PreparePrivate() {
    return mkdir(m_dir.File("update").c_str(), 0700) == 0 || errno == EEXIST;
  }
  bool DownloadsGone() {
    return !Exists(m_dir.File("update/zemo-update.deb")) &&
           !Exists(m_dir.File("update/zemo-update.deb.sig"));
  }

  static inline CTempDir* s_pDir = nullptr;
  static inline CNginxPeer* s_pNginx = nullptr;
  static inline bool s_bReady = false;

  CTempDir m_dir;
  std::string m_sRoot;
  ZmUpdatePolicy m_policy;
  ZmUpdateResult m_result = ZmUpdateResult::kAnnounced;
  CStr m_sNote, m_sErr;
};

TEST_F(UpdateTest, ASignedPackageOfTheOfferedVersionInstalls) {
  ASSERT_TRUE(Handle(Offer("good.deb"))) << m_sErr.GetRawString();
  EXPECT_EQ(m_result, ZmUpdateResult::kInstalled);
  EXPECT_TRUE(Installed("good"));
  EXPECT_TRUE(DownloadsGone());
  struct stat st {};
  ASSERT_EQ(stat(m_dir.File("update").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(UpdateTest, RefusedPackagesAreDeletedAndNothingRuns) {
  struct Case {
    const char* pszLabel;
    const char* pszFile;
    const char* pszError;  // the start of the refusal
  };
  // The unsigned package fails when its signature is fetched. "other key" and "altered byte" have
  // a signature that does not verify against product.gpg. The remaining two are properly signed
  // and are refused for what their control data says, for instance 2.7.0-1 against the offered
  // 2.6.5.
  const Case cases[] = {
      {"unsigned", "unsigned.deb", "cannot download"},
      {"other key", "otherkey", "signature check failed"},
      {"other package", "otherpkg", "not our package: zemo-tools"},
      {"other version", "otherver", "wrong version: 2.7.0-1 != 2.6.5"},
      {"altered byte", "altered", "signature check failed"},
  };
  for (const Case& c : cases) {
    std::string sFile = c.pszFile;
    if (sFile.find('.') == std::string::npos) sFile += ".deb";
    EXPECT_FALSE(Handle(Offer(sFile))) << c.pszLabel;
    EXPECT_EQ(std::string(m_sErr.GetRawString()).rfind(c.pszError, 0), 0u)
        << c.pszLabel << ": " << m_sErr.GetRawString();
    EXPECT_FALSE(Installed(sFile.substr(0, sFile.size() - 4))) << c.pszLabel;
    EXPECT_TRUE(DownloadsGone()) << c.pszLabel;
  }
}

TEST_F(UpdateTest, WithoutAKeyOrAPackageAddressTheOfferIsOnlyAnnounced) {
  struct Case {
    const char* pszLabel;
    const char* pszKeyFile;
    const char* pszFile;
  };
  // Named and kept, because the table holds a pointer into it.
  const std::string sKey = s_pDir->File("product.gpg");
  const Case cases[] = {
      {"no key file set", "", "good.deb"},
      {"key file missing", "/nonexistent/key.gpg", "good.deb"},
      {"a web page", sKey.c_str(), "download.html"},
  };
  for (const Case& c : cases) {
    m_policy.m_sKeyFile = c.pszKeyFile;
    const ZmUpdateOffer offer = Offer(c.pszFile);
    ASSERT_TRUE(Handle(offer)) << c.pszLabel << ": " << m_sErr.GetRawString();
    EXPECT_EQ(m_result, ZmUpdateResult::kAnnounced) << c.pszLabel;
    EXPECT_STREQ(m_sNote.GetRawString(), offer.m_sUrl.GetRawString()) << c.pszLabel;
    // The missing folder shows that the decision falls before any download.
    EXPECT_FALSE(Exists(m_dir.File("update"))) << c.pszLabel << ": something was downloaded";
    EXPECT_FALSE(Installed("good")) << c.pszLabel;
  }
}

TEST_F(UpdateTest, AKeyFileOthersCanWriteIsNoKey) {
  const std::string sKey = m_dir.File("loose.gpg");
  RunTool({"/usr/bin/cp", s_pDir->File("product.gpg"), sKey});
  // Set after the copy, as the umask can take write bits away from the file cp makes. The call
  // below still succeeds, with the offer announced rather than refused.
  chmod(sKey.c_str(), 0666);
  m_policy.m_sKeyFile = sKey.c_str();
  ASSERT_TRUE(Handle(Offer("good.deb")));
  EXPECT_EQ(m_result, ZmUpdateResult::kAnnounced);
  EXPECT_FALSE(Installed("good"));
}

TEST_F(UpdateTest, WithoutInstallNewVersionTheVerifiedArchiveIsOffered) {
  // The package is still downloaded and checked, but the note names the local archive instead of
  // the address, and the file stays in the folder.
  m_policy.m_bInstall = false;
  ASSERT_TRUE(Handle(Offer("good.deb"))) << m_sErr.GetRawString();
  EXPECT_EQ(m_result, ZmUpdateResult::kOffered);
  EXPECT_EQ(std::string(m_sNote.GetRawString()), m_dir.File("update/zemo-update.deb"));
  EXPECT_TRUE(Exists(m_dir.File("update/zemo-update.deb")));
  EXPECT_FALSE(Installed("good"));
}

TEST_F(UpdateTest, ForceAcceptsAnyVersionButNeverAnotherPackage) {
  m_policy.m_bForce = true;
  ASSERT_TRUE(Handle(Offer("otherver.deb"))) << m_sErr.GetRawString();
  EXPECT_TRUE(Installed("otherver"));
  EXPECT_FALSE(Handle(Offer("otherpkg.deb")));
  EXPECT_FALSE(Installed("otherpkg"));
}

int64_t SizeOf(const std::string& sPath) {
  struct stat st {};
  return stat(sPath.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::string ReadAll(const std::string& sPath) {
  std::ifstream in(sPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A package above its bound is refused, whether its length says so or the
// body just goes on (an update server that sends no length): nothing of it
// is held beyond the download's one buffer, nothing of it is kept.
TEST_F(UpdateTest, APackageAboveItsBoundIsRefusedWithoutBeingHeld) {
  if (!zemo::test::HaveProgram("/usr/bin/socat")) GTEST_SKIP() << "socat is not installed";
  // Four MiB without a length, to the end of the connection.
  const std::string sScript = m_dir.File("endless.sh");
  // No Content-Length is sent, so the end of the connection marks the end of the body. The 4194304
  // zero bytes are four times the 1 MiB bound used below.
  std::ofstream(sScript) << "printf 'HTTP/1.1 200 OK\\r\\nConnection: close\\r\\n\\r\\n'\n"
                            "head -c 4194304 /dev/zero\n";
  CPeerProcess endless;
  int nPort = zemo::test::FreeLoopbackPort();
  ASSERT_TRUE(endless.Start(
      {"/usr/bin/socat", "TCP-LISTEN:" + std::to_string(nPort) + ",bind=127.0.0.1,reuseaddr,fork",
       "EXEC:/bin/sh " + sScript},
      nPort));
  const std::string sGood = s_pDir->File("www/good.deb");
  const int64_t nBound = 1024 * 1024;
  const struct {
    const char* pszLabel;
    std::string sUrl;
    int64_t nMax;
    bool bByLength;  // refused by its length, before a byte of it
  } cases[] = {
      {"by its length", s_pNginx->Url("/good.deb"), SizeOf(sGood) - 1, true},
      {"without a length", "http://127.0.0.1:" + std::to_string(nPort) + "/zemo.deb", nBound,
       false},
  };
  // The downloader is called directly here, without the offer handling that makes the folder, so
  // the folder has to be there first.
  ASSERT_TRUE(PreparePrivate());
  for (const auto& c : cases) {
    const std::string sPath = m_dir.File("update/zemo-update.deb");
    ZmDownloadInfo info;
    TavTermErr err;
    CStr sErr;
    EXPECT_FALSE(ZmDownloadToFile(c.sUrl.c_str(), sPath.c_str(), c.nMax, nullptr, info, err, sErr))
        << c.pszLabel;
    EXPECT_NE(std::string(sErr.GetRawString()).find(": larger than "), std::string::npos)
        << c.pszLabel << ": " << sErr.GetRawString();
    EXPECT_FALSE(Exists(sPath)) << c.pszLabel;
    EXPECT_LE(info.m_nBytes, c.nMax) << c.pszLabel;
    if (c.bByLength) {
      // Nothing is counted, because the announced length alone is enough to refuse; the other body
      // has to be read before it proves too long.
      EXPECT_EQ(info.m_nBytes, 0) << c.pszLabel;
    } else {
      EXPECT_EQ(info.m_nBufferBytes, kZmUpdatePieceBytes) << c.pszLabel;
    }
    EXPECT_EQ(info.m_nBodyInMemory, 0) << c.pszLabel << ": the body was kept in memory";
  }
  // The offer with a bound below its package: refused, nothing kept.
  m_policy.m_nMaxPackageBytes = SizeOf(sGood) - 1;
  // The same bound of one byte less than the package, now through the whole offer path, where the
  // downloader's failure comes back behind the prefix "cannot download".
  EXPECT_FALSE(Handle(Offer("good.deb")));
  EXPECT_EQ(std::string(m_sErr.GetRawString()).rfind("cannot download ", 0), 0u)
      << m_sErr.GetRawString();
  EXPECT_TRUE(DownloadsGone());
  EXPECT_FALSE(Installed("good"));
}

// Within its bound (exactly its size) a package lands in the folder whole,
// owner-only, and its signature checks.
TEST_F(UpdateTest, AGoodPackageWithinItsBoundLandsInTheFolderAndChecks) {
  const std::string sGood = s_pDir->File("www/good.deb");
  // The package's bound equals its size and must pass, while one byte less is refused in the test
  // above, so the limit is inclusive.
  m_policy.m_nMaxPackageBytes = SizeOf(sGood);
  m_policy.m_nMaxSignatureBytes = SizeOf(sGood + ".sig");
  // Keeps the archive in the folder to be compared; after an install it is deleted.
  m_policy.m_bInstall = false;
  ASSERT_TRUE(Handle(Offer("good.deb"))) << m_sErr.GetRawString();
  EXPECT_EQ(m_result, ZmUpdateResult::kOffered);
  const std::string sDeb = m_dir.File("update/zemo-update.deb");
  EXPECT_EQ(ReadAll(sDeb), ReadAll(sGood));
  struct stat st {};
  ASSERT_EQ(stat(sDeb.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
