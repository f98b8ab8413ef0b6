// The one-time-password page on real widgets (offscreen, Fusion), driven
// by element id: typing moves the focus box by box and the sixth digit ends
// the modal run with 1; a pasted code fills the boxes from where it lands;
// OK is refused while a box is empty, Cancel ends the run; a digit typed
// into a filled box replaces it; the other product's look; and the
// client's prompt (`ZmAskOtpCode`) from the GUI thread and from a worker.
// ZEMO_SAVE_SHOTS=1 saves "otp-page.png" and "otp-page-other-look.png".
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

#include "backends/qzsp/qzsp-file-sys.h"
#include "programs/zemo/dialogs/qztp-check-otp-page.h"
#include "programs/zemo/dialogs/zm-ask-otp.h"
#include "ui/qt/tav-ui-password-edit.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-static.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::TestApp;
using zemo::test::WaitFor;

CStr BoxId(int n) {
  CStr s;
  s.Format("pK%d", n);
  return s;
}

QLineEdit* Box(CCheckOTPPage& page, int n) {
  auto* pEdit = dynamic_cast<CTavUIPasswordEdit*>(page.GetElementById(BoxId(n)));
  return pEdit != nullptr ? pEdit->GetEdit()->LineEdit() : nullptr;
}

QWidget* View(CCheckOTPPage& page, const char* pszId) {
  auto* pElement = dynamic_cast<CTavUIElementNativeBase*>(page.GetElementById(pszId));
  return pElement != nullptr ? pElement->GetView() : nullptr;
}

// The box that has the window's focus, 0 when none of the six has it.
int FocusedBox(CCheckOTPPage& page) {
  QWidget* pFocus = page.GetWindow() != nullptr ? page.GetWindow()->focusWidget() : nullptr;
  for (int n = 1; n <= MAX_OTP_FIELD_COUNT; ++n) {
    if (pFocus != nullptr && pFocus == Box(page, n)) return n;
  }
  return 0;
}

std::string BoxTexts(CCheckOTPPage& page) {
  std::string s;
  for (int n = 1; n <= MAX_OTP_FIELD_COUNT; ++n) {
    const CStr sText = page.GetText(BoxId(n));
    s += sText.IsEmpty() ? "_" : sText.GetRawString();
  }
  return s;
}

// A dialog command as the dialog's own buttons give it: offered as
// "OnCmd", and the run ended with it when accepted.
void Command(CCheckOTPPage& page, int nCommand) {
  if (page.OnDialogCommand(nCommand) == 0 && page.IsClosed()) page.EndDialog(nCommand);
}

// Runs `fn` once the dialog's window is up, from inside its modal loop.
void WhenUp(CTavUIDialog& dialog, std::function<void()> fn) {
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&dialog, pPoll, fn] {
    if (!dialog.IsElementInitialized() || !dialog.IsWindowVisible()) return;
    pPoll->stop();
    pPoll->deleteLater();
    fn();
  });
  pPoll->start(5);
}

// Types one digit into box n as the user does (the focus there first).
void TypeInto(CCheckOTPPage& page, int n, const char* pszText) {
  QLineEdit* pBox = Box(page, n);
  ASSERT_NE(pBox, nullptr);
  pBox->setFocus();
  QTest::keyClicks(pBox, QString::fromLatin1(pszText));
}

// Pastes text into box n through the clipboard.
void PasteInto(CCheckOTPPage& page, int n, const char* pszText) {
  QLineEdit* pBox = Box(page, n);
  ASSERT_NE(pBox, nullptr);
  pBox->setFocus();
  QApplication::clipboard()->setText(QString::fromLatin1(pszText));
  pBox->selectAll();
  pBox->paste();
}

TEST(CheckOtpPage, ThePageLoadsWithLogoTitleCaptionAndSixBoxes) {
  TestApp();
  struct Case {
    const char* name;
    bool bOwnLook;
    const char* pszShot;
  };
  const Case cases[] = {{"own look", true, "otp-page"},
                        {"other product", false, "otp-page-other-look"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCheckOTPPage page;
    EXPECT_EQ(page.GetElementTypeById("pLogo"), enElement_Picture);
    for (int n = 1; n <= MAX_OTP_FIELD_COUNT; ++n)
      EXPECT_EQ(page.GetElementTypeById(BoxId(n)), enElement_NumberEdit) << n;
    EXPECT_STREQ(page.GetText("pTitle").GetRawString(), "Confirm it's you");
    EXPECT_STREQ(page.GetText("pCaption").GetRawString(),
                 "Enter the code sent to your Email address");
    page.SetText("pCaption", "Enter the code sent to j***@example.com");
    page.CustomizeForProduct(c.bOwnLook);
    ASSERT_TRUE(page.Create());
    page.ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return page.IsElementInitialized() && page.IsWindowVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.GetWindow()));
    QWidget* pLogo = View(page, "pLogo");
    QWidget* pTitle = View(page, "pTitle");
    QWidget* pCustom = View(page, "pCustomTitle");
    QWidget* pCaption = View(page, "pCaption");
    ASSERT_TRUE(pLogo && pTitle && pCustom && pCaption);
    EXPECT_EQ(pLogo->isVisible(), c.bOwnLook);
    EXPECT_EQ(pTitle->isVisible(), c.bOwnLook);
    EXPECT_EQ(pCustom->isVisible(), !c.bOwnLook);
    EXPECT_TRUE(pCaption->isVisible());
    EXPECT_STREQ(page.GetText("pCaption").GetRawString(),
                 "Enter the code sent to j***@example.com");
    // The six boxes in one row, below the caption, 12 apart.
    QWidget* pWindow = page.GetWindow();
    const QPoint caption = pCaption->mapTo(pWindow, QPoint(0, pCaption->height()));
    int nLeft = -1, nTop = -1;
    for (int n = 1; n <= MAX_OTP_FIELD_COUNT; ++n) {
      QLineEdit* pBox = Box(page, n);
      ASSERT_NE(pBox, nullptr);
      EXPECT_TRUE(pBox->isVisible()) << n;
      const QPoint at = pBox->mapTo(pWindow, QPoint(0, 0));
      EXPECT_GT(at.y(), caption.y()) << n;
      // Whole inside the window (nothing of it clipped).
      EXPECT_LE(at.y() + pBox->height(), pWindow->height()) << n;
      EXPECT_LE(at.x() + pBox->width(), pWindow->width()) << n;
      if (n > 1) {
        EXPECT_EQ(at.y(), nTop) << n;
        EXPECT_GT(at.x(), nLeft) << n;
      }
      nTop = at.y();
      nLeft = at.x();
    }
    if (c.bOwnLook) {
      EXPECT_EQ(pLogo->size(), QSize(96, 96));
      EXPECT_LT(pLogo->mapTo(pWindow, QPoint(0, 96)).y(), pTitle->mapTo(pWindow, QPoint()).y());
    }
    const QImage shot = pWindow->grab().toImage();
    bool bOk = true;
    if (c.bOwnLook) {
      // The logo's blue square with its white letter.
      const QPoint logo = pLogo->mapTo(pWindow, QPoint(8, 48));
      bOk = shot.pixelColor(logo) == QColor(0x1F, 0x6F, 0xEB);
      EXPECT_TRUE(bOk) << shot.pixelColor(logo).name().toStdString();
    }
    zemo::test::CheckShot(shot, c.pszShot, bOk);
    page.DestroyWindow();
  }
}

TEST(CheckOtpPage, SixDigitsTypedOneByOneEndTheRunWithTheCode) {
  TestApp();
  CCheckOTPPage page;
  std::vector<int> focus;
  WhenUp(page, [&] {
    for (int n = 1; n <= MAX_OTP_FIELD_COUNT; ++n) {
      const char digit[2] = {static_cast<char>('0' + n), 0};
      TypeInto(page, n, digit);
      focus.push_back(FocusedBox(page));
    }
  });
  EXPECT_EQ(page.DoModal(), 1);
  EXPECT_STREQ(page.GetCode().GetRawString(), "123456");
  // The focus went on to the next box after each of the first five.
  ASSERT_EQ(focus.size(), 6u);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(focus[n - 1], n + 1) << n;
}

TEST(CheckOtpPage, APastedCodeFillsTheBoxesFromWhereItLands) {
  TestApp();
  struct Case {
    const char* name;
    int nBox;
    const char* pszPaste;
    bool bEnds;            // the run ends with 1
    const char* pszBoxes;  // the boxes afterwards, "_" empty
    int nFocus;            // the focused box afterwards (while open)
  };
  const Case cases[] = {
      {"whole code into the first box", 1, "654321", true, "654321", 0},
      {"four digits into the third box", 3, "4321", false, "__4321", 1},
      {"more than fits", 4, "98765", false, "___987", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCheckOTPPage page;
    std::string sBoxes;
    int nFocus = -1;
    bool bStillOpen = false;
    WhenUp(page, [&] {
      PasteInto(page, c.nBox, c.pszPaste);
      QApplication::processEvents();
      sBoxes = BoxTexts(page);
      bStillOpen = page.IsWindowVisible() && !page.IsClosed();
      nFocus = FocusedBox(page);
      if (bStillOpen) Command(page, 2);
    });
    const int nResult = page.DoModal();
    EXPECT_EQ(nResult, c.bEnds ? 1 : 2);
    EXPECT_STREQ(sBoxes.c_str(), c.pszBoxes);
    EXPECT_EQ(bStillOpen, !c.bEnds);
    if (c.bEnds) {
      EXPECT_STREQ(page.GetCode().GetRawString(), c.pszPaste);
    } else {
      EXPECT_EQ(nFocus, c.nFocus);
    }
  }
}

TEST(CheckOtpPage, OkIsRefusedWhileABoxIsEmptyAndCancelEndsTheRun) {
  TestApp();
  CCheckOTPPage page;
  bool bOpenAfterOk = false, bOpenAfterClear = false;
  std::string sReplaced;
  WhenUp(page, [&] {
    TypeInto(page, 1, "1");
    TypeInto(page, 2, "2");
    // A digit typed into a filled box replaces it.
    Box(page, 1)->setFocus();
    Box(page, 1)->end(false);
    QTest::keyClicks(Box(page, 1), QStringLiteral("7"));
    sReplaced = BoxTexts(page);
    Command(page, 1);  // OK with empty boxes
    QApplication::processEvents();
    bOpenAfterOk = page.IsWindowVisible() && !page.IsClosed();
    // All six filled by hand (no event), then one cleared by the user.
    for (int n = 3; n <= MAX_OTP_FIELD_COUNT; ++n) {
      page.SetText(BoxId(n), "9");
      page.CheckAndSetFocus(n);
    }
    EXPECT_TRUE(page.IsAllSymbolFilled());
    Box(page, 4)->setFocus();
    Box(page, 4)->end(false);
    QTest::keyClick(Box(page, 4), Qt::Key_Backspace);
    EXPECT_EQ(page.GetFirstEmptyFieldIndex(), 3);
    Command(page, 1);
    QApplication::processEvents();
    bOpenAfterClear = page.IsWindowVisible() && !page.IsClosed();
    Command(page, 2);  // Cancel
  });
  EXPECT_EQ(page.DoModal(), 2);
  EXPECT_STREQ(sReplaced.c_str(), "72____");
  EXPECT_TRUE(bOpenAfterOk);
  EXPECT_TRUE(bOpenAfterClear);
}

// The client's prompt: the caption is the mediator's prompt, and the code
// comes back whether the caller is the GUI thread or a worker.
TEST(CheckOtpPage, TheClientsPromptAsksThroughThePage) {
  TestApp();
  ZmInstallOtpDialog();
  ASSERT_EQ(g_pQzAskOtpCode, &ZmAskOtpCode);
  std::string sCaption;
  std::atomic<bool> bAnswered{false};
  // Answers the page that shows next: reads its caption and pastes a code.
  auto answerNextPage = [&](const char* pszCode) {
    auto* pPoll = new QTimer;
    QObject::connect(pPoll, &QTimer::timeout, pPoll, [&, pPoll, pszCode] {
      for (QWidget* pTop : QApplication::topLevelWidgets()) {
        if (!pTop->isVisible()) continue;
        for (QLineEdit* pEdit : pTop->findChildren<QLineEdit*>()) {
          if (!pEdit->isVisible()) continue;
          pPoll->stop();
          pPoll->deleteLater();
          for (QWidget* pLabel : pTop->findChildren<QWidget*>()) {
            const QVariant text = pLabel->property("text");
            if (text.isValid() && text.toString().startsWith(QStringLiteral("Send to")))
              sCaption = text.toString().toStdString();
          }
          pEdit->setFocus();
          QApplication::clipboard()->setText(QString::fromLatin1(pszCode));
          pEdit->paste();
          bAnswered = true;
          return;
        }
      }
    });
    pPoll->start(5);
  };

  answerNextPage("112233");
  CStr sCode;
  EXPECT_TRUE(ZmAskOtpCode(0, "Send to j***@example.com", true, sCode));
  EXPECT_STREQ(sCode.GetRawString(), "112233");
  EXPECT_EQ(sCaption, "Send to j***@example.com");

  bAnswered = false;
  answerNextPage("445566");
  CStr sWorkerCode;
  bool bWorkerOk = false;
  std::atomic<bool> bDone{false};
  std::thread worker([&] {
    bWorkerOk = ZmAskOtpCode(0, "Send to the worker", false, sWorkerCode);
    bDone = true;
  });
  EXPECT_TRUE(WaitFor([&] { return bDone.load(); }, 20000));
  worker.join();
  EXPECT_TRUE(bWorkerOk);
  EXPECT_STREQ(sWorkerCode.GetRawString(), "445566");
  g_pQzAskOtpCode = nullptr;
}

}  // namespace
