// tav-http-pool.h: `TavHttpConnectionPool`, the idle client connections
// kept open between transactions.
//
// Connections are filed by a key that names everything that makes one
// connection unfit for another caller (`MakeKey`): host, port, TLS flag,
// the server certificate check, connect address, client certificate, user
// id and password. So a plain connection is never handed out for https,
// nor one user's connection to another user. The key holds the password
// itself: keys never leave the pool and are never logged.
//
//   TavHttpConnectionPool pool;
//   TAV::CTavAutoPtr<TavHttpConnection> pConn;
//   bool bFromPool = false;
//   pool.GetConnection(target, pConn, bFromPool);   // a parked one, or a new one
//   ... run requests on *pConn ...
//   pool.PutConnection(target, pConn);             // parked (or destroyed when full)
//
// Reuse is last in, first out per key. Nothing is checked at hand-over,
// not the age and not whether the peer has closed meanwhile: a dead
// connection shows when its next request fails. `CleanupOld` drops what
// idled more than 10 minutes; nothing runs by itself.
//
// Thread-safety: every operation but `SetMaxConnections` and
// `GetTotalCount` takes the pool's lock ("TavHttpConnectionPool"); any
// thread may park and take. Connections refused or expired are closed after
// the lock is released. A connection handed out belongs to its caller alone.
#pragma once

#include <cstdint>

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-coll.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/http/tav-http-conn.h"
#include "portable/http/tav-http-txn.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

class TavHttpConnectionPool {
 public:
  // One idle connection: owned; destroying the record closes it.
  class ConnectionData {
   public:
    ConnectionData() = default;
    ConnectionData(const ConnectionData&) = delete;
    ConnectionData& operator=(const ConnectionData&) = delete;

    TAV::CTavAutoPtr<TavHttpConnection> m_pConn;
    CTime m_tParked;  // when it entered the pool
  };
  using CConnList = TAV::CAutoPtrList<ConnectionData>;

  // Idle connections older than this are dropped by `CleanupOld`.
  static constexpr int64_t kMaxIdleSec = 600;

  TavHttpConnectionPool();
  // Destroys every parked connection.
  ~TavHttpConnectionPool();
  TavHttpConnectionPool(const TavHttpConnectionPool&) = delete;
  TavHttpConnectionPool& operator=(const TavHttpConnectionPool&) = delete;

  // The most connections held at once (10 at first); connections already
  // parked stay. No lock.
  void SetMaxConnections(int32_t nMax) { m_nMaxConnections = nMax; }

  // Takes `pConn` over (it is empty afterwards). A connected connection
  // whose own key equals the target's is parked at the tail of its key's
  // list with its callbacks cleared and the current time; otherwise (not
  // connected, not for this target, or the pool full) it is destroyed,
  // which closes it. An empty pointer: nothing.
  void PutConnection(const TavHttpConnectoid& target, TAV::CTavAutoPtr<TavHttpConnection>& pConn);

  // The most recently parked connection for the target's key into `pConn`
  // (whose previous connection is destroyed): true. None: false, `pConn`
  // untouched.
  bool FindConnection(const TavHttpConnectoid& target, TAV::CTavAutoPtr<TavHttpConnection>& pConn);

  // The connection for a target, for the entry points. `bFromPool` false
  // first. A connected connection in `pConn` that fits the target (same
  // key) stays. One that does not is parked under its own key (or closed
  // when the pool is full). Then a parked connection for the target
  // replaces it (`bFromPool` true); failing that `pConn` keeps an
  // unconnected connection or gets a new one. Never blocks on the network.
  void GetConnection(const TavHttpConnectoid& target, TAV::CTavAutoPtr<TavHttpConnection>& pConn,
                     bool& bFromPool);

  // The pool key of a target or of an opened connection: host, port, TLS
  // flag, certificate-check flag, connect address, client certificate,
  // user id and password, each field preceded by its length so that no
  // two different targets share a key.
  static TAV::CStringT<char> MakeKey(const TavHttpConnectoid& target);
  static TAV::CStringT<char> MakeKey(const TavHttpConnection& conn);

  // Destroys every parked connection (closed under the lock); count 0.
  void RemoveAll();
  // Destroys every parked connection that is no longer connected (under
  // the lock) or was parked more than `kMaxIdleSec` ago by
  // `CTime::GetCurrentTime` (closed after the lock is released).
  void CleanupOld();
  // Connections parked now; read without the lock.
  int32_t GetTotalCount() const { return m_nTotalCount; }

 private:
  using CMap = TAV::CTavMap<TAV::CStringT<char>, CConnList*>;

  int32_t m_nMaxConnections = 10;
  QzAutoCriticalSection m_lock{"TavHttpConnectionPool"};
  CMap m_map;  // each list in the order parked; lists owned
  int32_t m_nTotalCount = 0;
};
