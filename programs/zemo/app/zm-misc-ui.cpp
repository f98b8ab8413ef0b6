// zm-misc-ui.cpp: the version details (see zm-misc-ui.h).
#include "programs/zemo/app/zm-misc-ui.h"

#include <unistd.h>

#include <clocale>
#include <mutex>
#include <string>

#include "backends/http/qz-oauth2-consent.h"
#include "filesys/qz-account-info.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-path.h"
#include "portable/files/tav-temp-path.h"
#include "portable/services/qz-support-ticket.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-ids.h"
#include "portable/sys/tav-os-info.h"
#include "portable/sys/tav-time.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "programs/zemo/shell/zm-crash-report.h"
#include "programs/zemo/zm-client.h"
#include "supportui/support-progress-dialog.h"
#include "ui/qt/tav-window.h"

using CStr = TAV::CStringT<char>;

namespace {
// Builds the text that describes this program and its surroundings, and sends it with the logs and
// profile as a support ticket. The request picks an archive name in the temporary folder,
// registers the folders to pack, completes the ticket settings and hands over to the sender with
// its progress window. The two mutexes guard separate things: one the local server's description,
// the other the replaceable error box. Errors after the window check end in that box, while a
// missing window system is only logged.
std::mutex g_infoLock;
CStr g_sLocalServerInfo;
std::mutex g_supportLock;
ZmSupportMsgBoxFn g_fnSupportMsgBox;

int SupportMsgBox(long nParent, const std::string& sText, unsigned nStyle) {
  ZmSupportMsgBoxFn fn;
  {
    // The function is copied under the lock and called after it is released. A box can stay open
    // for long, and a replacement that itself calls ZmSetSupportMsgBox would otherwise deadlock.
    std::lock_guard<std::mutex> lock(g_supportLock);
    fn = g_fnSupportMsgBox;
  }
  if (fn) return fn(nParent, sText, nStyle);
  return ZmMsgBoxSimple(nParent != 0 ? TavWindowFromNumber(static_cast<int>(nParent)) : nullptr,
                        sText, nStyle);
}

// The ticket is filed for the signed-in account of this computer.
void TicketAccount(QzSupportAccount& acct) {
  acct.sUserId = g_QzAcct_conn.UserId;
  acct.sPassword = g_QzAcct_conn.GetPwd();
  acct.sCompId = g_QzAcct_conn.CompId;
}

}  // namespace

void ZmSetSupportMsgBox(ZmSupportMsgBoxFn fn) {
  std::lock_guard<std::mutex> lock(g_supportLock);
  g_fnSupportMsgBox = std::move(fn);
}

bool OpenTicketUrl(const CStr& sUrl, const CStr&, CStr& sErr) {
  // The address comes from the support server: only a web page is opened.
  TavTermErr err;
  return QzShowUrlInDefaultBrowser(sUrl, err, sErr);
}

void ZemoSendSupportTicket(bool bCrash, long nParent) {
  g_lf.WriteDateLogA("Help -> Contact Support.\n");
  if (!ZmHaveWindows()) {
    g_lf.WriteDateLogA("ZemoSendSupportTicket: no window system\n");
    return;
  }
  TavTermErr err = TavTErr_None;
  CStr sErr, sTemp;
  if (!QzGetTempFolderPath("", sTemp, err, sErr)) {
    SupportMsgBox(nParent, std::string("Cannot get Temp file: ") + sErr.GetRawString(), 16);
    return;
  }
  // The user's temporary folder is the user's alone (tav-temp-path.h): the
  // archive holds the logs.
  const CStr sZip = sTemp + (bCrash ? "/Crash" : "/Zemo") +
                    CTime::GetCurrentTime().FormatLocalA("-%Y-%m-%d-%H-%M-%S") + ".zip";
  QzTicket_AddFile(ZmClientLogFolder());
  QzTicket_AddFile(ZmClientProfileFolder());
  // The current settings are read, changed and put back, so fields not touched here keep their
  // values. An account callback that is already set wins over TicketAccount.
  QzSupportTicketSettings settings = QzGetSupportTicketSettings();
  settings.sProductVersion = kZmClientVersion;
  if (settings.pAccount == nullptr) settings.pAccount = TicketAccount;
  QzSetSupportTicketSettings(settings);
  QzSetSupportApplicationInfo(GetDetailsTextExplorer() + "\r\n");
  // This call needs the files, settings and application info set above. On success the archive is
  // deleted; on failure it must stay, because the box below asks the user to mail it.
  if (QzSendTicketWithProgress(nParent, sZip, settings.sProductServerUrl, "", "",
                               bCrash ? "crash-" : "", OpenTicketUrl, err, sErr)) {
    QzDeleteFileNoRc(sZip);
    g_lf.WriteDateLogA("The create support ticket dialog closed.\n");
    return;
  }
  g_lf.WriteDateLogFmtA("ZemoSendSupportTicket: %s\n", sErr.GetRawString());
  CStr sText;
  sText.Format("%s:\n%s", sZip.GetRawString(), sErr.GetRawString());
  sText += "\n\nPlease e-mail this error text and ZIP file to " + settings.sSupportEmail;
  SupportMsgBox(nParent, sText.GetRawString(), 16);
}

void ZmSetLocalServerInfo(const CStr& s) {
  std::lock_guard<std::mutex> lock(g_infoLock);
  g_sLocalServerInfo = s;
}

CStr GetDetailsTextExplorer() {
  char szExe[4096] = {};
  // readlink adds no terminating zero. The buffer starts zeroed and one byte is held back, so even
  // a cut-off path ends properly; on failure the path is left empty.
  const ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
  CStr sExe(n > 0 ? szExe : "");
  QzConvertToBackslash(sExe);
  CStr s = sExe;
  s += CStr("\nVer. ") + kZmClientVersion + " x86_64, Built: " + __DATE__ + "  " + __TIME__;
  s += "\nUser=" + g_QzAcct_conn.UserId + "(" + g_QzAcct_conn.UserEmail + ")" +
       " Comp=" + g_QzAcct_conn.CompId;
  if (g_bElevated) s += "\nElevated process";
  // A null second argument only queries the locale and changes nothing.
  const char* pszLocale = setlocale(LC_CTYPE, nullptr);
  s += "\nLanguage: " + g_sLang + "=" + g_sLanguage + " Locale: " + (pszLocale ? pszLocale : "");
  s += "\n" + g_sOSversionA;
  {
    // The lock covers just this append, as ZmSetLocalServerInfo may replace the string from
    // another thread.
    std::lock_guard<std::mutex> lock(g_infoLock);
    s += "\nServer: " + g_sLocalServerInfo;
  }
  // Done once, after the last append. The parts above must use a bare "\n": one that already held
  // "\r\n" would come out as "\r\r\n".
  s.Replace("\n", "\r\n");
  return s;
}
