// tav-server-stats.cpp: the per-thread statistics table of a server process.
#include "portable/net/tav-server-stats.h"

// Heap objects never freed: detached server threads may still end while
// static destructors run.
TavServerThreadStatsMap& g_server_thread_stats = *new TavServerThreadStatsMap;
QzAutoCriticalSection& g_server_thread_stats_lock =
    *new QzAutoCriticalSection("g_server_thread_stats_lock");

std::atomic<int32_t> g_nTavServerThreadCountLive{0};
std::atomic<int64_t> g_nTavServerThreadCountTotal{0};
std::atomic<bool> g_bTooManyConnections{false};

TavServerThreadStats& TavServerThreadStatsMap::operator[](TavThreadId id) {
  if (CTree::CNode* pNode = m_tree.Find(id)) return pNode->m_value;
  return m_tree.RBInsert(id, TavServerThreadStats())->m_value;
}

TavServerThreadStats* TavServerThreadStatsMap::Lookup(TavThreadId id) {
  CTree::CNode* pNode = m_tree.Find(id);
  return pNode ? &pNode->m_value : nullptr;
}

bool TavServerThreadStatsMap::RemoveKey(TavThreadId id) { return m_tree.RBDelete(m_tree.Find(id)); }

int CompareThreadsByStartedTimeCB(const TavServerThreadStatsMap::CPair* pFirst,
                                  const TavServerThreadStatsMap::CPair* pSecond) {
  const int64_t nDiff =
      pFirst->m_value.m_tThreadStart.GetTime() - pSecond->m_value.m_tThreadStart.GetTime();
  if (nDiff > INT32_MAX) return INT32_MAX;
  if (nDiff < INT32_MIN) return INT32_MIN;
  return static_cast<int>(nDiff);
}
