// zm-server-maint.h: "ZemoServer Maint", the daemon's own maintenance node:
// once a minute it looks whether an update check is due (CheckNewVersion
// on, at most once in 3600 seconds), hands what the check offers to the
// self-update (zm-server-update.h), and refreshes the log's application
// information (zm-app-info.h, tag "Periodic"). The check is the update
// source of `g_pZmUpdateCheck`, which start-up sets to `ZmCheckForUpdate`
// (zm-auto-update.h); a failed check is logged ("AutoUpdate: update check
// failed: ") and leaves no note. The general server maintenance (old logs,
// sessions) is the separate node "Maintenance" of the file server.
//
// Values in the registry emulation, root "HKEY_LOCAL_MACHINE", key
// "Software\Zemo\Zemo": "ServerAutoUpdate" (1 while checks are on; deleted
// when the node ends), "LastUpdateCheck" (seconds since 1970, low 32 bits;
// a time in the future also counts as due), "ServerAutoUpdateTest" (1 asks
// for test versions), "ServerAutoUpdateForce", "ServerAutoUpdateKeyFile",
// "ServerAutoUpdateCommand" (zm-server-update.h) and
// "ServerAutoUpdateInstall" (the note for a user interface: an address to
// open or a verified archive to install; deleted when no update is found
// and when the node ends).
//
// Thread-safety: the node's work runs on its own thread; `StopAll` from any
// thread ends its wait.
#pragma once

#include <cstdint>

#include "fileserver/qz-server-settings-and-users.h"
#include "portable/net/tav-server-tree.h"

// The clock of the node's cycles: seconds since 1970.
using ZmMaintClock = uint32_t (*)();

class ZemoServerMaintainer : public TavServerTreeNode {
 public:
  // The node "ZemoServer Maint" over the daemon's settings object; its
  // cycles take the time from `pNow` (null: the system clock).
  explicit ZemoServerMaintainer(QzServerSettingsAndUsers& server, ZmMaintClock pNow = nullptr);

  // Cycles once a minute until a stop (`Cycle` at the clock's time);
  // deletes "ServerAutoUpdate" and "ServerAutoUpdateInstall" at the end.
  bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) override;

  // One cycle at `nNow`: `CheckDue`, then the log's application information
  // assembled anew under the tag "Periodic".
  void Cycle(uint32_t nNow);

  // One cycle's update work at `nNow` (seconds since 1970): nothing with
  // CheckNewVersion off; otherwise "ServerAutoUpdate" 1 and, when due, the
  // check and the handling of its offer. Failures are logged.
  void CheckDue(uint32_t nNow);

 private:
  void RunCheck(uint32_t nNow);

  QzServerSettingsAndUsers& m_server;
  ZmMaintClock m_pNow;
};
