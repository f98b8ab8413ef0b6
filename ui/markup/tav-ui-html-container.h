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

#include <functional>
#include <memory>
#include <vector>

#include "portable/core/tav-map.h"
#include "portable/core/tav-string.h"
#include "portable/sys/tav-task-context.h"
#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-groups.h"
#include "ui/core/tav-ui-event.h"
#include "ui/markup/tav-gui-html-handler.h"

class CTavUITablePane;
class CTavUIEdit;
class CTavUISpin;
class CTavUIStatic;
class CTavUIPicture;
class CTavUIImage;

// The collapsible details element of markup: an outer pane with a summary
// row (disclosure icon and text) over the details pane, which a click on
// the summary row shows or hides. Owned by the container.
class CTavUIHtmlContainerDetails {
 public:
  enum EnIconType : int32_t { enIcon_Unset = 0, enIcon_Triangle = 1, enIcon_Arrow = 2 };
  enum EnIconPos : int32_t { enIcon_Left = 1, enIcon_Right = 2 };

  CTavUIHtmlContainerDetails();
  ~CTavUIHtmlContainerDetails();
  CTavUIHtmlContainerDetails(const CTavUIHtmlContainerDetails&) = delete;
  CTavUIHtmlContainerDetails& operator=(const CTavUIHtmlContainerDetails&) = delete;

  CTavUITablePane* GetPane() const;
  CTavUITablePane* GetDetailsPane() const;
  // Fills the summary row on first use and answers its text.
  CTavUIStatic* GetSummaryElement();
  CTavUIPicture* GetIcon() const;
  void SetIconType(int nType) { m_eIconType = static_cast<EnIconType>(nType); }
  // An unset icon kind becomes arrow on the right, triangle otherwise.
  void SetIconPos(int nPos);
  EnIconType GetIconType() const { return m_eIconType; }
  bool IsExpanded() const;
  void ShowDetails(bool bShow);
  bool OnToggleDetails();
  // The summary row's click handler (the container's guarded one).
  void SetToggleHandler(const CRefCountingPtr<ITavUISimpleListener>& sp) { m_spToggle = sp; }

 private:
  void FillSummaryPane();
  void InitImages();
  CTavUIImage* CreateImage(const char* pszTemplate);
  void UpdateImageState(bool bExpanded);

  CRefCountingPtr<CTavUITablePane> m_spPane, m_spSummaryPane, m_spDetailsPane;
  CRefCountingPtr<CTavUIStatic> m_spSummary;
  CRefCountingPtr<CTavUIPicture> m_spIcon;
  std::unique_ptr<CTavUIImage> m_pCollapsed, m_pExpanded;
  bool m_bFilled = false;
  EnIconType m_eIconType = enIcon_Unset;
  EnIconPos m_eIconPos = enIcon_Left;
  CRefCountingPtr<ITavUISimpleListener> m_spToggle;
};

// The id-based widget API of markup dialogs and documents: every call
// names its widget by element id; misuse (unknown id, wrong kind) is a
// soft assertion that changes nothing, and getters then answer "", false,
// -1 for counts and indexes or 0 for numbers.
class ITavUIHtmlContainer {
 public:
  virtual void SetFocusById(const TAV::CStringT<char>& sId) = 0;
  virtual void SetVisible(const TAV::CStringT<char>& sId, bool bVisible) = 0;
  virtual void SetEnabled(const TAV::CStringT<char>& sId, bool bEnabled) = 0;
  virtual TAV::CStringT<char> GetText(const TAV::CStringT<char>& sId) = 0;
  virtual void SetText(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sText) = 0;
  virtual void AppendText(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sText) = 0;
  virtual void AppendLine(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sText) = 0;
  virtual bool GetCheckBoxCheck(const TAV::CStringT<char>& sId) = 0;
  virtual void SetCheckBoxCheck(const TAV::CStringT<char>& sId, bool bCheck) = 0;
  virtual int32_t GetItemCount(const TAV::CStringT<char>& sId) = 0;
  virtual int32_t GetIndexOfSelectedItem(const TAV::CStringT<char>& sId) = 0;
  virtual void SetSelectedItem(const TAV::CStringT<char>& sId, int32_t nIndex) = 0;
  virtual void AddItem(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sText) = 0;
  virtual void RemoveItem(const TAV::CStringT<char>& sId, int32_t nIndex) = 0;
  virtual int32_t GetNumericValue(const TAV::CStringT<char>& sId) = 0;
  virtual void SetNumericValue(const TAV::CStringT<char>& sId, int32_t nValue) = 0;
  virtual void SetProgressRange(const TAV::CStringT<char>& sId, int32_t nMax) = 0;
  virtual void SetProgressValue(const TAV::CStringT<char>& sId, int32_t nPos) = 0;
  virtual void SetImageName(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sName) = 0;
  virtual void SetHtmlProperty(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sName,
                               const TAV::CStringT<char>& sValue) = 0;
  virtual ~ITavUIHtmlContainer() = default;
};

// What the asynchronous proxy needs of its target besides the API.
class ITavUIAsyncUpdateTarget : public ITavUIHtmlContainer {
 public:
  virtual ITavUIElement* GetElementToUpdateById(const TAV::CStringT<char>& sId) = 0;
  virtual TavTaskExecContext* GetAsyncTaskContext() = 0;
  virtual void PassHtmlEvent(const TAV::CStringT<char>& sEventId, CTavUIEvent* pEvent,
                             bool& bPassOn) = 0;
};

// Installs, once, the main loop's timer that runs the GUI thread's task
// queues (the asynchronous proxy's requests run there).
void TavUIInstallMainQueueTimer();

class CTavUIHtmlContainer : public ITavUIAsyncUpdateTarget {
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
  // A handler over `HandleContentEvents` for the root pane's general sink;
  // inert once `RemoveAll` or the destructor ran.
  CRefCountingPtr<ITavUIEventListener> AddContentEventsHandler();
  // The radio button joins the group of that name (made on first use).
  void AddRadioButtonToGroup(const TAV::CStringT<char>& sGroup, ITavUICheckable* pButton,
                             ITavUIElement* pElement);
  // Clears listeners (their handlers become inert), kinds, elements and
  // constants; the title and the task context stay.
  void RemoveAll();


  // Container widgets ------------------------------------------------------
  using DetailsElement = CTavUIHtmlContainerDetails;
  // A number edit with spin buttons whose typed value is held between the
  // minimum and the maximum; its pane is what the markup places.
  class NumericalEditWithStep {
   public:
    NumericalEditWithStep(int nMin, int nMax, int nWidthChars);
    ~NumericalEditWithStep();
    CTavUITablePane* GetViewElement() const;
    CTavUIEdit* GetEditor() const;
    CTavUISpin* GetSpin() const;
    void SetValue(int nValue);
    void SetTooltipText(const TAV::CStringT<char16_t>& sText);
    void SetAccName(const TAV::CStringT<char16_t>& sText);
    bool OnChange();
    void PushToLimits();

   private:
    CRefCountingPtr<CTavUITablePane> m_spPane;
    CRefCountingPtr<CTavUIEdit> m_spEdit;
    CRefCountingPtr<CTavUISpin> m_spSpin;
    int m_nMin, m_nMax;
  };
  // Opens its URL in the user's browser on a click.
  class HtmlHyperlinkHandler {
   public:
    explicit HtmlHyperlinkHandler(const TAV::CStringT<char16_t>& sUrl) : m_sUrl(sUrl) {}
    bool OnGoToUrl();
    TAV::CStringT<char16_t> m_sUrl;
  };

  NumericalEditWithStep* AddNumericalEditWithStep(int nMin, int nMax, int nWidthChars);
  NumericalEditWithStep* GetNumericalEditWithStepById(const TAV::CStringT<char>& sId) const;
  DetailsElement* AddDetailsElement();
  DetailsElement* GetDetailsElementById(const TAV::CStringT<char>& sId) const;
  // The "hyperlink" class and the pointing hand; a click opens the link
  // unless it is "action link" (which only raises the markup events).
  void SetHyperlinkToText(CTavUIStatic* pStatic, const TAV::CStringT<char>& sLink);
  HtmlHyperlinkHandler* AddHyperlinkHandler(const TAV::CStringT<char16_t>& sUrl);
  // A multi-line edit for the element id; hosts may override.
  virtual CRefCountingPtr<ITavUIElement> CreateMultilineEdit(const TAV::CStringT<char>& sId);
  // A button whose click ends the window with the code; the markup dialog
  // offers the command to its handler first.
  virtual void SetButtonClosesWindow(ITavUIElement* pButton, int nCode);
  // List selectors (kinds 15, 16) come from the forms library, which
  // installs these hooks; without them a list selector ends the load.
  struct ListSelectorHooks {
    // A selector (15), or an item (16) of the parent table's selector (an
    // item without selector when the parent is none).
    CRefCountingPtr<ITavUIElement> (*pfnCreate)(EnTavUIElementType eKind,
                                                ITavUIElement* pParentTable) = nullptr;
    // One row of the selector: `BeginItem`, `AddRow` with the element,
    // `EndItem`.
    void (*pfnAddItem)(ITavUIElement* pSelector, ITavUIElement* pElement) = nullptr;
    void (*pfnSelect)(ITavUIElement* pSelector, int nIndex) = nullptr;
    int (*pfnGetClickedItem)(ITavUIElement* pSelector) = nullptr;
  };
  static void SetListSelectorHooks(const ListSelectorHooks& hooks);
  static const ListSelectorHooks& GetListSelectorHooks();
  CRefCountingPtr<ITavUIElement> CreateListSelectorElement(EnTavUIElementType eKind,
                                                           ITavUIElement* pParentTable);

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


  // The id-based API -------------------------------------------------------
  void SetFocusById(const TAV::CStringT<char>& sId) override;
  void SetVisible(const TAV::CStringT<char>& sId, bool bVisible) override;
  void SetEnabled(const TAV::CStringT<char>& sId, bool bEnabled) override;
  TAV::CStringT<char> GetText(const TAV::CStringT<char>& sId) override;
  void SetText(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sText) override;
  void AppendText(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sText) override;
  void AppendLine(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sText) override;
  bool GetCheckBoxCheck(const TAV::CStringT<char>& sId) override;
  void SetCheckBoxCheck(const TAV::CStringT<char>& sId, bool bCheck) override;
  int32_t GetItemCount(const TAV::CStringT<char>& sId) override;
  int32_t GetIndexOfSelectedItem(const TAV::CStringT<char>& sId) override;
  void SetSelectedItem(const TAV::CStringT<char>& sId, int32_t nIndex) override;
  void AddItem(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sText) override;
  void RemoveItem(const TAV::CStringT<char>& sId, int32_t nIndex) override;
  int32_t GetNumericValue(const TAV::CStringT<char>& sId) override;
  void SetNumericValue(const TAV::CStringT<char>& sId, int32_t nValue) override;
  void SetProgressRange(const TAV::CStringT<char>& sId, int32_t nMax) override;
  void SetProgressValue(const TAV::CStringT<char>& sId, int32_t nPos) override;
  void SetImageName(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sName) override;
  void SetHtmlProperty(const TAV::CStringT<char>& sId, const TAV::CStringT<char>& sName,
                       const TAV::CStringT<char>& sValue) override;
  // A select's items replaced by the texts, the index selected; false
  // (soft assertion) for any other id.
  bool SetSelect(const TAV::CStringT<char>& sId, const std::vector<TAV::CStringT<char>>& aItems,
                 int32_t nIndex);
  ITavUIElement* GetButton(const TAV::CStringT<char>& sId) const {
    return GetElementByTypeAndId(enElement_Button, sId);
  }
  ITavUIElement* GetPicture(const TAV::CStringT<char>& sId) const {
    return GetElementByTypeAndId(enElement_Picture, sId);
  }
  ITavUIElement* GetEdit(const TAV::CStringT<char>& sId) const {
    return GetElementByTypeAndId(enElement_Edit, sId);
  }

  // For the asynchronous proxy ---------------------------------------------
  ITavUIElement* GetElementToUpdateById(const TAV::CStringT<char>& sId) override;
  // Created on the first call, which must come from the GUI thread.
  TavTaskExecContext* GetAsyncTaskContext() override;
  // Forwards to HandleHtmlEvent.
  void PassHtmlEvent(const TAV::CStringT<char>& sEventId, CTavUIEvent* pEvent,
                     bool& bPassOn) override;
  // Hosts that use HtmlHitTest override it; here a soft assertion.
  virtual void TranslateEventCoords(CTavUIEvent* pEvent);
  // Sets the pass-on flag to true; product dialogs override it.
  virtual void HandleHtmlEvent(const TAV::CStringT<char>& sEventId, CTavUIEvent* pEvent,
                               bool& bPassOn);

 private:
  class CContentHandler : public CTav1ArgEventHandlerT<CContentHandler, CTavUIEvent*> {
   public:
    explicit CContentHandler(CTavUIHtmlContainer* pOwner)
        : CTav1ArgEventHandlerT(this, &CContentHandler::Fire), m_pOwner(pOwner) {}
    bool Fire(CTavUIEvent* pEvent) {
      return m_pOwner != nullptr && m_pOwner->HandleContentEvents(pEvent);
    }
    CTavUIHtmlContainer* m_pOwner;
  };
  void MakeHandlersInert();
  void MakeGuardsInert();

  std::vector<CRefCountingPtr<CContentHandler>> m_contentHandlers;
  std::vector<std::unique_ptr<NumericalEditWithStep>> m_numericEdits;
  std::vector<std::unique_ptr<DetailsElement>> m_details;
  std::vector<std::unique_ptr<HtmlHyperlinkHandler>> m_hyperlinks;
  TAV::CTavMap<TAV::CStringT<char>, std::shared_ptr<CTavUIRadioGroup>> m_radioGroups;
  // Click handlers bound to companion objects, made inert before they go.
  std::vector<CRefCountingPtr<ITavReference>> m_guards;
 public:
  // The handler for a companion's click (false once the container is gone).
  CRefCountingPtr<ITavUISimpleListener> GuardedHandler(std::function<bool()> fn);
 private:
  std::vector<std::unique_ptr<HtmlEventListener>> m_listeners;
  TAV::CTavMap<TAV::CStringT<char>, EnTavUIElementType> m_kinds;
  TAV::CTavMap<TAV::CStringT<char>, ITavUIElement*> m_elements;
  TAV::CTavMap<TAV::CStringT<char>, TAV::CStringT<char>> m_constants;
  TAV::CStringT<char> m_sTitle;
  std::unique_ptr<TavTaskExecContext> m_pTaskContext;
};
