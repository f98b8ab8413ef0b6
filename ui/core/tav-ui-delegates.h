// tav-ui-delegates.h: reference counting, delegates and event sinks of the
// user-interface toolkit.
//
// Objects that several owners share (elements, handlers, menu items) derive
// from `ITavReference` and get their count from `CTavReferenceCountingT`;
// they are held through `CRefCountingPtr` (portable/core/tav-ref-ptr.h). A
// new object starts at count 0: the first counted pointer that takes it
// brings it to 1 and the release that brings it back to 0 deletes it.
//
// Callbacks are delegates: a small counted object binding one object and
// one of its member functions behind a typed interface. Code never writes
// a delegate class; it makes a handler adapter:
//
//   element->AddSimpleEventListener(
//       1, new CTavSimpleEventHandlerT<CMyDialog>(this, &CMyDialog::OnOk));
//
// A delegate never keeps its object alive: whoever registers a handler
// clears it (`RemoveAll`, `DetachAllCallbacks`) before the object goes.
//
// Event sinks are ordered lists of counted delegate pointers. `Invoke`
// calls every listener in the order of addition and answers true when any
// answered true; the stop-at-first form ends at the first true. The walk
// holds a reference to the listener it is calling and to the node it will
// go to next, so a listener may clear the sink (`RemoveAll`) or drop the
// last other reference to itself during its own call: the walk then ends
// after that call, and the listener lives until its call returns. A
// listener appended during the walk is called in the same walk.
//
// Thread-safety: counts change atomically, so references may be taken and
// dropped on any thread. Sinks and delegates are otherwise unsynchronised
// and belong to the main (GUI) thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "portable/core/tav-list.h"
#include "portable/core/tav-ref-ptr.h"

// The root of every counted object of the toolkit. Slot order: `AddRef`,
// `Release`. No destructor here: the counting template adds the virtual
// one through which the object deletes itself.
class ITavReference {
 public:
  // Adds a reference; returns the new count.
  virtual int AddRef() = 0;
  // Drops a reference; returns the new count. At zero the object is gone.
  virtual int Release() = 0;
};

// Gives Intf (an interface derived from `ITavReference`, or a delegate
// implementation that leaves `AddRef` and `Release` open) an atomic 32-bit
// count. Impl names the class the count belongs to.
template <class Impl, class Intf>
class CTavReferenceCountingT : public Intf {
 public:
  CTavReferenceCountingT() = default;
  virtual ~CTavReferenceCountingT() {}

  // One locked fetch-and-add; returns the new count.
  int AddRef() override { return m_nRefCount.fetch_add(1) + 1; }
  // One locked fetch-and-sub; deletes the object (virtual destructor) when
  // the new count is 0 and returns 0 then. No other value deletes.
  int Release() override {
    const int n = m_nRefCount.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }

 protected:
  // The count now: 0 for an object no counted pointer has taken yet and
  // for one inside its destructor.
  int GetRefCount() const { return m_nRefCount.load(); }

 private:
  std::atomic<int32_t> m_nRefCount{0};  // 0 after construction
};

// ---------------------------------------------------------------------------
// Delegate interfaces. The first template argument is always
// `ITavReference`; slot order `AddRef`, `Release`, `Invoke`.

template <class Base, typename R>
class ITavDelegate_Ret0T : public Base {
 public:
  virtual R Invoke() = 0;
};
template <class Base, typename R, typename A1>
class ITavDelegate_Ret1T : public Base {
 public:
  virtual R Invoke(A1 a1) = 0;
};
template <class Base, typename R, typename A1, typename A2>
class ITavDelegate_Ret2T : public Base {
 public:
  virtual R Invoke(A1 a1, A2 a2) = 0;
};
template <class Base, typename R, typename A1, typename A2, typename A3>
class ITavDelegate_Ret3T : public Base {
 public:
  virtual R Invoke(A1 a1, A2 a2, A3 a3) = 0;
};
template <class Base, typename R, typename A1, typename A2, typename A3, typename A4>
class ITavDelegate_Ret4T : public Base {
 public:
  virtual R Invoke(A1 a1, A2 a2, A3 a3, A4 a4) = 0;
};
template <class Base, typename A1>
class ITavDelegate_NoRet1T : public Base {
 public:
  virtual void Invoke(A1 a1) = 0;
};
template <class Base, typename A1, typename A2>
class ITavDelegate_NoRet2T : public Base {
 public:
  virtual void Invoke(A1 a1, A2 a2) = 0;
};
template <class Base, typename A1, typename A2, typename A3>
class ITavDelegate_NoRet3T : public Base {
 public:
  virtual void Invoke(A1 a1, A2 a2, A3 a3) = 0;
};
template <class Base, typename A1, typename A2, typename A3, typename A4>
class ITavDelegate_NoRet4T : public Base {
 public:
  virtual void Invoke(A1 a1, A2 a2, A3 a3, A4 a4) = 0;
};
template <class Base>
class ITavDelegate_Void0T : public Base {
 public:
  virtual void Invoke() = 0;
};

// ---------------------------------------------------------------------------
// Delegate implementations: `Invoke` calls a member function of an object
// (not owned, no reference taken). `SetHandler` binds and rebinds; a
// default-constructed delegate holds null and must be bound before use.
// `AddRef` and `Release` stay open; the adapters below close them.

template <class Base, class T, typename R, typename PT = T*>
class CTavDelegateImpl_Ret0T : public ITavDelegate_Ret0T<Base, R> {
 public:
  using Method = R (T::*)();
  void SetHandler(PT pObject, Method pMethod) {
    m_pObject = pObject;
    m_pMethod = pMethod;
  }
  R Invoke() override { return (m_pObject->*m_pMethod)(); }

 protected:
  PT m_pObject = nullptr;
  Method m_pMethod = nullptr;
};

template <class Base, class T, typename R, typename A1>
class CTavDelegateImpl_Ret1T : public ITavDelegate_Ret1T<Base, R, A1> {
 public:
  using Method = R (T::*)(A1);
  void SetHandler(T* pObject, Method pMethod) {
    m_pObject = pObject;
    m_pMethod = pMethod;
  }
  R Invoke(A1 a1) override { return (m_pObject->*m_pMethod)(a1); }

 protected:
  T* m_pObject = nullptr;
  Method m_pMethod = nullptr;
};

template <class Base, class T, typename R, typename A1, typename A2>
class CTavDelegateImpl_Ret2T : public ITavDelegate_Ret2T<Base, R, A1, A2> {
 public:
  using Method = R (T::*)(A1, A2);
  void SetHandler(T* pObject, Method pMethod) {
    m_pObject = pObject;
    m_pMethod = pMethod;
  }
  R Invoke(A1 a1, A2 a2) override { return (m_pObject->*m_pMethod)(a1, a2); }

 protected:
  T* m_pObject = nullptr;
  Method m_pMethod = nullptr;
};

template <class Base, class T, typename R, typename A1, typename A2, typename A3>
class CTavDelegateImpl_Ret3T : public ITavDelegate_Ret3T<Base, R, A1, A2, A3> {
 public:
  using Method = R (T::*)(A1, A2, A3);
  void SetHandler(T* pObject, Method pMethod) {
    m_pObject = pObject;
    m_pMethod = pMethod;
  }
  R Invoke(A1 a1, A2 a2, A3 a3) override { return (m_pObject->*m_pMethod)(a1, a2, a3); }

 protected:
  T* m_pObject = nullptr;
  Method m_pMethod = nullptr;
};

template <class Base, class T, typename A1>
class CTavDelegateImpl_NoRet1T : public ITavDelegate_NoRet1T<Base, A1> {
 public:
  using Method = void (T::*)(A1);
  void SetHandler(T* pObject, Method pMethod) {
    m_pObject = pObject;
    m_pMethod = pMethod;
  }
  void Invoke(A1 a1) override { (m_pObject->*m_pMethod)(a1); }

 protected:
  T* m_pObject = nullptr;
  Method m_pMethod = nullptr;
};

template <class Base, class T, typename A1, typename A2, typename A3>
class CTavDelegateImpl_NoRet3T : public ITavDelegate_NoRet3T<Base, A1, A2, A3> {
 public:
  using Method = void (T::*)(A1, A2, A3);
  void SetHandler(T* pObject, Method pMethod) {
    m_pObject = pObject;
    m_pMethod = pMethod;
  }
  void Invoke(A1 a1, A2 a2, A3 a3) override { (m_pObject->*m_pMethod)(a1, a2, a3); }

 protected:
  T* m_pObject = nullptr;
  Method m_pMethod = nullptr;
};

template <class Base, class T, typename PT = T*>
class CTavDelegateImpl_Void0T : public ITavDelegate_Void0T<Base> {
 public:
  using Method = void (T::*)();
  void SetHandler(PT pObject, Method pMethod) {
    m_pObject = pObject;
    m_pMethod = pMethod;
  }
  void Invoke() override { (m_pObject->*m_pMethod)(); }

 protected:
  PT m_pObject = nullptr;
  Method m_pMethod = nullptr;
};

// ---------------------------------------------------------------------------
// Handler adapters: what application code creates. Count 0 after
// construction; deleting an adapter never touches the bound object.

template <class T, typename PT = T*>
class CTavSimpleEventHandlerT
    : public CTavReferenceCountingT<CTavDelegateImpl_Ret0T<ITavReference, T, bool, PT>,
                                    CTavDelegateImpl_Ret0T<ITavReference, T, bool, PT>> {
 public:
  CTavSimpleEventHandlerT(PT pObject, bool (T::*pMethod)()) { this->SetHandler(pObject, pMethod); }
};

template <class T, typename A1>
class CTav1ArgEventHandlerT
    : public CTavReferenceCountingT<CTavDelegateImpl_Ret1T<ITavReference, T, bool, A1>,
                                    CTavDelegateImpl_Ret1T<ITavReference, T, bool, A1>> {
 public:
  CTav1ArgEventHandlerT(T* pObject, bool (T::*pMethod)(A1)) { this->SetHandler(pObject, pMethod); }
};

template <class T, typename A1, typename A2>
class CTav2ArgsEventHandlerT
    : public CTavReferenceCountingT<CTavDelegateImpl_Ret2T<ITavReference, T, bool, A1, A2>,
                                    CTavDelegateImpl_Ret2T<ITavReference, T, bool, A1, A2>> {
 public:
  CTav2ArgsEventHandlerT(T* pObject, bool (T::*pMethod)(A1, A2)) {
    this->SetHandler(pObject, pMethod);
  }
};

template <class T, typename A1, typename A2, typename A3>
class CTav3ArgsEventHandlerT
    : public CTavReferenceCountingT<CTavDelegateImpl_Ret3T<ITavReference, T, bool, A1, A2, A3>,
                                    CTavDelegateImpl_Ret3T<ITavReference, T, bool, A1, A2, A3>> {
 public:
  CTav3ArgsEventHandlerT(T* pObject, bool (T::*pMethod)(A1, A2, A3)) {
    this->SetHandler(pObject, pMethod);
  }
};

template <class T, typename A1>
class CTav1ArgHandlerNoRetT
    : public CTavReferenceCountingT<CTavDelegateImpl_NoRet1T<ITavReference, T, A1>,
                                    CTavDelegateImpl_NoRet1T<ITavReference, T, A1>> {
 public:
  CTav1ArgHandlerNoRetT(T* pObject, void (T::*pMethod)(A1)) { this->SetHandler(pObject, pMethod); }
};

template <class T, typename A1, typename A2, typename A3>
class CTav3ArgsEventHandlerNoRetT
    : public CTavReferenceCountingT<CTavDelegateImpl_NoRet3T<ITavReference, T, A1, A2, A3>,
                                    CTavDelegateImpl_NoRet3T<ITavReference, T, A1, A2, A3>> {
 public:
  CTav3ArgsEventHandlerNoRetT(T* pObject, void (T::*pMethod)(A1, A2, A3)) {
    this->SetHandler(pObject, pMethod);
  }
};

template <class T, typename PT = T*>
class CTavSimpleEventHandlerNoRetT
    : public CTavReferenceCountingT<CTavDelegateImpl_Void0T<ITavReference, T, PT>,
                                    CTavDelegateImpl_Void0T<ITavReference, T, PT>> {
 public:
  CTavSimpleEventHandlerNoRetT(PT pObject, void (T::*pMethod)()) {
    this->SetHandler(pObject, pMethod);
  }
};

// ---------------------------------------------------------------------------
// Event sinks over P, a `CRefCountingPtr` to one delegate interface.

template <class P>
class CTavEventSinkBaseT {
 public:
  CTavEventSinkBaseT() : m_listeners(10) {}
  ~CTavEventSinkBaseT() { RemoveAll(); }
  CTavEventSinkBaseT(const CTavEventSinkBaseT&) = delete;
  CTavEventSinkBaseT& operator=(const CTavEventSinkBaseT&) = delete;

  // Appends the listener (the list's copy adds a reference). No check for
  // null or for a listener already present: added twice, it runs twice.
  // A node block that cannot be allocated raises the out-of-memory
  // exception, leaving the sink unchanged.
  void AddListener(const P& spListener) { m_listeners.AddTail(spListener); }
  int GetCount() const { return static_cast<int>(m_listeners.GetCount()); }
  // Drops every listener (deleting those nobody else holds) and frees the
  // node blocks. Safe from inside a listener of this sink.
  void RemoveAll() {
    ++m_nClears;
    m_listeners.RemoveAll();
  }

 protected:
  // Calls f(listener) on every listener in order until f answers true
  // (when bStopAtFirst) and reports whether any answered true. The walk
  // survives a listener that clears the sink or releases itself: it holds
  // the listener it calls, and stops when the sink was cleared meanwhile.
  template <class F>
  bool Walk(F&& f, bool bStopAtFirst) {
    bool bResult = false;
    const unsigned nClears = m_nClears;
    for (__POSITION* pos = m_listeners.GetHeadPosition(); pos != nullptr;) {
      P spListener = m_listeners.GetNext(pos);  // holds the listener for its call
      if (f(*spListener)) {
        bResult = true;
        if (bStopAtFirst) break;
      }
      // A cleared sink has freed the node the position points to.
      if (nClears != m_nClears) break;
    }
    return bResult;
  }

  TAV::CTavList<P> m_listeners;  // in the order of addition, one reference each
  unsigned m_nClears = 0;        // counts RemoveAll calls, so a walk sees them
};

// A sink of delegates with a result; `Invoke` answers whether any listener
// handled the call.
template <class P>
class CTavEventSinkT : public CTavEventSinkBaseT<P> {
  using D = std::remove_reference_t<decltype(*std::declval<P&>())>;

 public:
  template <typename... A>
    requires requires(D& d, A... a) { d.Invoke(a...); }
  bool Invoke(A... args) {
    return this->Walk([&](D& listener) { return listener.Invoke(args...); }, false);
  }
  // The form with the stop-at-first flag, for one-argument delegates: with
  // the flag set, the walk ends at the first listener that answers true
  // (command events).
  template <typename A1>
    requires(requires(D& d, A1 a) { d.Invoke(a); } && !requires(D& d, A1 a) { d.Invoke(a, true); })
  bool Invoke(A1 a1, bool bStopAtFirst) {
    return this->Walk([&](D& listener) { return listener.Invoke(a1); }, bStopAtFirst);
  }
};

// A sink whose listeners' results are not used.
template <class P>
class CTavEventSinkNoRetT : public CTavEventSinkBaseT<P> {
 public:
  template <typename... A>
  void Invoke(A... args) {
    this->Walk(
        [&](typename std::remove_reference_t<decltype(*std::declval<P&>())>& listener) {
          listener.Invoke(args...);
          return false;
        },
        false);
  }
};
