// explorer-test-support.h: what the explorer's window tests do the way a
// person does it: a click on a pane's row, a dialog's button by its text.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <string>

#include "accountui/account-tree.h"
#include "programs/zemo-explorer/explorer-tables-main-frame.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-list-view.h"

namespace zemo::explorer_test {

// The visible button of that text in a window, or null.
inline QAbstractButton* ButtonOf(QWidget* pDlg, const char* pszText) {
  for (QAbstractButton* b : pDlg->findChildren<QAbstractButton*>())
    if (b->text() == pszText && b->isVisible()) return b;
  return nullptr;
}

// A left click on row `nItem` of the tree's list (with Ctrl or Shift held
// when asked).
inline void ClickListRow(CAccountTree* pTree, int nItem,
                         Qt::KeyboardModifiers mods = Qt::NoModifier) {
  CTavUIListViewNew* pList = pTree->GetListView();
  TavTreeMVCView* pView = pList->GetTree()->TreeMVCView();
  const int nHeader = pList->GetTree()->GetHeaderSize().Height();
  const int nRow = pList->GetTree()->GetDisplaySet()->GetRowHeight(0);
  const QPoint at(60, nHeader + nRow * nItem + nRow / 2);
  const QPointF global(pView->viewport()->mapToGlobal(at));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                    mods);
  QApplication::sendEvent(pView->viewport(), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton,
                      Qt::NoButton, mods);
  QApplication::sendEvent(pView->viewport(), &release);
}

// The push button of the frame's element of that id, or null.
inline QAbstractButton* FrameButton(ExplorerTablesMainFrame& frame, const char* pszId) {
  auto* pButton = dynamic_cast<CTavUIButton*>(frame.GetElementById(pszId));
  return pButton == nullptr ? nullptr : qobject_cast<QAbstractButton*>(pButton->GetView());
}

// The text of the frame's address bar of that id ("" without one).
inline std::string FrameBarText(ExplorerTablesMainFrame& frame, const char* pszBar) {
  auto* pEdit = dynamic_cast<CTavUIEdit*>(frame.GetElementById(pszBar));
  return pEdit == nullptr ? "" : pEdit->LineEdit()->text().toStdString();
}

}  // namespace zemo::explorer_test
