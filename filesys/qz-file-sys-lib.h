// qz-file-sys-lib.h: `FileSysLib`, the process-wide registry of file-system
// kinds, and the few process-wide values of the file-system layer.
//
// The registry holds one prototype of every backend the program supports,
// in registration order. A caller with a URL asks which kind handles it
// (the first prototype whose `CanHandlePath` accepts the URL: it begins
// with the kind's scheme prefix, string property 1, or its second prefix,
// property 2) and gets a fresh, unconnected instance of that kind from
// `CreateByUrl`:
//
//   TAV::CTavAutoPtr<QzFileSys> pFs(FileSysLib::CreateByUrl(coords.conn.m_sUrlA));
//   if (!pFs) ... "no file system to resolve '%s'" ...
//   if (!pFs->ConnectFS(coords, pCallbacks, err, sErr)) ...
//
// Because the first accepting prototype wins, the registration order
// decides between kinds whose prefixes could both match.
//
// Life cycle. The program's start-up fills the registry once with
// `FileSysLib::Init` (each program names its own backends: the folders of
// the backends lie above this one, so this folder never names them), and
// its exit empties it with `FileSysLib::Cleanup`. Instances made by
// `CreateByUrl` belong to their callers and must be deleted before
// `Cleanup` ends the transport and socket layers they use. The prototypes
// stay owned by the registry: callers may query their properties and call
// their stateless operations, never connect or delete them.
//
// Thread-safety: filling and emptying run under `g_fs_global_lock`.
// Lookups and `CreateByUrl` take no lock: they read the list after
// start-up, when it no longer changes, from any thread.
#pragma once

#include "filesys/qz-file-sys.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"

class IAccountManager;  // resolves account keys into connections (the accounts layer)

// The hook through which file systems reach the process's account manager.
using QzGetAccountManagerFunc = IAccountManager* (*)();
// A maker of one prototype: a new, unconnected instance of one backend.
using QzFileSysMaker = QzFileSys* (*)();

// The number of places of the registry.
inline constexpr int kQzFileSysPlaces = 11;
// The version of the file-system layer that `FileSysLib::Init` sets.
inline constexpr int kQzFileSysVersion = 11;

// The prototypes (owned; null when the registry is empty) and their count.
extern QzFileSys** g_FileSystemList;
extern int g_fsCount;
// Serialises filling and emptying the registry ("g_fs_global_lock").
extern QzAutoCriticalSection g_fs_global_lock;
// The version of the file-system layer; 0 until `Init`. File systems that
// need the credentials of server accounts use `g_pGetAccountManager` only
// when this is above 10 and the hook is set.
extern int g_fs_QzVerNo;
extern QzGetAccountManagerFunc g_pGetAccountManager;
// The file systems' folder for temporary files, and the program's profile
// folder as the file systems see it; both set by `Init`.
extern TAV::CStringT<char> g_QzFs_sFsTempFolder;
extern TAV::CStringT<char> g_QzFs_sProfileFolder;

// Ends the transfer protocol's process-wide state at `Cleanup`. The layer
// of the transfer protocol lies above this folder and installs its own
// function at start-up; none is installed by default.
extern void (*g_pfnQzFsTransportCleanup)();

class FileSysLib {
 public:
  using CStr = TAV::CStringT<char>;

  // Fills the registry once, under `g_fs_global_lock` (tag `pszTag`). When
  // it is filled already: true, nothing changes. When prototypes are
  // counted without a list: false, kind 6, "FS count must be zero".
  // Otherwise sets `g_fs_QzVerNo` to 11, the account-manager hook, the
  // temporary and profile folders (both `sProfileFolder`), starts the
  // socket layer (a failure leaves the registry empty and returns its
  // error), makes the list of 11 places and stores a prototype from each
  // maker in order. REQUIRES: at most 11 makers, none returning null
  // (a fatal assertion; a null prototype is not stored).
  static bool Init(const char* pszTag, const CStr& sProfileFolder,
                   QzGetAccountManagerFunc pfnGetAccountManager, const QzFileSysMaker* apfnMakers,
                   int nMakers, TavTermErr& err, CStr& sErr);

  // Adds one more kind after `Init`, under `g_fs_global_lock` (tag
  // `pszTag`), for backends that live above the folder whose start-up
  // function fills the registry. True when a prototype of the kind (the
  // same scheme, string property 1) is there already or was added. Fails
  // with kind 6: "FS registry is not initialised" before `Init`, "FS
  // registry is full" when every place is taken. A prototype not stored is
  // deleted.
  static bool Add(const char* pszTag, QzFileSysMaker pfnMaker, TavTermErr& err, CStr& sErr);

  // The number of registered prototypes.
  static int GetCount();
  // The prototype at `nIdx`; null when `nIdx` is not below the count.
  static QzFileSys* GetFsInfoByIdx(unsigned int nIdx);
  // The first prototype, in registration order, whose `CanHandlePath`
  // accepts `sUrl`; null when none does or the registry is empty.
  static QzFileSys* GetFsInfoByUrl(const CStr& sUrl);
  // The index of that prototype; -1 when none.
  static int GetFsIndexByUrl(const CStr& sUrl);
  // That prototype's display name (string property 0); empty when none.
  static CStr GetFsNameByUrl(const CStr& sUrl);
  // The first prototype whose display name equals `sName` byte for byte
  // (letter case counts); null when none.
  static QzFileSys* GetFsInfoByName(const CStr& sName);
  // A new, unconnected instance of the kind `GetFsInfoByUrl` finds (its
  // `Clone`), owned by the caller; null when no kind accepts the URL or
  // the registry is empty.
  static QzFileSys* CreateByUrl(const CStr& sUrl);
  // Empties the registry under `g_fs_global_lock`: ends the transfer
  // protocol's state, deletes every prototype, runs the TLS library's
  // global clean-up and shuts the socket layer down (their errors are
  // ignored), sets the count to 0 and frees the list. Without a list it
  // only takes and releases the lock.
  static void Cleanup();

 private:
  static int FindIndexByUrl(const CStr& sUrl);
};
