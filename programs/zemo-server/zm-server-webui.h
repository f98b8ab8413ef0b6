// zm-server-webui.h: the daemon's part of the browser interface: the
// "Web UI" accept server in the server tree, its port on the console, and
// the hooks the interface reads (about values, certificate paths, version,
// the maintenance thread's clean-up of web sign-ins).
//
// The accept server listens on `WebUiPort` (0: a port the kernel chooses),
// on 127.0.0.1 only while `WebUiLocalOnly` is on, and takes TLS and plain
// HTTP on the one port (the first byte tells which); plain requests from
// other computers are sent to https by the interface itself. A restart
// keeps the port bound before (the browser's restart page polls it) while
// the setting stays the same.
//
// Thread-safety: called by the service loop before the servers start and
// after they are bound.
#pragma once

#include "fileserver/qz-server-settings-and-users.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-server-tree.h"

// Installs the interface's hooks; `bWebUiNas` ("/webui-nas") lets users
// without the administrator right sign in for the whole run.
void ZmInstallWebUIHooks(bool bWebUiNas);
// The "Web UI" accept server (new, not started) when `WebUiServer` is on,
// with its line appended to `sServing`; null otherwise. REQUIRES: the
// server's lock is held.
TavServerTreeNode* ZmMakeWebUIServer(QzServerSettingsAndUsers& server,
                                     TAV::CStringT<char>& sServing);
// After binding: "Web UI at 127.0.0.1:<port>, TLS and plain" on the console
// and in the log.
void ZmAnnounceWebUIPort();
