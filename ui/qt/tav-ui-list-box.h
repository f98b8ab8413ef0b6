// tav-ui-list-box.h: `CTavUIListBox`, the toolkit's plain list of strings,
// and `ListBoxDataSource`, the model that holds them.
//
// The list box shows its items in a one-column `QListView` (no header, one
// row per item, selection of one row) over a `ListBoxDataSource`. It offers
// adding, deleting, counting, reading and selecting items by index and
// raises no events of its own: callers read the selection when they need
// it. Items may be added before the views exist; the view reads the model
// when it is made. Rows appear and disappear at once: the model tells the
// view of every insertion and removal.
//
// Indexes outside the items are ignored (`DeleteItem`, `SelectItem`) or give
// the empty text (`GetItemText`).
//
// Main (GUI) thread only.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStringList>

#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-native.h"

// The items of a list box: a list of strings served to the view.
class ListBoxDataSource : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit ListBoxDataSource(QObject* pParent = nullptr) : QAbstractListModel(pParent) {}

  const QStringList& getData() const { return m_data; }
  // Appends the item; answers the new count.
  int addItem(const QString& sItem);
  // False for an index outside the items (nothing changes then).
  bool removeItemAtIndex(int nIndex);
  // The empty string for an index outside the items.
  QString getItemAtIndex(int nIndex) const;
  int getItemsCount() const { return static_cast<int>(m_data.size()); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int nRole) const override;

 private:
  QStringList m_data;
};

class CTavUIListBox : public CTavUIElementNativeBase,
                      public CTavUIElementBaseSettingsT<CTavUIListBox> {
 public:
  CTavUIListBox();

  // The text of the id (the toolkit's string-or-id text), then `AddString`.
  CTavUIListBox* AddItem(int nTextId);
  CTavUIListBox* AddItem(const TAV::CStringT<char16_t>& sText);
  CTavUIListBox* AddString(const TAV::CStringT<char16_t>& sText);
  int GetCount() const { return m_dataSource.getItemsCount(); }
  // Ignored for an index outside the items.
  CTavUIListBox* DeleteItem(int nIndex);
  // Replaces the selection by the row; ignored for an index outside the
  // items. Before the views exist the row is remembered for them.
  void SelectItem(int nIndex);
  // The selected row, -1 when none.
  int GetSelectedItem();
  // The empty text for an index outside the items.
  TAV::CStringT<char16_t> GetItemText(int nIndex) const;

  QWidget* GetView() override { return m_tableView; }
  QListView* ListView() const { return m_tableView; }
  ListBoxDataSource* DataSource() { return &m_dataSource; }

 protected:
  ~CTavUIListBox() override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
  bool CreateViews(QWidget* pParentView) override;

 private:
  QPointer<QListView> m_tableView;  // a child of the background view
  ListBoxDataSource m_dataSource;
  int m_nPendingSelection = -1;  // the row selected before the views exist
};
