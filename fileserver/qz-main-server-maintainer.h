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
// Every cycle it also checks, at most once in 30 seconds, the application
// that holds this server (the setting "HolderAppPath"): when it is set and
// no longer found, an alert (level 0) says so, once per run. The server
// does not remove itself: its files belong to the installed package, and
// its users would be lost with "users.tix".
//
// Every cycle it sends at most one queued alert mail that waited
// `m_nAlertMailMinutes` minutes (`QzSendDueAlertMail`, qz-server-log.h).
//
// Not done here yet: removing old logs and temporary files, the bandwidth
// figures, the warning about missing UDP packets from the mediator, expired
// web logins and the official-server self-check; each needs parts of the
// server that do not exist yet.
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

  // Settings; set them before the thread starts.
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
