// tav-tight-array.h: `CTightArray`, a compact array with a 16-bit count.
//
// A pointer and two 16-bit numbers (count and capacity), for the small
// fixed lists that callers build once and index: the events of one wait,
// the sockets of one poll. Elements 0 .. count-1 are constructed (value-
// initialised, so pointers start null); the slots after them hold nothing.
// Count and capacity are at most `kMaxCount`.
//
// Failure: an index at or above the count is the fatal assertion
// "nIndex < m_nSize"; when an installed assertion hook lets the program go
// on, the access raises `CTavInvalidArgException` instead of touching
// memory outside the array. Storage that cannot be allocated raises
// `CTavMemoryException`.
//
// Thread-safety: none; an array is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "portable/core/tav-base.h"

template <typename T>
class CTightArray {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "tight array element type is over-aligned for its storage");

 public:
  static constexpr size_t kMaxCount = 65534;

  CTightArray() noexcept = default;
  // nSize value-initialised elements in storage for max(nSize, nMaxSize).
  // A count or capacity above kMaxCount is the fatal assertion
  // "nSize <= kMaxCount && nMaxSize <= kMaxCount" and is cut to kMaxCount
  // when the program goes on.
  CTightArray(size_t nSize, size_t nMaxSize);
  ~CTightArray() { RemoveAll(); }
  CTightArray(const CTightArray&) = delete;
  CTightArray& operator=(const CTightArray&) = delete;

  int GetSize() const { return m_nSize; }

  // The element at nIndex; see the header comment for a bad index.
  T& operator[](size_t nIndex) { return m_p[CheckIndex(nIndex)]; }
  const T& operator[](size_t nIndex) const { return m_p[CheckIndex(nIndex)]; }

  // Destroys every element and frees the storage: count and capacity 0.
  void RemoveAll() noexcept;

  // Destroys the old elements and makes nSize new value-initialised ones
  // (the constructor's rules for a count above kMaxCount).
  void SetSize(size_t nSize) {
    RemoveAll();
    CTightArray fresh(nSize, nSize);
    std::swap(m_p, fresh.m_p);
    std::swap(m_nSize, fresh.m_nSize);
    std::swap(m_nMaxSize, fresh.m_nMaxSize);
  }

 private:
  size_t CheckIndex(size_t nIndex) const {
    TAV_ASSERT(nIndex < m_nSize);
    if (nIndex >= m_nSize) TAV::ThrowInvalidArgException();
    return nIndex;
  }

  T* m_p = nullptr;         // the storage, null when there is none
  uint16_t m_nSize = 0;     // constructed elements
  uint16_t m_nMaxSize = 0;  // slots in the storage
};

template <typename T>
CTightArray<T>::CTightArray(size_t nSize, size_t nMaxSize) {
  TAV_ASSERT(nSize <= kMaxCount && nMaxSize <= kMaxCount);
  if (nSize > kMaxCount) nSize = kMaxCount;
  if (nMaxSize > kMaxCount) nMaxSize = kMaxCount;
  if (nMaxSize < nSize) nMaxSize = nSize;
  if (nMaxSize == 0) return;
  m_p = static_cast<T*>(::operator new(nMaxSize * sizeof(T), std::nothrow));
  if (m_p == nullptr) TAV::ThrowMemoryException();
  m_nMaxSize = static_cast<uint16_t>(nMaxSize);
  // The count follows the constructions, so when an element constructor
  // throws, RemoveAll undoes exactly what was built (no destructor runs for
  // a constructor that throws).
  try {
    for (; m_nSize < nSize; m_nSize++) ::new (static_cast<void*>(m_p + m_nSize)) T();
  } catch (...) {
    RemoveAll();
    throw;
  }
}

template <typename T>
void CTightArray<T>::RemoveAll() noexcept {
  std::destroy(m_p, m_p + m_nSize);
  ::operator delete(m_p);
  m_p = nullptr;
  m_nSize = 0;
  m_nMaxSize = 0;
}
