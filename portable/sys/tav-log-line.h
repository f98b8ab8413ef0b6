// tav-log-line.h: one log line, built before the log's lock is taken.
//
// For the log writer only. A `CLogLine` holds the whole text of one write
// in a buffer on the caller's stack (a longer line moves to the heap): the
// date and thread prefix ("240315-091233 #7 ") when asked for, then the
// text, formatted straight into the buffer by the string class's printf
// engine. The prefix of a second is kept per thread, so most lines cost no
// time conversion and no formatting beyond the caller's own text. Under the
// lock the writer takes the time again and `Restamp` puts the prefix of
// that second in front when it differs, so the stamps follow the order of
// the lines.
//
// Thread-safety: a `CLogLine` belongs to one thread; the per-thread cache
// needs no lock.
#pragma once

#include <time.h>

#include <cstdarg>

#include "portable/core/tav-string.h"
#include "portable/sys/tav-time.h"

namespace tav_log_internal {

// The line prefix and local time of one second, as this thread saw it last.
struct CLogStamp {
  int64_t tSecond = 0;
  bool bValid = false;
  int nPrefixLength = 0;
  char szPrefix[64] = {};  // stamp, " #", thread id, " "
  bool bLocalTm = false;   // tmLocal holds the local time of tSecond
  struct tm tmLocal = {};
};

// This thread's stamp for `t`, made anew only when the second changed.
const CLogStamp& GetLogStamp(CTime t);

class CLogLine {
 public:
  // An empty line; with `bDate` its text will follow the prefix of `t`.
  CLogLine(CTime t, bool bDate);
  CLogLine(const CLogLine&) = delete;
  CLogLine& operator=(const CLogLine&) = delete;

  // Appends a text (null: nothing).
  void Append(const char* pszText);
  // Appends the formatted text; a format the engine refuses appends nothing
  // (after the string class's assertion).
  void AppendFormatV(const char* pszFormat, va_list args);
  // Makes the prefix that of `t` when the line has one of another second.
  void Restamp(CTime t);

  const char* Data() const { return m_pData; }
  int Length() const { return m_nLength; }
  CTime Time() const { return m_t; }

 private:
  void MoveToHeap();

  static constexpr int kInline = 1024;
  CTime m_t;
  bool m_bDate;
  int m_nPrefixLength = 0;
  const char* m_pData;
  int m_nLength = 0;
  char m_aInline[kInline];
  TAV::CStringT<char> m_sHeap;  // the line once it outgrew m_aInline
  bool m_bHeap = false;
};

}  // namespace tav_log_internal
