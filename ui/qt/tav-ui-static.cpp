/*
 * Keeps a label widget in step with an element's text, style and layout, and paints text that is
 * wrapped or shortened. Construct makes the label before the constructors touch it. It starts
 * without a parent, CreateViews puts it into the background view and DestroyViews takes it out
 * again, so one label serves through repeated view creation. CalcInsets feeds both the measured
 * size in DoAdjustSize and the label's offset in DoUpdateLayout, so the two agree. DoDraw is a
 * separate path that paints through the caller's painter and reads its paddings from the element's
 * own style.
 */
#include "ui/qt/tav-ui-static.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include "portable/core/tav-string-util.h"
#include "ui/core/tav-ui-style-sheet-fluent.h"
#include "ui/qt/tav-ui-text.h"

// --- TavLabelField

TavLabelField::TavLabelField(QWidget* pParent) : TavImageView(pParent) {
  setTextInteractionFlags(Qt::NoTextInteraction);
  setTextFormat(Qt::PlainText);
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Matches the initial mode, WordWrap; setLineBreakMode keeps the two in step afterwards.
  setWordWrap(true);
}

void TavLabelField::setLineBreakMode(TavLineBreakMode mode) {
  m_mode = mode;
  setWordWrap(mode == TavLineBreakMode::WordWrap || mode == TavLineBreakMode::CharWrap);
  // The height needed depends on the mode, so layouts must ask again, not just repaint.
  updateGeometry();
  update();
}

QString TavLabelField::shownText() const {
  // Worked out afresh at each call, so the ellipsis follows the width after a resize. Clipping and
  // both wrapping modes return the full text.
  const int nWidth = contentsRect().width();
  switch (m_mode) {
    case TavLineBreakMode::TruncateTail:
      return fontMetrics().elidedText(text(), Qt::ElideRight, nWidth);
    case TavLineBreakMode::TruncateMiddle:
      return fontMetrics().elidedText(text(), Qt::ElideMiddle, nWidth);
    default:
      return text();
  }
}

int TavLabelField::heightForWidth(int nWidth) const {
  // The base class measures with breaks at words, which would give a wrong height for text broken
  // at any character, so only that mode is measured here.
  if (m_mode != TavLineBreakMode::CharWrap) return TavImageView::heightForWidth(nWidth);
  // The height of 1 << 20 (1048576) pixels leaves the text room to grow downwards, and the width
  // is at least 1 so that the rectangle is never empty.
  const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, std::max(nWidth, 1), 1 << 20),
                                                  Qt::TextWrapAnywhere, text());
  return bounds.height();
}

void TavLabelField::paintEvent(QPaintEvent* pEvent) {
  // Formatted text is drawn by the label itself, wrapped.
  if (m_mode == TavLineBreakMode::WordWrap || textFormat() == Qt::RichText) {
    TavImageView::paintEvent(pEvent);
    return;
  }
  QPainter painter(this);
  int nFlags = static_cast<int>(alignment());
  // The same flag as in heightForWidth, so the painted lines fit the measured height.
  if (m_mode == TavLineBreakMode::CharWrap) nFlags |= Qt::TextWrapAnywhere;
  style()->drawItemText(&painter, contentsRect(), nFlags, palette(), isEnabled(), shownText(),
                        foregroundRole());
}

// --- CTavUIStatic

CTavUIStatic::CTavUIStatic(const char16_t* pszText) : CTavUIGenericTextElement(pszText) {
  Construct();
  // A null text is shown as an empty one.
  m_pTextField->setText(QString::fromUtf16(pszText ? pszText : u""));
  RenewStyle();
}

CTavUIStatic::CTavUIStatic(const char* pszText) : CTavUIGenericTextElement(pszText) {
  Construct();
  m_pTextField->setText(QString::fromUtf8(pszText ? pszText : ""));
  RenewStyle();
}

// No text is put into the field here; CreateViews fills it from m_sText.
CTavUIStatic::CTavUIStatic(int nTextId) : CTavUIGenericTextElement(nTextId) {
  Construct();
  RenewStyle();
}

void CTavUIStatic::Construct() {
  // Made first and without a parent, because the constructors go on to use it and there is no
  // background view yet.
  m_pTextField = new TavLabelField;
  SetClass(kTavUITextClass);
  SetProperty(EnTavUIStyleId::Multiline, CTavUIVariant(true));
  SetProperty(EnTavUIStyleId::WordWrap, CTavUIVariant(true));
  SetProperty(EnTavUIStyleId::EndEllipsis, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::PathEllipsis, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::WordEllipsis, CTavUIVariant(false));
  SetProperty(EnTavUIStyleId::MinWidthChars, CTavUIVariant(0));
  SetProperty(EnTavUIStyleId::MinHeightChars, CTavUIVariant(0));
}

// If a parent widget has already deleted the field, the QPointer is null and the delete does
// nothing.
CTavUIStatic::~CTavUIStatic() {
  // The field goes with the static, inside a background view or not.
  delete m_pTextField.data();
}

CTavUIStatic* CTavUIStatic::CenterHoriz(bool bCenter) {
  // Only recorded here; UpdateStyle turns it into the field's alignment.
  m_bCenterHoriz = bCenter;
  RenewStyle();
  return this;
}

CTavUIStatic* CTavUIStatic::CenterVert(bool bCenter) {
  (void)bCenter;
  RenewStyle();
  return this;
}

const CTavUIVariant& CTavUIStatic::GetDefaultStyle(int nId) const {
  if (nId == EnTavUIStyleId::ForegroundColor) return CTavUIVariant::varInherit;
  return CTavUIGenericTextElement::GetDefaultStyle(nId);
}

TavTextInsets CTavUIStatic::CalcInsets() const {
  // Adds the three parts of one side. An inset of 2, a scaled padding of 4 and a scaled
  // enlargement of 3 give 9, while 0, 2 and -5 give -3, which becomes 0. The enlargement counts on
  // both opposite sides, so a width enlargement of 3 adds 6 in all.
  auto side = [this](int nInset, int nPadding, int nEnlarge) {
    const int n = GetStyleProp(nInset)->GetInt() + GetScaledStyleProp(nPadding).GetInt() +
                  GetScaledStyleProp(nEnlarge).GetInt();
    return std::max(n, 0);
  };
  TavTextInsets insets;
  insets.top = side(EnTavUIStyleId::InsetTop, EnTavUIStyleId::PaddingTop,
                    EnTavUIStyleId::EnlargeHeightBy);
  insets.left = side(EnTavUIStyleId::InsetLeft, EnTavUIStyleId::PaddingLeft,
                     EnTavUIStyleId::EnlargeWidthBy);
  insets.bottom = side(EnTavUIStyleId::InsetBottom, EnTavUIStyleId::PaddingBottom,
                       EnTavUIStyleId::EnlargeHeightBy);
  insets.right = side(EnTavUIStyleId::InsetRight, EnTavUIStyleId::PaddingRight,
                      EnTavUIStyleId::EnlargeWidthBy);
  return insets;
}

void CTavUIStatic::InitializeStyle(const CTavUIStyleSheetBase* pSheet,
                                   const CTavUIStyleSelector* pParentSelector,
                                   const CTavUIStylePropertySet* pParentStyle) {
  CTavUIGenericTextElement::InitializeStyle(pSheet, pParentSelector, pParentStyle);
  ApplyStyle();
}

void CTavUIStatic::UpdateStyle(const CTavUIStyleSelector* pParentSelector,
                               const CTavUIStylePropertySet* pParentStyle) {
  CTavUIGenericTextElement::UpdateStyle(pParentSelector, pParentStyle);
  if (m_pTextField) {
    // Set after the base class has run, so this alignment is the one that stays. The text is at
    // the top whatever CenterVert was given.
    m_pTextField->setAlignment(Qt::AlignTop | (m_bCenterHoriz ? Qt::AlignHCenter : Qt::AlignLeft));
  }
}

bool CTavUIStatic::DoAdjustSize(TavSize& size) {
  const bool bResult = CTavUIGenericTextElement::DoAdjustSize(size);
  const TavTextInsets insets = CalcInsets();
  // The insets are added whatever the base class answered: a width of 100 with 4 on each side
  // becomes 108.
  size.AddWidth(insets.left + insets.right);
  size.AddHeight(insets.top + insets.bottom);
  return bResult;
}

void CTavUIStatic::DoUpdateLayout(const TavRect& rc, bool bShown) {
  CTavUIGenericTextElement::DoUpdateLayout(rc, bShown);
  if (!m_pTextField) return;
  const TavTextInsets insets = CalcInsets();
  // The field keeps the background view's size, moved by the insets.
  QWidget* pBackground = BackgroundView();
  // Without a background view the field keeps its own size and only moves.
  const QSize size = pBackground ? pBackground->size() : m_pTextField->size();
  m_pTextField->setGeometry(QRect(QPoint(insets.left, insets.top), size));
  // Shown only when the layout shows the element and its own Visible style is on.
  m_pTextField->setHidden(!(bShown && GetStyleProp(EnTavUIStyleId::Visible)->GetBool()));
  m_pTextField->update();
}

bool CTavUIStatic::CreateViews(QWidget* pParentView) {
  // The text may have changed since construction, and a static made from a text id has not filled
  // its field yet.
  m_pTextField->setText(QString::fromUtf16(m_sText.GetRawString(), m_sText.GetLength()));
  m_pTextField->setWordWrap(GetStyleProp(EnTavUIStyleId::WordWrap)->GetBool());
  if (!CTavUIGenericTextElement::CreateViews(pParentView)) return false;
  // Into the background view before the style shows it: a widget without
  // a parent would become a window of its own.
  QWidget* pBackground = BackgroundView();
  if (pBackground) {
    m_pTextField->setParent(pBackground);
    m_pTextField->setGeometry(pBackground->rect());
    m_pTextField->show();
  }
  RenewStyle();
  // The link lasts as long as the views do: DestroyViews clears it.
  m_pTextField->setOwner(this);
  if (HasTooltip()) {
    const TAV::CStringT<char16_t>& sTip = GetTooltipText().GetString();
    if (!sTip.IsEmpty()) {
      m_pTextField->setToolTip(QString::fromUtf16(sTip.GetRawString(), sTip.GetLength()));
    }
  }
  return true;
}

bool CTavUIStatic::DestroyViews() {
  if (m_pTextField) {
    m_pTextField->setOwner(nullptr);
    m_pTextField->hide();
    // Qt deletes children with their parent, so the field has to leave before the base class
    // destroys the views. It is needed again for measuring and by the next CreateViews.
    m_pTextField->setParent(nullptr);
  }
  return CTavUIGenericTextElement::DestroyViews();
}

bool CTavUIStatic::DoDraw(TavRect& rc, CTavUIElementDrawContext& context) {
  if (rc.Width() < 1 || rc.Height() < 1 || !m_pTextField) return false;
  // The context carries an untyped drawing handle; the caller must have put a QPainter there, as
  // the cast checks nothing.
  auto* pPainter = static_cast<QPainter*>(context.m_pContext);
  if (!pPainter) return false;
  const TAV::CStringT<char> sText = GfUnicodeToUtf8(GetText());
  const CTavUIStylePropertySet& own = GetOwnStyle();
  // Reads the element's own properties without scaling; a padding that is not set counts as 0.
  auto padding = [&own](int nId) {
    const CTavUIVariant* p = own.GetProperty(nId);
    return p ? p->GetInt() : 0;
  };
  // Paired with the restore below, so the caller gets its own clip and painter settings back.
  pPainter->save();
  pPainter->setClipRect(QRect(rc.Left(), rc.Top(), rc.Width(), rc.Height()));
  TavRect rcText = rc;
  // Only the text rectangle shrinks; rc stays whole and is passed along too. With rc from 10 to
  // 110 and paddings of 5 and 8, the text runs from 15 to 102.
  rcText.SetLeft(rc.Left() + padding(EnTavUIStyleId::PaddingLeft));
  rcText.SetRight(rc.Right() - padding(EnTavUIStyleId::PaddingRight));
  rcText.SetTop(rc.Top() + padding(EnTavUIStyleId::PaddingTop));
  rcText.SetBottom(rc.Bottom() - padding(EnTavUIStyleId::PaddingBottom));
  CTavUIDrawText(sText, own, rc, rcText, context);
  pPainter->restore();
  return true;
}
