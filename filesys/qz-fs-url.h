// qz-fs-url.h: the URL helpers of the file-system layer: display form and
// official form of folder URLs, and the join and split of account URLs and
// bookmark keys.
//
// Every folder the system reaches is named by a URL whose scheme selects
// the file system. People type and see a friendlier display form (plain
// POSIX paths, Windows drive paths and UNC paths that name SMB shares); the
// file systems work with the official form ("file://", "smb://" and the
// other schemes). Accounts and their folders are stored apart, as an
// account URL and a bookmark key (the folder inside the account), which
// these helpers join and split. The product's own schemes ("qztps://",
// "qztp://", "qzstore://") carry the computer in the host name:
//   folder   qztps://comp.acct.zemo/path
//   account  qztps://acct.zemo            bookmark key  comp/path
// (".quorvane" is the older host suffix and is handled alike).
//
// Terms: the scheme prefix is the text up to and including the first
// "://"; the server is the text after it up to the next "/"; the
// scheme-and-server is the text before that "/"; the folder part is the
// text from that "/" on (see the text functions of tav-url.h). Prefix and
// suffix tests ignore ASCII case; "contains" and "find" tests respect it.
//
// All texts are UTF-8. The helpers are pure text functions: they do not
// percent-decode and keep escapes as they are. One safety rule applies
// where a helper hands out a folder path taken from a URL (the folder part
// and the bookmark key): a segment that would climb above the start of
// the path (".." at the top, also when written with escapes such as
// "%2e%2e" or backed by an escaped separator) is dropped, so that URL text
// from outside cannot name a path outside the root it is resolved under.
//
// No function fails or reports an error. Thread-safety: no state; any
// number of calls may run at once.
#pragma once

#include "filesys/qz-connect-info.h"
#include "portable/core/tav-string.h"

// --- Display form and official form ------------------------------------

// The official URL of a display URL or path, by the first rule that holds:
//   second character ":" (a drive path "C:\x"), or begins with "=" or "~"
//   and has two characters or more              "file:///" + text
//   two backslashes and "="                     "file:" + text
//   two backslashes (a UNC path "\\srv\share")  "smb://" + "srv\share"
//   begins with "/"                             "file://" + text
//   begins with "%"                             "file:///" + text
//   otherwise (any URL, "", one character)      the text unchanged
// Backslashes inside the text stay backslashes.
TAV::CStringT<char> QzConvertDisplayUrlToOfficalA(const TAV::CStringT<char>& sDisplay);
// The same on UTF-16 text.
TAV::CStringT<char16_t> QzConvertDisplayUrlToOfficalW(const TAV::CStringT<char16_t>& sDisplay);
// The display form of an official URL: "file:///=" + rest gives "=" +
// rest, "file://=" + rest gives "//=" + rest, "file://" + rest gives rest
// ("file:///home/a" gives "/home/a"), anything else is unchanged.
TAV::CStringT<char> QzConvertOfficalUrlToDisplayA(const TAV::CStringT<char>& sUrl);
// The same, the result as UTF-16 text.
TAV::CStringT<char16_t> QzConvertOfficalUrlToDisplayW(const TAV::CStringT<char>& sUrl);

// A copy of `sUrl` with the variables of a configured path replaced
// (`QzExpandPath`: computer and user name, date parts, environment
// variables; backslashes become "/"); with `bToOfficial` the result then
// goes through `QzConvertDisplayUrlToOfficalA`. "%HOME%/x" gives
// "/home/a/x", and with `bToOfficial` "file:///home/a/x".
TAV::CStringT<char> QzExpandUrl(const TAV::CStringT<char>& sUrl, bool bToOfficial);

// --- Tests -------------------------------------------------------------

// True for an empty text and for a scheme alone ("sftp://"); false when
// there is a server or a folder part ("sftp://h", "sftp://h/").
bool QzIsUrlPrefixOnly(const TAV::CStringT<char>& sUrl);
// True when the URL names the list of servers of a scheme ("smb://") or of
// a product account ("qztp://acct.zemo/") rather than a folder: an empty
// text; no folder part beyond a trailing "/", and then, for a product
// scheme with a ".zemo" server, no "." before the suffix, else an empty
// server.
bool QzIsUrlForListServers(const TAV::CStringT<char>& sUrl);

// --- Accounts and bookmark keys ------------------------------------------

// Joins account URL `sAcctUrl` and bookmark key `sBmkKey` into `sUrl`. For
// a product account URL whose text after the scheme ends with ".quorvane"
// or ".zemo", the key "comp/path" goes into the host: "qztps://acct.zemo" +
// "comp/d" gives "qztps://comp.acct.zemo/d" (a key without "/" gives a
// trailing "/"). Every other URL is followed by the key as it is
// ("smb://" + "srv/share").
void QzComposeUrlOfServerAcctPlusBmkKey(const TAV::CStringT<char>& sAcctUrl,
                                        const TAV::CStringT<char>& sBmkKey,
                                        TAV::CStringT<char>& sUrl);
// Splits `sUrl`, the inverse of the join, into `sAcctUrl` and `sBmkKey`:
//   product URL, host comp.acct.zemo   qztps://acct.zemo    comp + folder
//   product URL, host acct.zemo        qztps://acct.zemo    "" (folder dropped)
//   other product URL                  scheme-and-server     folder part
//   smb, smbd, afp, afpd, wd with a user id (one account per server and
//   user)                              scheme-and-server     folder part
//   the same without a user id (one account per scheme)
//                                      scheme prefix         server + folder
//   mtp                                "mtp://"              server + folder
//   any other                          scheme-and-server     folder part
// The folder part is made safe as the file's opening paragraph says.
void QzDeComposeUrlIntoServerAcctPlusBmkKey(const TAV::CStringT<char>& sUrl,
                                            const TAV::CStringT<char>& sUserId,
                                            TAV::CStringT<char>& sAcctUrl,
                                            TAV::CStringT<char>& sBmkKey);
// The scheme-and-server and the (safe) folder part of `sUrl`.
void QzSplitUrlIntoServerAndDir(const TAV::CStringT<char>& sUrl, TAV::CStringT<char>& sServer,
                                TAV::CStringT<char>& sDir);

// --- Connection descriptions ---------------------------------------------

// A copy of `conn` whose URL is reduced to its scheme-and-server; every
// other field is copied unchanged.
QzConnectInfo QzAccountServerOfConn(const QzConnectInfo& conn);
// When the connection's user id is not empty and its URL holds user id +
// "@" right after the scheme prefix (at 0 when there is no "://"), that
// text is deleted from the URL. Nothing else changes.
void QzRemoveUserIdFromURL(QzConnectInfo& conn);
