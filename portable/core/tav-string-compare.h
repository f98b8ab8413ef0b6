// tav-string-compare.h: comparison and case mapping of `TAV::CStringT`, and
// the free concatenation and comparison operators of the namespace.
//
// Internal to tav-string.h, which includes it after the class declaration;
// include tav-string.h instead.
//
// No comparison depends on a locale: 8-bit strings fold ASCII letters only
// (so two UTF-8 letters that differ in case stay different), 16-bit strings
// fold by the Unicode case tables of tav-ctype.h. The operators compare
// through `Compare` and so stop at a NUL inside a string, unlike `IsEqual`,
// which looks at the lengths first.
#pragma once

namespace TAV {

// ---------------------------------------------------------------------------
// Comparison

template <typename T>
int CStringT<T>::Compare(const T* psz) const {
  return tav_strcmpt(m_pszData, psz);
}

template <typename T>
int CStringT<T>::CompareNoCase(const T* psz) const {
  if constexpr (std::is_same_v<T, char>) {
    return tav_stricmp(m_pszData, psz);
  } else {
    return tav_wcsicmp(m_pszData, psz);
  }
}

template <typename T>
template <typename U>
  requires std::is_same_v<U, char16_t>
int CStringT<T>::Collate(const U* psz) const {
  return tav_wcscoll(m_pszData, psz);
}

template <typename T>
template <typename U>
  requires std::is_same_v<U, char16_t>
int CStringT<T>::CollateNoCase(const U* psz) const {
  return tav_wcsicoll(m_pszData, psz);
}

template <typename T>
template <typename U>
  requires std::is_same_v<U, char16_t>
int CStringT<T>::WordCompare(const U* psz) const {
  return tav_wcswordcmp(m_pszData, psz);
}

template <typename T>
template <typename U>
  requires std::is_same_v<U, char16_t>
int CStringT<T>::WordCompareNoCase(const U* psz) const {
  return tav_wcsiwordcmp(m_pszData, psz);
}

template <typename T>
bool CStringT<T>::IsEqual(const CStringT& str) const {
  return GetLength() == str.GetLength() && Compare(str.m_pszData) == 0;
}

template <typename T>
bool CStringT<T>::IsEqualNoCase(const T* psz) const {
  if constexpr (std::is_same_v<T, char>) {
    return tav_stricmp(m_pszData, psz) == 0;
  } else {
    return tav_wcsi_eq(m_pszData, psz);
  }
}

template <typename T>
bool CStringT<T>::IsEqualNoCase(const CStringT& str) const {
  const int nLength = GetLength();
  if (nLength != str.GetLength()) return false;
  if constexpr (std::is_same_v<T, char>) {
    return tav_strnicmp(m_pszData, str.m_pszData, static_cast<unsigned long>(nLength)) == 0;
  } else {
    return tav_wcsni_eq(m_pszData, str.m_pszData, static_cast<unsigned long>(nLength));
  }
}

// ---------------------------------------------------------------------------
// Case mapping

template <typename T>
T CStringT<T>::XCharToLower(T ch) {
  if constexpr (std::is_same_v<T, char>) {
    return CharToLower(ch);
  } else {
    return WCharToLower(ch);
  }
}

template <typename T>
T CStringT<T>::XCharToUpper(T ch) {
  if constexpr (std::is_same_v<T, char>) {
    return CharToUpper(ch);
  } else {
    return WCharToUpper(ch);
  }
}

template <typename T>
T* CStringT<T>::ConvertCharsToLowerCase(T* pch, int nChars) {
  for (int i = 0; i < nChars; ++i) pch[i] = XCharToLower(pch[i]);
  return pch;
}

template <typename T>
T* CStringT<T>::ConvertCharsToUpperCase(T* pch, int nChars) {
  for (int i = 0; i < nChars; ++i) pch[i] = XCharToUpper(pch[i]);
  return pch;
}

template <typename T>
CStringT<T>& CStringT<T>::MakeLower() {
  const int nLength = GetLength();
  int iFirst = 0;
  while (iFirst < nLength && XCharToLower(m_pszData[iFirst]) == m_pszData[iFirst]) ++iFirst;
  if (iFirst == nLength) return *this;
  T* pszBuffer = GetBufferSetLength(nLength);
  if (pszBuffer == nullptr) {
    ReportNoBuffer();
    return *this;
  }
  ConvertCharsToLowerCase(pszBuffer + iFirst, nLength - iFirst);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::MakeUpper() {
  const int nLength = GetLength();
  int iFirst = 0;
  while (iFirst < nLength && XCharToUpper(m_pszData[iFirst]) == m_pszData[iFirst]) ++iFirst;
  if (iFirst == nLength) return *this;
  T* pszBuffer = GetBufferSetLength(nLength);
  if (pszBuffer == nullptr) {
    ReportNoBuffer();
    return *this;
  }
  ConvertCharsToUpperCase(pszBuffer + iFirst, nLength - iFirst);
  return *this;
}

template <typename T>
CStringT<T> CStringT<T>::ToLower() const {
  CStringT str(*this);
  str.MakeLower();
  return str;
}

template <typename T>
CStringT<T> CStringT<T>::ToUpper() const {
  CStringT str(*this);
  str.MakeUpper();
  return str;
}

// ---------------------------------------------------------------------------
// Operators. Each result starts as a copy of the left operand (sharing a
// string's block), so the append unshares it with exactly the room needed.

template <typename T>
CStringT<T> operator+(const CStringT<T>& str1, const CStringT<T>& str2) {
  CStringT<T> strResult(str1);
  strResult.Append(str2);
  return strResult;
}

template <typename T>
CStringT<T> operator+(const CStringT<T>& str1, const T* psz2) {
  CStringT<T> strResult(str1);
  strResult.Append(psz2);
  return strResult;
}

template <typename T>
CStringT<T> operator+(const T* psz1, const CStringT<T>& str2) {
  CStringT<T> strResult(psz1);
  strResult.Append(str2);
  return strResult;
}

template <typename T>
CStringT<T> operator+(const CStringT<T>& str1, T ch2) {
  CStringT<T> strResult(str1);
  strResult.AppendChar(ch2);
  return strResult;
}

template <typename T>
CStringT<T> operator+(T ch1, const CStringT<T>& str2) {
  CStringT<T> strResult(ch1, 1);
  strResult.Append(str2);
  return strResult;
}

// Every relation is defined for every pair of a string and a string or a
// text: a missing one would otherwise compile into a comparison of the two
// character pointers through the conversion operator.

template <typename T>
bool operator==(const CStringT<T>& str1, const CStringT<T>& str2) {
  return str1.Compare(str2) == 0;
}
template <typename T>
bool operator==(const CStringT<T>& str1, const T* psz2) {
  return str1.Compare(psz2) == 0;
}
template <typename T>
bool operator==(const T* psz1, const CStringT<T>& str2) {
  return str2.Compare(psz1) == 0;
}

template <typename T>
bool operator!=(const CStringT<T>& str1, const CStringT<T>& str2) {
  return str1.Compare(str2) != 0;
}
template <typename T>
bool operator!=(const CStringT<T>& str1, const T* psz2) {
  return str1.Compare(psz2) != 0;
}
template <typename T>
bool operator!=(const T* psz1, const CStringT<T>& str2) {
  return str2.Compare(psz1) != 0;
}

template <typename T>
bool operator<(const CStringT<T>& str1, const CStringT<T>& str2) {
  return str1.Compare(str2) < 0;
}
template <typename T>
bool operator<(const CStringT<T>& str1, const T* psz2) {
  return str1.Compare(psz2) < 0;
}
template <typename T>
bool operator<(const T* psz1, const CStringT<T>& str2) {
  return str2.Compare(psz1) > 0;
}

template <typename T>
bool operator>(const CStringT<T>& str1, const CStringT<T>& str2) {
  return str1.Compare(str2) > 0;
}
template <typename T>
bool operator>(const CStringT<T>& str1, const T* psz2) {
  return str1.Compare(psz2) > 0;
}
template <typename T>
bool operator>(const T* psz1, const CStringT<T>& str2) {
  return str2.Compare(psz1) < 0;
}

template <typename T>
bool operator<=(const CStringT<T>& str1, const CStringT<T>& str2) {
  return str1.Compare(str2) <= 0;
}
template <typename T>
bool operator<=(const CStringT<T>& str1, const T* psz2) {
  return str1.Compare(psz2) <= 0;
}
template <typename T>
bool operator<=(const T* psz1, const CStringT<T>& str2) {
  return str2.Compare(psz1) >= 0;
}

template <typename T>
bool operator>=(const CStringT<T>& str1, const CStringT<T>& str2) {
  return str1.Compare(str2) >= 0;
}
template <typename T>
bool operator>=(const CStringT<T>& str1, const T* psz2) {
  return str1.Compare(psz2) >= 0;
}
template <typename T>
bool operator>=(const T* psz1, const CStringT<T>& str2) {
  return str2.Compare(psz1) <= 0;
}

}  // namespace TAV
