// qz-webui-restart.cpp: the restart that ends every saved change, the two
// probes its page polls, the help pages and the job server pages.
//
// The restart page is sent first; then the tree's restart flag is set,
// the browser gets up to 3 seconds to show that the page runs (a probe
// ends the wait), and every server stops. The server program starts them
// again with "settings.tix" and "users.tix" read anew; the page polls
// "/restart_test" until it answers 200 and then opens its return address.
#include "fileserver/qz-server-cert.h"
#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/webui/qz-webui-server.h"
#include "fileserver/webui/qz-webui-sessions.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-io.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/net/tav-net-interfaces.h"
#include "portable/net/tav-server-tree.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

// The 200 answers of the probe also go through `SetRespError`, with the same failure code as the
// others, so the status number and reason are what tell the answers apart.
bool StatusLine(TavHttpServerTxn& txn, int nStatus, const CStr& sReason, vSocket& sock,
                TavTermErr& err, CStr& sErr) {
  txn.SetRespError(nStatus, TavTErr_Failure, sReason);
  return txn.SendStoredResponse(sock, err, sErr);
}

// Either sign is enough: the flag is raised by `DoRestart` before anything stops, and a state
// other than 1 covers a tree that is not running for another reason.
bool TreeRestarting() {
  return g_server_tree_root.m_bRestarting.load() || g_server_tree_root.m_eServerState.load() != 1;
}

// A failure is only logged. The restart page has already been sent when this runs, so there is no
// answer left to carry an error, and the restart goes on.
void MakeNewCertificate(const CStr& sUserId) {
  QzDeleteFileNoRc(g_server.ProfileFolder + "/cert-upgrade-attempt");
  CStr sFolder = g_server.ProfileFolder;
  // With the hook installed, the new certificate goes into the folder of the certificate path it
  // names; otherwise into the profile folder. The key and chain paths are not used here.
  if (g_ServerGetCertPathsFunc != nullptr) {
    CStr sCert, sKey, sChain;
    g_ServerGetCertPathsFunc(g_server.ProfileFolder, sCert, sKey, sChain);
    sFolder = QzGetFolderPathOfIntFilePathA(sCert);
  }
  TavTermErr e;
  CStr sWhy;
  if (!QzGenerateNewServerCert(sUserId, sFolder, g_server, e, sWhy))
    g_lf.WriteDateLogFmtA("=== SSL: failed to generate new certificate on demand: %s\n",
                          sWhy.GetRawString());
}

// On failure the list is left as it was and `sWhy` holds the reason.
bool ListAddresses(TAV::CTavList<CStr>& addrs, CStr& sWhy) {
  TavNetIfaceList ifaces;
  TavTermErr e;
  if (!TavSocketGetNetIfaces(false, ifaces, e, sWhy)) return false;
  for (__POSITION* pos = ifaces.GetHeadPosition(); pos != nullptr;)
    addrs.AddTail(ifaces.GetNext(pos).addr);
  return true;
}

}  // namespace

// The order matters: page, flag, wait, certificate, stop. If the page cannot be sent, the method
// returns false before the flag is set, and the servers keep running. Callers save their changes
// before they call this.
bool QzWebIfaceHttpConnectServer::DoRestart(bool bSetupMode, bool bNewCert, const CStr& sReason,
                                            const CStr& sReturnUrl, const CStr& sUserId,
                                            const CStr& sTemplateFolder, TavHttpServerTxn& txn,
                                            vSocket& sock, TavTermErr& err, CStr& sErr) {
  QzWebVars vars;
  // Setup mode signs the browser in: the cookie of a new session travels with the restart page.
  if (bSetupMode) {
    CStr sSession;
    CreateSession(sUserId, sSession);
    vars.SetAt("http-cookie", CStr(kQzWebSessionCookie) + "=" + sSession);
    vars.SetAt("http-cookie-path", "/");
  }
  vars.SetAt("return_url", MakeHtmlTextA(sReturnUrl));
  vars.SetAt("target_userid_key", QzWebUrlQueryValue(sUserId));
  // Cleared before the page is sent, so older probes do not count and a quick probe from the new
  // page is not wiped out.
  g_nRestartBrowserAlive.store(0);
  QzServerAppendToLogFmt(2, "%s by %s: restarting", sReason.GetRawString(), sUserId.GetRawString());
  if (!ServeTemplate(txn, sTemplateFolder, bSetupMode ? "/nas_restart.html" : "/restart.html", "",
                     true, vars, sock, err, sErr))
    return false;
  // From here on the probe answers 503, so the page cannot take the old server for the restarted
  // one.
  g_server_tree_root.m_bRestarting.store(true);
  // Twelve rounds of 250 ms make the limit of 3 seconds.
  for (int i = 0; i < 12; ++i) {
    // Reads the counter by raising and lowering it. With no probe yet the result is 1 and the wait
    // goes on; after one probe it is 2 and the loop ends, at most about 250 ms after the probe
    // came.
    const int32_t n = ++g_nRestartBrowserAlive;
    --g_nRestartBrowserAlive;
    if (n > 1) break;
    QzSleepMilliSec(250);
  }
  // Made before the stop, so the certificate is in place when the servers start again.
  if (bNewCert) MakeNewCertificate(sUserId);
  g_server_tree_root.StopAll(sReason);
  return true;
}

// With `bNas` false the answer tells only whether the server runs. With it true, a signed-in
// browser also learns how the registration of the user in the query went.
bool QzWebIfaceHttpConnectServer::ServeRestartProbe(TavHttpServerTxn& txn, bool bNas, vSocket& sock,
                                                    TavTermErr& err, CStr& sErr) {
  // Counted before the 503 is sent, because `DoRestart` waits for a probe while the flag is
  // already set. It is not lowered here; the next restart clears it.
  ++g_nRestartBrowserAlive;
  if (TreeRestarting()) return StatusLine(txn, 503, "Restarting", sock, err, sErr);
  // Whether a user exists and how its registration went is told only to a
  // signed-in browser; anyone else gets the answer of the plain probe.
  QzServAuthSession probe;
  if (!bNas || !LookupSession(GetSessionIdFromCookies(txn.m_inCookies), probe))
    return StatusLine(txn, 200, "Restarted", sock, err, sErr);
  const int nQ = txn.m_sUriA.Find('?');
  // The query is read by hand: both "?uid=ann" and "?ann" name the user "ann".
  CStr sId = nQ < 0 ? CStr() : txn.m_sUriA.Mid(nQ + 1), sRest;
  if (StrLeftEqRem(sId, "uid=", sRest)) sId = sRest;
  // Cut at the ampersand before decoding, so an encoded one stays part of the id: "a%26b&t=1"
  // gives "a%26b" and then "a&b".
  const int nAmp = sId.Find('&');
  if (nAmp >= 0) sId = sId.Left(nAmp);
  sId = GfUrlUnEscape8(sId);
  QzServAccount acct;
  CStr sWhy;
  if (!g_server.GetUser(sId, acct, sWhy)) return StatusLine(txn, 500, sWhy, sock, err, sErr);
  // An empty status text means no result yet and gives 503. "OK" gives 200, and any other text is
  // reported as a failed registration with 500.
  if (acct.RegStatusText.IsEmpty())
    return StatusLine(txn, 503, "Waiting for server to register", sock, err, sErr);
  if (acct.RegStatusText == "OK") return StatusLine(txn, 200, "Registered", sock, err, sErr);
  return StatusLine(txn, 500, "Registration failed: " + acct.RegStatusText, sock, err, sErr);
}

// The plain help page gets only the notification bar. Other templates also get the server name,
// user id and e-mail address of the signed-in user.
bool QzWebIfaceHttpConnectServer::ServeHelpPage(TavHttpServerTxn& txn, const char* pszTemplate,
                                                CPageArgs& a, vSocket& sock, TavTermErr& err,
                                                CStr& sErr) {
  QzWebVars vars;
  const CStr sName = pszTemplate;
  if (sName != "/help.html") {
    if (sName == "/post_install.html") {
      // The hook is optional, so its values may be absent from the page.
      if (g_ServerAboutInfoFunc != nullptr) g_ServerAboutInfoFunc(a.sUserId, vars);
      vars.SetAt("freewdstyle", "display: none");
      vars.SetAt("dsm7-aio-style", "display: none");
    }
    QzServAccount acct;
    CStr sWhy;
    // The result is not tested: an empty computer id or e-mail address has its own fallback below.
    g_server.GetUser(a.sUserId, acct, sWhy);
    // A user that has joined no account has no computer id of its own:
    // clients reach it by this computer's name.
    vars.SetAt("servername",
               MakeHtmlTextA(acct.ComputerId.IsEmpty() ? QzGetComputerName() : acct.ComputerId));
    vars.SetAt("thisuserid", MakeHtmlTextA(a.sUserId));
    // The blank and the brackets are part of the value, so a user without an address leaves no
    // empty brackets on the page.
    vars.SetAt("thisuseremail",
               acct.EMail.IsEmpty() ? CStr() : " (" + MakeHtmlTextA(acct.EMail) + ")");
  }
  AddWebUINotifications(g_server, vars);
  return ServeTemplate(txn, a.sFolder, sName, "", true, vars, sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::ServeJobServerPage(TavHttpServerTxn& txn, CPageArgs& a,
                                                     vSocket& sock, TavTermErr& err, CStr& sErr) {
  QzWebVars vars;
  AddWebUINotifications(g_server, vars);
  TAV::CTavList<CStr> addrs;
  CStr sWhy;
  bool bRun;
  CStr sUser, sGroup;
  {
    // The three settings are copied under one hold of the lock, so they belong together. It is
    // released before the interfaces are listed and the page is sent.
    QzCritSecLock hold(g_server.Lock(), "/quorvane-web");
    bRun = g_server.Settings.m_bRunJobServer;
    sUser = g_server.Settings.m_sJobServerSysUser;
    sGroup = g_server.Settings.m_sJobServerSysGroup;
  }
  // A failed listing does not replace the page; the reason appears as its status text.
  if (!ListAddresses(addrs, sWhy)) {
    vars.SetAt("job-server-status",
               MakeHtmlTextA("ERROR: failed to list network interfaces: " + sWhy));
    vars.SetAt("job-server-preauth", "");
  } else if (bRun) {
    CStr sStatus = "Running at: ";
    for (__POSITION* pos = addrs.GetHeadPosition(); pos != nullptr;)
      sStatus += addrs.GetNext(pos) + ", ";
    // Drops the last separator: "Running at: A, B, " becomes "Running at: A, B". With no address
    // it takes the colon and blank instead and leaves "Running at".
    sStatus = sStatus.Left(sStatus.GetLength() - 2);
    // This value is markup and goes in raw, so the address inside it is percent-encoded and
    // escaped on its own. The link uses the first address of the list.
    vars.SetAt("job-server-preauth",
               CStr("<a href=\"/qzweb?host=") +
                   QzWebUrlQueryValue(addrs.IsEmpty() ? CStr() : addrs.GetHead()) +
                   "\"><div class=\"button_link\">Show Job Server GUI</div></a>");
    vars.SetAt("job-server-status", MakeHtmlTextA(sStatus));
    // While the job server runs, the settings are hidden and only Stop is offered. The button
    // names "start" and "stop" are the form fields `SaveJobServerForm` tests.
    vars.SetAt("job-server-settings-display", "none");
    vars.SetAt("job-server-start-stop-buttons",
               "<input type=\"submit\" name=\"stop\" value=\"Stop\">");
  } else {
    vars.SetAt("job-server-preauth",
               "<div class=\"setting_value\">Job Server Not Running. Click Start button below to "
               "start it up.</div>");
    vars.SetAt("job-server-status", "Not running");
    vars.SetAt("job-server-settings-display", "block");
    vars.SetAt("job-server-start-stop-buttons",
               "<input type=\"submit\" name=\"start\" value=\"Start\">");
  }
  // `MakeInput` inserts values unchanged, so the stored names are escaped here.
  vars.SetAt("job-server-user", MakeInput("text", "job-server-user", MakeHtmlTextA(sUser)));
  vars.SetAt("job-server-group", MakeInput("text", "job-server-group", MakeHtmlTextA(sGroup)));
  return ServeTemplate(txn, a.sFolder, "/quorvane_web.html", "", true, vars, sock, err, sErr);
}

// Applies the button that was pressed, saves only a real change, and then restarts; without a
// change the browser is just sent back to the page.
bool QzWebIfaceHttpConnectServer::SaveJobServerForm(TavHttpServerTxn& txn, CPageArgs& a,
                                                    vSocket& sock, TavTermErr& err, CStr& sErr) {
  bool bChanged = false;
  TavTermErr e;
  CStr sWhy;
  if (!a.form["start"].IsEmpty()) {
    const CStr sUser = a.form["job-server-user"], sGroup = a.form["job-server-group"];
    if (sUser.IsEmpty())
      return ServeErrorPage(txn, "Please specify System User to run Job Server as", "quorvane-web",
                            sock, err, sErr);
    if (sGroup.IsEmpty())
      return ServeErrorPage(txn, "Please specify System Group to run Job Server as", "quorvane-web",
                            sock, err, sErr);
    QzCritSecLock hold(g_server.Lock(), "/quorvane-web");
    QzServSettings& s = g_server.Settings;
    // Starting with the same user and group while it already runs changes nothing, so no save and
    // no restart follow.
    if (!(s.m_bRunJobServer && s.m_sJobServerSysUser == sUser &&
          s.m_sJobServerSysGroup == sGroup)) {
      s.m_bRunJobServer = true;
      s.m_sJobServerSysUser = sUser;
      s.m_sJobServerSysGroup = sGroup;
      if (!g_server.SaveSettings("WebUI /quorvane-web", e, sWhy))
        return ServeErrorPage(txn, "Failed to save server settings: " + sWhy, "settings", sock, err,
                              sErr);
      bChanged = true;
    }
  }
  // Runs after the start part, so a form carrying both fields ends with the job server off. A stop
  // while it is off changes nothing.
  if (!a.form["stop"].IsEmpty()) {
    QzCritSecLock hold(g_server.Lock(), "/quorvane-web");
    if (bChanged || g_server.Settings.m_bRunJobServer) {
      g_server.Settings.m_bRunJobServer = false;
      if (!g_server.SaveSettings("WebUI /quorvane-web", e, sWhy))
        return ServeErrorPage(txn, "Failed to save server settings: " + sWhy, "settings", sock, err,
                              sErr);
      bChanged = true;
    }
  }
  // Both locks have ended with their blocks by now, so the wait in `DoRestart` does not hold up
  // other threads that need the server lock.
  if (bChanged)
    return DoRestart(false, false, "Web UI: Change Quorvane Web Settings", "/quorvane-web",
                     a.sUserId, a.sFolder, txn, sock, err, sErr);
  return QzWebRedirect(txn, "/quorvane-web", sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::ServeJobServerLink(TavHttpServerTxn& txn, CPageArgs& a,
                                                     vSocket& sock, TavTermErr& err, CStr& sErr) {
  const CStr sHost = a.query["host"];
  TAV::CTavList<CStr> addrs;
  CStr sWhy;
  if (!ListAddresses(addrs, sWhy))
    return ServeErrorPage(txn, "failed to list interfaces: " + sWhy, "quorvane-web", sock, err,
                          sErr);
  bool bOurs = false;
  for (__POSITION* pos = addrs.GetHeadPosition(); pos != nullptr;)
    bOurs = bOurs || addrs.GetNext(pos) == sHost;
  // The text must equal a listed address exactly; a computer name matches none and gets this error
  // page.
  if (!bOurs) return ServeErrorPage(txn, "bad Job Server host", "quorvane-web", sock, err, sErr);
  return ServeErrorPage(txn, "Job Server via qz-server not supported on your platform",
                        "quorvane-web", sock, err, sErr);
}
