// tav-ui-tree-view.cpp: the tree view element: its views, item operations,
// approvals and events.
#include "ui/qt/tav-ui-tree-view.h"

#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QJsonDocument>
#include <QScrollBar>
#include <QThread>

#include "portable/core/tav-base.h"
#include "ui/qt/tav-outline-view.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-control-util.h"
#include "ui/qt/tav-ui-tree-cells.h"
#include "ui/qt/tav-view.h"

CTavUITreeView::CTavUITreeView()
    : CTavUIElementNativeBase(nullptr), m_dataSource(new TreeDataSource) {}

CTavUITreeView::~CTavUITreeView() {
  if (m_outlineView) {
    m_outlineView->setTree(nullptr);
    m_outlineView->setOwner(nullptr);
    m_outlineView->setModel(nullptr);
  }
  m_dataSource->setParentTree(nullptr);
  delete m_dataSource;
}

const CTavUIVariant& CTavUITreeView::GetDefaultStyle(int nId) const {
  static const CTavUIVariant s_true(true);
  if (nId == EnTavUIStyleId::Focusable) return s_true;
  return CTavUIElementNativeBase::GetDefaultStyle(nId);
}

QWidget* CTavUITreeView::GetView() { return m_outlineView; }

void CTavUITreeView::UpdateContent(ITavUITreeViewDelegate* pDelegate) {
  // The pointers are read by the main thread's view: they are written there.
  auto reload = [this, pDelegate] {
    m_dataSource->setDelegate(pDelegate);
    m_dataSource->setParentTree(this);
    m_dataSource->reloadData();
    m_lastSelection.clear();
    m_lastSelectedRow = -1;
  };
  if (QThread::currentThread() == m_dataSource->thread()) {
    reload();
  } else {
    QMetaObject::invokeMethod(m_dataSource, reload, Qt::BlockingQueuedConnection);
  }
}

// --- Rows

void* CTavUITreeView::ToItemId(void* pObject) const {
  return pObject ? m_dataSource->object2itemId(pObject) : nullptr;
}

QModelIndex CTavUITreeView::IndexForItem(void* pItemId) const {
  if (!m_dataSource->delegate()) return QModelIndex();
  return m_dataSource->indexForObject(m_dataSource->itemId2object(pItemId));
}

long CTavUITreeView::RowForIndex(const QModelIndex& index) const {
  return m_outlineView ? m_outlineView->rowForIndex(index) : -1;
}

QModelIndex CTavUITreeView::IndexAtRow(long nRow) const {
  return m_outlineView ? m_outlineView->indexAtRow(nRow) : QModelIndex();
}

TavRowSet CTavUITreeView::SelectedRows() const {
  if (!m_outlineView) return TavRowSet();
  return m_outlineView->rowsOf(m_outlineView->selectionModel()->selection());
}

long CTavUITreeView::SelectedRow() const {
  if (!m_outlineView) return -1;
  const QModelIndex current = m_outlineView->selectionModel()->currentIndex();
  if (current.isValid() && m_outlineView->selectionModel()->isSelected(current)) {
    return RowForIndex(current);
  }
  const TavRowSet rows = SelectedRows();
  return rows.empty() ? -1 : rows.back();
}

void CTavUITreeView::SelectProgrammatically(const QModelIndex& index, bool bExtend) {
  TavTreeSelectionModel* pModel = m_outlineView->treeSelectionModel();
  pModel->setProgrammatic(true);
  // The rows and the selected row change as one: one report at the end.
  m_bChangingSelection = true;
  const auto flags = bExtend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect;
  pModel->select(index, flags | QItemSelectionModel::Rows);
  pModel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  m_bChangingSelection = false;
  pModel->setProgrammatic(false);
  OnSelChanged();
}

void CTavUITreeView::Deselect(const QModelIndex& index) {
  TavTreeSelectionModel* pModel = m_outlineView->treeSelectionModel();
  pModel->setProgrammatic(true);
  pModel->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  pModel->setProgrammatic(false);
}

// --- Items

bool CTavUITreeView::SelectItem(void* pItemId, bool bExtend) {
  const QModelIndex index = IndexForItem(pItemId);
  if (!index.isValid() || !m_outlineView) return false;
  if (RowForIndex(index) < 0) return false;
  if (m_outlineView->selectionModel()->isSelected(index)) return true;  // no scrolling
  SelectProgrammatically(index, bExtend);
  m_outlineView->scrollTo(index);
  return true;
}

bool CTavUITreeView::DeselectItem(void* pItemId) {
  const QModelIndex index = IndexForItem(pItemId);
  if (!index.isValid() || !m_outlineView) return false;
  Deselect(index);
  return true;
}

bool CTavUITreeView::DeselectItemChildren(void* pItemId) {
  const QModelIndex index = IndexForItem(pItemId);
  if (!index.isValid() || !m_outlineView) return false;
  // The rows below that lie deeper than the item are its shown descendants.
  for (QModelIndex below = m_outlineView->indexBelow(index); below.isValid();
       below = m_outlineView->indexBelow(below)) {
    bool bDescendant = false;
    for (QModelIndex up = below.parent(); up.isValid(); up = up.parent()) {
      if (up == index) {
        bDescendant = true;
        break;
      }
    }
    if (!bDescendant) break;
    Deselect(below);
  }
  return true;
}

bool CTavUITreeView::RefreshItem(void* pItemId, bool bReloadChildren) {
  const QModelIndex index = IndexForItem(pItemId);
  if (!index.isValid() || RowForIndex(index) < 0) return false;
  m_dataSource->reloadItem(index, bReloadChildren);
  return true;
}

bool CTavUITreeView::ExpandItem(void* pItemId) {
  const QModelIndex index = IndexForItem(pItemId);
  if (!index.isValid() || !m_outlineView) return false;
  m_outlineView->expand(index);
  return true;
}

bool CTavUITreeView::CollapseItem(void* pItemId) {
  const QModelIndex index = IndexForItem(pItemId);
  if (!index.isValid() || !m_outlineView) return false;
  m_outlineView->collapse(index);
  return true;
}

bool CTavUITreeView::EditItem(void* pItemId) {
  const QModelIndex index = IndexForItem(pItemId);
  if (!index.isValid() || !m_outlineView) return false;
  SelectProgrammatically(index, false);
  m_outlineView->setCurrentIndex(index);
  m_outlineView->edit(index);
  return true;
}

bool CTavUITreeView::EnsureVisibleItem(void* pItemId) {
  const QModelIndex index = IndexForItem(pItemId);
  if (!index.isValid() || !m_outlineView) return false;
  m_outlineView->scrollTo(index);
  return true;
}

// --- Other operations

bool CTavUITreeView::ScrollToTopLeft() {
  if (m_outlineView) {
    m_outlineView->verticalScrollBar()->setValue(0);
    m_outlineView->horizontalScrollBar()->setValue(0);
  }
  return true;
}

void* CTavUITreeView::GetSelection() {
  const long nRow = SelectedRow();
  return nRow < 0 ? nullptr : GetItemAtRow(static_cast<int>(nRow));
}

void* CTavUITreeView::GetItemAtPoint(const TavPoint& pt) {
  if (!m_outlineView) return nullptr;
  const QModelIndex index = m_outlineView->indexAt(QPoint(static_cast<int>(pt.x), static_cast<int>(pt.y)));
  return index.isValid() ? ToItemId(m_dataSource->objectForIndex(index)) : nullptr;
}

void* CTavUITreeView::GetItemAtRow(int nRow) {
  const QModelIndex index = IndexAtRow(nRow);
  return index.isValid() ? ToItemId(m_dataSource->objectForIndex(index)) : nullptr;
}

void CTavUITreeView::DeselectAll() {
  if (!m_outlineView) return;
  TavTreeSelectionModel* pModel = m_outlineView->treeSelectionModel();
  pModel->setProgrammatic(true);
  pModel->clearSelection();
  pModel->setProgrammatic(false);
}

void CTavUITreeView::StopEditingText() {
  if (m_outlineView) m_outlineView->abortEditing();
}

void CTavUITreeView::UnlockOnSelChanged() {
  TAV_ASSERT_EX(m_nLockSelChanged > 0, 0, "m_nLockSelChanged", 1);
  if (m_nLockSelChanged > 0) m_nLockSelChanged--;
}

CTavUITreeView* CTavUITreeView::SetDragSourceMask(Qt::DropActions mask, bool bLocal) {
  m_dragSourceMask[bLocal ? 1 : 0] = mask;
  return this;
}

CTavUITreeView* CTavUITreeView::RegisterForDraggingTypes(const QStringList& types) {
  m_draggingTypes = types;
  m_bDraggingTypesSet = true;
  if (m_outlineView) m_outlineView->setAcceptDrops(true);
  return this;
}

// --- Handlers

void CTavUITreeView::OnDoubleClick(void* pObject) { m_onDoubleClick.Invoke(ToItemId(pObject)); }

bool CTavUITreeView::OnModifySelection(const TavRowSet& current, const TavRowSet& proposed) {
  return m_onModifySelection.Invoke(&current, &proposed);
}

bool CTavUITreeView::OnDeclarePasteboardTypes(const QList<void*>& objects, QStringList* pTypes) {
  return m_onDeclarePasteboardTypes.Invoke(static_cast<void*>(nullptr), &objects, pTypes);
}

bool CTavUITreeView::OnStartWritingItemsToPropList() {
  return m_onStartWritingItemsToPropList.Invoke();
}

bool CTavUITreeView::OnWriteItemsToPasteboard(const QList<void*>& objects, QMimeData* pMime,
                                              const QString& sType) {
  QJsonArray list;
  for (void* pObject : objects) {
    if (!m_onWriteItemsToPasteboard.Invoke(ToItemId(pObject), &list, sType)) return false;
  }
  pMime->setData(sType, QJsonDocument(list).toJson(QJsonDocument::Compact));
  return true;
}

void CTavUITreeView::OnSelChanged() {
  if (m_nLockSelChanged != 0 || m_bChangingSelection || !m_outlineView) return;
  const TavRowSet current = SelectedRows();
  const long nRow = SelectedRow();
  if (current == m_lastSelection && nRow == m_lastSelectedRow) return;
  m_onSelChanged.Invoke(&m_lastSelection, &current);
  m_lastSelection = current;
  m_lastSelectedRow = nRow;
  // Selecting a group row opens it.
  const QModelIndex index = IndexAtRow(nRow);
  if (index.isValid() && m_dataSource->data(index, kTavTreeGroupRole).toBool()) {
    m_outlineView->expand(index);
  }
}

void CTavUITreeView::OnItemExpanding(void* pObject) {
  if (m_outlineView) m_outlineView->abortEditing();
  m_onItemExpanding.Invoke(ToItemId(pObject));
}

void CTavUITreeView::OnItemCollapsing(void* pObject) {
  if (m_outlineView) m_outlineView->abortEditing();
  m_onItemCollapsing.Invoke(ToItemId(pObject));
}

Qt::DropAction CTavUITreeView::OnValidateDrop(void* pObject, long nChildIndex,
                                              const QDropEvent* pInfo) {
  Qt::DropAction action = Qt::IgnoreAction;
  if (!m_onValidateDrop.Invoke(ToItemId(pObject), nChildIndex, pInfo, &action)) {
    return Qt::IgnoreAction;
  }
  return action;
}

bool CTavUITreeView::OnAcceptDrop(void* pObject, long nChildIndex, const QDropEvent* pInfo) {
  return m_onAcceptDrop.Invoke(ToItemId(pObject), nChildIndex, pInfo);
}

bool CTavUITreeView::OnTextShouldEndEditing(const QString& sText) {
  void* pId = GetItemAtRow(static_cast<int>(SelectedRow()));
  return m_onTextShouldEndEditing.Invoke(pId, TavFromQString(sText));
}

bool CTavUITreeView::OnTextDidEndEditing(void* pItemId, const QString& sText) {
  return m_onTextDidEndEditing.Invoke(pItemId, TavFromQString(sText));
}

bool CTavUITreeView::ValidateMenuItem(QAction* pAction) {
  return m_onValidateMenuItem.Invoke(pAction);
}

bool CTavUITreeView::OnTranslateSelectorToCommandId(TavEditSelector selector, int* pCommandId) {
  return m_onTranslateSelectorToCommandId.Invoke(0, selector, pCommandId);
}

bool CTavUITreeView::OnCommand(int nCommandId) { return m_onCommand.Invoke(nCommandId); }

// --- Views

bool CTavUITreeView::CreateViews(QWidget* pParentView) {
  if (!CTavUIElementNativeBase::CreateViews(pParentView)) return false;
  QWidget* pBackground = BackgroundView();
  if (!m_outlineView) {
    m_outlineView = new TavOutlineView(pBackground);
    m_outlineView->setOwner(this);
    m_outlineView->setTree(this);
    m_outlineView->setModel(m_dataSource);
    m_outlineView->setSelectionModel(new TavTreeSelectionModel(m_dataSource, m_outlineView));
    m_outlineView->setHeaderHidden(true);
    m_outlineView->header()->setStretchLastSection(true);
    m_outlineView->setSelectionMode(m_bMultipleSelection ? QAbstractItemView::ExtendedSelection
                                                         : QAbstractItemView::SingleSelection);
    m_outlineView->setFrameShape(QFrame::NoFrame);
    m_outlineView->viewport()->setAutoFillBackground(false);
    QObject::connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     m_outlineView.data(), [this] { OnSelChanged(); });
    // The selected row follows the current one: a move of it alone counts.
    QObject::connect(m_outlineView->selectionModel(), &QItemSelectionModel::currentChanged,
                     m_outlineView.data(), [this] { OnSelChanged(); });
    QObject::connect(m_outlineView.data(), &QTreeView::expanded, m_outlineView.data(),
                     [this](const QModelIndex& index) {
                       OnItemExpanding(m_dataSource->objectForIndex(index));
                     });
    QObject::connect(m_outlineView.data(), &QTreeView::collapsed, m_outlineView.data(),
                     [this](const QModelIndex& index) {
                       OnItemCollapsing(m_dataSource->objectForIndex(index));
                     });
    // Only listeners present now get double clicks.
    if (m_onDoubleClick.GetCount() > 0) {
      QObject::connect(m_outlineView.data(), &QAbstractItemView::doubleClicked,
                       m_outlineView.data(), [this](const QModelIndex& index) {
                         if (index.isValid()) OnDoubleClick(m_dataSource->objectForIndex(index));
                       });
    }
    m_outlineView->setAcceptDrops(m_bDraggingTypesSet);
    TavFillBackgroundWith(pBackground, m_outlineView);
  }
  if (GetStyleProp(EnTavUIStyleId::Border)->GetBool()) {
    QColor color = QColorFromTavVariant(*GetStyleProp(EnTavUIStyleId::ForegroundColor));
    if (!color.isValid()) color = QColor(Qt::lightGray);
    TavSetControlBorder(GetTavView(), color);
  }
  m_outlineView->show();
  return true;
}

void CTavUITreeView::DoUpdateLayout(const TavRect& rc, bool bShown) {
  TavLayOutControl(this, GetView(), rc, bShown);
}
