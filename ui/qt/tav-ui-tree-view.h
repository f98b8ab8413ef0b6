// tav-ui-tree-view.h: `CTavUITreeView`, the element that shows a client's
// hierarchy (rows with disclosure triangles, one text column, an optional
// image per row), and `ITavUITreeViewDelegate`, the client's side.
//
// The element holds no data: every question about the content goes to the
// client's delegate, asked only for the rows the view needs (a folder of
// 100,000 children asks for the few rows shown), and every user action is
// reported through the event sinks below, whose listeners approve or
// refuse it. With no listener a selection change by the user, the end of
// an in-place edit, dragging rows out, a drop and the enabling of a menu
// command are refused. Programmatic selection (`SelectItem`, `EditItem`)
// is not subject to approval.
//
// Item identity: two opaque pointers name a node. The item id is the
// client's name for it (every operation and event speaks item ids; null is
// the invisible root); the outline object is what the view keeps for the
// node (the delegate answers the same object for the same node while it
// exists; null is the root). The delegate converts both ways; only the
// data source (tav-outline-view.h) calls the conversions. Rows are the
// view's visible rows, from 0 at the top, as sorted sets (`TavRowSet`).
//
// Drags write one JSON array per declared type into the `QMimeData` (the
// listeners append the values); drag operations are `Qt::DropActions`.
// Promised-file drags are not offered (Qt has no file promises).
//
// Threads: main (GUI) thread only, except `UpdateContent`, which may be
// called from any thread: it sets the data source's pointers and reloads
// on the main thread, blocking the caller until that is done.
#pragma once

#include <QImage>
#include <QJsonArray>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <type_traits>
#include <vector>

#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-native.h"

class QAction;
class QDropEvent;
class QMimeData;
class QScrollArea;
class TavOutlineView;
class TreeDataSource;

// Visible row numbers, ascending.
using TavRowSet = std::vector<long>;

// The edit commands a key or button sends (cut:, copy:, paste:, delete:).
enum class TavEditSelector { Cut, Copy, Paste, Delete };

// The client's side of a tree. Not counted, not owned: the client keeps it
// alive while the tree uses it.
class ITavUITreeViewDelegate {
 public:
  virtual void* ItemIdToObject(void* pItemId) = 0;
  virtual void* ObjectToItemId(void* pObject) = 0;
  virtual void* GetChildItemId(int nIndex, void* pParentItemId) = 0;
  virtual bool IsItemExpandable(void* pItemId) = 0;
  virtual bool ShouldSelectItem(void* pItemId) = 0;
  virtual bool IsGroupItem(void* pItemId) = 0;
  virtual bool IsItemEditable(void* pItemId) = 0;
  virtual int GetChildCount(void* pItemId) = 0;
  virtual TAV::CStringT<char16_t> GetItemText(void* pItemId) = 0;
  // A null image: none.
  virtual QImage GetItemImage(void* pItemId) = 0;
  // Shown instead while the row is selected; a null image keeps the other.
  virtual QImage GetSelectedItemImage(void* pItemId) = 0;

 protected:
  ~ITavUITreeViewDelegate() = default;
};

// The delegate interface of a listener with the argument types.
template <class... A>
struct TavTreeDelegateOf;
template <>
struct TavTreeDelegateOf<> {
  using type = ITavDelegate_Ret0T<ITavReference, bool>;
};
template <class A1>
struct TavTreeDelegateOf<A1> {
  using type = ITavDelegate_Ret1T<ITavReference, bool, A1>;
};
template <class A1, class A2>
struct TavTreeDelegateOf<A1, A2> {
  using type = ITavDelegate_Ret2T<ITavReference, bool, A1, A2>;
};
template <class A1, class A2, class A3>
struct TavTreeDelegateOf<A1, A2, A3> {
  using type = ITavDelegate_Ret3T<ITavReference, bool, A1, A2, A3>;
};
template <class A1, class A2, class A3, class A4>
struct TavTreeDelegateOf<A1, A2, A3, A4> {
  using type = ITavDelegate_Ret4T<ITavReference, bool, A1, A2, A3, A4>;
};

template <class... A>
using TavTreeSink = CTavEventSinkT<CRefCountingPtr<typename TavTreeDelegateOf<A...>::type>>;

// A counted listener over a function, for any of the tree's sinks:
//   tree->m_onCommand.AddListener(TavTreeListener<int>([](int n) { ... }));
template <class... A>
class CTavTreeFunctionListener final
    : public CTavReferenceCountingT<CTavTreeFunctionListener<A...>,
                                    typename TavTreeDelegateOf<A...>::type> {
 public:
  explicit CTavTreeFunctionListener(std::function<bool(A...)> f) : m_f(std::move(f)) {}
  bool Invoke(A... a) override { return m_f(a...); }

 private:
  std::function<bool(A...)> m_f;
};

template <class... A>
CRefCountingPtr<typename TavTreeDelegateOf<A...>::type> TavTreeListener(
    std::type_identity_t<std::function<bool(A...)>> f) {
  return CRefCountingPtr<typename TavTreeDelegateOf<A...>::type>(
      new CTavTreeFunctionListener<A...>(std::move(f)));
}

class CTavUITreeView : public CTavUIElementNativeBase,
                       public CTavUIElementBaseSettingsT<CTavUITreeView> {
 public:
  CTavUITreeView();

  // --- Content and view
  // Sets the delegate and the element on the data source and reloads the
  // rows, on the main thread; from another thread it blocks until done.
  void UpdateContent(ITavUITreeViewDelegate* pDelegate);
  void ClearCache() {}
  QWidget* GetView() override;
  TavOutlineView* OutlineView() const { return m_outlineView; }
  TreeDataSource* DataSource() const { return m_dataSource; }

  // --- Items (each false, changing nothing, for an id without an object)
  // A row not yet selected is selected (extending or replacing) and
  // scrolled to; false when the item has no row.
  bool SelectItem(void* pItemId, bool bExtend);
  bool DeselectItem(void* pItemId);
  // Deselects the item's descendants shown below it.
  bool DeselectItemChildren(void* pItemId);
  // False when the item has no row.
  bool RefreshItem(void* pItemId, bool bReloadChildren);
  bool ExpandItem(void* pItemId);
  bool CollapseItem(void* pItemId);
  // Selects the row alone and opens the in-place editor, text selected.
  bool EditItem(void* pItemId);
  bool EnsureVisibleItem(void* pItemId);

  // --- Other operations
  bool ScrollToTopLeft();
  // The item of the selected row (see `SelectedRow`), or null.
  void* GetSelection();
  // The item at the point (view coordinates), or null.
  void* GetItemAtPoint(const TavPoint& pt);
  void* GetItemAtRow(int nRow);
  void DeselectAll();
  // Aborts an in-place edit without events; the view keeps the focus.
  void StopEditingText();
  void LockOnSelChanged() { m_nLockSelChanged++; }
  // REQUIRES: a matching LockOnSelChanged (reports "m_nLockSelChanged").
  void UnlockOnSelChanged();
  // Element 1 of the masks for local drags, element 0 for the others.
  CTavUITreeView* SetDragSourceMask(Qt::DropActions mask, bool bLocal);
  CTavUITreeView* RegisterForDraggingTypes(const QStringList& types);
  Qt::DropActions GetDragSourceMask(bool bLocal) const { return m_dragSourceMask[bLocal ? 1 : 0]; }
  const QStringList& GetDraggingTypes() const { return m_draggingTypes; }

  // --- Rows (the view's visible rows)
  // The row of the selected item last made current, else the last selected
  // row; -1 when nothing is selected.
  long SelectedRow() const;
  TavRowSet SelectedRows() const;

  // --- Handlers the data source and the view call; each fires one event.
  void OnDoubleClick(void* pObject);
  bool OnModifySelection(const TavRowSet& current, const TavRowSet& proposed);
  bool OnDeclarePasteboardTypes(const QList<void*>& objects, QStringList* pTypes);
  bool OnStartWritingItemsToPropList();
  // One JSON array of all items for the type; false (nothing written for
  // the type) at the first refusal.
  bool OnWriteItemsToPasteboard(const QList<void*>& objects, QMimeData* pMime,
                                const QString& sType);
  void OnSelChanged();
  void OnItemExpanding(void* pObject);
  void OnItemCollapsing(void* pObject);
  // The operation a listener chose, or none.
  Qt::DropAction OnValidateDrop(void* pObject, long nChildIndex, const QDropEvent* pInfo);
  bool OnAcceptDrop(void* pObject, long nChildIndex, const QDropEvent* pInfo);
  bool OnTextShouldEndEditing(const QString& sText);
  bool OnTextDidEndEditing(void* pItemId, const QString& sText);
  bool ValidateMenuItem(QAction* pAction);
  bool OnTranslateSelectorToCommandId(TavEditSelector selector, int* pCommandId);
  bool OnCommand(int nCommandId);

  // --- Events (see the header's opening)
  TavTreeSink<void*> m_onItemExpanding;
  TavTreeSink<void*> m_onItemCollapsing;
  TavTreeSink<const TavRowSet*, const TavRowSet*> m_onSelChanged;       // previous, current
  TavTreeSink<const TavRowSet*, const TavRowSet*> m_onModifySelection;  // current, proposed
  TavTreeSink<void*, const TAV::CStringT<char16_t>&> m_onTextDidEndEditing;
  TavTreeSink<void*, const TAV::CStringT<char16_t>&> m_onTextShouldEndEditing;
  // (always null, the dragged outline objects, the types to fill)
  TavTreeSink<void*, const QList<void*>*, QStringList*> m_onDeclarePasteboardTypes;
  TavTreeSink<> m_onStartWritingItemsToPropList;
  // (item id, the type's array to append to, the type)
  TavTreeSink<void*, QJsonArray*, const QString&> m_onWriteItemsToPasteboard;
  // (parent item id, child index or -1 for on the item, the drag, the
  // operation to write, none on entry)
  TavTreeSink<void*, long, const QDropEvent*, Qt::DropAction*> m_onValidateDrop;
  TavTreeSink<void*, long, const QDropEvent*> m_onAcceptDrop;
  TavTreeSink<QAction*> m_onValidateMenuItem;
  TavTreeSink<int> m_onCommand;
  // (always 0, the edit command, the command id to write, 0 on entry)
  TavTreeSink<int, TavEditSelector, int*> m_onTranslateSelectorToCommandId;
  TavTreeSink<void*> m_onDoubleClick;

 protected:
  ~CTavUITreeView() override;
  const CTavUIVariant& GetDefaultStyle(int nId) const override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
  bool CreateViews(QWidget* pParentView) override;

 private:
  void* ToItemId(void* pObject) const;
  // The model index of the item's object; invalid without one.
  QModelIndex IndexForItem(void* pItemId) const;
  // The item's row, -1 when it has none (a collapsed ancestor).
  long RowForIndex(const QModelIndex& index) const;
  QModelIndex IndexAtRow(long nRow) const;
  // Selection changes that need no approval.
  void SelectProgrammatically(const QModelIndex& index, bool bExtend);
  void Deselect(const QModelIndex& index);

  TreeDataSource* m_dataSource;  // owned
  QPointer<TavOutlineView> m_outlineView;  // a child of the background view
  long m_lastSelectedRow = -1;
  TavRowSet m_lastSelection;
  int m_nLockSelChanged = 0;
  bool m_bChangingSelection = false;  // inside a selection call of the element
  QStringList m_draggingTypes;
  bool m_bDraggingTypesSet = false;
  Qt::DropActions m_dragSourceMask[2] = {Qt::CopyAction | Qt::MoveAction,
                                         Qt::CopyAction | Qt::MoveAction};
  bool m_bMultipleSelection = true;
};
