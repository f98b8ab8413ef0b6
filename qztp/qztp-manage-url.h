// qztp-manage-url.h: the address of a page of the account's management web
// site, signed in for a server user.
//
// `QztpGetManageUrl` posts the user's credentials and this computer's
// identity to the product's manage URL + "/manage-login" and builds
//   <manage URL>/qz-login?userid=..&redirect=..&med_session_id=..&qztp_deviceid=..
// from the site's answer ("med_session_id=...&qztp_deviceid=..."). The four
// values are percent-encoded where they hold "&", "=", "#", "+", "%",
// blanks or control characters.
//
// Thread-safety: blocking, no shared state.
#pragma once

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "qztp/qztp-product.h"

// True with `sUrl` the signed-in page. False: a user without id (`sUrl` the
// manage URL, no error set); a failed transaction (`sUrl` untouched, the
// transaction's error); another answer (`sUrl` the manage URL, "Server
// Says: \n" and the body).
// The server user is given by its id, clear password and computer id (the
// record itself belongs to the file server, a layer above).
bool QztpGetManageUrl(const QztpProduct& product, const TAV::CStringT<char>& sUserId,
                      const TAV::CStringT<char>& sPassword, const TAV::CStringT<char>& sCompId,
                      const TAV::CStringT<char>& sRedirect, TAV::CStringT<char>& sUrl,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

// The signed-in address of the local web interface on `nPort` for a server
// user: its login page is asked for an issued nonce (and the login cookie
// it is bound to), the user signs in with the plain method, and the answer's one-use address ("/login_set?...")
// follows "http://localhost:<port>". Any failure (no user id, a refused
// login, no answer) gives "http://localhost:<port>/account", which asks the
// user to sign in; nothing is reported.
void QzGetServerWebUIUrl(const TAV::CStringT<char>& sUserId, const TAV::CStringT<char>& sPassword,
                         int nPort, TAV::CStringT<char>& sUrl);

// Asks the product's mediator whether a signed session id is its own
// ("verify-session-sig?s=<id>", the id sent as one query value, no user).
// On failure the reply's "reason", when there is one, is the text.
bool QzVerifySignedSessionIdRemote(const QztpProduct& product, const TAV::CStringT<char>& sSigned,
                                   TavTermErr& err, TAV::CStringT<char>& sErr);

// A remote path as the transfer protocol sends it: unchanged.
void TranslateQztpRemotePath(const TAV::CStringT<char>& sPath, const TAV::CStringT<char>& sOther,
                             TAV::CStringT<char>& sOut, ICopyCallbacks* pCallbacks);

// A query value with the characters that would end or split it encoded.
TAV::CStringT<char> QztpManageQueryValue(const TAV::CStringT<char>& sText);
