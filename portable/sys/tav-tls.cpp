// tav-tls.cpp: per-thread slots (tav-tls.h).
#include "portable/sys/tav-tls.h"

#include "portable/core/tav-base.h"

CTavTls t_tls(4);

CTavTls::CTavTls(int32_t nSlots) : m_nSlots(nSlots) {
  int rc = ::pthread_key_create(&m_key, nullptr);
  TAV_ASSERT(0 == rc);
  m_bIsValid = rc == 0;
  if (m_bIsValid) AttachThread(m_nSlots);
}

CTavTls::~CTavTls() {
  DetachThread();
  TAV_ASSERT(m_bIsValid);
  if (!m_bIsValid) return;
  int rc = ::pthread_key_delete(m_key);
  TAV_ASSERT(0 == rc);
}

void** CTavTls::AttachThread(int32_t nSlots) {
  void** pArray = static_cast<void**>(::pthread_getspecific(m_key));
  if (pArray != nullptr) return pArray;
  pArray = new void*[static_cast<size_t>(nSlots)]();
  int rc = ::pthread_setspecific(m_key, pArray);
  TAV_SOFTASSERT(0 == rc);
  if (rc != 0) {
    delete[] pArray;
    return nullptr;
  }
  return pArray;
}

void* CTavTls::GetValue(int nIndex) {
  TAV_ASSERT(m_bIsValid);
  void** pArray = m_bIsValid ? AttachThread(m_nSlots) : nullptr;
  if (pArray == nullptr || nIndex < 0 || nIndex >= m_nSlots) {
    TAV_SOFTASSERT(0);
    return nullptr;
  }
  return pArray[nIndex];
}

void CTavTls::SetValue(int nIndex, void* pValue) {
  TAV_ASSERT(m_bIsValid);
  void** pArray = m_bIsValid ? AttachThread(m_nSlots) : nullptr;
  if (pArray == nullptr || nIndex < 0 || nIndex >= m_nSlots) {
    TAV_SOFTASSERT(0);
    return;
  }
  pArray[nIndex] = pValue;
}

void CTavTls::DetachThread() {
  if (!m_bIsValid) return;
  void** pArray = static_cast<void**>(::pthread_getspecific(m_key));
  if (pArray == nullptr) return;
  delete[] pArray;
  int rc = ::pthread_setspecific(m_key, nullptr);
  TAV_SOFTASSERT(0 == rc);
}

void SetThreadLocalVariable(int nIndex, void* pValue) { t_tls.SetValue(nIndex, pValue); }
const void* GetThreadLocalVariable(int nIndex) { return t_tls.GetValue(nIndex); }
void DetachThreadLocalVariable() { t_tls.DetachThread(); }
