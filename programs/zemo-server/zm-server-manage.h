// zm-server-manage.h: the daemon's management interface for the client
// on the same computer, and the about values of a user.
//
// Every request of the file server with a "manage-method" header reaches
// `ZmProcessManageRequest` (installed as the router's management hook).
// Only a connection from 127.0.0.1 by an authenticated administrator of
// the server gets an answer other than a refusal: another address gets 400
// "Only Localhost can use Manage API" before any authentication, an
// unauthenticated client a Digest challenge of the realm "Zemo Server", a
// user who is not an administrator 400 "Only Admin user can use Manage
// API". The methods (names without case): "GetStatus" (ports in reply
// headers), "Restart"/"RestartServer" (reply, then stop the tree with its
// restart flag set), "GetServerSettingsUsers" (the settings and users
// without passwords, for the client's options), "ChangeServerSettings"
// (body: a "ServerSettings" Tix object; the daemon keeps its own paths
// and secrets), "ChangeProxySettings" (body: a "ProxyServer" Tix
// object), "StartService" ("qz-name": a systemd unit, started through
// systemctl with an argument vector after the name was checked),
// "TriggerFDA" ("path": a folder that is opened and listed), "StartDriver"
// (checks the FUSE device), "SignOut" ("userid", "profile-path":
// `QzAccountSignOut`; a failure is logged and the router answers it).
//
// Thread-safety: runs on the calling connection's thread.
#pragma once

#include "fileserver/qz-serv-account.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-socket.h"

bool ZmProcessManageRequest(TavHttpServerTxn& txn, vSocket& sock, QzServAuthSession& auth,
                            TavTermErr& err, TAV::CStringT<char>& sErr);

// True for a name that may be given to systemctl: 1 to 255 characters of
// letters, digits and "@._-", not beginning with "-" or ".".
bool ZmIsValidServiceName(const TAV::CStringT<char>& sName);

// The management site's page `sPage` for the user, signed in
// (`QztpGetManageUrl`); the site's login page "<manage URL>/user-login"
// when that fails or for a user that has no account there.
TAV::CStringT<char> ZmManageUrlOfUser(const QzServAccount& acct, const TAV::CStringT<char>& sPage);

// Fills "accountuserid", "accountemail", "computername", "manageurl",
// "productversion" for the user (an unknown user counts as an empty
// account).
void ZmServerAboutInfo(const TAV::CStringT<char>& sUserId,
                       TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>& values);
