// Counting, delegates and event sinks: order, stop-at-first, and sinks
// cleared or listeners released by a listener during the walk (ASan).
#include <gtest/gtest.h>

#include <vector>

#include "ui/core/tav-ui-delegates.h"
#include "ui/core/tav-ui-event.h"

namespace {

using ISimple = ITavDelegate_Ret0T<ITavReference, bool>;
using IEvent = ITavDelegate_Ret1T<ITavReference, bool, CTavUIEvent*>;

// These tests check how adapters are counted, how a counting pointer owns them, and how an event
// sink walks its listeners. An adapter binds a receiver object to one of its member functions; the
// sink or pointer holds the adapter, while the receiver is a local of the test. Receivers log or
// count their calls, so a test can compare the order and number of calls with the result that
// Invoke returned.
class CRecorder {
 public:
  std::vector<int> calls;
  bool Answer(int n, bool b) {
    calls.push_back(n);
    return b;
  }
  bool First() { return Answer(1, false); }
  // Only the middle listener answers true, so a true result from the sink cannot come from the
  // last one called.
  bool Second() { return Answer(2, true); }
  bool Third() { return Answer(3, false); }
  bool OnEvent(CTavUIEvent* pEvent) { return Answer(pEvent->m_nEventCode, false); }
};

using CSimpleHandler = CTavSimpleEventHandlerT<CRecorder>;

TEST(CTavReferenceCountingTest, NewAdapterStartsAtZero) {
  CRecorder rec;
  auto* pHandler = new CSimpleHandler(&rec, &CRecorder::First);
  // A raw new adapter has no owner until the first AddRef.
  EXPECT_EQ(pHandler->AddRef(), 1);
  EXPECT_EQ(pHandler->AddRef(), 2);
  EXPECT_EQ(pHandler->Release(), 1);
  EXPECT_EQ(pHandler->Release(), 0);  // deleted (ASan would see a leak otherwise)
}

TEST(CRefCountingPtrTest, SelfAssignmentDetachAndDeref) {
  CRecorder rec;
  CRefCountingPtr<ISimple> sp(new CSimpleHandler(&rec, &CRecorder::First));
  // The pointer holds the only reference here; releasing it before taking the new one would delete
  // the adapter that is being assigned.
  sp = sp;
  sp = static_cast<ISimple*>(sp);
  EXPECT_EQ(sp->AddRef(), 2);
  sp->Release();
  EXPECT_FALSE((*sp).Invoke());
  // Detach hands the pointer's reference to the caller, who must release it; the last Release
  // below does that.
  ISimple* p = sp.Detach();
  EXPECT_TRUE(!sp);
  EXPECT_EQ(p->AddRef(), 2);  // count unchanged by Detach
  p->Release();
  EXPECT_EQ(p->Release(), 0);
}

TEST(CTavEventSinkTest, OrderResultsAndStopAtFirst) {
  CRecorder rec;
  CTavEventSinkT<CRefCountingPtr<ISimple>> sink;
  // A sink without listeners answers false.
  EXPECT_FALSE(sink.Invoke());
  sink.AddListener(new CSimpleHandler(&rec, &CRecorder::First));
  sink.AddListener(new CSimpleHandler(&rec, &CRecorder::Second));
  sink.AddListener(new CSimpleHandler(&rec, &CRecorder::Third));
  // Without the stop argument all three run, and one true among them makes the result true.
  EXPECT_TRUE(sink.Invoke());
  EXPECT_EQ(rec.calls, (std::vector<int>{1, 2, 3}));

  CTavEventSinkT<CRefCountingPtr<IEvent>> events;
  CRecorder rec2;
  struct CStopper {
    int n = 0;
    bool Stop(CTavUIEvent*) {
      n++;
      return true;
    }
  } stopper;
  events.AddListener(new CTav1ArgEventHandlerT<CRecorder, CTavUIEvent*>(&rec2, &CRecorder::OnEvent));
  // The stopper sits between two listeners on the same recorder, so the length of the log shows
  // whether the walk got past it.
  events.AddListener(new CTav1ArgEventHandlerT<CStopper, CTavUIEvent*>(&stopper, &CStopper::Stop));
  events.AddListener(new CTav1ArgEventHandlerT<CRecorder, CTavUIEvent*>(&rec2, &CRecorder::OnEvent));
  CTavUIEvent event(8, false, 0, 0, false);
  // With true as the second argument the walk ends at the first true answer: the recorder logs one
  // 8 and the third listener is skipped.
  EXPECT_TRUE(events.Invoke(&event, true));
  EXPECT_EQ(rec2.calls, (std::vector<int>{8}));
  EXPECT_EQ(stopper.n, 1);
  // With false everyone runs: two more entries make three, and the stopper's true is still the
  // result.
  EXPECT_TRUE(events.Invoke(&event, false));
  EXPECT_EQ(rec2.calls, (std::vector<int>{8, 8, 8}));
}

TEST(CTavEventSinkTest, SameDelegateTwiceRunsTwice) {
  CRecorder rec;
  CTavEventSinkT<CRefCountingPtr<ISimple>> sink;
  // This pointer keeps the adapter alive past RemoveAll, so its count can be read afterwards.
  CRefCountingPtr<ISimple> sp(new CSimpleHandler(&rec, &CRecorder::First));
  sink.AddListener(sp);
  sink.AddListener(sp);
  sink.Invoke();
  EXPECT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(sink.GetCount(), 2);
  sink.RemoveAll();
  EXPECT_EQ(sp->AddRef(), 2);  // only our pointer and this AddRef remain
  sp->Release();
}

// A listener that clears its own sink: the walk holds the listener through
// its call and stops after it; the later listener does not run.
class CClearer {
 public:
  CTavEventSinkT<CRefCountingPtr<ISimple>>* pSink = nullptr;
  int nCalls = 0;
  bool Clear() {
    nCalls++;
    pSink->RemoveAll();  // drops the last sink reference to this delegate
    // This answer still reaches the caller of Invoke, although the sink is empty by then.
    return true;
  }
  bool Count() {
    // The step of 100 keeps the two kinds of call apart in one counter: 1 is a single Clear, 101
    // is one Clear and one Count.
    nCalls += 100;
    return false;
  }
};

TEST(CTavEventSinkTest, ListenerThatClearsItsSinkDuringTheWalk) {
  CClearer clearer;
  CTavEventSinkT<CRefCountingPtr<ISimple>> sink;
  // The sink must be set before Invoke, because Clear uses it unchecked.
  clearer.pSink = &sink;
  sink.AddListener(new CTavSimpleEventHandlerT<CClearer>(&clearer, &CClearer::Clear));
  sink.AddListener(new CTavSimpleEventHandlerT<CClearer>(&clearer, &CClearer::Count));
  EXPECT_TRUE(sink.Invoke());
  EXPECT_EQ(clearer.nCalls, 1);
  EXPECT_EQ(sink.GetCount(), 0);
  // The sink works again afterwards.
  sink.AddListener(new CTavSimpleEventHandlerT<CClearer>(&clearer, &CClearer::Count));
  EXPECT_FALSE(sink.Invoke());
  EXPECT_EQ(clearer.nCalls, 101);
}

TEST(CTavEventSinkTest, ListenerAddedDuringTheWalkRunsInTheSameWalk) {
  struct CAdder {
    CTavEventSinkT<CRefCountingPtr<ISimple>>* pSink = nullptr;
    int nAdded = 0;
    bool Add() {
      // Only the first call appends. The new listener runs this same method and finds the counter
      // at 1; without the test each call would append another and the walk would not end.
      if (nAdded++ == 0) pSink->AddListener(new CTavSimpleEventHandlerT<CAdder>(this, &CAdder::Add));
      return false;
    }
  } adder;
  CRecorder rec;
  CTavEventSinkT<CRefCountingPtr<ISimple>> sink;
  adder.pSink = &sink;
  sink.AddListener(new CTavSimpleEventHandlerT<CAdder>(&adder, &CAdder::Add));
  sink.AddListener(new CSimpleHandler(&rec, &CRecorder::First));
  sink.Invoke();
  // The recorder, second in the list, is neither skipped nor repeated when the list grows behind
  // it.
  EXPECT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(adder.nAdded, 2);  // the appended one ran in the same walk
}

TEST(CTavEventSinkTest, NoRetSinkCallsEveryone) {
  struct CCounter {
    int n = 0;
    void Hit() { n++; }
  } counter;
  // These delegates return nothing, so there is no answer to collect or to stop at.
  CTavEventSinkNoRetT<CRefCountingPtr<ITavDelegate_Void0T<ITavReference>>> sink;
  sink.AddListener(new CTavSimpleEventHandlerNoRetT<CCounter>(&counter, &CCounter::Hit));
  // Two separate adapters share one receiver, so a full walk counts 2.
  sink.AddListener(new CTavSimpleEventHandlerNoRetT<CCounter>(&counter, &CCounter::Hit));
  sink.Invoke();
  EXPECT_EQ(counter.n, 2);
}

}  // namespace
