// The markup document as the target of the asynchronous proxy: a worker
// drives a markup dialog by id, events posted from any thread arrive on the
// GUI thread, and a document that goes releases a waiting worker.
#include <atomic>
#include <thread>

#include <QProgressBar>
#include <QWidget>

#include "portable/sys/tav-thread.h"
#include "ui/markup/tav-ui-html-async.h"
#include "ui/markup/tests/markup-async-wait.h"
#include "ui/markup/ttables-html-dialog.h"
#include "ui/qt/tav-ui-progress.h"
#include "ui/qt/tests/qt-test-support.h"

namespace {

using CStr = TAV::CStringT<char>;
using zemo::test::TestApp;
using zemo::test::WaitFor;

const char kMarkup[] =
    "<html><head><title>Copying</title></head><body>"
    "<div id='status'>Waiting</div>"
    "<input type='text' id='name'>"
    "<select id='mode'><option>Fast</option><option>Safe</option></select>"
    "<progress id='bar' max='10'></progress>"
    "</body></html>";

class CCopyDialog : public CTavUIHtmlAsyncT<CTavUINewHtmlDialog> {
 public:
  // Made after the test's `TestApp` (the window needs the application).
  CCopyDialog() {
    TavTermErr err;
    m_bLoaded = LoadFromHtml(kMarkup, err, m_sErr);
  }
  void HandleHtmlEvent(const CStr& sEventId, CTavUIEvent*, bool& bPassOn) override {
    m_events.push_back(sEventId.GetRawString());
    m_eventThread = TavGetCurrThreadId();
    bPassOn = false;
  }
  CTavUIProgressBar* Bar() { return dynamic_cast<CTavUIProgressBar*>(GetWidget("bar")); }

  bool m_bLoaded = false;
  CStr m_sErr;
  std::vector<std::string> m_events;
  TavThreadId m_eventThread{};
};

}  // namespace

// A worker sets the progress bar step by step, reads a field and the
// select, and writes a status line, all through the proxy; each call runs on
// the GUI thread against the document's own implementation.
TEST(MarkupAsync, AWorkerDrivesTheDocumentThroughTheProxy) {
  TestApp();
  CCopyDialog dialog;
  ASSERT_TRUE(dialog.m_bLoaded) << dialog.m_sErr.GetRawString();
  ASSERT_NE(dialog.Bar(), nullptr);
  ASSERT_TRUE(dialog.Create(0));  // the controls' views exist, as while a dialog runs
  dialog.ShowWindow(1);
  ASSERT_TRUE(WaitFor([&] { return dialog.GetWindow()->isVisible(); }));
  dialog.SetText("name", "report.txt");
  dialog.SetSelectedItem("mode", 1);
  const TavThreadId guiThread = TavGetCurrThreadId();
  std::atomic<bool> bWorkerOnGui{true};
  CStr sName, sStatus, sMissing = "unset";
  int nItems = 0, nSelected = 0, nNotASelect = 0;
  bool bDone = false, bSuccess = false;
  dialog.StartAsync(
      [&](ITavUIHtmlContainer* pProxy, void*, TavTermErr&, CStr&) {
        bWorkerOnGui = TavGetCurrThreadId() == guiThread;
        pProxy->SetProgressRange("bar", 40);
        for (int i = 1; i <= 40; ++i) pProxy->SetProgressValue("bar", i);
        sName = pProxy->GetText("name");
        nItems = pProxy->GetItemCount("mode");
        nSelected = pProxy->GetIndexOfSelectedItem("mode");
        nNotASelect = pProxy->GetItemCount("name");
        sMissing = pProxy->GetText("no-such-id");
        pProxy->SetText("status", "Copied " + sName);
        sStatus = pProxy->GetText("status");
        return true;
      },
      [&](ITavUIAsyncUpdateTarget* pTarget, bool bOk, TavTermErr, CStr) {
        EXPECT_EQ(pTarget, static_cast<ITavUIAsyncUpdateTarget*>(&dialog));
        EXPECT_EQ(TavGetCurrThreadId(), guiThread);
        bSuccess = bOk;
        bDone = true;
      },
      nullptr);
  ASSERT_TRUE(WaitFor([&] { return bDone; }, 20000));
  EXPECT_TRUE(bSuccess);
  EXPECT_FALSE(bWorkerOnGui);
  EXPECT_EQ(dialog.Bar()->GetStoredPos(), 40);
  ASSERT_NE(dialog.Bar()->Indicator(), nullptr);
  EXPECT_EQ(dialog.Bar()->Indicator()->maximum(), 40);
  EXPECT_EQ(dialog.Bar()->Indicator()->value(), 40);
  EXPECT_EQ(sName, CStr("report.txt"));
  EXPECT_EQ(nItems, 2);
  EXPECT_EQ(nSelected, 1);
  EXPECT_EQ(nNotASelect, -1);  // the document's answer for another kind
  EXPECT_EQ(sMissing, CStr(""));
  EXPECT_EQ(sStatus, CStr("Copied report.txt"));
  EXPECT_EQ(dialog.GetText("status"), CStr("Copied report.txt"));
  EXPECT_FALSE(dialog.IsAsyncWorkerRunning());
  dialog.Close();
}

// The proxy's view of the document: widgets by id, one task context made
// on the GUI thread and kept, events to the most derived handler.
TEST(MarkupAsync, TheDocumentAnswersWhatTheProxyAsks) {
  TestApp();
  CCopyDialog dialog;
  ASSERT_TRUE(dialog.m_bLoaded) << dialog.m_sErr.GetRawString();
  ITavUIAsyncUpdateTarget* pTarget = &dialog;
  EXPECT_EQ(pTarget->GetElementToUpdateById("bar"),
            static_cast<ITavUIElement*>(dialog.GetWidget("bar")));
  EXPECT_EQ(pTarget->GetElementToUpdateById("no-such-id"), nullptr);
  TavTaskExecContext* pContext = pTarget->GetAsyncTaskContext();
  ASSERT_NE(pContext, nullptr);
  EXPECT_EQ(pTarget->GetAsyncTaskContext(), pContext);
  // Calls through the interface land on the document's implementations.
  ITavUIHtmlContainer* pApi = pTarget;
  pApi->AppendLine("status", "done");
  EXPECT_EQ(dialog.GetText("status"), CStr("Waitingdone\n"));
  bool bPassOn = true;
  pTarget->PassHtmlEvent("OnDirect", nullptr, bPassOn);
  EXPECT_FALSE(bPassOn);
  std::thread poster([&] { dialog.PostHtmlEvent("OnPosted"); });
  poster.join();
  ASSERT_TRUE(WaitFor([&] { return dialog.m_events.size() == 2; }, 5000));
  EXPECT_EQ(dialog.m_events[0], "OnDirect");
  EXPECT_EQ(dialog.m_events[1], "OnPosted");
  EXPECT_EQ(dialog.m_eventThread, TavGetCurrThreadId());
}

// A worker waits in a proxy call queued for the GUI thread; the document
// goes before the GUI runs it: the call is cancelled (it never reaches the
// freed tree) and the worker goes on.
TEST(MarkupAsync, ADocumentThatGoesReleasesAWaitingWorker) {
  TestApp();
  auto pDialog = std::make_unique<CCopyDialog>();
  ASSERT_TRUE(pDialog->m_bLoaded) << pDialog->m_sErr.GetRawString();
  ITavUIAsyncUpdateTarget* pTarget = pDialog.get();
  TavTaskExecContext* pContext = pTarget->GetAsyncTaskContext();  // GUI thread first
  CTavUIHtmlAsyncProxy proxy(pTarget);
  std::atomic<bool> bReleased{false};
  CStr sAnswer = "unset";
  std::thread worker([&] {
    sAnswer = proxy.GetText("status");
    bReleased = true;
  });
  EXPECT_TRUE(zemo::test::WaitUntilGuiQueueBusy(pContext));
  EXPECT_FALSE(bReleased.load());
  pDialog.reset();
  worker.join();
  EXPECT_TRUE(bReleased.load());
  EXPECT_EQ(sAnswer, CStr(""));
}

// Markup sizes are device-independent pixels at 96 per inch.
TEST(MarkupAsync, DpiHelpersKeepDeviceIndependentPixels) {
  TestApp();
  CTavUIHtmlDocument doc;
  for (double v : {0.0, 1.0, 8.0, 12.5, -3.0, 1920.0}) {
    SCOPED_TRACE(v);
    EXPECT_DOUBLE_EQ(doc.DpiScaleX(v), v);
    EXPECT_DOUBLE_EQ(doc.DpiScaleY(v), v);
    EXPECT_DOUBLE_EQ(doc.DpiUnScaleX(v), v);
    EXPECT_DOUBLE_EQ(doc.DpiUnScaleY(v), v);
  }
}
