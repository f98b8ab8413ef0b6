// tav-ui-pane.h: `CTavUIPane`, the container element of the native layer,
// and `TavBox`, the group box it may show its children in.
//
// A pane holds its children in order (one counted reference each), lays
// them out through its layout manager (a member of the derived pane, not
// owned here), creates and destroys their views with its own, passes
// enabled state, style and text-id changes down, answers hit tests and
// focus searches over its subtree and draws its subtree into a context.
// With a title (even an empty one) the children lie inside a `QGroupBox`
// that fills the pane's view; the box's chrome takes 14 points each way
// plus the title's line height.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <QGroupBox>
#include <QPointer>

#include "ui/core/tav-ui-container.h"
#include "ui/qt/tav-ui-native.h"

// The group box of a pane; its children are placed from the top left of
// its content area (flipped, like every element view).
class TavBox : public QGroupBox {
  Q_OBJECT

 public:
  explicit TavBox(QWidget* pParent = nullptr);
  // The content widget that holds the children's views.
  QWidget* contentView() const { return m_pContent; }

 protected:
  void resizeEvent(QResizeEvent* pEvent) override;

 private:
  QWidget* m_pContent;  // a child
};

class CTavUIPane : public CTavUIElementNativeBase, public CTavUIContainer {
 public:
  // The hover-style check, made once.
  struct HoverStateProps {
    bool bComputed = false;
    bool bHasHoverStyle = false;
  };

  // A non-null title gives the pane a group box; the layout manager is
  // not owned (derived panes pass one of their own members).
  CTavUIPane(const char16_t* pszTitle, ITavUIElement* pParent, ITavUILayoutManager* pLayout);

  // --- Element overrides
  bool AdjustSize(TavSize& size) override;
  void UpdateLayout(const TavRect& rc, bool bShown) override;
  void UpdateTextId() override;
  void Offset(int nDx, int nDy) override;
  void ResetCache(int nFlags) override { CTavUIElementNativeBase::ResetCache(nFlags); }
  void SetEnabled(bool bEnabled) override;
  ITavUIElement* GetUIElement(EnUIElement kind) override;
  ITavUIElement* GetFocusedChild() override { return m_pFocusedChild; }
  ITavUIElement* FindElementByPoint(int nX, int nY) override;
  TAV::CStringT<char16_t> ToString() const override;

  // --- Native overrides
  using CTavUIElementNativeBase::DoDraw;
  bool DoDraw(TavRect& rc, CTavUIElementDrawContext& context) override;
  void UninitializeChildElements(bool bDestroyViews) override;
  bool CreateViews(QWidget* pParentView) override;
  bool CreateElements(QWidget* pParentView) override;

  // --- The pane's own
  // The widget that holds the children: the box's content when boxed
  // (null before the box exists), else the pane's view.
  QWidget* GetView() override { return GetNativeView(); }
  virtual QWidget* GetNativeView();
  int AddElement(ITavUIElement* pElement) override;
  int InsertBefore(ITavUIElement* pElement, ITavUIElement* pBefore) override;
  void RemoveElement(ITavUIElement* pElement) override;
  void RemoveAll() override;
  virtual void DisconnectChildren();
  virtual int GetPaneInsetX() { return m_nPaneInsetX; }
  virtual int GetPaneInsetY() { return m_nPaneInsetY; }

  // Gives the box its geometry (the pane's whole view).
  void UpdateGroupBox(const TavRect& rc, bool bShown);
  // Draws the children into the context, each moved by the rectangle's
  // origin; false when one of them drew nothing.
  bool DrawElements(TavRect& rc, CTavUIElementDrawContext& context);
  bool ShouldMouseBeTracked();
  bool HasCustomClass() const;
  bool HasStylePropsForHoverState();
  // Gives the view the element's cursor (or none).
  void InvalidateCursor();
  ITavUILayoutManager* GetLayoutManager() const { return m_pLayoutManager; }
  TavBox* GetGroupBox() const { return m_groupBox; }

  // The group box flag and caption (the box is made with the views).
  void SetGroupBorder(const TAV::CStringT<char16_t>& sTitle) {
    m_bGroupBox = true;
    m_strTitle = sTitle;
  }
  // Kept for callers that ask; Qt paints every widget double-buffered.
  void SetDoubleBuffer(bool b) { m_bDoubleBuffer = b; }
  bool IsDoubleBuffered() const { return m_bDoubleBuffer; }

  bool m_bGroupBox;
  TAV::CStringT<char16_t> m_strTitle;
  bool m_bDoubleBuffer = false;
  // Track hover even without listeners or a hover style; set before the
  // views are made.
  bool m_bForceMouseTracking = false;

 protected:
  ~CTavUIPane() override;

  void InitializeChildrenStyle(const CTavUIStyleSelector& selector) override;
  void UpdateChildrenStyle(int nId, const CTavUIVariant& value) override;
  void UpdateChildrenStyle(const CTavUIStyleSelector& selector,
                           const CTavUIStylePropertySet& style) override;
  TavSize DoGetMinSize() override;
  bool DoGetPreferredSize(TavSize& size) override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
  void SetFocusedChild(ITavUIElement* pChild) override { m_pFocusedChild = pChild; }
  // Styles a child added to a live pane and creates its views.
  void InitializeChildElement(ITavUIElement* pChild);

  QPointer<TavBox> m_groupBox;
  int m_nPaneInsetX = 0;
  int m_nPaneInsetY = 0;
  TavRect m_rcViewArea;
  ITavUILayoutManager* m_pLayoutManager;  // not owned
  CRefCountingPtr<ITavUIElement> m_pFocusedChild;
  HoverStateProps m_hoverStateProps;
  bool m_bLaidOutShown = false;  // displayed at the last layout pass

 private:
  static bool RenewsItsStyleWhenMade(ITavUIElement* pChild);

  bool m_bMakingChildren = false;  // inside `CreateElements`, before the children are made
};
