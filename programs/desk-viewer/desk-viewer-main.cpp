// desk-viewer-main.cpp: `desk-viewer`, the remote desktop viewer program.
//
// Connect mode ("/vnc-connect ...") runs sessions in a loop: the connection
// dialog (unless "/silent-conn"), the window, the application's loop until
// the window closes, and, after an authentication failure, the sign-in
// options to try again. Options mode ("/vnc-option ...") shows the options
// dialog alone and saves the result in the options file. See
// desk-viewer-options.h for the arguments; secrets come on a descriptor or
// in an owner-only file, never on the command line.
#include <unistd.h>

#include <QApplication>
#include <QStyleFactory>
#include <cstdio>
#include <string>
#include <vector>

#include "portable/services/qz-support-ticket.h"
#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-os-ids.h"
#include "portable/sys/tav-os-info.h"
#include "programs/desk-viewer/desk-viewer-dialogs.h"
#include "programs/desk-viewer/desk-viewer-frame.h"
#include "supportui/mac-sys-info.h"

using CStr = TAV::CStringT<char>;

namespace {

// The built-in texts, then the language file: by its name in the
// program's folder, else three folders up (an absolute path as it is).
bool LoadViewerLanguage(const CStr& sName, TavTermErr& err, CStr& sErr) {
  TavVncInitTexts();
  if (sName.IsEmpty()) return true;
  char szExe[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
  std::string folder = n > 0 ? std::string(szExe, size_t(n)) : std::string(".");
  folder = folder.substr(0, folder.rfind('/'));
  std::vector<std::string> candidates;
  if (sName[0] == '/') candidates.push_back(sName.GetRawString());
  candidates.push_back(folder + "/" + sName.GetRawString());
  candidates.push_back(folder + "/../../../" + sName.GetRawString());
  for (const std::string& c : candidates)
    if (access(c.c_str(), R_OK) == 0)
      return CLocalizedString::LoadLocalizedStrings(CStr(c.c_str()), false, err, sErr);
  return true;  // no such file: the English table stays
}

bool RunSessionStart(TavVncClientFrame& frame, ViewerCmdLine& cmd, const CClientVNCOptions& opt,
                     TavTermErr& err, CStr& sErr) {
  if (!cmd.m_bSilentConnect) {
    const int n = frame.RunConnectionDialog(0, err, sErr);
    if (n != 1) return false;
  } else {
    cmd.m_bSilentConnect = false;
    if (!frame.Connect(cmd.m_sHost, static_cast<uint16_t>(cmd.m_nPort), nullptr, err, sErr))
      return false;
  }
  if (!frame.CreateViewerWindow(err, sErr) && err != 20) return false;
  if (!frame.Start(opt, err, sErr)) {
    frame.CloseViewerWindow();
    return false;
  }
  return true;
}

void SaveIfChanged(const ViewerCmdLine& cmd, const CClientVNCOptions& start,
                   const CClientVNCOptions& now) {
  if (cmd.m_sOptionsFile.IsEmpty() || now == start) return;
  TavTermErr err;
  CStr sErr;
  now.SaveToFile(cmd.m_sOptionsFile, err, sErr);
}

bool RunSessionEnd(TavVncClientFrame& frame, const ViewerCmdLine& cmd,
                   const CClientVNCOptions& parsed) {
  if (frame.m_nClosingReason != 2) {
    SaveIfChanged(cmd, parsed, frame.Options());
    return false;
  }
  CVNCOptionsDialog dlg(frame.Options(), true);
  dlg.m_bDisplayShown = false;
  if (frame.SecurityTypeCount() >= 2)
    for (size_t i = 0; i < frame.SecurityTypeCount(); ++i) {
      const uint32_t t = frame.SecurityType(i);
      dlg.AddAuthMethod(t, t == 30, TavVncClientCore::AuthTypeName(t));
    }
  dlg.m_options.m_nAuthType = static_cast<int32_t>(frame.SelectedSecurityType());
  dlg.m_bNeedsUserName = frame.SelectedSecurityType() == 30;
  const CClientVNCOptions& o = frame.Options();
  dlg.m_sMessage =
      TavVncText(o.m_sPassword.IsEmpty() && o.m_sProtectedPassword.IsEmpty() ? 15036 : 15035);
  g_lf.WriteDateLogA("Open the client settings dialog\n");
  TavTermErr err;
  CStr sErr;
  if (!dlg.Load(err, sErr) || dlg.DoModal(0) != 1) return false;
  frame.MutableOptions() = dlg.m_options;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CCmdLineArgv args;
  for (int i = 1; i < argc; ++i) args.m_args.Add(CStr(argv[i]));
  if (argc < 2) return -3;
  const int nMode = ViewerModeOf(CStr(argv[1]));
  if (nMode < 0) return -3;
  ViewerCmdLine cmd;
  cmd.m_nMode = nMode;
  CClientVNCOptions options;
  TavTermErr err = TavTErr_None;
  CStr sErr;
  if (!ParseCommandLine(args, cmd, options, err, sErr)) {
    fprintf(stderr, "desk-viewer: %s\n", sErr.GetRawString());
    return -6;
  }
  if (nMode == 0 && !CheckHostPort(cmd, sErr)) {
    fprintf(stderr, "desk-viewer: %s\n", sErr.GetRawString());
    return -6;
  }
  if (!LoadViewerLanguage(cmd.m_sLanguageFile, err, sErr)) return -7;
  CStr sFolder = cmd.m_sLogFolder;
  if (sFolder.IsEmpty()) {
    const char* pszTmp = getenv("TMPDIR");
    sFolder = pszTmp && *pszTmp ? pszTmp : "/tmp";
  }
  g_lf.m_pLogFile->SetLogPrefix("desk-viewer");
  g_lf.m_pLogFile->SetLogFolder(sFolder, true);
  {
    QzGetOsInfo();
    char szHost[256] = {};
    gethostname(szHost, sizeof szHost - 1);
    const char* pszUser = getenv("USER");
    CStr s;
    s.Format("--- desk-viewer ver %d.%d.%d.%d on %s %s ---\n", 2, 6, 4, 4,
             g_sOSversionA.GetRawString(), g_OSver_extraA.GetRawString());
    g_lf.WriteDateLogA(s.GetRawString());
    s.Format(
        "--- g_bElevated=%d g_bIsUserInAdminGroup=%d OsCompName=%s SysUser=%s DomainUser=%s "
        "ExePath=%s\n",
        g_bElevated ? 1 : 0, g_bIsUserInAdminGroup ? 1 : 0, szHost, pszUser ? pszUser : "",
        pszUser ? pszUser : "", g_sExePathA.GetRawString());
    g_lf.WriteDateLogA(s.GetRawString());
    // The hardware and loaded code, then the disk and memory, for whoever
    // reads the log after a failure.
    CStr sSummary;
    QzAppendProcessesInfo(sSummary);
    QzAppendMacInfo(sSummary);
    sSummary.Replace("\r\n", "\n");
    g_lf.WriteDateLogA(sSummary.GetRawString());
  }
  TavVncClientCore::SetViewerLogLevel(cmd.m_nLogLevel);

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  if (nMode == 0) {
    TavVncClientFrame frame;
    frame.m_bQuitOnClose = true;
    CClientVNCOptions working = options;
    for (;;) {
      frame.MutableOptions() = working;
      if (!RunSessionStart(frame, cmd, working, err, sErr)) break;
      QApplication::exec();
      working = frame.Options();
      err = static_cast<TavErrType>(frame.m_nClosingReason);
      sErr = frame.m_sClosingText;
      if (!RunSessionEnd(frame, cmd, options)) break;
      working = frame.Options();
    }
    if (!sErr.IsEmpty()) g_lf.WriteDateLogA((sErr + "\n").GetRawString());
  } else {
    CVNCOptionsDialog dlg(options, true);
    dlg.AddAuthMethod(2, false, "VNC Authentication");
    dlg.AddAuthMethod(30, true, "Apple Remote Desktop");
    if (dlg.m_options.m_nAuthType == -1) dlg.m_options.m_nAuthType = 2;
    dlg.m_bNeedsUserName = dlg.m_options.m_nAuthType == 30;
    if (dlg.Load(err, sErr) && dlg.DoModal(0) == 1) SaveIfChanged(cmd, options, dlg.m_options);
  }
  g_lf.WriteDateLogA("--- desk-viewer finished ---\n");
  return 0;
}
