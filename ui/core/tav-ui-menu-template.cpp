// tav-ui-menu-template.cpp: the command item of the pop-up menus.
#include "ui/core/tav-ui-menu-template.h"

bool CTavUIMenuCommandItem::IsChecked() const {
  if (m_spChecking) return m_spChecking->Invoke();
  return m_bChecked;
}

void CTavUIMenuCommandItem::SetHandler(ITavUIMenuHandler* pHandler) {
  m_spHandler = pHandler;
  m_spItemHandler = nullptr;
}

void CTavUIMenuCommandItem::SetHandler(ITavUIMenuItemHandler* pHandler) {
  m_spItemHandler = pHandler;
  m_spHandler = nullptr;
}

bool CTavUIMenuCommandItem::InvokeHandler() const {
  // The handler may replace itself: hold it for the call.
  if (m_spHandler) {
    CRefCountingPtr<ITavUIMenuHandler> spHold(m_spHandler);
    spHold->Invoke();
    return true;
  }
  if (m_spItemHandler) {
    CRefCountingPtr<ITavUIMenuItemHandler> spHold(m_spItemHandler);
    spHold->Invoke(const_cast<CTavUIMenuCommandItem*>(this));
    return true;
  }
  return false;
}
