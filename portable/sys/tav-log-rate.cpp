// tav-log-rate.cpp: the bound on the log lines of one kind of event
// (tav-log-rate.h).
#include "portable/sys/tav-log-rate.h"

#include <time.h>

#include <atomic>

namespace {

int64_t MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

std::atomic<TavLogRateClock> s_pfnClock{MonotonicSeconds};

}  // namespace

CTavLogRate g_refusedLoginLogRate("Refused logins");

void TavSetLogRateClock(TavLogRateClock pfnClock) {
  s_pfnClock.store(pfnClock ? pfnClock : MonotonicSeconds);
}

bool CTavLogRate::Admit(TAV::CStringT<char>& sCount) {
  sCount.Empty();
  const int64_t nNow = s_pfnClock.load()();
  std::lock_guard<std::mutex> hold(m_lock);
  // A clock set back (a test's) starts a new interval as well.
  if (!m_bStarted || nNow - m_nStart >= m_nIntervalSec || nNow < m_nStart) {
    if (m_nDropped > 0)
      sCount.Format("%s: %lld more lines not logged in %d seconds", m_pszWhat,
                    static_cast<long long>(m_nDropped), m_nIntervalSec);
    m_bStarted = true;
    m_nStart = nNow;
    m_nWritten = 0;
    m_nDropped = 0;
  }
  if (m_nWritten < m_nLines) {
    ++m_nWritten;
    return true;
  }
  ++m_nDropped;
  return false;
}
