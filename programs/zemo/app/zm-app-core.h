// zm-app-core.h: the parts of the client's one-second tick that are not
// windows, and the log cleaner thread.
//
// `CZemoAppTickState` holds the two times of the tick: the last forced
// review (every `m_nAutomountInterval` seconds the review thread is asked
// for a pass) and the last account synchronisation request (every 3600
// seconds, and on the first tick, `g_bRequest_ZemoAccountSync` is set and
// the account manager runs a requested synchronisation with the
// mediator). `CBackgroundCleanerThread` removes old log files: the first
// clean-up of the process at once, then at most once per 23 hours
// ("ZemoNextLogCleanUpDate" of the profile's preferences), and at once
// when `g_bAccelerateCleanUp` is set (the Logs options tab).
//
// The clock is a seam (`ZmSetAppClock`) so that tests step time.
//
// Thread-safety: the tick state on the GUI thread; the cleaner thread runs
// its own loop, its start, stop and wake-up from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "portable/core/tav-string.h"

extern std::atomic<bool> g_bAccelerateCleanUp;

using ZmNowFn = int64_t (*)();
// Null restores the system clock.
void ZmSetAppClock(ZmNowFn pfn);
int64_t ZmAppNow();

// Runs a requested account synchronisation: `g_zemo_acct_manager`'s
// `DoServerAccountSyncIfRequested` with `g_callback`, or the hook that a
// test set (null restores it).
void ZmSetAccountSyncHook(void (*pfn)());
void ZmRunAccountSyncIfRequested();

class CZemoAppTickState {
 public:
  // Steps of the tick after the windows: the periodic review request and
  // the hourly account synchronisation (`ZmRunAccountSyncIfRequested`).
  void OnTick(int nAutomountIntervalSeconds);
  int64_t m_tLastAccountSync = 0;
  int64_t m_tLastForcedReview = 0;
};

// The clean-up: unless forced, nothing before the stored next date (the
// preferences of `sProfile`, key "ZemoNextLogCleanUpDate", seconds), else
// that date becomes now + 23 hours; then the ".log" files of `sLogFolder`
// older than `nRetainDays` are deleted (their paths in `deleted`).
void ZmAppCleanUp(bool bForce, const std::string& sProfile, const std::string& sLogFolder,
                  int nRetainDays, std::vector<std::string>& deleted);

class CBackgroundCleanerThread {
 public:
  CBackgroundCleanerThread(std::string sProfile, std::string sLogFolder);
  ~CBackgroundCleanerThread() { Stop(); }
  void Start();
  // Ends the wait and joins.
  void Stop();
  // Wakes the wait, so that a set `g_bAccelerateCleanUp` acts now.
  void Wake();
  bool Running() const { return m_bRunning.load(); }
  // Clean-ups done (forced or not) and those that ran the deletion.
  int Passes() const { return m_nPasses.load(); }
  // Forgets the process's first clean-up (tests).
  static void ResetForTests();

 private:
  void Run();

  std::string m_sProfile, m_sLogFolder;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_bStop = false;
  std::atomic<bool> m_bRunning{false};
  std::atomic<int> m_nPasses{0};
};
