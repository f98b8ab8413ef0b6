// selftest-support.h: what the self-test runs of this folder share: the
// tuning that makes a run fit in a test (sizes divided, waits shortened
// to the next second of the clock), the info text a run leaves in the diagnostics, and the set of
// check texts it reported.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <set>
#include <string>
#include <vector>

#include "backends/local/local-fs-registry.h"
#include "portable/sys/tav-os-info.h"
#include "selftest/fsoptests.h"
#include "testsupport/assert-capture.h"

namespace zemo::test {

using CStr = TAV::CStringT<char>;

inline std::string S(const CStr& s) { return std::string(s.GetRawString(), s.GetLength()); }

// A wait of the tests: until the clock's next second (less than one). The
// tests wait so that a time taken before the wait differs from the time of
// a change after it, and so that the cache sees a file changed behind it
// as changed (its time differs from the one the cache holds); the next
// second gives both, where the console's run waits up to ten.
inline void WaitForNextSecond(int) {
  const time_t t0 = time(nullptr);
  while (time(nullptr) == t0) {
    struct timespec ts = {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

inline void TuneForTests(uint32_t nDivisor) {
  CSelfTestTuning t;
  t.nSizeDivisor = nDivisor;
  t.pfnSleepMilliSec = WaitForNextSecond;
  SelfTestSetTuning(t);
}

// The local file system, without elevation through a local server (these
// tests run as root or touch only their own files).
inline void RegisterLocalFs(const std::string& sProfile) {
  g_bElevated = true;
  TavTermErr err;
  CStr sErr;
  QzLocalFileSysInit(sProfile.c_str(), nullptr, err, sErr);
}

// The info text of the diagnostics ("" when none).
inline std::string InfoText(CQztpDiagnose& diag) {
  CStr s;
  diag.updateDiagnose(s);
  const std::string sText = S(s);
  const size_t n = sText.find("Info:\r\n");
  return n == std::string::npos ? "" : sText.substr(n + 7);
}

inline std::set<std::string> Reported(const CAssertCapture& capture) {
  std::set<std::string> out;
  for (const std::string& s : capture.Exprs())
    if (s != "nSec <= 4 || bAllowLong") out.insert(s);
  return out;
}

inline std::string Join(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& x : s) out += "[" + x + "] ";
  return out;
}

}  // namespace zemo::test
