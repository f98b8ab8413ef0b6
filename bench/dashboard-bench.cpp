// The dashboard's My Computers tab with 1,000 computers of the account:
// the rows built from the mounter's listed servers and shown in the
// native list (a tab filled from nothing), and a page of the list
// scrolled and painted. QTreeWidget filled with the same texts is the
// yardstick of the fill.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTreeWidget>
#include <cstdio>

#include "mounter/zm-mount-point.h"
#include "mounter/zm-mounted-servers.h"
#include "programs/zemo/dashboard/zm-dashboard-list.h"
#include "programs/zemo/dashboard/zm-dashboard.h"
#include "programs/zemo/dashboard/zm-servers-tab.h"
#include "ui/qt/tav-list-view.h"

namespace {

constexpr int kComputers = 1000;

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

void ListComputers() {
  if (g_ListedServers.size() >= kComputers) return;
  char buf[64];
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
  ListComputers();
  CZemoDashboardDlg& dash = Dashboard();
  for (auto _ : state) {
    CMyComputersTab tab(&dash);
    tab.OnWindowCreated();
    tab.UpdateServerList();
    benchmark::DoNotOptimize(tab.Rows().size());
    state.PauseTiming();
    tab.OnWindowDestroying();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DashboardTab1000Fill)->Unit(benchmark::kMillisecond);

void BM_DashboardTab1000Fill_QTreeWidget(benchmark::State& state) {
  DashApp();
  for (auto _ : state) {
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
  }
}
BENCHMARK(BM_DashboardTab1000Fill_QTreeWidget)->Unit(benchmark::kMillisecond);

void BM_DashboardTab1000ScrollPage(benchmark::State& state) {
  DashApp();
  ListComputers();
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
