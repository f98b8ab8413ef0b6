// file-sys-lib-test.cpp: the registry of file-system kinds over small
// recording backends: filling once, lookups in registration order, the
// prefix rules, fresh instances, and emptying (also before any filling).
#include "filesys/qz-file-sys-lib.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filesys/tests/recording-fs.h"

namespace {

using zemo::test::CBareFs;
using CStr = TAV::CStringT<char>;

std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// A kind with its scheme prefixes and display name.
template <const char* pszName, const char* pszScheme, const char* pszScheme2>
class CKindFs : public CBareFs {
 public:
  // The texts go into the property table of the recording backend, and the tests read the display
  // name back through GetStr. Setting them in the constructor means that every instance a maker
  // creates describes itself at once.
  CKindFs() {
    strProps[QzFsProp_DisplayName] = pszName;
    strProps[QzFsProp_Scheme] = pszScheme;
    strProps[QzFsProp_Scheme2] = pszScheme2;
  }
  // Makes a new object instead of copying this one, so it carries over no connection or recorded
  // calls. The caller has to delete it.
  QzFileSys* Clone() override { return new CKindFs; }
};

// The texts are named arrays because a string literal cannot be a template argument, while the
// address of an array with static storage can.
constexpr char kEmpty[] = "";
constexpr char kLocalName[] = "Local", kLocal[] = "file://";
// One kind with two schemes: both prefixes must lead to the same index.
constexpr char kWebName[] = "Web", kWeb[] = "http://", kWebS[] = "https://";
constexpr char kHomeName[] = "Home", kHome[] = "home://";
constexpr char kQHomeName[] = "QHome", kQHome[] = "qhome://";
constexpr char kGreedyName[] = "Greedy", kGreedy[] = "h";
using LocalFs = CKindFs<kLocalName, kLocal, kEmpty>;
using WebFs = CKindFs<kWebName, kWeb, kWebS>;
using HomeFs = CKindFs<kHomeName, kHome, kEmpty>;
using QHomeFs = CKindFs<kQHomeName, kQHome, kEmpty>;
using GreedyFs = CKindFs<kGreedyName, kGreedy, kEmpty>;  // would take "home://" too

// Turns a class into a plain function without arguments, so that its address can go into an array
// of makers.
template <typename T>
QzFileSys* Make() {
  return new T;
}

// The counter is global because the clean-up hook is a bare function pointer and has no object to
// count in. A test that uses it must set it to zero first.
int g_nTransportCleanups = 0;
void CountTransportCleanup() { g_nTransportCleanups++; }

class FileSysLibTest : public ::testing::Test {
 protected:
  // The registry is the process's: a test of another suite may have left
  // it filled (the file server fixtures do), so each test starts empty.
  void SetUp() override {
    FileSysLib::Cleanup();
    g_pfnQzFsTransportCleanup = nullptr;
  }
  void TearDown() override {
    FileSysLib::Cleanup();
    // The hook is cleared after the clean-up, so it does not leak into the next test, which may
    // run in the same process.
    g_pfnQzFsTransportCleanup = nullptr;
  }
  bool Fill(const QzFileSysMaker* apfn, int n) {
    return FileSysLib::Init("FileSysLibTest", "/profile", nullptr, apfn, n, m_err, m_sErr);
  }
  TavTermErr m_err;
  CStr m_sErr;
};

// Each lookup has its own way of finding nothing: a null pointer, -1 or an empty name. None of
// them needs a filled registry first.
TEST_F(FileSysLibTest, EmptyRegistryFindsNothing) {
  EXPECT_EQ(FileSysLib::GetCount(), 0);
  EXPECT_EQ(FileSysLib::GetFsInfoByIdx(0), nullptr);
  EXPECT_EQ(FileSysLib::GetFsInfoByUrl("file:///x"), nullptr);
  EXPECT_EQ(FileSysLib::GetFsIndexByUrl("file:///x"), -1);
  EXPECT_EQ(S(FileSysLib::GetFsNameByUrl("file:///x")), "");
  EXPECT_EQ(FileSysLib::GetFsInfoByName("Local"), nullptr);
  EXPECT_EQ(FileSysLib::CreateByUrl("file:///x"), nullptr);
  FileSysLib::Cleanup();  // before any filling: nothing to do
  EXPECT_EQ(FileSysLib::GetCount(), 0);
}

TEST_F(FileSysLibTest, LookupsFollowRegistrationOrder) {
  const QzFileSysMaker makers[] = {&Make<LocalFs>, &Make<WebFs>, &Make<HomeFs>, &Make<QHomeFs>,
                                   &Make<GreedyFs>};
  ASSERT_TRUE(Fill(makers, 5)) << S(m_sErr);
  EXPECT_EQ(g_fs_QzVerNo, 11);
  // Both globals take the single path that Fill hands to Init.
  EXPECT_EQ(S(g_QzFs_sProfileFolder), "/profile");
  EXPECT_EQ(S(g_QzFs_sFsTempFolder), "/profile");
  struct Case {
    const char* pszUrl;
    int nIdx;
    const char* pszName;
  } cases[] = {
      {"file:///x", 0, "Local"}, {"http://h/x", 1, "Web"}, {"https://h/x", 1, "Web"},
      {"home:///a", 2, "Home"},  {"qhome://", 3, "QHome"}, {"hx://", 4, "Greedy"},
      {"FILE:///x", -1, ""},     {"smbd://srv", -1, ""},   {"", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszUrl);
    EXPECT_EQ(FileSysLib::GetFsIndexByUrl(c.pszUrl), c.nIdx);
    EXPECT_EQ(S(FileSysLib::GetFsNameByUrl(c.pszUrl)), c.pszName);
    // The created file system belongs to the caller, and the smart pointer deletes it at the end
    // of each round.
    std::unique_ptr<QzFileSys> pFs(FileSysLib::CreateByUrl(c.pszUrl));
    if (c.nIdx < 0) {
      EXPECT_EQ(pFs, nullptr);
    } else {
      ASSERT_NE(pFs, nullptr);
      EXPECT_EQ(S(pFs->GetStr(QzFsProp_DisplayName)), c.pszName);
      // The result must not be the registry's own entry: deleting that one here would leave the
      // registry with a dangling pointer.
      EXPECT_NE(pFs.get(), FileSysLib::GetFsInfoByIdx(c.nIdx));
      EXPECT_FALSE(pFs->IsConnected());
    }
  }
  EXPECT_EQ(FileSysLib::GetFsInfoByIdx(4), FileSysLib::GetFsInfoByName("Greedy"));
  // With five kinds the last valid index is 4, so 5 is the first one past the end and gives null.
  EXPECT_EQ(FileSysLib::GetFsInfoByIdx(5), nullptr);
  EXPECT_EQ(FileSysLib::GetFsInfoByName("greedy"), nullptr) << "names compare exactly";
}

TEST_F(FileSysLibTest, FilledOnceAndEmptiedOnce) {
  const QzFileSysMaker one[] = {&Make<LocalFs>};
  const QzFileSysMaker two[] = {&Make<WebFs>, &Make<HomeFs>};
  ASSERT_TRUE(Fill(one, 1));
  QzFileSys* pFirst = FileSysLib::GetFsInfoByIdx(0);
  // The second filling reports success although its makers are ignored. A caller that needs its
  // own kinds present has to check for them or use Add.
  EXPECT_TRUE(Fill(two, 2)) << "a filled registry stays as it is";
  EXPECT_EQ(FileSysLib::GetCount(), 1);
  EXPECT_EQ(FileSysLib::GetFsInfoByIdx(0), pFirst);

  g_nTransportCleanups = 0;
  g_pfnQzFsTransportCleanup = &CountTransportCleanup;
  FileSysLib::Cleanup();
  EXPECT_EQ(g_nTransportCleanups, 1);
  EXPECT_EQ(FileSysLib::GetCount(), 0);
  EXPECT_EQ(FileSysLib::CreateByUrl("file:///x"), nullptr);
  // The hook is still set, but the registry is already empty, so the count stays at 1.
  FileSysLib::Cleanup();
  EXPECT_EQ(g_nTransportCleanups, 1) << "a second clean-up does nothing";

  ASSERT_TRUE(Fill(two, 2)) << "filled again after a clean-up";
  // Web takes index 0 and Home index 1, so the numbering starts afresh and nothing of the first
  // filling is left.
  EXPECT_EQ(FileSysLib::GetFsIndexByUrl("home://"), 1);
}

TEST_F(FileSysLibTest, CountWithoutListIsRefused) {
  // Forces a state in which the count and the list disagree. Init must refuse it and must not
  // create a list.
  g_fsCount = 1;
  const QzFileSysMaker one[] = {&Make<LocalFs>};
  EXPECT_FALSE(Fill(one, 1));
  EXPECT_EQ(m_err, TavTErr_Failure);
  EXPECT_EQ(S(m_sErr), "FS count must be zero");
  EXPECT_EQ(g_FileSystemList, nullptr);
  // Put back by hand, because TearDown and the tests after it expect a count that agrees with the
  // missing list.
  g_fsCount = 0;
}

}  // namespace

// Kinds added after the filling: refused before it, at most once per
// scheme, taken in order after the filled ones, and only while a place is
// free.
TEST(FileSysLibAddTest, AddsKindsAfterTheFilling) {
  // This test does not use the fixture, so it empties the registry itself at the start and at the
  // end.
  FileSysLib::Cleanup();
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(FileSysLib::Add("FileSysLibAddTest", &Make<WebFs>, err, sErr));
  EXPECT_EQ(S(sErr), "FS registry is not initialised");
  EXPECT_EQ(static_cast<int>(err.m_eErr), 6);
  const QzFileSysMaker makers[] = {&Make<LocalFs>};
  ASSERT_TRUE(FileSysLib::Init("FileSysLibAddTest", "/profile", nullptr, makers, 1, err, sErr));
  EXPECT_TRUE(FileSysLib::Add("FileSysLibAddTest", &Make<WebFs>, err, sErr)) << S(sErr);
  // Adding the same scheme again succeeds without effect: the count below is 2, for Local and Web,
  // and not 3.
  EXPECT_TRUE(FileSysLib::Add("FileSysLibAddTest", &Make<WebFs>, err, sErr)) << S(sErr);
  EXPECT_EQ(FileSysLib::GetCount(), 2);
  EXPECT_EQ(FileSysLib::GetFsIndexByUrl("https://host/"), 1);
  EXPECT_TRUE(FileSysLib::Add("FileSysLibAddTest", &Make<HomeFs>, err, sErr)) << S(sErr);
  EXPECT_EQ(FileSysLib::GetCount(), 3);
  EXPECT_EQ(FileSysLib::GetFsIndexByUrl("home://x"), 2);
  FileSysLib::Cleanup();
  // Fills every place with the same maker. Init accepts the repeated scheme, which Add would not
  // register twice.
  std::vector<QzFileSysMaker> full(kQzFileSysPlaces, &Make<LocalFs>);
  ASSERT_TRUE(FileSysLib::Init("FileSysLibAddTest", "/profile", nullptr, full.data(),
                               kQzFileSysPlaces, err, sErr));
  // Web is not among the filled kinds, so the refusal comes from the lack of a place and not from
  // the rule about known schemes.
  EXPECT_FALSE(FileSysLib::Add("FileSysLibAddTest", &Make<WebFs>, err, sErr));
  EXPECT_EQ(S(sErr), "FS registry is full");
  FileSysLib::Cleanup();
}
