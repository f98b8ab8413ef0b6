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
#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-native.h"

class CTavUIPane;
class CTavUITablePane;
class CTavUITableLayout;
class CTavUIBoxLayout;
class CTavUIFlowLayout;
class CTavUIGroupBox;
class CTavUISplitter;
class CTavUIButton;
class CTavUIRadioButton;
class CTavUIEdit;
class CTavUIButtonFrame;
class CTavUIRadioGroup;
class CTavUIElementGroups;
class CTavUIStatic;
class CTavUIPicture;
class CTavUISpin;

// A native element without a view: it takes a cell and shows nothing.
class CTavUISpace : public CTavUIElementNativeBase, public CTavUIElementBaseSettingsT<CTavUISpace> {
 public:
  CTavUISpace() : CTavUIElementNativeBase(nullptr) {}
  QWidget* GetView() override { return nullptr; }
};

// The edit width of `AddNumericalEditWithSpin`: the decimal digits of the
// maximum, 1 for a maximum below 1.
int TavNumberEditWidthChars(int nMax);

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
  // CellNextInRow false, CellSameCol false, CellRelativeColumns 0,
  // CellColumn n (rows alike).
  B* Column(int n) {
    P_(EnTavUIStyleId::CellNextInRow, false);
    P_(EnTavUIStyleId::CellSameCol, false);
    P_(EnTavUIStyleId::CellRelativeColumns, 0);
    return P_(EnTavUIStyleId::CellColumn, n);
  }
  B* Row(int n) {
    P_(EnTavUIStyleId::CellNextInColumn, false);
    P_(EnTavUIStyleId::CellSameRow, false);
    P_(EnTavUIStyleId::CellRelativeRows, 0);
    return P_(EnTavUIStyleId::CellRow, n);
  }
  B* ColumnSpan(int n) { return P_(EnTavUIStyleId::CellColSpan, n); }
  B* HoldPlace() { return P_(EnTavUIStyleId::HoldPlace, true); }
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

  // Texts. `AddStatic`: a static of the text (the id form sets `ID` even
  // for 0). `AddFixedText`: from the text or the text id, `NoWordWrap`.
  // `AddFlexyWidthText`: from the text or the text id, `WordWrap`, and a
  // flexible width.
  Builder* AddStatic(const char16_t* pszText, CTavUIStatic** ppStatic = nullptr);
  Builder* AddStatic(const char16_t* pszText, int nId, CTavUIStatic** ppStatic = nullptr);
  Builder* AddFixedText(const char16_t* pszText, CTavUIStatic** ppStatic = nullptr);
  Builder* AddFixedText(const char16_t* pszText, int nId, CTavUIStatic** ppStatic = nullptr);
  Builder* AddFixedText(int nTextId, CTavUIStatic** ppStatic = nullptr);
  Builder* AddFixedText(int nTextId, int nId, CTavUIStatic** ppStatic = nullptr);
  Builder* AddFlexyWidthText(const char16_t* pszText, CTavUIStatic** ppStatic = nullptr);
  Builder* AddFlexyWidthText(const char16_t* pszText, int nId, CTavUIStatic** ppStatic = nullptr);
  Builder* AddFlexyWidthText(int nTextId, CTavUIStatic** ppStatic = nullptr);
  Builder* AddFlexyWidthText(int nTextId, int nId, CTavUIStatic** ppStatic = nullptr);
  // A picture of the image resource; `ID` only for an id not 0.
  Builder* AddPicture(int nResourceId, int nId, CTavUIPicture** ppPicture = nullptr);
  Builder* AddPicture(int nResourceId, CTavUIPicture** ppPicture = nullptr);
  // One flexible-width cell holding an inner table: a number edit as wide
  // as the maximum's digits (at least one), showing the value, and a spin
  // of the range, `nSpinWidth` wide and as high as the row, tied to it.
  Builder* AddNumericalEditWithSpin(int nValue, int nMin, int nMax, int nSpinWidth,
                                    CTavUITablePane** ppPane = nullptr,
                                    CTavUIEdit** ppEdit = nullptr, CTavUISpin** ppSpin = nullptr);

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
  // The pending element joins the group (reports "m_pCurrentElement!=NULL"
  // without one).
  Builder* Group(int nGroupId, CTavUIElementGroups& groups);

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
  Builder* AddText_(const char16_t* pszText, int nTextId, bool bFromId, bool bHasId, int nId,
                    bool bFlexy, CTavUIStatic** ppStatic);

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

// Fills a pane laid out in wrapped rows: adds elements (the next `Add` or
// `EndLayout` commits the pending one, appended at the end) and passes the
// layout's three options. `RowGap` and `ColumnGap` go to the owner element
// at once; other properties are ignored. No cell properties.
class CTavUIFlowLayoutBuilder {
 public:
  using Builder = CTavUIFlowLayoutBuilder;

  CTavUIFlowLayoutBuilder(CTavUIPane* pContainer, CTavUIFlowLayout* pLayout,
                          ITavUIElement* pOwner)
      : m_pLayout(pLayout), m_pContainer(pContainer), m_pOwnerElement(pOwner) {}
  CTavUIFlowLayoutBuilder(const CTavUIFlowLayoutBuilder&) = delete;
  CTavUIFlowLayoutBuilder& operator=(const CTavUIFlowLayoutBuilder&) = delete;

  void SetProperty(int nId, const CTavUIVariant& value);
  Builder* AlignColumns(bool b);
  Builder* Balanced(bool b);
  // n below 1 counts as 1.
  Builder* MaxColumns(int n);
  // ColumnGap, then RowGap.
  Builder* Gaps(int n) {
    SetProperty(EnTavUIStyleId::ColumnGap, CTavUIVariant(n));
    SetProperty(EnTavUIStyleId::RowGap, CTavUIVariant(n));
    return this;
  }
  Builder* RowGap(int n) {
    SetProperty(EnTavUIStyleId::RowGap, CTavUIVariant(n));
    return this;
  }
  Builder* ColumnGap(int n) {
    SetProperty(EnTavUIStyleId::ColumnGap, CTavUIVariant(n));
    return this;
  }
  Builder* Add(ITavUIElement* pElement);
  ITavUIElement* EndLayout();
  ITavUIElement* GetPendingElement() const { return m_pending; }

 private:
  void AddPendingElement();

  CTavUIFlowLayout* m_pLayout;     // not owned
  CTavUIPane* m_pContainer;        // not owned
  ITavUIElement* m_pOwnerElement;  // not owned
  CRefCountingPtr<ITavUIElement> m_pending;
};
