// tav-ui-combo-box.cpp: the editable combo box's items, selection and views.
#include "ui/qt/tav-ui-combo-box.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QLineEdit>

#include "ui/qt/tav-ui-control-util.h"

// Keeps a list of item texts and a chosen index that work with or without a widget, and mirrors
// them into an editable QComboBox. Before CreateViews the calls touch only the stored items and
// index; CreateViews then fills the widget from them, picks the index, limits the list's height
// and connects the listeners. From then on the widget answers for the selection. Its pointer is
// checked before use, since the widget belongs to the background view and may come later or go
// earlier than the element.
TavComboBox::TavComboBox(QWidget* pParent) : QComboBox(pParent) {
  setEditable(true);
  // Typing never adds to the list.
  setInsertPolicy(QComboBox::NoInsert);
}

void TavComboBox::showPopup() {
  // The sink runs before the base call, so items a listener adds through AddItem are already in
  // the list when it opens.
  if (m_pOnDropDown) m_pOnDropDown->Invoke();
  QComboBox::showPopup();
}

CTavUIComboBox::CTavUIComboBox() : CTavUIElementNativeBase(nullptr) { ComboBoxHeight(200); }

CTavUIComboBox::~CTavUIComboBox() {
  if (m_comboBox) {
    // The change lambda captures this element and was connected with the combo box as its own
    // receiver, so this call removes it. The widget may outlive the element, and so must also
    // forget the sink, which is a member here.
    m_comboBox->disconnect(m_comboBox.data());
    m_comboBox->setOnDropDown(nullptr);
  }
}

void CTavUIComboBox::ApplyListHeight() {
  if (!m_comboBox) return;
  int nItemHeight = m_comboBox->view()->sizeHintForRow(0);
  // An empty list has no row to measure and gives -1, so the font's height stands in. With rows of
  // 18, a list height of 200 shows 200 / 18 = 11 items; the lower limit of 1 covers heights
  // smaller than a row.
  if (nItemHeight <= 0) nItemHeight = QFontMetrics(m_comboBox->font()).height();
  if (nItemHeight > 0) m_comboBox->setMaxVisibleItems(std::max(1, m_nListHeight / nItemHeight));
}

CTavUIComboBox* CTavUIComboBox::ComboBoxHeight(int nHeight) {
  m_nListHeight = nHeight;
  ApplyListHeight();
  return this;
}

int CTavUIComboBox::AddItem(const TAV::CStringT<char16_t>& sText) {
  const int nIndex = static_cast<int>(m_items.Add(sText));
  if (m_comboBox) m_comboBox->addItem(TavToQString(sText));
  return nIndex;
}

CTavUIComboBox* CTavUIComboBox::AddString(const TAV::CStringT<char16_t>& sText, bool bSelect) {
  m_nLastAdded = static_cast<int>(m_items.Add(sText));
  if (bSelect) SelectItem(m_nLastAdded);
  return this;
}

void CTavUIComboBox::InsertItem(int nIndex, const TAV::CStringT<char16_t>& sText) {
  if (!IsValidIndex(nIndex)) return;
  m_items.InsertAt(static_cast<size_t>(nIndex), sText);
  if (m_comboBox) m_comboBox->insertItem(nIndex, TavToQString(sText));
}

void CTavUIComboBox::DeleteItem(int nIndex) {
  if (!IsValidIndex(nIndex)) return;
  m_items.RemoveAt(static_cast<size_t>(nIndex));
  if (m_comboBox) m_comboBox->removeItem(nIndex);
}

void CTavUIComboBox::DeleteAllItems() {
  m_items.RemoveAll();
  if (m_comboBox) {
    m_comboBox->clear();
    m_comboBox->setEditText(QString());
  }
}

bool CTavUIComboBox::GetItemText(int nIndex, TAV::CStringT<char16_t>& sText) const {
  if (!IsValidIndex(nIndex)) return false;
  sText = m_items.GetAt(static_cast<size_t>(nIndex));
  return true;
}

int CTavUIComboBox::FindItem(const TAV::CStringT<char16_t>& sText, bool bExact) const {
  (void)bExact;
  for (int i = 0; i < GetItemCount(); i++) {
    if (m_items.GetAt(static_cast<size_t>(i)) == sText) return i;
  }
  return -1;
}

void CTavUIComboBox::SelectItem(int nIndex) {
  if (!IsValidIndex(nIndex)) return;
  m_nSelected = nIndex;
  if (m_comboBox) m_comboBox->setCurrentIndex(nIndex);
}

int CTavUIComboBox::GetSelectedItem() {
  // The user can change the widget's index without m_nSelected following, so the widget is asked
  // first.
  return m_comboBox ? m_comboBox->currentIndex() : m_nSelected;
}

bool CTavUIComboBox::GetSelectedItemText(TAV::CStringT<char16_t>& sText) {
  // With nothing selected the index is -1, which GetItemText refuses, leaving sText as it was.
  return GetItemText(GetSelectedItem(), sText);
}

CTavUIComboBox* CTavUIComboBox::Select(const TAV::CStringT<char16_t>& sText) {
  const int nIndex = FindItem(sText, true);
  if (nIndex >= 0) SelectItem(nIndex);
  return this;
}

CTavUIComboBox* CTavUIComboBox::Selected(bool bSelected) {
  if (bSelected) SelectItem(m_nLastAdded);
  return this;
}

bool CTavUIComboBox::CreateViews(QWidget* pParentView) {
  if (!CTavUIElementNativeBase::CreateViews(pParentView)) return false;
  QWidget* pBackground = BackgroundView();
  if (m_comboBox) return true;
  m_comboBox = new TavComboBox(pBackground);
  for (int i = 0; i < GetItemCount(); i++) {
    m_comboBox->addItem(TavToQString(m_items.GetAt(static_cast<size_t>(i))));
  }
  if (GetItemCount() > 0) {
    // As wide as the font's line height, 26 points high.
    const double dLine = QFontMetricsF(m_comboBox->font()).lineSpacing();
    m_naturalSize = TavSize::FromDoubles(dLine, 26);
  }
  // QComboBox makes the first item added to an empty list current, so the remembered index must be
  // set after the loop; -1 takes that automatic choice away again.
  m_comboBox->setCurrentIndex(m_nSelected);
  ApplyListHeight();
  TavFillBackgroundWith(pBackground, m_comboBox);
  m_comboBox->setOnDropDown(&m_onDropDown);
  // Only a user's choice from the list: programmatic selection emits no
  // `activated`.
  QObject::connect(m_comboBox.data(), &QComboBox::activated, m_comboBox.data(),
                   [this](int) { m_OnChange.Invoke(); });
  m_comboBox->show();
  return true;
}

bool CTavUIComboBox::DoGetPreferredSize(TavSize& size) {
  if (GetItemCount() == 0) return false;
  size = m_naturalSize;
  return true;
}

void CTavUIComboBox::DoUpdateLayout(const TavRect& rc, bool bShown) {
  TavLayOutControl(this, GetView(), rc, bShown);
}
