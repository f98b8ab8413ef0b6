// tav-ui-text.h: measuring texts for the layouts and drawing a text with a
// style property set where no text widget exists.
//
// Properties are read from the set passed in, directly: no defaults, no
// inheritance; a property the set does not hold counts as absent (false
// for the flags). Sizes are in pixels; texts are measured with
// `QTextLayout` as one line without a width limit.
//
// Main (GUI) thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QTextOption>

#include "portable/core/tav-string.h"
#include "ui/core/tav-ui-element.h"
#include "ui/core/tav-ui-geometry.h"

class QWidget;
class CTavUIStylePropertySet;

// How a text is laid into its rectangle.
struct CTavUITextParagraphStyle {
  Qt::Alignment alignment = Qt::AlignLeft;
  QTextOption::WrapMode wrap = QTextOption::NoWrap;
  Qt::TextElideMode elide = Qt::ElideNone;  // NoWrap only: clipped, or cut with "…"
};

// The size `pWidget` needs for its content within `fMaxWidth`, 2 pixels
// wider: a wrapping label's plain text takes its longest line up to the
// limit (with no limit, the largest float, at most 80 average characters)
// and the height of that width; other widgets give their size hint.
TavSize TavUIComputeSizeToFitText(QWidget* pWidget, float fMaxWidth);
// The size of `sText` in `font` on one line, at least as high as "W"; the
// width is 0 for an empty text. The flags do not change the result.
TavSize TavUIGetTextSize(const QFont& font, const TAV::CStringT<char16_t>& sText, bool b1 = false,
                         bool b2 = false);
// ForegroundColor when it gives a colour; else ForegroundSysColor's
// system colour; else the button text colour. Always valid.
QColor CTavUIGetTextForegroundColor(const CTavUIStylePropertySet& style);
// BackgroundColor when it gives a colour; else the context's colour text;
// else the base colour. Always valid.
QColor CTavUIGetTextBackgroundColor(const CTavUIStylePropertySet& style,
                                    const CTavUIElementDrawContext& context);
// CellHorizontalAlign (2 right, 0 centre, else left) and the first of
// CharWrap, WordWrap, EndEllipsis without Multiline, PathEllipsis.
CTavUITextParagraphStyle CTavUIGetTextParagraphStyle(const CTavUIStylePropertySet& style);
// Fills `rcWhole` with the background and draws the UTF-8 `sText` into
// `rcText` (centred vertically for CellVerticalAlign 0 when it fits),
// through the context's `QPainter`.
void CTavUIDrawText(const TAV::CStringT<char>& sText, const CTavUIStylePropertySet& style,
                    const TavRect& rcWhole, const TavRect& rcText,
                    CTavUIElementDrawContext& context);
