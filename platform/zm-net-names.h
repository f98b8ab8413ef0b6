// zm-net-names.h: notices that a network interface changed, by name.
//
// `SystemSettingsChanged` listens on the kernel's routing messages through
// the one network listener of the system (portable/net/
// tav-network-listener.h: a new IPv4 address) and, at each notice, compares
// the interfaces (getifaddrs: each one's addresses and up/running flags)
// with what it saw before. Every interface that came, went or changed is
// handed to the handler by name ("eth0"), one call each, in name order;
// the caller coalesces. A change that brings no new IPv4 address (an
// address removed, a link going down) is seen at the next notice.
//
// Thread-safety: a thread of its own watches from the set-up to the
// destruction; the handler runs on it. The destructor stops it (within half
// a second) and must not run in the handler.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "portable/core/tav-string.h"
#include "portable/net/tav-network-listener.h"

class SystemSettingsChanged {
 public:
  using CHandler = std::function<void(const TAV::CStringT<char>& sInterface)>;

  // A watcher that tells `handler` of changes; null when the listener
  // cannot start (nothing is watched then).
  static std::unique_ptr<SystemSettingsChanged> environmentChanged(CHandler handler);
  ~SystemSettingsChanged();
  SystemSettingsChanged(const SystemSettingsChanged&) = delete;
  SystemSettingsChanged& operator=(const SystemSettingsChanged&) = delete;

  // Interface name -> its addresses and flags as one comparable text.
  using CSnapshot = std::map<std::string, std::string>;
  // The interfaces of this network namespace now.
  static CSnapshot TakeSnapshot();

 private:
  explicit SystemSettingsChanged(CHandler handler);
  void Run();

  CHandler m_handler;
  TavNetworkListener m_listener;  // used by the watching thread only after the start
  CSnapshot m_last;
  std::atomic<bool> m_bStop{false};
  std::thread m_thread;
};
