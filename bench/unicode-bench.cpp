// unicode-bench.cpp: composing and decomposing 100,000 file names (UTF-16)
// with the platform's tables, against ICU's NFC and NFD normalizers doing
// the same conversions of the same names.
#include <benchmark/benchmark.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <string>
#include <vector>

#include "platform/zm-unicode.h"

namespace {

using W = TAV::CStringT<char16_t>;

// 100,000 names of 8 to 40 units: mostly ASCII, with accented Latin letters,
// Greek with tonos and Hangul, the same each run. `bDecomposed` spells the
// accents as base letter and marks.
const std::vector<std::u16string>& Names(bool bDecomposed) {
  // Both spellings run the same generator from the same seed, so name i of one list is the
  // canonical equivalent of name i of the other.
  static const auto make = [](bool bDec) {
    static const char16_t* const kComposed[] = {u"\u00E9", u"\u00FC", u"\u00C5", u"\u1EA4",
                                                u"\u03AC", u"\uAC01", u"\u00F1", u"\u0107"};
    // Entry k must be the full canonical decomposition of kComposed[k]: U+1EA4 becomes A and two
    // marks, U+AC01 three jamo. Both tables need eight entries for the % 8 below.
    static const char16_t* const kDecomposed[] = {
        u"e\u0301", u"u\u0308", u"A\u030A", u"A\u0302\u0301",
        u"\u03B1\u0301", u"\u1100\u1161\u11A8", u"n\u0303", u"c\u0301"};
    std::vector<std::u16string> out;
    uint32_t x = 2026;
    for (int i = 0; i < 100000; i++) {
      std::u16string s;
      // The remainder is 0 to 32, so n is 8 to 40. The first name has 2026 >> 16 = 0 and thus n =
      // 8. n counts letters picked, and a decomposed one adds two or three units.
      const int n = 8 + int((x >> 16) % 33);
      for (int k = 0; k < n; k++) {
        // Unsigned arithmetic wraps modulo 2^32, which keeps the sequence the same on each run.
        x = x * 1664525u + 1013904223u;
        // True for 43 of the 256 values of the top byte, about one letter in six.
        if ((x >> 24) % 6 == 0) {
          s += (bDec ? kDecomposed : kComposed)[(x >> 8) % 8];
        } else {
          s += char16_t('a' + (x >> 8) % 26);
        }
      }
      s += u".txt";
      out.push_back(std::move(s));
    }
    return out;
  };
  // The first call builds both lists, whichever is asked for; callers reach it before their timed
  // loop.
  static const std::vector<std::u16string> composed = make(false), decomposed = make(true);
  return bDecomposed ? decomposed : composed;
}

std::vector<W> TavNames(bool bDecomposed) {
  std::vector<W> out;
  for (const auto& s : Names(bDecomposed)) out.emplace_back(s.data(), int(s.size()));
  return out;
}

std::vector<icu::UnicodeString> IcuNames(bool bDecomposed) {
  std::vector<icu::UnicodeString> out;
  for (const auto& s : Names(bDecomposed)) out.emplace_back(s.data(), int32_t(s.size()));
  return out;
}

void BM_Compose_tav(benchmark::State& state) {
  // Composing starts from the decomposed names, so that there are marks to join.
  const std::vector<W> names = TavNames(true);
  for (auto _ : state) {
    // Using the length keeps the conversion from being optimized away; the time includes creating
    // and freeing the result.
    for (const W& s : names) benchmark::DoNotOptimize(ComposeUnicode(s).GetLength());
  }
}
void BM_Compose_std(benchmark::State& state) {
  const std::vector<icu::UnicodeString> names = IcuNames(true);
  // ICU calls return early on an error code that already holds a failure, so it must start as
  // U_ZERO_ERROR.
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
  for (auto _ : state) {
    for (const auto& s : names) benchmark::DoNotOptimize(nfc->normalize(s, err).length());
  }
}
// One iteration converts the whole list, so the time shown is for 100,000 names.
BENCHMARK(BM_Compose_tav)->Name("compose 100000 names/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compose_std)->Name("compose 100000 names/std")->Unit(benchmark::kMillisecond);

void BM_Decompose_tav(benchmark::State& state) {
  const std::vector<W> names = TavNames(false);
  for (auto _ : state) {
    for (const W& s : names) benchmark::DoNotOptimize(DecomposeUnicode(s).GetLength());
  }
}
void BM_Decompose_std(benchmark::State& state) {
  const std::vector<icu::UnicodeString> names = IcuNames(false);
  UErrorCode err = U_ZERO_ERROR;
  // The instance is a shared one owned by ICU and must not be deleted.
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
  for (auto _ : state) {
    for (const auto& s : names) benchmark::DoNotOptimize(nfd->normalize(s, err).length());
  }
}
BENCHMARK(BM_Decompose_tav)->Name("decompose 100000 names/tav")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decompose_std)->Name("decompose 100000 names/std")->Unit(benchmark::kMillisecond);

}  // namespace
