// tav-smb-discovery.cpp: the discovery monitor's device list
// (tav-smb-discovery.h).
#include "smb/tav-smb-discovery.h"

#include <strings.h>

namespace {

// Keeps one monitor for the whole process, built on the first call of Monitor, and hands it out
// through Get once StartRadidaDiscoveryMonitor has set the started flag. The list and the flag are
// read and changed under m_lock.
RadidaDiscoveryMonitor& Monitor() {
  static RadidaDiscoveryMonitor s_monitor;
  return s_monitor;
}

}  // namespace

RadidaDiscoveryMonitor* RadidaDiscoveryMonitor::Get() {
  RadidaDiscoveryMonitor& m = Monitor();
  return m.IsStarted() ? &m : nullptr;
}

bool RadidaDiscoveryMonitor::IsStarted() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_bStarted;
}

bool RadidaDiscoveryMonitor::GetDeviceList(std::vector<RadidaDiscoveryDevice>& list,
                                           int /*nMinSeconds*/, TavTermErr& err,
                                           TAV::CStringT<char>& sErr) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Emptied before the check, so a failed call leaves no devices from an earlier one.
  list.clear();
  if (!m_bStarted) {
    err = TavTErr_Failure;
    sErr = "monitor not started";
    return false;
  }
  list = m_devices;
  return true;
}

void RadidaDiscoveryMonitor::AddNamedServer(const RadidaDiscoveryDevice& dev) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (RadidaDiscoveryDevice& d : m_devices) {
    // A nameless device replaces only another nameless one with the same address. With a name the
    // address is not compared, so "NAS" at a new address replaces "nas".
    bool bSame = dev.m_sName.IsEmpty()
                     ? d.m_sName.IsEmpty() && d.m_sIpAddress == dev.m_sIpAddress
                     : strcasecmp(d.m_sName.GetRawString(), dev.m_sName.GetRawString()) == 0;
    if (bSame) {
      d = dev;
      return;
    }
  }
  m_devices.push_back(dev);
}

void RadidaDiscoveryMonitor::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_devices.clear();
}

bool StartRadidaDiscoveryMonitor(TavTermErr& /*err*/, TAV::CStringT<char>& /*sErr*/) {
  RadidaDiscoveryMonitor& m = Monitor();
  std::lock_guard<std::mutex> guard(m.m_lock);
  m.m_bStarted = true;
  return true;
}
