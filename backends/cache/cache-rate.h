// cache-rate.h: how far the read-ahead worker may run ahead of its answers.
//
// The read-ahead worker pipelines requests on one connection. Three small
// classes pace it:
//  - `CPing` measures round trips: a smoothed average (9/10 of the old
//    value plus 1/10 of the sample), the lowest average seen, and a fixed
//    baseline, the mean of the first 100 samples. The meter's base is that
//    baseline once it exists, before that the lowest average.
//  - `CRateLimiter` keeps the window, the bytes of answers that may be on
//    the way at once, and the estimate of the bytes on the way now. The
//    worker always sends when nothing is in flight; otherwise it sends the
//    next request only while the average round trip and the wait of the
//    oldest request in flight both stay within three times the base, and
//    the expected answer still fits into the window. After each answer the
//    window grows by 10 % while the average stays below 120 % of the base
//    (up to 1 GiB), shrinks to 90 % of what is still on the way when the
//    average exceeds 150 % (down to 10,240 bytes), and stays in between.
//    Growth is multiplicative, the fall is immediate: a slower network is
//    felt at once, a faster one is probed answer by answer.
//    The start is fast: a new limiter's window is 2 MiB (the two reads of
//    1 MiB the kernel keeps on the way ahead of a sequential reader, so
//    that the first round trip brings both), and until the start ends
//    each clean answer also adds its own size to the window, so the
//    window doubles per round trip even while only a few requests are on
//    the way (10 % per answer would take about 44 round trips to bring one
//    10-block request to two). The start ends for good at the first shrink
//    (average above 150 % of the base) or the first failed answer
//    (`answerFailed`); from then on only the 10 % rule grows the window.
//    The start also opens the window to the rate at which answers come:
//    answers that were on the way together (each request sent before the
//    answer ahead of it arrived) leave the path one behind the other, so
//    the time between their arrivals measures how fast the path and the
//    server deliver, whatever the window let on the way. During the fast
//    start a clean answer of such a train lifts the window to twice what
//    that rate brings in one base round trip (the bytes of the train after
//    its first answer over the ticks it spans plus one, so that the tick's
//    resolution never makes the rate look higher than it was). A slow path
//    spaces its answers out and opens the window only as far as it
//    carries; the first slow, shrinking or failed answer ends the start as
//    above.
//    The limiter's base is never below `kMinBaseMs`: on a link whose round
//    trip is below the tick (base 0) the window could otherwise never grow
//    (no average is below 120 % of 0) and the worker would stay at one
//    request in flight.
//    The base follows the path: a request sent while nothing else was on
//    the way measures the path alone, with no queue of our own in front of
//    it. When three such lone round trips in a row are above 150 % of the
//    base, the path itself has become slower (another route, a farther
//    network) and the fixed base would hold the worker at one request at a
//    time for good: the smallest of the three becomes the base, and the
//    limiter starts fast again (`pathChanged`).
//  - `CRate` measures the throughput of answers over a ring of the last 20
//    distinct seconds in which answers arrived; only the diagnostics read it.
//
// Times are milliseconds of `getTickCountInMilliSec` (portable/sys/tav-tick.h)
// measured by the caller; these classes never read a clock themselves, so
// they behave the same under a test's tick source. An unsigned value of all
// ones (kNotSet) means "not set".
//
// Thread-safety: none. Each object is used by the read-ahead worker's
// thread only (under the worker's lock, or on the thread's own stack).
#pragma once

#include <cstdint>

// The "not set" value of the meters' unsigned fields.
inline constexpr uint64_t kRateNotSet = UINT64_MAX;

// Round-trip meter of one run of the read-ahead thread; it carries over
// reconnections.
class CPing {
 public:
  static constexpr int kBaselineSamples = 100;

  // Adds one round trip of `ms` milliseconds.
  void Ping(uint64_t ms);
  // After `Ping`: the round trip `ms` was of a request sent while nothing
  // else was on the way. True when it moved the base (the third lone round
  // trip in a row above 150 % of the base).
  bool LoneRoundTrip(uint64_t ms);
  static constexpr int kLoneToRebase = 3;

  // The smoothed round trip; kRateNotSet before the first sample.
  uint64_t average() const { return m_average; }
  // The smallest value the average has taken; kRateNotSet before the first
  // sample.
  uint64_t lowest() const { return m_lowest; }
  bool hasAverage() const { return m_average != kRateNotSet; }
  // The baseline once 100 samples exist, else the lowest average;
  // kRateNotSet before the first sample.
  uint64_t base() const { return m_baselineReady ? m_baseline : m_lowest; }
  bool baselineReady() const { return m_baselineReady; }
  // The average above which the window shrinks (150 % of the base) and
  // below which it grows (120 %); both 0 before the first sample. These
  // are what the diagnostics show as the limit and increase pings.
  uint64_t limitPing() const;
  uint64_t increasePing() const;

 private:
  uint64_t m_average = kRateNotSet;           // smoothed round trip
  uint64_t m_lowest = kRateNotSet;            // smallest m_average so far
  uint64_t m_samples[kBaselineSamples] = {};  // the first 100 raw samples
  int32_t m_sampleCount = 0;                  // samples stored, 0 to 100
  bool m_baselineReady = false;               // m_baseline computed
  uint64_t m_baseline = kRateNotSet;          // mean of the first 100 samples
  int32_t m_slowLone = 0;                     // lone round trips in a row above 150 %
  uint64_t m_slowLoneLeast = kRateNotSet;     // the smallest of them
};

// The window of answer bytes that may be on the way, adapted to the round
// trips. Lives as long as the worker; the bytes on the way return to 0 at
// each connection attempt (`resetOnTheWay`), the window carries over.
class CRateLimiter {
 public:
  static constexpr uint64_t kMinWindow = 10240;
  // The window of a new limiter.
  static constexpr uint64_t kStartWindow = 2097152;   // 2 MiB
  static constexpr uint64_t kMaxWindow = 1073741824;  // 1 GiB
  // The smallest base (ms) the limiter compares round trips with.
  static constexpr uint64_t kMinBaseMs = 5;

  // True when the next request, whose answer is estimated at `dataSize`
  // bytes, must not be sent now. `oldestWait` is how long the oldest
  // request in flight has waited (0 when none). The caller sends anyway
  // when nothing is in flight. REQUIRES: dataSize > 0 (soft assertion
  // "dataSize > 0").
  bool shouldLimitRate(uint64_t dataSize, const CPing& ping, uint32_t oldestWait) const;
  // The worker's rule: send when nothing is in flight (`nInFlight` 0), and
  // otherwise when `shouldLimitRate` allows it.
  bool wantSend(uint64_t dataSize, const CPing& ping, uint32_t oldestWait,
                uint64_t nInFlight) const {
    return !shouldLimitRate(dataSize, ping, oldestWait) || nInFlight == 0;
  }
  // An answer estimated at `dataSize` bytes (the same estimate that
  // `addOnTheWay` was given) has arrived: takes it off the bytes on the way
  // and adapts the window to the meter. Call before `ping.Ping` of that
  // answer. REQUIRES: dataSize > 0 (soft assertion "dataSize > 0"). Taking
  // off more than is on the way is the soft assertion "m_dataOnTheWay >= 0"
  // and leaves 0 on the way.
  void answerArrived(uint64_t dataSize, const CPing& ping);
  // The same for an answer whose request was sent at tick `sentTick` and
  // that arrived at `nowTick` (milliseconds, wrapping at 32 bits): during
  // the fast start the window also opens to the answers' rate (see above).
  void answerArrived(uint64_t dataSize, const CPing& ping, uint32_t sentTick, uint32_t nowTick);
  // An answer reported a failure (the server refused the request): the
  // fast start ends; the window itself is left to the round trips.
  void answerFailed() { m_fastStart = false; }
  // The meter moved its base to a slower path: the window starts again as
  // on a new path (at least the start window, fast start).
  void pathChanged() {
    m_fastStart = true;
    if (m_window < kStartWindow) m_window = kStartWindow;
  }
  // True until the fast start has ended.
  bool fastStart() const { return m_fastStart; }

  // A request whose answer is estimated at `dataSize` bytes has been sent.
  void addOnTheWay(uint64_t dataSize) { m_dataOnTheWay += static_cast<int64_t>(dataSize); }
  // The requests on the way were dropped (a new connection attempt).
  void resetOnTheWay() {
    m_dataOnTheWay = 0;
    m_answered = false;
  }
  int64_t dataOnTheWay() const { return m_dataOnTheWay; }
  uint64_t window() const { return m_window; }

 private:
  uint64_t m_window = kStartWindow;  // answer bytes allowed on the way
  int64_t m_dataOnTheWay = 0;        // estimated answer bytes on the way, >= 0
  bool m_fastStart = true;           // clean answers also add their size
  // The train of answers that were on the way together (fast start).
  bool m_answered = false;    // an answer arrived on this connection
  uint32_t m_lastAnswer = 0;  // tick of the last answer
  uint32_t m_trainStart = 0;  // tick of the train's first answer
  uint64_t m_trainBytes = 0;  // bytes of the train after its first answer
};

// Throughput of the answers over the last 20 distinct seconds that saw
// answers.
class CRate {
 public:
  static constexpr int32_t kSlots = 20;

  // Adds `bytes` to the slot of `second` (seconds since 1970; a new second
  // takes a new slot, the oldest leaving the ring when all 20 are used) and
  // returns the rate over the ring in thousandths of a byte per second:
  // the ring's bytes × 1000 / (second − the oldest slot's second), or 0
  // when the ring spans no time.
  uint64_t calculateRate(uint32_t second, uint64_t bytes);

 private:
  uint64_t m_bytes[kSlots] = {};    // bytes counted in each slot
  uint32_t m_seconds[kSlots] = {};  // the second each slot counts
  uint64_t m_sum = 0;               // sum of m_bytes over the used slots
  int32_t m_used = 0;               // slots in use, 0 to 20
  int32_t m_last = -1;              // the newest slot; -1 while none
};
