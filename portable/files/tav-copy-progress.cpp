// tav-copy-progress.cpp: the progress record of long file jobs, the names
// of the operation kinds and the free-space requirement's JSON form.
//
// Byte reports keep a window of speed samples: every sample that began in
// the last 40 seconds and, once that many were made, at least the 21
// newest. The window's nodes come in blocks of ten, so steady reporting
// allocates nothing.
#include "portable/files/tav-copy-progress.h"

#include "portable/core/tav-numconv.h"
#include "portable/core/tav-string-util.h"
#include "portable/files/tav-json-object.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-tick.h"

using CStr = TAV::CStringT<char>;

namespace {
// A sample's age is counted from its start tick, which is the tick of the report before it, so a
// sample goes stale 40 seconds after its interval began, not after it ended.
constexpr uint32_t kWindowMs = 40000;
constexpr size_t kWindowMinSamples = 20;  // trimmed only beyond this many
}  // namespace

CStr GetFileOpNameA(enQzFileOp op) {
  // Indexed directly by the enum value, so the order must match enQzFileOp, and a new kind needs
  // its name at the same index and a new upper bound below.
  static const char* const kNames[] = {"Called from FS", "Connecting", "Creating", "Copying",
                                       "Moving",         "Deleting",   "Listing"};
  if (op < 0 || op > enQzFileOpListing) {
    TavAssertFailedLine(__FILE__, __LINE__, 0, "false", 1);
    return CStr("Doing");
  }
  return CStr(kNames[op]);
}

TavFileCopyProgress::TavFileCopyProgress() { InitFileCopyProgress(true); }
TavFileCopyProgress::~TavFileCopyProgress() = default;

// Runs under the record's lock so that no report lands between two resets. With m_bytes_total back
// at 0, ProcessByteProgress ignores reports until a total is set, so the total has to be assigned
// after this call.
void TavFileCopyProgress::InitFileCopyProgress(bool bFull) {
  QzCritSecLock lock(m_csProgress, "InitFileCopyProgress");
  InitCallbacks();
  m_start_time = m_mark_time = CTime::GetCurrentTime();
  m_pct_from = 0;
  m_pct_to = 100;
  m_scan_root.Empty();
  m_text2.Empty();
  m_folders_done = m_files_done = m_items_total = 0;
  m_op = enQzFileOpCalledFromFs;
  m_item_path.Empty();
  m_item_info.Empty();
  m_bytes_total = m_bytes_items_done = m_bytes_pos = 0;
  m_percent = 0;
  // The first speed sample is measured from this moment, as there is no earlier report to count
  // from.
  m_last_tick = getTickCountInMilliSec();
  m_window.RemoveAll();
  m_window_ms = 0;
  m_window_bytes = m_speed = 0;
  m_elapsed = CTimeSpan();
  m_elapsed_secs = 0;
  m_avg_rate = m_secs_left = 0;
  if (!bFull) return;
  m_owner_time = CTime();
  m_owner_text1.Empty();
  m_owner_text2.Empty();
  m_free_space[0].Invalidate();
  m_free_space[1].Invalidate();
  m_owner_flag = false;
}

void TavFileCopyProgress::StartScan(const CStr& sText) {
  QzCritSecLock lock(m_csProgress, "TavFileCopyProgress::StartScan");
  m_op = enQzFileOpListing;
  m_scan_root = sText;
}

void TavFileCopyProgress::ScanAddOne(const CStr& sPath, const CFileInfo& info) {
  QzCritSecLock lock(m_csProgress, "TavFileCopyProgress::ScanAddOne");
  m_item_path = sPath;
  // These are the counters EndItem raises too, so the counts of a listing carry on into the item
  // phase unless they are reset in between.
  if (info.IsFolderNotLink())
    m_folders_done++;
  else
    m_files_done++;
}

void TavFileCopyProgress::StartItem(enQzFileOp op, const CStr& sPath, const CFileInfo& info) {
  QzCritSecLock lock(m_csProgress, "TavFileCopyProgress::FileStart");
  m_op = op;
  m_item_path = sPath;
  m_item_info = info;
}

// Relies on the m_item_info that StartItem stored, so it must run before the next StartItem
// replaces it. A failed item still counts as done; only its bytes are left out.
void TavFileCopyProgress::EndItem(bool bOk) {
  QzCritSecLock lock(m_csProgress, "TavFileCopyProgress::FileEnd");
  if (m_item_info.IsFolderNotLink())
    m_folders_done++;
  else
    m_files_done++;
  // A negative size means unknown and must not lower the sum.
  if (bOk && m_item_info.size >= 0) m_bytes_items_done += m_item_info.size;
  m_item_path.Empty();
  m_item_info.Empty();
}

void TavFileCopyProgress::ProcessByteProgress(long long nPos) {
  QzCritSecLock lock(m_csProgress, "ProcessByteProgress");
  if (m_bytes_total == 0) return;
  const uint32_t nNow = getTickCountInMilliSec();
  TavTimeByteQuant q;
  q.m_start_tick = m_last_tick;
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 gives
  // 512 ms.
  q.m_duration = nNow - m_last_tick;
  m_last_tick = nNow;
  // A position behind the highest one seen adds a sample of zero bytes, so the time still counts
  // against the speed while m_bytes_pos never moves back here.
  if (nPos >= m_bytes_pos) {
    q.m_bytes = nPos - m_bytes_pos;
    m_bytes_pos = nPos;
  }
  // Trimming comes before the new sample is added, so at least 20 old ones survive and the window
  // ends with 21 or more once that many exist. With slow reports these may reach back far beyond
  // 40 seconds.
  while (m_window.GetCount() > kWindowMinSamples &&
         nNow - m_window.GetHead().m_start_tick > kWindowMs) {
    const TavTimeByteQuant old = m_window.RemoveHead();
    // The two running sums must always match the samples in the window; ComputeSpeed divides them
    // without walking the list.
    m_window_ms -= old.m_duration;
    m_window_bytes -= old.m_bytes;
  }
  m_window.AddTail(q);
  m_window_ms += q.m_duration;
  m_window_bytes += q.m_bytes;
  int nPct = static_cast<int>(nPos * 100 / m_bytes_total);
  // Positions up to 109 percent of the total pass without the soft assertion; any excess is shown
  // as 100.
  if (nPct > 100) {
    TAV_SOFTASSERT(nPct < 110);
    nPct = 100;
  }
  m_percent = static_cast<uint32_t>(ScalePct(nPct));
  ComputeSpeed(true);
}

// Maps a job's own 0 to 100 onto its share of a larger display: with a range of 20 to 60, p = 30
// gives 20 + 30 * 40 / 100 = 32.
int TavFileCopyProgress::ScalePct(int p) const {
  return m_pct_from + std::min(p, 100) * (m_pct_to - m_pct_from) / 100;
}

void TavFileCopyProgress::ComputeSpeed(bool bBytes) {
  m_elapsed = CTime::GetCurrentTime() - m_start_time;
  m_elapsed_secs = static_cast<uint32_t>(m_elapsed.GetTotalSeconds());
  // Without bytes, only the average rate is set, in whole items per second (10 items in 4 seconds
  // give 2); m_speed and m_secs_left keep their earlier values.
  if (!bBytes) {
    m_avg_rate = m_elapsed_secs < 3 ? 0 : (m_folders_done + m_files_done) / m_elapsed_secs;
    return;
  }
  m_avg_rate = m_elapsed_secs < 3 ? 0 : m_bytes_pos / m_elapsed_secs;
  // The factor 1000 turns bytes per millisecond into bytes per second: 500000 bytes in 2000 ms
  // give 250000.
  m_speed = m_window_ms < 3 ? 0 : m_window_bytes * 1000 / m_window_ms;
  if (m_avg_rate == 0) {
    m_secs_left = -1;
    return;
  }
  // Uses the average rate, not the window speed, so the estimate does not jump with short bursts.
  // With 1000 bytes in total, 400 done and 4 seconds elapsed, the rate is 100 and 6 seconds are
  // left; a position beyond the total gives 0.
  const double dLeft = static_cast<double>(m_bytes_total - m_bytes_pos) / m_avg_rate;
  m_secs_left = dLeft < 0 ? 0 : static_cast<int64_t>(dLeft);
}

void TavFileCopyProgress::cbLog(eLogLevel, const CStr& sText, void*) {
  g_lf.WriteDateLogA(sText.GetRawString());
}

bool TavFileCopyProgress::cbShouldStop(TavTermErr& err, CStr& sErr) {
  QzCritSecLock lock(m_csProgress, "cbShouldStop");
  return ICopyCallbacks::cbShouldStop(err, sErr);
}

void TavFileCopyProgress::cbResetStop(const CStr& sText) {
  QzCritSecLock lock(m_csProgress, "cbShouldStop");
  ICopyCallbacks::cbResetStop(sText);
}

void CReqFreeSpace::Invalidate() {
  // Zero rather than kUnset, since IsValid does not look at this field.
  required_for_sync = 0;
  total = available = kUnset;
}

bool CReqFreeSpace::PutJson(TavStream& s, int nLevel, bool, unsigned int nFlags, TavTermErr& err,
                            CStr& sMsg) const {
  using namespace tav_json_obj;
  if (!Put(s, '{', err, sMsg)) return false;
  // An invalid record becomes "{}", which GetJson reads back as invalid, so kUnset is not written
  // for total or available.
  if (IsValid()) {
    const struct {
      const char* pszName;
      int64_t nValue;
    } kMembers[] = {
        {"available", available}, {"required_for_sync", required_for_sync}, {"total", total}};
    bool bFirst = true;
    for (const auto& m : kMembers) {
      const CStr sValue = TavInt64ToStringA(m.nValue);
      if ((!bFirst && !Put(s, ',', err, sMsg)) || !Break(s, nLevel + 1, nFlags, err, sMsg) ||
          !PutName(s, m.pszName, nFlags, err, sMsg) ||
          !PutJsonQuotedStringValue(s, sValue, sValue.GetLength(), '"', nFlags, err, sMsg))
        return false;
      bFirst = false;
    }
    if (!Break(s, nLevel, nFlags, err, sMsg)) return false;
  }
  return Put(s, '}', err, sMsg);
}

namespace {

// The three strings as read; empty when absent.
struct FreeSpaceTexts {
  CStr sAvailable, sRequired, sTotal;
};

bool ReadFreeSpaceMember(void* pRecord, TavStream& s, const CStr& sName, unsigned char ch,
                         int nDepth, TavTermErr& err, CStr& sMsg) {
  FreeSpaceTexts& t = *static_cast<FreeSpaceTexts*>(pRecord);
  CStr* pField = sName == "available"           ? &t.sAvailable
                 : sName == "required_for_sync" ? &t.sRequired
                 : sName == "total"             ? &t.sTotal
                                                : nullptr;
  // The value's first character tells its type: anything but a quoted string is skipped, even
  // under a known name, and leaves that text empty.
  if (pField == nullptr || (ch != '"' && ch != '\''))
    return GetJsonSkipValue(s, nDepth + 1, err, sMsg);
  return GetJsonQuotedStringValue(s, false, *pField, err, sMsg);
}

}  // namespace

bool CReqFreeSpace::GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, CStr& sMsg) {
  Invalidate();
  // The texts are collected first and converted only after the whole object was read, so an error
  // halfway leaves no partly filled record. An absent or empty member keeps its value from
  // Invalidate, and without both total and available the record stays invalid.
  FreeSpaceTexts t;
  if (!tav_json_obj::ReadObject(s, nLevel, bSkip, &t, ReadFreeSpaceMember, err, sMsg)) return false;
  if (!t.sAvailable.IsEmpty()) available = tav_atoi64(t.sAvailable);
  if (!t.sRequired.IsEmpty()) required_for_sync = tav_atoi64(t.sRequired);
  if (!t.sTotal.IsEmpty()) total = tav_atoi64(t.sTotal);
  return true;
}
