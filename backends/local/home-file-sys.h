// home-file-sys.h: `HomeFileSys`, the file system of the scheme "home://"
// ("Home Folders"). Its target record `QzHomeConnTarget` lives in
// filesys/qz-home-conn-target.h, where the file server and the protocol
// records find it too.
//
// A home file system shows one person a namespace of named folders, the
// targets; each stands for a folder of another file system, as a rule the
// local disk. The top of the namespace lists the targets by their folder
// names; "/<FolderName>/rest" is translated (`GetTargetPath`) into "/rest"
// of that target's own file system, which the home file system creates on
// first use, connects once and keeps until the next reset. Every operation
// translates its path and hands the operation to the target file system
// that the translation made current. The file server gives every session of
// a user such a file system and hands it the user's targets.
//
// Two further modes, chosen by the owner before `ConnectFS`:
//  - direct translation (`DirectTranslation`): exactly one target, and the
//    namespace is that target itself, without a level of folder names;
//  - server top (`ServerTopMode`): the namespace is the whole local disk,
//    and paths beginning "/smb:" address SMB shares (`SmbFs`).
//
// Containment. No translated path leaves its target: a path (with the root
// folder in front) that holds a ".." component is refused with kind 7, and
// the translated path must lie below the target's root at a component
// boundary after "." and empty components are removed. Links inside a
// target are the target file system's to contain (the local disk opens
// beneath its root).
//
// Read-only targets. An operation that changes stored data refuses on a
// target whose `ReadOnly` is 1 (kind 7, "Read-only mode: write operations
// are not allowed"). Two-path operations (move, copy) check the source's
// target as well as the destination's.
//
// Two-path operations between targets. Each path is translated to its own
// target; when the two lie in different target file systems the operation
// is refused (kind 6, "<op>: source and destination are in different home
// folders"): a target file system works inside itself only. Callers that
// need such a move use the generic copy between file systems.
//
// Descriptors. The base's descriptor table (`m_BlockIo`) remembers, for
// every open descriptor, the full home path it was opened with (the root
// folder and the path); every later descriptor operation translates that
// path again, so it reaches the descriptor's own target even after other
// paths, other targets or a new root folder were used in between.
// Descriptor 0 is the one whole-file stream (upload or download).
//
// Error texts. A client sees its own paths, never where its folders lie on
// the server. The texts of a target file system name items by their full
// local paths; every failure a target reports (and every listed entry's
// error) passes `ShowCallerPaths`, which puts the caller's name of the
// target's root ("/docs") in place of the root's local path, and the texts
// of the mapping name a target by its folder name, not by its URL.
//
// Source split: home-file-sys.cpp (life cycle, properties,
// connection), home-file-sys-map.cpp (path mapping, targets, root folder),
// home-file-sys-list.cpp (listing and information), home-file-sys-ops.cpp
// (path and two-path operations, monitoring), home-file-sys-io.cpp
// (descriptors and whole-file streams), home-file-sys-texts.cpp (the
// caller's paths in error texts).
//
// Thread-safety: none, and no locks. Every operation changes the current
// target, so one object serves one thread at a time; a second connection
// works on a `Clone`.
#pragma once

#include <cstdint>

#include "filesys/qz-file-sys.h"
#include "filesys/qz-home-conn-target.h"
#include "portable/core/tav-array.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

// Replaces, in `sText`, every occurrence of the local folder path
// `sLocalRoot` that ends a path or is followed by "/" with `sShownRoot`
// ("/" when that is empty and nothing follows the root), so "cannot open
// /srv/alice/a.txt: ..." becomes "cannot open /docs/a.txt: ...". An
// occurrence followed by another character of a name ("/srv/alice2") is
// a different path and stays. A root that is empty or "/" changes nothing.
void QzHomeShowPathsBelow(TAV::CStringT<char>& sText, const TAV::CStringT<char>& sLocalRoot,
                          const TAV::CStringT<char>& sShownRoot);

class HomeFileSys : public QzFileSys {
 public:
  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::GetInfoEx;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;

  // The most targets a list holds (the limit of the original 16-bit list).
  static constexpr int kMaxTargets = 32768;

  // Empty target list, no target file systems; `InitFS(true)`.
  HomeFileSys();
  HomeFileSys(const HomeFileSys&) = delete;
  HomeFileSys& operator=(const HomeFileSys&) = delete;
  // `InitFS(false)`: resets and deletes every target file system.
  ~HomeFileSys() override;

  // Appends a copy of `target` to `Targets`; false (nothing added) when the
  // list already holds `kMaxTargets`.
  bool AddTarget(const QzHomeConnTarget& target);

  // --- Life cycle, properties, connection (home-file-sys.cpp) -----------

  // Reset: both modes off; every target file system (and `SmbFs`) reset
  // and deleted, none current; `CurTarget` new; credentials, `FullPath`,
  // `PagedListPath` emptied; then the base (unconnected, no callbacks,
  // empty descriptor table). The target list and `SmbScheme` stay.
  void InitFS(bool bFromConstructor) override;
  // A new unconnected `HomeFileSys` holding a copy of the target list only
  // (no modes, SMB settings, credentials, user id or coordinates).
  QzFileSys* Clone() override;
  // 0 "Home Folders", 1 "home://"; others: the current target's answer,
  // or "" without one.
  CStr GetStr(eFsProps nProp) override;
  // 100 and 104 true, 120 false; others: the current target's answer, or
  // false without one, except 28 (names are case-sensitive): without a
  // current target (the top of the view) false only when every target's
  // connected file system folds case, else true.
  bool GetBool(eFsProps nProp) override;
  // 52, 106 and 110: the current target's answer, or 0, 32768 and 20
  // without one; every other property 0.
  int GetInt(eFsProps nProp) override;
  // Not supported: a soft assertion; nothing changes.
  void SetPropInt(eFsProps nProp, int nValue) override;
  // Copies `coords`, keeps the callbacks, and lists one server: URL
  // `GetStr(1)`, display name "Home Server". Always true.
  bool ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                   ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) override;
  // Server top mode: creates and connects the local disk ("file://").
  // Otherwise takes the root folder from the URL ("home://" or "qhome://"
  // with a path, "" or a "/..." path) and connects no target. Failures
  // (kind 6 unless the local disk set another): "Home File System: Bad URL:
  // ", "HomeFS: Cannot parse URL ", "Home File System does not accept
  // credentials", "Home File System: Bad URL prefix: ", "empty HomeFileSys
  // targets (URL='%s')", "Empty HomeFileSys targets for URL='%s')", "Do not
  // have Local file system", "HomeFileSys::ConnectFS: Cannot Connect Local
  // FS: " + the local text.
  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override;
  bool IsConnected() override;
  // Gives the callbacks to the current target (others keep theirs), then
  // keeps them.
  void SetCallbacks(ICopyCallbacks* pCallbacks) override;
  // Keeps the id and passes it to the current target; new targets get it
  // when they are created.
  void SetSystemUserId(const CStr& sUserId) override;
  // The current target file system, or this object without one.
  QzFileSys* TargetFS() override;

  // --- Path mapping (home-file-sys-map.cpp) ------------------------------

  // Maps the home path `sPath` (with the root folder in front, or alone
  // when `bAbsolute`) to a path of a target file system and makes that file
  // system current (creating and connecting it on first use). The empty
  // full path in plain mode is the top: true, `sTargetPath` empty, no
  // current target. Failures: kind 6 "HomeFileSys: not connected" before
  // `ConnectFS`; kind 7 "HomeFileSys: path leaves its home
  // folder: " + the path (a ".." component, or a result outside the
  // target's root); kind 6 with the texts "HomeFileSys: Incoming URL: %s not
  // found in targets: <each /FolderName followed by a blank>", "HomeFileSys:
  // Direct Trans: no Targets for ", "Do not have file system for ", "Bad
  // HomeFS URL: ", "Bad Home Server Root FS URL: ",
  // "HomeFileSys::GetTargetPath: Cannot Connect Local FS: " (the target's
  // kind), "Cannot Connect SMB: ". `sTargetPath` is undefined after a
  // failure; a failure while connecting a target leaves `CurTarget` set to
  // it and the unconnected file system stored and current.
  bool GetTargetPath(const CStr& sPath, bool bAbsolute, CStr& sTargetPath, TavTermErr& err,
                     CStr& sErr);
  // Maps `sDir` with absolute true; the home root becomes `sDir` and the
  // current target's root the mapped path, so that paths below the new
  // root reach the same files as before. A root at the top of the view
  // gives every connected target its own root back. A mapping failure
  // changes nothing.
  bool SetRootDir(const CStr& sDir, TavTermErr& err, CStr& sErr) override;
  // The current target's resolved URL of the mapped path. Never fails: a
  // path that does not map gives "--Cannot get target path: " + the text,
  // the top of the view (no current target) "--target file system not
  // connected, report to support--". Paths come from clients, so neither
  // is reported as a failed assertion.
  CStr GetResolvedUrl(const CStr& sPath) override;
  // The current target's real path of the mapped `sPath`. A mapping
  // failure as in `GetTargetPath`; at the top of the view (no current
  // target): kind 6, "GetRealPath: Home FS is not connected".
  bool GetRealPath(const CStr& sPath, CStr& sRealPath, TavTermErr& err, CStr& sErr) override;

  // The read-only rule alone: false with kind 7 and "Read-only mode: write
  // operations are not allowed" when `CurTarget` is read-only.
  bool CheckWriteOper(TavTermErr& err, CStr& sErr);

  // --- Error texts (home-file-sys-texts.cpp) -----------------------------

  // Passes `bOk` through, after rewriting `sErr` (a failure, or a warning
  // left by a success) so that it names items as the caller does: the
  // current target's root (its `GetServerPath` of "") becomes `ShownRoot`
  // (`QzHomeShowPathsBelow`).
  bool ShowCallerPaths(bool bOk, CStr& sErr);
  // The same for the error text of every entry of a listing.
  void ShowCallerPaths(TAV::CTavList<CFileInfo>& entries);

  // --- Listing and information (home-file-sys-list.cpp) ------------------

  // The whole folder in pages of 2048 from this object's own (virtual)
  // `ListDirPaged`, appended to `entries` (not emptied first); a page
  // failing with kind 23 empties the list and starts over, the eleventh
  // time failing with kind 6 and "ListDir (paged): number of retries
  // exceeded after: " + the text.
  bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
               TavTermErr& err, CStr& sErr) override;
  // The top: every target in one page (abilities 0x104, 0x800 when
  // read-only, plus its `RootAbilities`), whatever the page size. Below: the
  // target's paged listing, or its whole listing in one page when it has
  // none. A token that belongs to another folder fails with kind 23.
  bool ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize, const CStr& sToken,
                    TAV::CTavList<CFileInfo>& entries, CStr& sNextToken, TavTermErr& err,
                    CStr& sErr) override;
  // The top: ".", ".." and every target (abilities 0x104, 0x800 when
  // read-only). The root of a target: its ".." entry is made a copy of
  // "." (named ".."), which would otherwise describe a folder outside the
  // namespace.
  bool ListDirEx(const CStr& sPath, int nFlags, int nPageSize,
                 const TAV::CTavList<CStr>& extraNames, TAV::CTavList<CFileInfo>& entries,
                 TavTermErr& err, CStr& sErr) override;
  // The top (or, in direct translation, the target's root) is answered
  // here: a folder (name kept as given) with abilities 3 (direct: 0x104,
  // 0x800 when read-only, plus `RootAbilities`). A target's root reported
  // as a link becomes a plain folder.
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetInfoEx(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;

  // --- Path operations (home-file-sys-ops.cpp) ---------------------------
  // Each translates its path, applies the read-only rule when it changes
  // stored data, fails with kind 6 and "<op>: Home FS is not connected"
  // without a current target, then returns the target's operation on the
  // translated path.

  bool GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                        TavTermErr& err, CStr& sErr) override;
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                   CStr& sErr) override;
  bool GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  // The link text passes unchanged; the target file system decides what a
  // link may point at.
  bool CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err, CStr& sErr) override;
  bool DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetShadowCopy(const CStr& sPath, CStr& sCopyPath, TavTermErr& err, CStr& sErr) override;
  bool GetFileCheckSum(const CStr& sPath, int nKind, CStr& sCheckSum, CFileInfo& info,
                       TavTermErr& err, CStr& sErr) override;
  bool SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) override;
  bool GetFileModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre, TavTermErr& err,
                      CStr& sErr) override;
  bool SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                      CStr& sErr) override;
  bool GetFolderModTime(const CStr& sPath, uint32_t& tMod, uint32_t& tCre, TavTermErr& err,
                        CStr& sErr) override;
  bool SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                        CStr& sErr) override;
  bool GetFileOwner(const CStr& sPath, CStr& sOwner, TavTermErr& err, CStr& sErr) override;
  bool SetFileOwner(const CStr& sPath, const CStr& sOwner, TavTermErr& err, CStr& sErr) override;
  bool GetFileACL(const CStr& sPath, CStr& sAcl, TavTermErr& err, CStr& sErr) override;
  bool SetFileACL(const CStr& sPath, const CStr& sAcl, TavTermErr& err, CStr& sErr) override;
  bool GetFileOwnerACL(const CStr& sPath, CStr& sOwnerAcl, TavTermErr& err, CStr& sErr) override;
  bool SetFileOwnerACL(const CStr& sPath, const CStr& sOwnerAcl, TavTermErr& err,
                       CStr& sErr) override;
  bool GetExtendedAttrs(const CStr& sPath, CMapCStringAtoCTavBlob& attrs, TavTermErr& err,
                        CStr& sErr) override;
  bool SetExtendedAttrs(const CStr& sPath, const CMapCStringAtoCTavBlob& attrs, TavTermErr& err,
                        CStr& sErr) override;
  bool SetFileLengthByName(const CStr& sPath, const uint64_t& nLength, const uint32_t& nValue,
                           TavTermErr& err, CStr& sErr) override;
  bool PostCopyFolderOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut, TavTermErr& err,
                                CStr& sErr) override;
  bool PostCopyFileOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut, TavTermErr& err,
                              CStr& sErr) override;

  // Two-path operations: source and destination are translated each to its
  // own target; different target file systems are refused (see the top of
  // this file); the read-only rule is applied to both targets.
  bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                  CStr& sErr) override;
  // Only the destination is translated; `sLocalPath` is a local absolute
  // path of the caller's own (a finished temporary file) and passes
  // unchanged.
  bool MoveFileFromLocal(const CStr& sLocalPath, const CStr& sTo, TavTermErr& err,
                         CStr& sErr) override;

  // Monitoring. The target on which `StartMonitoring` succeeded is
  // remembered, and the other three act on it (not on whatever target the
  // last translation chose); without one: kind 6, "<op>: Home FS is not
  // connected" (`IsMonitoring` false).
  bool StartMonitoring(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err, CStr& sErr) override;
  bool StopMonitoring(TavTermErr& err, CStr& sErr) override;
  bool IsMonitoring() override;

  // --- Descriptors and whole-file streams (home-file-sys-io.cpp) ---------
  // A descriptor without a record fails with kind 6 and "<op>: invalid
  // qztp file handle"; the record's path is translated again, then the
  // target's operation is called with the same descriptor.

  // On a read-only target a write access or a creating or truncating
  // disposition (4, 16, 32, 64) is refused. Success records the path under
  // `nHandle`.
  bool OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info, TavTermErr& err,
                CStr& sErr) override;
  bool GetInfoByHandle(uint64_t nHandle, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool GetFileModePath(uint64_t nHandle, int& nMode, CStr& sPath, TavTermErr& err,
                       CStr& sErr) override;
  // A descriptor without a record: the text and kind 6, but true. A
  // successful close removes the record.
  bool CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) override;
  bool GetFilePosn(uint64_t nHandle, uint64_t& nPosn, TavTermErr& err, CStr& sErr) override;
  bool SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) override;
  bool SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) override;
  bool ReadBuf(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
               CStr& sErr) override;
  bool ReadBufCrc(uint64_t nHandle, CStr& sCrc, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                  CStr& sErr) override;
  bool WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                CStr& sErr) override;
  bool SetFileModTimeByHandle(uint64_t nHandle, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                              CStr& sErr) override;
  bool SetFileOwnerByHandle(uint64_t nHandle, const CStr& sOwner, TavTermErr& err,
                            CStr& sErr) override;

  // The whole-file streams on descriptor 0.
  bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                   CStr& sErr) override;
  bool CloseDownload(bool bSuccess, TavTermErr& err, CStr& sErr) override;

  // --- Fields --------------------------------------------------------------
  // The owner sets the modes, the target list, `SmbScheme`, the credentials
  // and the system user id directly, then calls `ConnectFS`.

  uint8_t ServerTopMode = 0;      // 1: server top mode; cleared by every reset
  uint8_t DirectTranslation = 0;  // 1: direct translation; cleared by every reset
  QzHomeConnTargets Targets;      // the target list; kept by resets; copied by `Clone`
  // Target file systems created so far, by `FolderName` ("" holds the local
  // disk of server top mode); owned.
  TAV::CTavMap<CStr, QzFileSys*, TAV::CStringElementTraits<CStr>> TargetFsByName;
  QzFileSys* CurTargetFs = nullptr;  // chosen by the last mapping; not owned
  QzHomeConnTarget CurTarget;        // copy of the target the last mapping chose
  CStr SmbScheme;                    // "smb://" or "smbd://" in server top mode
  QzFileSys* SmbFs = nullptr;        // the SMB file system of server top mode; owned
  CStr ImpersonateUser;              // SMB credentials without a stored account
  CStr ImpersonatePassword;          // that user's password; never logged
  CStr FullPath;                     // the last mapping's full path, in the target's URL form
  CStr PagedListPath;                // full home path of the last paged listing of a target
  // How the caller names the current target's root, set by every mapping:
  // the caller's path without the target path ("/docs" for "/docs/a.txt";
  // "" once the home root is inside the target).
  CStr ShownRoot;

 private:
  // The checks of the forwarding family, in the order they are applied.
  enum class Checks { N, RN, NR };
  // Translates `sPath`, applies `checks` (N fails with `pszNoTarget`), then
  // returns `fn(targetFs, translatedPath)`.
  template <typename Fn>
  bool Forward(const CStr& sPath, Checks checks, const char* pszNoTarget, TavTermErr& err,
               CStr& sErr, Fn&& fn);
  // The two-path form: `sFrom` then `sTo` translated; a different target
  // file system or a read-only one for either path is refused.
  template <typename Fn>
  bool ForwardTwo(const CStr& sFrom, const CStr& sTo, const char* pszOp, TavTermErr& err,
                  CStr& sErr, Fn&& fn);
  // The record of `nHandle`, translated again so that its target is
  // current; the target in `pFs`. `bWrite` applies the read-only rule.
  // Null `pszNoRecord` / `pszNoTarget` texts set kind 6 alone.
  bool SelectDescr(uint64_t nHandle, const char* pszNoRecord, const char* pszNoTarget, bool bWrite,
                   QzFileSys*& pFs, TavTermErr& err, CStr& sErr);
  // The full home path that descriptor records keep: root folder + path.
  CStr RecordPath(const CStr& sPath) const { return m_sRootDirA + sPath; }
  // `GetBool(28)` at the top of the view, where no target is current.
  bool TopIsCaseSensitive();
  // `GetBool(44)` at the top of the view.
  bool TopKeepsUnixPermissions();

  // Mapping steps (home-file-sys-map.cpp).
  // Rewrites `FullPath` for server top mode and picks the local disk or
  // `SmbFs`; true for an SMB path.
  bool MapServerTop();
  // Gives each connected target the root of its own URL again.
  bool RestoreTargetRoots(TavTermErr& err, CStr& sErr);
  bool ChooseTarget(TavTermErr& err, CStr& sErr);
  bool SelectTarget(const QzHomeConnTarget& target, TavTermErr& err, CStr& sErr);
  // How the caller names `target` in texts: "/" + its folder name ("/" in
  // direct translation), never its URL.
  CStr ShownTargetName(const QzHomeConnTarget& target) const;
  bool ConnectSmbServer(TavTermErr& err, CStr& sErr);
  bool ConnectServerTop(TavTermErr& err, CStr& sErr);
  void DeleteTargetFileSystems();
  void LogLevel5(const CStr& sText);

  // Listing helpers (home-file-sys-list.cpp).
  template <bool bEx>
  bool GetInfoImpl(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr);
  void AppendTargetEntries(TAV::CTavList<CFileInfo>& entries, bool bRootAbilities) const;

  QzFileSys* m_pMonitorFs = nullptr;  // the target `StartMonitoring` succeeded on; not owned
};
