// qz-main-server-maintainer.h: the file server's maintenance thread, the
// server-tree node "Maintenance" (`QzMainServerMaintainer`).
//
// Every cycle (3 seconds) the thread checks for a stop and, when more than
// 29 seconds passed since the last one, runs a session cleanup pass
// (`QzCleanupDirectOrReceiverSessions`, qz-session-upkeep.h) without the
// status tables, so that idle client sessions and the replies they store
// do not live for ever. The first pass comes a full interval after the
// thread starts.
//
// Every cycle it calls the web interface's clean-up of old sign-ins
// (`g_pQzServCleanUpWebUIAuthData`, when installed). It also checks, at
// most once in 30 seconds, the application that holds this server (the
// setting "HolderAppPath"): when it is set and no longer found, an alert
// (level 0) says so, once per run. The server
// does not remove itself: its files belong to the installed package, and
// its users would be lost with "users.tix".
//
// Every cycle it also writes the running time and the per-second averages
// since the start (`g_nServerRunningSec`, `g_nTcp*Speed`); every 6 hours
// (and in the first cycle) it deletes the ".log" files of the log folder
// older than the log retention, and the program's temporary files older
// than 2 days; before a cleanup pass of a server that registers through a
// forwarder it warns (level 0) while no UDP datagram came yet.
//
// An official forwarder or storage server runs its self-check every 20
// minutes through `g_pQzOfficialServerCheck`, which the server-check
// service installs (null: no check); a failed check is logged at level 0
// and the cycle goes on, so that sessions are still cleaned up.
//
// Expired web logins go through `g_pQzServCleanUpWebUIAuthData` (below).
// Every cycle it sends at most one queued alert mail that waited
// `m_nAlertMailMinutes` minutes (`QzSendDueAlertMail`, qz-server-log.h).
//
// Stopping: the tree's stop reaches `StopAll`, which wakes the wait between
// cycles at once, so the thread ends without finishing its 3 seconds.
//
// Ownership: like every started tree node, the node belongs to its thread
// and is deleted when the thread ends (tav-server-tree.h); a node that is
// never started is its creator's.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/net/tav-server-tree.h"
#include "portable/sys/tav-event.h"

// Seconds since the server tree started, and the per-second averages since
// then of server threads started and bytes sent and received. Written by
// the maintenance thread; read by registration and status pages.
extern std::atomic<int64_t> g_nServerRunningSec;
extern std::atomic<int64_t> g_nTcpSessSpeed;
extern std::atomic<int64_t> g_nTcpSentSpeed;
extern std::atomic<int64_t> g_nTcpRecdSpeed;

// The statistics above at `nNow` (seconds since 1970).
void QzUpdateServerSpeeds(int64_t nNow);

// The self-check of an official server (memory, free disk space below the
// given percent, ...): false with a text when it fails. Installed by the
// server-check service; null until then.
using QzOfficialServerCheckFn = bool (*)(int nFreeSpaceBelowPct, ICopyCallbacks* pCallbacks,
                                         TavTermErr& err, TAV::CStringT<char>& sErr);
extern std::atomic<QzOfficialServerCheckFn> g_pQzOfficialServerCheck;

// Called once in every cycle when set: the web interface's clean-up of
// its old sessions and login nonces (`QzServCleanUpWebUIAuthData`), which
// the server program installs before the servers start.
extern void (*g_pQzServCleanUpWebUIAuthData)();

class QzMainServerMaintainer : public TavServerTreeNode {
 public:
  // The node "Maintenance", with the default cycle and cleanup interval.
  QzMainServerMaintainer();
  ~QzMainServerMaintainer() override;

  // The thread body: the last session cleanup becomes now, then cycles
  // (`RunCycle` at the current time, then a stop-aware wait of
  // `m_nCycleSec`) until a stop. True when it ended on a stop request.
  bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // The base's stop of the children, and wakes the wait between cycles.
  // Any thread.
  void StopAll(const TAV::CStringT<char>& sReason) override;

  // One cycle's work at the time `nNow` (seconds since 1970): a cleanup
  // pass when at least `m_nSessionCleanupSec` seconds passed since the
  // last one, which then becomes `nNow`. True
  // when a pass ran. Called by the thread; a test may drive a node that
  // was never started by hand.
  bool RunCycle(int64_t nNow);
  // The holder check of a cycle at `nNow`: when at least
  // `m_nHolderCheckSec` seconds passed since the last one, `sHolderPath` is
  // not empty and no item is found there, logs at level 0
  // "Holder application not found: <path>" unless it did so before. True
  // when it logged.
  bool CheckHolder(int64_t nNow, const TAV::CStringT<char>& sHolderPath);

  // The log cleanup of a cycle at `nNow`: when more than
  // `m_nLogCleanupSec` seconds passed since the last one, deletes old logs
  // of `sLogFolder` (and of its parent when it ends in "/quorvane/server")
  // and old temporary files there; logs "Delete old log %s" at level 2 for
  // each. True when it ran.
  bool CleanupOldLogs(int64_t nNow, const TAV::CStringT<char>& sLogFolder);
  // The self-check of a cycle at `nNow`: for an official forwarder or
  // storage server (the store's flags, computed first when they are not
  // yet), when more than `m_nOfficialCheckSec` - 1 seconds passed since the
  // last one and a check is installed. True when it ran; a failure is
  // logged "=== QzOfficialServerCheck: " + text at level 0.
  bool CheckOfficial(int64_t nNow);
  // The UDP warning of a cleanup pass: true (and logged at level 0) when no
  // UDP datagram came yet and the server is not direct-only.
  bool WarnNoUdp(bool bDirectOnly);

  // Settings; set them before the thread starts.
  int m_nRetainLogDays = 1;           // days to keep logs ("RetainLogDays")
  int m_nLogCleanupSec = 21600;       // least time between two log cleanups
  int m_nOfficialCheckSec = 1200;     // least time between two self-checks
  int64_t m_nLastOfficialCheck = 0;   // 0: none yet
  int64_t m_nLastLogCleanup = 0;      // 0: none yet
  int m_nCycleSec = 3;                // pause between cycles
  int m_nSessionCleanupSec = 30;      // least time between two cleanup passes
  int64_t m_nLastSessionCleanup = 0;  // time of the last pass; 0: none yet
  int m_nHolderCheckSec = 30;         // least time between two holder checks
  int64_t m_nLastHolderCheck = 0;     // time of the last holder check
  bool m_bHolderMissingLogged = false;
  int m_nAlertMailMinutes = 5;        // least wait of a queued alert mail
  // Set after every cycle when not null (not owned; must outlive the
  // thread), so that a watcher can wait for a cycle.
  TavEvent* m_pCycleDone = nullptr;

 private:
  TavEvent m_evStop;  // manual reset: set by `StopAll`
};
