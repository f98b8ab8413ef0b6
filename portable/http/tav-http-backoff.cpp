// tav-http-backoff.cpp: the exponential back-off of retries.
//
// The sleep is cut into one-second steps so that a stop request is seen
// within a second, and ends with a random part under half a second so that
// clients that failed together do not retry together.
#include "portable/http/tav-http-backoff.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "portable/core/tav-core-hooks.h"

namespace {

constexpr int32_t kInitMaxWaitSec = 30;
constexpr int32_t kInitCurWaitSec = 1;
constexpr int32_t kInitLimitSec = 90;
constexpr int32_t kStartCurWaitSec = 4;
// The log line of a wait is written at its first second and every 30th.
constexpr int kLogEverySec = 30;
constexpr int kRandomPartMs = 500;

constexpr char kNoReplyPrefix[] = "no reply after ";

}  // namespace

QzExpBackoff::QzExpBackoff() { Init(); }

void QzExpBackoff::Init() {
  m_nMaxWaitSec = kInitMaxWaitSec;
  m_nCurWaitSec = kInitCurWaitSec;
  m_nLimitSec = kInitLimitSec;
  m_nWaitCount = 0;
  m_tStart = CTime();
  m_pCallbacks = nullptr;
}

void QzExpBackoff::StartReq(int nLimitSec, ICopyCallbacks* pCallbacks) {
  m_nMaxWaitSec = kInitMaxWaitSec;
  m_nCurWaitSec = kStartCurWaitSec;
  m_nLimitSec = nLimitSec;
  m_pCallbacks = pCallbacks;
  RefreshReq();
}

void QzExpBackoff::RefreshReq() {
  m_nWaitCount = 0;
  m_tStart = CTime::GetCurrentTime();
}

int QzExpBackoff::ElapsedSec(CTime tNow) {
  if (m_tStart.IsNull()) return 0;
  // A clock stepped back would otherwise hold off the limit by the step.
  if (tNow < m_tStart) m_tStart = tNow;
  const int64_t nElapsed = (tNow - m_tStart).GetTotalSeconds();
  return static_cast<int>(std::min<int64_t>(nElapsed, INT_MAX));
}

bool QzExpBackoff::Wait(const TAV::CStringT<char>& sWhat, const TAV::CStringT<char>& sReason,
                        TavTermErr& err, TAV::CStringT<char>& sErr) {
  const CTime tNow = CTime::GetCurrentTime();
  if (m_tStart.IsNull()) m_tStart = tNow;
  const int nElapsed = ElapsedSec(tNow);
  if (m_nLimitSec >= 0 && nElapsed >= m_nLimitSec) {
    if (sErr.Find(kNoReplyPrefix) < 0) {
      TAV::CStringT<char> sPrefix;
      sPrefix.Format("no reply after %d(%d)-sec timeout on %s: ", nElapsed,
                     static_cast<int>(m_nLimitSec), sWhat.GetRawString());
      sErr = sPrefix + sErr;
    }
    err = kErrGaveUp;
    return false;
  }
  ++m_nWaitCount;
  if (!SleepCurrentWait(nElapsed, sWhat, sReason, err, sErr)) return false;
  TAV::TavCoreSleepMilliSec(rand() % kRandomPartMs);

  // Doubled in 64 bits, so that a large wait cannot overflow, and never
  // below one second, so that a retry loop never spins without a pause.
  const int64_t nNext = std::min<int64_t>(2 * static_cast<int64_t>(m_nCurWaitSec), m_nMaxWaitSec);
  m_nCurWaitSec = static_cast<int32_t>(std::max<int64_t>(nNext, 1));
  return true;
}

bool QzExpBackoff::SleepCurrentWait(int nElapsed, const TAV::CStringT<char>& sWhat,
                                    const TAV::CStringT<char>& sReason, TavTermErr& err,
                                    TAV::CStringT<char>& sErr) {
  // Copied first: `sReason` may be `sErr`, which a stop request overwrites.
  const TAV::CStringT<char> sWhy = sReason;
  const int nWait = m_nCurWaitSec;
  for (int nDone = 0; nDone < nWait; ++nDone) {
    if (m_pCallbacks) {
      if (m_pCallbacks->cbShouldStop(err, sErr)) return false;
      if (nDone % kLogEverySec == 0) {
        TAV::CStringT<char> sLog;
        sLog.Format("Waiting for %d + %d of %d sec on %s: %s", nElapsed, nDone, nWait,
                    sWhat.GetRawString(), sWhy.GetRawString());
        m_pCallbacks->cbLog(2, sLog, nullptr);
      }
    }
    TAV::TavCoreSleepMilliSec(1000);
  }
  return true;
}

void QzExpBackoff::Recover() {
  if (m_nWaitCount > 0 && m_pCallbacks) {
    m_pCallbacks->cbLog(2, TAV::CStringT<char>("Recovered the connection, continuing operations"),
                        nullptr);
  }
  RefreshReq();
}
