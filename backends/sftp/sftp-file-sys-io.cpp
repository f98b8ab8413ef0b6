// sftp-file-sys-io.cpp: files by handle and whole-file transfers of
// `TavSftpFileSys` (sftp-file-sys.h); reads are pipelined.
#include <fcntl.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <vector>

#include "backends/sftp/sftp-file-sys.h"

// Keeps a table of open remote files under handles the caller chooses, and moves bytes through it.
// OpenFile adds an entry; later calls fetch it with Find, which fills the error and returns null
// for an unknown handle, and whose pointer is dead once the entry is erased. ReadBuf and WriteBuf
// build SFTP packets themselves and read the answers from the raw channel, so they must consume
// what they asked for, or mark the connection dead, before libssh uses the session again. Uploads
// and downloads are a thin layer over the same table at handle 0, so one such transfer can be open
// at a time.
TavSftpFileSys::COpen* TavSftpFileSys::Find(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  auto it = m_open.find(nHandle);
  if (it == m_open.end()) {
    err = TavTErr_Failure;
    sErr.Format("SFTP: no open file %lld", static_cast<long long>(nHandle));
    return nullptr;
  }
  return &it->second;
}

// Opens the remote file and enters it in the table only after the server has agreed, so a failed
// open leaves no entry behind. A handle in use is refused, because overwriting its entry would
// lose the file it holds.
bool TavSftpFileSys::OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info,
                              TavTermErr& err, CStr& sErr) {
  if (!Ready(err, sErr)) return false;
  if (m_open.count(nHandle) != 0) {
    err = TavTErr_Failure;
    sErr.Format("SFTP: file %lld is open already", static_cast<long long>(nHandle));
    return false;
  }
  int nAccess = nMode & 3;
  // The low two bits choose the access: 0 reads, 1 writes, 2 or 3 do both. The higher bits add to
  // it, so mode 65 (64 + 1) becomes O_WRONLY | O_CREAT | O_TRUNC, which is what OpenUpload asks
  // for.
  int nFlags = nAccess == 0 ? O_RDONLY : nAccess == 1 ? O_WRONLY : O_RDWR;
  if (nMode & 4) nFlags |= O_CREAT | O_EXCL;
  if (nMode & 16) nFlags |= O_CREAT;
  if (nMode & 32) nFlags |= O_TRUNC;
  if (nMode & 64) nFlags |= O_CREAT | O_TRUNC;
  CStr sWire = WirePath(sPath);
  sftp_file f = sftp_open(m_pSftp, sWire, nFlags, 0666);
  if (f == nullptr) {
    SftpFail("open", sPath, err, sErr);
    // An exclusive create on an existing file may come back as a plain failure, so the path is
    // looked up to give the more exact error. SftpFail has to run first, since the lookup replaces
    // the session's last error.
    if ((nFlags & O_EXCL) != 0 && err == TavTErr_Failure) {
      sftp_attributes a = sftp_lstat(m_pSftp, sWire);
      if (a != nullptr) {
        sftp_attributes_free(a);
        err = TavTErr_AlreadyExists;
      }
    }
    return false;
  }
  // The attributes are a bonus: when fstat fails the open still succeeds and `info` stays as the
  // caller passed it.
  sftp_attributes a = sftp_fstat(f);
  if (a != nullptr) {
    InfoOf(a, CStr(), info);
    sftp_attributes_free(a);
    // Attributes fetched by handle carry no useful name, so the caller's path is put in after
    // InfoOf, which clears `info` first.
    info.sNameA = sPath;
  }
  COpen& o = m_open[nHandle];
  o.pFile = f;
  o.nMode = nMode;
  o.sPath = sPath;
  return true;
}

// Asks the server afresh through the open handle, so the size includes what was written since
// OpenFile. The empty wire path tells InfoOf not to follow links.
bool TavSftpFileSys::GetInfoByHandle(uint64_t nHandle, CFileInfo& info, TavTermErr& err,
                                     CStr& sErr) {
  COpen* p = Find(nHandle, err, sErr);
  if (p == nullptr) return false;
  sftp_attributes a = sftp_fstat(p->pFile);
  if (a == nullptr) return SftpFail("stat", p->sPath, err, sErr);
  InfoOf(a, CStr(), info);
  sftp_attributes_free(a);
  info.sNameA = p->sPath;
  return true;
}

bool TavSftpFileSys::GetFileModePath(uint64_t nHandle, int& nMode, CStr& sPath, TavTermErr& err,
                                     CStr& sErr) {
  COpen* p = Find(nHandle, err, sErr);
  if (p == nullptr) return false;
  nMode = p->nMode;
  sPath = p->sPath;
  return true;
}

bool TavSftpFileSys::FlushFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  COpen* p = Find(nHandle, err, sErr);
  if (p == nullptr) return false;
  // Nothing is sent, and the call succeeds, when the server lacks the fsync extension or the file
  // was opened for reading.
  if (m_bFsync && (p->nMode & 3) != 0 && sftp_fsync(p->pFile) != 0) {
    return SftpFail("fsync", p->sPath, err, sErr);
  }
  return true;
}

bool TavSftpFileSys::CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  COpen* p = Find(nHandle, err, sErr);
  if (p == nullptr) return false;
  // The path is copied because erasing the entry destroys `*p`, and the error text below still
  // needs it. The entry goes even when the close fails, so the handle number is free again either
  // way.
  CStr sPath = p->sPath;
  int rc = sftp_close(p->pFile);
  m_open.erase(nHandle);
  // A close that fails may have lost written bytes: it is reported.
  if (rc != SSH_NO_ERROR) return SftpFail("close", sPath, err, sErr);
  return true;
}

// The position is kept on this side: SFTP reads and writes name their offset in the request, so
// getting or setting it needs no traffic.
bool TavSftpFileSys::GetFilePosn(uint64_t nHandle, uint64_t& nPosn, TavTermErr& err, CStr& sErr) {
  COpen* p = Find(nHandle, err, sErr);
  if (p == nullptr) return false;
  nPosn = p->nPosn;
  return true;
}

bool TavSftpFileSys::SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) {
  COpen* p = Find(nHandle, err, sErr);
  if (p == nullptr) return false;
  p->nPosn = nPosn;
  return true;
}

// Sends a setstat whose flags name the size alone, so mode, owner and times stay as they are. It
// goes by the stored path, not the file handle, and leaves the entry's position where it was.
bool TavSftpFileSys::SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err,
                                   CStr& sErr) {
  COpen* p = Find(nHandle, err, sErr);
  if (p == nullptr) return false;
  sftp_attributes_struct attr = {};
  attr.flags = SSH_FILEXFER_ATTR_SIZE;
  attr.size = nLength;
  if (sftp_setstat(m_pSftp, WirePath(p->sPath), &attr) != 0) {
    return SftpFail("set the length of", p->sPath, err, sErr);
  }
  return true;
}

namespace {

// Appends `n` with its highest byte first, as SFTP wants: 0x01020304 becomes 01 02 03 04.
void Put32(std::vector<uint8_t>& v, uint32_t n) {
  v.push_back(static_cast<uint8_t>(n >> 24));
  v.push_back(static_cast<uint8_t>(n >> 16));
  v.push_back(static_cast<uint8_t>(n >> 8));
  v.push_back(static_cast<uint8_t>(n));
}

// The casts come before the shifts because a byte is promoted to a signed int, where 0x80 << 24
// would not fit.
uint32_t Get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Reads exactly `n` bytes of the SFTP channel.
bool ReadExactly(ssh_channel ch, uint8_t* p, size_t n) {
  while (n > 0) {
    // The channel may hand over fewer bytes than asked, hence the loop. Zero (end of stream) and
    // negative results both count as failure, since a partial packet is of no use to the callers.
    int rc = ssh_channel_read(ch, p, static_cast<uint32_t>(n), 0);
    if (rc <= 0) return false;
    p += rc;
    n -= static_cast<size_t>(rc);
  }
  return true;
}

uint64_t Get64(const uint8_t* p) { return (uint64_t(Get32(p)) << 32) | Get32(p + 4); }

// The largest write request used: larger ones gain nothing more.
constexpr uint32_t kMaxWriteSize = 256 * 1024;

}  // namespace

// Writes go out in requests as large as the server accepts (OpenSSH's
// "limits@openssh.com" extension names its largest write), up to 256 KiB,
// so the status answers to read back are fewer; without the extension,
// or when its answer is unusable, the size every server takes (32 KiB).
// The reply is read on the raw channel like the pipelined answers, before
// libssh is used again.
uint32_t TavSftpFileSys::WriteRequestSize() {
  // The answer is kept per session, so the server is asked once and later writes pay no round
  // trip.
  if (m_pWriteSizeOf == m_pSftp) return m_nWriteSize;
  m_pWriteSizeOf = m_pSftp;
  // The default is stored before asking, so every early return below leaves a usable size and a
  // failed question is not repeated on this session.
  m_nWriteSize = kBlockSize;
  if (sftp_extension_supported(m_pSftp, "limits@openssh.com", "1") == 0) return m_nWriteSize;
  static const char kName[] = "limits@openssh.com";
  const uint32_t nName = sizeof kName - 1;
  const uint32_t id = ++m_pSftp->id_counter;
  std::vector<uint8_t> packet;
  // The length field does not count itself: type 1, id 4, name length 4 and the 18 characters of
  // the name make 27.
  Put32(packet, 1 + 4 + 4 + nName);
  packet.push_back(SSH_FXP_EXTENDED);
  Put32(packet, id);
  Put32(packet, nName);
  packet.insert(packet.end(), kName, kName + nName);
  ssh_channel ch = m_pSftp->channel;
  uint8_t head[9];
  if (ssh_channel_write(ch, packet.data(), static_cast<uint32_t>(packet.size())) !=
          static_cast<int>(packet.size()) ||
      !ReadExactly(ch, head, sizeof head)) {
    // After a failed or partial exchange the next bytes on the channel may belong to any packet,
    // so the session is marked unusable; WriteBuf checks this flag right after the call.
    m_bConnected = false;
    return m_nWriteSize;
  }
  const uint32_t nLen = Get32(head);
  // The type and the id are 5 of the counted bytes and are already in `head`, so a smaller length
  // is malformed. The upper bound keeps a bad length from causing a huge allocation.
  if (nLen < 5 || nLen > 4096) {
    m_bConnected = false;
    return m_nWriteSize;
  }
  std::vector<uint8_t> body(nLen - 5);
  if (!ReadExactly(ch, body.data(), body.size())) {
    m_bConnected = false;
    return m_nWriteSize;
  }
  // max-packet-length, max-read-length, max-write-length, max-open-handles;
  // 0 is no limit given, which leaves the size every server takes. The
  // request's own fields must fit a packet beside the data.
  if (head[4] == SSH_FXP_EXTENDED_REPLY && Get32(head + 5) == id && body.size() >= 24) {
    const uint64_t nMaxPacket = Get64(body.data());
    uint64_t nMaxWrite = Get64(body.data() + 16);
    if (nMaxPacket > 1024) {
      // With a packet limit of 262144 and no write limit given, 262144 - 1024 = 261120 bytes of
      // data are allowed. The test above keeps the subtraction from wrapping below zero.
      const uint64_t nFits = nMaxPacket - 1024;
      nMaxWrite = nMaxWrite == 0 ? nFits : std::min(nMaxWrite, nFits);
    }
    // A smaller limit is ignored and the default kept, so the size returned lies between 32 KiB
    // and 256 KiB.
    if (nMaxWrite >= kBlockSize) {
      m_nWriteSize = static_cast<uint32_t>(std::min<uint64_t>(nMaxWrite, kMaxWriteSize));
    }
  }
  return m_nWriteSize;
}

// Reads are pipelined on the wire like writes (libssh 0.10's own
// asynchronous reads keep too few bytes in flight): up to the pipeline's
// depth of SSH_FXP_READ requests, their answers read in order straight
// into the caller's buffer. After a short answer or the end of the file
// the remaining answers are read and dropped, as their bytes would not
// follow on; a short answer only makes this read shorter.
bool TavSftpFileSys::ReadBuf(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                             TavTermErr& err, CStr& sErr) {
  // Zero is set first so that every failure reports no bytes. A read at the end of the file also
  // gives 0, but returns true.
  nRead = 0;
  COpen* p = Find(nHandle, err, sErr);
  if (p == nullptr) return false;
  ssh_channel ch = m_pSftp->channel;
  ssh_string pHandle = p->pFile->handle;
  const size_t nHandleLen = ssh_string_len(pHandle);
  const uint8_t* pHandleData = static_cast<const uint8_t*>(ssh_string_data(pHandle));
  // One request awaiting its answer: its id, where its bytes go in `pBuf`, and how many were asked
  // for.
  struct CAsk {
    uint32_t id, nAt, nLen;
  };
  std::vector<CAsk> inFlight;
  size_t nOldest = 0;
  uint32_t nAsked = 0, nDone = 0;
  bool bStopped = false, bBroken = false;
  uint32_t nStatus = SSH_FX_OK;
  std::vector<uint8_t> packet, scratch;
  // Each round fills the window of requests and then takes one answer. Once stopped, no more are
  // sent, but the loop runs on until those in flight are answered.
  while (!bBroken && ((nAsked < nSize && !bStopped) || nOldest < inFlight.size())) {
    while (!bStopped && nAsked < nSize && inFlight.size() - nOldest < kPipelineDepth) {
      // For 100000 bytes the requests are 32768 at 0, 32768 and 65536, then 1696 at 98304.
      uint32_t n = std::min(kBlockSize, nSize - nAsked);
      uint32_t id = ++m_pSftp->id_counter;
      uint64_t nOffset = p->nPosn + nAsked;
      packet.clear();
      Put32(packet, static_cast<uint32_t>(1 + 4 + 4 + nHandleLen + 8 + 4));
      packet.push_back(SSH_FXP_READ);
      Put32(packet, id);
      Put32(packet, static_cast<uint32_t>(nHandleLen));
      packet.insert(packet.end(), pHandleData, pHandleData + nHandleLen);
      Put32(packet, static_cast<uint32_t>(nOffset >> 32));
      Put32(packet, static_cast<uint32_t>(nOffset));
      Put32(packet, n);
      if (ssh_channel_write(ch, packet.data(), static_cast<uint32_t>(packet.size())) !=
          static_cast<int>(packet.size())) {
        bBroken = true;
        break;
      }
      inFlight.push_back({id, nAsked, n});
      nAsked += n;
    }
    if (bBroken || nOldest == inFlight.size()) break;
    // Answers are expected in the order of the requests; an id other than the oldest one's counts
    // as a broken stream.
    const CAsk ask = inFlight[nOldest++];
    uint8_t head[9];
    if (!ReadExactly(ch, head, sizeof head)) {
      bBroken = true;
      break;
    }
    uint32_t nLen = Get32(head);
    // The smallest valid answer has type, id and one 4-byte field, 9 bytes. A full block of data
    // counts 1 + 4 + 4 + 32768 = 32777, within the upper bound.
    if (nLen < 9 || nLen > kBlockSize + 64 || Get32(head + 5) != ask.id) {
      bBroken = true;
      break;
    }
    size_t nRest = nLen - 5;
    if (head[4] == SSH_FXP_DATA) {
      uint8_t lenField[4];
      if (!ReadExactly(ch, lenField, 4)) {
        bBroken = true;
        break;
      }
      uint32_t nData = Get32(lenField);
      // The first test keeps the server from writing past this request's part of `pBuf`; it also
      // bounds `nData`, so that adding 4 in the second cannot wrap.
      if (nData > ask.nLen || nData + 4 > nRest) {
        bBroken = true;
        break;
      }
      uint8_t* pTo = pBuf + ask.nAt;
      if (bStopped) {
        scratch.resize(nData);
        pTo = scratch.data();
      }
      if (!ReadExactly(ch, pTo, nData)) {
        bBroken = true;
        break;
      }
      nRest -= 4 + nData;
      if (!bStopped) {
        nDone += nData;
        // If the first of two blocks brings 1000 bytes, the second belongs at 32768 and would
        // leave a gap, so the result is 1000 and the second goes to `scratch`.
        if (nData < ask.nLen) bStopped = true;
      }
    } else if (head[4] == SSH_FXP_STATUS) {
      uint8_t code[4];
      if (nRest < 4 || !ReadExactly(ch, code, 4)) {
        bBroken = true;
        break;
      }
      nRest -= 4;
      uint32_t nCode = Get32(code);
      // End of file is no error here, and an error that arrives after the stop concerns bytes that
      // are dropped anyway.
      if (nCode != SSH_FX_EOF && nCode != SSH_FX_OK && !bStopped) nStatus = nCode;
      bStopped = true;
    } else {
      bBroken = true;
      break;
    }
    // A status also carries text after its code; it must be drained so that the next header starts
    // on a packet boundary.
    scratch.resize(nRest);
    if (nRest > 0 && !ReadExactly(ch, scratch.data(), nRest)) bBroken = true;
  }
  if (bBroken) {
    err = TavTErr_Network;
    sErr.Format("SFTP read %s: the connection broke", p->sPath.GetRawString());
    m_bConnected = false;
    return false;
  }
  if (nStatus != SSH_FX_OK) {
    // libssh did not see this answer, so its error field is set by hand for SftpFail to translate.
    m_pSftp->errnum = static_cast<int>(nStatus);
    return SftpFail("read", p->sPath, err, sErr);
  }
  // Count and position move only on success; after an error the caller can read again from the
  // same place.
  nRead = nDone;
  p->nPosn += nDone;
  UpdateStats(nDone);
  return true;
}

// Writes are pipelined on the wire itself: libssh 0.10 sends one write
// and waits for its status. Up to the pipeline's depth of SSH_FXP_WRITE
// requests go out on the session's channel with ids from the session's
// own counter, and their status answers are read back in order before
// libssh is used again, so its reader never sees them.
bool TavSftpFileSys::WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount,
                              TavTermErr& err, CStr& sErr) {
  COpen* p = Find(nHandle, err, sErr);
  if (p == nullptr) return false;
  ssh_channel ch = m_pSftp->channel;
  ssh_string pHandle = p->pFile->handle;
  const size_t nHandleLen = ssh_string_len(pHandle);
  const uint8_t* pHandleData = static_cast<const uint8_t*>(ssh_string_data(pHandle));
  std::vector<uint32_t> inFlight;  // ids, oldest first
  size_t nOldest = 0;
  uint32_t nSent = 0;
  bool bBroken = false;
  uint32_t nStatus = 0;
  std::vector<uint8_t> packet;
  // As many bytes in flight as the pipeline's depth of 32 KiB requests.
  const uint32_t nRequest = WriteRequestSize();
  // With 256 KiB requests, eight times the block size, the depth is an eighth of kPipelineDepth.
  // At least one must be allowed or the loop would never send.
  const size_t nDepth = std::max<size_t>(1, size_t(kPipelineDepth) * kBlockSize / nRequest);
  if (!m_bConnected) {
    err = TavTErr_Network;
    sErr.Format("SFTP write %s: the connection broke", p->sPath.GetRawString());
    return false;
  }
  while ((nSent < nCount || nOldest < inFlight.size()) && !bBroken) {
    while (nSent < nCount && inFlight.size() - nOldest < nDepth) {
      uint32_t n = std::min(nRequest, nCount - nSent);
      uint32_t id = ++m_pSftp->id_counter;
      uint64_t nOffset = p->nPosn + nSent;
      packet.clear();
      // As for reads, the length leaves itself out; the data bytes are part of it.
      Put32(packet, static_cast<uint32_t>(1 + 4 + 4 + nHandleLen + 8 + 4 + n));
      packet.push_back(SSH_FXP_WRITE);
      Put32(packet, id);
      Put32(packet, static_cast<uint32_t>(nHandleLen));
      packet.insert(packet.end(), pHandleData, pHandleData + nHandleLen);
      Put32(packet, static_cast<uint32_t>(nOffset >> 32));
      Put32(packet, static_cast<uint32_t>(nOffset));
      Put32(packet, n);
      packet.insert(packet.end(), pData + nSent, pData + nSent + n);
      if (ssh_channel_write(ch, packet.data(), static_cast<uint32_t>(packet.size())) !=
          static_cast<int>(packet.size())) {
        bBroken = true;
        break;
      }
      inFlight.push_back(id);
      nSent += n;
    }
    if (bBroken || nOldest == inFlight.size()) break;
    uint8_t head[9];
    if (!ReadExactly(ch, head, sizeof head)) {
      bBroken = true;
      break;
    }
    uint32_t nLen = Get32(head);
    if (nLen < 5 || nLen > (1u << 20)) {
      bBroken = true;
      break;
    }
    std::vector<uint8_t> rest(nLen - 5);
    if (!ReadExactly(ch, rest.data(), rest.size())) {
      bBroken = true;
      break;
    }
    // The answer must be a status for the oldest request and hold a 4-byte code. Anything else
    // means the stream is out of step.
    if (head[4] != SSH_FXP_STATUS || Get32(head + 5) != inFlight[nOldest] || rest.size() < 4) {
      bBroken = true;
      break;
    }
    nOldest++;
    uint32_t nCode = Get32(rest.data());
    // The first error is kept and the loop goes on, since the other requests still need their
    // answers read. Later blocks may thus reach the file although the call fails.
    if (nCode != SSH_FX_OK && nStatus == SSH_FX_OK) nStatus = nCode;
  }
  if (bBroken) {
    // The answers of the session no longer line up: it cannot go on.
    err = TavTErr_Network;
    sErr.Format("SFTP write %s: the connection broke", p->sPath.GetRawString());
    m_bConnected = false;
    return false;
  }
  if (nStatus != SSH_FX_OK) {
    m_pSftp->errnum = static_cast<int>(nStatus);
    return SftpFail("write", p->sPath, err, sErr);
  }
  // The position moves by the whole count or, on any failure, not at all.
  p->nPosn += nCount;
  UpdateStats(nCount);
  return true;
}

bool TavSftpFileSys::OpenUpload(const CStr& sPath, const CFileInfo&, TavTermErr& err, CStr& sErr) {
  m_nUploadsAsked = 0;
  CFileInfo info;
  return OpenFile(0, sPath, 64 | 1, info, err, sErr);
}

bool TavSftpFileSys::UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  return WriteBuf(0, pData, nCount, err, sErr);
}

// The write is complete, answers included, when this returns. The counter only lets UploadBufResp
// pair up with it, and errors show here, not there.
bool TavSftpFileSys::UploadBufReq(const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                                  CStr& sErr) {
  if (!WriteBuf(0, pData, nCount, err, sErr)) return false;
  m_nUploadsAsked++;
  return true;
}

bool TavSftpFileSys::UploadBufResp(TavTermErr& err, CStr& sErr) {
  if (m_nUploadsAsked == 0) {
    err = TavTErr_Failure;
    sErr = "SFTP UploadBufResp: no write is waiting for its answer";
    return false;
  }
  m_nUploadsAsked--;
  return true;
}

// The file is closed before it is deleted on an unsuccessful upload. The deletion uses its own
// error variables, so the caller sees the result of the close.
bool TavSftpFileSys::CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) {
  m_nUploadsAsked = 0;
  COpen* p = Find(0, err, sErr);
  if (p == nullptr) return false;
  CStr sPath = p->sPath;
  bool bOk = CloseFile(0, err, sErr);
  if (!bSuccess) {
    TavTermErr e;
    CStr s;
    DeleteFile(sPath, e, s);
  }
  return bOk;
}

bool TavSftpFileSys::OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  m_downloadsAsked.clear();
  return OpenFile(0, sPath, 0, info, err, sErr);
}

bool TavSftpFileSys::DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                                 CStr& sErr) {
  return ReadBuf(0, pBuf, nSize, nRead, err, sErr);
}

// Only notes the size: the read itself happens in DownloadBufResp, in the order of the requests.
bool TavSftpFileSys::DownloadBufReq(uint32_t nSize, TavTermErr& err, CStr& sErr) {
  if (Find(0, err, sErr) == nullptr) return false;
  m_downloadsAsked.push_back(nSize);
  return true;
}

bool TavSftpFileSys::DownloadBufResp(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                                     TavTermErr& err, CStr& sErr) {
  nRead = 0;
  if (m_downloadsAsked.empty()) {
    err = TavTErr_Failure;
    sErr = "SFTP DownloadBufResp: no read is waiting for its answer";
    return false;
  }
  const uint32_t nAsked = m_downloadsAsked.front();
  m_downloadsAsked.pop_front();
  // The smaller of the two sizes is read, so neither the request nor the caller's buffer is
  // exceeded.
  return ReadBuf(0, pBuf, std::min(nAsked, nSize), nRead, err, sErr);
}

bool TavSftpFileSys::CloseDownload(bool, TavTermErr& err, CStr& sErr) {
  m_downloadsAsked.clear();
  return CloseFile(0, err, sErr);
}
