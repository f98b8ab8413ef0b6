// tav-rbmap.h: the two ordered maps of the library, `TAV::CRBMap` (at most
// one entry per key) and `TAV::CRBMultiMap` (several entries per key), both
// exactly the red-black tree of tav-rbtree.h with its four template
// parameters and no field of their own.
//
// The class chain is `CRBTree`, `CRBMap`, `CRBMultiMap`: the tree's counts,
// walks by position, `RemoveAt` and `RemoveAll` serve both maps, and the
// map's operations serve the multimap, where they act on the first entry of
// a key in key order, which is the one inserted last.
//
// `SetAt` of a present key assigns the value and keeps the entry, its
// position and its stored key object (with case-insensitive key traits the
// key keeps the letter case it was first inserted with).
//
// Walking all values of one key of a multimap, newest first:
//   for (__POSITION* pos = map.FindFirstWithKey(k); pos != nullptr;) {
//     const auto* pPair = map.GetNextWithKey(pos, k);
//     ...
//   }
//
// Failure: inserting operations raise `TAV::CTavMemoryException` when no
// node can be had, and pass on what the key's and value's copy constructors
// raise; the map is then unchanged. `SetAt` of a present key passes on what
// the value's assignment raises. Lookups, removals and walks raise nothing.
// `Copy` does not throw: running out of memory while it inserts ends the
// program.
//
// Thread-safety: none; a map shared between threads is guarded by its
// owner.
#pragma once

#include <cstdint>

#include "portable/core/tav-rbtree.h"

namespace TAV {

template <typename K, typename V, class KTraits = CElementTraits<K>,
          class VTraits = CElementTraits<V>>
class CRBMap : public CRBTree<K, V, KTraits, VTraits> {
 public:
  using CTree = CRBTree<K, V, KTraits, VTraits>;
  using typename CTree::CPair;
  using typename CTree::KINARGTYPE;
  using typename CTree::VINARGTYPE;

  // REQUIRES: nBlockSize >= 1 (callers pass 10).
  explicit CRBMap(uint64_t nBlockSize = 10) noexcept : CTree(nBlockSize) {}

  // The entry of `key`, or null.
  CPair* Lookup(KINARGTYPE key) noexcept { return this->Find(key); }
  const CPair* Lookup(KINARGTYPE key) const noexcept { return this->Find(key); }
  // Assigns the value of `key` to `value` and returns true; false, with
  // `value` untouched, when the key is absent.
  bool Lookup(KINARGTYPE key, V& value) const {
    const CPair* pPair = this->Find(key);
    if (pPair == nullptr) return false;
    value = pPair->m_value;
    return true;
  }

  // Inserts an entry when `key` is absent, else assigns `value` to the
  // present entry; returns the entry.
  CPair* SetAt(KINARGTYPE key, VINARGTYPE value) {
    CPair* pPair = this->Find(key);
    if (pPair == nullptr) return this->RBInsert(key, value);
    pPair->m_value = value;
    return pPair;
  }

  // The value of `key`, inserted first with a default-constructed value
  // when absent.
  V& operator[](KINARGTYPE key) {
    CPair* pPair = this->Find(key);
    if (pPair == nullptr) {
      const V vDefault{};
      pPair = this->RBInsert(key, vDefault);
    }
    return pPair->m_value;
  }

  // Removes the entry of `key`; false when there is none.
  bool RemoveKey(KINARGTYPE key) noexcept { return this->RemoveAt(this->Find(key)); }

  // Empties this map, then `SetAt` of every entry of `other` in key order.
  void Copy(const CRBMap& other) noexcept {
    this->RemoveAll();
    for (__POSITION* pos = other.GetHeadPosition(); pos != nullptr;) {
      const CPair* pPair = other.GetNext(pos);
      SetAt(pPair->m_key, pPair->m_value);
    }
  }
};

template <typename K, typename V, class KTraits = CElementTraits<K>,
          class VTraits = CElementTraits<V>>
class CRBMultiMap : public CRBMap<K, V, KTraits, VTraits> {
 public:
  using CMap = CRBMap<K, V, KTraits, VTraits>;
  using typename CMap::CPair;
  using typename CMap::KINARGTYPE;
  using typename CMap::VINARGTYPE;

  explicit CRBMultiMap(uint64_t nBlockSize = 10) noexcept : CMap(nBlockSize) {}

  // Always adds an entry, which comes first among those with an equal key;
  // returns its position.
  __POSITION* Insert(KINARGTYPE key, VINARGTYPE value) { return this->RBInsert(key, value); }

  // The first entry in key order with a key equal to `key` (the one
  // inserted last), or null.
  // Positions are handles, as the tree's `GetHeadPosition` gives them on a
  // const tree too.
  __POSITION* FindFirstWithKey(KINARGTYPE key) const noexcept {
    return const_cast<typename CMap::CNode*>(this->Find(key));
  }

  // The entry at `pos`; `pos` moves to the next entry in key order, or
  // becomes null when there is none or its key is not equal to `key`.
  // REQUIRES: `pos` is a live entry of this map.
  CPair* GetNextWithKey(__POSITION*& pos, KINARGTYPE key) noexcept {
    CPair* pPair = this->GetNext(pos);
    if (pos != nullptr && !KTraits::CompareElements(this->GetKeyAt(pos), key)) pos = nullptr;
    return pPair;
  }
  const CPair* GetNextWithKey(__POSITION*& pos, KINARGTYPE key) const noexcept {
    const CPair* pPair = this->GetNext(pos);
    if (pos != nullptr && !KTraits::CompareElements(this->GetKeyAt(pos), key)) pos = nullptr;
    return pPair;
  }

  // Removes every entry with a key equal to `key`; returns how many.
  uint64_t RemoveKey(KINARGTYPE key) noexcept {
    uint64_t nRemoved = 0;
    for (__POSITION* pos = FindFirstWithKey(key); pos != nullptr;) {
      __POSITION* pCurrent = pos;
      GetNextWithKey(pos, key);  // move on before the entry goes
      this->RemoveAt(pCurrent);
      ++nRemoved;
    }
    return nRemoved;
  }

  // Empties this multimap, then makes it hold the entries of `other`, equal
  // keys included, in the same key order.
  void Copy(const CRBMultiMap& other) noexcept {
    this->RemoveAll();
    // Each insertion lands first among its equals, so inserting from the
    // last entry to the first rebuilds the other's order.
    for (__POSITION* pos = other.GetTailPosition(); pos != nullptr;) {
      const CPair* pPair = other.GetPrev(pos);
      Insert(pPair->m_key, pPair->m_value);
    }
  }
};

}  // namespace TAV
