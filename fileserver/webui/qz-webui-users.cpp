// qz-webui-users.cpp: the users pages: the list, the add and edit forms,
// the password form, the delete confirmation, and the handlers of their
// forms. Every saved change ends in the restart page.
//
// User ids come from the store and from the browser: in the list and the
// forms they are escaped for HTML, in link queries percent-encoded first
// ("+" and "&" would otherwise name another user).
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/webui/qz-webui-server.h"
#include "platform/zm-os-users.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "qztp/qz-ids.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qztp-product.h"

using CStr = TAV::CStringT<char>;

namespace {

const char kAddUserCookie[] = "ZmServerWebUiAddUser";
const char kYesCell[] = "<td class=\"bool_column\"><img src=\"/i_yes.png\" alt=\"yes\"></td>";
const char kNoCell[] = "<td class=\"bool_column\"><img src=\"/i_no.png\" alt=\"no\"></td>";

const char* YesNo(bool b) { return b ? kYesCell : kNoCell; }

bool Checked(const CStr& sValue) { return sValue.CompareNoCase("yes") == 0; }

CStr Checkbox(const char* pszName, bool bChecked) {
  return MakeInput("checkbox", pszName, "yes", bChecked ? "checked" : "", -1, -1, false);
}

CStr RegistrationCell(const QzServAccount& u) {
  if (!u.RegisterWithMediator)
    return "<td class=\"bool_column\"><img src=\"/i_no.png\" alt=\"no\"></td>";
  CStr s = "<td class=\"bool_column\">";
  if (u.RegStatusErr == TavTErr_Refused) {
    s += "<a href=\"/change_account?mediator_password_differs=1\"><img src=\"/i_exclamation.png\" "
         "alt=\"exclamation\">Wrong Password. Click here for Account Setup.</a>";
  } else if (u.RegStatusErr == static_cast<TavErrType>(3)) {
    s.AppendFormat(
        "<a href=\"/do_otp?userid=%s\"><img src=\"/i_exclamation.png\" "
        "alt=\"exclamation\">One Time Password required. Click here to enter it.</a>",
        QzWebUrlQueryValue(u.UserID).GetRawString());
  } else {
    s += "<img src=\"/i_yes.png\" alt=\"yes\">" + MakeHtmlTextA(u.RegStatusText);
  }
  return s + "</td>";
}

CStr UserRow(const QzServAccount& u) {
  const CStr sId = MakeHtmlTextA(u.UserID), sLink = QzWebUrlQueryValue(u.UserID);
  CStr s = "<tr><td><img src=\"/i_users.png\" alt=\"\"> " + sId + "</td>";
  s += u.RegisterWithMediator ? "<td class=\"bool_column\">Zemo Connect</td>"
                              : "<td class=\"bool_column\">Local User</td>";
  s += "<td>" + MakeHtmlTextA(u.EMail) + "</td>";
  s += YesNo(u.IsAdmin);
  s += RegistrationCell(u);
  s += "<td>" + MakeHtmlTextA(u.ComputerId) + "</td>";
  s += "<td>" + MakeHtmlTextA(u.HomeFolder) + "</td>";
  if (u.Impersonate)
    s += "<td class=\"bool_column\"><img src=\"/i_yes.png\" alt=\"yes\">" +
         MakeHtmlTextA(u.SysUserID) + "</td>";
  else
    s += kNoCell;
  s += YesNo(u.ReadOnly);
  s += YesNo(u.ProtectSystem);
  s += "<td class=\"edit_delete_button\"><a href=\"/edit_user?uid=" + sLink +
       "\"><img src=\"/i_edit.png\" alt=\"\"><span>Edit</span></a></td>";
  s += "<td class=\"edit_delete_button\"><a href=\"/delete_user?uid=" + sLink +
       "\"><img src=\"/i_delete.png\" alt=\"\"><span>Delete</span></a></td></tr>\n";
  return s;
}

bool GlobalDiscovery() {
  QzCritSecLock hold(g_server.Lock(), "WebUI users");
  return g_server.Settings.m_bGlobalDiscovery;
}

}  // namespace

bool ParseDiskQuota(const CStr& sText, int64_t& nQuota, CStr sErr) {
  CStr s = sText;
  int64_t nMul = 1;
  if (!s.IsEmpty() && s[0] == '-') {
    s = s.Mid(1);
    nMul = -1;
  }
  if (!s.IsEmpty()) {
    const char c = static_cast<char>(toupper(static_cast<unsigned char>(s[s.GetLength() - 1])));
    const int64_t nUnit = c == 'G' ? (1LL << 30) : c == 'M' ? (1LL << 20) : c == 'K' ? 1024 : 1;
    if (nUnit != 1) s = s.Left(s.GetLength() - 1);
    nMul *= nUnit;
  }
  long long n = 0;
  TavTermErr e;
  if (!QzParseInt64(s, "ParseDiskQuota", n, e, sErr)) return false;
  if (nMul <= 0) {
    nQuota = -1;
    return true;
  }
  if (n != 0 && n > INT64_MAX / nMul) return false;
  nQuota = n * nMul;
  return true;
}

bool QzWebIfaceHttpConnectServer::ServeUsersPage(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock,
                                                 TavTermErr& err, CStr& sErr) {
  QzServAccountMap users;
  g_server.GetUserListCopy(users);
  CStr sRows;
  for (__POSITION* pos = users.GetStartPosition(); pos != nullptr;) {
    const QzServAccount& u = users.GetNextValue(pos);
    if (!u.IsLocalAcct()) sRows += UserRow(u);
  }
  QzWebVars vars;
  vars.SetAt("userlist", sRows);
  vars.SetAt("http-cookie", "ZmServerWebUiAddUser=\"\"");
  vars.SetAt("http-cookie-path", "/add_user");
  vars.SetAt("http-cookie-remove", "1");
  AddWebUINotifications(g_server, vars);
  return ServeTemplate(txn, a.sFolder, "/access.html", "", true, vars, sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::ServeUserForm(TavHttpServerTxn& txn, CPageArgs& a, bool bNew,
                                                vSocket& sock, TavTermErr& err, CStr& sErr) {
  QzWebVars vars;
  vars.SetAt("menubar-active-tab", "/access");
  if (bNew) {
    vars.SetAt("useridcaption", GlobalDiscovery() ? "E-Mail" : "UserId");
    CStr sSysUser, sWhy;
    QzGetSysUserName(sSysUser, sWhy);
    vars.SetAt("newuserid", MakeInput("text", "newuserid", ""));
    vars.SetAt("newuserhome", MakeInput("text", "newuserhome", ""));
    vars.SetAt("newdiskquota", MakeInput("text", "newdiskquota", "-1"));
    vars.SetAt("newadmin", Checkbox("newadmin", false));
    vars.SetAt("newreadonly", Checkbox("newreadonly", false));
    vars.SetAt("newsysfileprotect", Checkbox("newsysfileprotect", true));
    vars.SetAt("newusersysid", MakeInput("text", "newusersysid", MakeHtmlTextA(sSysUser)));
    // A refused add comes back with what was typed (never the passwords).
    const CTavHttpCookies::CMap::CPair* p = txn.m_inCookies.m_map.Lookup(kAddUserCookie);
    QzWebVars kept;
    TavTermErr e;
    CStr sWhy2;
    if (p != nullptr && !p->m_value.m_sValueA.IsEmpty() &&
        ParseFormData(QzUnencodeFormValue(p->m_value.m_sValueA), kept, e, sWhy2)) {
      for (const char* psz : {"newuserid", "newuserhome", "newusersysid"})
        vars.SetAt(psz, MakeInput("text", psz, MakeHtmlTextA(kept[psz])));
      for (const char* psz : {"newadmin", "newreadonly", "newsysfileprotect"})
        vars.SetAt(psz, Checkbox(psz, Checked(kept[psz])));
      const CStr sQuota = kept["newdiskquota"];
      vars.SetAt("newdiskquota", MakeInput("text", "newdiskquota",
                                           sQuota.IsEmpty() ? CStr("-1") : MakeHtmlTextA(sQuota)));
    }
    return ServeTemplate(txn, a.sFolder, "/add_user.html", "", true, vars, sock, err, sErr);
  }
  const CStr sUid = a.query["uid"];
  if (sUid.IsEmpty())
    return txn.SendRespErrorWithHtmlA(400, "UserId not specified in URL", sock, err, sErr);
  QzServAccount u;
  CStr sWhy;
  if (!g_server.GetUser(sUid, u, sWhy))
    return txn.SendRespErrorWithHtmlA(500, sWhy, sock, err, sErr);
  vars.SetAt("userid", MakeHtmlTextA(sUid));
  vars.SetAt("useridhidden", MakeInput("hidden", "userid", MakeHtmlTextA(sUid)));
  vars.SetAt("newuserhome", MakeInput("text", "newuserhome", MakeHtmlTextA(u.HomeFolder)));
  vars.SetAt("userid_ro",
             MakeInput("text", "userid_ro", MakeHtmlTextA(u.UserID), "", -1, -1, true));
  vars.SetAt("email_ro", MakeInput("text", "email_ro", MakeHtmlTextA(u.EMail), "", -1, -1, true));
  vars.SetAt("newdiskquota",
             MakeInput("text", "newdiskquota", CStr().Format("%lld", (long long)u.DiskQuota)));
  vars.SetAt("newusersysid", MakeInput("text", "newusersysid", MakeHtmlTextA(u.SysUserID)));
  // The placeholder stands for a stored password (the password itself is
  // never sent); with none stored the field is empty.
  vars.SetAt("newusersyspwd", MakeInput("password", "newusersyspwd",
                                        u.GetSysUserPwd().IsEmpty() ? CStr() : CStr("******")));
  vars.SetAt("newadmin", Checkbox("newadmin", u.IsAdmin));
  vars.SetAt("newimpersonate", Checkbox("newimpersonate", u.Impersonate));
  vars.SetAt("newreadonly", Checkbox("newreadonly", u.ReadOnly));
  vars.SetAt("newsysfileprotect", Checkbox("newsysfileprotect", u.ProtectSystem));
  return ServeTemplate(txn, a.sFolder, "/edit_user.html", "", true, vars, sock, err, sErr);
}

// The password and delete forms: the user of "uid" (looked up for the
// password form only) in "userid" and a hidden input.
bool QzWebIfaceHttpConnectServer::ServeOneUserForm(TavHttpServerTxn& txn, CPageArgs& a,
                                                   const char* pszTemplate, bool bLookUp,
                                                   vSocket& sock, TavTermErr& err, CStr& sErr) {
  const CStr sUid = a.query["uid"];
  if (sUid.IsEmpty())
    return txn.SendRespErrorWithHtmlA(400, "UserId not specified in URL", sock, err, sErr);
  QzServAccount u;
  CStr sWhy;
  if (bLookUp && !g_server.GetUser(sUid, u, sWhy))
    return txn.SendRespErrorWithHtmlA(500, sWhy, sock, err, sErr);
  QzWebVars vars;
  vars.SetAt("userid", MakeHtmlTextA(sUid));
  vars.SetAt("useridhidden", MakeInput("hidden", "userid", MakeHtmlTextA(sUid)));
  vars.SetAt("menubar-active-tab", "/access");
  return ServeTemplate(txn, a.sFolder, pszTemplate, "", true, vars, sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::ServePasswordForm(TavHttpServerTxn& txn, CPageArgs& a,
                                                    vSocket& sock, TavTermErr& err, CStr& sErr) {
  return ServeOneUserForm(txn, a, "/change_password.html", true, sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::ServeDeleteUser(TavHttpServerTxn& txn, CPageArgs& a,
                                                  vSocket& sock, TavTermErr& err, CStr& sErr) {
  return ServeOneUserForm(txn, a, "/delete_user.html", false, sock, err, sErr);
}

bool QzWebIfaceHttpConnectServer::SaveUserForm(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock,
                                               TavTermErr& err, CStr& sErr) {
  QzWebVars& f = a.form;
  if (!f["cancel"].IsEmpty()) return QzWebRedirect(txn, "/access", sock, err, sErr);
  if (f["save"].IsEmpty())
    return ServeErrorPage(txn, "Save not clicked", "access", sock, err, sErr);
  const bool bAdd = txn.m_sUriA == "/add_user";
  // A refused add sets the cookie that fills the add form again (the
  // fields without the passwords and the form token).
  QzWebVars cookie;
  if (bAdd) {
    QzWebVars kept;
    for (const char* psz : {"newuserid", "newuserhome", "newdiskquota", "newusersysid", "newadmin",
                            "newreadonly", "newsysfileprotect", "newimpersonate"})
      if (!f[psz].IsEmpty()) kept.SetAt(psz, f[psz]);
    cookie.SetAt("http-cookie", kAddUserCookie + CStr("=") + QzEncodeFormValue(MakeFormData(kept)));
    cookie.SetAt("http-cookie-path", "/add_user");
  }
  auto Refuse = [&](const CStr& sMessage, const char* pszBack = "access") {
    return ServeErrorPageWith(cookie, txn, sMessage, pszBack, sock, err, sErr);
  };
  const bool bImpersonate = Checked(f["newimpersonate"]);
  CStr sHome = f["newuserhome"], sWhy;
  QzRemoveTailSlash(sHome);
  QzConvertToSlash(sHome, false);
  QzServAccount u;
  int64_t nQuota = -1;
  if (!bAdd) {
    if (f["userid"].IsEmpty())
      return txn.SendRespErrorWithHtmlA(404, "User ID is empty", sock, err, sErr);
    QzServAccount old;
    if (!g_server.GetUser(f["userid"], old, sWhy)) return Refuse(sWhy);
    if (bImpersonate && f["newusersysid"].IsEmpty())
      return Refuse(
          "For user impersonation to work, set system user ID. Empty system user ID is "
          "not allowed in this case.");
    if (bImpersonate && f["newusersyspwd"].IsEmpty())
      return Refuse(
          "For user impersonation to work, set system user password. Empty system "
          "user password is not allowed in this case.");
    if (!ParseDiskQuota(f["newdiskquota"], nQuota, ""))
      return Refuse("Bad disk quota value: " + f["newdiskquota"]);
    u = old;  // keeps the fields the form does not show (e-mail, name, mappings)
    u.HomeFolder = sHome;
    u.DiskQuota = nQuota;
    u.SysUserID = f["newusersysid"];
    if (f["newusersyspwd"] != "******") u.SetSysUserPwd(f["newusersyspwd"]);
  } else {
    if (f["newpassword"].IsEmpty()) return Refuse("Empty passwords are not allowed");
    if (f["newpassword"] != f["newpassword2"])
      return Refuse("Password and password confirmation don't match", "add_user");
    CStr sId = f["newuserid"], sEmail;
    if (sId.IsEmpty()) return Refuse("User ID is empty");
    const bool bGlobal = GlobalDiscovery();
    QztpProduct product;
    QzSetupDefaultProduct(product);
    TavTermErr e;
    if (bGlobal && TavIsGoodEmailAddr(sId)) {
      CStr sTranslated;
      if (!TavQzAccountTranslateEmail(product, sId, sTranslated, e, sWhy)) return Refuse(sWhy);
      sEmail = sId;
      sId = sTranslated;
    }
    if (!QzIsGoodConnectUserId(sId, true, sWhy)) return Refuse(sWhy);
    u.UserID = sId;
    u.EMail = sEmail;
    u.SetPwd(f["newpassword"]);
    u.SysUserID = f["newusersysid"];
    u.SetSysUserPwd(f["newusersyspwd"]);
    u.HomeFolder = sHome;
    u.RegisterWithMediator = bGlobal;
    if (!ParseDiskQuota(f["newdiskquota"], nQuota, ""))
      return Refuse("Bad disk quota value: " + f["newdiskquota"]);
    u.DiskQuota = nQuota;
    if (bImpersonate && (f["newusersysid"].IsEmpty() || f["newusersyspwd"].IsEmpty()))
      return Refuse(
          "For user impersonation to work, set System user ID and password. They "
          "cannot be empty.");
  }
  u.IsAdmin = Checked(f["newadmin"]);
  u.Impersonate = bImpersonate;
  u.ReadOnly = Checked(f["newreadonly"]);
  u.ProtectSystem = Checked(f["newsysfileprotect"]);
  if (u.HomeFolder.IsEmpty() && !u.IsAdmin)
    return Refuse("Empty Home Folder is not allowed for Non-Admin users.");
  TavTermErr e;
  if (!bAdd) {
    if (!g_server.SetUser(u.UserID, u, sWhy) ||
        !g_server.SaveUserAccounts(true, "WebUI /update-user", e, sWhy))
      return txn.SendRespErrorWithHtmlA(500, sWhy, sock, err, sErr);
    return DoRestart(false, false, "Web UI: Add User", "/access", a.sUserId, a.sFolder, txn, sock,
                     err, sErr);
  }
  bool bNeedsOtp = false;
  if (u.RegisterWithMediator) {
    QztpProduct product;
    QzSetupDefaultProduct(product);
    QzAccountInfo info;
    QzConvertServerAcctToClientAcct(u, info);
    CStr sPrompt;
    if (!TavQzAccountReportDeviceEvent(product, info, "device-install", "", sPrompt, e, sWhy)) {
      if (e != static_cast<TavErrType>(3)) return Refuse(sWhy);
      bNeedsOtp = true;
      u.RegStatusErr = static_cast<TavErrType>(3);
    }
  }
  if (u.ComputerId.IsEmpty()) u.ComputerId = QzGetComputerName();
  QzNormalizeCompIdA(u.ComputerId);
  if (!g_server.AddUser(u, sWhy)) return Refuse(sWhy);
  if (!g_server.SaveUserAccounts(true, "WebUI /add-user", e, sWhy))
    return txn.SendRespErrorWithHtmlA(500, sWhy, sock, err, sErr);
  if (bNeedsOtp)
    return QzWebRedirect(txn, "/do_otp?userid=" + QzEncodeFormValue(u.UserID) + "&restart-needed=1",
                         sock, err, sErr);
  return DoRestart(false, false, "Web UI: Add User", "/access", a.sUserId, a.sFolder, txn, sock,
                   err, sErr);
}

bool QzWebIfaceHttpConnectServer::DeleteUser(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock,
                                             TavTermErr& err, CStr& sErr) {
  if (a.form["delete"] != "Delete") return QzWebRedirect(txn, "/access", sock, err, sErr);
  QzServAccount u;
  CStr sWhy;
  if (!g_server.GetUser(a.form["userid"], u, sWhy))
    return ServeErrorPage(txn, sWhy, "access", sock, err, sErr);
  TavTermErr e;
  if (!g_server.DeleteUser(u.UserID, sWhy) ||
      !g_server.SaveUserAccounts(true, "WebUI /delete-user", e, sWhy))
    return txn.SendRespErrorWithHtmlA(500, sWhy, sock, err, sErr);
  return DoRestart(false, false, "Web UI: Delete User", "/access", a.sUserId, a.sFolder, txn, sock,
                   err, sErr);
}

bool QzWebIfaceHttpConnectServer::SavePassword(TavHttpServerTxn& txn, CPageArgs& a, vSocket& sock,
                                               TavTermErr& err, CStr& sErr) {
  if (a.form["change"] != "Change") return QzWebRedirect(txn, "/access", sock, err, sErr);
  QzServAccount u;
  CStr sWhy;
  if (!g_server.GetUser(a.form["userid"], u, sWhy))
    return ServeErrorPage(txn, sWhy, "access", sock, err, sErr);
  if (a.form["newpassword"] != a.form["newpassword2"])
    return ServeErrorPage(txn, "Passwords do not match", "access", sock, err, sErr);
  if (a.form["oldpassword"] != u.GetPwd())
    return ServeErrorPage(txn, "Invalid old password", "access", sock, err, sErr);
  if (a.form["newpassword"].IsEmpty())
    return ServeErrorPage(txn, "Empty passwords are not allowed", "access", sock, err, sErr);
  u.SetPwd(a.form["newpassword"]);
  TavTermErr e;
  if (!g_server.SetUser(u.UserID, u, sWhy) ||
      !g_server.SaveUserAccounts(true, "WebUI /change_password", e, sWhy))
    return txn.SendRespErrorWithHtmlA(500, sWhy, sock, err, sErr);
  return DoRestart(false, false, "Web UI: Change User Password", "/access", a.sUserId, a.sFolder,
                   txn, sock, err, sErr);
}
