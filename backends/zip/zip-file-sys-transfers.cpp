// zip-file-sys-transfers.cpp: whole-file uploads and downloads through the
// coder chain, one archive per file (zip-file-sys.h).
#include "backends/zip/zip-file-sys.h"

#include <algorithm>
#include <cstring>

#include "filesys/qz-file-sys-lib.h"
#include "filesys/qz-fs-utils.h"
#include "portable/core/tav-string-util.h"
#include "portable/crypto/tav-data-blob.h"
#include "portable/crypto/tav-password.h"
#include "portable/files/tav-file-ops.h"
#include "portable/files/tav-temp-path.h"
#include "portable/files/tav-zip-folder.h"

namespace {

using CStr = TAV::CStringT<char>;

constexpr size_t kMinBlock = 32768;

bool Fail(const CStr& sText, TavTermErr& err, CStr& sErr) {
  err = TavTErr_Failure;
  sErr = sText;
  return false;
}

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool ZipFileSys::ClearPassword(CStr& sClear, TavTermErr& err, CStr& sErr) {
  // The folder options keep the password garbled under the master password.
  return TavDecryptString(m_sPassword, GfUnicodeToUtf8(QzGetMasterPassword()), sClear, err, sErr);
}

size_t ZipFileSys::TransferBufLen() {
  const int n = m_pTargetFS ? m_pTargetFS->GetInt(static_cast<eFsProps>(106)) : 0;
  return n >= static_cast<int>(kMinBlock) ? static_cast<size_t>(n) : kMinBlock;
}

bool ZipFileSys::InitTmpBuf(size_t n, TavTermErr& err, CStr& sErr) {
  if (m_bufTmp.size() >= n) return true;
  size_t nNew = 1;
  while (nNew <= n) nNew <<= 1;
  nNew = std::max<size_t>(nNew, 256);
  try {
    m_bufTmp.resize(nNew);
  } catch (const std::bad_alloc&) {
    return Fail("ZipFileSys::InitTmpBuf: allocation failed", err, sErr);
  }
  return true;
}

void ZipFileSys::OpenRequest() {
  if (m_pTargetFS) m_pTargetFS->OpenRequest();
}

// --- Upload ------------------------------------------------------------------------

bool ZipFileSys::OpenUploadImpl(const CStr& sTargetPath, const CFileInfo& info, TavTermErr& err,
                                CStr& sErr) {
  m_fiUpload = info;
  m_sUploadTargetPath = sTargetPath;
  if (!m_pTargetFS->GetBool(static_cast<eFsProps>(117)))
    return m_pTargetFS->OpenUpload(sTargetPath, info, err, sErr);
  TAV_SOFTASSERT(m_sTempFilePath.IsEmpty());
  TAV_SOFTASSERT(!m_hTempFile.IsValid());
  m_hTempFile.Close();
  if (!QzGetTempFilePath(g_QzFs_sFsTempFolder, nullptr, m_sTempFilePath, err, sErr)) return false;
  return QzOpenLocalFileForWrite(m_sTempFilePath, true, 0x800001A4, m_hTempFile, err, sErr);
}

bool ZipFileSys::UploadBufImpl(const uint8_t* pData, size_t nCount, TavTermErr& err, CStr& sErr) {
  if (nCount == 0) return true;
  if (m_pTargetFS->GetBool(static_cast<eFsProps>(117)))
    return QzWriteLocalFile(m_hTempFile, pData, static_cast<uint32_t>(nCount), err, sErr);
  return m_pTargetFS->UploadBuf(pData, static_cast<uint32_t>(nCount), err, sErr);
}

bool ZipFileSys::CloseUploadImpl(bool bCommit, TavTermErr& err, CStr& sErr) {
  bool bOk = true;
  if (!m_sTempFilePath.IsEmpty() || m_hTempFile.IsValid()) {
    m_hTempFile.Close();
    if (bCommit)
      bOk = QzUploadFileFromFile(m_pTargetFS, m_sUploadTargetPath, m_sTempFilePath, err, sErr);
    QzDeleteFileNoRc(m_sTempFilePath);
    m_sTempFilePath.Empty();
  } else {
    bOk = m_pTargetFS->CloseUpload(bCommit, err, sErr);
  }
  return bOk;
}

bool ZipFileSys::OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) {
  TAV_SOFTASSERT(m_zfi.IsEmpty());
  if (!HaveTarget("OpenUpload", err, sErr)) return false;
  if (!m_zfi.IsEmpty()) return Fail("OpenUpload: a transfer is open already", err, sErr);
  CStr sTargetPath;
  if (!GetTargetPath(sPath, sTargetPath, err, sErr)) return false;
  CStr sEntry = ZipNameOf(info.sNameA.IsEmpty() ? sPath : info.sNameA);
  if (sEntry.IsEmpty()) return Fail("OpenUpload: undefined file name", err, sErr);
  if (m_bEncryptNames && !EncryptString(sEntry, sEntry, err, sErr)) return false;
  // The password first: nothing is opened on the target for an upload
  // that cannot be encrypted.
  CStr sClear;
  if (m_nCipherType != 0 && !ClearPassword(sClear, err, sErr)) return false;
  m_sUploadSrcPath = sPath;
  if (!OpenUploadImpl(sTargetPath, info, err, sErr)) {
    if (!m_sTempFilePath.IsEmpty()) {
      m_hTempFile.Close();
      QzDeleteFileNoRc(m_sTempFilePath);
      m_sTempFilePath.Empty();
    }
    return false;
  }
  m_bufIO.assign(TransferBufLen(), 0);
  m_nBufPos = 0;
  m_zfi.Empty();
  m_zfi.m_nBufLen = m_bufIO.size();
  m_zfi.m_sName = sEntry;
  m_zfi.m_nDosDateTime = InitFileModTime(info.tMod_s);
  m_zfi.m_nFileSize = info.size < 0 ? 0 : static_cast<uint64_t>(info.size);
  m_zfi.m_nCompression = static_cast<uint32_t>(m_nCompressType);
  m_zfi.m_nEncryption = static_cast<uint32_t>(m_nCipherType);
  m_zfi.m_sPassword = sClear;
  size_t nHeader = 0;
  const bool bOk = CreateNewZipFile(m_zfi, m_bufIO.data(), m_bufIO.size(), nHeader, err, sErr);
  m_zfi.m_sPassword.Empty();
  if (!bOk) {
    m_zfi.Empty();
    // The destination is released as a close without commit would.
    TavTermErr e;
    CStr s;
    CloseUploadImpl(false, e, s);
    return false;
  }
  m_nBufPos = nHeader;
  m_BlockIo[QzBlockIo_WholeFile].Init(sPath, m_zfi.m_nFileSize);
  return true;
}

bool ZipFileSys::UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  TAV_SOFTASSERT(!m_zfi.IsEmpty());
  if (!HaveTarget("UploadBuf", err, sErr)) return false;
  if (nCount == 0) return true;
  if (m_zfi.m_pCompressor == nullptr) return Fail("UploadBuf: no upload open", err, sErr);
  size_t nDone = 0;
  while (nDone < nCount) {
    size_t nUsed = 0, nMade = 0;
    if (!m_zfi.m_pCompressor->Code(pData + nDone, nCount - nDone, nUsed, m_bufIO.data() + m_nBufPos,
                                   m_bufIO.size() - m_nBufPos, nMade, err, sErr))
      return false;
    nDone += nUsed;
    m_nBufPos += nMade;
    if (m_nBufPos == m_bufIO.size()) {
      if (!UploadBufImpl(m_bufIO.data(), m_nBufPos, err, sErr)) return false;
      m_nBufPos = 0;
    } else if (nUsed == 0 && nMade == 0) {
      break;
    }
  }
  TAV_SOFTASSERT(nDone == nCount);
  if (nDone != nCount) return Fail("UploadBuf: the coder stopped", err, sErr);
  m_BlockIo[QzBlockIo_WholeFile].m_nPosn += nCount;
  return true;
}

bool ZipFileSys::UploadBufReq(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  if (!m_bOpenForConveyor) {
    TAV_SOFTASSERT(m_bOpenForConveyor);
    return Fail("ZipFileSys::UploadBufReq in !m_bOpenForConveyor mode", err, sErr);
  }
  return UploadBuf(pData, nCount, err, sErr);
}

bool ZipFileSys::UploadBufResp(TavTermErr& err, CStr& sErr) {
  if (!m_bOpenForConveyor) {
    TAV_SOFTASSERT(m_bOpenForConveyor);
    return Fail("ZipFileSys::UploadBufResp in !m_bOpenForConveyor mode", err, sErr);
  }
  return true;
}

bool ZipFileSys::CloseUpload(bool bCommit, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("CloseUpload", err, sErr)) return false;
  if (m_BlockIo[QzBlockIo_WholeFile].m_sPath.IsEmpty() || m_zfi.IsEmpty()) return true;
  if (bCommit) {
    for (;;) {
      size_t nMade = 0;
      if (!m_zfi.m_pCompressor->Close(m_bufIO.data() + m_nBufPos, m_bufIO.size() - m_nBufPos, nMade,
                                      err, sErr))
        return false;
      m_nBufPos += nMade;
      if (m_nBufPos == m_bufIO.size()) {
        if (!UploadBufImpl(m_bufIO.data(), m_nBufPos, err, sErr)) return false;
        m_nBufPos = 0;
        continue;
      }
      if (nMade == 0) break;
    }
    const size_t nFooter = GetFooterLen(m_zfi);
    const size_t nFree = m_bufIO.size() - m_nBufPos;
    size_t nWritten = 0;
    if (nFooter < nFree) {
      if (!CloseZipFile(m_zfi, m_bufIO.data() + m_nBufPos, nFree, nWritten, err, sErr))
        return false;
      TAV_SOFTASSERT(nFooter == nWritten);
      if (!UploadBufImpl(m_bufIO.data(), m_nBufPos + nWritten, err, sErr)) return false;
    } else {
      if (!InitTmpBuf(nFooter, err, sErr)) return false;
      if (!CloseZipFile(m_zfi, m_bufTmp.data(), m_bufTmp.size(), nWritten, err, sErr)) return false;
      TAV_SOFTASSERT(nFooter == nWritten);
      const size_t nFirst = std::min(nFree, nWritten);
      memcpy(m_bufIO.data() + m_nBufPos, m_bufTmp.data(), nFirst);
      if (!UploadBufImpl(m_bufIO.data(), m_bufIO.size(), err, sErr) ||
          !UploadBufImpl(m_bufTmp.data() + nFirst, nWritten - nFirst, err, sErr))
        return false;
    }
    m_nBufPos = 0;
  }
  const bool bOk = CloseUploadImpl(bCommit, err, sErr);
  if (bCommit && bOk) {
    // The archive's time as the target keeps it is what later listings compare.
    CFileInfo ti;
    TavTermErr e;
    CStr s;
    uint32_t tMod = m_fiUpload.tMod_s;
    if (m_pTargetFS->GetInfo(m_sUploadTargetPath, ti, e, s)) tMod = ti.tMod_s;
    ZipFileCacheInfo item;
    item.m_nModTime = tMod;
    item.m_nSize = static_cast<int64_t>(m_zfi.m_nUncompressedSize);
    const CStr sKey = ZipFolderKey(m_sUploadSrcPath);
    g_ZipFSCacheManager.UpdateFileInfo(m_sTargetUrl, ZipFolderOf(sKey), ZipNameOf(sKey), item);
  }
  m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
  m_zfi.Empty();
  m_sUploadSrcPath.Empty();
  m_sUploadTargetPath.Empty();
  return bOk;
}

// --- Download -----------------------------------------------------------------------

bool ZipFileSys::RefillBuf(TavTermErr& err, CStr& sErr) {
  uint32_t nRead = 0;
  if (!m_pTargetFS->DownloadBuf(m_bufIO.data(), static_cast<uint32_t>(m_bufIO.size()), nRead, err,
                                sErr))
    return false;
  m_nBufPos = 0;
  m_nBufValid = nRead;
  return true;
}

bool ZipFileSys::OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  TAV_SOFTASSERT(m_zfi.IsEmpty());
  if (!HaveTarget("OpenDownload", err, sErr)) return false;
  if (!m_zfi.IsEmpty()) return Fail("OpenDownload: a transfer is open already", err, sErr);
  CStr sTargetPath;
  if (!GetTargetPath(sPath, sTargetPath, err, sErr)) return false;
  CFileInfo ti;
  if (!m_pTargetFS->GetInfo(sTargetPath, ti, err, sErr)) return false;
  CStr sClear;
  if (m_nCipherType != 0 && !ClearPassword(sClear, err, sErr)) return false;
  CFileInfo request = info;
  request.size = ti.size;
  if (!m_pTargetFS->OpenDownload(sTargetPath, request, err, sErr)) return false;
  m_bDownloadOpen = true;
  auto release = [this]() {
    m_zfi.Empty();
    TavTermErr e;
    CStr s;
    m_pTargetFS->CloseDownload(false, e, s);
    m_bDownloadOpen = false;
  };
  m_bufIO.assign(TransferBufLen(), 0);
  if (!RefillBuf(err, sErr)) {
    release();
    return false;
  }
  m_zfi.Empty();
  m_zfi.m_nBufLen = m_bufIO.size();
  bool bOk = OpenZipFile(m_zfi, m_bufIO.data(), m_nBufValid, err, sErr);
  if (bOk && m_zfi.m_nEncryption != static_cast<uint32_t>(m_nCipherType)) {
    err = TavTErr_Failure;
    sErr.Format(
        "OpenDownload: encryption method in the zip headers differs from settings (%d != %d)",
        static_cast<int>(m_zfi.m_nEncryption), m_nCipherType);
    bOk = false;
  }
  if (bOk && m_zfi.m_nCompression != static_cast<uint32_t>(m_nCompressType)) {
    err = TavTErr_Failure;
    sErr.Format(
        "OpenDownload: compression method in the zip headers differs from settings (%d != %d)",
        static_cast<int>(m_zfi.m_nCompression), m_nCompressType);
    bOk = false;
  }
  m_zfi.m_sPassword = sClear;
  bOk = bOk && InitZipFile(m_zfi, m_bufIO.data(), m_nBufValid, err, sErr);
  m_zfi.m_sPassword.Empty();
  if (!bOk) {
    release();
    return false;
  }
  info.size = static_cast<int64_t>(m_zfi.m_nFileSize);
  m_nBufPos = static_cast<size_t>(m_zfi.m_nHeaderLen);
  m_BlockIo[QzBlockIo_WholeFile].Init(sPath, m_zfi.m_nFileSize);
  return true;
}

bool ZipFileSys::DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                             CStr& sErr) {
  nRead = 0;
  TAV_SOFTASSERT(!m_zfi.IsEmpty());
  if (!HaveTarget("DownloadBuf", err, sErr)) return false;
  if (m_zfi.m_pCompressor == nullptr) return Fail("DownloadBuf: no download open", err, sErr);
  CBaseZipCompressor* pChain = m_zfi.m_pCompressor;
  size_t nProduced = 0;
  while (nProduced < nSize && pChain->m_nUncompressedSize < m_zfi.m_nFileSize) {
    size_t nUsed = 0, nMade = 0;
    if (!pChain->Code(m_bufIO.data() + m_nBufPos, m_nBufValid - m_nBufPos, nUsed, pBuf + nProduced,
                      nSize - nProduced, nMade, err, sErr))
      return false;
    m_nBufPos += nUsed;
    nProduced += nMade;
    if (m_nBufPos >= m_nBufValid || (nUsed == 0 && nMade == 0)) {
      // The rest of the buffer moves to its start and the next block
      // follows it, so that a coder that needs more bytes gets them.
      const size_t nLeft = m_nBufValid - m_nBufPos;
      memmove(m_bufIO.data(), m_bufIO.data() + m_nBufPos, nLeft);
      uint32_t nGot = 0;
      if (!m_pTargetFS->DownloadBuf(m_bufIO.data() + nLeft,
                                    static_cast<uint32_t>(m_bufIO.size() - nLeft), nGot, err, sErr))
        return false;
      m_nBufPos = 0;
      m_nBufValid = nLeft + nGot;
      if (nGot == 0) {
        if (nUsed == 0 && nMade == 0) break;
      }
    }
  }
  nRead = static_cast<uint32_t>(nProduced);
  m_BlockIo[QzBlockIo_WholeFile].m_nPosn += nRead;
  return true;
}

bool ZipFileSys::DownloadBufReq(uint32_t, TavTermErr& err, CStr& sErr) {
  if (!m_bOpenForConveyor) {
    TAV_SOFTASSERT(m_bOpenForConveyor);
    return Fail("ZipFileSys::DownloadBufReq in !m_bOpenForConveyor mode", err, sErr);
  }
  return true;
}

bool ZipFileSys::DownloadBufResp(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                                 CStr& sErr) {
  if (!m_bOpenForConveyor) {
    nRead = 0;
    TAV_SOFTASSERT(m_bOpenForConveyor);
    return Fail("ZipFileSys::DownloadBufResp in !m_bOpenForConveyor mode", err, sErr);
  }
  return DownloadBuf(pBuf, nSize, nRead, err, sErr);
}

bool ZipFileSys::CloseDownload(bool bCommit, TavTermErr& err, CStr& sErr) {
  if (!HaveTarget("CloseDownload", err, sErr)) return false;
  if (m_zfi.IsEmpty() || !m_bDownloadOpen) {
    m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
    return true;
  }
  bool bOk = true;
  if (bCommit) {
    // The whole tail must be in the buffer for the check.
    const size_t nLeft = m_nBufValid - m_nBufPos;
    if (nLeft < 22 || Get32(m_bufIO.data() + m_nBufValid - 22) != 0x06054B50) {
      memmove(m_bufIO.data(), m_bufIO.data() + m_nBufPos, nLeft);
      m_nBufPos = 0;
      m_nBufValid = nLeft;
      uint32_t nGot = 0;
      bOk = m_pTargetFS->DownloadBuf(
          m_bufIO.data() + nLeft, static_cast<uint32_t>(m_bufIO.size() - nLeft), nGot, err, sErr);
      m_nBufValid += nGot;
    }
    bOk = bOk && CheckZipFileIntegrity(m_zfi, m_bufIO.data() + m_nBufPos, m_nBufValid - m_nBufPos,
                                       err, sErr);
  }
  m_BlockIo[QzBlockIo_WholeFile].Init(CStr(), 0);
  m_zfi.Empty();
  TavTermErr e;
  CStr s;
  m_pTargetFS->CloseDownload(bCommit, e, s);
  m_bDownloadOpen = false;
  return bOk;
}
