// tav-ui-layout-builder.cpp: the table and box layout builders.
#include "ui/qt/tav-ui-layout-builder.h"

#include <cmath>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"
#include "ui/core/tav-ui-flow-layout.h"
#include "ui/core/tav-ui-groups.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-check.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-frame.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-spin.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-splitter.h"
#include "ui/qt/tav-ui-table-pane.h"

namespace {
// This is a range test, so it relies on the cell style ids lying together between these two
// enumerators. An id inserted between them is treated as a cell property by both the table and the
// box builder.
bool IsCellProperty(int nId) {
  return nId >= EnTavUIStyleId::CellWidthLengthMode && nId <= EnTavUIStyleId::HoldPlace;
}
// Gaps describe the whole container rather than one cell, which is why the builders pass them to
// the owner element instead of collecting them.
bool IsGapProperty(int nId) {
  return nId == EnTavUIStyleId::RowGap || nId == EnTavUIStyleId::ColumnGap;
}
// GetNext moves the position forward as it returns the pair, so the loop needs no step of its own.
// Only properties present in the set are written; the element keeps its other values.
void ApplyCellProps(ITavUIElement* pElement, const CTavUIStylePropertySet& props) {
  for (__POSITION* pos = props.GetStartPosition(); pos;) {
    const CTavUIStylePropertySet::CPair* p = props.GetNext(pos);
    pElement->SetProperty(p->m_key, p->m_value);
  }
}
}  // namespace

// --- CTavUITableLayoutBuilder

CTavUITableLayoutBuilder::CTavUITableLayoutBuilder(CTavUIPane* pContainer,
                                                   CTavUITableLayout* pLayout,
                                                   ITavUIElement* pOwner)
    : m_pContainer(pContainer), m_pLayout(pLayout), m_pOwnerElement(pOwner) {}

// Gap values go to the owner element at once. Cell values wait in m_cellProps until
// AddPendingElement writes them to the pending element. Any other id is a caller's error and
// asserts.
void CTavUITableLayoutBuilder::SetProperty(int nId, const CTavUIVariant& value) {
  if (IsGapProperty(nId)) {
    TAV_ASSERT_EX(m_pOwnerElement != nullptr, 0, "m_pOwnerElement", 1);
    if (m_pOwnerElement) m_pOwnerElement->SetProperty(nId, value);
    return;
  }
  if (IsCellProperty(nId)) {
    m_cellProps.SetProperty(nId, value);
    return;
  }
  TAV_ASSERT_EX(false, 0, "FALSE", 1);
}

// Commits the element of the last Add: into the container, then its cell properties, then the
// layout reset. Building is delayed by one step so that the calls chained after Add can still
// shape the cell. Call it before changing m_pCurrentElement or m_pInsertBefore, or the waiting
// element is lost or lands in the wrong place.
void CTavUITableLayoutBuilder::AddPendingElement() {
  if (m_pCurrentElement) {
    CRefCountingPtr<ITavUIElement> sp = m_pCurrentElement;
    // The insertion point is kept after use, so a run of elements added after InsertBefore(x) all
    // go before x, in the order they were added.
    if (m_pInsertBefore) {
      m_pContainer->InsertBefore(sp, m_pInsertBefore);
    } else {
      m_pContainer->AddElement(sp);
    }
    ApplyCellProps(sp, m_cellProps);
    m_pLayout->Reset();
    m_addedElements.Add(sp);
    m_pCurrentElement.Release();
    // Both pointers are cleared together, so calls meant for a native control cannot reach one
    // that is already committed.
    m_pCurrentNativeElement.Release();
  }
  // The reset also runs with nothing pending: cell properties set before the first Add are dropped
  // and do not carry over to it.
  m_cellProps.Reset();
}

// Turns a remembered skip into cell properties. In Add it has to run after AddPendingElement,
// whose reset would otherwise wipe these values, and by then they belong to the new element.
void CTavUITableLayoutBuilder::ApplyColRowSkip() {
  if (m_bSkipColumns) {
    const int n = m_nSkipColumns;
    TAV_ASSERT_EX(n != 0, 0, "!m_bSkipColumns", 1);
    // Zero asserts, yet still gets a defined result: the cell is simply the next one in the row.
    if (n == 0) {
      P_(EnTavUIStyleId::CellNextInRow, true);
    } else {
      P_(EnTavUIStyleId::CellNextInRow, false);
      P_(EnTavUIStyleId::CellSameCol, false);
      // The offset is counted from the previous cell, so it is one more than the cells skipped:
      // SkipColumns(2) gives 3 and SkipColumns(-2) gives -3.
      P_(EnTavUIStyleId::CellRelativeColumns, n > 0 ? n + 1 : n - 1);
    }
    m_bSkipColumns = false;
  }
  if (m_bSkipRows) {
    const int n = m_nSkipRows;
    TAV_ASSERT_EX(n != 0, 0, "!m_bSkipRows", 1);
    if (n == 0) {
      P_(EnTavUIStyleId::CellNextInColumn, true);
    } else {
      P_(EnTavUIStyleId::CellNextInColumn, false);
      P_(EnTavUIStyleId::CellSameRow, false);
      // Same arithmetic as for columns: SkipRows(1) gives an offset of 2.
      P_(EnTavUIStyleId::CellRelativeRows, n > 0 ? n + 1 : n - 1);
    }
    m_bSkipRows = false;
  }
}

// The previous element is committed first, then the new one becomes pending. It is not in the
// container until a later Add, EndRow, EndTable or similar call commits it.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::Add(ITavUIElement* pElement) {
  AddPendingElement();
  m_pCurrentElement = pElement;
  ApplyColRowSkip();
  return this;
}

// The cast selects the other overload; without it this one would call itself. The native pointer
// is set afterwards because committing the previous element clears it. Elements added through the
// ITavUIElement overload leave it empty.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::Add(CTavUIElementNativeBase* pElement) {
  Add(static_cast<ITavUIElement*>(pElement));
  m_pCurrentNativeElement = pElement;
  return this;
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddRow(ITavUIElement* pElement) {
  return Add(pElement)->RowRemainder();
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddRow(CTavUIElementNativeBase* pElement) {
  return Add(pElement)->RowRemainder();
}

// The waiting element is committed first and so still goes to the old place. The new insertion
// point holds until AddToTail or another InsertBefore.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::InsertBefore(ITavUIElement* pBefore) {
  AddPendingElement();
  m_pInsertBefore = pBefore;
  ApplyColRowSkip();
  return this;
}

// As in InsertBefore, the commit comes first, so the waiting element still uses the insertion
// point that is about to be dropped.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddToTail() {
  AddPendingElement();
  m_pInsertBefore.Release();
  ApplyColRowSkip();
  return this;
}

// The mark must be set before the commit, since it travels with the pending element's properties;
// set afterwards it would miss the row's last cell.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::EndRow() {
  P_(EnTavUIStyleId::CellLastInRow, true);
  AddPendingElement();
  return this;
}

// The last element has no following Add to commit it, so that is done here, before the grid is
// computed from the container's children.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::EndTable() {
  AddPendingElement();
  m_pLayout->UpdateGrid(m_pContainer);
  return this;
}

// The grid is updated here only if an element is still waiting. The list of added elements is
// emptied, so GetAddedElements has to be called earlier.
ITavUIElement* CTavUITableLayoutBuilder::EndLayout() {
  if (m_pCurrentElement) EndTable();
  ClearAddedElementsList();
  return m_pOwnerElement;
}

// Only remembers the count; the next Add applies it to its element, not to the one now pending. A
// second call before that replaces the first.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::SkipColumns(int n) {
  m_bSkipColumns = true;
  m_nSkipColumns = n;
  return this;
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::SkipRows(int n) {
  m_bSkipRows = true;
  m_nSkipRows = n;
  return this;
}

// Holds committed elements only; the one still pending is missing until something commits it.
void CTavUITableLayoutBuilder::GetAddedElements(
    TAV::CTavArray<CRefCountingPtr<ITavUIElement>>& out) const {
  out.Copy(m_addedElements);
}

// As in the other factories here, the pointer handed back is a plain one that gives the caller no
// reference of its own. It is there so that the control can be reached after the chain.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddPane(const char16_t* pszTitle,
                                                            CTavUITablePane** ppPane) {
  auto* pPane = new CTavUITablePane(pszTitle);
  if (ppPane) *ppPane = pPane;
  return Add(static_cast<CTavUIElementNativeBase*>(pPane));
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddPane(CTavUITablePane** ppPane) {
  return AddPane(nullptr, ppPane);
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddSpace(CTavUISpace** ppSpace) {
  auto* pSpace = new CTavUISpace;
  if (ppSpace) *ppSpace = pSpace;
  return Add(static_cast<CTavUIElementNativeBase*>(pSpace));
}

// Flexy() acts on the space because AddSpace has just made it the pending element.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddFlexySpace(CTavUISpace** ppSpace) {
  return AddSpace(ppSpace)->Flexy();
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddGroupBox(const char16_t* pszTitle,
                                                                ITavUIElement* pContent,
                                                                CTavUIGroupBox** ppGroupBox) {
  auto* pBox = new CTavUIGroupBox(pszTitle, pContent);
  if (ppGroupBox) *ppGroupBox = pBox;
  // Flexy() applies to the cell of the group box; the content inside has no cell in this table.
  return Add(static_cast<CTavUIElementNativeBase*>(pBox))->Flexy();
}

namespace {
// Mouse and keyboard events each get a separate handler object, both tied to the same layout and
// splitter.
void AttachSplitterSupport(CTavUITableLayout* pLayout, ITavUIElement* pSplitter) {
  pSplitter->AddEventListener(ITavUIElement::enEvent_Mouse,
                              new CTavUITableLayout::CSplitterHandler(pLayout, pSplitter));
  pSplitter->AddEventListener(ITavUIElement::enEvent_Keyboard,
                              new CTavUITableLayout::CSplitterHandler(pLayout, pSplitter));
}
}  // namespace

// A null argument creates a default vertical bar. The local smart pointer holds a reference while
// the listeners are attached, before Add takes its own. The cell fills the rest of its column, is
// 4 wide, and is set to control the previous column but not the next, within the next one's
// minimum size.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddVertSplitter(ITavUIElement* pSplitter) {
  CRefCountingPtr<ITavUIElement> sp(pSplitter ? pSplitter : new CTavUISplitter(true));
  AttachSplitterSupport(m_pLayout, sp);
  return Add(static_cast<ITavUIElement*>(sp))
      ->ColumnRemainder()
      ->FlexyHeight()
      ->Width(4)
      ->ColumnSplitter()
      ->ControlPrevColumn(true)
      ->ControlNextColumn(false)
      ->LimitByNextMinSize(true);
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddVertSplitter(CTavUISplitter** ppSplitter) {
  // Created here rather than by the null case of the other overload, so that there is a typed
  // pointer to hand back.
  auto* p = new CTavUISplitter(true);
  if (ppSplitter) *ppSplitter = p;
  return AddVertSplitter(static_cast<ITavUIElement*>(p));
}

// The row counterpart of AddVertSplitter: the bar spans the rest of its row, is 4 high and is set
// to control the row before it.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddHorizSplitter(ITavUIElement* pSplitter) {
  CRefCountingPtr<ITavUIElement> sp(pSplitter ? pSplitter : new CTavUISplitter(false));
  AttachSplitterSupport(m_pLayout, sp);
  return Add(static_cast<ITavUIElement*>(sp))
      ->RowRemainder()
      ->FlexyWidth()
      ->Height(4)
      ->RowSplitter()
      ->ControlPrevRow(true)
      ->ControlNextRow(false)
      ->LimitByNextMinSize(true);
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddHorizSplitter(CTavUISplitter** ppSplitter) {
  auto* p = new CTavUISplitter(false);
  if (ppSplitter) *ppSplitter = p;
  return AddHorizSplitter(static_cast<ITavUIElement*>(p));
}

// The Element... calls change the element itself at once, unlike cell properties, which wait for
// the commit. They belong after Add and before anything that commits, such as EndRow; with nothing
// pending they assert and do nothing.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::ElementColor(const CTavUIColor* pColor) {
  TAV_ASSERT_EX(m_pCurrentElement, 0, "m_pCurrentElement", 1);
  if (m_pCurrentElement) m_pCurrentElement->SetColor(pColor);
  return this;
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::ElementVisible(bool b) {
  TAV_ASSERT_EX(m_pCurrentElement, 0, "m_pCurrentElement", 1);
  if (m_pCurrentElement) m_pCurrentElement->SetVisible(b);
  return this;
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::ElementEnabled(bool b) {
  TAV_ASSERT_EX(m_pCurrentElement, 0, "m_pCurrentElement", 1);
  if (m_pCurrentElement) m_pCurrentElement->SetEnabled(b);
  return this;
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::ElementTransparent() {
  // The flag is consulted by nothing on this platform.
  TAV_ASSERT_EX(m_pCurrentNativeElement, 0, "m_pCurrentNativeElement", 1);
  return this;
}

// Needs an element added through the native overload. After a splitter or a button frame, which
// are added as ITavUIElement, there is no native element and the call only asserts.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::ClosesWindow(int nCode) {
  TAV_ASSERT_EX(m_pCurrentNativeElement, 0, "m_pCurrentNativeElement!=NULL", 1);
  if (m_pCurrentNativeElement) m_pCurrentNativeElement->SetClosesWindow(nCode);
  return this;
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::GetElementPtr(ITavUIElement** ppElement) {
  TAV_ASSERT_EX(m_pCurrentElement, 0, "m_pCurrentElement!=NULL", 1);
  // With nothing pending the caller's pointer is set to null rather than left alone. The pointer
  // carries no reference.
  if (ppElement) *ppElement = m_pCurrentElement;
  return this;
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::Group(int nGroupId,
                                                          CTavUIElementGroups& groups) {
  TAV_ASSERT_EX(m_pCurrentElement, 0, "m_pCurrentElement!=NULL", 1);
  if (m_pCurrentElement) groups.AddElement(nGroupId, m_pCurrentElement);
  return this;
}

// --- Texts, pictures and the number edit

namespace {
// The flag decides which source is used, and the other argument is ignored. A text id of 0 is
// therefore still passed on as an id.
CTavUIStatic* MakeText(const char16_t* pszText, int nTextId, bool bFromId) {
  return bFromId ? new CTavUIStatic(nTextId) : new CTavUIStatic(pszText);
}
}  // namespace

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddStatic(const char16_t* pszText,
                                                              CTavUIStatic** ppStatic) {
  auto* p = new CTavUIStatic(pszText);
  if (ppStatic) *ppStatic = p;
  return Add(static_cast<CTavUIElementNativeBase*>(p));
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddStatic(const char16_t* pszText, int nId,
                                                              CTavUIStatic** ppStatic) {
  auto* p = new CTavUIStatic(pszText);
  p->ID(nId);
  if (ppStatic) *ppStatic = p;
  return Add(static_cast<CTavUIElementNativeBase*>(p));
}

// Shared by all AddFixedText and AddFlexyWidthText overloads. The flags bFromId and bHasId say
// which arguments count, so that a control ID of 0 can be set on purpose instead of meaning
// "none".
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddText_(const char16_t* pszText,
                                                             int nTextId, bool bFromId,
                                                             bool bHasId, int nId, bool bFlexy,
                                                             CTavUIStatic** ppStatic) {
  CTavUIStatic* p = MakeText(pszText, nTextId, bFromId);
  if (bHasId) p->ID(nId);
  // Wrapping and cell width go together: text in a flexible cell may wrap to the width it gets,
  // while fixed text stays unwrapped.
  if (bFlexy) {
    p->WordWrap();
  } else {
    p->NoWordWrap();
  }
  if (ppStatic) *ppStatic = p;
  Add(static_cast<CTavUIElementNativeBase*>(p));
  // FlexyWidth() must follow Add, because it is a cell property and Add's commit resets those
  // collected before it.
  return bFlexy ? FlexyWidth() : this;
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddFixedText(const char16_t* pszText,
                                                                 CTavUIStatic** ppStatic) {
  return AddText_(pszText, 0, false, false, 0, false, ppStatic);
}
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddFixedText(const char16_t* pszText, int nId,
                                                                 CTavUIStatic** ppStatic) {
  return AddText_(pszText, 0, false, true, nId, false, ppStatic);
}
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddFixedText(int nTextId,
                                                                 CTavUIStatic** ppStatic) {
  return AddText_(nullptr, nTextId, true, false, 0, false, ppStatic);
}
// The text id comes first and the control ID second, the reverse of the AddButton overload that
// takes two integers.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddFixedText(int nTextId, int nId,
                                                                 CTavUIStatic** ppStatic) {
  return AddText_(nullptr, nTextId, true, true, nId, false, ppStatic);
}
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddFlexyWidthText(const char16_t* pszText,
                                                                      CTavUIStatic** ppStatic) {
  return AddText_(pszText, 0, false, false, 0, true, ppStatic);
}
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddFlexyWidthText(const char16_t* pszText,
                                                                      int nId,
                                                                      CTavUIStatic** ppStatic) {
  return AddText_(pszText, 0, false, true, nId, true, ppStatic);
}
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddFlexyWidthText(int nTextId,
                                                                      CTavUIStatic** ppStatic) {
  return AddText_(nullptr, nTextId, true, false, 0, true, ppStatic);
}
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddFlexyWidthText(int nTextId, int nId,
                                                                      CTavUIStatic** ppStatic) {
  return AddText_(nullptr, nTextId, true, true, nId, true, ppStatic);
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddPicture(int nResourceId, int nId,
                                                               CTavUIPicture** ppPicture) {
  auto* p = new CTavUIPicture;
  // Here 0 means no control ID; the overload without an ID relies on that.
  if (nId != 0) p->ID(nId);
  p->SetResourceId(nResourceId);
  if (ppPicture) *ppPicture = p;
  return Add(static_cast<CTavUIElementNativeBase*>(p));
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddPicture(int nResourceId,
                                                               CTavUIPicture** ppPicture) {
  return AddPicture(nResourceId, 0, ppPicture);
}

int TavNumberEditWidthChars(int nMax) {
  // The digits of the maximum; a maximum below 1 still shows one digit.
  if (nMax < 1) return 1;
  // For 99 the logarithm is about 1.99, giving 1 + 1 = 2 characters; for 100 it is 2, giving 3.
  return static_cast<int>(std::floor(std::log10(static_cast<double>(nMax)))) + 1;
}

// Builds a pane holding an edit and a spin side by side and adds it as one cell of this table. The
// edit's width comes from nMax alone, so 250 gives 3 characters. The start value is written as
// given, without limiting it to the range.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddNumericalEditWithSpin(
    int nValue, int nMin, int nMax, int nSpinWidth, CTavUITablePane** ppPane,
    CTavUIEdit** ppEdit, CTavUISpin** ppSpin) {
  TAV::CStringT<char16_t> sValue;
  sValue.Format(u"%d", nValue);
  const int nChars = TavNumberEditWidthChars(nMax);
  auto* pPane = new CTavUITablePane;
  // This is the pane's own builder, so cell calls on it shape the cells inside the pane and leave
  // this table's pending element alone.
  CTavUITableLayoutBuilder& inner = pPane->Layout();
  auto* pEdit = new CTavUIEdit;
  pEdit->Text(sValue.GetRawString())->Number()->WidthChars(nChars)->CellVertPadding(2, 2);
  inner.Add(static_cast<CTavUIElementNativeBase*>(pEdit));
  auto* pSpin = new CTavUISpin;
  pSpin->Range(nMin, nMax);
  // The spin is still pending when EndLayout runs, so that call commits it and updates the inner
  // grid.
  inner.Add(static_cast<CTavUIElementNativeBase*>(pSpin))
      ->FlexyHeight()
      ->Width(nSpinWidth)
      ->EndLayout();
  // From here on the pane is the pending element of the outer table, and calls chained by the
  // caller affect the pane's cell, not the edit or the spin.
  Add(static_cast<ITavUIElement*>(pPane))->FlexyWidth();
  pSpin->SetBuddy(CRefCountingPtr<ITavUIElement>(pEdit));
  if (ppPane) *ppPane = pPane;
  if (ppEdit) *ppEdit = pEdit;
  if (ppSpin) *ppSpin = pSpin;
  return this;
}

// --- CTavUIBoxLayoutBuilder

CTavUIBoxLayoutBuilder::CTavUIBoxLayoutBuilder(CTavUIPane* pContainer, CTavUIBoxLayout* pLayout,
                                               ITavUIElement* pOwner)
    : m_pLayout(pLayout), m_pContainer(pContainer), m_pOwnerElement(pOwner) {}

// The builder owns the state object. An element still pending in it never reaches the container,
// so a chain must finish with EndLayout.
CTavUIBoxLayoutBuilder::~CTavUIBoxLayoutBuilder() { delete m_pState; }

// The state is made on demand. After it has been deleted, the next use starts afresh: nothing
// pending, no cell properties and adding at the end.
CTavUIBoxLayoutBuilder::LayoutState& CTavUIBoxLayoutBuilder::State() {
  if (!m_pState) m_pState = new LayoutState;
  return *m_pState;
}

void CTavUIBoxLayoutBuilder::SetProperty(int nId, const CTavUIVariant& value) {
  if (IsGapProperty(nId)) {
    TAV_ASSERT_EX(m_pOwnerElement != nullptr, 0, "m_pOwnerElement", 1);
    if (m_pOwnerElement) m_pOwnerElement->SetProperty(nId, value);
    return;
  }
  // Unlike the table builder, ids that are neither gap nor cell properties are ignored here
  // without an assertion.
  if (IsCellProperty(nId)) State().cellProps.SetProperty(nId, value);
}

// Drops the old state without committing it, so a pending element is lost; commit it first if it
// belongs in the old container. The layout object stays the same.
CTavUIBoxLayoutBuilder* CTavUIBoxLayoutBuilder::SetContainer(CTavUIPane* pContainer) {
  delete m_pState;
  m_pState = nullptr;
  m_pContainer = pContainer;
  return this;
}

void CTavUIBoxLayoutBuilder::AddPendingElement() {
  // Returns before the reset, so cell properties set ahead of the first Add survive and go to that
  // element, unlike in the table builder.
  if (!m_pState || !m_pState->pending) return;
  CRefCountingPtr<ITavUIElement> sp = m_pState->pending;
  // The insertion point stays in the state after use and applies to later elements until
  // AddToTail, SetContainer or EndLayout discards it.
  if (m_pState->insertBefore) {
    m_pContainer->InsertBefore(sp, m_pState->insertBefore);
  } else {
    m_pContainer->AddElement(sp);
  }
  ApplyCellProps(sp, m_pState->cellProps);
  m_pState->pending.Release();
  m_pState->cellProps.Reset();
  m_pLayout->Reset();
}

CTavUIBoxLayoutBuilder* CTavUIBoxLayoutBuilder::Add(ITavUIElement* pElement) {
  AddPendingElement();
  State().pending = pElement;
  return this;
}

CTavUIBoxLayoutBuilder* CTavUIBoxLayoutBuilder::InsertBefore(ITavUIElement* pBefore) {
  AddPendingElement();
  State().insertBefore = pBefore;
  return this;
}

CTavUIBoxLayoutBuilder* CTavUIBoxLayoutBuilder::AddToTail() {
  AddPendingElement();
  // Deleting the whole state is what forgets the insertion point, so the commit above has to come
  // first.
  delete m_pState;
  m_pState = nullptr;
  return this;
}

CTavUIBoxLayoutBuilder* CTavUIBoxLayoutBuilder::Horizontal() {
  // The direction belongs to the layout as a whole and takes effect there directly; it does not
  // wait for the pending element.
  m_pLayout->SetVertical(false);
  return this;
}

CTavUIBoxLayoutBuilder* CTavUIBoxLayoutBuilder::Vertical() {
  m_pLayout->SetVertical(true);
  return this;
}

// Commits the last element, which no later Add would do, then frees the state. The builder can
// still be used and would go on at the end of the container.
ITavUIElement* CTavUIBoxLayoutBuilder::EndLayout() {
  AddPendingElement();
  delete m_pState;
  m_pState = nullptr;
  return m_pOwnerElement;
}

// --- Control factories

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddButton(int nId, int nTextId,
                                                              const char16_t* pszText,
                                                              TavClickDelegate* pOnClick,
                                                              CTavUIButton** ppButton) {
  // A nonzero text id wins over the string. The cast to unsigned selects the constructor that
  // takes an id.
  auto* pButton = nTextId != 0 ? new CTavUIButton(static_cast<unsigned>(nTextId))
                               : new CTavUIButton(pszText);
  if (nId != 0) pButton->ID(nId);
  if (pOnClick) pButton->OnClickHandler(pOnClick);
  if (ppButton) *ppButton = pButton;
  return Add(static_cast<CTavUIElementNativeBase*>(pButton));
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddButton(const char16_t* pszText,
                                                              TavClickDelegate* pOnClick,
                                                              CTavUIButton** ppButton) {
  // Both zeros mean "not given": no control ID, and the text is taken from the string.
  return AddButton(0, 0, pszText, pOnClick, ppButton);
}

// A single integer is the text id, not the control ID; in the overload with two integers the
// control ID comes first.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddButton(int nTextId,
                                                              TavClickDelegate* pOnClick,
                                                              CTavUIButton** ppButton) {
  return AddButton(0, nTextId, nullptr, pOnClick, ppButton);
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddButton(int nId, const char16_t* pszText,
                                                              TavClickDelegate* pOnClick,
                                                              CTavUIButton** ppButton) {
  return AddButton(nId, 0, pszText, pOnClick, ppButton);
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddButton(int nId, int nTextId,
                                                              TavClickDelegate* pOnClick,
                                                              CTavUIButton** ppButton) {
  return AddButton(nId, nTextId, nullptr, pOnClick, ppButton);
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddRadioButton(const char16_t* pszText,
                                                                   bool bChecked,
                                                                   TavClickDelegate* pOnClick,
                                                                   CTavUIRadioButton** ppButton) {
  auto* pButton = new CTavUIRadioButton(pszText);
  if (pOnClick) pButton->OnClickHandler(pOnClick);
  pButton->Checked(bChecked);
  if (ppButton) *ppButton = pButton;
  return AddRadioButton(pButton);
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddRadioButton(int nId,
                                                                   const char16_t* pszText,
                                                                   bool bChecked,
                                                                   TavClickDelegate* pOnClick,
                                                                   CTavUIRadioButton** ppButton) {
  auto* pButton = new CTavUIRadioButton(pszText);
  // The ID is set even when it is 0, whereas AddButton treats 0 as none.
  pButton->ID(nId);
  if (pOnClick) pButton->OnClickHandler(pOnClick);
  pButton->Checked(bChecked);
  if (ppButton) *ppButton = pButton;
  return AddRadioButton(pButton);
}

// The native overload matters here: it fills m_pCurrentNativeElement, where RadioGroup looks for
// the button.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddRadioButton(CTavUIRadioButton* pButton) {
  return Add(static_cast<CTavUIElementNativeBase*>(pButton));
}

// Has to follow the radio button's factory before anything commits the button, since it works on
// the pending element.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::RadioGroup(CTavUIRadioGroup& group) {
  // The pending native element is the radio button the last factory added.
  auto* pButton = dynamic_cast<CTavUIRadioButton*>(m_pCurrentNativeElement.operator CTavUIElementNativeBase*());
  // The cast gives null both when nothing native is pending and when the control is of another
  // type, so one test covers both.
  TAV_ASSERT_EX(pButton != nullptr, 0, "m_pCurrentRadioButton", 1);
  if (pButton == nullptr) return this;
  group.AddRadioButton(pButton);
  pButton->OnClickHandler(group.OnCheckRadioButton(pButton));
  return this;
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddEdit(CTavUIEdit** ppEdit) {
  auto* pEdit = new CTavUIEdit;
  if (ppEdit) *ppEdit = pEdit;
  // Edits get a flexible width by default; the edit is still pending on return, so the caller can
  // go on adjusting its cell.
  return Add(static_cast<CTavUIElementNativeBase*>(pEdit))->FlexyWidth();
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddEdit(int nId, CTavUIEdit** ppEdit) {
  auto* pEdit = new CTavUIEdit;
  pEdit->ID(nId);
  if (ppEdit) *ppEdit = pEdit;
  return Add(static_cast<CTavUIElementNativeBase*>(pEdit))->FlexyWidth();
}

// The pointer handed back is the inner pane, to be filled by the caller, while the pending element
// is the frame around it. Cell calls chained after this one therefore act on the frame.
CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddButtonPane(CTavUITablePane** ppPane) {
  auto* pPane = new CTavUITablePane;
  if (ppPane) *ppPane = pPane;
  return Add(static_cast<ITavUIElement*>(new CTavUIButtonFrame(pPane)));
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddButtonFrame(ITavUIElement* pContent,
                                                                   CTavUIButtonFrame** ppFrame) {
  auto* pFrame = new CTavUIButtonFrame(pContent);
  if (ppFrame) *ppFrame = pFrame;
  return Add(static_cast<ITavUIElement*>(pFrame));
}

CTavUITableLayoutBuilder* CTavUITableLayoutBuilder::AddToolbarButtonFrame(
    ITavUIElement* pContent, CTavUIButtonFrame** ppFrame) {
  // A toolbar frame is built exactly like a plain button frame here.
  return AddButtonFrame(pContent, ppFrame);
}

// --- CTavUIFlowLayoutBuilder

void CTavUIFlowLayoutBuilder::SetProperty(int nId, const CTavUIVariant& value) {
  // Only gaps have a meaning for this builder; cell properties are ignored without an assertion.
  if (!IsGapProperty(nId)) return;
  TAV_ASSERT_EX(m_pOwnerElement != nullptr, 0, "m_pOwnerElement", 1);
  if (m_pOwnerElement) m_pOwnerElement->SetProperty(nId, value);
}

CTavUIFlowLayoutBuilder* CTavUIFlowLayoutBuilder::AlignColumns(bool b) {
  m_pLayout->SetAlignColumns(b);
  return this;
}

CTavUIFlowLayoutBuilder* CTavUIFlowLayoutBuilder::Balanced(bool b) {
  m_pLayout->SetBalanced(b);
  return this;
}

CTavUIFlowLayoutBuilder* CTavUIFlowLayoutBuilder::MaxColumns(int n) {
  m_pLayout->SetMaxColumns(n);
  return this;
}

// Simpler than the other two builders: elements go to the end, with no cell properties to apply.
// The local pointer keeps the element alive once the member is released.
void CTavUIFlowLayoutBuilder::AddPendingElement() {
  if (!m_pending) return;
  CRefCountingPtr<ITavUIElement> sp = m_pending;
  m_pending.Release();
  m_pContainer->AddElement(sp);
}

CTavUIFlowLayoutBuilder* CTavUIFlowLayoutBuilder::Add(ITavUIElement* pElement) {
  AddPendingElement();
  m_pending = pElement;
  return this;
}

// Without this call the last element added would stay pending and never enter the container.
ITavUIElement* CTavUIFlowLayoutBuilder::EndLayout() {
  AddPendingElement();
  return m_pOwnerElement;
}
