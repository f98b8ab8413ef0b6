// tav-auto-obj-ptr.h: `TavAutoObjPtr`, the scoped owner of a C library
// object that comes with its own create and free functions.
//
// OpenSSL's contexts are the case in point: a digest context is held as
//   TavAutoObjPtr<EVP_MD_CTX, &EVP_MD_CTX_new, &EVP_MD_CTX_free> ctx;
//   if (!ctx) ... // creation failed
//   EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
// and freed on every path out of the scope. This header names no OpenSSL
// type or function: the functions are template arguments, so the core
// library neither includes nor links the library that provides them.
//
// Construction calls pfnNew once; a null result (the library's failure) is
// held as null and the caller checks it. Destruction calls pfnFree once on
// a held object and never on null. The holder is neither copied nor moved.
//
// Thread-safety: none of its own; one holder is used by one thread at a
// time, as the objects it holds are.
#pragma once

template <typename T, T* (*pfnNew)(), void (*pfnFree)(T*)>
class TavAutoObjPtr {
 public:
  TavAutoObjPtr() : m_p(pfnNew()) {}
  ~TavAutoObjPtr() {
    if (m_p != nullptr) pfnFree(m_p);
  }
  TavAutoObjPtr(const TavAutoObjPtr&) = delete;
  TavAutoObjPtr& operator=(const TavAutoObjPtr&) = delete;

  // The held object, null when its creation failed.
  operator T*() { return m_p; }
  operator const T*() const { return m_p; }

 private:
  T* m_p;  // owned; null when pfnNew failed
};
