// tav-http-server-stats.cpp: live threads per client address and the HTTP
// connection's state changes in the thread statistics table.
#include "portable/http/tav-http-server-stats.h"

#include "portable/net/tav-server-stats.h"
#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-time.h"

TavHttpServerThreadsStats& g_http_server_threads_stats = *new TavHttpServerThreadsStats;

namespace {

// The request text of a record: whole up to the limit, else cut and "...".
// The cut backs off to the start of a UTF-8 character, so the status page
// never shows half a character.
TAV::CStringT<char> CutRequestText(const TAV::CStringT<char>& sText) {
  if (sText.GetLength() < kTavStatsRequestCut) return sText;
  int nCut = kTavStatsRequestCut;
  const char* psz = sText.GetRawString();
  while (nCut > 0 && (static_cast<unsigned char>(psz[nCut]) & 0xC0) == 0x80) nCut--;
  return sText.Left(nCut) + "...";
}

}  // namespace

void IncrValueInMap(TavStringCountMap& map, const TAV::CStringT<char>& sKey) { map[sKey] += 1; }

void DecrValueInMap(TavStringCountMap& map, const TAV::CStringT<char>& sKey) { map[sKey] -= 1; }

TavHttpServerThreadsStats::TavHttpServerThreadsStats()
    : m_mapLiveThreads(17, 0.75f, 0.25f, 2.25f, 10) {}

void TavHttpServerThreadsStats::ThreadStarted(TavThreadId id,
                                              const TAV::CStringT<char>& sClientAddr) {
  QzCritSecLock lock(g_server_thread_stats_lock, "TavHttpServerThreadsStats::ThreadStarted");
  g_server_thread_stats[id].m_sClientAddr = sClientAddr;
  IncrValueInMap(m_mapLiveThreads, sClientAddr);
}

void TavHttpServerThreadsStats::GotRealHostName(TavThreadId id,
                                                const TAV::CStringT<char>& sRealHost) {
  QzCritSecLock lock(g_server_thread_stats_lock, "TavHttpServerThreadsStats::GotRealHostName");
  TavServerThreadStats& stats = g_server_thread_stats[id];
  if (sRealHost == stats.m_sClientAddr) return;
  if (stats.m_sFirstClientAddr.IsEmpty()) stats.m_sFirstClientAddr = stats.m_sClientAddr;
  DecrValueInMap(m_mapLiveThreads, stats.m_sClientAddr);
  stats.m_sClientAddr = sRealHost;
  IncrValueInMap(m_mapLiveThreads, sRealHost);
}

void TavHttpServerThreadsStats::ReceivingStarted(TavThreadId id) {
  static thread_local const TavStatsText s_state("Wait/Recv");
  QzCritSecLock lock(g_server_thread_stats_lock, "TavHttpServerThreadsStats::ReceivingStarted");
  TavServerThreadStats& stats = g_server_thread_stats[id];
  stats.m_sState = s_state.Text();
  stats.m_tProcessingStart = CTime();
}

void TavHttpServerThreadsStats::ProcessingStarted(TavThreadId id, const TAV::CStringT<char>& sVerb,
                                                  const TAV::CStringT<char>& sUri) {
  static thread_local const TavStatsText s_state("Processing");
  TAV::CStringT<char> sRequest = CutRequestText(sVerb + " " + sUri);
  const CTime tNow = CTime::GetCurrentTime();
  {
    QzCritSecLock lock(g_server_thread_stats_lock, "TavHttpServerThreadsStats::ProcessingStarted");
    TavServerThreadStats& stats = g_server_thread_stats[id];
    stats.m_bProcessing = true;
    stats.m_sState = s_state.Text();
    TavStatsSwapText(stats.m_sRequest, sRequest);
    stats.m_tProcessingStart = tNow;
    stats.m_tProcessingEnd = CTime();
  }
  // The previous request's text is let go of here, outside the hold.
}

void TavHttpServerThreadsStats::SendingStarted(TavThreadId id) {
  static thread_local const TavStatsText s_state("Sending");
  QzCritSecLock lock(g_server_thread_stats_lock, "TavHttpServerThreadsStats::SendingStarted");
  g_server_thread_stats[id].m_sState = s_state.Text();
}

void TavHttpServerThreadsStats::ProcessingEnded(TavThreadId id) {
  static thread_local const TavStatsText s_state("-");
  const CTime tNow = CTime::GetCurrentTime();
  QzCritSecLock lock(g_server_thread_stats_lock, "TavHttpServerThreadsStats::ProcessingEnded");
  TavServerThreadStats& stats = g_server_thread_stats[id];
  stats.m_bProcessing = false;
  stats.m_sState = s_state.Text();
  stats.m_tProcessingEnd = tNow;
  stats.m_nRequests++;
}

void TavHttpServerThreadsStats::Disconnecting(TavThreadId id) {
  static thread_local const TavStatsText s_state("Disconnecting");
  QzCritSecLock lock(g_server_thread_stats_lock, "TavHttpServerThreadsStats::Disconnecting");
  g_server_thread_stats[id].m_sState = s_state.Text();
}

void TavHttpServerThreadsStats::ThreadEnded(TavThreadId id) {
  static thread_local const TavStatsText s_state("Exiting");
  const CTime tNow = CTime::GetCurrentTime();
  QzCritSecLock lock(g_server_thread_stats_lock, "TavHttpServerThreadsStats::ThreadEnded");
  TavServerThreadStats& stats = g_server_thread_stats[id];
  stats.m_bProcessing = false;
  stats.m_sState = s_state.Text();
  stats.m_tProcessingEnd = tNow;
  DecrValueInMap(m_mapLiveThreads, stats.m_sClientAddr);
  if (m_mapLiveThreads[stats.m_sClientAddr] <= 0) m_mapLiveThreads.RemoveKey(stats.m_sClientAddr);
}

void TavHttpServerThreadsStats::AddBytesReceived(TavThreadId id, int64_t nBytes) {
  QzCritSecLock lock(g_server_thread_stats_lock, "TavHttpServerThreadsStats::AddBytesReceived");
  g_server_thread_stats[id].m_nBytesReceived += nBytes;
}

void TavHttpServerThreadsStats::AddBytesSent(TavThreadId id, int64_t nBytes) {
  QzCritSecLock lock(g_server_thread_stats_lock, "TavHttpServerThreadsStats::AddBytesSent");
  g_server_thread_stats[id].m_nBytesSent += nBytes;
}

int TavHttpServerThreadsStats::GetThreadsForIP(const TAV::CStringT<char>& sAddr) {
  QzCritSecLock lock(g_server_thread_stats_lock, "TavHttpServerThreadsStats::GetThreadsForIP");
  int nCount = 0;
  m_mapLiveThreads.Lookup(sAddr, nCount);
  return nCount;
}

void TavHttpServerThreadsStats::RemoveAll() {
  QzCritSecLock lock(g_server_thread_stats_lock, "TavHttpServerThreadsStats::RemoveAll");
  m_mapLiveThreads.RemoveAll();
}
