// qz-fs-compare.cpp: the buffered reader over a file system's download, the
// byte comparison of two files on two file systems, and the text form of
// a 16-byte digest.
#include <cstdio>
#include <tuple>

#include "filesys/qz-fs-file-op.h"
#include "filesys/qz-fs-utils.h"

namespace {

using CStr = TAV::CStringT<char>;

// The counter it limits grows by 2 per attempt, so the values 0 to 18 allow ten attempts and 20
// gives up.
constexpr int kMaxAttemptCounter = 18;
constexpr uint32_t kMinReadBuffer = 262144;
constexpr uint32_t kFallbackBuffer = 32768;

// Closes a download the comparison opened, on every way out.
struct CDownloadGuard {
  // Set only after a successful open; null means there is nothing to close, so a second Close does
  // nothing.
  QzFileSys* pFs = nullptr;
  ~CDownloadGuard() { Close(); }
  void Close() {
    if (pFs == nullptr) return;
    // The outcome goes into locals so that cleanup cannot overwrite the error or difference text
    // the caller is about to receive.
    TavTermErr e;
    CStr s;
    pFs->CloseDownload(false, e, s);
    pFs = nullptr;
  }
};

}  // namespace

CStr CBinBlob16::StrA() const {
  bool bZero = true;
  for (uint8_t b : m_ab) bZero = bZero && b == 0;
  // A digest with every byte zero prints as "()"; anything else gives 32 uppercase hex digits,
  // with 0x0A written as "0A".
  if (bZero) return "()";
  CStr s;
  for (uint8_t b : m_ab) s.AppendFormat("%02X", b);
  return s;
}

bool QzOpenForBufReadFS(QzFileSys* pFs, const CStr& sPath, CFileInfo& info, CTavFileBufIO& r,
                        TavTermErr& err, CStr& sErr) {
  pFs->m_bOpenForConveyor = false;
  if (!pFs->OpenDownload(sPath, info, err, sErr)) return false;
  const int n = pFs->GetInt(QzFsProp_BlockSize);
  try {
    // A block size of 100000 is raised to 262144, while 1048576 is used as it is.
    r.SetBufLen(n >= static_cast<int>(kMinReadBuffer) ? static_cast<uint32_t>(n) : kMinReadBuffer,
                0);
  } catch (const TAV::CTavMemoryException&) {
    r.SetBufLen(kFallbackBuffer, 0);
  }
  // With index and length both zero, the first QzReadCharFromFS call has to fetch a buffer.
  r.m_nBufFilePos = 0;
  r.m_nBufDataLen = 0;
  r.m_nBufIndex = 0;
  r.m_nUnreadChar = -1;
  r.m_bWriting = false;
  r.m_bEOF = false;
  return true;
}

bool QzReadCharFromFS(QzFileSys* pFs, CTavFileBufIO& r, uint8_t& ch, bool& bEOF, TavTermErr& err,
                      CStr& sErr) {
  bEOF = false;
  if (r.m_bEOF) {
    bEOF = true;
    return true;
  }
  if (r.m_nBufLen == 0) {
    err = TavTErr_Failure;
    sErr = "bad zero buffer size";
    return false;
  }
  if (r.m_nBufIndex >= r.m_nBufDataLen) {
    uint32_t nRead = 0;
    if (!pFs->DownloadBuf(r.m_pBuf, r.m_nBufLen, nRead, err, sErr)) return false;
    // Add the old length before it is replaced, so this stays the file offset of the buffer's
    // first byte: 0 for the first fill, 262144 after one full buffer of that size.
    r.m_nBufFilePos += r.m_nBufDataLen;
    r.m_nBufDataLen = nRead;
    r.m_nBufIndex = 0;
    if (nRead == 0) {
      r.m_bEOF = true;
      bEOF = true;
      return true;
    }
  }
  ch = r.m_pBuf[r.m_nBufIndex++];
  return true;
}

// Returns true when the comparison reached a verdict, with bEqual holding it, and false when it
// could not finish. The two sizes are ignored; only the bytes decide. Failed opens may be retried,
// but a read error ends the comparison.
bool QzFsFileOp::CompareFileBodies(QzFileSys* pFs1, QzFileSys* pFs2, const CStr& sPath1,
                                   const CStr& sPath2, int64_t, int64_t, bool& bEqual,
                                   TavTermErr& err, CStr& sErr) {
  bEqual = false;
  QzExpBackoff backoff;
  backoff.StartReq(pFs1->m_Coords.conn.m_nonper.m_nReconnectSeconds, m_pCallbacks);
  // Cleared once per comparison, not per attempt, so each file system gets at most one retry for a
  // locked file.
  for (QzFileSys* pFs : {pFs1, pFs2}) {
    pFs->m_bLockedRetryTaken = false;
    pFs->OpenRequest();
  }
  SetFileBytes(0);
  for (int nAttempt = 0;; nAttempt += 2) {
    if (nAttempt > kMaxAttemptCounter) {
      sErr += "; QzCompareFileBodies: too many retries";
      return false;
    }
    // Readers and guards are new for each attempt; if the second open fails, leaving this scope
    // closes the first download.
    CTavFileBufIO r1, r2;
    CDownloadGuard g1, g2;
    bool bRetry = false;
    for (auto [pFs, pPath, pReader, pGuard] :
         {std::tuple{pFs1, &sPath1, &r1, &g1}, std::tuple{pFs2, &sPath2, &r2, &g2}}) {
      if (bRetry) break;
      CFileInfo info;
      if (QzOpenForBufReadFS(pFs, *pPath, info, *pReader, err, sErr)) {
        pGuard->pFs = pFs;
        continue;
      }
      if (!MayRetry(pFs, err, sErr, pFs)) return false;
      ReportRetryAndWait("CompareFileBodies: QzOpenForBufReadFS", backoff, err, sErr);
      bRetry = true;
    }
    if (bRetry) continue;
    backoff.Recover();
    for (int64_t nPosn = 0;; nPosn++) {
      uint8_t c1 = 0, c2 = 0;
      bool bEnd1 = false, bEnd2 = false;
      if (!QzReadCharFromFS(pFs1, r1, c1, bEnd1, err, sErr)) return false;
      if (!QzReadCharFromFS(pFs2, r2, c2, bEnd2, err, sErr)) return false;
      SetFileBytes(nPosn);
      const int64_t nTest = m_bNoByteCounting ? m_nFileBytes : nPosn;
      // The mask lets the stop or pause check run once per 32768 steps of the tested value, for
      // example at 0, 32768 and 65536.
      if ((nTest & 0x7FFF) == 0 && m_pCallbacks != nullptr && !m_pCallbacks->cbStopPause(err, sErr))
        return false;
      if (bEnd1 && bEnd2) {
        for (CDownloadGuard* pGuard : {&g1, &g2}) {
          QzFileSys* pFs = pGuard->pFs;
          // Disarm the guard before the explicit close, or its destructor would close the same
          // download again. If the first close fails, the second guard is still armed and cleans
          // up.
          pGuard->pFs = nullptr;
          if (pFs->AbandonShip()) {
            sErr = "Skip Close on Disconnected/Stopped file system";
            return false;
          }
          if (!pFs->CloseDownload(true, err, sErr)) return false;
        }
        bEqual = true;
        return true;
      }
      // Test this before the bytes: the ended side still holds 0, which would match a real zero
      // byte in the longer file.
      if (bEnd1 || bEnd2) return true;
      if (c1 != c2) {
        sErr.Format("differ at pos %lld", static_cast<long long>(nPosn));
        return true;
      }
    }
  }
}
