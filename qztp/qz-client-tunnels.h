// qz-client-tunnels.h: client-side tunnels, the local ends of TCP services
// on the account's remote computers.
//
// A tunnel listens on a kernel-chosen port of 127.0.0.1. Every connection
// accepted there gets its own thread, which opens a transfer-protocol
// session to the remote computer (a clone of the listener's primary
// transport), asks the remote server with "BuildTcpTunnel" to connect to
// the service, and from then on relays raw bytes both ways over the
// session's HTTP connection. A viewer program may be started against the
// local port (the client-start function); the listener ends with it.
//
//   TavClientTunnelPtr pTunnel;
//   if (!QzTunnelConnect(product, ci, "127.0.0.1:8080", 0, "", "", "", nullptr, pTunnel,
//                        err, sErr))
//     ...                                  // sErr: why the first set-up failed
//   connect to 127.0.0.1:pTunnel->m_nLocalPort ...
//   CloseClientSideTunnel(ci.m_sUrlA, 0);
//
// Tunnels are shared: the table and every lookup hold a reference, so a
// tunnel closed by one thread stays usable (stopped) for another that
// still holds it. Only the user who runs this program is served: a
// connection whose socket another local user owns is closed at once
// (portable/net/tav-peer-cred.h). Waiting for a set-up is bounded, and a
// listener that ends with its viewer before any connection was set up
// counts as a failed set-up ("client program ended before connecting").
//
// Locks: the table's "g_Client_Tunnels_guard", then a tunnel's
// "TavClientSideTunnel::m_Lock" (held while it is opened), then a
// listener's "PrimaryTransport_cs". Threads: one accept thread per
// listener, one thread per tunnelled connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "portable/core/tav-base.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/files/tav-process.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-server-tree.h"
#include "portable/net/tav-socket-tunnel-info.h"
#include "portable/streams/tav-stream.h"
#include "portable/sys/tav-lock.h"
#include "qztp/qztp-conn-info.h"
#include "qztp/qztp-product.h"
#include "qztp/qztp-transport.h"

// Service types of a tunnel.
enum : int32_t {
  kQzTunnelGeneric = 0,      // the target text is host:port
  kQzTunnelRemoteDesktop = 1,
  kQzTunnelVnc = 2,
  kQzTunnelWebProxy = 3,
  kQzTunnelSetQztp = 4,      // a tunnel set of port forwards; target host:port
  kQzTunnelSetSsh = 5,
  kQzTunnelSshTerminal = 16,
};

// Starts the viewer for a tunnel: program name, its two arguments, the
// connection description, the local port; fills the process handle. False
// with the reason in the message.
using QzTunnelClientStartFn = bool (*)(const TAV::CStringT<char>& sClientExe,
                                       const TAV::CStringT<char>& sArg1,
                                       const TAV::CStringT<char>& sArg2, const QztpConnInfo& ci,
                                       int nLocalPort, CTavProcessHandle& process,
                                       TAV::CStringT<char>& sMsg);

struct TavClientTunnelKey {
  TAV::CStringT<char> m_sUrl;
  int32_t m_nServiceType = 0;
  bool operator==(const TavClientTunnelKey& o) const {
    return m_nServiceType == o.m_nServiceType && m_sUrl == o.m_sUrl;
  }
  // h = h * 33 + c over the URL's bytes as signed chars, then + the type.
  uint32_t Hash() const;
};

class TavClientSideTunnel;
using TavClientTunnelPtr = std::shared_ptr<TavClientSideTunnel>;

class TavClientSideTunnel {
 public:
  TavClientSideTunnel(const TAV::CStringT<char>& sUrl, int32_t nServiceType);
  ~TavClientSideTunnel();
  TavClientSideTunnel(const TavClientSideTunnel&) = delete;
  TavClientSideTunnel& operator=(const TavClientSideTunnel&) = delete;

  // The log, progress and stop callbacks of everything that runs for the
  // tunnel (the server tree's).
  ICopyCallbacks* Callbacks() { return &m_serverTree.m_progress; }

  // Waits until `nCount` set-ups have finished: true when the last one
  // succeeded, false with its message otherwise; false with the stop's
  // error when the tunnel is stopped, and with kind 15 "tunnel set-up did
  // not finish within %d seconds" after `nLimitSec`.
  bool WaitForState(int32_t nCount, TavTermErr& err, TAV::CStringT<char>& sErr,
                    int nLimitSec = kDefaultWaitSec);

  // One set-up finished: its message (empty on success) is kept and the
  // counter rises. Any thread.
  void FinishSetUp(const TAV::CStringT<char>& sError);
  TAV::CStringT<char> GetError();
  // No set-up finished yet, no error: for a reopen.
  void ResetSetUp();

  // Stops the tunnel's servers with `sReason` and waits for them (up to 30
  // seconds); the tree can be started again afterwards.
  void StopServers(const TAV::CStringT<char>& sReason);

  static constexpr int kDefaultWaitSec = 180;

  const TAV::CStringT<char> m_sUrl;
  TavServerTreeRoot m_serverTree;
  const int32_t m_nServiceType;
  std::atomic<int32_t> m_nLocalPort{0};
  TAV::CStringT<char> m_sTunnelSetKey;
  CTavProcessHandle m_clientProcess;  // under m_procLock
  QzAutoCriticalSection m_procLock{"TavClientSideTunnel::m_procLock"};
  void* m_pContext = nullptr;
  void (*m_pfnFree)(TavClientSideTunnel*) = nullptr;
  std::atomic<int32_t> m_nState{0};
  QzAutoCriticalSection m_Lock{"TavClientSideTunnel::m_Lock"};

 private:
  QzAutoCriticalSection m_errLock{"TavClientSideTunnel::m_errLock"};
  TAV::CStringT<char> m_sError;
  TAV::CStringT<char> m_sStopReason;  // of the latest StopServers
  std::atomic<uint32_t> m_nStops{0};
};

// Opens (or reopens) the tunnel of (ci.m_sUrlA, nServiceType) and waits
// until its first connection is set up (or the viewer failed or ended).
// `pTunnel` holds the tunnel whenever it was made, also on failure.
bool QzTunnelConnect(const QztpProduct& product, const QztpConnInfo& ci,
                     const TAV::CStringT<char>& sTarget, int32_t nServiceType,
                     const TAV::CStringT<char>& sClientExe, const TAV::CStringT<char>& sArg1,
                     const TAV::CStringT<char>& sArg2, QzTunnelClientStartFn pfnClientStart,
                     TavClientTunnelPtr& pTunnel, TavTermErr& err, TAV::CStringT<char>& sErr);

// Opens the switched-on tunnels of a tunnel set to the computer of
// `ci.m_sUrlA`: one listener per tunnel on its own local port of
// 127.0.0.1 (serving only this program's user, as every tunnel here),
// each connection carried to the tunnel's remote host ("localhost", the
// computer itself, when empty) and port. All ports are bound before any
// listener starts; then the tunnel is registered under (URL,
// kQzTunnelSetQztp) with the set's key (its name). A set with no
// switched-on tunnel opens with no port. Failures leave nothing
// registered and nothing listening: kind 6 "QZTP Tunnel \"<comment>\" has
// not been started: " + the bind error for a port that is 0 or taken (the
// listener's name stands for an empty comment); "QZTP tunnels run already
// for \"<URL>\"" while the URL has a registered tunnel set; those of
// `QzTunnelConnect` for a URL that is not a QZTP one or this computer.
bool QzTunnelSetStart(const QztpProduct& product, const QztpConnInfo& ci,
                      const TavSocketClientTunnelInfoSet& set, TavClientTunnelPtr& pTunnel,
                      TavTermErr& err, TAV::CStringT<char>& sErr);

// "CheckAvailableServices" "remote-desktop": the ports of the reply's
// "x-service-rdc-port", "x-service-vnc-port", "x-service-webproxy-port"
// (absent ones leave the outputs alone).
bool QzAskAboutRemoteTunnels(QztpTransport& transport, int& nRdcPort, int& nVncPort,
                             int& nWebProxyPort, TavTermErr& err, TAV::CStringT<char>& sErr);

// Adds a tunnel made elsewhere (a tunnel set, a terminal session) to the
// table, replacing the entry of its key.
void QzTunnelAdd(const TavClientTunnelPtr& pTunnel);
TavClientTunnelPtr GetClientSideTunnel(const TAV::CStringT<char>& sUrl, int32_t nServiceType);
// The first tunnel with that tunnel-set key; a terminal session (type 16)
// whose process has ended is dropped instead (null).
TavClientTunnelPtr GetClientSideTunnelByTunnelKey(const TAV::CStringT<char>& sKey);
bool GetTunnelSetKeyByServerUrl(const TAV::CStringT<char>& sUrl, TAV::CStringT<char>& sKey,
                                int32_t& nServiceType);
// Stops the tunnel, releases its context and removes the entry; whether it
// existed.
bool CloseClientSideTunnel(const TAV::CStringT<char>& sUrl, int32_t nServiceType);
// The tunnel's server tree; with `bLive`, null when it holds no servers.
TavServerTreeRoot* QzTunnelFindByServer(const TAV::CStringT<char>& sUrl, int32_t nServiceType,
                                        bool bLive);
// Stops every tunnel ("User Close") and releases the contexts; the
// entries stay.
void QzTunnelsShutDown();

// "GetOsUserAccounts": the remote computer's accounts, a body of Tic
// records (`TavOsUserProps` of the platform layer, or any record with a
// `GetTic`), appended to `list` until the body ends. False when a record
// does not read (those read before stay) or the transaction fails.
template <typename TRecord>
bool QztpGetOsUserAccounts(QztpTransport& transport, TAV::CTavList<TRecord>& list,
                           TavTermErr& err, TAV::CStringT<char>& sErr) {
  TavHttpTxn txn;
  if (!transport.QztpSendRecv(txn, "GetOsUserAccounts", "", err, sErr)) return false;
  TavStrStream stream(txn.m_sRecvBodyStrA);
  if (!stream.Open(true, err, sErr)) return false;
  for (;;) {
    unsigned char ch = 0;
    TavTermErr errPeek;
    TAV::CStringT<char> sPeek;
    if (!stream.Peek(ch, errPeek, sPeek)) {
      if (stream.IsEof()) return true;
      err = errPeek;
      sErr = sPeek;
      return false;
    }
    TRecord rec;
    if (!rec.GetTic(stream, err, sErr)) return false;
    list.AddTail(rec);
  }
}

// Pairs the two legs of a relayed connection: waits (up to 60 one-second
// rounds) until slot A holds a socket and the given ready flags are set.
bool QzWaitForSocket(std::atomic<vSocket*>& slotA, std::atomic<vSocket*>& slotB,
                     std::atomic<bool>* pReadyA, std::atomic<bool>* pReadyB,
                     std::atomic<bool>* pAbandon, ICopyCallbacks* pCallbacks, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
