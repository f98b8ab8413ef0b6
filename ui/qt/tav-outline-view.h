// tav-outline-view.h: the Qt side of the tree view element
// (tav-ui-tree-view.h): `TreeDataSource`, the lazy model that asks the
// client's delegate; `TavTreeSelectionModel`, through which every user
// selection is approved; and `TavOutlineView`, the `QTreeView` that edits
// rows in place, drags and drops, forwards focus and context menus to its
// element, turns edit keys and menu actions into command ids and paints
// the selected rows itself.
//
// The lazy model: a model index carries its parent's node and its row, so
// making an index asks nothing; the delegate is asked for a child's item
// id (`GetChildItemId`) only when the view needs something of that row
// (its text, flags, children), and for a node's child count only when its
// children are needed. Nodes are kept once made; a reload (`reloadData`)
// drops them all, `reloadItem` a node's children. A node's object is the
// delegate's outline object for it; `itemId2object` and `object2itemId`
// are the only places that call the delegate's conversions.
//
// Main (GUI) thread only.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTreeView>
#include <memory>
#include <unordered_map>

#include "ui/qt/tav-ui-tree-view.h"

class TavEventHandler;
class TavImageAndTextCell;

class TreeDataSource : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit TreeDataSource(QObject* pParent = nullptr);
  ~TreeDataSource() override;

  void setDelegate(ITavUITreeViewDelegate* pDelegate) { m_pDelegate = pDelegate; }
  ITavUITreeViewDelegate* delegate() const { return m_pDelegate; }
  void setParentTree(CTavUITreeView* pTree) { m_pTree = pTree; }
  CTavUITreeView* parentTree() const { return m_pTree; }

  // Without a delegate: reports "m_pDelegate" (and "!itemId" for a non-null
  // id) and answers null.
  void* itemId2object(void* pItemId) const;
  // Without a delegate: reports "m_pDelegate" and answers null.
  void* object2itemId(void* pObject) const;

  // Drops every node and reloads all rows.
  void reloadData();
  // The row's text again; with bChildren its children are asked afresh.
  void reloadItem(const QModelIndex& index, bool bChildren);
  // The index of a node's object (invalid for null or an unknown object).
  QModelIndex indexForObject(void* pObject) const;
  // The outline object of the index (null for the root).
  void* objectForIndex(const QModelIndex& index) const;

  QModelIndex index(int nRow, int nColumn, const QModelIndex& parent) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  bool hasChildren(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int nRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The delegate's ShouldSelectItem and IsItemEditable for the row.
  bool shouldSelect(const QModelIndex& index) const;
  bool isEditable(const QModelIndex& index) const;

  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  // The drop under way, which the view sets around its own handling, so
  // that validation and acceptance see the whole drag.
  void setCurrentDrop(const QDropEvent* pEvent) { m_pCurrentDrop = pEvent; }
  Qt::DropAction lastValidatedAction() const { return m_lastValidated; }
  bool canDropMimeData(const QMimeData* pData, Qt::DropAction action, int nRow, int nColumn,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* pData, Qt::DropAction action, int nRow, int nColumn,
                    const QModelIndex& parent) override;

  // How many nodes exist (for tests of the laziness).
  int nodeCount() const { return static_cast<int>(m_objects.size()); }

 signals:
  // Rows with children were made since the last layout.
  void expandableRowsMade();

 private:
  struct Node {
    Node* parent = nullptr;
    int row = 0;
    void* object = nullptr;
    int childCount = -1;  // -1: not asked yet
    std::unordered_map<int, std::unique_ptr<Node>> children;
  };

  Node* NodeOf(const QModelIndex& index) const;
  // The index's node when it was made already; null otherwise.
  Node* Existing(const QModelIndex& index) const;
  // The node of the parent's child at the row, asking the delegate once.
  Node* Child(Node* pParent, int nRow) const;
  int ChildCount(Node* pNode) const;
  void ForgetChildren(Node* pNode) const;
  void* ItemIdOf(Node* pNode) const { return object2itemId(pNode->object); }

  ITavUITreeViewDelegate* m_pDelegate = nullptr;  // not owned
  CTavUITreeView* m_pTree = nullptr;              // not owned
  mutable Node m_root;
  mutable QHash<void*, Node*> m_objects;  // object -> its node
  const QDropEvent* m_pCurrentDrop = nullptr;
  mutable Qt::DropAction m_lastValidated = Qt::IgnoreAction;
  mutable bool m_bRelayoutPosted = false;
};

// Every selection the user makes goes through the tree's approval; the
// tree's own selection calls pass while `setProgrammatic` is set.
class TavTreeSelectionModel : public QItemSelectionModel {
  Q_OBJECT

 public:
  TavTreeSelectionModel(QAbstractItemModel* pModel, TavOutlineView* pView);

  void setProgrammatic(bool b) { m_bProgrammatic = b; }
  using QItemSelectionModel::select;
  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

 private:
  TavOutlineView* m_pView;  // not owned; the view owns this model
  bool m_bProgrammatic = false;
};

class TavOutlineView : public QTreeView {
  Q_OBJECT

 public:
  explicit TavOutlineView(QWidget* pParent = nullptr);

  void setOwner(ITavUIElement* pOwner);
  void setTree(CTavUITreeView* pTree) { m_pTree = pTree; }
  CTavUITreeView* tree() const { return m_pTree; }
  TavEventHandler* eventHandler() const { return m_pHandler; }
  TavImageAndTextCell* cell() const { return m_pCell; }
  TreeDataSource* dataSource() const;
  TavTreeSelectionModel* treeSelectionModel() const;
  void setModel(QAbstractItemModel* pModel) override;

  const QColor& highlightColor() const { return m_highlightColor; }
  void setHighlightColor(const QColor& color) { m_highlightColor = color; }

  // Visible rows.
  long rowForIndex(const QModelIndex& index) const;
  QModelIndex indexAtRow(long nRow) const;
  TavRowSet rowsOf(const QItemSelection& selection) const;

  // The open in-place editor, or null.
  QWidget* fieldEditor() const { return m_pEditor; }
  // The cell tells the view of each editor it makes, and passes the
  // editor's events here first; true: handled (the cell's own handling of
  // Return, Escape and the focus leaving does not run).
  void editorCreated(QWidget* pEditor);
  bool handleEditorEvent(QWidget* pEditor, QEvent* pEvent);
  using QTreeView::edit;
  // Closes the editor without events and takes the focus back.
  void abortEditing();
  // A menu action with the command id as its data: the command.
  bool invokeMenuCommandForSender(QObject* pSender);
  bool validateMenuItem(QAction* pAction);
  // cut:, copy:, paste: from something that is not a menu action go
  // through the tree's translation to a command id.
  void invokeCommandBySender(QObject* pSender, TavEditSelector selector);
  void invokeCommandWithId(int nCommandId);

 protected:
  void focusInEvent(QFocusEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;
  void drawRow(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
  void startDrag(Qt::DropActions supportedActions) override;
  // Opens an editor only for rows the delegate calls editable.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* pEvent) override;
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dragMoveEvent(QDragMoveEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;

 private:
  // Return, Tab, Backtab or the focus leaving: asks the tree whether the
  // edit may end; ends it (the end-of-edit event follows after the call
  // returned) or keeps the editor open.
  bool TryEndEditing();
  // Ends the edit without asking; the end-of-edit event follows.
  void FinishEditing();

  TavEventHandler* m_pHandler;  // owned (a child object)
  CTavUITreeView* m_pTree = nullptr;  // not owned
  TavImageAndTextCell* m_pCell;  // owned (a child object)
  QColor m_highlightColor;
  // Whether the drag carries one of the tree's registered types.
  bool CarriesRegisteredType(const QDropEvent* pEvent) const;

  QPointer<QWidget> m_pEditor;
};
