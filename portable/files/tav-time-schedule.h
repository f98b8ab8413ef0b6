// tav-time-schedule.h: a schedule in the manner of a cron entry, and its
// JSON form.
//
// `CTimeSchedule` holds five lists of integer ranges (minutes, hours, days
// of the week, days of the month, months). The record only keeps and
// serialises the ranges; nothing evaluates a schedule against a time.
//
// JSON: a range is {"from":0,"to":59,"step":5}, leaving out fields at their
// defaults (-1, -1, 0) unless write-all is asked; a list is
// {"RangeList":[range,...]}; a schedule is {"rMinute":list,"rHour":list,
// "rDayOfWeek":list,"rDayOfMonth":list,"rMonth":list}, always with all
// five keys. Readers accept the JSON reader's relaxed syntax, skip keys
// they do not know, accept a trailing comma, and never clear a record
// first: fields the text leaves out keep their values, ranges read into a
// list are appended.
//
// It lives in the files layer rather than beside the time values because
// it reads and writes through the stream and JSON layers, which sit above
// the threads and time layer.
//
// Thread-safety: plain values without locks.
#pragma once

#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"

// Writers: `nLevel` is the indent level of the record's own braces;
// `bAll` writes fields at their defaults too; `nFlags` are the JSON
// writer flags (0x20 pretty, 0x04 bare names). The first failing write ends
// the record and its error is returned. Readers: `nDepth` is the nesting
// depth for skipped values; with `bSkip` every value is read and
// discarded. A read failure returns the reader's error kind and message.
struct CIntRange {
  int32_t from = -1;  // -1: not set
  int32_t to = -1;    // -1: not set
  int32_t step = 0;   // 0: not set

  bool PutJson(TavStream& stream, int nLevel, bool bAll, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sMsg) const;
  bool GetJson(TavStream& stream, int nDepth, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sMsg);
};

class CIntRangeList {
 public:
  CIntRangeList() : m_list(10) {}
  bool PutJson(TavStream& stream, int nLevel, bool bAll, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sMsg) const;
  bool GetJson(TavStream& stream, int nDepth, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sMsg);

  TAV::CTavList<CIntRange> m_list;  // in order; nodes in blocks of ten
};

class CTimeSchedule {
 public:
  bool PutJson(TavStream& stream, int nLevel, bool bAll, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sMsg) const;
  bool GetJson(TavStream& stream, int nDepth, bool bSkip, TavTermErr& err,
               TAV::CStringT<char>& sMsg);

  CIntRangeList m_minutes;        // "rMinute"
  CIntRangeList m_hours;          // "rHour"
  CIntRangeList m_days_of_week;   // "rDayOfWeek"
  CIntRangeList m_days_of_month;  // "rDayOfMonth"
  CIntRangeList m_months;         // "rMonth"
};
