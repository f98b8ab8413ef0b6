// qz-fs-append-copy.cpp: `QzFsFileOp::CopyFileAppend`, the whole-file copy
// that resumes what an interrupted copy left behind.
//
// The copy writes a temporary file beside the destination whose name holds
// the source's modification time ("<dest without extension>-<time>._qztmp"),
// and renames it to the destination at the end. An attempt that finds the
// temporary file of the same source version starts one 256 KiB block
// before the last whole block it holds (the end of a file cut by a failure
// may be torn), so an interruption costs at most 512 KiB of work; a source
// changed since carries another time and therefore another name, and is
// copied from 0.
//
// Reads of the source and writes of the destination are pipelined when the
// file systems allow it (integer property 107). A short read never drops
// the bytes after it: the reads that follow go on from where it ended, and
// the missing bytes are asked for at the end. A source that ends before its
// recorded size is examined again: a changed size becomes the cut-off, an
// unchanged one fails the attempt with kind 12, which retries it.
#include <algorithm>
#include <deque>
#include <vector>

#include "filesys/qz-fs-file-op.h"
#include "filesys/qz-fs-transfer-base.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-path.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int kMaxAttemptCounter = 19;
constexpr int64_t kResumeBlock = 262144;

}  // namespace

CStr QzFsFileOp::AppendTempPath(const CStr& sDstPath, uint32_t tMod) {
  const CStr sBase = QzRemoveFileExt(sDstPath);
  CStr sSecs;
  sSecs.Format("%u", tMod);
  CStr sTemp = sBase + "-" + sSecs + "._qztmp";
  if (sTemp.GetLength() < 250) return sTemp;
  CStr sNonce;
  TavGenerateNonce(sDstPath, sNonce);
  return sBase.Left(180) + "-" + sNonce + "-" + sSecs + "._qztmp";
}

// The state of one call of `CopyFileAppend`.
class QzFsAppendCopier : QzFsTransferBase {
 public:
  enum EStep { kOk, kFail, kRetry, kEnd };

  QzFsAppendCopier(QzFsFileOp& op, QzFileSys* pSrc, const CStr& sSrc, QzFileSys* pDst,
                   const CStr& sDst, CFileInfo& info)
      : QzFsTransferBase(op, pSrc, sSrc, pDst, info), m_sDst(sDst) {}

  bool Run(TavTermErr& err, CStr& sErr);

 private:
  EStep Attempt(TavTermErr& err, CStr& sErr);
  EStep ResumeOffset(TavTermErr& err, CStr& sErr);
  EStep Rounds(TavTermErr& err, CStr& sErr);
  EStep TakeBytes(uint32_t nRead, uint32_t nAsked, TavTermErr& err, CStr& sErr);
  EStep Finish(CQzOpenDownloadScope& src, CQzOpenFileScope& dst, TavTermErr& err, CStr& sErr);
  void Drain();

  // A failed call of `pFs` (the source or the destination): retried under
  // `pszLabel` when the rule allows, waiting on that side's back-off; with
  // `bWaitDecides` a failed wait fails the copy.
  EStep Judge(QzFileSys* pFs, const char* pszLabel, TavTermErr& err, CStr& sErr,
              bool bLocked = false, bool bWaitDecides = false) {
    if (!QzFsFileOp::MayRetry(pFs, err, sErr, bLocked ? m_pSrc : nullptr)) return kFail;
    m_sLabel = pszLabel;
    m_pWaitOn = pFs == m_pSrc ? &m_backoffSrc : &m_backoffDst;
    m_bWaitDecides = bWaitDecides;
    return kRetry;
  }
  CStr m_sDst;
  QzExpBackoff m_backoffSrc, m_backoffDst;
  QzExpBackoff* m_pWaitOn = nullptr;
  bool m_bWaitDecides = false;
  CStr m_sLabel;

  CStr m_sTemp;
  uint32_t m_nBufSize = 32768;
  int m_nSrcDepth = 0, m_nDstDepth = 0;
  int64_t m_nSrcSize = 0, m_nResume = 0, m_nCutOff = -1;
  int64_t m_nSrcByteReq = 0, m_nSrcByteRsp = 0, m_nDstByteReq = 0, m_nDstByteRsp = 0;
  std::deque<uint32_t> m_srcAsked;  // source reads in flight
  std::deque<uint32_t> m_dstAsked;  // destination writes in flight
  std::vector<uint8_t> m_buf;
};

bool QzFsAppendCopier::Run(TavTermErr& err, CStr& sErr) {
  m_backoffSrc.StartReq(m_pSrc->m_Coords.conn.m_nonper.m_nReconnectSeconds, m_op.m_pCallbacks);
  m_backoffDst.StartReq(m_pDst->m_Coords.conn.m_nonper.m_nReconnectSeconds, m_op.m_pCallbacks);
  m_pSrc->m_bLockedRetryTaken = false;
  m_pSrc->OpenRequest();
  m_pDst->OpenRequest();
  for (int nAttempt = 0;; nAttempt += 2) {
    if (nAttempt >= kMaxAttemptCounter) {
      sErr += "; CopyFileAppend: too many retries";
      return false;
    }
    const EStep step = Attempt(err, sErr);
    if (step == kOk) return true;
    if (step == kFail) return false;
    if (!m_op.ReportRetryAndWait(m_sLabel, *m_pWaitOn, err, sErr) && m_bWaitDecides) return false;
  }
}

QzFsAppendCopier::EStep QzFsAppendCopier::ResumeOffset(TavTermErr& err, CStr& sErr) {
  m_nResume = 0;
  CFileInfo temp;
  if (m_pDst->GetInfo(m_sTemp, temp, err, sErr)) {
    if (temp.size >= kResumeBlock) m_nResume = temp.size - temp.size % kResumeBlock - kResumeBlock;
    return kOk;
  }
  if (err == TavTErr_Network || err == static_cast<TavErrType>(12))
    return Judge(m_pDst, "CopyFileAppend.pDstFS.GetInfo", err, sErr, false, true);
  return kOk;  // no temporary file: from the start
}

QzFsAppendCopier::EStep QzFsAppendCopier::Attempt(TavTermErr& err, CStr& sErr) {
  m_op.SetFileBytes(0);
  m_nCutOff = -1;
  m_srcAsked.clear();
  m_dstAsked.clear();
  m_nSrcDepth = m_pSrc->GetInt(QzFsProp_PipelineDepth);
  if (m_info.IsEmpty() && !m_pSrc->GetInfo(m_sSrc, m_info, err, sErr)) return kFail;
  m_pSrc->m_bOpenForConveyor = m_nSrcDepth > 0 && !m_op.m_bNoConveyor;
  if (m_op.m_bNoConveyor) m_nSrcDepth = 0;
  CQzOpenDownloadScope srcScope;
  if (!m_pSrc->OpenDownload(m_sSrc, srcScope, m_info, err, sErr))
    return Judge(m_pSrc, "CopyFileAppend: OpenDownload", err, sErr, true);
  m_backoffSrc.Recover();
  m_nSrcSize = m_info.size;
  const int nBlock = m_pSrc->GetInt(QzFsProp_BlockSize);
  m_nBufSize = nBlock >= 32768 ? static_cast<uint32_t>(nBlock) : 32768;
  m_sTemp = QzFsFileOp::AppendTempPath(m_sDst, m_info.tMod_s);
  EStep step = ResumeOffset(err, sErr);
  if (step != kOk) return step;
  // A temporary file longer than the source (never of this version's
  // copy) is trusted only up to the source's last whole block.
  if (m_nResume > m_nSrcSize) m_nResume = m_nSrcSize - m_nSrcSize % kResumeBlock;
  CFileInfo info = m_info;
  CQzOpenFileScope dstScope;
  if (!m_pDst->OpenFile(0, m_sTemp, 0x11, info, err, sErr))
    return Judge(m_pDst, "CopyFileAppend.OpenFile", err, sErr, false, true);
  dstScope.Attach(m_pDst, 0);
  m_backoffDst.Recover();
  m_nDstDepth = m_op.m_bNoConveyor ? 0 : m_pDst->GetInt(QzFsProp_PipelineDepth);
  if (m_nResume != 0) {
    if (!m_pSrc->SetFilePosn(0, m_nResume, err, sErr))
      return Judge(m_pSrc, "CopyFileAppend: SetFilePosn", err, sErr);
    if (!m_pDst->SetFilePosn(0, m_nResume, err, sErr))
      return Judge(m_pDst, "CopyFileAppend: SetFilePosn", err, sErr);
  }
  CStr sLog;
  sLog.Format("CopyFileAppend: File=%s SrcSize=%lld DstByteRsp=%lld", m_info.sNameA.GetRawString(),
              static_cast<long long>(m_nSrcSize), static_cast<long long>(m_nResume));
  Log(3, sLog);
  m_nSrcByteReq = m_nSrcByteRsp = m_nDstByteReq = m_nDstByteRsp = m_nResume;
  m_op.SetFileBytes(m_nResume);
  if (m_nResume < m_nSrcSize) {
    step = Rounds(err, sErr);
    if (step != kOk && step != kEnd) {
      if (err != TavTErr_Network) Drain();
      return step;
    }
  }
  return Finish(srcScope, dstScope, err, sErr);
}

// The bytes of one read: written (or their write sent), or the end of the
// source examined.
QzFsAppendCopier::EStep QzFsAppendCopier::TakeBytes(uint32_t nRead, uint32_t nAsked,
                                                    TavTermErr& err, CStr& sErr) {
  if (nRead == 0) {
    if (m_nSrcByteRsp >= m_nSrcSize) return kOk;
    if (QzCheckforSourceFileEOF("CopyFileAppend EOF", m_nSrcSize, m_nCutOff, m_pSrc, m_sSrc,
                                m_info, m_op.m_pCallbacks, err, sErr))
      return kOk;
    return Judge(m_pSrc, "CopyFileAppend EOF", err, sErr);
  }
  m_nSrcByteRsp += nRead;
  // A short read: the reads after it continue where it ended, so the bytes
  // it lacks are asked for once more at the end.
  if (m_nSrcDepth > 0 && nRead < nAsked) m_nSrcByteReq -= nAsked - nRead;
  if (m_nDstDepth <= 0) {
    Log(5, "CopyFileAppend: Write at " + QzBlockCoordsInFile(m_nDstByteRsp, nRead));
    if (!m_pDst->WriteBuf(0, m_buf.data(), nRead, err, sErr))
      return Judge(m_pDst, "CopyFileAppend: WriteBuf", err, sErr);
    m_backoffDst.Recover();
    m_nDstByteReq += nRead;
    m_nDstByteRsp += nRead;
    return kOk;
  }
  if (m_nDstByteReq == m_nDstByteRsp && m_dstAsked.empty()) {
    CStr sLog;
    sLog.Format("CopyFileAppend: Destination Conveyor starts at depth=%d byte=%s", m_nDstDepth,
                Count64ToStringThou3A(m_nDstByteReq).GetRawString());
    Log(3, sLog);
  }
  Log(5, "CopyFileAppend: Write Req at " + QzBlockCoordsInFile(m_nDstByteReq, nRead));
  if (!m_pDst->WriteBufReq(0, m_buf.data(), nRead, err, sErr))
    return Judge(m_pDst, "CopyFileAppend: WriteBufReq", err, sErr);
  m_dstAsked.push_back(nRead);
  m_nDstByteReq += nRead;
  return kOk;
}

QzFsAppendCopier::EStep QzFsAppendCopier::Rounds(TavTermErr& err, CStr& sErr) {
  const int64_t nWindow = static_cast<int64_t>(m_nBufSize) * m_nSrcDepth;
  m_buf.resize(m_nBufSize);
  for (;;) {
    if (!StopPause(err, sErr)) return kFail;
    bool bDidSmth = false;
    const bool bMoreToRead = m_nCutOff < 0 && m_nSrcByteReq < m_nSrcSize;
    if (m_nSrcDepth > 0 && bMoreToRead && m_nSrcByteReq < m_nSrcByteRsp + nWindow) {
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(m_nBufSize, m_nSrcSize - m_nSrcByteReq));
      if (m_nSrcByteReq == m_nDstByteRsp && m_srcAsked.empty()) {
        CStr sLog;
        sLog.Format("CopyFileAppend: Source Conveyor starts at depth=%d size=%s byte=%s",
                    m_nSrcDepth, Count64ToStringThou3A(m_nSrcSize).GetRawString(),
                    Count64ToStringThou3A(m_nSrcByteReq).GetRawString());
        Log(3, sLog);
      }
      Log(5, "CopyFileAppend: Read Req at " + QzBlockCoordsInFile(m_nSrcByteReq, n));
      if (!m_pSrc->ReadBufReq(0, n, err, sErr))
        return Judge(m_pSrc, "CopyFileAppend: ReadBufReq", err, sErr);
      m_srcAsked.push_back(n);
      m_nSrcByteReq += n;
      bDidSmth = true;
    }
    uint32_t nRead = 0;
    if (m_nSrcDepth <= 0 && m_nCutOff < 0 && m_nSrcByteRsp < m_nSrcSize) {
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(m_nBufSize, m_nSrcSize - m_nSrcByteRsp));
      if (!m_pSrc->ReadBuf(0, m_buf.data(), n, nRead, err, sErr))
        return Judge(m_pSrc, "CopyFileAppend: ReadBuf", err, sErr, true);
      m_backoffSrc.Recover();
      Log(5, "CopyFileAppend: Read at " + QzBlockCoordsInFile(m_nSrcByteRsp, nRead));
      m_nSrcByteReq = m_nSrcByteRsp + nRead;
      const EStep step = TakeBytes(nRead, n, err, sErr);
      if (step != kOk) return step;
      bDidSmth = true;
    } else if (!m_srcAsked.empty() &&
               (!bMoreToRead || m_nSrcByteReq >= m_nSrcByteRsp + nWindow)) {
      if (!m_pSrc->ReadBufResp(0, m_buf.data(), m_nBufSize, nRead, err, sErr))
        return Judge(m_pSrc, "CopyFileAppend: ReadBufResp", err, sErr, true);
      m_backoffSrc.Recover();
      const uint32_t nAsked = m_srcAsked.front();
      m_srcAsked.pop_front();
      Log(5, "CopyFileAppend: Read Rsp at " + QzBlockCoordsInFile(m_nSrcByteRsp, nRead));
      if (m_nCutOff < 0) {  // after the source ended, answers still in flight are dropped
        const EStep step = TakeBytes(nRead, nAsked, err, sErr);
        if (step != kOk) return step;
      }
      bDidSmth = true;
    }
    const bool bSourceDone =
        (m_nCutOff >= 0 || m_nSrcByteRsp >= m_nSrcSize) && m_srcAsked.empty();
    if (!m_dstAsked.empty() &&
        (bSourceDone || static_cast<int>(m_dstAsked.size()) >= m_nDstDepth)) {
      uint32_t nWritten = 0;
      if (!m_pDst->WriteBufResp(0, nWritten, err, sErr))
        return Judge(m_pDst, "CopyFileAppend: WriteBufResp", err, sErr);
      m_backoffDst.Recover();
      Log(5, "CopyFileAppend: Write Rsp at " + QzBlockCoordsInFile(m_nDstByteRsp, nWritten));
      if (nWritten != m_dstAsked.front()) {
        err = TavTErr_Closing;
        sErr.Format("CopyFileAppend: the destination wrote %u of %u bytes", nWritten,
                    m_dstAsked.front());
        return kFail;
      }
      m_nDstByteRsp += nWritten;
      m_dstAsked.pop_front();
      bDidSmth = true;
    }
    m_op.SetFileBytes(m_nDstByteRsp);
    if (bSourceDone && m_dstAsked.empty()) return m_nCutOff >= 0 ? kEnd : kOk;
    if (!bDidSmth) {
      Log(5, "CopyFileAppend: Get Out on !bDidSmth");
      return kOk;
    }
  }
}

void QzFsAppendCopier::Drain() {
  for (; !m_srcAsked.empty(); m_srcAsked.pop_front()) {
    uint32_t nRead = 0;
    TavTermErr e;
    CStr s;
    if (!m_pSrc->ReadBufResp(0, m_buf.data(), m_nBufSize, nRead, e, s)) break;
  }
  for (; !m_dstAsked.empty(); m_dstAsked.pop_front()) {
    uint32_t nWritten = 0;
    TavTermErr e;
    CStr s;
    if (!m_pDst->WriteBufResp(0, nWritten, e, s)) break;
  }
}

QzFsAppendCopier::EStep QzFsAppendCopier::Finish(CQzOpenDownloadScope& src, CQzOpenFileScope& dst,
                                                 TavTermErr& err, CStr& sErr) {
  if (m_nCutOff < 0) {
    TAV_SOFTASSERT(m_nSrcByteReq == m_nSrcByteRsp);
    TAV_SOFTASSERT(m_nDstByteReq == m_nDstByteRsp);
  }
  if (Abandoned(m_pSrc, sErr)) return kFail;
  if (!m_pSrc->CloseDownload(src, true, err, sErr))
    return Judge(m_pSrc, "CopyFileAppend: CloseDownload", err, sErr);
  if (m_pDst->AbandonShip()) {
    sErr = "Skip Close on Disconnected/Closed file system";
    return kFail;
  }
  // What was written, not what was asked for: a source that ends early
  // without a new size never gets here (kind 12 above).
  if (m_nCutOff < 0) m_nCutOff = m_nDstByteRsp;
  Log(5, "CopyFileAppend: Set Dst File Size to " + Count64ToStringThou3A(m_nCutOff));
  if (!m_pDst->SetFileLength(0, m_nCutOff, err, sErr))
    return Judge(m_pDst, "CopyFileAppend: SetFileLength", err, sErr);
  dst.MarkClosed();
  if (!m_pDst->CloseFile(0, err, sErr)) return Judge(m_pDst, "CopyFileAppend: CloseFile", err, sErr);
  if (m_sTemp != m_sDst && !m_pDst->MoveFile(m_sTemp, m_sDst, err, sErr))
    return Judge(m_pDst, "CopyFileAppend: MoveFile", err, sErr);
  return kOk;
}

bool QzFsFileOp::CopyFileAppend(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst,
                                const CStr& sDstPath, CFileInfo& info, TavTermErr& err,
                                CStr& sErr) {
  QzFsAppendCopier copier(*this, pSrc, sSrcPath, pDst, sDstPath, info);
  return copier.Run(err, sErr);
}
