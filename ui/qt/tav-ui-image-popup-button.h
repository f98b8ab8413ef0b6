// tav-ui-image-popup-button.h: `CTavUIImagePopupButton`, an image button
// whose click opens a menu: a `QToolButton` showing the image, with a
// `QMenu` that pops up at once on a press. Just before the menu opens the
// element's click listeners run (in order, results unused), so the owner
// can fill or update the menu; items it adds then are shown in the same
// opening. The owner reaches the menu with `GetMenu` and adds its items
// after the first one, which is hidden (kept for owners that expect it).
//
// Main (GUI) thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include "ui/qt/tav-ui-image-button.h"

class QMenu;
class CTavUIImagePopupButton;

// Runs the button's click listeners when its menu is about to show.
class TavUIImagePopupButtonNotificationHandler : public QObject {
  Q_OBJECT

 public:
  explicit TavUIImagePopupButtonNotificationHandler(CTavUIImagePopupButton* pButton)
      : m_popupButton(pButton) {}
  void beforeMenuPopup();

 private:
  CTavUIImagePopupButton* m_popupButton;  // not owned; outlives this handler
};

class CTavUIImagePopupButton : public CTavUIImageButton {
 public:
  // The face from the image id at its natural size.
  explicit CTavUIImagePopupButton(int nImageId);
  // The face from the image, which the button takes over.
  explicit CTavUIImagePopupButton(CTavUIImage* pImage);

  // The menu; null before the views exist.
  QMenu* GetMenu() const;

 protected:
  ~CTavUIImagePopupButton() override;
  QAbstractButton* CreateButtonView() override;
  bool CreateViews(QWidget* pParentView) override;

 private:
  QPointer<QMenu> m_pMenu;
  std::unique_ptr<TavUIImagePopupButtonNotificationHandler> m_notificationHandler;
};
