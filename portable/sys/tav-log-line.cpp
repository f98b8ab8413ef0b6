// tav-log-line.cpp: building one log line before the log's lock is taken.
//
// The per-thread stamp is plain data (no destructor), so it stays usable
// while threads and the process end, when logging still happens. The
// prefix is rebuilt once per second per thread: the local time conversion
// and the stamp text come from the time layer, the thread id is written
// by hand rather than by the format engine.
#include "portable/sys/tav-log-line.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "portable/sys/tav-log.h"
#include "portable/sys/tav-thread.h"

namespace tav_log_internal {

namespace {

thread_local CLogStamp l_stamp;

}  // namespace

const CLogStamp& GetLogStamp(CTime t) {
  CLogStamp& stamp = l_stamp;
  if (stamp.bValid && stamp.tSecond == t.GetTime()) return stamp;
  const TAV::CStringT<char> sStamp = CTimeToStrLocalShortA(t);
  // The stamp is 13 characters or a placeholder; 40 leave room for the id.
  const int nStamp = std::min(sStamp.GetLength(), 40);
  char* p = stamp.szPrefix;
  memcpy(p, sStamp.GetRawString(), static_cast<size_t>(nStamp));
  p += nStamp;
  *p++ = ' ';
  *p++ = '#';
  char* pEnd = stamp.szPrefix + sizeof stamp.szPrefix - 2;
  p = std::to_chars(p, pEnd, static_cast<long long>(TavGetCurrThreadId())).ptr;
  *p++ = ' ';
  *p = '\0';
  stamp.nPrefixLength = static_cast<int>(p - stamp.szPrefix);
  stamp.bLocalTm = t.GetLocalTm(&stamp.tmLocal) != nullptr;
  stamp.tSecond = t.GetTime();
  stamp.bValid = true;
  return stamp;
}

CLogLine::CLogLine(CTime t, bool bDate) : m_t(t), m_bDate(bDate), m_pData(m_aInline) {
  m_aInline[0] = '\0';
  if (!bDate) return;
  const CLogStamp& stamp = GetLogStamp(t);
  memcpy(m_aInline, stamp.szPrefix, static_cast<size_t>(stamp.nPrefixLength) + 1);
  m_nPrefixLength = m_nLength = stamp.nPrefixLength;
}

void CLogLine::MoveToHeap() {
  if (m_bHeap) return;
  m_sHeap = TAV::CStringT<char>(m_aInline, m_nLength);
  m_bHeap = true;
  m_pData = m_sHeap.GetRawString();
}

void CLogLine::Append(const char* pszText) {
  if (pszText == nullptr) return;
  const size_t nText = strlen(pszText);
  if (!m_bHeap && nText < static_cast<size_t>(kInline - m_nLength)) {
    memcpy(m_aInline + m_nLength, pszText, nText + 1);
    m_nLength += static_cast<int>(nText);
    return;
  }
  MoveToHeap();
  m_sHeap.Append(pszText, static_cast<int>(std::min<size_t>(nText, INT32_MAX - m_nLength)));
  m_pData = m_sHeap.GetRawString();
  m_nLength = m_sHeap.GetLength();
}

void CLogLine::AppendFormatV(const char* pszFormat, va_list args) {
  if (!m_bHeap) {
    va_list argsTry;
    va_copy(argsTry, args);
    const int nDone = TAV::CStringT<char>::FormatStringV(m_aInline + m_nLength, kInline - m_nLength,
                                                         pszFormat, argsTry);
    va_end(argsTry);
    if (nDone >= 0) {
      m_nLength += nDone;
      return;
    }
    m_aInline[m_nLength] = '\0';
  }
  // Too long for the buffer (or a format the engine refuses, which the
  // string class reports).
  TAV::CStringT<char> sText;
  sText.FormatV(pszFormat, args);
  Append(sText);
}

void CLogLine::Restamp(CTime t) {
  if (!m_bDate || t == m_t) return;
  m_t = t;
  const CLogStamp& stamp = GetLogStamp(t);
  if (stamp.nPrefixLength == m_nPrefixLength) {
    char* p = m_bHeap ? m_sHeap.GetBuffer() : m_aInline;
    memcpy(p, stamp.szPrefix, static_cast<size_t>(m_nPrefixLength));
    if (m_bHeap) {
      m_sHeap.ReleaseBufferSetLength(m_nLength);
      m_pData = m_sHeap.GetRawString();
    }
    return;
  }
  TAV::CStringT<char> sLine(stamp.szPrefix, stamp.nPrefixLength);
  sLine.Append(m_pData + m_nPrefixLength, m_nLength - m_nPrefixLength);
  m_sHeap = sLine;
  m_bHeap = true;
  m_pData = m_sHeap.GetRawString();
  m_nLength = m_sHeap.GetLength();
  m_nPrefixLength = stamp.nPrefixLength;
}

}  // namespace tav_log_internal
