// tav-smb-resolve.cpp: SMB server name resolution (tav-smb-resolve.h).
#include "smb/discovery/tav-smb-resolve.h"

#include <arpa/inet.h>
#include <resolv.h>

#include <list>
#include <string>
#include <unordered_map>

#include "portable/core/tav-string-util.h"
#include "portable/core/tav-utf8-nocase.h"
#include "portable/net/tav-ip-text.h"
#include "portable/net/tav-resolve.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"
#include "smb/discovery/tav-smb-nbns.h"

using Str = TAV::CStringT<char>;

bool g_bTavSmbRadidaResolveSystemDNS = true;
bool g_bTavSmbRadidaResolveNetBIOS = true;
bool g_bTavSmbRadidaResolveMulticastDNS = true;
bool g_bTavSmbRadidaResolveLLMNR = true;
bool g_bTavSmbRadidaResolveProtocolsInited = false;

// ---------------------------------------------------------------------------
// The cache: entries in update order (oldest first) and an index by name.

namespace {

struct CacheEntry {
  std::string sName;
  std::string sAddress;
  time_t tUpdated = 0;
};

QzAutoCriticalSection g_RadidaResolveCS("g_RadidaResolveCS");

std::list<CacheEntry>& CacheList() {
  static std::list<CacheEntry> l;
  return l;
}
std::unordered_map<std::string, std::list<CacheEntry>::iterator>& CacheIndex() {
  static std::unordered_map<std::string, std::list<CacheEntry>::iterator> m;
  return m;
}
std::string StdOf(const Str& s) { return std::string(s.GetRawString(), s.GetLength()); }

bool Fail(TavTermErr& err, Str& sErr, TavTermErr kind, const Str& sText) {
  err = kind;
  sErr = sText;
  return false;
}

bool EndsWithLocal(const Str& s) { return StrRightEqNoCase(s, ".local"); }

}  // namespace

void RadidaResolveCacheConnectedServer(const Str& sNameUsed, const Str& sNameSupplied,
                                       const Str& sAddress) {
  RadidaResolveCacheUpdate(sNameUsed, sAddress);
  if (!sNameSupplied.IsEmpty() && RadidaResolveNetworkMayAnswer(sNameSupplied))
    RadidaResolveCacheUpdate(sNameSupplied, sAddress);
}

void RadidaResolveCacheUpdate(const Str& sName, const Str& sAddress) {
  if (sName.IsEmpty() || sName == sAddress) return;
  QzCritSecLock lock(g_RadidaResolveCS, "RadidaResolveCacheUpdate");
  auto& list = CacheList();
  auto& index = CacheIndex();
  std::string sKey = StdOf(sName);
  auto it = index.find(sKey);
  if (it != index.end()) {
    list.erase(it->second);
    index.erase(it);
  }
  list.push_back(CacheEntry{sKey, StdOf(sAddress), CTime::GetCurrentTime().GetTime()});
  index[sKey] = std::prev(list.end());
  // Names come from the network too (server-supplied names, discovered
  // devices): the oldest make room.
  while (list.size() > static_cast<size_t>(kRadidaResolveCacheMax)) {
    index.erase(list.front().sName);
    list.pop_front();
  }
}

bool RadidaResolveCacheLookup(const Str& sName, Str& sAddress) {
  time_t tNow = CTime::GetCurrentTime().GetTime();
  QzCritSecLock lock(g_RadidaResolveCS, "TavSmbRadidaResolve");
  auto& list = CacheList();
  auto& index = CacheIndex();
  while (!list.empty() && tNow - list.front().tUpdated >= kRadidaResolveCacheSeconds) {
    index.erase(list.front().sName);
    list.pop_front();
  }
  auto it = index.find(StdOf(sName));
  if (it == index.end()) return false;
  sAddress = Str(it->second->sAddress.c_str(), static_cast<int>(it->second->sAddress.size()));
  return true;
}

void RadidaResolveCacheClear() {
  QzCritSecLock lock(g_RadidaResolveCS, "RadidaResolveCacheClear");
  CacheIndex().clear();
  CacheList().clear();
}

// ---------------------------------------------------------------------------
// The steps

bool RadidaResolveNetworkMayAnswer(const Str& sName) {
  return sName.Find('.') < 0 || EndsWithLocal(sName);
}

void RadidaResolveInitProtocols(RadidaResolveContext& ctx) {
  {
    QzCritSecLock lock(g_RadidaResolveCS, "TavSmbRadidaResolve");
    if (!g_bTavSmbRadidaResolveProtocolsInited) g_bTavSmbRadidaResolveNetBIOS = false;
  }
  if (g_bTavSmbRadidaResolveSystemDNS) ctx.m_protocols.SetAt(RadidaProtocol_SystemDNS, true);
  if (g_bTavSmbRadidaResolveNetBIOS) ctx.m_protocols.SetAt(RadidaProtocol_NetBIOS, true);
  if (g_bTavSmbRadidaResolveMulticastDNS) ctx.m_protocols.SetAt(RadidaProtocol_mDNS, true);
  if (g_bTavSmbRadidaResolveLLMNR) ctx.m_protocols.SetAt(RadidaProtocol_LLMNR, true);
  if (EndsWithLocal(ctx.m_sHostName)) {
    ctx.m_protocols.RemoveKey(RadidaProtocol_NetBIOS);
    ctx.m_protocols.RemoveKey(RadidaProtocol_LLMNR);
    ctx.m_sMdnsName = ctx.m_sHostName;
  } else {
    ctx.m_sMdnsName = ctx.m_sHostName + ".local";
    // A dotted name outside ".local" is a DNS name: no host of the local
    // network may answer for it.
    if (!RadidaResolveNetworkMayAnswer(ctx.m_sHostName)) {
      ctx.m_protocols.RemoveKey(RadidaProtocol_NetBIOS);
      ctx.m_protocols.RemoveKey(RadidaProtocol_LLMNR);
      ctx.m_protocols.RemoveKey(RadidaProtocol_mDNS);
    }
  }
}

bool RadidaResolveInitZeroconf(RadidaResolveContext& ctx, ICopyCallbacks* pCallbacks,
                               TavTermErr& err, Str& sErr) {
  if (ctx.m_protocols.GetCount() == 0)
    return Fail(err, sErr, TavTErr_Network,
                "DNS name resoltion failed and we have no other protocols");
  TavNetIfaceList all;
  if (!TavSocketGetNetIfaces(true, all, err, sErr)) {
    sErr = "failed to list network interfaces: " + sErr;
    err = TavTErr_Network;
    return false;
  }
  bool bNetBIOS = ctx.m_protocols.Lookup(RadidaProtocol_NetBIOS) != nullptr;
  for (__POSITION* pos = all.GetHeadPosition(); pos != nullptr;) {
    const TavNetIface& f = all.GetNext(pos);
    if (f.addr.IsEmpty()) continue;
    if (TavIsIPv4Address(f.addr.GetRawString()) && !QzIsIpAddrPrivate(f.addr.GetRawString()))
      continue;
    ctx.m_ifaces.AddTail(f);
    Str sBroadcast, sWhy;
    if (bNetBIOS &&
        !TavComputeBroadcastAddr(f.addr.GetRawString(), f.mask.GetRawString(), sBroadcast, sWhy))
      sBroadcast.Empty();
    ctx.m_broadcasts.Add(sBroadcast);
  }
  if (ctx.m_ifaces.IsEmpty())
    return Fail(err, sErr, TavTErr_Network, "no network interfaces available");
  size_t nIfaces = ctx.m_ifaces.GetCount();
  ctx.m_sockets.SetSize(ctx.m_protocols.GetCount() * nIfaces);
  size_t nAt = 0;
  for (__POSITION* p = ctx.m_protocols.GetHeadPosition(); p != nullptr;) {
    EnRadidaDiscoveryProtocol e = ctx.m_protocols.GetNext(p)->m_key;
    for (__POSITION* q = ctx.m_ifaces.GetHeadPosition(); q != nullptr; nAt++) {
      const TavNetIface& f = ctx.m_ifaces.GetNext(q);
      vUdpSocket& s = ctx.m_sockets[nAt];
      if (!s.Create(pCallbacks, err, sErr)) {
        sErr = "failed to create UDP socket: " + sErr;
        err = TavTErr_Failure;
        return false;
      }
      TavTermErr e2;
      Str s2;
      if (e != RadidaProtocol_NetBIOS)
        s.Bind(f.addr, 0, e2, s2);  // unbound when it fails
      else
        s.SetBoolOption(SO_BROADCAST, 1, e2, s2);
    }
  }
  return true;
}

bool RadidaResolveProtocolSend(vUdpSocket& sock, EnRadidaDiscoveryProtocol eProtocol, int nIface,
                               RadidaResolveContext& ctx, TavTermErr& err, Str& sErr) {
  TAV::CTavArray<unsigned char> arr;
  long n = 0;
  Str sTo;
  int nPort = 0;
  switch (eProtocol) {
    case RadidaProtocol_mDNS:
      n = PrepareMDNSNameQuery(ctx.m_sMdnsName, arr);
      sTo = "224.0.0.251";
      nPort = 5353;
      break;
    case RadidaProtocol_LLMNR:
      n = PrepareMDNSNameQuery(ctx.m_sHostName, arr);
      sTo = "224.0.0.252";
      nPort = 5355;
      break;
    case RadidaProtocol_NetBIOS: {
      int nId = 0;
      n = PrepareNBNSNameQuery(ctx.m_sHostName, nId, arr);
      ctx.m_trnIds.AddItem(nId);
      sTo = ctx.m_broadcasts[static_cast<size_t>(nIface)];
      if (sTo.IsEmpty()) return true;
      nPort = 137;
      break;
    }
    default:
      return true;
  }
  if (n <= 0) return Fail(err, sErr, TavTErr_Failure, "cannot build query");
  Str sData(reinterpret_cast<const char*>(arr.GetData()), static_cast<int>(n));
  return sock.SendTo(sTo, nPort, sData, err, sErr);
}

void RadidaResolveSend(RadidaResolveContext& ctx) {
  size_t nAt = 0;
  for (__POSITION* p = ctx.m_protocols.GetHeadPosition(); p != nullptr;) {
    EnRadidaDiscoveryProtocol e = ctx.m_protocols.GetNext(p)->m_key;
    for (size_t i = 0; i < ctx.m_ifaces.GetCount(); i++, nAt++) {
      TavTermErr err;
      Str sErr;
      RadidaResolveProtocolSend(ctx.m_sockets[nAt], e, static_cast<int>(i), ctx, err, sErr);
    }
  }
}

void RadidaResolveProtocolProcess(EnRadidaDiscoveryProtocol eProtocol, const Str& sDatagram,
                                  const Str& sSender, int nIface, RadidaResolveContext& ctx) {
  TAV::CTavList<Str> candidates;
  if (eProtocol == RadidaProtocol_mDNS || eProtocol == RadidaProtocol_LLMNR) {
    ns_msg msg;
    if (ns_initparse(reinterpret_cast<const unsigned char*>(sDatagram.GetRawString()),
                     sDatagram.GetLength(), &msg) < 0)
      return;
    for (int i = 0; i < ns_msg_count(msg, ns_s_an); i++) {
      ns_rr rr;
      if (ns_parserr(&msg, ns_s_an, i, &rr) < 0) continue;
      if (ns_rr_type(rr) != ns_t_a || ns_rr_class(rr) != 1 || ns_rr_rdlen(rr) != 4) continue;
      const unsigned char* d = ns_rr_rdata(rr);
      uint32_t a = (static_cast<uint32_t>(d[0]) << 24) | (d[1] << 16) | (d[2] << 8) | d[3];
      candidates.AddTail(TavIpAddrDwordToText(a));
    }
  } else if (eProtocol == RadidaProtocol_NetBIOS) {
    Str sName, sErr;
    if (!ParseNBNSNameQueryResponse(sDatagram, ctx.m_trnIds, sName, candidates, sErr)) return;
    if (!StrEqNoCaseUtf8(sName, ctx.m_sHostName)) {
      ctx.m_broadcasts[static_cast<size_t>(nIface)].Empty();
      return;
    }
  } else {
    return;
  }
  for (__POSITION* pos = candidates.GetHeadPosition(); pos != nullptr;) {
    const Str& s = candidates.GetNext(pos);
    if (s == sSender) {
      ctx.m_sResult = s;
      return;
    }
  }
}

void RadidaResolveRecv(RadidaResolveContext& ctx, const CTightArray<unsigned short>& events) {
  size_t nAt = 0;
  for (__POSITION* p = ctx.m_protocols.GetHeadPosition(); p != nullptr;) {
    EnRadidaDiscoveryProtocol e = ctx.m_protocols.GetNext(p)->m_key;
    for (size_t i = 0; i < ctx.m_ifaces.GetCount(); i++, nAt++) {
      if (nAt >= static_cast<size_t>(events.GetSize()) || !(events[nAt] & kTavUdpEventRead))
        continue;
      Str sData, sFrom, sErr;
      int nPort = 0;
      TavTermErr err;
      if (!ctx.m_sockets[nAt].RecvFrom(1, 32768, sData, sFrom, nPort, err, sErr)) continue;
      RadidaResolveProtocolProcess(e, sData, sFrom, static_cast<int>(i), ctx);
      if (!ctx.m_sResult.IsEmpty()) return;
    }
  }
}

bool TavSmbRadidaResolve(const Str& sName, int nTimeoutSec, ICopyCallbacks* pCallbacks,
                         Str& sAddress, TavTermErr& err, Str& sErr) {
  sAddress.Empty();
  if (sName.IsEmpty()) return Fail(err, sErr, TavTErr_Failure, "empty hostname");
  uint32_t nAddr = 0;
  TavTermErr e2;
  Str s2;
  if (TavParseIPv4(sName.GetRawString(), nAddr, e2, s2)) {
    sAddress = sName;
    return true;
  }
  Str sThis;
  TavSmbGetThisComputerName(sThis, e2, s2);
  if (StrEqNoCaseUtf8(sName, sThis)) {
    sAddress = "127.0.0.1";
    return true;
  }
  if (RadidaResolveCacheLookup(sName, sAddress)) return true;

  RadidaResolveContext ctx;
  ctx.m_sHostName = sName;
  RadidaResolveInitProtocols(ctx);
  if (ctx.m_protocols.Lookup(RadidaProtocol_SystemDNS) != nullptr) {
    TavTextList list;
    if (TavResolveIpName(sName, 445, false, true, 0, list, pCallbacks, err, sErr) &&
        !list.IsEmpty()) {
      sAddress = list[0];
      RadidaResolveCacheUpdate(sName, sAddress);
      return true;
    }
  }
  ctx.m_protocols.RemoveKey(RadidaProtocol_SystemDNS);
  if (!RadidaResolveInitZeroconf(ctx, pCallbacks, err, sErr)) return false;

  time_t tStart = time(nullptr);
  int nIntervalMs = 250;
  CTightArray<unsigned short> wanted(static_cast<size_t>(ctx.m_sockets.GetSize()), 0);
  CTightArray<unsigned short> occurred;
  for (;;) {
    if (pCallbacks && pCallbacks->cbShouldStop(err, sErr)) return false;
    if (nTimeoutSec > 0 && time(nullptr) - tStart > nTimeoutSec)
      return Fail(err, sErr, TavTErr_Timeout, "timeout");
    RadidaResolveSend(ctx);
    for (int i = 0; i < wanted.GetSize(); i++)
      wanted[static_cast<size_t>(i)] = kTavUdpEventRead | kTavUdpEventError;
    TavTermErr ePoll = TavTErr_None;
    Str sPoll;
    bool bOk =
        vUdpSocket::Poll(ctx.m_sockets, wanted, nIntervalMs, occurred, pCallbacks, ePoll, sPoll);
    if (bOk || ePoll == TavTErr_Timeout) {
      if (bOk) RadidaResolveRecv(ctx, occurred);
      if (!ctx.m_sResult.IsEmpty()) {
        sAddress = ctx.m_sResult;
        RadidaResolveCacheUpdate(sName, sAddress);
        return true;
      }
      nIntervalMs = nIntervalMs >= 1000 ? 2000 : nIntervalMs * 2;
      continue;
    }
    err = ePoll;
    sErr = ePoll == TavTErr_UserStop ? sPoll : "poll: " + sPoll;
    return false;
  }
}
