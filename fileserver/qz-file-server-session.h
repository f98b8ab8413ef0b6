// qz-file-server-session.h: `QzFileServerSession`, the server-side half of
// one client session's remote file system, and its checks.
//
// Every client session of the file server owns one. The transaction entry
// gives it the session's file system (`m_pFS`, the home file system of the
// session's user) and the user's account (`m_pAccount`) and calls
// `ServeQZTPrequest` for every verb it does not answer itself. The dispatch
// (qz-file-server-session-dispatch.cpp) checks the request, picks the verb
// by its exact name from a fixed table and runs it; the verb leaves status,
// error kind, reason text, reply headers and body in the transaction, which
// the entry then sends. The verbs live by family in qz-fs-verbs-*.cpp; their
// request and reply headers are listed in fileserver/FORMAT.md.
//
// Request checks every verb relies on:
//  - every path and "dest" a client sends is absolute with no "." or ".."
//    component (status 400 otherwise), and the file system keeps every path
//    inside its root (links out of it are refused there);
//  - verbs that read run the read check, verbs that change stored data the
//    write check (read-only accounts, system-folder protection); the
//    accounts "storage" and "forwarders" also get the scope check;
//  - every number a verb takes from a header is read as optional (absent or
//    empty is 0) or required (absent fails with "no " + name); verbs whose
//    name ends in "Ex" require "info-mode";
//  - no request makes the server allocate more than `kQzFsMaxReadLength`
//    bytes for data it reads from a file (larger "length" values are
//    refused with status 400 before anything is allocated), and the
//    transaction entry refuses bodies above `kQzFsMaxRequestBody` before it
//    reads them (`QzFileServerSession::RequestBodyAllowed`);
//  - every reason text has its CR and LF replaced by "_";
//  - an open verb ("OpenFile", "OpenFileEx", "OpenDownload",
//    "OpenLockedFile") on a descriptor number the session has not open is
//    charged one open file against the user's and the server's bounds
//    (qz-server-bounds.h) before it runs, and refused past them (status
//    503, kind `kQzErrBound`, "too many open files for this user (bound
//    N)" or "... on this server ..."). The charge stays while the
//    descriptor is open: a successful close verb ("CloseFile",
//    "CloseFileEx"), `FreeFS`, `Empty` or a reconnection of the file system
//    gives it back. A failed open keeps the charge of a descriptor that was
//    open before it (the file system may still hold it).
//
// Thread-safety: transactions of one session may run on several connection
// threads at once; the dispatch relies on the transaction entry for their
// order and on `m_nWorking`, and takes no lock of its own but a short one
// around the record of open files. `StopAll` and `OpenFiles` may be called
// from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <map>

#include "fileserver/qz-serv-account.h"
#include "filesys/qz-file-sys.h"
#include "filesys/qz-folder-coords.h"
#include "filesys/qz-rec-paged-list.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-server-txn.h"
#include "qztp/qm-server-session.h"

class QzServerSettingsAndUsers;

// The most bytes one read verb ("length"), one block of "DownloadFileBlock"
// and the data lines of one "DownloadFileBlock" reply together may hold:
// four times the protocol's largest block of 262,144 bytes.
inline constexpr uint32_t kQzFsMaxReadLength = 1048576;
// The largest request body a verb accepts (a write or an upload of blocks).
inline constexpr int64_t kQzFsMaxRequestBody = 67108864;
// The error kind of a session without file system or account.
inline constexpr TavErrType kQzFsErrNotConnected = static_cast<TavErrType>(14);

class QzFileServerSession {
 public:
  using CStr = TAV::CStringT<char>;

  QzFileServerSession() = default;
  QzFileServerSession(const QzFileServerSession&) = delete;
  QzFileServerSession& operator=(const QzFileServerSession&) = delete;
  // `Empty`.
  ~QzFileServerSession();

  // Runs one verb and leaves its reply in `txn`. True when a reply was set,
  // which is every case but one: a "GetExtendedAttrs" map that cannot be
  // written gives false and no reply. The verb's outcome is in the reply.
  // `pServer` gives the "QztpFileServer" setting and the official-storage
  // flag (null: the setting on, no official storage). `pCallbacks` may be
  // null; when given, verbs log through `cbLog` at level 2.
  bool ServeQZTPrequest(TavHttpServerTxn& txn, QzServerSettingsAndUsers* pServer,
                        ICopyCallbacks* pCallbacks, TavTermErr& err, CStr& sErr);

  // `InitFS(false)` on the file system, which is deleted; empty
  // coordinates, no account, no working count, no snapshot mark, no paged
  // listing.
  void Empty();
  // `InitFS(false)` on the file system, which is deleted; its open files
  // are given back.
  void FreeFS();
  // Asks the file system to stop what it is doing.
  void StopAll(const CStr& sReason);

  // The read check: a file system and an account; for the accounts
  // "storage" and "forwarders" also the scope check. Kind 14 "File System
  // is Not connected", "User Account is Not connected"; the scope check's
  // kind with "ServCheckReadOper: " before its text.
  bool ServCheckReadOper(const CStr& sPath, TavTermErr& err, CStr& sErr);
  // The write check: as the read check, then kind 9 "Read-only mode:
  // copying files is not allowed" for a read-only account, then the
  // system-folder guard when the account protects the system: for a verb
  // that acts on the item's name (`bName`: deletions, moves, new folders
  // and links) the one that does not follow the item's own link
  // (`DoesNotDamageSystemName`), else `DoesNotDamageSystem`.
  bool ServCheckWriteOper(const CStr& sPath, TavHttpServerTxn& txn, TavTermErr& err, CStr& sErr,
                          bool bName = false);
  // Makes `sRoot`, a folder of the whole file system (not a path below
  // the current root), the file system's root (`QzSetCheckedRoot`); for
  // the accounts of the read check's scope it must also lie in the current
  // root. A refused root leaves the session with no root (`m_bNoRoot`),
  // never with the old or a wider one: every verb but "SetRootDir",
  // "Disconnect" and "SimplePing" is then refused until a root is set, and
  // the scope stays the one of the last root set. The texts are the read
  // check's, or "cannot set root folder: " followed by the file system's
  // text or "not a folder of this file system: <root>" (kind 7).
  bool ServSetCheckedRoot(const CStr& sRoot, TavTermErr& err, CStr& sErr);
  // The check of a file system just connected (or connected again) with a
  // root of the home view (not a folder the connection names by URL): a
  // root that is there must be a folder that is no link ("not a folder of
  // this file system: <root>", kind 7), and is then set again, so that the
  // local disk resolves it once as a descriptor. A refusal ("cannot set
  // root folder: " + its text) leaves the session with no root, as above.
  // A root that is not there passes: paths below it are mapped inside the
  // user's folders and fail there; one whose path leads out of them (kind
  // 7) is refused with the file system's text.
  bool CheckConnectedRoot(TavTermErr& err, CStr& sErr);

  // False (kind 9, "request body too large: N bytes") when the request
  // announces a body above `kQzFsMaxRequestBody`; the transaction entry
  // calls it before it reads the body.
  static bool RequestBodyAllowed(const TavHttpServerTxn& txn, TavTermErr& err, CStr& sErr);

  // Descriptors that open verbs opened and no close verb closed yet. Any
  // thread.
  int32_t OpenFiles() const { return m_nOpenFiles.load(std::memory_order_acquire); }
  // The path an open verb of this session opened descriptor `nDix` with;
  // false when the session opened no file under that number. Any thread.
  bool OpenedPath(uint64_t nDix, TAV::CStringT<char>& sPath);

  QzFileSys* m_pFS = nullptr;                 // owned; null while the session has none
  QzFolderCoords m_coords;                    // what `m_pFS` was connected with
  const QzServAccount* m_pAccount = nullptr;  // the session's user, not owned
  // The session's copy of its user, which the transaction entry points
  // `m_pAccount` at; replaced only while no verb of the session runs.
  QzServAccount m_account;
  std::atomic<int32_t> m_nWorking{0};  // transactions of the session in progress
  bool m_bSnapshotVerb = false;        // the transaction entry's snapshot mark
  // A change of root was refused: the session has no root until one is
  // set; cleared by a root set and by `FreeFS`.
  bool m_bNoRoot = false;
  CStr m_sNoRootScope;               // while `m_bNoRoot`: the real path of the scope's last root
  QzRecPagedListState m_list_state;  // the recursive paged listing in progress
  // The counts of the session's user that open files are charged to; null:
  // the server's bound alone. Set before the session is shared.
  CRefCountingPtr<QmUsage> m_spUserUsage;

 private:
  // What one verb call does to the open files
  // (qz-file-server-session-files.cpp).
  struct OpenFileTicket {
    bool bOpens = false;    // an open verb with a readable "dix"
    bool bCloses = false;   // a close verb with a readable "dix"
    uint64_t nDix = 0;      // its descriptor
    bool bCharged = false;  // one open file was charged for it
  };
  // Before the verb: fills `ticket` and charges a descriptor that is not
  // open yet. False when a bound refuses it; the reply is then set.
  bool ChargeOpenFile(TavHttpServerTxn& txn, OpenFileTicket& ticket);
  // After the verb: keeps, records or gives back the charge by the reply.
  void SettleOpenFile(const OpenFileTicket& ticket, const TavHttpServerTxn& txn);
  // Gives back every open file: the file system closed them all.
  void ReleaseAllOpenFiles();

  std::mutex m_openLock;  // guards `m_openDescrs`
  // Descriptors charged as open files, with the path each was opened with.
  std::map<uint64_t, TAV::CStringT<char>> m_openDescrs;
  std::atomic<int32_t> m_nOpenFiles{0};  // the size of `m_openDescrs`
};

// Makes `sRoot` (empty, or a folder of the whole file system named from
// its top) the root of `pFS`, resolved and checked once: the file system
// is put at its top, `sRoot` must be a folder that is no link there, and,
// when `pScope` is given, its real path must lie in `*pScope`; then it
// becomes the root (the local disk opens it beneath the user's folder as a
// descriptor). On a refusal the file system is left at its top or with no
// root, never given its old root back: a root restored by its path could
// resolve elsewhere than it did. Failures: kind 7 and "not a folder of this
// file system: <root>", "ServCheckReadOper: Cannot get real path of
// <root>: ...", "ServCheckReadOper: Source path <real> is out of scope of
// this file system <scope>" (`bScopeFailed` set for these two), or the
// file system's own text.
bool QzSetCheckedRoot(QzFileSys* pFS, const TAV::CStringT<char>& sRoot,
                      const TAV::CStringT<char>* pScope, bool& bScopeFailed, TavTermErr& err,
                      TAV::CStringT<char>& sErr);

// True when the real path `sReal` is `sRoot` or lies below it (letter
// case ignored).
bool QzRealPathInside(const TAV::CStringT<char>& sReal, const TAV::CStringT<char>& sRoot);

// The scope check: passes when the file system cannot resolve real paths
// (boolean property 59 false); otherwise the real path of `sPath` must be
// the root's real path or lie below it (letter case ignored). Kind 6
// "Cannot get real path of <path>: ...", "Cannot get real path of Root
// Folder: ...", "Source path <real> is out of scope of this file system
// <root>".
bool QzCheckPathInsideFS(const TAV::CStringT<char>& sPath, QzFileSys* pFS, TavTermErr& err,
                         TAV::CStringT<char>& sErr);

// Normalises a home-folder target in place: a path without scheme gets
// forward slashes, a leading "/" and "file://" in front; a URL with a
// scheme is left alone.
void QzNormalizeConnTargetUrl(TAV::CStringT<char>& sUrl);
