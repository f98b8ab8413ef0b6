// tav-copy-callbacks.cpp: the callback object of long operations.
//
// The stop state is published with release ordering after the reason has
// been stored, and read with acquire ordering, so a worker that sees a stop
// also sees the reason that came with it.
#include "portable/core/tav-copy-callbacks.h"

#include "portable/core/tav-atomic.h"

namespace {

constexpr int kAutoStopPasses = 1200;  // one-second passes: 20 minutes
constexpr uint32_t kDelayStepMs = 500;
const char kAutoStopReason[] = "Auto-Stopped after 20 min on Pause";

}  // namespace

ICopyCallbacks::ICopyCallbacks() { InitCallbacks(); }

ICopyCallbacks::~ICopyCallbacks() = default;

void ICopyCallbacks::InitCallbacks() {
  m_nShouldStop.store(0, std::memory_order_release);
  TAV::atomic_set(m_nIgnoreStop, 0);
  m_sReason.Empty();
  TAV::atomic_set(m_nShouldPause, 0);
  m_nDelayMs.store(0, std::memory_order_relaxed);
}

void ICopyCallbacks::cbLog(eLogLevel, const TAV::CStringT<char>&, void*) {}

bool ICopyCallbacks::cbShouldLog(eLogLevel nLevel) { return nLevel <= TAV::TavCoreGetLogLevel(); }

bool ICopyCallbacks::cbShouldStop(TavTermErr& err, TAV::CStringT<char>& sErr) {
  int s = GetShouldStop_2();
  if (!((s >= 1 && TAV::atomic_get(m_nIgnoreStop) == 0) || s >= 2)) return false;
  TAV::CTavCoreLockGuard lock(m_csReason, "ICopyCallbacks::cbShouldStop");
  err = TavTErr_UserStop;
  sErr = m_sReason;
  return true;
}

bool ICopyCallbacks::cbMayContinue(TavTermErr& err, TAV::CStringT<char>& sErr) {
  return !cbShouldStop(err, sErr);
}

bool ICopyCallbacks::cbMustStop(TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (GetShouldStop_2() < 2) return false;
  TAV::CTavCoreLockGuard lock(m_csReason, "ICopyCallbacks::cbMustStop");
  err = TavTErr_UserStop;
  sErr = "hard-stopped by ";
  sErr += m_sReason;
  return true;
}

void ICopyCallbacks::cbSetStop(bool bMustStop, const TAV::CStringT<char>& sReason) {
  TAV::CStringT<char> sEntry;
  sEntry.Format("cbSetStop: bMustStop=%d sReason=%s\n", bMustStop ? 1 : 0, sReason.GetRawString());
  TAV::TavCoreWriteLog(sEntry);
  int nNew = bMustStop ? 2 : 1;
  TAV::CTavCoreLockGuard lock(m_csReason, "ICopyCallbacks::cbSetStop");
  // A request never lowers the state: a soft stop after a hard one leaves
  // the hard stop, and its reason, in force.
  if (m_nShouldStop.load(std::memory_order_relaxed) > nNew) return;
  m_sReason = sReason;
  m_nShouldStop.store(nNew, std::memory_order_release);
}

void ICopyCallbacks::cbResetStop(const TAV::CStringT<char>& sText) {
  if (GetShouldStop_2() > 0) {
    TAV::CStringT<char> sEntry;
    sEntry.Format("cbResetStop: sReason=%s\n", sText.GetRawString());
    TAV::TavCoreWriteLog(sEntry);
  }
  m_nShouldStop.store(0, std::memory_order_release);
  TAV::atomic_set(m_nShouldPause, 0);
  TAV::atomic_set(m_nIgnoreStop, 0);
  TAV::CTavCoreLockGuard lock(m_csReason, "ICopyCallbacks::cbResetStop");
  m_sReason.Empty();
}

TAV::CStringT<char> ICopyCallbacks::GetStopReason() {
  TAV::CTavCoreLockGuard lock(m_csReason, "ICopyCallbacks::GetReason");
  return m_sReason;
}

bool ICopyCallbacks::cbIsIgnoringStop() {
  return GetShouldStop_2() > 0 && TAV::atomic_get(m_nIgnoreStop) > 0;
}

bool ICopyCallbacks::ServePause(TavTermErr& err, TAV::CStringT<char>& sErr) {
  cbLog(0, "Paused", nullptr);
  for (int nPass = 0;; ++nPass) {
    if (nPass == kAutoStopPasses) {
      TAV::atomic_set(m_nShouldPause, 0);
      cbSetStop(false, kAutoStopReason);
      sErr = kAutoStopReason;
      err = TavTErr_UserStop;
      return false;
    }
    if (cbShouldStop(err, sErr)) return false;
    if (TAV::atomic_get(m_nShouldPause) == 0) {
      cbLog(0, "Resumed", nullptr);
      return true;
    }
    TAV::TavCoreSleepMilliSec(1000);
  }
}

void ICopyCallbacks::ServeDelay(TavTermErr& err, TAV::CStringT<char>& sErr) {
  uint32_t d = m_nDelayMs.exchange(0, std::memory_order_relaxed);
  for (uint32_t i = 0; i < d / kDelayStepMs; ++i) {
    TAV::TavCoreSleepMilliSec(static_cast<int>(kDelayStepMs));
    if (cbShouldStop(err, sErr)) break;
  }
  TAV::TavCoreSleepMilliSec(static_cast<int>(d % kDelayStepMs));
}

bool ICopyCallbacks::cbStopPause(TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (cbShouldStop(err, sErr)) return false;
  if (TAV::atomic_get(m_nIgnoreStop) > 0) return true;
  if (TAV::atomic_get(m_nShouldPause) > 0) return ServePause(err, sErr);
  if (m_nDelayMs.load(std::memory_order_relaxed) != 0) ServeDelay(err, sErr);
  return true;
}
