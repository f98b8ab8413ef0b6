// tav-ui-check.cpp: check boxes and radio buttons: widgets, values, the
// default check box size and the check box's vertical placement.
#include "ui/qt/tav-ui-check.h"

#include <mutex>

#include <QCheckBox>

#include "ui/qt/tav-push-button.h"
#include "ui/qt/tav-ui-text.h"

namespace {

// Supplies the widgets, values and sizes in which the two check-state elements differ from the
// common button. CreateViews lets the base class build the widget first and then writes the stored
// check state into it, so a state chosen before the views exist still shows. The preferred size
// depends on the trimmed text: with text the base class measures, without it the default check box
// size answers. That one size serves both classes.
constexpr const char16_t* kZeroWidthSpace = u"\u200B";

// The text measured: the element's text trimmed.
bool HasText(CTavUIGenericTextElement* pElement) {
  // The trimming is done on a local string, so the element keeps its blanks. A text of blanks
  // alone counts as no text.
  TAV::CStringT<char16_t> s = pElement->GetText();
  s.Trim();
  return !s.IsEmpty();
}

}  // namespace

TavSize CTavUICheckBox::defaultCheckBoxSize() {
  static TavSize s_size;
  static std::once_flag s_once;
  // The measuring runs once, so a font or style change after the first call does not alter the
  // size. Building a QCheckBox needs a running QApplication, which must therefore exist before the
  // first call.
  std::call_once(s_once, [] {
    QCheckBox box(QString::fromUtf16(kZeroWidthSpace));
    const QSize hint = box.sizeHint();
    // A hint 13 high is stored as 18, one 22 high stays 22; the width is taken as it is.
    s_size = TavSize::FromDoubles(hint.width(), hint.height() < 18 ? 18.0 : hint.height());
  });
  return s_size;
}

// With dH 18, a cell 25 high gives top (25 - 18) / 2 = 3 and height 25 - 3 = 22, so the widget
// reaches down to the cell's bottom. A cell of 18 or less gives top 0 and height 19, which may be
// more than the cell.
void TavCheckBoxVerticalPlacement(int nCellHeight, double dH, int& nTop, int& nHeight) {
  const int h = static_cast<int>(dH);
  nTop = 0;
  nHeight = h + 1;
  if (nCellHeight > h) {
    nTop = (nCellHeight - h) / 2;
    nHeight = nCellHeight - nTop;
  }
}

// --- CTavUICheckBox

CTavUICheckBox::CTavUICheckBox(const char16_t* pszText)
    : CTavUIButtonBase(pszText ? pszText : kZeroWidthSpace) {
  SetClass("\3__CHECKBOX__");
  SetClass("\3__TEXT__");
}

CTavUICheckBox::CTavUICheckBox(int nTextId) : CTavUIButtonBase(nTextId) {
  SetClass("\3__CHECKBOX__");
  SetClass("\3__TEXT__");
}

CTavUIVariant CTavUICheckBox::GetValue() { return CTavUIVariant(GetCheck()); }

void CTavUICheckBox::SetValue(const CTavUIVariant& value) { SetCheck(value.GetBool()); }

QAbstractButton* CTavUICheckBox::CreateButtonView() { return new QCheckBox; }

bool CTavUICheckBox::CreateViews(QWidget* pParentView) {
  if (!CTavUIButtonBase::CreateViews(pParentView)) return false;
  m_nExtraWidth = static_cast<int>(defaultCheckBoxSize().width);
  SetCheck(m_bChecked);
  return true;
}

TavSize CTavUICheckBox::DoGetMinSize() { return defaultCheckBoxSize(); }

bool CTavUICheckBox::DoGetPreferredSize(TavSize& size) {
  if (HasText(this)) return CTavUIButtonBase::DoGetPreferredSize(size);
  const TavSize wh = defaultCheckBoxSize();
  size = TavSize(static_cast<int>(wh.width), static_cast<int>(wh.height));
  return true;
}

bool CTavUICheckBox::DoAdjustSize(TavSize& size) {
  const bool bOk = CTavUIButtonBase::DoAdjustSize(size);
  // The floor comes after the base class has adjusted the size, so a smaller height from there
  // cannot stand.
  const double dH = defaultCheckBoxSize().height;
  if (size.height < dH) size.height = dH;
  return bOk;
}

void CTavUICheckBox::DoUpdateLayout(const TavRect& rc, bool bShown) {
  CTavUIButtonBase::DoUpdateLayout(rc, bShown);
  if (!m_button) return;
  int nTop = 0;
  int nHeight = 0;
  TavCheckBoxVerticalPlacement(rc.Height(), defaultCheckBoxSize().height, nTop, nHeight);
  // This must follow the base class call, which lets the widget fill the whole view. The
  // coordinates are relative to the element's own view, hence x is 0 and only the extent of rc is
  // used.
  m_button->setGeometry(0, nTop, rc.Width(), nHeight);
}

// --- CTavUIRadioButton

CTavUIRadioButton::CTavUIRadioButton(const char16_t* pszText) : CTavUIButtonBase(pszText) {
  SetClass("\3__TEXT__");
}

CTavUIRadioButton::CTavUIRadioButton(unsigned int nTextId)
    : CTavUIButtonBase(static_cast<int>(nTextId)) {
  SetClass("\3__TEXT__");
}

CTavUIVariant CTavUIRadioButton::GetValue() { return CTavUIVariant(GetCheck()); }

void CTavUIRadioButton::SetValue(const CTavUIVariant& value) { SetCheck(value.GetBool()); }

QAbstractButton* CTavUIRadioButton::CreateButtonView() {
  auto* pButton = new TavButton;
  pButton->setIsRadioButton(true);
  const TAV::CStringT<char16_t>& sTooltip = GetTooltipText().GetString();
  if (!sTooltip.IsEmpty() && m_nTooltipKind == 1) {
    pButton->setTooltipText(QString::fromUtf16(sTooltip.GetRawString(), sTooltip.GetLength()));
  }
  return pButton;
}

bool CTavUIRadioButton::CreateViews(QWidget* pParentView) {
  if (!CTavUIButtonBase::CreateViews(pParentView)) return false;
  if (m_sText.IsEmpty()) m_button->setText(QString());
  SetCheck(m_bChecked);
  return true;
}

TavSize CTavUIRadioButton::DoGetMinSize() { return TavSize(0, 0); }

bool CTavUIRadioButton::DoGetPreferredSize(TavSize& size) {
  if (HasText(this)) return CTavUIButtonBase::DoGetPreferredSize(size);
  size = CTavUICheckBox::defaultCheckBoxSize();
  return true;
}

bool CTavUIRadioButton::DoAdjustSize(TavSize& size) {
  if (HasText(this)) return CTavUIButtonBase::DoAdjustSize(size);
  // The incoming size is overwritten, so without text the result does not depend on what the
  // caller passed.
  size = CTavUICheckBox::defaultCheckBoxSize();
  const int nChars = GetStyleProp(EnTavUIStyleId::MinWidthChars)->GetInt();
  if (nChars > 0) {
    // With WWidth() 9 and 3 characters the least width is 27, so a width of 20 becomes 27.
    const int nLeast = static_cast<int>(WWidth() * nChars);
    if (size.width < nLeast) size.width = nLeast;
  }
  // The extras are added before the limits are applied, so the limits judge the complete size.
  size.AddWidth(m_nExtraWidth);
  size.AddHeight(m_nExtraHeight);
  ApplyMinLimits(size);
  ApplyMaxLimits(size);
  return true;
}
