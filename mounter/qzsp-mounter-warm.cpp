// qzsp-mounter-warm.cpp: the connections of the remote-computer mounter
// kept warm (see `warmConnections` in qzsp-mounter-fs.h).
//
// One warming thread, started with the first need, takes what is asked
// for and connects that many clones at once, each on a thread of its own,
// so that sixteen workers starting together wait for one handshake's time
// instead of sixteen in a row. A clone is made under `m_cs`, as
// `fileSystemClone` makes it, and connected outside it. A connect that
// fails is given up (it is logged): the worker that then finds no clone
// waiting makes its own, as it did before.
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "mounter/qzsp-mounter-fs.h"
#include "portable/sys/tav-tick.h"

using CStr = CMounterFileSystem::CStr;

namespace {

// The clones the workers and the warm set hold together: one per worker.
constexpr size_t kWarmConnections = PROCESS_THREAD_NUMBER;
// The server closes a connection that brings no request for 30 seconds
// (its accept server's receive time-out), and a worker would then pay a
// new connection on its first request after all: a connection kept
// unused for `kWarmPingAfterMs` is asked a ping, which keeps it (and its
// session) alive; one unused for `kWarmStaleMs` (its ping failed or came
// late) is never handed out.
constexpr uint32_t kWarmPingAfterMs = 10000;
constexpr uint32_t kWarmStaleMs = 20000;
// How often the warming thread looks for such connections.
constexpr auto kWarmCheckEvery = std::chrono::seconds(5);

}  // namespace

void CQzspMounterFileSystem::warmConnections(size_t nHandedOut) {
  if (m_bWarmStopped || m_bDropping || m_bSoftUnmountStarted || m_bUnmountStarted ||
      !m_refFS.IsConnected())
    return;
  const size_t nHave = m_qztpFileSys.size() + nHandedOut + m_warmClones.size() +
                       static_cast<size_t>(m_nWarming + m_nWarmWanted);
  if (nHave >= kWarmConnections) return;
  if (!m_warmThread.joinable()) {
    try {
      m_warmThread = std::thread(&CQzspMounterFileSystem::warmLoop, this);
    } catch (const std::system_error&) {
      return;  // no thread: each worker connects its own clone
    }
  }
  m_nWarmWanted += static_cast<int>(kWarmConnections - nHave);
  {
    std::lock_guard<std::mutex> g(m_warmLock);
    m_bWarmKick = true;
  }
  m_warmCv.notify_one();
}

QzFileSys* CQzspMounterFileSystem::takeWarmClone() {
  const uint32_t nNow = getTickCountInMilliSec();
  while (!m_warmClones.empty()) {
    SWarmClone c = std::move(m_warmClones.back());  // the newest
    m_warmClones.pop_back();
    if (c.m_p->IsConnected() && nNow - c.m_nSinceTick < kWarmStaleMs) return c.m_p.release();
    c.m_p->InitFS(false);  // lost or too old: the next one, or a new clone
  }
  return nullptr;
}

bool CQzspMounterFileSystem::keepWarm(std::unique_ptr<QzFileSys>& pClone) {
  if (!pClone || m_bWarmStopped || m_bDropping || m_bSoftUnmountStarted || m_bUnmountStarted ||
      !m_refFS.IsConnected() || !pClone->IsConnected())
    return false;
  const size_t nHave = m_qztpFileSys.size() + m_warmClones.size() +
                       static_cast<size_t>(m_nWarming + m_nWarmWanted);
  if (nHave >= kWarmConnections) return false;
  m_warmClones.push_back(SWarmClone{std::move(pClone), getTickCountInMilliSec()});
  return true;
}

void CQzspMounterFileSystem::dropWarmClones(std::vector<std::unique_ptr<QzFileSys>>& out) {
  ++m_nWarmRound;
  m_nWarmWanted = 0;
  for (auto& c : m_warmClones) out.push_back(std::move(c.m_p));
  m_warmClones.clear();
  for (QzFileSys* p : m_warmingClones) p->ForceStop("the connections kept warm are dropped");
}

void CQzspMounterFileSystem::stopWarming() {
  std::vector<std::unique_ptr<QzFileSys>> spares;
  {
    QzCritSecLock lock(m_cs, "stopWarming");
    dropWarmClones(spares);
    std::lock_guard<std::mutex> g(m_warmLock);
    m_bWarmStopped = true;
  }
  m_warmCv.notify_all();
  {
    // The timer thread's soft unmount and the mount thread's end may both
    // get here.
    std::lock_guard<std::mutex> g(m_warmJoinLock);
    if (m_warmThread.joinable() && m_warmThread.get_id() != std::this_thread::get_id())
      m_warmThread.join();
  }
  for (auto& p : spares) p->InitFS(false);
}

void CQzspMounterFileSystem::warmLoop() {
  for (;;) {
    bool bKicked = false;
    {
      std::unique_lock<std::mutex> g(m_warmLock);
      bKicked = m_warmCv.wait_for(g, kWarmCheckEvery, [this] { return m_bWarmKick || m_bWarmStopped; });
      m_bWarmKick = false;
      if (m_bWarmStopped) return;
    }
    if (!bKicked) {
      pingWarmClones();
      continue;
    }
    int nCount = 0;
    uint64_t nRound = 0;
    {
      QzCritSecLock lock(m_cs, "warmLoop");
      nCount = m_nWarmWanted;
      m_nWarmWanted = 0;
      m_nWarming += nCount;
      nRound = m_nWarmRound;
    }
    std::vector<std::thread> connects;
    for (int i = 0; i < nCount; i++) {
      try {
        connects.emplace_back(&CQzspMounterFileSystem::warmOne, this, nRound);
      } catch (const std::system_error&) {
        QzCritSecLock lock(m_cs, "warmLoop");
        m_nWarming -= nCount - i;
        break;
      }
    }
    for (auto& t : connects) t.join();
  }
}

// The connections unused for `kWarmPingAfterMs` (the oldest are first in
// the set) leave it while they are asked a ping, counted as being
// connected; those that answer come back, the others are closed and new
// ones asked for.
void CQzspMounterFileSystem::pingWarmClones() {
  std::vector<SWarmClone> idle;
  uint64_t nRound = 0;
  {
    QzCritSecLock lock(m_cs, "pingWarmClones");
    const uint32_t nNow = getTickCountInMilliSec();
    while (!m_warmClones.empty() && nNow - m_warmClones.front().m_nSinceTick >= kWarmPingAfterMs) {
      idle.push_back(std::move(m_warmClones.front()));
      m_warmClones.erase(m_warmClones.begin());
    }
    if (idle.empty()) return;
    for (auto& c : idle) m_warmingClones.insert(c.m_p.get());
    m_nWarming += static_cast<int>(idle.size());
    nRound = m_nWarmRound;
  }
  std::vector<bool> alive(idle.size(), false);
  for (size_t i = 0; i < idle.size(); i++) {
    auto* pTransport = dynamic_cast<QztpTransport*>(idle[i].m_p.get());
    TavTermErr err;
    CStr sErr;
    alive[i] = pTransport != nullptr && idle[i].m_p->IsConnected() && pTransport->Ping(err, sErr);
  }
  std::vector<std::unique_ptr<QzFileSys>> drop;
  {
    QzCritSecLock lock(m_cs, "pingWarmClones");
    m_nWarming -= static_cast<int>(idle.size());
    const bool bKeep = nRound == m_nWarmRound && !m_bWarmStopped && !m_bDropping;
    const uint32_t nNow = getTickCountInMilliSec();
    bool bLost = false;
    for (size_t i = 0; i < idle.size(); i++) {
      m_warmingClones.erase(idle[i].m_p.get());
      if (bKeep && alive[i]) {
        m_warmClones.push_back(SWarmClone{std::move(idle[i].m_p), nNow});
      } else {
        bLost = bLost || bKeep;
        drop.push_back(std::move(idle[i].m_p));
      }
    }
    if (bLost) warmConnections();
  }
  for (auto& p : drop) p->InitFS(false);
}

void CQzspMounterFileSystem::warmOne(uint64_t nRound) {
  QzFolderCoords coords;
  coords.conn = m_connInfo;
  TavTermErr err;
  CStr sErr;
  QzFileSys* p = nullptr;
  {
    QzCritSecLock lock(m_cs, "warmOne");
    if (nRound == m_nWarmRound && !m_bWarmStopped && !m_bDropping && m_refFS.IsConnected()) {
      const int nCmd = m_diagnose.commandEnter("clone fs", m_connInfo.m_sUrlA);
      p = m_refFS.CloneToConnect(&m_progress, err, sErr);
      m_diagnose.commandLeave(nCmd);
      if (p != nullptr) {
        static_cast<QzspFileSys*>(p)->m_pRefSession = this;
        m_warmingClones.insert(p);
      }
    }
  }
  const bool bOk = p != nullptr && p->ConnectCloned(coords, &m_progress, err, sErr);
  if (p != nullptr && !bOk)
    m_progress.cbLog(2, "Cannot connect a connection to keep warm, error " + sErr, nullptr);
  std::unique_ptr<QzFileSys> pDrop;
  {
    QzCritSecLock lock(m_cs, "warmOne");
    --m_nWarming;
    if (p != nullptr) m_warmingClones.erase(p);
    if (bOk && nRound == m_nWarmRound && !m_bWarmStopped && !m_bDropping) {
      m_warmClones.push_back(SWarmClone{std::unique_ptr<QzFileSys>(p), getTickCountInMilliSec()});
      if (m_nWarming == 0 && m_nWarmWanted == 0) {
        CStr sLine;
        sLine.Format("Connections kept warm: %zu", m_warmClones.size());
        m_progress.cbLog(3, sLine, nullptr);
      }
    } else {
      pDrop.reset(p);
    }
  }
  if (pDrop) pDrop->InitFS(false);
}
