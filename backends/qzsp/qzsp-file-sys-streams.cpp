// qzsp-file-sys-streams.cpp: the whole-file upload and download streams of
// the transfer-protocol file system, on descriptor 0 over the descriptor
// verbs; the download opens with "OpenLockedFile" so that the server may
// read a locked file through a snapshot.
//
// An upload replaces a file whole, with the verbs every server has: the
// bytes go to a new file beside it (".<name>.qzup-<8 hex digits>", opened
// with "create or truncate"), and `CloseUpload` renames that over the file
// with "MoveFile" only when its caller says the upload succeeded and the
// server confirmed the close; otherwise the new file is deleted ("DeleteFile",
// as far as the server can still be reached) and the old file stays whole.
// A failed close or rename fails `CloseUpload` with its reason.
// Where the new file cannot be made (access denied, say a folder we may
// not add to, or a folder that is not there), the file is opened in place
// as before, which also gives the failure its own path.
#include <sys/random.h>
#include <unistd.h>

#include <ctime>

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

// The new file beside `sPath`: ".<name>.qzup-<8 hex digits>".
CStr UploadTempPath(const CStr& sPath) {
  uint32_t n = 0;
  if (getrandom(&n, sizeof n, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof n)) {
    n = static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr));
  }
  const int nSlash = sPath.ReverseFind('/');
  CStr sTemp;
  sTemp.Format("%s/.%s.qzup-%08x", sPath.Left(nSlash < 0 ? 0 : nSlash).GetRawString(),
               sPath.Mid(nSlash + 1).GetRawString(), n);
  return sTemp;
}

}  // namespace

bool QzspFileSys::OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err,
                             CStr& sErr) {
  m_BlockIo[QzBlockIo_WholeFile].Init(sPath, info.size < 0 ? 0 : static_cast<uint64_t>(info.size));
  m_sUploadTemp.Empty();
  m_sUploadPath = sPath;
  CFileInfo scratch;
  const CStr sTemp = UploadTempPath(sPath);
  if (OpenFile(QzBlockIo_WholeFile, sTemp, kUploadMode, scratch, err, sErr)) {
    m_sUploadTemp = sTemp;
    return true;
  }
  if (err != TavTErr_AccessDenied && err != TavTerr_NotFound) return false;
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

bool QzspFileSys::CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) {
  const CStr sTemp = m_sUploadTemp;
  m_sUploadTemp.Empty();
  if (sTemp.IsEmpty()) return CloseFile(QzBlockIo_WholeFile, err, sErr);
  // A descriptor of a lost session is closed with it; every byte its
  // writes reported is in the new file all the same.
  const bool bClosed = CloseFile(QzBlockIo_WholeFile, err, sErr);
  // The end of an upload runs even when a stop was asked for: the file is
  // replaced or the new one removed.
  qzsp::CIgnoreStop ignoreFs(QzFileSys::m_pCallbacks);
  qzsp::CIgnoreStop ignoreTransport(QztpTransport::m_pCallbacks);
  if (bClosed && bSuccess) {
    if (MoveFile(sTemp, m_sUploadPath, err, sErr)) return true;
    sErr = "CloseUpload: cannot replace " + m_sUploadPath + ": " + sErr;
  }
  TavTermErr errDelete;
  CStr sDeleteErr;
  DeleteFile(sTemp, errDelete, sDeleteErr);
  // A failed close or replacement fails the upload; one its caller called
  // off is no failure of ours.
  return bClosed && !bSuccess;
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
