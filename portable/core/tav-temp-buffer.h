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
  }

  T* m_p = nullptr;        // m_aFixed, a heap block, or null for no room
  size_t m_nCapacity = 0;  // elements at m_p
  T m_aFixed[N];           // the room inside the object
};

template <typename T, size_t N>
T* CTempBuffer<T, N>::Allocate(size_t nElements) {
  TAV_ASSERT(nElements < (SIZE_MAX / sizeof(T)));
  if (nElements >= SIZE_MAX / sizeof(T)) {
    FreeHeap();
    return nullptr;
  }
  if (m_p != nullptr && nElements <= m_nCapacity) return m_p;
  FreeHeap();
  if (nElements <= N) {
    m_p = m_aFixed;
    m_nCapacity = N;
    return m_p;
  }
  m_p = static_cast<T*>(std::malloc(nElements * sizeof(T)));
  if (m_p == nullptr) ThrowMemoryException();
  m_nCapacity = nElements;
  return m_p;
}

}  // namespace TAV
