// Covers the removal of idle sessions: the table of idle limits and uses
// that keep or delete a session, device counts as sessions go, stored
// replies freed with the session, and the status tables with request text
// kept as text.
#include <gtest/gtest.h>

#include <string>

#include "fileserver/qz-file-server-session.h"
#include "fileserver/tests/server-sessions-test-util.h"

using CStr = TAV::CStringT<char>;
using CSessionPtr = CRefCountingPtr<QmDirectOrReceiverSession>;
using zemo::test::CountingVerb;
using zemo::test::LogKeeper;
using zemo::test::RegistryTest;
using zemo::test::RunTxn;

namespace {

int64_t Now() { return CTime::GetCurrentTime().GetTime(); }

// A session of `sUser` with no transaction using it.
CSessionPtr AddSession(const char* pszUser, const char* pszSession, const char* pszDevice) {
  auto spUser = QzFindOrCreateServerUser(pszUser, nullptr);
  bool bCreated = false;
  CSessionPtr sp = QzFindOrCreateServerSession(*spUser, pszSession, bCreated, nullptr);
  sp->BusyCount--;
  sp->DeviceKey = pszDevice;
  QzCountSessionDevice(*spUser, pszDevice, nullptr);
  return sp;
}

bool Present(const char* pszUser, const char* pszSession) {
  auto spUser = QzFindServerUser(pszUser);
  return spUser && QzFindServerSession(*spUser, pszSession) != nullptr;
}

void Pass(LogKeeper* pLog = nullptr) {
  CStr sHtml;
  EXPECT_TRUE(QzCleanupDirectOrReceiverSessions(false, false, pLog, sHtml));
  EXPECT_TRUE(sHtml.IsEmpty());
}

struct IdleCase {
  const char* pszLabel;
  int nIdle;  // seconds since the last activity; -1: never active
  int nWait;  // SecondsToWait
  bool bBrowser;
  int nBusy;
  bool bWorking;
  bool bSnapshot;
  bool bDeleted;
};

TEST_F(RegistryTest, IdleSessionsGoAndSessionsInUseStay) {
  const IdleCase cases[] = {
      {"default limit not reached", 178, 179, false, 0, false, false, false},
      {"default limit reached", 179, 179, false, 0, false, false, true},
      {"after Disconnect", 10, 10, false, 0, false, false, true},
      {"browser session at 30 seconds", 30, 179, true, 0, false, false, true},
      {"browser session at 29 seconds", 29, 179, true, 0, false, false, false},
      {"never active", -1, 0, false, 0, false, false, false},
      {"relay receiver alone", 200, 179, false, 1, false, false, true},
      {"relay receiver and a transaction", 200, 179, false, 2, false, false, false},
      {"verb running", 200, 179, false, 0, true, false, false},
      {"snapshot held", 200, 179, false, 0, false, true, false},
  };
  for (const IdleCase& c : cases) {
    SCOPED_TRACE(c.pszLabel);
    CSessionPtr sp = AddSession("idle-user", c.pszLabel, "dev");
    sp->LastActivity = c.nIdle < 0 ? 0 : Now() - c.nIdle;
    sp->SecondsToWait = c.nWait;
    sp->IsBrowserSession = c.bBrowser;
    sp->BusyCount = c.nBusy;
    if (c.bWorking) sp->FileSession()->m_nWorking++;
    sp->FileSession()->m_bSnapshotVerb = c.bSnapshot;
    Pass();
    EXPECT_EQ(c.bDeleted, !Present("idle-user", c.pszLabel));
    EXPECT_EQ(c.nBusy, sp->BusyCount.load());
    if (c.bWorking) sp->FileSession()->m_nWorking--;
    sp->BusyCount = 0;
  }
}

TEST_F(RegistryTest, DeletedSessionsLowerAndThenRemoveTheirDevice) {
  CSessionPtr sp1 = AddSession("dev-user", "s1", "laptop");
  CSessionPtr sp2 = AddSession("dev-user", "s2", "laptop");
  auto spUser = QzFindServerUser("dev-user");
  sp1->LastActivity = Now() - 500;
  Pass();
  int32_t nCount = 0;
  EXPECT_TRUE(spUser->Devices.Lookup("laptop", nCount));
  EXPECT_EQ(1, nCount);
  EXPECT_TRUE(Present("dev-user", "s2"));
  sp2->LastActivity = Now() - 500;
  Pass();
  EXPECT_FALSE(spUser->Devices.Lookup("laptop", nCount));
  EXPECT_TRUE(spUser->Sessions.IsEmpty());
}

TEST_F(RegistryTest, DeletingASessionFreesItsStoredReplies) {
  CSessionPtr sp = AddSession("store-user", "s", "dev");
  CountingVerb verb;
  for (int n = 1; n <= 5; n++) RunTxn(*sp, n, verb.Fn(), nullptr);
  ASSERT_EQ(5u, sp->StoredTxns.GetCount());
  sp->LastActivity = Now() - 179;
  LogKeeper log;
  Pass(&log);
  EXPECT_TRUE(log.Has("Deleting Session: Inactive: s"));
  EXPECT_FALSE(Present("store-user", "s"));
  // Still held here, yet its stored replies are gone.
  EXPECT_TRUE(sp->StoredTxns.IsEmpty());
  EXPECT_EQ(0, sp->StoredBytes);
}

TEST_F(RegistryTest, StatusTablesShowRequestTextAsText) {
  CSessionPtr sp = AddSession("html-user", "s<1>", "<dev>");
  sp->ClientUser = "<script>alert(1)</script>";
  sp->LastUri = CStr('u', 300);
  CStr sHtml;
  EXPECT_TRUE(QzCleanupDirectOrReceiverSessions(true, true, nullptr, sHtml));
  std::string s = sHtml.GetRawString();
  EXPECT_NE(std::string::npos, s.find("<h2>Client Devices</h2>"));
  EXPECT_NE(std::string::npos, s.find("<td>html-user</td><td>&lt;dev&gt;</td><td>1</td>"));
  EXPECT_NE(std::string::npos, s.find("<h2>Main Sessions</h2>"));
  EXPECT_NE(std::string::npos, s.find("<td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"));
  EXPECT_EQ(std::string::npos, s.find("<script>"));
  EXPECT_NE(std::string::npos, s.find("<td>" + std::string(128, 'u') + "</td>"));
  EXPECT_NE(std::string::npos, s.find("<td>-1</td></tr>"));
  EXPECT_EQ(1, g_nDirRecvUsers.load());
  EXPECT_EQ(1, g_nDirRecvSessions.load());
  EXPECT_EQ(1, g_nDirRecvClients.load());
  Pass();
  EXPECT_EQ(0, g_nDirRecvClients.load());
}

TEST_F(RegistryTest, ALockedSessionIsLeftForALaterPass) {
  CSessionPtr sp = AddSession("locked-user", "s", "dev");
  sp->LastActivity = Now() - 500;
  LogKeeper log;
  {
    QzCritSecLock lock(sp->SessionLock, "test");
    Pass(&log);
  }
  EXPECT_TRUE(log.Has("Cleanup Sessions: users=1 sessions=1 deleted=0 locked=1"));
  EXPECT_TRUE(Present("locked-user", "s"));
  Pass();
  EXPECT_FALSE(Present("locked-user", "s"));
}

// A pass once wrote a line for every session it kept, so that many idle
// sessions filled the log at every pass; it writes one line, with counts.
TEST_F(RegistryTest, APassLogsOneLineNotOnePerSession) {
  for (int n = 0; n < 200; n++) {
    CSessionPtr sp = AddSession("many-user", ("s" + std::to_string(n)).c_str(), "dev");
    sp->LastActivity = Now() - (n < 50 ? 500 : 5);
  }
  LogKeeper log;
  Pass(&log);
  EXPECT_TRUE(log.Has("Cleanup Sessions: users=1 sessions=200 deleted=50 locked=0"));
  EXPECT_EQ(log.Count("Cleanup Session"), 1);
  EXPECT_EQ(log.Count("Deleting Session: Inactive: "), 50);
  // Each deleted session may add the account lookup's failure (these users
  // are not in the store); the 150 kept sessions add nothing.
  EXPECT_LE(log.Lines(), 1u + 2 * 50);
}

}  // namespace
