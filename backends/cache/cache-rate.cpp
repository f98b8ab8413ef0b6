// cache-rate.cpp: the round-trip meter, the window of the read-ahead's
// answers on the way and the answer throughput (the approach is described
// in cache-rate.h). Every division is an integer division in unsigned
// arithmetic, so the thresholds are exact for any base.
#include "backends/cache/cache-rate.h"

#include <algorithm>

#include "portable/core/tav-base.h"

namespace {

// A window grown by 10 % stays within 1 GiB while window × 110 is at most
// 100 × 1 GiB + 99 (the largest product whose tenth-percent is 1 GiB).
constexpr uint64_t kMaxGrowProduct = 100 * CRateLimiter::kMaxWindow + 99;

// The base the limiter compares with: at least `kMinBaseMs`, so that a
// round trip below the tick's resolution (a loopback or LAN link, base 0)
// still lets the window grow and a few ticks of scheduling do not hold
// the requests back.
uint64_t limiterBase(const CPing& ping) {
  const uint64_t nBase = ping.base();
  return nBase < CRateLimiter::kMinBaseMs ? CRateLimiter::kMinBaseMs : nBase;
}

// A clean answer (the window may grow): the average round trip within
// 120 % of the limiter's base.
bool IsClean(uint64_t nAverage, uint64_t nBase) { return nAverage < nBase * 120 / 100; }

}  // namespace

void CPing::Ping(uint64_t ms) {
  if (m_average == kRateNotSet) {
    m_average = m_lowest = ms;
  } else {
    m_average = (9 * m_average + ms) / 10;
    if (m_average < m_lowest) m_lowest = m_average;
  }
  if (m_baselineReady) return;
  m_samples[m_sampleCount++] = ms;
  if (m_sampleCount < kBaselineSamples) return;
  uint64_t nSum = 0;
  for (uint64_t nSample : m_samples) nSum += nSample;
  m_baseline = nSum / kBaselineSamples;
  m_baselineReady = true;
}

bool CPing::LoneRoundTrip(uint64_t ms) {
  const uint64_t nBase = limiterBase(*this);
  if (ms <= nBase * 150 / 100) {
    m_slowLone = 0;
    m_slowLoneLeast = kRateNotSet;
    return false;
  }
  m_slowLoneLeast = std::min(m_slowLoneLeast, ms);
  if (++m_slowLone < kLoneToRebase) return false;
  m_lowest = m_slowLoneLeast;
  if (m_baselineReady) m_baseline = m_slowLoneLeast;
  m_slowLone = 0;
  m_slowLoneLeast = kRateNotSet;
  return true;
}

uint64_t CPing::limitPing() const { return hasAverage() ? base() * 150 / 100 : 0; }

uint64_t CPing::increasePing() const { return hasAverage() ? base() * 120 / 100 : 0; }

bool CRateLimiter::shouldLimitRate(uint64_t dataSize, const CPing& ping,
                                   uint32_t oldestWait) const {
  TAV_SOFTASSERT(dataSize > 0);
  if (ping.hasAverage()) {
    const uint64_t nLimit = 3 * limiterBase(ping);
    if (ping.average() > nLimit || nLimit < oldestWait) return true;
  }
  return static_cast<uint64_t>(m_dataOnTheWay) + dataSize > m_window;
}

void CRateLimiter::answerArrived(uint64_t dataSize, const CPing& ping) {
  TAV_SOFTASSERT(dataSize > 0);
  m_dataOnTheWay -= static_cast<int64_t>(dataSize);
  if (m_dataOnTheWay < 0) {
    // More answers than requests counted: the estimate is lost, and a
    // negative count would let every later request through the window.
    TAV_SOFTASSERT(m_dataOnTheWay >= 0);
    m_dataOnTheWay = 0;
  }
  if (!ping.hasAverage()) return;
  const uint64_t nBase = limiterBase(ping);
  const uint64_t nAverage = ping.average();
  if (nAverage > nBase * 150 / 100) {
    const uint64_t nShrunk = static_cast<uint64_t>(m_dataOnTheWay) * 90 / 100;
    m_window = nShrunk < kMinWindow + 1 ? kMinWindow : nShrunk;
    m_fastStart = false;
  } else if (IsClean(nAverage, nBase)) {
    uint64_t nGrown = m_window * 110 <= kMaxGrowProduct ? m_window * 110 / 100 : kMaxWindow;
    // During the fast start the answer's own size comes back twice: once
    // as room for the next request, once as growth.
    if (m_fastStart && m_window + dataSize > nGrown)
      nGrown = std::min(m_window + dataSize, kMaxWindow);
    m_window = nGrown;
  }
}

void CRateLimiter::answerArrived(uint64_t dataSize, const CPing& ping, uint32_t sentTick,
                                 uint32_t nowTick) {
  answerArrived(dataSize, ping);
  // Sent before the answer ahead of it arrived: it came right behind it.
  const bool bBehind = m_answered && static_cast<int32_t>(m_lastAnswer - sentTick) > 0;
  if (bBehind) {
    m_trainBytes = std::min(m_trainBytes + dataSize, kMaxWindow);
  } else {
    m_trainStart = nowTick;
    m_trainBytes = 0;
  }
  m_answered = true;
  m_lastAnswer = nowTick;
  if (!m_fastStart || m_trainBytes == 0 || !ping.hasAverage()) return;
  const uint64_t nBase = limiterBase(ping);
  if (!IsClean(ping.average(), nBase)) return;
  const uint64_t nSpan = static_cast<uint64_t>(nowTick - m_trainStart) + 1;
  // Twice the bytes the train's rate brings in one base round trip (the
  // train's bytes are kept within 1 GiB, so the product cannot overflow).
  const uint64_t nOpen = std::min(2 * m_trainBytes / nSpan * nBase, kMaxWindow);
  if (nOpen > m_window) m_window = nOpen;
}

uint64_t CRate::calculateRate(uint32_t second, uint64_t bytes) {
  if (m_last >= 0 && m_seconds[m_last] == second) {
    m_bytes[m_last] += bytes;
    m_sum += bytes;
  } else {
    if (m_used < kSlots) m_used++;
    m_last = m_last + 1 == m_used ? 0 : m_last + 1;
    m_sum = m_sum - m_bytes[m_last] + bytes;
    m_bytes[m_last] = bytes;
    m_seconds[m_last] = second;
  }
  const int32_t nOldest = m_last + 1 == m_used ? 0 : m_last + 1;
  const uint32_t nOldestSecond = m_seconds[nOldest];
  if (nOldestSecond == second) return 0;
  return m_sum * 1000 / (second - nOldestSecond);
}
