// tav-ui-dialog-timers.cpp: the dialog's timers.
//
// Each entry owns a QTimer of the main loop (Qt timers fire in nested
// event loops and while menus are open, so a progress display keeps
// refreshing inside a modal dialog). A waiting entry's timer is stopped;
// `StartCustomTimers` starts it, so it fires one full period later. The
// timer's slot holds its own counted reference to the callback while it
// runs, so a callback that kills its own timer (which deletes the entry
// and the QTimer, later) finishes safely.
#include "portable/core/tav-base.h"
#include "portable/files/tav-auto-counter.h"
#include "ui/qt/tav-ui-dialog-base.h"

namespace {

void* Key(unsigned long nId) { return reinterpret_cast<void*>(static_cast<uintptr_t>(nId)); }

}  // namespace

void CTavUIDialogBase::InitTimer(bool bPeriodic, unsigned long nId, unsigned int nPeriodMs, bool,
                                 ITavUITimerCallback* pCallback) {
  if (!bPeriodic && !IsElementInitialized()) {
    // Dropped: a callback nobody else holds goes now.
    CRefCountingPtr<ITavUITimerCallback> spDrop(pCallback);
    return;
  }
  KillTimer(nId, bPeriodic);
  CTimerData& data = m_timers[Key(nId)];
  data.m_bPeriodic = bPeriodic;
  data.m_pCallback = pCallback;
  auto* pTimer = new QTimer;
  pTimer->setInterval(static_cast<int>(nPeriodMs));
  pTimer->setSingleShot(!bPeriodic);
  CRefCountingPtr<ITavUITimerCallback> spCallback(pCallback);
  QObject::connect(pTimer, &QTimer::timeout, pTimer, [spCallback]() mutable {
    CRefCountingPtr<ITavUITimerCallback> spHold(spCallback);
    if (spHold) spHold->Invoke();
  });
  data.m_timer = pTimer;
  if (IsElementInitialized()) {
    data.m_bWaiting = false;
    pTimer->start();
  } else {
    data.m_bWaiting = true;
  }
}

void CTavUIDialogBase::KillTimer(unsigned long nId, bool bPeriodic) {
  auto* pPair = m_timers.Lookup(Key(nId));
  if (!pPair) return;
  if (bPeriodic) {
    TAV_ASSERT_EX(pPair->m_value.m_bPeriodic, 0, "pair->m_value.m_bPeriodic", 1);
  } else {
    TAV_ASSERT_EX(!pPair->m_value.m_bPeriodic, 0, "!pair->m_value.m_bPeriodic", 1);
  }
  // The timer may be the one firing now: stop it and let the loop delete it.
  if (QTimer* pTimer = pPair->m_value.m_timer) {
    pTimer->stop();
    pTimer->deleteLater();
    pPair->m_value.m_timer = nullptr;
  }
  m_timers.RemoveKey(Key(nId));
}

void CTavUIDialogBase::KillInterval(unsigned long nId) { KillTimer(nId, true); }

void CTavUIDialogBase::KillTimeout(unsigned long nId) { KillTimer(nId, false); }

void CTavUIDialogBase::StartCustomTimers() {
  for (__POSITION* pos = m_timers.GetStartPosition(); pos != nullptr;) {
    CTimerData& data = m_timers.GetNext(pos)->m_value;
    if (!data.m_bWaiting) continue;
    if (data.m_timer) data.m_timer->start();
    data.m_bWaiting = false;
  }
}

void CTavUIDialogBase::StopCustomTimers(bool bAll) {
  CAutoCounter hold(m_timers.GetLockCounter());
  for (__POSITION* pos = m_timers.GetStartPosition(); pos != nullptr;) {
    __POSITION* cur = pos;
    CTimerData& data = m_timers.GetNext(pos)->m_value;
    if (data.m_bPeriodic && !bAll) {
      if (data.m_timer) data.m_timer->stop();
      data.m_bWaiting = true;
      continue;
    }
    if (QTimer* pTimer = data.m_timer) {
      pTimer->stop();
      pTimer->deleteLater();
      data.m_timer = nullptr;
    }
    m_timers.RemoveAtPos(cur);
  }
}

bool CTavUIDialogBase::HasTimer(unsigned long nId) const {
  return m_timers.Lookup(Key(nId)) != nullptr;
}

bool CTavUIDialogBase::IsTimerWaiting(unsigned long nId) const {
  const auto* pPair = m_timers.Lookup(Key(nId));
  return pPair && pPair->m_value.m_bWaiting;
}
