// tav-http-backoff.h: `QzExpBackoff`, the pacing of retries against a
// remote party.
//
// Between two failed attempts the caller calls `Wait`. It sleeps the
// current wait (whole seconds, one second at a time, then a random 0 to
// 499 ms), doubles the wait for next time up to a ceiling, and answers
// whether to try again. It gives up once an overall limit has passed since
// the start of the request; the limit is tested before each sleep, so the
// last sleep may end after it. A success is reported with `Recover`, which
// restarts the limit but keeps the wait reached, so that a connection that
// keeps failing does not hammer the peer after each short recovery.
//
//   QzExpBackoff backoff;
//   backoff.StartReq(90, pCallbacks);          // waits 4, 8, 16, 30, 30 ... s
//   while (!TryOnce(err, sErr)) {
//     if (err != TavTErr_Network) return false;   // not worth a retry
//     if (!backoff.Wait(sServer, sErr, err, sErr)) return false;  // gave up
//   }
//   backoff.Recover();
//
// Values after each operation (maximum / current wait / limit, in seconds):
// construction and `Init` 30 / 1 / 90 with no start time and no callbacks;
// `StartReq` 30 / 4 / the given limit, started now. Callers that need other
// values (a shorter limit for a ping, a longer one for a single wait) set
// the members directly between calls.
//
// Waits are bounded: one `Wait` sleeps at most the current wait plus half
// a second, and the current wait never grows beyond the maximum (nor below
// one second). A clock that steps back behind the start time restarts the
// limit from the new time instead of stretching it by the step. Stop requests reach a sleeping
// `Wait` through the callbacks once a second. Sleeps go through the core sleep hook
// (`TavCoreSleepMilliSec`) and times through `CTime::GetCurrentTime`, so a
// test can run a whole back-off without waiting.
//
// Thread-safety: none; one object paces one request on the caller's thread.
// The callbacks are not owned and must outlive their use here.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

class QzExpBackoff {
 public:
  // The error kind of a request that gave up because its limit passed
  // ("disconnected").
  static constexpr TavErrType kErrGaveUp = static_cast<TavErrType>(14);

  // As `Init`.
  QzExpBackoff();

  // Maximum wait 30 s, current wait 1 s, limit 90 s, no waits counted, no
  // start time, no callbacks.
  void Init();

  // Starts one request: maximum wait 30 s, current wait 4 s, limit
  // `nLimitSec` (negative: never give up), no waits counted, started now,
  // with `pCallbacks` (null: no logging and no stop requests).
  void StartReq(int nLimitSec, ICopyCallbacks* pCallbacks);

  // Restarts the limit from now and clears the count of waits; the waits
  // and the callbacks stay.
  void RefreshReq();

  // Sleeps before the next attempt. `sWhat` names what is waited for (a
  // server, a file, a request) and `sReason` why (the last error); both
  // only appear in log lines. Returns true when the caller should try
  // again. Returns false when it must give up:
  //  - the limit has passed: `err` is `kErrGaveUp` and `sErr` is prefixed
  //    with "no reply after <elapsed>(<limit>)-sec timeout on <what>: "
  //    unless it already holds "no reply after ";
  //  - the callbacks requested a stop: `err` and `sErr` as `cbShouldStop`
  //    sets them.
  // `sReason` may be the same object as `sErr`. Blocks up to the current
  // wait plus 499 ms.
  bool Wait(const TAV::CStringT<char>& sWhat, const TAV::CStringT<char>& sReason, TavTermErr& err,
            TAV::CStringT<char>& sErr);

  // Reports a successful attempt: logs "Recovered the connection,
  // continuing operations" (level 2) when waits happened and callbacks are
  // present, then `RefreshReq`. The current wait stays as it was.
  void Recover();

  int32_t m_nMaxWaitSec;         // ceiling of the current wait
  int32_t m_nCurWaitSec;         // length of the next sleep
  int32_t m_nLimitSec;           // overall limit since m_tStart; negative: none
  int32_t m_nWaitCount;          // waits since the start or the last recovery
  CTime m_tStart;                // start of the request; null: not started
  ICopyCallbacks* m_pCallbacks;  // not owned; may be null

 private:
  // Whole seconds since m_tStart (0 when not started); a start time in the
  // future of `tNow` becomes `tNow`.
  int ElapsedSec(CTime tNow);
  // Sleeps m_nCurWaitSec seconds, logging and asking for stops; false on
  // a stop (outputs filled).
  bool SleepCurrentWait(int nElapsed, const TAV::CStringT<char>& sWhat,
                        const TAV::CStringT<char>& sReason, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
};
