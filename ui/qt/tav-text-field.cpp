// tav-text-field.cpp: the text input widgets and their validators.
#include "ui/qt/tav-text-field.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QLocale>

#include "ui/core/tav-ui-element.h"
#include "ui/qt/tav-event-handler.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-events.h"
#include "ui/qt/tav-ui-tooltip.h"

namespace {

// The range covers line feed, vertical tab, form feed and carriage return, so a CR LF pair is cut
// at its first unit.
bool IsLineBreak(QChar ch) {
  const char16_t c = ch.unicode();
  return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Focus comes in: the owner takes the focus in the element tree, which
// fires its focus event and the blur of the element that had it. An owner
// that holds the focus already (given by the element's `SetFocus`, which
// tells no listener) announces it now.
void FocusIn(TavEventHandler* pHandler) {
  ITavUIElement* pOwner = pHandler->owner();
  // A missing owner also takes the second branch, leaving the handler to deal with it.
  if (pOwner != nullptr && pOwner->IsFocused()) {
    pHandler->onFocus();
  } else {
    pHandler->becomeFirstResponderField();
  }
}

// Focus goes out. When it went to another element, that element's focus
// has blurred this one already; when it went elsewhere (a widget of no
// element), the owner is blurred after the event. A window that only
// loses its activation keeps its focused element.
void FocusOut(TavEventHandler* pHandler, QWidget* pView, QFocusEvent* pEvent) {
  // A popup such as a context menu takes the focus only for a while, so the owner stays focused
  // through it as well.
  if (pEvent->reason() == Qt::ActiveWindowFocusReason || pEvent->reason() == Qt::PopupFocusReason) {
    return;
  }
  // The lambda runs from the event queue, when the view or handler may be gone; guarded pointers
  // turn that into an early return instead of a dangling access.
  QPointer<TavEventHandler> spHandler(pHandler);
  QPointer<QWidget> spView(pView);
  // Queued because the widget gaining the focus gets its focus-in event only after this one. By
  // the time the lambda runs, an element that took over has already made `IsFocused` false for
  // this owner, so no second blur is sent.
  QMetaObject::invokeMethod(
      pHandler,
      [spHandler, spView] {
        // The focus may have come back to the view before the queue was reached; then there is
        // nothing to blur.
        if (!spHandler || !spView || spView->hasFocus()) return;
        ITavUIElement* pOwner = spHandler->owner();
        if (pOwner == nullptr || !pOwner->IsFocused()) return;
        pOwner->ResetFocusState(true);
      },
      Qt::QueuedConnection);
}

}  // namespace

// --- TavTextFieldFormatter

QString TavTextFieldFormatter::cutOffTextAfterLineFeedInStr(const QString& s) {
  for (qsizetype i = 0; i < s.size(); i++) {
    if (IsLineBreak(s[i])) return s.left(i);
  }
  return s;
}

QString TavTextFieldFormatter::objectValueForString(const QString& s) const {
  QString sCut = cutOffTextAfterLineFeedInStr(s);
  // A limit of 0 means none. Lengths are UTF-16 units, so a character outside the basic plane
  // counts as two.
  if (m_nMaxTextLength > 0 && sCut.size() > m_nMaxTextLength) {
    // With a limit of 3, "ab" plus one emoji has 4 units; unit 2 is the emoji's high half, so `n`
    // drops to 2 and "ab" remains.
    qsizetype n = static_cast<qsizetype>(m_nMaxTextLength);
    // Never keep half of a pair.
    if (sCut[n - 1].isHighSurrogate()) n--;
    sCut.truncate(n);
  }
  // A limit applied before (the widget's own) may have left half a pair.
  if (!sCut.isEmpty() && sCut.back().isHighSurrogate()) sCut.chop(1);
  return sCut;
}

QValidator::State TavTextFieldFormatter::validate(QString& input, int& nPos) const {
  const QString sValue = objectValueForString(input);
  // Text is corrected in place and never refused, so an overlong paste arrives cut instead of
  // being dropped. The caret moves only when it would lie past the new end.
  if (sValue != input) {
    input = sValue;
    if (nPos > input.size()) nPos = static_cast<int>(input.size());
  }
  return Acceptable;
}

// --- TavNumberFormatter

QValidator::State TavNumberFormatter::validate(QString& input, int& nPos) const {
  (void)nPos;
  // Intermediate, not Invalid: otherwise the user could neither clear the field nor begin a
  // negative number.
  if (input.isEmpty() || input == QStringLiteral("-")) return Intermediate;
  bool bOk = false;
  // The C locale fixes the decimal separator as a dot, whatever the system's settings.
  const double d = QLocale::c().toDouble(input, &bOk);
  if (!bOk) {
    // A number still being typed ("12.").
    if (input.endsWith(u'.') && input.count(u'.') == 1) {
      QLocale::c().toDouble(input.chopped(1), &bOk);
      return bOk ? Intermediate : Invalid;
    }
    return Invalid;
  }
  // With a maximum of 100, the last digit of "101" is refused as it is typed. There is no lower
  // bound, so negative numbers pass.
  if (m_bHasMaximum && d > m_dMaximum) return Invalid;
  return Acceptable;
}

// --- TavLineField

TavLineField::TavLineField(QWidget* pParent)
    : QLineEdit(pParent), m_pHandler(new TavEventHandler(this)) {
  // `textEdited` fires for the user's edits only; a `setText` from code does not reach the owner
  // this way.
  connect(this, &QLineEdit::textEdited, this, [this] { m_pHandler->textDidChange(); });
}

void TavLineField::setOwner(ITavUIElement* pOwner) { m_pHandler->setOwner(pOwner); }

ITavUIElement* TavLineField::owner() const { return m_pHandler->owner(); }

void TavLineField::focusInEvent(QFocusEvent* pEvent) {
  // Qt's handling runs first, so the field is already in its focused state when the owner's
  // listeners run.
  QLineEdit::focusInEvent(pEvent);
  FocusIn(m_pHandler);
}

void TavLineField::focusOutEvent(QFocusEvent* pEvent) {
  QLineEdit::focusOutEvent(pEvent);
  FocusOut(m_pHandler, this, pEvent);
}

void TavLineField::enterEvent(QEnterEvent* pEvent) {
  QLineEdit::enterEvent(pEvent);
  m_pHandler->mouseEntered(nullptr);
}

void TavLineField::leaveEvent(QEvent* pEvent) {
  QLineEdit::leaveEvent(pEvent);
  m_pHandler->mouseExited(nullptr);
}

// --- TavTextField

TavTextField::TavTextField(QWidget* pParent) : TavLineField(pParent) {}

void TavTextField::setTooltipText(const QString& s) {
  m_sTooltip = s;
  // Without tracking, Qt delivers moves only while a button is held, and hovering would never
  // bring up the tooltip.
  if (!s.isEmpty()) setMouseTracking(true);
}

bool TavTextField::tooltipShouldBeShown() const {
  if (m_sTooltip.isEmpty()) return false;
  if (!m_bTooltipOnlyWhenCut) return true;
  TavTooltip* pTooltip = TavTooltip::sharedInstance();
  if (!pTooltip->valid()) return false;
  // Measures the field's text, not the tooltip's: a text 150 wide in a field 120 wide counts as
  // cut. The `valid` check above has to come before the title label is used.
  const qreal dWidth = QFontMetricsF(pTooltip->titleLabel()->font()).horizontalAdvance(text());
  return dWidth > width();
}

void TavTextField::leaveEvent(QEvent* pEvent) {
  TavLineField::leaveEvent(pEvent);
  // The tooltip window is shared, so a field that has no tooltip due leaves it alone.
  if (tooltipShouldBeShown()) TavTooltip::sharedInstance()->hide();
}

void TavTextField::keyPressEvent(QKeyEvent* pEvent) {
  switch (pEvent->key()) {
    case Qt::Key_Up:
      // The result is ignored: the arrow keys stop here whether or not a listener handled them.
      HandleMoveUp(owner());
      pEvent->accept();
      return;
    case Qt::Key_Down:
      HandleMoveDown(owner());
      pEvent->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (HandleEnterDown(owner())) {
        pEvent->accept();
        return;
      }
      break;
    default:
      break;
  }
  TavLineField::keyPressEvent(pEvent);
}

void TavTextField::keyReleaseEvent(QKeyEvent* pEvent) {
  if (!m_pHandler->keyUp(pEvent)) TavLineField::keyReleaseEvent(pEvent);
}

void TavTextField::mousePressEvent(QMouseEvent* pEvent) {
  if (!m_pHandler->mouseDown(pEvent)) TavLineField::mousePressEvent(pEvent);
  if (tooltipShouldBeShown()) TavTooltip::sharedInstance()->hide();
}

void TavTextField::mouseReleaseEvent(QMouseEvent* pEvent) {
  if (!m_pHandler->mouseUp(pEvent)) TavLineField::mouseReleaseEvent(pEvent);
}

void TavTextField::mouseMoveEvent(QMouseEvent* pEvent) {
  // The handler is offered drags only, and one it handles skips both Qt's selection and the
  // tooltip. Plain hover moves go straight to Qt.
  if (pEvent->buttons() != Qt::NoButton && m_pHandler->mouseDragged(pEvent)) return;
  TavLineField::mouseMoveEvent(pEvent);
  if (tooltipShouldBeShown()) TavTooltip::sharedInstance()->showForView(this, m_sTooltip, window());
}

// --- TavSearchField

TavSearchField::TavSearchField(QWidget* pParent) : TavLineField(pParent) {
  setClearButtonEnabled(true);
}

void TavSearchField::mousePressEvent(QMouseEvent* pEvent) {
  // The handler's answer is not used here, so the owner cannot hold back caret placement or
  // selection.
  TavLineField::mousePressEvent(pEvent);
  m_pHandler->mouseDown(pEvent);
}

void TavSearchField::mouseReleaseEvent(QMouseEvent* pEvent) {
  TavLineField::mouseReleaseEvent(pEvent);
  m_pHandler->mouseUp(pEvent);
}

void TavSearchField::mouseMoveEvent(QMouseEvent* pEvent) {
  TavLineField::mouseMoveEvent(pEvent);
  if (pEvent->buttons() != Qt::NoButton) m_pHandler->mouseDragged(pEvent);
}

// --- TavSecureTextField

TavSecureTextField::TavSecureTextField(QWidget* pParent) : TavLineField(pParent) {
  setEchoMode(QLineEdit::Password);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Active, QPalette::Text));
  setPalette(palette);
  // The base's connection is replaced: the trim comes before the owner
  // hears of the change.
  disconnect(this, &QLineEdit::textEdited, this, nullptr);
  connect(this, &QLineEdit::textEdited, this, [this](const QString& s) {
    const QString sTrimmed = trimLineBreaks(s);
    // `setText` does not emit `textEdited`, so this cannot re-enter the lambda. It is skipped for
    // unchanged text because it would move the caret to the end.
    if (sTrimmed != s) setText(sTrimmed);
    m_pHandler->textDidChange();
  });
}

QString TavSecureTextField::trimLineBreaks(const QString& s) {
  // A line feed, "ab", then CR LF gives start 1 and end 3, hence "ab". Text made only of breaks
  // ends with both indexes equal and gives an empty string; breaks between other characters stay.
  qsizetype nStart = 0;
  qsizetype nEnd = s.size();
  while (nStart < nEnd && IsLineBreak(s[nStart])) nStart++;
  while (nEnd > nStart && IsLineBreak(s[nEnd - 1])) nEnd--;
  return s.mid(nStart, nEnd - nStart);
}

// --- TavTextView

TavTextView::TavTextView(QWidget* pParent)
    : QPlainTextEdit(pParent), m_pHandler(new TavEventHandler(this)) {
  // Unlike the line fields' `textEdited`, `textChanged` also fires when code sets the text, so the
  // owner hears of those changes too. An owner that is not a `CTavUIEdit` just skips the relayout.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (auto* pEdit = dynamic_cast<CTavUIEdit*>(m_pHandler->owner())) pEdit->OnTextChange();
    m_pHandler->textDidChange();
  });
}

void TavTextView::setOwner(ITavUIElement* pOwner) { m_pHandler->setOwner(pOwner); }

void TavTextView::focusInEvent(QFocusEvent* pEvent) {
  QPlainTextEdit::focusInEvent(pEvent);
  FocusIn(m_pHandler);
}

void TavTextView::focusOutEvent(QFocusEvent* pEvent) {
  QPlainTextEdit::focusOutEvent(pEvent);
  FocusOut(m_pHandler, this, pEvent);
}

void TavTextView::keyReleaseEvent(QKeyEvent* pEvent) {
  if (!m_pHandler->keyUp(pEvent)) QPlainTextEdit::keyReleaseEvent(pEvent);
}
