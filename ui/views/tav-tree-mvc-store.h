// tav-tree-mvc-store.h: `CTavUITreeMVCStore`, the in-memory tree model that
// programs fill with rows of UTF-8 strings and hand to a tree or list view.
//
// Items are found by id through a hash map; each node keeps its children
// in an ordered list and a pointer to its next sibling, so `GetNext` and
// `GetChildCount` take constant time. Ids run 1, 2, 3 ... for the store's
// whole life and are never given twice. An insert-position cache remembers
// where the last insertion went: filling a parent in order (positions 0,
// 1, 2 ... or always the child count) takes constant time per child;
// any other position walks the parent's list from its head. Removal walks
// the parent's list once to unlink the item.
//
// Events (see tav-tree-mvc-model.h): `ValueChanged` only for items some
// view row shows (item reference count not 0); `ItemInserted` under the
// root always, under another parent only when that parent is shown;
// `ItemRemoved` for the item and each descendant in pre-order, each while
// it is still in the store, whatever the counts. `SetColumnCount` sends
// nothing.
//
// Rows: every row has exactly `GetColumnCount` strings unless a caller of
// `SetValues` or `InsertWithValues` passed another size; a column a row
// lacks reads as empty after a soft assertion (never past the row). While
// no column count is set the store has no columns: `GetColumnCount` is 0
// and rows are empty.
//
// Failures (an id not in the store, a column out of range, a count that
// would go below zero) are soft assertions (level 0, "FALSE") that change
// nothing; getters then give their empty value. The root is never removed
// (`Remove` of the root is refused; clear it with `RemoveChildren`).
//
// Removal recurses once per tree level through the virtual `Remove`, so a
// subclass that overrides it sees every removed descendant.
//
// Threads: the GUI thread only; only the reference count is atomic.
#pragma once

#include <cstdint>

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "ui/views/tav-tree-mvc-model.h"

class CTavUITreeMVCStore : public CTavReferenceCountingT<CTavUITreeMVCStore, CTavUITreeMVCModel> {
 public:
  // The largest column count a row can hold.
  static constexpr uint16_t kMaxColumns = static_cast<uint16_t>(CTavUITreeMVCRow::kMaxCount);

  CTavUITreeMVCStore();
  ~CTavUITreeMVCStore() override;

  // 0 while no count was set.
  uint16_t GetColumnCount() const override;
  // 0 or more than `kMaxColumns` is refused with a soft assertion. Else
  // every row, the root's included, becomes n empty strings. No event.
  void SetColumnCount(uint16_t nCount) override;
  TAV::CStringT<char> GetValue(const CTavUITreeMVCIter& item, uint16_t nColumn) const override;
  void SetValue(const CTavUITreeMVCIter& item, uint16_t nColumn,
                const TAV::CStringT<char>& sValue) override;
  void SetValues(const CTavUITreeMVCIter& item, const CTavUITreeMVCRow& row) override;
  bool Insert(const CTavUITreeMVCIter& parent, unsigned long nIndex,
              CTavUITreeMVCIter& newItem) override;
  // As `Insert`, with the new item's row a copy of `row` before it is
  // linked in, so that its one `ItemInserted` carries the values.
  bool InsertWithValues(const CTavUITreeMVCIter& parent, const CTavUITreeMVCRow& row,
                        unsigned long nIndex, CTavUITreeMVCIter& newItem);
  void Remove(const CTavUITreeMVCIter& item) override;
  bool GetIterator(const CTavUITreeMVCIter& parent, CTavUITreeMVCIter& child) override;
  bool GetNext(CTavUITreeMVCIter& item) override;
  unsigned long GetChildCount(const CTavUITreeMVCIter& item) const override;
  bool GetParent(CTavUITreeMVCIter& item) override;
  void AddItemRef(const CTavUITreeMVCIter& item) override;
  // A count already 0 is a soft assertion and stays 0.
  void RemoveItemRef(const CTavUITreeMVCIter& item) override;

  // Insertions under parents no view shows, value changes of items no view
  // shows and column-count changes.
  uint64_t GetUnsentChangeCount() const override { return m_nUnsent; }

  // The item's view-row count (0 for an absent item); for diagnostics.
  uint32_t GetItemRefCount(const CTavUITreeMVCIter& item) const;
  // The number of items, the root excluded.
  uint64_t GetItemCount() const { return m_nodes.GetCount() - 1; }

  // Builds small stores and checks insertion order, siblings, parents and
  // removal; false (after a soft assertion) at the first failed check.
  static bool SelfTest();

 private:
  struct StoreNode {
    StoreNode* pParent = nullptr;  // the root's node for top-level items; null for the root
    StoreNode* pNext = nullptr;    // the next child of the same parent
    uint64_t nId = 0;
    uint32_t nRefCount = 0;                  // view rows showing the item
    CTavUITreeMVCRow values;                 // one string per column
    TAV::CTavList<StoreNode*> children{10};  // in order
  };

  StoreNode* FindNode(const CTavUITreeMVCIter& item) const;
  bool InsertNode(const CTavUITreeMVCIter& parent, const CTavUITreeMVCRow* pRow,
                  unsigned long nIndex, CTavUITreeMVCIter& newItem);
  void ClearInsertCache();

  uint64_t m_nLastId = 0;
  uint64_t m_nUnsent = 0;                                       // changes made without an event
  int32_t m_nColumnCount = -1;                                  // -1 until SetColumnCount
  TAV::CTavMap<uint64_t, TAV::CTavAutoPtr<StoreNode>> m_nodes;  // owns every node, the root's too
  uint64_t m_nCachedParentId = 0;
  uint64_t m_nCachedNextPos = UINT64_MAX;  // all bits set: no cache
  __POSITION* m_posCached = nullptr;       // list node of the last insertion
};
