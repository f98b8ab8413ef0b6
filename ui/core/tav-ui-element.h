// tav-ui-element.h: the element interface `ITavUIElement` and its base
// implementation `CTavUIElementBase`.
//
// Every window is a tree of elements. A parent holds each child through a
// counted pointer in its container (tav-ui-container.h); the child keeps an
// uncounted link to its parent, which is cleared (`OnRemovedFromParent`,
// `SetParentElement(nullptr)`) before the child goes. A new element has
// count 0: the first counted pointer that takes it brings it to 1.
//
// The base's behaviour, by concern:
//  - identity, tree links, life cycle, texts by string or id
//    (tav-ui-element.cpp);
//  - sizing and the layout protocol: minimum, preferred and adjusted sizes
//    from the element's measurement (`Do*` hooks) and its style, insets,
//    limits, caches, and `ResetCache`, which climbs to the topmost element
//    and ends in its `OnLayoutChanged` (tav-ui-element-layout.cpp);
//  - visibility, enabling and focus (tav-ui-element-focus.cpp);
//  - events, listeners, tooltips and help (tav-ui-element-events.cpp);
//  - style application: the effective style from the sheet, the own
//    properties and the inherited ones, the dynamic layer from the
//    pseudo-classes, and the element side of undo (tav-ui-element-style.cpp).
//
// The native layer derives (`CTavUIElementNativeBase`, `CTavUIPane` in
// ui/qt): it implements `GetNativeInterface`, `GetScreenPosition` and
// `OnLayoutChanged`, measures through the `Do*` hooks, keeps the focused
// child of containers and sets the initialised flags through
// `SetInitialized`. Tests derive a plain element of their own.
//
// Assertions carry the conditions' texts; level 0 reports and goes on.
//
// Thread-safety: main (GUI) thread only, no locks; only reference counts
// change atomically.
#pragma once

#include "portable/core/tav-list.h"
#include "portable/core/tav-map.h"
#include "portable/core/tav-ref-ptr.h"
#include "portable/core/tav-string.h"
#include "portable/core/tav-string-traits.h"
#include "ui/core/tav-ui-delegates.h"
#include "ui/core/tav-ui-event.h"
#include "ui/core/tav-ui-geometry.h"
#include "ui/core/tav-ui-resources.h"
#include "ui/core/tav-ui-style-props.h"
#include "ui/core/tav-ui-undo-tag.h"
#include "ui/core/tav-ui-variant.h"

class CTavUIStyleSheetBase;
class ITavUIHtmlHost;
class ITavUIElement;

// A selector: style classes, pseudo-class strings and level separators.
using CTavUIStyleSelector = TAV::CTavList<TAV::CStringT<char>>;
// Changed property ids: true when the value changed, false when only its form.
using CTavUIStyleChanges = TAV::CTavMap<int, bool>;

// The listener interfaces of the element's sinks.
using ITavUISimpleListener = ITavDelegate_Ret0T<ITavReference, bool>;
using ITavUIEventListener = ITavDelegate_Ret1T<ITavReference, bool, CTavUIEvent*>;
using ITavUIUndoneRedoneListener = ITavDelegate_Ret1T<ITavReference, bool, bool>;
using ITavUITooltipListener = ITavDelegate_Ret1T<ITavReference, bool, TAV::CStringT<char16_t>*>;
using ITavUICustomTooltipListener = ITavDelegate_Ret1T<ITavReference, bool, ITavUIElement**>;

using CTavUISimpleEventSink = CTavEventSinkT<CRefCountingPtr<ITavUISimpleListener>>;
using CTavUIEventSink = CTavEventSinkT<CRefCountingPtr<ITavUIEventListener>>;
using CTavUIUndoneRedoneSink = CTavEventSinkT<CRefCountingPtr<ITavUIUndoneRedoneListener>>;
using CTavUITooltipSink = CTavEventSinkT<CRefCountingPtr<ITavUITooltipListener>>;
using CTavUICustomTooltipSink = CTavEventSinkT<CRefCountingPtr<ITavUICustomTooltipListener>>;

// The element interface. All operations are abstract; their order is the
// order of the slots.
class ITavUIElement : public ITavReference {
 public:
  // Kinds of element a focus search asks for.
  enum EnUIElement {
    enFirstFocusable = 0,
    enLastFocusable = 1,
    enDefaultFocus = 2,
    enUIElement3 = 3,  // no element answers it for itself
    enUIElement4 = 4,  // no element answers it for itself
  };
  enum EnLayoutDirection { enLayoutDefault = 0, enLayoutLTR = 1, enLayoutRTL = 2 };
  enum EnEventCodes {
    enEvent_Click = 1,
    enEvent_Focus = 2,
    enEvent_Blur = 3,
    enEvent_Mouse = 4,
    enEvent_Keyboard = 5,
    enEvent_ContextMenu = 6,
    enEvent_Change = 7,
    enEvent_Command = 8,
    enEvent_Initialized = 10,
    enEvent_Uninitialized = 11,
    enEvent_Undone = 14,
    enEvent_Redone = 15,
    enEvent_DropDownOpened = 16,
    enEvent_DropDownClosed = 17,
  };
  enum EnMouseEventCodes {
    enMouse_Entered = 1,
    enMouse_Moved = 2,
    enMouse_Exited = 3,
    enMouse_Button = 4,
    enMouse_Dragged = 5,
  };
  enum EnMouseButton { enButton_Left = 1, enButton_Right = 2, enButton_Other = 3 };

  // Sizing and layout.
  virtual bool GetPreferredSize(TavSize& size) = 0;
  virtual TavSize GetMinSize() = 0;
  virtual bool AdjustSize(TavSize& size) = 0;
  virtual TavRect GetPosition() = 0;
  virtual void UpdateLayout(const TavRect& rc, bool bVisible) = 0;
  virtual void Update(bool bForce) = 0;
  virtual void UpdateTextId() = 0;
  virtual void Offset(int nDx, int nDy) = 0;
  virtual void ResetCache(int nFlags) = 0;
  virtual bool IsUptodate() = 0;
  // Visibility, enabling, focus.
  virtual void SetVisible(bool bVisible) = 0;
  virtual bool IsVisible() = 0;
  virtual void SetEnabled(bool bEnabled) = 0;
  virtual bool IsEnabled() = 0;
  virtual ITavUIElement* SetFocus() = 0;
  virtual ITavUIElement* UpdateFocusState(bool bFire, bool bToParent, bool bForce) = 0;
  virtual bool IsFocused() = 0;
  virtual bool IsFocusable() = 0;
  virtual bool IsPushButton() = 0;
  virtual ITavUIElement* GetUIElement(EnUIElement kind) = 0;
  virtual ITavUIElement* GetNextFocusable(ITavUIElement* pFrom, bool bFirst, bool bSecond) = 0;
  virtual ITavUIElement* GetFocusedChild() = 0;
  virtual void OnChildElementFocus(ITavUIElement* pFocused, ITavUIElement* pChild, bool bFire) = 0;
  virtual void ResetFocusState(bool bFire) = 0;
  virtual CTavUIResourceManager* GetResourceManager() const = 0;
  // Style.
  virtual void SetProperty(int nId, const CTavUIVariant& value) = 0;
  virtual const CTavUIVariant* GetStyleProp(int nId) const = 0;
  virtual const CTavUIStylePropertySet& GetEffectiveStyle() const = 0;
  virtual CTavUIVariant GetScaledStyleProp(int nId) const = 0;
  virtual void InitializeStyle(const CTavUIStyleSheetBase* pSheet,
                               const CTavUIStyleSelector* pParentSelector,
                               const CTavUIStylePropertySet* pParentStyle) = 0;
  virtual void UpdateStylePropFromParent(int nId, const CTavUIVariant& value) = 0;
  virtual void UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                           const CTavUIStylePropertySet* pParentStyle) = 0;
  virtual void UpdateDynamicStyle(const CTavUIStyleSelector* pParentSelector) = 0;
  virtual void SetClass(const char* pszClass) = 0;
  virtual void ReplaceClasses(const CTavUIStyleSelector* pAdd,
                              const CTavUIStyleSelector* pRemove) = 0;
  virtual const CTavUIStyleSelector& GetStyleSelector() const = 0;
  virtual void RenewFont() = 0;
  virtual void SetColor(const CTavUIColor* pColor) = 0;
  virtual void SetFont(const CTavUIFont* pFont) = 0;
  // Identity and small accessors.
  virtual int GetID() const = 0;
  virtual bool GetCursor(CTavUIImage*& pCursor) = 0;
  virtual void SetCursor(CTavUIImage* pCursor) = 0;
  virtual void SetWindowFlags(int nFlags) = 0;
  virtual int GetWindowFlags() = 0;
  virtual void SetLayoutDirection(EnLayoutDirection direction) = 0;
  virtual EnLayoutDirection GetLayoutDirection() const = 0;
  // Tree links.
  virtual void SetParentElement(ITavUIElement* pParent) = 0;
  virtual void OnRemovedFromParent() = 0;
  virtual ITavUIElement* GetParentElement() const = 0;
  virtual ITavUIElement* FindElementByPoint(int nX, int nY) = 0;
  // Tooltips, help, events.
  virtual bool GetTooltip(const TavPoint& pt, TAV::CStringT<char16_t>& sText,
                          ITavUIElement** ppCustom) = 0;
  virtual void SetTooltipText(const TAV::CStringT<char16_t>& sText) = 0;
  virtual bool GetHelpText(TAV::CStringT<char16_t>& sText) = 0;
  virtual unsigned int GetHelpTextID() = 0;
  virtual bool FireEvent(CTavUIEvent* pEvent) = 0;
  virtual void AddEventListener(int nCode, ITavUIEventListener* pListener) = 0;
  virtual void AddSimpleEventListener(int nCode, ITavUISimpleListener* pListener) = 0;
  virtual void DetachAllEventListeners(int nCode) = 0;
  virtual void DetachAllCallbacks() = 0;
  virtual TAV::CStringT<char16_t> GetTag() const = 0;
  virtual TAV::CStringT<char16_t> ToString() const = 0;
  // The native object behind the element (the native layer's widget).
  virtual void* GetNativeInterface() = 0;
  virtual ITavUIHtmlHost* GetHtmlHost() = 0;
  virtual void Uninitialize(bool bDestroying) = 0;
  virtual bool IsInitialized() const = 0;
  // Undo.
  virtual void SetUndoTag(const CTavUIUndoTag& tag) = 0;
  virtual void SetUndoQueue(ITavUIUndoQueue* pQueue) = 0;
  virtual void UndoRedo(bool bUndo, const ITavUIUndoData* pData) = 0;
  // Value.
  virtual CTavUIVariant GetValue() = 0;
  virtual void SetValue(const CTavUIVariant& value) = 0;
  // Where the element is on the screen.
  virtual TavRect GetScreenPosition() = 0;
};

// What the native layer hands an element that draws itself: its drawing
// context (not owned) and a text.
class CTavUIElementDrawContext {
 public:
  void* m_pContext = nullptr;       // the native painter, not owned
  TAV::CStringT<char16_t> m_sText;
};

// Follows the parent links up and returns the element without a parent
// (the element itself when it has none).
ITavUIElement* TavUIGetTopParentElement(ITavUIElement* pElement);

// The base of every element. Abstract: `GetNativeInterface`,
// `GetScreenPosition` and `OnLayoutChanged` are left to the native layer
// (or a test's plain element).
class CTavUIElementBase : public CTavReferenceCountingT<CTavUIElementBase, ITavUIElement> {
 public:
  using TextIdTranslator = bool (*)(unsigned int nId, TAV::CStringT<char16_t>& sText);

  // A text given as a string or as a text id resolved by the class-wide
  // translator (the translation is kept once the translator knows the id).
  class CStringOrID {
   public:
    using tav_relocatable = std::true_type;

    CStringOrID() = default;
    CStringOrID(const TAV::CStringT<char16_t>& s) : m_sText(s) {}
    CStringOrID(int nId) : m_nId(static_cast<unsigned int>(nId)) {}

    // The text: the string, or the translation of the id (asked again
    // while the translator does not know it; empty then).
    const TAV::CStringT<char16_t>& GetString() const;
    unsigned int GetID() const { return m_nId; }
    // False when an id is set; else whether the text is empty.
    bool IsEmpty() const { return m_nId == 0 && m_sText.IsEmpty(); }
    bool IsEqualString(const CStringOrID& other) const;
    // Copies id and text; answers whether the resolved texts differed.
    bool Assign(const CStringOrID& other);
    bool SetString(const TAV::CStringT<char16_t>& s) { return Assign(CStringOrID(s)); }
    bool SetID(unsigned int nId) { return Assign(CStringOrID(static_cast<int>(nId))); }
    void Empty() {
      m_nId = 0;
      m_sText.Empty();
    }

   private:
    unsigned int m_nId = 0;                   // 0: no id
    mutable TAV::CStringT<char16_t> m_sText;  // the string, or the cached translation
  };

  // REQUIRES: the parent link is not counted; pass null for a root.
  explicit CTavUIElementBase(ITavUIElement* pParent);
  CTavUIElementBase(const CTavUIElementBase&) = delete;
  CTavUIElementBase& operator=(const CTavUIElementBase&) = delete;

  // --- Sizing and layout (tav-ui-element-layout.cpp)
  bool GetPreferredSize(TavSize& size) override;
  TavSize GetMinSize() override;
  bool AdjustSize(TavSize& size) override;
  TavRect GetPosition() override { return m_rcPosition; }
  void UpdateLayout(const TavRect& rc, bool bVisible) override;
  void Update(bool bForce) override;
  void UpdateTextId() override {}
  void Offset(int nDx, int nDy) override { m_rcPosition.OffsetRect(nDx, nDy); }
  // Flags: 0x1 the position, 0x2 the sizes (and the position), 0 both;
  // 0x100 tells nobody, 0x200 tells the parent even when nothing changed.
  void ResetCache(int nFlags) override;
  bool IsUptodate() override { return m_bPositionValid && m_bLayoutValid; }
  void SetLayoutDirection(EnLayoutDirection direction) override;
  EnLayoutDirection GetLayoutDirection() const override { return m_layoutDirection; }
  ITavUIElement* FindElementByPoint(int nX, int nY) override;

  // Insets: InsetX + scaled PaddingX + scaled EnlargeWidthBy/HeightBy.
  void AddInsets(TavSize& size) const;
  // A negative result becomes 0.
  void RemoveInsets(TavSize& size) const;
  void AddInsets(TavRect& rc) const;
  // Edges that cross collapse to their middle, (a + b + 1) / 2.
  void RemoveInsets(TavRect& rc) const;
  // Splits the delta into the four Inset properties, without the change
  // processing and without a cache reset.
  void SetInsetFromSizeDelta(const TavSize& delta);
  // Return whether they changed the size.
  bool ApplyMinLimits(TavSize& size) const;
  bool ApplyMaxLimits(TavSize& size) const;

  EnLayoutDirection GetEffectiveLayoutDirection() const;
  bool GetEffectiveLayoutIsRTL() const { return GetEffectiveLayoutDirection() == enLayoutRTL; }
  static bool IsDefaultRTLLayout() { return m_bDefaultLayoutIsRTL; }
  static void SetDefaultRTLLayout(bool bRTL) { m_bDefaultLayoutIsRTL = bRTL; }

  // --- Visibility, enabling, focus (tav-ui-element-focus.cpp)
  void SetVisible(bool bVisible) override;
  bool IsVisible() override;
  void SetEnabled(bool bEnabled) override;
  bool IsEnabled() override;
  ITavUIElement* SetFocus() override;
  ITavUIElement* UpdateFocusState(bool bFire, bool bToParent, bool bForce) override;
  bool IsFocused() override { return m_bFocused; }
  bool IsFocusable() override;
  bool IsPushButton() override { return false; }
  ITavUIElement* GetUIElement(EnUIElement kind) override;
  ITavUIElement* GetNextFocusable(ITavUIElement* pFrom, bool bFirst, bool bSecond) override;
  ITavUIElement* GetFocusedChild() override { return nullptr; }
  void OnChildElementFocus(ITavUIElement* pFocused, ITavUIElement* pChild, bool bFire) override;
  void ResetFocusState(bool bFire) override;
  // Visible here and in every ancestor.
  bool GetEffectiveVisible();

  // --- Style (tav-ui-element-style.cpp)
  CTavUIResourceManager* GetResourceManager() const override;
  void SetProperty(int nId, const CTavUIVariant& value) override;
  // Never null: the effective (before initialisation the own) value, else
  // the class default, else the global default.
  const CTavUIVariant* GetStyleProp(int nId) const override;
  const CTavUIStylePropertySet& GetEffectiveStyle() const override { return m_effectiveStyle; }
  // The properties set on the element itself (not inherited, not from a sheet).
  const CTavUIStylePropertySet& GetOwnStyle() const { return m_ownStyle; }
  // The value times the scale factor (id 6, 1/256 units), floored.
  CTavUIVariant GetScaledStyleProp(int nId) const override;
  void InitializeStyle(const CTavUIStyleSheetBase* pSheet,
                       const CTavUIStyleSelector* pParentSelector,
                       const CTavUIStylePropertySet* pParentStyle) override;
  void UpdateStylePropFromParent(int nId, const CTavUIVariant& value) override;
  void UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                   const CTavUIStylePropertySet* pParentStyle) override;
  void UpdateDynamicStyle(const CTavUIStyleSelector* pParentSelector) override;
  void SetClass(const char* pszClass) override;
  void ReplaceClasses(const CTavUIStyleSelector* pAdd,
                      const CTavUIStyleSelector* pRemove) override;
  const CTavUIStyleSelector& GetStyleSelector() const override { return m_styleSelector; }
  void RenewFont() override { FontChanged(); }
  void SetColor(const CTavUIColor* pColor) override;
  void SetFont(const CTavUIFont* pFont) override;

  // Path of selectors from the root (or after the parent's selector) to
  // this element; empty without a usable sheet.
  void ComputeEffectiveStyleSelector(const CTavUIStyleSelector* pParentSelector,
                                     CTavUIStyleSelector& out) const;
  // 0 no change, -1 a change of form only, 1 a change.
  int CompareStyleProp(int nId, const CTavUIVariant& value) const;
  // Whether the parent's value replaces the element's.
  bool GetInherited(const CTavUIStylePropertySet& set, int nId,
                    const CTavUIVariant& parentValue) const;
  void GetInherited(const CTavUIStylePropertySet& own, const CTavUIStylePropertySet& parent,
                    CTavUIStylePropertySet& out) const;
  // A new image (the caller owns it) for the effective style, else the
  // non-style background image (not owned; may be null).
  CTavUIImage* GetEffectiveImage() const;
  static const CTavUIVariant& GetGlobalDefaultStyle(int nId);
  static bool DoesPropertyChangingRequireUpdate(int nId);

  // --- Identity, tree, life cycle (tav-ui-element.cpp)
  int GetID() const override { return m_nID; }
  bool GetCursor(CTavUIImage*& pCursor) override;
  void SetCursor(CTavUIImage* pCursor) override;
  void SetWindowFlags(int nFlags) override { m_nWindowFlags = nFlags; }
  int GetWindowFlags() override { return m_nWindowFlags; }
  void SetParentElement(ITavUIElement* pParent) override;
  void OnRemovedFromParent() override { m_pParentElement = nullptr; }
  ITavUIElement* GetParentElement() const override { return m_pParentElement; }
  int GetTreeLevel() const;
  TAV::CStringT<char16_t> GetTag() const override { return m_sTag; }
  void SetTag(const TAV::CStringT<char16_t>& sTag) { m_sTag = sTag; }
  void SetID(int nID) { m_nID = nID; }
  int GetCommandID() const { return m_nCommandID; }
  void SetCommandID(int nCommandID) { m_nCommandID = nCommandID; }
  bool GetDelayInit() const { return m_bDelayInit; }
  void SetDelayInit(bool bDelayInit) { m_bDelayInit = bDelayInit; }
  TAV::CStringT<char16_t> ToString() const override;
  ITavUIHtmlHost* GetHtmlHost() override { return nullptr; }
  void Uninitialize(bool bDestroying) override;
  bool IsInitialized() const override { return m_bInitialized; }
  CTavUIVariant GetValue() override;
  void SetValue(const CTavUIVariant& value) override;

  static void SetTextIDTranslator(TextIdTranslator pfIdTranslator);
  static TextIdTranslator GetTextIDTranslator() { return m_pfTextIdTranslator; }

  // --- Undo, element side (tav-ui-element-style.cpp)
  void SetUndoTag(const CTavUIUndoTag& tag) override { m_undoTag = tag; }
  void SetUndoQueue(ITavUIUndoQueue* pQueue) override { m_pUndoQueue = pQueue; }
  void UndoRedo(bool bUndo, const ITavUIUndoData* pData) override;
  const CTavUIUndoTag& GetUndoTag() const { return m_undoTag; }
  ITavUIUndoQueue* GetUndoQueue() const { return m_pUndoQueue; }

  // --- Events, tooltips, help (tav-ui-element-events.cpp)
  bool GetTooltip(const TavPoint& pt, TAV::CStringT<char16_t>& sText,
                  ITavUIElement** ppCustom) override;
  void SetTooltipText(const TAV::CStringT<char16_t>& sText) override;
  bool GetHelpText(TAV::CStringT<char16_t>& sText) override;
  unsigned int GetHelpTextID() override { return m_helpText.GetID(); }
  bool FireEvent(CTavUIEvent* pEvent) override;
  void AddEventListener(int nCode, ITavUIEventListener* pListener) override;
  void AddSimpleEventListener(int nCode, ITavUISimpleListener* pListener) override;
  void DetachAllEventListeners(int nCode) override;
  void DetachAllCallbacks() override;
  // A default event of the code and bubble flag, through `FireEvent`.
  bool FireSimpleEvent(int nCode, bool bBubble);
  bool HasEventHandlers(int nCode);
  void UpdateMouseState(const CTavUIEvent* pEvent);
  bool HasTooltip();
  bool HasHelp() { return !m_helpText.IsEmpty(); }
  void SetTooltip(const CStringOrID& tooltip) { m_tooltip.Assign(tooltip); }
  void SetHelpText(const CStringOrID& help) { m_helpText.Assign(help); }
  const CStringOrID& GetTooltipText() const { return m_tooltip; }
  const CStringOrID& GetHelpTextValue() const { return m_helpText; }
  bool IsHovered() const { return m_bHovered; }
  bool IsPressed() const { return m_bPressed; }

  // The twelve sinks (named apart from the fluent setters `OnClick`, ...);
  // code adds to those without an adding operation here directly.
  CTavUISimpleEventSink m_OnClick;
  CTavUISimpleEventSink m_OnFocus;
  CTavUISimpleEventSink m_OnBlur;
  CTavUIEventSink m_OnMouseEvent;
  CTavUIEventSink m_OnKeyboardEvent;
  CTavUISimpleEventSink m_OnChange;
  CTavUIEventSink m_OnContextMenu;
  CTavUIEventSink m_OnCommand;
  CTavUIUndoneRedoneSink m_OnUndoneRedone;
  CTavUITooltipSink m_OnTooltip;
  CTavUICustomTooltipSink m_OnCustomTooltip;
  CTavUIEventSink m_OnEvent;

 protected:
  // Reports "m_pParentElement==NULL" (level 0) when a parent is still set.
  ~CTavUIElementBase() override;

  // Style hooks (tav-ui-element-style.cpp).
  virtual void FontChanged();
  virtual void InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                        const CTavUIStylePropertySet* pParentStyle);
  virtual void InitializeDynamicStyle(const CTavUIStyleSelector& selector);
  virtual void InitializeChildrenStyle(const CTavUIStyleSelector& selector) { (void)selector; }
  virtual void UpdateStyleProperty(int nId, const CTavUIVariant& value);
  virtual void UpdateChildrenStyle(int nId, const CTavUIVariant& value) {
    (void)nId;
    (void)value;
  }
  virtual void UpdateChildrenStyle(const CTavUIStyleSelector& selector,
                                   const CTavUIStylePropertySet& style) {
    (void)selector;
    (void)style;
  }
  virtual void UpdateChildrenDynamicStyle(const CTavUIStyleSelector& selector) { (void)selector; }
  // Whether the changes need a new layout; a font change calls FontChanged.
  virtual bool ApplyStyleChanges(const CTavUIStyleChanges& changes);
  // The class default of the id: the inherited marker for 6, 23-27 and 81.
  virtual const CTavUIVariant& GetDefaultStyle(int nId) const;

  // Measurement hooks (tav-ui-element-layout.cpp).
  virtual TavSize DoGetMinSize() { return TavSize(); }
  virtual bool DoGetPreferredSize(TavSize& size) {
    (void)size;
    return false;
  }
  virtual bool DoAdjustSize(TavSize& size);
  virtual void DoUpdateLayout(const TavRect& rc, bool bVisible) {
    (void)rc;
    (void)bVisible;
  }
  // The base reports "FALSE" (level 0) and answers true.
  virtual bool EnsureInitialized();
  virtual bool IsPosUptodate(const TavRect& rc, bool bVisible) const;
  // The topmost element's layout must be redone.
  virtual void OnLayoutChanged() = 0;
  virtual void FinishUpdate(const TavRect& rc, bool bVisible);

  // Sinks by code (tav-ui-element-events.cpp): 4, 5, 6, 8 and 1, 2, 3, 7.
  virtual CTavUIEventSink* GetEventSink(int nCode);
  virtual CTavUISimpleEventSink* GetSimpleEventSink(int nCode);

  // Focus hooks (tav-ui-element-focus.cpp).
  virtual void NotifyParentAboutFocusChange(ITavUIElement* pFocused, bool bFire) {
    (void)pFocused;
    (void)bFire;
  }
  virtual void SetFocusedChild(ITavUIElement* pChild) { (void)pChild; }
  // 'd' alone when disabled; else 'p' (hovered and pressed), 'h' or 'i',
  // then 'f' when focused; each as a pseudo-class string.
  virtual void GetPseudoClasses(CTavUIStyleSelector& out);

  // For the native layer's initialisation.
  void SetInitialized(bool bInitialized) { m_bInitialized = bInitialized; }
  void SetInitializationBegun(bool bBegun) { m_bInitializationBegun = bBegun; }
  bool IsInitializationBegun() const { return m_bInitializationBegun; }

  const CTavUIStyleSheetBase* GetStyleSheet() const { return m_pStyleSheet; }

  // Removes the pseudo-class strings from the own selector; adds their
  // letters to `letters` when given.
  void RemovePseudoClasses(TAV::CStringT<char>* pLetters);
  // The parent's effective style, or null without a parent.
  const CTavUIStylePropertySet* GetParentEffectiveStyle() const;
  // Records old against the current effective style and resets the layout
  // when needed (steps shared by UpdateStyle and UpdateDynamicStyle).
  void RecordStyleChanges(const CTavUIStylePropertySet& old, CTavUIStyleChanges& changes) const;

 private:
  friend class CTavUIElementBaseTest;

  // Takes a reference into spHold (when empty) while a counted pointer
  // holds the element; leaves it empty otherwise (see FireEvent).
  void KeepAlive(CRefCountingPtr<ITavUIElement>& spHold);

  CTavUIImage* m_pCursor = nullptr;  // not owned
  int m_nID = -1;
  int m_nCommandID = -1;
  bool m_bDelayInit = false;
  CStringOrID m_tooltip;
  CStringOrID m_helpText;
  TAV::CStringT<char16_t> m_sTag;
  int m_nWindowFlags = 0;
  EnLayoutDirection m_layoutDirection = enLayoutDefault;
  ITavUIElement* m_pParentElement;  // not counted
  bool m_bInitialized = false;
  bool m_bInitializationBegun = false;
  bool m_bLayoutValid = false;
  bool m_bLaidOutVisible = false;
  bool m_bPositionValid = false;
  TavRect m_rcPosition;
  bool m_bPreferredSizeValid = false;
  TavSize m_preferredSize;
  bool m_bMinSizeValid = false;
  TavSize m_minSize;
  TAV::CTavMap<TavSize, TavSize> m_adjustCache;  // at most 11 entries
  // The last proposal the element left as it was (`AdjustSize` false),
  // dropped with the adjust cache.
  bool m_bUnchangedAdjustValid = false;
  TavSize m_unchangedAdjust;
  bool m_bUptodate = false;
  int m_nLastEffectiveLayoutDirection = 0;
  CTavUIUndoTag m_undoTag;
  ITavUIUndoQueue* m_pUndoQueue = nullptr;  // not counted
  bool m_bFocused = false;
  bool m_bHovered = false;
  bool m_bPressed = false;
  CTavUIStylePropertySet m_ownStyle;
  CTavUIStyleSelector m_styleSelector;
  bool m_bEffectiveStyleInitialized = false;
  const CTavUIStyleSheetBase* m_pStyleSheet = nullptr;  // not owned
  CTavUIStylePropertySet m_effectiveStyle;
  CTavUIImage* m_pBackgroundImage = nullptr;  // not owned
  CTavUIVariant m_sheetEnabled;               // the sheet's Enabled at the last init

  static TextIdTranslator m_pfTextIdTranslator;
  static bool m_bDefaultLayoutIsRTL;
};
