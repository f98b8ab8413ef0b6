// tav-tree-mvc-column.cpp: columns: setters, preparing and measuring
// cells, cell events and the search index's life.
#include "ui/views/tav-tree-mvc-column.h"

#include "ui/views/tav-tree-mvc-internal.h"

CTavUITreeMVCColumn::CTavUITreeMVCColumn()
    : m_spHeader(new CTavUITreeMVCTextRenderer), m_spBody(new CTavUITreeMVCTextRenderer) {}

CTavUITreeMVCColumn::~CTavUITreeMVCColumn() = default;

CTavUITreeMVCColumn* CTavUITreeMVCColumn::ID(int nId) {
  m_nId = nId;
  return this;
}
CTavUITreeMVCColumn* CTavUITreeMVCColumn::Title(const TAV::CStringT<char16_t>& sTitle) {
  m_sTitle = sTitle;
  return this;
}
CTavUITreeMVCColumn* CTavUITreeMVCColumn::ModelIndex(int nColumn) {
  m_nModelColumn = m_nSearchColumn = nColumn;
  return this;
}
CTavUITreeMVCColumn* CTavUITreeMVCColumn::ModelSearchIndex(int nColumn) {
  m_nSearchColumn = nColumn;
  return this;
}
CTavUITreeMVCColumn* CTavUITreeMVCColumn::DataFunc(CTavUITreeMVCColumn::DataFn pfn) {
  m_pfnData = pfn;
  return this;
}
CTavUITreeMVCColumn* CTavUITreeMVCColumn::DataFuncWithCustomData(CTavUITreeMVCColumn::DataFn pfn,
                                                                 void* pData) {
  m_pfnData = pfn;
  m_pDataFuncData = pData;
  return this;
}
CTavUITreeMVCColumn* CTavUITreeMVCColumn::TrackDataFunc(CTavUITreeMVCColumn::TrackDataFn pfn) {
  m_pfnTrackData = pfn;
  return this;
}
CTavUITreeMVCColumn* CTavUITreeMVCColumn::HeaderRenderer(CTavUITreeMVCRenderer* pRenderer) {
  if (pRenderer == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return this;
  }
  m_spHeader = pRenderer;
  return this;
}
CTavUITreeMVCColumn* CTavUITreeMVCColumn::BinRenderer(CTavUITreeMVCRenderer* pRenderer) {
  if (pRenderer == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return this;
  }
  m_spBody = pRenderer;
  return this;
}
CTavUITreeMVCColumn* CTavUITreeMVCColumn::MinResizeWidth(int nWidth) {
  m_nMinResizeWidth = nWidth;
  return this;
}
CTavUITreeMVCColumn* CTavUITreeMVCColumn::ProgressBar(int nColumn) {
  m_nProgressColumn = nColumn;
  return this;
}
CTavUITreeMVCColumn* CTavUITreeMVCColumn::ProgressBarMarginVert(int nMargin) {
  m_nProgressMarginVert = nMargin;
  return this;
}

void CTavUITreeMVCColumn::SetProperty(int nId, const CTavUIVariant& value) {
  m_spHeader->SetProperty(nId, value);
  m_spBody->SetProperty(nId, value);
}

void CTavUITreeMVCColumn::PrepareRenderer(bool bHeader, CTavUITreeMVCModel* pModel,
                                          const CTavUITreeMVCIter& item, unsigned nStateFlags) {
  CTavUITreeMVCRenderer* pRenderer = bHeader ? m_spHeader : m_spBody;
  if (pModel == nullptr || pRenderer == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  pRenderer->Reset();
  pRenderer->StateFromFlags(nStateFlags);
  if (!bHeader && m_pfnData != nullptr) {
    m_pfnData(*this, pRenderer, pModel, item);
    return;
  }
  if (m_nModelColumn < 0) return;
  if (m_nModelColumn >= pModel->GetColumnCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  pRenderer->SetCellValue(pModel->GetValue(item, static_cast<uint16_t>(m_nModelColumn)));
}

bool CTavUITreeMVCColumn::MeasureCell(bool bHeader, CTavUITreeMVCModel* pModel,
                                      const CTavUITreeMVCIter& item, int nIndent, TavSize& size) {
  PrepareRenderer(bHeader, pModel, item, 0);
  if (bHeader) return m_spHeader->GetCellPreferredSize(size);
  size.width = m_nEffectiveWidth > 0 ? m_nEffectiveWidth - nIndent : -1;
  return m_spBody->GetCellPreferredSize(size);
}

void CTavUITreeMVCColumn::GetTrackData(CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item,
                                       CTavUITreeMVCTrackData* pData) {
  if (pData == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  pData->m_nValue = 0;
  if (m_pfnTrackData != nullptr) m_pfnTrackData(*this, pData, pModel, item);
}

bool CTavUITreeMVCColumn::PassEventToController(bool bHeader, CTavUIEvent* pEvent,
                                                CTavUITreeMVCModel* pModel,
                                                const CTavUITreeMVCIter& item,
                                                const TavSize& cellSize, const TavPoint& point,
                                                bool bFocused, bool bTracked) {
  CTavUITreeMVCRenderer* pRenderer = bHeader ? m_spHeader : m_spBody;
  CTavUITreeMVCController* pController =
      pRenderer != nullptr ? pRenderer->GetController() : nullptr;
  if (pController == nullptr || pEvent == nullptr) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  if (pEvent->m_nEventCode != 4 && pEvent->m_nEventCode != 5) {
    TAV_TREE_MVC_SOFT_FAIL();
    return false;
  }
  // The controller may drop the renderer's last other reference.
  CRefCountingPtr<CTavUITreeMVCController> spKeep(pController);
  if (!bHeader) {
    PrepareRenderer(
        false, pModel, item,
        (bFocused ? kTavTreeMVCStateFocused : 0u) | (bTracked ? kTavTreeMVCStateTracked : 0u));
  }
  CTavUITreeMVCController::EventData data;
  data.pModel = pModel;
  data.item = item;
  data.nModelColumn = m_nModelColumn;
  data.cellSize = cellSize;
  data.point = point;
  void* pSaved = pEvent->m_pExtraData;
  pEvent->m_pExtraData = &data;
  const bool bHandled = pEvent->m_nEventCode == 4 ? pController->OnMouseEvent(pEvent)
                                                  : pController->OnKeyboardEvent(pEvent);
  pEvent->m_pExtraData = pSaved;
  return bHandled;
}

CTavUITreeMVCSearchIndex* CTavUITreeMVCColumn::CreateSearchIndex(CTavUITreeMVCModel* pModel) {
  if (pModel == nullptr || m_nSearchColumn < 0 || m_nSearchColumn >= pModel->GetColumnCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return nullptr;
  }
  m_spIndex.Free();
  m_spIndex.Attach(new CTavUITreeMVCSearchIndex);
  m_spIndex->Build(pModel, m_nSearchColumn);
  return m_spIndex;
}

CTavUITreeMVCSearchIndex* CTavUITreeMVCColumn::GetCurrentSearchIndex(CTavUITreeMVCModel* pModel) {
  if (m_spIndex != nullptr && m_spIndex->IsCurrent(pModel)) return m_spIndex;
  return CreateSearchIndex(pModel);
}

void CTavUITreeMVCColumn::UpdateSearchIndex(CTavUITreeMVCModel* pModel,
                                            CTavUITreeMVCModel::ModelEvent event,
                                            const CTavUITreeMVCIter& item) {
  if (m_spIndex == nullptr) return;
  if (pModel == nullptr || m_nSearchColumn < 0 || m_nSearchColumn >= pModel->GetColumnCount()) {
    TAV_TREE_MVC_SOFT_FAIL();
    return;
  }
  m_spIndex->Update(pModel, m_nSearchColumn, event, item);
}
