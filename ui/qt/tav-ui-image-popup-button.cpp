// tav-ui-image-popup-button.cpp: the image button with a menu.
#include "ui/qt/tav-ui-image-popup-button.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

// Gives the image button a menu and runs the click listeners as that menu is about to show.
// CreateButtonView makes the tool button and its menu; CreateViews then adds the hidden first item
// and connects the menu's aboutToShow signal to the handler, which invokes m_OnClick. The widget
// owns the menu while the element owns the handler, so the two can go at different times.
void TavUIImagePopupButtonNotificationHandler::beforeMenuPopup() {
  if (!m_popupButton) return;
  m_popupButton->m_OnClick.Invoke();
}

// The -1 fails the base's test for ids above 0, so no checked image is loaded.
CTavUIImagePopupButton::CTavUIImagePopupButton(int nImageId)
    : CTavUIImageButton(nImageId, -1, TavSize(0, 0)) {}

CTavUIImagePopupButton::CTavUIImagePopupButton(CTavUIImage* pImage)
    : CTavUIImageButton(pImage, nullptr, TavSize(0, 0)) {}

// m_pMenu is a QPointer and reads null once the menu has been destroyed, so the disconnect is
// skipped when the widget went first.
CTavUIImagePopupButton::~CTavUIImagePopupButton() {
  // No notification reaches a button that is going.
  if (m_pMenu && m_notificationHandler) m_pMenu->disconnect(m_notificationHandler.get());
  m_notificationHandler.reset();
}

QMenu* CTavUIImagePopupButton::GetMenu() const { return m_pMenu; }

QAbstractButton* CTavUIImagePopupButton::CreateButtonView() {
  auto* pButton = new QToolButton;
  pButton->setPopupMode(QToolButton::InstantPopup);
  pButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
  pButton->setArrowType(Qt::NoArrow);
  // The menu goes with its button.
  m_pMenu = new QMenu(pButton);
  pButton->setMenu(m_pMenu);
  return pButton;
}

bool CTavUIImagePopupButton::CreateViews(QWidget* pParentView) {
  if (!CTavUIImageButton::CreateViews(pParentView)) return false;
  if (!m_pMenu || m_notificationHandler) return true;
  // The first item stands for the face and is not listed.
  QAction* pFace = m_pMenu->addAction(QString());
  pFace->setVisible(false);
  // Takes the icon the button has at this moment; later image changes do not reach this item.
  if (m_button) pFace->setIcon(m_button->icon());
  m_notificationHandler = std::make_unique<TavUIImagePopupButtonNotificationHandler>(this);
  QObject::connect(m_pMenu.data(), &QMenu::aboutToShow, m_notificationHandler.get(),
                   &TavUIImagePopupButtonNotificationHandler::beforeMenuPopup);
  return true;
}
