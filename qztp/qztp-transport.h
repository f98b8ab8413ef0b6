// qztp-transport.h: `QztpTransport`, the client end of one QZTP session.
//
// A session carries the protocol's transactions (HTTP POST "/" + verb)
// from this device to one computer over one kept-alive HTTP connection,
// directly to the computer's address or through a relay ("forwarder")
// that the mediator assigns. The transport owns the connection
// description, the resolved coordinates, the HTTP target and connection,
// the session id, four sequence counters and copies of the requests in
// flight (the conveyor), so that every unanswered request is sent again
// after a broken connection.
//
//   QztpTransport t;
//   QztpConnInfo ci;  ci.m_sUrlA = "qztps://mac1.john.zemo/"; ...
//   if (!t.PrepareTransport(ci, pCallbacks, err, sErr)) return false;
//   TavHttpTxn txn;
//   txn.m_reqHeaders.SetOutHeader("dix", "7");
//   if (!t.QztpSendRecv(txn, "ReadBufPosn", "", err, sErr)) return false;
//
// Pipelining: `QztpReqStoreSend` puts requests on the wire without
// waiting, `QztpRspRecvStore` hands the answers out in order; a failed
// request surfaces when its answer's turn comes.
//
// Wire framing (FORMAT.md, "QZTP request and response headers"): every
// request carries "x-tav-session", "x-tav-seqno", "uri", the identity
// headers (qz-mediator-conn.h) and the routing headers; its answer must
// carry the same "x-tav-seqno". An answer with a missing or different
// number is refused (kind 9, the connection dropped): it belongs to
// another request.
//
// Where the work lives: framing and the three call forms in
// qztp-transport.cpp, the send and receive state machine in
// qztp-machine*.cpp, resolution through the mediator in qztp-resolve.cpp,
// the connection cache in qztp-cache.h, clones in qztp-clone.cpp, the
// multiplexed waits in qztp-multiplex.cpp (contracts in qztp-multiplex.h).
//
// Secrets: no log line carries the password, the ticket or the session
// signature; the password is held garbled in the connection description.
//
// Thread-safety: one transport is used by one thread at a time; only
// `ForceStop` may come from another thread. The connection cache has its
// own lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-backoff.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-txn.h"
#include "portable/net/tav-sock-event.h"
#include "portable/sys/tav-time.h"
#include "qztp/qm-arrange-record.h"
#include "qztp/qz-mediator-conn.h"
#include "qztp/qztp-conn-info.h"
#include "qztp/qztp-product.h"

class QztpTransport;

// The mounter's session-clone interface, set on clones of a mounted file
// system; it serialises the three calls under its own lock.
class CRefSession {
 public:
  virtual ~CRefSession() = default;
  // Have the reference transport create a clone session for `pTransport`'s
  // relayed connection.
  virtual bool NewCloneSession(QztpTransport* pTransport, QmArrangeConnectComputer& arrange,
                               TavTermErr& err, TAV::CStringT<char>& sErr) = 0;
  // True when `pTransport` starts reconnecting, false when a new
  // connection is up.
  virtual void AnnounceReconnect(QztpTransport* pTransport, bool bStarting) = 0;
  // Whether `pTransport` is the reference transport (which arranges its
  // own relay).
  virtual bool isReference(QztpTransport* pTransport) = 0;
};

// One request in flight: the transaction and the outcome recorded for it.
struct QztpStoredTxn {
  TavHttpTxn m_txn;
  bool m_bOk = false;  // the last send or receive of it succeeded
  TavTermErr m_err;    // its error when not
  TAV::CStringT<char> m_sErrA;
};

class QztpTransport {
 public:
  // Limits of one state machine call.
  static constexpr int kMaxPasses = 4;
  static constexpr int kMaxAttempts = 199;
  static constexpr int kMaxAuthReResolves = 2;

  // Every member built, the default product set up, then `Init`.
  QztpTransport();
  // `Init`; the connection closes.
  virtual ~QztpTransport();
  QztpTransport(const QztpTransport&) = delete;
  QztpTransport& operator=(const QztpTransport&) = delete;

  // A blank transport: no callbacks, empty coordinates and description,
  // HTTP target at its defaults, retries allowed, other flags false, way
  // undecided (-1), strings empty, counters 1, conveyor empty, back-off
  // reset.
  void Init();
  // `Init`, keeps the callbacks and the description, makes a session id
  // and decides virtual or plain addressing from the URL's host. Failure:
  // kind 6 "m_sToCompIdVirtA is empty" for a host that is only "." and the
  // product word.
  bool PrepareTransport(const QztpConnInfo& ci, ICopyCallbacks* pCallbacks, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  // A new session id "S-<computer>-<yymmdd>_<hhmmss>-<pid hex>-<thread>-<counter>".
  void GenerateUniqSession();
  // The callbacks here, in the connection, its socket and the back-off;
  // restarts the back-off clock.
  void SetCallbacks(ICopyCallbacks* pCallbacks);
  // Aborts the connection at once; any thread.
  void ForceStop(const char* pszReason);

  // One synchronous transaction: frames `txn` with `sVerb` and the path
  // argument, sends it, waits for its answer and copies it back into
  // `txn`. False with the error recorded for it (refined by the answer's
  // "x-tav-err" and "reason") or the transport's.
  bool QztpSendRecv(TavHttpTxn& txn, const TAV::CStringT<char>& sVerb,
                    const TAV::CStringT<char>& sPathArg, TavTermErr& err,
                    TAV::CStringT<char>& sErr);
  // Pipelining: puts one request on the wire without waiting for answers.
  bool QztpReqStoreSend(TavHttpTxn& txn, const TAV::CStringT<char>& sVerb,
                        const TAV::CStringT<char>& sPathArg, TavTermErr& err,
                        TAV::CStringT<char>& sErr);
  // Pipelining: the answer of the oldest request not yet handed out. Where
  // `txn` brings memory for the body (`m_pRecvBodyDest`), a body still to
  // come that fits it is received there (`m_bRecvBodyInDest` then set).
  bool QztpRspRecvStore(TavHttpTxn& txn, TavTermErr& err, TAV::CStringT<char>& sErr);
  // "SimplePing" without reconnects or re-resolution and with a 15-second
  // back-off limit; a success allows retries again.
  bool Ping(TavTermErr& err, TAV::CStringT<char>& sErr);

  // "server=%s ssl=%i DirectConn=%i ForwCompId=%s host=%s intl_ip=%s
  // my_ip=%s %s:%i".
  TAV::CStringT<char> GetFSStat() const;
  // Direct: the way is direct; can multiplex: always; busy tunnel: inside
  // a proxy CONNECT exchange.
  void GetFSSpecs(bool& bDirect, bool& bCanMultiplex, bool& bBusyTunnel) const;
  // Multiplexed mode for pipelining workers: a non-blocking socket (with
  // `bSmallSendBuffer` a minimal send buffer and TCP no-delay; without it,
  // on TLS, a writer thread of the connection's own that writes the
  // records to the kernel, vSocket::UseTlsWriter).
  bool StartMultiplexing(bool bSmallSendBuffer, TavTermErr& err, TAV::CStringT<char>& sErr);
  bool StopMultiplexing(TavTermErr& err, TAV::CStringT<char>& sErr);
  // One wait step of a worker that pipelines on the multiplexed socket
  // (qztp-multiplex.cpp): flushes pending requests (`bFlush`: until all
  // are written) and/or waits for the next answer to be whole in the
  // receive buffer (`bPeek`), and wakes on `pWake`. Returns true with
  // `bFlushed` (everything written), with `bResponseReady` and
  // `nResponseLength` (the answer's size; collect it with
  // `QztpRspRecvStore`), or with neither when the event fired.
  bool Multiplexing(bool bFlush, bool bPeek, bool& bFlushed, bool& bResponseReady,
                    CSocketEvent* pWake, bool b32KBuffer, ICopyCallbacks* pCallbacks,
                    int64_t& nResponseLength, TavTermErr& err, TAV::CStringT<char>& sErr);

  // A second session to the same computer in `clone` (qztp-clone.cpp).
  bool CloneTransport(QztpTransport& clone, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Asks the forwarder for a session for the clone whose record is
  // `arrange` and tells the computer with "NewCloneSession".
  bool NewCloneSessionTxn(QmArrangeConnectComputer& arrange, TavTermErr& err,
                          TAV::CStringT<char>& sErr);

  // Optionally empties the conveyor, drops the connection and sets the
  // three other counters to the next request number.
  bool RemoveTxnsDisconnect(bool bRemoveAll, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Every unanswered request is sent again (level 2 when disconnecting,
  // else 5).
  void SetSendAgain(const TAV::CStringT<char>& sMsg, bool bDisconnect);
  // Back to unresolved: as `SetSendAgain`, HTTP target reset, coordinates
  // emptied, the cache entry's attempt time stamped.
  void SetResolveAgain(const TAV::CStringT<char>& sMsg, bool bDisconnect);
  // Asks the mediator where the computer is (qztp-resolve.cpp).
  bool ResolveComp(QmArrangeConnectComputer& arrange, TavTermErr& err, TAV::CStringT<char>& sErr);
  // The engine under the three call forms (qztp-machine.cpp).
  bool QztpSendRecvMachine(TavTermErr& err, TAV::CStringT<char>& sErr);

  // Stops the connection cache's background tests (program end).
  static void Cleanup();

  // ---- the record (see the header of each unit for who writes what) ----
  ICopyCallbacks* m_pCallbacks = nullptr;  // not owned
  QztpProduct m_product;
  QmArrangeConnectComputer m_arrange;
  QztpConnInfo m_connInfo;
  TavHttpConnectoid m_connectoid;
  TavHttpConnection m_http;
  bool m_bRetry = true;
  bool m_bGaveUp = false;
  bool m_bVirtHost = false;
  bool m_bDirectOnly = false;
  bool m_bForwRequested = false;
  int32_t m_nDirectConn = -1;  // -1 undecided, 0 forwarder, 1 direct
  int32_t m_nArrangeAttempt = 0;
  CTime m_tLastResponse;
  TAV::CStringT<char> m_sIntlIpA;
  TAV::CStringT<char> m_sMyIpA;
  TAV::CStringT<char> m_sFromUserIdA;
  TAV::CStringT<char> m_sToUserIdVirtA;
  TAV::CStringT<char> m_sUserIdA;
  TAV::CStringT<char> m_sToCompIdVirtA;
  TAV::CStringT<char> m_sCompIdA;
  TAV::CStringT<char> m_sViaUserIdA;
  TAV::CStringT<char> m_sViaCompIdA;
  TAV::CStringT<char> m_sResolveKeyA;  // the connection cache's key of this session
  TAV::CStringT<char> m_sSessionIdA;
  TAV::CStringT<char> m_sTicketKeyA;
  TAV::CStringT<char> m_sTicketA;  // decrypted ticket; never logged
  TavHttpClienAuthtState m_authState;
  int32_t m_nSeqNoReqIn = 1;
  int32_t m_nSeqNoReqOut = 1;
  int32_t m_nSeqNoRspIn = 1;
  int32_t m_nSeqNoRspOut = 1;
  TAV::CTavMap<int32_t, QztpStoredTxn*> m_txns;  // owned values
  bool m_bWantSend = false;
  bool m_bWantRecv = false;
  bool m_bSent = false;
  bool m_bReceived = false;
  CRefSession* m_pRefSession = nullptr;  // not owned
  bool m_bClonePending = false;
  QzExpBackoff m_backoff;
  // Connections made so far (counted when one is up, before its first
  // request); never reset. A new connection may reach a server that was
  // restarted meanwhile and no longer holds what the session opened.
  uint32_t m_nConnectionsMade = 0;

  // Folder of the connection cache file; set before connecting.
  static TAV::CStringT<char> m_sProfileFolder;
  // Process-wide counter of session ids.
  static std::atomic<uint32_t> g_dwRequestCounter;

 protected:
  // ---- conveyor helpers (qztp-transport.cpp) ----
  QztpStoredTxn* FindTxn(int32_t nSeqNo);
  // Runs the machine until the answer under `m_nSeqNoRspOut` is in.
  bool ReceiveAnswer(TavTermErr& err, TAV::CStringT<char>& sErr);
  void StoreTxn(int32_t nSeqNo, const TavHttpTxn& txn);
  void RemoveTxn(int32_t nSeqNo);
  void EmptyTxns();
  void ResyncCounters();
  void DropAndResync(bool bEmpty);
  bool CollectAnswer(TavHttpTxn& txn, const char* pszWho, bool bEmptyOnMiss, TavTermErr& err,
                     TAV::CStringT<char>& sErr);
  void Frame(TavHttpTxn& txn, const TAV::CStringT<char>& sVerb,
             const TAV::CStringT<char>& sPathArg);
  void Log(int nLevel, const TAV::CStringT<char>& sText);

  // ---- state machine pieces (qztp-machine*.cpp) ----
  friend class QztpMachineCall;
};

// Installs `QztpTransport::Cleanup` as the file-system registry's
// transport clean-up (filesys/qz-file-sys-lib.h). Start-up only.
void QztpInstallFsCleanup();
