// table-layout-bench.cpp: one table layout pass after a width change, on a
// grid of 40 columns by 25 rows, beside Qt's grid layout over spacer items
// of the same sizes ("TableLayout40x25/tav" and ".../std").
//
// Columns cycle through fixed (20 pixels), percent (1 each), flexible and
// by-content widths; every cell's element needs 10 by 8 and prefers
// 16..20 by 12. Each iteration lays the grid out at the other of two
// widths, so neither side can answer from the last placement.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGridLayout>
#include <QSpacerItem>
#include <memory>
#include <vector>

#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-table-layout.h"

namespace {

// Times one relayout of the same 1,000 cells in two layout engines. One case fills a flat
// container with cell elements whose properties carry the width rule and the row ends, and passes
// it to the table layout; the other expresses similar rules through the size policies and stretch
// factors of spacer items in a Qt grid. Both place the grid once before the timing starts, then
// alternate between the two widths and read back the last column's width. The Qt case needs an
// application object first.
constexpr int kColumns = 40;
constexpr int kRows = 25;
constexpr int kWidths[2] = {1400, 1600};
constexpr int kHeight = 400;

// A cell with constant answers: it has no parent and does nothing when it is moved, so its own
// share of a pass is little more than the size queries.
class CCellElement : public CTavUIElementBase {
 public:
  explicit CCellElement(int nPrefWidth) : CTavUIElementBase(nullptr), m_nPrefWidth(nPrefWidth) {
    SetInitialized(true);
  }
  void* GetNativeInterface() override { return nullptr; }
  TavRect GetScreenPosition() override { return GetPosition(); }

 protected:
  void OnLayoutChanged() override {}
  TavSize DoGetMinSize() override { return TavSize(10, 8); }
  bool DoGetPreferredSize(TavSize& size) override {
    size = TavSize(m_nPrefWidth, 12);
    return true;
  }

 private:
  int m_nPrefWidth;
};

// Depends on the column alone, so all cells of a column agree: column 3 asks for 16 + 3 = 19,
// column 39 for 16 + 4 = 20.
int PrefWidth(int nColumn) { return 16 + nColumn % 5; }

void TableLayout40x25_tav(benchmark::State& state) {
  CTavUIContainer children;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      auto* p = new CCellElement(PrefWidth(c));
      switch (c % 4) {
        case 0:
          p->SetProperty(CellWidthLengthMode, CTavUIVariant(int(enTavUILengthPixels)));
          p->SetProperty(CellWidthLengthValue, CTavUIVariant(20));
          break;
        case 1:
          p->SetProperty(CellWidthLengthMode, CTavUIVariant(int(enTavUILengthPercents)));
          p->SetProperty(CellWidthLengthValue, CTavUIVariant(1));
          break;
        case 2:
          p->SetProperty(CellWidthLengthMode, CTavUIVariant(int(enTavUILengthFlexible)));
          break;
        default:
          break;  // by content
      }
      // The container is a flat list, so the cell in column 39 carries the row break.
      if (c == kColumns - 1) p->SetProperty(CellLastInRow, CTavUIVariant(true));
      children.AddElement(p);
    }
  CTavUITableLayout layout;
  layout.UpdateLayout(&children, TavRect(0, 0, kWidths[0], kHeight), true, false);
  int i = 0;
  for (auto _ : state) {
    // i is raised before use: the first timed pass goes to 1600, after the untimed one at 1400,
    // and the next one back to 1400.
    layout.UpdateLayout(&children, TavRect(0, 0, kWidths[++i & 1], kHeight), true, false);
    benchmark::DoNotOptimize(layout.GetColumnWidth(kColumns - 1));
  }
  children.RemoveAll();
}

// Returns the existing application or makes one on the first call. QApplication refers to argc and
// argv for its whole life, so they are static, and the platform variable must be set before the
// constructor reads it.
QApplication& App() {
  static int argc = 1;
  static char name[] = "zemo_bench";
  static char* argv[] = {name, nullptr};
  if (auto* pApp = qobject_cast<QApplication*>(QCoreApplication::instance())) return *pApp;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

void TableLayout40x25_std(benchmark::State& state) {
  App();
  auto grid = std::make_unique<QGridLayout>();
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(0);
  grid->setVerticalSpacing(0);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      QSpacerItem* pItem = nullptr;
      switch (c % 4) {
        case 0:
          pItem = new QSpacerItem(20, 12, QSizePolicy::Fixed, QSizePolicy::Preferred);
          break;
        case 1:
        case 2:
          pItem = new QSpacerItem(PrefWidth(c), 12, QSizePolicy::Expanding, QSizePolicy::Preferred);
          break;
        default:
          pItem = new QSpacerItem(PrefWidth(c), 12, QSizePolicy::Preferred, QSizePolicy::Preferred);
          break;
      }
      // The grid takes ownership of the item and deletes it with itself.
      grid->addItem(pItem, r, c);
    }
  // Percent and flexible columns both get stretch 1 here; these 20 columns share the width the
  // others leave over.
  for (int c = 0; c < kColumns; ++c)
    if (c % 4 == 1 || c % 4 == 2) grid->setColumnStretch(c, 1);
  grid->setGeometry(QRect(0, 0, kWidths[0], kHeight));
  int i = 0;
  for (auto _ : state) {
    grid->setGeometry(QRect(0, 0, kWidths[++i & 1], kHeight));
    benchmark::DoNotOptimize(grid->itemAtPosition(0, kColumns - 1)->geometry().width());
  }
}

}  // namespace

BENCHMARK(TableLayout40x25_tav)->Name("TableLayout40x25/tav");
BENCHMARK(TableLayout40x25_std)->Name("TableLayout40x25/std");
