// tav-rbtree.h: the red-black tree, the library's ordered associative container.
//
// `TAV::CRBTree` keeps key-value entries in key order by the key traits'
// `CompareElementsOrdered` and is walked in that order through `__POSITION`
// handles. It allows equal keys: a new entry lands just before the first
// entry of an equal key, so among equal keys the most recently inserted
// comes first and `Find` returns it. The unique-key and multi-key ordered
// maps are built on it; nothing else constructs a bare tree.
//
// The approach. Every tree owns a sentinel node of its own (allocated with
// the first node, zero-filled, black, its links pointing to itself) that
// stands for every missing child and for the root's parent; its key and
// value are never constructed, compared or destroyed. Deletion may write
// the sentinel's parent link and reads it back in the fix-up, which is why
// the sentinel is not shared between trees. Insertion and deletion keep the
// red-black properties (the root and the sentinel are black, a red node has
// black children, every path from a node down to the sentinel passes the
// same number of black nodes), so the height stays within about twice the
// base-2 logarithm of the count.
//
// Nodes are carved from `TAV::CTavPlex` blocks of `m_nBlockSize` slots and
// recycled through a free list linked by the left-child field, last freed
// first. Blocks are released only all together, by `RemoveAll` and the
// destructor; emptying the tree by removals keeps them. Nodes never move:
// rotations relink nodes, and deletion relinks the removed node's successor
// into its place instead of copying key and value, so a position stays
// valid until its own entry is removed or the tree is emptied.
//
// Failure: when the sentinel or a node block cannot be allocated,
// insertion raises `TAV::CTavMemoryException`; an exception of the key's or
// value's copy constructor passes to the caller. Either way the tree is left
// unchanged. Position operations check nothing: null and stale positions
// are not valid arguments.
//
// Thread-safety: none. A tree shared between threads is guarded by its
// owner's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "portable/core/tav-base.h"
#include "portable/core/tav-plex.h"
#include "portable/core/tav-traits.h"

namespace TAV {

template <typename K, typename V, class KTraits = CElementTraits<K>,
          class VTraits = CElementTraits<V>>
class CRBTree {
 public:
  using KINARGTYPE = typename KTraits::INARGTYPE;
  using VINARGTYPE = typename VTraits::INARGTYPE;

  // One entry. The key is fixed once the entry exists.
  class CPair : public __POSITION {
   public:
    // Copies the key, then the value; a throwing value copy destroys the key.
    CPair(KINARGTYPE key, VINARGTYPE value) : m_key(key), m_value(value) {}

    const K m_key;
    V m_value;
  };

  // A tree node: its entry, colour and links. Missing links point to the
  // sentinel. A free slot links to the next free slot through `m_pLeft`.
  class CNode : public CPair {
   public:
    enum : int32_t { RB_RED = 0, RB_BLACK = 1 };

    // Builds the entry, black and without parent; the child links are left
    // as they are, since a free slot keeps its free-list link in `m_pLeft`.
    CNode(KINARGTYPE key, VINARGTYPE value)
        : CPair(key, value), m_eColor(RB_BLACK), m_pParent(nullptr) {}

    int32_t m_eColor;  // RB_RED or RB_BLACK
    CNode* m_pLeft;    // left child, or the sentinel
    CNode* m_pRight;   // right child, or the sentinel
    CNode* m_pParent;  // parent; the sentinel for the root
  };

  // An empty tree that allocates nothing. REQUIRES: nBlockSize >= 1.
  explicit CRBTree(uint64_t nBlockSize = 10) noexcept : m_nBlockSize(nBlockSize) {}
  ~CRBTree() noexcept {
    RemoveAll();
    std::free(m_pNil);
  }
  CRBTree(const CRBTree&) = delete;
  CRBTree& operator=(const CRBTree&) = delete;

  uint64_t GetCount() const noexcept { return m_nCount; }
  bool IsEmpty() const noexcept { return m_nCount == 0; }

  // The first entry in key order whose key equals `key` (the one inserted
  // last), or null.
  CNode* Find(KINARGTYPE key) noexcept { return FindImpl(key); }
  const CNode* Find(KINARGTYPE key) const noexcept { return FindImpl(key); }

  // The entry with the smallest key strictly greater than `key`, or null.
  // `FindFirstKeyAfter` gives it as a position.
  CNode* FindPrefix(KINARGTYPE key) const;
  __POSITION* FindFirstKeyAfter(KINARGTYPE key) const { return FindPrefix(key); }

  // First and last entry in key order; null when the tree is empty.
  __POSITION* GetHeadPosition() const noexcept { return Minimum(m_pRoot); }
  __POSITION* GetTailPosition() const noexcept { return Maximum(m_pRoot); }

  // The entry at `pos`; `pos` moves to the next (previous) entry in key
  // order, null after the last (before the first).
  CPair* GetNext(__POSITION*& pos) noexcept;
  const CPair* GetNext(__POSITION*& pos) const noexcept;
  CPair* GetPrev(__POSITION*& pos) noexcept;
  const CPair* GetPrev(__POSITION*& pos) const noexcept;
  // Assigns the key and the value at `pos` to the out-arguments, then
  // advances `pos`.
  void GetNextAssoc(__POSITION*& pos, K& key, V& value) const;
  const K& GetNextKey(__POSITION*& pos) const noexcept;
  V& GetNextValue(__POSITION*& pos) noexcept;
  const V& GetNextValue(__POSITION*& pos) const noexcept;

  // The entry at `pos`, which does not move.
  const K& GetKeyAt(__POSITION* pos) const noexcept { return ToNode(pos)->m_key; }
  V& GetValueAt(__POSITION* pos) noexcept { return ToNode(pos)->m_value; }
  const V& GetValueAt(__POSITION* pos) const noexcept { return ToNode(pos)->m_value; }
  CPair* GetAt(__POSITION* pos) noexcept { return ToNode(pos); }
  const CPair* GetAt(__POSITION* pos) const noexcept { return ToNode(pos); }

  // Adds a new entry, also when equal keys exist, and returns its node.
  // Raises `CTavMemoryException` when no node can be had, and whatever the
  // key's or value's copy constructor raises; the tree is then unchanged.
  CNode* RBInsert(KINARGTYPE key, VINARGTYPE value);

  // Removes the entry at `pos`; false (nothing changed) for a null position.
  bool RemoveAt(__POSITION* pos) noexcept { return RBDelete(ToNode(pos)); }
  // Removes the entry of node `pZ`; false (nothing changed) for null.
  bool RBDelete(CNode* pZ) noexcept;
  // Removes every entry and frees every node block; the sentinel stays.
  void RemoveAll() noexcept;

 protected:
  // Takes a slot from the free list (allocating the sentinel and a block
  // when needed) and builds a red entry there whose links all point to the
  // sentinel.
  CNode* NewNode(KINARGTYPE key, VINARGTYPE value);
  // Destroys the entry (value, then key) and puts the slot on the free list.
  void FreeNode(CNode* pNode) noexcept;
  CNode* InsertImpl(KINARGTYPE key, VINARGTYPE value);
  CNode* LeftRotate(CNode* pNode) noexcept;
  CNode* RightRotate(CNode* pNode) noexcept;
  void RBInsertFixup(CNode* pX) noexcept;
  void RBDeleteFixup(CNode* pX) noexcept;
  // Puts `pY` in `pZ`'s place: parent, children and colour.
  void SwapNode(CNode* pY, CNode* pZ) noexcept;
  CNode* Minimum(CNode* pNode) const noexcept;
  CNode* Maximum(CNode* pNode) const noexcept;
  CNode* Successor(CNode* pNode) const noexcept;
  CNode* Predecessor(CNode* pNode) const noexcept;
  void RemovePostOrder(CNode* pNode) noexcept;
  bool IsNil(const CNode* pNode) const noexcept { return pNode == m_pNil; }
  void SetNil(CNode*& pLink) noexcept { pLink = m_pNil; }

  CNode* m_pRoot = nullptr;       // the root; the sentinel when empty (null before the first node)
  uint64_t m_nCount = 0;          // number of entries
  CNode* m_pFree = nullptr;       // free slots, linked through m_pLeft
  CTavPlex* m_pBlocks = nullptr;  // the chain of node blocks
  uint64_t m_nBlockSize;          // slots per block; at least 1
  CNode* m_pNil = nullptr;        // this tree's sentinel; null until the first node

 private:
  static CNode* ToNode(__POSITION* pos) noexcept { return static_cast<CNode*>(pos); }
  CNode* FindImpl(KINARGTYPE key) const noexcept;
  void AllocateSentinel();
  void AddBlock();
  // Replaces `pOld` by `pNew` in the child link of `pOld`'s parent, or as
  // the root when `pOld` has none.
  void ReplaceInParent(CNode* pOld, CNode* pNew) noexcept;
};

// ---------------------------------------------------------------------------
// Lookup and walks

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CNode* CRBTree<K, V, KTraits, VTraits>::FindImpl(
    KINARGTYPE key) const noexcept {
  CNode* pFound = nullptr;
  for (CNode* pNode = m_pRoot; pNode != nullptr && !IsNil(pNode);) {
    const int nCmp = KTraits::CompareElementsOrdered(key, pNode->m_key);
    if (nCmp == 0) {
      pFound = pNode;
      break;
    }
    pNode = nCmp < 0 ? pNode->m_pLeft : pNode->m_pRight;
  }
  if (pFound == nullptr) return nullptr;
  // The descent may stop at any of several equal keys; the first of them in
  // key order is the one inserted last.
  for (CNode* pPrev = Predecessor(pFound);
       pPrev != nullptr && KTraits::CompareElements(key, pPrev->m_key);
       pPrev = Predecessor(pFound)) {
    pFound = pPrev;
  }
  return pFound;
}

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CNode* CRBTree<K, V, KTraits, VTraits>::FindPrefix(
    KINARGTYPE key) const {
  CNode* pLast = nullptr;
  CNode* pFound = nullptr;
  int nCmp = 0;
  for (CNode* pNode = m_pRoot; pNode != nullptr && !IsNil(pNode);) {
    pLast = pNode;
    nCmp = KTraits::CompareElementsOrdered(key, pNode->m_key);
    if (nCmp == 0) {
      pFound = pNode;
      break;
    }
    pNode = nCmp < 0 ? pNode->m_pLeft : pNode->m_pRight;
  }
  if (pFound != nullptr) {
    CNode* pNext = Successor(pFound);
    while (pNext != nullptr && KTraits::CompareElements(key, pNext->m_key)) {
      pNext = Successor(pNext);
    }
    return pNext;
  }
  if (pLast == nullptr) return nullptr;
  // The last node passed is the neighbour of `key` on one side or the other.
  return nCmp < 0 ? pLast : Successor(pLast);
}

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CNode* CRBTree<K, V, KTraits, VTraits>::Minimum(
    CNode* pNode) const noexcept {
  if (pNode == nullptr || IsNil(pNode)) return nullptr;
  while (!IsNil(pNode->m_pLeft)) pNode = pNode->m_pLeft;
  return pNode;
}

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CNode* CRBTree<K, V, KTraits, VTraits>::Maximum(
    CNode* pNode) const noexcept {
  if (pNode == nullptr || IsNil(pNode)) return nullptr;
  while (!IsNil(pNode->m_pRight)) pNode = pNode->m_pRight;
  return pNode;
}

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CNode* CRBTree<K, V, KTraits, VTraits>::Successor(
    CNode* pNode) const noexcept {
  if (pNode == nullptr) return nullptr;
  if (!IsNil(pNode->m_pRight)) return Minimum(pNode->m_pRight);
  CNode* pParent = pNode->m_pParent;
  while (!IsNil(pParent) && pNode == pParent->m_pRight) {
    pNode = pParent;
    pParent = pParent->m_pParent;
  }
  return IsNil(pParent) ? nullptr : pParent;
}

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CNode* CRBTree<K, V, KTraits, VTraits>::Predecessor(
    CNode* pNode) const noexcept {
  if (pNode == nullptr) return nullptr;
  if (!IsNil(pNode->m_pLeft)) return Maximum(pNode->m_pLeft);
  CNode* pParent = pNode->m_pParent;
  while (!IsNil(pParent) && pNode == pParent->m_pLeft) {
    pNode = pParent;
    pParent = pParent->m_pParent;
  }
  return IsNil(pParent) ? nullptr : pParent;
}

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CPair* CRBTree<K, V, KTraits, VTraits>::GetNext(
    __POSITION*& pos) noexcept {
  CNode* pNode = ToNode(pos);
  pos = Successor(pNode);
  return pNode;
}

template <typename K, typename V, class KTraits, class VTraits>
const typename CRBTree<K, V, KTraits, VTraits>::CPair* CRBTree<K, V, KTraits, VTraits>::GetNext(
    __POSITION*& pos) const noexcept {
  CNode* pNode = ToNode(pos);
  pos = Successor(pNode);
  return pNode;
}

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CPair* CRBTree<K, V, KTraits, VTraits>::GetPrev(
    __POSITION*& pos) noexcept {
  CNode* pNode = ToNode(pos);
  pos = Predecessor(pNode);
  return pNode;
}

template <typename K, typename V, class KTraits, class VTraits>
const typename CRBTree<K, V, KTraits, VTraits>::CPair* CRBTree<K, V, KTraits, VTraits>::GetPrev(
    __POSITION*& pos) const noexcept {
  CNode* pNode = ToNode(pos);
  pos = Predecessor(pNode);
  return pNode;
}

template <typename K, typename V, class KTraits, class VTraits>
void CRBTree<K, V, KTraits, VTraits>::GetNextAssoc(__POSITION*& pos, K& key, V& value) const {
  CNode* pNode = ToNode(pos);
  key = pNode->m_key;
  value = pNode->m_value;
  pos = Successor(pNode);
}

template <typename K, typename V, class KTraits, class VTraits>
const K& CRBTree<K, V, KTraits, VTraits>::GetNextKey(__POSITION*& pos) const noexcept {
  CNode* pNode = ToNode(pos);
  pos = Successor(pNode);
  return pNode->m_key;
}

template <typename K, typename V, class KTraits, class VTraits>
V& CRBTree<K, V, KTraits, VTraits>::GetNextValue(__POSITION*& pos) noexcept {
  CNode* pNode = ToNode(pos);
  pos = Successor(pNode);
  return pNode->m_value;
}

template <typename K, typename V, class KTraits, class VTraits>
const V& CRBTree<K, V, KTraits, VTraits>::GetNextValue(__POSITION*& pos) const noexcept {
  CNode* pNode = ToNode(pos);
  pos = Successor(pNode);
  return pNode->m_value;
}

// ---------------------------------------------------------------------------
// Node storage

template <typename K, typename V, class KTraits, class VTraits>
void CRBTree<K, V, KTraits, VTraits>::AllocateSentinel() {
  // Raw zeroed memory of one node: the sentinel's key and value are never
  // touched, only its colour and links.
  CNode* pNil = static_cast<CNode*>(std::calloc(1, sizeof(CNode)));
  if (pNil == nullptr) ThrowMemoryException();
  pNil->m_eColor = CNode::RB_BLACK;
  pNil->m_pLeft = pNil;
  pNil->m_pRight = pNil;
  pNil->m_pParent = pNil;
  m_pNil = pNil;
  m_pRoot = pNil;
}

template <typename K, typename V, class KTraits, class VTraits>
void CRBTree<K, V, KTraits, VTraits>::AddBlock() {
  CTavPlex* pBlock = CTavPlex::Create(m_pBlocks, m_nBlockSize, sizeof(CNode), alignof(CNode));
  if (pBlock == nullptr) ThrowMemoryException();
  // Pushed from the last slot to the first, so the first is handed out first.
  CNode* pSlots = static_cast<CNode*>(pBlock->data(alignof(CNode)));
  for (uint64_t i = m_nBlockSize; i > 0; i--) {
    pSlots[i - 1].m_pLeft = m_pFree;
    m_pFree = &pSlots[i - 1];
  }
}

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CNode* CRBTree<K, V, KTraits, VTraits>::NewNode(
    KINARGTYPE key, VINARGTYPE value) {
  if (m_pFree == nullptr) {
    if (m_pNil == nullptr) AllocateSentinel();
    AddBlock();
  }
  // The slot leaves the free list only once its entry is built: a throwing
  // copy constructor leaves it, and the tree, as they were.
  CNode* pNode = m_pFree;
  CNode* pNextFree = pNode->m_pLeft;
  ::new (static_cast<void*>(pNode)) CNode(key, value);
  m_pFree = pNextFree;
  pNode->m_eColor = CNode::RB_RED;
  SetNil(pNode->m_pLeft);
  SetNil(pNode->m_pRight);
  SetNil(pNode->m_pParent);
  m_nCount++;
  return pNode;
}

template <typename K, typename V, class KTraits, class VTraits>
void CRBTree<K, V, KTraits, VTraits>::FreeNode(CNode* pNode) noexcept {
  pNode->~CNode();
  pNode->m_pLeft = m_pFree;
  m_pFree = pNode;
  m_nCount--;
}

template <typename K, typename V, class KTraits, class VTraits>
void CRBTree<K, V, KTraits, VTraits>::RemovePostOrder(CNode* pNode) noexcept {
  if (IsNil(pNode)) return;
  RemovePostOrder(pNode->m_pLeft);
  RemovePostOrder(pNode->m_pRight);
  FreeNode(pNode);
}

template <typename K, typename V, class KTraits, class VTraits>
void CRBTree<K, V, KTraits, VTraits>::RemoveAll() noexcept {
  if (m_pRoot != nullptr && !IsNil(m_pRoot)) RemovePostOrder(m_pRoot);
  m_nCount = 0;
  if (m_pBlocks != nullptr) m_pBlocks->FreeDataChain();
  m_pBlocks = nullptr;
  m_pFree = nullptr;
  m_pRoot = m_pNil;
}

// ---------------------------------------------------------------------------
// Insertion

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CNode* CRBTree<K, V, KTraits, VTraits>::InsertImpl(
    KINARGTYPE key, VINARGTYPE value) {
  CNode* pNew = NewNode(key, value);
  CNode* pParent = m_pNil;
  int nCmp = 0;
  for (CNode* pNode = m_pRoot; !IsNil(pNode);) {
    pParent = pNode;
    // Ties go left, which puts the new entry before every equal key.
    nCmp = KTraits::CompareElementsOrdered(key, pNode->m_key);
    pNode = nCmp <= 0 ? pNode->m_pLeft : pNode->m_pRight;
  }
  pNew->m_pParent = pParent;
  if (IsNil(pParent)) {
    m_pRoot = pNew;
  } else if (nCmp <= 0) {
    pParent->m_pLeft = pNew;
  } else {
    pParent->m_pRight = pNew;
  }
  return pNew;
}

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CNode* CRBTree<K, V, KTraits, VTraits>::RBInsert(
    KINARGTYPE key, VINARGTYPE value) {
  CNode* pNew = InsertImpl(key, value);
  pNew->m_eColor = CNode::RB_RED;
  RBInsertFixup(pNew);
  m_pRoot->m_eColor = CNode::RB_BLACK;
  SetNil(m_pRoot->m_pParent);
  return pNew;
}

template <typename K, typename V, class KTraits, class VTraits>
void CRBTree<K, V, KTraits, VTraits>::RBInsertFixup(CNode* pX) noexcept {
  while (pX != m_pRoot && pX->m_pParent->m_eColor == CNode::RB_RED) {
    CNode* pParent = pX->m_pParent;
    CNode* pGrand = pParent->m_pParent;
    const bool bParentIsLeft = pParent == pGrand->m_pLeft;
    CNode* pUncle = bParentIsLeft ? pGrand->m_pRight : pGrand->m_pLeft;
    if (pUncle != nullptr && pUncle->m_eColor == CNode::RB_RED) {
      pParent->m_eColor = CNode::RB_BLACK;
      pUncle->m_eColor = CNode::RB_BLACK;
      pGrand->m_eColor = CNode::RB_RED;
      pX = pGrand;
      continue;
    }
    if (bParentIsLeft) {
      if (pX == pParent->m_pRight) {
        pX = pParent;
        LeftRotate(pX);
      }
      pX->m_pParent->m_eColor = CNode::RB_BLACK;
      pX->m_pParent->m_pParent->m_eColor = CNode::RB_RED;
      RightRotate(pX->m_pParent->m_pParent);
    } else {
      if (pX == pParent->m_pLeft) {
        pX = pParent;
        RightRotate(pX);
      }
      pX->m_pParent->m_eColor = CNode::RB_BLACK;
      pX->m_pParent->m_pParent->m_eColor = CNode::RB_RED;
      LeftRotate(pX->m_pParent->m_pParent);
    }
  }
}

template <typename K, typename V, class KTraits, class VTraits>
void CRBTree<K, V, KTraits, VTraits>::ReplaceInParent(CNode* pOld, CNode* pNew) noexcept {
  CNode* pParent = pOld->m_pParent;
  if (IsNil(pParent)) {
    m_pRoot = pNew;
  } else if (pOld == pParent->m_pLeft) {
    pParent->m_pLeft = pNew;
  } else {
    pParent->m_pRight = pNew;
  }
}

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CNode* CRBTree<K, V, KTraits, VTraits>::LeftRotate(
    CNode* pNode) noexcept {
  if (pNode == nullptr) return nullptr;
  CNode* pR = pNode->m_pRight;
  pNode->m_pRight = pR->m_pLeft;
  if (!IsNil(pR->m_pLeft)) pR->m_pLeft->m_pParent = pNode;
  pR->m_pParent = pNode->m_pParent;
  ReplaceInParent(pNode, pR);
  pR->m_pLeft = pNode;
  pNode->m_pParent = pR;
  return pNode;
}

template <typename K, typename V, class KTraits, class VTraits>
typename CRBTree<K, V, KTraits, VTraits>::CNode* CRBTree<K, V, KTraits, VTraits>::RightRotate(
    CNode* pNode) noexcept {
  if (pNode == nullptr) return nullptr;
  CNode* pL = pNode->m_pLeft;
  pNode->m_pLeft = pL->m_pRight;
  if (!IsNil(pL->m_pRight)) pL->m_pRight->m_pParent = pNode;
  pL->m_pParent = pNode->m_pParent;
  ReplaceInParent(pNode, pL);
  pL->m_pRight = pNode;
  pNode->m_pParent = pL;
  return pNode;
}

// ---------------------------------------------------------------------------
// Deletion

template <typename K, typename V, class KTraits, class VTraits>
bool CRBTree<K, V, KTraits, VTraits>::RBDelete(CNode* pZ) noexcept {
  if (pZ == nullptr) return false;
  // y is the node that leaves its place: z itself, or z's successor when z
  // has two children; x is y's only child or the sentinel.
  CNode* pY = (IsNil(pZ->m_pLeft) || IsNil(pZ->m_pRight)) ? pZ : Successor(pZ);
  CNode* pX = IsNil(pY->m_pLeft) ? pY->m_pRight : pY->m_pLeft;
  // Also when x is the sentinel: the fix-up climbs from x through this link.
  pX->m_pParent = pY->m_pParent;
  ReplaceInParent(pY, pX);
  if (pY->m_eColor == CNode::RB_BLACK) RBDeleteFixup(pX);
  if (pY != pZ) SwapNode(pY, pZ);
  if (m_pRoot != nullptr) SetNil(m_pRoot->m_pParent);
  FreeNode(pZ);
  return true;
}

template <typename K, typename V, class KTraits, class VTraits>
void CRBTree<K, V, KTraits, VTraits>::SwapNode(CNode* pY, CNode* pZ) noexcept {
  pY->m_pParent = pZ->m_pParent;
  pY->m_pLeft = pZ->m_pLeft;
  pY->m_pRight = pZ->m_pRight;
  pY->m_eColor = pZ->m_eColor;
  if (!IsNil(pY->m_pLeft)) pY->m_pLeft->m_pParent = pY;
  if (!IsNil(pY->m_pRight)) pY->m_pRight->m_pParent = pY;
  ReplaceInParent(pZ, pY);
}

template <typename K, typename V, class KTraits, class VTraits>
void CRBTree<K, V, KTraits, VTraits>::RBDeleteFixup(CNode* pX) noexcept {
  while (pX != m_pRoot && pX->m_eColor == CNode::RB_BLACK) {
    CNode* pParent = pX->m_pParent;
    const bool bLeft = pX == pParent->m_pLeft;
    CNode* pW = bLeft ? pParent->m_pRight : pParent->m_pLeft;
    if (pW->m_eColor == CNode::RB_RED) {
      pW->m_eColor = CNode::RB_BLACK;
      pParent->m_eColor = CNode::RB_RED;
      bLeft ? LeftRotate(pParent) : RightRotate(pParent);
      pW = bLeft ? pParent->m_pRight : pParent->m_pLeft;
    }
    CNode* pNear = bLeft ? pW->m_pLeft : pW->m_pRight;  // w's child on x's side
    CNode* pFar = bLeft ? pW->m_pRight : pW->m_pLeft;
    if (pNear->m_eColor == CNode::RB_BLACK && pFar->m_eColor == CNode::RB_BLACK) {
      pW->m_eColor = CNode::RB_RED;
      pX = pParent;
      continue;
    }
    if (pFar->m_eColor == CNode::RB_BLACK) {
      pNear->m_eColor = CNode::RB_BLACK;
      pW->m_eColor = CNode::RB_RED;
      bLeft ? RightRotate(pW) : LeftRotate(pW);
      pW = bLeft ? pParent->m_pRight : pParent->m_pLeft;
      pFar = bLeft ? pW->m_pRight : pW->m_pLeft;
    }
    pW->m_eColor = pParent->m_eColor;
    pParent->m_eColor = CNode::RB_BLACK;
    pFar->m_eColor = CNode::RB_BLACK;
    bLeft ? LeftRotate(pParent) : RightRotate(pParent);
    pX = m_pRoot;
  }
  pX->m_eColor = CNode::RB_BLACK;
}

}  // namespace TAV
