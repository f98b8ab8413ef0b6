// zm-mount-watch.cpp: the event thread of the system events: the mount
// table, logind's sleep signal and the idle veto.
//
// The thread polls three descriptors: an eventfd that wakes it (a stop, a
// new start, a refresh of the idle veto), the mount table (POLLPRI on
// every change) and the system bus. Only the thread touches the bus and
// the mount snapshot once a start has handed them over under the mutex.
#include "platform/zm-mount-watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>

#include "portable/files/tav-mount.h"
#include "portable/files/tav-path.h"

using CStr = TAV::CStringT<char>;

namespace {

constexpr int kIdleCheckMs = 30000;
const char kLogin1[] = "org.freedesktop.login1";
const char kLogin1Path[] = "/org/freedesktop/login1";
const char kLogin1Manager[] = "org.freedesktop.login1.Manager";

// Each mount (folder, source and type) -> how often the table holds it; a
// mount stacked on the same folder counts again.
using CMountMap = std::map<std::string, int>;

std::string MountKey(const CMTabEntry& e) {
  return std::string(e.m_sDir.GetRawString()) + '\0' + e.m_sFsName.GetRawString() + '\0' +
         e.m_sType.GetRawString();
}

std::string FolderOfKey(const std::string& sKey) { return sKey.substr(0, sKey.find('\0')); }

bool ReadMountTable(int fd, CMountMap& mounts) {
  std::string sText;
  char buf[8192];
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0) return false;
    if (n == 0) break;
    sText.append(buf, static_cast<size_t>(n));
  }
  mounts.clear();
  size_t nStart = 0;
  while (nStart < sText.size()) {
    size_t nEnd = sText.find('\n', nStart);
    if (nEnd == std::string::npos) nEnd = sText.size();
    CMTabEntry entry;
    if (TavParseMountInfoLine(sText.substr(nStart, nEnd - nStart).c_str(), entry))
      ++mounts[MountKey(entry)];
    nStart = nEnd + 1;
  }
  return true;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void TavSysCBManagerDelegate::DeviceAtPath(const CStr&, bool) {}
void TavSysCBManagerDelegate::SystemWillSleep() {}
void TavSysCBManagerDelegate::SystemDidWake() {}
bool TavSysCBManagerDelegate::SysShouldIdleSleep() { return true; }

struct TavSysCBManager::CState {
  int fdWake = -1;       // eventfd
  int fdMounts = -1;     // /proc/self/mountinfo; -1: mount notices off
  CMountMap mounts;      // the table at the last look (event thread)
  sd_bus* pBus = nullptr;        // the system bus; null: power notices off
  sd_bus_slot* pSlot = nullptr;  // the PrepareForSleep match
  int fdDelay = -1;              // the sleep delay inhibitor
  std::atomic<bool> bStop{false};
  std::atomic<bool> bRefreshIdle{false};

  void Wake() const {
    const uint64_t n = 1;
    if (fdWake >= 0 && write(fdWake, &n, sizeof(n)) < 0) {
      // A full counter already wakes the thread.
    }
  }
};

namespace {

// A logind inhibitor of `pszWhat` in `pszMode`; its descriptor, or -1.
int TakeInhibitor(sd_bus* pBus, const char* pszWhat, const char* pszWhy, const char* pszMode) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* pReply = nullptr;
  int fd = -1;
  if (sd_bus_call_method(pBus, kLogin1, kLogin1Path, kLogin1Manager, "Inhibit", &error, &pReply,
                         "ssss", pszWhat, "Zemo", pszWhy, pszMode) >= 0) {
    int fdReply = -1;
    if (sd_bus_message_read(pReply, "h", &fdReply) >= 0) fd = fcntl(fdReply, F_DUPFD_CLOEXEC, 3);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(pReply);
  return fd;
}

int TakeDelay(sd_bus* pBus) {
  return TakeInhibitor(pBus, "sleep", "Remote files are closed before sleep", "delay");
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

struct CSignalContext {
  TavSysCBManager* pManager;
  int* pDelay;
  sd_bus* pBus;
};

}  // namespace

TavSysCBManager& TavSysCBManager::SharedManager() {
  static TavSysCBManager* s_pShared = new TavSysCBManager();  // lives as long as the process
  return *s_pShared;
}

TavSysCBManager::TavSysCBManager(TavSysCBManagerDelegate* pDelegate) : m_pDelegate(pDelegate) {}

TavSysCBManager::~TavSysCBManager() { Invalidate(); }

void TavSysCBManager::EnsureThread() {
  if (m_pState == nullptr) {
    m_pState = new CState();
    m_pState->fdWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  if (!m_thread.joinable()) {
    m_pState->bStop.store(false);
    m_thread = std::thread([this] { ThreadLoop(); });
  }
  m_pState->Wake();
}

bool TavSysCBManager::StartDACB() {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (m_pState != nullptr && m_pState->fdMounts >= 0) return true;
  int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  CMountMap mounts;
  if (!ReadMountTable(fd, mounts)) {
    close(fd);
    return false;
  }
  EnsureThread();
  m_pState->mounts = mounts;
  m_pState->fdMounts = fd;
  m_pState->Wake();
  return true;
}

namespace {

int OnPrepareForSleep(sd_bus_message* pMsg, void* pUser, sd_bus_error*) {
  auto* pCtx = static_cast<CSignalContext*>(pUser);
  int bSleeping = 0;
  if (sd_bus_message_read(pMsg, "b", &bSleeping) < 0) return 0;
  pCtx->pManager->SystemSleepWake(bSleeping != 0);
  if (bSleeping) {
    CloseFd(*pCtx->pDelay);  // the sleep may go on now
  } else if (*pCtx->pDelay < 0) {
    *pCtx->pDelay = TakeDelay(pCtx->pBus);
  }
  return 0;
}

}  // namespace

bool TavSysCBManager::StartPowerCB() {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (m_pState != nullptr && m_pState->pBus != nullptr) return true;
  sd_bus* pBus = nullptr;
  if (sd_bus_open_system(&pBus) < 0) return false;
  const int fdDelay = TakeDelay(pBus);
  if (fdDelay < 0) {  // no logind on this bus
    sd_bus_flush_close_unref(pBus);
    return false;
  }
  EnsureThread();
  auto* pCtx = new CSignalContext{this, &m_pState->fdDelay, pBus};
  sd_bus_slot* pSlot = nullptr;
  if (sd_bus_match_signal(pBus, &pSlot, kLogin1, kLogin1Path, kLogin1Manager, "PrepareForSleep",
                          &OnPrepareForSleep, pCtx) < 0) {
    delete pCtx;
    close(fdDelay);
    sd_bus_flush_close_unref(pBus);
    return false;
  }
  sd_bus_slot_set_destroy_callback(pSlot, [](void* p) { delete static_cast<CSignalContext*>(p); });
  m_pState->fdDelay = fdDelay;
  m_pState->pSlot = pSlot;
  m_pState->pBus = pBus;
  m_pState->bRefreshIdle.store(true);
  m_pState->Wake();
  return true;
}

void TavSysCBManager::RefreshIdleVeto() {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (m_pState == nullptr) return;
  m_pState->bRefreshIdle.store(true);
  m_pState->Wake();
}

void TavSysCBManager::Invalidate() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_pState == nullptr) return;
    m_pState->bStop.store(true);
    m_pState->Wake();
  }
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> hold(m_mutex);
  CState* p = m_pState;
  m_pState = nullptr;
  int fdIdle = m_fdIdle.exchange(-1);
  CloseFd(fdIdle);
  CloseFd(p->fdDelay);
  CloseFd(p->fdMounts);
  CloseFd(p->fdWake);
  sd_bus_slot_unref(p->pSlot);
  if (p->pBus != nullptr) sd_bus_flush_close_unref(p->pBus);
  delete p;
}

void TavSysCBManager::ThreadLoop() {
  int64_t nLastIdleCheck = NowMs();
  for (;;) {
    pollfd fds[3];
    int n = 0;
    int iMounts = -1, iBus = -1;
    sd_bus* pBus;
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      if (m_pState->bStop.load()) return;
      fds[n++] = {m_pState->fdWake, POLLIN, 0};
      if (m_pState->fdMounts >= 0) {
        iMounts = n;
        fds[n++] = {m_pState->fdMounts, POLLPRI, 0};
      }
      pBus = m_pState->pBus;
    }
    int nTimeoutMs = -1;
    if (pBus != nullptr) {
      iBus = n;
      fds[n++] = {sd_bus_get_fd(pBus), static_cast<short>(sd_bus_get_events(pBus)), 0};
      nTimeoutMs = kIdleCheckMs;
      uint64_t nUsec = 0;
      if (sd_bus_get_timeout(pBus, &nUsec) >= 0 && nUsec != UINT64_MAX) {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const uint64_t nNow = static_cast<uint64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
        const int64_t nRel = nUsec > nNow ? static_cast<int64_t>((nUsec - nNow + 999) / 1000) : 0;
        if (nRel < nTimeoutMs) nTimeoutMs = static_cast<int>(nRel);
      }
    }
    if (poll(fds, n, nTimeoutMs) < 0 && errno != EINTR) return;
    if (m_pState->bStop.load()) return;
    if (fds[0].revents & POLLIN) {
      uint64_t nCount;
      if (read(fds[0].fd, &nCount, sizeof(nCount)) < 0) {
        // Nothing to clear.
      }
    }
    if (iMounts >= 0 && (fds[iMounts].revents & (POLLPRI | POLLERR))) {
      CMountMap now;
      if (ReadMountTable(fds[iMounts].fd, now)) {
        for (const auto& [sKey, nCount] : now) {
          auto it = m_pState->mounts.find(sKey);
          for (int i = it == m_pState->mounts.end() ? 0 : it->second; i < nCount; ++i)
            DevAtPath(FolderOfKey(sKey).c_str(), true);
        }
        for (const auto& [sKey, nCount] : m_pState->mounts) {
          auto it = now.find(sKey);
          for (int i = it == now.end() ? 0 : it->second; i < nCount; ++i)
            DevAtPath(FolderOfKey(sKey).c_str(), false);
        }
        m_pState->mounts.swap(now);
      }
    }
    if (iBus >= 0) {
      while (sd_bus_process(pBus, nullptr) > 0) {
      }
      if (m_pState->bRefreshIdle.exchange(false) || NowMs() - nLastIdleCheck >= kIdleCheckMs) {
        nLastIdleCheck = NowMs();
        const bool bAllow = ShouldIdleSleep();
        if (!bAllow && m_fdIdle.load() < 0) {
          m_fdIdle.store(TakeInhibitor(pBus, "idle", "Remote files are in use", "block"));
        } else if (bAllow && m_fdIdle.load() >= 0) {
          int fd = m_fdIdle.exchange(-1);
          CloseFd(fd);
        }
      }
    }
  }
}

void TavSysCBManager::DevAtPath(const CStr& sPath, bool bMounted) {
  if (TavSysCBManagerDelegate* p = m_pDelegate.load()) p->DeviceAtPath(sPath, bMounted);
  if (TavDiskMountCB pCB = m_pDiskMountCB.load()) pCB(QzPathUtf8ToUnicode(sPath), bMounted);
}

void TavSysCBManager::SystemSleepWake(bool bSleeping) {
  TavSysCBManagerDelegate* p = m_pDelegate.load();
  if (bSleeping) {
    if (p != nullptr) p->SystemWillSleep();
    if (TavPowerCB pCB = m_pWillSleepCB.load()) pCB();
  } else {
    if (p != nullptr) p->SystemDidWake();
    if (TavPowerCB pCB = m_pDidWakeCB.load()) pCB();
  }
}

bool TavSysCBManager::ShouldIdleSleep() {
  TavSysCBManagerDelegate* p = m_pDelegate.load();
  return p == nullptr || p->SysShouldIdleSleep();
}

CSysCBManager::CSysCBManager(TavDiskMountCB pMount, TavPowerCB pWillSleep, TavPowerCB pDidWake) {
  TavSysCBManager& m = TavSysCBManager::SharedManager();
  m.SetDiskMountCB(pMount);
  m.SetSysWillSleepCB(pWillSleep);
  m.SetSysDidWakeCB(pDidWake);
  if (pMount != nullptr) m.StartDACB();
  if (pWillSleep != nullptr || pDidWake != nullptr) m.StartPowerCB();
}

CSysCBManager::~CSysCBManager() { TavSysCBManager::SharedManager().Invalidate(); }

bool initSystemCBManager(TavDiskMountCB pMount, TavPowerCB pWillSleep, TavPowerCB pDidWake) {
  TavSysCBManager& m = TavSysCBManager::SharedManager();
  if (pWillSleep != nullptr || pDidWake != nullptr) {
    m.SetSysWillSleepCB(pWillSleep);
    m.SetSysDidWakeCB(pDidWake);
    m.StartPowerCB();
  }
  if (pMount != nullptr) {
    m.SetDiskMountCB(pMount);
    m.StartDACB();
  }
  return true;
}
