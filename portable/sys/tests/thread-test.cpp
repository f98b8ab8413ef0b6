// Tests of thread ids.

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "portable/sys/tav-thread.h"

namespace {

TEST(ThreadId, IdsAreUniquePerThreadAndStable) {
  int64_t mine = TavGetCurrThreadId();
  EXPECT_GE(mine, 2);
  EXPECT_EQ(TavGetCurrThreadId(), mine);
  std::vector<int64_t> ids(8);
  std::vector<std::thread> threads;
  for (auto& id : ids) threads.emplace_back([&id] { id = TavGetCurrThreadId(); });
  for (auto& t : threads) t.join();
  std::set<int64_t> unique(ids.begin(), ids.end());
  unique.insert(mine);
  EXPECT_EQ(unique.size(), ids.size() + 1);
}

}  // namespace
