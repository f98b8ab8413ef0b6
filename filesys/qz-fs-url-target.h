// qz-fs-url-target.h: `QzParseUrlEtc`, the reading of a folder URL with a
// plain and a TLS scheme into an HTTP target with the connection's
// credentials, for the file systems that speak HTTP to their server.
//
//   TavHttpConnectoid target;
//   target.m_sUrlA = "https://dav.example.org/";
//   CStr sPath;
//   if (!QzParseUrlEtc(conn, "wd", 80, "wds", 443, false, sPath, target, err, sErr)) ...
//   // conn.m_sUrlA "wds://dav.example.org/team/" gives: TLS, port 443,
//   // host "dav.example.org", path "/team", target URL
//   // "https://dav.example.org/team/".
//
// The user information of the URL is never used: the user is always the
// connection description's `m_sUserIdA`, with its password.
//
// Thread-safety: no state; any number of calls at once.
#pragma once

#include "filesys/qz-connect-info.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-txn.h"

// Reads `conn.m_sUrlA`:
//  - `sPath` becomes its path and extra without one trailing separator
//    (`QzRemoveTailOfficalUrlSep` when `bKeepUrlSeparator`, so that a
//    separator ending "://" or ":///" stays; else `QzRemoveTailSlash`);
//  - the target's user and password become the connection's user id and
//    clear password, its TLS check flags those of a new target;
//  - a scheme equal (ignoring case) to a non-empty `sPlainScheme` gives no
//    TLS and the default port `nPlainPort`, one equal to a non-empty
//    `sTlsScheme` TLS and `nTlsPort`;
//  - the target's host is the URL's host, its port the URL's or the
//    default;
//  - when the URL has a path or extra, the target's URL as the caller set
//    it loses one trailing "/" and gets the path and extra appended.
// True on success. Failures, all with kind 6 (the target then holds what
// was set before the failure): "Cannot parse URL " + the quoted URL + ": "
// + the parser's text; a password that cannot be decrypted, with that
// error; "URL must have <plain>:// or <tls>:// prefix"; "Host Name cannot
// be empty".
bool QzParseUrlEtc(const QzConnectInfo& conn, const TAV::CStringT<char>& sPlainScheme,
                   int nPlainPort, const TAV::CStringT<char>& sTlsScheme, int nTlsPort,
                   bool bKeepUrlSeparator, TAV::CStringT<char>& sPath, TavHttpConnectoid& target,
                   TavTermErr& err, TAV::CStringT<char>& sErr);
