// The dashboard: the client program `zemo` started until its dashboard
// window is shown (a process of its own, offscreen, with a fresh profile
// and no account: no tray here, so the dashboard opens at start), and the
// My Computers tab with 1,000 computers of the account: the rows built
// from the mounter's listed servers and shown in the native list (a tab
// filled from nothing), and a page of the list scrolled and painted.
// QTreeWidget filled with the same texts is the yardstick of the fill.
// Memory: the client's peak RSS when its dashboard is shown; the fill's
// heap growth (mallinfo2) and RSS growth with the filled tab still alive.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench-peers.h"
#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-dashboard.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "ui/qt/tav-list-view.h"

namespace {

constexpr int kComputers = 1000;

// The client refuses root: as root it runs as user nobody.
constexpr uid_t kNobody = 65534;
// The client's log line once the dashboard's first paint is done.
constexpr const char* kShownLine = "Dashboard shown";
constexpr int kStartTimeoutMs = 30000;

std::string ReadAll(const std::string& sPath) {
  std::ifstream f(sPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Every file of the client's log folder, joined.
std::string ReadLogs(const std::string& sFolder) {
  std::string sAll;
  if (DIR* d = opendir(sFolder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') sAll += ReadAll(sFolder + "/" + e->d_name);
    closedir(d);
  }
  return sAll;
}

// One start of the client in a fresh home of its own: the folders made
// (the log folder too, so it is watched before the client writes), the
// process started, its log watched with inotify until the dashboard was
// shown, the peak RSS read, the process ended by its pid.
class CClientStart {
 public:
  CClientStart() : m_bRoot(geteuid() == 0) {
    if (!m_dir.Make("zemo-dash-bench")) {
      m_sProblem = "mkdtemp failed";
      return;
    }
    chmod(m_dir.Path().c_str(), 0755);
    m_sHome = m_dir.Path() + "/home";
    m_sRun = m_dir.Path() + "/run";
    m_sLogs = m_sHome + "/.local/state/Zemo/logs";
    for (const std::string& s : {m_sHome, m_sRun, m_sHome + "/.local", m_sHome + "/.local/state",
                                 m_sHome + "/.local/state/Zemo", m_sLogs}) {
      mkdir(s.c_str(), 0700);
      if (m_bRoot && chown(s.c_str(), kNobody, kNobody) != 0) m_sProblem = "cannot chown " + s;
    }
  }
  ~CClientStart() { End(); }
  CClientStart(const CClientStart&) = delete;
  CClientStart& operator=(const CClientStart&) = delete;

  // Starts the client and returns once its log says the dashboard was
  // shown; false with the reason.
  bool StartUntilShown(std::string& sProblem) {
    if (!m_sProblem.empty()) return Fail(sProblem, m_sProblem);
    const int fdWatch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fdWatch < 0 || inotify_add_watch(fdWatch, m_sLogs.c_str(), IN_MODIFY | IN_CREATE) < 0) {
      if (fdWatch >= 0) close(fdWatch);
      return Fail(sProblem, "inotify on " + m_sLogs + " failed");
    }
    // Everything the child needs is made before the fork (the benchmark's
    // process has Qt's threads: the child only makes system calls).
    const std::vector<std::string> env = {"HOME=" + m_sHome,
                                          "XDG_CONFIG_HOME=" + m_sHome + "/.config",
                                          "XDG_STATE_HOME=" + m_sHome + "/.local/state",
                                          "XDG_RUNTIME_DIR=" + m_sRun,
                                          "QT_QPA_PLATFORM=offscreen",
                                          "ZEMO_LAUNCH_SETUP=0",
                                          "PATH=/usr/local/bin:/usr/bin:/bin"};
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char szExe[] = ZEMO_CLIENT_EXE;
    char* argv[] = {szExe, nullptr};
    const std::string sOut = m_dir.Path() + "/out.txt";
    const int fdOut = open(sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool bRoot = m_bRoot;
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (fdOut >= 0) {
        dup2(fdOut, STDOUT_FILENO);
        dup2(fdOut, STDERR_FILENO);
      }
      if (bRoot && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                    setresuid(kNobody, kNobody, kNobody) != 0))
        _exit(126);
      execve(szExe, argv, envp.data());
      _exit(127);
    }
    if (fdOut >= 0) close(fdOut);
    if (m_pid < 0) {
      close(fdWatch);
      return Fail(sProblem, "fork failed");
    }
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    bool bShown = false;
    while (!bShown) {
      const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
                             tEnd - std::chrono::steady_clock::now())
                             .count();
      if (nLeft <= 0) break;
      pollfd p = {fdWatch, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::min<long>(nLeft, 1000))) > 0) {
        char buf[4096];
        while (read(fdWatch, buf, sizeof buf) > 0) {
        }
      }
      bShown = ReadLogs(m_sLogs).find(kShownLine) != std::string::npos;
      if (!bShown && waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        break;
      }
    }
    close(fdWatch);
    if (!bShown)
      return Fail(sProblem, "the client showed no dashboard: " + ReadAll(sOut) + ReadLogs(m_sLogs));
    m_nPeakKiB = zemo::bench::ProcStatusKiB("/proc/" + std::to_string(m_pid) + "/status", "VmHWM");
    return true;
  }
  // The client's peak RSS when the dashboard was shown.
  long PeakKiB() const { return m_nPeakKiB; }
  // SIGTERM to the client, then its end (SIGKILL when it has not ended
  // within 30 seconds).
  void End() {
    if (m_pid <= 0) return;
    const int fdPid = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
    kill(m_pid, SIGTERM);
    pollfd p = {fdPid, POLLIN, 0};
    if (fdPid < 0 || poll(&p, 1, kStartTimeoutMs) <= 0) kill(m_pid, SIGKILL);
    if (fdPid >= 0) close(fdPid);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  static bool Fail(std::string& sProblem, const std::string& s) {
    sProblem = s;
    return false;
  }

  zemo::bench::CTempDir m_dir;
  const bool m_bRoot;
  std::string m_sHome, m_sRun, m_sLogs, m_sProblem;
  pid_t m_pid = -1;
  long m_nPeakKiB = -1;
};

void BM_DashboardStartToShown(benchmark::State& state) {
  double dPeakKiB = 0;
  for (auto _ : state) {
    CClientStart client;
    std::string sProblem;
    const auto t0 = std::chrono::steady_clock::now();
    const bool bShown = client.StartUntilShown(sProblem);
    const auto t1 = std::chrono::steady_clock::now();
    if (!bShown) return state.SkipWithError(sProblem.c_str());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    dPeakKiB += static_cast<double>(client.PeakKiB());
  }
  state.counters["peak_rss_MiB"] =
      dPeakKiB / 1024.0 /
      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(BM_DashboardStartToShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Heap in use (mallinfo2) and RSS, to take the growth of one fill.
struct CMemMark {
  CMemMark() {
    malloc_trim(0);
    m_nHeap = mallinfo2().uordblks;
    m_nRssKiB = zemo::bench::ProcStatusKiB("/proc/self/status", "VmRSS");
  }
  double HeapKiB() const {
    return (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(m_nHeap)) / 1024.0;
  }
  double RssKiB() const {
    return static_cast<double>(zemo::bench::ProcStatusKiB("/proc/self/status", "VmRSS") -
                               m_nRssKiB);
  }
  size_t m_nHeap;
  long m_nRssKiB;
};

void SetMemCounters(benchmark::State& state, double dHeapKiB, double dRssKiB) {
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["heap_KiB"] = dHeapKiB / n;
  state.counters["rss_KiB"] = dRssKiB / n;
}

QApplication& DashApp() {
  static int argc = 1;
  static char name[] = "zemo_bench";
  static char* argv[] = {name, nullptr};
  if (auto* pApp = qobject_cast<QApplication*>(QCoreApplication::instance())) return *pApp;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  return app;
}

// The account's computers listed for one benchmark, unlisted at its end
// (not at the program's end: a server's destructor needs locks and the
// product's set-up, statics that may be gone by then).
class CListedComputers {
 public:
  CListedComputers() {
    char buf[64];
    QzCritSecLock lock(g_ListedServersCS, "bench");
    for (int i = 0; i < kComputers; i++) {
      auto s = std::make_unique<ZemoMountedServer>();
      std::snprintf(buf, sizeof buf, "computer-%04d", (i * 7919) % kComputers);
      s->m_sName = buf;
      s->m_sUrl = TAV::CStringT<char>("qztps://") + buf + ".u1.zemo";
      s->m_bListed = true;
      s->m_eState = i % 5 == 0 ? eZmMsOffline : eZmMsOnlineUnMounted;
      s->m_tOfflineSince = CTime(time(nullptr) - 3600);
      auto mp = std::make_unique<ZemoMountPoint>();
      mp->m_sName = buf;
      mp->m_mp_state.m_mount_status = s->m_eState;
      s->m_mountPoints[s->m_sUrl.GetRawString()] = std::move(mp);
      g_ListedServers[s->m_sUrl.GetRawString()] = std::move(s);
    }
  }
  ~CListedComputers() {
    QzCritSecLock lock(g_ListedServersCS, "bench");
    g_ListedServers.clear();
  }
  CListedComputers(const CListedComputers&) = delete;
  CListedComputers& operator=(const CListedComputers&) = delete;
};

CZemoDashboardDlg& Dashboard() {
  static CZemoDashboardDlg* p = [] {
    auto* d = new CZemoDashboardDlg(nullptr);
    TAV::CStringT<char> sErr;
    d->Init(sErr);
    d->CreateAndShow();
    QApplication::processEvents();
    return d;
  }();
  return *p;
}

void BM_DashboardTab1000Fill(benchmark::State& state) {
  DashApp();
  const CListedComputers computers;
  CZemoDashboardDlg& dash = Dashboard();
  double dHeapKiB = 0, dRssKiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const CMemMark mark;
    state.ResumeTiming();
    CMyComputersTab tab(&dash);
    tab.OnWindowCreated();
    tab.UpdateServerList();
    benchmark::DoNotOptimize(tab.Rows().size());
    state.PauseTiming();
    dHeapKiB += mark.HeapKiB();
    dRssKiB += mark.RssKiB();
    tab.OnWindowDestroying();
    // The list's views go with deleteLater: as the window's event loop
    // would, delete them now (else hundreds pile up in the window and
    // slow what runs after).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  SetMemCounters(state, dHeapKiB, dRssKiB);
}
BENCHMARK(BM_DashboardTab1000Fill)->Unit(benchmark::kMillisecond);

void BM_DashboardTab1000Fill_QTreeWidget(benchmark::State& state) {
  DashApp();
  double dHeapKiB = 0, dRssKiB = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const CMemMark mark;
    state.ResumeTiming();
    QTreeWidget tree;
    tree.setColumnCount(5);
    char buf[64];
    for (int i = 0; i < kComputers; i++) {
      std::snprintf(buf, sizeof buf, "computer-%04d", i);
      auto* p = new QTreeWidgetItem(&tree);
      p->setText(0, QString::fromUtf8(buf));
      p->setText(1, QStringLiteral("Mount Explore"));
      p->setText(2, QStringLiteral("RDP VNC"));
      p->setText(3, QStringLiteral("Web"));
      p->setText(4, QStringLiteral("Online"));
    }
    benchmark::DoNotOptimize(tree.topLevelItemCount());
    state.PauseTiming();
    dHeapKiB += mark.HeapKiB();
    dRssKiB += mark.RssKiB();
    state.ResumeTiming();
  }
  SetMemCounters(state, dHeapKiB, dRssKiB);
}
BENCHMARK(BM_DashboardTab1000Fill_QTreeWidget)->Unit(benchmark::kMillisecond);

void BM_DashboardTab1000ScrollPage(benchmark::State& state) {
  DashApp();
  const CListedComputers computers;
  CZemoDashboardDlg& dash = Dashboard();
  auto* pTab = dynamic_cast<CMyComputersTab*>(dash.GetTab(0));
  pTab->UpdateServerList();
  QApplication::processEvents();
  QWidget* pView = pTab->ListView()->View();
  CTavUIListViewAlmostTree* pTree = pTab->ListView()->List()->GetTree();
  QImage image(pView->size(), QImage::Format_ARGB32_Premultiplied);
  int nPage = 0;
  for (auto _ : state) {
    if (++nPage * 20 >= kComputers) {
      pTree->SetVScrollPos(0);
      nPage = 0;
    }
    pTree->OnScrollVert(1, 0);  // the next page
    QPainter painter(&image);
    pView->render(&painter);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_DashboardTab1000ScrollPage)->Unit(benchmark::kMicrosecond);

}  // namespace
