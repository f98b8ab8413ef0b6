// home-file-sys-io.cpp: files opened by descriptor and the whole-file
// streams of `HomeFileSys`.
//
// A descriptor belongs to the target it was opened in, but the target that
// is current changes with every translated path. So each open records the
// full home path (root folder and path) under its descriptor, and every
// later descriptor operation translates that recorded path again (as an
// absolute home path, which does not depend on the root folder set since)
// before it calls the target. Descriptor 0 stands for the one whole-file
// stream, upload or download.
#include "backends/local/home-file-sys.h"

using CStr = TAV::CStringT<char>;

namespace {

// Sets the general failure code and returns false, so that callers can return the call itself. A
// null text leaves sErr as it was; GetInfoByHandle relies on this to fail without a message of its
// own.
bool Fail(TavTermErr& err, CStr& sErr, const char* pszText) {
  err = TavTErr_Failure;
  if (pszText != nullptr) sErr = pszText;
  return false;
}

// The open-mode bits that create or truncate (create new, open or create,
// truncate existing, create always).
constexpr int kCreatingDispositions = 4 | 16 | 32 | 64;

}  // namespace

// Turns a descriptor into the target that holds it: finds the record, maps its path again and
// hands out the resulting CurTargetFs. pFs is written only on success, so callers must not use it
// after a false result. bWrite adds the read-only rule for operations that change stored data.
bool HomeFileSys::SelectDescr(uint64_t nHandle, const char* pszNoRecord, const char* pszNoTarget,
                              bool bWrite, QzFileSys*& pFs, TavTermErr& err, CStr& sErr) {
  const auto* pRecord = m_BlockIo.Lookup(nHandle);
  if (pRecord == nullptr) return Fail(err, sErr, pszNoRecord);
  const CStr sPath = pRecord->m_value.m_sPath;
  CStr sTargetPath;
  // Only the side effect matters: the mapping sets CurTargetFs and CurTarget, and the text in
  // sTargetPath is dropped. The true keeps the home root from being put in front twice: with root
  // "/Docs/a" and the record "/Docs/a/x.txt", false would map "/Docs/a/Docs/a/x.txt".
  if (!GetTargetPath(sPath, true, sTargetPath, err, sErr)) return false;
  // The mapping can succeed without a target: in plain mode the empty path is the top of the
  // namespace, and GetTargetPath then returns true with CurTargetFs null.
  if (CurTargetFs == nullptr) return Fail(err, sErr, pszNoTarget);
  // CheckWriteOper judges CurTarget, so it must follow the mapping; earlier, it would judge the
  // target of some previous path.
  if (bWrite && !CheckWriteOper(err, sErr)) return false;
  pFs = CurTargetFs;
  return true;
}

bool HomeFileSys::OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info,
                           TavTermErr& err, CStr& sErr) {
  CStr sTargetPath;
  if (!GetTargetPath(sPath, false, sTargetPath, err, sErr)) return false;
  if (CurTargetFs == nullptr) return Fail(err, sErr, "OpenFile: disconnected Home FS");
  // A mode counts as writing when one of its two low bits is set or when it can create or
  // truncate. Mode 32 has no low bit, but 32 & 116 is 32, so it is checked; mode 8 matches neither
  // mask and passes on a read-only target.
  const bool bWrites = (nMode & 3) != 0 || (nMode & kCreatingDispositions) != 0;
  if (bWrites && !CheckWriteOper(err, sErr)) return false;
  // The target object has its own copy of this setting and is reused by later opens, so it is set
  // before each one; otherwise the value of an earlier open would still apply.
  CurTargetFs->m_Coords.conn.m_nonper.m_bCopySnapshot = m_Coords.conn.m_nonper.m_bCopySnapshot;
  if (!ShowCallerPaths(CurTargetFs->OpenFile(nHandle, sTargetPath, nMode, info, err, sErr), sErr)) return false;
  // Recorded only after the target has opened the file, so a failed open adds no record. The
  // caller's path goes in, not sTargetPath, because SelectDescr maps the record as a home path.
  m_BlockIo[nHandle].m_sPath = RecordPath(sPath);
  return true;
}

bool HomeFileSys::GetInfoByHandle(uint64_t nHandle, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  QzFileSys* pFs = nullptr;
  // With null texts, a missing record or target sets err but leaves the caller's sErr untouched,
  // unlike in the other descriptor operations.
  if (!SelectDescr(nHandle, nullptr, nullptr, false, pFs, err, sErr)) return false;
  return ShowCallerPaths(pFs->GetInfoByHandle(nHandle, info, err, sErr), sErr);
}

bool HomeFileSys::GetFileModePath(uint64_t nHandle, int& nMode, CStr& sPath, TavTermErr& err,
                                  CStr& sErr) {
  QzFileSys* pFs = nullptr;
  if (!SelectDescr(nHandle, "GetFileModePath: invalid qztp file handle",
                   "GetFileModePath: disconnected Home FS", false, pFs, err, sErr)) {
    return false;
  }
  return ShowCallerPaths(pFs->GetFileModePath(nHandle, nMode, sPath, err, sErr), sErr);
}

bool HomeFileSys::CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) {
  // Tested before SelectDescr, which would turn a missing record into a false result. A second
  // close of the same descriptor therefore returns true with err and sErr filled in, so callers
  // must go by the result and not by err.
  if (m_BlockIo.Lookup(nHandle) == nullptr) {
    // Closing what is not open leaves nothing open: reported, not failed.
    Fail(err, sErr, "CloseFile: invalid qztp file handle");
    return true;
  }
  QzFileSys* pFs = nullptr;
  if (!SelectDescr(nHandle, "CloseFile: invalid qztp file handle",
                   "CloseFile: disconnected Home FS", false, pFs, err, sErr)) {
    return false;
  }
  if (!ShowCallerPaths(pFs->CloseFile(nHandle, err, sErr), sErr)) return false;
  // The record goes last: when the target fails to close the file, the record stays and the close
  // can be tried again.
  m_BlockIo.RemoveKey(nHandle);
  return true;
}

bool HomeFileSys::GetFilePosn(uint64_t nHandle, uint64_t& nPosn, TavTermErr& err, CStr& sErr) {
  QzFileSys* pFs = nullptr;
  if (!SelectDescr(nHandle, "GetFilePosn: invalid qztp file handle",
                   "GetFilePosn: disconnected Home FS", false, pFs, err, sErr)) {
    return false;
  }
  return ShowCallerPaths(pFs->GetFilePosn(nHandle, nPosn, err, sErr), sErr);
}

bool HomeFileSys::SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) {
  QzFileSys* pFs = nullptr;
  // Moving the position changes no stored data, so the read-only rule is not applied and seeking
  // works in a read-only target.
  if (!SelectDescr(nHandle, "SetFilePosn: invalid qztp file handle",
                   "SetFilePosn: disconnected Home FS", false, pFs, err, sErr)) {
    return false;
  }
  return ShowCallerPaths(pFs->SetFilePosn(nHandle, nPosn, err, sErr), sErr);
}

bool HomeFileSys::SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) {
  QzFileSys* pFs = nullptr;
  // The write check is needed here as well as in OpenFile, which lets a mode without write bits
  // through on a read-only target; that descriptor can still be passed to this call.
  if (!SelectDescr(nHandle, "SetFileLength: invalid qztp file handle",
                   "SetFileLength: disconnected Home FS", true, pFs, err, sErr)) {
    return false;
  }
  return ShowCallerPaths(pFs->SetFileLength(nHandle, nLength, err, sErr), sErr);
}

bool HomeFileSys::ReadBuf(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                          TavTermErr& err, CStr& sErr) {
  QzFileSys* pFs = nullptr;
  if (!SelectDescr(nHandle, "ReadBuf: invalid qztp file handle", "ReadBuf: disconnected home FS",
                   false, pFs, err, sErr)) {
    return false;
  }
  return ShowCallerPaths(pFs->ReadBuf(nHandle, pBuf, nSize, nRead, err, sErr), sErr);
}

bool HomeFileSys::ReadBufCrc(uint64_t nHandle, CStr& sCrc, uint32_t nSize, uint32_t& nRead,
                             TavTermErr& err, CStr& sErr) {
  QzFileSys* pFs = nullptr;
  if (!SelectDescr(nHandle, "ReadBufCrc: invalid qztp file handle",
                   "ReadBufCrc: disconnected Home FS", false, pFs, err, sErr)) {
    return false;
  }
  return ShowCallerPaths(pFs->ReadBufCrc(nHandle, sCrc, nSize, nRead, err, sErr), sErr);
}

bool HomeFileSys::WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                           CStr& sErr) {
  QzFileSys* pFs = nullptr;
  if (!SelectDescr(nHandle, "WriteBuf: invalid qztp file handle", "WriteBuf: disconnected Home FS",
                   true, pFs, err, sErr)) {
    return false;
  }
  return ShowCallerPaths(pFs->WriteBuf(nHandle, pData, nCount, err, sErr), sErr);
}

bool HomeFileSys::SetFileModTimeByHandle(uint64_t nHandle, uint32_t tMod, uint32_t tCre,
                                         TavTermErr& err, CStr& sErr) {
  QzFileSys* pFs = nullptr;
  // Times are stored data too, so changing them through a descriptor falls under the read-only
  // rule, however the file was opened.
  if (!SelectDescr(nHandle, "SetFileModTimeByHandle: invalid qztp file handle",
                   "SetFileModTimeByHandle: disconnected Home FS", true, pFs, err, sErr)) {
    return false;
  }
  return ShowCallerPaths(pFs->SetFileModTimeByHandle(nHandle, tMod, tCre, err, sErr), sErr);
}

bool HomeFileSys::SetFileOwnerByHandle(uint64_t nHandle, const CStr& sOwner, TavTermErr& err,
                                       CStr& sErr) {
  QzFileSys* pFs = nullptr;
  if (!SelectDescr(nHandle, "SetFileOwnerByHandle: invalid qztp file handle",
                   "SetFileOwnerByHandle: disconnected Home FS", true, pFs, err, sErr)) {
    return false;
  }
  return ShowCallerPaths(pFs->SetFileOwnerByHandle(nHandle, sOwner, err, sErr), sErr);
}

// --- Whole-file streams (descriptor 0) ------------------------------------------

bool HomeFileSys::OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err,
                             CStr& sErr) {
  CStr sTargetPath;
  if (!GetTargetPath(sPath, false, sTargetPath, err, sErr)) return false;
  // An upload has no mode to inspect and always writes, so the check is unconditional, unlike in
  // OpenFile.
  if (!CheckWriteOper(err, sErr)) return false;
  if (CurTargetFs == nullptr) return Fail(err, sErr, "OpenUpload: Home FS is not connected");
  if (!ShowCallerPaths(CurTargetFs->OpenUpload(sTargetPath, info, err, sErr), sErr)) return false;
  // Uploads and downloads share this one key. Opening either replaces the record of the other, so
  // a stream has to be closed before the next one is opened.
  m_BlockIo[QzBlockIo_WholeFile].m_sPath = RecordPath(sPath);
  return true;
}

bool HomeFileSys::UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) {
  QzFileSys* pFs = nullptr;
  if (!SelectDescr(QzBlockIo_WholeFile, "UploadBuf: invalid qztp file handle",
                   "UploadBuf: disconnected Home FS", false, pFs, err, sErr)) {
    return false;
  }
  if (!ShowCallerPaths(pFs->UploadBuf(pData, nCount, err, sErr), sErr)) return false;
  return CheckWriteOper(err, sErr);
}

bool HomeFileSys::CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) {
  CStr sTargetPath;
  const auto* pRecord = m_BlockIo.Lookup(QzBlockIo_WholeFile);
  if (pRecord != nullptr &&
      !GetTargetPath(pRecord->m_value.m_sPath, true, sTargetPath, err, sErr)) {
    return false;
  }
  if (CurTargetFs == nullptr) return Fail(err, sErr, "CloseUpload: disconnected Home FS");
  if (!ShowCallerPaths(CurTargetFs->CloseUpload(bSuccess, err, sErr), sErr)) return false;
  if (!CheckWriteOper(err, sErr)) return false;
  m_BlockIo.RemoveKey(QzBlockIo_WholeFile);
  return true;
}

bool HomeFileSys::OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  CStr sTargetPath;
  if (!GetTargetPath(sPath, false, sTargetPath, err, sErr)) return false;
  if (CurTargetFs == nullptr) return Fail(err, sErr, "OpenDownload: disconnected Home FS");
  // Both snapshot settings must reach the target before its OpenDownload call, and on every call,
  // since the same target object serves later downloads with possibly different settings.
  CurTargetFs->m_bOpenSnapshot = m_bOpenSnapshot;
  CurTargetFs->m_Coords.conn.m_nonper.m_bCopySnapshot = m_Coords.conn.m_nonper.m_bCopySnapshot;
  if (!ShowCallerPaths(CurTargetFs->OpenDownload(sTargetPath, info, err, sErr), sErr)) return false;
  m_BlockIo[QzBlockIo_WholeFile].m_sPath = RecordPath(sPath);
  return true;
}

bool HomeFileSys::DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                              CStr& sErr) {
  QzFileSys* pFs = nullptr;
  // The target's DownloadBuf takes no descriptor; the whole-file key serves only to find the
  // target in which OpenDownload began the stream.
  if (!SelectDescr(QzBlockIo_WholeFile, "DownloadBuf: invalid qztp file handle",
                   "DownloadBuf: disconnected Home FS", false, pFs, err, sErr)) {
    return false;
  }
  return ShowCallerPaths(pFs->DownloadBuf(pBuf, nSize, nRead, err, sErr), sErr);
}

bool HomeFileSys::CloseDownload(bool bSuccess, TavTermErr& err, CStr& sErr) {
  CStr sTargetPath;
  const auto* pRecord = m_BlockIo.Lookup(QzBlockIo_WholeFile);
  // A record is optional here, unlike in DownloadBuf. With one, the mapping brings back the
  // stream's target; with none, the close goes to the target that is current, and fails when there
  // is none.
  if (pRecord != nullptr &&
      !GetTargetPath(pRecord->m_value.m_sPath, true, sTargetPath, err, sErr)) {
    return false;
  }
  if (CurTargetFs == nullptr) return Fail(err, sErr, "CloseDownload: disconnected Home FS");
  if (!ShowCallerPaths(CurTargetFs->CloseDownload(bSuccess, err, sErr), sErr)) return false;
  // Reached only when the target has closed the stream, for either value of bSuccess, which is
  // just handed on. Afterwards DownloadBuf fails until the next open.
  m_BlockIo.RemoveKey(QzBlockIo_WholeFile);
  return true;
}
