// Covers the maintenance cycle's other duties: the running time and speeds
// from the socket totals, the warning while no UDP datagram came (never
// for a direct-only server), and the removal of old logs (dated back with
// `touch -d`) and old temporary files, once in six hours.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fileserver/qz-main-server-maintainer.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/tests/main-server-test-util.h"
#include "fileserver/tests/server-sessions-test-util.h"
#include "portable/net/tav-server-stats.h"
#include "portable/net/tav-socket-base.h"
#include "portable/net/tav-udp-socket.h"

using namespace zemo::test;

namespace {

// Drives the maintainer's duties one by one with the time passed in as an argument, so that hours
// of upkeep are checked without waiting. The duties read process-wide state, so the tests set it
// first; the start time and the UDP counter get their old values back afterwards. Only the log
// cleanup starts from the real clock, because `touch` dates files by it.
int Shell(const std::string& s) {
  int n = system(s.c_str());
  return WIFEXITED(n) ? WEXITSTATUS(n) : -1;
}

TEST(MaintainerUpkeep, SpeedsAreTotalsOverTheRunningTime) {
  const CTime tOld = g_tServerStarted.load();
  const int64_t nNow = 1700001000;
  g_tServerStarted = CTime(nNow - 100);
  // Totals read before the update are compared after it, so the expectations hold only while no
  // socket of this process moves bytes in between. The division is integer: a total of 250 over
  // 100 seconds gives 2.
  const int64_t nSent = g_nTotalBytesSent.load(), nRecd = g_nTotalBytesRecd.load();
  QzUpdateServerSpeeds(nNow);
  EXPECT_EQ(g_nServerRunningSec.load(), 100);
  EXPECT_EQ(g_nTcpSentSpeed.load(), nSent / 100);
  EXPECT_EQ(g_nTcpRecdSpeed.load(), nRecd / 100);
  g_tServerStarted = CTime(nNow);
  QzUpdateServerSpeeds(nNow);
  EXPECT_EQ(g_nServerRunningSec.load(), 0);
  EXPECT_EQ(g_nTcpSentSpeed.load(), 0) << "no division by a zero running time";
  g_tServerStarted = tOld;
}

TEST(MaintainerUpkeep, NoUdpWarningWhileDatagramsComeOrForADirectOnlyServer) {
  TavServerTreeRoot root;
  auto* p = new QzMainServerMaintainer;
  root.AddServer(p);
  // Zeroed first, as earlier tests in this process may have counted datagrams. The argument says
  // whether the server is direct-only.
  const int64_t nOld = g_nUdpReqsRecd.exchange(0);
  EXPECT_FALSE(p->WarnNoUdp(true));
  EXPECT_TRUE(p->WarnNoUdp(false));
  g_nUdpReqsRecd = 1;
  EXPECT_FALSE(p->WarnNoUdp(false));
  g_nUdpReqsRecd = nOld;
  p->RemoveServer();
  delete p;
}

TEST(MaintainerUpkeep, OldLogsAndTemporaryFilesGoEverySixHours) {
  CTempDir dir;
  const std::string sLogs = dir.File("logs");
  ASSERT_EQ(mkdir(sLogs.c_str(), 0700), 0);
  for (const char* psz : {"old.log", "new.log", "old._qztmp", "keep.txt"})
    WriteFile(sLogs + "/" + psz, "x");
  // keep.txt gets the same old date, so its survival shows that the name counts as well as the
  // age; new.log shows the reverse. Ten days is beyond the five kept.
  ASSERT_EQ(0, Shell("touch -d '10 days ago' '" + sLogs + "/old.log' '" + sLogs + "/old._qztmp' '" +
                     sLogs + "/keep.txt'"));
  QzMainServerMaintainer m;
  m.m_nRetainLogDays = 5;
  const int64_t nNow = CTime::GetCurrentTime().GetTime();
  EXPECT_TRUE(m.CleanupOldLogs(nNow, sLogs.c_str()));
  EXPECT_FALSE(Exists(sLogs + "/old.log"));
  EXPECT_FALSE(Exists(sLogs + "/old._qztmp"));
  EXPECT_TRUE(Exists(sLogs + "/new.log"));
  EXPECT_TRUE(Exists(sLogs + "/keep.txt"));
  // The interval is counted from the first run and must be exceeded: 21600 seconds is still
  // refused, 21601 runs. The last call returns true with no old log left, so the result says that
  // a cleanup ran, not that it removed something.
  EXPECT_FALSE(m.CleanupOldLogs(nNow + 21600, sLogs.c_str())) << "not before six hours";
  EXPECT_TRUE(m.CleanupOldLogs(nNow + 21601, sLogs.c_str()));
}

std::atomic<int> g_nChecks{0};
bool FailingCheck(int nPct, ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  g_nChecks++;
  err = TavTErr_Failure;
  sErr.Format("free space below %d%%", nPct);
  return false;
}

TEST(MaintainerUpkeep, AnOfficialServerChecksItselfEveryTwentyMinutes) {
  g_nChecks = 0;  // a repeated run counts its own checks
  g_pQzOfficialServerCheck = &FailingCheck;
  g_server.OfficialComputed = true;
  g_server.OfficialStorage = false;
  QzMainServerMaintainer m;
  const int64_t nNow = 1700000000;
  EXPECT_FALSE(m.CheckOfficial(nNow)) << "not an official server";
  g_server.OfficialStorage = true;
  // The refused call above used the same time, so it did not start the interval. Here exactly 1200
  // seconds is enough.
  EXPECT_TRUE(m.CheckOfficial(nNow));
  EXPECT_FALSE(m.CheckOfficial(nNow + 1199));
  EXPECT_TRUE(m.CheckOfficial(nNow + 1200)) << "a failed check does not end the checks";
  // The runs at +0 and +1200; the refused calls never reached the hook.
  EXPECT_EQ(g_nChecks.load(), 2);
  g_server.OfficialStorage = false;
  g_pQzOfficialServerCheck = nullptr;
}

}  // namespace
