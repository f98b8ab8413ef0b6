// Users' home folders and ids from the account database, by name and by
// number, and the process's own user through HOME.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/zm-host-users.h"

namespace zemo::test {
namespace {

using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

TEST(HostUsers, HomeFoldersByNameNumberAndOwnHome) {
  const passwd* pw = getpwnam("nobody");
  ASSERT_NE(pw, nullptr);
  const std::string sNobodyHome = pw->pw_dir;
  TavTermErr err;
  CStr sHome, sErr;
  for (const char* pszUser : {"nobody", "65534"}) {
    ASSERT_TRUE(TavGetOsProfilePathByUserId(pszUser, sHome, err, sErr)) << pszUser;
    EXPECT_EQ(S(sHome), sNobodyHome) << pszUser;
  }
  EXPECT_FALSE(TavGetOsProfilePathByUserId("no-such-user-zm", sHome, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "user profile not found: no-such-user-zm");
  EXPECT_FALSE(TavGetOsProfilePathByUserId("", sHome, err, sErr));

  const passwd* own = getpwuid(geteuid());
  ASSERT_NE(own, nullptr);
  const std::string sOwnName = own->pw_name;
  const char* pszOld = getenv("HOME");
  std::string sOld = pszOld ? pszOld : "";
  setenv("HOME", "/tmp/zm-home-of-test", 1);
  ASSERT_TRUE(TavGetOsProfilePathByUserId(sOwnName.c_str(), sHome, err, sErr));
  EXPECT_EQ(S(sHome), "/tmp/zm-home-of-test");
  EXPECT_EQ(S(ZmGetHomeFolderForUser(sOwnName.c_str())), std::string(own->pw_dir))
      << "the database's entry, whatever HOME says";
  setenv("HOME", sOld.c_str(), 1);

  unsigned nUid = 1, nGid = 1;
  EXPECT_TRUE(ZmGetAccountIdFromName("nobody", nUid, nGid));
  EXPECT_EQ(nUid, 65534u);
  EXPECT_FALSE(ZmGetAccountIdFromName("", nUid, nGid));
}

}  // namespace
}  // namespace zemo::test
