// smbshare-contract-test.cpp: the contract of every file system
// (backends/local/tests/fs-contract.h) for `TavSmbFileSys` against smbd;
// the folder is reached through the share "root", the read-only form
// through "rootro".
#include "backends/local/tests/fs-contract.h"
#include "backends/smbshare/tests/smbshare-fixture.h"

namespace {

struct SmbFsFactory {
  static QzFileSys* Make(const std::string& sRoot) {
    std::string sWhy;
    zemo::test::CSmbSharePeer* p = zemo::test::SmbPeer(zemo::test::ESmbdKind::Plain, &sWhy);
    if (p == nullptr) {
      ADD_FAILURE() << "no test smbd: " << sWhy;
      return nullptr;
    }
    // An SMB share carries the Windows attribute word, not Unix permission
    // bits (no Unix extensions in SMB 2/3 here): the permission half of this
    // test does not apply.
    std::string sTest = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (sTest == "TimesAndPermissions") {
      [] { GTEST_SKIP() << "SMB shares keep no Unix permission bits"; }();
    }
    return zemo::test::MakeSmb(*p, zemo::test::SmbUrl(*p, "/root" + sRoot));
  }
  static QzFileSys* MakeReadOnly(const std::string& sRoot) {
    zemo::test::CSmbSharePeer* p = zemo::test::SmbPeer();
    if (p == nullptr) return nullptr;
    return zemo::test::MakeSmb(*p, zemo::test::SmbUrl(*p, "/rootro" + sRoot));
  }
  static QzFileSys* MakeUnconnected() { return new TavSmbFileSys; }
};

}  // namespace

namespace zemo::test {
using SmbFsTypes = ::testing::Types<SmbFsFactory>;
INSTANTIATE_TYPED_TEST_SUITE_P(SmbShare, FsContractTest, SmbFsTypes);
}  // namespace zemo::test
