// qz-webui-html.h: the page templates of the web interface and the small
// HTML builders the pages share.
//
// Every page is a file of the template folder (resources/html-templates)
// filled at request time: a variable N is written in a ".html" or ".css"
// file as "<!-- N -->" (one blank on each side) and replaced by its value.
// Values go in unchanged, so a handler escapes every value that comes from
// stored data or from the request (`MakeHtmlTextA`, `QzWebUrlQueryValue`)
// before it puts it into the map; the few raw inserts are markup the code
// builds itself (menu bar, inputs, notification bar).
//
//   QzWebVars vars;
//   vars.SetAt("userlist", MakeHtmlTextA(sUsers));
//   return ServeTemplate(txn, sFolder, "/access.html", "", true, vars, sock, err, sErr);
//
// `ServeTemplate` always sets "product", "logosvgdata", "loginstripcolor",
// "hide4zemo", "serverversion", "menubar", and the form-token variables
// "csrf_token" and "csrf_field" from the request's session
// (`QzWebRequestScope`); every form of the templates carries "csrf_field".
// It sets the session cookie named by "http-cookie" (with
// "http-cookie-path", "http-cookie-remove") HttpOnly, SameSite=Strict and,
// on a TLS connection, Secure. Pages carry a Content-Security-Policy that
// allows only the interface's own scripts, styles and images.
//
// Thread-safety: the builders are pure; `ServeTemplate` reads only the
// calling thread's request scope and the hook pointers, set before the
// servers start.
#pragma once

#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-server-txn.h"
#include "portable/net/tav-socket.h"

class QzServerSettingsAndUsers;
class QzServAccount;
class TavHttpConnection;

using QzWebVars = TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>>;

// The job server's pre-authentication hook; no program of this system
// installs it (null), which hides the job server's menu entry and makes
// "/qzweb" answer that it is not supported.
using QzJobServerPreauthFn = bool (*)(const QzServAccount& acct,
                                      const TAV::CStringT<char>& sPassword, TavHttpConnection& conn,
                                      TAV::CStringT<char>& sToken, TavTermErr& err,
                                      TAV::CStringT<char>& sErr);
extern QzJobServerPreauthFn g_JobServerPreauthFunc;

// The request being served on this thread: its form token (empty when the
// browser is not signed in). Set by the request frame for one request.
class QzWebRequestScope {
 public:
  explicit QzWebRequestScope(const TAV::CStringT<char>& sFormToken);
  ~QzWebRequestScope();
  QzWebRequestScope(const QzWebRequestScope&) = delete;
  QzWebRequestScope& operator=(const QzWebRequestScope&) = delete;
  // The token of the request on this thread, empty outside a scope.
  static TAV::CStringT<char> FormToken();
};

// The name of the form field that carries the form token.
inline constexpr const char* kQzWebFormTokenField = "csrf_token";

// Sends the template `sName` (its leading "/" included) of `sFolder` filled
// with `vars` (to which the standard variables are added) with status 200;
// a non-empty `sDownloadName` makes it an attachment of that name. A name
// holding ".." gives 404; a missing file the "templates are missing" page
// when `bMissingPage`, else 404 with the error. Returns the send result.
bool ServeTemplate(TavHttpServerTxn& txn, const TAV::CStringT<char>& sFolder,
                   const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sDownloadName,
                   bool bMissingPage, QzWebVars& vars, vSocket& sock, TavTermErr& err,
                   TAV::CStringT<char>& sErr);
// The same with another status (error pages: 403).
bool ServeTemplateStatus(int nStatus, TavHttpServerTxn& txn, const TAV::CStringT<char>& sFolder,
                         const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sDownloadName,
                         bool bMissingPage, QzWebVars& vars, vSocket& sock, TavTermErr& err,
                         TAV::CStringT<char>& sErr);

// The text with "&", "'", '"', "<" and ">" replaced by their entities (the
// ampersand first); nothing else changes.
TAV::CStringT<char> MakeHtmlTextA(const TAV::CStringT<char>& sText);
TAV::CStringT<char> MakeHtmlText(const TAV::CStringT<char16_t>& sText);
// A value for an HTML attribute inside a URL query: percent-encoded, then
// escaped for HTML.
TAV::CStringT<char> QzWebUrlQueryValue(const TAV::CStringT<char>& sText);
// "<input type=... name=... value=... [size] [maxlength] [readonly] [extra]>"
// with the four optional slots separated by one blank each, also when empty.
// The value goes in unchanged: callers escape it.
TAV::CStringT<char> MakeInput(const TAV::CStringT<char>& sType, const TAV::CStringT<char>& sName,
                              const TAV::CStringT<char>& sValue, const TAV::CStringT<char>& sExtra,
                              int nSize, int nMaxLength, bool bReadOnly);
TAV::CStringT<char> MakeInput(const TAV::CStringT<char>& sType, const TAV::CStringT<char>& sName,
                              const TAV::CStringT<char>& sValue);
// The menu bar with the entry whose path begins `sActiveTab` (any case)
// marked active.
TAV::CStringT<char> MakeMenuBar(const TAV::CStringT<char>& sActiveTab);
// Sets "notificationbar": users waiting for a one-time password, a newer
// version (its address linked only when it is http or https, every value
// escaped).
void AddWebUINotifications(QzServerSettingsAndUsers& server, QzWebVars& vars);
// The operating system text, "Linux device", and true.
void GetServerSystemInfo(TAV::CStringT<char>& sOsVersion, TAV::CStringT<char>& sDevice,
                         bool& bFlag);
// The full e-mail address test with its second argument true.
bool TavIsGoodEmailAddr(const TAV::CStringT<char>& sAddr);
// The built-in logo (SVG).
TAV::CStringT<char> QzWebLogoSvg();
// The version text pages show as "serverversion"; the server program sets
// it at start.
extern TAV::CStringT<char> g_sWebUIServerVersion;
