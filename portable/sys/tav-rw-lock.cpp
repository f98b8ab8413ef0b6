// tav-rw-lock.cpp: `CTavReadWriteLock` (tav-ipc-lock.h).
//
// A writer holds the section `m_cs` for the whole of its write hold, so
// new readers and writers queue on it. A writer that finds active readers
// gives `m_cs` up while it waits on the manual-reset event `m_noReaders`
// (set while no reader is active), so readers can still enter and leave.
// Each thread's holds are counted in `m_threads`, so holds nest, a thread
// reads inside its own write hold (those reads are not "active"), and a
// read hold can be upgraded. `m_nPending` counts holding and waiting
// writers for the try operations, which look at it without `m_cs`.
#include "portable/sys/tav-ipc-lock.h"

#include "portable/sys/tav-tick.h"

CTavReadWriteLock::CTavReadWriteLock() { m_noReaders.CreateEvent("no readers", true, true); }

CTavReadWriteLock::CThreadCounters& CTavReadWriteLock::Counters(TavThreadId id) {
  return m_threads[id];
}

void CTavReadWriteLock::DropCounters(TavThreadId id) { m_threads.RemoveKey(id); }

void CTavReadWriteLock::SetNoReaders(bool bSet) {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  if (bSet) {
    m_noReaders.SetEvent(err, sErr);
  } else {
    m_noReaders.ResetEvent(err, sErr);
  }
}

void CTavReadWriteLock::LockRead() {
  QzCritSecLock lock(m_cs, "CTavReadWriteLock::LockRead");
  CThreadCounters& c = Counters(TavGetCurrThreadId());
  ++c.m_nRead;
  if (c.m_nWrite != 0) return;
  if (++m_active_readers == 1 && m_nWaitingWriters > 0) SetNoReaders(false);
}

void CTavReadWriteLock::UnlockRead() {
  QzCritSecLock lock(m_cs, "CTavReadWriteLock::UnlockRead");
  TavThreadId me = TavGetCurrThreadId();
  CThreadCounters& c = Counters(me);
  --c.m_nRead;
  if (c.m_nWrite != 0) return;
  if (--m_active_readers == 0 && m_nWaitingWriters > 0) SetNoReaders(true);
  if (c.m_nRead != 0) return;
  DropCounters(me);
  if (m_bUpgraded) {
    m_bUpgraded = false;
    m_writer.SetNull();
    m_nWriteTick = 0;
    m_cs.Unlock();  // the hold kept since the upgrade
  }
}

void CTavReadWriteLock::DoLockWrite(bool bUpgrade) {
  m_cs.Lock(nullptr);
  TavThreadId me = TavGetCurrThreadId();
  CThreadCounters& c = Counters(me);
  if (++c.m_nWrite == 1) {
    m_active_readers -= c.m_nRead;
    if (m_active_readers != 0 || m_nWaitingWriters != 0) {
      if (++m_nWaitingWriters > 1) {
        if (m_active_readers == 0) SetNoReaders(true);
      } else {
        TAV_ASSERT(m_active_readers != 0);
        SetNoReaders(false);
      }
      while (m_active_readers != 0) {
        m_cs.Unlock();
        TavTermErr err;
        TAV::CStringT<char> sErr;
        m_noReaders.WaitForEvent(TavEvent::kInfinite, err, sErr);
        m_cs.Lock(nullptr);
      }
      --m_nWaitingWriters;
      TAV_ASSERT(m_active_readers == 0);
      SetNoReaders(true);
    }
  }
  m_writer = me;
  uint32_t nTick = getTickCountInMilliSec();
  m_nWriteTick = nTick == 0 ? 1 : nTick;
  m_bUpgraded = bUpgrade;
}

void CTavReadWriteLock::LockWrite() {
  m_nPending.fetch_add(1);
  DoLockWrite(false);
}

void CTavReadWriteLock::UpgradeToWrite() {
  m_nPending.fetch_add(1);
  DoLockWrite(true);
}

bool CTavReadWriteLock::DoTryLockWrite(bool bUpgrade) {
  if (m_nPending.fetch_add(1) + 1 > 1 && !(m_writer == TavGetCurrThreadId())) {
    m_nPending.fetch_sub(1);
    return false;
  }
  DoLockWrite(bUpgrade);
  return true;
}

bool CTavReadWriteLock::TryLockWrite() { return DoTryLockWrite(false); }
bool CTavReadWriteLock::TryUpgradeToWrite() { return DoTryLockWrite(true); }

bool CTavReadWriteLock::TryLockRead(unsigned& nHeldMs) {
  if (m_nPending.fetch_add(1) + 1 > 1 && !(m_writer == TavGetCurrThreadId())) {
    uint32_t nStart = m_nWriteTick;
    uint32_t nNow = getTickCountInMilliSec();
    nHeldMs = (nStart == 0 || nNow + 1 == nStart) ? 0 : nNow - nStart;
    m_nPending.fetch_sub(1);
    return false;
  }
  m_nPending.fetch_sub(1);
  LockRead();
  return true;
}

void CTavReadWriteLock::UnlockWrite() {
  TavThreadId me = TavGetCurrThreadId();
  CThreadCounters& c = Counters(me);
  bool bKeepSection = false;
  if (--c.m_nWrite == 0) {
    TAV_ASSERT(m_active_readers == 0);
    m_active_readers += c.m_nRead;
    if (m_active_readers > 0 && m_nWaitingWriters > 0) SetNoReaders(false);
    if (c.m_nRead == 0) {
      DropCounters(me);
      m_bUpgraded = false;
    } else if (m_bUpgraded) {
      bKeepSection = true;
    }
  }
  if (!bKeepSection) {
    m_writer.SetNull();
    m_nWriteTick = 0;
    m_cs.Unlock();
  }
  m_nPending.fetch_sub(1);
}

unsigned CTavReadWriteLock::GetWriteLockDuration(TavThreadId& writer) {
  unsigned nHeld = 0;
  if (TryLockRead(nHeld)) {
    UnlockRead();
    return 0;
  }
  writer = m_writer;
  return nHeld;
}
