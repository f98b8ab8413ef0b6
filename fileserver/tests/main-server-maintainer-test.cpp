// Covers the maintenance thread: one cycle driven by hand removes an idle
// session and frees its stored replies once the cleanup interval has
// passed, and keeps sessions in use; the thread in a server tree does the
// same on its own and ends at the tree's stop without finishing its wait.
#include <gtest/gtest.h>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/qz-main-server-maintainer.h"
#include "fileserver/tests/server-sessions-test-util.h"

using CStr = TAV::CStringT<char>;
using CSessionPtr = CRefCountingPtr<QmDirectOrReceiverSession>;
using zemo::test::CountingVerb;
using zemo::test::RegistryTest;
using zemo::test::RunTxn;

namespace {

int64_t Now() { return CTime::GetCurrentTime().GetTime(); }

// The sessions of one user that a cycle meets: "idle" (past its limit,
// with stored replies), "recent" (used a moment ago) and "busy" (past its
// limit, but a transaction runs on it).
struct CSessions {
  CSessionPtr spIdle, spRecent, spBusy;
};

CSessionPtr AddSession(const char* pszUser, const char* pszSession, int nIdle, int nBusy) {
  auto spUser = QzFindOrCreateServerUser(pszUser, nullptr);
  bool bCreated = false;
  CSessionPtr sp = QzFindOrCreateServerSession(*spUser, pszSession, bCreated, nullptr);
  sp->BusyCount--;
  sp->DeviceKey = "dev";
  QzCountSessionDevice(*spUser, "dev", nullptr);
  CountingVerb verb;
  for (int n = 1; n <= 3; n++) RunTxn(*sp, n, verb.Fn(), nullptr);
  sp->SecondsToWait = 60;
  sp->LastActivity = Now() - nIdle;
  sp->BusyCount = nBusy;
  return sp;
}

CSessions AddSessions(const char* pszUser) {
  return {AddSession(pszUser, "idle", 61, 0), AddSession(pszUser, "recent", 1, 0),
          AddSession(pszUser, "busy", 61, 2)};
}

bool Present(const char* pszUser, const char* pszSession) {
  auto spUser = QzFindServerUser(pszUser);
  return spUser && QzFindServerSession(*spUser, pszSession) != nullptr;
}

TEST_F(RegistryTest, ACycleRemovesIdleSessionsOnceTheIntervalHasPassed) {
  const struct {
    const char* pszLabel;
    int nSinceLastPass;
    bool bPass;
  } cases[] = {
      {"interval not reached", 29, false},
      {"interval reached", 30, true},
      {"long after", 3600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CSessions s = AddSessions(c.pszLabel);
    ASSERT_EQ(3u, s.spIdle->StoredTxns.GetCount());
    QzMainServerMaintainer maintainer;
    const int64_t nNow = Now();
    maintainer.m_nLastSessionCleanup = nNow - c.nSinceLastPass;
    EXPECT_EQ(c.bPass, maintainer.RunCycle(nNow));
    EXPECT_EQ(c.bPass ? nNow : nNow - c.nSinceLastPass, maintainer.m_nLastSessionCleanup);
    EXPECT_EQ(c.bPass, !Present(c.pszLabel, "idle"));
    EXPECT_EQ(c.bPass, s.spIdle->StoredTxns.IsEmpty());
    EXPECT_TRUE(Present(c.pszLabel, "recent"));
    EXPECT_TRUE(Present(c.pszLabel, "busy"));
    EXPECT_EQ(3u, s.spBusy->StoredTxns.GetCount());
    s.spBusy->BusyCount = 0;
  }
}

TEST_F(RegistryTest, TheThreadCleansUpAndEndsAtTheTreesStop) {
  CSessions s = AddSessions("threaded");
  TavEvent evCycle;
  ASSERT_TRUE(evCycle.CreateEvent("cycle-done", false, false));
  TavServerTreeRoot root;
  auto* pMaintainer = new QzMainServerMaintainer;
  pMaintainer->m_nSessionCleanupSec = 0;  // a pass in every cycle
  pMaintainer->m_nCycleSec = 3600;        // the stop must cut the wait short
  pMaintainer->m_pCycleDone = &evCycle;
  root.AddServer(pMaintainer);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(root.BindAll(err, sErr)) << sErr.GetRawString();
  ASSERT_TRUE(root.StartAll(err, sErr)) << sErr.GetRawString();
  // A bound on a hang, not on speed.
  EXPECT_TRUE(evCycle.WaitForEvent(120000, err, sErr)) << sErr.GetRawString();
  EXPECT_FALSE(Present("threaded", "idle"));
  EXPECT_TRUE(s.spIdle->StoredTxns.IsEmpty());
  EXPECT_TRUE(Present("threaded", "recent"));
  EXPECT_TRUE(Present("threaded", "busy"));
  // With a 30-pass limit a thread that kept waiting would end the process.
  root.StopWaitAll("test end", 30);
  EXPECT_EQ(0u, root.GetServerCount());
  s.spBusy->BusyCount = 0;
}

}  // namespace

namespace {
int g_nWebCleanUps = 0;
void CountWebCleanUp() { ++g_nWebCleanUps; }
}  // namespace

// The web interface's clean-up runs in every cycle, whether or not a
// session pass is due.
TEST(MaintainerWebCleanUp, RunsEveryCycle) {
  g_pQzServCleanUpWebUIAuthData = &CountWebCleanUp;
  g_nWebCleanUps = 0;
  QzMainServerMaintainer maintainer;
  const int64_t nNow = CTime::GetCurrentTime().GetTime();
  maintainer.m_nLastSessionCleanup = nNow;
  maintainer.RunCycle(nNow);
  maintainer.RunCycle(nNow + 1);
  EXPECT_EQ(g_nWebCleanUps, 2);
  g_pQzServCleanUpWebUIAuthData = nullptr;
}
