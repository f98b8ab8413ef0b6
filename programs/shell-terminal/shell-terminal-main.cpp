// shell-terminal-main.cpp: `shell-terminal`, the SSH terminal program.
//
//   shell-terminal /ssh-connect /host=H /port=P /username=U [/pkey=F]
//                  [/secret-fd=N | /secret-file=PATH] [/file-opt=F] [/ll=N] [/lf=F] ...
//   shell-terminal /options /file-opt=F
//   shell-terminal /test FILE
// Secrets (password, protected password, key data) come on the descriptor
// or in the owner-only file named, never on the command line.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QLayout>
#include <QMenuBar>
#include <QSocketNotifier>
#include <cstdio>
#include <ctime>

#include "portable/streams/tav-localize.h"
#include "programs/shell-terminal/shell-terminal-frame.h"
#include "programs/shell-terminal/shell-terminal-options-dlg.h"
#include "terminal/tav-ssh-shell-session.h"

using CStr = TAV::CStringT<char>;

namespace {

FILE* g_pLog = nullptr;
int g_aTermPipe[2] = {-1, -1};

// SIGTERM (the session ending, a service stopping the program) closes the
// window as the user would, so that the options are still saved.
void OnTermSignal(int) {
  char c = 1;
  ssize_t n = write(g_aTermPipe[1], &c, 1);
  (void)n;
}

void LogLine(const CStr& s) {
  if (!g_pLog) return;
  fputs(s.GetRawString(), g_pLog);
  if (s.IsEmpty() || s[s.GetLength() - 1] != '\n') fputc('\n', g_pLog);
  fflush(g_pLog);
}

}  // namespace

int main(int argc, char** argv) {
  CCmdLineArgv args;
  for (int i = 1; i < argc; ++i) args.m_args.Add(CStr(argv[i]));
  CStr sFirst = argc > 1 ? CStr(argv[1]) : CStr();
  CSSHClientSettings& settings = g_SSHClientSettings;
  CStr sErr;
  bool bArgsOk = true;
  CStr sTestFile;
  if (sFirst.IsEqualNoCase("/ssh-connect")) {
    settings.m_nMode = 0;
  } else if (sFirst.IsEqualNoCase("/options")) {
    settings.m_nMode = 1;
  } else if (sFirst.IsEqualNoCase("/test") && argc > 2) {
    settings.m_nMode = 2;
    sTestFile = argv[2];
  } else {
    bArgsOk = false;
    sErr = sFirst;
  }
  {
    CStr sParseErr;
    if (!settings.ParseCommandLine(args, sParseErr) && bArgsOk) {
      bArgsOk = false;
      sErr = sParseErr;
    }
  }

  CStr sLogPath = settings.m_sLogFile;
  if (sLogPath.IsEmpty()) {
    const char* pszTmp = getenv("TMPDIR");
    sLogPath = CStr(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/shell-terminal-trace.log";
  }
  g_pLog = fopen(sLogPath.GetRawString(), "a");
  {
    CStr s;
    s.Format("--- shell-terminal ver %d.%d.%d.%d on %s %s ---", 1, 0, 0, 0, "Linux", "x86_64");
    LogLine(s);
    char szHost[256] = {}, szExe[4096] = {};
    gethostname(szHost, sizeof szHost - 1);
    ssize_t nExe = readlink("/proc/self/exe", szExe, sizeof szExe - 1);
    if (nExe > 0) szExe[nExe] = 0;
    const char* pszUser = getenv("USER");
    s.Format(
        "--- g_bElevated=%d g_bIsUserInAdminGroup=%d OsCompName=%s SysUser=%s DomainUser=%s "
        "ExePath=%s",
        geteuid() == 0 ? 1 : 0, geteuid() == 0 ? 1 : 0, szHost, pszUser ? pszUser : "",
        pszUser ? pszUser : "", szExe);
    LogLine(s);
  }
  if (!bArgsOk) {
    CStr s;
    s.Format("Wrong command line args: %s", sErr.GetRawString());
    LogLine(s);
    LogLine("--- shell-terminal finished ---");
    return 1;
  }

  TavSSHInitTexts();
  TavSSHSetShellSessionFactory(&TavSSHNewShellSession);
  TavTermErr err;
  if (!settings.m_sLanguageFile.IsEmpty()) {
    CStr sMsg;
    if (!CLocalizedString::LoadLocalizedStrings(settings.m_sLanguageFile, false, err, sMsg)) {
      LogLine("Cannot use the language file: " + sMsg);
      CLocalizedString::SetDefaultLanguage();  // the file is forgotten
    }
  }
  CClientSSHOptions options;
  if (!settings.m_sOptionsFile.IsEmpty()) {
    CStr sMsg;
    if (!options.LoadFromFile(settings.m_sOptionsFile, err, sMsg)) LogLine(sMsg);
  }
  CClientSSHOptions readOptions = options;
  if (!options.ParseCommandLine(args, sErr) || !TavSSHReadSecrets(settings, options, err, sErr)) {
    CStr s;
    s.Format("Wrong command line args: %s", sErr.GetRawString());
    LogLine(s);
    LogLine("--- shell-terminal finished ---");
    return 1;
  }

  QApplication app(argc, argv);
  CClientSSHOptions final = options;
  if (settings.m_nMode == 1) {
    CSSHOptionsDialog dlg(options);
    if (dlg.Load(err, sErr) && dlg.DoModal(0) == 1) final = dlg.m_options;
  } else {
    TavSSHResetBlankSym();
    TavSSHClientFrame frame;
    frame.Progress().m_nLogLevel = settings.m_nLogLevel;
    frame.Progress().m_fnWrite = [](int, const CStr& s) { LogLine(s); };
    QString sTitle;
    if (settings.m_nMode == 2)
      sTitle = QStringLiteral("shell-terminal: test mode: %1")
                   .arg(QString::fromUtf8(sTestFile.GetRawString()));
    else if (!settings.m_sServerName.IsEmpty())
      sTitle = QString::fromUtf8(settings.m_sServerName.GetRawString());
    else
      sTitle = QStringLiteral("%1:%2")
                   .arg(QString::fromUtf8(options.m_sHost.GetRawString()))
                   .arg(options.m_nPort);
    sTitle += QStringLiteral(" - shell-terminal");
    if (!frame.CreateWindow(options, sTitle, err, sErr)) {
      LogLine(sErr);
    } else {
      QMenuBar* pBar = new QMenuBar(frame.Window());
      QMenu* pMenu = pBar->addMenu(QStringLiteral("File"));
      QObject::connect(pMenu->addAction(QStringLiteral("Options")), &QAction::triggered,
                       [&frame] { frame.ShowOptions(); });
      QObject::connect(pMenu->addAction(QStringLiteral("Quit")), &QAction::triggered,
                       [&frame] { frame.OnSessionEnd("user closes app"); });
      frame.Window()->layout()->setMenuBar(pBar);
      std::unique_ptr<QSocketNotifier> pTermNotifier;
      if (pipe2(g_aTermPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        pTermNotifier = std::make_unique<QSocketNotifier>(g_aTermPipe[0], QSocketNotifier::Read);
        QObject::connect(pTermNotifier.get(), &QSocketNotifier::activated, [&frame] {
          char buf[16];
          while (::read(g_aTermPipe[0], buf, sizeof buf) > 0) {
          }
          frame.OnSessionEnd("terminated");
        });
        struct sigaction sa = {};
        sa.sa_handler = OnTermSignal;
        sigaction(SIGTERM, &sa, nullptr);
      }
      if (settings.m_nMode == 2) {
        if (!frame.TestMode(sTestFile, err, sErr)) LogLine("Test mode: error: " + sErr);
      } else if (!frame.Connect(err, sErr)) {
        LogLine("Connection is not established: " + sErr);
      }
      app.exec();
      final = frame.Options();
    }
  }
  if (!settings.m_sOptionsFile.IsEmpty() && final != readOptions) {
    CStr sMsg;
    if (!final.SaveToFile(settings.m_sOptionsFile, err, sMsg)) LogLine(sMsg);
  }
  LogLine("--- shell-terminal finished ---");
  if (g_pLog) fclose(g_pLog);
  return 0;
}
