// qz-webui-account.cpp: the account pages: the account (home) page, the
// join form and joining an account at the mediator, the one-time password
// form of both flows, the computer name, the waiting page and the redirect
// to the account's management site.
#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/webui/qz-webui-server.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/http/tav-http-conn.h"
#include "qztp/qz-ids.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

// Answers the web interface's requests about a user's mediator account: showing it, joining one,
// entering a one-time password and renaming the computer. Handlers either fill a QzWebVars map and
// serve a template, or change the user in g_server, save the accounts and end in DoRestart. The
// one-time password loop runs over redirects: ConfigureAccount and CheckOtp send the browser to
// /do_otp, ServeOtpForm shows the prompt, and the form posts back to the flow it came from. The
// loop's state travels in the query and in hidden fields. Template values go into the page as they
// are, so each handler escapes foreign text itself.
QzServerGetManageUrlFn g_ServerGetManageUrlFunc = nullptr;

namespace {

QztpProduct Product() {
  QztpProduct p;
  QzSetupDefaultProduct(p);
  return p;
}

// TavQzAccountGetOTP fails with this value when a one-time password is wanted. The callers then
// show the prompt; another error ends in an error page.
constexpr TavErrType kOtpNeeded = static_cast<TavErrType>(3);

}  // namespace

bool QzWebIfaceHttpConnectServer::ServeAccountPage(TavHttpServerTxn& txn, CPageArgs& a,
                                                   vSocket& sock, TavTermErr& err, CStr& sErr) {
  QzWebVars vars;
  // A prefix match, so the address still fits with a query behind it. This branch returns before
  // the account details are gathered, which the success page does not use.
  if (StrLeftEqNoCase(txn.m_sUriA, "/account_success")) {
    vars.SetAt("title", "Zemo Account Configured");
    vars.SetAt("message", "This server is now configured to use that account.");
    return ServeTemplate(txn, a.sFolder, "/account_success.html", "", true, vars, sock, err, sErr);
  }
  // The hook writes plain values into vars and the loop below escapes them in place. That must
  // happen once: a second pass would escape the ampersands that the first one produced.
  if (g_ServerAboutInfoFunc != nullptr) g_ServerAboutInfoFunc(a.sUserId, vars);
  // The about values come from the store and the mediator: escaped here.
  for (const char* psz :
       {"accountuserid", "accountemail", "computername", "manageurl", "productversion"})
    vars.SetAt(psz, MakeHtmlTextA(vars[psz]));
  CStr sOs, sDevice;
  bool bFlag = false;
  GetServerSystemInfo(sOs, sDevice, bFlag);
  vars.SetAt("osversion", MakeHtmlTextA(sOs));
  vars.SetAt("hardware", MakeHtmlTextA(sDevice));
  vars.SetAt("thisuserid", MakeHtmlTextA(a.sUserId));
  // GetServerSystemInfo sets bFlag to true, so the part for changing the account is hidden by
  // default; a query such as showextra=1 brings it up with an empty id field.
  if (bFlag && a.query["showextra"].IsEmpty()) {
    vars.SetAt("changeacctstyle", "display:none");
    vars.SetAt("nochangeacctstyle", "display:block; margin-left: 0px");
  } else {
    vars.SetAt("changeacctstyle", "display:inline");
    vars.SetAt("nochangeacctstyle", "display:none");
    vars.SetAt("existingacctuserid", MakeInput("text", "existing_userid", ""));
  }
  // Has to come before ServeTemplate, which fills the placeholders from vars as they stand at that
  // moment.
  AddWebUINotifications(g_server, vars);
  return ServeTemplate(txn, a.sFolder, "/account.html", "", true, vars, sock, err, sErr);
}

// Serves several small pages chosen by path. The last page has no test of its own, so a path that
// matches none of the earlier branches gets the waiting page: the caller must route only the
// intended paths here.
bool QzWebIfaceHttpConnectServer::ServeAccountForms(TavHttpServerTxn& txn, CPageArgs& a,
                                                    vSocket& sock, TavTermErr& err, CStr& sErr) {
  const CStr& t = txn.m_sUriA;
  QzServAccount me;
  CStr sWhy;
  g_server.GetUser(a.sUserId, me, sWhy);
  QzWebVars vars;
  // Set by hand because the menu marks a tab by path prefix, and /change_account or
  // /change_computer_id does not begin with /account, so no tab would be marked.
  vars.SetAt("menubar-active-tab", "/account");
  if (t.CompareNoCase("/manage_account_redir") == 0) {
    if (g_ServerGetManageUrlFunc == nullptr)
      return ServeErrorPage(txn, "Internal Error: missing manage URL func", "account", sock, err,
                            sErr);
    CStr sUrl;
    TavTermErr e;
    // A failure is not shown to the user: the browser goes to the general login page of the
    // management site instead of the address made for this account.
    if (!g_ServerGetManageUrlFunc(Product(), me, "account", sUrl, e, sWhy))
      sUrl = Product().m_sManageUrlA + "/login";
    CTavHttpHeaders h;
    h.SetOutHeader("Location", sUrl);
    // Status 303 makes the browser fetch the new address with GET, whatever method brought it
    // here.
    return txn.SendRespHeader(303, "See Other", h, sock, err, sErr);
  }
  // Compared by prefix since this form takes a query: a value in mediator_password_differs adds
  // the row that asks for the new password.
  if (StrLeftEq(t, "/change_account")) {
    // MakeInput pastes the value into the attribute unchanged, so the id is escaped before it is
    // handed over.
    vars.SetAt("accountuserid", MakeInput("text", "existing_userid", MakeHtmlTextA(a.sUserId)));
    vars.SetAt("accountpassword", MakeInput("password", "existing_acct_pwd", ""));
    if (!a.query["mediator_password_differs"].IsEmpty())
      vars.SetAt("password_mismatch_hint",
                 "<tr><td id=\"error_hint\" colspan=\"3\">" +
                     MakeHtmlTextA("Your Zemo Account Password has been changed. ") +
                     "<br/>Please type your new Zemo Account Password to authorize this "
                     "Device</td></tr>");
    vars.SetAt("servername", MakeHtmlTextA(me.ComputerId));
    return ServeTemplate(txn, a.sFolder, "/change_account.html", "", true, vars, sock, err, sErr);
  }
  if (t == "/change_computer_id") {
    vars.SetAt("oldcomputerid", MakeHtmlTextA(me.ComputerId));
    return ServeTemplate(txn, a.sFolder, "/change_computer_id.html", "", true, vars, sock, err,
                         sErr);
  }
  // "/wait_otp"
  vars.SetAt("menubar-active-tab", "/access");
  // After 10 seconds the browser moves on to /account by itself; meanwhile the registration that
  // CheckOtp asked for can proceed.
  vars.SetAt("refreshmeta", "<meta http-equiv=\"refresh\" content=\"10;url=/account\">");
  return ServeTemplate(txn, a.sFolder, "/wait_otp.html", "", true, vars, sock, err, sErr);
}

// Works in two ways. Without a prompt in the query, as in the notification bar's link
// /do_otp?userid=bob, it asks the mediator for one. With a prompt, put there by a redirect from
// CheckOtp or ConfigureAccount, it shows that text and makes no call.
bool QzWebIfaceHttpConnectServer::ServeOtpForm(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock,
                                               TavTermErr& err, CStr& sErr) {
  const int nQ = txn.m_sUriA.Find('?');
  if (nQ < 0) return ServeErrorPage(txn, "Bad OTP parameters", "access", sock, err, sErr);
  QzWebVars q;
  TavTermErr e;
  CStr sWhy;
  if (!ParseFormData(txn.m_sUriA.Mid(nQ + 1), q, e, sWhy))
    return ServeErrorPage(txn, "Failed to parse OTP parameters: " + sWhy, "access", sock, err,
                          sErr);
  CStr sSource = q["source"];
  if (sSource.IsEmpty()) sSource = "access";
  // The query value is narrowed to one of two fixed names before it serves as the tab of an error
  // page.
  const char* pszBack = sSource == "account" ? "account" : "access";
  CStr sPrompt = q["prompt"], sExtra = q["extra"];
  QzAccountInfo info;
  // The access flow concerns a user stored on this server. An account that is still being joined
  // may be unknown here, so a lookup would end the flow with an error.
  if (sSource == "access") {
    QzServAccount u;
    if (!g_server.GetUser(q["userid"], u, sWhy))
      return ServeErrorPage(txn, "Failed to retrieve user account: " + sWhy, pszBack, sock, err,
                            sErr);
    QzConvertServerAcctToClientAcct(u, info);
  }
  CStr sHint;
  if (sPrompt.IsEmpty()) {
    sExtra.Empty();
    // Success with an empty password means that the mediator wants none, so there is nothing to
    // enter. The way on to the form is the failure with kOtpNeeded, which also fills sPrompt and
    // sExtra.
    if (TavQzAccountGetOTP(Product(), info, "", true, sExtra, sPrompt, e, sWhy))
      return ServeErrorPage(txn,
                            CStr().Format("Zemo Connect Account %s does not need One Time Password",
                                          info.UserId.GetRawString()),
                            pszBack, sock, err, sErr);
    if (e != kOtpNeeded) return ServeErrorPage(txn, sWhy, pszBack, sock, err, sErr);
  } else if (sSource == "access") {
    // In this flow a prompt in the query means that CheckOtp turned a password down. The account
    // flow arrives with a prompt the first time too, so it gets no such hint.
    sHint = "Bad One Time Password, please re-enter";
  }
  QzWebVars vars;
  vars.SetAt("otp-prompt", MakeHtmlTextA(sPrompt));
  if (!sExtra.IsEmpty()) vars.SetAt("otp-extrainfo", MakeHtmlTextA("NOTICE: " + sExtra));
  vars.SetAt("error-hint", sHint);
  // Hidden fields carry the user and the restart wish to the next post, as the query of this
  // request is not part of it.
  vars.SetAt("connect-userid", MakeInput("hidden", "connect-userid", MakeHtmlTextA(q["userid"])));
  vars.SetAt("restart-needed",
             MakeInput("hidden", "restart-needed", MakeHtmlTextA(q["restart-needed"])));
  // The password typed in the join form was not passed along in the redirect, and ConfigureAccount
  // needs it again, both for the mediator and to store it.
  if (sSource != "access") {
    vars.SetAt("password-input-caption", "Please re-enter your password");
    vars.SetAt("password-input", MakeInput("password", "existing_acct_pwd", ""));
    vars.SetAt("action-eff", "\"do_account_configure\"");
  } else {
    vars.SetAt("action-eff", "\"do_otp\"");
  }
  vars.SetAt("menubar-active-tab", "/access");
  return ServeTemplate(txn, a.sFolder, "/do_otp.html", "", true, vars, sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::CheckOtp(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock,
                                           TavTermErr& err, CStr& sErr) {
  QzServAccount u;
  CStr sWhy;
  if (!g_server.GetUser(a.form["connect-userid"], u, sWhy))
    return ServeErrorPage(txn, "Failed to retrieve user account: " + sWhy, "access", sock, err,
                          sErr);
  QzAccountInfo info;
  QzConvertServerAcctToClientAcct(u, info);
  // An empty value must not reach the mediator call: that is how ServeOtpForm asks for a prompt,
  // not a way to check a password.
  if (a.form["otp"].IsEmpty())
    return ServeErrorPage(txn, "Missing OTP Value", "access", sock, err, sErr);
  CStr sExtra, sPrompt;
  TavTermErr e;
  if (!TavQzAccountGetOTP(Product(), info, a.form["otp"], true, sExtra, sPrompt, e, sWhy)) {
    if (e != kOtpNeeded) return ServeErrorPage(txn, sWhy, "access", sock, err, sErr);
    // The texts go into an address, so each is form-encoded. No source is given, which
    // ServeOtpForm reads as the access flow.
    return QzWebRedirect(txn,
                         "/do_otp?userid=" + QzEncodeFormValue(u.UserID) + "&prompt=" +
                             QzEncodeFormValue(sPrompt) + "&extra=" + QzEncodeFormValue(sExtra) +
                             "&restart-needed=" + QzEncodeFormValue(a.form["restart-needed"]),
                         sock, err, sErr);
  }
  g_server.RegisterNow.store(true);
  // Only an empty field skips the restart; the text 0 would count as set.
  if (a.form["restart-needed"].IsEmpty()) return QzWebRedirect(txn, "/wait_otp", sock, err, sErr);
  return DoRestart(false, false, "Web UI: Add User", "/access", a.sUserId, a.sFolder, txn, sock,
                   err, sErr);
}

// Joins this server to a mediator account. The mediator is asked first, and g_server is changed
// only after it agreed, so a wrong password leaves the users as they were. When a one-time
// password is needed the method runs twice: the first pass ends in the redirect to /do_otp, the
// second is the post of that form with otp filled in.
bool QzWebIfaceHttpConnectServer::ConfigureAccount(TavHttpServerTxn& txn, CPageArgs& a,
                                                   vSocket& sock, TavTermErr& err, CStr& sErr) {
  QzWebVars& f = a.form;
  if (!f["cancel"].IsEmpty()) return QzWebRedirect(txn, "/account", sock, err, sErr);
  CStr sId = f["existing_userid"];
  // The join form sends existing_userid; the one-time password form sends the same id as
  // connect-userid.
  if (sId.IsEmpty()) sId = f["connect-userid"];
  const CStr sPwd = f["existing_acct_pwd"];
  QzServAccount old;
  CStr sWhy;
  const bool bExists = g_server.GetUser(sId, old, sWhy);
  // A known user keeps the computer name already stored; otherwise the machine's own name is
  // taken. Either one is normalized before it goes to the mediator.
  CStr sComp = bExists ? old.ComputerId : QzGetComputerName();
  QzNormalizeCompIdA(sComp);
  QzServerAppendToLogFmt(2, "Account Configure-1: bAcctExists=%d UserIdOrEmail=%s ComputerId=%s",
                         bExists ? 1 : 0, sId.GetRawString(), sComp.GetRawString());
  QzAccountInfo info;
  info.UserId = sId;
  info.SetPwd(sPwd);
  info.CompId = sComp;
  CStr sExtra, sPrompt;
  TavTermErr e;
  if (!TavQzAccountGetOTP(Product(), info, f["otp"], true, sExtra, sPrompt, e, sWhy)) {
    if (e != kOtpNeeded) return ServeErrorPage(txn, sWhy, "account", sock, err, sErr);
    return QzWebRedirect(txn,
                         "/do_otp?userid=" + QzEncodeFormValue(info.UserId) + "&prompt=" +
                             QzEncodeFormValue(sPrompt) + "&extra=" + QzEncodeFormValue(sExtra) +
                             "&restart-needed=0&source=account",
                         sock, err, sErr);
  }
  QzServAccount u;
  // Looked up again under info.UserId, because the name typed by the user may be an e-mail address
  // and the first lookup used it as typed.
  const bool bKnown = g_server.GetUser(info.UserId, u, sWhy);
  QzServerAppendToLogFmt(2, "Account Configure-2: bAcctExists=%d userid=%s email=%s fullname=%s",
                         bKnown ? 1 : 0, info.UserId.GetRawString(), info.UserEmail.GetRawString(),
                         info.DisplayName.GetRawString());
  // The update starts from the stored record, so fields not set here, such as IsAdmin, HomeMapping
  // and ComputerId, keep their values.
  if (bKnown) {
    u.UserID = info.UserId;
    u.EMail = info.UserEmail;
    u.UserFullName = info.DisplayName;
    u.SetPwd(sPwd);
    u.RegisterWithMediator = true;
    if (!g_server.SetUser(u.UserID, u, sWhy))
      return ServeErrorPage(txn, "Saving user to server: " + sWhy, "account", sock, err, sErr);
  } else {
    QzServAccount n;
    n.UserID = info.UserId;
    n.EMail = info.UserEmail;
    n.UserFullName = info.DisplayName;
    n.SetPwd(sPwd);
    n.RegisterWithMediator = true;
    n.IsAdmin = true;
    n.ComputerId = sComp;
    // Before the browser setup is done, the new account becomes an administrator. Afterwards it
    // does not, and it takes over the first non-empty home mapping found in the map's order; if no
    // user has one, its mapping stays at the default.
    if (g_bWebUIBrowserSetupDone.load()) {
      n.IsAdmin = false;
      QzServAccountMap users;
      // The loop walks a private copy, so changes to the server's user list do not disturb the
      // iteration.
      g_server.GetUserListCopy(users);
      for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
        const QzServAccount& o = users.GetNextValue(pos);
        if (o.HomeMapping.Map().IsEmpty()) continue;
        n.HomeMapping = o.HomeMapping;
        break;
      }
    }
    if (!g_server.AddUser(n, sWhy))
      return ServeErrorPage(txn, "Adding user to server: " + sWhy, "account", sock, err, sErr);
  }
  // Saved before the restart: if writing fails, the browser gets a 500 and the server keeps
  // running.
  if (!g_server.SaveUserAccounts(true, "WebUI /do_account_configure", e, sWhy))
    return txn.SendRespErrorWithHtmlA(500, sWhy, sock, err, sErr);
  return DoRestart(false, true, "Web UI: Configure Quorvane Account", "/account", info.UserId,
                   a.sFolder, txn, sock, err, sErr);
}

// Checks the name, stores and saves it, signs the old name off at the mediator and restarts. The
// sign-off comes after the save, so a failed save does not take a name offline that is still in
// use.
bool QzWebIfaceHttpConnectServer::ChangeComputerName(TavHttpServerTxn& txn, CPageArgs& a,
                                                     vSocket& sock, TavTermErr& err, CStr& sErr) {
  if (!a.form["cancel"].IsEmpty()) return QzWebRedirect(txn, "/account", sock, err, sErr);
  const CStr sNew = a.form["new_computer_name"];
  CStr sWhy;
  if (!QzIsGoodConnectCompId(sNew, sWhy))
    return ServeErrorPage(txn, sWhy, "account", sock, err, sErr);
  QzServAccount u;
  if (!g_server.GetUser(a.sUserId, u, sWhy))
    return ServeErrorPage(txn, "Cannot get existing user for update: " + sWhy, "account", sock, err,
                          sErr);
  // An unchanged name ends here, without a save, a sign-off or a restart.
  if (sNew == u.ComputerId) return QzWebRedirect(txn, "/account", sock, err, sErr);
  // Kept from before the change, because the mediator must be told the old computer name and u
  // holds the new one from the next line on.
  const QzServAccount old = u;
  u.ComputerId = sNew;
  if (!g_server.SetUser(u.UserID, u, sWhy))
    return ServeErrorPage(txn, "Cannot update existing user: " + sWhy, "account", sock, err, sErr);
  TavTermErr e;
  if (!g_server.SaveUserAccounts(true, "WebUI /change_computer_name", e, sWhy))
    return ServeErrorPage(txn, sWhy, "account", sock, err, sErr);
  if (old.RegisterWithMediator) {
    TavHttpConnection conn;
    // A failure is only logged: the new name is already saved, so an unreachable mediator must not
    // hold up the restart.
    if (!TavQzAccountGoOffline(old.UserID, old.GetPwd(), old.ComputerId, conn, nullptr, e, sWhy))
      QzServerAppendToLog(1, 0, "Reporting Offline to mediator: ERROR: " + sWhy, nullptr);
  }
  return DoRestart(false, true, "Web UI: Change Computer Name", "/account", u.UserID, a.sFolder,
                   txn, sock, err, sErr);
}
