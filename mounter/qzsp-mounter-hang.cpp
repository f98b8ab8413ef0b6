// qzsp-mounter-hang.cpp: hang detection of running remote commands, idle
// files put to sleep, and the volume's sleep after a minute without remote
// activity.
#include <cstdio>

#include "mounter/qzsp-mounter-fs.h"
#include "portable/sys/tav-tick.h"

using CStr = CMounterFileSystem::CStr;

namespace {

uint32_t NowSeconds() { return getTickCountInMilliSec() / 1000; }

constexpr uint32_t kFileIdleMs = 30000;    // an open file unused this long is closed
constexpr uint32_t kVolumeIdleMs = 60000;  // a volume without activity this long sleeps

}  // namespace

CMacInCommandTimeout::CMacInCommandTimeout(CQzspMounterFileSystem* pMounter, const char* pszWords,
                                           const CStr& sPath)
    : m_words(pszWords), m_path(sPath), m_start(NowSeconds()), m_pMounter(pMounter) {
  QzCritSecLock lock(m_pMounter->m_inCommandCs, "CMacInCommandTimeout");
  m_pMounter->m_in_commands[this] = true;
  m_pMounter->m_lastCommandTime = m_start;
}

CMacInCommandTimeout::~CMacInCommandTimeout() {
  QzCritSecLock lock(m_pMounter->m_inCommandCs, "~CMacInCommandTimeout");
  m_pMounter->m_in_commands.erase(this);
}

uint32_t CMacInCommandTimeout::TimeElapsed() const { return NowSeconds() - m_start; }

void CMacInCommandTimeout::Reset() { m_start = NowSeconds(); }

CStr CMacInCommandTimeout::TimeoutDescription(const CStr& sUrl,
                                              const TAV::CTavArray<CMacInCommandTimeout*>& list) {
  if (list.GetCount() == 0) return "unknown timeout error";
  CStr s = sUrl + "\r\n";
  for (size_t i = 0; i < list.GetCount(); i++) {
    const CStr& p = list[i]->m_path;
    CStr sPath = p.GetLength() >= 101 ? p.Left(50) + " ... " + p.Mid(50) : p;
    s += list[i]->m_words + " " + sPath + "\r\n";
  }
  return s;
}

bool CQzspMounterFileSystem::timer(bool bFinal) { return checkHangs(bFinal); }

bool CQzspMounterFileSystem::checkHangs(bool bFinal) {
  if (bFinal) return true;
  bool bHang = false, bStuck = false;
  {
    QzCritSecLock lock(m_inCommandCs, "checkHangs");
    TAV::CTavArray<CMacInCommandTimeout*> stuck;
    const uint32_t nNow = NowSeconds();
    for (auto& kv : m_in_commands) {
      CMacInCommandTimeout* c = kv.first;
      uint32_t e = nNow - c->m_start;
      if (e > 5) {
        TAV::CTavArray<CMacInCommandTimeout*> one;
        one.Add(c);
        CStr s = CMacInCommandTimeout::TimeoutDescription(m_connInfo.m_sUrlA, one);
        s.Replace("\r\n", " |");
        CStr sLine;
        sLine.Format("Hanged: %s command stuck for %lu ", s.GetRawString(),
                     static_cast<unsigned long>(e));
        m_progress.cbLog(2, sLine, nullptr);
      }
      uint32_t nLimit = m_bReconnecting ? 60 : m_hangLimit;
      if (e > nLimit) {
        stuck.Add(c);
        CStr s = CMacInCommandTimeout::TimeoutDescription(m_connInfo.m_sUrlA, stuck);
        s.Replace("\r\n", " |");
        m_progress.cbLog(1, "command " + s + " hang: unmount", nullptr);
        m_bHang = bHang = true;
      } else if (!m_bReconnecting && e > 40) {
        stuck.Add(c);
        m_bHang = bStuck = true;
      }
    }
    if (!bHang && !bStuck) m_bHang = false;
  }
  if (bHang) return false;
  if (bStuck) {
    QzCritSecLock lock(m_cs, "checkHangs");
    m_lastActivityTick = getTickCountInMilliSec();
  }
  return true;
}

bool CQzspMounterFileSystem::isWorking() {
  QzCritSecLock lock(m_inCommandCs, "isWorking");
  return m_lastCommandTime == ~0U || NowSeconds() - m_lastCommandTime < 180;
}

void CQzspMounterFileSystem::setNotWorking() {
  QzCritSecLock lock(m_inCommandCs, "setNotWorking");
  m_lastCommandTime = NowSeconds() - 360;
}

void CQzspMounterFileSystem::forceSleepMountPoint() {
  QzCritSecLock lock(m_cs, "forceSleepMountPoint");
  m_lastActivityTick = getTickCountInMilliSec() - 120000;
}

bool CQzspMounterFileSystem::isAsleep() {
  QzCritSecLock lock(m_cs, "isAsleep");
  return m_cacheFileSys.empty() && m_qztpFileSys.empty() && m_warmClones.empty() && !m_bDropping &&
         !m_refFS.IsConnected();
}

void CQzspMounterFileSystem::threadNoActivity() { sleepFiles(); }

void CQzspMounterFileSystem::noActivity() {
  checkCleanupStatus();
  sleepMountPoint();
}

// On a worker: closes its own files that were not used for 30 seconds;
// they reopen on their next use.
void CQzspMounterFileSystem::sleepFiles() {
  ++m_nCommandsInProgress;
  const TavThreadId self = TavGetCurrThreadId();
  QzCritSecLock lock(m_cs, "sleepFiles");
  const uint32_t nNow = getTickCountInMilliSec();
  for (auto& kv : m_fileHandles) {
    SQzspFileHandle* h = kv.second;
    if (h->m_thread != self || h->m_bAsleep || h->m_pFS == nullptr) continue;
    if (nNow - h->m_lastUseTick <= kFileIdleMs) continue;
    putToSleep(h);
  }
  --m_nCommandsInProgress;
}

// On the request thread. The decision and the closing of the files are
// made under `m_cs` with no operation counted, so no thread holds a front
// or a clone: each operation counts itself before it takes one
// (`CFrontUse`). The tables are emptied there too; the fronts and clones
// taken out are freed after `m_cs` is released, because the last front's
// disconnect waits for the cache's read-ahead and write-behind threads,
// which may be waiting for `m_cs` to get a connection (`fileSystemClone`).
// Meanwhile `m_bDropping` keeps new fronts from being made, and the
// reference connection is closed last, once no clone is being made of it.
void CQzspMounterFileSystem::sleepMountPoint() {
  const int nCmd = m_diagnose.commandEnter("sleep fs", m_connInfo.m_sUrlA);
  std::map<int64_t, std::unique_ptr<CCacheFileSys>> fronts;
  std::map<int64_t, std::unique_ptr<QzFileSys>> clones;
  std::vector<std::unique_ptr<QzFileSys>> spares;
  {
    QzCritSecLock lock(m_cs, "sleepMountPoint");
    if (getTickCountInMilliSec() - m_lastActivityTick <= kVolumeIdleMs) {
      lock.Unlock("sleepMountPoint");
      m_diagnose.commandLeave(nCmd);
      return;
    }
    const char* pszNot = m_nCommandsInProgress.load() != 0 ? "Sleep mount point - busy"
                         : !m_refFS.IsConnected() ? "All fs are disconnected and mp is sleeping"
                                                  : nullptr;
    if (pszNot != nullptr) {
      m_diagnose.sleepMountPoint(pszNot);
      lock.Unlock("sleepMountPoint");
      m_diagnose.commandLeave(nCmd);
      return;
    }
    m_progress.cbLog(2, "Put mount point " + m_connInfo.m_sUrlA + " to sleep due to inactivity",
                     nullptr);
    for (auto& kv : m_fileHandles) {
      SQzspFileHandle* h = kv.second;
      if (h->m_bAsleep || h->m_pFS == nullptr) continue;
      m_diagnose.sleepMountPoint("Sleep mount point - close file " + h->m_path);
      CStr sLine;
      sLine.Format("sleep file %s descr = %llu", h->m_path.GetRawString(),
                   static_cast<unsigned long long>(h->m_nDescr));
      m_progress.cbLog(3, sLine, nullptr);
      putToSleep(h);
    }
    closeReadersOn(nullptr);
    fronts.swap(m_cacheFileSys);
    clones.swap(m_qztpFileSys);
    dropWarmClones(spares);
    m_bDropping = true;
  }
  for (auto& kv : fronts) kv.second->InitFS(false);
  fronts.clear();
  int nIndex = 0;
  for (auto& kv : clones) {
    kv.second->ForceStop("CQzspMounterFileSystem::sleepMountPoint");
    kv.second->InitFS(false);
    CStr sLine;
    sLine.Format("Sleep mount point - disconnect fs index %i", nIndex++);
    m_diagnose.sleepMountPoint(sLine);
  }
  clones.clear();
  for (auto& p : spares) p->InitFS(false);
  spares.clear();
  {
    QzCritSecLock lock(m_cs, "sleepMountPoint");
    {
      QzCritSecLock ref(m_refCs, "sleepMountPoint");
      m_refFS.InitFS(false);
    }
    m_bDropping = false;
    m_diagnose.sleepMountPoint("All fs are disconnected and mp is sleeping");
  }
  noteChange();
  m_diagnose.commandLeave(nCmd);
}

void CQzspMounterFileSystem::checkCleanupStatus() {
  TAV::CTavArray<SCacheError> errors;
  m_cacheData.getErrors(errors);
  for (size_t i = 0; i < errors.GetCount(); i++)
    if (errors[i].err.m_eErr != 0) m_progress.cbLog(1, errors[i].text, nullptr);
}
