// zm-server-certs.h: where the daemon's TLS certificate, private key and
// chain lie, the resources folder they default to, the mediator the
// daemon obtains its certificates from, the renewal at start and the
// one-shot command that obtains a new certificate for a server user.
//
// The mediator is a setting of the environment: `ZEMO_MEDIATOR` =
// "host[:port]" (port 443 when none). Unset, no mediator is configured:
// the daemon keeps its own self-signed certificate and asks no mediator
// at start ("/new-certificate=" then asks the product's built-in
// mediator). `ZEMO_EXTRA_ROOT_CA` names a PEM file of certification
// authorities the daemon trusts besides the system's (for the mediator's
// TLS and the chains of its certificates), e.g. a private mediator's.
// `ZEMO_SERVER_NAME_SUFFIX` (a dot and a name, ".zemo" when unset) is the
// suffix the mediator's certificates end with (`QzSetServerNameSuffix`).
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

inline constexpr char kZmMediatorVar[] = "ZEMO_MEDIATOR";  // read by QzConfigureMediatorFromEnv
inline constexpr char kZmExtraRootCaVar[] = "ZEMO_EXTRA_ROOT_CA";
inline constexpr char kZmServerNameSuffixVar[] = "ZEMO_SERVER_NAME_SUFFIX";
// The product's web site, where support tickets go ("https://host[:port]").
inline constexpr char kZmSupportServerVar[] = "ZEMO_SUPPORT_SERVER";

// Reads the two settings above; call once at start, before any TLS
// connection. Fails for a bad "ZEMO_MEDIATOR" ("ZEMO_MEDIATOR '<value>': "
// and "the mediator host must not be empty" or "bad mediator port %d") and
// for a "ZEMO_EXTRA_ROOT_CA" that names no file ("... '<path>': no such
// file") or a bad suffix ("... '<value>': not a dot and a name") or a
// "ZEMO_SUPPORT_SERVER" that is not an http(s) address ("... '<value>': not
// a web address"); the daemon then does not start (exit code 2).
bool ZmConfigureMediator(TavTermErr& err, TAV::CStringT<char>& sErr);
bool ZmIsMediatorConfigured();

void ZmSetResourcesFolder(const TAV::CStringT<char>& sFolder);
TAV::CStringT<char> ZmGetResourcesFolder();

// The three paths (see the file comment). An official storage server (a
// user "storage" exists) first fetches each of its three configured files
// by name from the web folder "SslPathRemote" into the folder
// "SslPathLocal" (portable/http/tav-cert-download.h: written only when it
// differs, the key owner-only) and answers the local paths; a file that
// cannot be fetched is logged ("TavDownloadCertFileAndCheckDiff: ERR: ")
// and its local copy stays. Blocks on the network then (30 s a file).
void ZmGetServerCertPaths(QzServerSettingsAndUsers& server, TAV::CStringT<char>& sCert,
                          TAV::CStringT<char>& sKey, TAV::CStringT<char>& sChain);

// The certificate renewal of the start (before the TLS context is made):
// with a mediator configured, `QzServerNeedsNewCertificate` on the current
// paths; a renewal (after the wait it asks for, cut short by a stop)
// obtains a certificate for the main user (`QzGenerateNewServerCert`);
// otherwise a verified chain that differs from the chain file is written
// there. Every outcome is logged and echoed ("=== SSL: ..."); none stops
// the start.
void ZmRenewServerCertificate(QzServerSettingsAndUsers& server);

// "/new-certificate=<user id or e-mail>": a certificate for the user (id
// or e-mail, letters without case) from the mediator, checked against its
// new key and the time, written as "zm-server-<time>.key", ".crt" and
// ".chain" (owner-only) into the resources folder when one is set, else
// the folder of the current certificate path, and recorded in
// "settings.tix". Prints "FAILED: ..." and gives 1 on failure (nothing is
// written when the mediator's answer is refused), 0 without a message on
// success.
int ZmNewCertificateCommand(const TAV::CStringT<char>& sUser);
