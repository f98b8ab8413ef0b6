// qz-account-manager.h: `IAccountManager`, the interface through which
// file-system code turns an account key into a connection and lists,
// adds, changes and deletes the server accounts of a program. The client
// implements it with its store of hand-added servers (the transfer
// protocol layer's `ZemoAccountManager`); file systems reach the
// program's manager through the registry's hook (`g_pGetAccountManager`,
// qz-file-sys-lib.h), and `QzResolveByUrl` and `QzLookupSmbCredentials`
// (qz-fs-resolve.h) take it as an argument.
//
// Every fallible operation returns true on success and otherwise fills the
// error kind and text. Implementations guard their own data: any thread
// may call any operation. The order of the operations below is the
// interface's order and must not change.
#pragma once

#include "filesys/qz-folder-coords.h"
#include "filesys/qz-server-account.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"

class IAccountManager {
 public:
  using CStr = TAV::CStringT<char>;
  // Named bookmarks by name, names compared without letter case.
  using CNamedBookmarkMap =
      TAV::CTavMap<CStr, QzFolderCoords, TAV::CStringElementTraitsI<CStr>>;

  virtual ~IAccountManager() = default;

  // Completes `coords`' connection (and account display name) from the
  // account named by `coords.sAcctKeyA` and the server folder.
  virtual bool ResolveConnAM(QzFolderCoords& coords, TavTermErr& err, CStr& sErr) = 0;
  // `keys` := the keys of every account of the file-system kind whose
  // display name is `sFsName`, in the manager's order (empty for none).
  virtual void ListAccountsForFs(const CStr& sFsName, TAV::CTavList<CStr>& keys) = 0;
  // `acct` := the account of that key.
  virtual bool GetServerAccountByKey(const CStr& sKey, QzServerAccount& acct, TavTermErr& err,
                                     CStr& sErr) = 0;
  // `conn` := the connection of the account of that key; false when none.
  virtual bool GetAccountConnByKey(const CStr& sKey, QzConnectInfo& conn) = 0;
  // Adds an account; `sNewKey` receives its key.
  virtual bool AddNewAccount(const QzConnectInfo& conn, const CStr& sHomePath, bool bUnused,
                             CStr& sNewKey, TavTermErr& err, CStr& sErr) = 0;
  virtual bool UpdateAccount(const CStr& sKey, const QzConnectInfo& conn, TavTermErr& err,
                             CStr& sErr) = 0;
  virtual bool UpdateHomePath(const CStr& sKey, const CStr& sHomePath, TavTermErr& err,
                              CStr& sErr) = 0;
  virtual bool RenameAccount(const CStr& sKey, const CStr& sNewName, TavTermErr& err,
                             CStr& sErr) = 0;
  virtual bool DeleteAccountByKey(const CStr& sKey, TavTermErr& err, CStr& sErr) = 0;
  // Folder options and named bookmarks.
  virtual bool SetFolderOptions(QzFolderCoords& coords, TavTermErr& err, CStr& sErr) = 0;
  virtual bool DeleteFolderOptions(QzFolderCoords& coords, TavTermErr& err, CStr& sErr) = 0;
  virtual void GetNamedBookmarks(CNamedBookmarkMap& map) = 0;
  virtual bool FindNamedBmk(const CStr& sName, QzFolderCoords& coords) = 0;
  virtual bool AddNamedBmk(const QzFolderCoords& coords, TavTermErr& err, CStr& sErr) = 0;
  virtual bool SetNamedBmk(const QzFolderCoords& coords, TavTermErr& err, CStr& sErr) = 0;
  virtual bool DeleteNamedBmk(const CStr& sName, TavTermErr& err, CStr& sErr) = 0;
  // Reloads the stored lists when they changed on disk.
  virtual bool LoadIfChanged(QzFolderCoords& coords, TavTermErr& err, CStr& sErr) = 0;
  // Stores the lists after a change (`sReason` goes to the log) and asks
  // for a synchronisation.
  virtual bool SaveAndSyncInWorker(const CStr& sReason, TavTermErr& err, CStr& sErr) = 0;
  virtual void RequestServerAccountSync() = 0;
  // Carries out a requested synchronisation; `pCallbacks` may be null.
  virtual void DoServerAccountSyncIfRequested(ICopyCallbacks* pCallbacks) = 0;
};
