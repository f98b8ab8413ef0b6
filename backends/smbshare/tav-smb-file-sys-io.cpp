// tav-smb-file-sys-io.cpp: block-I/O descriptors, blocking and pipelined
// reads and writes and the whole-file transfer of the SMB share file
// system (tav-smb-file-sys.h).
#include <memory>

#include "backends/smbshare/tav-smb-file-sys.h"
#include "portable/crypto/tav-digest.h"

using CStr = TAV::CStringT<char>;

namespace {

// Gives these methods the same one-line error return as in the other files of the file system:
// kind, message and false.
bool Fail(TavTermErr& err, CStr& sErr, const CStr& sMsg) {
  err = TavTErr_Failure;
  sErr = sMsg;
  return false;
}

}  // namespace

// Uses `Lookup` and not the index operator, which would create an entry for an unknown handle. The
// result points into the map and is null when there is no entry.
TavSmbFileDescriptor* TavSmbFileSys::Handle(uint64_t nHandle) {
  auto* p = m_handles.Lookup(nHandle);
  return p ? &p->m_value : nullptr;
}

// A descriptor counts as open only when three maps agree: a record in `m_BlockIo`, a server handle
// that is not nil, and an offset. `OpenFile` fills all three and `CloseFile` undoes them; the
// methods that work on a descriptor check here before they use the maps.
bool TavSmbFileSys::IsBlockIODescriptorOpen(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  unsigned long long n = nHandle;
  if (m_BlockIo.Lookup(nHandle) == nullptr)
    return Fail(err, sErr, CStr().Format("bad block I/O descriptor %llu", n));
  TavSmbFileDescriptor* pFd = Handle(nHandle);
  if (pFd == nullptr || pFd->IsNil())
    return Fail(err, sErr, CStr().Format("file not open at block I/O descriptor %llu", n));
  if (m_offsets.Lookup(nHandle) == nullptr) {
    TAV_SOFTASSERT(!"local offset present");
    return Fail(err, sErr,
                CStr().Format("local offset not present at block I/O descriptor %llu", n));
  }
  return true;
}

// `nMode` packs three things: the low two bits choose reading or writing, the bits in 0xFC the
// disposition, and 0x100 to 0x400 what others may do with the file meanwhile. The maps are filled
// only after the server has opened the file, so a failed call leaves the descriptor closed.
bool TavSmbFileSys::OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info,
                             TavTermErr& err, CStr& sErr) {
  // Here "not open" is the expected answer, so its message goes into throwaway variables.
  TavTermErr e0;
  CStr s0;
  if (IsBlockIODescriptorOpen(nHandle, e0, s0)) {
    TAV_SOFTASSERT(!"descriptor not open yet");
    return Fail(err, sErr,
                CStr().Format("file already open at block I/O descriptor %llu",
                              static_cast<unsigned long long>(nHandle)));
  }
  if (!m_bConnected) return Fail(err, sErr, "not connected");
  CStr sShare, sInner;
  if (!Split(sPath, sShare, sInner, err, sErr)) return false;
  // The inner path is empty for the list of shares as well as for a share itself, so this one test
  // refuses both.
  if (sInner.IsEmpty()) return Fail(err, sErr, "open file: refusing to open share root");
  TavSmbFileClientOperation op;
  op.m_nType = TavSmbOp_Open;
  op.m_sShare = sShare;
  op.m_sPath = sInner;
  // Exactly one disposition bit may be set: 4 creates a new file, 8 opens an existing one, 16
  // opens or creates, 32 overwrites an existing file, 64 overwrites or creates. Two bits together,
  // such as 12, end in the default case and are refused.
  switch (nMode & 0xFC) {
    case 4:
      op.m_nDisposition = 2;
      break;
    case 8:
      op.m_nDisposition = 1;
      break;
    case 16:
      op.m_nDisposition = 3;
      break;
    case 32:
      op.m_nDisposition = 4;
      break;
    case 64:
      op.m_nDisposition = 5;
      break;
    case 0:
      op.m_nDisposition = 1;
      break;  // no disposition given: open existing
    default:
      return Fail(err, sErr, CStr().Format("bad open file disposition %d", nMode & 0xFC));
  }
  // The SMB access masks for reading and for writing; the third is the two combined: 0x20089 |
  // 0x116 = 0x2019F.
  switch (nMode & 3) {
    case 0:
      op.m_nDesiredAccess = 0x20089;
      break;
    case 1:
      op.m_nDesiredAccess = 0x116;
      break;
    case 2:
      op.m_nDesiredAccess = 0x2019F;
      break;
    default:
      return Fail(err, sErr, CStr().Format("bad open file rw-mode %d", nMode & 3));
  }
  // With none of the three bits set the file is opened exclusively. Otherwise 0x200 lets others
  // read, 0x400 write and 0x100 delete.
  op.m_nShareAccess = 0;
  if (nMode & 0x200) op.m_nShareAccess |= 1;
  if (nMode & 0x400) op.m_nShareAccess |= 2;
  if (nMode & 0x100) op.m_nShareAccess |= 4;
  op.m_nAttributesIn = 0x80;
  // This create option makes the server refuse a folder, which fits the file flags set in `info`
  // below.
  op.m_nOptions = 0x40;
  op.m_nTransferSize = m_client.GetMaxTransferUnit();
  if (!Run(op, err, sErr)) return false;
  if (!op.m_pFiles) {
    // The server has opened the file, but no map knows the handle yet, so it has to be closed here
    // or nothing could close it later.
    m_client.Close(op.m_handle, e0, s0);
    return Fail(err, sErr, "null file info in OpenFile");
  }
  if (op.m_pFiles->empty()) {
    m_client.Close(op.m_handle, e0, s0);
    return Fail(err, sErr, "no file info on OpenDownload");
  }
  info = op.m_pFiles->front();
  info.bIsFolder = false;
  info.bIsLink = false;
  info.bIsFile = true;
  // From here the descriptor counts as open. Both positions start at 0: the one in the record and
  // the one in `m_offsets`.
  m_BlockIo[nHandle].InitRW(sPath, nMode);
  m_handles[nHandle] = op.m_handle;
  m_offsets[nHandle] = 0;
  m_writeQueue.clear();
  return true;
}

// Closing a descriptor that is not open succeeds, though `err` and `sErr` then hold the "not open"
// message; only the result counts. The maps are reset even when the server's close fails, so the
// descriptor can be opened again.
bool TavSmbFileSys::CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  if (!IsBlockIODescriptorOpen(nHandle, err, sErr)) return true;
  bool bOk = m_client.Close(*Handle(nHandle), err, sErr);
  m_BlockIo[nHandle].InitRW(CStr(), 0);
  m_BlockIo.RemoveKey(nHandle);
  // The handle entry stays in the map as nil, and the offset as 0. The missing `m_BlockIo` record
  // alone already marks the descriptor as closed.
  Handle(nHandle)->SetNil();
  m_offsets[nHandle] = 0;
  return bOk;
}

bool TavSmbFileSys::GetInfoByHandle(uint64_t nHandle, CFileInfo& info, TavTermErr& err,
                                    CStr& sErr) {
  if (!IsBlockIODescriptorOpen(nHandle, err, sErr)) return false;
  return m_client.GetInfo(*Handle(nHandle), info, err, sErr);
}

bool TavSmbFileSys::SetFileModTimeByHandle(uint64_t nHandle, uint32_t tMod, uint32_t tCre,
                                           TavTermErr& err, CStr& sErr) {
  if (!IsBlockIODescriptorOpen(nHandle, err, sErr)) return false;
  // Times are set by path: the client's set-attributes operation names the
  // file by share and path.
  return SetTimes(m_BlockIo[nHandle].m_sPath, tMod, tCre, err, sErr);
}

// There are two positions per descriptor. `m_nPosn` is where blocking calls work and how far
// responses have arrived; `m_offsets` is where the next pipelined request goes. A seek sets both,
// so that either way of reading or writing starts at the same place.
bool TavSmbFileSys::SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) {
  if (!IsBlockIODescriptorOpen(nHandle, err, sErr)) return false;
  m_BlockIo[nHandle].m_nPosn = nPosn;
  m_offsets[nHandle] = nPosn;
  return true;
}

// Also moves the position to the new end of the file. The move comes first and stays in force if
// the server then refuses the length.
bool TavSmbFileSys::SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) {
  if (!SetFilePosn(nHandle, nLength, err, sErr)) return false;
  return m_client.SetFileLength(*Handle(nHandle), nLength, err, sErr);
}

// Reads in pieces no larger than the client's transfer unit. With a unit of 65536, a call for
// 100000 bytes makes reads of 65536 and 34464. The end of the file is no error: the result is true
// and `nRead` is smaller than `nSize`, or 0.
bool TavSmbFileSys::ReadBuf(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                            TavTermErr& err, CStr& sErr) {
  nRead = 0;
  if (!IsBlockIODescriptorOpen(nHandle, err, sErr)) return false;
  CQzBlockIoDescr& rec = m_BlockIo[nHandle];
  uint64_t& nOffset = m_offsets[nHandle];
  // At least 1, because a unit of 0 would give empty pieces and the loop would make no progress.
  const uint32_t nUnit = std::max<uint32_t>(m_client.GetMaxTransferUnit(), 1);
  while (nRead < nSize) {
    uint32_t nWant = std::min(nUnit, nSize - nRead);
    uint32_t nGot = 0;
    if (!m_client.ReadFile(*Handle(nHandle), rec.m_nPosn, pBuf + nRead, nWant, nGot, err, sErr))
      return false;
    if (nGot == 0) break;
    nRead += nGot;
    rec.m_nPosn += nGot;
    // The pipelined offset moves along, so that a later `ReadBufReq` continues where this read
    // ended.
    nOffset += nGot;
    // A file's READ comes back short only at its end: asking again would
    // cost one more round trip for the 0 bytes that follow.
    if (nGot < nWant) break;
  }
  return true;
}

// Sends the read requests without waiting for their data. Only the offset in `m_offsets` advances;
// `m_nPosn` follows when `ReadBufResp` collects the answers, so several requests can be under way
// at once.
bool TavSmbFileSys::ReadBufReq(uint64_t nHandle, uint32_t nSize, TavTermErr& err, CStr& sErr) {
  if (!IsBlockIODescriptorOpen(nHandle, err, sErr)) return false;
  uint64_t& nOffset = m_offsets[nHandle];
  const uint32_t nUnit = std::max<uint32_t>(m_client.GetMaxTransferUnit(), 1);
  for (uint32_t nSent = 0; nSent < nSize;) {
    uint32_t nPiece = std::min(nUnit, nSize - nSent);
    if (!m_client.ReadFileSend(*Handle(nHandle), nOffset, nPiece, err, sErr)) return false;
    nOffset += nPiece;
    nSent += nPiece;
  }
  return true;
}

// Collects the answers to one `ReadBufReq`. `nSize` must be the size given there, because the
// number of responses is worked out from it and not stored. Answers are taken in the order of the
// requests.
bool TavSmbFileSys::ReadBufResp(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                                TavTermErr& err, CStr& sErr) {
  nRead = 0;
  if (nSize == 0) return Fail(err, sErr, "zero buffer size");
  if (!IsBlockIODescriptorOpen(nHandle, err, sErr)) return false;
  CQzBlockIoDescr& rec = m_BlockIo[nHandle];
  const uint32_t nUnit = std::max<uint32_t>(m_client.GetMaxTransferUnit(), 1);
  // Rounds up to match the pieces that were sent: with a unit of 65536, 100000 bytes give (100000
  // + 65535) / 65536 = 2 responses.
  const uint32_t nResponses = (nSize + nUnit - 1) / nUnit;
  bool bOk = true;
  for (uint32_t i = 0; i < nResponses; i++) {
    uint32_t nWant = nRead < nSize ? std::min(nUnit, nSize - nRead) : nUnit;
    uint32_t nGot = 0;
    // Every response is collected, also after a failure, so that none is
    // left for the next caller; the first error is the result.
    TavTermErr e2;
    CStr s2;
    if (nRead >= nSize) {
      // The caller's buffer is full, so a further response goes into a scratch buffer instead of
      // past its end. Any bytes in it mean that sizes do not match, which is an error.
      std::unique_ptr<uint8_t[]> pSink(new uint8_t[nUnit]);
      if (!m_client.ReadFileReceive(nUnit, pSink.get(), nGot, e2, s2) && bOk) {
        err = e2;
        sErr = s2;
        bOk = false;
      }
      if (nGot > 0 && bOk) {
        TAV_SOFTASSERT(!"buffer overrun");
        return Fail(err, sErr, "buffer overrun");
      }
      continue;
    }
    if (!m_client.ReadFileReceive(nWant, pBuf + nRead, nGot, e2, s2)) {
      if (bOk) {
        err = e2;
        sErr = s2;
      }
      bOk = false;
      continue;
    }
    // After a failed piece the later ones would leave a gap, so their bytes are received but not
    // counted, and neither `nRead` nor the position moves.
    if (!bOk) continue;
    nRead += nGot;
    rec.m_nPosn += nGot;
    if (nRead > nSize) {
      TAV_SOFTASSERT(!"buffer overrun");
      return Fail(err, sErr, "buffer overrun");
    }
  }
  return bOk;
}

// Reads as `ReadBuf` does and returns the MD5 of the data as a hex string. The hash covers only
// the `nRead` bytes received, which near the end of the file are fewer than `nSize`.
bool TavSmbFileSys::ReadBufCrc(uint64_t nHandle, CStr& sCrc, uint32_t nSize, uint32_t& nRead,
                               TavTermErr& err, CStr& sErr) {
  std::unique_ptr<uint8_t[]> pBuf(new uint8_t[nSize ? nSize : 1]);
  if (!ReadBuf(nHandle, pBuf.get(), nSize, nRead, err, sErr)) return false;
  sCrc = QzMd5HashAsHexStr2(pBuf.get(), nRead);
  return true;
}

// Writes piece by piece at `m_nPosn` and moves both positions after each piece. After a failure
// they show how far the write got, since no count is returned.
bool TavSmbFileSys::WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount,
                             TavTermErr& err, CStr& sErr) {
  if (!IsBlockIODescriptorOpen(nHandle, err, sErr)) return false;
  CQzBlockIoDescr& rec = m_BlockIo[nHandle];
  uint64_t& nOffset = m_offsets[nHandle];
  const uint32_t nUnit = std::max<uint32_t>(m_client.GetMaxTransferUnit(), 1);
  for (uint32_t nDone = 0; nDone < nCount;) {
    uint32_t nPiece = std::min(nUnit, nCount - nDone);
    if (!m_client.WriteFile(*Handle(nHandle), pData + nDone, nPiece, rec.m_nPosn, err, sErr))
      return false;
    rec.m_nPosn += nPiece;
    nOffset += nPiece;
    nDone += nPiece;
  }
  return true;
}

// Sends the write requests and notes how many there were, so that `WriteBufResp` knows how many
// answers belong to this call. With a unit of 65536, 100000 bytes add a 2 to the queue.
bool TavSmbFileSys::WriteBufReq(uint64_t nHandle, const uint8_t* pData, uint32_t nCount,
                                TavTermErr& err, CStr& sErr) {
  if (!IsBlockIODescriptorOpen(nHandle, err, sErr)) return false;
  uint64_t& nOffset = m_offsets[nHandle];
  const uint32_t nUnit = std::max<uint32_t>(m_client.GetMaxTransferUnit(), 1);
  int nRequests = 0;
  for (uint32_t nDone = 0; nDone < nCount;) {
    uint32_t nPiece = std::min(nUnit, nCount - nDone);
    if (!m_client.WriteFileSend(*Handle(nHandle), nOffset, pData + nDone, nPiece, err, sErr)) {
      // After a failed send the noted counts no longer describe what can still be collected, so
      // they are all dropped.
      m_writeQueue.clear();
      return false;
    }
    nOffset += nPiece;
    nDone += nPiece;
    nRequests++;
  }
  // A call with `nCount` 0 adds a 0, which keeps one queue entry for each request call and lets
  // the matching `WriteBufResp` succeed with nothing to collect.
  m_writeQueue.push_back(nRequests);
  return true;
}

// Takes the oldest count from the queue and collects that many answers, so calls must come in the
// order of the `WriteBufReq` calls. `nWritten` is the sum of what the server confirmed, and
// `m_nPosn` moves by the same amount.
bool TavSmbFileSys::WriteBufResp(uint64_t nHandle, uint32_t& nWritten, TavTermErr& err,
                                 CStr& sErr) {
  nWritten = 0;
  if (m_writeQueue.empty()) {
    TAV_SOFTASSERT(!"write queue empty");
    return Fail(err, sErr, "write queue empty");
  }
  if (!IsBlockIODescriptorOpen(nHandle, err, sErr)) return false;
  CQzBlockIoDescr& rec = m_BlockIo[nHandle];
  int nRequests = m_writeQueue.front();
  m_writeQueue.pop_front();
  for (int i = 0; i < nRequests; i++) {
    uint32_t nOne = 0;
    if (!m_client.WriteFileReceive(nOne, err, sErr)) {
      m_writeQueue.clear();
      return false;
    }
    nWritten += nOne;
    rec.m_nPosn += nOne;
  }
  return true;
}

bool TavSmbFileSys::OpenUpload(const CStr& sPath, const CFileInfo& /*info*/, TavTermErr& err,
                               CStr& sErr) {
  CFileInfo got;
  // Mode 65 is 64 + 1: overwrite or create, write only. No sharing bit is set, so nobody else can
  // open the file during the upload. Whole-file transfers share one fixed descriptor, so only one
  // upload or download can be open at a time.
  return OpenFile(QzBlockIo_WholeFile, sPath, 65, got, err, sErr);
}

bool TavSmbFileSys::UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  return WriteBuf(QzBlockIo_WholeFile, pData, nCount, err, sErr);
}

bool TavSmbFileSys::UploadBufReq(const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                                 CStr& sErr) {
  return WriteBufReq(QzBlockIo_WholeFile, pData, nCount, err, sErr);
}

bool TavSmbFileSys::UploadBufResp(TavTermErr& err, CStr& sErr) {
  uint32_t nWritten = 0;
  return WriteBufResp(QzBlockIo_WholeFile, nWritten, err, sErr);
}

// The success flag is not used: after an aborted upload the handle is closed in the same way, and
// what was written stays on the share.
bool TavSmbFileSys::CloseUpload(bool /*bSuccess*/, TavTermErr& err, CStr& sErr) {
  return CloseFile(QzBlockIo_WholeFile, err, sErr);
}

bool TavSmbFileSys::OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  // Mode 1800 is 0x708, that is 0x400 + 0x200 + 0x100 + 8: open an existing file for reading while
  // others may read, write and delete it.
  return OpenFile(QzBlockIo_WholeFile, sPath, 1800, info, err, sErr);
}

bool TavSmbFileSys::DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                                CStr& sErr) {
  return ReadBuf(QzBlockIo_WholeFile, pBuf, nSize, nRead, err, sErr);
}

bool TavSmbFileSys::DownloadBufReq(uint32_t nSize, TavTermErr& err, CStr& sErr) {
  return ReadBufReq(QzBlockIo_WholeFile, nSize, err, sErr);
}

// `nSize` has to repeat the value of the matching `DownloadBufReq`, as `ReadBufResp` derives the
// number of answers from it.
bool TavSmbFileSys::DownloadBufResp(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                                    CStr& sErr) {
  return ReadBufResp(QzBlockIo_WholeFile, pBuf, nSize, nRead, err, sErr);
}

bool TavSmbFileSys::CloseDownload(bool /*bSuccess*/, TavTermErr& err, CStr& sErr) {
  return CloseFile(QzBlockIo_WholeFile, err, sErr);
}
