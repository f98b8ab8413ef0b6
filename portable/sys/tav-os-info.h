// tav-os-info.h: what a program records once at start-up about the
// operating system and itself, and small queries about the process.
//
// On this system:
//  - `g_osver` holds the kernel's major, minor and patch numbers (uname)
//    and the platform code 3; `g_sOSversionA` is the kernel's name and
//    release ("Linux 6.1.0-18-amd64"); `g_OSver_extraA` the distribution's
//    PRETTY_NAME from /etc/os-release ("Debian GNU/Linux 12 (bookworm)").
//  - the executable's path comes from /proc/self/exe.
//  - the administrator is uid 0 or a member of the group "sudo".
//  - the web browser's version, the server edition and biometric
//    authentication are macOS items with no meaning here: the browser
//    numbers stay 0, `QzIsServerOS` and `isDeprecatedMacOS` are false.
//
// Thread-safety: the variables are written during start-up, before other
// threads run, and read without a lock afterwards.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

extern int32_t g_osver[4];                  // major, minor, patch, platform code (3)
extern TAV::CStringT<char> g_OSver_extraA;  // further version text (the distribution)
extern bool g_bElevated;                    // the process runs with elevated rights
extern bool g_bIsUserInAdminGroup;          // the user is an administrator
// Whether the user is an administrator now: root, or the process is in
// the group "sudo". `g_bIsUserInAdminGroup` holds it from start-up on.
bool QzIsUserInAdminGroupNow();
extern int32_t g_IE_VerMajor, g_IE_VerMinor, g_IE_BuildMajor, g_IE_BuildMinor;  // stay 0
extern bool g_bInteractiveDesktop;          // runs on an interactive desktop
extern TAV::CStringT<char> g_sExePathA;     // the executable's full path
extern TAV::CStringT<char> g_sExeNameA;     // its file name, lower case
extern TAV::CStringT<char> g_sExeDirA;      // its folder, no trailing slash
extern TAV::CStringT<char> g_sExeDirBS;     // the same with backslashes
extern TAV::CStringT<char> g_sModulePathA;  // the running module: the executable
extern TAV::CStringT<char> g_sModuleDirA;   // its folder with a trailing slash
extern bool g_bPortableApp;                 // a portable installation (never here)
extern bool g_bCmdLineApp;                  // a command-line program (stays false)

// Fills the variables above (the version, administrator and desktop ones
// whatever happens) and then runs `TavGetOurExePath`, whose result and
// message it returns. Start-up only.
bool QzGetOsInfo(TAV::CStringT<char>& sMsg);
// The same, dropping the message.
void QzGetOsInfo();
// The kernel's name and release as uname gives them ("Linux 6.1.0-18-amd64");
// empty when uname fails. Any thread.
TAV::CStringT<char> QzGetOsVersionText();
// The server profile folder: $ZEMO_SERVER_PROFILE when set and not empty,
// otherwise "/var/lib/zemo/server". Always true on this system (the error
// outputs stay untouched); the folder need not exist. Never blocks.
bool QzGetOsServerProfileFolder(TAV::CStringT<char>& sFolder, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
// Fills the six executable and module variables. False with the message of
// `TavGetExePath` when the path cannot be found (nothing changes then).
bool TavGetOurExePath(TAV::CStringT<char>& sMsg);

// The running executable's full path (/proc/self/exe); empty (and a soft
// assertion) when it cannot be read.
TAV::CStringT<char> QzGetExePathName();
// The same; failure: "Could not get path of executable".
bool TavGetExePath(TAV::CStringT<char>& sPath, TAV::CStringT<char>& sMsg);
// The executable's folder (its path up to the last "/"), or the whole path
// when it holds no "/".
TAV::CStringT<char> QzGetFolderOfExe();

bool QzIsAppPortable();
bool QzIsAppCmdLine();
bool QzIsServerOS();
bool isDeprecatedMacOS();

// Byte counts of the process's memory (/proc/self/status): the virtual
// size (twice), 0, the resident size and the peak resident size. All 0
// when they cannot be read.
struct TavProcessMemoryInfo {
  uint64_t nVirtual = 0;
  uint64_t nVirtual2 = 0;
  uint64_t nUnused = 0;
  uint64_t nResident = 0;
  uint64_t nPeakResident = 0;
};
void TavGetProcessMemoryInfo(TavProcessMemoryInfo& info);
