// setup-test-support.h: what the account setup tests share: the pages of a
// running wizard by element id (typing, clicking, reading), answers to the
// message boxes that pop up, and the page screenshots.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include "accountui/setup/qz-connect-setup-dlg.h"
#include "accountui/setup/qz-connect-setup-pages.h"
#include "ui/forms/tests/forms-test-support.h"
#include "ui/markup/ttables-html-dialog.h"
#include "ui/qt/tav-ui-native.h"

namespace zemo::test {

using CStr = TAV::CStringT<char>;

inline CSetupWizardPage* Page(QzConnectSetupDlg& wiz) {
  return dynamic_cast<CSetupWizardPage*>(wiz.GetCurrentPage());
}

// The widget of an element of a markup document.
inline QWidget* View(CTavUIHtmlDocument& doc, const char* pszId) {
  CTavUIElementBase* p = doc.GetWidget(pszId);
  if (p == nullptr) return nullptr;
  ITavUIElementNativeInterface* pNative = TavNativeInterface(p);
  return pNative != nullptr ? pNative->GetView() : nullptr;
}

// Types into a field as a person does: the field's text is replaced.
inline void Type(CTavUIHtmlDocument& doc, const char* pszId, const std::string& sText) {
  QWidget* v = View(doc, pszId);
  ASSERT_NE(v, nullptr) << pszId;
  QLineEdit* e = qobject_cast<QLineEdit*>(v);
  if (e == nullptr) e = v->findChild<QLineEdit*>();
  ASSERT_NE(e, nullptr) << pszId;
  e->setFocus();
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Delete);
  if (!sText.empty()) QTest::keyClicks(e, QString::fromUtf8(sText.c_str()));
}

inline void Click(CTavUIHtmlDocument& doc, const char* pszId) {
  QWidget* v = View(doc, pszId);
  ASSERT_NE(v, nullptr) << pszId;
  QAbstractButton* b = qobject_cast<QAbstractButton*>(v);
  if (b == nullptr) b = v->findChild<QAbstractButton*>();
  QWidget* pTarget = b != nullptr ? static_cast<QWidget*>(b) : v;
  ASSERT_TRUE(pTarget->isVisible()) << pszId;
  QTest::mouseClick(pTarget, Qt::LeftButton, Qt::NoModifier, QPoint(6, pTarget->height() / 2));
}

inline bool Shown(CTavUIHtmlDocument& doc, const char* pszId) {
  QWidget* v = View(doc, pszId);
  return v != nullptr && v->isVisible();
}

// Answers the next message box (in the modal loop it opens) with the
// button; its text goes to `pText`.
inline void AnswerBox(QMessageBox::StandardButton button, std::string* pText = nullptr) {
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, button, pText] {
    auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (pBox == nullptr || !pBox->isVisible()) return;
    pPoll->stop();
    pPoll->deleteLater();
    if (pText != nullptr) *pText = pBox->text().toStdString();
    const char* pszName = button == QMessageBox::Yes  ? "account-ui-msgbox-yes"
                          : button == QMessageBox::No ? "account-ui-msgbox-no"
                                                      : "account-ui-msgbox-ok";
    QAbstractButton* pButton = pBox->findChild<QAbstractButton*>(pszName);
    // A box of other buttons than expected is dismissed (the test's checks
    // then fail) rather than left open.
    if (pButton == nullptr) pButton = pBox->buttons().value(0);
    if (pButton != nullptr) pButton->click();
  });
  pPoll->start(5);
}

// Runs the script once the wizard is up; a script that stops early (a
// failed assertion) still ends the wizard's loop.
inline void Script(CTavUIDialog& dlg, std::function<void()> fn) {
  WhenUp(dlg, [&dlg, fn] {
    fn();
    if (!dlg.IsWindowVisible()) return;
    // Ended by the test: no question first.
    if (auto* pWiz = dynamic_cast<QzConnectSetupDlg*>(&dlg)) pWiz->m_bCloseConfirmed = true;
    dlg.EndDialog(2);
  });
}

// What the public link window showed when the test closed it.
struct CLinkWindowSeen {
  bool bSeen = false;
  std::string sLink, sClipboard, sExpiration;
  bool bFileCaption = false, bFolderCaption = false, bComputerRow = false;
};

// Reads the next public link window once it is up and closes it.
inline void CloseLinkWindow(CLinkWindowSeen* pSeen) {
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, pSeen] {
    auto* pDlg = dynamic_cast<CTavUINewHtmlDialog*>(CTavUIDialog::GetModalDialog());
    if (pDlg == nullptr || !pDlg->IsWindowVisible() || View(*pDlg, "copy_button") == nullptr)
      return;
    pPoll->stop();
    pPoll->deleteLater();
    Settle();
    pSeen->bSeen = true;
    pSeen->sLink = pDlg->GetText("link_text").GetRawString();
    pSeen->sExpiration = pDlg->GetText("expiration_text").GetRawString();
    pSeen->sClipboard = QApplication::clipboard()->text().toStdString();
    pSeen->bFileCaption = Shown(*pDlg, "file_path_text");
    pSeen->bFolderCaption = Shown(*pDlg, "folder_path_text");
    pSeen->bComputerRow = Shown(*pDlg, "computer_text");
    std::vector<QWidget*> widgets;
    for (const char* pszId : {"link_text", "close_button", "copy_button"})
      widgets.push_back(View(*pDlg, pszId));
    CheckLayoutShot(pDlg->GetWindow(), widgets, "sharing-public-link");
    Click(*pDlg, "close_button");
  });
  pPoll->start(5);
}

// Every shown widget of the page's ids lies inside the window and no two
// overlap; the shot is saved as <name>-100.png on a failure or with
// ZEMO_SAVE_SHOTS.
inline void PageShot(QzConnectSetupDlg& wiz, const std::vector<const char*>& ids,
                     const char* pszName) {
  Settle();
  CSetupWizardPage* p = Page(wiz);
  ASSERT_NE(p, nullptr);
  std::vector<QWidget*> widgets;
  for (const char* pszId : ids) {
    QWidget* v = View(*p, pszId);
    if (v != nullptr && v->isVisible()) widgets.push_back(v);
  }
  CheckLayoutShot(wiz.GetWindow(), widgets, pszName);
}

}  // namespace zemo::test
