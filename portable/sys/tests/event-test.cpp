// Tests of the condition-variable event, the socket-pair event and the
// waits for several events. Threads hand over through the events
// themselves; time-outs are short and only on the time-out paths.

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "portable/sys/tav-event.h"
#include "testsupport/assert-capture.h"

namespace {

using CStr = TAV::CStringT<char>;

// What one wait returned, gathered into a value so that threads can store it and tests can compare
// it. The index starts at -2, which is neither a position nor the -1 expected for "no event", so
// an output that was never written shows up.
struct CResult {
  bool bOk = false;
  TavTermErr err;
  std::string sErr;
  int nIndex = -2;
};

// The error text starts empty on each call, so the result holds only what this wait wrote.
CResult Wait(TavEvent& ev, uint32_t nMilliSec) {
  CResult r;
  CStr sErr;
  r.bOk = ev.WaitForEvent(nMilliSec, r.err, sErr);
  r.sErr = sErr.GetRawString();
  return r;
}

CResult Wait(TavSPEvent& ev, uint32_t nMilliSec) {
  CResult r;
  CStr sErr;
  r.bOk = ev.WaitForEvent(nMilliSec, r.err, sErr);
  r.sErr = sErr.GetRawString();
  return r;
}

// Copies the pointers into the array type the wait takes; the events stay the caller's. The
// time-out is in seconds, unlike the milliseconds of Wait, and the tests pass -1 to wait without
// limit. Callers with a braced list must name TEvent, since it can't be deduced from one.
template <typename TEvent>
CResult WaitMany(const std::vector<TEvent*>& events, int nSeconds) {
  CTightArray<TEvent*> arr(events.size(), events.size());
  for (size_t i = 0; i < events.size(); i++) arr[i] = events[i];
  CResult r;
  CStr sErr;
  r.bOk = QzWaitForMultipleEvents(arr, nSeconds, r.nIndex, r.err, sErr);
  r.sErr = sErr.GetRawString();
  return r;
}

// ASSERT_TRUE needs a function returning void, and its failure leaves only this helper: the
// calling test records the failure and goes on.
void Set(TavEvent& ev) {
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ev.SetEvent(err, sErr)) << sErr.GetRawString();
}

void Set(TavSPEvent& ev) {
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ev.SetEvent(err, sErr)) << sErr.GetRawString();
}

// Blocks until `n` threads wait for the event. Only a yield between looks:
// the waiters get there without any help.
void AwaitWaiters(TavEvent& ev, int n) {
  while (ev.GetWaiterCount() < n) std::this_thread::yield();
}

// ---------------------------------------------------------------------------
// TavEvent

TEST(Event, AutoResetLetsOneWaitThroughPerSet) {
  TavEvent ev;
  // The second argument selects manual reset and the third the initial state, as the waits in this
  // and the next test show.
  ASSERT_TRUE(ev.CreateEvent("auto", false, false));
  Set(ev);
  Set(ev);  // already set: nothing more to let through
  // The two sets merged into one, so this wait takes it and the next one, which also doesn't
  // block, finds nothing.
  EXPECT_TRUE(Wait(ev, 0).bOk);
  CResult r = Wait(ev, 0);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.err, TavTErr_Timeout);
  EXPECT_EQ(r.sErr, "WaitForEvent: Timeout");
}

TEST(Event, ManualResetLetsEveryWaitThroughUntilReset) {
  TavEvent ev;
  ASSERT_TRUE(ev.CreateEvent("manual", true, true));
  EXPECT_TRUE(Wait(ev, 0).bOk);
  // The unlimited wait returns only because the wait before it left the event set.
  EXPECT_TRUE(Wait(ev, TavEvent::kInfinite).bOk);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ev.ResetEvent(err, sErr));
  // A short real wait, so that the timed path runs and not just the immediate look of a zero
  // time-out.
  EXPECT_EQ(Wait(ev, 20).err, TavTErr_Timeout);
}

TEST(Event, ClosedEventRefusesEveryOperation) {
  TavEvent ev;
  ASSERT_TRUE(ev.CreateEvent("once", false, false));
  EXPECT_FALSE(ev.CreateEvent("twice", true, true));  // open already: unchanged
  // The refused call asked for an event that is set from the start, so a time-out here shows that
  // the old state was kept.
  EXPECT_EQ(Wait(ev, 0).err, TavTErr_Timeout);
  ev.Close();
  EXPECT_FALSE(ev.IsOpen());

  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(ev.SetEvent(err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr.GetRawString(), "cannot set closed event");

  // A wait begun after Close must return at once even without a time limit. It reports Closing,
  // while waiters that Close interrupts get Failure, as CloseWakesWaitersAndReturnsOnceTheyLeft
  // expects.
  CResult r = Wait(ev, TavEvent::kInfinite);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.err, TavTErr_Closing);
  EXPECT_EQ(r.sErr, "cannot wait for closed event");

  // Resetting a closed event also raises an assertion, so the capture starts just before it. The
  // error is cleared first because SetEvent above already left Failure in it.
  zemo::test::CAssertCapture capture;
  err = TavTErr_None;
  EXPECT_FALSE(ev.ResetEvent(err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr.GetRawString(), "cannot reset closed event");
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
  EXPECT_EQ(capture.Levels(), std::vector<int>{1});
}

TEST(Event, AutoResetWakesOneOfSeveralWaitersPerSet) {
  constexpr int kWaiters = 4;
  // The second event carries the answer back: each waiter signals it after passing the first, so
  // the test can release the threads one at a time.
  TavEvent ev, passed;
  ASSERT_TRUE(ev.CreateEvent("work", false, false));
  ASSERT_TRUE(passed.CreateEvent("passed", false, false));
  std::atomic<int> nThrough{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; i++)
    threads.emplace_back([&] {
      // The count goes up before the signal, so it already includes this thread when the main
      // thread wakes.
      if (Wait(ev, TavEvent::kInfinite).bOk) nThrough++;
      Set(passed);
    });
  // All four threads must be waiting first, so that one set really has several waiters to choose
  // from.
  AwaitWaiters(ev, kWaiters);
  for (int i = 1; i <= kWaiters; i++) {
    Set(ev);
    // The answer is awaited before the next set because a set on an event that is already set adds
    // nothing. Two sets in a row could merge, leaving one thread waiting and the joins below
    // stuck.
    ASSERT_TRUE(Wait(passed, TavEvent::kInfinite).bOk);
    EXPECT_EQ(nThrough.load(), i);
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(Wait(ev, 0).err, TavTErr_Timeout);  // each set was taken once
}

TEST(Event, ManualResetWakesAllWaiters) {
  constexpr int kWaiters = 4;
  TavEvent ev;
  ASSERT_TRUE(ev.CreateEvent("go", true, false));
  std::atomic<int> nThrough{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; i++)
    threads.emplace_back([&] {
      if (Wait(ev, TavEvent::kInfinite).bOk) nThrough++;
    });
  AwaitWaiters(ev, kWaiters);
  Set(ev);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(nThrough.load(), kWaiters);
  // Four waiters went through and the event is still set, since only a reset clears a manual one.
  EXPECT_TRUE(Wait(ev, 0).bOk);
}

// Close must wake the waiters and let them leave before the condition
// variable goes away: the event is freed right after Close returns, so a
// waiter still inside would touch freed memory.
TEST(Event, CloseWakesWaitersAndReturnsOnceTheyLeft) {
  auto ev = std::make_unique<TavEvent>();
  TavEvent other;
  ASSERT_TRUE(ev->CreateEvent("closing", false, false));
  ASSERT_TRUE(other.CreateEvent("other", false, false));
  constexpr int kSingle = 3;
  // Sized before the threads start, so no element moves while they run. Each thread writes its own
  // slot, the last belonging to the multiple wait, and the slots are read only after the joins.
  std::vector<CResult> results(kSingle + 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSingle; i++)
    threads.emplace_back([&, i] { results[i] = Wait(*ev, TavEvent::kInfinite); });
  TavEvent* pEvent = ev.get();
  threads.emplace_back([&] { results[kSingle] = WaitMany<TavEvent>({&other, pEvent}, -1); });
  // The multiple wait counts as a waiter on each of its events, hence three single waits plus one.
  AwaitWaiters(*ev, kSingle + 1);
  ev->Close();
  // Checked before the joins: Close itself must have waited until the count fell to 0.
  EXPECT_EQ(ev->GetWaiterCount(), 0);
  ev.reset();
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kSingle; i++) {
    EXPECT_FALSE(results[i].bOk);
    EXPECT_EQ(results[i].err, TavTErr_Failure);
    EXPECT_EQ(results[i].sErr, "WaitForEvent aborted");
  }
  // One closed event ends the whole multiple wait, although the other event is still open. The
  // wait must also have withdrawn from that other event, which the last check of this test
  // confirms.
  EXPECT_FALSE(results[kSingle].bOk);
  EXPECT_EQ(results[kSingle].sErr, "multi wait error: WaitForEvent aborted");
  EXPECT_EQ(results[kSingle].nIndex, -1);
  EXPECT_EQ(other.GetWaiterCount(), 0);
}

TEST(Event, CanBeCreatedAgainAfterClose) {
  TavEvent ev;
  ASSERT_TRUE(ev.CreateEvent("first", false, true));
  ev.Close();
  ASSERT_TRUE(ev.CreateEvent("second", true, false));
  // The first event was created set and never waited for; this time-out shows that its state
  // didn't carry over.
  EXPECT_EQ(Wait(ev, 0).err, TavTErr_Timeout);
  Set(ev);
  EXPECT_TRUE(Wait(ev, 0).bOk);
  EXPECT_TRUE(Wait(ev, 0).bOk);  // manual reset now
}

TEST(Event, RealTimeIsTheWallClock) {
  auto nanos = [](const struct timespec& ts) {
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  };
  // The nanoseconds start at -1, outside the valid range, so the checks below fail if nothing is
  // written.
  struct timespec tsBefore, ts = {0, -1}, tsAfter;
  clock_gettime(CLOCK_REALTIME, &tsBefore);
  TavEvent::GetRealTime(&ts);
  clock_gettime(CLOCK_REALTIME, &tsAfter);
  EXPECT_GE(ts.tv_nsec, 0);
  EXPECT_LT(ts.tv_nsec, 1000000000L);
  EXPECT_EQ(ts.tv_nsec % 1000, 0);  // whole microseconds
  // Cutting to whole microseconds can put the result just below the earlier reading: 5000999 ns
  // comes back as 5000000. The lower bound therefore allows 1000 ns.
  EXPECT_GE(nanos(ts), nanos(tsBefore) - 1000);
  EXPECT_LE(nanos(ts), nanos(tsAfter));
  zemo::test::CAssertCapture capture;
  TavEvent::GetRealTime(nullptr);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"ptsTime"});
}

// ---------------------------------------------------------------------------
// QzWaitForMultipleEvents over TavEvent

TEST(EventMultiWait, ReportsTheFirstSetEventOrTheFailure) {
  struct Case {
    const char* label;
    int nEvents;
    std::vector<int> set;  // positions set before the wait
    int nNull;             // position left null, or -1
    int nClosed;           // position closed, or -1
    bool bOk;
    int nIndex;
    TavErrType eErr;
    std::string sErr;
  };
  // A time-out counts as success here, with index -1 and the time-out left in the error; an empty
  // array succeeds without any error. A null or closed entry fails the wait even though event 2 is
  // set, and 65 events are refused although the first one is set.
  const Case cases[] = {
      {"none set", 3, {}, -1, -1, true, -1, TavTErr_Timeout, "WaitForEvent: Timeout"},
      {"only the third set", 3, {2}, -1, -1, true, 2, TavTErr_None, ""},
      {"second and third set", 3, {1, 2}, -1, -1, true, 1, TavTErr_None, ""},
      {"empty array", 0, {}, -1, -1, true, -1, TavTErr_None, ""},
      {"65 events", 65, {0}, -1, -1, false, -1, TavTErr_Failure, "too many handles to wait for"},
      {"null entry",
       3,
       {2},
       1,
       -1,
       false,
       -1,
       TavTErr_Failure,
       "multi wait error: event #1 is NULL"},
      {"closed entry",
       3,
       {2},
       -1,
       0,
       false,
       -1,
       TavTErr_Failure,
       "multi wait error: cannot wait for closed event"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::unique_ptr<TavEvent>> owned;
    std::vector<TavEvent*> events;
    for (int i = 0; i < c.nEvents; i++) {
      // An event is made even for the position passed as null, so that indexes into owned and
      // events stay the same.
      owned.push_back(std::make_unique<TavEvent>());
      ASSERT_TRUE(owned.back()->CreateEvent("multi", false, false));
      events.push_back(i == c.nNull ? nullptr : owned.back().get());
    }
    for (int i : c.set) Set(*owned[i]);
    if (c.nClosed >= 0) owned[c.nClosed]->Close();
    CResult r = WaitMany(events, 0);
    EXPECT_EQ(r.bOk, c.bOk);
    EXPECT_EQ(r.nIndex, c.nIndex);
    EXPECT_EQ(r.err, c.eErr);
    EXPECT_EQ(r.sErr, c.sErr);
    // No outcome, failures included, may leave the wait registered with an event.
    for (const auto& p : owned) EXPECT_EQ(p->GetWaiterCount(), 0);
  }
}

TEST(EventMultiWait, TakesAnAutoResetEventAndLeavesAManualOneSet) {
  TavEvent autoEv, manualEv;
  ASSERT_TRUE(autoEv.CreateEvent("auto", false, true));
  ASSERT_TRUE(manualEv.CreateEvent("manual", true, true));
  // Both events are set, so the lower index wins and the automatic event is used up. The second
  // call therefore reports 1, and so does the third, because the manual event stays set.
  EXPECT_EQ(WaitMany<TavEvent>({&autoEv, &manualEv}, 0).nIndex, 0);
  EXPECT_EQ(WaitMany<TavEvent>({&autoEv, &manualEv}, 0).nIndex, 1);
  EXPECT_EQ(WaitMany<TavEvent>({&autoEv, &manualEv}, 0).nIndex, 1);
}

// All events are watched at once: setting the last of three wakes the
// wait at once. A wait on one event after another would first let the
// others time out and leave their time-out in the outputs.
TEST(EventMultiWait, AnyEventWakesTheWholeWait) {
  TavEvent evs[3];
  for (TavEvent& ev : evs) ASSERT_TRUE(ev.CreateEvent("any", false, false));
  CResult r;
  // The limit of 20 seconds is only a backstop: if the set below failed to wake the wait, the test
  // would fail with index -1 and not hang.
  std::thread waiter([&] { r = WaitMany<TavEvent>({&evs[0], &evs[1], &evs[2]}, 20); });
  // Looking at the last event shows that the wait has registered there before that event is set.
  AwaitWaiters(evs[2], 1);
  Set(evs[2]);
  waiter.join();
  EXPECT_TRUE(r.bOk);
  EXPECT_EQ(r.nIndex, 2);
  EXPECT_EQ(r.err, TavTErr_None);
  EXPECT_EQ(r.sErr, "");
  EXPECT_EQ(Wait(evs[2], 0).err, TavTErr_Timeout);  // taken by the wait
}

// ---------------------------------------------------------------------------
// TavSPEvent

TEST(SPEvent, KeepsAtMostOneMarker) {
  TavSPEvent ev;
  ASSERT_TRUE(ev.CreateEvent("sp", false, false));
  TavTermErr err;
  CStr sErr;
  // Setting first takes out a marker that may be there and then puts one in, so two sets never
  // leave two. Finding none writes "no marker" although the call succeeds, so only the return
  // value tells failure.
  ASSERT_TRUE(ev.SetEvent(err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "no marker");  // there was none to take first
  // Emptied so that the next check can tell that the second set found a marker and wrote no text.
  sErr.Empty();
  ASSERT_TRUE(ev.SetEvent(err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "");
  // Two sets left a single marker: this wait takes it and the next one times out.
  EXPECT_TRUE(Wait(ev, 0).bOk);
  CResult r = Wait(ev, 0);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.err, TavTErr_Timeout);
  EXPECT_EQ(r.sErr, "timeout (2)");
  ASSERT_TRUE(ev.ResetEvent(err, sErr));  // nothing to reset is fine
  EXPECT_STREQ(sErr.GetRawString(), "no marker");
}

TEST(SPEvent, ManualResetKeepsItsMarkerAndResetTakesIt) {
  TavSPEvent ev;
  ASSERT_TRUE(ev.CreateEvent("sp", true, true));
  // With manual reset a wait sees the marker without taking it, so the second wait passes too;
  // only ResetEvent removes it.
  EXPECT_TRUE(Wait(ev, 0).bOk);
  EXPECT_TRUE(Wait(ev, 0).bOk);
  TavTermErr err;
  CStr sErr;
  ASSERT_TRUE(ev.ResetEvent(err, sErr));
  CResult r = Wait(ev, 20);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.err, TavTErr_Timeout);
}

TEST(SPEvent, MultipleWaitReportsTheLowerSetEventOrTheFailure) {
  struct Case {
    const char* label;
    int nEvents;
    std::vector<int> set;
    int nNull;
    int nClosed;
    bool bOk;
    int nIndex;
    TavErrType eErr;
    std::string sErr;
  };
  // Called directly, this wait treats a time-out and an empty array as failures, where the
  // TavEvent table above expects success for both. A null or closed entry again outweighs an event
  // that is set.
  const Case cases[] = {
      {"two set", 3, {1, 2}, -1, -1, true, 1, TavTErr_None, ""},
      {"none set", 2, {}, -1, -1, false, -1, TavTErr_Timeout, "timeout (2)"},
      {"empty array", 0, {}, -1, -1, false, -1, TavTErr_Failure, "empty event array"},
      {"null entry", 2, {0}, 1, -1, false, -1, TavTErr_Failure, "event #1 is NULL"},
      {"closed entry", 2, {1}, -1, 0, false, -1, TavTErr_Failure, "event #0 is closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::unique_ptr<TavSPEvent>> owned;
    CTightArray<TavSPEvent*> events(c.nEvents, c.nEvents);
    for (int i = 0; i < c.nEvents; i++) {
      owned.push_back(std::make_unique<TavSPEvent>());
      ASSERT_TRUE(owned.back()->CreateEvent("sp", false, false));
      events[i] = i == c.nNull ? nullptr : owned.back().get();
    }
    for (int i : c.set) Set(*owned[i]);
    if (c.nClosed >= 0) owned[c.nClosed]->Close();
    TavTermErr err;
    CStr sErr;
    // Starts at -2 so that an expected -1 proves the call wrote the index.
    int nIndex = -2;
    EXPECT_EQ(TavSPEvent::WaitForMultipleEvents(events, 0, nIndex, err, sErr), c.bOk);
    EXPECT_EQ(nIndex, c.nIndex);
    EXPECT_EQ(err, c.eErr);
    EXPECT_STREQ(sErr.GetRawString(), c.sErr.c_str());
  }
}

TEST(SPEvent, WaitWakesWhenAnotherThreadSets) {
  TavSPEvent a, b;
  ASSERT_TRUE(a.CreateEvent("a", false, false));
  ASSERT_TRUE(b.CreateEvent("b", false, false));
  CResult r;
  std::thread waiter([&] { r = WaitMany<TavSPEvent>({&a, &b}, -1); });
  // There is no need to know whether the waiter is already blocked: the marker stays until it is
  // taken, so a set that comes first is still found.
  Set(b);
  waiter.join();
  EXPECT_TRUE(r.bOk);
  EXPECT_EQ(r.nIndex, 1);
  EXPECT_EQ(Wait(b, 0).err, TavTErr_Timeout);  // automatic reset: taken
}

TEST(SPEvent, SecondsFormTurnsATimeOutIntoNoIndex) {
  TavSPEvent ev;
  ASSERT_TRUE(ev.CreateEvent("sp", false, false));
  // Through QzWaitForMultipleEvents the time-out becomes success with index -1, the same answer as
  // for TavEvent. The closed event below shows that real failures still come back as false.
  CResult r = WaitMany<TavSPEvent>({&ev}, 0);
  EXPECT_TRUE(r.bOk);
  EXPECT_EQ(r.nIndex, -1);
  EXPECT_EQ(r.err, TavTErr_Timeout);
  ev.Close();
  r = WaitMany<TavSPEvent>({&ev}, 0);
  EXPECT_FALSE(r.bOk);
  EXPECT_EQ(r.sErr, "event #0 is closed");
}

TEST(SPEvent, OpenEventIsNotCreatedAgainAndClosedOneRefuses) {
  TavSPEvent ev;
  ASSERT_TRUE(ev.CreateEvent("sp", false, true));
  {
    // The scope ends the capture after the one call that is expected to assert.
    zemo::test::CAssertCapture capture;
    EXPECT_FALSE(ev.CreateEvent("sp", false, false));
    EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
  }
  EXPECT_TRUE(Wait(ev, 0).bOk);  // still the first event, still set
  ev.Close();
  EXPECT_FALSE(ev.IsOpen());
  TavTermErr err;
  CStr sErr;
  EXPECT_FALSE(ev.SetEvent(err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_STREQ(sErr.GetRawString(), "event is not open");
  EXPECT_FALSE(ev.ResetEvent(err, sErr));
  EXPECT_STREQ(sErr.GetRawString(), "event is not open");
  // Close leaves the object reusable, and the new event takes its initial state from this call.
  ASSERT_TRUE(ev.CreateEvent("again", false, true));
  EXPECT_TRUE(Wait(ev, 0).bOk);
}

}  // namespace
