// tav-ui-combo-box.h: `CTavUIComboBox`, the editable choice element: an
// editable `QComboBox` (`TavComboBox`) where the user picks one of the
// element's item texts or types a text.
//
// The element keeps its items and the remembered selection itself, so both
// may be set before the views exist; `CreateViews` carries them into the
// combo box. `AddItem` reaches the open list at once, `AddString` only the
// stored items (they reach the list when the views are made). A user's
// choice from the list calls the change listeners once, directly (no event
// record, no bubbling); `SelectItem` raises nothing. The drop-down sink
// hears the list just before it opens. Typing raises nothing here.
//
// Main (GUI) thread only.
#pragma once

#include <QComboBox>
#include <QPointer>

#include "portable/core/tav-array.h"
#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-native.h"

// The combo box of the element: tells its owner before the list opens.
class TavComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TavComboBox(QWidget* pParent = nullptr);
  void setOnDropDown(CTavUISimpleEventSink* pSink) { m_pOnDropDown = pSink; }
  void showPopup() override;

 private:
  CTavUISimpleEventSink* m_pOnDropDown = nullptr;  // not owned
};

class CTavUIComboBox : public CTavUIElementNativeBase,
                       public CTavUIElementBaseSettingsT<CTavUIComboBox> {
 public:
  CTavUIComboBox();

  // The open list's height in points; it shows that height divided by the
  // item height (truncated) items.
  CTavUIComboBox* ComboBoxHeight(int nHeight);
  // Appends to the items and, once the views exist, to the list.
  int AddItem(const TAV::CStringT<char16_t>& sText);
  // Appends to the stored items only; with bSelect, `SelectItem` of it.
  CTavUIComboBox* AddString(const TAV::CStringT<char16_t>& sText, bool bSelect = false);
  // Only for 0 <= nIndex < GetItemCount(): nothing goes after the last item.
  void InsertItem(int nIndex, const TAV::CStringT<char16_t>& sText);
  // Ignored outside the items.
  void DeleteItem(int nIndex);
  // Also clears the typed text.
  void DeleteAllItems();
  int GetItemCount() const { return static_cast<int>(m_items.GetCount()); }
  bool GetItemText(int nIndex, TAV::CStringT<char16_t>& sText) const;
  // The first exactly equal item, -1 when none (the flag is not used).
  int FindItem(const TAV::CStringT<char16_t>& sText, bool bExact = true) const;
  // Ignored outside the items.
  void SelectItem(int nIndex);
  // The combo box's selected index, or the remembered one before it exists.
  int GetSelectedItem();
  bool GetSelectedItemText(TAV::CStringT<char16_t>& sText);
  CTavUIComboBox* Select(const TAV::CStringT<char16_t>& sText);
  CTavUIComboBox* Selected(bool bSelected);

  QWidget* GetView() override { return m_comboBox; }
  TavComboBox* ComboBox() const { return m_comboBox; }
  const TavSize& GetNaturalSize() const { return m_naturalSize; }

  // The drop-down sink; callers add their listeners here.
  CTavUISimpleEventSink m_onDropDown;

 protected:
  ~CTavUIComboBox() override;
  TavSize DoGetMinSize() override { return m_naturalSize; }
  bool DoGetPreferredSize(TavSize& size) override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
  bool CreateViews(QWidget* pParentView) override;

 private:
  bool IsValidIndex(int nIndex) const { return nIndex >= 0 && nIndex < GetItemCount(); }
  void ApplyListHeight();

  TAV::CTavArray<TAV::CStringT<char16_t>> m_items;
  int m_nSelected = -1;   // remembered for before the combo box exists
  int m_nLastAdded = -1;  // the index of the latest AddString
  TavSize m_naturalSize;
  int m_nListHeight = 200;
  QPointer<TavComboBox> m_comboBox;  // a child of the background view
};
