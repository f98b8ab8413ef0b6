// Interface change notices by name: the loopback interface of a network
// namespace the test makes itself, given an address, is named.
#include "platform/zm-net-names.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "portable/sys/tav-run-program.h"

using CStr = TAV::CStringT<char>;

namespace {

bool RunIp(std::initializer_list<const char*> words, std::string& sOut) {
  TAV::CTavArray<CStr> args;
  args.Add("/usr/sbin/ip");
  for (const char* psz : words) args.Add(psz);
  TavRunOptions opts;
  opts.nLimitSec = 30;
  int nStatus = -1;
  CStr s;
  TavTermErr err;
  CStr sErr;
  const bool bOk = TavRunProgram(args, opts, nStatus, &s, err, sErr) && nStatus == 0;
  sOut = bOk ? "" : std::string(s.GetRawString()) + sErr.GetRawString();
  return bOk;
}

TEST(NetNames, AnInterfaceThatGetsAnAddressIsNamed) {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> names;
  std::string sSkip, sFailure;
  bool bNamed = false;
  // Namespaces belong to threads: this thread and the watcher it starts
  // live in the new one, the rest of the test process does not.
  std::thread worker([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      sSkip = std::string("cannot make a network namespace: ") + strerror(errno);
      return;
    }
    auto watcher = SystemSettingsChanged::environmentChanged([&](const CStr& sName) {
      std::lock_guard<std::mutex> hold(mutex);
      names.push_back(sName.GetRawString());
      cv.notify_all();
    });
    if (!watcher) {
      sFailure = "the listener did not start";
      return;
    }
    std::string sOut;
    // The new namespace has only "lo", down and without addresses.
    if (!RunIp({"addr", "add", "10.77.0.1/8", "dev", "lo"}, sOut) ||
        !RunIp({"link", "set", "lo", "up"}, sOut)) {
      sFailure = sOut;
      return;
    }
    std::unique_lock<std::mutex> hold(mutex);
    bNamed = cv.wait_for(hold, std::chrono::seconds(10), [&] {
      for (const std::string& s : names)
        if (s == "lo") return true;
      return false;
    });
  });
  worker.join();
  if (!sSkip.empty()) GTEST_SKIP() << sSkip;
  ASSERT_TRUE(sFailure.empty()) << sFailure;
  EXPECT_TRUE(bNamed);
  for (const std::string& s : names) EXPECT_EQ(s, "lo");
}

}  // namespace
