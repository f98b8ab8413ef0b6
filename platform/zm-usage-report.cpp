// zm-usage-report.cpp: the usage and crash reporting start, which on this
// platform records that reporting is off.
#include "platform/zm-usage-report.h"

#include <atomic>
#include <cstdlib>

#include "portable/sys/tav-log.h"

namespace {
std::atomic<bool> g_bStarted{false};
}  // namespace

bool UsageReportManager::StartReportingForIdentifier(const TAV::CStringT<char>& sAppSecret) {
  if (g_bStarted.exchange(true)) return true;
  g_lf.WriteDateLogFmtA(
      "Usage and crash reporting is off: this platform has no reporting client (application "
      "secret %s)\n",
      sAppSecret.IsEmpty() ? "not set" : "set");
  return true;
}

bool UsageReportManager::HasStarted() { return g_bStarted.load(); }

bool UsageReportManager::IsReporting() { return false; }

TAV::CStringT<char> ZmGetUsageReportSecret() {
  const char* psz = getenv(kZmUsageReportSecretVar);
  return TAV::CStringT<char>(psz != nullptr ? psz : "");
}
