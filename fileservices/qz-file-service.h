// qz-file-service.h: the file systems of this computer offered to a remote
// caller as JSON-RPC methods (the in-browser explorer of the web
// interface calls them through its session's service group).
//
// Methods, compared exactly in this order (records in
// qz-file-service-records.h): ListFileSystems, ListServers,
// StartTwoFactorAuth, CompleteTwoFactorAuth, ConnectFS, DisconnectFS,
// GetFreeDiskSpace, GetInfo, ListDir, MakeFolder, OpenDownload,
// DownloadBuf, GetThumbnail, CloseDownload, OpenUpload, UploadBuf,
// CloseUpload. Another name: -32601 (the group asks its next service).
//
// ConnectFS connects a file system and keeps it under a new handle (32
// hex digits) for later calls; at most 40 at a time. An instance serves
// one call at a time (a second one fails at once with kind 12, "File
// System instance is busy"); it is idle 300 seconds after its last use and
// removed by the next ConnectFS or DisconnectFS. A connected file system
// holds at most one open download or upload, addressed by the handle.
//
// Limits (qz-fs-limiter.h): the kinds of file system, and for the local
// disk the folders granted to the session's user. Every URL a method
// connects to passes both before anything is connected.
//
//   QzFileService* p = new QzFileService("/web-ui/svg/", sAcctPwd, pCallbacks);
//   p->Limiter().LimitFileSystems({"file://", "smbd://"});
//   p->Limiter().LimitLocalFolders({"/srv/share"});
//   group.AddService(p);
//
// Thread-safety: calls may come on several threads at once; the instance
// map has its own lock, held only for look-ups, inserts and removals.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fileservices/qz-file-service-records.h"
#include "fileservices/qz-fs-limiter.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/http/tav-json-rpc.h"
#include "portable/sys/tav-lock.h"

class QzFileService : public TavJsonRpcService {
 public:
  using CStr = TAV::CStringT<char>;

  static constexpr int kMaxInstances = 40;
  static constexpr int kIdleSeconds = 300;
  static constexpr int64_t kMaxDownloadBuf = 16777216;
  static constexpr int32_t kMinUploadBuf = 262144;

  // The emulated paged listing of one instance.
  struct ListDirState {
    void Init() {
      tokens.clear();
      listing.RemoveAll();
    }
    std::map<std::string, __POSITION*> tokens;  // token -> next entry (null: the end)
    TAV::CTavList<CFileInfo> listing{100};
  };

  // One connected file system.
  struct FileSysInstance {
    ~FileSysInstance();
    // Ends a use: a fresh expiry, then the use is given back.
    void BumpAndUnlock();
    std::atomic<int32_t> nUse{0};
    std::atomic<time_t> tExpiry{0};
    QzFileSys* pFs = nullptr;  // owned
    ListDirState dirState;
    QzFileService* pOwner = nullptr;
  };

  // The thumbnail maker of the fallback: file, width, height, mode, bytes
  // (malloc'ed) and count, content type, four unused counts, message.
  using FThumbMaker = std::function<bool(const CStr& sFile, int nWidth, int nHeight,
                                         const CStr& sMode, unsigned char*& pBytes, size_t& nBytes,
                                         CStr& sContentType, int&, int&, int&, int&, CStr& sErr)>;

  QzFileService(const CStr& sIconPrefix, const CStr& sMasterPassword, ICopyCallbacks* pCallbacks);
  ~QzFileService() override;

  bool CallMethod(const CStr& sMethod, const CStr& sRequest,
                  TAV::CTavAutoPtr<IJsonSerializable>& pResult, int32_t& nCode, TavTermErr& err,
                  CStr& sErr) override;

  FileSystemLimiter& Limiter() { return m_limiter; }
  QzMasterEncryptionHandler& Encryption() { return m_enc; }
  // The clock in seconds since 1970 (tests set their own; null: time()).
  void SetClock(std::function<time_t()> clock) { m_clock = std::move(clock); }
  time_t Now() const { return m_clock ? m_clock() : time(nullptr); }
  size_t InstanceCount();

  // --- Methods -----------------------------------------------------------
  void ListFileSystems(ListFileSystemsParams& p, ListFileSystemsResult& r);
  bool ListServers(ListServersParams& p, ListServersResult& r, int32_t& nCode, TavTermErr& err,
                   CStr& sErr);
  bool StartTwoFactorAuth(TwoFactorAuthParams& p, StartTwoFactorAuthResult& r, int32_t& nCode,
                          TavTermErr& err, CStr& sErr);
  bool CompleteTwoFactorAuth(TwoFactorAuthParams& p, int32_t& nCode, TavTermErr& err, CStr& sErr);
  bool ConnectFS(ConnectFSParams& p, ConnectFSResult& r, int32_t& nCode, TavTermErr& err,
                 CStr& sErr);
  bool DisconnectFS(DisconnectFSParams& p, int32_t& nCode, TavTermErr& err, CStr& sErr);
  bool GetFreeDiskSpace(GenericFileOpParams& p, GetFreeDiskSpaceResult& r, int32_t& nCode,
                        TavTermErr& err, CStr& sErr);
  bool GetInfo(GetInfoParams& p, GenericFileInfoResult& r, int32_t& nCode, TavTermErr& err,
               CStr& sErr);
  bool ListDir(ListDirParams& p, ListDirResult& r, int32_t& nCode, TavTermErr& err, CStr& sErr);
  bool MakeFolder(GenericFileOpParams& p, GenericFileInfoResult& r, int32_t& nCode, TavTermErr& err,
                  CStr& sErr);
  bool OpenDownload(GenericFileOpParams& p, OpenDownloadResult& r, int32_t& nCode, TavTermErr& err,
                    CStr& sErr);
  bool DownloadBuf(DownloadBufParams& p, BufferTransferData& r, int32_t& nCode, TavTermErr& err,
                   CStr& sErr);
  bool GetThumbnail(ThumbnailParams& p, ThumbnailResult& r, int32_t& nCode, TavTermErr& err,
                    CStr& sErr);
  bool CloseDownload(CloseTransferParams& p, int32_t& nCode, TavTermErr& err, CStr& sErr);
  bool OpenUpload(OpenUploadParams& p, OpenUploadResult& r, int32_t& nCode, TavTermErr& err,
                  CStr& sErr);
  bool UploadBuf(BufferTransferData& p, int32_t& nCode, TavTermErr& err, CStr& sErr);
  bool CloseUpload(CloseTransferParams& p, int32_t& nCode, TavTermErr& err, CStr& sErr);
  // Deletes a file; no method name reaches it.
  bool APIDeleteFile(GenericFileOpParams& p, int32_t& nCode, TavTermErr& err, CStr& sErr);

  // --- Instances ---------------------------------------------------------
  // Finds the handle's instance and takes its use.
  bool FindAndLockFileSystem(const CStr& sHandle, const char* pszOp, FileSysInstance*& pInst,
                             int32_t& nCode, TavTermErr& err, CStr& sErr);
  void LogMessage(const CStr& s);
  void _CleanUpIdleFileSystems();
  // The paged listing of a file system that lists a folder only whole:
  // the first page (empty token) lists it into the instance, the others
  // are cut from that snapshot; a token stays valid until the listing's
  // last page or a new listing on the instance ("bad page token", kind 23).
  bool ListDirPagedEmulated(FileSysInstance* pInst, const CStr& sPath, bool bRecursive,
                            int nPageSize, const CStr& sToken, TAV::CTavList<CFileInfo>& items,
                            CStr& sNext, TavTermErr& err, CStr& sErr);

  FThumbMaker m_thumbMaker;  // null: no fallback thumbnails

 private:
  // Both limits on a URL.
  bool CheckUrl(const CStr& sUrl, TavTermErr& err, CStr& sErr) const;
  // The limiter's read-only refusal with code -32603.
  bool WriteAllowed(int32_t& nCode, TavTermErr& err, CStr& sErr) const;
  bool GetThumbnailViaDownload(QzFileSys* pFs, const CStr& sPath, int nWidth, CStr& sData,
                               CStr& sType, TavTermErr& err, CStr& sErr);

  QzMasterEncryptionHandler m_enc;
  CStr m_sIconPrefix;
  ICopyCallbacks* m_pCallbacks;
  std::map<std::string, std::unique_ptr<FileSysInstance>> m_map;
  QzAutoCriticalSection m_mapLock{"QzFileService::FileSysMap"};
  FileSystemLimiter m_limiter;
  std::function<time_t()> m_clock;
};
