// tav-tree-mvc-base.cpp: binding the view to a model, loading children
// into the display set, and the row geometry (row heights, expander size,
// level step).
#include "ui/views/tav-tree-mvc-base.h"

#include <algorithm>

#include "ui/views/tav-tree-mvc-internal.h"

CTavUITreeMVCBase::CTavUITreeMVCBase() : m_spExpander(new CTavUITreeMVCExpanderRenderer) {
  m_displaySets.GetAt(m_displaySets.AddTail()).Attach(new DisplaySet);
}

CTavUITreeMVCBase::~CTavUITreeMVCBase() { DisconnectModel(m_spModel); }

void CTavUITreeMVCBase::DisconnectModel(CTavUITreeMVCModel* pModel) {
  if (pModel == nullptr) return;
  for (__POSITION* pos = m_displaySets.GetHeadPosition(); pos != nullptr;) {
    m_displaySets.GetNext(pos)->UnrefModel(pModel);
  }
  pModel->RemoveListenerView(this);
  for (size_t i = 0; i < m_columns.GetCount(); i++) m_columns[i]->DeleteSearchIndex();
  m_rowHeightCache.RemoveAll();
}

void CTavUITreeMVCBase::SetModel(CTavUITreeMVCModel* pModel) {
  // Keep the new model alive even if dropping the old one releases it.
  CRefCountingPtr<CTavUITreeMVCModel> spNew(pModel);
  DisconnectModel(m_spModel);
  m_spModel = spNew;
  if (pModel != nullptr) pModel->AddListenerView(this);
  m_displaySets.RemoveAll();
  m_displaySets.GetAt(m_displaySets.AddTail()).Attach(new DisplaySet);
}

TavSize CTavUITreeMVCBase::ComputeExpanderSize() {
  if (m_expanderSize.width < 0 || m_expanderSize.height < 0) {
    m_expanderSize = TavSize(0, 0);
    if (m_spExpander != nullptr) {
      TavSize expanded = m_expanderSize, collapsed = m_expanderSize;
      m_spExpander->SetCellValue("1");
      m_spExpander->GetCellPreferredSize(expanded);
      m_spExpander->SetCellValue("");
      m_spExpander->GetCellPreferredSize(collapsed);
      m_expanderSize = TavSize::FromDoubles(std::max(expanded.width, collapsed.width),
                                            std::max(expanded.height, collapsed.height));
    }
  }
  return m_expanderSize;
}

int CTavUITreeMVCBase::ComputeItemHeight(const CTavUITreeMVCIter& item) {
  int nHeight = m_spExpander != nullptr ? ComputeExpanderSize().Height() : 0;
  CTavUITreeMVCModel* pModel = m_spModel;
  if (pModel == nullptr) return nHeight;
  const int nStep = m_nLevelStep + m_nLevelIndent;
  int nIndent = nStep;
  CTavUITreeMVCIter key = item;
  const bool bTopLevel = !pModel->GetParent(key);
  if (bTopLevel) key = CTavUITreeMVCIter();
  for (CTavUITreeMVCIter up = key; !up.IsRoot();) {
    nIndent += nStep;
    if (!pModel->GetParent(up)) break;
  }
  int nCached = 0;
  if (!m_bRecomputeItemHeightOnResize && m_rowHeightCache.Lookup(key, nCached)) return nCached;
  for (size_t i = 0; i < m_columns.GetCount(); i++) {
    TavSize size;
    if (m_columns[i]->MeasureCell(false, pModel, item, nIndent, size) && size.Height() > nHeight) {
      nHeight = size.Height();
    }
  }
  if (!m_bRecomputeItemHeightOnResize) m_rowHeightCache.SetAt(key, nHeight);
  return nHeight;
}

int CTavUITreeMVCBase::DisplaySetExpand(unsigned long nIndex) {
  if (m_nLevelStep < 0) {
    const int nSum = ComputeExpanderSize().Width() + m_nLevelIndent;
    m_nLevelStep = nSum > 0 ? nSum : 0;
  }
  DisplaySet* pSet = GetDisplaySet();
  if (!pSet->CheckIndex(nIndex)) {
    TAV_TREE_MVC_SOFT_FAIL();
    return 0;
  }
  CTavUITreeMVCModel* pModel = m_spModel;
  DisplaySetItem parent;
  int nFirstTop = 0;
  bool bNeeded = false;
  if (DisplaySet::IsNil(nIndex)) {
    bNeeded = !pSet->rootExpanded;
  } else {
    bNeeded = !pSet->items[nIndex].IsExpanded();
    parent = pSet->items[nIndex];
    nFirstTop = pSet->items[nIndex + 1].top;
  }
  if (!bNeeded || pModel == nullptr) return 0;
  pSet->rootExpanded = true;
  const int64_t nChildren = DisplaySet::IsNil(nIndex) ? parent.GetChildCount(pModel)
                                                      : pSet->items[nIndex].GetChildCount(pModel);
  if (nChildren <= 0) return 0;

  DisplaySetItems block;
  CTavUITreeMVCIter child;
  if (!pModel->GetIterator(parent.iter, child)) {
    TAV_TREE_MVC_SOFT_FAIL();
    return 0;
  }
  int nTop = nFirstTop;
  for (;;) {
    DisplaySetItem row;
    row.iter = child;
    row.indent = parent.indent + m_nLevelStep;
    if (row.GetChildCount(pModel) > 0) row.flags |= DisplaySetItem::kHasChildren;
    row.top = nTop;
    nTop += ComputeItemHeight(child);
    block.Add(row);
    if (static_cast<int64_t>(block.GetCount()) >= nChildren || !pModel->GetNext(child)) break;
  }
  if (static_cast<int64_t>(block.GetCount()) < nChildren) TAV_TREE_MVC_SOFT_FAIL();

  unsigned long nAt = 0;
  if (!DisplaySet::IsNil(nIndex)) {
    DisplaySetItem& row = pSet->items[nIndex];
    row.flags |= DisplaySetItem::kExpanded;
    row.childCount = static_cast<int64_t>(block.GetCount());
    CTavUITreeMVCIter up = row.iter;
    if (pModel->GetParent(up)) {
      const unsigned long nParentRow = pSet->FindByIter(up);
      if (!DisplaySet::IsNil(nParentRow)) {
        pSet->items[nParentRow].flags |= DisplaySetItem::kHasExpandedChild;
      }
    }
    nAt = nIndex + 1;
  }
  const int nAdded = nTop - nFirstTop;
  pSet->Insert(pModel, nAt, nAdded, block);
  return nAdded;
}
