// tav-ui-html-pane.h: the pane whose children flow like the content of a
// markup page (`CTavUIHtmlPane`) and its scrolling form
// (`CTavUIHtmlPaneWnd`).
//
// The flow itself is the core's `CTavUIHtmlLayout`: inline children run
// along a line, a block stands on a line of its own, and a child marked
// `HtmlItemLastInLine` ends its line. The pane feeds the layout its gaps
// and alignments from the style, marks children as they come in through
// its markup host face, and drops the layout's cached lines before every
// change of its children and every new reading of its style.
//
// The window is a scrollable pane whose one content element is an HTML
// pane it makes itself; it hands its own style on to that pane, so a style
// sheet sees the two as one element, and everything poured in through its
// host face lands in the inner pane.
//
// An HTML pane tracks the pointer (it always has a mouse listener, which
// handles nothing) and lets left-button drags bubble to its parents.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include "ui/core/tav-ui-inline-layout.h"
#include "ui/qt/tav-ui-scrollable-pane.h"

class CTavUIHtmlPane : public CTavUIPane,
                       public ITavUIHtmlHost,
                       public CTavUIElementNativeSettingsT<CTavUIHtmlPane>,
                       public CTavUIPaneSettingsT<CTavUIHtmlPane> {
 public:
  // A non-null title gives the pane a titled group box.
  explicit CTavUIHtmlPane(const char16_t* pszTitle = nullptr);

  ITavUIHtmlHost* GetHtmlHost() override { return this; }
  ITavUILayoutManager* layout() { return &m_layout; }
  CTavUIHtmlLayout& GetHtmlLayout() { return m_layout; }

  // --- The markup host face
  void AddInLine(ITavUIElement* pElement, ITavUIElement* pBefore) override;
  // Marks the element a block, then adds it as `AddInLine`.
  void AddBlock(ITavUIElement* pElement, ITavUIElement* pBefore) override;
  // Ends a line before the element (null: after the last child).
  void AddLine(ITavUIElement* pElement) override;
  void RemoveHtmlElement(ITavUIElement* pElement) override;
  // The group box's caption (before the views are made).
  void SetLegend(const TAV::CStringT<char>& sLegend) override;

  // The gaps and alignments the layout was last given.
  int GetColumnGap() const { return m_nColumnGap; }
  int GetRowGap() const { return m_nRowGap; }
  int GetTextAlign() const { return m_nTextAlign; }
  int GetVerticalAlign() const { return m_nVerticalAlign; }
  void SetColumnGap(int nGap);
  void SetRowGap(int nGap);

  bool CreateViews(QWidget* pParentView) override;
  void ApplyStyle() override;

 protected:
  ~CTavUIHtmlPane() override = default;

  void InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                const CTavUIStylePropertySet* pParentStyle) override;
  // The text colour is inherited unless the style sets one.
  const CTavUIVariant& GetDefaultStyle(int nId) const override;

 private:
  friend class CTavUIHtmlPaneWnd;  // hands its style on to the inner pane
  void PushSettings();

  CTavUIHtmlLayout m_layout;
  int m_nColumnGap = 0;
  int m_nRowGap = 0;
  int m_nTextAlign = 1;
  int m_nVerticalAlign = 1;
};

class CTavUIHtmlPaneWnd : public CTavUIScrollablePaneWindow,
                          public ITavUIHtmlHost,
                          public CTavUIElementBaseSettingsT<CTavUIHtmlPaneWnd>,
                          public CTavUIStyleElementNativeSettingsT<CTavUIHtmlPaneWnd>,
                          public CTavUIScrollablePaneSettingsT<CTavUIHtmlPaneWnd> {
 public:
  explicit CTavUIHtmlPaneWnd(const char16_t* pszTitle = nullptr);

  // The group box and the buffering flag are the inner pane's.
  void SetGroupBorder(const TAV::CStringT<char16_t>& sTitle) { m_pPane->SetGroupBorder(sTitle); }
  void SetDoubleBuffer(bool b) { m_pPane->SetDoubleBuffer(b); }

  CTavUIHtmlPane* pane() { return &*m_pPane; }
  void RemoveElement(ITavUIElement* pElement) { m_pPane->RemoveHtmlElement(pElement); }
  ITavUIHtmlHost* GetHtmlHost() override { return m_pPane ? m_pPane->GetHtmlHost() : nullptr; }

  // --- The markup host face, forwarded to the inner pane
  void AddInLine(ITavUIElement* pElement, ITavUIElement* pBefore) override {
    m_pPane->AddInLine(pElement, pBefore);
  }
  void AddBlock(ITavUIElement* pElement, ITavUIElement* pBefore) override {
    m_pPane->AddBlock(pElement, pBefore);
  }
  void AddLine(ITavUIElement* pElement) override { m_pPane->AddLine(pElement); }
  void RemoveHtmlElement(ITavUIElement* pElement) override {
    m_pPane->RemoveHtmlElement(pElement);
  }
  void SetLegend(const TAV::CStringT<char>& sLegend) override { m_pPane->SetLegend(sLegend); }

  void RenewFont() override;

 protected:
  ~CTavUIHtmlPaneWnd() override;

  void InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                const CTavUIStylePropertySet* pParentStyle) override;
  void InitializeChildrenStyle(const CTavUIStyleSelector& selector) override;
  void UpdateChildrenStyle(int nId, const CTavUIVariant& value) override;
  void UpdateChildrenStyle(const CTavUIStyleSelector& selector,
                           const CTavUIStylePropertySet& style) override;
  void UpdateChildrenDynamicStyle(const CTavUIStyleSelector& selector) override;
  bool ApplyStyleChanges(const CTavUIStyleChanges& changes) override;

 private:
  CRefCountingPtr<CTavUIHtmlPane> m_pPane;  // never empty until the destructor
};
