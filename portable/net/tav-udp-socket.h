// tav-udp-socket.h: `vUdpSocket`, the IPv4 datagram socket of the system.
//
// Discovery (SSDP on 1900, mDNS on 5353, NetBIOS on 137 and 138), UPnP
// gateway discovery, the UDP server and the mediator receiver use it. All
// addresses are dotted IPv4 texts; host names are never resolved here.
//
//   vUdpSocket sock;
//   if (!sock.Create(pCallbacks, err, sErr) || !sock.Bind("", 0, err, sErr)) return false;
//   if (!sock.SendTo("239.255.255.250", 1900, sSearch, err, sErr)) return false;
//   TAV::CStringT<char> sReply, sFrom;
//   int nFromPort = 0;
//   if (!sock.RecvFrom(3, 32770, sReply, sFrom, nFromPort, err, sErr)) ...  // kind 12: nothing
//
// Several sockets are waited on at once with the static `Poll` (event bits
// per socket: 1 read, 2 write, 4 error), in slices of 500 ms so that a stop
// request of the callbacks is seen twice a second.
//
// Conventions: fallible operations return true on success, else false with
// the error kind and text in the trailing pair. System call failures read
// "[<action> <description>]: <system text>" (TavSockSetError), the
// description empty or "host:port". A stop request of the callbacks ends a
// wait with the callbacks' own kind and text.
//
// Thread-safety: one thread (the owner, the one that called `Create`) uses
// a socket. Any other thread may call only `Disconnect` (or `Close`): it
// shuts the socket down, which wakes a receive blocked in the owner thread
// at once with kind 6 "UDP socket closed", and leaves closing the
// descriptor to the owner (its next `Close`, `Create` or the destructor),
// so the owner never reads a descriptor number the process has handed out
// again. `Create` and the destructor close the descriptor from any thread. The process-wide counters are relaxed atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "portable/core/tav-base.h"
#include "portable/core/tav-copy-callbacks.h"
#include "portable/core/tav-string.h"
#include "portable/core/tav-tight-array.h"
#include "portable/sys/tav-thread.h"

// Bytes handed to the system by SendTo, datagrams received by RecvFrom and
// their bytes, over all UDP sockets of the process.
extern std::atomic<int64_t> g_nUdpBytesSent;
extern std::atomic<int64_t> g_nUdpReqsRecd;
extern std::atomic<int64_t> g_nUdpBytesRecd;

// The length of one slice of `vUdpSocket::Poll` between two stop checks.
inline constexpr int kTavUdpPollSliceMs = 500;

// Event bits of `vUdpSocket::Poll`.
inline constexpr unsigned short kTavUdpEventRead = 1;
inline constexpr unsigned short kTavUdpEventWrite = 2;
inline constexpr unsigned short kTavUdpEventError = 4;

class vUdpSocket {
 public:
  vUdpSocket() { Init(); }
  // Closes the descriptor, from whatever thread: nobody uses it any more.
  ~vUdpSocket();
  vUdpSocket(const vUdpSocket&) = delete;
  vUdpSocket& operator=(const vUdpSocket&) = delete;

  // The closed state: descriptor -1, no callbacks, no owner. Does not close.
  void Init();

  // Opens an IPv4 UDP socket (close-on-exec), closing one this object still
  // holds first; records the calling thread as owner and keeps the
  // callbacks (not owned). Failure: context "creating UDP socket", closed.
  bool Create(ICopyCallbacks* pCallbacks, TavTermErr& err, TAV::CStringT<char>& sErr);

  // Sets SO_RCVTIMEO or SO_SNDTIMEO to whole seconds; "setting timeout".
  bool SetTimeout(int nOption, int nSeconds, TavTermErr& err, TAV::CStringT<char>& sErr);
  // Sets a socket-level integer option (SO_REUSEADDR, SO_REUSEPORT,
  // SO_BROADCAST); "setting option".
  bool SetBoolOption(int nOption, int nValue, TavTermErr& err, TAV::CStringT<char>& sErr);
  // IP_MULTICAST_IF with the interface address `nIfaceAddr` (network byte
  // order); "assigning multicast interface".
  bool AssignMulticastInterface(unsigned int nIfaceAddr, TavTermErr& err,
                                TAV::CStringT<char>& sErr);
  // IP_ADD_MEMBERSHIP of dotted `sGroup` on the interface with dotted
  // address `sIfaceAddr`; "adding to multicast group". A text that is not
  // dotted IPv4 fails with kind 6 before the system is asked.
  bool JoinMulticastGroup(const TAV::CStringT<char>& sGroup, const TAV::CStringT<char>& sIfaceAddr,
                          TavTermErr& err, TAV::CStringT<char>& sErr);

  // Binds to dotted `sHost` (empty: all addresses) and `nPort` (0: a free
  // port). A port other than 0 sets SO_REUSEADDR first; a failure of that
  // stays in the error pair but does not stop the bind. A host that is not
  // an IPv4 literal fails with the parse error and leaves the socket as it
  // was. Failure of the bind: context "binding UDP", description
  // "host:port".
  bool Bind(const TAV::CStringT<char>& sHost, int nPort, TavTermErr& err,
            TAV::CStringT<char>& sErr);

  // The local port the socket is bound to; 0 when not bound or closed.
  int GetLocalPort() const;

  // Sends `sData` as one datagram to dotted `sHost`:`nPort` (an empty text
  // is an empty datagram). With callbacks logs "UDP -> %s:%d [[%s]]" at
  // level 4. A host that is not dotted IPv4 sends nothing. Failure: context
  // "sending UDP"; a short send sets "Incomplete message sent to UDP
  // socket: %d != %d" (sent, length) and leaves the error kind as it was.
  bool SendTo(const TAV::CStringT<char>& sHost, int nPort, const TAV::CStringT<char>& sData,
              TavTermErr& err, TAV::CStringT<char>& sErr);

  // Receives one datagram of at most `nMaxSize` bytes (longer ones are cut)
  // in up to `nWaitSec` receive attempts of one second each, reading
  // straight into `sData`. Success: `sData` the datagram (an empty one is
  // empty), `sFromHost` the sender's address without port, `nFromPort` its
  // port; with callbacks "UDP <- %s:%d [[%s]]" at level 4; the counters
  // grow. Failure: kind 12 "nothing received, timeout" when every attempt
  // timed out; kind 6 "UDP socket closed" when the socket is closed or
  // another thread disconnected it (also while the receive was blocked);
  // the callbacks' stop; context "receiving UDP"; kind 6 "UDP bad incoming
  // protocol %d". Blocks up to about `nWaitSec` seconds.
  bool RecvFrom(int nWaitSec, int nMaxSize, TAV::CStringT<char>& sData,
                TAV::CStringT<char>& sFromHost, int& nFromPort, TavTermErr& err,
                TAV::CStringT<char>& sErr);

  // Waits until at least one socket shows an event wanted in `aInEvents`
  // (one entry per socket); `aOutEvents` is sized to the sockets and holds
  // the events found. `nTimeoutMs` 0 looks once, negative waits for ever.
  // Failure: kind 6 "no sockets", "aSockets size doesn't match aInEvents
  // size (%d != %d)" (after a soft assertion), "bad socket descriptor in
  // socket %d" (index of a closed socket); kind 15 "timeout"; the
  // callbacks' stop (asked before each 500-ms slice); the poll's error.
  static bool Poll(const CTightArray<vUdpSocket>& aSockets,
                   const CTightArray<unsigned short>& aInEvents, int nTimeoutMs,
                   CTightArray<unsigned short>& aOutEvents, ICopyCallbacks* pCallbacks,
                   TavTermErr& err, TAV::CStringT<char>& sErr);

  // Disconnect.
  void Close() { Disconnect(); }
  // From the owner thread (or when no owner is known): closes the
  // descriptor and sets it to -1. From another thread: shuts the socket
  // down so that a blocked receive returns; the owner closes it. True.
  bool Disconnect();

  // Makes the calling thread the owner (a socket created and bound by one
  // thread and then received on by another, as a server's is).
  void TakeOwnership();

  int GetDescriptor() const { return m_sock.load(std::memory_order_acquire); }
  bool IsOpen() const { return GetDescriptor() != -1; }

 private:
  bool IsOwnerThread() const;
  // Closes the descriptor and sets it to -1; under m_close_lock.
  void CloseDescriptor();

  std::atomic<int> m_sock{-1};          // descriptor, -1 when closed
  std::atomic<bool> m_aborted{false};   // shut down by another thread
  ICopyCallbacks* m_callbacks = nullptr;  // not owned; null: none
  TavThreadId m_owner;                  // the thread that called Create
  std::mutex m_close_lock;              // closing against shutting down
};
