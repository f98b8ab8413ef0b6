// zm-mount-watch.h: system events for the programs: file systems mounted
// and unmounted, the computer going to sleep and waking, and the veto of
// idle sleep.
//
// `TavSysCBManager` turns them into calls of three function pointers and of
// a delegate:
//   - mounts: the kernel's mount table of this process
//     (/proc/self/mountinfo), which reports every change with POLLPRI; each
//     change is compared with the table before it, and every mount point
//     that came reaches the disk-mount callback with true, every one that
//     went with false, once each;
//   - sleep and wake: logind's signal "PrepareForSleep" on the system bus
//     (sd-bus). The manager holds a "sleep" delay inhibitor, so the
//     will-sleep callback runs before the computer sleeps; the inhibitor is
//     let go after the callback and taken again at the wake;
//   - idle sleep: logind does not ask, so the manager asks the delegate
//     (`SysShouldIdleSleep`) every 30 seconds and at `RefreshIdleVeto`, and
//     holds an "idle" block inhibitor while the answer is no.
// Without a system bus or logind the power part does not start
// (`StartPowerCB` false); the mount part works everywhere.
//
// Threads: one event thread per manager, started by the first start; every
// callback and delegate call runs on it. The callbacks and the delegate are
// atomic values, read at each event. `Invalidate` (also at destruction)
// stops the thread and lets the inhibitors go; it must not be called from a
// callback.
//
// The portable entry points are `CSysCBManager` (a scope that starts the
// shared manager's notices and invalidates it at its end) and
// `initSystemCBManager`.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "portable/core/tav-string.h"

// A file system mounted (true) or unmounted (false) at the path.
using TavDiskMountCB = void (*)(const TAV::CStringT<char16_t>& sPath, bool bMounted);
// The computer is about to sleep, or has woken.
using TavPowerCB = void (*)();

// What a program may answer or hear besides the pointers; every method has
// a default that does nothing (and allows idle sleep).
class TavSysCBManagerDelegate {
 public:
  virtual ~TavSysCBManagerDelegate() = default;
  virtual void DeviceAtPath(const TAV::CStringT<char>& sPath, bool bMounted);
  virtual void SystemWillSleep();
  virtual void SystemDidWake();
  virtual bool SysShouldIdleSleep();
};

class TavSysCBManager {
 public:
  // The process-wide manager, without a delegate.
  static TavSysCBManager& SharedManager();

  explicit TavSysCBManager(TavSysCBManagerDelegate* pDelegate = nullptr);
  ~TavSysCBManager();
  TavSysCBManager(const TavSysCBManager&) = delete;
  TavSysCBManager& operator=(const TavSysCBManager&) = delete;

  // Starts the mount notices: the table as it is now is the starting point
  // (nothing is reported for it). False when the mount table cannot be
  // opened. A second start does nothing and succeeds.
  bool StartDACB();
  // Starts the sleep and wake notices and the idle veto; false without a
  // system bus or logind (nothing started then). A second start does
  // nothing and succeeds.
  bool StartPowerCB();
  // Stops the event thread and lets both inhibitors go. The callbacks and
  // the delegate stay set; a later start starts again.
  void Invalidate();
  // Asks the delegate about idle sleep on the event thread now.
  void RefreshIdleVeto();
  // Whether the idle block inhibitor is held now.
  bool HoldsIdleVeto() const { return m_fdIdle.load() >= 0; }

  void SetDiskMountCB(TavDiskMountCB p) { m_pDiskMountCB.store(p); }
  void SetSysWillSleepCB(TavPowerCB p) { m_pWillSleepCB.store(p); }
  void SetSysDidWakeCB(TavPowerCB p) { m_pDidWakeCB.store(p); }
  TavDiskMountCB DiskMountCB() const { return m_pDiskMountCB.load(); }
  TavPowerCB SysWillSleepCB() const { return m_pWillSleepCB.load(); }
  TavPowerCB SysDidWakeCB() const { return m_pDidWakeCB.load(); }
  void SetDelegate(TavSysCBManagerDelegate* p) { m_pDelegate.store(p); }

  // Forwarding of one event: the delegate first, then the pointer.
  void DevAtPath(const TAV::CStringT<char>& sPath, bool bMounted);
  void SystemSleepWake(bool bSleeping);
  // The delegate's answer; true without a delegate.
  bool ShouldIdleSleep();

 private:
  struct CState;
  void EnsureThread();
  void ThreadLoop();

  std::atomic<TavDiskMountCB> m_pDiskMountCB{nullptr};
  std::atomic<TavPowerCB> m_pWillSleepCB{nullptr};
  std::atomic<TavPowerCB> m_pDidWakeCB{nullptr};
  std::atomic<TavSysCBManagerDelegate*> m_pDelegate{nullptr};
  std::atomic<int> m_fdIdle{-1};  // the idle block inhibitor; -1: none
  std::mutex m_mutex;             // guards the starts, the stop and `m_pState`
  CState* m_pState = nullptr;     // descriptors and the bus; owned
  std::thread m_thread;           // the event thread
};

// Starts the shared manager's notices on a thread of their own for the
// scope's life: mounts when `pMount` is set, sleep and wake when either
// power pointer is; each pointer may be null. The end of the scope
// invalidates the shared manager.
class CSysCBManager {
 public:
  CSysCBManager(TavDiskMountCB pMount, TavPowerCB pWillSleep, TavPowerCB pDidWake);
  ~CSysCBManager();
  CSysCBManager(const CSysCBManager&) = delete;
  CSysCBManager& operator=(const CSysCBManager&) = delete;
};

// Starts the shared manager's notices: with a will-sleep or did-wake
// pointer both are stored and the power notices start; with a mount
// pointer it is stored and the mount notices start. True (the shared
// manager exists); a power start that fails does not change it.
bool initSystemCBManager(TavDiskMountCB pMount, TavPowerCB pWillSleep, TavPowerCB pDidWake);
