// tav-ui-main-queue.cpp: the GUI thread's task queues run from Qt's loop.
#include "ui/qt/tav-ui-main-queue.h"

#include <mutex>
#include <set>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "portable/sys/tav-task-schedulers.h"

namespace {

// The schedulers whose queues are busy, run from one repeating timer of
// the GUI thread. A scheduler is in the set exactly while its timer is on;
// both the timer's runs and the schedulers' destruction happen on the GUI
// thread, so a scheduler seen in the set is alive.
std::mutex g_busyLock;
std::set<TavTaskSchedulerOnThreadMsgQueue*> g_busy;
QTimer* g_pTimer = nullptr;

void RunBusyQueues() {
  std::vector<TavTaskSchedulerOnThreadMsgQueue*> busy;
  {
    std::lock_guard<std::mutex> lock(g_busyLock);
    busy.assign(g_busy.begin(), g_busy.end());
  }
  for (TavTaskSchedulerOnThreadMsgQueue* p : busy) {
    {
      std::lock_guard<std::mutex> lock(g_busyLock);
      if (g_busy.count(p) == 0) continue;
    }
    if (p->GetThreadId() == TavGetCurrThreadId()) p->ExecuteNextTask();
  }
  std::lock_guard<std::mutex> lock(g_busyLock);
  if (g_busy.empty() && g_pTimer != nullptr) g_pTimer->stop();
}

void OnQueueTimer(TavTaskSchedulerOnThreadMsgQueue* pScheduler, bool bStart) {
  std::lock_guard<std::mutex> lock(g_busyLock);
  if (!bStart) {
    g_busy.erase(pScheduler);
    return;
  }
  g_busy.insert(pScheduler);
  if (QCoreApplication* pApp = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        pApp,
        [] {
          if (g_pTimer == nullptr) {
            g_pTimer = new QTimer(QCoreApplication::instance());
            g_pTimer->setInterval(1);
            QObject::connect(g_pTimer, &QTimer::timeout, g_pTimer, &RunBusyQueues);
          }
          if (!g_pTimer->isActive()) g_pTimer->start();
        },
        Qt::QueuedConnection);
  }
}

}  // namespace

void TavUIInstallMainQueueTimer() {
  static std::once_flag s_once;
  std::call_once(s_once, [] { TavSetMsgQueueTimer(&OnQueueTimer); });
}

