// The id-based widget API on a loaded markup dialog, directly on the GUI
// thread and from a worker through the asynchronous proxy.
#include <atomic>
#include <thread>

#include "portable/core/tav-string-util.h"

#include "portable/sys/tav-thread.h"
#include "ui/markup/tav-ui-html-async.h"
#include "ui/markup/tests/markup-async-wait.h"
#include "ui/markup/tav-ui-html-dialog.h"
#include "ui/qt/tav-ui-picture.h"
#include "ui/qt/tav-ui-progress.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::TestApp;
using zemo::test::WaitFor;

const char kFormMarkup[] =
    "<html><body><table>"
    "<tr><td id=\"s\">Status</td></tr>"
    "<tr><td><input type=\"text\" id=\"e\"></td></tr>"
    "<tr><td><input type=\"checkbox\" id=\"c\">Remember</td></tr>"
    "<tr><td><select id=\"sel\"><option>One</option><option>Two</option></select></td></tr>"
    "<tr><td><input type=\"number\" max=\"99\" id=\"n\"></td></tr>"
    "<tr><td><progress id=\"p\" max=\"100\"></progress></td></tr>"
    "<tr><td><img id=\"pic\" src=\"const://?name=dot\" width=\"8\" height=\"8\"></td></tr>"
    "<tr><td><textarea id=\"m\"></textarea></td></tr>"
    "</table></body></html>";

const char kDot[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
    "<rect width=\"8\" height=\"8\" fill=\"#00FF00\"/></svg>";

class CFormDialog : public CTavUIHtmlAsyncT<CTavUIHtmlDialog> {
 public:
  CFormDialog() {
    AddNamedConstant("dot", kDot);
    TavTermErr err;
    CStr sErr;
    m_bLoaded = LoadFromHtml(kFormMarkup, err, sErr);
    m_sErr = sErr;
  }
  // Shows the window (modeless) and waits until its widgets exist.
  void Show() {
    ASSERT_TRUE(Create());
    ShowWindow(1);
    ASSERT_TRUE(WaitFor([&] { return IsElementInitialized() && IsWindowVisible(); }));
  }
  bool m_bLoaded = false;
  CStr m_sErr;
};

}  // namespace

TEST(HtmlApi, EveryOperationReachesItsWidget) {
  TestApp();
  CFormDialog dialog;
  ASSERT_TRUE(dialog.m_bLoaded) << dialog.m_sErr.GetRawString();
  dialog.Show();
  ITavUIHtmlContainer& api = dialog;

  api.SetText("e", "alpha");
  EXPECT_STREQ(api.GetText("e").GetRawString(), "alpha");
  api.AppendText("e", "+");
  EXPECT_STREQ(api.GetText("e").GetRawString(), "alpha+");
  api.SetText("c", "Keep me");
  EXPECT_FALSE(api.GetCheckBoxCheck("c"));
  api.SetCheckBoxCheck("c", true);
  EXPECT_TRUE(api.GetCheckBoxCheck("c"));

  EXPECT_EQ(api.GetItemCount("sel"), 2);
  api.AddItem("sel", "Three");
  EXPECT_EQ(api.GetItemCount("sel"), 3);
  api.SetSelectedItem("sel", 2);
  EXPECT_EQ(api.GetIndexOfSelectedItem("sel"), 2);
  api.RemoveItem("sel", 0);
  EXPECT_EQ(api.GetItemCount("sel"), 2);
  EXPECT_TRUE(dialog.SetSelect("sel", {"a", "b", "c", "d"}, 3));
  EXPECT_EQ(api.GetItemCount("sel"), 4);
  EXPECT_EQ(api.GetIndexOfSelectedItem("sel"), 3);

  api.SetNumericValue("n", 42);
  EXPECT_EQ(api.GetNumericValue("n"), 42);

  api.SetProgressRange("p", 10);
  api.SetProgressValue("p", 7);
  auto* pBar = dynamic_cast<CTavUIProgressBar*>(dialog.GetElementById("p"));
  ASSERT_NE(pBar, nullptr);
  EXPECT_EQ(pBar->GetStoredPos(), 7);

  auto* pPicture = dynamic_cast<CTavUIPicture*>(dialog.GetElementById("pic"));
  ASSERT_NE(pPicture, nullptr);
  CTavUIImage* pFirst = pPicture->GetImage();
  EXPECT_NE(pFirst, nullptr);
  api.SetImageName("pic", "dot");
  EXPECT_NE(pPicture->GetImage(), nullptr);
  EXPECT_NE(pPicture->GetImage(), pFirst);

  api.AppendLine("m", "one");
  api.AppendText("m", "two");
  // Appended at the end, on a line of their own (the edit reads its
  // line breaks back as "\n").
  EXPECT_STREQ(api.GetText("m").GetRawString(), "one\ntwo");

  api.SetHtmlProperty("s", "color", "#106BD0");
  const CTavUIVariant* pColor =
      dialog.GetElementById("s")->GetStyleProp(EnTavUIStyleId::ForegroundColor);
  ASSERT_NE(pColor, nullptr);
  EXPECT_STREQ(GfUnicodeToUtf8(pColor->GetString()).GetRawString(), "#FFD06B10");
  api.SetHtmlProperty("s", "width", "40%");
  EXPECT_EQ(dialog.GetElementById("s")->GetStyleProp(EnTavUIStyleId::CellWidthLengthMode)->GetInt(), 1);
  EXPECT_EQ(dialog.GetElementById("s")->GetStyleProp(EnTavUIStyleId::CellWidthLengthValue)->GetInt(), 40);

  api.SetVisible("s", false);
  EXPECT_FALSE(dialog.GetElementById("s")->GetStyleProp(EnTavUIStyleId::Visible)->GetBool());
  api.SetEnabled("e", false);
  EXPECT_FALSE(dialog.GetElementById("e")->IsEnabled());
}

TEST(HtmlApi, MisuseAnswersTheNeutralValuesAndChangesNothing) {
  TestApp();
  CFormDialog dialog;
  ASSERT_TRUE(dialog.m_bLoaded) << dialog.m_sErr.GetRawString();
  dialog.Show();
  ITavUIHtmlContainer& api = dialog;
  EXPECT_STREQ(api.GetText("nope").GetRawString(), "");
  EXPECT_FALSE(api.GetCheckBoxCheck("nope"));
  EXPECT_EQ(api.GetItemCount("nope"), -1);
  EXPECT_EQ(api.GetItemCount("e"), -1);  // not a select
  EXPECT_EQ(api.GetIndexOfSelectedItem("e"), -1);
  EXPECT_EQ(api.GetNumericValue("s"), 0);
  api.SetProgressValue("e", 5);
  CTavUIImage* pImage = dynamic_cast<CTavUIPicture*>(dialog.GetElementById("pic"))->GetImage();
  api.SetImageName("pic", "missing");
  EXPECT_EQ(dynamic_cast<CTavUIPicture*>(dialog.GetElementById("pic"))->GetImage(), pImage);
  const CTavUIVariant before = *dialog.GetElementById("s")->GetStyleProp(EnTavUIStyleId::ForegroundColor);
  api.SetHtmlProperty("s", "color", "not a colour");
  api.SetHtmlProperty("s", "no-such-property", "1");
  EXPECT_TRUE(dialog.GetElementById("s")->GetStyleProp(EnTavUIStyleId::ForegroundColor)->GetString() ==
              before.GetString());
  EXPECT_FALSE(dialog.SetSelect("e", {"x"}, 0));
}

// A worker sets the progress bar 100 times and reads a field while the GUI
// runs; the completion runs on the GUI thread with the worker's outcome.
TEST(HtmlAsync, AWorkerDrivesTheDialogThroughTheProxy) {
  TestApp();
  CFormDialog dialog;
  ASSERT_TRUE(dialog.m_bLoaded) << dialog.m_sErr.GetRawString();
  dialog.SetText("e", "from the GUI");
  const TavThreadId guiThread = TavGetCurrThreadId();
  std::atomic<bool> bWorkerOnGui{true};
  CStr sRead, sMissing = "unset";
  int nNotASelect = 0, nMissingCount = -5;
  bool bDone = false, bSuccess = true, bCompletionOnGui = false;
  int nErr = 0;
  CStr sMsg;
  dialog.StartAsync(
      [&](ITavUIHtmlContainer* pProxy, void* pData, TavTermErr& err, CStr& msg) {
        bWorkerOnGui = TavGetCurrThreadId() == guiThread;
        EXPECT_EQ(pData, &dialog);
        pProxy->SetProgressRange("p", 100);
        for (int i = 1; i <= 100; ++i) pProxy->SetProgressValue("p", i);
        sRead = pProxy->GetText("e");
        sMissing = pProxy->GetText("no-such-id");
        nNotASelect = pProxy->GetItemCount("e");
        nMissingCount = pProxy->GetItemCount("no-such-id");
        err = static_cast<TavErrType>(17);
        msg = "worker said no";
        return false;
      },
      [&](ITavUIAsyncUpdateTarget* pTarget, bool bOk, TavTermErr err, CStr msg) {
        EXPECT_EQ(pTarget, static_cast<ITavUIAsyncUpdateTarget*>(&dialog));
        bCompletionOnGui = TavGetCurrThreadId() == guiThread;
        bSuccess = bOk;
        nErr = static_cast<TavErrType>(err);
        sMsg = msg;
        bDone = true;
      },
      &dialog);
  ASSERT_TRUE(WaitFor([&] { return bDone; }, 20000));
  EXPECT_FALSE(bWorkerOnGui);
  EXPECT_TRUE(bCompletionOnGui);
  EXPECT_EQ(dynamic_cast<CTavUIProgressBar*>(dialog.GetElementById("p"))->GetStoredPos(), 100);
  EXPECT_STREQ(sRead.GetRawString(), "from the GUI");
  EXPECT_STREQ(sMissing.GetRawString(), "");
  EXPECT_EQ(nNotASelect, -1);   // the target's own answer
  EXPECT_EQ(nMissingCount, 0);  // no request reached the target
  EXPECT_FALSE(bSuccess);
  EXPECT_EQ(nErr, 17);
  EXPECT_STREQ(sMsg.GetRawString(), "worker said no");
  EXPECT_FALSE(dialog.IsAsyncWorkerRunning());
}

TEST(HtmlAsync, WithoutAWorkerTheCompletionSeesSuccess) {
  TestApp();
  CFormDialog dialog;
  bool bDone = false, bSuccess = false;
  int nErr = -1;
  CStr sMsg = "x";
  dialog.StartAsync(nullptr,
                    [&](ITavUIAsyncUpdateTarget*, bool bOk, TavTermErr err, CStr msg) {
                      bSuccess = bOk;
                      nErr = static_cast<TavErrType>(err);
                      sMsg = msg;
                      bDone = true;
                    },
                    nullptr);
  ASSERT_TRUE(WaitFor([&] { return bDone; }, 20000));
  EXPECT_TRUE(bSuccess);
  EXPECT_EQ(nErr, 0);
  EXPECT_STREQ(sMsg.GetRawString(), "");
}

// The completion is queued but the dialog goes before the GUI runs it: it
// never runs, and the proxy with its responses is freed with it (the leak
// checker of the sanitiser build would report it otherwise).
TEST(HtmlAsync, ACancelledCompletionLeaksNothing) {
  TestApp();
  bool bCalled = false;
  {
    CFormDialog dialog;
    dialog.StartAsync(
        [](ITavUIHtmlContainer*, void*, TavTermErr&, CStr&) { return true; },
        [&](ITavUIAsyncUpdateTarget*, bool, TavTermErr, CStr) { bCalled = true; }, nullptr);
    // The worker has finished (and queued the completion) once the pool is
    // idle; no GUI event runs meanwhile.
    for (int i = 0; i < 100 && dialog.IsAsyncWorkerRunning(); ++i) {
    }
    EXPECT_FALSE(dialog.IsAsyncWorkerRunning());
  }
  QApplication::processEvents();
  EXPECT_FALSE(bCalled);
}

TEST(HtmlAsync, PostedEventsArriveOnTheGuiThread) {
  TestApp();
  struct CEventDialog : public CFormDialog {
    void HandleHtmlEvent(const CStr& sEventId, CTavUIEvent*, bool&) override {
      m_sLast = sEventId;
      m_gui = TavGetCurrThreadId();
    }
    CStr m_sLast;
    TavThreadId m_gui{};
  } dialog;
  dialog.GetAsyncTaskContext();  // made on the GUI thread first
  std::thread worker([&] { dialog.PostHtmlEvent("OnProgress"); });
  worker.join();
  ASSERT_TRUE(WaitFor([&] { return dialog.m_sLast == CStr("OnProgress"); }, 5000));
  EXPECT_EQ(dialog.m_gui, TavGetCurrThreadId());
}

// A worker waits in a proxy call whose request is queued for the GUI
// thread; the target goes (and its task context with it) before the GUI
// runs the request: the request is cancelled, the worker is released and
// the text is never set.
TEST(HtmlAsync, DestroyingTheTaskContextReleasesAWaitingWorker) {
  TestApp();
  auto pContainer = std::make_unique<CTavUIHtmlContainer>();
  TavTaskExecContext* pContext = pContainer->GetAsyncTaskContext();  // GUI thread first
  std::atomic<bool> bReleased{false};
  CTavUIHtmlAsyncProxy proxy(pContainer.get());
  std::thread worker([&] {
    proxy.SetText("e", "never");
    bReleased = true;
  });
  EXPECT_TRUE(zemo::test::WaitUntilGuiQueueBusy(pContext));
  EXPECT_FALSE(bReleased.load());
  pContainer.reset();
  worker.join();
  EXPECT_TRUE(bReleased.load());
}
