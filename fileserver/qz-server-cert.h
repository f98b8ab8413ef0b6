// qz-server-cert.h: the certificate the file server presents over TLS.
//
// Until a mediator issues certificates for this server (below), its
// certificate is its own: when the settings name no certificate, the server makes its own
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

// The three file paths in `sFolder` for the creation time `t` (local time),
// named `pszPrefix` + the time + ".crt", ".key" and ".chain".
void QzGetServerCertFileNames(const TAV::CStringT<char>& sFolder, const CTime& t,
                              TAV::CStringT<char>& sCert, TAV::CStringT<char>& sKey,
                              TAV::CStringT<char>& sChain, const char* pszPrefix = "qz-server-");

// Writes the key first, then the certificate and the chain, each whole
// with mode 0600; a failure names the file that was being written.
bool QzWriteServerCertFiles(const QzServerCertFiles& files, const TAV::CStringT<char>& sKeyPem,
                            const TAV::CStringT<char>& sCertPem, const TAV::CStringT<char>& sChainPem,
                            TavTermErr& err, TAV::CStringT<char>& sErr);

// --- The certificate from the mediator (qz-server-cert-mediator.cpp) ------
//
// A server reached from anywhere (`GlobalDiscovery`, serving QZTP beyond
// this host) whose one non-local user registers with the mediator serves
// a certificate the mediator issues for "<ComputerId>.<UserID>" +
// `QzGetServerNameSuffix()`. Every certificate the mediator sends is
// checked before it is stored (`QzCheckIssuedServerCert`): a bad answer
// writes nothing, so the working certificate and its settings stay.

// The suffix the mediator's certificates end with (a dot and the product's
// word); a process-wide setting, ".zemo" by default. Any thread.
void QzSetServerNameSuffix(const TAV::CStringT<char>& sSuffix);
TAV::CStringT<char> QzGetServerNameSuffix();

// Whether a new certificate should be obtained for the files `sCert` and
// `sKey`; never fails: `sReason` says why either way. `sMainUser` gets the
// main user's id, `sChain` the verified chain of a certificate that still
// serves, `nWait` the seconds to wait when the last attempt (the marker
// "cert-upgrade-attempt" in the profile folder) was too recent. Writes
// "test-write" into the certificate's folder to see that it is writable.
bool QzServerNeedsNewCertificate(const TAV::CStringT<char>& sCert, const TAV::CStringT<char>& sKey,
                                 QzServerSettingsAndUsers& store, TAV::CStringT<char>& sMainUser,
                                 TAV::CStringT<char>& sReason, TAV::CStringT<char>& sChain,
                                 int& nWait);

// Obtains a certificate for the user `sUser` (id or e-mail address) and
// saves settings and users with its paths (`SaveSettingsAndUsers` with a
// new certificate). Writes the marker first. On failure the settings keep
// their previous paths. Failures (kind 6): "empty User ID", "certificate
// generation not permitted for official servers", "bad certificate folder
// '%s'" (empty or "/"), `FindUser`'s text, "failed to write certificate
// upgrade marker: ", and those of the save.
bool QzGenerateNewServerCert(const TAV::CStringT<char>& sUser,
                             const TAV::CStringT<char>& sCertFolder,
                             QzServerSettingsAndUsers& store, TavTermErr& err,
                             TAV::CStringT<char>& sErr);

// The certificate step of `SaveSettingsAndUsers`: a certificate for `acct`
// into the profile folder (created when missing, "failed to create
// certificate base path: "), then the settings' three paths point to it
// (not saved here). Failures as `QzObtainServerCertificate`.
bool QzServerCertificateStep(QzServerSettingsAndUsers& store, const QzAccountInfo& acct,
                             TavTermErr& err, TAV::CStringT<char>& sErr);

// Asks the mediator for a certificate for the account's computer with a
// new key pair, checks the answer (`QzCheckIssuedServerCert`) and writes
// the key, the certificate and the chain (owner-only, each replaced
// whole) into `sFolder`, named `pszNamePrefix` + the local time. Failures:
// the mediator's, the check's, "Writing new certificate key: ", "Writing
// new certificate: ", "Writing new certificate chain: " before the cause.
bool QzObtainServerCertificate(const QzAccountInfo& acct, const TAV::CStringT<char>& sFolder,
                               const char* pszNamePrefix, QzServerCertFiles& files, TavTermErr& err,
                               TAV::CStringT<char>& sErr);

// The check of a certificate the mediator sent for the private key
// `sKeyPem`: present, readable, for this key (usable for TLS with it) and
// valid at `tNow`. Failures (kind 6): "the mediator's answer holds no
// certificate", "bad certificate from the mediator: " before the cause
// ("private key does not match", "certificate has expired", ...).
bool QzCheckIssuedServerCert(const TAV::CStringT<char>& sKeyPem,
                             const TAV::CStringT<char>& sCertPem, const CTime& tNow,
                             TavTermErr& err, TAV::CStringT<char>& sErr);

// Loads the certificate and the private key, checks that they can serve
// TLS together and gives the certificate's SHA-256 fingerprint. Texts as
// `QzPrepareServerCertificate`.
bool QzCheckServerCertFiles(const TAV::CStringT<char>& sCert, const TAV::CStringT<char>& sKey,
                            TAV::CStringT<char>& sFingerprint, TavTermErr& err,
                            TAV::CStringT<char>& sErr);
