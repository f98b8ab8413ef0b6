// tav-file-stream.cpp: the stream over a local file, on the buffered file
// functions.
//
// The stream keeps its own look-ahead byte (the base's); the buffered
// reader's push-back is never used, so a byte given back is not counted
// twice in the position or the line counter.
//
// Replacing a file: truncating it first would destroy the old content the
// moment the writer starts, so an interrupted write (a crash, a full disk)
// would leave neither the old nor the new file. The replacement is written
// beside the target, synced, and renamed over it in one step: readers see
// the old file or the whole new one, never a part.

#include "portable/files/tav-file-stream.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-query.h"
#include "portable/files/tav-umask.h"

using CStr = TAV::CStringT<char>;

namespace {

// Owner read and write, group and others read.
constexpr uint32_t kNewFileAttrs = QzAttr_UnixBits | 0644;

}  // namespace

// A replacement let go without a `Close` was not finished by its writer
// (an error path, an exception): it is discarded, never renamed over the
// file. In place there is nothing to keep back; the buffered bytes follow
// those already written.
TavFileStream::~TavFileStream() {
  if (!m_sTemp.IsEmpty()) {
    Abandon();
    return;
  }
  TavTermErr err;
  TAV::CStringT<char> sErr;
  Close(err, sErr);
}

bool TavFileStream::Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!TavStream::Open(bRead, err, sErr)) return false;
  m_bWriteFailed = false;
  m_sTemp.Empty();
  bool bOpened;
  if (!bRead && m_bReplace) {
    bOpened = OpenReplacement(err, sErr);
  } else if (bRead) {
    bOpened = QzOpenLocalFileForRead(m_sPath, m_file, err, sErr);
  } else {
    bOpened = OpenInPlace(err, sErr);
  }
  if (!bOpened) return false;
  m_bOpen = true;
  return true;
}

bool TavFileStream::GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) {
  // The common case straight from the buffer; the buffered reader's own
  // push-back is never used by this stream.
  if (!HasLookAhead() && m_file.m_nBufIndex < m_file.m_nBufDataLen && !m_file.m_bEOF &&
      m_file.m_nUnreadChar < 0) {
    ch = m_file.m_pBuf[m_file.m_nBufIndex++];
    m_nPos++;
    if (ch == '\n') m_nLine++;
    return true;
  }
  if (TakeLookAhead(ch)) return true;
  if (m_bEof) {
    err = TavTErr_EndOfData;
    sErr = "Unexpected EOF in GetChar";
    return false;
  }
  bool bEof = false;
  if (!QzReadCharFromLocalFile(m_file, ch, bEof, err, sErr)) return false;
  if (bEof) {
    ch = 255;
    m_bEof = true;
    err = TavTErr_EndOfData;
    sErr.Format("End of file at pos %d", static_cast<int>(m_nPos));
    return false;
  }
  m_nPos++;
  if (ch == '\n') m_nLine++;
  return true;
}

bool TavFileStream::PutChar(unsigned char ch, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (m_bRead) {
    err = TavTErr_Failure;
    sErr = "not in write mode";
    return false;
  }
  if (!QzWriteCharToLocalFile(m_file, ch, err, sErr)) {
    m_bWriteFailed = true;
    return false;
  }
  m_nPos++;
  return true;
}

bool TavFileStream::GetStr(TAV::CStringT<char>& str, unsigned int nCount, TavTermErr& err,
                           TAV::CStringT<char>& sErr) {
  if (nCount > static_cast<unsigned int>(INT_MAX - 1)) {
    err = TavTErr_Failure;
    sErr = "GetStr: byte count too large";
    return false;
  }
  str.Empty();
  unsigned int nDone = 0;
  while (nDone < nCount) {
    uint32_t nHave =
        m_file.m_nBufDataLen > m_file.m_nBufIndex ? m_file.m_nBufDataLen - m_file.m_nBufIndex : 0;
    if (HasLookAhead() || nHave == 0 || m_file.m_bEOF || m_file.m_nUnreadChar >= 0) {
      // The look-ahead byte, a refill, the end: the byte-wise path.
      unsigned char ch;
      if (!GetChar(ch, err, sErr)) return false;
      str.AppendChar(static_cast<char>(ch));
      nDone++;
      continue;
    }
    uint32_t n = std::min<uint32_t>(nHave, nCount - nDone);
    const unsigned char* p = m_file.m_pBuf + m_file.m_nBufIndex;
    str.Append(reinterpret_cast<const char*>(p), static_cast<int>(n));
    m_nLine += static_cast<uint32_t>(std::count(p, p + n, '\n'));
    m_file.m_nBufIndex += n;
    m_nPos += n;
    nDone += n;
  }
  return true;
}

bool TavFileStream::PutBytes(const unsigned char* pData, unsigned int nCount, TavTermErr& err,
                             TAV::CStringT<char>& sErr) {
  if (m_bRead) {
    err = TavTErr_Failure;
    sErr = "not in write mode";
    return false;
  }
  if (!QzWriteMemToLocalFile(m_file, pData, nCount, err, sErr)) {
    m_bWriteFailed = true;
    return false;
  }
  m_nPos += nCount;
  return true;
}

bool TavFileStream::Close(TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!m_bOpen) return true;
  if (!m_bRead && !QzFlushLocalWriteFile(m_file, err, sErr)) {
    // The caller learns of the failure now. The bytes still buffered go
    // with the handle at once: kept, they would hold the descriptor open
    // and be written (or reported lost) again whenever the stream goes.
    m_file.m_nBufIndex = 0;
    m_file.Init(false);
    DropReplacement();
    Init();
    return false;
  }
  if (!m_sTemp.IsEmpty()) {
    bool bOk = CommitReplacement(err, sErr);
    Init();
    return bOk;
  }
  bool bClosed = QzCloseLocalFile(m_file, err, sErr);
  Init();
  return bClosed;
}

bool TavFileStream::OpenInPlace(TavTermErr& err, TAV::CStringT<char>& sErr) {
  // Only the repair matters here; a file that does not exist yet cannot
  // be repaired and needs no repair.
  TavTermErr errRepair;
  TAV::CStringT<char> sRepair;
  QzMakeWritable(m_sPath, errRepair, sRepair);
  return QzOpenLocalFileForWrite(m_sPath, false, kNewFileAttrs, m_file, err, sErr);
}

bool TavFileStream::OpenReplacement(TavTermErr& err, TAV::CStringT<char>& sErr) {
  m_sTarget = m_sPath;
  struct stat st;
  bool bExists = lstat(m_sPath.GetRawString(), &st) == 0;
  if (bExists && S_ISLNK(st.st_mode)) {
    char* pszReal = realpath(m_sPath.GetRawString(), nullptr);
    bExists = pszReal != nullptr && stat(pszReal, &st) == 0;
    if (pszReal != nullptr) m_sTarget = pszReal;
    free(pszReal);
    if (!bExists) return OpenInPlace(err, sErr);
  }
  if (bExists && !S_ISREG(st.st_mode)) return OpenInPlace(err, sErr);
  int nSlash = m_sTarget.ReverseFind('/');
  CStr sTemp = nSlash < 0 ? CStr() : m_sTarget.Left(nSlash + 1);
  sTemp += ".";
  sTemp += nSlash < 0 ? m_sTarget : m_sTarget.Mid(nSlash + 1);
  sTemp += ".XXXXXX";
  char* pszTemp = sTemp.GetBuffer(sTemp.GetLength());
  int fd = mkostemp(pszTemp, O_CLOEXEC);
  sTemp.ReleaseBuffer();
  if (fd < 0 && (errno == EACCES || errno == EPERM)) {
    // A folder we may not add to, holding a file we may write: the file
    // is rewritten in place, as a plain writer does.
    return OpenInPlace(err, sErr);
  }
  if (fd < 0) {
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
    sErr.Format("Cannot open file '%s' for write: %s", m_sPath.GetRawString(), sSys.GetRawString());
    return false;
  }
  // The old file's permissions (writable by its owner, as the in-place
  // writer makes it) and, where allowed, its owner.
  mode_t nMode = bExists ? ((st.st_mode & 07777) | S_IWUSR) : (0644 & ~TavGetProcessUmask());
  if (bExists && (st.st_uid != geteuid() || st.st_gid != getegid())) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not ours to give away: the file keeps our ownership.
    }
  }
  fchmod(fd, nMode);
  m_file.FlushPendingOrReport();
  m_file.m_handle.Attach(fd);
  m_file.m_handle.m_sPath = sTemp;
  m_file.InitForWrite();
  m_sTemp = sTemp;
  return true;
}

bool TavFileStream::CommitReplacement(TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (m_bWriteFailed) {
    DropReplacement();
    err = TavTErr_Failure;
    sErr = "not replaced after a failed write: " + m_sPath;
    return false;
  }
  if (fsync(m_file.m_handle.m_fd) != 0) {
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
    sErr.Format("Cannot sync file '%s': %s", m_sPath.GetRawString(), sSys.GetRawString());
    DropReplacement();
    return false;
  }
  if (!QzCloseLocalFile(m_file, err, sErr)) {
    DropReplacement();
    return false;
  }
  if (rename(m_sTemp.GetRawString(), m_sTarget.GetRawString()) != 0) {
    CStr sSys = GetSysErr(static_cast<unsigned int>(errno), err);
    sErr.Format("Cannot replace file '%s': %s", m_sPath.GetRawString(), sSys.GetRawString());
    DropReplacement();
    return false;
  }
  m_sTemp.Empty();
  return true;
}

void TavFileStream::Abandon() {
  if (!m_bOpen) return;
  DropReplacement();
  m_file.Init(false);
  Init();
}

void TavFileStream::DropReplacement() {
  if (m_sTemp.IsEmpty()) return;
  m_file.m_nBufIndex = 0;
  m_file.Init(false);
  unlink(m_sTemp.GetRawString());
  m_sTemp.Empty();
}
