// qz-fs-block-download.cpp: `QzFsFileOp::DownloadFileBlock`, the download
// that fetches only the 32 KiB pieces this side's old copy lacks.
//
// The mirror of the block upload (qz-fs-block-upload.cpp). For each block
// of the common part the downloader sends the MD5 of every piece of its
// old copy ("DownloadFileBlock"); the source answers "=" per piece it
// holds the same, "!" followed by the new bytes per piece that differs, and
// a line of length 0 where the source ended. Equal pieces are copied from
// the old copy into the new file (or left alone when both are one file);
// the tail beyond the old copy is read plainly, pipelined when the source
// allows.
//
// The answer is outside input: every piece must start where the previous
// one ended, stay inside the block that was asked about and carry no more
// than 32768 bytes, all of them present; anything else is kind 9 and ends
// the download rather than writing what the source never meant.
//
// Resumption: the next attempt starts after the last byte written to the
// destination, never after one only received. A short read in the
// pipelined tail does not drop what follows: the bytes still missing are
// asked for again, in order, before the tail counts as done. Where the
// source ends with answers still in flight, they are collected on the
// same connection before the source is asked for its new size (a plain
// transaction would drop the connection and the answers with it).
#include <algorithm>
#include <deque>
#include <vector>

#include "filesys/qz-fs-file-op.h"
#include "filesys/qz-fs-transfer-base.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/http/tav-http-txn.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int kMaxAttemptCounter = 19;

bool BadAnswer(const char* pszText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Closing;
  sErr = pszText;
  return false;
}

// One "=" piece of a new file built beside its old copy: read from handle
// 0, written to handle 1.
bool CopyEqualPiece(QzFileSys* pDst, int64_t nPosn, uint32_t nLength, std::vector<uint8_t>& buf,
                    TavTermErr& err, CStr& sErr) {
  buf.resize(nLength);
  uint32_t nRead = 0;
  if (!pDst->ReadBufPosn(0, nPosn, buf.data(), nLength, nRead, err, sErr)) return false;
  if (nRead != nLength) return BadAnswer("cannot read block from old destination file", err, sErr);
  return pDst->WriteBufPosn(1, nPosn, buf.data(), nRead, err, sErr);
}

}  // namespace

bool QzApplyDownloadFileBlockResp(QzFileSys* pDst, const CStr& sAnswer, bool bSamePath,
                                  int64_t nBlockStart, int64_t nBlockEnd, int64_t& nPieces,
                                  int64_t& nEqualPieces, int64_t& nPosn, bool& bEOF,
                                  TavTermErr& err, CStr& sErr) {
  bEOF = false;
  std::vector<uint8_t> buf;
  const int nLen = sAnswer.GetLength();
  for (int iPos = 0; iPos < nLen;) {
    int iLf = sAnswer.Find('\n', iPos);
    if (iLf < 0) iLf = nLen;
    const CStr sLine = sAnswer.Mid(iPos, iLf - iPos);
    iPos = iLf + 1;
    if (sLine.IsEmpty()) break;
    unsigned long long nOffset = 0;
    unsigned int nLength = 0;
    char szCrc[65] = {};
    if (sscanf(sLine.GetRawString() + 1, "%llX %X %64s", &nOffset, &nLength, szCrc) < 3)
      return BadAnswer("bad checksum received", err, sErr);
    if (nLength == 0) {
      bEOF = true;
      return true;
    }
    const char chPrefix = sLine[0];
    if (chPrefix != '=' && chPrefix != '!')
      return BadAnswer("bad format of returned chunk prefix", err, sErr);
    if (nLength > QzFsFileOp::kPieceSize)
      return BadAnswer("DownloadFileBlock: answered piece longer than 32768 bytes", err, sErr);
    if (static_cast<int64_t>(nOffset) != nPosn || static_cast<int64_t>(nOffset) < nBlockStart ||
        static_cast<int64_t>(nOffset + nLength) > nBlockEnd)
      return BadAnswer("DownloadFileBlock: answered piece outside the block", err, sErr);
    nPieces++;
    if (chPrefix == '=') {
      if (!bSamePath && !CopyEqualPiece(pDst, nPosn, nLength, buf, err, sErr)) return false;
      nEqualPieces++;
    } else {
      if (nLen - iPos < static_cast<int>(nLength))
        return BadAnswer("DownloadFileBlock: answered piece ends before its length", err, sErr);
      const auto* pData = reinterpret_cast<const uint8_t*>(sAnswer.GetRawString()) + iPos;
      if (!pDst->WriteBufPosn(bSamePath ? 0 : 1, nOffset, pData, nLength, err, sErr)) return false;
      iPos += static_cast<int>(nLength);
    }
    nPosn += nLength;
  }
  // A source that has fewer bytes than asked for ended inside the block.
  if (nPosn < nBlockEnd) bEOF = true;
  return true;
}

// The state of one call of `DownloadFileBlock`.
class QzFsBlockDownloader : QzFsTransferBase {
 public:
  enum EStep { kOk, kFail, kRetry, kEnd };

  QzFsBlockDownloader(QzFsFileOp& op, QzFileSys* pSrc, const CStr& sSrc, QzFileSys* pDst,
                      const CStr& sNew, const CStr& sOld, int64_t nOldSize, CFileInfo& info)
      : QzFsTransferBase(op, pSrc, sSrc, pDst, info), m_sNew(sNew), m_sOld(sOld),
        m_nOldSize(nOldSize), m_bSame(sNew == sOld), m_nHandle(m_bSame ? 0 : 1) {}

  bool Run(TavTermErr& err, CStr& sErr);

 private:
  EStep Attempt(int nAttempt, TavTermErr& err, CStr& sErr);
  EStep OpenDestination(int nAttempt, CQzOpenFileScope& f0, CQzOpenFileScope& f1,
                        TavTermErr& err, CStr& sErr);
  EStep Apply(const CStr& sAnswer, int64_t nFrom, int64_t nLen, const char* pszEofLabel,
              TavTermErr& err, CStr& sErr);
  EStep CommonPlain(TavTermErr& err, CStr& sErr);
  EStep CommonPipelined(TavTermErr& err, CStr& sErr);
  EStep TailPlain(TavTermErr& err, CStr& sErr);
  EStep TailPipelined(TavTermErr& err, CStr& sErr);
  EStep Finish(CQzOpenDownloadScope& src, CQzOpenFileScope& f0, CQzOpenFileScope& f1,
               TavTermErr& err, CStr& sErr);
  // The source-end check asks the source with a plain transaction, which
  // drops the connection with every answer still owed to the pipeline:
  // callers collect those first (their bytes lie past the end and are
  // dropped).
  EStep SourceEnded(const char* pszLabel, TavTermErr& err, CStr& sErr);
  // Collects the pipelined comparisons still in flight; false with the
  // first failure.
  bool CollectPending(TavTermErr& err, CStr& sErr);
  void Drain();

  EStep Judge(QzFileSys* pFs, const char* pszLabel, TavTermErr& err, CStr& sErr,
              bool bLockedRetry = false, const char* pszPrefix = nullptr) {
    if (QzFsFileOp::MayRetry(pFs, err, sErr, bLockedRetry ? m_pSrc : nullptr) &&
        pszLabel != nullptr) {
      m_sLabel = pszLabel;
      return kRetry;
    }
    if (pszPrefix != nullptr) sErr = pszPrefix + sErr;
    return kFail;
  }
  EStep Prefixed(const char* pszPrefix, CStr& sErr) {
    sErr = pszPrefix + sErr;
    return kFail;
  }
  CStr m_sNew, m_sOld;
  int64_t m_nOldSize;
  bool m_bSame;
  uint64_t m_nHandle;
  QzExpBackoff m_backoff;
  CStr m_sLabel;

  uint32_t m_nBlock = QzFsFileOp::kMinBlockSize;
  int m_nDepth = 0;
  int64_t m_nSrcSize = 0, m_nCommon = 0, m_nResume = 0, m_nCutOff = -1;
  int64_t m_nPosn = 0;  // bytes written to the destination, contiguously
  int64_t m_nPieces = 0, m_nEqualPieces = 0;
  std::deque<std::pair<int64_t, int64_t>> m_pending;  // pipelined blocks: first byte, length
  std::vector<uint8_t> m_buf;
};

bool QzFsBlockDownloader::Run(TavTermErr& err, CStr& sErr) {
  m_backoff.StartReq(m_pSrc->m_Coords.conn.m_nonper.m_nReconnectSeconds, m_op.m_pCallbacks);
  m_pSrc->m_bLockedRetryTaken = false;
  m_pSrc->OpenRequest();
  m_pDst->OpenRequest();
  m_op.SetFileBytes(0);
  for (int nAttempt = 0;; nAttempt += 2) {
    if (nAttempt >= kMaxAttemptCounter) {
      sErr += "; DownloadFileBlock: too many retries";
      return false;
    }
    const EStep step = Attempt(nAttempt, err, sErr);
    if (step == kOk) return true;
    if (step == kFail) return false;
    m_op.ReportRetryAndWait(m_sLabel, m_backoff, err, sErr);
    m_nResume = m_nPosn;
  }
}

QzFsBlockDownloader::EStep QzFsBlockDownloader::Attempt(int nAttempt, TavTermErr& err,
                                                        CStr& sErr) {
  m_pending.clear();
  m_nDepth = m_pSrc->GetInt(QzFsProp_PipelineDepth);
  if (m_info.IsEmpty() && !m_pSrc->GetInfo(m_sSrc, m_info, err, sErr)) return kFail;
  m_pSrc->m_bOpenForConveyor = m_nDepth > 0 && !m_op.m_bNoConveyor;
  CQzOpenDownloadScope srcScope;
  if (!m_pSrc->OpenDownload(m_sSrc, srcScope, m_info, err, sErr))
    return Judge(m_pSrc, "DownloadFileBlock: OpenDownload", err, sErr, true);
  m_backoff.Recover();
  m_nSrcSize = m_info.size;
  const int nSrcBlock = m_pSrc->GetInt(QzFsProp_BlockSize);
  m_nBlock = nSrcBlock >= static_cast<int>(QzFsFileOp::kMinBlockSize)
                 ? static_cast<uint32_t>(nSrcBlock)
                 : QzFsFileOp::kMinBlockSize;
  if (m_nResume > m_nSrcSize) m_nResume = m_nSrcSize;
  if (m_nResume != 0 && !m_pSrc->SetFilePosn(0, m_nResume, err, sErr))
    return Judge(m_pSrc, "DownloadFileBlock: SetFilePosn Src", err, sErr, true, "SetFilePosn Src: ");
  m_nCommon = std::min(m_nOldSize, m_nSrcSize);
  if (m_nCommon < 0) m_nCommon = 0;
  m_nCommon -= m_nCommon % QzFsFileOp::kPieceSize;
  m_nCutOff = -1;
  m_nPosn = m_nResume;
  CQzOpenFileScope f0, f1;
  EStep step = OpenDestination(nAttempt, f0, f1, err, sErr);
  if (step != kOk) return step;
  CStr sLog;
  sLog.Format("DownloadFileBlock Common: File=%s SrcSize=%lld CommonSize=%lld SameOldNewPath=%d "
              "Offset=%lld",
              m_info.sNameA.GetRawString(), static_cast<long long>(m_nSrcSize),
              static_cast<long long>(m_nCommon), m_bSame ? 1 : 0,
              static_cast<long long>(m_nResume));
  Log(3, sLog);
  const bool bPipelined = m_nDepth > 0 && std::min(m_nOldSize, m_nSrcSize) >= QzFsFileOp::kPieceSize;
  step = bPipelined ? CommonPipelined(err, sErr) : CommonPlain(err, sErr);
  if (step == kOk) step = m_nDepth <= 0 ? TailPlain(err, sErr) : TailPipelined(err, sErr);
  if (step != kOk && step != kEnd) {
    if (err != TavTErr_Network) Drain();
    return step;
  }
  return Finish(srcScope, f0, f1, err, sErr);
}

QzFsBlockDownloader::EStep QzFsBlockDownloader::OpenDestination(int nAttempt, CQzOpenFileScope& f0,
                                                                CQzOpenFileScope& f1,
                                                                TavTermErr& err, CStr& sErr) {
  CFileInfo info = m_info;
  if (m_bSame) {
    if (!m_pDst->OpenFile(0, m_sNew, 0x12, info, err, sErr))
      return Prefixed("cannot Open Dest: ", sErr);
    f0.Attach(m_pDst, 0);
    if (m_nResume != 0 && !m_pDst->SetFilePosn(0, m_nResume, err, sErr))
      return Prefixed("cannot SetFilePosn-0 Dest: ", sErr);
    return kOk;
  }
  if (m_nOldSize >= 0) {
    if (!m_pDst->OpenFile(0, m_sOld, 0x08, info, err, sErr))
      return Prefixed("cannot open local destination-in: ", sErr);
    f0.Attach(m_pDst, 0);
  }
  info = m_info;
  if (!m_pDst->OpenFile(1, m_sNew, nAttempt == 0 ? 0x41 : 0x11, info, err, sErr))
    return Prefixed("cannot open local destination-out: ", sErr);
  f1.Attach(m_pDst, 1);
  if (m_nResume != 0 && !m_pDst->SetFilePosn(1, m_nResume, err, sErr))
    return Prefixed("cannot SetFilePosn-1 Dest: ", sErr);
  return kOk;
}

QzFsBlockDownloader::EStep QzFsBlockDownloader::SourceEnded(const char* pszLabel,
                                                            TavTermErr& err, CStr& sErr) {
  if (QzCheckforSourceFileEOF(pszLabel, m_nSrcSize, m_nCutOff, m_pSrc, m_sSrc, m_info,
                              m_op.m_pCallbacks, err, sErr))
    return kEnd;
  return Judge(m_pSrc, pszLabel, err, sErr);
}

QzFsBlockDownloader::EStep QzFsBlockDownloader::Apply(const CStr& sAnswer, int64_t nFrom,
                                                      int64_t nLen, const char* pszEofLabel,
                                                      TavTermErr& err, CStr& sErr) {
  bool bEOF = false;
  if (!QzApplyDownloadFileBlockResp(m_pDst, sAnswer, m_bSame, nFrom, nFrom + nLen, m_nPieces,
                                    m_nEqualPieces, m_nPosn, bEOF, err, sErr))
    return Judge(m_pDst, "DownloadFileBlock: QzApplyDownloadFileBlockResp", err, sErr);
  m_op.SetFileBytes(m_nPosn);
  if (!bEOF) return kOk;
  if (!CollectPending(err, sErr))
    return Judge(m_pSrc, "DownloadFileBlock: DownloadFileBlock Rsp", err, sErr, true);
  return SourceEnded(pszEofLabel, err, sErr);
}

bool QzFsBlockDownloader::CollectPending(TavTermErr& err, CStr& sErr) {
  for (; !m_pending.empty(); m_pending.pop_front()) {
    TavHttpTxn txn;
    if (!m_pSrc->FileApiTxnResp(txn, err, sErr)) {
      m_pending.pop_front();
      return false;
    }
  }
  return true;
}

QzFsBlockDownloader::EStep QzFsBlockDownloader::CommonPlain(TavTermErr& err, CStr& sErr) {
  while (m_nPosn < m_nCommon) {
    if (!StopPause(err, sErr)) return kFail;
    const int64_t nFrom = m_nPosn;
    const int64_t n = std::min<int64_t>(m_nBlock, m_nCommon - nFrom);
    TavHttpTxn txn;
    bool bEOF = false;
    if (!QzComputeCheckSumBlock(nFrom, n, m_pDst, txn.m_sSendBodyStrA, bEOF, err, sErr))
      return Judge(m_pDst, "DownloadFileBlock: QzComputeCheckSumBlock", err, sErr);
    if (bEOF) return SourceEnded("DownloadFileBlock QzComputeCheckSumBlock", err, sErr);
    if (!m_pSrc->FileApiTxn(txn, "DownloadFileBlock", "", err, sErr))
      return Judge(m_pSrc, "DownloadFileBlock: DownloadFileBlock", err, sErr, true);
    m_backoff.Recover();
    Log(5, "DownloadFileBlock Common at " + QzBlockCoordsInFile(nFrom, n));
    const EStep step = Apply(txn.m_sRecvBodyStrA, nFrom, n, "DownloadFileBlock Apply", err, sErr);
    if (step != kOk) return step;
  }
  return kOk;
}

QzFsBlockDownloader::EStep QzFsBlockDownloader::CommonPipelined(TavTermErr& err, CStr& sErr) {
  const uint32_t nCmpBlock = QzFsFileOp::ConveyorCompareBlock(m_nBlock, m_nCommon, m_nDepth);
  const int64_t nWindow = static_cast<int64_t>(nCmpBlock) * m_nDepth;
  CStr sLog;
  sLog.Format("DownloadFileBlock: Source Common Conveyor starts at depth=%d size=%s byte=%s",
              m_nDepth, Count64ToStringThou3A(m_nCommon).GetRawString(),
              Count64ToStringThou3A(m_nPosn).GetRawString());
  Log(3, sLog);
  int64_t nSrcByteReq = m_nPosn;
  while (nSrcByteReq < m_nCommon || !m_pending.empty()) {
    if (!StopPause(err, sErr)) return kFail;
    bool bDidSmth = false;
    if (nSrcByteReq < m_nCommon && nSrcByteReq < m_nPosn + nWindow) {
      const int64_t n = std::min<int64_t>(nCmpBlock, m_nCommon - nSrcByteReq);
      TavHttpTxn txn;
      bool bEOF = false;
      if (!QzComputeCheckSumBlock(nSrcByteReq, n, m_pDst, txn.m_sSendBodyStrA, bEOF, err, sErr))
        return Judge(m_pDst, "DownloadFileBlock: QzComputeCheckSumBlock", err, sErr);
      if (bEOF) {
        if (!CollectPending(err, sErr))
          return Judge(m_pSrc, "DownloadFileBlock: DownloadFileBlock Rsp", err, sErr, true);
        return SourceEnded("DownloadFileBlock ComputeCheckSum", err, sErr);
      }
      Log(5, "DownloadFileBlock Common Req at " + QzBlockCoordsInFile(nSrcByteReq, n));
      if (!m_pSrc->FileApiTxnReq(txn, "DownloadFileBlock", "", err, sErr))
        return Judge(m_pSrc, "DownloadFileBlock: DownloadFileBlock Req", err, sErr);
      m_pending.emplace_back(nSrcByteReq, n);
      nSrcByteReq += n;
      bDidSmth = true;
    }
    const bool bDue = nSrcByteReq >= m_nCommon || nSrcByteReq >= m_nPosn + nWindow;
    if (bDue && !m_pending.empty()) {
      const auto [nFrom, n] = m_pending.front();
      TavHttpTxn txn;
      if (!m_pSrc->FileApiTxnResp(txn, err, sErr))
        return Judge(m_pSrc, "DownloadFileBlock: DownloadFileBlock Rsp", err, sErr, true);
      m_pending.pop_front();
      m_backoff.Recover();
      Log(5, "DownloadFileBlock Common Rsp at " + QzBlockCoordsInFile(nFrom, n));
      const EStep step = Apply(txn.m_sRecvBodyStrA, nFrom, n, "DownloadFileBlock Apply", err, sErr);
      if (step != kOk) return step;
      bDidSmth = true;
    }
    TAV_SOFTASSERT(bDidSmth);
    if (!bDidSmth) {
      err = TavTErr_Failure;
      sErr = "DownloadFileBlock: the common conveyor made no progress";
      return kFail;
    }
  }
  return kOk;
}

QzFsBlockDownloader::EStep QzFsBlockDownloader::TailPlain(TavTermErr& err, CStr& sErr) {
  Log(3, "DownloadFileBlock Tail: starts at " + Count64ToStringThou3A(m_nPosn));
  m_buf.resize(m_nBlock);
  while (m_nPosn < m_nSrcSize) {
    if (!StopPause(err, sErr)) return kFail;
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(m_nBlock, m_nSrcSize - m_nPosn));
    uint32_t nRead = 0;
    if (!m_pSrc->ReadBufPosn(0, m_nPosn, m_buf.data(), n, nRead, err, sErr))
      return Judge(m_pSrc, "DownloadFileBlock: tail ReadBufPosn", err, sErr, true);
    m_backoff.Recover();
    Log(5, "DownloadFileBlock Tail at " + QzBlockCoordsInFile(m_nPosn, nRead));
    if (nRead == 0) return SourceEnded("DownloadFileBlock TAIL EOF", err, sErr);
    if (!m_pDst->WriteBufPosn(m_nHandle, m_nPosn, m_buf.data(), nRead, err, sErr))
      return Judge(m_pDst, "DownloadFileBlock: tail WriteBufPosn", err, sErr);
    m_nPosn += nRead;
    m_op.SetFileBytes(m_nPosn);
  }
  return kOk;
}

QzFsBlockDownloader::EStep QzFsBlockDownloader::TailPipelined(TavTermErr& err, CStr& sErr) {
  const int64_t nWindow = static_cast<int64_t>(m_nBlock) * m_nDepth;
  CStr sLog;
  sLog.Format("DownloadFileBlock: Source Tail Conveyor starts depth=%d byte=%s", m_nDepth,
              Count64ToStringThou3A(m_nPosn).GetRawString());
  Log(3, sLog);
  if (m_nPosn >= m_nSrcSize) return kOk;
  // The split-phase reads continue at the source's position: put it where
  // the destination stands, whatever the comparisons read last.
  if (!m_pSrc->SetFilePosn(0, m_nPosn, err, sErr))
    return Judge(m_pSrc, "DownloadFileBlock: SetFilePosn Src", err, sErr, true);
  m_buf.resize(m_nBlock);
  std::deque<uint32_t> asked;  // reads in flight, in order
  int64_t nSrcByteReq = m_nPosn;
  for (;;) {
    if (!StopPause(err, sErr)) return kFail;
    if (nSrcByteReq < m_nSrcSize && nSrcByteReq < m_nPosn + nWindow) {
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(m_nBlock, m_nSrcSize - nSrcByteReq));
      Log(5, "DownloadFileBlock Tail Req at " + QzBlockCoordsInFile(nSrcByteReq, n));
      if (!m_pSrc->ReadBufReq(0, n, err, sErr))
        return Judge(m_pSrc, "DownloadFileBlock: tail ReadBufReq", err, sErr);
      asked.push_back(n);
      nSrcByteReq += n;
    }
    if (asked.empty()) break;
    if (!(nSrcByteReq >= m_nSrcSize || nSrcByteReq >= m_nPosn + nWindow)) continue;
    uint32_t nRead = 0;
    if (!m_pSrc->ReadBufResp(0, m_buf.data(), m_nBlock, nRead, err, sErr))
      return Judge(m_pSrc, "DownloadFileBlock: tail ReadBufResp", err, sErr, true);
    m_backoff.Recover();
    const uint32_t nAsked = asked.front();
    asked.pop_front();
    Log(5, "DownloadFileBlock Tail Rsp at " + QzBlockCoordsInFile(m_nPosn, nRead));
    if (nRead == 0) {
      // The source ended: the reads still in flight are collected and
      // their bytes dropped before the source is asked about its size.
      for (; !asked.empty(); asked.pop_front()) {
        if (!m_pSrc->ReadBufResp(0, m_buf.data(), m_nBlock, nRead, err, sErr))
          return Judge(m_pSrc, "DownloadFileBlock: tail ReadBufResp", err, sErr, true);
      }
      return SourceEnded("DownloadFileBlock TAIL EOF", err, sErr);
    }
    if (nRead > nAsked) {
      BadAnswer("DownloadFileBlock: more bytes than asked for", err, sErr);
      return kFail;
    }
    if (!m_pDst->WriteBufPosn(m_nHandle, m_nPosn, m_buf.data(), nRead, err, sErr))
      return Judge(m_pDst, "DownloadFileBlock: tail WriteBufPosn", err, sErr);
    m_nPosn += nRead;
    // A short answer leaves its rest to the reads that follow it, which go
    // on from where it ended: ask for that many bytes more at the end.
    nSrcByteReq -= nAsked - nRead;
    m_op.SetFileBytes(m_nPosn);
  }
  return kOk;
}

void QzFsBlockDownloader::Drain() {
  for (; !m_pending.empty(); m_pending.pop_front()) {
    TavHttpTxn txn;
    TavTermErr e;
    CStr s;
    if (!m_pSrc->FileApiTxnResp(txn, e, s)) break;
  }
  m_pending.clear();
}

QzFsBlockDownloader::EStep QzFsBlockDownloader::Finish(CQzOpenDownloadScope& src,
                                                       CQzOpenFileScope& f0, CQzOpenFileScope& f1,
                                                       TavTermErr& err, CStr& sErr) {
  Drain();
  if (m_nCutOff < 0) {
    TAV_SOFTASSERT(m_nPosn == m_nSrcSize);
    m_nCutOff = m_nPosn;
  }
  Log(3, "DownloadFileBlock: Set Dst File Size to " + Count64ToStringThou3A(m_nCutOff));
  if (!m_pDst->SetFileLength(m_nHandle, m_nCutOff, err, sErr)) return kFail;
  if (Abandoned(m_pDst, sErr)) return kFail;
  if (f0.GetFS() != nullptr) {
    f0.MarkClosed();
    if (!m_pDst->CloseFile(0, err, sErr)) return kFail;
  }
  if (!m_bSame) {
    f1.MarkClosed();
    if (!m_pDst->CloseFile(1, err, sErr)) return kFail;
  }
  if (Abandoned(m_pSrc, sErr)) return kFail;
  // A connection lost while the source is closed, after every byte is in
  // place, is retried like any other break (the next attempt finds
  // nothing left to move and closes again).
  if (!m_pSrc->CloseDownload(src, true, err, sErr)) {
    return Judge(m_pSrc, "DownloadFileBlock CloseDownload", err, sErr);
  }
  if (m_op.m_pCallbacks != nullptr && m_nPieces != 0) {
    CStr sLog;
    sLog.Format("%lld out of %lld common blocks (%02d%%) are the same. New bytes: %lld",
                static_cast<long long>(m_nEqualPieces), static_cast<long long>(m_nPieces),
                static_cast<int>(m_nEqualPieces * 100 / m_nPieces),
                static_cast<long long>(m_nPosn - m_nCommon));
    Log(3, sLog);
  }
  return kOk;
}

bool QzFsFileOp::DownloadFileBlock(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst,
                                   const CStr& sNewPath, const CStr& sOldPath, int64_t nOldSize,
                                   CFileInfo& info, TavTermErr& err, CStr& sErr) {
  QzFsBlockDownloader down(*this, pSrc, sSrcPath, pDst, sNewPath, sOldPath, nOldSize, info);
  return down.Run(err, sErr);
}
