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
//
// Cost of an update. The lock is taken several times per request by every
// serving thread, so a hold must be the table update and nothing else:
// callers read the clock and build texts before they lock
// (`TavStatsText`, `TavStatsSwapText`), and a thread finds its own record
// without walking the tree: the table remembers, per thread, where that
// thread's record lies (records never move while they exist).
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

  TavServerThreadStatsMap();
  TavServerThreadStatsMap(const TavServerThreadStatsMap&) = delete;
  TavServerThreadStatsMap& operator=(const TavServerThreadStatsMap&) = delete;

  // The record of `id`, created as a new record when the id has none.
  // Raises `TAV::CTavMemoryException` when no node can be had. The calling
  // thread's own record is found without a tree walk after its first use.
  TavServerThreadStats& operator[](TavThreadId id);
  // The record of `id`, or null; creates nothing.
  TavServerThreadStats* Lookup(TavThreadId id);
  // Removes the record of `id`; false when there was none.
  bool RemoveKey(TavThreadId id);
  void RemoveAll();
  uint64_t GetCount() const { return m_tree.GetCount(); }
  bool IsEmpty() const { return m_tree.IsEmpty(); }

  // Walks the records in thread-id order.
  __POSITION* GetHeadPosition() const { return m_tree.GetHeadPosition(); }
  const CPair* GetNext(__POSITION*& pos) const { return m_tree.GetNext(pos); }

 private:
  TavServerThreadStats* FindRemembered(TavThreadId id) const;
  void Remember(TavThreadId id, TavServerThreadStats* pStats);

  CTree m_tree;
  // Grows whenever a record may have gone that its own thread did not
  // remove (another thread's RemoveKey, RemoveAll): every remembered place
  // is then looked up again. Each table starts on a value of its own, so a
  // table made where an old one lay never takes the old one's places.
  uint64_t m_nGeneration;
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

// A state text made once per thread and kept for the thread's life, so
// that setting a state under the lock copies a reference to a block only
// this thread touches, and neither allocates nor frees:
//
//   static thread_local const TavStatsText s_busy("Processing");
//   ... under the lock: stats.m_sState = s_busy.Text();
class TavStatsText {
 public:
  explicit TavStatsText(const char* pszText) : m_sText(pszText) {}
  const TAV::CStringT<char>& Text() const { return m_sText; }

 private:
  TAV::CStringT<char> m_sText;
};

// Puts `sText` into the record's field `sField` and leaves the field's old
// text in `sText`, so that the caller lets go of it (possibly freeing its
// block) after the hold.
inline void TavStatsSwapText(TAV::CStringT<char>& sField, TAV::CStringT<char>& sText) {
  TAV::CStringT<char> sOld(sField);
  sField = sText;
  sText = sOld;
}

// Sorting callback over two table entries: the thread start of the first
// minus that of the second in whole seconds (clamped to the int range), so
// threads sort oldest first.
int CompareThreadsByStartedTimeCB(const TavServerThreadStatsMap::CPair* pFirst,
                                  const TavServerThreadStatsMap::CPair* pSecond);
