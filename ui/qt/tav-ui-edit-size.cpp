// tav-ui-edit-size.cpp: the edit's sizes and layout, and text measuring.
//
// A one-line edit measures as a text element (tav-ui-generic-text.h) and
// is never made narrower than proposed. A text area measures its text in
// its widget's font: its natural size for `ComputeSize` (the whole text),
// an estimate for adjusting (at most the first 20480 UTF-16 units), and
// the wrapped height for a proposed width when it scrolls vertically; the
// frame of the widget is added to content sizes (no scroller is counted:
// scroll bars appear over the content as needed).
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QTextLayout>

#include "ui/qt/tav-text-field.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tav-ui-text.h"

namespace {

constexpr int kEstimatedTextLimit = 20480;
// In UTF-16 units; a shorter text is measured anew on each call to MultilineTextSize::Get.
constexpr int kCacheThreshold = 102400;

QString ToQString(const TAV::CStringT<char16_t>& s) {
  return QString::fromUtf16(s.GetRawString(), s.GetLength());
}

// The natural size of a text of several lines (lines only at its breaks),
// at least one "W" high.
TavSize MultilineTextSizeOf(const QFont& font, const TAV::CStringT<char16_t>& sText) {
  const QFontMetricsF metrics(font);
  // An empty text still gives one empty line, so the height never falls to zero.
  const QStringList lines = ToQString(sText).split(u'\n');
  double dWidth = 0;
  for (const QString& sLine : lines) dWidth = std::max(dWidth, metrics.horizontalAdvance(sLine));
  // Three lines at a spacing of 17 give 51. The second value counts for fonts whose line spacing
  // is smaller than their height.
  const double dHeight = std::max(metrics.lineSpacing() * lines.size(), metrics.height());
  return TavSize::FromDoubles(std::ceil(dWidth), std::ceil(dHeight));
}

}  // namespace

int TavUIGetTextHeight(const QFont& font, const TAV::CStringT<char16_t>& sText,
                       const TavSize& size, bool bFlag) {
  (void)bFlag;
  const QFontMetricsF metrics(font);
  // The width of the proposal is where lines wrap; its height is not read. The rectangle is made
  // 1e7 high so that it sets no bound on the wrapped text.
  const QRectF rc = metrics.boundingRect(QRectF(0, 0, size.width, 1e7),
                                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                         ToQString(sText));
  return static_cast<int>(rc.height());
}

TavSize CTavUIEdit::MultilineTextSize::Get(const QFont& font, const TAV::CStringT<char16_t>& sText,
                                           bool bWrap) {
  if (sText.GetLength() < kCacheThreshold) return MultilineTextSizeOf(font, sText);
  if (m_bValid && m_font == font && m_nLength == sText.GetLength() && m_bWrap == bWrap) {
    return m_size;
  }
  m_size = MultilineTextSizeOf(font, sText);
  m_font = font;
  m_nLength = sText.GetLength();
  m_bWrap = bWrap;
  m_bValid = true;
  return m_size;
}

// Sizes may be asked before the widget is made; the element's own font stands in until then.
QFont CTavUIEdit::TextViewFont() const { return m_textView ? m_textView->font() : GetQFont(); }

// The frame counts on both sides: with a frame width of 2, content of 100 by 40 becomes 104 by 44.
// Without a widget nothing is added.
TavSize CTavUIEdit::ContentToFrame(const TavSize& content) const {
  const int nFrame = m_textView ? m_textView->frameWidth() : 0;
  return TavSize::FromDoubles(content.width + 2 * nFrame, content.height + 2 * nFrame);
}

TavSize CTavUIEdit::FrameToContent(const TavSize& frame) const {
  const int nFrame = m_textView ? m_textView->frameWidth() : 0;
  // Held at zero: a frame 3 wide with borders of 2 would otherwise give a content width of -1.
  return TavSize::FromDoubles(std::max(0.0, frame.width - 2 * nFrame),
                              std::max(0.0, frame.height - 2 * nFrame));
}

// Takes the text from the widget and cuts it at the limit, which bounds the cost of measuring on
// each adjustment. Shorter texts and one-line edits go through GetText.
TAV::CStringT<char16_t> CTavUIEdit::GetTextForEstimatedSize() {
  if (!GetView()) return GetText();
  if (m_textView) {
    const QString s = m_textView->toPlainText();
    if (s.size() >= kEstimatedTextLimit) {
      return TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16()),
                                     kEstimatedTextLimit);
    }
  }
  return GetText();
}

TavSize CTavUIEdit::DoGetMinSize() {
  TavSize size(0, 0);
  const int nWidthChars = GetStyleProp(EnTavUIStyleId::MinWidthChars)->GetInt();
  if (nWidthChars > 0) {
    // Ten characters at a "W" width of 9.5 ask for 95. A property of 0 or less asks for nothing.
    const double dWidth = WWidth() * nWidthChars;
    if (dWidth > size.width) size.width = dWidth;
  }
  const int nHeightChars = GetStyleProp(EnTavUIStyleId::MinHeightChars)->GetInt();
  if (nHeightChars > 0 && m_textView && IsMultiline()) {
    // Counted in capital heights, not line spacings: three lines at a cap height of 10 ask for 30.
    const double dLine = QFontMetricsF(m_textView->font()).capHeight();
    const double dHeight = std::ceil(dLine * nHeightChars);
    if (dHeight > size.height) size.height = dHeight;
  }
  // The extras are added even when neither property asks for a minimum.
  size.AddWidth(m_nExtraWidth);
  size.AddHeight(m_nExtraHeight);
  return size;
}

TavSize CTavUIEdit::ComputeSize() {
  if (!IsMultiline()) {
    TavSize size = CTavUIGenericTextElement::ComputeSize();
    const int nPrefChars = GetStyleProp(EnTavUIStyleId::PrefWidthChars)->GetInt();
    if (nPrefChars > 0) {
      // The preferred width can only widen the field: 20 characters at 9 make 180, which replaces
      // a measured 120 but not a measured 200. The maximum is applied again because the width may
      // have grown past it.
      size.width = std::max(size.width, std::ceil(WWidth() * nPrefChars));
      ApplyMaxLimits(size);
    }
    return size;
  }
  TavSize size = ContentToFrame(MultilineTextSizeOf(TextViewFont(), GetText()));
  size.AddWidth(m_nExtraWidth);
  size.AddHeight(m_nExtraHeight);
  ApplyMinLimits(size);
  ApplyMaxLimits(size);
  return size;
}

bool CTavUIEdit::DoAdjustSize(TavSize& size) {
  if (!IsMultiline()) {
    // Works on a copy so that a refusal leaves the proposal untouched. With 200 by 10 proposed and
    // 120 by 22 measured, the result is 200 by 22.
    TavSize copy = size;
    if (!CTavUIGenericTextElement::DoAdjustSize(copy)) return false;
    size.width = std::max(copy.width, size.width);
    size.height = copy.height;
    return true;
  }
  const TAV::CStringT<char16_t> sEstimate = GetTextForEstimatedSize();
  const QFont font = TextViewFont();
  TavSize text = MultilineTextSizeOf(font, sEstimate);
  const bool bH = GetStyleProp(EnTavUIStyleId::AutoHScrollBar)->GetBool();
  const bool bV = GetStyleProp(EnTavUIStyleId::AutoVScrollBar)->GetBool();
  if (bH || bV) {
    if (bH) {
      size.width = std::max(size.width, text.width);
    } else if (size.width != 0 || size.height != 0) {
      text.width = size.width;
      text.height = TavUIGetTextHeight(font, sEstimate, size);
    }
    if (bV) size.height = std::max(size.height, text.height);
  }
  const TavSize frame = ContentToFrame(text);
  // The framed size is taken only if it is larger both ways. With vertical scrolling, 200 by 50
  // proposed, a wrapped height of 120 and a frame width of 2, size is 200 by 120 and frame 204 by
  // 124, so the frame wins. A frame of 300 by 40 against 200 by 50 changes nothing.
  if (frame.width > size.width && frame.height > size.height) size = frame;
  size.AddWidth(m_nExtraWidth);
  size.AddHeight(m_nExtraHeight);
  ApplyMinLimits(size);
  ApplyMaxLimits(size);
  return true;
}

void CTavUIEdit::DoUpdateLayout(const TavRect& rc, bool bShown) {
  // Both the caller and the element's own Visible property must agree to show it.
  const bool bVisible = bShown && GetStyleProp(EnTavUIStyleId::Visible)->GetBool();
  SetBackgroundFrame(rc, bVisible);
  if (QWidget* pView = GetView()) {
    pView->setHidden(!bVisible);
    pView->update();
  }
  // Comes last, because a hidden widget cannot take the focus.
  DoBecomeFirstResponder();
}
