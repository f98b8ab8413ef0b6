// Tests of critical sections, scoped locks, the event mutex and the busy
// lock. Long waits and holds are made with a clock that the tests move
// (TavSetCurrentTimeSource), never by waiting.

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "portable/sys/tav-lock.h"
#include "portable/sys/tav-log.h"
#include "portable/sys/tav-time.h"
#include "testsupport/assert-capture.h"
#include "testsupport/temp-dir.h"

namespace {

// Every file of the folder, concatenated.
std::string ReadAll(const zemo::test::CTempDir& dir) {
  std::string all;
  for (const std::string& name : dir.Names()) all += dir.Read(name);
  return all;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) n++;
  return n;
}

// A pointer as the log's formatter prints it.
std::string Ptr(const void* p) {
  TAV::CStringT<char> s;
  s.Format("%p", p);
  return s.GetRawString();
}

std::string ThisThread() { return std::to_string(static_cast<long long>(TavGetCurrThreadId())); }

// Sends the process log into a temporary folder while it lives.
class CLogCapture {
 public:
  CLogCapture() {
    g_lf.m_pLogFile->SetLogPrefix("locks");
    g_lf.m_pLogFile->SetLogFolder(m_dir.Path().c_str(), false);
  }
  ~CLogCapture() { g_lf.CloseLog(false); }
  std::string Text() {
    g_lf.CloseLog(true);
    return ReadAll(m_dir);
  }

 private:
  zemo::test::CTempDir m_dir;
};

// The clock of CTime::GetCurrentTime while it lives. It counts its reads,
// so that a test can tell when another thread has looked at it.
class CFakeClock {
 public:
  explicit CFakeClock(int64_t tNow) {
    Set(tNow);
    {
      std::lock_guard<std::mutex> guard(s_mutex);
      s_nReads = 0;
    }
    TavSetCurrentTimeSource(&Now);
  }
  ~CFakeClock() { TavSetCurrentTimeSource(nullptr); }

  void Set(int64_t tNow) {
    std::lock_guard<std::mutex> guard(s_mutex);
    s_tNow = tNow;
  }
  void WaitForReads(int nReads) {
    std::unique_lock<std::mutex> lock(s_mutex);
    s_cv.wait(lock, [&] { return s_nReads >= nReads; });
  }

 private:
  static int64_t Now() {
    std::lock_guard<std::mutex> guard(s_mutex);
    ++s_nReads;
    s_cv.notify_all();
    return s_tNow;
  }

  static inline std::mutex s_mutex;
  static inline std::condition_variable s_cv;
  static inline int s_nReads = 0;
  static inline int64_t s_tNow = 0;
};

// ---------------------------------------------------------------------------
// Sections and scoped locks

TEST(CritSection, RecursiveAndRecordsHolder) {
  QzAutoCriticalSection cs("TestSection");
  {
    QzCritSecLock outer(cs, "outer");
    EXPECT_TRUE(cs.TryLock("again"));  // the holder may always try
    cs.Unlock();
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
    inner.Unlock("inner");
    // The outer hold remains, but the holder record is gone.
    EXPECT_TRUE(cs.IsLocked());
    EXPECT_EQ(cs.GetLockerTag(), nullptr);
    EXPECT_TRUE(cs.GetLockerThreadId().IsNull());
  }
  EXPECT_FALSE(cs.IsLocked());
  bool bOther = false;
  std::thread([&] {
    QzCritSecLock other(cs, "other", false);
    bOther = other.TryLock("other");
  }).join();
  EXPECT_TRUE(bOther);
}

TEST(CritSection, ScopedLockWithoutLockHoldsNothing) {
  QzAutoCriticalSection cs("Idle");
  zemo::test::CAssertCapture capture;
  {
    QzCritSecLock lock(cs, "idle", false);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_FALSE(cs.IsLocked());
  }
  EXPECT_TRUE(capture.Exprs().empty());
}

TEST(CritSection, UnbalancedScopedLockIsReportedAndLeavesSectionAlone) {
  struct Case {
    const char* label;
    std::function<void(QzCritSecLock&)> misuse;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"Lock twice", [](QzCritSecLock& l) { l.Lock("second"); },
       "QzCritSecLock::Lock: !!!m_bIsLocked!!!: LockerOld=first LockerNew=second CS=Twice p="},
      {"TryLock twice", [](QzCritSecLock& l) { EXPECT_TRUE(l.TryLock("second")); },
       "QzCritSecLock::TryLock: !!!m_bIsLocked!!!: LockerOld=first LockerNew=second CS=Twice p="},
      {"Unlock without a hold",
       [](QzCritSecLock& l) {
         l.Unlock("first-unlock");
         l.Unlock("again");
       },
       "QzCritSecLock::Unlock: !!!m_bIsLocked!!!: unlocker_tag=again CS=Twice p="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CLogCapture log;
    QzAutoCriticalSection cs("Twice");
    zemo::test::CAssertCapture capture;
    {
      QzCritSecLock lock(cs, "first");
      c.misuse(lock);
      EXPECT_STREQ(cs.GetLockerTag(), lock.IsLocked() ? "first" : nullptr);
    }
    EXPECT_FALSE(cs.IsLocked());  // every hold taken was released once
    EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"false"});
    const std::string sLog = log.Text();
    EXPECT_NE(sLog.find(c.line), std::string::npos) << sLog;
  }
}

// The mutex refuses an unlock by a thread that does not own it. Were the
// hold counted as released anyway, the owner's own unlock would find none
// and leave the mutex locked for good.
TEST(CritSection, UnlockByAnotherThreadIsRefusedAndKeepsTheHold) {
  QzAutoCriticalSection cs(nullptr);
  ASSERT_TRUE(cs.Lock("owner"));
  zemo::test::CAssertCapture capture;
  std::thread([&] { cs.Unlock(); }).join();
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"ret == 0"});
  EXPECT_TRUE(cs.IsLocked());
  EXPECT_STREQ(cs.GetLockerTag(), "owner");

  auto tryFromOtherThread = [&] {
    bool bGot = false;
    std::thread([&] {
      bGot = cs.TryLock("other");
      if (bGot) cs.Unlock();
    }).join();
    return bGot;
  };
  EXPECT_FALSE(tryFromOtherThread());
  cs.Unlock();
  EXPECT_TRUE(tryFromOtherThread());
  EXPECT_EQ(capture.Exprs().size(), 1u);
}

// A static section can be used after its destructor ran at exit. It must
// refuse to enter rather than let the caller run unguarded.
TEST(CritSection, DestroyedSectionNeverEnters) {
  struct Case {
    const char* label;
    const char* name;
    size_t nLines;  // "!!!m_bValid!!!" lines of Lock, TryLock and the scoped lock
  };
  for (const Case& c : {Case{"named", "Gone", 3}, Case{"unnamed: only TryLock logs", nullptr, 1}}) {
    SCOPED_TRACE(c.label);
    CLogCapture log;
    alignas(QzAutoCriticalSection) unsigned char storage[sizeof(QzAutoCriticalSection)];
    auto* pcs = new (storage) QzAutoCriticalSection(c.name);
    pcs->~QzAutoCriticalSection();
    zemo::test::CAssertCapture capture;
    EXPECT_FALSE(pcs->Lock("late"));
    EXPECT_FALSE(pcs->TryLock("late"));
    {
      QzCritSecLock lock(*pcs, "scoped");
      EXPECT_FALSE(lock.IsLocked());
    }  // releases nothing
    pcs->Unlock();
    EXPECT_FALSE(pcs->IsLocked());
    EXPECT_EQ(capture.Exprs(),
              (std::vector<std::string>{"m_bValid", "m_bValid", "m_bValid", "false"}));
    EXPECT_EQ(capture.Levels(), (std::vector<int>{1, 1, 1, 0}));
    const std::string sLine = std::string("QzAutoCriticalSection: !!!m_bValid!!!: CritSection=") +
                              (c.name ? c.name : "(null)") + " Locker=(null) p=" + Ptr(pcs);
    EXPECT_EQ(CountOf(log.Text(), sLine), c.nLines);
  }
}

// ---------------------------------------------------------------------------
// Long waits and holds

TEST(CritSectionLongLocks, HoldsOfTwentySecondsAreReported) {
  struct Case {
    const char* label;
    const char* name;
    bool bTriedFirst;
    int64_t nHold;
    bool bReported;
  };
  const Case cases[] = {
      {"hold of 19 s", "Timed", false, 19, false},
      {"hold of 20 s", "Timed", false, 20, true},
      {"hold of 300 s", "Timed", false, 300, true},
      {"unnamed section", nullptr, false, 20, false},
      {"section tried once", "Timed", true, 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CLogCapture log;
    CFakeClock clock(1000);
    QzAutoCriticalSection cs(c.name);
    if (c.bTriedFirst) {
      ASSERT_TRUE(cs.TryLock("try"));
      cs.Unlock();
    }
    ASSERT_TRUE(cs.Lock("holder"));
    clock.Set(1000 + c.nHold);
    cs.Unlock();
    const std::string sLog = log.Text();
    const std::string sLine =
        "QzAutoCriticalSection: !!!UNLOCKTOOLONG!!!: CritSection=Timed "
        "LockerHolderTag=holder LockerHolderThread=" +
        ThisThread() + " p=" + Ptr(&cs) + " tlock=" + std::to_string(c.nHold) + "\n";
    EXPECT_EQ(CountOf(sLog, sLine), c.bReported ? 1u : 0u) << sLog;
    EXPECT_EQ(CountOf(sLog, "TOOLONG"), c.bReported ? 1u : 0u) << sLog;
  }
}

// The waiter notes the time before it blocks and again when it gets in,
// after the holder has left: the holder fields are then empty.
TEST(CritSectionLongLocks, WaitsOfTwentySecondsAreReported) {
  struct Case {
    const char* label;
    int64_t nWait;
    bool bReported;
  };
  const Case cases[] = {
      {"wait of 19 s", 19, false},
      {"wait of 20 s", 20, true},
      {"wait of 25 s", 25, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CLogCapture log;
    CFakeClock clock(1000);
    QzAutoCriticalSection cs("Shared");
    ASSERT_TRUE(cs.Lock("holder"));  // read 1: got in at once
    std::thread waiter([&] {
      cs.Lock("waiter");
      cs.Unlock();
    });
    clock.WaitForReads(2);  // the waiter has noted when it began to wait
    clock.Set(1000 + c.nWait);
    cs.Unlock();
    waiter.join();
    const std::string sLog = log.Text();
    const std::string sSeconds = " tlock=" + std::to_string(c.nWait) + "\n";
    const std::string sWait =
        "QzAutoCriticalSection: !!!LOCKTOOLONG!!!: CritSection=Shared NewLocker=waiter "
        "LockerHolderTag=(null) LockerHolderThread=0 p=" +
        Ptr(&cs) + sSeconds;
    // The holder held the section just as long.
    const std::string sHold =
        "QzAutoCriticalSection: !!!UNLOCKTOOLONG!!!: CritSection=Shared LockerHolderTag=holder "
        "LockerHolderThread=" +
        ThisThread() + " p=" + Ptr(&cs) + sSeconds;
    EXPECT_EQ(CountOf(sLog, sWait), c.bReported ? 1u : 0u) << sLog;
    EXPECT_EQ(CountOf(sLog, sHold), c.bReported ? 1u : 0u) << sLog;
    EXPECT_EQ(CountOf(sLog, "TOOLONG"), c.bReported ? 2u : 0u) << sLog;
  }
}

// A recursive entry gets in at once: it waited no time, even when the
// clock jumps meanwhile.
TEST(CritSectionLongLocks, RecursiveEntryIsNoWait) {
  CLogCapture log;
  CFakeClock clock(1000);
  QzAutoCriticalSection cs("Nested");
  ASSERT_TRUE(cs.Lock("outer"));
  clock.Set(1030);
  ASSERT_TRUE(cs.Lock("inner"));
  cs.Unlock();
  cs.Unlock();
  EXPECT_EQ(CountOf(log.Text(), "TOOLONG"), 0u);
}

// ---------------------------------------------------------------------------
// Event mutex

TEST(EventMutex, EarlyUnlockReleases) {
  QzEventMutex mutex;
  QzEventMutexAutoLock lock(&mutex);
  EXPECT_TRUE(lock.IsLocked());
  EXPECT_EQ(pthread_mutex_trylock(mutex.GetNative()), EBUSY);
  lock.Unlock();
  EXPECT_FALSE(lock.IsLocked());
  ASSERT_EQ(pthread_mutex_trylock(mutex.GetNative()), 0);
  pthread_mutex_unlock(mutex.GetNative());
}

TEST(EventMutex, FailuresAreFatalAndNeverEnter) {
  alignas(QzEventMutex) unsigned char storage[sizeof(QzEventMutex)];
  auto* pMutex = new (storage) QzEventMutex;
  ASSERT_TRUE(pMutex->Lock());
  zemo::test::CAssertCapture capture;
  pMutex->~QzEventMutex();  // held: the system refuses to destroy it
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"ret == 0", "FALSE"}));
  capture.Clear();
  EXPECT_FALSE(pMutex->IsValid());
  EXPECT_FALSE(pMutex->Lock());
  {
    QzEventMutexAutoLock lock(pMutex);
    EXPECT_FALSE(lock.IsLocked());
  }  // unlocks nothing
  pMutex->Unlock();
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"FALSE", "FALSE", "FALSE"}));
  EXPECT_EQ(capture.Levels(), (std::vector<int>{1, 1, 1}));
}

// ---------------------------------------------------------------------------
// Busy lock

TEST(BusyLock, WaitsBehindAYoungHolderAndGivesUpBehindAnOldOne) {
  struct Case {
    const char* label;
    int64_t nHeldFor;  // seconds since the holder asked; -1: free
    uint32_t nMax;
    bool bExpected;
  };
  const Case cases[] = {
      {"free lock", -1, 0, true},
      {"holder in 5 s, limit 10", 5, 10, true},
      {"holder in 5 s, limit 5", 5, 5, false},
      {"holder in 6 s, limit 5", 6, 5, false},
      {"holder asked this second, limit 0", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CFakeClock clock(1000);
    TavBusyLock lock;
    if (c.nHeldFor >= 0) {
      ASSERT_TRUE(lock.TryLock(1000));
    }
    clock.Set(1000 + std::max<int64_t>(c.nHeldFor, 0));
    // The section is recursive, so the holder's thread stands in for a
    // caller that would wait instead of giving up.
    const bool bGot = lock.TryLock(c.nMax);
    EXPECT_EQ(bGot, c.bExpected);
    if (bGot) lock.Unlock();
    if (c.nHeldFor >= 0) lock.Unlock();
  }
}

TEST(BusyLock, OtherThreadGivesUpBehindAnOldHolder) {
  CFakeClock clock(1000);
  TavBusyLock lock;
  ASSERT_TRUE(lock.TryLock(60));
  clock.Set(1010);
  bool bGot = true;
  std::thread([&] { bGot = lock.TryLock(10); }).join();
  EXPECT_FALSE(bGot);
  lock.Unlock();
  std::thread([&] {
    bGot = lock.TryLock(10);
    if (bGot) lock.Unlock();
  }).join();
  EXPECT_TRUE(bGot);
}

TEST(BusyLock, AutoHolderTakesOneLockAndReleasesIt) {
  CFakeClock clock(1000);
  TavBusyLock busy, other;
  {
    TavAutoBusyLock holder;
    ASSERT_TRUE(holder.TryLock(busy, 5));
    zemo::test::CAssertCapture capture;
    EXPECT_FALSE(holder.TryLock(other, 5));
    EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"m_lock==NULL"});
  }
  // Still held since 1000, either lock would make a limit of 5 give up.
  clock.Set(1100);
  for (TavBusyLock* pLock : {&busy, &other}) {
    bool bGot = false;
    std::thread([&] {
      bGot = pLock->TryLock(5);
      if (bGot) pLock->Unlock();
    }).join();
    EXPECT_TRUE(bGot);
  }
}

}  // namespace
