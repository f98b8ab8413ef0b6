// tav-service-host.cpp: the host of up to two services in one process
// (tav-service.h). Each registered service runs `DoServiceMain` on a
// thread of its own: Init, then Start and Run until Run returns without a
// restart request, every step logged.
#include <atomic>
#include <memory>
#include <vector>

#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-service.h"
#include "portable/sys/tav-thread.h"
#include "portable/sys/tav-time.h"

using CStr = TAV::CStringT<char>;
using CWStr = TAV::CStringT<char16_t>;

namespace {

constexpr int MAX_SERVICES = 2;

struct TavServiceDescriptor {
  CStr sName;
  CWStr sNameW;
  bool bFlag1 = false;
  bool bFlag2 = false;
  ISystemServiceHandler* pHandler = nullptr;
  int nExitCode = -1;
};

TavServiceDescriptor g_services[MAX_SERVICES];
int g_services_count = 0;

// Service states as reported to `TavSetServiceStatus`.
enum { kStopped = 1, kStartPending = 2, kStopPending = 3, kRunning = 4 };

int RunStartLoop(TavServiceDescriptor& svc, std::vector<char*>& argv, TavTermErr& err, CStr& sErr) {
  for (;;) {
    if (!svc.pHandler->Start(static_cast<int>(argv.size()), argv.data(), err, sErr)) {
      g_lf.WriteDateLogFmtA("=== ServiceMain::Start svc=%s err=%s\n", svc.sName.GetRawString(),
                            sErr.GetRawString());
      TavSetServiceStatus(nullptr, kStopPending, 0, 0, 0);
      svc.pHandler->Final();
      return 14;
    }
    TavSetServiceStatus(nullptr, kRunning, 0, 0, 0);
    g_lf.WriteDateLogFmtA("=== Service Running: %s ===\n", svc.sName.GetRawString());
    bool bRestart = false;
    if (!svc.pHandler->Run(bRestart, err, sErr)) return 15;
    if (!bRestart) {
      g_lf.WriteDateLogA("=== Final ===\n");
      svc.pHandler->Final();
      return 0;
    }
    g_lf.WriteDateLogA("=== Restarting Service ===\n");
    g_lf.CloseLog(true);
  }
}

void DoServiceMain(int nSlot, const std::vector<CWStr>& args) {
  TavServiceDescriptor& svc = g_services[nSlot];
  g_lf.WriteDateLogFmtA("=== ENTER DoServiceMain: service=%s ===\n", svc.sName.GetRawString());
  std::vector<CStr> args8;
  for (size_t i = 0; i < args.size(); ++i) {
    args8.push_back(GfUnicodeToUtf8(args[i]));
    g_lf.WriteDateLogFmtA("Arg%d=%s\n", static_cast<int>(i), args8.back().GetRawString());
  }
  std::vector<char*> argv;
  for (CStr& s : args8) argv.push_back(const_cast<char*>(s.GetRawString()));
  TavSetServiceStatus(nullptr, kStartPending, 0, 0, 0);
  TavTermErr err;
  CStr sErr;
  int nRet = svc.pHandler->Init(err, sErr) ? RunStartLoop(svc, argv, err, sErr) : 13;
  if (nRet != 0) {
    g_lf.WriteDateLogFmtA("=== Report Service Stopped nRet=%d ERR=%s\n", nRet, sErr.GetRawString());
  } else {
    g_lf.WriteDateLogA("=== Report Service Stopped OK ===\n");
  }
  svc.nExitCode = nRet;
  TavSetServiceStatus(nullptr, kStopped, 0, 0, 0);
  g_lf.WriteDateLogA("=== EXIT DoServiceMain ===\n");
}

class CTavServiceMainThread : public TavThread {
 public:
  CTavServiceMainThread(int nIndex, std::atomic<int>* pnStarted)
      : m_nIndex(nIndex), m_pnStarted(pnStarted) {}
  bool ThreadFuncBase(TavTermErr&, CStr&) override {
    if (m_pnStarted == nullptr || m_nIndex >= g_services_count) {
      TAV_SOFTASSERT(false);
      return false;
    }
    m_pnStarted->fetch_add(1);
    DoServiceMain(m_nIndex, {g_services[m_nIndex].sNameW});
    return true;
  }

 private:
  int m_nIndex;
  std::atomic<int>* m_pnStarted;
};

}  // namespace

void TavAddSystemService(const CStr& sName, bool bFlag1, bool bFlag2,
                         ISystemServiceHandler* pHandler) {
  TAV_ASSERT(g_services_count < MAX_SERVICES);
  if (g_services_count >= MAX_SERVICES) return;
  TavServiceDescriptor& svc = g_services[g_services_count++];
  svc = TavServiceDescriptor();
  svc.sName = sName;
  svc.bFlag1 = bFlag1;
  svc.bFlag2 = bFlag2;
  svc.pHandler = pHandler;
}

bool TavRunSystemServices(TavTermErr& err, CStr& sErr) {
  if (g_services_count == 0) return true;
  std::atomic<int> nStarted{0};
  std::vector<std::unique_ptr<CTavServiceMainThread>> threads;
  bool bOk = true;
  for (int i = 0; i < g_services_count; ++i) {
    g_services[i].sNameW = GfUtf8ToUnicode(g_services[i].sName);
    threads.push_back(std::make_unique<CTavServiceMainThread>(i, &nStarted));
    if (!threads.back()->StartThread(err, sErr)) {
      TAV_SOFTASSERT(false);
      sErr.Insert(0, "failed to start ServiceMain thread: ");
      err = TavTErr_Failure;
      threads.pop_back();
      bOk = false;
      break;
    }
  }
  // Joining waits for each service to end.
  for (auto& pThread : threads) {
    bool bJoined = pThread->WaitAndRelease();
    TAV_SOFTASSERT(bJoined);
  }
  return bOk;
}

bool TavRunAsSystemService(const CStr& sName, ISystemServiceHandler* pHandler, TavTermErr& err,
                           CStr& sErr) {
  TavAddSystemService(sName, false, false, pHandler);
  return TavRunSystemServices(err, sErr);
}

bool TavSetServiceStatus(void*, int nState, int, int, int) {
  g_lf.WriteDateLogFmtA("TavSetServiceStatus: set to %d successfully\n", nState);
  return true;
}

int TavServiceExitCode(int nSlot) {
  return nSlot >= 0 && nSlot < g_services_count ? g_services[nSlot].nExitCode : -1;
}
