// tav-ui-frame.h: frame elements, which stand in a layout for a target
// element and forward every element operation to it except focus.
//
// `CTavUIFrame` is a transparent wrapper of the element it is made with.
// `CTavUIButtonFrame` turns the element it is made with into a button: a
// picture becomes an image button showing a copy of the picture's image
// (and the picture, now the button's child, hands it every new image), a
// static text a push button with the static's text (or its text id), a
// table pane stays itself, anything else gets a push button captioned
// "Button". Its fluent setters reach the image button when the target is
// one, else the push button, else nothing.
//
// A pane holding a frame lays out, styles, shows and makes the views of
// the target (through the forwarded native interface); the target's parent
// is the pane. The frame itself is never focusable and never a push
// button, so it takes no part in focus traversal.
//
//   CTavUIButtonFrame* pFrame = nullptr;
//   pane->Layout().AddButtonFrame(pPicture, &pFrame);
//   pFrame->ToolbarButton()->Tooltip(u"Refresh");
//
// Ownership: the frame holds one reference on the element it was made with
// and one on its target (they may be one object). A frame made with a
// null element has no target; forwarding then reports "p!=NULL".
// Main (GUI) thread only.
#pragma once

#include "portable/core/tav-ref-ptr.h"
#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-setters.h"

class CTavUIButton;
class CTavUIImageButton;

class CTavUIFrameElementBase
    : public CTavReferenceCountingT<CTavUIFrameElementBase, ITavUIElement> {
 public:
  explicit CTavUIFrameElementBase(ITavUIElement* pElement) : m_pWrapped(pElement) {}

  ITavUIElement* GetTarget() const { return m_pSelf; }
  ITavUIElement* GetWrapped() const { return m_pWrapped; }

  // --- Focus: the frame takes no part.
  bool IsFocused() override { return false; }
  bool IsFocusable() override { return false; }
  bool IsPushButton() override { return false; }
  ITavUIElement* GetFocusedChild() override { return nullptr; }
  ITavUIElement* GetNextFocusable(ITavUIElement*, bool, bool) override { return nullptr; }
  ITavUIElement* UpdateFocusState(bool, bool, bool) override { return nullptr; }
  void OnChildElementFocus(ITavUIElement*, ITavUIElement*, bool) override {}
  void ResetFocusState(bool) override {}

  // --- Everything else goes to the target.
  bool GetPreferredSize(TavSize& size) override { return m_pSelf->GetPreferredSize(size); }
  TavSize GetMinSize() override { return m_pSelf->GetMinSize(); }
  bool AdjustSize(TavSize& size) override { return m_pSelf->AdjustSize(size); }
  TavRect GetPosition() override { return m_pSelf->GetPosition(); }
  void UpdateLayout(const TavRect& rc, bool b) override { m_pSelf->UpdateLayout(rc, b); }
  void Update(bool b) override { m_pSelf->Update(b); }
  void UpdateTextId() override { m_pSelf->UpdateTextId(); }
  void Offset(int nDx, int nDy) override { m_pSelf->Offset(nDx, nDy); }
  void ResetCache(int nFlags) override { m_pSelf->ResetCache(nFlags); }
  bool IsUptodate() override { return m_pSelf->IsUptodate(); }
  void SetVisible(bool b) override { m_pSelf->SetVisible(b); }
  bool IsVisible() override { return m_pSelf->IsVisible(); }
  void SetEnabled(bool b) override { m_pSelf->SetEnabled(b); }
  bool IsEnabled() override { return m_pSelf->IsEnabled(); }
  ITavUIElement* SetFocus() override { return m_pSelf->SetFocus(); }
  ITavUIElement* GetUIElement(EnUIElement kind) override { return m_pSelf->GetUIElement(kind); }
  CTavUIResourceManager* GetResourceManager() const override {
    return m_pSelf->GetResourceManager();
  }
  void SetProperty(int nId, const CTavUIVariant& v) override { m_pSelf->SetProperty(nId, v); }
  const CTavUIVariant* GetStyleProp(int nId) const override { return m_pSelf->GetStyleProp(nId); }
  const CTavUIStylePropertySet& GetEffectiveStyle() const override {
    return m_pSelf->GetEffectiveStyle();
  }
  CTavUIVariant GetScaledStyleProp(int nId) const override {
    return m_pSelf->GetScaledStyleProp(nId);
  }
  void InitializeStyle(const CTavUIStyleSheetBase* pSheet, const CTavUIStyleSelector* pSelector,
                       const CTavUIStylePropertySet* pParentStyle) override {
    m_pSelf->InitializeStyle(pSheet, pSelector, pParentStyle);
  }
  void UpdateStylePropFromParent(int nId, const CTavUIVariant& v) override {
    m_pSelf->UpdateStylePropFromParent(nId, v);
  }
  void UpdateStyle(const CTavUIStyleSelector* pSelector,
                   const CTavUIStylePropertySet* pParentStyle) override {
    m_pSelf->UpdateStyle(pSelector, pParentStyle);
  }
  void UpdateDynamicStyle(const CTavUIStyleSelector* pSelector) override {
    m_pSelf->UpdateDynamicStyle(pSelector);
  }
  void SetClass(const char* pszClass) override { m_pSelf->SetClass(pszClass); }
  void ReplaceClasses(const CTavUIStyleSelector* pAdd,
                      const CTavUIStyleSelector* pRemove) override {
    m_pSelf->ReplaceClasses(pAdd, pRemove);
  }
  const CTavUIStyleSelector& GetStyleSelector() const override {
    return m_pSelf->GetStyleSelector();
  }
  void RenewFont() override { m_pSelf->RenewFont(); }
  void SetColor(const CTavUIColor* pColor) override { m_pSelf->SetColor(pColor); }
  void SetFont(const CTavUIFont* pFont) override { m_pSelf->SetFont(pFont); }
  int GetID() const override { return m_pSelf->GetID(); }
  bool GetCursor(CTavUIImage*& pCursor) override { return m_pSelf->GetCursor(pCursor); }
  void SetCursor(CTavUIImage* pCursor) override { m_pSelf->SetCursor(pCursor); }
  void SetWindowFlags(int nFlags) override { m_pSelf->SetWindowFlags(nFlags); }
  int GetWindowFlags() override { return m_pSelf->GetWindowFlags(); }
  void SetLayoutDirection(EnLayoutDirection d) override { m_pSelf->SetLayoutDirection(d); }
  EnLayoutDirection GetLayoutDirection() const override { return m_pSelf->GetLayoutDirection(); }
  void SetParentElement(ITavUIElement* pParent) override { m_pSelf->SetParentElement(pParent); }
  void OnRemovedFromParent() override { m_pSelf->OnRemovedFromParent(); }
  ITavUIElement* GetParentElement() const override { return m_pSelf->GetParentElement(); }
  ITavUIElement* FindElementByPoint(int nX, int nY) override {
    return m_pSelf->FindElementByPoint(nX, nY);
  }
  bool GetTooltip(const TavPoint& pt, TAV::CStringT<char16_t>& sText,
                  ITavUIElement** ppCustom) override {
    return m_pSelf->GetTooltip(pt, sText, ppCustom);
  }
  void SetTooltipText(const TAV::CStringT<char16_t>& s) override { m_pSelf->SetTooltipText(s); }
  bool GetHelpText(TAV::CStringT<char16_t>& s) override { return m_pSelf->GetHelpText(s); }
  unsigned int GetHelpTextID() override { return m_pSelf->GetHelpTextID(); }
  bool FireEvent(CTavUIEvent* pEvent) override { return m_pSelf->FireEvent(pEvent); }
  void AddEventListener(int nCode, ITavUIEventListener* p) override {
    m_pSelf->AddEventListener(nCode, p);
  }
  void AddSimpleEventListener(int nCode, ITavUISimpleListener* p) override {
    m_pSelf->AddSimpleEventListener(nCode, p);
  }
  void DetachAllEventListeners(int nCode) override { m_pSelf->DetachAllEventListeners(nCode); }
  void DetachAllCallbacks() override { m_pSelf->DetachAllCallbacks(); }
  TAV::CStringT<char16_t> GetTag() const override { return m_pSelf->GetTag(); }
  TAV::CStringT<char16_t> ToString() const override { return m_pSelf->ToString(); }
  void* GetNativeInterface() override { return m_pSelf->GetNativeInterface(); }
  ITavUIHtmlHost* GetHtmlHost() override { return m_pSelf->GetHtmlHost(); }
  void Uninitialize(bool b) override { m_pSelf->Uninitialize(b); }
  bool IsInitialized() const override { return m_pSelf->IsInitialized(); }
  void SetUndoTag(const CTavUIUndoTag& tag) override { m_pSelf->SetUndoTag(tag); }
  void SetUndoQueue(ITavUIUndoQueue* p) override { m_pSelf->SetUndoQueue(p); }
  void UndoRedo(bool bUndo, const ITavUIUndoData* p) override { m_pSelf->UndoRedo(bUndo, p); }
  CTavUIVariant GetValue() override { return m_pSelf->GetValue(); }
  void SetValue(const CTavUIVariant& v) override { m_pSelf->SetValue(v); }
  TavRect GetScreenPosition() override { return m_pSelf->GetScreenPosition(); }

 protected:
  ~CTavUIFrameElementBase() override = default;

  CRefCountingPtr<ITavUIElement> m_pWrapped;  // the element given (may be null)
  CRefCountingPtr<ITavUIElement> m_pSelf;     // the target; null until initialised
};

class CTavUIFrame : public CTavUIFrameElementBase,
                    public CTavUIElementBaseSettingsT<CTavUIFrame> {
 public:
  using CTavUIFrameElementBase::SetProperty;
  explicit CTavUIFrame(ITavUIElement* pElement);
  // The integer is not used.
  CTavUIFrame(int nUnused, ITavUIElement* pElement);
  // The target becomes the wrapped element (its one reference moves).
  void Initialize();

 protected:
  ~CTavUIFrame() override = default;
};

class CTavUIButtonFrame : public CTavUIFrameElementBase,
                          public CTavUIElementBaseSettingsT<CTavUIButtonFrame> {
 public:
  using CTavUIFrameElementBase::SetProperty;
  explicit CTavUIButtonFrame(ITavUIElement* pElement);

  // The target as a push button or an image button, or null.
  CTavUIButton* GetButton() const;
  CTavUIImageButton* GetImageButton() const;

  // Setters of the image button when the target is one, else of the push
  // button, else none.
  void SetPressed(bool b);
  CTavUIButtonFrame* Checked(bool b);
  CTavUIButtonFrame* TooltipTextID(int nId);
  CTavUIButtonFrame* Tooltip(const char16_t* pszText);
  CTavUIButtonFrame* Visible(bool b);
  CTavUIButtonFrame* Enabled(bool b);
  CTavUIButtonFrame* PushLike(bool b);
  CTavUIButtonFrame* ToolbarButton();
  CTavUIButtonFrame* ToolbarDropdown() { return this; }
  CTavUIButtonFrame* Size(int w, int h);
  CTavUIButtonFrame* ClosesWindow(int nCode);
  CTavUIButtonFrame* ID(int nId);
  CTavUIButtonFrame* Focusable(const CTavUIVariant& v);
  CTavUIButtonFrame* Tag(const char16_t* pszText);

 protected:
  ~CTavUIButtonFrame() override;
  // Makes the target from the wrapped element (see the file comment).
  virtual void Initialize();

 private:
  template <class F>
  CTavUIButtonFrame* Apply(F f);
};
