// zm-mount-point-state.cpp: status texts, the process-wide flags and the
// option hooks (zm-mount-point-state.h, zm-mounter-hooks.h).
#include "mounter/zm-mount-point-state.h"

#include <cstdarg>

#include "mounter/zm-mounter-hooks.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

// Atomic because mount and worker requests read it on their own threads without a common lock.
std::atomic<bool> g_bZmShuttingDown{false};
std::atomic<bool> g_bRequestMountStatePush{false};

// Null means that no hook is installed. These are plain pointers, so they have to be set before
// other threads call the functions below.
ZemoProgramOptions (*g_pZmGetProgramOptions)() = nullptr;
void (*g_pZmPutProgramOptions)(const ZemoProgramOptions& opts) = nullptr;
void (*g_pZmGetMountOptions)(ZemoMountOptions& opts) = nullptr;
void (*g_pZmPutMountOptions)(const ZemoMountOptions& opts) = nullptr;

CStr ZmMountStatusToStr(int32_t nStatus) {
  switch (nStatus) {
    case eZmMsOffline:
      return "Offline";
    case eZmMsOnlineUnMounted:
      return "Online";
    case eZmMsMounting:
      return "Mounting";
    case eZmMsUnMounting:
      return "UnMounting";
    case eZmMsMounted:
      return "Mounted";
    default: {
      CStr s;
      s.Format("Unknown %d", nStatus);
      return s;
    }
  }
}

// Without a hook the caller gets default-constructed options, never an error.
ZemoProgramOptions ZmProgramOptions() {
  return g_pZmGetProgramOptions != nullptr ? g_pZmGetProgramOptions() : ZemoProgramOptions();
}

void ZmPutProgramOptions(const ZemoProgramOptions& opts) {
  if (g_pZmPutProgramOptions != nullptr) g_pZmPutProgramOptions(opts);
}

// Without a hook `opts` keeps what the caller put in, so defaults can be filled in beforehand.
void ZemoGetMountOptions(ZemoMountOptions& opts) {
  if (g_pZmGetMountOptions != nullptr) g_pZmGetMountOptions(opts);
}

void ZemoPutMountOptions(const ZemoMountOptions& opts) {
  if (g_pZmPutMountOptions != nullptr) g_pZmPutMountOptions(opts);
}

// The level is tested first, so a line that isn't logged costs no formatting. Callers end their
// formats with "\r\n", "\n" or nothing; all three give the same log line.
void ZmMountLog(const char* pszFormat, ...) {
  if (!g_callback.cbShouldLog(2)) return;
  va_list args;
  va_start(args, pszFormat);
  CStr s;
  s.FormatV(pszFormat, args);
  va_end(args);
  // The log adds its own line end.
  s.TrimRight("\r\n");
  g_callback.cbLog(2, s, nullptr);
}
