// Focus: the chain of focused children, focus and blur events as the focus
// moves between two panes, and who is focusable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/core/tests/test-elements.h"

namespace {

using zemo::test::CTestElement;
using zemo::test::CTestPane;

// Logs "name+" for focus and "name-" for blur events.
class CFocusLog {
 public:
  std::vector<std::string> events;
  void Watch(CTavUIElementBase* p, const char* pszName) { m_watchers.emplace_back(new CWatcher{this, pszName}); Attach(p); }

 private:
  struct CWatcher {
    CFocusLog* pLog;
    std::string sName;
    bool Focus() {
      pLog->events.push_back(sName + "+");
      return false;
    }
    bool Blur() {
      pLog->events.push_back(sName + "-");
      return false;
    }
  };
  void Attach(CTavUIElementBase* p) {
    CWatcher* pW = m_watchers.back().get();
    p->AddSimpleEventListener(2, new CTavSimpleEventHandlerT<CWatcher>(pW, &CWatcher::Focus));
    p->AddSimpleEventListener(3, new CTavSimpleEventHandlerT<CWatcher>(pW, &CWatcher::Blur));
  }
  std::vector<std::unique_ptr<CWatcher>> m_watchers;
};

// window > pane A > a1, a2; window > pane B > b1.
class ElementFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_spWindow = new CTestPane();
    m_spA = new CTestPane();
    m_spB = new CTestPane();
    m_spA1 = new CTestElement();
    m_spA2 = new CTestElement();
    m_spB1 = new CTestElement();
    m_spWindow->AddElement(m_spA);
    m_spWindow->AddElement(m_spB);
    m_spA->AddElement(m_spA1);
    m_spA->AddElement(m_spA2);
    m_spB->AddElement(m_spB1);
    for (CTestElement* p : {static_cast<CTestElement*>(m_spA1), static_cast<CTestElement*>(m_spA2),
                            static_cast<CTestElement*>(m_spB1)}) {
      p->SetProperty(Focusable, CTavUIVariant(true));
    }
    m_log.Watch(m_spWindow, "w");
    m_log.Watch(m_spA, "A");
    m_log.Watch(m_spB, "B");
    m_log.Watch(m_spA1, "a1");
    m_log.Watch(m_spA2, "a2");
    m_log.Watch(m_spB1, "b1");
  }
  void TearDown() override {
    m_spA->DisconnectChildren();
    m_spB->DisconnectChildren();
    m_spWindow->DisconnectChildren();
  }
  CRefCountingPtr<CTestPane> m_spWindow, m_spA, m_spB;
  CRefCountingPtr<CTestElement> m_spA1, m_spA2, m_spB1;
  CFocusLog m_log;
};

TEST_F(ElementFocusTest, FocusMovesBetweenTwoPanes) {
  EXPECT_EQ(m_spA1->UpdateFocusState(true, false, false), m_spA1);
  // The chain is rebuilt from the top before the element's own event.
  EXPECT_EQ(m_log.events, (std::vector<std::string>{"w+", "A+", "a1+"}));
  EXPECT_EQ(m_spA->GetFocusedChild(), m_spA1);
  EXPECT_EQ(m_spWindow->GetFocusedChild(), m_spA);
  m_log.events.clear();
  EXPECT_EQ(m_spB1->UpdateFocusState(true, false, false), m_spB1);
  // A's branch is reset with blur events; B is entered; the window is not.
  EXPECT_EQ(m_log.events, (std::vector<std::string>{"a1-", "A-", "B+", "b1+"}));
  EXPECT_FALSE(m_spA1->IsFocused());
  EXPECT_EQ(m_spA->GetFocusedChild(), nullptr);
  EXPECT_EQ(m_spWindow->GetFocusedChild(), m_spB);
  m_log.events.clear();
  // Inside one branch only the old sibling loses the focus.
  m_spA1->UpdateFocusState(true, false, false);
  m_log.events.clear();
  m_spA2->UpdateFocusState(true, false, false);
  EXPECT_EQ(m_log.events, (std::vector<std::string>{"a1-", "a2+"}));
}

TEST_F(ElementFocusTest, SetFocusFiresNothingAndRepeatsAreNoOps) {
  EXPECT_EQ(m_spA1->SetFocus(), m_spA1);
  EXPECT_EQ(m_spB1->SetFocus(), m_spB1);
  EXPECT_FALSE(m_spA1->IsFocused());
  EXPECT_EQ(m_spB1->SetFocus(), m_spB1);
  EXPECT_TRUE(m_log.events.empty());
}

TEST_F(ElementFocusTest, FocusablePanesAndDefaults) {
  // A hidden element hands the request to its parent, which finds the
  // first focusable child.
  m_spA2->SetVisible(false);
  EXPECT_EQ(m_spA2->UpdateFocusState(false, true, false), nullptr);  // A itself is not focusable
  m_spA2->SetVisible(true);
  m_spA2->SetProperty(DefaultFocus, CTavUIVariant(true));
  EXPECT_EQ(m_spA->UpdateFocusState(false, false, false), m_spA2);
  m_spA2->SetProperty(DefaultFocus, CTavUIVariant(false));
  EXPECT_EQ(m_spA->UpdateFocusState(false, false, false), m_spA1);
  m_spA1->SetEnabled(false);
  EXPECT_FALSE(m_spA1->IsFocusable());
  m_spA1->SetEnabled(true);
  EXPECT_TRUE(m_spA1->IsFocusable());  // not laid out yet
  m_spA1->UpdateLayout(TavRect(0, 0, 0, 10), true);
  EXPECT_FALSE(m_spA1->IsFocusable());  // laid out with width 0
}

TEST_F(ElementFocusTest, ResetFocusStateFiresBlurEvenWithoutFocus) {
  m_spB1->ResetFocusState(true);
  EXPECT_EQ(m_log.events, (std::vector<std::string>{"b1-"}));
}

TEST_F(ElementFocusTest, NextFocusableAsksTheParent) {
  EXPECT_EQ(m_spA1->GetNextFocusable(nullptr, false, false), nullptr);  // A is not focusable
  m_spA->SetProperty(Focusable, CTavUIVariant(true));
  EXPECT_EQ(m_spA1->GetNextFocusable(nullptr, true, false), m_spA);
}

}  // namespace
