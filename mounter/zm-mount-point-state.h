// zm-mount-point-state.h: the status of a mount point and the state record
// the dashboard and the client read (`ZemoMountPointState`), with the
// process-wide flags around mounting.
//
// Thread-safety: the record is a plain value; the mount point guards its
// own copy (zm-mount-point-base.h) and hands out copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

enum ZemoMountPointStatus : int32_t {
  eZmMsOffline = 0,
  eZmMsOnlineUnMounted = 1,
  eZmMsMounting = 2,
  eZmMsUnMounting = 3,
  eZmMsMounted = 4,
};

// "Offline", "Online", "Mounting", "UnMounting", "Mounted"; for another
// value "Unknown " and the value in decimal.
TAV::CStringT<char> ZmMountStatusToStr(int32_t nStatus);

// One I/O error of a mount point.
struct ZemoMountIOError {
  int64_t m_time = 0;  // seconds since the epoch
  TavTermErr m_err;
  TAV::CStringT<char> m_sText;
};

struct ZemoMountPointState {
  // The I/O error list keeps the latest ones only.
  static constexpr size_t kMaxIOErrors = 100;

  int32_t m_mount_status = eZmMsOnlineUnMounted;
  TavTermErr m_err;
  TAV::CStringT<char> m_sErr;
  std::deque<ZemoMountIOError> m_ioErrors;  // oldest first
  char m_cDiskLetter = 0;                   // 'A'..'Z' or 0; always 0 on Linux
  bool m_bSleeping = false;
  bool m_bHanging = false;
  TAV::CStringT<char> m_sSoftHang;  // what the soft hang waits for
  uint32_t m_nSoftHangSeconds = 0;
  TAV::CStringT<char> m_sDiagnostics;
};

// Set by the client while it unmounts everything (before the system
// sleeps, or at its end); mount operations refuse to start meanwhile.
extern std::atomic<bool> g_bZmShuttingDown;
// Set whenever a mount status changes; the server review reads it.
extern std::atomic<bool> g_bRequestMountStatePush;

// One line of the mount points to the process log (level 2).
void ZmMountLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
