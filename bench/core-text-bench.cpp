// core-text-bench.cpp: splitting a 1 MiB text at a separator and joining
// the parts back, against a std::string_view loop doing the same work
// (owned parts in a std::vector<std::string>, one reserved result string).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;

// 1 MiB of comma-separated fields of 4 to 40 characters, the same each run.
const std::string& Text() {
  // Built on the first call and kept, so the benchmarks share one text, and since they call this
  // ahead of their timed loops, its making stays off the clock.
  static const std::string s = [] {
    std::string out;
    uint32_t x = 2024;
    while (out.size() < (1u << 20)) {
      x = x * 1664525u + 1013904223u;
      // The length is 4 plus a remainder of 0 to 36, and the field repeats one letter, so no field
      // holds a comma.
      out.append(4 + (x >> 16) % 37, char('a' + (x >> 8) % 26));
      out += ',';
    }
    // The last field can overshoot the limit; cutting to exactly 1,048,576 bytes may shorten it.
    out.resize(1u << 20);
    return out;
  }();
  return s;
}

void BM_Split_tav(benchmark::State& state) {
  const CStr sText(Text().data(), int(Text().size()));
  for (auto _ : state) {
    // Declared inside the loop, so freeing the parts is timed too, as in the std loop.
    TAV::CTavArray<CStr> parts;
    benchmark::DoNotOptimize(GfSplitStringA(sText, 0, parts, ',', false));
  }
}
void BM_Split_std(benchmark::State& state) {
  const std::string& sText = Text();
  for (auto _ : state) {
    std::vector<std::string> parts;
    const std::string_view v(sText);
    // For "ab,c" the first pass adds "ab" and moves i to 3; the second finds no comma, adds "c"
    // and stops. A trailing comma would yield an empty last part.
    for (size_t i = 0;;) {
      const size_t iEnd = v.find(',', i);
      parts.emplace_back(v.substr(i, iEnd == std::string_view::npos ? v.npos : iEnd - i));
      if (iEnd == std::string_view::npos) break;
      i = iEnd + 1;
    }
    benchmark::DoNotOptimize(parts.data());
  }
}
BENCHMARK(BM_Split_tav)->Name("split 1 MiB text/tav");
BENCHMARK(BM_Split_std)->Name("split 1 MiB text/std");

void BM_Join_tav(benchmark::State& state) {
  const CStr sText(Text().data(), int(Text().size()));
  TAV::CTavArray<CStr> parts;
  // Split once before the loop, so only the join is timed.
  GfSplitStringA(sText, 0, parts, ',', false);
  for (auto _ : state) {
    const CStr sJoined = GfCombineIntoStringA(parts, ',');
    benchmark::DoNotOptimize(sJoined.GetRawString());
  }
}
void BM_Join_std(benchmark::State& state) {
  std::vector<std::string> parts;
  const std::string_view v(Text());
  for (size_t i = 0;;) {
    const size_t iEnd = v.find(',', i);
    parts.emplace_back(v.substr(i, iEnd == std::string_view::npos ? v.npos : iEnd - i));
    if (iEnd == std::string_view::npos) break;
    i = iEnd + 1;
  }
  for (auto _ : state) {
    size_t nTotal = 0;
    // Counts one separator per part, one more than needed, so the appends below never reallocate.
    for (const std::string& s : parts) nTotal += s.size() + 1;
    std::string sJoined;
    sJoined.reserve(nTotal);
    for (const std::string& s : parts) {
      // Empty only before the first part, because the text's first field has at least four
      // letters.
      if (!sJoined.empty()) sJoined += ',';
      sJoined += s;
    }
    benchmark::DoNotOptimize(sJoined.data());
  }
}
BENCHMARK(BM_Join_tav)->Name("join 1 MiB text/tav");
BENCHMARK(BM_Join_std)->Name("join 1 MiB text/std");

}  // namespace
