// tav-ui-table-pane.h: the panes that own their layout: the table pane
// template, the table pane (with the markup host face `ITavUIHtmlHost`) and
// the box pane.
//
// A table pane embeds a `CTavUITableLayout` and the builder that fills it
// (`Layout()`); every table pane carries the style class "__TABLE__". Its
// gaps come from the scaled ColumnGap and RowGap whenever its effective
// style is made, and again when they change. A box pane embeds a
// `CTavUIBoxLayout` and its builder, and ends the builder when it is
// initialised, so a pending element is never lost.
//
// Thread-safety: main (GUI) thread only.
#pragma once

#include "portable/core/tav-string-util.h"
#include "ui/core/tav-ui-box-layout.h"
#include "ui/core/tav-ui-flow-layout.h"
#include "ui/core/tav-ui-setters.h"
#include "ui/core/tav-ui-table-layout.h"
#include "ui/qt/tav-ui-layout-builder.h"
#include "ui/qt/tav-ui-pane.h"

// How the markup document engine pours rows, cells and legends into a pane.
class ITavUIHtmlHost {
 public:
  virtual void AddInLine(ITavUIElement* pElement, ITavUIElement* pBefore) = 0;
  virtual void AddBlock(ITavUIElement* pElement, ITavUIElement* pBefore) = 0;
  virtual void AddLine(ITavUIElement* pElement) = 0;
  virtual void RemoveHtmlElement(ITavUIElement* pElement) = 0;
  virtual void SetLegend(const TAV::CStringT<char>& sLegend) = 0;

 protected:
  ~ITavUIHtmlHost() = default;
};

template <class Derived, class Base>
class CTavUITablePaneT : public Base {
 public:
  explicit CTavUITablePaneT(const char16_t* pszTitle)
      : Base(pszTitle, nullptr, &m_layout), m_builder(this, &m_layout, this) {
    this->SetClass("__TABLE__");
  }

  CTavUITableLayoutBuilder& Layout() { return m_builder; }
  CTavUITableLayout& GetTableLayout() { return m_layout; }

  void RemoveElement(ITavUIElement* pElement) override {
    m_layout.RemoveElement(pElement);
    Base::RemoveElement(pElement);
  }
  void RemoveAll() override {
    m_layout.RemoveAll();
    Base::RemoveAll();
  }

 protected:
  ~CTavUITablePaneT() override = default;

  void InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                const CTavUIStylePropertySet* pParentStyle) override {
    m_builder.EndLayout();
    Base::InitializeEffectiveStyle(selector, pParentStyle);
    m_layout.Reset();
    ReadGaps();
  }
  bool ApplyStyleChanges(const CTavUIStyleChanges& changes) override {
    const bool b = Base::ApplyStyleChanges(changes);
    bool bChanged = false;
    if (changes.Lookup(EnTavUIStyleId::ColumnGap, bChanged) && bChanged) {
      m_layout.Reset();
      m_layout.m_nColumnGap = this->GetScaledStyleProp(EnTavUIStyleId::ColumnGap).GetInt();
    }
    bChanged = false;
    if (changes.Lookup(EnTavUIStyleId::RowGap, bChanged) && bChanged) {
      m_layout.Reset();
      m_layout.m_nRowGap = this->GetScaledStyleProp(EnTavUIStyleId::RowGap).GetInt();
    }
    return b;
  }
  void ReadGaps() {
    m_layout.m_nColumnGap = this->GetScaledStyleProp(EnTavUIStyleId::ColumnGap).GetInt();
    m_layout.m_nRowGap = this->GetScaledStyleProp(EnTavUIStyleId::RowGap).GetInt();
  }

  CTavUITableLayout m_layout;
  CTavUITableLayoutBuilder m_builder;
};

class CTavUITablePane : public ITavUIHtmlHost,
                        public CTavUITablePaneT<CTavUITablePane, CTavUIPane>,
                        public CTavUIElementBaseSettingsT<CTavUITablePane>,
                        public CTavUIScrollablePaneSettingsT<CTavUITablePane>,
                        public CTavUIStyleElementNativeSettingsT<CTavUITablePane> {
 public:
  explicit CTavUITablePane(const char16_t* pszTitle = nullptr)
      : CTavUITablePaneT<CTavUITablePane, CTavUIPane>(pszTitle) {}

  void AddInLine(ITavUIElement* pElement, ITavUIElement* pBefore) override;
  void AddBlock(ITavUIElement* pElement, ITavUIElement* pBefore) override;
  // Ends the row and the builder's pass; the element is not used.
  void AddLine(ITavUIElement* pElement) override;
  void RemoveHtmlElement(ITavUIElement* pElement) override;
  void SetLegend(const TAV::CStringT<char>& sLegend) override;
  ITavUIHtmlHost* GetHtmlHost() override { return this; }

 protected:
  ~CTavUITablePane() override = default;
};

class CTavUIBoxPane : public CTavUIPane,
                      public CTavUIElementNativeSettingsT<CTavUIBoxPane>,
                      public CTavUIPaneSettingsT<CTavUIBoxPane> {
 public:
  explicit CTavUIBoxPane(const char16_t* pszTitle = nullptr);

  CTavUIBoxLayoutBuilder& Layout() { return m_builder; }
  CTavUIBoxLayout& GetBoxLayout() { return m_layout; }
  bool Initialize(QWidget* pParentView, bool bEnabled) override;

 protected:
  ~CTavUIBoxPane() override = default;
  void InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                const CTavUIStylePropertySet* pParentStyle) override;

  CTavUIBoxLayout m_layout;
  CTavUIBoxLayoutBuilder m_builder;
};

// One element framed by a titled group box, stretched to fill it.
class CTavUIGroupBox : public CTavUIPane, public CTavUIElementNativeSettingsT<CTavUIGroupBox> {
 public:
  // A null title: no box, no insets; a null element: an empty group box.
  CTavUIGroupBox(const char16_t* pszTitle, ITavUIElement* pElement);

 protected:
  ~CTavUIGroupBox() override = default;

  CTavUIBoxLayout m_layout;
  CTavUIBoxLayoutBuilder m_builder;
};

// A pane whose children flow in wrapped rows (`CTavUIFlowLayout`), filled
// through `Layout()`. Its gaps come from the scaled ColumnGap and RowGap
// whenever its effective style is made and when they change; it ends its
// builder when it is initialised.
class CTavUIFlowPane : public CTavUIPane,
                       public CTavUIElementNativeSettingsT<CTavUIFlowPane>,
                       public CTavUIPaneSettingsT<CTavUIFlowPane> {
 public:
  explicit CTavUIFlowPane(const char16_t* pszTitle = nullptr);

  CTavUIFlowLayoutBuilder& Layout() { return m_builder; }
  CTavUIFlowLayout& GetFlowLayout() { return m_layout; }
  bool Initialize(QWidget* pParentView, bool bEnabled) override;

 protected:
  ~CTavUIFlowPane() override = default;
  void InitializeEffectiveStyle(const CTavUIStyleSelector& selector,
                                const CTavUIStylePropertySet* pParentStyle) override;
  bool ApplyStyleChanges(const CTavUIStyleChanges& changes) override;

 private:
  void ReadGaps();

  CTavUIFlowLayout m_layout;
  CTavUIFlowLayoutBuilder m_builder;
};
