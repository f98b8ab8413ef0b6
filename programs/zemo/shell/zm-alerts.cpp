// zm-alerts.cpp: the shell's alerts (see zm-alerts.h).
#include "programs/zemo/shell/zm-alerts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "portable/sys/tav-log.h"

namespace {

// Puts an error, a question or a styled message into a modal box or, where no QApplication exists,
// writes its text to the log and to standard error and returns at once. The three entry points ask
// ZmHaveWindows before they build a box, so they can be called without a display. Otherwise they
// add buttons through Add, which names them for lookup, run the box and translate the clicked
// button into their own answer codes. No state is kept between calls.
void Headless(const char* pszKind, const std::string& sText) {
  g_lf.WriteDateLogFmtA("%s (no window system): %s\n", pszKind, sText.c_str());
  fprintf(stderr, "zemo: %s\n", sText.c_str());
}

QPushButton* Add(QMessageBox& box, const std::string& sText, QMessageBox::ButtonRole role,
                 const char* pszId) {
  QPushButton* p = box.addButton(QString::fromStdString(sText), role);
  p->setObjectName(pszId);
  return p;
}

}  // namespace

// The cast also tells a plain QCoreApplication, which cannot show widgets, from a QApplication.
// Before any application object exists the instance is null and the answer is false.
bool ZmHaveWindows() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void ZmShowGuiError(const std::string& sText, QWidget* pParent) {
  g_lf.WriteDateLogFmtA("showGuiError: %s\n", sText.c_str());
  if (!ZmHaveWindows()) return Headless("error", sText);
  QMessageBox box(QMessageBox::Critical, "Zemo", QString::fromStdString(sText),
                  QMessageBox::NoButton, pParent);
  box.setObjectName("zemo-alert");
  box.setDefaultButton(Add(box, "OK", QMessageBox::AcceptRole, "zemo-alert-default"));
  box.exec();
}

int ZmShowGuiQuestion(const std::string& sText, const std::string& sDefault,
                      const std::string& sCancel, const std::string& sOther, QWidget* pParent) {
  if (!ZmHaveWindows()) {
    Headless("question", sText);
    return 0;
  }
  QMessageBox box(QMessageBox::Question, "Zemo", QString::fromStdString(sText),
                  QMessageBox::NoButton, pParent);
  box.setObjectName("zemo-alert");
  QPushButton* pDefault = Add(box, sDefault, QMessageBox::AcceptRole, "zemo-alert-default");
  QPushButton* pOther =
      sOther.empty() ? nullptr : Add(box, sOther, QMessageBox::DestructiveRole, "zemo-alert-other");
  if (!sCancel.empty())
    box.setEscapeButton(Add(box, sCancel, QMessageBox::RejectRole, "zemo-alert-cancel"));
  box.setDefaultButton(pDefault);
  box.exec();
  // Buttons are compared by pointer, so a cancel button and a box closed in another way both fall
  // through to 0.
  if (box.clickedButton() == pDefault) return 1;
  if (pOther != nullptr && box.clickedButton() == pOther) return -1;
  return 0;
}

int ZmMsgBoxSimple(QWidget* pParent, const std::string& sText, unsigned nStyle) {
  const unsigned nButtons = nStyle & 0xf;
  if (!ZmHaveWindows()) {
    Headless("message", sText);
    // The least committing button answers: Yes and No give 7, the sets with Cancel give 2, a lone
    // OK gives 1. For example, style 68 is 0x44, its low bits are 4, so the result is 7.
    return nButtons == 4 ? 7 : nButtons == 1 || nButtons == 3 ? 2 : 1;
  }
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (nStyle & 0xf0) {
    case 0x10:
      icon = QMessageBox::Critical;
      break;
    case 0x20:
      icon = QMessageBox::Question;
      break;
    case 0x30:
      icon = QMessageBox::Warning;
      break;
    case 0x40:
      icon = QMessageBox::Information;
      break;
    default:
      break;
  }
  QMessageBox box(icon, (nStyle & 0xf0) == 0x10 ? "ZEMO Error" : "Zemo",
                  QString::fromStdString(sText), QMessageBox::NoButton, pParent);
  box.setObjectName("zemo-alert");
  QPushButton *pA = nullptr, *pB = nullptr, *pC = nullptr;
  if (nButtons == 3) {
    pA = Add(box, "Yes", QMessageBox::YesRole, "zemo-alert-default");
    pB = Add(box, "No", QMessageBox::NoRole, "zemo-alert-no");
    pC = Add(box, "Cancel", QMessageBox::RejectRole, "zemo-alert-cancel");
  } else if (nButtons == 4) {
    pA = Add(box, "Yes", QMessageBox::YesRole, "zemo-alert-default");
    pB = Add(box, "No", QMessageBox::NoRole, "zemo-alert-cancel");
  } else {
    pA = Add(box, "OK", QMessageBox::AcceptRole, "zemo-alert-default");
    if (nButtons == 1) pB = Add(box, "Cancel", QMessageBox::RejectRole, "zemo-alert-cancel");
  }
  box.setDefaultButton(pA);
  // Escape and closing the window count as this button: Cancel where three are shown, otherwise
  // the second one.
  if (pC != nullptr)
    box.setEscapeButton(pC);
  else if (pB != nullptr)
    box.setEscapeButton(pB);
  box.exec();
  const bool bFirst = box.clickedButton() == pA;
  // With three buttons, whatever is neither Yes nor No is reported as Cancel.
  if (nButtons == 3) return bFirst ? 6 : box.clickedButton() == pB ? 7 : 2;
  if (nButtons == 4) return bFirst ? 6 : 7;
  if (nButtons == 1) return bFirst ? 1 : 2;
  return 1;
}
