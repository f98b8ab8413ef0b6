// edit-account-options.cpp: the connection edit dialog's advanced option
// rows, one per record of the option table that belongs to the kind.
#include "accountui/account-tree-utils.h"
#include "accountui/edit-account-dialog.h"
#include "portable/core/tav-string-util.h"
#include "ui/qt/tav-ui-layout-builder.h"
#include "ui/qt/tav-ui-select.h"

using CStr = TAV::CStringT<char>;
using CStrW = TAV::CStringT<char16_t>;

namespace {

CTavUIStatic* Caption(const QzAdvOpt& opt) {
  auto* p = new CTavUIStatic(GfUtf8ToUnicode(opt.m_sCaption).GetRawString());
  p->SetTooltipText(GfUtf8ToUnicode(opt.m_sHelp));
  AccountUiSetFont(p, 12);
  p->EndEllipsis();
  return p;
}

}  // namespace

bool CEditAccountDialog::InsertOptionElements(QzFileSys* pFs, QzAdvOpt& opt, int& nTempCount) {
  if (pFs == nullptr || opt.m_sScheme != pFs->GetPrefix()) return false;
  ITavUIElement* pRow = nullptr;
  switch (opt.m_type) {
    case QzAdvOpt_Checkbox:
      TAV_SOFTASSERT(opt.m_pBool != nullptr);
      if (opt.m_pBool != nullptr) pRow = InsertCheckboxOption(opt);
      break;
    case QzAdvOpt_Number:
      TAV_SOFTASSERT(opt.m_pInt != nullptr);
      if (opt.m_pInt != nullptr) pRow = InsertNumberEditOption(opt);
      break;
    case QzAdvOpt_Text:
    case QzAdvOpt_Path:
    case QzAdvOpt_Select:
      TAV_SOFTASSERT(opt.m_pStr != nullptr);
      if (opt.m_pStr == nullptr) break;
      pRow = opt.m_type == QzAdvOpt_Text   ? InsertStringEditOption(opt)
             : opt.m_type == QzAdvOpt_Path ? InsertPathEditOption(opt)
                                           : InsertSelectOption(opt);
      break;
    case QzAdvOpt_Temp:
      pRow = InsertTempEditOption(opt, nTempCount);
      break;
    default:
      break;
  }
  if (pRow == nullptr) return false;
  m_pLastOptionRow = pRow;
  m_spDetails->Layout().Add(pRow)->FlexyWidth()->EndRow();
  m_rowGroups.AddElement(0, pRow);
  return true;
}

ITavUIElement* CEditAccountDialog::InsertCheckboxOption(QzAdvOpt& opt) {
  m_optionChecks.push_back(std::make_unique<CATOptionCheckbox>(GfUtf8ToUnicode(opt.m_sCaption),
                                                               GfUtf8ToUnicode(opt.m_sHelp)));
  CATOptionCheckbox* pCheck = m_optionChecks.back().get();
  CTavUIStatic* pHelp = nullptr;
  CAccountTreeHelpButton* pBtn = NewHelpButton(opt.m_sHelp, &pHelp);
  auto* pOuter = new CTavUITablePane;
  pOuter->SetProperty(EnTavUIStyleId::PaddingLeft, CTavUIVariant(20));
  pOuter->Layout()
      .Add(pCheck->GetElement())
      ->FlexyWidth()
      ->CenterVert()
      ->Add(pBtn->GetElement())
      ->CenterVert()
      ->EndRow()
      ->Add(pHelp)
      ->ColumnSpan(2)
      ->Padding(6, 6, 6, 0)
      ->FlexyWidth()
      ->EndRow()
      ->EndLayout();
  opt.m_pCheckbox = pCheck->GetCheckBox();
  pCheck->SetCheck(*opt.m_pBool);
  return pOuter;
}

ITavUIElement* CEditAccountDialog::FieldOptionRow(QzAdvOpt& opt, ITavUIElement* pField,
                                                  CTavUITablePane*& pInner) {
  CTavUIStatic* pHelp = nullptr;
  CAccountTreeHelpButton* pBtn = NewHelpButton(opt.m_sHelp, &pHelp);
  pInner = new CTavUITablePane;
  pInner->SetProperty(EnTavUIStyleId::ColumnGap, CTavUIVariant(6));
  pInner->Layout()
      .Add(Caption(opt))
      ->CenterVert()
      ->Add(pField)
      ->FlexyWidth()
      ->CenterVert()
      ->Add(pBtn->GetElement())
      ->CenterVert()
      ->EndLayout();
  auto* pOuter = new CTavUITablePane;
  pOuter->SetProperty(EnTavUIStyleId::PaddingLeft, CTavUIVariant(20));
  pOuter->Layout()
      .Add(pInner)
      ->FlexyWidth()
      ->EndRow()
      ->Add(pHelp)
      ->Padding(6, 6, 6, 0)
      ->FlexyWidth()
      ->EndRow()
      ->EndLayout();
  return pOuter;
}

ITavUIElement* CEditAccountDialog::InsertGenericEditOption(QzAdvOpt& opt,
                                                           CTavUITablePane*& pInner) {
  auto* pEdit = new CTavUIEdit;
  opt.m_pEdit = pEdit;
  pEdit->SetTooltipText(GfUtf8ToUnicode(opt.m_sHelp));
  pEdit->SetProperty(EnTavUIStyleId::FontName, CTavUIVariant(CStrW(kAccountUiFont)));
  pEdit->Border();
  return FieldOptionRow(opt, pEdit, pInner);
}

ITavUIElement* CEditAccountDialog::InsertNumberEditOption(QzAdvOpt& opt) {
  CTavUITablePane* pInner = nullptr;
  ITavUIElement* pOuter = InsertGenericEditOption(opt, pInner);
  opt.m_pEdit->Number();
  opt.m_pEdit->SetTextA(CStr(std::to_string(*opt.m_pInt).c_str()));
  return pOuter;
}

ITavUIElement* CEditAccountDialog::InsertStringEditOption(QzAdvOpt& opt) {
  CTavUITablePane* pInner = nullptr;
  ITavUIElement* pOuter = InsertGenericEditOption(opt, pInner);
  opt.m_pEdit->SetText(GfUtf8ToUnicode(*opt.m_pStr));
  return pOuter;
}

ITavUIElement* CEditAccountDialog::InsertPathEditOption(QzAdvOpt& opt) {
  CTavUITablePane* pInner = nullptr;
  ITavUIElement* pOuter = InsertGenericEditOption(opt, pInner);
  CRefCountingPtr<CTavUIButton> spBrowse(
      new CTavUIButton(GfUtf8ToUnicode(AccountUiText("Btn_Browse", "Browse")).GetRawString()));
  spBrowse->SetProperty(EnTavUIStyleId::MinWidth, CTavUIVariant(80));
  spBrowse->Enlarge(3);
  spBrowse->SetProperty(EnTavUIStyleId::Focusable, CTavUIVariant(false));
  spBrowse->OnClick(this, &CEditAccountDialog::OnClientCertBrowse);
  // Just before the help icon, the last child of the line.
  pInner->Layout()
      .InsertBefore(pInner->GetItem(pInner->GetCount() - 1))
      ->Add(spBrowse)
      ->CenterVert()
      ->EndLayout();
  m_spClientCertPath = opt.m_pEdit;
  opt.m_pEdit->SetText(GfUtf8ToUnicode(*opt.m_pStr));
  return pOuter;
}

ITavUIElement* CEditAccountDialog::InsertTempEditOption(QzAdvOpt& opt, int& nTempCount) {
  if (int(m_tempValues.size()) < nTempCount + 1) {
    TAV_SOFTASSERT(false);
    return nullptr;
  }
  opt.m_pStr = m_tempValues[size_t(nTempCount)].get();
  ++nTempCount;
  CTavUITablePane* pInner = nullptr;
  ITavUIElement* pOuter = InsertGenericEditOption(opt, pInner);
  opt.m_pEdit->SetText(GfUtf8ToUnicode(*opt.m_pStr));
  return pOuter;
}

ITavUIElement* CEditAccountDialog::InsertSelectOption(QzAdvOpt& opt) {
  CStr sCurrent = *opt.m_pStr;
  sCurrent.Trim();
  std::vector<CStr> values;
  std::map<CStr, CStr> captions;
  CStr sErr;
  if (!opt.ParseSelectOptionList(values, captions, sErr)) {
    TAV_SOFTASSERT(false);
    return nullptr;
  }
  auto* pSelect = new CTavUISelect;
  opt.m_pSelect = pSelect;
  pSelect->SetTooltipText(GfUtf8ToUnicode(opt.m_sHelp));
  pSelect->SetProperty(EnTavUIStyleId::FontName, CTavUIVariant(CStrW(kAccountUiFont)));
  pSelect->SetProperty(EnTavUIStyleId::Border, CTavUIVariant(true));
  CTavUITablePane* pInner = nullptr;
  ITavUIElement* pOuter = FieldOptionRow(opt, pSelect, pInner);
  int nMarked = -1;
  for (size_t i = 0; i < values.size(); ++i) {
    const auto it = captions.find(values[i]);
    pSelect->AddString(GfUtf8ToUnicode(it != captions.end() ? it->second : values[i]));
    if (values[i].GetLength() == sCurrent.GetLength() &&
        values[i].CompareNoCase(sCurrent.GetRawString()) == 0)
      nMarked = int(i);
  }
  if (nMarked >= 0) {
    pSelect->SelectItem(nMarked);
  } else {
    pSelect->SelectItem(pSelect->AddString(GfUtf8ToUnicode(*opt.m_pStr)));
  }
  return pOuter;
}
