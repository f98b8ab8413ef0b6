// tav-ui-edit.cpp: the one-line edit's text, value and change event.
#include "ui/qt/tav-ui-edit.h"

#include <QVBoxLayout>

CTavUIEdit::CTavUIEdit() : CTavUIElementNativeBase(nullptr) {}

CTavUIVariant CTavUIEdit::GetValue() {
  const QString s = m_edit ? m_edit->text() : m_sText;
  return CTavUIVariant(TAV::CStringT<char16_t>(reinterpret_cast<const char16_t*>(s.utf16()),
                                               static_cast<int>(s.size())));
}

void CTavUIEdit::SetValue(const CTavUIVariant& value) {
  QString s;
  if (value.IsString()) {
    const TAV::CStringT<char16_t> sText = value.GetString();
    s = QString::fromUtf16(sText.GetRawString(), sText.GetLength());
  } else {
    s = QString::number(value.GetInt());
  }
  m_sText = s;
  if (m_edit) m_edit->setText(s);
}

bool CTavUIEdit::CreateViews(QWidget* pParentView) {
  if (!CTavUIElementNativeBase::CreateViews(pParentView)) return false;
  QWidget* pBackground = BackgroundView();
  m_edit = new QLineEdit(m_sText, pBackground);
  auto* pLayout = new QVBoxLayout(pBackground);
  pLayout->setContentsMargins(0, 0, 0, 0);
  pLayout->addWidget(m_edit);
  QObject::connect(m_edit.data(), &QLineEdit::textChanged, m_edit.data(), [this](const QString& s) {
    m_sText = s;
    FireSimpleEvent(ITavUIElement::enEvent_Change, false);
  });
  m_edit->show();
  return true;
}
