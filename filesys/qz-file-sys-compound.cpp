// qz-file-sys-compound.cpp: the base's compound operations.
//
// The positioned reads and writes, the Ex operations and the scoped
// transfer forms are built from the plain operations through the virtual
// table, so a backend that overrides only the plain operation gets working
// compound forms. Each stops at the first failing step and passes its error
// on; what the earlier steps did stays done (a folder made before its
// record could not be read is still made).
#include "filesys/qz-file-sys.h"

// --- Positioned reads and writes

bool QzFileSys::ReadBufPosn(uint64_t nHandle, uint64_t nPosn, uint8_t* pBuf, uint32_t nSize,
                            uint32_t& nRead, TavTermErr& err, CStr& sErr) {
  return SetFilePosn(nHandle, nPosn, err, sErr) && ReadBuf(nHandle, pBuf, nSize, nRead, err, sErr);
}

bool QzFileSys::ReadBufCrcPosn(uint64_t nHandle, uint64_t nPosn, CStr& sCrc, uint32_t nSize,
                               uint32_t& nRead, TavTermErr& err, CStr& sErr) {
  return SetFilePosn(nHandle, nPosn, err, sErr) &&
         ReadBufCrc(nHandle, sCrc, nSize, nRead, err, sErr);
}

bool QzFileSys::WriteBufPosn(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData,
                             uint32_t nCount, TavTermErr& err, CStr& sErr) {
  return SetFilePosn(nHandle, nPosn, err, sErr) && WriteBuf(nHandle, pData, nCount, err, sErr);
}

// --- Ex operations: the plain operation, then the records asked for

bool QzFileSys::WriteBufPosnEx(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData,
                               uint32_t nCount, int nInfoFlags, CFileInfo& info, TavTermErr& err,
                               CStr& sErr) {
  if (!WriteBufPosn(nHandle, nPosn, pData, nCount, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Item) || GetInfoByHandle(nHandle, info, err, sErr);
}

bool QzFileSys::MoveFileEx(const CStr& sFrom, const CStr& sTo, int nInfoFlags, CFileInfo& infoTo,
                           CFileInfo& infoFromParent, CFileInfo& infoToParent, TavTermErr& err,
                           CStr& sErr) {
  if (!MoveFile(sFrom, sTo, err, sErr)) return false;
  if ((nInfoFlags & QzFsInfo_Item) && !GetInfo(sTo, infoTo, err, sErr)) return false;
  if (!(nInfoFlags & QzFsInfo_Parents)) return true;
  return GetInfo(ParentPath(sFrom), infoFromParent, err, sErr) &&
         GetInfo(ParentPath(sTo), infoToParent, err, sErr);
}

bool QzFileSys::MoveFolderEx(const CStr& sFrom, const CStr& sTo, int nInfoFlags, CFileInfo& infoTo,
                             CFileInfo& infoFromParent, CFileInfo& infoToParent, TavTermErr& err,
                             CStr& sErr) {
  if (!MoveFolder(sFrom, sTo, err, sErr)) return false;
  if ((nInfoFlags & QzFsInfo_Item) && !GetInfo(sTo, infoTo, err, sErr)) return false;
  if (!(nInfoFlags & QzFsInfo_Parents)) return true;
  return GetInfo(ParentPath(sFrom), infoFromParent, err, sErr) &&
         GetInfo(ParentPath(sTo), infoToParent, err, sErr);
}

bool QzFileSys::DeleteFileEx(const CStr& sPath, int nInfoFlags, CFileInfo& infoParent,
                             TavTermErr& err, CStr& sErr) {
  if (!DeleteFile(sPath, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Parents) || GetInfo(ParentPath(sPath), infoParent, err, sErr);
}

bool QzFileSys::MakeFolderEx(const CStr& sPath, int nInfoFlags, CFileInfo& info,
                             CFileInfo& infoParent, TavTermErr& err, CStr& sErr) {
  if (!MakeFolder(sPath, err, sErr)) return false;
  if ((nInfoFlags & QzFsInfo_Item) && !GetInfo(sPath, info, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Parents) || GetInfo(ParentPath(sPath), infoParent, err, sErr);
}

bool QzFileSys::DeleteFolderEx(const CStr& sPath, int nInfoFlags, CFileInfo& infoParent,
                               TavTermErr& err, CStr& sErr) {
  if (!DeleteFolder(sPath, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Parents) || GetInfo(ParentPath(sPath), infoParent, err, sErr);
}

bool QzFileSys::CreateLinkEx(const CStr& sLinkPath, const CStr& sTarget, int nInfoFlags,
                             CFileInfo& info, CFileInfo& infoParent, TavTermErr& err, CStr& sErr) {
  if (!CreateLink(sLinkPath, sTarget, err, sErr)) return false;
  if ((nInfoFlags & QzFsInfo_Item) && !GetInfo(sLinkPath, info, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Parents) || GetInfo(ParentPath(sLinkPath), infoParent, err, sErr);
}

bool QzFileSys::DeleteLinkEx(const CStr& sPath, int nInfoFlags, CFileInfo& infoParent,
                             TavTermErr& err, CStr& sErr) {
  if (!DeleteLink(sPath, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Parents) || GetInfo(ParentPath(sPath), infoParent, err, sErr);
}

// `OpenFile` always fills the item's record, so flag 1 asks for nothing more.
bool QzFileSys::OpenFileEx(uint64_t nHandle, const CStr& sPath, int nMode, int nInfoFlags,
                           CFileInfo& info, CFileInfo& infoParent, TavTermErr& err, CStr& sErr) {
  if (!OpenFile(nHandle, sPath, nMode, info, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Parents) || GetInfo(ParentPath(sPath), infoParent, err, sErr);
}

bool QzFileSys::CloseFileEx(uint64_t nHandle, const CStr& sPath, int nInfoFlags, CFileInfo& info,
                            TavTermErr& err, CStr& sErr) {
  if (!CloseFile(nHandle, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Item) || GetInfo(sPath, info, err, sErr);
}

bool QzFileSys::SetFileLengthEx(uint64_t nHandle, uint64_t nLength, int nInfoFlags, CFileInfo& info,
                                TavTermErr& err, CStr& sErr) {
  if (!SetFileLength(nHandle, nLength, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Item) || GetInfoByHandle(nHandle, info, err, sErr);
}

bool QzFileSys::SetFileModTimeEx(const CStr& sPath, uint32_t tMod, uint32_t tCre, int nInfoFlags,
                                 CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (!SetFileModTime(sPath, tMod, tCre, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Item) || GetInfo(sPath, info, err, sErr);
}

bool QzFileSys::SetFileModTimeByHandleEx(uint64_t nHandle, uint32_t tMod, uint32_t tCre,
                                         int nInfoFlags, CFileInfo& info, TavTermErr& err,
                                         CStr& sErr) {
  if (!SetFileModTimeByHandle(nHandle, tMod, tCre, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Item) || GetInfoByHandle(nHandle, info, err, sErr);
}

bool QzFileSys::SetExtendedAttrsEx(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs,
                                   int nInfoFlags, CFileInfo& info, TavTermErr& err, CStr& sErr) {
  if (!SetExtendedAttrs(sPath, attrs, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Item) || GetInfo(sPath, info, err, sErr);
}

bool QzFileSys::SetFileLengthByNameEx(const CStr& sPath, const uint64_t& nLength,
                                      const uint32_t& nValue, int nInfoFlags, CFileInfo& info,
                                      TavTermErr& err, CStr& sErr) {
  if (!SetFileLengthByName(sPath, nLength, nValue, err, sErr)) return false;
  return !(nInfoFlags & QzFsInfo_Item) || GetInfo(sPath, info, err, sErr);
}

// --- Scoped transfers

// The scope is attached before the open, so that a failed open still
// leaves reconnection off until the scope ends and turns it back on.
bool QzFileSys::OpenUpload(const CStr& sPath, const CFileInfo& info, CQzOpenUploadScope& scope,
                           TavTermErr& err, CStr& sErr) {
  scope.Attach(this);
  return OpenUpload(sPath, info, err, sErr);
}

bool QzFileSys::OpenDownload(const CStr& sPath, CQzOpenDownloadScope& scope, CFileInfo& info,
                             TavTermErr& err, CStr& sErr) {
  scope.Attach(this);
  return OpenDownload(sPath, info, err, sErr);
}

// Marked closed even when the close failed: a second close from the scope
// would only fail again on a transfer the backend has already given up.
bool QzFileSys::CloseUpload(CQzOpenUploadScope& scope, bool bSuccess, TavTermErr& err, CStr& sErr) {
  const bool bOk = CloseUpload(bSuccess, err, sErr);
  scope.MarkClosed();
  return bOk;
}

bool QzFileSys::CloseDownload(CQzOpenDownloadScope& scope, bool bSuccess, TavTermErr& err,
                              CStr& sErr) {
  const bool bOk = CloseDownload(bSuccess, err, sErr);
  scope.MarkClosed();
  return bOk;
}
