// tav-ui-scrollable-pane.cpp: the scrollable table pane and the viewport
// pane.
#include "ui/qt/tav-ui-scrollable-pane.h"

#include <QApplication>
#include <QThread>

#include "portable/core/tav-string-util.h"

// --- CTavUITablePaneWnd

void CTavUITablePaneWnd::SetLegend(const TAV::CStringT<char>& sLegend) {
  const TAV::CStringT<char16_t> s = GfUtf8ToUnicode(sLegend);
  GroupBorder(static_cast<const char16_t*>(s));
}

void CTavUITablePaneWnd::SetCursor(CTavUIImage* pCursor) {
  CTavUIElementBase::SetCursor(pCursor);
  // The cursor is stored on whichever thread calls, but the refresh of the shown cursor is skipped
  // off the GUI thread, where widgets must not be touched.
  if (QThread::currentThread() == qApp->thread()) InvalidateCursor();
}

// Gives ScrollableLayout the size the table needs. Insets come off before the layout manager
// measures and go back on in reverse order, so the manager sees only the cells' space.
// GetPaneInsetX and GetPaneInsetY include the shrink amounts, which ScrollableLayout zeroes before
// this call; a leftover shrink would count as inset.
bool CTavUITablePaneWnd::AdjustContentSize(TavSize& size) {
  size.AddWidth(-GetPaneInsetX());
  size.AddHeight(-GetPaneInsetY());
  RemoveInsets(size);
  m_pLayoutManager->AdjustSize(this, size);
  AddInsets(size);
  size.AddWidth(GetPaneInsetX());
  size.AddHeight(GetPaneInsetY());
  ApplyMinLimits(size);
  // With either bar on, content may exceed the maximum, as the excess is reached by scrolling.
  if (!GetStyleProp(EnTavUIStyleId::HScroll)->GetBool() &&
      !GetStyleProp(EnTavUIStyleId::VScroll)->GetBool()) {
    ApplyMaxLimits(size);
  }
  return true;
}

void CTavUITablePaneWnd::DoUpdateLayout(const TavRect& rc, bool bShown) {
  // This must run first: it sizes the document and sets the shrink amounts that the insets and
  // geometries below depend on.
  ScrollableLayout(rc, bShown);
  const int W = rc.Width(), H = rc.Height();
  TavRect r(0, 0, W - GetPaneInsetX(), H - GetPaneInsetY());
  RemoveInsets(r);
  // A document larger than its frame hands the table its full extent on that axis: 500 in a frame
  // of 300 gives a width of 500.
  if (m_documentView && m_scrollView) {
    const QRect doc = m_documentView->geometry();
    const QRect frame = m_scrollView->geometry();
    if (doc.width() > frame.width()) r.SetWidth(doc.width());
    if (doc.height() > frame.height()) r.SetHeight(doc.height());
  }
  const bool bVisible = bShown && GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
  m_pLayoutManager->UpdateLayout(this, r, bVisible, false);
  // The background takes rc, the pane's own rectangle, while r starts at 0,0 in document
  // coordinates.
  SetBackgroundFrame(rc, bVisible);
}

void CTavUITablePaneWnd::EnsureVisible(ITavUIElement* pElement) {
  // Only this pane's own items are searched; for another element nothing scrolls.
  for (int i = 0; i < GetCount(); i++) {
    if (GetItem(i) == pElement) {
      EnsureVisibleRect(pElement->GetPosition(), false);
      return;
    }
  }
}

void CTavUITablePaneWnd::EnsureVisible(const TavRect& rc) { EnsureVisibleRect(rc, true); }

// --- CTavUIViewportPane

CTavUIViewportPane::CTavUIViewportPane(const char16_t* pszTitle)
    : CTavUIScrollablePane<CTavUITablePaneT<CTavUIViewportPane, CTavUIPane>>(pszTitle) {
  HScroll(CTavUIVariant(true));
  VScroll(CTavUIVariant(false));
  PrepareForScroll(false);
}

void CTavUIViewportPane::SetLegend(const TAV::CStringT<char>& sLegend) {
  const TAV::CStringT<char16_t> s = GfUtf8ToUnicode(sLegend);
  GroupBorder(static_cast<const char16_t*>(s));
}

void CTavUIViewportPane::SetCursor(CTavUIImage* pCursor) {
  CTavUIElementBase::SetCursor(pCursor);
  if (QThread::currentThread() == qApp->thread()) InvalidateCursor();
}

// Goes straight to CTavUIPane's pass and bypasses ScrollableLayout, so the bars stay off even
// though the constructor sets HScroll.
void CTavUIViewportPane::DoUpdateLayout(const TavRect& rc, bool bShown) {
  CTavUIPane::DoUpdateLayout(rc, bShown);
  if (!m_scrollView || !m_documentView) return;
  const int W = rc.Width(), H = rc.Height();
  const bool bVisible = bShown && GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
  m_documentView->setHidden(!bVisible);
  m_scrollView->setHidden(!bVisible);
  m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A hidden pane gets its frames but no table layout.
  if (!bVisible) {
    m_documentView->setGeometry(0, 0, W, H);
    m_scrollView->setGeometry(0, 0, W, H);
    SetBackgroundFrame(rc, false);
    return;
  }
  TavSize content(W, H);
  AdjustContentSize(content);
  // The document at least fills the pane: content of 450 by 80 in a pane of 300 by 100 gives 450
  // by 100.
  content.SetSize(std::max(content.Width(), W), std::max(content.Height(), H));
  m_documentView->setGeometry(0, 0, content.Width(), content.Height());
  m_scrollView->setGeometry(0, 0, W, H);
  TavRect r(0, 0, W, H);
  if (content.Width() > W) r.SetWidth(content.Width());
  if (content.Height() > H) r.SetHeight(content.Height());
  m_pLayoutManager->UpdateLayout(this, r, bVisible, false);
  SetBackgroundFrame(rc, bVisible);
}

void CTavUIViewportPane::SetContentOffsetX(int nX) {
  if (!m_scrollView) return;
  const QRect vis = m_scrollView->documentVisibleRect();
  m_scrollView->scrollToPoint(QPoint(nX, vis.y()));
  m_scrollView->reflectScrolledClipView();
}
