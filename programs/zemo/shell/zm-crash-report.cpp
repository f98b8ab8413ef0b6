// zm-crash-report.cpp: the crash handler and the crash report window (see
// zm-crash-report.h).
#include "programs/zemo/shell/zm-crash-report.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "portable/services/qz-support-ticket.h"
#include "portable/sys/tav-log.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "programs/zemo/shell/zm-preferences.h"

using CStr = TAV::CStringT<char>;

// Written into each report and compared again by `ZmIsActualCrash`, so after a change of this
// value the reports left by the earlier version are no longer offered.
const char kZmClientVersion[] = "2.6.4.4";

namespace {

// Filled by `ZmInstallCrashHandler` before the handlers are set, so that the handler need not
// allocate or look up the path. With at most 1023 characters here, the file name's 52 at most and
// the final zero, the handler's 1200-byte buffer is large enough.
char g_szCrashFolder[1024];
// A stack for the handler itself: after a stack overflow the normal one has no room left to run
// it.
char g_altStack[64 * 1024];
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Async-signal-safe text helpers.
size_t Append(char* pBuf, size_t n, size_t nMax, const char* psz) {
  while (*psz != 0 && n + 1 < nMax) pBuf[n++] = *psz++;
  // The loop stops one short of nMax, which leaves room for this zero. Text that does not fit is
  // cut off, and the returned length can be passed to the next call.
  pBuf[n] = 0;
  return n;
}

// The digits come out lowest first and are then copied backwards: 305 is held as "503" and written
// as "305". The do-while makes zero give "0", and 23 places are enough for the 20 digits of a
// 64-bit value.
size_t AppendNum(char* pBuf, size_t n, size_t nMax, unsigned long v) {
  char tmp[24];
  int i = 0;
  do {
    tmp[i++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && i < 23);
  while (i > 0 && n + 1 < nMax) pBuf[n++] = tmp[--i];
  pBuf[n] = 0;
  return n;
}

const char* SigName(int n) {
  switch (n) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "?";
  }
}

// Runs in a process whose heap and locks may be broken, so it keeps to stack buffers and plain
// system calls. The file is named by time and process id, as in "crash-1000-42.txt". When it
// cannot be created the report is skipped, but the signal is still raised again. That signal is
// blocked while its handler runs, so it takes effect when the handler returns.
void OnFatalSignal(int nSig, siginfo_t*, void*) {
  const int e = errno;
  char path[1200];
  size_t n = Append(path, 0, sizeof path, g_szCrashFolder);
  n = Append(path, n, sizeof path, "/crash-");
  n = AppendNum(path, n, sizeof path, static_cast<unsigned long>(time(nullptr)));
  n = Append(path, n, sizeof path, "-");
  AppendNum(path, n, sizeof path, static_cast<unsigned long>(getpid()));
  Append(path, strlen(path), sizeof path, ".txt");
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    char head[512];
    // `ZmIsActualCrash` looks for "Version: " and reads up to the next space or line end, so this
    // layout and that parser must change together.
    size_t h = Append(head, 0, sizeof head, "Zemo crash report\nVersion: ");
    h = Append(head, h, sizeof head, kZmClientVersion);
    h = Append(head, h, sizeof head, "\nSignal: ");
    h = AppendNum(head, h, sizeof head, static_cast<unsigned long>(nSig));
    h = Append(head, h, sizeof head, " (");
    h = Append(head, h, sizeof head, SigName(nSig));
    h = Append(head, h, sizeof head, ")\nPid: ");
    h = AppendNum(head, h, sizeof head, static_cast<unsigned long>(getpid()));
    h = Append(head, h, sizeof head, "\nBacktrace:\n");
    if (write(fd, head, h) < 0) {
    }
    void* frames[64];
    const int nFrames = backtrace(frames, 64);
    // Writes straight to the descriptor, whereas `backtrace_symbols` would allocate its result
    // with malloc.
    backtrace_symbols_fd(frames, nFrames, fd);
    close(fd);
  }
  errno = e;
  // SA_RESETHAND put the default action back: the signal ends the process.
  raise(nSig);
}

// The string is cut to the bytes really read, so a short file gives its whole content and one that
// cannot be opened gives an empty string.
std::string ReadHead(const std::string& sPath, size_t nMax) {
  std::ifstream f(sPath, std::ios::binary);
  std::string s(nMax, '\0');
  f.read(s.data(), static_cast<std::streamsize>(nMax));
  s.resize(static_cast<size_t>(f.gcount()));
  return s;
}

std::string BaseName(const std::string& s) {
  const size_t n = s.rfind('/');
  return n == std::string::npos ? s : s.substr(n + 1);
}

}  // namespace

// `ZmRunCrashReportWindow` finds the profile again by cutting a report's path at "/Crashes/", so
// the folder's name must stay the same in both places.
std::string ZmCrashReportFolder(const std::string& sProfile) { return sProfile + "/Crashes"; }

bool ZmInstallCrashHandler(const std::string& sProfile, TavTermErr& err, CStr& sErr) {
  const std::string sFolder = ZmCrashReportFolder(sProfile);
  // A folder that already exists is fine. mkdir makes one level, so the profile folder itself must
  // be there.
  if (mkdir(sFolder.c_str(), 0700) != 0 && errno != EEXIST) {
    err = TavTErr_Failure;
    sErr = ("cannot make " + sFolder + ": " + strerror(errno)).c_str();
    return false;
  }
  if (sFolder.size() >= sizeof g_szCrashFolder) {
    err = TavTErr_Failure;
    sErr = "crash report folder path too long";
    return false;
  }
  memcpy(g_szCrashFolder, sFolder.c_str(), sFolder.size() + 1);
  // The first backtrace loads the unwinder: never inside the handler.
  void* frames[2];
  backtrace(frames, 2);
  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof g_altStack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = &OnFatalSignal;
  // SA_ONSTACK selects the stack registered above, and SA_RESETHAND keeps a repeated signal from
  // entering the handler again.
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int n : kSignals) sigaction(n, &sa, nullptr);
  return true;
}

bool ZmIsActualCrash(const std::string& sPath) {
  const std::string s = ReadHead(sPath, 1024);
  const size_t n = s.find("Version: ");
  if (n == std::string::npos) return false;
  const size_t b = n + 9, e = s.find_first_of(" \r\n", b);
  return s.substr(b, e == std::string::npos ? std::string::npos : e - b) == kZmClientVersion;
}

// The name tests come before the file is opened, as they are cheaper. A missing folder gives an
// empty list. Sorting by name puts reports in order of time as long as their time stamps have the
// same number of digits.
std::vector<std::string> ZmFindCrashReportPaths(const std::string& sProfile, bool bOnlyRecent) {
  std::vector<std::string> paths;
  const std::string sFolder = ZmCrashReportFolder(sProfile);
  DIR* d = opendir(sFolder.c_str());
  if (d == nullptr) return paths;
  while (dirent* p = readdir(d)) {
    const std::string sName = p->d_name;
    if (sName.rfind("crash-", 0) != 0 || sName.size() < 4 ||
        sName.compare(sName.size() - 4, 4, ".txt") != 0)
      continue;
    if (bOnlyRecent && PreferencesManager::sharedInstance(sProfile).existOldCrash(sName)) continue;
    const std::string sPath = sFolder + "/" + sName;
    if (ZmIsActualCrash(sPath)) paths.push_back(sPath);
  }
  closedir(d);
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool ZmSendCrashReports(const std::vector<std::string>& paths, const std::string& sLogFolder,
                        TavTermErr& err, CStr& sErr) {
  QzTicket_AddFile(sLogFolder.c_str());
  for (const auto& s : paths) QzTicket_AddFile(s.c_str());
  char tmpl[] = "/tmp/zemoCrash-XXXXXX";
  // mkstemp reserves a unique name by creating the file; the archive is then written by path, so
  // the descriptor is not needed. From here on both ways out must unlink it.
  const int fd = mkstemp(tmpl);
  if (fd < 0) {
    err = TavTErr_Failure;
    sErr = "cannot make the archive's file";
    return false;
  }
  close(fd);
  const CStr sZip = tmpl;
  TavHttpFileOp op;
  if (!QzCreateDiagnosticFile(sZip, op, sErr)) {
    g_lf.WriteDateLogFmtA(
        "=== sendReport, cannot create ZIP file with logs and crashes at path: %s, error: %s\n",
        sZip.GetRawString(), sErr.GetRawString());
    unlink(tmpl);
    err = TavTErr_Failure;
    return false;
  }
  const QzSupportTicketSettings settings = QzGetSupportTicketSettings();
  CStr sResult;
  const CStr sName = CStr("crash-1-") + kZmClientVersion;
  const bool bOk =
      QzUploadFileToSupportBlock(settings.sProductServerUrl, sZip, sName, sResult, op, err, sErr);
  if (!bOk)
    g_lf.WriteDateLogFmtA("=== sendReport, QzUploadFileToSupportWhole() failed, error: %s\n",
                          sErr.GetRawString());
  unlink(tmpl);
  return bOk;
}

// Returns 0 when closed and 1 after a send, even a failed one. Closing also marks the reports as
// handled, while a failed send leaves them unmarked, so that the next start offers them again.
int ZmRunCrashReportWindow(const std::vector<std::string>& paths, const std::string& sLogFolder,
                           QWidget* pParent) {
  QDialog dlg(pParent);
  dlg.setObjectName("zemo-crash-report");
  dlg.setWindowTitle("Zemo Crash Report");
  auto* pLayout = new QVBoxLayout(&dlg);
  auto* pLabel =
      new QLabel(paths.empty() ? "You can send the logs of Zemo to Zemo support."
                               : "Zemo ended unexpectedly last time. You can send the crash "
                                 "reports below, together with the logs, to Zemo support.",
                 &dlg);
  pLabel->setWordWrap(true);
  pLabel->setObjectName("zemo-crash-text");
  pLayout->addWidget(pLabel);
  auto* pText = new QPlainTextEdit(&dlg);
  pText->setObjectName("zemo-crash-reports");
  pText->setReadOnly(true);
  std::string sAll;
  for (const auto& s : paths) sAll += ReadHead(s, 65536) + "\n\n";
  pText->setPlainText(QString::fromStdString(sAll));
  pLayout->addWidget(pText);
  pText->setVisible(!paths.empty());
  auto* pButtons = new QHBoxLayout;
  pButtons->addStretch();
  auto* pSend = new QPushButton("Send Report", &dlg);
  pSend->setObjectName("zemo-crash-send");
  auto* pClose = new QPushButton("Close", &dlg);
  pClose->setObjectName("zemo-crash-close");
  pButtons->addWidget(pClose);
  pButtons->addWidget(pSend);
  pLayout->addLayout(pButtons);
  pSend->setDefault(true);
  if (paths.empty()) {
    pSend->setText("Send Logs");
    dlg.resize(420, 120);
  } else {
    dlg.resize(560, 380);
  }
  bool bHandled = true;
  QObject::connect(pClose, &QPushButton::clicked, &dlg, [&] { dlg.done(0); });
  QObject::connect(pSend, &QPushButton::clicked, &dlg, [&] {
    // The nested loop below still delivers clicks, so the buttons are disabled to prevent a second
    // send.
    pSend->setEnabled(false);
    pClose->setEnabled(false);
    pLabel->setText("Sending the crash reports...");
    // The upload runs on a worker; the window keeps answering meanwhile.
    std::atomic<bool> bDone{false};
    bool bOk = false;
    TavTermErr err = TavTErr_None;
    CStr sErr;
    // The worker writes to locals of this lambda, so it must be joined before they go out of
    // scope. `bDone` is set last; the 50 ms poll sees it and ends the loop, and the results are
    // read after the join.
    std::thread t([&] {
      bOk = ZmSendCrashReports(paths, sLogFolder, err, sErr);
      bDone = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (bDone) loop.quit();
    });
    poll.start(50);
    loop.exec();
    t.join();
    if (!bOk) {
      bHandled = false;
      ZmShowGuiError(std::string("Cannot send the crash reports: ") + sErr.GetRawString(), &dlg);
    }
    dlg.done(1);
  });
  const int n = dlg.exec();
  if (bHandled) {
    // From "/p/Crashes/crash-1000-42.txt" this takes "/p", the profile whose preferences
    // `ZmFindCrashReportPaths` consults. With no paths the loop below does not run.
    const std::string sProfile =
        paths.empty() ? "" : paths[0].substr(0, paths[0].rfind("/Crashes/"));
    for (const auto& s : paths)
      PreferencesManager::sharedInstance(sProfile).saveOldCrashPreference(BaseName(s), true);
  }
  return n;
}
