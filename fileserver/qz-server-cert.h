// qz-server-cert.h: the certificate the file server presents over TLS.
//
// Until a mediator issues certificates for this server, its certificate is
// its own: when the settings name no certificate, the server makes its own
// key pair (RSA, 2048 bits) and a self-signed certificate for this host
// ("localhost", 127.0.0.1, ::1 and the system's host name) in the profile
// folder on its first start, and stores their paths in the settings
// (`SSLCertificatePath`, `SSLPrivateKeyPath`, `SSLCertChainPath`), so that
// every later start uses the same files. Each installation thus has a key
// of its own; no key ships with the program.
//
// Files: "qz-server-%s.key", "qz-server-%s.crt" and "qz-server-%s.chain" in
// the profile folder, %s being the local time of creation formatted
// "%Y-%m%d-%H%M%S"; each is written whole and put in place with mode 0600
// (`QzWriteOwnerOnlyFileFromString`). The chain of a self-signed
// certificate is the certificate itself. The marker "cert-upgrade-attempt"
// in the profile folder spaces out attempts to obtain a certificate from
// the mediator.
//
// Start-up (the server daemon):
//   QzServerCertFiles files;
//   if (!QzPrepareServerCertificate(g_server, files, err, sErr)) ...fail;
//   OpenSSL_SecureServerInit(params, false, files.m_sCertificatePath,
//                            files.m_sPrivateKeyPath, files.m_sChainPath, ...);
// The log (`g_lf`) says where the files are and gives the certificate's
// SHA-256 fingerprint.
//
// Thread-safety: `QzPrepareServerCertificate` holds the store's lock for
// its whole run; call it once at start-up, before the servers start.
#pragma once

#include "fileserver/qz-server-settings-and-users.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

// The marker file of the last attempt to obtain a certificate.
inline constexpr const char* kQzCertUpgradeMarker = "cert-upgrade-attempt";
// Days a self-made certificate is valid.
inline constexpr long kQzSelfSignedCertDays = 3650;

// The files a TLS server presents, as handed to the TLS server params.
struct QzServerCertFiles {
  TAV::CStringT<char> m_sCertificatePath;
  TAV::CStringT<char> m_sPrivateKeyPath;
  TAV::CStringT<char> m_sChainPath;    // empty: no chain file
  TAV::CStringT<char> m_sFingerprint;  // SHA-256 of the DER, "AB:CD:..."
  bool m_bMadeNew = false;             // made by this call
};

// The server certificate to serve TLS with. When the settings name a
// certificate and a key, both must load and belong together (else "server
// certificate '%s': " or "server private key '%s': " before the cause, or
// "server certificate '%s' does not match private key '%s': ..."); a bad
// file is reported and never touched. When they name neither, a new key
// pair and self-signed certificate are made in the profile folder and
// their paths saved in "settings.tix". Only one of the two named fails
// with "incomplete server certificate settings: certificate '%s', private
// key '%s'". Other failures: "Empty Server Profile path", those of
// `QzMakeSelfSignedServerCert`, "Cannot save certificate paths: " before
// the settings save's text (the settings then keep the old paths; the new
// files stay on disk).
bool QzPrepareServerCertificate(QzServerSettingsAndUsers& store, QzServerCertFiles& files,
                                TavTermErr& err, TAV::CStringT<char>& sErr);

// Makes a key pair and a self-signed certificate for `hostNames` (the
// first is the common name) valid for `kQzSelfSignedCertDays` days, and
// writes the key, certificate and chain files into `sFolder` (which must
// exist) named for `tNow`. Failures: "Making server key: ", "Making server
// certificate: ", "Writing new certificate key: ", "Writing new
// certificate: ", "Writing new certificate chain: " before the cause.
bool QzMakeSelfSignedServerCert(const TAV::CStringT<char>& sFolder,
                                const TAV::CTavList<TAV::CStringT<char>>& hostNames,
                                const CTime& tNow, QzServerCertFiles& files, TavTermErr& err,
                                TAV::CStringT<char>& sErr);

// The names a self-made certificate is for: the system's host name (when
// it has one other than "localhost"), "localhost", "127.0.0.1", "::1".
void QzGetSelfSignedServerCertNames(TAV::CTavList<TAV::CStringT<char>>& hostNames);

// The three file paths in `sFolder` for the creation time `t` (local time).
void QzGetServerCertFileNames(const TAV::CStringT<char>& sFolder, const CTime& t,
                              TAV::CStringT<char>& sCert, TAV::CStringT<char>& sKey,
                              TAV::CStringT<char>& sChain);

// Loads the certificate and the private key, checks that they can serve
// TLS together and gives the certificate's SHA-256 fingerprint. Texts as
// `QzPrepareServerCertificate`.
bool QzCheckServerCertFiles(const TAV::CStringT<char>& sCert, const TAV::CStringT<char>& sKey,
                            TAV::CStringT<char>& sFingerprint, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
