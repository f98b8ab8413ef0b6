// tav-ui-html-container.cpp: the markup container's registry and event
// routing.
//
// Element sinks hold the handlers this container hands out, and a dialog's
// widgets can still fire events while the dialog is torn down. Each handler
// therefore points at its listener through a pointer that the listener
// clears when it goes, never the other way round.
#include "ui/markup/tav-ui-html-container.h"

using TAV::CStringT;

namespace {

void SoftFail() { TAV_ASSERT_EX(false, 0, "FALSE", 0); }

// The event ids that IsReservedEventId recognises, held as a symbol dictionary built on first use
// and shared afterwards.
class ReservedHtmlEventIdLowerSymbolDict : public SimpleDOM::CDomSymbolDict {
 public:
  static const ReservedHtmlEventIdLowerSymbolDict& Instance() {
    static const ReservedHtmlEventIdLowerSymbolDict s_dict;
    return s_dict;
  }

 private:
  // Names must be lower case, because the query is lowered before the search. Slot 0 stays null so
  // that a found name has a non-zero index: "oncmd" is 1 and "onload" is 2. A new name also needs
  // a higher count in the constructor below.
  static constexpr const char* kNames[] = {nullptr, "oncmd", "onload"};
  ReservedHtmlEventIdLowerSymbolDict() : CDomSymbolDict(kNames, 3) {}
};

}  // namespace

// ---------------------------------------------------------------------------
// Listeners and their handlers

CTavUIHtmlContainer::CListenerHandler::CListenerHandler(HtmlEventListener* pListener)
    : CTav1ArgEventHandlerT(this, &CListenerHandler::Fire), m_pListener(pListener) {}

bool CTavUIHtmlContainer::CListenerHandler::Fire(CTavUIEvent* pEvent) {
  // False means "not consumed", so an event that arrives after the listener has gone travels on as
  // if nobody had listened.
  return m_pListener != nullptr && m_pListener->HandleHtmlEvent(pEvent);
}

CTavUIHtmlContainer::CListenerHandlerNoArg::CListenerHandlerNoArg(HtmlEventListener* pListener)
    : CTavSimpleEventHandlerT(this, &CListenerHandlerNoArg::Fire), m_pListener(pListener) {}

bool CTavUIHtmlContainer::CListenerHandlerNoArg::Fire() {
  return m_pListener != nullptr && m_pListener->HandleHtmlEvent();
}

CTavUIHtmlContainer::HtmlEventListener::~HtmlEventListener() {
  // This body runs before the member vectors release their references, so each handler is still
  // alive here. An element sink may keep its own reference longer and would otherwise call a
  // destroyed listener.
  for (auto& p : m_handlers) p->m_pListener = nullptr;
  for (auto& p : m_noArgHandlers) p->m_pListener = nullptr;
}

bool CTavUIHtmlContainer::HtmlEventListener::HandleHtmlEvent(CTavUIEvent* pEvent) {
  if (pEvent == nullptr || pEvent->m_nEventCode != m_event.m_nEventCode) return false;
  bool bPassOn = true;
  m_pOwner->HandleHtmlEvent(m_event.m_sEventId, pEvent, bPassOn);
  // The two flags have opposite senses: a handler that leaves bPassOn true gives false here, and
  // the event goes on to others.
  return !bPassOn;
}

bool CTavUIHtmlContainer::HtmlEventListener::HandleHtmlEvent() {
  bool bPassOn = true;
  m_pOwner->HandleHtmlEvent(m_event.m_sEventId, nullptr, bPassOn);
  return !bPassOn;
}

// ---------------------------------------------------------------------------
// Registration

CTavUIHtmlContainer::~CTavUIHtmlContainer() {
  m_pTaskContext.reset();
  MakeHandlersInert();
  // The details objects go only after MakeHandlersInert has cut off the guarded clicks that can
  // call them. RemoveAll does not clear this list.
  m_details.clear();
}

// Shared by the destructor and RemoveAll.
void CTavUIHtmlContainer::MakeHandlersInert() {
  m_hyperlinks.clear();
  m_numericEdits.clear();
  // The root pane's sink may still hold these handlers after the vector is cleared, so the owner
  // pointer is cut first.
  for (auto& p : m_contentHandlers) p->m_pOwner = nullptr;
  MakeGuardsInert();
  m_contentHandlers.clear();
  // Destroying the listeners is what makes their handlers inert; see ~HtmlEventListener.
  m_listeners.clear();
  m_radioGroups.RemoveAll();
}

CRefCountingPtr<ITavUIEventListener> CTavUIHtmlContainer::AddContentEventsHandler() {
  CRefCountingPtr<CContentHandler> sp(new CContentHandler(this));
  // Two references result: this one lets MakeHandlersInert reach the handler later, the returned
  // one is for the sink.
  m_contentHandlers.push_back(sp);
  return CRefCountingPtr<ITavUIEventListener>(RawPtr(sp));
}



void CTavUIHtmlContainer::AddElement(const CStringT<char>& sId, EnTavUIElementType eKind,
                                     ITavUIElement* pElement) {
  // Kind and element live in two maps under the same id, so always write both; the typed lookups
  // read one and then the other. The pointer is not counted: a widget must stay alive while it is
  // registered here.
  m_kinds[sId] = eKind;
  m_elements[sId] = pElement;
}

void CTavUIHtmlContainer::AddNamedConstant(const CStringT<char>& sName,
                                           const CStringT<char>& sContent) {
  m_constants[sName] = sContent;
}

bool CTavUIHtmlContainer::GetConstantByName(const CStringT<char>& sName,
                                            CStringT<char>& sContent) const {
  return m_constants.Lookup(sName, sContent);
}

bool CTavUIHtmlContainer::HasElementWithId(const CStringT<char>& sId) const {
  return m_elements.Lookup(sId) != nullptr;
}

bool CTavUIHtmlContainer::IsReservedEventId(const CStringT<char>& sEventId) {
  return ReservedHtmlEventIdLowerSymbolDict::Instance().FindSymbol(sEventId.ToLower()) != 0;
}

CTavUIHtmlContainer::HtmlEventListener* CTavUIHtmlContainer::AddEventListener(
    int nEventCode, const CStringT<char>& sEventId) {
  // Each listener is allocated on its own, so the returned pointer, also kept inside the handlers,
  // stays valid when the vector grows.
  m_listeners.push_back(
      std::make_unique<HtmlEventListener>(this, CTavUIHtmlEvent(sEventId, nEventCode)));
  return m_listeners.back().get();
}

CRefCountingPtr<ITavUIEventListener> CTavUIHtmlContainer::AddEventHandler(
    int nEventCode, const CStringT<char>& sEventId) {
  HtmlEventListener* pListener = AddEventListener(nEventCode, sEventId);
  // The listener keeps a reference to its handler so that its destructor can clear the handler's
  // back pointer.
  pListener->m_handlers.emplace_back(new CListenerHandler(pListener));
  return CRefCountingPtr<ITavUIEventListener>(
      pListener->m_handlers.back().operator CListenerHandler*());
}

CRefCountingPtr<ITavUISimpleListener> CTavUIHtmlContainer::AddEventHandlerNoArg(
    int nEventCode, const CStringT<char>& sEventId) {
  // The code is stored with the listener, but the path without an event never compares it.
  HtmlEventListener* pListener = AddEventListener(nEventCode, sEventId);
  pListener->m_noArgHandlers.emplace_back(new CListenerHandlerNoArg(pListener));
  return CRefCountingPtr<ITavUISimpleListener>(
      pListener->m_noArgHandlers.back().operator CListenerHandlerNoArg*());
}

bool CTavUIHtmlContainer::HandleContentEvents(CTavUIEvent* pEvent) {
  if (pEvent != nullptr && pEvent->m_nEventCode == ITavUIElement::enEvent_Initialized) {
    // The handler receives a new event that carries only the code, not the original one. Its
    // pass-on answer is ignored, since the load event has to reach other listeners too.
    CTavUIEvent load;
    load.m_nEventCode = ITavUIElement::enEvent_Initialized;
    bool bPassOn = true;
    HandleHtmlEvent(CStringT<char>("OnLoad"), &load, bPassOn);
  }
  return false;
}

void CTavUIHtmlContainer::RemoveAll() {
  // Comes first, so that no handler can call in while the maps are being emptied.
  MakeHandlersInert();
  m_kinds.RemoveAll();
  m_elements.RemoveAll();
  m_constants.RemoveAll();
}

// ---------------------------------------------------------------------------
// Lookups

ITavUIElement* CTavUIHtmlContainer::GetElementById(const CStringT<char>& sId) const {
  ITavUIElement* pElement = nullptr;
  return m_elements.Lookup(sId, pElement) ? pElement : nullptr;
}

EnTavUIElementType CTavUIHtmlContainer::GetElementTypeById(const CStringT<char>& sId) const {
  EnTavUIElementType eKind = enElement_None;
  return m_kinds.Lookup(sId, eKind) ? eKind : enElement_None;
}

ITavUIElement* CTavUIHtmlContainer::GetElementByTypeAndId(EnTavUIElementType eKind,
                                                          const CStringT<char>& sId) const {
  // An unregistered id has the kind enElement_None and so fails here as well, unless that kind is
  // asked for.
  if (GetElementTypeById(sId) != eKind) {
    SoftFail();
    return nullptr;
  }
  return GetElementById(sId);
}

bool CTavUIHtmlContainer::HtmlHitTest(const CTavUIEvent& event, const CStringT<char>& sRootId,
                                      CStringT<char>& sId) {
  sId.Empty();
  // This form of Lookup answers the entry itself, which separates an unknown root id (plain false)
  // from one registered with a null element (soft assertion).
  const auto* pRoot = m_elements.Lookup(sRootId);
  if (pRoot == nullptr) return false;
  if (pRoot->m_value == nullptr) {
    SoftFail();
    return false;
  }
  // Works on a copy because the translation rewrites the coordinates and the caller's event is
  // const. Only the code and the position are carried over.
  CTavUIEvent probe;
  probe.m_nEventCode = event.m_nEventCode;
  probe.m_nX = event.m_nX;
  probe.m_nY = event.m_nY;
  TranslateEventCoords(&probe);
  ITavUIElement* pFound = pRoot->m_value->FindElementByPoint(probe.m_nX, probe.m_nY);
  if (pFound == nullptr) return false;
  // The map is keyed by id, so finding an id from an element means walking all entries. Only the
  // exact element found counts: an unregistered child inside a registered pane gives false. An
  // element stored under two ids answers the one met first.
  for (__POSITION* pos = m_elements.GetStartPosition(); pos != nullptr;) {
    // The key is read before GetNextValue, which moves pos to the next entry.
    const CStringT<char>& sKey = m_elements.GetKeyAt(pos);
    if (m_elements.GetNextValue(pos) == pFound) {
      sId = sKey;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Virtual operations

ITavUIElement* CTavUIHtmlContainer::GetElementToUpdateById(const CStringT<char>& sId) {
  return GetElementById(sId);
}

TavTaskExecContext* CTavUIHtmlContainer::GetAsyncTaskContext() {
  // Created without a lock, which is why the first call is bound to the GUI thread. The timer is
  // installed before the context exists, so tasks queued for the GUI thread have something to run
  // them.
  if (!m_pTaskContext) {
    TavUIInstallMainQueueTimer();
    m_pTaskContext = std::make_unique<TavTaskExecContext>();
  }
  return m_pTaskContext.get();
}

void CTavUIHtmlContainer::PassHtmlEvent(const CStringT<char>& sEventId, CTavUIEvent* pEvent,
                                        bool& bPassOn) {
  HandleHtmlEvent(sEventId, pEvent, bPassOn);
}

void CTavUIHtmlContainer::TranslateEventCoords(CTavUIEvent*) { SoftFail(); }

void CTavUIHtmlContainer::HandleHtmlEvent(const CStringT<char>&, CTavUIEvent*, bool& bPassOn) {
  bPassOn = true;
}
