// tav-ref-ptr.h: the interface root `IUnknown` and the counted pointer
// `CRefCountingPtr`.
//
// Interfaces whose objects cross threads derive from `IUnknown` and count
// their own references: `AddRef` and `Release` return the new count, and
// the object deletes itself when `Release` takes the count to zero. A
// `CRefCountingPtr` holds one reference to such an object: it adds one
// when it takes the object and releases it when it lets go.
//
// Usage:
//   CRefCountingPtr<ITavTask> spTask(new TavTask(spAction));  // count 1
//   CRefCountingPtr<ITavTask> spCopy = spTask;                // count 2
//   spTask.Release();                                         // count 1
//   ITavTask* pTask = spCopy.Detach();                        // still 1, pTask owns it
//
// Thread-safety: the counting itself is the object's business (the
// implementations count atomically). One `CRefCountingPtr` variable is
// used by one thread at a time; distinct pointers to one object may live
// on different threads.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-base.h"

// The interface root. Slot order: `AddRef`, `Release`, `QueryInterface`,
// then the destructor.
class IUnknown {
 public:
  // Adds a reference; returns the new count.
  virtual int32_t AddRef() = 0;
  // Drops a reference; returns the new count. At zero the object is gone.
  virtual int32_t Release() = 0;
  // Asks for the interface with the given id: 0 with a counted pointer to
  // it in *ppvObject, or a failure code (0x80004002 for an interface the
  // object lacks) with *ppvObject untouched.
  virtual int32_t QueryInterface(const int& iid, void** ppvObject) = 0;
  virtual ~IUnknown() {}
};

// A counted pointer to T, any type with `AddRef` and `Release`. A null
// pointer holds no reference.
template <typename T>
class CRefCountingPtr {
 public:
  // One pointer: containers may move it with a byte copy.
  using tav_relocatable = std::true_type;

  CRefCountingPtr() noexcept = default;
  // Takes p, adding a reference when it is not null.
  CRefCountingPtr(T* p) : m_p(p) {
    if (m_p != nullptr) m_p->AddRef();
  }
  CRefCountingPtr(const CRefCountingPtr& other) : CRefCountingPtr(other.m_p) {}
  // From a counted pointer to a derived class (or any class whose pointer
  // converts to T*): the same object with one more reference.
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  CRefCountingPtr(const CRefCountingPtr<U>& other) : CRefCountingPtr(static_cast<U*>(other)) {}
  ~CRefCountingPtr() { Release(); }

  // The new object gains its reference before the old one loses its own,
  // so assigning a pointer to the object it already holds is safe.
  CRefCountingPtr& operator=(T* p) {
    if (p != nullptr) p->AddRef();
    T* pOld = m_p;
    m_p = p;
    if (pOld != nullptr) pOld->Release();
    return *this;
  }
  CRefCountingPtr& operator=(const CRefCountingPtr& other) { return *this = other.m_p; }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  CRefCountingPtr& operator=(const CRefCountingPtr<U>& other) {
    return *this = static_cast<U*>(other);
  }

  // Releases the held reference, if any, and becomes null. The pointer is
  // cleared first: the object's final release may reach this pointer again.
  void Release() {
    T* pOld = m_p;
    m_p = nullptr;
    if (pOld != nullptr) pOld->Release();
  }

  // Gives the held object up without releasing it: the caller now owns the
  // reference this pointer held, and the pointer is null.
  T* Detach() noexcept {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }

  // The held object. On null a fatal assertion "p!=NULL" is reported (the
  // program stops); when an installed hook lets it go on, null is returned.
  T* operator->() const {
    TAV_ASSERT_EX(m_p != nullptr, 0, "p!=NULL", 1);
    return m_p;
  }
  // The same check; REQUIRES: not null (the program stops before a null
  // reference is formed unless a hook lets the check go on).
  T& operator*() const {
    TAV_ASSERT_EX(m_p != nullptr, 0, "p!=NULL", 1);
    return *m_p;
  }
  bool operator!() const { return m_p == nullptr; }
  operator T*() const { return m_p; }
  // Address comparison.
  bool operator==(T* p) const { return m_p == p; }

 private:
  T* m_p = nullptr;  // holds one reference when not null
};
