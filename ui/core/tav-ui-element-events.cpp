// tav-ui-element-events.cpp: event dispatch, listeners, mouse state,
// tooltips and help.
//
// `FireEvent` runs the dedicated sink of the event's code, then, when that
// did not handle it, the catch-all `OnEvent`, then passes a bubbling event
// to the parent with the from-child flag set. A counted reference keeps
// the element alive while its listeners run, so a listener may remove the
// element from its parent or close its window during dispatch. An element
// no counted pointer holds (not yet taken, or inside its destructor, which
// fires the uninitialised event) is not held: the release of that
// reference would delete it.
#include "portable/core/tav-base.h"
#include "ui/core/tav-ui-element.h"

// Null means that the code has no sink of this signature. FireEvent uses the result unchecked for
// mouse, keyboard and context menu events, so those cases must stay.
CTavUIEventSink* CTavUIElementBase::GetEventSink(int nCode) {
  switch (nCode) {
    case enEvent_Mouse:
      return &m_OnMouseEvent;
    case enEvent_Keyboard:
      return &m_OnKeyboardEvent;
    case enEvent_ContextMenu:
      return &m_OnContextMenu;
    case enEvent_Command:
      return &m_OnCommand;
    default:
      return nullptr;
  }
}

// Shares no code with GetEventSink, so callers can try the two in either order. Undo, tooltip and
// catch-all sinks are in neither and cannot be reached by code.
CTavUISimpleEventSink* CTavUIElementBase::GetSimpleEventSink(int nCode) {
  switch (nCode) {
    case enEvent_Click:
      return &m_OnClick;
    case enEvent_Focus:
      return &m_OnFocus;
    case enEvent_Blur:
      return &m_OnBlur;
    case enEvent_Change:
      return &m_OnChange;
    default:
      return nullptr;
  }
}

void CTavUIElementBase::AddEventListener(int nCode, ITavUIEventListener* pListener) {
  // Wrapped at once, so an adapter handed over is never lost.
  CRefCountingPtr<ITavUIEventListener> spListener(pListener);
  CTavUIEventSink* pSink = GetEventSink(nCode);
  // A code without an event sink, such as enEvent_Click, asserts and the listener is not added;
  // click listeners belong in AddSimpleEventListener.
  TAV_ASSERT_EX(pSink != nullptr, 0, "pSink!=NULL", 1);
  if (pSink != nullptr) pSink->AddListener(spListener);
}

void CTavUIElementBase::AddSimpleEventListener(int nCode, ITavUISimpleListener* pListener) {
  CRefCountingPtr<ITavUISimpleListener> spListener(pListener);
  CTavUISimpleEventSink* pSink = GetSimpleEventSink(nCode);
  TAV_ASSERT_EX(pSink != nullptr, 0, "pSink!=NULL", 1);
  if (pSink != nullptr) pSink->AddListener(spListener);
}

void CTavUIElementBase::DetachAllEventListeners(int nCode) {
  if (CTavUIEventSink* pSink = GetEventSink(nCode)) {
    pSink->RemoveAll();
  } else if (CTavUISimpleEventSink* pSimple = GetSimpleEventSink(nCode)) {
    pSimple->RemoveAll();
  } else {
    TAV_ASSERT_EX(false, 0, "FALSE", 0);
  }
}

// A sink added to the class must be added here as well, since no list of sinks exists to loop
// over.
void CTavUIElementBase::DetachAllCallbacks() {
  m_OnClick.RemoveAll();
  m_OnFocus.RemoveAll();
  m_OnBlur.RemoveAll();
  m_OnMouseEvent.RemoveAll();
  m_OnKeyboardEvent.RemoveAll();
  m_OnChange.RemoveAll();
  m_OnContextMenu.RemoveAll();
  m_OnTooltip.RemoveAll();
  m_OnCustomTooltip.RemoveAll();
  m_OnCommand.RemoveAll();
  m_OnUndoneRedone.RemoveAll();
  m_OnEvent.RemoveAll();
}

// Looks at the dedicated sinks only. An element with just an OnEvent listener gives false, and so
// do the undone and redone codes.
bool CTavUIElementBase::HasEventHandlers(int nCode) {
  if (CTavUISimpleEventSink* pSimple = GetSimpleEventSink(nCode)) {
    return pSimple->GetCount() > 0;
  }
  CTavUIEventSink* pSink = GetEventSink(nCode);
  return pSink != nullptr && pSink->GetCount() > 0;
}

// The event lives on the stack, so a listener must not keep its pointer after returning.
bool CTavUIElementBase::FireSimpleEvent(int nCode, bool bBubble) {
  CTavUIEvent event;
  event.m_nEventCode = nCode;
  event.m_bBubble = bBubble;
  return FireEvent(&event);
}

// May be called several times in one dispatch: once spHold is set, later calls do nothing.
void CTavUIElementBase::KeepAlive(CRefCountingPtr<ITavUIElement>& spHold) {
  if (spHold == nullptr && GetRefCount() > 0) spHold = this;
}

bool CTavUIElementBase::FireEvent(CTavUIEvent* pEvent) {
  CRefCountingPtr<ITavUIElement> spKeepAlive;
  bool bHandled = false;
  switch (pEvent->m_nEventCode) {
    case enEvent_Click:
      // A disabled element skips its click listeners only. The event is still unhandled, so it
      // goes on to OnEvent and, when bubbling, to the parent.
      if (m_OnClick.GetCount() > 0 && GetStyleProp(Enabled)->GetBool()) {
        KeepAlive(spKeepAlive);
        bHandled = m_OnClick.Invoke();
      }
      break;
    case enEvent_Focus:
    case enEvent_Blur:
    case enEvent_Change: {
      CTavUISimpleEventSink* pSink = GetSimpleEventSink(pEvent->m_nEventCode);
      if (pSink->GetCount() > 0) {
        KeepAlive(spKeepAlive);
        bHandled = pSink->Invoke();
      }
      break;
    }
    case enEvent_Mouse:
      // A bubbling mouse event would make the parent run UpdateMouseState for something that
      // happened to its child.
      TAV_ASSERT_EX(!pEvent->m_bBubble, 0, "!pEvent->m_bBubble", 1);
      // Runs before the listeners, so they already see the new hover and press state.
      UpdateMouseState(pEvent);
      [[fallthrough]];
    case enEvent_Keyboard:
    case enEvent_ContextMenu: {
      CTavUIEventSink* pSink = GetEventSink(pEvent->m_nEventCode);
      if (pSink->GetCount() > 0) {
        KeepAlive(spKeepAlive);
        bHandled = pSink->Invoke(pEvent);
      }
      break;
    }
    case enEvent_Command:
      if (m_OnCommand.GetCount() > 0) {
        KeepAlive(spKeepAlive);
        bHandled = m_OnCommand.Invoke(pEvent, true);
      }
      break;
    case enEvent_Undone:
    case enEvent_Redone:
      if (m_OnUndoneRedone.GetCount() > 0) {
        KeepAlive(spKeepAlive);
        // One sink serves both codes: true stands for undone, false for redone.
        bHandled = m_OnUndoneRedone.Invoke(pEvent->m_nEventCode == enEvent_Undone);
      }
      break;
    default:
      break;
  }
  if (!bHandled && m_OnEvent.GetCount() > 0) {
    KeepAlive(spKeepAlive);
    bHandled = m_OnEvent.Invoke(pEvent);
  }
  // The parent is read after the listeners have run, so a change of parent made by one of them
  // counts. The from-child flag then stays set for all higher ancestors.
  if (!bHandled && pEvent->m_bBubble && m_pParentElement != nullptr) {
    pEvent->m_bFromChild = true;
    bHandled = m_pParentElement->FireEvent(pEvent);
  }
  return bHandled;  // the keep-alive goes last, which may destroy the element
}

void CTavUIElementBase::UpdateMouseState(const CTavUIEvent* pEvent) {
  bool bHovered = m_bHovered;
  bool bPressed = m_bPressed;
  switch (pEvent->m_nMouseEventCode) {
    case enMouse_Entered:
      bHovered = true;
      break;
    case enMouse_Exited:
      bHovered = false;
      // Leaving also ends the press: after press, exit and re-entry the element is hovered but not
      // pressed.
      bPressed = false;
      break;
    case enMouse_Button:
      if (pEvent->m_nMouseButton == enButton_Left) bPressed = pEvent->m_bDown;
      break;
    default:
      break;
  }
  // Plain moves change neither flag and so cost no style work.
  if (bHovered == m_bHovered && bPressed == m_bPressed) return;
  m_bHovered = bHovered;
  m_bPressed = bPressed;
  // While disabled, the flags are recorded but GetPseudoClasses yields only 'd', so a restyle
  // would bring nothing. The stored flags are used again when the element is enabled.
  if (IsEnabled()) UpdateDynamicStyle(nullptr);
}

bool CTavUIElementBase::GetTooltip(const TavPoint& pt, TAV::CStringT<char16_t>& sText,
                                   ITavUIElement** ppCustom) {
  if (!m_rcPosition.PtInRect(pt)) return false;
  CRefCountingPtr<ITavUIElement> spHold;
  KeepAlive(spHold);
  // The first source that answers wins: custom tooltip, then listener text, then the fixed text. A
  // listener may decline, so GetTooltip can return false although HasTooltip returned true.
  if (m_OnCustomTooltip.Invoke(ppCustom)) return true;
  if (m_OnTooltip.Invoke(&sText)) return true;
  const TAV::CStringT<char16_t>& sTooltip = m_tooltip.GetString();
  if (sTooltip.IsEmpty()) return false;
  sText = sTooltip;
  return true;
}

void CTavUIElementBase::SetTooltipText(const TAV::CStringT<char16_t>& sText) {
  m_tooltip.SetString(sText);
}

bool CTavUIElementBase::HasTooltip() {
  return m_OnTooltip.GetCount() > 0 || m_OnCustomTooltip.GetCount() > 0 || !m_tooltip.IsEmpty();
}

bool CTavUIElementBase::GetHelpText(TAV::CStringT<char16_t>& sText) {
  const TAV::CStringT<char16_t>& sHelp = m_helpText.GetString();
  // Without a help text sText is left as the caller passed it.
  if (sHelp.IsEmpty()) return false;
  sText = sHelp;
  return true;
}
