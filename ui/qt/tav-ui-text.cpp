// tav-ui-text.cpp: text sizes, colours, paragraph styles and drawing.
#include "ui/qt/tav-ui-text.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QWidget>
#include <cfloat>
#include <limits>

#include "ui/core/tav-ui-style-props.h"
#include "ui/qt/tav-ui-color.h"
#include "ui/qt/tav-ui-resource-manager.h"

namespace {

// The set's own defined value of `nId`, or null.
const CTavUIVariant* Own(const CTavUIStylePropertySet& style, int nId) {
  const CTavUIVariant* p = style.GetProperty(nId);
  return p != nullptr && p->IsDefined() ? p : nullptr;
}

bool OwnFlag(const CTavUIStylePropertySet& style, int nId) {
  const CTavUIVariant* p = Own(style, nId);
  return p != nullptr && p->GetBool();
}

QString FromUtf16(const TAV::CStringT<char16_t>& s) {
  return QString::fromUtf16(s.GetRawString(), s.GetLength());
}

// The natural size of one line of `s`.
QSizeF LineSize(const QFont& font, const QString& s) {
  QTextLayout layout(s, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(FLT_MAX / 4);
  layout.endLayout();
  if (!line.isValid()) return QSizeF(0, QFontMetricsF(font).height());
  return QSizeF(line.naturalTextWidth(), line.height());
}

// With no width limit, a wrapping text asks at most this many average
// characters (as Qt's wrapping labels): a long message wraps rather than
// asking for a window as wide as the screen.
constexpr int kWrapWidthChars = 80;

// One "W" laid out in the font: the reference height of every text size
// and the character width of the elements' character counts. Element sizes
// ask for it at every layout pass, so each thread keeps the answers for the
// fonts it met last.
QSizeF ReferenceSize(const QFont& font) {
  thread_local QHash<QFont, QSizeF> s_sizes;
  const auto it = s_sizes.constFind(font);
  if (it != s_sizes.constEnd()) return *it;
  if (s_sizes.size() >= 64) s_sizes.clear();
  const QSizeF size = LineSize(font, QStringLiteral("W"));
  s_sizes.insert(font, size);
  return size;
}

// The width a wrapping label's plain text takes unwrapped (its longest
// line), with the label's margins; with `bCapped` at most `kWrapWidthChars`
// average characters. -1 for a label that shows an image or formatted text
// (its size hint holds then).
int UnwrappedWidth(const QLabel& label, bool bCapped) {
  if (label.text().isEmpty() || !label.pixmap().isNull()) return -1;
  if (label.textFormat() == Qt::RichText ||
      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()))) {
    return -1;
  }
  const QFontMetrics fm(label.font());
  const QMargins m = label.contentsMargins();
  const int nMargins = m.left() + m.right() + 2 * label.margin() + std::max(label.indent(), 0);
  const int nText = fm.size(Qt::TextExpandTabs, label.text()).width();
  return (bCapped ? std::min(nText, fm.averageCharWidth() * kWrapWidthChars) : nText) + nMargins;
}

}  // namespace

TavSize TavUIComputeSizeToFitText(QWidget* pWidget, float fMaxWidth) {
  if (pWidget == nullptr) return TavSize();
  QSize size = pWidget->sizeHint();
  auto* pLabel = qobject_cast<QLabel*>(pWidget);
  if (pLabel != nullptr && pLabel->wordWrap()) {
    // "No limit" is the largest float, far past what an int holds.
    const int nLimit = fMaxWidth >= static_cast<float>(std::numeric_limits<int>::max())
                           ? std::numeric_limits<int>::max()
                           : static_cast<int>(fMaxWidth);
    // A wrapping text wants its one line (Qt's size hint of a wrapping
    // label is a narrow block of a few lines, whatever room there is);
    // without a limit, a long one wraps at the cap.
    const bool bNoLimit = nLimit == std::numeric_limits<int>::max();
    const int nUnwrapped = UnwrappedWidth(*pLabel, bNoLimit);
    const int nWidth = std::min(nUnwrapped >= 0 ? nUnwrapped : size.width(), nLimit);
    size = QSize(nWidth, pLabel->heightForWidth(nWidth));
  }
  return TavSize::FromDoubles(size.width() + 2, size.height());
}

TavSize TavUIGetTextSize(const QFont& font, const TAV::CStringT<char16_t>& sText, bool, bool) {
  const QSizeF reference = ReferenceSize(font);
  if (sText.GetLength() == 1 && sText[0] == u'W') {
    return TavSize::FromDoubles(reference.width(), reference.height());
  }
  QSizeF size = sText.IsEmpty() ? QSizeF(0, reference.height()) : LineSize(font, FromUtf16(sText));
  if (size.height() < reference.height()) size.setHeight(reference.height());
  return TavSize::FromDoubles(size.width(), size.height());
}

QColor CTavUIGetTextForegroundColor(const CTavUIStylePropertySet& style) {
  if (const CTavUIVariant* p = Own(style, EnTavUIStyleId::ForegroundColor)) {
    const QColor c = QColorFromTavVariant(*p);
    if (c.isValid()) return c;
  }
  const CTavUIVariant* pSys = Own(style, EnTavUIStyleId::ForegroundSysColor);
  const int nIndex = pSys != nullptr ? pSys->GetInt() : static_cast<int>(kTavNoColor);
  if (nIndex == static_cast<int>(kTavNoColor)) return QApplication::palette().color(QPalette::ButtonText);
  return GetSysQColor(nIndex);
}

QColor CTavUIGetTextBackgroundColor(const CTavUIStylePropertySet& style,
                                    const CTavUIElementDrawContext& context) {
  if (const CTavUIVariant* p = Own(style, EnTavUIStyleId::BackgroundColor)) {
    const QColor c = QColorFromTavVariant(*p);
    if (c.isValid()) return c;
  }
  if (!context.m_sText.IsEmpty()) {
    const QColor c = QColorFromString(context.m_sText);
    if (c.isValid()) return c;
  }
  return QApplication::palette().color(QPalette::Base);
}

CTavUITextParagraphStyle CTavUIGetTextParagraphStyle(const CTavUIStylePropertySet& style) {
  CTavUITextParagraphStyle out;
  if (const CTavUIVariant* p = Own(style, EnTavUIStyleId::CellHorizontalAlign)) {
    const int n = p->GetInt();
    out.alignment = n == 2 ? Qt::AlignRight : n == 0 ? Qt::AlignHCenter : Qt::AlignLeft;
  }
  if (OwnFlag(style, EnTavUIStyleId::CharWrap)) {
    out.wrap = QTextOption::WrapAnywhere;
  } else if (OwnFlag(style, EnTavUIStyleId::WordWrap)) {
    out.wrap = QTextOption::WordWrap;
  } else if (!OwnFlag(style, EnTavUIStyleId::Multiline) &&
             OwnFlag(style, EnTavUIStyleId::EndEllipsis)) {
    out.elide = Qt::ElideRight;
  } else if (OwnFlag(style, EnTavUIStyleId::PathEllipsis)) {
    out.elide = Qt::ElideMiddle;
  }
  return out;
}

void CTavUIDrawText(const TAV::CStringT<char>& sText, const CTavUIStylePropertySet& style,
                    const TavRect& rcWhole, const TavRect& rcText,
                    CTavUIElementDrawContext& context) {
  auto* pPainter = static_cast<QPainter*>(context.m_pContext);
  if (pPainter == nullptr) return;
  const QString s = QString::fromUtf8(sText.GetRawString(), sText.GetLength());
  const QColor background = CTavUIGetTextBackgroundColor(style, context);
  const QColor foreground = CTavUIGetTextForegroundColor(style);
  const QFont font = CTavUIQtResourceManager::Get()->GetFontHandle(&style);
  const CTavUITextParagraphStyle paragraph = CTavUIGetTextParagraphStyle(style);

  pPainter->save();
  pPainter->fillRect(QRectF(rcWhole.x, rcWhole.y, rcWhole.width, rcWhole.height), background);
  QRectF rc(rcText.x, rcText.y, rcText.width, rcText.height);
  QTextOption option(paragraph.alignment | Qt::AlignTop);
  option.setWrapMode(paragraph.wrap);
  const QFontMetricsF metrics(font);
  const QString sShown =
      paragraph.elide != Qt::ElideNone ? metrics.elidedText(s, paragraph.elide, rc.width()) : s;
  const CTavUIVariant* pVert = Own(style, EnTavUIStyleId::CellVerticalAlign);
  if (pVert != nullptr && pVert->GetInt() == 0) {
    const double fHeight = metrics.boundingRect(rc, static_cast<int>(paragraph.alignment) |
                                                        (paragraph.wrap != QTextOption::NoWrap ? Qt::TextWordWrap : 0),
                                                sShown).height();
    const double d = rc.height() - fHeight;
    if (d > 0) rc.adjust(0, d / 2, 0, -d / 2);
  }
  pPainter->setClipRect(QRectF(rcWhole.x, rcWhole.y, rcWhole.width, rcWhole.height), Qt::IntersectClip);
  pPainter->setFont(font);
  pPainter->setPen(foreground);
  pPainter->drawText(rc, sShown, option);
  pPainter->restore();
}
