// tav-tree-mvc-model.cpp: the listener list and the operations every model
// gets through the virtual ones (removing children, inserting beside an
// item).
#include "ui/views/tav-tree-mvc-model.h"

#include "ui/views/tav-tree-mvc-internal.h"

// Delivers a model's change events to its listeners and builds the compound edits from the virtual
// primitives. UpdateViews and RemoveListenerView share the depth counter and the blank flag, which
// decide whether an entry is unlinked at once or later. RemoveChildren and InsertBeside walk
// siblings with GetIterator and GetNext, then leave the actual change to Remove or Insert.
void TavUITreeMVCCopyRow(CTavUITreeMVCRow& dest, const CTavUITreeMVCRow& src) {
  if (&dest == &src) return;
  const int n = src.GetSize();
  dest.SetSize(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) dest[i] = src[i];
}

CTavUITreeMVCModel::~CTavUITreeMVCModel() = default;

void CTavUITreeMVCModel::AddListenerView(ITavUITreeMVCModelListener* pListener) {
  m_listeners.AddTail(pListener);
}

void CTavUITreeMVCModel::RemoveListenerView(ITavUITreeMVCModelListener* pListener) {
  // Null is refused before the search because Find could otherwise match an entry blanked during a
  // running notification.
  __POSITION* pos = pListener != nullptr ? m_listeners.Find(pListener) : nullptr;
  if (pos == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  if (m_nNotifyDepth > 0) {
    // A running notification may hold this position: blank it instead.
    m_listeners.GetAt(pos) = nullptr;
    m_bHasBlanks = true;
  } else {
    m_listeners.RemoveAt(pos);
  }
}

size_t CTavUITreeMVCModel::GetListenerCount() const {
  size_t n = 0;
  for (__POSITION* pos = m_listeners.GetHeadPosition(); pos != nullptr;) {
    if (m_listeners.GetNext(pos) != nullptr) n++;
  }
  return n;
}

void CTavUITreeMVCModel::UpdateViews(ModelEvent event, const CTavUITreeMVCIter& item,
                                     unsigned long nIndex, const CTavUITreeMVCIter* pPrevious) {
  // The tail at entry bounds the walk. It stays a valid position even if that listener
  // unregisters, since entries are blanked, not unlinked, while the depth is above zero.
  __POSITION* posLast = m_listeners.GetTailPosition();
  if (posLast == nullptr) return;
  // The arguments may point into the caller's data, which a listener could
  // change: pass copies.
  const CTavUITreeMVCIter itemCopy = item;
  CTavUITreeMVCIter previousCopy;
  if (pPrevious != nullptr) previousCopy = *pPrevious;
  m_nNotifyDepth++;
  for (__POSITION* pos = m_listeners.GetHeadPosition(); pos != nullptr;) {
    const bool bLast = pos == posLast;
    ITavUITreeMVCModelListener* pListener = m_listeners.GetNext(pos);
    if (pListener != nullptr) {
      pListener->HandleModelEvent(event, itemCopy, nIndex,
                                  pPrevious != nullptr ? &previousCopy : nullptr);
    }
    if (bLast) break;  // listeners added meanwhile hear the next event
  }
  m_nNotifyDepth--;
  // A nested call returns with the depth still at 1 or more and leaves the blanks, because the
  // outer loop still holds a position in the list.
  if (m_nNotifyDepth == 0 && m_bHasBlanks) {
    for (__POSITION* pos = m_listeners.GetHeadPosition(); pos != nullptr;) {
      __POSITION* cur = pos;
      if (m_listeners.GetNext(pos) == nullptr) m_listeners.RemoveAt(cur);
    }
    m_bHasBlanks = false;
  }
}

void CTavUITreeMVCModel::RemoveChildren(const CTavUITreeMVCIter& item) {
  const CTavUITreeMVCIter parent = item;
  UpdateViews(ChildrenRemoved, parent, 0, nullptr);
  CTavUITreeMVCIter child;
  if (!GetIterator(parent, child)) return;
  for (;;) {
    const CTavUITreeMVCIter current = child;
    // Step to the sibling before removing: once current is gone, the model could no longer find
    // its successor.
    const bool bMore = GetNext(child);
    Remove(current);
    if (!bMore) break;
  }
}

bool CTavUITreeMVCModel::InsertBeside(const CTavUITreeMVCIter& item, bool bAfter,
                                      CTavUITreeMVCIter& newItem) {
  CTavUITreeMVCIter parent = item;
  // GetParent leaves its argument unchanged for a top-level item, so without this reset the item
  // would count as its own parent.
  if (!GetParent(parent)) parent = CTavUITreeMVCIter();
  // With children A, B, C and item B, inserting after starts at 1, passes A to reach 2 and stops
  // at B, so the new item lands between B and C. Inserting before starts at 0 and ends at 1.
  unsigned long nPos = bAfter ? 1 : 0;
  CTavUITreeMVCIter child;
  if (!GetIterator(parent, child)) {
    TAV_TREE_MVC_SOFT_FAIL();
    nPos = 0;
  } else {
    for (;;) {
      if (child == item) break;
      nPos++;
      if (!GetNext(child)) {
        TAV_TREE_MVC_SOFT_FAIL();  // not among its parent's children: append
        break;
      }
    }
  }
  return Insert(parent, nPos, newItem);
}

bool CTavUITreeMVCModel::InsertBefore(const CTavUITreeMVCIter& item, CTavUITreeMVCIter& newItem) {
  return InsertBeside(item, false, newItem);
}

bool CTavUITreeMVCModel::InsertAfter(const CTavUITreeMVCIter& item, CTavUITreeMVCIter& newItem) {
  return InsertBeside(item, true, newItem);
}
