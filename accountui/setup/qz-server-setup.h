// qz-server-setup.h: the privileged half of the account setup: the local
// server's users and settings for the account set up, the local account
// with which the client reaches its own server, and the restart of the
// server daemon.
//
//   if (!TavSetupServerAccounts(true, false, true, false, acct, false, map, true, false,
//                               false, sSysUser, sSysUser, sFullName, "", false, product,
//                               sProfile, true, nullptr, err, sErr)) ...
//
// The server's "settings.tix" and "users.tix" stay root's (0600) from
// start to end: the new profile is built in `g_server` and handed to the
// running daemon through its management interface, which writes its own
// files ("ChangeServerSettingsUsers", as the administrator the client
// already signs in with, `g_LocalAcct_conn`). Where no daemon takes it, a
// process that runs as root stops the daemon (which would write its own
// copy over them) and writes the files itself; any other process fails
// with a message that says to start the server. No system password
// is ever stored: the daemon serves a system user by its id.
//
// The daemon is the systemd service `kQzServerServiceName`; its control
// (stop, create or update, start) and the pause before each status poll
// have a seam for tests (`QzSetServerServiceHooks`).
//
// Thread-safety: the UI thread of the setup; the hooks are guarded.
#pragma once

#include <functional>

#include "fileserver/qz-serv-account.h"
#include "filesys/qz-account-info.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "qztp/qztp-product.h"

class ICopyCallbacks;

inline constexpr const char kQzServerServiceName[] = "zemo-server";
inline constexpr const char16_t kQzServerServiceDisplayName[] = u"Zemo Server";
inline constexpr const char16_t kQzServerServiceDescription[] =
    u"Zemo Server serves files to Zemo Client";
inline constexpr uint32_t kQzServerServiceWaitMs = 30000;

bool TavSetupServerAccounts(
    bool bServeFiles, bool bDirectAddr, bool bDeleteOldUsers, bool bOfflineMode,
    const QzAccountInfo& acct, bool bUseHomeMapping, const QzServAccountHomeMap& homeMapping,
    bool bShowHiddenAndSystem, bool bShowNonSystemDrives, bool bShowNetworkShares,
    const TAV::CStringT<char>& sSysDomainUser, const TAV::CStringT<char>& sSysAuthUser,
    const TAV::CStringT<char>& sSysUserFullName, const TAV::CStringT<char>& sSysPasswd,
    bool bImpersonate, const QztpProduct& product, const TAV::CStringT<char>& sProfileFolder,
    bool bRestartServer, ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

// Stops, re-registers and starts the daemon; with `bWait` polls its status
// as the local account (7 attempts). Always true; problems are left in
// `sErr` and the log.
bool QzRestartServer(bool bWait, const QzServAccount& localAcct, TavTermErr& err,
                     TAV::CStringT<char>& sErr);

// Writes the server profile of `g_server` as described above.
bool QzCommitServerSettingsAndUsers(const TAV::CStringT<char>& sReason, bool bGetNewCertificate,
                                    const QzAccountInfo& acct, TavTermErr& err,
                                    TAV::CStringT<char>& sErr);

// The service control seam. Unset members use systemctl (and a real
// pause).
struct QzServerServiceHooks {
  std::function<bool(TavTermErr&, TAV::CStringT<char>&)> stop;
  std::function<bool(TavTermErr&, TAV::CStringT<char>&)> createOrUpdate;
  std::function<bool(TavTermErr&, TAV::CStringT<char>&)> start;
  std::function<void(int nSeconds)> pause;
};
void QzSetServerServiceHooks(const QzServerServiceHooks& hooks);

// The command line of the service: the daemon beside this program with
// the system's server profile.
TAV::CStringT<char16_t> QzServerServiceCommandLine();
