// tav-server-stats.h: the per-thread statistics of a server process and the
// process-wide counters of connection threads.
//
// Every thread that serves a connection keeps one `TavServerThreadStats`
// record in the table `g_server_thread_stats`, under its own thread id:
// what it does now, for which client and user, which request it handles
// and how many bytes it moved. The status pages list the table ("Live
// Threads"). The connection server (tav-accept-server.h) creates the record
// when its thread starts and removes it when the thread ends; the HTTP
// server and the file server update it in between
// (portable/http/tav-http-server-stats.h).
//
// Locking: every read and write of the table happens under
// `g_server_thread_stats_lock`, held only for the update itself (never
// across a receive, a send or a request), or by a status page while it
// formats the table. Each thread writes only its own record.
//
// The table and its lock are created at program start-up and never
// destroyed, so a detached server thread that is still ending while the
// process exits finds them intact.
#pragma once

#include <atomic>
#include <cstdint>

#include "portable/core/tav-rbtree.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-time.h"

// One serving thread's record. A new record has empty strings, null times,
// zero counters and the flag clear; copies copy every field.
struct TavServerThreadStats {
  TAV::CStringT<char> m_sState;            // what the thread does now ("InitSock"...)
  TAV::CStringT<char> m_sRequest;          // verb, blank, target; cut at 50 + "..."
  TAV::CStringT<char> m_sClientAddr;       // peer address, or the real client's
  TAV::CStringT<char> m_sFirstClientAddr;  // the peer address before a real one replaced it
  TAV::CStringT<char> m_sUser;             // authenticated user
  TAV::CStringT<char> m_sComputer;         // the client's computer
  TAV::CStringT<char> m_sSession;          // transfer-protocol session id
  TAV::CStringT<char> m_sClientType;       // from the User-Agent
  TAV::CStringT<char> m_sClientOs;         // client OS
  TAV::CStringT<char> m_sClientVersion;    // client version
  TAV::CStringT<char> m_sCustom;           // a further client text
  CTime m_tThreadStart;                    // the thread began serving the connection
  CTime m_tProcessingStart;                // current or last request began; null: none
  CTime m_tProcessingEnd;                  // last request ended; null while one runs
  int32_t m_nRequests = 0;                 // requests counted
  int64_t m_nBytesReceived = 0;            // bytes received
  int64_t m_nBytesSent = 0;                // bytes sent
  bool m_bProcessing = false;              // a request is being processed
};

// The table: thread id -> record, ordered by the thread ids as signed 64-bit
// values (`TAV::CElementTraits<TavThreadId>`), one record per id, nodes in
// blocks of 10. Not locked itself: see `g_server_thread_stats_lock`.
class TavServerThreadStatsMap {
 public:
  using CTree = TAV::CRBTree<TavThreadId, TavServerThreadStats>;
  using CPair = CTree::CPair;

  TavServerThreadStatsMap() : m_tree(10) {}
  TavServerThreadStatsMap(const TavServerThreadStatsMap&) = delete;
  TavServerThreadStatsMap& operator=(const TavServerThreadStatsMap&) = delete;

  // The record of `id`, created as a new record when the id has none.
  // Raises `TAV::CTavMemoryException` when no node can be had.
  TavServerThreadStats& operator[](TavThreadId id);
  // The record of `id`, or null; creates nothing.
  TavServerThreadStats* Lookup(TavThreadId id);
  // Removes the record of `id`; false when there was none.
  bool RemoveKey(TavThreadId id);
  void RemoveAll() { m_tree.RemoveAll(); }
  uint64_t GetCount() const { return m_tree.GetCount(); }
  bool IsEmpty() const { return m_tree.IsEmpty(); }

  // Walks the records in thread-id order.
  __POSITION* GetHeadPosition() const { return m_tree.GetHeadPosition(); }
  const CPair* GetNext(__POSITION*& pos) const { return m_tree.GetNext(pos); }

 private:
  CTree m_tree;
};

// The per-thread table and its lock, named "g_server_thread_stats_lock".
extern TavServerThreadStatsMap& g_server_thread_stats;
extern QzAutoCriticalSection& g_server_thread_stats_lock;

// Connection server threads running now and ever started; changed with
// atomic increments, read without a lock.
extern std::atomic<int32_t> g_nTavServerThreadCountLive;
extern std::atomic<int64_t> g_nTavServerThreadCountTotal;
// Whether the latest accept of any accept server found that server at its
// connection limit. The HTTP request loop shortens its keep-alive wait
// while it is set.
extern std::atomic<bool> g_bTooManyConnections;

// Sorting callback over two table entries: the thread start of the first
// minus that of the second in whole seconds (clamped to the int range), so
// threads sort oldest first.
int CompareThreadsByStartedTimeCB(const TavServerThreadStatsMap::CPair* pFirst,
                                  const TavServerThreadStatsMap::CPair* pSecond);
