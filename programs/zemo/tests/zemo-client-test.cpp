// zemo-client-test.cpp: the client program as a process: refused under
// root, run as an unprivileged user (setpriv) with its profile and log
// folders, a second instance of that user refused, SIGTERM ending it with
// 0, its interface language and sidebar bookmark; and its options file
// read into the mount points' hooks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>

#include "filesys/qz-account-info.h"
#include "mounter/zm-mounter-hooks.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "platform/zm-computer-ids.h"
#include "portable/sys/tav-os-info.h"
#include "programs/zemo/zm-client.h"
#include "programs/zemo/zm-client-options.h"
#include "qztp/qz-account-bookmark.h"
#include "testsupport/child-process.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

constexpr int kNobody = 65534;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

bool HasFiles(const std::string& sFolder) {
  DIR* d = opendir(sFolder.c_str());
  bool bAny = false;
  while (dirent* e = d != nullptr ? readdir(d) : nullptr)
    if (e->d_name[0] != '.') bAny = true;
  if (d != nullptr) closedir(d);
  return bAny;
}

TEST(ZemoClient, RefusedUnderRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "runs as root to see the refusal";
  CChild c;
  ASSERT_TRUE(c.Start({ZEMO_CLIENT_EXE}));
  EXPECT_EQ(c.Wait(), 1);
  EXPECT_NE(c.Out().find("Zemo cannot run under root"), std::string::npos) << c.Out();
}

class ZemoClientAsUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "setpriv to another user needs root";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
    m_sHome = m_dir.File("home");
    mkdir(m_sHome.c_str(), 0700);
    ASSERT_EQ(chown(m_sHome.c_str(), kNobody, kNobody), 0);
    chmod(m_dir.Path().c_str(), 0755);
  }
  std::vector<std::string> Args() const {
    return {"/usr/bin/setpriv", "--reuid", std::to_string(kNobody), "--regid",
            std::to_string(kNobody), "--clear-groups", ZEMO_CLIENT_EXE};
  }
  std::vector<std::string> Env() const {
    // No runtime folder: no relay, so a second start cannot hand over
    // (zemo-shell-test.cpp tests the relay).
    return {"HOME=" + m_sHome, "XDG_CONFIG_HOME=" + m_sHome + "/.config",
            "XDG_STATE_HOME=" + m_sHome + "/.local/state", "XDG_RUNTIME_DIR="};
  }

  CTempDir m_dir;
  std::string m_sHome;
};

TEST_F(ZemoClientAsUser, OneInstancePerUserAndASignalEndsItWithZero) {
  CChild first;
  ASSERT_TRUE(first.Start(Args(), Env()));
  ASSERT_TRUE(first.WaitFor("Zemo started", 60)) << first.Out();
  EXPECT_NE(first.Out().find("no account"), std::string::npos) << first.Out();
  struct stat st;
  ASSERT_EQ(stat((m_sHome + "/.config/Zemo").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));
  EXPECT_EQ(st.st_mode & 077, 0u) << "the profile is the user's alone";
  EXPECT_TRUE(HasFiles(m_sHome + "/.local/state/Zemo/logs"));
  EXPECT_EQ(stat((m_sHome + "/Zemo").c_str(), &st), 0) << "the mount root is made";

  CChild second;
  ASSERT_TRUE(second.Start(Args(), Env()));
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.Out().find("Zemo is already running"), std::string::npos) << second.Out();

  EXPECT_EQ(first.Stop(), 0) << first.Out();
  EXPECT_NE(first.Out().find("Zemo stopped"), std::string::npos) << first.Out();
}

std::string ReadFile(const std::string& sPath) {
  std::ifstream f(sPath);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A first start stores the locale's language (English here) and puts the
// mount root into the file managers' sidebar once.
TEST_F(ZemoClientAsUser, AFirstStartStoresTheLanguageAndBookmarksTheMountRoot) {
  for (int nRun = 0; nRun < 2; nRun++) {
    CChild c;
    ASSERT_TRUE(c.Start(Args(), Env()));
    ASSERT_TRUE(c.WaitFor("Zemo started", 60)) << c.Out();
    EXPECT_EQ(c.Stop(), 0) << c.Out();
  }
  EXPECT_EQ(ReadFile(m_sHome + "/.config/Zemo/lang.opt"), "en-English.gfs");
  EXPECT_EQ(ReadFile(m_sHome + "/.config/gtk-3.0/bookmarks"), "file://" + m_sHome + "/Zemo Zemo\n");
}

// A stored language whose file is gone ends the start with the reason.
TEST_F(ZemoClientAsUser, ALanguageThatCannotBeLoadedEndsTheStart) {
  CChild prepare;
  ASSERT_TRUE(prepare.Start({"/usr/bin/setpriv", "--reuid", std::to_string(kNobody), "--regid",
                             std::to_string(kNobody), "--clear-groups", "/bin/sh", "-c",
                             "mkdir -p \"$0/.config/Zemo\" && printf it-italiano.gfs > "
                             "\"$0/.config/Zemo/lang.opt\"",
                             m_sHome}));
  ASSERT_EQ(prepare.Wait(), 0) << prepare.Out();
  CChild c;
  ASSERT_TRUE(c.Start(Args(), Env()));
  EXPECT_EQ(c.Wait(), 1);
  EXPECT_NE(c.Out().find("QzInitLocalization error Can not open file"), std::string::npos)
      << c.Out();
}

// Without an options file the disk cache is bounded all the same: 20 GiB.
TEST(ZemoClientOptions, AMissingFileBoundsTheCacheAtItsDefault) {
  CTempDir dir;
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmLoadClientOptions(dir.File("Zemo.tix").c_str(), err, sErr)) << S(sErr);
  EXPECT_EQ(ZmProgramOptions().m_nCacheSize, 20480u);
  g_pZmGetProgramOptions = nullptr;
  g_pZmGetMountOptions = nullptr;
  g_pZmPutMountOptions = nullptr;
}

TEST(ZemoClientOptions, TheOptionsFileReachesTheMountPoints) {
  CTempDir dir;
  const std::string sPath = dir.File("Zemo.tix");
  std::ofstream(sPath) << "<ZemoOptions>\n"
                          "CachePath = \"/var/tmp/zc\"\n"
                          "CacheSize = 512\n"
                          "Unknown = 7\n"
                          "Mount = <MountOptions>\n"
                          "  Url = \"qztps://studio.4711.zemo/\"\n"
                          "  AlwaysMounted = Yes\n"
                          "  Letter = \"E\"\n"
                          "</MountOptions>\n"
                          "</ZemoOptions>\n";
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ZmLoadClientOptions(sPath.c_str(), err, sErr)) << S(sErr);
  EXPECT_EQ(S(ZmProgramOptions().m_sCachePath), "/var/tmp/zc");
  EXPECT_EQ(ZmProgramOptions().m_nCacheSize, 512u);
  ZemoMountOptions m;
  m.m_sUrl = "qztps://studio.4711.zemo/";
  ZemoGetMountOptions(m);
  EXPECT_TRUE(m.m_bAlwaysMounted);
  EXPECT_EQ(m.m_cLetter, 'E') << "kept as stored";
  m.m_bAlwaysMounted = false;
  ZemoPutMountOptions(m);
  ZemoMountOptions again;
  again.m_sUrl = m.m_sUrl;
  ZemoGetMountOptions(again);
  EXPECT_FALSE(again.m_bAlwaysMounted);

  CStr sText;
  TavStrStream out(sText);
  out.Open(false, err, sErr);
  ASSERT_TRUE(ZmClientOptions().PutTix(out, err, sErr)) << S(sErr);
  std::ofstream(sPath) << S(sText);
  ASSERT_TRUE(ZmLoadClientOptions(sPath.c_str(), err, sErr)) << S(sErr) << "\n" << S(sText);
  EXPECT_EQ(S(ZmProgramOptions().m_sCachePath), "/var/tmp/zc");

  std::ofstream(sPath) << "<ZemoOptions>\nCacheSize = lots\n</ZemoOptions>\n";
  EXPECT_FALSE(ZmLoadClientOptions(sPath.c_str(), err, sErr));
  EXPECT_NE(S(sErr).find("Zemo.tix"), std::string::npos) << S(sErr);
  g_pZmGetProgramOptions = nullptr;
  g_pZmGetMountOptions = nullptr;
  g_pZmPutMountOptions = nullptr;
}

TEST(ZemoClientAccount, TheStoredAccountOpensWithThisUsersKey) {
  CTempDir dir;
  TavSetCryptProtectKeyFile(false, dir.File("user.key").c_str());
  TavTermErr err;
  CStr sErr, sProtected;
  ASSERT_TRUE(TavCryptProtectStrA("ann-pw", false, sProtected, err, sErr)) << S(sErr);
  QzAccountInfo stored;
  stored.Url = "qztps://ann.zemo";
  stored.UserId = "ann";
  stored.PasswordPerUser = sProtected;
  const CStr sPath = dir.File("ZemoAcct.tic").c_str();
  ASSERT_TRUE(stored.SaveTicFile(sPath, err, sErr)) << S(sErr);
  QzAccountInfo acct;
  ASSERT_TRUE(ZmGetCheckAccount(sPath, acct, err, sErr)) << S(sErr);
  EXPECT_EQ(S(acct.UserId), "ann");
  EXPECT_EQ(S(acct.GetPwd()), "ann-pw");

  QzAccountInfo noPassword;
  noPassword.UserId = "ann";
  ASSERT_TRUE(noPassword.SaveTicFile(sPath, err, sErr));
  EXPECT_FALSE(ZmGetCheckAccount(sPath, acct, err, sErr));
  EXPECT_NE(S(sErr).find("no user id or no password"), std::string::npos) << S(sErr);
  EXPECT_FALSE(ZmGetCheckAccount(dir.File("missing.tic").c_str(), acct, err, sErr));
  EXPECT_EQ(err, static_cast<TavErrType>(17));
  TavSetCryptProtectKeyFile(false, "");
}

// A bookmark saved for this computer holds the password protected twice
// (for the computer, then once more in its UTF-16 form): it opens to the
// clear password, never to the inner protected text.
TEST(ZemoClientAccount, ABookmarkSavedForThisComputerOpens) {
  CTempDir dir;
  TavSetCryptProtectKeyFile(true, dir.File("computer.key").c_str());
  QzAccountInfo stored;
  stored.UserId = "ann";
  stored.CompId = "laptop1";
  stored.SetPwd("ann-pw");
  QztpProduct product;
  QzSetupZemoProduct(product);
  TavTermErr err;
  CStr sErr;
  const CStr sPath = dir.File("ZemoAcct.tic").c_str();
  ASSERT_TRUE(QzConnectAcctSave(product, sPath, true, stored, "test", err, sErr)) << S(sErr);
  QzAccountInfo acct;
  ASSERT_TRUE(ZmGetCheckAccount(sPath, acct, err, sErr)) << S(sErr);
  EXPECT_EQ(S(acct.UserId), "ann");
  EXPECT_EQ(S(acct.GetPwd()), "ann-pw");
  EXPECT_EQ(S(acct.Url), "qztps://ann.zemo");
  TavSetCryptProtectKeyFile(true, "");
}

}  // namespace
}  // namespace zemo::test

// An installation on a fixed disk is not portable, and the account store
// asks the platform for the program's disk id: the key of a portable
// bookmark is that id, or the fallback number only where the platform
// cannot read one (as in a container without volume ids).
TEST(ZemoClientAccount, ThePortableKeyIsTheProgramsDiskId) {
  ZmSetUpPortableInstall();
  EXPECT_FALSE(QzIsAppPortable());
  uint32_t nDisk = 0;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  const bool bPlatform = QzGetDiskIdOfOurExe(nDisk, nullptr, err, sErr);
  int32_t nSeen = 0;
  EXPECT_EQ(QzGetDiskIdOfOurExe(nSeen), bPlatform);
  const int nWanted = bPlatform ? static_cast<int>(static_cast<int32_t>(nDisk))
                                : static_cast<int>(QzGetPortableDiskIdFallback());
  EXPECT_EQ(std::string(QzPortableDiskKey().GetRawString()), std::to_string(nWanted));
  QzSetExeDiskIdHook(nullptr);
}
