// cache-connect.h: what the cache needs of the mounter that owns it.
//
// The mounter (which lives above this folder) implements both interfaces:
//  - `CCacheFileSysConnect` hands the cache's background workers a
//    connected clone of the computer's remote file system of their own;
//  - `CNotifyChanges` learns of items that appeared, changed or
//    disappeared on the remote computer, as the cache's listings show them.
// Both are called from the cache's threads; the mounter makes them
// thread-safe. The two helpers below are the workers' common way to a
// connection of their own (cache-connect.cpp).
#pragma once

#include <cstdint>

#include "filesys/qz-file-sys.h"
#include "portable/core/tav-base.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "portable/net/tav-sock-event.h"

class QztpTransport;

class CCacheFileSysConnect {
 public:
  virtual ~CCacheFileSysConnect() = default;
  // A new, connected clone of the computer's remote file system, owned by
  // the caller; null with an error when none can be made.
  virtual QzFileSys* fileSystemClone(TavTermErr& err, TAV::CStringT<char>& errText) = 0;
};

// How many split-phase requests a worker keeps on the way on its
// connection: the conveyor depth (registry switch "ConveyorDepth",
// portable/net/tav-socket-base.h, 10 unless set), at least 1.
uint32_t cacheConveyorDepth();

// How far the server is, as both workers judge it when they decide
// whether requests ride along in one wire request (a distant server) or
// keep one each (a server close by): measured from their answers, or set
// (a test, which must not depend on the machine's speed or load).
enum class ECacheServerDistance { kMeasured, kNear, kFar };
// Sets the distance for every worker of the process (kMeasured: measured
// again).
void cacheSetServerDistance(ECacheServerDistance distance);
// Whether the server counts as distant: `measuredFar` (the worker's own
// measure) unless a distance was set.
bool cacheServerIsFar(bool measuredFar);

// A worker's connection: a clone from `connect` with its own reconnects
// off (the worker connects again by itself). Null with the clone's error,
// or with `proxy` set, kind 13 and "proxy mode" when the computer is
// reached through a proxy, where requests cannot be pipelined (the clone
// is then deleted).
QzFileSys* cacheWorkerConnection(CCacheFileSysConnect& connect, bool& proxy, TavTermErr& err,
                                 TAV::CStringT<char>& errText);

// Puts the worker connection `fs` into multiplexed mode (a non-blocking
// socket, with `smallSendBuffer` a minimal send buffer, qztp-multiplex.h)
// and returns its transport; the worker then waits on the socket and its
// wake event at once, writing requests while answers come in. Null with no
// error when `fs` is not a transfer-protocol connection (the worker then
// exchanges on the blocking connection), null with the error when the
// switch failed.
QztpTransport* cacheStartMultiplexing(QzFileSys& fs, bool smallSendBuffer, TavTermErr& err,
                                      TAV::CStringT<char>& errText);

// The wake event of a background worker, with the calls of the thread
// event it replaces (auto-reset): a socket pair, so that the worker's wait
// on its multiplexed connection ends on it too (`socketEvent`). Signalled
// from any thread; waited on and reset by the worker only.
class CCacheWorkerWake {
 public:
  bool IsOpen() const { return m_event.WaitSocket() >= 0; }
  // Makes the event, not signalled; the arguments of the thread event's
  // call are not used.
  bool CreateEvent(const char* name, bool manualReset, bool initialState);
  bool SetEvent(TavTermErr& err, TAV::CStringT<char>& errText) {
    return m_event.Signal(err, errText);
  }
  bool ResetEvent(TavTermErr& err, TAV::CStringT<char>& errText) {
    return m_event.Reset(err, errText);
  }
  // Waits at most `ms` for the event and resets it; false on time-out.
  bool WaitForEvent(uint32_t ms, TavTermErr& err, TAV::CStringT<char>& errText);
  CSocketEvent* socketEvent() { return &m_event; }

 private:
  CSocketEvent m_event;
};

// Failed connection attempts of a worker are at least this far apart (ms).
inline constexpr uint32_t kCacheWorkerRetryMs = 1000;

// Whether `err` means the worker's connection is lost and is made again
// with the next work: kinds 4 (network), 12 and 14.
bool cacheIsReconnectKind(const TavTermErr& err);

// A path hold of a worker: `holds` counts the holders of each path.
void cacheHoldPath(TAV::CTavMap<TAV::CStringT<char>, int32_t>& holds,
                   const TAV::CStringT<char>& path);
// Ends one hold of `path`; false (nothing changed) when it was not held.
bool cacheFreePath(TAV::CTavMap<TAV::CStringT<char>, int32_t>& holds,
                   const TAV::CStringT<char>& path);

// The kinds of `CNotifyChanges::changed`.
enum ENotifyChange { kNotifyChanged = 0, kNotifyAppeared = 1, kNotifyDisappeared = 2 };

class CNotifyChanges {
 public:
  virtual ~CNotifyChanges() = default;
  // `path` (a tree path) changed in the way `kind` (`ENotifyChange`) says.
  virtual void changed(const TAV::CStringT<char>& path, int kind) = 0;
};
