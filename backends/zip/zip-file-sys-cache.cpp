// zip-file-sys-cache.cpp: the adapter's state files and archive headers:
// reading and writing a folder's state file, flushing the changed folders
// and reading an archive's size for listings (zip-file-sys.h).
#include "backends/zip/zip-file-sys.h"

#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-file-sys-scopes.h"
#include "filesys/qz-fs-utils.h"
#include "portable/files/tav-file-stream.h"
#include "portable/files/tav-temp-file-cleaner.h"

namespace {

using CStr = TAV::CStringT<char>;

bool Fail(const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

}  // namespace

bool ZipFileSys::AddCacheFileNameToTargetPath(const CStr& sName, const CStr& sTargetFolder,
                                              CStr& sPath, TavTermErr& err, CStr& sErr) {
  CStr sLeaf = sName;
  if (m_bEncryptNames && !EncryptString(sName, sLeaf, err, sErr)) return false;
  sPath = sTargetFolder;
  if (sPath.IsEmpty() || sPath[sPath.GetLength() - 1] != '/') sPath += "/";
  sPath += sLeaf + kZipSuffix;
  return true;
}

bool ZipFileSys::ReadCacheFile(const CStr& sFolder, ZipFolderCacheInfo& rec, TavTermErr& err,
                               CStr& sErr) {
  if (!m_pTargetFS) return Fail("ReadCacheFile: disconnected Target FS", err, sErr);
  CStr sTargetFolder, sStatePath;
  if (!GetTargetPath(sFolder.IsEmpty() ? CStr("/") : sFolder, sTargetFolder, err, sErr) ||
      !AddCacheFileNameToTargetPath("qz_zipfs_state", sTargetFolder, sStatePath, err, sErr))
    return false;
  TavTempFileWithCleaner tmp(g_QzFs_sFsTempFolder);
  if (tmp.m_sPath.IsEmpty()) return Fail("ReadCacheFile: no temporary file", err, sErr);
  CFileInfo info;
  if (!QzDownloadFileToFile(m_pTargetFS, sStatePath, tmp.m_sPath, info, err, sErr)) return false;
  TAV::CTavAutoPtr<TavStream> pStream;
  if (!TavOpenFileRead(tmp.m_sPath, true, CStr(), pStream, err, sErr)) return false;
  if (!m_bEncryptNames) {
    rec.m_mapFiles.clear();
    const bool bOk = rec.GetTic(*pStream, err, sErr);
    TavTermErr e;
    CStr s;
    pStream->Close(e, s);
    return bOk;
  }
  ZipFolderCacheInfo scratch;
  const bool bOk = scratch.GetTic(*pStream, err, sErr);
  TavTermErr e;
  CStr s;
  pStream->Close(e, s);
  if (!bOk) return false;
  for (const auto& [sStored, item] : scratch.m_mapFiles) {
    CStr sPlain;
    if (!DecryptString(sStored, sPlain, err, sErr)) return false;
    rec.m_mapFiles.erase(sPlain);
    rec.m_mapFiles.emplace(sPlain, item);
  }
  return true;
}

bool ZipFileSys::WriteCacheFile(const CStr& sFolder, const ZipFolderCacheInfo& rec, TavTermErr& err,
                                CStr& sErr) {
  if (!m_pTargetFS) return Fail("WriteCacheFile: disconnected Target FS", err, sErr);
  CStr sTargetFolder, sStatePath;
  if (!GetTargetPath(sFolder.IsEmpty() ? CStr("/") : sFolder, sTargetFolder, err, sErr) ||
      !AddCacheFileNameToTargetPath("qz_zipfs_state", sTargetFolder, sStatePath, err, sErr))
    return false;
  TavTempFileWithCleaner tmp(g_QzFs_sFsTempFolder);
  if (tmp.m_sPath.IsEmpty()) return Fail("WriteCacheFile: no temporary file", err, sErr);
  {
    TAV::CTavAutoPtr<TavStream> pStream;
    if (!TavOpenFileWrite(tmp.m_sPath, true, CStr(), pStream, err, sErr)) return false;
    bool bOk = true;
    if (!m_bEncryptNames) {
      bOk = rec.PutTic(*pStream, err, sErr);
    } else {
      ZipFolderCacheInfo scratch;
      for (const auto& [sPlain, item] : rec.m_mapFiles) {
        CStr sStored;
        if (!EncryptString(sPlain, sStored, err, sErr)) {
          bOk = false;
          break;
        }
        scratch.m_mapFiles.emplace(sStored, item);
      }
      bOk = bOk && scratch.PutTic(*pStream, err, sErr);
    }
    if (!bOk) {
      TavTermErr e;
      CStr s;
      pStream->Close(e, s);
      return false;
    }
    if (!pStream->Close(err, sErr)) return false;
  }
  const bool bUploaded = QzUploadFileFromFile(m_pTargetFS, sStatePath, tmp.m_sPath, err, sErr);
  if (rec.m_bOldCacheFile) {
    CStr sOld;
    TavTermErr e;
    CStr s;
    if (AddCacheFileNameToTargetPath("qz_zipfs_cache", sTargetFolder, sOld, e, s))
      m_pTargetFS->DeleteFile(sOld, e, s);
  }
  return bUploaded;
}

bool ZipFileSys::FlushCacheFiles(bool bDetach, TavTermErr& err, CStr& sErr) {
  if (bDetach && g_ZipFSCacheManager.DetachUrl(m_sTargetUrl) != 0) return true;
  std::vector<std::pair<CStr, ZipFolderCacheInfo>> changed;
  if (!g_ZipFSCacheManager.GetChangedFolders(m_sTargetUrl, changed))
    return Fail("ZipFileSysCache::Commit: cache for target FS has already been removed", err, sErr);
  for (auto& [sFolder, rec] : changed) {
    ZipFolderCacheInfo merged;
    bool bMerged = false;
    if (!rec.m_bLoaded) {
      TavTermErr e;
      CStr s;
      if (ReadCacheFile(sFolder, merged, e, s)) {
        for (const auto& [sName, item] : rec.m_mapFiles)
          merged.PutItem(sName, item.m_nModTime, item.m_nSize);
        merged.m_bOldCacheFile = rec.m_bOldCacheFile;
        bMerged = true;
      }
    }
    TavTermErr e;
    CStr s;
    if (!WriteCacheFile(sFolder, bMerged ? merged : rec, e, s)) {
      // The folder stays changed and is tried again at the next flush.
      err = e;
      sErr = s;
      continue;
    }
    if (bDetach) continue;
    if (bMerged) {
      g_ZipFSCacheManager.AddCacheFolderInfo(m_sTargetUrl, sFolder, false, true, merged);
    } else {
      g_ZipFSCacheManager.ChangeFolderStates(m_sTargetUrl, sFolder, false, true);
    }
  }
  if (bDetach) g_ZipFSCacheManager.RemoveUrl(m_sTargetUrl);
  return true;
}

bool ZipFileSys::ReadZipHeader(const CStr& sTargetFolder, const CStr& sTargetName, int64_t& nSize,
                               CStr* pEntryName, TavTermErr& err, CStr& sErr) {
  if (!m_pTargetFS) return Fail("ReadZipHeader: disconnected Target FS", err, sErr);
  CStr sPath = sTargetFolder;
  if (sPath.IsEmpty() || sPath[sPath.GetLength() - 1] != '/') sPath += "/";
  sPath += sTargetName;
  m_pTargetFS->OpenRequest();
  CFileInfo info;
  if (!m_pTargetFS->OpenDownload(sPath, info, err, sErr)) return false;
  CQzOpenDownloadScope scope;
  scope.Attach(m_pTargetFS);
  const size_t nAsk = static_cast<size_t>(sTargetName.GetLength()) + 255;
  std::vector<uint8_t> buf(nAsk);
  uint32_t nRead = 0;
  if (!m_pTargetFS->DownloadBuf(buf.data(), static_cast<uint32_t>(nAsk), nRead, err, sErr))
    return false;
  uint64_t nValue = 0;
  if (!ZipReadHeaderSize(buf.data(), nRead, nAsk, nValue, pEntryName, err, sErr)) return false;
  nSize = static_cast<int64_t>(nValue);
  return true;
}
