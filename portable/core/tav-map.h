// tav-map.h: the hash map of the whole system.
//
// `TAV::CTavMap<K, V, KTraits, VTraits>` chains its entries per bin, takes
// its bin counts from a fixed table of primes, grows and shrinks between two
// load thresholds unless its lock counter holds it still, takes its nodes
// from `TAV::CTavPlex` blocks and recycles them through a free list, and is
// walked through `__POSITION` handles. Of the key traits it calls `Hash`
// (of which it keeps the low 32 bits) and `CompareElements`.
//
// Sizing. A new bin count aims at `m_fOptimalLoad` entries per bin (0.75 by
// default) and is the first prime of `s_anPrimes` that reaches
// count / load. The table grows when an insertion lifts the count above
// high-factor x bins (2.25) and shrinks when a removal drops it below
// low-factor x bins (0.25); a low threshold under 17 becomes 0, so small
// tables never shrink. The wide gap between the two keeps resizing rare. A
// rehash relinks nodes by their stored hash without hashing keys again, and
// nodes never move in memory: a position stays valid while its entry lives.
//
// The lock counter. While `GetLockCounter()` is not 0, insertions never grow
// the table and removals never shrink it, so every node keeps its chain and
// a walk that removes entries behind itself visits every entry once:
//
//   CAutoCounter hold(map.GetLockCounter());   // portable/files
//   for (__POSITION* pos = map.GetStartPosition(); pos != nullptr;) {
//     __POSITION* cur = pos;
//     if (ShouldGo(map.GetNext(pos)->m_value)) map.RemoveAtPos(cur);
//   }
//
// Explicit `Rehash` calls and `SetOptimalLoad` with the rehash-now flag are
// not held back by the lock.
//
// Iteration order is bin by bin in ascending order and, within a bin, from
// the most recently linked node to the oldest.
//
// Failure: a bin array or node block that cannot be allocated raises
// `TAV::CTavMemoryException`; the map stays as it was. The map raises
// nothing else. An automatic shrink that finds no memory keeps the larger
// table instead, since the removal that asked for it has succeeded.
//
// Ownership: the map owns its entries, bin array, blocks and nodes. It is
// not copyable; `Copy` and `CopyCopy` copy contents.
//
// Thread-safety: none inside; the lock counter only controls resizing. A
// map that several threads use is guarded by its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "portable/core/tav-base.h"
#include "portable/core/tav-plex.h"
#include "portable/core/tav-traits.h"

namespace TAV {

// The bin counts the map chooses from: for k = 12 to 71 the smallest prime
// not below 2^(k/3), then the end marker 4294967295.
inline constexpr uint32_t s_anPrimes[] = {
    17,      23,      29,      37,      41,       53,       67,         83,      103,
    131,     163,     211,     257,     331,      409,      521,        647,     821,
    1031,    1291,    1627,    2053,    2591,     3251,     4099,       5167,    6521,
    8209,    10331,   13007,   16411,   20663,    26017,    32771,      41299,   52021,
    65537,   82571,   104033,  131101,  165161,   208067,   262147,     330287,  416147,
    524309,  660563,  832291,  1048583, 1321139,  1664543,  2097169,    2642257, 3329023,
    4194319, 5284493, 6658049, 8388617, 10568993, 13316089, 4294967295u};

template <typename K, typename V, class KTraits = CElementTraits<K>,
          class VTraits = CElementTraits<V>>
class CTavMap {
 public:
  using KINARGTYPE = typename KTraits::INARGTYPE;
  using VINARGTYPE = typename VTraits::INARGTYPE;

  // One entry. The key is fixed once the entry exists.
  class CPair : public __POSITION {
   public:
    const K m_key;
    V m_value;

   protected:
    // Copies the key; the value is value-initialised (zero for numbers,
    // pointers and flags).
    explicit CPair(KINARGTYPE key) : m_key(key), m_value() {}
  };

  // A map node: its entry, the next node of the same bin and the key's hash.
  // A free node links to the next free node through `m_pNext`.
  class CNode : public CPair {
   public:
    // Builds the entry; `m_pNext` is left as it is, since a free node keeps
    // its free-list link there until the entry is built.
    CNode(KINARGTYPE key, uint32_t nHash) : CPair(key), m_nHash(nHash) {}
    uint32_t GetHash() const noexcept { return m_nHash; }

    CNode* m_pNext;    // next node of the same bin; null at the chain's end
    uint32_t m_nHash;  // the key's hash (low 32 bits of KTraits::Hash)
  };

  // Stores the values and computes the thresholds; allocates nothing.
  // REQUIRES: nBins >= 1 and nBlockSize >= 1.
  explicit CTavMap(uint32_t nBins = 17, float fOptimalLoad = 0.75f, float fLoThreshold = 0.25f,
                   float fHiThreshold = 2.25f, uint32_t nBlockSize = 10) noexcept;
  ~CTavMap() noexcept { RemoveAll(); }
  CTavMap(const CTavMap&) = delete;
  CTavMap& operator=(const CTavMap&) = delete;

  // --- Sizing and the lock counter

  // Sets the bin count to exactly `nBins` (no prime is chosen) and, when
  // `bAllocNow`, allocates the bin array. Returns false when that
  // allocation fails (no bin array then; the bin count unchanged).
  // REQUIRES: the map is empty; on a map with entries it reports the fatal
  // assertion "m_nElements == 0" and returns false, changing nothing.
  bool InitHashTable(uint32_t nBins, bool bAllocNow = true);
  // Relinks every entry into `nBins` bins (0: the size that suits the
  // count). Without a bin array only the count the next allocation uses
  // changes. Raises `CTavMemoryException` (map unchanged) when the new bin
  // array cannot be had.
  void Rehash(uint32_t nBins = 0);
  // Stores the load factors and recomputes the thresholds; with
  // `bRehashNow`, rehashes at once when the count lies outside them,
  // whatever the lock counter (may raise as `Rehash`).
  void SetOptimalLoad(float fOptimalLoad, float fLoThreshold, float fHiThreshold,
                      bool bRehashNow = false);
  void DisableAutoRehash() noexcept { m_nLockCount++; }
  // Lowers the lock counter; rehashes nothing.
  void EnableAutoRehash() noexcept { m_nLockCount--; }
  bool IsLocked() const noexcept { return m_nLockCount != 0; }
  // The lock counter itself, for a scoped counter held around a walk.
  int32_t& GetLockCounter() noexcept { return m_nLockCount; }

  uint64_t GetCount() const noexcept { return m_nElements; }
  bool IsEmpty() const noexcept { return m_nElements == 0; }

  // --- Lookup and insertion

  // The entry of `key`, or null.
  CPair* Lookup(KINARGTYPE key);
  const CPair* Lookup(KINARGTYPE key) const;
  // Assigns the value of `key` to `value` and returns true; false, with
  // `value` untouched, when the key is absent.
  bool Lookup(KINARGTYPE key, V& value) const;
  // The value of `key`, inserted first (value-initialised) when absent.
  V& operator[](KINARGTYPE key);
  // Inserts `key` when absent, then assigns `value`; returns its position.
  __POSITION* SetAt(KINARGTYPE key, VINARGTYPE value);
  // Inserts `key` when absent; a present entry keeps its value.
  __POSITION* SetAt(KINARGTYPE key);

  // --- Removal (raise nothing)

  // True when the key was present and is now removed.
  bool RemoveKey(KINARGTYPE key) noexcept;
  // Removes the entry at `pos`. REQUIRES: a live entry of this map.
  void RemoveAtPos(__POSITION* pos) noexcept;
  // Removes every entry and frees bins and blocks; the bin count and the
  // thresholds stay, so the next insertion allocates a table of that size.
  void RemoveAll() noexcept;

  // --- Iteration. Positions must denote live entries of this map.

  __POSITION* GetStartPosition() const noexcept;
  // Each returns the entry at `pos` and moves `pos` to the next entry
  // (null after the last), so the caller may remove the entry returned.
  CPair* GetNext(__POSITION*& pos) noexcept;
  const CPair* GetNext(__POSITION*& pos) const noexcept;
  void GetNextAssoc(__POSITION*& pos, K& key, V& value) const;
  const K& GetNextKey(__POSITION*& pos) const noexcept;
  V& GetNextValue(__POSITION*& pos) noexcept;
  const V& GetNextValue(__POSITION*& pos) const noexcept;
  // The entry at `pos`, which does not move.
  CPair* GetAt(__POSITION* pos) noexcept { return ToNode(pos); }
  const CPair* GetAt(__POSITION* pos) const noexcept { return ToNode(pos); }
  const K& GetKeyAt(__POSITION* pos) const noexcept { return ToNode(pos)->m_key; }
  V& GetValueAt(__POSITION* pos) noexcept { return ToNode(pos)->m_value; }
  const V& GetValueAt(__POSITION* pos) const noexcept { return ToNode(pos)->m_value; }

  // --- Copying. The target keeps its own factors and block size.

  // Empties this map, then `SetAt` of every entry of `other` in its order.
  void Copy(const CTavMap& other);
  // The same for values that are containers: each value is copied through
  // the value's own `Copy`.
  void CopyCopy(const CTavMap& other);

  // --- The steps the operations above are built of.

  // The node of `key` or null; also outputs the key's bin and hash, and the
  // node before the found one in its chain (null for the head).
  CNode* GetNode(KINARGTYPE key, uint32_t& nBin, uint32_t& nHash, CNode*& pPrev) const;
  // Allocates the bin array when there is none, then `NewNode`.
  // REQUIRES: nBin and nHash come from `GetNode` with no change in between.
  CNode* CreateNode(KINARGTYPE key, uint32_t nBin, uint32_t nHash);
  CNode* NewNode(KINARGTYPE key, uint32_t nBin, uint32_t nHash);
  void FreeNode(CNode* pNode) noexcept;
  void RemoveNode(CNode* pNode, CNode* pPrev) noexcept;
  void FreePlexes() noexcept;
  CNode* FindNextNode(CNode* pNode) const noexcept;
  uint32_t PickSize(uint64_t nElements) const noexcept;
  void UpdateRehashThresholds() noexcept;

 protected:
  CNode** m_ppBins = nullptr;         // bin heads; null until bins are needed
  uint64_t m_nElements = 0;           // number of entries
  uint32_t m_nBins;                   // bin count, also while there is no array
  float m_fOptimalLoad = 0;           // entries per bin a new bin count aims at
  float m_fLoThreshold = 0;           // entries per bin below which it shrinks
  float m_fHiThreshold = 0;           // entries per bin above which it grows
  uint64_t m_nHiRehashThreshold = 0;  // count above which an insertion grows it
  uint64_t m_nLoRehashThreshold = 0;  // count below which a removal shrinks it; 0: never
  int32_t m_nLockCount = 0;           // resizing happens only while 0
  uint32_t m_nBlockSize;              // nodes per block
  CTavPlex* m_pBlocks = nullptr;      // the blocks that hold every node
  CNode* m_pFree = nullptr;           // free nodes, linked through m_pNext

 private:
  static CNode* ToNode(__POSITION* pos) noexcept { return static_cast<CNode*>(pos); }
  static uint32_t HashOf(KINARGTYPE key) { return static_cast<uint32_t>(KTraits::Hash(key)); }
  static CNode** AllocBins(uint32_t nBins) noexcept {
    return static_cast<CNode**>(std::calloc(nBins, sizeof(CNode*)));
  }
  // Moves every node into `ppNewBins` of `nBins` heads, which the map then
  // owns, and frees the old array.
  void RelinkInto(CNode** ppNewBins, uint32_t nBins) noexcept;
  void AddBlock();
};

// ---------------------------------------------------------------------------
// Sizing

template <typename K, typename V, class KTraits, class VTraits>
CTavMap<K, V, KTraits, VTraits>::CTavMap(uint32_t nBins, float fOptimalLoad, float fLoThreshold,
                                         float fHiThreshold, uint32_t nBlockSize) noexcept
    : m_nBins(nBins), m_nBlockSize(nBlockSize) {
  SetOptimalLoad(fOptimalLoad, fLoThreshold, fHiThreshold, false);
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::UpdateRehashThresholds() noexcept {
  m_nHiRehashThreshold = static_cast<uint64_t>(m_fHiThreshold * static_cast<float>(m_nBins));
  m_nLoRehashThreshold = static_cast<uint64_t>(m_fLoThreshold * static_cast<float>(m_nBins));
  if (m_nLoRehashThreshold < 17) m_nLoRehashThreshold = 0;
}

template <typename K, typename V, class KTraits, class VTraits>
uint32_t CTavMap<K, V, KTraits, VTraits>::PickSize(uint64_t nElements) const noexcept {
  const float fBins = static_cast<float>(nElements) / m_fOptimalLoad;
  // 4294967296.0f is the first float beyond the 32-bit range.
  const uint32_t nWanted = fBins >= 4294967296.0f ? UINT32_MAX : static_cast<uint32_t>(fBins);
  constexpr size_t nPrimes = sizeof(s_anPrimes) / sizeof(s_anPrimes[0]) - 1;  // no end marker
  for (size_t i = 0; i < nPrimes; i++) {
    if (s_anPrimes[i] >= nWanted) return s_anPrimes[i];
  }
  return nWanted;
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::SetOptimalLoad(float fOptimalLoad, float fLoThreshold,
                                                     float fHiThreshold, bool bRehashNow) {
  m_fOptimalLoad = fOptimalLoad;
  m_fLoThreshold = fLoThreshold;
  m_fHiThreshold = fHiThreshold;
  UpdateRehashThresholds();
  if (bRehashNow && (m_nElements > m_nHiRehashThreshold || m_nElements < m_nLoRehashThreshold)) {
    Rehash(PickSize(m_nElements));
  }
}

template <typename K, typename V, class KTraits, class VTraits>
bool CTavMap<K, V, KTraits, VTraits>::InitHashTable(uint32_t nBins, bool bAllocNow) {
  // Dropping the bin array of a filled map would orphan its nodes.
  TAV_ASSERT(m_nElements == 0);
  if (m_nElements != 0) return false;
  std::free(m_ppBins);
  m_ppBins = nullptr;
  if (bAllocNow) {
    m_ppBins = AllocBins(nBins);
    if (m_ppBins == nullptr) return false;
  }
  m_nBins = nBins;
  UpdateRehashThresholds();
  return true;
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::RelinkInto(CNode** ppNewBins, uint32_t nBins) noexcept {
  for (uint32_t i = 0; i < m_nBins; i++) {
    for (CNode* pNode = m_ppBins[i]; pNode != nullptr;) {
      CNode* pNext = pNode->m_pNext;
      const uint32_t nBin = pNode->m_nHash % nBins;
      pNode->m_pNext = ppNewBins[nBin];
      ppNewBins[nBin] = pNode;
      pNode = pNext;
    }
  }
  std::free(m_ppBins);
  m_ppBins = ppNewBins;
  m_nBins = nBins;
  UpdateRehashThresholds();
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::Rehash(uint32_t nBins) {
  if (nBins == 0) nBins = PickSize(m_nElements);
  if (nBins == m_nBins) return;
  if (m_ppBins == nullptr) {
    InitHashTable(nBins, false);
    return;
  }
  CNode** ppNewBins = AllocBins(nBins);
  if (ppNewBins == nullptr) ThrowMemoryException();
  RelinkInto(ppNewBins, nBins);
}

// ---------------------------------------------------------------------------
// Nodes

template <typename K, typename V, class KTraits, class VTraits>
typename CTavMap<K, V, KTraits, VTraits>::CNode* CTavMap<K, V, KTraits, VTraits>::GetNode(
    KINARGTYPE key, uint32_t& nBin, uint32_t& nHash, CNode*& pPrev) const {
  nHash = HashOf(key);
  nBin = nHash % m_nBins;
  pPrev = nullptr;
  if (m_ppBins == nullptr) return nullptr;
  for (CNode* pNode = m_ppBins[nBin]; pNode != nullptr; pNode = pNode->m_pNext) {
    if (pNode->m_nHash == nHash && KTraits::CompareElements(pNode->m_key, key)) return pNode;
    pPrev = pNode;
  }
  pPrev = nullptr;
  return nullptr;
}

template <typename K, typename V, class KTraits, class VTraits>
typename CTavMap<K, V, KTraits, VTraits>::CNode* CTavMap<K, V, KTraits, VTraits>::CreateNode(
    KINARGTYPE key, uint32_t nBin, uint32_t nHash) {
  if (m_ppBins == nullptr && !InitHashTable(m_nBins, true)) ThrowMemoryException();
  return NewNode(key, nBin, nHash);
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::AddBlock() {
  CTavPlex* pBlock = CTavPlex::Create(m_pBlocks, m_nBlockSize, sizeof(CNode), alignof(CNode));
  if (pBlock == nullptr) ThrowMemoryException();
  // Pushed from the last node to the first, so the first comes off first.
  CNode* pNodes = static_cast<CNode*>(pBlock->data(alignof(CNode)));
  for (uint32_t i = m_nBlockSize; i > 0; i--) {
    pNodes[i - 1].m_pNext = m_pFree;
    m_pFree = &pNodes[i - 1];
  }
}

template <typename K, typename V, class KTraits, class VTraits>
typename CTavMap<K, V, KTraits, VTraits>::CNode* CTavMap<K, V, KTraits, VTraits>::NewNode(
    KINARGTYPE key, uint32_t nBin, uint32_t nHash) {
  // Every allocation comes before the map changes, so a failure leaves it
  // as it was. The grown bin array is taken first for that reason; it is
  // filled only once the new node is linked, which keeps the order of the
  // relinked chains that of a rehash after the insertion.
  const bool bGrow = m_nElements + 1 > m_nHiRehashThreshold && !IsLocked();
  const uint32_t nGrownBins = bGrow ? PickSize(m_nElements + 1) : m_nBins;
  CNode** ppGrownBins = nullptr;
  if (nGrownBins != m_nBins) {
    ppGrownBins = AllocBins(nGrownBins);
    if (ppGrownBins == nullptr) ThrowMemoryException();
  }
  struct CBinsGuard {  // frees the grown array when a later step raises
    CNode**& ppBins;
    ~CBinsGuard() { std::free(ppBins); }
  } guard{ppGrownBins};
  if (m_pFree == nullptr) AddBlock();
  // A throwing key copy leaves the node on the free list, its link intact.
  CNode* pNode = m_pFree;
  CNode* pNextFree = pNode->m_pNext;
  ::new (static_cast<void*>(pNode)) CNode(key, nHash);
  m_pFree = pNextFree;
  m_nElements++;
  pNode->m_pNext = m_ppBins[nBin];
  m_ppBins[nBin] = pNode;
  if (ppGrownBins != nullptr) {
    RelinkInto(ppGrownBins, nGrownBins);
    ppGrownBins = nullptr;
  }
  return pNode;
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::FreeNode(CNode* pNode) noexcept {
  pNode->~CNode();
  pNode->m_pNext = m_pFree;
  m_pFree = pNode;
  m_nElements--;
  if (m_nElements < m_nLoRehashThreshold && !IsLocked()) {
    const uint32_t nBins = PickSize(m_nElements);
    if (nBins != m_nBins) {
      // Without memory the table keeps its size: the removal has happened.
      CNode** ppNewBins = AllocBins(nBins);
      if (ppNewBins != nullptr) RelinkInto(ppNewBins, nBins);
    }
  }
  if (m_nElements == 0) FreePlexes();
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::FreePlexes() noexcept {
  m_pFree = nullptr;
  if (m_pBlocks != nullptr) {
    m_pBlocks->FreeDataChain();
    m_pBlocks = nullptr;
  }
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::RemoveNode(CNode* pNode, CNode* pPrev) noexcept {
  if (pPrev != nullptr) {
    pPrev->m_pNext = pNode->m_pNext;
  } else {
    m_ppBins[pNode->m_nHash % m_nBins] = pNode->m_pNext;
  }
  FreeNode(pNode);
}

template <typename K, typename V, class KTraits, class VTraits>
typename CTavMap<K, V, KTraits, VTraits>::CNode* CTavMap<K, V, KTraits, VTraits>::FindNextNode(
    CNode* pNode) const noexcept {
  if (pNode == nullptr) return nullptr;
  if (pNode->m_pNext != nullptr) return pNode->m_pNext;
  for (uint32_t i = pNode->m_nHash % m_nBins + 1; i < m_nBins; i++) {
    if (m_ppBins[i] != nullptr) return m_ppBins[i];
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Lookup, insertion and removal

template <typename K, typename V, class KTraits, class VTraits>
typename CTavMap<K, V, KTraits, VTraits>::CPair* CTavMap<K, V, KTraits, VTraits>::Lookup(
    KINARGTYPE key) {
  uint32_t nBin, nHash;
  CNode* pPrev;
  return GetNode(key, nBin, nHash, pPrev);
}

template <typename K, typename V, class KTraits, class VTraits>
const typename CTavMap<K, V, KTraits, VTraits>::CPair* CTavMap<K, V, KTraits, VTraits>::Lookup(
    KINARGTYPE key) const {
  uint32_t nBin, nHash;
  CNode* pPrev;
  return GetNode(key, nBin, nHash, pPrev);
}

template <typename K, typename V, class KTraits, class VTraits>
bool CTavMap<K, V, KTraits, VTraits>::Lookup(KINARGTYPE key, V& value) const {
  const CPair* pPair = Lookup(key);
  if (pPair == nullptr) return false;
  value = pPair->m_value;
  return true;
}

template <typename K, typename V, class KTraits, class VTraits>
V& CTavMap<K, V, KTraits, VTraits>::operator[](KINARGTYPE key) {
  return ToNode(SetAt(key))->m_value;
}

template <typename K, typename V, class KTraits, class VTraits>
__POSITION* CTavMap<K, V, KTraits, VTraits>::SetAt(KINARGTYPE key) {
  uint32_t nBin, nHash;
  CNode* pPrev;
  CNode* pNode = GetNode(key, nBin, nHash, pPrev);
  if (pNode == nullptr) pNode = CreateNode(key, nBin, nHash);
  return pNode;
}

template <typename K, typename V, class KTraits, class VTraits>
__POSITION* CTavMap<K, V, KTraits, VTraits>::SetAt(KINARGTYPE key, VINARGTYPE value) {
  __POSITION* pos = SetAt(key);
  ToNode(pos)->m_value = value;
  return pos;
}

template <typename K, typename V, class KTraits, class VTraits>
bool CTavMap<K, V, KTraits, VTraits>::RemoveKey(KINARGTYPE key) noexcept {
  uint32_t nBin, nHash;
  CNode* pPrev;
  CNode* pNode = GetNode(key, nBin, nHash, pPrev);
  if (pNode == nullptr) return false;
  RemoveNode(pNode, pPrev);
  return true;
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::RemoveAtPos(__POSITION* pos) noexcept {
  CNode* pNode = ToNode(pos);
  CNode* pPrev = nullptr;
  for (CNode* p = m_ppBins[pNode->m_nHash % m_nBins]; p != pNode; p = p->m_pNext) pPrev = p;
  RemoveNode(pNode, pPrev);
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::RemoveAll() noexcept {
  DisableAutoRehash();
  if (m_ppBins != nullptr) {
    for (uint32_t i = 0; i < m_nBins; i++) {
      for (CNode* pNode = m_ppBins[i]; pNode != nullptr;) {
        CNode* pNext = pNode->m_pNext;
        FreeNode(pNode);
        pNode = pNext;
      }
    }
  }
  std::free(m_ppBins);
  m_ppBins = nullptr;
  m_nElements = 0;
  FreePlexes();
  EnableAutoRehash();
}

// ---------------------------------------------------------------------------
// Iteration and copying

template <typename K, typename V, class KTraits, class VTraits>
__POSITION* CTavMap<K, V, KTraits, VTraits>::GetStartPosition() const noexcept {
  if (m_nElements == 0) return nullptr;
  for (uint32_t i = 0; i < m_nBins; i++) {
    if (m_ppBins[i] != nullptr) return m_ppBins[i];
  }
  return nullptr;
}

template <typename K, typename V, class KTraits, class VTraits>
typename CTavMap<K, V, KTraits, VTraits>::CPair* CTavMap<K, V, KTraits, VTraits>::GetNext(
    __POSITION*& pos) noexcept {
  CNode* pNode = ToNode(pos);
  pos = FindNextNode(pNode);
  return pNode;
}

template <typename K, typename V, class KTraits, class VTraits>
const typename CTavMap<K, V, KTraits, VTraits>::CPair* CTavMap<K, V, KTraits, VTraits>::GetNext(
    __POSITION*& pos) const noexcept {
  CNode* pNode = ToNode(pos);
  pos = FindNextNode(pNode);
  return pNode;
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::GetNextAssoc(__POSITION*& pos, K& key, V& value) const {
  CNode* pNode = ToNode(pos);
  pos = FindNextNode(pNode);
  key = pNode->m_key;
  value = pNode->m_value;
}

template <typename K, typename V, class KTraits, class VTraits>
const K& CTavMap<K, V, KTraits, VTraits>::GetNextKey(__POSITION*& pos) const noexcept {
  CNode* pNode = ToNode(pos);
  pos = FindNextNode(pNode);
  return pNode->m_key;
}

template <typename K, typename V, class KTraits, class VTraits>
V& CTavMap<K, V, KTraits, VTraits>::GetNextValue(__POSITION*& pos) noexcept {
  CNode* pNode = ToNode(pos);
  pos = FindNextNode(pNode);
  return pNode->m_value;
}

template <typename K, typename V, class KTraits, class VTraits>
const V& CTavMap<K, V, KTraits, VTraits>::GetNextValue(__POSITION*& pos) const noexcept {
  CNode* pNode = ToNode(pos);
  pos = FindNextNode(pNode);
  return pNode->m_value;
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::Copy(const CTavMap& other) {
  if (this == &other) return;
  RemoveAll();
  for (__POSITION* pos = other.GetStartPosition(); pos != nullptr;) {
    const CPair* pPair = other.GetNext(pos);
    SetAt(pPair->m_key, pPair->m_value);
  }
}

template <typename K, typename V, class KTraits, class VTraits>
void CTavMap<K, V, KTraits, VTraits>::CopyCopy(const CTavMap& other) {
  if (this == &other) return;
  RemoveAll();
  for (__POSITION* pos = other.GetStartPosition(); pos != nullptr;) {
    const CPair* pPair = other.GetNext(pos);
    (*this)[pPair->m_key].Copy(pPair->m_value);
  }
}

}  // namespace TAV
