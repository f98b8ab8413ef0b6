// tav-list.h: `TAV::CTavList`, the doubly linked list of the library.
//
// Elements live in nodes linked both ways and are reached through position
// handles (`__POSITION*`, the address of a node; null means none or past
// the end). Insertion, removal and moves at a known position cost a few
// pointer writes. Nodes come from node blocks (tav-plex.h) of
// `m_nBlockSize` slots: removed nodes go on the list's free list and are
// reused before a new block is allocated, the most recently freed first,
// and the moment the list becomes empty, by whatever removal, every block
// is freed, so an empty list holds no memory.
//
// Invariants: the head has no predecessor and the tail no successor;
// following `m_pNext` from the head visits `m_nElements` nodes and ends at
// the tail; every slot of every block is in the list or on the free list.
//
// Elements are taken in the traits' `INARGTYPE` (by value for primitive
// types, by const reference otherwise) and compared by the traits'
// `CompareElements`. Nodes never move, so a position stays valid until its
// own element is removed or the list is emptied.
//
// REQUIRES of callers (not checked): positions passed in belong to this
// list and are not null unless an operation says so; `GetHead`, `GetTail`,
// `RemoveHead`, `RemoveTail` and their no-return forms are called on a
// non-empty list.
//
// Failure: a node block that cannot be allocated raises
// `CTavMemoryException` from the adding operations, leaving the list
// unchanged. Nothing else is reported; `RemoveAll` and the destructor raise
// nothing.
//
// Thread-safety: none; a list is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "portable/core/tav-base.h"
#include "portable/core/tav-plex.h"
#include "portable/core/tav-traits.h"

namespace TAV {

template <typename E, class ETraits = CElementTraits<E>>
class CTavList {
  static_assert(TavIsRelocatable_v<E>,
                "list element type is not relocatable by a byte move (see TavIsRelocatable)");

 public:
  using INARGTYPE = typename ETraits::INARGTYPE;

  // An empty list holding no memory; its blocks will hold nBlockSize nodes
  // each (a size of 0 is taken as 1).
  explicit CTavList(unsigned int nBlockSize = 10) noexcept
      : m_nBlockSize(nBlockSize != 0 ? nBlockSize : 1) {}
  ~CTavList() { RemoveAll(); }
  CTavList(const CTavList&) = delete;
  CTavList& operator=(const CTavList&) = delete;

  size_t GetCount() const { return m_nElements; }
  bool IsEmpty() const { return m_nElements == 0; }

  // The first or last node; null when the list is empty.
  __POSITION* GetHeadPosition() const { return m_pHead; }
  __POSITION* GetTailPosition() const { return m_pTail; }

  E& GetHead() { return m_pHead->Element(); }
  const E& GetHead() const { return m_pHead->Element(); }
  E& GetTail() { return m_pTail->Element(); }
  const E& GetTail() const { return m_pTail->Element(); }

  // The element at pos; pos moves to the next node (null after the tail).
  E& GetNext(__POSITION*& pos) { return Step(pos, Node(pos)->m_pNext); }
  const E& GetNext(__POSITION*& pos) const { return Step(pos, Node(pos)->m_pNext); }
  // The element at pos; pos moves to the previous node (null before the head).
  E& GetPrev(__POSITION*& pos) { return Step(pos, Node(pos)->m_pPrev); }
  const E& GetPrev(__POSITION*& pos) const { return Step(pos, Node(pos)->m_pPrev); }

  E& GetAt(__POSITION* pos) { return Node(pos)->Element(); }
  const E& GetAt(__POSITION* pos) const { return Node(pos)->Element(); }

  // Insert a copy of the element before the head or after the tail and
  // return its position. Raise CTavMemoryException when no node is available.
  __POSITION* AddHead(INARGTYPE element) { return LinkAtHead(NewNode(nullptr, m_pHead, element)); }
  __POSITION* AddTail(INARGTYPE element) { return LinkAtTail(NewNode(m_pTail, nullptr, element)); }
  // Prepends or appends a default-constructed element.
  __POSITION* AddHead() { return LinkAtHead(NewNode(nullptr, m_pHead)); }
  __POSITION* AddTail() { return LinkAtTail(NewNode(m_pTail, nullptr)); }
  // `AddTail`, returning the list so that calls chain: list(a)(b).
  CTavList& operator()(INARGTYPE element) {
    AddTail(element);
    return *this;
  }

  // Insert copies of all of pOther's elements, in its order, before the
  // head or after the tail. pOther may be this list: the elements present at
  // the call are copied once.
  void AddHeadList(const CTavList* pOther) {
    const CNode* pNode = pOther->m_pTail;
    for (size_t n = pOther->m_nElements; n > 0; n--, pNode = pNode->m_pPrev) {
      AddHead(pNode->Element());
    }
  }
  void AddTailList(const CTavList* pOther) {
    const CNode* pNode = pOther->m_pHead;
    for (size_t n = pOther->m_nElements; n > 0; n--, pNode = pNode->m_pNext) {
      AddTail(pNode->Element());
    }
  }
  // Replaces the contents by copies of other's. REQUIRES: other is not *this.
  void Copy(const CTavList& other) {
    RemoveAll();
    AddTailList(&other);
  }

  // Insert a copy before or after the node at pos and return its position;
  // a null pos means `AddHead` or `AddTail`.
  __POSITION* InsertBefore(__POSITION* pos, INARGTYPE element);
  __POSITION* InsertAfter(__POSITION* pos, INARGTYPE element);

  // Remove the first or last element and return a copy of it.
  E RemoveHead() {
    E element(m_pHead->Element());
    RemoveHeadNoReturn();
    return element;
  }
  E RemoveTail() {
    E element(m_pTail->Element());
    RemoveTailNoReturn();
    return element;
  }
  void RemoveHeadNoReturn() { RemoveAt(m_pHead); }
  void RemoveTailNoReturn() { RemoveAt(m_pTail); }
  void RemoveAt(__POSITION* pos) noexcept;
  // Removes every element and frees every block.
  void RemoveAll() noexcept;

  // The first node after posStartAfter (from the head when null) whose
  // element equals `element` by the traits' CompareElements; null when none.
  __POSITION* Find(INARGTYPE element, __POSITION* posStartAfter = nullptr) const;
  // The node at that index from the head; null when the index is >= count.
  __POSITION* FindIndex(size_t nIndex) const;

  // Relink the node at pos as the first or last node.
  void MoveToHead(__POSITION* pos) noexcept;
  void MoveToTail(__POSITION* pos) noexcept;
  // Relinks the node at pos just before the node at posBefore, or as the
  // tail when posBefore is null.
  void MoveBefore(__POSITION* pos, __POSITION* posBefore) noexcept;

 private:
  // A node slot. The element is constructed in place only while the node is
  // in the list; a slot on the free list holds raw bytes there.
  struct CNode : __POSITION {
    CNode* m_pNext;  // toward the tail; on the free list, the next free slot
    CNode* m_pPrev;  // toward the head
    alignas(E) unsigned char m_element[sizeof(E)];  // the element, of type E

    E& Element() { return *std::launder(reinterpret_cast<E*>(m_element)); }
    const E& Element() const { return *std::launder(reinterpret_cast<const E*>(m_element)); }
  };
  static_assert(alignof(CNode) <= alignof(CTavPlex),
                "list element type is over-aligned for node blocks");

  static CNode* Node(__POSITION* pos) { return static_cast<CNode*>(pos); }
  static E& Step(__POSITION*& pos, CNode* pTo) {
    E& element = Node(pos)->Element();
    pos = pTo;
    return element;
  }

  void GetFreeNode();
  template <typename... Args>
  CNode* NewNode(CNode* pPrev, CNode* pNext, Args&&... args);
  void FreeNode(CNode* pNode) noexcept;
  __POSITION* LinkAtHead(CNode* pNode) noexcept;
  __POSITION* LinkAtTail(CNode* pNode) noexcept;
  void Unlink(CNode* pNode) noexcept;

  CNode* m_pHead = nullptr;       // first node; null when empty
  CNode* m_pTail = nullptr;       // last node; null when empty
  size_t m_nElements = 0;         // number of elements
  CTavPlex* m_pBlocks = nullptr;  // head of the chain of node blocks
  CNode* m_pFree = nullptr;       // head of the free list
  unsigned int m_nBlockSize;      // nodes per block, at least 1
};

template <typename E, class ETraits>
__POSITION* CTavList<E, ETraits>::InsertBefore(__POSITION* pos, INARGTYPE element) {
  if (pos == nullptr) return AddHead(element);
  CNode* pOld = Node(pos);
  CNode* pNew = NewNode(pOld->m_pPrev, pOld, element);
  if (pOld->m_pPrev != nullptr) {
    pOld->m_pPrev->m_pNext = pNew;
  } else {
    m_pHead = pNew;
  }
  pOld->m_pPrev = pNew;
  return pNew;
}

template <typename E, class ETraits>
__POSITION* CTavList<E, ETraits>::InsertAfter(__POSITION* pos, INARGTYPE element) {
  if (pos == nullptr) return AddTail(element);
  CNode* pOld = Node(pos);
  CNode* pNew = NewNode(pOld, pOld->m_pNext, element);
  if (pOld->m_pNext != nullptr) {
    pOld->m_pNext->m_pPrev = pNew;
  } else {
    m_pTail = pNew;
  }
  pOld->m_pNext = pNew;
  return pNew;
}

template <typename E, class ETraits>
void CTavList<E, ETraits>::RemoveAt(__POSITION* pos) noexcept {
  CNode* pNode = Node(pos);
  Unlink(pNode);
  FreeNode(pNode);
}

template <typename E, class ETraits>
void CTavList<E, ETraits>::RemoveAll() noexcept {
  // The last FreeNode finds the count at 0 and runs this function again
  // from inside; that nested run only clears what is cleared below anyway.
  while (m_nElements > 0) {
    CNode* pNode = m_pHead;
    m_pHead = pNode->m_pNext;
    FreeNode(pNode);
  }
  m_pHead = m_pTail = m_pFree = nullptr;
  if (m_pBlocks != nullptr) {
    m_pBlocks->FreeDataChain();
    m_pBlocks = nullptr;
  }
}

template <typename E, class ETraits>
__POSITION* CTavList<E, ETraits>::Find(INARGTYPE element, __POSITION* posStartAfter) const {
  CNode* pNode = posStartAfter != nullptr ? Node(posStartAfter)->m_pNext : m_pHead;
  for (; pNode != nullptr; pNode = pNode->m_pNext) {
    if (ETraits::CompareElements(pNode->Element(), element)) return pNode;
  }
  return nullptr;
}

template <typename E, class ETraits>
__POSITION* CTavList<E, ETraits>::FindIndex(size_t nIndex) const {
  if (nIndex >= m_nElements) return nullptr;
  CNode* pNode = m_pHead;
  for (; nIndex > 0; nIndex--) pNode = pNode->m_pNext;
  return pNode;
}

template <typename E, class ETraits>
void CTavList<E, ETraits>::MoveToHead(__POSITION* pos) noexcept {
  CNode* pNode = Node(pos);
  if (pNode == m_pHead) return;
  Unlink(pNode);
  pNode->m_pPrev = nullptr;
  pNode->m_pNext = m_pHead;
  LinkAtHead(pNode);
}

template <typename E, class ETraits>
void CTavList<E, ETraits>::MoveToTail(__POSITION* pos) noexcept {
  CNode* pNode = Node(pos);
  if (pNode == m_pTail) return;
  Unlink(pNode);
  pNode->m_pNext = nullptr;
  pNode->m_pPrev = m_pTail;
  LinkAtTail(pNode);
}

template <typename E, class ETraits>
void CTavList<E, ETraits>::MoveBefore(__POSITION* pos, __POSITION* posBefore) noexcept {
  if (posBefore == nullptr) {
    MoveToTail(pos);
    return;
  }
  CNode* pNode = Node(pos);
  CNode* pBefore = Node(posBefore);
  if (pNode == pBefore || pNode->m_pNext == pBefore) return;
  Unlink(pNode);
  pNode->m_pNext = pBefore;
  pNode->m_pPrev = pBefore->m_pPrev;
  if (pBefore->m_pPrev != nullptr) {
    pBefore->m_pPrev->m_pNext = pNode;
  } else {
    m_pHead = pNode;
  }
  pBefore->m_pPrev = pNode;
}

template <typename E, class ETraits>
void CTavList<E, ETraits>::GetFreeNode() {
  if (m_pFree != nullptr) return;
  CTavPlex* pBlock = CTavPlex::Create(m_pBlocks, m_nBlockSize, sizeof(CNode));
  if (pBlock == nullptr) ThrowMemoryException();
  // Pushed from the last slot down, so a fresh block hands out its nodes in
  // address order and a list built in one go lies compact in memory.
  CNode* pSlots = static_cast<CNode*>(pBlock->data());
  for (size_t i = m_nBlockSize; i-- > 0;) {
    pSlots[i].m_pNext = m_pFree;
    m_pFree = &pSlots[i];
  }
}

template <typename E, class ETraits>
template <typename... Args>
typename CTavList<E, ETraits>::CNode* CTavList<E, ETraits>::NewNode(CNode* pPrev, CNode* pNext,
                                                                    Args&&... args) {
  GetFreeNode();
  CNode* pNode = m_pFree;
  // The slot's link is read before the element is built over the node: if
  // the element's constructor throws, the free list is still whole.
  CNode* pNextFree = pNode->m_pNext;
  ::new (static_cast<void*>(pNode->m_element)) E(std::forward<Args>(args)...);
  m_pFree = pNextFree;
  pNode->m_pPrev = pPrev;
  pNode->m_pNext = pNext;
  m_nElements++;
  return pNode;
}

template <typename E, class ETraits>
void CTavList<E, ETraits>::FreeNode(CNode* pNode) noexcept {
  std::destroy_at(&pNode->Element());
  pNode->m_pNext = m_pFree;
  m_pFree = pNode;
  m_nElements--;
  if (m_nElements == 0) RemoveAll();
}

template <typename E, class ETraits>
__POSITION* CTavList<E, ETraits>::LinkAtHead(CNode* pNode) noexcept {
  if (m_pHead != nullptr) {
    m_pHead->m_pPrev = pNode;
  } else {
    m_pTail = pNode;
  }
  m_pHead = pNode;
  return pNode;
}

template <typename E, class ETraits>
__POSITION* CTavList<E, ETraits>::LinkAtTail(CNode* pNode) noexcept {
  if (m_pTail != nullptr) {
    m_pTail->m_pNext = pNode;
  } else {
    m_pHead = pNode;
  }
  m_pTail = pNode;
  return pNode;
}

template <typename E, class ETraits>
void CTavList<E, ETraits>::Unlink(CNode* pNode) noexcept {
  if (pNode->m_pPrev != nullptr) {
    pNode->m_pPrev->m_pNext = pNode->m_pNext;
  } else {
    m_pHead = pNode->m_pNext;
  }
  if (pNode->m_pNext != nullptr) {
    pNode->m_pNext->m_pPrev = pNode->m_pPrev;
  } else {
    m_pTail = pNode->m_pPrev;
  }
}

}  // namespace TAV
