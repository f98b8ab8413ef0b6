// zm-unicode.cpp: composition and decomposition over the generated tables
// (zm-unicode.h).
#include "platform/zm-unicode.h"

#include <algorithm>
#include <vector>

namespace {

// Hangul syllable arithmetic of the Unicode standard.
constexpr unsigned kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr unsigned kSLast = 0xD7A3;

bool InBitmap(const uint8_t* bitmap, unsigned short unit) {
  const uint8_t page = bitmap[unit >> 8];
  if (page == 0) return false;
  if (page == 255) return true;
  const uint8_t* bits = bitmap + 256 + 32 * (page - 1);
  const unsigned low = unit & 0xFF;
  return (bits[low >> 3] >> (low & 7)) & 1;
}

// Length of the source up to its first U+0000.
int RunLength(const TAV::CStringT<char16_t>& s) {
  const int n = s.GetLength();
  const char16_t* p = s.GetRawString();
  int i = 0;
  while (i < n && p[i] != 0) i++;
  return i;
}

}  // namespace

int unicode_combinable(unsigned short unit) {
  return unit >= 0x0300 && InBitmap(__CFUniCharCombiningBitmap, unit);
}

int unicode_decomposeable(unsigned short unit) {
  return unit >= 0x00C0 && InBitmap(__CFUniCharDecomposableBitmap, unit);
}

namespace {

// The value of the entry with `key` in a table sorted by key, 0 when none.
template <typename Entry>
auto MappedValue(const Entry* table, long count, unsigned short key) -> decltype(table->value) {
  if (count <= 0 || key < table[0].key || key > table[count - 1].key) return 0;
  long lo = 0, hi = count - 1;
  while (lo <= hi) {
    const long mid = lo + (hi - lo) / 2;
    if (key < table[mid].key) {
      hi = mid - 1;
    } else if (key == table[mid].key) {
      return table[mid].value;
    } else {
      lo = mid + 1;
    }
  }
  return 0;
}

}  // namespace

unsigned short getmappedvalue16(const unicode_mappings16* table, unsigned short count,
                                unsigned short key) {
  return MappedValue(table, count, key);
}

unsigned int getmappedvalue32(const unicode_mappings32* table, unsigned int count,
                              unsigned short key) {
  return MappedValue(table, static_cast<long>(count), key);
}

unsigned short unicode_combine(unsigned short base, unsigned short mark) {
  if (mark > 0x1160 && mark < 0x11C3) {
    if (mark < 0x1176 && base >= kLBase && base <= 0x1112) {
      return static_cast<unsigned short>(kSBase + (base - kLBase) * 588 + (mark - kVBase) * 28);
    }
    if (mark > kTBase && base >= kSBase && base <= kSLast) {
      return (base - kSBase) % 28 == 0 ? static_cast<unsigned short>(base + (mark - kTBase)) : 0;
    }
    return 0;
  }
  const uint8_t page = g_aZmPrecompSourceIndex[mark >> 8];
  const unsigned int v = page == 0 ? 0 : g_aZmPrecompSourcePages[page - 1][mark & 0xFF];
  if (v == 0) return 0;
  return getmappedvalue16(__CFUniCharBMPPrecompDestinationTable + (v & 0xFFFF),
                          static_cast<unsigned short>(v >> 16), base);
}

int unicode_recursive_decompose(unsigned short unit, unsigned short out[]) {
  const uint8_t page = g_aZmDecompositionIndex[unit >> 8];
  const unsigned short d = page == 0 ? 0 : g_aZmDecompositionPages[page - 1][unit & 0xFF];
  if (d == 0) return 0;
  const int count = (d >> 12) & 7;
  unsigned short chars[2];
  if (count == 1) {
    chars[0] = d & 0x0FFF;
  } else {
    chars[0] = __CFUniCharMultipleDecompositionTable[d & 0x0FFF];
    chars[1] = __CFUniCharMultipleDecompositionTable[(d & 0x0FFF) + 1];
  }
  int written = 0;
  int first = 0;
  if (d & 0x8000) {
    written = unicode_recursive_decompose(chars[0], out);
    if (written == 0) return 0;
    first = 1;
  }
  for (int i = first; i < count; i++) out[written++] = chars[i];
  return written;
}

int unicode_decompose(unsigned short unit, unsigned short out[]) {
  if (unit >= kSBase && unit <= kSLast) {
    const unsigned i = unit - kSBase;
    out[0] = static_cast<unsigned short>(kLBase + i / 588);
    out[1] = static_cast<unsigned short>(kVBase + (i % 588) / 28);
    if (i % 28 == 0) return 2;
    out[2] = static_cast<unsigned short>(kTBase + i % 28);
    return 3;
  }
  return unicode_recursive_decompose(unit, out);
}

// Both conversions write into a buffer on the stack (a heap one for long
// texts) and make the result from it in one allocation; a text with nothing
// to convert is handed back as it is (the string shares its buffer).
namespace {

constexpr int kStackUnits = 2048;

class CUnitBuffer {
 public:
  explicit CUnitBuffer(int nUnits)
      : m_p(nUnits <= kStackUnits ? m_aStack : (m_heap.resize(size_t(nUnits)), m_heap.data())) {}
  char16_t* Get() { return m_p; }

 private:
  char16_t m_aStack[kStackUnits];
  std::vector<char16_t> m_heap;
  char16_t* m_p;
};

}  // namespace

TAV::CStringT<char16_t> ComposeUnicode(const TAV::CStringT<char16_t>& s) {
  const int n = RunLength(s);
  const char16_t* src = s.GetRawString();
  int i = 1;
  while (i < n && src[i] < 0x0300) i++;
  if (i >= n) return n == s.GetLength() ? s : TAV::CStringT<char16_t>(src, n);
  CUnitBuffer buf(n + 1);
  char16_t* out = buf.Get();
  int len = i;
  std::copy(src, src + i, out);
  for (; i < n; i++) {
    const unsigned short unit = src[i];
    if (unit >= 0x0300 && unicode_combinable(unit)) {
      const unsigned short composite = unicode_combine(out[len - 1], unit);
      if (composite != 0) {
        out[len - 1] = composite;
        continue;
      }
    }
    out[len++] = unit;
  }
  return TAV::CStringT<char16_t>(out, len);
}

TAV::CStringT<char16_t> DecomposeUnicode(const TAV::CStringT<char16_t>& s) {
  const int n = RunLength(s);
  const char16_t* src = s.GetRawString();
  int i = 0;
  while (i < n && src[i] < 0x00C0) i++;
  if (i >= n) return n == s.GetLength() ? s : TAV::CStringT<char16_t>(src, n);
  // No unit decomposes into more than four.
  CUnitBuffer buf(4 * n + 1);
  char16_t* out = buf.Get();
  int len = i;
  std::copy(src, src + i, out);
  for (; i < n; i++) {
    const unsigned short unit = src[i];
    if (unit >= 0x00C0 && unicode_decomposeable(unit)) {
      unsigned short parts[8];
      const int k = unicode_decompose(unit, parts);
      if (k > 0) {
        for (int j = 0; j < k; j++) out[len++] = parts[j];
        continue;
      }
    }
    out[len++] = unit;
  }
  return TAV::CStringT<char16_t>(out, len);
}
