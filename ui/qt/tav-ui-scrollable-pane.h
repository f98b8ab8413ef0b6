// tav-ui-scrollable-pane.h: the scrollable pane template, the scrollable
// pane window, the scrollable table pane and the viewport pane.
//
// `CTavUIScrollablePane<Base>` puts a `TavScrollView` into the element's
// background view and a document view into the scroll view; everything
// the element shows lives in the document. Each layout pass sizes the
// document from what the content needs, turns the bars on when `HScroll`
// and `VScroll` ask for them (a bar shows only while there is something to
// scroll) and squeezes the content by up to one bar's breadth when that
// saves the second bar, never below the element's minimum size. Every new
// scroll offset goes to the listeners registered with `OnScrollChanged`.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <QPointer>
#include <QScrollBar>

#include "portable/core/tav-base.h"
#include "ui/qt/tav-scroll-view.h"
#include "ui/qt/tav-ui-table-pane.h"
#include "ui/qt/tav-view.h"

using ITavUIScrollListener = ITavDelegate_Ret2T<ITavReference, bool, int, int>;

template <class Base>
class CTavUIScrollablePane : public Base {
 public:
  explicit CTavUIScrollablePane(const char16_t* pszTitle = nullptr) : Base(nullptr) {
    (void)pszTitle;
  }

  QWidget* GetView() override { return m_documentView; }
  TavScrollView* GetScrollView() const { return m_scrollView; }
  void GetScrollOffset(TavPoint& pt) const {
    pt = TavPoint();
    if (!m_scrollView) return;
    const QRect vis = m_scrollView->documentVisibleRect();
    pt = TavPoint(vis.x(), vis.y());
  }
  CTavUIScrollablePane* PropagateOnScrollChanged(bool b) {
    m_bPropagateOnScrollChanged = b;
    return this;
  }
  template <class T>
  CTavUIScrollablePane* OnScrollChanged(T* pTarget, bool (T::*pMethod)(int, int)) {
    CRefCountingPtr<ITavUIScrollListener> sp(
        new CTav2ArgsEventHandlerT<T, int, int>(pTarget, pMethod));
    m_onScrollChanged.AddListener(sp);
    return this;
  }
  void HandleScrollOffsetChanged(int nX, int nY) override { m_onScrollChanged.Invoke(nX, nY); }
  int GetShrinkWidth() const { return m_nShrinkWidth; }
  int GetShrinkHeight() const { return m_nShrinkHeight; }


 protected:
  ~CTavUIScrollablePane() override {
    if (m_scrollView) m_scrollView->setOwnerElement(nullptr);
    UninitializeElement();
    m_onScrollChanged.RemoveAll();
    m_pElement.Release();
  }

  virtual bool AdjustContentSize(TavSize& size) { return Base::AdjustSize(size); }
  virtual QWidget* CreateDocumentView() { return new TavView; }

  bool CreateViews(QWidget* pParentView) override {
    if (!Base::CreateViews(pParentView)) return false;
    QWidget* pDocument = CreateDocumentView();
    auto* pScroll = new TavScrollView(this->BackgroundView());
    pScroll->setOwnerElement(this);
    pScroll->setWidget(pDocument);
    // The scroll area makes its widget fill its background, but element
    // views never paint a system background: the region would stay
    // unpainted (black in a grab, stale pixels on screen). The viewport
    // fills the window colour beneath instead.
    pDocument->setAutoFillBackground(false);
    pScroll->setNeedPropagateOnScrollChanged(m_bPropagateOnScrollChanged);
    pScroll->setGeometry(0, 0, 0, 0);
    pScroll->show();
    m_scrollView = pScroll;
    m_documentView = pDocument;
    return true;
  }
  bool CreateElements(QWidget* pParentView) override {
    if (!Base::CreateElements(pParentView)) return false;
    InitializeElement();
    return true;
  }
  bool InitializeElement() {
    if (!m_pElement) return false;
    TAV_ASSERT_EX(!m_bElementInitialized, 0, "!m_bElementInitialized", 0);
    ITavUIElementNativeInterface* pNative = TavNativeInterface(m_pElement);
    if (!pNative ||
        !pNative->Initialize(GetView(), this->GetStyleProp(EnTavUIStyleId::Enabled)->GetBool())) {
      return false;
    }
    m_bElementInitialized = true;
    return true;
  }
  void UninitializeElement() {
    if (!m_bElementInitialized) return;
    m_bElementInitialized = false;
    m_pElement->Uninitialize(false);
  }

  // The template's layout pass.
  void DoUpdateLayout(const TavRect& rc, bool bShown) override {
    ScrollableLayout(rc, bShown);
  }
  void ScrollableLayout(const TavRect& rc, bool bShown) {
    Base::DoUpdateLayout(rc, bShown);
    if (!m_scrollView || !m_documentView) return;
    const int W = rc.Width(), H = rc.Height();
    const bool bVisible = bShown && this->GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
    m_documentView->setHidden(!bVisible);
    m_scrollView->setHidden(!bVisible);
    const bool h = this->GetStyleProp(EnTavUIStyleId::HScroll)->GetBool();
    const bool v = this->GetStyleProp(EnTavUIStyleId::VScroll)->GetBool();
    m_scrollView->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_scrollView->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAsNeeded
                                                 : Qt::ScrollBarAlwaysOff);
    if (!bVisible) {
      m_documentView->setGeometry(0, 0, W, H);
      m_scrollView->setGeometry(0, 0, W, H);
      return;
    }
    if (!h && !v) {
      m_documentView->setGeometry(0, 0, W, H);
    } else {
      m_nShrinkWidth = 0;
      m_nShrinkHeight = 0;
      TavSize content(W, H);
      AdjustContentSize(content);
      if (m_pElement) {
        TavSize s(W, H);
        m_pElement->AdjustSize(s);
        content.SetSize(std::max(content.Width(), s.Width()), std::max(content.Height(), s.Height()));
      }
      const bool needH = h && content.Width() > W;
      const bool needV = v && content.Height() > H;
      const int nBreadth = m_scrollView->scrollerBreadth();
      const int nClipW = W - (needV ? nBreadth : 0);
      const int nClipH = H - (needH ? nBreadth : 0);
      content.SetSize(std::max(content.Width(), nClipW), std::max(content.Height(), nClipH));
      const bool fitV = needH && !needV && content.Height() > nClipH;
      const bool fitH = needV && !needH && content.Width() > nClipW;
      if (fitV || fitH) {
        const TavSize before = content;
        const TavSize minSize = this->GetMinSize();
        if (fitV) content.SetHeight(std::max(nClipH, minSize.Height()));
        if (fitH) content.SetWidth(std::max(nClipW, minSize.Width()));
        m_nShrinkWidth = before.Width() - content.Width();
        m_nShrinkHeight = before.Height() - content.Height();
        if (m_pElement) {
          TavSize s = content;
          m_pElement->AdjustSize(s);
          if (fitV) content.SetWidth(std::max(content.Width(), s.Width()));
          if (fitH) content.SetHeight(std::max(content.Height(), s.Height()));
        }
      }
      m_documentView->setGeometry(0, 0, content.Width(), content.Height());
    }
    m_scrollView->setGeometry(0, 0, W, H);
    m_documentView->update();
    if (m_pElement) {
      const QRect b = m_documentView->rect();
      UpdateClientLayout(TavRect(0, 0, b.width(), b.height()));
    }
  }

  // Lays the content out in the document's bounds; when the content had a
  // focused child, focus is repaired inside it afterwards.
  void UpdateClientLayout(const TavRect& rcBounds) {
    const bool bHadFocusedChild = m_pElement && m_pElement->GetFocusedChild() != nullptr;
    UpdateElementLayout(rcBounds);
    if (bHadFocusedChild) UpdateFocus();
  }
  void UpdateElementLayout(const TavRect& rcBounds) {
    if (m_pElement) m_pElement->UpdateLayout(rcBounds, this->IsVisible());
  }
  // The focused chain from the content down, as far as its elements are
  // visible, enabled and initialised. When it ends at an element that is
  // not focused (a child of it went away, was hidden or disabled), focus
  // moves to that element's default focus, else its next focusable
  // element (a push button gives way to the content's kind-3 element).
  void UpdateFocus() {
    ITavUIElement* q = nullptr;
    ITavUIElement* p = m_pElement;
    while (p != nullptr && p->IsVisible() && p->IsEnabled() && p->IsInitialized()) {
      q = p;
      p = p->GetFocusedChild();
    }
    if (q == nullptr || (q->IsFocused() && p == nullptr)) return;
    ITavUIElement* pTarget = q->GetUIElement(ITavUIElement::enDefaultFocus);
    if (pTarget == nullptr) {
      pTarget = q->GetNextFocusable(nullptr, true, false);
      if (pTarget == nullptr) pTarget = q->GetNextFocusable(nullptr, false, false);
      if (pTarget != nullptr && pTarget->IsPushButton()) {
        if (ITavUIElement* pOther = m_pElement->GetUIElement(ITavUIElement::enUIElement3)) {
          pTarget = pOther;
        }
      }
    }
    if (pTarget != nullptr) pTarget->UpdateFocusState(false, false, false);
  }

  // Scrolls so that the top or the bottom of the rectangle shows.
  void EnsureVisibleRect(const TavRect& r, bool bReduceForHorizontalBar) {
    if (!m_scrollView) return;
    QRect vis = m_scrollView->documentVisibleRect();
    QPoint target;
    if (vis.top() > r.Top()) {
      target = QPoint(r.Left(), r.Top());
    } else if (r.Bottom() > vis.y() + vis.height()) {
      int nVisHeight = vis.height();
      (void)bReduceForHorizontalBar;
      target = QPoint(vis.x(), vis.y() + (r.Bottom() - (vis.y() + nVisHeight)));
    } else {
      return;
    }
    m_scrollView->scrollToPoint(target);
    m_scrollView->reflectScrolledClipView();
  }

  QPointer<TavScrollView> m_scrollView;
  QPointer<QWidget> m_documentView;
  int m_nShrinkWidth = 0;
  int m_nShrinkHeight = 0;
  CRefCountingPtr<ITavUIElement> m_pElement;
  bool m_bElementInitialized = false;
  bool m_bPropagateOnScrollChanged = true;
  bool m_bAdjustContentInsets = false;
  CTavEventSinkT<CRefCountingPtr<ITavUIScrollListener>> m_onScrollChanged;
};

// The scrollable pane over the native element base: one content element.
class CTavUIScrollablePaneWindow : public CTavUIScrollablePane<CTavUIElementNativeBase> {
 public:
  explicit CTavUIScrollablePaneWindow(ITavUIElement* pContent = nullptr) {
    m_pElement = pContent;
    if (pContent) pContent->SetParentElement(this);
  }
  void EnsureVisible(const TavRect& rc) { EnsureVisibleRect(rc, false); }

 protected:
  ~CTavUIScrollablePaneWindow() override {
    if (m_pElement) m_pElement->OnRemovedFromParent();
  }
  void UninitializeChildElements(bool bDestroyViews) override {
    if (m_pElement) m_pElement->Uninitialize(bDestroyViews);
    m_bElementInitialized = false;
  }
};

// The scrollable table pane.
class CTavUITablePaneWnd
    : public ITavUIHtmlHost,
      public CTavUIScrollablePane<CTavUITablePaneT<CTavUITablePaneWnd, CTavUIPane>>,
      public CTavUIElementBaseSettingsT<CTavUITablePaneWnd>,
      public CTavUIStyleElementNativeSettingsT<CTavUITablePaneWnd>,
      public CTavUIScrollablePaneSettingsT<CTavUITablePaneWnd> {
 public:
  explicit CTavUITablePaneWnd(const char16_t* pszTitle = nullptr)
      : CTavUIScrollablePane<CTavUITablePaneT<CTavUITablePaneWnd, CTavUIPane>>(pszTitle) {}

  void AddInLine(ITavUIElement* pElement, ITavUIElement* pBefore) override {
    Layout().InsertBefore(pBefore)->Add(pElement);
  }
  void AddBlock(ITavUIElement* pElement, ITavUIElement* pBefore) override {
    Layout().InsertBefore(pBefore)->Add(pElement)->EndLayout();
  }
  void AddLine(ITavUIElement* pElement) override {
    (void)pElement;
    Layout().EndRow()->EndLayout();
  }
  void RemoveHtmlElement(ITavUIElement* pElement) override { RemoveElement(pElement); }
  void SetLegend(const TAV::CStringT<char>& sLegend) override;
  ITavUIHtmlHost* GetHtmlHost() override { return this; }
  void SetCursor(CTavUIImage* pCursor) override;
  int GetPaneInsetX() override { return m_nPaneInsetX + m_nShrinkWidth; }
  int GetPaneInsetY() override { return m_nPaneInsetY + m_nShrinkHeight; }

  // Scrolls a direct child (or a rectangle of the document) into view.
  void EnsureVisible(ITavUIElement* pElement);
  void EnsureVisible(const TavRect& rc);

 protected:
  ~CTavUITablePaneWnd() override = default;
  bool AdjustContentSize(TavSize& size) override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
};

// A table pane in a scroll view that never shows a bar and moves only by
// `SetContentOffsetX`.
class CTavUIViewportPane
    : public ITavUIHtmlHost,
      public CTavUIScrollablePane<CTavUITablePaneT<CTavUIViewportPane, CTavUIPane>>,
      public CTavUIElementBaseSettingsT<CTavUIViewportPane>,
      public CTavUIStyleElementNativeSettingsT<CTavUIViewportPane>,
      public CTavUIScrollablePaneSettingsT<CTavUIViewportPane> {
 public:
  explicit CTavUIViewportPane(const char16_t* pszTitle = nullptr);

  void AddInLine(ITavUIElement* pElement, ITavUIElement* pBefore) override {
    Layout().InsertBefore(pBefore)->Add(pElement);
  }
  void AddBlock(ITavUIElement* pElement, ITavUIElement* pBefore) override {
    Layout().InsertBefore(pBefore)->Add(pElement)->EndLayout();
  }
  void AddLine(ITavUIElement* pElement) override {
    (void)pElement;
    Layout().EndRow()->EndLayout();
  }
  void RemoveHtmlElement(ITavUIElement* pElement) override { RemoveElement(pElement); }
  void SetLegend(const TAV::CStringT<char>& sLegend) override;
  ITavUIHtmlHost* GetHtmlHost() override { return this; }
  void SetCursor(CTavUIImage* pCursor) override;
  // Scrolls horizontally to the offset, keeping the vertical one.
  void SetContentOffsetX(int nX);

 protected:
  ~CTavUIViewportPane() override = default;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
};
