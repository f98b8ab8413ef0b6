// zemo-account-manager.h: `ZemoAccountManager`, the client's store of the
// servers a user added by hand (static servers) and of the user's tunnel
// sets, kept in the things file "zemo-things.tic" of the profile folder,
// and the client's `IAccountManager`: besides the static servers it
// answers for three built-in accounts, "file://@" (this computer, "Local"),
// "qztps://" + the signed-in user id (the product account) and "smbd://"
// (the local network's SMB servers, "Local Network (SMB)").
//
// The things file holds one text: the store's Tic form protected for this
// computer (`TavCryptProtectStrA`, "encrypted_per_cmp-..."). The Tic form:
//   "[" "g" generation "h" things time (seconds)
//       "s(" (LF static server)* ")" "t(" (LF tunnel set)* ")" "]"
// a static server "[" "c" connection "h" home path "k" key "n" name
// "t" tunnel-set key "]" (the connection's own Tic form, its secrets in
// their in-memory form since the whole text is protected afterwards), a
// tunnel set the record of portable/net/tav-socket-tunnel-info.h.
//
// Loading and saving. A save writes an owner-only temporary file beside
// the things file, copies the old file to a dated backup
// ("zemo-things-YYYY-MMDD-HHMMSS.tic", never removed) and renames the
// temporary file over it, so a failed save leaves the old file whole. A
// load reads the whole file (at most `kZemoThingsFileMax` bytes). A things
// file that exists but cannot be read, is too large, cannot be
// unprotected or does not parse fails the load and blocks every save (and
// the synchronisation with the mediator) until a later load succeeds: the
// store is then not the user's lists, and writing it would replace them.
// A missing file is an empty store and a good load; a store that never
// loaded refuses to save as well.
//
// Thread-safety: `g_ZemoAccounts_CritSec` (re-entrant) guards all data of
// the store; every member takes it. The operations that hand over to
// another operation release it in between and that operation checks again.
#pragma once

#include <atomic>
#include <cstdint>

#include "filesys/qz-account-manager.h"
#include "filesys/qz-connect-info.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-socket-tunnel-info.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"
#include "qztp/qztp-product.h"

// The largest things file a load reads (bytes).
inline constexpr uint32_t kZemoThingsFileMax = 16u * 1024u * 1024u;

// One server added by hand.
struct ZemoStaticServer {
  TAV::CStringT<char> Key;           // its key in the store ("k")
  TAV::CStringT<char> Name;          // display name ("n")
  TAV::CStringT<char> HomePath;      // the folder that opens first ("h")
  TAV::CStringT<char> TunnelSetKey;  // the tunnel set that reaches it ("t")
  QzConnectInfo Conn;                // URL, user, secrets, options ("c")

  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr) const;
  // Unknown tags are skipped; the key is trimmed of white space.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
};

extern QzAutoCriticalSection g_ZemoAccounts_CritSec;
// Synchronisation with the mediator is on (set after the profile loaded,
// cleared at sign-out), and a synchronisation is requested.
extern std::atomic<bool> g_bZemoAccountSync_ON;
extern std::atomic<bool> g_bRequest_ZemoAccountSync;

class ZemoAccountManager : public IAccountManager {
 public:
  using CServerMap = TAV::CTavMap<CStr, ZemoStaticServer, TAV::CStringElementTraitsI<CStr>>;
  using CTunnelSetMap =
      TAV::CTavMap<CStr, TavSocketClientTunnelInfoSet, TAV::CStringElementTraitsI<CStr>>;

  // --- Storage ------------------------------------------------------------

  // Empties the store, then loads the things file at `sPath` (remembered
  // as the file that saves write). A missing file leaves the store empty
  // (true). Failures, each of which also blocks saving: "Cannot Read: " +
  // path + ": " + cause (also "too large"); "Cannot decrypt Local-Saved
  // Zemo Servers: " + path + ": " + cause; "Cannot parse AcctManager
  // file: " + path + ": " + cause. The store keeps what was read.
  bool LoadServerAccounts(const CStr& sPath, TavTermErr& err, CStr& sErr);
  // Writes the store to the things file it loaded, with a backup of the
  // old file. Fails with kind 6 and "SaveServerAccounts: not saved: " +
  // the load's error while a failed load blocks it (or "the things file
  // was never loaded" before the first load: an unloaded store would
  // replace the user's lists); with "TavCryptProtectStrA: ",
  // "QzWriteFileFromString: " or the move's error otherwise, the old file
  // left in place.
  bool SaveServerAccounts(const CStr& sReason, TavTermErr& err, CStr& sErr);
  // True while a failed load blocks saving and synchronising; `sWhy` is
  // then the load's error.
  bool IsSaveBlocked(CStr& sWhy);
  // Both lists emptied, generation and things time 0 (the block stays).
  void Empty();
  bool PutTic(TavStream& stream, TavTermErr& err, CStr& sErr);
  // Reads the Tic form over the store. A key met twice keeps the later
  // record; "TIC_GET_OBJ_KEY_MAP: key already in map: ZemoStaticServer: "
  // (or "TavSocketClientTunnelInfoSet: ") + key is then in `sErr` and in
  // the log, and the read goes on.
  bool GetTic(TavStream& stream, TavTermErr& err, CStr& sErr);
  // "m_static_servers=%d m_tunnels=%d".
  CStr SumA();

  // --- Static servers (kind 6 on every failure) ---------------------------

  bool AddNewStaticServer(const CStr& sKey, const QzConnectInfo& conn, const CStr& sHomePath,
                          TavTermErr& err, CStr& sErr);
  // True also for a key that is not there (the error is filled and logged).
  bool DeleteStaticServerByKey(const CStr& sKey, TavTermErr& err, CStr& sErr);
  bool RenameStaticServer(const CStr& sKey, const CStr& sNewName, TavTermErr& err, CStr& sErr);
  // A changed connection is stored with its URL cut to scheme and server.
  bool UpdateStaticServer(const CStr& sKey, const QzConnectInfo& conn, const CStr& sHomePath,
                          TavTermErr& err, CStr& sErr);
  bool UpdateStaticServerTunnelSet(const CStr& sKey, const CStr& sTunnelSetKey, TavTermErr& err,
                                   CStr& sErr);
  bool GetStaticServerByKey(const CStr& sKey, ZemoStaticServer& server, TavTermErr& err,
                            CStr& sErr);
  // The coordinates' connection and account name from the static server of
  // their account key.
  bool ResolveStaticServer(QzFolderCoords& coords, TavTermErr& err, CStr& sErr);
  // `acct` reset, then key, display name, home path and connection.
  static void StaticAccountToQzServerAccount(const ZemoStaticServer& server,
                                             QzServerAccount& acct);
  // Adds or replaces a static server under its key, unchecked (for tools
  // and tests that fill a store).
  void SetStaticServer(const ZemoStaticServer& server);
  int GetStaticServerCount();

  // --- Tunnel sets (kind 6 on every failure) -------------------------------

  // `set` takes `sKey` as its own key (its name) before a copy is stored.
  bool AddNewTunnelSet(const CStr& sKey, TavSocketClientTunnelInfoSet& set, TavTermErr& err,
                       CStr& sErr);
  bool UpdateTunnelSetByKey(const CStr& sKey, const TavSocketClientTunnelInfoSet& set,
                            TavTermErr& err, CStr& sErr);
  bool DeleteTunnelSetByKey(const CStr& sKey, TavTermErr& err, CStr& sErr);
  bool GetTunnelSetByKey(const CStr& sKey, TavSocketClientTunnelInfoSet& set, TavTermErr& err,
                         CStr& sErr);
  int GetTunnelSetCount();

  // --- Accounts -------------------------------------------------------------

  // `acct` := the built-in account or static server of `sKey`; "empty
  // Account Key", "Server Account not found at Key " + key.
  bool LookupAny(const CStr& sKey, QzServerAccount& acct, TavTermErr& err, CStr& sErr);

  // IAccountManager. Only SMB accounts ("smbd://") can be added or
  // changed here; bookmarks and folder options are refused ("Zemo Accounts
  // are read-only").
  bool ResolveConnAM(QzFolderCoords& coords, TavTermErr& err, CStr& sErr) override;
  void ListAccountsForFs(const CStr& sFsName, TAV::CTavList<CStr>& keys) override;
  bool GetServerAccountByKey(const CStr& sKey, QzServerAccount& acct, TavTermErr& err,
                             CStr& sErr) override;
  bool GetAccountConnByKey(const CStr& sKey, QzConnectInfo& conn) override;
  bool AddNewAccount(const QzConnectInfo& conn, const CStr& sHomePath, bool bUnused,
                     CStr& sNewKey, TavTermErr& err, CStr& sErr) override;
  bool UpdateAccount(const CStr& sKey, const QzConnectInfo& conn, TavTermErr& err,
                     CStr& sErr) override;
  bool UpdateHomePath(const CStr& sKey, const CStr& sHomePath, TavTermErr& err,
                      CStr& sErr) override;
  bool RenameAccount(const CStr& sKey, const CStr& sNewName, TavTermErr& err,
                     CStr& sErr) override;
  bool DeleteAccountByKey(const CStr& sKey, TavTermErr& err, CStr& sErr) override;
  bool SetFolderOptions(QzFolderCoords& coords, TavTermErr& err, CStr& sErr) override;
  bool DeleteFolderOptions(QzFolderCoords& coords, TavTermErr& err, CStr& sErr) override;
  void GetNamedBookmarks(CNamedBookmarkMap& map) override;
  bool FindNamedBmk(const CStr& sName, QzFolderCoords& coords) override;
  bool AddNamedBmk(const QzFolderCoords& coords, TavTermErr& err, CStr& sErr) override;
  bool SetNamedBmk(const QzFolderCoords& coords, TavTermErr& err, CStr& sErr) override;
  bool DeleteNamedBmk(const CStr& sName, TavTermErr& err, CStr& sErr) override;
  bool LoadIfChanged(QzFolderCoords& coords, TavTermErr& err, CStr& sErr) override;
  // Raises the generation, stamps the things time and saves; on success
  // requests a synchronisation when it is on and a user is signed in.
  // Failure: "SaveServerAccounts: " + the save's error.
  bool SaveAndSyncInWorker(const CStr& sReason, TavTermErr& err, CStr& sErr) override;
  void RequestServerAccountSync() override;
  // With a request pending, synchronisation on and a user signed in: one
  // exchange with the mediator of this program's product (a failure is
  // logged). The request is cleared in any case.
  void DoServerAccountSyncIfRequested(ICopyCallbacks* pCallbacks) override;
  // One exchange of the lists with the mediator as the signed-in account
  // (`g_QzAcct_conn`): "/start-txn-misc", then "/sync-zemo-things" on the
  // same connection with the store's Tic form encrypted with the account
  // password (`QzEncryptStringA`, the password as UTF-16) and the headers
  // "zm-things-gen" and "zm-things-time" ("%y%m%d-%H%M%S" local time,
  // "(null-time)" for 0). When the reply says "zm-global-wins: 1" the
  // mediator's copy (an empty body: empty lists) replaces both lists, its
  // "zm-things-gen" becomes the generation when it is a number, and the
  // store is saved. The store lock is held from the Tic form to the save.
  // Failures change nothing (but a failed final save): "Connecting to
  // Mediator: ", "Talking to Mediator: ", "ZmeoAccountSync: not
  // synchronised: " (a store that did not load is never sent), "Not
  // Mediator Response: " (no or another "med-tag"), "ZmeoAccountSync:
  // cannot decrypt: ", "MedSync GetTic: ", "SyncServerAcctsWithMediator: "
  // + the save's error.
  bool SyncServerAcctsWithMediator(const QztpProduct& product, ICopyCallbacks* pCallbacks,
                                   TavTermErr& err, CStr& sErr);

  int64_t GetGeneration();
  CTime GetThingsTime();

 private:
  bool ReadServerList(TavStream& stream, TavTermErr& err, CStr& sErr);
  bool ReadTunnelList(TavStream& stream, TavTermErr& err, CStr& sErr);
  bool CheckSmbAccount(const char* pszTag, const CStr& sKey, ZemoStaticServer& server,
                       TavTermErr& err, CStr& sErr);
  bool LoadFailed(const CStr& sText, TavTermErr err, TavTermErr& errOut, CStr& sErr);

  CServerMap m_servers;
  CTunnelSetMap m_tunnelSets;
  int64_t m_nGeneration = 0;
  CTime m_tThingsTime;
  CStr m_sPath;             // the things file loaded last
  bool m_bSaveBlocked = true;  // until a load succeeds
  CStr m_sBlockedWhy = "the things file was never loaded";  // why saves are refused
};

// The store of the process.
extern ZemoAccountManager g_zemo_acct_manager;
ZemoAccountManager* ZmGetAccountManager();
// With a request pending: one exchange of the process's store when a user
// is signed in, whatever `g_bZemoAccountSync_ON` says (with the
// process-wide callbacks); the request is cleared.
void ZmDoJobsAccountSyncIfRequested(ICopyCallbacks* pCallbacks);
