// tree-store-bench.cpp: the tree views' in-memory store against a plain
// standard-library tree (a hash map of nodes with child vectors): building
// 1,000,000 items (1,000 parents of 999 children, one value each, filled
// in order) and walking every item in pre-order reading its value.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "portable/core/tav-ref-ptr.h"
#include "ui/views/tav-tree-mvc-store.h"

namespace {

// Builds the same two-level tree in the view store and in a standard-library counterpart, then
// times the building and the walking separately. The builders insert parents and children at
// growing indexes, so each item lands at the end of its siblings. The walkers recurse from the
// invisible root and add up the text lengths, so every value is really read. The walk cases build
// their tree once, before the timed loop.
constexpr int kParents = 1000;
constexpr int kChildren = 999;  // with the parents: 1,000,000 items

// The yardstick: what a program would write with the standard library.
struct StdTree {
  struct Node {
    uint64_t nParent = 0;
    std::vector<std::string> values;
    std::vector<uint64_t> children;
  };
  std::unordered_map<uint64_t, Node> nodes{{0, Node()}};
  uint64_t nLastId = 0;

  // An index past the end is cut to the number of siblings and so appends. The parent must exist
  // already: the lookup by [] would otherwise create an empty node that hangs under nothing.
  uint64_t Insert(uint64_t nParent, size_t nIndex, const std::string& sValue) {
    const uint64_t nId = ++nLastId;
    Node& node = nodes[nId];
    node.nParent = nParent;
    node.values.assign(1, sValue);
    std::vector<uint64_t>& siblings = nodes[nParent].children;
    if (nIndex > siblings.size()) nIndex = siblings.size();
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(nIndex), nId);
    return nId;
  }
};

CRefCountingPtr<CTavUITreeMVCStore> BuildTav() {
  CRefCountingPtr<CTavUITreeMVCStore> spStore(new CTavUITreeMVCStore);
  spStore->SetColumnCount(1);
  CTavUITreeMVCRow row(1, 1);
  for (int p = 0; p < kParents; p++) {
    // The row is reused for all inserts, and the child loop left "child" in it, so the text is set
    // again for each parent.
    row[0] = "parent";
    CTavUITreeMVCIter parent;
    // A default iterator as parent means the top level; the call fills in the new item's iterator,
    // which the child loop then inserts under.
    spStore->InsertWithValues(CTavUITreeMVCIter(), row, static_cast<unsigned long>(p), parent);
    row[0] = "child";
    for (int c = 0; c < kChildren; c++) {
      CTavUITreeMVCIter child;
      spStore->InsertWithValues(parent, row, static_cast<unsigned long>(c), child);
    }
  }
  return spStore;
}

StdTree BuildStd() {
  StdTree tree;
  for (int p = 0; p < kParents; p++) {
    const uint64_t nParent = tree.Insert(0, static_cast<size_t>(p), "parent");
    for (int c = 0; c < kChildren; c++) tree.Insert(nParent, static_cast<size_t>(c), "child");
  }
  return tree;
}

void BM_TreeBuild_tav(benchmark::State& state) {
  for (auto _ : state) {
    auto spStore = BuildTav();
    benchmark::DoNotOptimize(spStore->GetItemCount());
  }
}

void BM_TreeBuild_std(benchmark::State& state) {
  for (auto _ : state) {
    // The tree is destroyed at the end of the loop body, so tearing it down is part of the
    // measured time.
    StdTree tree = BuildStd();
    benchmark::DoNotOptimize(tree.nodes.size());
  }
}

// Pre-order over the whole store through the model's own walk.
size_t WalkTav(CTavUITreeMVCStore* pStore, const CTavUITreeMVCIter& parent) {
  size_t nBytes = 0;
  CTavUITreeMVCIter it;
  // Moves to the first child; a leaf has none, which ends the recursion.
  if (!pStore->GetIterator(parent, it)) return 0;
  do {
    nBytes += static_cast<size_t>(pStore->GetValue(it, 0).GetLength());
    // The subtree is walked before GetNext moves the iterator on to the next sibling, which gives
    // the pre-order.
    nBytes += WalkTav(pStore, it);
  } while (pStore->GetNext(it));
  return nBytes;
}

// Uses at() because the tree is const; each child costs one lookup for its value and one more for
// its child list. The total is 1,000 * 6 + 999,000 * 5 = 5,001,000 bytes.
size_t WalkStd(const StdTree& tree, uint64_t nParent) {
  size_t nBytes = 0;
  for (uint64_t nChild : tree.nodes.at(nParent).children) {
    nBytes += tree.nodes.at(nChild).values[0].size();
    nBytes += WalkStd(tree, nChild);
  }
  return nBytes;
}

void BM_TreeWalk_tav(benchmark::State& state) {
  auto spStore = BuildTav();
  for (auto _ : state) benchmark::DoNotOptimize(WalkTav(spStore, CTavUITreeMVCIter()));
}

void BM_TreeWalk_std(benchmark::State& state) {
  const StdTree tree = BuildStd();
  for (auto _ : state) benchmark::DoNotOptimize(WalkStd(tree, 0));
}

}  // namespace

BENCHMARK(BM_TreeBuild_tav)->Name("tree store build 1e6/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBuild_std)->Name("tree store build 1e6/std")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWalk_tav)->Name("tree store walk 1e6/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWalk_std)->Name("tree store walk 1e6/std")->Unit(benchmark::kMillisecond);
