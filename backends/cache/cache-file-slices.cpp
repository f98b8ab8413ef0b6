// cache-file-slices.cpp: finding the slice file of a block in the sliced
// mode (cache-file-data.h).
//
// A block goes into the slice that holds it; else into the nearest slice
// ending before it, when the gap is under 10 blocks and the slice stays
// within kCacheSliceMaxBlocks; else into a new slice starting at it. Slices
// made and grown by that rule never overlap, so the nearest slice ending
// before a block is the one with the highest start at or below it: a
// lookup in the index by start block instead of a walk of every slice
// (a file read at random places has thousands of slices). Slices read from
// a table that do overlap are looked up by the walk.
#include <ctime>

#include "backends/cache/cache-file-data.h"

namespace {
uint32_t Now() { return static_cast<uint32_t>(time(nullptr)); }

// The rule's answer for a slice that does not hold b (it starts at or
// below b): extend it when the gap is small and the slice stays small.
bool extends(const CCacheFileData::SSliceFile& s, uint64_t b) {
  const uint64_t g = b - s.m_startBlock - s.m_blockCount + 1;
  return g < 10 && g + s.m_blockCount <= kCacheSliceMaxBlocks;
}
}  // namespace

void CCacheFileData::buildSliceIndex() {
  m_sliceIndex.clear();
  m_slicesOverlap = false;
  for (size_t i = 0; i < m_slices.GetCount(); i++) {
    if (!m_sliceIndex.emplace(m_slices[i].m_startBlock, i).second) m_slicesOverlap = true;
  }
  uint64_t nEnd = 0;
  for (const auto& [start, i] : m_sliceIndex) {
    if (start < nEnd) m_slicesOverlap = true;
    nEnd = start + m_slices[i].m_blockCount;
  }
  m_sliceIndexCount = m_slices.GetCount();
}

CCacheFileData::SSliceFile* CCacheFileData::scanSliceWithBlock(uint64_t b, bool& created,
                                                               bool& inside) {
  inside = false;
  SSliceFile* pBest = nullptr;
  uint64_t nBestGap = ~0ULL;
  for (size_t i = 0; i < m_slices.GetCount(); i++) {
    SSliceFile& s = m_slices[i];
    if (s.m_startBlock <= b && b < s.m_startBlock + s.m_blockCount) {
      inside = true;
      return &s;
    }
    if (s.m_startBlock <= b) {
      const uint64_t g = b - s.m_startBlock - s.m_blockCount + 1;
      if (g < nBestGap) {
        nBestGap = g;
        pBest = &s;
      }
    }
  }
  if (pBest != nullptr && extends(*pBest, b)) return pBest;
  SSliceFile slice;
  slice.m_startBlock = b;
  slice.m_dwAccessTime = Now();
  m_slices.Add(slice);
  created = true;
  m_sliceIndexCount = ~size_t{0};
  return &m_slices[m_slices.GetCount() - 1];
}

CCacheFileData::SSliceFile* CCacheFileData::fileSliceWithBlock(uint64_t b, bool& created,
                                                               bool& inside) {
  inside = false;
  if (m_sliceIndexCount != m_slices.GetCount()) buildSliceIndex();
  if (m_slicesOverlap) return scanSliceWithBlock(b, created, inside);
  auto it = m_sliceIndex.upper_bound(b);
  if (it != m_sliceIndex.begin()) {
    --it;
    // An index left behind by a change of the slices it did not see.
    if (it->second >= m_slices.GetCount() || m_slices[it->second].m_startBlock != it->first) {
      m_sliceIndexCount = ~size_t{0};
      return scanSliceWithBlock(b, created, inside);
    }
    SSliceFile& s = m_slices[it->second];
    if (b < s.m_startBlock + s.m_blockCount) {
      inside = true;
      return &s;
    }
    if (extends(s, b)) return &s;
  }
  SSliceFile slice;
  slice.m_startBlock = b;
  slice.m_dwAccessTime = Now();
  m_slices.Add(slice);
  created = true;
  m_sliceIndex.emplace(b, m_slices.GetCount() - 1);
  m_sliceIndexCount = m_slices.GetCount();
  return &m_slices[m_slices.GetCount() - 1];
}

uint64_t CCacheFileData::nextSliceStart(uint64_t b) {
  if (m_sliceIndexCount != m_slices.GetCount()) buildSliceIndex();
  uint64_t nNext = ~0ULL;
  if (!m_slicesOverlap) {
    auto it = m_sliceIndex.upper_bound(b);
    return it == m_sliceIndex.end() ? nNext : it->first;
  }
  for (size_t i = 0; i < m_slices.GetCount(); i++) {
    if (m_slices[i].m_startBlock > b && m_slices[i].m_startBlock < nNext) {
      nNext = m_slices[i].m_startBlock;
    }
  }
  return nNext;
}
