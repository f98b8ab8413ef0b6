// encrypted-file-sys.h: `EncryptedFileSys`, the encrypting overlay (scheme
// "encr://"): a file system that keeps everything it is given on another
// file system, the target, with encrypted names and encrypted file bodies.
//
// Callers see plain names, plain sizes and plain contents; the target holds
// only the stored forms (FORMAT.md beside this header):
//  - every path component below the root folder becomes its encrypted
//    name, the same for the same name and password, so an item is found on
//    the target without listing; the root folder itself stays plain;
//  - a file body of P bytes is stored as P + 32 bytes: a 16-byte header
//    (salt, check byte, P), the AES-256-CBC cipher text and a zero fill.
// Either half can be switched off (integer properties 139 bodies, 140
// names); with neither the overlay passes everything through. The password
// (string property 141) is used byte for byte, as the folder options store
// it. There is no MAC: a damaged or foreign body is found by the header's
// check byte and by the padding of its last block, nothing more.
//
//   TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl("encr://"));
//   pFs->SetPropInt(QzFileSys::eFsProps(139), 1);
//   pFs->SetPropInt(QzFileSys::eFsProps(140), 1);
//   pFs->SetPropStrA(QzFileSys::eFsProps(141), sStoredPassword);
//   coords.conn.m_sUrlA = "file:///srv/vault";   // the target's own URL
//   if (!pFs->ConnectFS(coords, pCallbacks, err, sErr)) ...
//
// Names. Listings show a stored name that does not decrypt (or decrypts to
// no usable name: empty, ".", "..", or holding "/" or NUL) as
// "#cannot-decrypt-name#" + the stored name; such a path reaches the stored
// item and what lies below it by their stored names, in the operations
// that accept it (listing, information, deletion). Every other operation
// refuses it with kind 18, "Name cannot be decrypted". A stored name after
// the marker that is "." or ".." is refused by every operation (kind 7).
//
// Bodies move only as whole files (`OpenUpload`, `OpenDownload` and their
// buffer calls); the descriptor operations keep the base's "not
// implemented" answers. A caller picks the buffered mode (`UploadBuf`,
// `DownloadBuf`) or, by setting `m_bOpenForConveyor` before the open, the
// split-phase mode (the Req/Resp pairs); the other family then fails.
// Downloads never write past the caller's buffer, whatever its size: plain
// bytes that do not fit wait for the next call.
//
// Thread-safety: one instance serves one thread at a time, like every
// `QzFileSys`; it takes no lock. The target belongs to the overlay.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <vector>

#include "filesys/qz-file-sys.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-file-io.h"

// The marker that listings put in front of a stored name that cannot be
// decrypted.
inline constexpr char kQzCannotDecryptNameMarker[] = "#cannot-decrypt-name#";

// The plain size of a stored body: a record of a file that is not a link
// loses the 32 bytes of header and fill; others are unchanged.
void QzEncryptedToDecryptedFileSize(CFileInfo& info);

class EncryptedFileSys : public QzFileSys {
 public:
  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;

  EncryptedFileSys();
  ~EncryptedFileSys() override;

  // --- Identity and properties ---------------------------------------------

  // Clears both flags and the password; a reset (not from the constructor)
  // also resets and deletes the target, frees the transfer buffer and the
  // cipher state.
  void InitFS(bool bFromConstructor) override;
  // A new overlay without password, flags or target.
  QzFileSys* Clone() override;
  // Booleans 20, 26, 27, 51, 120 false; 100, 104, 129 true; others the
  // target's (false without one).
  bool GetBool(eFsProps nProp) override;
  // 0 "Encrypted FS", 1 "encr://", 4 "fs_encr.svg"; others the target's.
  CStr GetStr(eFsProps nProp) override;
  // 106 the target's (32768 without one, or when the target says 0), 107
  // the target's (0), 110 the target's (20), 132 10, others 0.
  int GetInt(eFsProps nProp) override;
  // 139 bodies, 140 names (non-zero is true); other ids: soft assertion.
  void SetPropInt(eFsProps nProp, int nValue) override;
  // 139 and 140 as `SetPropInt`; others as the base.
  void SetPropBool(eFsProps nProp, bool bValue) override;
  // 141 the password; other ids: soft assertion.
  void SetPropStrA(eFsProps nProp, const CStr& sValue) override;

  // --- Connection ----------------------------------------------------------

  bool ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                   ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) override;
  // Creates and connects the target from the coordinates' URL (which is the
  // target's own). Failures: kind 6 "Empty Password in Encrypted FS";
  // "QzConnectAnyFS Cannot create FS instance for: " + URL;
  // "QzConnectAnyFS: Cannot Connect FS at: " + URL + ": " + the target's
  // text. Logs a warning (level 1) when only one half is encrypted.
  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override;
  bool IsConnected() override;
  void SetCallbacks(ICopyCallbacks* pCallbacks) override;
  // The root stays plain and is handed to the target. An empty root fails
  // with kind 6 "Cannot encrypt file system starting at the root folder,
  // use lower level folder".
  bool SetRootDir(const CStr& sDir, TavTermErr& err, CStr& sErr) override;
  // "encrypt:" + plain path gives the target's URL of the stored path;
  // anything else is the target's answer.
  CStr GetResolvedUrl(const CStr& sPath) override;
  // The target; the overlay itself without one.
  QzFileSys* TargetFS() override;

  // --- Path translation ----------------------------------------------------

  // The stored path of a plain path; `bUndecryptable` tells that it held a
  // marked component (then the rest of the path is taken as stored).
  // Failures: a marked component "." or ".." (kind 7, "Bad stored name
  // after the undecryptable-name marker"); the name encryption's error.
  bool GetTargetPathEx(const CStr& sPath, CStr& sTarget, bool& bUndecryptable, TavTermErr& err,
                       CStr& sErr);
  // The same, refusing a marked component: kind 18, "Name cannot be
  // decrypted".
  bool GetTargetPath(const CStr& sPath, CStr& sTarget, TavTermErr& err, CStr& sErr);
  // Translates a target listing in place (names, sizes, checksums). Fails
  // with kind 6 "Cannot decrypt file names" + the failure list when too
  // many names (4 flat, 11 recursive) or all of them fail.
  bool DecryptDirList(TAV::CTavList<CFileInfo>& entries, bool bRecursive, TavTermErr& err,
                      CStr& sErr);

  // --- Listing and information ---------------------------------------------

  bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
               TavTermErr& err, CStr& sErr) override;
  bool ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize, const CStr& sToken,
                    TAV::CTavList<CFileInfo>& entries, CStr& sNextToken, TavTermErr& err,
                    CStr& sErr) override;
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                        TavTermErr& err, CStr& sErr) override;
  bool CheckNewPath(const CStr& sPath, bool bFolder, TavTermErr& err, CStr& sErr) override;

  // --- Namespace operations (paths translated, the rest forwarded) ---------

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

  // --- Whole-file transfers (encrypted-file-sys-bodies.cpp) -----------------

  void OpenRequest() override;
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

  // --- Times, owners, attributes, monitoring (forwarded) -------------------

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
  // The target's changes with their paths decrypted; the first component
  // that does not decrypt fails the call (the items before it translated).
  bool GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err, CStr& sErr) override;
  bool StopMonitoring(TavTermErr& err, CStr& sErr) override;

  bool m_bEncryptBodies = false;            // file bodies are encrypted (property 139)
  bool m_bEncryptPaths = false;             // names are encrypted (property 140)
  CStr m_sEncryptionPasswd;                 // the password of names and bodies (property 141)
  TAV::CTavAutoPtr<QzFileSys> m_pTargetFS;  // the target; null until connected
  CTavFileBufIO m_bufIO;                    // buffered transfer to or from the target
  EVP_CIPHER_CTX* m_pCipherCtx = nullptr;   // cipher of the open transfer; owned
  uint64_t m_nEncrLength = 0;    // upload: stored bytes written; download: 16 + cipher text
  uint64_t m_nEncrConsumed = 0;  // download: stored bytes fed to the cipher (header included)
  uint64_t m_nPlainSize = 0;     // download: P from the header
  bool m_bEndOfPlain = false;    // download: the last plain byte was delivered

 private:
  // False with kind 6 and `pszOp` + ": disconnected Target FS" when there
  // is no target.
  bool HaveTarget(const char* pszOp, TavTermErr& err, CStr& sErr);
  // The decrypted name of one stored component; false when it does not
  // decrypt to a usable name.
  bool DecryptName(const CStr& sStored, CStr& sPlain, TavTermErr& err, CStr& sErr);
  // One entry of a recursive listing or a change path, component by
  // component; `bKeep` when a ".DS_Store" component leaves it as stored,
  // `bDrop` for "_qzdata_" (only when `bDropData`).
  void DecryptRelPath(const CStr& sStored, bool bDropData, CStr& sPlain, bool& bKeep, bool& bDrop,
                      int& nFailures, CStr& sFailures);
  // Translated sizes and checksums of a listing or a record.
  void PlainSizes(CFileInfo& info);
  // The common loop of `DownloadBuf` and `DownloadBufResp`.
  bool DecryptInto(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, bool bConveyor, TavTermErr& err,
                   CStr& sErr);
  // Refills `m_bufIO` from the target (a whole or a split-phase answer).
  bool RefillFromTarget(bool bConveyor, TavTermErr& err, CStr& sErr);
  // Writes stored bytes to the target in the mode of the open upload.
  bool WriteStored(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr);
  // Cipher state: created on first use, reset otherwise.
  bool ResetCipher(TavTermErr& err, CStr& sErr);
  // Reads the 16-byte header of an open download and starts decryption.
  bool ReadHeader(TavTermErr& err, CStr& sErr);
  bool UploadBufEncrypted(const uint8_t* pData, uint32_t nCount, bool bConveyor, TavTermErr& err,
                          CStr& sErr);
  bool FinishUpload(TavTermErr& err, CStr& sErr);

  // Plain bytes decrypted but not yet delivered (a caller's buffer too
  // small for what the cipher gave).
  uint8_t m_aCarry[64] = {};
  // Cipher text of one upload buffer.
  std::vector<uint8_t> m_scratch;
  uint32_t m_nCarryPos = 0;
  uint32_t m_nCarryLen = 0;
  uint32_t m_nPendingReqs = 0;  // split-phase download: target requests not yet answered
  uint64_t m_nPlainOut = 0;     // download: plain bytes the cipher gave (delivered or carried)
};
