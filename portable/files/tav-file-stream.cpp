// tav-file-stream.cpp: the stream over a local file, on the buffered file
// functions.
//
// The stream keeps its own look-ahead byte (the base's); the buffered
// reader's push-back is never used, so a byte given back is not counted
// twice in the position or the line counter.

#include "portable/files/tav-file-stream.h"

#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-query.h"

namespace {

// Owner read and write, group and others read.
constexpr uint32_t kNewFileAttrs = QzAttr_UnixBits | 0644;

}  // namespace

TavFileStream::~TavFileStream() {
  TavTermErr err;
  TAV::CStringT<char> sErr;
  Close(err, sErr);
}

bool TavFileStream::Open(bool bRead, TavTermErr& err, TAV::CStringT<char>& sErr) {
  if (!TavStream::Open(bRead, err, sErr)) return false;
  bool bOpened;
  if (bRead) {
    bOpened = QzOpenLocalFileForRead(m_sPath, m_file, err, sErr);
  } else {
    // Only the repair matters here; a file that does not exist yet cannot
    // be repaired and needs no repair.
    TavTermErr errRepair;
    TAV::CStringT<char> sRepair;
    QzMakeWritable(m_sPath, errRepair, sRepair);
    bOpened = QzOpenLocalFileForWrite(m_sPath, false, kNewFileAttrs, m_file, err, sErr);
  }
  if (!bOpened) return false;
  m_bOpen = true;
  return true;
}

bool TavFileStream::GetChar(unsigned char& ch, TavTermErr& err, TAV::CStringT<char>& sErr) {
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
  if (!QzWriteCharToLocalFile(m_file, ch, err, sErr)) return false;
  m_nPos++;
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
    Init();
    return false;
  }
  bool bClosed = QzCloseLocalFile(m_file, err, sErr);
  Init();
  return bClosed;
}
