// Tests of critical sections and scoped locks.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-log.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace {

// Every file of the folder, concatenated.
std::string ReadAll(const zemo::test::CTempDir& dir) {
  std::string all;
  for (const std::string& name : dir.Names()) all += dir.Read(name);
  return all;
}

TEST(CritSection, RecursiveAndRecordsHolder) {
  QzAutoCriticalSection cs("TestSection");
  {
    QzCritSecLock outer(cs, "outer");
    QzCritSecLock inner(cs, "inner");
    EXPECT_TRUE(cs.IsLocked());
    EXPECT_STREQ(cs.GetLockerTag(), "inner");
    EXPECT_EQ(static_cast<int64_t>(cs.GetLockerThreadId()),
              static_cast<int64_t>(TavGetCurrThreadId()));
    bool bOther = true;
    std::thread([&] {
      QzCritSecLock other(cs, "other", false);
      bOther = other.TryLock("other");
    }).join();
    EXPECT_FALSE(bOther);
  }
  EXPECT_FALSE(cs.IsLocked());
  EXPECT_EQ(cs.GetLockerTag(), nullptr);
}

TEST(CritSection, DoubleLockThroughOneHolderIsReportedNotEntered) {
  zemo::test::CTempDir dir;
  g_lf.m_pLogFile->SetLogPrefix("locks");
  g_lf.m_pLogFile->SetLogFolder(dir.Path().c_str(), false);
    QzAutoCriticalSection cs("Twice");
  zemo::test::CAssertCapture capture;
  {
    QzCritSecLock lock(cs, "first");
    lock.Lock("second");
  }
  g_lf.CloseLog(false);
  EXPECT_FALSE(cs.IsLocked());  // one hold taken, one released
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"false"});
  EXPECT_NE(ReadAll(dir).find("QzCritSecLock::Lock: !!!m_bIsLocked!!!: LockerOld=first "
                               "LockerNew=second CS=Twice"),
            std::string::npos);
}

}  // namespace
