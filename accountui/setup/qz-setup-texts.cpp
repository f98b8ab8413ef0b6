// qz-setup-texts.cpp: texts and message boxes of the account setup.
#include "accountui/setup/qz-setup-texts.h"

#include <QApplication>
#include <QMessageBox>

#include "portable/streams/tav-localize.h"
#include "portable/sys/tav-log.h"

using CStr = TAV::CStringT<char>;

CStr QzSetupStr(const char* pszKey, const char* pszEnglish) {
  CStr sText;
  if (!CLocalizedString::StringIdToLocalized(pszKey, sText) || sText.IsEmpty()) sText = pszEnglish;
  return sText;
}

int QzSetupMsgBox(QWidget* pParent, const CStr& sText, int nStyle) {
  g_lf.WriteDateLogFmtA("QzFsMsgBox: %s\n", sText.GetRawString());
  const bool bQuestion = (nStyle & 0xF) == 4;
  int nAnswer = bQuestion ? 7 : 1;
  if (qApp != nullptr) {
    QMessageBox box(pParent);
    box.setObjectName("QzFsMsgBox");
    box.setWindowTitle(QStringLiteral("Zemo"));
    box.setText(QString::fromUtf8(sText.GetRawString()));
    box.setIcon(bQuestion          ? QMessageBox::Question
                : nStyle == 16     ? QMessageBox::Critical
                : nStyle == 48     ? QMessageBox::Warning
                                   : QMessageBox::Information);
    if (bQuestion) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
    } else {
      box.setStandardButtons(QMessageBox::Ok);
    }
    const int n = box.exec();
    nAnswer = !bQuestion ? 1 : n == QMessageBox::Yes ? 6 : 7;
  }
  g_lf.WriteDateLogFmtA("QzFsMsgBox: answer %d\n", nAnswer);
  return nAnswer;
}

CStr QzSetupMarkupEscape(const CStr& s) {
  CStr sOut;
  for (int i = 0; i < s.GetLength(); ++i) {
    switch (s[i]) {
      case '&': sOut += "&amp;"; break;
      case '<': sOut += "&lt;"; break;
      case '>': sOut += "&gt;"; break;
      case '"': sOut += "&quot;"; break;
      default: sOut += s[i];
    }
  }
  return sOut;
}
