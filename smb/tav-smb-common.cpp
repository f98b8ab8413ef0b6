// tav-smb-common.cpp: the server type guess and SMB server name resolution.
#include "smb/tav-smb-common.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "portable/core/tav-copy-callbacks.h"
#include "portable/files/tav-path.h"

using Str = TAV::CStringT<char>;

EnTavSmbServerType TavSmbDetectServerType(const std::vector<Str>& mechs) {
  for (const Str& m : mechs) {
    if (m == Str("NEGOEX")) return TavSmbServer_Windows;
    if (m == Str("LKDC")) return TavSmbServer_macOS;
  }
  if (mechs.size() == 1 && mechs[0] == Str("NTLMSSP")) return TavSmbServer_Linux;
  return TavSmbServer_Windows;
}

Str TavSmbServerTypeToString(int32_t n) {
  switch (n) {
    case 0: return "[Windows]";
    case 1: return "[macOS]";
    case 2: return "[Linux]";
    default: return "unknown";
  }
}

namespace {
struct CacheEntry {
  std::string sAddress;
  std::chrono::steady_clock::time_point tUpdated;
};
std::mutex g_cacheLock;
std::map<std::string, CacheEntry>& Cache() {
  static std::map<std::string, CacheEntry> m;
  return m;
}
std::string Lower(const Str& s) {
  std::string r(s.GetRawString(), s.GetLength());
  for (char& c : r) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return r;
}
bool IsIPv4(const Str& s) {
  in_addr a;
  return inet_pton(AF_INET, s.GetRawString(), &a) == 1;
}
}  // namespace

void RadidaResolveCacheUpdate(const Str& sName, const Str& sAddress) {
  if (sName.IsEmpty() || Lower(sName) == Lower(sAddress)) return;
  std::lock_guard<std::mutex> lock(g_cacheLock);
  Cache()[Lower(sName)] = CacheEntry{std::string(sAddress.GetRawString(), sAddress.GetLength()),
                                     std::chrono::steady_clock::now()};
}

bool TavSmbRadidaResolve(const Str& sName, int nTimeoutSec, ICopyCallbacks* pCallbacks,
                         Str& sAddress, TavTermErr& err, Str& sErr) {
  if (sName.IsEmpty()) {
    err = TavTErr_Failure;
    sErr = "empty hostname";
    return false;
  }
  if (IsIPv4(sName)) {
    sAddress = sName;
    return true;
  }
  if (Lower(sName) == Lower(QzGetComputerName())) {
    sAddress = "127.0.0.1";
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(g_cacheLock);
    auto it = Cache().find(Lower(sName));
    if (it != Cache().end()) {
      if (std::chrono::steady_clock::now() - it->second.tUpdated < std::chrono::seconds(180)) {
        sAddress = it->second.sAddress.c_str();
        return true;
      }
      Cache().erase(it);
    }
  }
  auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(nTimeoutSec);
  for (;;) {
    if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) {
      err = TavTErr_UserStop;
      return false;
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(sName.GetRawString(), nullptr, &hints, &res);
    if (rc == 0 && res) {
      char buf[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, buf, sizeof(buf));
      freeaddrinfo(res);
      sAddress = buf;
      RadidaResolveCacheUpdate(sName, sAddress);
      return true;
    }
    if (res) freeaddrinfo(res);
    // A name that does not exist will not start to exist within the wait.
    if (rc == EAI_NONAME || std::chrono::steady_clock::now() >= tEnd) {
      err = TavTErr_Timeout;
      sErr = "timeout";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}
