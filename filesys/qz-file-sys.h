// qz-file-sys.h: `QzFileSys`, the abstract file system of the whole system.
//
// Every place that lists, reads, writes, moves or deletes files does it
// through this interface, whatever lies behind it (local disk, home
// folders, a remote computer, SFTP, SMB, WebDAV, a zip archive, a cache).
// A backend derives from `QzFileSys`, implements the pure operations and
// overrides what it supports; everything else answers with the base's
// default:
//  1. operations a backend must provide for their purpose fail with error
//     kind 6 and "<operation> not implemented" (a few texts differ; each
//     is given below), leaving their other out-arguments untouched;
//  2. notices and settings the base does not need are accepted and
//     ignored; `Commit`, `SetAttributes` and the post-copy operations
//     succeed at once;
//  3. small accessors answer from the base's fields;
//  4. compound operations call the plain ones through the virtual table:
//     the positioned reads and writes are `SetFilePosn` then the transfer;
//     an Ex operation runs its plain operation, then, as its
//     information-flags word asks (`QzFsInfo_Item` 1: the record of the
//     item touched; `QzFsInfo_Parents` 2: the records of the parent
//     folders), fetches the records with `GetInfo` or `GetInfoByHandle`.
//     The first failing step ends the call with its error; the effect of
//     the steps before it stays. The parent of a path is the text before
//     its last "/" ("/a" gives "", the root), a path without "/" is its own
//     parent;
//  5. the scoped forms of `OpenUpload`, `OpenDownload`, `CloseUpload` and
//     `CloseDownload` tie the transfer to a scope (qz-file-sys-scopes.h).
//
// Split-phase pairs (Req sends a request, Resp collects the answer) let a
// pipelining backend keep up to `GetInt(107)` requests in flight; answers
// are collected in the order the requests were sent. A backend that does
// not pipeline keeps the base's "not implemented" answers and 0 for 107.
//
// Conventions. Paths are internal paths: UTF-8, "/" as separator, absolute
// within the file system's root ("/" + names; "" is the root). Every
// operation that ends with `err, sErr` returns true on success and on
// failure sets the error kind (6 general failure or unsupported, 7 access
// denied, 17 not found, 23 stale paging token) and the text. Handles are
// the caller's 64-bit numbers; 0 is the whole-file transfer.
//
// Overloaded names. `OpenUpload`, `OpenDownload`, `CloseUpload`,
// `CloseDownload` and `GetInfoEx` have several forms; a backend that
// overrides one form adds `using QzFileSys::<name>;` so that calls through
// the backend's own type still see the others.
//
// Life cycle and threads: an instance is obtained fresh (`Clone` of a
// registered prototype), connected with `ConnectFS`, used and deleted. One
// instance serves one thread at a time and takes no lock; a second thread
// works on its own instance (`Clone`, `CloneToConnect`). The callbacks are
// the caller's, not owned, and guard their own stop state.
#pragma once

#include <cstdint>

#include "filesys/qz-block-io.h"
#include "filesys/qz-connect-info.h"
#include "filesys/qz-file-sys-scopes.h"
#include "filesys/qz-file-sys-types.h"
#include "filesys/qz-folder-coords.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-info.h"

class QzFileSys {
 public:
  using CStr = TAV::CStringT<char>;
  // A property identifier: a bare number (see qz-file-sys-types.h).
  using eFsProps = QzFsPropId;

  // Empty fields and descriptor table, then `InitFS(true)`.
  QzFileSys();
  // Copies the fields marked "copied" below; the others start as after
  // `InitFS`. REQUIRES: `src` is not in unlocked-read mode (fatal assertion
  // "!src.m_bUberUnlockedRead").
  QzFileSys(const QzFileSys& src);
  QzFileSys& operator=(const QzFileSys&) = delete;

  // --- Slots 0 to 11: identity, reset, properties ------------------------

  // True when `sUrl` begins with string property 1 or, when not empty and
  // different, property 2 (bytes, letter case significant).
  virtual bool CanHandlePath(const CStr& sUrl);
  // `InitFS(false)`, then frees the table, strings and coordinates.
  virtual ~QzFileSys();
  // Returns the object to the unconnected state (the "after InitFS" values
  // below; the new-item owner and the system user id keep theirs).
  // Backends reset their own state and call the base's. `bFromConstructor`
  // is true when called from a constructor.
  virtual void InitFS(bool bFromConstructor);
  // A new, default-constructed, unconnected instance of the backend's own
  // class, owned by the caller.
  virtual QzFileSys* Clone() = 0;
  virtual bool GetBool(eFsProps nProp) = 0;
  virtual CStr GetStr(eFsProps nProp) = 0;
  // Default: 0 for every property.
  virtual int GetInt(eFsProps nProp);
  // Defaults: ignore the property and the value.
  virtual void SetPropBool(eFsProps nProp, bool bValue);
  virtual void SetPropInt(eFsProps nProp, int nValue);
  virtual void SetPropStr(eFsProps nProp, const CStr& sValue);
  virtual void SetPropStrA(eFsProps nProp, const CStr& sValue);

  // --- Slots 12 to 19: credentials and servers ---------------------------

  // Default: kind 6, "GetCredentialsFromUser not implemented".
  virtual bool GetCredentialsFromUser(QzConnectInfo& conn, long nReason, ICopyCallbacks* pCallbacks,
                                      TavTermErr& err, CStr& sErr);
  // Default: empties both outputs; kind 6, "StartTwoFactorAuth() not
  // implemented".
  virtual bool StartTwoFactorAuth(const QzConnectInfo& conn, const CStr& sMethod, CStr& sOut1,
                                  CStr& sOut2, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                  CStr& sErr);
  // Default: kind 6, "CompleteTwoFactorAuth() not implemented".
  virtual bool CompleteTwoFactorAuth(const QzConnectInfo& conn, const CStr& sState,
                                     const CStr& sCode, ICopyCallbacks* pCallbacks, TavTermErr& err,
                                     CStr& sErr);
  // Default: kind 6, "GetOAuth2ConsentUrl() not implemented".
  virtual bool GetOAuth2ConsentUrl(QzConnectInfo& conn, CStr& sUrl, TavTermErr& err, CStr& sErr);
  // Default: empties the connection's access token, refresh token and API
  // scope; kind 6, "CompleteOAuth2Flow() not implemented".
  virtual bool CompleteOAuth2Flow(QzOAuth2Params& params, QzConnectInfo& conn,
                                  ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "GetOAuth2Params() not implemented".
  virtual bool GetOAuth2Params(QzConnectInfo& conn, TavHttpConnectoid& connectoid, CStr& s1,
                               CStr& s2, CStr& s3, CStr& s4, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "RevokeCredentials not implemented".
  virtual bool RevokeCredentials(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                                 TavTermErr& err, CStr& sErr);
  // Default: copies `coords` into the file system, stores the callbacks,
  // empties `servers`; kind 6, "ListServers not implemented".
  virtual bool ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                           ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr);

  // --- Slots 20 to 38: connection and URLs -------------------------------

  // Stores the coordinates, sets server and root folder, sets connected.
  virtual bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                         CStr& sErr) = 0;
  // A new unconnected instance prepared to connect like this one (owned by
  // the caller), or null. Default: null, kind 6, "CloneToConnect not
  // implemented".
  virtual QzFileSys* CloneToConnect(ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "ConnectCloned not implemented".
  virtual bool ConnectCloned(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks,
                             TavTermErr& err, CStr& sErr);
  // Default: true.
  virtual bool Commit(TavTermErr& err, CStr& sErr);
  virtual bool IsConnected();
  // Stores the callbacks (not owned; may be null).
  virtual void SetCallbacks(ICopyCallbacks* pCallbacks);
  // The bytes the current whole-file transfer has moved: the position of
  // descriptor 0, or 0 when there is none.
  virtual void CollectProgress(int64_t& nBytes);
  // Default: does nothing.
  virtual void ForceStop(const CStr& sReason);
  // Removes one trailing "/"; a result that is neither empty nor absolute
  // fails with kind 6, "Wrong path in SetRootDir: " + it, nothing changed.
  // A connection URL that ends with the old root gets the new one instead.
  virtual bool SetRootDir(const CStr& sDir, TavTermErr& err, CStr& sErr);
  // Connected: server + root folder + path, one trailing "/" removed unless
  // the URL then ends in "://" or ":///". Unconnected: "--file system not
  // connected, report to support--".
  virtual CStr GetUrl(const CStr& sPath);
  // Defaults: `GetUrl`.
  virtual CStr GetDisplayUrl(const CStr& sPath);
  virtual CStr GetResolvedUrl(const CStr& sPath);
  virtual CStr GetServer();
  // String property 2 when the connection is secure (`m_bSSL`) and it is
  // not empty, else property 1.
  virtual CStr GetPrefix();
  // Default: empty.
  virtual CStr GetDisk();
  virtual void SetSystemUserId(const CStr& sUserId);
  // Defaults: this object.
  virtual QzFileSys* TargetFS();
  virtual QzFileSys* LocalFS();
  // Default: false.
  virtual bool QzCanElevate();

  // --- Slots 39 to 54: listing and information ---------------------------

  // Default: kind 6, "GetRealPath not implemented".
  virtual bool GetRealPath(const CStr& sPath, CStr& sRealPath, TavTermErr& err, CStr& sErr);
  virtual bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
                       TavTermErr& err, CStr& sErr) = 0;
  // One page of `nPageSize` entries from `sToken` ("" for the first);
  // `sNextToken` empty after the last page. Default: kind 6, "ListDirPaged
  // not implemented".
  virtual bool ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize, const CStr& sToken,
                            TAV::CTavList<CFileInfo>& entries, CStr& sNextToken, TavTermErr& err,
                            CStr& sErr);
  // The listing (`ListDirPaged` first page when `nPageSize` > 0, else
  // `ListDir`) followed by the records of `extraNames` that exist (others
  // are skipped), then the extras `nFlags` asks for (`QzFsList_*`):
  //  - Packages: a folder that is not a link gets attribute bit 20 when it
  //    holds a folder "Contents" (a failed probe changes nothing);
  //  - Owners, Acls: the owner and the ACL (the ACL only when the owner was
  //    read, if both are asked); a failure leaves them empty;
  //  - Links: a link's target and drill-down flag; a failure stays in the
  //    entry's own error kind and text;
  //  - Dots: the list begins with "." (the folder's record) and ".." (its
  //    parent's; empty but for its name at the top) unless the backend
  //    listed them; the listing-with-dots flag is raised while it lists.
  // Only the listing, an extra name's failure other than kind 17, and the
  // records of "." and ".." fail the operation.
  virtual bool ListDirEx(const CStr& sPath, int nFlags, int nPageSize,
                         const TAV::CTavList<CStr>& extraNames, TAV::CTavList<CFileInfo>& entries,
                         TavTermErr& err, CStr& sErr);
  // Default: kind 6, "ListDirExReq not implemented".
  virtual bool ListDirExReq(const CStr& sPath, int nFlags, int nPageSize,
                            const TAV::CTavList<CStr>& extraNames, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "ListDirExResp not implemented".
  virtual bool ListDirExResp(TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr);
  // Fails with kind 17 for an item that does not exist.
  virtual bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) = 0;
  // Default: kind 6, "GetInfoReq not implemented".
  virtual bool GetInfoReq(const CStr& sPath, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "GetInfoResp not implemented".
  virtual bool GetInfoResp(CFileInfo& info, TavTermErr& err, CStr& sErr);
  // `GetInfoEx` with the flags word 123.
  virtual bool GetInfoEx(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "GetInfoEx not implemented".
  virtual bool GetInfoExReq(const CStr& sPath, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "GetInfoExResp not implemented".
  virtual bool GetInfoExResp(CFileInfo& info, TavTermErr& err, CStr& sErr);
  // `bIs` false, then `GetInfo`: a missing item (kind 17) is a success with
  // `bIs` false and the kind left at 17; other failures fail. The answer
  // is the record's is-file / is-folder flag.
  virtual bool IsFile(const CStr& sPath, bool& bIsFile, TavTermErr& err, CStr& sErr);
  virtual bool IsFolder(const CStr& sPath, bool& bIsFolder, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "GetFreeDiskSpace not available".
  virtual bool GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                                TavTermErr& err, CStr& sErr);
  // Default: kind 6, "CheckNewPath not implemented".
  virtual bool CheckNewPath(const CStr& sPath, bool bFolder, TavTermErr& err, CStr& sErr);

  // --- Slots 55 to 76: namespace operations ------------------------------

  // Default: kind 6, "MoveFile not implemented".
  virtual bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr);
  // `MoveFile`; flag 1: `GetInfo` of `sTo` into `infoTo`; flag 2: `GetInfo`
  // of the parent of `sFrom` into `infoFromParent`, then of `sTo`'s into
  // `infoToParent`.
  virtual bool MoveFileEx(const CStr& sFrom, const CStr& sTo, int nInfoFlags, CFileInfo& infoTo,
                          CFileInfo& infoFromParent, CFileInfo& infoToParent, TavTermErr& err,
                          CStr& sErr);
  // Default: kind 6, "MoveFileFromLocal not implemented".
  virtual bool MoveFileFromLocal(const CStr& sLocalPath, const CStr& sTo, TavTermErr& err,
                                 CStr& sErr);
  // Default: kind 6, "MoveFolder not implemented".
  virtual bool MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr);
  // `MoveFolder`, then the records as `MoveFileEx`.
  virtual bool MoveFolderEx(const CStr& sFrom, const CStr& sTo, int nInfoFlags, CFileInfo& infoTo,
                            CFileInfo& infoFromParent, CFileInfo& infoToParent, TavTermErr& err,
                            CStr& sErr);
  virtual bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) = 0;
  // `DeleteFile`; flag 2: `GetInfo` of the parent (flag 1 is ignored).
  virtual bool DeleteFileEx(const CStr& sPath, int nInfoFlags, CFileInfo& infoParent,
                            TavTermErr& err, CStr& sErr);
  // Default: kind 6, "MakeFolder not implemented".
  virtual bool MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr);
  // `MakeFolder`; flag 1: `GetInfo` of the folder into `info`; flag 2: of
  // its parent into `infoParent`.
  virtual bool MakeFolderEx(const CStr& sPath, int nInfoFlags, CFileInfo& info,
                            CFileInfo& infoParent, TavTermErr& err, CStr& sErr);
  // `DeleteFolder`; flag 2: `GetInfo` of the parent (flag 1 is ignored).
  virtual bool DeleteFolderEx(const CStr& sPath, int nInfoFlags, CFileInfo& infoParent,
                              TavTermErr& err, CStr& sErr);
  // Default: kind 6, "DeleteFolder not implemented".
  virtual bool DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr);
  // The link's target text and whether it must be followed to reach the
  // target. Default: `bDrillDown` false; kind 6, "GetLinkInfo not
  // implemented".
  virtual bool GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                           CStr& sErr);
  // Default: kind 6, "GetLinkTargetInfo not implemented".
  virtual bool GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "CreateLink not implemented".
  virtual bool CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err, CStr& sErr);
  // `CreateLink`; flag 1: `GetInfo` of the link into `info`; flag 2: of the
  // link's parent into `infoParent`.
  virtual bool CreateLinkEx(const CStr& sLinkPath, const CStr& sTarget, int nInfoFlags,
                            CFileInfo& info, CFileInfo& infoParent, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "DeleteLink not implemented".
  virtual bool DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr);
  // `DeleteLink`; flag 2: `GetInfo` of the parent (flag 1 is ignored).
  virtual bool DeleteLinkEx(const CStr& sPath, int nInfoFlags, CFileInfo& infoParent,
                            TavTermErr& err, CStr& sErr);
  // Default: kind 6, "DownloadThumb not implemented".
  virtual bool DownloadThumb(const CStr& sPath, CStr& sThumb, uint32_t& n1, uint32_t& n2,
                             uint32_t& n3, uint32_t& n4, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "CopyFileFs not implemented".
  virtual bool CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                          CStr& sErr);
  // Default: kind 6, "GetShadowCopy not implemented".
  virtual bool GetShadowCopy(const CStr& sPath, CStr& sCopyPath, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "GetVolumeSnapshot not implemented".
  virtual bool GetVolumeSnapshot(const CStr& sPath, CStr& sSnapshot, TavTermErr& err, CStr& sErr);
  // Default: kind 0 (MD5) downloads the file and returns its digest in
  // upper-case hex, retrying network failures (kinds 4, 12; a locked file
  // once, kind 8, when the connection copies locked files) up to 19
  // attempts ("; GetFileCheckSum: too many retries"). `info` is filled by
  // `GetInfo` when it is empty. Any other kind: kind 6,
  // "QzFileSys::GetFileCheckSum: non-MD5 checksum not implemented".
  virtual bool GetFileCheckSum(const CStr& sPath, int nKind, CStr& sCheckSum, CFileInfo& info,
                               TavTermErr& err, CStr& sErr);

  // --- Slots 77 to 91: whole-file transfers (descriptor 0) ---------------

  // Announces a new request sequence. Default: does nothing.
  virtual void OpenRequest();
  virtual bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err,
                          CStr& sErr) = 0;
  // Attaches `scope` (even when the open then fails), then `OpenUpload`.
  virtual bool OpenUpload(const CStr& sPath, const CFileInfo& info, CQzOpenUploadScope& scope,
                          TavTermErr& err, CStr& sErr);
  virtual bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) = 0;
  // Default: kind 6, "UploadBufReq not implemented".
  virtual bool UploadBufReq(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "UploadBufResp not implemented".
  virtual bool UploadBufResp(TavTermErr& err, CStr& sErr);
  virtual bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) = 0;
  // `CloseUpload`, then marks the scope closed whatever it returned.
  virtual bool CloseUpload(CQzOpenUploadScope& scope, bool bSuccess, TavTermErr& err, CStr& sErr);
  virtual bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) = 0;
  // Attaches `scope` (even when the open then fails), then `OpenDownload`.
  virtual bool OpenDownload(const CStr& sPath, CQzOpenDownloadScope& scope, CFileInfo& info,
                            TavTermErr& err, CStr& sErr);
  // Up to `nSize` bytes; `nRead` 0 at the end of the file.
  virtual bool DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                           CStr& sErr) = 0;
  // Default: kind 6, "DownloadBufReq not implemented".
  virtual bool DownloadBufReq(uint32_t nSize, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "DownloadBufResp not implemented".
  virtual bool DownloadBufResp(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                               CStr& sErr);
  virtual bool CloseDownload(bool bSuccess, TavTermErr& err, CStr& sErr) = 0;
  // `CloseDownload`, then marks the scope closed whatever it returned.
  virtual bool CloseDownload(CQzOpenDownloadScope& scope, bool bSuccess, TavTermErr& err,
                             CStr& sErr);

  // --- Slots 92 to 127: files by handle ----------------------------------
  // Open modes: low two bits the access (0 read, 1 write, 2 read-write),
  // above them the disposition (4 create new, 8 open existing, 16 open
  // always, 32 truncate existing, 64 create always).

  // Default: kind 6, "OpenFile not implemented".
  virtual bool OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info,
                        TavTermErr& err, CStr& sErr);
  // Default: kind 6, "GetInfoByHandle not implemented".
  virtual bool GetInfoByHandle(uint64_t nHandle, CFileInfo& info, TavTermErr& err, CStr& sErr);
  // `OpenFile` into `info`; flag 2: `GetInfo` of the parent into
  // `infoParent` (flag 1 adds nothing: `OpenFile` fills `info`).
  virtual bool OpenFileEx(uint64_t nHandle, const CStr& sPath, int nMode, int nInfoFlags,
                          CFileInfo& info, CFileInfo& infoParent, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "OpenFileReq not implemented".
  virtual bool OpenFileReq(uint64_t nHandle, const CStr& sPath, int nMode, TavTermErr& err,
                           CStr& sErr);
  // Default: kind 6, "OpenFileResp not implemented".
  virtual bool OpenFileResp(TavTermErr& err, CStr& sErr);
  // Default: kind 6, "OpenFileReq not implemented" (sic: the plain name).
  virtual bool OpenFileReqEx(uint64_t nHandle, const CStr& sPath, int nMode, int nInfoFlags,
                             TavTermErr& err, CStr& sErr);
  // Default: kind 6, "OpenFileRespEx not implemented".
  virtual bool OpenFileRespEx(int nInfoFlags, CFileInfo& info, CFileInfo& infoParent,
                              TavTermErr& err, CStr& sErr);
  // Default: kind 6, "GetFileModePath not implemented".
  virtual bool GetFileModePath(uint64_t nHandle, int& nMode, CStr& sPath, TavTermErr& err,
                               CStr& sErr);
  // Default: kind 6, "FlushFile not implemented".
  virtual bool FlushFile(uint64_t nHandle, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "CloseFile not implemented".
  virtual bool CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr);
  // `CloseFile`; flag 1: `GetInfo` of `sPath`.
  virtual bool CloseFileEx(uint64_t nHandle, const CStr& sPath, int nInfoFlags, CFileInfo& info,
                           TavTermErr& err, CStr& sErr);
  // Defaults: kind 6, "CloseFile not implemented" (both).
  virtual bool CloseFileReq(uint64_t nHandle, TavTermErr& err, CStr& sErr);
  virtual bool CloseFileResp(TavTermErr& err, CStr& sErr);
  // Default: kind 6, "CloseFileReqEx not implemented".
  virtual bool CloseFileReqEx(uint64_t nHandle, const CStr& sPath, int nInfoFlags, TavTermErr& err,
                              CStr& sErr);
  // Default: kind 6, "CloseFileRespEx not implemented".
  virtual bool CloseFileRespEx(int nInfoFlags, CFileInfo& info, TavTermErr& err, CStr& sErr);
  // The position of the handle's record in the descriptor table. An unknown
  // handle: kind 6, "GetFilePosn: non-existent FD " + the handle in signed
  // decimal; `nPosn` untouched.
  virtual bool GetFilePosn(uint64_t nHandle, uint64_t& nPosn, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "SetFilePosn not implemented".
  virtual bool SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "SetFileLength not implemented".
  virtual bool SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr);
  // `SetFileLength`; flag 1: `GetInfoByHandle`.
  virtual bool SetFileLengthEx(uint64_t nHandle, uint64_t nLength, int nInfoFlags, CFileInfo& info,
                               TavTermErr& err, CStr& sErr);
  // `SetFilePosn`, then `ReadBuf`; `nRead` 0 means end of file.
  virtual bool ReadBufPosn(uint64_t nHandle, uint64_t nPosn, uint8_t* pBuf, uint32_t nSize,
                           uint32_t& nRead, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "ReadBufPosnReq not implemented".
  virtual bool ReadBufPosnReq(uint64_t nHandle, uint64_t nPosn, uint32_t nSize, TavTermErr& err,
                              CStr& sErr);
  // Default: kind 6, "ReadBufPosnResp not implemented".
  virtual bool ReadBufPosnResp(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                               TavTermErr& err, CStr& sErr);
  // Default: kind 6, "ReadBuf not implemented".
  virtual bool ReadBuf(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                       TavTermErr& err, CStr& sErr);
  // Default: kind 6, "ReadBufReq not implemented".
  virtual bool ReadBufReq(uint64_t nHandle, uint32_t nSize, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "ReadBufResp not implemented".
  virtual bool ReadBufResp(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                           TavTermErr& err, CStr& sErr);
  // The checksum text and count of the next `nSize` bytes instead of the
  // bytes. Default: kind 6, "ReadBufCrc not implemented".
  virtual bool ReadBufCrc(uint64_t nHandle, CStr& sCrc, uint32_t nSize, uint32_t& nRead,
                          TavTermErr& err, CStr& sErr);
  // `SetFilePosn`, then `ReadBufCrc`.
  virtual bool ReadBufCrcPosn(uint64_t nHandle, uint64_t nPosn, CStr& sCrc, uint32_t nSize,
                              uint32_t& nRead, TavTermErr& err, CStr& sErr);
  // `SetFilePosn`, then `WriteBuf`.
  virtual bool WriteBufPosn(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData, uint32_t nCount,
                            TavTermErr& err, CStr& sErr);
  // `WriteBufPosn`; flag 1: `GetInfoByHandle`.
  virtual bool WriteBufPosnEx(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData,
                              uint32_t nCount, int nInfoFlags, CFileInfo& info, TavTermErr& err,
                              CStr& sErr);
  // Default: kind 6, "WriteBufPosnReqEx not implemented".
  virtual bool WriteBufPosnReqEx(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData,
                                 uint32_t nCount, int nInfoFlags, TavTermErr& err, CStr& sErr);
  // `WriteBufPosnReqEx` with the bytes of `body`, which a backend may keep
  // shared instead of copying (the string is not changed). Default: the
  // bytes through `WriteBufPosnReqEx`.
  virtual bool WriteBufPosnReqExBody(uint64_t nHandle, uint64_t nPosn, const CStr& body,
                                     int nInfoFlags, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "WriteBufPosnRespEx not implemented".
  virtual bool WriteBufPosnRespEx(uint64_t nHandle, int nInfoFlags, CFileInfo& info,
                                  TavTermErr& err, CStr& sErr);
  // Default: kind 6, "WriteBufPosnReq not implemented".
  virtual bool WriteBufPosnReq(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData,
                               uint32_t nCount, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "WriteBufPosnResp not implemented".
  virtual bool WriteBufPosnResp(uint64_t nHandle, uint32_t& nWritten, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "WriteBuf not implemented".
  virtual bool WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                        CStr& sErr);
  // Default: kind 6, "WriteBufReq not implemented".
  virtual bool WriteBufReq(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                           CStr& sErr);
  // Default: kind 6, "WriteBufResp not implemented".
  virtual bool WriteBufResp(uint64_t nHandle, uint32_t& nWritten, TavTermErr& err, CStr& sErr);

  // --- Slots 128 to 150: times, owners, attributes -----------------------
  // Times are Unix seconds in 32 bits; 0 means none.

  // `GetInfo`; the record's modification and creation times.
  virtual bool GetFileModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre, TavTermErr& err,
                              CStr& sErr);
  // Default: kind 6, "SetFileModTime not implemented".
  virtual bool SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                              CStr& sErr);
  // Default: kind 6, "SetFileModTimeByHandle not implemented".
  virtual bool SetFileModTimeByHandle(uint64_t nHandle, uint32_t tMod, uint32_t tCre,
                                      TavTermErr& err, CStr& sErr);
  // `SetFileModTime`; flag 1: `GetInfo` of the path.
  virtual bool SetFileModTimeEx(const CStr& sPath, uint32_t tMod, uint32_t tCre, int nInfoFlags,
                                CFileInfo& info, TavTermErr& err, CStr& sErr);
  // `SetFileModTimeByHandle`; flag 1: `GetInfoByHandle`.
  virtual bool SetFileModTimeByHandleEx(uint64_t nHandle, uint32_t tMod, uint32_t tCre,
                                        int nInfoFlags, CFileInfo& info, TavTermErr& err,
                                        CStr& sErr);
  // `GetInfo`; the record's modification and creation times.
  virtual bool GetFolderModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre, TavTermErr& err,
                                CStr& sErr);
  // Default: kind 6, "SetFolderModTime not implemented".
  virtual bool SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                                CStr& sErr);
  // Default: true, does nothing.
  virtual bool SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr);
  // Defaults of the owner and ACL operations: kind 6, "<name> not
  // implemented".
  virtual bool GetFileOwnerACL(const CStr& sPath, CStr& sOwnerAcl, TavTermErr& err, CStr& sErr);
  virtual bool SetFileOwnerACL(const CStr& sPath, const CStr& sOwnerAcl, TavTermErr& err,
                               CStr& sErr);
  virtual bool GetFileOwner(const CStr& sPath, CStr& sOwner, TavTermErr& err, CStr& sErr);
  virtual bool SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err, CStr& sErr);
  virtual bool SetFileOwnerByHandle(uint64_t nHandle, const CStr& sOwner, TavTermErr& err,
                                    CStr& sErr);
  virtual bool SetFileOwnerIfYouCan(const CStr& sPath, TavTermErr& err, CStr& sErr);
  virtual bool GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr);
  virtual bool SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err, CStr& sErr);
  // Defaults: kind 6, "GetExtendedAttrs not implemented", "SetExtendedAttrs
  // not implemented".
  virtual bool GetExtendedAttrs(const CStr& sPath, CMapCStringAtoCTavBlob& attrs, TavTermErr& err,
                                CStr& sErr);
  virtual bool SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs,
                                TavTermErr& err, CStr& sErr);
  // `SetExtendedAttrs`; flag 1: `GetInfo` of the path.
  virtual bool SetExtendedAttrsEx(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs,
                                  int nInfoFlags, CFileInfo& info, TavTermErr& err, CStr& sErr);
  // Default: kind 6, "SetFileLengthByName not implemented".
  virtual bool SetFileLengthByName(const CStr& sPath, const uint64_t& nLength,
                                   const uint32_t& nValue, TavTermErr& err, CStr& sErr);
  // `SetFileLengthByName`; flag 1: `GetInfo` of the path.
  virtual bool SetFileLengthByNameEx(const CStr& sPath, const uint64_t& nLength,
                                     const uint32_t& nValue, int nInfoFlags, CFileInfo& info,
                                     TavTermErr& err, CStr& sErr);
  // Defaults: kind 6, "ReadFileToStr not implemented", "WriteFileFromStr
  // not implemented".
  virtual bool ReadFileToStr(const CStr& sPath, CStr& sData, TavTermErr& err, CStr& sErr);
  virtual bool WriteFileFromStr(const CStr& sPath, const CStr& sData, TavTermErr& err, CStr& sErr);

  // --- Slots 151 to 165: server paths, monitoring, API -------------------

  // "" gives the root folder; otherwise root folder + path, one trailing
  // "/" removed. A relative path is refused: a soft assertion and the text
  // "---relative-path-deprecated--".
  virtual CStr GetServerPath(const CStr& sPath);
  // Defaults: true, nothing touched.
  virtual bool PostCopyFolderOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut,
                                        TavTermErr& err, CStr& sErr);
  virtual bool PostCopyFileOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut,
                                      TavTermErr& err, CStr& sErr);
  // Defaults: kind 6, "StartMonitoring not implemented", "GetChangedItems
  // not implemented", "StopMonitoring not implemented".
  virtual bool StartMonitoring(const CStr& sPath, TavTermErr& err, CStr& sErr);
  virtual bool GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err, CStr& sErr);
  virtual bool StopMonitoring(TavTermErr& err, CStr& sErr);
  // Default: false.
  virtual bool IsMonitoring();
  // `bMonitoring` = `IsMonitoring()`; true.
  virtual bool CheckMonitoring(bool& bMonitoring, TavTermErr& err, CStr& sErr);
  // Default: `nId` 0; kind 6, "GetFileIdentifier not implemented".
  virtual bool GetFileIdentifier(const CStr& sPath, uint64_t& nId, TavTermErr& err, CStr& sErr);
  // The text of a system error code of this backend. Default: kind 6 and
  // the text "GetSysErr not implemented".
  virtual CStr GetSysErr(uint32_t nSysErr, TavTermErr& err);
  // Sends the transaction's request body with `sVerb` on `sPath` and
  // receives the answer into it. Defaults: kind 6, "FileApiTxn not
  // implemented", "FileApiTxnReq not implemented", "FileApiTxnResp not
  // implemented".
  virtual bool FileApiTxn(TavHttpTxn& txn, const CStr& sVerb, const CStr& sPath, TavTermErr& err,
                          CStr& sErr);
  virtual bool FileApiTxnReq(TavHttpTxn& txn, const CStr& sVerb, const CStr& sPath, TavTermErr& err,
                             CStr& sErr);
  virtual bool FileApiTxnResp(TavHttpTxn& txn, TavTermErr& err, CStr& sErr);
  // Default: does nothing.
  virtual void UpdateStats(int64_t nBytes);
  virtual void SetAllowReconnect(bool bAllow);

  // --- Non-virtual members -----------------------------------------------

  // True when the file system was given up or its callbacks report a hard
  // stop (`cbMustStop`; its error outputs are discarded).
  bool AbandonShip();
  // A whole folder through `ListDirPaged` in pages of 2048, appended to
  // `entries` (emptied first). A page failing with kind 23 starts over; the
  // eleventh such restart fails with kind 6 and "ListDir (paged): number of
  // retries exceeded after: " + the error text. After a failure `entries`
  // holds the pages read so far.
  bool ListDirViaPaged(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
                       TavTermErr& err, CStr& sErr);
  // `GetInfo`, then as `nFlags` asks: the package mark (a failed probe is
  // ignored), the owner and a link's target and drill-down flag; a failure
  // of either fails the call. The ACL and dots flags are not used here.
  bool GetInfoEx(const CStr& sPath, int nFlags, CFileInfo& info, TavTermErr& err, CStr& sErr);
  // As `IsFile` for the is-link flag.
  bool IsLink(const CStr& sPath, bool& bIsLink, TavTermErr& err, CStr& sErr);
  // `DeleteFile` with the result and error ignored.
  void DeleteFileNoRc(const CStr& sPath);
  // A link record that says neither file nor folder learns from its target
  // (`GetLinkTargetInfo`) which it is; the result is that call's. Any other
  // record: true, unchanged.
  bool GetLinkTargetType(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr);
  // Records in a plain file's `info` the checksum kind of this file system
  // (integer property 52, 1 to 6; other kinds change nothing); a checksum
  // text of the wrong length for its kind is logged.
  void SetCheckSumType(CFileInfo& info);
  // Renames `sOldPath` to `sNewPath` through an intermediate name, so that
  // a file system that ignores letter case sees a real change. True when
  // both moves succeed; a failed second move leaves the item under the
  // intermediate name (`sOldPath` + 32 hex digits + "._qztmp").
  bool ChangeFileNameCase(const CStr& sOldPath, const CStr& sNewPath, TavTermErr& err, CStr& sErr);

  // The parent of an internal path: the text before its last "/"; a path
  // without "/" is its own parent.
  static CStr ParentPath(const CStr& sPath);

  // --- Fields, in declaration order --------------------------------------
  // "InitFS:" gives the value after a reset; "copied" marks the fields the
  // copy constructor takes from its source. Backend-owned fields are the
  // backends' to use; the base only resets them.

  uint32_t m_dwFsWord = 0;    // backend-owned word; InitFS: 0
  QzFolderCoords m_Coords;    // what the FS is connected to; InitFS: empty; copied
  CStr m_sServerA;            // scheme and server in front of the root; copied
  CStr m_sRootDirA;           // folder treated as "/": "" or "/..." without trailing "/"; copied
  CStr m_sServerHomeA;        // backend-owned: folder the login starts in; copied
  CStr m_sServerDescrA;       // backend-owned: short text on server or volume; copied
  CStr m_sServerDetailsA;     // backend-owned: longer text; copied
  CStr m_sNewItemOwnerA;      // backend-owned: owner given to new items; kept by InitFS;
                              // a copy starts empty
  bool m_bConnected = false;  // `IsConnected`; InitFS: false; copied
  bool m_bAllowReconnect = true;           // `SetAllowReconnect`; InitFS: true; a copy starts true
  bool m_bTransferFlag = false;            // backend-owned transfer state; InitFS: false
  bool m_bAbandoned = false;               // given up: `AbandonShip` true; copied
  bool m_bMonitorOwners = false;           // monitoring option: report owner changes; copied
  bool m_bMonitorAttrs = false;            // monitoring option: report attribute changes; copied
  ICopyCallbacks* m_pCallbacks = nullptr;  // current operation's callbacks, not owned; copied
  uint32_t m_nConnKind = 0;               // nearness rank set by `ConnectFS` (local disk 4); copied
  CStr m_sSystemUserIdA;                  // `SetSystemUserId`; kept by InitFS; copied
  bool m_bUberUnlockedRead = false;       // local FS: reads reopen the file; never copied
  bool m_bOpenForConveyor = false;        // asks the next open for pipelined transfer; copied
  bool m_bLockedRetryTaken = false;       // the transfer's one locked-file retry was taken
  bool m_bListWithDots = false;           // a listing with "." and ".." is running
  bool m_bCapable = true;                 // backend-owned capability flag; InitFS: true; copied
  bool m_bOpenSnapshot = false;           // open locked files through a snapshot; copied
  int32_t m_anFsValues[3] = {30, 1, 90};  // backend-owned values; InitFS: 30, 1, 90
  int64_t m_anFsCounters[4] = {0, 0, 0, 0};  // backend-owned counters; InitFS: 0
  CQzBlockIoMap m_BlockIo;                   // open files and transfers by handle; InitFS: empty

 protected:
  // Sets kind 6 and "<pszOperation> not implemented"; returns false.
  static bool NotImplemented(const char* pszOperation, TavTermErr& err, CStr& sErr);

 private:
  void ResetFields();
};
