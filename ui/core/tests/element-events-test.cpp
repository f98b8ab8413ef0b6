// Event dispatch: bubbling with the from-child flag, command stop-at-first,
// clicks on disabled elements, and listeners that remove their element or
// clear their own sink (run under ASan).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/assert-capture.h"
#include "ui/core/tests/test-elements.h"

namespace {

using zemo::test::CAssertCapture;
using zemo::test::CTestElement;
using zemo::test::CTestPane;

// Records who saw what; answers as told.
class CLog {
 public:
  // Calls are appended in the order they happen, so one log attached to several sinks also shows
  // which sink ran first.
  std::vector<std::string> seen;
  bool bAnswer = false;
  // Holds the flag of the latest Event call only. Simple gets no event and leaves it as it was.
  bool bFromChild = false;
  bool Simple() {
    seen.push_back("simple");
    return bAnswer;
  }
  // Copies the code and the flag out of the event instead of keeping the pointer, because the
  // tests fire events that live on their own stack.
  bool Event(CTavUIEvent* p) {
    seen.push_back("event" + std::to_string(p->m_nEventCode));
    bFromChild = p->m_bFromChild;
    return bAnswer;
  }
  bool Yes(CTavUIEvent*) {
    seen.push_back("yes");
    return true;
  }
};

using CSimple = CTavSimpleEventHandlerT<CLog>;
using CEventHandler = CTav1ArgEventHandlerT<CLog, CTavUIEvent*>;

class ElementEventsTest : public ::testing::Test {
 protected:
  // The leaf ends up held twice, by the fixture and by the pane. The pane has no parent, so a
  // bubbling event ends there.
  void SetUp() override {
    m_spPane = new CTestPane();
    m_spLeaf = new CTestElement();
    m_spPane->AddElement(m_spLeaf);
  }
  // Runs before the fixture's members are destroyed, so the tree is taken apart while both
  // elements are still held.
  void TearDown() override { m_spPane->DisconnectChildren(); }
  CRefCountingPtr<CTestPane> m_spPane;
  CRefCountingPtr<CTestElement> m_spLeaf;
};

TEST_F(ElementEventsTest, UnhandledChangeBubblesWithTheFromChildFlag) {
  CLog leaf;
  CLog pane;
  // The log answers false by default, so the leaf sees the change but does not handle it, and the
  // event goes on to the pane.
  m_spLeaf->AddSimpleEventListener(7, new CSimple(&leaf, &CLog::Simple));
  m_spPane->AddSimpleEventListener(7, new CSimple(&pane, &CLog::Simple));
  // The pane listens in two places with one log. The expected order "simple", "event7" shows that
  // the sink for the code runs before m_OnEvent.
  m_spPane->m_OnEvent.AddListener(new CEventHandler(&pane, &CLog::Event));
  // The second argument is the bubble flag. Without it the pane would not be expected to see the
  // event.
  CTavUIEvent change(7, true, 0, 0, false);
  EXPECT_FALSE(m_spLeaf->FireEvent(&change));
  EXPECT_EQ(leaf.seen, (std::vector<std::string>{"simple"}));
  EXPECT_EQ(pane.seen, (std::vector<std::string>{"simple", "event7"}));
  EXPECT_TRUE(pane.bFromChild);
  // Handled at the leaf: the parent sees nothing.
  leaf.bAnswer = true;
  pane.seen.clear();
  // A fresh event is needed because the from-child flag is checked on the event itself, and the
  // first one has already passed through the parent.
  CTavUIEvent change2(7, true, 0, 0, false);
  EXPECT_TRUE(m_spLeaf->FireEvent(&change2));
  EXPECT_TRUE(pane.seen.empty());
  EXPECT_FALSE(change2.m_bFromChild);
}

TEST_F(ElementEventsTest, CommandStopsAtTheFirstHandler) {
  CLog log;
  // Both listeners write to the same log and answer true, so one entry in the log proves that the
  // second was not called.
  m_spLeaf->AddEventListener(8, new CEventHandler(&log, &CLog::Yes));
  m_spLeaf->AddEventListener(8, new CEventHandler(&log, &CLog::Yes));
  CTavUIEvent command(8, false, 0, 0, false);
  EXPECT_TRUE(m_spLeaf->FireEvent(&command));
  EXPECT_EQ(log.seen.size(), 1u);
  // Clicks call every listener.
  CLog clicks;
  // Both click listeners claim the event, yet two entries are expected. A true answer sets the
  // result but does not end the round as it does for a command.
  clicks.bAnswer = true;
  m_spLeaf->AddSimpleEventListener(1, new CSimple(&clicks, &CLog::Simple));
  m_spLeaf->AddSimpleEventListener(1, new CSimple(&clicks, &CLog::Simple));
  EXPECT_TRUE(m_spLeaf->FireSimpleEvent(1, true));
  EXPECT_EQ(clicks.seen.size(), 2u);
}

TEST_F(ElementEventsTest, ClickOnADisabledElement) {
  CLog leaf;
  CLog pane;
  m_spLeaf->AddSimpleEventListener(1, new CSimple(&leaf, &CLog::Simple));
  m_spLeaf->m_OnEvent.AddListener(new CEventHandler(&leaf, &CLog::Event));
  m_spPane->m_OnEvent.AddListener(new CEventHandler(&pane, &CLog::Event));
  // Disabling silences only the simple click sink. The m_OnEvent listeners of the leaf and the
  // pane still get code 1, and since both answer false the result is false.
  m_spLeaf->SetEnabled(false);
  EXPECT_FALSE(m_spLeaf->FireSimpleEvent(1, true));
  EXPECT_EQ(leaf.seen, (std::vector<std::string>{"event1"}));
  EXPECT_EQ(pane.seen, (std::vector<std::string>{"event1"}));
}

TEST_F(ElementEventsTest, CodesWithoutASinkGoToOnEventAndTheParent) {
  CLog pane;
  m_spPane->m_OnEvent.AddListener(new CEventHandler(&pane, &CLog::Event));
  // The leaf has no listener for these codes, so the pane's log is the evidence that they
  // travelled up, in loop order.
  for (int nCode : {0, 99, 10}) {
    CTavUIEvent event(nCode, true, 0, 0, false);
    m_spLeaf->FireEvent(&event);
  }
  EXPECT_EQ(pane.seen, (std::vector<std::string>{"event0", "event99", "event10"}));
  // Created after the loop, so it records assertions from the three calls below and nothing from
  // the dispatches above.
  CAssertCapture capture;
  CLog log;
  m_spLeaf->AddEventListener(1, new CEventHandler(&log, &CLog::Event));  // 1 has a simple sink
  // The reverse mismatch: code 4 takes listeners that receive the event, so a simple one finds no
  // sink and fails the same check.
  m_spLeaf->AddSimpleEventListener(4, new CSimple(&log, &CLog::Simple));
  m_spLeaf->DetachAllEventListeners(99);
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"pSink!=NULL", "pSink!=NULL", "FALSE"}));
  // Levels are in call order: 1 for the two mismatched listeners, 0 for detaching from the unknown
  // code 99.
  EXPECT_EQ(capture.Levels(), (std::vector<int>{1, 1, 0}));
  // The listener of the wrong kind was refused, not stored, so code 1 still has no handler.
  EXPECT_FALSE(m_spLeaf->HasEventHandlers(1));
}

TEST_F(ElementEventsTest, BubblingMouseEventIsFatalAssertion) {
  CAssertCapture capture;
  CTavUIEvent mouse(4, true, 2, 0, false);
  m_spPane->FireEvent(&mouse);  // the root: reported once, then dispatched
  EXPECT_EQ(capture.Exprs(), (std::vector<std::string>{"!pEvent->m_bBubble"}));
}

// A click handler that removes its own element from the pane, which held
// the only other reference, and a handler that clears every sink.
class CCloser {
 public:
  // Plain pointers add no reference. The pane's reference to the leaf therefore stays the only
  // one, which the removal test depends on.
  CTestPane* pPane = nullptr;
  CTestElement* pLeaf = nullptr;
  int nCalls = 0;
  bool RemoveSelf() {
    nCalls++;
    pPane->RemoveElement(pLeaf);
    return true;
  }
  bool ClearAll() {
    nCalls++;
    pLeaf->DetachAllCallbacks();
    return true;
  }
  // Adds 100 where the other handlers add 1, so the total tells who ran: 101 means both, 1 means
  // the first alone.
  bool Later() {
    nCalls += 100;
    return false;
  }
};

TEST(ElementEventsLifetimeTest, ListenerThatRemovesItsElement) {
  CRefCountingPtr<CTestPane> spPane(new CTestPane());
  // Must stay a plain pointer. A counted one would keep the element alive and the removal would no
  // longer drop the last reference. Do not touch it after the dispatch below; the checks use the
  // closer and the pane instead.
  CTestElement* pLeaf = new CTestElement();
  spPane->AddElement(pLeaf);  // the pane holds the only reference
  CCloser closer;
  closer.pPane = spPane;
  closer.pLeaf = pLeaf;
  pLeaf->AddSimpleEventListener(1, new CTavSimpleEventHandlerT<CCloser>(&closer, &CCloser::RemoveSelf));
  pLeaf->AddSimpleEventListener(1, new CTavSimpleEventHandlerT<CCloser>(&closer, &CCloser::Later));
  EXPECT_TRUE(pLeaf->FireSimpleEvent(1, true));  // the element lives until dispatch ends
  // 1 from RemoveSelf plus 100 from Later: the second listener still runs after the first has
  // taken the element out of its pane.
  EXPECT_EQ(closer.nCalls, 101);
  EXPECT_EQ(spPane->GetCount(), 0);
}

TEST(ElementEventsLifetimeTest, ListenerThatClearsItsOwnSink) {
  CRefCountingPtr<CTestElement> spLeaf(new CTestElement());
  CCloser closer;
  closer.pLeaf = spLeaf;
  spLeaf->AddSimpleEventListener(1, new CTavSimpleEventHandlerT<CCloser>(&closer, &CCloser::ClearAll));
  spLeaf->AddSimpleEventListener(1, new CTavSimpleEventHandlerT<CCloser>(&closer, &CCloser::Later));
  // The answer of ClearAll survives although the sink that held the listener is emptied during the
  // call.
  EXPECT_TRUE(spLeaf->FireSimpleEvent(1, false));
  // Later would have added 100. It was detached before its turn, so it is not called.
  EXPECT_EQ(closer.nCalls, 1);
  EXPECT_FALSE(spLeaf->HasEventHandlers(1));
}

// An element no counted pointer has taken yet (being built, or a member)
// is not deleted by the dispatch's own reference (ASan: use after free).
TEST(ElementEventsLifetimeTest, ElementNobodyHoldsYetSurvivesItsListeners) {
  CTestElement* pLeaf = new CTestElement();
  CLog log;
  pLeaf->m_OnEvent.AddListener(new CEventHandler(&log, &CLog::Event));
  pLeaf->AddSimpleEventListener(1, new CSimple(&log, &CLog::Simple));
  EXPECT_FALSE(pLeaf->FireSimpleEvent(1, false));
  TAV::CStringT<char16_t> sText;
  ITavUIElement* pCustom = nullptr;
  pLeaf->SetTooltipText(u"tip");
  // The tooltip lookup needs a rectangle that contains the point asked for, here (1, 1).
  pLeaf->UpdateLayout(TavRect(0, 0, 10, 10), true);
  EXPECT_TRUE(pLeaf->GetTooltip(TavPoint(1, 1), sText, &pCustom));
  EXPECT_EQ(log.seen, (std::vector<std::string>{"simple", "event1"}));
  CRefCountingPtr<CTestElement> spNowHeld(pLeaf);  // its first owner deletes it
}

TEST_F(ElementEventsTest, TooltipsAndHelp) {
  m_spLeaf->UpdateLayout(TavRect(0, 0, 10, 10), true);
  TAV::CStringT<char16_t> sText;
  ITavUIElement* pCustom = nullptr;
  // The point is inside, but there is no text and no listener yet, so there is nothing to show.
  EXPECT_FALSE(m_spLeaf->GetTooltip(TavPoint(5, 5), sText, &pCustom));
  EXPECT_FALSE(m_spLeaf->HasTooltip());
  m_spLeaf->SetTooltipText(u"tip");
  // The right edge is outside the element: with a width of 10, x = 10 misses and x = 9 hits.
  EXPECT_FALSE(m_spLeaf->GetTooltip(TavPoint(10, 5), sText, &pCustom));
  EXPECT_TRUE(m_spLeaf->GetTooltip(TavPoint(9, 9), sText, &pCustom));
  EXPECT_TRUE(sText == u"tip");
  struct CProvider {
    bool Fill(TAV::CStringT<char16_t>* p) {
      *p = u"dynamic";
      return true;
    }
  } provider;
  // The listener's text wins over the fixed one: the same element now answers "dynamic", although
  // "tip" is still set.
  m_spLeaf->m_OnTooltip.AddListener(
      new CTav1ArgEventHandlerT<CProvider, TAV::CStringT<char16_t>*>(&provider, &CProvider::Fill));
  EXPECT_TRUE(m_spLeaf->GetTooltip(TavPoint(1, 1), sText, &pCustom));
  EXPECT_TRUE(sText == u"dynamic");
  EXPECT_FALSE(m_spLeaf->GetHelpText(sText));
  m_spLeaf->SetHelpText(CTavUIElementBase::CStringOrID(TAV::CStringT<char16_t>(u"help")));
  EXPECT_TRUE(m_spLeaf->GetHelpText(sText));
  EXPECT_TRUE(sText == u"help");
  // The help was given as a string, so the ID half of the pair reads 0.
  EXPECT_EQ(m_spLeaf->GetHelpTextID(), 0u);
}

}  // namespace
