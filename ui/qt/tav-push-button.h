// tav-push-button.h: the two button widgets of the button elements.
//
// `TavPushButton` is a push button that paints its own face: a rounded
// bezel (radius 4, inset 2.5 left and right, 3 at the top and 4 at the
// bottom) with a thin light grey outline under a faint shadow, filled with
// a vertical gradient from the background colour to that colour 15 %
// towards black, and the title in the foreground colour. The four colours
// (face and title, normal and highlighted) are the element's; a colour
// not given falls back to white face, control-highlight face while
// highlighted (pressed, set down, or a push-on/push-off button that is
// on), black title. A disabled button is filled with the window
// colour and titled in the disabled text colour. Setting a colour does
// not repaint: the next paint shows it.
//
// When its element has no click listener, a press and a release on the
// push button go to the element's own view first (so the element sees
// the mouse), then to the button. Whether it takes the keyboard focus is
// its element's (the focus policy follows Focusable).
//
// `TavButton` is the radio button of the radio elements: a `QRadioButton`
// that is never auto-exclusive (radio groups decide). With a tooltip text
// it shows the toolkit's tooltip window (tav-ui-tooltip.h) while the
// pointer moves over it and hides it when the pointer leaves.
//
// Main (GUI) thread only.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QRadioButton>

class CTavUIElementNativeBase;

class TavPushButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TavPushButton(QWidget* pParent = nullptr);

  // The element of the `TavView` that holds the button, or null.
  CTavUIElementNativeBase* tavUIElement() const;

  void setBackgroundColor(const QColor& c) { m_bgColor = c; }
  void setHighlightedBackgroundColor(const QColor& c) { m_bgHighlightedColor = c; }
  void setForegroundColor(const QColor& c) { m_fgColor = c; }
  void setHighlightedForegroundColor(const QColor& c) { m_fgHighlightedColor = c; }

  // Pressed, set down, or a push-on/push-off button that is on.
  bool isHighlighted() const;
  // The colours of the current state.
  QColor cellBackgroundColor() const;
  QColor cellForegroundColor() const;
  // The bezel's rectangle inside a frame of the size.
  static QRectF BezelRect(const QRectF& frame);

 protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;

 private:
  // Whether the mouse event goes to the holding view first.
  bool passesMouseToView() const;
  // Sends a copy of the event to the holding view when it should have it.
  void passMouseToView(QMouseEvent* pEvent);

  QColor m_bgColor;             // invalid: white
  QColor m_bgHighlightedColor;  // invalid: the palette's highlight
  QColor m_fgColor;             // invalid: black
  QColor m_fgHighlightedColor;  // invalid: black
};

class TavButton : public QRadioButton {
  Q_OBJECT

 public:
  explicit TavButton(QWidget* pParent = nullptr);

  bool isRadioButton() const { return m_bRadio; }
  void setIsRadioButton(bool b) { m_bRadio = b; }
  const QString& tooltipText() const { return m_sTooltip; }
  // The text of the toolkit's tooltip window (empty: none).
  void setTooltipText(const QString& s);

 protected:
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;

 private:
  bool m_bRadio = false;
  QString m_sTooltip;
};
