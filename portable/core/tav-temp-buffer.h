// tav-temp-buffer.h: `TAV::CTempBuffer`, scratch room for elements that
// lives inside the object while it is small.
//
// A function that builds a line or a block of unknown length asks the
// buffer for room with `Allocate`: up to N elements come from storage
// inside the object, so the common short case costs no heap allocation;
// more come from one heap block, freed by the next growth or the
// destructor. The elements are raw storage: they are not initialised and
// nothing is constructed or destroyed, so T must be a trivial type
// (characters, bytes).
//
// Usage:
//   TAV::CTempBuffer<char> buf;             // 1024 characters inside
//   char* p = buf.Allocate(nNeeded + 1);    // inside or on the heap
//
// A buffer also keeps a count of the elements in use, for callers that
// hand the buffer on as an output: `SetCount` (or `Reallocate`) sizes it,
// keeping the elements it held up to the smaller count, inside the object
// when the count fits and on the heap when it does not; `GetCount` and
// `GetData` give the count and the elements. `Allocate` sets the count to
// the elements asked for. `Erase` overwrites the room with zeros, for
// buffers that held secrets.
//
// Failure: a count at or above SIZE_MAX / sizeof(T) is the fatal assertion
// "nElements < (SIZE_MAX / sizeof(T))"; when an installed assertion hook
// lets the program go on, `Allocate` returns null and the buffer holds no
// room. Taking the pointer of a buffer that holds no room is the fatal
// assertion "m_p != NULL" (null is returned when the program goes on). A
// heap block that cannot be allocated raises `CTavMemoryException`, with
// the buffer holding no room.
//
// Thread-safety: none; a buffer is used by one thread at a time. The object
// is not copied or moved: its pointer may point into itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "portable/core/tav-base.h"

namespace TAV {

template <typename T, size_t N = 1024>
class CTempBuffer {
  static_assert(std::is_trivial_v<T>, "temporary buffer elements are raw storage");
  static_assert(N > 0, "a temporary buffer keeps at least one element inside");
  static_assert(alignof(T) <= alignof(std::max_align_t),
                "temporary buffer element type is over-aligned for the heap");

 public:
  // Holds no room until `Allocate`.
  CTempBuffer() noexcept = default;
  ~CTempBuffer() { FreeHeap(); }
  CTempBuffer(const CTempBuffer&) = delete;
  CTempBuffer& operator=(const CTempBuffer&) = delete;

  // Returns room for at least nElements elements. Room already held that is
  // large enough is returned as it is, content kept; otherwise the former
  // content is dropped and the room comes from inside the object (up to N)
  // or from a new heap block of exactly nElements.
  T* Allocate(size_t nElements);

  // Sizes the buffer to nElements in use and returns the room: inside the
  // object when nElements is at most N, else a heap block of exactly
  // nElements (a larger block already held is kept). The first
  // min(GetCount(), nElements) elements are kept. Null (after the fatal
  // assertion, with no room and a count of 0) for a count at or above
  // SIZE_MAX / sizeof(T).
  T* Reallocate(size_t nElements);
  // `Reallocate`; false when it gives no room.
  bool SetCount(size_t nElements) { return Reallocate(nElements) != nullptr; }
  // The elements in use.
  size_t GetCount() const { return m_nCount; }
  // The room; null when there is none (no assertion).
  T* GetData() const { return m_p; }
  // Overwrites the heap block, if any, and then all N inner elements with
  // zeros; count and room stay.
  void Erase() noexcept;

  // The room; null (after the assertion) when there is none.
  operator T*() const {
    TAV_ASSERT_EX(m_p != nullptr, 0, "m_p != NULL", 1);
    return m_p;
  }

 private:
  bool OnHeap() const { return m_p != nullptr && m_p != m_aFixed; }
  void FreeHeap() noexcept {
    if (OnHeap()) std::free(m_p);
    m_p = nullptr;
    m_nCapacity = 0;
    m_nCount = 0;
  }
  static void Zero(T* p, size_t nElements) noexcept {
    // Through a volatile pointer, so that the stores are not dropped as dead.
    volatile unsigned char* pb = reinterpret_cast<volatile unsigned char*>(p);
    for (size_t i = 0; i < nElements * sizeof(T); ++i) pb[i] = 0;
  }

  T* m_p = nullptr;        // m_aFixed, a heap block, or null for no room
  size_t m_nCapacity = 0;  // elements at m_p
  size_t m_nCount = 0;     // elements in use, at most m_nCapacity
  T m_aFixed[N];           // the room inside the object
};

template <typename T, size_t N>
T* CTempBuffer<T, N>::Allocate(size_t nElements) {
  TAV_ASSERT(nElements < (SIZE_MAX / sizeof(T)));
  if (nElements >= SIZE_MAX / sizeof(T)) {
    FreeHeap();
    return nullptr;
  }
  if (m_p != nullptr && nElements <= m_nCapacity) {
    m_nCount = nElements;
    return m_p;
  }
  FreeHeap();
  if (nElements <= N) {
    m_p = m_aFixed;
    m_nCapacity = N;
    m_nCount = nElements;
    return m_p;
  }
  m_p = static_cast<T*>(std::malloc(nElements * sizeof(T)));
  if (m_p == nullptr) ThrowMemoryException();
  m_nCapacity = nElements;
  m_nCount = nElements;
  return m_p;
}

template <typename T, size_t N>
T* CTempBuffer<T, N>::Reallocate(size_t nElements) {
  TAV_ASSERT(nElements < (SIZE_MAX / sizeof(T)));
  if (nElements >= SIZE_MAX / sizeof(T)) {
    FreeHeap();
    return nullptr;
  }
  const size_t nKeep = m_nCount < nElements ? m_nCount : nElements;
  if (nElements <= N) {
    if (OnHeap()) {
      std::memcpy(m_aFixed, m_p, nKeep * sizeof(T));
      std::free(m_p);
    }
    m_p = m_aFixed;
    m_nCapacity = N;
  } else if (!OnHeap() || nElements > m_nCapacity) {
    T* p = static_cast<T*>(std::malloc(nElements * sizeof(T)));
    if (p == nullptr) ThrowMemoryException();
    if (nKeep > 0) std::memcpy(p, m_p, nKeep * sizeof(T));
    if (OnHeap()) std::free(m_p);
    m_p = p;
    m_nCapacity = nElements;
  }
  m_nCount = nElements;
  return m_p;
}

template <typename T, size_t N>
void CTempBuffer<T, N>::Erase() noexcept {
  if (OnHeap()) Zero(m_p, m_nCapacity);
  Zero(m_aFixed, N);
}

}  // namespace TAV
