// zm-app-core.cpp: the tick's timed requests and the log cleaner thread
// (see zm-app-core.h).
#include "programs/zemo/app/zm-app-core.h"

#include <ctime>

#include "mounter/zm-mount-point-state.h"
#include "mounter/zm-mounted-servers.h"
#include "mounter/zm-mounter-state.h"
#include "portable/files/tav-log-cleanup.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/shell/zm-preferences.h"
#include "programs/zemo/zm-client-options.h"
#include "qztp/zemo-account-manager.h"

using CStr = TAV::CStringT<char>;

// Two separate pieces of periodic work share one replaceable clock. The tick compares that clock
// with its stored times, raises request flags, and then lets the account manager, or a hook, serve
// a synchronisation request within the same tick. The cleaner thread makes a clean-up pass, then
// waits in one-second slices until 300 seconds are over, a stop is asked, or the flag below orders
// another pass. A date kept in the preferences decides whether an unforced pass goes on to the
// deletion.
std::atomic<bool> g_bAccelerateCleanUp{false};

namespace {

std::atomic<ZmNowFn> g_pfnNow{nullptr};
// False until the process's first clean-up: that one is forced.
std::atomic<bool> g_bForceCleanupDone{false};
std::atomic<void (*)()> g_pfnSync{nullptr};

}  // namespace

void ZmSetAppClock(ZmNowFn pfn) { g_pfnNow = pfn; }

int64_t ZmAppNow() {
  const ZmNowFn pfn = g_pfnNow.load();
  return pfn != nullptr ? pfn() : static_cast<int64_t>(time(nullptr));
}

void ZmSetAccountSyncHook(void (*pfn)()) { g_pfnSync = pfn; }

void ZmRunAccountSyncIfRequested() {
  void (*pfn)() = g_pfnSync.load();
  if (pfn != nullptr)
    pfn();
  else
    g_zemo_acct_manager.DoServerAccountSyncIfRequested(&g_callback);
}

void CZemoAppTickState::OnTick(int nAutomountInterval) {
  const int64_t tNow = ZmAppNow();
  // A request that is still pending keeps its old time. With an interval of 60 and a last review
  // at 1000, the tick at 1060 sets the flag; had it still been set, the time would stay 1000 and
  // the first tick to find it cleared would ask at once.
  if (!g_bAccelerateServerReview && tNow - m_tLastForcedReview >= nAutomountInterval) {
    g_bAccelerateServerReview = true;
    m_tLastForcedReview = tNow;
  }
  if (tNow - m_tLastAccountSync >= 3600) {
    m_tLastAccountSync = tNow;
    g_bRequest_ZemoAccountSync = true;
  }
  // Called on every tick, so a request set between the hourly ones waits only for the next tick.
  ZmRunAccountSyncIfRequested();
}

void ZmAppCleanUp(bool bForce, const std::string& sProfile, const std::string& sLogFolder,
                  int nRetainDays, std::vector<std::string>& deleted) {
  PreferencesManager prefs(sProfile + "/preferences.ini");
  const int64_t tNow = ZmAppNow();
  if (!bForce) {
    const std::string sNext = prefs.loadPreference("ZemoNextLogCleanUpDate", "");
    if (!sNext.empty() && tNow <= std::stoll(sNext)) return;
  }
  // Stored before the deletion and by forced passes too, so a forced pass also puts off the next
  // unforced one. A pass at 1000000 stores 1082800, and 1082801 is the first second that gets past
  // the check above.
  prefs.savePreference("ZemoNextLogCleanUpDate", std::to_string(tNow + 82800));
  g_lf.WriteDateLogFmtA("CZemoApp::CleanUp: logs in folder %s\n", sLogFolder.c_str());
  TAV::CTavList<CStr> list;
  CleanupLogs(*g_lf.m_pLogFile, CStr(sLogFolder.c_str()), nRetainDays, 24, CFileInfo(), list);
  for (auto pos = list.GetHeadPosition(); pos;) {
    const CStr& s = list.GetNext(pos);
    g_lf.WriteDateLogFmtA("CZemoApp::CleanUp: deleted old log file %s\n", s.GetRawString());
    deleted.push_back(s.GetRawString());
  }
}

CBackgroundCleanerThread::CBackgroundCleanerThread(std::string sProfile, std::string sLogFolder)
    : m_sProfile(std::move(sProfile)), m_sLogFolder(std::move(sLogFolder)) {}

void CBackgroundCleanerThread::ResetForTests() { g_bForceCleanupDone = false; }

void CBackgroundCleanerThread::Start() {
  // An earlier thread must be joined first: assigning to a std::thread that is still joinable ends
  // the process.
  Stop();
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bStop = false;
  }
  // Set before the thread exists; set afterwards, it could overwrite the false of a thread that
  // has already finished.
  m_bRunning = true;
  m_thread = std::thread([this] {
    Run();
    m_bRunning = false;
  });
}

void CBackgroundCleanerThread::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bStop = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CBackgroundCleanerThread::Wake() { m_cv.notify_all(); }

void CBackgroundCleanerThread::Run() {
  // m_bStop is a plain bool, so callers hold m_lock; wait_for also runs its predicate with the
  // lock held.
  auto stopAsked = [this] { return m_bStop || g_bZmShuttingDown.load(); };
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (stopAsked()) return;
  }
  for (;;) {
    std::vector<std::string> deleted;
    ZmAppCleanUp(!g_bForceCleanupDone.load(), m_sProfile, m_sLogFolder,
                 ZmClientOptions().m_shell.m_nRetainLogsDays, deleted);
    g_bForceCleanupDone = true;
    m_nPasses++;
    std::unique_lock<std::mutex> lock(m_lock);
    bool bAgain = false;
    // Up to 300 seconds, woken at once by a stop or an ordered clean-up.
    for (int i = 0; i < 300 && !bAgain; ++i) {
      // Setting either global flag does not notify the condition by itself; the one-second limit
      // is what gets it noticed without a wake-up.
      m_cv.wait_for(lock, std::chrono::seconds(1),
                    [&] { return stopAsked() || g_bAccelerateCleanUp.load(); });
      if (stopAsked()) return;
      // The exchange consumes the order, so one order gives one extra pass. Clearing the done flag
      // makes that pass forced, which skips the date check.
      if (g_bAccelerateCleanUp.exchange(false)) {
        g_bForceCleanupDone = false;
        g_lf.WriteDateLogA("CBackgroundCleanerThread: cleanup (logs etc) ordered\n");
        bAgain = true;
      }
    }
  }
}
