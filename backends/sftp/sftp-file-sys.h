// sftp-file-sys.h: `TavSftpFileSys`, the file system of SFTP servers
// ("sftp://[user@]host[:port]/folder") over libssh's SFTP client on an
// `SSHTransportImpl` (ssh/ssh-transport.h).
//
//   TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl("sftp://host/srv/data"));
//   coords.conn.m_sUrlA = "sftp://host/srv/data";
//   coords.conn.m_sUserIdA = "alice";
//   coords.conn.SetPwd(sPassword);          // or m_sPrivateKeyA (the password is then its
//   passphrase) if (!pFs->ConnectFS(coords, pCallbacks, err, sErr)) ...
//
// Host keys are those of the profile's known-hosts file
// ($HOME/.zemo/sshhostkeys.txt unless `m_sshOptions` names another): a key
// seen for the first time is taken only when `m_sshOptions.m_pfnNewHostKey`
// accepts it, a changed one never without `m_pfnChangedHostKey` and the
// options' flag (ssh/ssh-options.h).
//
// Paths: the URL's folder is the root; every internal path is below it on
// the server (the root itself is "/" when the URL names none). Transfers
// are pipelined: one `ReadBuf` or `WriteBuf` of more than 32768 bytes
// keeps up to 64 requests of 32768 bytes in flight, sent and answered on
// libssh's SFTP channel itself (libssh 0.10 has no asynchronous write, and
// its asynchronous reads keep too few bytes in flight). A write that fails
// reports the first failing status; the bytes of the other requests may
// have been written.
//
// Errors: kind 17 for a missing item, 7 for a refusal (also every change
// on a read-only server), 20 for a folder that exists, 21 for a folder
// that is not empty, 23 for a stale page token, 4 for a lost connection,
// 6 for the rest, each with the server's or libssh's text.
//
// Thread-safety: one thread at a time (as every `QzFileSys`).
#pragma once

#include <libssh/sftp.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "filesys/qz-file-sys.h"
#include "ssh/ssh-options.h"
#include "ssh/ssh-transport.h"

class TavSftpFileSys : public QzFileSys {
 public:
  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;

  static constexpr uint32_t kBlockSize = 32768;  // property 106
  static constexpr int kPipelineDepth = 64;      // property 107

  TavSftpFileSys();
  ~TavSftpFileSys() override;

  QzFileSys* Clone() override;
  // 30: the server supports statvfs; others false.
  bool GetBool(eFsProps nProp) override;
  // 0 "SFTP", 1 "sftp://", 4 "fs_sftp.svg"; others empty.
  CStr GetStr(eFsProps nProp) override;
  // 106 32768, 107 64, 110 64, 112 22, 119 255; others 0.
  int GetInt(eFsProps nProp) override;

  // Connects and logs in with the connection's user, password and private
  // key; starts SFTP; reads the server's home folder and description.
  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override;
  bool IsConnected() override;
  void ForceStop(const CStr& sReason) override;

  bool GetRealPath(const CStr& sPath, CStr& sRealPath, TavTermErr& err, CStr& sErr) override;
  // Every entry but "." and ".."; with `bRecursive` those of the folders
  // below too, named by their path below `sPath`.
  bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
               TavTermErr& err, CStr& sErr) override;
  // Pages of one listing at a time; a token of another listing (or after
  // a failure) is kind 23 and ends the listing in progress.
  bool ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize, const CStr& sToken,
                    TAV::CTavList<CFileInfo>& entries, CStr& sNextToken, TavTermErr& err,
                    CStr& sErr) override;
  // The item itself (a link is a link, with its target's kind).
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                        TavTermErr& err, CStr& sErr) override;
  // Renames replace an existing file (the server's posix-rename).
  bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  // The link's target text; `bDrillDown` when it leads to a folder.
  bool GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                   CStr& sErr) override;
  bool GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err, CStr& sErr) override;
  bool DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) override;

  bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  // Without `bSuccess` the partial file is removed.
  bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                   CStr& sErr) override;
  bool CloseDownload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  // The split-phase whole-file transfers of the copy engine (up to
  // property 107 requests before their answers): each write is made when
  // asked (its blocks pipelined inside it) and its answer kept for the
  // Resp; reads are made in the order asked when their answers are taken.
  bool UploadBufReq(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  bool UploadBufResp(TavTermErr& err, CStr& sErr) override;
  bool DownloadBufReq(uint32_t nSize, TavTermErr& err, CStr& sErr) override;
  bool DownloadBufResp(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                       CStr& sErr) override;

  bool OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info, TavTermErr& err,
                CStr& sErr) override;
  bool GetInfoByHandle(uint64_t nHandle, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetFileModePath(uint64_t nHandle, int& nMode, CStr& sPath, TavTermErr& err,
                       CStr& sErr) override;
  // The server's fsync extension where it has one; else nothing to do.
  bool FlushFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) override;
  bool CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) override;
  bool GetFilePosn(uint64_t nHandle, uint64_t& nPosn, TavTermErr& err, CStr& sErr) override;
  bool SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) override;
  bool SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) override;
  bool ReadBuf(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
               CStr& sErr) override;
  bool WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                CStr& sErr) override;

  bool SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                      CStr& sErr) override;
  bool SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                        CStr& sErr) override;
  // With `QzAttr_UnixBits` the low 12 bits become the item's mode; other
  // attribute words change nothing.
  bool SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) override;

  // The path on the server of an internal path.
  CStr WirePath(const CStr& sPath) const;

  // The SSH options of the next connect (callbacks, known-hosts file,
  // time-out); user and secrets come from the connection description.
  TavSSHConnectionOptions m_sshOptions;

 private:
  struct COpen {
    sftp_file pFile = nullptr;
    uint64_t nPosn = 0;
    int nMode = 0;
    CStr sPath;
  };
  struct CListing;
  bool Ready(TavTermErr& err, CStr& sErr);
  bool SftpFail(const char* pszWhat, const CStr& sPath, TavTermErr& err, CStr& sErr);
  COpen* Find(uint64_t nHandle, TavTermErr& err, CStr& sErr);
  void InfoOf(sftp_attributes a, const CStr& sWire, CFileInfo& info);
  bool Utimes(const CStr& sPath, uint32_t tMod, TavTermErr& err, CStr& sErr);
  // The size of one write request on this session (sftp-file-sys-io.cpp).
  uint32_t WriteRequestSize();
  bool ListInto(const CStr& sPath, const CStr& sPrefix, bool bRecursive,
                TAV::CTavList<CFileInfo>& entries, TavTermErr& err, CStr& sErr);
  void Disconnect();

  std::unique_ptr<SSHTransportImpl> m_pTransport;
  sftp_session m_pSftp = nullptr;
  // The write request size asked of the server's limits, for the session
  // `m_pWriteSizeOf` (another session asks again).
  sftp_session m_pWriteSizeOf = nullptr;
  uint32_t m_nWriteSize = kBlockSize;
  bool m_bStatVfs = false;
  bool m_bFsync = false;
  std::map<uint64_t, COpen> m_open;
  std::unique_ptr<CListing> m_pListing;
  uint64_t m_nListSerial = 0;
  // Whole-file split-phase requests whose answers are still to be taken.
  uint32_t m_nUploadsAsked = 0;
  std::deque<uint32_t> m_downloadsAsked;
};
