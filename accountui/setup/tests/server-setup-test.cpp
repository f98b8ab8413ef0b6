// The server accounts of the set-up written into a profile of the test's
// own: the system user is stored by id only (a system password given is
// never written), the files stay root's and owner-only, this user's local
// account is made again and the users of other system users stay.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "accountui/setup/qz-server-setup.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/tests/main-server-test-util.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "qztp/qz-local-acct-id.h"
#include "testsupport/temp-dir.h"

namespace zemo::test {
namespace {

TEST(ServerSetup, NoSystemPasswordAndRootsFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "the server's files are root's: needs root";
  CTempDir dir;
  const std::string sProfile = dir.File("server"), sClient = dir.File("client");
  mkdir(sProfile.c_str(), 0700);
  mkdir(sClient.c_str(), 0700);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(g_server.InitFolders(sProfile.c_str(), err, sErr));
  ASSERT_TRUE(g_server.LoadSettingsAndUsers("", err, sErr)) << sErr.GetRawString();
  // A user of another system user with a home folder stays; one without a
  // system user goes.
  QzServAccount other;
  other.UserID = "carol";
  other.SysUserID = "nobody";
  other.SetPwd("carol-pass-1");
  ASSERT_TRUE(g_server.AddUser(other, sErr)) << sErr.GetRawString();
  QzServAccount orphan;
  orphan.UserID = "dave";
  orphan.SetPwd("dave-pass-1");
  ASSERT_TRUE(g_server.AddUser(orphan, sErr)) << sErr.GetRawString();
  g_LocalAcct_conn = QzAccountInfo();
  int nRestarts = 0;
  QzServerServiceHooks hooks;
  hooks.stop = [](TavTermErr&, CStr&) { return true; };
  hooks.createOrUpdate = [](TavTermErr&, CStr&) { return true; };
  hooks.start = [&](TavTermErr&, CStr&) {
    nRestarts++;
    return true;
  };
  hooks.pause = [](int) {};
  QzSetServerServiceHooks(hooks);
  QzAccountInfo acct;
  acct.UserId = "ann";
  acct.UserEmail = "ann@example.com";
  acct.CompId = "office";
  acct.SetPwd("ann-pass-1");
  QztpProduct product;
  QzSetupDefaultProduct(product);
  ASSERT_TRUE(TavSetupServerAccounts(true, true, true, false, acct, false, QzServAccountHomeMap(),
                                     true, false, false, "root", "root", "Root", "os-secret-pw",
                                     true, product, sClient.c_str(), false, nullptr, err, sErr))
      << sErr.GetRawString();
  QzSetServerServiceHooks(QzServerServiceHooks());
  EXPECT_EQ(nRestarts, 0) << "not asked to restart";
  const std::string sUsers = ReadFile(sProfile + "/users.tix");
  EXPECT_EQ(sUsers.find("os-secret-pw"), std::string::npos);
  EXPECT_FALSE(std::regex_search(sUsers, std::regex("SysUserPwd[A-Za-z]* = \"[^\"]")))
      << "no system password is stored:\n"
      << sUsers;
  for (const char* pszFile : {"/settings.tix", "/users.tix"}) {
    struct stat st;
    ASSERT_EQ(stat((sProfile + pszFile).c_str(), &st), 0) << pszFile;
    EXPECT_EQ(st.st_uid, 0u) << pszFile;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << pszFile;
  }
  QzServAccount u;
  ASSERT_TRUE(g_server.GetUser("ann", u, sErr));
  EXPECT_EQ(std::string(u.SysUserID.GetRawString()), "root");
  EXPECT_TRUE(u.Impersonate) << "served as the system user, by id";
  EXPECT_TRUE(u.EMail.IsEmpty()) << "direct addressing: no e-mail";
  EXPECT_FALSE(u.RegisterWithMediator);
  EXPECT_TRUE(g_server.GetUser("carol", u, sErr)) << "another system user's server user stays";
  EXPECT_FALSE(g_server.GetUser("dave", u, sErr)) << "a user without a system user goes";
  CStr sLocal;
  QzGetLocalAcctUserId(sLocal);
  ASSERT_TRUE(g_server.GetUser(sLocal, u, sErr)) << "this user's local account";
  EXPECT_EQ(std::string(g_LocalAcct_conn.UserId.GetRawString()), sLocal.GetRawString());
  EXPECT_FALSE(ReadFile(sClient + "/LocalAcct.tic").empty());
}

}  // namespace
}  // namespace zemo::test
