// zm-unicode.cpp: composition and decomposition over the generated tables
// (zm-unicode.h).
#include "platform/zm-unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

// The conversions themselves run over two tables made once, at first use,
// from the unit functions above, so that they give exactly what those give:
// - the composable pairs whose mark is a combining character (Hangul jamo
//   aside, which are computed), in an open-addressed hash by base and mark,
//   one probe for most lookups instead of a search of the mark's run;
// - the full decomposition of every decomposable unit, flattened into one
//   pool and found through a two-level index by the unit's high and low
//   byte (one load each; page 0 is all "none").
// Both conversions copy the leading run that cannot change at once and
// write the result straight into its string, allocated once; a text with
// nothing to convert is handed back as it is (the string shares its
// buffer).
namespace {

class CConversionTables {
 public:
  CConversionTables() {
    for (unsigned m = 0x0300; m <= 0xFFFF; m++) {
      if (IsHangulJamoMark(m) || !unicode_combinable(static_cast<unsigned short>(m))) continue;
      const uint8_t page = g_aZmPrecompSourceIndex[m >> 8];
      const unsigned int v = page == 0 ? 0 : g_aZmPrecompSourcePages[page - 1][m & 0xFF];
      const unicode_mappings16* run = __CFUniCharBMPPrecompDestinationTable + (v & 0xFFFF);
      for (unsigned k = 0; k < (v >> 16); k++) AddPair(run[k].key, m, run[k].value);
    }
    m_aPages.emplace_back();
    m_aPages.back().fill(0);
    unsigned short parts[8];
    for (unsigned u = 0x00C0; u <= 0xFFFF; u++) {
      if (!unicode_decomposeable(static_cast<unsigned short>(u))) continue;
      const int k = unicode_decompose(static_cast<unsigned short>(u), parts);
      if (k <= 0) continue;
      if (m_aIndex[u >> 8] == 0) {
        m_aIndex[u >> 8] = static_cast<uint16_t>(m_aPages.size());
        m_aPages.emplace_back();
        m_aPages.back().fill(0);
      }
      m_aPages[m_aIndex[u >> 8]][u & 0xFF] =
          (uint32_t(k - 1) << 24) | kDecomposes | uint32_t(m_aPool.size());
      m_aPool.insert(m_aPool.end(), parts, parts + k);
      // Every decomposition is read as four units at once.
      m_aPool.insert(m_aPool.end(), size_t(4 - k), char16_t(0));
    }
    for (unsigned high = 0; high < 256; high++) m_apPages[high] = m_aPages[m_aIndex[high]].data();
  }

  // U+1161-U+11C2: Hangul vowels and trailing consonants, whose composites
  // are computed.
  static bool IsHangulJamoMark(unsigned unit) { return unit - 0x1161u <= 0x11C2u - 0x1161u; }

  // The composite of a base and a combining mark (not a Hangul jamo), 0
  // when none.
  char16_t Composite(char16_t base, char16_t mark) const {
    const uint32_t key = (uint32_t(base) << 16) | mark;
    for (uint32_t h = Hash(key);; h = (h + 1) & (kSlots - 1)) {
      const CSlot& slot = m_aSlots[h];
      if (slot.key == key) return slot.composite;
      if (slot.key == 0) return 0;
    }
  }

  // A unit's decomposition: 0 when it has none, else `kDecomposes`, the
  // count less one in the high byte and its start in `Pool()` (four units
  // readable there).
  static constexpr uint32_t kDecomposes = 1u << 23;
  uint32_t Decomposition(char16_t unit) const { return m_apPages[unit >> 8][unit & 0xFF]; }
  const char16_t* Pool() const { return m_aPool.data(); }

 private:
  static constexpr uint32_t kSlots = 4096;  // over four times the pairs
  struct CSlot {
    uint32_t key = 0;  // base << 16 | mark; 0 is an empty slot (no mark is U+0000)
    char16_t composite = 0;
  };
  static uint32_t Hash(uint32_t key) { return (key * 0x9E3779B1u) >> 20; }
  void AddPair(unsigned base, unsigned mark, unsigned composite) {
    const uint32_t key = (uint32_t(base) << 16) | mark;
    uint32_t h = Hash(key);
    while (m_aSlots[h].key != 0 && m_aSlots[h].key != key) h = (h + 1) & (kSlots - 1);
    m_aSlots[h].key = key;
    m_aSlots[h].composite = static_cast<char16_t>(composite);
  }

  CSlot m_aSlots[kSlots];
  uint16_t m_aIndex[256] = {};
  const uint32_t* m_apPages[256];
  std::vector<std::array<uint32_t, 256>> m_aPages;
  std::vector<char16_t> m_aPool;
};

const CConversionTables& Tables() {
  static const CConversionTables tables;
  return tables;
}

}  // namespace

TAV::CStringT<char16_t> ComposeUnicode(const TAV::CStringT<char16_t>& s) {
  using W = TAV::CStringT<char16_t>;
  const int nAll = s.GetLength();
  const char16_t* src = s.GetRawString();
  if (nAll == 0) return s;
  if (src[0] == 0) return W();
  // The first unit stays as it is; after it, units U+0001-U+02FF never
  // combine with the one before them.
  int i = 1;
  while (i < nAll && static_cast<unsigned>(src[i]) - 1u < 0x02FFu) i++;
  if (i == nAll) return s;
  if (src[i] == 0) return W(src, i);
  const CConversionTables& t = Tables();
  W result;
  char16_t* out = result.GetBuffer(nAll);
  if (out == nullptr) return W();
  std::copy(src, src + i, out);
  int len = i;
  char16_t last = out[len - 1];
  for (; i < nAll; i++) {
    const char16_t unit = src[i];
    if (static_cast<unsigned>(unit) - 1u < 0x02FFu) {
      out[len++] = last = unit;
      continue;
    }
    if (unit == 0) break;
    char16_t composite;
    if (CConversionTables::IsHangulJamoMark(unit)) {
      composite = unicode_combinable(unit) ? unicode_combine(last, unit) : 0;
    } else {
      composite = t.Composite(last, unit);
    }
    if (composite != 0) {
      out[len - 1] = last = composite;
    } else {
      out[len++] = last = unit;
    }
  }
  result.ReleaseBufferSetLength(len);
  return result;
}

namespace {

// Writes the decompositions of src[i..n), up to its first U+0000, at
// out + len and returns the new length. Runs of plain ASCII go four units
// at a time; other units take no branch of their own. `out` needs three
// units to spare beyond the result.
int DecomposeRun(const CConversionTables& t, const char16_t* src, int i, int n, char16_t* out,
                 int len) {
  const char16_t* pool = t.Pool();
  // One unit: its table entry chooses between the unit itself and four
  // units of the pool, written as one 64-bit store; the count moves the
  // end.
  const auto one = [&](char16_t unit) {
    const uint32_t d = t.Decomposition(unit);
    uint64_t parts;
    memcpy(&parts, pool + (d & 0x7FFFFF), sizeof parts);
    const uint64_t word = (d & CConversionTables::kDecomposes) ? parts : uint64_t(unit);
    memcpy(out + len, &word, sizeof word);
    len += 1 + int(d >> 24);
  };
  for (; i + 4 <= n; i += 4) {
    uint64_t four;
    memcpy(&four, src + i, sizeof four);
    // Four units U+0001-U+007F are copied at once (a U+0000 or a unit from
    // U+0080 up sets a high bit of its lane, or of the next, in the test).
    if ((((four - 0x0001000100010001u) | four) & 0xFF80FF80FF80FF80u) == 0) {
      memcpy(out + len, &four, sizeof four);
      len += 4;
      continue;
    }
    for (int k = 0; k < 4; k++) {
      if (src[i + k] == 0) return len;
      one(src[i + k]);
    }
  }
  for (; i < n && src[i] != 0; i++) one(src[i]);
  return len;
}

constexpr int kStackUnits = 256;

}  // namespace

TAV::CStringT<char16_t> DecomposeUnicode(const TAV::CStringT<char16_t>& s) {
  using W = TAV::CStringT<char16_t>;
  const int nAll = s.GetLength();
  const char16_t* src = s.GetRawString();
  // Units U+0001-U+00BF never decompose.
  int i = 0;
  while (i < nAll && static_cast<unsigned>(src[i]) - 1u < 0x00BFu) i++;
  if (i == nAll) return s;
  if (src[i] == 0) return W(src, i);
  const CConversionTables& t = Tables();
  // No unit decomposes into more than four. A short text is written on the
  // stack and copied into its string; a long one is measured first and
  // written into its string of the exact length.
  if (4 * (nAll - i) + i + 3 <= kStackUnits) {
    char16_t buf[kStackUnits];
    std::copy(src, src + i, buf);
    return W(buf, DecomposeRun(t, src, i, nAll, buf, i));
  }
  int nOut = i, n = i;
  for (; n < nAll && src[n] != 0; n++) nOut += 1 + int(t.Decomposition(src[n]) >> 24);
  W result;
  char16_t* out = result.GetBuffer(nOut + 3);
  if (out == nullptr) return W();
  std::copy(src, src + i, out);
  result.ReleaseBufferSetLength(DecomposeRun(t, src, i, n, out, i));
  return result;
}
