// mounter-inode.cpp: the inode table of a volume.
//
// The kernel names files by node id, the file systems behind the mounter
// by path. Every name the kernel looks up gets a node with a 64-bit
// number that is never reused within a mount; a node knows its name and
// parent, so its path can be rebuilt at any time. Reference counts (see
// `SINode`) decide when the kernel has forgotten a node and it can go.
//
// Names are kept as the kernel sends them: Linux file systems keep names
// as bytes, so two names that differ only in Unicode composition are two
// different items and are not merged.
//
// Everything here runs with `m_section` held, except the atomic count
// changes of `CINodeAutoRef` holders, which take it themselves.
#include "mounter/mounter-fs.h"

using CStr = TAV::CStringT<char>;

void SINode::addRef() {
  TAV_ASSERT_EX(m_refCounter <= 10000000, 0, "m_refCounter <= 10000000", 0);
  TAV_ASSERT_EX(m_bValid, 0, "m_bValid", 0);
  m_refCounter.fetch_add(1);
}

int SINode::release(int n) {
  TAV_ASSERT_EX(m_bValid, 0, "m_bValid", 0);
  int nRes = m_refCounter.fetch_sub(n) - n;
  TAV_ASSERT_EX(nRes >= 0, 0, "resRef >= 0", 0);
  return nRes;
}

void SINode::remove() {
  if (m_parent == nullptr) return;
  auto* pPair = m_parent->m_childs.Lookup(m_name);
  if (pPair != nullptr && pPair->m_value == this) m_parent->m_childs.RemoveKey(m_name);
  m_bRemoved = true;
}

CINodeAutoRef::CINodeAutoRef(CMounterFileSystem* pOwner, SINode* pNode, bool bAdopt)
    : m_pOwner(pOwner), m_pnode(pNode) {
  if (m_pnode && !bAdopt) m_pnode->addRef();
}

CINodeAutoRef::~CINodeAutoRef() {
  if (m_pnode == nullptr) return;
  QzCritSecLock lock(m_pOwner->m_section, "~CINodeAutoRef");
  TAV_ASSERT_EX(m_pnode->m_bValid, 0, "m_pnode->m_bValid", 0);
  m_pnode->release(1);
}

SINode* CMounterFileSystem::iNode(uint64_t nInode) {
  if (nInode == FUSE_ROOT_ID) return &m_root;
  QzCritSecLock lock(m_section, "iNode");
  auto* pPair = m_nodeMap.Lookup(nInode);
  if (pPair == nullptr) return nullptr;  // a stale id: the caller answers it
  TAV_ASSERT_EX(pPair->m_value->m_inode != FUSE_ROOT_ID, 0, "pnode->m_inode != FUSE_ROOT_ID", 0);
  return pPair->m_value;
}

CStr CMounterFileSystem::pathWithInode(SINode* pNode) {
  TAV_ASSERT_EX(pNode != nullptr, 0, "pnode", 0);
  if (pNode == nullptr || pNode->m_parent == nullptr) return "/";
  CStr sPath;
  for (SINode* p = pNode; p != nullptr && p->m_parent != nullptr; p = p->m_parent) {
    sPath = CStr("/") + p->m_name + sPath;
  }
  return sPath;
}

SINode* CMounterFileSystem::allocateINode() {
  QzCritSecLock lock(m_section, "allocateINode");
  SINode* pNode = new SINode;
  pNode->m_inode = m_nextInode++;
  m_nodeMap[pNode->m_inode] = pNode;
  return pNode;
}

SINode* CMounterFileSystem::childWithINode(uint64_t nParent, const CStr& sName) {
  SINode* pParent = iNode(nParent);
  if (pParent == nullptr) return nullptr;
  if (sName.IsEmpty() || sName == ".") return pParent;
  if (sName == "..") return pParent->m_parent;
  if (auto* pPair = pParent->m_childs.Lookup(sName)) return pPair->m_value;
  SINode* pNode = allocateINode();
  pNode->m_parent = pParent;
  pNode->m_name = sName;
  pParent->m_childs[sName] = pNode;
  for (SINode* p = pParent; p != nullptr; p = p->m_parent) p->addRef();
  return pNode;
}

void CMounterFileSystem::freeInode(uint64_t nInode) {
  if (nInode == FUSE_ROOT_ID) return;
  QzCritSecLock lock(m_section, "freeInode");
  if (auto* pPair = m_nodeMap.Lookup(nInode)) freeInodeRecursive(pPair->m_value);
}

void CMounterFileSystem::freeInodeRecursive(SINode* pNode) {
  if (pNode == &m_root) return;
  SINode* pParent = pNode->m_parent;
  if (pParent != nullptr && !pNode->m_bRemoved) {
    auto* pPair = pParent->m_childs.Lookup(pNode->m_name);
    TAV_ASSERT_EX(pPair != nullptr, 0, "pnode->m_parent->m_childs.Lookup(pnode->m_name)", 0);
    if (pPair != nullptr && pPair->m_value == pNode) pParent->m_childs.RemoveKey(pNode->m_name);
  }
  m_nodeMap.RemoveKey(pNode->m_inode);
  pNode->m_bValid = false;
  delete pNode;
  // Each ancestor held one reference for this node; one that reaches 0 goes
  // too, and gives back its own share to the ancestors above it.
  for (SINode* p = pParent; p != nullptr;) {
    SINode* pUp = p->m_parent;
    if (p->release(1) == 0 && p != &m_root) {
      freeInodeRecursive(p);
      return;  // that call released the rest of the chain
    }
    p = pUp;
  }
}

// Moves `pNode` (with the subtree below it) to `sNewName` in `pNewParent`.
// Every ancestor holds one reference per node below it, so the new chain
// gains and the old chain gives back one per node of the subtree; shared
// ancestors end where they began. The old chain can reach 0 only on its
// last give-back, so no freed node is touched again.
void CMounterFileSystem::moveNode(SINode* pNode, SINode* pNewParent, const CStr& sNewName) {
  SINode* pOld = pNode->m_parent;
  int nSubtree = 0;
  TAV::CTavList<SINode*> todo;
  todo.AddTail(pNode);
  while (!todo.IsEmpty()) {
    SINode* p = todo.RemoveHead();
    ++nSubtree;
    for (__POSITION* pos = p->m_childs.GetStartPosition(); pos != nullptr;)
      todo.AddTail(p->m_childs.GetNextValue(pos));
  }
  if (auto* pPair = pOld->m_childs.Lookup(pNode->m_name)) {
    if (pPair->m_value == pNode) pOld->m_childs.RemoveKey(pNode->m_name);
  }
  pNode->m_parent = pNewParent;
  pNode->m_name = sNewName;
  pNewParent->m_childs[sNewName] = pNode;
  for (SINode* p = pNewParent; p != nullptr; p = p->m_parent) p->m_refCounter += nSubtree;
  // One give-back per subtree node along the old chain; a node that reaches
  // 0 is freed, which gives back its own share above it.
  for (int i = 0; i < nSubtree; ++i) {
    for (SINode* p = pOld; p != nullptr;) {
      SINode* pUp = p->m_parent;
      if (p->release(1) == 0 && p != &m_root) {
        freeInodeRecursive(p);
        break;
      }
      p = pUp;
    }
  }
}

void CMounterFileSystem::freeAllNodes() {
  for (__POSITION* pos = m_nodeMap.GetStartPosition(); pos != nullptr;) {
    SINode* p = m_nodeMap.GetNextValue(pos);
    p->m_bValid = false;
    delete p;
  }
  m_nodeMap.RemoveAll();
  m_root.m_childs.RemoveAll();
}
