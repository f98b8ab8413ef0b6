// qz-webui-server.cpp: the request frame of the web interface: the order
// of the checks every request passes, the route tables, the error page
// and the accept server.
#include "fileserver/webui/qz-webui-server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/webui/qz-webui-sessions.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"
#include "portable/net/tav-server-tree.h"

using CStr = TAV::CStringT<char>;

// Atomic because connection objects on different threads share these globals; zero-initialised, so
// the count starts fresh with each process.
std::atomic<int32_t> g_nRestartBrowserAlive{0};
std::atomic<bool> g_bWebUIBrowserSetupDone{false};
// Both hooks start null and stay so unless the server program sets them, so a caller has to test
// the pointer before calling through it.
QzServerGetCertPathsFn g_ServerGetCertPathsFunc = nullptr;
QzServerAboutInfoFn g_ServerAboutInfoFunc = nullptr;

namespace {

// Works on the text of a peer address taken from the socket. The "::ffff:127." form is how an IPv4
// loopback peer appears on an IPv6 socket that also accepts IPv4. Not meant for "Host" values,
// where a name can begin with the same characters; IsLoopbackAddress parses those instead.
bool IsLoopback(const CStr& sAddr) {
  return StrLeftEq(sAddr, "127.") || sAddr == "::1" || StrLeftEq(sAddr, "::ffff:127.");
}

// The host of a "Host" header: without its port and the brackets of an
// IPv6 address, in lower case, without a trailing dot.
CStr HostOfHeader(CStr s) {
  // The steps depend on each other: the port has to go before the trailing dot can be seen at the
  // end. "Box.Example.org.:443" becomes "Box.Example.org.", then lower case, then
  // "box.example.org".
  s.Trim();
  if (StrLeftEq(s, "[")) {
    // For "[::1]:8443" the bracket is found at 4 and Mid(1, 3) gives "::1"; whatever follows the
    // bracket is dropped. Without a closing bracket the result is empty, which AnswersToHost
    // refuses.
    const int nEnd = s.Find(']');
    s = nEnd < 0 ? CStr() : s.Mid(1, nEnd - 1);
  } else {
    // "box:8443" has its only colon at 3 and becomes "box"; "::1" has a second colon and is kept
    // whole.
    const int nColon = s.Find(':');
    // One colon separates the port; more are an IPv6 address without brackets.
    if (nColon >= 0 && s.Find(':', nColon + 1) < 0) s = s.Left(nColon);
  }
  s.MakeLower();
  // Removes a single dot, the one that marks a fully qualified DNS name, so "box.local." and
  // "box.local" compare equal.
  if (StrRightEq(s, ".")) s = s.Left(s.GetLength() - 1);
  return s;
}

// Whether `sHost` is the text of an address of one of this computer's
// interfaces (an IPv6 address without its zone).
bool IsOwnAddress(const CStr& sHost) {
  ifaddrs* pList = nullptr;
  // A failed query counts as "not ours", so the request is refused rather than let through.
  if (getifaddrs(&pList) != 0) return false;
  bool bOwn = false;
  for (ifaddrs* p = pList; p != nullptr && !bOwn; p = p->ifa_next) {
    // getifaddrs lists interfaces without an address with a null pointer here.
    if (p->ifa_addr == nullptr) continue;
    // Stays empty for other address families, such as link-layer entries, and the IsEmpty test
    // below then keeps them from matching.
    char sz[INET6_ADDRSTRLEN] = "";
    if (p->ifa_addr->sa_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr, sz, sizeof sz);
    else if (p->ifa_addr->sa_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(p->ifa_addr)->sin6_addr, sz, sizeof sz);
    // The comparison is between texts, so an IPv6 host matches only in the shortened form
    // inet_ntop writes: "fe80::1" can match, "fe80:0::1" cannot.
    CStr sAddr(sz);
    sAddr.MakeLower();
    bOwn = !sAddr.IsEmpty() && sAddr == sHost;
  }
  // The loop ends through its condition and not by a return, so the list is released on a match
  // too.
  freeifaddrs(pList);
  return bOwn;
}

// Whether `sHost` is the text of a loopback address (a name that begins
// like one is not).
bool IsLoopbackAddress(const CStr& sHost) {
  in_addr a4;
  in6_addr a6;
  if (inet_pton(AF_INET, sHost.GetRawString(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, sHost.GetRawString(), &a6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
}

// Lowers only `sName`; `sHost` must already be in lower case, as HostOfHeader leaves it. An empty
// name never matches, so a setting left blank admits no host.
bool SameName(CStr sName, const CStr& sHost) {
  sName.Trim();
  sName.MakeLower();
  return !sName.IsEmpty() && sName == sHost;
}

// The names the interface answers to: "localhost", loopback and this
// computer's addresses, its host name (with and without the domain, and
// with ".local") and the names the settings give it. A browser sends the name it resolved;
// answering only these keeps a page of another site that makes its own
// name resolve to this computer (DNS rebinding) from reading or driving
// the interface. No "Host" header (no browser sends none) passes.
bool AnswersToHost(const CStr& sHeader) {
  // Tests the raw header. One that is present but reduces to nothing, such as ":8443", does not
  // pass here and is refused below.
  if (sHeader.IsEmpty()) return true;
  CStr sHost = HostOfHeader(sHeader);
  // Cuts an IPv6 zone, "fe80::1%eth0" to "fe80::1", because IsOwnAddress compares addresses
  // written without one.
  const int nZone = sHost.Find('%');
  if (nZone >= 0) sHost = sHost.Left(nZone);
  if (sHost.IsEmpty()) return false;
  if (sHost == "localhost" || IsLoopbackAddress(sHost)) return true;
  char szName[256] = "";
  // The buffer starts zeroed and its last byte is withheld from the call, so the name is
  // terminated even if it was cut short.
  if (gethostname(szName, sizeof szName - 1) == 0) {
    const CStr sName(szName);
    // "box.example.org" gives the short name "box", so "box.example.org", "box" and "box.local"
    // are all accepted. A name without a dot is its own short form.
    const int nDot = sName.Find('.');
    const CStr sShort = nDot > 0 ? sName.Left(nDot) : sName;
    // "<name>.local": the name the local network's multicast DNS gives it.
    if (SameName(sName, sHost) || SameName(sShort, sHost) || SameName(sShort + ".local", sHost))
      return true;
  }
  {
    // Held just for the two comparisons; the interface walk in IsOwnAddress runs after the lock is
    // released.
    QzCritSecLock hold(g_server.Lock(), "WebUI AnswersToHost");
    if (SameName(g_server.Settings.m_sReportIpNameA, sHost) ||
        SameName(g_server.Settings.m_sListenOnlyIpAddrA, sHost))
      return true;
  }
  return IsOwnAddress(sHost);
}

// Plain HTTP from another computer: the same target over TLS.
bool RedirectToTls(TavHttpServerTxn& txn, vSocket& sock, TavTermErr& err, CStr& sErr) {
  // The header's port is kept, so "box:8443" leads to https on the same port. The characters
  // tested next would end the host early, turn it into user information or break the "Location"
  // header; with one of them, or without a header, the connection's local host and port are used.
  CStr sHost = txn.GetInHeader("host");
  if (sHost.IsEmpty() || sHost.FindOneOf("/\\@ \t\r\n") >= 0) sHost = txn.m_sLocalHostPortA;
  return QzWebRedirect(txn, "https://" + sHost + txn.m_sUriA, sock, err, sErr);
}

// What a user without the administrator right may open (network-storage
// mode lets such users sign in): their account and the help pages.
bool OpenToEveryUser(const TavHttpServerTxn& txn) {
  const CStr& s = txn.m_sUriA;
  // Every POST of such a user is refused, whatever its target. The paths and their case rules
  // match those in RouteGet: "/account" is a prefix, so a query may follow, while the others must
  // be the whole target.
  if (txn.m_sMethodA != "GET") return false;
  return StrLeftEqNoCase(s, "/account") || s.CompareNoCase("/help") == 0 || s == "/help_conn" ||
         s == "/post_install";
}

// Picks the page a refused form links back to, without the leading "/", which ServeErrorPageWith
// adds. Targets not listed, among them the user forms, lead to "access".
CStr PostBackLink(const CStr& sTarget) {
  if (sTarget == "/update_settings") return "settings";
  if (sTarget == "/update_expert_settings") return "expert_settings";
  if (sTarget == "/delete_logfile") return "logs";
  if (sTarget == "/do_support_ticket" || sTarget == "/do_reset_support_ticket")
    return "support_ticket";
  return "access";
}

}  // namespace

bool QzWebRedirect(TavHttpServerTxn& txn, const CStr& sLocation, vSocket& sock, TavTermErr& err,
                   CStr& sErr) {
  // 303 makes the browser fetch the new place with GET even after a POST, so a reload does not
  // post the form again.
  CTavHttpHeaders h;
  h.SetOutHeader("Location", sLocation);
  h.SetOutHeader("Cache-Control", "no-cache");
  return txn.SendRespHeader(303, "See Other", h, sock, err, sErr);
}

QzWebIfaceHttpConnectServer::QzWebIfaceHttpConnectServer(const CStr& sName)
    : TavHttpConnectServer(sName) {}
QzWebIfaceHttpConnectServer::~QzWebIfaceHttpConnectServer() = default;

bool QzWebIfaceHttpConnectServer::ServeErrorPage(TavHttpServerTxn& txn, const CStr& sMessage,
                                                 const CStr& sBackLink, vSocket& sock,
                                                 TavTermErr& err, CStr& sErr, int nStatus) const {
  QzWebVars vars;
  return ServeErrorPageWith(vars, txn, sMessage, sBackLink, sock, err, sErr, nStatus);
}

bool QzWebIfaceHttpConnectServer::ServeErrorPageWith(QzWebVars& vars, TavHttpServerTxn& txn,
                                                     const CStr& sMessage, const CStr& sBackLink,
                                                     vSocket& sock, TavTermErr& err, CStr& sErr,
                                                     int nStatus) const {
  // The message is escaped here, so callers pass plain text; escaping it beforehand would show the
  // entities to the user. Both entries overwrite ones of the same name in the caller's `vars`.
  vars.SetAt("errormessage", MakeHtmlTextA(sMessage));
  vars.SetAt("backlink", "/" + sBackLink);
  return ServeTemplateStatus(nStatus, txn, g_server.WebResourcesFolder, "/error.html", "", true,
                             vars, sock, err, sErr);
}

// Runs the checks in order, and each step that answers returns at once with its send result.
// Moving a step changes who can reach it: those above the login check run for browsers without a
// session.
bool QzWebIfaceHttpConnectServer::ProcessRequest(TavHttpServerTxn& txn, vSocket& sock,
                                                 QzServAuthSession& session, TavTermErr& err,
                                                 CStr& sErr) {
  // The object serves a whole connection, so a token left from an earlier request must not carry
  // over to this one.
  m_sRequestFormToken.Empty();
  if (!AnswersToHost(txn.GetInHeader("host"))) {
    QzServerAppendToLogFmt(1, "Web UI: refused a request for the host \"%s\" from %s",
                           txn.GetInHeader("host").GetRawString(), txn.m_sClientIpA.GetRawString());
    return txn.SendRespErrorWithHtmlA(421, "Misdirected Request", sock, err, sErr);
  }
  if (!txn.m_bSSL && !IsLoopback(txn.m_sClientIpA)) return RedirectToTls(txn, sock, err, sErr);
  bool bSetup;
  {
    // The mode is copied under the lock and the lock released before anything is sent, so a slow
    // client cannot hold up other users of the settings.
    QzCritSecLock hold(g_server.Lock(), "WebUI ProcessRequest");
    bSetup = !g_server.Settings.m_sWebUiSetupMode.IsEmpty();
  }
  // In setup mode every request ends here, before the login check and the route tables.
  if (bSetup) return ServeBrowserSetupRequest(sock, txn, err, sErr);
  if (txn.m_sMethodA == "GET" && (txn.m_sUriA == "/" || txn.m_sUriA.IsEmpty()))
    return QzWebRedirect(txn, g_JobServerPreauthFunc ? "/quorvane-web" : "/account", sock, err,
                         sErr);
  // The probes are matched by prefix, so a query may follow. They come before the login check so
  // that a page waiting for the restart gets an answer without a session.
  if (txn.m_sMethodA.CompareNoCase("GET") == 0) {
    if (StrLeftEqNoCase(txn.m_sUriA, "/nas_restart_test"))
      return ServeRestartProbe(txn, true, sock, err, sErr);
    if (StrLeftEqNoCase(txn.m_sUriA, "/restart_test"))
      return ServeRestartProbe(txn, false, sock, err, sErr);
  }
  bool bAnswered = false;
  // False means the login check has already sent an answer; `bAnswered` is then the send result,
  // and sending again would put a second response on the connection.
  if (!CheckAndServeFormBasedAuth(sock, txn, session, bAnswered, err, sErr)) return bAnswered;
  CPageArgs a;
  a.sUserId = session.m_sUserIdA;
  // The member was emptied above, so a token found here was set by the login check for this
  // request's session.
  a.sFormToken = m_sRequestFormToken;
  // A named object, so it lives until ServeSignedIn has returned.
  QzWebRequestScope scope(a.sFormToken);
  return ServeSignedIn(txn, a, sock, err, sErr);
}

// Fills the page arguments, then applies the method, administrator and form token checks before it
// routes, so the page handlers can rely on all three.
bool QzWebIfaceHttpConnectServer::ServeSignedIn(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock,
                                                TavTermErr& err, CStr& sErr) {
  QzServAccount acct;
  CStr sWhy;
  if (!g_server.GetUser(a.sUserId, acct, sWhy))
    return txn.SendRespErrorWithHtmlA(500, sWhy, sock, err, sErr);
  // Read from the account on each request and not from the session, so the right is not remembered
  // from the login.
  a.bAdmin = acct.IsAdmin;
  a.sUserList = g_server.GetUserListStr();
  g_server_tree_root.m_progress.SetStatus(2, static_cast<QzConnectStage>(62), GetName(), a.sUserId,
                                          txn.m_sClientIpA, "", "", txn.m_sUriA, txn.m_sMethodA);
  a.sFolder = g_server.WebResourcesFolder;
  const int nQ = txn.m_sUriA.Find('?');
  // Takes the parse errors, so that a bad query or form does not set the caller's `err`, which the
  // send functions fill. The query's result is not tested; the page is served anyway.
  TavTermErr e;
  if (nQ > 0) ParseFormData(txn.m_sUriA.Mid(nQ + 1), a.query, e, sWhy);
  const bool bGet = txn.m_sMethodA == "GET", bPost = txn.m_sMethodA == "POST";
  // The comparison is exact, so HEAD or a lower-case "get" ends here with 400.
  if (!bGet && !bPost) return txn.SendRespErrorWithHtmlA(400, "Bad request", sock, err, sErr);
  // Pages that show or change the server need an administrator, also in
  // network-storage mode.
  if (!a.bAdmin && !OpenToEveryUser(txn))
    return ServeErrorPage(txn, "This page needs an administrator of the server", "account", sock,
                          err, sErr, 403);
  if (bGet) return RouteGet(txn, a, sock, err, sErr);
  // Nothing is sent when the body cannot be read; false goes back to the caller.
  if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
  if (!ParseFormData(txn.m_sRecvBodyStrA, a.form, e, sWhy))
    return ServeErrorPage(txn, "Bad POST form data", PostBackLink(txn.m_sUriA), sock, err, sErr);
  // Every form of the interface carries the session's token; a form
  // posted from another site cannot know it.
  if (!CheckFormToken(a.sFormToken, a.form[kQzWebFormTokenField])) {
    QzServerAppendToLogFmt(1, "Web UI: POST %s by %s from %s without a valid form token",
                           txn.m_sUriA.GetRawString(), a.sUserId.GetRawString(),
                           txn.m_sClientIpA.GetRawString());
    return ServeErrorPage(txn,
                          "The form has expired or did not come from this server; please "
                          "open the page again",
                          PostBackLink(txn.m_sUriA), sock, err, sErr, 403);
  }
  return RoutePost(txn, a, sock, err, sErr);
}

// The first match wins. The target still contains its query, so pages that take one are matched by
// prefix, and "/settings?x=1" does not equal "/settings" but falls to the template folder at the
// end.
bool QzWebIfaceHttpConnectServer::RouteGet(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock,
                                           TavTermErr& err, CStr& sErr) {
  const CStr& t = txn.m_sUriA;
  if (t == "/access") return ServeUsersPage(txn, a, sock, err, sErr);
  if (StrLeftEq(t, "/logfile")) return ServeLogFile(txn, a, sock, err, sErr);
  if (t == "/logs") return ServeLogsPage(txn, a, sock, err, sErr);
  if (t == "/settings") return ServeSettingsPage(txn, a, sock, err, sErr);
  if (t == "/expert_settings") return ServeExpertSettingsPage(txn, a, sock, err, sErr);
  // One handler serves both forms; the flag is true for a new user.
  if (StrLeftEq(t, "/edit_user")) return ServeUserForm(txn, a, false, sock, err, sErr);
  if (StrLeftEq(t, "/add_user")) return ServeUserForm(txn, a, true, sock, err, sErr);
  if (StrLeftEq(t, "/change_password")) return ServePasswordForm(txn, a, sock, err, sErr);
  if (StrLeftEq(t, "/delete_user")) return ServeDeleteUser(txn, a, sock, err, sErr);
  if (t == "/connect_status") return ServeConnectStatus(txn, a, sock, err, sErr);
  if (StrLeftEq(t, "/do_otp")) return ServeOtpForm(txn, a, sock, err, sErr);
  if (StrLeftEqNoCase(t, "/account")) return ServeAccountPage(txn, a, sock, err, sErr);
  if (t.CompareNoCase("/help") == 0) return ServeHelpPage(txn, "/help.html", a, sock, err, sErr);
  if (t == "/post_install") return ServeHelpPage(txn, "/post_install.html", a, sock, err, sErr);
  if (t == "/help_conn") return ServeHelpPage(txn, "/help_conn.html", a, sock, err, sErr);
  if (t == "/support_ticket") return ServeSupportTicketPage(txn, a, sock, err, sErr);
  if (t.CompareNoCase("/manage_account_redir") == 0 || StrLeftEq(t, "/change_account") ||
      t == "/change_computer_id" || t == "/wait_otp")
    return ServeAccountForms(txn, a, sock, err, sErr);
  if (t == "/quorvane-web") return ServeJobServerPage(txn, a, sock, err, sErr);
  if (StrLeftEq(t, "/qzweb")) return ServeJobServerLink(txn, a, sock, err, sErr);
  // Only administrators get this far: each target OpenToEveryUser admits is matched by a route
  // above.
  QzWebVars vars;
  return ServeTemplate(txn, a.sFolder, t, "", false, vars, sock, err, sErr);
}

// Reached only with a valid form token and an administrator. Targets are compared whole, so one
// with a query string gets 404, and unlike GET there is no fallback to template files.
bool QzWebIfaceHttpConnectServer::RoutePost(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock,
                                            TavTermErr& err, CStr& sErr) {
  const CStr& t = txn.m_sUriA;
  // Both targets share one handler, which can tell a new user from a changed one by the target in
  // `txn`.
  if (t == "/update_user" || t == "/add_user") return SaveUserForm(txn, a, sock, err, sErr);
  if (t == "/delete_user") return DeleteUser(txn, a, sock, err, sErr);
  if (t == "/change_password") return SavePassword(txn, a, sock, err, sErr);
  if (t == "/update_settings") return SaveSettingsForm(txn, a, sock, err, sErr);
  if (t == "/update_expert_settings") return SaveExpertSettingsForm(txn, a, sock, err, sErr);
  if (t == "/delete_logfile") return DeleteLogFile(txn, a, sock, err, sErr);
  if (t == "/do_otp") return CheckOtp(txn, a, sock, err, sErr);
  if (t == "/do_account_configure") return ConfigureAccount(txn, a, sock, err, sErr);
  if (t == "/change_computer_name") return ChangeComputerName(txn, a, sock, err, sErr);
  if (t == "/do_support_ticket") return StartSupportTicket(txn, a, sock, err, sErr);
  if (t == "/do_reset_support_ticket") return ResetSupportTicket(txn, a, sock, err, sErr);
  if (t == "/quorvane-web") return SaveJobServerForm(txn, a, sock, err, sErr);
  return txn.SendRespErrorWithHtmlA(404, "Not Found", sock, err, sErr);
}

QzWebIfaceHttpAcceptServer::QzWebIfaceHttpAcceptServer(const CStr& sName)
    : TavHttpAcceptServer(sName) {}
QzWebIfaceHttpAcceptServer::~QzWebIfaceHttpAcceptServer() = default;

// Each connection gets its own object, so per-request state such as the form token is not shared
// between threads. The pointer is handed on and neither kept nor deleted here.
bool QzWebIfaceHttpAcceptServer::AcceptFork(vSocket& accepted, TavTermErr& err, CStr& sErr) {
  return AcceptFork_AddServer(new QzWebIfaceHttpConnectServer(GetName()), accepted, err, sErr);
}
