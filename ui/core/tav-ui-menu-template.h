// tav-ui-menu-template.h: the menu of command and submenu items that the
// native pop-up menus show: `CTavUIMenuCommandItem` (check state, check
// function, handler, key equivalent), `CTavUIMenuSubmenuItemT` (an item
// that owns a level) and `CTavUIMenuT`, a top level whose item factory
// numbers every command item it makes, in its submenus too.
//
// Numbering: the n-th command item made (counting from 0) gets the id
// start id + n (start id 1 unless `SetStartItemId` says otherwise); the
// menu keeps the id of each item and the item of each id. Ids are never
// given twice, also after items are removed. An id whose item is no longer
// in the menu finds nothing.
//
// Usage:
//   CTavUIMenuT<> menu;
//   menu.Structure()->Command()->Text(u"Open")->Handler(pOnOpen)
//       ->Submenu()->Text(u"Recent")->Structure()->Command()->Text(u"a.txt");
//   ITavUIMenuItem* p = menu.GetItemByID(1);   // "Open"
//
// Thread-safety: none; the GUI thread only.
#pragma once

#include <cstdint>
#include <map>

#include "ui/core/tav-ui-menu.h"

// A command: text, image, enabling and visibility from the base, plus a
// check state (or function), a handler and a key equivalent.
class CTavUIMenuCommandItem : public CTavUIMenuItem {
 public:
  CTavUIMenuCommandItem() = default;
  ~CTavUIMenuCommandItem() override = default;

  // The check function's answer when one is set, else the stored state.
  bool IsChecked() const override;
  void SetChecked(bool bChecked) override { m_bChecked = bChecked; }
  // Holds a counted reference; null returns to the stored state.
  void SetCheckingFunc(ITavUIMenuBoolFunc* pFunc) override { m_spChecking = pFunc; }
  // One handler at a time: setting either form replaces the other.
  void SetHandler(ITavUIMenuHandler* pHandler) override;
  void SetHandler(ITavUIMenuItemHandler* pHandler) override;
  // Runs the handler; false when there is none.
  bool InvokeHandler() const override;
  void SetEventModifierFlags(uint64_t nFlags) override { m_nModifierFlags = nFlags; }
  void SetKeyEquivalent(const TAV::CStringT<char16_t>& sKey) override { m_sKeyEquivalent = sKey; }
  uint64_t GetEventModifierFlags() const { return m_nModifierFlags; }
  const TAV::CStringT<char16_t>& GetKeyEquivalent() const { return m_sKeyEquivalent; }

 private:
  bool m_bChecked = false;
  CRefCountingPtr<ITavUIMenuBoolFunc> m_spChecking;
  CRefCountingPtr<ITavUIMenuHandler> m_spHandler;
  CRefCountingPtr<ITavUIMenuItemHandler> m_spItemHandler;
  uint64_t m_nModifierFlags = 0;
  TAV::CStringT<char16_t> m_sKeyEquivalent;
};

// An item of the Base class that owns a level of items (its submenu).
template <class Base>
class CTavUIMenuSubmenuItemT : public Base {
 public:
  explicit CTavUIMenuSubmenuItemT(ITavUIMenuItemFactory* pFactory = nullptr) {
    m_level.SetItemFactory(pFactory);
  }
  bool HasSubmenu() const override { return true; }
  CTavUIMenuLevel* Submenu() override { return &m_level; }

 private:
  CTavUIMenuLevel m_level;
};

// The top level of a menu and the factory of all its items.
template <class Command = CTavUIMenuCommandItem,
          class Submenu = CTavUIMenuSubmenuItemT<CTavUIMenuItem>>
class CTavUIMenuT : public CTavUIMenuLevel, public ITavUIMenuItemFactory {
 public:
  CTavUIMenuT() { SetItemFactory(this); }
  ~CTavUIMenuT() override {
    m_idToItem.clear();
    m_itemToId.clear();
  }
  CTavUIMenuT(const CTavUIMenuT&) = delete;
  CTavUIMenuT& operator=(const CTavUIMenuT&) = delete;

  ITavUIMenuItem* CreateCommand() override {
    auto* pItem = new Command;
    const unsigned nId = m_nStartItemId + m_nIdsGiven++;
    m_idToItem[nId] = pItem;
    m_itemToId[pItem] = nId;
    return pItem;
  }
  ITavUIMenuItem* CreateSubmenu() override { return new Submenu(this); }

  unsigned GetStartItemId() const { return m_nStartItemId; }
  // Takes effect for the items made afterwards.
  void SetStartItemId(unsigned nId) { m_nStartItemId = nId; }
  // The command item of the id, or null (ids below the start, ids never
  // given, items no longer in the menu).
  ITavUIMenuItem* GetItemByID(unsigned nId) {
    if (nId < m_nStartItemId) return nullptr;
    auto it = m_idToItem.find(nId);
    if (it == m_idToItem.end() || !Contains(*this, it->second)) return nullptr;
    return it->second;
  }
  // The id of a command item made by this menu, or 0.
  unsigned GetIdForItem(ITavUIMenuItem* pItem) const {
    auto it = m_itemToId.find(pItem);
    return it == m_itemToId.end() ? 0 : it->second;
  }

 private:
  static bool Contains(ITavUIMenuLevel& level, ITavUIMenuItem* pItem) {
    for (uint64_t i = 0; i < level.GetItemCount(); i++) {
      ITavUIMenuItem* p = level.GetItemAt(i);
      if (p == pItem) return true;
      if (p->HasSubmenu() && p->Submenu() && Contains(*p->Submenu(), pItem)) return true;
    }
    return false;
  }

  unsigned m_nStartItemId = 1;
  unsigned m_nIdsGiven = 0;
  std::map<unsigned, ITavUIMenuItem*> m_idToItem;  // not owned (the levels own)
  std::map<const ITavUIMenuItem*, unsigned> m_itemToId;
};
