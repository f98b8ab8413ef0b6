// tav-ui-table-pane.cpp: the table pane's markup host face and the box
// pane.
#include "ui/qt/tav-ui-table-pane.h"

void CTavUITablePane::AddInLine(ITavUIElement* pElement, ITavUIElement* pBefore) {
  Layout().InsertBefore(pBefore)->Add(pElement);
}

// Handled just like AddInLine: the element joins the current row, and the row ends only with
// AddLine.
void CTavUITablePane::AddBlock(ITavUIElement* pElement, ITavUIElement* pBefore) {
  Layout().InsertBefore(pBefore)->Add(pElement);
}

void CTavUITablePane::AddLine(ITavUIElement* pElement) {
  (void)pElement;
  Layout().EndRow()->EndLayout();
}

// Reaches the override in CTavUITablePaneT, which takes the element out of the table layout and
// then out of the pane.
void CTavUITablePane::RemoveHtmlElement(ITavUIElement* pElement) { RemoveElement(pElement); }

void CTavUITablePane::SetLegend(const TAV::CStringT<char>& sLegend) {
  // The converted string is a named local so that the pointer passed on stays valid during the
  // call.
  const TAV::CStringT<char16_t> s = GfUtf8ToUnicode(sLegend);
  GroupBorder(static_cast<const char16_t*>(s));
}

// The base class gets the address of m_layout before that member is constructed, so its
// constructor may keep the pointer but not use the layout. The builder is declared after the
// layout and so finds it ready.
CTavUIBoxPane::CTavUIBoxPane(const char16_t* pszTitle)
    : CTavUIPane(pszTitle, nullptr, &m_layout), m_builder(this, &m_layout, this) {}

bool CTavUIBoxPane::Initialize(QWidget* pParentView, bool bEnabled) {
  m_builder.EndLayout();
  return CTavUIPane::Initialize(pParentView, bEnabled);
}

void CTavUIBoxPane::InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                             const CTavUIStylePropertySet* pParentStyle) {
  m_builder.EndLayout();
  // The base class goes first, as the gap below is read from the style it makes.
  CTavUIPane::InitializeEffectiveStyle(selector, pParentStyle);
  m_layout.Reset();
  // A box runs in one direction and has one gap: RowGap when vertical, ColumnGap when horizontal.
  m_layout.SetGap(GetScaledStyleProp(m_layout.IsVertical() ? EnTavUIStyleId::RowGap
                                                           : EnTavUIStyleId::ColumnGap)
                      .GetInt());
}

CTavUIGroupBox::CTavUIGroupBox(const char16_t* pszTitle, ITavUIElement* pElement)
    : CTavUIPane(pszTitle, nullptr, &m_layout), m_builder(this, &m_layout, this) {
  // The builder is ended at once, because this class has no Layout() and no later step that would
  // end it.
  m_builder.Add(pElement)->Flexy()->EndLayout();
}

// --- CTavUIFlowPane

CTavUIFlowPane::CTavUIFlowPane(const char16_t* pszTitle)
    : CTavUIPane(pszTitle, nullptr, &m_layout), m_builder(this, &m_layout, this) {}

bool CTavUIFlowPane::Initialize(QWidget* pParentView, bool bEnabled) {
  m_builder.EndLayout();
  return CTavUIPane::Initialize(pParentView, bEnabled);
}

void CTavUIFlowPane::InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                              const CTavUIStylePropertySet* pParentStyle) {
  m_builder.EndLayout();
  CTavUIPane::InitializeEffectiveStyle(selector, pParentStyle);
  ReadGaps();
}

bool CTavUIFlowPane::ApplyStyleChanges(const CTavUIStyleChanges& changes) {
  const bool b = CTavUIPane::ApplyStyleChanges(changes);
  // Both flags start as false, so a property missing from the changes counts as unchanged. One
  // changed gap is enough to read both again.
  bool bColumn = false;
  bool bRow = false;
  changes.Lookup(EnTavUIStyleId::ColumnGap, bColumn);
  changes.Lookup(EnTavUIStyleId::RowGap, bRow);
  if (bColumn || bRow) {
    ReadGaps();
    ResetCache(0);
  }
  return b;
}

void CTavUIFlowPane::ReadGaps() {
  // Column gap first, then row gap, both scaled; the style must be in place before this is called.
  m_layout.SetGaps(GetScaledStyleProp(EnTavUIStyleId::ColumnGap).GetInt(),
                   GetScaledStyleProp(EnTavUIStyleId::RowGap).GetInt());
}
