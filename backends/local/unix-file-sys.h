// unix-file-sys.h: `UnixFileSys`, the file system of the local disks
// ("file://").
//
// The server shares its folders through it, the copy engine reads and
// writes local files through it, and the client uses it for the local side
// of transfers. It is connected to a root folder (a local absolute path, or
// nothing for the whole computer); its paths are "/" + names below that
// root. Every operation maps its path with `GetServerPath` and works with
// the POSIX calls on what that full local path names beneath the root (see
// Containment).
//
// Its source is split by subject:
//  - unix-file-sys.cpp: construction, reset, connection, the examination
//    of the root's volume, properties;
//  - unix-file-sys-paths.cpp: path mapping, containment in the root,
//    link targets, elevation;
//  - unix-file-sys-item.cpp: finding the item of a path operation beneath
//    the root, and the flag and permission changes made on it;
//  - unix-file-sys-open.cpp: files opened by descriptor and their data;
//  - unix-file-sys-list.cpp: listing, information, free space;
//  - unix-file-sys-names.cpp: move, delete, make folder, copy, whole-file
//    transfers;
//  - unix-file-sys-meta.cpp: times, attributes, owners, ACLs, extended
//    attributes;
//  - unix-file-sys-links.cpp: links, post-copy operations, monitoring.
//
// Containment. No path leaves the root: `GetServerPath` refuses a path
// with a ".." component or a NUL byte, or one that is not absolute (it
// then answers the empty string, which every system call refuses), and
// `MapPath` reports the same (kind 7; kind 6 for a NUL). Every operation
// then resolves the path once, beneath the root (`OpenBeneath`): either the
// whole path (opening a file, listing a folder) or the folder that holds
// the item, whose descriptor the operation's *at calls use with the item's
// name (unix-file-sys-internal.h). A symbolic link may lead anywhere inside the
// root but never out of it, and a folder of the path swapped for a link
// meanwhile cannot carry an operation outside. A root set below the
// connection's root is itself held as a descriptor (`SetRootDir`), so the
// root too is resolved once.
//
// Elevation. When the process lacks the rights for an item, an operation
// may repeat itself through `m_ElevatedFS`, the connection to the
// privileged local server (`Elevate`, `QzspFileSys::QztpLocalConnect`:
// refused by the "NoLocalElevation" policy and for users who are not
// administrators). A step that cannot connect appends
// "; Elevating <operation>: " and the connection's reason to the local
// error text, keeping the local error kind.
//
// Thread-safety: none. One object serves one thread at a time; parallel
// callers use clones. The process-wide flags below are read without a
// lock.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "backends/local/fs-monitor.h"
#include "filesys/qz-file-sys.h"
#include "backends/qzsp/qzsp-file-sys.h"
#include "portable/sys/tav-os-info.h"

// Process-wide flag, set once by the program's start-up and read without a
// lock: the process is the file server. It, `g_bElevated` (administrator
// rights) and `QzIsAppPortable` (portable/sys/tav-os-info.h) each make
// `UnixFileSys::QzCanElevate` answer false.
extern bool g_bIsServer;

// Always fails: kind 6, "QzCopyFileLocalToLocal not implemented in
// MacOS/UNIX".
bool QzCopyFileLocalToLocal(QzFileSys* pFrom, const TAV::CStringT<char>& sFrom, QzFileSys* pTo,
                            const TAV::CStringT<char>& sTo, CFileInfo& info, TavTermErr& err,
                            TAV::CStringT<char>& sErr);

class CUfsItem;  // unix-file-sys-internal.h

class UnixFileSys : public QzFileSys {
 public:
  using QzFileSys::CloseDownload;
  using QzFileSys::CloseUpload;
  using QzFileSys::GetInfoEx;
  using QzFileSys::OpenDownload;
  using QzFileSys::OpenUpload;

  // Unconnected; `InitFS(true)`.
  UnixFileSys();
  // Copies the base and the volume flags; the elevation connection, the
  // monitor and the listing state start new and empty.
  UnixFileSys(const UnixFileSys& src);
  UnixFileSys& operator=(const UnixFileSys&) = delete;
  // `InitFS(false)`: stops the monitor, closes a paged listing and every
  // open file.
  ~UnixFileSys() override;

  // --- Reset, identity, properties (unix-file-sys.cpp) -------------------

  // Clears the volume flags, sets `m_bBirthTime`, resets the elevation
  // connection, stops the monitor (not from the constructor), forgets the
  // paged listing, then resets the base (which closes every open file).
  void InitFS(bool bFromConstructor) override;
  // A new default `UnixFileSys`, owned by the caller.
  QzFileSys* Clone() override;
  // The property tables: strings 0 "My Computer", 1 "file://", 4
  // "fs_linux.svg"; integers 106 262144, 110 64, 119 255; booleans as the
  // local disk answers them (28: the root's volume is case-sensitive).
  // Other ids: empty, 0, false.
  bool GetBool(eFsProps nProp) override;
  CStr GetStr(eFsProps nProp) override;
  int GetInt(eFsProps nProp) override;
  // Accepted and ignored: nothing the local disk reports can be changed.
  void SetPropBool(eFsProps nProp, bool bValue) override;
  void SetPropStr(eFsProps nProp, const CStr& sValue) override;

  // --- Servers and connection (unix-file-sys.cpp) ------------------------

  // Copies `coords` into the base, stores the callbacks, appends one
  // description: URL "file://", display name "Computer", the coordinates'
  // user id, this computer's host name. Always true.
  bool ListServers(const QzFolderCoords& coords, TAV::CTavList<QzConnectInfo>& servers,
                   ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) override;
  // Connects to the folder of a "file://" URL (prefix in any letter case).
  // "file://" and "file:///" are the whole computer (root empty, disk text
  // "This Computer", the volume not examined). Otherwise the rest of the
  // URL is the root folder and its volume is examined (`GetPropRootDir`).
  // Failures, kind 6, nothing connected: "Not Unix File System URL: " +
  // URL; "Unix File System URL is not an absolute path: " + URL (a relative
  // root would be resolved against the working folder).
  bool ConnectFS(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                 CStr& sErr) override;
  // A new unconnected `UnixFileSys` holding a copy of the coordinates.
  QzFileSys* CloneToConnect(ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr) override;
  // `ConnectFS`; a failure's text is prefixed "UnixFileSys::ConnectCloned: ".
  bool ConnectCloned(const QzFolderCoords& coords, ICopyCallbacks* pCallbacks, TavTermErr& err,
                     CStr& sErr) override;
  // The elevation connection's callbacks, then the base's.
  void SetCallbacks(ICopyCallbacks* pCallbacks) override;
  // The base's checks and change of root, then the volume examination.
  // A root inside the connection's root folder (below it, not the folder
  // itself) is resolved once, when it is set: opened beneath the
  // connection's root (links on the way may not lead out) as a folder that
  // is no link, and kept as a descriptor that every later operation opens
  // beneath, so a folder of its path swapped for a link afterwards changes
  // nothing. Such a root that cannot be opened so fails with kind 7 (or the
  // system's kind), "cannot set root folder <path>: " + the reason, and
  // leaves the file system with no root: every operation fails (kind 7,
  // "file system has no root folder") until a root is set. Other roots
  // (the connection's own, or any for the whole computer) are opened by
  // their path at each operation, as the connection's root is; they fail
  // only as the base does (a relative folder).
  bool SetRootDir(const CStr& sDir, TavTermErr& err, CStr& sErr) override;
  // Examines the root's volume: the disk text ("fs=<TYPE> dev=<device>
  // mount=<mount point>" from /proc/self/mountinfo, or "no-mount err=" and
  // the reason), the volume flags, the information text "hfs=%d apfs=%d
  // fat=%d netshare=%d linux_xattr=%d". Always true; problems are logged.
  bool GetPropRootDir(TavTermErr& err, CStr& sErr);

  // --- Paths and elevation (unix-file-sys-paths.cpp) ---------------------

  // The full local path of a path: the root folder followed by the path
  // with "." and empty components removed and no trailing "/"; "/" when
  // that is empty. A path that is neither empty nor absolute, or that holds
  // a ".." component or a NUL byte, gives the empty string (every system
  // call refuses it, so nothing outside the root is touched).
  CStr GetServerPath(const CStr& sPath) override;
  // `GetServerPath` for an operation: false with kind 6 and "file system
  // not connected" before a connection (the empty root would open the whole
  // computer), kind 7 and "file system has no root folder" after a failed
  // change of root (`SetRootDir`), kind 6 and "path holds a NUL byte: " + the path in
  // printable form (`GfPrintableA`), or kind 7 and "path is outside the
  // root folder: " + the path when the mapping refuses it; `sFullPath` is
  // then empty.
  bool MapPath(const CStr& sPath, CStr& sFullPath, TavTermErr& err, CStr& sErr);
  // "file://" + the full local path.
  CStr GetUrl(const CStr& sPath) override;
  // The full local path.
  CStr GetDisplayUrl(const CStr& sPath) override;
  // Connected: the full local path. Otherwise a soft assertion and
  // "--Windows file system not connected, report to support--".
  CStr GetResolvedUrl(const CStr& sPath) override;
  // Where the item really is, links resolved: the item is opened beneath
  // the root and its descriptor's path is read, so the answer never lies
  // outside the root. Failure: "UnixFileSys::GetRealPath: sFullPath=<path>
  // ERR: <system text>" with its kind (kind 7 for a path that leads out).
  bool GetRealPath(const CStr& sPath, CStr& sRealPath, TavTermErr& err, CStr& sErr) override;

  // Opens a full local path (from `GetServerPath`) so that neither the path
  // nor any symbolic link in it leads outside the root folder: openat2 with
  // RESOLVE_BENEATH from the root where the kernel has it, else a walk of
  // the components with O_NOFOLLOW that resolves each link itself. The
  // whole computer (empty root) opens the path as it is. `nFlags` and
  // `nMode` as for open(2); O_CLOEXEC is added. Returns the descriptor, or
  // -1 with errno set (EXDEV for a path that would leave the root).
  int OpenBeneath(const CStr& sFullPath, int nFlags, mode_t nMode);
  // Whether a link target, stored in the folder open as `fdLinkDir`, stays
  // inside the root when the kernel resolves it: the target is walked from
  // that folder through the real tree, following the links it meets under
  // the same rule, and ".." climbs the folders the link really lies in.
  // Past a missing component further names are taken as they are, but a
  // ".." is refused (the missing name may later become a link). Returns 0
  // when no step leaves the root and none climbs past a missing name,
  // EXDEV otherwise, or the errno that kept the tree from being examined.
  // Always 0 for the whole computer.
  int CheckLinkTarget(int fdLinkDir, const CStr& sTarget);
  // The rule of `CheckLinkTarget` for an item about to be moved from the
  // folder open as `fdFromDir` (name `pszLeaf`) into the folder open as
  // `fdToDir`, applied at its new place: a link is checked as a link made
  // there; a folder moved into another folder has every relative link of
  // its tree whose target climbs with ".." checked from where it will lie
  // (its folders then hang below `fdToDir`). The walk of the tree stops
  // after `s_nMaxMoveCheckItems` entries or `kMaxMoveCheckDepth` levels and
  // answers E2BIG. Returns 0 when every checked link stays inside the
  // root, EXDEV when one would lead out, or the errno that kept the tree
  // from being examined. Always 0 for the whole computer.
  int CheckMovedLinks(int fdFromDir, const char* pszLeaf, int fdToDir);
  // The most entries the check of one moved folder reads (100000; tests
  // lower it).
  static std::atomic<int> s_nMaxMoveCheckItems;
  static constexpr int kMaxMoveCheckDepth = 128;
  // True when the folder that holds `sFullPath` (links resolved) is the
  // root folder or inside it at the moment of asking; always true for the
  // whole computer. A question for callers that only hold a path: the
  // operations never act on its answer (the tree may change before they
  // would), they open beneath the root instead.
  bool ParentInsideRoot(const CStr& sFullPath);
  // The same for the item itself (its links followed); for an item that
  // does not exist, its deepest existing folder decides.
  bool ResolvesInsideRoot(const CStr& sFullPath);
  // Whether `OpenBeneath` tries openat2 first (cleared for good when the
  // kernel lacks it; tests clear it to exercise the walk).
  static std::atomic<bool> s_bUseOpenat2;

  // True when the path lies in the product's own mount folder, "~/Zemo"
  // ($HOME, else the password database), compared ignoring letter case as
  // a prefix. Operations refuse items there.
  static bool IsZemoMountPoint(const CStr& sPath);

  // False for a portable installation, in the server, while the process
  // holds administrator rights, and for a root on a network share.
  bool QzCanElevate() override;
  // True when an error of kind 7 may be repeated through the local server.
  bool ShouldElevate(const TavTermErr& err) {
    return err == TavTErr_AccessDenied && QzCanElevate();
  }
  // The elevation step. Connects `m_ElevatedFS` (`bConnFlag` for the
  // connection description); a failure appends "; Elevating <op>: " and
  // the reason to `sErr` and keeps `err`. Otherwise runs
  // `fnCall(err, sRemoteErr)` (the same operation on `m_ElevatedFS`, paths
  // in file URL form); success is the operation's success, a failure
  // appends "; Elevated <op>: " and the remote text to `sErr`.
  template <typename Fn>
  bool Elevate(const char* pszOp, bool bConnFlag, TavTermErr& err, CStr& sErr, Fn&& fnCall) {
    if (!ConnectElevated(pszOp, bConnFlag, sErr)) return false;
    CStr sRemoteErr;
    if (std::forward<Fn>(fnCall)(err, sRemoteErr)) return true;
    sErr.AppendFormat("; Elevated %s: %s", pszOp, sRemoteErr.GetRawString());
    return false;
  }
  // The run-time flag of this file system's connection that descriptor
  // operations hand to the elevation connection.
  bool ElevationConnFlag() const { return m_Coords.conn.m_nonper.m_bCopyLockedFiles; }

  // --- Listing, information, namespace (unix-file-sys-list.cpp, -names.cpp)

  bool ListDir(const CStr& sPath, bool bRecursive, TAV::CTavList<CFileInfo>& entries,
               TavTermErr& err, CStr& sErr) override;
  bool ListDirPaged(const CStr& sPath, bool bRecursive, int nPageSize, const CStr& sToken,
                    TAV::CTavList<CFileInfo>& entries, CStr& sNextToken, TavTermErr& err,
                    CStr& sErr) override;
  // The base's extended listing; with owners asked for, each entry's owner
  // comes from the stat its listing made (see `CUfsListOwners`).
  bool ListDirEx(const CStr& sPath, int nFlags, int nPageSize,
                 const TAV::CTavList<CStr>& extraNames, TAV::CTavList<CFileInfo>& entries,
                 TavTermErr& err, CStr& sErr) override;
  bool GetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  // The stat mapping into `info` (kind, size, flags, times, name marks);
  // `sFullPath` may be empty (an open file).
  bool StatUnixToTav(const struct stat& st, const CStr& sFullPath, CFileInfo& info, TavTermErr& err,
                     CStr& sErr);
  bool GetFreeDiskSpace(const CStr& sPath, int64_t& nFree, int64_t& nTotal, int64_t& nAvail,
                        TavTermErr& err, CStr& sErr) override;
  bool MoveFile(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool MoveFileFromLocal(const CStr& sLocalPath, const CStr& sTo, TavTermErr& err,
                         CStr& sErr) override;
  bool MoveFolder(const CStr& sFrom, const CStr& sTo, TavTermErr& err, CStr& sErr) override;
  bool DeleteFile(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool MakeFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool DeleteFolder(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool DeleteLink(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  // Copies a regular file (a link is read through) onto `sTo`, holes as
  // holes where the file system reports them (SEEK_DATA, SEEK_HOLE).
  bool CopyFileFs(const CStr& sFrom, const CStr& sTo, CFileInfo& info, TavTermErr& err,
                  CStr& sErr) override;
  // Forgets the paged listing: empties its path and token and, unless from
  // the constructor, closes its folder stream.
  void InitPagedListDirState(bool bFromConstructor);

  // --- Whole-file transfers, descriptor 0 (unix-file-sys-names.cpp) -------
  // An upload writes a new file beside the file and `CloseUpload` renames
  // it over the file only when `bSuccess` and the close went well; else the
  // new file is removed and the old one stays whole. A close or rename
  // that fails fails `CloseUpload` with its reason. Links, devices, pipes
  // and files in folders we may not add to are written in place (see
  // unix-file-sys-upload.cpp).

  bool OpenUpload(const CStr& sPath, const CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool UploadBuf(const uint8_t* pData, uint32_t nCount, TavTermErr& err, CStr& sErr) override;
  bool CloseUpload(bool bSuccess, TavTermErr& err, CStr& sErr) override;
  bool OpenDownload(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool DownloadBuf(uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                   CStr& sErr) override;
  bool CloseDownload(bool bSuccess, TavTermErr& err, CStr& sErr) override;

  // --- Files by descriptor (unix-file-sys-open.cpp) ----------------------
  // An unknown descriptor: soft assertion, kind 10, "<op>: No such
  // descriptor: <n>" (CloseFile: kind 6 and success). Elevated descriptors
  // go to the elevation connection.

  // Opens `sPath` beneath the root under `nHandle` (a file held there is
  // closed first). Mode: access in bits 0-1 (0 read, 1 write, 2/3 both);
  // bits 2-7: 4 create new, 16 open or create, 32 truncate, 64 truncate or
  // create, else open existing. New files get the folder options' file
  // permissions (0644 without mode bits) under the umask, and the owner
  // for new items when one is set. `info` describes the open file.
  // The open never waits for a peer (a FIFO's writer): what is neither a
  // regular file nor a folder is refused, kind 6 and "cannot open file %s:
  // not a file or folder".
  // Failures: "cannot open file %s: %s" with the system's kind (17 also for
  // the product's mount folder); the descriptor then holds no file.
  bool OpenFile(uint64_t nHandle, const CStr& sPath, int nMode, CFileInfo& info, TavTermErr& err,
                CStr& sErr) override;
  // `fstat` of the open file into `info` (not emptied first).
  bool GetInfoByHandle(uint64_t nHandle, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  // The mode and path given to the open.
  bool GetFileModePath(uint64_t nHandle, int& nMode, CStr& sPath, TavTermErr& err,
                       CStr& sErr) override;
  // Closes the file and empties the record (which stays); twice is fine.
  bool CloseFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) override;
  bool SetFilePosn(uint64_t nHandle, uint64_t nPosn, TavTermErr& err, CStr& sErr) override;
  // fsync(2) of the open file: what was written is on the disk when it
  // returns true. Failure: "Cannot flush file: " + the system's text.
  bool FlushFile(uint64_t nHandle, TavTermErr& err, CStr& sErr) override;
  bool SetFileLength(uint64_t nHandle, uint64_t nLength, TavTermErr& err, CStr& sErr) override;
  // One read at the current position, advancing it; `nRead` 0 at the end.
  // A stop request of the callbacks fails the call without advancing.
  bool ReadBuf(uint64_t nHandle, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
               CStr& sErr) override;
  // As `ReadBuf`, but `sCrc` gets the lower-case hex MD5 of the bytes read.
  bool ReadBufCrc(uint64_t nHandle, CStr& sCrc, uint32_t nSize, uint32_t& nRead, TavTermErr& err,
                  CStr& sErr) override;
  // Writes all `nCount` bytes (short writes and interruptions are
  // continued), then advances the position. A failure part-way leaves the
  // position where it was.
  bool WriteBuf(uint64_t nHandle, const uint8_t* pData, uint32_t nCount, TavTermErr& err,
                CStr& sErr) override;
  // Times of the open file; 0 leaves a time unchanged. Linux cannot set a
  // creation time: a non-zero one is accepted and ignored.
  bool SetFileModTimeByHandle(uint64_t nHandle, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                              CStr& sErr) override;
  // Sets the length of the file at `sPath` (created 0666 under the umask
  // when missing). Option bit 0 (preallocate on macOS) also truncates here.
  bool SetFileLengthByName(const CStr& sPath, const uint64_t& nLength, const uint32_t& nValue,
                           TavTermErr& err, CStr& sErr) override;

  // --- Times, attributes, owners, ACLs, links, monitoring (-meta, -links) -

  bool SetFileModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                      CStr& sErr) override;
  bool SetFolderModTime(const CStr& sPath, uint32_t tMod, uint32_t tCre, TavTermErr& err,
                        CStr& sErr) override;
  bool SetAttributes(const CStr& sPath, uint32_t dwAttrs, TavTermErr& err, CStr& sErr) override;
  bool GetLinkInfo(const CStr& sPath, CStr& sTarget, bool& bDrillDown, TavTermErr& err,
                   CStr& sErr) override;
  bool GetLinkTargetInfo(const CStr& sPath, CFileInfo& info, TavTermErr& err, CStr& sErr) override;
  bool CreateLink(const CStr& sLinkPath, const CStr& sTarget, TavTermErr& err, CStr& sErr) override;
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
  // Parses "user[:group]" (names or numbers); `gid` untouched without a
  // group. Empty text: "empty sOwnerUserID".
  static bool GetUidGidByString(const CStr& sOwner, uid_t& uid, gid_t& gid, TavTermErr& err,
                                CStr& sErr);
  bool PostCopyFolderOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut, TavTermErr& err,
                                CStr& sErr) override;
  bool PostCopyFileOperations(const CStr& sPath, uint32_t nFlags, CStr& sOut, TavTermErr& err,
                              CStr& sErr) override;
  bool StartMonitoring(const CStr& sPath, TavTermErr& err, CStr& sErr) override;
  bool GetChangedItems(TAV::CTavList<CFsItemChange>& changes, TavTermErr& err, CStr& sErr) override;
  bool StopMonitoring(TavTermErr& err, CStr& sErr) override;
  bool IsMonitoring() override;
  bool GetFileIdentifier(const CStr& sPath, uint64_t& nId, TavTermErr& err, CStr& sErr) override;
  // `::GetSysErr` of the errno (unix-file-sys.cpp).
  CStr GetSysErr(uint32_t nSysErr, TavTermErr& err) override;

  // --- Fields, in declaration order --------------------------------------

  bool m_bFat = false;        // the root's volume is FAT (vfat/msdos), or bFatLike asks for it
  bool m_bHfs = false;        // the root's volume is "hfs"
  bool m_bApfs = false;       // the root's volume is "apfs", "bcfs" or "macfuse"
  bool m_bNetShare = false;   // the root's volume is an SMB or AFP share (smbfs, cifs, smb3, afpfs)
  bool m_bBirthTime = true;   // creation times come from the birth time (statx)
  QzspFileSys m_ElevatedFS;   // the connection to the privileged local server
  CStr m_sMonitorDir;         // file-system path of the monitored folder, no trailing "/"
  UnixFileSysMon m_Monitor;   // the folder change monitor
  CStr m_sPagedListDirPath;   // full local path of the paged listing in progress
  CStr m_sPagedListDirToken;  // token issued with its last page
  DIR* m_hPagedListDir = nullptr;  // its open folder stream; null when none
  // The owners of the entries of the extended listing in progress; null
  // when none (unix-file-sys-list.cpp).
  struct CUfsListOwners* m_pListOwners = nullptr;

 private:
  // The connection half of `Elevate`.
  bool ConnectElevated(const char* pszOp, bool bConnFlag, CStr& sErr);
  // `m_BlockIo`'s record of a descriptor, or null after the soft assertion
  // and the no-such-descriptor failure of `pszOp`.
  CQzBlockIoDescr* LookupDescr(uint64_t nHandle, const char* pszOp, TavTermErr& err, CStr& sErr);
  // The open of `OpenFile` by its mode, beneath the root; -1 with errno.
  int OpenPlanned(const CStr& sFull, int nMode, bool& bCreated);
  // The failure of an open that would leave the root: kind 7.
  static bool OutsideRoot(const CStr& sFull, TavTermErr& err, CStr& sErr);
  // Gives a file just created under `nHandle` the owner for new items.
  void GiveNewFileOwner(uint64_t nHandle);
  // The upload's halves (unix-file-sys-upload.cpp): the open of a new file
  // beside `sPath` on descriptor 0 (or of `sPath` in place, where that
  // cannot be), and the close that renames it over the file when
  // `bSuccess` and the close went well, and removes it otherwise.
  bool OpenUploadBeside(const CStr& sPath, TavTermErr& err, CStr& sErr);
  bool OpenInPlaceUpload(const CStr& sPath, TavTermErr& err, CStr& sErr);
  bool FinishUpload(bool bSuccess, TavTermErr& err, CStr& sErr);
  bool ReplaceByUpload(CUfsItem& from, bool bFrom, const CStr& sPath, TavTermErr& err, CStr& sErr);
  CStr m_sUploadTemp;  // the upload's new file (a path of this file system); empty: in place
  bool OpenFileElevated(uint64_t nHandle, const CStr& sFull, int nMode, CFileInfo& info,
                        TavTermErr& err, CStr& sErr);
  // `fstat` of an open file and the stat mapping into `info`.
  bool DescribeOpenFile(uint64_t nHandle, int fd, const char* pszPrefix, CFileInfo& info,
                        TavTermErr& err, CStr& sErr);
  // One read of the uber-unlocked mode: open, position, read, close.
  bool ReadUberUnlocked(CQzBlockIoDescr& rec, uint8_t* pBuf, uint32_t nSize, uint32_t& nRead,
                        TavTermErr& err, CStr& sErr);
  // The stop request of the callbacks after a transfer; true: stop.
  bool StopRequested(TavTermErr& err, CStr& sErr);
  // The root folder with links resolved ("" for the whole computer), for
  // the containment checks; examined once per connection.
  const CStr& RealRoot();
  CStr m_sRealRoot;
  bool m_bRealRootKnown = false;
  // A descriptor of the root folder that the caller owns: a copy of the
  // kept descriptor of a root set inside the connection's root, else the
  // root's path opened (O_PATH, a folder). -1 with errno; EXDEV while the
  // file system has no root.
  int OpenRootFd();
  // Opens `sNewRoot`, a folder below the connection's root, beneath that
  // root as described at `SetRootDir`. The descriptor, or -1 with errno.
  int OpenRootBeneathConnection(const CStr& sNewRoot);
  // Closes the kept root descriptor.
  void ForgetRootFd();
  CStr m_sConnRoot;        // the root folder `ConnectFS` set ("" for the whole computer)
  int m_fdRoot = -1;       // the kept descriptor of a root set below `m_sConnRoot`, or -1
  bool m_bNoRoot = false;  // a change of root failed: no operation until a root is set
  // `GetBool(28)` of the connected root: -1 not yet examined, 0 or 1.
  int m_nCaseSensitive = -1;
};
