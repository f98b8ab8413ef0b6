// quota-home-file-sys-io.cpp: the descriptor operations and whole-file
// streams of `QuotaHomeFileSys` (rules: quota-home-file-sys.h).
//
// Each descriptor's record holds the space already charged for its file
// and its write position. A write is charged for the blocks it adds beyond
// the charged space, from wherever the position stands; a seek only moves
// the position (and refuses a hole no free space could fill); a length
// charges or releases the difference. The record keeps the key and quota
// of the target the file was opened in, and lives from the open to the
// close of its descriptor: clients choose the numbers, so records kept
// after their close would pile up for as long as the session lasts.
//
// Descriptor numbers, positions and lengths come from the client: an
// unknown or closed descriptor, a write on a descriptor opened for
// reading, a position or length no quota could hold are answered with an
// error, never reported as a failed assertion.
#include <cinttypes>

#include "backends/local/quota-home-file-sys.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

namespace {

bool NoDescr(const char* pszOp, uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  err = TavTErr_DiskFull;
  sErr.Format("%s: No such descriptor: %" PRId64, pszOp, static_cast<int64_t>(nHandle));
  return false;
}

// The largest position or length charged; beyond it nothing fits any quota.
constexpr uint64_t kMaxCharged = static_cast<uint64_t>(INT64_MAX / 2);

}  // namespace

CQzQuotaBlockIoDescr* QuotaHomeFileSys::FindDescr(uint64_t nHandle, const char* pszOp,
                                                  TavTermErr& err, CStr& sErr) {
  auto* pPair = QuotaDescrs.Lookup(nHandle);
  if (pPair == nullptr) {
    NoDescr(pszOp, nHandle, err, sErr);
    return nullptr;
  }
  return &pPair->m_value;
}

bool QuotaHomeFileSys::ChargedWrite(CQzQuotaBlockIoDescr& d, uint32_t nCount, const char* pszOp,
                                    TavTermErr& err, CStr& sErr,
                                    const std::function<bool()>& write) {
  int64_t nNewLen = 0, nDelta = 0;
  if (d.m_nQuotaBytes > 0) {
    nNewLen = QzQuotaCharge(d.m_nBIOFilePos + static_cast<int64_t>(nCount));
    nDelta = nNewLen - d.m_nBIOFileLength;
    TavWriteFsLogFmtA(m_pCallbacks, 5,
                      "QuotaHomeFileSys::WriteBuf: nNewLenAligned=%lld nDeltaBytes=%lld",
                      static_cast<long long>(nNewLen), static_cast<long long>(nDelta));
  }
  if (!Charged(d.m_sKey, nDelta > 0 ? d.m_nQuotaBytes : 0, 0, nDelta, pszOp, err, sErr, write))
    return false;
  if (nDelta > 0) d.m_nBIOFileLength = nNewLen;
  d.m_nBIOFilePos += nCount;
  if (d.m_nQuotaBytes > 0) {
    TavWriteFsLogFmtA(m_pCallbacks, 5,
                      "QuotaHomeFileSys::WriteBuf: fd.m_nBIOFileLength=%lld fd.m_nBIOFilePos=%lld",
                      static_cast<long long>(d.m_nBIOFileLength),
                      static_cast<long long>(d.m_nBIOFilePos));
  }
  return true;
}

// --- Open files --------------------------------------------------------------------

bool QuotaHomeFileSys::OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info,
                                TavTermErr& err, CStr& sErr) {
  CQzQuotaBlockIoDescr& d = QuotaDescrs[nHandle];
  d = CQzQuotaBlockIoDescr();
  d.m_bWritable = (nMode & 3) != 0;
  d.m_sPath = sPath;
  if (!MapChecked(sPath, err, sErr)) {
    QuotaDescrs.RemoveKey(nHandle);
    return false;
  }
  const bool bQuota = d.m_bWritable && CurTargetFs != nullptr && HaveQuota();
  int64_t nDelta = 0, nNeed = 0;
  if (bQuota) {
    d.m_sKey = CurTarget.QuotaStorageKey;
    d.m_nQuotaBytes = CurTarget.QuotaBytes;
    const int nCreate = nMode & 0xFC;
    bool bExists = false;
    int64_t nSize = 0;
    TavTermErr errInfo;
    CStr sInfo;
    const bool bKnown = SizeOf(sPath, bExists, nSize, errInfo, sInfo);
    if (bKnown && (nCreate == 32 || nCreate == 64)) {
      d.m_nBIOFileLength = kQzQuotaBlock;
      nDelta = kQzQuotaBlock - QzQuotaCharge(nSize);
    } else if (bKnown) {
      d.m_nBIOFileLength = QzQuotaCharge(nSize);
    } else {
      d.m_nBIOFileLength = kQzQuotaBlock;
      nDelta = kQzQuotaBlock;
    }
    // Opening for writing needs a little room even when it charges nothing.
    if ((nMode & 3) != 3 && nDelta >= 0) nNeed = 1024;
  }
  const CStr sKey = d.m_sKey;
  const int64_t nQuota = d.m_nQuotaBytes;
  if (!Charged(sKey, nQuota, nNeed, nDelta, "WriteBuf", err, sErr,
               [&] { return HomeFileSys::OpenFile(nHandle, sPath, nMode, info, err, sErr); })) {
    QuotaDescrs.RemoveKey(nHandle);
    return false;
  }
  return true;
}

bool QuotaHomeFileSys::CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  if (!HomeFileSys::CloseFile(nHandle, err, sErr)) return false;
  // Still recorded below: the file stays open, and so does its charge.
  if (m_BlockIo.Lookup(nHandle) == nullptr) QuotaDescrs.RemoveKey(nHandle);
  return true;
}

bool QuotaHomeFileSys::SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) {
  CQzQuotaBlockIoDescr* pD = FindDescr(nHandle, "SetFilePosn", err, sErr);
  if (pD == nullptr) return false;
  if (!pD->m_bWritable) return HomeFileSys::SetFilePosn(nHandle, nPosn, err, sErr);
  if (pD->m_nQuotaBytes > 0 && nPosn > static_cast<uint64_t>(pD->m_nBIOFileLength)) {
    // The hole a write there would fill must fit: checked, charged by the write.
    const int64_t nNeed =
        nPosn > kMaxCharged ? INT64_MAX
                            : QzQuotaCharge(static_cast<int64_t>(nPosn) + 1) - pD->m_nBIOFileLength;
    if (!g_Server_QuotaUsage_DB.ReserveQuotaDiskUsage(pD->m_sKey, nNeed, 0, "SetFilePosn", err,
                                                      sErr))
      return false;
  }
  if (!HomeFileSys::SetFilePosn(nHandle, nPosn, err, sErr)) return false;
  pD->m_nBIOFilePos = static_cast<int64_t>(nPosn);
  return true;
}

bool QuotaHomeFileSys::SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err,
                                     CStr& sErr) {
  CQzQuotaBlockIoDescr* pD = FindDescr(nHandle, "SetFileLength", err, sErr);
  if (pD == nullptr) return false;
  if (!pD->m_bWritable) {
    err = TavTErr_DiskFull;
    sErr.Format("SetFileLength: Cannot Write read-only file at descr %" PRId64,
                static_cast<int64_t>(nHandle));
    return false;
  }
  int64_t nNewLen = 0, nDelta = 0;
  if (pD->m_nQuotaBytes > 0) {
    if (nLength > kMaxCharged) {
      err = TavTErr_DiskFull;
      sErr = "Not enough free space (SetFileLength)";
      return false;
    }
    nNewLen = QzQuotaCharge(static_cast<int64_t>(nLength));
    nDelta = nNewLen - pD->m_nBIOFileLength;
  }
  if (!Charged(pD->m_sKey, pD->m_nQuotaBytes, 0, nDelta, "SetFileLength", err, sErr,
               [&] { return HomeFileSys::SetFileLength(nHandle, nLength, err, sErr); }))
    return false;
  if (pD->m_nQuotaBytes > 0) pD->m_nBIOFileLength = nNewLen;
  return true;
}

bool QuotaHomeFileSys::WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount,
                                TavTermErr& err, CStr& sErr) {
  CQzQuotaBlockIoDescr* pD = FindDescr(nHandle, "WriteBuf", err, sErr);
  if (pD == nullptr) return false;
  // The file is open for reading only: the write could only fail below.
  if (!pD->m_bWritable) {
    err = TavTErr_DiskFull;
    sErr.Format("WriteBuf: Cannot Write read-only file at descr %" PRId64,
                static_cast<int64_t>(nHandle));
    return false;
  }
  return ChargedWrite(*pD, nCount, "WriteBuf", err, sErr,
                      [&] { return HomeFileSys::WriteBuf(nHandle, pData, nCount, err, sErr); });
}

// --- Whole-file streams (descriptor 0) -------------------------------------------------

bool QuotaHomeFileSys::OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err,
                                    CStr& sErr) {
  CQzQuotaBlockIoDescr& d = QuotaDescrs[QzBlockIo_WholeFile];
  d = CQzQuotaBlockIoDescr();
  if (!MapChecked(sPath, err, sErr)) return false;
  return HomeFileSys::OpenDownload(sPath, info, err, sErr);
}

bool QuotaHomeFileSys::OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err,
                                  CStr& sErr) {
  CQzQuotaBlockIoDescr& d = QuotaDescrs[QzBlockIo_WholeFile];
  d = CQzQuotaBlockIoDescr();
  d.m_bWritable = true;
  d.m_sPath = sPath;
  if (!MapChecked(sPath, err, sErr)) {
    QuotaDescrs.RemoveKey(QzBlockIo_WholeFile);
    return false;
  }
  const bool bQuota = CurTargetFs != nullptr && HaveQuota();
  int64_t nDelta = 0;
  if (bQuota) {
    d.m_sKey = CurTarget.QuotaStorageKey;
    d.m_nQuotaBytes = CurTarget.QuotaBytes;
    d.m_nBIOFileLength = QzQuotaCharge(info.size);
    nDelta = d.m_nBIOFileLength;
    bool bExists = false;
    int64_t nOld = 0;
    if (SizeOf(sPath, bExists, nOld, err, sErr)) {
      nDelta -= QzQuotaCharge(nOld);  // the replaced file's charge, not its size
    } else if (err != TavTerr_NotFound) {
      QuotaDescrs.RemoveKey(QzBlockIo_WholeFile);
      return false;
    }
  }
  const CStr sKey = d.m_sKey;
  if (!Charged(sKey, d.m_nQuotaBytes, 0, nDelta, "OpenUpload", err, sErr,
               [&] { return HomeFileSys::OpenUpload(sPath, info, err, sErr); })) {
    QuotaDescrs.RemoveKey(QzBlockIo_WholeFile);
    return false;
  }
  return true;
}

bool QuotaHomeFileSys::UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                                 CStr& sErr) {
  CQzQuotaBlockIoDescr* pD = FindDescr(QzBlockIo_WholeFile, "UploadBuf", err, sErr);
  if (pD == nullptr) return false;
  return ChargedWrite(*pD, nCount, "UploadBuf", err, sErr,
                      [&] { return HomeFileSys::UploadBuf(pData, nCount, err, sErr); });
}

bool QuotaHomeFileSys::CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) {
  if (!HomeFileSys::CloseUpload(bSuccess, err, sErr)) return false;
  auto* pPair = QuotaDescrs.Lookup(QzBlockIo_WholeFile);
  if (pPair == nullptr || pPair->m_value.m_nQuotaBytes <= 0) return true;
  // The announced size was charged at the open; a file that came out
  // smaller gives the rest back.
  CQzQuotaBlockIoDescr& d = pPair->m_value;
  bool bExists = false;
  int64_t nSize = 0;
  TavTermErr errInfo;
  CStr sInfo;
  if (!SizeOf(d.m_sPath, bExists, nSize, errInfo, sInfo)) return true;
  const int64_t nUnused = d.m_nBIOFileLength - QzQuotaCharge(nSize);
  if (nUnused <= 0) return true;
  d.m_nBIOFileLength -= nUnused;
  return g_Server_QuotaUsage_DB.CommitQuotaDiskUsage(d.m_sKey, -nUnused, err, sErr);
}
