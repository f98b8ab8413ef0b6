// tav-http-server-stats.h: the HTTP server's view of the thread statistics:
// live threads per client address and the state changes of a connection.
//
// The records themselves live in the socket layer's table
// (portable/net/tav-server-stats.h), created and removed by the connection
// server's thread. `TavHttpServerThreadsStats` adds a count of live threads
// per client address (so a server can limit connections per client) and
// offers each state change of an HTTP connection as one operation. Each
// operation takes `g_server_thread_stats_lock` for a few field updates,
// finds or creates the thread's record and releases the lock before
// returning; it never blocks otherwise.
//
//   g_http_server_threads_stats.ThreadStarted(id, sock.GetHostName());
//   ... per request:
//   g_http_server_threads_stats.ReceivingStarted(id);
//   g_http_server_threads_stats.AddBytesReceived(id, nBufferBytes);  // per buffer
//   g_http_server_threads_stats.ProcessingStarted(id, sVerb, sUri);
//   g_http_server_threads_stats.SendingStarted(id);
//   g_http_server_threads_stats.ProcessingEnded(id);
//   ...
//   g_http_server_threads_stats.ThreadEnded(id);
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <cstdint>

#include "portable/core/tav-map.h"
#include "portable/core/tav-string-traits.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-thread.h"

// A map from a text to a count.
using TavStringCountMap = TAV::CTavMap<TAV::CStringT<char>, int>;

// Adds 1 to the count of `sKey`, inserting 1 when absent.
void IncrValueInMap(TavStringCountMap& map, const TAV::CStringT<char>& sKey);
// Subtracts 1 from the count of `sKey`, inserting -1 when absent.
void DecrValueInMap(TavStringCountMap& map, const TAV::CStringT<char>& sKey);

// A request text of this many bytes or more is cut to its first this many
// (backing off to a UTF-8 character boundary) followed by "..."; a shorter
// one is kept whole.
inline constexpr int kTavStatsRequestCut = 50;

class TavHttpServerThreadsStats {
 public:
  // An empty address map (17 bins, load factors 0.75, 0.25, 2.25, blocks
  // of 10).
  TavHttpServerThreadsStats();
  TavHttpServerThreadsStats(const TavHttpServerThreadsStats&) = delete;
  TavHttpServerThreadsStats& operator=(const TavHttpServerThreadsStats&) = delete;

  // Each operation finds or creates the record of `id`.

  // Client address := `sClientAddr`; that address's count + 1.
  void ThreadStarted(TavThreadId id, const TAV::CStringT<char>& sClientAddr);
  // A proxy reported the real client: when `sRealHost` differs from the
  // client address, the first client address keeps the old one (only the
  // first time), the old address's count - 1, the client address becomes
  // `sRealHost` and its count + 1.
  void GotRealHostName(TavThreadId id, const TAV::CStringT<char>& sRealHost);
  // State "Wait/Recv"; processing start := null.
  void ReceivingStarted(TavThreadId id);
  // Processing flag set; state "Processing"; request text := verb, " ",
  // target (cut as `kTavStatsRequestCut` says); processing start := now;
  // processing end := null.
  void ProcessingStarted(TavThreadId id, const TAV::CStringT<char>& sVerb,
                         const TAV::CStringT<char>& sUri);
  // State "Sending".
  void SendingStarted(TavThreadId id);
  // Processing flag clear; state "-"; processing end := now; request count
  // + 1.
  void ProcessingEnded(TavThreadId id);
  // State "Disconnecting".
  void Disconnecting(TavThreadId id);
  // Processing flag clear; state "Exiting"; processing end := now; the
  // client address's count - 1, the address removed at 0 or below. The
  // record stays: the connection thread removes it when it ends.
  void ThreadEnded(TavThreadId id);
  // Bytes received or sent, added once per buffer moved (not per byte).
  void AddBytesReceived(TavThreadId id, int64_t nBytes);
  void AddBytesSent(TavThreadId id, int64_t nBytes);

  // The live threads of `sAddr`, 0 when absent; touches no record.
  int GetThreadsForIP(const TAV::CStringT<char>& sAddr);
  // Empties the address map; the records stay.
  void RemoveAll();

 private:
  TavStringCountMap m_mapLiveThreads;  // client address -> live threads
};

// The process's one instance, never destroyed.
extern TavHttpServerThreadsStats& g_http_server_threads_stats;
