// tav-ui-list-box.cpp: the list box's model, views and item operations.
#include "ui/qt/tav-ui-list-box.h"

#include <QItemSelectionModel>

#include "ui/core/tav-ui-style-sheet-fluent.h"
#include "ui/qt/tav-ui-control-util.h"
#include "ui/qt/tav-view.h"

// --- The model

int ListBoxDataSource::addItem(const QString& sItem) {
  const int nRow = getItemsCount();
  beginInsertRows(QModelIndex(), nRow, nRow);
  m_data.append(sItem);
  endInsertRows();
  return getItemsCount();
}

bool ListBoxDataSource::removeItemAtIndex(int nIndex) {
  if (nIndex < 0 || nIndex >= getItemsCount()) return false;
  beginRemoveRows(QModelIndex(), nIndex, nIndex);
  m_data.removeAt(nIndex);
  endRemoveRows();
  return true;
}

QString ListBoxDataSource::getItemAtIndex(int nIndex) const {
  if (nIndex < 0 || nIndex >= getItemsCount()) return QString();
  return m_data.at(nIndex);
}

int ListBoxDataSource::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : getItemsCount();
}

QVariant ListBoxDataSource::data(const QModelIndex& index, int nRole) const {
  if (!index.isValid() || (nRole != Qt::DisplayRole && nRole != Qt::EditRole)) return QVariant();
  return getItemAtIndex(index.row());
}

// --- The element

CTavUIListBox::CTavUIListBox() : CTavUIElementNativeBase(nullptr) { SetClass(kTavUIListClass); }

CTavUIListBox::~CTavUIListBox() {
  // The view goes with the background view; it must not outlive its model.
  if (m_tableView) m_tableView->setModel(nullptr);
}

CTavUIListBox* CTavUIListBox::AddItem(int nTextId) {
  return AddString(CStringOrID(nTextId).GetString());
}

CTavUIListBox* CTavUIListBox::AddItem(const TAV::CStringT<char16_t>& sText) {
  return AddString(sText);
}

CTavUIListBox* CTavUIListBox::AddString(const TAV::CStringT<char16_t>& sText) {
  m_dataSource.addItem(TavToQString(sText));
  return this;
}

CTavUIListBox* CTavUIListBox::DeleteItem(int nIndex) {
  m_dataSource.removeItemAtIndex(nIndex);
  if (nIndex == m_nPendingSelection) m_nPendingSelection = -1;
  return this;
}

void CTavUIListBox::SelectItem(int nIndex) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  if (!m_tableView) {
    m_nPendingSelection = nIndex;
    return;
  }
  m_tableView->selectionModel()->select(m_dataSource.index(nIndex),
                                        QItemSelectionModel::ClearAndSelect);
  m_tableView->selectionModel()->setCurrentIndex(m_dataSource.index(nIndex),
                                                 QItemSelectionModel::NoUpdate);
}

int CTavUIListBox::GetSelectedItem() {
  if (!m_tableView) return m_nPendingSelection;
  const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

TAV::CStringT<char16_t> CTavUIListBox::GetItemText(int nIndex) const {
  return TavFromQString(m_dataSource.getItemAtIndex(nIndex));
}

bool CTavUIListBox::CreateViews(QWidget* pParentView) {
  if (!CTavUIElementNativeBase::CreateViews(pParentView)) return false;
  QWidget* pBackground = BackgroundView();
  if (!m_tableView) {
    m_tableView = new QListView(pBackground);
    m_tableView->setModel(&m_dataSource);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setUniformItemSizes(true);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    TavFillBackgroundWith(pBackground, m_tableView);
    if (m_nPendingSelection >= 0) {
      const int nRow = m_nPendingSelection;
      m_nPendingSelection = -1;
      SelectItem(nRow);
    }
  }
  if (GetStyleProp(EnTavUIStyleId::Border)->GetBool()) {
    TavSetControlBorder(GetTavView(), QColor(Qt::lightGray));
  }
  m_tableView->show();
  return true;
}

void CTavUIListBox::DoUpdateLayout(const TavRect& rc, bool bShown) {
  TavLayOutControl(this, GetView(), rc, bShown);
}
