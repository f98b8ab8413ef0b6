// tav-ui-list-pane.h: `CTavUIListPane`, a scrollable table pane whose rows
// are grouped into items, one of them the clicked item.
//
// An item is the run of elements added through the builder between
// `BeginItem` and `EndItem`. A left press selects the item under the
// pointer (the press's own position in the document), keyboard focus on an
// item's element selects that item. The pane tells derived classes when its
// window is activated (`OnOwnerWindowBecomeKey`).
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include "ui/qt/tav-ui-scrollable-pane.h"

class CTavUIListPane;

// Watches window activations for a list pane.
class CTavUIListPaneOwnerWndKeyStateListener : public QObject {
  Q_OBJECT

 public:
  explicit CTavUIListPaneOwnerWndKeyStateListener(CTavUIListPane* pPane);
  ~CTavUIListPaneOwnerWndKeyStateListener() override;
  void addObservers(bool bAdd);
  // A window became active: the pane hears of it when it is its window.
  void onOwnerWndDidBecomeKey(QObject* pWindow);

 protected:
  bool eventFilter(QObject* pObject, QEvent* pEvent) override;

 private:
  CTavUIListPane* m_pOwnerPane;  // not counted
};

class CTavUIListPane : public CTavUITablePaneWnd {
 public:
  struct CItem {
    TAV::CTavArray<CRefCountingPtr<ITavUIElement>> m_elements;
  };

  CTavUIListPane();

  CTavUITableLayoutBuilder* BeginItem();
  CTavUIListPane* EndItem();
  int GetItemsCount() const { return static_cast<int>(m_items.GetCount()); }
  int GetClickedItem() const { return m_nClickedItem; }
  void SetClickedItem(int n) { m_nClickedItem = n; }
  // The item under a point of the document (only y counts), or -1.
  int GetItemAtPoint(int nX, int nY);
  int GetElementItem(ITavUIElement* pElement) const;
  // REQUIRES: the index is an item's.
  void GetItemElements(int nIndex, TAV::CTavArray<CRefCountingPtr<ITavUIElement>>& out) const;
  void OnSelectItem(CItem* pItem);
  void OnChildElementFocus(ITavUIElement* pFocused, ITavUIElement* pChild, bool bFire) override;
  void RemoveItem(int nIndex);
  void ExchangeItems(int a, int b);
  void RemoveAll() override;
  void RemoveAllItems();
  void EnsureItemVisible(int nIndex);
  void SetFirstVisibleItem(int nIndex) { EnsureItemVisible(nIndex); }
  virtual bool InitializeChildElements(long nWindow) {
    (void)nWindow;
    return true;
  }
  virtual void OnOwnerWindowBecomeKey() {}

  bool OnMouseDownHandler(CTavUIEvent* pEvent);
  bool OnContextMenuHandler(CTavUIEvent* pEvent) {
    (void)pEvent;
    return false;
  }

 protected:
  ~CTavUIListPane() override;
  const CTavUIVariant& GetDefaultStyle(int nId) const override;
  bool CreateViews(QWidget* pParentView) override;

 private:
  // REQUIRES: the index is an item's (else the invalid-argument exception).
  CItem* Item(int nIndex) const;

  QPointer<CTavUIListPaneOwnerWndKeyStateListener> m_keyStateListener;
  TAV::CTavArray<CItem*> m_items;  // owned records
  int m_nClickedItem = -1;
};
