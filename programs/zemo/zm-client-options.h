// zm-client-options.h: the client's options file "Zemo.tix" (the mount
// and cache options) and the hooks through which the mount points read
// them (mounter/zm-mounter-hooks.h).
//
//   <ZemoOptions>
//   DisableCache = No
//   CachePath = "/home/ann/.cache/Zemo"
//   CacheSize = 20480                # MiB (the default): the disk cache's bound
//   CacheSpeed = -1                  # bytes per second; -1 unknown
//   Mount = <MountOptions>
//     Url = "qztps://studio.4711.zemo/"
//     AlwaysMounted = Yes
//     Letter = "E"                   # kept, never used: Linux mounts on folders
//     MntShr = "studio.zemo"
//     LastMTime = 1766900000
//   </MountOptions>
//   MountSMBletters = Yes            # written only when on
//   DoNotMountThisComputer = Yes     # the shell's own options (below)
//   StartMinimized = No
//   DashboardState = <DashboardState>
//     Window = <DashboardWindowState>
//       X = 40 Y = 40 Width = 900 Height = 600
//     </DashboardWindowState>
//     Tabs = ( <DashboardTabState> TabId = "servers"
//              Columns = ( <DashboardColumnState> ColumnId = "name" Width = 200
//                          </DashboardColumnState> ) </DashboardTabState> )
//   </DashboardState>
//   </ZemoOptions>
//
// Fields may come in any order; unknown fields are skipped; one "Mount"
// per computer. A missing file gives the defaults.
//
// Thread-safety: `ZmClientOptions()` and the hooks take the options' lock;
// the mount points call them from their threads.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mounter/zm-mounter-hooks.h"
#include "portable/streams/tav-stream.h"

// The dashboard's saved frame and column widths.
struct CDashboardWindowState {
  static constexpr int32_t kUnset = INT32_MIN;
  int32_t X = kUnset, Y = kUnset, Width = 0, Height = 0;
  static bool IsValidWindowDimension(int32_t n) { return n >= 100 && n <= 5000; }
  bool HasValidOrigin() const { return X != kUnset && Y != kUnset; }
  bool HasValidSize() const {
    return IsValidWindowDimension(Width) && IsValidWindowDimension(Height);
  }
  bool IsValid() const { return HasValidOrigin() && HasValidSize(); }
  // Stores the frame when both sizes are valid (else logs and keeps it).
  bool SetFrame(int32_t x, int32_t y, int32_t w, int32_t h);
};
struct CDashboardColumnState {
  std::string ColumnId;
  int32_t Width = 0;
  static bool IsValidColumnWidth(int32_t n) { return n >= 20 && n <= 3000; }
  bool IsValid() const { return !ColumnId.empty() && IsValidColumnWidth(Width); }
};
struct CDashboardTabState {
  std::string TabId;
  std::vector<CDashboardColumnState> Columns;
  bool SetColumnWidth(const std::string& sColumn, int32_t nWidth);
  bool TryGetColumnWidth(const std::string& sColumn, int32_t& nWidth) const;
};
struct CDashboardState {
  CDashboardWindowState Window;
  std::vector<CDashboardTabState> Tabs;
  const CDashboardTabState* GetTabState(const std::string& sTab) const;
  bool SetColumnWidth(const std::string& sTab, const std::string& sColumn, int32_t nWidth);
  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PutTix(TavStream& stream, int nLevel, TavTermErr& err, TAV::CStringT<char>& sErr) const;
};

// The shell's own options, beside the mount and cache options.
struct ZemoShellOptions {
  bool m_bDoNotMountThisComputer = true;
  bool m_bFirstLoginDone = false;
  bool m_bShowDeadDevices = true;
  int32_t m_nAutomountInterval = 60;
  int32_t m_llLogLevel = 2;
  int32_t m_nRetainLogsDays = 15;
  bool m_bStartMinimized = false;
  bool m_bPreventSystemIdleSleep = true;
  // Not in the file: the XDG autostart entry's state (ZmLoadStartWithOS).
  bool m_bStartWithOS = false;
};

struct ZemoClientOptions {
  ZemoProgramOptions m_program;
  std::map<std::string, ZemoMountOptions> m_mounts;  // by URL
  ZemoShellOptions m_shell;
  CDashboardState m_dashboardState;

  bool GetTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool PutTix(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
};

// Reads `sPath` into the client's options (a missing file: the defaults)
// and installs the hooks; false with the reason for a file that does not
// read (the defaults then stay).
bool ZmLoadClientOptions(const TAV::CStringT<char>& sPath, TavTermErr& err,
                         TAV::CStringT<char>& sErr);
// A copy of the client's options.
ZemoClientOptions ZmClientOptions();
// Replaces the client's options in memory only.
void ZmPutClientOptions(const ZemoClientOptions& opts);
// Replaces the client's options and writes them to the file of the last
// load (through a temporary file); `pszReason` goes to the log. The start
// at login follows `m_shell.m_bStartWithOS` (ZmSaveStartWithOS).
bool ZmSaveClientOptions(const ZemoClientOptions& opts, const char* pszReason, TavTermErr& err,
                         TAV::CStringT<char>& sErr);

// Start at login: the XDG autostart entry "$XDG_CONFIG_HOME/autostart/zemo.desktop"
// (default ~/.config/autostart). Loading tells whether the entry is there
// and not hidden; saving writes or removes it (`sExe`: the program it starts).
bool ZmLoadStartWithOS();
bool ZmSaveStartWithOS(bool bOn, const TAV::CStringT<char>& sExe, TavTermErr& err,
                       TAV::CStringT<char>& sErr);
