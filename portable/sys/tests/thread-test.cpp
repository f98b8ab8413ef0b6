// Tests of thread ids, thread names and the worker thread class.
//
// Workers here block on futures the test controls and the test waits on
// the worker (a join, or a future fulfilled at its exit), never on time.

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "portable/sys/tav-thread.h"
#include "testsupport/assert-capture.h"

namespace {

TEST(ThreadId, IdsAreUniquePerThreadAndStable) {
  int64_t mine = TavGetCurrThreadId();
  EXPECT_GE(mine, 2);
  EXPECT_EQ(TavGetCurrThreadId(), mine);
  // Sized up front: each thread writes its own element, so no lock is needed and no reallocation
  // moves the elements. The joins come before the first read.
  std::vector<int64_t> ids(8);
  std::vector<std::thread> threads;
  for (auto& id : ids) {
    threads.emplace_back([&id] {
      id = TavGetCurrThreadId();
      // Zero marks an id that changed between two calls. Valid ids start at 2, so the mark can't
      // clash with one, and the set check below finds it.
      if (TavGetCurrThreadId() != id) id = 0;  // not stable on this thread
    });
  }
  for (auto& t : threads) t.join();
  std::set<int64_t> unique(ids.begin(), ids.end());
  unique.insert(mine);
  EXPECT_EQ(unique.count(0), 0u);
  // Eight workers plus the test thread must give nine distinct ids; a shared id would shrink the
  // set.
  EXPECT_EQ(unique.size(), ids.size() + 1);
}

TEST(ThreadId, GeneratorCountsUpAndNeverRepeatsAcrossThreads) {
  const int64_t nFirst = GenerateNewThreadId();
  EXPECT_GE(nFirst, 2);
  // The exact step of one holds because no other thread draws ids at this point.
  EXPECT_EQ(GenerateNewThreadId(), nFirst + 1);

  constexpr int kThreads = 8, kPerThread = 2000;
  std::vector<std::vector<int64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (auto& v : got) {
    threads.emplace_back([&v] {
      for (int i = 0; i < kPerThread; i++) v.push_back(GenerateNewThreadId());
    });
  }
  for (auto& t : threads) t.join();
  std::set<int64_t> all;
  for (const auto& v : got) {
    // Ids one thread draws must rise, though not by one, since the other threads draw in between.
    // Uniqueness across threads follows from the set size: 8 * 2000 = 16000.
    for (size_t i = 1; i < v.size(); i++) EXPECT_LT(v[i - 1], v[i]);
    all.insert(v.begin(), v.end());
  }
  EXPECT_EQ(all.size(), size_t(kThreads) * kPerThread);
  // Even the smallest id drawn by the threads lies above the two drawn before they started.
  EXPECT_GT(*all.begin(), nFirst + 1);
}

TEST(ThreadId, ValueAndKeyTraits) {
  TavThreadId id(5);
  EXPECT_TRUE(id.IsNotNull());
  EXPECT_TRUE(id == 5);
  EXPECT_TRUE(id != 6);
  EXPECT_TRUE(id == TavThreadId(5));
  EXPECT_TRUE(id != TavThreadId(-5));
  id.SetNull();
  EXPECT_TRUE(id.IsNull());
  EXPECT_TRUE(id == TavThreadId());

  using Traits = TAV::CElementTraits<TavThreadId>;
  // The hash is the low 32 bits: 0x100000007 gives 7, where folding in the high half by xor would
  // give 6. Ids that differ only in the high half therefore collide.
  EXPECT_EQ(Traits::Hash(TavThreadId(0x100000007LL)), 7u);
  // The last pair rules out ordering by subtraction: INT64_MIN - INT64_MAX overflows, while a real
  // comparison gives -1.
  struct {
    int64_t a, b;
    int nExpected;
  } const kOrder[] = {{-1, 1, -1}, {1, -1, 1}, {3, 3, 0}, {INT64_MIN, INT64_MAX, -1}};
  for (const auto& c : kOrder) {
    EXPECT_EQ(Traits::CompareElementsOrdered(c.a, c.b), c.nExpected) << c.a << " vs " << c.b;
    EXPECT_EQ(Traits::CompareElements(c.a, c.b), c.nExpected == 0) << c.a << " vs " << c.b;
  }
}

TEST(ThreadId, ProcessIdAndYield) {
  EXPECT_EQ(TavGetProcessId(), static_cast<uint32_t>(getpid()));
  TavTermErr err;
  TAV::CStringT<char> sErr;
  EXPECT_TRUE(ThreadYield(err, sErr));
  EXPECT_EQ(err, TavTErr_None);
}

// Linux keeps 15 bytes of a thread name plus the terminator. The cut must not split a UTF-8
// character: 14 letters and a 2-byte character make 16 bytes, so the whole character goes and 14
// bytes remain. 12 letters and a 3-byte character make exactly 15 and stay. Null sets an empty
// name and still succeeds.
TEST(ThreadName, LongNamesAreCutAtACharacterStart) {
  struct {
    const char* pszLabel;
    const char* pszName;
    const char* pszExpected;
  } const kCases[] = {
      {"short", "worker", "worker"},
      {"15 bytes fit", "abcdefghijklmno", "abcdefghijklmno"},
      {"16 bytes cut", "abcdefghijklmnop", "abcdefghijklmno"},
      {"2-byte char across the cut", "abcdefghijklmn\xC3\xA4", "abcdefghijklmn"},
      {"3-byte char across the cut", "abcdefghijklm\xE2\x82\xAC", "abcdefghijklm"},
      {"3-byte char ends at 15", "abcdefghijkl\xE2\x82\xACxyz", "abcdefghijkl\xE2\x82\xAC"},
      {"null", nullptr, ""},
  };
  for (const auto& c : kCases) {
    bool bSet = false;
    char szGot[64] = "?";
    // A thread of its own, so the test runner's name stays.
    std::thread([&] {
      bSet = TavSetCurrThreadName(c.pszName);
      // Reads the name back from the system, into a buffer larger than the limit so that the
      // reading itself cuts nothing.
      pthread_getname_np(pthread_self(), szGot, sizeof szGot);
    }).join();
    EXPECT_TRUE(bSet) << c.pszLabel;
    EXPECT_STREQ(szGot, c.pszExpected) << c.pszLabel;
  }
}

// A worker whose work records its id and then waits for the test's go.
class CGateThread : public TavThread {
 public:
  // Good for one run: a second set_value on the same promise throws, so a test that restarts the
  // worker must assign a new one first.
  std::promise<void> m_started;
  // Left empty, it is not valid and the work goes straight through.
  std::shared_future<void> m_go;
  std::promise<void>* m_pExited = nullptr;  // set at thread exit when given
  // Written by the worker without a lock; read it after a join.
  int64_t m_nIdInside = 0;
  bool m_bResult = true;

  bool ThreadFuncBase(TavTermErr&, TAV::CStringT<char>&) override {
    m_nIdInside = TavGetCurrThreadId();
    // Registered before m_started is set, so a test that has seen the start knows that the exit
    // signal is in place.
    if (m_pExited) SignalAtThreadExit(m_pExited);
    m_started.set_value();
    if (m_go.valid()) m_go.wait();
    return m_bResult;
  }

  // Fulfils the promise after the thread procedure has returned, when the
  // native thread's thread-local objects are destroyed.
  static void SignalAtThreadExit(std::promise<void>* p) {
    // The thread_local object is built on the first call in a thread and destroyed when that
    // thread ends, which is after the thread procedure returned. It holds just the promise pointer
    // and not the worker object, which may be gone by then. The promise itself must live until the
    // signal.
    struct CAtExit {
      std::promise<void>* p = nullptr;
      ~CAtExit() {
        if (p) p->set_value();
      }
    };
    thread_local CAtExit atExit;
    atExit.p = p;
  }
};

TEST(TavThread, WorkRunsWithTheIdTheCreatorSaw) {
  CGateThread t;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(t.StartThread(err, sErr)) << sErr.GetRawString();
  // Copied now because WaitAndRelease sets the id to null.
  const int64_t nId = t.m_thread_id;
  EXPECT_TRUE(t.IsValid());
  EXPECT_NE(nId, int64_t(TavGetCurrThreadId()));
  EXPECT_TRUE(t.WaitAndRelease());
  // The join inside WaitAndRelease makes this read valid. The work saw the same id that the
  // creator read after the start.
  EXPECT_EQ(t.m_nIdInside, nId);
  EXPECT_FALSE(t.IsValid());
  EXPECT_TRUE(t.m_thread_id.IsNull());
  EXPECT_TRUE(t.m_bFinished);
  EXPECT_TRUE(t.WaitAndRelease()) << "second wait on an idle object";
}

TEST(TavThread, StartWhileRunningFailsAndAfterFinishStartsAnew) {
  CGateThread t;
  std::promise<void> go, exited;
  t.m_go = go.get_future().share();
  t.m_pExited = &exited;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(t.StartThread(err, sErr));
  const int64_t nFirstId = t.m_thread_id;
  // From here the work is known to be inside and blocked on the go future, so the second start
  // meets a running thread for certain.
  t.m_started.get_future().wait();
  {
    // The refused start raises an assertion, which the capture collects for the check below. The
    // block ends the capture before the test goes on.
    zemo::test::CAssertCapture capture;
    EXPECT_FALSE(t.StartThread(err, sErr));
    EXPECT_EQ(err, TavTErr_Failure);
    EXPECT_EQ(std::string(sErr.GetRawString()),
              "CreateThread: thread has started already: " + std::to_string(nFirstId));
    EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"false"});
  }
  EXPECT_EQ(int64_t(t.m_thread_id), nFirstId) << "the running thread is not touched";
  go.set_value();
  // Waits for the thread's exit, not just for the work, without joining it. That gives the state
  // to test: no longer running but still attached.
  exited.get_future().wait();
  EXPECT_FALSE(t.IsRunning());
  EXPECT_TRUE(t.IsValid()) << "a finished thread stays attached";

  // Restart without a join: the finished thread is released first.
  t.m_started = std::promise<void>();
  // The promise was already fulfilled by the first run, and setting it again at the second exit
  // would throw. The go future stays: it is ready, so the second run passes it without blocking.
  t.m_pExited = nullptr;
  err = TavTErr_None;
  ASSERT_TRUE(t.StartThread(err, sErr));
  EXPECT_NE(int64_t(t.m_thread_id), nFirstId);
  const int64_t nSecondId = t.m_thread_id;
  EXPECT_TRUE(t.WaitAndRelease());
  EXPECT_EQ(t.m_nIdInside, nSecondId);
}

TEST(TavThread, SelfCloseIsNotWaitedForAndReleasesItself) {
  CGateThread t;
  std::promise<void> go, exited;
  t.m_go = go.get_future().share();
  t.m_pExited = &exited;
  t.m_bSelfClose = true;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(t.StartThread(err, sErr));
  t.m_started.get_future().wait();
  // Returns while the work is still blocked: nothing is waited for.
  EXPECT_TRUE(t.WaitAndRelease());
  go.set_value();
  // The worker releases the object itself, so the fields below may be read only after its thread
  // procedure has returned.
  exited.get_future().wait();
  EXPECT_FALSE(t.IsValid());
  EXPECT_TRUE(t.m_thread_id.IsNull());
  EXPECT_FALSE(t.m_bFinished) << "a self-closed thread does not mark itself finished";
}

// Reports from its destructor whether the thread was still attached. The test can't ask the object
// itself, since the worker deletes it.
class CSelfDestructThread : public CGateThread {
 public:
  std::promise<bool>* m_pDestroyed = nullptr;  // gets IsValid() at deletion
  ~CSelfDestructThread() override { m_pDestroyed->set_value(IsValid()); }
};

TEST(TavThread, SelfDestructReleasesThenDeletesTheObject) {
  std::promise<bool> destroyed;
  // There is no matching delete in the test: with m_bSelfDestruct set, the worker owns the object
  // once the start has succeeded.
  auto* pThread = new CSelfDestructThread;
  pThread->m_pDestroyed = &destroyed;
  pThread->m_bSelfDestruct = true;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  ASSERT_TRUE(pThread->StartThread(err, sErr));
  // The object is not touched any more; the worker deletes it.
  EXPECT_FALSE(destroyed.get_future().get()) << "released before the deletion";
}

TEST(TavThread, ThreadProcGivesExitValueAndLeavesANewIdBehind) {
  struct {
    bool bWorkResult;
    unsigned nExpectedExit;
  } const kCases[] = {{true, 0}, {false, 1}};
  for (const auto& c : kCases) {
    CGateThread t;
    t.m_bResult = c.bWorkResult;
    t.m_thread_id = 12345;  // as a creator would have set it
    unsigned nExit = 99;
    int64_t nIdAfter = 0;
    // ThreadProc is called directly so that its return value can be read. It runs on a thread of
    // its own because it changes the calling thread's id, which would otherwise stay changed for
    // the test runner.
    std::thread([&] {
      nExit = TavThread::ThreadProc(&t);
      nIdAfter = TavGetCurrThreadId();
    }).join();
    EXPECT_EQ(nExit, c.nExpectedExit) << "work result " << c.bWorkResult;
    // The work saw the id stored in the object. Afterwards the thread has neither that id nor
    // zero, so code running later on the same thread can't be taken for the finished worker.
    EXPECT_EQ(t.m_nIdInside, 12345);
    EXPECT_NE(nIdAfter, 12345);
    EXPECT_NE(nIdAfter, 0);
    EXPECT_TRUE(t.m_bFinished);
  }
}

TEST(TavThread, WorkNotOverriddenIsFatal) {
  TavThread t;
  TavTermErr err;
  TAV::CStringT<char> sErr;
  // Must be in place before the start, because the assertion is raised on the worker thread. The
  // wait below joins that thread before the reports are read.
  zemo::test::CAssertCapture capture;
  ASSERT_TRUE(t.StartThread(err, sErr));
  EXPECT_TRUE(t.WaitAndRelease());
  ASSERT_EQ(capture.Reports().size(), 1u);
  EXPECT_EQ(capture.Reports()[0].sExpr, "false");
  EXPECT_EQ(capture.Reports()[0].nLevel, 1);
}

TEST(TavThread, MessageWaitIsNotAvailable) {
  CGateThread t;
  EXPECT_TRUE(t.MsgWaitAndRelease()) << "idle object";
  TavTermErr err;
  TAV::CStringT<char> sErr;
  // The worker has no go future and may already have finished when the message wait is called. It
  // is still attached then, so the result is the same.
  ASSERT_TRUE(t.StartThread(err, sErr));
  {
    zemo::test::CAssertCapture capture;
    EXPECT_FALSE(t.MsgWaitAndRelease());
    EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
  }
  // The refused message wait leaves the thread attached, so the ordinary wait is still needed to
  // release it.
  EXPECT_TRUE(t.WaitAndRelease());
}

}  // namespace
