// qz-webui-html.cpp: `ServeTemplate` and the shared HTML builders.
#include "fileserver/webui/qz-webui-html.h"

#include "fileserver/qz-public-links.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-encode.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-helpers.h"
#include "portable/mail/tav-email-addr.h"
#include "portable/sys/tav-os-ids.h"
#include "portable/sys/tav-time-convert.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

// Turns template files into HTTP responses and builds the HTML pieces that go into them. A page
// handler fills a QzWebVars map; ServeTemplateStatus then loads the file, adds the standard
// values, replaces the placeholders, sets headers by file extension and sends the result. Values
// are inserted unchanged, so plain text has to pass through MakeHtmlTextA first. The form token is
// held per thread: a QzWebRequestScope must be alive on the thread that builds the page, or the
// token in its forms is empty.
QzJobServerPreauthFn g_JobServerPreauthFunc = nullptr;
CStr g_sWebUIServerVersion;

namespace {

// One copy per thread, so requests served at the same time on different threads do not see each
// other's token.
thread_local CStr t_sFormToken;

// The logo: a rounded square in the strip colour with a white "Z".
const char kLogoSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24mm\" height=\"24mm\" "
    "viewBox=\"0 0 24 24\"><rect x=\"1\" y=\"1\" width=\"22\" height=\"22\" rx=\"5\" "
    "fill=\"#3cb3a9\"/><path d=\"M7 7h10v2.2L10 15h7v2H7v-2.2L14 9H7z\" fill=\"#ffffff\"/>"
    "</svg>\n";

// Built into the program because it is sent when the template files cannot be found, so it cannot
// be a template itself.
const char kMissingTemplatesPage[] =
    "<html><meta charset=utf-8><head><title>Zemo file server</title></head><body><center>"
    "Web interface template files are missing, please reinstall the server"
    "</center></body></html>";

const char kHtmlType[] = "text/html; charset=utf-8";
const char kNoCache[] = "no-cache,no-store,max-age=0,must-revalidate";
// The pages load nothing from elsewhere and no inline script runs.
const char kPagePolicy[] =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// pszPath is both the link and the prefix by which MakeMenuBar recognizes the active tab.
struct CMenuEntry {
  const char* pszPath;
  const char* pszIcon;
  const char* pszLabel;
};
// The order here is the order on the page. No path may be the prefix of another, or one address
// would mark two tabs as active.
const CMenuEntry kMenu[] = {
    {"/quorvane-web", "/i_quorvane_web.png", "Job Server"},
    {"/account", "/i_account.png", "Account"},
    {"/settings", "/i_settings.png", "Settings"},
    {"/access", "/i_users.png", "Users"},
    {"/connect_status", "/i_connect_status.png", "Sessions"},
    {"/logs", "/i_logs.png", "Logs"},
    {"/help", "/i_about.png", "Help"},
};

// Line breaks in the reason would start a new line in a response head, so each becomes an
// underscore: CR LF turns into two. sReason is passed by value, so the caller's text stays as it
// was.
bool SendStatus(TavHttpServerTxn& txn, int nStatus, CStr sReason, vSocket& sock, TavTermErr& err,
                CStr& sErr) {
  sReason.Replace('\r', '_');
  sReason.Replace('\n', '_');
  txn.SetRespError(nStatus, TavTErr_Failure, sReason);
  return txn.SendStoredResponse(sock, err, sErr);
}

bool IsExt(const CStr& sExt, const char* psz) { return sExt.CompareNoCase(psz) == 0; }

// Runs after the handler has filled vars and overwrites equal keys, so names such as product or
// csrf_token are not available to a page for its own values.
void SetStandardVars(TavHttpServerTxn& txn, QzWebVars& vars) {
  vars.SetAt("product", "Zemo");
  vars.SetAt("logosvgdata", TavBase64Encode(CStr(kLogoSvg), false));
  vars.SetAt("loginstripcolor", "#3cb3a9");
  vars.SetAt("hide4zemo", "display:none");
  vars.SetAt("serverversion", MakeHtmlTextA(g_sWebUIServerVersion));
  // A page whose address matches no menu entry names its tab here, as /do_otp does with /access;
  // otherwise the request's own address decides.
  CStr sTab = vars["menubar-active-tab"];
  if (sTab.IsEmpty()) sTab = txn.m_sUriA;
  vars.SetAt("menubar", MakeMenuBar(sTab));
  // The token goes into the page unescaped, also inside an attribute, so it must not contain
  // quotes or angle brackets.
  const CStr sToken = QzWebRequestScope::FormToken();
  vars.SetAt("csrf_token", sToken);
  vars.SetAt("csrf_field", MakeInput("hidden", kQzWebFormTokenField, sToken));
}

// A placeholder is an HTML comment holding the key with exactly one space on either side. Keys
// that are not in vars stay in the text as comments, which a browser does not show. Values are
// searched as well once inserted, but escaped text cannot form a placeholder because its angle
// brackets are gone.
void FillPlaceholders(CStr& sText, const QzWebVars& vars) {
  for (__POSITION* pos = vars.GetStartPosition(); pos != nullptr;) {
    const QzWebVars::CPair* p = vars.GetNext(pos);
    sText.Replace(CStr("<!-- ") + p->m_key + " -->", p->m_value);
  }
}

// Pages carry a form token and account data, so they must not be cached, and logs must be current;
// style sheets and other files may be kept for an hour. An unknown extension is sent as plain
// text, and nosniff makes the browser keep to that type.
void SetTypeHeaders(const CStr& sName, const CStr& sExt, CTavHttpHeaders& h) {
  CStr sType, sWhy;
  if (IsExt(sExt, ".html")) {
    h.SetOutHeader("Content-Type", kHtmlType);
    h.SetOutHeader("Cache-Control", kNoCache);
    h.SetOutHeader("Content-Security-Policy", kPagePolicy);
    h.SetOutHeader("X-Frame-Options", "DENY");
  } else if (IsExt(sExt, ".css")) {
    h.SetOutHeader("Content-Type", "text/css");
    h.SetOutHeader("Cache-Control", "max-age=3600");
  } else if (IsExt(sExt, ".log")) {
    h.SetOutHeader("Content-Type", "text/plain");
    h.SetOutHeader("Cache-Control", kNoCache);
  } else {
    if (!TavConvertExtensionToMimeType(sName, sType, sWhy)) sType = "text/plain";
    h.SetOutHeader("Content-Type", sType);
    h.SetOutHeader("Cache-Control", "max-age=3600");
  }
  h.SetOutHeader("X-Content-Type-Options", "nosniff");
}

// "Set-Cookie" from the cookie variables; false when the expiry cannot be
// written.
bool SetCookieHeader(const TavHttpServerTxn& txn, QzWebVars& vars, CTavHttpHeaders& h) {
  const CStr sCookie = vars["http-cookie"];
  // No cookie, or one of 4000 characters or more, means no header, and that counts as success: the
  // page is still sent.
  if (sCookie.GetLength() < 1 || sCookie.GetLength() > 3999) return true;
  const int64_t nNow = CTime::GetCurrentTime().GetTime();
  const bool bRemove = !vars["http-cookie-remove"].IsEmpty();
  CStr sExpires, sWhy;
  // A cookie is removed by an expiry in the past: with the clock at 1000000, removal writes 996400
  // and setting writes 1003600.
  if (!QzUnixTimeToInetTime(static_cast<uint32_t>(bRemove ? nNow - 3600 : nNow + 3600), sExpires,
                            sWhy))
    return false;
  CStr s;
  s.Format("%s; Path=%s; Expires=%s", sCookie.GetRawString(),
           vars["http-cookie-path"].GetRawString(), sExpires.GetRawString());
  // Browsers give Max-Age precedence over Expires, so on removal it has to be left out or the
  // cookie would live on for an hour.
  if (!bRemove) s += "; Max-Age=3600";
  s += "; HttpOnly; SameSite=Strict";
  // Added only over TLS, as browsers do not send a Secure cookie back over plain HTTP.
  if (txn.m_bSSL) s += "; Secure";
  h.SetOutHeader("Set-Cookie", s);
  return true;
}

}  // namespace

QzWebRequestScope::QzWebRequestScope(const CStr& sFormToken) { t_sFormToken = sFormToken; }
// Empties the token so that the thread's next request does not inherit it. The previous value is
// not restored, so scopes must not be nested on one thread.
QzWebRequestScope::~QzWebRequestScope() { t_sFormToken.Empty(); }
CStr QzWebRequestScope::FormToken() { return t_sFormToken; }

CStr QzWebLogoSvg() { return kLogoSvg; }

bool ServeTemplate(TavHttpServerTxn& txn, const CStr& sFolder, const CStr& sName,
                   const CStr& sDownloadName, bool bMissingPage, QzWebVars& vars, vSocket& sock,
                   TavTermErr& err, CStr& sErr) {
  return ServeTemplateStatus(200, txn, sFolder, sName, sDownloadName, bMissingPage, vars, sock, err,
                             sErr);
}

// bMissingPage decides what an absent file gives: the built-in notice with status 200, or a 404.
// nStatus applies to a template that was loaded; the earlier exits send their own status.
bool ServeTemplateStatus(int nStatus, TavHttpServerTxn& txn, const CStr& sFolder, const CStr& sName,
                         const CStr& sDownloadName, bool bMissingPage, QzWebVars& vars,
                         vSocket& sock, TavTermErr& err, CStr& sErr) {
  // sName is appended to the folder as it is, so two dots in a row are refused wherever they
  // stand, even inside a plain file name.
  if (sName.Find("..") >= 0) return SendStatus(txn, 404, "Not Found", sock, err, sErr);
  CTavHttpHeaders h;
  // Answered from memory before the disk is touched, so the logo also works when the template
  // folder is missing.
  if (sName.CompareNoCase("/logo.svg") == 0) {
    h.SetOutHeader("Content-Type", "image/svg+xml");
    h.SetOutHeader("Cache-Control", "max-age=3600");
    return txn.SendRespHeaderBody(200, "OK", h, kLogoSvg, sock, err, sErr);
  }
  // No separator is added, so sName has to begin with a slash.
  const CStr sPath = sFolder + sName;
  int64_t nSize = 0;
  TavTermErr e;
  CStr sWhy;
  if (!QzGetFileSize(sPath, nSize, e, sWhy)) {
    if (!bMissingPage) return SendStatus(txn, 404, sWhy, sock, err, sErr);
    h.SetOutHeader("Content-Type", kHtmlType);
    h.SetOutHeader("Cache-Control", "no-cache");
    return txn.SendRespHeaderBody(200, "OK", h, kMissingTemplatesPage, sock, err, sErr);
  }
  CStr sText;
  // The bound keeps the size within a signed 32-bit length and makes the cast below lossless. A
  // larger file is not read at all, so sWhy has no text and the fixed reason is used.
  if (nSize > 0x7fffffff ||
      !QzReadFileIntoString(sPath, static_cast<uint32_t>(nSize), sText, e, sWhy))
    return SendStatus(txn, 500, sWhy.IsEmpty() ? CStr("file too large") : sWhy, sock, err, sErr);
  SetStandardVars(txn, vars);
  const CStr sExt = QzGetFileExt(sName);
  // Other types are sent byte for byte; a replacement inside an image or a script could damage it.
  if (IsExt(sExt, ".css") || IsExt(sExt, ".html")) FillPlaceholders(sText, vars);
  SetTypeHeaders(sName, sExt, h);
  if (!sDownloadName.IsEmpty())
    h.SetOutHeader("Content-Disposition", QzAttachmentDisposition(sDownloadName));
  if (!SetCookieHeader(txn, vars, h)) return SendStatus(txn, 500, "bad unix time", sock, err, sErr);
  // The server is about to restart, so the connection is closed and the browser opens a new one
  // for its next request.
  if (sName == "/restart.html" || sName == "/nas_restart.html")
    h.SetOutHeader("Connection", "close");
  // The reason text knows two cases: a status other than 200 is sent as Forbidden, so callers
  // should pass 200 or 403.
  return txn.SendRespHeaderBody(nStatus, nStatus == 200 ? "OK" : "Forbidden", h, sText, sock, err,
                                sErr);
}

CStr MakeHtmlTextA(const CStr& sText) {
  CStr s = sText;
  // The ampersand must come first. Later replacements insert ampersands of their own, and escaping
  // those again would show the entity's text instead of the character.
  s.Replace("&", "&amp;");
  s.Replace("'", "&#39;");
  s.Replace("\"", "&quot;");
  s.Replace("<", "&lt;");
  s.Replace(">", "&gt;");
  return s;
}

CStr MakeHtmlText(const TAV::CStringT<char16_t>& sText) {
  return MakeHtmlTextA(GfUnicodeToUtf8(sText));
}

// Two layers, from the inside out: form encoding for the query, then HTML escaping for the
// attribute around it.
CStr QzWebUrlQueryValue(const CStr& sText) { return MakeHtmlTextA(QzEncodeFormValue(sText)); }

// The arguments are pasted in unchanged, so sValue must already be escaped, and sExtra is raw
// attribute text. A negative nSize or nMaxLength leaves its attribute out, while 0 is written.
CStr MakeInput(const CStr& sType, const CStr& sName, const CStr& sValue, const CStr& sExtra,
               int nSize, int nMaxLength, bool bReadOnly) {
  CStr sSize, sMax;
  if (nSize >= 0) sSize.Format("size=\"%d\"", nSize);
  if (nMaxLength >= 0) sMax.Format("maxlength=\"%d\"", nMaxLength);
  CStr s;
  s.Format("<input type=\"%s\" name=\"%s\" value=\"%s\" %s %s %s %s>", sType.GetRawString(),
           sName.GetRawString(), sValue.GetRawString(), sSize.GetRawString(), sMax.GetRawString(),
           bReadOnly ? "readonly=\"readonly\"" : "", sExtra.GetRawString());
  return s;
}

CStr MakeInput(const CStr& sType, const CStr& sName, const CStr& sValue) {
  return MakeInput(sType, sName, sValue, CStr(), -1, -1, false);
}

CStr MakeMenuBar(const CStr& sActiveTab) {
  CStr s = "<div id=\"menubar\"><ul>";
  for (const CMenuEntry& e : kMenu) {
    // The letter after the slash singles out the job server entry, which is hidden while no
    // preauth function is set. Another path beginning with q would be hidden with it.
    if (e.pszPath[1] == 'q' && g_JobServerPreauthFunc == nullptr) continue;
    // By prefix, so /account_success marks the Account tab, while /change_account would mark none.
    const bool bActive = StrLeftEqNoCase(sActiveTab, e.pszPath);
    s.AppendFormat("<li%s><a href=\"%s\"><img src=\"%s\" alt=\"\"><span>%s</span></a></li>",
                   bActive ? " id=\"menu_active\" style=\"border-left: 0px\"" : "", e.pszPath,
                   e.pszIcon, e.pszLabel);
  }
  s += "</ul><div id=\"logout\"><a href=\"/logout\">Log out</a></div></div>";
  return s;
}

// Sets notificationbar even when there is nothing to tell; the empty value then removes the
// placeholder from the page.
void AddWebUINotifications(QzServerSettingsAndUsers& server, QzWebVars& vars) {
  CStr sBar;
  TAV::CTavList<CStr> ids;
  if (server.GetUsersThatNeedOTP(ids)) {
    for (__POSITION* pos = ids.GetHeadPosition(); pos != nullptr;) {
      const CStr& sId = ids.GetNext(pos);
      sBar +=
          "<div class=\"critical_notification\"><img src=\"/i_critical_notification.png\" "
          "alt=\"\">";
      // The id is escaped twice in different ways, as visible text and as a query value. The link
      // carries no prompt, which makes ServeOtpForm fetch one.
      sBar.AppendFormat(
          "<span>One-time Password required for user %s <a "
          "href=\"/do_otp?userid=%s\" target=_blank rel=\"noopener "
          "noreferrer\">Enter OTP</a></span></div>",
          MakeHtmlTextA(sId).GetRawString(), QzWebUrlQueryValue(sId).GetRawString());
    }
  }
  TavVerVector ver;
  CStr sDate, sUrl;
  if (server.GetNewVersionInfo(ver, sDate, sUrl)) {
    const CStr sVer = ver.StrA();
    // Stays empty when the address is not a web address; the notice then names the version without
    // a link.
    CStr sLink;
    // Only a web address becomes a link: the text came from outside.
    if (StrLeftEqNoCase(sUrl, "https://") || StrLeftEqNoCase(sUrl, "http://"))
      sLink.Format(
          "<a href=\"%s\" target=_blank rel=\"noopener noreferrer\">Go to download "
          "page</a>",
          MakeHtmlTextA(sUrl).GetRawString());
    sBar += "<div class=\"info_notification\"><img src=\"/i_info_notification.png\" alt=\"\">";
    sBar.AppendFormat(
        "<span>New version %s (released %s) is available for download. %s</span>"
        "</div>",
        sVer.GetRawString(), MakeHtmlTextA(sDate).GetRawString(), sLink.GetRawString());
  }
  vars.SetAt("notificationbar", sBar);
}

void GetServerSystemInfo(CStr& sOsVersion, CStr& sDevice, bool& bFlag) {
  bFlag = true;
  sOsVersion = g_sOSversionA;
  sDevice = "Linux device";
}

// For callers that want a plain yes or no: the position and the reason reported by the longer
// overload are dropped.
bool TavIsGoodEmailAddr(const CStr& sAddr) {
  int nPos = -1;
  TavTermErr err;
  CStr sErr;
  return TavIsGoodEmailAddr(sAddr, true, nPos, err, sErr);
}
