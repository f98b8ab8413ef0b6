// tav-unknown-impl.h: the reference-counting templates that implement
// `IUnknown` for the system's interface classes.
//
// `CIUnknownNullImpl<T, I, piid>` derives virtually from the interface I
// and counts nothing (AddRef and Release return 1): for objects whose life
// is managed elsewhere. `CIUnknownSimpleImpl<T, I, piid>` adds an atomic
// count, 0 after construction so that the first counted pointer makes it
// 1, and deletes the object when the count returns to 0. Both answer
// `QueryInterface` only for `IID_IUnknown`.
//
// These belong to the native controls' family of helpers; they sit here,
// below every folder, because the task framework is built on them and a
// lower folder may not include a higher one.
//
// Thread-safety: counting is atomic; the rest is the object's own.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-ref-ptr.h"

// Interface ids: `IID_IUnknown` is the only one answered; `IID_Null`
// stands for "no interface id of its own".
inline constexpr int IID_IUnknown = 256;
inline constexpr int IID_Null = 0;
inline constexpr int32_t kTavNoInterface = static_cast<int32_t>(0x80004002u);

template <class T, class I, const int* piid>
class CIUnknownNullImpl : public virtual I {
 public:
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  // `IID_IUnknown`: adds a reference, stores the object and returns 0; any
  // other id returns 0x80004002 and leaves the answer alone.
  int32_t QueryInterface(const int& iid, void** ppvObject) override {
    if (iid != IID_IUnknown) return kTavNoInterface;
    AddRef();
    *ppvObject = static_cast<IUnknown*>(this);
    return 0;
  }
};

template <class T, class I, const int* piid>
class CIUnknownSimpleImpl : public CIUnknownNullImpl<T, I, piid> {
 public:
  // Increments the count atomically; returns the new value.
  int32_t AddRef() override { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
  // 0 and no change when the count is 0; otherwise decrements, and at 0
  // marks the count 0x7FFFFFFF, calls `OnFinalRelease` and deletes the
  // object. Returns the new count.
  int32_t Release() override {
    if (m_nRefCount.load(std::memory_order_relaxed) == 0) return 0;
    const int32_t n = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) {
      m_nRefCount.store(0x7FFFFFFF, std::memory_order_relaxed);
      OnFinalRelease();
      delete this;
    }
    return n;
  }
  int32_t GetRefCount() const { return m_nRefCount.load(std::memory_order_relaxed); }

 protected:
  virtual void OnFinalRelease() {}

 private:
  std::atomic<int32_t> m_nRefCount{0};
};
