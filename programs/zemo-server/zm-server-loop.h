// zm-server-loop.h: the daemon's service loop: load the settings and
// users, build the server tree, bind and start it, wait while it runs,
// stop it within 30 seconds, and start again when a restart was asked.
//
// The tree is `g_server_tree_root`. Its state is 1 while it runs; a stop
// (signal, management interface) sets 2. The main thread polls the state
// once a second; a stop with the root's restart flag set runs the whole
// start again in the same process (settings reloaded, tree rebuilt, ports
// bound again).
//
// Console. In the foreground (no "/service") the lines that a user of the
// terminal needs (where the profile, log and certificate are, the port the
// file server got, the stop and restart lines) are also printed on
// standard output; everything goes to the process log.
//
// Thread-safety: the loop and the start run on the main thread; the
// signal handler runs on the signal thread (portable/net/tav-daemonize.h),
// the management interface on a connection thread; both only stop the
// tree.
#pragma once

#include "fileserver/qz-server-settings-and-users.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

// Also print log lines on standard output (foreground mode).
void ZmSetConsoleEcho(bool bEcho);
// Writes `sText` to the server log at `nLevel` and, in foreground mode,
// prints it on standard output.
void ZmLogAndConsole(int nLevel, const TAV::CStringT<char>& sText);

// Loads, binds and starts the servers; true when they run. Failures carry
// the step's message ("cannot load server settings: ", "Cannot Init
// SecureServer SSL: ", "Both plain and SSL connections not allowed",
// "Cannot Bind Servers: ", "Cannot Save Server settings for TCP port: ",
// "Cannot Daemonize Servers: " (among them an unknown service user or a
// failed switch to it), "Cannot Start Servers: "). A failure before the
// servers' threads start leaves none of them in the tree, so the stop that
// follows ends at once.
bool ZmLoadAndStartServer(QzServerSettingsAndUsers& server, const TAV::CStringT<char>& sSysUid,
                          const TAV::CStringT<char>& sSysGid, bool bWebUiNas, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
// The server's per-language texts (portable/streams/tav-server-localize.h)
// from the "lang" folder of `sResources`, the program's resources folder:
// the folder becomes the one the reload request reads, then the tables
// load. `ZmLoadAndStartServer` calls it at every start, so a restart
// reloads them; a failure there is logged and the servers start without
// those texts. False for an empty `sResources` ("no resources folder for
// the language files") and with the load's message.
bool ZmStartServerLocalization(const TAV::CStringT<char>& sResources, TavTermErr& err,
                               TAV::CStringT<char>& sErr);
// What the last `ZmBuildServerTree` started, for the status pages: one
// entry per server ("M1 ip=<addr>:<port> loc=.. File=.. Forw=.. MaxConn=..",
// "M2 ...", "ZemoMaint", "WebProxy server at dynamic port; "), lines
// separated by "<br>". Any thread.
TAV::CStringT<char> ZmGetServingWhat();
void ZmSetServingWhat(const TAV::CStringT<char>& sText);
// Adds the servers that the settings ask for to the tree: the file server
// on one or two ports with the two maintenance nodes, the web proxy on a
// port the kernel chooses, and fills the serving text.
bool ZmBuildServerTree(QzServerSettingsAndUsers& server);
// SIGINT, SIGABRT, SIGTERM stop the tree; others are logged and ignored.
void ZmServerSignalHandler(int nSignal);
// The service loop; the process exit code (0 after a normal stop, 2 when a
// start failed).
int ZmRunServiceLoop(const TAV::CStringT<char>& sSysUid, const TAV::CStringT<char>& sSysGid,
                     bool bWebUiNas);
