// qz-fs-utils.cpp: connecting, folder paths, buffered and whole-file
// transfers and tree walks over any file system (contracts in
// qz-fs-utils.h).
#include "filesys/qz-fs-utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-file-op.h"
#include "filesys/qz-fs-url.h"
#include "portable/files/tav-path.h"
#include "portable/sys/tav-log.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr int kAttempts = 19;
constexpr uint32_t kMinTransfer = 32768;

uint32_t TransferSize(QzFileSys* pFs) {
  const int n = pFs->GetInt(QzFsProp_BlockSize);
  return n >= static_cast<int>(kMinTransfer) ? static_cast<uint32_t>(n) : kMinTransfer;
}

// A failed step of a whole-file transfer: true when the next attempt may
// start (logged with `pszPrefix`).
bool MayRetryNow(QzFileSys* pFs, const char* pszPrefix, eLogLevel nLevel, TavTermErr& err,
                 CStr& sErr) {
  if (!QzFsFileOp::MayRetry(pFs, err, sErr)) return false;
  TavWriteFsLogFmtA(pFs->m_pCallbacks, nLevel, "%s%s", pszPrefix, sErr.GetRawString());
  return true;
}

bool Abandoned(QzFileSys* pFs, CStr& sErr) {
  if (!pFs->AbandonShip()) return false;
  sErr = "Skip Close on Disconnected/Stopped file system";
  return true;
}

}  // namespace

// --- connecting ------------------------------------------------------------------

bool QzConnectLocalFS(const CStr& sPath, TAV::CTavAutoPtr<QzFileSys>& pFs, CStr& sName,
                      ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  CStr sUrl = QzConvertDisplayUrlToOfficalA(sPath);
  if (sUrl.Find("://") < 0) sUrl = QzConvertFilePathToFileUrl(sUrl);
  const int iSlash = sUrl.ReverseFind('/');
  sName = "/" + sUrl.Mid(iSlash + 1);
  const CStr sFolder = sUrl.Left(iSlash);
  pFs.Free();
  pFs.Attach(FileSysLib::CreateByUrl(sFolder));
  if (pFs == nullptr) {
    err = TavTErr_Failure;
    sErr = "QzConnectLocalFS: Cannot create Local FS instance";
    return false;
  }
  QzFolderCoords coords;
  coords.conn.m_sUrlA = sFolder;
  if (pFs->ConnectFS(coords, pCallbacks, err, sErr)) return true;
  sErr = "QzConnectLocalFS: Cannot Connect Local FS: " + sErr;
  return false;
}

bool QzConnectAnyFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                    TAV::CTavAutoPtr<QzFileSys>& pFs, TavTermErr& err, CStr& sErr) {
  const CStr& sUrl = coords.conn.m_sUrlA;
  pFs.Free();
  pFs.Attach(FileSysLib::CreateByUrl(sUrl));
  if (pFs == nullptr) {
    err = TavTErr_Failure;
    sErr = "QzConnectAnyFS Cannot create FS instance for: " + sUrl;
    return false;
  }
  if (pFs->ConnectFS(coords, pCallbacks, err, sErr)) return true;
  sErr = "QzConnectAnyFS: Cannot Connect FS at: " + sUrl + ": " + sErr;
  return false;
}

bool QzExpandConnectFS(TAV::CTavAutoPtr<QzFileSys>& pFs, QzFolderCoords& coords,
                       ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  QzConnectInfo& conn = coords.conn;
  if (conn.m_sUrlA.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "Cannot Connect to Empty Url";
    return false;
  }
  if (conn.m_sUrlA.Find('%') >= 0) {
    CStr sExpanded = conn.m_sUrlA;
    QzExpandPath(sExpanded, &conn.m_sUrlUnExpanded, &conn.m_sUrlExpanded);
    if (sExpanded != conn.m_sUrlA) {
      CStr sLine;
      sLine.Format("QzExpandConnectFS: Expanded '%s' to '%s'", conn.m_sUrlA.GetRawString(),
                   sExpanded.GetRawString());
      g_callback.cbLog(2, sLine, nullptr);
      conn.m_sUrlA = QzConvertDisplayUrlToOfficalA(sExpanded);
    }
  }
  QzRemoveTailOfficalUrlSep(conn.m_sUrlA);
  if (pFs != nullptr) pFs->InitFS(false);
  QzFileSys* pNew = nullptr;
  const QzFolderOptionsFS& opts = coords.opts;
  const int nAdapter = QzGetAdapterFSType(opts);
  if (nAdapter == 0) {
    pNew = FileSysLib::CreateByUrl(conn.m_sUrlA);
  } else {
    pNew = FileSysLib::CreateByUrl(nAdapter == 2 ? "zip://" : "encr://");
    if (pNew != nullptr) {
      pNew->SetPropBool(static_cast<QzFsPropId>(139), opts.bEncryptBodies);
      pNew->SetPropBool(static_cast<QzFsPropId>(140), opts.bEncryptPaths);
      pNew->SetPropStrA(static_cast<QzFsPropId>(141), opts.sEncryptionPasswd);
      if (nAdapter == 2) {
        pNew->SetPropInt(static_cast<QzFsPropId>(142), opts.nCompressType);
        pNew->SetPropInt(static_cast<QzFsPropId>(143), opts.nCipherType);
      }
    }
  }
  pFs.Free();
  if (pNew == nullptr) {
    err = TavTErr_Failure;
    sErr.Format("Unknown file system at '%s'", conn.m_sUrlA.GetRawString());
    return false;
  }
  pFs.Attach(pNew);
  if (!pFs->ConnectFS(coords, pCallbacks, err, sErr)) return false;
  const CStr sRoot = pFs->m_sServerDescrA;
  if (pCallbacks != nullptr && !sRoot.IsEmpty()) pCallbacks->cbLog(2, sRoot, nullptr);
  return true;
}

// --- folders ----------------------------------------------------------------------

bool QzCreateFolderPathInFS(QzFileSys* pFs, const CStr& sPath, bool bDeleteBlockingFile,
                            TavTermErr& err, CStr& sErr) {
  if (sPath.GetLength() < 2 || sPath[0] != '/') {
    sErr = "not absolute path specified";
    return false;
  }
  std::vector<CStr> missing;  // deepest first
  for (CStr sAt = sPath; !sAt.IsEmpty();) {
    bool bFolder = false;
    if (!pFs->IsFolder(sAt, bFolder, err, sErr)) {
      sErr = "Creating folder: " + sErr;
      return false;
    }
    if (bFolder) break;
    const int iSlash = sAt.ReverseFind('/');
    missing.push_back(sAt.Mid(iSlash + 1));
    sAt = sAt.Left(iSlash < 0 ? 0 : iSlash);
  }
  CStr sBuilt = sPath.Left(sPath.GetLength());
  for (const CStr& s : missing) sBuilt.Truncate(sBuilt.GetLength() - s.GetLength() - 1);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    sBuilt += "/" + *it;
    bool bDeleted = false;
    while (!pFs->MakeFolder(sBuilt, err, sErr)) {
      CFileInfo info;
      TavTermErr e;
      CStr s;
      if (!pFs->GetInfo(sBuilt, info, e, s)) return false;
      if (!bDeleteBlockingFile || bDeleted) {
        sErr = "Cannot create folder because its place is taken by a file with the same name: " +
               pFs->GetResolvedUrl(sBuilt) + ": " + sErr;
        return false;
      }
      pFs->DeleteFileNoRc(sBuilt);
      bDeleted = true;
    }
  }
  TAV_SOFTASSERT(sBuilt == sPath);
  return true;
}

// --- buffered transfers ---------------------------------------------------------

bool QzReadBufFromFS(QzFileSys* pFs, CTavFileBufIO& r, uint8_t* pDest, int nCount,
                     uint32_t& nRead, TavTermErr& err, CStr& sErr) {
  nRead = 0;
  if (r.m_bEOF) return true;
  if (r.m_nBufLen == 0) {
    err = TavTErr_Failure;
    sErr = "bad zero buffer size";
    return false;
  }
  do {
    if (r.m_nBufIndex >= r.m_nBufDataLen) {
      uint64_t nPosn = 0;
      TavTermErr e;
      CStr s;
      const bool bPosn = pFs->GetFilePosn(0, nPosn, e, s);
      TAV_SOFTASSERT(bPosn);
      r.m_nBufFilePos = bPosn ? nPosn : 0;
      uint32_t nGot = 0;
      if (!pFs->DownloadBuf(r.m_pBuf, r.m_nBufLen, nGot, err, sErr)) return false;
      r.m_nBufDataLen = nGot;
      r.m_nBufIndex = 0;
      if (nGot == 0) {
        r.m_bEOF = true;
        return true;
      }
    }
    const uint32_t nHave = r.m_nBufDataLen - r.m_nBufIndex;
    const uint32_t n = nCount < static_cast<int>(nHave) ? static_cast<uint32_t>(nCount) : nHave;
    memcpy(pDest + nRead, r.m_pBuf + r.m_nBufIndex, n);
    r.m_nBufIndex += n;
    nRead += n;
    nCount -= static_cast<int>(n);
  } while (nCount > 0);
  return true;
}

bool QzOpenForBufWriteFS(QzFileSys* pFs, const CStr& sPath, const CFileInfo& info,
                         CTavFileBufIO& w, TavTermErr& err, CStr& sErr) {
  pFs->m_bOpenForConveyor = false;
  if (!pFs->OpenUpload(sPath, info, err, sErr)) return false;
  try {
    w.SetBufLen(TransferSize(pFs), 16);
  } catch (const TAV::CTavMemoryException&) {
    w.SetBufLen(kMinTransfer, 16);
  }
  w.m_nBufFilePos = 0;
  w.m_nBufDataLen = w.m_nBufIndex = 0;
  w.m_nUnreadChar = -1;
  w.m_bEOF = false;
  return true;
}

bool QzWriteBufToFS(QzFileSys* pFs, CTavFileBufIO& w, const uint8_t* pSrc, int nCount,
                    TavTermErr& err, CStr& sErr) {
  if (nCount == 0) {
    const uint32_t n = w.m_nBufIndex;
    w.m_nBufIndex = 0;
    w.m_nBufFilePos += n;
    return pFs->UploadBuf(w.m_pBuf, n, err, sErr);
  }
  while (nCount > 0) {
    const uint32_t nRoom = w.m_nBufLen - w.m_nBufIndex;
    const uint32_t n = nCount < static_cast<int>(nRoom) ? static_cast<uint32_t>(nCount) : nRoom;
    memcpy(w.m_pBuf + w.m_nBufIndex, pSrc, n);
    w.m_nBufIndex += n;
    pSrc += n;
    nCount -= static_cast<int>(n);
    if (w.m_nBufIndex == w.m_nBufLen) {
      w.m_nBufIndex = 0;
      w.m_nBufFilePos += w.m_nBufLen;
      if (!pFs->UploadBuf(w.m_pBuf, w.m_nBufLen, err, sErr)) return false;
    }
  }
  return true;
}

// --- whole files ---------------------------------------------------------------------

namespace {

// One download attempt into `sink`: false with `bRetry` when the next
// attempt may start.
template <class Sink>
bool DownloadWhole(QzFileSys* pFs, const CStr& sPath, CFileInfo& info, const char* pszName,
                   Sink&& sink, TavTermErr& err, CStr& sErr) {
  pFs->m_bLockedRetryTaken = false;
  pFs->OpenRequest();
  std::vector<uint8_t> buf(TransferSize(pFs));
  const CStr sName = pszName;
  for (int nAttempt = 0; nAttempt < kAttempts; nAttempt++) {
    if (info.IsEmpty() && !pFs->GetInfo(sPath, info, err, sErr)) return false;
    if (!sink.Start(err, sErr)) return false;
    pFs->m_bOpenForConveyor = false;
    CQzOpenDownloadScope scope;
    if (!pFs->OpenDownload(sPath, scope, info, err, sErr)) {
      if (MayRetryNow(pFs, sName + ": OpenDownload: ", 3, err, sErr)) continue;
      return false;
    }
    bool bRetry = false;
    for (int64_t nGot = 0; info.size < 0 || nGot < info.size;) {
      uint32_t nRead = 0;
      if (!pFs->DownloadBuf(buf.data(), static_cast<uint32_t>(buf.size()), nRead, err, sErr)) {
        if (!MayRetryNow(pFs, sName + ": DownloadBuf: ", 3, err, sErr)) return false;
        bRetry = true;
        break;
      }
      if (nRead == 0) break;
      if (!sink.Put(buf.data(), nRead, err, sErr)) return false;
      nGot += nRead;
    }
    if (bRetry) continue;
    if (Abandoned(pFs, sErr)) return false;
    if (pFs->CloseDownload(scope, true, err, sErr)) return sink.Finish(err, sErr);
    if (!MayRetryNow(pFs, sName + ": CloseDownload: ", 3, err, sErr)) return false;
  }
  sErr += "; " + sName + ": too many retries";
  return false;
}

struct StringSink {
  CStr& s;
  bool Start(TavTermErr&, CStr&) {
    s.Empty();
    return true;
  }
  bool Put(const uint8_t* p, uint32_t n, TavTermErr&, CStr&) {
    s.Append(reinterpret_cast<const char*>(p), static_cast<int>(n));
    return true;
  }
  bool Finish(TavTermErr&, CStr&) { return true; }
};

struct FileSink {
  const CStr& sPath;
  CTavHandle h;
  bool Start(TavTermErr& err, CStr& sErr) {
    h.Close();
    h.m_fd = open(sPath.GetRawString(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (h.m_fd >= 0) return true;
    err = TavTErr_Failure;
    sErr = "cannot create " + sPath + ": " + strerror(errno);
    return false;
  }
  bool Put(const uint8_t* p, uint32_t n, TavTermErr& err, CStr& sErr) {
    return QzWriteLocalFile(h, p, n, err, sErr);
  }
  bool Finish(TavTermErr& err, CStr& sErr) { return h.Close(err, sErr); }
};

// Upload attempts from `source` (rewound by `Start` at each attempt).
template <class Source>
bool UploadWhole(QzFileSys* pFs, const CStr& sPath, const CFileInfo& info, const char* pszName,
                 Source&& source, TavTermErr& err, CStr& sErr) {
  pFs->OpenRequest();
  const CStr sName = pszName;
  for (int nAttempt = 0; nAttempt < kAttempts; nAttempt++) {
    if (!source.Start(err, sErr)) return false;
    pFs->m_bOpenForConveyor = false;
    CQzOpenUploadScope scope;
    if (!pFs->OpenUpload(sPath, info, scope, err, sErr)) {
      if (MayRetryNow(pFs, sName + ": OpenUpload: ", 3, err, sErr)) continue;
      return false;
    }
    bool bRetry = false;
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    while (source.Next(p, n, err, sErr)) {
      if (n == 0) break;
      if (!pFs->UploadBuf(p, n, err, sErr)) {
        if (!MayRetryNow(pFs, sName + ": UploadBuf: ", source.nLogLevel, err, sErr)) return false;
        bRetry = true;
        break;
      }
    }
    if (!bRetry && !source.bOk) return false;
    if (bRetry) continue;
    if (Abandoned(pFs, sErr)) return false;
    if (pFs->CloseUpload(scope, true, err, sErr)) return true;
    if (!MayRetryNow(pFs, sName + ": CloseUpload: ", 3, err, sErr)) return false;
  }
  sErr += "; " + sName + ": too many retries";
  return false;
}

struct StringSource {
  const CStr& s;
  bool bSent = false;
  bool bOk = true;
  eLogLevel nLogLevel = 5;
  bool Start(TavTermErr&, CStr&) {
    bSent = false;
    return true;
  }
  bool Next(const uint8_t*& p, uint32_t& n, TavTermErr&, CStr&) {
    n = bSent ? 0 : static_cast<uint32_t>(s.GetLength());
    p = reinterpret_cast<const uint8_t*>(s.GetRawString());
    bSent = true;
    return true;
  }
};

struct FileSource {
  const CStr& sPath;
  std::vector<uint8_t> buf;
  CTavHandle h;
  bool bOk = true;
  eLogLevel nLogLevel = 3;
  bool Start(TavTermErr& err, CStr& sErr) {
    h.Close();
    return QzOpenLocalFileForRead(sPath, h, err, sErr);
  }
  bool Next(const uint8_t*& p, uint32_t& n, TavTermErr& err, CStr& sErr) {
    bOk = QzReadLocalFile(h, buf.data(), static_cast<uint32_t>(buf.size()), n, err, sErr);
    p = buf.data();
    return bOk;
  }
};

}  // namespace

bool QzDownloadFileToString(QzFileSys* pFs, const CStr& sPath, CStr& sData, CFileInfo& info,
                            TavTermErr& err, CStr& sErr) {
  return DownloadWhole(pFs, sPath, info, "QzDownloadFileToString", StringSink{sData}, err, sErr);
}

bool QzDownloadFileToFile(QzFileSys* pFs, const CStr& sPath, const CStr& sLocalPath,
                          CFileInfo& info, TavTermErr& err, CStr& sErr) {
  return DownloadWhole(pFs, sPath, info, "QzDownloadFileToFile", FileSink{sLocalPath, CTavHandle()},
                       err, sErr);
}

bool QzUploadFileFromString(QzFileSys* pFs, const CStr& sPath, const CStr& sData,
                            TavTermErr& err, CStr& sErr) {
  CFileInfo info;
  info.sNameA = sPath;
  info.size = sData.GetLength();
  info.tMod_s = info.tCre_s = static_cast<uint32_t>(time(nullptr));
  return UploadWhole(pFs, sPath, info, "QzUploadFileFromString", StringSource{sData}, err, sErr);
}

bool QzUploadFileFromFile(QzFileSys* pFs, const CStr& sPath, const CStr& sLocalPath,
                          TavTermErr& err, CStr& sErr) {
  pFs->m_bLockedRetryTaken = false;
  struct stat st;
  if (stat(sLocalPath.GetRawString(), &st) != 0) {
    err = TavTErr_Failure;
    sErr = "cannot read " + sLocalPath + ": " + strerror(errno);
    return false;
  }
  CFileInfo info;
  info.sNameA = sLocalPath;
  info.size = st.st_size;
  info.tMod_s = info.tCre_s = static_cast<uint32_t>(st.st_mtime);
  FileSource source{sLocalPath, std::vector<uint8_t>(TransferSize(pFs)), CTavHandle()};
  return UploadWhole(pFs, sPath, info, "QzUploadFileFromFile", source, err, sErr);
}

// --- trees -----------------------------------------------------------------------------

bool QzRecursiveFolderListFS(QzFileSys* pFs, const CStr& sFolder, TAV::CTavList<CFileInfo>& out,
                             TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CFileInfo> entries;
  if (!pFs->ListDir(sFolder, false, entries, err, sErr)) return false;
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    CFileInfo& item = entries.GetNext(pos);
    const CStr sPath = sFolder + "/" + item.sNameA;
    item.sNameA = sPath;
    out.AddTail(item);
    if (item.IsFolderNotLink() && !QzRecursiveFolderListFS(pFs, sPath, out, err, sErr))
      return false;
  }
  return true;
}

namespace {

void Keep(bool& bOk, TavTermErr& err, CStr& sErr, TavTermErr e, const CStr& s) {
  if (bOk) {
    err = e;
    sErr = s;
  }
  bOk = false;
}

// Deletes the links and files of a listing, logging through `op`'s
// callbacks when `bLog`; the subfolders are left in `folders`.
void DeleteItems(QzFileSys* pFs, const CStr& sFolder, const TAV::CTavList<CFileInfo>& entries,
                 QzFsFileOp& op, bool bLog, std::vector<CStr>& folders, bool& bOk,
                 TavTermErr& err, CStr& sErr) {
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& item = entries.GetNext(pos);
    const CStr sPath = sFolder + "/" + item.sNameA;
    if (item.IsFolderNotLink()) {
      folders.push_back(sPath);
      continue;
    }
    TavTermErr e;
    CStr s;
    const bool bLink = item.IsLink();
    const bool bDone = bLink ? pFs->DeleteLink(sPath, e, s) : pFs->DeleteFile(sPath, e, s);
    const CStr sWhat = bLink ? "Link: " : "File: ";
    if (!bDone) Keep(bOk, err, sErr, e, "Cannot delete " + sWhat + pFs->GetUrl(sPath) + ": " + s);
    if (bLog && op.m_pCallbacks != nullptr)
      op.m_pCallbacks->cbLog(2, bDone ? "Deleted " + sWhat + pFs->GetUrl(sPath)
                                      : "Cannot delete " + sWhat + pFs->GetUrl(sPath) + ": " + s,
                             nullptr);
  }
}

}  // namespace

bool QzRemoveFolderContentFS(QzFileSys* pFs, const CStr& sFolder, QzFsFileOp& op,
                             TavTermErr& err, CStr& sErr) {
  TAV::CTavList<CFileInfo> entries;
  if (!pFs->ListDir(sFolder, false, entries, err, sErr)) {
    sErr = "cannot list folder: " + sErr;
    return false;
  }
  bool bOk = true;
  std::vector<CStr> folders;
  DeleteItems(pFs, sFolder, entries, op, false, folders, bOk, err, sErr);
  for (const CStr& s : folders) {
    TavTermErr e;
    CStr m;
    if (!QzRecursiveFolderDeleteFS(pFs, s, op, e, m)) Keep(bOk, err, sErr, e, m);
  }
  return bOk;
}

bool QzRecursiveFolderDeleteFS(QzFileSys* pFs, const CStr& sPath, QzFsFileOp& op,
                               TavTermErr& err, CStr& sErr) {
  if (pFs == nullptr) {
    TAV_SOFTASSERT(pFs != nullptr);
    sErr = "no file system";
    return false;
  }
  // The item itself, its link not followed (`IsFolder` follows it): a link
  // is removed as a link, never entered, so the folder it leads to keeps
  // what it holds.
  CFileInfo item;
  if (!pFs->GetInfo(sPath, item, err, sErr)) {
    sErr = "cannot tell if it's folder: " + sErr;
    return false;
  }
  if (item.IsLink()) return pFs->DeleteLink(sPath, err, sErr);
  if (!item.IsFolderNotLink()) return pFs->DeleteFile(sPath, err, sErr);
  TAV::CTavList<CFileInfo> entries;
  if (!pFs->ListDir(sPath, false, entries, err, sErr)) {
    sErr = "cannot list folder: " + sErr;
    return false;
  }
  bool bOk = true;
  std::vector<CStr> folders;
  DeleteItems(pFs, sPath, entries, op, true, folders, bOk, err, sErr);
  for (const CStr& s : folders) {
    TavTermErr e;
    CStr m;
    if (!QzRecursiveFolderDeleteFS(pFs, s, op, e, m)) Keep(bOk, err, sErr, e, m);
  }
  TavTermErr e;
  CStr s;
  const bool bDone = pFs->DeleteFolder(sPath, e, s);
  const CStr sLine = bDone ? "Deleted Folder: " + pFs->GetUrl(sPath)
                           : "Cannot delete Folder: " + pFs->GetUrl(sPath) + ": " + s;
  if (op.m_pCallbacks != nullptr) op.m_pCallbacks->cbLog(2, sLine, nullptr);
  if (!bDone) Keep(bOk, err, sErr, e, sLine);
  return bOk;
}

bool QzMaxModTimeOfItems(const CStr& sFolder, QzFileSys* pFs, uint32_t& tTime, CStr& sMsg) {
  TAV::CTavList<CFileInfo> entries;
  TavTermErr err;
  if (!pFs->ListDir(sFolder, false, entries, err, sMsg)) return false;
  for (__POSITION* pos = entries.GetHeadPosition(); pos != nullptr;) {
    const CFileInfo& item = entries.GetNext(pos);
    if (item.tMod_s != 0 && item.tMod_s < tTime) tTime = item.tMod_s;
    if (item.IsFolderNotLink() && !QzMaxModTimeOfItems(sFolder + "/" + item.sNameA, pFs, tTime, sMsg))
      return false;
  }
  return true;
}
