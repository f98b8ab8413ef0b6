// tav-list-view.cpp: the list view: columns of typed fields over a private
// store, shown by a tree without expanders through pane renderers.
#include "ui/qt/tav-list-view.h"

#include <string>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"
#include "portable/sys/tav-time.h"
#include "ui/core/tav-ui-style-props.h"
#include "ui/core/tav-ui-style-sheet-fluent.h"
#include "ui/qt/tav-ui-layout-builder.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-static.h"

namespace {

void Fatal(const char* pszText) { ::TavAssertFailedLine(__FILE__, __LINE__, 0, pszText, 1); }
void Soft() { ::TavAssertFailedLine(__FILE__, __LINE__, 0, "FALSE", 0); }

// Leading decimal digits; 0 without any.
int DecimalReading(const char* psz) {
  int n = 0;
  for (; *psz >= '0' && *psz <= '9'; psz++) n = n * 10 + (*psz - '0');
  return n;
}

void SetProp(ITavUIElement* p, EnTavUIStyleId id, const CTavUIVariant& v) {
  static_cast<CTavUIElementBase*>(p)->SetProperty(static_cast<int>(id), v);
}

using Field = CTavUIListViewField;

}  // namespace

// --- Field builder

CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::Add(CTavUIListViewField* pField) {
  if (m_spPending != nullptr) m_pColumn->AddField(m_spPending);
  m_spPending = pField;
  return this;
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::AddBool(unsigned short nId) {
  return Add(new Field(Field::FieldBool, nId));
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::AddText(unsigned short nId) {
  return Add(new Field(Field::FieldText, nId));
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::AddTextFormatted(
    unsigned short nId, Field::EnTavUIListViewFieldFormatType format) {
  auto* p = new Field(Field::FieldText, nId);
  p->m_format = format;
  return Add(p);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::AddImage(unsigned short nId) {
  return Add(new Field(Field::FieldImage, nId));
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::AddFlexySpace(unsigned short nId) {
  return Add(new Field(Field::FieldFlexySpace, nId));
}
CTavUIListViewColumn* CTavUIListViewFieldBuilder::EndFields() {
  if (m_spPending != nullptr) m_pColumn->AddField(m_spPending);
  m_spPending = nullptr;
  return m_pColumn;
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::SetProperty(int nId,
                                                                    const CTavUIVariant& value) {
  if (m_spPending != nullptr) m_spPending->m_style.SetProperty(nId, value);
  return this;
}

#define TAV_LV_PROP(id, v) SetProperty(static_cast<int>(EnTavUIStyleId::id), CTavUIVariant(v))

CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::Size(int w, int h) {
  TAV_LV_PROP(CellWidthLengthMode, 0)->TAV_LV_PROP(CellWidthLengthValue, w);
  return TAV_LV_PROP(CellHeightLengthMode, 0)->TAV_LV_PROP(CellHeightLengthValue, h);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::FlexyWidth() {
  return TAV_LV_PROP(CellWidthLengthMode, 2)->TAV_LV_PROP(CellWidthLengthValue, 0);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::FlexyHeight() {
  return TAV_LV_PROP(CellHeightLengthMode, 2)->TAV_LV_PROP(CellHeightLengthValue, 0);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::CenterHoriz() {
  return TAV_LV_PROP(CellHorizontalFill, false)->TAV_LV_PROP(CellHorizontalAlign, 0);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::AlignLeft() {
  return TAV_LV_PROP(CellHorizontalFill, false)->TAV_LV_PROP(CellHorizontalAlign, 1);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::AlignRight() {
  return TAV_LV_PROP(CellHorizontalFill, false)->TAV_LV_PROP(CellHorizontalAlign, 2);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::CenterVert() {
  return TAV_LV_PROP(CellVerticalFill, false)->TAV_LV_PROP(CellVerticalAlign, 0);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::AlignTop() {
  return TAV_LV_PROP(CellVerticalFill, false)->TAV_LV_PROP(CellVerticalAlign, 1);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::AlignBottom() {
  return TAV_LV_PROP(CellVerticalFill, false)->TAV_LV_PROP(CellVerticalAlign, 2);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::Padding(int l, int t, int r, int b) {
  TAV_LV_PROP(CellPaddingLeft, l)->TAV_LV_PROP(CellPaddingTop, t);
  return TAV_LV_PROP(CellPaddingRight, r)->TAV_LV_PROP(CellPaddingBottom, b);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::LeftPadding(int n) {
  return TAV_LV_PROP(CellPaddingLeft, n);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::TopPadding(int n) {
  return TAV_LV_PROP(CellPaddingTop, n);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::RightPadding(int n) {
  return TAV_LV_PROP(CellPaddingRight, n);
}
CTavUIListViewFieldBuilder* CTavUIListViewFieldBuilder::BottomPadding(int n) {
  return TAV_LV_PROP(CellPaddingBottom, n);
}

#undef TAV_LV_PROP

// --- Column, column builder, tree and renderer

void CTavUIListViewColumn::AddField(CTavUIListViewField* pField) {
  CRefCountingPtr<CTavUIListViewField> spField(pField);
  if (m_fieldIndex.count(pField->m_nId) != 0) {
    Fatal("field id already used");
    return;
  }
  m_fieldIndex[pField->m_nId] = static_cast<unsigned>(m_fields.size());
  m_fields.push_back(spField);
}

CTavUIListViewColumnBuilder* CTavUIListViewColumnBuilder::Add(CTavUIListViewColumn* pColumn) {
  m_pList->AddColumn(pColumn);
  return this;
}

void CTavUIListViewAlmostTree::InitializeChildrenStyle(const CTavUIStyleSelector& selector) {
  CTavUITreeMVC::InitializeChildrenStyle(selector);
  for (CTavUITablePane* pPane : m_panes) {
    pPane->InitializeStyle(GetStyleSheet(), &selector, &GetEffectiveStyle());
  }
}

bool CTavUIListViewPaneRenderer::GetCellPreferredSize(TavSize& size) {
  if (!m_spPane->IsInitialized()) m_spPane->Initialize(nullptr, true);
  return m_spPane->AdjustSize(size);
}

// --- The list

CTavUIListViewNew::CTavUIListViewNew()
    : m_spStore(new CTavUITreeMVCStore), m_spTree(new CTavUIListViewAlmostTree) {
  m_spTree->SetShowExpanders(false);
  m_spTree->SetLevelIndent(0);
  m_spTree->SetResizeColumns(true);
  m_spTree->SetDragColumns(true);
  m_spTree->OnFocusChanged(this, &CTavUIListViewNew::OnTreeFocusChanged);
  m_spTree->SetModel(m_spStore);
  m_spStore->AddListenerView(this);
  m_spTree->SetClass(kTavUIListViewClass);
}

CTavUIListViewNew::~CTavUIListViewNew() {
  OnListKeyboardEvent.RemoveAll();
  OnItemFocusChanged.RemoveAll();
  OnFieldMouseEvent.RemoveAll();
  // The tree may outlive the list in a layout: nothing may call back here.
  m_spStore->RemoveListenerView(this);
  m_spTree->m_onFocusChanged.RemoveAll();
  for (auto& spColumn : m_aColumns) {
    for (auto& spField : spColumn->m_fields) spField->m_pElement = nullptr;
  }
  m_sharedImages.clear();
  m_spTree = nullptr;
  m_spStore = nullptr;
  m_columnIndex.clear();
  m_aColumns.clear();
}

void CTavUIListViewNew::AddColumn(CTavUIListViewColumn* pColumn) {
  CRefCountingPtr<CTavUIListViewColumn> spColumn(pColumn);
  if (m_spStore->GetChildCount(CTavUITreeMVCIter()) > 0) {
    Fatal("columns come before the first item");
    return;
  }
  pColumn->m_pList = this;
  if (m_columnIndex.count(pColumn->m_nId) != 0) {
    Fatal("column id already used");
    return;
  }
  m_columnIndex[pColumn->m_nId] = static_cast<unsigned>(m_aColumns.size());
  m_aColumns.push_back(spColumn);
  int16_t i = static_cast<int16_t>(m_spStore->GetColumnCount());
  if (i < 0) i = 0;
  pColumn->m_nModelBase = static_cast<unsigned short>(i);
  CRefCountingPtr<CTavUIListViewPaneRenderer> spCell(new CTavUIListViewPaneRenderer);
  CTavUITablePane* pCellPane = spCell->Pane();
  pCellPane->AddEventListener(ITavUIElement::enEvent_Mouse,
                              new CTav1ArgEventHandlerT<CTavUIListViewNew, CTavUIEvent*>(
                                  this, &CTavUIListViewNew::OnTreeMouseEvent));
  pCellPane->AddEventListener(ITavUIElement::enEvent_Keyboard,
                              new CTav1ArgEventHandlerT<CTavUIListViewNew, CTavUIEvent*>(
                                  this, &CTavUIListViewNew::OnTreeKeyboardEvent));
  pCellPane->SetClass(kTavUIListViewCellClass);
  for (auto& spField : pColumn->m_fields) {
    CRefCountingPtr<CTavUIElementBase> spElement;
    switch (spField->m_type) {
      case Field::FieldBool:
        spElement = new CTavUITreeMVCCheckBox(i);
        break;
      case Field::FieldText: {
        auto* pStatic = new CTavUIStatic;
        pStatic->SetProperty(static_cast<int>(EnTavUIStyleId::DrawPrefix), CTavUIVariant(false));
        pStatic->SetProperty(static_cast<int>(EnTavUIStyleId::FontSize), CTavUIVariant(12));
        spElement = pStatic;
        break;
      }
      case Field::FieldImage: {
        auto* pPicture = new CTavUIPicture;
        spElement = pPicture;
        SetProp(pPicture, EnTavUIStyleId::MinWidth, CTavUIVariant(m_imageSize.Width()));
        SetProp(pPicture, EnTavUIStyleId::PreferredWidth, CTavUIVariant(m_imageSize.Width()));
        SetProp(pPicture, EnTavUIStyleId::MinHeight, CTavUIVariant(m_imageSize.Height()));
        SetProp(pPicture, EnTavUIStyleId::PreferredHeight, CTavUIVariant(m_imageSize.Height()));
        break;
      }
      case Field::FieldFlexySpace: {
        auto* pSpace = new CTavUISpace;
        spElement = pSpace;
        SetProp(pSpace, EnTavUIStyleId::CellWidthLengthMode, CTavUIVariant(2));
        SetProp(pSpace, EnTavUIStyleId::CellWidthLengthValue, CTavUIVariant(0));
        SetProp(pSpace, EnTavUIStyleId::CellHeightLengthMode, CTavUIVariant(2));
        SetProp(pSpace, EnTavUIStyleId::CellHeightLengthValue, CTavUIVariant(0));
        break;
      }
      default:
        Fatal("unknown field type");
        continue;
    }
    spField->m_pElement = spElement;
    for (__POSITION* pos = spField->m_style.GetStartPosition(); pos != nullptr;) {
      const CTavUIStylePropertySet::CPair* pPair = spField->m_style.GetNext(pos);
      spElement->SetProperty(pPair->m_key, pPair->m_value);
    }
    pCellPane->AddElement(spElement);
    i++;
  }
  if (!pColumn->m_bNoView) m_spTree->RegisterPaneForStyles(pCellPane);
  spCell->SetProperty(static_cast<int>(EnTavUIStyleId::BackgroundColor),
                      list_view_palette.background);
  spCell->BackgroundColorForFocusedState(list_view_palette.focused_background)
      ->AlternativeBackgroundColor(list_view_palette.alternative_background);
  CRefCountingPtr<CTavUIListViewPaneRenderer> spHeader(new CTavUIListViewPaneRenderer);
  CRefCountingPtr<CTavUIStatic> spTitle(new CTavUIStatic);
  spTitle->SetText(pColumn->m_sTitle);
  if (pColumn->m_nWidth > 0) {
    spHeader->SetProperty(static_cast<int>(EnTavUIStyleId::MinWidth),
                          CTavUIVariant(pColumn->m_nWidth));
  }
  spHeader->SetProperty(static_cast<int>(EnTavUIStyleId::BackgroundColor),
                        list_view_palette.header_background);
  spHeader->BackgroundColorForFocusedState(list_view_palette.header_background);
  spTitle->SetProperty(static_cast<int>(EnTavUIStyleId::FontSize), CTavUIVariant(12));
  spHeader->Pane()->SetClass(kTavUIListViewHeaderClass);
  spHeader->Pane()->AddElement(spTitle);
  if (!pColumn->m_bNoView) m_spTree->RegisterPaneForStyles(spHeader->Pane());
  if (pColumn->m_bProgressBar) i++;
  m_spStore->SetColumnCount(static_cast<uint16_t>(i));
  if (pColumn->m_bNoView) {
    for (auto& spField : pColumn->m_fields) spField->m_pElement = nullptr;
    return;
  }
  auto* pTreeColumn = new CTavUITreeMVCColumn;
  pTreeColumn->ID(pColumn->m_nId)->HeaderRenderer(spHeader)->BinRenderer(spCell)->DataFunc(
      &CTavUIListViewNew::ListCellDataFunc);
  pTreeColumn->SetDataFuncData(pColumn);
  if (pColumn->m_bProgressBar) {
    pTreeColumn->ProgressBar(i - 1)->ProgressBarMarginVert(pColumn->m_nProgressMargin);
  }
  pTreeColumn->ModelIndex(-1);
  CTavUITreeMVCRenderer* pDelimiter = m_spTree->GetDelimiterRenderer();
  if (pDelimiter != nullptr) {
    pDelimiter->SetProperty(static_cast<int>(EnTavUIStyleId::BackgroundColor),
                            list_view_palette.delimiter);
    pDelimiter->SetProperty(static_cast<int>(EnTavUIStyleId::ForegroundColor),
                            list_view_palette.delimiter_focused);
  }
  if (CTavUITreeMVCRenderer* pFill = m_spTree->GetFillBackgroundRenderer()) {
    pFill->SetProperty(static_cast<int>(EnTavUIStyleId::BackgroundColor),
                       list_view_palette.background);
    pFill->BackgroundColorForFocusedState(list_view_palette.focused_background)
        ->AlternativeBackgroundColor(list_view_palette.alternative_background);
  }
  m_spTree->AddColumn(pTreeColumn);
}

void CTavUIListViewNew::ListCellDataFunc(const CTavUITreeMVCColumn& column,
                                         CTavUITreeMVCRenderer* pRenderer,
                                         CTavUITreeMVCModel* pModel, const CTavUITreeMVCIter& item) {
  auto* pColumn = static_cast<CTavUIListViewColumn*>(column.GetDataFuncData());
  auto* pPaneRenderer = static_cast<CTavUITreeMVCPaneRenderer*>(pRenderer);
  CTavUITablePane* pPane = pPaneRenderer->Pane();
  CTavUIListViewNew* pList = pColumn->m_pList;
  for (size_t n = 0; n < pColumn->m_fields.size(); n++) {
    const CTavUIListViewField& field = *pColumn->m_fields[n];
    if (static_cast<int>(n) >= pPane->GetCount()) break;
    ITavUIElement* pElement = pPane->GetItem(static_cast<int>(n));
    const TAV::CStringT<char> sValue =
        pModel->GetValue(item, static_cast<uint16_t>(pColumn->m_nModelBase + n));
    switch (field.m_type) {
      case Field::FieldBool:
        pElement->SetValue(CTavUIVariant(StrEq(sValue, TAV::CStringT<char>("1"))));
        break;
      case Field::FieldText: {
        auto* pStatic = static_cast<CTavUIStatic*>(pElement);
        if (field.m_format == Field::FormatTime) {
          long long nSeconds = 0;
          TavTermErr err;
          TAV::CStringT<char> sErr;
          if (QzParseInt64(sValue, TAV::CStringT<char>(""), nSeconds, err, sErr)) {
            pStatic->SetText(CTimeToStrLocalFmtd(CTime(static_cast<int64_t>(nSeconds))));
          } else {
            pStatic->SetText(TAV::CStringT<char16_t>(u"bad time: ") + GfUtf8ToUnicode(sErr));
          }
        } else if (sValue.IsEmpty()) {
          pStatic->SetText(u" ");
        } else {
          pStatic->SetText(GfUtf8ToUnicode(sValue));
        }
        break;
      }
      case Field::FieldImage: {
        auto* pPicture = static_cast<CTavUIPicture*>(pElement);
        if (sValue.IsEmpty()) {
          pPicture->SetSharedImage(nullptr);
          break;
        }
        auto it = pList->m_sharedImages.find(DecimalReading(sValue));
        if (it == pList->m_sharedImages.end()) {
          Soft();
          break;
        }
        pPicture->SetSharedImage(it->second);
        SetProp(pPicture, EnTavUIStyleId::MinWidth, CTavUIVariant(pList->m_imageSize.Width()));
        SetProp(pPicture, EnTavUIStyleId::PreferredWidth, CTavUIVariant(pList->m_imageSize.Width()));
        SetProp(pPicture, EnTavUIStyleId::MinHeight, CTavUIVariant(pList->m_imageSize.Height()));
        SetProp(pPicture, EnTavUIStyleId::PreferredHeight,
                CTavUIVariant(pList->m_imageSize.Height()));
        break;
      }
      default:
        break;
    }
  }
}

CTavUIListViewNew* CTavUIListViewNew::SetLastColumnFlexy() {
  m_spTree->SetLastColumnFlexy();
  return this;
}

CTavUIListViewNew* CTavUIListViewNew::SetDynamicItemHeights() {
  m_spTree->SetRecomputeItemHeightOnResize();
  return this;
}

CTavUIListViewNew* CTavUIListViewNew::ImageSize(int w, int h) {
  m_imageSize = TavSize(w, h);
  for (auto& spColumn : m_aColumns) {
    for (auto& spField : spColumn->m_fields) {
      if (spField->m_type != Field::FieldImage || spField->m_pElement == nullptr) continue;
      SetProp(spField->m_pElement, EnTavUIStyleId::MinWidth, CTavUIVariant(w));
      SetProp(spField->m_pElement, EnTavUIStyleId::PreferredWidth, CTavUIVariant(w));
      SetProp(spField->m_pElement, EnTavUIStyleId::MinHeight, CTavUIVariant(h));
      SetProp(spField->m_pElement, EnTavUIStyleId::PreferredHeight, CTavUIVariant(h));
    }
  }
  return this;
}

CTavUIListViewNew* CTavUIListViewNew::AddSharedImage(int nId, CTavUIImage* pImage) {
  m_sharedImages[nId] = pImage;
  return this;
}

CTavUITreeMVCIter CTavUIListViewNew::AddItem() {
  CTavUITreeMVCIter item;
  m_spStore->Insert(CTavUITreeMVCIter(), m_spStore->GetChildCount(CTavUITreeMVCIter()), item);
  return item;
}

void CTavUIListViewNew::DeleteItem(const CTavUITreeMVCIter& item) { m_spStore->Remove(item); }

void CTavUIListViewNew::ClearAll() {
  std::vector<CTavUITreeMVCIter> items;
  CTavUITreeMVCIter it;
  if (m_spStore->GetIterator(CTavUITreeMVCIter(), it)) {
    do items.push_back(it);
    while (m_spStore->GetNext(it));
  }
  for (const CTavUITreeMVCIter& item : items) m_spStore->Remove(item);
}

unsigned long CTavUIListViewNew::GetItemCount() const {
  return m_spStore->GetChildCount(CTavUITreeMVCIter());
}

bool CTavUIListViewNew::GetFirstItem(CTavUITreeMVCIter& item) {
  return m_spStore->GetIterator(CTavUITreeMVCIter(), item);
}

bool CTavUIListViewNew::GetNextItem(CTavUITreeMVCIter& item) { return m_spStore->GetNext(item); }

bool CTavUIListViewNew::FindField(unsigned short nColumnId, unsigned short nFieldId,
                                  CTavUIListViewColumn*& pColumn, unsigned& nField) {
  // Ids that were never added are refused (a soft assertion) rather than
  // taken for the first column or field.
  auto itColumn = m_columnIndex.find(nColumnId);
  if (itColumn == m_columnIndex.end()) {
    Soft();
    return false;
  }
  pColumn = m_aColumns[itColumn->second];
  auto itField = pColumn->m_fieldIndex.find(nFieldId);
  if (itField == pColumn->m_fieldIndex.end()) {
    Soft();
    return false;
  }
  nField = itField->second;
  return true;
}

void CTavUIListViewNew::SetItemData(const CTavUITreeMVCIter& item, unsigned short nColumnId,
                                    unsigned short nFieldId, const CTavUIVariant& value) {
  if (value.IsUndefined()) {
    Fatal("value.IsDefined()");
    return;
  }
  CTavUIListViewColumn* pColumn = nullptr;
  unsigned nField = 0;
  if (!FindField(nColumnId, nFieldId, pColumn, nField)) return;
  TAV::CStringT<char> s;
  if (value.IsString()) {
    s = GfUnicodeToUtf8(value.GetString());
  } else if (value.IsBool()) {
    s = value.GetBool() ? "1" : "";
  } else if (value.IsInt()) {
    s = std::to_string(value.GetInt()).c_str();
  }
  m_spStore->SetValue(item, static_cast<uint16_t>(pColumn->m_nModelBase + nField), s);
}

void CTavUIListViewNew::SetItemData(const CTavUITreeMVCIter& item, const CTavUITreeMVCRow& row) {
  m_spStore->SetValues(item, row);
}

CTavUIVariant CTavUIListViewNew::GetItemData(const CTavUITreeMVCIter& item,
                                             unsigned short nColumnId, unsigned short nFieldId) {
  CTavUIListViewColumn* pColumn = nullptr;
  unsigned nField = 0;
  if (!FindField(nColumnId, nFieldId, pColumn, nField)) return CTavUIVariant();
  const TAV::CStringT<char> s =
      m_spStore->GetValue(item, static_cast<uint16_t>(pColumn->m_nModelBase + nField));
  switch (pColumn->m_fields[nField]->m_type) {
    case Field::FieldBool: return CTavUIVariant(s.IsEqualNoCase("1"));
    case Field::FieldText: return CTavUIVariant(GfUtf8ToUnicode(s));
    case Field::FieldImage: return CTavUIVariant(DecimalReading(s));
    default:
      Fatal("FieldFlexySpace has no value");
      return CTavUIVariant();
  }
}

void CTavUIListViewNew::ParseModelIndex(unsigned long nModelColumn, CTavUIListViewColumn*& pColumn,
                                        CTavUIListViewField*& pField) {
  pColumn = nullptr;
  pField = nullptr;
  size_t k = 0;
  while (k < m_aColumns.size() && m_aColumns[k]->m_nModelBase <= nModelColumn) k++;
  if (k == 0) {
    Fatal("iTargetColumn >= 0 && iTargetColumn < m_aColumns.GetSize()");
    return;
  }
  pColumn = m_aColumns[k - 1];
  const size_t nField = nModelColumn - pColumn->m_nModelBase;
  if (nField >= pColumn->m_fields.size()) {
    // The progress value column: no field owns it.
    Fatal("nIndex < m_nSize");
    return;
  }
  pField = pColumn->m_fields[nField];
}

void CTavUIListViewNew::HandleModelEvent(CTavUITreeMVCModel::ModelEvent event,
                                         const CTavUITreeMVCIter& item, unsigned long nIndex,
                                         const CTavUITreeMVCIter* pPrevious) {
  (void)pPrevious;
  if (event != CTavUITreeMVCModel::ValueChanged || m_aColumns.empty()) return;
  CTavUIListViewColumn* pColumn = nullptr;
  CTavUIListViewField* pField = nullptr;
  ParseModelIndex(nIndex, pColumn, pField);
  if (pField == nullptr) return;
  pField->OnFieldValueChanged.Invoke(item, pColumn->m_nId, pField->m_nId);
}

bool CTavUIListViewNew::OnTreeFocusChanged(CTavUIEvent* pEvent, const CTavUITreeMVCIter& item) {
  (void)pEvent;
  OnItemFocusChanged.Invoke(item);
  return true;
}

bool CTavUIListViewNew::OnTreeMouseEvent(CTavUIEvent* pEvent) {
  auto* pData = static_cast<CTavUITreeMVCController::EventData*>(pEvent->m_pExtraData);
  if (pData == nullptr) {
    Fatal("pData != NULL");
    return false;
  }
  unsigned short nColumnId = 0;
  unsigned short nFieldId = 0;
  for (auto& spColumn : m_aColumns) {
    for (auto& spField : spColumn->m_fields) {
      if (spField->m_pElement != nullptr && spField->m_pElement == pData->pElementHit) {
        nColumnId = spColumn->m_nId;
        nFieldId = spField->m_nId;
      }
    }
  }
  OnFieldMouseEvent.Invoke(pEvent, pData->item, nColumnId, nFieldId);
  return false;
}

bool CTavUIListViewNew::OnTreeKeyboardEvent(CTavUIEvent* pEvent) {
  return OnListKeyboardEvent.Invoke(pEvent);
}
