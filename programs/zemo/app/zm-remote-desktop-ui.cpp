// zm-remote-desktop-ui.cpp: the terminal's start and the web proxy browser
// (see zm-remote-desktop-ui.h).
#include "programs/zemo/app/zm-remote-desktop-ui.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "filesys/qz-file-sys-lib.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-folder-make.h"
#include "portable/formats/tav-url.h"
#include "portable/streams/tav-localize.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/app/zm-remote-tunnels.h"
#include "terminal/tav-ssh-options.h"

using CStr = TAV::CStringT<char>;

namespace {

// Prepares and starts helper programs for a remote computer: the terminal with an SSH connection,
// the same terminal showing its options, and the command line of a Chromium-based browser for the
// web proxy. Both terminal functions find the options file through one helper, so changes made in
// the options window apply to later connections to that host. The browser part only builds the
// folders and the command line, and leaves the launch to the caller. The order of this list is the
// search order and also fixes the numbers IsBrowserChromeBased returns.
constexpr const char* kBrowsers[] = {"chromium", "google-chrome", "brave-browser"};

CStr LogFilePath() { return g_lf.m_pLogFile ? g_lf.m_pLogFile->GetLocalLogPath() : CStr(); }

bool SshOptionsPath(const QzConnectInfo& ci, UrlParts& parts, CStr& sPath, TavTermErr& err,
                    CStr& sErr) {
  if (!TavParseUrl(ci.m_sUrlA, parts, err, sErr)) return false;
  // The path depends on the host name alone, not on port or user, so connections to one host on
  // different ports share an options file. The parsed parts also go back to the caller.
  return TavGetRemoteOptionsFilePath(16, g_QzFs_sProfileFolder, parts.m_sServer, sPath, sErr);
}

}  // namespace

bool TavStartSSHClient(const QzConnectInfo& ci, const TavSocketClientTunnelInfoSet& tunnels,
                       CTavProcessHandle& process, TavTermErr& err, CStr& sErr) {
  UrlParts parts;
  CStr sOptPath;
  if (!SshOptionsPath(ci, parts, sOptPath, err, sErr)) return false;
  CStr sTunnels;
  {
    // The inner block ends the stream's life before sTunnels is read for the command line.
    TavStrStream stream(sTunnels);
    if (!stream.Open(false, err, sErr) || !tunnels.PutTic(stream, err, sErr)) return false;
  }
  CClientSSHOptions opt;
  opt.m_sHost = parts.m_sServer;
  // A parsed port of 0 means the address names none, and SSH's standard port 22 is used.
  opt.m_nPort = parts.m_nPort != 0 ? parts.m_nPort : 22;
  opt.m_sUser = ci.m_sUserIdA;
  CStr sPwd = ci.GetPwd();
  if (!sPwd.IsEmpty()) {
    const bool bOk = opt.SetPassword(sPwd, err, sErr);
    // The plain copy is emptied before the result is checked, so it does not linger on the failure
    // path either.
    sPwd.Empty();
    if (!bOk) return false;
  }
  // The key and the password go on the child's descriptor 3 only.
  opt.m_sKeyData = ci.m_sPrivateKeyA;
  const std::vector<std::string> extra = {
      "/ll=" + std::to_string(g_nLogLevel),
      std::string("/lf=") + LogFilePath().GetRawString(),
      std::string("/file-opt=") + sOptPath.GetRawString(),
      std::string("/gfs=") + g_sLanguage.GetRawString(),
      std::string("/tunnel=") + sTunnels.GetRawString(),
  };
  const CStr sExe = ZmCompanionProgramPath("shell-terminal");
  pid_t pid = 0;
  if (!TavSSHStartTerminal(sExe.GetRawString(), "/ssh-connect", extra, opt, pid, err, sErr)) {
    sErr = CStr("Cannot start \"") + sExe + "\": " + sErr;
    return false;
  }
  process.Attach(pid);
  return true;
}

bool ShowSSHOptions(const QzConnectInfo& ci, long /*nParentWnd*/, TavTermErr& err, CStr& sErr) {
  UrlParts parts;
  CStr sOptPath;
  if (!SshOptionsPath(ci, parts, sOptPath, err, sErr)) return false;
  CStr sArgs;
  sArgs.Format("/options /file-opt=\"%s\" /gfs=\"%s\" /ll=%d /lf=\"%s\"", sOptPath.GetRawString(),
               g_sLanguage.GetRawString(), g_nLogLevel, LogFilePath().GetRawString());
  CTavProcessHandle process;
  const bool bOk = TavShellRun(ZmCompanionProgramPath("shell-terminal"), sArgs, process, err, sErr);
  // The handle is given up at once, whether or not the start worked: the result tells only if the
  // options program was started, and nothing here waits for it.
  process.Detach();
  return bOk;
}

int IsBrowserChromeBased(const CStr& sName, const CStr& /*sUnused*/) {
  std::string s = sName.GetRawString();
  // Keeps what follows the last slash, or the whole name if there is none. "/usr/bin/Chromium"
  // becomes "chromium" and gives 1; the match is exact, so "chromium-browser" gives 0.
  s = s.substr(s.rfind('/') == std::string::npos ? 0 : s.rfind('/') + 1);
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // The limit must match the length of kBrowsers.
  for (int i = 0; i < 3; ++i)
    if (s == kBrowsers[i]) return i + 1;
  return 0;
}

CStr FindChromeBasedBrowser() {
  for (const char* psz : kBrowsers) {
    const std::string s = ZmFindProgramOnPath({psz});
    if (!s.empty()) return CStr(s.c_str());
  }
  return CStr();
}

bool SetupWebProxyBrowser(const QztpConnInfo& ci, CStr& sCmdLine, TavTermErr& err, CStr& sErr) {
  const CStr sBrowser = FindChromeBasedBrowser();
  if (sBrowser.IsEmpty()) {
    err = TavTermErr(TavTErr_Failure);
    sErr =
        "No Chromium-based browser is installed.\nYou need to install a chrome-based browser "
        "(the package \"chromium\").";
    return false;
  }
  const CStr sFolder = g_QzFs_sProfileFolder + "/webproxy/" + QzGetServerOfUrl(ci.m_sUrlA);
  // Only this user may read the browser's profile (cookies, history) or
  // plant one.
  if (!QzCreateFolderPath(g_QzFs_sProfileFolder + "/webproxy", QzAttr_UnixBits | 0700, err, sErr) ||
      !QzCreateFolderPath(sFolder, QzAttr_UnixBits | 0700, err, sErr))
    return false;
  for (const CStr& s : {g_QzFs_sProfileFolder + "/webproxy", sFolder}) {
    struct stat st {};
    // The mask 077 picks the group and other bits: 0755 leaves 055 and is narrowed to 0700, while
    // 0700 leaves 0 and is not touched.
    if (lstat(s.GetRawString(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
      chmod(s.GetRawString(), 0700);
  }
  // In Chromium, "<-loopback>" removes the built-in proxy exception for loopback addresses, so
  // localhost goes through the proxy as well. The separate user data folder matters too: with a
  // shared one, a browser already running would take over the new window and ignore these
  // switches.
  sCmdLine = "\"" + sBrowser + "\"" +
             " --new-window --no-default-browser-check --allow-insecure-localhost"
             " --network-quiet-timeout=30 \"--proxy-bypass-list=<-loopback>\" \"--user-data-dir=" +
             sFolder + "\"";
  return true;
}
