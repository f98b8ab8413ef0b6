// tav-tree-mvc-search-index.cpp: the prefix tree of the type-ahead search.
#include "ui/views/tav-tree-mvc-search-index.h"

#include <algorithm>

#include "portable/core/tav-ctype.h"
#include "portable/core/tav-list.h"
#include "portable/core/tav-string-util.h"
#include "ui/views/tav-tree-mvc-internal.h"

namespace {

bool ColumnOk(const CTavUITreeMVCModel* pModel, int nColumn) {
  if (pModel == nullptr || nColumn < 0 || nColumn >= pModel->GetColumnCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  return true;
}

}  // namespace

CTavUITreeMVCSearchIndex::Node* CTavUITreeMVCSearchIndex::Node::Find(char16_t ch) const {
  auto it = std::lower_bound(children.begin(), children.end(), ch,
                             [](const std::unique_ptr<Node>& p, char16_t c) { return p->key < c; });
  // lower_bound stops at the first key not less than ch, which may be a larger one, so equality
  // still has to be tested.
  return it != children.end() && (*it)->key == ch ? it->get() : nullptr;
}

CTavUITreeMVCSearchIndex::Node* CTavUITreeMVCSearchIndex::Node::FindOrAdd(char16_t ch) {
  auto it = std::lower_bound(children.begin(), children.end(), ch,
                             [](const std::unique_ptr<Node>& p, char16_t c) { return p->key < c; });
  if (it != children.end() && (*it)->key == ch) return it->get();
  auto p = std::make_unique<Node>();
  p->key = ch;
  // Inserting at the lower_bound position keeps the keys sorted, as the binary searches need:
  // adding c to a and d puts it before d. The vector may move its elements, but the nodes live
  // behind unique_ptr, so Node pointers held elsewhere stay valid.
  return children.insert(it, std::move(p))->get();
}

CTavUITreeMVCSearchIndex::CTavUITreeMVCSearchIndex() = default;
CTavUITreeMVCSearchIndex::~CTavUITreeMVCSearchIndex() = default;

void CTavUITreeMVCSearchIndex::Build(CTavUITreeMVCModel* pModel, int nColumn) {
  if (!ColumnOk(pModel, nColumn)) return;
  // Nothing is cleared first, so a full rebuild starts from a new index object. The count saved
  // here is what IsCurrent later compares with the model's.
  m_nUnsentAtBuild = pModel->GetUnsentChangeCount();
  TAV::CTavList<CTavUITreeMVCIter> queue(10);
  CTavUITreeMVCIter child;
  // A default iterator stands for the root, so this seeds the queue with the top-level items. An
  // empty model leaves the queue empty and the index without entries.
  if (pModel->GetIterator(CTavUITreeMVCIter(), child)) {
    do queue.AddTail(child);
    while (pModel->GetNext(child));
  }
  while (!queue.IsEmpty()) {
    const CTavUITreeMVCIter item = queue.RemoveHead();
    AddValue(pModel, item, nColumn);
    // Children join the tail while items leave the head, which gives the level-by-level order
    // without recursion, however deep the tree is.
    if (pModel->GetIterator(item, child)) {
      do queue.AddTail(child);
      while (pModel->GetNext(child));
    }
  }
}

void CTavUITreeMVCSearchIndex::AddValue(CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item,
                                        int nColumn) {
  if (!ColumnOk(pModel, nColumn)) return;
  TAV::CStringT<char16_t> sText =
      GfUtf8ToUnicode(pModel->GetValue(item, static_cast<uint16_t>(nColumn)));
  // The text is kept in its original case; RemoveValue lower-cases it again to walk the same path.
  m_texts.SetAt(item, sText);
  sText.MakeLower();
  Node* pNode = &m_root;
  for (int i = 0; i < sText.GetLength(); i++) {
    const char16_t ch = sText[i];
    // A space sends the walk back to the root, so each word starts its own path. "New York" files
    // the item under n, ne, new, y, yo, yor and york.
    if (IsWCharSpace(ch)) {
      pNode = &m_root;
      continue;
    }
    pNode = pNode->FindOrAdd(ch);
    pNode->items.SetAt(item, 1);
  }
}

void CTavUITreeMVCSearchIndex::RemoveValue(CTavUITreeMVCModel*, const CTavUITreeMVCIter& item,
                                           const TAV::CStringT<char16_t>& sText) {
  // The walk mirrors AddValue, so the text must be the one that was indexed, or the item stays in
  // nodes this path does not reach. Nodes left without items remain in the tree.
  const TAV::CStringT<char16_t> sLower = sText.ToLower();
  Node* pNode = &m_root;
  for (int i = 0; i < sLower.GetLength(); i++) {
    const char16_t ch = sLower[i];
    if (IsWCharSpace(ch)) {
      pNode = &m_root;
      continue;
    }
    if (pNode == nullptr) continue;  // this word leads nowhere: skip to the next
    pNode = pNode->Find(ch);
    if (pNode != nullptr) pNode->items.RemoveKey(item);
  }
  m_texts.RemoveKey(item);
}

void CTavUITreeMVCSearchIndex::RemoveValue(CTavUITreeMVCModel* pModel,
                                           const CTavUITreeMVCIter& item, int nColumn) {
  if (!ColumnOk(pModel, nColumn)) return;
  RemoveValue(pModel, item,
              GfUtf8ToUnicode(pModel->GetValue(item, static_cast<uint16_t>(nColumn))));
}

void CTavUITreeMVCSearchIndex::Update(CTavUITreeMVCModel* pModel, int nColumn,
                                      CTavUITreeMVCModel::ModelEvent event,
                                      const CTavUITreeMVCIter& item) {
  if (!ColumnOk(pModel, nColumn)) return;
  switch (event) {
    case CTavUITreeMVCModel::ValueChanged: {
      const TAV::CStringT<char16_t>* pOld = GetIndexedText(item);
      if (pOld == nullptr) {
        TAV_TREE_MVC_SOFT_FAIL();
        return;
      }
      // Copied because RemoveValue deletes the m_texts entry that pOld points into.
      const TAV::CStringT<char16_t> sOld = *pOld;
      RemoveValue(pModel, item, sOld);
      AddValue(pModel, item, nColumn);
      break;
    }
    case CTavUITreeMVCModel::ItemInserted:
      AddValue(pModel, item, nColumn);
      break;
    case CTavUITreeMVCModel::ItemRemoved:
      // Under the text that was indexed: the current value may differ when
      // it changed without an event.
      if (const TAV::CStringT<char16_t>* pOld = GetIndexedText(item)) {
        const TAV::CStringT<char16_t> sOld = *pOld;
        RemoveValue(pModel, item, sOld);
      } else {
        RemoveValue(pModel, item, nColumn);
      }
      break;
    case CTavUITreeMVCModel::ChildrenRemoved:
      break;  // each child's own ItemRemoved follows
  }
}

bool CTavUITreeMVCSearchIndex::Find(const TAV::CStringT<char16_t>& sQuery,
                                    CTavUITreeMVCSearchResults& results) const {
  results.RemoveAll();
  TAV::CStringT<char16_t> sLower = sQuery.ToLower();
  // The added space ends the last word, so it is collected by the same branch as the words before
  // it.
  sLower.AppendChar(u' ');
  const Node* pNode = &m_root;
  for (int i = 0; i < sLower.GetLength(); i++) {
    const char16_t ch = sLower[i];
    if (IsWCharSpace(ch)) {
      // A null node means the word has no match; the root means there was no word, as with an
      // empty query or repeated spaces.
      if (pNode != nullptr && pNode != &m_root) {
        for (__POSITION* pos = pNode->items.GetHeadPosition(); pos != nullptr;) {
          // Matches of several words are merged, not intersected. The value 0 matters to the
          // result view, which marks ancestors with 1.
          results.SetAt(pNode->items.GetNextKey(pos), 0);
        }
      }
      pNode = &m_root;
      continue;
    }
    if (pNode != nullptr) pNode = pNode->Find(ch);
  }
  return !results.IsEmpty();
}

bool CTavUITreeMVCSearchIndex::IsCurrent(const CTavUITreeMVCModel* pModel) const {
  return pModel != nullptr && pModel->GetUnsentChangeCount() == m_nUnsentAtBuild;
}

const TAV::CStringT<char16_t>* CTavUITreeMVCSearchIndex::GetIndexedText(
    const CTavUITreeMVCIter& item) const {
  const auto* pPair = m_texts.Lookup(item);
  // The pointer leads into the map entry and is good only until that item's text is removed.
  return pPair != nullptr ? &pPair->m_value : nullptr;
}
