// qzsp-file-sys-streams.cpp: the whole-file upload and download streams of
// the transfer-protocol file system, on descriptor 0 over the descriptor
// verbs; the download opens with "OpenLockedFile" so that the server may
// read a locked file through a snapshot.
#include "backends/qzsp/qzsp-file-sys-internal.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/core/tav-string-util.h"

using CStr = QzspFileSys::CStr;

namespace {

// The open mode of an upload (write, create or truncate) and of a download.
constexpr int kUploadMode = 65;
constexpr int kDownloadMode = 8;

// The file described by the reply's headers (an empty body): the size and
// the modification time when the server sent them.
bool TakeLockedHeaders(const TavHttpTxn& txn, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  const CStr sLength = txn.GetRecvHeader("locked-length");
  if (!sLength.IsEmpty()) {
    long long n = 0;
    if (!QzParseInt64(sLength, "OpenDownload: locked-length", n, err, sErr)) return false;
    info.size = n;
  }
  const CStr sModTime = txn.GetRecvHeader("locked-modtime");
  if (!sModTime.IsEmpty()) {
    unsigned long long n = 0;
    if (!QzParseUInt64(sModTime, "OpenDownload: locked-modtime", n, err, sErr)) return false;
    if (n > 0xFFFFFFFFull) {
      err = TavTErr_Failure;
      sErr = "uinteger overflow 32-bit: " + sModTime;
      return false;
    }
    info.tMod_s = static_cast<uint32_t>(n);
  }
  return true;
}

}  // namespace

bool QzspFileSys::OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err,
                             CStr& sErr) {
  m_BlockIo[QzBlockIo_WholeFile].Init(sPath, info.size < 0 ? 0 : static_cast<uint64_t>(info.size));
  CFileInfo scratch;
  return OpenFile(QzBlockIo_WholeFile, sPath, kUploadMode, scratch, err, sErr);
}

bool QzspFileSys::UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  return WriteBuf(QzBlockIo_WholeFile, pData, nCount, err, sErr);
}

bool QzspFileSys::UploadBufReq(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  return WriteBufReq(QzBlockIo_WholeFile, pData, nCount, err, sErr);
}

bool QzspFileSys::UploadBufResp(TavTermErr& err, CStr& sErr) {
  uint32_t nWritten = 0;
  return WriteBufResp(QzBlockIo_WholeFile, nWritten, err, sErr);
}

bool QzspFileSys::CloseUpload(bool, TavTermErr& err, CStr& sErr) {
  return CloseFile(QzBlockIo_WholeFile, err, sErr);
}

bool QzspFileSys::OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (m_pLocalFS) {
    m_pLocalFS->m_bOpenSnapshot = m_bOpenSnapshot;
    return m_pLocalFS->OpenDownload(sPath, info, err, sErr);
  }
  m_BlockIo[QzBlockIo_WholeFile].Init(sPath, info.size < 0 ? 0 : static_cast<uint64_t>(info.size));
  TavHttpTxn txn;
  txn.m_reqHeaders.SetOutHeader("dix", "0");
  txn.m_reqHeaders.SetOutHeader("open-snapshot-of-locked", m_bOpenSnapshot ? "1" : "0");
  txn.m_reqHeaders.SetOutHeader("copy-snapshot",
                                m_Coords.conn.m_nonper.m_bCopySnapshot ? "1" : "0");
  if (!FileApiTxn(txn, "OpenLockedFile", sPath, err, sErr)) return false;
  if (txn.m_sRecvBodyStrA.IsEmpty()) {
    if (!TakeLockedHeaders(txn, info, err, sErr)) return false;
  } else if (!qzsp::ReadBodyRecords(txn.m_sRecvBodyStrA, {&info}, "OpenDownload body: ", err,
                                    sErr)) {
    return false;
  }
  info.SetFile();
  if (!txn.GetRecvHeader("locked-snapshot").IsEmpty())
    FsLog(2, "Created snapshot of a locked file: " + GetResolvedUrl(sPath));
  CQzBlockIoDescr& rec = m_BlockIo[QzBlockIo_WholeFile];
  rec.m_sPath = sPath;
  rec.m_nPosn = 0;
  rec.m_nMode = kDownloadMode;
  return true;
}

bool QzspFileSys::DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                              CStr& sErr) {
  return ReadBuf(QzBlockIo_WholeFile, pBuf, nSize, nRead, err, sErr);
}

bool QzspFileSys::DownloadBufReq(uint32_t nSize, TavTermErr& err, CStr& sErr) {
  return ReadBufReq(QzBlockIo_WholeFile, nSize, err, sErr);
}

bool QzspFileSys::DownloadBufResp(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                                  CStr& sErr) {
  return ReadBufResp(QzBlockIo_WholeFile, pBuf, nSize, nRead, err, sErr);
}

bool QzspFileSys::CloseDownload(bool, TavTermErr& err, CStr& sErr) {
  return CloseFile(QzBlockIo_WholeFile, err, sErr);
}
