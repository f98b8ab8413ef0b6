// qzsp-file-sys-io.cpp: the descriptor verbs of the transfer-protocol file
// system: open, close, position, length, reads, checksum reads and writes,
// whole and split-phase.
#include <algorithm>
#include <cstring>

#include "backends/qzsp/qzsp-file-sys-internal.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/core/tav-string-util.h"
#include "portable/formats/tav-url.h"

using CStr = QzspFileSys::CStr;
using qzsp::IDec;
using qzsp::IfBit;
using qzsp::ReadBodyRecords;
using qzsp::UDec;

namespace {

void SetDix(TavHttpTxn& txn, uint64_t nHandle) {
  txn.m_reqHeaders.SetOutHeader("dix", UDec(nHandle));
}

void SetOpenHeaders(TavHttpTxn& txn, uint64_t nHandle, int nMode) {
  SetDix(txn, nHandle);
  txn.m_reqHeaders.SetOutHeader("rw-mode", IDec(nMode & 252));
  txn.m_reqHeaders.SetOutHeader("rws-mode", IDec(nMode));
}

void SetOpenExHeaders(TavHttpTxn& txn, uint64_t nHandle, int nMode, int nInfoFlags) {
  SetDix(txn, nHandle);
  txn.m_reqHeaders.SetOutHeader("rws-mode", IDec(nMode));
  txn.m_reqHeaders.SetOutHeader("info-mode", IDec(nInfoFlags));
}

void SetReadHeaders(TavHttpTxn& txn, uint64_t nHandle, uint32_t nSize) {
  SetDix(txn, nHandle);
  txn.m_reqHeaders.SetOutHeader("length", UDec(nSize));
}

void SetWriteRequest(TavHttpTxn& txn, uint64_t nHandle, const uint8_t* pData, uint32_t nCount) {
  SetDix(txn, nHandle);
  txn.SetSendBinString(pData, static_cast<int>(nCount));
}

}  // namespace

// --- open and close ----------------------------------------------------------

bool QzspFileSys::OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info,
                           TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->OpenFile(nHandle, sPath, nMode, info, err, sErr);
  TavHttpTxn txn;
  SetOpenHeaders(txn, nHandle, nMode);
  txn.m_reqHeaders.SetOutHeader("open-snapshot",
                                m_Coords.conn.m_nonper.m_bCopySnapshot ? "1" : "0");
  if (!FileApiTxn(txn, "OpenFile", sPath, err, sErr)) return false;
  NoteClosed(nHandle);  // whatever the number held before is gone
  if (txn.m_sRecvBodyStrA.IsEmpty()) {
    if (!GetInfoByHandle(nHandle, info, err, sErr))
      FsLog(2, "QzspFileSys::OpenFile: GetInfoByHandle: " + sErr);
  } else if (!ReadBodyRecords(txn.m_sRecvBodyStrA, {&info}, "GetInfo body: ", err, sErr)) {
    return false;
  }
  m_BlockIo[nHandle].InitRW(sPath, nMode);
  NoteOpened(nHandle);
  return true;
}

bool QzspFileSys::GetInfoByHandle(uint64_t nHandle, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->GetInfoByHandle(nHandle, info, err, sErr);
  TavHttpTxn txn;
  SetDix(txn, nHandle);
  if (!DescrTxn(nHandle, txn, "GetInfoByHandle", "", err, sErr)) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {&info}, "GetInfo body: ", err, sErr);
}

bool QzspFileSys::OpenFileEx(uint64_t nHandle, const CStr& sPath, int nMode, int nInfoFlags,
                             CFileInfo& info, CFileInfo& infoParent, TavTermErr& err, CStr& sErr) {
  info.Empty();
  infoParent.Empty();
  if (m_pLocalFS)
    return m_pLocalFS->OpenFileEx(nHandle, sPath, nMode, nInfoFlags, info, infoParent, err, sErr);
  TavHttpTxn txn;
  SetOpenExHeaders(txn, nHandle, nMode, nInfoFlags);
  if (!FileApiTxn(txn, "OpenFileEx", sPath, err, sErr)) return false;
  if (!ReadBodyRecords(txn.m_sRecvBodyStrA,
                       {IfBit(nInfoFlags, 1, info), IfBit(nInfoFlags, 2, infoParent)},
                       "OpenFileEx body: ", err, sErr))
    return false;
  CQzBlockIoDescr& rec = m_BlockIo[nHandle];
  rec.m_sPath = sPath;
  rec.m_nMode = nMode;
  rec.m_nPosn = 0;
  NoteOpened(nHandle);
  return true;
}

bool QzspFileSys::OpenFileReq(uint64_t nHandle, const CStr& sPath, int nMode, TavTermErr& err,
                              CStr& sErr) {
  TavHttpTxn txn;
  SetOpenHeaders(txn, nHandle, nMode);
  return FileApiTxnReq(txn, "OpenFile", sPath, err, sErr);
}

// The answered request carries its descriptor, path and mode: the record
// of an open the server confirmed, so that `CloseFile` closes it there.
void QzspFileSys::RecordSplitOpen(const TavHttpTxn& txn) {
  unsigned long long nHandle = 0;
  long long nMode = 0;
  TavTermErr e;
  CStr s;
  if (!QzParseUInt64(txn.m_reqHeaders.GetInHeader("dix"), "dix", nHandle, e, s) ||
      !QzParseInt64(txn.m_reqHeaders.GetInHeader("rws-mode"), "rws-mode", nMode, e, s))
    return;
  CQzBlockIoDescr& rec = m_BlockIo[nHandle];
  rec.InitRW(QzUnescapeUrl8(txn.m_sApiPathA), static_cast<int32_t>(nMode));
  NoteOpened(nHandle);
}

bool QzspFileSys::OpenFileResp(TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  if (!FileApiTxnResp(txn, err, sErr)) return false;
  RecordSplitOpen(txn);
  return true;
}

bool QzspFileSys::OpenFileReqEx(uint64_t nHandle, const CStr& sPath, int nMode, int nInfoFlags,
                                TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  SetOpenExHeaders(txn, nHandle, nMode, nInfoFlags);
  return FileApiTxnReq(txn, "OpenFileEx", sPath, err, sErr);
}

bool QzspFileSys::OpenFileRespEx(int nInfoFlags, CFileInfo& info, CFileInfo& infoParent,
                                 TavTermErr& err, CStr& sErr) {
  info.Empty();
  infoParent.Empty();
  TavHttpTxn txn;
  if (!FileApiTxnResp(txn, err, sErr)) return false;
  // The server opened the descriptor whatever the records say.
  RecordSplitOpen(txn);
  return ReadBodyRecords(txn.m_sRecvBodyStrA,
                         {IfBit(nInfoFlags, 1, info), IfBit(nInfoFlags, 2, infoParent)},
                         "OpenFileRespEx body: ", err, sErr);
}

bool QzspFileSys::CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->CloseFile(nHandle, err, sErr);
  CQzBlockIoDescr& rec = m_BlockIo[nHandle];
  if (rec.m_sPath.IsEmpty()) return true;
  const bool bLost = DescriptorLost(nHandle);
  rec.InitRW(CStr(), 0);
  NoteClosed(nHandle);
  // The session that held it is gone, and with it the server's file.
  if (bLost) return true;
  qzsp::CIgnoreStop ignoreFs(QzFileSys::m_pCallbacks);
  qzsp::CIgnoreStop ignoreTransport(QztpTransport::m_pCallbacks);
  TavHttpTxn txn;
  SetDix(txn, nHandle);
  return FileApiTxn(txn, "CloseFile", "", err, sErr);
}

bool QzspFileSys::CloseFileEx(uint64_t nHandle, const CStr& sPath, int nInfoFlags, CFileInfo& info,
                              TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->CloseFileEx(nHandle, sPath, nInfoFlags, info, err, sErr);
  const bool bLost = DescriptorLost(nHandle);
  m_BlockIo[nHandle].InitRW(CStr(), 0);
  NoteClosed(nHandle);
  // Nothing to close on the server; the file's record comes by its name.
  if (bLost) return (nInfoFlags & 1) == 0 || GetInfo(sPath, info, err, sErr);
  qzsp::CIgnoreStop ignoreFs(QzFileSys::m_pCallbacks);
  qzsp::CIgnoreStop ignoreTransport(QztpTransport::m_pCallbacks);
  TavHttpTxn txn;
  SetDix(txn, nHandle);
  txn.m_reqHeaders.SetOutHeader("info-mode", IDec(nInfoFlags));
  if (!FileApiTxn(txn, "CloseFileEx", sPath, err, sErr)) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {IfBit(nInfoFlags, 1, info)},
                         "CloseFileEx body: ", err, sErr);
}

bool QzspFileSys::CloseFileReq(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  m_BlockIo[nHandle].InitRW(CStr(), 0);
  NoteClosed(nHandle);
  qzsp::CIgnoreStop ignoreFs(QzFileSys::m_pCallbacks);
  qzsp::CIgnoreStop ignoreTransport(QztpTransport::m_pCallbacks);
  TavHttpTxn txn;
  SetDix(txn, nHandle);
  return FileApiTxnReq(txn, "CloseFile", "", err, sErr);
}

bool QzspFileSys::CloseFileResp(TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  return FileApiTxnResp(txn, err, sErr);
}

bool QzspFileSys::CloseFileReqEx(uint64_t nHandle, const CStr& sPath, int nInfoFlags,
                                 TavTermErr& err, CStr& sErr) {
  m_BlockIo[nHandle].InitRW(CStr(), 0);
  NoteClosed(nHandle);
  qzsp::CIgnoreStop ignoreFs(QzFileSys::m_pCallbacks);
  qzsp::CIgnoreStop ignoreTransport(QztpTransport::m_pCallbacks);
  TavHttpTxn txn;
  SetDix(txn, nHandle);
  txn.m_reqHeaders.SetOutHeader("info-mode", IDec(nInfoFlags));
  return FileApiTxnReq(txn, "CloseFileEx", sPath, err, sErr);
}

bool QzspFileSys::CloseFileRespEx(int nInfoFlags, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  TavHttpTxn txn;
  if (!FileApiTxnResp(txn, err, sErr)) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {IfBit(nInfoFlags, 1, info)},
                         "CloseFileRespEx body: ", err, sErr);
}

// --- position and length -----------------------------------------------------

bool QzspFileSys::SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetFilePosn(nHandle, nPosn, err, sErr);
  TavHttpTxn txn;
  SetDix(txn, nHandle);
  txn.m_reqHeaders.SetOutHeader("position", IDec(static_cast<int64_t>(nPosn)));
  if (!DescrTxn(nHandle, txn, "SetFilePosn", "", err, sErr)) return false;
  m_BlockIo[nHandle].m_nPosn = nPosn;
  return true;
}

bool QzspFileSys::SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetFileLength(nHandle, nLength, err, sErr);
  TavHttpTxn txn;
  SetDix(txn, nHandle);
  txn.m_reqHeaders.SetOutHeader("length", IDec(static_cast<int64_t>(nLength)));
  return DescrTxn(nHandle, txn, "SetFileLength", "", err, sErr);
}

bool QzspFileSys::SetFileLengthEx(uint64_t nHandle, uint64_t nLength, int nInfoFlags,
                                  CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->SetFileLengthEx(nHandle, nLength, nInfoFlags, info, err, sErr);
  TavHttpTxn txn;
  SetDix(txn, nHandle);
  txn.m_reqHeaders.SetOutHeader("length", IDec(static_cast<int64_t>(nLength)));
  txn.m_reqHeaders.SetOutHeader("info-mode", IDec(nInfoFlags));
  if (!DescrTxn(nHandle, txn, "SetFileLengthEx", "", err, sErr)) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {IfBit(nInfoFlags, 1, info)},
                         "SetFileLengthEx body: ", err, sErr);
}

// --- reads -------------------------------------------------------------------

// A body longer than the buffer is refused before anything is copied; the
// count is the "read" header, but never more than the bytes received. A
// body received straight into `pBuf` (the split-phase answer) is already
// in place.
bool QzspFileSys::TakeReadReply(TavHttpTxn& txn, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                                TavTermErr& err, CStr& sErr) {
  nRead = 0;
  const CStr& sBody = txn.m_sRecvBodyStrA;
  const uint32_t nBody = txn.m_bRecvBodyInDest ? static_cast<uint32_t>(txn.m_nRespBodyLen)
                                               : static_cast<uint32_t>(sBody.GetLength());
  if (nBody > nSize) {
    err = TavTErr_Closing;
    sErr = "returned buffer too long";
    return false;
  }
  if (nBody > 0 && !txn.m_bRecvBodyInDest) std::memcpy(pBuf, sBody.GetRawString(), nBody);
  uint32_t nCount = 0;
  if (!QzParseUInt32(txn, "read", true, nCount, err, sErr)) return false;
  nRead = std::min(nCount, nBody);
  return true;
}

bool QzspFileSys::ReadBufPosn(uint64_t nHandle, uint64_t nPosn, uint8_t* pBuf, uint32_t nSize,
                              uint32_t& nRead, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->ReadBufPosn(nHandle, nPosn, pBuf, nSize, nRead, err, sErr);
  TavHttpTxn txn;
  SetReadHeaders(txn, nHandle, nSize);
  txn.m_reqHeaders.SetOutHeader("position", IDec(static_cast<int64_t>(nPosn)));
  if (!DescrTxn(nHandle, txn, "ReadBufPosn", "", err, sErr)) return false;
  if (!TakeReadReply(txn, pBuf, nSize, nRead, err, sErr)) return false;
  m_BlockIo[nHandle].m_nPosn = nPosn + nRead;
  return true;
}

bool QzspFileSys::ReadBufPosnReq(uint64_t nHandle, uint64_t nPosn, uint32_t nSize, TavTermErr& err,
                                 CStr& sErr) {
  if (!EnsureDescriptorReq(nHandle, err, sErr)) return false;
  TavHttpTxn txn;
  SetReadHeaders(txn, nHandle, nSize);
  txn.m_reqHeaders.SetOutHeader("position", IDec(static_cast<int64_t>(nPosn)));
  return FileApiTxnReq(txn, "ReadBufPosn", "", err, sErr);
}

bool QzspFileSys::ReadBufPosnResp(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                                  TavTermErr& err, CStr& sErr) {
  return ReadBufResp(nHandle, pBuf, nSize, nRead, err, sErr);
}

bool QzspFileSys::ReadBuf(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                          TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->ReadBuf(nHandle, pBuf, nSize, nRead, err, sErr);
  TavHttpTxn txn;
  SetReadHeaders(txn, nHandle, nSize);
  if (!DescrTxn(nHandle, txn, "ReadBuf", "", err, sErr)) return false;
  if (!TakeReadReply(txn, pBuf, nSize, nRead, err, sErr)) return false;
  m_BlockIo[nHandle].m_nPosn += nRead;
  return true;
}

bool QzspFileSys::ReadBufReq(uint64_t nHandle, uint32_t nSize, TavTermErr& err, CStr& sErr) {
  if (!EnsureDescriptorReq(nHandle, err, sErr)) return false;
  TavHttpTxn txn;
  SetReadHeaders(txn, nHandle, nSize);
  return FileApiTxnReq(txn, "ReadBuf", "", err, sErr);
}

bool QzspFileSys::ReadBufResp(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                              TavTermErr& err, CStr& sErr) {
  nRead = 0;
  TavHttpTxn txn;
  txn.m_pRecvBodyDest = pBuf;
  txn.m_nRecvBodyDestSize = nSize;
  const bool bOk = FileApiTxnResp(txn, err, sErr);
  NoteReply(nHandle, bOk, err, sErr);
  if (!bOk || !TakeReadReply(txn, pBuf, nSize, nRead, err, sErr)) return false;
  m_BlockIo[nHandle].m_nPosn += nRead;
  return true;
}

bool QzspFileSys::ReadBufCrc(uint64_t nHandle, CStr& sCrc, uint32_t nSize, uint32_t& nRead,
                             TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->ReadBufCrc(nHandle, sCrc, nSize, nRead, err, sErr);
  TavHttpTxn txn;
  SetReadHeaders(txn, nHandle, nSize);
  if (!DescrTxn(nHandle, txn, "ReadBufCrc", "", err, sErr)) return false;
  if (!QzParseUInt32(txn, "read", true, nRead, err, sErr)) return false;
  sCrc = txn.GetRecvHeader("crc");
  if (sCrc.IsEmpty()) {
    err = TavTErr_Closing;
    sErr = "no crc header";
    return false;
  }
  m_BlockIo[nHandle].m_nPosn += nRead;
  return true;
}

bool QzspFileSys::ReadBufCrcPosn(uint64_t nHandle, uint64_t nPosn, CStr& sCrc, uint32_t nSize,
                                 uint32_t& nRead, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->ReadBufCrcPosn(nHandle, nPosn, sCrc, nSize, nRead, err, sErr);
  TavHttpTxn txn;
  SetReadHeaders(txn, nHandle, nSize);
  txn.m_reqHeaders.SetOutHeader("position", IDec(static_cast<int64_t>(nPosn)));
  if (!DescrTxn(nHandle, txn, "ReadBufCrcPosn", "", err, sErr)) return false;
  sCrc = txn.GetRecvHeader("crc");
  if (sCrc.IsEmpty()) {
    err = TavTErr_Closing;
    sErr = "no crc header";
    return false;
  }
  if (!QzParseUInt32(txn, "read", true, nRead, err, sErr)) return false;
  m_BlockIo[nHandle].m_nPosn = nPosn + nRead;
  return true;
}

// --- writes ------------------------------------------------------------------

bool QzspFileSys::WriteBufPosn(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData,
                               uint32_t nCount, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->WriteBufPosn(nHandle, nPosn, pData, nCount, err, sErr);
  TavHttpTxn txn;
  SetWriteRequest(txn, nHandle, pData, nCount);
  txn.m_reqHeaders.SetOutHeader("position", IDec(static_cast<int64_t>(nPosn)));
  if (!DescrTxn(nHandle, txn, "WriteBufPosn", "", err, sErr)) return false;
  m_BlockIo[nHandle].m_nPosn += nCount;
  return true;
}

bool QzspFileSys::WriteBufPosnEx(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData,
                                 uint32_t nCount, int nInfoFlags, CFileInfo& info, TavTermErr& err,
                                 CStr& sErr) {
  if (m_pLocalFS)
    return m_pLocalFS->WriteBufPosnEx(nHandle, nPosn, pData, nCount, nInfoFlags, info, err, sErr);
  TavHttpTxn txn;
  SetWriteRequest(txn, nHandle, pData, nCount);
  txn.m_reqHeaders.SetOutHeader("position", IDec(static_cast<int64_t>(nPosn)));
  txn.m_reqHeaders.SetOutHeader("info-mode", IDec(nInfoFlags));
  if (!DescrTxn(nHandle, txn, "WriteBufPosnEx", "", err, sErr)) return false;
  if (!ReadBodyRecords(txn.m_sRecvBodyStrA, {IfBit(nInfoFlags, 1, info)},
                       "WriteBufPosnEx body: ", err, sErr))
    return false;
  m_BlockIo[nHandle].m_nPosn += nCount;
  return true;
}

bool QzspFileSys::WriteBufPosnReqEx(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData,
                                    uint32_t nCount, int nInfoFlags, TavTermErr& err, CStr& sErr) {
  if (!EnsureDescriptorReq(nHandle, err, sErr)) return false;
  TavHttpTxn txn;
  SetWriteRequest(txn, nHandle, pData, nCount);
  txn.m_reqHeaders.SetOutHeader("position", IDec(static_cast<int64_t>(nPosn)));
  txn.m_reqHeaders.SetOutHeader("info-mode", IDec(nInfoFlags));
  return FileApiTxnReq(txn, "WriteBufPosnEx", "", err, sErr);
}

bool QzspFileSys::WriteBufPosnReqExBody(uint64_t nHandle, uint64_t nPosn, const CStr& body,
                                        int nInfoFlags, TavTermErr& err, CStr& sErr) {
  if (!EnsureDescriptorReq(nHandle, err, sErr)) return false;
  TavHttpTxn txn;
  SetDix(txn, nHandle);
  if (!body.IsEmpty()) {
    txn.m_sSendBodyStrA = body;  // shared, not copied
    txn.m_nSendBodyLen = body.GetLength();
  }
  txn.m_reqHeaders.SetOutHeader("position", IDec(static_cast<int64_t>(nPosn)));
  txn.m_reqHeaders.SetOutHeader("info-mode", IDec(nInfoFlags));
  return FileApiTxnReq(txn, "WriteBufPosnEx", "", err, sErr);
}

bool QzspFileSys::WriteBufPosnRespEx(uint64_t nHandle, int nInfoFlags, CFileInfo& info,
                                     TavTermErr& err, CStr& sErr) {
  info.Empty();
  TavHttpTxn txn;
  const bool bOk = FileApiTxnResp(txn, err, sErr);
  NoteReply(nHandle, bOk, err, sErr);
  if (!bOk) return false;
  return ReadBodyRecords(txn.m_sRecvBodyStrA, {IfBit(nInfoFlags, 1, info)},
                         "WriteBufPosnRespEx body: ", err, sErr);
}

bool QzspFileSys::WriteBufPosnReq(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData,
                                  uint32_t nCount, TavTermErr& err, CStr& sErr) {
  if (!EnsureDescriptorReq(nHandle, err, sErr)) return false;
  TavHttpTxn txn;
  SetWriteRequest(txn, nHandle, pData, nCount);
  txn.m_reqHeaders.SetOutHeader("position", IDec(static_cast<int64_t>(nPosn)));
  return FileApiTxnReq(txn, "WriteBufPosn", "", err, sErr);
}

bool QzspFileSys::WriteBufPosnResp(uint64_t nHandle, uint32_t& nWritten, TavTermErr& err,
                                   CStr& sErr) {
  return CollectWrite(nHandle, nWritten, err, sErr);
}

bool QzspFileSys::WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                           CStr& sErr) {
  if (m_pLocalFS) return m_pLocalFS->WriteBuf(nHandle, pData, nCount, err, sErr);
  TavHttpTxn txn;
  SetWriteRequest(txn, nHandle, pData, nCount);
  if (!DescrTxn(nHandle, txn, "WriteBuf", "", err, sErr)) return false;
  m_BlockIo[nHandle].m_nPosn += nCount;
  return true;
}

bool QzspFileSys::WriteBufReq(uint64_t nHandle, const uint8_t* pData, uint32_t nCount,
                              TavTermErr& err, CStr& sErr) {
  if (!EnsureDescriptorReq(nHandle, err, sErr)) return false;
  (void)m_BlockIo[nHandle];
  TavHttpTxn txn;
  SetWriteRequest(txn, nHandle, pData, nCount);
  return FileApiTxnReq(txn, "WriteBuf", "", err, sErr);
}

bool QzspFileSys::WriteBufResp(uint64_t nHandle, uint32_t& nWritten, TavTermErr& err, CStr& sErr) {
  return CollectWrite(nHandle, nWritten, err, sErr);
}

// The answered request comes back with its body: a success confirms its
// bytes, a failure confirms none.
bool QzspFileSys::CollectWrite(uint64_t nHandle, uint32_t& nWritten, TavTermErr& err, CStr& sErr) {
  nWritten = 0;
  TavHttpTxn txn;
  const bool bOk = FileApiTxnResp(txn, err, sErr);
  NoteReply(nHandle, bOk, err, sErr);
  if (!bOk) return false;
  nWritten = static_cast<uint32_t>(txn.m_sSendBodyStrA.GetLength());
  m_BlockIo[nHandle].m_nPosn += nWritten;
  return true;
}
