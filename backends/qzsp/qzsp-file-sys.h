// qzsp-file-sys.h: `QzspFileSys`, the file system of a remote computer (or
// storage server) over the transfer protocol QZTP.
//
// The object is its own transport: it derives from `QzFileSys` and from
// `QztpTransport` (qztp/qztp-transport.h). `ConnectFS` reads the
// connection's URL ("qztps://", "qztp://" or "qzstore://"; a host ending in
// "." + the product word names a computer of the account, resolved through
// the mediator, any other host is a direct address at the URL's port or
// 43333), prepares the transport and sends "Connect", then "SetRootDir".
// Every file-system operation is then one verb: an HTTP POST to "/" + verb
// sent by `FileApiTxn` (whole) or `FileApiTxnReq` / `FileApiTxnResp`
// (pipelined, collected in sending order, at most `GetInt(107)` in
// flight). A URL that names this very computer is served by a local file
// system instead (`m_pLocalFS`), to which nearly every operation forwards.
//
//   QzFolderCoords coords;
//   coords.conn.m_sUrlA = "qztps://mac1.john.zemo/";
//   coords.conn.m_sUserIdA = "john";  coords.conn.SetPwd(sPassword);
//   QzspFileSys fs;
//   if (!fs.ConnectFS(coords, pCallbacks, err, sErr)) return false;
//   fs.OpenFile(7, "/a.txt", 8, info, err, sErr);
//   fs.ReadBufPosn(7, 0, buf, 32768, nRead, err, sErr);
//   fs.CloseFile(7, err, sErr);
//
// Sessions lost on the server: a verb answered with status 505 makes the
// object send "Connect" again and repeat the verb (a verb on a descriptor
// only after the descriptor was opened again, see below), at most
// `kMaxSessionRestores` times per verb; every wait of the transport is
// bounded by the connection's reconnect window (`m_nReconnectSeconds`).
//
// Remote input is checked: a read's reply body longer than the caller's
// buffer is refused (kind 9), and the count a read returns is never more
// than the bytes that arrived. A write collected with `WriteBufResp`
// reports what the server confirmed: the request's size when the server
// answered it with success, 0 when not. A descriptor opened by the
// split-phase open is recorded when its reply arrives, so that a later
// `CloseFile` closes it on the server; every close that sends (the
// split-phase and Ex forms too) clears the record, so no descriptor is
// closed twice.
//
// Descriptors and the server's session: the server keeps open files per
// session, so a descriptor belongs to the session it was opened in. Once
// that session is lost (a 505 answered by a new "Connect", or a server
// restarted behind a new connection, which on loopback revives the session
// id without the files it held), no I/O goes out on the old number: before
// the next verb on the descriptor the file is opened again by name on the
// same number with its mode (never creating or truncating) and the
// position last recorded, and the verb is sent then. Behind a new
// connection the server is first asked whether it still holds the
// descriptor ("GetInfoByHandle"). When the file cannot be opened again or
// `m_bReopenLostDescriptors` is off, the call fails with
// `kQzspErrDescriptorLost` (or the reopen's own error) and a text that names
// the file; nothing is reported as written.
//
// The elevation connection of the local file system (`QztpLocalConnect`)
// reaches the local server over loopback; the server takes the user's
// system name only from the owner of the connection's socket.
//
// Where the work lives: connection, root folder, properties, clones and
// the verb transaction in qzsp-file-sys.cpp; the descriptor verbs in
// qzsp-file-sys-io.cpp; the listing verbs in qzsp-file-sys-list.cpp; the
// name verbs in qzsp-file-sys-names.cpp and qzsp-file-sys-meta.cpp.
//
// Thread-safety: one thread at a time; only `ForceStop` may come from
// another thread. Split-phase replies are collected by the thread that
// sent the requests.
#pragma once

#include <cstdint>

#include "filesys/qz-file-sys.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-map.h"
#include "portable/formats/tav-url.h"
#include "qztp/qztp-transport.h"

class QmCompServerEntry;

// Asks the user for the one-time password the mediator wants: `sPrompt` is
// the mediator's prompt, `bOwnLook` the product's look flag; true with the
// typed code in `sCode` when the user confirmed, false when canceled. The
// UI layer installs it at start-up (a modal dialog on the thread that may
// show windows); null until then.
using QzAskOtpCodeFn = bool (*)(long nParentWindow, const TAV::CStringT<char>& sPrompt,
                                bool bOwnLook, TAV::CStringT<char>& sCode);
extern QzAskOtpCodeFn g_pQzAskOtpCode;

// The one-line description of a listed computer: "[LIVE] " or "[dead since
// <local time of last seen>] ", then "shared by " and the sharing user's
// e-mail (or user id) or the addresses "e:q[i:P] f", then ": " and the
// note when there is one.
TAV::CStringT<char> QzComputerEntryDescr(const QmCompServerEntry& entry);

// The error kind of a verb on a descriptor whose server session was lost
// and that was not (or could not be) opened again: retryable (kind 12), so
// that a caller opens the file anew.
inline constexpr TavErrType kQzspErrDescriptorLost = static_cast<TavErrType>(12);

class QzspFileSys : public QzFileSys, public QztpTransport {
 public:
  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::GetInfoEx;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;
  using CStr = QzFileSys::CStr;

  // How often one verb is repeated after its session was restored.
  static constexpr int kMaxSessionRestores = 3;

  // Both bases, empty fields, then `InitFS(true)`.
  QzspFileSys();
  // `InitFS(false)`: a connected object sends "Disconnect" once.
  ~QzspFileSys() override;

  // --- identity, reset, properties (qzsp-file-sys.cpp) --------------------

  // Not from the constructor: the local file system is reset and deleted,
  // or, when connected with reconnects allowed, "Disconnect" is sent (5 s
  // socket time-out, result ignored). Then every own field emptied, the
  // transport and the base reset.
  void InitFS(bool bFromConstructor) override;
  // A fresh, unconnected `QzspFileSys`.
  QzFileSys* Clone() override;
  // 121: whether a local file system serves the connection; else forwarded
  // to it when set; 20, 21, 22, 34, 120 false; 27, 100, 101, 124, 125, 126,
  // 131, 133 true; then the server's value; 26, 29 to 32, 35, 37, 39 true;
  // else false.
  bool GetBool(eFsProps nProp) override;
  // 0: display name + " Connect"; 1: "qztps://"; 4: "zemo.svg"; else "".
  CStr GetStr(eFsProps nProp) override;
  // 106: the server's value or 262144; 107: the conveyor depth in
  // multiplexed mode, else 0; 110: 64; 112, 113: the default server port;
  // else the server's value or 0. Forwarded while a local FS is set.
  int GetInt(eFsProps nProp) override;

  // --- connection (qzsp-file-sys.cpp) -------------------------------------

  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override;
  // The "Connect" verb on the current transport, with one retry for a
  // server that does not know home folders; then `SetRootDir`.
  bool SendConnectTxn(TavTermErr& err, CStr& sErr);
  // "SetRootDir" (or the local FS's); the reply's properties and
  // "g-server-info" are taken.
  bool SetRootDir(const CStr& sDir, TavTermErr& err, CStr& sErr) override;
  // `m_fsProps` from "#%d=%d" lines; a bad line drops what came before it.
  bool GetFSprops(TavHttpTxn& reply);
  // A copy on a second session of the same server (owned by the caller),
  // or null.
  QzFileSys* CloneToConnect(ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) override;
  // Connects a copy made by `CloneToConnect`.
  bool ConnectCloned(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                     CStr& sErr) override;

  // --- computers and credentials (qzsp-file-sys-servers.cpp) -------------

  // The account's computers at the mediator ("disco"): one connection per
  // live computer (every one with the connection's list-all flag), named
  // "<scheme>://<computer>.<owner>.<product word>". The reply must carry
  // the product's mediator tag before its body is read; a record that does
  // not read fails the call, the ones before it stay listed.
  bool ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                   ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) override;
  // Signs in at the mediator, asking the user for a one-time password
  // through `g_pQzAskOtpCode` as often as the mediator wants one (kind 3
  // with a prompt); on success `conn` carries the account's user id,
  // e-mail and name. Without the hook the mediator's prompt ends the call.
  bool GetCredentialsFromUser(QzConnectInfo& conn, long nParentWindow, ICopyCallbacks* pCallbacks,
                              TavTermErr& err, CStr& sErr) override;
  // Asks the mediator without a code: true exactly when it now waits for
  // one (kind 3), with its prompt and details; false with "2FA code not
  // sent: already authenticated" when it signs in at once.
  bool StartTwoFactorAuth(const QzConnectInfo& conn, const CStr& sUnused, CStr& sPrompt,
                          CStr& sDetails, ICopyCallbacks* pCallbacks, TavTermErr& err,
                          CStr& sErr) override;
  // Signs in with the code; an empty code fails at once (kind 6).
  bool CompleteTwoFactorAuth(const QzConnectInfo& conn, const CStr& sUnused, const CStr& sCode,
                             ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) override;

  // --- elevation (qzsp-file-sys-elevate.cpp) ------------------------------

  // Connects this object to the local server ("qztp://127.0.0.1:<file
  // port>/file://", the local server account's credentials), which runs
  // with administrator rights, and tells it the user's system name. True
  // at once when already connected. Refused (kind 6) by the policy
  // "NoLocalElevation" and for a user who is not an administrator.
  bool QztpLocalConnect(bool bCopyLockedFiles, ICopyCallbacks* pCallbacks, TavTermErr& err,
                        CStr& sErr);
  // Stores `sUserId` as the system user id and sends it to the server
  // ("SetLocalSystemUserId", header "sysuserid"); the server believes it
  // only when it names the owner of this connection's socket.
  bool SetLocalSystemUserId(const CStr& sUserId, TavTermErr& err, CStr& sErr);

  void SetCallbacks(ICopyCallbacks* pCallbacks) override;
  void ForceStop(const CStr& sReason) override;
  void SetAllowReconnect(bool bAllow) override;
  CStr GetUrl(const CStr& sPath) override;
  CStr GetDisplayUrl(const CStr& sPath) override;
  CStr GetServerPath(const CStr& sPath) override;
  QzFileSys* LocalFS() override;

  // One whole verb: "x-root-folder", back-off, send and wait; a 505 reply
  // restores the session and repeats (bounded).
  bool FileApiTxn(TavHttpTxn& txn, const CStr& sVerb, const CStr& sPath, TavTermErr& err,
                  CStr& sErr) override;
  bool FileApiTxnReq(TavHttpTxn& txn, const CStr& sVerb, const CStr& sPath, TavTermErr& err,
                     CStr& sErr) override;
  bool FileApiTxnResp(TavHttpTxn& txn, TavTermErr& err, CStr& sErr) override;

  // --- listing (qzsp-file-sys-list.cpp) -----------------------------------

  bool IsFile(const CStr& sPath, bool& bIsFile, TavTermErr& err, CStr& sErr) override;
  bool IsFolder(const CStr& sPath, bool& bIsFolder, TavTermErr& err, CStr& sErr) override;
  bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
               TavTermErr& err, CStr& sErr) override;
  bool ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize, const CStr& sToken,
                    TAV::CTavList<CFileInfo>& entries, CStr& sNextToken, TavTermErr& err,
                    CStr& sErr) override;
  bool ListDirEx(const CStr& sPath, int nFlags, int nMaxItems,
                 const TAV::CTavList<CStr>& checkItems, TAV::CTavList<CFileInfo>& entries,
                 TavTermErr& err, CStr& sErr) override;
  bool ListDirExReq(const CStr& sPath, int nFlags, int nMaxItems,
                    const TAV::CTavList<CStr>& checkItems, TavTermErr& err, CStr& sErr) override;
  bool ListDirExResp(TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr) override;

  // --- names (qzsp-file-sys-names.cpp, qzsp-file-sys-meta.cpp) ------------

  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetInfoReq(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetInfoResp(CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetInfoEx(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetInfoExReq(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetInfoExResp(CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                        TavTermErr& err, CStr& sErr) override;
  bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool MoveFileEx(const CStr& sFrom, const CStr& sTo, int nInfoFlags, CFileInfo& infoTo,
                  CFileInfo& infoFromParent, CFileInfo& infoToParent, TavTermErr& err,
                  CStr& sErr) override;
  bool MoveFileFromLocal(const CStr& sLocalPath, const CStr& sTo, TavTermErr& err,
                         CStr& sErr) override;
  bool MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool MoveFolderEx(const CStr& sFrom, const CStr& sTo, int nInfoFlags, CFileInfo& infoTo,
                    CFileInfo& infoFromParent, CFileInfo& infoToParent, TavTermErr& err,
                    CStr& sErr) override;
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool DeleteFileEx(const CStr& sPath, int nInfoFlags, CFileInfo& infoParent, TavTermErr& err,
                    CStr& sErr) override;
  bool MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool MakeFolderEx(const CStr& sPath, int nInfoFlags, CFileInfo& info, CFileInfo& infoParent,
                    TavTermErr& err, CStr& sErr) override;
  bool DeleteFolderEx(const CStr& sPath, int nInfoFlags, CFileInfo& infoParent, TavTermErr& err,
                      CStr& sErr) override;
  bool DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                   CStr& sErr) override;
  bool GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err, CStr& sErr) override;
  bool CreateLinkEx(const CStr& sLinkPath, const CStr& sTarget, int nInfoFlags, CFileInfo& info,
                    CFileInfo& infoParent, TavTermErr& err, CStr& sErr) override;
  bool DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool DeleteLinkEx(const CStr& sPath, int nInfoFlags, CFileInfo& infoParent, TavTermErr& err,
                    CStr& sErr) override;
  bool DownloadThumb(const CStr& sPath, CStr& sThumb, uint32_t& nWantWidth, uint32_t& nWantHeight,
                     uint32_t& nWidth, uint32_t& nHeight, TavTermErr& err, CStr& sErr) override;
  bool CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                  CStr& sErr) override;
  bool GetShadowCopy(const CStr& sPath, CStr& sCopyPath, TavTermErr& err, CStr& sErr) override;
  bool GetVolumeSnapshot(const CStr& sVolume, CStr& sSnapshot, TavTermErr& err,
                         CStr& sErr) override;
  bool GetFileCheckSum(const CStr& sPath, int nKind, CStr& sCheckSum, CFileInfo& info,
                       TavTermErr& err, CStr& sErr) override;
  bool GetFileModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre, TavTermErr& err,
                      CStr& sErr) override;
  bool SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                      CStr& sErr) override;
  bool SetFileModTimeByHandle(uint64_t nHandle, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                              CStr& sErr) override;
  bool SetFileModTimeEx(const CStr& sPath, uint32_t tMod, uint32_t tCre, int nInfoFlags,
                        CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool SetFileModTimeByHandleEx(uint64_t nHandle, uint32_t tMod, uint32_t tCre, int nInfoFlags,
                                CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetFolderModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre, TavTermErr& err,
                        CStr& sErr) override;
  bool SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                        CStr& sErr) override;
  bool SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) override;
  bool GetFileOwnerACL(const CStr& sPath, CStr& sOwnerAcl, TavTermErr& err, CStr& sErr) override;
  bool SetFileOwnerACL(const CStr& sPath, const CStr& sOwnerAcl, TavTermErr& err,
                       CStr& sErr) override;
  bool GetFileOwner(const CStr& sPath, CStr& sOwner, TavTermErr& err, CStr& sErr) override;
  bool SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err, CStr& sErr) override;
  bool SetFileOwnerByHandle(uint64_t nHandle, const CStr& sOwner, TavTermErr& err,
                            CStr& sErr) override;
  bool SetFileOwnerIfYouCan(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) override;
  bool SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err, CStr& sErr) override;
  bool GetExtendedAttrs(const CStr& sPath, CMapCStringAtoCTavBlob& attrs, TavTermErr& err,
                        CStr& sErr) override;
  bool SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs, TavTermErr& err,
                        CStr& sErr) override;
  bool SetExtendedAttrsEx(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs, int nInfoFlags,
                          CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool SetFileLengthByName(const CStr& sPath, const uint64_t& nLength, const uint32_t& nOptions,
                           TavTermErr& err, CStr& sErr) override;
  bool SetFileLengthByNameEx(const CStr& sPath, const uint64_t& nLength, const uint32_t& nOptions,
                             int nInfoFlags, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetFileIdentifier(const CStr& sPath, uint64_t& nId, TavTermErr& err, CStr& sErr) override;

  // --- change monitor on the server (qzsp-file-sys-monitor.cpp) ----------
  // `StartMonitoring` records the folder once the server started watching
  // it; `StopMonitoring` forgets it before it asks, so that a failed stop
  // still leaves `IsMonitoring` false; `CheckMonitoring` asks the server
  // ("is-monitoring" exactly "1"); `GetChangedItems` appends the changes
  // of the reply body in order (the ones before a malformed record stay).

  bool StartMonitoring(const CStr& sFolder, TavTermErr& err, CStr& sErr) override;
  bool GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err, CStr& sErr) override;
  bool StopMonitoring(TavTermErr& err, CStr& sErr) override;
  bool IsMonitoring() override;
  bool CheckMonitoring(bool& bRunning, TavTermErr& err, CStr& sErr) override;

  // --- whole-file streams on descriptor 0 (qzsp-file-sys-streams.cpp) ------
  // One stream per object at a time; the conveyor pairs are collected in
  // sending order before any whole verb. `OpenDownload` sends
  // "OpenLockedFile" with `m_bOpenSnapshot` ("open-snapshot-of-locked")
  // and the connection's copy-snapshot flag; the file comes back described
  // in the body or, with an empty body, in "locked-length" and
  // "locked-modtime", and is marked a regular file. An upload writes a new
  // file beside the file and `CloseUpload` renames it over the file
  // ("MoveFile") only when `bSuccess` and the server confirmed the close;
  // otherwise it deletes the new file and the old one stays whole. A close
  // or rename that failed fails `CloseUpload` with its reason.

  bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  bool UploadBufReq(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  bool UploadBufResp(TavTermErr& err, CStr& sErr) override;
  bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                   CStr& sErr) override;
  bool DownloadBufReq(uint32_t nSize, TavTermErr& err, CStr& sErr) override;
  bool DownloadBufResp(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                       CStr& sErr) override;
  bool CloseDownload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  CStr m_sUploadTemp;  // the upload's new file on the server; empty: written in place
  CStr m_sUploadPath;  // the file the upload replaces

  // --- descriptors (qzsp-file-sys-io.cpp) ---------------------------------

  bool OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info, TavTermErr& err,
                CStr& sErr) override;
  bool GetInfoByHandle(uint64_t nHandle, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool OpenFileEx(uint64_t nHandle, const CStr& sPath, int nMode, int nInfoFlags, CFileInfo& info,
                  CFileInfo& infoParent, TavTermErr& err, CStr& sErr) override;
  bool OpenFileReq(uint64_t nHandle, const CStr& sPath, int nMode, TavTermErr& err,
                   CStr& sErr) override;
  bool OpenFileResp(TavTermErr& err, CStr& sErr) override;
  bool OpenFileReqEx(uint64_t nHandle, const CStr& sPath, int nMode, int nInfoFlags,
                     TavTermErr& err, CStr& sErr) override;
  bool OpenFileRespEx(int nInfoFlags, CFileInfo& info, CFileInfo& infoParent, TavTermErr& err,
                      CStr& sErr) override;
  bool CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) override;
  bool CloseFileEx(uint64_t nHandle, const CStr& sPath, int nInfoFlags, CFileInfo& info,
                   TavTermErr& err, CStr& sErr) override;
  bool CloseFileReq(uint64_t nHandle, TavTermErr& err, CStr& sErr) override;
  bool CloseFileResp(TavTermErr& err, CStr& sErr) override;
  bool CloseFileReqEx(uint64_t nHandle, const CStr& sPath, int nInfoFlags, TavTermErr& err,
                      CStr& sErr) override;
  bool CloseFileRespEx(int nInfoFlags, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) override;
  bool SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) override;
  bool SetFileLengthEx(uint64_t nHandle, uint64_t nLength, int nInfoFlags, CFileInfo& info,
                       TavTermErr& err, CStr& sErr) override;
  bool ReadBufPosn(uint64_t nHandle, uint64_t nPosn, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                   TavTermErr& err, CStr& sErr) override;
  bool ReadBufPosnReq(uint64_t nHandle, uint64_t nPosn, uint32_t nSize, TavTermErr& err,
                      CStr& sErr) override;
  bool ReadBufPosnResp(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                       TavTermErr& err, CStr& sErr) override;
  bool ReadBuf(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
               CStr& sErr) override;
  bool ReadBufReq(uint64_t nHandle, uint32_t nSize, TavTermErr& err, CStr& sErr) override;
  bool ReadBufResp(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                   TavTermErr& err, CStr& sErr) override;
  bool ReadBufCrc(uint64_t nHandle, CStr& sCrc, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                  CStr& sErr) override;
  bool ReadBufCrcPosn(uint64_t nHandle, uint64_t nPosn, CStr& sCrc, uint32_t nSize, uint32_t& nRead,
                      TavTermErr& err, CStr& sErr) override;
  bool WriteBufPosn(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData, uint32_t nCount,
                    TavTermErr& err, CStr& sErr) override;
  bool WriteBufPosnEx(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData, uint32_t nCount,
                      int nInfoFlags, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool WriteBufPosnReqEx(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData, uint32_t nCount,
                         int nInfoFlags, TavTermErr& err, CStr& sErr) override;
  // The request holds a share of `body`: its bytes are not copied.
  bool WriteBufPosnReqExBody(uint64_t nHandle, uint64_t nPosn, const CStr& body, int nInfoFlags,
                             TavTermErr& err, CStr& sErr) override;
  bool WriteBufPosnRespEx(uint64_t nHandle, int nInfoFlags, CFileInfo& info, TavTermErr& err,
                          CStr& sErr) override;
  bool WriteBufPosnReq(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData, uint32_t nCount,
                       TavTermErr& err, CStr& sErr) override;
  bool WriteBufPosnResp(uint64_t nHandle, uint32_t& nWritten, TavTermErr& err, CStr& sErr) override;
  bool WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                CStr& sErr) override;
  bool WriteBufReq(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                   CStr& sErr) override;
  bool WriteBufResp(uint64_t nHandle, uint32_t& nWritten, TavTermErr& err, CStr& sErr) override;

  // --- descriptors and sessions (qzsp-file-sys-descr.cpp) ----------------

  // False when `nHandle` is open here but the server session it was opened
  // in is known to be lost (its next verb opens it again or fails); true
  // otherwise, also for a descriptor that is not open. A server restarted
  // behind a new connection is found out only at the descriptor's next
  // verb.
  bool IsDescriptorOfSession(uint64_t nHandle) const;

  // --- fields -------------------------------------------------------------

  TAV::CTavAutoPtr<QzFileSys> m_pLocalFS;  // serves "This Computer"; null otherwise
  CStr m_sLocalUrlA;                       // "file://" + the local path
  QztpConnInfo m_qztpConn;                 // the transport parameters ConnectFS built
  CStr m_sServerPathA;                     // the URL's path: the Connect verb's path
  CStr m_sHomeFolderA;                     // "g-home-folder" of the Connect reply
  TAV::CTavMap<int, int> m_fsProps;        // the server's boolean properties (0 or 1)
  bool m_bMonitoring = false;              // a change monitor runs on the server
  CStr m_sMonitorPathA;                    // the folder given to the monitor
  // Whether a descriptor lost with the server's session is opened again by
  // name (true) or its verbs fail with `kQzspErrDescriptorLost` (false).
  bool m_bReopenLostDescriptors = true;

 protected:
  // Logs through the file system's callbacks, when set.
  void FsLog(int nLevel, const CStr& sText);
  // The reply half of the read verbs: body checks, copy, "read" (clamped).
  bool TakeReadReply(TavHttpTxn& txn, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                     TavTermErr& err, CStr& sErr);
  // Records the descriptor a split-phase open's answered request opened.
  void RecordSplitOpen(const TavHttpTxn& txn);
  // The split-phase write replies: the count confirmed, the position.
  bool CollectWrite(uint64_t nHandle, uint32_t& nWritten, TavTermErr& err, CStr& sErr);

  // Where a descriptor stands with the server (qzsp-file-sys-descr.cpp).
  struct SDescrSession {
    uint32_t nSession = 0;     // `m_nSessionGen` when it was opened
    uint32_t nConnection = 0;  // `m_nConnectionsMade` when the server last answered for it
  };
  // Notes an open the server confirmed.
  void NoteOpened(uint64_t nHandle);
  // Forgets the descriptor's session (it was closed).
  void NoteClosed(uint64_t nHandle);
  // True when `nHandle` is open here and its session is known to be lost.
  bool DescriptorLost(uint64_t nHandle) const;
  // Before a verb on `nHandle`: a descriptor of a lost session is opened
  // again, one behind a new connection is checked first. True when the
  // verb may go out (also for a descriptor that is not open here), with
  // `bReopened` when it was opened again. Whole verbs only: no split-phase
  // request may be outstanding.
  bool EnsureDescriptor(uint64_t nHandle, bool& bReopened, TavTermErr& err, CStr& sErr);
  // A whole verb on the descriptor `nHandle`: `EnsureDescriptor`, the
  // verb, and when the server's session went during it, the descriptor
  // opened again and the verb sent once more.
  bool DescrTxn(uint64_t nHandle, TavHttpTxn& txn, const CStr& sVerb, const CStr& sPath,
                TavTermErr& err, CStr& sErr);
  // Before a split-phase request on `nHandle`: with nothing outstanding as
  // `EnsureDescriptor`; with requests outstanding a lost descriptor fails
  // (`kQzspErrDescriptorLost`).
  bool EnsureDescriptorReq(uint64_t nHandle, TavTermErr& err, CStr& sErr);
  // After a split-phase reply for `nHandle`: a success confirms the
  // descriptor on this connection; a failure the server gave behind a new
  // connection (or after a lost session) becomes `kQzspErrDescriptorLost`.
  void NoteReply(uint64_t nHandle, bool bOk, TavTermErr& err, CStr& sErr);

  uint32_t m_nSessionGen = 0;  // counts the "Connect"s that succeeded
  TAV::CTavMap<uint64_t, SDescrSession> m_descrSessions;

 private:
  // Opens a lost descriptor again by name on its number (mode without
  // create or truncate, the recorded position).
  bool ReopenLost(uint64_t nHandle, TavTermErr& err, CStr& sErr);
  // Asks the server whether it holds `nHandle` for the same file: true
  // with `bHeld`; false only for an error of the transport.
  bool ProbeDescriptor(uint64_t nHandle, bool& bHeld, TavTermErr& err, CStr& sErr);

  // Steps 2 to 12 of ConnectFS: the URL's rules.
  bool ReadTargetUrl(TavTermErr& err, CStr& sErr);
  // Its host, port and server-path half.
  bool ReadTargetHost(const UrlParts& parts, TavTermErr& err, CStr& sErr);
  // The "This Computer" shortcut, when the URL names it.
  bool ConnectThisComputer(bool& bDone, TavTermErr& err, CStr& sErr);
  // One attempt at the "Connect" verb and its reply headers.
  bool ConnectOnce(TavHttpTxn& txn, TavTermErr& err, CStr& sErr);
  // An e-mail address becomes the account's user id at the mediator
  // ("Translating EMail: " before a failure); other ids stay.
  bool TranslateIfEmail(CStr& sUserId, TavTermErr& err, CStr& sErr);
};

// `QzspFileSys` under this product's own name: `GetStr(0)` is "Zemo
// Connection"; everything else inherited.
class ZmFileSys : public QzspFileSys {
 public:
  QzFileSys* Clone() override;
  CStr GetStr(eFsProps nProp) override;
};
