// tav-time.cpp: time values, spans and sleeps.
#include "portable/sys/tav-time.h"

#include <cerrno>

#include "portable/core/tav-base.h"
#include "portable/core/tav-format.h"

namespace {

// 2106-02-07 00:00:00 UTC: the last time that breaks down into fields.
constexpr int64_t kLastConvertibleTime = 4294944000LL;

}  // namespace

CTime CTime::GetCurrentTime() { return CTime(static_cast<int64_t>(time(nullptr))); }

bool QzIsTime64InRange(const int64_t& nTime, TAV::CStringT<char>& sMsg) {
  if (nTime == 0 || nTime <= kLastConvertibleTime) return true;
  sMsg.Format("time is out of range [1980-2106]: %llx", static_cast<unsigned long long>(nTime));
  return false;
}

struct tm* CTime::GetLocalTm(struct tm* ptm) const {
  if (!ptm) return nullptr;
  TAV::CStringT<char> sMsg;
  if (!QzIsTime64InRange(m_time, sMsg)) return nullptr;
  time_t t = static_cast<time_t>(m_time);
  return localtime_r(&t, ptm);
}

TAV::CStringT<char16_t> CTime::FormatLocal(const char16_t* pszFormat) const {
  struct tm tmLocal;
  if (!pszFormat || !GetLocalTm(&tmLocal)) return TAV::CStringT<char16_t>();
  char16_t szBuf[128];
  unsigned long n = tav_wcsftime(szBuf, 128, pszFormat, &tmLocal);
  if (n == 0) return TAV::CStringT<char16_t>();
  return TAV::CStringT<char16_t>(szBuf, static_cast<int>(n));
}

TAV::CStringT<char> CTime::FormatLocalA(const char* pszFormat) const {
  struct tm tmLocal;
  if (!pszFormat || !GetLocalTm(&tmLocal)) return TAV::CStringT<char>();
  char szBuf[128];
  size_t n = strftime(szBuf, sizeof szBuf, pszFormat, &tmLocal);
  if (n == 0) return TAV::CStringT<char>();
  return TAV::CStringT<char>(szBuf, static_cast<int>(n));
}

void QzSleepMilliSec(int nMilliSec) {
  if (nMilliSec == 0) return;
  if (nMilliSec < 0) nMilliSec = 100;
  timespec ts{nMilliSec / 1000, static_cast<long>(nMilliSec % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void QzSleepSec(int nSec, bool bAllowLong) {
  if (nSec < 0) {
    TAV_SOFTASSERT(nSec >= 0);
    nSec = 1;
  } else if (nSec > 4 && !bAllowLong) {
    TAV_SOFTASSERT(nSec <= 4 || bAllowLong);
    nSec = 5;
  }
  QzSleepMilliSec(nSec * 1000);
}
