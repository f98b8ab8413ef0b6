// Dialogs filled by the table layout builder with the real controls: a
// modal run ended by a push button, Return going to the default button
// unless the edit's listener takes it, a check box's state read after the
// run. Input arrives from timers inside the modal loop.
#include <QTimer>

#include "ui/qt/tav-ui-button.h"
#include "ui/qt/tav-ui-check.h"
#include "ui/qt/tav-ui-dialog.h"
#include "ui/qt/tav-ui-edit.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

class CFormDialog : public CTavUIDialog {
 public:
  CFormDialog() : CTavUIDialog(u"Form") {
    content()
        ->Layout()
        .AddEdit(10, &m_pName)
        ->EndRow()
        ->AddButton(1, u"OK", nullptr, &m_pOk)
        ->AddButton(2, u"Cancel", nullptr, &m_pCancel)
        ->EndRow()
        ->EndLayout();
    m_spRemember = new CTavUICheckBox(u"Remember");
    content()->Layout().Add(m_spRemember)->EndLayout();
    m_pOk->Default();
  }
  CTavUIEdit* m_pName = nullptr;
  CTavUIButton* m_pOk = nullptr;
  CTavUIButton* m_pCancel = nullptr;
  CRefCountingPtr<CTavUICheckBox> m_spRemember;
};

// Runs `fn` once the dialog's window is shown, from inside its loop.
void WhenUp(CFormDialog& dialog, std::function<void()> fn) {
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&dialog, pPoll, fn] {
    if (!dialog.IsElementInitialized() || !dialog.IsWindowVisible()) return;
    pPoll->stop();
    pPoll->deleteLater();
    fn();
  });
  pPoll->start(5);
}

// Takes Return in the edit (answers the key as handled).
struct CReturnTaker {
  int nReturns = 0;
  bool OnKey(CTavUIEvent* pEvent) {
    if (pEvent->m_nKeyCode != 13 || !pEvent->m_bDown) return false;
    nReturns++;
    return true;
  }
};

}  // namespace

TEST(DialogControls, ReturnEndsTheRunWithTheDefaultButton) {
  zemo::test::TestApp();
  CFormDialog dialog;
  WhenUp(dialog, [&] {
    QLineEdit* pField = dialog.m_pName->LineEdit();
    pField->setFocus();
    QTest::keyClicks(pField, QStringLiteral("Ann"));
    QTest::mouseClick(dialog.m_spRemember->Button(), Qt::LeftButton);
    QTest::keyClick(pField, Qt::Key_Return);
  });
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_TRUE(dialog.m_pName->GetText() == TAV::CStringT<char16_t>(u"Ann"));
  EXPECT_TRUE(dialog.m_spRemember->GetCheck());
}

TEST(DialogControls, TheEditsListenerKeepsReturn) {
  zemo::test::TestApp();
  CFormDialog dialog;
  CReturnTaker taker;
  dialog.m_pName->OnKeyboardEvent(&taker, &CReturnTaker::OnKey);
  WhenUp(dialog, [&] {
    QLineEdit* pField = dialog.m_pName->LineEdit();
    pField->setFocus();
    QTest::keyClick(pField, Qt::Key_Return);
    EXPECT_TRUE(dialog.IsWindowVisible());  // the run goes on
    QTest::mouseClick(dialog.m_pCancel->Button(), Qt::LeftButton);
  });
  EXPECT_EQ(dialog.DoModal(), 2);
  EXPECT_EQ(taker.nReturns, 1);
}
