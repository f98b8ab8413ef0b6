// tav-auto-ptr.h: `TAV::CTavAutoPtr`, the single-owner pointer, and the
// owning containers `TAV::CAutoPtrArray` and `TAV::CAutoPtrList`.
//
// An auto pointer holds one object made with new and deletes it when it is
// freed, reassigned or destroyed; exactly one auto pointer holds a given
// object. Ownership moves: copy construction and assignment from a
// non-const auto pointer (and the move forms) take the other's object over
// and leave the other empty.
//
// A const auto pointer cannot give its object away, so building an auto
// pointer from one does not compile: letting it make a second holder of
// the same object would delete that object twice. For the same reason the
// containers' whole-container copies (`Copy`, `Append`, `AddHeadList`,
// `AddTailList`), which read a const source, do not compile for the owning
// containers.
//
// The owning containers hold auto pointers with `CAutoPtrElementTraits`:
// elements are taken by non-const reference, so adding one takes the
// object over from the argument, which is left empty. An element's
// destruction deletes its object, so `RemoveAll`, `RemoveAt`, the list's
// removals, a smaller `SetCount` and the destructors delete the objects
// they remove. A list is also filled by adding an empty element
// (`AddTail()`) and attaching the object to it.
//
// Usage:
//   TAV::CAutoPtrList<CFileInfo> list(10);
//   TAV::CTavAutoPtr<CFileInfo> p(new CFileInfo);
//   list.AddTail(p);  // the list owns it now; p is empty
//
// Failure: nothing is allocated and nothing is reported. Freeing and
// assignment do not throw; an exception from the object's destructor ends
// the process. `operator->` on an empty auto pointer gives null.
//
// Thread-safety: none; an auto pointer and the owning containers are used
// by one thread at a time.
#pragma once

#include <type_traits>

#include "portable/core/tav-array.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-traits.h"

namespace TAV {

template <typename T>
class CTavAutoPtr {
 public:
  // A single pointer: containers may move it with a byte move.
  using tav_relocatable = std::true_type;

  CTavAutoPtr() noexcept = default;
  // Owns p (null allowed).
  explicit CTavAutoPtr(T* p) noexcept : m_p(p) {}
  // Take the other's object over; the other becomes empty.
  CTavAutoPtr(CTavAutoPtr& other) noexcept : m_p(other.Detach()) {}
  CTavAutoPtr(CTavAutoPtr&& other) noexcept : m_p(other.Detach()) {}
  CTavAutoPtr(const CTavAutoPtr&) = delete;
  ~CTavAutoPtr() { Free(); }

  // Frees the held object, then takes the other's over. When both hold the
  // same object (a fault elsewhere) it stays here, undeleted, and the other
  // becomes empty; assigning an auto pointer to itself changes nothing.
  CTavAutoPtr& operator=(CTavAutoPtr& other) noexcept;
  CTavAutoPtr& operator=(CTavAutoPtr&& other) noexcept { return *this = other; }
  CTavAutoPtr& operator=(const CTavAutoPtr&) = delete;

  // True when both hold the same address (two empty ones are equal).
  bool operator==(const CTavAutoPtr& other) const { return m_p == other.m_p; }
  operator T*() const { return m_p; }
  // The held pointer, unchecked: null when empty.
  T* operator->() const { return m_p; }

  // Stores p without deleting a held object. REQUIRES: empty (a held object
  // would be lost).
  void Attach(T* p) noexcept { m_p = p; }
  // Gives the object up to the caller, who owns it now; becomes empty.
  T* Detach() noexcept {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  // Deletes the held object, if any (through its virtual destructor where
  // T has one), and becomes empty.
  void Free() noexcept {
    T* p = Detach();
    delete p;
  }

 private:
  T* m_p = nullptr;  // the owned object, null when empty
};

template <typename T>
CTavAutoPtr<T>& CTavAutoPtr<T>::operator=(CTavAutoPtr& other) noexcept {
  if (&other == this) return *this;
  if (other.m_p == m_p) {
    other.Detach();
  } else {
    Free();
    Attach(other.Detach());
  }
  return *this;
}

// Element traits of owning pointers: taken by non-const reference so that
// adding transfers ownership; relocated by a byte move; compared by address.
template <typename T>
class CAutoPtrElementTraits : public CElementTraitsBase<CTavAutoPtr<T>>,
                              public CDefaultCompareTraits<CTavAutoPtr<T>> {
 public:
  using INARGTYPE = CTavAutoPtr<T>&;
};

// An array that owns its objects. Every operation of `CTavArray` except the
// whole-array copies (see the header comment).
template <typename T>
class CAutoPtrArray : public CTavArray<CTavAutoPtr<T>, CAutoPtrElementTraits<T>> {
 public:
  CAutoPtrArray() noexcept = default;
};

// A list that owns its objects, with nodes from blocks of nBlockSize.
// Every operation of `CTavList` except the whole-list copies.
template <typename T>
class CAutoPtrList : public CTavList<CTavAutoPtr<T>, CAutoPtrElementTraits<T>> {
 public:
  explicit CAutoPtrList(unsigned int nBlockSize = 10) noexcept
      : CTavList<CTavAutoPtr<T>, CAutoPtrElementTraits<T>>(nBlockSize) {}
};

}  // namespace TAV
