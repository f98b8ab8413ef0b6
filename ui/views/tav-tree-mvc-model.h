// tav-tree-mvc-model.h: the model side of the toolkit's own tree and table
// control: the item handle `CTavUITreeMVCIter`, the abstract model
// `CTavUITreeMVCModel` every tree or list view reads, and the listener
// interface through which a model tells its views what changed.
//
// A model holds a tree of items under one invisible root (the default
// iterator); each item has one UTF-8 string per model column. Views never
// own items: they hold iterators, ask the model for values and children,
// and keep one item reference per row they show (`AddItemRef`,
// `RemoveItemRef`), so that a model may leave out `ValueChanged` and
// `ItemInserted` for items nobody shows. `ItemRemoved` and
// `ChildrenRemoved` are always sent, before the change.
//
// Notification. `UpdateViews` calls every listener, in registration order,
// synchronously. Listeners may add and remove listeners (themselves or
// others) from inside `HandleModelEvent`: a listener removed meanwhile is
// not called again, not even for the event in progress, and a listener
// added meanwhile first hears the next event. Removal during a
// notification only blanks the entry; the list is compacted when the
// outermost notification ends, so no position a running notification
// holds ever dangles. A listener may change the model from its handler
// (nested notifications run to completion first).
//
// Ownership: the model is reference counted (count 0 after construction;
// the first `CRefCountingPtr` keeps it, the last `Release` deletes it). It
// does not own its listeners and never calls them while it is destroyed.
//
// Threads: the GUI thread only; only the reference count is atomic.
#pragma once

#include <cstdint>
#include <type_traits>

#include "portable/core/tav-list.h"
#include "portable/core/tav-string.h"
#include "portable/core/tav-tight-array.h"
#include "portable/core/tav-traits.h"
#include "ui/core/tav-ui-delegates.h"

// The handle of one item: an opaque node pointer (null for store items)
// and the item id; (null, 0) is the invisible root. A plain value.
class CTavUITreeMVCIter {
 public:
  using tav_relocatable = std::true_type;

  CTavUITreeMVCIter() = default;
  CTavUITreeMVCIter(void* pNode, uint64_t nId) : m_pNode(pNode), m_nId(nId) {}

  bool operator==(const CTavUITreeMVCIter& other) const {
    return m_pNode == other.m_pNode && m_nId == other.m_nId;
  }
  bool operator!=(const CTavUITreeMVCIter& other) const { return !(*this == other); }
  bool IsRoot() const { return m_pNode == nullptr && m_nId == 0; }

  void* m_pNode = nullptr;  // reserved for models that reach their node directly
  uint64_t m_nId = 0;       // the item id within its model; 0 is the root
};

namespace TAV {
// Hash: the low 32 bits of (node pointer XOR id). Order: node pointers as
// unsigned values, then ids, so store items run in ascending id order.
template <>
class CElementTraits<CTavUITreeMVCIter> : public CElementTraitsBase<CTavUITreeMVCIter> {
 public:
  static uint32_t Hash(const CTavUITreeMVCIter& it) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(it.m_pNode) ^ it.m_nId);
  }
  static bool CompareElements(const CTavUITreeMVCIter& a, const CTavUITreeMVCIter& b) {
    return a == b;
  }
  static int CompareElementsOrdered(const CTavUITreeMVCIter& a, const CTavUITreeMVCIter& b) {
    const uintptr_t pa = reinterpret_cast<uintptr_t>(a.m_pNode);
    const uintptr_t pb = reinterpret_cast<uintptr_t>(b.m_pNode);
    if (pa != pb) return pa < pb ? -1 : 1;
    if (a.m_nId != b.m_nId) return a.m_nId < b.m_nId ? -1 : 1;
    return 0;
  }
};
}  // namespace TAV

// One row of values: one UTF-8 string per model column.
using CTavUITreeMVCRow = CTightArray<TAV::CStringT<char>>;

// Makes `dest` an element-wise copy of `src` (size included).
void TavUITreeMVCCopyRow(CTavUITreeMVCRow& dest, const CTavUITreeMVCRow& src);

class ITavUITreeMVCModelListener;

class CTavUITreeMVCModel : public ITavReference {
 public:
  // The change events, passed as integer codes.
  enum ModelEvent {
    ValueChanged = 0,     // after: index = the column, 0 when the whole row changed
    ItemInserted = 1,     // after: index = position among the siblings, previous = sibling before
    ItemRemoved = 2,      // before: the item and its subtree are still in the model
    ChildrenRemoved = 3,  // before: the children are still in the model
  };

  CTavUITreeMVCModel() = default;
  CTavUITreeMVCModel(const CTavUITreeMVCModel&) = delete;
  CTavUITreeMVCModel& operator=(const CTavUITreeMVCModel&) = delete;
  virtual ~CTavUITreeMVCModel();

  virtual uint16_t GetColumnCount() const = 0;
  virtual void SetColumnCount(uint16_t nCount) = 0;
  // A copy of the value; empty for an absent item or column.
  virtual TAV::CStringT<char> GetValue(const CTavUITreeMVCIter& item, uint16_t nColumn) const = 0;
  virtual void SetValue(const CTavUITreeMVCIter& item, uint16_t nColumn,
                        const TAV::CStringT<char>& sValue) = 0;
  virtual void SetValues(const CTavUITreeMVCIter& item, const CTavUITreeMVCRow& row) = 0;
  // Creates an empty item at `nIndex` among the parent's children (an
  // index past the end appends) and sets `newItem` to it. Returns false,
  // with `newItem` unchanged, when nothing was created (absent parent).
  virtual bool Insert(const CTavUITreeMVCIter& parent, unsigned long nIndex,
                      CTavUITreeMVCIter& newItem) = 0;
  // Removes the item with all its descendants.
  virtual void Remove(const CTavUITreeMVCIter& item) = 0;
  // Sends `ChildrenRemoved` for the item, then removes each child through
  // `Remove` (which sends the children's own `ItemRemoved`).
  virtual void RemoveChildren(const CTavUITreeMVCIter& item);
  // The first child of the parent: true, or false with `child` unchanged.
  virtual bool GetIterator(const CTavUITreeMVCIter& parent, CTavUITreeMVCIter& child) = 0;
  // The next sibling: true, or false with `item` unchanged at the last one.
  virtual bool GetNext(CTavUITreeMVCIter& item) = 0;
  virtual unsigned long GetChildCount(const CTavUITreeMVCIter& item) const = 0;
  // The parent: true, or false with `item` unchanged for a top-level item.
  virtual bool GetParent(CTavUITreeMVCIter& item) = 0;
  // Insert a new empty item right before or right after `item` under the
  // same parent. When `item` is not found among its parent's children a
  // soft assertion is reported and the new item is appended (the result is
  // still whether an item was created).
  virtual bool InsertBefore(const CTavUITreeMVCIter& item, CTavUITreeMVCIter& newItem);
  virtual bool InsertAfter(const CTavUITreeMVCIter& item, CTavUITreeMVCIter& newItem);
  // The count of view rows that show the item.
  virtual void AddItemRef(const CTavUITreeMVCIter& item) = 0;
  virtual void RemoveItemRef(const CTavUITreeMVCIter& item) = 0;
  // Appends the listener (no check for duplicates: one registered twice
  // hears every event twice).
  virtual void AddListenerView(ITavUITreeMVCModelListener* pListener);
  // Removes the first registration of the listener; one that is not
  // registered is a soft assertion and nothing changes.
  virtual void RemoveListenerView(ITavUITreeMVCModelListener* pListener);

  // How many changes the model made without sending an event (those it
  // may leave out for items no view shows). Anything that follows the
  // model by its events (a search index) is out of date once this moved.
  // 0 for a model that sends every event.
  virtual uint64_t GetUnsentChangeCount() const { return 0; }

  // Calls `HandleModelEvent` with these arguments on every listener (see
  // the file comment for listeners added and removed meanwhile).
  void UpdateViews(ModelEvent event, const CTavUITreeMVCIter& item, unsigned long nIndex,
                   const CTavUITreeMVCIter* pPrevious);
  // The number of registrations (removed ones no longer count).
  size_t GetListenerCount() const;

 private:
  bool InsertBeside(const CTavUITreeMVCIter& item, bool bAfter, CTavUITreeMVCIter& newItem);

  // Registrations in order; null marks one removed during a notification.
  TAV::CTavList<ITavUITreeMVCModelListener*> m_listeners{10};
  int m_nNotifyDepth = 0;     // UpdateViews calls running
  bool m_bHasBlanks = false;  // entries blanked during a notification
};

class ITavUITreeMVCModelListener {
 public:
  virtual ~ITavUITreeMVCModelListener() {}
  virtual void HandleModelEvent(CTavUITreeMVCModel::ModelEvent event, const CTavUITreeMVCIter& item,
                                unsigned long nIndex, const CTavUITreeMVCIter* pPrevious) = 0;
};
