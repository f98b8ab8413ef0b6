// url-bench.cpp: the URL parser's throughput on a mix of the URLs the
// system meets.
//
// "url parse 1M" parses one million URLs per iteration, cycling through a
// fixed mix: plain and secure HTTP with user information and ports, IPv6
// literals with zones, "file" and "otpauth" forms, drive-letter paths and
// relative references. The texts are built once beforehand, so only the
// parse is measured. There is no standard-library counterpart; the figure
// to read is the items per second (URLs/s).
#include <benchmark/benchmark.h>

#include <vector>

#include "portable/formats/tav-url.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int kUrlsPerIteration = 1000000;

std::vector<CStr> MixedUrls() {
  const char* const apszUrls[] = {
      "http://example.com/index.html",
      "https://bob:s3cret@files.example.org:8443/share/docs/report.pdf?download=1#page=2",
      "https://alice@[fe80::1c2b:3aff:fe4d:5e6f%25en0]:8080/api/v1/items;rev=3",
      "http://[2001:db8::42]/status",
      "file:///home/alice/Documents/notes%20of%20today.txt",
      "otpauth://totp/Zemo:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Zemo",
      "qztp://my-computer.local:4433/file:///srv/data",
      "ftp://user:pw@ftp.example.net:21/pub/README",
      "C:\\Users\\alice\\Desktop\\file.txt",
      "../images/logo.png?v=12",
      "//cdn.example.com/lib.js",
      "HTTPS://WWW.EXAMPLE.COM:443/",
  };
  return std::vector<CStr>(std::begin(apszUrls), std::end(apszUrls));
}

void BM_UrlParse1M_tav(benchmark::State& state) {
  const std::vector<CStr> urls = MixedUrls();
  UrlParts parts;
  TavTermErr err;
  CStr sErr;
  for (auto _ : state) {
    size_t iUrl = 0;
    for (int i = 0; i < kUrlsPerIteration; ++i) {
      benchmark::DoNotOptimize(TavParseUrl(urls[iUrl], parts, err, sErr));
      if (++iUrl == urls.size()) iUrl = 0;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kUrlsPerIteration);
}
BENCHMARK(BM_UrlParse1M_tav)->Name("url parse 1M/tav")->Unit(benchmark::kMillisecond);

}  // namespace
