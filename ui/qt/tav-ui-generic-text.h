// tav-ui-generic-text.h: `CTavUIGenericTextElement`, the base of every
// element that shows one text in a widget (the static, and the buttons,
// edits and selects of the controls).
//
// The text is given literally or as a text id translated when the views
// are made. The widget that shows it (`GetControlCell`) is the subclass's;
// while the element has no view the element answers its stored text. The
// sizes are measured from the widget, the element's font and character
// counts (MinWidthChars, in widths of "W"); the wrap and ellipsis
// properties become the widget's line-break mode.
//
// Main (GUI) thread only.
#pragma once

#include <QFont>

#include "ui/qt/tav-qt-string-util.h"
#include "ui/qt/tav-ui-native.h"

// How a text that does not fit is broken or cut.
enum class TavLineBreakMode {
  WordWrap = 0,
  CharWrap = 1,
  Clip = 2,
  TruncateTail = 4,
  TruncateMiddle = 5,
};

class CTavUIGenericTextElement : public CTavUIElementNativeBase {
 public:
  explicit CTavUIGenericTextElement(const char16_t* pszText);
  explicit CTavUIGenericTextElement(const char* pszText);
  explicit CTavUIGenericTextElement(int nTextId);

  // The widget's text once there is a view, else the stored text.
  virtual TAV::CStringT<char16_t> GetText();
  // Stores the text, shows it and drops the cached sizes; a parent push
  // button (a button frame's) takes the text too.
  virtual void SetText(const char16_t* pszText);
  // Translates the id (a missing translator or an unknown id is fatal),
  // keeps the id and sets the translated text.
  virtual void SetText(unsigned int nTextId);
  // Shows the text in the widget only.
  virtual void SetControlText(const char16_t* pszText);
  virtual TAV::CStringT<char> GetTextA();
  virtual void SetTextA(const char* pszText);
  virtual void SetControlTextA(const char* pszText);
  // Shows the formatted text in the widget (a label draws the formats, a
  // button or line edit the plain text); the element's own text stays.
  // `GetText` then answers the plain text until a plain text is set.
  virtual void SetAttributedText(const TavAttributedString& text);
  // The natural size: as wide as the text wants.
  virtual TavSize ComputeSize();
  // The widget that shows the text, or null while there is none.
  virtual QWidget* GetControlCell() = 0;

  const TAV::CStringT<char16_t>& GetInitialText() const { return m_sText; }
  unsigned int GetTextId() const { return m_nTextId; }
  // The font of the effective style, which the sizes are measured in.
  QFont GetQFont() const;
  // The line-break mode the effective style asks for.
  TavLineBreakMode GetLineBreakMode() const;

  void UpdateTextId() override;
  void UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                   const CTavUIStylePropertySet* pParentStyle) override;
  CTavUIVariant GetValue() override;
  void SetValue(const CTavUIVariant& value) override;
  TAV::CStringT<char16_t> GetAccName() override { return GetText(); }

  // Kept for the button and edit subclasses.
  bool m_bBezeled = false;
  int m_nExtraWidth = 0;   // added to the measured width
  int m_nExtraHeight = 0;  // added to the measured height
  int64_t m_nControlSize = 0;
  int64_t m_nBezelStyle = 1;
  // Where the tooltip shows: 0 Qt's own, 1 also the toolkit's tooltip
  // window (tav-ui-tooltip.h), for the widgets that offer it.
  int m_nTooltipKind = 0;

 protected:
  ~CTavUIGenericTextElement() override = default;

  TavSize DoGetMinSize() override;
  bool DoGetPreferredSize(TavSize& size) override;
  bool DoAdjustSize(TavSize& size) override;
  bool CreateViews(QWidget* pParentView) override;
  bool CreateElements(QWidget* pParentView) override;

  // The width of "W" in the element's font.
  double WWidth() const;

  TAV::CStringT<char16_t> m_sText;  // the text last given to the element
  unsigned int m_nTextId = 0;       // 0: none
};
