// The prevent-sleep question as a person sees it (offscreen, Fusion;
// ZEMO_SAVE_SHOTS=1 saves "app-prevent-sleep.png"): asked only while
// sharing is on and the setting is off; its two buttons clicked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "programs/zemo/app/zm-prevent-sleep.h"
#include "programs/zemo/zm-client-options.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

// ClickLater is handed nothing but the dialog, so the test tells it through these variables which
// button to click and whether to take a picture, and learns from g_bClicked that a click took
// place.
const char* g_pszButton = nullptr;
bool g_bShot = false;
bool g_bClicked = false;

void ClickLater(CPreventSleepDialog& dlg) {
  // A single-shot timer that arms itself again every 20 ms until both the window and the button
  // are visible. The dialog is held by reference, so it has to be alive when the timer fires.
  QTimer::singleShot(20, [&dlg] {
    QWidget* w = dlg.GetWindow();
    QWidget* p =
        dlg.GetWidget(g_pszButton) != nullptr
            ? TavNativeInterface(static_cast<ITavUIElement*>(dlg.GetWidget(g_pszButton)))->GetView()
            : nullptr;
    if (w == nullptr || !w->isVisible() || p == nullptr || !p->isVisible()) {
      ClickLater(dlg);  // not shown yet: look again
      return;
    }
    if (g_bShot) {
      zemo::test::CheckShot(w->grab().toImage(), "app-prevent-sleep", true);
      EXPECT_EQ(w->windowTitle().toStdString(), "Zemo");
    }
    // Set before the click, because the click answers the dialog.
    g_bClicked = true;
    QTest::mouseClick(p, Qt::LeftButton);
  });
}

void SetPrevent(bool b) {
  // The whole record is read, one field changed and the record put back, so the other options keep
  // their values.
  ZemoClientOptions o = ZmClientOptions();
  o.m_shell.m_bPreventSystemIdleSleep = b;
  ZmPutClientOptions(o);
}

TEST(ZemoPreventSleep, AskedOnlyWhileSharingIsOnAndTheSettingIsOff) {
  zemo::test::TestApp();
  {
    // Loading the dialog by itself first makes a broken layout fail here with its own error text.
    // The block destroys it before the prompts below.
    CPreventSleepDialog dlg;
    TavTermErr err;
    TAV::CStringT<char> sErr;
    ASSERT_TRUE(dlg.Load(err, sErr)) << sErr.GetRawString();
    ASSERT_NE(dlg.GetWidget("btn_prevent_sleep"), nullptr);
  }
  const ZemoClientOptions saved = ZmClientOptions();
  // Three of the four combinations, all expected to return 0 without a question; the fourth, both
  // false, is the one asked below.
  struct Case {
    bool bLocalOnly, bPreventBefore;
  } never[] = {{true, false}, {true, true}, {false, true}};
  for (const Case& c : never) {
    SetPrevent(c.bPreventBefore);
    EXPECT_EQ(ZmPromptPreventSleepIfNeeded(0, c.bLocalOnly, &ClickLater), 0);
    EXPECT_EQ(ZmClientOptions().m_shell.m_bPreventSystemIdleSleep, c.bPreventBefore);
  }

  // "Keep Current Setting": nothing changes, and the next set-up asks again.
  SetPrevent(false);
  g_pszButton = "btn_keep_current";
  g_bShot = true;
  EXPECT_EQ(ZmPromptPreventSleepIfNeeded(0, false, &ClickLater), 2);
  EXPECT_TRUE(g_bClicked);
  EXPECT_FALSE(ZmClientOptions().m_shell.m_bPreventSystemIdleSleep);
  // Cleared so that the next check of g_bClicked proves a second click and not the first one
  // again.
  g_bShot = false;
  g_bClicked = false;
  g_pszButton = "btn_prevent_sleep";
  EXPECT_EQ(ZmPromptPreventSleepIfNeeded(0, false, &ClickLater), 1);
  EXPECT_TRUE(g_bClicked);
  EXPECT_TRUE(ZmClientOptions().m_shell.m_bPreventSystemIdleSleep);
  // The click has turned the setting on, so this call is now the {false, true} case from above.
  EXPECT_EQ(ZmPromptPreventSleepIfNeeded(0, false, &ClickLater), 0) << "not asked again";
  ZmPutClientOptions(saved);
}

}  // namespace
