// tav-string-format.h: printf-style formatting into `TAV::CStringT`.
//
// Internal to tav-string.h, which includes it after the class declaration;
// include tav-string.h instead.
//
// The final length is only known after a pass over the format, so each
// front end measures first (the engine's length, exact for text and an
// upper bound for numbers), prepares a buffer of exactly that size and then
// writes into it with a copy of the argument list. The two walks share a
// plan (tav-format.h), so that the writing walk does not parse the
// conversions or measure the string arguments again. `Format` reports trouble
// of the engine with soft assertions and goes on; `AppendFormat` reports
// the same trouble with fatal ones.
#pragma once

#include <climits>
#include <cstdarg>

#include "portable/core/tav-format.h"

namespace TAV {

template <typename T>
int CStringT<T>::GetFormattedStringLength(const T* pszFormat, va_list args,
                                          CTavFormatPlan* pPlan) requires(!std::is_same_v<T, int>) {
  if constexpr (std::is_same_v<T, char>) {
    return TavGetFormattedLengthAV(pszFormat, args, pPlan);
  } else {
    return TavGetFormattedLengthWV(pszFormat, args, pPlan);
  }
}

template <typename T>
int CStringT<T>::FormatStringV(T* pszBuffer, int nBufferSize, const T* pszFormat, va_list args,
                               CTavFormatPlan* pPlan) requires(!std::is_same_v<T, int>) {
  int nResult;
  if constexpr (std::is_same_v<T, char>) {
    nResult = TavFormatStringPlannedAV(pszBuffer, nBufferSize, pszFormat, args, pPlan);
  } else {
    nResult = TavFormatStringPlannedWV(pszBuffer, nBufferSize, pszFormat, args, pPlan);
  }
  // A result not below the size means the text and its NUL did not fit.
  if (nResult < 0 || nResult >= nBufferSize) return -1;
  return nResult;
}

template <typename T>
void CStringT<T>::FormatV(const T* pszFormat, va_list args) requires(!std::is_same_v<T, int>) {
  TAV_ASSERT_EX(pszFormat != nullptr, 0, "pszFormat!=NULL", 1);
  if (pszFormat == nullptr) return;
  va_list argsWrite;
  va_copy(argsWrite, args);
  CTavFormatPlan plan;
  const int nLength = GetFormattedStringLength(pszFormat, args, &plan);
  if (nLength < 0) {
    TAV_ASSERT_EX(false, 0, "nLength>=0", 0);
  } else if (nLength == 0) {
    Empty();
  } else if (T* pszBuffer = GetBuffer(nLength); pszBuffer == nullptr) {
    ReportNoBuffer();
  } else {
    int act_len = FormatStringV(pszBuffer, nLength + 1, pszFormat, argsWrite, &plan);
    if (act_len < 0) {
      TAV_ASSERT_EX(false, 0, "act_len>=0", 0);
      act_len = 0;
    }
    ReleaseBufferSetLength(act_len);
  }
  va_end(argsWrite);
}

template <typename T>
void CStringT<T>::AppendFormatV(const T* pszFormat,
                                va_list args) requires(!std::is_same_v<T, int>) {
  TAV_ASSERT_EX(pszFormat != nullptr, 0, "pszFormat!=NULL", 1);
  if (pszFormat == nullptr) return;
  const int nOldLength = GetLength();
  va_list argsWrite;
  va_copy(argsWrite, args);
  CTavFormatPlan plan;
  const int nAppendLength = GetFormattedStringLength(pszFormat, args, &plan);
  TAV_ASSERT_EX(nAppendLength >= 0, 0, "nAppendLength>=0", 1);
  if (nAppendLength > 0) {
    T* pszBuffer = nullptr;
    if (int64_t{nOldLength} + nAppendLength <= INT_MAX) {
      pszBuffer = GetBuffer(nOldLength + nAppendLength);
    }
    if (pszBuffer == nullptr) {
      ReportNoBuffer();
    } else {
      int act_len =
          FormatStringV(pszBuffer + nOldLength, nAppendLength + 1, pszFormat, argsWrite, &plan);
      TAV_ASSERT_EX(act_len >= 0, 0, "act_len>=0", 1);
      if (act_len < 0) act_len = 0;
      ReleaseBufferSetLength(nOldLength + act_len);
    }
  }
  va_end(argsWrite);
}

template <typename T>
CStringT<T>& CStringT<T>::Format(const T* pszFormat, ...) requires(!std::is_same_v<T, int>) {
  TAV_ASSERT_EX(pszFormat != nullptr, 0, "pszFormat!=NULL", 1);
  if (pszFormat == nullptr) return *this;
  va_list args;
  va_start(args, pszFormat);
  FormatV(pszFormat, args);
  va_end(args);
  return *this;
}

template <typename T>
CStringT<T>& CStringT<T>::AppendFormat(const T* pszFormat, ...) requires(!std::is_same_v<T, int>) {
  TAV_ASSERT_EX(pszFormat != nullptr, 0, "pszFormat!=NULL", 1);
  if (pszFormat == nullptr) return *this;
  va_list args;
  va_start(args, pszFormat);
  AppendFormatV(pszFormat, args);
  va_end(args);
  return *this;
}

}  // namespace TAV
