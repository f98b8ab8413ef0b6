// Element groups (show, hide, enable, show-only, their delegates) and radio
// groups (one button on at a time, refreshes, CheckNext, removal); delegates
// used after their entry is gone do nothing.
#include "ui/core/tav-ui-groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/assert-capture.h"
#include "ui/core/tests/test-elements.h"

namespace {

using zemo::test::CAssertCapture;
using zemo::test::CTestElement;

// Counts the visibility and enabling calls that reach it.
class CCountingElement : public CTestElement {
 public:
  int m_nSetVisible = 0;
  int m_nSetEnabled = 0;
  void SetVisible(bool bVisible) override {
    // Counts the call and then forwards it, so IsVisible still follows the real state while the
    // counter tells an untouched element from one set to the state it already had.
    m_nSetVisible++;
    CTestElement::SetVisible(bVisible);
  }
  void SetEnabled(bool bEnabled) override {
    m_nSetEnabled++;
    CTestElement::SetEnabled(bEnabled);
  }
};

// A button that logs its SetCheck calls as "name+" or "name-".
class CFakeButton : public ITavUICheckable {
 public:
  // The log is held by reference and shared between buttons, which records the order of calls
  // across them. It must outlive the button.
  CFakeButton(const char* pszName, std::vector<std::string>& log) : m_sName(pszName), m_log(log) {}
  void SetCheck(bool bChecked) override {
    // Logged on each call, even when the state does not change, so needless refreshes show up. The
    // flag is public so a test can flip it without leaving a log entry.
    m_bChecked = bChecked;
    m_log.push_back(m_sName + (bChecked ? "+" : "-"));
  }
  bool GetCheck() override { return m_bChecked; }
  bool m_bChecked = false;

 private:
  std::string m_sName;
  std::vector<std::string>& m_log;
};

// ---------------------------------------------------------------------------
// Element groups: a in 1 and 2, b only in 1, c only in 2, d only in 3.
class ElementGroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    groups.AddElement(1, &a);
    groups.AddElement(2, &a);
    groups.AddElement(1, &b);
    groups.AddElement(2, &c);
    groups.AddElement(3, &d);
  }
  void ExpectVisible(bool bA, bool bB, bool bC, bool bD) {
    EXPECT_EQ(a.IsVisible(), bA);
    EXPECT_EQ(b.IsVisible(), bB);
    EXPECT_EQ(c.IsVisible(), bC);
    EXPECT_EQ(d.IsVisible(), bD);
  }
  // The elements are fixture members declared before groups, so groups is destroyed first and does
  // not outlive the elements registered in it.
  CCountingElement a, b, c, d;
  CTavUIElementGroups groups;
};

TEST_F(ElementGroupsTest, ShowOnlyKeepsMembersOfTheTargetAndHidesTheRest) {
  groups.ShowOnlyGroup(1);
  ExpectVisible(true, true, false, false);
  // a is in two visited groups but is set once.
  EXPECT_EQ(a.m_nSetVisible, 1);
}

TEST_F(ElementGroupsTest, ShowOnlyAnUnknownGroupHidesEveryMember) {
  // An unknown target is not ignored: no member belongs to group 9, so none qualifies to stay
  // visible.
  groups.ShowOnlyGroup(9);
  ExpectVisible(false, false, false, false);
}

TEST_F(ElementGroupsTest, ShowGroupTouchesOnlyThatGroup) {
  groups.ShowGroup(9, false);  // no such group
  // Group 4 exists without members, while 9 has no entry. Both paths must finish without touching
  // an element.
  groups.DoAddGroup(4);
  groups.ShowGroup(4, false);  // a group without members
  EXPECT_EQ(a.m_nSetVisible + b.m_nSetVisible + c.m_nSetVisible + d.m_nSetVisible, 0);

  // The calls do not weigh memberships against each other; the later one wins. a is shown through
  // group 1 and then hidden through group 2, while d keeps its initial visible state because group
  // 3 is never addressed.
  groups.ShowGroup(1, true);
  groups.ShowGroup(2, false);  // a is also in shown group 1, yet hidden
  ExpectVisible(false, true, false, true);
  EXPECT_EQ(d.m_nSetVisible, 0);
}

TEST_F(ElementGroupsTest, EnableGroupLeavesVisibility) {
  groups.EnableGroup(3, false);
  EXPECT_FALSE(d.IsEnabled());
  EXPECT_TRUE(d.IsVisible());
  EXPECT_EQ(d.m_nSetVisible, 0);
  EXPECT_TRUE(a.IsEnabled());
}

TEST_F(ElementGroupsTest, SameElementTwiceIsOneMembership) {
  // d already joined group 3 in SetUp. If the second add were stored as another membership, hiding
  // the group would call SetVisible twice.
  groups.AddElement(3, &d);
  groups.ShowGroup(3, false);
  EXPECT_EQ(d.m_nSetVisible, 1);
}

TEST_F(ElementGroupsTest, RemoveEndsEveryMembership) {
  // a was in groups 1 and 2 and leaves both with one call. It is then neither shown nor hidden by
  // ShowOnlyGroup and just keeps its visible state. Removing null is accepted and changes nothing.
  groups.Remove(&a);
  groups.Remove(nullptr);
  groups.ShowOnlyGroup(3);
  EXPECT_EQ(a.m_nSetVisible, 0);
  ExpectVisible(true, false, false, true);
}

TEST_F(ElementGroupsTest, DelegatesCallTheirOperationAndAnswerFalse) {
  struct Row {
    const char* pszName;
    // A pointer to the member that makes the delegate, so one loop can cover the three operations.
    CRefCountingPtr<TavUIBoolDelegate> (CTavUIElementGroups::*pMake)(int);
    int nGroup;
    bool a, b, c, d;
  };
  // The rows build on each other because the fixture is not reset between them. Row one leaves a
  // and c visible, row two hides a and b and leaves c, and row three adds d. Changing their order
  // would change the expected values.
  const Row rows[] = {
      {"OnShowOnlyGroup 2", &CTavUIElementGroups::OnShowOnlyGroup, 2, true, false, true, false},
      {"OnHideGroup 1", &CTavUIElementGroups::OnHideGroup, 1, false, false, true, false},
      {"OnShowGroup 3", &CTavUIElementGroups::OnShowGroup, 3, false, false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pszName);
    CRefCountingPtr<TavUIBoolDelegate> pDelegate = (groups.*row.pMake)(row.nGroup);
    EXPECT_FALSE(pDelegate->Invoke());
    ExpectVisible(row.a, row.b, row.c, row.d);
  }
}

TEST_F(ElementGroupsTest, DelegateAfterRemoveAllIsInert) {
  // The delegate is tied to the group entry that exists at this moment, not to the number 1, which
  // is why the group added later under that number stays out of its reach.
  CRefCountingPtr<TavUIBoolDelegate> pHide = groups.OnHideGroup(1);
  groups.RemoveAll();
  // A working delegate answers false as well, so the return value proves nothing about being
  // inert; the call counters below do.
  EXPECT_FALSE(pHide->Invoke());
  EXPECT_EQ(a.m_nSetVisible + b.m_nSetVisible, 0);
  // A new group under the same id does not revive the old delegate.
  groups.AddElement(1, &b);
  EXPECT_FALSE(pHide->Invoke());
  EXPECT_EQ(b.m_nSetVisible, 0);
}

TEST_F(ElementGroupsTest, DelegateOutlivesTheGroupsObject) {
  CRefCountingPtr<TavUIBoolDelegate> pShow;
  {
    CTavUIElementGroups local;
    local.AddElement(1, &a);
    // Only the delegate leaves this scope. The groups object is gone when Invoke runs, so the
    // delegate must notice that itself and leave a alone.
    pShow = local.OnShowOnlyGroup(1);
  }
  EXPECT_FALSE(pShow->Invoke());
  EXPECT_EQ(a.m_nSetVisible, 0);
}

TEST_F(ElementGroupsTest, NullElementIsRefused) {
  CAssertCapture capture;
  // Null is reported at level 0 and not stored. The ShowOnlyGroup call below then finds no member
  // in group 5 and hides the four real elements, as for an unknown group.
  groups.AddElement(5, nullptr);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"pElement!=NULL"});
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
  groups.ShowOnlyGroup(5);  // would call into the null member
  ExpectVisible(false, false, false, false);
}

// ---------------------------------------------------------------------------
// Radio groups: a, b, c added in that order (indices 1, 2, 3).
class RadioGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    radio.AddRadioButton(&a);
    radio.AddRadioButton(&b);
    radio.AddRadioButton(&c);
  }
  // Joins the names of the buttons that are on, so two buttons on at once would show as "ab"
  // instead of going unnoticed.
  std::string Checks() const {
    return std::string(a.m_bChecked ? "a" : "") + (b.m_bChecked ? "b" : "") +
           (c.m_bChecked ? "c" : "");
  }
  // The order of these members matters: the buttons hold a reference to log, and radio refers to
  // the buttons, so log is built first and radio is destroyed first.
  std::vector<std::string> log;
  CFakeButton a{"a", log}, b{"b", log}, c{"c", log};
  CTavUIRadioGroup radio;
};

TEST_F(RadioGroupTest, FirstCheckRefreshesAllThenOnlyTwoChange) {
  // The group does not yet know the state of its buttons, so the first check sets all three of
  // them. After that it is synchronised, and a change costs two calls: the old button off, then
  // the new one on.
  radio.CheckRadioButton(&b);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(Checks(), "b");
  EXPECT_EQ(radio.GetChecked(), &b);
  log.clear();
  radio.CheckRadioButton(&c);
  EXPECT_EQ(log, (std::vector<std::string>{"b-", "c+"}));
  EXPECT_EQ(Checks(), "c");
}

TEST_F(RadioGroupTest, CheckingTheCheckedButtonAgainKeepsItChecked) {
  radio.CheckRadioButton(&a);
  log.clear();
  radio.CheckRadioButton(&a);
  // The group skips SetCheck when the button is already on, but it looks at the button's own state
  // and not just at its record of who is checked. That is how the click simulated below gets
  // corrected.
  EXPECT_TRUE(log.empty());
  a.m_bChecked = false;  // the user's click turned it off
  radio.CheckRadioButton(&a);
  EXPECT_EQ(log, std::vector<std::string>{"a+"});
}

TEST_F(RadioGroupTest, CheckNull) {
  radio.CheckRadioButton(&a);
  log.clear();
  // Null is a valid choice meaning no button: the checked one is turned off and GetChecked becomes
  // null.
  radio.CheckRadioButton(nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"a-"});
  EXPECT_EQ(radio.GetChecked(), nullptr);
}

TEST_F(RadioGroupTest, CheckNext) {
  // Never added to the group, so CheckNext cannot find a position to start from.
  CFakeButton stranger("x", log);
  struct Row {
    const char* pszName;
    CFakeButton* pStart;
    bool bForward;
    bool bResult;
    const char* pszChecks;
  };
  // The ends do not wrap: forward from c and backward from a answer false and leave the selection
  // where it was. A start outside the group gives the same result.
  const Row rows[] = {
      {"forward from a", &a, true, true, "b"},
      {"backward from b", &b, false, true, "a"},
      {"forward from c (the last)", &c, true, false, "c"},
      {"backward from a (the first)", &a, false, false, "a"},
      {"from a stranger", &stranger, true, false, "a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pszName);
    // Sets a known selection before each row. For the stranger it checks a, so the expected "a"
    // shows that the failed call kept the current choice.
    radio.CheckRadioButton(row.pStart == &stranger ? &a : row.pStart);
    EXPECT_EQ(radio.CheckNext(row.bForward, row.pStart), row.bResult);
    EXPECT_EQ(Checks(), row.pszChecks);
  }
}

TEST_F(RadioGroupTest, RemoveTheCheckedButtonClosesTheGap) {
  radio.CheckRadioButton(&b);
  // Removing the checked button clears the selection and renumbers those behind it, so the indices
  // 1 and 3 become 1 and 2. Without that, CheckNext from a would look for index 2 and find
  // nothing.
  radio.Remove(&b);
  EXPECT_EQ(radio.GetChecked(), nullptr);
  // c now has index 2, next to a.
  EXPECT_TRUE(radio.CheckNext(true, &a));
  EXPECT_EQ(radio.GetChecked(), &c);
  log.clear();
  radio.Remove(&b);  // not registered any more: nothing changes
  EXPECT_EQ(radio.GetChecked(), &c);
}

TEST_F(RadioGroupTest, AddNullChangesNothing) {
  radio.CheckRadioButton(&a);
  log.clear();
  // A refused add must not mark the group for a full refresh. If it did, the next check would call
  // SetCheck on three buttons rather than two.
  radio.AddRadioButton(nullptr);
  radio.CheckRadioButton(&b);  // still synchronised: two calls only
  EXPECT_EQ(log, (std::vector<std::string>{"a-", "b+"}));
}

TEST_F(RadioGroupTest, AddMarksTheGroupForAFullRefresh) {
  radio.CheckRadioButton(&a);
  CFakeButton d("d", log);
  // A new button may be in any state, so adding one drops the synchronised mark. The next check
  // sets all four buttons although only a and b change.
  radio.AddRadioButton(&d);
  log.clear();
  radio.CheckRadioButton(&b);
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(RadioGroupTest, OnCheckRadioButtonRenumbersToTheEntryCount) {
  // Making the delegate also registers the button. a is registered already, so it gets no second
  // entry, but its index is set to the number of entries, 3.
  CRefCountingPtr<TavUIBoolDelegate> pOnA = radio.OnCheckRadioButton(&a);
  // a now has index 3, like c: backward from a reaches b (index 2).
  radio.CheckRadioButton(&a);
  EXPECT_TRUE(radio.CheckNext(false, &a));
  EXPECT_EQ(radio.GetChecked(), &b);
  // Invoking does what CheckRadioButton(&a) does and moves the selection back from b; the answer
  // is false even though it worked.
  EXPECT_FALSE(pOnA->Invoke());
  EXPECT_EQ(Checks(), "a");
}

TEST_F(RadioGroupTest, DelegateAfterRemoveOrRemoveAllIsInert) {
  struct Row {
    const char* pszName;
    bool bRemoveAll;
  };
  for (const Row& row : {Row{"Remove", false}, Row{"RemoveAll", true}}) {
    SCOPED_TRACE(row.pszName);
    // Clears what SetUp or the previous row left behind, so the row starts with a alone.
    radio.RemoveAll();
    radio.AddRadioButton(&a);
    // c gets its entry through this call, without AddRadioButton, and the delegate depends on that
    // entry. Both ways of removing it must disarm the delegate.
    CRefCountingPtr<TavUIBoolDelegate> pOnC = radio.OnCheckRadioButton(&c);
    if (row.bRemoveAll) {
      radio.RemoveAll();
    } else {
      radio.Remove(&c);
    }
    log.clear();
    EXPECT_FALSE(pOnC->Invoke());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(radio.GetChecked(), nullptr);
  }
}

TEST_F(RadioGroupTest, DelegateOutlivesTheGroup) {
  CRefCountingPtr<TavUIBoolDelegate> pOn;
  {
    CTavUIRadioGroup local;
    // The local group holds the only entry for a, and it goes away with the group before Invoke
    // runs.
    pOn = local.OnCheckRadioButton(&a);
  }
  log.clear();
  EXPECT_FALSE(pOn->Invoke());
  EXPECT_TRUE(log.empty());
}

TEST_F(RadioGroupTest, OnCheckRadioButtonOfNullReportsAndIsInert) {
  CAssertCapture capture;
  // Reports the null at level 0 but still returns a delegate object, so the caller can invoke the
  // result without checking it.
  CRefCountingPtr<TavUIBoolDelegate> pOn = radio.OnCheckRadioButton(nullptr);
  EXPECT_EQ(capture.Exprs(), std::vector<std::string>{"pCheckable!=NULL"});
  EXPECT_EQ(capture.Levels(), std::vector<int>{0});
  EXPECT_FALSE(pOn->Invoke());
  EXPECT_TRUE(log.empty());
}

}  // namespace
