// tav-tls-debug.h: diagnostic callbacks that trace the TLS traffic of a
// connection, one line per event, into the trace file (tav-trace.h) while
// tracing is on. No connection installs them; a developer does, on one
// session or BIO:
//   SSL_set_info_callback(pSsl, &Tav_SSL_info_callback);
//   BIO_set_callback(SSL_get_rbio(pSsl), &QZ_BIO_debug_callback);
//
// Thread-safety: they run on the connection's thread and keep no state.
#pragma once

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include "portable/core/tav-string.h"

// A BIO callback that does nothing: returns `nRet` unchanged.
long QzSSLcallback(BIO* pBio, int nEvent, const char* pszArg, int nArg, long nArgL, long nRet);

// A BIO callback that traces each I/O event ("read(%ld,%d) - %s\n", "write
// return %ld\n" ...). Returns `nRet` after an operation, 1 before one.
long QZ_BIO_debug_callback(BIO* pBio, int nEvent, const char* pszArg, int nArg, long nArgL,
                           long nRet);
// The line QZ_BIO_debug_callback traces (at most 241 characters).
TAV::CStringT<char> TavBioDebugLine(BIO* pBio, int nEvent, int nArg, long nRet);

// A TLS info callback that traces each handshake event ("SSL_connect: recv
// HANDSHAKE_START" ...).
void Tav_SSL_info_callback(const SSL* pSsl, int nWhere, int nValue);
// The line Tav_SSL_info_callback traces.
TAV::CStringT<char> TavSslInfoLine(const SSL* pSsl, int nWhere, int nValue);
