// fs-contract-local-test.cpp: the file-system contract for `UnixFileSys`
// connected to a temporary folder.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "backends/local/tests/fs-contract.h"
#include "backends/local/unix-file-sys.h"

namespace {

QzFileSys* ConnectLocal(UnixFileSys* pFs, const std::string& sRoot) {
  QzFolderCoords coords;
  coords.conn.m_sUrlA = ("file://" + sRoot).c_str();
  TavTermErr err;
  TAV::CStringT<char> sErr;
  if (!pFs->ConnectFS(coords, nullptr, err, sErr)) {
    ADD_FAILURE() << zemo::test::FsS(sErr);
  }
  return pFs;
}

// The local disk has no read-only form of its own: the folder is made
// read-only for the process by its permissions, which this file system
// restores when it goes. Root passes every permission check, so there is
// nothing to test then.
class ReadOnlyLocalFs : public UnixFileSys {
 public:
  explicit ReadOnlyLocalFs(const std::string& sRoot) : m_sRoot(sRoot) {
    chmod((m_sRoot + "/d/f").c_str(), 0444);
    chmod((m_sRoot + "/d").c_str(), 0555);
    chmod(m_sRoot.c_str(), 0555);
  }
  ~ReadOnlyLocalFs() override {
    chmod(m_sRoot.c_str(), 0755);
    chmod((m_sRoot + "/d").c_str(), 0755);
    chmod((m_sRoot + "/d/f").c_str(), 0644);
  }

 private:
  std::string m_sRoot;
};

struct LocalFsFactory {
  static QzFileSys* Make(const std::string& sRoot) { return ConnectLocal(new UnixFileSys, sRoot); }
  static QzFileSys* MakeReadOnly(const std::string& sRoot) {
    if (geteuid() == 0) return nullptr;
    return ConnectLocal(new ReadOnlyLocalFs(sRoot), sRoot);
  }
  static QzFileSys* MakeUnconnected() { return new UnixFileSys; }
};

}  // namespace

namespace zemo::test {
using LocalFsTypes = ::testing::Types<LocalFsFactory>;
INSTANTIATE_TYPED_TEST_SUITE_P(Local, FsContractTest, LocalFsTypes);
}  // namespace zemo::test
