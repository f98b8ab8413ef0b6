// qz-fs-block-upload.cpp: `QzFsFileOp::UploadFileBlock`, the upload that
// sends only the 32 KiB pieces a destination's old copy lacks.
//
// The approach. The file is split at the old copy's size, rounded down to
// a piece: the common part, which both copies have, and the tail. For each
// block (at least 256 KiB) of the common part the uploader sends the MD5
// of every piece ("UploadFileBlock-CompareCRC"); the destination answers
// "=" (it holds the piece) or "!" (it does not) per piece; the uploader
// then sends "UploadFileBlock-SendBlocks": the "=" lines again (so that a
// destination writing a new file copies those pieces from the old one) and
// each "!" line followed by the piece's bytes. The tail is written plainly
// by position. With a pipeline depth d of the destination, up to d blocks
// of each kind are in flight; answers come back in request order and are
// matched against one queue of what is outstanding.
//
// Resumption. `nUploadRsp` counts the bytes whose writing the destination
// confirmed, contiguously from the start; every retry (kinds 4 and 12, at
// most ten attempts) reopens both sides and starts there. Nothing only
// requested counts.
//
// A source that ends early. When a read finds no bytes before the recorded
// size, the source is examined again: a changed size becomes the cut-off
// the destination is cut to (the copy then succeeds, with the record's
// time lowered so that a later comparison by time copies it again); an
// unchanged size fails the attempt with kind 12, which retries it.
#include <algorithm>
#include <deque>
#include <vector>

#include "filesys/qz-fs-file-op.h"
#include "filesys/qz-fs-transfer-base.h"
#include "portable/core/tav-string-util-display.h"
#include "portable/crypto/tav-digest.h"
#include "portable/http/tav-http-txn.h"
#include "portable/sys/tav-log.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int kMaxAttemptCounter = 19;
constexpr TavErrType kErrLocked = static_cast<TavErrType>(8);

bool IsFullStop(TavErrType e) {
  const int n = static_cast<int>(e);
  return n == 5 || n == 10 || n == 11 || n == 13 || n == 14;
}

// One parsed answer line: prefix, offset, length, checksum text.
struct AnswerLine {
  char chPrefix = 0;
  unsigned long long nOffset = 0;
  unsigned int nLength = 0;
  char szCrc[65] = {};
};

// The line of `sText` starting at `iPos` (up to its LF or the end);
// `iNext` is past the LF. False at the end of the text.
bool NextAnswerLine(const CStr& sText, int iPos, CStr& sLine, int& iNext) {
  if (iPos >= sText.GetLength()) return false;
  int iLf = sText.Find('\n', iPos);
  if (iLf < 0) iLf = sText.GetLength();
  sLine = sText.Mid(iPos, iLf - iPos);
  iNext = iLf + 1;
  return true;
}

bool Fail(TavErrType e, const char* pszText, TavTermErr& err, CStr& sErr) {
  err = e;
  sErr = pszText;
  return false;
}

}  // namespace

bool QzComputeUploadBlocksBody(const CStr& sAnswer, CStr& sBody, QzFileSys* pSrc,
                               int64_t nBlockStart, int64_t nBlockEnd, int64_t& nCompared,
                               int64_t& nEqual, bool& bEOF, TavTermErr& err, CStr& sErr) {
  bEOF = false;
  std::vector<uint8_t> buf;
  CStr sLine;
  for (int iPos = 0, iNext = 0; NextAnswerLine(sAnswer, iPos, sLine, iNext); iPos = iNext) {
    if (sLine.IsEmpty()) return true;
    AnswerLine a;
    a.chPrefix = sLine[0];
    if (sscanf(sLine.GetRawString() + 1, "%llX %X %64s", &a.nOffset, &a.nLength, a.szCrc) < 3)
      return Fail(TavTErr_Failure, "bad checksum received", err, sErr);
    if (a.nLength == 0) {
      bEOF = true;
      return true;
    }
    if (a.chPrefix != '=' && a.chPrefix != '!')
      return Fail(TavTErr_Closing, "bad format of returned chunk prefix", err, sErr);
    if (a.nLength > QzFsFileOp::kPieceSize)
      return Fail(TavTErr_Failure, "block too long", err, sErr);
    // The destination answers for the pieces it was asked about; anything
    // else would make the uploader send bytes the destination never asked
    // for, or skip some it did.
    if (static_cast<int64_t>(a.nOffset) < nBlockStart ||
        static_cast<int64_t>(a.nOffset + a.nLength) > nBlockEnd)
      return Fail(TavTErr_Closing, "UploadFileBlock: answered piece outside the block", err, sErr);
    nCompared += a.nLength;
    if (a.chPrefix == '=') {
      sBody.AppendFormat("=%llX %X %s\n", a.nOffset, a.nLength, a.szCrc);
      nEqual += a.nLength;
      continue;
    }
    buf.resize(a.nLength);
    uint32_t nRead = 0;
    if (!pSrc->ReadBufPosn(0, a.nOffset, buf.data(), a.nLength, nRead, err, sErr)) return false;
    if (nRead == 0) {
      bEOF = true;
      return true;
    }
    const CStr sMd5 = QzMd5HashAsHexStr2(buf.data(), nRead);
    sBody.AppendFormat("!%llX %X %s\n", a.nOffset, nRead, sMd5.GetRawString());
    sBody.Append(reinterpret_cast<const char*>(buf.data()), static_cast<int>(nRead));
  }
  return true;
}

// The state of one call of `UploadFileBlock`; `Attempt` runs one attempt.
class QzFsBlockUploader : QzFsTransferBase {
 public:
  enum EStep { kOk, kFail, kRetry, kEnd };

  QzFsBlockUploader(QzFsFileOp& op, QzFileSys* pSrc, const CStr& sSrc, QzFileSys* pDst,
                    const CStr& sNew, const CStr& sOld, CFileInfo& info)
      : QzFsTransferBase(op, pSrc, sSrc, pDst, info), m_sNew(sNew), m_sOld(sOld),
        m_bSame(sNew == sOld), m_nHandle(m_bSame ? 0 : 1) {}

  bool Run(TavTermErr& err, CStr& sErr);

 private:
  struct Pending {
    bool bSend;     // a "SendBlocks" request; else a "CompareCRC" one
    int64_t nFrom;  // the block's first byte
    int64_t nLen;   // the block's length (the caller tag)
  };

  EStep Attempt(int nAttempt, TavTermErr& err, CStr& sErr);
  EStep OpenDestination(int nAttempt, CQzOpenFileScope& f0, CQzOpenFileScope& f1,
                        TavTermErr& err, CStr& sErr);
  EStep CommonPlain(TavTermErr& err, CStr& sErr);
  EStep CommonPipelined(TavTermErr& err, CStr& sErr);
  EStep ReceiveOne(TavTermErr& err, CStr& sErr);
  EStep TailPlain(TavTermErr& err, CStr& sErr);
  EStep TailPipelined(TavTermErr& err, CStr& sErr);
  EStep Finish(CQzOpenDownloadScope& src, CQzOpenFileScope& f0, CQzOpenFileScope& f1,
               TavTermErr& err, CStr& sErr);
  EStep SourceEnded(const char* pszLabel, TavTermErr& err, CStr& sErr);
  void Drain();
  CStr SendHeader() const { return m_bSame ? "1" : "0"; }

  // A failed call of `pFs`: retried under `pszLabel` when the rule allows
  // (null: never); a locked source is retried under `pszLockedLabel`.
  EStep Judge(QzFileSys* pFs, const char* pszLabel, TavTermErr& err, CStr& sErr,
              const char* pszLockedLabel = nullptr, const char* pszPrefix = nullptr) {
    const bool bLocked = err == kErrLocked;
    const bool bRetry = QzFsFileOp::MayRetry(pFs, err, sErr, pszLockedLabel ? m_pSrc : nullptr);
    if (bRetry && (bLocked ? pszLockedLabel : pszLabel) != nullptr) {
      m_sLabel = bLocked ? pszLockedLabel : pszLabel;
      return kRetry;
    }
    if (pszPrefix != nullptr) sErr = pszPrefix + sErr;
    return kFail;
  }
  CStr m_sNew, m_sOld;
  bool m_bSame;
  uint64_t m_nHandle;  // the handle that receives the new file
  QzExpBackoff m_backoff;
  CStr m_sLabel;       // the label of the step to retry

  uint32_t m_nBlock = QzFsFileOp::kMinBlockSize;
  int m_nDepth = 0;
  int64_t m_nSrcSize = 0, m_nOldSize = -1, m_nCommon = 0, m_nResume = 0, m_nCutOff = -1;
  int64_t m_nCompareReq = 0, m_nCompareRsp = 0, m_nUploadReq = 0, m_nUploadRsp = 0;
  int64_t m_nCompared = 0, m_nEqual = 0;
  std::deque<Pending> m_pending;  // pipelined requests not yet answered, in order
  std::vector<uint8_t> m_buf;
};

bool QzFsBlockUploader::Run(TavTermErr& err, CStr& sErr) {
  m_backoff.StartReq(m_pDst->m_Coords.conn.m_nonper.m_nReconnectSeconds, m_op.m_pCallbacks);
  m_pSrc->m_bLockedRetryTaken = false;
  m_pSrc->OpenRequest();
  m_pDst->OpenRequest();
  m_nDepth = m_pDst->GetInt(QzFsProp_PipelineDepth);
  m_op.SetFileBytes(0);
  for (int nAttempt = 0;; nAttempt += 2) {
    if (nAttempt >= kMaxAttemptCounter) {
      sErr += "; UploadFileBlock: too many retries";
      return false;
    }
    const EStep step = Attempt(nAttempt, err, sErr);
    if (step == kOk) return true;
    if (step == kFail) return false;
    m_op.ReportRetryAndWait(m_sLabel, m_backoff, err, sErr);
    m_nResume = m_nUploadRsp;
  }
}

QzFsBlockUploader::EStep QzFsBlockUploader::Attempt(int nAttempt, TavTermErr& err, CStr& sErr) {
  m_pending.clear();
  if (m_info.IsEmpty() && !m_pSrc->GetInfo(m_sSrc, m_info, err, sErr)) return kFail;
  m_pSrc->m_bOpenForConveyor = false;
  CQzOpenDownloadScope srcScope;
  if (!m_pSrc->OpenDownload(m_sSrc, srcScope, m_info, err, sErr))
    return Judge(m_pSrc, nullptr, err, sErr, "UploadFileBlock: OpenDownload per Locked");
  m_backoff.Recover();
  m_nSrcSize = m_info.size;
  const int nSrcBlock = m_pSrc->GetInt(QzFsProp_BlockSize);
  m_nBlock = nSrcBlock >= static_cast<int>(QzFsFileOp::kMinBlockSize)
                 ? static_cast<uint32_t>(nSrcBlock)
                 : QzFsFileOp::kMinBlockSize;
  if (m_nResume != 0 && !m_pSrc->SetFilePosn(0, m_nResume, err, sErr))
    return Judge(m_pSrc, nullptr, err, sErr, nullptr, "UploadFileBlock Source SetFilePosn: ");
  CFileInfo old;
  TavTermErr errOld;
  CStr sOldErr;
  if (m_pDst->GetInfo(m_sOld, old, errOld, sOldErr)) {
    m_nOldSize = old.size;
  } else if (IsFullStop(errOld)) {
    err = errOld;
    sErr = sOldErr;
    return kFail;
  } else {
    m_nOldSize = -1;
  }
  m_nCommon = m_nSrcSize < m_nOldSize ? m_nSrcSize : m_nOldSize;
  if (m_nCommon < 0) m_nCommon = 0;
  m_nCommon -= m_nCommon % QzFsFileOp::kPieceSize;
  m_nCutOff = -1;
  CQzOpenFileScope f0, f1;
  EStep step = OpenDestination(nAttempt, f0, f1, err, sErr);
  if (step != kOk) return step;
  CStr sLog;
  sLog.Format("UploadFileBlock File=%s SrcSize=%lld DstSize=%lld CommonSize=%lld OFFSET=%lld",
              m_info.sNameA.GetRawString(), static_cast<long long>(m_nSrcSize),
              static_cast<long long>(m_nOldSize), static_cast<long long>(m_nCommon),
              static_cast<long long>(m_nResume));
  Log(5, sLog);
  m_nCompareReq = m_nCompareRsp = m_nUploadReq = m_nUploadRsp = m_nResume;
  step = (m_nDepth <= 0 || m_nCommon == 0) ? CommonPlain(err, sErr) : CommonPipelined(err, sErr);
  if (step == kOk) step = m_nDepth <= 0 ? TailPlain(err, sErr) : TailPipelined(err, sErr);
  if (step != kOk && step != kEnd) {
    // Answers still on their way would be taken for those of the closes
    // the scopes send; a broken connection has none left to give.
    if (err != TavTErr_Network) Drain();
    return step;
  }
  return Finish(srcScope, f0, f1, err, sErr);
}

QzFsBlockUploader::EStep QzFsBlockUploader::OpenDestination(int nAttempt, CQzOpenFileScope& f0,
                                                            CQzOpenFileScope& f1, TavTermErr& err,
                                                            CStr& sErr) {
  CFileInfo info = m_info;
  if (m_bSame) {
    if (!m_pDst->OpenFile(0, m_sNew, 0x12, info, err, sErr))
      return Judge(m_pDst, "UploadFileBlock: OpenFile-1", err, sErr);
    f0.Attach(m_pDst, 0);
    if (m_nResume != 0 && !m_pDst->SetFilePosn(0, m_nResume, err, sErr))
      return Judge(m_pDst, "UploadFileBlock: SetFilePosn-1", err, sErr, nullptr,
                   "UploadFileBlock Dest SetFilePosn-1: ");
    m_backoff.Recover();
    return kOk;
  }
  // Without an old copy there is nothing to open on handle 0: every byte
  // goes through the tail, which writes the new file only.
  if (m_nOldSize >= 0) {
    if (!m_pDst->OpenFile(0, m_sOld, 0x08, info, err, sErr))
      return Judge(m_pDst, "UploadFileBlock: OpenFile-1", err, sErr, nullptr,
                   "UploadFileBlock Dest OpenFile-1: ");
    f0.Attach(m_pDst, 0);
    if (m_nResume != 0 && !m_pDst->SetFilePosn(0, m_nResume, err, sErr))
      return Judge(m_pDst, "UploadFileBlock: SetFilePosn-1", err, sErr, nullptr,
                   "UploadFileBlock Dest SetFilePosn-2: ");
  }
  info = m_info;
  if (!m_pDst->OpenFile(1, m_sNew, nAttempt == 0 ? 0x41 : 0x11, info, err, sErr))
    return Judge(m_pDst, "UploadFileBlock: OpenFile-3", err, sErr, nullptr,
                 "UploadFileBlock Dest OpenFile-3: ");
  f1.Attach(m_pDst, 1);
  if (m_nResume != 0 && !m_pDst->SetFilePosn(1, m_nResume, err, sErr))
    return Judge(m_pDst, "UploadFileBlock: SetFilePosn-3", err, sErr, nullptr,
                 "UploadFileBlock Dest SetFilePosn-3: ");
  m_backoff.Recover();
  return kOk;
}

QzFsBlockUploader::EStep QzFsBlockUploader::SourceEnded(const char* pszLabel, TavTermErr& err,
                                                        CStr& sErr) {
  if (QzCheckforSourceFileEOF(pszLabel, m_nSrcSize, m_nCutOff, m_pSrc, m_sSrc, m_info,
                              m_op.m_pCallbacks, err, sErr))
    return kEnd;
  return Judge(m_pSrc, pszLabel, err, sErr);
}

QzFsBlockUploader::EStep QzFsBlockUploader::CommonPlain(TavTermErr& err, CStr& sErr) {
  while (m_nUploadRsp < m_nCommon) {
    if (!StopPause(err, sErr)) return kFail;
    const int64_t nFrom = m_nUploadRsp;
    const int64_t n = std::min<int64_t>(m_nBlock, m_nCommon - nFrom);
    TavHttpTxn cmp;
    bool bEOF = false;
    if (!QzComputeCheckSumBlock(nFrom, n, m_pSrc, cmp.m_sSendBodyStrA, bEOF, err, sErr))
      return Judge(m_pSrc, "UploadFileBlock: Tail QzComputeCheckSumBlock", err, sErr,
                   "UploadFileBlock: Tail QzComputeCheckSumBlock");
    EStep end = kOk;
    if (bEOF && (end = SourceEnded("UploadFileBlock QzComputeCheckSumBlock", err, sErr)) != kEnd)
      return end;
    // The pieces before a shrunken end still have to reach the destination.
    if (cmp.m_sSendBodyStrA.IsEmpty()) return end;
    if (!m_pDst->FileApiTxn(cmp, "UploadFileBlock-CompareCRC", "", err, sErr))
      return Judge(m_pDst, "UploadFileBlock: UploadFileBlock-CompareCRC Rsp", err, sErr);
    m_backoff.Recover();
    TavHttpTxn send;
    if (!QzComputeUploadBlocksBody(cmp.m_sRecvBodyStrA, send.m_sSendBodyStrA, m_pSrc, nFrom,
                                   nFrom + n, m_nCompared, m_nEqual, bEOF, err, sErr))
      return Judge(m_pSrc, "UploadFileBlock: QzComputeUploadBlocksBody", err, sErr,
                   "UploadFileBlock: QzComputeUploadBlocksBody");
    if (bEOF && end == kOk &&
        (end = SourceEnded("UploadFileBlock QzComputeUploadBlocksBody", err, sErr)) != kEnd)
      return end;
    Log(5, "UploadFileBlock-CompareCRC at " + QzBlockCoordsInFile(nFrom, n));
    send.m_reqHeaders.SetOutHeader("same-old-new", SendHeader());
    if (!send.m_sSendBodyStrA.IsEmpty() &&
        !m_pDst->FileApiTxn(send, "UploadFileBlock-SendBlocks", "", err, sErr))
      return Judge(m_pDst, "UploadFileBlock: UploadFileBlock-SendBlocks", err, sErr);
    m_backoff.Recover();
    Log(5, "UploadFileBlock-SendBlocks at " + QzBlockCoordsInFile(nFrom, n));
    if (end == kEnd) return kEnd;
    m_nUploadRsp += n;
    m_nUploadReq = m_nCompareReq = m_nCompareRsp = m_nUploadRsp;
    m_op.SetFileBytes(m_nUploadRsp);
  }
  return kOk;
}

// Takes the oldest answer in flight: a comparison answer is turned into its
// send request, a send answer confirms its block.
QzFsBlockUploader::EStep QzFsBlockUploader::ReceiveOne(TavTermErr& err, CStr& sErr) {
  const Pending p = m_pending.front();
  TavHttpTxn txn;
  const char* pszVerb = p.bSend ? "UploadFileBlock-SendBlocks" : "UploadFileBlock-CompareCRC";
  if (!m_pDst->FileApiTxnResp(txn, err, sErr))
    return Judge(m_pDst,
                 p.bSend ? "UploadFileBlock: UploadFileBlock-SendBlocks Rsp"
                         : "UploadFileBlock: UploadFileBlock-CompareCRC Rsp",
                 err, sErr);
  m_pending.pop_front();
  if (txn.m_sApiVerbA != pszVerb) {
    err = TavTErr_Failure;
    sErr = CStr("UploadFileBlock bad verb, expecting ") + pszVerb + ": " + txn.m_sApiVerbA;
    return kFail;
  }
  m_backoff.Recover();
  if (p.bSend) {
    Log(5, "UploadFileBlock-SendBlocks Response at " + QzBlockCoordsInFile(p.nFrom, p.nLen));
    m_nUploadRsp += p.nLen;
    m_op.SetFileBytes(m_nUploadRsp);
    return StopPause(err, sErr) ? kOk : kFail;
  }
  Log(5, "UploadFileBlock-CompareCRC Response at " + QzBlockCoordsInFile(p.nFrom, p.nLen));
  TavHttpTxn send;
  bool bEOF = false;
  if (!QzComputeUploadBlocksBody(txn.m_sRecvBodyStrA, send.m_sSendBodyStrA, m_pSrc, p.nFrom,
                                 p.nFrom + p.nLen, m_nCompared, m_nEqual, bEOF, err, sErr))
    return Judge(m_pSrc, "UploadFileBlock: QzComputeUploadBlocksBody", err, sErr,
                 "UploadFileBlock: QzComputeUploadBlocksBody per Locked");
  m_nCompareRsp += p.nLen;
  if (bEOF && m_nCutOff < 0) {
    const EStep step = SourceEnded("UploadFileBlock QzComputeUploadBlocksBody", err, sErr);
    if (step != kEnd) return step;
  }
  // After the source shrank, the pieces it still has are sent all the same.
  if (send.m_sSendBodyStrA.IsEmpty()) return kOk;
  send.m_reqHeaders.SetOutHeader("same-old-new", SendHeader());
  if (!m_pDst->FileApiTxnReq(send, "UploadFileBlock-SendBlocks", "", err, sErr))
    return Judge(m_pDst, "UploadFileBlock: UploadFileBlock-SendBlocks Req", err, sErr);
  Log(5, "UploadFileBlock-SendBlocks Request at " + QzBlockCoordsInFile(m_nUploadReq, p.nLen));
  m_pending.push_back({true, p.nFrom, p.nLen});
  m_nUploadReq += p.nLen;
  return kOk;
}

QzFsBlockUploader::EStep QzFsBlockUploader::CommonPipelined(TavTermErr& err, CStr& sErr) {
  const uint32_t nCmpBlock = QzFsFileOp::ConveyorCompareBlock(m_nBlock, m_nCommon, m_nDepth);
  const int64_t nWindow = static_cast<int64_t>(nCmpBlock) * m_nDepth;
  CStr sLog;
  sLog.Format(
      "UploadFileBlock: Destination Common Conveyor starts at depth %d blocks: SrcSize=%s "
      "DstSize=%s Common=%s SameOldNewPath=%d",
      m_nDepth, Count64ToStringThou3A(m_nSrcSize).GetRawString(),
      Count64ToStringThou3A(m_nOldSize).GetRawString(),
      Count64ToStringThou3A(m_nCommon).GetRawString(), m_bSame ? 1 : 0);
  Log(3, sLog);
  // Once the source was found shorter (a cut-off), no more comparisons go
  // out; the answers in flight are still taken and their pieces sent.
  while (m_nCutOff >= 0 ? !m_pending.empty()
                        : (m_nUploadReq < m_nCommon || m_nUploadRsp < m_nUploadReq ||
                           m_nCompareRsp < m_nCompareReq)) {
    if (!StopPause(err, sErr)) return kFail;
    bool bDidSmth = false;
    if (m_nCutOff < 0 && m_nCompareReq < m_nCommon && m_nCompareReq < m_nCompareRsp + nWindow) {
      const int64_t nFrom = m_nCompareReq;
      const int64_t n = std::min<int64_t>(nCmpBlock, m_nCommon - nFrom);
      TavHttpTxn cmp;
      bool bEOF = false;
      if (!QzComputeCheckSumBlock(nFrom, n, m_pSrc, cmp.m_sSendBodyStrA, bEOF, err, sErr))
        return Judge(m_pSrc, "UploadFileBlock: QzComputeCheckSumBlock", err, sErr,
                     "UploadFileBlock: QzComputeCheckSumBlock per Locked");
      if (bEOF) {
        const EStep step = SourceEnded("UploadFileBlock QzComputeCheckSumBlock", err, sErr);
        if (step != kEnd) return step;
      }
      if (cmp.m_sSendBodyStrA.IsEmpty()) continue;
      if (!m_pDst->FileApiTxnReq(cmp, "UploadFileBlock-CompareCRC", "", err, sErr))
        return Judge(m_pDst, "UploadFileBlock: UploadFileBlock-CompareCRC Req", err, sErr);
      Log(5, "UploadFileBlock-CompareCRC Request at " + QzBlockCoordsInFile(nFrom, n));
      m_pending.push_back({false, nFrom, n});
      m_nCompareReq += n;
      bDidSmth = true;
    }
    const bool bCompareDue = m_nCutOff >= 0 ||
                             (m_nCompareReq >= m_nCommon && m_nCompareReq > m_nCompareRsp) ||
                             m_nCompareReq >= m_nCompareRsp + nWindow;
    const bool bSendDue = (m_nUploadReq >= m_nCommon && m_nUploadReq > m_nUploadRsp) ||
                          m_nUploadReq >= m_nUploadRsp + nWindow;
    if ((bCompareDue || bSendDue) && !m_pending.empty()) {
      const EStep step = ReceiveOne(err, sErr);
      if (step != kOk) return step;
      bDidSmth = true;
    }
    TAV_SOFTASSERT(bDidSmth);
    if (!bDidSmth) {
      err = TavTErr_Failure;
      sErr = "UploadFileBlock: the common conveyor made no progress";
      return kFail;
    }
  }
  if (m_nCutOff >= 0) return kEnd;
  {
    TAV_SOFTASSERT(m_nUploadReq >= m_nCommon);
    TAV_SOFTASSERT(m_nCompareRsp == m_nCompareReq);
    TAV_SOFTASSERT(m_nUploadRsp == m_nUploadReq);
  }
  return kOk;
}

QzFsBlockUploader::EStep QzFsBlockUploader::TailPlain(TavTermErr& err, CStr& sErr) {
  m_buf.resize(m_nBlock);
  while (m_nUploadReq < m_nSrcSize) {
    if (!StopPause(err, sErr)) return kFail;
    const int64_t nPosn = m_nUploadReq;
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(m_nBlock, m_nSrcSize - nPosn));
    uint32_t nRead = 0;
    if (!m_pSrc->ReadBufPosn(0, nPosn, m_buf.data(), n, nRead, err, sErr))
      return Judge(m_pSrc, "UploadFileBlock: tail ReadBufPosn", err, sErr,
                   "UploadFileBlock: tail ReadBufPosn");
    if (nRead == 0) return SourceEnded("UploadFileBlock TAIL EOF", err, sErr);
    if (!m_pDst->WriteBufPosn(m_nHandle, nPosn, m_buf.data(), nRead, err, sErr))
      return Judge(m_pDst, "UploadFileBlock: WriteBufPosnResp", err, sErr);
    m_backoff.Recover();
    Log(5, "WriteBufPosn at " + QzBlockCoordsInFile(nPosn, nRead));
    m_nUploadReq = m_nUploadRsp = nPosn + nRead;
    m_op.SetFileBytes(m_nUploadRsp);
  }
  return kOk;
}

QzFsBlockUploader::EStep QzFsBlockUploader::TailPipelined(TavTermErr& err, CStr& sErr) {
  const int64_t nWindow = static_cast<int64_t>(m_nBlock) * m_nDepth;
  CStr sLog;
  sLog.Format("UploadFileBlock: Destination Tail Conveyor starts at depth=%d byte=%s", m_nDepth,
              Count64ToStringThou3A(m_nUploadReq).GetRawString());
  Log(3, sLog);
  m_buf.resize(m_nBlock);
  std::deque<int64_t> lengths;  // writes in flight
  int64_t nIssued = 0;
  bool bReading = true;
  EStep end = kOk;
  for (;;) {
    if (!StopPause(err, sErr)) return kFail;
    if (bReading && m_nUploadReq >= m_nSrcSize) bReading = false;
    if (bReading) {
      const int64_t nPosn = m_nUploadReq;
      const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(m_nBlock, m_nSrcSize - nPosn));
      uint32_t nRead = 0;
      if (!m_pSrc->ReadBufPosn(0, nPosn, m_buf.data(), n, nRead, err, sErr))
        return Judge(m_pSrc, "UploadFileBlock: tail ReadBufPosn", err, sErr,
                     "UploadFileBlock: tail ReadBufPosn");
      if (nRead > 0) {
        Log(5, "WriteBufPosn Req at " + QzBlockCoordsInFile(nPosn, nRead));
        if (!m_pDst->WriteBufPosnReq(m_nHandle, nPosn, m_buf.data(), nRead, err, sErr))
          return Judge(m_pDst, "UploadFileBlock: WriteBufPosnReq", err, sErr);
        lengths.push_back(nRead);
        m_nUploadReq += nRead;
        nIssued += nRead;
      } else {
        // The writes in flight are still collected, so that the finish
        // starts with nothing outstanding.
        bReading = false;
        end = SourceEnded("UploadFileBlock TAIL EOF", err, sErr);
        if (end != kEnd) {
          for (; !lengths.empty(); lengths.pop_front()) {
            uint32_t nWritten = 0;
            TavTermErr e;
            CStr s;
            if (!m_pDst->WriteBufPosnResp(m_nHandle, nWritten, e, s)) break;
          }
          return end;
        }
      }
    }
    if (lengths.empty()) {
      if (!bReading) break;
      continue;
    }
    if (!bReading || nIssued >= nWindow) {
      uint32_t nWritten = 0;
      if (!m_pDst->WriteBufPosnResp(m_nHandle, nWritten, err, sErr))
        return Judge(m_pDst, "UploadFileBlock: WriteBufPosnResp", err, sErr);
      m_backoff.Recover();
      Log(5, "WriteBufPosn Rsp at " + QzBlockCoordsInFile(m_nUploadRsp, nWritten));
      if (nWritten != lengths.front()) {
        err = TavTErr_Closing;
        sErr.Format("UploadFileBlock: the destination wrote %u of %lld bytes", nWritten,
                    static_cast<long long>(lengths.front()));
        return kFail;
      }
      m_nUploadRsp += lengths.front();
      lengths.pop_front();
      m_op.SetFileBytes(m_nUploadRsp);
    }
  }
  return end;
}

void QzFsBlockUploader::Drain() {
  for (; !m_pending.empty(); m_pending.pop_front()) {
    TavHttpTxn txn;
    TavTermErr e;
    CStr s;
    if (!m_pDst->FileApiTxnResp(txn, e, s)) break;
  }
  m_pending.clear();
}

QzFsBlockUploader::EStep QzFsBlockUploader::Finish(CQzOpenDownloadScope& src, CQzOpenFileScope& f0,
                                                   CQzOpenFileScope& f1, TavTermErr& err,
                                                   CStr& sErr) {
  Drain();
  if (m_nCutOff < 0) {
    TAV_SOFTASSERT(m_nUploadReq == m_nSrcSize);
    TAV_SOFTASSERT(m_nUploadRsp == m_nUploadReq);
    m_nCutOff = m_nUploadReq;
  }
  Log(3, "UploadFileBlock: Set Dst File Size to " + Count64ToStringThou3A(m_nCutOff));
  if (!m_pDst->SetFileLength(m_nHandle, m_nCutOff, err, sErr))
    return Judge(m_pDst, "UploadFileBlock: SetFileLength", err, sErr);
  if (Abandoned(m_pDst, sErr)) return kFail;
  if (f0.GetFS() != nullptr) {
    f0.MarkClosed();
    if (!m_pDst->CloseFile(0, err, sErr))
      return Judge(m_pDst, "UploadFileBlock: CloseFile0", err, sErr);
  }
  if (!m_bSame) {
    f1.MarkClosed();
    if (!m_pDst->CloseFile(1, err, sErr))
      return Judge(m_pDst, "UploadFileBlock: CloseFile1", err, sErr);
  }
  if (Abandoned(m_pSrc, sErr)) return kFail;
  if (!m_pSrc->CloseDownload(src, true, err, sErr)) return kFail;
  if (m_op.m_pCallbacks != nullptr && m_nCompared != 0) {
    CStr sLog;
    sLog.Format("Upload: %lld out of %lld common bytes (%02d%%) are the same. New bytes: %lld",
                static_cast<long long>(m_nEqual), static_cast<long long>(m_nCompared),
                static_cast<int>(m_nEqual * 100 / m_nCompared),
                static_cast<long long>(m_nUploadReq - m_nCompared));
    Log(3, sLog);
  }
  return kOk;
}

bool QzFsFileOp::UploadFileBlock(QzFileSys* pSrc, const CStr& sSrcPath, QzFileSys* pDst,
                                 const CStr& sNewPath, const CStr& sOldPath, CFileInfo& info,
                                 TavTermErr& err, CStr& sErr) {
  QzFsBlockUploader up(*this, pSrc, sSrcPath, pDst, sNewPath, sOldPath, info);
  return up.Run(err, sErr);
}
