// core-text-search-bench.cpp: the UTF-8 case-insensitive ordering on ASCII
// names against strcasecmp, and replace-all in a 1 MiB text against a
// std::string find/replace loop.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <string>
#include <vector>

#include "portable/core/tav-string-util.h"

namespace {

using CStr = TAV::CStringT<char>;

// 1,000 pairs of ASCII file names of 8 to 40 characters: half of them equal
// but for the case of some letters, the others differing near their end.
const std::vector<std::pair<std::string, std::string>>& NamePairs() {
  static const auto pairs = [] {
    std::vector<std::pair<std::string, std::string>> out;
    uint32_t x = 77;
    for (int i = 0; i < 1000; ++i) {
      std::string a;
      x = x * 1664525u + 1013904223u;
      const int nLen = 8 + int((x >> 16) % 33);
      for (int k = 0; k < nLen; ++k) {
        x = x * 1664525u + 1013904223u;
        a += char('a' + (x >> 8) % 26);
      }
      a += ".txt";
      std::string b = a;
      for (size_t k = 0; k < b.size(); k += 3)
        b[k] = char(toupper(static_cast<unsigned char>(b[k])));
      if (i % 2 == 1) b[b.size() - 5] = b[b.size() - 5] == 'z' ? 'a' : 'z';
      out.emplace_back(a, b);
    }
    return out;
  }();
  return pairs;
}

void BM_CmpNoCase_tav(benchmark::State& state) {
  const auto& pairs = NamePairs();
  for (auto _ : state) {
    int nSum = 0;
    for (const auto& p : pairs)
      nSum += tav_str_cmp_nocase_utf8(p.first.c_str(), p.second.c_str()) < 0;
    benchmark::DoNotOptimize(nSum);
  }
}
void BM_CmpNoCase_std(benchmark::State& state) {
  const auto& pairs = NamePairs();
  for (auto _ : state) {
    int nSum = 0;
    for (const auto& p : pairs) nSum += strcasecmp(p.first.c_str(), p.second.c_str()) < 0;
    benchmark::DoNotOptimize(nSum);
  }
}
BENCHMARK(BM_CmpNoCase_tav)->Name("utf8 no-case compare 1000 ascii names/tav");
BENCHMARK(BM_CmpNoCase_std)->Name("utf8 no-case compare 1000 ascii names/std");

// 1 MiB of text with "needle" about every 1,000 bytes.
const std::string& Haystack() {
  static const std::string s = [] {
    std::string out;
    uint32_t x = 99;
    while (out.size() < (1u << 20)) {
      x = x * 1664525u + 1013904223u;
      out.append(900 + (x >> 16) % 200, char('a' + (x >> 8) % 26));
      out += "needle";
    }
    out.resize(1u << 20);
    return out;
  }();
  return s;
}

void BM_Replace_tav(benchmark::State& state) {
  const CStr sText(Haystack().data(), int(Haystack().size()));
  for (auto _ : state) {
    CStr s = sText;
    benchmark::DoNotOptimize(GfReplaceStrA(s, "needle", "pin", 0, true, false));
    benchmark::DoNotOptimize(s.GetRawString());
  }
}
void BM_Replace_std(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = Haystack();
    for (size_t p = s.find("needle"); p != std::string::npos; p = s.find("needle", p + 3)) {
      s.replace(p, 6, "pin");
    }
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_Replace_tav)->Name("replace all in 1 MiB text/tav");
BENCHMARK(BM_Replace_std)->Name("replace all in 1 MiB text/std");

}  // namespace
