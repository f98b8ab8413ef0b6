// Element events: event attributes become listeners on the widget; an
// event's markup id goes to the engine's own handling (spin arrows of
// number inputs, the details marker) or to the document's `HandleHtmlEvent`;
// radio groups keep one button on.
#include "ui/markup/ttables-html.h"

#include "portable/core/tav-string-util.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/core/tav-ui-event.h"

namespace {

using CStr = TAV::CStringT<char>;
using S = EnTavUIStyleId;
using CBase = CTavUIDomElementBase;

// Only reports; the caller then picks its own return value.
void Soft(const char* pszWhat) { TavAssertFailedLine(__FILE__, __LINE__, 0, pszWhat, 0); }

// The widget's event codes.
enum {
  kClick = 1,
  kFocus = 2,
  kBlur = 3,
  kMouse = 4,
  kKeyboard = 5,
  kContextMenu = 6,
  kChange = 7,
  kInitialized = 10
};

// Works on direct children only. Text children with a widget are switched too, and children
// without a widget are skipped.
void ShowChildrenButSummary(CTavUIDomElement* pDetails, bool bShow) {
  for (int i = 0; i < pDetails->GetNumberOfChildren(); i++) {
    CTavUIDomElement* p = pDetails->GetChildAtIndex(i);
    if (p->IsTag() && p->GetTag() == htSummary) continue;
    if (p->GetWidget() != nullptr) p->GetWidget()->SetVisible(bShow);
  }
}

}  // namespace

// Needs the widget to exist already; without one it does nothing. Each call adds listeners anew,
// so a second call on the same widget would register the handlers twice.
void CTavUIDomElementBase::PassEventAttrsToGUI() {
  CTavUIElementBase* pWidget = GetWidget();
  if (pWidget == nullptr) return;
  auto has = [&](EnHtmlAttr e) { return !GetAttribute(e).IsEmpty(); };
  auto one = [&](bool (CBase::*pMethod)(CTavUIEvent*)) {
    return new CTav1ArgEventHandlerT<CBase, CTavUIEvent*>(this, pMethod);
  };
  // Click, change, focus and blur use handlers without an event argument; HandleSimple builds the
  // event for them later.
  auto simple = [&](bool (CBase::*pMethod)()) {
    return new CTavSimpleEventHandlerT<CBase>(this, pMethod);
  };
  if (has(haOnLoad)) {
    // Load has no listener slot of its own here. It hangs on the widget's general event, and
    // HandleOtherEvent filters out everything but the initialisation code.
    CRefCountingPtr<ITavUIEventListener> sp(one(&CBase::HandleOtherEvent));
    pWidget->m_OnEvent.AddListener(sp);
  }
  if (has(haOnClick)) pWidget->AddSimpleEventListener(kClick, simple(&CBase::HandleOnClickEvent));
  if (has(haOnContextMenu)) {
    pWidget->AddEventListener(kContextMenu, one(&CBase::HandleOnContextMenuEvent));
  }
  if (has(haOnChange))
    pWidget->AddSimpleEventListener(kChange, simple(&CBase::HandleOnChangeEvent));
  if (has(haOnFocus)) pWidget->AddSimpleEventListener(kFocus, simple(&CBase::HandleOnFocusEvent));
  if (has(haOnBlur)) pWidget->AddSimpleEventListener(kBlur, simple(&CBase::HandleOnBlurEvent));
  if (has(haOnMouseEvent)) pWidget->AddEventListener(kMouse, one(&CBase::HandleOnMouseEvent));
  if (has(haOnKeyboardEvent)) {
    // Both properties are set before the listener is added: a widget needs the focus to receive
    // keys, and the arrow keys are asked for separately.
    pWidget->SetProperty(S::Focusable, CTavUIVariant(true));
    pWidget->SetProperty(S::WantArrows, CTavUIVariant(true));
    pWidget->AddEventListener(kKeyboard, one(&CBase::HandleOnKeyboardEvent));
  }
}

bool CTavUIDomElementBase::HandleSimple(EnHtmlAttr eAttr, int nCode) {
  // The event lives on the stack for the length of the call, so a handler must not keep the
  // pointer.
  CTavUIEvent event(nCode, false, 0, 0, false);
  return HandleEvent(GetAttribute(eAttr), &event);
}

bool CTavUIDomElementBase::HandleOnClickEvent() { return HandleSimple(haOnClick, kClick); }
bool CTavUIDomElementBase::HandleOnChangeEvent() { return HandleSimple(haOnChange, kChange); }
bool CTavUIDomElementBase::HandleOnFocusEvent() { return HandleSimple(haOnFocus, kFocus); }
bool CTavUIDomElementBase::HandleOnBlurEvent() { return HandleSimple(haOnBlur, kBlur); }
bool CTavUIDomElementBase::HandleOnContextMenuEvent(CTavUIEvent* pEvent) {
  return HandleEvent(GetAttribute(haOnContextMenu), pEvent);
}
bool CTavUIDomElementBase::HandleOnMouseEvent(CTavUIEvent* pEvent) {
  return HandleEvent(GetAttribute(haOnMouseEvent), pEvent);
}
bool CTavUIDomElementBase::HandleOnKeyboardEvent(CTavUIEvent* pEvent) {
  return HandleEvent(GetAttribute(haOnKeyboardEvent), pEvent);
}
bool CTavUIDomElementBase::HandleOtherEvent(CTavUIEvent* pEvent) {
  // The general event also delivers other codes; those return false here without looking at the
  // attribute.
  if (pEvent == nullptr || pEvent->m_nEventCode != kInitialized) return false;
  CStr sOnLoad = GetAttribute(haOnLoad);
  return !sOnLoad.IsEmpty() && HandleEvent(sOnLoad, pEvent);
}

// Runs on the arrow element, not on the input: the `for` attribute names the input whose value
// changes. Reached through HandleEvent, which has already ruled out a null event.
bool CTavUIDomElementBase::StepNumber(CTavUIEvent* pEvent, bool bUp) {
  // Only the press steps the value. Events without the button down are reported as handled and
  // change nothing, so one click makes one step.
  if (!pEvent->m_bDown) return true;
  CStr sFor = GetAttribute(haFor);
  CTavUIDomElement* pInput = sFor.IsEmpty() ? nullptr : GetDocument()->GetElementById(sFor);
  if (pInput == nullptr || !pInput->IsControlGUI() || pInput->GetWidget() == nullptr) return false;
  CTavUIElementBase* pWidget = pInput->GetWidget();
  if (!pWidget->IsEnabled()) return true;
  CTavUIDomElementControlGUI control(*pInput);
  const long long nMin = control.GetMinValue(), nMax = control.GetMaxValue();
  CTavUICSSParser::Term term;
  CStr sText = GfUnicodeToUtf8(pWidget->GetValue().GetString());
  term.SetString(sText);
  CStr sIgnored;
  // Empty text or text that is no integer starts at the minimum, whichever arrow was pressed.
  long long nNew = nMin;
  if (!sText.IsEmpty() && term.ToInt(sIgnored)) {
    // Wider arithmetic: a step past the 32-bit range ends at the limit.
    const long long n = term.m_nNumber;
    // With a maximum of 2147483647 and that value in the field, n + 1 is 2147483648, which fits in
    // long long, and std::min brings it back to 2147483647 before the cast to int.
    nNew = bUp ? std::min(n + 1, nMax) : std::max(n - 1, nMin);
  }
  pWidget->SetValue(CTavUIVariant(static_cast<int>(nNew)));
  return true;
}

// Runs on the marker, which must sit directly in the summary, itself directly in the details
// element; both are found by walking up two parents.
bool CTavUIDomElementBase::ToggleDetails(CTavUIEvent* pEvent) {
  if (!pEvent->m_bDown || pEvent->m_nMouseEventCode != 4) return true;
  CTavUIDomElement* pSummary = GetParent();
  CTavUIDomElement* pDetails = pSummary != nullptr ? pSummary->GetParent() : nullptr;
  if (pDetails == nullptr) {
    Soft("the details marker is outside a summary in a details");
    return true;
  }
  // Only the value "1" counts as open; a missing attribute or any other text is taken as closed.
  // The state is read once, before it is changed, so the children, the attribute and the marker's
  // class switch together.
  const bool bOpen = pDetails->GetAttribute(haOpen) == CStr("1");
  ShowChildrenButSummary(pDetails, !bOpen);
  pDetails->SetAttribute(haOpen, bOpen ? "0" : "1");
  SetClass(bOpen ? "tav-html-details-marker-closed" : "tav-html-details-marker-open");
  // Showing or hiding children changes the height of the content, so the nearest scrollable
  // ancestor has its cache reset. The walk stops there even if that ancestor has no widget.
  for (CTavUIDomElement* p = pDetails->GetParent(); p != nullptr; p = p->GetParent()) {
    if (p->IsTag() && p->GetAttribute(haType) == CStr("scrollable")) {
      if (p->GetWidget() != nullptr) p->GetWidget()->ResetCache(2);
      break;
    }
  }
  return true;
}

bool CTavUIDomElementBase::HandleEvent(const CStr& sEventId, CTavUIEvent* pEvent) {
  if (sEventId.IsEmpty()) {
    Soft("an event without a markup id");
    return false;
  }
  if (pEvent == nullptr) {
    Soft("a markup event without its event");
    return false;
  }
  auto* pDoc = GetHtmlDocument();
  if (pDoc == nullptr) {
    Soft("an event of an element outside a document");
    return false;
  }
  // The ids handled here are compared exactly and return before the document is asked, so markup
  // cannot use these names for events of its own.
  if (sEventId == CStr("_UpChevronMouse")) return StepNumber(pEvent, true);
  if (sEventId == CStr("_DownChevronMouse")) return StepNumber(pEvent, false);
  if (sEventId == CStr("_DetailsOnLoad")) {
    ShowChildrenButSummary(Self(), false);
    return true;
  }
  if (sEventId == CStr("_DetailsMarkerMouse")) return ToggleDetails(pEvent);
  // Starts as true, so an id that the document leaves alone yields false, meaning not handled. The
  // document claims an event by clearing the flag.
  bool bPassOn = true;
  pDoc->HandleHtmlEvent(sEventId, pEvent, bPassOn);
  return !bPassOn;
}

bool CTavUIDomElementBase::OnClick() {
  // The text test guards GetTag. The result is false on both paths, so syncing the group does not
  // mark the click as handled.
  if (!IsText() && GetTag() == htInput &&
      CTavUIDomElementControlGUI(*Self()).GetInputType() == CStr("radio")) {
    CTavUIDomElementControlGUI(*Self()).SyncRadioButtonGroup();
  }
  return false;
}

bool CTavUIDomElementControlGUI::SyncRadioButtonGroup() {
  CStr sName = m_element.GetAttribute(haName);
  CTavUIElementBase* pWidget = m_element.GetWidget();
  auto* pDoc = m_element.GetDocument();
  // Acts only for a button that is on. Without this test, a button that is off would clear the
  // others and leave the group with none selected.
  if (pWidget == nullptr || !pWidget->GetValue().GetBool() || pDoc == nullptr || sName.IsEmpty()) {
    return false;
  }
  CTavUIDomElement::CList inputs;
  // The group is every radio input with the same name in the whole document. With buttons A, B and
  // C named "size" and B just turned on, A and C are set to false and B is skipped.
  pDoc->GetElementsByTag(htInput, inputs);
  for (__POSITION* pos = inputs.GetHeadPosition(); pos != nullptr;) {
    CTavUIDomElement* p = inputs.GetNext(pos);
    if (p == &m_element) continue;
    if (!p->IsTag()) Soft("an input that is no tag element");
    if (!p->IsControlGUI() || p->GetAttribute(haType) != CStr("radio") ||
        p->GetAttribute(haName) != sName || p->GetWidget() == nullptr) {
      continue;
    }
    p->GetWidget()->SetValue(CTavUIVariant(false));
  }
  return false;
}
