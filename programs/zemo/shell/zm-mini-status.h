// zm-mini-status.h: the mini status, the small popup beside the status
// icon: per product (this product and the sibling) one error message the
// user clicks to act on, and below it short-lived notifications (a
// computer's name and its new mount status, I/O errors, a folder that did
// not open).
//
// `CZemoMiniStatusBase` is the model: a markup document (the body "body"
// of class "ministatus_body" with the error elements "zemo_error_message"
// and "quorvane_error_message", then one element "n<id>" per notification
// shown) with its state and events. The application sets each product's
// state every tick (`SetState`) and calls `UpdateGUI`; the mount point
// refresh posts the notifications. A notification lives 10 seconds
// (`ZmAppNow`, the application's clock seam); at most 60 are kept, the
// oldest dropped first (its element too when it is on screen). A closed
// error stays hidden until the product's state or message changes.
//
// `CZmMiniStatus` is the window: frameless, topmost, 370 wide, 20 from the
// screen's right and 40 from its top, shown while an error or a
// notification shows. Its status menu is the application's.
//
//   CZmMiniStatus mini(&app);
//   mini.SetState(1, CZemoMiniStatusBase::enMsAdditionalAuth, sMessage);
//   mini.PostMountStateNotification(eZmMsMounted, "studio.zemo: Mounted");
//   mini.UpdateGUI();
//
// Thread-safety: the GUI thread only.
#pragma once

#include <cstdint>
#include <map>

#include "portable/core/tav-string.h"
#include "ui/markup/ttables-html-dialog.h"

class CZemoApp;

class CZemoMiniStatusBase : public CTavUINewHtmlDialog {
 public:
  using CStr = TAV::CStringT<char>;

  enum EnMiniStatusState {
    enMsNone = 0,
    enMsInvalidCredentials = 1,
    enMsAdditionalAuth = 2,
    enMsConnectionProblem = 3,
    enMsOtherError = 4,
  };

  struct ProductMiniStateDelta {
    EnMiniStatusState m_eState = enMsNone;
    CStr m_sMessage;
    EnMiniStatusState m_eShownState = enMsNone;
    CStr m_sShownMessage;
  };

  struct NotificationItem {
    int m_nId = -1;
    CStr m_sElementId;  // empty until on screen, then "n<id>"
    bool m_bMountState = false;
    int32_t m_nStatus = 0;
    CStr m_sText;
    int64_t m_tExpiry = 0;  // seconds since the epoch
  };

  static constexpr int kMaxNotifications = 60;
  static constexpr int kNotificationSeconds = 10;

  explicit CZemoMiniStatusBase(CZemoApp* pApp);
  ~CZemoMiniStatusBase() override;

  // Builds the document and shows what is due (`UpdateGUI`); false with
  // the loader's reason (a soft assertion too).
  bool InitHelper(CStr& sErr);
  // The markup of the document.
  static CStr DocumentMarkup();

  void UpdateGUI();
  // `eProduct`: 1 this product, 0 the sibling.
  void SetState(int eProduct, EnMiniStatusState eState, const CStr& sMessage);
  void PostNotification(const CStr& sText);
  void PostMountStateNotification(int32_t nStatus, const CStr& sText);
  void ClearNotifications();
  bool ShouldShowErrorForProduct(int eProduct) const;

  void HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) override;

  // Fit the popup to its content and show or hide it; show the status menu.
  virtual void AdjustMiniStatusWindow() = 0;
  virtual void ShowMenu() = 0;

  const std::map<int, NotificationItem>& Notifications() const { return m_notifications; }
  const ProductMiniStateDelta& ProductState(int eProduct) const { return m_state[Index(eProduct)]; }
  bool IsLoaded() const { return m_bLoaded; }
  // Whether anything shows: an error element or a notification.
  bool HasVisibleContent() const;

 protected:
  CZemoApp* m_pApp;

 private:
  static int Index(int eProduct) { return eProduct == 1 ? 0 : 1; }
  static const char* Word(int nIndex) { return nIndex == 0 ? "zemo" : "quorvane"; }
  void UpdateErrorMessageForProduct(int nIndex, const CStr& sElementId);
  void AddNotification(bool bMountState, int32_t nStatus, const CStr& sText);
  CStr NotificationMarkup(NotificationItem& item);

  ProductMiniStateDelta m_state[2];
  EnMiniStatusState m_eDismissedState[2] = {enMsNone, enMsNone};
  CStr m_sDismissedMessage[2];
  bool m_bErrorShown[2] = {false, false};
  std::map<int, NotificationItem> m_notifications;
  int m_nNextId = 0;
  bool m_bLoaded = false;
};

class CZmMiniStatus : public CZemoMiniStatusBase {
 public:
  explicit CZmMiniStatus(CZemoApp* pApp);
  // The window goes before the document.
  ~CZmMiniStatus() override;
  void AdjustMiniStatusWindow() override;
  void ShowMenu() override;
  bool Shown() const { return m_bShown; }

 private:
  bool m_bShown = false;
};
