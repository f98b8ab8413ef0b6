// registry-bench.cpp: reading a value of the registry emulation (one-call
// accessor: open the key, read, close) against a std::unordered_map lookup
// of the same value by its full path.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "bench/bench-peers.h"
#include "portable/formats/tav-registry.h"

namespace {

constexpr int kKeys = 200;

struct CRegistryFixture {
  zemo::bench::CTempDir dir;
  CRegistryFixture() {
    dir.Make("zemo-registry-bench");
    TAV::CStringT<char> sErr;
    GfSetRegistryFile((dir.Path() + "/registry.json").c_str(), sErr, true);
    for (int i = 0; i < kKeys; i++) {
      std::u16string sKey = u"Software\\Zemo\\Bench\\Key" + std::u16string(1, u'A' + i % 26) +
                            std::u16string(1, u'a' + i / 26);
      GfSetKeyValueSilent(static_cast<uint32_t>(i), u"HKEY_CURRENT_USER", sKey.c_str(), u"Value",
                          0);
    }
  }
  ~CRegistryFixture() { GfResetRegistryContext(); }
};

void BM_RegistryRead_tav(benchmark::State& state) {
  static CRegistryFixture fixture;
  uint32_t nSum = 0;
  for (auto _ : state) {
    nSum +=
        TavGetIntValueSilent(u"HKEY_CURRENT_USER", u"Software\\Zemo\\Bench\\KeyMc", u"Value", 0);
  }
  benchmark::DoNotOptimize(nSum);
}
void BM_RegistryRead_std(benchmark::State& state) {
  std::unordered_map<std::u16string, uint32_t> map;
  for (int i = 0; i < kKeys; i++) {
    map[u"HKEY_CURRENT_USER\\Software\\Zemo\\Bench\\Key" + std::u16string(1, u'A' + i % 26) +
        std::u16string(1, u'a' + i / 26) + u"\\Value"] = static_cast<uint32_t>(i);
  }
  uint32_t nSum = 0;
  for (auto _ : state) {
    // The path is built per read as a caller of the registry passes it.
    std::u16string sPath = u"HKEY_CURRENT_USER";
    sPath += u"\\Software\\Zemo\\Bench\\KeyMc";
    sPath += u"\\Value";
    auto it = map.find(sPath);
    nSum += it != map.end() ? it->second : 0;
  }
  benchmark::DoNotOptimize(nSum);
}
BENCHMARK(BM_RegistryRead_tav)->Name("registry value read/tav");
BENCHMARK(BM_RegistryRead_std)->Name("registry value read/std");

}  // namespace
