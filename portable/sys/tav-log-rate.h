// tav-log-rate.h: a bound on the log lines that one kind of event writes
// when any client can cause it at will (a refused login: each request
// without credentials is one).
//
// `CTavLogRate` lets through at most `nLines` lines per interval of
// `nIntervalSec` seconds; the rest are counted, not written. The first
// line of a later interval comes with the count of the lines left out
// before it ("<what>: <n> more lines not logged in <s> seconds"), which the
// caller writes first, through the same log. An interval starts with the
// first line after the previous one ended, so a quiet log costs nothing.
//
//   CStr sCount;
//   if (g_refusedLoginLogRate.Admit(sCount)) {
//     if (!sCount.IsEmpty()) Log(2, sCount);
//     Log(2, "Sending Auth Requested response");
//   }
//
// The clock is monotonic seconds; `TavSetLogRateClock` replaces it for
// tests. Thread-safety: `Admit` takes the object's own lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "portable/core/tav-string.h"

// Lines one bound lets through per interval, and the interval (seconds).
inline constexpr int kTavLogRateLines = 100;
inline constexpr int kTavLogRateIntervalSec = 10;

// The clock of every `CTavLogRate`: seconds that never go back.
using TavLogRateClock = int64_t (*)();
// Replaces the clock (tests move it on); null restores the monotonic one.
void TavSetLogRateClock(TavLogRateClock pfnClock);

class CTavLogRate {
 public:
  // `pszWhat` names the lines in the count ("Refused logins"); static text.
  explicit CTavLogRate(const char* pszWhat, int nLines = kTavLogRateLines,
                       int nIntervalSec = kTavLogRateIntervalSec)
      : m_pszWhat(pszWhat), m_nLines(nLines), m_nIntervalSec(nIntervalSec) {}
  CTavLogRate(const CTavLogRate&) = delete;
  CTavLogRate& operator=(const CTavLogRate&) = delete;

  // Whether one more line is to be written now. `sCount` is emptied, or,
  // for the first line of an interval after one that left lines out, holds
  // their count (a text without line end, as callbacks take it), to be
  // written before the line.
  bool Admit(TAV::CStringT<char>& sCount);

 private:
  const char* m_pszWhat;
  const int m_nLines;
  const int m_nIntervalSec;
  std::mutex m_lock;
  bool m_bStarted = false;  // an interval has begun
  int64_t m_nStart = 0;     // when the current interval began (the clock's seconds)
  int m_nWritten = 0;       // lines let through in it
  int64_t m_nDropped = 0;   // lines left out of it
};

// The bound of the lines that refused logins write (the HTTP server's
// authentication and its error status lines).
extern CTavLogRate g_refusedLoginLogRate;
