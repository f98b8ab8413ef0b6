// tav-ui-select.h: `CTavUISelect`, the drop-down choice element, and its
// flat form `CGfFlatComboBox`.
//
// A select shows its item texts in a non-editable `QComboBox`
// (`TavPopUpButton`). It has one of three kinds, decided by the delegate a
// caller may give it with `SetDelegate` before its elements are made:
//
//   plain         no delegate, or one that is neither kind of delegate below
//   simple pop-up a `TavUISelectMenuDelegate` only: the same pop-up, and
//                 the delegate hears the list open and close
//   table pop-up  a `TavUISelectMenuDelegate` that is also a
//                 `TavUISelectPulldownDelegate`: a button titled with the
//                 select's current text whose pop-up shows the delegate's
//                 widget (through a `QWidgetAction`); the item texts only
//                 size that widget
//
// Events: a user's choice in the pop-up calls the change listeners once,
// directly (no event record, no bubbling); `Select` with a different text
// raises a bubbling change event; `SelectItem` never raises one. Event
// codes 16 and 17 (drop-down opened and closed) go to their own sinks.
//
// Main (GUI) thread only.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <memory>

#include "portable/core/tav-array.h"
#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-ui-generic-text.h"

class CTavUISelect;
class QMenu;

// The base of a select's delegates; a caller derives one or both kinds.
class TavUISelectDelegate {
 public:
  virtual ~TavUISelectDelegate() = default;
};

// Told when the select's elements are made and when it goes; also the
// delegate of its pop-up (told before it opens and after it closed).
class TavUISelectMenuDelegate : public virtual TavUISelectDelegate {
 public:
  virtual void onControlCreate(CTavUISelect* pSelect) = 0;
  virtual void onControlDestroy() {}
  virtual void menuWillOpen() {}
  virtual void menuDidClose() {}
};

// Supplies the widget a table pop-up shows. The delegate keeps owning it:
// the pop-up borrows it while open and gives it back (unparented, hidden).
class TavUISelectPulldownDelegate : public virtual TavUISelectDelegate {
 public:
  virtual QWidget* getView() = 0;
};

// The select's combo box; a table pop-up opens its own menu instead of the
// item list.
class TavPopUpButton : public QComboBox {
  Q_OBJECT

 public:
  explicit TavPopUpButton(QWidget* pParent = nullptr);
  ~TavPopUpButton() override;

  // A table pop-up shows this menu in place of the list (null: the list).
  void setPulldownMenu(QMenu* pMenu);
  QMenu* pulldownMenu() const { return m_pMenu; }
  void setMenuDelegate(TavUISelectMenuDelegate* pDelegate) { m_pMenuDelegate = pDelegate; }
  bool isPopupOpen() const;
  void showPopup() override;
  void hidePopup() override;

 private:
  QMenu* m_pMenu = nullptr;                            // owned
  TavUISelectMenuDelegate* m_pMenuDelegate = nullptr;  // not owned
  bool m_bListOpen = false;
};

class CTavUISelect : public CTavUIGenericTextElement,
                     public CTavUIElementBaseSettingsT<CTavUISelect>,
                     public CTavUIStyleElementNativeSettingsT<CTavUISelect>,
                     public CTavUIStyleTextElementSettingsT<CTavUISelect> {
 public:
  CTavUISelect();

  CTavUISelect* SetDelegate(std::shared_ptr<TavUISelectDelegate> spDelegate);
  bool IsSimplePopup() const;
  bool IsTablePopup() const;

  // Appends the item (and, unless a table pop-up, its menu entry); with
  // bSelect, `Select`s it. Answers its index.
  int AddString(const TAV::CStringT<char16_t>& sText, bool bSelect = false);
  int AddItem(const TAV::CStringT<char16_t>& sText, bool bSelect = false) {
    return AddString(sText, bSelect);
  }
  // REQUIRES: 0 <= nIndex <= GetItemCount().
  void InsertItem(int nIndex, const TAV::CStringT<char16_t>& sText);
  // An index outside the items raises the array's invalid-argument exception.
  void DeleteItem(int nIndex);
  void DeleteAllItems();
  // Replaces the stored text and lays the tree out again; the menu entry
  // is retitled too. Outside the items: the invalid-argument exception.
  void SetItemText(int nIndex, const TAV::CStringT<char16_t>& sText);
  int GetItemCount() const { return static_cast<int>(m_items.GetCount()); }
  bool GetItemText(int nIndex, TAV::CStringT<char16_t>& sText) const;
  // The first equal item (exactly, or ignoring case); -1 when none.
  int FindItem(const TAV::CStringT<char16_t>& sText, bool bExact) const;
  // Makes the text current; a different text raises the change event.
  CTavUISelect* Select(const TAV::CStringT<char16_t>& sText);
  CTavUISelect* Selected(bool bSelected);
  // The item's text becomes current (out of range: unchanged); no event.
  void SelectItem(int nIndex);
  // -1 when nothing is selected; 0 before the button exists.
  int GetSelectedItem();
  const TAV::CStringT<char16_t>& GetSelectedString();
  void ComputeSizeForPulldown();
  void NotifyDropDownOpen();
  void NotifyDropDownClose();
  // Closes the pop-up when it is open.
  void CancelTracking();

  TAV::CStringT<char16_t> GetText() override;
  void SetControlText(const char16_t* pszText) override;
  CTavUIVariant GetValue() override;
  void SetValue(const CTavUIVariant& value) override;
  bool FireEvent(CTavUIEvent* pEvent) override;
  void DetachAllCallbacks() override;
  QWidget* GetControlCell() override { return m_popUpButton; }
  QWidget* GetView() override { return m_popUpButton; }
  TavPopUpButton* PopUpButton() const { return m_popUpButton; }
  const TavSize& GetNaturalSize() const { return m_naturalSize; }

  // The drop-down sinks; callers add their listeners here.
  CTavUISimpleEventSink m_onDropDownOpened;
  CTavUISimpleEventSink m_onDropDownClosed;

 protected:
  ~CTavUISelect() override;
  TavSize DoGetMinSize() override;
  bool DoGetPreferredSize(TavSize& size) override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
  bool CreateViews(QWidget* pParentView) override;
  bool CreateElements(QWidget* pParentView) override;

 private:
  TavUISelectMenuDelegate* MenuDelegate() const;
  void InstallPulldown();
  void FillMenu();
  // Selects the entry with the text (none: no entry selected, the text
  // shown as the button's placeholder).
  void SelectTitle(const QString& sTitle);

  TAV::CTavArray<TAV::CStringT<char16_t>> m_items;
  TAV::CStringT<char16_t> m_sCurrent;    // the text shown as chosen
  TAV::CStringT<char16_t> m_sLastAdded;  // the text of the latest AddString
  TavSize m_naturalSize;
  QPointer<TavPopUpButton> m_popUpButton;  // a child of the background view
  std::shared_ptr<TavUISelectDelegate> m_spDelegate;
};

// A select that also stores a style value, which nothing interprets.
class CGfFlatComboBox : public CTavUISelect {
 public:
  enum EnStyle { enStyleDefault = 0, enStyleFlat = 1 };

  CGfFlatComboBox() = default;
  // `AddString` of the first text without selecting it; the rest is unused.
  CGfFlatComboBox* AddTextItem(const TAV::CStringT<char16_t>& sText,
                               const TAV::CStringT<char16_t>& sSecondText, bool bFlag,
                               CTavUIImage* pImage, bool bSecondFlag);
  void SetStyle(EnStyle style) { m_style = style; }
  EnStyle GetStyle() const { return m_style; }

 protected:
  ~CGfFlatComboBox() override = default;

 private:
  EnStyle m_style = enStyleDefault;
};
