// tav-ui-static.h: `CTavUIStatic`, the read-only text of a pane, and
// `TavLabelField`, the label that shows it.
//
// The static shows its text in a `TavLabelField` that cannot be edited or
// selected, without border or background, so the pane shows behind it. By
// default the text is multi-line and wraps at words; its text colour is
// the parent's unless a style sets one. Mouse events on the field reach
// the static's listeners. For panes that draw their children the static
// also draws its text into a draw context without any widget.
//
// The field exists as long as the static: before the views are made (the
// sizes are measured from it) and after they are destroyed.
//
// Main (GUI) thread only.
#pragma once

#include <QPointer>

#include "ui/core/tav-ui-setters.h"
#include "ui/qt/tav-event-handler.h"
#include "ui/qt/tav-ui-generic-text.h"

// A label whose text is broken by a line-break mode: word or character
// wrapping, clipping, or an ellipsis at the end or in the middle.
class TavLabelField : public TavImageView {
  Q_OBJECT

 public:
  explicit TavLabelField(QWidget* pParent = nullptr);

  void setLineBreakMode(TavLineBreakMode mode);
  TavLineBreakMode lineBreakMode() const { return m_mode; }
  // The text as shown at the current width (shortened with "…" by the
  // truncating modes).
  QString shownText() const;

  int heightForWidth(int nWidth) const override;

 protected:
  void paintEvent(QPaintEvent* pEvent) override;

 private:
  TavLineBreakMode m_mode = TavLineBreakMode::WordWrap;
};

// The insets of a static's text inside the element, in pixels.
struct TavTextInsets {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
};

class CTavUIStatic : public CTavUIGenericTextElement,
                     public CTavUIElementNativeSettingsT<CTavUIStatic>,
                     public CTavUIStyleTextElementSettingsT<CTavUIStatic> {
 public:
  explicit CTavUIStatic(const char16_t* pszText = u"");
  explicit CTavUIStatic(const char* pszText);
  explicit CTavUIStatic(int nTextId);

  CTavUIStatic* Text(const char16_t* pszText) {
    SetText(pszText);
    return this;
  }
  CTavUIStatic* TextA(const char* pszText) {
    SetTextA(pszText);
    return this;
  }
  CTavUIStatic* Text(int nTextId) {
    SetText(static_cast<unsigned int>(nTextId));
    return this;
  }
  // Centres the text horizontally (else it is left-aligned).
  CTavUIStatic* CenterHoriz(bool bCenter);
  // Renews the style only: the text keeps its vertical place.
  CTavUIStatic* CenterVert(bool bCenter);

  QWidget* GetControlCell() override { return m_pTextField; }
  QWidget* GetView() override { return m_pTextField; }
  TavLabelField* TextField() const { return m_pTextField; }

  // Each the sum of the inset (unscaled), padding and enlargement (scaled)
  // of its side; never negative.
  TavTextInsets CalcInsets() const;

  void InitializeStyle(const CTavUIStyleSheetBase* pSheet,
                       const CTavUIStyleSelector* pParentSelector,
                       const CTavUIStylePropertySet* pParentStyle) override;
  void UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                   const CTavUIStylePropertySet* pParentStyle) override;
  // Draws the text into the context's painter, clipped to `rc`, inside the
  // element's own paddings; false for an empty rectangle.
  bool DoDraw(TavRect& rc, CTavUIElementDrawContext& context) override;

 protected:
  ~CTavUIStatic() override;

  const CTavUIVariant& GetDefaultStyle(int nId) const override;
  bool DoAdjustSize(TavSize& size) override;
  void DoUpdateLayout(const TavRect& rc, bool bShown) override;
  bool CreateViews(QWidget* pParentView) override;
  // Takes the field out of the background view before that goes.
  bool DestroyViews() override;

 private:
  void Construct();

  bool m_bCenterHoriz = false;
  QPointer<TavLabelField> m_pTextField;  // owned
};
