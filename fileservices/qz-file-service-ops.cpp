// qz-file-service-ops.cpp: the file service's methods on a connected file
// system: information, listing, folders, transfers and thumbnails.
#include <cstdlib>

#include "fileservices/qz-file-service.h"
#include "filesys/qz-fs-utils.h"
#include "portable/crypto/tav-random.h"
#include "portable/files/tav-temp-file-cleaner.h"

using CStr = TAV::CStringT<char>;

namespace {

bool Fail(int32_t& nCode, int32_t nNewCode, TavTermErr& err, TavErrType eKind, CStr& sErr,
          const CStr& sText) {
  nCode = nNewCode;
  err = eKind;
  sErr = sText;
  return false;
}

bool CheckHandle(const CStr& sHandle, int32_t& nCode, TavTermErr& err, CStr& sErr) {
  if (!sHandle.IsEmpty()) return true;
  return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "missing filesys_handle");
}

bool CheckFilePath(const CStr& sPath, const char* pszName, int32_t& nCode, TavTermErr& err,
                   CStr& sErr) {
  CStr s;
  if (sPath.IsEmpty()) {
    s.Format("%s cannot be empty", pszName);
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, s);
  }
  if (sPath[0] != '/') {
    s.Format("%s: should start with slash", pszName);
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, s);
  }
  return true;
}

// Ends an instance's use when it leaves scope.
struct CUse {
  QzFileService::FileSysInstance* p;
  ~CUse() {
    if (p != nullptr) p->BumpAndUnlock();
  }
};

}  // namespace

bool QzFileService::WriteAllowed(int32_t& nCode, TavTermErr& err, CStr& sErr) const {
  if (m_limiter.IsWriteAllowed(err, sErr)) return true;
  nCode = -32603;
  return false;
}

bool QzFileService::GetFreeDiskSpace(GenericFileOpParams& p, GetFreeDiskSpaceResult& r,
                                     int32_t& nCode, TavTermErr& err, CStr& sErr) {
  FileSysInstance* pInst = nullptr;
  if (!CheckHandle(p.m_sHandle, nCode, err, sErr) ||
      !FindAndLockFileSystem(p.m_sHandle, "GetFreeDiskSpace", pInst, nCode, err, sErr))
    return false;
  CUse use{pInst};
  return pInst->pFs->GetFreeDiskSpace(p.m_sPath, r.m_nFree, r.m_nTotal, r.m_nAvailable, err, sErr);
}

bool QzFileService::GetInfo(GetInfoParams& p, GenericFileInfoResult& r, int32_t& nCode,
                            TavTermErr& err, CStr& sErr) {
  FileSysInstance* pInst = nullptr;
  if (!CheckHandle(p.m_sHandle, nCode, err, sErr) ||
      !FindAndLockFileSystem(p.m_sHandle, "GetInfo", pInst, nCode, err, sErr))
    return false;
  CUse use{pInst};
  if (!pInst->pFs->GetInfo(p.m_sPath, r.m_info, err, sErr)) return false;
  TavTermErr e2;
  CStr s2;
  if (p.m_bGetOwner && !pInst->pFs->GetFileOwner(p.m_sPath, r.m_sOwner, e2, s2)) r.m_sOwner.Empty();
  if (p.m_bGetAcl && !pInst->pFs->GetFileACL(p.m_sPath, r.m_sAcl, e2, s2)) r.m_sAcl.Empty();
  return true;
}

bool QzFileService::ListDir(ListDirParams& p, ListDirResult& r, int32_t& nCode, TavTermErr& err,
                            CStr& sErr) {
  if (!CheckHandle(p.m_sHandle, nCode, err, sErr)) return false;
  if (p.m_nMaxItems < 1) p.m_nMaxItems = 100;
  if (p.m_nMaxItems > 1000) p.m_nMaxItems = 1000;
  FileSysInstance* pInst = nullptr;
  if (!FindAndLockFileSystem(p.m_sHandle, "ListDir", pInst, nCode, err, sErr)) return false;
  CUse use{pInst};
  if (pInst->pFs->GetBool(QzFileSys::eFsProps(QzFsProp_PagedListing)))
    return pInst->pFs->ListDirPaged(p.m_sPath, false, p.m_nMaxItems, p.m_sPageToken, r.m_items,
                                    r.m_sNextPageToken, err, sErr);
  return ListDirPagedEmulated(pInst, p.m_sPath, false, p.m_nMaxItems, p.m_sPageToken, r.m_items,
                              r.m_sNextPageToken, err, sErr);
}

bool QzFileService::ListDirPagedEmulated(FileSysInstance* pInst, const CStr& sPath, bool bRecursive,
                                         int nPageSize, const CStr& sToken,
                                         TAV::CTavList<CFileInfo>& items, CStr& sNext,
                                         TavTermErr& err, CStr& sErr) {
  items.RemoveAll();
  sNext.Empty();
  if (pInst == nullptr || pInst->pFs == nullptr) {
    err = TavTErr_Failure;
    sErr = pInst == nullptr ? "NULL file sys instance" : "NULL FS";
    return false;
  }
  ListDirState& st = pInst->dirState;
  __POSITION* pos = nullptr;
  if (sToken.IsEmpty()) {
    st.Init();
    if (!pInst->pFs->ListDir(sPath, bRecursive, st.listing, err, sErr)) {
      st.Init();
      return false;
    }
    pos = st.listing.GetHeadPosition();
  } else {
    auto it = st.tokens.find(std::string(sToken.GetRawString(), sToken.GetLength()));
    if (it == st.tokens.end()) {
      err = TavTErr_BadPageToken;
      sErr = "bad page token";
      return false;
    }
    pos = it->second;
    if (pos == nullptr || st.listing.IsEmpty()) {
      st.Init();
      return true;
    }
  }
  for (int n = 0; pos != nullptr && n < nPageSize; n++) items.AddTail(st.listing.GetNext(pos));
  if (pos != nullptr) {
    TavGenerateNonce("QzFileService-ListDir-token", sNext);
    st.tokens[std::string(sNext.GetRawString(), sNext.GetLength())] = pos;
  } else {
    st.Init();
  }
  return true;
}

bool QzFileService::MakeFolder(GenericFileOpParams& p, GenericFileInfoResult& r, int32_t& nCode,
                               TavTermErr& err, CStr& sErr) {
  FileSysInstance* pInst = nullptr;
  if (!CheckHandle(p.m_sHandle, nCode, err, sErr) ||
      !CheckFilePath(p.m_sPath, "path", nCode, err, sErr) || !WriteAllowed(nCode, err, sErr) ||
      !FindAndLockFileSystem(p.m_sHandle, "MakeFolder", pInst, nCode, err, sErr))
    return false;
  CUse use{pInst};
  QzFileSys* pFs = pInst->pFs;
  if (pFs->GetBool(QzFileSys::eFsProps(129)) && !pFs->CheckNewPath(p.m_sPath, true, err, sErr))
    return Fail(nCode, -32603, err, TavTErr_Failure, sErr, "unacceptable new folder path: " + sErr);
  if (!pFs->MakeFolder(p.m_sPath, err, sErr)) return false;
  if (!pFs->GetInfo(p.m_sPath, r.m_info, err, sErr)) {
    sErr = "getting new folder info: " + sErr;
    return false;
  }
  return true;
}

bool QzFileService::OpenDownload(GenericFileOpParams& p, OpenDownloadResult& r, int32_t& nCode,
                                 TavTermErr& err, CStr& sErr) {
  FileSysInstance* pInst = nullptr;
  if (!CheckHandle(p.m_sHandle, nCode, err, sErr) ||
      !CheckFilePath(p.m_sPath, "path", nCode, err, sErr) ||
      !FindAndLockFileSystem(p.m_sHandle, "OpenDownload", pInst, nCode, err, sErr))
    return false;
  CUse use{pInst};
  QzFileSys* pFs = pInst->pFs;
  if (!pFs->GetInfo(p.m_sPath, r.m_info, err, sErr)) return false;
  const bool bOk = pFs->OpenDownload(p.m_sPath, r.m_info, err, sErr);
  const int nPref = pFs->GetInt(QzFileSys::eFsProps(QzFsProp_BlockSize));
  r.m_nPreferredBufSize = nPref < kMaxDownloadBuf ? nPref : static_cast<int32_t>(kMaxDownloadBuf);
  return bOk;
}

bool QzFileService::DownloadBuf(DownloadBufParams& p, BufferTransferData& r, int32_t& nCode,
                                TavTermErr& err, CStr& sErr) {
  if (!CheckHandle(p.m_sHandle, nCode, err, sErr)) return false;
  if (p.m_nSize > kMaxDownloadBuf)
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "requested buffer size too large");
  if (p.m_nSize < 0)
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "invalid/missing size parameter");
  FileSysInstance* pInst = nullptr;
  if (!FindAndLockFileSystem(p.m_sHandle, "DownloadBuf", pInst, nCode, err, sErr)) return false;
  CUse use{pInst};
  const uint32_t nSize = static_cast<uint32_t>(p.m_nSize);
  if (!r.m_buf.SetCount(nSize + 16))
    return Fail(nCode, -32603, err, TavTErr_NoResources, sErr, "out of memory");
  uint32_t nRead = 0;
  if (nSize > 0 && !pInst->pFs->DownloadBuf(r.m_buf.GetData(), nSize, nRead, err, sErr))
    return false;
  r.m_nBufSize = nRead;
  return true;
}

bool QzFileService::CloseDownload(CloseTransferParams& p, int32_t& nCode, TavTermErr& err,
                                  CStr& sErr) {
  FileSysInstance* pInst = nullptr;
  if (!CheckHandle(p.m_sHandle, nCode, err, sErr) ||
      !FindAndLockFileSystem(p.m_sHandle, "CloseDownload", pInst, nCode, err, sErr))
    return false;
  CUse use{pInst};
  return pInst->pFs->CloseDownload(p.m_bCommit, err, sErr);
}

bool QzFileService::OpenUpload(OpenUploadParams& p, OpenUploadResult& r, int32_t& nCode,
                               TavTermErr& err, CStr& sErr) {
  if (!CheckHandle(p.m_sHandle, nCode, err, sErr) ||
      !CheckFilePath(p.m_sPath, "path", nCode, err, sErr))
    return false;
  if (p.m_info.size < 0)
    return Fail(nCode, -32602, err, TavTErr_Failure, sErr, "bad/missing file_info.size");
  FileSysInstance* pInst = nullptr;
  if (!WriteAllowed(nCode, err, sErr) ||
      !FindAndLockFileSystem(p.m_sHandle, "OpenUpload", pInst, nCode, err, sErr))
    return false;
  CUse use{pInst};
  if (!pInst->pFs->OpenUpload(p.m_sPath, p.m_info, err, sErr)) return false;
  const int nPref = pInst->pFs->GetInt(QzFileSys::eFsProps(QzFsProp_BlockSize));
  r.m_nPreferredBufSize = nPref > kMinUploadBuf ? nPref : kMinUploadBuf;
  return true;
}

bool QzFileService::UploadBuf(BufferTransferData& p, int32_t& nCode, TavTermErr& err, CStr& sErr) {
  FileSysInstance* pInst = nullptr;
  if (!CheckHandle(p.m_sHandle, nCode, err, sErr) ||
      !FindAndLockFileSystem(p.m_sHandle, "UploadBuf", pInst, nCode, err, sErr))
    return false;
  CUse use{pInst};
  return pInst->pFs->UploadBuf(p.m_buf.GetData(), p.m_nBufSize, err, sErr);
}

bool QzFileService::CloseUpload(CloseTransferParams& p, int32_t& nCode, TavTermErr& err,
                                CStr& sErr) {
  FileSysInstance* pInst = nullptr;
  if (!CheckHandle(p.m_sHandle, nCode, err, sErr) ||
      !FindAndLockFileSystem(p.m_sHandle, "CloseUpload", pInst, nCode, err, sErr))
    return false;
  CUse use{pInst};
  return pInst->pFs->CloseUpload(p.m_bCommit, err, sErr);
}

bool QzFileService::APIDeleteFile(GenericFileOpParams& p, int32_t& nCode, TavTermErr& err,
                                  CStr& sErr) {
  FileSysInstance* pInst = nullptr;
  if (!CheckHandle(p.m_sHandle, nCode, err, sErr) ||
      !CheckFilePath(p.m_sPath, "path", nCode, err, sErr) || !WriteAllowed(nCode, err, sErr) ||
      !FindAndLockFileSystem(p.m_sHandle, "DeleteFile", pInst, nCode, err, sErr))
    return false;
  CUse use{pInst};
  return pInst->pFs->DeleteFile(p.m_sPath, err, sErr);
}

bool QzFileService::GetThumbnail(ThumbnailParams& p, ThumbnailResult& r, int32_t& nCode,
                                 TavTermErr& err, CStr& sErr) {
  r.m_sData.Empty();
  r.m_sContentType.Empty();
  FileSysInstance* pInst = nullptr;
  if (!CheckHandle(p.m_sHandle, nCode, err, sErr) ||
      !CheckFilePath(p.m_sPath, "path", nCode, err, sErr) ||
      !FindAndLockFileSystem(p.m_sHandle, "GetThumbnail", pInst, nCode, err, sErr))
    return false;
  CUse use{pInst};
  uint32_t nW = static_cast<uint32_t>(p.m_nWidth), nH = static_cast<uint32_t>(p.m_nHeight);
  uint32_t n3 = 0, n4 = 0;
  if (pInst->pFs->DownloadThumb(p.m_sPath, r.m_sData, nW, nH, n3, n4, err, sErr)) return true;
  if (err.m_eErr == TavErrType(18)) {
    nCode = -32603;
    return false;
  }
  if (GetThumbnailViaDownload(pInst->pFs, p.m_sPath, p.m_nWidth, r.m_sData, r.m_sContentType, err,
                              sErr))
    return true;
  r.m_sData.Empty();
  r.m_sContentType.Empty();
  nCode = -32603;
  return false;
}

bool QzFileService::GetThumbnailViaDownload(QzFileSys* pFs, const CStr& sPath, int nWidth,
                                            CStr& sData, CStr& sType, TavTermErr& err, CStr& sErr) {
  sData.Empty();
  sType.Empty();
  if (!m_thumbMaker) {
    err = TavTErr_Failure;
    sErr = "not supported";
    return false;
  }
  TavTempFileWithCleaner tmp{CStr()};
  if (tmp.m_sPath.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "empty temp file path";
    return false;
  }
  CFileInfo info;
  if (!pFs->GetInfo(sPath, info, err, sErr)) return false;
  if (!info.bIsFile) {
    err = TavTErr_Failure;
    sErr = "thumbnail target is not a file";
    return false;
  }
  if (!QzDownloadFileToFile(pFs, sPath, tmp.m_sPath, info, err, sErr)) return false;
  unsigned char* pBytes = nullptr;
  size_t nBytes = 0;
  int a = 0, b = 0, c = 0, d = 0;
  m_thumbMaker(tmp.m_sPath, nWidth, 0, "width-only", pBytes, nBytes, sType, a, b, c, d, sErr);
  if (nBytes > 0 && pBytes != nullptr)
    sData = CStr(reinterpret_cast<const char*>(pBytes), static_cast<int>(nBytes));
  free(pBytes);
  return true;
}
