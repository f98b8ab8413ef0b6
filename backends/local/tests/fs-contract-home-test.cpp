// fs-contract-home-test.cpp: the file-system contract for `HomeFileSys`
// over local targets, in the two ways a home file system shows one folder
// of the local disk as its "/": direct translation of a single target, and
// plain mode with the root folder set to a target's name.
#include <string>

#include "backends/local/home-file-sys.h"
#include "backends/local/tests/fs-contract.h"

namespace {

using CStr = TAV::CStringT<char>;

QzHomeConnTarget LocalTarget(const char* pszName, const std::string& sFolder, bool bReadOnly) {
  QzHomeConnTarget target;
  target.FolderName = pszName;
  target.DisplayName = pszName;
  target.TargetUrl = ("file://" + sFolder).c_str();
  target.ReadOnly = bReadOnly ? 1 : 0;
  return target;
}

HomeFileSys* Connect(HomeFileSys* pFs, const char* pszRoot) {
  QzFolderCoords coords;
  TavTermErr err;
  CStr sErr;
  if (!pFs->ConnectFS(coords, nullptr, err, sErr)) ADD_FAILURE() << zemo::test::FsS(sErr);
  if (pszRoot != nullptr && !pFs->SetRootDir(pszRoot, err, sErr)) {
    ADD_FAILURE() << zemo::test::FsS(sErr);
  }
  return pFs;
}

HomeFileSys* MakeDirect(const std::string& sRoot, bool bReadOnly) {
  auto* pFs = new HomeFileSys;
  pFs->AddTarget(LocalTarget("Only", sRoot, bReadOnly));
  pFs->DirectTranslation = 1;
  return pFs;
}

struct DirectHomeFactory {
  static QzFileSys* Make(const std::string& sRoot) {
    return Connect(MakeDirect(sRoot, false), nullptr);
  }
  static QzFileSys* MakeReadOnly(const std::string& sRoot) {
    return Connect(MakeDirect(sRoot, true), nullptr);
  }
  static QzFileSys* MakeUnconnected() { return MakeDirect("/tmp", false); }
};

HomeFileSys* MakeRooted(const std::string& sRoot, bool bReadOnly) {
  auto* pFs = new HomeFileSys;
  pFs->AddTarget(LocalTarget("Other", "/nonexistent-zemo-target", false));
  pFs->AddTarget(LocalTarget("T", sRoot, bReadOnly));
  return pFs;
}

struct RootedHomeFactory {
  static QzFileSys* Make(const std::string& sRoot) {
    return Connect(MakeRooted(sRoot, false), "/T");
  }
  static QzFileSys* MakeReadOnly(const std::string& sRoot) {
    return Connect(MakeRooted(sRoot, true), "/T");
  }
  static QzFileSys* MakeUnconnected() { return MakeRooted("/tmp", false); }
};

}  // namespace

namespace zemo::test {
using HomeFsTypes = ::testing::Types<DirectHomeFactory, RootedHomeFactory>;
INSTANTIATE_TYPED_TEST_SUITE_P(Home, FsContractTest, HomeFsTypes);
}  // namespace zemo::test
