// tav-socket-record.cpp: the diagnostic traffic recorder of vSocket and its
// replayer.
//
// A recording is a text file of lines "<dir><bytes>": ">:" for bytes the
// program sent, "<:" for bytes it received, the bytes exactly as they
// passed (no escaping), each line ended by the data's own line feed, so a
// line protocol (SMTP, HTTP headers) reads one protocol line per file line.
// When bytes of one direction come while the current line holds bytes of
// the other, "<#=#>" and a line feed end the unfinished line; the next line
// then starts with its own direction prefix, so the replayer can read every
// line the same way. Only bytes that actually passed are recorded (a
// non-blocking write that the kernel took in part records that part).
//
// Recording never fails the I/O: a file error is logged and ends the
// recording of that block. Replaying compares sends with the ">:" lines
// (logging differences) and gives each "<:" line, with CR LF, as received
// bytes; the network is not touched.
#include <unistd.h>

#include <cstring>

#include "portable/core/tav-string-util.h"
#include "portable/files/tav-file-info.h"
#include "portable/files/tav-file-io.h"
#include "portable/net/tav-socket.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kReplayLineRoom = 512;

}  // namespace

bool vSocket::StartRecording(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!QzOpenLocalFileForWrite(sPath, false, QzAttr_UnixBits | 0644, m_record_file, err, sErr))
    return false;
  m_recording = true;
  m_record_recv_line = false;
  m_record_col = 0;
  m_record_path = sPath;
  return true;
}

bool vSocket::StopRecording() {
  if (!m_recording) return true;
  TavTermErr err;
  CStr sErr;
  if (!QzFlushLocalWriteFile(m_record_file, err, sErr))
    g_lf.WriteDateLogFmtA("StopRecording: QzFlushLocalWriteFile: %s\n", sErr.GetRawString());
  if (!QzCloseLocalFile(m_record_file, err, sErr))
    g_lf.WriteDateLogFmtA("StopRecording: QzCloseLocalFile: %s\n", sErr.GetRawString());
  // A connection that hardly received anything is not worth keeping.
  if (m_bytes_recv < 100) unlink(m_record_path);
  m_recording = false;
  m_record_recv_line = false;
  m_record_path.Empty();
  return true;
}

void vSocket::RecordBytes(bool bReceived, const void* pData, uint32_t nCount) {
  if (!m_recording) return;
  TavTermErr err;
  CStr sErr;
  const unsigned char* p = static_cast<const unsigned char*>(pData);
  const unsigned char* pEnd = p + nCount;
  while (p < pEnd) {
    bool bOk = true;
    if (m_record_col > 0 && m_record_recv_line != bReceived) {
      g_lf.WriteDateLogFmtA(bReceived ? "RecordingSend: non-zero Send position %d\n"
                                      : "RecordingSend: non-zero Recv position %d\n",
                            static_cast<int>(m_record_col));
      bOk = QzWriteMemToLocalFile(m_record_file, "<#=#>\n", 6, err, sErr);
      m_record_col = 0;
    }
    if (bOk && m_record_col == 0) {
      bOk = QzWriteMemToLocalFile(m_record_file, bReceived ? "<:" : ">:", 2, err, sErr);
      m_record_recv_line = bReceived;
    }
    const void* pLf = std::memchr(p, '\n', pEnd - p);
    const unsigned char* pStop = pLf ? static_cast<const unsigned char*>(pLf) + 1 : pEnd;
    if (bOk) bOk = QzWriteMemToLocalFile(m_record_file, p, pStop - p, err, sErr);
    if (!bOk) {
      g_lf.WriteDateLogFmtA(
          "%s%s\n", bReceived ? "RecordingSocketRecv: " : "RecordingSocket: ", sErr.GetRawString());
      return;
    }
    m_record_col = pLf ? 0 : m_record_col + static_cast<uint32_t>(pStop - p);
    p = pStop;
  }
}

bool vSocket::StartReplaying(const CStr& sPath, TavTermErr& err, CStr& sErr) {
  if (!QzOpenLocalFileForRead(sPath, m_record_file, err, sErr)) return false;
  m_replaying = true;
  return true;
}

bool vSocket::ReplaySend(const void* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  CStr sLine;
  bool bEOF = false;
  if (!QzReadLineFromLocalFile(m_record_file, sLine, kReplayLineRoom, bEOF, err, sErr)) {
    sErr = "ReplayingSocketSend: " + sErr;
    return false;
  }
  if (bEOF) {
    err = TavTErr_Failure;
    sErr = "ReplayingSocketSend: file too short";
    return false;
  }
  if (sLine.GetLength() < 2 || !sLine.Left(2).IsEqualNoCase(">:"))
    g_lf.WriteDateLogFmtA("ReplayingSocketSend: NadLineFile: '%s'\n", sLine.GetRawString());
  CStr sRecorded = sLine.GetLength() >= 2 ? sLine.Mid(2) : CStr();
  CStr sSent(static_cast<const char*>(pData), static_cast<int>(nCount));
  sSent.TrimRight();
  if (!sRecorded.IsEqualNoCase(sSent))
    g_lf.WriteDateLogFmtA("ReplayingSocketSend: LineDiff: '%s' != '%s'\n", sRecorded.GetRawString(),
                          GfPrintableA(sSent).GetRawString());
  return true;
}

bool vSocket::ReplayRecv(void* pBuf, uint32_t nSize, uint32_t& nReceived, bool& bEnd,
                         TavTermErr& err, CStr& sErr) {
  CStr sLine;
  bool bEOF = false;
  if (!QzReadLineFromLocalFile(m_record_file, sLine, kReplayLineRoom, bEOF, err, sErr)) {
    sErr = "ReplayingSocket: " + sErr;
    return false;
  }
  if (bEOF) {
    bEnd = true;
    return true;
  }
  // The line less its prefix, plus CR LF, is as long as the line.
  if (static_cast<uint32_t>(sLine.GetLength()) > nSize) {
    err = TavTErr_Failure;
    sErr.Format("ReplayingSocket: buffer too small %ld > %ld: %s",
                static_cast<long>(sLine.GetLength()), static_cast<long>(nSize),
                sLine.Left(512).GetRawString());
    return false;
  }
  if (sLine.GetLength() < 2) {
    err = TavTErr_Failure;
    sErr.Format("ReplayingSocket: line too short: %s", sLine.GetRawString());
    return false;
  }
  CStr sData = sLine.Mid(2) + "\r\n";
  std::memcpy(pBuf, sData.GetRawString(), sData.GetLength());
  nReceived = static_cast<uint32_t>(sData.GetLength());
  g_lf.WriteDateLogFmtA("ReplayingRecv: line=%s\n", sLine.GetRawString());
  return true;
}
