// The OAuth2 prompt driven by element id: a prompt with markup characters
// and line breaks is shown as text, the private-mode box starts as the
// opener set it and OK stores its state, Cancel leaves it alone, and
// Return confirms.
#include <QLabel>

#include "accountui/oauth2-prompt-dialog.h"
#include "accountui/tests/accountui-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::WaitFor;
using namespace zemo::accountui_test;

TEST(OAuth2PromptDialog, PromptChoiceAndResults) {
  AppWithQueues();
  struct Case {
    const char* name;
    bool start;
    bool tick;
    const char* event;
    int command;
    int result;
    bool after;
  };
  const Case cases[] = {
      {"ok keeps the box", false, true, "OnOK", 0, 1, true},
      {"ok clears the box", true, false, "OnOK", 0, 1, false},
      {"cancel leaves the field", false, true, "OnCancel", 0, 2, false},
      {"return confirms", true, true, "OnCmd", 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    COAuth2PromptDialog dlg;
    dlg.m_sPrompt = "Sign in to <pCloud> & \"Ann's\" account.\nThe browser will open.";
    dlg.m_bPrivateBrowserMode = c.start;
    TavTermErr err;
    CStr sErr;
    ASSERT_TRUE(dlg.Load(err, sErr)) << sErr.GetRawString();
    ASSERT_TRUE(dlg.Create(0));
    dlg.ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return dlg.GetWindow()->isVisible(); }));
    EXPECT_EQ(dlg.GetCheckBoxCheck("private-browser-mode"), c.start);
    EXPECT_EQ(dlg.GetWindow()->windowTitle().toStdString(), "Interactive authentication needed");
    // The prompt as text, in two lines.
    bool bSeenFirst = false, bSeenSecond = false;
    for (QLabel* p : dlg.GetWindow()->findChildren<QLabel*>()) {
      if (p->text().contains("Sign in to <pCloud> & \"Ann's\" account.")) bSeenFirst = true;
      if (p->text().contains("The browser will open.")) bSeenSecond = true;
    }
    std::string sAll;
    for (QLabel* p : dlg.GetWindow()->findChildren<QLabel*>())
      sAll += p->text().toStdString() + "|";
    EXPECT_TRUE(bSeenFirst) << sAll;
    EXPECT_TRUE(bSeenSecond);
    if (c.command == 1) {
      zemo::test::Settle();
      CheckShot(dlg.GetWindow()->grab().toImage(), "oauth2-prompt", true);
    }
    dlg.SetCheckBoxCheck("private-browser-mode", c.tick);
    CTavUIEvent ev;
    ev.m_nCommandId = c.command;
    bool b = true;
    dlg.HandleHtmlEvent(c.event, &ev, b);
    EXPECT_EQ(dlg.GetDlgResultCode(), c.result);
    EXPECT_EQ(dlg.m_bPrivateBrowserMode, c.after);
  }
}

}  // namespace
