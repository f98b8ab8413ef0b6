// tree-view-bench.cpp: the native tree view against QTreeView over a
// QStandardItemModel, with the same 1,000,000 rows (two columns: a name
// "item N" and a number in a shuffled order) in the same run:
//   - FirstPaint: a new view over the filled model, laid out at 800 x 600
//     and painted once;
//   - ScrollPage: one page further down, painted;
//   - Sort: by the number column, the order turned each time;
//   - TypeAhead: finding the one row whose name holds a typed word (the
//     word index of the name column is built by the first search, which
//     is measured apart), beside QTreeView's keyboard search.
// Offscreen platform, Fusion style, both sides alike.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeView>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ui/qt/tav-tree-mvc.h"
#include "ui/views/tav-tree-mvc-store.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kWidth = 800;
constexpr int kHeight = 600;

QApplication& TreeApp() {
  static int argc = 1;
  static char name[] = "zemo_bench";
  static char* argv[] = {name, nullptr};
  if (auto* pApp = qobject_cast<QApplication*>(QCoreApplication::instance())) return *pApp;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  return app;
}

// The number of row i: a permutation of 0..kRows-1.
int Number(int i) { return static_cast<int>((static_cast<int64_t>(i) * 7919) % kRows); }

CTavUITreeMVCStore* Store() {
  static CRefCountingPtr<CTavUITreeMVCStore> sp = [] {
    CRefCountingPtr<CTavUITreeMVCStore> s(new CTavUITreeMVCStore);
    s->SetColumnCount(2);
    char buf[32];
    for (int i = 0; i < kRows; i++) {
      CTavUITreeMVCIter it;
      s->Insert(CTavUITreeMVCIter(), ULONG_MAX, it);
      std::snprintf(buf, sizeof buf, "item %d", i);
      s->SetValue(it, 0, TAV::CStringT<char>(buf));
      std::snprintf(buf, sizeof buf, "%07d", Number(i));
      s->SetValue(it, 1, TAV::CStringT<char>(buf));
    }
    return s;
  }();
  return sp;
}

QStandardItemModel* QtModel() {
  static std::unique_ptr<QStandardItemModel> sp = [] {
    auto p = std::make_unique<QStandardItemModel>(kRows, 2);
    p->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Number")});
    for (int i = 0; i < kRows; i++) {
      p->setItem(i, 0, new QStandardItem(QStringLiteral("item %1").arg(i)));
      p->setItem(i, 1, new QStandardItem(QStringLiteral("%1").arg(Number(i), 7, 10, QChar('0'))));
    }
    return p;
  }();
  return sp.get();
}

int CompareValues(CTavUITreeMVCModel* pModel, int nColumnId, const CTavUITreeMVCIter& a,
                  const CTavUITreeMVCIter& b) {
  const uint16_t c = static_cast<uint16_t>(nColumnId == 2 ? 1 : 0);
  return std::strcmp(pModel->GetValue(a, c), pModel->GetValue(b, c));
}

// Our tree in a window of its own.
struct OurView {
  std::unique_ptr<QWidget> pWindow;
  CRefCountingPtr<CTavUITreeMVC> sp;
  QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};

  OurView() {
    pWindow = std::make_unique<QWidget>();
    pWindow->resize(kWidth, kHeight);
    sp = new CTavUITreeMVC;
    auto* pName = new CTavUITreeMVCColumn;
    pName->ID(1)->Title(u"Name")->ModelIndex(0);
    auto* pNumber = new CTavUITreeMVCColumn;
    pNumber->ID(2)->Title(u"Number")->ModelIndex(1);
    sp->Columns().Add(pName).Add(pNumber).EndColumns();
    sp->SetColumnWidth(0, 300);
    sp->SetColumnWidth(1, 200);
    sp->SetItemCompareFunc(&CompareValues);
    sp->SetModel(Store());
    sp->Initialize(pWindow.get(), true);
    sp->UpdateLayout(TavRect(0, 0, kWidth, kHeight), true);
  }
  ~OurView() {
    sp->DetachAllCallbacks();
    sp->Uninitialize(true);
    sp->SetModel(nullptr);
  }
  void Paint() {
    QPainter painter(&image);
    sp->PaintView(painter, QRect(0, 0, kWidth, kHeight));
  }
};

struct QtView {
  std::unique_ptr<QTreeView> p = std::make_unique<QTreeView>();
  QImage image{kWidth, kHeight, QImage::Format_ARGB32_Premultiplied};
  QtView() {
    p->setUniformRowHeights(true);  // its fast path for large models
    p->setModel(QtModel());
    p->resize(kWidth, kHeight);
    p->setColumnWidth(0, 300);
    p->setColumnWidth(1, 200);
  }
  void Paint() { p->render(&image); }
};

void BM_TreeFirstPaint_Ours(benchmark::State& state) {
  TreeApp();
  Store();
  for (auto _ : state) {
    auto pView = std::make_unique<OurView>();
    pView->Paint();
    benchmark::DoNotOptimize(pView->image.bits());
    state.PauseTiming();
    pView.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TreeFirstPaint_Ours)->Unit(benchmark::kMillisecond);

void BM_TreeFirstPaint_QTreeView(benchmark::State& state) {
  TreeApp();
  QtModel();
  for (auto _ : state) {
    auto pView = std::make_unique<QtView>();
    pView->Paint();
    benchmark::DoNotOptimize(pView->image.bits());
    state.PauseTiming();
    pView.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TreeFirstPaint_QTreeView)->Unit(benchmark::kMillisecond);

void BM_TreeScrollPage_Ours(benchmark::State& state) {
  TreeApp();
  OurView view;
  view.Paint();
  QScrollBar* pBar = view.sp->VerticalBar();
  for (auto _ : state) {
    if (pBar->value() + pBar->pageStep() >= pBar->maximum()) view.sp->SetVScrollPos(0);
    view.sp->OnScrollVert(1, 0);  // next page
    view.Paint();
    benchmark::DoNotOptimize(view.image.bits());
  }
}
BENCHMARK(BM_TreeScrollPage_Ours)->Unit(benchmark::kMicrosecond);

void BM_TreeScrollPage_QTreeView(benchmark::State& state) {
  TreeApp();
  QtView view;
  view.Paint();
  QScrollBar* pBar = view.p->verticalScrollBar();
  for (auto _ : state) {
    if (pBar->value() + pBar->pageStep() >= pBar->maximum()) pBar->setValue(0);
    pBar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    view.Paint();
    benchmark::DoNotOptimize(view.image.bits());
  }
}
BENCHMARK(BM_TreeScrollPage_QTreeView)->Unit(benchmark::kMicrosecond);

void BM_TreeSort_Ours(benchmark::State& state) {
  TreeApp();
  OurView view;
  view.Paint();
  bool bDescending = false;
  for (auto _ : state) {
    if (view.sp->GetSortColumnID() != 2) {
      view.sp->SetSortColumnID(2);
    } else {
      view.sp->SetSortOrder(bDescending ? CTavUITreeMVCBase::kSortDescending
                                        : CTavUITreeMVCBase::kSortAscending);
    }
    bDescending = !bDescending;
    view.Paint();
    benchmark::DoNotOptimize(view.image.bits());
  }
}
BENCHMARK(BM_TreeSort_Ours)->Unit(benchmark::kMillisecond);

void BM_TreeSort_QTreeView(benchmark::State& state) {
  TreeApp();
  QtView view;
  view.p->setSortingEnabled(false);
  view.Paint();
  bool bDescending = false;
  for (auto _ : state) {
    view.p->sortByColumn(1, bDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    bDescending = !bDescending;
    view.Paint();
    benchmark::DoNotOptimize(view.image.bits());
  }
}
BENCHMARK(BM_TreeSort_QTreeView)->Unit(benchmark::kMillisecond);

// Finding rows by what is typed: each step a name deeper in the list.
void Search(CTavUITreeMVC* pTree, const std::string& s) {
  CTavUITreeMVCClause clause;
  CTavUITreeMVCTerm term;
  term.column = 0;
  term.text = TAV::CStringT<char16_t>(std::u16string(s.begin(), s.end()).c_str());
  clause.AddTail(term);
  pTree->DoSearch(clause);
}

// The first search builds the column's word index (kept while the model
// does not change): measured apart.
void BM_TreeTypeAheadIndex_Ours(benchmark::State& state) {
  TreeApp();
  for (auto _ : state) {
    state.PauseTiming();
    auto pView = std::make_unique<OurView>();
    pView->Paint();
    state.ResumeTiming();
    Search(pView->sp, "999999");
    state.PauseTiming();
    pView.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TreeTypeAheadIndex_Ours)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TreeTypeAhead_Ours(benchmark::State& state) {
  TreeApp();
  OurView view;
  view.Paint();
  Search(view.sp, "0");
  view.sp->UndoSearch();
  int n = 0;
  for (auto _ : state) {
    // The index finds words by prefix: the number alone names one row,
    // as "item N" does for QTreeView's prefix match of the whole text.
    Search(view.sp, std::to_string(900000 + (n++ % 1000) * 97));
    if (view.sp->GetDisplaySet()->GetRowCount() != 1) state.SkipWithError("not one row");
    view.Paint();
    view.sp->UndoSearch();
  }
}
BENCHMARK(BM_TreeTypeAhead_Ours)->Unit(benchmark::kMicrosecond);

void BM_TreeTypeAhead_QTreeView(benchmark::State& state) {
  TreeApp();
  QtView view;
  view.Paint();
  int n = 0;
  for (auto _ : state) {
    view.p->setCurrentIndex(QtModel()->index(0, 0));
    const QString s = QStringLiteral("item %1").arg(900000 + (n++ % 1000) * 97);
    view.p->keyboardSearch(QString());  // a new search, not a continued one
    view.p->keyboardSearch(s);
    if (view.p->currentIndex().row() == 0) state.SkipWithError("not found");
    view.Paint();
  }
}
BENCHMARK(BM_TreeTypeAhead_QTreeView)->Unit(benchmark::kMicrosecond);

}  // namespace
