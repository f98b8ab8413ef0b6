// tav-ui-menu.h: the platform-neutral menu model: items, levels with
// sections, the iterator and parser that walk a level, and the fluent
// structure builder that fills one.
//
// A menu level is one menu (the top of a menu or one submenu's content):
// an ordered list of items it owns and an ordered list of sections. A
// section is a run of consecutive items; it holds no items itself, only a
// start index and a count into the level's list, which the level keeps
// right whenever items are inserted or removed. The native menus draw a
// separator wherever the section changes between two shown items.
//
// Section invariants, kept by the level's operations: the section list is
// in item order and sections do not overlap; an item before the first
// section, between two sections or after the last belongs to no section.
// A section with start s and count n covers s .. s+n-1; an empty one
// covers nothing and counts as ending just before its start.
//
// Building a menu:
//   level.Structure()
//       ->Section()->Command()->Text(u"Open")->Handler(pOnOpen)
//       ->Submenu()->Text(u"Recent")->Structure()
//           ->Command()->Text(u"a.txt")
//       ->EndStructure()
//       ->Section()->Command()->Text(u"Quit");
//
// Reading it: `CTavUIMenuLevelIterator` walks the items (optionally
// filtered) and tells each one's section; `CTavUIMenuLevelParser` reports
// commands, submenus and section borders to callbacks.
//
// Failure: index errors surface from the level's arrays as the
// invalid-argument exception; a failed growth raises the out-of-memory
// exception. The builder's checks are soft assertions (level 0) and the
// call then does nothing and returns the builder, so a chain never runs
// through null.
//
// Thread-safety: none; the GUI thread only.
#pragma once

#include <cstdint>

#include "portable/core/tav-array.h"
#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/core/tav-ui-resources.h"

class CTavUIMenuLevel;
class CTavUIMenuSection;
class CTavUIMenuStructureBuilder;
class ITavUIMenuItem;

using ITavUIMenuBoolFunc = ITavDelegate_Ret0T<ITavReference, bool>;
using ITavUIMenuHandler = ITavDelegate_Void0T<ITavReference>;
using ITavUIMenuItemHandler = ITavDelegate_NoRet1T<ITavReference, ITavUIMenuItem*>;
using ITavUIMenuItemFilter = ITavDelegate_Ret1T<ITavReference, bool, ITavUIMenuItem*>;

// ------------------------------------------------------------------ items

// One entry of a menu. Owned by the level that holds it, which deletes it
// through the virtual destructor.
class ITavUIMenuItem {
 public:
  virtual ~ITavUIMenuItem() {}
  virtual const TAV::CStringT<char16_t>& GetText() const = 0;
  virtual void SetText(const char16_t* pszText) = 0;
  // The item keeps ownership of the image.
  virtual CTavUIImage* GetIconImage() const = 0;
  // Moves the image out of spImage (left empty); the old image is deleted.
  virtual void SetIconImage(TAV::CTavAutoPtr<CTavUIImage>& spImage) = 0;
  // Takes ownership of pImage; the old image is deleted.
  virtual void SetIconImage(CTavUIImage* pImage) = 0;
  virtual const TAV::CStringT<char>& GetAssociatedString() const = 0;
  virtual void SetAssociatedString(const char* pszText) = 0;
  // True without a visibility function, else the function's answer, asked
  // at every call.
  virtual bool IsVisible() const = 0;
  virtual void SetVisible(bool bVisible) = 0;
  virtual void SetHidden() = 0;
  // Holds a counted reference; null makes the item visible again.
  virtual void SetVisibilityFunc(ITavUIMenuBoolFunc* pFunc) = 0;
  virtual bool IsEnabled() const = 0;
  virtual void SetEnabled(bool bEnabled) = 0;
  virtual void SetDisabled() = 0;
  virtual void SetEnablingFunc(ITavUIMenuBoolFunc* pFunc) = 0;
  virtual bool IsChecked() const = 0;
  virtual void SetChecked(bool bChecked) = 0;
  virtual void SetCheckingFunc(ITavUIMenuBoolFunc* pFunc) = 0;
  virtual void SetHandler(ITavUIMenuHandler* pHandler) = 0;
  virtual void SetHandler(ITavUIMenuItemHandler* pHandler) = 0;
  // True when a handler ran.
  virtual bool InvokeHandler() const = 0;
  virtual bool HasSubmenu() const = 0;
  virtual CTavUIMenuLevel* Submenu() = 0;
};

// What every item has: text, image, associated string, visibility and
// enabling functions. Check state, handlers and submenus answer neutral
// defaults here; the command and submenu item classes add them.
class CTavUIMenuItemBase : public ITavUIMenuItem {
 public:
  // The target object of the constant delegates of `SetVisible` and
  // `SetEnabled`.
  class BoolConst {
   public:
    bool AlwaysTrue() { return true; }
    bool AlwaysFalse() { return false; }
  };

  CTavUIMenuItemBase() {}
  ~CTavUIMenuItemBase() override;
  CTavUIMenuItemBase(const CTavUIMenuItemBase&) = delete;
  CTavUIMenuItemBase& operator=(const CTavUIMenuItemBase&) = delete;

  const TAV::CStringT<char16_t>& GetText() const override { return m_sText; }
  void SetText(const char16_t* pszText) override;
  CTavUIImage* GetIconImage() const override { return m_spIcon; }
  void SetIconImage(TAV::CTavAutoPtr<CTavUIImage>& spImage) override;
  void SetIconImage(CTavUIImage* pImage) override;
  const TAV::CStringT<char>& GetAssociatedString() const override { return m_sAssociated; }
  void SetAssociatedString(const char* pszText) override;
  bool IsVisible() const override;
  void SetVisible(bool bVisible) override;
  void SetHidden() override { SetVisible(false); }
  void SetVisibilityFunc(ITavUIMenuBoolFunc* pFunc) override { m_spVisibility = pFunc; }
  bool IsEnabled() const override;
  void SetEnabled(bool bEnabled) override;
  void SetDisabled() override { SetEnabled(false); }
  void SetEnablingFunc(ITavUIMenuBoolFunc* pFunc) override { m_spEnabling = pFunc; }
  bool IsChecked() const override { return false; }
  void SetChecked(bool) override {}
  void SetCheckingFunc(ITavUIMenuBoolFunc*) override {}
  void SetHandler(ITavUIMenuHandler*) override {}
  void SetHandler(ITavUIMenuItemHandler*) override {}
  bool InvokeHandler() const override { return false; }
  bool HasSubmenu() const override { return false; }
  CTavUIMenuLevel* Submenu() override { return nullptr; }

 private:
  TAV::CStringT<char16_t> m_sText;
  TAV::CStringT<char> m_sAssociated;  // UTF-8; the native menu's represented object
  TAV::CTavAutoPtr<CTavUIImage> m_spIcon;
  CRefCountingPtr<ITavUIMenuBoolFunc> m_spVisibility;  // empty: visible
  CRefCountingPtr<ITavUIMenuBoolFunc> m_spEnabling;    // empty: enabled
};

// The class the command and submenu items derive from. The key equivalent
// and modifier flags are stored by the command items; here they do nothing.
class CTavUIMenuItem : public CTavUIMenuItemBase {
 public:
  virtual void SetEventModifierFlags(uint64_t) {}
  virtual void SetKeyEquivalent(const TAV::CStringT<char16_t>&) {}
};

// ---------------------------------------------------------- containers

class ITavUIMenuItemContainer {
 public:
  virtual void AddItem(ITavUIMenuItem* pItem) = 0;
  virtual void InsertItemAt(uint64_t nIndex, ITavUIMenuItem* pItem) = 0;
  virtual ITavUIMenuItem* GetItemAt(uint64_t nIndex) = 0;
  virtual uint64_t GetItemCount() = 0;
  virtual bool HasItems() = 0;
  virtual void RemoveItemAt(uint64_t nIndex) = 0;
  virtual void RemoveAllItems() = 0;

 protected:
  ~ITavUIMenuItemContainer() = default;
};

class CTavUIMenuItemContainer : public ITavUIMenuItemContainer {
 public:
  // The first item (from index 0 up) the predicate accepts, else null. No
  // reference is taken to the predicate.
  ITavUIMenuItem* FindItem(ITavUIMenuItemFilter* pPredicate);
  bool HasItemsIf(ITavUIMenuItemFilter* pPredicate) { return FindItem(pPredicate) != nullptr; }

 protected:
  ~CTavUIMenuItemContainer() = default;
};

class ITavUIMenuSection {
 public:
  virtual ~ITavUIMenuSection() {}
  virtual uint64_t GetStartItemIndex() const = 0;
  // start + count - 1: the last index covered (start - 1 when empty).
  virtual int64_t GetEndItemIndex() const = 0;
  virtual bool ContainsItemWithIndex(uint64_t nIndex) const = 0;
  virtual void IncreaseItemCount() = 0;
  virtual void DecreaseItemCount() = 0;
  virtual void Collapse() = 0;
  virtual bool OverlapsWithSection(const ITavUIMenuSection* pOther) const = 0;
  virtual void ShiftStartItemIndex(int32_t nDelta) = 0;
  virtual void ShiftSectionsAfterThis(int32_t nDelta) = 0;
};

class ITavUIMenuSectionContainer {
 public:
  // 0 added, 1 first index at or beyond the items, 2 overlaps a section.
  virtual int AddSectionWithItems(uint64_t nFirst, uint64_t nCount) = 0;
  // A new empty section at the end of the items, appended to the list.
  virtual CTavUIMenuSection* AddSection() = 0;
  // The position of the section (by identity), else -1.
  virtual int64_t IndexOfSection(ITavUIMenuSection* pSection) = 0;
  virtual CTavUIMenuSection* GetSectionAt(uint64_t nPosition) = 0;
  virtual uint64_t GetSectionCount() = 0;
  // A position at or beyond the count does nothing.
  virtual void RemoveSectionAt(uint64_t nPosition) = 0;
  virtual void RemoveAllSections() = 0;
  // The first section whose end index is at or after nIndex, else -1.
  virtual int FindNearestSectionByItemIndex(uint64_t nIndex) = 0;

 protected:
  ~ITavUIMenuSectionContainer() = default;
};

class ITavUIMenuItemFactory {
 public:
  virtual ~ITavUIMenuItemFactory() {}
  // Each returns a new item the caller owns.
  virtual ITavUIMenuItem* CreateCommand() = 0;
  virtual ITavUIMenuItem* CreateSubmenu() = 0;
};

class ITavUIMenuLevel : public CTavUIMenuItemContainer, public ITavUIMenuSectionContainer {
 public:
  // Deletes every section, then every item.
  virtual void Clear() = 0;
  virtual void InsertItemInSectionAt(ITavUIMenuSection* pSection, uint64_t nLevelIndex,
                                     ITavUIMenuItem* pItem) = 0;
  virtual void RemoveItemFromSectionAt(ITavUIMenuSection* pSection, uint64_t nLevelIndex) = 0;
  // Not owned.
  virtual void SetItemFactory(ITavUIMenuItemFactory* pFactory) = 0;
  virtual ITavUIMenuItemFactory* GetFactory() = 0;

 protected:
  ~ITavUIMenuLevel() = default;
};

class ITavUIMenuBuildable {
 public:
  // The level's builder, restarted: every section and item is deleted.
  virtual CTavUIMenuStructureBuilder* Structure() = 0;

 protected:
  ~ITavUIMenuBuildable() = default;
};

// ------------------------------------------------------------ sections

// Indexes given to a section are relative to its start; they are checked
// only by the level's array against the level's item count.
class CTavUIMenuSectionBase : public CTavUIMenuItemContainer, public ITavUIMenuSection {
 public:
  explicit CTavUIMenuSectionBase(ITavUIMenuLevel* pLevel) : m_pLevel(pLevel) {}
  CTavUIMenuSectionBase(ITavUIMenuLevel* pLevel, uint64_t nStart, uint64_t nCount)
      : m_pLevel(pLevel), m_nStart(nStart), m_nCount(nCount) {}
  ~CTavUIMenuSectionBase() override {}

  void AddItem(ITavUIMenuItem* pItem) override { InsertItemAt(m_nCount, pItem); }
  void InsertItemAt(uint64_t nIndex, ITavUIMenuItem* pItem) override;
  ITavUIMenuItem* GetItemAt(uint64_t nIndex) override;
  uint64_t GetItemCount() override { return m_nCount; }
  bool HasItems() override { return m_nCount != 0; }
  void RemoveItemAt(uint64_t nIndex) override;
  // Removes its items one by one from its unchanged start; later sections
  // move down by the count.
  void RemoveAllItems() override;

  uint64_t GetStartItemIndex() const override { return m_nStart; }
  int64_t GetEndItemIndex() const override { return int64_t(m_nStart + m_nCount) - 1; }
  bool ContainsItemWithIndex(uint64_t nIndex) const override;
  void IncreaseItemCount() override { ++m_nCount; }
  void DecreaseItemCount() override { --m_nCount; }
  void Collapse() override;
  bool OverlapsWithSection(const ITavUIMenuSection* pOther) const override;
  void ShiftStartItemIndex(int32_t nDelta) override { m_nStart += int64_t(nDelta); }
  void ShiftSectionsAfterThis(int32_t nDelta) override;

 private:
  ITavUIMenuLevel* m_pLevel;  // not owned
  uint64_t m_nStart = 0;
  uint64_t m_nCount = 0;
};

class CTavUIMenuSection : public CTavUIMenuSectionBase {
 public:
  CTavUIMenuSection(ITavUIMenuLevel* pLevel, uint64_t nStart, uint64_t nCount)
      : CTavUIMenuSectionBase(pLevel, nStart, nCount) {}
};

// --------------------------------------------------------------- level

class CTavUIMenuLevel : public ITavUIMenuLevel, public ITavUIMenuBuildable {
 public:
  CTavUIMenuLevel() {}
  // Sections first, then items, then the builder.
  ~CTavUIMenuLevel();
  CTavUIMenuLevel(const CTavUIMenuLevel&) = delete;
  CTavUIMenuLevel& operator=(const CTavUIMenuLevel&) = delete;

  // Appends; no section changes.
  void AddItem(ITavUIMenuItem* pItem) override;
  // Joins the section that contains nIndex; at a section's start it goes
  // before that section, in none. nIndex <= the item count.
  void InsertItemAt(uint64_t nIndex, ITavUIMenuItem* pItem) override;
  ITavUIMenuItem* GetItemAt(uint64_t nIndex) override { return m_items.GetAt(nIndex); }
  uint64_t GetItemCount() override { return m_items.GetCount(); }
  bool HasItems() override { return m_items.GetCount() != 0; }
  void RemoveItemAt(uint64_t nIndex) override;
  // Every section becomes empty at 0 and keeps its place.
  void RemoveAllItems() override;
  void Clear() override;
  void InsertItemInSectionAt(ITavUIMenuSection* pSection, uint64_t nLevelIndex,
                             ITavUIMenuItem* pItem) override;
  void RemoveItemFromSectionAt(ITavUIMenuSection* pSection, uint64_t nLevelIndex) override;
  void SetItemFactory(ITavUIMenuItemFactory* pFactory) override { m_pFactory = pFactory; }
  ITavUIMenuItemFactory* GetFactory() override { return m_pFactory; }

  int AddSectionWithItems(uint64_t nFirst, uint64_t nCount) override;
  CTavUIMenuSection* AddSection() override;
  uint64_t GetSectionCount() override { return m_sections.GetCount(); }
  CTavUIMenuSection* GetSectionAt(uint64_t nPosition) override {
    return m_sections.GetAt(nPosition);
  }
  int64_t IndexOfSection(ITavUIMenuSection* pSection) override;
  int FindNearestSectionByItemIndex(uint64_t nIndex) override;
  void RemoveSectionAt(uint64_t nPosition) override;
  void RemoveAllSections() override;
  CTavUIMenuStructureBuilder* Structure() override;

 private:
  void ShiftSectionsFrom(uint64_t nFirst, int32_t nDelta);

  TAV::CTavArray<ITavUIMenuItem*> m_items;         // owned
  TAV::CTavArray<CTavUIMenuSection*> m_sections;   // owned, in item order
  ITavUIMenuItemFactory* m_pFactory = nullptr;     // not owned
  CTavUIMenuStructureBuilder* m_pBuilder = nullptr;  // owned, made on first use
};

// ------------------------------------------------- iterator and parser

// Walks a level's items in order, skipping those the filter rejects.
class CTavUIMenuLevelIterator {
 public:
  explicit CTavUIMenuLevelIterator(ITavUIMenuLevel& level);
  CTavUIMenuLevelIterator(const CTavUIMenuLevelIterator&) = delete;
  CTavUIMenuLevelIterator& operator=(const CTavUIMenuLevelIterator&) = delete;

  // Back to the first accepted item.
  void Init();
  bool AtEnd() const { return m_nPosition >= m_level.GetItemCount(); }
  explicit operator bool() const { return !AtEnd(); }
  bool operator!() const { return AtEnd(); }
  void Next();
  CTavUIMenuLevelIterator& operator++() {
    Next();
    return *this;
  }
  void operator++(int) { Next(); }
  ITavUIMenuItem* GetItem() const { return m_level.GetItemAt(m_nPosition); }
  // How many items were visited before this one (not its level index).
  uint64_t GetItemIndex() const { return m_nVisited; }
  // The section that holds the current item, or null.
  ITavUIMenuSection* GetSection();
  // Holds a reference to pFilter (null removes it); restarts the walk.
  void SetItemFilterFunc(ITavUIMenuItemFilter* pFilter);

 private:
  void ShiftToValidItem();
  bool IsCurrentItemAllowedForIteration() const;

  ITavUIMenuLevel& m_level;
  uint64_t m_nPosition = 0;
  uint64_t m_nVisited = 0;
  uint64_t m_nSectionCursor = 0;
  CRefCountingPtr<ITavUIMenuItemFilter> m_spFilter;
};

// Reports a level's commands, submenus and section borders.
class CTavUIMenuLevelParser {
 public:
  class IElementHandlers {
   public:
    virtual void OnSectionBorder() {}
    // Each answers true to go on, false to stop the parse.
    virtual bool OnSubmenu(CTavUIMenuItem*) { return true; }
    virtual bool OnCommand(CTavUIMenuItem*) { return true; }

   protected:
    ~IElementHandlers() = default;
  };

  explicit CTavUIMenuLevelParser(IElementHandlers* pHandlers) : m_pHandlers(pHandlers) {}
  void SetItemFilterFunc(ITavUIMenuItemFilter* pFilter) { m_spFilter = pFilter; }
  // A border is reported between two visited items whose sections differ
  // (no section counts as one), never before the first or after the last.
  // Items that are not `CTavUIMenuItem`s reach the handlers as null.
  void Parse(ITavUIMenuLevel& level);

 private:
  IElementHandlers* m_pHandlers;  // not owned
  CRefCountingPtr<ITavUIMenuItemFilter> m_spFilter;
};

// --------------------------------------------------- structure builder

class CTavUIMenuStructureBuilderBase {
 public:
  explicit CTavUIMenuStructureBuilderBase(ITavUIMenuLevel* pLevel) : m_pLevel(pLevel) {}

  // Clears the level; mode 0 (the whole level).
  CTavUIMenuStructureBuilder* Init();
  // Empties one existing section and builds only it (mode 1).
  CTavUIMenuStructureBuilder* SectionStructure(CTavUIMenuSection* pSection);
  // A new section at the end, which new items then join. In mode 1: soft
  // assertion "FALSE", nothing is added.
  CTavUIMenuStructureBuilder* Section(ITavUIMenuSection** ppSection = nullptr);
  CTavUIMenuStructureBuilder* Command(ITavUIMenuItem** ppItem = nullptr);
  CTavUIMenuStructureBuilder* Submenu(ITavUIMenuItem** ppItem = nullptr);
  // The builder of the current item's submenu level (cleared), whose
  // parent is this builder. Without a submenu: soft assertion and this
  // builder is returned.
  CTavUIMenuStructureBuilder* Structure();
  // The parent builder (null for a top builder).
  CTavUIMenuStructureBuilder* EndStructure() { return m_pParent; }

  // The describing calls apply to the current item; without one they do
  // nothing but report "m_pCurrentItem".
  CTavUIMenuStructureBuilder* Text(const char16_t* pszText);
  CTavUIMenuStructureBuilder* Image(TAV::CTavAutoPtr<CTavUIImage>& spImage);
  CTavUIMenuStructureBuilder* Image(CTavUIImage* pImage);
  CTavUIMenuStructureBuilder* AssociatedString(const char* pszText);
  CTavUIMenuStructureBuilder* Handler(ITavUIMenuHandler* pHandler);
  CTavUIMenuStructureBuilder* Handler(ITavUIMenuItemHandler* pHandler);
  CTavUIMenuStructureBuilder* VisibilityFunc(ITavUIMenuBoolFunc* pFunc);
  CTavUIMenuStructureBuilder* Visible(bool bVisible);
  CTavUIMenuStructureBuilder* Hidden() { return Visible(false); }
  CTavUIMenuStructureBuilder* EnablingFunc(ITavUIMenuBoolFunc* pFunc);
  CTavUIMenuStructureBuilder* Enabled(bool bEnabled);
  CTavUIMenuStructureBuilder* Disabled() { return Enabled(false); }
  CTavUIMenuStructureBuilder* CheckingFunc(ITavUIMenuBoolFunc* pFunc);
  CTavUIMenuStructureBuilder* Checked(bool bChecked);

  // The current section when set, else the level.
  ITavUIMenuItemContainer* GetCurrentContainer();
  CTavUIMenuSection* GetCurrentSectionContainer() { return m_pCurrentSection; }
  // The level's factory; soft assertion "pFactory" when there is none.
  ITavUIMenuItemFactory* GetFactory();

 protected:
  ~CTavUIMenuStructureBuilderBase() = default;

 private:
  CTavUIMenuStructureBuilder* Self();
  CTavUIMenuStructureBuilder* AddNewItem(bool bSubmenu, ITavUIMenuItem** ppItem);
  bool HasCurrentItem();

  int m_nMode = 0;                                   // 0 whole level, 1 one section
  ITavUIMenuLevel* m_pLevel;                         // not owned
  CTavUIMenuSection* m_pCurrentSection = nullptr;    // null: the level itself
  CTavUIMenuStructureBuilder* m_pParent = nullptr;   // null at the top
  ITavUIMenuItem* m_pCurrentItem = nullptr;          // what describing calls change
};

class CTavUIMenuStructureBuilder : public CTavUIMenuStructureBuilderBase {
 public:
  explicit CTavUIMenuStructureBuilder(ITavUIMenuLevel* pLevel)
      : CTavUIMenuStructureBuilderBase(pLevel) {}
};
