// qz-file-sys-unsupported.cpp: the base's answer to what a backend does not do.
//
// Every operation here fails with error kind 6 and "<operation> not
// implemented" (a few texts name another operation or add "()": they are
// the texts callers and logs have always shown), leaving its other
// out-arguments alone unless noted. Backends override what they support.
#include "filesys/qz-file-sys.h"

// Parameters the base doesn't use are left unnamed. `err` and `sErr` are named because
// `NotImplemented` writes them. Here `conn` comes back exactly as passed, although its reference
// isn't const, and the callbacks are not consulted.
bool QzFileSys::GetCredentialsFromUser(QzConnectInfo&, long, ICopyCallbacks*, TavTermErr& err,
                                       CStr& sErr) {
  // The helper assigns the operation name to `sErr` and then appends " not implemented", so text
  // from an earlier error is replaced, not extended. Its constant false becomes the result.
  return NotImplemented("GetCredentialsFromUser", err, sErr);
}

bool QzFileSys::StartTwoFactorAuth(const QzConnectInfo&, const CStr&, CStr& sOut1, CStr& sOut2,
                                   ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  // Both outputs are cleared before failing, so a caller reusing its strings can't take values
  // from an earlier attempt for an answer to this one.
  sOut1.Empty();
  sOut2.Empty();
  return NotImplemented("StartTwoFactorAuth()", err, sErr);
}

bool QzFileSys::CompleteTwoFactorAuth(const QzConnectInfo&, const CStr&, const CStr&,
                                      ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  return NotImplemented("CompleteTwoFactorAuth()", err, sErr);
}

// Unlike `StartTwoFactorAuth`, this leaves the URL string as it was. A non-empty string after the
// call therefore proves nothing; the return value decides.
bool QzFileSys::GetOAuth2ConsentUrl(QzConnectInfo&, CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetOAuth2ConsentUrl()", err, sErr);
}

bool QzFileSys::CompleteOAuth2Flow(QzOAuth2Params&, QzConnectInfo& conn, ICopyCallbacks*,
                                   TavTermErr& err, CStr& sErr) {
  // This clears fields in the caller's own connection record even though the call fails. A caller
  // that still needs the old tokens or scope must copy them first. The other fields of `conn` stay
  // as they were.
  conn.m_sAccessTokenA.Empty();
  conn.m_sRefreshTokenA.Empty();
  conn.m_sApiScopeA.Empty();
  return NotImplemented("CompleteOAuth2Flow()", err, sErr);
}

bool QzFileSys::GetOAuth2Params(QzConnectInfo&, TavHttpConnectoid&, CStr&, CStr&, CStr&, CStr&,
                                TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetOAuth2Params()", err, sErr);
}

bool QzFileSys::RevokeCredentials(const QzFolderCoords&, ICopyCallbacks*, TavTermErr& err,
                                  CStr& sErr) {
  return NotImplemented("RevokeCredentials", err, sErr);
}

// A failing call that still changes the object: the coordinates and callbacks stay replaced
// afterwards. `m_bConnected` isn't touched, so `IsConnected` answers as before.
bool QzFileSys::ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                            ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) {
  m_Coords = coords;
  // The pointer outlives this call. `AbandonShip` later calls `cbMustStop` through it, so the
  // callbacks object must live until `SetCallbacks`, `InitFS` or another store replaces the
  // pointer. Null is accepted: `AbandonShip` then answers from `m_bAbandoned` alone.
  m_pCallbacks = pCallbacks;
  servers.RemoveAll();
  return NotImplemented("ListServers", err, sErr);
}

// In contrast to `ListServers`, neither the coordinates nor the callbacks are stored, so a failed
// call leaves the object's state unchanged.
bool QzFileSys::ConnectCloned(const QzFolderCoords&, ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  return NotImplemented("ConnectCloned", err, sErr);
}

bool QzFileSys::GetRealPath(const CStr&, CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetRealPath", err, sErr);
}

// The entries and the next-page token keep their old values. A paging loop must test the result
// before the token: with a token left from a previous page, a loop that watched just the token
// would go on asking.
bool QzFileSys::ListDirPaged(const CStr&, bool, int, const CStr&, TAV::CTavList<CFileInfo>&, CStr&,
                             TavTermErr& err, CStr& sErr) {
  return NotImplemented("ListDirPaged", err, sErr);
}

// Nothing is queued here, so no answer is owed after this failure. Calling `ListDirExResp` anyway
// gives a second error, which replaces the text of the first.
bool QzFileSys::ListDirExReq(const CStr&, int, int, const TAV::CTavList<CStr>&, TavTermErr& err,
                             CStr& sErr) {
  return NotImplemented("ListDirExReq", err, sErr);
}

bool QzFileSys::ListDirExResp(TAV::CTavList<CFileInfo>&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("ListDirExResp", err, sErr);
}

bool QzFileSys::GetInfoReq(const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetInfoReq", err, sErr);
}

bool QzFileSys::GetInfoResp(CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetInfoResp", err, sErr);
}

bool QzFileSys::GetInfoExReq(const CStr&, TavTermErr& err, CStr& sErr) {
  // The request half reports the name without "Req", while the response half below reports
  // "GetInfoExResp". Keep this in mind when matching log text to a method.
  return NotImplemented("GetInfoEx", err, sErr);
}

bool QzFileSys::GetInfoExResp(CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetInfoExResp", err, sErr);
}

bool QzFileSys::CheckNewPath(const CStr&, bool, TavTermErr& err, CStr& sErr) {
  return NotImplemented("CheckNewPath", err, sErr);
}

bool QzFileSys::MoveFile(const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("MoveFile", err, sErr);
}

bool QzFileSys::MoveFileFromLocal(const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("MoveFileFromLocal", err, sErr);
}

bool QzFileSys::MoveFolder(const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("MoveFolder", err, sErr);
}

bool QzFileSys::MakeFolder(const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("MakeFolder", err, sErr);
}

bool QzFileSys::DeleteFolder(const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("DeleteFolder", err, sErr);
}

bool QzFileSys::GetLinkInfo(const CStr&, CStr&, bool& bDrillDown, TavTermErr& err, CStr& sErr) {
  // Gives the flag a defined value even when the caller passed an uninitialized bool. The target
  // string gets no such treatment and keeps its old contents.
  bDrillDown = false;
  return NotImplemented("GetLinkInfo", err, sErr);
}

bool QzFileSys::GetLinkTargetInfo(const CStr&, CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetLinkTargetInfo", err, sErr);
}

bool QzFileSys::CreateLink(const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("CreateLink", err, sErr);
}

bool QzFileSys::DeleteLink(const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("DeleteLink", err, sErr);
}

// The thumbnail string and the four numbers are not written, so numbers the caller left
// uninitialized are still uninitialized after the failure.
bool QzFileSys::DownloadThumb(const CStr&, CStr&, uint32_t&, uint32_t&, uint32_t&, uint32_t&,
                              TavTermErr& err, CStr& sErr) {
  return NotImplemented("DownloadThumb", err, sErr);
}

bool QzFileSys::CopyFileFs(const CStr&, const CStr&, CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("CopyFileFs", err, sErr);
}

bool QzFileSys::GetShadowCopy(const CStr&, CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetShadowCopy", err, sErr);
}

bool QzFileSys::GetVolumeSnapshot(const CStr&, CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetVolumeSnapshot", err, sErr);
}

bool QzFileSys::UploadBufReq(const uint8_t*, uint32_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("UploadBufReq", err, sErr);
}

bool QzFileSys::UploadBufResp(TavTermErr& err, CStr& sErr) {
  return NotImplemented("UploadBufResp", err, sErr);
}

bool QzFileSys::DownloadBufReq(uint32_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("DownloadBufReq", err, sErr);
}

// `nRead` isn't set to 0. Since 0 is how `DownloadBuf` signals the end of the file, the caller has
// to check the result first and read the count after a success.
bool QzFileSys::DownloadBufResp(uint8_t*, uint32_t, uint32_t&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("DownloadBufResp", err, sErr);
}

// No record is added to `m_BlockIo`. If handle 7 has no record yet, a later `GetFilePosn` for it
// fails with "GetFilePosn: non-existent FD 7".
bool QzFileSys::OpenFile(uint64_t, const CStr&, int, CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("OpenFile", err, sErr);
}

// By the header's contract, Ex operations on a handle fetch the record last. A backend that can
// write but keeps this default therefore makes `WriteBufPosnEx` with flag 1 fail after the bytes
// are already written.
bool QzFileSys::GetInfoByHandle(uint64_t, CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetInfoByHandle", err, sErr);
}

bool QzFileSys::OpenFileReq(uint64_t, const CStr&, int, TavTermErr& err, CStr& sErr) {
  return NotImplemented("OpenFileReq", err, sErr);
}

bool QzFileSys::OpenFileResp(TavTermErr& err, CStr& sErr) {
  return NotImplemented("OpenFileResp", err, sErr);
}

bool QzFileSys::OpenFileReqEx(uint64_t, const CStr&, int, int, TavTermErr& err, CStr& sErr) {
  // Same text as the plain `OpenFileReq`, so the message alone can't tell which of the two was
  // called.
  return NotImplemented("OpenFileReq", err, sErr);
}

bool QzFileSys::OpenFileRespEx(int, CFileInfo&, CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("OpenFileRespEx", err, sErr);
}

bool QzFileSys::GetFileModePath(uint64_t, int&, CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetFileModePath", err, sErr);
}

// Fails where `Commit` quietly succeeds, so a caller isn't told that data was flushed when nothing
// was done.
bool QzFileSys::FlushFile(uint64_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("FlushFile", err, sErr);
}

// The descriptor table isn't touched, so a record stored under this handle stays there and
// `GetFilePosn` keeps answering for it.
bool QzFileSys::CloseFile(uint64_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("CloseFile", err, sErr);
}

bool QzFileSys::CloseFileReq(uint64_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("CloseFile", err, sErr);
}

bool QzFileSys::CloseFileResp(TavTermErr& err, CStr& sErr) {
  // `CloseFile`, `CloseFileReq` and this method all produce "CloseFile not implemented"; the two
  // Ex halves below use their own names.
  return NotImplemented("CloseFile", err, sErr);
}

bool QzFileSys::CloseFileReqEx(uint64_t, const CStr&, int, TavTermErr& err, CStr& sErr) {
  return NotImplemented("CloseFileReqEx", err, sErr);
}

bool QzFileSys::CloseFileRespEx(int, CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("CloseFileRespEx", err, sErr);
}

// The header defines positioned reads and writes as this call followed by the transfer. A backend
// that overrides `ReadBuf` alone will see `ReadBufPosn` fail with the text of `SetFilePosn`.
bool QzFileSys::SetFilePosn(uint64_t, uint64_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("SetFilePosn", err, sErr);
}

bool QzFileSys::SetFileLength(uint64_t, uint64_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("SetFileLength", err, sErr);
}

bool QzFileSys::ReadBufPosnReq(uint64_t, uint64_t, uint32_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("ReadBufPosnReq", err, sErr);
}

bool QzFileSys::ReadBufPosnResp(uint64_t, uint8_t*, uint32_t, uint32_t&, TavTermErr& err,
                                CStr& sErr) {
  return NotImplemented("ReadBufPosnResp", err, sErr);
}

bool QzFileSys::ReadBuf(uint64_t, uint8_t*, uint32_t, uint32_t&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("ReadBuf", err, sErr);
}

bool QzFileSys::ReadBufReq(uint64_t, uint32_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("ReadBufReq", err, sErr);
}

bool QzFileSys::ReadBufResp(uint64_t, uint8_t*, uint32_t, uint32_t&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("ReadBufResp", err, sErr);
}

bool QzFileSys::ReadBufCrc(uint64_t, CStr&, uint32_t, uint32_t&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("ReadBufCrc", err, sErr);
}

bool QzFileSys::WriteBufPosnReqEx(uint64_t, uint64_t, const uint8_t*, uint32_t, int,
                                  TavTermErr& err, CStr& sErr) {
  return NotImplemented("WriteBufPosnReqEx", err, sErr);
}

// Forwards instead of failing. The call is virtual, so a backend that overrides just
// `WriteBufPosnReqEx` supports this form too. Such an override must not call back into this
// default, or the two would recurse without end. Without an override, the error names
// `WriteBufPosnReqEx`.
bool QzFileSys::WriteBufPosnReqExBody(uint64_t nHandle, uint64_t nPosn, const CStr& body,
                                      int nInfoFlags, TavTermErr& err, CStr& sErr) {
  // The pointer refers to the string's own buffer, with no copy made here, so an override that
  // needs the bytes after returning must copy them or rely on `body` living on. An empty body is
  // still forwarded, with a count of 0.
  return WriteBufPosnReqEx(nHandle, nPosn, reinterpret_cast<const uint8_t*>(body.GetRawString()),
                           static_cast<uint32_t>(body.GetLength()), nInfoFlags, err, sErr);
}

bool QzFileSys::WriteBufPosnRespEx(uint64_t, int, CFileInfo&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("WriteBufPosnRespEx", err, sErr);
}

bool QzFileSys::WriteBufPosnReq(uint64_t, uint64_t, const uint8_t*, uint32_t, TavTermErr& err,
                                CStr& sErr) {
  return NotImplemented("WriteBufPosnReq", err, sErr);
}

bool QzFileSys::WriteBufPosnResp(uint64_t, uint32_t&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("WriteBufPosnResp", err, sErr);
}

bool QzFileSys::WriteBuf(uint64_t, const uint8_t*, uint32_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("WriteBuf", err, sErr);
}

bool QzFileSys::WriteBufReq(uint64_t, const uint8_t*, uint32_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("WriteBufReq", err, sErr);
}

bool QzFileSys::WriteBufResp(uint64_t, uint32_t&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("WriteBufResp", err, sErr);
}

// Unlike `SetAttributes`, which the base accepts and ignores, setting times reports failure, so
// the caller learns that the times were not applied.
bool QzFileSys::SetFileModTime(const CStr&, uint32_t, uint32_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("SetFileModTime", err, sErr);
}

bool QzFileSys::SetFileModTimeByHandle(uint64_t, uint32_t, uint32_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("SetFileModTimeByHandle", err, sErr);
}

bool QzFileSys::SetFolderModTime(const CStr&, uint32_t, uint32_t, TavTermErr& err, CStr& sErr) {
  return NotImplemented("SetFolderModTime", err, sErr);
}

bool QzFileSys::GetFileOwnerACL(const CStr&, CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetFileOwnerACL", err, sErr);
}

bool QzFileSys::SetFileOwnerACL(const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("SetFileOwnerACL", err, sErr);
}

bool QzFileSys::GetFileOwner(const CStr&, CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetFileOwner", err, sErr);
}

bool QzFileSys::SetFileOwner(const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("SetFileOwner", err, sErr);
}

bool QzFileSys::SetFileOwnerByHandle(uint64_t, const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("SetFileOwnerByHandle", err, sErr);
}

// Despite its name, the base doesn't treat this as optional: it returns false. A caller for whom
// the owner is a nicety has to ignore the result itself.
bool QzFileSys::SetFileOwnerIfYouCan(const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("SetFileOwnerIfYouCan", err, sErr);
}

bool QzFileSys::GetFileACL(const CStr&, CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetFileACL", err, sErr);
}

bool QzFileSys::SetFileACL(const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("SetFileACL", err, sErr);
}

bool QzFileSys::GetExtendedAttrs(const CStr&, CMapCStringAtoCTavBlob&, TavTermErr& err,
                                 CStr& sErr) {
  return NotImplemented("GetExtendedAttrs", err, sErr);
}

bool QzFileSys::SetExtendedAttrs(const CStr&, const CMapCStringAtoCTavBlob&, TavTermErr& err,
                                 CStr& sErr) {
  return NotImplemented("SetExtendedAttrs", err, sErr);
}

bool QzFileSys::SetFileLengthByName(const CStr&, const uint64_t&, const uint32_t&, TavTermErr& err,
                                    CStr& sErr) {
  return NotImplemented("SetFileLengthByName", err, sErr);
}

// `sData` isn't emptied, so a reused string still holds the previous file's data after the
// failure.
bool QzFileSys::ReadFileToStr(const CStr&, CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("ReadFileToStr", err, sErr);
}

bool QzFileSys::WriteFileFromStr(const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("WriteFileFromStr", err, sErr);
}

bool QzFileSys::StartMonitoring(const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("StartMonitoring", err, sErr);
}

bool QzFileSys::GetChangedItems(TAV::CTavList<CFsItemChange>&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("GetChangedItems", err, sErr);
}

// Fails even when nothing was started, so unconditional cleanup gets an error. `CheckMonitoring`
// is the question that succeeds on the base: it returns true with `bMonitoring` false.
bool QzFileSys::StopMonitoring(TavTermErr& err, CStr& sErr) {
  return NotImplemented("StopMonitoring", err, sErr);
}

bool QzFileSys::GetFileIdentifier(const CStr&, uint64_t& nId, TavTermErr& err, CStr& sErr) {
  // The identifier is set to 0 before failing, so a caller comparing two files' identifiers
  // without checking results would find them equal.
  nId = 0;
  return NotImplemented("GetFileIdentifier", err, sErr);
}

bool QzFileSys::FileApiTxn(TavHttpTxn&, const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("FileApiTxn", err, sErr);
}

bool QzFileSys::FileApiTxnReq(TavHttpTxn&, const CStr&, const CStr&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("FileApiTxnReq", err, sErr);
}

bool QzFileSys::FileApiTxnResp(TavHttpTxn&, TavTermErr& err, CStr& sErr) {
  return NotImplemented("FileApiTxnResp", err, sErr);
}

QzFileSys* QzFileSys::CloneToConnect(ICopyCallbacks*, TavTermErr& err, CStr& sErr) {
  // The helper's false is dropped because this method returns a pointer. Null tells the caller
  // that it failed and has no instance to delete, while `err` and `sErr` carry the reason.
  NotImplemented("CloneToConnect", err, sErr);
  return nullptr;
}

bool QzFileSys::GetFreeDiskSpace(const CStr&, int64_t&, int64_t&, int64_t&, TavTermErr& err,
                                 CStr& sErr) {
  // Set by hand because `NotImplemented` would append its fixed " not implemented", and this text
  // ends in "not available". The three sizes are left unwritten, so they must not be read as a
  // full disk.
  err = TavTErr_Failure;
  sErr = "GetFreeDiskSpace not available";
  return false;
}

QzFileSys::CStr QzFileSys::GetSysErr(uint32_t, TavTermErr& err) {
  // This overwrites the caller's error kind. If `err` already held a more specific kind, such as
  // 17 for a missing item, it becomes the general failure; pass a separate variable to keep it.
  err = TavTErr_Failure;
  // The text is the return value, as there is no `sErr` here. It doesn't include the system error
  // number, so a caller that wants the number logged must add it.
  return CStr("GetSysErr not implemented");
}
