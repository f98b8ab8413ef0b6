// qz-relay-receiver.h: the relay receiver, which serves one client session
// through a forwarder (a relay of the mediator service) when the client
// cannot reach this server directly.
//
// The server connects out to the forwarder, announces the connection with
// "POST /PipeServerStart" (headers "user", "computer", "ticket" = "x",
// "x-tav-session") and from then on reads the client's requests from that
// connection and answers them on it, as the router would: QZTP
// transactions go to the transaction entry (which bounds and reads their
// bodies itself: 413 past the verbs' bound, 411 without a length), public
// links to their handler, "/web-ui" requests to the browser tunnel
// (fileserver/qz-browser-tunnel.h); any other request ends the
// relay. Bodies of the other requests are bounded too (64 KiB, 411
// without a length) before a byte of them is held.
//
// A start (`QzStartReceiverThread`) comes from the UDP receiver on a
// pick-up or from the transaction entry on "NewCloneSession". It finds or
// makes the session in the server user's registry record and starts one
// receiver thread ("ReceiverU", a child of `pParent` in the server tree)
// unless one already serves the session at the same or a later attempt.
// When the relay ends, the session stays in the registry (its file system
// too, unless `g_bDisconnectFileSystemOnConnectionLoss` is set and it is
// idle), so that the client can come back through a new relay.
//
// Stopping: the tree's stop aborts the relay connection, which ends a
// blocked receive; the thread then ends.
#pragma once

#include <atomic>

#include "fileserver/qz-serv-account.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-server-auth.h"
#include "portable/net/tav-server-tree.h"
#include "qztp/qm-arrange-record.h"
#include "qztp/qm-server-session.h"

// When set (the initial value), the end of a relay drops the session's
// file system if it is idle; the daemon clears it at start-up.
extern std::atomic<bool> g_bDisconnectFileSystemOnConnectionLoss;
// This server's external address is the registration's
// (`QzGetMyExtIpAddr`, qz-registration.h): a forwarder there sits behind
// the same router and is reached at its local address.

class QzReceiverSessionServer : public TavServerTreeNode {
 public:
  QzReceiverSessionServer();
  ~QzReceiverSessionServer() override;

  bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  void StopAll(const TAV::CStringT<char>& sReason) override;
  // The handshake and the serving loop; `bContinue` is true throughout.
  bool FetchAndServe(bool& bContinue, TavTermErr& err, TAV::CStringT<char>& sErr);

  CRefCountingPtr<QmDirectOrReceiverSession> m_pSess;
  QzServAccount m_account;
  TAV::CStringT<char> m_sUserId, m_sCompId, m_sSessionId;
  TAV::CStringT<char> m_sForwUserId, m_sForwCompId;
  TAV::CStringT<char> m_sForwAddr, m_sForwLocalAddr;
  int32_t m_nForwPort = 0, m_nForwLocalPort = 0;
  TavHttpConnection m_pipe;

 private:
  bool ServeOne(TavHttpServerTxn& txn, QzServAuthSession& auth, bool& bGoOn, TavTermErr& err,
                TAV::CStringT<char>& sErr);
  void AfterRelay();
};

// Starts (or finds) the relay receiver of the arranged session of the
// server user `sServerUserId`, as a child of `pParent` (the user's UDP
// receiver, or the tree the request came through); `sCompId` is this
// server's computer id as the caller knows it. True when a receiver was
// started (`bStarted`) or one already serves the session at this or a
// later attempt. Failures: kind 6 "User not here: " + id (no registry
// record), the store's text (no such account), "Cannot Start Receiver
// worker thread: " + text.
bool QzStartReceiverThread(const QmArrangeConnectComputer& arr, TavServerTreeNode* pParent,
                           const TAV::CStringT<char>& sServerUserId,
                           const TAV::CStringT<char>& sCompId, bool& bStarted, TavTermErr& err,
                           TAV::CStringT<char>& sErr);
