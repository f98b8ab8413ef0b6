// markup-async-wait.h: waiting, from a test's GUI thread, until a worker's
// request sits in the GUI queue of a task context.
#pragma once

#include <chrono>
#include <thread>

#include "portable/sys/tav-task-context.h"

namespace zemo::test {

// True once the context's GUI queue holds work (at most 20 s). Another
// thread watches: on the GUI thread itself a wait would run the request.
inline bool WaitUntilGuiQueueBusy(TavTaskExecContext* pContext) {
  TavTaskExecContext::SchedulerPtr spMain = pContext->GetMainScheduler();
  bool bBusy = false;
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(bBusy = !spMain->WaitAll(0)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  });
  watcher.join();
  return bBusy;
}

}  // namespace zemo::test
