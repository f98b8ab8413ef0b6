// tav-array.h: `TAV::CTavArray`, the growable array of the library.
//
// One contiguous buffer of elements with a count and a capacity: elements
// 0 .. count-1 are constructed, the slots after them hold no element. The
// buffer is allocated zero-filled, so slots never written read as zero
// bytes. It is the byte buffer of the system (arrays of unsigned char), its
// string arrays and its arrays of records.
//
// Growth. The capacity grows in steps: by the grow step when one is set,
// otherwise by an eighth of the count, at least 4 and at most 1024 elements
// (so long arrays grow linearly), or to the needed capacity when that is
// more. The first buffer of an array without one holds exactly
// max(grow step, needed) elements. A growth resizes the buffer with
// `realloc` and zero-fills the slots from the count on, when the traits
// move elements by the plain byte move; with traits of their own it
// allocates a new zero-filled buffer and relocates the elements through
// them. Either way the buffer may or may not move, and the slots after the
// count read as zero afterwards. Shrinking the count never gives memory
// back, only a count of 0 frees the buffer.
//
// Elements are taken in the traits' `INARGTYPE` (by value for primitive
// types, by const reference otherwise), copied with `CopyElements` and
// moved with `RelocateElements`; element types must be bitwise relocatable
// and are refused at compile time otherwise. For primitive types, default
// construction and destruction write nothing.
//
// Failure: an allocation that fails makes `SetCount`/`SetSize` return
// false and every other growing operation raise `CTavMemoryException`; the
// array is then unchanged. A bad index or range raises
// `CTavInvalidArgException` and changes nothing. The array does not catch
// exceptions of the element type.
//
// REQUIRES of callers: an element passed to `Add`, `InsertAt` or
// `SetAtGrow` is not an element of the same array (the buffer may move
// before the copy is made); `Append` is not given the array itself.
//
// Thread-safety: none; an array is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "portable/core/tav-base.h"
#include "portable/core/tav-traits.h"

namespace TAV {

template <typename E, class ETraits = CElementTraits<E>>
class CTavArray {
  static_assert(TavIsRelocatable_v<E>,
                "array element type is not relocatable by a byte move (see TavIsRelocatable)");
  static_assert(alignof(E) <= alignof(std::max_align_t),
                "array element type is over-aligned for the heap buffer");

 public:
  using INARGTYPE = typename ETraits::INARGTYPE;

  // An empty array: no buffer, count, capacity and grow step 0.
  CTavArray() noexcept = default;
  // nCount default-constructed elements in a buffer of max(nCount, nGrowBy)
  // slots (nCount when nGrowBy <= 0); a grow step of nGrowBy, or 0 (automatic)
  // when it is not positive. The buffer exists also for a count of 0.
  // Raises CTavMemoryException when the buffer cannot be allocated.
  CTavArray(size_t nCount, int nGrowBy);
  // The same, then the nCount elements of pSrc copied in.
  CTavArray(const E* pSrc, size_t nCount, int nGrowBy) : CTavArray(nCount, nGrowBy) {
    ETraits::CopyElements(m_pData, pSrc, nCount);
  }
  ~CTavArray() { FreeBuffer(); }
  CTavArray(const CTavArray&) = delete;
  CTavArray& operator=(const CTavArray&) = delete;

  size_t GetCount() const { return m_nSize; }
  // The number of element slots in the buffer (0 without a buffer).
  size_t GetCapacity() const { return m_nMaxSize; }
  // The count cut to int (its low 32 bits, as a signed value).
  int GetSize() const { return static_cast<int>(m_nSize); }
  bool IsEmpty() const { return m_nSize == 0; }
  // The buffer, possibly null.
  E* GetData() { return m_pData; }
  const E* GetData() const { return m_pData; }

  // Makes the count nNewCount: new elements are default-constructed,
  // dropped ones destroyed; 0 frees the buffer. A non-negative nGrowBy
  // becomes the grow step first (it stays set also on failure). Returns
  // false, with elements, count, capacity and buffer unchanged, when the
  // memory is not available.
  bool SetCount(size_t nNewCount, int nGrowBy = -1);
  bool SetSize(size_t nNewCount, int nGrowBy) { return SetCount(nNewCount, nGrowBy); }

  // Append a copy of the element, or one default-constructed element, and
  // return its index.
  size_t Add(INARGTYPE element);
  size_t Add();
  // Appends copies of all of other's elements; returns the index of the
  // first of them (the former count).
  size_t Append(const CTavArray& other);
  // Makes this array an element-by-element copy of other.
  void Copy(const CTavArray& other);

  // Inserts nCount copies of the element before nIndex. An index at or past
  // the end first grows the array to nIndex with default-constructed
  // elements. Raises CTavInvalidArgException when nIndex + nCount overflows.
  void InsertAt(size_t nIndex, INARGTYPE element, size_t nCount = 1);
  // Removes nCount elements from nIndex on; the capacity stays. Raises
  // CTavInvalidArgException when the range does not lie within the count.
  void RemoveAt(size_t nIndex, size_t nCount = 1);
  void RemoveAll() { SetCount(0, -1); }

  // Assigns the element at an existing index; CTavInvalidArgException when
  // nIndex >= count (the capacity does not count).
  void SetAt(size_t nIndex, INARGTYPE element) { m_pData[CheckIndex(nIndex)] = element; }
  // Assigns the element, first growing the count to nIndex + 1 when the
  // index is at or past the end.
  void SetAtGrow(size_t nIndex, INARGTYPE element);
  // The element at an existing index; CTavInvalidArgException otherwise.
  E& GetAt(size_t nIndex) { return m_pData[CheckIndex(nIndex)]; }
  const E& GetAt(size_t nIndex) const { return m_pData[CheckIndex(nIndex)]; }
  E& operator[](size_t nIndex) { return GetAt(nIndex); }
  const E& operator[](size_t nIndex) const { return GetAt(nIndex); }

  // The first index whose element is == the argument, or -1.
  int IndexOf(INARGTYPE element) const;
  // Removes up to nMost elements == the argument, first ones first;
  // true when any was removed.
  bool FindRemove(INARGTYPE element, size_t nMost);

 private:
  bool GrowBuffer(size_t nNeeded);
  static void CallConstructors(E* pElements, size_t nCount);
  static void CallDestructors(E* pElements, size_t nCount) noexcept;
  // A zero-filled buffer of nCount slots (never null for a count of 0), or
  // null when the memory is not available or the size does not fit size_t.
  static E* AllocBuffer(size_t nCount) {
    if (nCount > SIZE_MAX / sizeof(E)) return nullptr;
    return static_cast<E*>(std::calloc(nCount != 0 ? nCount : 1, sizeof(E)));
  }
  void FreeBuffer() noexcept;
  size_t CheckIndex(size_t nIndex) const {
    if (nIndex >= m_nSize) ThrowInvalidArgException();
    return nIndex;
  }
  void SetCountOrThrow(size_t nNewCount) {
    if (!SetCount(nNewCount, -1)) ThrowMemoryException();
  }

  E* m_pData = nullptr;   // the element buffer, null when there is none
  size_t m_nSize = 0;     // the count: elements 0 .. m_nSize-1 are constructed
  size_t m_nMaxSize = 0;  // the capacity in element slots
  int m_nGrowBy = 0;      // grow step in elements; 0 means automatic
};

template <typename E, class ETraits>
CTavArray<E, ETraits>::CTavArray(size_t nCount, int nGrowBy)
    : m_nSize(nCount),
      m_nMaxSize(nGrowBy > 0 && nCount < static_cast<size_t>(nGrowBy) ? static_cast<size_t>(nGrowBy)
                                                                      : nCount),
      m_nGrowBy(nGrowBy > 0 ? nGrowBy : 0) {
  m_pData = AllocBuffer(m_nMaxSize);
  if (m_pData == nullptr) ThrowMemoryException();
  CallConstructors(m_pData, m_nSize);
}

template <typename E, class ETraits>
bool CTavArray<E, ETraits>::SetCount(size_t nNewCount, int nGrowBy) {
  if (nGrowBy >= 0) m_nGrowBy = nGrowBy;
  if (nNewCount == 0) {
    FreeBuffer();
    return true;
  }
  if (nNewCount > m_nMaxSize && !GrowBuffer(nNewCount)) return false;
  if (nNewCount > m_nSize) {
    CallConstructors(m_pData + m_nSize, nNewCount - m_nSize);
  } else {
    CallDestructors(m_pData + nNewCount, m_nSize - nNewCount);
  }
  m_nSize = nNewCount;
  return true;
}

template <typename E, class ETraits>
size_t CTavArray<E, ETraits>::Add(INARGTYPE element) {
  if (m_nSize >= m_nMaxSize && !GrowBuffer(m_nSize + 1)) ThrowMemoryException();
  ::new (static_cast<void*>(m_pData + m_nSize)) E(element);
  return m_nSize++;
}

template <typename E, class ETraits>
size_t CTavArray<E, ETraits>::Add() {
  size_t nIndex = m_nSize;
  SetCountOrThrow(m_nSize + 1);
  return nIndex;
}

template <typename E, class ETraits>
size_t CTavArray<E, ETraits>::Append(const CTavArray& other) {
  size_t nOld = m_nSize;
  SetCountOrThrow(m_nSize + other.m_nSize);
  ETraits::CopyElements(m_pData + nOld, other.m_pData, other.m_nSize);
  return nOld;
}

template <typename E, class ETraits>
void CTavArray<E, ETraits>::Copy(const CTavArray& other) {
  SetCountOrThrow(other.m_nSize);
  ETraits::CopyElements(m_pData, other.m_pData, other.m_nSize);
}

template <typename E, class ETraits>
void CTavArray<E, ETraits>::InsertAt(size_t nIndex, INARGTYPE element, size_t nCount) {
  // A wrapped end would shrink the array and then write past it.
  if (nCount > SIZE_MAX - nIndex) ThrowInvalidArgException();
  if (nIndex >= m_nSize) {
    SetCountOrThrow(nIndex + nCount);
  } else {
    size_t nOld = m_nSize;
    SetCountOrThrow(m_nSize + nCount);
    // The slots opened at the end are refilled by the shifted elements, and
    // the gap they leave gets fresh elements.
    CallDestructors(m_pData + nOld, nCount);
    ETraits::RelocateElements(m_pData + nIndex + nCount, m_pData + nIndex, nOld - nIndex);
    CallConstructors(m_pData + nIndex, nCount);
  }
  for (size_t i = nIndex; i < nIndex + nCount; i++) m_pData[i] = element;
}

template <typename E, class ETraits>
void CTavArray<E, ETraits>::RemoveAt(size_t nIndex, size_t nCount) {
  if (nCount > SIZE_MAX - nIndex || nIndex + nCount > m_nSize) ThrowInvalidArgException();
  size_t nEnd = nIndex + nCount;
  CallDestructors(m_pData + nIndex, nCount);
  if (nEnd < m_nSize) ETraits::RelocateElements(m_pData + nIndex, m_pData + nEnd, m_nSize - nEnd);
  m_nSize -= nCount;
}

template <typename E, class ETraits>
void CTavArray<E, ETraits>::SetAtGrow(size_t nIndex, INARGTYPE element) {
  if (nIndex >= m_nSize) {
    // nIndex + 1 wrapping to 0 would free the buffer before the write.
    if (nIndex == SIZE_MAX) ThrowInvalidArgException();
    SetCountOrThrow(nIndex + 1);
  }
  m_pData[nIndex] = element;
}

template <typename E, class ETraits>
int CTavArray<E, ETraits>::IndexOf(INARGTYPE element) const {
  for (size_t i = 0; i < m_nSize; i++) {
    if (m_pData[i] == element) return static_cast<int>(i);
  }
  return -1;
}

template <typename E, class ETraits>
bool CTavArray<E, ETraits>::FindRemove(INARGTYPE element, size_t nMost) {
  bool bRemoved = false;
  for (size_t i = 0; nMost > 0 && i < m_nSize;) {
    if (m_pData[i] == element) {
      RemoveAt(i, 1);
      nMost--;
      bRemoved = true;  // index i now holds the next element: look again
    } else {
      i++;
    }
  }
  return bRemoved;
}

template <typename E, class ETraits>
bool CTavArray<E, ETraits>::GrowBuffer(size_t nNeeded) {
  if (nNeeded <= m_nMaxSize) return true;
  size_t nGrowBy = static_cast<size_t>(m_nGrowBy);
  if (m_pData == nullptr) {
    size_t nNew = nGrowBy > nNeeded ? nGrowBy : nNeeded;
    m_pData = AllocBuffer(nNew);
    if (m_pData == nullptr) return false;
    m_nMaxSize = nNew;
    return true;
  }
  if (nGrowBy == 0) {
    // An eighth of the count, not of the capacity.
    nGrowBy = m_nSize / 8;
    if (nGrowBy < 4) nGrowBy = 4;
    if (nGrowBy > 1024) nGrowBy = 1024;
  }
  size_t nNew = nNeeded < m_nMaxSize + nGrowBy ? m_nMaxSize + nGrowBy : nNeeded;
  E* pNew;
  if constexpr (TavRelocatesByByteMove_v<E, ETraits>) {
    // The heap moves the bytes, often without copying them; the slots from
    // the count on come out zero, as in a fresh buffer.
    if (nNew > SIZE_MAX / sizeof(E)) return false;
    pNew = static_cast<E*>(std::realloc(static_cast<void*>(m_pData), nNew * sizeof(E)));
    if (pNew == nullptr) return false;
    std::memset(static_cast<void*>(pNew + m_nSize), 0, (nNew - m_nSize) * sizeof(E));
  } else {
    pNew = AllocBuffer(nNew);
    if (pNew == nullptr) return false;
    ETraits::RelocateElements(pNew, m_pData, m_nSize);
    std::free(m_pData);
  }
  m_pData = pNew;
  m_nMaxSize = nNew;
  return true;
}

template <typename E, class ETraits>
void CTavArray<E, ETraits>::CallConstructors(E* pElements, size_t nCount) {
  // Primitive slots are left as they are: zero when never written, the
  // old value when re-exposed after a smaller count.
  if constexpr (!std::is_trivially_default_constructible_v<E>) {
    for (size_t i = 0; i < nCount; i++) ::new (static_cast<void*>(pElements + i)) E();
  }
}

template <typename E, class ETraits>
void CTavArray<E, ETraits>::CallDestructors(E* pElements, size_t nCount) noexcept {
  if constexpr (!std::is_trivially_destructible_v<E>) {
    for (size_t i = 0; i < nCount; i++) std::destroy_at(pElements + i);
  }
}

template <typename E, class ETraits>
void CTavArray<E, ETraits>::FreeBuffer() noexcept {
  if (m_pData == nullptr) return;
  CallDestructors(m_pData, m_nSize);
  std::free(m_pData);
  m_pData = nullptr;
  m_nSize = 0;
  m_nMaxSize = 0;
}

}  // namespace TAV
