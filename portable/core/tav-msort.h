// tav-msort.h: the stable merge sort of the library.
//
// `tav_msort_with_tmp` sorts a range of fixed-size elements in place, top
// down: each half is sorted, then the halves are merged into a temporary
// buffer that the caller owns and copied back. Equal elements keep their
// order (the element of the first half wins a tie). Elements are moved as
// raw bytes, so their type must tolerate being relocated byte for byte, as
// the library's strings and records do; each element ends up in exactly one
// place. `TavMergeSortArray` sorts a `TAV::CTavArray` with a temporary
// buffer of its own.
//
// Cost: n log n comparisons, and one buffer of n elements.
// Thread-safety: none beyond the caller's; the sort keeps no state.
#pragma once

#include <cstdlib>

#include "portable/core/tav-array.h"
#include "portable/core/tav-base.h"

// The parameters of one sort, in this order.
struct tav_msort_param {
  unsigned long s;                              // the element size in bytes
  int (*cmp)(const void*, const void*, void*);  // > 0 when the first belongs after the second
  void* arg;                                    // passed to every comparison
  char* t;  // the temporary buffer, room for as many elements as the sort covers
};

// Sorts the `n` elements at `b` in place. Fewer than two call no comparison.
void tav_msort_with_tmp(const tav_msort_param* p, void* b, size_t n);

// Sorts the array's elements with `cmp` and `arg`. Nothing for an empty
// array. Raises `TAV::CTavMemoryException`, the array unchanged, when the
// temporary buffer cannot be allocated.
template <class TArray>
void TavMergeSortArray(TArray& arr, int (*cmp)(const void*, const void*, void*), void* arg) {
  const size_t n = arr.GetCount();
  if (n == 0) return;
  const size_t nSize = sizeof(*arr.GetData());
  char* pTemp = static_cast<char*>(std::malloc(n * nSize));
  if (pTemp == nullptr) throw TAV::CTavMemoryException();
  const tav_msort_param param = {nSize, cmp, arg, pTemp};
  tav_msort_with_tmp(&param, arr.GetData(), n);
  std::free(pTemp);
}
