// qz-fs-file-op.cpp: the engine's state, progress, stop and retry, and
// the helpers that every block transfer shares (the checksum lines of a
// range, the re-examination of a source that ended early, log coordinates).
#include "filesys/qz-fs-file-op.h"

#include "portable/core/tav-string-util-display.h"
#include "portable/sys/tav-log.h"

namespace {

using CStr = TAV::CStringT<char>;

// QzCheckforSourceFileEOF sets this code itself, so that MayRetry and ReportRetryAndWait handle a
// short source like a network error.
constexpr TavErrType kErrMustRetry = static_cast<TavErrType>(12);
constexpr TavErrType kErrLocked = static_cast<TavErrType>(8);

void Log(ICopyCallbacks* pCallbacks, eLogLevel nLevel, const CStr& sText) {
  if (pCallbacks != nullptr) pCallbacks->cbLog(nLevel, sText, nullptr);
}

}  // namespace

QzFsFileOp::QzFsFileOp(ICopyCallbacks* pCallbacks) : m_pCallbacks(pCallbacks), m_Lock("QzFsFileOp") {}

QzFsFileOp::~QzFsFileOp() {
  TavTermErr err;
  CStr sErr;
  DisconnectAll(err, sErr);  // each failure was logged there
}

// Commits, shuts down and deletes both file systems, which this object owns. A failed commit does
// not stop the loop, so the other side is still released. err and sErr keep the first failure and
// stay untouched on success. The pointers end up null, so calling it again, as the destructor may,
// finds nothing to do.
bool QzFsFileOp::DisconnectAll(TavTermErr& err, CStr& sErr) {
  // Progress must let go of its file system before the loop deletes it, or CollectProgress could
  // call through a dangling pointer.
  StopFineGrainProgress();
  bool bOk = true;
  for (QzFileSys** ppFs : {&m_pSrcFs, &m_pDstFs}) {
    QzFileSys* pFs = *ppFs;
    if (pFs == nullptr) continue;
    TavTermErr e;
    CStr s;
    // Stop requests are ignored only around the commit, and the two calls must stay paired whether
    // or not it succeeds.
    if (m_pCallbacks != nullptr) m_pCallbacks->cbIgnoreStop();
    const bool bCommitted = pFs->Commit(e, s);
    if (m_pCallbacks != nullptr) m_pCallbacks->cbUnIgnoreStop();
    if (!bCommitted) {
      if (m_pCallbacks != nullptr) {
        m_pCallbacks->cbLog(1, "Commit ERR: " + s, nullptr);
      } else {
        g_callback.cbLog(1, "QzFsFileOp::DisconnectAll: Commit ERR: " + s, nullptr);
      }
      if (bOk) {
        err = e;
        sErr = s;
      }
      bOk = false;
    }
    pFs->InitFS(false);
    delete pFs;
    *ppFs = nullptr;
  }
  return bOk;
}

void QzFsFileOp::StartFineGrainProgress(QzFileSys* pFs) {
  QzCritSecLock hold(m_Lock, "QzFsFileOp::StartFineGrainProgress");
  // CollectProgress takes m_Lock again on the same thread, so the lock has to remain re-entrant.
  CollectProgress(m_nFineBase);
  m_pFineFs = pFs;
}

void QzFsFileOp::StopFineGrainProgress() {
  QzCritSecLock hold(m_Lock, "QzFsFileOp::StopFineGrainProgress");
  m_pFineFs = nullptr;
}

// Detaching the file system and setting the final count under one hold keeps CollectProgress from
// running between the two steps and reporting a half-updated total.
void QzFsFileOp::StopFineGrainProgressAt(int64_t nFileBytes) {
  QzCritSecLock hold(m_Lock, "QzFsFileOp::StopFineGrainProgress");
  m_pFineFs = nullptr;
  SetFileBytes(nFileBytes);
}

void QzFsFileOp::CollectProgress(int64_t& nTotal) {
  QzCritSecLock hold(m_Lock, "QzFsFileOp::CollectProgress");
  // The base may be the output itself (StartFineGrainProgress): read it
  // before the output is written.
  const int64_t nBase = m_nFineBase;
  nTotal = m_nFileBytes;
  if (m_pFineFs == nullptr) return;
  int64_t nCounter = 0;
  m_pFineFs->CollectProgress(nCounter);
  int64_t file_delta = nCounter - nBase;
  TAV_SOFTASSERT(file_delta >= 0);
  // A counter behind the base must not pull the total back: with m_nFileBytes 1000, base 1000 and
  // counter 900, the result stays 1000.
  if (file_delta < 0) file_delta = 0;
  nTotal += file_delta;
}

CStr QzFsFileOp::GetCurItem() {
  QzCritSecLock hold(m_Lock, "QzFsFileOp::GetCurItem");
  // The returned copy is made before the lock is released, so SetCurItem cannot change the string
  // while it is being copied.
  return m_sCurItem;
}

void QzFsFileOp::SetCurItem(const CStr& sPath) {
  QzCritSecLock hold(m_Lock, "QzFsFileOp::SetCurItem");
  m_sCurItem = sPath;
}

void QzFsFileOp::ReportFolderItem(int64_t nBytes, int64_t nCount) {
  if (!m_fnFolderItem) return;
  QzCritSecLock hold(m_Lock, "QzFsFileOp::ReportFolderItem");
  // The callback runs with m_Lock held, so a slow one delays every other method that needs the
  // lock.
  m_fnFolderItem(nBytes, nCount);
}

// Passes the stop to the engine's callbacks and to those of each file system; the file systems
// themselves are stopped only when bMustStop is set.
void QzFsFileOp::ForceStop(bool bMustStop, const CStr& sReason) {
  if (m_pCallbacks != nullptr) m_pCallbacks->cbSetStop(bMustStop, sReason);
  for (QzFileSys* pFs : {m_pSrcFs, m_pDstFs}) {
    if (pFs == nullptr) continue;
    if (pFs->m_pCallbacks != nullptr) pFs->m_pCallbacks->cbSetStop(bMustStop, sReason);
    if (bMustStop) pFs->ForceStop(sReason);
  }
}

void QzFsFileOp::ResetStop(const CStr& sReason) {
  if (m_pCallbacks != nullptr) m_pCallbacks->cbResetStop(sReason);
  for (QzFileSys* pFs : {m_pSrcFs, m_pDstFs}) {
    if (pFs != nullptr && pFs->m_pCallbacks != nullptr) pFs->m_pCallbacks->cbResetStop(sReason);
  }
}

// Logs the failure and waits only for network and must-retry errors. Other errors, such as the
// locked file MayRetry lets through once, return true without delay.
bool QzFsFileOp::ReportRetryAndWait(const CStr& sLabel, QzExpBackoff& backoff, TavTermErr& err,
                                    CStr& sErr) {
  Log(m_pCallbacks, 2, sLabel + ": ERR: " + sErr);
  if (err != TavTErr_Network && err != kErrMustRetry) return true;
  // Wait receives sErr as an output too, so the reason is copied first to keep it from changing
  // during the call.
  const CStr sReason = sErr;
  return backoff.Wait(sLabel, sReason, err, sErr);
}

// Decides whether a failed step may be repeated. A stop request wins over everything and may
// replace err and sErr. Network and must-retry errors qualify without a limit here, so the caller
// has to bound its attempts. A locked file qualifies once, only if the failing side is pLockedSrc
// and its connection has m_bCopyLockedFiles set; passing null rules that case out.
bool QzFsFileOp::MayRetry(QzFileSys* pFailing, TavTermErr& err, CStr& sErr,
                          QzFileSys* pLockedSrc) {
  if (pFailing != nullptr && pFailing->m_pCallbacks != nullptr &&
      pFailing->m_pCallbacks->cbShouldStop(err, sErr))
    return false;
  if (err == TavTErr_Network || err == kErrMustRetry) return true;
  if (err == kErrLocked && pLockedSrc != nullptr && pLockedSrc == pFailing &&
      pLockedSrc->m_Coords.conn.m_nonper.m_bCopyLockedFiles && !pLockedSrc->m_bLockedRetryTaken) {
    pLockedSrc->m_bLockedRetryTaken = true;
    return true;
  }
  return false;
}

// Adds to nBytes and nCount without clearing them, because the recursion shares them; the
// outermost caller must supply the starting values. A folder with a 100-byte file, a link and a
// subfolder holding a 50-byte file adds 4 items and 150 bytes. On failure the partial totals
// remain.
bool QzFsFileOp::MeasureFolder(QzFileSys* pFs, const CStr& sFolder, int64_t& nBytes,
                               int64_t& nCount, TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CFileInfo> entries;
  if (!pFs->ListDir(sFolder, false, entries, err, sErr)) return false;
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& item = entries.GetNext(pos);
    const CStr sPath = sFolder + "/" + item.sNameA;
    SetCurItem(sPath);
    nCount++;
    if (!item.IsLink() && !item.IsFolderOrLinkToFolder() && item.size > 0) nBytes += item.size;
    ReportFolderItem(nBytes, nCount);
    // Links are counted but never entered, so a link pointing back to a parent folder cannot cause
    // endless recursion.
    if (item.IsLink()) continue;
    if (item.IsFolderOrLinkToFolder()) {
      if (!MeasureFolder(pFs, sPath, nBytes, nCount, err, sErr)) return false;
    }
  }
  return true;
}

// --- helpers of the block transfers -------------------------------------------

bool QzComputeCheckSumBlock(int64_t nOffset, int64_t nLength, QzFileSys* pFs, CStr& sBody,
                            bool& bEOF, TavTermErr& err, CStr& sErr) {
  bEOF = false;
  for (int64_t nDone = 0; nDone < nLength;) {
    const int64_t nLeft = nLength - nDone;
    const uint32_t nPiece =
        nLeft < QzFsFileOp::kPieceSize ? static_cast<uint32_t>(nLeft) : QzFsFileOp::kPieceSize;
    CStr sCrc;
    uint32_t nRead = 0;
    if (!pFs->ReadBufCrcPosn(0, static_cast<uint64_t>(nOffset + nDone), sCrc, nPiece, nRead, err,
                             sErr))
      return false;
    // Reading nothing before nLength is covered counts as success with bEOF set; the lines already
    // appended stay in sBody.
    if (nRead == 0) {
      bEOF = true;
      return true;
    }
    sBody.AppendFormat("%llX %X %s\n", static_cast<unsigned long long>(nOffset + nDone), nRead,
                       sCrc.GetRawString());
    // Advance by what was read, not by what was asked for, so after a short read the next piece
    // starts right behind it.
    nDone += nRead;
  }
  return true;
}

bool QzCheckforSourceFileEOF(const CStr& sLabel, int64_t& nSrcSize, int64_t& nCutOff,
                             QzFileSys* pSrc, const CStr& sSrcPath, CFileInfo& info,
                             ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  // On entry info must still hold the size the copy was working with, since GetInfo overwrites it.
  const int64_t nOldSize = info.size;
  if (!pSrc->GetInfo(sSrcPath, info, err, sErr)) {
    sErr = sLabel + ": Cannot get Src File Info after it became shorter: " + sErr;
    Log(pCallbacks, 2, sErr);
    return false;
  }
  if (info.size != nOldSize) {
    CStr sLog;
    sLog.Format("%s: %lld -> %lld", sLabel.GetRawString(), static_cast<long long>(nOldSize),
                static_cast<long long>(info.size));
    Log(pCallbacks, 2, sLog);
    // The file changed under the copy: an older time makes a later
    // comparison by time copy it again.
    info.tMod_s = info.tMod_s > 3 ? info.tMod_s - 3 : 0;
    // Both limits move to the new size, so 1000 shrinking to 600 sets each to 600 and true tells
    // the caller to go on with them.
    nSrcSize = info.size;
    nCutOff = info.size;
    return true;
  }
  // The source ended early but claims its old size: what was copied is
  // short. Retried, the attempt resumes where the destination confirmed.
  err = kErrMustRetry;
  sErr.Format("%s: file size did not change: %lld ", sLabel.GetRawString(),
              static_cast<long long>(nOldSize));
  Log(pCallbacks, 2, sErr);
  return false;
}

// Builds the block index, a colon, the offset, a dash and the length. The last number is not an
// end offset: length 500 prints as "-500" wherever the block starts. An offset inside a block gets
// that block's index, as the division drops the remainder.
CStr QzBlockCoordsInFile(int64_t nOffset, int64_t nLength) {
  CStr s = Count64ToStringThou3A(nOffset / QzFsFileOp::kMinBlockSize) + ":" +
           Count64ToStringThou3A(nOffset) + "-";
  s.AppendFormat("%lld", static_cast<long long>(nLength));
  return s;
}
