// tav-string-buffer.h: life cycle and buffer access of `TAV::CStringT`.
//
// Internal to tav-string.h, which includes it after the class declaration;
// include tav-string.h instead.
//
// Copy-on-write rests on one rule: every write goes through `PrepareWrite`,
// which gives a shared or static block up for a private copy of exactly the
// needed size (`Fork`) and grows a private block that is too small by the
// growth rule (double up to 16384 characters, then by half), so that
// repeated appends cost amortised constant time. Copies of a locked block
// never share it (`CloneData`).
#pragma once

#include <climits>
#include <cstdlib>

namespace TAV {

// ---------------------------------------------------------------------------
// Block functions

template <typename T>
CStringData* CStringT<T>::AllocData(int nLength) {
  CStringData* pData = CTavStringMgr::Allocate(nLength, sizeof(T));
  if (pData != nullptr) GetWritableString(pData)[nLength] = 0;
  return pData;
}

template <typename T>
CStringData* CStringT<T>::AllocDataAndCopyChars(const T* pch, int nLength) {
  CStringData* pData = AllocData(nLength);
  if (pData == nullptr) return nullptr;
  CopyChars(GetWritableString(pData), pData->m_nAllocLength, pch, nLength);
  pData->SetDataLength(nLength);
  return pData;
}

template <typename T>
CStringData* CStringT<T>::CloneData(CStringData* pData) {
  if (pData->IsLocked()) {
    if (IsDataEmpty(pData)) return CTavStringMgr::GetNilData();
    return AllocDataAndCopyChars(GetRawString(pData), GetDataLength(pData));
  }
  pData->AddRef();
  return pData;
}

template <typename T>
void CStringT<T>::ReleaseData(CStringData* pData) {
  if (CTavStringMgr::s_bWipeoutOnFree) CTavStringMgr::WipeoutData(pData, sizeof(T));
  pData->Release();
}

template <typename T>
void CStringT<T>::CopyChars(T* pchDest, size_t nDestLen, const T* pchSrc, int nChars) {
  memcpy_s(pchDest, nDestLen * sizeof(T), pchSrc, static_cast<size_t>(nChars) * sizeof(T));
}

template <typename T>
void CStringT<T>::CopyCharsOverlapped(T* pchDest, size_t nDestLen, const T* pchSrc, int nChars) {
  memmove_s(pchDest, nDestLen * sizeof(T), pchSrc, static_cast<size_t>(nChars) * sizeof(T));
}

// ---------------------------------------------------------------------------
// Construction and assignment

template <typename T>
bool CStringT<T>::Init(const T* pch, int nLength) {
  if (nLength == 0) {
    InitEmpty();
    return true;
  }
  CStringData* pData = AllocDataAndCopyChars(pch, nLength);
  if (pData == nullptr) {
    InitEmpty();
    return false;
  }
  Attach(pData);
  return true;
}

template <typename T>
CStringT<T>::CStringT(const CStringT& strSrc) {
  CStringData* pData = CloneData(strSrc.GetData());
  if (pData == nullptr) {
    // Only a copy of a locked block allocates; without memory the copy
    // starts empty rather than sharing a block that must stay private.
    ReportNoBuffer();
    pData = CTavStringMgr::GetNilData();
  }
  Attach(pData);
}

template <typename T>
CStringT<T>::CStringT(const T* psz) {
  Init(psz, StringLength(psz));
}

template <typename T>
CStringT<T>::CStringT(const T* pch, int nLength) {
  TAV_ASSERT_EX(nLength == 0 || pch != nullptr, 0, "pch!=NULL", 1);
  Init(pch, pch != nullptr ? nLength : 0);
}

template <typename T>
CStringT<T>::CStringT(T ch, int nLength) {
  TAV_ASSERT(nLength >= 0);
  CStringData* pData = nLength > 0 ? AllocData(nLength) : nullptr;
  if (pData == nullptr) {
    InitEmpty();
    return;
  }
  T* pch = GetWritableString(pData);
  for (int i = 0; i < nLength; ++i) pch[i] = ch;
  pData->SetDataLength(nLength);
  Attach(pData);
}

template <typename T>
CStringT<T>& CStringT<T>::operator=(const CStringT& strSrc) {
  CStringData* pOld = GetData();
  CStringData* pSrc = strSrc.GetData();
  if (pOld == pSrc) return *this;
  if (pOld->IsLocked()) {
    if (!SetString(strSrc.m_pszData, GetDataLength(pSrc))) ReportNoBuffer();
    return *this;
  }
  CStringData* pNew = CloneData(pSrc);
  if (pNew == nullptr) {
    ReportNoBuffer();
    return *this;
  }
  ReleaseData(pOld);
  Attach(pNew);
  return *this;
}

template <typename T>
bool CStringT<T>::SetString(const T* pch, int nLength) {
  TAV_ASSERT_EX(nLength == 0 || (pch != nullptr && nLength >= 0), 0,
                "nLength==0 || (pch!=NULL && nLength>=0)", 1);
  if (nLength == 0) {
    if (GetData()->IsLocked()) {
      SetLength(0);
    } else {
      Empty();
    }
    return true;
  }
  if (pch == nullptr || nLength < 0) return false;
  CStringData* pOld = GetData();
  if (pOld->IsShared() || pOld->IsStatic()) {
    CStringData* pNew = AllocDataAndCopyChars(pch, nLength);
    if (pNew == nullptr) return false;
    ReleaseData(pOld);
    Attach(pNew);
    return true;
  }
  const int nOldLength = GetDataLength(pOld);
  const size_t nOffset = OffsetOf(pch, m_pszData);
  T* pszBuffer = GetBuffer(nLength);
  if (pszBuffer == nullptr) return false;
  if (nOffset > static_cast<size_t>(nOldLength)) {
    CopyChars(pszBuffer, GetAllocLength(), pch, nLength);
  } else {
    // The text is part of this string; the buffer may have moved while
    // growing, so read it at the same offset in the new buffer.
    CopyCharsOverlapped(pszBuffer, GetAllocLength(), pszBuffer + nOffset, nLength);
  }
  ReleaseBufferSetLength(nLength);
  return true;
}

template <typename T>
CStringData* CStringT<T>::GetDataNotNil() const {
  CStringData* pData = GetData();
  TAV_ASSERT(!pData->IsNil());
  return pData;
}

// ---------------------------------------------------------------------------
// Making room

template <typename T>
bool CStringT<T>::PrepareWrite(int nLength) {
  CStringData* pData = GetData();
  if (pData->IsShared() || pData->IsStatic()) return PrepareWrite2(nLength, true);
  if (pData->m_nAllocLength < nLength) return PrepareWrite2(nLength, false);
  return true;
}

template <typename T>
bool CStringT<T>::PrepareWrite2(int nLength, bool bFork) {
  CStringData* pData = GetData();
  if (nLength < pData->m_nDataLength) nLength = pData->m_nDataLength;
  if (bFork) return Fork(nLength);
  const int nCap = pData->m_nAllocLength;
  if (nCap >= nLength) return true;
  int64_t nNewCap = nCap <= 16384 ? int64_t{nCap} * 2 : int64_t{nCap} + nCap / 2;
  // Growth beyond what 32-bit capacities can hold stops at the largest
  // count whose block still fits; a larger request then fails in the
  // manager.
  if (nNewCap > INT_MAX - 8) nNewCap = INT_MAX - 8;
  if (nNewCap < nLength) nNewCap = nLength;
  CStringData* pNew = CTavStringMgr::Reallocate(pData, static_cast<int>(nNewCap), sizeof(T));
  if (pNew == nullptr) return false;
  Attach(pNew);
  return true;
}

template <typename T>
bool CStringT<T>::Fork(int nLength) {
  CStringData* pOld = GetData();
  const int nOldLength = GetDataLength(pOld);
  const int nCopy = nOldLength < nLength ? nOldLength : nLength;
  CStringData* pNew = AllocData(nLength);
  if (pNew == nullptr) return false;
  T* pch = GetWritableString(pNew);
  CopyChars(pch, pNew->m_nAllocLength, m_pszData, nCopy);
  pNew->SetDataLength(nCopy);
  pch[nCopy] = 0;
  ReleaseData(pOld);
  Attach(pNew);
  return true;
}

// ---------------------------------------------------------------------------
// Buffer access

template <typename T>
T* CStringT<T>::GetBuffer(int nMinBufferLength) {
  if (!PrepareWrite(nMinBufferLength)) return nullptr;
  return m_pszData;
}

template <typename T>
T* CStringT<T>::GetBuffer() {
  CStringData* pData = GetData();
  if ((pData->IsShared() || pData->IsStatic()) && !Fork(GetDataLength(pData))) return nullptr;
  return m_pszData;
}

template <typename T>
T* CStringT<T>::GetBufferSetLength(int nLength) {
  if (GetBuffer(nLength) == nullptr) return nullptr;
  SetLength(nLength);
  return m_pszData;
}

template <typename T>
void CStringT<T>::SetLength(int nLength) {
  CStringData* pData = GetData();
  TAV_ASSERT(nLength >= 0);
  TAV_ASSERT(nLength <= GetAllocLength(pData));
  if (nLength < 0 || nLength > GetAllocLength(pData)) return;
  // The block's own check refuses the static nil block, whose characters
  // are shared by every empty string and stay untouched.
  pData->SetDataLength(nLength);
  if (!pData->IsStatic()) m_pszData[nLength] = 0;
}

template <typename T>
void CStringT<T>::ReleaseBuffer(int nNewLength) {
  CStringData* pData = GetData();
  if (nNewLength < 0) {
    const int nCap = GetAllocLength(pData);
    nNewLength = StringLength(m_pszData, nCap);
    TAV_ASSERT_EX(m_pszData[nNewLength] == 0, 0, "m_pszData[nNewLength]=='\\0'", 1);
  }
  if (nNewLength == 0) {
    ReleaseData(pData);
    InitEmpty();
    return;
  }
  if (!pData->IsStatic() &&
      CTavStringMgr::GetRequiredAllocLength(nNewLength, sizeof(T)) < pData->m_nAllocLength) {
    CStringData* pNew = CTavStringMgr::Reallocate(pData, nNewLength, sizeof(T));
    if (pNew != nullptr) Attach(pNew);
  }
  SetLength(nNewLength);
}

template <typename T>
void CStringT<T>::ReleaseBufferSetLength(int nNewLength) {
  TAV_ASSERT(nNewLength >= 0);
  if (nNewLength == 0) {
    Empty();
  } else {
    SetLength(nNewLength);
  }
}

template <typename T>
void CStringT<T>::Truncate(int nNewLength) {
  CStringData* pData = GetData();
  if (nNewLength >= GetDataLength(pData)) return;
  TAV_ASSERT(!pData->IsNil());
  if (pData->IsNil()) return;
  if (pData->IsShared() || pData->IsStatic()) {
    if (!SetString(m_pszData, nNewLength)) ReportNoBuffer();
  } else if (nNewLength > 0 || pData->IsLocked()) {
    SetLength(nNewLength);
  } else {
    Empty();
  }
}

template <typename T>
void CStringT<T>::Empty() {
  CStringData* pData = GetData();
  if (pData->IsNil()) return;
  if (pData->IsLocked()) {
    SetLength(0);
    return;
  }
  ReleaseData(pData);
  InitEmpty();
}

template <typename T>
void CStringT<T>::FreeExtra() {
  CStringData* pData = GetData();
  const int nLength = GetDataLength(pData);
  if (nLength == 0) {
    Empty();
    return;
  }
  if (pData->IsLocked() || pData->IsStatic()) return;
  if (CTavStringMgr::GetRequiredAllocLength(nLength, sizeof(T)) >= pData->m_nAllocLength) return;
  CStringData* pNew;
  if (pData->IsShared()) {
    pNew = AllocDataAndCopyChars(m_pszData, nLength);
    if (pNew == nullptr) return;
    ReleaseData(pData);
  } else {
    pNew = CTavStringMgr::Reallocate(pData, nLength, sizeof(T));
    if (pNew == nullptr) return;
  }
  Attach(pNew);
  SetLength(nLength);
}

template <typename T>
T* CStringT<T>::LockBuffer() {
  CStringData* pData = GetData();
  if (pData->IsShared() || pData->IsStatic() || pData->m_nAllocLength == 0) {
    if (!Fork(GetDataLength(pData))) return nullptr;
  }
  GetData()->Lock();
  return m_pszData;
}

}  // namespace TAV
