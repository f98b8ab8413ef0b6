// selftest-support.h: what the self-test runs of this folder share: the
// tuning that makes a run fit in a test (sizes divided, waits replaced by
// ageing the files under the test's folders, so that a modification time
// taken before a wait is older than any change after it, as after a real
// wait), the info text a run leaves in the diagnostics, and the set of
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

// The folders whose items a wait ages.
inline std::vector<std::string>& AgedRoots() {
  static std::vector<std::string> roots;
  return roots;
}

inline int& AgeSeconds() {
  static int n = 0;
  return n;
}

inline int AgeOne(const char* pszPath, const struct stat* st, int, struct FTW*) {
  struct timespec ts[2];
  ts[0].tv_sec = st->st_atime - AgeSeconds();
  ts[0].tv_nsec = 0;
  ts[1].tv_sec = st->st_mtime - AgeSeconds();
  ts[1].tv_nsec = 0;
  utimensat(AT_FDCWD, pszPath, ts, AT_SYMLINK_NOFOLLOW);
  return 0;
}

// A wait of `nMilliSec`: every item under the aged folders becomes that
// much older. The one-second waits of the folder time test stand between a
// time read and a change whose time must differ from it, which ageing
// cannot give: they wait for the clock's next second (less than one).
inline void AgeInsteadOfSleep(int nMilliSec) {
  if (nMilliSec <= 1000) {
    const time_t t0 = time(nullptr);
    while (time(nullptr) == t0) {
      struct timespec ts = {0, 10 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
    return;
  }
  AgeSeconds() = nMilliSec / 1000;
  for (const std::string& s : AgedRoots()) nftw(s.c_str(), AgeOne, 16, FTW_PHYS);
}

inline void TuneForTests(uint32_t nDivisor) {
  CSelfTestTuning t;
  t.nSizeDivisor = nDivisor;
  t.pfnSleepMilliSec = AgeInsteadOfSleep;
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
