// tav-smb-file-sys.h: `TavSmbFileSys`, the file system of network shares
// over the system's own SMB 2/3 client (smb/tav-smb-file-client.h).
//
//   TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl("smb://nas/data/dir"));
//   coords.conn.m_sUrlA = "smb://nas:445/data/dir";
//   coords.conn.m_sUserIdA = "alice";
//   coords.conn.SetPwd(sPassword);
//   if (!pFs->ConnectFS(coords, pCallbacks, err, sErr)) ...
//
// Paths: "/" + share + "/" + path inside the share. The URL's path is the
// root: "smb://nas" shows the list of shares at "/", "smb://nas/data/dir"
// shows the folder "dir" of the share "data". The server root and a share
// root are folders that cannot be changed. URLs of "smb://" and of the
// older "smbd://" are accepted.
//
// I/O: block-I/O descriptors (the caller's 64-bit numbers, 0 for the
// whole-file transfer) each hold one SMB file id. Transfers go in pieces of
// at most the maximum transfer unit (`GetInt(106)`); the split-phase forms
// (ReadBufReq/Resp, WriteBufReq/Resp) keep up to `GetInt(107)` requests on
// the wire, answered in the order they were sent.
//
// Monitoring: `StartMonitoring` watches one folder with CHANGE_NOTIFY on a
// second connection (a clone of this one), on a worker of its own, and
// returns once the server has taken the watch (its interim answer), so a
// change made after the return is reported; `GetChangedItems` hands the
// changes over; a server overflow becomes one change of kind 9 (rescan).
//
// Errors: the client's kinds (17 missing, 7 refused, 20 exists, 21 not
// empty, 4 network, 2 logon refused), kind 23 for a stale listing token,
// kind 6 with a text for every refusal of this file system.
//
// Thread-safety: one thread at a time; only the change list is shared with
// the monitor's worker, under its lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "filesys/qz-file-sys.h"
#include "filesys/qz-fs-item-change.h"
#include "portable/core/tav-map.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-task-context.h"
#include "smb/tav-smb-file-client.h"

class TavSmbFileSys : public QzFileSys {
 public:
  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;

  static constexpr uint32_t kChangeMarker = 0x10000000;  // lost changes

  TavSmbFileSys();
  ~TavSmbFileSys() override;

  void InitFS(bool bFromConstructor) override;
  QzFileSys* Clone() override;
  bool CanHandlePath(const CStr& sUrl) override;
  bool GetBool(eFsProps nProp) override;
  // 0 "Net Shares (Tav-SMB)", 1 "smb://", 4 "fs_smbd.svg".
  CStr GetStr(eFsProps nProp) override;
  // 106 the maximum transfer unit, 107 the conveyor depth, 110 8, 112 and
  // 113 445, 119 255; others 0.
  int GetInt(eFsProps nProp) override;

  // The servers of the discovery monitor.
  bool ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                   ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) override;
  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override;
  void SetCallbacks(ICopyCallbacks* pCallbacks) override;

  bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
               TavTermErr& err, CStr& sErr) override;
  bool ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize, const CStr& sToken,
                    TAV::CTavList<CFileInfo>& entries, CStr& sNextToken, TavTermErr& err,
                    CStr& sErr) override;
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                        TavTermErr& err, CStr& sErr) override;
  bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                   CStr& sErr) override;
  bool GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  // "junction:" makes a mount point, "dirlink:" a folder link, any other
  // target a file link.
  bool CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err, CStr& sErr) override;
  bool DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) override;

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

  bool OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info, TavTermErr& err,
                CStr& sErr) override;
  bool GetInfoByHandle(uint64_t nHandle, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) override;
  bool SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) override;
  bool SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) override;
  bool ReadBuf(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
               CStr& sErr) override;
  bool ReadBufReq(uint64_t nHandle, uint32_t nSize, TavTermErr& err, CStr& sErr) override;
  bool ReadBufResp(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                   TavTermErr& err, CStr& sErr) override;
  // MD5 of the bytes read, 32 lower-case hexadecimal digits.
  bool ReadBufCrc(uint64_t nHandle, CStr& sCrc, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                  CStr& sErr) override;
  bool WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                CStr& sErr) override;
  bool WriteBufReq(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                   CStr& sErr) override;
  bool WriteBufResp(uint64_t nHandle, uint32_t& nWritten, TavTermErr& err, CStr& sErr) override;

  // Unix seconds; 0 leaves a time unchanged.
  bool SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                      CStr& sErr) override;
  bool SetFileModTimeByHandle(uint64_t nHandle, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                              CStr& sErr) override;
  bool SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                        CStr& sErr) override;

  // Not supported here: kind 6, "<name>: not implemented on Unix".
  bool GetFileOwnerACL(const CStr& sPath, CStr& sOwnerAcl, TavTermErr& err, CStr& sErr) override;
  bool SetFileOwnerACL(const CStr& sPath, const CStr& sOwnerAcl, TavTermErr& err,
                       CStr& sErr) override;
  bool GetFileOwner(const CStr& sPath, CStr& sOwner, TavTermErr& err, CStr& sErr) override;
  bool SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err, CStr& sErr) override;
  bool SetFileOwnerByHandle(uint64_t nHandle, const CStr& sOwner, TavTermErr& err,
                            CStr& sErr) override;
  bool GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) override;
  bool SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err, CStr& sErr) override;

  bool StartMonitoring(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err, CStr& sErr) override;
  bool StopMonitoring(TavTermErr& err, CStr& sErr) override;
  bool IsMonitoring() override;

  // The servers of the discovery monitor whose type text begins with
  // `sFilter` (ignoring case; empty takes all), waiting while it is still
  // collecting for fewer than `nMinSeconds`.
  bool ListServersFromMonitor(const CStr& sFilter, int nMinSeconds,
                              TAV::CTavList<QzConnectInfo>& servers, ICopyCallbacks* pCallbacks,
                              TavTermErr& err, CStr& sErr);
  bool ListShares(TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr);
  bool MoveItem(bool bFolder, const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr);
  // The security descriptor as a binary blob (not used by the slots above).
  bool _GetOwnerAndACL(const CStr& sPath, std::vector<unsigned char>& blob, TavTermErr& err,
                       CStr& sErr);
  bool _SetOwnerACL(const CStr& sPath, bool bSetOwner, bool bSetAcl,
                    const std::vector<unsigned char>& blob, TavTermErr& err, CStr& sErr);
  bool IsBlockIODescriptorOpen(uint64_t nHandle, TavTermErr& err, CStr& sErr);
  // 0x1B; 0x4 with `m_bMonitorAttrs`; 0x100 with `m_bMonitorOwners`.
  uint32_t ComputeCompletionFilter() const;
  static void SmbNotificationToFsChange(const TavSmbFileNotifyInformation& n, CFsItemChange& chg);
  // Appends notifications to the change list, under its lock, as the
  // monitor does (a seam for tests: a server overflow cannot be caused at
  // will).
  void QueueChanges(const TavSmbNotifyList& list);
  // How long `StartMonitoring` waits for the server to take the watch.
  static constexpr int kWatchAckMs = 5000;

  // The client (settings such as the retry limit may be changed before
  // `ConnectFS`).
  TavSmbFileClient m_client;

  // The sleep of `ListServersFromMonitor` while the monitor collects, in
  // milliseconds (a seam for tests).
  int m_nMonitorWaitMs = 1000;

 private:
  bool Split(const CStr& sPath, CStr& sShare, CStr& sInner, TavTermErr& err, CStr& sErr);
  bool Run(TavSmbFileClientOperation& op, TavTermErr& err, CStr& sErr);
  // Runs an operation on one path whose answer must hold an entry; the first
  // one is handed back.
  bool RunForEntry(uint32_t nType, const CStr& sShare, const CStr& sInner, const char* pszCaller,
                   CFileInfo& entry, TavTermErr& err, CStr& sErr);
  bool SetTimes(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err, CStr& sErr);
  TavSmbFileDescriptor* Handle(uint64_t nHandle);
  // Waits for the server's first answer to the watch just sent on `client`.
  bool AwaitWatch(TavSmbFileClient& client, const TavSmbFileDescriptor& folder, uint32_t nFilter,
                  TavTermErr& err, CStr& sErr);

  TAV::CTavMap<uint64_t, TavSmbFileDescriptor> m_handles;
  TAV::CTavMap<uint64_t, uint64_t> m_offsets;
  std::deque<int> m_writeQueue;
  // The listing in progress (`ListDirPaged`).
  std::deque<CFileInfo> m_listBuf;
  CStr m_sListShare, m_sListInner, m_sListServerToken, m_sListToken;
  uint64_t m_nListSerial = 0;
  std::unique_ptr<TavTaskExecContext> m_pMonitorCtx;
  CRefCountingPtr<ITavTask> m_pMonitorTask;
  QzAutoCriticalSection m_changeLock{"tav-smb-change-list"};
  TavSmbNotifyList m_changes;
};
