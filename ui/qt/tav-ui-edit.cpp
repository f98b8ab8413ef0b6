// tav-ui-edit.cpp: the edit element's widget choice, text, selection,
// highlights, style and events. Its sizes are in tav-ui-edit-size.cpp.
#include "ui/qt/tav-ui-edit.h"

#include <QGuiApplication>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QVBoxLayout>

#include "portable/core/tav-base.h"
#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-text-field.h"
#include "ui/qt/tav-ui-color.h"

namespace {

QString ToQString(const TAV::CStringT<char16_t>& s) {
  return QString::fromUtf16(s.GetRawString(), s.GetLength());
}

TAV::CStringT<char16_t> FromQString(const QString& s) {
  return TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16()),
                                 static_cast<int>(s.size()));
}

constexpr int kTextContentType = 73;  // no name in the property table
constexpr int kAutofillPasswords = 74;

// Puts the widget into the view through a margin-less layout.
void FillView(QWidget* pView, QWidget* pWidget) {
  if (!pView) return;
  auto* pLayout = qobject_cast<QVBoxLayout*>(pView->layout());
  // The layout is made once and found again when the elements are created anew, as a Qt widget
  // holds one layout at a time.
  if (!pLayout) {
    pLayout = new QVBoxLayout(pView);
    pLayout->setContentsMargins(0, 0, 0, 0);
  }
  pLayout->addWidget(pWidget);
  // A child added to a parent that is already visible stays hidden until it is shown.
  pWidget->show();
}

}  // namespace

CTavUIEdit::CTavUIEdit() : CTavUIGenericTextElement(u"") {
  SetClass("\3__EDIT__");
  // CreateElements picks the widget from these properties, so a change of Multiline or Protected
  // needs the elements to be created again to get the matching widget.
  SetProperty(EnTavUIStyleId::Multiline, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::WordWrap, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::EndEllipsis, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::PathEllipsis, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::WordEllipsis, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::Protected, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::ReadOnly, CTavUIVariant(false));
  // Vertical scrolling without horizontal makes DoAdjustSize wrap a text area's text to the
  // proposed width.
  SetProperty(EnTavUIStyleId::AutoVScrollBar, CTavUIVariant(true));
  SetProperty(EnTavUIStyleId::AutoHScrollBar, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::NeedUpdateAfterChange, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::SelectAllOnFocus, CTavUIVariant(true));
}

CTavUIEdit::~CTavUIEdit() {
  // The views go with the background view; cut their way back here first.
  if (m_textView) m_textView->setOwner(nullptr);
  // The casts give the three field classes one common type for the list. Fields that were never
  // made, or are already deleted, are null.
  for (TavLineField* p : {static_cast<TavLineField*>(m_plainField.data()),
                          static_cast<TavLineField*>(m_searchField.data()),
                          static_cast<TavLineField*>(m_secureField.data())}) {
    if (p) p->setOwner(nullptr);
  }
}

const CTavUIVariant& CTavUIEdit::GetDefaultStyle(int nId) const {
  // Static because the function returns a reference, which must outlive the call.
  static const CTavUIVariant s_true(true);
  if (nId == EnTavUIStyleId::Focusable) return s_true;
  return CTavUIGenericTextElement::GetDefaultStyle(nId);
}

void CTavUIEdit::SetCueBanner(const CStringOrID& cue) {
  // Kept even when there is no field yet; UpdateStyle puts it on the field later. A text area
  // shows no placeholder.
  m_cueBanner.Assign(cue);
  if (QLineEdit* pField = IsMultiline() ? nullptr : LineEdit()) {
    pField->setPlaceholderText(ToQString(m_cueBanner.GetString()));
  }
}

// --- Views

QWidget* CTavUIEdit::GetView() {
  if (IsMultiline()) return m_textView;
  return GetTextView();
}

QLineEdit* CTavUIEdit::GetTextView() {
  // Callers must check IsMultiline first; LineEdit is the way to ask without this assertion.
  TAV_ASSERT_EX(!IsMultiline(), 0, "!GET_PROP(Multiline)", 1);
  return LineEdit();
}

// A search field goes before the Protected property. The result is null when the field of the
// chosen kind has not been made.
QLineEdit* CTavUIEdit::LineEdit() {
  if (m_searchField) return m_searchField;
  if (GetStyleProp(EnTavUIStyleId::Protected)->GetBool()) return m_secureField;
  return m_plainField;
}

QWidget* CTavUIEdit::GetControlCell() { return IsMultiline() ? nullptr : GetTextView(); }

// A text area is its own editor at any time, a one-line field only while it has the focus.
// SetSelection and ReplaceSelection depend on this: without an editor the first waits and the
// second inserts nothing.
QWidget* CTavUIEdit::GetFieldEditor() {
  if (IsMultiline()) return m_textView;
  QLineEdit* pField = GetTextView();
  return pField && pField->hasFocus() ? pField : nullptr;
}

// --- Text

CTavUIEdit* CTavUIEdit::Text(const char16_t* pszText) {
  CTavUIGenericTextElement::SetText(pszText);
  return this;
}

CTavUIEdit* CTavUIEdit::TextA(const char* pszText) {
  CTavUIGenericTextElement::SetTextA(pszText);
  return this;
}

void CTavUIEdit::SetControlText(const char16_t* pszText) {
  const QString s = QString::fromUtf16(pszText ? pszText : u"");
  if (IsMultiline()) {
    if (!m_textView) return;
    // Keeps the widget's textChanged signal from going out for a text set by code.
    const QSignalBlocker block(m_textView.data());
    m_textView->setPlainText(s);
  } else if (QLineEdit* pField = GetTextView()) {
    pField->setText(s);
  }
}

void CTavUIEdit::SetControlTextA(const char* pszText) {
  // The converted string is a temporary that lives until the call has returned, so its raw pointer
  // stays valid throughout.
  SetControlText(GfUtf8ToUnicode(pszText ? pszText : "").GetRawString());
}

TAV::CStringT<char16_t> CTavUIEdit::GetText() {
  // Until the widget exists the stored text is the answer; after that the widget's is, with
  // whatever the user has typed.
  if (!GetView()) return m_sText;
  if (IsMultiline()) return FromQString(m_textView->toPlainText());
  return FromQString(GetTextView()->text());
}

TAV::CStringT<char> CTavUIEdit::GetTextA() { return GfUnicodeToUtf8(GetText()); }

void CTavUIEdit::OnTextChange() {
  if (GetStyleProp(EnTavUIStyleId::NeedUpdateAfterChange)->GetBool()) ResetCache(0);
}

// --- Creating the widget

bool CTavUIEdit::CreateElements(QWidget* pParentView) {
  CTavUIGenericTextElement::CreateElements(pParentView);
  // Read before the old widget goes, so that typed text is carried over into the new one.
  const QString sText = ToQString(GetText());
  if (QWidget* pOld = GetView()) {
    // Later than now: the call may come from one of the old widget's events.
    pOld->hide();
    // Out of the view at once, so the layout does not share the space between the old and the new
    // widget.
    pOld->setParent(nullptr);
    pOld->deleteLater();
  }
  if (IsMultiline()) {
    CreateMultiline(sText);
  } else {
    CreateSingleLine(sText);
  }
  // Comes after the widget is made, because UpdateStyle has nothing to set read-only, wrapping or
  // placeholder on before that.
  RenewStyle();
  return true;
}

void CTavUIEdit::CreateMultiline(const QString& sText) {
  m_textView = new TavTextView(BackgroundView());
  {
    const QSignalBlocker block(m_textView.data());
    m_textView->setPlainText(sText);
  }
  m_textView->setUndoRedoEnabled(true);
  // A field editor leaves Tab to the focus chain, as a one-line field does.
  if (m_bFieldEditor) m_textView->setTabChangesFocus(true);
  const bool bV = GetStyleProp(EnTavUIStyleId::AutoVScrollBar)->GetBool();
  const bool bH = GetStyleProp(EnTavUIStyleId::AutoHScrollBar)->GetBool();
  m_textView->setVerticalScrollBarPolicy(bV ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  m_textView->setHorizontalScrollBarPolicy(bH ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  const QColor bg = QColorFromTavVariant(*GetStyleProp(EnTavUIStyleId::BackgroundColor));
  // Without a defined, valid colour the widget keeps its palette. Base is the role a text area
  // paints its background with.
  if (GetStyleProp(EnTavUIStyleId::BackgroundColor)->IsDefined() && bg.isValid()) {
    QPalette palette = m_textView->palette();
    palette.setColor(QPalette::Base, bg);
    m_textView->setPalette(palette);
  }
  // An editable text area always has a frame; a read-only one has it only when m_bBezeled is set.
  const bool bBezel = !GetStyleProp(EnTavUIStyleId::ReadOnly)->GetBool() || m_bBezeled;
  m_textView->setFrameShape(bBezel ? QFrame::StyledPanel : QFrame::NoFrame);
  FillView(BackgroundView(), m_textView);
  // Set last, so the widget has no way back to the element while it is being filled.
  m_textView->setOwner(this);
}

void CTavUIEdit::CreateSingleLine(const QString& sText) {
  QWidget* pBackground = BackgroundView();
  TavLineField* pField = nullptr;
  // Protected goes before m_bSearchField, so a search edit that is protected gets the secure
  // field. The length limit and the formatters below apply to the plain field alone.
  if (GetStyleProp(EnTavUIStyleId::Protected)->GetBool()) {
    m_secureField = new TavSecureTextField(pBackground);
    pField = m_secureField;
  } else if (m_bSearchField) {
    m_searchField = new TavSearchField(pBackground);
    pField = m_searchField;
  } else {
    m_plainField = new TavTextField(pBackground);
    pField = m_plainField;
    const int nMax = GetStyleProp(EnTavUIStyleId::MaxTextLength)->GetInt();
    if (GetStyleProp(EnTavUIStyleId::Number)->GetBool()) {
      // setValidator does not take ownership; the field is the formatter's parent and deletes it.
      auto* pNumber = new TavNumberFormatter(pField);
      // A length of 3 passes 10 * 10 * 10 = 1000 as the maximum. For 0 or less, and from 10 up,
      // none is passed.
      if (nMax > 0 && nMax < 10) {
        double dMax = 1;
        for (int i = 0; i < nMax; i++) dMax *= 10;
        pNumber->setMaximum(dMax);
      }
      pField->setValidator(pNumber);
    } else {
      auto* pFormatter = new TavTextFieldFormatter(pField);
      if (nMax > 0) {
        pFormatter->setMaxTextLength(nMax);
        // Set before the text goes in below, and Qt cuts a text that is too long: with a limit of
        // 5, "abcdefg" arrives as "abcde".
        pField->setMaxLength(nMax);
      }
      pField->setValidator(pFormatter);
    }
  }
  FillView(pBackground, pField);
  pField->setText(sText);
  const TAV::CStringT<char16_t> sContentType = GetStyleProp(kTextContentType)->GetString();
  // Held as a dynamic property on the widget, and only when the style names a type.
  if (!sContentType.IsEmpty()) pField->setProperty("tavContentType", ToQString(sContentType));
  (void)kAutofillPasswords;  // no password autofill service here
  const bool bBezel = !GetStyleProp(EnTavUIStyleId::ReadOnly)->GetBool() || m_bBezeled;
  pField->setFrame(bBezel);
  pField->setOwner(this);
}

// --- Style and events

void CTavUIEdit::UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                             const CTavUIStylePropertySet* pParentStyle) {
  if (IsMultiline()) {
    // A text area passes over the generic text element's own style step and goes straight to the
    // native base.
    CTavUIElementNativeBase::UpdateStyle(pParentSelector, pParentStyle);
  } else {
    CTavUIGenericTextElement::UpdateStyle(pParentSelector, pParentStyle);
  }
  // Read after the base has updated the style, so that the widget gets the new value.
  const bool bReadOnly = GetStyleProp(EnTavUIStyleId::ReadOnly)->GetBool();
  if (IsMultiline()) {
    if (!m_textView) return;
    m_textView->setReadOnly(bReadOnly);
    m_textView->setLineWrapMode(GetStyleProp(EnTavUIStyleId::WordWrap)->GetBool()
                                    ? QPlainTextEdit::WidgetWidth
                                    : QPlainTextEdit::NoWrap);
    m_textView->update();
    return;
  }
  QLineEdit* pField = GetTextView();
  // Styles can be updated before the widget is made; CreateElements renews them afterwards.
  if (!pField) return;
  pField->setReadOnly(bReadOnly);
  pField->setPlaceholderText(ToQString(m_cueBanner.GetString()));
  pField->setFocusPolicy(IsFocusable() ? Qt::StrongFocus : Qt::NoFocus);
  pField->update();
}

bool CTavUIEdit::FireEvent(CTavUIEvent* pEvent) {
  bool bApplied = false;
  if (pEvent->m_nEventCode == ITavUIElement::enEvent_Focus ||
      pEvent->m_nEventCode == ITavUIElement::enEvent_Mouse) {
    // Done before the event is passed on, so a handler that asks for the selection already gets
    // the one that was waiting.
    bApplied = ApplyPendingSelection();
  }
  // Kept in a variable of its own so the base sees the event even when a selection was applied; a
  // direct "or" would skip the call.
  const bool bHandled = CTavUIGenericTextElement::FireEvent(pEvent);
  return bApplied || bHandled;
}

// --- Selection

void CTavUIEdit::SetSelection(int nStart, int nEnd, bool bNoScroll) {
  // The text shown now: what the user typed since the text was last set
  // counts (the stored text alone would cut a selection of typed text).
  const int nLength = GetText().GetLength();
  if (nEnd > nLength) nEnd = nLength;
  // With a text of 5 units, (-1, -1) puts the caret at 5, (-1, 3) puts it at the last stored
  // start, (2, -1) selects from 2 to the end, and (4, 1) is turned round to 1 to 4.
  if (nStart < 0 && nEnd < 0) {
    nStart = nEnd = nLength;
  } else if (nStart < 0) {
    nStart = nEnd = m_nSelectionStart;
  } else if (nEnd < 0) {
    nEnd = -1;
  } else {
    if (nStart > nEnd) std::swap(nStart, nEnd);
    if (nStart > nLength) nStart = nLength;
    // Reached after a swap: (9, 12) on 5 units first becomes (9, 5), then (5, 9), and ends as 5 to
    // the end, which is an empty selection.
    if (nEnd > nLength) nEnd = -1;
  }
  m_nSelectionStart = nStart;
  // A stored -1 means the end of the text and is worked out when the selection is applied, so text
  // added in the meantime is included.
  m_nSelectionEnd = nEnd;
  if (QWidget* pEditor = GetFieldEditor()) {
    SetSelectionToEditor(pEditor, nStart, nEnd, !bNoScroll);
    m_bPendingSelection = false;
  } else {
    // FireEvent applies it at the next focus or mouse event that finds an editor.
    m_bPendingSelection = true;
  }
}

void CTavUIEdit::SetSelectionToEditor(QWidget* pEditor, int nStart, int nEnd, bool bScroll) {
  auto* pField = qobject_cast<QLineEdit*>(pEditor);
  auto* pView = qobject_cast<QPlainTextEdit*>(pEditor);
  // A document counts its closing paragraph mark as a character, so an empty one has a count of 1
  // and a length of 0 here.
  const int n = pField ? static_cast<int>(pField->text().size())
                       : pView ? static_cast<int>(pView->document()->characterCount() - 1) : 0;
  // Clamped again because a waiting selection may meet a text that has become shorter since it was
  // stored.
  nStart = std::clamp(nStart, 0, n);
  nEnd = nEnd < 0 ? n : std::clamp(nEnd, 0, n);
  if (pField) {
    // A one-line field shows its caret anyway; the scroll flag has no
    // separate effect there.
    pField->setSelection(nStart, nEnd - nStart);
  } else if (pView) {
    QTextCursor cursor = pView->textCursor();
    // The first call moves anchor and caret together; the second moves the caret alone, which
    // makes the selection.
    cursor.setPosition(nStart);
    cursor.setPosition(nEnd, QTextCursor::KeepAnchor);
    // Noted before setTextCursor, which may scroll to the caret, so that both positions can be put
    // back when no scrolling is wanted.
    const int nV = pView->verticalScrollBar()->value();
    const int nH = pView->horizontalScrollBar()->value();
    pView->setTextCursor(cursor);
    if (bScroll) {
      pView->ensureCursorVisible();
    } else {
      pView->verticalScrollBar()->setValue(nV);
      pView->horizontalScrollBar()->setValue(nH);
    }
  }
}

bool CTavUIEdit::ApplyPendingSelection() {
  if (!m_bPendingSelection) return false;
  QWidget* pEditor = GetFieldEditor();
  // The selection keeps waiting while there is no editor; the flag is cleared only once it has
  // been applied.
  if (!pEditor) return false;
  SetSelectionToEditor(pEditor, m_nSelectionStart, m_nSelectionEnd, false);
  m_bPendingSelection = false;
  return true;
}

void CTavUIEdit::GetSelection(int& nStart, int& nEnd) {
  // Stays 0, 0 for a one-line field without the focus, even if a selection is waiting for it.
  nStart = nEnd = 0;
  QWidget* pEditor = GetFieldEditor();
  if (auto* pField = qobject_cast<QLineEdit*>(pEditor)) {
    // Without a selection QLineEdit gives -1 as its start, so the caret position is reported as an
    // empty range instead.
    if (pField->hasSelectedText()) {
      nStart = pField->selectionStart();
      nEnd = pField->selectionEnd();
    } else {
      nStart = nEnd = pField->cursorPosition();
    }
  } else if (auto* pView = qobject_cast<QPlainTextEdit*>(pEditor)) {
    nStart = pView->textCursor().selectionStart();
    nEnd = pView->textCursor().selectionEnd();
  }
}

void CTavUIEdit::ReplaceSelection(const TAV::CStringT<char16_t>& sText) {
  QWidget* pEditor = GetFieldEditor();
  if (auto* pField = qobject_cast<QLineEdit*>(pEditor)) {
    // Replaces the selected text, or inserts at the caret, and the field's validator has its say
    // on the result.
    pField->insert(ToQString(sText));
  } else if (auto* pView = qobject_cast<QPlainTextEdit*>(pEditor)) {
    // textCursor() returns a copy, but inserting through it edits the document itself and replaces
    // what is selected.
    pView->textCursor().insertText(ToQString(sText));
  }
  if (GetStyleProp(EnTavUIStyleId::NeedUpdateAfterChange)->GetBool()) ResetCache(0);
}

// --- Highlights

void CTavUIEdit::HighlightRange(int nStart, int nLength, const CTavUIVariant& color) {
  if (!IsMultiline() || !m_textView) return;
  const QColor c = QColorFromTavVariant(color);
  if (!c.isValid()) return;
  const int n = static_cast<int>(m_textView->document()->characterCount() - 1);
  // A range that does not fit is dropped whole, not cut: in a text of 10 units, start 8 with
  // length 2 is marked, while length 3 is ignored.
  if (nStart < 0 || nLength < 1 || nStart + nLength > n) return;
  QTextEdit::ExtraSelection selection;
  selection.cursor = QTextCursor(m_textView->document());
  selection.cursor.setPosition(nStart);
  selection.cursor.setPosition(nStart + nLength, QTextCursor::KeepAnchor);
  selection.format.setBackground(c);
  m_highlights.append(selection);
  // The widget's list is replaced on each call, so the earlier highlights are kept in m_highlights
  // and handed over again with the new one.
  m_textView->setExtraSelections(m_highlights);
}

void CTavUIEdit::ClearHighlightedRanges() {
  if (!IsMultiline() || !m_textView) return;
  m_highlights.clear();
  // Handing over the empty list takes the marks off the widget.
  m_textView->setExtraSelections(m_highlights);
}

// Before the application object exists the answer is false and the palette is not asked.
bool IsDarkTheme() { return qGuiApp != nullptr && TavQtIsDarkPalette(); }
