// qz-webui-setup.cpp: first-time browser setup of a network-storage
// installation. While `WebUiSetupMode` names a vendor, every request comes
// here without login; the visitor signs in with a product account, the
// server makes it its user, switches to normal operation and restarts with
// the browser signed in.
//
// The setup forms have no session to carry a form token. Each setup page
// issues a one-use token (the login nonce table: issued, unused, under 20
// minutes) and sets it as the cookie "ZmNasSetupForm" too; a commit must
// bring the same token in its form and its cookie. A page of another site
// can neither read the cookie nor know an issued token.
#include "fileserver/qz-server-log.h"
#include "fileserver/qz-server-settings-and-users.h"
#include "fileserver/webui/qz-webui-server.h"
#include "fileserver/webui/qz-webui-sessions.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-crypt-protect.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-path.h"
#include "portable/formats/tav-url.h"
#include "portable/sys/tav-time-convert.h"
#include "portable/sys/tav-time.h"
#include "qztp/qz-ids.h"
#include "qztp/qz-mediator-account.h"
#include "qztp/qztp-product.h"

#include <dirent.h>
#include <sys/stat.h>

using CStr = TAV::CStringT<char>;

namespace {

const char kSetupCookie[] = "ZmNasSetupData";
const char kSetupFormCookie[] = "ZmNasSetupForm";

CStr CookieValue(const TavHttpServerTxn& txn, const char* pszName) {
  const CTavHttpCookies::CMap::CPair* p = txn.m_inCookies.m_map.Lookup(pszName);
  return p == nullptr ? CStr() : p->m_value.m_sValueA;
}

CStr VendorName(const CStr& sVendor) {
  CStr s;
  if (sVendor == "wd")
    s = "WD";
  else if (sVendor == "asustor")
    s = "ASUSTOR";
  else if (!sVendor.IsEmpty()) {
    s = sVendor;
    s.SetAt(0, static_cast<char>(toupper(static_cast<unsigned char>(sVendor[0]))));
  }
  return MakeHtmlTextA(s) + "&trade;";
}

// The account id and password kept in the setup cookie; false when there
// is none or it does not read.
bool ReadSetupCookie(const TavHttpServerTxn& txn, QzWebVars& fields) {
  const CStr sValue = QzUnencodeFormValue(CookieValue(txn, kSetupCookie));
  CStr sClear, sWhy;
  TavTermErr e;
  return !sValue.IsEmpty() && TavCryptUnProtectStrA(sValue, sClear, e, sWhy) && !sClear.IsEmpty() &&
         ParseFormData(sClear, fields, e, sWhy);
}

bool StatusLine(TavHttpServerTxn& txn, int nStatus, const char* pszReason, vSocket& sock,
                TavTermErr& err, CStr& sErr) {
  txn.SetRespError(nStatus, TavTErr_Failure, pszReason);
  return txn.SendStoredResponse(sock, err, sErr);
}

void AddShareLinks(const char* pszFolder, bool bWd, QzServAccount& u) {
  DIR* d = opendir(pszFolder);
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const CStr sName = e->d_name;
    if (sName.IsEmpty() || sName[0] == '.') continue;
    const CStr sPath = CStr(pszFolder) + "/" + sName;
    struct stat st;
    if (lstat(sPath.GetRawString(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    if (sName.CompareNoCase("TimeMachineBackup") == 0) continue;
    if (bWd && StrLeftEqNoCase(sName, "Volume_")) continue;
    if (!bWd && (sName.CompareNoCase("CACHEDEV1_DATA") == 0 || sName.CompareNoCase("i18n") == 0 ||
                 sName.CompareNoCase("Web") == 0))
      continue;
    u.HomeMapping.Map().SetAt(sName, "Wfile://" + sPath);
  }
  closedir(d);
}

void AddVendorMappings(const CStr& sVendor, QzServAccount& u) {
  auto& m = u.HomeMapping.Map();
  if (sVendor == "synology") {
    for (int i = 1; i <= 9; ++i) {
      for (const char* psz : {"volume%d", "volumeUSB%d"}) {
        const CStr sName = CStr().Format(psz, i);
        m.SetAt(sName, "Wfile:///" + sName);
      }
    }
  } else if (sVendor == "qnap") {
    AddShareLinks("/share", false, u);
  } else if (sVendor == "thecus") {
    m.SetAt("Public", "Wfile:///raid/data/NAS_Public");
  } else if (sVendor == "wd") {
    AddShareLinks("/shares", true, u);
  } else if (sVendor == "asustor") {
    m.SetAt("Shares", "Wfile:///share");
  }
}

}  // namespace

bool QzWebIfaceHttpConnectServer::CommitBrowserSetup(const CStr& sVendor, const CStr& sId,
                                                     const CStr& sPwd, const CStr& sOtp,
                                                     CStr& sPrompt, CStr& sNotice, CStr& sUserId,
                                                     TavTermErr& err, CStr& sErr) {
  err = TavTErr_None;
  sPrompt.Empty();
  sUserId.Empty();
  auto Fail = [&](const CStr& s) {
    if (err == TavTErr_None) err = TavTErr_Failure;
    sErr = s;
    return false;
  };
  if (sId.IsEmpty()) return Fail("Empty Zemo Connect User ID/E-Mail");
  if (sPwd.IsEmpty()) return Fail("Empty Zemo Connect Password");
  if (g_ServerGetCertPathsFunc == nullptr) return Fail("NULL certificate path func");
  TAV::CStringT<char16_t> sComp16 = GfUtf8ToUnicode(QzGetComputerName());
  QzNormalizeCompId(sComp16);
  QzAccountInfo info;
  info.UserId = sId;
  info.SetPwd(sPwd);
  info.CompId = GfUnicodeToUtf8(sComp16);
  QztpProduct product;
  QzSetupDefaultProduct(product);
  if (!TavQzAccountGetOTP(product, info, sOtp, true, sNotice, sPrompt, err, sErr)) return false;
  if (!TavQzAccountReportDeviceEvent(product, info, "device-install", "", sPrompt, err, sErr))
    return false;
  sPrompt.Empty();
  sUserId = info.UserId;
  QzServAccount u;
  CStr sWhy;
  const bool bExists = g_server.GetUser(sUserId, u, sWhy);
  u.UserID = sUserId;
  u.SetPwd(sPwd);
  u.EMail = info.UserEmail;
  u.ComputerId = info.CompId;
  u.HomeFolder.Empty();
  u.DiskQuota = -1;
  u.IsAdmin = u.Impersonate = u.ReadOnly = false;
  u.ProtectSystem = true;
  u.RegisterWithMediator = true;
  AddVendorMappings(sVendor, u);
  if (bExists ? !g_server.SetUser(sUserId, u, sWhy) : !g_server.AddUser(u, sWhy))
    return Fail((bExists ? "updating user account: " : "adding user account: ") + sWhy);
  g_server.DeleteUser("post-install-user", sWhy);
  if (!g_server.SaveUserAccounts(true, "WebUI CommitBrowserSetup", err, sWhy))
    return Fail("saving user accounts: " + sWhy);
  {
    QzCritSecLock hold(g_server.Lock(), "CommitBrowserSetup");
    QzServSettings& s = g_server.Settings;
    s.m_bQztpFileServer = true;
    s.m_bQztpFileLocalOnly = false;
    s.m_bQztpMapExtPortViaUpnp = true;
    s.m_bUserForwarder = false;
    s.m_bDirectOnlyServer = false;
    s.m_bGlobalDiscovery = true;
    s.m_bWebUiServer = true;
    s.m_bWebUiLocalOnly = false;
    s.m_sWebUiSetupMode.Empty();
    if (sVendor == "wd") {
      s.m_sSMBSharePrefix = "/shares";
      s.m_sSMBConfPath = "/etc/samba/smb.conf";
    }
    g_bWebUIBrowserSetupDone.store(true);
    s.m_bBrowserSetupDone = true;
    if (!g_server.SaveSettings("WebUI CommitBrowserSetup-2", err, sWhy))
      return Fail("saving settings: " + sWhy);
  }
  return true;
}

bool QzWebIfaceHttpConnectServer::ServeBrowserSetupRequest(vSocket& sock, TavHttpServerTxn& txn,
                                                           TavTermErr& err, CStr& sErr) {
  CStr sVendor;
  {
    QzCritSecLock hold(g_server.Lock(), "ServeBrowserSetupRequest");
    sVendor = g_server.Settings.m_sWebUiSetupMode;
  }
  sVendor.MakeLower();
  const CStr& t = txn.m_sUriA;
  const CStr sFolder = g_server.WebResourcesFolder;
  if (txn.m_sMethodA.CompareNoCase("GET") == 0) {
    if (t.CompareNoCase("/nas_restart_test") == 0)
      return StatusLine(txn, 503, "Pre-restart", sock, err, sErr);
    QzWebVars vars;
    vars.SetAt("nastype", VendorName(sVendor));
    CStr sOs, sDevice;
    bool bFlag = false;
    GetServerSystemInfo(sOs, sDevice, bFlag);
    vars.SetAt("nas_sysinfo", MakeHtmlTextA("System Information: " + sOs + " , " + sDevice));
    QzWebVars kept;
    vars.SetAt(
        "connectuserid",
        MakeInput("text", "connectuserid",
                  ReadSetupCookie(txn, kept) ? MakeHtmlTextA(kept["connectuserid"]) : CStr()));
    // The two form pages: a fresh one-use form token, also in its cookie.
    auto ServeForm = [&](const char* pszTemplate) {
      const CStr sToken = IssueLoginNonce();
      QzWebRequestScope scope(sToken);
      vars.SetAt("http-cookie", CStr(kSetupFormCookie) + "=" + sToken);
      vars.SetAt("http-cookie-path", "/");
      return ServeTemplate(txn, sFolder, pszTemplate, "", true, vars, sock, err, sErr);
    };
    if (t.IsEmpty() || t == "/") return ServeForm("/nas_setup.html");
    CStr sRest;
    if (StrLeftEqRem(t, "/nas_setup_otp", sRest)) {
      CStr sPrompt;
      if (StrLeftEqNoCaseRem(sRest, "?otp_prompt=", sPrompt)) sRest = sPrompt;
      vars.SetAt("otp-prompt", MakeHtmlText(QzUnescapeUrl16(sRest)));
      return ServeForm("/nas_setup_otp.html");
    }
    CStr sBase;
    if (StrRightEqNoCaseRem(t, ".png", sBase) || StrRightEqNoCaseRem(t, ".svg", sBase) ||
        StrRightEqNoCaseRem(t, ".html", sBase) || StrRightEqNoCaseRem(t, ".css", sBase) ||
        StrRightEqNoCaseRem(t, ".js", sBase)) {
      return ServeTemplate(txn, sFolder, t, "", false, vars, sock, err, sErr);
    }
    CTavHttpHeaders h;
    h.SetOutHeader("Location", "/");
    return txn.SendRespHeader(303, "Redirect", h, sock, err, sErr);
  }
  if (txn.m_sMethodA.CompareNoCase("POST") != 0)
    return StatusLine(txn, 400, "Bad Request", sock, err, sErr);
  const bool bFirst = t == "/commit_setup";
  if (!bFirst && t != "/commit_setup_otp")
    return StatusLine(txn, 404, "Not Found", sock, err, sErr);
  if (!txn.ReadBodyToMemory(sock, err, sErr)) return false;
  QzWebVars form, vars;
  TavTermErr e;
  CStr sWhy;
  auto ErrorPage = [&](const CStr& sMessage) {
    vars.SetAt("errormessage", MakeHtmlTextA(sMessage));
    vars.SetAt("backlink", "/");
    return ServeTemplate(txn, sFolder, "/nas_error.html", "", true, vars, sock, err, sErr);
  };
  if (!ParseFormData(txn.m_sRecvBodyStrA, form, e, sWhy)) return ErrorPage("Bad POST form data");
  const CStr sToken = form[kQzWebFormTokenField];
  if (!CheckFormToken(CookieValue(txn, kSetupFormCookie), sToken) || !RedeemLoginNonce(sToken))
    return ErrorPage(
        "The form has expired or did not come from this server; please open the "
        "page again");
  CStr sId, sPwd, sOtp, sCookie;
  if (bFirst) {
    form.RemoveKey(kQzWebFormTokenField);
    CStr sProtected;
    if (!TavCryptProtectStrA(MakeFormData(form), true, sProtected, e, sWhy))
      QzServerAppendToLog(0, 0, "Web UI setup: cannot protect the setup data: " + sWhy, nullptr);
    sCookie = CStr(kSetupCookie) + "=" + QzEncodeFormValue(sProtected);
    sId = form["connectuserid"];
    sPwd = form["connectpassword"];
  } else {
    sOtp = form["otp"];
    QzWebVars kept;
    if (ReadSetupCookie(txn, kept)) {
      sId = kept["connectuserid"];
      sPwd = kept["connectpassword"];
    }
  }
  CStr sPrompt, sNotice, sUserId;
  if (CommitBrowserSetup(sVendor, sId, sPwd, sOtp, sPrompt, sNotice, sUserId, e, sWhy))
    return DoRestart(true, true, "Web UI: NAS Browser Setup", "", sUserId, sFolder, txn, sock, err,
                     sErr);
  if (sPrompt.IsEmpty()) {
    if (bFirst) {
      vars.SetAt("http-cookie", sCookie);
      vars.SetAt("http-cookie-path", "/");
    }
    return ErrorPage(sWhy);
  }
  CStr sText = sPrompt;
  if (!sNotice.IsEmpty()) sText += "; NOTICE: " + sNotice;
  CTavHttpHeaders h;
  h.SetOutHeader("Location", "/nas_setup_otp?otp_prompt=" + QzEscapeUrlPC(sText));
  if (bFirst) {
    CStr sExpires;
    if (!QzUnixTimeToInetTime(static_cast<uint32_t>(CTime::GetCurrentTime().GetTime() + 3600),
                              sExpires, sWhy))
      return StatusLine(txn, 500, "bad unix time", sock, err, sErr);
    h.SetOutHeader("Set-Cookie", sCookie + "; Path=/; Expires=" + sExpires +
                                     "; Max-Age=3600; HttpOnly; SameSite=Strict" +
                                     (txn.m_bSSL ? "; Secure" : ""));
  }
  return txn.SendRespHeader(303, "Redirect", h, sock, err, sErr);
}
