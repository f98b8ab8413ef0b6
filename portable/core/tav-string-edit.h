// tav-string-edit.h: the editing members of `TAV::CStringT`: appending,
// inserting, deleting, replacing, removing, and single characters.
//
// Internal to tav-string.h, which includes it after the class declaration;
// include tav-string.h instead.
//
// Every edit gets its writable buffer from the buffer operations, so it
// unshares the block first (copy-on-write) and keeps the string
// NUL-terminated at its length. Lengths are added in 64 bits: a result that
// would not fit a 32-bit count is treated like a buffer that cannot be had.
#pragma once

#include <climits>

namespace TAV {

template <typename T>
void CStringT<T>::AppendSlow(const T* pszSrc, int nLength) {
  if (nLength == 0) return;
  TAV_ASSERT(nLength >= 0);
  TAV_ASSERT_EX(pszSrc != nullptr, 0, "pszSrc!=NULL", 1);
  if (nLength < 0 || pszSrc == nullptr) return;
  const T* pszOld = m_pszData;
  const int nOldLength = GetLength();
  const size_t nOffset = OffsetOf(pszSrc, pszOld);
  T* pszBuffer = nullptr;
  if (int64_t{nOldLength} + nLength <= INT_MAX)
    pszBuffer = GetBufferSetLength(nOldLength + nLength);
  if (pszBuffer == nullptr) {
    ReportNoBuffer();
    return;
  }
  // A source inside this string is read from the new buffer at the same
  // offset: growing may have moved the block, and unsharing released it.
  if (nOffset <= static_cast<size_t>(nOldLength)) {
    CopyCharsOverlapped(pszBuffer + nOldLength, nLength, pszBuffer + nOffset, nLength);
  } else {
    CopyChars(pszBuffer + nOldLength, nLength, pszSrc, nLength);
  }
}

template <typename T>
void CStringT<T>::AppendCharSlow(T ch) {
  const int nOldLength = GetLength();
  T* pszBuffer = nOldLength < INT_MAX ? GetBufferSetLength(nOldLength + 1) : nullptr;
  if (pszBuffer == nullptr) {
    ReportNoBuffer();
    return;
  }
  pszBuffer[nOldLength] = ch;
}

template <typename T>
int CStringT<T>::Insert(int iIndex, const T* psz) {
  const int nOldLength = GetLength();
  const int nInsert = StringLength(psz);
  if (nInsert == 0) return nOldLength;
  if (iIndex < 0) iIndex = 0;
  if (iIndex > nOldLength) iIndex = nOldLength;
  T* pszBuffer = nullptr;
  if (int64_t{nOldLength} + nInsert <= INT_MAX)
    pszBuffer = GetBufferSetLength(nOldLength + nInsert);
  if (pszBuffer == nullptr) {
    ReportNoBuffer();
    return nOldLength;
  }
  const int nTail = nOldLength - iIndex;
  CopyCharsOverlapped(pszBuffer + iIndex + nInsert, nTail, pszBuffer + iIndex, nTail);
  CopyChars(pszBuffer + iIndex, nInsert, psz, nInsert);
  return nOldLength + nInsert;
}

template <typename T>
int CStringT<T>::Insert(int iIndex, T ch) {
  const int nOldLength = GetLength();
  if (iIndex < 0) iIndex = 0;
  if (iIndex > nOldLength) iIndex = nOldLength;
  T* pszBuffer = nOldLength < INT_MAX ? GetBufferSetLength(nOldLength + 1) : nullptr;
  if (pszBuffer == nullptr) {
    ReportNoBuffer();
    return nOldLength;
  }
  const int nTail = nOldLength - iIndex;
  CopyCharsOverlapped(pszBuffer + iIndex + 1, nTail, pszBuffer + iIndex, nTail);
  pszBuffer[iIndex] = ch;
  return nOldLength + 1;
}

template <typename T>
int CStringT<T>::Delete(int iIndex, int nCount) {
  const int nLength = GetLength();
  if (iIndex < 0) iIndex = 0;
  if (nCount < 0) nCount = 0;
  if (int64_t{iIndex} + nCount > nLength) nCount = nLength - iIndex;
  if (nCount <= 0) return nLength;
  if (iIndex == 0) {
    if (!SetString(m_pszData + nCount, nLength - nCount)) ReportNoBuffer();
    return GetLength();
  }
  if (iIndex + nCount == nLength) {
    Truncate(iIndex);
    return GetLength();
  }
  T* pszBuffer = GetBuffer();
  if (pszBuffer == nullptr) {
    ReportNoBuffer();
    return nLength;
  }
  const int nTail = nLength - iIndex - nCount;
  CopyCharsOverlapped(pszBuffer + iIndex, nTail, pszBuffer + iIndex + nCount, nTail);
  ReleaseBufferSetLength(nLength - nCount);
  return nLength - nCount;
}

// Occurrences of the text of nOld characters in the first nLength
// characters of psz. Each NUL-free segment is searched on its own, so no
// hit spans a NUL character; hits never overlap.
template <typename T>
int CStringT<T>::CountHits(const T* psz, int nLength, const T* pszOld, int nOld) {
  int nCount = 0;
  for (const T* pszStart = psz; pszStart < psz + nLength; pszStart += StringLength(pszStart) + 1) {
    const T* pszTarget;
    while ((pszTarget = StringFindString(pszStart, pszOld)) != nullptr) {
      ++nCount;
      pszStart = pszTarget + nOld;
    }
  }
  return nCount;
}

// Replaces the hits in the nLength characters of a buffer of capacity nCap
// that has room for the result; returns the new end, NUL-terminated.
template <typename T>
T* CStringT<T>::ReplaceHits(T* pszBuffer, int nLength, int nCap, const T* pszOld, int nOld,
                            const T* pszNew, int nNew) {
  T* pszCurEnd = pszBuffer + nLength;
  for (T* pszStart = pszBuffer; pszStart < pszCurEnd; pszStart += StringLength(pszStart) + 1) {
    const T* pszFound;
    while ((pszFound = StringFindString(pszStart, pszOld)) != nullptr) {
      T* pszTarget = pszBuffer + (pszFound - pszBuffer);
      const int nBalance = static_cast<int>(pszCurEnd - (pszTarget + nOld));
      CopyCharsOverlapped(pszTarget + nNew, nCap - (pszTarget + nNew - pszBuffer), pszTarget + nOld,
                          nBalance);
      CopyChars(pszTarget, nNew, pszNew, nNew);
      // The inserted text is never searched again.
      pszStart = pszTarget + nNew;
      pszCurEnd += nNew - nOld;
      *pszCurEnd = 0;
    }
  }
  return pszCurEnd;
}

template <typename T>
int CStringT<T>::Replace(const T* pszOld, const T* pszNew) {
  const int nOld = StringLength(pszOld);
  if (nOld == 0) return 0;
  const int nNew = StringLength(pszNew);
  const int nLength = GetLength();
  // Counting first prepares the buffer once, and leaves a string without
  // hits untouched.
  const int nCount = CountHits(m_pszData, nLength, pszOld, nOld);
  if (nCount == 0) return 0;
  const int64_t nNewLength64 = nLength + int64_t{nNew - nOld} * nCount;
  const int nNewLength = nNewLength64 <= INT_MAX ? static_cast<int>(nNewLength64) : -1;
  T* pszBuffer = nNewLength < 0 ? nullptr : GetBuffer(nNewLength > nLength ? nNewLength : nLength);
  if (pszBuffer == nullptr) {
    ReportNoBuffer();
    return 0;
  }
  T* pszCurEnd = ReplaceHits(pszBuffer, nLength, GetAllocLength(), pszOld, nOld, pszNew, nNew);
  TAV_ASSERT_EX(pszCurEnd == pszBuffer + nNewLength, 0, "pszCurEnd == pszBuffer + nNewLength", 1);
  TAV_ASSERT_EX(pszBuffer[nNewLength] == 0, 0, "pszBuffer[nNewLength] == 0", 1);
  ReleaseBufferSetLength(nNewLength);
  return nCount;
}

template <typename T>
int CStringT<T>::Replace(T chOld, T chNew) {
  if (chOld == chNew) return 0;
  const int nLength = GetLength();
  int nCount = 0;
  for (int i = 0; i < nLength; ++i) {
    if (m_pszData[i] != chOld) continue;
    if (nCount == 0 && GetBufferSetLength(nLength) == nullptr) {
      ReportNoBuffer();
      return 0;
    }
    m_pszData[i] = chNew;
    ++nCount;
  }
  return nCount;
}

template <typename T>
void CStringT<T>::Replace(int nStart, int nCount, const T* psz) {
  const int nOldLength = GetLength();
  TAV_ASSERT_EX(nStart <= nOldLength, 0, "nStart<=nOldLength", 1);
  if (nStart > nOldLength) return;
  if (nStart < 0) nStart = 0;
  if (nCount < 0) nCount = 0;
  if (int64_t{nStart} + nCount > nOldLength) nCount = nOldLength - nStart;
  const int nText = StringLength(psz);
  const int64_t nNewLength64 = int64_t{nOldLength} + nText - nCount;
  T* pszBuffer = nullptr;
  if (nNewLength64 <= INT_MAX) {
    const int nNewLength = static_cast<int>(nNewLength64);
    pszBuffer = GetBuffer(nNewLength > nOldLength ? nNewLength : nOldLength);
  }
  if (pszBuffer == nullptr) {
    ReportNoBuffer();
    return;
  }
  const int nTail = nOldLength - nStart - nCount;
  CopyCharsOverlapped(pszBuffer + nStart + nText, nTail, pszBuffer + nStart + nCount, nTail);
  CopyChars(pszBuffer + nStart, nText, psz, nText);
  ReleaseBufferSetLength(static_cast<int>(nNewLength64));
}

template <typename T>
int CStringT<T>::Remove(T chRemove) {
  const int nLength = GetLength();
  int iFirst = 0;
  while (iFirst < nLength && m_pszData[iFirst] != chRemove) ++iFirst;
  if (iFirst == nLength) return 0;
  T* pszBuffer = GetBuffer(nLength);
  if (pszBuffer == nullptr) {
    ReportNoBuffer();
    return 0;
  }
  T* pszDest = pszBuffer + iFirst;
  for (const T* pszSrc = pszDest; pszSrc < pszBuffer + nLength; ++pszSrc) {
    if (*pszSrc != chRemove) *pszDest++ = *pszSrc;
  }
  *pszDest = 0;
  const int nRemoved = static_cast<int>(pszBuffer + nLength - pszDest);
  ReleaseBufferSetLength(nLength - nRemoved);
  return nRemoved;
}

template <typename T>
void CStringT<T>::SetAt(int iChar, T ch) {
  TAV_ASSERT(iChar >= 0 && iChar < GetLength());
  if (iChar < 0 || iChar >= GetLength()) return;
  T* pszBuffer = GetBuffer();
  if (pszBuffer == nullptr) {
    ReportNoBuffer();
    return;
  }
  pszBuffer[iChar] = ch;
}

template <typename T>
T CStringT<T>::GetAt(int iChar) const {
  TAV_ASSERT((iChar >= 0) && (iChar <= GetLength()));
  if (iChar < 0 || iChar > GetLength()) return 0;
  return m_pszData[iChar];
}

}  // namespace TAV
