// tav-counters-rates.cpp: the window step and the counter operations.

#include "portable/http/tav-counters-rates.h"

void CountersRates::Init() {
  QzCritSecLock lock(m_lock, "CountersRates::Init");
  m_counters.RemoveAll();
  m_windowStart = CTime::GetCurrentTime();
}

void CountersRates::UpdateTimeWindow() {
  const CTime now = CTime::GetCurrentTime();
  const int64_t nElapsed = (now - m_windowStart).GetTotalSeconds();
  if (nElapsed < 1) return;
  for (__POSITION* pos = m_counters.GetStartPosition(); pos != nullptr;) {
    CounterInfo& info = m_counters.GetNextValue(pos);
    const float fRate = static_cast<float>(info.m_nCount) * 1.0f / static_cast<float>(nElapsed);
    info.m_fAverage = (info.m_fAverage * 29.0f + fRate) / 30.0f;
    info.m_nCount = 0;
  }
  m_windowStart = now;
}

int32_t CountersRates::IncCounter(int32_t nId, int32_t nAmount) {
  QzCritSecLock lock(m_lock, "CountersRates::IncCounter");
  UpdateTimeWindow();
  if (nAmount < 0) nAmount = 0;
  CounterInfo& info = m_counters[nId];
  info.m_nCount += nAmount;
  return info.m_nCount;
}

int32_t CountersRates::GetCountPerSec(int32_t nId) {
  QzCritSecLock lock(m_lock, "CountersRates::GetCountPerSec");
  UpdateTimeWindow();
  const auto* pPair = m_counters.Lookup(nId);
  return pPair != nullptr ? pPair->m_value.m_nCount : 0;
}

float CountersRates::GetAverageCountPerSec(int32_t nId) {
  QzCritSecLock lock(m_lock, "CountersRates::GetAverageCountPerSec");
  UpdateTimeWindow();
  const auto* pPair = m_counters.Lookup(nId);
  return pPair != nullptr ? pPair->m_value.m_fAverage : 0.0f;
}

void CountersRates::UpdateStats() {
  QzCritSecLock lock(m_lock, "CountersRates::UpdateStats");
  UpdateTimeWindow();
}
