// sftp-contract-test.cpp: the contract of every file system
// (backends/local/tests/fs-contract.h) for `TavSftpFileSys` over
// OpenSSH's sftp-server; the read-only form is a login whose
// sftp-server the server starts read-only.
#include "backends/local/tests/fs-contract.h"
#include "backends/sftp/tests/sftp-fixture.h"

namespace {

struct SftpFsFactory {
  static QzFileSys* Make(const std::string& sRoot) {
    if (zemo::test::SftpPeer() == nullptr) {
      ADD_FAILURE() << "no test sshd: " << zemo::test::SftpPeerProblem();
      return nullptr;
    }
    return zemo::test::MakeSftp(sRoot);
  }
  static QzFileSys* MakeReadOnly(const std::string& sRoot) {
    return zemo::test::MakeSftp(sRoot, "zemoro");
  }
  static QzFileSys* MakeUnconnected() { return new TavSftpFileSys; }
};

}  // namespace

namespace zemo::test {
using SftpFsTypes = ::testing::Types<SftpFsFactory>;
INSTANTIATE_TYPED_TEST_SUITE_P(Sftp, FsContractTest, SftpFsTypes);
}  // namespace zemo::test
