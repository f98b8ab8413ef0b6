// zm-crash-report.h: the client's own crash reports. A fatal signal
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes a small report into the
// profile's folder "Crashes" and then ends the process as the signal would:
//
//   Crashes/crash-<seconds since 1970>-<pid>.txt
//     Zemo crash report
//     Version: 2.6.4.4
//     Signal: 11 (SIGSEGV)
//     Pid: 4711
//     Backtrace:
//     <one line per frame>
//
// At the next start the client offers the reports of this version that
// the user has not been offered yet (`PreferencesManager`'s old crashes);
// the window sends them with the logs to the support server.
//
// Thread-safety: the handler uses only async-signal-safe calls; the rest
// runs on the GUI thread.
#pragma once

#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

class QWidget;

// The product version the reports carry and compare.
extern const char kZmClientVersion[];

// Makes "Crashes" (0700) in `sProfile` and installs the handler.
bool ZmInstallCrashHandler(const std::string& sProfile, TavTermErr& err, TAV::CStringT<char>& sErr);
std::string ZmCrashReportFolder(const std::string& sProfile);

// The reports of this version in the folder, oldest first; with
// `bOnlyRecent` those already offered are left out.
std::vector<std::string> ZmFindCrashReportPaths(const std::string& sProfile, bool bOnlyRecent);
// Whether the file is a report of this version (its "Version: " line
// within the first 1024 bytes).
bool ZmIsActualCrash(const std::string& sPath);

// Packs the reports with the logs and the profile's settings files
// (QzCreateDiagnosticFile) and uploads the archive to the support server
// as "crash-<platform>-<version>". Runs on the calling thread.
bool ZmSendCrashReports(const std::vector<std::string>& paths, const std::string& sLogFolder,
                        TavTermErr& err, TAV::CStringT<char>& sErr);

// The modal crash report window ("zemo-crash-report"): the reports' text,
// "Send Report" ("zemo-crash-send") and "Close" ("zemo-crash-close"). On
// close the shown reports count as offered. `send` is the sender (tests
// give their own); the send runs on a worker thread while the window stays
// responsive. The answer is 1 after a send, 0 after close.
class CZmCrashReportWindow;
int ZmRunCrashReportWindow(const std::vector<std::string>& paths, const std::string& sLogFolder,
                           QWidget* pParent = nullptr);
