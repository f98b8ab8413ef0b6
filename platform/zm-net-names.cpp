// zm-net-names.cpp: interface change notices by name.
#include "platform/zm-net-names.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <chrono>
#include <set>

namespace {

constexpr unsigned kWaitSliceMs = 500;  // how soon a stop is seen

std::string AddressText(const sockaddr* pAddr) {
  char sz[INET6_ADDRSTRLEN] = "";
  if (pAddr == nullptr) return "";
  if (pAddr->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(pAddr)->sin_addr, sz, sizeof(sz));
  else if (pAddr->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(pAddr)->sin6_addr, sz, sizeof(sz));
  return sz;
}

}  // namespace

SystemSettingsChanged::CSnapshot SystemSettingsChanged::TakeSnapshot() {
  std::map<std::string, std::set<std::string>> parts;
  ifaddrs* pList = nullptr;
  if (getifaddrs(&pList) != 0) return {};
  for (ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
    if (p->ifa_name == nullptr) continue;
    std::set<std::string>& s = parts[p->ifa_name];
    s.insert(std::string("flags ") + ((p->ifa_flags & IFF_UP) ? "up" : "down") +
             ((p->ifa_flags & IFF_RUNNING) ? " running" : ""));
    const std::string sAddr = AddressText(p->ifa_addr);
    if (!sAddr.empty()) s.insert(sAddr);
  }
  freeifaddrs(pList);
  CSnapshot snap;
  for (const auto& [sName, s] : parts) {
    std::string sText;
    for (const std::string& sPart : s) sText += sPart + ";";
    snap[sName] = sText;
  }
  return snap;
}

std::unique_ptr<SystemSettingsChanged> SystemSettingsChanged::environmentChanged(CHandler handler) {
  std::unique_ptr<SystemSettingsChanged> p(new SystemSettingsChanged(std::move(handler)));
  if (!p->m_listener.Start()) return nullptr;
  p->m_last = TakeSnapshot();
  p->m_thread = std::thread([q = p.get()] { q->Run(); });
  return p;
}

SystemSettingsChanged::SystemSettingsChanged(CHandler handler) : m_handler(std::move(handler)) {}

SystemSettingsChanged::~SystemSettingsChanged() {
  m_bStop.store(true);
  if (m_thread.joinable()) m_thread.join();
}

void SystemSettingsChanged::Run() {
  using CClock = std::chrono::steady_clock;
  while (!m_bStop.load()) {
    const CClock::time_point tStart = CClock::now();
    if (!m_listener.HasSignaled(kWaitSliceMs)) {
      // A read error ends the wait at once: open the socket again rather
      // than spin on it, and give up when that fails.
      if (CClock::now() - tStart < std::chrono::milliseconds(kWaitSliceMs / 2)) {
        m_listener.Stop();
        if (!m_listener.Start()) return;
      }
      continue;
    }
    m_listener.Start();  // take the notice
    CSnapshot now = TakeSnapshot();
    std::set<std::string> names;
    for (const auto& [sName, sText] : now) names.insert(sName);
    for (const auto& [sName, sText] : m_last) names.insert(sName);
    for (const std::string& sName : names) {
      auto itNow = now.find(sName);
      auto itLast = m_last.find(sName);
      const bool bSame =
          itNow != now.end() && itLast != m_last.end() && itNow->second == itLast->second;
      if (!bSame) m_handler(sName.c_str());
    }
    m_last.swap(now);
  }
}
