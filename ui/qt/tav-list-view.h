// tav-list-view.h: `CTavUIListViewNew`, a flat list of items with columns
// of typed fields (tick box, text, image, flexible space), built on the
// native tree view.
//
// Programs describe the columns once (`Columns().Add(column)...`, each
// column's `Fields().AddText(1)...EndFields()`), then add items and set
// field values. Every value is a UTF-8 string in a private store: a field
// owns one model column, columns take consecutive model columns in the
// order added (a column with a progress bar one more, after its fields).
// The tree shows the store without expanders; each shown column draws its
// cells and header through pane renderers whose elements the fields made,
// refilled from the item's strings before each cell is measured or drawn.
// Threads: the GUI thread only.
#pragma once

#include <map>
#include <vector>

#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-tree-mvc-cells.h"
#include "ui/qt/tav-tree-mvc.h"
#include "ui/views/tav-tree-mvc-store.h"

class CTavUIListViewNew;
class CTavUIListViewColumn;

class CTavUIListViewField : public CTavReferenceCountingT<CTavUIListViewField, ITavReference> {
 public:
  enum EnTavUIListViewFieldType { FieldBool = 0, FieldText = 1, FieldImage = 2, FieldFlexySpace = 3 };
  enum EnTavUIListViewFieldFormatType { FormatPlain = 0, FormatTime = 1 };
  using ValueChanged =
      ITavDelegate_NoRet3T<ITavReference, CTavUITreeMVCIter, unsigned short, unsigned short>;

  CTavUIListViewField(EnTavUIListViewFieldType type, unsigned short nId) : m_type(type), m_nId(nId) {}

  EnTavUIListViewFieldType m_type;
  EnTavUIListViewFieldFormatType m_format = FormatPlain;
  unsigned short m_nId;
  ITavUIElement* m_pElement = nullptr;  // held by the cell pane; null without a view
  CTavUIStylePropertySet m_style;
  // (item, column id, field id) after the field's value changed in the store.
  CTavEventSinkNoRetT<CRefCountingPtr<ValueChanged>> OnFieldValueChanged;
};

// Settings reach the field added last.
class CTavUIListViewFieldBuilder
    : public CTavUIStyleTextElementSettingsT<CTavUIListViewFieldBuilder> {
 public:
  explicit CTavUIListViewFieldBuilder(CTavUIListViewColumn* pColumn) : m_pColumn(pColumn) {}
  CTavUIListViewFieldBuilder* AddBool(unsigned short nId);
  CTavUIListViewFieldBuilder* AddText(unsigned short nId);
  CTavUIListViewFieldBuilder* AddTextFormatted(unsigned short nId,
                                               CTavUIListViewField::EnTavUIListViewFieldFormatType f);
  CTavUIListViewFieldBuilder* AddImage(unsigned short nId);
  CTavUIListViewFieldBuilder* AddFlexySpace(unsigned short nId);
  CTavUIListViewFieldBuilder* Add(CTavUIListViewField* pField);
  CTavUIListViewColumn* EndFields();
  CTavUIListViewFieldBuilder* SetProperty(int nId, const CTavUIVariant& value);

  CTavUIListViewFieldBuilder* Size(int w, int h);
  CTavUIListViewFieldBuilder* FlexyWidth();
  CTavUIListViewFieldBuilder* FlexyHeight();
  CTavUIListViewFieldBuilder* CenterHoriz();
  CTavUIListViewFieldBuilder* AlignLeft();
  CTavUIListViewFieldBuilder* AlignRight();
  CTavUIListViewFieldBuilder* CenterVert();
  CTavUIListViewFieldBuilder* AlignTop();
  CTavUIListViewFieldBuilder* AlignBottom();
  CTavUIListViewFieldBuilder* Padding(int l, int t, int r, int b);
  CTavUIListViewFieldBuilder* LeftPadding(int n);
  CTavUIListViewFieldBuilder* TopPadding(int n);
  CTavUIListViewFieldBuilder* RightPadding(int n);
  CTavUIListViewFieldBuilder* BottomPadding(int n);

 private:
  CTavUIListViewColumn* m_pColumn;
  CRefCountingPtr<CTavUIListViewField> m_spPending;
};

class CTavUIListViewColumn : public CTavReferenceCountingT<CTavUIListViewColumn, ITavReference> {
 public:
  explicit CTavUIListViewColumn(unsigned short nId) : m_nId(nId) {}

  CTavUIListViewColumn* NoView(bool b) { m_bNoView = b; return this; }
  CTavUIListViewColumn* Title(const TAV::CStringT<char16_t>& s) { m_sTitle = s; return this; }
  CTavUIListViewColumn* Width(int n) { m_nWidth = n; return this; }
  CTavUIListViewColumn* ProgressBar(bool b) { m_bProgressBar = b; return this; }
  CTavUIListViewColumn* ProgressBarMarginVert(int n) { m_nProgressMargin = n; return this; }
  CTavUIListViewFieldBuilder& Fields() { return m_fieldBuilder; }
  // A second field of an id already used is refused (fatal assertion).
  void AddField(CTavUIListViewField* pField);

  CTavUIListViewFieldBuilder m_fieldBuilder{this};
  bool m_bNoView = false;
  TAV::CStringT<char16_t> m_sTitle;
  int m_nWidth = 100;
  unsigned short m_nModelBase = 0;
  bool m_bProgressBar = false;
  int m_nProgressMargin = 0;
  std::vector<CRefCountingPtr<CTavUIListViewField>> m_fields;
  std::map<unsigned short, unsigned> m_fieldIndex;
  unsigned short m_nId;
  CTavUIListViewNew* m_pList = nullptr;
};

class CTavUIListViewColumnBuilder {
 public:
  explicit CTavUIListViewColumnBuilder(CTavUIListViewNew* pList) : m_pList(pList) {}
  CTavUIListViewColumnBuilder* Add(CTavUIListViewColumn* pColumn);
  CTavUIListViewNew* EndColumns() { return m_pList; }

 private:
  CTavUIListViewNew* m_pList;
};

// The tree of a list: styles its cell and header panes as if they were
// its children.
class CTavUIListViewAlmostTree : public CTavUITreeMVC {
 public:
  void RegisterPaneForStyles(CTavUITablePane* pPane) { m_panes.push_back(pPane); }
  void InitializeChildrenStyle(const CTavUIStyleSelector& selector) override;

 protected:
  ~CTavUIListViewAlmostTree() override = default;

 private:
  std::vector<CTavUITablePane*> m_panes;  // held by their renderers
};

// Measures its pane with the style the tree gave it.
class CTavUIListViewPaneRenderer : public CTavUITreeMVCPaneRenderer {
 public:
  bool GetCellPreferredSize(TavSize& size) override;
};

class CTavUIListViewNew : public ITavUITreeMVCModelListener {
 public:
  using FieldMouseEvent = ITavDelegate_NoRet4T<ITavReference, CTavUIEvent*, CTavUITreeMVCIter,
                                               unsigned short, unsigned short>;
  using ItemFocusEvent = ITavDelegate_Ret1T<ITavReference, bool, CTavUITreeMVCIter>;
  using KeyEvent = ITavDelegate_Ret1T<ITavReference, bool, CTavUIEvent*>;

  CTavUIListViewNew();
  ~CTavUIListViewNew();
  CTavUIListViewNew(const CTavUIListViewNew&) = delete;
  CTavUIListViewNew& operator=(const CTavUIListViewNew&) = delete;

  CTavUIListViewColumnBuilder* Columns() { return &m_columnBuilder; }
  void AddColumn(CTavUIListViewColumn* pColumn);
  ITavUIElement* GetElement() { return m_spTree; }
  CTavUIListViewAlmostTree* GetTree() { return m_spTree; }
  CTavUIListViewNew* SetLastColumnFlexy();
  CTavUIListViewNew* SetDynamicItemHeights();
  CTavUIListViewNew* ImageSize(int w, int h);
  void GetImageSize(TavSize& size) const { size = m_imageSize; }
  // Not owned: the caller keeps the image alive as long as the list.
  CTavUIListViewNew* AddSharedImage(int nId, CTavUIImage* pImage);
  CTavUITreeMVCIter AddItem();
  void DeleteItem(const CTavUITreeMVCIter& item);
  void ClearAll();
  unsigned long GetItemCount() const;
  bool GetFirstItem(CTavUITreeMVCIter& item);
  bool GetNextItem(CTavUITreeMVCIter& item);
  void SetItemData(const CTavUITreeMVCIter& item, unsigned short nColumnId, unsigned short nFieldId,
                   const CTavUIVariant& value);
  void SetItemData(const CTavUITreeMVCIter& item, const CTavUITreeMVCRow& row);
  CTavUIVariant GetItemData(const CTavUITreeMVCIter& item, unsigned short nColumnId,
                            unsigned short nFieldId);
  bool GetFocusedItem(CTavUITreeMVCIter& item) { return m_spTree->GetFocusedItem(item); }
  void ResetFocusedItem() { m_spTree->ResetFocusedItem(); }
  void GetSelectedItems(TAV::CTavList<CTavUITreeMVCIter>& items) { m_spTree->GetSelectedItems(items); }
  void ClearSelection() { m_spTree->ClearSelection(); }
  TavPoint ToScreen(const TavPoint& pt) { return pt; }
  void HandleModelEvent(CTavUITreeMVCModel::ModelEvent event, const CTavUITreeMVCIter& item,
                        unsigned long nIndex, const CTavUITreeMVCIter* pPrevious) override;
  void ParseModelIndex(unsigned long nModelColumn, CTavUIListViewColumn*& pColumn,
                       CTavUIListViewField*& pField);
  static void ListCellDataFunc(const CTavUITreeMVCColumn& column, CTavUITreeMVCRenderer* pRenderer,
                               CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item);
  bool OnTreeFocusChanged(CTavUIEvent* pEvent, const CTavUITreeMVCIter& item);
  bool OnTreeMouseEvent(CTavUIEvent* pEvent);
  bool OnTreeKeyboardEvent(CTavUIEvent* pEvent);
  CTavUITreeMVCStore* GetStore() { return m_spStore; }

  CTavEventSinkNoRetT<CRefCountingPtr<FieldMouseEvent>> OnFieldMouseEvent;
  CTavEventSinkNoRetT<CRefCountingPtr<ItemFocusEvent>> OnItemFocusChanged;
  CTavEventSinkT<CRefCountingPtr<KeyEvent>> OnListKeyboardEvent;

 private:
  bool FindField(unsigned short nColumnId, unsigned short nFieldId, CTavUIListViewColumn*& pColumn,
                 unsigned& nField);

  CTavUIListViewColumnBuilder m_columnBuilder{this};
  std::vector<CRefCountingPtr<CTavUIListViewColumn>> m_aColumns;
  std::map<unsigned short, unsigned> m_columnIndex;
  CRefCountingPtr<CTavUITreeMVCStore> m_spStore;
  CRefCountingPtr<CTavUIListViewAlmostTree> m_spTree;
  std::map<int, CTavUIImage*> m_sharedImages;
  TavSize m_imageSize{16, 16};
};
