// tav-tree-mvc-store.cpp: the in-memory tree model.
#include "ui/views/tav-tree-mvc-store.h"

#include <vector>

#include "ui/views/tav-tree-mvc-internal.h"

// The root is an ordinary node under id 0 with a null parent, so top-level items need no storage
// of their own. m_nLastId starts at 0, so the first item gets id 1 and cannot replace it.
CTavUITreeMVCStore::CTavUITreeMVCStore() { m_nodes[0].Attach(new StoreNode); }

CTavUITreeMVCStore::~CTavUITreeMVCStore() {
  // The nodes go with the map; no event is sent.
  m_nodes.RemoveAll();
}

// Every method here that takes an item turns it into a node by id, so an iterator left over from a
// removed item yields null, not a freed node. The pointer is good only until the node leaves
// m_nodes: look it up again after a call that can run a listener.
CTavUITreeMVCStore::StoreNode* CTavUITreeMVCStore::FindNode(const CTavUITreeMVCIter& item) const {
  if (item.m_pNode != nullptr) return nullptr;
  const auto* pPair = m_nodes.Lookup(item.m_nId);
  return pPair != nullptr ? static_cast<StoreNode*>(pPair->m_value) : nullptr;
}

uint16_t CTavUITreeMVCStore::GetColumnCount() const {
  return m_nColumnCount < 0 ? 0 : static_cast<uint16_t>(m_nColumnCount);
}

void CTavUITreeMVCStore::SetColumnCount(uint16_t nCount) {
  if (nCount == 0 || nCount > kMaxColumns) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  m_nColumnCount = nCount;
  m_nUnsent++;
  for (__POSITION* pos = m_nodes.GetStartPosition(); pos != nullptr;) {
    StoreNode* pNode = m_nodes.GetNextValue(pos);
    if (pNode == nullptr) {
      TAV_TREE_MVC_SOFT_FAIL();
      break;
    }
    pNode->values.SetSize(nCount);
  }
}

TAV::CStringT<char> CTavUITreeMVCStore::GetValue(const CTavUITreeMVCIter& item,
                                                 uint16_t nColumn) const {
  const StoreNode* pNode = FindNode(item);
  // The row's own size bounds the read: a row set shorter than the column
  // count reads as empty in the columns it lacks.
  if (pNode == nullptr || nColumn >= GetColumnCount() || nColumn >= pNode->values.GetSize()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return TAV::CStringT<char>();
  }
  return pNode->values[nColumn];
}

void CTavUITreeMVCStore::SetValue(const CTavUITreeMVCIter& item, uint16_t nColumn,
                                  const TAV::CStringT<char>& sValue) {
  StoreNode* pNode = FindNode(item);
  if (pNode == nullptr || nColumn >= GetColumnCount() || nColumn >= pNode->values.GetSize()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  pNode->values[nColumn] = sValue;
  // The new string is already stored, so a listener that reads the item gets it. pNode is not
  // touched after UpdateViews, as a listener may remove the item.
  if (pNode->nRefCount != 0) {
    UpdateViews(ValueChanged, item, nColumn, nullptr);
  } else {
    m_nUnsent++;
  }
}

void CTavUITreeMVCStore::SetValues(const CTavUITreeMVCIter& item, const CTavUITreeMVCRow& row) {
  StoreNode* pNode = FindNode(item);
  if (pNode == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  TavUITreeMVCCopyRow(pNode->values, row);
  if (pNode->nRefCount != 0) {
    // One event stands for the whole row. It passes column 0 whichever strings changed, so
    // listeners cannot tell the columns from it.
    UpdateViews(ValueChanged, item, 0, nullptr);
  } else {
    m_nUnsent++;
  }
}

// UINT64_MAX is what switches the cache off, since InsertNode clamps its index to the child count.
// The parent id alone would not do, as 0 is the root's own id.
void CTavUITreeMVCStore::ClearInsertCache() {
  m_nCachedParentId = 0;
  m_nCachedNextPos = UINT64_MAX;
  m_posCached = nullptr;
}

bool CTavUITreeMVCStore::Insert(const CTavUITreeMVCIter& parent, unsigned long nIndex,
                                CTavUITreeMVCIter& newItem) {
  return InsertNode(parent, nullptr, nIndex, newItem);
}

bool CTavUITreeMVCStore::InsertWithValues(const CTavUITreeMVCIter& parent,
                                          const CTavUITreeMVCRow& row, unsigned long nIndex,
                                          CTavUITreeMVCIter& newItem) {
  return InsertNode(parent, &row, nIndex, newItem);
}

bool CTavUITreeMVCStore::InsertNode(const CTavUITreeMVCIter& parent, const CTavUITreeMVCRow* pRow,
                                    unsigned long nIndex, CTavUITreeMVCIter& newItem) {
  StoreNode* pParent = FindNode(parent);
  if (pParent == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  TAV::CTavList<StoreNode*>& list = pParent->children;
  const unsigned long nCount = static_cast<unsigned long>(list.GetCount());
  // An index past the end appends: 10 under a parent with 3 children becomes 3, and the cache and
  // the event work from the 3 too.
  if (nIndex > nCount) nIndex = nCount;

  // Where to link in: the predecessor node and the list position before
  // which the new node goes (null: at the end).
  StoreNode* pPred = nullptr;
  __POSITION* posAt = nullptr;
  // A hit means the new node goes right behind the last inserted one. With A, B, C and B inserted
  // last at index 1, an insertion at 2 takes B as predecessor, and GetNext moves pos on to C. The
  // cached position is still valid because Remove clears the cache when it takes a child from this
  // parent.
  if (!list.IsEmpty() && pParent->nId == m_nCachedParentId && nIndex == m_nCachedNextPos) {
    __POSITION* pos = m_posCached;
    pPred = list.GetAt(pos);
    list.GetNext(pos);
    posAt = pos;
  } else {
    posAt = list.GetHeadPosition();
    for (unsigned long i = 0; i < nIndex && posAt != nullptr; i++) pPred = list.GetNext(posAt);
  }

  TAV::CTavAutoPtr<StoreNode> pNew(new StoreNode);
  pNew->pParent = pParent;
  if (pRow != nullptr) {
    TavUITreeMVCCopyRow(pNew->values, *pRow);
  } else {
    pNew->values.SetSize(GetColumnCount());
  }
  pNew->nId = m_nLastId + 1;
  StoreNode* pNode = pNew;
  m_nodes[pNode->nId] = pNew;
  m_nLastId = pNode->nId;

  CTavUITreeMVCIter previous;
  if (pPred != nullptr) {
    pPred->pNext = pNode;
    previous = CTavUITreeMVCIter(nullptr, pPred->nId);
  }
  // The cache is filled before the event, so a listener that inserts or removes under this parent
  // leaves its own, later state in it.
  m_nCachedParentId = pParent->nId;
  m_nCachedNextPos = static_cast<uint64_t>(nIndex) + 1;
  if (posAt != nullptr) {
    pNode->pNext = list.GetAt(posAt);
    m_posCached = list.InsertBefore(posAt, pNode);
  } else {
    m_posCached = list.AddTail(pNode);
  }
  newItem = CTavUITreeMVCIter(nullptr, pNode->nId);
  if (pParent->nId == 0 || pParent->nRefCount != 0) {
    UpdateViews(ItemInserted, newItem, nIndex, pPred != nullptr ? &previous : nullptr);
  } else {
    m_nUnsent++;
  }
  return true;
}

// Announces the item, removes its children, then unlinks and frees the node. For a with children
// a1 and a2 the events run a, a1, a2, while the nodes go a1, a2, a. Listeners run in between, so
// the node is found again by id after each stage.
void CTavUITreeMVCStore::Remove(const CTavUITreeMVCIter& item) {
  StoreNode* pNode = FindNode(item);
  if (pNode == nullptr || pNode->nId == 0) {
    TAV_TREE_MVC_SOFT_FAIL();  // absent, or the root (which the store keeps)
    return;
  }
  const uint64_t nId = pNode->nId;
  if (pNode->pParent->nId == m_nCachedParentId) ClearInsertCache();
  UpdateViews(ItemRemoved, item, 0, nullptr);
  // A listener may have removed the item meanwhile.
  pNode = FindNode(CTavUITreeMVCIter(nullptr, nId));
  if (pNode == nullptr) return;

  // The children's ids are taken first, so that neither a subclass's
  // `Remove` nor a listener can leave this walk on a freed position.
  std::vector<uint64_t> children;
  children.reserve(pNode->children.GetCount());
  for (__POSITION* pos = pNode->children.GetHeadPosition(); pos != nullptr;) {
    children.push_back(pNode->children.GetNext(pos)->nId);
  }
  for (uint64_t nChild : children) {
    if (FindNode(CTavUITreeMVCIter(nullptr, nChild)) != nullptr) {
      Remove(CTavUITreeMVCIter(nullptr, nChild));
    }
  }
  pNode = FindNode(CTavUITreeMVCIter(nullptr, nId));
  if (pNode == nullptr) return;

  StoreNode* pParent = pNode->pParent;
  // Cleared a second time because a listener may have inserted a sibling since, and the cached
  // index could be wrong once this node is unlinked.
  if (pParent->nId == m_nCachedParentId) ClearInsertCache();
  TAV::CTavList<StoreNode*>& siblings = pParent->children;
  StoreNode* pBefore = nullptr;
  for (__POSITION* pos = siblings.GetHeadPosition(); pos != nullptr;) {
    __POSITION* cur = pos;
    StoreNode* pSibling = siblings.GetNext(pos);
    if (pSibling == pNode) {
      if (pBefore != nullptr) pBefore->pNext = pNode->pNext;
      siblings.RemoveAt(cur);
      break;
    }
    pBefore = pSibling;
  }
  // Dropping the map entry destroys the node, so this comes after the list and the sibling links
  // have stopped referring to it.
  m_nodes.RemoveKey(nId);
}

bool CTavUITreeMVCStore::GetIterator(const CTavUITreeMVCIter& parent, CTavUITreeMVCIter& child) {
  const StoreNode* pNode = FindNode(parent);
  if (pNode == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  if (pNode->children.IsEmpty()) return false;
  child = CTavUITreeMVCIter(nullptr, pNode->children.GetHead()->nId);
  return true;
}

// Steps item to its next sibling. At the last one it returns false without an assertion and leaves
// item as it was, so a loop can end on it; the root has no siblings and is refused.
bool CTavUITreeMVCStore::GetNext(CTavUITreeMVCIter& item) {
  const StoreNode* pNode = FindNode(item);
  if (pNode == nullptr || pNode->nId == 0) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  if (pNode->pNext == nullptr) return false;
  item = CTavUITreeMVCIter(nullptr, pNode->pNext->nId);
  return true;
}

unsigned long CTavUITreeMVCStore::GetChildCount(const CTavUITreeMVCIter& item) const {
  const StoreNode* pNode = FindNode(item);
  if (pNode == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return 0;
  }
  return static_cast<unsigned long>(pNode->children.GetCount());
}

bool CTavUITreeMVCStore::GetParent(CTavUITreeMVCIter& item) {
  const StoreNode* pNode = FindNode(item);
  if (pNode == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  // Top-level items report no parent rather than the root, so a climb through GetParent ends at
  // the top-level item.
  if (pNode->pParent == nullptr || pNode->pParent->nId == 0) return false;
  item = CTavUITreeMVCIter(nullptr, pNode->pParent->nId);
  return true;
}

void CTavUITreeMVCStore::AddItemRef(const CTavUITreeMVCIter& item) {
  StoreNode* pNode = FindNode(item);
  if (pNode == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  pNode->nRefCount++;
}

void CTavUITreeMVCStore::RemoveItemRef(const CTavUITreeMVCIter& item) {
  StoreNode* pNode = FindNode(item);
  if (pNode == nullptr || pNode->nRefCount == 0) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  pNode->nRefCount--;
}

// An absent item gives 0 without a soft assertion, so this can be asked after a removal.
uint32_t CTavUITreeMVCStore::GetItemRefCount(const CTavUITreeMVCIter& item) const {
  const StoreNode* pNode = FindNode(item);
  return pNode != nullptr ? pNode->nRefCount : 0;
}
