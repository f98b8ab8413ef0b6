// qz-udp-receiver.h: `QzUdpReceiverMainServer`, the UDP conversation of one
// registered server user with its assigned forwarder.
//
// A server reached through a forwarder opens the relayed connection
// itself, so it must learn when a client waits at the forwarder. The
// receiver sends "MEDPING" datagrams (every 20 s until the first
// "MEDBACK", then one at once, then every 40 s while answers come), which
// also keep the router's UDP path open, and starts a relay receiver for
// every "PICKUPSESSION" it gets, answering "PICKUPSESSACK". When the
// forwarder stays silent for 120 s it asks over HTTPS ("/PickupSessions",
// at most every 20 s) and acknowledges each start ("/PickupSessAck"); a
// forwarder it cannot reach sets `g_server.RegisterNow`, so registration
// re-tests or re-elects it. Datagram forms: fileserver/FORMAT.md.
//
// Whom it listens to. A datagram counts only when it comes from the
// address the receiver pings (the assigned forwarder's); anything else is
// counted in `m_nIgnored` and dropped. A pick-up, by UDP or TCP, is taken
// only when its arranged connection names the assigned forwarder (its
// computer and the address the relay receiver would connect to), so a
// datagram can never send this server's connections elsewhere. Datagrams
// are read up to 64 KiB.
//
// The relay receiver is started through `g_pQzStartReceiverThread`, which
// the relay receiver installs; without it every start fails with kind 6
// "relay receiver not available" (reported to the forwarder as usual).
//
// Thread-safety: the registration thread writes the user data and the
// assigned forwarder (`SetUserData`) while the receiver runs; they live
// behind the receiver's own lock and the thread reads a copy once per
// loop. `StopAll` may come from any thread: it only closes the UDP socket
// and aborts the HTTP connection. Ownership: a started node belongs to its
// thread; its destructor clears the user record's pointer to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"
#include "portable/net/tav-server-tree.h"
#include "portable/net/tav-udp-socket.h"
#include "qztp/qm-arrange-record.h"
#include "qztp/qm-comp-records.h"

class QzUdpReceiverMainServer;

// Starts (or finds) the relay receiver of an arranged session; `bStarted`
// tells whether a new thread was started. The relay receiver installs it.
using QzStartReceiverThreadFn = bool (*)(QmArrangeConnectComputer& arranged,
                                         QzUdpReceiverMainServer* pReceiver, bool& bStarted,
                                         TavTermErr& err, TAV::CStringT<char>& sErr);
extern std::atomic<QzStartReceiverThreadFn> g_pQzStartReceiverThread;

// The largest datagram read.
inline constexpr int kQzUdpMaxDatagram = 65536;
// The official forwarders' UDP and HTTPS ports.
inline constexpr int kQzOfficialForwUdpPort = 1333;
inline constexpr int kQzOfficialForwTcpPort = 443;

// True when `arranged` leads to the forwarder `forw`: the same computer,
// and the public (or, behind one router, local) address and port that the
// relay receiver connects to are the forwarder's. `sMyExtAddr` is this
// computer's external address.
bool QzIsPickupForForwarder(const QmArrangeConnectComputer& arranged, const QmCompToTest& forw,
                            const TAV::CStringT<char>& sMyExtAddr);

class QzUdpReceiverMainServer : public TavServerTreeNode {
 public:
  // The node "UDP Receiver " + `sUserId`, for that user.
  explicit QzUdpReceiverMainServer(const TAV::CStringT<char>& sUserId);
  ~QzUdpReceiverMainServer() override;

  // Runs `UdpReceiver` until it returns true; after a failure logs "UDP
  // Receiver Err: ", waits `m_nRestartWaitSec` (stop-aware) and runs it
  // again. True.
  bool ThreadFunc(TavTermErr& err, TAV::CStringT<char>& sErr) override;
  // Closes the UDP socket, aborts the connection, stops the children.
  void StopAll(const TAV::CStringT<char>& sReason) override;
  // The loop (file comment); false only when the UDP socket cannot be made.
  bool UdpReceiver(TavTermErr& err, TAV::CStringT<char>& sErr);

  // The user data and assigned forwarder (registration thread).
  void SetUserData(const TAV::CStringT<char>& sUserId, const TAV::CStringT<char>& sPassword,
                   const TAV::CStringT<char>& sCompId, const QmCompToTest& forw);
  void GetUserData(TAV::CStringT<char>& sUserId, TAV::CStringT<char>& sPassword,
                   TAV::CStringT<char>& sCompId, QmCompToTest& forw) const;
  TAV::CStringT<char> GetUserId() const;
  TAV::CStringT<char> GetComputerId() const;

  // Timers in seconds (tests shorten them before the thread starts).
  int m_nPingSec = 40;         // while answers come
  int m_nPingSilentSec = 20;   // before the first answer, or after silence
  int m_nSilentSec = 120;      // no "MEDBACK" this long: TCP pick-ups
  int m_nTcpPickupSec = 20;    // least time between two TCP pick-ups
  int m_nRestartWaitSec = 20;  // after a failed loop
  int m_nRecvWaitSec = 5;      // one receive wait

  // Counters for status and tests.
  std::atomic<int32_t> m_nPingsSent{0};
  std::atomic<int32_t> m_nMedBacks{0};
  std::atomic<int32_t> m_nPickups{0};  // pick-ups handed to the relay receiver
  std::atomic<int32_t> m_nIgnored{0};  // datagrams or pick-ups refused
  std::atomic<int32_t> m_nTcpPickups{0};
  std::atomic<int32_t> m_nLocalUdpPort{0};  // the socket's port once it sent

 private:
  struct CTargets {
    QmCompToTest forw;
    TAV::CStringT<char> sUdpHost, sTcpHost;
    int nUdpPort = 0, nTcpPort = 0;
  };
  void ChangeForwarder(CTargets& t, const QmCompToTest& newForw);
  void HandleDatagram(const CTargets& t, const TAV::CStringT<char>& sData,
                      const TAV::CStringT<char>& sFrom, int nFromPort, bool& bPingNow, time_t nNow);
  void UdpPickup(const CTargets& t, const TAV::CStringT<char>& sTo,
                 const TAV::CStringT<char>& sFrom, int nFromPort);
  void TcpPickup(const CTargets& t);
  // The start through the hook, refusing an arrangement of another
  // forwarder. False with the reason.
  bool StartSession(const CTargets& t, QmArrangeConnectComputer& arranged, bool& bStarted,
                    TavTermErr& err, TAV::CStringT<char>& sErr);
  bool StopAsked();

  mutable std::mutex m_lock;  // guards the four fields below
  TAV::CStringT<char> m_sUserId, m_sPassword, m_sCompId;
  QmCompToTest m_forw;

  vUdpSocket m_udp;
  TavHttpConnection m_conn;
  int32_t m_nSeq = 0;
  time_t m_tLastPing = 0;
  time_t m_tLastReply = 0;
};
