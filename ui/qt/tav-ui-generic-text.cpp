/*
 * Keeps one text in step between the element, the widget that shows it and a parent push button,
 * and derives the element's sizes from that text. Setters store the text first, then push it to
 * the widget through `SetCellTitle` and drop the cached sizes; reading goes back to the widget
 * once a view exists. Text ids take the same path after translation, which `CreateViews` triggers
 * when the widget has been made. Formatted text bypasses the stored text and leaves its plain form
 * in properties on the label, which the title helpers consult. The size methods combine the
 * widget's measurement with the extra sizes, the style's limits and a minimum counted in
 * characters.
 */
#include "ui/qt/tav-ui-generic-text.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-resource-manager.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tav-ui-text.h"

namespace {

TAV::CStringT<char16_t> FromQString(const QString& s) {
  return TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16()), s.size());
}

// A label showing formatted text keeps the plain text here (its own text
// is the rich-text form) and the text format it had before.
constexpr char kAttributedPlain[] = "tavAttributedPlainText";
constexpr char kPlainFormat[] = "tavPlainTextFormat";

// The text a widget shows; empty for widgets that show none.
QString CellTitle(QWidget* pCell) {
  // `qobject_cast` answers null for a null widget, so a missing cell fails all three tests and
  // gives an empty string. `SetCellTitle` likewise does nothing then.
  if (auto* pLabel = qobject_cast<QLabel*>(pCell)) {
    const QVariant plain = pLabel->property(kAttributedPlain);
    // Validity marks the label as formatted, not the content: an empty formatted text is still a
    // valid value and is answered as empty.
    return plain.isValid() ? plain.toString() : pLabel->text();
  }
  if (auto* pButton = qobject_cast<QAbstractButton*>(pCell)) return pButton->text();
  if (auto* pEdit = qobject_cast<QLineEdit*>(pCell)) return pEdit->text();
  return QString();
}

void SetCellTitle(QWidget* pCell, const QString& s) {
  if (auto* pLabel = qobject_cast<QLabel*>(pCell)) {
    // A plain text after formatted text: the label's own format again.
    if (pLabel->property(kAttributedPlain).isValid()) {
      // The format goes back before the text is set; under the rich-text format a plain string
      // containing markup such as "<b>" would be interpreted instead of shown. Setting an invalid
      // `QVariant` then removes each property, which ends the formatted state.
      pLabel->setTextFormat(static_cast<Qt::TextFormat>(pLabel->property(kPlainFormat).toInt()));
      pLabel->setProperty(kAttributedPlain, QVariant());
      pLabel->setProperty(kPlainFormat, QVariant());
    }
    pLabel->setText(s);
  } else if (auto* pButton = qobject_cast<QAbstractButton*>(pCell)) {
    pButton->setText(s);
  } else if (auto* pEdit = qobject_cast<QLineEdit*>(pCell)) {
    pEdit->setText(s);
  }
}

constexpr float kNoWidthLimit = 3.4028235e38f;

}  // namespace

CTavUIGenericTextElement::CTavUIGenericTextElement(const char16_t* pszText)
    : CTavUIElementNativeBase(nullptr), m_sText(pszText ? pszText : u"") {}

CTavUIGenericTextElement::CTavUIGenericTextElement(const char* pszText)
    : CTavUIElementNativeBase(nullptr), m_sText(GfUtf8ToUnicode(pszText ? pszText : "")) {}

// The stored text stays empty until the id is translated, so `GetText` answers an empty string
// before the views are made.
CTavUIGenericTextElement::CTavUIGenericTextElement(int nTextId)
    : CTavUIElementNativeBase(nullptr), m_nTextId(static_cast<unsigned int>(nTextId)) {}

TAV::CStringT<char16_t> CTavUIGenericTextElement::GetText() {
  if (GetView()) return FromQString(CellTitle(GetControlCell()));
  return m_sText;
}

TAV::CStringT<char> CTavUIGenericTextElement::GetTextA() {
  return GfUnicodeToUtf8(GetText());
}

void CTavUIGenericTextElement::SetText(const char16_t* pszText) {
  m_sText = pszText ? pszText : u"";
  // A text that a button frame turned into a push button captions it.
  if (auto* pButton = dynamic_cast<CTavUIButton*>(GetParentElement())) {
    pButton->SetText(m_sText.GetRawString());
  }
  // Without a widget this does nothing, so a text may be set before the views exist; it is then
  // only stored.
  SetControlText(m_sText.GetRawString());
  ResetCache(0);
}

// Repeats the steps of `SetText` instead of calling it, so a subclass that overrides only
// `SetText` does not see texts set here.
void CTavUIGenericTextElement::SetTextA(const char* pszText) {
  m_sText = GfUtf8ToUnicode(pszText ? pszText : "");
  if (auto* pButton = dynamic_cast<CTavUIButton*>(GetParentElement())) {
    pButton->SetText(m_sText.GetRawString());
  }
  SetControlTextA(pszText ? pszText : "");
  ResetCache(0);
}

void CTavUIGenericTextElement::SetText(unsigned int nTextId) {
  TextIdTranslator idToText = GetTextIDTranslator();
  TAV_ASSERT_EX(idToText != nullptr, 0, "idToText != NULL", 1);
  if (idToText == nullptr) return;
  TAV::CStringT<char16_t> sText;
  const bool bKnown = idToText(nTextId, sText);
  TAV_ASSERT_EX(bKnown, 0, "idToText(nTextId, sText)", 1);
  if (!bKnown) return;
  // The id is kept only after a successful translation; a failed lookup leaves both the old id and
  // the old text in place.
  m_nTextId = nTextId;
  SetText(sText.GetRawString());
}

void CTavUIGenericTextElement::SetControlText(const char16_t* pszText) {
  SetCellTitle(GetControlCell(), QString::fromUtf16(pszText ? pszText : u""));
}

void CTavUIGenericTextElement::SetControlTextA(const char* pszText) {
  SetCellTitle(GetControlCell(), QString::fromUtf8(pszText ? pszText : ""));
}

void CTavUIGenericTextElement::SetAttributedText(const TavAttributedString& text) {
  QWidget* pCell = GetControlCell();
  auto* pLabel = qobject_cast<QLabel*>(pCell);
  if (pLabel == nullptr) {
    // Buttons and line edits show plain text only.
    SetCellTitle(pCell, text.text);
    return;
  }
  // The document serves only to turn the format ranges into the HTML that a label can draw.
  QTextDocument document;
  QTextCursor cursor(&document);
  cursor.insertText(text.text);
  for (const QTextLayout::FormatRange& range : text.formats) {
    cursor.setPosition(range.start);
    // The first call sets the anchor, this one extends the selection: start 2 and length 3 select
    // the characters at 2, 3 and 4. Merging keeps properties set by earlier ranges unless this
    // range sets the same ones.
    cursor.setPosition(range.start + range.length, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(range.format);
  }
  // Saved only on the first of several formatted texts in a row. On the second the label is
  // already in rich-text format, and saving that would lose the label's own format.
  if (!pLabel->property(kAttributedPlain).isValid()) {
    pLabel->setProperty(kPlainFormat, static_cast<int>(pLabel->textFormat()));
  }
  pLabel->setProperty(kAttributedPlain, text.text);
  pLabel->setTextFormat(Qt::RichText);
  pLabel->setText(document.toHtml());
}

void CTavUIGenericTextElement::UpdateTextId() {
  if (m_nTextId != 0) SetText(m_nTextId);
}

CTavUIVariant CTavUIGenericTextElement::GetValue() { return CTavUIVariant(GetText()); }

void CTavUIGenericTextElement::SetValue(const CTavUIVariant& value) {
  SetText(value.GetString().GetRawString());
}

QFont CTavUIGenericTextElement::GetQFont() const {
  return CTavUIQtResourceManager::Get()->GetFontHandle(&GetEffectiveStyle());
}

double CTavUIGenericTextElement::WWidth() const {
  return TavUIGetTextSize(GetQFont(), TAV::CStringT<char16_t>(u"W")).width;
}

// The first match wins. Wrapping needs Multiline, the end ellipsis needs a single line, and the
// path ellipsis works with either: Multiline with WordWrap and PathEllipsis gives WordWrap, while
// Multiline with only EndEllipsis gives Clip.
TavLineBreakMode CTavUIGenericTextElement::GetLineBreakMode() const {
  const bool bMultiline = GetStyleProp(EnTavUIStyleId::Multiline)->GetBool();
  if (bMultiline && GetStyleProp(EnTavUIStyleId::CharWrap)->GetBool()) {
    return TavLineBreakMode::CharWrap;
  }
  if (bMultiline && GetStyleProp(EnTavUIStyleId::WordWrap)->GetBool()) {
    return TavLineBreakMode::WordWrap;
  }
  if (!bMultiline && GetStyleProp(EnTavUIStyleId::EndEllipsis)->GetBool()) {
    return TavLineBreakMode::TruncateTail;
  }
  if (GetStyleProp(EnTavUIStyleId::PathEllipsis)->GetBool()) return TavLineBreakMode::TruncateMiddle;
  return TavLineBreakMode::Clip;
}

void CTavUIGenericTextElement::UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                                           const CTavUIStylePropertySet* pParentStyle) {
  // The base runs first so that the line-break mode is read from the updated style.
  CTavUIElementNativeBase::UpdateStyle(pParentSelector, pParentStyle);
  if (auto* pField = qobject_cast<TavLabelField*>(GetControlCell())) {
    pField->setLineBreakMode(GetLineBreakMode());
  }
}

TavSize CTavUIGenericTextElement::ComputeSize() {
  TavSize size = TavUIComputeSizeToFitText(GetControlCell(), kNoWidthLimit);
  size.AddWidth(m_nExtraWidth);
  size.AddHeight(m_nExtraHeight);
  ApplyMinLimits(size);
  const int nChars = GetStyleProp(EnTavUIStyleId::MinWidthChars)->GetInt();
  if (nChars > 0) {
    // The product is truncated to whole units: with a "W" of 9.7 and 5 characters, 48.5 becomes
    // 48.
    const int nLeast = static_cast<int>(WWidth() * nChars);
    if (size.Width() < nLeast) size.SetWidth(nLeast);
  }
  // Applied last, so the maximum limits also cap a width raised by the character count.
  ApplyMaxLimits(size);
  return size;
}

bool CTavUIGenericTextElement::DoGetPreferredSize(TavSize& size) {
  size = ComputeSize();
  return true;
}

// The incoming width is the limit the text is fitted into. The character minimum applies to the
// text alone, before the extras: a measured 60, 10 characters at 9.6 and an extra width of 8 give
// 96 + 8 = 104 before the limits.
bool CTavUIGenericTextElement::DoAdjustSize(TavSize& size) {
  size = TavUIComputeSizeToFitText(GetControlCell(), static_cast<float>(size.Width()));
  const int nChars = GetStyleProp(EnTavUIStyleId::MinWidthChars)->GetInt();
  if (nChars > 0) {
    const int nLeast = static_cast<int>(WWidth() * nChars);
    if (size.Width() < nLeast) size.SetWidth(nLeast);
  }
  size.AddWidth(m_nExtraWidth);
  size.AddHeight(m_nExtraHeight);
  ApplyMinLimits(size);
  ApplyMaxLimits(size);
  return true;
}

TavSize CTavUIGenericTextElement::DoGetMinSize() {
  TavSize size;
  const int nChars = GetStyleProp(EnTavUIStyleId::MinWidthChars)->GetInt();
  if (GetStyleProp(EnTavUIStyleId::WordWrap)->GetBool() ||
      GetStyleProp(EnTavUIStyleId::EndEllipsis)->GetBool() ||
      GetStyleProp(EnTavUIStyleId::PathEllipsis)->GetBool() ||
      GetStyleProp(EnTavUIStyleId::WordEllipsis)->GetBool()) {
    // It may wrap or shorten: one line, and a width from the count.
    const double dLine = QFontMetricsF(GetQFont()).lineSpacing();
    // Without a character count a text that can wrap or shorten may shrink to a width of 10.
    const double dWidth = nChars < 1 ? 10.0 : WWidth() * nChars;
    size = TavSize::FromDoubles(dWidth, dLine);
  } else {
    // Its natural width, with the text's own part raised to the count.
    size = ComputeSize();
    if (nChars > 0) {
      // Swaps the text's share of the width for the counted one and keeps the rest. With a size of
      // 100, a text of 80 and 12 characters at 10, that is 100 - 80 + 120 = 140. The width is only
      // ever raised.
      const double dLeast =
          size.width - TavUIGetTextSize(GetQFont(), GetText()).width + WWidth() * nChars;
      if (size.width < dLeast) size.width = dLeast;
    }
  }
  size.AddWidth(m_nExtraWidth);
  size.AddHeight(m_nExtraHeight);
  return size;
}

bool CTavUIGenericTextElement::CreateViews(QWidget* pParentView) {
  const bool bOk = CTavUIElementNativeBase::CreateViews(pParentView);
  // Runs after the base has made the views, so the translated text has a widget to go to.
  if (bOk) UpdateTextId();
  return bOk;
}

bool CTavUIGenericTextElement::CreateElements(QWidget* pParentView) {
  return CTavUIElementNativeBase::CreateElements(pParentView);
}
