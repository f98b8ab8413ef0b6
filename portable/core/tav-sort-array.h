// tav-sort-array.h: `TavSortArray`, an in-place sort of a `CTavArray`.
//
// The elements are sorted with the C library's quicksort, which moves them
// as bytes: element types are relocatable by a byte move (every type a
// `CTavArray` holds is). The order of equal elements is not kept. The
// default comparator orders by the element type's `<` and `==`.
//
//   TAV::CTavArray<int> a;  ...
//   TavSortArray(a);                                   // ascending
//   TavSortArray(a, [](const void* x, const void* y) { ... });
#pragma once

#include <cstdlib>

#include "portable/core/tav-array.h"

// -1 when *a < *b, 0 when equal, +1 otherwise.
template <typename E>
int TavSortArrayCompareCallback(const void* a, const void* b) {
  const E& x = *static_cast<const E*>(a);
  const E& y = *static_cast<const E*>(b);
  if (x < y) return -1;
  if (x == y) return 0;
  return 1;
}

template <typename E, class ETraits>
void TavSortArray(TAV::CTavArray<E, ETraits>& array,
                  int (*pfCompare)(const void*, const void*) = &TavSortArrayCompareCallback<E>) {
  if (array.GetCount() < 2) return;
  std::qsort(static_cast<void*>(array.GetData()), array.GetCount(), sizeof(E), pfCompare);
}
