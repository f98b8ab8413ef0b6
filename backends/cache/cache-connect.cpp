// cache-connect.cpp: the connection of a background worker of the cache
// (cache-connect.h): a clone of the computer's remote file system that
// may pipeline, how many requests may be on its way, which errors lose
// it, its multiplexed mode and wake event, and the workers' path holds.
#include "backends/cache/cache-connect.h"

#include <atomic>

#include "portable/net/tav-socket-base.h"
#include "qztp/qztp-transport.h"

namespace {
std::atomic<int> g_serverDistance{static_cast<int>(ECacheServerDistance::kMeasured)};
}  // namespace

void cacheSetServerDistance(ECacheServerDistance distance) {
  g_serverDistance.store(static_cast<int>(distance));
}

bool cacheServerIsFar(bool measuredFar) {
  switch (static_cast<ECacheServerDistance>(g_serverDistance.load())) {
    case ECacheServerDistance::kNear:
      return false;
    case ECacheServerDistance::kFar:
      return true;
    default:
      return measuredFar;
  }
}

uint32_t cacheConveyorDepth() {
  const uint32_t n = g_nConveyorDepth.load();
  return n == 0 ? 1 : n;
}

QzFileSys* cacheWorkerConnection(CCacheFileSysConnect& connect, bool& proxy, TavTermErr& err,
                                 TAV::CStringT<char>& errText) {
  proxy = false;
  QzFileSys* fs = connect.fileSystemClone(err, errText);
  if (fs == nullptr) return nullptr;
  auto* pTransport = dynamic_cast<QztpTransport*>(fs);
  bool bDirect = false, bCanMultiplex = false, bBusyTunnel = false;
  if (pTransport != nullptr) pTransport->GetFSSpecs(bDirect, bCanMultiplex, bBusyTunnel);
  if (bBusyTunnel) {
    // Through a proxy the connection cannot pipeline.
    delete fs;
    proxy = true;
    err = TavTErr_UserStop;
    errText = "proxy mode";
    return nullptr;
  }
  // The worker makes its connection again by itself.
  fs->SetAllowReconnect(false);
  return fs;
}

QztpTransport* cacheStartMultiplexing(QzFileSys& fs, bool smallSendBuffer, TavTermErr& err,
                                      TAV::CStringT<char>& errText) {
  auto* pTransport = dynamic_cast<QztpTransport*>(&fs);
  if (pTransport == nullptr) return nullptr;
  if (!pTransport->StartMultiplexing(smallSendBuffer, err, errText)) return nullptr;
  return pTransport;
}

bool CCacheWorkerWake::CreateEvent(const char*, bool, bool) {
  TavTermErr err;
  TAV::CStringT<char> text;
  return m_event.Create(err, text);
}

bool CCacheWorkerWake::WaitForEvent(uint32_t ms, TavTermErr& err, TAV::CStringT<char>& errText) {
  TavSockEventSet set;
  set.SetWantRead(m_event.WaitSocket());
  if (!TavSockSelect(set, static_cast<int>(ms), err, errText)) return false;
  return m_event.Reset(err, errText);
}

bool cacheIsReconnectKind(const TavTermErr& err) {
  return err == TavTErr_Network || err == static_cast<TavErrType>(12) ||
         err == static_cast<TavErrType>(14);
}

void cacheHoldPath(TAV::CTavMap<TAV::CStringT<char>, int32_t>& holds,
                   const TAV::CStringT<char>& path) {
  auto* pPair = holds.Lookup(path);
  if (pPair == nullptr) {
    holds.SetAt(path, 1);
  } else {
    pPair->m_value++;
  }
}

bool cacheFreePath(TAV::CTavMap<TAV::CStringT<char>, int32_t>& holds,
                   const TAV::CStringT<char>& path) {
  auto* pPair = holds.Lookup(path);
  if (pPair == nullptr) return false;
  if (--pPair->m_value <= 0) holds.RemoveKey(path);
  return true;
}
