// tav-copy-progress.h: progress accounting of long file jobs.
//
// `TavFileCopyProgress` is the progress record of one long file job
// (listing, copying, moving, deleting). Worker threads report the listing
// (`StartScan`, `ScanAddOne`), each item (`StartItem`, `EndItem`) and byte
// positions (`ProcessByteProgress`); displays read the operation kind, the
// current item, the counts, the scaled percentage, the current speed (over
// a window of the last 40 seconds of reports, at least 21 of them), the
// average rate and the seconds left. It is also the job's copy-callback
// object: it logs to the process log and answers stop requests. Owners
// derive their own progress classes from it.
//
// `GetFileOpNameA` names the operation kinds; `CReqFreeSpace` is a
// free-space requirement with a JSON form (sizes as decimal strings).
//
// Thread-safety: every operation that changes fields takes the record's
// recursive lock `m_csProgress`; readers that copy several fields take it
// too (QzCritSecLock) to see one consistent state. `ScalePct` and
// `ComputeSpeed` take no lock of their own.
#pragma once

#include <cstdint>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/files/tav-file-info.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

enum enQzFileOp : int32_t {
  enQzFileOpCalledFromFs = 0,
  enQzFileOpConnecting = 1,
  enQzFileOpCreating = 2,
  enQzFileOpCopying = 3,
  enQzFileOpMoving = 4,
  enQzFileOpDeleting = 5,
  enQzFileOpListing = 6,
};

// "Called from FS", "Connecting", "Creating", "Copying", "Moving",
// "Deleting", "Listing"; another value is the fatal assertion "false" and
// gives "Doing" when the program goes on.
TAV::CStringT<char> GetFileOpNameA(enQzFileOp op);

// One speed sample.
struct TavTimeByteQuant {
  uint32_t m_start_tick = 0;  // tick of the report before this one
  uint32_t m_duration = 0;    // milliseconds since that report
  int64_t m_bytes = 0;        // bytes moved in that time
};

// A free-space requirement; an unset size is INT64_MAX. Valid when `total`
// and `available` are both set.
class CReqFreeSpace {
 public:
  static constexpr int64_t kUnset = INT64_MAX;
  CReqFreeSpace() { Invalidate(); }
  void Invalidate();
  bool IsValid() const { return total != kUnset && available != kUnset; }

  // "{}" when invalid, else "available", "required_for_sync" and "total" as
  // decimal strings; `nFlags` bit 0x20 the indented form at `nLevel`.
  // `bAll` changes nothing. Stops at the first failing write.
  bool PutJson(TavStream& s, int nLevel, bool bAll, unsigned int nFlags, TavTermErr& err,
               TAV::CStringT<char>& sMsg) const;
  // Invalidates, then reads the object; only string values of the three
  // names are taken (other members skipped). On an error the record stays
  // invalid.
  bool GetJson(TavStream& s, int nLevel, bool bSkip, TavTermErr& err, TAV::CStringT<char>& sMsg);

  int64_t required_for_sync = 0;
  int64_t total = kUnset;
  int64_t available = kUnset;
};

class TavFileCopyProgress : public ICopyCallbacks {
 public:
  TavFileCopyProgress();
  ~TavFileCopyProgress() override;

  // Resets the stop state and every field (the owner's group at the end
  // only when `bFull`). A new job starts with this call.
  void InitFileCopyProgress(bool bFull);
  // Listing begins at `sText`.
  virtual void StartScan(const TAV::CStringT<char>& sText);
  // Counts one listed item: a folder that is no link as a folder, anything
  // else (links to folders too) as a file.
  void ScanAddOne(const TAV::CStringT<char>& sPath, const CFileInfo& info);
  virtual void StartItem(enQzFileOp op, const TAV::CStringT<char>& sPath, const CFileInfo& info);
  // Counts the current item as above; when `bOk` and its size is known,
  // adds the size to the bytes done. Clears the current item.
  void EndItem(bool bOk);
  // A new byte position of the whole job (bytes of the finished items plus
  // the item in flight): updates the window, percentage and speeds.
  // Nothing happens while `m_bytes_total` is 0.
  void ProcessByteProgress(long long nPos);
  // m_pct_from + min(p, 100) * (m_pct_to - m_pct_from) / 100.
  int ScalePct(int p) const;
  // Elapsed time, average rate (0 in the first 3 seconds), window speed (0
  // below 3 ms) and seconds left (-1 without a rate); items per second
  // when `bBytes` is false.
  void ComputeSpeed(bool bBytes);

  // Writes the text to the process log whatever the level.
  void cbLog(eLogLevel nLevel, const TAV::CStringT<char>& sText, void* pContext) override;
  bool cbShouldStop(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  void cbResetStop(const TAV::CStringT<char>& sText) override;

  QzAutoCriticalSection m_csProgress{"TavFileCopyProgress"};

  CTime m_start_time;
  CTime m_mark_time;
  int32_t m_pct_from = 0;
  int32_t m_pct_to = 100;
  TAV::CStringT<char> m_scan_root;
  TAV::CStringT<char> m_text2;
  int64_t m_folders_done = 0;
  int64_t m_files_done = 0;
  int64_t m_items_total = 0;
  enQzFileOp m_op = enQzFileOpCalledFromFs;
  TAV::CStringT<char> m_item_path;
  CFileInfo m_item_info;
  int64_t m_bytes_total = 0;
  int64_t m_bytes_items_done = 0;
  int64_t m_bytes_pos = 0;
  uint32_t m_percent = 0;
  uint32_t m_last_tick = 0;
  TAV::CTavList<TavTimeByteQuant> m_window{10};
  uint32_t m_window_ms = 0;
  int64_t m_window_bytes = 0;
  int64_t m_speed = 0;
  CTimeSpan m_elapsed;
  uint32_t m_elapsed_secs = 0;
  int64_t m_avg_rate = 0;
  int64_t m_secs_left = 0;
  // Kept for the job's owner; reset only by a full initialisation.
  CTime m_owner_time;
  TAV::CStringT<char> m_owner_text1;
  TAV::CStringT<char> m_owner_text2;
  CReqFreeSpace m_free_space[2];
  bool m_owner_flag = false;
};
