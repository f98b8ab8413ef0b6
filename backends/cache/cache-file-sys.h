// cache-file-sys.h: `CCacheFileSys`, the caching file system in front of a
// remote computer's file system.
//
// The mounter uses one front per worker thread; all fronts of a mounted
// computer share one `CCacheFileSysData` (folder tree, cached files,
// workers, space). A front owns only its open descriptors and a pointer to
// its thread's remote file system (never owned; null in a cache-only
// front, which answers from the cache and refuses with kind 16 whatever
// needs the remote computer).
//
//   CCacheFileSysData shared;                  // one per mounted computer
//   CCacheFileSys front;                       // one per thread
//   front.InitCacheFileSys(shared, &remote, nullptr, nullptr, sCacheRoot + "/mac1",
//                          ~0ULL, ~0ULL, nullptr);
//   front.ConnectFS(coords, pCallbacks, err, sErr);
//   front.OpenFile(7, "/docs/a.txt", 8, info, err, sErr);
//   front.ReadBufPosn(7, 0, buf, 65536, nRead, err, sErr);
//   front.CloseFile(7, err, sErr);             // sends what is dirty
//
// Listings and item records come from the cached tree (fresh for 60
// seconds, then validated by the folder's modification time); file data
// from the cached blocks. Every change goes to the remote file system
// first, then patches the cache; a failed change invalidates the item.
// `FlushFile` (the mounter's flush and fsync) returns only after the
// server confirmed every dirty block of the descriptor's file.
//
// Recovery: the first front that connects walks the cache folder for
// tables that list unsent blocks (left by a stop before they were sent)
// and sends them, or keeps them as conflict copies when the remote file
// changed meanwhile; what happened is in the shared state's error list.
//
// Thread-safety: a front belongs to one thread; `ForceStop` may come from
// another.
#pragma once

#include <cstdint>

#include "backends/cache/cache-file-sys-data.h"
#include "backends/cache/cache-file.h"
#include "filesys/qz-file-sys.h"
#include "portable/core/tav-map.h"

class CCacheFileSys : public QzFileSys {
 public:
  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::GetInfoEx;
  using QzFileSys::ListDir;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;
  using QzFileSys::ReadBufPosn;

  CCacheFileSys();
  ~CCacheFileSys() override;
  CCacheFileSys(const CCacheFileSys&) = delete;
  CCacheFileSys& operator=(const CCacheFileSys&) = delete;

  // Binds the front to the shared state and this thread's remote file
  // system (null: cache-only). The cache folder becomes `localCachePath`
  // + ".zemo.cache" unless it ends so; the quota is mapped (0 stays, all
  // ones is 20 GiB, up to 5 GiB becomes 5 GiB).
  void InitCacheFileSys(CCacheFileSysData& data, QzFileSys* remote, CCacheFileSysConnect* connect,
                        CNotifyChanges* notify, const CStr& localCachePath, uint64_t quota,
                        uint64_t diskSpeed, CCacheFileSysDiagnose* diagnose);

  // --- set-up and properties (cache-file-sys.cpp) -------------------------
  void InitFS(bool bFromConstructor) override;
  QzFileSys* Clone() override { return nullptr; }
  bool GetBool(eFsProps nProp) override;
  CStr GetStr(eFsProps nProp) override;
  int GetInt(eFsProps nProp) override;
  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override;
  bool IsConnected() override;
  void ForceStop(const CStr& sReason) override;
  // Sends the unsent blocks that tables of the cache folder list (see the
  // file comment). Called by the first connect; true when every one was
  // sent or kept as a conflict copy.
  bool recoverUnsentFiles(TavTermErr& err, CStr& text);

  // --- tree, listings, information (cache-file-sys-tree.cpp) --------------
  bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
               TavTermErr& err, CStr& sErr) override;
  virtual bool ListDir(const CStr& path, bool wantComplete, TAV::CTavList<CFileInfo>& items,
                       bool& complete, TavTermErr& err, CStr& text);
  bool ListDirEx(const CStr& sPath, int nFlags, int nPageSize,
                 const TAV::CTavList<CStr>& extraNames, TAV::CTavList<CFileInfo>& entries,
                 TavTermErr& err, CStr& sErr) override;
  // The item's record; a file open here gives its own size and time
  // without waiting for its writes on their way, any other item once the
  // write-behind is done with it.
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetInfoEx(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                        TavTermErr& err, CStr& sErr) override;
  // Makes sure the node of `path` holds a listing that answers for
  // `itemName` (or every item with `wantComplete`), listing the folder when
  // needed. On return (success or not) `treeLock` holds the tree lock when
  // true was returned; `*folder` is valid while it is held.
  bool cacheFolder(const CStr& path, bool wantComplete, const CStr& itemName, CCacheFolder** folder,
                   QzCritSecLock& treeLock, bool& listed, TavTermErr& err, CStr& text);
  // Whether `path` (normalised) is open here with a size and a time of its
  // own, which `GetInfoInternal` answers with.
  bool openHereWithOwnRecord(const CStr& path);
  bool GetInfoInternal(const CStr& path, CFileInfo* info, CCacheFolder** folder,
                       QzCritSecLock& treeLock, TavTermErr& err, CStr& text);
  void cacheRemoveItem(const CStr& path, const CFileInfo* parentInfo);
  void cacheInvalidateItem(const CStr& path, bool takeLock);
  void cacheUpdateItemModTimeSize(const CStr& path, uint32_t modTime, int64_t size);
  void cacheSetBundle(const CStr& path, bool isBundle);
  static CStr GetCachePathNorm(const CStr& path);

  // --- name operations (cache-file-sys-names.cpp) --------------------------
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  // Makes the empty file `sPath`, which must not exist, on the remote
  // computer: an open that creates it and its close, both confirmed before
  // this returns. Where the connection pipelines and the cache holds
  // nothing of the path, both verbs go out at once (one round trip);
  // otherwise they go one after the other on descriptor `nHandle`.
  bool CreateEmptyFile(uint64_t nHandle, const CStr& sPath, TavTermErr& err, CStr& sErr);
  bool MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err, CStr& sErr) override;
  bool DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                   CStr& sErr) override;
  bool GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) override;
  bool SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                      CStr& sErr) override;
  bool SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                        CStr& sErr) override;
  bool SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err, CStr& sErr) override;
  bool GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) override;
  bool SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err, CStr& sErr) override;
  bool GetExtendedAttrs(const CStr& sPath, CMapCStringAtoCTavBlob& attrs, TavTermErr& err,
                        CStr& sErr) override;
  bool SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs, TavTermErr& err,
                        CStr& sErr) override;
  bool SetFileLengthByName(const CStr& sPath, const uint64_t& nLength, const uint32_t& nValue,
                           TavTermErr& err, CStr& sErr) override;
  bool DownloadThumb(const CStr& sPath, CStr& sThumb, uint32_t& n1, uint32_t& n2, uint32_t& n3,
                     uint32_t& n4, TavTermErr& err, CStr& sErr) override;
  bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                   CStr& sErr) override;
  bool CloseDownload(bool bSuccess, TavTermErr& err, CStr& sErr) override;

  // --- descriptors (cache-file-sys-io.cpp) --------------------------------
  bool OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info, TavTermErr& err,
                CStr& sErr) override;
  bool CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) override;
  // `CloseFile` that also tells whether the descriptor, open for writing,
  // was open across a conflict (one its own close found included): its
  // unsent writes went to a conflict copy. Also on failure.
  bool CloseFileNotingConflict(uint64_t nHandle, bool& conflicted, TavTermErr& err, CStr& sErr);
  // The descriptor (just opened again for the same application
  // descriptor) refuses writes, length changes and flushes as one open
  // across a conflict does; false when there is no such descriptor.
  bool KeepRefusingAfterConflict(uint64_t nHandle);
  bool FlushFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) override;
  bool ReadBufPosn(uint64_t nHandle, uint64_t nPosn, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                   TavTermErr& err, CStr& sErr) override;
  virtual bool ReadBufPosn(uint64_t descr, uint64_t position, uint8_t* buf, uint32_t size,
                           uint32_t& read, int hint, TavTermErr& err, CStr& text);
  virtual bool ReadBufPosnCached(uint64_t descr, uint64_t position, uint8_t* buf, uint32_t size,
                                 uint32_t& read, TavTermErr& err, CStr& text);
  bool WriteBufPosn(uint64_t nHandle, uint64_t nPosn, const uint8_t* pData, uint32_t nCount,
                    TavTermErr& err, CStr& sErr) override;
  bool SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) override;
  bool SetFileModTimeByHandle(uint64_t nHandle, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                              CStr& sErr) override;
  virtual bool MoveOpenedFile(const CStr& src, const CStr& dst, TavTermErr& err, CStr& text);

  // --- cache location (cache-location.cpp) --------------------------------
  static bool selectCachePath(const CStr& wanted, const CStr& current, CStr& chosen,
                              TavTermErr& err, CStr& text);
  static bool measureDiskSpeed(const CStr& folder, uint64_t& bytesPerSecond, TavTermErr& err,
                               CStr& text);

  CCacheFileSysData* m_data = nullptr;
  CCacheFileSysConnect* m_connect = nullptr;
  CNotifyChanges* m_notify = nullptr;
  QzFileSys* m_remoteFileSys = nullptr;
  CStr m_localCachePath;
  TAV::CTavMap<uint64_t, CCacheFile*> m_cacheFiles;  // owned
  CCacheFileSysDiagnose* m_diagnose = nullptr;
  bool m_connected = false;
  // Names of small files a listing asks for by name (a partial listing
  // reports them whatever its limit) and reads ahead in the sibling
  // folders of a folder entered: ".DS_Store".
  TAV::CTavMap<CStr, bool> m_smallFilesAhead;
  TAV::CTavList<CStr> m_smallFilesAheadInSubfolders;

 private:
  bool refuse(const char* text, TavTermErr& err, CStr& sErr);
  // Caching is switched off: calls go to the remote file system. A
  // cache-only front has none, so it keeps answering from the cache.
  bool cacheOff() const {
    return m_data != nullptr && !m_data->m_cacheEnabled && m_remoteFileSys != nullptr;
  }
  CCacheFile* descriptor(uint64_t nHandle);
  void dropDescriptor(uint64_t nHandle);
  bool flushAndClose(CCacheFileData* file, TavTermErr& err, CStr& text);
  // Before a file is made or truncated by an open: waits out the workers'
  // requests of `path` and holds it off them; when another descriptor
  // still has the file open, cuts its cache (unsent blocks included) to
  // nothing.
  bool truncateBeforeOpen(const CStr& path, CCacheFileData* file, CReadAheadLock& raHold,
                          CWriteBehindLock& wbHold, TavTermErr& err, CStr& text);
  // The cache of a file whose time alone changed takes the new time
  // (`item`, the server's record) when it held the version of `tOld` and
  // the record shows the time set (`tSet`).
  void retimeCachedFile(const CStr& sNorm, uint32_t tOld, int64_t nOldSize, uint32_t tSet,
                        const CFileInfo& item);
  bool listRemote(const CStr& path, bool complete, const CStr& itemName, CCacheFolder** folder,
                  QzCritSecLock& treeLock, TavTermErr& err, CStr& text);
  bool validateFolder(const CStr& path, CCacheFolder** folder, QzCritSecLock& treeLock,
                      bool& confirmed, TavTermErr& err, CStr& text);
  void remoteTimed(uint32_t startTick);
  // The pipelined form of `CreateEmptyFile`; `final` tells whether its
  // answer stands (else nothing was made and the plain form is to run).
  bool createPipelined(const CStr& path, bool& final, TavTermErr& err, CStr& text);
  void noteCreated(const CStr& path, const CFileInfo& item, const CFileInfo& folder,
                   const CFileInfo& closed);
};
