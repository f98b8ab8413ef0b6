// string-bench.cpp: the copy-on-write string against std::string and the
// formatting engine against snprintf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/bench-isolated.h"
#include "portable/core/tav-string.h"

namespace {

using CStr = TAV::CStringT<char>;

const std::string kKiB(1024, 'x');

void BM_Copy1KiB_tav(benchmark::State& state) {
  CStr src(kKiB.c_str());
  for (auto _ : state) {
    CStr copy(src);
    benchmark::DoNotOptimize(copy.GetRawString());
  }
}
void BM_Copy1KiB_std(benchmark::State& state) {
  std::string src(kKiB);
  for (auto _ : state) {
    std::string copy(src);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_Copy1KiB_tav)->Name("string copy 1 KiB/tav");
BENCHMARK(BM_Copy1KiB_std)->Name("string copy 1 KiB/std");

void BM_Assign1KiB_tav(benchmark::State& state) {
  CStr a(kKiB.c_str()), b;
  for (auto _ : state) {
    b = a;
    benchmark::DoNotOptimize(b.GetRawString());
    b.Empty();
  }
}
void BM_Assign1KiB_std(benchmark::State& state) {
  std::string a(kKiB), b;
  for (auto _ : state) {
    b = a;
    benchmark::DoNotOptimize(b.data());
    b.clear();
    b.shrink_to_fit();
  }
}
BENCHMARK(BM_Assign1KiB_tav)->Name("string assign 1 KiB/tav");
BENCHMARK(BM_Assign1KiB_std)->Name("string assign 1 KiB/std");

// Appends 64-byte pieces until the string holds 1 MiB. The time depends on
// how the heap treats blocks of that size, which depends on what ran
// before, so each run has a process of its own.
const char kPiece[65] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

void AppendTo1MiB_tav() {
  CStr s;
  for (int i = 0; i < (1 << 20) / 64; ++i) s.Append(kPiece, 64);
  benchmark::DoNotOptimize(s.GetRawString());
}
void AppendTo1MiB_std() {
  std::string s;
  for (int i = 0; i < (1 << 20) / 64; ++i) s.append(kPiece, 64);
  benchmark::DoNotOptimize(s.data());
}
[[maybe_unused]] const auto* const kAppendTav =
    zemo::bench::RegisterIsolated("string append to 1 MiB/tav", AppendTo1MiB_tav);
[[maybe_unused]] const auto* const kAppendStd =
    zemo::bench::RegisterIsolated("string append to 1 MiB/std", AppendTo1MiB_std);

// A log-like line.
void BM_FormatLine_tav(benchmark::State& state) {
  CStr s;
  long long n = 0;
  for (auto _ : state) {
    s.Format("%s %d %lld %.2f", "CLogFile::WriteStringA", 42, n++, 3.14159);
    benchmark::DoNotOptimize(s.GetRawString());
  }
}
void BM_FormatLine_std(benchmark::State& state) {
  char buf[256];
  long long n = 0;
  for (auto _ : state) {
    int len = std::snprintf(buf, sizeof buf, "%s %d %lld %.2f", "CLogFile::WriteStringA", 42, n++,
                            3.14159);
    benchmark::DoNotOptimize(len);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_FormatLine_tav)->Name("Format log line/tav");
BENCHMARK(BM_FormatLine_std)->Name("Format log line/std");

}  // namespace
