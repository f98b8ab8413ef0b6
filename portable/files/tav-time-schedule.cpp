// tav-time-schedule.cpp: the JSON writers and readers of the schedule
// records.
//
// The three readers share one loop: "{" (an empty object leaves the record
// alone), then name ":" value pairs, each value handed to a per-record
// callback that either reads it into a field or skips it, then "," or "}"
// (a "," directly before "}" also ends the object).
#include "portable/files/tav-time-schedule.h"

#include "portable/files/tav-json-object.h"

#include "portable/formats/tav-json-read.h"
#include "portable/formats/tav-json-write.h"

namespace {

using CStr = TAV::CStringT<char>;

using tav_json_obj::Break;
using tav_json_obj::PfnReadMember;
using tav_json_obj::Put;
using tav_json_obj::PutName;
using tav_json_obj::ReadObject;

// Writes and reads the schedule records as JSON. Each GetJson passes its record and a member
// callback to ReadObject; the callback for a schedule calls GetJson of a list, whose callback
// walks the array and calls GetJson of each range, whose callback reads the numbers. The PutJson
// methods nest the same way, from schedule to lists to ranges. Both directions of a schedule go by
// kScheduleKeys, so names and lists stay paired. A failure at any level ends the whole read or
// write.
bool ReadRangeMember(void* pRecord, TavStream& s, const CStr& sName, unsigned char ch, int nDepth,
                     TavTermErr& err, CStr& sMsg) {
  CIntRange& r = *static_cast<CIntRange*>(pRecord);
  int32_t* pField = sName == "from"   ? &r.from
                    : sName == "to"   ? &r.to
                    : sName == "step" ? &r.step
                                      : nullptr;
  // Goes by the first character of the value: 5 and -1 are read, while "5", null or true are
  // skipped and the field keeps its value.
  const bool bNumber = (ch >= '0' && ch <= '9') || ch == '+' || ch == '-';
  if (pField == nullptr || !bNumber) return GetJsonSkipValue(s, nDepth + 1, err, sMsg);
  return GetJsonInt32Value(s, false, *pField, err, sMsg);
}

bool ReadRangeArray(CIntRangeList& list, TavStream& s, int nDepth, TavTermErr& err, CStr& sMsg) {
  unsigned char ch;
  if (!GetJsonNextExpectedControlChar(s, '[', ch, err, sMsg)) return false;
  for (;;) {
    // ch has been looked at but not taken here, so the bracket still has to be consumed. This is
    // reached for [] and after a trailing comma.
    if (ch == ']') return s.GetChar(ch, err, sMsg);
    bool bOk;
    if (ch == '{') {
      // The range joins the list before it is read: {} adds one too, and a failure midway leaves
      // it there, partly filled.
      CIntRange& r = list.m_list.GetAt(list.m_list.AddTail());
      bOk = r.GetJson(s, nDepth + 1, false, err, sMsg);
    } else {
      bOk = GetJsonSkipValue(s, nDepth + 1, err, sMsg);
    }
    if (!bOk || !GetJsonNextNonSpaceChar(s, ch, false, err, sMsg)) return false;
    if (ch == ']') return true;
    if (ch != ',') return _RetUnexpectedCharReadErr(s, ch, err, sMsg);
    if (!GetJsonNextNonSpaceChar(s, ch, true, err, sMsg)) return false;
  }
}

bool ReadListMember(void* pRecord, TavStream& s, const CStr& sName, unsigned char ch, int nDepth,
                    TavTermErr& err, CStr& sMsg) {
  CIntRangeList& list = *static_cast<CIntRangeList*>(pRecord);
  if (sName != "RangeList" || ch != '[') return GetJsonSkipValue(s, nDepth + 1, err, sMsg);
  return ReadRangeArray(list, s, nDepth + 1, err, sMsg);
}

// Pairs a JSON key with a list by member pointer, so one table serves any schedule object.
struct CScheduleKey {
  const char* pszName;
  CIntRangeList CTimeSchedule::*pList;
};

// The order here is the order of the keys in the output; a list missing here would be neither
// written nor read.
constexpr CScheduleKey kScheduleKeys[] = {
    {"rMinute", &CTimeSchedule::m_minutes},
    {"rHour", &CTimeSchedule::m_hours},
    {"rDayOfWeek", &CTimeSchedule::m_days_of_week},
    {"rDayOfMonth", &CTimeSchedule::m_days_of_month},
    {"rMonth", &CTimeSchedule::m_months},
};

bool ReadScheduleMember(void* pRecord, TavStream& s, const CStr& sName, unsigned char ch,
                        int nDepth, TavTermErr& err, CStr& sMsg) {
  CTimeSchedule& sched = *static_cast<CTimeSchedule*>(pRecord);
  // A list must be an object; "rHour":[1] is skipped like an unknown key.
  if (ch == '{') {
    for (const CScheduleKey& key : kScheduleKeys) {
      if (sName == key.pszName) return (sched.*key.pList).GetJson(s, nDepth + 1, false, err, sMsg);
    }
  }
  return GetJsonSkipValue(s, nDepth + 1, err, sMsg);
}

}  // namespace

bool CIntRange::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags, TavTermErr& err,
                        CStr& sMsg) const {
  // Each field carries its own test, so the loop treats them alike: from 0, to 59, step 0 without
  // bAll gives {"from":0,"to":59}.
  const struct {
    const char* pszName;
    int32_t nValue;
    bool bWrite;
  } fields[] = {{"from", from, bAll || from != -1},
                {"to", to, bAll || to != -1},
                {"step", step, bAll || step != 0}};
  if (!Put(s, '{', err, sMsg)) return false;
  // Tracks whether a field was written, since the first ones may be left out; it decides the comma
  // and the closing break, so a range at its defaults is plain {}.
  bool bAny = false;
  for (const auto& f : fields) {
    if (!f.bWrite) continue;
    if ((bAny && !Put(s, ',', err, sMsg)) || !Break(s, nLevel + 1, nFlags, err, sMsg) ||
        !PutName(s, f.pszName, nFlags, err, sMsg) || !PutJsonInt32Value(s, f.nValue, err, sMsg)) {
      return false;
    }
    bAny = true;
  }
  return (!bAny || Break(s, nLevel, nFlags, err, sMsg)) && Put(s, '}', err, sMsg);
}

bool CIntRange::GetJson(TavStream& s, int nDepth, bool bSkip, TavTermErr& err, CStr& sMsg) {
  // The record travels as a void pointer, so the callback must be the one that casts it back to
  // this type.
  return ReadObject(s, nDepth, bSkip, this, ReadRangeMember, err, sMsg);
}

bool CIntRangeList::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                            TavTermErr& err, CStr& sMsg) const {
  if (!Put(s, '{', err, sMsg) || !Break(s, nLevel + 1, nFlags, err, sMsg) ||
      !PutName(s, "RangeList", nFlags, err, sMsg) || !Put(s, '[', err, sMsg)) {
    return false;
  }
  bool bFirst = true;
  for (__POSITION* pos = m_list.GetHeadPosition(); pos != nullptr;) {
    const CIntRange& r = m_list.GetNext(pos);
    if ((!bFirst && !Put(s, ',', err, sMsg)) || !Break(s, nLevel + 2, nFlags, err, sMsg) ||
        !r.PutJson(s, nLevel + 2, bAll, nFlags, err, sMsg)) {
      return false;
    }
    bFirst = false;
  }
  // An empty list gets no break inside its brackets: "RangeList":[].
  return (m_list.IsEmpty() || Break(s, nLevel + 1, nFlags, err, sMsg)) && Put(s, ']', err, sMsg) &&
         Break(s, nLevel, nFlags, err, sMsg) && Put(s, '}', err, sMsg);
}

bool CIntRangeList::GetJson(TavStream& s, int nDepth, bool bSkip, TavTermErr& err, CStr& sMsg) {
  return ReadObject(s, nDepth, bSkip, this, ReadListMember, err, sMsg);
}

bool CTimeSchedule::PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags,
                            TavTermErr& err, CStr& sMsg) const {
  if (!Put(s, '{', err, sMsg)) return false;
  bool bFirst = true;
  for (const CScheduleKey& key : kScheduleKeys) {
    if ((!bFirst && !Put(s, ',', err, sMsg)) || !Break(s, nLevel + 1, nFlags, err, sMsg) ||
        !PutName(s, key.pszName, nFlags, err, sMsg) ||
        !(this->*key.pList).PutJson(s, nLevel + 2, bAll, nFlags, err, sMsg)) {
      return false;
    }
    bFirst = false;
  }
  // No test for an empty record is needed, as the key table is not empty.
  return Break(s, nLevel, nFlags, err, sMsg) && Put(s, '}', err, sMsg);
}

bool CTimeSchedule::GetJson(TavStream& s, int nDepth, bool bSkip, TavTermErr& err, CStr& sMsg) {
  return ReadObject(s, nDepth, bSkip, this, ReadScheduleMember, err, sMsg);
}
