// tav-text-field.h: the widgets behind the text inputs: `TavTextField`
// (one line), `TavSearchField` (one line with a clear button),
// `TavSecureTextField` (one line shown as dots), `TavTextView` (several
// lines), and the validators that hold the single-line rules while the
// user types.
//
// The widgets interpret nothing: each owns a `TavEventHandler` with a
// plain pointer to its owner element (`setOwner`) and forwards focus,
// blur, change, key and mouse occurrences to it; where the handler
// answers, that answer decides whether Qt's own handling runs. Focus
// moves through the element tree: the widget that gains the focus makes
// its owner the focused element (one focus event for it, one blur for the
// element that had it); focus that leaves for a widget of no element
// blurs the owner after the event; a window that is only deactivated
// keeps its focused element.
//
// - `TavTextField`: Up and Down become key events of the owner and stop
//   there; Return becomes a key event and goes on (to the window's default
//   button, tav-ui-button.h) only when no listener handled it. Mouse
//   presses, releases and moves reach Qt only when the owner left them.
// - `TavSearchField`, `TavSecureTextField`: Qt's own keys and mouse; the
//   owner hears of focus, blur and changes. A password loses line breaks
//   at both ends before the owner hears of the change.
// - `TavTextView`: a `QPlainTextEdit`; each change first lets the owning
//   edit relayout (`OnTextChange`), then raises the change event.
//
// `TavTextFieldFormatter` keeps a single-line text to its first line and
// to at most `maxTextLength` UTF-16 units (0: no limit) while typing and
// pasting; a cut never splits a surrogate pair. `TavNumberFormatter`
// admits decimal numbers up to a maximum.
//
// Main (GUI) thread only.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>

class ITavUIElement;
class TavEventHandler;

class TavTextFieldFormatter : public QValidator {
  Q_OBJECT

 public:
  explicit TavTextFieldFormatter(QObject* pParent = nullptr) : QValidator(pParent) {}

  qint64 maxTextLength() const { return m_nMaxTextLength; }
  void setMaxTextLength(qint64 n) { m_nMaxTextLength = n < 0 ? 0 : n; }

  // The text before the first line break (U+000A-U+000D, U+0085, U+2028,
  // U+2029); the text itself when it has none.
  static QString cutOffTextAfterLineFeedInStr(const QString& s);
  // The first line, then at most the limit's units (a pair stays whole).
  QString objectValueForString(const QString& s) const;

  State validate(QString& input, int& nPos) const override;

 private:
  qint64 m_nMaxTextLength = 0;
};

class TavNumberFormatter : public QValidator {
  Q_OBJECT

 public:
  explicit TavNumberFormatter(QObject* pParent = nullptr) : QValidator(pParent) {}

  // No maximum unless set.
  void setMaximum(double d) {
    m_dMaximum = d;
    m_bHasMaximum = true;
  }
  bool hasMaximum() const { return m_bHasMaximum; }
  double maximum() const { return m_dMaximum; }

  State validate(QString& input, int& nPos) const override;

 private:
  double m_dMaximum = 0;
  bool m_bHasMaximum = false;
};

// The common part of the one-line widgets: the handler and focus.
class TavLineField : public QLineEdit {
  Q_OBJECT

 public:
  explicit TavLineField(QWidget* pParent = nullptr);

  TavEventHandler* eventHandler() const { return m_pHandler; }
  void setOwner(ITavUIElement* pOwner);
  ITavUIElement* owner() const;

 protected:
  void focusInEvent(QFocusEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;
  // The pointer entering and leaving: once each, to the owner.
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;

  TavEventHandler* m_pHandler;  // owned (a child object)
};

class TavTextField : public TavLineField {
  Q_OBJECT

 public:
  explicit TavTextField(QWidget* pParent = nullptr);

  // The toolkit's tooltip window (tav-ui-tooltip.h) for the field: shown
  // on pointer moves while due, hidden when the pointer leaves or presses.
  const QString& tooltipText() const { return m_sTooltip; }
  void setTooltipText(const QString& s);
  bool showTooltipOnlyWhenTextPartiallyInvisible() const { return m_bTooltipOnlyWhenCut; }
  void setShowTooltipOnlyWhenTextPartiallyInvisible(bool b) { m_bTooltipOnlyWhenCut = b; }
  // A tooltip text, and (when asked for) a text wider, in the tooltip's
  // font, than the field.
  bool tooltipShouldBeShown() const;

 protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void keyReleaseEvent(QKeyEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;

 private:
  QString m_sTooltip;
  bool m_bTooltipOnlyWhenCut = false;
};

class TavSearchField : public TavLineField {
  Q_OBJECT

 public:
  explicit TavSearchField(QWidget* pParent = nullptr);

 protected:
  // Qt's handling first, then the owner hears of it.
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
};

// Disabled, it draws its dots like an enabled field.
class TavSecureTextField : public TavLineField {
  Q_OBJECT

 public:
  explicit TavSecureTextField(QWidget* pParent = nullptr);

  // The text without line breaks at either end.
  static QString trimLineBreaks(const QString& s);
};

class TavTextView : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TavTextView(QWidget* pParent = nullptr);

  TavEventHandler* eventHandler() const { return m_pHandler; }
  void setOwner(ITavUIElement* pOwner);

 protected:
  void focusInEvent(QFocusEvent* pEvent) override;
  void focusOutEvent(QFocusEvent* pEvent) override;
  void keyReleaseEvent(QKeyEvent* pEvent) override;

 private:
  TavEventHandler* m_pHandler;  // owned (a child object)
};
