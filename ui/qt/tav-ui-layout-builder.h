// tav-ui-layout-builder.h: the fluent builders that fill table and box
// panes, and `CTavUISpace`, the empty element.
//
// A builder keeps one pending element and the cell properties gathered
// for it; the next `Add`, `InsertBefore`, `AddToTail`, `EndRow` or
// `EndLayout` commits it: the element becomes a child of the pane first,
// then its cell properties arrive, then the layout is told its grid is out
// of date. The table builder drops cell settings made while nothing is
// pending; the box builder keeps them for the next element. `RowGap` and
// `ColumnGap` go to the owner element at once.
//
//   pane->Layout().Add(a)->Width(10)->Add(b)->Flexy()->EndRow()->EndLayout();
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include "portable/core/tav-array.h"
#include "portable/core/tav-ref-ptr.h"
#include "ui/core/tav-ui-style-props.h"
#include "ui/core/tav-ui-table-params.h"
#include "ui/qt/tav-ui-native.h"

class CTavUIPane;
class CTavUITablePane;
class CTavUITableLayout;
class CTavUIBoxLayout;
class CTavUIGroupBox;
class CTavUISplitter;
class CTavUIButton;
class CTavUIRadioButton;
class CTavUIEdit;
class CTavUIButtonFrame;
class CTavUIRadioGroup;

// A native element without a view: it takes a cell and shows nothing.
class CTavUISpace : public CTavUIElementNativeBase {
 public:
  CTavUISpace() : CTavUIElementNativeBase(nullptr) {}
  QWidget* GetView() override { return nullptr; }
};

// The cell settings every builder writes, each through the builder's
// `SetProperty`, in the order given (lengths: mode, then value).
template <class B>
class CTavUICellSettingsT {
 public:
  B* Flexy() { return Len_(true, 2, 0)->Len_(false, 2, 0); }
  B* FlexyWidth() { return Len_(true, 2, 0); }
  B* FlexyHeight() { return Len_(false, 2, 0); }
  B* Width(int n) { return Len_(true, 0, n); }
  B* Height(int n) { return Len_(false, 0, n); }
  B* Width(const CTavUILength& l) { return Len_(true, static_cast<int>(l.m_mode), l.m_nValue); }
  B* Height(const CTavUILength& l) { return Len_(false, static_cast<int>(l.m_mode), l.m_nValue); }
  B* WidthPercents(int n) { return Len_(true, 1, n); }
  B* HeightPercents(int n) { return Len_(false, 1, n); }
  B* WidthByContent() { return Len_(true, 3, 0); }
  B* HeightByContent() { return Len_(false, 3, 0); }
  B* HorizFill(bool b) { return P_(EnTavUIStyleId::CellHorizontalFill, b); }
  B* VertFill(bool b) { return P_(EnTavUIStyleId::CellVerticalFill, b); }
  // The fill of the direction false, then its alignment.
  B* HorizAlign(EnTavUIHorizAlignment h) {
    HorizFill(false);
    return P_(EnTavUIStyleId::CellHorizontalAlign, static_cast<int>(h));
  }
  B* VertAlign(EnTavUIVertAlignment v) {
    VertFill(false);
    return P_(EnTavUIStyleId::CellVerticalAlign, static_cast<int>(v));
  }
  B* AlignLeft() { return HorizAlign(enTavUIHorizLeft); }
  B* AlignRight() { return HorizAlign(enTavUIHorizRight); }
  B* AlignTop() { return VertAlign(enTavUIVertTop); }
  B* AlignBottom() { return VertAlign(enTavUIVertBottom); }
  // Both fills false, then both alignments.
  B* Align(EnTavUIHorizAlignment h, EnTavUIVertAlignment v) {
    HorizFill(false);
    VertFill(false);
    P_(EnTavUIStyleId::CellHorizontalAlign, static_cast<int>(h));
    return P_(EnTavUIStyleId::CellVerticalAlign, static_cast<int>(v));
  }
  B* Center() { return Align(enTavUIHorizCenter, enTavUIVertCenter); }
  B* CenterHoriz() { return HorizAlign(enTavUIHorizCenter); }
  B* CenterVert() { return VertAlign(enTavUIVertCenter); }
  B* Padding(int l, int t, int r, int b) {
    P_(EnTavUIStyleId::CellPaddingLeft, l);
    P_(EnTavUIStyleId::CellPaddingTop, t);
    P_(EnTavUIStyleId::CellPaddingRight, r);
    return P_(EnTavUIStyleId::CellPaddingBottom, b);
  }
  B* Padding(int a) { return Padding(a, a, a, a); }
  B* LeftPadding(int n) { return P_(EnTavUIStyleId::CellPaddingLeft, n); }
  B* TopPadding(int n) { return P_(EnTavUIStyleId::CellPaddingTop, n); }
  B* RightPadding(int n) { return P_(EnTavUIStyleId::CellPaddingRight, n); }
  B* BottomPadding(int n) { return P_(EnTavUIStyleId::CellPaddingBottom, n); }
  // ColumnGap, then RowGap (to the owner element).
  B* Gaps(int n) {
    P_(EnTavUIStyleId::ColumnGap, n);
    return P_(EnTavUIStyleId::RowGap, n);
  }
  B* RowGap(int n) { return P_(EnTavUIStyleId::RowGap, n); }
  B* ColumnGap(int n) { return P_(EnTavUIStyleId::ColumnGap, n); }

 protected:
  B* P_(int nId, const CTavUIVariant& v) {
    static_cast<B*>(this)->SetProperty(nId, v);
    return static_cast<B*>(this);
  }
  B* Len_(bool bWidth, int nMode, int nValue) {
    P_(bWidth ? EnTavUIStyleId::CellWidthLengthMode : EnTavUIStyleId::CellHeightLengthMode,
       nMode);
    return P_(bWidth ? EnTavUIStyleId::CellWidthLengthValue
                     : EnTavUIStyleId::CellHeightLengthValue,
              nValue);
  }
};

class CTavUITableLayoutBuilder : public CTavUICellSettingsT<CTavUITableLayoutBuilder> {
 public:
  using Builder = CTavUITableLayoutBuilder;

  CTavUITableLayoutBuilder(CTavUIPane* pContainer, CTavUITableLayout* pLayout,
                           ITavUIElement* pOwner);
  CTavUITableLayoutBuilder(const CTavUITableLayoutBuilder&) = delete;
  CTavUITableLayoutBuilder& operator=(const CTavUITableLayoutBuilder&) = delete;

  void SetContainer(CTavUIPane* pContainer) { m_pContainer = pContainer; }
  // 85, 86 to the owner; 89-122 to the pending cell; others a usage error.
  void SetProperty(int nId, const CTavUIVariant& value);

  // --- Placement
  Builder* Add(ITavUIElement* pElement);
  Builder* Add(CTavUIElementNativeBase* pElement);
  Builder* AddRow(ITavUIElement* pElement);
  Builder* AddRow(CTavUIElementNativeBase* pElement);
  Builder* InsertBefore(ITavUIElement* pBefore);
  Builder* AddToTail();
  void AddPendingElement();
  Builder* EndRow();
  Builder* EndTable();
  ITavUIElement* EndLayout();
  Builder* SkipColumns(int n);
  Builder* SkipRows(int n);
  void GetAddedElements(TAV::CTavArray<CRefCountingPtr<ITavUIElement>>& out) const;
  void ClearAddedElementsList() { m_addedElements.RemoveAll(); }

  // --- Factories
  Builder* AddPane(const char16_t* pszTitle, CTavUITablePane** ppPane);
  Builder* AddPane(CTavUITablePane** ppPane);
  Builder* AddSpace(CTavUISpace** ppSpace = nullptr);
  Builder* AddFlexySpace(CTavUISpace** ppSpace = nullptr);
  Builder* AddGroupBox(const char16_t* pszTitle, ITavUIElement* pContent,
                       CTavUIGroupBox** ppGroupBox = nullptr);

  // Controls. `AddButton`: from the text id when it is not 0, else the
  // text; `ID` only for an id not 0; the delegate (when given) as click
  // handler. `AddRadioButton`: the text, the delegate, `Checked`; the id
  // forms set `ID` even for 0. `AddEdit`: flexible width; the id form sets
  // `ID` even for 0. The frames are added plainly (not as native
  // elements); `AddButtonPane` wraps a new untitled table pane.
  using TavClickDelegate = ITavDelegate_Ret0T<ITavReference, bool>;
  Builder* AddButton(int nId, int nTextId, const char16_t* pszText, TavClickDelegate* pOnClick,
                     CTavUIButton** ppButton = nullptr);
  Builder* AddButton(const char16_t* pszText, TavClickDelegate* pOnClick = nullptr,
                     CTavUIButton** ppButton = nullptr);
  Builder* AddButton(int nTextId, TavClickDelegate* pOnClick = nullptr,
                     CTavUIButton** ppButton = nullptr);
  Builder* AddButton(int nId, const char16_t* pszText, TavClickDelegate* pOnClick = nullptr,
                     CTavUIButton** ppButton = nullptr);
  Builder* AddButton(int nId, int nTextId, TavClickDelegate* pOnClick,
                     CTavUIButton** ppButton = nullptr);
  Builder* AddRadioButton(const char16_t* pszText, bool bChecked,
                          TavClickDelegate* pOnClick = nullptr,
                          CTavUIRadioButton** ppButton = nullptr);
  Builder* AddRadioButton(int nId, const char16_t* pszText, bool bChecked,
                          TavClickDelegate* pOnClick = nullptr,
                          CTavUIRadioButton** ppButton = nullptr);
  Builder* AddRadioButton(CTavUIRadioButton* pButton);
  Builder* AddEdit(CTavUIEdit** ppEdit = nullptr);
  Builder* AddEdit(int nId, CTavUIEdit** ppEdit);
  Builder* AddButtonPane(CTavUITablePane** ppPane = nullptr);
  Builder* AddButtonFrame(ITavUIElement* pContent, CTavUIButtonFrame** ppFrame = nullptr);
  Builder* AddToolbarButtonFrame(ITavUIElement* pContent, CTavUIButtonFrame** ppFrame = nullptr);
  // The pending radio button joins the group: a click on it checks it
  // (reports "m_pCurrentRadioButton" without a pending radio button).
  Builder* RadioGroup(CTavUIRadioGroup& group);

  // A splitter bar (made when null) between the columns (vertical) or rows
  // (horizontal), 4 points thick, with the table's splitter support as its
  // mouse and key listener.
  Builder* AddVertSplitter(ITavUIElement* pSplitter);
  Builder* AddVertSplitter(CTavUISplitter** ppSplitter);
  Builder* AddHorizSplitter(ITavUIElement* pSplitter);
  Builder* AddHorizSplitter(CTavUISplitter** ppSplitter);

  // --- The pending element
  Builder* ElementColor(const CTavUIColor* pColor);
  Builder* ElementVisible(bool b);
  Builder* ElementHidden() { return ElementVisible(false); }
  Builder* ElementEnabled(bool b);
  Builder* ElementDisabled() { return ElementEnabled(false); }
  Builder* ElementTransparent();
  Builder* ClosesWindow(int nCode);
  Builder* GetElementPtr(ITavUIElement** ppElement);

  // --- Cell settings beyond the common ones
  using CTavUICellSettingsT<CTavUITableLayoutBuilder>::Padding;
  Builder* ByContent() { return WidthByContent()->HeightByContent(); }
  Builder* Size(int w, int h) { return Width(w)->Height(h); }
  Builder* Size(const CTavUILength& w, const CTavUILength& h) { return Width(w)->Height(h); }
  Builder* Fill(bool h, bool v) { return HorizFill(h)->VertFill(v); }
  Builder* Fill() { return Fill(true, true); }
  // Left = right = h, top = bottom = v.
  Builder* Padding(int h, int v) { return CTavUICellSettingsT::Padding(h, v, h, v); }
  Builder* HorizPadding(int l, int r) { return LeftPadding(l)->RightPadding(r); }
  Builder* VertPadding(int t, int b) { return TopPadding(t)->BottomPadding(b); }
  Builder* ColumnSplitter() { return P_(EnTavUIStyleId::IsColumnSplitter, true); }
  Builder* RowSplitter() { return P_(EnTavUIStyleId::IsRowSplitter, true); }
  Builder* ControlPrevColumn(bool b) { return P_(EnTavUIStyleId::SplitterControlsPrevColRow, b); }
  Builder* ControlPrevRow(bool b) { return P_(EnTavUIStyleId::SplitterControlsPrevColRow, b); }
  Builder* ControlNextColumn(bool b) { return P_(EnTavUIStyleId::SplitterControlsNextColRow, b); }
  Builder* ControlNextRow(bool b) { return P_(EnTavUIStyleId::SplitterControlsNextColRow, b); }
  Builder* LimitByPrevMinSize(bool b) {
    return P_(EnTavUIStyleId::LimitSplitterByMinSizeOfPrevColRow, b);
  }
  Builder* LimitByNextMinSize(bool b) {
    return P_(EnTavUIStyleId::LimitSplitterByMinSizeOfNextColRow, b);
  }
  Builder* LimitByParentSize(bool b) { return P_(EnTavUIStyleId::LimitSplitterByParentSize, b); }
  Builder* SplitterProportional(bool b) { return P_(EnTavUIStyleId::ProportionalSplitter, b); }
  // CellColSpan 0, CellLastInRow true; CellRowSpan 0, CellLastInColumn true.
  Builder* RowRemainder() {
    P_(EnTavUIStyleId::CellColSpan, 0);
    return P_(EnTavUIStyleId::CellLastInRow, true);
  }
  Builder* ColumnRemainder() {
    P_(EnTavUIStyleId::CellRowSpan, 0);
    return P_(EnTavUIStyleId::CellLastInColumn, true);
  }

  // The cell properties gathered for the pending element (for tests).
  const CTavUIStylePropertySet& GetCellProps() const { return m_cellProps; }
  ITavUIElement* GetPendingElement() const { return m_pCurrentElement; }

 private:
  void ApplyColRowSkip();

  CTavUIPane* m_pContainer;          // not owned
  CTavUITableLayout* m_pLayout;      // not owned
  ITavUIElement* m_pOwnerElement;    // not owned
  CTavUIStylePropertySet m_cellProps;
  CRefCountingPtr<ITavUIElement> m_pCurrentElement;
  CRefCountingPtr<ITavUIElement> m_pInsertBefore;
  bool m_bSkipColumns = false;
  int m_nSkipColumns = 0;
  bool m_bSkipRows = false;
  int m_nSkipRows = 0;
  CRefCountingPtr<CTavUIElementNativeBase> m_pCurrentNativeElement;
  TAV::CTavArray<CRefCountingPtr<ITavUIElement>> m_addedElements;
};

class CTavUIBoxLayoutBuilder : public CTavUICellSettingsT<CTavUIBoxLayoutBuilder> {
 public:
  using Builder = CTavUIBoxLayoutBuilder;

  // The pending state.
  struct LayoutState {
    CRefCountingPtr<ITavUIElement> pending;
    CRefCountingPtr<ITavUIElement> insertBefore;
    CTavUIStylePropertySet cellProps;
  };

  CTavUIBoxLayoutBuilder(CTavUIPane* pContainer, CTavUIBoxLayout* pLayout,
                         ITavUIElement* pOwner);
  ~CTavUIBoxLayoutBuilder();
  CTavUIBoxLayoutBuilder(const CTavUIBoxLayoutBuilder&) = delete;
  CTavUIBoxLayoutBuilder& operator=(const CTavUIBoxLayoutBuilder&) = delete;

  LayoutState& State();
  // 85, 86 to the owner; 89-122 to the cell; others ignored.
  void SetProperty(int nId, const CTavUIVariant& value);
  Builder* SetContainer(CTavUIPane* pContainer);
  Builder* Add(ITavUIElement* pElement);
  Builder* InsertBefore(ITavUIElement* pBefore);
  Builder* AddToTail();
  Builder* Horizontal();
  Builder* Vertical();
  ITavUIElement* EndLayout();
  void AddPendingElement();

 private:
  CTavUIBoxLayout* m_pLayout;     // not owned
  CTavUIPane* m_pContainer;       // not owned
  ITavUIElement* m_pOwnerElement;  // not owned
  LayoutState* m_pState = nullptr;  // owned
};
