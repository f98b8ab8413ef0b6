// tav-set.h: `CTavSet`, the hash set of the library.
//
// A set is the hash map `TAV::CTavMap` (tav-map.h) with the items as keys
// and an `int` value that nobody reads (0 when the set's own operations put
// it there). Every map operation therefore serves the set as well:
// `GetStartPosition` with `GetNextKey` walks the items, `RemoveKey`,
// `RemoveAll`, `GetCount`, `IsEmpty` and `Lookup` work as on the map.
// The item traits decide equality: `TAV::CStringElementTraitsI` gives a set
// of strings without regard to letter case.
//
// Usage:
//   CTavSet<TAV::CStringT<char>> names;
//   names.AddItem("a");
//   if (names.Find("a")) ...
//
// Failure: as the map: an item that cannot be stored raises
// `TAV::CTavMemoryException` and leaves the set as it was.
//
// Thread-safety: none; a set is used by one thread at a time.
#pragma once

#include "portable/core/tav-map.h"
#include "portable/core/tav-traits.h"

template <typename K, class KTraits = TAV::CElementTraits<K>>
class CTavSet : public TAV::CTavMap<K, int, KTraits, TAV::CElementTraits<int>> {
 public:
  using CMap = TAV::CTavMap<K, int, KTraits, TAV::CElementTraits<int>>;
  using KINARGTYPE = typename CMap::KINARGTYPE;

  // 17 bins, optimal load 0.75, thresholds 0.25 and 2.25, 10 nodes a block.
  CTavSet() noexcept : CMap(17, 0.75f, 0.25f, 2.25f, 10) {}
  // The map defaults, then the other's items as `operator=` adds them.
  CTavSet(const CTavSet& other) : CMap(17, 0.75f, 0.25f, 2.25f, 10) { *this = other; }

  // Empties this set, then adds every entry of `other` (key and value) in
  // the other's iteration order. The target keeps its own bin count and
  // thresholds. Assigning a set to itself changes nothing.
  CTavSet& operator=(const CTavSet& other) {
    if (&other == this) return *this;
    this->RemoveAll();
    for (__POSITION* pos = other.GetStartPosition(); pos != nullptr;) {
      const typename CMap::CPair* pPair = other.GetNext(pos);
      this->CMap::SetAt(pPair->m_key, pPair->m_value);
    }
    return *this;
  }

  // Adds `item` when absent; a present item stays one entry.
  void AddItem(KINARGTYPE item) { this->CMap::SetAt(item, 0); }
  // True when `item` is in the set. Allocates nothing.
  bool Find(KINARGTYPE item) const { return this->Lookup(item) != nullptr; }
};
