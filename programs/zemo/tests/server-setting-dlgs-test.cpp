// The web proxy and VNC server setting dialogs on real widgets
// (offscreen, Fusion), driven by element id: the web proxy box followed
// into the result on OK and not on Cancel; the VNC dialog's controls for
// each stored state, the port table (dynamic, 1, 49151 and a typed 0,
// which means dynamic, accepted; 49152, -1, text, empty, huge refused with the range text and the dialog
// kept open), the password and lock fields, and turning the server off
// and on keeping what was entered. ZEMO_SAVE_SHOTS=1 saves
// "vnc-server-settings.png" and "web-proxy-settings.png".
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>

#include "programs/zemo/options/zm-server-setting-dlgs.h"
#include "ui/qt/tav-ui-native.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::TestApp;
using zemo::test::WaitFor;

std::string S(const CStr& s) { return s.GetRawString(); }

// Null comes back both for an id the dialog does not have and for an element that is not a native
// one, so callers must check before use.
QWidget* View(CTavUINewHtmlDialog& dlg, const char* pszId) {
  auto* p = dynamic_cast<CTavUIElementNativeBase*>(dlg.GetWidget(pszId));
  return p != nullptr ? p->GetView() : nullptr;
}

// Has to return void because a failing ASSERT expands to a plain return. That ends only this
// helper, and the test body goes on after it.
void Click(CTavUINewHtmlDialog& dlg, const char* pszId) {
  QWidget* pView = View(dlg, pszId);
  ASSERT_NE(pView, nullptr) << pszId;
  auto* pButton = qobject_cast<QAbstractButton*>(pView);
  // An element may wrap its control in a container widget. The first button found among the
  // descendants is then taken as the control.
  if (pButton == nullptr) pButton = pView->findChild<QAbstractButton*>();
  ASSERT_NE(pButton, nullptr) << pszId;
  pButton->click();
  // The click only queues the element's event. The second pass picks up work that handlers queued
  // during the first.
  QApplication::processEvents();
  QApplication::processEvents();
}

// Whether the element shows, once the window's layout has caught up with
// its last change (bounded).
bool Shown(CTavUINewHtmlDialog& dlg, const char* pszId, bool bExpected) {
  auto now = [&] {
    QWidget* p = View(dlg, pszId);
    // A missing element counts as hidden, so a false result alone does not prove that the id
    // exists.
    return p != nullptr && p->isVisible();
  };
  // The result of the wait is dropped and the state is read afresh below. On a timeout the caller
  // therefore compares the real state and its own EXPECT reports the mismatch.
  WaitFor([&] { return now() == bExpected; }, 500);
  return now();
}

// Runs `fn` once the dialog's window is up, from inside its modal loop.
void WhenUp(CTavUIDialog& dialog, std::function<void()> fn) {
  // Heap-allocated without a parent because this function returns before DoModal starts the loop
  // that drives the timer. The callback deletes it.
  auto* pPoll = new QTimer;
  // The dialog is held by reference and the callers' lambdas capture locals by reference, so all
  // of them must live until DoModal returns.
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [&dialog, pPoll, fn] {
    if (!dialog.IsWindowVisible() || !dialog.GetWindow()->isEnabled()) return;
    // Stopped before fn runs, because fn pumps events through Click and Shown, and a timer still
    // running would enter this callback again. deleteLater is needed since the timer is emitting
    // the signal being handled.
    pPoll->stop();
    pPoll->deleteLater();
    fn();
  });
  pPoll->start(5);
}

// Answers the next message box with OK and keeps its text.
void AnswerBox(std::string* psText) {
  // Call this before the click that raises the box: the box runs its own modal loop inside that
  // click, and only a timer already started can answer it.
  auto* pPoll = new QTimer;
  QObject::connect(pPoll, &QTimer::timeout, pPoll, [pPoll, psText] {
    auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // While the setting dialog itself is the active modal widget, the cast or the name check fails
    // and polling goes on.
    if (pBox == nullptr || pBox->objectName() != "zemo-alert") return;
    pPoll->stop();
    pPoll->deleteLater();
    *psText = pBox->text().toStdString();
    // The click closes the box, so the text is stored first. The string behind psText must outlive
    // the polling.
    if (auto* pOk = pBox->findChild<QAbstractButton*>("zemo-alert-default")) pOk->click();
  });
  pPoll->start(5);
}

TEST(WebProxySettingDialog, TheBoxReachesTheResultOnOkOnly) {
  TestApp();
  struct Case {
    const char* name;
    bool bStart;
    bool bClick;
    const char* pszButton;
    // What DoModal returns: 1 after pOk, 2 after pCancel.
    int nResult;
    bool bFlag;
  };
  const Case cases[] = {{"turned on, OK", false, true, "pOk", 1, true},
                        {"turned off, OK", true, true, "pOk", 1, false},
                        {"unchanged, OK", true, false, "pOk", 1, true},
                        {"turned on, Cancel", false, true, "pCancel", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWebProxyServerSettingDialog dlg;
    dlg.m_bWebProxy = c.bStart;
    bool bShown = false;
    // Registered before DoModal, which blocks until the callback has clicked a button.
    WhenUp(dlg, [&] {
      // Read before any click, so it proves that the stored flag reached the check box.
      bShown = dlg.GetCheckBoxCheck("pWebProxy") == c.bStart;
      if (c.bClick) Click(dlg, "pWebProxy");
      // True for the "turned on, OK" row alone, so one picture is taken, with the box already
      // ticked.
      if (c.bStart == false && c.bClick && c.nResult == 1) {
        const QImage shot = dlg.GetWindow()->grab().toImage();
        const bool bOk = dlg.GetCheckBoxCheck("pWebProxy") && shot.width() >= 360 &&
                         S(dlg.GetText("pCaption")).find("the remote server's network") !=
                             std::string::npos;
        EXPECT_TRUE(bOk);
        zemo::test::CheckShot(shot, "web-proxy-settings", bOk);
      }
      Click(dlg, c.pszButton);
    });
    EXPECT_EQ(dlg.DoModal(), c.nResult);
    EXPECT_TRUE(bShown);
    // Cancel: the caller ignores the flag (it is read after OK only).
    if (c.nResult == 1) {
      EXPECT_EQ(dlg.m_bWebProxy, c.bFlag);
    }
  }
}

// Every case ends with Cancel, so this checks only the way from the stored members to the
// controls.
TEST(VNCServerSettingDialog, ControlsFollowTheStoredState) {
  TestApp();
  struct Case {
    const char* name;
    bool bOn;
    int32_t nPort;
    const char* pszPassword;
    int32_t nLock;
  };
  // The "off" row stores a port, a password and a lock on purpose: the controls must stay hidden
  // because of the switch, not because there is nothing to show.
  const Case cases[] = {{"off", false, 6000, "pw", 7},
                        {"on, dynamic, no password, no lock", true, 0, "", -1},
                        {"on, static, password, lock", true, 5901, "secret", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVNCServerSettingDialog dlg;
    dlg.m_bVNCServer = c.bOn;
    dlg.m_nStaticPort = c.nPort;
    dlg.m_sPassword = c.pszPassword;
    dlg.m_nLockTimeout = c.nLock;
    WhenUp(dlg, [&] {
      EXPECT_EQ(dlg.GetCheckBoxCheck("pVNCServer"), c.bOn);
      EXPECT_EQ(Shown(dlg, "pDynamicPort", c.bOn), c.bOn);
      EXPECT_EQ(Shown(dlg, "pUsePassword", c.bOn), c.bOn);
      EXPECT_EQ(Shown(dlg, "pVNCLockSession", c.bOn), c.bOn);
      if (c.bOn) {
        EXPECT_EQ(dlg.GetCheckBoxCheck("pDynamicPort"), c.nPort == 0);
        EXPECT_EQ(Shown(dlg, "pStaticPort", c.nPort != 0), c.nPort != 0);
        // The field holds a usable default even while hidden: a stored port 0 means dynamic, yet
        // the text reads "5900". The lock timeout works alike, with -1 giving "5".
        EXPECT_EQ(S(dlg.GetText("pStaticPort")),
                  c.nPort == 0 ? std::string("5900") : std::to_string(c.nPort));
        EXPECT_EQ(Shown(dlg, "pPassword", *c.pszPassword != 0), *c.pszPassword != 0);
        EXPECT_EQ(Shown(dlg, "pVNCLockSessionTimeOut", c.nLock != -1), c.nLock != -1);
        EXPECT_EQ(S(dlg.GetText("pVNCLockSessionTimeOut")),
                  c.nLock == -1 ? std::string("5") : std::to_string(c.nLock));
      }
      if (c.nPort == 5901) {
        const QImage shot = dlg.GetWindow()->grab().toImage();
        const bool bOk = shot.width() >= 360 && Shown(dlg, "pPassword", true);
        EXPECT_TRUE(bOk);
        zemo::test::CheckShot(shot, "vnc-server-settings", bOk);
      }
      Click(dlg, "pCancel");
    });
    EXPECT_EQ(dlg.DoModal(), 2);
  }
}

TEST(VNCServerSettingDialog, PortTableAcceptedAndRefused) {
  TestApp();
  struct Case {
    const char* pszPort;  // null: dynamic
    bool bAccepted;
    int32_t nPort;
  };
  // " 5902 " shows that blanks around the number are dropped, "59o0" that trailing garbage is not
  // ignored, and "99999999999" that a value beyond 32 bits is refused rather than wrapped into
  // range.
  const Case cases[] = {{nullptr, true, 0},     {"1", true, 1},        {"49151", true, 49151},
                        {" 5902 ", true, 5902}, {"49152", false, 0},   {"0", true, 0},
                        {"-1", false, 0},       {"abc", false, 0},     {"", false, 0},
                        {"59o0", false, 0},     {"99999999999", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszPort != nullptr ? c.pszPort : "(dynamic)");
    CVNCServerSettingDialog dlg;
    dlg.m_bVNCServer = true;
    // Starting from a static port keeps the port field visible for typing. The null row gets to
    // dynamic by clicking the box instead.
    dlg.m_nStaticPort = 5900;
    std::string sBox;
    bool bOpenAfterOk = false;
    WhenUp(dlg, [&] {
      if (c.pszPort == nullptr) {
        Click(dlg, "pDynamicPort");
        EXPECT_FALSE(Shown(dlg, "pStaticPort", false));
      } else {
        dlg.SetText("pStaticPort", c.pszPort);
      }
      if (!c.bAccepted) AnswerBox(&sBox);
      Click(dlg, "pOk");
      if (!c.bAccepted) {
        EXPECT_TRUE(WaitFor([&] { return !sBox.empty(); }));
        // The box's text is stored before the box has closed, so wait until the dialog is the
        // active modal window again before looking at it and clicking Cancel.
        WaitFor([&] { return QApplication::activeModalWidget() == dlg.GetWindow(); });
        bOpenAfterOk = dlg.IsWindowVisible();
        // A refused OK leaves the modal loop running, so Cancel is what lets DoModal return. That
        // is why refused rows expect 2.
        Click(dlg, "pCancel");
      }
    });
    const int nResult = dlg.DoModal();
    EXPECT_EQ(nResult, c.bAccepted ? 1 : 2);
    if (c.bAccepted) {
      EXPECT_EQ(dlg.m_nStaticPort, c.nPort);
      EXPECT_TRUE(sBox.empty());
    } else {
      EXPECT_EQ(sBox, "The range of port numbers from 1 to 49151 can be used");
      EXPECT_TRUE(bOpenAfterOk) << "a refused port keeps the dialog open";
    }
  }
}

TEST(VNCServerSettingDialog, OffAndOnAgainKeepsWhatWasEntered) {
  TestApp();
  CVNCServerSettingDialog dlg;
  dlg.m_bVNCServer = true;
  // Port 0 opens the dialog with the dynamic box ticked, so the first click below unticks it.
  dlg.m_nStaticPort = 0;
  WhenUp(dlg, [&] {
    Click(dlg, "pDynamicPort");  // static now
    dlg.SetText("pStaticPort", "6001");
    Click(dlg, "pUsePassword");
    EXPECT_TRUE(Shown(dlg, "pPassword", true));
    dlg.SetText("pPassword", "pa ss");
    // The lock is on by default (5 minutes).
    EXPECT_TRUE(dlg.GetCheckBoxCheck("pVNCLockSession"));
    dlg.SetText("pVNCLockSessionTimeOut", "9");
    Click(dlg, "pVNCServer");  // off
    EXPECT_FALSE(Shown(dlg, "pStaticPort", false));
    EXPECT_FALSE(Shown(dlg, "pDynamicPort", false));
    Click(dlg, "pVNCServer");  // on again
    // Hiding the controls must not reset them: the texts are compared after the off and on round
    // trip, and the members again after OK.
    EXPECT_EQ(S(dlg.GetText("pStaticPort")), "6001");
    EXPECT_EQ(S(dlg.GetText("pPassword")), "pa ss");
    EXPECT_EQ(S(dlg.GetText("pVNCLockSessionTimeOut")), "9");
    Click(dlg, "pOk");
  });
  EXPECT_EQ(dlg.DoModal(), 1);
  EXPECT_TRUE(dlg.m_bVNCServer);
  EXPECT_EQ(dlg.m_nStaticPort, 6001);
  EXPECT_EQ(S(dlg.m_sPassword), "pa ss");
  EXPECT_EQ(dlg.m_nLockTimeout, 9);
  TavTermErr err;
  CStr sErr;
  // Independent of the dialog: the setup call itself reports failure with a message instead of
  // claiming success.
  EXPECT_FALSE(ZmVNCServerSetup("", nullptr, err, sErr));
  EXPECT_EQ(err, TavTErr_Failure);
  EXPECT_EQ(S(sErr), "VNC server has not been implemented yet");
}

}  // namespace
