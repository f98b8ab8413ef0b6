// qz-fs-simple-copy.cpp: `QzFsFileOp::CopyFileSimple`, the streamed copy
// of one file between any two file systems.
//
// One buffer per attempt is filled from the source's whole-file download
// and emptied into the destination's whole-file upload. Either side whose
// pipeline depth (107) is above 0 keeps that many requests in flight for
// files of 256 KiB or more (a conveyor), so that the copy runs at the pace
// of the slower side rather than at the sum of both round trips; the
// file's byte count moves as the destination answers, so it never runs
// ahead of what was written. Each attempt starts over from the first byte
// (a whole-file upload cannot be resumed); up to 19 attempts are made,
// failures judged by the engine's retry rule, each side waiting on its
// own back-off.
#include <algorithm>
#include <deque>
#include <vector>

#include "filesys/qz-fs-file-op.h"
#include "filesys/qz-fs-transfer-base.h"
#include "portable/core/tav-string-util-display.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int kAttempts = 19;
constexpr uint32_t kMinTransfer = 32768;

}  // namespace

class QzFsSimpleCopier : QzFsTransferBase {
 public:
  enum EStep { kOk, kFail, kRetry };

  QzFsSimpleCopier(QzFsFileOp& op, QzFileSys* pSrc, const CStr& sSrc, QzFileSys* pDst,
                   const CStr& sDst, CFileInfo& info)
      : QzFsTransferBase(op, pSrc, sSrc, pDst, info), m_sDst(sDst) {}

  bool Run(TavTermErr& err, CStr& sErr) {
    m_pSrc->m_bLockedRetryTaken = false;
    m_bS.StartReq(m_pSrc->m_Coords.conn.m_nonper.m_nReconnectSeconds, m_op.m_pCallbacks);
    m_bD.StartReq(m_pDst->m_Coords.conn.m_nonper.m_nReconnectSeconds, m_op.m_pCallbacks);
    m_pSrc->OpenRequest();
    m_pDst->OpenRequest();
    for (int nAttempt = 0;; nAttempt++) {
      if (nAttempt >= kAttempts) {
        sErr += "; CopyFileSimple: too many retries";
        return false;
      }
      const EStep step = Attempt(err, sErr);
      if (step == kOk) return true;
      if (step == kFail) return false;
      m_op.ReportRetryAndWait(m_sLabel, *m_pWaitOn, err, sErr);
    }
  }

 private:
  EStep Attempt(TavTermErr& err, CStr& sErr);
  EStep Fill(uint32_t& nFilled, bool& bEnd, TavTermErr& err, CStr& sErr);
  EStep Write(uint32_t nFilled, TavTermErr& err, CStr& sErr);
  EStep Close(CQzOpenDownloadScope& src, CQzOpenUploadScope& dst, TavTermErr& err, CStr& sErr);
  EStep EarlyEnd(TavTermErr& err, CStr& sErr);
  // One answer of the destination conveyor came: its write counts.
  void Confirmed();

  EStep Judge(QzFileSys* pFs, const char* pszLabel, TavTermErr& err, CStr& sErr,
              bool bLocked = false) {
    if (!QzFsFileOp::MayRetry(pFs, err, sErr, bLocked ? m_pSrc : nullptr)) return kFail;
    m_sLabel = pszLabel;
    m_pWaitOn = pFs == m_pSrc ? &m_bS : &m_bD;
    return kRetry;
  }
  CStr m_sDst;
  QzExpBackoff m_bS, m_bD;
  QzExpBackoff* m_pWaitOn = &m_bS;
  CStr m_sLabel;

  bool m_bConvS = false, m_bConvD = false;
  int m_nDepthS = 0, m_nDepthD = 0;
  uint32_t m_nReadSize = kMinTransfer, m_nWriteSize = kMinTransfer;
  int64_t m_nSize = 0, m_nRequested = 0, m_nRead = 0, m_nWritten = 0;
  int m_nReqOut = 0, m_nUpOut = 0;  // conveyor requests in flight
  // Sizes of the destination conveyor's writes not yet answered: the
  // file's count moves only when an answer says its bytes were written.
  std::deque<uint32_t> m_upSizes;
  int64_t m_nConfirmed = 0;
  std::vector<uint8_t> m_buf;
};

QzFsSimpleCopier::EStep QzFsSimpleCopier::Attempt(TavTermErr& err, CStr& sErr) {
  if (m_pSrc->m_pCallbacks != nullptr && m_pSrc->m_pCallbacks->cbShouldStop(err, sErr))
    return kFail;
  m_op.SetFileBytes(0);
  m_nDepthS = m_pSrc->GetInt(QzFsProp_PipelineDepth);
  m_nDepthD = m_pDst->GetInt(QzFsProp_PipelineDepth);
  if (m_info.IsEmpty() && !m_pSrc->GetInfo(m_sSrc, m_info, err, sErr)) return kFail;
  const bool bBig = m_info.size >= QzFsFileOp::kMinBlockSize && !m_op.m_bNoConveyor;
  m_bConvS = m_nDepthS > 0 && bBig;
  m_pSrc->m_bOpenForConveyor = m_bConvS;
  CQzOpenDownloadScope src;
  if (!m_pSrc->OpenDownload(m_sSrc, src, m_info, err, sErr))
    return Judge(m_pSrc, "CopyFileSimple: OpenDownload", err, sErr, true);
  m_bS.Recover();
  m_nSize = m_info.size;
  CFileInfo rec = m_info;
  rec.sNameA = m_sSrc;
  m_bConvD = m_nDepthD > 0 && bBig;
  m_pDst->m_bOpenForConveyor = m_bConvD;
  CQzOpenUploadScope dst;
  if (!m_pDst->OpenUpload(m_sDst, rec, dst, err, sErr))
    return Judge(m_pDst, "CopyFileSimple: OpenUpload", err, sErr);
  m_bD.Recover();
  const int o = m_pSrc->GetInt(QzFsProp_BlockSize), t = m_pDst->GetInt(QzFsProp_BlockSize);
  if (t != 0 && o > t && o % t != 0) {
    m_nReadSize = m_nWriteSize = static_cast<uint32_t>(t);
  } else {
    m_nReadSize = static_cast<uint32_t>(std::max<int>(o, kMinTransfer));
    m_nWriteSize = static_cast<uint32_t>(std::max<int>(t, kMinTransfer));
  }
  m_buf.assign(std::max(m_nReadSize, m_nWriteSize) + 16, 0);
  m_nRequested = m_nRead = m_nWritten = 0;
  m_nReqOut = m_nUpOut = 0;
  m_upSizes.clear();
  m_nConfirmed = 0;
  if (m_bConvS) {
    CStr sLog;
    sLog.Format("CopyFileSimple: Source Conveyor starts at depth=%d src_file_size=%s file_path=%s",
                m_nDepthS, Count64ToStringThou3A(m_nSize).GetRawString(), m_sSrc.GetRawString());
    Log(3, sLog);
    while (m_nReqOut < m_nDepthS && m_nRequested < m_nSize) {
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(m_nReadSize, m_nSize - m_nRequested));
      if (!m_pSrc->DownloadBufReq(n, err, sErr))
        return Judge(m_pSrc, "CopyFileSimple: DownloadBufReq", err, sErr);
      m_nRequested += n;
      m_nReqOut++;
    }
  }
  while (m_nRead < m_nSize) {
    if (!StopPause(err, sErr)) return kFail;
    uint32_t nFilled = 0;
    bool bEnd = false;
    EStep step = Fill(nFilled, bEnd, err, sErr);
    if (step != kOk) return step;
    step = Write(nFilled, err, sErr);
    if (step != kOk) return step;
    if (bEnd) return EarlyEnd(err, sErr);
  }
  return Close(src, dst, err, sErr);
}

// Fills the buffer from the source, up to its size or the end of the file.
QzFsSimpleCopier::EStep QzFsSimpleCopier::Fill(uint32_t& nFilled, bool& bEnd, TavTermErr& err,
                                               CStr& sErr) {
  const uint32_t nRoom = static_cast<uint32_t>(m_buf.size() - 16);
  while (nFilled < nRoom && m_nRead < m_nSize) {
    const uint32_t nChunk = static_cast<uint32_t>(
        std::min<int64_t>({m_nReadSize, nRoom - nFilled, m_nSize - m_nRead}));
    uint32_t nGot = 0;
    if (m_bConvS && m_nReqOut > 0) {
      // An answer may carry a whole read size: it must fit.
      if (nRoom - nFilled < m_nReadSize && nFilled > 0) break;
      if (!m_pSrc->DownloadBufResp(m_buf.data() + nFilled, m_nReadSize, nGot, err, sErr))
        return Judge(m_pSrc, "CopyFileSimple: DownloadBufResp", err, sErr, true);
      m_nReqOut--;
      if (m_nRequested < m_nSize) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(m_nReadSize, m_nSize - m_nRequested));
        if (!m_pSrc->DownloadBufReq(n, err, sErr))
          return Judge(m_pSrc, "CopyFileSimple: DownloadBufReq", err, sErr);
        m_nRequested += n;
        m_nReqOut++;
      }
    } else {
      if (!m_pSrc->DownloadBuf(m_buf.data() + nFilled, nChunk, nGot, err, sErr))
        return Judge(m_pSrc, "CopyFileSimple: DownloadBuf", err, sErr, true);
    }
    m_bS.Recover();
    if (nGot == 0) {
      bEnd = true;
      return kOk;
    }
    nFilled += nGot;
    m_nRead += nGot;
  }
  return kOk;
}

QzFsSimpleCopier::EStep QzFsSimpleCopier::Write(uint32_t nFilled, TavTermErr& err, CStr& sErr) {
  for (uint32_t nDone = 0; nDone < nFilled;) {
    if (!StopPause(err, sErr)) return kFail;
    const uint32_t n = std::min(m_nWriteSize, nFilled - nDone);
    if (m_bConvD) {
      if (m_nWritten == 0) {
        CStr sLog;
        sLog.Format("CopyFileSimple: Destination Conveyor starts at depth=%d start=%s", m_nDepthD,
                    Count64ToStringThou3A(m_nConfirmed).GetRawString());
        Log(3, sLog);
      }
      if (!m_pDst->UploadBufReq(m_buf.data() + nDone, n, err, sErr))
        return Judge(m_pDst, "CopyFileSimple: UploadBufReq", err, sErr);
      m_upSizes.push_back(n);
      if (++m_nUpOut >= m_nDepthD) {
        if (!m_pDst->UploadBufResp(err, sErr))
          return Judge(m_pDst, "CopyFileSimple: UploadBufResp", err, sErr);
        m_nUpOut--;
        Confirmed();
      }
    } else {
      m_op.StartFineGrainProgress(m_pDst);
      const bool bOk = m_pDst->UploadBuf(m_buf.data() + nDone, n, err, sErr);
      if (!bOk) {
        m_op.StopFineGrainProgress();
        return Judge(m_pDst, "CopyFileSimple: UploadBuf", err, sErr);
      }
      m_op.StopFineGrainProgressAt(m_nWritten + n);
    }
    m_bD.Recover();
    nDone += n;
    m_nWritten += n;
    if (!m_bConvD) m_op.SetFileBytes(m_nWritten);
  }
  return kOk;
}

void QzFsSimpleCopier::Confirmed() {
  if (m_upSizes.empty()) return;
  m_nConfirmed += m_upSizes.front();
  m_upSizes.pop_front();
  m_op.SetFileBytes(m_nConfirmed);
}

QzFsSimpleCopier::EStep QzFsSimpleCopier::Close(CQzOpenDownloadScope& src, CQzOpenUploadScope& dst,
                                                TavTermErr& err, CStr& sErr) {
  if (Abandoned(m_pDst, sErr)) return kFail;
  for (; m_nUpOut > 0; m_nUpOut--) {
    if (!StopPause(err, sErr)) return kFail;
    if (!m_pDst->UploadBufResp(err, sErr))
      return Judge(m_pDst, "CopyFileSimple: UploadBufResp", err, sErr);
    Confirmed();
  }
  if (!m_pDst->CloseUpload(dst, true, err, sErr))
    return Judge(m_pDst, "CopyFileSimple: CloseUpload", err, sErr);
  if (Abandoned(m_pSrc, sErr)) return kFail;
  if (!m_pSrc->CloseDownload(src, true, err, sErr))
    return Judge(m_pSrc, "CopyFileSimple: CloseDownload", err, sErr);
  CStr sLog;
  sLog.Format("CopyFileSimple: OK: src_file_size=%lld nSrcByteReq=%lld nFileOffsetIn=%lld "
              "nFileOffsetOut=%lld",
              static_cast<long long>(m_nSize), static_cast<long long>(m_nRequested),
              static_cast<long long>(m_nRead), static_cast<long long>(m_nWritten));
  Log(3, sLog);
  return kOk;
}

// The source ended before its recorded size. A new size is taken and the
// copy starts over; the same size means a read came back short for no
// reason the source admits: tried again as it was (kind 12).
QzFsSimpleCopier::EStep QzFsSimpleCopier::EarlyEnd(TavTermErr& err, CStr& sErr) {
  CStr sLog;
  sLog.Format("%s: Downloaded %s bytes, LESS than expected %s bytes",
              m_pSrc->GetDisplayUrl(m_sSrc).GetRawString(),
              Count64ToStringThou3A(m_nRead).GetRawString(),
              Count64ToStringThou3A(m_nSize).GetRawString());
  Log(2, sLog);
  int64_t nSize = m_nSize, nCutOff = -1;
  if (QzCheckforSourceFileEOF("CopyFileSimple", nSize, nCutOff, m_pSrc, m_sSrc, m_info,
                              m_op.m_pCallbacks, err, sErr)) {
    err = static_cast<TavErrType>(12);
    sErr = sLog;
  }
  return Judge(m_pSrc, "CopyFileSimple: DownloadBuf", err, sErr);
}

bool QzFsFileOp::CopyFileSimple(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst,
                                const CStr& sDstPath, CFileInfo& info, TavTermErr& err,
                                CStr& sErr) {
  QzFsSimpleCopier copier(*this, pSrc, sSrcPath, pDst, sDstPath, info);
  return copier.Run(err, sErr);
}
