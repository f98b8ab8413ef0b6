// tav-cert-download.h: keeping a server's certificate files up to date
// from copies published on a web server.
//
// One PEM file (a certificate, a chain or an unencrypted PKCS #8 private
// key) is fetched over HTTP or HTTPS, checked to be PEM, compared with the
// local copy and written only when it differs. The write is atomic (a new
// file beside the old one, synced, renamed over it), so a server that
// starts meanwhile reads the old or the new file, never a part; a private
// key is written owner-only (0600). The log names files, never their
// content.
//
// Blocks on the network (30-second time-out, one attempt). Thread-safety:
// no shared state; two calls for one local file race.
#pragma once

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"

// Fetches `sBaseUrl` "/" `sFileName` into `sLocalFolder` "/" `sFileName`
// (the path given back in `sLocalPath`, also on failure). An empty base URL
// does nothing and succeeds. True when the local file now holds the
// downloaded text. Failures: "Download: " and the transaction's error;
// "Bad Cert File: " and the first 128 characters of the body (kind 9, the
// local file untouched); "WriteLocal: " and the write error.
bool TavDownloadCertFileAndCheckDiff(const TAV::CStringT<char>& sBaseUrl,
                                     const TAV::CStringT<char>& sLocalFolder,
                                     const TAV::CStringT<char>& sFileName,
                                     TAV::CStringT<char>& sLocalPath, ICopyCallbacks* pCallbacks,
                                     TavTermErr& err, TAV::CStringT<char>& sErr);
// The same with a full URL and a full local path (no empty-URL shortcut).
bool TavDownloadCertFileAndCheckDiff2(const TAV::CStringT<char>& sUrl,
                                      const TAV::CStringT<char>& sLocalPath,
                                      ICopyCallbacks* pCallbacks, TavTermErr& err,
                                      TAV::CStringT<char>& sErr);
