// test-elements.h: plain elements for the toolkit core's tests.
//
// `CTestElement` measures fixed sizes and counts the layout requests that
// reach it as the topmost element; `CTestPane` keeps its children in a
// `CTavUIContainer`, sets their parent links, passes style passes down and
// keeps the focused child, the way the native panes do. No view exists.
#pragma once

#include "ui/core/tav-ui-container.h"
#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-style-sheet.h"

namespace zemo::test {

class CTestElement : public CTavUIElementBase {
 public:
  explicit CTestElement(ITavUIElement* pParent = nullptr) : CTavUIElementBase(pParent) {}

  // The measurement; a preferred size only when one is set.
  TavSize m_minMeasure;
  bool m_bHasPreferred = false;
  TavSize m_preferredMeasure;
  int m_nLayoutChanged = 0;   // OnLayoutChanged calls at the top
  int m_nDoUpdateLayout = 0;  // DoUpdateLayout calls

  void* GetNativeInterface() override { return nullptr; }
  TavRect GetScreenPosition() override { return GetPosition(); }
  void Initialize() { SetInitialized(true); }
  using CTavUIElementBase::GetOwnStyle;

 protected:
  void OnLayoutChanged() override { m_nLayoutChanged++; }
  TavSize DoGetMinSize() override { return m_minMeasure; }
  bool DoGetPreferredSize(TavSize& size) override {
    if (!m_bHasPreferred) return false;
    size = m_preferredMeasure;
    return true;
  }
  void DoUpdateLayout(const TavRect& rc, bool bVisible) override {
    m_nDoUpdateLayout++;
    CTavUIElementBase::DoUpdateLayout(rc, bVisible);
  }
};

// A container element: children in order, parent links set on adding.
class CTestPane : public CTestElement, public CTavUIContainer {
 public:
  explicit CTestPane(ITavUIElement* pParent = nullptr) : CTestElement(pParent) {}
  ~CTestPane() override { DisconnectChildren(); }

  int AddElement(ITavUIElement* pElement) override {
    const int n = CTavUIContainer::AddElement(pElement);
    pElement->SetParentElement(this);
    return n;
  }
  void RemoveElement(ITavUIElement* pElement) override {
    CRefCountingPtr<ITavUIElement> spHold(pElement);
    if (m_spFocusedChild == pElement) m_spFocusedChild.Release();
    pElement->OnRemovedFromParent();
    CTavUIContainer::RemoveElement(pElement);
  }
  void DisconnectChildren() {
    m_spFocusedChild.Release();
    for (int i = 0; i < GetCount(); i++) GetItem(i)->OnRemovedFromParent();
    RemoveAll();
  }
  // Initialises the pane and every descendant (the native layer's step).
  void InitializeTree() {
    Initialize();
    for (int i = 0; i < GetCount(); i++) {
      ITavUIElement* p = GetItem(i);
      if (auto* pPane = dynamic_cast<CTestPane*>(p)) {
        pPane->InitializeTree();
      } else if (auto* pElement = dynamic_cast<CTestElement*>(p)) {
        pElement->Initialize();
      }
    }
  }

  ITavUIElement* GetFocusedChild() override { return m_spFocusedChild; }
  ITavUIElement* GetUIElement(EnUIElement kind) override {
    if (!IsEnabled() || !IsVisible()) return nullptr;
    if (kind == enFirstFocusable || kind == enDefaultFocus) {
      ITavUIElement* pSelf = CTestElement::GetUIElement(kind);
      if (pSelf != nullptr) return pSelf;
      for (int i = 0; i < GetCount(); i++) {
        if (ITavUIElement* p = GetItem(i)->GetUIElement(kind)) return p;
      }
    }
    return nullptr;
  }

 protected:
  void SetFocusedChild(ITavUIElement* pChild) override { m_spFocusedChild = pChild; }
  void InitializeChildrenStyle(const CTavUIStyleSelector& selector) override {
    for (int i = 0; i < GetCount(); i++) {
      GetItem(i)->InitializeStyle(GetStyleSheet(), &selector, &GetEffectiveStyle());
    }
  }
  void UpdateChildrenStyle(int nId, const CTavUIVariant& value) override {
    for (int i = 0; i < GetCount(); i++) GetItem(i)->UpdateStylePropFromParent(nId, value);
  }
  void UpdateChildrenStyle(const CTavUIStyleSelector& selector,
                           const CTavUIStylePropertySet& style) override {
    for (int i = 0; i < GetCount(); i++) GetItem(i)->UpdateStyle(&selector, &style);
  }

 private:
  CRefCountingPtr<ITavUIElement> m_spFocusedChild;
};

}  // namespace zemo::test
