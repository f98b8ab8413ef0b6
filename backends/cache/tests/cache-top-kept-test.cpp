// cache-top-kept-test.cpp: the top's record and listing kept while no
// front is connected (`keepTopWhileIdle`, as the mounter's volume keeps
// them between its fronts). Against the real file server through the
// fault proxy, which counts what goes to the server: while kept and fresh
// the top is answered without asking; the nodes below it are asked again;
// once the record's and the listing's 60 seconds have run out (the tick is
// driven by the test) a change on the server shows; without the rule, or
// after it was turned off, the top is asked at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

#include "backends/cache/tests/cache-test-mount.h"
#include "portable/sys/tav-tick.h"

namespace zemo::test {
namespace {

std::atomic<uint32_t> s_tick{0};
uint32_t DrivenTick() { return s_tick.load(); }

class CacheTopKept : public CacheE2E {
 protected:
  void SetUp() override {
    CacheE2E::SetUp();
    s_tick = getTickCountInMilliSec();
    TavSetTickSource(&DrivenTick);
  }
  void TearDown() override {
    TavSetTickSource(nullptr);
    CacheE2E::TearDown();
  }
  int64_t ToServer() const {
    return m_proxy.Counts().nBytes[static_cast<int>(EFaultDir::kToServer)];
  }
  // The last front goes and a new one comes, over the same connection.
  void Reconnect(CTestMount& m) {
    m.front.InitFS(false);
    m.front.InitCacheFileSys(m.data, &m.remote, nullptr, nullptr, C(m_sCache), ~0ULL, ~0ULL,
                             nullptr);
    ASSERT_TRUE(m.front.ConnectFS(AliceCoords(m_proxy.Port()), nullptr, m_err, m_sErr))
        << S(m_sErr);
  }
  // Connects with alice's folder as the top, whose record and listing
  // the test can change on the server.
  std::unique_ptr<CTestMount> MountAlice(bool bKeep) {
    auto m = std::make_unique<CTestMount>();
    if (bKeep) m->data.keepTopWhileIdle(true);
    std::string sWhy;
    EXPECT_TRUE(m->Connect(m_proxy.Port(), m_sCache, sWhy)) << sWhy;
    EXPECT_TRUE(m->remote.SetRootDir("/alice", m_err, m_sErr)) << S(m_sErr);
    return m;
  }
  // The top's record and listing, through the front; whether the listing
  // shows "new.txt".
  void AskTop(CTestMount& m, CFileInfo& top, bool& bNew) {
    ASSERT_TRUE(m.front.GetInfo("", top, m_err, m_sErr)) << S(m_sErr);
    TAV::CTavList<CFileInfo> list;
    ASSERT_TRUE(m.front.ListDir("", false, list, m_err, m_sErr)) << S(m_sErr);
    bNew = false;
    for (__POSITION* pos = list.GetHeadPosition(); pos != nullptr;)
      if (list.GetNext(pos).sNameA == "new.txt") bNew = true;
  }
};

TEST_F(CacheTopKept, TheTopIsAnsweredWhileFreshAndAskedAgainOnceItRanOut) {
  ASSERT_EQ(mkdir(m_dir.File("alice/sub").c_str(), 0755), 0);
  WriteFile(m_dir.File("alice/sub/old.txt"), "there before\n");
  Age(m_dir.File("alice"), 3600);
  auto m = MountAlice(true);
  CFileInfo before, kept, after;
  bool bNew = false;
  ASSERT_NO_FATAL_FAILURE(AskTop(*m, before, bNew));
  TAV::CTavList<CFileInfo> list;
  ASSERT_TRUE(m->front.ListDir("/sub", false, list, m_err, m_sErr)) << S(m_sErr);
  Reconnect(*m);
  s_tick += 59000;
  const int64_t nBefore = ToServer();
  ASSERT_NO_FATAL_FAILURE(AskTop(*m, kept, bNew));
  EXPECT_EQ(ToServer(), nBefore) << "the kept top was asked again within its validity";
  EXPECT_EQ(kept.tMod_s, before.tMod_s);
  // What lies below the top went with the last front.
  ASSERT_TRUE(m->front.ListDir("/sub", false, list, m_err, m_sErr)) << S(m_sErr);
  EXPECT_GT(ToServer(), nBefore) << "the listing below the top is asked anew";
  // A change on the server shows once the top's 60 seconds have run out.
  WriteFile(m_dir.File("alice/new.txt"), "made on the server\n");
  ASSERT_NO_FATAL_FAILURE(AskTop(*m, kept, bNew));
  EXPECT_FALSE(bNew) << "still within the validity";
  s_tick += 2000;
  ASSERT_NO_FATAL_FAILURE(AskTop(*m, after, bNew));
  EXPECT_TRUE(bNew) << "the top's listing shows the change";
  EXPECT_NE(after.tMod_s, before.tMod_s) << "the top's record shows the change";
  EXPECT_EQ(m->Unmount(), "");
}

// The rule's settings across a last front and a new one: the top is asked
// again unless it is kept.
TEST_F(CacheTopKept, WithoutTheRuleTheTopIsAskedAgain) {
  struct {
    const char* label;
    bool bKeep;
    bool bTurnedOff;  // the rule is turned off (a mount ended) before the new front
    bool bAsked;
  } rows[] = {
      {"kept", true, false, false},
      {"not kept (the default)", false, false, true},
      {"kept, then turned off", true, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    auto m = MountAlice(row.bKeep);
    CFileInfo top;
    bool bNew = false;
    ASSERT_NO_FATAL_FAILURE(AskTop(*m, top, bNew));
    m->front.InitFS(false);
    if (row.bTurnedOff) m->data.keepTopWhileIdle(false);
    ASSERT_NO_FATAL_FAILURE(Reconnect(*m));
    const int64_t nBefore = ToServer();
    ASSERT_NO_FATAL_FAILURE(AskTop(*m, top, bNew));
    EXPECT_EQ(ToServer() > nBefore, row.bAsked);
    EXPECT_EQ(m->Unmount(), "");
  }
}

}  // namespace
}  // namespace zemo::test
