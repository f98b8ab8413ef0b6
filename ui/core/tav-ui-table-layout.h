// tav-ui-table-layout.h: the table layout, the layout manager behind most
// dialogs. The children of a pane sit in a grid of columns and rows, each
// in a rectangle of cells chosen by its cell parameters (tav-ui-table-
// params.h).
//
// One computation, in one of four modes (minimum, preferred, adjust to a
// size, final layout), answers the four size questions and prepares the
// placement. Per column and per row it decides a length: fixed pixels,
// percent, by content (the largest child) or flexible (a share of what is
// left). The grid placement (which child covers which cells) is cached
// until `Reset`; every size query reruns the length computation.
//
// Kept states survive computations: the length of the last final layout
// and the pins set by callers or by splitter cells, which the next
// computation applies (a proportional pin scales with the layout's size).
//
// Usage, inside a pane:
//   CTavUITableLayout layout;
//   layout.m_nColumnGap = 8;
//   layout.Reset();
//   TavSize pref; layout.GetPreferredSize(&children, pref);
//   layout.UpdateLayout(&children, TavRect(0, 0, 400, 300), true, false);
//
// Children are held without a reference; a pane tells the layout when one
// leaves (`RemoveElement`, `RemoveAll`). A child added without a following
// `Reset` is neither measured nor placed until the next rebuild.
//
// Thread-safety: none; the GUI thread only.
#pragma once

#include <utility>
#include <vector>

#include "portable/core/tav-array.h"
#include "portable/core/tav-map.h"
#include "ui/core/tav-ui-container.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/core/tav-ui-event.h"
#include "ui/core/tav-ui-table-params.h"

class ITavUIElement;

class CTavUITableLayout : public ITavUILayoutManager {
 public:
  enum EnCalcMode { enCalcMin = 0, enCalcPreferred = 1, enCalcAdjust = 2, enCalcFinal = 4 };
  // What native splitter elements tell their own listeners.
  enum EnSplitterNotifyCode { enSplitterMove = 0, enSplitterStart = 1, enSplitterEnd = 2 };

  // Where one child sits.
  class CElementInfo {
   public:
    CTavUITableParams m_params;
    int m_nActualColumn = -1;
    int m_nActualRow = -1;
    int m_nActualColSpan = 1;
    int m_nActualRowSpan = 1;
  };

  // The working state of one column or row during one computation.
  class CColRowState {
   public:
    bool m_bVisible = false;     // covered by a shown child
    int m_nElementCount = 0;     // shown children covering it
    CTavUILength m_length = CTavUILength::flexible();
    bool m_bLengthSet = false;   // decided by a single-span child or a pin
    int m_nMaxPreferred = 0;     // padded, single-span children
    int m_nMaxMin = 0;           // padded, single-span children
    int m_nMaxPercent = 0;       // single-span percent children (modes 0, 1)
    bool m_bPinned = false;
    ITavUIElement* m_pElement = nullptr;  // the child that decided the length
  };

  // Kept between computations, one per column or row.
  class CColRowActualState {
   public:
    // Pins the current length (valid at once).
    void PinCurrent(bool bPin, bool bProportional);
    // Pins from the next final layout, which supplies length and reference.
    void PinNext(bool bPin, bool bProportional);
    void SetAndPin(int nLength, bool bProportional, int nReferenceSize);

    int m_nLength = 0;  // the length of the last final layout
    ITavUIElement* m_pElement = nullptr;
    bool m_bPinned = false;
    bool m_bPinValid = false;  // false: take the pin from the next final layout
    int m_nPinnedLength = 0;
    bool m_bProportional = false;  // scales with the layout's width or height
    int m_nReferenceSize = 0;      // the size the pin was taken at; 0: no scaling
  };

  // Moves the neighbours of a splitter cell on mouse drags and arrow keys.
  // Register one as the splitter's mouse listener and one as its keyboard
  // listener; neither holds a reference to the layout or the splitter.
  class CSplitterHandler
      : public CTavReferenceCountingT<CSplitterHandler,
                                      ITavDelegate_Ret1T<ITavReference, bool, CTavUIEvent*>> {
   public:
    CSplitterHandler(CTavUITableLayout* pLayout, ITavUIElement* pSplitter)
        : m_pLayout(pLayout), m_pSplitter(pSplitter) {}
    // True when the event was handled.
    bool Invoke(CTavUIEvent* pEvent) override;

   private:
    CTavUITableLayout* m_pLayout;
    ITavUIElement* m_pSplitter;
    int m_nRepeatCount = 0;  // arrow-key auto-repeat, at most 500
  };

  CTavUITableLayout();
  ~CTavUITableLayout() {}
  CTavUITableLayout(const CTavUITableLayout&) = delete;
  CTavUITableLayout& operator=(const CTavUITableLayout&) = delete;

  // The layout-manager interface.
  bool GetPreferredSize(ITavUIContainer* pContainer, TavSize& size) override;
  TavSize GetMinSize(ITavUIContainer* pContainer) override;
  bool AdjustSize(ITavUIContainer* pContainer, TavSize& size) override;
  void UpdateLayout(ITavUIContainer* pContainer, const TavRect& rcArea, bool bUpdate,
                    bool bMirror) override;
  bool NeedsViewAreaChangeNotications() const override { return false; }
  void OnChangeViewArea(ITavUIContainer*, const TavRect&, const TavRect&,
                        const TavRect&) override {}
  // The grid is rebuilt at the next use; kept states stay.
  void Reset() override { m_bGridValid = false; }
  // The grid as an HTML fragment for the element dump; empty when the grid
  // is not built.
  TAV::CStringT<char16_t> ToString(const ITavUIContainer* pContainer) const override;

  void RemoveElement(ITavUIElement* pElement);
  void RemoveAll();
  void ExchangeElementsLayoutInfo(ITavUIElement*, ITavUIElement*) { m_bGridValid = false; }
  void ResetAddPosition() { m_nAddColumn = m_nAddRow = -1; }
  void UpdateGrid(ITavUIContainer* pContainer);
  // False when the element has no entry.
  bool GetPosition(ITavUIElement* pElement, int& nColumn, int& nRow, int& nColSpan,
                   int& nRowSpan) const;
  int GetColumn(ITavUIElement* pElement) const;
  int GetRow(ITavUIElement* pElement) const;
  // The length of the last final layout; 0 outside the kept states.
  int GetColumnWidth(int nIndex) const;
  int GetRowHeight(int nIndex) const;
  int GetColumnsCount() const { return m_nColumnsCount; }
  int GetRowsCount() const { return m_nRowsCount; }

  // Pins. An index below 0 is ignored; one beyond the kept states grows
  // them. They take effect at the next computation.
  void PinCurrentColumnWidth(int nIndex, bool bProportional);
  void PinCurrentRowHeight(int nIndex, bool bProportional);
  void PinNextColumnWidth(int nIndex, bool bPin, bool bProportional);
  void PinNextRowHeight(int nIndex, bool bPin, bool bProportional);
  void SetColumnWidth(int nIndex, int nLength, bool bProportional, int nReferenceSize);
  void SetRowHeight(int nIndex, int nLength, bool bProportional, int nReferenceSize);
  void ResetPinnedColRows();

  // Moves the splitter's neighbours by the event's pointer offset from the
  // splitter's centre (the position is in the splitter's coordinates).
  // Always false.
  bool OnSplitterNotify(ITavUIElement* pSplitter, CTavUIEvent* pEvent);

  int m_nColumnGap = 0;  // pixels between two visible columns
  int m_nRowGap = 0;     // pixels between two visible rows

 private:
  struct CChild;   // one child of one computation
  struct CPass;    // the working data of one computation
  struct CAxis;    // column or row view of the working data

  CColRowActualState* KeptState(TAV::CTavArray<CColRowActualState>& kept, int nIndex);
  const CElementInfo* Info(ITavUIElement* pElement) const;
  void CalculateLayout(ITavUIContainer* pContainer, const TavRect& rc, EnCalcMode mode,
                       CPass& pass);
  void CalculateAxis(CPass& pass, CAxis& axis, EnCalcMode mode, int nAvailable, int nFullSize,
                     TAV::CTavArray<CColRowActualState>& kept);
  void CalculateRowsOrCols(bool bForward, CPass& pass, CAxis& axis, int nAvailable,
                           EnCalcMode mode);
  void ApplyPinning(EnCalcMode mode, CAxis& axis, int nFullSize,
                    const TAV::CTavArray<CColRowActualState>& kept);
  void CalculateLengths(EnCalcMode mode, CAxis& axis, int& nAvailable);
  void UpdateActualColRowState(EnCalcMode mode, CAxis& axis, int nFullSize,
                               TAV::CTavArray<CColRowActualState>& kept);
  void AdjustHeights(CPass& pass);
  void LayoutElements(CPass& pass, const TavRect& rc, bool bUpdate, bool bMirror);
  TavSize ResultSize(CPass& pass) const;
  bool ProcessSplitterMovement(bool bColumns, int nChange, const CElementInfo& info,
                               ITavUIElement* pParent, const TavRect& rcParent);
  bool CalculateSplitterMovement(int nChange, bool bColumns, int nIndex, bool bLimitByMin,
                                 int& nApplied, int& nNewLength);

  TAV::CTavMap<ITavUIElement*, CElementInfo> m_elements_info;  // no references held
  bool m_bGridValid = false;
  int m_nColumnsCount = 0;
  int m_nRowsCount = 0;
  int m_nAddColumn = -1;
  int m_nAddRow = -1;
  TAV::CTavArray<CColRowActualState> m_actualColumns;
  TAV::CTavArray<CColRowActualState> m_actualRows;
  // The children in the order of the last grid build, with their entries:
  // a computation takes an entry from here when the container still holds
  // the same element at that index, and looks it up otherwise.
  std::vector<std::pair<ITavUIElement*, const CElementInfo*>> m_order;
};
