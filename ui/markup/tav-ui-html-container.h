// tav-ui-html-container.h: `CTavUIHtmlContainer`, the widget registry behind
// a dialog built from markup.
//
// While the classic builder turns markup into widgets it records here, for
// every element with an "id", the widget and its element kind; it also
// keeps the named constants of "const" blocks, the text of "title", and
// the event listeners of "on..." attributes. Markup events reach product
// code through the virtual `HandleHtmlEvent` (event id, event or null,
// pass-on flag): the flag enters true and a handler that consumes the
// event sets it to false.
//
// Ownership: the container owns no widget; the widgets belong to the
// dialog's element tree and the container only points at them (no
// reference taken). It owns its listeners. Handlers it hands out to element
// sinks are counted and may outlive the listener they call: `RemoveAll`
// and the destructor make every one of them inert first (it then answers
// false), so a widget that fires an event while the dialog is torn down
// never reaches freed memory.
//
// Misuse (a null root element, a kind that does not match) is a soft
// assertion ("FALSE"): logged, and execution goes on.
//
// Thread-safety: GUI thread only; `GetAsyncTaskContext` is also asked from
// workers once the GUI thread has created the context.
#pragma once

#include <memory>
#include <vector>

#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-task-context.h"
#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-event.h"
#include "ui/markup/tav-gui-html-handler.h"

// A markup event binding: the value of an "on..." attribute and the event
// code (`ITavUIElement::EnEventCodes`) it listens to.
class CTavUIHtmlEvent {
 public:
  CTavUIHtmlEvent() = default;
  CTavUIHtmlEvent(const TAV::CStringT<char>& sEventId, int nEventCode)
      : m_sEventId(sEventId), m_nEventCode(nEventCode) {}
  TAV::CStringT<char> m_sEventId;
  int m_nEventCode = 0;
};

class CTavUIHtmlContainer {
 public:
  class HtmlEventListener;

  // The counted handlers of a listener: each calls the listener while it
  // lives, and does nothing (false) once it is gone.
  class CListenerHandler : public CTav1ArgEventHandlerT<CListenerHandler, CTavUIEvent*> {
   public:
    explicit CListenerHandler(HtmlEventListener* pListener);
    bool Fire(CTavUIEvent* pEvent);
    HtmlEventListener* m_pListener;
  };
  class CListenerHandlerNoArg : public CTavSimpleEventHandlerT<CListenerHandlerNoArg> {
   public:
    explicit CListenerHandlerNoArg(HtmlEventListener* pListener);
    bool Fire();
    HtmlEventListener* m_pListener;
  };

  // One "on..." binding of an element, owned by the container.
  class HtmlEventListener {
   public:
    HtmlEventListener(CTavUIHtmlContainer* pOwner, const CTavUIHtmlEvent& event)
        : m_pOwner(pOwner), m_event(event) {}
    // Makes every handler of this listener inert.
    ~HtmlEventListener();
    HtmlEventListener(const HtmlEventListener&) = delete;
    HtmlEventListener& operator=(const HtmlEventListener&) = delete;

    // An event of the listener's code goes to the owner's HandleHtmlEvent
    // under the listener's event id; true (consumed) when the handler
    // cleared the pass-on flag. Any other event, or null: false.
    bool HandleHtmlEvent(CTavUIEvent* pEvent);
    // The same with no event and no code check.
    bool HandleHtmlEvent();
    bool IsEventIdEqualTo(const TAV::CStringT<char>& sEventId) const {
      return m_event.m_sEventId == sEventId;
    }

    CTavUIHtmlContainer* m_pOwner;
    CTavUIHtmlEvent m_event;
    std::vector<CRefCountingPtr<CListenerHandler>> m_handlers;
    std::vector<CRefCountingPtr<CListenerHandlerNoArg>> m_noArgHandlers;
  };

  CTavUIHtmlContainer() = default;
  // The task context goes first (it stops every queued task), then the
  // registry; every handler handed out becomes inert.
  virtual ~CTavUIHtmlContainer();
  CTavUIHtmlContainer(const CTavUIHtmlContainer&) = delete;
  CTavUIHtmlContainer& operator=(const CTavUIHtmlContainer&) = delete;

  // Registration, used by the builder -------------------------------------
  // Records kind and element under the id; a second call replaces both.
  void AddElement(const TAV::CStringT<char>& sId, EnTavUIElementType eKind,
                  ITavUIElement* pElement);
  // Stores a constant, replacing an older content of the same name.
  void AddNamedConstant(const TAV::CStringT<char>& sName, const TAV::CStringT<char>& sContent);
  // True and the content when the name is stored; else false, sContent
  // untouched.
  bool GetConstantByName(const TAV::CStringT<char>& sName, TAV::CStringT<char>& sContent) const;
  bool HasElementWithId(const TAV::CStringT<char>& sId) const;
  // "oncmd" and "onload" in any letter case: raised by the system itself.
  static bool IsReservedEventId(const TAV::CStringT<char>& sEventId);
  // A new listener for the code and event id, kept (owned) here.
  HtmlEventListener* AddEventListener(int nEventCode, const TAV::CStringT<char>& sEventId);
  // A new listener and a new handler over it for an element's event sink
  // (which then holds its reference).
  CRefCountingPtr<ITavUIEventListener> AddEventHandler(int nEventCode,
                                                       const TAV::CStringT<char>& sEventId);
  CRefCountingPtr<ITavUISimpleListener> AddEventHandlerNoArg(int nEventCode,
                                                             const TAV::CStringT<char>& sEventId);
  // The root pane's general listener: a load event (code 10) raises
  // "OnLoad". Always false, so other listeners and bubbling see every event.
  bool HandleContentEvents(CTavUIEvent* pEvent);
  // Clears listeners (their handlers become inert), kinds, elements and
  // constants; the title and the task context stay.
  void RemoveAll();

  void SetTitle(const TAV::CStringT<char>& sTitle) { m_sTitle = sTitle; }
  const TAV::CStringT<char>& GetTitle() const { return m_sTitle; }

  // Typed lookups -----------------------------------------------------------
  // Null (resp. 0) for an unregistered id; lookups never add.
  ITavUIElement* GetElementById(const TAV::CStringT<char>& sId) const;
  EnTavUIElementType GetElementTypeById(const TAV::CStringT<char>& sId) const;
  // The element when the id is registered with exactly that kind; else a
  // soft assertion and null.
  ITavUIElement* GetElementByTypeAndId(EnTavUIElementType eKind,
                                       const TAV::CStringT<char>& sId) const;
  // The id of the registered element under the event's position, searched
  // from the element registered as sRootId (coordinates translated by
  // `TranslateEventCoords`). False, sId empty, when there is none.
  bool HtmlHitTest(const CTavUIEvent& event, const TAV::CStringT<char>& sRootId,
                   TAV::CStringT<char>& sId);

  // For the asynchronous proxy ---------------------------------------------
  virtual ITavUIElement* GetElementToUpdateById(const TAV::CStringT<char>& sId);
  // Created on the first call, which must come from the GUI thread.
  virtual TavTaskExecContext* GetAsyncTaskContext();
  // Forwards to HandleHtmlEvent.
  virtual void PassHtmlEvent(const TAV::CStringT<char>& sEventId, CTavUIEvent* pEvent,
                             bool& bPassOn);
  // Hosts that use HtmlHitTest override it; here a soft assertion.
  virtual void TranslateEventCoords(CTavUIEvent* pEvent);
  // Sets the pass-on flag to true; product dialogs override it.
  virtual void HandleHtmlEvent(const TAV::CStringT<char>& sEventId, CTavUIEvent* pEvent,
                               bool& bPassOn);

 private:
  std::vector<std::unique_ptr<HtmlEventListener>> m_listeners;
  TAV::CTavMap<TAV::CStringT<char>, EnTavUIElementType> m_kinds;
  TAV::CTavMap<TAV::CStringT<char>, ITavUIElement*> m_elements;
  TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>> m_constants;
  TAV::CStringT<char> m_sTitle;
  std::unique_ptr<TavTaskExecContext> m_pTaskContext;
};
