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

namespace {

// Where the calling thread's own record lies in which table, as of which
// generation of that table. Only the table's users touch it, under the
// table's lock.
struct COwnRecord {
  const TavServerThreadStatsMap* pMap = nullptr;
  TavThreadId id;
  TavServerThreadStats* pStats = nullptr;
  uint64_t nGeneration = 0;
};
thread_local COwnRecord t_own;

std::atomic<uint64_t> g_nNextTableGeneration{1};

}  // namespace

TavServerThreadStatsMap::TavServerThreadStatsMap()
    : m_tree(10), m_nGeneration(g_nNextTableGeneration.fetch_add(1) << 32) {}

// The tree's nodes stay where they are from insertion to deletion (a
// deletion relinks nodes, it never moves values), so a remembered place
// is good until the record is removed.
TavServerThreadStats* TavServerThreadStatsMap::FindRemembered(TavThreadId id) const {
  if (t_own.pStats == nullptr || t_own.pMap != this || t_own.id != id ||
      t_own.nGeneration != m_nGeneration)
    return nullptr;
  return t_own.pStats;
}

void TavServerThreadStatsMap::Remember(TavThreadId id, TavServerThreadStats* pStats) {
  if (id != TavGetCurrThreadId()) return;
  t_own.pMap = this;
  t_own.id = id;
  t_own.pStats = pStats;
  t_own.nGeneration = m_nGeneration;
}

TavServerThreadStats& TavServerThreadStatsMap::operator[](TavThreadId id) {
  if (TavServerThreadStats* pStats = FindRemembered(id)) return *pStats;
  CTree::CNode* pNode = m_tree.Find(id);
  if (pNode == nullptr) pNode = m_tree.RBInsert(id, TavServerThreadStats());
  Remember(id, &pNode->m_value);
  return pNode->m_value;
}

TavServerThreadStats* TavServerThreadStatsMap::Lookup(TavThreadId id) {
  if (TavServerThreadStats* pStats = FindRemembered(id)) return pStats;
  CTree::CNode* pNode = m_tree.Find(id);
  if (pNode == nullptr) return nullptr;
  Remember(id, &pNode->m_value);
  return &pNode->m_value;
}

bool TavServerThreadStatsMap::RemoveKey(TavThreadId id) {
  if (t_own.pMap == this && t_own.id == id) t_own.pStats = nullptr;
  // Another thread's record: that thread may remember it.
  if (id != TavGetCurrThreadId()) m_nGeneration++;
  return m_tree.RBDelete(m_tree.Find(id));
}

void TavServerThreadStatsMap::RemoveAll() {
  m_nGeneration++;
  m_tree.RemoveAll();
}

int CompareThreadsByStartedTimeCB(const TavServerThreadStatsMap::CPair* pFirst,
                                  const TavServerThreadStatsMap::CPair* pSecond) {
  const int64_t nDiff =
      pFirst->m_value.m_tThreadStart.GetTime() - pSecond->m_value.m_tThreadStart.GetTime();
  if (nDiff > INT32_MAX) return INT32_MAX;
  if (nDiff < INT32_MIN) return INT32_MIN;
  return static_cast<int>(nDiff);
}
