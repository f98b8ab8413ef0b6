// zip-file-sys.h: `ZipFileSys`, the zip adapter (scheme "zip://"): a file
// system that keeps a folder tree on another file system, the target,
// with every file compressed into a one-entry zip archive (zip-archive.h),
// optionally encrypted (traditional zip encryption or AES-256), names
// optionally encrypted, and a state file per folder (zip-folder-cache.h).
//
// Callers see plain names, sizes and contents; the target holds, for each
// source path component c, the name T(c): c (or its encrypted form), cut
// to the target's name limit with "^" and the CRC-32 of c when too long,
// and ".qzzip". Folders stay folders; the root set with `SetRootDir` is a
// target path and stays as it is. FORMAT.md beside this header has the
// stored forms.
//
//   TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl("zip://"));
//   pFs->SetPropInt(QzFileSys::eFsProps(140), 1);         // encrypt names
//   pFs->SetPropStrA(QzFileSys::eFsProps(141), sGarbled); // folder options' stored password
//   pFs->SetPropInt(QzFileSys::eFsProps(142), 2);         // deflate
//   pFs->SetPropInt(QzFileSys::eFsProps(143), 2);         // AES-256
//   coords.conn.m_sUrlA = "file:///srv/vault";            // the target's own URL
//   if (!pFs->ConnectFS(coords, pCallbacks, err, sErr)) ...
//
// The password (string property 141) is the folder options' stored,
// garbled form: names are encrypted under that text as it is, archives
// under its clear text (turned back only while a header is written or
// read). Files move only as whole files (`OpenUpload`, `OpenDownload` and
// their buffer calls; the split-phase forms need `m_bOpenForConveyor`);
// at most one transfer is open at a time.
//
// A path component "#cannot-decrypt-name#" + stored name reaches a stored
// item by its stored name (listing it gives nothing, deleting it works);
// other operations refuse it with kind 18 "Name cannot be decrypted".
//
// Thread-safety: one instance serves one thread at a time and takes no
// lock of its own; the folder cache that all instances share locks itself.
#pragma once

#include <cstdint>
#include <vector>

#include "backends/zip/zip-archive.h"
#include "backends/zip/zip-folder-cache.h"
#include "filesys/qz-file-sys.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-io.h"

// The prefix of a raw (stored) name in a source path.
inline constexpr char kZipCannotDecryptPrefix[] = "#cannot-decrypt-name#";
// The suffix of every target name.
inline constexpr char kZipSuffix[] = ".qzzip";

class ZipFileSys : public QzFileSys {
 public:
  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;

  ZipFileSys();
  ~ZipFileSys() override;

  // --- Identity and properties --------------------------------------------------

  // `bKeep` false with a target: the folder cache is flushed and detached
  // (errors not reported) and the target reset. In every case: default
  // settings, no target, buffers and the archive record emptied.
  void InitFS(bool bKeep) override;
  QzFileSys* Clone() override;
  bool GetBool(eFsProps nProp) override;
  CStr GetStr(eFsProps nProp) override;
  int GetInt(eFsProps nProp) override;
  // 139 and 140 the name encryption (140 comes last and decides), 142 the
  // compression (1 stored, 2 deflate), 143 the cipher (0, 1 ZipCrypto, 2
  // AES); other ids: soft assertion.
  void SetPropInt(eFsProps nProp, int nValue) override;
  void SetPropBool(eFsProps nProp, bool bValue) override;
  // 141 the password (stored form); other ids: soft assertion.
  void SetPropStrA(eFsProps nProp, const CStr& sValue) override;

  // --- Connection ----------------------------------------------------------------

  bool ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                   ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) override;
  // Creates and connects the target for the same coordinates through the
  // registry, then attaches its URL to the folder cache. A missing password
  // is only logged (level 1).
  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override;
  // Writes the state files of the folders whose records changed.
  bool Commit(TavTermErr& err, CStr& sErr) override;
  bool IsConnected() override;
  void SetCallbacks(ICopyCallbacks* pCallbacks) override;
  // An empty root fails: "Cannot compress file system starting at the root
  // folder, use lower level folder".
  bool SetRootDir(const CStr& sDir, TavTermErr& err, CStr& sErr) override;
  // "encrypt:" + source path: the target's URL of the target path.
  CStr GetResolvedUrl(const CStr& sPath) override;
  QzFileSys* TargetFS() override;

  // --- Names and paths -------------------------------------------------------------

  // The target name of one source name; `bRaw` for a "#cannot-decrypt-name#" one.
  bool GetTargetPathLeg(const CStr& sName, CStr& sTarget, bool& bRaw, TavTermErr& err, CStr& sErr);
  // The source name of one target name, shortened names looked up in
  // `pFolder`'s CRC index (none: not translatable, kind 17).
  bool GetSourcePathLeg(const CStr& sTarget, const ZipFolderCacheInfo* pFolder, CStr& sName,
                        TavTermErr& err, CStr& sErr);
  bool GetTargetPathEx(const CStr& sPath, CStr& sTarget, bool& bRaw, TavTermErr& err, CStr& sErr);
  // Refuses raw components (kind 18, "Name cannot be decrypted").
  bool GetTargetPath(const CStr& sPath, CStr& sTarget, TavTermErr& err, CStr& sErr);
  bool GetSourcePath(const CStr& sTarget, CStr& sPath, TavTermErr& err, CStr& sErr);
  bool EncryptString(const CStr& sPlain, CStr& sOut, TavTermErr& err, CStr& sErr);
  bool DecryptString(const CStr& sStored, CStr& sOut, TavTermErr& err, CStr& sErr);

  // --- Folder state (zip-file-sys-cache.cpp) ------------------------------------------

  // The state file's target path in `sTargetFolder` for the base name.
  bool AddCacheFileNameToTargetPath(const CStr& sName, const CStr& sTargetFolder, CStr& sPath,
                                    TavTermErr& err, CStr& sErr);
  // Reads the folder's state file into `rec`'s items (names plain).
  bool ReadCacheFile(const CStr& sFolder, ZipFolderCacheInfo& rec, TavTermErr& err, CStr& sErr);
  bool WriteCacheFile(const CStr& sFolder, const ZipFolderCacheInfo& rec, TavTermErr& err,
                      CStr& sErr);
  // Writes the changed folders; with `bDetach` the last adapter on the
  // target also drops the target's records.
  bool FlushCacheFiles(bool bDetach, TavTermErr& err, CStr& sErr);
  // The archive's uncompressed size (and entry name) from its first bytes.
  bool ReadZipHeader(const CStr& sTargetFolder, const CStr& sTargetName, int64_t& nSize,
                     CStr* pEntryName, TavTermErr& err, CStr& sErr);

  // --- Listing and information ---------------------------------------------------------

  bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
               TavTermErr& err, CStr& sErr) override;
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                        TavTermErr& err, CStr& sErr) override;
  bool CheckNewPath(const CStr& sPath, bool bFolder, TavTermErr& err, CStr& sErr) override;

  // --- Namespace operations ---------------------------------------------------------------

  bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                   CStr& sErr) override;
  bool GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err, CStr& sErr) override;
  bool DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                  CStr& sErr) override;

  // --- Whole-file transfers (zip-file-sys-transfers.cpp) ------------------------------

  void OpenRequest() override;
  bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  bool UploadBufReq(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  bool UploadBufResp(TavTermErr& err, CStr& sErr) override;
  bool CloseUpload(bool bCommit, TavTermErr& err, CStr& sErr) override;
  bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                   CStr& sErr) override;
  bool DownloadBufReq(uint32_t nSize, TavTermErr& err, CStr& sErr) override;
  bool DownloadBufResp(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                       CStr& sErr) override;
  bool CloseDownload(bool bCommit, TavTermErr& err, CStr& sErr) override;

  // --- Times, owners, attributes, monitoring (passed on) --------------------------------

  bool GetFileModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre, TavTermErr& err,
                      CStr& sErr) override;
  bool SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                      CStr& sErr) override;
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
  bool GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) override;
  bool SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err, CStr& sErr) override;
  bool GetExtendedAttrs(const CStr& sPath, CMapCStringAtoCTavBlob& attrs, TavTermErr& err,
                        CStr& sErr) override;
  bool SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs, TavTermErr& err,
                        CStr& sErr) override;
  bool PostCopyFolderOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut, TavTermErr& err,
                                CStr& sErr) override;
  bool PostCopyFileOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut, TavTermErr& err,
                              CStr& sErr) override;
  bool StartMonitoring(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err, CStr& sErr) override;
  bool StopMonitoring(TavTermErr& err, CStr& sErr) override;

  // --- State ---------------------------------------------------------------------------

  bool m_bEncryptNames = false;
  int32_t m_nMaxNameLen = 0;    // target's longest name (integer 119); 0 no limit
  CStr m_sPassword;             // property 141, the stored form
  int32_t m_nCompressType = 2;  // 1 stored, 2 deflate
  int32_t m_nCipherType = 0;    // 0 none, 1 ZipCrypto, 2 AES
  TAV::CTavAutoPtr<QzFileSys> m_pTargetFS;
  std::vector<uint8_t> m_bufIO;   // transfer buffer (the target's block size)
  size_t m_nBufPos = 0;           // write position (upload) or read position (download)
  size_t m_nBufValid = 0;         // download: valid bytes in the buffer
  std::vector<uint8_t> m_bufTmp;  // spare buffer of a footer that does not fit
  ZipFileInfo m_zfi;
  CFileInfo m_fiUpload;
  CStr m_sUploadTargetPath;
  CStr m_sUploadSrcPath;
  CStr m_sTempFilePath;
  CTavHandle m_hTempFile;
  CStr m_sTargetUrl;
  bool m_bDownloadOpen = false;  // the target's download is open

 private:
  bool HaveTarget(const char* pszOp, TavTermErr& err, CStr& sErr);
  // The clear-text archive password from the stored form.
  bool ClearPassword(CStr& sClear, TavTermErr& err, CStr& sErr);
  bool OpenUploadImpl(const CStr& sTargetPath, const CFileInfo& info, TavTermErr& err, CStr& sErr);
  bool UploadBufImpl(const uint8_t* pData, size_t nCount, TavTermErr& err, CStr& sErr);
  bool CloseUploadImpl(bool bCommit, TavTermErr& err, CStr& sErr);
  bool InitTmpBuf(size_t n, TavTermErr& err, CStr& sErr);
  size_t TransferBufLen();
  // Reads the next block of an open download into the whole buffer.
  bool RefillBuf(TavTermErr& err, CStr& sErr);
};

// The folder cache's key of a source folder path: no trailing "/"; the
// root is "".
TAV::CStringT<char> ZipFolderKey(const TAV::CStringT<char>& sPath);
