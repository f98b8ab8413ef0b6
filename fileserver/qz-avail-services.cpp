// qz-avail-services.cpp: the probes of the remote services and their
// cache; see qz-avail-services.h.
#include "fileserver/qz-avail-services.h"

#include "portable/net/tav-socket.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;

std::atomic<int> g_nWebProxyIpPort{0};
std::atomic<int64_t> g_tAvailableServices_LastChecked{0};
std::atomic<int32_t> g_nRdcPort{0}, g_nVncPort{0}, g_nWebProxyPort{0};
std::atomic<int32_t> g_nRdcProbePort{3389};
std::atomic<int32_t> g_nVncProbePort{5900};

namespace {

bool Probe(int32_t nProbe, int32_t& nPort, TavTermErr& err, CStr& sErr) {
  nPort = nProbe;
  vSocket sock;
  const bool bOk = sock.ConnectSock("127.0.0.1", "", static_cast<uint32_t>(nProbe), "", false,
                                    false, 0, 5, 5, 5, nullptr, err, sErr);
  sock.DisconnectOnly(true);
  return bOk;
}

// One service of a fresh check: its cached port and the log line.
int32_t CheckOne(const char* pszName, bool (*fn)(int32_t&, TavTermErr&, CStr&),
                 std::atomic<int32_t>& cached) {
  int32_t nPort = 0;
  TavTermErr err;
  CStr sErr;
  if (!fn(nPort, err, sErr)) {
    g_lf.WriteDateLogFmtA("%s: NOT: err=%s\n", pszName, sErr.GetRawString());
    return 0;
  }
  cached.store(nPort);
  g_lf.WriteDateLogFmtA("%s: YES: port=%d\n", pszName, static_cast<int>(nPort));
  return nPort;
}

}  // namespace

bool IsRdcEnabled(int32_t& nPort, TavTermErr& err, CStr& sErr) {
  return Probe(g_nRdcProbePort.load(), nPort, err, sErr);
}

bool IsVncEnabled(int32_t& nPort, TavTermErr& err, CStr& sErr) {
  return Probe(g_nVncProbePort.load(), nPort, err, sErr);
}

bool IsWebProxyEnabled(int32_t& nPort, TavTermErr& err, CStr& sErr) {
  nPort = g_nWebProxyIpPort.load();
  if (nPort != 0) return true;
  err = TavTErr_Failure;
  sErr = "WebProxy is not running";
  return false;
}

void TavCheckAvailableServicesCached(int32_t& nRdcPort, int32_t& nVncPort, int32_t& nWebProxyPort,
                                     int64_t nNow) {
  if (nNow == 0) nNow = CTime::GetCurrentTime().GetTime();
  nRdcPort = nVncPort = nWebProxyPort = 0;
  if (nNow - g_tAvailableServices_LastChecked.load() < 180) {
    nRdcPort = g_nRdcPort.load();
    nVncPort = g_nVncPort.load();
    nWebProxyPort = g_nWebProxyPort.load();
    return;
  }
  nRdcPort = CheckOne("IsRdcEnabled", &IsRdcEnabled, g_nRdcPort);
  nVncPort = CheckOne("IsVncEnabled", &IsVncEnabled, g_nVncPort);
  nWebProxyPort = CheckOne("IsWebProxyEnabled", &IsWebProxyEnabled, g_nWebProxyPort);
  g_tAvailableServices_LastChecked.store(nNow);
}
