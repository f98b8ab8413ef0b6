// zm-server-certs.h: where the daemon's TLS certificate, private key and
// chain lie, the resources folder they default to, and the one-shot
// command that obtains a new certificate for a server user.
//
// The configured paths of the settings ("SSLCertificatePath",
// "SSLPrivateKeyPath", "SSLCertChainPath") win; an empty one becomes the
// resources folder + "/zemo-server.crt", "/zemo-server.key" or
// "/zemo-server-chain.crt" when a resources folder is set.
//
// Thread-safety: the resources folder is set at start-up, before any
// server thread runs; the path lookup reads the settings under the
// store's lock and may run on any thread.
#pragma once

#include "fileserver/qz-server-settings-and-users.h"
#include "portable/core/tav-string.h"

void ZmSetResourcesFolder(const TAV::CStringT<char>& sFolder);
TAV::CStringT<char> ZmGetResourcesFolder();

// The three paths (see the file comment). An official storage server's
// certificate download is not part of this server: its configured paths
// are used as they are.
void ZmGetServerCertPaths(QzServerSettingsAndUsers& server, TAV::CStringT<char>& sCert,
                          TAV::CStringT<char>& sKey, TAV::CStringT<char>& sChain);

// "/new-certificate=<user id or e-mail>": prints "FAILED: ..." and gives
// 1 on failure, 0 on success.
int ZmNewCertificateCommand(const TAV::CStringT<char>& sUser);
