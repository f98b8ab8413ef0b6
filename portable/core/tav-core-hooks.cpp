// tav-core-hooks.cpp: the default services of the core and their seam.
#include "portable/core/tav-core-hooks.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace TAV {
namespace {

void DefaultWriteLog(const char* pszEntry) {
  std::fputs(pszEntry, stderr);
  std::fflush(stderr);
}

void DefaultWriteTrace(const char*) {}

int DefaultGetLogLevel() { return 2; }

void DefaultSleepMilliSec(int nMilliSec) {
  if (nMilliSec == 0) return;
  if (nMilliSec < 0) nMilliSec = 100;
  timespec ts{nMilliSec / 1000, static_cast<long>(nMilliSec % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

class CDefaultLock final : public ITavCoreLock {
 public:
  void Enter(const char*) override { m_mutex.lock(); }
  void Leave() override { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

ITavCoreLock* DefaultNewLock(const char*) { return new CDefaultLock; }

CTavCoreHooks& Hooks() {
  static CTavCoreHooks hooks{DefaultWriteLog, DefaultWriteTrace, DefaultGetLogLevel,
                             DefaultSleepMilliSec, DefaultNewLock};
  return hooks;
}

}  // namespace

void TavInstallCoreHooks(const CTavCoreHooks& h) {
  CTavCoreHooks& cur = Hooks();
  cur.pfnWriteLog = h.pfnWriteLog ? h.pfnWriteLog : DefaultWriteLog;
  cur.pfnWriteTrace = h.pfnWriteTrace ? h.pfnWriteTrace : DefaultWriteTrace;
  cur.pfnGetLogLevel = h.pfnGetLogLevel ? h.pfnGetLogLevel : DefaultGetLogLevel;
  cur.pfnSleepMilliSec = h.pfnSleepMilliSec ? h.pfnSleepMilliSec : DefaultSleepMilliSec;
  cur.pfnNewLock = h.pfnNewLock ? h.pfnNewLock : DefaultNewLock;
}

const CTavCoreHooks& TavGetCoreHooks() { return Hooks(); }

void TavCoreWriteLog(const char* pszEntry) { Hooks().pfnWriteLog(pszEntry); }
void TavCoreWriteTrace(const char* pszText) { Hooks().pfnWriteTrace(pszText); }
int TavCoreGetLogLevel() { return Hooks().pfnGetLogLevel(); }
void TavCoreSleepMilliSec(int nMilliSec) { Hooks().pfnSleepMilliSec(nMilliSec); }

CTavCoreLock::CTavCoreLock(const char* pszName) : m_pLock(Hooks().pfnNewLock(pszName)) {}
CTavCoreLock::~CTavCoreLock() { delete m_pLock; }

}  // namespace TAV
