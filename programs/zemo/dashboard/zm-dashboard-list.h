// zm-dashboard-list.h: `CDashboardListView`, the native list view (ui/qt's
// list view) that shows a tab's rows in the tab's list place
// "<tab>_list": one text column per tab column, the cells' texts without
// their markup, the saved column widths. A right click opens the row's
// context menu. A click on a cell selects its
// row and fires the cell's first in-line button event ("onclick" of the
// cell's markup) through the dashboard; a column resized by the user is
// handed to the dashboard's column state. Rows are synchronised with the
// tab's rows: changed cells are set in place; when rows come or go the
// list is refilled in the tab's order.
//
// Thread-safety: the GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "programs/zemo/dashboard/zm-dashboard.h"

class CTavUIListViewNew;
class QObject;
class ITavUIElement;

class CDashboardListView {
 public:
  explicit CDashboardListView(CDashboardRowsTab* pTab);
  ~CDashboardListView();
  CDashboardListView(const CDashboardListView&) = delete;
  CDashboardListView& operator=(const CDashboardListView&) = delete;

  // Places the list into the element "<tab>_list" of the dashboard's
  // window; false when the window or the element is not there.
  bool Attach(CZemoDashboardDlg* pDlg);
  // Mirrors the tab's rows.
  void Sync();
  // The text a cell shows: the markup's text on one line, tags dropped
  // ("<br>" as "; "), entities read.
  static TAV::CStringT<char> PlainText(const TAV::CStringT<char>& sMarkup);
  // The first "onclick" event of a cell's markup, or empty.
  static TAV::CStringT<char> FirstEvent(const TAV::CStringT<char>& sMarkup);
  // The row index at a point of the list's viewport (tests), -1 for none.
  QWidget* View() const;
  CTavUIListViewNew* List() const { return m_pList.get(); }
  // Test and window hooks: a click on the cell (row, column).
  void ClickCell(int nRow, int nColumn);
  // A right click on a row: selected, and its context menu at the point.
  void RightClickRow(int nRow, int nX, int nY);
  void OnColumnResized(int nColumn, int nWidth);
  void Relayout();

 private:
  CDashboardRowsTab* m_pTab;
  CZemoDashboardDlg* m_pDlg = nullptr;
  std::unique_ptr<CTavUIListViewNew> m_pList;
  QPointer<QWidget> m_pHost;
  ITavUIElement* m_pPlace = nullptr;
  QPointer<QWidget> m_pPlaceView;  // the view that draws the place
  bool m_bPlaced = false, m_bShown = false;
  TavRect m_rcPlaced;
  std::unique_ptr<QObject> m_pFilter;
  std::vector<int> m_itemIds;  // the item id of each shown row, in order
  bool m_bInitialized = false;
};
