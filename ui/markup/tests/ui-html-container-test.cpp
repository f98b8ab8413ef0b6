// The markup container's registry (ids, kinds, constants, reserved event
// ids), event routing through its listeners and handlers, HtmlHitTest, and
// handlers fired after RemoveAll or after the container is gone (inert).
#include "ui/markup/tav-ui-html-container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/assert-capture.h"
#include "ui/core/tests/test-elements.h"

namespace {

using TAV::CStringT;
using zemo::test::CAssertCapture;
using zemo::test::CTestElement;

// Each test builds a markup container on the stack, fills its registry or asks it for event
// handlers, and checks the answers directly, with no window shown. Events take one path: a handler
// made by AddEventHandler is invoked, the container's HandleHtmlEvent sees the event id, and the
// pass-on flag it leaves decides what Invoke returns. CRecordingContainer sits at the end of that
// path to log and consume events, while CPointRoot gives the hit test a fixed answer. Code that
// must raise an assertion runs under a CAssertCapture, so the assertion is recorded and can be
// compared.
std::string S(const CStringT<char>& s) { return std::string(s, s.GetLength()); }

// Records the events it is given; consumes the ids it is told to.
class CRecordingContainer : public CTavUIHtmlContainer {
 public:
  std::vector<std::string> m_events;
  // Holds one id, compared in exact case. While it is empty, events with a real id are recorded
  // but go on.
  std::string m_sConsume;
  int m_nShiftX = 0;  // what TranslateEventCoords adds
  void HandleHtmlEvent(const CStringT<char>& sEventId, CTavUIEvent* pEvent,
                       bool& bPassOn) override {
    // The log entry is the id, a slash and the event code, so a click on "OnPass" gives
    // "OnPass/1". Handlers without an argument deliver a null event, which is logged as "/null"
    // instead of being dereferenced.
    m_events.push_back(S(sEventId) +
                       (pEvent != nullptr ? "/" + std::to_string(pEvent->m_nEventCode) : "/null"));
    // The flag is only ever cleared here, so for other ids the caller's initial value stands.
    if (S(sEventId) == m_sConsume) bPassOn = false;
  }
  void TranslateEventCoords(CTavUIEvent* pEvent) override { pEvent->m_nX += m_nShiftX; }
};

// A root that answers one element for one point.
class CPointRoot : public CTestElement {
 public:
  int m_nX = 0, m_nY = 0;
  ITavUIElement* m_pAt = nullptr;
  // Only the exact point matches; there is no rectangle. A wrong or missing coordinate translation
  // therefore shows up as a miss.
  ITavUIElement* FindElementByPoint(int nX, int nY) override {
    return nX == m_nX && nY == m_nY ? m_pAt : nullptr;
  }
};

// Both elements are declared after the container and so are destroyed before it. The test depends
// on the registry holding plain pointers that it neither deletes nor uses in its destructor.
TEST(UiHtmlContainerTest, Registry) {
  CTavUIHtmlContainer c;
  CTestElement a, b;
  EXPECT_EQ(c.GetElementById(CStringT<char>("a")), nullptr);
  EXPECT_FALSE(c.HasElementWithId(CStringT<char>("a")));  // the lookup added nothing
  c.AddElement(CStringT<char>("a"), enElement_Button, &a);
  c.AddElement(CStringT<char>("a"), enElement_Static, &b);  // replaces both
  EXPECT_EQ(c.GetElementById(CStringT<char>("a")), &b);
  EXPECT_EQ(c.GetElementTypeById(CStringT<char>("a")), enElement_Static);
  EXPECT_EQ(c.GetElementTypeById(CStringT<char>("A")), enElement_None);  // exact case
  EXPECT_EQ(c.GetElementToUpdateById(CStringT<char>("a")), &b);

  // Created only now, so the capture covers just the two typed lookups. The matching kind must
  // leave it empty before the wrong kind is tried; the single entry afterwards then belongs to the
  // mismatch, which also answers null.
  CAssertCapture capture;
  EXPECT_EQ(c.GetElementByTypeAndId(enElement_Static, CStringT<char>("a")), &b);
  EXPECT_TRUE(capture.Exprs().empty());
  EXPECT_EQ(c.GetElementByTypeAndId(enElement_Button, CStringT<char>("a")), nullptr);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
}

TEST(UiHtmlContainerTest, Constants) {
  CTavUIHtmlContainer c;
  // A non-empty start value shows that a failed lookup leaves the output alone instead of clearing
  // it.
  CStringT<char> sOut("untouched");
  EXPECT_FALSE(c.GetConstantByName(CStringT<char>("logo"), sOut));
  EXPECT_EQ(S(sOut), "untouched");
  c.AddNamedConstant(CStringT<char>("logo"), CStringT<char>("<svg/>"));
  // Adding the same name again replaces the value, and the lookup below must return the second
  // one.
  c.AddNamedConstant(CStringT<char>("logo"), CStringT<char>("<svg></svg>"));
  EXPECT_TRUE(c.GetConstantByName(CStringT<char>("logo"), sOut));
  EXPECT_EQ(S(sOut), "<svg></svg>");
  EXPECT_FALSE(c.GetConstantByName(CStringT<char>("Logo"), sOut));
}

// Letter case is ignored but the whole text must match: "ONCMD" is reserved, while "onload " with
// its trailing blank is not.
TEST(UiHtmlContainerTest, ReservedEventIds) {
  const struct {
    const char* pszId;
    bool bReserved;
  } rows[] = {{"onload", true}, {"OnLoad", true},   {"ONCMD", true}, {"OnCmd", true},
              {"OnOk", false},  {"onload ", false}, {"", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pszId);
    EXPECT_EQ(CTavUIHtmlContainer::IsReservedEventId(CStringT<char>(row.pszId)), row.bReserved);
  }
}

TEST(UiHtmlContainerTest, ListenerRouting) {
  CRecordingContainer c;
  c.m_sConsume = "OnTake";
  auto pPass = c.AddEventHandler(ITavUIElement::enEvent_Click, CStringT<char>("OnPass"));
  auto pTake = c.AddEventHandler(ITavUIElement::enEvent_Click, CStringT<char>("OnTake"));
  auto pNoArg = c.AddEventHandlerNoArg(ITavUIElement::enEvent_Change, CStringT<char>("OnTake"));
  CTavUIEvent click;
  click.m_nEventCode = ITavUIElement::enEvent_Click;
  CTavUIEvent focus;
  focus.m_nEventCode = ITavUIElement::enEvent_Focus;

  // Invoke answers the reverse of the pass-on flag: false means the event continues to other
  // listeners, true means it was consumed.
  EXPECT_FALSE(pPass->Invoke(&click));  // the handler left the flag: the event goes on
  EXPECT_TRUE(pTake->Invoke(&click));   // consumed
  EXPECT_FALSE(pTake->Invoke(&focus));  // another code: not called
  EXPECT_FALSE(pTake->Invoke(nullptr));
  EXPECT_TRUE(pNoArg->Invoke());
  // Five calls leave three entries. The focus event and the null event never reached the
  // container, because a handler made for a click needs an event with that code.
  EXPECT_EQ(c.m_events, (std::vector<std::string>{"OnPass/1", "OnTake/1", "OnTake/null"}));

  // The container's own HandleHtmlEvent lets every event go on.
  CTavUIHtmlContainer plain;
  auto pPlain = plain.AddEventHandler(ITavUIElement::enEvent_Click, CStringT<char>("OnOk"));
  EXPECT_FALSE(pPlain->Invoke(&click));
  // Starts as false so that the true expected below must have been written by PassHtmlEvent.
  bool bPassOn = false;
  plain.PassHtmlEvent(CStringT<char>("OnOk"), nullptr, bPassOn);
  EXPECT_TRUE(bPassOn);
}

TEST(UiHtmlContainerTest, ContentEventsRaiseOnLoad) {
  CRecordingContainer c;
  c.m_sConsume = "OnLoad";  // even consumed, the root's other listeners go on
  CTavUIEvent load;
  load.m_nEventCode = ITavUIElement::enEvent_Initialized;
  CTavUIEvent click;
  click.m_nEventCode = ITavUIElement::enEvent_Click;
  // The click comes first and must add nothing to the log, so the one entry checked below can only
  // come from the initialized event, code 10.
  EXPECT_FALSE(c.HandleContentEvents(&click));
  EXPECT_FALSE(c.HandleContentEvents(&load));
  EXPECT_EQ(c.m_events, std::vector<std::string>{"OnLoad/10"});
}

// A widget that fires after its dialog's registry is gone must not reach
// the freed listener.
TEST(UiHtmlContainerTest, HandlersAreInertAfterRemoveAllOrDestruction) {
  CTavUIEvent click;
  click.m_nEventCode = ITavUIElement::enEvent_Click;
  // Declared outside the block so that these references keep the handlers alive after the
  // container has been destroyed.
  CRefCountingPtr<ITavUIEventListener> pAfterDestroy;
  CRefCountingPtr<ITavUISimpleListener> pNoArgAfterDestroy;
  {
    CRecordingContainer c;
    // A handler that still reached the container would be consumed and answer true, so the false
    // results below tell an inert handler from a working one.
    c.m_sConsume = "OnOk";
    auto pAfterRemoveAll = c.AddEventHandler(ITavUIElement::enEvent_Click, CStringT<char>("OnOk"));
    c.RemoveAll();
    EXPECT_FALSE(pAfterRemoveAll->Invoke(&click));
    EXPECT_TRUE(c.m_events.empty());
    // Made after RemoveAll, which shows that clearing the container cuts off the old handlers
    // without preventing new ones.
    pAfterDestroy = c.AddEventHandler(ITavUIElement::enEvent_Click, CStringT<char>("OnOk"));
    pNoArgAfterDestroy =
        c.AddEventHandlerNoArg(ITavUIElement::enEvent_Click, CStringT<char>("OnOk"));
  }
  EXPECT_FALSE(pAfterDestroy->Invoke(&click));
  EXPECT_FALSE(pNoArgAfterDestroy->Invoke());
}

TEST(UiHtmlContainerTest, RemoveAllKeepsTheTitle) {
  CTavUIHtmlContainer c;
  CTestElement a;
  c.AddElement(CStringT<char>("a"), enElement_Static, &a);
  c.AddNamedConstant(CStringT<char>("k"), CStringT<char>("v"));
  c.SetTitle(CStringT<char>("Sign in"));
  c.RemoveAll();
  CStringT<char> sOut;
  EXPECT_FALSE(c.HasElementWithId(CStringT<char>("a")));
  EXPECT_FALSE(c.GetConstantByName(CStringT<char>("k"), sOut));
  EXPECT_EQ(S(c.GetTitle()), "Sign in");
}

TEST(UiHtmlContainerTest, HtmlHitTest) {
  CRecordingContainer c;
  c.m_nShiftX = 5;
  CPointRoot root;
  CTestElement inner, stranger;
  root.m_nX = 15;
  root.m_nY = 20;
  c.AddElement(CStringT<char>("root"), enElement_Table, &root);
  c.AddElement(CStringT<char>("inner"), enElement_Button, &inner);
  c.AddElement(CStringT<char>("nothing"), enElement_Static, nullptr);
  CTavUIEvent ev;
  ev.m_nEventCode = ITavUIElement::enEvent_Mouse;
  ev.m_nX = 10;  // translated to 15
  ev.m_nY = 20;
  // The old text must be replaced on a hit, and cleared when the element found has no id.
  CStringT<char> sId("stale");

  root.m_pAt = &inner;
  EXPECT_TRUE(c.HtmlHitTest(ev, CStringT<char>("root"), sId));
  EXPECT_EQ(S(sId), "inner");
  root.m_pAt = &stranger;  // found, but not registered
  EXPECT_FALSE(c.HtmlHitTest(ev, CStringT<char>("root"), sId));
  EXPECT_EQ(S(sId), "");
  ev.m_nX = 15;  // translated to 20: nothing there
  root.m_pAt = &inner;
  EXPECT_FALSE(c.HtmlHitTest(ev, CStringT<char>("root"), sId));
  EXPECT_FALSE(c.HtmlHitTest(ev, CStringT<char>("missing"), sId));

  // Starts after the lookup of an unknown root, so only the next call is measured: an id
  // registered with a null element raises one assertion and still answers false.
  CAssertCapture capture;
  EXPECT_FALSE(c.HtmlHitTest(ev, CStringT<char>("nothing"), sId));
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"FALSE"});
}

TEST(UiHtmlContainerTest, TaskContextIsMadeOnce) {
  CTavUIHtmlContainer c;
  TavTaskExecContext* p = c.GetAsyncTaskContext();
  ASSERT_NE(p, nullptr);
  // A second call must return the same pointer, so callers that ask separately share one context.
  EXPECT_EQ(c.GetAsyncTaskContext(), p);
}

}  // namespace
