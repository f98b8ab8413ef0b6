// zm-remote-tunnels.h: remote desktop (RDP), screen sharing (VNC) and web
// proxy sessions to a computer of the account through a local tunnel, and
// the launcher of the programs that show them.
//
// `TavConnectRemoteDesktopTunnel` opens the tunnel of the type (1 RDP,
// 2 VNC, 3 web proxy) on a kernel-chosen port of 127.0.0.1 and starts its
// program against it through the launch callbacks: the outside RDP client
// (zm-rdp-client.h), the viewer `desk-viewer`, or a Chromium-based browser
// whose command line `SetupWebProxyBrowser` prepared
// (zm-remote-desktop-ui.h). It returns once the tunnel carried the
// program's first connection, or failed.
//
// Companion programs (`desk-viewer`, `shell-terminal`) are found next to
// the running program, else on PATH; `ZmSetCompanionProgram` names one for
// the tests. `TavShellRun` starts a program with one argument string,
// split by `ConvertArguments` (quoted parts are one argument without their
// quotes), never through a shell.
//
// Thread-safety: the entry runs on a worker and blocks it; the callbacks
// run on the tunnel's listening thread; all are free functions.
#pragma once

#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-process.h"
#include "qztp/qztp-conn-info.h"
#include "qztp/qztp-product.h"

bool TavConnectRemoteDesktopTunnel(int nType, const QztpConnInfo& ci, const QztpProduct& product,
                                   const TAV::CStringT<char>& sExtraArgs,
                                   const TAV::CStringT<char>& sFolder, TavTermErr& err,
                                   TAV::CStringT<char>& sErr);

// The launch callbacks (the tunnel's client-start functions).
bool TavStartRDCTunnelClient(const TAV::CStringT<char>& sClientExe,
                             const TAV::CStringT<char>& sExtraArgs,
                             const TAV::CStringT<char>& sFolder, const QztpConnInfo& ci,
                             int nLocalPort, CTavProcessHandle& process, TAV::CStringT<char>& sMsg);
bool TavStartVNCTunnelClient(const TAV::CStringT<char>& sClientExe,
                             const TAV::CStringT<char>& sExtraArgs,
                             const TAV::CStringT<char>& sFolder, const QztpConnInfo& ci,
                             int nLocalPort, CTavProcessHandle& process, TAV::CStringT<char>& sMsg);
bool TavStartBrowserTunnelClient(const TAV::CStringT<char>& sClientExe,
                                 const TAV::CStringT<char>& sExtraArgs,
                                 const TAV::CStringT<char>& sFolder, const QztpConnInfo& ci,
                                 int nLocalPort, CTavProcessHandle& process,
                                 TAV::CStringT<char>& sMsg);

// The per-computer options file of a session type (1 RDP, 2 VNC, 16 SSH)
// in `sFolder`: "/rdc-config-", "/vnc-config-" or "/ssh-config-", the
// server part of the URL, ".rdp" or ".tic".
bool TavGetRemoteOptionsFilePath(int nType, const TAV::CStringT<char>& sFolder,
                                 const TAV::CStringT<char>& sUrl, TAV::CStringT<char>& sPath,
                                 TAV::CStringT<char>& sErr);

// Splits an argument string, appending to `args`.
void ConvertArguments(const TAV::CStringT<char>& sArgs, std::vector<std::string>& args);

// Starts `sAppPath` with the arguments of `sArgs`; the child's id goes to
// `process`. Failure: "Cannot start \"%s\": %s".
bool TavShellRun(const TAV::CStringT<char>& sAppPath, const TAV::CStringT<char>& sArgs,
                 CTavProcessHandle& process, TavTermErr& err, TAV::CStringT<char>& sErr);

// The path of a companion program by name ("desk-viewer",
// "shell-terminal"); `ZmSetCompanionProgram(name, "")` forgets a set one.
TAV::CStringT<char> ZmCompanionProgramPath(const char* pszName);
void ZmSetCompanionProgram(const std::string& sName, const std::string& sPath);
// The first of `names` that is an executable on PATH, or empty.
std::string ZmFindProgramOnPath(const std::vector<std::string>& names);

// The tunnels' log hook.
void QzTunnelLog(int nLevel, int nUnused, const TAV::CStringT<char>& sText);
