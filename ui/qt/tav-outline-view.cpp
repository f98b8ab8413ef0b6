// tav-outline-view.cpp: the tree's lazy model, its approving selection
// model and its view.
#include "ui/qt/tav-outline-view.h"

#include "ui/qt/tav-ui-native-menu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPainter>
#include <algorithm>

#include "portable/core/tav-base.h"
#include "ui/qt/tav-event-handler.h"
#include "ui/qt/tav-ui-control-util.h"
#include "ui/qt/tav-ui-tree-cells.h"

// --- The model

TreeDataSource::TreeDataSource(QObject* pParent) : QAbstractItemModel(pParent) {}

TreeDataSource::~TreeDataSource() = default;

void* TreeDataSource::itemId2object(void* pItemId) const {
  if (!m_pDelegate) {
    TAV_ASSERT_EX(false, 0, "m_pDelegate", 1);
    TAV_ASSERT_EX(pItemId == nullptr, 0, "!itemId", 1);
    return nullptr;
  }
  return m_pDelegate->ItemIdToObject(pItemId);
}

void* TreeDataSource::object2itemId(void* pObject) const {
  if (!m_pDelegate) {
    TAV_ASSERT_EX(false, 0, "m_pDelegate", 1);
    return nullptr;
  }
  return m_pDelegate->ObjectToItemId(pObject);
}

// Marks the root's child count as not asked, so the next rowCount() goes back to the delegate. The
// reset signals must enclose the clearing: indexes carry raw Node pointers, and endResetModel()
// makes the view drop those it holds before it asks again.
void TreeDataSource::reloadData() {
  beginResetModel();
  m_root.children.clear();
  m_root.childCount = -1;
  m_objects.clear();
  endResetModel();
}

// Works depth first, so that grandchildren leave m_objects before the nodes that own them are
// freed. It leaves childCount alone; the caller has to bring the count into line.
void TreeDataSource::ForgetChildren(Node* pNode) const {
  for (auto& [nRow, spChild] : pNode->children) {
    ForgetChildren(spChild.get());
    // Two nodes can share an object, and then the later insert owns the map entry. The comparison
    // keeps the removal of one node from wiping the entry of the other.
    if (m_objects.value(spChild->object) == spChild.get()) m_objects.remove(spChild->object);
  }
  pNode->children.clear();
}

// An invalid index stands for the root, which has no row to repaint. For a count going from 3 to 5
// the view is told that rows 0 to 2 went and then that rows 0 to 4 came.
void TreeDataSource::reloadItem(const QModelIndex& index, bool bChildren) {
  Node* pNode = NodeOf(index);
  if (!pNode) return;
  if (index.isValid()) emit dataChanged(index, index);
  // A count of -1 means that no one has asked for the children yet, so there is nothing to take
  // back; the first ChildCount() call gets the fresh number.
  if (!bChildren || pNode->childCount < 0) return;
  // The view learns the new count through a removal and an insertion.
  if (pNode->childCount > 0) {
    // Qt wants the begin call while the old rows still exist and the end call once they are gone,
    // so the nodes and the count change between the two.
    beginRemoveRows(index, 0, pNode->childCount - 1);
    ForgetChildren(pNode);
    pNode->childCount = 0;
    endRemoveRows();
  }
  const int nCount = m_pDelegate ? std::max(0, m_pDelegate->GetChildCount(ItemIdOf(pNode))) : 0;
  if (nCount > 0) {
    beginInsertRows(index, 0, nCount - 1);
    pNode->childCount = nCount;
    endInsertRows();
  } else {
    pNode->childCount = 0;
  }
}

// Finds nodes that were already made and asks the delegate nothing: an object whose row the view
// has not needed yet gives an invalid index, even if the delegate knows it.
QModelIndex TreeDataSource::indexForObject(void* pObject) const {
  Node* pNode = pObject ? m_objects.value(pObject) : nullptr;
  if (!pNode) return QModelIndex();
  return createIndex(pNode->row, 0, pNode->parent);
}

void* TreeDataSource::objectForIndex(const QModelIndex& index) const {
  Node* pNode = NodeOf(index);
  return pNode ? pNode->object : nullptr;
}

// Resolves an index through the parent node it carries, making the row's own node on first use.
// The result is null when the node does not exist yet and there is no delegate to ask.
TreeDataSource::Node* TreeDataSource::NodeOf(const QModelIndex& index) const {
  if (!index.isValid()) return &m_root;
  return Child(static_cast<Node*>(index.internalPointer()), index.row());
}

// The row is not checked against the child count here; index() does that before it hands out an
// index. The node is owned by its parent's map, so its address stays the same until that parent's
// children are forgotten, which is what lets indexes hold it.
TreeDataSource::Node* TreeDataSource::Child(Node* pParent, int nRow) const {
  auto it = pParent->children.find(nRow);
  if (it != pParent->children.end()) return it->second.get();
  if (!m_pDelegate) return nullptr;
  auto spNode = std::make_unique<Node>();
  spNode->parent = pParent;
  spNode->row = nRow;
  // Top-level rows are asked for with a null parent id, since the root has no object to convert.
  void* pParentId = pParent == &m_root ? nullptr : ItemIdOf(pParent);
  spNode->object = itemId2object(m_pDelegate->GetChildItemId(nRow, pParentId));
  Node* pNode = spNode.get();
  pParent->children.emplace(nRow, std::move(spNode));
  // A null object is not entered in the map, so indexForObject() cannot find such a row.
  if (pNode->object) m_objects.insert(pNode->object, pNode);
  // A row that turns out to have children needs its disclosure mark: the
  // view lays its rows out once more after the current event.
  if (m_pDelegate->IsItemExpandable(ItemIdOf(pNode)) && !m_bRelayoutPosted) {
    // The flag folds many new expandable rows into one signal: if 30 are made during one paint,
    // the first posts the call and the other 29 find the flag set. It is cleared before the signal
    // goes out, so rows made by the new layout can post again.
    m_bRelayoutPosted = true;
    auto* pSelf = const_cast<TreeDataSource*>(this);
    QMetaObject::invokeMethod(
        pSelf,
        [pSelf] {
          pSelf->m_bRelayoutPosted = false;
          emit pSelf->expandableRowsMade();
        },
        Qt::QueuedConnection);
  }
  return pNode;
}

// Asks the delegate once and keeps the answer until a reload. A negative answer is stored as 0,
// because -1 is kept for "not asked yet".
int TreeDataSource::ChildCount(Node* pNode) const {
  if (!m_pDelegate) return 0;
  if (pNode->childCount < 0) {
    void* pId = pNode == &m_root ? nullptr : ItemIdOf(pNode);
    pNode->childCount = std::max(0, m_pDelegate->GetChildCount(pId));
  }
  return pNode->childCount;
}

// The parent's node, unlike the row's own, is made here if need be, because the new index has to
// point at it.
QModelIndex TreeDataSource::index(int nRow, int nColumn, const QModelIndex& parent) const {
  if (nColumn != 0 || nRow < 0 || parent.column() > 0) return QModelIndex();
  Node* pParent = NodeOf(parent);
  if (!pParent || nRow >= ChildCount(pParent)) return QModelIndex();
  // Asks nothing of the row itself: its node is made when it is needed.
  return createIndex(nRow, 0, pParent);
}

// The internal pointer is the parent's node, not the child's. For row 2 under a node that is
// itself row 5 of the root, the child's index holds 2 and that node; the result holds 5 and the
// root. A child of the root has an invalid parent, as Qt expects for top-level rows.
QModelIndex TreeDataSource::parent(const QModelIndex& child) const {
  if (!child.isValid()) return QModelIndex();
  auto* pParent = static_cast<Node*>(child.internalPointer());
  if (pParent == &m_root) return QModelIndex();
  return createIndex(pParent->row, 0, pParent->parent);
}

int TreeDataSource::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  Node* pNode = NodeOf(parent);
  return pNode ? ChildCount(pNode) : 0;
}

int TreeDataSource::columnCount(const QModelIndex& parent) const {
  (void)parent;
  return 1;
}

TreeDataSource::Node* TreeDataSource::Existing(const QModelIndex& index) const {
  if (!index.isValid()) return &m_root;
  auto* pParent = static_cast<Node*>(index.internalPointer());
  auto it = pParent->children.find(index.row());
  return it == pParent->children.end() ? nullptr : it->second.get();
}

// The root is judged by its real row count. Other rows go through Existing() and not NodeOf(), so
// that the question does not itself make a node and ask the delegate for its item id.
bool TreeDataSource::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return rowCount(parent) > 0;
  // The view asks this of every child of an opened row: a row the view
  // has not needed yet counts as a leaf until it is made (see Child).
  Node* pNode = Existing(parent);
  return m_pDelegate && pNode && m_pDelegate->IsItemExpandable(ItemIdOf(pNode));
}

QVariant TreeDataSource::data(const QModelIndex& index, int nRole) const {
  Node* pNode = index.isValid() ? NodeOf(index) : nullptr;
  if (!m_pDelegate || !pNode) return QVariant();
  void* pId = ItemIdOf(pNode);
  switch (nRole) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return TavToQString(m_pDelegate->GetItemText(pId));
    case kTavTreeImageRole: {
      QImage image = m_pDelegate->GetItemImage(pId);
      TavOutlineView* pView = m_pTree ? m_pTree->OutlineView() : nullptr;
      // The picture depends on the selection in the view, so it is looked up at each request. A
      // delegate without a special picture for selected rows returns a null image, and the normal
      // one stays.
      if (pView && pView->selectionModel()->isSelected(index)) {
        QImage selected = m_pDelegate->GetSelectedItemImage(pId);
        if (!selected.isNull()) image = selected;
      }
      return image;
    }
    case kTavTreeGroupRole:
      return m_pDelegate->IsGroupItem(pId);
    case kTavTreeEditableRole:
      return m_pDelegate->IsItemEditable(pId);
    default:
      return QVariant();
  }
}

Qt::ItemFlags TreeDataSource::flags(const QModelIndex& index) const {
  // The invalid index is the area outside the rows; with this flag a drop can be aimed at the
  // root.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  if (!m_pDelegate) return Qt::NoItemFlags;
  // The view asks every child of an opened row; answering from the
  // delegate would ask for all of them. Selecting and editing ask the
  // delegate when they happen (`shouldSelect`, `isEditable`).
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
         Qt::ItemIsDropEnabled;
}

bool TreeDataSource::shouldSelect(const QModelIndex& index) const {
  Node* pNode = index.isValid() ? NodeOf(index) : nullptr;
  return m_pDelegate && pNode && m_pDelegate->ShouldSelectItem(ItemIdOf(pNode));
}

bool TreeDataSource::isEditable(const QModelIndex& index) const {
  Node* pNode = index.isValid() ? NodeOf(index) : nullptr;
  return m_pDelegate && pNode && m_pDelegate->IsItemEditable(ItemIdOf(pNode));
}

QStringList TreeDataSource::mimeTypes() const {
  return m_pTree ? m_pTree->GetDraggingTypes() : QStringList();
}

// Puts the items in the order they have on screen, whatever order they were selected in. The tree
// first declares its types, then is told that writing starts, then writes each type. Null at any
// stage means no drag, and startDrag() stops there. On success the caller owns the result.
QMimeData* TreeDataSource::mimeData(const QModelIndexList& indexes) const {
  if (!m_pTree) return nullptr;
  TavOutlineView* pView = m_pTree->OutlineView();
  QModelIndexList sorted = indexes;
  if (pView) {
    std::sort(sorted.begin(), sorted.end(), [pView](const QModelIndex& a, const QModelIndex& b) {
      return pView->rowForIndex(a) < pView->rowForIndex(b);
    });
  }
  QList<void*> objects;
  for (const QModelIndex& index : sorted) objects.append(objectForIndex(index));
  QStringList types;
  if (!m_pTree->OnDeclarePasteboardTypes(objects, &types) || types.isEmpty()) return nullptr;
  m_pTree->OnStartWritingItemsToPropList();
  auto spMime = std::make_unique<QMimeData>();
  for (const QString& sType : types) {
    // If one type fails, the whole drag is given up; the unique_ptr frees what was written so far.
    if (!m_pTree->OnWriteItemsToPasteboard(objects, spMime.get(), sType)) return nullptr;
  }
  return spMime.release();
}

Qt::DropActions TreeDataSource::supportedDropActions() const {
  return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

// The union of the masks for drags inside and outside the application, since the target is not
// known yet.
Qt::DropActions TreeDataSource::supportedDragActions() const {
  if (!m_pTree) return Qt::IgnoreAction;
  return m_pTree->GetDragSourceMask(false) | m_pTree->GetDragSourceMask(true);
}

bool TreeDataSource::canDropMimeData(const QMimeData* pData, Qt::DropAction action, int nRow,
                                     int nColumn, const QModelIndex& parent) const {
  (void)pData;
  (void)action;
  (void)nColumn;
  // Reset first, so that dragMoveEvent() does not read the answer to an earlier position when the
  // tree cannot be asked.
  m_lastValidated = Qt::IgnoreAction;
  if (!m_pTree || !m_pCurrentDrop) return false;
  // Qt passes row -1 for a drop onto the parent item itself and a row number for a drop between
  // its children. The action the tree picks is kept, because the bool returned here cannot carry
  // it to the view.
  m_lastValidated = m_pTree->OnValidateDrop(objectForIndex(parent), nRow, m_pCurrentDrop);
  return m_lastValidated != Qt::IgnoreAction;
}

bool TreeDataSource::dropMimeData(const QMimeData* pData, Qt::DropAction action, int nRow,
                                  int nColumn, const QModelIndex& parent) {
  (void)pData;
  (void)action;
  (void)nColumn;
  if (!m_pTree || !m_pCurrentDrop) return false;
  return m_pTree->OnAcceptDrop(objectForIndex(parent), nRow, m_pCurrentDrop);
}

// --- The selection model

TavTreeSelectionModel::TavTreeSelectionModel(QAbstractItemModel* pModel, TavOutlineView* pView)
    : QItemSelectionModel(pModel, pView), m_pView(pView) {}

// Filters the request, works out the rows that would be selected, and applies it if the tree
// agrees. Qt's overload for a single index calls this one, so it is covered too.
void TavTreeSelectionModel::select(const QItemSelection& selection,
                                   QItemSelectionModel::SelectionFlags command) {
  CTavUITreeView* pTree = m_pView->tree();
  if (m_bProgrammatic || !pTree || command == QItemSelectionModel::NoUpdate) {
    QItemSelectionModel::select(selection, command);
    return;
  }
  // Rows the delegate does not let the user select are left out.
  QItemSelection allowed;
  const QItemSelection* pSelection = &selection;
  // Only commands that can add rows are filtered; a plain Deselect passes whole, so a row can be
  // deselected whatever shouldSelect() says of it.
  if (command & (QItemSelectionModel::Select | QItemSelectionModel::Toggle)) {
    TreeDataSource* pSource = m_pView->dataSource();
    for (const QModelIndex& index : selection.indexes()) {
      if (pSource && pSource->shouldSelect(index)) allowed.select(index, index);
    }
    pSelection = &allowed;
  }
  // What the selection would become, as rows; the tree's listeners decide.
  QItemSelection proposed = (command & QItemSelectionModel::Clear) ? QItemSelection()
                                                                   : this->selection();
  // Clear was already applied by the choice of the starting selection, so it is taken out of the
  // merge. With rows 1 and 2 selected, Toggle on row 2 proposes row 1; ClearAndSelect on row 4
  // proposes row 4.
  proposed.merge(*pSelection, command & ~QItemSelectionModel::Clear);
  const TavRowSet current = m_pView->rowsOf(this->selection());
  const TavRowSet rows = m_pView->rowsOf(proposed);
  // Without a change in rows the listeners are not asked and nothing is applied.
  if (rows == current) return;
  // The filtered selection goes in with the full command, Clear included. A ClearAndSelect on a
  // row that may not be selected thus proposes an empty selection and, if approved, clears the old
  // one.
  if (pTree->OnModifySelection(current, rows)) QItemSelectionModel::select(*pSelection, command);
}

// --- The view

TavOutlineView::TavOutlineView(QWidget* pParent)
    : QTreeView(pParent), m_pHandler(new TavEventHandler(this)), m_pCell(new TavImageAndTextCell(this)) {
  // Must be read before the palette is changed below, or the saved color would be the transparent
  // one.
  m_highlightColor = palette().color(QPalette::Highlight);
  // Selected rows are painted by drawRow alone.
  QPalette pal = palette();
  // The cells are painted after drawRow() has filled the row, so an opaque highlight would cover
  // that fill.
  pal.setColor(QPalette::Highlight, Qt::transparent);
  pal.setColor(QPalette::HighlightedText, pal.color(QPalette::Text));
  setPalette(pal);
  m_pCell->setOutlineView(this);
  setItemDelegate(m_pCell);
  // rowForIndex() and indexAtRow() divide and multiply by the height of one row, which works only
  // while all rows are equally high.
  setUniformRowHeights(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDropIndicatorShown(true);
}

void TavOutlineView::setOwner(ITavUIElement* pOwner) { m_pHandler->setOwner(pOwner); }

// The old source has to be fetched before the base call, because dataSource() reads the current
// model. Disconnecting it keeps a replaced source from laying out this view.
void TavOutlineView::setModel(QAbstractItemModel* pModel) {
  if (TreeDataSource* pOld = dataSource()) pOld->disconnect(this);
  QTreeView::setModel(pModel);
  if (TreeDataSource* pSource = dataSource()) {
    QObject::connect(pSource, &TreeDataSource::expandableRowsMade, this,
                     [this] { scheduleDelayedItemsLayout(); });
  }
}

TreeDataSource* TavOutlineView::dataSource() const {
  return qobject_cast<TreeDataSource*>(model());
}

// Null while some other kind of selection model is installed. QAbstractItemView::setModel()
// installs a plain one, so the approving model has to be set after the model.
TavTreeSelectionModel* TavOutlineView::treeSelectionModel() const {
  return qobject_cast<TavTreeSelectionModel*>(selectionModel());
}

// Turns the place in the viewport into a place in the whole content and divides by the row height.
// With rows 20 high and a scroll offset of 50, a row whose top is at 30 gives (30 + 50) / 20 = 4.
// An index that is not laid out, such as one under a collapsed parent, has no valid rectangle and
// gives -1.
long TavOutlineView::rowForIndex(const QModelIndex& index) const {
  if (!index.isValid()) return -1;
  const QRect rc = visualRect(index);
  if (!rc.isValid() || rc.height() <= 0) return -1;
  return (rc.top() + verticalOffset()) / rc.height();
}

QModelIndex TavOutlineView::indexAtRow(long nRow) const {
  if (nRow < 0 || !model() || model()->rowCount(rootIndex()) == 0) return QModelIndex();
  const QRect rcFirst = visualRect(model()->index(0, 0, rootIndex()));
  if (rcFirst.height() <= 0) return QModelIndex();
  const long nHeight = rcFirst.height();
  // Aims at the middle of the row, the reverse of rowForIndex(): row 4 with height 20 and offset
  // 50 gives 80 - 50 + 10 = 40, inside the row that spans 30 to 49.
  const int nY = static_cast<int>(nRow * nHeight - verticalOffset() + nHeight / 2);
  const QModelIndex index = indexAt(QPoint(rcFirst.left() + 1, nY));
  // Past the last row indexAt() finds nothing; the check back then fails, because -1 is not the
  // row asked for.
  return rowForIndex(index) == nRow ? index : QModelIndex();
}

// The result is sorted and free of duplicates, so select() can compare two sets with ==. Indexes
// without a visible row are left out.
TavRowSet TavOutlineView::rowsOf(const QItemSelection& selection) const {
  TavRowSet rows;
  for (const QModelIndex& index : selection.indexes()) {
    const long nRow = rowForIndex(index);
    if (nRow >= 0) rows.push_back(nRow);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void TavOutlineView::editorCreated(QWidget* pEditor) { m_pEditor = pEditor; }

bool TavOutlineView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* pEvent) {
  if (!dataSource() || !dataSource()->isEditable(index)) {
    return false;
  }
  return QTreeView::edit(index, trigger, pEvent);
}

void TavOutlineView::abortEditing() {
  if (!m_pEditor) return;
  QWidget* pEditor = m_pEditor;
  // Cleared before the editor closes: closing makes it lose the focus, and handleEditorEvent()
  // recognizes that late event by the editor no longer being m_pEditor.
  m_pEditor = nullptr;
  closeEditor(pEditor, QAbstractItemDelegate::NoHint);
  setFocus(Qt::OtherFocusReason);
}

// True means that the key or focus event is used up, which holds also when the tree refuses;
// otherwise the cell's own handling would close the editor.
bool TavOutlineView::TryEndEditing() {
  auto* pEdit = qobject_cast<QLineEdit*>(m_pEditor.data());
  if (!pEdit || !m_pTree) return true;
  if (!m_pTree->OnTextShouldEndEditing(pEdit->text())) return true;  // the editor stays
  FinishEditing();
  return true;
}

void TavOutlineView::FinishEditing() {
  auto* pEdit = qobject_cast<QLineEdit*>(m_pEditor.data());
  if (!pEdit || !m_pTree) return;
  const QString sText = pEdit->text();
  // The text and the object are taken before the editor closes. The object is that of the tree's
  // selected row, and it is kept in place of an index because a reload may come before the event
  // is delivered.
  void* pObject = dataSource()->objectForIndex(indexAtRow(m_pTree->SelectedRow()));
  m_pEditor = nullptr;
  closeEditor(pEdit, QAbstractItemDelegate::NoHint);
  setFocus(Qt::OtherFocusReason);
  // The end-of-edit event comes after the edit has ended, while the node
  // still has its object; the counted reference keeps the element alive.
  CRefCountingPtr<CTavUITreeView> spTree(m_pTree);
  QPointer<TreeDataSource> pSource(dataSource());
  QMetaObject::invokeMethod(
      qApp,
      [spTree, pSource, pObject, sText] {
        // By the time this runs the source may be gone or have lost its delegate. The object is
        // converted to an item id and back, and the event is dropped if that gives null.
        if (!pSource || !pSource->delegate()) return;
        void* pId = pSource->object2itemId(pObject);
        if (pSource->itemId2object(pId) != nullptr) spTree->OnTextDidEndEditing(pId, sText);
      },
      Qt::QueuedConnection);
}

bool TavOutlineView::handleEditorEvent(QWidget* pEditor, QEvent* pEvent) {
  if (pEditor != m_pEditor) {
    // A closed editor's last focus change must not end anything again.
    return pEvent->type() == QEvent::FocusOut;
  }
  if (pEvent->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(pEvent)->key()) {
      case Qt::Key_Escape:
        abortEditing();
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        return TryEndEditing();
      default:
        return false;
    }
  }
  if (pEvent->type() == QEvent::FocusOut) {
    // A menu or another window taking the focus for a while ends nothing.
    if (QApplication::activePopupWidget() || !pEditor->window()->isActiveWindow()) return true;
    return TryEndEditing();
  }
  return false;
}

bool TavOutlineView::invokeMenuCommandForSender(QObject* pSender) {
  auto* pAction = qobject_cast<QAction*>(pSender);
  if (!pAction) return false;
  invokeCommandWithId(pAction->data().toInt());
  return true;
}

bool TavOutlineView::validateMenuItem(QAction* pAction) {
  return m_pTree && m_pTree->ValidateMenuItem(pAction);
}

void TavOutlineView::invokeCommandBySender(QObject* pSender, TavEditSelector selector) {
  // A null sender, as keyPressEvent() passes, is not an action and so goes on to the translation.
  if (invokeMenuCommandForSender(pSender) || !m_pTree) return;
  int nCommandId = 0;
  if (m_pTree->OnTranslateSelectorToCommandId(selector, &nCommandId)) {
    invokeCommandWithId(nCommandId);
  }
}

void TavOutlineView::invokeCommandWithId(int nCommandId) {
  if (m_pTree) m_pTree->OnCommand(nCommandId);
}

void TavOutlineView::focusInEvent(QFocusEvent* pEvent) {
  QTreeView::focusInEvent(pEvent);
  m_pHandler->becomeFirstResponder();
}

void TavOutlineView::keyPressEvent(QKeyEvent* pEvent) {
  struct Key {
    QKeySequence::StandardKey key;
    TavEditSelector selector;
  };
  for (const Key& k : {Key{QKeySequence::Cut, TavEditSelector::Cut},
                       Key{QKeySequence::Copy, TavEditSelector::Copy},
                       Key{QKeySequence::Paste, TavEditSelector::Paste}}) {
    if (pEvent->matches(k.key)) {
      invokeCommandBySender(nullptr, k.selector);
      // Accepted even if the tree has no command for the key, so that the base class does not do
      // its own Copy.
      pEvent->accept();
      return;
    }
  }
  QTreeView::keyPressEvent(pEvent);
}

void TavOutlineView::contextMenuEvent(QContextMenuEvent* pEvent) {
  // Opening the menu ends an edit in place, without asking.
  FinishEditing();
  // The element's listeners build the menu and track it; capture mode
  // keeps it instead, and the view shows it at the click. A chosen item's
  // tag reaches the element as a command.
  CTavUIMenu::DoNotShowMenuAndSetCurrentWhenCallingTrackPopupMenu();
  // The handler takes a mouse event, so a right button press is built from the menu event's
  // position and modifiers.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(pEvent->pos()),
                    QPointF(pEvent->globalPos()), Qt::RightButton, Qt::RightButton,
                    pEvent->modifiers());
  m_pHandler->onContextMenu(&press);
  QPointer<QMenu> pMenu = CTavUIMenu::DetachCurrentPopupMenu();
  pEvent->accept();
  if (!pMenu) return;
  // exec() runs its own event loop, in which the view or the menu can be destroyed; both are
  // checked again afterwards.
  QPointer<TavOutlineView> self(this);
  QAction* pChosen = pMenu->exec(pEvent->globalPos());
  if (self && pChosen) invokeMenuCommandForSender(pChosen);
  // A menu with a parent is left to that parent.
  if (pMenu && !pMenu->parent()) pMenu->deleteLater();
}

void TavOutlineView::drawRow(QPainter* pPainter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  if (selectionModel() && selectionModel()->isSelected(index)) {
    const bool bKey = hasFocus() && window()->isActiveWindow();
    // The highlight color shows that the tree has the keyboard; without the focus, or in an
    // inactive window, the selection is painted in the plain window color.
    const QColor color = bKey ? m_highlightColor : QApplication::palette().color(QPalette::Window);
    QRect rc = option.rect;
    // Stretches the fill to the left edge, so that it also covers the indentation.
    rc.setLeft(0);
    pPainter->fillRect(rc, color);
  }
  QTreeView::drawRow(pPainter, option, index);
}

void TavOutlineView::startDrag(Qt::DropActions supportedActions) {
  (void)supportedActions;
  QModelIndexList indexes;
  for (const QModelIndex& index : selectedIndexes()) {
    if (model()->flags(index) & Qt::ItemIsDragEnabled) indexes.append(index);
  }
  if (indexes.isEmpty() || !m_pTree) return;
  QMimeData* pMime = model()->mimeData(indexes);
  if (!pMime) return;
  auto* pDrag = new QDrag(this);
  pDrag->setMimeData(pMime);
  // The result is not used: unlike the base class, this removes no rows after a move. The mime
  // data now belongs to the drag object.
  pDrag->exec(m_pTree->GetDragSourceMask(false) | m_pTree->GetDragSourceMask(true));
}

bool TavOutlineView::CarriesRegisteredType(const QDropEvent* pEvent) const {
  if (!m_pTree) return false;
  for (const QString& sType : m_pTree->GetDraggingTypes()) {
    if (pEvent->mimeData()->hasFormat(sType)) return true;
  }
  return false;
}

void TavOutlineView::dragEnterEvent(QDragEnterEvent* pEvent) {
  if (!CarriesRegisteredType(pEvent)) {
    pEvent->ignore();
    return;
  }
  // Entering is accepted; each move asks the tree.
  setState(DraggingState);
  pEvent->acceptProposedAction();
}

void TavOutlineView::dragMoveEvent(QDragMoveEvent* pEvent) {
  if (!CarriesRegisteredType(pEvent) || !dataSource()) {
    pEvent->ignore();
    return;
  }
  // The event lives no longer than this handler, so the pointer is set just around the base call,
  // during which canDropMimeData() asks the tree and stores its action.
  dataSource()->setCurrentDrop(pEvent);
  QTreeView::dragMoveEvent(pEvent);
  dataSource()->setCurrentDrop(nullptr);
  Qt::DropAction action = dataSource()->lastValidatedAction();
  // A drag from one of our trees offers only that tree's local operations.
  if (auto* pSource = qobject_cast<TavOutlineView*>(pEvent->source())) {
    // If the source tree allows Copy (1) locally and the target chose Move (2), 1 & 2 is 0 and the
    // drop is refused at this position.
    if (pSource->tree() && !(pSource->tree()->GetDragSourceMask(true) & action)) {
      action = Qt::IgnoreAction;
    }
  }
  // Both the base class and the tree have to agree. The action is then set to the tree's choice,
  // which may differ from the one proposed.
  if (pEvent->isAccepted() && action != Qt::IgnoreAction) {
    pEvent->setDropAction(action);
    pEvent->accept();
  } else {
    pEvent->ignore();
  }
}

void TavOutlineView::dropEvent(QDropEvent* pEvent) {
  if (!CarriesRegisteredType(pEvent) || !dataSource()) {
    pEvent->ignore();
    return;
  }
  // As in dragMoveEvent(), the event is lent to the source for the base call, which reaches the
  // tree's OnAcceptDrop() through dropMimeData().
  dataSource()->setCurrentDrop(pEvent);
  QTreeView::dropEvent(pEvent);
  dataSource()->setCurrentDrop(nullptr);
}
