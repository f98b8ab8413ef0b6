// tav-ui-groups.h: element groups and radio groups, two small controllers
// that dialogs use beside the layout builders.
//
// `CTavUIElementGroups` names sets of elements by an integer group id, so a
// dialog can show, hide, enable or disable a whole set at once, or show one
// set and hide every element that belongs only to others (a dialog that
// switches between two panels). `CTavUIRadioGroup` makes a set of checkable
// buttons behave as one radio group: checking one unchecks the one checked
// before.
//
//   CTavUIElementGroups groups;
//   groups.AddElement(1, pAdvancedPane);
//   pToggle->OnClickHandler(groups.OnShowGroup(1));
//
//   CTavUIRadioGroup radio;
//   radio.AddRadioButton(pA);
//   radio.AddRadioButton(pB);
//   radio.CheckRadioButton(pB);   // a unchecked, b checked
//
// Ownership: both keep plain, non-counted pointers to the elements and
// buttons they manage; the caller removes an element (`Remove`) before it
// destroys it. The delegates they hand out are counted and may outlive the
// entry they were made for: each is bound to a small counted link that the
// entry clears when it goes (`Remove`, `RemoveAll`, destruction), after
// which invoking the delegate does nothing and answers false.
//
// Thread-safety: GUI thread only; no locks.
#pragma once

#include <cstdint>

#include "portable/core/tav-map.h"
#include "portable/core/tav-ref-ptr.h"
#include "ui/core/tav-ui-checkable.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/core/tav-ui-element.h"

using TavUIBoolDelegate = ITavDelegate_Ret0T<ITavReference, bool>;

// ---------------------------------------------------------------------------
class CTavUIElementGroups {
 public:
  class CGroup;

  // One membership: the member's group and the element, null when new.
  class CElementHandler {
   public:
    CGroup* m_pGroup = nullptr;
    ITavUIElement* m_pElement = nullptr;
  };

  // The counted target of the delegates of one group. `m_pGroup` is null
  // once the group is gone; every call then does nothing.
  class CGroupLink : public CTavReferenceCountingT<CGroupLink, ITavReference> {
   public:
    CGroup* m_pGroup = nullptr;
    bool OnShowOnlyGroup();
    bool OnShowGroup();
    bool OnHideGroup();
  };

  class CGroup {
   public:
    CGroup() = default;
    ~CGroup();
    CGroup(const CGroup&) = delete;
    CGroup& operator=(const CGroup&) = delete;

    // Each calls the owner's operation for this group's id; answer false.
    bool OnShowOnlyGroup();
    bool OnShowGroup();
    bool OnHideGroup();
    // The link the delegates of this group are bound to (made on demand).
    CGroupLink* GetLink();

    CTavUIElementGroups* m_pOwner = nullptr;                   // set when looked up for adding
    int32_t m_nGroupId = -1;                                   // the id it is stored under
    TAV::CTavMap<ITavUIElement*, CElementHandler> m_elements;  // each member once
    CRefCountingPtr<CGroupLink> m_link;  // null until a delegate is handed out
  };

  CTavUIElementGroups() = default;
  CTavUIElementGroups(const CTavUIElementGroups&) = delete;
  CTavUIElementGroups& operator=(const CTavUIElementGroups&) = delete;

  // Adds the element to the group (created when new); an element may be in
  // several groups, once in each. A null element is refused (soft assertion
  // "pElement!=NULL"): the groups stay as they were.
  void AddElement(int nGroupId, ITavUIElement* pElement);
  // Finds or creates the group under the id and sets its id and owner.
  CGroup& DoAddGroup(int nGroupId);
  // Removes the element from every group that holds it (null: nothing);
  // groups stay even when they become empty.
  void Remove(ITavUIElement* pElement);
  // Removes every group with its memberships; delegates handed out for
  // them become inert.
  void RemoveAll();

  // Shows (true) or hides the members of one group.
  void ShowGroup(int nGroupId, bool bShow);
  // Enables (true) or disables the members of one group; visibility stays.
  void EnableGroup(int nGroupId, bool bEnable);
  // Shows the members of the group and hides every element that belongs
  // only to other groups. An id without a group hides every member.
  void ShowOnlyGroup(int nGroupId);

  // New delegates for a button's click handler, bound to the group (created
  // when new): they call `ShowOnlyGroup`, `ShowGroup` true or `ShowGroup`
  // false for the id and answer false. After `RemoveAll` they do nothing.
  CRefCountingPtr<TavUIBoolDelegate> OnShowOnlyGroup(int nGroupId);
  CRefCountingPtr<TavUIBoolDelegate> OnShowGroup(int nGroupId);
  CRefCountingPtr<TavUIBoolDelegate> OnHideGroup(int nGroupId);

  // The worker of the three operations above: bShow picks `SetVisible`
  // (true) or `SetEnabled` (false); each element is set once.
  void ShowEnableGroup(bool bShow, bool bValue, bool bExclusive, int nGroupId);

 private:
  TAV::CTavMap<int, CGroup> m_groups;
};

// ---------------------------------------------------------------------------
class CTavUIRadioGroup {
 public:
  class CElementHandler;

  // The counted target of an entry's delegates; null once the entry goes.
  class CButtonLink : public CTavReferenceCountingT<CButtonLink, ITavReference> {
   public:
    CElementHandler* m_pEntry = nullptr;
    bool OnCheck();
  };

  // One registered button. Indices number the buttons from 1 in order of
  // registration; they drive `CheckNext`.
  class CElementHandler {
   public:
    CElementHandler() = default;
    ~CElementHandler();
    CElementHandler(const CElementHandler&) = delete;
    CElementHandler& operator=(const CElementHandler&) = delete;

    // Checks this entry's button in its group; answers false.
    bool OnCheck();

    ITavUICheckable* m_pButton = nullptr;
    CTavUIRadioGroup* m_pGroup = nullptr;
    int32_t m_nIndex = -1;                // -1 when new
    CRefCountingPtr<CButtonLink> m_link;  // null until a delegate is handed out
  };

  CTavUIRadioGroup() = default;
  // Forgets the buttons without touching them.
  ~CTavUIRadioGroup() = default;
  CTavUIRadioGroup(const CTavUIRadioGroup&) = delete;
  CTavUIRadioGroup& operator=(const CTavUIRadioGroup&) = delete;

  // Registers a button (null: ignored); a new one gets the next index. The
  // group is no longer synchronised.
  void AddRadioButton(ITavUICheckable* pCheckable);
  // A new delegate that checks the button in this group and answers false.
  // Registers the button when new and gives it the current entry count as
  // its index (also when it was registered before). A null button fails
  // the soft assertion "pCheckable!=NULL" and yields an inert delegate.
  // After `Remove` of the button or `RemoveAll` the delegate does nothing.
  CRefCountingPtr<TavUIBoolDelegate> OnCheckRadioButton(ITavUICheckable* pCheckable);
  // Makes the button (may be null) the checked one: a full refresh when
  // not synchronised, otherwise only the old and the new button change.
  void CheckRadioButton(ITavUICheckable* pCheckable);
  // Sets every registered button's check state; then synchronised.
  void UpdateButtons();
  // Checks the button after (forward) or before the given one; false, and
  // nothing changes, when there is no such button or the given one is not
  // registered. No wrap-around.
  bool CheckNext(bool bForward, ITavUICheckable* pCheckable);
  // Removes a registered button and closes the gap in the numbering; when
  // it was the checked one, none is checked.
  void Remove(ITavUICheckable* pCheckable);
  // Forgets every button, not synchronised, nothing checked.
  void RemoveAll();
  // The button the group regards as checked, or null.
  ITavUICheckable* GetChecked() const { return m_pChecked; }

 private:
  CElementHandler& Register(ITavUICheckable* pCheckable);

  TAV::CTavMap<ITavUICheckable*, CElementHandler> m_buttons;
  bool m_bSynchronized = false;
  ITavUICheckable* m_pChecked = nullptr;
};
