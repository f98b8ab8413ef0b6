// tav-tree-mvc.h: `CTavUITreeMVC`, the toolkit's own tree and table control
// as a native element, and `TavTreeMVCView`, its one widget.
//
// The element joins the platform-independent view (`CTavUITreeMVCBase`,
// ui/views) to the native element base: the view decides what is drawn and
// hit, the widget only paints what the view draws and hands mouse, key,
// wheel and focus events to the element. There is no widget per row or
// cell and no second model: the widget is a `QAbstractScrollArea` whose
// viewport the view paints (header and rows) and whose two scroll bars the
// element drives (range, page and position in whole points); the painter
// carries the device pixel ratio, so a doubled scale draws sharp.
//
// Set-up is one chained expression: listeners (`OnItemClick`, ...), then
// `Columns()`, one `Add` per column and `EndColumns()`, which returns the
// tree. Mouse and keyboard handling is in tav-tree-mvc-input.cpp.
// Threads: the GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QPointer>

#include "ui/core/tav-ui-delegates.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/views/tav-tree-mvc-base.h"

class CTavUITreeMVC;
class QScrollBar;

// The widget of a tree element. Mouse positions are the widget's own
// (the viewport sits at its origin: no frame, no margins).
class TavTreeMVCView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit TavTreeMVCView(QWidget* pParent);
  ~TavTreeMVCView() override;

  // The element shown (null detaches: every event is then ignored).
  void setTree(CTavUITreeMVC* pTree) { m_pTree = pTree; }
  CTavUITreeMVC* tree() const { return m_pTree; }
  // 0 none yet, 1 the last mouse message was a press, 2 a release, 3 a
  // drag: drags reach the tree only between a press here and its release.
  int lastMouseEvent() const { return m_nLastMouseEvent; }

 protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void wheelEvent(QWheelEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void keyReleaseEvent(QKeyEvent* pEvent) override;
  void focusInEvent(QFocusEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  bool viewportEvent(QEvent* pEvent) override;
  void scrollContentsBy(int, int) override {}

 private:
  bool FireMouse(int nCode, int nButton, bool bDown, QMouseEvent* pEvent, bool bDoubleClick);
  void UpdateCursor(const QPoint& pt);

  CTavUITreeMVC* m_pTree = nullptr;  // not owned, not counted
  int m_nLastMouseEvent = 0;
  bool m_bReleaseEndsDoubleClick = false;
};

// Adds columns to a view in call order; the last one at `EndColumns`.
template <class V>
class CTavUITreeMVCColumnBuilder {
 public:
  explicit CTavUITreeMVCColumnBuilder(V* pView) : m_pView(pView) {}
  CTavUITreeMVCColumnBuilder& Add(CTavUITreeMVCColumn* pColumn) {
    if (m_spPending != nullptr) m_pView->AddColumn(m_spPending);
    m_spPending = pColumn;
    return *this;
  }
  V* EndColumns() {
    if (m_spPending != nullptr) m_pView->AddColumn(m_spPending);
    m_spPending = nullptr;
    return m_pView;
  }

 private:
  V* m_pView;
  CRefCountingPtr<CTavUITreeMVCColumn> m_spPending;
};

// A delegate calling a member function of an object (not owned).
template <class I, class H, class R, class... A>
class CTavUITreeMVCMethodDelegate
    : public CTavReferenceCountingT<CTavUITreeMVCMethodDelegate<I, H, R, A...>, I> {
 public:
  CTavUITreeMVCMethodDelegate(H* pObject, R (H::*pMethod)(A...))
      : m_pObject(pObject), m_pMethod(pMethod) {}
  R Invoke(A... args) override { return (m_pObject->*m_pMethod)(args...); }

 private:
  H* m_pObject;
  R (H::*m_pMethod)(A...);
};

class CTavUITreeMVC : public CTavUITreeMVCBase, public CTavUIElementNativeBase {
 public:
  using ItemEvent = ITavDelegate_Ret2T<ITavReference, bool, CTavUIEvent*, const CTavUITreeMVCIter&>;
  using ItemSink = CTavEventSinkT<CRefCountingPtr<ItemEvent>>;
  using VoidEvent = ITavDelegate_Void0T<ITavReference>;
  using BoolEvent = ITavDelegate_Ret0T<ITavReference, bool>;
  using ScrollEvent = ITavDelegate_Ret1T<ITavReference, bool, CTavUIEvent*>;
  using ExternalSizeEvent = ITavDelegate_Ret2T<ITavReference, bool, const int, TavSize&>;
  using ResizedEvent = ITavDelegate_NoRet2T<ITavReference, int, int>;
  using ReorderedEvent = ITavDelegate_NoRet2T<ITavReference, int, TAV::CTavArray<int>*>;
  using BeginDragEvent = ITavDelegate_Ret3T<ITavReference, bool, const CTavUITreeMVCIter&,
                                            TAV::CStringT<char16_t>&, int&>;
  using DropEvent = ITavDelegate_NoRet3T<ITavReference, const CTavUITreeMVCIter&,
                                         const CTavUITreeMVCIter&, bool>;

  // What a scroll bar's event proposes as the new offset.
  struct ScrollerOffsetProposer {
    int nEvent;  // 0 previous page, 1 next page, 2 the bar's position changed
    int Propose(int nOffset, int nPosition, int nPage) const;
  };
  struct WheelOffsetProposer {
    int nFactor;
    double dDelta;
    int Propose(int nOffset, int, int) const {
      return static_cast<int>(nOffset - nFactor * dDelta);
    }
  };

  CTavUITreeMVC();

  CTavUITreeMVCColumnBuilder<CTavUITreeMVC>& Columns() { return m_columnBuilder; }

  // Listeners, in the order added; each returns the tree.
  template <class H>
  CTavUITreeMVC* OnFocusChanged(H* p, bool (H::*pm)(CTavUIEvent*, const CTavUITreeMVCIter&)) {
    return AddItemListener(m_onFocusChanged, p, pm);
  }
  template <class H>
  CTavUITreeMVC* OnItemClick(H* p, bool (H::*pm)(CTavUIEvent*, const CTavUITreeMVCIter&)) {
    return AddItemListener(m_onItemClick, p, pm);
  }
  template <class H>
  CTavUITreeMVC* OnItemExpanding(H* p, bool (H::*pm)(CTavUIEvent*, const CTavUITreeMVCIter&)) {
    return AddItemListener(m_onItemExpanding, p, pm);
  }
  template <class H>
  CTavUITreeMVC* OnItemExpanded(H* p, bool (H::*pm)(CTavUIEvent*, const CTavUITreeMVCIter&)) {
    return AddItemListener(m_onItemExpanded, p, pm);
  }
  template <class H>
  CTavUITreeMVC* OnItemCollapsed(H* p, bool (H::*pm)(CTavUIEvent*, const CTavUITreeMVCIter&)) {
    return AddItemListener(m_onItemCollapsed, p, pm);
  }
  template <class H>
  CTavUITreeMVC* OnSelectionChanged(H* p, void (H::*pm)()) {
    m_onSelectionChanged.AddListener(new CTavUITreeMVCMethodDelegate<VoidEvent, H, void>(p, pm));
    return this;
  }
  template <class H>
  CTavUITreeMVC* OnVScrollBarShown(H* p, bool (H::*pm)()) {
    m_onVScrollBarShown.AddListener(new CTavUITreeMVCMethodDelegate<BoolEvent, H, bool>(p, pm));
    return this;
  }
  template <class H>
  CTavUITreeMVC* OnViewSwitched(H* p, bool (H::*pm)()) {
    m_onViewSwitched.AddListener(new CTavUITreeMVCMethodDelegate<BoolEvent, H, bool>(p, pm));
    return this;
  }
  template <class H>
  CTavUITreeMVC* OnBeforeScroll(H* p, bool (H::*pm)(CTavUIEvent*)) {
    m_onBeforeScroll.AddListener(
        new CTavUITreeMVCMethodDelegate<ScrollEvent, H, bool, CTavUIEvent*>(p, pm));
    return this;
  }
  template <class H>
  CTavUITreeMVC* OnColumnResized(H* p, void (H::*pm)(int, int)) {
    m_onColumnResized.AddListener(
        new CTavUITreeMVCMethodDelegate<ResizedEvent, H, void, int, int>(p, pm));
    return this;
  }
  template <class H>
  CTavUITreeMVC* OnColumnsReordered(H* p, void (H::*pm)(int, TAV::CTavArray<int>*)) {
    m_onColumnsReordered.AddListener(
        new CTavUITreeMVCMethodDelegate<ReorderedEvent, H, void, int, TAV::CTavArray<int>*>(p,
                                                                                          pm));
    return this;
  }
  // The single delegates (null: none).
  CRefCountingPtr<ExternalSizeEvent> ExternalColumnSize;
  CRefCountingPtr<BeginDragEvent> OnBeginItemDrag;
  CRefCountingPtr<DropEvent> OnItemDrop;

  // The widget; null before `CreateViews`.
  TavTreeMVCView* TreeMVCView() const;

  // The element's mouse and keyboard listeners (tav-tree-mvc-input.cpp).
  bool HandleMouse(CTavUIEvent* pEvent);
  bool HandleKeyboard(CTavUIEvent* pEvent);
  bool OnScrollVert(int nEvent, int nValue);
  bool OnScrollHoriz(int nEvent, int nValue);
  bool OnScrollWheel(double dx, double dy);
  template <class P>
  bool DoScroll(QScrollBar* pBar, const P& proposer, int& nOffset);
  void ComputeScrollbars(const TavSize& content, const TavSize& bars, TavRect& client);
  bool AdjustScrollBar(bool bSizeChanged, QScrollBar* pBar, int nContent, int nView,
                       int& nPosition);
  // Redraws the whole view 100 ms from now (nothing once the view is gone).
  void Invalidate();
  void SubviewBecomeFirstResponder() { UpdateFocusState(false, false, false); }
  void SubviewResignFirstResponder() { ResetFocusState(false); }
  void OnWindowDidBecomeKey();
  // Whether the column-border zone of the header is at the point (the
  // resize cursor is shown there).
  bool IsOnColumnBorderZone(int x, int y);
  // The vertical bar, and the horizontal one (null with a flexible last
  // column).
  QScrollBar* VerticalBar() const;
  QScrollBar* HorizontalBar() const;
  bool IsBarVisible(QScrollBar* pBar) const;

  // The view base's host operations.
  TavRect GetClRect() override;
  void DisplayRect(TavRect rc, signed char bErase) override;
  void UpdateScrollbars(bool bReset, const TavSize& clientSize, TavPoint& pos) override;
  TavSize GetEffectiveScrollBarSizes() override { return TavSize(0, 0); }
  bool IsTreeFocused() override { return IsFocused(); }
  bool GetExternalColumnSize(int nColumnId, TavSize& size) override;
  void ViewSwitchNotify() override { m_onViewSwitched.Invoke(); }
  void TreeFocusChangeNotify(const CTavUITreeMVCIter& item) override;
  void SelectionChangeNotify() override { m_onSelectionChanged.Invoke(); }
  void ColumnResizeNotify(int nColumn, int nWidth) override;
  void ColumnReorderNotify(int nColumn) override;
  int GetVScrollPos() override;
  bool SetVScrollPos(const int& nPos) override;
  void SetForcedTreeFocus(bool bForced) override;

  // The native element's operations.
  void InitializeChildrenStyle(const CTavUIStyleSelector& selector) override;
  const CTavUIVariant& GetDefaultStyle(int nId) const override;
  TavSize DoGetMinSize() override { return TavSize(100, 100); }
  bool DoDraw(TavRect& rc, CTavUIElementDrawContext& context) override;
  using CTavUIElementNativeBase::DoDraw;
  void UninitializeChildElements(bool bDestroyViews) override;
  bool CreateViews(QWidget* pParentView) override;
  bool CreateElements(QWidget* pParentView) override;
  QWidget* GetView() override { return BackgroundView(); }
  // Paints one dirty rectangle of the view (its own coordinates).
  void PaintView(QPainter& painter, const QRect& rcDirty);

 protected:
  ~CTavUITreeMVC() override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
  void DoBecomeFirstResponder() override {}

 private:
  template <class H>
  CTavUITreeMVC* AddItemListener(ItemSink& sink, H* p,
                                 bool (H::*pm)(CTavUIEvent*, const CTavUITreeMVCIter&)) {
    sink.AddListener(new CTavUITreeMVCMethodDelegate<ItemEvent, H, bool, CTavUIEvent*,
                                                     const CTavUITreeMVCIter&>(p, pm));
    return this;
  }
  TavRect HeaderStrip();
  TavRect RowsArea();
  void ExpandPressed(CTavUIEvent* pEvent);
  bool ButtonCommonEnd(CTavUIEvent* pEvent, bool bHeaderHit, bool bRowHit, unsigned long nRow,
                       int nColumn, const DisplaySetItem& rowCopy);
  void ResizeStep(int x);

  TavSize m_lastLayoutSize{0, 0};
  bool m_bKeyWindowHandled = false;
  CTavUITreeMVCColumnBuilder<CTavUITreeMVC> m_columnBuilder{this};

 public:
  ItemSink m_onFocusChanged;
  CTavEventSinkNoRetT<CRefCountingPtr<VoidEvent>> m_onSelectionChanged;
  ItemSink m_onItemClick;
  ItemSink m_onItemExpanding;
  ItemSink m_onItemExpanded;
  ItemSink m_onItemCollapsed;
  CTavEventSinkT<CRefCountingPtr<BoolEvent>> m_onVScrollBarShown;
  CTavEventSinkT<CRefCountingPtr<ScrollEvent>> m_onBeforeScroll;
  CTavEventSinkNoRetT<CRefCountingPtr<ResizedEvent>> m_onColumnResized;
  CTavEventSinkNoRetT<CRefCountingPtr<ReorderedEvent>> m_onColumnsReordered;
  CTavEventSinkT<CRefCountingPtr<BoolEvent>> m_onViewSwitched;
};

// True for the Return key's code as the toolkit translates it (13 here).
bool IsEnterKeyCode(int nKeyCode);
