// zm-remote-desktop-ui.h: starting the client's companion programs for a
// computer or server of the account, and the web proxy browser.
//
// `TavStartSSHClient` starts `shell-terminal` on an SSH server: the host,
// port, user, options file and tunnels on its command line; the password
// (protected for this user) and the private key on an inherited
// descriptor ("/secret-fd=3", portable/sys/tav-secret-handover.h), never
// on the command line, where any user of the computer reads them
// (/proc/<pid>/cmdline). `ShowSSHOptions` opens the terminal's options for
// a server. Their options files are "ssh-config-<host>.tic" of the
// profile.
//
// `SetupWebProxyBrowser` prepares the command line of the web proxy
// browser: the first Chromium-based browser on PATH ("chromium",
// "google-chrome", "brave-browser"), a user data folder of its own per
// remote computer under the profile's "webproxy" (made 0700: it holds the
// browser's cookies and history), no proxy for loopback; the tunnel adds
// the proxy switch (zm-remote-tunnels.h).
//
// Thread-safety: the main thread; no state between calls.
#pragma once

#include "filesys/qz-connect-info.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-process.h"
#include "portable/net/tav-socket-tunnel-info.h"
#include "qztp/qztp-conn-info.h"

bool TavStartSSHClient(const QzConnectInfo& ci, const TavSocketClientTunnelInfoSet& tunnels,
                       CTavProcessHandle& process, TavTermErr& err, TAV::CStringT<char>& sErr);
bool ShowSSHOptions(const QzConnectInfo& ci, long nParentWnd, TavTermErr& err,
                    TAV::CStringT<char>& sErr);

bool SetupWebProxyBrowser(const QztpConnInfo& ci, TAV::CStringT<char>& sCmdLine, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
// The path of the first Chromium-based browser on PATH, or empty.
TAV::CStringT<char> FindChromeBasedBrowser();
// 1 "chromium", 2 "google-chrome", 3 "brave-browser" (the program's file
// name, without case), 0 another.
int IsBrowserChromeBased(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sUnused);
