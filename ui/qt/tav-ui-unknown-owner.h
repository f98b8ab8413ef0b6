// tav-ui-unknown-owner.h: the counting of objects that other code shares
// through `IUnknown` while some of their own helpers hold internal
// references to them (a dialog whose window's helpers point back at it).
//
// `CIUnknownOwnerObjectImpl<T, I>` counts like `CIUnknownSimpleImpl` and
// adds internal references (`InternalRef_AddRef`, `InternalRef_Release`,
// or the embedded proxy `GetInternalReferenceProxy`). When a `Release`
// leaves only internal references, the object is disconnected first
// (`T::DisconnectObject`, which for a dialog destroys its window) so that
// the holders of internal references let go and the object can be deleted.
// Releasing an internal reference never disconnects.
//
// `Release` on an object whose count is 0 answers 0 and deletes nothing
// (such an object is not counted yet; the first `AddRef` makes it so).
//
// `CIUnknownOwnerOrContainedImpl<T, I, O, piid>` passes counting to an
// owner when one is set (nothing in the toolkit sets one).
//
// Thread-safety: the counts are atomic; disconnecting runs on the thread of
// the releasing caller, which must be the GUI thread for a dialog.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/sys/tav-unknown-impl.h"

// O is the class that counts internal references (the owner object).
template <class T, class I, class O>
class CIUnknownInternalReferenceProxy : public CIUnknownNullImpl<T, I, &IID_Null> {
 public:
  explicit CIUnknownInternalReferenceProxy(O* pObject) : m_pObject(pObject) {}
  int32_t AddRef() override { return m_pObject->InternalRef_AddRef(); }
  int32_t Release() override { return m_pObject->InternalRef_Release(); }

 private:
  O* m_pObject;  // not owned
};

template <class T, class I>
class CIUnknownOwnerObjectImpl : public CIUnknownSimpleImpl<T, I, &IID_Null> {
  using Base = CIUnknownSimpleImpl<T, I, &IID_Null>;

 public:
  CIUnknownOwnerObjectImpl() : m_proxy(this) {}

  int32_t Release() override {
    const int32_t nBefore = Base::GetRefCount();
    if (nBefore == 0) return 0;
    Base::AddRef();  // a temporary reference while the object may disconnect
    if (nBefore >= 2) {
      const int32_t nReentry = ++m_nReentry;
      if (nReentry == 1 && m_nInternalRefsCount.load() != 0 &&
          nBefore - 1 == m_nInternalRefsCount.load()) {
        static_cast<T*>(this)->DisconnectObject();
      }
      --m_nReentry;
    }
    if (Base::Release() == 0) return 0;  // deleted while disconnecting
    return Base::Release();
  }

  int32_t InternalRef_AddRef() {
    const int32_t n = this->AddRef();
    ++m_nInternalRefsCount;
    return n;
  }

  int32_t InternalRef_Release() {
    ++m_nReentry;
    const int32_t nInternal = --m_nInternalRefsCount;
    TAV_ASSERT_EX(nInternal >= 0, 0, "m_nInternalRefsCount>=0", 0);
    const int32_t n = this->Release();
    if (n != 0) --m_nReentry;
    return n;
  }

  IUnknown* GetInternalReferenceProxy() { return &m_proxy; }
  int32_t GetInternalRefsCount() const { return m_nInternalRefsCount.load(); }

 private:
  CIUnknownInternalReferenceProxy<T, I, CIUnknownOwnerObjectImpl> m_proxy;
  std::atomic<int32_t> m_nInternalRefsCount{0};
  std::atomic<int32_t> m_nReentry{0};
};

template <class T, class I, class O, const int* piid>
class CIUnknownOwnerOrContainedImpl : public CIUnknownOwnerObjectImpl<T, I> {
  using Base = CIUnknownOwnerObjectImpl<T, I>;

 public:
  int32_t AddRef() override { return m_pOwner ? m_pOwner->AddRef() : Base::AddRef(); }
  int32_t Release() override { return m_pOwner ? m_pOwner->Release() : Base::Release(); }
  void SetOwner(O* pOwner) { m_pOwner = pOwner; }

 private:
  O* m_pOwner = nullptr;  // not owned
};
