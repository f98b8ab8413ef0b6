// tav-ui-select.cpp: the select's items, kinds, pop-up and events.
#include "ui/qt/tav-ui-select.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QWidgetAction>

#include "ui/core/tav-ui-style-sheet-fluent.h"
#include "ui/qt/tav-ui-events.h"
#include "ui/qt/tav-ui-control-util.h"
#include "ui/qt/tav-ui-text.h"

namespace {

// Shows the delegate's widget inside the pull-down menu. The widget stays
// the delegate's: when the menu lets go of it, it is taken out, not deleted.
class TavSelectViewAction : public QWidgetAction {
 public:
  TavSelectViewAction(TavUISelectPulldownDelegate* pDelegate, QObject* pParent)
      : QWidgetAction(pParent), m_pDelegate(pDelegate) {}

 protected:
  // Reparenting puts the view inside the menu. A null view is passed back as it is, so the action
  // then has no widget to show.
  QWidget* createWidget(QWidget* pParent) override {
    QWidget* pView = m_pDelegate->getView();
    if (pView) pView->setParent(pParent);
    return pView;
  }
  // Replaces the inherited behaviour, which deletes the widget. Clearing the parent matters too,
  // since a widget still inside the menu would be destroyed along with it.
  void deleteWidget(QWidget* pWidget) override {
    pWidget->hide();
    pWidget->setParent(nullptr);
  }

 private:
  // Stays valid because the select holds the delegate in `m_spDelegate` and drops the menu, with
  // this action, before that member goes.
  TavUISelectPulldownDelegate* m_pDelegate;  // not owned
};

}  // namespace

// --- The button

TavPopUpButton::TavPopUpButton(QWidget* pParent) : QComboBox(pParent) {
  setEditable(false);
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

TavPopUpButton::~TavPopUpButton() { setPulldownMenu(nullptr); }

void TavPopUpButton::setPulldownMenu(QMenu* pMenu) {
  // Setting the same menu again must do nothing: going on would delete the menu and then store the
  // dead pointer.
  if (m_pMenu == pMenu) return;
  if (m_pMenu) {
    // The actions give their borrowed widgets back before the menu goes.
    for (QAction* pAction : m_pMenu->actions()) m_pMenu->removeAction(pAction);
    delete m_pMenu;
  }
  m_pMenu = pMenu;
  if (!m_pMenu) return;
  // Both handlers read `m_pMenuDelegate` at the moment the menu opens or closes, so the delegate
  // may be set after the menu, as `InstallPulldown` does.
  QObject::connect(m_pMenu, &QMenu::aboutToShow, this, [this] {
    if (m_pMenuDelegate) m_pMenuDelegate->menuWillOpen();
  });
  QObject::connect(m_pMenu, &QMenu::aboutToHide, this, [this] {
    if (m_pMenuDelegate) m_pMenuDelegate->menuDidClose();
  });
}

bool TavPopUpButton::isPopupOpen() const {
  return m_pMenu ? m_pMenu->isVisible() : m_bListOpen;
}

void TavPopUpButton::showPopup() {
  if (m_pMenu) {
    // The point is the button's lower left corner: for a button 24 pixels high, the menu opens 24
    // pixels below its top. The delegate is told by the menu's signals, so it is not called here.
    m_pMenu->popup(mapToGlobal(QPoint(0, height())));
    return;
  }
  // The delegate hears first, so items it changes in `menuWillOpen` are already in the list when
  // it appears.
  if (m_pMenuDelegate) m_pMenuDelegate->menuWillOpen();
  m_bListOpen = true;
  QComboBox::showPopup();
}

void TavPopUpButton::hidePopup() {
  if (m_pMenu) {
    m_pMenu->hide();
    return;
  }
  QComboBox::hidePopup();
  // This can be called with no list open, so the flag lets `menuDidClose` through only after a
  // `showPopup`. It is cleared before the call, so a delegate that closes the pop-up again from
  // there is not told twice.
  if (m_bListOpen) {
    m_bListOpen = false;
    if (m_pMenuDelegate) m_pMenuDelegate->menuDidClose();
  }
}

// --- The select

CTavUISelect::CTavUISelect() : CTavUIGenericTextElement(u"") {
  SetClass(kTavUIEditClass);
  for (int nId : {EnTavUIStyleId::Multiline, EnTavUIStyleId::WordWrap,
                  EnTavUIStyleId::EndEllipsis, EnTavUIStyleId::PathEllipsis,
                  EnTavUIStyleId::WordEllipsis}) {
    SetProperty(nId, CTavUIVariant(false));
  }
  SetProperty(EnTavUIStyleId::MinWidthChars, CTavUIVariant(0));
  SetProperty(EnTavUIStyleId::MinHeightChars, CTavUIVariant(0));
}

CTavUISelect::~CTavUISelect() {
  // Closing comes first, while the delegate is still attached, so that `menuDidClose` reaches it
  // before `onControlDestroy`.
  CancelTracking();
  if (TavUISelectMenuDelegate* pDelegate = MenuDelegate()) pDelegate->onControlDestroy();
  if (m_popUpButton) {
    // The button belongs to the background view and may outlast the select. Its `activated`
    // handler captures this select and has the button itself as receiver, so it is cut here. The
    // raw delegate pointer and the menu must go too before `m_spDelegate` is released.
    m_popUpButton->disconnect(m_popUpButton.data());
    m_popUpButton->setMenuDelegate(nullptr);
    m_popUpButton->setPulldownMenu(nullptr);
  }
}

// Call this before `CreateElements`: the button and the menu's action keep raw pointers to the
// delegate, and a later change of kind would not rebuild them.
CTavUISelect* CTavUISelect::SetDelegate(std::shared_ptr<TavUISelectDelegate> spDelegate) {
  m_spDelegate = std::move(spDelegate);
  return this;
}

TavUISelectMenuDelegate* CTavUISelect::MenuDelegate() const {
  return dynamic_cast<TavUISelectMenuDelegate*>(m_spDelegate.get());
}

bool CTavUISelect::IsSimplePopup() const {
  // The kind is worked out from the delegate's type at each call. A delegate that only supplies a
  // view, without the menu interface, makes neither kind of pop-up and is treated as plain.
  return MenuDelegate() != nullptr &&
         dynamic_cast<TavUISelectPulldownDelegate*>(m_spDelegate.get()) == nullptr;
}

bool CTavUISelect::IsTablePopup() const {
  return MenuDelegate() != nullptr &&
         dynamic_cast<TavUISelectPulldownDelegate*>(m_spDelegate.get()) != nullptr;
}

int CTavUISelect::AddString(const TAV::CStringT<char16_t>& sText, bool bSelect) {
  const int nIndex = static_cast<int>(m_items.Add(sText));
  m_sLastAdded = sText;
  // The entry must be in the button before `Select`, which looks the text up there; otherwise the
  // text would show only as a placeholder.
  if (m_popUpButton && !IsTablePopup()) m_popUpButton->addItem(TavToQString(sText));
  if (bSelect) Select(sText);
  return nIndex;
}

void CTavUISelect::InsertItem(int nIndex, const TAV::CStringT<char16_t>& sText) {
  m_items.InsertAt(static_cast<size_t>(nIndex), sText);
  // A table pop-up's button holds only its title entry.
  if (m_popUpButton && !IsTablePopup()) m_popUpButton->insertItem(nIndex, TavToQString(sText));
}

void CTavUISelect::DeleteItem(int nIndex) {
  m_items.RemoveAt(static_cast<size_t>(nIndex));
  if (m_popUpButton && !IsTablePopup()) m_popUpButton->removeItem(nIndex);
}

void CTavUISelect::DeleteAllItems() {
  m_items.RemoveAll();
  if (m_popUpButton && !IsTablePopup()) m_popUpButton->clear();
}

void CTavUISelect::SetItemText(int nIndex, const TAV::CStringT<char16_t>& sText) {
  m_items.SetAt(static_cast<size_t>(nIndex), sText);
  if (m_popUpButton && !IsTablePopup()) m_popUpButton->setItemText(nIndex, TavToQString(sText));
  // A table pop-up takes its width from the item texts, so a new text can change the layout around
  // the select.
  ResetCache(0);
  TavUIGetTopParentElement(this)->Update(false);
}

bool CTavUISelect::GetItemText(int nIndex, TAV::CStringT<char16_t>& sText) const {
  if (nIndex < 0 || nIndex >= GetItemCount()) return false;
  sText = m_items.GetAt(static_cast<size_t>(nIndex));
  return true;
}

int CTavUISelect::FindItem(const TAV::CStringT<char16_t>& sText, bool bExact) const {
  for (int i = 0; i < GetItemCount(); i++) {
    const TAV::CStringT<char16_t>& sItem = m_items.GetAt(static_cast<size_t>(i));
    if (bExact ? sItem == sText : sItem.CompareNoCase(sText.GetRawString()) == 0) return i;
  }
  return -1;
}

void CTavUISelect::SelectTitle(const QString& sTitle) {
  // Of equal entries the first is selected. With entries A and B, the title C gives -1: no entry
  // is selected, C becomes the placeholder, and `GetText` still answers C. The button must exist.
  const int nIndex = m_popUpButton->findText(sTitle, Qt::MatchExactly | Qt::MatchCaseSensitive);
  m_popUpButton->setCurrentIndex(nIndex);
  m_popUpButton->setPlaceholderText(nIndex < 0 ? sTitle : QString());
}

CTavUISelect* CTavUISelect::Select(const TAV::CStringT<char16_t>& sText) {
  // Compared before the assignment, as afterwards the two would always be equal.
  const bool bDiffers = !(sText == m_sCurrent);
  m_sCurrent = sText;
  // Without a button the text is only remembered, with no event; `FillMenu` or `InstallPulldown`
  // shows it later.
  if (!m_popUpButton) return this;
  if (IsTablePopup()) {
    m_popUpButton->setItemText(0, TavToQString(sText));
  } else {
    SelectTitle(TavToQString(sText));
  }
  if (bDiffers) HandleTextDidChange(this);
  return this;
}

CTavUISelect* CTavUISelect::Selected(bool bSelected) {
  if (bSelected) Select(m_sLastAdded);
  return this;
}

void CTavUISelect::SelectItem(int nIndex) {
  TAV::CStringT<char16_t> sText;
  // Storing the text first is what keeps this silent: with Red current and Green at index 1,
  // `SelectItem(1)` makes Green current, so `Select` finds no difference and raises nothing. The
  // entry is then found by its text, not by the index.
  if (GetItemText(nIndex, sText)) m_sCurrent = sText;
  Select(m_sCurrent);
}

int CTavUISelect::GetSelectedItem() {
  if (!m_popUpButton) return 0;
  // In a table pop-up this is the index of the button's title entry, not of an item in `m_items`.
  return m_popUpButton->currentIndex();
}

const TAV::CStringT<char16_t>& CTavUISelect::GetSelectedString() {
  if (m_popUpButton && m_popUpButton->currentIndex() >= 0) {
    // A user's choice changes only the button, so the stored text catches up here. With no entry
    // selected, the stored text is answered unchanged.
    m_sCurrent = TavFromQString(m_popUpButton->currentText());
  }
  return m_sCurrent;
}

TAV::CStringT<char16_t> CTavUISelect::GetText() {
  if (m_popUpButton) {
    // Prefers what the button shows, placeholder included, and falls back to the stored text when
    // that is empty. Unlike `GetSelectedString`, it does not update `m_sCurrent`.
    QString sTitle = m_popUpButton->currentIndex() >= 0 ? m_popUpButton->currentText()
                                                        : m_popUpButton->placeholderText();
    if (!sTitle.isEmpty()) return TavFromQString(sTitle);
  }
  return m_sCurrent;
}

void CTavUISelect::SetControlText(const char16_t* pszText) {
  // Changes only what the button shows: `m_sCurrent` stays and no event is raised. Null counts as
  // empty text.
  if (!m_popUpButton) return;
  const QString sTitle = QString::fromUtf16(pszText ? pszText : u"");
  if (IsTablePopup()) {
    m_popUpButton->setItemText(0, sTitle);
  } else {
    SelectTitle(sTitle);
  }
}

CTavUIVariant CTavUISelect::GetValue() { return CTavUIVariant(GetSelectedItem()); }

void CTavUISelect::SetValue(const CTavUIVariant& value) {
  // An integer is an item index and goes the silent way through `SelectItem`; other values are
  // taken as text.
  if (value.IsInt()) {
    SelectItem(value.GetInt());
  } else {
    SetText(value.GetString().GetRawString());
  }
}

void CTavUISelect::NotifyDropDownOpen() {
  FireSimpleEvent(ITavUIElement::enEvent_DropDownOpened, false);
}

void CTavUISelect::NotifyDropDownClose() {
  FireSimpleEvent(ITavUIElement::enEvent_DropDownClosed, false);
}

bool CTavUISelect::FireEvent(CTavUIEvent* pEvent) {
  // The two drop-down codes end here with their sink's answer; the base class does not see them.
  if (pEvent->m_nEventCode == ITavUIElement::enEvent_DropDownOpened) {
    return m_onDropDownOpened.Invoke();
  }
  if (pEvent->m_nEventCode == ITavUIElement::enEvent_DropDownClosed) {
    return m_onDropDownClosed.Invoke();
  }
  return CTavUIGenericTextElement::FireEvent(pEvent);
}

void CTavUISelect::DetachAllCallbacks() {
  CTavUIGenericTextElement::DetachAllCallbacks();
  m_onDropDownOpened.RemoveAll();
  m_onDropDownClosed.RemoveAll();
}

void CTavUISelect::CancelTracking() {
  if (m_popUpButton && m_popUpButton->isPopupOpen()) m_popUpButton->hidePopup();
}

// --- Views, elements, sizes

bool CTavUISelect::CreateViews(QWidget* pParentView) {
  if (!CTavUIGenericTextElement::CreateViews(pParentView)) return false;
  QWidget* pBackground = BackgroundView();
  // A second call reuses the button, so the change handler is connected only once per button.
  if (!m_popUpButton) {
    m_popUpButton = new TavPopUpButton(pBackground);
    TavFillBackgroundWith(pBackground, m_popUpButton);
    // Only a user's choice: programmatic selection emits no `activated`.
    QObject::connect(m_popUpButton.data(), &QComboBox::activated, m_popUpButton.data(),
                     [this](int) { m_OnChange.Invoke(); });
  }
  m_popUpButton->show();
  return true;
}

void CTavUISelect::InstallPulldown() {
  auto* pPulldown = dynamic_cast<TavUISelectPulldownDelegate*>(m_spDelegate.get());
  auto* pMenu = new QMenu(m_popUpButton);
  pMenu->addAction(new TavSelectViewAction(pPulldown, pMenu));
  // The button's entries are replaced by a single title at index 0, the entry that `Select` and
  // `SetControlText` later rewrite.
  m_popUpButton->clear();
  m_popUpButton->addItem(TavToQString(m_sCurrent));
  m_popUpButton->setPulldownMenu(pMenu);
  m_popUpButton->setMenuDelegate(MenuDelegate());
}

void CTavUISelect::FillMenu() {
  // Rebuilt from `m_items`, which also holds items added before the button existed. Clearing first
  // keeps those added since from appearing twice.
  m_popUpButton->clear();
  for (int i = 0; i < GetItemCount(); i++) {
    m_popUpButton->addItem(TavToQString(m_items.GetAt(static_cast<size_t>(i))));
  }
  SelectTitle(TavToQString(m_sCurrent));
  if (IsSimplePopup()) m_popUpButton->setMenuDelegate(MenuDelegate());
}

bool CTavUISelect::CreateElements(QWidget* pParentView) {
  if (!CTavUIGenericTextElement::CreateElements(pParentView)) return false;
  if (!m_popUpButton) return true;
  // Told before the pop-up is built, so items the delegate adds here are included in the menu and
  // in the size.
  if (TavUISelectMenuDelegate* pDelegate = MenuDelegate()) pDelegate->onControlCreate(this);
  if (IsTablePopup()) {
    InstallPulldown();
    ComputeSizeForPulldown();
  } else {
    FillMenu();
    // Asked only after `FillMenu`, because the button's size hint follows its contents.
    const QSize hint = m_popUpButton->sizeHint();
    m_naturalSize = TavSize(hint.width(), hint.height());
  }
  return true;
}

void CTavUISelect::ComputeSizeForPulldown() {
  TAV_ASSERT_EX(IsTablePopup(), 0, "IsTablePopup()", 1);
  if (!IsTablePopup()) return;
  const QFont font = m_popUpButton ? m_popUpButton->font() : GetQFont();
  double dWidest = 0;
  for (int i = 0; i < GetItemCount(); i++) {
    dWidest = std::max(dWidest, TavUIGetTextSize(font, m_items.GetAt(static_cast<size_t>(i))).width);
  }
  // With a widest text of 120 the width becomes 170, and with no items it is 50. A delegate view
  // 100 wide is then widened to 170, while one of 200 is left alone.
  m_naturalSize.width = dWidest + 50;
  auto* pPulldown = dynamic_cast<TavUISelectPulldownDelegate*>(m_spDelegate.get());
  QWidget* pView = pPulldown->getView();
  if (pView && pView->width() < m_naturalSize.width) {
    pView->resize(static_cast<int>(m_naturalSize.width), pView->height());
  }
}

TavSize CTavUISelect::DoGetMinSize() {
  // A table pop-up is measured again at each call, as its items may have changed; the other kinds
  // keep the size taken in `CreateElements`.
  if (IsTablePopup()) ComputeSizeForPulldown();
  return m_naturalSize;
}

bool CTavUISelect::DoGetPreferredSize(TavSize& size) {
  if (GetItemCount() == 0) return false;
  size = DoGetMinSize();
  return true;
}

void CTavUISelect::DoUpdateLayout(const TavRect& rc, bool bShown) {
  TavLayOutControl(this, GetView(), rc, bShown);
}

// --- The flat combo box

CGfFlatComboBox* CGfFlatComboBox::AddTextItem(const TAV::CStringT<char16_t>& sText,
                                              const TAV::CStringT<char16_t>& sSecondText,
                                              bool bFlag, CTavUIImage* pImage, bool bSecondFlag) {
  (void)sSecondText;
  (void)bFlag;
  (void)pImage;
  (void)bSecondFlag;
  // Also records the text as the last added, so a following `Selected(true)` picks this item.
  AddString(sText, false);
  return this;
}
