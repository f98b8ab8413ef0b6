// local-fs-registry-test.cpp: the registry filled with this build's kinds,
// as program start-up fills it: lookups by URL, index and name, creation
// of fresh instances, and refusal of unknown schemes. The environment
// below fills the registry for every test of this program (the home file
// system creates its targets through it) and empties it at the end.
#include "backends/local/local-fs-registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backends/encrypted/encrypted-file-sys.h"
#include "backends/local/home-file-sys.h"
#include "backends/local/quota-home-file-sys.h"
#include "backends/local/unix-file-sys.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "testsupport/temp-dir.h"

namespace {

using CStr = TAV::CStringT<char>;

// Checks the process-wide registry of file system kinds through its static functions. A global
// environment fills it once before the first test, so all tests here share the same prototypes and
// must leave them as they are. The order test pins which kind sits at which index, and the lookup
// tests build on those indices. Objects from `CreateByUrl` are separate from the prototypes and
// belong to the caller, who holds them in a `unique_ptr`.
std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// The profile folder has to outlive the registry: it is made before the registry is filled and
// removed only after the registry is emptied.
class CRegistryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_pProfile = std::make_unique<zemo::test::CTempDir>();
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(QzLocalFileSysInit(m_pProfile->Path().c_str(), nullptr, err, sErr)) << S(sErr);
  }
  void TearDown() override {
    // Comes before the folder is removed, so no registered kind is left with a profile folder that
    // is gone.
    FileSysLib::Cleanup();
    m_pProfile.reset();
  }

 private:
  std::unique_ptr<zemo::test::CTempDir> m_pProfile;
};

// The initializer registers the environment during static initialization, before the tests run.
// GoogleTest takes ownership of the object, so nothing here deletes it; the variable exists only
// to make the call happen.
[[maybe_unused]] ::testing::Environment* const g_pRegistryEnv =
    ::testing::AddGlobalTestEnvironment(new CRegistryEnvironment);

TEST(LocalFsRegistry, KindsInRegistrationOrder) {
  // An ASSERT, since the index checks below mean little if the count differs. Each `dynamic_cast`
  // gives null for a wrong kind, and for a null entry too.
  ASSERT_EQ(FileSysLib::GetCount(), 5);
  EXPECT_NE(dynamic_cast<UnixFileSys*>(FileSysLib::GetFsInfoByIdx(0)), nullptr);
  EXPECT_NE(dynamic_cast<HomeFileSys*>(FileSysLib::GetFsInfoByIdx(1)), nullptr);
  EXPECT_NE(dynamic_cast<QzspFileSys*>(FileSysLib::GetFsInfoByIdx(2)), nullptr);
  EXPECT_NE(dynamic_cast<QuotaHomeFileSys*>(FileSysLib::GetFsInfoByIdx(3)), nullptr);
  EXPECT_NE(dynamic_cast<EncryptedFileSys*>(FileSysLib::GetFsInfoByIdx(4)), nullptr);
  EXPECT_EQ(FileSysLib::GetFsInfoByIdx(5), nullptr) << "index not below the count";
  EXPECT_EQ(g_fs_QzVerNo, 11);
  EXPECT_FALSE(g_QzFs_sProfileFolder.IsEmpty());
  EXPECT_EQ(S(g_QzFs_sFsTempFolder), S(g_QzFs_sProfileFolder));
}

TEST(LocalFsRegistry, LookupsByUrlAndName) {
  struct Case {
    const char* pszUrl;
    int nIdx;
    const char* pszName;
  } cases[] = {
      {"file:///tmp/x", 0, nullptr},  // the local file system's own name
      {"file://", 0, nullptr},
      {"home://", 1, "Home Folders"},
      {"home:///Docs/a", 1, "Home Folders"},
      {"qztps://mac1.john.zemo/", 2, "Zemo Connect"},
      {"encr://", 4, "Encrypted FS"},
      {"FILE:///tmp", -1, ""},  // letter case counts
      {"qhome://", 3, "Home Folders + Quota"},  // not taken by "home://": it matches from the start
      {"qhome:///Docs", 3, "Home Folders + Quota"},
      {"sftp://host/x", -1, ""},
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszUrl);
    EXPECT_EQ(FileSysLib::GetFsIndexByUrl(c.pszUrl), c.nIdx);
    // A null name in the table stands for whatever the prototype at index 0 calls itself, so the
    // test does not fix that text.
    const std::string sName = c.pszName != nullptr
                                  ? c.pszName
                                  : S(FileSysLib::GetFsInfoByIdx(0)->GetStr(QzFsProp_DisplayName));
    EXPECT_EQ(S(FileSysLib::GetFsNameByUrl(c.pszUrl)), sName);
    // For index -1 null is expected directly, without asking the registry for that index.
    EXPECT_EQ(FileSysLib::GetFsInfoByUrl(c.pszUrl),
              c.nIdx < 0 ? nullptr : FileSysLib::GetFsInfoByIdx(c.nIdx));
    std::unique_ptr<QzFileSys> pFs(FileSysLib::CreateByUrl(c.pszUrl));
    // Compares two truth values: the instance must be null exactly when the row's index is
    // negative.
    EXPECT_EQ(pFs == nullptr, c.nIdx < 0);
  }
  EXPECT_EQ(FileSysLib::GetFsInfoByName("Home Folders"), FileSysLib::GetFsInfoByIdx(1));
  // Names must match in letter case, as URL schemes do.
  EXPECT_EQ(FileSysLib::GetFsInfoByName("home folders"), nullptr);
  EXPECT_EQ(FileSysLib::GetFsInfoByName("SFTP"), nullptr);
  const CStr sLocal = FileSysLib::GetFsInfoByIdx(0)->GetStr(QzFsProp_DisplayName);
  EXPECT_EQ(FileSysLib::GetFsInfoByName(sLocal), FileSysLib::GetFsInfoByIdx(0));
}

// The URL only selects the kind here. The new object is not connected, even though the URL names a
// folder, so a caller still has to call `ConnectFS`.
TEST(LocalFsRegistry, CreateByUrlGivesFreshUnconnectedInstances) {
  std::unique_ptr<QzFileSys> pA(FileSysLib::CreateByUrl("file:///tmp"));
  std::unique_ptr<QzFileSys> pB(FileSysLib::CreateByUrl("file:///tmp"));
  ASSERT_NE(pA, nullptr);
  ASSERT_NE(pB, nullptr);
  EXPECT_NE(pA.get(), pB.get());
  EXPECT_NE(pA.get(), FileSysLib::GetFsInfoByIdx(0)) << "never the prototype itself";
  EXPECT_NE(dynamic_cast<UnixFileSys*>(pA.get()), nullptr);
  EXPECT_FALSE(pA->IsConnected());
  std::unique_ptr<QzFileSys> pHome(FileSysLib::CreateByUrl("home://"));
  EXPECT_NE(dynamic_cast<HomeFileSys*>(pHome.get()), nullptr);
}

// A repeated call reports success but keeps the first profile folder. The pointer is compared
// along with the count, because five kinds registered anew would leave the count at 5.
TEST(LocalFsRegistry, SecondInitChangesNothing) {
  QzFileSys* pFirst = FileSysLib::GetFsInfoByIdx(0);
  TavTermErr err;
  CStr sErr;
  EXPECT_TRUE(QzLocalFileSysInit("/elsewhere", nullptr, err, sErr));
  EXPECT_EQ(FileSysLib::GetCount(), 5);
  EXPECT_EQ(FileSysLib::GetFsInfoByIdx(0), pFirst);
  EXPECT_NE(S(g_QzFs_sProfileFolder), "/elsewhere");
}

// The home file system is given only a URL for its target. "/T/f" is then read as "f" in the
// temporary folder, and its size of 4 is the length of "data".
TEST(LocalFsRegistry, HomeTargetsComeFromTheRegistry) {
  zemo::test::CTempDir dir;
  dir.Write("f", "data");
  HomeFileSys fs;
  QzHomeConnTarget target;
  target.FolderName = "T";
  target.TargetUrl = ("file://" + dir.Path()).c_str();
  fs.AddTarget(target);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(fs.ConnectFS(QzFolderCoords(), nullptr, err, sErr)) << S(sErr);
  CFileInfo info;
  ASSERT_TRUE(fs.GetInfo("/T/f", info, err, sErr)) << S(sErr);
  EXPECT_EQ(info.size, 4);
  EXPECT_NE(dynamic_cast<UnixFileSys*>(fs.CurTargetFs), nullptr);
}

}  // namespace
