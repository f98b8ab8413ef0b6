// tav-file-bufio.cpp: the buffered reader and writer over one handle.
//
// A reader holds one block of the file: bytes [m_nBufFilePos,
// m_nBufFilePos + m_nBufDataLen) sit in the buffer and m_nBufIndex points at
// the next one. A writer gathers bytes at [0, m_nBufIndex) that belong at
// m_nBufFilePos. Either way the logical position is m_nBufFilePos +
// m_nBufIndex.
//
// A writer's bytes are never dropped silently: every path that frees the
// buffer or closes the handle flushes first, and reports what it cannot
// write. After a short write the flush keeps only the bytes that did not
// reach the file, so a later flush does not write any byte twice.
#include "portable/files/tav-file-io.h"

#include <cstring>
#include <new>

#include "portable/core/tav-base.h"
#include "portable/files/tav-file-io-internal.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr uint32_t kDefaultBufLen = 32768;
constexpr int kDefaultSlack = 16;
constexpr int kLineCapacityLimit = 1000000;

bool FailNoBuffer(const CTavFileBufIO& f, const char* pszWhat, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr.Format("Cannot %s %s: the file is not open for buffered input and output", pszWhat,
              f.m_handle.m_sPath.GetRawString());
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

CTavFileBufIO::~CTavFileBufIO() { Init(false); }

void CTavFileBufIO::FlushPendingOrReport() {
  if (!m_bWriting || m_nBufIndex == 0) return;
  TavTermErr err;
  CStr sErr;
  bool bFlushed = QzFlushLocalWriteFile(*this, err, sErr);
  TAV_ASSERT_EX(bFlushed, 0, "buffered bytes written before the buffer is dropped", 0);
  if (!bFlushed) {
    g_lf.WriteDateLogFmtA("CTavFileBufIO: %u buffered bytes of file '%s' lost: %s\n", m_nBufIndex,
                          m_handle.m_sPath.GetRawString(), sErr.GetRawString());
    m_nBufIndex = 0;
  }
}

void CTavFileBufIO::SetBufLen(uint32_t nLen, int nSlack) {
  if (nLen == m_nBufLen) return;
  FlushPendingOrReport();
  delete[] m_pBuf;
  m_pBuf = nullptr;
  m_nBufLen = 0;
  size_t nAlloc = static_cast<size_t>(nLen) + static_cast<size_t>(nSlack > 0 ? nSlack : 0);
  m_pBuf = new (std::nothrow) unsigned char[nAlloc];
  if (m_pBuf == nullptr) TAV::ThrowMemoryException();
  m_nBufLen = nLen;
}

void CTavFileBufIO::InitForRead() {
  if (m_pBuf == nullptr) SetBufLen(kDefaultBufLen, kDefaultSlack);
  m_nBufFilePos = 0;
  m_nBufDataLen = 0;
  m_nBufIndex = 0;
  m_nUnreadChar = -1;
  m_bEOF = false;
  m_bWriting = false;
}

void CTavFileBufIO::InitForWrite() {
  InitForRead();
  m_bWriting = true;
}

void CTavFileBufIO::Init(bool bDetachBuf) {
  if (bDetachBuf) {
    m_pBuf = nullptr;  // its new owner frees it
  } else {
    FlushPendingOrReport();
  }
  delete[] m_pBuf;
  m_pBuf = nullptr;
  m_nBufLen = 0;
  m_handle.Close();
  m_nBufFilePos = 0;
  m_nBufDataLen = 0;
  m_nBufIndex = 0;
  m_nUnreadChar = -1;
  m_bWriting = false;
  m_bEOF = false;
}

// ---------------------------------------------------------------------------
// Opening and closing

bool QzOpenLocalFileForRead(const CStr& sPath, CTavFileBufIO& f, TavTermErr& err, CStr& sErr) {
  f.FlushPendingOrReport();
  if (!QzOpenLocalFileForRead(sPath, f.m_handle, err, sErr)) return false;
  f.InitForRead();
  return true;
}

bool QzOpenLocalFileForWrite(const CStr& sPath, bool bAppend, uint32_t dwAttrs, CTavFileBufIO& f,
                             TavTermErr& err, CStr& sErr) {
  f.FlushPendingOrReport();
  if (!QzOpenLocalFileForWrite(sPath, bAppend, dwAttrs, f.m_handle, err, sErr)) return false;
  f.InitForWrite();
  return true;
}

bool QzFlushLocalWriteFile(CTavFileBufIO& f, TavTermErr& err, CStr& sErr) {
  uint32_t nWritten = 0;
  bool bOk = TavWriteLocalFileCounted(f.m_handle, f.m_pBuf, f.m_nBufIndex, nWritten, err, sErr);
  // Bytes that reached the file leave the buffer even when the write was
  // short, so that the next flush continues after them.
  if (nWritten > 0 && nWritten < f.m_nBufIndex) {
    memmove(f.m_pBuf, f.m_pBuf + nWritten, f.m_nBufIndex - nWritten);
  }
  f.m_nBufFilePos += nWritten;
  f.m_nBufIndex -= nWritten;
  return bOk;
}

bool QzCloseLocalFile(CTavFileBufIO& f, TavTermErr& err, CStr& sErr) {
  if (f.m_bWriting && f.m_nBufIndex > 0 && !QzFlushLocalWriteFile(f, err, sErr)) return false;
  bool bClosed = f.m_handle.Close(err, sErr);
  f.Init(false);
  return bClosed;
}

// ---------------------------------------------------------------------------
// Reading

bool QzReadCharFromLocalFile(CTavFileBufIO& f, unsigned char& ch, bool& bEOF, TavTermErr& err,
                             CStr& sErr) {
  bEOF = false;
  if (f.m_nUnreadChar >= 0) {
    ch = static_cast<unsigned char>(f.m_nUnreadChar);
    f.m_nUnreadChar = -1;
    return true;
  }
  if (f.m_bEOF) {
    bEOF = true;
    return true;
  }
  if (f.m_nBufIndex >= f.m_nBufDataLen) {
    uint32_t nRead = 0;
    if (!QzReadLocalFile(f.m_handle, f.m_pBuf, f.m_nBufLen, nRead, err, sErr)) return false;
    f.m_nBufDataLen = nRead;
    if (nRead == 0) {
      f.m_bEOF = true;
      bEOF = true;
      return true;
    }
    f.m_nBufFilePos += f.m_nBufIndex;
    f.m_nBufIndex = 0;
  }
  ch = f.m_pBuf[f.m_nBufIndex++];
  return true;
}

bool QzUnReadCharToLocalFile(CTavFileBufIO& f, unsigned char ch, TavTermErr& err, CStr& sErr) {
  TAV_SOFTASSERT(f.m_nUnreadChar < 0);
  if (f.m_nUnreadChar >= 0) {
    err = TavTErr_Failure;
    sErr = "undo buffer is only 1 char long";
    return false;
  }
  f.m_nUnreadChar = ch;
  return true;
}

namespace {

// The longest line kept: the capacity starts at the caller's figure and
// doubles while twice it stays below the limit, so the last capacity of that
// chain is where a line is cut.
int LineLengthLimit(int nInitialCapacity) {
  int n = nInitialCapacity < 1 ? 1 : nInitialCapacity;
  while (n < kLineCapacityLimit / 2) n *= 2;
  return n;
}

// A line gathered over several buffer fills (or with carriage returns).
struct CLineBuilder {
  CStr& sLine;
  int nLimit;
  int nCap;
  int nLen = 0;
  char* p;

  CLineBuilder(CStr& s, int nInitial, int nMax)
      : sLine(s), nLimit(nMax), nCap(nInitial < 1 ? 1 : nInitial) {
    sLine.Empty();
    p = sLine.GetBuffer(nCap);
    if (p == nullptr) TAV::ThrowMemoryException();
  }
  // Appends bytes that hold no line feed, dropping carriage returns and
  // whatever passes the limit.
  void Add(const unsigned char* pSrc, uint32_t n) {
    while (n > 0 && nLen < nLimit) {
      const void* pCr = memchr(pSrc, '\r', n);
      uint32_t nSeg =
          pCr ? static_cast<uint32_t>(static_cast<const unsigned char*>(pCr) - pSrc) : n;
      uint32_t nCopy = nSeg < static_cast<uint32_t>(nLimit - nLen) ? nSeg : nLimit - nLen;
      Reserve(nLen + static_cast<int>(nCopy));
      memcpy(p + nLen, pSrc, nCopy);
      nLen += static_cast<int>(nCopy);
      uint32_t nSkip = nSeg + (pCr ? 1 : 0);
      pSrc += nSkip;
      n -= nSkip;
    }
  }
  void Reserve(int nNeeded) {
    if (nNeeded <= nCap) return;
    while (nCap < nNeeded) nCap = nCap > nLimit / 2 ? nLimit : nCap * 2;
    p = sLine.GetBuffer(nCap);
    if (p == nullptr) TAV::ThrowMemoryException();
  }
  void Finish() {
    sLine.ReleaseBuffer(nLen);
    sLine.FreeExtra();
  }
};

// The common case: the whole line, without carriage returns, lies in the
// buffer and is copied in one piece. False when it does not.
bool TakeWholeLine(CTavFileBufIO& f, CStr& sLine, int nLimit) {
  if (f.m_nUnreadChar >= 0 || f.m_nBufIndex >= f.m_nBufDataLen) return false;
  const unsigned char* pStart = f.m_pBuf + f.m_nBufIndex;
  uint32_t nAvail = f.m_nBufDataLen - f.m_nBufIndex;
  const void* pLf = memchr(pStart, '\n', nAvail);
  if (pLf == nullptr) return false;
  uint32_t n = static_cast<uint32_t>(static_cast<const unsigned char*>(pLf) - pStart);
  if (memchr(pStart, '\r', n) != nullptr) return false;
  int nKeep = n < static_cast<uint32_t>(nLimit) ? static_cast<int>(n) : nLimit;
  if (!sLine.SetString(reinterpret_cast<const char*>(pStart), nKeep)) {
    TAV::ThrowMemoryException();
  }
  sLine.FreeExtra();
  f.m_nBufIndex += n + 1;
  return true;
}

}  // namespace

bool QzReadLineFromLocalFile(CTavFileBufIO& f, CStr& sLine, int nInitialCapacity, bool& bEOF,
                             TavTermErr& err, CStr& sErr) {
  bEOF = false;
  int nLimit = LineLengthLimit(nInitialCapacity);
  if (TakeWholeLine(f, sLine, nLimit)) return true;
  CLineBuilder line(sLine, nInitialCapacity, nLimit);
  for (;;) {
    if (f.m_nUnreadChar < 0 && f.m_nBufIndex < f.m_nBufDataLen) {
      const unsigned char* pStart = f.m_pBuf + f.m_nBufIndex;
      uint32_t nAvail = f.m_nBufDataLen - f.m_nBufIndex;
      const void* pLf = memchr(pStart, '\n', nAvail);
      uint32_t n =
          pLf ? static_cast<uint32_t>(static_cast<const unsigned char*>(pLf) - pStart) : nAvail;
      line.Add(pStart, n);
      f.m_nBufIndex += n;
      if (pLf == nullptr) continue;
      f.m_nBufIndex++;  // the line feed
      break;
    }
    unsigned char ch;
    if (!QzReadCharFromLocalFile(f, ch, bEOF, err, sErr)) {
      line.Finish();
      return false;
    }
    if (bEOF) {
      bEOF = line.nLen == 0;  // a last line without line feed comes first
      break;
    }
    if (ch == '\n') break;
    line.Add(&ch, 1);
  }
  line.Finish();
  return true;
}

// ---------------------------------------------------------------------------
// Writing

bool QzWriteMemToLocalFile(CTavFileBufIO& f, const void* pData, uint32_t nLength, TavTermErr& err,
                           CStr& sErr) {
  if (nLength == 0) return true;
  if (f.m_pBuf == nullptr || f.m_nBufLen == 0) return FailNoBuffer(f, "write", err, sErr);
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  while (nLength > 0) {
    // A full buffer is flushed only when another byte comes, as a byte-wise
    // writer would.
    if (f.m_nBufIndex >= f.m_nBufLen && !QzFlushLocalWriteFile(f, err, sErr)) return false;
    uint32_t n = f.m_nBufLen - f.m_nBufIndex;
    if (n > nLength) n = nLength;
    memcpy(f.m_pBuf + f.m_nBufIndex, p, n);
    f.m_nBufIndex += n;
    p += n;
    nLength -= n;
  }
  return true;
}

bool QzWriteCharToLocalFile(CTavFileBufIO& f, unsigned char ch, TavTermErr& err, CStr& sErr) {
  return QzWriteMemToLocalFile(f, &ch, 1, err, sErr);
}

bool QzWriteStrToLocalFile(CTavFileBufIO& f, const CStr& str, TavTermErr& err, CStr& sErr) {
  return QzWriteMemToLocalFile(f, str.GetRawString(), static_cast<uint32_t>(str.GetLength()), err,
                               sErr);
}

// ---------------------------------------------------------------------------
// Positions

bool QzGetFilePosn(CTavFileBufIO& f, uint64_t& nPosn, TavTermErr& /*err*/, CStr& /*sErr*/) {
  nPosn = f.m_nBufFilePos + f.m_nBufIndex;
  return true;
}

bool QzSetFilePosn(CTavFileBufIO& f, uint64_t nPosn, TavTermErr& err, CStr& sErr) {
  if (f.m_pBuf == nullptr || f.m_nBufLen == 0) return FailNoBuffer(f, "set position of", err, sErr);
  if (f.m_bWriting) {
    // Reading a block over the buffer would drop the bytes written so far.
    err = TavTErr_Failure;
    sErr.Format("Cannot set position of %s: the file is open for buffered writing",
                f.m_handle.m_sPath.GetRawString());
    return false;
  }
  uint64_t nBlock = nPosn - nPosn % f.m_nBufLen;
  if (nBlock != f.m_nBufFilePos || f.m_nBufIndex >= f.m_nBufDataLen) {
    uint32_t nRead = 0;
    if (!QzReadLocalFilePosn(f.m_handle, nBlock, f.m_pBuf, f.m_nBufLen, nRead, err, sErr)) {
      return false;
    }
    if (nRead == 0) {
      err = TavTErr_Failure;
      sErr = "EOF when setting position";
      return false;
    }
    f.m_nBufFilePos = nBlock;
    f.m_nBufDataLen = nRead;
  }
  f.m_nBufIndex = static_cast<uint32_t>(nPosn % f.m_nBufLen);
  // Reading goes on from the new position: an earlier end of file or
  // pushed-back byte belongs to the old one.
  f.m_bEOF = false;
  f.m_nUnreadChar = -1;
  return true;
}
