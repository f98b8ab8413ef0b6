// tav-tree-mvc-column.h: `CTavUITreeMVCColumn`, one column of a tree or
// list view: which model column fills its cells and which one its
// type-ahead search reads, the renderers of its header and its cells, how
// a renderer is filled for an item (a data function, or the model value),
// its width, and where mouse and keyboard events on its cells go.
//
// Build columns with the fluent setters:
//
//   CRefCountingPtr<CTavUITreeMVCColumn> spName(new CTavUITreeMVCColumn);
//   spName->ID(1)->Title(u"Name")->ModelIndex(0)->MinResizeWidth(40);
//
// A column always holds a header and a body renderer (text renderers when
// new); a null renderer handed to `HeaderRenderer` or `BinRenderer` is
// refused with a soft assertion and the old one stays. Its search index
// (owned) exists from `CreateSearchIndex` until `DeleteSearchIndex` or
// the column's end and follows the model through `UpdateSearchIndex`;
// `GetCurrentSearchIndex` builds it anew when the model changed items
// without events meanwhile (see tav-tree-mvc-search-index.h).
//
// Failures (no model, a column out of range, a renderer without
// controller, an unknown event code) are soft assertions after which
// nothing is prepared and the result is false or null.
//
// Reference counted (count 0 when new). Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "portable/core/tav-auto-ptr.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "ui/views/tav-tree-mvc-model.h"
#include "ui/views/tav-tree-mvc-renderer.h"
#include "ui/views/tav-tree-mvc-search-index.h"

// The value a view keeps for the hovered cell; its meaning belongs to the
// track data function that fills it.
struct CTavUITreeMVCTrackData {
  uint64_t m_nValue = 0;
};

class CTavUITreeMVCColumn : public CTavReferenceCountingT<CTavUITreeMVCColumn, ITavReference> {
 public:
  // Fills the body renderer for an item in place of the model value.
  using DataFn = void (*)(const CTavUITreeMVCColumn& column, CTavUITreeMVCRenderer* pRenderer,
                          CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item);
  using TrackDataFn = void (*)(const CTavUITreeMVCColumn& column, CTavUITreeMVCTrackData* pData,
                               CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item);

  CTavUITreeMVCColumn();
  ~CTavUITreeMVCColumn() override;
  CTavUITreeMVCColumn(const CTavUITreeMVCColumn&) = delete;
  CTavUITreeMVCColumn& operator=(const CTavUITreeMVCColumn&) = delete;

  // Fluent setters; each returns the column.
  CTavUITreeMVCColumn* ID(int nId);
  CTavUITreeMVCColumn* Title(const TAV::CStringT<char16_t>& sTitle);
  // The model column, and the search column too.
  CTavUITreeMVCColumn* ModelIndex(int nColumn);
  // The search column only (after `ModelIndex` to search another column).
  CTavUITreeMVCColumn* ModelSearchIndex(int nColumn);
  CTavUITreeMVCColumn* DataFunc(DataFn pfn);
  CTavUITreeMVCColumn* DataFuncWithCustomData(DataFn pfn, void* pData);
  CTavUITreeMVCColumn* TrackDataFunc(TrackDataFn pfn);
  // The column takes a reference; the old renderer is released.
  CTavUITreeMVCColumn* HeaderRenderer(CTavUITreeMVCRenderer* pRenderer);
  CTavUITreeMVCColumn* BinRenderer(CTavUITreeMVCRenderer* pRenderer);
  CTavUITreeMVCColumn* MinResizeWidth(int nWidth);
  // The model column whose value draws a progress bar over the cell.
  CTavUITreeMVCColumn* ProgressBar(int nColumn);
  CTavUITreeMVCColumn* ProgressBarMarginVert(int nMargin);

  int GetID() const { return m_nId; }
  TAV::CStringT<char16_t> GetTitle() const { return m_sTitle; }
  int GetModelColumn() const { return m_nModelColumn; }
  int GetSearchColumn() const { return m_nSearchColumn; }
  CTavUITreeMVCRenderer* GetHeaderRenderer() const { return m_spHeader; }
  CTavUITreeMVCRenderer* GetBinRenderer() const { return m_spBody; }
  int GetProgressModelColumn() const { return m_nProgressColumn; }
  int GetProgreessBarMarginVert() const { return m_nProgressMarginVert; }
  // -1 until the view's layout gave the column a width.
  int GetEffectiveWidth() const { return m_nEffectiveWidth; }
  void SetEffectiveWidth(int nWidth) { m_nEffectiveWidth = nWidth; }
  int GetMinResizeWidth() const { return m_nMinResizeWidth; }
  CTavUITreeMVCSearchIndex* GetSearchIndex() const { return m_spIndex; }
  void SetDataFuncData(void* pData) { m_pDataFuncData = pData; }
  void* GetDataFuncData() const { return m_pDataFuncData; }

  // Sets the style property on both renderers.
  void SetProperty(int nId, const CTavUIVariant& value);
  // Resets the header or body renderer, gives it the state word and fills
  // it for the item: the data function (body only) or the model value of
  // the model column (none when the model column is negative).
  void PrepareRenderer(bool bHeader, CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item,
                       unsigned nStateFlags);
  // The cell's preferred size; the body is measured within the effective
  // width less `nIndent` (-1, no limit, while the width is not positive).
  bool MeasureCell(bool bHeader, CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item,
                   int nIndent, TavSize& size);
  // 0, then the track data function, if any.
  void GetTrackData(CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item,
                    CTavUITreeMVCTrackData* pData);
  // Hands a mouse (code 4) or keyboard (code 5) event to the renderer's
  // controller, the body renderer prepared for the item (state bits 0 and
  // 1 from the two flags), with the event's `m_pExtraData` pointing at the
  // cell's `EventData` during the call (restored after). True: handled.
  bool PassEventToController(bool bHeader, CTavUIEvent* pEvent, CTavUITreeMVCModel* pModel,
                             const CTavUITreeMVCIter& item, const TavSize& cellSize,
                             const TavPoint& point, bool bFocused, bool bTracked);

  // Builds and keeps a new index over the search column; null (after a
  // soft assertion) without a model or with the column out of range.
  CTavUITreeMVCSearchIndex* CreateSearchIndex(CTavUITreeMVCModel* pModel);
  // The index, built anew when there is none or it is not current.
  CTavUITreeMVCSearchIndex* GetCurrentSearchIndex(CTavUITreeMVCModel* pModel);
  // Passes one model event to the index, if any.
  void UpdateSearchIndex(CTavUITreeMVCModel* pModel, CTavUITreeMVCModel::ModelEvent event,
                         const CTavUITreeMVCIter& item);
  void DeleteSearchIndex() { m_spIndex.Free(); }

 private:
  int32_t m_nId = 0;
  int32_t m_nModelColumn = -1;
  int32_t m_nSearchColumn = -1;
  int32_t m_nProgressColumn = -1;
  int32_t m_nProgressMarginVert = 0;
  TAV::CStringT<char16_t> m_sTitle;
  int32_t m_nEffectiveWidth = -1;
  int32_t m_nMinResizeWidth = 0;
  CRefCountingPtr<CTavUITreeMVCRenderer> m_spHeader;
  CRefCountingPtr<CTavUITreeMVCRenderer> m_spBody;
  TAV::CTavAutoPtr<CTavUITreeMVCSearchIndex> m_spIndex;
  DataFn m_pfnData = nullptr;
  void* m_pDataFuncData = nullptr;
  TrackDataFn m_pfnTrackData = nullptr;
};
