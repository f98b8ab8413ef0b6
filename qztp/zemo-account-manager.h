// zemo-account-manager.h: the store of the servers a user added by hand
// (static servers) and of the user's tunnel sets, kept in the things file
// "zemo-things.tic".
//
// The things file holds one text: the store's Tic form protected for this
// computer (`TavCryptProtectStrA`, "encrypted_per_cmp-..."). The Tic form:
//   "[" "g" generation "h" things time (seconds)
//       "s(" (LF static server)* ")" "t(" (LF tunnel set)* ")" "]"
// and a static server "[" "c" connection "h" home path "k" key "n" name
// "t" tunnel-set key "]" (the connection's own Tic form, its secrets in
// their in-memory form since the whole text is protected afterwards).
//
// What this unit holds so far is what the server daemon needs: loading
// the file and counting its static servers, and writing the Tic form.
// Tunnel sets are read past and not kept (their records are not part of
// this system yet), so the store never writes a things file back.
//
// Thread-safety: `g_ZemoAccounts_CritSec` guards all data of the store;
// every member takes it.
#pragma once

#include "filesys/qz-connect-info.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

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

class ZemoAccountManager {
 public:
  using CServerMap = TAV::CTavMap<TAV::CStringT<char>, ZemoStaticServer,
                                  TAV::CStringElementTraitsI<TAV::CStringT<char>>>;

  // Empties the store, then loads the things file at `sPath`. A missing
  // file, or one that cannot be read, is logged and leaves the store empty
  // (true). Failures: "Cannot decrypt Local-Saved Zemo Servers: " + path +
  // ": " + cause; "Cannot parse AcctManager file: " + path + ": " + cause;
  // the store keeps what was read before the failure.
  bool LoadServerAccounts(const TAV::CStringT<char>& sPath, TavTermErr& err,
                          TAV::CStringT<char>& sErr);
  // Both lists emptied, generation and things time 0.
  void Empty();
  // The Tic form of the file comment (tunnel sets: an empty list).
  bool PutTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Reads the Tic form over the store. A key met twice keeps the later
  // record; "TIC_GET_OBJ_KEY_MAP: key already in map: ZemoStaticServer: "
  // + key is then in `sErr` and in the log, and the read goes on.
  bool GetTic(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  // Adds or replaces a static server under its key (used to fill the store
  // before a `PutTic`).
  void SetStaticServer(const ZemoStaticServer& server);
  int GetStaticServerCount();
  int GetTunnelSetCount();  // the sets the last read passed over
  // "m_static_servers=%d m_tunnels=%d".
  TAV::CStringT<char> SumA();

 private:
  bool ReadServerList(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool SkipTunnelList(TavStream& stream, TavTermErr& err, TAV::CStringT<char>& sErr);

  CServerMap m_servers;
  int m_nTunnelSets = 0;
  int64_t m_nGeneration = 0;
  uint32_t m_nThingsTime = 0;
};

// The store of the process.
extern ZemoAccountManager g_zemo_acct_manager;
ZemoAccountManager* ZmGetAccountManager();
