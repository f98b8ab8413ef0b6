// tav-smb-discovery.h: the process-wide network discovery monitor through
// which the SMB share file system lists the servers of the local network.
//
// This monitor does not probe the network yet (no NetBIOS browsing, no
// multicast DNS, no WS-Discovery): its device list holds only the servers
// that the user named (`AddNamedServer`), so a network without named
// servers lists none. The list is ready at once after the start.
//
//   StartRadidaDiscoveryMonitor(err, sErr);
//   RadidaDiscoveryMonitor::Get()->AddNamedServer(dev);
//   std::vector<RadidaDiscoveryDevice> devices;
//   RadidaDiscoveryMonitor::Get()->GetDeviceList(devices, 3, err, sErr);
//
// Thread-safety: every member takes the monitor's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string.h"

struct RadidaDiscoveryDevice {
  TAV::CStringT<char> m_sIpAddress;
  TAV::CStringT<char> m_sName;
  TAV::CStringT<char> m_sType;     // type text, for example "smb"
  std::u16string m_sComment;       // the server's own comment
  int32_t m_nServerType = 3;       // `EnTavSmbServerType`; 3 unknown
  TAV::CStringT<char> m_sDetails;  // further details text
};

class RadidaDiscoveryMonitor {
 public:
  // The process-wide monitor, or null before `StartRadidaDiscoveryMonitor`.
  static RadidaDiscoveryMonitor* Get();

  // Copies the devices found. "monitor not started" (kind 6) before the
  // start; "monitor is collecting devices, please wait" (kind 12) while it
  // has collected for fewer than `nMinSeconds` (never here: the named
  // servers are known at once).
  bool GetDeviceList(std::vector<RadidaDiscoveryDevice>& list, int nMinSeconds, TavTermErr& err,
                     TAV::CStringT<char>& sErr);

  // A server the user named; one of the same name (ignoring case) or, when
  // nameless, of the same address is replaced.
  void AddNamedServer(const RadidaDiscoveryDevice& dev);
  // Forgets every named server.
  void Clear();

  bool IsStarted();

 private:
  friend bool StartRadidaDiscoveryMonitor(TavTermErr& err, TAV::CStringT<char>& sErr);
  std::mutex m_lock;
  bool m_bStarted = false;
  std::vector<RadidaDiscoveryDevice> m_devices;
};

// Starts the process-wide monitor once; later calls find it running.
bool StartRadidaDiscoveryMonitor(TavTermErr& err, TAV::CStringT<char>& sErr);
