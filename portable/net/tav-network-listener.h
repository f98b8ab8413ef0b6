// tav-network-listener.h: notices that the computer got a new IPv4
// address (a new network, a cable plugged in, a VPN coming up).
//
// `TavNetworkListener` watches the kernel's routing messages on a netlink
// socket (NETLINK_ROUTE, group RTMGRP_IPV4_IFADDR): an RTM_NEWADDR of
// family AF_INET signals; removals, route changes and IPv6 are passed
// over. The signal is sticky until `Start` or `Stop`, and one burst of
// messages from one change yields one signal:
//
//   TavNetworkListener listener;
//   listener.Start();
//   for (;;) {                         // the caller's own loop
//     if (listener.HasSignaled(0)) {   // never blocks with 0
//       listener.Start();              // consume the signal
//       ... act on the new address ...
//     }
//   }
//
// One listener belongs to one thread; nothing is locked. Several listeners
// each see every message.
#pragma once

class TavNetworkListener {
 public:
  TavNetworkListener() = default;
  ~TavNetworkListener() { Stop(); }
  TavNetworkListener(const TavNetworkListener&) = delete;
  TavNetworkListener& operator=(const TavNetworkListener&) = delete;

  // Forgets a pending signal and opens the socket unless it is open: true
  // when listening. No error text: callers only test the result.
  bool Start();
  // Closes the socket and forgets a pending signal.
  void Stop();
  // True when an IPv4 address was added since the last Start or Stop,
  // waiting up to `nTimeoutMs` for one (0: one pass over what is queued).
  // False when not started, or at once on a read error other than "nothing
  // waiting" (the socket stays open).
  bool HasSignaled(unsigned nTimeoutMs);

 private:
  int fd = -1;             // the netlink socket; -1 while not started
  bool signaled = false;   // an address was added and not yet consumed
};
