// container-bench.cpp: the hash map, the red-black tree and the array
// against std::unordered_map, std::map and std::vector.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench-isolated.h"
#include "portable/core/tav-coll.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

namespace {

using CStr = TAV::CStringT<char>;
// Runs matching loops over the project's containers and their standard counterparts, with names
// that differ only in the ending /tav or /std. Both sides take their keys from the same cached
// lists, so they see equal keys in equal order. Cases that only read fill their container before
// the timed loop, while the insert cases build and destroy one in each pass. Results go to
// DoNotOptimize so the compiler cannot drop the work. The array cases are plain functions without
// a benchmark state and are registered through a separate helper.
constexpr int kMapN = 1000000;
constexpr int kTreeN = 200000;

// Keys in a scattered order, the same for every run.
std::vector<int> IntKeys(int n) {
  std::vector<int> keys(static_cast<size_t>(n));
  // A fixed start value makes the sequence repeatable. Unsigned arithmetic wraps modulo 2^32,
  // which the generator relies on.
  uint32_t x = 12345;
  for (int& k : keys) {
    x = x * 1664525u + 1013904223u;
    // The shift keeps the key within 0 to 2^31 - 1, so the cast never gives a negative number. The
    // first state is 87628868 and gives key 43814434. Two states that differ only in the lowest
    // bit give the same key, so the list may hold duplicates.
    k = static_cast<int>(x >> 1);
  }
  return keys;
}

const std::vector<int>& MapKeys() {
  // Built on the first call and kept until the program ends; the string keys are made from this
  // same list.
  static const std::vector<int> keys = IntKeys(kMapN);
  return keys;
}

const std::vector<std::string>& StringKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    // The longest possible key is "key-2147483647" with 14 characters, short enough for common
    // std::string implementations to store without a heap block.
    for (int k : MapKeys()) out.push_back("key-" + std::to_string(k));
    return out;
  }();
  return keys;
}

const std::vector<CStr>& TavStringKeys() {
  static const std::vector<CStr> keys = [] {
    std::vector<CStr> out;
    // Made from the std::string list, so entry i has the same text on both sides.
    for (const std::string& k : StringKeys()) out.emplace_back(k.c_str());
    return out;
  }();
  return keys;
}

// --- int keys

void BM_MapIntInsert_tav(benchmark::State& state) {
  for (auto _ : state) {
    // Declared inside the loop, so each pass starts with an empty map and its time includes
    // growing and freeing it. No size is reserved on either side.
    TAV::CTavMap<int, int> map;
    for (int k : MapKeys()) map.SetAt(k, k);
    benchmark::DoNotOptimize(map.GetCount());
  }
}
void BM_MapIntInsert_std(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<int, int> map;
    for (int k : MapKeys()) map[k] = k;
    benchmark::DoNotOptimize(map.size());
  }
}
BENCHMARK(BM_MapIntInsert_tav)->Name("map int insert 1e6/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapIntInsert_std)->Name("map int insert 1e6/std")->Unit(benchmark::kMillisecond);

void BM_MapIntLookup_tav(benchmark::State& state) {
  TAV::CTavMap<int, int> map;
  for (int k : MapKeys()) map.SetAt(k, k);
  for (auto _ : state) {
    // A million keys of up to 2^31 - 1 can add up to about 2.1e15, far beyond int.
    long long sum = 0;
    // The result is used without a null test, which holds only because every key looked up was
    // inserted above.
    for (int k : MapKeys()) sum += map.Lookup(k)->m_value;
    benchmark::DoNotOptimize(sum);
  }
}
void BM_MapIntLookup_std(benchmark::State& state) {
  std::unordered_map<int, int> map;
  for (int k : MapKeys()) map[k] = k;
  for (auto _ : state) {
    long long sum = 0;
    for (int k : MapKeys()) sum += map.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_MapIntLookup_tav)->Name("map int lookup 1e6/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapIntLookup_std)->Name("map int lookup 1e6/std")->Unit(benchmark::kMillisecond);

void BM_MapIntIterate_tav(benchmark::State& state) {
  TAV::CTavMap<int, int> map;
  for (int k : MapKeys()) map.SetAt(k, k);
  for (auto _ : state) {
    long long sum = 0;
    // GetNext returns the current entry and moves pos on; pos becomes null after the last one and
    // ends the loop.
    for (__POSITION* pos = map.GetStartPosition(); pos;) sum += map.GetNext(pos)->m_value;
    benchmark::DoNotOptimize(sum);
  }
}
void BM_MapIntIterate_std(benchmark::State& state) {
  std::unordered_map<int, int> map;
  for (int k : MapKeys()) map[k] = k;
  for (auto _ : state) {
    long long sum = 0;
    for (const auto& kv : map) sum += kv.second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_MapIntIterate_tav)->Name("map int iterate 1e6/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapIntIterate_std)->Name("map int iterate 1e6/std")->Unit(benchmark::kMillisecond);

void BM_MapIntErase_tav(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Allocated with new so that the delete can stand inside a paused stretch; a local map would
    // be destroyed at the end of the scope, after timing resumed.
    auto* map = new TAV::CTavMap<int, int>;
    for (int k : MapKeys()) map->SetAt(k, k);
    state.ResumeTiming();
    // Keys go in the order they were inserted. A duplicate key is already gone when its second
    // turn comes, so that call is a lookup that finds nothing.
    for (int k : MapKeys()) map->RemoveKey(k);
    state.PauseTiming();
    delete map;
    state.ResumeTiming();
  }
}
void BM_MapIntErase_std(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* map = new std::unordered_map<int, int>;
    for (int k : MapKeys()) (*map)[k] = k;
    state.ResumeTiming();
    // Erasing by key returns 0 for an absent key, so duplicates need no special case here either.
    for (int k : MapKeys()) map->erase(k);
    state.PauseTiming();
    delete map;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MapIntErase_tav)->Name("map int erase 1e6/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapIntErase_std)->Name("map int erase 1e6/std")->Unit(benchmark::kMillisecond);

// --- string keys

void BM_MapStrInsert_tav(benchmark::State& state) {
  // Fetched before the loop, so building the string list is not timed.
  const auto& keys = TavStringKeys();
  for (auto _ : state) {
    TAV::CTavMap<CStr, int> map;
    // The value is the index in the list, not the key as in the int cases.
    for (size_t i = 0; i < keys.size(); ++i) map.SetAt(keys[i], static_cast<int>(i));
    benchmark::DoNotOptimize(map.GetCount());
  }
}
void BM_MapStrInsert_std(benchmark::State& state) {
  const auto& keys = StringKeys();
  for (auto _ : state) {
    std::unordered_map<std::string, int> map;
    for (size_t i = 0; i < keys.size(); ++i) map[keys[i]] = static_cast<int>(i);
    benchmark::DoNotOptimize(map.size());
  }
}
BENCHMARK(BM_MapStrInsert_tav)->Name("map string insert 1e6/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapStrInsert_std)->Name("map string insert 1e6/std")->Unit(benchmark::kMillisecond);

void BM_MapStrLookup_tav(benchmark::State& state) {
  const auto& keys = TavStringKeys();
  TAV::CTavMap<CStr, int> map;
  for (size_t i = 0; i < keys.size(); ++i) map.SetAt(keys[i], static_cast<int>(i));
  for (auto _ : state) {
    long long sum = 0;
    // Looks up with the very string objects used to insert, so every search is a hit.
    for (const CStr& k : keys) sum += map.Lookup(k)->m_value;
    benchmark::DoNotOptimize(sum);
  }
}
void BM_MapStrLookup_std(benchmark::State& state) {
  const auto& keys = StringKeys();
  std::unordered_map<std::string, int> map;
  for (size_t i = 0; i < keys.size(); ++i) map[keys[i]] = static_cast<int>(i);
  for (auto _ : state) {
    long long sum = 0;
    for (const std::string& k : keys) sum += map.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_MapStrLookup_tav)->Name("map string lookup 1e6/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapStrLookup_std)->Name("map string lookup 1e6/std")->Unit(benchmark::kMillisecond);

// --- red-black tree

const std::vector<int>& TreeKeys() {
  // The generator has a fixed start, so these are the first 200000 of the map keys.
  static const std::vector<int> keys = IntKeys(kTreeN);
  return keys;
}

void BM_TreeInsert_tav(benchmark::State& state) {
  for (auto _ : state) {
    TAV::CRBTree<int, int> tree;
    for (int k : TreeKeys()) tree.RBInsert(k, k);
    benchmark::DoNotOptimize(tree.GetCount());
  }
}
void BM_TreeInsert_std(benchmark::State& state) {
  for (auto _ : state) {
    // A multimap keeps a node for each insert, also for equal keys, so its size ends at exactly
    // 200000.
    std::multimap<int, int> tree;
    for (int k : TreeKeys()) tree.emplace(k, k);
    benchmark::DoNotOptimize(tree.size());
  }
}
BENCHMARK(BM_TreeInsert_tav)->Name("tree insert 2e5/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeInsert_std)->Name("tree insert 2e5/std")->Unit(benchmark::kMillisecond);

void BM_TreeFind_tav(benchmark::State& state) {
  TAV::CRBTree<int, int> tree;
  for (int k : TreeKeys()) tree.RBInsert(k, k);
  for (auto _ : state) {
    long long sum = 0;
    // Each value equals its key, so when a key occurs twice it does not matter for the sum which
    // of the equal nodes is found.
    for (int k : TreeKeys()) sum += tree.Find(k)->m_value;
    benchmark::DoNotOptimize(sum);
  }
}
void BM_TreeFind_std(benchmark::State& state) {
  std::multimap<int, int> tree;
  for (int k : TreeKeys()) tree.emplace(k, k);
  for (auto _ : state) {
    long long sum = 0;
    for (int k : TreeKeys()) sum += tree.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TreeFind_tav)->Name("tree find 2e5/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeFind_std)->Name("tree find 2e5/std")->Unit(benchmark::kMillisecond);

void BM_TreeWalk_tav(benchmark::State& state) {
  TAV::CRBTree<int, int> tree;
  for (int k : TreeKeys()) tree.RBInsert(k, k);
  for (auto _ : state) {
    long long sum = 0;
    // Follows the same position protocol as the hash map walk, starting from the head of the tree.
    for (__POSITION* pos = tree.GetHeadPosition(); pos;) sum += tree.GetNext(pos)->m_value;
    benchmark::DoNotOptimize(sum);
  }
}
void BM_TreeWalk_std(benchmark::State& state) {
  std::multimap<int, int> tree;
  for (int k : TreeKeys()) tree.emplace(k, k);
  for (auto _ : state) {
    long long sum = 0;
    // Visits the nodes in ascending key order, which differs from the scattered order they were
    // inserted in, so the walk jumps around in memory.
    for (const auto& kv : tree) sum += kv.second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TreeWalk_tav)->Name("tree walk 2e5/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWalk_std)->Name("tree walk 2e5/std")->Unit(benchmark::kMillisecond);

// --- array
// Like the string appends, the result depends on how warm the heap is that
// the map and tree runs before it left (a vector that reuses freed pages
// against one that faults in fresh ones), so each run has a process of
// its own.

void ArrayAppend_tav() {
  TAV::CTavArray<int> arr;
  // Nothing is reserved first, so the repeated growth and moving of elements is part of what is
  // measured.
  for (int i = 0; i < kMapN; ++i) arr.Add(i);
  benchmark::DoNotOptimize(arr.GetCount());
}
void ArrayAppend_std() {
  std::vector<int> arr;
  for (int i = 0; i < kMapN; ++i) arr.push_back(i);
  // Reading the size after the loop makes the finished vector count as used.
  benchmark::DoNotOptimize(arr.size());
}
// The variable exists for its initializer, which registers the case during static initialization,
// before main runs. Nothing reads it later, hence the maybe_unused mark.
[[maybe_unused]] const auto* const kArrayAppendTav =
    zemo::bench::RegisterIsolated("array append 1e6/tav", ArrayAppend_tav);
[[maybe_unused]] const auto* const kArrayAppendStd =
    zemo::bench::RegisterIsolated("array append 1e6/std", ArrayAppend_std);

}  // namespace
