// The client's message box by its flags (buttons clicked as a person
// would, offscreen; ZEMO_SAVE_SHOTS=1 saves "app-msgbox-yes-no-cancel.png")
// and the version details text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "programs/zemo/app/zm-misc-ui.h"
#include "programs/zemo/shell/zm-alerts.h"
#include "ui/qt/tests/qt-test-app.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

// Clicks the alert's button of that object name once it shows.
void ClickWhenShown(const char* pszButton, const char* pszShot = nullptr) {
  // The box blocks its caller until it is answered, so the click has to be queued before the box
  // opens; the box's own event loop then runs this timer.
  QTimer::singleShot(30, [pszButton, pszShot] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() != "zemo-alert" || !w->isVisible()) continue;
      if (pszShot != nullptr) zemo::test::CheckShot(w->grab().toImage(), pszShot, true);
      QPushButton* p = w->findChild<QPushButton*>(pszButton);
      // Without a button of that name the box is closed anyway, so the call returns and its result
      // is compared instead of waiting for ever.
      if (p != nullptr)
        p->click();
      else
        static_cast<QMessageBox*>(w)->done(0);
    }
  });
}

TEST(ZemoMsgBox, TheFlagsChooseTheButtonsAndTheResults) {
  zemo::test::TestApp();
  // The values are sums: 36 is 32 + 4 and 68 is 64 + 4, and the 4 gives a yes/no pair with results
  // 6 and 7. The 7 of flags 68 comes from the button named "zemo-alert-cancel", while with flags 3
  // that name gives 2 and "zemo-alert-no" gives 7.
  struct Case {
    unsigned nFlags;
    const char* pszClick;
    int nResult;
  } cases[] = {
      {16, "zemo-alert-default", 1},      {0, "zemo-alert-default", 1},
      {1, "zemo-alert-cancel", 2},        {1, "zemo-alert-default", 1},
      {36, "zemo-alert-default", 6},      {68, "zemo-alert-cancel", 7},
      {3, "zemo-alert-default", 6},       {3, "zemo-alert-no", 7},
      {3 | 0x20, "zemo-alert-cancel", 2}, {7, "zemo-alert-default", 1},
  };
  for (const Case& c : cases) {
    // The picture is asked for in a single case, flags 3 answered with 7, where the box has three
    // buttons.
    ClickWhenShown(c.pszClick,
                   c.nFlags == 3 && c.nResult == 7 ? "app-msgbox-yes-no-cancel" : nullptr);
    EXPECT_EQ(ZmMsgBoxSimple(nullptr, "Keep the changes?", c.nFlags), c.nResult)
        << "flags " << c.nFlags << " " << c.pszClick;
  }
}

TEST(ZemoVersionDetails, TheTextNamesTheProgramVersionAndAccountWithWindowsLineEnds) {
  // The server line is state of the whole process, so it is set before the text is built and set
  // back at the end.
  ZmSetLocalServerInfo("zemo-server 2.6 on 127.0.0.1");
  const std::string s = GetDetailsTextExplorer().GetRawString();
  EXPECT_EQ(s.find('/'), std::string::npos) << s;
  EXPECT_NE(s.find("zemo_client_tests\r\nVer. "), std::string::npos) << s;
  EXPECT_NE(s.find("\r\nUser=("), std::string::npos) << s;
  EXPECT_NE(s.find(" Comp="), std::string::npos) << s;
  EXPECT_NE(s.find("\r\nLanguage: "), std::string::npos) << s;
  EXPECT_NE(s.find("\r\nServer: zemo-server 2.6 on 127.0.0.1"), std::string::npos) << s;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') {
      // The test of i > 0 comes first so that a line feed at the very start fails the check
      // instead of reading before the string.
      EXPECT_TRUE(i > 0 && s[i - 1] == '\r') << "at " << i;
    }
  }
  ZmSetLocalServerInfo("");
}

}  // namespace
