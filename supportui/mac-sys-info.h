// mac-sys-info.h: the machine's facts for support (`MacSysInfo`) and the
// zip tool (`QZZIPAdditions`).
//
// `MacSysInfo` gathers hardware, memory, volume and loaded-code facts, as
// texts or as a whole system information file (the crash report's
// "generateSysInfoToFile"). On Linux the tools that report them are
// "/usr/bin/lshw" ("-short": the hardware list) and "/usr/bin/vmstat"
// ("-s": the memory statistics); the volumes are the mounted block devices
// of /proc/self/mounts, removable ones first; the loaded code is the
// program (the "bundle") and the shared objects it has loaded (the
// "frameworks"), one per line in a parenthesised list.
//
// `QZZIPAdditions` adds files and folders to an archive by running
// "/usr/bin/zip" with an argument vector (never a shell):
//
//   QZZIPAdditions::sharedInstance()->AddToZipWOPaths(sZip, sLogFolder);
//
// Every tool runs on the calling thread, which waits for it; a tool's
// result is true exactly when it exits with status 0 (its own messages are
// not read). Thread-safety: no shared state beyond the shared instance,
// made on first use (thread-safe static).
#pragma once

#include <cstdint>
#include <vector>

#include "portable/core/tav-string.h"

class MacSysInfo {
 public:
  using CStr = TAV::CStringT<char>;

  // The hardware tool's report written to the file (made empty first).
  static bool writeSysInfoToFile(const CStr& sPath);
  // The whole system information file: the application text, the hardware
  // heading and facts, the memory heading and the memory tool's report,
  // the mounted volumes and the loaded code. An existing file is replaced;
  // the new one has mode 0777 (as the file has always had). False when the
  // file cannot be opened or the memory tool fails; what was written then
  // stays.
  static bool generateSysInfoToFile(const CStr& sPath, const CStr& sAppInfo);
  // "Machine Model: ...\r\nPhysical memory: ...\r\nCPU Type: ...\r\nTotal
  // Number of Cores: ...\r\n".
  static CStr getHardwareInfo();
  // "Loaded Bundles:\r\n(...)\r\nLoaded FrameWorks:\r\n(...)\r\n".
  static CStr getProcessInfo();
  // The memory tool's report; false when it fails.
  static bool getMemoryInfo(CStr& sInfo);
  // Installed, free and inactive bytes; 0 for what the system does not tell.
  static void getMemoryTotalCount(uint64_t* pTotal, uint64_t* pFree, uint64_t* pInactive);
  // The mounted volumes, each followed by "\r\n", then one more "\r\n";
  // empty without any.
  static CStr getMountedVolumesInfo();
  // The same from a mount table in the form of /proc/self/mounts.
  static CStr mountedVolumesFromTable(const CStr& sMounts);
};

// Appends "--- Mac HardWare Info ---\r\n" and the hardware text with a
// line end (a start-up banner's hardware summary; the diagnostic file
// leaves it out).
void QzAppendMacInfo(TAV::CStringT<char>& s);

class QZZIPAdditions {
 public:
  using CStr = TAV::CStringT<char>;

  static QZZIPAdditions* sharedInstance();

  // "zip -r -j <zip> <source>": every file under its bare name.
  bool AddToZipWOPaths(const CStr& sZip, const CStr& sSource);
  // "zip -r <zip> <source>": entries keep their relative paths.
  bool AddToZip(const CStr& sZip, const CStr& sSource);
  // "zip <zip> <source>...": the paths given, folders not entered.
  bool AddToZipNR(const CStr& sZip, const std::vector<CStr>& sources);
  // "zip -r <zip> <source> -i <filter>"; false without running anything
  // when an argument is missing (null).
  bool AddToZip(const char* pszZip, const char* pszSource, const char* pszFilter);

 private:
  bool Run(const std::vector<CStr>& args);
};
