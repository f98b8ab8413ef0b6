// zm-unicode.cpp: canonical composition over the generated tables
// (zm-unicode.h).
#include "platform/zm-unicode.h"

#include <algorithm>
#include <vector>

#include "platform/zm-unicode-internal.h"

namespace {

// Hangul syllable arithmetic of the Unicode standard.
constexpr char16_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr int kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount;
constexpr int kSCount = kLCount * kNCount;

int CombiningClass(char16_t ch) {
  const ZmCombiningClass* pEnd = g_aZmCombiningClasses + g_nZmCombiningClasses;
  const ZmCombiningClass* p = std::lower_bound(
      g_aZmCombiningClasses, pEnd, ch,
      [](const ZmCombiningClass& e, char16_t c) { return e.ch < c; });
  return (p != pEnd && p->ch == ch) ? p->ccc : 0;
}

// The composite of the pair, 0 when none.
char16_t Compose(char16_t a, char16_t b) {
  if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount) {
    return static_cast<char16_t>(kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount);
  }
  if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase &&
      b < kTBase + kTCount) {
    return static_cast<char16_t>(a + (b - kTBase));
  }
  const ZmComposePair* pEnd = g_aZmComposePairs + g_nZmComposePairs;
  const ZmComposePair* p =
      std::lower_bound(g_aZmComposePairs, pEnd, ZmComposePair{a, b, 0},
                       [](const ZmComposePair& x, const ZmComposePair& y) {
                         return x.first != y.first ? x.first < y.first : x.second < y.second;
                       });
  return (p != pEnd && p->first == a && p->second == b) ? p->composite : 0;
}

}  // namespace

TAV::CStringT<char16_t> ComposeUnicode(const TAV::CStringT<char16_t>& s) {
  const int n = s.GetLength();
  std::vector<char16_t> out;
  out.reserve(static_cast<size_t>(n));
  int nStarter = -1;   // index in `out` of the last starter
  int nLastClass = 0;  // combining class of the last character kept after it
  for (int i = 0; i < n; i++) {
    const char16_t ch = s[i];
    const int nClass = CombiningClass(ch);
    if (nStarter >= 0) {
      const bool bBlocked =
          static_cast<int>(out.size()) - 1 != nStarter && (nLastClass == 0 || nLastClass >= nClass);
      const char16_t chComp = bBlocked ? 0 : Compose(out[static_cast<size_t>(nStarter)], ch);
      if (chComp != 0) {
        out[static_cast<size_t>(nStarter)] = chComp;
        continue;
      }
    }
    if (nClass == 0) {
      nStarter = static_cast<int>(out.size());
      nLastClass = 0;
    } else {
      nLastClass = nClass;
    }
    out.push_back(ch);
  }
  return TAV::CStringT<char16_t>(out.data(), static_cast<int>(out.size()));
}
