// zm-usage-report.h: `UsageReportManager`, the start of the usage and
// crash reporting client that the programs run at launch with their
// application secret.
//
// This platform has no usage and crash reporting client: the start
// records that reporting is off, writes one log line saying so (never the
// secret) and succeeds, so that the programs start as they would with a
// client. The secret is a setting, never a constant of the code:
// `ZmGetUsageReportSecret` reads it from the environment variable
// `ZEMO_USAGE_REPORT_SECRET` (empty when unset).
//
//   UsageReportManager::StartReportingForIdentifier(ZmGetUsageReportSecret());
//
// Thread-safety: any thread; the state is atomic.
#pragma once

#include "portable/core/tav-string.h"

inline constexpr char kZmUsageReportSecretVar[] = "ZEMO_USAGE_REPORT_SECRET";

class UsageReportManager {
 public:
  UsageReportManager() = delete;
  // Starts reporting of crash reports and usage analytics for the
  // application `sAppSecret`; true. Here: reporting stays off (logged
  // once, with whether a secret was given).
  static bool StartReportingForIdentifier(const TAV::CStringT<char>& sAppSecret);
  // True once a start was asked for.
  static bool HasStarted();
  // Whether reports are sent: always false on this platform.
  static bool IsReporting();
};

// The application secret of the usage reporting (see the file comment).
TAV::CStringT<char> ZmGetUsageReportSecret();
