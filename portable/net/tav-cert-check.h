// tav-cert-check.h: whether a TLS client accepts the server it reached,
// and the small certificate utilities the TLS layer shares: loading
// certificates and private keys from PEM or DER files, fingerprints, the
// names of a certificate, a one-line description of a peer, the protocol
// name and the text of an ASN.1 time.
//
// The check after a client handshake (`OpenSSL_CheckCert`) passes only when
// the chain verified, the certificate is valid now and one of its names
// matches the host. Its two halves are separate so that a mode with its own
// trust rules applies the same name and expiry rules:
//   OpenSSL_CheckCertHost(pCert, sHost, sMsg) && OpenSSL_CheckCertTimes(pCert, now, sMsg)
//
// Name rules (`TavCertNameMatchesHost`): labels compared ignoring case; a
// certificate name may start with the label "*", which stands for exactly
// one non-empty host label and only with at least two labels after it
// ("*.example.com" matches "a.example.com", not "example.com" nor
// "a.b.example.com"; "*.com" matches nothing); no other use of "*" matches.
// A host that is an IP address matches only an IP address entry of the
// subject alternative names, byte for byte, never a DNS name.
//
// PEM reading never prompts on the terminal: a pass phrase, when one is
// needed, comes from the caller or the read fails.
//
// Thread-safety: no state of its own beyond `g_ssl_custom_subject_template`,
// which a program sets before its first TLS connection; every function runs
// on its caller's thread.
#pragma once

#include <openssl/ssl.h>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/crypto/tav-crypto-objects.h"
#include "portable/sys/tav-time.h"

using TavAutoSsl = AutoFreeCryptoObject<SSL, &SSL_free>;

// File types of the loaders.
enum : int { TavCertFile_PEM = 1, TavCertFile_DER = 2 };

// When not empty, replaces the host-name check: a certificate passes when
// its common name or a DNS alternative name begins, ignoring case, with the
// text before the first "*" of this pattern. Empty by default.
extern TAV::CStringT<char> g_ssl_custom_subject_template;

// The check after a client handshake with host `sHost`. False with `sMsg`:
// "No Certificate or it does not verify (error %d): %s", "Cannot get
// server certificate", the texts of `OpenSSL_CheckCertHost` and
// `OpenSSL_CheckCertTimes`; each but the second followed by the peer
// description.
bool OpenSSL_CheckCert(SSL* pSsl, const TAV::CStringT<char>& sHost, TAV::CStringT<char>& sMsg);
// The names half: false with "Name(s) in certificate '%s' didn't match
// server name '%s'" (the common name and every DNS alternative name joined
// by ",", and the host; or "... didn't match custom pattern '%s'"),
// followed by the certificate's description.
bool OpenSSL_CheckCertHost(X509* pCert, const TAV::CStringT<char>& sHost,
                           TAV::CStringT<char>& sMsg);
// The validity half: false with "certificate is not yet active" or
// "certificate has expired" (or the date reader's text) when `tNow` lies
// outside the certificate's validity.
bool OpenSSL_CheckCertTimes(X509* pCert, const CTime& tNow, TAV::CStringT<char>& sMsg);
// One certificate name (common name or DNS alternative name) against a
// host, by the rules above.
bool TavCertNameMatchesHost(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sHost);

// " [SUBJECT] '%s' [ISSUER] '%s' [THUMBPRINT] SHA-1=%s" (uppercase hex) of
// the peer; "[NO PEER CERTIFICATE]" without one; "NULL SSL !!!" for null.
TAV::CStringT<char> OpenSSL_GetPeerCertDescription(SSL* pSsl);
// The same for one certificate.
TAV::CStringT<char> OpenSSL_GetCertDescription(X509* pCert);
// Every DNS name of the subject alternative names, in order, as UTF-8;
// other kinds are skipped. REQUIRES: pCert not null (assertion "peer").
void OpenSSL_ExtractAsnList(X509* pCert, TAV::CTavArray<TAV::CStringT<char>>& arrNames);
// The SHA-256 (or SHA-1) digest of the DER form in lowercase hex; empty
// for a null certificate.
void ComputeCertFingerprint(X509* pCert, bool bSha256, TAV::CStringT<char>& sOut);
// "SSL3", "TLS1.0" ... "TLS1.3", "DTLS1.0", "unknown"; "null-session".
void OpenSSL_GetProtocolName(const SSL* pSsl, TAV::CStringT<char>& sOut);
// OpenSSL's printed form of the time. Texts: "BIO_new() failed",
// "ASN1_TIME_print() failed", "BIO_read() failed".
bool TavASN1TimeToString(const ASN1_TIME* pTime, TAV::CStringT<char>& sOut,
                         TAV::CStringT<char>& sMsg);

// Reads the whole file into a new buffer of its size and wraps the bytes
// in a read-only memory BIO whose end reads as end of file. The caller
// frees the BIO, then the buffer (`delete[]`). On failure both are null
// and the file layer's error is returned ("memory allocation failed" when
// the buffer cannot be had).
bool MakeBioFromFile(const TAV::CStringT<char>& sPath, BIO*& pBio, unsigned char*& pBuf,
                     TavTermErr& err, TAV::CStringT<char>& sMsg);
// The first certificate of a PEM or DER file; the caller owns it. Texts
// (kind 6): "Failed to parse PEM certificate", "Failed to parse ASN1
// certificate", "Bad certificate file type".
bool OpenSSL_Load_Certificate(const TAV::CStringT<char>& sFile, int nType, X509*& pCert,
                              TavTermErr& err, TAV::CStringT<char>& sMsg);
// Loads the certificate and gives it to the session. Texts: "NULL loaded
// certificate", "SSL_use_certificate() failed".
bool OpenSSL_Use_Certificate(SSL* pSsl, const TAV::CStringT<char>& sFile, int nType,
                             TavTermErr& err, TAV::CStringT<char>& sMsg);
// The private key of a PEM or DER file, of any type OpenSSL reads (RSA,
// P-256 ...); the caller owns it. An encrypted PEM key needs
// `pszPassphrase`; without one, or with a wrong one, it fails. Texts (kind
// 6): "Failed to parse RSA PEM key", "Failed to parse RSA ASN1 key", "Bad
// private key file type".
bool OpenSSL_Load_RSAPrivateKey(const TAV::CStringT<char>& sFile, int nType, EVP_PKEY*& pKey,
                                TavTermErr& err, TAV::CStringT<char>& sMsg,
                                const char* pszPassphrase = nullptr);
// Loads the key and gives it to the session. Texts: "NULL loaded private
// key", "SSL_use_RSAPrivateKey() failed".
bool OpenSSL_Use_RSAPrivateKey(SSL* pSsl, const TAV::CStringT<char>& sFile, int nType,
                               TavTermErr& err, TAV::CStringT<char>& sMsg);
