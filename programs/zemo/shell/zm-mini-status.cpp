// zm-mini-status.cpp: the mini status model and window (see zm-mini-status.h).
#include "programs/zemo/shell/zm-mini-status.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "portable/sys/tav-log.h"
#include "programs/zemo/app/zm-app-core.h"
#include "programs/zemo/options/zm-common-icons.h"
#include "programs/zemo/shell/zm-app.h"
#include "ui/core/tav-ui-event.h"
#include "ui/qt/tav-gui-util.h"

using CStr = TAV::CStringT<char>;

namespace {

// "]" would end the CDATA section; the parser turns the escape back.
CStr EscapeCdata(const CStr& s) {
  CStr r = s;
  r.Replace("]", "{tav-html-csbk}");
  return r;
}

const char* CloseIcon() { return TavIsDarkTheme() ? "close_dark.svg" : "close.svg"; }

bool StartsWith(const CStr& s, const char* pszPrefix, CStr& sRest) {
  const size_t n = strlen(pszPrefix);
  if (strncmp(s.GetRawString(), pszPrefix, n) != 0) return false;
  sRest = CStr(s.GetRawString() + n);
  return true;
}

}  // namespace

CZemoMiniStatusBase::CZemoMiniStatusBase(CZemoApp* pApp) : m_pApp(pApp) {}

CZemoMiniStatusBase::~CZemoMiniStatusBase() = default;

CStr CZemoMiniStatusBase::DocumentMarkup() {
  CStr sIcons;
  ZemoDashboard_GetCommonIcons(sIcons);
  CStr s = "<html><head>";
  s += sIcons;
  s += "<title>Zemo</title><style>\n"
       ".ministatus_body { width: flexy; background-color: #fafafa; color: #1a1a1a; padding: 6px; "
       "}\n"
       ".error_message { font-family: Segoe UI; font-size: 14px; gaps: 6px; }\n"
       ".notification_item { font-family: Segoe UI; font-size: 14px; gaps: 6px; padding: 6px; }\n"
       "</style></head>\n"
       "<body id=\"body\" class=\"ministatus_body\">\n";
  for (int i = 0; i < 2; i++) {
    const CStr sWord = Word(i);
    const CStr sEvent = i == 0 ? "OnZemoErrorMessageClick" : "OnQuorvaneErrorMessageClick";
    CStr sDiv;
    sDiv.Format(
        "<div id=\"%s_error_message\" class=\"error_message\" style=\"width:flexy; "
        "word-wrap:break-word; vertical-align:middle\" cursor=\"pointer\" onclick=\"%s\" "
        "onmouseevent=\"OnNotificationMouse_%s\"></div>\n",
        sWord.GetRawString(), sEvent.GetRawString(), sWord.GetRawString());
    s += sDiv;
  }
  s += "</body></html>";
  return s;
}

bool CZemoMiniStatusBase::InitHelper(CStr& sErr) {
  TavTermErr err;
  if (!LoadFromHtml(DocumentMarkup(), err, sErr)) {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
    g_lf.WriteDateLogFmtA("CZemoMiniStatusBase::InitHelper: %s\n", sErr.GetRawString());
    return false;
  }
  m_bLoaded = true;
  for (int i = 0; i < 2; i++) SetVisible(CStr(Word(i)) + "_error_message", false);
  UpdateGUI();
  return true;
}

void CZemoMiniStatusBase::SetState(int eProduct, EnMiniStatusState eState, const CStr& sMessage) {
  ProductMiniStateDelta& d = m_state[Index(eProduct)];
  d.m_eState = eState;
  d.m_sMessage = sMessage;
}

bool CZemoMiniStatusBase::ShouldShowErrorForProduct(int eProduct) const {
  const int i = Index(eProduct);
  const ProductMiniStateDelta& d = m_state[i];
  if (d.m_eState == enMsNone) return false;
  if (d.m_eState != m_eDismissedState[i]) return true;
  return d.m_sMessage != m_sDismissedMessage[i];
}

void CZemoMiniStatusBase::UpdateErrorMessageForProduct(int i, const CStr& sElementId) {
  ProductMiniStateDelta& d = m_state[i];
  const CStr sWord = Word(i);
  if (d.m_eState != d.m_eShownState || d.m_sMessage != d.m_sShownMessage) {
    if (d.m_eState != enMsNone) {
      CStr sMarkup;
      sMarkup.Format(
          "<img src=\"const://?name=error.svg\" width=24px height=24px><![CDATA[%s]]><span "
          "id=\"%s\" style=\"padding-top:4px;\" onclick=\"%s\" ><img src=\"const://?name=%s\" "
          "width=16px height=16px></span>",
          EscapeCdata(d.m_sMessage).GetRawString(), (sWord + "_closeimg").GetRawString(),
          ("OnCloseNotification_" + sWord).GetRawString(), CloseIcon());
      if (m_bLoaded) {
        ReplaceContent(sElementId, sMarkup);
        SetVisible(sElementId, true);
        SetVisible(sWord + "_closeimg", false);
      }
      m_bErrorShown[i] = true;
      m_eDismissedState[i] = enMsNone;
      m_sDismissedMessage[i].Empty();
    } else {
      if (m_bLoaded) SetVisible(sElementId, false);
      m_bErrorShown[i] = false;
    }
    d.m_eShownState = d.m_eState;
    d.m_sShownMessage = d.m_sMessage;
  }
  if (!ShouldShowErrorForProduct(i == 0 ? 1 : 0)) {
    if (m_bLoaded) SetVisible(sElementId, false);
    m_bErrorShown[i] = false;
  }
}

CStr CZemoMiniStatusBase::NotificationMarkup(NotificationItem& item) {
  item.m_sElementId.Format("n%d", item.m_nId);
  const CStr sIcon =
      item.m_bMountState ? ZmMountStatusToIconName(item.m_nStatus) : CStr("info.svg");
  CStr s;
  s.Format(
      "<div id=\"%s\" class=\"notification_item\" style=\"width:flexy; word-wrap:break-word; "
      "vertical-align:middle\" onmouseevent=\"%s\"><img src=\"const://?name=%s\" width=18px "
      "height=18px><![CDATA[%s]]><span id=\"%s\" %s style=\"padding-top:4px;\" onclick=\"%s\" "
      "><img src=\"const://?name=%s\" width=16px height=16px></span></div>",
      item.m_sElementId.GetRawString(), ("OnNotificationMouse_" + item.m_sElementId).GetRawString(),
      sIcon.GetRawString(), EscapeCdata(item.m_sText).GetRawString(),
      (item.m_sElementId + "_closeimg").GetRawString(), "",
      ("OnCloseNotification_" + item.m_sElementId).GetRawString(), CloseIcon());
  return s;
}

void CZemoMiniStatusBase::UpdateGUI() {
  UpdateErrorMessageForProduct(0, "zemo_error_message");
  UpdateErrorMessageForProduct(1, "quorvane_error_message");
  const int64_t now = ZmAppNow();
  for (auto it = m_notifications.begin(); it != m_notifications.end();) {
    if (it->second.m_tExpiry <= now) {
      if (!it->second.m_sElementId.IsEmpty() && m_bLoaded) RemoveElement(it->second.m_sElementId);
      it = m_notifications.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& kv : m_notifications) {
    NotificationItem& item = kv.second;
    if (!item.m_sElementId.IsEmpty() || !m_bLoaded) continue;
    const CStr sMarkup = NotificationMarkup(item);
    AddChild("body", sMarkup);
    SetVisible(item.m_sElementId + "_closeimg", false);
  }
  AdjustMiniStatusWindow();
}

void CZemoMiniStatusBase::AddNotification(bool bMountState, int32_t nStatus, const CStr& sText) {
  while (static_cast<int>(m_notifications.size()) >= kMaxNotifications) {
    // The oldest goes, from the screen too.
    auto it = m_notifications.begin();
    if (!it->second.m_sElementId.IsEmpty() && m_bLoaded) RemoveElement(it->second.m_sElementId);
    m_notifications.erase(it);
  }
  NotificationItem item;
  item.m_nId = m_nNextId++;
  item.m_bMountState = bMountState;
  item.m_nStatus = nStatus;
  item.m_sText = sText;
  item.m_tExpiry = ZmAppNow() + kNotificationSeconds;
  m_notifications[item.m_nId] = item;
}

void CZemoMiniStatusBase::PostNotification(const CStr& sText) { AddNotification(false, 0, sText); }

void CZemoMiniStatusBase::PostMountStateNotification(int32_t nStatus, const CStr& sText) {
  AddNotification(true, nStatus, sText);
}

void CZemoMiniStatusBase::ClearNotifications() {
  for (auto& kv : m_notifications) {
    if (!kv.second.m_sElementId.IsEmpty() && m_bLoaded) RemoveElement(kv.second.m_sElementId);
  }
  m_notifications.clear();
}

bool CZemoMiniStatusBase::HasVisibleContent() const {
  if (m_bErrorShown[0] || m_bErrorShown[1]) return true;
  for (const auto& kv : m_notifications) {
    if (!kv.second.m_sElementId.IsEmpty()) return true;
  }
  return false;
}

void CZemoMiniStatusBase::HandleHtmlEvent(const CStr& sId, CTavUIEvent* pEvent, bool& bPassOn) {
  if (m_pApp != nullptr && m_pApp->ProcessHtmlEvent(QString::fromUtf8(sId.GetRawString()))) {
    bPassOn = false;
    return;
  }
  if (sId == "OnZemoErrorMessageClick" || sId == "OnQuorvaneErrorMessageClick") {
    bPassOn = false;
    const int eProduct = sId == "OnZemoErrorMessageClick" ? 1 : 0;
    switch (m_state[Index(eProduct)].m_eState) {
      case enMsInvalidCredentials:
        if (m_pApp != nullptr) m_pApp->CmdAccountSetup();
        break;
      case enMsAdditionalAuth:
        if (m_pApp != nullptr) m_pApp->CmdEnterOtp(eProduct);
        break;
      case enMsConnectionProblem:
        if (m_pApp != nullptr) m_pApp->CmdUpdateComputers();
        break;
      default:
        break;
    }
    return;
  }
  CStr sRest;
  if (StartsWith(sId, "OnNotificationMouse_", sRest)) {
    bPassOn = false;
    if (pEvent == nullptr || !m_bLoaded || GetElement(sRest + "_closeimg") == nullptr) return;
    if (pEvent->m_nMouseEventCode == 1 || pEvent->m_nMouseEventCode == 2)
      SetVisible(sRest + "_closeimg", true);
    else if (pEvent->m_nMouseEventCode == 3)
      SetVisible(sRest + "_closeimg", false);
    return;
  }
  if (StartsWith(sId, "OnCloseNotification_", sRest)) {
    bPassOn = false;
    if (sRest == "zemo" || sRest == "quorvane") {
      const int i = sRest == "zemo" ? 0 : 1;
      m_eDismissedState[i] = m_state[i].m_eState;
      m_sDismissedMessage[i] = m_state[i].m_sMessage;
      if (m_bLoaded) SetVisible(sRest + "_error_message", false);
      m_bErrorShown[i] = false;
    } else {
      for (auto it = m_notifications.begin(); it != m_notifications.end(); ++it) {
        if (it->second.m_sElementId != sRest) continue;
        m_notifications.erase(it);
        if (m_bLoaded) RemoveElement(sRest);
        break;
      }
    }
    AdjustMiniStatusWindow();
    return;
  }
  CTavUINewHtmlDialog::HandleHtmlEvent(sId, pEvent, bPassOn);
}

// --- the window ----------------------------------------------------------------------

CZmMiniStatus::CZmMiniStatus(CZemoApp* pApp) : CZemoMiniStatusBase(pApp) {
  CStr sErr;
  InitHelper(sErr);
  if (!IsLoaded()) return;
  Create(0);
  QWidget* w = GetWindow();
  if (w == nullptr) return;
  w->setObjectName("zemo-mini-status");
  w->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
  w->setFixedWidth(370);
  w->hide();
}

CZmMiniStatus::~CZmMiniStatus() {
  if (IsWindow()) DestroyWindow();
}

void CZmMiniStatus::AdjustMiniStatusWindow() {
  QWidget* w = GetWindow();
  if (w == nullptr) return;
  if (!HasVisibleContent()) {
    if (m_bShown) {
      w->hide();
      m_bShown = false;
    }
    return;
  }
  // The content's own height at the window's width; wrapped lines need
  // more than the preferred size of one line each.
  const TavSize pref = GetPreferredSize();
  const int nHeight =
      static_cast<int>(pref.height) +
      (pref.width > 370 ? static_cast<int>(pref.height * (pref.width / 370.0 - 1)) : 0);
  w->setFixedHeight(std::max(nHeight, 24));
  const QScreen* pScreen = QGuiApplication::primaryScreen();
  const QRect r = pScreen != nullptr ? pScreen->availableGeometry() : QRect();
  w->move(r.x() + r.width() - w->width() - 20, r.y() + 40);
  if (!m_bShown) {
    w->show();
    m_bShown = true;
  }
}

void CZmMiniStatus::ShowMenu() {
  if (m_pApp != nullptr && m_pApp->StatusMenu() != nullptr) {
    m_pApp->RefillStatusMenu();
    QWidget* w = GetWindow();
    m_pApp->StatusMenu()->popup(w != nullptr ? w->mapToGlobal(QPoint(0, 0)) : QPoint());
  }
}
