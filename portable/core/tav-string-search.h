// tav-string-search.h: searching, extraction, tokenizing and trimming of
// `TAV::CStringT`.
//
// Internal to tav-string.h, which includes it after the class declaration;
// include tav-string.h instead.
//
// Searches that go through the C-level primitives (`Find` of a text,
// `SpanIncluding`, `Tokenize`) stop at the first NUL character; the members
// that scan the characters themselves (`Find` of a character, `FindNoCase`,
// `FindOneOf`, `ReverseFind`, trimming) look at every character up to the
// length. Because the set primitives also find a set's terminator, a NUL
// inside the string belongs to every set. Extracted substrings that cover the
// whole string share its block, and trimming that removes nothing leaves
// the block untouched.
#pragma once

namespace TAV {

// ---------------------------------------------------------------------------
// Searching

template <typename T>
int CStringT<T>::Find(T ch, int iStart) const {
  TAV_ASSERT(iStart >= 0);
  if (iStart < 0) return -1;
  const int nLength = GetLength();
  for (int i = iStart; i < nLength; ++i) {
    if (m_pszData[i] == ch) return i;
  }
  return -1;
}

template <typename T>
int CStringT<T>::Find(const T* psz, int iStart) const {
  TAV_ASSERT(iStart >= 0);
  if (iStart < 0 || psz == nullptr || iStart > GetLength()) return -1;
  const T* pszFound = StringFindString(m_pszData + iStart, psz);
  return pszFound == nullptr ? -1 : static_cast<int>(pszFound - m_pszData);
}

template <typename T>
int CStringT<T>::FindNoCase(const T* psz, int iStart) const {
  TAV_ASSERT(iStart >= 0);
  const int nLength = GetLength();
  if (iStart < 0 || psz == nullptr || iStart > nLength) return -1;
  const int nText = StringLength(psz);
  // The text's characters are lower-cased as they are compared, which
  // equals comparing with a lower-cased copy and needs no allocation.
  for (int i = iStart; i <= nLength - nText; ++i) {
    int j = 0;
    for (; j < nText; ++j) {
      const T chText = XCharToLower(psz[j]);
      const T chHere = m_pszData[i + j];
      if (chHere != chText && XCharToLower(chHere) != chText) break;
    }
    if (j == nText) return i;
  }
  return -1;
}

template <typename T>
int CStringT<T>::FindOneOf(const T* pszCharSet, int iStart) const {
  TAV_ASSERT(iStart >= 0);
  TAV_ASSERT_EX(pszCharSet != nullptr, 0, "pszCharSet!=NULL", 1);
  if (iStart < 0 || pszCharSet == nullptr) return -1;
  const int nLength = GetLength();
  for (int i = iStart; i < nLength; ++i) {
    if (StringFindChar(pszCharSet, m_pszData[i]) != nullptr) return i;
  }
  return -1;
}

template <typename T>
int CStringT<T>::ReverseFind(T ch) const {
  for (int i = GetLength() - 1; i >= 0; --i) {
    if (m_pszData[i] == ch) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Extraction

template <typename T>
CStringT<T> CStringT<T>::Mid(int iFirst) const {
  if (iFirst < 0) return *this;
  const int nLength = GetLength();
  if (iFirst < nLength) return CStringT(m_pszData + iFirst, nLength - iFirst);
  return CStringT();
}

template <typename T>
CStringT<T> CStringT<T>::Mid(int iFirst, int nCount) const {
  const int nLength = GetLength();
  if (iFirst < 0) iFirst = 0;
  if (nCount < 0) nCount = 0;
  if (int64_t{iFirst} + nCount > nLength) nCount = nLength - iFirst;
  if (iFirst > nLength) nCount = 0;
  if (iFirst == 0 && nCount == nLength) return *this;
  if (nCount == 0) return CStringT();
  return CStringT(m_pszData + iFirst, nCount);
}

template <typename T>
CStringT<T> CStringT<T>::Left(int nCount) const {
  if (nCount < 0) nCount = 0;
  if (nCount < GetLength()) return CStringT(m_pszData, nCount);
  return *this;
}

template <typename T>
CStringT<T> CStringT<T>::Right(int nCount) const {
  if (nCount < 0) nCount = 0;
  const int nLength = GetLength();
  if (nCount < nLength) return CStringT(m_pszData + nLength - nCount, nCount);
  return *this;
}

template <typename T>
CStringT<T> CStringT<T>::SpanIncluding(const T* pszCharSet) const {
  TAV_ASSERT_EX(pszCharSet != nullptr, 0, "pszCharSet!=NULL", 1);
  if (pszCharSet == nullptr) return CStringT();
  return Left(StringSpanIncluding(m_pszData, pszCharSet));
}

template <typename T>
CStringT<T> CStringT<T>::Tokenize(const T* pszTokens, int& iStart) const {
  TAV_ASSERT(iStart >= 0);
  const int nLength = GetLength();
  if (iStart >= 0 && iStart < nLength) {
    if (pszTokens == nullptr || *pszTokens == 0) return CStringT(m_pszData + iStart);
    const int iToken = iStart + StringSpanIncluding(m_pszData + iStart, pszTokens);
    if (iToken < nLength) {
      const int nToken = StringSpanExcluding(m_pszData + iToken, pszTokens);
      iStart = iToken + nToken + 1;  // past the delimiter that ends the token
      return Mid(iToken, nToken);
    }
  }
  iStart = -1;
  return CStringT();
}

// ---------------------------------------------------------------------------
// Trimming

template <typename T>
bool CStringT<T>::IsSpace(T ch) {
  if constexpr (std::is_same_v<T, char>) {
    return IsCharSpace(ch);
  } else {
    return IsWCharSpace(ch);
  }
}

template <typename T>
bool CStringT<T>::IsAllSpace() const {
  const int nLength = GetLength();
  for (int i = 0; i < nLength; ++i) {
    if (!IsSpace(m_pszData[i])) return false;
  }
  return true;
}

template <typename T>
void CStringT<T>::TrimRightCount(int nKeep) {
  if (nKeep < GetLength()) Truncate(nKeep);
}

template <typename T>
void CStringT<T>::TrimLeftCount(int nRemove) {
  if (nRemove > 0) Delete(0, nRemove);
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight() {
  int nKeep = GetLength();
  while (nKeep > 0 && IsSpace(m_pszData[nKeep - 1])) --nKeep;
  TrimRightCount(nKeep);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight(T chTarget) {
  int nKeep = GetLength();
  while (nKeep > 0 && m_pszData[nKeep - 1] == chTarget) --nKeep;
  TrimRightCount(nKeep);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimRight(const T* pszTargets) {
  if (pszTargets == nullptr || *pszTargets == 0) return *this;
  int nKeep = GetLength();
  while (nKeep > 0 && StringFindChar(pszTargets, m_pszData[nKeep - 1]) != nullptr) --nKeep;
  TrimRightCount(nKeep);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimLeft() {
  const int nLength = GetLength();
  int nRemove = 0;
  while (nRemove < nLength && IsSpace(m_pszData[nRemove])) ++nRemove;
  TrimLeftCount(nRemove);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimLeft(T chTarget) {
  const int nLength = GetLength();
  int nRemove = 0;
  while (nRemove < nLength && m_pszData[nRemove] == chTarget) ++nRemove;
  TrimLeftCount(nRemove);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::TrimLeft(const T* pszTargets) {
  if (pszTargets == nullptr || *pszTargets == 0) return *this;
  const int nLength = GetLength();
  int nRemove = 0;
  while (nRemove < nLength && StringFindChar(pszTargets, m_pszData[nRemove]) != nullptr) {
    ++nRemove;
  }
  TrimLeftCount(nRemove);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::Trim() {
  return TrimRight().TrimLeft();
}

template <typename T>
CStringT<T>& CStringT<T>::Trim(T chTarget) {
  return TrimRight(chTarget).TrimLeft(chTarget);
}

template <typename T>
CStringT<T>& CStringT<T>::Trim(const T* pszTargets) {
  return TrimRight(pszTargets).TrimLeft(pszTargets);
}

}  // namespace TAV
